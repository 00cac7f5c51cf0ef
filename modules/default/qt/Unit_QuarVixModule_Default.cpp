// The default module's core: construction, activation, the scene drawing,
// the current part, group and option, the part interfaces, the transform
// undo brackets and the factory with the module's events.
#include "modules/default/qt/Unit_QuarVixModule_Default.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_ColorManager.h"
#include "mesh/model/Unit_FileImportList.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_CullingCache.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QMS_UndoManagerState_Mesh.h"
#include "modules/default/qt/Frame_Module_Extras.h"
#include "modules/default/qt/Frame_Module_VolumeCut.h"
#include "modules/default/qt/Unit_SnapIn_VolumeCut.h"
#include "modules/system/Unit_PricingHandler.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QMS_PlatformSnapIn.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OpenGL.h"

namespace {

// Capacity handed to both point buffers, the marker points and the patch outline. The outline is
// drawn as GL_LINES, so each of its segments uses up two points.
constexpr int32_t cPointBufferCapacity = 1024;

// Gives null for a null handler as well as for one of another type, so callers test the result
// before using the tree.
TQuarVixModuleTreeHandler* ModuleTree(TQuarVixTreeHandler* H)
{
    return dynamic_cast<TQuarVixModuleTreeHandler*>(H);
}

// Falls back to Default when there are no settings or they hold no colour table, so drawing works
// without a configuration.
uint32_t ColourOf(const std::string& Name, uint32_t Default)
{
    TSettings* S = GlobalSettings();
    return S && S->Colors ? S->Colors->GetColor(Name) : Default;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and lifetime

TQuarVixModule_Default::TQuarVixModule_Default(TQuarVixModuleHandler* AModuleHandler, TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Virtual(AModuleHandler, AOwner)
{
    FMouseMode = cMouseModeSelect;
    FPreviousMouseMode = cMouseModeSelect;
    FSkipNextMouseUp = false;
    FCullingCache = std::make_unique<TQGM_CullingCache>();
    FCoordSystemSnapIn = std::make_unique<TSnapIn_CoordSystem>(this);
    FMarkerPoints = std::make_unique<TGLPointVertexBuffer>(cPointBufferCapacity);
    // The collision drop-down: tag 1 tests at 1 mm, tag 2 at 2.5 mm.
    FCollisionPopup = std::make_unique<TModuleMenuTree>("collision");
    FCollisionPopup->EventHandler = GetEventHandler();
    FCollisionPopup->AddEntry("1mm", "POPUP_DEFAULT_COLLISIONDETECTION_1MM", cMenuPositionAppend, 0, "",
                              [this](TObject* S) { CollisionToleranceClick(S); })
        ->Tag = 1;
    FCollisionPopup->AddEntry("2.5mm", "POPUP_DEFAULT_COLLISIONDETECTION_2.5MM", cMenuPositionAppend, 0, "",
                              [this](TObject* S) { CollisionToleranceClick(S); })
        ->Tag = 2;
    BuildReductionPopup();
    FPatchOutline = std::make_unique<TGLPointVertexBuffer>(cPointBufferCapacity);
    // Both states start equal, so the first draw sees no change, and state 0 draws no badge. A
    // later difference between the two is what makes RenderNetProjectBadge drop its image.
    FNetProjectState = 0;
    FDrawnNetProjectState = 0;
    RegisterSettingDefaults();
    ApplySettingsToTree();
    // Added before the engines set up theirs. SwitchToVolumeCut later looks for a snap-in named
    // "volumecut" in this same handler and does nothing if it finds none.
    SnapInHandler.AddSnapIn(std::make_unique<TSnapIn_VolumeCut>(this, this));
    // A failing engine must not keep the module (and so the program) from
    // starting: each engine's set-up stands alone.
    TQuarvixEngineHandler& Engines = GlobalQuarvixEngineHandler();
    for (int32_t i = 0; i < Engines.GetEngineCount(); ++i) {
        try {
            Engines.GetEngine(i)->SetupSnapIns(&SnapInHandler, Screen);
        } catch (const std::exception&) {
        }
    }
    TModuleEventHandler* E = GetEventHandler();
    // The folder is asked for through an event. Without an event handler the pricing handler gets
    // an empty string.
    const std::string Folder = E ? E->FireGetTextEvent("getquarvixshellfolder") : std::string();
    FPricingHandler = std::make_unique<TPricingHandler>(Folder);
}

TQuarVixModule_Default::~TQuarVixModule_Default()
{
    // Reached with a section still set if Shutdown did not run. Shutdown clears the pointer after
    // removing the entry, so the entry is not removed twice.
    if (FPartsSection && TreeHandler)
        TreeHandler->RemoveEntry(FPartsSection);
    FPartsSection = nullptr;
    FCullingCache.reset();
    FPricingHandler.reset();
    FNetProjectBadge.reset();
    FCoordSystemSnapIn.reset();
    FPatchOutline.reset();
    FMarkerPoints.reset();
    FCollisionPopup.reset();
    FReductionPopup.reset();
    // The frames go before the snap-ins they show.
    for (QPointer<QWidget>& F : FFrames)
        delete F.data();
    FFrames.clear();
    SnapInHandler.Clear();
}

void TQuarVixModule_Default::SetExtrasFrame(TDefaultModuleFrame* Frame)
{
    // The pointer is kept so that the "showinformation" and "showcutoptions" events can reach the
    // frame; AdoptFrame is called besides.
    FExtrasFrame = Frame;
    AdoptFrame(Frame);
}

void TQuarVixModule_Default::ClearCullingCache()
{
    FCullingCache->Clear();
}

void TQuarVixModule_Default::RegisterSettingDefaults()
{
    TConfigHandler* C = GlobalConfigHandler();
    C->RegisterSettingDefault("slicing", "directslicedefaultlayersize", "0.1");
    C->RegisterSettingDefault("slicing", "directslicedefaultformat", "0");
    C->RegisterSettingDefault("default", "showplatformcenterlines", "0");
    // Read here and owned by the project module, which may not be there
    // (the same defaults, so the order does not matter).
    C->RegisterSettingDefault("default", "useadvancedlodmethod", "1");
    C->RegisterSettingDefault("default", "askforsavingwhiledeletion", "0");
}

void TQuarVixModule_Default::Initialize()
{
    TQuarVixModuleTreeHandler* T = ModuleTree(TreeHandler);
    // Without a module tree handler no section is made. FPartsSection then stays null, which is
    // why each use of it tests the pointer first.
    if (!T)
        return;
    auto Section = std::make_unique<TQuarVixTreeEntry_Section_QGM_Meshes>(T, GetEventHandler());
    // The entry is moved into the tree, so FPartsSection is a plain pointer that owns nothing. It
    // has to be cleared wherever the entry is removed.
    FPartsSection = static_cast<TQuarVixTreeEntry_Section_QGM_Meshes*>(T->AddRootEntry(std::move(Section)));
    // The leading colons choose the global function; the class has a method of the same name that
    // forwards to it.
    FPartsSection->AttachToTree(::GetCurrentMeshTree());
}

void TQuarVixModule_Default::Shutdown()
{
    TQuarVixModule_Virtual::Shutdown();
    if (FPartsSection) {
        // The section lets go of the mesh tree before its entry is removed. The pointer is cleared
        // afterwards so that the destructor finds nothing left to do.
        FPartsSection->AttachToTree(nullptr);
        if (TreeHandler)
            TreeHandler->RemoveEntry(FPartsSection);
        FPartsSection = nullptr;
    }
    // GL objects go while the view's context is still current.
    FNetProjectBadge.reset();
    // With the badge gone, the drawn state goes back to 0, the value that stands for no badge. If
    // drawing goes on in state 1 or 2, the image is simply built again.
    FDrawnNetProjectState = 0;
    FCullingCache->Clear();
    TQuarvixEngineHandler& Engines = GlobalQuarvixEngineHandler();
    for (int32_t i = 0; i < Engines.GetEngineCount(); ++i)
        if (auto* B = dynamic_cast<TQuarvixEngineBuiltIn*>(Engines.GetEngine(i));
            B && B->GetAttachedSnapInHandler() == &SnapInHandler)
            B->ReleaseSnapIns();
}

// ---------------------------------------------------------------------------
// Activation

void TQuarVixModule_Default::Activate()
{
    // The old tool is released and the point buffers are emptied before the engine attaches its
    // snap-ins. The state updates follow, and the render request comes last so that it shows the
    // finished state.
    SnapInHandler.ReleaseCurrentSnapIn();
    Redraw = true;
    HandleShortCut(0);
    if (TQuarvixEngine* En = GetCurrentEngine())
        En->AttachSnapIns(&SnapInHandler);
    UpdatePartState();
    SetMouseMode(cMouseModeSelect);
    UpdateMenuState();
    UpdateToolbarState();
    UpdatePartState();
    UpdatePartInformation(false);
    FireEvent("dorender");
}

void TQuarVixModule_Default::Deactivate()
{
    // Turned off here, so the next activation starts with the plain drawing in which marked parts
    // are hidden by whatever lies in front of them.
    FShowMarkedThrough = false;
    SnapInHandler.ReleaseCurrentSnapIn();
    HandleShortCut(0);
    FCullingCache->Clear();
}

// The shortcut code is ignored: whatever the value, the call empties the patch outline and the
// marker points. Callers use it with 0 as a plain reset, as does the event
// "default_resetselection".
void TQuarVixModule_Default::HandleShortCut(int32_t)
{
    FPatchOutline->Clear();
    FMarkerPoints->Clear();
}

// ---------------------------------------------------------------------------
// Drawing

void TQuarVixModule_Default::FireEvent(const char* Name) const
{
    // Without an event handler the call does nothing, so methods can fire events without a test of
    // their own.
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent(Name);
}

// Null when there is no current snap-in or it is of another kind. RenderScene then leaves out the
// tool's three drawing steps, and the update methods skip their notice to the tool.
TSnapIn_Default* TQuarVixModule_Default::GetDefaultSnapIn() const
{
    return dynamic_cast<TSnapIn_Default*>(SnapInHandler.GetCurrentSnapIn());
}

void TQuarVixModule_Default::RenderPart(TQGM_MeshTreeMesh& Part)
{
    // The width is left at 1.5 when the method returns; RenderScene sets it back to 1 after its
    // first loop over the parts.
    GL.glLineWidth(1.5f);
    // The corner brackets of a marked part are its rotation handles: shown
    // where the mouse can use them.
    const bool Handles = FMouseMode == cMouseModeSelect || FMouseMode == cMouseModeAlign;
    if (Part.Selected)
        Part.Render(FCullingCache.get(), Handles, true, ColourOf("default_highlightcolor", 0x00FF00), false);
    else
        Part.Render(FCullingCache.get(), false, false, 0, false);
}

void TQuarVixModule_Default::RenderHandles(TQGM_MeshTree& Tree)
{
    // Guards the division below, since a view without a width would give no usable handle size.
    if (ViewPort->GetWidth() <= 0)
        return;
    // Half a handle is 5 pixels at any zoom.
    const float Half = 5.0f * ViewPort->GetZoom() / static_cast<float>(ViewPort->GetWidth());
    for (int32_t i = 0; i < Tree.GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = Tree.GetMesh(i);
        if (!P->Selected)
            continue;
        // The reference point in view space; the handle is drawn there with
        // an identity model view so it faces the viewer.
        const TVector3f C = ViewPort->TransformByModelMatrix(
            TVector3f{static_cast<float>(P->Centre.x), static_cast<float>(P->Centre.y), static_cast<float>(P->Centre.z)});
        GL.glMatrixMode(GL_MODELVIEW);
        GL.glPushMatrix();
        GL.glLoadIdentity();
        GL.glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
        GL.glBegin(GL_QUADS);
        GL.glVertex3f(C.x - Half, C.y - Half, C.z);
        GL.glVertex3f(C.x + Half, C.y - Half, C.z);
        GL.glVertex3f(C.x + Half, C.y + Half, C.z);
        GL.glVertex3f(C.x - Half, C.y + Half, C.z);
        GL.glEnd();
        GL.glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
        GL.glBegin(GL_LINE_LOOP);
        GL.glVertex3f(C.x - Half, C.y - Half, C.z);
        GL.glVertex3f(C.x + Half, C.y - Half, C.z);
        GL.glVertex3f(C.x + Half, C.y + Half, C.z);
        GL.glVertex3f(C.x - Half, C.y + Half, C.z);
        GL.glEnd();
        GL.glPopMatrix();
    }
}

// Draws one frame in layers: background, platform background, parts, platform, patch outline,
// marked parts if shown through, the tool's scene, then markers, sections, the tool's overlay,
// handles, axes and finally the logo or badge. Clearing the depth buffer between layers puts the
// later ones in front whatever their distance, so moving a step changes what covers what.
void TQuarVixModule_Default::RenderScene()
{
    // Done on every frame and before the test below, so the view follows the window's size even
    // while nothing can be drawn yet. RenderHandles relies on the width set here.
    if (Screen)
        ViewPort->SetViewport(Screen->GetLeft(), Screen->GetTop(), Screen->GetWidth(), Screen->GetHeight());
    // The GL functions are pointers. While these two are unset nothing may be called through GL,
    // so the frame is skipped.
    if (!GL.glClear || !GL.glBegin)
        return;
    TQGM_MeshTree* Tree = ::GetCurrentMeshTree();
    // Cleared before the test for a tree, so a missing tree gives an empty view and not the
    // previous picture.
    GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!Tree)
        return;
    TSnapIn_Default* Current = GetDefaultSnapIn();
    TQuarvixEngine* Engine = GetCurrentEngine();
    GL.glShadeModel(GL_SMOOTH);
    GL.glLineWidth(1.0f);
    // The gradient is drawn with the identity as model view; ApplyMatrices puts the real view in
    // place after it and before anything that belongs to the model.
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
    GL.glDisable(GL_LINE_SMOOTH);
    GL.glDisable(GL_POLYGON_SMOOTH);
    if (Engine)
        if (TSnapIn_Background_Gradient* B = Engine->GetBackgroundSnapIn())
            B->Render(*ViewPort);
    ViewPort->ApplyMatrices();
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_INDEX_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glEnable(GL_CULL_FACE);
    GL.glEnable(GL_DEPTH_TEST);
    GL.glDisable(GL_LIGHTING);
    // The parts' surfaces switch lighting on for themselves; they are lit
    // by the default light of the context, a head light (set while the
    // model view is the identity), and placements may scale.
    GL.glEnable(GL_LIGHT0);
    GL.glEnable(GL_NORMALIZE);
    // With back faces highlighted, the inside of an open part shows in the
    // back-face colour the parts set.
    if (GL.glLightModeli)
        GL.glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GlobalRenderSettings().DisplayOptions.BackFaces ? 1 : 0);
    // Null when there is no engine or the tree hides its platform. The one pointer governs both
    // platform steps, the background before the parts and the scene after them.
    TSnapIn_Platform* Platform = Engine && Tree->ShowPlatform ? Engine->GetPlatformSnapIn() : nullptr;
    if (Platform)
        Platform->RenderBackground(*ViewPort);
    if (Current)
        Current->RenderBackground(*ViewPort);
    // Opens the bookkeeping that RemoveUnused closes further down: cache entries not used in this
    // frame are dropped there. The removal has to wait for the second pass over the marked parts,
    // or entries needed by that pass would be thrown away and rebuilt on each frame.
    FCullingCache->ClearUsedMarks();

    for (int32_t i = 0; i < Tree->GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = Tree->GetMesh(i);
        // These parts come in the second pass below. While a tool is current they are drawn here
        // as well, so they appear in both passes.
        if (FShowMarkedThrough && !Current && P->Selected)
            continue;
        RenderPart(*P);
    }
    GL.glLineWidth(1.0f);
    if (Platform)
        Platform->RenderScene(*ViewPort);
    if (FPatchOutline->PointCount() > 0) {
        GL.glLineWidth(3.0f);
        GL.glDisable(GL_LIGHTING);
        GL.glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
        // The buffer holds positions alone. With the normal array left on, GL would read normals
        // through whatever pointer was set last, so it is off for this draw and on again
        // afterwards.
        GL.glDisableClientState(GL_NORMAL_ARRAY);
        GL.glVertexPointer(3, GL_FLOAT, 0, FPatchOutline->GetPoints());
        GL.glDrawArrays(GL_LINES, 0, FPatchOutline->PointCount());
        GL.glEnableClientState(GL_NORMAL_ARRAY);
        GL.glLineWidth(1.0f);
    }
    if (FShowMarkedThrough) {
        // With the depths gone, the marked parts pass the depth test everywhere and cover the
        // parts that stand in front of them.
        GL.glClear(GL_DEPTH_BUFFER_BIT);
        for (int32_t i = 0; i < Tree->GetMeshCount(); ++i) {
            TQGM_MeshTreeMesh* P = Tree->GetMesh(i);
            if (!P->Selected)
                continue;
            // The flag is raised for this one draw so that hidden marked parts show too, then put
            // back; the scene's own visibility is unchanged after the frame.
            const bool WasVisible = P->Visible;
            P->Visible = true;
            RenderPart(*P);
            P->Visible = WasVisible;
        }
    }
    FCullingCache->RemoveUnused();
    if (Current)
        Current->RenderScene(*ViewPort);
    // From here on the scene's depths no longer count, so markers, sections and the tool's overlay
    // lie on top of the parts.
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    GL.glLineWidth(2.0f);
    GL.glDisable(GL_LIGHTING);
    GL.glColor4f(0.0f, 144.0f / 255.0f, 1.0f, 1.0f);
    if (FMarkerPoints->PointCount() > 0) {
        GL.glPointSize(3.0f);
        GL.glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
        GL.glDisableClientState(GL_NORMAL_ARRAY);
        GL.glVertexPointer(3, GL_FLOAT, 0, FMarkerPoints->GetPoints());
        GL.glDrawArrays(GL_POINTS, 0, FMarkerPoints->PointCount());
        GL.glEnableClientState(GL_NORMAL_ARRAY);
    }
    Tree->RenderAllSections(true);
    GL.glLineWidth(1.0f);
    if (Current)
        Current->RenderOverlay(*ViewPort);
    GL.glPointSize(1.0f);
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    GL.glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    // The vertex arrays are off from here because the handles below are drawn point by point with
    // glBegin.
    GL.glDisableClientState(GL_VERTEX_ARRAY);
    GL.glDisableClientState(GL_NORMAL_ARRAY);
    // The same two mouse modes in which RenderPart shows the corner brackets. Depth is cleared
    // again, so no part or overlay hides a handle.
    if (FMouseMode == cMouseModeSelect || FMouseMode == cMouseModeAlign) {
        GL.glClear(GL_DEPTH_BUFFER_BIT);
        RenderHandles(*Tree);
    }
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
    GL.glDisable(GL_CULL_FACE);
    FCoordSystemSnapIn->RenderAxes(*ViewPort);
    // From here coordinates are pixels and no longer model units, so anything placed in the scene
    // has to be drawn before this line.
    ViewPort->SetPixelProjection();
    // The engine's logo has precedence: while there is one, the network project badge is not
    // drawn.
    if (Engine && Engine->GetLogoSnapIn())
        Engine->GetLogoSnapIn()->Render(*ViewPort);
    else
        RenderNetProjectBadge();
    GL.glDisable(GL_BLEND);
}

namespace {

// The badge images: a resource of that name when the program has one, else
// a small drawn tag (blue for an editable network project, grey for a
// read-only one), so the state is always visible.
std::vector<uint8_t> BadgePixels(const std::string& Name, int32_t& W, int32_t& H)
{
    W = 24;
    H = 24;
    // The exact name "netproject_readonly" gives grey, 140 in all three channels; any other name
    // gives the blue of 40, 110, 220.
    const bool ReadOnly = Name == "netproject_readonly";
    const uint8_t R = ReadOnly ? 140 : 40, G = ReadOnly ? 140 : 110, B = ReadOnly ? 140 : 220;
    // Four bytes a pixel, 24 * 24 * 4 = 2304 in all. The cast comes first so that the product is
    // worked out as size_t.
    std::vector<uint8_t> P(static_cast<size_t>(W) * H * 4);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // A white frame two pixels wide: columns and rows 0, 1, 22 and 23.
            const bool Border = x < 2 || y < 2 || x >= W - 2 || y >= H - 2;
            // Pixels lie row after row. The pixel x = 3, y = 2 starts at byte (2 * 24 + 3) * 4 =
            // 204.
            uint8_t* Q = &P[(static_cast<size_t>(y) * W + x) * 4];
            Q[0] = Border ? 255 : R;
            Q[1] = Border ? 255 : G;
            Q[2] = Border ? 255 : B;
            // Alpha 230 of 255, about 90 percent, for frame and inside alike.
            Q[3] = 230;
        }
    return P;
}

} // namespace

