// The default module's marking, visibility and zoom commands, and its view
// and module commands: view orientation, status texts, its share of the
// project, level of detail, groups and part numbers, unit conversion, the
// hand-over to the boolean and stereographic modules, centring the view,
// the scene settings, the depth range and the unsaved-changes question.
#include "modules/default/qt/Unit_QuarVixModule_Default.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace {

// The rules of ApplyMarking.
constexpr int32_t cMarkAll = 0;
constexpr int32_t cMarkNone = 1;
constexpr int32_t cMarkInvert = 2;

// The rules of ApplyVisibility.
constexpr int32_t cShowAll = 0;
constexpr int32_t cShowNone = 1;
constexpr int32_t cShowInvert = 2;
// From this rule on, the marks decide which parts are touched, and the change goes one way: the
// other parts keep the visibility they had. With parts A visible and B hidden, and B marked, this
// rule shows B and leaves A visible.
constexpr int32_t cShowMarked = 3;
constexpr int32_t cHideMarked = 4;
constexpr int32_t cHideUnmarked = 5;

// What ApplyTriangleReduction reduces to without a known menu tag.
constexpr float cDefaultReduction = 0.75f;

// The two factors are each other's reciprocal up to rounding: 25.4 * 0.03937008 is about
// 1.00000003. A part converted there and back therefore regains its size to within float
// precision, not bit for bit.
constexpr float cInchInMillimetres = 25.4f;
constexpr float cMillimetreInInches = 0.03937008f;

// Empty means that both corners coincide on all three axes. A flat box such as 10 x 10 x 0 still
// counts as filled, so a zoom to a planar part keeps its own box.
bool IsEmptyBox(const TOutbox& B)
{
    return B.Min.x == B.Max.x && B.Min.y == B.Max.y && B.Min.z == B.Max.z;
}

// The scene that carries the user's platform settings.
TQGM_MeshTree* FirstTree()
{
    // The result is null without a handler or without scenes, so callers have to test it before
    // use.
    return GlobalMeshTreeHandler && GlobalMeshTreeHandler->GetTreeCount() > 0
               ? GlobalMeshTreeHandler->GetTreeByIndex(0)
               : nullptr;
}

// The parts are drawn with the render settings' display options; they
// follow the user's view switches.
void ApplyDisplayOptions(const TSettings& S)
{
    // D refers to the shared render settings, so the assignments take effect without being stored
    // back. No redraw is requested here; that is left to the caller, as in ToggleDisplaySwitch.
    TGLDisplayOptions& D = GlobalRenderSettings().DisplayOptions;
    D.BackFaces = S.HighlightBackFaces;
    D.SurfaceMode = S.MeshRenderEdges ? 1 : 0;
}

// The colour is looked up afresh at each call, so an engine that holds this function follows later
// changes of the settings. Without settings or a colour table the answer is 0.
uint32_t ColourOfSettings(const std::string& Name)
{
    TSettings* S = GlobalSettings();
    return S && S->Colors ? S->Colors->GetColor(Name) : 0u;
}

// Whether a direct sub-group of Parent carries exactly that name.
bool HasSubGroupNamed(const TQGM_MeshTreeGroup& Parent, const std::string& Name)
{
    // The comparison is case-sensitive and stops at the direct children; the same name deeper in
    // the tree does not count as taken.
    for (int32_t i = 0; i < Parent.GetGroupCount(); ++i)
        if (Parent.GetGroup(i)->Name == Name)
            return true;
    return false;
}

// The engines follow the handler's scenes after the project changed.
void TellEnginesProjectChanged()
{
    // Each engine gets the handler before it is told of the change, so that its ProjectChanged
    // already works on the current scenes.
    TQuarvixEngineHandler& Engines = GlobalQuarvixEngineHandler();
    for (int32_t i = 0; i < Engines.GetEngineCount(); ++i) {
        Engines.GetEngine(i)->SetTreeHandler(GlobalMeshTreeHandler);
        Engines.GetEngine(i)->ProjectChanged();
    }
}

} // namespace

