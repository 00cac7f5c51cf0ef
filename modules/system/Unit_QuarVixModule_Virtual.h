#pragma once
// The base of every module, the part-module base, and the class descriptor
// through which modules are created by the module handler.
//
// A module is created by TQuarVixModuleHandler::RegisterModule, which calls,
// in this order, its constructor, RegisterIcons, RegisterMainMenu,
// RegisterPopupMenus, RegisterToolbars and Initialize. While it is the
// current module, the mouse and key events of the 3D view and the tree come
// to it through the handler.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_RectangleSelection.h"
#include "foundation/math/Unit_ViewPort.h"
#include "foundation/math/Unit_WindowInput.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_ModuleSnapIn.h"

class TModuleEventHandler;
class TModuleIconList;
class TModuleToolbarHandler;
class TOGLscreen;
class TQuarVixModuleHandler;
class TQuarVixModule_Virtual;
class TQuarVixTreeHandler;
class TFileImportList;
class TXMLNode;

// A module class: what the handler needs before an instance exists (its
// caption, whether it has a context area, its page control mode) and how to
// make one.
struct TQuarVixModuleClass {
    std::string ClassName;
    std::function<std::string()> GetModuleCaption;
    bool HasContextArea = false;
    // 0: the module paints the main window's 3D view; 3: the main window
    // shows the module's content frame and draws no scene.
    int32_t PageControlMode = 0;
    std::function<std::unique_ptr<TQuarVixModule_Virtual>(TQuarVixModuleHandler* Handler,
                                                          TQuarVixModule_Virtual* Owner)>
        Create;
};

// The descriptor of a module class T with static GetModuleCaption(), and
// optionally static HasContextArea() and GetPageControlMode().
template <class T>
const TQuarVixModuleClass* ModuleClassOf()
{
    static const TQuarVixModuleClass C = [] {
        TQuarVixModuleClass D;
        D.ClassName = T::ClassName();
        D.GetModuleCaption = [] { return T::GetModuleCaption(); };
        D.HasContextArea = T::HasContextArea();
        D.PageControlMode = T::GetPageControlMode();
        D.Create = [](TQuarVixModuleHandler* H, TQuarVixModule_Virtual* O) -> std::unique_ptr<TQuarVixModule_Virtual> {
            return std::make_unique<T>(H, O);
        };
        return D;
    }();
    return &C;
}

// What a snap-in asks of the module that holds it: the view, the screen and
// the module's popups.
class ISnapIn_ModuleInterface {
public:
    virtual ~ISnapIn_ModuleInterface() = default;
    virtual TViewPort* GetViewPort() = 0;
    virtual TOGLscreen* GetScreen() = 0;
    virtual TModuleMenuTreeEntry* AddPopupMenuCallbackEntry(const std::string& PopupName,
                                                            const std::string& EntryName, int32_t Position,
                                                            const std::string& CaptionKey,
                                                            TMenuClickHandler Handler) = 0;
    virtual TModuleMenuTreeEntry* AddPopupMenuEntry(const std::string& PopupName, const std::string& EntryName,
                                                    int32_t Position, uint8_t ShortCut, const std::string& IconName,
                                                    const std::string& CaptionKey, TMenuClickHandler Handler) = 0;
    virtual void MapClientToScreen(const std::string& PopupName, int32_t X, int32_t Y) = 0;
};

class TQuarVixModule_Virtual : public TObject, public virtual ISnapIn_ModuleInterface {
public:
    // Makes the view port, the internal id, the child list and the snap-in
    // handler, and enters the module as the last child of its owner.
    TQuarVixModule_Virtual(TQuarVixModuleHandler* AModuleHandler, TQuarVixModule_Virtual* AOwner);
    // Frees what the base made and leaves the owner's child list.
    ~TQuarVixModule_Virtual() override;

    TQuarVixModule_Virtual(const TQuarVixModule_Virtual&) = delete;
    TQuarVixModule_Virtual& operator=(const TQuarVixModule_Virtual&) = delete;

    // Class functions of the base (a subclass hides them with its own).
    static std::string ClassName() { return "TQuarVixModule_Virtual"; }
    static std::string GetModuleCaption() { return "module"; }
    static bool HasContextArea() { return false; }
    static int32_t GetPageControlMode() { return 0; }

