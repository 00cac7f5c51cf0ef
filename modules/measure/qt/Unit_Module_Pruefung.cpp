/*
 * Runs the tests of the current part: it looks up the test, its measurement, test point and
 * result, lets the user pick and drag labels and steer the camera, and draws the parts with the
 * measurement's markings. The selection is a set of IDs plus the measurement's UUID, and the
 * getters resolve them again on each call through the parent module's current option. Mouse, tree
 * and event calls change that selection and set Redraw; RenderScene reads it. A measurement has to
 * be set before its marking, because changing the measurement clears the marking. The factory at
 * the end binds named events to these methods.
 */
#include "modules/measure/qt/Unit_Module_Pruefung.h"

#include <QWidget>

#include <cmath>
#include <cstdlib>

#include "app/services/Unit_KeyboardShortcuts.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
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
#include "modules/measure/qt/Frame_Module_Pruefung.h"
#include "modules/measure/qt/Unit_PruefungMesswerte.h"
#include "modules/measure/qt/Unit_QMS_UndoManager_Pruefung.h"
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Pruefung.h"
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

// A right click that moved this far or more is a camera drag; a zoom
// rectangle must reach further than this to recentre.
constexpr int32_t cClickTolerance = 5;

uint32_t ColourOf(const std::string& Name, uint32_t Default)
{
    // The default is used only when the settings or their colour table don't exist yet.
    TSettings* S = GlobalSettings();
    return S && S->Colors ? S->Colors->GetColor(Name) : Default;
}

void GLColour(uint32_t BGR, float Alpha = 1.0f)
{
    if (GL.glColor4f) {
        // The colour has red in its lowest byte and blue in the third. 0xFF9000 gives red 0x00 =
        // 0, green 0x90 = 144/255, about 0.56, and blue 0xFF = 1.
        GL.glColor4f((BGR & 0xFF) / 255.0f, ((BGR >> 8) & 0xFF) / 255.0f, ((BGR >> 16) & 0xFF) / 255.0f, Alpha);
    }
}

// No exception leaves a Qt event handler; the user learns what went wrong.
template <class F>
void Guarded(F&& Body)
{
    try {
        // A throw ends the body at that point: what it changed before stays changed, and code
        // after the Guarded call still runs.
        Body();
    } catch (const std::exception& E) {
        ShowMessageDialog(E.what(), pmtError, pmbOK);
    }
}

bool HasSections(const TMessungHandler& H)
{
    // The section object may not exist; otherwise one axis with poly data is enough, and the loop
    // stops at the first it finds.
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

} // namespace

TQuarVixModule_Pruefung::TQuarVixModule_Pruefung(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Bauteil_Virtual(AHandler, AOwner), CoordSystemSnapIn(std::make_unique<TSnapIn_CoordSystem>(this)),
      CullingCache(std::make_unique<TQGM_CullingCache>())
{
}

TQuarVixModule_Pruefung::~TQuarVixModule_Pruefung()
{
    // A frame with a Qt parent is left to that parent, which deletes its children. Only a frame
    // that still has none is deleted here.
    if (Frame && !Frame->parent()) {
        delete Frame.data();
    }
}

IBauteilModuleInterface* TQuarVixModule_Pruefung::GetPartModule() const
{
    // Null when the parent doesn't offer the part interface, so callers have to test the result
    // before they use it.
    return dynamic_cast<IBauteilModuleInterface*>(ParentModule);
}

TModuleOption_Pruefung* TQuarVixModule_Pruefung::GetCurrentTest() const
{
    IBauteilModuleInterface* P = GetPartModule();
    // The parent's current option can be of another kind, such as a measurement; the cast then
    // gives null and the module acts as if no test were chosen.
    return P ? dynamic_cast<TModuleOption_Pruefung*>(P->GetCurrentPartOption()) : nullptr;
}

TModuleOption_Messung* TQuarVixModule_Pruefung::GetCurrentMessung() const
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    // The measurement is held by UUID and searched for on each call, so no pointer to an option is
    // kept that could outlive it. The search goes through the test's owner: without a current test
    // there is no current measurement, even while MessungUUID is set.
    if (!MessungUUID || !T || !T->GetOwner()) {
        return nullptr;
    }
    return dynamic_cast<TModuleOption_Messung*>(T->GetOwner()->FindOptionByUUID(*MessungUUID));
}

TPruefpunkt* TQuarVixModule_Pruefung::GetCurrentPruefpunkt() const
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    // A marking ID counts only within its measurement, so the test point is looked up by the pair
    // of UUID and marking ID.
    return T && MessungUUID ? T->FindPruefpunktByMarking(&*MessungUUID, SelectedMarkingID) : nullptr;
}

TPruefErgebnis* TQuarVixModule_Pruefung::GetCurrentErgebnis() const
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    return T ? T->FindErgebnis(CurrentErgebnisID) : nullptr;
}

TQuarVixTreeOptionEntry_Pruefung* TQuarVixModule_Pruefung::GetTestTreeEntry() const
{
    IBauteilModuleInterface* P = GetPartModule();
    TModuleOption_Pruefung* T = GetCurrentTest();
    return P && T ? dynamic_cast<TQuarVixTreeOptionEntry_Pruefung*>(P->FindCurrentPartOptionTreeEntry(T)) : nullptr;
}

// ---- activation and camera -----------------------------------------------------------

void TQuarVixModule_Pruefung::Activate()
{
    Events()->FireStringValueEvent("showframe", "pruefung");
    // Which view comes back depends on the measurement and the part; RestoreView makes that
    // choice.
    RestoreView();
    CullingCache->Clear();
}

void TQuarVixModule_Pruefung::Deactivate()
{
    // The view has to be saved first: SaveView needs the current measurement and returns without
    // saving once the next line has cleared it.
    SaveView();
    SetCurrentMessung(nullptr);
    SelectedMarkingID = 0;
    CurrentKennwertID = 0;
    CurrentErgebnisID = 0;
    CullingCache->Clear();
}

// Matches all tests of the part with its measurements again and rebuilds their tree rows.
void TQuarVixModule_Pruefung::CurrentPartChanged() { UpdatePruefpunkte(); }

void TQuarVixModule_Pruefung::ZoomToPart()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    if (!ViewPort) {
        return;
    }
    TOutbox Box{};
    // Without a test the box stays as initialised and is still passed on; only a missing viewport
    // ends the method early.
    if (T) {
        T->GetMeshContainer().GetOutbox(Box);
    }
    ViewPort->ZoomToBox(Box);
    Redraw = true;
}

void TQuarVixModule_Pruefung::SaveView()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    TModuleOption_Messung* M = GetCurrentMessung();
    // The camera goes to the part's shared view only if the current measurement has no view of its
    // own. Otherwise the measurement's camera would overwrite the one the part is to come back to.
    if (!ViewPort || !IsCurrentModule() || !T || !T->GetOwner() || !M || M->HasViewPortStatus) {
        return;
    }
    ViewPort->SaveStatus(T->GetOwner()->GetViewPortStatus());
}

