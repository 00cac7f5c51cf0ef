/*
 * Connects a tree of slice files with a flat layer view, its menus, toolbar, dialogs and exports.
 * CurrentView holds the tree, scale, offset and height, and CurrentLayerIndex is that height's
 * place in the tree's layer map; SetLayerByZ and StepLayer set the two together. State changes are
 * announced by named events, which reach the side panel through the handlers set up in
 * RegisterEvents. UpdateCurrentLayer loads layers, called directly or by RenderScene when
 * ReloadLayer is set, but puts it off while FilesInUse marks a running worker. A mouse action runs
 * from MouseDown to MouseUp under one DragMode.
 */
#include "slice/formats/qt/Unit_Module_SliceCommander.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <type_traits>

#include "app/services/Unit_ExtensionHandler.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_FileDialogs.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_ModuleEventNames.h"
#include "foundation/containers/Unit_TempFileStream.h"
#include "foundation/math/Unit_PathHandler.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_FileImportList.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "modules/system/Unit_QMS_IconCanvas.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_PortableTextRenderer.h"
#include "slice/formats/Unit_QGS_BGCFile.h"
#include "slice/formats/Unit_QGS_CLFFile.h"
#include "slice/formats/Unit_QGS_CLSFile.h"
#include "slice/formats/Unit_QGS_GCodeFile.h"
#include "slice/formats/Unit_QGS_SLCFile.h"
#include "slice/formats/Unit_QGS_SliceFile_Derived.h"
#include "slice/formats/Unit_CalculationThread_SliceFileToUSFStream.h"
#include "slice/formats/Unit_SliceToASCExporter.h"
#include "slice/formats/qt/form_NewSliceExport.h"
#include "slice/formats/qt/form_SliceManagerBooleanTransformation.h"
#include "slice/model/Unit_CalculationThread_NewSliceExport.h"
#include "slice/model/Unit_QGS_SliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile_ExportPreparation.h"
#include "slice/formats/qt/form_SliceOffsetCreation.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "slice/model/Unit_QGS_SliceFileList.h"
#include "slice/model/Unit_QGS_SliceFile_Grouped.h"
#include "slice/formats/Unit_QGS_SLMFile.h"
#include "slice/formats/Unit_QGS_SSLFile.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "slice/formats/Unit_QuarVixTreeHandler_QGS_Slice.h"
#include "slice/formats/qt/Frame_Module_SliceCommander.h"
#include "slice/formats/qt/Unit_SettingGUIHandler_SliceCommander.h"
#include "slice/formats/qt/form_QGS_Slicer.h"
#include "slice/formats/qt/form_Slice_Manual_Transform.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_ProjectSliceWriter.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceTree.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "slice/model/Unit_QTCTopologySlicer.h"

namespace {

// Returns a reference, so that the constructor and destructor can set the one shared pointer that
// Instance() reads.
TQuarVixModule_SliceCommander*& InstanceRef()
{
    static TQuarVixModule_SliceCommander* I = nullptr;
    return I;
}

std::string FileNameOnly(const std::string& Name) { return std::filesystem::path(Name).filename().string(); }

// The result keeps its dot, so "part.sli" gives ".SLI", the form that OpenSliceFileByExtension
// compares with.
std::string UpperExtension(const std::string& Name)
{
    return UpperCaseASCII(std::filesystem::path(Name).extension().string());
}

// The icons of the slices section, in the manner of the program's own.
void DrawSlices(TIconCanvas& C)
{
    // Each bar lies 0.22 further along the second axis and is 0.06 shorter at both ends: the three
    // run from 0.12 to 0.88, 0.18 to 0.82 and 0.24 to 0.76.
    for (int I = 0; I < 3; ++I)
        C.Rect(0.12 + I * 0.06, 0.2 + I * 0.22, 0.88 - I * 0.06, 0.32 + I * 0.22, I == 1 ? cBlue : cGrey);
}
void DrawSlice(TIconCanvas& C)
{
    C.Ring(0.5, 0.5, 0.32, 0.12, cInk);
    C.Disc(0.5, 0.5, 0.12, cInk);
}
void DrawEyeIcon(TIconCanvas& C, uint32_t RGB, bool Struck)
{
    // The filled area is an ellipse around the centre: the divisors are the squared half axes,
    // about 0.42 across and 0.22 in height.
    C.Fill(RGB, [](double U, double V) { return (U - 0.5) * (U - 0.5) / 0.18 + (V - 0.5) * (V - 0.5) / 0.05 <= 1; });
    C.Disc(0.5, 0.5, 0.12, Struck ? 0xFFFFFF : cBlue);
    if (Struck)
        C.Line(0.15, 0.85, 0.85, 0.15, 0.1, cRed);
}
void DrawFolderIcon(TIconCanvas& C)
{
    C.Rect(0.08, 0.22, 0.45, 0.35, cAmber);
    C.Rect(0.08, 0.32, 0.92, 0.82, cAmber);
}

// Pairs a resource name with the function that draws its picture. Draw is a plain function
// pointer, so the lambdas in the table must not capture anything.
struct TSliceIcon {
    const char* Name;
    void (*Draw)(TIconCanvas&);
};
// The table is read twice: RegisterSliceIcons makes the pictures that are absent, and
// RegisterIcons adds the same names to the icon list. A new icon needs an entry here only.
const TSliceIcon cSliceIcons[] = {
    {"bttree_slices", DrawSlices},
    {"bttree_slice", DrawSlice},
    {"bttree_visible", [](TIconCanvas& C) { DrawEyeIcon(C, cInk, false); }},
    {"bttree_invisible", [](TIconCanvas& C) { DrawEyeIcon(C, cGrey, true); }},
    {"bttree_folder_closed", DrawFolderIcon},
    {"bttree_open", [](TIconCanvas& C) {
         DrawFolderIcon(C);
         C.Line(0.5, 0.4, 0.5, 0.75, 0.1, cGreen);
         C.Line(0.32, 0.58, 0.68, 0.58, 0.1, cGreen);
     }},
    {"bttree_close", [](TIconCanvas& C) {
         C.Line(0.25, 0.25, 0.75, 0.75, 0.14, cRed);
         C.Line(0.75, 0.25, 0.25, 0.75, 0.14, cRed);
     }},
};

void RegisterSliceIcons()
{
    static bool Done = false;
    if (Done)
        return;
    // Done is set before the work, so the registration is tried once per process even if a drawing
    // throws. The built-in icons are registered first, which lets the existence test below find
    // them and keep them in place of the drawings here.
    Done = true;
    RegisterBuiltInIcons();
    for (const TSliceIcon& I : cSliceIcons) {
        if (TResourceLoader::ResourceExists(I.Name, "PNG"))
            continue;
        // Each drawing is made in two sizes: 16 pixels under the plain name and 24 under the name
        // with "_24". The existence test looks at the plain name alone, so a picture found there
        // skips both sizes.
        for (int32_t Size : {16, 24}) {
            TIconCanvas C(Size);
            I.Draw(C);
            TResourceLoader::RegisterResource(Size == 16 ? std::string(I.Name) : std::string(I.Name) + "_24", "PNG",
                                              C.PNG());
        }
    }
}

// May return null; the callers test the pointer before use and otherwise go without the setting.
TSettings* Settings() { return GlobalSettings(); }

} // namespace

// The background and the grid with its labels as last drawn, kept in the
// colour texture of a framebuffer object. The names and the entry points
// belong to the context that made them: they are deleted only while it is
// current, and forgotten (its end frees them) when it goes first.
struct TQuarVixModule_SliceCommander::TBackgroundCache {
    // Everything the picture depends on.
    struct TKey {
        // The defaulted comparison covers every member, so anything new that DrawGrid's picture
        // depends on has to become a field here and be filled in DrawCachedBackground; otherwise
        // an outdated picture would be shown. The floats are compared exactly, as even a tiny move
        // shifts the lines.
        int32_t Width = 0, Height = 0;
        float Scale = 0, MoveX = 0, MoveY = 0, Factor = 0;
        float PlatformX = 0, PlatformY = 0;
        bool Platform = false;
        uint32_t Background = 0;
        const void* Text = nullptr;
        std::string UnitText;
        bool operator==(const TKey&) const = default;
    };

    // Not owned. It is kept from dangling by the ContextEnd connection, which calls Forget when
    // the context is about to go.
    QOpenGLContext* Context = nullptr;
    QMetaObject::Connection ContextEnd;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;
    decltype(&::glGenTextures) GenTextures = nullptr;
    decltype(&::glDeleteTextures) DeleteTextures = nullptr;
    decltype(&::glBindTexture) BindTexture = nullptr;
    decltype(&::glTexImage2D) TexImage2D = nullptr;
    decltype(&::glTexParameteri) TexParameteri = nullptr;
    GLuint Framebuffer = 0;
    GLuint Texture = 0;
    // The size of the texture's storage, set once the framebuffer is complete. It is separate from
    // the key: a pan changes the key but draws into the same texture, and only a new size needs
    // new storage.
    int32_t Width = 0, Height = 0;
    TKey Key;
    bool Valid = false;
    // The context could not give the framebuffer: drawn directly in it.
    bool Failed = false;
    // Counts how often the picture was drawn anew, not how often it was shown;
    // BackgroundCacheRenders hands it out.
    int32_t Renders = 0;

    ~TBackgroundCache() { Release(); }

    // Binds the entry points of Ctx, which becomes the owner; false when
    // one is missing.
    bool Adopt(QOpenGLContext* Ctx)
    {
        // The context becomes the owner before its functions are looked up. If one is missing, it
        // stays the owner with Failed set, so DrawCachedBackground does not repeat the lookup at
        // each paint. Forget clears that state when the context ends.
        Context = Ctx;
        Failed = false;
        ContextEnd = QObject::connect(Ctx, &QOpenGLContext::aboutToBeDestroyed, [this] { Forget(); });
        auto R = [Ctx](auto& F, const char* Name) {
            F = reinterpret_cast<std::remove_reference_t<decltype(F)>>(Ctx->getProcAddress(Name));
            return F != nullptr;
        };
        // The results are joined with & and not &&, so every lookup runs and every pointer is
        // assigned even after one has failed.
        const bool All = R(GenFramebuffers, "glGenFramebuffers") & R(DeleteFramebuffers, "glDeleteFramebuffers") &
                         R(BindFramebuffer, "glBindFramebuffer") &
                         R(FramebufferTexture2D, "glFramebufferTexture2D") &
                         R(CheckFramebufferStatus, "glCheckFramebufferStatus") &
                         R(BlitFramebuffer, "glBlitFramebuffer") & R(GenTextures, "glGenTextures") &
                         R(DeleteTextures, "glDeleteTextures") & R(BindTexture, "glBindTexture") &
                         R(TexImage2D, "glTexImage2D") & R(TexParameteri, "glTexParameteri");
        Failed = !All;
        return All;
    }
    // The names deleted while the owner is current, else left to it.
    void DeleteNames()
    {
        // The same number can name a different object in another context, so nothing is deleted
        // unless the owner is current. The fields are zeroed in either case, which makes the next
        // use create new names.
        if (Context && QOpenGLContext::currentContext() == Context) {
            if (Texture != 0)
                DeleteTextures(1, &Texture);
            if (Framebuffer != 0)
                DeleteFramebuffers(1, &Framebuffer);
        }
        Framebuffer = Texture = 0;
        Width = Height = 0;
        Valid = false;
    }
    void Release()
    {
        // The order matters: DeleteNames compares the current context with Context, which Forget
        // sets to null.
        DeleteNames();
        Forget();
    }
    // The owner goes (or went): its end frees the names.
    void Forget()
    {
        // The connection's lambda holds this cache's address, so it must be cut before the cache
        // can go. Failed is cleared as well, which gives the next context its own try.
        QObject::disconnect(ContextEnd);
        Context = nullptr;
        Framebuffer = Texture = 0;
        Width = Height = 0;
        Valid = false;
        Failed = false;
    }
};

// ---------------------------------------------------------------------------
// Life cycle

