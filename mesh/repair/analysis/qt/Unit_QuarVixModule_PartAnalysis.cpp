/*
 * Runs the analysis view of a part: it creates, shows, selects and deletes analyses and turns
 * mouse, wheel and key input into camera moves. The analyses, their GUI handlers and the camera
 * live in the part's analysis option; the module holds just the ID of the current result and finds
 * the handler anew for each action. Menus, tree and frame reach it through named events that the
 * factory binds to its methods. After a change to the handlers, partanalysis_showanalysis must be
 * fired so that the frame rebuilds its rows. After a camera change, Resize must run so that the
 * current handler prepares its drawing again.
 */
#include "mesh/repair/analysis/qt/Unit_QuarVixModule_PartAnalysis.h"

#include <algorithm>

#include "app/services/Unit_KeyboardShortcuts.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis_Default.h"
#include "mesh/repair/analysis/Unit_PartAnalysisTreeEntries.h"
#include "mesh/repair/analysis/Unit_PartAnalysis_GUIHandler.h"
#include "mesh/repair/analysis/qt/Unit_PartAnalysisFrame.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/Unit_QMS_OrientationBar.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OGLstate.h"

namespace {

// Values of Mode: in zoom mode a drag spans a rectangle, in select mode a press picks a part.
constexpr uint8_t cModeZoom = 0;
constexpr uint8_t cModeSelect = 1;
// Keyboard shortcut that shows the platform while it is held.
constexpr uint8_t cShortCutShowPlatform = 10;

// Accepts a button's full name or the name without its "orientation_" prefix, so "orientation_x"
// and "x" would find the same button. 0 means no match, and SetViewOrientation then leaves the
// camera alone.
int32_t OrientationOf(const std::string& Name)
{
    for (const TOrientationButton* o = OrientationButtonsBegin(); o != OrientationButtonsEnd(); ++o) {
        const std::string n = o->Name;
        if (Name == n || "orientation_" + Name == n) {
            return o->Orientation;
        }
    }
    return 0;
}

// The creation entries of every offered kind below Path in a menu tree.
void AddCreationEntries(TModuleMenuTree& Tree, const std::string& Path, TModuleEventHandler* Events,
                        const TObject* Owner)
{
    TMeshAnalysisRegistrator& r = MeshAnalysisRegistrator();
    if (r.Count() == 0) {
        return;
    }
    TModuleMenuTreeEntry* top =
        Tree.AddEntry(Path, "PARTANALYSIS_PREREGISTER_MENU", cMenuPositionAppend, 0, "modul_bauteilanalyse", nullptr);
    top->Owner = Owner;
    for (int32_t i = 0; i < r.Count(); ++i) {
        const TMeshAnalysisClass& c = r.GetEntry(i);
        if (!c.IsOffered()) {
            continue;
        }
        // The number in the path is the registry position, so kinds that are not offered leave
        // gaps: with kind 1 left out the entries are partanalysis0 and partanalysis2. The kind
        // itself travels in Tag, which CreateNewAnalysis reads from the sender. The callback keeps
        // the plain Events pointer, so the event handler has to outlive the menu.
        TModuleMenuTreeEntry* e = Tree.AddEntry(
            Path + "\\partanalysis" + std::to_string(i), c.GetDescription(), cMenuPositionAppend, 0, c.GetIconName(),
            [Events](TObject* Sender) {
                if (Events) {
                    Events->FireNotifyEvent("partanalysis_createnew", Sender);
                }
            });
        e->Tag = c.GetTypeID();
        e->Owner = Owner;
    }
}

} // namespace

// ---- module -------------------------------------------------------------------------

