#pragma once
// The module menus, toolbars and icons on the widget set: a menu tree
// becomes a menu bar or a popup menu of actions, a toolbar handler becomes
// the window's toolbars, and the icon list's PNG pictures become icons.
// Each view follows its tree's changes. Shortcuts come from the keyboard
// shortcut table by the entry's index.

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>

#include <map>
#include <string>

#include "app/services/Unit_PNGWrapper.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"

class QMainWindow;
class QMenuBar;
class QToolBar;
class TModuleEventHandler;

// The picture in 8-bit RGBA.
QImage PNGImageToQImage(const TPNGImage& Image);
// The named icon of the list (added from the resources on first use); a
// null icon for an unknown name.
QIcon ModuleIcon(TModuleIconList* List, const std::string& Name);

// Whether the main menu shows icons (setting general/showmenuicons, whose
// default "1" the menu tree registers at start-up).
bool ShowMenuIcons();

// ---- menu item classes ----

// A menu item that fires a named event when chosen: as a notify event with
// the item as sender, or else as a simple event.
class TMenuEventItem : public QAction {
public:
    TMenuEventItem(QObject* OwnerMenu, const std::string& EventName, const std::string& Caption,
                   TModuleEventHandler* Events = nullptr);
    const std::string& GetEventName() const { return FEventName; }
    // The item's TObject face, passed as the notify event's sender.
    TObject* AsSender() { return &FSender; }

protected:
    virtual void Fire();
    std::string FEventName;
    TModuleEventHandler* FEvents;
    TObject FSender;
};

// The same with the caption from a language key; fires the notify event
// with a nil sender. The caption "-" makes a separator.
class TMenuEventResourceItem : public TMenuEventItem {
public:
    TMenuEventResourceItem(QObject* OwnerMenu, const std::string& EventName, const std::string& CaptionKey,
                           TModuleEventHandler* Events = nullptr);

protected:
    void Fire() override;
};

// A menu item with its caption from a language key that calls a method.
class TMenuCallbackResourceItem : public QAction {
public:
    TMenuCallbackResourceItem(QObject* OwnerMenu, const std::string& CaptionKey, std::function<void()> Method);
};

// A separator.
class TMenuSpacerItem : public QAction {
public:
    explicit TMenuSpacerItem(QObject* OwnerMenu);
};

// ---- trees as menus ----

// Builds menu actions from a tree and keeps them in step with it.
class TModuleMenuView {
public:
    // Builds into Menu (its actions are replaced on every rebuild); icons from
    // Icons when not nullptr and WithIcons.
    TModuleMenuView(TModuleMenuTree* Tree, TModuleIconList* Icons, bool WithIcons);
    ~TModuleMenuView();
    TModuleMenuView(const TModuleMenuView&) = delete;
    TModuleMenuView& operator=(const TModuleMenuView&) = delete;

    // The top-level entries as menus of the bar.
    void AttachMenuBar(QMenuBar* Bar);
    // The top-level entries as the items of the popup.
    void AttachMenu(QMenu* Menu);
    void Rebuild();

    // The action of an entry (nullptr when none).
    QAction* GetEntryMenuItem(const std::string& PathOrName) const;
    QAction* GetAction(const TModuleMenuTreeEntry* Entry) const;

private:
    void Fill(QWidget* Target, TModuleMenuTreeEntry* Parent);
    void Update(TModuleMenuTreeEntry* E, QAction* A);

    // A change of the tree while an entry runs is shown once the entry's
    // action has returned: its action cannot go while it is being triggered.
    void RequestRebuild();

    TModuleMenuTree* FTree;
    TModuleIconList* FIcons;
    bool FWithIcons;
    int32_t FRunning = 0;
    bool FRebuildPending = false;
    QObject FGuard;
    QMenuBar* FBar = nullptr;
    QMenu* FMenu = nullptr;
    std::map<const TModuleMenuTreeEntry*, QAction*> FActions;
};

// Toolbars of the handler in the window, kept in step with it.
class TModuleToolbarView {
public:
    TModuleToolbarView(TModuleToolbarHandler* Handler, TModuleIconList* Icons, QMainWindow* Window);
    ~TModuleToolbarView();
    TModuleToolbarView(const TModuleToolbarView&) = delete;
    TModuleToolbarView& operator=(const TModuleToolbarView&) = delete;

    void Rebuild();
    QToolBar* GetToolBar(const TModuleToolbarHandlerBar* Bar) const;
    QAction* GetAction(const TModuleToolbarHandlerEntry* Entry) const;

private:
    void Update(TModuleToolbarHandlerEntry* E, QAction* A);
    void RequestRebuild();

    int32_t FRunning = 0;
    bool FRebuildPending = false;
    QObject FGuard;
    TModuleToolbarHandler* FHandler;
    TModuleIconList* FIcons;
    QMainWindow* FWindow;
    std::map<const TModuleToolbarHandlerBar*, QToolBar*> FBars;
    std::map<const TModuleToolbarHandlerEntry*, QAction*> FActions;
};