TQuarVixModule_SliceCommander::TQuarVixModule_SliceCommander(TQuarVixModuleHandler* AModuleHandler,
                                                             TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Virtual(AModuleHandler, AOwner), ManualPosition(std::make_unique<TQGS_Position>())
{
    // A layer index of -1 stands for no layer chosen yet, until SetLayerByZ or StepLayer sets one.
    // Zoom state 2 is the value ZoomAll sets; ZoomMarked uses 1, ResetZoom 0 and the zoom to a
    // dragged area 3.
    InstanceRef() = this;
    CurrentView = GlobalSliceTreeHandler()->GetDefaultEntry();
    ApplyPlatformSize();
    CurrentLayerIndex = -1;
    if (TSettings* S = Settings())
        S->SliceViewZoomState = 2;
}

TQuarVixModule_SliceCommander::~TQuarVixModule_SliceCommander()
{
    // The frame is detached first, so that its own destructor no longer reaches into this
    // half-destroyed module. A frame that a window has taken as its child is left to that parent,
    // since deleting it here as well would cut in on Qt's ownership.
    if (Frame) {
        Frame->DetachModule();
        if (!Frame->parent())
            delete Frame;
        Frame = nullptr;
    }
    CurrentView = nullptr;
    if (InstanceRef() == this)
        InstanceRef() = nullptr;
    // The views go first: their slices hold references on the manager's
    // entries.
    FreeGlobalSliceTreeHandler();
    FreeGlobalSliceManager();
    BackgroundCache.reset();
}

TQuarVixModule_SliceCommander* TQuarVixModule_SliceCommander::Instance() { return InstanceRef(); }

// Copies the default platform size into the current tree. The size belongs to the tree, so it is
// applied again wherever CurrentView changes to another entry.
void TQuarVixModule_SliceCommander::ApplyPlatformSize()
{
    TSettings* S = Settings();
    if (CurrentView && S)
        CurrentView->Tree->PlatformSize = {S->DefaultPlatformSizeX, S->DefaultPlatformSizeY, S->DefaultPlatformSizeZ};
}

void TQuarVixModule_SliceCommander::BindSection()
{
    auto* Tree = dynamic_cast<TQuarVixModuleTreeHandler*>(TreeHandler);
    TQuarVixTreeEntry_Section_QGS_Slices* Section = FindSlicesSection(Tree);
    if (!Section)
        return;
    // Attaching comes before rebuilding, because the rows are to be built from the entry just
    // attached. This has to run again whenever CurrentView is replaced, as loading and clearing a
    // project do.
    Section->AttachViewEntry(CurrentView);
    Section->RebuildTreeEntries();
}

void TQuarVixModule_SliceCommander::Initialize()
{
    auto* Tree = dynamic_cast<TQuarVixModuleTreeHandler*>(TreeHandler);
    // A second call finds the section and leaves, so the tree does not get the slices section
    // twice.
    if (!Tree || FindSlicesSection(Tree))
        return;
    auto Section = std::make_unique<TQuarVixTreeEntry_Section_QGS_Slices>(
        Tree, nullptr, GlobalSliceTreeHandler()->GetDefaultEntry(), GetEventHandler());
    Section->OnError = [](const std::string& Text) { ShowMessageDialog(Text, pmtError, pmbOK); };
    // The tree takes over the section, and the local pointer is empty afterwards; BindSection
    // therefore looks the section up again in the tree.
    Tree->AddRootEntry(std::move(Section));
    BindSection();
}

void TQuarVixModule_SliceCommander::RegisterIcons()
{
    // The pictures must be registered before they are fetched by name below. Each icon has its own
    // try block, so one that fails does not keep the later ones out.
    RegisterSliceIcons();
    if (!IconList)
        return;
    for (const TSliceIcon& I : cSliceIcons)
        try {
            IconList->AddIconFromResource(I.Name);
        } catch (const std::exception&) {
            // A missing picture leaves the row without that icon.
        }
}

void TQuarVixModule_SliceCommander::Activate()
{
    // The last pointer position starts at the middle of the view, so GetStatusText has coordinates
    // to show before the first mouse move.
    LastMouseX = static_cast<int32_t>(PascalRound(ViewWidth() / 2.0));
    LastMouseY = static_cast<int32_t>(PascalRound(ViewHeight() / 2.0));
    UpdateToolbarState();
    UpdateMenuState();
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireStringValueEvent(EventShowFrame, "slicecommander");
    SetMouseMode(0);
}

void TQuarVixModule_SliceCommander::Deactivate()
{
    // Fires the event directly because SetCursor would stay silent if the module's cursor were
    // already 0.
    CurrentCursor = 0;
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireCursorEvent(EventSetCursor, 0);
}

void TQuarVixModule_SliceCommander::SetMouseMode(uint8_t Mode)
{
    // The old mode is kept for MouseUp, which returns to it after one zoom to an area. Mode 0
    // selects and mode 1 zooms. Setting the same mode twice makes it its own predecessor, a case
    // MouseUp handles.
    PreviousMouseMode = MouseMode;
    MouseMode = Mode;
    UpdateToolButtonStatus();
    UpdateToolbarState();
    int32_t Cursor = Mode == 1 ? 5 : 0;
    // In select mode a pending rotation or move keeps its own cursor, rotation first when both
    // flags are set.
    if (Mode == 0 && CurrentView)
        Cursor = ManualRotate ? 7 : ManualMove ? 6 : 0;
    SetCursor(static_cast<int16_t>(Cursor));
}

void TQuarVixModule_SliceCommander::SetCursor(int16_t Cursor)
{
    // MouseMove calls this for each movement over the view, so an unchanged cursor is filtered out
    // before an event is fired.
    if (Cursor == CurrentCursor)
        return;
    CurrentCursor = Cursor;
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireCursorEvent(EventSetCursor, Cursor);
}

// ---------------------------------------------------------------------------
// Menus, toolbar and the view popup

namespace {

constexpr char cViewPopup[] = "sliceview";
constexpr char cSliceBar[] = "tool_slicecommander";

// No exception may leave a handler that a menu or button runs.
TMenuClickHandler Guarded(std::function<void()> F)
{
    return [F = std::move(F)](TObject*) {
        try {
            F();
        } catch (const std::exception& E) {
            ShowMessageDialog(E.what(), pmtError, pmbOK);
        }
    };
}

TMenuClickHandler GuardedSender(std::function<void(TObject*)> F)
{
    // Unlike Guarded, this passes the clicked menu item on, which ToggleDisplaySwitch needs in
    // order to read and flip the check mark.
    return [F = std::move(F)](TObject* Sender) {
        try {
            F(Sender);
        } catch (const std::exception& E) {
            ShowMessageDialog(E.what(), pmtError, pmbOK);
        }
    };
}

} // namespace

void TQuarVixModule_SliceCommander::RegisterMainMenu()
{
    const int32_t AfterProject = FindMainMenuEntry("project", false);
    // The "slice" entry comes first, since the two entries below name it as the front part of
    // their path. Its place follows the project menu, looked up just before.
    AddMainMenuEntry("slice", "MENU_SLICECOMMANDER_SLICES", AfterProject, 0, "", nullptr);
    AddMainMenuEntry("slice\\open_slicefile", "MENU_SLICECOMMANDER_OPEN", cMenuPositionAppend, 18, "",
                     Guarded([this] { OpenSliceFileDialog(); }));
    AddMainMenuEntry("slice\\export", "MENU_SLICECOMMANDER_EXPORT", cMenuPositionAppend, 0, "",
                     Guarded([this] { ExportSelected(); }));
}

void TQuarVixModule_SliceCommander::RegisterToolbars()
{
    if (!ToolbarHandler)
        return;
    // The button names given below are the keys by which UpdateToolbarState and
    // UpdateToolButtonStatus find the buttons again. A name changed only here would drop its
    // button out of those updates without any message, as an unknown name is skipped.
    TModuleToolbarHandlerBar* Bar = ToolbarHandler->AddBar(cSliceBar, "TOOLBARHINT_SLICECOMMANDER", 4, ModuleName);
    Bar->AddButton("tool_slicezoom_Marked", "slice_zoom_marked", "TOOLBARHINT_SLICECOMMANDER_ZOOM_MARKED",
                   Guarded([this] { ZoomMarked(); }));
    Bar->AddButton("tool_slicezoom_all", "slice_zoom_all", "TOOLBARHINT_SLICECOMMANDER_ZOOM_ALL",
                   Guarded([this] { ZoomAll(); }));
    Bar->AddSpacer();
    Bar->AddCheckButton("tool_slicemode_zoom", "slice_mode_zoom", 1, "TOOLBARHINT_SLICECOMMANDER_MODE_ZOOM", true,
                        Guarded([this] { SelectZoomMode(); }));
    Bar->AddCheckButton("tool_slicemode_select", "slice_mode_select", 1, "TOOLBARHINT_SLICECOMMANDER_MODE_SELECT",
                        true, Guarded([this] { SelectSelectMode(); }));
    Bar->AddSpacer();
    Bar->AddCheckButton("tool_slice_movemanual", "slice_movemanual", 1, "TOOLBARHINT_SLICECOMMANDER_MOVESLICE", true,
                        Guarded([this] { MoveSliceDialog(); }));
    Bar->AddCheckButton("tool_slice_rotatemanual", "slice_rotatemanual", 1, "TOOLBARHINT_SLICECOMMANDER_ROTATESLICE",
                        true, Guarded([this] { RotateSliceDialog(); }));
    Bar->AddCheckButton("tool_slice_scalemanual", "slice_scalemanual", 1, "TOOLBARHINT_SLICECOMMANDER_SCALESLICE",
                        true, Guarded([this] { ScaleSliceDialog(); }));
}

void TQuarVixModule_SliceCommander::UpdateToolbarState()
{
    if (!ToolbarHandler)
        return;
    TModuleToolbarHandlerBar* Bar = ToolbarHandler->GetBar(cSliceBar, ModuleName);
    if (!Bar)
        return;
    auto Down = [Bar](const char* Name, bool Value) {
        if (TModuleToolbarHandlerEntry* E = Bar->FindEntry(Name))
            E->SetDown(Value);
    };
    // The two mode buttons mirror MouseMode, so one of them at most is down. The three transform
    // buttons mirror the manual flags and stay down while their dialog is open.
    Down("tool_slicemode_zoom", MouseMode == 1);
    Down("tool_slicemode_select", MouseMode == 0);
    if (CurrentView) {
        Down("tool_slice_movemanual", ManualMove);
        Down("tool_slice_rotatemanual", ManualRotate);
        Down("tool_slice_scalemanual", ManualScale);
    }
}

void TQuarVixModule_SliceCommander::UpdateToolButtonStatus()
{
    if (!ToolbarHandler)
        return;
    TModuleToolbarHandlerBar* Bar = ToolbarHandler->GetBar(cSliceBar, ModuleName);
    if (!Bar)
        return;
    // The transforms act on the selected slices, so their buttons are usable only with at least
    // one slice selected. Whoever changes the selection has to call this again, as MouseUp does.
    const bool Enabled = CurrentView && CurrentView->Tree->Root->CountSelected() > 0;
    for (const char* Name : {"tool_slice_movemanual", "tool_slice_rotatemanual", "tool_slice_scalemanual"})
        if (TModuleToolbarHandlerEntry* E = Bar->FindEntry(Name))
            E->SetEnabled(Enabled);
}

void TQuarVixModule_SliceCommander::SelectZoomMode()
{
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireNotifyEvent(EventSetActiveControl, nullptr);
    SetMouseMode(1);
}

void TQuarVixModule_SliceCommander::SelectSelectMode()
{
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireNotifyEvent(EventSetActiveControl, nullptr);
    SetMouseMode(0);
}

void TQuarVixModule_SliceCommander::ShowViewPopup(int32_t X, int32_t Y)
{
    // The popup is emptied and built anew at each call, because its entries depend on the
    // selection, the current slice and the kind of its file.
    TModuleMenuTree* Popup = PopupMenus.GetPopupMenu(cViewPopup, true);
    Popup->Clear();
    if (!CurrentView)
        return;
    TQGS_SliceTreeGroup* Root = CurrentView->Tree->Root.get();
    const int32_t N = Root->CountSelected();
    TQGS_SliceTreeSlice* A = GetActionSlice();
    // A is the slice that single-slice commands work on and may be null with several slices
    // selected. S falls back to the first selected slice and serves only to decide on the three
    // display switches and to give their check marks.
    TQGS_SliceTreeSlice* S = A ? A : Root->GetFirstSelectedSlice();
    auto Item = [&](const char* Name, const char* Key, TMenuClickHandler Handler) {
        return AddPopupMenuCallbackEntry(cViewPopup, Name, cMenuPositionAppend, Key, std::move(Handler));
    };
    auto Line = [&] {
        AddPopupMenuCallbackEntry(cViewPopup, "-", cMenuPositionAppend, "", nullptr);
    };
    Item("createnewgroup", "POPUP_SLICECOMMANDER_CREATE_NEW_GROUP", Guarded([this] { CreateNewGroup(); }));
    Item("open", "POPUP_SLICECOMMANDER_OPEN", Guarded([this] { OpenSliceFileDialog(); }));
    if (Root->GetNodeCount() > 0)
        Item("removeall", "POPUP_SLICECOMMANDER_REMOVE_ALL", Guarded([this] { RemoveAll(); }));
    if (S) {
        Line();
        Item("showoutbox", "POPUP_SLICECOMMANDER_SHOWOUTBOX", GuardedSender([this](TObject* O) { ToggleShowOutbox(O); }))
            ->Checked = S->ShowOutbox;
        Item("showpoints", "POPUP_SLICECOMMANDER_SHOWVERTEX", GuardedSender([this](TObject* O) { ToggleShowPoints(O); }))
            ->Checked = S->ShowPoints;
        Item("showprehatches", "POPUP_SLICECOMMANDER_SHOWPREHATCHES",
             GuardedSender([this](TObject* O) { ToggleShowPrehatches(O); }))
            ->Checked = S->ShowPrehatch;
    }
    if (N > 0) {
        Line();
        Item("translate", "POPUP_SLICECOMMANDER_SLICE_TRANSLATE", Guarded([this] { MoveSliceDialog(); }));
        Item("rotate", "POPUP_SLICECOMMANDER_SLICE_ROTATE", Guarded([this] { RotateSliceDialog(); }));
        Item("scale", "POPUP_SLICECOMMANDER_SLICE_SCALE", Guarded([this] { ScaleSliceDialog(); }));
        Line();
        Item("removeselected", "POPUP_SLICECOMMANDER_REMOVE_SELECTED", Guarded([this] { RemoveSelected(); }));
        Item("copy", "POPUP_SLICECOMMANDER_COPY", Guarded([this] { Duplicate(); }));
        Item("changecolor", "POPUP_SLICECOMMANDER_CHANGECOLOR", Guarded([this] { ChangeColor(); }));
        Item("export", "POPUP_SLICECOMMANDER_EXPORT", Guarded([this] { ExportSelected(); }));
        if (A)
            Item("exportpoints", "POPUP_SLICECOMMANDER_EXPORTPOINTS", Guarded([this] { ExportPointList(); }));
        if (A && A->IsGroupedFile())
            Item("releasegroup", "POPUP_SLICECOMMANDER_RELEASEGROUP", Guarded([this] { ReleaseGroup(); }));
        if (A)
            Item("applycalculation", "POPUP_SLICECOMMANDER_APPLYCALCULATION",
                 Guarded([this] { ApplyCalculations(); }));
        // The volume is offered for one slice only, while merging and intersecting below need at
        // least two. The boolean entry has no such limit, since DoBoolean also accepts a single
        // slice.
        if (A && N < 2)
            Item("showvolume", "POPUP_SLICECOMMANDER_SHOWVOLUME",
                 GuardedSender([this](TObject* O) { ShowVolume(O); }));
        Line();
        if (A)
            Item("offset", "POPUP_SLICECOMMANDER_OFFSET", Guarded([this] { CreateOffset(); }));
        Item("doboolean", "POPUP_SLICECOMMANDER_DOBOOLEAN", Guarded([this] { DoBoolean(); }));
        if (N > 1) {
            Item("mergeslices", "POPUP_SLICECOMMANDER_MERGESLICES", Guarded([this] { MergeSlices(); }));
            Item("dointersection", "POPUP_SLICECOMMANDER_DOINTERSECTION", Guarded([this] { DoIntersection(); }));
        }
        Item("dopointreduction", "POPUP_SLICECOMMANDER_DOPOINTREDUCTION", Guarded([this] { DoPointReduction(); }));
    }
    MapClientToScreen(cViewPopup, X, Y);
}

void TQuarVixModule_SliceCommander::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    // The flag swallows exactly one press and clears itself.
    if (IgnoreNextMouseDown) {
        IgnoreNextMouseDown = false;
        return;
    }
    if (!CurrentView)
        return;
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireNotifyEvent(EventSetActiveControl, nullptr);
    // The coordinates are made relative to the viewport for the conversion to slice units.
    // SelectionRect further down keeps the unshifted X and Y, and MouseMove continues it with
    // unshifted values too.
    const int32_t x = X - ViewPort->GetLeft(), y = Y - ViewPort->GetTop();
    Selecting = false;
    // The button is stored plus one, which leaves 0 free for no button, the value MouseUp sets.
    PressedButton = static_cast<int32_t>(Button) + 1;
    if (Button == mbLeft) {
        // The manual flags were set while the pointer hovered over the selection frame, so a press
        // there starts a transform (drag mode 1) from an identity position. Any other left press
        // starts a selection or an area zoom (drag mode 2).
        if (GetManualTransformMode() > 0) {
            ManualPosition->SetIdentity();
            DragMode = 1;
        } else {
            Selecting = true;
            TVector3f P;
            ScreenToWorld(x, y, P);
            // The third argument is 10 pixels in slice units: at a scale of 4 it is 2.5. The ID is
            // kept rather than the pointer, so MouseUp can look the slice up again; 0 means
            // nothing was hit.
            TQGS_SliceTreeSlice* Picked = CurrentView->Tree->Root->PickSlice(P.x, P.y, 10.0f / CurrentView->Scale);
            PickedSliceID = Picked ? Picked->ID : 0;
            DragMode = 2;
            SelectionRect.SetRect(X, Y, X, Y);
        }
    } else if (Button == mbRight) {
        // The right button opens the popup on release (3), pans with Shift (4) or zooms with Ctrl
        // (5). Shift is tested first and wins when both are held. The middle button always pans.
        DragMode = Shift.Contains(ssShift) ? 4 : Shift.Contains(ssCtrl) ? 5 : 3;
    } else if (Button == mbMiddle) {
        DragMode = 4;
    }
    LastMouseX = DownMouseX = x;
    LastMouseY = DownMouseY = y;
}

double TQuarVixModule_SliceCommander::GetAngleAroundSelection(float X, float Y) const
{
    TVector3f C{0.0f, 0.0f, 0.0f};
    if (CurrentView)
        C = BoxGetCenter(CurrentView->Tree->Root->GetSelectedOutbox());
    const double dx = static_cast<double>(X) - C.x, dy = static_cast<double>(Y) - C.y;
    double A;
    // A nearly vertical direction would divide by almost zero, so it is set to a quarter turn up
    // or down. Elsewhere atan covers the right half plane only, and pi is added for the left: dx =
    // -1, dy = 1 gives -pi/4 + pi = 3 pi/4.
    if (std::fabs(dx) < 0.001)
        A = dy > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    else
        A = std::atan(dy / dx) + (dx < 0 ? std::numbers::pi : 0.0);
    // Negative angles are moved up by a full turn, so the result lies from 0 to below 2 pi: dx =
    // 1, dy = -1 gives -pi/4 and then 7 pi/4.
    return A < 0 ? A + 2 * std::numbers::pi : A;
}

namespace {

double RoundToMultiple(double Value, double Step)
{
    // In degrees for readability: 50 with a step of 45 gives a ratio of 1.11, rounded to 1, and so
    // 45.
    return static_cast<double>(PascalRound(Value / Step)) * Step;
}

} // namespace