TQuarVixModule_PartAnalysis::TQuarVixModule_PartAnalysis(TQuarVixModuleHandler* AHandler,
                                                         TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Bauteil_Virtual(AHandler, AOwner)
{
}

TQuarVixModule_PartAnalysis::~TQuarVixModule_PartAnalysis()
{
    // A frame no host took is still ours.
    if (Frame && !Frame->parent()) {
        // The frame's destructor sets Frame back to null through its Module pointer.
        delete Frame;
    }
}

IBauteilModuleInterface* TQuarVixModule_PartAnalysis::GetPartModule() const
{
    return dynamic_cast<IBauteilModuleInterface*>(ParentModule);
}

// Null when there is no part module or when the part's current option is of another kind. Most
// actions here start with this test, so they do nothing while no analysis option is current.
TModuleOption_PartAnalysis* TQuarVixModule_PartAnalysis::GetCurrentAnalysisOption() const
{
    IBauteilModuleInterface* p = GetPartModule();
    return p ? dynamic_cast<TModuleOption_PartAnalysis*>(p->GetCurrentPartOption()) : nullptr;
}

// Looked up on each call and not stored, because handlers come and go with their analyses. Null
// when the current ID has no handler, for example after its creation failed.
TPartAnalysis_GUIHandler* TQuarVixModule_PartAnalysis::GetCurrentGUIHandler() const
{
    TModuleOption_PartAnalysis* o = GetCurrentAnalysisOption();
    return o ? o->FindGUIHandler(CurrentResultID) : nullptr;
}

// Builds the handlers that are missing and keeps the existing ones, so it can be called as often
// as needed. An analysis whose kind has no registered handler class is skipped.
void TQuarVixModule_PartAnalysis::EnsureGUIHandlers(TModuleOption_PartAnalysis& Option)
{
    TMeshAnalyzer& a = Option.GetAnalyzer();
    for (int32_t i = 0; i < a.Count(); ++i) {
        TMeshAnalysis* analysis = a.GetAnalysis(i);
        if (Option.FindGUIHandler(analysis->GetID())) {
            continue;
        }
        const TPartAnalysis_GUIHandlerClass* cls = PartAnalysisGUIHandlerRegistrator().FindByTypeID(analysis->GetTypeID());
        if (!cls || !cls->Create) {
            continue;
        }
        // The try block sits inside the loop, so one failing analysis does not keep the others
        // from getting a handler. The option receives the handler last, so a failure leaves
        // nothing half set up in it, and the next call tries again.
        try {
            std::unique_ptr<TPartAnalysis_GUIHandler> h = cls->Create(analysis, Screen, &Option.GetViewState());
            h->AddPlatformModel(PlatformSource.get());
            Option.SetGUIHandler(analysis->GetID(), std::move(h));
        } catch (const std::exception&) {
            // Without an engine the stored figures stay unshown.
        }
    }
}

void TQuarVixModule_PartAnalysis::Activate()
{
    // Handlers must exist before partanalysis_showanalysis is fired below, since the frame builds
    // its rows from them.
    if (TModuleOption_PartAnalysis* o = GetCurrentAnalysisOption()) {
        EnsureGUIHandlers(*o);
    }
    Events()->FireStringValueEvent("showframe", "partanalysis");
    if (TPartAnalysis_GUIHandler* h = GetCurrentGUIHandler()) {
        // The platform is meant to show while its key is held. Hiding it here and in Deactivate
        // covers a key release that this module did not receive.
        h->HidePlatform();
    }
    Events()->FireSimpleEvent("partanalysis_showanalysis");
}

void TQuarVixModule_PartAnalysis::Deactivate()
{
    if (TPartAnalysis_GUIHandler* h = GetCurrentGUIHandler()) {
        h->HidePlatform();
    }
    Events()->FireSimpleEvent("partanalysis_showanalysis");
}

void TQuarVixModule_PartAnalysis::RenderScene()
{
    TPartAnalysis_GUIHandler* h = GetCurrentGUIHandler();
    if (!h) {
        return;
    }
    // Drawing runs inside the view's paint, which an exception must not
    // leave: the failure goes to the status bar, and the handler, which
    // dropped its engine, draws nothing from now on.
    try {
        h->Render();
    } catch (const std::exception& E) {
        SetStatus(0, E.what());
    }
}

void TQuarVixModule_PartAnalysis::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    // The flag's value from before the base class handles the press is the one that counts.
    const bool ignore = IgnoreNextMouseDown;
    TQuarVixModule_Bauteil_Virtual::MouseDown(Button, Shift, X, Y);
    Events()->FireNotifyEvent("setactivecontrol", nullptr);
    if (ignore) {
        return;
    }
    // The press point is the fixed corner of the zoom rectangle, used by MouseMove while dragging
    // and by MouseUp for the final zoom.
    FPressX = X;
    FPressY = Y;
    if (Screen) {
        Screen->LastMouseX = X;
        Screen->LastMouseY = Y;
    }
    TPartAnalysis_GUIHandler* h = GetCurrentGUIHandler();
    if (!h || !Screen) {
        return;
    }
    // In this mouse mode a press either starts an empty zoom rectangle or picks a part, the latter
    // just for handlers that support picking.
    if (Screen->MouseMode == 1) {
        if (Mode == cModeZoom) {
            SelectionRect.SetRect(X, Y, X, Y);
        } else if (auto* pick = dynamic_cast<IPartAnalysis_GUIHandlerPickPart*>(h)) {
            pick->PickPart(X, Y);
        }
    } else if (Screen->MouseMode == 3) {
        const int32_t w = Screen->GetWidth(), hgt = Screen->GetHeight();
        // The outer 15 percent on each side select the other rotation style. In a view of 1000 by
        // 800 that is X below 150 or above 850, or Y below 120 or above 680. MouseUp sets the
        // style back to 0.
        const bool outer = X < 0.15 * w || X > 0.85 * w || Y < 0.15 * hgt || Y > 0.85 * hgt;
        h->GetViewState()->RotationStyle = outer ? 1 : 0;
    }
}