void TQuarVixModule_Default::LoadBadgeTexture(const std::string& Name)
{
    FNetProjectBadge = std::make_unique<TSnapIn_Logo>(this);
    int32_t W = 0, H = 0;
    const std::vector<uint8_t> P = BadgePixels(Name, W, H);
    // If the image is refused, the badge object stays in place with a size of 0. Since it is not
    // null, RenderNetProjectBadge does not try to load it again on every frame.
    if (!FNetProjectBadge->SetImage(W, H, P.data(), P.size())) {
        FNetProjectBadgeWidth = 0;
        FNetProjectBadgeHeight = 0;
        return;
    }
    FNetProjectBadgeWidth = W;
    FNetProjectBadgeHeight = H;
}

// Builds the badge while drawing, when the GL context is in use, and keeps it until the state
// changes. Going from 1 to 2 drops the old image, notes 2 as drawn and loads the read-only one;
// states other than 1 and 2 draw nothing.
void TQuarVixModule_Default::RenderNetProjectBadge()
{
    if (FNetProjectState != FDrawnNetProjectState)
        FNetProjectBadge.reset();
    // Noted before the return below, so that a change to state 0 is also recorded and the badge is
    // dropped just once.
    FDrawnNetProjectState = FNetProjectState;
    if (FNetProjectState != 1 && FNetProjectState != 2)
        return;
    if (!FNetProjectBadge)
        LoadBadgeTexture(FNetProjectState == 1 ? "netproject" : "netproject_readonly");
    FNetProjectBadge->Render(*ViewPort);
}