void TQuarVixModule_SliceCommander::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    TModuleEventHandler* E = GetEventHandler();
    if (E)
        E->FireSimpleEvent(EventUpdateStatusBar);
    if (!CurrentView)
        return;
    const int32_t x = X - ViewPort->GetLeft(), y = Y - ViewPort->GetTop();
    TVector3f P, D;
    ScreenToWorld(x, y, P);
    // D is where the button went down. The transforms in case 1 are computed from D to P at each
    // move, so they replace each other and rounding does not add up. Pan and zoom in cases 4 and 5
    // work from the last position and do add up.
    ScreenToWorld(DownMouseX, DownMouseY, D);
    switch (DragMode) {
    case 0:
        if (!Selecting && MouseMode != 1) {
            // The frame as the user sees it: a selection made since the
            // last paint counts already.
            SelectionBox = CurrentView->Tree->Root->GetSelectedOutbox();
            // The anchor is passed in, changed by the hit test and stored again, because the drag
            // that may follow has to know which side of the frame was taken. The last argument is
            // 5 pixels in slice units, so the margin keeps its size on the screen at any zoom.
            TSliceOutboxAnchor Anchor = static_cast<TSliceOutboxAnchor>(HitAnchor);
            const TSliceTansformType T =
                GetSliceTransformType(SelectionBox, Anchor, P.x, P.y, 5.0f / CurrentView->Scale);
            HitAnchor = static_cast<uint8_t>(Anchor);
            // Hovering alone sets these flags. GetManualTransformMode reads them at the next
            // press, which is how the same left button either transforms or selects.
            ManualMove = T == stMoving;
            ManualRotate = T == stRotating;
            ManualScale = T == stScaling;
            if (T == stMoving)
                SetCursor(6);
            else if (T == stRotating)
                SetCursor(7);
            else if (T == stScaling)
                SetCursor(Shift.Contains(ssCtrl) ? -3 : (Anchor == soaTop || Anchor == soaBottom) ? -7 : -9);
            else
                SetCursor(0);
        }
        break;
    case 1:
        if (GetManualTransformMode() > 0 && PressedButton == 1 && BoxIsValid(SelectionBox)) {
            Selecting = false;
            const TOutbox& B = SelectionBox;
            const TVector3f C = BoxGetCenter(B);
            const uint8_t Mode = GetManualTransformMode();
            if (Mode == 3) {
                // The angle is the start direction less the current one, both seen from the centre
                // of the selection. Shift snaps to steps of pi/4 (45 degrees) and Ctrl to pi/18
                // (10 degrees): 37 degrees become 45 with Shift and 40 with Ctrl.
                RotationAngle = GetAngleAroundSelection(D.x, D.y) - GetAngleAroundSelection(P.x, P.y);
                if (Shift.Contains(ssShift))
                    RotationAngle = RoundToMultiple(RotationAngle, std::numbers::pi / 4);
                else if (Shift.Contains(ssCtrl))
                    RotationAngle = RoundToMultiple(RotationAngle, std::numbers::pi / 18);
                ManualPosition->SetRotationAbout(C.x, C.y, static_cast<float>(RotationAngle));
            } else if (Mode == 1) {
                ManualPosition->SetOffsetVector(TVector3f{P.x - D.x, P.y - D.y, 0.0f});
            } else if (Mode == 2) {
                const float MX = (B.Min.x + B.Max.x) / 2, MY = (B.Min.y + B.Max.y) / 2;
                const float W = B.Max.x - B.Min.x, H = B.Max.y - B.Min.y;
                float AX = C.x, AY = C.y, Delta = 0, Size = 1;
                // The side opposite the one taken is the fixed point, and Delta is how far the
                // pointer has moved outward from the frame. Pulling the top edge thus keeps the
                // lower edge in place. An anchor that is none of the four sides gives a factor of
                // 1.
                switch (HitAnchor) {
                case soaTop:
                    AX = MX, AY = B.Min.y, Delta = P.y - D.y, Size = H;
                    break;
                case soaBottom:
                    AX = MX, AY = B.Max.y, Delta = D.y - P.y, Size = H;
                    break;
                case soaLeft:
                    AX = B.Max.x, AY = MY, Delta = D.x - P.x, Size = W;
                    break;
                case soaRight:
                    AX = B.Min.x, AY = MY, Delta = P.x - D.x, Size = W;
                    break;
                default:
                    Delta = 0, Size = 1;
                    break;
                }
                // With a height of 40 and an outward pull of 10 the factor is 50 / 40 = 1.25. With
                // Ctrl the centre is fixed and both sides move, so the pull counts twice: 60 / 40
                // = 1.5.
                double F = (static_cast<double>(Delta) + Size) / Size;
                if (Shift.Contains(ssCtrl)) {
                    AX = C.x, AY = C.y;
                    F = (2.0 * Delta + Size) / Size;
                }
                // Factors close to zero or of 10000 and more are ignored and the last scale stays.
                // That also covers a frame without width or height, where the division gives
                // infinity or no number. The absolute value avoids mirroring when the pointer
                // passes the fixed side.
                if (std::fabs(F) > 5e-5 && std::fabs(F) < 10000)
                    ManualPosition->SetScaleAbout(AX, AY, static_cast<float>(std::fabs(F)));
            }
            if (E)
                E->FireSimpleEvent("slicecommander_updatecurrentsliceposition");
            ViewChanged();
        }
        break;
    case 2:
        if (PressedButton == 1 && Selecting) {
            const TWindowRect R = SelectionRect.GetRect();
            SelectionRect.SetRect(R.Left, R.Top, X, Y);
            if (E)
                E->QueueSimpleEvent(EventDoUpdateMarkRect);
        }
        break;
    case 4: {
        TVector3f L;
        ScreenToWorld(LastMouseX, LastMouseY, L);
        // Both points are converted before the offset changes, so their difference is measured
        // under one transform. Adding it moves the picture by exactly the pointer's way.
        CurrentView->MoveVector.x += P.x - L.x;
        CurrentView->MoveVector.y += P.y - L.y;
        ViewChanged();
        break;
    }
    case 5:
        if (PressedButton == 2 && Shift.Contains(ssCtrl) && ViewHeight() > 0) {
            const double dy = y - LastMouseY, H = ViewHeight();
            // The factor follows the share of the view height moved since the last event. In a
            // view 600 pixels high, dy = 60 gives 1 - 0.3 = 0.7 and dy = -60 gives 1 + 0.2 = 1.2.
            // A large jump can make it negative; SetScaleAroundCentre then limits the scale to its
            // minimum.
            const double Factor = dy >= 0 ? 1 - 3 * dy / H : 1 - 2 * dy / H;
            SetScaleAroundCentre(static_cast<float>(CurrentView->Scale * Factor));
            ViewChanged();
        }
        break;
    default:
        break;
    }
    LastMouseX = x;
    LastMouseY = y;
}

bool TQuarVixModule_SliceCommander::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t, int32_t)
{
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireNotifyEvent(EventSetActiveControl, nullptr);
    if (!CurrentView)
        return false;
    int64_t Delta = WheelDelta;
    if (Shift.Contains(ssAlt)) {
        if (Shift.Contains(ssCtrl))
            Delta = PascalRound(static_cast<double>(Delta) / 10);
        else if (Shift.Contains(ssShift))
            Delta *= 10;
        const double Steps = static_cast<double>(Delta) / 1000;
        // Rounding away from zero makes even a small turn move one layer: a delta of 120 gives
        // 0.12 and so 1 step, and -120 gives -1. With Shift the delta is 1200, which gives 1.2 and
        // so 2 steps.
        StepLayer(static_cast<int32_t>(Delta >= 0 ? std::ceil(Steps) : std::floor(Steps)), false);
    } else {
        if (Shift.Contains(ssCtrl))
            Delta = PascalRound(static_cast<double>(Delta) / 10);
        else if (Shift.Contains(ssShift))
            Delta *= 3;
        // A delta of 120 changes the scale by 120 / 3000, a factor of 1.04. Ctrl makes it finer
        // with 1.004 and Shift coarser with 1.12.
        SetScaleAroundCentre(static_cast<float>(CurrentView->Scale * (1 + static_cast<double>(Delta) / 3000)));
        ViewChanged();
    }
    return true;
}

bool TQuarVixModule_SliceCommander::KeyDown(int32_t& Key, TShiftState Shift)
{
    bool Result = TQuarVixModule_Virtual::KeyDown(Key, Shift);
    if (Key != 46)
        return Result;
    TModuleEventHandler* E = GetEventHandler();
    QWidget* Focused = E ? E->FireControlEvent(EventGetActiveControl) : nullptr;
    // The module tree is tested on its own and goes first, since it may also count as one of the
    // item views listed in TakesDelete. In the tree the key removes the selected slices; in text
    // fields, sliders, spin boxes and other lists it stays with the control.
    const bool InModuleTree = dynamic_cast<TQuarVixTreeView*>(Focused) != nullptr;
    const bool TakesDelete = qobject_cast<QLineEdit*>(Focused) || qobject_cast<QTextEdit*>(Focused) ||
                             qobject_cast<QPlainTextEdit*>(Focused) || qobject_cast<QAbstractSlider*>(Focused) ||
                             qobject_cast<QAbstractSpinBox*>(Focused) || qobject_cast<QAbstractItemView*>(Focused);
    if (InModuleTree || !TakesDelete) {
        RemoveSelected();
        // Setting the key to 0 marks it as used up for the caller, whose variable this is.
        Key = 0;
        Result = true;
    }
    return Result;
}

bool TQuarVixModule_SliceCommander::KeyUp(int32_t& Key, TShiftState Shift)
{
    CurrentShift = Shift;
    if (Key == 18)
        Key = 0;
    return false;
}

void TQuarVixModule_SliceCommander::MouseUp(TMouseButton, TShiftState Shift, int32_t X, int32_t Y)
{
    SelectionRect.Clear();
    TModuleEventHandler* E = GetEventHandler();
    switch (DragMode) {
    case 1:
        if (GetManualTransformMode() > 0) {
            // The pending position is written into the slices before the flags are cleared. Until
            // then RenderScene draws it live on top of them.
            ApplyManualTransform();
            ManualMove = ManualScale = ManualRotate = false;
            if (E)
                E->FireSimpleEvent("slicecommander_updatesliceanimationtext");
        }
        break;
    case 2:
        if (Selecting && CurrentView) {
            TVector3f P, D;
            ScreenToWorld(X - ViewPort->GetLeft(), Y - ViewPort->GetTop(), P);
            ScreenToWorld(DownMouseX, DownMouseY, D);
            TOutbox R{};
            // The drag may run in any direction, so the corners are sorted into a proper minimum
            // and maximum.
            R.Min = TVector4f{std::min(P.x, D.x), std::min(P.y, D.y), 0.0f, 0.0f};
            R.Max = TVector4f{std::max(P.x, D.x), std::max(P.y, D.y), 0.0f, 0.0f};
            if (MouseMode == 1) {
                ZoomToBox(R);
                if (TSettings* S = Settings())
                    S->SliceViewZoomState = 3;
            } else if (MouseMode == 0) {
                TQGS_SliceTreeGroup* Root = CurrentView->Tree->Root.get();
                const bool Ctrl = Shift.Contains(ssCtrl), Add = Shift.Contains(ssShift);
                // Without Shift or Ctrl the old selection is dropped first, so a click on empty
                // ground deselects everything.
                if (!Add && !Ctrl)
                    Root->SetAllSelected(false);
                TQGS_SliceTreeSlice* S = nullptr;
                // A move of less than 5 slice units on both axes counts as a click and uses the
                // slice found at the press, looked up again by its ID. Ctrl turns its selection
                // over, while otherwise it becomes selected.
                if (std::fabs(P.x - D.x) < 5 && std::fabs(P.y - D.y) < 5) {
                    S = PickedSliceID ? Root->FindSliceByID(PickedSliceID) : nullptr;
                    if (S)
                        S->Selected = Ctrl ? !S->Selected : true;
                } else {
                    if (Add)
                        Root->SelectInRect(R);
                    else
                        Root->SelectByRect(R, Ctrl);
                    // After a rectangle the current slice stays current if it is still selected,
                    // else the first selected one takes its place. With nothing selected S is null
                    // and ID 0 is set.
                    S = GetCurrentSlice();
                    if (!S || !S->Selected)
                        S = Root->GetFirstSelectedSlice();
                }
                SetCurrentSlice(S ? S->ID : 0);
                if (IQGS_QuarVixTreeSliceInterface* T = CurrentView->TreeInterface) {
                    // The module tree's focus (and its view's current row)
                    // goes to the current slice silently, so the row's own
                    // focus handling does not narrow the selection to it.
                    if (S && S->TreeEntry)
                        if (TQuarVixModuleTreeHandler* H = S->TreeEntry->GetTreeHandler()) {
                            H->BeginUpdate();
                            H->BeginSilent();
                            S->TreeEntry->SelectNode();
                            H->SetFocusedEntry(S->TreeEntry);
                            H->EndSilent();
                            H->EndUpdate();
                        }
                    // Runs after the silent focus change, so the rows take their selection from
                    // the slices and not the other way round.
                    T->SelectFromSlices();
                }
            }
            UpdateToolButtonStatus();
        }
        break;
    case 3:
        ShowViewPopup(X, Y);
        break;
    default:
        break;
    }
    // Zoom to an area works once. A zoom mode chosen twice in a row would
    // be its own previous mode; it then falls back to selecting.
    if (MouseMode == 1)
        SetMouseMode(PreviousMouseMode == 1 ? 0 : PreviousMouseMode);
    // All state of the drag is reset for every button, also when the drag mode had nothing to
    // finish, so the next press starts from scratch.
    DragMode = 0;
    PressedButton = 0;
    ManualRotate = false;
    Selecting = false;
    PickedSliceID = 0;
    ViewChanged();
}

TQGS_SliceTreeHandlerEntry* TQuarVixModule_SliceCommander::GetSliceView() const
{
    return GlobalSliceTreeHandler()->GetEntryByID(SliceTreeID);
}

TQGS_SliceTreeSlice* TQuarVixModule_SliceCommander::GetCurrentSlice() const
{
    return CurrentView ? CurrentView->GetCurrentSlice() : nullptr;
}

int32_t TQuarVixModule_SliceCommander::ViewWidth() const
{
    // The screen's size is used when there is one, else the viewport's. Conversions, zooming and
    // the grid all take the size from here, which keeps them in agreement.
    return Screen ? Screen->GetWidth() : ViewPort->GetWidth();
}

int32_t TQuarVixModule_SliceCommander::ViewHeight() const
{
    return Screen ? Screen->GetHeight() : ViewPort->GetHeight();
}

void TQuarVixModule_SliceCommander::ShowError(const std::string& Text) { ShowMessageDialog(Text, pmtError, pmbOK); }

// ---------------------------------------------------------------------------
// Project

void TQuarVixModule_SliceCommander::SaveToProject(TObject* Project, TXMLNode* Element)
{
    TQuarVixModule_Virtual::SaveToProject(Project, Element);
    auto* Writer = dynamic_cast<IQGS_ProjectSliceWriter*>(Project);
    if (!Writer || !Element)
        return;
    // The slice data is written before the trees, and only when the project can take slices;
    // otherwise neither is saved here.
    Writer->WriteSlices(GlobalSliceManager());
    GlobalSliceTreeHandler()->SaveToXML(*Element->GetOrAddChild("slices"));
}

void TQuarVixModule_SliceCommander::LoadSliceTrees(TXMLNode& Slices)
{
    // Without the module there is no slice tree to rebuild.
    if (!Instance())
        return;
    // The pointer is dropped before the trees are rebuilt, as it refers to an entry of the old
    // ones. LoadFromProject sets it again.
    Instance()->CurrentView = nullptr;
    GlobalSliceTreeHandler()->LoadFromXML(Slices, GlobalSliceManager());
}

void TQuarVixModule_SliceCommander::LoadFromProject(TObject* Project, TXMLNode* Element)
{
    TQuarVixModule_Virtual::LoadFromProject(Project, Element);
    CurrentView = GlobalSliceTreeHandler()->GetDefaultEntry();
    SliceTreeID = CurrentView ? CurrentView->GetTreeID() : 0;
    BindSection();
    if (CurrentView) {
        // The height read with the view is first matched to a layer of the map, which sets the
        // index and may correct the height. Only then is the layer at that height loaded.
        SetLayerByZ(CurrentView->CurrentZ);
        UpdateCurrentLayer();
        ApplyPlatformSize();
    }
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent(EventDoRender);
}

