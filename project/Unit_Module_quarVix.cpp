/*
 * Runs the project commands: builds the menus, toolbar and events, and creates, loads, saves and
 * clears the current project together with the child modules' data. A save stores meshes, the
 * child modules' data and slice files, then writes the scene description that ties them together.
 * A load opens the new container before it clears the old scene, then reads meshes, slices and the
 * description. Menu entries, remote commands and events lead into the same methods, which share
 * CurrentProject, ProjectFileName, ProjectName and FChanged. Dialogs go through a registered user
 * interface that may be absent.
 */
#include "project/Unit_Module_quarVix.h"

#include <exception>
#include <filesystem>

#include "app/services/Unit_BuiltInResources.h"
#include "app/services/Unit_Config.h"
#include "app/services/Unit_Customization.h"
#include "app/services/Unit_ExtensionHandler.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_VersionInformation.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_FileImportList.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "foundation/containers/Unit_TempFileStream.h"
#include "foundation/math/Unit_DesktopLaunch.h"
#include "foundation/math/Unit_Matrix.h"
#include "project/Unit_AddToSceneList.h"
#include "project/Unit_HTTPClient.h"
#include "project/Unit_KestProjectDataHandlerCache.h"
#include "project/Unit_KestProjectDataHandler_File.h"
#include "project/Unit_KestProjectDataHandler_HTML.h"
#include "project/Unit_KestProjectNetProjectFile.h"
#include "project/Unit_KestProject_Version02.h"
#include "project/Unit_KestProject_XMLData.h"
#include "project/Unit_QuarVixSiteConfig.h"
#include "project/Unit_RemoteCommand.h"
#include "project/Unit_UpdateCheck.h"
#include "project/Unit_quarvixNetProjectControl.h"
#include "slice/model/Unit_QGS_SliceManager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Firing the event of this name marks the project as changed and refreshes the undo entries; see
// RegisterEvents.
const char* const cUpdateUndoMenuEvent = "quarvix_updateundomenu";
// The undo and redo paths serve both to add the entries and to find them again when their captions
// change.
const char* const cUndoPath = "edit\\undo";
const char* const cRedoPath = "edit\\redo";
// Both extensions are in lower case and with the dot, the form ExtensionOf returns. The dialogs
// and the extension handler take the name without the dot.
const char* const cProjectExtension = ".kestproject";
const char* const cNetProjectExtension = ".netproject";

constexpr uint8_t cShortCutScreenshot = 11;
constexpr uint8_t cShortCutUndo = 19;
constexpr uint8_t cShortCutRedo = 20;
constexpr int32_t cWarningCategoryProject = 4096;
constexpr int32_t cWarningCategoryDownload = 21;
constexpr int32_t cWebTimeoutMs = 5000;

// A redirect code such as 302 counts as a failure here, just as 404 does.
bool Is2xx(const THTTPClient& C)
{
    return C.ResultCode >= 200 && C.ResultCode < 300;
}

// Writes all of Data to the handle; false on a failed write.
bool WriteAll(int Handle, const uint8_t* Data, size_t Size)
{
    while (Size > 0) {
        const ssize_t W = ::write(Handle, Data, Size);
        // A signal interrupted the call before it wrote anything, so the same bytes are tried
        // again.
        if (W < 0 && errno == EINTR)
            continue;
        // A result of 0 ends the loop as well, because Size would not shrink and the loop might
        // never finish.
        if (W <= 0)
            return false;
        // A write may take only part of the data: when 4 of 10 bytes are taken, the next round
        // starts 4 bytes further on with 6 left.
        Data += W;
        Size -= static_cast<size_t>(W);
    }
    return true;
}

std::unique_ptr<IProjectModuleUI>& UIStore()
{
    // Created on first use, so it exists no matter how early another unit registers its interface.
    // It is empty until then.
    static std::unique_ptr<IProjectModuleUI> UI;
    return UI;
}

TProjectSliceTreeLoader& SliceTreeLoader()
{
    // Kept like the user interface. The loader may be empty, and LoadProject tests it before
    // calling.
    static TProjectSliceTreeLoader L;
    return L;
}

// TextKey is used with the state's own caption behind it when a step is possible, and NothingKey
// alone when not. A null entry is accepted, since the menu may lack it.
void ShowUndoEntry(TModuleMenuTreeEntry* Entry, bool Possible, const std::string& TextKey,
                   const std::string& NothingKey, const std::string& StateCaption)
{
    if (!Entry)
        return;
    if (Possible) {
        Entry->SetEnabled(true);
        Entry->SetCaption(GetText(TextKey) + " " + StateCaption);
    } else {
        Entry->SetEnabled(false);
        Entry->SetCaption(GetText(NothingKey));
    }
}

std::string ExtensionOf(const std::string& FileName)
{
    const size_t Slash = FileName.rfind('/');
    const size_t Dot = FileName.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/part" has no extension, while
    // "/a/part.v2.STL" gives ".stl".
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
        return "";
    return LowerCaseASCII(FileName.substr(Dot));
}

std::string FileNamePart(const std::string& FileName)
{
    const size_t Slash = FileName.rfind('/');
    // A name without a slash is returned whole, and one that ends in a slash gives an empty text.
    return Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
}

std::string FolderPart(const std::string& FileName)
{
    const size_t Slash = FileName.rfind('/');
    // The slash stays on the result: "/a/b.stl" gives "/a/", and a bare file name gives an empty
    // text.
    return Slash == std::string::npos ? "" : FileName.substr(0, Slash + 1);
}

// Whether a save to FileName goes into the open project: FileName must be
// the very file the project has open (device and inode), so a file renamed,
// replaced or deleted behind the program's back gets a complete new
// container instead of entries appended to a file nobody will find. Without
// an open file the exact normalised names decide.
bool SameProjectFile(TKestProject* Project, const std::string& OpenName, const std::string& FileName)
{
    // Two casts are needed: the handler must be the file one, and its stream must have a system
    // handle. If either fails, the names are compared further down.
    auto* H = dynamic_cast<TKestProjectDataHandler_File*>(Project->GetHandler());
    if (auto* F = H ? dynamic_cast<THandleStream*>(H->GetFileStream()) : nullptr) {
        struct stat Open {}, Target {};
        // The open file is examined through its handle, which still leads to it after a rename,
        // while stat follows the name as it is now. If the target does not exist, stat fails and
        // the result is false, so the caller makes a new container.
        return ::fstat(F->Handle(), &Open) == 0 && ::stat(Utf8ToFileSystemName(FileName).c_str(), &Target) == 0 &&
               Open.st_dev == Target.st_dev && Open.st_ino == Target.st_ino;
    }
    // Neither step needs the file to exist. "/a/x/../b" and "/a/b" compare equal, and a relative
    // name is first completed with the current folder. When that fails, the name is normalised as
    // given.
    auto Normal = [](const std::string& Name) {
        std::error_code E;
        std::filesystem::path P = std::filesystem::absolute(Name, E);
        return (E ? std::filesystem::path(Name) : P).lexically_normal().string();
    };
    return Normal(OpenName) == Normal(FileName);
}

