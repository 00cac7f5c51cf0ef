/*
 * Draws the module menu and toolbar models as Qt actions and sends clicks back to the model. Each
 * view keeps a map from model entry to action, through which a changed entry updates its action in
 * place, while a structure change rebuilds everything. Rebuilds asked for during a click are put
 * off to a later pass of the event loop. The separate item classes are actions that fire a named
 * event or call a function when triggered.
 */
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>
#include <QToolBar>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_KeyboardShortcutsQt.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/qt/Unit_QMS_WindowCallGuard.h"

namespace {
QString Q(const std::string& S)
{
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}
} // namespace

QImage PNGImageToQImage(const TPNGImage& Image)
{
    QImage R(Image.GetWidth(), Image.GetHeight(), QImage::Format_RGBA8888);
    if (Image.IsEmpty())
        return QImage();
    for (int32_t Y = 0; Y < Image.GetHeight(); ++Y) {
        uchar* Line = R.scanLine(Y);
        for (int32_t X = 0; X < Image.GetWidth(); ++X) {
            TPNGPixel P = Image.GetPixel(X, Y);
            // Keeps the high byte of each 16-bit channel: 65535 becomes 255 and 32768 becomes 128.
            Line[X * 4 + 0] = static_cast<uchar>(P.R >> 8);
            Line[X * 4 + 1] = static_cast<uchar>(P.G >> 8);
            Line[X * 4 + 2] = static_cast<uchar>(P.B >> 8);
            Line[X * 4 + 3] = static_cast<uchar>(P.A >> 8);
        }
    }
    return R;
}

QIcon ModuleIcon(TModuleIconList* List, const std::string& Name)
{
    if (!List || Name.empty())
        return QIcon();
    int32_t I = List->GetIconIndex(Name);
    // A negative index means the list does not hold the icon yet, so it is loaded from the
    // resources. If that throws an Exception, the entry simply gets an empty icon.
    if (I < 0) {
        try {
            I = List->AddIconFromResource(Name);
        } catch (const Exception&) {
            return QIcon();
        }
    }
    return QIcon(QPixmap::fromImage(PNGImageToQImage(List->GetImage(I))));
}

bool ShowMenuIcons()
{
    TConfigHandler* C = GlobalConfigHandler();
    // Without a configuration, or without the setting in it, icons are shown.
    return !C || C->GetBoolSettingDef("general", "showmenuicons", true);
}

// ---- item classes ----

TMenuEventItem::TMenuEventItem(QObject* OwnerMenu, const std::string& EventName, const std::string& Caption,
                               TModuleEventHandler* Events)
    : QAction(Q(Caption), OwnerMenu), FEventName(EventName), FEvents(Events)
{
    if (Caption == "-")
        setSeparator(true);
    connect(this, &QAction::triggered, this, [this] { Fire(); });
}

void TMenuEventItem::Fire()
{
    TModuleEventHandler* E = FEvents ? FEvents : GlobalModuleEventHandler();
    // The notify event carries this item as its sender. The simple event of the same name is fired
    // only when the notify event answers false.
    if (E && !E->FireNotifyEvent(FEventName, AsSender()))
        E->FireSimpleEvent(FEventName);
}

// The key "-" skips the text lookup, so that the base constructor receives it unchanged and makes
// a separator.
TMenuEventResourceItem::TMenuEventResourceItem(QObject* OwnerMenu, const std::string& EventName,
                                               const std::string& CaptionKey, TModuleEventHandler* Events)
    : TMenuEventItem(OwnerMenu, EventName, CaptionKey == "-" ? std::string("-") : GetText(CaptionKey), Events)
{
}

// Differs from the base: the event goes out without a sender, and there is no simple event to fall
// back on.
void TMenuEventResourceItem::Fire()
{
    TModuleEventHandler* E = FEvents ? FEvents : GlobalModuleEventHandler();
    if (E)
        E->FireNotifyEvent(FEventName, nullptr);
}

TMenuCallbackResourceItem::TMenuCallbackResourceItem(QObject* OwnerMenu, const std::string& CaptionKey,
                                                     std::function<void()> Method)
    : QAction(Q(GetText(CaptionKey)), OwnerMenu)
{
    connect(this, &QAction::triggered, this, [M = std::move(Method)] {
        if (M)
            M();
    });
}

TMenuSpacerItem::TMenuSpacerItem(QObject* OwnerMenu) : QAction(OwnerMenu)
{
    setSeparator(true);
}

// ---- TModuleMenuView ----