void TQuarVixModule_SliceCommander::ClearProject()
{
    TQuarVixModule_Virtual::ClearProject();
    // CurrentView is set to null before the reset and fetched again after it, so that nothing in
    // between works with an entry the reset may have freed. The section must then be bound to the
    // new entry.
    CurrentView = nullptr;
    GlobalSliceTreeHandler()->Reset();
    CurrentView = GlobalSliceTreeHandler()->GetDefaultEntry();
    SliceTreeID = CurrentView ? CurrentView->GetTreeID() : 0;
    CurrentLayerIndex = -1;
    BindSection();
    ApplyPlatformSize();
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireSimpleEvent("slicecommander_updatecurrentslice");
        E->FireSimpleEvent("slicecommander_updatescrollbar");
    }
}

// ---------------------------------------------------------------------------
// Events

void TQuarVixModule_SliceCommander::SetSliceTree(int32_t TreeID)
{
    if (TreeID == SliceTreeID)
        return;
    // ID and view are changed together, before the events, because the panel's handlers read
    // CurrentView at once.
    SliceTreeID = TreeID;
    CurrentView = GlobalSliceTreeHandler()->GetEntryByID(TreeID);
    ApplyPlatformSize();
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireSimpleEvent("slicecommander_updatecurrentslice");
        E->FireSimpleEvent("slicecommander_updatescrollbar");
    }
}

void TQuarVixModule_SliceCommander::SetCurrentSlice(int32_t SliceID)
{
    // An ID that is already current returns here, so handlers that report the same slice back do
    // not set off another round of events.
    if (!CurrentView || SliceID == CurrentView->CurrentID)
        return;
    CurrentView->SetCurrentID(0);
    CurrentView->SetCurrentID(SliceID);
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireSimpleEvent("slicecommander_updatecurrentslice");
        E->FireSimpleEvent(EventDoRender);
    }
}

void TQuarVixModule_SliceCommander::SetFocusToSliceEntry(int32_t SliceID)
{
    if (CurrentView && CurrentView->TreeInterface)
        CurrentView->TreeInterface->FocusSliceNode(SliceID);
}

void TQuarVixModule_SliceCommander::RebuildLayerMap()
{
    if (!CurrentView)
        return;
    // A rebuilt map can hold another height at the same index. The index is therefore looked up
    // again from the height, which stays as near as possible to what was shown.
    CurrentView->Tree->RebuildLayerMap();
    SetLayerByZ(CurrentView->CurrentZ);
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent(EventDoRender);
}

// ---------------------------------------------------------------------------
// Tree editing

namespace {

bool Confirmed(const std::string& Question)
{
    return ShowMessageDialog(Question, pmtConfirmation, pmbOK + pmbCancel) == mrOK;
}

} // namespace

TQGS_SliceTreeSlice* TQuarVixModule_SliceCommander::GetActionSlice() const
{
    if (!CurrentView)
        return nullptr;
    // The current slice wins; without one, a selection of exactly one slice will do. The popup and
    // the commands both ask here, so an entry is offered for the same slice it later works on.
    if (TQGS_SliceTreeSlice* S = CurrentView->GetCurrentSlice())
        return S;
    TQGS_SliceTreeGroup* Root = CurrentView->Tree->Root.get();
    return Root->CountSelected() == 1 ? Root->GetFirstSelectedSlice() : nullptr;
}

void TQuarVixModule_SliceCommander::CreateNewGroup()
{
    if (!CurrentView)
        return;
    // The new group goes beside the current slice, else into the current group, else into the
    // root.
    TQGS_SliceTreeGroup* Parent = nullptr;
    if (TQGS_SliceTreeSlice* S = CurrentView->GetCurrentSlice())
        Parent = S->Parent;
    if (!Parent)
        Parent = CurrentView->GetCurrentGroup();
    if (!Parent)
        Parent = CurrentView->Tree->Root.get();
    std::string Name;
    // Counts up from 1 to the first name no direct subgroup of the parent bears, so gaps are
    // filled: with 1 and 3 taken the new group gets 2. The text has to contain a place for the
    // number, as the loop ends only when the name changes.
    for (int32_t N = 1;; ++N) {
        Name = Format(GetText("SLICECOMMANDER_NEWGROUP_BASENAME"), N);
        bool Taken = false;
        for (int32_t I = 0; I < Parent->GetGroupCount() && !Taken; ++I)
            Taken = Parent->GetGroup(I)->Name == Name;
        if (!Taken)
            break;
    }
    TQGS_SliceTreeGroup* Group = Parent->AddGroup(Name);
    if (CurrentView->TreeInterface) {
        CurrentView->TreeInterface->RebuildTreeEntries();
        CurrentView->TreeInterface->FocusGroupNode(Group->ID);
    }
}

void TQuarVixModule_SliceCommander::RemoveEmptyGroups()
{
    if (!CurrentView)
        return;
    CurrentView->Tree->Root->RemoveEmptyGroups();
    if (CurrentView->TreeInterface)
        CurrentView->TreeInterface->RebuildTreeEntries();
}

void TQuarVixModule_SliceCommander::RemoveAll()
{
    if (!CurrentView)
        return;
    const int32_t N = CurrentView->Tree->Root->GetNodeCount();
    if (N <= 0 || !Confirmed(Format(GetText("MESSAGE_SLICECOMMANDER_REMOVE_ALL"), N)))
        return;
    CurrentView->Tree->Clear();
    RefreshAfterRemoval();
}

void TQuarVixModule_SliceCommander::CloseCurrent()
{
    if (!CurrentView)
        return;
    if (TQGS_SliceTreeSlice* S = CurrentView->GetCurrentSlice()) {
        if (Confirmed(Format(GetText("MESSAGE_SLICECOMMANDER_REMOVE_SLICEFILE"), "\r" + S->Name + "\r")))
            CurrentView->Tree->RemoveSlice(S);
        return;
    }
    if (TQGS_SliceTreeGroup* G = CurrentView->GetCurrentGroup()) {
        // The carriage returns set the name on a line of its own in the question.
        if (Confirmed(Format(GetText("MESSAGE_SLICECOMMANDER_REMOVE_SLICEGROUP"), "\r" + G->Name + "\r"))) {
            CurrentView->Tree->RemoveGroup(G);
            RefreshAfterRemoval();
        }
    }
}

void TQuarVixModule_SliceCommander::RefreshAfterRemoval()
{
    if (!CurrentView || !CurrentView->TreeInterface)
        return;
    CurrentView->TreeInterface->RebuildTreeEntries();
    // The map is rebuilt before the events are fired, because the panel takes its scroll range and
    // layer count from it.
    CurrentView->Tree->RebuildLayerMap();
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireSimpleEvent("slicecommander_updatescrollbar");
        E->FireSimpleEvent("slicecommander_updatecurrentslice");
        E->FireSimpleEvent("slicecommander_updatescrollbar");
    }
}

void TQuarVixModule_SliceCommander::Duplicate()
{
    if (!CurrentView)
        return;
    IQGS_QuarVixTreeSliceInterface* T = CurrentView->TreeInterface;
    if (TQGS_SliceTreeSlice* S = CurrentView->GetCurrentSlice()) {
        // The copy goes into the same group as its source, with "_c" handed over for its name and
        // itself selected. The tree rows are rebuilt afterwards, so that the copy gets one.
        TQGS_SliceTreeSlice* Copy = S->Parent->DuplicateSlice(*S, "_c");
        if (Copy)
            Copy->Selected = true;
        if (T)
            T->RebuildTreeEntries();
        ZoomAll();
    } else if (TQGS_SliceTreeGroup* G = CurrentView->GetCurrentGroup(); G && G->Parent) {
        TQGS_SliceTreeGroup* Copy = G->Parent->DuplicateGroup(*G, "~");
        if (T) {
            T->RebuildTreeEntries();
            if (Copy)
                T->FocusGroupNode(Copy->ID);
            T->UpdateSelectionFromNodes();
        }
        ZoomAll();
    }
    UpdateCurrentLayer();
}

void TQuarVixModule_SliceCommander::Rename()
{
    if (!CurrentView)
        return;
    // Name points into the slice or group itself, so one question serves both kinds and the answer
    // is written in place. The slice has precedence, as in the other commands on the current
    // entry.
    std::string* Name = nullptr;
    const char* Title = "SLICECOMMANDER_RENAMESLICE_TITLE";
    const char* Prompt = "SLICECOMMANDER_RENAMESLICE_PROMPT";
    if (TQGS_SliceTreeSlice* S = CurrentView->GetCurrentSlice()) {
        Name = &S->Name;
    } else if (TQGS_SliceTreeGroup* G = CurrentView->GetCurrentGroup()) {
        Name = &G->Name;
        Title = "SLICECOMMANDER_RENAMEGROUP_TITLE";
        Prompt = "SLICECOMMANDER_RENAMEGROUP_PROMPT";
    }
    if (!Name)
        return;
    std::string Answer;
    AskTranslatedQuestion(Format(GetText(Title), *Name), GetText(Prompt) + ":", *Name, Answer);
    if (Answer != *Name)
        *Name = Answer;
}

void TQuarVixModule_SliceCommander::RemoveSelected()
{
    if (!CurrentView)
        return;
    auto* Section = dynamic_cast<TQuarVixTreeEntry_Section_QGS_Slices*>(CurrentView->TreeInterface);
    if (!Section)
        return;
    // The count comes from the selected tree rows, not from the Selected flags of the slices, so
    // it matches what DeleteSelected works on. A view whose interface is not this section is left
    // alone.
    const int32_t N = Section->CountSelectedNodes();
    if (N <= 0 || !Confirmed(Format(GetText("MESSAGE_SLICECOMMANDER_REMOVE_SELECTED"), N)))
        return;
    Section->DeleteSelected();
    RefreshAfterRemoval();
}

void TQuarVixModule_SliceCommander::ToggleDisplaySwitch(TObject* Sender, uint8_t Which)
{
    auto* Item = dynamic_cast<TModuleMenuTreeEntry*>(Sender);
    if (!Item || !CurrentView)
        return;
    TQGS_SliceTreeGroup* Root = CurrentView->Tree->Root.get();
    if (Root->CountSelected() <= 0)
        return;
    // The item's check mark is turned over first and its new state given to the selected slices. A
    // mixed selection therefore ends up uniform, following the mark the popup took from one slice.
    Item->SetChecked(!Item->Checked);
    if (Which == 0)
        Root->SetShowOutbox(Item->Checked, true);
    else if (Which == 1)
        Root->SetShowPoints(Item->Checked, true);
    else {
        Root->SetShowPrehatch(Item->Checked, true);
        // The raster of the filling is made when the layer is drawn next.
        ReloadLayer = true;
    }
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent(EventDoRender);
}

void TQuarVixModule_SliceCommander::ChangeColor()
{
    if (CurrentView) {
        TQGS_SliceTreeGroup* Root = CurrentView->Tree->Root.get();
        uint32_t Colour = 0;
        // The dialog opens with the colour of the first selected slice, or with 0 when none is
        // selected. The chosen colour goes to the selected slices, and cancelling changes nothing.
        if (TQGS_SliceTreeSlice* S = Root->GetFirstSelectedSlice())
            Colour = static_cast<uint32_t>(S->Display.Color);
        if (ExecColorDialog(Colour))
            Root->SetColor(static_cast<int32_t>(Colour), true);
    }
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent(EventDoRender);
}

// ---------------------------------------------------------------------------
// Combining

void TQuarVixModule_SliceCommander::ReplaceByCombined(TQGS_SliceFileList& List, std::unique_ptr<TQGS_SliceFile> File,
                                                      const std::string& Name, int32_t TargetID)
{
    // The callers have built File before this point, so a failed combination leaves the sources in
    // the tree. Here the sources go first, found by the IDs kept in the list, and the combined
    // file then takes their place. An ID no longer in the tree is passed over.
    TQGS_SliceTree& Tree = *CurrentView->Tree;
    for (int32_t I = 0; I < List.GetCount(); ++I)
        if (TQGS_SliceTreeSlice* S = Tree.Root->FindSliceByID(List.GetEntry(I)->SourceId))
            Tree.RemoveSlice(S);
    if (CurrentView->TreeInterface)
        CurrentView->TreeInterface->RebuildTreeEntries();
    Tree.RebuildLayerMap();
    AddSliceFileToTree(Name, std::move(File), TargetID, CurrentView);
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireSimpleEvent("slicecommander_updatescrollbar");
        E->FireSimpleEvent("slicecommander_updatecurrentslice");
        E->FireSimpleEvent("slicecommander_updatescrollbar");
    }
}

namespace {

template <class TFile>
void CombineSelected(TQuarVixModule_SliceCommander& M, const char* NameKey,
                     const std::function<void(TQGS_SliceFileList&, std::unique_ptr<TQGS_SliceFile>, const std::string&,
                                              int32_t)>& Replace)
{
    // The free function works for any file class with a matching CreateFromList. Replace gets the
    // list, the finished file, its name and the ID of the group that is to hold it.
    TQGS_SliceTreeHandlerEntry* View = M.CurrentView;
    if (!View)
        return;
    TQGS_SliceTreeGroup* Root = View->Tree->Root.get();
    TQGS_SliceFileList List;
    Root->AddSelectedToFileList(List);
    // The target group is looked up while the sources are still selected in the tree; Replace
    // takes them out later. Without such a group the root is used.
    TQGS_SliceTreeGroup* Target = Root->FindSelectionGroup(Root->CountSelected());
    if (List.GetCount() < 2)
        return;
    std::unique_ptr<TQGS_SliceFile> File;
    try {
        File = TFile::CreateFromList(List);
    } catch (const std::exception& Error) {
        ShowMessageDialog(Error.what(), pmtError, pmbOK);
        return;
    }
    Replace(List, std::move(File), Format(GetText(NameKey), List.GetCount()), Target ? Target->ID : Root->ID);
}

} // namespace

void TQuarVixModule_SliceCommander::MergeSlices()
{
    CombineSelected<TQGS_SliceFile_Grouped>(*this, "SLICECOMMANDER_GROUPED_BASENAME",
                                            [this](auto& L, auto F, const auto& N, int32_t T) {
                                                ReplaceByCombined(L, std::move(F), N, T);
                                            });
}

void TQuarVixModule_SliceCommander::DoIntersection()
{
    CombineSelected<TQGS_SliceFile_Intersection>(*this, "SLICECOMMANDER_INTERSECTION_BASENAME",
                                                 [this](auto& L, auto F, const auto& N, int32_t T) {
                                                     ReplaceByCombined(L, std::move(F), N, T);
                                                 });
}

void TQuarVixModule_SliceCommander::DoBoolean()
{
    if (!CurrentView)
        return;
    TQGS_SliceTreeGroup* Root = CurrentView->Tree->Root.get();
    TQGS_SliceFileList List;
    Root->AddSelectedToFileList(List);
    TQGS_SliceTreeGroup* Target = Root->FindSelectionGroup(Root->CountSelected());
    if (List.GetCount() == 0)
        return;
    // With a single slice there is nothing to set up, so the dialog is skipped. With two or more
    // the dialog gets the list itself, so what it changes there is what CreateFromList sees.
    if (List.GetCount() >= 2) {
        TSliceManagerBooleanTransformationForm Dialog(QApplication::activeWindow(), &List);
        const int32_t Result = ExecModalForm(Dialog);
        if (TModuleEventHandler* E = GetEventHandler())
            E->FireSimpleEvent(EventDoRender);
        if (Result != mrOK || !Dialog.Accepted)
            return;
    }
    std::unique_ptr<TQGS_SliceFile> File;
    try {
        File = TQGS_SliceFile_Boolean::CreateFromList(List);
    } catch (const std::exception& Error) {
        ShowError(Error.what());
        return;
    }
    ReplaceByCombined(List, std::move(File), Format(GetText("SLICECOMMANDER_BOOLEAN_BASENAME"), List.GetCount()),
                      Target ? Target->ID : Root->ID);
}