// Reports the progress handler's overall position to the display.
std::unique_ptr<TProgressHandler> ProgressTo(IProjectProgress* Display)
{
    // Display is captured as a plain pointer, so it must outlive the handler. The callers declare
    // the display first, and it is therefore destroyed last.
    return std::make_unique<TProgressHandler>([Display](int32_t P, const std::string& C) {
        if (Display)
            Display->SetProgress(P, C);
    });
}

} // namespace

void SetProjectModuleUI(std::unique_ptr<IProjectModuleUI> UI)
{
    // The previous interface is destroyed here, so a pointer obtained earlier from
    // GetProjectModuleUI must not be kept across this call.
    UIStore() = std::move(UI);
}

IProjectModuleUI* GetProjectModuleUI()
{
    return UIStore().get();
}

void SetProjectSliceTreeLoader(TProjectSliceTreeLoader Loader)
{
    SliceTreeLoader() = std::move(Loader);
}

TQuarVixModule_quarVix::TQuarVixModule_quarVix(TQuarVixModuleHandler* AModuleHandler,
                                               TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Virtual(AModuleHandler, AOwner), UpdatePageURL(QuarVixUpdateURL)
{
}

TQuarVixModule_quarVix::~TQuarVixModule_quarVix()
{
    // No command may arrive for a module that is going.
    RemoteControl.reset();
    // The project goes before the cache, because LoadProject gives a network project's handler a
    // plain pointer to that cache.
    CurrentProject.reset();
    NetProjectCache.reset();
    TModuleEventHandler* E = GetEventHandler();
    if (!E)
        return;
    // The registered callbacks hold a pointer to this module. Each event that is still ours is
    // replaced by one of the same name without a callback. The noted pointers are only compared,
    // never followed, as the event may already be freed.
    for (const auto& [Name, Ev] : FEvents) {
        // Only when the event is still ours: a later module may have taken
        // the name over (and freed ours).
        if (E->FindEvent(Name) == Ev)
            E->RegisterEvent(std::make_unique<TModuleSimpleEvent>(Name, nullptr), "quarvix");
    }
}

void TQuarVixModule_quarVix::RegisterIcons()
{
    if (!IconList)
        return;
    for (const char* Name : {"modul_quarvix", "modul_meshloader", "modul_close", "tool_info", "tool_undo",
                             "tool_redo", "tool_settings", "tool_extensions", "tool_warning", "browser_home",
                             "browser_reload", "openfile", "newproject", "save", "saveas", "modul_primitive"}) {
        // The try stands inside the loop, so the names after a missing one are still added.
        try {
            IconList->AddIconFromResource(Name);
        } catch (const EResNotFound&) {
            // A missing picture only leaves the entries without an icon;
            // the menus are still registered.
        }
    }
}

void TQuarVixModule_quarVix::RegisterMainMenu()
{
    const int32_t A = cMenuPositionAppend;
    // Makes a menu action that queues an event, with a text value if one is given. The inner
    // function copies both strings, because it runs long after the arguments of this call are
    // gone.
    auto Queue = [this](const std::string& Name, const std::string& Value) {
        return [this, Name, Value](TObject*) {
            if (TModuleEventHandler* E = GetEventHandler()) {
                if (Value.empty())
                    E->QueueSimpleEvent(Name);
                else
                    E->QueueStringValueEvent(Name, Value);
            }
        };
    };
    // A parent entry is added before the entries below it. Entries placed by FindMainMenuEntry
    // also need their neighbour to be there already, so the order of these calls matters.
    AddMainMenuEntry("project", "MENU_PROJECT", 0, 0, "", nullptr);
    AddMainMenuEntry("project\\new", "MENU_PROJECT_NEW", A, 0, "newproject", [this](TObject*) { NewProjectCommand(); });
    AddMainMenuEntry("project\\open", "MENU_PROJECT_OPEN", A, 0, "openfile", [this](TObject*) { OpenFiles(); });
    AddMainMenuEntry("project\\meshloader", "MENU_DEFAULT_MESHLOADER", A, 0, "modul_meshloader", [this](TObject*) {
        if (TModuleEventHandler* E = GetEventHandler())
            E->FireStringValueEvent("activatemodule", "meshloader");
    });
    AddMainMenuEntry("project\\-", "", A, 0, "", nullptr);
    AddMainMenuEntry("project\\save", "MENU_PROJECT_SAVE", A, 0, "save", [this](TObject*) { SaveProject(); });
    AddMainMenuEntry("project\\saveas", "MENU_PROJECT_SAVEAS", A, 0, "saveas", [this](TObject*) { SaveProjectAs(); });
    AddMainMenuEntry("project\\-", "", A, 0, "", nullptr);
    AddMainMenuEventEntry("project\\exit", "MENU_PROJECT_EXIT", A, 0, "modul_close", "exit");
    AddMainMenuEntry("edit", "MENU_EDIT", A, 0, "", nullptr);
    AddMainMenuEntry(cUndoPath, "MENU_UNDO", A, cShortCutUndo, "tool_undo", [this](TObject*) { UndoCommand(); });
    AddMainMenuEntry(cRedoPath, "MENU_REDO", A, cShortCutRedo, "tool_redo", [this](TObject*) { RedoCommand(); });
    // A line by its caption "-" rather than by a separator's name.
    AddMainMenuEntry("edit\\quer1", "-", FindMainMenuEntry(cRedoPath, true), 0, "", nullptr);
    // Takes its place from the line added just before, as the next entry does from this one.
    AddMainMenuEntry("edit\\screenshot", "MENU_SCREENSHOTTOCLIPBOARD", FindMainMenuEntry("edit\\quer1", true),
                     cShortCutScreenshot, "tool_screenshot2clipboard", Queue("screenshot_savetoclipboard", ""));
    AddMainMenuEntry("edit\\savescreenshot", "MENU_SAVESCREENSHOT", FindMainMenuEntry("edit\\screenshot", true), 0,
                     "tool_screenshot2file", Queue("screenshot_savetopng", ""));
    AddMainMenuEntry("edit\\newprimitive", "PRIMITIVE_PREREGISTER_MENU", A, 0, "modul_primitive",
                     Queue("activatemodule", "qg_primitivelist"));
    AddMainMenuEntry("help", "MENU_HELP", A, 0, "", nullptr);
    AddMainMenuEntry("help\\homepage", "MENU_WEBPAGE", A, 0, "browser_home", [this](TObject*) { OpenHelpPage(0); });
    // This entry appears only for a customization that asks for it; page 1 in OpenHelpPage belongs
    // to it.
    if (TCustomization* C = GlobalCustomization(); C && C->ShowCustomMenu)
        AddMainMenuEntry("help\\customhomepage", "MENU_CUSTOMWEBPAGE", A, 0, "browser_home",
                         [this](TObject*) { OpenHelpPage(1); });
    AddMainMenuEntry("help\\homepagehelp", "MENU_WEBHELP", A, 0, "tool_info", [this](TObject*) { OpenHelpPage(2); });
    AddMainMenuEntry("help\\-", "", A, 0, "", nullptr);
    AddMainMenuEntry("help\\programinfo", "MENU_PROGRAMINFO", A, 0, "tool_info", [this](TObject*) { ShowProgramInfo(); });
    AddMainMenuEntry("help\\warnings", "MENU_WARNINGS", A, 0, "tool_warning", [this](TObject*) { ShowWarnings(); });
    // Settings is placed by way of the help entry, which is why help is added first. Without a
    // help entry it is appended.
    TModuleMenuTreeEntry* Help = GetMainMenuEntry("help", true);
    AddMainMenuEntry("settings", "MENU_SETTINGS", Help ? FindMainMenuEntry("help", true) : A, 0, "", nullptr);
    AddMainMenuEntry("settings\\options", "MENU_PROGRAMOPTIONS", A, 0, "tool_settings",
                     [this](TObject*) { ShowSettingsDialog(); });
    // Sets the disabled state first, because UpdateUndoMenu changes nothing when there is no undo
    // manager.
    ShowNothingToUndo();
    // A stack filled before the module opened is shown as it is.
    UpdateUndoMenu();
    UpdateMenuState();
}

void TQuarVixModule_quarVix::Initialize()
{
    // The file dialogs offer projects among the known files.
    if (TExtensionHandler* X = GlobalExtensionHandler(); X && !X->ExtensionExists("kestproject"))
        X->RegisterExtension("kestproject", "FILEDESCRIPTION_KESTPROJECT", "allknown");
    TConfigHandler* C = GlobalConfigHandler();
    // The channel is opened only when the setting is exactly "1", and the test of RemoteControl
    // keeps a second call from opening another. A failure to open it is logged, and the module
    // works on without it.
    if (!RemoteControl && C && C->GetStringSettingDef("general", "listenforremotecontrol", "0") == "1") {
        try {
            RemoteControl = std::make_unique<TquarvixNetProjectController>(
                [this](TObject* Sender) { ExecuteRemoteCommand(Sender); });
        } catch (const std::exception& E) {
            LogException(E, cWarningCategoryProject);
        }
    }
}

void TQuarVixModule_quarVix::RegisterPopupMenus()
{
    AddPopupMenuEntry("global", "newprimitive", cMenuPositionAppend, 0, "modul_primitive",
                      "PRIMITIVE_PREREGISTER_MENU", [this](TObject*) {
                          if (TModuleEventHandler* E = GetEventHandler())
                              E->QueueStringValueEvent("activatemodule", "qg_primitivelist");
                      });
}

void TQuarVixModule_quarVix::RegisterToolbars()
{
    if (!ToolbarHandler)
        return;
    TModuleToolbarHandlerBar* Bar = ToolbarHandler->AddBar("main", "TOOLBARHINT_MAIN", 0);
    Bar->AddButton("main_openfile", "openfile", "TOOLBARHINT_OPENFILE", [this](TObject*) { OpenFiles(); });
    Bar->AddButton("main_primitive", "modul_primitive", "TOOLBARHINT_PRIMITIVE_CREATE", [this](TObject*) {
        if (TModuleEventHandler* E = GetEventHandler())
            E->QueueStringValueEvent("activatemodule", "qg_primitivelist");
    });
    // Gives modules that name this one as their parent the chance to add their own buttons. They
    // are found through the registered factories, by comparing the parent's module class with
    // ours, so no child module has to exist yet.
    for (int32_t i = 0; i < TModuleFactoryRegistrator::GetCount(); ++i) {
        TModuleFactory* F = TModuleFactoryRegistrator::GetFactoryClass(i);
        TModuleFactory* P = F ? F->GetParentFactoryClass() : nullptr;
        if (P && P->GetModuleClass() == GetModuleClass())
            F->AddParentToolbarButtons(this);
    }
}

void TQuarVixModule_quarVix::ShowNothingToUndo()
{
    ShowUndoEntry(GetMainMenuEntry(cUndoPath, false), false, "MENU_UNDO", "MENU_NOUNDO", "");
    ShowUndoEntry(GetMainMenuEntry(cRedoPath, false), false, "MENU_REDO", "MENU_NOREDO", "");
}

void TQuarVixModule_quarVix::UpdateUndoMenu()
{
    if (!MainMenu)
        return;
    TQMS_UndoManager* U = GlobalUndoManager();
    if (!U)
        return;
    TModuleMenuTreeEntry* Undo = GetMainMenuEntry(cUndoPath, false);
    if (Undo) {
        // The caption is asked for only when a step exists. With nothing to undo the entry is
        // disabled and shows its "nothing" text instead.
        const bool Can = U->CanUndo();
        ShowUndoEntry(Undo, Can, "MENU_UNDO", "MENU_NOUNDO", Can ? U->GetUndoCaption() : "");
    }
    TModuleMenuTreeEntry* Redo = GetMainMenuEntry(cRedoPath, false);
    if (Redo) {
        const bool Can = U->CanRedo();
        ShowUndoEntry(Redo, Can, "MENU_REDO", "MENU_NOREDO", Can ? U->GetRedoCaption() : "");
    }
}

void TQuarVixModule_quarVix::UndoCommand()
{
    RunUndoStep(true);
}

void TQuarVixModule_quarVix::RedoCommand()
{
    RunUndoStep(false);
}

void TQuarVixModule_quarVix::RunUndoStep(bool Undo)
{
    // Runs after a finished step and also after one that threw, so the view and the menu always
    // follow the manager's state. FChanged is set without comparing anything, since a step may
    // have altered the scene before it failed.
    auto After = [this] {
        FChanged = true;
        if (TModuleEventHandler* E = GetEventHandler())
            E->FireSimpleEvent("dorender");
        UpdateUndoMenu();
    };
    try {
        if (TQMS_UndoManager* U = GlobalUndoManager()) {
            if (Undo && U->CanUndo())
                U->Undo();
            else if (!Undo && U->CanRedo())
                U->Redo();
        }
    } catch (...) {
        // The manager has dropped the state that failed; the menu must not
        // keep offering it.
        After();
        throw;
    }
    After();
}

// ---- project flows ----

void TQuarVixModule_quarVix::ForEachModuleBelow(const std::function<void(TQuarVixModule_Virtual*)>& Call)
{
    // Reaches the direct children only; a child has to pass the call on to modules below itself if
    // they need it.
    for (int32_t i = 0; i < GetChildModuleCount(); ++i)
        Call(GetChildModule(i));
}

// Saves the whole scene to FileName, either into the open project or into a new container. An
// exception, including the one for a cancelled save, leaves CurrentProject, the file names and
// FChanged as they were.
void TQuarVixModule_quarVix::WriteProject(const std::string& FileName)
{
    // A new container is owned here until the save has completed. If anything throws, it is freed
    // and the old project stays current.
    std::unique_ptr<TKestProject_Version2> New;
    TKestProject_Version2* P = CurrentProject.get();
    if (!P || ProjectFileName.empty() || !SameProjectFile(P, ProjectFileName, FileName)) {
        New = CreateKestProject(TKestProjectDataHandler_File::CreateNew(FileName, 2));
        P = New.get();
    }
    IProjectModuleUI* UI = GetProjectModuleUI();
    // Declared before the progress handler, which reports to it through a plain pointer.
    std::unique_ptr<IProjectProgress> Display = UI ? UI->BeginProgress(true) : nullptr;
    std::unique_ptr<TProgressHandler> Progress = ProgressTo(Display.get());
    try {
        // Everything stored from here on belongs to one upload, which ends either in FinishUpload
        // or, after an exception, in AbandonUpload.
        P->BeginUpload();
        if (GlobalMeshManager) {
            // One step per mesh, so a long save can be followed and stopped.
            Progress->PushInterval(80.0f);
            const int32_t N = GlobalMeshManager->GetCount();
            for (int32_t i = 0; i < N; ++i) {
                TQGM_MeshManagerEntry* E = GlobalMeshManager->GetEntry(i);
                // With 3 meshes the values are 0, 33 and 66, while the text counts from 1 to 3.
                Progress->SetProgress(N > 0 ? i * 100 / N : 0,
                                      Format(GetText("STATUS_PROJECT_SAVINGMESH"), i + 1, N));
                // A mesh whose UUID the project already holds is not written again, so saving into
                // the open project adds only what is new. A new container holds none and receives
                // every mesh that is loaded.
                if (!P->FindMeshContainerByUUID(E->GetUUID()) && E->HasMesh())
                    P->AddQGMMesh(*E->GetMesh(), E->GetUUID(), E->GetReductionFactor(), E->GetUseCount());
            }
            Progress->PopInterval();
        }
        TXMLFile Document;
        // Each child module stores its own files in the project and adds its elements under the
        // shared root. This must come before WriteXML, which writes the document as it then
        // stands.
        ForEachModuleBelow([P, &Document](TQuarVixModule_Virtual* M) { M->SaveToProject(P, Document.Root.get()); });
        // The slice commander stored its files before its element; any
        // other open slice file with bytes joins too, so none keeps reading
        // from a project that is freed below.
        P->WriteSlices(GlobalSliceManager());
        P->WriteXML(Document);
        P->FinishUpload();
    } catch (...) {
        // The container still reads as after its last completed save.
        P->DropPendingSliceStreams();
        // The pending slice list is dropped first, since it holds pointers to files of the upload
        // that is given up here.
        P->AbandonUpload();
        throw;
    }
    // The slice files may switch to the new entries only now that FinishUpload has succeeded. It
    // also has to happen before the old project is replaced, because they may still be reading
    // from it.
    P->CommitSliceStreams(GlobalSliceManager());
    Progress->Finish();
    // Assigning frees the previous project. When the save went into the open project, New is empty
    // and CurrentProject stays.
    if (New)
        CurrentProject = std::move(New);
    // SaveProject passes ProjectFileName itself as FileName; assigning a string to itself is
    // harmless.
    ProjectFileName = FileName;
    ProjectName = FileName;
    FChanged = false;
}

// Replaces the scene with the project in FileName; other extensions are ignored without a message.
// FileName must not refer to ProjectName or ProjectFileName, because ClearProject empties both
// before it is used again.
void TQuarVixModule_quarVix::LoadProject(const std::string& FileName)
{
    const std::string Ext = ExtensionOf(FileName);
    if (Ext != cProjectExtension && Ext != cNetProjectExtension)
        return;
    // Everything that can refuse the file or the server runs before the
    // scene is cleared.
    std::unique_ptr<TKestProject_Version2> P;
    const bool Net = Ext == cNetProjectExtension;
    if (Net) {
        // The cache has to exist before the handler that is given a pointer to it.
        CreateNetProjectCache();
        P = CreateKestProject(OpenNetProjectHandler(NetProjectCache.get(), FileName,
                                                    [this](TObject* Sender) { OnConnectionLost(Sender); }));
    } else {
        P = CreateKestProject(TKestProjectDataHandler_File::Open(FileName));
    }
    // Resets CurrentProject and both names, so the new project waits in P and the names are set
    // afterwards.
    ClearProject();
    ProjectName = FileName;
    CurrentProject = std::move(P);
    ProjectFileName = FileName;
    TKestProject_Version2* Project = CurrentProject.get();

    IProjectModuleUI* UI = GetProjectModuleUI();
    std::unique_ptr<IProjectProgress> Display = UI ? UI->BeginProgress(false) : nullptr;
    std::unique_ptr<TProgressHandler> Progress = ProgressTo(Display.get());
    // 1: a network project that takes saves, 2: a locked one.
    const int32_t NetState = !Net ? 0 : Project->GetHandler()->Locked ? 2 : 1;
    // Runs on success and on failure. After a failure the new project is already the current one,
    // so the caption and the network state must match it in either case.
    auto Finish = [this, NetState] {
        FChanged = false;
        if (TModuleEventHandler* E = GetEventHandler()) {
            E->FireIntValueEvent("default_resetcachednetprojecttexture", NetState);
            E->FireSimpleEvent("updatecaption");
        }
    };
    try {
        Progress->PushInterval(35.0f);
        // Meshes and slices are read before the scene description, so that they are in their
        // managers when the child modules load elements that may refer to them.
        if (GlobalMeshManager)
            Project->ReadMeshContainers(*GlobalMeshManager, Progress.get());
        Progress->PopInterval();
        Progress->PushInterval(70.0f);
        Project->ReadSlices(GlobalSliceManager(), Progress.get());
        Progress->PopInterval();
        Progress->PushInterval(100.0f);
        if (TKestProjectFile_XMLData* X = Project->FindLatestXMLData()) {
            // The stream may have been read before and stand anywhere, so it is set back to the
            // start.
            TStream* S = X->Entry->GetStream();
            S->SetPosition(0);
            // The directory check keeps a scene description below 2^31 bytes.
            TXMLFile Document(*S, static_cast<int32_t>(S->GetSize()), false);
            // The slice tree is restored before the child modules get the document. Both the
            // element and the loader are optional.
            if (TXMLNode* Slices = Document.Root->FindChild("slices", false))
                if (SliceTreeLoader())
                    SliceTreeLoader()(*Slices);
            const int32_t N = GetChildModuleCount();
            for (int32_t i = 0; i < N; ++i) {
                // The limits rise evenly to 100: with 4 child modules they are 25, 50, 75 and 100.
                // Without child modules the loop does not run, so nothing is divided by 0.
                Progress->PushInterval(static_cast<float>((i + 1) * 100) / static_cast<float>(N));
                GetChildModule(i)->LoadFromProject(Project, Document.Root.get());
                Progress->PopInterval();
            }
        } else {
            // Without a scene description the child modules are still called, with a null root,
            // which each of them has to accept.
            ForEachModuleBelow([Project](TQuarVixModule_Virtual* M) { M->LoadFromProject(Project, nullptr); });
        }
        Progress->PopInterval();
    } catch (...) {
        // Only the state and the caption are brought up to date; the caller still gets the
        // exception and has to report it.
        Finish();
        throw;
    }
    // Told after loading, so the user sees the scene the message is about. SaveProject sends a
    // locked project to "save as".
    if (Project->GetHandler()->Locked && UI)
        UI->ShowInformation(GetText("MESSAGE_NETPROJECT_LOCKED"));
    Progress->Finish();
    Finish();
}

void TQuarVixModule_quarVix::ClearProject()
{
    ProjectName.clear();
    ProjectFileName.clear();
    // The child modules let go of their contents first. Only then can the slice manager find
    // entries without users, and the project is freed last, when nothing in the scene should read
    // from it any more.
    ForEachModuleBelow([](TQuarVixModule_Virtual* M) { M->ClearProject(); });
    GlobalSliceManager().RemoveUnusedEntries();
    CurrentProject.reset();
    // The undo states belong to the scene that has just been removed.
    if (TQMS_UndoManager* U = GlobalUndoManager())
        U->Clear();
    UpdateUndoMenu();
    // Set after the steps above, because the undo menu event sets the flag whenever it is fired.
    FChanged = false;
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireIntValueEvent("default_resetcachednetprojecttexture", 0);
        E->FireSimpleEvent("updatecaption");
    }
}

