/*
 * Runs the measuring view of a part: it turns mouse, wheel and key input into picks, cuts, label
 * moves and camera changes, draws the part with its markings, and creates, renames and deletes
 * measurements. The measurement is fetched anew from the parent module through GetCurrentOption,
 * and the methods do nothing or fall back when there is none. A press sets a drag flag or starts
 * the zoom rectangle, moves act on it, and the release finishes the step and clears it. Drawing
 * reads the state left behind once Redraw is set. Menus, tree and side frame reach the module
 * through named events that the factory registers at the end.
 */
#include "modules/measure/qt/Unit_Module_Messung.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/services/Unit_KeyboardShortcuts.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_ColorManager.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_CullingCache.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshPlaneIntersection.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "modules/measure/qt/Frame_Module_Messung.h"
#include "modules/measure/qt/Unit_QMS_UndoManager_Messung.h"
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Messung.h"
#include "modules/measure/qt/Unit_SettingGUIHandler_Messung.h"
#include "modules/measure/qt/form_EditMarking.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/Unit_QMS_OrientationBar.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OpenGL.h"

namespace {

// A right click that moved this far or more is a camera drag.
constexpr int32_t cClickTolerance = 5;

// The default stands in only while the settings or their colour table do not exist. With a table
// present, whatever GetColor returns for the name is used as it is.
uint32_t ColourOf(const std::string& Name, uint32_t Default)
{
    TSettings* S = GlobalSettings();
    return S && S->Colors ? S->Colors->GetColor(Name) : Default;
}

// Red sits in the lowest byte, so the constants read backwards from the usual web notation:
// 0xFF9000 gives red 0, green 0x90 / 255 = 0.56 and blue 1, a light blue, and 0xFFFF gives yellow.
// The function pointer is tested because it is null until OpenGL has been loaded.
void GLColour(uint32_t BGR, float Alpha = 1.0f)
{
    if (GL.glColor4f) {
        GL.glColor4f((BGR & 0xFF) / 255.0f, ((BGR >> 8) & 0xFF) / 255.0f, ((BGR >> 16) & 0xFF) / 255.0f, Alpha);
    }
}

// What the window calls in the module ends here: no exception leaves a Qt
// event handler, and the user learns what went wrong.
template <class F>
void Guarded(F&& Body)
{
    try {
        Body();
    } catch (const std::exception& E) {
        ShowMessageDialog(E.what(), pmtError, pmbOK);
    }
}

// In these two modes PickParts and the cut drag take the point on a section line instead of the
// one on the surface, provided HasSections finds lines to pick.
bool IsSliceMode(TPointMeasureMode M) { return M == mmSliceExact || M == mmSliceCorner; }

// The Intersections object can exist without lines on any axis, so its presence alone is not
// enough; one axis with data makes the answer true.
bool HasSections(const TMessungHandler& H)
{
    if (!H.Intersections) {
        return false;
    }
    for (int32_t a = 0; a < 3; ++a) {
        if (H.Intersections->GetPolyData(a)) {
            return true;
        }
    }
    return false;
}

// The lines of a note text; none for an empty text.
std::vector<std::string> TextLines(const std::string& Text)
{
    std::vector<std::string> Lines;
    size_t Start = 0;
    // A line break ends a line and does not open another, so "a\r\nb\n" gives "a" and "b", while
    // "a\n\nb" keeps its empty middle line. A last line without a break sets End to the text size,
    // and Start then lies past the end and stops the loop.
    while (Start < Text.size()) {
        size_t End = Text.find('\n', Start);
        if (End == std::string::npos) {
            End = Text.size();
        }
        std::string L = Text.substr(Start, End - Start);
        if (!L.empty() && L.back() == '\r') {
            L.pop_back();
        }
        Lines.push_back(L);
        Start = End + 1;
    }
    return Lines;
}

// Gives 0, 1 or 2 for the x, y and z cut modes and -1 for the others. Callers test for >= 0 before
// they use the result as an index into a vector.
int32_t CutAxisOf(TMeasureEditMode M)
{
    return M == emMoveXCut ? 0 : (M == emMoveYCut ? 1 : (M == emMoveZCut ? 2 : -1));
}

} // namespace