void TQuarVixModule_PartAnalysis::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    TQuarVixModule_Bauteil_Virtual::MouseMove(Shift, X, Y);
    if (!Screen) {
        return;
    }
    if (Screen->MouseMode == 1) {
        if (Mode == cModeZoom) {
            SelectionRect.SetRect(FPressX, FPressY, X, Y);
            Events()->QueueSimpleEvent("doupdatemarkrect");
        }
        // Leaves in select mode too, so a drag in this mouse mode does not move the camera.
        return;
    }
    TPartAnalysis_GUIHandler* h = GetCurrentGUIHandler();
    // The camera is asked to move in the remaining mouse modes, and a new picture is prepared just
    // when MoveCamera reports true.
    if (Screen->MouseMode > 1 && h && h->GetViewState()->MoveCamera(Screen, X, Y)) {
        Resize();
        Redraw = true;
    }
}

void TQuarVixModule_PartAnalysis::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    TQuarVixModule_Bauteil_Virtual::MouseUp(Button, Shift, X, Y);
    TPartAnalysis_GUIHandler* h = GetCurrentGUIHandler();
    if (!h) {
        return;
    }
    // Ends the style chosen at the press, so it lasts for one drag.
    h->GetViewState()->RotationStyle = 0;
    if (Button == mbLeft && Mode == cModeZoom) {
        TWindowRect r;
        // The corners are passed in drag order and not sorted: a press at 300, 200 released at
        // 100, 50 gives a Right smaller than Left.
        r.Left = FPressX;
        r.Top = FPressY;
        r.Right = X;
        r.Bottom = Y;
        // Without a viewport size there is nothing to relate the rectangle to, so the zoom is left
        // out; the rectangle is still cleared and the mode still changed back.
        if (h->GetViewState()->GetWidth() > 0 && h->GetViewState()->GetHeight() > 0) {
            h->GetViewState()->ZoomToRect(r);
        }
        SelectionRect.Clear();
        Resize();
        // Zooming by rectangle lasts for one drag. Coming from select mode, SetMode stored select
        // in PreviousMode, and this call returns to it.
        SetMode(PreviousMode);
    }
    Redraw = true;
}

bool TQuarVixModule_PartAnalysis::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t /*X*/, int32_t /*Y*/)
{
    TModuleOption_PartAnalysis* o = GetCurrentAnalysisOption();
    if (!o) {
        return false;
    }
    const float d = (Shift & ssCtrl) ? 36000.0f : ((Shift & ssShift) ? 1200.0f : 3600.0f);
    // The divisor sets the step: with 3600 a wheel delta of 120 gives 1 - 120 / 3600, about 0.967,
    // and -120 gives about 1.033. A delta as large as the divisor would make the factor zero or
    // less, which the next test keeps from the camera.
    const float factor = 1.0f - static_cast<float>(WheelDelta) / d;
    if (factor > 0.0f) {
        // Zooms the option's camera directly, so the wheel works even when no result is current.
        o->GetViewState().Zoom(factor);
        Resize();
    }
    Events()->FireSimpleEvent("dorender");
    return false;
}

bool TQuarVixModule_PartAnalysis::KeyDown(int32_t& Key, TShiftState Shift)
{
    bool handled = TQuarVixModule_Bauteil_Virtual::KeyDown(Key, Shift);
    if (GetKeyboardShortCutHandler()->IsShortCutKey(cShortCutShowPlatform, Key)) {
        TModuleOption_PartAnalysis* o = GetCurrentAnalysisOption();
        TPartAnalysis_GUIHandler* h = GetCurrentGUIHandler();
        if (o && h) {
            // The platform size comes from the part's mesh tree if there is one, else from the
            // settings; 200 on each axis is the last resort.
            TVector3f size{200.0f, 200.0f, 200.0f};
            IBauteilModuleInterface* p = GetPartModule();
            if (TQGM_MeshTree* t = p ? p->GetCurrentMeshTree() : nullptr) {
                size = t->PlatformSize;
            } else if (TSettings* s = GlobalSettings()) {
                size = {s->DefaultPlatformSizeX, s->DefaultPlatformSizeY, s->DefaultPlatformSizeZ};
            }
            const TOutbox& b = o->GetOutbox();
            // The platform is placed 5 below the option's box on all three axes: a box starting at
            // 10, 20, 0 puts it at 5, 15, -5.
            h->ShowPlatform(size, {b.Min[0] - 5.0f, b.Min[1] - 5.0f, b.Min[2] - 5.0f});
            ViewChanged();
            handled = true;
        }
    }
    return handled;
}