bool TQuarVixModule_quarVix::HasUnsavedProjectChanges()
{
    if (FChanged)
        return true;
    bool Any = false;
    // Once one module has answered yes, the others are not asked any more.
    ForEachModuleBelow([&Any](TQuarVixModule_Virtual* M) { Any = Any || M->HasUnsavedChanges(); });
    return Any;
}

// ---- commands ----

void TQuarVixModule_quarVix::NewProjectCommand()
{
    IProjectModuleUI* UI = GetProjectModuleUI();
    // Without a user interface nobody can agree, so nothing is cleared. After a "no" the project
    // stays, but the default module is still activated. The event "quarvix_newproject" clears
    // without asking.
    if (UI && UI->AskYesNo(GetText("MESSAGE_DISCARDCHANGES")))
        ClearProject();
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireStringValueEvent("activatemodule", "default");
        E->FireSimpleEvent("dorender");
    }
}

void TQuarVixModule_quarVix::OpenFiles()
{
    IProjectModuleUI* UI = GetProjectModuleUI();
    if (!UI)
        return;
    TPathHandler* Paths = GlobalSettings() ? GlobalSettings()->Paths.get() : nullptr;
    std::string Folder;
    if (Paths) {
        // A folder set for opening parts wins over the one used last.
        Folder = Paths->GetPath("default_openpart");
        if (Folder.empty())
            Folder = Paths->GetLastPath("default_openpart");
    }
    TExtensionHandler* X = GlobalExtensionHandler();
    std::string Filter = X->GetGroupFilter("allknown");
    // Joins filter parts with "|" and leaves out empty ones, so "a", "" and "b" become "a|b"
    // without a gap.
    auto Join = [&Filter](const std::string& Part) {
        if (Part.empty())
            return;
        Filter += Filter.empty() ? Part : "|" + Part;
    };
    Join(X->GetExtensionFilter("kestproject"));
    Join(X->GetGroupFilter("slicefiles"));
    if (X->FindGroup("allknown"))
        for (int32_t i = 0; i < X->GetExtensionCount(); ++i) {
            TExtensionEntry* E = X->GetExtension(i);
            // The project extension was joined above and would otherwise be offered twice.
            if (E->BelongsToGroup("allknown") && E->Extension != "kestproject")
                Join(X->GetExtensionFilter(E->Extension));
        }
    Join(GetText("FILEFILTER_ALL"));
    std::string FileName;
    if (!UI->ExecOpenDialog(Folder, "kestproject", Filter, FileName))
        return;
    if (Paths)
        Paths->SetLastPath("default_openpart", FolderPart(FileName));
    // Projects are loaded here directly, since they replace the scene, while other files are added
    // to it through the import event.
    if (ExtensionOf(FileName) == cProjectExtension || ExtensionOf(FileName) == cNetProjectExtension) {
        LoadProject(FileName);
        return;
    }
    // Any other file the filter offers goes to the modules that import it.
    std::unique_ptr<TFileImportList> List = TFileImportList::CreateFromFileNames({FileName});
    // The event is fired and not queued, because the list is freed when this function returns.
    if (TModuleEventHandler* E = GetEventHandler(); E && E->FindEvent("addfiles"))
        E->FireNotifyEvent("addfiles", List.get());
}