TQuarVixModule_Messung::TQuarVixModule_Messung(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Bauteil_Virtual(AHandler, AOwner), CullingCache(std::make_unique<TQGM_CullingCache>()),
      CoordSystem(std::make_unique<TSnapIn_CoordSystem>(this))
{
    // Only the starting value is taken from the settings; without settings the member keeps its
    // own default.
    if (TSettings* S = GlobalSettings()) {
        ShowAnchors = S->ShowAnchors;
    }
}

TQuarVixModule_Messung::~TQuarVixModule_Messung()
{
    // Qt deletes a child widget together with its parent. CreateFrames makes the frame without a
    // parent, so it is deleted here only if it was never placed in another widget; otherwise it
    // would be deleted twice.
    if (Frame && !Frame->parent()) {
        delete Frame.data();
    }
}

// Null when there is no parent module or the parent does not offer the part interface, which is
// why the callers test the result.
IBauteilModuleInterface* TQuarVixModule_Messung::GetPartModule() const
{
    return dynamic_cast<IBauteilModuleInterface*>(ParentModule);
}

// Null when no option is current or the current one is of another kind, such as a test. No pointer
// is kept between calls, so a switched or deleted measurement is not used by mistake. Although
// const, each successful call also connects the step machine to this module's event bus, so code
// that drives the step machine should get the option here.
TModuleOption_Messung* TQuarVixModule_Messung::GetCurrentOption() const
{
    IBauteilModuleInterface* P = GetPartModule();
    auto* O = P ? dynamic_cast<TModuleOption_Messung*>(P->GetCurrentPartOption()) : nullptr;
    // The step machine reports new markings and status changes on the
    // module's bus.
    if (O) {
        O->GetMessungHandler().Events = GetEventHandler();
    }
    return O;
}

// Null as long as the tree has no row for the measurement, or a row of another type; callers then
// skip the tree update and carry on.
TQuarVixTreeOptionEntry_Messung* TQuarVixModule_Messung::GetOptionTreeEntry() const
{
    IBauteilModuleInterface* P = GetPartModule();
    TModuleOption_Messung* O = GetCurrentOption();
    return P && O ? dynamic_cast<TQuarVixTreeOptionEntry_Messung*>(P->FindCurrentPartOptionTreeEntry(O)) : nullptr;
}

// Cached cullers are looked up by part UUID alone. Neither the measurement nor its cut is part of
// that key, so the cache is emptied when the measurement changes, when a cut is set and when the
// module is entered or left.
void TQuarVixModule_Messung::ClearCullingCache() { CullingCache->Clear(); }

// ---- activation and camera -----------------------------------------------------------

void TQuarVixModule_Messung::Activate()
{
    // The frame is brought to the front before messung_showmessung asks it to show the current
    // measurement.
    Events()->FireStringValueEvent("showframe", "messung");
    ViewChanged();
    Events()->FireSimpleEvent("messung_showmessung");
    // Takes effect only if the module already counts as the current one at this point; otherwise
    // LoadOptionCamera returns without touching the view.
    LoadOptionCamera();
    ClearCullingCache();
}

void TQuarVixModule_Messung::Deactivate()
{
    // Comes first, because StoreOptionCamera saves nothing once the module no longer counts as the
    // current one.
    StoreOptionCamera();
    Events()->FireSimpleEvent("messung_showmessung");
    ClearCullingCache();
}

void TQuarVixModule_Messung::CurrentPartChanged() { Events()->FireSimpleEvent("messung_showmessung"); }

void TQuarVixModule_Messung::ZoomToParts()
{
    TModuleOption_Messung* O = GetCurrentOption();
    if (!O || !ViewPort) {
        return;
    }
    TOutbox Box{};
    O->GetMeshContainer().GetOutbox(Box);
    ViewPort->ZoomToBox(Box);
    ViewChanged();
}

// Chooses the view in a fixed order: the measurement's own locked view, then the view kept at the
// option's owner, and, when that one is empty too, an isometric view zoomed onto the parts.
void TQuarVixModule_Messung::LoadOptionCamera()
{
    TModuleOption_Messung* O = GetCurrentOption();
    if (!O || !ViewPort || !IsCurrentModule()) {
        return;
    }
    // The owner's status is shared by the options it holds, so switching between unlocked
    // measurements of one part keeps the view. A measurement without an owner falls back on its
    // own status.
    TViewPortStatus& PartView = O->GetOwner() ? O->GetOwner()->GetViewPortStatus() : O->ViewPortStatus;
    if (O->HasViewPortStatus && !O->ViewPortStatus.Empty) {
        ViewPort->LoadStatus(O->ViewPortStatus);
    } else if (PartView.Empty) {
        // The orientation is set before the zoom, so the box of the parts is fitted with the new
        // view direction already in place.
        SetViewOrientation("orientation_iso");
        ZoomToParts();
    } else {
        ViewPort->LoadStatus(PartView);
    }
    UpdateDepthRange();
    ViewChanged();
}

void TQuarVixModule_Messung::StoreOptionCamera()
{
    TModuleOption_Messung* O = GetCurrentOption();
    if (!O || !ViewPort || !IsCurrentModule()) {
        return;
    }
    // A locked view must survive camera moves, so it is not overwritten here. The owner's status
    // below takes the present view in either case, and the next unlocked measurement starts from
    // it.
    if (!O->HasViewPortStatus) {
        ViewPort->SaveStatus(O->ViewPortStatus);
    }
    if (O->GetOwner()) {
        ViewPort->SaveStatus(O->GetOwner()->GetViewPortStatus());
    }
}

void TQuarVixModule_Messung::LockView()
{
    TModuleOption_Messung* O = GetCurrentOption();
    if (!O || !ViewPort || !IsCurrentModule()) {
        return;
    }
    // The flag makes LoadOptionCamera prefer this view and keeps StoreOptionCamera from replacing
    // it. Locking again while locked takes over the present view.
    O->HasViewPortStatus = true;
    ViewPort->SaveStatus(O->ViewPortStatus);
}

void TQuarVixModule_Messung::UnlockView()
{
    TModuleOption_Messung* O = GetCurrentOption();
    if (O && IsCurrentModule()) {
        // Only the flag is dropped and the camera stays where it is, so no viewport is needed. The
        // old locked status remains until the next StoreOptionCamera writes over it.
        O->HasViewPortStatus = false;
    }
}

// Makes the measurement with this ID the current one and swaps the camera with it. For an
// unchanged ID the parent is still told, but the cache and the view stay as they are.
void TQuarVixModule_Messung::SetCurrentOption(int32_t ID)
{
    const bool Changed = ID != CurrentOptionID;
    if (Changed) {
        ClearCullingCache();
    }
    CurrentOptionID = ID;
    // Must run before the parent switches its option, because it saves into whatever
    // GetCurrentOption returns. After the switch the old view would end up in the new measurement.
    StoreOptionCamera();
    if (IBauteilModuleInterface* P = GetPartModule()) {
        TModuleOptionHandler* H = P->GetCurrentPartOptions();
        // An ID that the current part does not have reaches the parent as 0.
        P->SetCurrentPartOption(H && H->FindOptionById(ID) ? ID : 0);
    }
    if (Changed) {
        LoadOptionCamera();
    }
}

// ---- modes -------------------------------------------------------------------------

void TQuarVixModule_Messung::SetEditMode(TMeasureEditMode Mode)
{
    // Remembers one step back, which MouseUpBody uses to leave a mode that lasts for one action.
    // Going from emMeasure to emZoom stores emMeasure; after the zoom, the call with emMeasure
    // stores emZoom. A call with the mode already set makes both equal and triggers no drawing.
    PreviousEditMode = EditMode;
    EditMode = Mode;
    Events()->FireCursorEvent("setcursor",
                              Mode == emZoom ? cMessungCursorZoom
                                             : (Mode == emCenterViewOnPoint ? cMessungCursorCross : 0));
    UpdateToolbarState();
    UpdateMenuState();
    if (PreviousEditMode != EditMode) {
        Redraw = true;
        Events()->FireSimpleEvent("dorender");
        Events()->FireSimpleEvent("updatestatusbar");
    }
}

void TQuarVixModule_Messung::GetStatusText(std::string& Caption, std::string& Description)
{
    TModuleOption_Messung* O = GetCurrentOption();
    // While measuring, the step machine knows which pick comes next and supplies the text. Modes
    // without a text of their own fall through to the base class.
    if (O && EditMode == emMeasure) {
        O->GetMessungHandler().GetStatusTexts(Caption, Description);
    } else if (O && EditMode == emCenterViewOnPoint) {
        Caption = GetText("STATUS_DEFAULT_CENTERVIEWONPOINT");
        Description = GetText("STATUS_DEFAULT_CENTERVIEWONPOINT_DESCRIPTION");
    } else {
        TQuarVixModule_Bauteil_Virtual::GetStatusText(Caption, Description);
    }
}

// ---- measurements ------------------------------------------------------------------

void TQuarVixModule_Messung::NewMeasurement()
{
    IBauteilModuleInterface* P = GetPartModule();
    TModuleOptionHandler* H = P ? P->GetCurrentPartOptions() : nullptr;
    if (!H) {
        return;
    }
    // The container is filled with the current part first, as AddOption builds the new measurement
    // from it.
    TModuleOptionMeshContainer Container;
    P->AddCurrentPartToOptionContainer(&Container);
    auto* O = dynamic_cast<TModuleOption_Messung*>(H->AddOption(TModuleOption_Messung::OptionClass(), Container));
    if (!O) {
        return;
    }
    // Only measurements are compared, so a test with the same name does not make the name count as
    // taken.
    auto Taken = [H](const std::string& Name) {
        for (int32_t i = 0; i < H->GetOptionCount(); ++i) {
            auto* M = dynamic_cast<TModuleOption_Messung*>(H->GetOption(i));
            if (M && M->Name == Name) {
                return true;
            }
        }
        return false;
    };
    const std::string Pattern = GetText("MEASURING_DEFAULTNAME");
    // Takes the lowest free number: with 1 and 3 in use, the new measurement gets 2. The loop ends
    // only when a free name turns up, so the translated pattern must contain a place for the
    // number.
    for (int32_t n = 1;; ++n) {
        const std::string Name = Format(Pattern, n);
        if (!Taken(Name)) {
            O->Name = Name;
            break;
        }
    }
    // Pushed after the naming, so the undo state is built from a measurement that already has its
    // final name. Without a mesh tree it gets a default UUID.
    if (TQMS_UndoManager* U = GlobalUndoManager()) {
        TQGM_MeshTree* T = P->GetCurrentMeshTree();
        U->PushState(std::make_unique<TQMS_UndoManagerState_Messung_CreateOption>(
            U, T ? T->AssociatedUUID : TUUID(), *O, Events()));
    }
    Events()->FireSimpleEvent("quarvix_updateundomenu");
    // The row of the new measurement has to exist before it can be looked up and focused below.
    P->RefreshMeshTree();
    if (TQuarVixTreeOptionEntry* E = P->FindCurrentPartOptionTreeEntry(O)) {
        // Focusing the row opens the module on the new measurement.
        if (TQuarVixModuleTreeHandler* TH = E->GetTreeHandler()) {
            TH->SetFocusedEntry(E);
            TH->BeginSilent();
            E->SelectNode();
            TH->EndSilent();
        }
    }
}

bool TQuarVixModule_Messung::IsUsedByTest() const
{
    TModuleOption_Messung* O = GetCurrentOption();
    TModuleOptionHandler* H = O ? O->GetOwner() : nullptr;
    if (!H) {
        return false;
    }
    // Tests lie in the same option list as the measurements and refer to them by UUID. One test
    // that reports values for this measurement is enough; test points without values do not count
    // and are removed by DeleteMeasurement.
    for (int32_t i = 0; i < H->GetOptionCount(); ++i) {
        auto* T = dynamic_cast<TModuleOption_Pruefung*>(H->GetOption(i));
        if (T && T->HasValuesForMessung(O->GetUUID())) {
            return true;
        }
    }
    return false;
}

void TQuarVixModule_Messung::DeleteMeasurement()
{
    // Asked before anything is changed, so a refused deletion leaves the tests and the measurement
    // as they were.
    if (IsUsedByTest()) {
        ShowMessageDialog(GetText("MEASUREMENT_INUSE_ERROR"), pmtError, pmbOK);
        return;
    }
    IBauteilModuleInterface* P = GetPartModule();
    TModuleOption_Messung* O = GetCurrentOption();
    TModuleOptionHandler* H = P ? P->GetCurrentPartOptions() : nullptr;
    if (!H || !O) {
        return;
    }
    Events()->FireSimpleEvent("messung_showmessung");
    const TUUID UUID = O->GetUUID();
    // Test points that refer to this measurement go before the measurement itself, so that no test
    // is left with points of a measurement that has gone.
    for (int32_t i = 0; i < H->GetOptionCount(); ++i) {
        if (auto* T = dynamic_cast<TModuleOption_Pruefung*>(H->GetOption(i))) {
            T->RemovePruefpunkteOfMessung(UUID);
        }
    }
    P->DeleteCurrentPartOption();
    P->UpdateCurrentPartTreeEntry();
    // The ID belonged to a marking of the deleted measurement and would otherwise be applied to
    // the next one.
    SelectedMarkingID = 0;
    Events()->FireSimpleEvent("messung_showmessung");
    Events()->FireSimpleEvent("dorender");
}

void TQuarVixModule_Messung::RenameMeasurement()
{
    TModuleOption_Messung* O = GetCurrentOption();
    if (!O) {
        return;
    }
    std::string Answer;
    AskTranslatedQuestion(GetText("MEASURING_RENAMEMEASUREMENT"), GetText("MEASURING_RENAMEMEASUREMENT_NEWNAME"),
                          O->Name, Answer);
    if (Answer != O->Name) {
        O->Name = Answer;
        if (TQuarVixTreeOptionEntry_Messung* E = GetOptionTreeEntry()) {
            if (E->GetTreeHandler()) {
                E->GetTreeHandler()->InvalidateEntry(E);
            }
        }
    }
}

// ---- markings ----------------------------------------------------------------------

void TQuarVixModule_Messung::SelectMarking(int32_t ID)
{
    // The ID is stored before the tree row is selected. If the tree answers with
    // messung_selectmarking, the IDs already match and the exchange ends there. The info text is
    // refreshed in each case, also with 0 for no selection.
    if (ID == 0) {
        SelectedMarkingID = 0;
    } else if (ID != SelectedMarkingID) {
        SelectedMarkingID = ID;
        if (TQuarVixTreeOptionEntry_Messung* E = GetOptionTreeEntry()) {
            E->SelectMarkingRow(ID);
        }
    }
    Events()->FireIntValueEvent("messung_updateinfotext", ID);
}

void TQuarVixModule_Messung::EditMarking(int32_t ID)
{
    TModuleOption_Messung* O = GetCurrentOption();
    TMeshMarking* M = O ? O->GetMarkingHandler().FindByID(ID) : nullptr;
    if (!M) {
        return;
    }
    // The form is created to suit the marking and works apart from it until mrOK, when StoreInto
    // writes the values back. Only then are the tree rows rebuilt; the scene is redrawn either
    // way.
    std::unique_ptr<TMarkingEditForm> Form = TMarkingEditForm::CreateForMarking(*M);
    if (ExecModalForm(*Form) == mrOK) {
        Form->StoreInto(*M);
        if (TQuarVixTreeOptionEntry_Messung* E = GetOptionTreeEntry()) {
            E->Rebuild();
        }
    }
    Redraw = true;
    Events()->FireSimpleEvent("dorender");
}

// Tells whether deleting this marking would touch recorded test values, either its own or those of
// a marking built on it.
bool TQuarVixModule_Messung::IsMarkingUsedByTest(int32_t ID) const
{
    TModuleOption_Messung* O = GetCurrentOption();
    TModuleOptionHandler* H = O ? O->GetOwner() : nullptr;
    if (!H) {
        return false;
    }
    TMeshMarkingHandler& MH = O->GetMarkingHandler();
    const TMeshMarking* Target = MH.FindByID(ID);
    if (!Target) {
        return false;
    }
    for (int32_t i = 0; i < H->GetOptionCount(); ++i) {
        auto* T = dynamic_cast<TModuleOption_Pruefung*>(H->GetOption(i));
        if (!T) {
            continue;
        }
        for (const auto& M : MH.Markings) {
            // Markings that depend on the target are checked as well. If a distance rests on a
            // point and a test holds a value for the distance, the point is reported as used too.
            if (M.get() != Target && !M->DependsOn(Target)) {
                continue;
            }
            // The marking ID is looked up together with the measurement's UUID, since the test may
            // hold points of several measurements. A test point without a recorded value does not
            // block the deletion.
            const TPruefpunkt* P = T->FindPruefpunktByMarking(&O->GetUUID(), M->ID);
            if (P && T->HasPruefpunktValue(P->ID)) {
                return true;
            }
        }
    }
    return false;
}

void TQuarVixModule_Messung::DeleteMarkingByID(int32_t ID)
{
    TModuleOption_Messung* O = GetCurrentOption();
    if (!O) {
        return;
    }
    // Recorded test values are never dropped behind the user's back.
    if (IsMarkingUsedByTest(ID)) {
        ShowMessageDialog(GetText("MEASUREMENT_MARKINGINUSE_ERROR"), pmtError, pmbOK);
        return;
    }
    TMeshMarkingHandler& MH = O->GetMarkingHandler();
    // DeleteMarking takes an index, so the ID has to be turned into one. The loop stops at the
    // match because the list has changed by then.
    for (int32_t i = MH.Count() - 1; i >= 0; --i) {
        if (MH.GetMarking(i)->ID == ID) {
            MH.DeleteMarking(i);
            break;
        }
    }
    UpdateMessungen();
    Redraw = true;
    Events()->FireSimpleEvent("dorender");
}

void TQuarVixModule_Messung::UpdateMessungen()
{
    // Brings the tests, the info text and the tree into line after the list of markings has
    // changed. The selection is cleared first, so that event handlers called below do not meet the
    // ID of a marking that may be gone.
    SelectedMarkingID = 0;
    TModuleOption_Messung* O = GetCurrentOption();
    if (!O) {
        return;
    }
    Events()->FireSimpleEvent("pruefung_updatepruefpunkte");
    TMeshMarkingHandler& MH = O->GetMarkingHandler();
    // The last marking in the list becomes the selected one. If 4, 7 and 9 are listed and 9 is
    // deleted, 7 is selected; an empty list gives 0.
    SelectedMarkingID = MH.Count() > 0 ? MH.GetMarking(MH.Count() - 1)->ID : 0;
    Events()->FireIntValueEvent("messung_updateinfotext", SelectedMarkingID);
    if (TQuarVixTreeOptionEntry_Messung* E = GetOptionTreeEntry()) {
        // The rebuild comes first, as the row to be selected may not exist before it.
        E->Rebuild();
        E->SelectMarkingRow(SelectedMarkingID);
    }
}

void TQuarVixModule_Messung::RecentreOnView()
{
    TModuleOption_Messung* O = GetCurrentOption();
    if (!O || !ViewPort) {
        return;
    }
    std::unique_ptr<TMRay> Ray = ViewPort->GetViewRay();
    TModuleOptionMeshContainerEntry* Part = nullptr;
    float In = 0.0f, Out = 0.0f;
    if (Ray && O->GetMeshContainer().PickNearestSpan(*Ray, Part, In, Out)) {
        // The new centre lies halfway between the two ends of the span that the view ray cuts
        // through the part: with 20 and 60 it sits at 40. If the ray misses the part, the centre
        // stays where it was.
        const float T = 0.5f * (In + Out);
        ViewPort->SetCenter(Ray->GetPoint(T));
    }
}

// ---- input -------------------------------------------------------------------------

bool TQuarVixModule_Messung::PickParts(TModuleOption_Messung& O, int32_t X, int32_t Y,
                                       TModuleOptionMeshContainerEntry*& Part, int32_t& Face, TVector3f& Point) const
{
    // The outputs are reset first, so a caller has a null part and face -1 if no ray can be cast.
    Part = nullptr;
    Face = -1;
    if (!ViewPort) {
        return false;
    }
    std::unique_ptr<TMRay> Ray = ViewPort->ScreenToRay(X, Y);
    if (!Ray || !O.GetMeshContainer().PickNearest(*Ray, Part, Face, Point)) {
        return false;
    }
    TMessungHandler& H = O.GetMessungHandler();
    // With section lines shown in a slice mode, only a hit on such a line counts, and a click
    // beside it is refused. Part and Face still come from the surface hit, so the ray has to meet
    // the part as well.
    if (IsSliceMode(H.PointMode) && HasSections(H)) {
        TVector3f S{};
        if (!H.Intersections->PickSection(*Ray, S)) {
            return false;
        }
        Point = S;
    }
    return true;
}

void TQuarVixModule_Messung::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    Guarded([&] {
        TModuleOption_Messung* O = GetCurrentOption();
        if (!O) {
            return;
        }
        // Takes the focus off any edit box. KeyDown asks for the active control, and a Delete
        // pressed after a click in the scene should act on the marking.
        Events()->FireNotifyEvent("setactivecontrol", nullptr);
        MouseDownX = X;
        MouseDownY = Y;
        HoverMarkingID = 0;
        // DoubleClick sets this flag. It is read before the base handler runs, because that call
        // may change it.
        const bool Ignore = IgnoreNextMouseDown;
        TQuarVixModule_Bauteil_Virtual::MouseDown(Button, Shift, X, Y);
        if (Ignore || !ViewPort) {
            return;
        }
        bool Handled = false;
        try {
            Handled = MouseDownBody(Button, X, Y);
        } catch (...) {
            // The picks so far are void (the step machine cleared them);
            // the message tells why.
            Redraw = true;
            throw;
        }
        // A press that nothing in the scene claimed goes to the viewport, which can start a camera
        // move with it.
        if (!Handled) {
            ViewPort->MouseDown(X, Y, Button, Shift);
        }
        if (Handled || ViewPort->GetAndResetChanged()) {
            Redraw = true;
        }
    });
}