TModuleMenuView::TModuleMenuView(TModuleMenuTree* Tree, TModuleIconList* Icons, bool WithIcons)
    : FTree(Tree), FIcons(Icons), FWithIcons(WithIcons)
{
    // The hooks capture this view, so the destructor takes them back, and the tree must outlive
    // the view. No items are made until a menu bar or menu is attached.
    FTree->OnStructureChanged = [this](TModuleMenuTree*) { RequestRebuild(); };
    FTree->OnEntryChanged = [this](TModuleMenuTreeEntry* E) {
        if (QAction* A = GetAction(E))
            Update(E, A);
    };
}

TModuleMenuView::~TModuleMenuView()
{
    FTree->OnStructureChanged = nullptr;
    FTree->OnEntryChanged = nullptr;
}

void TModuleMenuView::AttachMenuBar(QMenuBar* Bar)
{
    FBar = Bar;
    FMenu = nullptr;
    Rebuild();
}

void TModuleMenuView::AttachMenu(QMenu* Menu)
{
    FMenu = Menu;
    FBar = nullptr;
    Rebuild();
}

void TModuleMenuView::RequestRebuild()
{
    // Rebuilding deletes actions, and during a click one of them is still sending its signal, so
    // the work is left to a timer. FRunning is a counter because clicks can nest.
    if (FRunning == 0) {
        Rebuild();
        return;
    }
    // Several changes during one click end in a single rebuild.
    if (FRebuildPending)
        return;
    FRebuildPending = true;
    // With FGuard as its context, the timer call is dropped once FGuard is destroyed.
    QTimer::singleShot(0, &FGuard, [this] {
        FRebuildPending = false;
        Rebuild();
    });
}

void TModuleMenuView::Rebuild()
{
    // Emptied before the widgets are cleared, so that no lookup can answer a deleted action.
    FActions.clear();
    QWidget* Target = FBar ? static_cast<QWidget*>(FBar) : static_cast<QWidget*>(FMenu);
    if (!Target)
        return;
    if (FBar)
        FBar->clear();
    else
        FMenu->clear();
    Fill(Target, FTree->GetRoot());
}

void TModuleMenuView::Fill(QWidget* Target, TModuleMenuTreeEntry* Parent)
{
    for (int32_t I = 0; I < Parent->GetChildCount(); ++I) {
        TModuleMenuTreeEntry* E = Parent->GetChild(I);
        QAction* A = nullptr;
        if (E->IsLine()) {
            A = new QAction(Target);
            A->setSeparator(true);
            Target->addAction(A);
        } else if (E->GetChildCount() > 0) {
            // An entry with children opens a submenu and gets no click handler; its children are
            // filled in by recursion.
            auto* Sub = new QMenu(Q(E->GetDisplayCaption()), Target);
            A = Sub->menuAction();
            Target->addAction(A);
            Fill(Sub, E);
        } else {
            A = new QAction(Target);
            // The action keeps a bare pointer to the entry, so an entry must not be clicked after
            // it has left the tree. The counter around the click is what makes RequestRebuild
            // wait.
            QObject::connect(A, &QAction::triggered, A, [this, E] {
                ++FRunning;
                GuardWindowCall([E] { E->Click(); });
                --FRunning;
            });
            Target->addAction(A);
        }
        FActions[E] = A;
        Update(E, A);
    }
}

void TModuleMenuView::Update(TModuleMenuTreeEntry* E, QAction* A)
{
    if (E->IsLine()) {
        A->setVisible(E->Visible);
        return;
    }
    A->setText(Q(E->GetDisplayCaption()));
    A->setEnabled(E->Enabled);
    A->setVisible(E->Visible);
    A->setData(E->Tag);
    // An action becomes checkable the first time its entry is checked and stays so. When Checked
    // later goes back to false, isCheckable still lets this branch run and remove the mark.
    if (E->Checked || A->isCheckable()) {
        A->setCheckable(true);
        A->setChecked(E->Checked);
    }
    if (E->ShortCut != 0)
        A->setShortcut(ShortCutToKeySequence(GetKeyboardShortCutHandler()->GetMenuShortCut(E->ShortCut)));
    if (FWithIcons && FIcons && !E->IconName.empty())
        A->setIcon(ModuleIcon(FIcons, E->IconName));
}

QAction* TModuleMenuView::GetEntryMenuItem(const std::string& PathOrName) const
{
    // An unknown path gives a null entry, which is not in the map, so the answer is nullptr.
    return GetAction(FTree->FindEntry(PathOrName));
}

