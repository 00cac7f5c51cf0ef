/*
 * Ties the phone link to the module tree and the 3D view. Link changes arrive through the callback
 * passed in StartLink and end in RefreshTree, which matches the root entries to the states the
 * handler holds. Events registered by the factory reach SetCurrentFile, which stores a state id
 * and a file id, requests the file if it is not cached and asks for a render. RenderScene resolves
 * these ids anew through GetCurrent, so no pointer to a state or cache entry is kept between
 * frames. While a file is awaited, the timer repeats the render until the cache holds it.
 */
#include "project/qt/Unit_Module_Iphone.h"

#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ColorManager.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QMS_IconCanvas.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/Unit_QMS_OrientationBar.h"
#include "project/Unit_IPhoneStates.h"
#include "project/Unit_Iphone_MeshCache.h"
#include "project/qt/Frame_Module_IPhone.h"
#include "project/qt/Unit_QuarVixTreeHandler_IPhone.h"
#include "project/qt/Unit_SnapIn_Waiting.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OpenGL.h"

namespace {

// These values are stored in Mode and PreviousMode, whose initial 1 in the class is cModeSelect.
constexpr uint8_t cModeZoom = 0;
constexpr uint8_t cModeSelect = 1;
// Marks kept in a root entry's Data during RefreshTree, to tell entries whose state still exists
// from those to be removed.
constexpr intptr_t cUnseen = 0;
constexpr intptr_t cSeen = 1;

// An empty optional means that nothing was set, and StartLink then uses the Start overload without
// options. Changing the value does not touch a link that already runs; it takes effect at the next
// StartLink.
std::optional<TIphoneLinkOptions>& LinkOptions()
{
    static std::optional<TIphoneLinkOptions> O;
    return O;
}

// Default is used only when the settings or their colour table are missing. It is not handed to
// GetColor.
uint32_t NamedColour(const std::string& Name, uint32_t Default)
{
    TSettings* S = GlobalSettings();
    return S && S->Colors ? S->Colors->GetColor(Name) : Default;
}

bool LinkEnabled()
{
    TSettings* S = GlobalSettings();
    return S && S->IphoneEnabled;
}

std::string LinkName()
{
    TSettings* S = GlobalSettings();
    return S ? S->IphoneName : std::string();
}

// Accepts the text only if the whole of it is one decimal number that fits 32 bits. "17" gives 17,
// while "17a" stops before the end, " 17" has a leading blank and "3000000000" is out of range, so
// these return false.
bool ParseInt(const std::string& Text, int32_t& Value)
{
    const char* B = Text.data();
    const char* E = B + Text.size();
    auto R = std::from_chars(B, E, Value);
    return R.ec == std::errc() && R.ptr == E && !Text.empty();
}

// The pictures of the module's entries and its waiting indicator.
void RegisterIphonePictures()
{
    // Draws the same picture at both sizes. The 16 pixel one keeps the plain name and the 24 pixel
    // one gets a suffix, so "bttree_refresh" also yields "bttree_refresh_24".
    auto Icon = [](const char* Name, auto Draw) {
        for (int32_t Size : {16, 24}) {
            TIconCanvas C(Size);
            Draw(C);
            TResourceLoader::RegisterResource(Size == 16 ? std::string(Name) : std::string(Name) + "_24", "PNG",
                                              C.PNG());
        }
    };
    // The existence checks let this run repeatedly, as it is called both at factory registration
    // and from RegisterIcons. Only the plain name is tested, and it stands for both sizes.
    if (!TResourceLoader::ResourceExists("bttree_refresh", "PNG"))
        Icon("bttree_refresh", [](TIconCanvas& C) {
            C.Ring(0.5, 0.5, 0.3, 0.1, cGreen);
            // The order of drawing matters: the white rectangle covers one quarter of the ring,
            // and the arrow head then goes on top of it.
            C.Rect(0.5, 0.1, 0.9, 0.5, 0xFFFFFF);
            C.Triangle(0.5, 0.05, 0.5, 0.35, 0.72, 0.2, cGreen);
        });
    if (!TResourceLoader::ResourceExists("bttree_bauteil", "PNG"))
        Icon("bttree_bauteil", [](TIconCanvas& C) {
            C.Triangle(0.5, 0.1, 0.9, 0.35, 0.5, 0.6, cBlue);
            C.Triangle(0.5, 0.1, 0.1, 0.35, 0.5, 0.6, 0x6F9FE0);
            C.Triangle(0.1, 0.35, 0.5, 0.6, 0.5, 0.92, 0x1F4F99);
            C.Triangle(0.9, 0.35, 0.5, 0.6, 0.5, 0.92, cBlue);
        });
    if (!TResourceLoader::ResourceExists("waiting", "PNG"))
        TResourceLoader::RegisterResource("waiting", "PNG", DrawWaitingPicture(64));
}

} // namespace