void TQuarVixModule_Pruefung::RestoreView()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    if (!ViewPort || !IsCurrentModule() || !T || !T->GetOwner()) {
        return;
    }
    TModuleOption_Messung* M = GetCurrentMessung();
    TViewPortStatus& PartView = T->GetOwner()->GetViewPortStatus();
    // The order of choice is the measurement's own view if it isn't empty, then the part's view,
    // then a fresh isometric one.
    if (M && M->HasViewPortStatus && !M->ViewPortStatus.Empty) {
        ViewPort->LoadStatus(M->ViewPortStatus);
    } else if (PartView.Empty) {
        // A part never looked at starts from the isometric view of all of it.
        SetViewOrientation("orientation_iso");
        ZoomToPart();
    } else {
        ViewPort->LoadStatus(PartView);
    }
    UpdateDepthRange();
    ViewChanged();
}

// ---- tests --------------------------------------------------------------------------

void TQuarVixModule_Pruefung::SetCurrentOption(int32_t ID)
{
    if (ID != CurrentOptionID) {
        // The cache is keyed by part UUID, not by option. Two tests of the same part would share
        // an entry, so a change of option empties it.
        CullingCache->Clear();
    }
    CurrentOptionID = ID;
    // Has to run before the parent switches options, since SaveView asks the parent for the
    // current test and stores the camera with that test's owner.
    SaveView();
    if (IBauteilModuleInterface* P = GetPartModule()) {
        TModuleOptionHandler* H = P->GetCurrentPartOptions();
        // An ID the part's options don't contain becomes 0, so the parent is never told to select
        // an option that doesn't exist.
        P->SetCurrentPartOption(H && H->FindOptionById(ID) ? ID : 0);
    }
    RestoreView();
}

void TQuarVixModule_Pruefung::CreateNewTest()
{
    IBauteilModuleInterface* P = GetPartModule();
    TModuleOptionHandler* H = P ? P->GetCurrentPartOptions() : nullptr;
    if (!H) {
        return;
    }
    // The new test gets its own container, filled with the current part before AddOption is called
    // with it.
    TModuleOptionMeshContainer Container;
    P->AddCurrentPartToOptionContainer(&Container);
    auto* T = dynamic_cast<TModuleOption_Pruefung*>(H->AddOption(TModuleOption_Pruefung::OptionClass(), Container));
    if (!T) {
        return;
    }
    // The number is one above the largest test ID of this part; measurements don't count, as the
    // cast skips them. With 4 as the largest the test becomes 5, and gaps below it are not filled
    // again.
    int32_t Largest = 0;
    for (int32_t i = 0; i < H->GetOptionCount(); ++i) {
        if (auto* Other = dynamic_cast<TModuleOption_Pruefung*>(H->GetOption(i)); Other && Other->ID > Largest) {
            Largest = Other->ID;
        }
    }
    T->ID = Largest + 1;
    // Built from the ID, so it has to follow the line that sets it.
    T->Description = GetText("TESTING_TESTPREFIX") + " " + std::to_string(T->ID);
    if (ViewPort) {
        TOutbox Box{};
        T->GetMeshContainer().GetOutbox(Box);
        ViewPort->ZoomToBox(Box);
    }
    // The parent makes the new option current before the points are laid.
    for (int32_t i = 0; i < H->GetOptionCount(); ++i) {
        if (auto* M = dynamic_cast<TModuleOption_Messung*>(H->GetOption(i))) {
            // Run for each measurement of the part, so the test starts out with the markings that
            // exist already and not only with later ones.
            T->SyncWithMarkings(M->GetUUID(), M->GetMarkingHandler());
        }
    }
    for (const auto& Point : T->Pruefpunkte) {
        // Points laid at creation start selected; Renumber runs after this, when the points and
        // their selection are settled.
        Point->Selected = true;
    }
    T->Renumber();
    if (TQMS_UndoManager* U = GlobalUndoManager()) {
        TQGM_MeshTree* Tree = P->GetCurrentMeshTree();
        // Pushed after ID, description and points are set, so the undo state is built from the
        // finished test. Without a current mesh tree it gets a default UUID.
        U->PushState(std::make_unique<TQMS_UndoManagerState_Pruefung_CreateOption>(
            U, *T, Tree ? Tree->AssociatedUUID : TUUID(), Events()));
    }
    Events()->FireSimpleEvent("quarvix_updateundomenu");
    // The tree is refreshed before the entry is looked up, because the new test needs an entry in
    // it to be found, selected and expanded.
    P->RefreshMeshTree();
    if (auto* E = dynamic_cast<TQuarVixTreeOptionEntry_Pruefung*>(P->FindCurrentPartOptionTreeEntry(T))) {
        E->SelectNode();
        if (TQuarVixModuleTreeHandler* TH = E->GetTreeHandler()) {
            TH->Expand(E);
        }
    }
}

void TQuarVixModule_Pruefung::DeleteCurrentTest()
{
    IBauteilModuleInterface* P = GetPartModule();
    if (!P || !GetCurrentTest()) {
        return;
    }
    // Must come before the deletion: the measurement is reached through the current test, and its
    // hidden markings could not be shown again once the test is gone.
    SetCurrentMessung(nullptr);
    // These IDs count only within the deleted test; kept, they could match an unrelated result or
    // value in the next one.
    CurrentErgebnisID = CurrentKennwertID = 0;
    P->DeleteCurrentPartOption();
    P->FocusCurrentPartTreeEntry();
}

void TQuarVixModule_Pruefung::RenameCurrentTest()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    if (!T) {
        return;
    }
    std::string Answer;
    AskTranslatedQuestion(GetText("TESTING_RENAMETEST_TITLE"), GetText("TESTING_RENAMETEST_NEWNAME") + ":",
                          T->Description, Answer);
    if (Answer != T->Description) {
        T->Description = Answer;
        RefreshTestTreeEntry();
    }
}

// ---- measurement and selection -----------------------------------------------------

void TQuarVixModule_Pruefung::SetCurrentMessung(const TUUID* UUID)
{
    // Setting the same measurement again does nothing, so its selected marking and hidden markings
    // stay as they are. PickLabelSelection relies on this when it selects a point of the
    // measurement already shown.
    if (MessungUUID && UUID && UUID->IsEqual(*MessungUUID)) {
        return;
    }
    // The markings the test hid belong to the measurement; leaving it gives
    // them back.
    if (TModuleOption_Messung* Old = GetCurrentMessung()) {
        // Runs while MessungUUID still names the old measurement, because GetCurrentMessung reads
        // it; after the reset below there would be nothing left to find.
        ShowAllMarkings(*Old);
    }
    MessungUUID.reset();
    SelectedMarkingID = 0;
    if (UUID) {
        // Stores a copy of the UUID, so the caller's object need not live on after the call.
        MessungUUID = *UUID;
    }
    // A UUID that leads to no measurement of this part stays set, but no values are computed and
    // the camera stays where it is.
    if (GetCurrentMessung()) {
        UpdateMesswerte();
        RestoreView();
    }
    Redraw = true;
}