// Offers the press to its takers in a fixed order: axis cross, zoom rectangle, cut, label, anchor,
// surface. False leaves the press to the camera. MouseDown has checked that the measurement and
// the viewport exist, and this method relies on it.
bool TQuarVixModule_Messung::MouseDownBody(TMouseButton Button, int32_t X, int32_t Y)
{
    TModuleOption_Messung& O = *GetCurrentOption();
    TMessungHandler& H = O.GetMessungHandler();
    TMeshMarkingHandler& MH = O.GetMarkingHandler();
    const TWindowPoint P{X, Y};
    if (Button == mbRight) {
        int32_t ID = 0;
        // A right press only selects the label under the mouse. The menu opens in MouseUpBody,
        // once it is clear that the mouse was not dragged.
        if (MH.SelectLabelAt(ViewPort.get(), P, false, ID)) {
            HoverMarkingID = ID;
            SelectMarking(ID);
            return true;
        }
        return false;
    }
    if (Button != mbLeft) {
        return false;
    }
    if (EditMode == emZoom) {
        // The rectangle starts with no size at the press point and is stretched by MouseMove. It
        // is dropped again below if the press was meant for the axis cross.
        SelectionRect.SetRect(X, Y, X, Y);
    }
    if (CoordSystem->MouseHitTest(*ViewPort, X, Y)) {
        SelectionRect.Clear();
        return true;
    }
    if (EditMode == emZoom) {
        return true;
    }
    if (CutAxisOf(EditMode) >= 0) {
        std::unique_ptr<TMRay> Ray = ViewPort->ScreenToRay(X, Y);
        TModuleOptionMeshContainerEntry* Part = nullptr;
        int32_t Face = -1;
        TVector3f Hit{};
        if (Ray && O.GetMeshContainer().PickNearest(*Ray, Part, Face, Hit)) {
            CutPosition = Hit;
        } else if (Ray) {
            // A press beside the part still needs a starting position for the plane, so the start
            // of the ray is taken and MouseMove shifts it from there.
            CutPosition = Ray->GetPoint(0.0f);
        }
        CutDragging = true;
        return true;
    }
    int32_t LabelID = 0;
    if (MH.SelectLabelAt(ViewPort.get(), P, false, LabelID)) {
        // A double click that follows edits the marking.
        HoverMarkingID = LabelID;
        SelectMarking(LabelID);
        LabelDragging = true;
        return true;
    }
    SelectMarking(0);
    if (EditMode != emMeasure) {
        // In this mode the press is claimed so that no camera move starts; the centring itself
        // happens on release.
        return EditMode == emCenterViewOnPoint;
    }
    if (H.ExpectedItem == emPoint) {
        TVector3f Anchor{};
        int32_t ID = 0;
        const TMarking_AnchorType Role = MH.FindMarkingAt(*ViewPort, P, Anchor, ID);
        // An anchor of an existing marking goes ahead of the surface behind it. The step is
        // complete with the press: MeasureDragging stays false, so the release does not add a
        // second pick.
        if (Role != atNone) {
            if (H.MeasureMode == mmAnnotation) {
                // A note on an anchor takes the frame's text as one on the
                // surface does.
                const std::string Text = Events()->FireGetTextEvent("messung_getmarkingmemotext");
                H.AddAnnotation(std::make_unique<TMeasureStep_Anchor>(ID, Role), MH, TextLines(Text));
            } else {
                H.AddAnchorStep(ID, Role, MH, Anchor);
            }
            Events()->FireSimpleEvent("dorender");
            return true;
        }
    }
    TModuleOptionMeshContainerEntry* Part = nullptr;
    int32_t Face = -1;
    TVector3f Hit{};
    // A press on the surface only shows the hover point. The pick is stored on release, so the
    // user can slide to the exact place first.
    if (PickParts(O, X, Y, Part, Face, Hit)) {
        MeasureDragging = true;
        H.UpdateHover(*Part, Face, Hit);
        return true;
    }
    return false;
}