// Tags from 1 to 100 are percentages, while 1000 and 5000 stand for the fractions below one
// percent, 0.001 and 0.005, which a whole percentage cannot express. A tag outside the list gives
// 0, which means "no choice" and not "reduce to nothing": for tag 20 the caller gets 0.2, for tag
// 30 it gets 0 and ApplyTriangleReduction stays with its default of 0.75.
float LevelOfDetailFactorOfTag(int32_t Tag)
{
    switch (Tag) {
    case 1000:
        return 0.001f;
    case 5000:
        return 0.005f;
    case 1:
        return 0.01f;
    case 2:
        return 0.02f;
    case 5:
        return 0.05f;
    case 10:
        return 0.1f;
    case 20:
        return 0.2f;
    case 50:
        return 0.5f;
    case 75:
        return 0.75f;
    case 100:
        return 1.0f;
    default:
        return 0.0f;
    }
}

// ---------------------------------------------------------------------------
// Marking and visibility

void TQuarVixModule_Default::ApplyMarking(int32_t Rule)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    // The rule is applied to every part of the current scene first, and the listeners are told
    // once after the loop, so they see the finished selection and not the states in between.
    for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = T->GetMesh(i);
        switch (Rule) {
        case cMarkAll:
            P->SetSelected(true);
            break;
        case cMarkNone:
            P->SetSelected(false);
            break;
        case cMarkInvert:
            // Each part flips by its own state: of five parts with two marked, the other three are
            // marked afterwards.
            P->SetSelected(!P->Selected);
            break;
        default:
            break;
        }
    }
    T->NotifySelectionChanged();
    FireEvent("showinformation");
    ViewChanged();
}

// Changes the visibility of the current scene's parts according to Rule and leaves the marks
// alone. The tree's check boxes are refreshed only if the parts section shows this very scene,
// since it may be attached to another one or not exist at all.
void TQuarVixModule_Default::ApplyVisibility(int32_t Rule)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = T->GetMesh(i);
        switch (Rule) {
        case cShowAll:
            P->Visible = true;
            break;
        case cShowNone:
            P->Visible = false;
            break;
        case cShowInvert:
            P->Visible = !P->Visible;
            break;
        case cShowMarked:
            if (P->Selected)
                P->Visible = true;
            break;
        case cHideMarked:
            if (P->Selected)
                P->Visible = false;
            break;
        case cHideUnmarked:
            if (!P->Selected)
                P->Visible = false;
            break;
        default:
            break;
        }
    }
    // The check boxes of the module tree show the visibility.
    if (FPartsSection && FPartsSection->GetTree() == T)
        FPartsSection->UpdateCheckStates(true);
    Redraw = true;
    UpdatePartInformation(false);
    // The three rules that read the marks also have the information shown anew; the plain show and
    // invert rules go straight to the redraw.
    if (Rule == cShowMarked || Rule == cHideMarked || Rule == cHideUnmarked)
        FireEvent("showinformation");
    FireEvent("dorender");
}

void TQuarVixModule_Default::MarkAll(TObject*)
{
    ApplyMarking(cMarkAll);
}

void TQuarVixModule_Default::MarkNone(TObject*)
{
    ApplyMarking(cMarkNone);
}

void TQuarVixModule_Default::InvertMarks(TObject*)
{
    ApplyMarking(cMarkInvert);
}

void TQuarVixModule_Default::ShowAll(TObject*)
{
    ApplyVisibility(cShowAll);
}

void TQuarVixModule_Default::ShowNone(TObject*)
{
    ApplyVisibility(cShowNone);
}

void TQuarVixModule_Default::InvertVisibility(TObject*)
{
    ApplyVisibility(cShowInvert);
}