void TQuarVixModule_SliceCommander::AddDerivedBeside(TQGS_SliceTreeSlice* Source, std::unique_ptr<TQGS_SliceFile> File,
                                                     const std::string& Name)
{
    // The source slice stays and the derived one joins its group. The layer map is rebuilt after
    // the file is in the tree, since the panel's events read it.
    AddSliceFileToTree(Name, std::move(File), Source->Parent->ID, CurrentView);
    if (CurrentView->TreeInterface)
        CurrentView->TreeInterface->RebuildTreeEntries();
    CurrentView->Tree->RebuildLayerMap();
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireSimpleEvent("slicecommander_updatescrollbar");
        E->FireSimpleEvent("slicecommander_updatecurrentslice");
        E->FireSimpleEvent(EventDoRender);
    }
}

void TQuarVixModule_SliceCommander::CreateOffset()
{
    TQGS_SliceTreeSlice* S = GetActionSlice();
    if (!S)
        return;
    TSliceOffsetCreationForm Dialog(QApplication::activeWindow());
    if (ExecModalForm(Dialog) != mrOK)
        return;
    // The file is created before the tree is touched, so a refused offset shows its message and
    // leaves everything as it was.
    std::unique_ptr<TQGS_SliceFile> File;
    try {
        File = TQGS_SliceFile_Offset::CreateFromSliceFile(S->ManagerEntry, S->Name, &S->Display.Position,
                                                          Dialog.Offset, Dialog.Roundness, Dialog.IsInnerOffset);
    } catch (const std::exception& Error) {
        ShowError(Error.what());
        return;
    }
    AddDerivedBeside(S, std::move(File), Format(GetText("SLICECOMMANDER_OFFSETNAME"), S->Name));
}

void TQuarVixModule_SliceCommander::DoPointReduction()
{
    TQGS_SliceTreeSlice* S = GetActionSlice();
    if (!S)
        return;
    const TSettings* Settings = GlobalSettings();
    const float Proposed = Settings ? Settings->SlicePointReductionTolerance : 0.05f;
    // The tolerance is stored in slice units, shown divided by the unit's factor and multiplied
    // back after input. With a factor of 25.4 the default of 0.05 appears as 0.002, which reads
    // back as 0.0508.
    const std::string Default = Format("%.3f", static_cast<double>(Proposed / LengthUnitFactor));
    std::string Answer;
    AskTranslatedQuestion(GetText("SLICECOMMANDER_POINTREDUCTION_TITLE"),
                          GetText("SLICECOMMANDER_POINTREDUCTION_PROMPT") + " (" + GetLengthUnitText() + "):", Default,
                          Answer);
    // The fallback of 0 for text that is no number is then refused by the test for a positive
    // tolerance, which also stops infinite values.
    const float Tolerance = StrToFloatPointDef(Answer, 0.0f) * LengthUnitFactor;
    if (!std::isfinite(Tolerance) || Tolerance <= 0) {
        ShowError(GetText("SLICECOMMANDER_OFFSETISNEGATIVE"));
        return;
    }
    std::unique_ptr<TQGS_SliceFile> File;
    try {
        File = TQGS_SliceFile_ReducedPoints::CreateFromSliceFile(S->ManagerEntry, S->Name, &S->Display.Position,
                                                                 Tolerance);
    } catch (const std::exception& Error) {
        ShowError(Error.what());
        return;
    }
    AddDerivedBeside(S, std::move(File), Format(GetText("SLICECOMMANDER_POINTREDUCTION_BASENAME"), S->Name));
}

void TQuarVixModule_SliceCommander::ReleaseGroup()
{
    if (!CurrentView)
        return;
    TQGS_SliceTreeSlice* S = CurrentView->GetCurrentSlice();
    if (!S)
        return;
    const int32_t Colour = S->Display.Color;
    TQGS_SliceTreeGroup* NewGroup = S->Parent->AddGroup(S->Name);
    if (CurrentView->TreeInterface)
        CurrentView->TreeInterface->RebuildTreeEntries();
    auto* Grouped = dynamic_cast<TQGS_SliceFile_Grouped*>(S->GetSliceFile());
    if (!Grouped)
        return;
    // The members are still owned by the grouped file, so the slice that holds it is removed only
    // after the loop.
    TQGS_SliceFileList& Members = Grouped->GetMembers();
    for (int32_t I = 0; I < Members.GetCount(); ++I) {
        const TQGS_SliceFileListEntry* Member = Members.GetEntry(I);
        TQGS_Position P;
        // The member's own place in the group comes first and the placement of the whole group is
        // added to it, so each released slice lies where it was seen. It also takes over the
        // group's colour.
        P.Assign(Member->Position);
        P.Append(S->Display.Position);
        if (TQGS_SliceTreeSlice* Slice = NewGroup->AddSlice(Member->GetManagerEntry(), Member->Name, &P))
            Slice->Display.Color = Colour;
    }
    CurrentView->Tree->RemoveSlice(S);
    RefreshAfterRemoval();
}

// ---------------------------------------------------------------------------
// Exports and calculations

namespace {

std::string FolderOf(const std::string& Path)
{
    // The slash is kept: "/a/b.cli" gives "/a/", and a name without a slash gives an empty string.
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

// Where the export proposals start: the slice folder the user set, else
// the one last used.
std::string SliceFolder()
{
    TSettings* S = GlobalSettings();
    if (!S || !S->Paths)
        return {};
    std::string Folder = S->Paths->GetPath("slicecommander_openslice");
    return Folder.empty() ? S->Paths->GetLastPath("slicecommander_openslice") : Folder;
}

// Marks the slice files as read by a worker for the life of the object.
struct TFilesInUse {
    // The earlier value is put back instead of false, so a nested use does not end the outer one.
    // While the flag is set, UpdateCurrentLayer loads nothing and only notes in ReloadLayer that a
    // load is due. The flag must outlive this object, as it is held by reference.
    explicit TFilesInUse(bool& AFlag) : Flag(AFlag), Before(AFlag) { Flag = true; }
    ~TFilesInUse() { Flag = Before; }
    bool& Flag;
    bool Before;
};

// Runs Thread under the modal progress window until it has ended and
// answers its result; the window shows the message of a failed run.
TCalculationThreadFinishResult RunUnderProgressWindow(TCalculationThread& Thread, const std::string& Caption)
{
    TCalculationThreadForm Form(QApplication::activeWindow(), [](TCalculationThread*) {}, &Thread);
    // An empty caption leaves the form's own title and first text in place.
    if (!Caption.empty()) {
        Form.setWindowTitle(QString::fromStdString(Caption));
        Form.ProgressHandler(0, Caption);
    }
    // The thread is started before the modal loop, which then keeps the window alive during the
    // run. Thread and Form must both live until WaitFor has returned, because the callbacks belong
    // to the form.
    Thread.Run(Form.GetProgressCallback(), Form.GetFinishCallback());
    ExecModalForm(Form);
    // The form's handlers may still be called until the thread is gone.
    Thread.WaitFor();
    return Thread.FinishResult();
}

} // namespace

// When set, the hook replaces the save dialog in ExportPointList. It receives the proposed name,
// may change it, and answers whether to go on.
std::function<bool(std::string& FileName)>& TQuarVixModule_SliceCommander::PointListSaveDialogHook()
{
    static std::function<bool(std::string&)> Hook;
    return Hook;
}

void TQuarVixModule_SliceCommander::ExportSelected()
{
    if (!CurrentView)
        return;
    TQGS_SliceTreeGroup* Root = CurrentView->Tree->Root.get();
    TQGS_SliceFileList List;
    Root->AddSelectedToFileList(List);
    if (List.GetCount() == 0)
        return;
    // The export works on a prepared set of its own, so the translation chosen in the dialog is
    // applied to that set's members and not through the tree's slices.
    std::unique_ptr<TQGS_SliceFile_ExportPreparation> Preparation =
        TQGS_SliceFile_ExportPreparation::CreateFromList(List);
    TQGS_SliceFileList& Members = Preparation->GetMembers();
    for (int32_t I = 0; I < Members.GetCount(); ++I) {
        // SourceId is the ID of the tree slice an entry came from; it also serves as the key under
        // which the properties are stored.
        const int32_t Key = Members.GetEntry(I)->SourceId;
        TQGS_SliceTreeSlice* S = Root->FindSliceByID(Key);
        if (!S || !S->GetSliceFile())
            continue;
        // The dialog writes the layers from its start height up to, not
        // including, its end height: a box ending at the top layer would
        // leave that layer out of the proposal.
        const float Thickness = S->GetSliceFile()->GetLayerThickness() * S->GetZScale();
        TOutbox Box = S->GetOutbox();
        // For a box that ends at 10 with layers of 0.05 the proposed end becomes 10.05, which
        // takes the top layer in. A thickness that is zero, negative or not finite leaves the box
        // as it is.
        if (std::isfinite(Thickness) && Thickness > 0)
            Box.Max.z += Thickness;
        Preparation->SetProperty(Key, S->Name, Box, Thickness);
    }
    Preparation->ProposeFileName(SliceFolder(), List.GetEntry(0)->Name);

    TNewSliceExportForm Dialog(QApplication::activeWindow(), Preparation.get(), DefaultExportFormat);
    if (ExecModalForm(Dialog) != mrOK)
        return;
    if (TSettings* S = GlobalSettings(); S && S->Paths)
        S->Paths->SetLastPath("slicecommander_openslice", FolderOf(Dialog.GetFileName()));
    const TVector3f Offset = Dialog.GetTranslation();
    // The squared length is compared, so the limit of 0.0001 stands for a shift of 0.01; anything
    // up to that counts as no translation.
    if (Offset.x * Offset.x + Offset.y * Offset.y + Offset.z * Offset.z > 0.0001f)
        Preparation->TranslateMembers(Offset);
    // Slice files are complete as they are; only the combined map must
    // follow a translation.
    Preparation->RebuildLayerMap();
    Preparation->ComputeOutbox();
    std::unique_ptr<TQGS_SliceExporter> Exporter = Dialog.CreateExporter();
    if (!Exporter)
        throw Exception("invalid export parameters!");
    // Remembered so that the next export dialog starts with the same format.
    DefaultExportFormat = Exporter->GetFormatNumber();
    {
        // The block ends thread, dispatcher and mark in this order, the reverse of their
        // declaration. The slice files thus count as in use until the worker object is gone, and
        // only then is the exporter freed.
        TFilesInUse Busy(FilesInUse);
        TQtMainThreadDispatcher Dispatcher;
        TCalculationThread_NewSliceExport Thread(Exporter.get(), Preparation.get(), Dialog.StartZ,
                                                 Dialog.LayerThickness, &Dispatcher);
        RunUnderProgressWindow(Thread, std::string());
    }
    // The writer finishes its file when it is freed.
    Exporter.reset();
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent(EventDoRender);
}

void TQuarVixModule_SliceCommander::ApplyCalculations()
{
    TQGS_SliceTreeSlice* A = GetActionSlice();
    if (!A || !A->ManagerEntry || !A->Parent)
        return;
    // The temporary file goes with the stream: on a failed run here, else
    // with the new slice file that owns it.
    auto Stream = std::make_unique<TTempFileStream>();
    TCalculationThreadFinishResult Result;
    {
        TFilesInUse Busy(FilesInUse);
        TQtMainThreadDispatcher Dispatcher;
        TCalculationThread_SliceFileToUSFStream Thread(A->ManagerEntry, Stream.get(), 0.001f, nullptr, &Dispatcher);
        Result = RunUnderProgressWindow(Thread, Thread.Caption);
    }
    if (Result != frSuccess)
        return;
    // The writing leaves the position behind the data, and the reader has to start at the
    // beginning.
    Stream->SetPosition(0);
    // The base of the file owns the stream from here, also when the reader
    // refuses it.
    std::unique_ptr<TQGS_SliceFile> File = std::make_unique<TQGS_USFFile>(Stream.release(), true, nullptr);
    const std::string Name = Format(GetText("SLICECOMMANDER_CALCULATED_BASENAME"), A->Name);
    TQGS_SliceTreeSlice* Made = AddSliceFileToTree(Name, std::move(File), A->Parent->ID, CurrentView);
    if (!Made)
        return;
    // The computed layers are in the file's own coordinates; the new slice
    // lies where the action slice lies.
    Made->ApplyPosition(A->Display.Position);
    // Applying the position comes after the slice was added, so the maps made while adding do not
    // reflect it. The slice's own map is renewed first, then the tree's, then the layer is loaded
    // at the current height.
    Made->RebuildLayerMap();
    CurrentView->Tree->RebuildLayerMap();
    UpdateCurrentLayer();
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireSimpleEvent("slicecommander_updatescrollbar");
        E->FireSimpleEvent("slicecommander_updatecurrentslice");
        E->FireSimpleEvent(EventDoRender);
    }
}

void TQuarVixModule_SliceCommander::ExportPointList()
{
    TQGS_SliceTreeSlice* A = GetActionSlice();
    if (!A || !A->GetSliceFile())
        return;
    // The extension is cut off, so "part.sli" proposes "part.asc". If nothing is left of the name,
    // the whole of it is used instead.
    std::string Base = std::filesystem::path(A->Name).stem().string();
    std::string FileName = TQGS_SliceFile_ExportPreparation::SafeFileNamePart(Base.empty() ? A->Name : Base) + ".asc";
    const std::string Folder = SliceFolder();
    if (!Folder.empty())
        FileName = (Folder.back() == '/' ? Folder : Folder + "/") + FileName;
    // This local hides the function Confirmed for the rest of the method.
    bool Confirmed = false;
    if (PointListSaveDialogHook()) {
        Confirmed = PointListSaveDialogHook()(FileName);
    } else {
        TLocalizedSaveDialog D(QApplication::activeWindow());
        D.setAcceptMode(QFileDialog::AcceptSave);
        D.setNameFilter(QStringLiteral("*.asc"));
        D.setDefaultSuffix(QStringLiteral("asc"));
        if (!Folder.empty())
            D.setDirectory(QString::fromStdString(Folder));
        // The folder is given to the dialog separately, so only the last part of the proposal is
        // entered as the name.
        D.selectFile(QString::fromStdString(std::filesystem::path(FileName).filename().string()));
        if (D.exec() == QDialog::Accepted && !D.selectedFiles().isEmpty()) {
            FileName = D.selectedFiles().front().toStdString();
            Confirmed = true;
        }
    }
    if (!Confirmed || FileName.empty())
        return;
    TModuleEventHandler* E = GetEventHandler();
    TObject* Calc = E ? E->FireObjectEvent(EventGetGlobalGMPLibrary) : nullptr;
    TSliceToASCExporter Exporter(A->GetSliceFile());
    try {
        Exporter.Execute(
            FileName, [this](int32_t Percent, const std::string& Caption) { SetStatus(Percent, Caption); }, Calc);
    } catch (...) {
        // The status line is reset on both ways out. The exception is passed on, and the wrapper
        // around the menu command shows its message.
        SetStatus(0, " ");
        throw;
    }
    SetStatus(0, " ");
}

void TQuarVixModule_SliceCommander::ShowVolume(TObject* Sender)
{
    if (!dynamic_cast<TModuleMenuTreeEntry*>(Sender))
        return;
    // The popup offers the entry for the action slice, which need not be
    // the current one (a single selected slice).
    TQGS_SliceTreeSlice* S = GetActionSlice();
    if (!S)
        return;
    TModuleEventHandler* E = GetEventHandler();
    TObject* Calc = E ? E->FireObjectEvent(EventGetGlobalGMPLibrary) : nullptr;
    double V = 0;
    {
        // The block ends the progress handler before the result is shown, so it does not live on
        // while the message waits. On an error the handler and the status line are reset and the
        // exception goes on to the menu wrapper.
        TProgressHandler Progress(
            [this](int32_t Percent, const std::string& Caption) { SetStatus(Percent, Caption); });
        try {
            V = S->ComputeVolume(&Progress, Calc);
        } catch (...) {
            Progress.Reset();
            SetStatus(0, " ");
            throw;
        }
        Progress.Finish();
        Progress.Reset();
    }
    SetStatus(0, " ");
    // The volume is computed in slice units and divided by the factor only for display.
    ShowMessageDialog(Format("%s %.3f %s", GetText("SLICECOMMANDER_TOTALVOLUME"), V / VolumeUnitFactor,
                             GetVolumeUnitText()),
                      pmtInformation, pmbOK);
}