void SetIphoneModuleLinkOptions(const TIphoneLinkOptions& Options) { LinkOptions() = Options; }
void ResetIphoneModuleLinkOptions() { LinkOptions().reset(); }

TQuarVixModule_IPhone::TQuarVixModule_IPhone(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Bauteil_Virtual(AHandler, AOwner)
{
    // The constructor only builds the snap-ins and brings the link in line with the settings.
    // Toolbars, icons and the frame are made by other calls, so the code below has to cope with
    // their absence.
    FCoordSystem = std::make_unique<TSnapIn_CoordSystem>(this);
    FBackground = std::make_unique<TSnapIn_Background_Gradient>(Screen);
    FWaiting = std::make_unique<TSnapIn_Waiting>(this, "waiting", 200, 2.0f);
    if (TIPhoneHandler* H = IPhoneHandler()) {
        if (LinkEnabled())
            StartLink();
        else
            H->Stop();
    }
    // The timer is only prepared here; Activate starts it and Deactivate stops it. Its lambda
    // captures this without a context object, which works because the module owns the timer and
    // destroys it first.
    FTimer = std::make_unique<QTimer>();
    FTimer->setInterval(10);
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { TimerTick(); });
    FUUID = TUUID::CreateNew();
}

TQuarVixModule_IPhone::~TQuarVixModule_IPhone()
{
    // The timer goes first because it is also the context object of the calls queued by
    // RefreshTreeSoon. Destroying it drops those still pending, which would otherwise run
    // RefreshTree on a destroyed module.
    FTimer.reset();
    // The link's callback captures this, so the link is stopped while the module's members still
    // exist.
    if (TIPhoneHandler* H = IPhoneHandler()) {
        if (TIphoneStateHandler* S = H->StateHandler())
            S->TerminateAll();
        H->Stop();
    }
    // The QPointer is already null if the frame was freed elsewhere. A frame without a parent was
    // never taken over by a host and is deleted here; one with a parent is left to it and only
    // loses its pointer back to the module.
    if (Frame) {
        if (!Frame->parent())
            delete Frame.data();
        else
            Frame->DetachModule();
        Frame = nullptr;
    }
    FBackground.reset();
    FCoordSystem.reset();
    FWaiting.reset();
}

// Used by the constructor and by SettingsHaveChanged, so both start the link with the same
// callback, name and options. Without a handler it does nothing.
void TQuarVixModule_IPhone::StartLink()
{
    TIPhoneHandler* H = IPhoneHandler();
    if (!H)
        return;
    auto Changed = [this](void*) { HandlerChanged(); };
    if (LinkOptions())
        H->Start(Changed, LinkName(), *LinkOptions());
    else
        H->Start(Changed, LinkName());
}

// Returns nullptr both when there is no tree handler and when it is of another type; the callers
// test for this.
TQuarVixModuleTreeHandler* TQuarVixModule_IPhone::ModuleTreeHandler() const
{
    return dynamic_cast<TQuarVixModuleTreeHandler*>(TreeHandler);
}

// ---- link and tree ------------------------------------------------------------------------

void TQuarVixModule_IPhone::HandlerChanged() { RefreshTree(); }