void TQuarVixModule_Default::ShowMarked(TObject*)
{
    ApplyVisibility(cShowMarked);
}

void TQuarVixModule_Default::HideMarked(TObject*)
{
    ApplyVisibility(cHideMarked);
}

void TQuarVixModule_Default::HideUnmarked(TObject*)
{
    ApplyVisibility(cHideUnmarked);
}

// ---------------------------------------------------------------------------
// Display switches

void TQuarVixModule_Default::ToggleTriangleMesh(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    // No marks means that the command is meant for the whole scene. With five parts, two of them
    // marked, two are flipped; with none marked, all five are.
    const bool AnyMarked = T->GetSelectedCount() > 0;
    // Each part flips on its own: mixed states stay mixed.
    for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = T->GetMesh(i);
        if (!AnyMarked || P->Selected)
            P->SetShowTriangleMesh(!P->GetShowTriangleMesh());
    }
    ViewChanged();
}

namespace {

// Flips one of the user's display switches and shows the parts with it.
void ToggleDisplaySwitch(TQuarVixModule_Default& M, bool TSettings::*Switch)
{
    TSettings* S = GlobalSettings();
    if (!S)
        return;
    // The setting is changed first and the display options are then derived from it, so the two
    // cannot drift apart. Writing the display option directly would be undone by the next
    // ApplyDisplayOptions.
    S->*Switch = !(S->*Switch);
    ApplyDisplayOptions(*S);
    M.ViewChanged();
    M.UpdateMenuState();
}

} // namespace

void TQuarVixModule_Default::ToggleBackFaces(TObject*)
{
    ToggleDisplaySwitch(*this, &TSettings::HighlightBackFaces);
}

void TQuarVixModule_Default::ToggleSharpEdges(TObject*)
{
    ToggleDisplaySwitch(*this, &TSettings::MeshRenderEdges);
}

void TQuarVixModule_Default::TogglePlatform(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    // The scene's switch is flipped and then copied to the user's settings, not the reverse.
    // ApplySettingsToTree writes the setting back into the first scene when a project is loaded or
    // cleared, so without the copy the choice would be lost there.
    T->ShowPlatform = !T->ShowPlatform;
    // Only the first scene stands for the user's platform; other scenes
    // keep their own switch.
    if (T == FirstTree())
        if (TSettings* S = GlobalSettings())
            S->ShowPlatform = T->ShowPlatform;
    ViewChanged();
    UpdateMenuState();
}

// ---------------------------------------------------------------------------
// Zoom

void TQuarVixModule_Default::ZoomMenuClick(TObject* Sender)
{
    if (!Sender || !MainMenu)
        return;
    // The sender is recognised by identity: the entry found under the path must be the same
    // object. The cast brings both pointers to the same base type before they are compared, and a
    // path without an entry simply does not match.
    auto Is = [&](const char* Path) {
        TModuleMenuTreeEntry* E = GetMainMenuEntry(Path, false);
        return E && static_cast<TObject*>(E) == Sender;
    };
    // -1 stands for a sender that is none of the zoom entries. It falls through to the end, where
    // the depth range and the view are refreshed without moving the camera. The zoom kinds must
    // therefore not be negative.
    int32_t Kind = -1;
    if (Is("view\\zoom\\all"))
        Kind = cZoomAll;
    else if (Is("view\\zoom\\platform"))
        Kind = cZoomPlatform;
    else if (Is("view\\zoom\\models"))
        Kind = cZoomModels;
    else if (Is("view\\zoom\\marked"))
        Kind = cZoomMarked;
    else if (Is("view\\zoom\\view")) {
        // This entry moves no camera itself; it puts the mouse into zoom mode and leaves before
        // the code that zooms to a box.
        SetMouseMode(cMouseModeZoom);
        return;
    }
    UpdateMenuState();
    UpdateToolbarState();
    if (Kind >= 0) {
        ZoomToKind(Kind);
        return;
    }
    UpdateDepthRange();
    ViewChanged();
}