// Counterpart of KeyDown. Without a current handler the base class's answer stands.
bool TQuarVixModule_PartAnalysis::KeyUp(int32_t& Key, TShiftState Shift)
{
    bool handled = TQuarVixModule_Bauteil_Virtual::KeyUp(Key, Shift);
    if (GetKeyboardShortCutHandler()->IsShortCutKey(cShortCutShowPlatform, Key)) {
        if (TPartAnalysis_GUIHandler* h = GetCurrentGUIHandler()) {
            h->HidePlatform();
            ViewChanged();
            handled = true;
        }
    }
    return handled;
}

void TQuarVixModule_PartAnalysis::RegisterIcons()
{
    // The icons come from the program's resources by name; the list only
    // needs to know they are used.
}

void TQuarVixModule_PartAnalysis::RegisterMainMenu()
{
    // Both menu entries share this handler, which tells them apart by comparing the sender with
    // the entry found under each path.
    auto handler = [this](TObject* Sender) {
        if (Sender == GetMainMenuEntry("view\\zoom\\view", false)) {
            SetMode(cModeZoom);
        } else if (Sender == GetMainMenuEntry("view\\zoom\\model", false)) {
            // Null is passed instead of the menu entry because ZoomToPart moves the camera for
            // null or its own toolbar button and for no other sender.
            ZoomToPart(nullptr);
            UpdateToolbarState();
            UpdateMenuState();
        }
    };
    if (TModuleMenuTreeEntry* e =
            AddMainMenuEntry("view\\zoom\\view", "MENU_PARTANALYSIS_MODE_ZOOM", cMenuPositionAppend, 0, "mode_zoom",
                             handler)) {
        e->StateMode = 2;
        // The position of the first entry is looked up so that the second is placed relative to it
        // and the two stay together.
        const int32_t after = FindMainMenuEntry("view\\zoom\\view", false);
        if (TModuleMenuTreeEntry* m =
                AddMainMenuEntry("view\\zoom\\model", "MENU_PARTANALYSIS_ZOOM_PART", after, 0, "zoom_model", handler)) {
            m->StateMode = 2;
        }
    }
}

void TQuarVixModule_PartAnalysis::RegisterToolbars()
{
    if (!ToolbarHandler) {
        return;
    }
    AddOrientationBar(*ToolbarHandler, ModuleName);
    TModuleToolbarHandlerBar* tools = ToolbarHandler->AddBar("tools", "TOOLBARHINT_TOOLS", 2, ModuleName);
    tools->AddButton("zoom_model", "zoom_model", "TOOLBARHINT_PARTANALYSIS_ZOOM_PART",
                     [this](TObject* S) { ZoomToPart(S); });
    // The callback holds a plain pointer to the bar, so the bar must live as long as its buttons.
    auto mode = [this, tools](TObject* S) {
        if (S == tools->FindEntry("mode_zoom")) {
            SetMode(cModeZoom);
        } else if (S == tools->FindEntry("mode_select")) {
            SetMode(cModeSelect);
        }
    };
    tools->AddCheckButton("mode_zoom", "mode_zoom", 2, "TOOLBARHINT_PARTANALYSIS_MODE_ZOOM", false, mode);
    tools->AddSpacer();
    tools->AddCheckButton("mode_select", "mode_select", 2, "TOOLBARHINT_PARTANALYSIS_MODE_SELECT", false, mode);
}

// The parent module's toolbars are updated even if this module has none. The two mode buttons take
// their state from Mode, so they cannot both be down.
void TQuarVixModule_PartAnalysis::UpdateToolbarState()
{
    if (ParentModule) {
        ParentModule->UpdateToolbarState();
    }
    if (!ToolbarHandler) {
        return;
    }
    UpdateOrientationBar(*ToolbarHandler, ModuleName, ViewPort.get());
    if (TModuleToolbarHandlerBar* tools = ToolbarHandler->GetBar("tools", ModuleName)) {
        if (TModuleToolbarHandlerEntry* e = tools->FindEntry("mode_zoom")) {
            e->SetDown(Mode == cModeZoom);
        }
        if (TModuleToolbarHandlerEntry* e = tools->FindEntry("mode_select")) {
            e->SetDown(Mode == cModeSelect);
        }
    }
}