// ---------------------------------------------------------------------------
// Manual transforms

uint8_t TQuarVixModule_SliceCommander::GetManualTransformMode() const
{
    // The flags are ranked: scaling before rotating before moving. The numbers 1 for moving, 2 for
    // scaling and 3 for rotating are the ones ManualTransformDialog takes and MouseMove tests.
    return ManualScale ? 2 : ManualRotate ? 3 : ManualMove ? 1 : 0;
}

void TQuarVixModule_SliceCommander::ApplyManualTransform()
{
    if (!CurrentView)
        return;
    TQGS_SliceTreeGroup* Root = CurrentView->Tree->Root.get();
    // The pending position is set back to identity right after it is applied; otherwise the next
    // paint or the next call would apply it to the slices a second time.
    Root->ApplyPositionToSelected(*ManualPosition);
    ManualPosition->SetIdentity();
    // The placement of the slices has changed, so the prehatch is renewed for the new outer box.
    Root->UpdatePrehatch(Root->GetOutbox());
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireSimpleEvent("slicecommander_updatecurrentslice");
        E->FireSimpleEvent(EventDoRender);
    }
}

void TQuarVixModule_SliceCommander::ManualTransformDialog(uint8_t Mode)
{
    if (!CurrentView)
        return;
    // One flag is set for the time of the dialog. With it, RenderScene treats ManualPosition,
    // which the dialog is given, as pending and draws it live on the selected slices.
    ManualMove = Mode == 1;
    ManualScale = Mode == 2;
    ManualRotate = Mode == 3;
    TModuleEventHandler* E = GetEventHandler();
    SetCursor(Mode == 1 ? 6 : Mode == 3 ? 7 : -3);
    UpdateToolbarState();
    if (E)
        E->FireSimpleEvent("slicecommander_updatesliceanimationtext");
    try {
        TTransform_Slice_Form Dialog(QApplication::activeWindow(), CurrentView->Tree.get(), ManualPosition.get(),
                                     GetManualTransformMode());
        ExecModalForm(Dialog);
    } catch (const std::exception& Error) {
        ShowError(Error.what());
    }
    // Runs after an error too, as the exception is caught above. Whatever is still pending in
    // ManualPosition is dropped here; only ApplyManualTransform makes a transform last.
    ManualMove = ManualScale = ManualRotate = false;
    ManualPosition->SetIdentity();
    SetCursor(0);
    UpdateToolbarState();
    if (E)
        E->FireSimpleEvent(EventDoRender);
}

// ---------------------------------------------------------------------------
// Opening slice files

std::unique_ptr<TQGS_SliceFile> TQuarVixModule_SliceCommander::OpenSliceFileByExtension(
    const std::string& FileName, const std::string& Extension, TQuarVixModule_Virtual* StatusModule)
{
    // The extension is expected with its dot and in any case. An unknown one gives null, which
    // LoadFile takes as a file for someone else, while an exception means that the right reader
    // failed.
    const std::string E = UpperCaseASCII(Extension);
    if (E == ".SLI")
        return TQGS_SLIFile::CreateFromFile(FileName);
    if (E == ".USF")
        return TQGS_USFFile::CreateFromFile(FileName);
    if (E == ".CLF")
        return TQGS_CLFFile::CreateFromFile(FileName, nullptr);
    // An extension needs an entry here as well as its own test below. One that is listed without a
    // test ends up with the G-code reader in the last line, as .GCODE, .GCD and .BFB do on
    // purpose.
    static const char* const cWithProgress[] = {".CLI", ".SLC", ".SSL", ".CLS", ".BGC", ".GCODE", ".GCD", ".BFB", ".SLM"};
    if (std::find(std::begin(cWithProgress), std::end(cWithProgress), E) == std::end(cWithProgress))
        return nullptr; // ".F&S", ".ABF" and the rest have no reader
    std::unique_ptr<TProgressHandler> Progress;
    // Without a module to show the status the readers still get a handler, just one without a
    // callback.
    if (StatusModule)
        Progress = TProgressHandler::CreateWithCallback(
            [StatusModule](int32_t Percent, const std::string& Caption) { StatusModule->SetStatus(Percent, Caption); });
    else
        Progress = std::make_unique<TProgressHandler>();
    // Resets the progress on every way out, whether a reader returns or throws. Done is declared
    // after Progress and so is destroyed before it, while the handler still exists.
    struct TDone {
        TProgressHandler* P;
        ~TDone() { P->Reset(); }
    } Done{Progress.get()};
    TProgressHandler* P = Progress.get();
    if (E == ".CLI")
        return TQGS_CLIFile::CreateFromFile(FileName, P);
    if (E == ".SLC")
        return TQGS_SLCFile::CreateFromFile(FileName, P);
    if (E == ".SSL")
        return TQGS_SSLFile::CreateFromFile(FileName, P);
    if (E == ".CLS")
        return TQGS_CLSFile::CreateFromFile(FileName, P);
    if (E == ".BGC")
        return TQGS_BGCFile::CreateFromFile(FileName, P);
    if (E == ".SLM")
        return TQGS_SLMFile::CreateFromFile(FileName, P);
    return TQGS_GCodeFile::CreateFromFile(FileName, P);
}

void TQuarVixModule_SliceCommander::LoadFile(TFileImportList* ImportList, bool Flag)
{
    if (!ImportList)
        return;
    std::string FirstOpened;
    if (CurrentView) {
        for (int32_t i = 0; i < ImportList->GetCount(); ++i) {
            TFileImportEntry* Entry = ImportList->GetEntry(i);
            // Entries another reader has taken are skipped, and those of an unknown type stay
            // unhandled for the base class at the end.
            if (!Entry || Entry->Handled)
                continue;
            const std::string Name = Entry->GetFileName();
            std::unique_ptr<TQGS_SliceFile> File;
            try {
                File = OpenSliceFileByExtension(Name, UpperExtension(Name), this);
            } catch (const std::exception& E) {
                // The file was ours to read: nobody else is offered it, and
                // the files after it wait for another try.
                Entry->Handled = true;
                ShowError(E.what());
                break;
            }
            if (!File)
                continue;
            // Marked before the file goes into the tree, so a failure there does not offer an
            // already opened file to others.
            Entry->Handled = true;
            // The target is chosen anew for each file, since adding the previous one can change
            // what is current. The order is the current slice's group, the current group, the
            // root.
            TQGS_SliceTreeGroup* Target = nullptr;
            if (TQGS_SliceTreeSlice* S = CurrentView->GetCurrentSlice())
                Target = S->Parent;
            if (!Target)
                Target = CurrentView->GetCurrentGroup();
            if (!Target)
                Target = CurrentView->Tree->Root.get();
            if (FirstOpened.empty())
                FirstOpened = Name;
            try {
                AddSliceFileToTree(Name, std::move(File), Target->ID, CurrentView);
            } catch (const std::exception& E) {
                ShowError(E.what());
                break;
            }
        }
    }
    // Dropped files name a project that has no name yet, as chosen ones do.
    TModuleEventHandler* Events = GetEventHandler();
    // A name is proposed only while there is none: a first file "part.v2.sli" gives
    // "part.v2.kestproject", as only the last extension is cut.
    if (!FirstOpened.empty() && Events && Events->FireGetTextEvent("quarvix_getsuggestedprojectname").empty())
        Events->FireStringValueEvent("quarvix_setsuggestedprojectname",
                                     std::filesystem::path(FirstOpened).stem().string() + ".kestproject");
    if (ImportList->HasUnhandledEntry())
        TQuarVixModule_Virtual::LoadFile(ImportList, Flag);
}

void TQuarVixModule_SliceCommander::OpenSliceFileDialog()
{
    TSettings* S = Settings();
    std::string Folder;
    if (S && S->Paths) {
        // The folder set by the user goes before the one last used.
        Folder = S->Paths->GetPath("slicecommander_openslice");
        if (Folder.empty())
            Folder = S->Paths->GetLastPath("slicecommander_openslice");
    }
    TExtensionHandler* X = GlobalExtensionHandler();
    std::string Filter = X ? X->GetGroupFilter("slicefiles") : std::string();
    // The filters are joined with "|", and an extension without one is left out, so no empty part
    // gets into the list. The entry for all files is put last.
    for (const char* Ext : {"usf", "sli", "cli", "slc", "ssl", "cls", "abf", "slm", "clf", "gcode", "gcd", "bfb"}) {
        const std::string F = X ? X->GetExtensionFilter(Ext) : std::string();
        if (!F.empty())
            Filter += (Filter.empty() ? "" : "|") + F;
    }
    Filter += (Filter.empty() ? "" : "|") + GetText("FILEFILTER_ALL");
    std::vector<std::string> Files;
    if (!ExecOpenFilesDialog(GetText("SLICECOMMANDER_OPENSLICE_TITLE"), Filter, Folder, "*.usf", Files) ||
        Files.empty())
        return;
    if (S && S->Paths)
        S->Paths->SetPath("slicecommander_openslice", std::filesystem::path(Files.front()).parent_path().string());
    TModuleEventHandler* E = GetEventHandler();
    if (E && E->FireGetTextEvent("quarvix_getsuggestedprojectname").empty())
        E->FireStringValueEvent("quarvix_setsuggestedprojectname",
                                std::filesystem::path(Files.front()).stem().string() + ".kestproject");
    std::unique_ptr<TFileImportList> List = TFileImportList::CreateFromFileNames(Files);
    LoadFile(List.get(), false);
    if (E)
        E->FireSimpleEvent(EventUpdateCaption);
}

TQGS_SliceTreeSlice* TQuarVixModule_SliceCommander::AddSliceFileToTree(const std::string& Name,
                                                                       std::unique_ptr<TQGS_SliceFile> SliceFile,
                                                                       int32_t GroupID,
                                                                       TQGS_SliceTreeHandlerEntry* View)
{
    // The manager takes over the file, and the tree gets only its entry. The slice in the tree and
    // the slice data thus have separate owners.
    TQGS_SliceManagerEntry* Entry = GlobalSliceManager().AddSliceFile(std::move(SliceFile));
    return AddSliceToGroup(Name, Entry, GroupID, View);
}

TQGS_SliceTreeSlice* TQuarVixModule_SliceCommander::AddSliceToGroup(const std::string& Name,
                                                                    TQGS_SliceManagerEntry* ManagerEntry,
                                                                    int32_t GroupID, TQGS_SliceTreeHandlerEntry* View)
{
    if (!View)
        View = CurrentView;
    if (!View || !ManagerEntry)
        return nullptr;
    // A group ID not found in this view falls back to the root, so the slice is added in any case.
    TQGS_SliceTreeGroup* Group = View->Tree->Root->FindGroupByID(GroupID);
    if (!Group)
        Group = View->Tree->Root.get();
    // Only the last part of the name is kept, so a full path such as "/a/part.sli" shows as
    // "part.sli".
    TQGS_SliceTreeSlice* Slice = Group->AddSlice(ManagerEntry, FileNameOnly(Name), nullptr);
    Slice->Visible = true;
    View->RebuildTreeEntries();
    if (CurrentView) {
        // The new layers can shift the index of the current height, so it is looked up again
        // before the layer is loaded. This and the zoom below concern CurrentView, which may be
        // another view than the one the slice went into.
        SetLayerByZ(CurrentView->CurrentZ);
        UpdateCurrentLayer();
        if (TModuleEventHandler* E = GetEventHandler()) {
            E->FireSimpleEvent("slicecommander_setfocustoscrollbar");
            // Queued rather than fired, unlike the event for the scroll bar just before it.
            E->QueueIntValueEvent("slicecommander_setfocustosliceentry", Slice->ID);
        }
        if (TSettings* S = Settings())
            S->SliceViewZoomState = 2;
        TOutbox Box = CurrentView->Tree->Root->GetOutbox();
        // Slices without a valid outer box would give the zoom nothing to go by, so the default
        // platform, starting at the origin, stands in for them.
        if (!BoxIsValid(Box)) {
            Box = TOutbox{};
            if (TSettings* S = Settings()) {
                Box.Max.x = S->DefaultPlatformSizeX;
                Box.Max.y = S->DefaultPlatformSizeY;
                Box.Max.z = S->DefaultPlatformSizeZ;
            }
        }
        ZoomToBox(Box);
    }
    return Slice;
}

// ---------------------------------------------------------------------------
// Slicing parts

void TQuarVixModule_SliceCommander::SliceToSliceGroup(TObject* Sender)
{
    auto* Object = dynamic_cast<TSliceObject*>(Sender);
    if (!Object)
        return;
    TQGS_SliceTreeHandler* Views = GlobalSliceTreeHandler();
    // The view is the one that contains the target group, which need not be the one on display; if
    // none does, the default view is used.
    TQGS_SliceTreeHandlerEntry* View = Views->FindEntryByGroupID(Object->TargetGroupId);
    if (!View)
        View = Views->GetDefaultEntry();
    if (!View)
        return;
    QWidget* Owner = QApplication::activeWindow();
    TQGSSliceForm Dialog(Owner, Object);
    if (ExecModalForm(Dialog) != mrOK)
        return;
    TProgressForm ProgressForm(Owner);
    ProgressForm.show();
    ProgressForm.SetProgress(0, GetText("STATUS_SLICECOMMANDER_SLICING"));
    auto Progress = TProgressHandler::CreateWithCallback(
        [&ProgressForm](int32_t Percent, const std::string& Caption) { ProgressForm.SetProgress(Percent, Caption); });
    const int32_t N = Object->GetMeshCount();
    try {
        for (int32_t i = 0; i < N; ++i) {
            // The value is the end of this mesh's share in percent: four meshes give 25, 50, 75
            // and 100.
            Progress->PushInterval(static_cast<float>((i + 1) * 100) / static_cast<float>(N));
            TQGM_MeshTreeMesh* Part = Object->GetMesh(i);
            TQGM_VirtualMesh* Mesh = Part ? Part->GetMesh() : nullptr;
            if (Part && Mesh) {
                const TOutbox B = Part->GetBoundingBox();
                // The chosen heights are cut to those of the part: a part from 5 to 30 with a
                // range of 0 to 20 is sliced from 5 to 20. If nothing is left between them, the
                // part is passed over without a slice.
                const float Z0 = std::max(B.Min.z, Object->StartHeight);
                const float Z1 = std::min(B.Max.z, Object->EndHeight);
                if (Z0 < Z1) {
                    TQTCTopologySlicer Slicer(*Mesh, Object->LayerSize, 0.001f, &Part->GetMatrix(), Z0, Z1);
                    auto Stream = std::make_unique<TTempFileStream>();
                    Slicer.SliceToUSF(*Stream, Progress.get(), nullptr);
                    Stream->SetPosition(0);
                    // The file owns the stream from its base's construction
                    // on, also when the reader then refuses it.
                    auto File = std::make_unique<TQGS_USFFile>(Stream.release(), true, nullptr);
                    File->SpacingHint = Object->LayerSize;
                    TQGS_SliceTreeSlice* Slice =
                        AddSliceFileToTree(Part->GetName(), std::move(File), Object->TargetGroupId, View);
                    if (Slice && View->TreeInterface)
                        View->TreeInterface->FocusSliceNode(Slice->ID);
                }
            }
            // Reached for the parts passed over as well, so each interval that was pushed is taken
            // off again. After an exception Reset does the clearing.
            Progress->PopInterval();
        }
    } catch (const std::exception& E) {
        Progress->Reset();
        // The first failure ends the run. Parts sliced before it are already in the tree and stay
        // there.
        ShowError(E.what());
        return;
    }
    Progress->Reset();
}

// ---------------------------------------------------------------------------
// Layers