void TQuarVixModule_Default::ZoomToKind(int32_t Kind)
{
    // A box without extent gives the camera nothing to fit, so the view falls back to the whole
    // scene in that case.
    TOutbox Box = GetZoomBox(Kind);
    if (IsEmptyBox(Box))
        Box = GetZoomBox(cZoomAll);
    ViewPort->ZoomToBox(Box);
    // The camera moved: the depth range must hold the scene from there.
    UpdateDepthRange();
    ViewChanged();
}

// ---------------------------------------------------------------------------
// View commands

void TQuarVixModule_Default::SetViewOrientationByName(const std::string& Name)
{
    struct TNamed {
        const char* Name;
        TViewPortOrientation Orientation;
    };
    static const TNamed Names[] = {
        {"orientation_iso", voIso},       {"orientation_front", voFront}, {"orientation_back", voBack},
        {"orientation_left", voLeft},     {"orientation_right", voRight}, {"orientation_top", voTop},
        {"orientation_bottom", voBottom},
    };
    // The name must match an entry exactly. An unknown name leaves the camera, the toolbar and the
    // view untouched.
    for (const TNamed& N : Names)
        if (Name == N.Name) {
            ViewPort->SetOrientation(N.Orientation);
            // The depth range depends on the viewing direction.
            UpdateDepthRange();
            UpdateToolbarState();
            ViewChanged();
            return;
        }
}

// An active snap-in has the first word; only if there is none, or it has no text to offer, does
// the mouse mode decide. In a mouse mode without a case below, both strings keep what the caller
// passed in, so the caller should set them beforehand.
void TQuarVixModule_Default::GetStatusText(std::string& Caption, std::string& Description)
{
    if (TSnapIn_Default* S = GetDefaultSnapIn()) {
        // The snap-in fills local strings, so whatever it wrote before answering false does not
        // reach the caller's texts.
        std::string A, B;
        if (S->GetStatusText(A, B)) {
            Caption = A;
            Description = B;
            return;
        }
    }
    switch (FMouseMode) {
    case cMouseModeZoom:
        Caption = GetText("STATUS_DEFAULT_CHANGEVIEW");
        Description = GetText("STATUS_DEFAULT_CHANGEVIEW_DESCRIPTION");
        break;
    case cMouseModeSelect:
        Caption = GetText("STATUS_DEFAULT_MOVEROTATE");
        Description = GetText("STATUS_DEFAULT_MOVEROTATE_DESCRIPTION");
        break;
    case cMouseModeAlign:
        // Only 1 and 2 are tested; any other flag value is shown as the Z axis. The description
        // below is the same for all three axes.
        switch (AlignToolFlag) {
        case 1:
            Caption = GetText("STATUS_DEFAULT_ALIGNX");
            break;
        case 2:
            Caption = GetText("STATUS_DEFAULT_ALIGNY");
            break;
        default:
            Caption = GetText("STATUS_DEFAULT_ALIGNZ");
            break;
        }
        Description = GetText("STATUS_DEFAULT_ALIGN_DESCRIPTION");
        break;
    case cMouseModeCenterView:
        Caption = GetText("STATUS_DEFAULT_CENTERVIEWONPOINT");
        Description = GetText("STATUS_DEFAULT_CENTERVIEWONPOINT_DESCRIPTION");
        break;
    default:
        break;
    }
}

void TQuarVixModule_Default::CenterViewHere(TObject*)
{
    // Uses the point stored in FContextPoint, which must have been set before this command runs.
    ViewPort->MoveCenterTo(FContextPoint);
    UpdateDepthRange();
    ViewChanged();
}

void TQuarVixModule_Default::StartCenterViewOnPoint(TObject*)
{
    SetMouseMode(cMouseModeCenterView);
}