void TQuarVixModule_Messung::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    Guarded([&] {
        TModuleOption_Messung* O = GetCurrentOption();
        if (!O || !ViewPort) {
            return;
        }
        TMessungHandler& H = O->GetMessungHandler();
        TMeshMarkingHandler& MH = O->GetMarkingHandler();
        bool Handled = false;
        if (LabelDragging) {
            MH.MoveSelectedTexts(*ViewPort, static_cast<float>(X - LastMouseX), static_cast<float>(Y - LastMouseY));
            Handled = true;
        }
        // Called during the other drags too, so the viewport can follow the mouse; true means that
        // the view has moved.
        if (ViewPort->MouseMove(X, Y, Shift)) {
            Handled = true;
        }
        if (CutDragging) {
            TModuleOptionMeshContainerEntry* Part = nullptr;
            int32_t Face = -1;
            TVector3f Hit{};
            std::unique_ptr<TMRay> Ray = ViewPort->ScreenToRay(X, Y);
            if (Ray && O->GetMeshContainer().PickNearest(*Ray, Part, Face, Hit)) {
                CutPosition = Hit;
                TVector3f S{};
                // The position is refined in stages: the surface hit, then the section line if one
                // is under the mouse, then the snapped point unless the mode is mmExact. A stage
                // that finds nothing keeps the result of the one before.
                if (IsSliceMode(H.PointMode) && HasSections(H) && H.Intersections->PickSection(*Ray, S)) {
                    CutPosition = S;
                }
                if (H.PointMode != mmExact) {
                    TVector3f Snapped{}, A{}, B{};
                    if (H.SnapPoint(*Part, Face, CutPosition, Snapped, A, B)) {
                        CutPosition = Snapped;
                    }
                }
            } else {
                // Off the part there is nothing to hit, so the mouse step in pixels is turned into
                // a world vector and added. The plane keeps moving instead of stopping at the edge
                // of the part.
                TVector3f V{};
                ViewPort->ScreenToWorld(static_cast<float>(X - LastMouseX), static_cast<float>(Y - LastMouseY), V);
                CutPosition = {CutPosition.x + V.x, CutPosition.y + V.y, CutPosition.z + V.z};
            }
            Handled = true;
        }
        if (MeasureDragging) {
            TModuleOptionMeshContainerEntry* Part = nullptr;
            int32_t Face = -1;
            TVector3f Hit{};
            if (PickParts(*O, X, Y, Part, Face, Hit)) {
                H.UpdateHover(*Part, Face, Hit);
            } else {
                // The hover point is hidden while the mouse is off the part; the drag goes on and
                // shows it again on the next hit.
                H.HoverValid = false;
            }
            Handled = true;
        }
        // The label cursor is shown only while nothing is being dragged and the camera is idle, so
        // it does not flicker during a drag.
        if (EditMode == emMeasure && !LabelDragging && !CutDragging && !MeasureDragging &&
            ViewPort->GetMouseOperation() == vmoNone) {
            const bool Over = MH.HitTestLabels(ViewPort.get(), TWindowPoint{X, Y}, false);
            Events()->FireCursorEvent("setcursor", Over ? cMessungCursorLabel : 0);
        }
        // Updated on moves without a drag too, because the first step of a drag is measured from
        // here: from 100 to 104 a label moves by 4 pixels, not by its distance from some older
        // position.
        LastMouseX = X;
        LastMouseY = Y;
        if (Handled) {
            // Any other drag cancels the zoom rectangle. While the rectangle is active alone, it
            // is stretched from the press point and only its own update is queued, without drawing
            // the scene again.
            SelectionRect.Clear();
            Redraw = true;
        } else if (SelectionRect.IsActive()) {
            SelectionRect.SetRect(MouseDownX, MouseDownY, X, Y);
            Events()->QueueSimpleEvent("doupdatemarkrect");
        }
    });
}