// ---------------------------------------------------------------------------
// Current part, group and option

TQGM_MeshTree* TQuarVixModule_Default::GetCurrentMeshTree()
{
    return ::GetCurrentMeshTree();
}

// The selection is kept as an id and looked up on each call, so a part that has left the tree
// gives null or the single remaining part, not a dangling pointer. The single-part fallback does
// not write FCurrentPartId, which can be 0 while this returns a part.
TQGM_MeshTreeMesh* TQuarVixModule_Default::GetCurrentPart()
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return nullptr;
    TQGM_MeshTreeMesh* P = FCurrentPartId != 0 ? T->FindMeshById(FCurrentPartId) : nullptr;
    // A scene of a single part always has it as its current part.
    if (!P && T->GetMeshCount() == 1)
        P = T->GetMesh(0);
    return P;
}

// Id 0 means no group. The group is searched from the tree's root at each call, so nothing here
// holds on to a deleted one.
TQGM_MeshTreeGroup* TQuarVixModule_Default::GetCurrentGroup()
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T || FCurrentGroupId == 0)
        return nullptr;
    return T->GetRoot()->FindGroupById(FCurrentGroupId);
}

TModuleOption* TQuarVixModule_Default::GetCurrentPartOption()
{
    TQGM_MeshTreeMesh* P = GetCurrentPart();
    // Null in three cases: no current part, no option chosen, or a part without options.
    if (!P || FCurrentOptionId == 0 || !P->HasModuleOptions())
        return nullptr;
    return P->GetModuleOptions().FindOptionById(FCurrentOptionId);
}