void TQuarVixModule_Pruefung::RemoveCurrentMessung()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    if (!MessungUUID || !T) {
        return;
    }
    // The question comes up only if the test holds values for this measurement; without values the
    // points go at once. Any answer but OK leaves everything unchanged.
    if (T->HasValuesForMessung(*MessungUUID) &&
        ShowMessageDialog(GetText("TESTING_REMOVEMEASURINGCONFIRMATION"), pmtWarning, pmbOK | pmbCancel) != mrOK) {
        return;
    }
    // A copy is needed because SetCurrentMessung(nullptr) resets MessungUUID, and the UUID is
    // still wanted to remove the points. Leaving the measurement first also shows its hidden
    // markings again.
    const TUUID Gone = *MessungUUID;
    SetCurrentMessung(nullptr);
    T->RemovePruefpunkteOfMessung(Gone);
    if (IBauteilModuleInterface* P = GetPartModule()) {
        P->UpdateCurrentPartTreeEntry();
    }
    RefreshTestTreeEntry();
}

void TQuarVixModule_Pruefung::SelectMarking(int32_t ID)
{
    SelectedMarkingID = ID;
    // A marking and a characteristic value are not selected together. Passing 0 leaves the
    // characteristic value alone, which SelectKennwert needs: it sets its ID first and then clears
    // the marking through this method.
    if (ID != 0) {
        CurrentKennwertID = 0;
    }
    Redraw = true;
}

void TQuarVixModule_Pruefung::SelectPruefpunkt(int32_t ID)
{
    if (TModuleOption_Pruefung* T = GetCurrentTest()) {
        if (TPruefpunkt* Point = T->FindPruefpunkt(ID)) {
            // The measurement comes first, since changing it sets the selected marking to 0; in
            // the other order the marking would be lost again.
            SetCurrentMessung(&Point->MessungUUID);
            SelectMarking(Point->MarkingID);
        } else {
            // An unknown ID clears the marking but keeps the measurement on display. Only without
            // a test is the measurement dropped as well.
            SelectMarking(0);
        }
    } else {
        SetCurrentMessung(nullptr);
        SelectMarking(0);
    }
    SelectTreeEntryOfSelection();
}

void TQuarVixModule_Pruefung::SelectKennwert(int32_t ID)
{
    // Also used with 0 to clear the selection. In both cases the measurement is left, so its
    // markings vanish from the scene.
    CurrentKennwertID = ID;
    SetCurrentMessung(nullptr);
    SelectMarking(0);
    SelectTreeEntryOfSelection();
}

void TQuarVixModule_Pruefung::SelectTreeEntryOfSelection()
{
    TQuarVixTreeOptionEntry_Pruefung* TestEntry = GetTestTreeEntry();
    TModuleOption_Pruefung* T = GetCurrentTest();
    if (!TestEntry || !T) {
        return;
    }
    // Starts at the test's own entry and steps down as long as a matching child is found, so the
    // deepest entry that exists is selected. If a result has no row for the point, for example,
    // the result entry itself is the target.
    TQuarVixModuleTreeEntry* Target = TestEntry;
    if (CurrentKennwertID == 0) {
        const TPruefpunkt* Point = GetCurrentPruefpunkt();
        if (CurrentErgebnisID != 0) {
            if (auto* R = TestEntry->FindChild<TQuarVixTreeEntry_Pruefergebnis>(CurrentErgebnisID)) {
                Target = R;
                if (Point) {
                    // Below a result the rows are found by test point ID; below a definition's
                    // view they are found by marking ID.
                    if (auto* Row = R->FindChild<TQuarVixTreePropertyEntry_Pruefergebnis_Pruefpunkt>(Point->ID)) {
                        Target = Row;
                    }
                }
            }
        } else if (auto* D = TestEntry->FindChild<TQuarVixTreeEntry_Pruefdefinition>(0)) {
            Target = D;
            TModuleOption_Messung* M = GetCurrentMessung();
            // The view entry is keyed by the measurement's numeric option ID, not by its UUID.
            // Without a measurement the definition entry stays the target.
            if (auto* V = M ? D->FindChild<TQuarVixTreeEntry_PruefAnsicht>(M->GetId()) : nullptr) {
                Target = V;
                if (auto* Row = V->FindChild<TQuarVixTreePropertyEntry_Pruefpunkt>(SelectedMarkingID)) {
                    Target = Row;
                }
            }
        }
    } else if (CurrentErgebnisID != 0) {
        // With both a result and a characteristic value chosen, the value's row inside that result
        // is meant, not the one in the definition.
        if (auto* R = TestEntry->FindChild<TQuarVixTreeEntry_Pruefergebnis>(CurrentErgebnisID)) {
            Target = R;
            if (auto* Row = R->FindChild<TQuarVixTreePropertyEntry_Pruefergebnis_Kennwert>(CurrentKennwertID)) {
                Target = Row;
            }
        }
    } else if (auto* D = TestEntry->FindChild<TQuarVixTreeEntry_Pruefdefinition>(0)) {
        Target = D;
        if (auto* K = D->FindChild<TQuarVixTreeEntry_Kennwerte>(0)) {
            Target = K;
            if (auto* Row = K->FindChild<TQuarVixTreePropertyEntry_Kennwert>(CurrentKennwertID)) {
                Target = Row;
            }
        }
    }
    // Selecting fires the entry's own events; they lead back here with the
    // same selection, which must not select again.
    if (TQuarVixModuleTreeHandler* TH = Target->GetTreeHandler()) {
        TH->BeginSilent();
        Target->SelectNode();
        TH->EndSilent();
    }
}

void TQuarVixModule_Pruefung::SelectPruefergebnis(int32_t ID)
{
    // Set before the values are updated, because UpdateMesswerte fetches the result through this
    // ID; 0 stands for no result.
    CurrentErgebnisID = ID;
    UpdateMesswerte();
}

// ---- results and characteristic values ---------------------------------------------

void TQuarVixModule_Pruefung::CreatePruefergebnis()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    IBauteilModuleInterface* P = GetPartModule();
    if (!T || !P) {
        return;
    }
    TPruefErgebnis* R = T->AddErgebnis();
    // Only the ID is kept, as the row is searched for by ID after the tree has been rebuilt.
    const int32_t ID = R ? R->ID : 0;
    P->UpdateCurrentPartTreeEntry();
    // An existing test entry keeps its rows until it is rebuilt.
    RefreshTestTreeEntry();
    if (TQuarVixTreeOptionEntry_Pruefung* E = GetTestTreeEntry()) {
        if (auto* RE = E->FindChild<TQuarVixTreeEntry_Pruefergebnis>(ID)) {
            // CurrentErgebnisID is not set in this method. The row is selected without the silent
            // bracket, so the entry's own events run.
            RE->SelectNode();
            if (TQuarVixModuleTreeHandler* TH = RE->GetTreeHandler()) {
                TH->Expand(RE);
            }
        }
    }
}