void TQuarVixModule_SliceCommander::StepLayer(int32_t Delta, bool Force)
{
    if (!CurrentView)
        return;
    const int32_t Count = CurrentView->Tree->LayerMap.GetCount();
    // The sum is formed in 64 bits, so a large step cannot overflow. It is limited to the top
    // first and to 0 last: layer 95 of 100 with a step of 10 ends at 99, and an empty map ends at
    // 0 instead of -1.
    int64_t Index = static_cast<int64_t>(CurrentLayerIndex) + Delta;
    Index = std::min<int64_t>(Index, Count - 1);
    Index = std::max<int64_t>(Index, 0);
    if (Index == CurrentLayerIndex)
        return;
    CurrentLayerIndex = static_cast<int32_t>(Index);
    CurrentView->CurrentZ = CurrentView->Tree->LayerMap.GetZ(CurrentLayerIndex);
    TModuleEventHandler* E = GetEventHandler();
    // With Force the layer is loaded at once and an error reaches the caller, as the scroll bar
    // and the animation expect. Without it only ReloadLayer is set, so several quick wheel steps
    // before the next paint load one layer.
    if (Force) {
        UpdateCurrentLayer();
        if (E)
            E->FireSimpleEvent(EventForceRender);
    } else {
        ReloadLayer = true;
        if (E)
            E->FireSimpleEvent(EventDoRender);
    }
    if (E) {
        E->FireSimpleEvent("slicecommander_adjustcurrentlayerscrollbar");
        E->FireSimpleEvent(EventUpdateStatusBar);
    }
}

void TQuarVixModule_SliceCommander::SetLayerByZ(float Z)
{
    int32_t Index = 0;
    if (CurrentView) {
        const TQGS_LayerMap& Map = CurrentView->Tree->LayerMap;
        Index = Map.FindNearestLayer(Z);
        // A negative index means that the map found no layer; the lowest entry is then used, or
        // height 0 for an empty map. Otherwise the height is moved onto the layer found. Nothing
        // is loaded here, so callers that need the layer call UpdateCurrentLayer afterwards.
        if (Index < 0) {
            CurrentView->CurrentZ = Map.GetCount() > 0 ? Map.GetZ(0) : 0.0f;
            Index = 0;
        } else {
            CurrentView->CurrentZ = Map.GetZ(Index);
        }
    }
    CurrentLayerIndex = Index;
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireSimpleEvent("slicecommander_updatescrollbar");
        E->FireSimpleEvent("slicecommander_adjustcurrentlayerscrollbar");
        E->FireSimpleEvent("slicecommander_updatecurrentslice");
    }
}

void TQuarVixModule_SliceCommander::UpdateCurrentLayer()
{
    if (!CurrentView)
        return;
    // A worker is reading the slice files, so the load is only noted. RenderScene makes up for it
    // at the first paint after the mark is gone.
    if (FilesInUse) {
        ReloadLayer = true;
        return;
    }
    TModuleEventHandler* E = GetEventHandler();
    TObject* Calc = E ? E->FireObjectEvent(EventGetGlobalGMPLibrary) : nullptr;
    TQGS_SliceTreeGroup* Root = CurrentView->Tree->Root.get();
    // ReloadLayer tells the slices whether to load again even if the height has not changed. The
    // flag is not cleared here; RenderScene does that.
    Root->SetCurrentZ(ReloadLayer, DoCalculations, Calc, nullptr, CurrentView->CurrentZ);
    Root->UpdatePrehatch(Root->GetOutbox());
}

// ---------------------------------------------------------------------------
// View transform and zoom

void TQuarVixModule_SliceCommander::WorldToScreen(float X, float Y, int32_t& SX, int32_t& SY) const
{
    // The view's height goes into the conversion because screen rows count downwards while slice
    // coordinates grow upwards. Without a view the result is 0, 0.
    SX = 0;
    SY = 0;
    if (CurrentView)
        CurrentView->ViewToScreen(ViewHeight(), X, Y, SX, SY);
}

void TQuarVixModule_SliceCommander::ScreenToWorld(int32_t X, int32_t Y, TVector3f& P) const
{
    P = TVector3f{0.0f, 0.0f, 0.0f};
    if (CurrentView)
        CurrentView->ScreenToView(ViewHeight(), X, Y, P);
}

void TQuarVixModule_SliceCommander::SetScaleAroundCentre(float NewScale)
{
    if (!CurrentView)
        return;
    const float Old = CurrentView->Scale;
    const float S = std::clamp(NewScale, 0.05f, 80000.0f);
    CurrentView->Scale = S;
    const float W = static_cast<float>(ViewWidth()), H = static_cast<float>(ViewHeight());
    // A point X appears at Scale * (X + MoveVector.x), so the middle shows W / (2 * Scale) -
    // MoveVector.x. The added difference keeps that value: going from scale 1 to 2 at a width of
    // 800 adds 200 - 400 = -200, and the middle stays at 400.
    CurrentView->MoveVector.x += W / (2 * S) - W / (2 * Old);
    CurrentView->MoveVector.y += H / (2 * S) - H / (2 * Old);
    CurrentView->MoveVector.z = 0.0f;
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent(EventUpdateStatusBar);
}

void TQuarVixModule_SliceCommander::ZoomToBox(const TOutbox& Box)
{
    if (!CurrentView)
        return;
    const float BW = Box.Max.x - Box.Min.x, BH = Box.Max.y - Box.Min.y;
    // Written as a negated comparison so that a box with coordinates that are no numbers is
    // refused as well as one that is too thin.
    if (!(BW >= 0.001f) || !(BH >= 0.001f))
        return;
    const float W = static_cast<float>(ViewWidth()), H = static_cast<float>(ViewHeight());
    // Leaves 10 pixels on each side and takes the smaller scale, so the whole box fits. A view of
    // 820 by 620 and a box of 200 by 100 allow 4 and 6, so 4 is used. The offset of 10 / 4 = 2.5
    // then puts the box's left edge at pixel 10.
    const float S = std::clamp(std::min((W - 20) / BW, (H - 20) / BH), 0.05f, 80000.0f);
    CurrentView->Scale = S;
    CurrentView->MoveVector = TVector3f{10 / S - Box.Min.x, 10 / S - Box.Min.y, 0.0f};
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent(EventDoRender);
}

void TQuarVixModule_SliceCommander::ZoomAll()
{
    if (TSettings* S = Settings())
        S->SliceViewZoomState = 2;
    UpdateToolbarState();
    if (CurrentView)
        ZoomToBox(CurrentView->Tree->Root->GetOutbox());
}

void TQuarVixModule_SliceCommander::ZoomMarked()
{
    if (TSettings* S = Settings())
        S->SliceViewZoomState = 1;
    UpdateToolbarState();
    if (!CurrentView)
        return;
    // Without a valid selection box the view stays as it is, though the zoom state has already
    // been changed.
    const TOutbox B = CurrentView->Tree->Root->GetSelectedOutbox();
    if (BoxIsValid(B))
        ZoomToBox(B);
}

void TQuarVixModule_SliceCommander::ResetZoom()
{
    if (TSettings* S = Settings())
        S->SliceViewZoomState = 0;
    UpdateToolbarState();
    if (TQGS_SliceTreeSlice* C = GetCurrentSlice())
        ZoomToBox(C->GetOutbox());
}

void TQuarVixModule_SliceCommander::GetStatusText(std::string& Caption, std::string& Description)
{
    TVector3f P;
    ScreenToWorld(LastMouseX, LastMouseY, P);
    const std::string U = GetLengthUnitText();
    Caption = Format("X:=%.3f %s, Y:=%.3f %s", P.x / LengthUnitFactor, U, P.y / LengthUnitFactor, U);
    Description.clear();
    if (CurrentView)
        Description = MouseMode == 1 ? Format("Scale:=%.3f", CurrentView->Scale)
                                     : Format("Z:=%.3f %s", CurrentView->CurrentZ / LengthUnitFactor, U);
}

// ---------------------------------------------------------------------------
// Drawing

double TQuarVixModule_SliceCommander::GridStep(double Scale, double Factor)
{
    // D is the length of 20 pixels in the shown unit, and the step is the power of ten at or below
    // it, or five times that if it fits. At factor 1 a scale of 2 gives D = 10 and step 10, and a
    // scale of 3 gives 6.67 and step 5. The negated test also catches a D that is no number.
    double D = 20.0 / Scale / Factor;
    if (!(D > 0.001))
        D = 0.001;
    // The small bias keeps exact powers of ten on their own decade.
    double Step = std::pow(10.0, std::floor(std::log10(D) + 1e-9));
    if (D > 5 * Step)
        Step *= 5;
    return Step;
}

int32_t TQuarVixModule_SliceCommander::GridWeight(int64_t Index)
{
    // Every tenth line is the strongest and every fifth the next. The remainder test works for
    // negative indices too, so the pattern is the same on both sides of the axes.
    return Index % 10 == 0 ? 3 : (Index % 5 == 0 ? 2 : 1);
}

std::string TQuarVixModule_SliceCommander::GridLabel(int64_t Index, double Step, bool Inch, const std::string& UnitText)
{
    const double V = static_cast<double>(Index) * Step;
    // From 500 on, lengths are written in metres, except in inches. The decimals follow the step:
    // index 20 at step 1 gives "20" with the unit, and index 100 at step 10 is 1000, which becomes
    // "1.0m".
    if (std::fabs(V) < 500 || Inch) {
        const char* F = Step < 0.009 ? "%.2f%s" : (Step < 0.09 ? "%.1f%s" : "%.0f%s");
        return Format(F, V, UnitText);
    }
    const double M = V / 1000.0;
    const char* F = Step < 0.009 ? "%.5fm"
                    : Step < 0.09 ? "%.4fm"
                    : Step < 0.9  ? "%.3fm"
                    : Step > 50   ? "%.0fm"
                    : Step > 5    ? "%.1fm"
                                  : "%.2fm";
    return Format(F, M);
}

namespace {

void PushSlicePlane(const TQGS_SliceTreeHandlerEntry& V, int32_t H)
{
    // The matrix stays pushed, and the caller has to pop it. The calls take effect from the last
    // to the first: move, scale, flip, shift down by the height. With H = 600, scale 2 and an
    // offset of 10, Y = 40 lands on row 600 - 100 = 500.
    GL.glPushMatrix();
    GL.glTranslatef(0.0f, static_cast<float>(H), 0.0f);
    GL.glScalef(1.0f, -1.0f, 1.0f);
    GL.glScalef(V.Scale, V.Scale, 1.0f);
    GL.glTranslatef(V.MoveVector.x, V.MoveVector.y, 0.0f);
}

} // namespace

void TQuarVixModule_SliceCommander::UpdateGridLines(const TVector3f& P0, const TVector3f& P1, double Unit, int64_t I0,
                                                   int64_t I1, int64_t J0, int64_t J1)
{
    const float Key[5] = {P0.x, P0.y, P1.x, P1.y, static_cast<float>(Unit)};
    const int64_t Range[4] = {I0, I1, J0, J1};
    // While the corners, unit and index ranges are unchanged, the points and colours of the last
    // call are used again. All inputs have to be part of this comparison, or a changed view would
    // keep its old lines.
    if (GridLines.Valid && std::equal(Key, Key + 5, GridLines.Key) && std::equal(Range, Range + 4, GridLines.Range))
        return;
    std::copy(Key, Key + 5, GridLines.Key);
    std::copy(Range, Range + 4, GridLines.Range);
    GridLines.Valid = true;
    std::vector<float>& V = GridLines.Points;
    std::vector<float>& C = GridLines.Colors;
    V.clear();
    C.clear();
    auto Line = [&](int64_t Index, float X0, float Y0, float X1, float Y1) {
        // The weight sets the opacity: 0.2 for a plain line, 0.4 for every fifth and 0.6 for every
        // tenth. Each line adds two colours of four values and two points of three, so both arrays
        // describe the same number of vertices.
        const float A = 0.2f * GridWeight(Index);
        for (int k = 0; k < 2; ++k)
            C.insert(C.end(), {0.5f, 0.5f, 0.5f, A});
        V.insert(V.end(), {X0, Y0, 0.0f, X1, Y1, 0.0f});
    };
    for (int64_t i = I0; i <= I1; ++i)
        if (i != 0) {
            const float X = static_cast<float>(i * Unit);
            Line(i, X, P0.y, X, P1.y);
        }
    for (int64_t j = J0; j <= J1; ++j)
        if (j != 0) {
            const float Y = static_cast<float>(j * Unit);
            Line(j, P1.x, Y, P0.x, Y);
        }
}

void TQuarVixModule_SliceCommander::DrawGrid()
{
    if (!CurrentView || !GL.glBegin || !GL.glPushMatrix)
        return;
    const int32_t W = ViewWidth(), H = ViewHeight();
    GL.glLineWidth(1.0f);
    TVector3f P0, P1;
    // P0 is the upper left corner of the view and P1 the lower right one. P0.y is therefore the
    // larger of the two heights, which is why the range of j below starts from P1.y.
    ScreenToWorld(0, 0, P0);
    ScreenToWorld(W, H, P1);
    PushSlicePlane(*CurrentView, H);
    TSettings* S = Settings();
    const TVector3f Plat = CurrentView->Tree->PlatformSize;
    // The platform outline is shown only while the current height lies within the platform's
    // height. DrawCachedBackground repeats this condition for its key, so the two must change
    // together.
    if (S && S->ShowPlatform && CurrentView->CurrentZ >= 0 && CurrentView->CurrentZ <= Plat.z) {
        GL.glColor4f(0, 0, 0, 1);
        GL.glBegin(GL_LINE_LOOP);
        GL.glVertex3f(0, 0, 0);
        GL.glVertex3f(Plat.x, 0, 0);
        GL.glVertex3f(Plat.x, Plat.y, 0);
        GL.glVertex3f(0, Plat.y, 0);
        GL.glEnd();
    }
    GL.glColor4f(0, 0, 0, 1);
    GL.glBegin(GL_LINES);
    GL.glVertex3f(P0.x, 0, 0);
    GL.glVertex3f(P1.x, 0, 0);
    GL.glVertex3f(0, P0.y, 0);
    GL.glVertex3f(0, P1.y, 0);
    GL.glEnd();

    const double F = LengthUnitFactor;
    const double Step = GridStep(CurrentView->Scale, F);
    const double Unit = Step * F;
    // Rounding outwards covers the view up to its edges: from -3 to 47 with a unit of 5 the lines
    // run from index -1 to 10.
    const int64_t I0 = static_cast<int64_t>(std::floor(P0.x / Unit)), I1 = static_cast<int64_t>(std::ceil(P1.x / Unit));
    const int64_t J0 = static_cast<int64_t>(std::floor(P1.y / Unit)), J1 = static_cast<int64_t>(std::ceil(P0.y / Unit));
    // A step is at least a tenth of 20 pixels wide, so a sane view has a
    // few hundred lines; anything else is a broken transform.
    const bool Sane = I1 - I0 < 100000 && J1 - J0 < 100000;
    if (Sane && GL.glEnableClientState && GL.glVertexPointer && GL.glColorPointer && GL.glDrawArrays) {
        UpdateGridLines(P0, P1, Unit, I0, I1, J0, J1);
        GL.glEnableClientState(GL_VERTEX_ARRAY);
        GL.glEnableClientState(GL_COLOR_ARRAY);
        // OpenGL reads these arrays during the draw call, so they must not change before it. Three
        // floats make a vertex, hence the division by 3 in the count.
        GL.glVertexPointer(3, GL_FLOAT, 0, GridLines.Points.data());
        GL.glColorPointer(4, GL_FLOAT, 0, GridLines.Colors.data());
        GL.glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(GridLines.Points.size() / 3));
        GL.glDisableClientState(GL_COLOR_ARRAY);
        GL.glDisableClientState(GL_VERTEX_ARRAY);
        // The last line's colour stays current, as after the lines were
        // given one by one.
        if (GridLines.Colors.size() >= 4) {
            const float* C = GridLines.Colors.data() + GridLines.Colors.size() - 4;
            GL.glColor4f(C[0], C[1], C[2], C[3]);
        }
    }
    // The slice plane is left before the labels, because these are placed in pixels that
    // WorldToScreen computes.
    GL.glPopMatrix();
    if (!Sane)
        return;
    GL.glEnable(GL_TEXTURE_2D);
    GL.glColor4f(0.3f, 0.3f, 0.3f, 0.3f);
    const bool Inch = LengthUnitFactor != 1.0f;
    const std::string U = GetLengthUnitText();
    for (int64_t i = I0; i <= I1; ++i) {
        // Only every tenth line gets a label, the same ones that are drawn strongest, and the axes
        // get none.
        if (i == 0 || i % 10 != 0)
            continue;
        int32_t SX, SY;
        WorldToScreen(static_cast<float>(i * Unit), 0, SX, SY);
        PortableDrawText(SX, SY + 10, GridLabel(i, Step, Inch, U), false);
    }
    for (int64_t j = J0; j <= J1; ++j) {
        if (j == 0 || j % 10 != 0)
            continue;
        const std::string T = GridLabel(j, Step, Inch, U);
        int32_t TW, TH;
        PortableTextExtent(T, TW, TH);
        int32_t SX, SY;
        WorldToScreen(0, static_cast<float>(j * Unit), SX, SY);
        // The text ends 5 pixels left of the vertical axis and is centred on its line, for which
        // its size is measured first.
        PortableDrawText(SX - TW - 5, SY - TH / 2, T, false);
    }
    GL.glDisable(GL_TEXTURE_2D);
}