// Selects a part without moving the focus in the module tree; SetCurrentPart builds on it. For an
// unchanged id the three ids stay as they are, but the sub-modules, menus and information are
// refreshed all the same.
void TQuarVixModule_Default::SetCurrentPartWithoutFocus(int32_t PartId)
{
    if (PartId != FCurrentPartId) {
        // All three ids are cleared before the lookup, so an unknown id ends in no selection and
        // not in a half-changed one. An option belongs to its part, so it is given up with it.
        FCurrentPartId = 0;
        FCurrentGroupId = 0;
        FCurrentOptionId = 0;
        TQGM_MeshTree* T = ::GetCurrentMeshTree();
        if (PartId != 0 && T)
            if (TQGM_MeshTreeMesh* P = T->FindMeshById(PartId)) {
                FCurrentPartId = P->GetId();
                FCurrentGroupId = P->GetGroup() ? P->GetGroup()->GetId() : 0;
            }
    }
    NotifyPartSubModules();
    UpdateToolMenus();
    UpdateMenuState();
    UpdatePartInformation(true);
}

void TQuarVixModule_Default::SetCurrentGroup(int32_t GroupId)
{
    // Choosing the current group again leaves the part and option alone. A new group clears both,
    // and an id not found in the tree leaves no group chosen.
    if (GroupId == FCurrentGroupId)
        return;
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    TQGM_MeshTreeGroup* G = T ? T->GetRoot()->FindGroupById(GroupId) : nullptr;
    FCurrentGroupId = G ? G->GetId() : 0;
    FCurrentPartId = 0;
    FCurrentOptionId = 0;
}