bool TQuarVixModule_quarVix::SaveProject()
{
    // A project never saved, a locked one and one without a file name have no place to write to,
    // so the user is asked for a name.
    if (!CurrentProject || CurrentProject->GetHandler()->Locked || ProjectFileName.empty())
        return SaveProjectAs();
    try {
        WriteProject(ProjectFileName);
    } catch (const ECalculationTerminated&) {
        return false;
    }
    AfterWriting();
    return true;
}

bool TQuarVixModule_quarVix::SaveProjectAs()
{
    IProjectModuleUI* UI = GetProjectModuleUI();
    if (!UI)
        return false;
    std::string Name;
    // Only the name without its folder is suggested. ProjectName also serves a project that has a
    // suggested name but no file yet.
    if (!UI->ExecSaveDialog(FileNamePart(ProjectName), "kestproject",
                            GlobalExtensionHandler()->GetExtensionFilter("kestproject"), Name))
        return false;
    // The extension is added, not exchanged: "part" becomes "part.kestproject" and "part.stl"
    // becomes "part.stl.kestproject". "PART.KESTPROJECT" stays, as the comparison uses lower case.
    if (ExtensionOf(Name) != cProjectExtension)
        Name += cProjectExtension;
    try {
        WriteProject(Name);
    } catch (const ECalculationTerminated&) {
        return false;
    }
    AfterWriting();
    return true;
}