QAction* TModuleMenuView::GetAction(const TModuleMenuTreeEntry* Entry) const
{
    auto It = FActions.find(Entry);
    return It == FActions.end() ? nullptr : It->second;
}

// ---- TModuleToolbarView ----

TModuleToolbarView::TModuleToolbarView(TModuleToolbarHandler* Handler, TModuleIconList* Icons, QMainWindow* Window)
    : FHandler(Handler), FIcons(Icons), FWindow(Window)
{
    // Unlike the menu view, this one has its window from the start and builds its bars at once.
    FHandler->OnStructureChanged = [this](TModuleToolbarHandler*) { RequestRebuild(); };
    FHandler->OnEntryChanged = [this](TModuleToolbarHandlerEntry* E) {
        if (QAction* A = GetAction(E))
            Update(E, A);
    };
    Rebuild();
}

TModuleToolbarView::~TModuleToolbarView()
{
    FHandler->OnStructureChanged = nullptr;
    FHandler->OnEntryChanged = nullptr;
}

void TModuleToolbarView::RequestRebuild()
{
    // Waits during a click for the same reason as the menu view: the pressed action belongs to a
    // bar that Rebuild deletes.
    if (FRunning == 0) {
        Rebuild();
        return;
    }
    if (FRebuildPending)
        return;
    FRebuildPending = true;
    QTimer::singleShot(0, &FGuard, [this] {
        FRebuildPending = false;
        Rebuild();
    });
}

void TModuleToolbarView::Rebuild()
{
    // The actions go with their bars, so both maps are emptied before new bars are made.
    for (auto& [Bar, TB] : FBars) {
        FWindow->removeToolBar(TB);
        delete TB;
    }
    FBars.clear();
    FActions.clear();
    for (int32_t I = 0; I < FHandler->GetBarCount(); ++I) {
        TModuleToolbarHandlerBar* B = FHandler->GetBarByIndex(I);
        auto* TB = new QToolBar(Q(B->GetCaptionKey().empty() ? B->GetName() : GetText(B->GetCaptionKey())), FWindow);
        // The module name in front keeps bars of the same name in different modules apart, for
        // example when Qt matches bars by object name in a saved window state.
        TB->setObjectName(Q(B->GetModuleName() + "." + B->GetName()));
        FWindow->addToolBar(TB);
        TB->setVisible(B->Visible);
        FBars[B] = TB;
        for (int32_t J = 0; J < B->GetEntryCount(); ++J) {
            TModuleToolbarHandlerEntry* E = B->GetEntry(J);
            if (E->Kind == tekSpacer) {
                FActions[E] = TB->addSeparator();
                continue;
            }
            QAction* A = TB->addAction(QString());
            A->setObjectName(Q(E->Name));
            QObject::connect(A, &QAction::triggered, A, [this, E] {
                ++FRunning;
                GuardWindowCall([E] { E->Click(); });
                --FRunning;
                // The structure changed during the click, so the entry may be gone. It is not
                // touched again, and the pending rebuild shows the new state.
                if (FRebuildPending)
                    return;
                // A press the model refused (the down button of a group) is
                // shown as the model has it.
                if (QAction* Now = GetAction(E))
                    Update(E, Now);
            });
            FActions[E] = A;
            Update(E, A);
        }
    }
}

void TModuleToolbarView::Update(TModuleToolbarHandlerEntry* E, QAction* A)
{
    if (E->Kind == tekSpacer)
        return;
    // Without a hint key, the entry's plain name serves as the tooltip.
    A->setToolTip(Q(E->HintKey.empty() ? E->Name : GetText(E->HintKey)));
    A->setText(Q(E->Name));
    A->setIcon(ModuleIcon(FIcons, E->IconName));
    A->setEnabled(E->Enabled);
    if (E->Kind == tekCheckButton) {
        A->setCheckable(true);
        // The model decides the down state; the action only shows it.
        const QSignalBlocker B(A);
        A->setChecked(E->Down);
    }
}

QToolBar* TModuleToolbarView::GetToolBar(const TModuleToolbarHandlerBar* Bar) const
{
    // The bar answered here is valid only until the next Rebuild, which deletes it.
    auto It = FBars.find(Bar);
    return It == FBars.end() ? nullptr : It->second;
}

QAction* TModuleToolbarView::GetAction(const TModuleToolbarHandlerEntry* Entry) const
{
    auto It = FActions.find(Entry);
    return It == FActions.end() ? nullptr : It->second;
}
