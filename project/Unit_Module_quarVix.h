#pragma once
// The project module: the first module the main window opens. It carries
// the application-wide commands (the "project", "edit", "help" and
// "settings" menus, the "main" bar, the "newprimitive" popup entry), owns the
// current project with its name and file name, and answers the events of
// the group "quarvix" through which the window and the other modules save,
// load and clear projects, refresh the undo menu and read and set the
// project name. The modules that keep data in projects are its children;
// saving and loading walk them.
//
// What the user sees (questions, file dialogs, progress, forms) goes
// through IProjectModuleUI, which the program's widget code provides; the
// commands themselves run without widgets.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "foundation/math/Unit_VersionInformation.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TKestProjectDataHandlerCache;
class TKestProject_Version2;
class TModuleEvent;
class TModuleEventHandler;
class TQuarVixModuleHandler;
class TXMLNode;
class TquarvixNetProjectController;

// A progress display of a save or load; SetProgress raises
// ECalculationTerminated once the user asked to stop.
class IProjectProgress {
public:
    virtual ~IProjectProgress() = default;
    virtual void SetProgress(int32_t Percent, const std::string& Caption) = 0;
};

class IProjectModuleUI {
public:
    virtual ~IProjectModuleUI() = default;
    // Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& Text) = 0;
    virtual void ShowInformation(const std::string& Text) = 0;
    // The open dialog; true with the chosen file.
    virtual bool ExecOpenDialog(const std::string& Folder, const std::string& DefaultExtension,
                                const std::string& Filter, std::string& FileName) = 0;
    // The save dialog with its overwrite question; true with the name.
    virtual bool ExecSaveDialog(const std::string& ProposedName, const std::string& DefaultExtension,
                                const std::string& Filter, std::string& FileName) = 0;
    // CanCancel: the display offers a button that stops the work.
    virtual std::unique_ptr<IProjectProgress> BeginProgress(bool CanCancel) = 0;
    virtual void ShowSettingsForm() = 0;
    virtual void ShowInfoForm() = 0;
    virtual void ShowWarningsForm() = 0;
    virtual void OpenURL(const std::string& URL) = 0;
};

// The program's widget code installs its implementation at start-up;
// without one questions answer No, dialogs are cancelled and nothing shows.
void SetProjectModuleUI(std::unique_ptr<IProjectModuleUI> UI);
IProjectModuleUI* GetProjectModuleUI();

// Rebuilds the slice tree from the "slices" element of a loaded scene
// description; set by the module that owns the slice tree. Unset: there is
// no slice tree and the step is left out.
using TProjectSliceTreeLoader = std::function<void(TXMLNode& Slices)>;
void SetProjectSliceTreeLoader(TProjectSliceTreeLoader Loader);

class TQuarVixModule_quarVix : public TQuarVixModule_Virtual {
public:
    TQuarVixModule_quarVix(TQuarVixModuleHandler* AModuleHandler, TQuarVixModule_Virtual* AOwner);
    // Unhooks the events it answers, so firing them later finds no module
    // that is gone; frees the current project (closing its file).
    ~TQuarVixModule_quarVix() override;

    static std::string ClassName() { return "TQuarVixModule_quarVix"; }

    // The icons of its entries, from the application's images; an icon the
    // program has no picture for is left out and its entries show none.
    void RegisterIcons() override;
    void RegisterMainMenu() override;
    // Registers the project extension "kestproject" with the file filters
    // and, when "general"/"listenforremotecontrol" is "1", opens the
    // remote-control channel with ExecuteRemoteCommand as its handler; a
    // channel that cannot be opened is logged and the program goes on.
    void Initialize() override;
    // "newprimitive" in the popup "global".
    void RegisterPopupMenus() override;
    // The bar "main" with "main_openfile" and "main_primitive", then the
    // buttons of the modules that name this module's factory as parent.
    void RegisterToolbars() override;
    // Loads the project files (".kestproject") and network project links
    // (".netproject") of the list and passes the rest on.
    void LoadFile(TFileImportList* ImportList, bool Flag) override;