// The base class's answer is returned, while the camera depends on the lookup here. An orientation
// of 0 means the name is unknown and causes no redraw.
bool TQuarVixModule_PartAnalysis::SetViewOrientation(const std::string& Name)
{
    const bool known = TQuarVixModule_Bauteil_Virtual::SetViewOrientation(Name);
    const int32_t o = OrientationOf(Name);
    if (o != 0) {
        if (TPartAnalysis_GUIHandler* h = GetCurrentGUIHandler()) {
            h->GetViewState()->SetOrientation(o);
        }
        Resize();
        Events()->FireSimpleEvent("dorender");
    }
    return known;
}

// Handlers are completed for the new part before the event makes the frame read them. Without an
// analysis option the event empties the list.
void TQuarVixModule_PartAnalysis::CurrentPartChanged()
{
    if (TModuleOption_PartAnalysis* o = GetCurrentAnalysisOption()) {
        EnsureGUIHandlers(*o);
    }
    Events()->FireSimpleEvent("partanalysis_showanalysis");
}

// More than a reaction to a new window size: camera changes call it as well, because it makes the
// current handler prepare its drawing again. The viewport is set first so that the handler works
// with the present size.
void TQuarVixModule_PartAnalysis::Resize()
{
    TModuleOption_PartAnalysis* o = GetCurrentAnalysisOption();
    if (!o) {
        return;
    }
    if (Screen) {
        o->GetViewState().SetViewport(0, 0, Screen->GetWidth(), Screen->GetHeight());
    }
    if (TPartAnalysis_GUIHandler* h = GetCurrentGUIHandler()) {
        h->PrepareRender();
    }
}

// Creates an analysis of the kind named by the sender's Tag, in the part's analysis option, which
// is made on first use. The kind and its dialog are settled before anything is added, so leaving
// early changes nothing. Then the analysis is added, calculated and given its handler, and the
// tree entry is updated last, when there is a handler to show.
void TQuarVixModule_PartAnalysis::CreateNewAnalysis(TObject* Sender)
{
    IBauteilModuleInterface* part = GetPartModule();
    TModuleOption_PartAnalysis* option = nullptr;
    TMeshAnalysis* analysis = nullptr;
    try {
        TModuleOptionHandler* options = part ? part->GetCurrentPartOptions() : nullptr;
        if (!options) {
            return;
        }
        const TMeshAnalysisClass* cls = nullptr;
        if (auto* item = dynamic_cast<TModuleMenuTreeEntry*>(Sender)) {
            cls = MeshAnalysisRegistrator().FindByTypeID(item->Tag);
        }
        // A sender that is no menu entry, or a Tag that is not registered, falls back to the
        // default analysis.
        if (!cls) {
            cls = &TMeshAnalysis_Default::AnalysisClass();
        }
        const TPartAnalysis_GUIHandlerClass* gui = PartAnalysisGUIHandlerRegistrator().FindByTypeID(cls->GetTypeID());
        if (!gui || !cls->IsOffered()) {
            return;
        }
        IGUIHandlerAnalysisCreatingDialog* dialog = nullptr;
        // A true result from the dialog ends the creation. A kind without a dialog goes straight
        // on and leaves the pointer null.
        if (gui->RunCreationDialog && gui->RunCreationDialog(dialog)) {
            return;
        }
        option = dynamic_cast<TModuleOption_PartAnalysis*>(
            options->FindOptionOfClass(TModuleOption_PartAnalysis::OptionClass()));
        // The option is searched for first, so further analyses of a part join the same option and
        // share its camera. The camera setup and the undo state below belong to a new option and
        // are not repeated for them.
        if (!option) {
            TModuleOptionMeshContainer container;
            part->AddCurrentPartToOptionContainer(&container);
            option = dynamic_cast<TModuleOption_PartAnalysis*>(
                options->AddOption(TModuleOption_PartAnalysis::OptionClass(), container));
            if (!option) {
                return;
            }
            TOGLstate& v = option->GetViewState();
            if (Screen) {
                v.SetViewport(0, 0, Screen->GetWidth(), Screen->GetHeight());
            }
            v.LookFromDirection({-1.0f, -1.0f, 0.75f}, {0.0f, 0.0f, 1.0f}, 0.0f, option->GetOutbox());
            v.ModelBox = option->GetOutbox();
            v.SetNear(-1000.0f);
            v.SetFar(10000.0f);
            if (TQMS_UndoManager* u = GlobalUndoManager()) {
                TQGM_MeshTree* tree = part->GetCurrentMeshTree();
                u->PushState(std::make_unique<TQMS_UndoManagerState_PartAnalysis_CreateOption>(
                    u, tree ? tree->AssociatedUUID : TUUID(), *option, Events()));
            }
            Events()->FireSimpleEvent("quarvix_updateundomenu");
        }
        analysis = option->GetAnalyzer().AddAnalysis(*cls);
        // Screen and dialog settings have to reach the analysis before Execute, which calculates
        // with them.
        if (auto* ogl = dynamic_cast<IMeshAnalysisOGLCalculation*>(analysis)) {
            ogl->SetOGLScreen(Screen);
        }
        if (dialog) {
            dialog->ApplyToAnalysis(analysis);
        }
        analysis->Execute([this](const std::string& Text) { SetStatus(0, Text); });
        // The handler is created after Execute, so it starts from a calculated analysis.
        std::unique_ptr<TPartAnalysis_GUIHandler> handler = gui->Create(analysis, Screen, &option->GetViewState());
        handler->AddPlatformModel(PlatformSource.get());
        option->SetGUIHandler(analysis->GetID(), std::move(handler));
        part->RefreshMeshTree();
        if (auto* entry = dynamic_cast<TQuarVixTreeOptionEntry_PartAnalysis*>(part->FindCurrentPartOptionTreeEntry(option))) {
            entry->UpdateChildren();
            entry->RevealResultEntry(analysis->GetID());
        }
        Resize();
    } catch (const std::exception&) {
        // An analysis that was already added is taken out again. If its option is current,
        // DeleteAnalysisResult also updates list and tree and drops an option left empty.
        // Otherwise that method would work on the wrong option, so handler and analysis are
        // removed directly, the handler first because it points at the analysis.
        if (analysis && option && GetCurrentAnalysisOption() == option) {
            DeleteAnalysisResult(analysis->GetID());
        } else if (analysis && option) {
            option->RemoveGUIHandler(analysis->GetID());
            option->GetAnalyzer().DeleteAnalysisByID(analysis->GetID());
        }
        ShowMessageDialog("Error while initializing analysis.", pmtError, pmbOK);
    }
}