void TQuarVixModule_Messung::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    Guarded([&] {
        TModuleOption_Messung* O = GetCurrentOption();
        if (!O) {
            return;
        }
        try {
            MouseUpBody(Button, X, Y);
        } catch (...) {
            // When the step machine throws, the rest of MouseUpBody is skipped. The drags and the
            // viewport's own mouse state are ended here instead, or the scene would go on
            // following the mouse with no button down. Guarded then shows the message.
            LabelDragging = MeasureDragging = CutDragging = false;
            O->GetMessungHandler().HoverValid = false;
            if (ViewPort) {
                ViewPort->MouseUp();
            }
            Redraw = true;
            throw;
        }
    });
    // Stands outside the guarded body, so the base class learns of the release even without a
    // measurement or after an error.
    TQuarVixModule_Bauteil_Virtual::MouseUp(Button, Shift, X, Y);
}

void TQuarVixModule_Messung::MouseUpBody(TMouseButton Button, int32_t X, int32_t Y)
{
    TModuleOption_Messung& O = *GetCurrentOption();
    TMessungHandler& H = O.GetMessungHandler();
    TMeshMarkingHandler& MH = O.GetMarkingHandler();
    // State and corners are copied before the rectangle is cleared. Clearing it this early means
    // none stays on screen, whichever branch follows.
    const bool RectActive = SelectionRect.IsActive();
    const TWindowRect Rect = SelectionRect.GetRect();
    SelectionRect.Clear();
    bool Handled = false;
    if (ViewPort && Button == mbLeft) {
        if (LabelDragging) {
            MH.DeselectAll();
            Handled = true;
        }
        if (CutDragging && CutAxisOf(EditMode) >= 0) {
            TQGM_CullingOptions C = H.Culling;
            const int32_t Axis = CutAxisOf(EditMode);
            // The accessor returns a reference into the copy C, so the writes to A land there.
            // SetCulling then receives the full set with only this axis changed, and the cuts on
            // the other two axes are kept.
            TQGM_CullingAxis& A = GetCullingAxis(C, Axis);
            A.ShowSlices = true;
            A.Value = CutPosition[Axis];
            H.SetCulling(C, O.GetMeshContainer());
            ClearCullingCache();
            Events()->FireSimpleEvent("messung_showmessung");
            // Assigned directly, so PreviousEditMode keeps its value, unlike with SetEditMode. The
            // toolbar still follows, through Handled at the end.
            EditMode = PreviousEditMode;
            Handled = true;
        } else if (MeasureDragging && EditMode == emMeasure) {
            TModuleOptionMeshContainerEntry* Part = nullptr;
            int32_t Face = -1;
            TVector3f Hit{};
            // The drag ends here whatever the step machine says.
            MeasureDragging = false;
            if (PickParts(O, X, Y, Part, Face, Hit)) {
                if (H.MeasureMode == mmAnnotation) {
                    const std::string Text = Events()->FireGetTextEvent("messung_getmarkingmemotext");
                    H.AddAnnotationOnMesh(*Part, Face, MH, TextLines(Text), Hit);
                } else {
                    H.AddMeshPick(*Part, Face, MH, Hit);
                }
            } else if (H.Preview) {
                // A release off the part, or beside the section line in a slice mode, adds no pick
                // and only hides the preview.
                H.Preview->Valid = false;
            }
            Handled = true;
        } else if (EditMode == emZoom && RectActive) {
            ViewPort->ZoomToRect(Rect);
            // The centre moves onto the part only for a rectangle more than 5 pixels wide and
            // high: 6 by 6 passes, 5 by 40 does not.
            if (std::abs(Rect.Right - Rect.Left) > cClickTolerance && std::abs(Rect.Bottom - Rect.Top) > cClickTolerance) {
                RecentreOnView();
            }
            // The argument is passed by value, so it holds the old mode although SetEditMode
            // overwrites PreviousEditMode in its first step.
            SetEditMode(PreviousEditMode);
            Handled = true;
        } else if (EditMode == emCenterViewOnPoint) {
            TModuleOptionMeshContainerEntry* Part = nullptr;
            int32_t Face = -1;
            TVector3f Hit{};
            std::unique_ptr<TMRay> Ray = ViewPort->ScreenToRay(X, Y);
            if (Ray && O.GetMeshContainer().PickNearest(*Ray, Part, Face, Hit)) {
                ViewPort->MoveCenterTo(Hit);
            }
            // The mode ends after one click, even if the click missed the part and the centre did
            // not move.
            SetEditMode(PreviousEditMode);
            Handled = true;
        }
        // A click on an element of the axis cross sets its view, and a second click shows the
        // opposite side: element 1 leads to the top view, or to the bottom view if the orientation
        // is already 1. This stands apart from the branches above, as such a press sets no drag
        // flag.
        if (const int32_t Element = CoordSystem->GetHoveredElement(); Element != 0) {
            const int32_t Or = static_cast<int32_t>(ViewPort->GetOrientation());
            switch (Element) {
            case 1: SetViewOrientation(Or == 1 ? "orientation_bottom" : "orientation_top"); break;
            case 2: SetViewOrientation(Or == 3 ? "orientation_right" : "orientation_left"); break;
            case 3: SetViewOrientation(Or == 5 ? "orientation_back" : "orientation_front"); break;
            case 7: SetViewOrientation("orientation_iso"); break;
            default: break;
            }
            CoordSystem->ClearHoveredElement();
            Handled = true;
        }
    }
    if (ViewPort && Button == mbRight && std::abs(X - MouseDownX) < cClickTolerance &&
        std::abs(Y - MouseDownY) < cClickTolerance) {
        // The press decided whether a label was hit. Without one, the pick stores the surface
        // point in ContextPoint for the "centerviewhere" entry, and a click beside the part opens
        // no menu.
        if (HoverMarkingID != 0) {
            MapClientToScreen("marking", X, Y);
        } else {
            TModuleOptionMeshContainerEntry* Part = nullptr;
            int32_t Face = -1;
            std::unique_ptr<TMRay> Ray = ViewPort->ScreenToRay(X, Y);
            if (Ray && O.GetMeshContainer().PickNearest(*Ray, Part, Face, ContextPoint)) {
                MapClientToScreen("part", X, Y);
            }
        }
    }
    // Called for either button and after each branch above, so a camera drag started by the press
    // is ended in any case.
    if (ViewPort && ViewPort->MouseUp()) {
        Handled = true;
    }
    LabelDragging = MeasureDragging = CutDragging = false;
    H.HoverValid = false;
    Events()->FireIntValueEvent("messung_updateinfotext", SelectedMarkingID);
    if (Handled) {
        Redraw = true;
        UpdateToolbarState();
    }
}

