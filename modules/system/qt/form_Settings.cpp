/*
 * Shows the settings model as a tree and edits its rows in place. The constructor creates the
 * widgets, hooks the tree's callbacks, installs its own choosers, then lets the module factories
 * add their pages to the model and builds the tree from them. Tree nodes hold plain pointers to
 * the model's rows, which the callbacks fetch through ObjectOf, so the model has to outlive the
 * nodes. A change of row starts a timer, the timer posts a message to the tree, and that message
 * opens the editor. Save ends the open edit before it applies the model.
 */
#include "modules/system/qt/form_Settings.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_SettingGUITreeEditor.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"

namespace {

// Red sits in the lowest byte, then green, then blue: 0x0080FF gives red 255, green 128 and blue
// 0. The top byte is ignored.
QColor ColorOf(uint32_t C)
{
    return QColor(static_cast<int>(C & 0xFF), static_cast<int>((C >> 8) & 0xFF), static_cast<int>((C >> 16) & 0xFF));
}

// The rows' drawing on the tree's painter.
class TPainterCanvas : public ISettingCanvas {
public:
    explicit TPainterCanvas(QPainter& APainter) : Painter(APainter) {}
    void SetPenColor(uint32_t Color) override { Painter.setPen(ColorOf(Color)); }
    void SetBrushColor(uint32_t Color) override { Painter.setBrush(ColorOf(Color)); }
    void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override
    {
        // An empty or reversed rectangle draws nothing; otherwise the subtraction below could give
        // a negative size. For the corners 0,0 and 10,5 the call becomes drawRect(0, 0, 9, 4),
        // whose outline covers the columns 0 to 9 and the rows 0 to 4.
        if (X2 <= X1 || Y2 <= Y1)
            return;
        // The second corner lies outside; a one-pixel pen draws on the
        // outline's inner side.
        Painter.drawRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
    }
    QPainter& Painter;
};

// The choosers the rows open, through the program's dialog hooks.
class TSettingsFormDialogs : public ISettingDialogs {
public:
    explicit TSettingsFormDialogs(QWidget* AOwner) : Owner(AOwner) {}
    bool SelectColor(uint32_t& Color) override { return ExecColorDialog(Color); }
    bool SelectFolder(const std::string& Title, std::string& Folder) override
    {
        // Folder is the starting folder as well as the result. It is written only after an
        // accepted choice, so a cancelled dialog leaves the caller's value as it was.
        QFileDialog D(Owner, QString::fromStdString(Title), QString::fromStdString(Folder));
        D.setFileMode(QFileDialog::Directory);
        D.setOption(QFileDialog::ShowDirsOnly, true);
        if (ExecModalForm(D) != QDialog::Accepted)
            return false;
        const QStringList Chosen = D.selectedFiles();
        if (Chosen.isEmpty())
            return false;
        Folder = Chosen.first().toStdString();
        return true;
    }
    QWidget* Owner;
};

TGUISettingHandlerTreeObject* ObjectOf(TSettingTreeNode* N)
{
    // Null is accepted so that callers can pass GetFocusedNode directly, which gives null when no
    // row has the focus.
    return N ? N->Data.TreeObject : nullptr;
}

} // namespace

// ---- icon list ----

void TSettingIconListAdapter::LoadIcon(const std::string& Name)
{
    try {
        List.AddIconFromResource(Name);
    } catch (const Exception&) {
        // No such icon: the row shows none.
    }
}

int32_t TSettingIconListAdapter::GetIconIndex(const std::string& Name)
{
    return List.GetIconIndex(Name);
}

// ---- the form ----