// Brings the root entries in line with the states by mark and sweep: mark all phone entries
// unseen, mark those with a state as seen, then remove the rest. With entries 1 and 2 and states 2
// and 3, entry 2 is updated, 3 is added and 1 is removed. Entries that stay keep their object,
// which a full rebuild would replace.
void TQuarVixModule_IPhone::RefreshTree()
{
    TQuarVixModuleTreeHandler* T = ModuleTreeHandler();
    if (!T)
        return;
    // Entries that go move the view's focus; that must not select (and
    // fetch) a neighbouring file.
    T->BeginSilent();
    // The destructor ends the silence however the function is left, even by an exception. It runs
    // at the very end, so OnStructureChanged is still called in silence.
    struct TSilence {
        TQuarVixModuleTreeHandler* T;
        ~TSilence() { T->EndSilent(); }
    } Silence{T};
    T->SetRootEntriesData<TQuarVixTreeEntry_Iphone>(cUnseen);
    // Without a handler or state handler no entry gets marked as seen, so the sweep below clears
    // the phones from the tree.
    TIPhoneHandler* H = IPhoneHandler();
    if (TIphoneStateHandler* S = H ? H->StateHandler() : nullptr)
        for (int32_t i = 0; i < S->Count(); ++i) {
            TIphoneState* State = S->GetState(i);
            auto* E = T->FindRootEntry<TQuarVixTreeEntry_Iphone>(State->ID);
            if (!E)
                E = static_cast<TQuarVixTreeEntry_Iphone*>(T->AddRootEntry(
                    std::make_unique<TQuarVixTreeEntry_Iphone>(T, State->Name, State->ID, GetEventHandler())));
            // A new entry needs the mark as well as a found one, or the sweep would remove it
            // again at once.
            E->Data = cSeen;
            E->UpdateFiles(*State);
            E->Name = State->Name;
            T->InvalidateEntry(E);
        }
    T->RemoveRootEntriesWithData<TQuarVixTreeEntry_Iphone>(cUnseen);
    if (T->OnStructureChanged)
        T->OnStructureChanged();
}

// Both results are cleared first, so callers may pass uninitialised pointers. An id of 0 means
// that nothing is chosen. A non-null Entry implies a non-null State, but State without Entry is a
// normal result: no file is chosen, or the file is not in the cache.
void TQuarVixModule_IPhone::GetCurrent(TIphoneState*& State, TIphoneMeshCacheEntry*& Entry) const
{
    State = nullptr;
    Entry = nullptr;
    TIPhoneHandler* H = IPhoneHandler();
    TIphoneStateHandler* S = H ? H->StateHandler() : nullptr;
    if (!S || CurrentStateID == 0)
        return;
    State = S->FindState(CurrentStateID);
    if (State && CurrentFileID != 0)
        Entry = H->Cache().Find(State->ID, CurrentFileID);
}

TOutbox TQuarVixModule_IPhone::GetZoomBox() const
{
    TIphoneState* S;
    TIphoneMeshCacheEntry* E;
    GetCurrent(S, E);
    // An entry may exist without a mesh, so both are tested. A default box is returned when there
    // is nothing to zoom to.
    return E && E->Mesh() ? E->BoundingBox() : TOutbox{};
}

// ---- events ---------------------------------------------------------------------------------

void TQuarVixModule_IPhone::SetCurrentFile(int32_t StateID, int32_t FileID)
{
    CurrentStateID = StateID;
    CurrentFileID = FileID;
    TIphoneState* S;
    TIphoneMeshCacheEntry* E;
    GetCurrent(S, E);
    // A file is requested only when its phone is still known and the cache lacks it; choosing a
    // cached file causes no transfer.
    if (S && FileID != 0 && !E)
        S->RequestFile(FileID);
    // The zoom cannot be done here, since the mesh may arrive much later. The flag stays set until
    // RenderScene has a surface to fit.
    ZoomPending = true;
    GetEventHandler()->FireSimpleEvent("dorender");
}

// The delete request is sent only while the link runs and the state is found. The tree refresh is
// queued in either case.
void TQuarVixModule_IPhone::DeletePhoneFile(int32_t StateID, int32_t FileID)
{
    TIPhoneHandler* H = IPhoneHandler();
    if (H && H->IsRunning() && H->StateHandler())
        if (TIphoneState* S = H->StateHandler()->FindState(StateID))
            S->DeleteFile(FileID);
    RefreshTreeSoon();
    CurrentFileID = 0;
    GetEventHandler()->FireSimpleEvent("dorender");
}

void TQuarVixModule_IPhone::RefreshFileList(int32_t StateID)
{
    TIPhoneHandler* H = IPhoneHandler();
    if (H && H->StateHandler())
        if (TIphoneState* S = H->StateHandler()->FindState(StateID))
            S->RequestFileList();
}