void TQuarVixModule_Default::GetDepthRange(float& ANear, float& AFar)
{
    // The scene's box is turned into view space corner by corner, because after a rotation any of
    // the eight corners can be the nearest or the farthest one. Transforming Min and Max alone
    // would miss the others.
    const TOutbox Box = GetZoomBox(cZoomAll);
    float MinZ = 0.0f, MaxZ = 0.0f;
    for (int32_t k = 0; k < 8; ++k) {
        // The three low bits of k choose Min or Max for x, y and z. For k = 5, binary 101, the
        // corner is Max.x, Min.y, Max.z.
        const TVector3f C{(k & 1) ? Box.Max.x : Box.Min.x, (k & 2) ? Box.Max.y : Box.Min.y,
                          (k & 4) ? Box.Max.z : Box.Min.z};
        const float Z = ViewPort->TransformByModelMatrix(C).z;
        MinZ = k == 0 ? Z : std::min(MinZ, Z);
        MaxZ = k == 0 ? Z : std::max(MaxZ, Z);
    }
    // D is the largest distance from depth 0 in either direction. Corner depths from -30 to 12
    // give D = 30 and so a range of -60 to 60, symmetric about 0 and with room to spare.
    const float D = std::max(std::fabs(MinZ), std::fabs(MaxZ));
    // A scene without depth (or with a box that is no number) would give a
    // range without extent; the view port's own default range holds
    // anything then.
    if (!(D > 0.0f) || !std::isfinite(D)) {
        // The condition is written as !(D > 0) and not as D <= 0, because a comparison with NaN is
        // false either way and only the negated form sends it here. Infinity is caught by
        // isfinite.
        ANear = cViewPortDefaultNear;
        AFar = cViewPortDefaultFar;
        return;
    }
    // The projection shows view depths -Far..-Near, so -2d..2d holds every
    // corner, whose depths lie in -d..d.
    ANear = -2.0f * D;
    AFar = 2.0f * D;
}

// ---------------------------------------------------------------------------
// The project

void TQuarVixModule_Default::SaveToProject(TObject* Project, TXMLNode* Element)
{
    if (!Element || !GlobalMeshTreeHandler)
        return;
    GlobalMeshTreeHandler->SaveToXML(*Element->GetOrAddChild("meshtrees"), Project);
    // All engines write below this one shared node, and LoadFromProject hands the same node back
    // to each of them, so an engine has to tell its own data from that of the others.
    TXMLNode* EnginesNode = Element->GetOrAddChild("engines");
    TQuarvixEngineHandler& Engines = GlobalQuarvixEngineHandler();
    for (int32_t i = 0; i < Engines.GetEngineCount(); ++i)
        Engines.GetEngine(i)->SaveToProject(Project, EnginesNode);
}