TSettingsForm::TSettingsForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(660, 610);
    QFont F(QStringLiteral("Tahoma"));
    F.setPixelSize(11);
    setFont(F);

    FCancel = new QPushButton(this);
    FCancel->setGeometry(378, 576, 274, 26);
    FSave = new QPushButton(this);
    FSave->setGeometry(90, 576, 273, 26);
    FTree = new TSettingTreeView(this);
    FTree->setGeometry(8, 8, 644, 562);
    for (QPushButton* B : {FCancel, FSave}) {
        // QDialog makes its push buttons auto-default, so Return pressed in the tree could click
        // one of them. With this off, Return is left to OnKeyDown.
        B->setAutoDefault(false);
        // A focused button gets the key press before the dialog does; eventFilter catches Escape
        // there.
        B->installEventFilter(this);
    }
    setTabOrder(FCancel, FSave);
    setTabOrder(FSave, FTree);
    connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(FSave, &QPushButton::clicked, this, [this] { Guarded([this] { Button_SaveClick(); }); });

    FTree->header()->setStretchLastSection(true);
    // Column 1 takes the rest of the width (350 at this size).
    FTree->header()->resizeSection(0, 290);
    FTree->header()->setSectionsClickable(true);

    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    // Only a starting value: OnChange replaces it with the edit delay of the focused row.
    FTimer->setInterval(200);
    connect(FTimer, &QTimer::timeout, this, [this] { Guarded([this] { TimerTimer(); }); });

    FTree->OnGetText = [](TSettingTreeNode* N, int32_t Column) -> std::string {
        TGUISettingHandlerTreeObject* O = ObjectOf(N);
        if (!O)
            return "";
        if (Column == 0)
            return O->GetCaption();
        if (Column == 1)
            return O->GetValueText();
        return "";
    };
    FTree->OnPaintText = [](TSettingTreeNode* N, int32_t, QFont& Font) {
        if (TGUISettingHandlerTreeObject* O = ObjectOf(N)) {
            Font.setBold(O->IsBold());
            Font.setItalic(O->IsItalic());
            Font.setStrikeOut(O->IsStrikeOut());
        }
    };
    FTree->OnAfterCellPaint = [](QPainter& P, TSettingTreeNode* N, int32_t Column, const QRect& R) {
        TGUISettingHandlerTreeObject* O = ObjectOf(N);
        if (!O || Column != 1)
            return;
        TPainterCanvas Canvas(P);
        // The right and bottom edges lie outside the cell, as Rectangle expects. QRect::right() is
        // one less than left plus width: a cell at 290 with a width of 350 has right() 639, while
        // 640 is needed here.
        O->PaintValueCell(Canvas, TCellRect{R.left(), R.top(), R.left() + R.width(), R.top() + R.height()});
    };
    FTree->OnCompareNodes = [](TSettingTreeNode* A, TSettingTreeNode* B) -> int32_t {
        // Widened before the subtraction, so orders far apart cannot overflow: 2000000000 against
        // -2000000000 gives 4000000000, which does not fit in 32 bits.
        const int64_t D = static_cast<int64_t>(A->Data.SortOrder) - B->Data.SortOrder;
        return D < 0 ? -1 : (D > 0 ? 1 : 0);
    };
    FTree->OnGetImageIndex = [](TSettingTreeNode* N, int32_t Column) -> int32_t {
        TGUISettingHandlerTreeObject* O = ObjectOf(N);
        return O && Column == 0 ? O->GetImageIndex() : -1;
    };
    FTree->OnEditing = [](TSettingTreeNode* N, int32_t Column, bool& Allowed) {
        TGUISettingHandlerTreeObject* O = ObjectOf(N);
        // Editing is limited to the value column, and rows of the kind ekNone refuse it there too.
        Allowed = O && Column == 1 && O->GetEditKind() != ekNone;
    };
    FTree->OnCreateEditor = [](TSettingTreeNode* N, int32_t Column) -> std::shared_ptr<IVTEditLink> {
        TGUISettingHandlerTreeObject* O = ObjectOf(N);
        if (!O || Column != 1)
            return nullptr;
        return CreateSettingEditor(O->GetEditKind());
    };
    FTree->OnEdited = [this](TSettingTreeNode* N, int32_t) {
        TGUISettingHandlerTreeObject* O = ObjectOf(N);
        if (!O || !O->AffectsOtherRows())
            return;
        // Each node holds a copy of its row's disabled state from the time the tree was built. An
        // edit that affects other rows makes those copies stale, so all of them are read again.
        for (TSettingTreeNode* Each : FTree->AllNodes())
            if (TGUISettingHandlerTreeObject* E = ObjectOf(Each))
                FTree->SetDisabled(Each, E->IsDisabled());
    };
    FTree->OnChange = [this](TSettingTreeNode*) {
        TSettingTreeNode* Focused = FTree->GetFocusedNode();
        if (!Focused)
            return;
        // The delay belongs to the newly focused row and has to be set before the timer starts.
        if (TGUISettingHandlerTreeObject* O = ObjectOf(Focused))
            FTimer->setInterval(O->GetEditDelay());
        FEditPending = true;
        // Starting a running timer begins its delay anew, so moving quickly through several rows
        // opens an editor only for the last one.
        FTimer->start();
    };
    FTree->OnDblClick = [this] { VirtualTreeDblClick(); };
    FTree->OnKeyDown = [this](int32_t& Key, Qt::KeyboardModifiers) {
        TSettingTreeNode* Focused = FTree->GetFocusedNode();
        switch (Key) {
        case VK_LEFT:
            if (Focused)
                FTree->SetExpanded(Focused, false);
            break;
        case VK_RIGHT:
            if (Focused)
                FTree->SetExpanded(Focused, true);
            break;
        case VK_RETURN:
            if (Focused)
                VirtualTreeDblClick();
            break;
        case VK_ESCAPE:
            // Key is a reference, so the tree sees the key cleared when the callback returns.
            Key = 0;
            reject();
            break;
        default:
            break;
        }
    };
    // Requests to start, accept or cancel an edit arrive as messages; TimerTimer posts its start
    // request this way instead of opening the editor itself.
    FTree->OnOwnerMessage = [this](int32_t Message) {
        switch (Message) {
        case LM_SETTINGEDIT_CANCEL: CancelEdit(); break;
        case LM_SETTINGEDIT_ACCEPT: AcceptEdit(); break;
        case LM_SETTINGEDIT_START: StartEditFocusedNode(); break;
        default: break;
        }
    };
    FTree->OnException = [this](const std::string& Message) { ShowError(Message); };

    FDialogs = std::make_unique<TSettingsFormDialogs>(this);
    // The choosers are a global hook. The former one is kept, and the destructor puts it back
    // before FDialogs is freed.
    FOldDialogs = SetSettingDialogs(FDialogs.get());

    LocalizeForm();
    FHandler = std::make_unique<TGUISettingHandler>();
    // Hooked up before the factories add their pages, so no change reported by a row is missed.
    FHandler->OnSettingChanged = [this](TGUISettingHandlerSetting* Sender) { SettingChanged(Sender); };
    for (int32_t I = 0; I < TModuleFactoryRegistrator::GetCount(); ++I)
        TModuleFactoryRegistrator::GetFactoryClass(I)->AddSettingsPages(FHandler.get());
    FIconList = std::make_unique<TModuleIconList>();
    FIconList->SetSize(16, 16);
    // Loaded after all pages are in the model, so that the rows of every factory are covered. The
    // adapter is a local object and ends with the constructor.
    TSettingIconListAdapter Icons(*FIconList);
    FHandler->LoadIcons(Icons);
    std::vector<QIcon> Images;
    // Copied in index order, so an image index taken from the icon list means the same picture in
    // the tree.
    for (int32_t I = 0; I < FIconList->GetCount(); ++I)
        Images.push_back(QIcon(QPixmap::fromImage(PNGImageToQImage(FIconList->GetImage(I)))));
    FTree->setIconSize(QSize(16, 16));
    FTree->SetImages(std::move(Images));
    BuildTree();
    FTree->setFocus();
}

