#pragma once
// The main window: it brings the process-wide services up in their order
// (customisation, language, user settings, settings store, warning log,
// file filters), hosts the GL screen as the 3D view with the status bar
// below it, answers the main-window events of the bus, runs the event
// queue when idle, takes dropped and command-line files, and saves the
// settings and its placement when it closes.

#include <QImage>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Object.h"
#include "modules/system/Unit_GMPLibraryObject.h"
#include "modules/system/Unit_Lua.h"

class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class TModuleMenuTree;
class TOGLtextureManager;
class TOGLscreenWidget;
class TGMPLibrary;
class TFileImportList;
class TModuleEventHandler;
class TQuarVixModuleHandler;
class TModuleMenuView;
class TModuleToolbarView;
class TModuleFrameHost;
class TModuleContentFrameHost;
class TQuarVixModuleTreeHandler;
class TQuarVixTreeView;
class TViewPort;
class TQtMainThreadDispatcher;
class TSnapIn_CoordSystem;
class TSnapIn_Background_Gradient;
class TRectangleSelection;

// Shows a start-up warning: the language keys of its headline and text and
// the reason code of its help page. Raising EApplicationTerminateException
// ends the start (the window's constructor passes it on).
using TStartupWarningMethod =
    std::function<void(const std::string& HeadlineKey, const std::string& TextKey, uint8_t Reason)>;

struct TQuarVixFormOptions {
    bool ShowSplash = true;
    std::vector<std::string> FileNames; // imported once the window stands
    // The binding class of the scripting library in the program's dynamic
    // library manager.
    int32_t LuaLibraryClassID = TLuaLibrary::GetLibraryClassID();
    // The start-up warning dialog; without one the warning goes to the
    // warning log only.
    TStartupWarningMethod ShowStartupWarning;
    // Makes the log stream to the local crash-log collector at the address
    // and port given; the window attaches it to the crash logger when the
    // setting "default"/"usecrashlogger" is on. Unset attaches nothing.
    std::function<std::unique_ptr<TCrashLoggerStream>(const std::string& Host, int32_t Port)> CreateCrashLogStream;
    // Shows the customisation's splash picture modally for the time (ms)
    // with the overlay text at the position; unset shows a plain splash
    // screen beside the starting window.
    std::function<void(const QImage& Picture, int32_t DisplayTime, const std::string& OverlayText, int32_t TextLeft,
                       int32_t TextTop)>
        ShowSplashScreen;
};

class TQuarVixForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TQuarVixForm(const TQuarVixFormOptions& Options = {}, QWidget* Parent = nullptr);
    ~TQuarVixForm() override;

    TOGLscreenWidget* GetScreen() const { return Screen; }
    // The modules with their frames and content frames.
    TQuarVixModuleHandler* GetModuleHandler() const { return Modules.get(); }
    // The module tree beside the 3D view, above the side frames; the
    // modules reach it through the module handler.
    TQuarVixModuleTreeHandler* GetTreeHandler() const { return Tree.get(); }
    TQuarVixTreeView* GetTreeView() const { return TreeView; }
    TLuaState* GetLuaState() const { return Lua.get(); }
    // The three panels of the status bar and its progress bar.
    QLabel* GetStatusPanel(int32_t Index) const;
    QProgressBar* GetProgressBar() const { return Progress; }

    // Writes the 3D view as a PNG; false when it could not be written.
    bool SaveScreenshotToPNG(const std::string& FileName);
    // Where "screenshot_savetopng" writes: the file set here, else
    // "screenshot.png" in the user's application data folder.
    void SetScreenshotFileName(const std::string& FileName) { ScreenshotFileName = FileName; }

    // Hands the list to the module that claims its files. Modules plug this
    // in; without one every file is reported as not importable.
    std::function<bool(TFileImportList* List)> OnImportFiles;
    void ImportFiles(const std::vector<std::string>& FileNames);

    // Asked at closing whether to save the project: 0 cancel, 1 save, 2
    // discard. Without it the window asks the user when the project module
    // reports unsaved changes, and closes without a question otherwise.
    std::function<int32_t()> OnAskSave;

    // The time the first frame was painted (steady clock, ms), 0 before.
    int64_t GetFirstPaintTime() const { return FirstPaintMs; }

    // A point of the 3D view (render target pixels) on the screen; what
    // "mapclienttoscreen" answers.
    void MapClientToScreen(int32_t& X, int32_t& Y) const;
    // The module popup shown last (nullptr before the first).
    QMenu* GetModulePopup() const { return PopupMenu.get(); }

protected:
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void StartServices(const TQuarVixFormOptions& Options);
    // "QuarVix - " and the current project's name, "QuarVix" without one.
    void UpdateCaption();
    // Yes/No/Cancel on the project's unsaved changes: 1 save, 2 discard, 0
    // stay open.
    int32_t AskSaveProject();
    void RegisterEvents();
    void UnregisterEvents();
    void SetStatus(int32_t Percent, const std::string& Text);
    void RenderScene();
    void RestorePlacement();
    void StorePlacement();
    void SaveSettings();
    TObject* GetGlobalGMPLibrary();
    void OnIdle();
    void ConnectInput();
    // Makes the module of every registered factory, in registration order,
    // and activates the default module.
    void CreateModules();
    // Hands the list to the default module (errors to a dialog and the
    // warning log); what nobody took is logged.
    void ImportList(TFileImportList* List);
    // The current module's status texts in the first two panels.
    void UpdateStatusBar();
    void RenderSelectionRectangle(const TRectangleSelection& Selection);
    void ShowModulePopup(TModuleMenuTree* Popup, int32_t X, int32_t Y);

    // The tree goes after the modules: their entries leave it as they go.
    std::unique_ptr<TQuarVixModuleTreeHandler> Tree;
    std::unique_ptr<TQuarVixModuleHandler> Modules;
    // The modules' main menu as the menu bar and their toolbars in the window.
    std::unique_ptr<TModuleMenuView> MenuView;
    std::unique_ptr<TModuleToolbarView> ToolbarView;
    // The view's camera and the two scene snap-ins every view shows: the
    // gradient behind the scene and the coordinate cross over it.
    std::unique_ptr<TViewPort> View;
    std::unique_ptr<TSnapIn_Background_Gradient> Background;
    std::unique_ptr<TSnapIn_CoordSystem> CoordSystem;
    TOGLscreenWidget* Screen = nullptr;
    TQuarVixTreeView* TreeView = nullptr;
    TModuleFrameHost* FrameHost = nullptr;
    TModuleContentFrameHost* ContentHost = nullptr;
    QLabel* Panels[3] = {};
    QProgressBar* Progress = nullptr;
    QTimer* IdleTimer = nullptr;
    std::unique_ptr<TLuaState> Lua;
    // The texture manager of the view's context when no other was installed
    // before, and the text renderer installed as the global one.
    std::unique_ptr<TOGLtextureManager> Textures;
    bool OwnsTextRenderer = false;
    // The module popup on show, and the view that fills it from its tree.
    std::unique_ptr<QMenu> PopupMenu;
    std::unique_ptr<TModuleMenuView> PopupView;
    std::unique_ptr<TGMPLibraryObject> GMPLibrary;
    // Worker threads (the mesh manager's undo writer, calculations) hand
    // their results to the window's thread through its event loop.
    std::unique_ptr<TQtMainThreadDispatcher> Dispatcher;
    bool GMPTried = false;
    std::string ScreenshotFileName;
    int64_t LastKeepAlive = 0;
    int64_t FirstPaintMs = 0;
    bool Closing = false;
    std::vector<std::string> RegisteredEvents;
};