    // ---- virtual operations, with the base behaviour ----
    virtual void Activate() {}
    virtual void Deactivate() {}
    // The last step of the registration.
    virtual void Initialize() {}
    virtual void RenderScene() {}
    virtual void DoubleClick(int32_t X, int32_t Y);
    // The base stores the press as the last mouse position (and swallows it
    // when the one-shot flag is set, which it clears).
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    // True when the module used the wheel.
    virtual bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y);
    // True when the key was handled; overrides pass the result on.
    virtual bool KeyDown(int32_t& Key, TShiftState Shift);
    virtual bool KeyUp(int32_t& Key, TShiftState Shift);
    // The status bar's caption and description; empty in the base.
    virtual void GetStatusText(std::string& Caption, std::string& Description);
    virtual void RegisterIcons() {}
    virtual void RegisterMainMenu() {}
    virtual void RegisterPopupMenus() {}
    virtual void RegisterToolbars() {}
    virtual void Shutdown() {}
    virtual void UpdateToolbarState() {}
    // Applies the state modes of the entries the module added to the main
    // menu and to its popups (see TModuleMenuTreeEntry::StateMode).
    virtual void UpdateMenuState();
    // Whether the module is the handler's current module.
    bool IsCurrentModule() const;
    virtual void HandleShortCut(int32_t /*Index*/) {}
    // File import: takes the entries it handles; the base passes the list on
    // to the parent module.
    virtual void LoadFile(TFileImportList* ImportList, bool Flag);
    // A toolbar button of a bar of the module was pressed.
    virtual void ToolbarButtonClick(const std::string& BarName, const std::string& ButtonName);
    // One of the scene's zoom buttons ("zoom_models", "zoom_marked",
    // "zoom_all", "zoom_platform"), whose bar stays while this module is
    // current, was pressed. True when the module zoomed its own view; the
    // base leaves the zoom to the scene.
    virtual bool SceneZoomButtonClick(const std::string& /*ButtonName*/) { return false; }
    virtual void SaveToProject(TObject* /*Project*/, TXMLNode* /*Element*/) {}
    virtual void LoadFromProject(TObject* /*Project*/, TXMLNode* /*Element*/) {}
    virtual void ClearProject() {}
    virtual void SettingsHaveChanged() {}
    // The scroll/zoom step of the keys of shortcuts 2 and 3.
    virtual void ZoomStep(int32_t Delta);
    // The depth range UpdateDepthRange stores in the view port; the base
    // answers the view port's own.
    virtual void GetDepthRange(float& ANear, float& AFar);
    virtual bool HasUnsavedChanges() { return false; }
    virtual void ApplicationIdle() {}

    // ---- non-virtual operations ----
    // Fires "setstatus" with the percentage and the text; also the progress
    // callback handed to calculations.
    void SetStatus(int32_t Code, const std::string& Text);
    // Sets the redraw flag and fires "dorender".
    void ViewChanged();
    void UpdateDepthRange();
    // Opens the module's popup of that name at the client point (through the
    // popup hook of the handler); the popup is created empty on first use.
    void MapClientToScreen(const std::string& PopupName, int32_t X, int32_t Y) override;
    TViewPort* GetViewPort() override { return ViewPort.get(); }
    TOGLscreen* GetScreen() override { return Screen; }

    // An entry of the main menu (see TModuleMenuTree::AddEntry). A path
    // ending in "\-" adds a separator; position 0 is first, 1000000 appends.
    TModuleMenuTreeEntry* AddMainMenuEntry(const std::string& Path, const std::string& CaptionKey, int32_t Position,
                                           uint8_t ShortCut, const std::string& IconName, TMenuClickHandler Handler);
    // The same with a module event fired when chosen.
    TModuleMenuTreeEntry* AddMainMenuEventEntry(const std::string& Path, const std::string& CaptionKey,
                                                int32_t Position, uint8_t ShortCut, const std::string& IconName,
                                                const std::string& EventName);
    // One more than the entry's index among its siblings; a missing entry
    // raises "menu entry not found: " + path when asked to, else answers 0.
    int32_t FindMainMenuEntry(const std::string& Path, bool RaiseIfMissing) const;
    // The entry, or nullptr (raising as above when asked to).
    TModuleMenuTreeEntry* GetMainMenuEntry(const std::string& Path, bool RaiseIfMissing) const;
    // An entry of the named popup of the module (created on first use).
    TModuleMenuTreeEntry* AddPopupMenuEntry(const std::string& PopupName, const std::string& EntryName,
                                            int32_t Position, uint8_t ShortCut, const std::string& IconName,
                                            const std::string& CaptionKey, TMenuClickHandler Handler) override;
    TModuleMenuTreeEntry* AddPopupMenuEventEntry(const std::string& PopupName, const std::string& EntryName,
                                                 int32_t Position, uint8_t ShortCut, const std::string& IconName,
                                                 const std::string& CaptionKey, const std::string& EventName);
    TModuleMenuTreeEntry* AddPopupMenuCallbackEntry(const std::string& PopupName, const std::string& EntryName,
                                                    int32_t Position, const std::string& CaptionKey,
                                                    TMenuClickHandler Handler) override;

    int32_t GetChildModuleCount() const { return static_cast<int32_t>(FChildModules.size()); }
    TQuarVixModule_Virtual* GetChildModule(int32_t Index) const;

    int32_t GetInternalID() const { return FInternalID; }
    const TQuarVixModuleClass* GetModuleClass() const { return FModuleClass; }
    TModuleEventHandler* GetEventHandler() const;

    // ---- state the subclasses use ----
    TQuarVixModuleHandler* ModuleHandler;
    TQuarVixModule_Virtual* ParentModule;
    std::string ModuleName;
    bool Redraw = false;
    TModuleMenuTree* MainMenu = nullptr;           // the handler's
    TModulePopupMenuTreeList PopupMenus;           // the module's own
    TModuleToolbarHandler* ToolbarHandler = nullptr; // the handler's
    TQuarVixTreeHandler* TreeHandler = nullptr;    // the main window's
    TQMS_ModuleSnapInHandler SnapInHandler;
    TOGLscreen* Screen = nullptr;
    std::unique_ptr<TViewPort> ViewPort;
    TModuleIconList* IconList = nullptr;           // the handler's
    int32_t LastMouseX = 0;
    int32_t LastMouseY = 0;
    bool IgnoreNextMouseDown = false;
    bool MovingMarkedParts = false;
    bool RotatingMarkedParts = false;
    double RotationStartAngle = 0.0;
    bool MarkingRectangle = false;
    TRectangleSelection SelectionRect;
    uint8_t AlignToolFlag = 0;