TQuarVixTreeEntry_QGM_Mesh* TQuarVixModule_Default::FindPartTreeEntry(int32_t PartId) const
{
    return FPartsSection && PartId != 0 ? FPartsSection->FindPartEntry(PartId) : nullptr;
}

void TQuarVixModule_Default::SetCurrentPart(int32_t PartId)
{
    // Runs first because it settles FCurrentPartId: an id not found in the tree becomes 0, and the
    // code below then clears the tree's focus instead of selecting an entry.
    SetCurrentPartWithoutFocus(PartId);
    TModuleEventHandler* E = GetEventHandler();
    // Asked before the tree entry is selected, since that can move the focus. If a control was
    // active, "setactivecontrol" is fired further down.
    TControl* Focused = E ? E->FireControlEvent("getactivecontrol") : nullptr;
    TQuarVixModuleTreeHandler* T = ModuleTree(TreeHandler);
    if (T) {
        // The selection comes from here: the entry's focus must not make
        // the part current once more.
        T->BeginSilent();
        if (TQuarVixTreeEntry_QGM_Mesh* Entry = FindPartTreeEntry(FCurrentPartId))
            Entry->SelectNode();
        else
            T->SetFocusedEntry(nullptr);
        T->EndSilent();
    }
    UpdateToolMenus();
    if (E && Focused)
        E->FireNotifyEvent("setactivecontrol", nullptr);
    // The update inside SetCurrentPartWithoutFocus kept the sections; this one passes false and so
    // reapplies the culling as well.
    UpdatePartInformation(false);
}

void TQuarVixModule_Default::SetCurrentPartOption(int32_t OptionId)
{
    if (TQGM_MeshTreeMesh* P = GetCurrentPart()) {
        TModuleOption* O = P->HasModuleOptions() ? P->GetModuleOptions().FindOptionById(OptionId) : nullptr;
        // An id the part does not have becomes 0. Without a current part the stored id is left as
        // it is, and the sub-modules are told in either case.
        FCurrentOptionId = O ? O->GetId() : 0;
    }
    NotifyPartSubModules();
}

void TQuarVixModule_Default::DeleteCurrentPartOption()
{
    TModuleOption* O = GetCurrentPartOption();
    TQGM_MeshTreeMesh* P = GetCurrentPart();
    if (!O || !P)
        return;
    // Cleared before the removal, so GetCurrentPartOption no longer returns the option while it is
    // being taken out.
    FCurrentOptionId = 0;
    P->GetModuleOptions().RemoveOption(O);
    // The option's tree entry must not outlive the option.
    UpdateCurrentPartTreeEntry();
    NotifyPartSubModules();
}

void TQuarVixModule_Default::NotifyPartSubModules()
{
    // Child modules that do not implement the interface are passed over.
    for (int32_t i = 0; i < GetChildModuleCount(); ++i)
        if (auto* S = dynamic_cast<IBauteilSubModuleInterface*>(GetChildModule(i)))
            S->CurrentPartChanged();
}

void TQuarVixModule_Default::RefreshMeshTree()
{
    if (TQGM_MeshTree* T = ::GetCurrentMeshTree())
        T->NotifyTreeChanged();
}

void TQuarVixModule_Default::AddCurrentPartToOptionContainer(TModuleOptionMeshContainer* Container)
{
    TQGM_MeshTreeMesh* P = GetCurrentPart();
    if (!P || !Container)
        return;
    Container->AddEntry(P->UUID, P->GetEntry(), P->GetMatrix());
}

TModuleOptionHandler* TQuarVixModule_Default::GetCurrentPartOptions()
{
    TQGM_MeshTreeMesh* P = GetCurrentPart();
    return P ? &P->GetModuleOptions() : nullptr;
}

void TQuarVixModule_Default::UpdateCurrentPartTreeEntry()
{
    TQGM_MeshTreeMesh* P = GetCurrentPart();
    if (TQuarVixTreeEntry_QGM_Mesh* E = P ? FindPartTreeEntry(P->GetId()) : nullptr)
        E->UpdateOptionEntries();
}

void TQuarVixModule_Default::FocusCurrentPartTreeEntry()
{
    TQGM_MeshTreeMesh* P = GetCurrentPart();
    TQuarVixModuleTreeHandler* T = ModuleTree(TreeHandler);
    // Works from GetCurrentPart, so the only part of a scene gets the focus even when
    // FCurrentPartId is 0. The silent bracket keeps the selected entry from making the part
    // current again.
    if (TQuarVixTreeEntry_QGM_Mesh* E = P ? FindPartTreeEntry(P->GetId()) : nullptr) {
        if (T)
            T->BeginSilent();
        E->SelectNode();
        if (T)
            T->EndSilent();
    }
}

TQuarVixTreeOptionEntry* TQuarVixModule_Default::FindCurrentPartOptionTreeEntry(TModuleOption* Option)
{
    TQGM_MeshTreeMesh* P = GetCurrentPart();
    TQuarVixTreeEntry_QGM_Mesh* E = P && Option ? FindPartTreeEntry(P->GetId()) : nullptr;
    return E ? E->FindChild<TQuarVixTreeOptionEntry>(Option->GetId()) : nullptr;
}