void TQuarVixModule_Default::LoadFromProject(TObject* Project, TXMLNode* Element)
{
    // A scene that fails to load leaves the handler with its default scene;
    // the module and the engines are brought in line with that before the
    // error goes on, so nothing keeps pointing at the scenes that went.
    std::exception_ptr Failure;
    // Without an element or a handler nothing is read, but the steps after the try block still run
    // and bring the module in line with the scenes that are there.
    if (Element && GlobalMeshTreeHandler) {
        try {
            // Three forms are accepted, tried in this order: "meshtrees", then "parts" with a
            // "slide", then "parts" alone. If an element has both "meshtrees" and "parts", the
            // latter is ignored; with neither, the scenes stay as they are.
            if (const TXMLNode* Trees = Element->FindChild("meshtrees", false)) {
                GlobalMeshTreeHandler->LoadFromXML(*Trees, Project);
            } else if (const TXMLNode* Parts = Element->FindChild("parts", false)) {
                if (const TXMLNode* Slide = Element->FindChild("slide", false)) {
                    GlobalMeshTreeHandler->LoadFromProjectXML(*Parts, *Slide, Project);
                } else {
                    // The older form without a saved view: the parts alone.
                    GlobalMeshTreeHandler->Clear();
                    // The scene is used without a test, so this relies on Clear leaving a current
                    // scene behind.
                    TQGM_MeshTree* T = GlobalMeshTreeHandler->GetCurrentTree();
                    T->LoadPartsFromProjectXML(*Parts);
                    T->LoadModuleOptionsFromProjectXML(*Parts, Project);
                }
            }
        } catch (...) {
            Failure = std::current_exception();
        }
    }
    if (FPartsSection)
        FPartsSection->AttachToTree(::GetCurrentMeshTree());
    // A size of 0 or a missing matrix means that the scene brought no saved view; the camera then
    // stays where it is.
    if (TQGM_MeshTree* T = ::GetCurrentMeshTree(); T && T->ViewportSize != 0.0f && T->ViewportMatrix) {
        ViewPort->SetZoom(T->ViewportSize);
        TOGLmatrix4f M{};
        T->ViewportMatrix->GetOGLMatrix(M);
        ViewPort->SetModelMatrix(M);
        ViewPort->SetCenter(T->ViewportCentre);
    }
    // Projects come from files here; a network project sets its state
    // through "default_resetcachednetprojecttexture".
    FNetProjectState = 0;
    // The engines read their data after the scenes, since that data belongs to the project's
    // scenes. After a failed load it is skipped, as the scenes it was saved with are not there.
    TQuarvixEngineHandler& Engines = GlobalQuarvixEngineHandler();
    if (Element && !Failure)
        if (TXMLNode* EnginesNode = Element->FindChild("engines", false))
            for (int32_t i = 0; i < Engines.GetEngineCount(); ++i)
                Engines.GetEngine(i)->LoadFromProject(Project, EnginesNode);
    TellEnginesProjectChanged();
    // This overrides what the project brought along: the first scene takes its platform size and
    // platform switch from the user's settings, not from the file.
    ApplySettingsToTree();
    UpdatePartInformation(false);
    UpdatePartState();
    ResetSnapIn();
    // Comes after the scenes and the camera are settled, because the range is computed from both.
    UpdateDepthRange();
    if (Failure)
        std::rethrow_exception(Failure);
}

void TQuarVixModule_Default::ClearProject()
{
    // The current part is given up before the scenes are cleared, so that it does not refer to a
    // part that is about to go.
    SetCurrentPart(0);
    if (GlobalMeshTreeHandler)
        GlobalMeshTreeHandler->Clear();
    // Clearing may leave a fresh scene that does not know the user's platform yet, so the settings
    // are applied again before the tree section and the engines turn to it.
    ApplySettingsToTree();
    if (FPartsSection)
        FPartsSection->AttachToTree(::GetCurrentMeshTree());
    TellEnginesProjectChanged();
    FireEvent("default_clearbackstates");
    FNetProjectState = 0;
    UpdatePartInformation(false);
    UpdatePartState();
    ResetSnapIn();
    UpdateDepthRange();
}

void TQuarVixModule_Default::SetNetProjectState(int32_t State)
{
    // A value outside 0 to 2 leaves the state as it was, though the redraw is still requested. The
    // test also keeps the cast from wrapping: 256 would otherwise be stored as 0.
    if (State >= 0 && State <= 2)
        FNetProjectState = static_cast<uint8_t>(State);
    FireEvent("dorender");
}

bool TQuarVixModule_Default::HasUnsavedChanges()
{
    // The question is passed on to the engines, and the first one that says yes settles it;
    // without engines the answer is no.
    TQuarvixEngineHandler& Engines = GlobalQuarvixEngineHandler();
    for (int32_t i = 0; i < Engines.GetEngineCount(); ++i)
        if (Engines.GetEngine(i)->HasUnsavedChanges())
            return true;
    return false;
}