void TQuarVixModule_Pruefung::RemoveCurrentPruefergebnis()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    IBauteilModuleInterface* P = GetPartModule();
    if (!T || !P) {
        return;
    }
    T->RemoveErgebnis(CurrentErgebnisID);
    // Clears the ID before the tree is rebuilt and updates the values without a result, so nothing
    // refers to the removed one any more.
    SelectPruefergebnis(0);
    P->UpdateCurrentPartTreeEntry();
    // An existing test entry keeps its rows until it is rebuilt.
    RefreshTestTreeEntry();
    if (TQuarVixTreeOptionEntry_Pruefung* E = GetTestTreeEntry()) {
        E->SelectNode();
    }
}

void TQuarVixModule_Pruefung::AddKennwert()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    IBauteilModuleInterface* P = GetPartModule();
    if (!T || !P) {
        return;
    }
    TKennwert* K = T->AddKennwert();
    CurrentKennwertID = K ? K->ID : 0;
    // Numbering comes before the tree is refreshed, so the new rows are built from the new
    // numbers.
    T->Renumber();
    P->UpdateCurrentPartTreeEntry();
    // An existing test entry keeps its rows until it is rebuilt.
    RefreshTestTreeEntry();
    if (TQuarVixTreeOptionEntry_Pruefung* E = GetTestTreeEntry()) {
        auto* D = E->FindChild<TQuarVixTreeEntry_Pruefdefinition>(0);
        auto* Ks = D ? D->FindChild<TQuarVixTreeEntry_Kennwerte>(0) : nullptr;
        // Each step down yields null if the one before it did, so a missing level leaves the
        // tree's selection as it is.
        if (auto* Row = Ks ? Ks->FindChild<TQuarVixTreePropertyEntry_Kennwert>(CurrentKennwertID) : nullptr) {
            Row->SelectNode();
        }
    }
}

void TQuarVixModule_Pruefung::RemoveCurrentKennwert()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    IBauteilModuleInterface* P = GetPartModule();
    if (!T || !P) {
        return;
    }
    T->RemoveKennwert(CurrentKennwertID);
    P->UpdateCurrentPartTreeEntry();
    // Removing a value can leave a gap in the numbering; it is closed before the rows are rebuilt
    // below.
    T->Renumber();
    // An existing test entry keeps its rows until it is rebuilt.
    RefreshTestTreeEntry();
    // Comes last and with 0, so the removed ID is dropped; the measurement and the marking are
    // cleared with it.
    SelectKennwert(0);
}

void TQuarVixModule_Pruefung::UpdatePruefpunkte()
{
    IBauteilModuleInterface* P = GetPartModule();
    TModuleOptionHandler* H = P ? P->GetCurrentPartOptions() : nullptr;
    if (!H) {
        return;
    }
    // Each measurement is matched with each test of the part, not just with the current ones: two
    // measurements and three tests make six calls. All of them finish before the tree is touched.
    for (int32_t i = 0; i < H->GetOptionCount(); ++i) {
        auto* M = dynamic_cast<TModuleOption_Messung*>(H->GetOption(i));
        if (!M) {
            continue;
        }
        for (int32_t j = 0; j < H->GetOptionCount(); ++j) {
            if (auto* T = dynamic_cast<TModuleOption_Pruefung*>(H->GetOption(j))) {
                T->SyncWithMarkings(M->GetUUID(), M->GetMarkingHandler());
            }
        }
    }
    P->UpdateCurrentPartTreeEntry();
    for (int32_t j = 0; j < H->GetOptionCount(); ++j) {
        if (auto* T = dynamic_cast<TModuleOption_Pruefung*>(H->GetOption(j))) {
            // The entries are refreshed for all tests in the part that have one, since any of them
            // may have gained or lost points above.
            if (auto* E = dynamic_cast<TQuarVixTreeOptionEntry_Pruefung*>(P->FindCurrentPartOptionTreeEntry(T))) {
                E->Refresh();
            }
        }
    }
}

void TQuarVixModule_Pruefung::UpdateMesswerte()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    TModuleOption_Messung* M = GetCurrentMessung();
    // The call below needs its leading colons: without them the name would mean this method, which
    // takes no arguments. The result handed over is null when none is selected.
    if (T && M) {
        ::UpdateMesswerte(*T, *M, GetCurrentErgebnis());
    }
    Redraw = true;
}

void TQuarVixModule_Pruefung::RefreshTestTreeEntry()
{
    if (TQuarVixTreeOptionEntry_Pruefung* E = GetTestTreeEntry()) {
        E->Refresh();
    }
}

// ---- modes -------------------------------------------------------------------------

void TQuarVixModule_Pruefung::SetMode(uint8_t AMode)
{
    // Keeps the mode to return to. Going from select to zoom stores select here, and MouseUp
    // passes it back in once the rectangle is done.
    PreviousMode = Mode;
    Mode = AMode;
    Events()->FireCursorEvent("setcursor", AMode == cPruefungModeZoom ? cPruefungCursorZoom : 0);
    UpdateToolbarState();
    UpdateMenuState();
    // Cursor, toolbar and menus are brought into line on each call; drawing and the status bar
    // follow only a real change of mode.
    if (PreviousMode != Mode) {
        Redraw = true;
        Events()->FireSimpleEvent("dorender");
        Events()->FireSimpleEvent("updatestatusbar");
    }
}

void TQuarVixModule_Pruefung::RecentreOnPart()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    if (!T || !ViewPort) {
        return;
    }
    std::unique_ptr<TMRay> Ray = ViewPort->GetViewRay();
    TModuleOptionMeshContainerEntry* Part = nullptr;
    float In = 0.0f, Out = 0.0f;
    if (Ray && T->GetMeshContainer().PickNearestSpan(*Ray, Part, In, Out)) {
        // Moves the centre to the point where the view ray enters the nearest part. If the ray
        // misses the parts, the centre stays where it is.
        ViewPort->MoveCenterTo(Ray->GetPoint(In));
    }
}

// ---- input -------------------------------------------------------------------------

void TQuarVixModule_Pruefung::PickLabelSelection()
{
    TModuleOption_Pruefung* T = GetCurrentTest();
    if (T && MessungUUID) {
        if (const TPruefpunkt* Point = T->FindPruefpunktByMarking(&*MessungUUID, PickedMarkingID)) {
            // Goes through the test point so that the tree selection follows the click on the
            // label.
            SelectPruefpunkt(Point->ID);
        }
    }
    // Repeated here for a marking that has no test point in this test: SelectPruefpunkt isn't
    // called for it, yet the marking is still to be selected.
    SelectedMarkingID = PickedMarkingID;
    CurrentKennwertID = 0;
}