// As with deleting, the tree is refreshed after the current event and not from within it.
void TQuarVixModule_IPhone::DisconnectPhone(int32_t StateID)
{
    TIPhoneHandler* H = IPhoneHandler();
    if (H && H->IsRunning() && H->StateHandler())
        H->StateHandler()->Disconnect(StateID);
    RefreshTreeSoon();
}

void TQuarVixModule_IPhone::RefreshTreeSoon()
{
    // These run from a double click on an entry's icon; the tree view
    // handles that click further after the entry. Were the entry gone by
    // then, the click would select the row that moved under the mouse.
    QTimer::singleShot(0, FTimer.get(), [this] { RefreshTree(); });
}

// Resolves the three ids step by step and gives up silently if one of them no longer leads to an
// object, as the tree, the part or the phone may have gone since the drag began.
void TQuarVixModule_IPhone::DropMesh(int32_t StateID, int32_t TreeID, int32_t PartID)
{
    TIPhoneHandler* H = IPhoneHandler();
    if (!H || !H->IsRunning() || !H->StateHandler() || !GlobalMeshTreeHandler)
        return;
    TQGM_MeshTree* Tree = GlobalMeshTreeHandler->GetTreeById(TreeID);
    TQGM_MeshTreeMesh* Part = Tree ? Tree->FindMeshById(PartID) : nullptr;
    TIphoneState* S = H->StateHandler()->FindState(StateID);
    if (!Part || !S || !Part->GetEntry())
        return;
    TQGM_VirtualMesh* Mesh = Part->GetEntry()->GetMesh();
    if (!Mesh)
        return;
    std::string Name = Part->Name;
    // The ending is compared in lower case and added only if absent: "Gear.STL" stays as it is,
    // "Gear" becomes "Gear.stl". The length test keeps substr from being called with a
    // wrapped-around position on names shorter than four characters.
    const std::string Ext = Name.size() >= 4 ? LowerCaseASCII(Name.substr(Name.size() - 4)) : std::string();
    if (Ext != ".stl")
        Name += ".stl";
    // The part's matrix is passed along with the mesh, since the mesh alone does not say how the
    // part is placed in the scene.
    S->UploadFile(Name, *Mesh, &Part->GetMatrix());
}

TQGM_MeshTreeMesh* TQuarVixModule_IPhone::GetDragPart(const std::string& Text)
{
    // The text is split at the first dash, so "3-17" means state 3 and file 17. A leading dash
    // leaves an empty first number and is refused.
    const size_t Dash = Text.find('-');
    int32_t StateID = 0, FileID = 0;
    if (Dash == std::string::npos || !ParseInt(Text.substr(0, Dash), StateID) ||
        !ParseInt(Text.substr(Dash + 1), FileID))
        return nullptr;
    TIPhoneHandler* H = IPhoneHandler();
    TIphoneState* S = H && H->StateHandler() ? H->StateHandler()->FindState(StateID) : nullptr;
    // S can only be non-null when H is, so testing S is enough before H is used.
    TIphoneMeshCacheEntry* E = S ? H->Cache().Find(StateID, FileID) : nullptr;
    if (!GlobalMeshTreeHandler || !GlobalMeshManager)
        return nullptr;
    TQGM_MeshTree* Tree = GlobalMeshTreeHandler->GetTree(&FUUID);
    if (!S || !E || !E->Mesh() || !S->FileList() || !Tree)
        return nullptr;
    TIphone_FileListEntry* F = S->FileList()->FindById(FileID);
    if (!F)
        return nullptr;
    // All lookups are done by now, so a failed one costs no mesh copy. The part gets a clone
    // because the original belongs to the cache entry and must not be shared with the scene.
    std::unique_ptr<TQGM_VirtualMesh> Copy(TQGM_BasicMesh::Clone(*E->Mesh()).release());
    TQGM_MeshManagerEntry* M = GlobalMeshManager->AddMesh(std::move(Copy), nullptr, false);
    return Tree->GetRoot()->AddMesh(M, F->Name, NamedColour("iphone_partcolor", 0xC0C0C0), true, nullptr, nullptr);
}

void TQuarVixModule_IPhone::SettingsHaveChanged()
{
    TIPhoneHandler* H = IPhoneHandler();
    if (!H)
        return;
    // The link is touched only when the wanted and the actual state differ, so an unrelated
    // settings change does not interrupt a running link. A new name is passed on below without a
    // restart.
    if (LinkEnabled() != H->IsRunning()) {
        if (LinkEnabled())
            StartLink();
        else
            H->Stop();
    }
    H->SetName(LinkName());
    RefreshTree();
}