TSettingsForm::~TSettingsForm()
{
    // The order matters from here on. The tree is a child widget and is deleted only by the base
    // class, after the unique_ptr members are gone, so everything that points into the model has
    // to be let go in this body.
    FTimer->stop();
    // The tree points at the model's rows: empty it before the model goes.
    FTree->Clear();
    SetSettingDialogs(FOldDialogs);
    FHandler.reset();
    FIconList.reset();
}

void TSettingsForm::LocalizeForm()
{
    // Runs again on every SettingChanged, so it only sets texts on widgets that already exist.
    setWindowTitle(QString::fromStdString(GetText("SETTINGSFORM_CAPTION")));
    FTree->SetColumnTitle(0, GetText("SETTINGSFORM_PROPERTIES"));
    FTree->SetColumnTitle(1, GetText("SETTINGSFORM_VALUES"));
    FSave->setText(QString::fromStdString(GetText("GENERAL_SAVE")));
    FCancel->setText(QString::fromStdString(GetText("GENERAL_CANCEL")));
}

void TSettingsForm::BuildTree()
{
    FTree->Clear();
    for (const auto& Page : FHandler->Pages) {
        TSettingTreeNode* PageNode = FTree->AddChild(nullptr, TSettingNodeData{Page.get(), Page->GetSortOrder()});
        // Rows get the orders 100, 200, 300 by position, so sorting keeps the model's order within
        // a page, while the pages themselves follow GetSortOrder.
        for (int32_t I = 0; I < Page->SettingCount(); ++I)
            AddNodeRecursive(PageNode, Page->GetSetting(I), I * 100 + 100);
        FTree->SetExpanded(PageNode, true);
    }
    FTree->SortTree();
}