void TQuarVixModule_Pruefung::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    Guarded([&] {
        if (!GetCurrentTest()) {
            return;
        }
        // Takes the focus off the edit controls. KeyDown asks for the active control before Delete
        // may remove the test.
        Events()->FireNotifyEvent("setactivecontrol", nullptr);
        MouseDownX = X;
        MouseDownY = Y;
        PickedMarkingID = 0;
        // Read before the base class handles the press, as that call may change the flag.
        const bool Ignore = IgnoreNextMouseDown;
        TQuarVixModule_Bauteil_Virtual::MouseDown(Button, Shift, X, Y);
        if (Ignore || !ViewPort) {
            return;
        }
        bool Handled = false;
        bool CameraBlocked = false;
        if (Button == mbLeft) {
            if (Mode == cPruefungModeZoom) {
                // Starts as an empty rectangle at the press point; MouseMove stretches it from
                // there.
                SelectionRect.SetRect(X, Y, X, Y);
                Handled = true;
            }
            if (CoordSystemSnapIn->MouseHitTest(*ViewPort, X, Y)) {
                // The coordinate cross takes precedence over the zoom rectangle and the camera:
                // the press does nothing more, and the release reads the hovered element.
                SelectionRect.Clear();
                CameraBlocked = true;
            } else if (TModuleOption_Messung* M = GetCurrentMessung(); M && Mode == cPruefungModeSelect) {
                // The flag for a chosen result is the same one RenderLabels gets, so labels are
                // hit in the form in which they are drawn.
                if (M->GetMarkingHandler().SelectLabelAt(ViewPort.get(), TWindowPoint{X, Y}, CurrentErgebnisID != 0,
                                                         PickedMarkingID)) {
                    PickLabelSelection();
                    DraggingLabel = true;
                    CameraBlocked = true;
                } else {
                    // A press beside the labels clears the selection. The camera isn't blocked, so
                    // the same press can go on to turn or move the view.
                    SelectPruefpunkt(0);
                    // Needed as well, because clearing the marking leaves the characteristic value
                    // selected.
                    CurrentKennwertID = 0;
                }
                Handled = true;
            }
        }
        // In zoom mode the left button draws the rectangle and must not move the camera too; the
        // other buttons still reach it.
        if (!CameraBlocked && !(Button == mbLeft && Mode == cPruefungModeZoom)) {
            ViewPort->MouseDown(X, Y, Button, Shift);
        }
        // Reset here in any case: a change left over from before the press
        // would end the zoom rectangle on the first move.
        if (ViewPort->GetAndResetChanged() || Handled) {
            // The call that resets the change flag stands first in the condition. With Handled in
            // front it would be skipped whenever Handled is true, and the flag would remain set.
            Redraw = true;
        }
    });
}

void TQuarVixModule_Pruefung::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    Guarded([&] {
        if (!ViewPort) {
            return;
        }
        TModuleOption_Messung* M = GetCurrentMessung();
        bool Handled = false;
        if (DraggingLabel) {
            if (M) {
                // Moves by the distance since the last mouse event, in pixels: from x = 100 to x =
                // 104 the text moves by 4.
                M->GetMarkingHandler().MoveSelectedTexts(*ViewPort, static_cast<float>(X - LastMouseX),
                                                         static_cast<float>(Y - LastMouseY));
            }
            Handled = true;
        } else if (Mode == cPruefungModeSelect && ViewPort->GetMouseOperation() == vmoNone) {
            // The hover test runs only while no camera operation is going on, so the cursor
            // doesn't flicker between shapes as the view turns.
            const bool Over = M && M->GetMarkingHandler().HitTestLabels(ViewPort.get(), TWindowPoint{X, Y},
                                                                          CurrentErgebnisID != 0);
            Events()->FireCursorEvent("setcursor", Over ? cPruefungCursorMove : 0);
        }
        // Updated after the label has moved, since that step needs the old position.
        LastMouseX = X;
        LastMouseY = Y;
        if (ViewPort->MouseMove(X, Y, Shift)) {
            Handled = true;
        }
        if (Handled || ViewPort->GetAndResetChanged()) {
            // Once the camera or a label has moved, the press is no longer a zoom rectangle, so it
            // is dropped; otherwise it is stretched from the press point to the cursor.
            SelectionRect.Clear();
            Redraw = true;
        } else if (SelectionRect.IsActive()) {
            SelectionRect.SetRect(MouseDownX, MouseDownY, X, Y);
            Events()->QueueSimpleEvent("doupdatemarkrect");
        }
    });
}