void TQuarVixModule_PartAnalysis::DeleteAnalysisOption()
{
    // Deselecting comes first, so the part no longer has the option as its current one when it is
    // removed, and the current result is back to 0.
    SelectOption(0);
    IBauteilModuleInterface* part = GetPartModule();
    TModuleOptionHandler* options = part ? part->GetCurrentPartOptions() : nullptr;
    if (options) {
        if (TModuleOption* o = options->FindOptionOfClass(TModuleOption_PartAnalysis::OptionClass())) {
            options->RemoveOption(o);
            part->RefreshMeshTree();
        }
    }
    // The frame's rows point into the option's handlers, so the list is rebuilt once the option
    // has been removed.
    Events()->FireSimpleEvent("partanalysis_showanalysis");
    if (part) {
        part->FocusCurrentPartTreeEntry();
    }
}

// An ID of 0 deselects. Choosing an option also drops the current result; SetCurrentResult has to
// follow to make one current.
void TQuarVixModule_PartAnalysis::SelectOption(int32_t OptionID)
{
    if (IBauteilModuleInterface* p = GetPartModule()) {
        p->SetCurrentPartOption(OptionID);
    }
    if (TModuleOption_PartAnalysis* o = GetCurrentAnalysisOption()) {
        EnsureGUIHandlers(*o);
    }
    Resize();
    CurrentResultID = 0;
}

void TQuarVixModule_PartAnalysis::FillCreationMenu(TObject* Sender)
{
    FillCreationMenu(Sender, MeshAnalysisRegistrator());
}

void TQuarVixModule_PartAnalysis::FillCreationMenu(TObject* Sender, const TMeshAnalysisRegistrator& Registry)
{
    auto* menu = dynamic_cast<TModuleMenuTree*>(Sender);
    if (!menu) {
        return;
    }
    // The menu is emptied first because it is filled again for each popup; otherwise the entries
    // would pile up.
    menu->Clear();
    const TMeshAnalysisRegistrator& r = Registry;
    TModuleEventHandler* events = Events();
    bool any = false;
    for (int32_t i = 0; i < r.Count(); ++i) {
        const TMeshAnalysisClass& c = r.GetEntry(i);
        if (!c.IsOffered()) {
            continue;
        }
        TModuleMenuTreeEntry* e = menu->AddEntry("partanalysis" + std::to_string(i), c.GetDescription(),
                                                 cMenuPositionAppend, 0, c.GetIconName(), [events](TObject* S) {
                                                     // The event is queued and not fired, so the creation
                                                     // with its dialog does not run inside the menu's
                                                     // callback. The entry is passed as sender and must
                                                     // still exist when the event is delivered.
                                                     events->QueueNotifyEvent("partanalysis_createnew", S);
                                                 });
        e->Tag = c.GetTypeID();
        any = true;
    }
    if (!any) {
        // A lone entry without a callback tells the user that there is nothing to create.
        menu->AddEntry("partanalysis_none", "PARTANALYSIS_NOANALYSISAVAILABLE", cMenuPositionAppend, 0, "", nullptr);
    }
}