void TQuarVixModule_Messung::DoubleClick(int32_t /*X*/, int32_t /*Y*/)
{
    Guarded([&] {
        // The ID comes from the press before, which found the label under the mouse. A double
        // click elsewhere does nothing.
        if (HoverMarkingID == 0) {
            return;
        }
        const int32_t ID = HoverMarkingID;
        SelectMarking(ID);
        Events()->FireIntValueEvent("messung_editmarking", ID);
        // Ended here, so that the label does not follow the mouse once the edit form has closed.
        // The flag below keeps the next press from being taken as a pick.
        LabelDragging = false;
        IgnoreNextMouseDown = true;
        Redraw = true;
    });
}

bool TQuarVixModule_Messung::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t /*X*/, int32_t /*Y*/)
{
    if (!ViewPort) {
        return false;
    }
    int32_t Delta = WheelDelta;
    // A wheel step of 120 becomes 12 with Ctrl for fine zooming and 360 with Shift for coarse
    // zooming. Ctrl wins if both are held.
    if (Shift.Contains(ssCtrl)) {
        Delta = WheelDelta / 10;
    } else if (Shift.Contains(ssShift)) {
        Delta = WheelDelta * 3;
    }
    ViewPort->ZoomByWheel(Delta);
    // The zoom changes what lies in the middle of the view, so the centre is set into the part
    // again.
    Guarded([&] { RecentreOnView(); });
    Redraw = true;
    return true;
}

bool TQuarVixModule_Messung::KeyDown(int32_t& Key, TShiftState Shift)
{
    bool Handled = TQuarVixModule_Bauteil_Virtual::KeyDown(Key, Shift);
    if (Key != VK_DELETE) {
        return Handled;
    }
    // Typing in an edit box, memo, scroll bar or spin box keeps its key.
    QWidget* W = Events()->FireControlEvent("getactivecontrol");
    if (W && (W->inherits("QLineEdit") || W->inherits("QTextEdit") || W->inherits("QPlainTextEdit") ||
              W->inherits("QAbstractSlider") || W->inherits("QAbstractSpinBox"))) {
        return Handled;
    }
    Guarded([&] {
        // With a marking selected, Delete removes that marking; with none selected, it applies to
        // the whole measurement. Both paths check first for values recorded by a test. A click
        // beside all labels clears the selection and so changes what the key does.
        if (SelectedMarkingID != 0) {
            DeleteMarkingByID(SelectedMarkingID);
        } else {
            DeleteMeasurement();
        }
    });
    // Key is a reference; 0 tells the caller that the key has been used up.
    Key = 0;
    return true;
}

// ---- drawing -----------------------------------------------------------------------