void TQuarVixModule_Pruefung::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    Guarded([&] {
        // State and corners are copied before Clear, because the zoom further down still needs
        // them.
        const bool RectActive = SelectionRect.IsActive();
        const TWindowRect Rect = SelectionRect.GetRect();
        SelectionRect.Clear();
        if (!ViewPort) {
            // Without a viewport there is nothing to finish, but the drag must still end or the
            // next move would go on with it.
            DraggingLabel = false;
            return;
        }
        TModuleOption_Messung* M = GetCurrentMessung();
        bool Handled = false;
        if (Button == mbLeft) {
            if (DraggingLabel && M) {
                // Only the marking handler's own selection goes; SelectedMarkingID stays, and
                // RenderScene selects that marking again.
                M->GetMarkingHandler().DeselectAll();
                Handled = true;
            } else if (Mode == cPruefungModeZoom && RectActive) {
                ViewPort->ZoomToRect(Rect);
                // Dragged up or left the rectangle still zooms, but only a
                // rectangle opened down and right picks a new centre.
                if (Rect.Right - Rect.Left > cClickTolerance && Rect.Bottom - Rect.Top > cClickTolerance) {
                    // Both sides must exceed the tolerance of 5: a rectangle of 6 by 6 pixels
                    // recentres, one of 5 by 6 only zooms.
                    RecentreOnPart();
                }
                Handled = true;
                // The argument is passed by value, so SetMode can overwrite PreviousMode first and
                // still switch to the mode stored there.
                SetMode(PreviousMode);
            }
            if (const int32_t Element = CoordSystemSnapIn->GetHoveredElement(); Element != 0) {
                const int32_t Or = static_cast<int32_t>(ViewPort->GetOrientation());
                switch (Element) {
                // A click on an axis that already faces the viewer turns to the opposite side.
                // Element 1 gives the top view, or the bottom view if the orientation is 1
                // already; elements 2 and 3 work alike with 3 and 5.
                case 1: SetViewOrientation(Or == 1 ? "orientation_bottom" : "orientation_top"); break;
                case 2: SetViewOrientation(Or == 3 ? "orientation_right" : "orientation_left"); break;
                case 3: SetViewOrientation(Or == 5 ? "orientation_back" : "orientation_front"); break;
                case 7: SetViewOrientation("orientation_iso"); break;
                default: break;
                }
                // Forgets the element, so the next release doesn't turn the view again without a
                // new hit.
                CoordSystemSnapIn->ClearHoveredElement();
                Handled = true;
            }
        } else if (Button == mbRight && std::abs(X - MouseDownX) < cClickTolerance &&
                   std::abs(Y - MouseDownY) < cClickTolerance) {
            if (M && M->GetMarkingHandler().SelectLabelAt(ViewPort.get(), TWindowPoint{X, Y}, CurrentErgebnisID != 0,
                                                          PickedMarkingID)) {
                PickLabelSelection();
                M->GetMarkingHandler().DeselectAll();
                // Draws at once, so the newly selected label is visible before the calls below.
                Events()->FireSimpleEvent("forcerender");
                Handled = true;
            }
            if (TModuleOption_Pruefung* T = GetCurrentTest(); T && T->GetMeshContainer().GetCount() > 0) {
                TModuleOptionMeshContainerEntry* Part = nullptr;
                int32_t Face = -1;
                TVector3f Hit{};
                std::unique_ptr<TMRay> Ray = ViewPort->ScreenToRay(X, Y);
                const bool PartHit = Ray && T->GetMeshContainer().PickNearest(*Ray, Part, Face, Hit);
                // A marking under the cursor comes before the part behind it; with neither hit,
                // nothing is called.
                if (PickedMarkingID != 0) {
                    MapClientToScreen("marking", X, Y);
                } else if (PartHit) {
                    MapClientToScreen("bauteil", X, Y);
                }
            }
        }
        // Called for all buttons, whatever happened above, so that a camera drag ends with the
        // release.
        if (ViewPort->MouseUp()) {
            Handled = true;
        }
        DraggingLabel = false;
        if (Handled) {
            Redraw = true;
            // The view may have turned or the mode may have changed, and the toolbar shows both.
            UpdateToolbarState();
        }
    });
    // Stands outside the guarded body, so the base class sees the release even when the body
    // returned early or ended with an error message.
    TQuarVixModule_Bauteil_Virtual::MouseUp(Button, Shift, X, Y);
}

bool TQuarVixModule_Pruefung::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t /*X*/, int32_t /*Y*/)
{
    if (!ViewPort) {
        return false;
    }
    int32_t Delta = WheelDelta;
    if (Shift.Contains(ssCtrl)) {
        // Ctrl zooms finely, Shift coarsely, and Ctrl wins if both are held. A wheel step of 120
        // becomes 12 with Ctrl and 360 with Shift.
        Delta = WheelDelta / 10;
    } else if (Shift.Contains(ssShift)) {
        Delta = WheelDelta * 3;
    }
    ViewPort->ZoomByWheel(Delta);
    // Guarded on its own, so after an error message the wheel event still counts as handled and
    // the picture is redrawn.
    Guarded([&] { RecentreOnPart(); });
    Redraw = true;
    return true;
}

bool TQuarVixModule_Pruefung::KeyDown(int32_t& Key, TShiftState Shift)
{
    // The base class goes first and gets Key by reference; if it changes the key, the test below
    // sees the new value.
    const bool Handled = TQuarVixModule_Bauteil_Virtual::KeyDown(Key, Shift);
    if (Key != VK_DELETE) {
        return Handled;
    }
    // Typing in an edit box, memo, scroll bar or spin box keeps its key.
    QWidget* W = Events()->FireControlEvent("getactivecontrol");
    if (W && (W->inherits("QLineEdit") || W->inherits("QTextEdit") || W->inherits("QPlainTextEdit") ||
              W->inherits("QAbstractSlider") || W->inherits("QAbstractSpinBox"))) {
        return Handled;
    }
    Guarded([&] { DeleteCurrentTest(); });
    // Marks the key as used up, so a later handler doesn't act on Delete a second time.
    Key = 0;
    return true;
}

// ---- drawing -----------------------------------------------------------------------