TSetStatusMethod TQuarVixModule_Default::GetSetStatusMethod()
{
    return [this](int32_t Code, const std::string& Text) { SetStatus(Code, Text); };
}

void TQuarVixModule_Default::ReapplyCulling()
{
    FCullingCache->Clear();
    if (TQGM_MeshTree* T = ::GetCurrentMeshTree()) {
        // The tree's own options are copied and set again unchanged. The call is made for what
        // setting them does after the cache was emptied, not for a new value.
        const TQGM_CullingOptions O = T->GetCullingOptions();
        T->SetCullingOptions(O);
    }
}

// Passes a change on in three steps: the culling unless KeepSections is set, then the current
// tool, then the extras frame. The frame is reached through two events that RegisterEvents ties to
// it, so this method needs no pointer to it.
void TQuarVixModule_Default::UpdatePartInformation(bool KeepSections)
{
    if (!KeepSections)
        ReapplyCulling();
    if (TSnapIn_Default* S = GetDefaultSnapIn())
        S->PartInformationChanged(KeepSections);
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireSimpleEvent("showinformation");
        E->FireSimpleEvent("showcutoptions");
    }
}

void TQuarVixModule_Default::UpdatePartState()
{
    ReapplyCulling();
    if (TSnapIn_Default* S = GetDefaultSnapIn())
        S->PartStateChanged();
    UpdateToolMenus();
}

void TQuarVixModule_Default::RestoreCurrentSelection()
{
    // Both calls get the ids already stored. As the part id is unchanged,
    // SetCurrentPartWithoutFocus does not clear the option checked just before; the effect is to
    // repeat the notices and bring the tree's focus back.
    SetCurrentPartOption(FCurrentOptionId);
    SetCurrentPart(FCurrentPartId);
}

// Prefers the engine named by the tree, then the first one of type 0. It throws if there is
// neither, so a returned pointer is not null; a tree with an empty engine name goes to the second
// choice.
TQuarvixEngine* TQuarVixModule_Default::GetCurrentEngine()
{
    TQuarvixEngineHandler& H = GlobalQuarvixEngineHandler();
    if (TQGM_MeshTree* T = ::GetCurrentMeshTree())
        if (TQuarvixEngine* E = H.FindEngine(T->EngineName); E && !T->EngineName.empty())
            return E;
    if (TQuarvixEngine* E = H.GetFirstEngineOfType(0))
        return E;
    throw Exception("engine type not found!");
}

void TQuarVixModule_Default::UpdateToolMenus()
{
    TQuarvixEngine* E = GetCurrentEngine();
    // The part commands need both a current part and an engine that supports them. The two tool
    // entries below depend on the engine alone.
    const bool PartEnabled = GetCurrentPart() != nullptr && E->SupportsFeature(cEngineFeaturePartCommands);
    if (!ToolbarHandler)
        return;
    if (TModuleToolbarHandlerBar* B = ToolbarHandler->GetBar("bauteil"))
        for (int32_t i = 0; i < B->GetEntryCount(); ++i)
            B->GetEntry(i)->SetEnabled(PartEnabled);
    if (TModuleToolbarHandlerBar* B = ToolbarHandler->GetBar("tools")) {
        if (TModuleToolbarHandlerEntry* X = B->FindEntry("tool_boolean"))
            X->SetEnabled(E->SupportsFeature(cEngineFeatureBoolean));
        if (TModuleToolbarHandlerEntry* X = B->FindEntry("tool_volumecut"))
            X->SetEnabled(E->SupportsFeature(cEngineFeatureVolumeCut));
    }
}

// ---------------------------------------------------------------------------
// Undo

void TQuarVixModule_Default::BeginTransformUndoState(bool OnlyMarked, uint8_t Kind)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    TQMS_UndoManager* U = GlobalUndoManager();
    // With OnlyMarked and nothing marked no state is opened, and EndTransformUndoState then has
    // nothing to push.
    if (!T || !U || (OnlyMarked && T->GetSelectedCount() == 0))
        return;
    // Made with the manager, the state is its open one until pushed.
    auto* S = new TQMS_UndoManagerState_MeshTransform(U, Kind, T);
    // The parts are recorded before they move, so this has to be called ahead of the
    // transformation; EndTransformUndoState adds the matrices reached after it.
    for (int32_t i = 0; i < T->GetMeshCount(); ++i)
        if (!OnlyMarked || T->GetMesh(i)->Selected)
            S->AddPart(*T->GetMesh(i));
    FOpenTransform.reset(S);
}

void TQuarVixModule_Default::EndTransformUndoState(bool OnlyMarked)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    TQMS_UndoManager* U = GlobalUndoManager();
    // Moved out first, so no open transform remains however the method ends. The state is pushed
    // if it is still the manager's open one; if another has taken its place, it is freed here.
    std::unique_ptr<TQMS_UndoManagerState_MeshTransform> S = std::move(FOpenTransform);
    if (T && U && S && U->GetOpenState() == S.get()) {
        // Goes by the marks as they are now. Pass the same OnlyMarked as at the start and leave
        // the marks unchanged in between, so that the parts given an end matrix are the ones
        // recorded.
        for (int32_t i = 0; i < T->GetMeshCount(); ++i)
            if (!OnlyMarked || T->GetMesh(i)->Selected)
                S->SetAfterMatrix(*T->GetMesh(i));
        U->PushState(std::move(S));
    }
    FireEvent("quarvix_updateundomenu");
}

void TQuarVixModule_Default::PushPartAddedUndoState(TQGM_MeshTreeMesh* Part)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (T && Part && GlobalUndoManager())
        GlobalUndoManager()->PushState(
            std::make_unique<TQMS_UndoManagerState_MeshAdd>(GlobalUndoManager(), T, *Part));
    FireEvent("quarvix_updateundomenu");
}