void TQuarVixModule_Messung::RenderScene()
{
    if (Screen && ViewPort) {
        ViewPort->SetViewport(Screen->GetLeft(), Screen->GetTop(), Screen->GetWidth(), Screen->GetHeight());
    }
    // The GL entries are function pointers and stay null until the library is loaded. The viewport
    // has its new size by then, so picking does not depend on drawing.
    if (!GL.glClear || !GL.glBegin || !ViewPort) {
        return;
    }
    GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
    // The gradient belongs to the engine of the default module. It is drawn before the camera
    // matrices are applied; under another parent the cleared background remains.
    if (auto* D = dynamic_cast<TQuarVixModule_Default*>(ParentModule)) {
        if (TQuarvixEngine* E = D->GetCurrentEngine()) {
            if (TSnapIn_Background_Gradient* B = E->GetBackgroundSnapIn()) {
                B->Render(*ViewPort);
            }
        }
    }
    ViewPort->ApplyMatrices();
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glEnable(GL_CULL_FACE);
    GL.glEnable(GL_DEPTH_TEST);
    GL.glEnable(GL_LIGHT0);
    GL.glEnable(GL_NORMALIZE);
    TModuleOption_Messung* O = GetCurrentOption();
    // Scales the markings with the zoom value and against the window width: zoom 200 at 1000
    // pixels gives 200 / 1000 * 10 = 2. A width of 0 gives 1 instead of a division by zero.
    const float MarkingSize = ViewPort->GetWidth() > 0 ? ViewPort->GetZoom() / ViewPort->GetWidth() * 10.0f : 1.0f;
    if (O) {
        TMessungHandler& H = O->GetMessungHandler();
        TMeshMarkingHandler& MH = O->GetMarkingHandler();
        const TQGM_CullingOptions Culling = H.Culling;
        const bool Clipped = CullingOptionsActive(Culling, false);
        TSettings* S = GlobalSettings();
        const uint32_t PartColour = ColourOf("measurement_partcolor", 0xC0C0C0);
        // Works together with RemoveUnused after the loop: cullers that no part asked for during
        // this drawing are dropped, so parts that have left the measurement do not stay in the
        // cache.
        CullingCache->ClearUsedMarks();
        const TModuleOptionMeshContainer& C = O->GetMeshContainer();
        for (int32_t i = 0; i < C.GetCount(); ++i) {
            TModuleOptionMeshContainerEntry& E = C.GetEntry(i);
            TQGM_MeshManagerEntry* ME = E.GetMeshManagerEntry();
            TGLColorSurface* Surface = ME ? ME->GetDisplaySurface() : nullptr;
            if (!Surface) {
                continue;
            }
            Surface->SetMaterialColor(PartColour, 2, 128.0f);
            if (S && S->HighlightBackFaces) {
                Surface->SetMaterialColor(ColourOf("default_backfacecolor", PartColour), 1, 128.0f);
            }
            GL.glPushMatrix();
            if (Clipped) {
                // A cut opens the part and shows its inner faces, which face culling would hide.
                // RenderCulled receives the matrix of the part as an argument, so it is not
                // multiplied onto the stack as in the other branch.
                GL.glDisable(GL_CULL_FACE);
                GLColour(PartColour);
                GL.glEnable(GL_LIGHTING);
                CullingCache->GetEntry(E.GetPartUUID())->Culler->RenderCulled(Culling, *ME->GetMesh(), E.GetMatrix(),
                                                                              false);
                GL.glEnable(GL_CULL_FACE);
            } else {
                TOGLmatrix4f M{};
                E.GetMatrix().GetOGLMatrix(M);
                GL.glMultMatrixf(M.data());
                Surface->Render(GlobalRenderSettings().DisplayOptions.SurfaceMode, false);
            }
            GL.glPopMatrix();
        }
        CullingCache->RemoveUnused();
        GL.glDisable(GL_LIGHTING);
        GLColour(0xFF9000);
        // The anchors are worked out from the parts before the first use, as both marking passes
        // and the anchor points draw from them.
        MH.ResolveMeshAnchors(C);
        // First of two passes. This one is tested against the depth of the part; the second, with
        // false, follows a depth clear and so is not hidden by the part.
        MH.RenderMarkings(true, MarkingSize);
        const int32_t Axis = CutAxisOf(EditMode);
        if (CutDragging && Axis >= 0) {
            TOutbox B{};
            C.GetOutbox(B);
            for (int k = 0; k < 3; ++k) {
                // The box is enlarged by 1 on each side so that the plane shown stands out beyond
                // the part.
                B.Min[k] -= 1.0f;
                B.Max[k] += 1.0f;
            }
            static const char* cSliceColours[] = {"slices_x", "slices_y", "slices_z"};
            const uint32_t Colour = ColourOf(cSliceColours[Axis], 0x0000FF);
            // U and V are the two axes that span the plane: for a cut on axis 1 they are 2 and 0.
            // Corners 0 to 3 run round the rectangle as min/min, max/min, max/max and min/max, an
            // order that suits both the filled face and its outline.
            const int32_t U = (Axis + 1) % 3, V = (Axis + 2) % 3;
            auto Corner = [&](int32_t k, TVector3f& P) {
                P[Axis] = CutPosition[Axis];
                P[U] = (k == 1 || k == 2) ? B.Max[U] : B.Min[U];
                P[V] = k >= 2 ? B.Max[V] : B.Min[V];
            };
            GL.glDisable(GL_CULL_FACE);
            GL.glEnable(GL_BLEND);
            GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            GLColour(Colour, 0.3f);
            for (GLenum Mode : {GLenum(GL_QUADS), GLenum(GL_LINE_LOOP)}) {
                GL.glBegin(Mode);
                for (int32_t k = 0; k < 4; ++k) {
                    TVector3f P{};
                    Corner(k, P);
                    GL.glVertex3f(P.x, P.y, P.z);
                }
                GL.glEnd();
            }
            GL.glDisable(GL_BLEND);
            GL.glEnable(GL_CULL_FACE);
        }
        GL.glClear(GL_DEPTH_BUFFER_BIT);
        GL.glDisable(GL_LIGHTING);
        GLColour(0xFF9000);
        MH.RenderMarkings(false, MarkingSize);
        if (HasSections(H)) {
            H.Intersections->DrawSections(S && S->PointsOnSlices, ColourOf("slices_x", 0x0000FF),
                                          ColourOf("slices_y", 0x00FF00), ColourOf("slices_z", 0xFF0000));
        }
        if (CutDragging && GL.glPointSize) {
            GLColour(0);
            GL.glPointSize(5.0f);
            GL.glBegin(GL_POINTS);
            GL.glVertex3f(CutPosition.x, CutPosition.y, CutPosition.z);
            GL.glEnd();
            GL.glPointSize(1.0f);
        }
        GLColour(0xFFFF);
        if (ShowAnchors) {
            MH.RenderAnchorPoints();
        }
        // Clears the depth again, so the step machine's own drawing lies over the part, the
        // markings and the section lines.
        GL.glClear(GL_DEPTH_BUFFER_BIT);
        H.Render();
    }
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    GL.glDisableClientState(GL_NORMAL_ARRAY);
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
    GL.glDisable(GL_CULL_FACE);
    CoordSystem->RenderAxes(*ViewPort);
    // From here on coordinates are window pixels, so labels and overlay keep their size at any
    // zoom.
    ViewPort->SetPixelProjection();
    if (O) {
        TMeshMarkingHandler& MH = O->GetMarkingHandler();
        // The label selection is set anew from SelectedMarkingID for each drawing, so the module's
        // ID decides which label is shown as selected.
        MH.SelectOnly(SelectedMarkingID);
        MH.RenderLabels(ViewPort.get(), false);
        O->GetMessungHandler().RenderOverlay(*ViewPort);
    }
    // Puts back the depth test and switches off what the label drawing may have left on, so that
    // the next drawing starts from a known state.
    GL.glEnable(GL_DEPTH_TEST);
    GL.glDisable(GL_TEXTURE_2D);
    GL.glDisable(GL_BLEND);
    GL.glDisableClientState(GL_VERTEX_ARRAY);
}

// ---- menus and toolbars ------------------------------------------------------------

void TQuarVixModule_Messung::RegisterMainMenu()
{
    // F is captured by value, because the menu calls it long after this method has returned.
    // Guarded keeps an error in it out of Qt.
    auto Entry = [this](const char* Path, const char* Key, const char* Icon, std::function<void()> F) {
        if (TModuleMenuTreeEntry* E = AddMainMenuEntry(Path, Key, cMenuPositionAppend, 0, Icon,
                                                       [F](TObject*) { Guarded(F); })) {
            E->StateMode = 2;
        }
    };
    Entry("view\\zoom\\view", "MENU_MESSUNG_MODE_ZOOM", "mode_zoom", [this] { SetEditMode(emZoom); });
    Entry("view\\zoom\\model", "MENU_MESSUNG_ZOOM_PART", "zoom_model", [this] { ZoomToParts(); });
    Entry("view\\centerviewonpoint", "MENU_DEFAULT_CENTERVIEWPOINT", "tool_centerscreen",
          [this] { SetEditMode(emCenterViewOnPoint); });
}

void TQuarVixModule_Messung::RegisterPopupMenus()
{
    // The "marking" entries act on SelectedMarkingID, which the right press has just set. The cut
    // entries only change the mode: the user then drags the plane with the left button, and the
    // release returns to the mode before.
    auto Handler = [](std::function<void()> F) { return [F](TObject*) { Guarded(F); }; };
    AddPopupMenuEntry("marking", "edit", cMenuPositionAppend, 0, "mess_edit_point", "MEASURING_EDITPOINT",
                      Handler([this] { EditMarking(SelectedMarkingID); }));
    AddPopupMenuEntry("marking", "delete", cMenuPositionAppend, 0, "mess_remove_point", "MEASURING_DELETEPOINT",
                      Handler([this] { DeleteMarkingByID(SelectedMarkingID); }));
    AddPopupMenuEntry("part", "setcutx", cMenuPositionAppend, 0, "", "MEASURING_SETCUT_X",
                      Handler([this] { SetEditMode(emMoveXCut); }));
    AddPopupMenuEntry("part", "setcuty", cMenuPositionAppend, 0, "", "MEASURING_SETCUT_Y",
                      Handler([this] { SetEditMode(emMoveYCut); }));
    AddPopupMenuEntry("part", "setcutz", cMenuPositionAppend, 0, "", "MEASURING_SETCUT_Z",
                      Handler([this] { SetEditMode(emMoveZCut); }));
    AddPopupMenuEntry("part", "centerviewhere", cMenuPositionAppend, 0, "tool_centerscreen",
                      "POPUP_DEFAULT_CENTERVIEWHERE", Handler([this] {
                          if (ViewPort) {
                              ViewPort->MoveCenterTo(ContextPoint);
                          }
                          ViewChanged();
                      }));
}