void TQuarVixModule_Pruefung::RenderScene()
{
    if (Screen && ViewPort) {
        ViewPort->SetViewport(Screen->GetLeft(), Screen->GetTop(), Screen->GetWidth(), Screen->GetHeight());
    }
    if (!GL.glClear || !GL.glBegin || !ViewPort) {
        // The size above is set even when nothing can be drawn, so picking can still rely on the
        // right viewport.
        return;
    }
    GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
    if (auto* D = dynamic_cast<TQuarVixModule_Default*>(ParentModule)) {
        if (TQuarvixEngine* E = D->GetCurrentEngine()) {
            if (TSnapIn_Background_Gradient* B = E->GetBackgroundSnapIn()) {
                // Drawn before the camera matrices are applied, so the gradient doesn't move with
                // the view.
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
    // The part matrices go onto the modelview stack; OpenGL then brings the normals back to unit
    // length, so a scaling matrix doesn't falsify the lighting.
    GL.glEnable(GL_NORMALIZE);
    GL.glEnable(GL_LIGHTING);
    TModuleOption_Pruefung* T = GetCurrentTest();
    TModuleOption_Messung* M = T ? GetCurrentMessung() : nullptr;
    if (T) {
        TVector3f W{};
        ViewPort->ScreenToWorld(10.0f, 0.0f, W);
        // The length of the world vector for 10 pixels across becomes the marking size. It is
        // taken anew in each frame, so it follows the current camera.
        const float MarkingSize = std::sqrt(W.x * W.x + W.y * W.y + W.z * W.z);
        GL.glEnable(GL_BLEND);
        GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Parts are drawn from both sides, so a cut or open mesh shows its inner faces; culling is
        // switched on again after the loop.
        GL.glDisable(GL_CULL_FACE);
        // The cut comes from the measurement. Without one, default options apply.
        const TQGM_CullingOptions Culling = M ? M->GetMessungHandler().Culling : TQGM_CullingOptions{};
        const bool Clipped = CullingOptionsActive(Culling, false);
        TSettings* S = GlobalSettings();
        const uint32_t PartColour = ColourOf("measurement_partcolor", 0xC0C0C0);
        // Works together with RemoveUnused after the loop: entries not asked for in this frame are
        // dropped, so the cache doesn't keep parts that are no longer drawn.
        CullingCache->ClearUsedMarks();
        const TModuleOptionMeshContainer& C = T->GetMeshContainer();
        for (int32_t i = 0; i < C.GetCount(); ++i) {
            TModuleOptionMeshContainerEntry& E = C.GetEntry(i);
            TQGM_MeshManagerEntry* ME = E.GetMeshManagerEntry();
            TGLColorSurface* Surface = ME ? ME->GetDisplaySurface() : nullptr;
            if (!Surface) {
                // A part without a display surface is passed over, while the others are still
                // drawn.
                continue;
            }
            Surface->SetMaterialColor(PartColour, 2, 128.0f);
            if (S && S->HighlightBackFaces) {
                Surface->SetMaterialColor(ColourOf("default_backfacecolor", PartColour), 1, 128.0f);
            }
            GL.glPushMatrix();
            // When cut, the part's matrix goes to the culler as an argument; otherwise it is
            // multiplied onto the GL stack. Push and pop keep it from reaching the next part.
            if (Clipped) {
                GLColour(PartColour);
                CullingCache->GetEntry(E.GetPartUUID())->Culler->RenderCulled(Culling, *ME->GetMesh(), E.GetMatrix(),
                                                                              S && S->MeshRenderEdges);
            } else {
                TOGLmatrix4f Matrix{};
                E.GetMatrix().GetOGLMatrix(Matrix);
                GL.glMultMatrixf(Matrix.data());
                Surface->Render(GlobalRenderSettings().DisplayOptions.SurfaceMode, false);
            }
            GL.glPopMatrix();
        }
        CullingCache->RemoveUnused();
        GL.glEnable(GL_CULL_FACE);
        GL.glLineWidth(2.0f);
        // From here on lines and points take the plain colour set with glColor, which lighting
        // would otherwise override.
        GL.glDisable(GL_LIGHTING);
        GLColour(0xFF9000);
        if (M) {
            TMeshMarkingHandler& MH = M->GetMarkingHandler();
            TMessungHandler& H = M->GetMessungHandler();
            // Anchors are resolved against the test's parts before anything is drawn from them, as
            // the markings belong to the measurement but are shown on this test.
            MH.ResolveMeshAnchors(C);
            MH.RenderMarkings(true, MarkingSize);
            // The first pass above was still tested against the depth of the parts. After this
            // clear, the parts can't hide the second pass or the sections.
            GL.glClear(GL_DEPTH_BUFFER_BIT);
            MH.RenderMarkings(false, MarkingSize);
            if (HasSections(H)) {
                H.Intersections->DrawSections(S && S->PointsOnSlices, ColourOf("slices_z", 0xFF0000),
                                              ColourOf("slices_y", 0x00FF00), ColourOf("slices_x", 0x0000FF));
            }
            if (GL.glPointSize) {
                GL.glPointSize(6.0f);
            }
            GLColour(0x00FFFF);
            if (ShowAnchorPoints) {
                MH.RenderAnchorPoints();
            }
            if (GL.glPointSize) {
                GL.glPointSize(1.0f);
            }
            GL.glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
            // Another depth clear, so that what the measurement draws itself lies over the
            // markings and sections.
            GL.glClear(GL_DEPTH_BUFFER_BIT);
            H.Render();
        }
        GL.glDisable(GL_BLEND);
    }
    GL.glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    // The axes that follow lie in front of the whole scene, since no depth value is left to hide
    // them.
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    GL.glDisableClientState(GL_NORMAL_ARRAY);
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
    GL.glDisable(GL_CULL_FACE);
    CoordSystemSnapIn->RenderAxes(*ViewPort);
    // Labels are placed in window pixels, so the projection changes before they are drawn and
    // after the axes, which still use the viewport's own.
    ViewPort->SetPixelProjection();
    GLColour(0x00FFFF);
    if (M) {
        TMeshMarkingHandler& MH = M->GetMarkingHandler();
        // Sets the handler's selection again from SelectedMarkingID in each frame. The mouse code
        // can therefore call DeselectAll without the user losing the highlighted label.
        MH.SelectOnly(SelectedMarkingID);
        MH.RenderLabels(ViewPort.get(), CurrentErgebnisID != 0);
    }
    GL.glEnable(GL_DEPTH_TEST);
    GL.glDisable(GL_TEXTURE_2D);
    GL.glDisable(GL_BLEND);
    GL.glDisableClientState(GL_VERTEX_ARRAY);
}

// ---- menus and toolbars ------------------------------------------------------------

void TQuarVixModule_Pruefung::RegisterMainMenu()
{
    auto Entry = [this](const char* Path, const char* Key, const char* Icon, std::function<void()> F) {
        // The handler keeps its own copy of F, because it is called long after this method has
        // returned.
        if (TModuleMenuTreeEntry* E = AddMainMenuEntry(Path, Key, cMenuPositionAppend, 0, Icon,
                                                       [F](TObject*) { Guarded(F); })) {
            E->StateMode = 2;
        }
    };
    Entry("view\\zoom\\view", "MENU_TESTING_MODE_ZOOM", "mode_zoom", [this] { SetMode(cPruefungModeZoom); });
    Entry("view\\zoom\\model", "MENU_TESTING_ZOOM_PART", "zoom_model", [this] {
        ZoomToPart();
        // ZoomToPart only sets Redraw; the event asks for the picture at once.
        Events()->FireSimpleEvent("dorender");
        UpdateToolbarState();
        UpdateMenuState();
    });
}

void TQuarVixModule_Pruefung::RegisterToolbars()
{
    if (!ToolbarHandler) {
        return;
    }
    AddOrientationBar(*ToolbarHandler, ModuleName);
    TModuleToolbarHandlerBar* Tools = ToolbarHandler->AddBar("tools", "TOOLBARHINT_TOOLS", 2, ModuleName);
    Tools->AddButton("zoom_model", "zoom_model", "TOOLBARHINT_TESTING_ZOOM_PART", [this](TObject*) {
        Guarded([this] {
            UpdateMenuState();
            ZoomToPart();
            Events()->FireSimpleEvent("dorender");
        });
    });
    auto ModeClick = [this, Tools](TObject* S) {
        // Both mode buttons share this handler, which tells them apart by comparing the sender
        // with the bar's entries.
        if (S == Tools->FindEntry("mode_zoom")) {
            SetMode(cPruefungModeZoom);
        } else if (S == Tools->FindEntry("mode_select")) {
            SetMode(cPruefungModeSelect);
        }
    };
    Tools->AddCheckButton("mode_zoom", "mode_zoom", 0, "TOOLBARHINT_TESTING_MODE_ZOOM", true, ModeClick);
    Tools->AddSpacer();
    Tools->AddCheckButton("mode_select", "mode_select", 0, "TOOLBARHINT_TESTING_MODE_SELECT", false, ModeClick);
}

void TQuarVixModule_Pruefung::UpdateToolbarState()
{
    if (ParentModule) {
        // The parent's bars are updated first, even if this module has no toolbar handler.
        ParentModule->UpdateToolbarState();
    }
    if (!ToolbarHandler) {
        return;
    }
    UpdateOrientationBar(*ToolbarHandler, ModuleName, ViewPort.get());
    if (TModuleToolbarHandlerBar* Tools = ToolbarHandler->GetBar("tools", ModuleName)) {
        if (TModuleToolbarHandlerEntry* E = Tools->FindEntry("mode_zoom")) {
            // Both buttons are set from Mode, so at most one is down, whether the mode was changed
            // by a click, by the menu or by the end of a zoom.
            E->SetDown(Mode == cPruefungModeZoom);
        }
        if (TModuleToolbarHandlerEntry* E = Tools->FindEntry("mode_select")) {
            E->SetDown(Mode == cPruefungModeSelect);
        }
    }
}

// ---- factory -----------------------------------------------------------------------

const TQuarVixModuleClass* TModuleFactory_Pruefung::GetModuleClass() const
{
    return ModuleClassOf<TQuarVixModule_Pruefung>();
}

TModuleFactory* TModuleFactory_Pruefung::GetParentFactoryClass() const
{
    return TModuleFactoryRegistrator::FindFactory("default");
}

void TModuleFactory_Pruefung::CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_Pruefung*>(Module);
    if (!M) {
        return;
    }
    // Created without a Qt parent; as long as it has none, the module's destructor is the one to
    // delete it.
    M->Frame = new TQuarVixPruefungFrame(nullptr, M);
    RegisterFrame(Handler, M->Frame, "pruefung");
}

void TModuleFactory_Pruefung::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_Pruefung*>(Module);
    if (!M) {
        return;
    }
    const char* G = "pruefung";
    // The tree, the frame and the undo manager fire these from Qt event
    // handlers: every handler is guarded.
    auto Simple = [&](const char* Name, std::function<void()> F) {
        // The stored handler copies F, while the helper itself captures by reference and is used
        // only within this method. The handlers registered below hold M as a bare pointer, so they
        // must not fire after the module is destroyed.
        Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(Name, [F] { Guarded(F); }), G);
    };
    auto Int = [&](const char* Name, std::function<void(int32_t)> F) {
        Events.RegisterEvent(
            std::make_unique<TModuleIntValueEvent>(Name, [F](int32_t V) { Guarded([&] { F(V); }); }), G);
    };
    auto Notify = [&](const char* Name, std::function<void(TObject*)> F) {
        Events.RegisterEvent(
            std::make_unique<TModuleNotifyEvent>(Name, [F](TObject* S) { Guarded([&] { F(S); }); }), G);
    };
    Int("pruefung_setcurrentoption", [M](int32_t V) { M->SetCurrentOption(V); });
    Simple("pruefung_deletecurrentoption", [M] { M->DeleteCurrentTest(); });
    Simple("pruefung_renamecurrentoption", [M] { M->RenameCurrentTest(); });
    Notify("pruefung_setcurrentmessung", [M](TObject* S) {
        auto* U = dynamic_cast<TPruefungMessungUUID*>(S);
        // A null sender or one of another type clears the current measurement instead of being
        // ignored.
        M->SetCurrentMessung(U ? &U->UUID : nullptr);
    });
    Simple("pruefung_removecurrentmessung", [M] { M->RemoveCurrentMessung(); });
    Int("pruefung_selectmarking", [M](int32_t V) { M->SelectMarking(V); });
    Int("pruefung_selectpruefpunkt", [M](int32_t V) { M->SelectPruefpunkt(V); });
    Int("pruefung_selectkennwert", [M](int32_t V) { M->SelectKennwert(V); });
    Notify("pruefung_createnew", [M](TObject*) { M->CreateNewTest(); });
    Notify("pruefung_createpruefergebnis", [M](TObject*) { M->CreatePruefergebnis(); });
    Notify("pruefung_removecurrentpruefergebnis", [M](TObject*) { M->RemoveCurrentPruefergebnis(); });
    Int("pruefung_selectcurrentpruefergebnis", [M](int32_t V) { M->SelectPruefergebnis(V); });
    Notify("pruefung_addkennwert", [M](TObject*) { M->AddKennwert(); });
    Notify("pruefung_removecurrentkennwert", [M](TObject*) { M->RemoveCurrentKennwert(); });
    Simple("pruefung_updatepruefpunkte", [M] { M->UpdatePruefpunkte(); });
    Simple("pruefung_updatemesswerte", [M] { M->UpdateMesswerte(); });
    // The frame's panels, as the module tree asks for them.
    using TShow = void (TQuarVixPruefungFrame::*)();
    // Pairs each event name with a member function of the frame, so one loop can register them
    // all.
    const std::pair<const char*, TShow> Panels[] = {
        {"pruefung_showbasetab", &TQuarVixPruefungFrame::ShowBaseTab},
        {"pruefung_showdefinitiontab", &TQuarVixPruefungFrame::ShowDefinitionTab},
        {"pruefung_showpruefpunkttab", &TQuarVixPruefungFrame::ShowPruefpunktTab},
        {"pruefung_showkennwertetab", &TQuarVixPruefungFrame::ShowKennwerteTab},
        {"pruefung_showkennwerttab", &TQuarVixPruefungFrame::ShowKennwertTab},
        {"pruefung_showpruefentab", &TQuarVixPruefungFrame::ShowPruefenTab},
        {"pruefung_showpruefergebnistab", &TQuarVixPruefungFrame::ShowPruefergebnisTab}};
    for (const auto& [Name, Show] : Panels) {
        Simple(Name, [M, Show] {
            // Checked when the event fires and not at registration, because the frame may be gone
            // by then.
            if (M->Frame) {
                (M->Frame.data()->*Show)();
            }
        });
    }
}