// ---- activation and drawing -----------------------------------------------------------------

void TQuarVixModule_IPhone::Activate()
{
    GetEventHandler()->FireStringValueEvent("showframe", "iphone");
    // The parent's view is taken over before zooming. In the reverse order, loading the status
    // would overwrite the zoom.
    if (ParentModule && ParentModule->GetViewPort() && ViewPort) {
        TViewPortStatus Status;
        ParentModule->GetViewPort()->SaveStatus(Status);
        ViewPort->LoadStatus(Status);
    }
    if (ViewPort)
        ViewPort->ZoomToBox(GetZoomBox());
    // SetMode also sets the cursor and the buttons, so it is called even if the mode is already
    // select.
    SetMode(cModeSelect);
    if (TQuarVixModuleTreeHandler* T = ModuleTreeHandler())
        if (T->OnStructureChanged)
            T->OnStructureChanged();
    FTimer->start();
}

void TQuarVixModule_IPhone::Deactivate()
{
    // Hidden parts are removed from the module's own tree, which FUUID identifies and GetDragPart
    // fills. The loop runs downwards because a removal shifts the parts behind it: going up,
    // removing part 1 would move part 2 to index 1 and skip it.
    if (GlobalMeshTreeHandler)
        if (TQGM_MeshTree* Tree = GlobalMeshTreeHandler->FindTreeByUUID(FUUID)) {
            Tree->SetAllSelected(true);
            for (int32_t i = Tree->GetMeshCount() - 1; i >= 0; --i)
                if (!Tree->GetMesh(i)->Visible)
                    Tree->RemovePart(Tree->GetMesh(i));
        }
    FTimer->stop();
}

void TQuarVixModule_IPhone::TimerTick()
{
    // This is what makes the waiting picture turn and also what notices the file's arrival: the
    // first render that finds the cache entry clears WaitingShown, and the ticks then fire nothing
    // more.
    if (WaitingShown)
        GetEventHandler()->FireSimpleEvent("dorender");
}

void TQuarVixModule_IPhone::RenderScene()
{
    TIphoneState* S;
    TIphoneMeshCacheEntry* E;
    GetCurrent(S, E);
    // Set before the early return below, so the timer's flag is right even if nothing can be
    // drawn. It is true only for a chosen file of a known state that has no cache entry yet.
    WaitingShown = S && CurrentFileID != 0 && !E;
    // The GL functions are pointers that are null until loaded, so calling them without this test
    // would crash.
    if (!ViewPort || !GL.glClear || !GL.glBegin)
        return;
    if (Screen)
        ViewPort->SetViewport(Screen->GetLeft(), Screen->GetTop(), Screen->GetWidth(), Screen->GetHeight());
    GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
    FBackground->Render(*ViewPort);
    if (WaitingShown)
        FWaiting->Render(*ViewPort);
    ViewPort->ApplyMatrices();
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_COLOR_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // With culling off, the back faces are drawn too and show the colour set for side 1 below.
    GL.glDisable(GL_CULL_FACE);
    GL.glEnable(GL_DEPTH_TEST);
    GL.glDisable(GL_LINE_SMOOTH);
    GL.glDisable(GL_POLYGON_SMOOTH);
    // The depth buffer is cleared a second time so that nothing drawn so far, background or
    // waiting picture, can hide the model.
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    if (E && E->Surface()) {
        // The matrices were applied above, before this zoom, so drawing now would show the model
        // in the old view for one frame. This pass only changes the view and asks for another
        // render, which draws the surface.
        if (ZoomPending) {
            ViewPort->ZoomToBox(E->BoundingBox());
            ZoomPending = false;
            GetEventHandler()->FireSimpleEvent("dorender");
        } else {
            GL.glEnable(GL_LIGHTING);
            GL.glEnable(GL_LIGHT0);
            // Normals are brought back to unit length after the modelview transformation; a scaled
            // view would otherwise change the brightness.
            GL.glEnable(GL_NORMALIZE);
            E->Surface()->SetMaterialColor(NamedColour("iphone_partcolor", 0xC0C0C0), 0, 128.0f);
            E->Surface()->SetMaterialColor(NamedColour("iphone_backfacecolor", 0x000080), 1, 128.0f);
            // Feature edges in black, no triangle edges.
            E->Surface()->Render(1, false);
        }
    }
    // The normals and lighting used for the model are switched off, so the axes are drawn in plain
    // colours.
    GL.glDisableClientState(GL_NORMAL_ARRAY);
    GL.glDisable(GL_LIGHTING);
    GL.glLineWidth(2.0f);
    GL.glLoadIdentity();
    FCoordSystem->RenderAxes(*ViewPort);
    // The frame ends in pixel projection with an empty depth buffer, so whatever is drawn next in
    // window coordinates is not covered by the model.
    ViewPort->SetPixelProjection();
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    GL.glEnable(GL_DEPTH_TEST);
    GL.glDisable(GL_TEXTURE_2D);
    GL.glDisable(GL_BLEND);
}