void TQuarVixModule_Default::PushPartDeletedUndoState(TQGM_MeshTreeMesh* Part)
{
    // The state is built from the part itself, so call this while the part still exists, before it
    // is deleted.
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (T && Part && GlobalUndoManager())
        GlobalUndoManager()->PushState(
            std::make_unique<TQMS_UndoManagerState_MeshDelete>(GlobalUndoManager(), T, *Part));
    FireEvent("quarvix_updateundomenu");
}

void TQuarVixModule_Default::PushPartsDeletedUndoState(bool OnlyMarked)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (T && GlobalUndoManager()) {
        // One state takes in all the deleted parts, so a single undo step covers them together. As
        // with a single part, it must be filled before the parts go.
        auto S = std::make_unique<TQMS_UndoManagerState_MeshesDelete>(GlobalUndoManager(), T);
        for (int32_t i = 0; i < T->GetMeshCount(); ++i)
            if (!OnlyMarked || T->GetMesh(i)->Selected)
                S->AddDeletedPart(*T->GetMesh(i));
        GlobalUndoManager()->PushState(std::move(S));
    }
    FireEvent("quarvix_updateundomenu");
}

// ---------------------------------------------------------------------------
// Scenes, snap-ins, idle

void TQuarVixModule_Default::StoreTreeView()
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    // Matrix, zoom and centre are kept in the tree itself, so each tree has its own view.
    // RestoreTreeView reads back these three values.
    TViewPortStatus St;
    ViewPort->SaveStatus(St);
    T->ViewportMatrix = std::make_unique<TMMatrix>();
    T->ViewportMatrix->SetFromOGLMatrix(St.Matrix);
    T->ViewportSize = St.Zoom;
    T->ViewportCentre = St.Center;
}

void TQuarVixModule_Default::RestoreTreeView()
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    // A size of 0 or a missing matrix means no view was stored for this tree; it is then shown in
    // the isometric view, zoomed to everything.
    if (T->ViewportSize != 0.0f && T->ViewportMatrix) {
        ViewPort->SetZoom(T->ViewportSize);
        TOGLmatrix4f M{};
        T->ViewportMatrix->GetOGLMatrix(M);
        ViewPort->SetModelMatrix(M);
        ViewPort->SetCenter(T->ViewportCentre);
        return;
    }
    ViewPort->SetOrientation(voIso);
    ViewPort->ZoomToBox(GetZoomBox(cZoomAll));
}

TOutbox TQuarVixModule_Default::GetZoomBox(int32_t Kind)
{
    return GetCurrentEngine()->GetZoomBox(::GetCurrentMeshTree(), Kind);
}

void TQuarVixModule_Default::SetMeshTree(int32_t TreeId)
{
    if (!GlobalMeshTreeHandler || TreeId == GlobalMeshTreeHandler->GetCurrentTreeId())
        return;
    // View and selection are dealt with while the old tree is still current: the view must be
    // saved into that tree, and the selected ids belong to it.
    StoreTreeView();
    SetCurrentPart(0);
    GlobalMeshTreeHandler->SetCurrentTreeId(TreeId);
    if (FPartsSection)
        FPartsSection->AttachToTree(::GetCurrentMeshTree());
    // The cache was filled from the old tree's parts and must not serve the new one.
    FCullingCache->Clear();
    Redraw = true;
    HandleShortCut(0);
    ResetSnapIn();
    UpdateMenuState();
    ResetSnapIn();
    UpdatePartInformation(false);
    UpdatePartState();
    // Comes after the tools and information have been reset for the new tree, so the stored view
    // is the one left in place.
    RestoreTreeView();
    UpdateDepthRange();
}

void TQuarVixModule_Default::ResetSnapIn()
{
    // The engine of the current tree decides which tool is the default, so this must follow a
    // change of tree, as it does in SetMeshTree.
    if (TQuarvixEngine* E = GetCurrentEngine())
        E->ActivateDefaultTool(&SnapInHandler);
    HandleShortCut(0);
    FireEvent("dorender");
    UpdatePartInformation(false);
    UpdatePartState();
}

void TQuarVixModule_Default::SwitchToVolumeCut()
{
    if (!SnapInHandler.FindSnapIn("volumecut"))
        return;
    // The frame is made on first use. The search through FFrames keeps later switches from
    // adopting the same frame again.
    if (TDefaultModuleFrame_VolumeCut* F = GetVolumeCutFrame(this, nullptr);
        F && std::find(FFrames.begin(), FFrames.end(), F) == FFrames.end())
        AdoptFrame(F);
    SnapInHandler.SetCurrentSnapIn("volumecut");
    FireEvent("dorender");
}

void TQuarVixModule_Default::MarkPartChanged()
{
    // Sets a flag and no more. The update waits for ApplicationIdle, so many changes in a row cost
    // a single refresh.
    FPartChanged = true;
}

void TQuarVixModule_Default::ApplicationIdle()
{
    if (FPartChanged) {
        UpdatePartInformation(false);
        FPartChanged = false;
    }
    GetCurrentEngine()->Idle();
    if (TSnapIn_Default* S = GetDefaultSnapIn())
        S->Idle();
}

void TQuarVixModule_Default::ZoomToMarked()
{
    ZoomToKind(cZoomMarked);
}

// ---------------------------------------------------------------------------
// The factory and the module's events

const TQuarVixModuleClass* TModuleFactory_Default::GetModuleClass() const
{
    return ModuleClassOf<TQuarVixModule_Default>();
}

// Makes the extras frame for a default module and does nothing for another kind. The frame has no
// parent widget; it is handed to the module and then registered as "default_extras".
void TModuleFactory_Default::CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_Default*>(Module);
    if (!M)
        return;
    auto* F = new TDefaultModuleFrame(nullptr, M);
    M->SetExtrasFrame(F);
    RegisterFrame(Handler, F, "default_extras");
}