private:
    friend class TQuarVixModuleHandler;
    int32_t FInternalID;
    const TQuarVixModuleClass* FModuleClass = nullptr;
    std::vector<TQuarVixModule_Virtual*> FChildModules;
};

// Zoom step of the module for shortcut 2 (+200) and 3 (-200) of the table;
// true when Key with the modifiers of Shift was one of them.
bool ApplyZoomShortcuts(TQuarVixModule_Virtual* Module, int32_t Key, TShiftState Shift);
bool ScrollControlBy200(TQuarVixModule_Virtual* Module, int32_t Key, TShiftState Shift);

// The base of the part-centred modules.
class TQuarVixModule_Bauteil_Virtual : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;

    static std::string ClassName() { return "TQuarVixModule_Bauteil_Virtual"; }

    // The keys of the part modules (the side-panel steps of shortcuts 2 and
    // 3); nothing while a list, tree or edit control has the focus (the hook
    // answers that). True when handled.
    bool KeyDown(int32_t& Key, TShiftState Shift) override;
    // "orientation_iso", "orientation_front", "orientation_back",
    // "orientation_left", "orientation_right", "orientation_top",
    // "orientation_bottom" (the short forms without "orientation_" too).
    // False for another name.
    virtual bool SetViewOrientation(const std::string& Name);
    // The orientation buttons: the button name is the orientation name.
    void ToolbarButtonClick(const std::string& BarName, const std::string& ButtonName) override;

    // Whether a list, tree or edit control has the keyboard focus.
    std::function<bool()> FocusIsInTextControl;
};