void TQuarVixModule_Default::ApplySettingsToTree()
{
    TSettings* S = GlobalSettings();
    if (!S)
        return;
    const TVector3f Size{S->DefaultPlatformSizeX, S->DefaultPlatformSizeY, S->DefaultPlatformSizeZ};
    // Only the first scene takes the platform settings. Further scenes keep their own size and
    // switch, which matches TogglePlatform, where only the first scene writes to the settings.
    if (TQGM_MeshTree* T = FirstTree()) {
        T->PlatformSize = Size;
        T->ShowPlatform = S->ShowPlatform;
    }
    // The built-in engine draws the platform and answers the platform's
    // zoom box.
    TQuarvixEngineHandler& Engines = GlobalQuarvixEngineHandler();
    for (int32_t i = 0; i < Engines.GetEngineCount(); ++i)
        if (auto* B = dynamic_cast<TQuarvixEngineBuiltIn*>(Engines.GetEngine(i))) {
            // The size is renewed at each call, but the colour lookup is set only where none is
            // present, so one installed elsewhere is kept.
            B->PlatformSize = Size;
            if (!B->ColorOf)
                B->ColorOf = ColourOfSettings;
        }
    ApplyDisplayOptions(*S);
}

// ---------------------------------------------------------------------------
// Level of detail

void TQuarVixModule_Default::ApplyTriangleReduction(TObject* Sender)
{
    HandleShortCut(0);
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    // As with the triangle mesh, marks limit the command to the marked parts, and no marks means
    // the whole scene.
    const bool AnyMarked = T->GetSelectedCount() > 0;
    float Fraction = cDefaultReduction;
    // A sender that is no menu entry, or one whose tag is not in the list, leaves the default
    // fraction in place.
    if (auto* Item = dynamic_cast<TModuleMenuTreeEntry*>(Sender)) {
        const float F = LevelOfDetailFactorOfTag(Item->Tag);
        if (F > 0.0f)
            Fraction = F;
    }
    bool UseAdvanced = true;
    if (TConfigHandler* C = GlobalConfigHandler())
        UseAdvanced = C->GetBoolSettingDef("default", "useadvancedlodmethod", true);
    // The reduction reports its progress through SetStatus. The call with 0 and an empty text
    // after the loop replaces the last report, so it must also be reached when no part was
    // changed.
    const TProgressCallback Progress = [this](int32_t Code, const std::string& Text) { SetStatus(Code, Text); };
    bool Changed = false;
    for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = T->GetMesh(i);
        if (AnyMarked && !P->Selected)
            continue;
        // Parts sharing a mesh share its reduction: the first one does it.
        if (P->GetEntry()->GetReductionFactor() == Fraction)
            continue;
        if (UseAdvanced)
            P->SetLevelOfDetailAdvanced(Progress, Fraction);
        else
            P->SetLevelOfDetail(Progress, Fraction);
        Changed = true;
    }
    // The scene counts as modified only if at least one part was really reduced; choosing the
    // level that the parts already have does not touch that state.
    if (Changed)
        T->SetModified();
    T->NotifyTreeChanged();
    FireEvent("dorender");
    SetStatus(0, "");
    UpdatePartInformation(false);
}

// ---------------------------------------------------------------------------
// Groups and part numbers

