/*
 * Shows the registry's primitives as an icon list and passes the user's choice on to the list
 * module. The constructor collects the small icons, then makes one item per primitive and hides
 * the primitive's name in the item's data. A selection change turns that name into the module's
 * current primitive and fires an update event; a double click also queues the switch to the module
 * that edits the primitive. The module is not owned: it has to detach itself if it goes first, and
 * the handlers do nothing from then on.
 */
#include "modules/primitives/qt/ContentFrame_QGPrimitiveList.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

#include <functional>

#include "app/services/Unit_PNGWrapper.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/qt/Unit_Module_QGPrimitiveList.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"

namespace {

// The item's text is a translated caption that can change, so the primitive's name is kept under
// its own role. Qt leaves roles from UserRole upwards to the application.
constexpr int cIdentifierRole = Qt::UserRole + 1;

// A double click anywhere in the list, on a row or not.
class TPrimitiveListWidget : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::function<void()> OnDblClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* Event) override
    {
        QListWidget::mouseDoubleClickEvent(Event);
        // An unset std::function throws when it is called, hence the test. The base class has
        // handled the event by now.
        if (OnDblClick)
            OnDblClick();
    }
    void mousePressEvent(QMouseEvent* Event) override
    {
        // A click where there is no row clears the selection.
        if (!itemAt(Event->pos()))
            clearSelection();
        // The base class runs after the clearing, so a click on a row still gets the normal
        // selection handling.
        QListWidget::mousePressEvent(Event);
    }
};

} // namespace

TQGPrimitives_ContentFrame::TQGPrimitives_ContentFrame(QWidget* Owner, TModule_QGPrimitiveList* AModule)
    : QWidget(Owner), Module(AModule)
{
    setObjectName("TQGPrimitives_ContentFrame");
    resize(768, 615);
    auto* L = new QVBoxLayout(this);
    L->setContentsMargins(8, 8, 7, 6);
    auto* List = new TPrimitiveListWidget(this);
    ListView_PrimitiveList = List;
    ListView_PrimitiveList->setObjectName("ListView_PrimitiveList");
    L->addWidget(ListView_PrimitiveList);
    UpdateCaptions();

    Icons = std::make_unique<TModuleIconList>();
    Icons->SetSize(16, 16);
    TQGPrimitive_Handler* R = Module->GetRegistry();
    for (int32_t i = 0; i < R->GetPrimitiveCount(); ++i) {
        TQGPrimitive_Entity* P = R->GetPrimitive(i);
        // A null stream only skips the picture: the primitive still gets its item in the second
        // loop, and a negative icon index there leaves the item with text alone.
        std::unique_ptr<TStream> S = P->GetSmallIcon();
        if (!S)
            continue;
        TPNGWrapper Image;
        Image.LoadFromStream(*S);
        Icons->AddIconFromImage(P->GetName(), Image.GetImage());
    }
    ListView_PrimitiveList->setViewMode(QListView::IconMode);
    ListView_PrimitiveList->setIconSize(QSize(16, 16));
    ListView_PrimitiveList->setSortingEnabled(false);
    // Icon mode by itself lets the user drag items about; static movement keeps them in
    // registration order.
    ListView_PrimitiveList->setMovement(QListView::Static);
    ListView_PrimitiveList->setResizeMode(QListView::Adjust);
    ListView_PrimitiveList->setWrapping(true);
    ListView_PrimitiveList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView_PrimitiveList->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView_PrimitiveList->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int32_t i = 0; i < R->GetPrimitiveCount(); ++i) {
        TQGPrimitive_Entity* P = R->GetPrimitive(i);
        auto* Item = new QListWidgetItem(QString::fromStdString(P->GetCaption()));
        Item->setData(cIdentifierRole, QString::fromStdString(P->GetName()));
        const int32_t Index = Icons->GetIconIndex(P->GetName());
        if (Index >= 0)
            Item->setIcon(QIcon(QPixmap::fromImage(PNGImageToQImage(Icons->GetImage(Index)))));
        ListView_PrimitiveList->addItem(Item);
    }
    // Connected after the items are in, so that filling the list cannot change the module's
    // current primitive.
    connect(ListView_PrimitiveList, &QListWidget::itemSelectionChanged, this,
            [this] { ListView_PrimitiveListSelectItem(); });
    List->OnDblClick = [this] { ListView_PrimitiveListDblClick(); };
}

TQGPrimitives_ContentFrame::~TQGPrimitives_ContentFrame()
{
    Icons.reset();
    // The module may already point to another frame; its pointer is cleared only while it still
    // names this one.
    if (Module && Module->ContentFrame == this)
        Module->ContentFrame = nullptr;
}

// Items are matched by the stored name and not by position. An item whose primitive is not found
// keeps its old text, and without a module the loop does not run. The constructor's call comes
// before there are items and so changes nothing.
void TQGPrimitives_ContentFrame::UpdateCaptions()
{
    TQGPrimitive_Handler* R = Module ? Module->GetRegistry() : nullptr;
    for (int i = 0; R && i < ListView_PrimitiveList->count(); ++i) {
        QListWidgetItem* Item = ListView_PrimitiveList->item(i);
        if (TQGPrimitive_Entity* P = R->FindPrimitive(Item->data(cIdentifierRole).toString().toStdString()))
            Item->setText(QString::fromStdString(P->GetCaption()));
    }
}

std::string TQGPrimitives_ContentFrame::SelectedIdentifier() const
{
    const QList<QListWidgetItem*> S = ListView_PrimitiveList->selectedItems();
    return S.isEmpty() ? std::string() : S.front()->data(cIdentifierRole).toString().toStdString();
}

// The name is set before the event is fired, so a handler that asks the module gets the new
// primitive. A cleared selection passes an empty name.
void TQGPrimitives_ContentFrame::ListView_PrimitiveListSelectItem()
{
    if (!Module)
        return;
    Module->SetCurrentPrimitiveName(SelectedIdentifier());
    Module->GetEventHandler()->FireSimpleEvent("qg_primitivelist_updatecurrentitem");
}

void TQGPrimitives_ContentFrame::ListView_PrimitiveListDblClick()
{
    if (!Module)
        return;
    const std::string Id = SelectedIdentifier();
    Module->SetCurrentPrimitiveName(Id);
    TModuleEventHandler* E = Module->GetEventHandler();
    if (Module->GetCurrentPrimitive()) {
        // The order matters: the target module is activated first and is then told which primitive
        // to show.
        E->QueueStringValueEvent("activatemodule", "qg_primitives");
        E->QueueStringValueEvent("qg_primitives_setcurrententity", Id);
    } else {
        E->FireSimpleEvent("qg_primitivelist_updatecurrentitem");
    }
}