void TQuarVixModule_PartAnalysis::SetCurrentResult(int32_t ID)
{
    CurrentResultID = ID;
    if (TModuleOption_PartAnalysis* o = GetCurrentAnalysisOption()) {
        if (TPartAnalysis_GUIHandler* h = o->FindGUIHandler(ID)) {
            // Resize prepares just the handler that is current at the time. The camera may have
            // moved since this one was last shown, so it is prepared again now.
            h->PrepareRender();
        }
        IBauteilModuleInterface* p = GetPartModule();
        // The part module needs no null test here: an analysis option can only have been found
        // through it.
        if (auto* entry = dynamic_cast<TQuarVixTreeOptionEntry_PartAnalysis*>(p->FindCurrentPartOptionTreeEntry(o))) {
            entry->SelectResultEntry(ID);
        }
        Events()->FireSimpleEvent("partanalysis_selectcurrentresult");
    }
}

void TQuarVixModule_PartAnalysis::DeleteAnalysisResult(int32_t ID)
{
    TModuleOption_PartAnalysis* o = GetCurrentAnalysisOption();
    if (!o) {
        return;
    }
    // The handler points at the analysis: it goes first.
    o->RemoveGUIHandler(ID);
    o->GetAnalyzer().DeleteAnalysisByID(ID);
    // Fired right after the removal, because the frame still holds row pointers of the deleted
    // handler.
    Events()->FireSimpleEvent("partanalysis_showanalysis");
    IBauteilModuleInterface* p = GetPartModule();
    if (auto* entry = dynamic_cast<TQuarVixTreeOptionEntry_PartAnalysis*>(p->FindCurrentPartOptionTreeEntry(o))) {
        entry->UpdateChildren();
    }
    // With its last analysis gone the option is deleted too. The variable o must not be used after
    // DeleteCurrentPartOption, and the second event empties the list now that the option is no
    // longer there.
    if (o->GetAnalyzer().Count() == 0) {
        CurrentResultID = 0;
        p->DeleteCurrentPartOption();
        p->RefreshMeshTree();
        Events()->FireSimpleEvent("partanalysis_showanalysis");
        p->FocusCurrentPartTreeEntry();
    } else if (!o->GetGUIHandlers().empty()) {
        // The first remaining handler becomes current: with results 1 and 2, deleting 1 selects 2.
        SetCurrentResult(o->GetGUIHandlers().begin()->first);
    }
}

void TQuarVixModule_PartAnalysis::ZoomToPart(TObject* Sender)
{
    // Null counts as the button, which lets the menu handler ask for the same zoom. Another sender
    // causes a redraw without moving the camera.
    const bool fromButton = Sender == nullptr ||
                            (ToolbarHandler && Sender == ToolbarHandler->FindButton("zoom_model"));
    if (fromButton) {
        // The box stays zeroed without an analysis option, but then there is no handler either and
        // it is not used.
        TOutbox box{};
        if (TModuleOption_PartAnalysis* o = GetCurrentAnalysisOption()) {
            o->GetMeshContainer().GetOutbox(box);
        }
        if (TPartAnalysis_GUIHandler* h = GetCurrentGUIHandler()) {
            h->GetViewState()->LookAtBox(box);
        }
        Resize();
    }
    ViewChanged();
}

void TQuarVixModule_PartAnalysis::SetMode(uint8_t AMode)
{
    // Stored on each call, so that MouseUp can return to the mode before the zoom: going from
    // select to zoom leaves select here.
    PreviousMode = Mode;
    Mode = AMode;
    Events()->FireCursorEvent("setcursor", AMode == cModeZoom ? 5 : 0);
    // Runs even if the mode is unchanged, which sets the buttons back to match Mode. The redraw
    // below is left to real changes.
    UpdateToolbarState();
    UpdateMenuState();
    if (PreviousMode != Mode) {
        Redraw = true;
        Events()->FireSimpleEvent("dorender");
        Events()->FireSimpleEvent("updatestatusbar");
    }
}

// ---- factory ---------------------------------------------------------------------------

const TQuarVixModuleClass* TModuleFactory_PartAnalysis::GetModuleClass() const
{
    return ModuleClassOf<TQuarVixModule_PartAnalysis>();
}

TModuleFactory* TModuleFactory_PartAnalysis::GetParentFactoryClass() const
{
    return TModuleFactoryRegistrator::FindFactory("default");
}