void TQuarVixModule_Default::CreateNewGroup(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    // The new group goes next to the current part, that is into its group; failing that, into the
    // current group, and last into the root, so that Parent is set from here on.
    TQGM_MeshTreeGroup* Parent = nullptr;
    if (TQGM_MeshTreeMesh* P = GetCurrentPart())
        Parent = P->GetGroup();
    if (!Parent)
        Parent = GetCurrentGroup();
    if (!Parent)
        Parent = T->GetRoot();
    const std::string Base = GetText("DEFAULT_NEWGROUPBASENAME");
    // A parent holds fewer groups than there are numbers, so a free one is
    // found within GetGroupCount() + 1 tries.
    std::string Name;
    // The lowest free number is taken, so gaps are filled: with "Base 1" and "Base 3" present, the
    // loop may try 1 to 3 and stops at "Base 2". With no sub-groups it tries just 1.
    for (int32_t n = 1; n <= Parent->GetGroupCount() + 1; ++n) {
        Name = Format("%s %d", Base, n);
        if (!HasSubGroupNamed(*Parent, Name))
            break;
    }
    TQGM_MeshTreeGroup* G = Parent->AddGroup(Name);
    // The project tree shows the new group, and selects it.
    T->NotifyTreeChanged();
    // The entry is looked up by the group's id after the notification, when the tree has had the
    // chance to add it. If the listener is of another kind or has no such entry, the group still
    // exists but is not selected.
    if (auto* Section = dynamic_cast<TQuarVixTreeEntry_Section_QGM_Meshes*>(T->GetListener()))
        if (TQuarVixModuleTreeEntry* E = Section->FindGroupEntry(G->GetId()))
            E->SelectNode();
}

void TQuarVixModule_Default::RemoveEmptyGroups(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    // Depth first, children before their parent; the root stays.
    T->GetRoot()->RemoveEmptyGroups();
    T->NotifyTreeChanged();
}

void TQuarVixModule_Default::RebuildPartNumbers(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    T->RenumberAllParts();
    T->NotifyTreeChanged();
}

// ---------------------------------------------------------------------------
// Unit conversion

namespace {

// Scales the marked parts (none without marks) as one undo step and
// redraws them with their new extent.
void ScaleMarkedParts(TQuarVixModule_Default& M, float Factor)
{
    // Begin and End of the undo step must stay paired, which is why a missing scene or missing
    // marks skip only the scaling and do not return early.
    M.BeginTransformUndoState(true, 3);
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (T && T->GetSelectedCount() > 0)
        T->ScaleSelected(Factor, Factor, Factor);
    M.EndTransformUndoState(true);
    M.HandleShortCut(0);
    // The range has to follow the new size: a part 10 units long becomes 254 units long with the
    // factor 25.4 and could reach beyond the old range.
    M.UpdateDepthRange();
    M.Redraw = true;
    M.UpdatePartInformation(false);
    M.FireEvent("dorender");
}

} // namespace

void TQuarVixModule_Default::ConvertInchesToMillimetres(TObject*)
{
    // The conversion is a plain scaling, and no unit is recorded here. Calling it twice therefore
    // scales twice: a length of 1 becomes 25.4 and then 645.16.
    ScaleMarkedParts(*this, cInchInMillimetres);
}

void TQuarVixModule_Default::ConvertMillimetresToInches(TObject*)
{
    ScaleMarkedParts(*this, cMillimetreInInches);
}

// ---------------------------------------------------------------------------
// Other modules

void TQuarVixModule_Default::OpenBooleanModule(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T || !GetCurrentEngine()->SupportsFeature(cEngineFeatureBoolean))
        return;
    // With marked parts the hand-over is queued and the method returns, even if there is no event
    // handler, so the message below appears only when nothing is marked.
    if (T->GetSelectedCount() > 0) {
        if (TModuleEventHandler* E = GetEventHandler())
            E->QueueStringValueEvent("activatemodule", "boolean");
        return;
    }
    ShowMessageDialog(GetText("BOOLEAN_NOPARTSSELECTED"), 2, pmbOK);
}

void TQuarVixModule_Default::ShowStereoView(TObject*)
{
    TQGM_MeshTreeMesh* P = GetCurrentPart();
    TModuleEventHandler* E = GetEventHandler();
    if (!P || !E)
        return;
    // The order matters: the module is opened at once, so that it is there to receive the queued
    // events, and it is told which part to show before it is activated. The part is passed by its
    // id, not as a pointer.
    E->FireStringValueEvent("openmodule", "stereographic");
    E->QueueIntValueEvent("stereographic_showcurrentmesh", P->GetId());
    E->QueueStringValueEvent("activatemodule", "stereographic");
}