// Ties event names to methods of this one module. The handlers hold a plain pointer to it, so the
// events must not be fired once the module is gone.
void TModuleFactory_Default::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_Default*>(Module);
    if (!M)
        return;
    const char* G = "default";
    auto Simple = [&](const char* Name, std::function<void()> F) {
        Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(Name, std::move(F)), G);
    };
    auto Notify = [&](const char* Name, void (TQuarVixModule_Default::*F)(TObject*)) {
        // The inner handler copies M and F because it outlives this function; the helpers
        // themselves may capture by reference, as they are used only in here.
        Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>(Name, [M, F](TObject* S) { (M->*F)(S); }), G);
    };
    auto Int = [&](const char* Name, std::function<void(int32_t)> F) {
        Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(Name, std::move(F)), G);
    };
    Int("default_setcurrentbauteilwithoutfocus", [M](int32_t V) { M->SetCurrentPartWithoutFocus(V); });
    // The same action as the event above under a second name; both leave the tree's focus alone,
    // unlike "default_setcurrentbauteil".
    Int("default_setcurrentmesh", [M](int32_t V) { M->SetCurrentPartWithoutFocus(V); });
    Int("default_setcurrentbauteil", [M](int32_t V) { M->SetCurrentPart(V); });
    Int("default_setcurrentbauteiloption", [M](int32_t V) { M->SetCurrentPartOption(V); });
    Simple("default_setfocustocurrentbauteilorgroup", [M] { M->FocusCurrentPartTreeEntry(); });
    Events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                             "loadktwlist", [M](const std::string& F) { M->LoadKtwList(F); }),
                         G);
    // Printing the scene is not offered; the event stays so callers find it.
    Simple("printcurrentscene", [] {});
    // One event for each export type, all leading to ExportCurrentPart. Type is copied into the
    // handler under its own name because before C++20 a structured binding cannot be captured
    // directly.
    for (const auto& [Name, Type] : DefaultExportEvents())
        Events.RegisterEvent(
            std::make_unique<TModuleNotifyEvent>(Name, [M, Type = Type](TObject*) { M->ExportCurrentPart(Type); }), G);
    Notify("default_slice_export", &TQuarVixModule_Default::SliceCurrentPart);
    Notify("default_sliceselected", &TQuarVixModule_Default::SliceMarkedToSliceGroup);
    // No ZPR writer exists; the event stays so callers find it.
    Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>("default_exportzpr", [](TObject*) {}), G);
    Notify("default_menu_createnewgroup", &TQuarVixModule_Default::CreateNewGroup);
    Notify("default_menu_removeemptygroups", &TQuarVixModule_Default::RemoveEmptyGroups);
    Notify("default_menu_rebuildpartnumbers", &TQuarVixModule_Default::RebuildPartNumbers);
    Notify("default_menu_stereoview", &TQuarVixModule_Default::ShowStereoView);
    Simple("default_applysettingstodefaulttree", [M] { M->ApplySettingsToTree(); });
    Simple("default_bauteilhassomehowchanged", [M] { M->MarkPartChanged(); });
    Notify("default_markallmodels", &TQuarVixModule_Default::MarkAll);
    Notify("default_marknomodels", &TQuarVixModule_Default::MarkNone);
    Notify("default_invertmarkedmodels", &TQuarVixModule_Default::InvertMarks);
    Notify("default_showallmodels", &TQuarVixModule_Default::ShowAll);
    Notify("default_shownomodels", &TQuarVixModule_Default::ShowNone);
    Notify("default_invertvisiblemodels", &TQuarVixModule_Default::InvertVisibility);
    Notify("default_showtrianglemesh", &TQuarVixModule_Default::ToggleTriangleMesh);
    Notify("default_showselected", &TQuarVixModule_Default::ShowMarked);
    Notify("default_hideselected", &TQuarVixModule_Default::HideMarked);
    Notify("default_hideunselected", &TQuarVixModule_Default::HideUnmarked);
    Notify("default_changecolor", &TQuarVixModule_Default::ChangeColor);
    Notify("default_changecolorgroup", &TQuarVixModule_Default::ChangeGroupColor);
    Notify("default_addbauteil", &TQuarVixModule_Default::AddPart);
    Notify("default_deletebauteil", &TQuarVixModule_Default::RemoveMarked);
    Notify("default_clonemodel", &TQuarVixModule_Default::DuplicateMarked);
    Notify("default_invertnormals", &TQuarVixModule_Default::InvertNormals);
    Notify("default_mirrormodel", &TQuarVixModule_Default::MirrorPart);
    Notify("default_setlod", &TQuarVixModule_Default::SetLevelOfDetail);
    // Permanent reduction and smoothing do nothing in this design.
    Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>("default_permanenttrianglereduction", [](TObject*) {}),
                         G);
    Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>("default_permanentsmoothing", [](TObject*) {}), G);
    Simple("default_switchtovolumecut", [M] { M->SwitchToVolumeCut(); });
    // The frame is fetched when the event fires, not when it is registered, so the order of
    // CreateFrames and RegisterEvents does not matter and a missing frame is skipped.
    Simple("showcutoptions", [M] {
        if (TDefaultModuleFrame* F = M->GetExtrasFrame())
            F->ShowCutOptions();
    });
    Simple("showinformation", [M] {
        if (TDefaultModuleFrame* F = M->GetExtrasFrame())
            F->ShowInformation();
    });
    Notify("default_renamemodel", &TQuarVixModule_Default::RenamePart);
    Notify("default_renamegroup", &TQuarVixModule_Default::RenameGroup);
    Notify("default_deletegroup", &TQuarVixModule_Default::RemoveGroup);
    Notify("default_dissolvegroup", &TQuarVixModule_Default::DissolveGroup);
    // The value is passed on as the project state, not as a mere reset; the badge follows at the
    // next draw, when RenderNetProjectBadge compares states.
    Int("default_resetcachednetprojecttexture", [M](int32_t V) { M->SetNetProjectState(V); });
    Int("default_setmeshtree", [M](int32_t V) { M->SetMeshTree(V); });
    Int("default_setcurrentmeshgroup", [M](int32_t V) { M->SetCurrentGroup(V); });
    Simple("default_resetselection", [M] { M->HandleShortCut(0); });
    Simple("default_updatemenucheckboxes", [M] { M->UpdateMenuState(); });
    Notify("default_addmodulemenu", &TQuarVixModule_Default::AddModuleTreeMenu);
}

void RegisterDefaultModuleFactory()
{
    // The lookup by name makes repeated calls harmless: once a factory called "default" is there,
    // no second one is added.
    if (!TModuleFactoryRegistrator::FindFactory("default"))
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_Default>());
}