void TQuarVixModule_Messung::RegisterToolbars()
{
    if (!ToolbarHandler) {
        return;
    }
    AddOrientationBar(*ToolbarHandler, ModuleName);
    TModuleToolbarHandlerBar* Tools = ToolbarHandler->AddBar("tools", "TOOLBARHINT_TOOLS", 2, ModuleName);
    Tools->AddButton("zoom_model", "zoom_model", "TOOLBARHINT_MESSUNG_ZOOM_PART",
                     [this](TObject*) { Guarded([this] { ZoomToParts(); }); });
    // Both check buttons share this handler and are told apart by comparing the sender with the
    // entries found by name, so these names must match the ones used in the AddCheckButton calls
    // below.
    auto Mode = [this, Tools](TObject* S) {
        if (S == Tools->FindEntry("mode_zoom")) {
            SetEditMode(emZoom);
        } else if (S == Tools->FindEntry("mode_select")) {
            SetEditMode(emMeasure);
        }
    };
    Tools->AddCheckButton("mode_zoom", "mode_zoom", 2, "TOOLBARHINT_MESSUNG_MODE_ZOOM", false, Mode);
    Tools->AddSpacer();
    Tools->AddCheckButton("mode_select", "mode_select", 2, "TOOLBARHINT_MESSUNG_MODE_SELECT", false, Mode);
}

void TQuarVixModule_Messung::UpdateToolbarState()
{
    // The parent refreshes its own toolbar first, even if this module has none.
    if (ParentModule) {
        ParentModule->UpdateToolbarState();
    }
    if (!ToolbarHandler) {
        return;
    }
    UpdateOrientationBar(*ToolbarHandler, ModuleName, ViewPort.get());
    if (TModuleToolbarHandlerBar* Tools = ToolbarHandler->GetBar("tools", ModuleName)) {
        if (TModuleToolbarHandlerEntry* E = Tools->FindEntry("mode_zoom")) {
            // The buttons follow EditMode and not the click. In the cut and centring modes neither
            // is down.
            E->SetDown(EditMode == emZoom);
        }
        if (TModuleToolbarHandlerEntry* E = Tools->FindEntry("mode_select")) {
            E->SetDown(EditMode == emMeasure);
        }
    }
}

// ---- factory -----------------------------------------------------------------------

const TQuarVixModuleClass* TModuleFactory_Messung::GetModuleClass() const
{
    return ModuleClassOf<TQuarVixModule_Messung>();
}

TModuleFactory* TModuleFactory_Messung::GetParentFactoryClass() const
{
    return TModuleFactoryRegistrator::FindFactory("default");
}

void TModuleFactory_Messung::CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_Messung*>(Module);
    if (!M) {
        return;
    }
    // Created without a parent and registered as "messung", the name that Activate passes with
    // showframe.
    M->Frame = new TMessungFrame(nullptr, M);
    RegisterFrame(Handler, M->Frame, "messung");
}

void TModuleFactory_Messung::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_Messung*>(Module);
    if (!M) {
        return;
    }
    const char* G = "messung";
    // Every handler is guarded: the tree, the frame and the undo manager
    // fire these from Qt event handlers.
    auto Simple = [&](const char* Name, std::function<void()> F) {
        Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(Name, [F] { Guarded(F); }), G);
    };
    auto Int = [&](const char* Name, std::function<void(int32_t)> F) {
        Events.RegisterEvent(
            std::make_unique<TModuleIntValueEvent>(Name, [F](int32_t V) { Guarded([&] { F(V); }); }), G);
    };
    // Registered only if the bus does not know it yet, so an existing handler is kept. The lambda
    // holds the module handler itself and does not need this module.
    if (!Events.FindEvent("activatemodule") && M->ModuleHandler) {
        TQuarVixModuleHandler* H = M->ModuleHandler;
        Events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                                 "activatemodule", [H](const std::string& N) { H->ActivateModule(N); }),
                             G);
    }
    Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>(
                             "messung_createnew", [M](TObject*) { Guarded([M] { M->NewMeasurement(); }); }),
                         G);
    Simple("messung_deletemessung", [M] { M->DeleteMeasurement(); });
    Simple("messung_rename", [M] { M->RenameMeasurement(); });
    Simple("messung_showmessung", [M] {
        // Tested at each call and not at registration, since the frame may be missing when the
        // event arrives.
        if (M->Frame) {
            M->Frame->ShowMessung();
        }
    });
    Int("messung_setcurrentoption", [M](int32_t V) { M->SetCurrentOption(V); });
    Int("messung_selectmarking", [M](int32_t V) { M->SelectMarking(V); });
    Int("messung_editmarking", [M](int32_t V) { M->EditMarking(V); });
    Int("messung_deletemarking", [M](int32_t V) { M->DeleteMarkingByID(V); });
    Simple("messung_updatemessungen", [M] { M->UpdateMessungen(); });
    Int("messung_updateinfotext", [M](int32_t V) {
        if (M->Frame) {
            M->Frame->UpdateInfoText(V);
        }
    });
    Events.RegisterEvent(std::make_unique<TModuleGetTextEvent>("messung_getmarkingmemotext",
                                                               [M]() -> std::string {
                                                                   // Without a frame the text is empty, TextLines
                                                                   // returns no lines from it, and the annotation is
                                                                   // added without text.
                                                                   return M->Frame ? M->Frame->GetMarkingMemoText()
                                                                                   : std::string();
                                                               }),
                         G);
    Simple("messung_lockview", [M] { M->LockView(); });
    Simple("messung_unlockview", [M] { M->UnlockView(); });
}

void TModuleFactory_Messung::RegisterParentMainMenu(TQuarVixModule_Virtual* Parent)
{
    if (Parent && Parent->MainMenu) {
        // The entry holds only the event name and reaches NewMeasurement through the bus, so the
        // name has to match the one in RegisterEvents.
        Parent->AddMainMenuEventEntry("extras\\messung_createnew", "MENU_MESSUNG_CREATENEW", cMenuPositionAppend, 0,
                                      "modul_messung", "messung_createnew");
    }
}

void TModuleFactory_Messung::RegisterParentPopupMenus(TQuarVixModule_Virtual* Parent,
                                                      std::vector<std::string>& PopupEntries)
{
    if (!Parent) {
        return;
    }
    Parent->AddPopupMenuEventEntry("bauteil", "messung_createnew", cMenuPositionAppend, 0, "modul_messung",
                                   "MENU_MESSUNG_CREATENEW", "messung_createnew");
    PopupEntries.push_back("messung_createnew");
}

void TModuleFactory_Messung::AddSettingsPages(TGUISettingHandler* Settings)
{
    if (Settings) {
        Settings->AddModule(std::make_unique<TGUISettingHandlerModule_Messung>());
    }
}

void RegisterMeasurementModuleFactory()
{
    RegisterMeasurementOptionClass();
    RegisterMessungTreeEntries();
    InstallAnnotationEditor();
    // A second call does not add a second factory; the three registrations above run on each call.
    if (!TModuleFactoryRegistrator::FindFactory("messung")) {
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_Messung>());
    }
}