void TQuarVixModule_quarVix::AfterWriting()
{
    TConfigHandler* C = GlobalConfigHandler();
    // Without a configuration the message is shown, the same as with the default setting.
    if ((!C || C->GetBoolSettingDef("default", "confirmationafterprojectsaving", true)))
        if (IProjectModuleUI* UI = GetProjectModuleUI())
            UI->ShowInformation(GetText("MESSAGE_PROJECT_SAVED"));
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent("updatecaption");
}

void TQuarVixModule_quarVix::LoadFile(TFileImportList* ImportList, bool Flag)
{
    if (!ImportList)
        return;
    for (int32_t i = 0; i < ImportList->GetCount(); ++i) {
        TFileImportEntry* E = ImportList->GetEntry(i);
        if (!E || E->Handled)
            continue;
        const std::string Ext = ExtensionOf(E->GetFileName());
        if (Ext == cProjectExtension || Ext == cNetProjectExtension) {
            // Marked before loading, so a project that fails to load is not taken up again from
            // this list. When the list holds several projects, each load clears the one before and
            // the last stays.
            E->Handled = true;
            LoadProject(E->GetFileName());
        }
    }
    // Only what is left goes to the base class; a list of projects alone ends here.
    if (ImportList->HasUnhandledEntry())
        TQuarVixModule_Virtual::LoadFile(ImportList, Flag);
}