    // Enables "edit\undo" with the caption "<undo text> <top state's
    // caption>" when the global undo manager can undo, else disables it
    // with the "nothing to undo" text; the same for "edit\redo". Nothing
    // without a main menu or without an undo manager.
    void UpdateUndoMenu();
    void UndoCommand();
    void RedoCommand();

    // ---- project flows ----
    // Appends to the open project when FileName is its file, else writes a
    // complete new container that replaces the current project once it is
    // written. A failed or cancelled save raises and leaves the current
    // project, its file and the open slice files as they were.
    void WriteProject(const std::string& FileName);
    // Opens and reads the container, or the network project a
    // ".netproject" link names, before anything of the open scene is
    // cleared: a file that cannot be opened or is damaged, or a server that
    // cannot be reached, raises and leaves the scene in place.
    void LoadProject(const std::string& FileName);
    void ClearProject() override;

    // ---- commands ----
    void NewProjectCommand();
    void OpenFiles();
    // True when the project was written; false when the save dialog was
    // cancelled or the user stopped the save.
    bool SaveProject();
    bool SaveProjectAs();
    std::string GetCurrentProjectName() const;
    std::string GetSuggestedProjectName() const { return ProjectName; }
    void SetSuggestedProjectName(const std::string& Value) { ProjectName = Value; }
    // The current project's network session, when it has one.
    void KeepAliveNetProjectSession();
    // The one cache of all network projects of the run, made before the
    // first one opens.
    void CreateNetProjectCache();
    // A network project's server refused its lock: tells the user and shows
    // the project as locked.
    void OnConnectionLost(TObject* Sender);
    void ShowSettingsDialog();
    void ShowProgramInfo();
    void ShowWarnings();

    // ---- outward services ----
    // Fetches the XML list at URL (http or https only), downloads each part
    // it names once per address into a new temporary file and queues
    // "addfiles" with the import list. A failed or non-2xx list request
    // does nothing; a failed part download skips only that part. A list
    // that is no XML raises "xml parse error" and queues nothing.
    void DownloadAndAddFiles(const std::string& URL);
    // The handler of the remote-control channel: runs the command in the
    // channel's CommandText; what a command raises is logged.
    void ExecuteRemoteCommand(TObject* Sender);
    // Writes the link's ".netproject" file (exclusively, mode 0600), loads
    // it and removes it again, also when loading fails.
    void OpenNetProject(const std::string& Link);
    // Asks the update page for the newest version; raises when the request
    // fails or the reply is unreadable.
    TQuarvixVersionInformation CheckForUpdate();
    // Starts the updater with "/auto" and fires "exit" once it started; a
    // failed start is logged and shown, and the program stays open.
    void StartUpdater();

    // Whether closing should ask to save: an undo state was pushed, undone
    // or redone since the last save, load or clear, or a module reports
    // unsaved changes of its own.
    bool HasUnsavedProjectChanges();

    std::string ProjectName;
    std::string ProjectFileName;
    std::unique_ptr<TKestProject_Version2> CurrentProject;
    std::unique_ptr<TKestProjectDataHandlerCache> NetProjectCache;
    TObject* MainWindow = nullptr;
    std::unique_ptr<TquarvixNetProjectController> RemoteControl;
    // The update page's folder (with trailing "/"); the configured site.
    std::string UpdatePageURL;
    // The updater program; empty: "QuarVixUpdater.exe" in the program's
    // folder.
    std::string UpdaterProgram;

private:
    friend class TModuleFactory_quarVix;
    void RunUndoStep(bool Undo);
    void ShowNothingToUndo();
    void AfterWriting();
    void ForEachModuleBelow(const std::function<void(TQuarVixModule_Virtual*)>& Call);
    void OpenHelpPage(int Which);
    // The events the factory registered for this module, by name; not
    // owned (the pointers are compared, never followed).
    std::vector<std::pair<std::string, TModuleEvent*>> FEvents;
    bool FChanged = false;
};

class TModuleFactory_quarVix : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "quarvix"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    // The events of the group "quarvix".
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
};

// The settings defaults the project module owns. May be called any number of
// times: a setting registered before keeps its value.
void RegisterProjectModuleSettings();

// Registers the settings defaults and, once, the factory of the module
// "quarvix"; answers the registered factory.
TModuleFactory* RegisterProjectModuleFactory();