void TModuleFactory_Pruefung::RegisterParentMainMenu(TQuarVixModule_Virtual* Parent)
{
    if (Parent && Parent->MainMenu) {
        // The entry only carries the event's name; the handler registered for it under that name
        // does the work.
        Parent->AddMainMenuEventEntry("extras\\pruefung_createnew", "MENU_PRUEFUNG_CREATENEW", cMenuPositionAppend, 0,
                                      "modul_pruefung", "pruefung_createnew");
    }
}

void TModuleFactory_Pruefung::RegisterParentPopupMenus(TQuarVixModule_Virtual* Parent,
                                                       std::vector<std::string>& PopupEntries)
{
    if (!Parent) {
        return;
    }
    Parent->AddPopupMenuEventEntry("bauteil", "pruefung_createnew", cMenuPositionAppend, 0, "modul_pruefung",
                                   "MENU_PRUEFUNG_CREATENEW", "pruefung_createnew");
    // Tells the caller which entry was added to its menu; without a parent the list stays
    // unchanged.
    PopupEntries.push_back("pruefung_createnew");
}

void RegisterPartTestingModuleFactory()
{
    RegisterPartTestingOptionClass();
    RegisterPartTestingTreeEntries();
    // The factory is registered only if none has this name yet, so a second call adds no
    // duplicate.
    if (!TModuleFactoryRegistrator::FindFactory("pruefung")) {
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_Pruefung>());
    }
}