void TQuarVixModule_quarVix::KeepAliveNetProjectSession()
{
    if (!CurrentProject)
        return;
    // Only a project on the network handler has a session to keep; for a project in a local file
    // this does nothing.
    if (auto* H = dynamic_cast<TKestProjectDataHandler_HTML*>(CurrentProject->GetHandler()))
        H->KeepAlive();
}

void TQuarVixModule_quarVix::CreateNetProjectCache()
{
    // One cache serves every network project this module opens. The setting is therefore read only
    // when the cache is made, and a value that cannot be read counts as off.
    if (NetProjectCache)
        return;
    bool UseStored = false;
    if (TConfigHandler* C = GlobalConfigHandler()) {
        try {
            UseStored = C->GetBoolSettingDef("default", "usenetprojectcache", false);
        } catch (const std::exception&) {
            UseStored = false;
        }
    }
    NetProjectCache = std::make_unique<TKestProjectDataHandlerCache>(UseStored);
}

void TQuarVixModule_quarVix::OnConnectionLost(TObject*)
{
    if (IProjectModuleUI* UI = GetProjectModuleUI())
        UI->ShowInformation(GetText("MESSAGE_CONNECTIONLOST"));
    // Sends the same value 2 that LoadProject sends for a locked network project.
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireIntValueEvent("default_resetcachednetprojecttexture", 2);
}

std::string TQuarVixModule_quarVix::GetCurrentProjectName() const
{
    // The open file's name comes first; a project without a file shows its suggested name.
    return FileNamePart(ProjectFileName.empty() ? ProjectName : ProjectFileName);
}

void TQuarVixModule_quarVix::ShowSettingsDialog()
{
    if (IProjectModuleUI* UI = GetProjectModuleUI())
        UI->ShowSettingsForm();
    TModuleEventHandler* E = GetEventHandler();
    // The tree takes over the settings before the general events below are fired.
    if (E && TreeHandler)
        E->FireSimpleEvent("default_applysettingstodefaulttree");
    if (TSettings* S = GlobalSettings()) {
        // The texts are loaded before "languagehaschanged" is fired, so that its receivers already
        // read the new language. A failed load is recorded, and the events are fired all the same.
        GlobalStringResourceHandler()->Language = S->GetLanguageName();
        try {
            GlobalStringResourceHandler()->LoadLanguage();
        } catch (const std::exception& Ex) {
            GlobalCrashLogger()->AddWarning(std::string("language texts: ") + Ex.what(), cWarningCategoryProject, true, true);
        }
    }
    if (E) {
        E->FireSimpleEvent("languagehaschanged");
        E->FireSimpleEvent("settingshavechanged");
        E->FireSimpleEvent("dorender");
    }
    // A failing save is recorded: the changes stay in effect for this run.
    try {
        if (TSettings* S = GlobalSettings())
            S->Save();
    } catch (const std::exception& Ex) {
        GlobalCrashLogger()->AddWarning(std::string("user settings: ") + Ex.what(), cWarningCategoryProject, true, true);
    }
    // Has a try of its own, so a failure to save the user settings does not stop the configuration
    // from being saved.
    try {
        if (TConfigHandler* C = GlobalConfigHandler())
            C->SaveAll();
    } catch (const std::exception& Ex) {
        GlobalCrashLogger()->AddWarning(std::string("settings: ") + Ex.what(), cWarningCategoryProject, true, true);
    }
}

void TQuarVixModule_quarVix::ShowProgramInfo()
{
    if (IProjectModuleUI* UI = GetProjectModuleUI())
        UI->ShowInfoForm();
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent("dorender");
}

void TQuarVixModule_quarVix::ShowWarnings()
{
    if (IProjectModuleUI* UI = GetProjectModuleUI())
        UI->ShowWarningsForm();
}

void TQuarVixModule_quarVix::OpenHelpPage(int Which)
{
    IProjectModuleUI* UI = GetProjectModuleUI();
    if (!UI)
        return;
    // 0 is the home page, 1 the customer's page and any other value the online help. Without a
    // customization the customer number in the link is 0.
    if (Which == 0)
        UI->OpenURL(GetText("MENU_WEBPAGE_URL"));
    else if (Which == 1)
        UI->OpenURL(Format(QuarVixForwardingURL, GlobalCustomization() ? GlobalCustomization()->CustomerId : 0));
    else
        UI->OpenURL(std::string(QuarVixHelpURL) + "?quarvix=" + QuarVixEdition + "&version=" +
                    GetProgramVersionShortString());
}