// ---- view navigation --------------------------------------------------------------------------

void TQuarVixModule_IPhone::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    GetEventHandler()->FireNotifyEvent("setactivecontrol", nullptr);
    PressX = X;
    PressY = Y;
    LastMouseX = X;
    LastMouseY = Y;
    // The flag swallows exactly one press. The positions above are stored even then, so later
    // moves start from the right point.
    if (IgnoreNextMouseDown) {
        IgnoreNextMouseDown = false;
        return;
    }
    if (!ViewPort)
        return;
    bool MoveCamera = true;
    if (Button == mbLeft) {
        if (Mode == cModeZoom) {
            FRectangle = true;
            SelectionRect.SetRect(X, Y, X, Y);
        }
        // A press on the axes takes precedence: it ends the zoom rectangle just begun and keeps
        // the camera still. The element hit is acted on in MouseUp.
        if (FCoordSystem->MouseDown(*ViewPort, X, Y, Button, Shift)) {
            FRectangle = false;
            SelectionRect.Clear();
            MoveCamera = false;
        }
        if (Shift.Contains(ssShift) || Shift.Contains(ssCtrl))
            MoveCamera = false;
    }
    // Shift or Ctrl holds back the camera for the left button only; other buttons reach the
    // viewport regardless.
    if (MoveCamera)
        ViewPort->MouseDown(X, Y, Button, Shift);
    Redraw = ViewPort->GetAndResetChanged();
}

void TQuarVixModule_IPhone::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    LastMouseX = X;
    LastMouseY = Y;
    if (!ViewPort)
        return;
    // If the viewport uses the move for the camera, the rectangle is dropped, as its corners would
    // no longer fit the picture.
    if (ViewPort->MouseMove(X, Y, Shift)) {
        FRectangle = false;
        SelectionRect.Clear();
        ViewChanged();
        return;
    }
    if (FRectangle) {
        SelectionRect.SetRect(PressX, PressY, X, Y);
        GetEventHandler()->QueueSimpleEvent("doupdatemarkrect");
    }
}

void TQuarVixModule_IPhone::MouseUp(TMouseButton Button, TShiftState, int32_t X, int32_t Y)
{
    // The flag is copied because releasing any button ends the rectangle, while only the left one
    // may zoom to it.
    const bool Rectangle = FRectangle;
    FRectangle = false;
    SelectionRect.Clear();
    if (Button == mbLeft) {
        if (Mode == cModeZoom && Rectangle && ViewPort) {
            TWindowRect R;
            // The drag may go in any direction, so the corners are sorted. A press at (200, 150)
            // released at (120, 180) gives left 120, top 150, right 200, bottom 180.
            R.Left = std::min(PressX, X);
            R.Top = std::min(PressY, Y);
            R.Right = std::max(PressX, X);
            R.Bottom = std::max(PressY, Y);
            ViewPort->ZoomToRect(R);
            Redraw = true;
            // Zooming by rectangle is a single action; afterwards the mode that was active before
            // it returns.
            SetMode(PreviousMode);
        }
        AxisClicked(FCoordSystem->GetClickedElement());
        // Without the reset, the next left release elsewhere would turn the view again.
        FCoordSystem->ResetClickedElement();
    }
    // A right click opens no popup here: the module has none of its own.
    if (ViewPort && ViewPort->MouseUp())
        Redraw = true;
    UpdateToolbarState();
}