void TSettingsForm::AddNodeRecursive(TSettingTreeNode* Parent, TGUISettingHandlerSetting* Row, int32_t Order)
{
    TSettingTreeNode* Node = FTree->AddChild(Parent, TSettingNodeData{Row, Order});
    FTree->SetDisabled(Node, Row->IsDisabled());
    // The numbering starts again below each row, since orders only have to differ among siblings;
    // the third child gets 2 * 100 + 100 = 300.
    for (int32_t K = 0; K < Row->ChildCount(); ++K)
        AddNodeRecursive(Node, Row->GetChild(K), K * 100 + 100);
}

void TSettingsForm::TimerTimer()
{
    FTimer->stop();
    // The editor opens only if no double click came during the delay, a row still has the focus
    // and no other edit is open.
    if (FEditPending && !FDoubleClicked && FTree->GetFocusedNode() && !FTree->IsEditing())
        FTree->PostOwnerMessage(LM_SETTINGEDIT_START);
    // Both flags are cleared even when no editor was opened, so a skipped request does not come
    // back with a later timeout.
    FEditPending = false;
    FDoubleClicked = false;
}

void TSettingsForm::StartEditFocusedNode()
{
    // The focus may have moved between the posting of the message and its arrival, so the node is
    // fetched anew.
    if (TSettingTreeNode* N = FTree->GetFocusedNode())
        FTree->EditNode(N, 1);
}

void TSettingsForm::CancelEdit()
{
    FTree->CancelEditNode();
    // The closed editor held the keyboard focus; giving it to the tree keeps the arrow keys
    // working.
    FTree->setFocus();
}

void TSettingsForm::AcceptEdit()
{
    FTree->EndEditNode();
    FTree->setFocus();
}

void TSettingsForm::VirtualTreeDblClick()
{
    // Set before the row's action runs: the action may open a modal dialog, whose event loop lets
    // the timer fire meanwhile, and TimerTimer must then already see the double click.
    FDoubleClicked = true;
    if (TGUISettingHandlerTreeObject* O = ObjectOf(FTree->GetFocusedNode()))
        O->DoubleClick();
}

void TSettingsForm::Button_SaveClick()
{
    // Moves the text still in the editor into the model; without this step ApplySettings would
    // miss the last edit.
    FTree->EndEditNode();
    FHandler->ApplySettings();
    // Reached only when nothing above threw; otherwise Guarded takes the exception and the dialog
    // stays open.
    done(mrOK);
}

void TSettingsForm::reject()
{
    // Stopped so that no editor opens in a closing dialog. QDialog also calls reject when the
    // window is closed, so that way ends with mrCancel too.
    FTimer->stop();
    done(mrCancel);
}

void TSettingsForm::SettingChanged(TGUISettingHandlerSetting* /*Sender*/)
{
    LocalizeForm();
    FTree->Invalidate();
    TQuarvixEngineHandler& Engines = GlobalQuarvixEngineHandler();
    // The engines are told before the bus, so a listener that draws on "dorender" finds them
    // already informed.
    for (int32_t I = 0; I < Engines.GetEngineCount(); ++I) {
        try {
            Engines.GetEngine(I)->LanguageChanged();
        } catch (...) {
            // One engine's failure keeps the others informed.
        }
    }
    if (TModuleEventHandler* Events = GlobalModuleEventHandler()) {
        Events->FireSimpleEvent("dorender");
        Events->FireSimpleEvent("languagehaschanged");
    }
}

void TSettingsForm::ShowError(const std::string& Message)
{
    ShowMessageDialog(Message, pmtError, pmbOK);
}

void TSettingsForm::Guarded(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (...) {
        // Has to be called inside the catch block, because the current exception exists only
        // there. Letting it pass on would send it through Qt's event loop, which does not support
        // that.
        FTree->HandleCurrentException();
    }
}

void TSettingsForm::showEvent(QShowEvent* Event)
{
    // Over the centre of the program's window when there is one.
    QWidget* Main = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    // The active window may be this dialog itself, which gives no position. Example: with the main
    // window's centre at 960,540 and a dialog of 660 by 610, whose own centre is 329,304, the
    // dialog moves to 631,236.
    if (Main && Main != this)
        move(Main->frameGeometry().center() - rect().center());
    QDialog::showEvent(Event);
}

void TSettingsForm::keyPressEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_Escape) {
        Event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(Event);
}

bool TSettingsForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if ((Watched == FSave || Watched == FCancel) && Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
        reject();
        // Swallowed here; passed on, the key would reach keyPressEvent and call reject a second
        // time.
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}