// ---- outward services ----

void TQuarVixModule_quarVix::DownloadAndAddFiles(const std::string& URL)
{
    // Anything but an HTTP address is ignored, both here for the list and below for each part.
    if (!IsHTTPURL(URL))
        return;
    THTTPClient Client;
    Client.TotalTimeoutMs = cWebTimeoutMs;
    Client.ApplyProxySettings();
    if (!Client.HTTPMethod("GET", URL) || !Is2xx(Client))
        return;
    Client.Document.SetPosition(0);
    // The reader takes a 32-bit size, so a larger document is capped at INT32_MAX instead of
    // wrapping to a wrong number.
    const std::vector<TAddToSceneItem> Items = ReadAddToSceneList(
        Client.Document, static_cast<int32_t>(std::min<int64_t>(Client.Document.GetSize(), INT32_MAX)));

    auto List = std::make_unique<TFileImportList>();
    // Items with the same URL share one download and one file. A failed download is not noted, so
    // a later item with that URL tries again.
    std::map<std::string, std::string> Downloaded; // URL -> temporary file
    for (const TAddToSceneItem& I : Items) {
        if (TCrashLogger* L = GlobalCrashLogger())
            L->AddWarning("loading " + I.URL, cWarningCategoryDownload, true, true);
        // An item with no copies is logged above but neither downloaded nor added.
        if (I.Count <= 0)
            continue;
        std::string File;
        if (auto F = Downloaded.find(I.URL); F != Downloaded.end()) {
            File = F->second;
        } else if (IsHTTPURL(I.URL)) {
            // The body goes straight into the file, so a part larger than
            // the client's in-memory limit still arrives whole.
            int Handle = -1;
            const std::string Name = CreateExclusiveTempFile(AddToSceneFileExtension(I.Name), Handle);
            bool Ok = false;
            {
                // The inner block ends the stream's life before the handle is closed.
                // ResponseTarget points to this local stream, so it is set back to null before the
                // block ends.
                THandleStream Target(Handle);
                Client.Clear();
                Client.ResponseTarget = &Target;
                Ok = Client.HTTPMethod("GET", I.URL) && Is2xx(Client);
                Client.ResponseTarget = nullptr;
            }
            // The close stands first, so it runs even after a failed download. A failing close
            // also counts as a failed download, since data may not have reached the file.
            Ok = ::close(Handle) == 0 && Ok;
            if (Ok) {
                File = Name;
                Downloaded[I.URL] = Name;
            } else {
                // A failed or refused download leaves no part file behind.
                ::unlink(Utf8ToFileSystemName(Name).c_str());
            }
        }
        // An item that could not be fetched is left out, and the remaining ones are still added.
        if (File.empty())
            continue;
        TFileImportEntry* E = List->AddFile(File);
        E->Name = AddToScenePartName(I.Name);
        E->Count = I.Count;
        // A negative colour and a level of detail of 0 or less mean that the list gave none; the
        // entry then keeps its own defaults.
        if (I.Colour >= 0)
            E->Colour = I.Colour;
        if (I.Lod > 0.0f)
            E->LodFactor = I.Lod;
        if (!I.UUID.empty()) {
            try {
                E->SetUUIDFromString(I.UUID);
            } catch (const std::exception& Ex) {
                // A UUID that cannot be read is cleared, so no partly read value remains. The part
                // is still imported, without one.
                E->UUID.reset();
                LogException(Ex, cWarningCategoryProject);
            }
        }
        if (!I.Matrix.empty()) {
            try {
                // The matrix is read into an object of its own and handed over only on success, so
                // a bad text leaves the entry's matrix untouched.
                auto M = std::make_unique<TMMatrix>();
                M->SetAsText(I.Matrix);
                E->Matrix = std::move(M);
            } catch (const std::exception& Ex) {
                LogException(Ex, cWarningCategoryProject);
            }
        }
    }
    // The queue takes over the list, because the event is handled after this function has
    // returned. OpenFiles fires the same event directly and keeps its list.
    if (TModuleEventHandler* E = GetEventHandler())
        E->QueueNotifyEventWithSender("addfiles", std::move(List));
}

void TQuarVixModule_quarVix::ExecuteRemoteCommand(TObject* Sender)
{
    // The command text is read from the channel that sent it. Another kind of sender falls back to
    // our own channel, and with neither there is nothing to read.
    auto* Channel = dynamic_cast<TquarvixNetProjectController*>(Sender);
    if (!Channel)
        Channel = RemoteControl.get();
    if (!Channel)
        return;
    // An exception ends the rest of this command text. It is logged here and does not travel back
    // into the channel that called.
    try {
        TModuleEventHandler* E = GetEventHandler();
        for (const TRemoteCommand& C : ParseRemoteCommand(Channel->CommandText)) {
            switch (C.Action) {
            case TRemoteAction::Front:
                if (E)
                    E->QueueSimpleEvent("bringquarvixtofront");
                break;
            case TRemoteAction::New:
                if (E)
                    E->QueueSimpleEvent("quarvix_newproject");
                break;
            case TRemoteAction::Save:
                SaveProject();
                break;
            case TRemoteAction::SaveAs:
                SaveProjectAs();
                break;
            case TRemoteAction::Screenshot:
                if (E)
                    E->QueueSimpleEvent("screenshot_savetoclipboard");
                break;
            case TRemoteAction::Load:
                // Shows the name of the file before it is loaded.
                if (IProjectModuleUI* UI = GetProjectModuleUI())
                    UI->ShowInformation(C.Argument);
                LoadProject(C.Argument);
                break;
            case TRemoteAction::NetProject:
                OpenNetProject(C.Argument);
                break;
            case TRemoteAction::AddToScene:
                DownloadAndAddFiles(C.Argument);
                break;
            }
        }
    } catch (const std::exception& Ex) {
        LogException(Ex, cWarningCategoryProject);
    }
}