void TQuarVixModule_IPhone::AxisClicked(int32_t Code)
{
    if (!ViewPort)
        return;
    // A second click on the same axis flips to the opposite side: code 1 gives "orientation_top",
    // but "orientation_bottom" if the orientation is already 1. Codes not listed leave Name null
    // and the view unchanged.
    const int32_t O = static_cast<int32_t>(ViewPort->GetOrientation());
    const char* Name = nullptr;
    if (Code == 1)
        Name = O == 1 ? "orientation_bottom" : "orientation_top";
    else if (Code == 2)
        Name = O == 3 ? "orientation_right" : "orientation_left";
    else if (Code == 3)
        Name = O == 5 ? "orientation_back" : "orientation_front";
    else if (Code == 7)
        Name = "orientation_iso";
    if (Name)
        SetViewOrientation(Name);
}

bool TQuarVixModule_IPhone::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t, int32_t)
{
    if (!ViewPort)
        return false;
    // Ctrl makes the step finer and Shift makes it coarser. A delta of 120 becomes 12 with Ctrl,
    // 360 with Shift and 36 with both. The integer division turns a delta below 10 into 0.
    int32_t Delta = WheelDelta;
    if (Shift.Contains(ssCtrl))
        Delta /= 10;
    if (Shift.Contains(ssShift))
        Delta *= 3;
    ViewPort->ZoomByWheel(Delta);
    ViewChanged();
    return true;
}

bool TQuarVixModule_IPhone::KeyDown(int32_t& Key, TShiftState Shift)
{
    // The zoom shortcuts are applied whether or not the base class handled the key; the result
    // reports the base class only.
    const bool Handled = TQuarVixModule_Bauteil_Virtual::KeyDown(Key, Shift);
    ApplyZoomShortcuts(this, Key, Shift);
    return Handled;
}

// ---- toolbars ---------------------------------------------------------------------------------

void TQuarVixModule_IPhone::RegisterIcons()
{
    // The pictures must be registered before the list loads them by resource name.
    RegisterIphonePictures();
    if (!IconList)
        return;
    for (const char* N : {"orientation_iso", "orientation_front", "orientation_back", "orientation_left",
                          "orientation_right", "orientation_bottom", "orientation_top", "zoom_model", "mode_zoom",
                          "bttree_iphone", "bttree_refresh", "bttree_close", "bttree_bauteil"})
        IconList->AddIconFromResource(N);
}

void TQuarVixModule_IPhone::RegisterToolbars()
{
    // The bar and entry names used here are the keys by which UpdateToolbarState finds the buttons
    // again, so both places must change together.
    if (!ToolbarHandler)
        return;
    AddOrientationBar(*ToolbarHandler, ModuleName);
    TModuleToolbarHandlerBar* Tools = ToolbarHandler->AddBar("tools", "TOOLBARHINT_TOOLS", 2, ModuleName);
    Tools->AddButton("zoom_model", "zoom_model", "TOOLBARHINT_LABELING_ZOOM_PART",
                     [this](TObject*) { ZoomButtonClick(); });
    Tools->AddCheckButton("mode_zoom", "mode_zoom", 2, "TOOLBARHINT_LABELING_MODE_ZOOM", false,
                          [this](TObject*) { SetMode(cModeZoom); });
    Tools->AddSpacer();
    Tools->AddCheckButton("mode_select", "mode_select", 2, "TOOLBARHINT_LABELING_MODE_SELECT", false,
                          [this](TObject*) { SetMode(cModeSelect); });
}

void TQuarVixModule_IPhone::UpdateToolbarState()
{
    // The parent is updated first, and also when this module has no toolbar handler.
    if (ParentModule)
        ParentModule->UpdateToolbarState();
    if (!ToolbarHandler)
        return;
    UpdateOrientationBar(*ToolbarHandler, ModuleName, ViewPort.get());
    if (TModuleToolbarHandlerBar* Tools = ToolbarHandler->GetBar("tools", ModuleName)) {
        // Both buttons are set from Mode, so exactly one of the two is down, however the mode was
        // changed.
        if (TModuleToolbarHandlerEntry* E = Tools->FindEntry("mode_zoom"))
            E->SetDown(Mode == cModeZoom);
        if (TModuleToolbarHandlerEntry* E = Tools->FindEntry("mode_select"))
            E->SetDown(Mode == cModeSelect);
    }
}

void TQuarVixModule_IPhone::ZoomButtonClick()
{
    UpdateMenuState();
    if (ViewPort)
        ViewPort->ZoomToBox(GetZoomBox());
    ViewChanged();
}