int32_t TQuarVixModule_SliceCommander::BackgroundCacheRenders() const
{
    return BackgroundCache ? BackgroundCache->Renders : 0;
}

void TQuarVixModule_SliceCommander::DrawBackground(uint32_t Background)
{
    // A false answer means that the picture could not be used, and the background is then drawn
    // directly. Both ways leave the clear colour white and the depth buffer cleared.
    if (CacheBackground && CurrentView && DrawCachedBackground(Background))
        return;
    GL.SetClearColor(Background);
    GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL.SetClearColor(0xFFFFFF);
    DrawGrid();
}

bool TQuarVixModule_SliceCommander::DrawCachedBackground(uint32_t Background)
{
    QOpenGLContext* Ctx = QOpenGLContext::currentContext();
    if (!Ctx || !GL.glGetIntegerv || !GL.glClear || !GL.glLineWidth)
        return false;
    if (!BackgroundCache)
        BackgroundCache = std::make_unique<TBackgroundCache>();
    TBackgroundCache& C = *BackgroundCache;
    // The names of another living context are not ours to use or delete
    // here: that context keeps its picture and this one draws directly.
    if (C.Context && C.Context != Ctx)
        return false;
    // Without an owner the current context is taken on. A context that could not be taken on stays
    // the owner and is turned away by the test of Failed at the next paint.
    if (!C.Context && !C.Adopt(Ctx))
        return false;
    if (C.Failed)
        return false;
    const int32_t W = ViewWidth(), H = ViewHeight();
    GLint Viewport[4] = {};
    GL.glGetIntegerv(GL_VIEWPORT, Viewport);
    GLint Samples = 0;
    GL.glGetIntegerv(GL_SAMPLE_BUFFERS, &Samples);
    // The picture replaces the clear of the whole target, so the view must
    // be all of it; a multisampled target would not take it texel for
    // pixel.
    if (W <= 0 || H <= 0 || Viewport[0] != 0 || Viewport[1] != 0 || Viewport[2] != W || Viewport[3] != H ||
        Samples > 0)
        return false;
    TSettings* S = Settings();
    const TVector3f Plat = CurrentView->Tree->PlatformSize;
    TBackgroundCache::TKey K;
    K.Width = W;
    K.Height = H;
    K.Scale = CurrentView->Scale;
    K.MoveX = CurrentView->MoveVector.x;
    K.MoveY = CurrentView->MoveVector.y;
    K.Factor = LengthUnitFactor;
    // With the platform hidden its size is entered as 0, so a changed size does not cause a redraw
    // that would look the same. The height is not in the key: it matters only through this
    // condition, so stepping through layers keeps the picture.
    K.Platform = S && S->ShowPlatform && CurrentView->CurrentZ >= 0 && CurrentView->CurrentZ <= Plat.z;
    K.PlatformX = K.Platform ? Plat.x : 0.0f;
    K.PlatformY = K.Platform ? Plat.y : 0.0f;
    K.Background = Background;
    K.Text = GetTextRenderManager();
    K.UnitText = GetLengthUnitText();
    GLint DrawTarget = 0, ReadTarget = 0;
    // The target need not be framebuffer 0, since Qt can render a widget into one of its own. Both
    // bindings are read here and put back after each change.
    GL.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &DrawTarget);
    GL.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &ReadTarget);
    if (!C.Valid || !(C.Key == K)) {
        // Cleared before the drawing starts, so an interrupted redraw does not leave a half-made
        // picture marked as usable.
        C.Valid = false;
        if (C.Width != W || C.Height != H || C.Framebuffer == 0) {
            // The bound texture is remembered and restored, as the surrounding code may rely on
            // it.
            GLint Bound = 0;
            GL.glGetIntegerv(GL_TEXTURE_BINDING_2D, &Bound);
            if (C.Texture == 0)
                C.GenTextures(1, &C.Texture);
            if (C.Framebuffer == 0)
                C.GenFramebuffers(1, &C.Framebuffer);
            C.BindTexture(GL_TEXTURE_2D, C.Texture);
            C.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            C.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            C.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            C.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(Bound));
            C.BindFramebuffer(GL_FRAMEBUFFER, C.Framebuffer);
            C.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, C.Texture, 0);
            const GLenum Status = C.CheckFramebufferStatus(GL_FRAMEBUFFER);
            C.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(DrawTarget));
            C.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(ReadTarget));
            if (Status != GL_FRAMEBUFFER_COMPLETE) {
                // Out of memory or a format the context cannot draw into.
                C.DeleteNames();
                C.Failed = true;
                return false;
            }
            C.Width = W;
            C.Height = H;
        }
        // The same drawing as without the picture, into it.
        C.BindFramebuffer(GL_FRAMEBUFFER, C.Framebuffer);
        GL.SetClearColor(Background);
        // This framebuffer has no depth attachment, so there is only colour to clear.
        GL.glClear(GL_COLOR_BUFFER_BIT);
        DrawGrid();
        C.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(DrawTarget));
        C.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(ReadTarget));
        C.Key = K;
        C.Valid = true;
        ++C.Renders;
    }
    GL.SetClearColor(0xFFFFFF);
    // The copy below brings colour only, so the depth buffer of the real target is cleared
    // separately.
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    // A copy texel for pixel, alpha and all. The software renderer makes
    // it on this thread, after its rasterizer threads are done, but that
    // costs far less than the full-screen blended lines; a textured quad
    // instead costs them more than the lines.
    C.BindFramebuffer(GL_READ_FRAMEBUFFER, C.Framebuffer);
    C.BlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    C.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(ReadTarget));
    // What the grid's drawing leaves set.
    GL.glLineWidth(1.0f);
    GL.glDisable(GL_TEXTURE_2D);
    return true;
}

void TQuarVixModule_SliceCommander::RenderScene()
{
    if (Screen)
        ViewPort->SetViewport(Screen->GetLeft(), Screen->GetTop(), Screen->GetWidth(), Screen->GetHeight());
    if (!GL.glClear || !GL.glBegin)
        return;
    TSettings* S = Settings();
    const uint32_t Background = S && S->Colors ? S->Colors->GetColor("slice_background") : 0xFFFFFF;
    // Without a view there is nothing to lay out, so the target is only cleared.
    if (!CurrentView) {
        GL.SetClearColor(Background);
        GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GL.SetClearColor(0xFFFFFF);
        return;
    }
    for (GLenum Cap : {GL_TEXTURE_2D, GL_CULL_FACE, GL_DEPTH_TEST, GL_LIGHTING, GL_LINE_SMOOTH, GL_POLYGON_SMOOTH})
        GL.glDisable(Cap);
    GL.glShadeModel(GL_FLAT);
    GL.glEnable(GL_BLEND);
    GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // This push and the one in PushSlicePlane are undone by the two pops at the end, so an early
    // return in between would leave the matrix stack unbalanced.
    GL.glPushMatrix();
    ViewPort->SetPixelProjection();
    DrawBackground(Background);
    PushSlicePlane(*CurrentView, ViewHeight());
    GL.glColor3f(0, 0, 0);
    for (GLenum A : {GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY, GL_INDEX_ARRAY})
        GL.glDisableClientState(A);
    // Has to come after the background, because DrawGrid switches the vertex array off again when
    // it is done.
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    TQGS_SliceTreeGroup* Root = CurrentView->Tree->Root.get();
    SelectionBox = Root->GetSelectedOutbox();
    // The pending transform of a drag or of the transform dialog is drawn
    // live on the frame and on the selected slices.
    const TQGS_Position* Pending = GetManualTransformMode() > 0 ? ManualPosition.get() : nullptr;
    GL.glPushMatrix();
    // The transform is multiplied in for the frame alone and popped at once. The slices get it as
    // an argument of DrawSlices; left on the stack, it would act on them twice and would also move
    // the slices that are not selected.
    if (Pending && GL.glMultMatrixf) {
        TOGLmatrix4f M;
        Pending->GetGLMatrix(M);
        GL.glMultMatrixf(M.data());
    }
    DrawSliceTransformFrame(SelectionBox);
    GL.glPopMatrix();
    if (ReloadLayer && !FilesInUse) {
        // A layer that fails to load leaves its slice without one; the
        // paint goes on and the message waits in the warning log.
        try {
            UpdateCurrentLayer();
        } catch (const std::exception& E) {
            if (TCrashLogger* L = GlobalCrashLogger())
                L->AddWarning(E.what(), 4096, true, true);
        }
        // Cleared after a failure too, so a layer that cannot be loaded is not tried and logged
        // again at every paint.
        ReloadLayer = false;
    }
    Root->DrawSlices(Pending);
    GL.glPopMatrix();
    GL.glPopMatrix();
    GL.glDisable(GL_TEXTURE_2D);
    GL.glDisable(GL_BLEND);
    GL.glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------------------
// Factory

const TQuarVixModuleClass* TModuleFactory_SliceCommander::GetModuleClass() const
{
    return ModuleClassOf<TQuarVixModule_SliceCommander>();
}

void TModuleFactory_SliceCommander::CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_SliceCommander*>(Module);
    if (!M)
        return;
    // The frame starts without a parent. If no window adopts it, the module's destructor deletes
    // it; if one does, the frame clears this pointer when it goes first.
    M->Frame = new TQuarVix_SliceCommanderFrame(nullptr, M);
    RegisterFrame(Handler, M->Frame, "slicecommander");
}

void TModuleFactory_SliceCommander::AddSettingsPages(TGUISettingHandler* Settings)
{
    if (Settings) {
        Settings->AddModule(std::make_unique<TGUISettingHandlerModule_SliceCommander>());
    }
}

void TModuleFactory_SliceCommander::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_SliceCommander*>(Module);
    if (!M)
        return;
    // One group name for all events registered here.
    const char* G = EventGroupSliceCommander;
    auto Notify = [&](const char* Name, std::function<void(TObject*)> F) {
        Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>(Name, std::move(F)), G);
    };
    auto Simple = [&](const char* Name, std::function<void()> F) {
        Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(Name, std::move(F)), G);
    };
    auto Int = [&](const char* Name, std::function<void(int32_t)> F) {
        Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(Name, std::move(F)), G);
    };
    // No exception may leave an event fired from a widget's handler.
    auto Guard = [](const std::function<void()>& F) {
        try {
            F();
        } catch (const std::exception& E) {
            ShowMessageDialog(E.what(), pmtError, pmbOK);
        }
    };
    auto Frame = [M](void (TQuarVix_SliceCommanderFrame::*Method)()) {
        // The frame is looked up when the event fires and not when it is registered, because it
        // can go before the module or be detached from it. In both cases the event does nothing.
        std::function<void(TQuarVix_SliceCommanderFrame&)> Call = std::mem_fn(Method);
        return [M, Call] {
            if (M->Frame && M->Frame->Module)
                Call(*M->Frame);
        };
    };
    Notify("slicecommander_menu_openslicefile", [M, Guard](TObject*) { Guard([M] { M->OpenSliceFileDialog(); }); });
    Int("slicecommander_setslicetree", [M](int32_t V) { M->SetSliceTree(V); });
    Int("slicecommander_setcurrentslice", [M](int32_t V) { M->SetCurrentSlice(V); });
    // Used by AddSliceToGroup through the event queue, with the ID of the slice just added.
    Int("slicecommander_setfocustosliceentry", [M](int32_t V) { M->SetFocusToSliceEntry(V); });
    Simple("slicecommander_updatecurrentslice", Frame(&TQuarVix_SliceCommanderFrame::UpdateCurrentSlice));
    Simple("slicecommander_updatecurrentsliceposition",
           Frame(&TQuarVix_SliceCommanderFrame::UpdateCurrentSlicePosition));
    Simple("slicecommander_updateglobelayertext", Frame(&TQuarVix_SliceCommanderFrame::UpdateGlobalLayerText));
    Simple("slicecommander_rebuildlayermap", [M, Guard] { Guard([M] { M->RebuildLayerMap(); }); });
    Simple("slicecommander_updatescrollbar", Frame(&TQuarVix_SliceCommanderFrame::UpdateScrollBar));
    Simple("slicecommander_setfocustoscrollbar", Frame(&TQuarVix_SliceCommanderFrame::SetFocusToScrollBar));
    Simple("slicecommander_adjustcurrentlayerscrollbar",
           Frame(&TQuarVix_SliceCommanderFrame::AdjustCurrentLayerScrollBar));
    Simple("slicecommander_updatetoolbuttonstatus", [M] { M->UpdateToolButtonStatus(); });
    Notify("slicecommander_resetzoom", [M](TObject*) { M->ResetZoom(); });
    Notify("slicecommander_menu_createnewgroup", [M, Guard](TObject*) { Guard([M] { M->CreateNewGroup(); }); });
    Notify("slicecommander_menu_copy", [M, Guard](TObject*) { Guard([M] { M->Duplicate(); }); });
    Notify("slicecommander_menu_removenewgroups", [M, Guard](TObject*) { Guard([M] { M->RemoveEmptyGroups(); }); });
    Notify("slicecommander_menu_closeall", [M, Guard](TObject*) { Guard([M] { M->RemoveAll(); }); });
    Notify("slicecommander_menu_close", [M, Guard](TObject*) { Guard([M] { M->CloseCurrent(); }); });
    Notify("slicecommander_menu_rename", [M, Guard](TObject*) { Guard([M] { M->Rename(); }); });
    Notify("slicecommander_menu_changecolor", [M, Guard](TObject*) { Guard([M] { M->ChangeColor(); }); });
    Notify("slicecommander_menu_mergeslices", [M, Guard](TObject*) { Guard([M] { M->MergeSlices(); }); });
    Notify("slicecommander_menu_dointersection", [M, Guard](TObject*) { Guard([M] { M->DoIntersection(); }); });
    Notify("slicecommander_menu_doboolean", [M, Guard](TObject*) { Guard([M] { M->DoBoolean(); }); });
    Notify("slicecommander_menu_releasegroup", [M, Guard](TObject*) { Guard([M] { M->ReleaseGroup(); }); });
    Notify("slicecommander_menu_createoffset", [M, Guard](TObject*) { Guard([M] { M->CreateOffset(); }); });
    Notify("slicecommander_menu_dopointreduction", [M, Guard](TObject*) { Guard([M] { M->DoPointReduction(); }); });
    Notify("slicecommander_menu_docalculation", [M, Guard](TObject*) { Guard([M] { M->ApplyCalculations(); }); });
    Notify("slicecommander_menu_export", [M, Guard](TObject*) { Guard([M] { M->ExportSelected(); }); });
    // This event makes the pending ManualPosition final, so a sender has to fill that position
    // first.
    Simple("slicecommander_slice_translate", [M, Guard] { Guard([M] { M->ApplyManualTransform(); }); });
    Notify("slicecommander_slicetoslicegroup", [M, Guard](TObject* S) { Guard([M, S] { M->SliceToSliceGroup(S); }); });
}

void RegisterSliceCommanderModuleFactory()
{
    // The format classes are registered on each call, while the factory is added only if none
    // exists under its name, so a repeated call does not add a second one.
    RegisterSliceFormatClasses();
    if (!TModuleFactoryRegistrator::FindFactory("slicecommander"))
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_SliceCommander>());
}