void TQuarVixModule_quarVix::OpenNetProject(const std::string& Link)
{
    // The link is parsed before the file is made, so an exception from the parser leaves no file
    // behind.
    const std::string Text = NetProjectLinkFileText(ParseNetProjectLink(Link));
    int Handle = -1;
    // The file holds the project's key: the user's alone, and gone once read.
    const std::string Name = CreateExclusiveTempFile(cNetProjectExtension, Handle);
    const std::string SysName = Utf8ToFileSystemName(Name);
    const bool Written = WriteAll(Handle, reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
    // The close stands first, so the handle is closed even when writing failed. Either failure
    // removes the file, as a part of the text would be of no use.
    if (::close(Handle) != 0 || !Written) {
        ::unlink(SysName.c_str());
        throw EWriteError("Unable to write file \"" + Name + "\"");
    }
    // The file is removed after a failed load as well as after a good one, and the caller still
    // gets the exception.
    try {
        LoadProject(Name);
    } catch (...) {
        ::unlink(SysName.c_str());
        throw;
    }
    ::unlink(SysName.c_str());
}

TQuarvixVersionInformation TQuarVixModule_quarVix::CheckForUpdate()
{
    // Stays empty when the request fails, so the reader gets an empty reply and no exception is
    // raised here for a missing answer.
    TMemoryStream Reply;
    {
        THTTPClient Client;
        Client.TotalTimeoutMs = cWebTimeoutMs;
        Client.ApplyProxySettings();
        // The page name is joined directly to UpdatePageURL, which therefore has to end with its
        // slash.
        if (Client.HTTPMethod("GET", UpdatePageURL + "version.php?category=2") && Is2xx(Client))
            Reply.WriteBuffer(Client.Document.Memory(), Client.Document.GetSize());
    }
    Reply.SetPosition(0);
    return ReadUpdateReply(Reply, static_cast<int32_t>(std::min<int64_t>(Reply.GetSize(), INT32_MAX)));
}

void TQuarVixModule_quarVix::StartUpdater()
{
    // UpdaterProgram, when set, replaces the updater in the program's own folder.
    const std::string Program = UpdaterProgram.empty() ? GetApplicationPath() + "QuarVixUpdater.exe" : UpdaterProgram;
    if (!ExecuteInBackground(Program, "/auto", "")) {
        if (TCrashLogger* L = GlobalCrashLogger())
            L->AddWarning("updater could not be started: " + Program, cWarningCategoryProject, true, true);
        if (IProjectModuleUI* UI = GetProjectModuleUI())
            UI->ShowInformation(GetText("MESSAGE_UPDATERFAILED"));
        return;
    }
    // The program is asked to exit only once the updater has been started; after a failure it
    // keeps running.
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent("exit");
}

// ---- factory ----

const TQuarVixModuleClass* TModuleFactory_quarVix::GetModuleClass() const
{
    return ModuleClassOf<TQuarVixModule_quarVix>();
}

void TModuleFactory_quarVix::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    // The callbacks need the concrete module type; for another kind of module nothing is
    // registered.
    auto* M = dynamic_cast<TQuarVixModule_quarVix*>(Module);
    if (!M)
        return;
    auto Add = [&Events, M](std::unique_ptr<TModuleEvent> E) {
        // The name and pointer are noted before the ownership moves to the handler. The module's
        // destructor uses them to find the events that are still its own.
        M->FEvents.emplace_back(E->GetName(), E.get());
        Events.RegisterEvent(std::move(E), "quarvix");
    };
    Add(std::make_unique<TModuleSimpleEvent>("quarvix_start_update", [M] { M->StartUpdater(); }));
    // The start-up check is deliberately empty: the program asks the update
    // page only when told to.
    Add(std::make_unique<TModuleNotifyEvent>("quarvix_checkforupdates", [](TObject*) {}));
    Add(std::make_unique<TModuleSimpleEvent>(cUpdateUndoMenuEvent, [M] {
        // Fired whenever an undo state is pushed, undone or redone.
        M->FChanged = true;
        M->UpdateUndoMenu();
    }));
    Add(std::make_unique<TModuleGetTextEvent>("quarvix_getcurrentprojectname", [M] { return M->GetCurrentProjectName(); }));
    // These two return false when the user cancels, so a caller can stop what it meant to do after
    // the save.
    Add(std::make_unique<TModuleGetBooleanFromSimpleEvent>("quarvix_saveprojectas", [M] { return M->SaveProjectAs(); }));
    Add(std::make_unique<TModuleGetBooleanFromSimpleEvent>("quarvix_saveproject", [M] { return M->SaveProject(); }));
    // Clears at once without a question, unlike the menu command; the caller has to ask first if
    // changes matter.
    Add(std::make_unique<TModuleSimpleEvent>("quarvix_newproject", [M] { M->ClearProject(); }));
    Add(std::make_unique<TModuleStringValueEvent>("quarvix_setsuggestedprojectname",
                                                  [M](const std::string& V) { M->SetSuggestedProjectName(V); }));
    Add(std::make_unique<TModuleGetTextEvent>("quarvix_getsuggestedprojectname",
                                              [M] { return M->GetSuggestedProjectName(); }));
    Add(std::make_unique<TModuleSimpleEvent>("quarvix_keepalivenetprojectsession",
                                             [M] { M->KeepAliveNetProjectSession(); }));
    Add(std::make_unique<TModuleStringValueEvent>("quarvix_addtoscene",
                                                  [M](const std::string& V) { M->DownloadAndAddFiles(V); }));
    // What the main window asks when it closes.
    Add(std::make_unique<TModuleGetBooleanFromSimpleEvent>("quarvix_hasunsavedchanges",
                                                           [M] { return M->HasUnsavedProjectChanges(); }));
}

void RegisterProjectModuleSettings()
{
    TConfigHandler* C = GlobalConfigHandler();
    if (!C)
        return;
    // Defaults are given as text, with "0" for off and "1" for on.
    C->RegisterSettingDefault("default", "usecrashlogger", "0");
    C->RegisterSettingDefault("default", "resolvelnknames", "0");
    C->RegisterSettingDefault("default", "useenhancedengine", "1");
    C->RegisterSettingDefault("default", "restorelodafterprojectloading", "1");
    C->RegisterSettingDefault("default", "askforsavingwhiledeletion", "0");
    C->RegisterSettingDefault("default", "useadvancedlodmethod", "1");
    C->RegisterSettingDefault("default", "usenetprojectcache", "1");
    C->RegisterSettingDefault("default", "confirmationafterprojectsaving", "1");
    C->RegisterSettingDefault("general", "listenforremotecontrol", "0");
}

TModuleFactory* RegisterProjectModuleFactory()
{
    // The defaults are registered on each call, but the factory only once: a later call returns
    // the one already there.
    RegisterProjectModuleSettings();
    if (TModuleFactory* F = TModuleFactoryRegistrator::FindFactory("quarvix"))
        return F;
    return TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_quarVix>());
}