void TQuarVixModule_IPhone::SetMode(uint8_t AMode)
{
    // AMode has to be passed by value: MouseUp hands in PreviousMode itself, which this line
    // overwrites. Going from select to zoom and back runs through Mode 1, 0, 1 with PreviousMode 0
    // at the end.
    PreviousMode = Mode;
    Mode = AMode;
    GetEventHandler()->FireCursorEvent("setcursor", Mode == cModeZoom ? 5 : 0);
    UpdateToolbarState();
    UpdateMenuState();
    // The view and the status bar are refreshed only on a real change; the cursor and buttons
    // above are set each time.
    if (PreviousMode != Mode) {
        ViewChanged();
        GetEventHandler()->FireSimpleEvent("updatestatusbar");
    }
}

// ---- factory ------------------------------------------------------------------------------------

const TQuarVixModuleClass* TModuleFactory_Iphone::GetModuleClass() const
{
    return ModuleClassOf<TQuarVixModule_IPhone>();
}

TModuleFactory* TModuleFactory_Iphone::GetParentFactoryClass() const
{
    // Looked up by name on each call, so it depends on the default factory having been registered
    // by then. RegisterProgramModules does that before this one.
    return TModuleFactoryRegistrator::FindFactory("default");
}

void TModuleFactory_Iphone::CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_IPhone*>(Module);
    if (!M)
        return;
    // The frame starts without a parent, which is how the module's destructor recognises one that
    // was never shown. The name it is registered under is the one Activate sends with "showframe".
    M->Frame = new TIphoneModuleFrame(nullptr, M);
    RegisterFrame(Handler, M->Frame.data(), "iphone");
}

void TModuleFactory_Iphone::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_IPhone*>(Module);
    if (!M)
        return;
    // The handlers keep M as a plain pointer, so they must not be fired once the module is gone.
    // They share one group name and hold Guarded by value, since the local one ends with this
    // function.
    const char* G = "iphone";
    // Nothing a module event runs may leave it into the widget set's loop.
    auto Guarded = [](auto Body) {
        try {
            Body();
        } catch (const std::exception& E) {
            ShowMessageDialog(E.what(), pmtError, pmbOK);
        }
    };
    Events.RegisterEvent(std::make_unique<TModuleTwoIntValueEvent>(
                             "iphone_setcurrentstl",
                             [M, Guarded](int32_t S, int32_t F) { Guarded([&] { M->SetCurrentFile(S, F); }); }),
                         G);
    Events.RegisterEvent(std::make_unique<TModuleTwoIntValueEvent>(
                             "iphone_deletestl",
                             [M, Guarded](int32_t S, int32_t F) { Guarded([&] { M->DeletePhoneFile(S, F); }); }),
                         G);
    Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                             "iphone_refreshfilelist",
                             [M, Guarded](int32_t S) { Guarded([&] { M->RefreshFileList(S); }); }),
                         G);
    Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                             "iphone_disconnect", [M, Guarded](int32_t S) { Guarded([&] { M->DisconnectPhone(S); }); }),
                         G);
    Events.RegisterEvent(std::make_unique<TModuleThreeIntValueEvent>(
                             "iphone_dropmesh",
                             [M, Guarded](int32_t S, int32_t T, int32_t P) { Guarded([&] { M->DropMesh(S, T, P); }); }),
                         G);
    Events.RegisterEvent(std::make_unique<TModuleGetObjectFromStringValueEvent>(
                             "iphone_getdragstl",
                             [M](const std::string& Text) -> TObject* {
                                 // This handler has to return an object and Guarded returns
                                 // nothing, so it has its own try block. After an error the caller
                                 // gets nullptr, the same as for a file that cannot be dragged.
                                 try {
                                     return M->GetDragPart(Text);
                                 } catch (const std::exception& E) {
                                     ShowMessageDialog(E.what(), pmtError, pmbOK);
                                     return nullptr;
                                 }
                             }),
                         G);
}

void RegisterIphoneModuleFactory()
{
    // Done at registration because the module's constructor already refers to the picture
    // "waiting". The check below keeps a second call from adding another factory of the same name.
    RegisterIphonePictures();
    if (!TModuleFactoryRegistrator::FindFactory("iphone"))
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_Iphone>());
}