void TModuleFactory_PartAnalysis::CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module)
{
    auto* m = dynamic_cast<TQuarVixModule_PartAnalysis*>(Module);
    if (!m) {
        return;
    }
    // The frame starts without a parent. A host that takes it becomes its owner; until then the
    // module's destructor deletes it.
    m->Frame = new TPartAnalysisFrame(nullptr, m);
    RegisterFrame(Handler, m->Frame, "partanalysis");
}

// Binds the event names to the module's methods, all in one group. The callbacks keep the plain
// module pointer, so the events must not be fired after the module is gone.
void TModuleFactory_PartAnalysis::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    auto* m = dynamic_cast<TQuarVixModule_PartAnalysis*>(Module);
    if (!m) {
        return;
    }
    const char* g = "partanalysis";
    auto Simple = [&](const char* Name, std::function<void()> F) {
        Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(Name, std::move(F)), g);
    };
    auto Notify = [&](const char* Name, std::function<void(TObject*)> F) {
        Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>(Name, std::move(F)), g);
    };
    auto Int = [&](const char* Name, std::function<void(int32_t)> F) {
        Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(Name, std::move(F)), g);
    };
    // The tree entries open the module by name; a window that answers the
    // event itself keeps its own.
    if (!Events.FindEvent("activatemodule") && m->ModuleHandler) {
        TQuarVixModuleHandler* handler = m->ModuleHandler;
        Events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                                 "activatemodule", [handler](const std::string& N) { handler->ActivateModule(N); }),
                             g);
    }
    Notify("partanalysis_createnew", [m](TObject* S) { m->CreateNewAnalysis(S); });
    Simple("partanalysis_deleteanalyse", [m] { m->DeleteAnalysisOption(); });
    Simple("partanalysis_showanalysis", [m] {
        // Frame is tested when the event arrives and not at registration, because the frame can be
        // created later or be destroyed earlier than the events.
        if (m->Frame) {
            m->Frame->RefillList();
        }
    });
    Int("partanalysis_setcurrentoption", [m](int32_t V) { m->SelectOption(V); });
    Notify("partanalysis_creation_contextpopup", [m](TObject* S) { m->FillCreationMenu(S); });
    Int("partanalysis_setcurrentanalysisresult", [m](int32_t V) { m->SetCurrentResult(V); });
    Int("partanalysis_deleteanalysresult", [m](int32_t V) { m->DeleteAnalysisResult(V); });
    // Fired by SetCurrentResult to bring the list's selection in line with a result chosen
    // elsewhere, such as in the tree.
    Simple("partanalysis_selectcurrentresult", [m] {
        if (m->Frame) {
            m->Frame->SelectCurrentResult();
        }
    });
    Int("partanalysis_selectlistboxitem", [m](int32_t V) {
        if (m->Frame) {
            m->Frame->SelectRow(V);
        }
    });
}

void TModuleFactory_PartAnalysis::RegisterParentMainMenu(TQuarVixModule_Virtual* Parent)
{
    if (Parent && Parent->MainMenu) {
        AddCreationEntries(*Parent->MainMenu, "extras\\partanalysis_createnew", Parent->GetEventHandler(), Parent);
    }
}

void TModuleFactory_PartAnalysis::RegisterParentPopupMenus(TQuarVixModule_Virtual* Parent,
                                                           std::vector<std::string>& PopupEntries)
{
    if (!Parent) {
        return;
    }
    AddCreationEntries(*Parent->PopupMenus.GetPopupMenu("bauteil", true), "partanalysis_createnew",
                       Parent->GetEventHandler(), Parent);
    // Adds the path of the new submenu to the caller's list of popup entries, using the same name
    // as the entries above.
    PopupEntries.push_back("partanalysis_createnew");
}

// The entries get no owner here, and their events go to the handler of the popup list.
// AddCreationEntries tests that handler for null when an entry is chosen.
void TModuleFactory_PartAnalysis::AddTreePopupEntries(const std::string& PopupName, TModuleMenuTreeEntry* /*MenuItem*/,
                                                      TQuarvixEngine* /*Engine*/, TModulePopupMenuTreeList* Popups)
{
    if (!Popups) {
        return;
    }
    TModuleMenuTree* popup = Popups->GetPopupMenu(PopupName, true);
    AddCreationEntries(*popup, "partanalysis_createnew", Popups->EventHandler, nullptr);
}

// The analysis classes are registered before the factory because the factory's menus are built
// from that registry. The factory is added once, even if this is called again; the two
// registrations before it run on each call.
void RegisterPartAnalysisModuleFactory()
{
    RegisterMeshAnalysisClasses();
    RegisterPartAnalysisTreeEntries();
    if (!TModuleFactoryRegistrator::FindFactory("partanalysis")) {
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_PartAnalysis>());
    }
}
