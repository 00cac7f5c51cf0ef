#include "modules/system/qt/Unit_QuarVixForm.h"

#include "modules/system/qt/Unit_ControlSender.h"
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_Config_Registry.h"
#include "app/services/Unit_Customization.h"
#include "app/services/Unit_ExtensionHandler.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_KeyboardShortcutsQt.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_DynamicLibraryManager.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "mesh/formats/Unit_OpenCascade.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_ModuleEventNames.h"
#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_GMP.h"
#include "mesh/model/Unit_FileImportList.h"
#include "foundation/math/Unit_ViewPort.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_FramesQt.h"
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"
#include "modules/system/qt/Unit_QMS_WindowCallGuard.h"
#include "render/Unit_OGLtextureManager.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_PortableTextRenderer.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "render/qt/Unit_QtTextRenderer.h"

namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Warn(const std::string& Text, int32_t Category = WarningCategoryInitialization)
{
    if (TCrashLogger* L = GlobalCrashLogger())
        L->AddWarning(Text, Category, true, true);
}

constexpr int32_t KeepAliveSeconds = 300;
// Where the crash-log collector of this machine listens.
constexpr const char* CrashLogCollectorHost = "127.0.0.1";
constexpr int32_t CrashLogCollectorPort = 8743;
constexpr int SplashMilliseconds = 5000;
constexpr uint8_t MenuShortCutIndex = 23;
// The help page of the start-up warning about the scripting library.
constexpr uint8_t LuaWarningReason = 1;

} // namespace

// ---------------------------------------------------------------------------


// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------

TQuarVixForm::TQuarVixForm(const TQuarVixFormOptions& Options, QWidget* Parent) : QMainWindow(Parent)
{
    std::unique_ptr<QSplashScreen> Splash;
    StartServices(Options);

    // The customisation's splash image, shown while the window builds.
    if (Options.ShowSplash) {
        QPixmap Image;
        TCustomization* Cu = GlobalCustomization();
        if (Cu->ShowSplash && Cu->Resources) {
            TMemoryStream* M = Cu->Resources->Get("PNG", "SPLASHSCREEN");
            if (!M)
                M = Cu->Resources->Get("BMP", "SPLASHSCREEN");
            if (M && M->GetSize() > 0 && M->GetSize() < (int64_t(1) << 30))
                Image.loadFromData(static_cast<const uchar*>(M->Memory()), static_cast<uint>(M->GetSize()));
        }
        if (!Image.isNull() && Options.ShowSplashScreen) {
            // The start waits until the splash closes.
            Options.ShowSplashScreen(Image.toImage(), SplashMilliseconds, GetText("CUSTOM_SPLASHSCREEN"), Cu->SplashX,
                                     Cu->SplashY);
        } else if (!Image.isNull()) {
            Splash = std::make_unique<QSplashScreen>(Image);
            Splash->show();
            QSplashScreen* S = Splash.release();
            QTimer::singleShot(SplashMilliseconds, S, [S] { S->close(); S->deleteLater(); });
        }
    }

    // Scripting: the program runs without it, after the start-up warning
    // (which may end the start: nothing of the window stands yet then).
    Lua = std::make_unique<TLuaState>(GlobalDynamicLibraryManager(), Options.LuaLibraryClassID);
    if (!Lua->IsValid()) {
        Warn(GetText("MESSAGE_LUA_FAILED") + " " + GetText("MESSAGE_LUA_INFOTEXT") + " (" + Lua->GetError() + ")");
        if (Options.ShowStartupWarning)
            Options.ShowStartupWarning("MESSAGE_LUA_FAILED", "MESSAGE_LUA_INFOTEXT", LuaWarningReason);
    }

    setWindowTitle("QuarVix");
    setAcceptDrops(true);

    Screen = new TOGLscreenWidget(this);
    Screen->setFocusPolicy(Qt::StrongFocus);
    Screen->OnRender = [this](TOGLscreenWidget&) { RenderScene(); };
    // Texts of the view are textures of its context: the texture manager
    // (unless the process has one already) and the text renderer that the
    // drawing code finds as the global one.
    if (!GetOGLtextureManager()) {
        Textures = std::make_unique<TOGLtextureManager>();
        SetOGLtextureManager(Textures.get());
    }
    SetTextRenderManager(std::make_unique<TQtTextRenderManager>(font()));
    OwnsTextRenderer = true;
    Tree = std::make_unique<TQuarVixModuleTreeHandler>();
    Modules = std::make_unique<TQuarVixModuleHandler>();
    Modules->Screen = Screen;
    Modules->TreeHandler = Tree.get();
    Modules->OnShowPopup = [this](TModuleMenuTree* P, int32_t X, int32_t Y) { ShowModulePopup(P, X, Y); };
    Modules->FrameHandler.RegisterEvents(*GlobalModuleEventHandler());
    MenuView = std::make_unique<TModuleMenuView>(&Modules->MainMenu, &Modules->IconList, ShowMenuIcons());
    MenuView->AttachMenuBar(menuBar());
    ToolbarView = std::make_unique<TModuleToolbarView>(&Modules->ToolbarHandler, &Modules->IconList, this);
    FrameHost = new TModuleFrameHost(&Modules->FrameHandler, this);
    ContentHost = new TModuleContentFrameHost(&Modules->ContentFrameHandler, this);
    TreeView = new TQuarVixTreeView(Tree.get(), &Modules->IconList, this);
    ConnectInput();
    auto* Split = new QSplitter(Qt::Horizontal, this);
    auto* Left = new QSplitter(Qt::Vertical, Split);
    Left->addWidget(TreeView);
    Left->addWidget(FrameHost);
    Left->setStretchFactor(0, 1);
    Split->addWidget(Left);
    auto* Right = new QSplitter(Qt::Vertical, Split);
    Right->addWidget(Screen);
    Right->addWidget(ContentHost);
    Right->setStretchFactor(0, 1);
    Split->addWidget(Right);
    Split->setStretchFactor(1, 1);
    Split->setSizes({260, 1000});
    setCentralWidget(Split);

    for (int i = 0; i < 3; ++i) {
        Panels[i] = new QLabel(this);
        statusBar()->addWidget(Panels[i], i == 2 ? 1 : 0);
    }
    Progress = new QProgressBar(this);
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setMaximumWidth(200);
    statusBar()->addPermanentWidget(Progress);

    RegisterEvents();
    qApp->installEventFilter(this);
    CreateModules();

    IdleTimer = new QTimer(this);
    IdleTimer->setInterval(0);
    connect(IdleTimer, &QTimer::timeout, this, [this] { OnIdle(); });
    IdleTimer->start();
    LastKeepAlive = NowMs();

    RestorePlacement();

    GlobalModuleEventHandler()->FireSimpleEvent(EventQuarVixNewProject);
    GlobalModuleEventHandler()->FireSimpleEvent(EventQuarVixCheckForUpdates);

    if (!Options.FileNames.empty()) {
        const auto Names = Options.FileNames;
        QTimer::singleShot(0, this, [this, Names] { ImportFiles(Names); });
    }
}

TQuarVixForm::~TQuarVixForm()
{
    qApp->removeEventFilter(this);
    // Undo writes still running hand their results over through this
    // window's dispatcher: they end before it goes.
    if (GlobalMeshManager)
        GlobalMeshManager->WaitForUndoSaves();
    if (!Closing)
        SaveSettings();
    UnregisterEvents();
    // The frame hosts speak to the handlers of the modules as they go, so
    // they go first.
    IdleTimer->stop();
    // The popup's view holds hooks of a module's tree.
    PopupView.reset();
    PopupMenu.reset();
    if (Screen) {
        // The snap-ins and the texts free their GL objects in the view's
        // context; the texts hold textures of the texture manager.
        Screen->MakeCurrent();
        // The modules free their GL objects while the view's context is
        // current; they themselves live on until the handler goes.
        Modules->ShutdownModules();
        Background.reset();
        CoordSystem.reset();
        View.reset();
        if (OwnsTextRenderer)
            SetTextRenderManager(nullptr);
        Textures.reset();
    }
    delete takeCentralWidget();
    Screen = nullptr;
    TreeView = nullptr;
    FrameHost = nullptr;
    ContentHost = nullptr;
    // The views hold actions of the handler's trees: they go first.
    ToolbarView.reset();
    MenuView.reset();
    Modules.reset();
    Tree.reset();
    SetConfigWarningHandler({});
    SetCustomizationWarningHandler({});
    SetMainThreadDispatcher(nullptr);
    Dispatcher.reset();
}

void TQuarVixForm::StartServices(const TQuarVixFormOptions& Options)
{
    Dispatcher = std::make_unique<TQtMainThreadDispatcher>();
    SetMainThreadDispatcher(Dispatcher.get());
    // The warning log first, so every later step can report into it. It
    // stays for the rest of the process: warnings may still come in while
    // the program shuts down.
    if (!GlobalCrashLogger())
        SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
    // Warnings of the settings and the customisation go to the warning log.
    SetConfigWarningHandler([](const std::string& Text, int32_t Category) { Warn(Text, Category); });
    SetCustomizationWarningHandler([](const std::string& Text, int32_t Category) { Warn(Text, Category); });
    // Number texts are locale-free throughout (Unit_Format), so the
    // decimal point is "." and no thousands separator is read or written.
    try {
        GlobalCustomization()->LoadFromFile();
    } catch (const std::exception& E) {
        Warn(std::string("customisation: ") + E.what());
    }
    TSettings* S = GlobalSettings();
    try {
        S->LoadLanguage();
    } catch (const std::exception& E) {
        Warn(std::string("language: ") + E.what());
    }
    try {
        GlobalStringResourceHandler()->Language = S->GetLanguageName();
        GlobalStringResourceHandler()->LoadLanguage();
    } catch (const std::exception& E) {
        Warn(std::string("language texts: ") + E.what());
    }
    if (GetText("MESSAGE_LUA_FAILED") == "MESSAGE_LUA_FAILED" || GetText("MESSAGE_LUA_FAILED").empty())
        Warn("language texts of \"" + S->GetLanguageName() + "\" are missing");
    try {
        S->Load();
    } catch (const std::exception& E) {
        Warn(std::string("user settings: ") + E.what());
    }
    TConfigHandler* C = GlobalConfigHandler();
    try {
        C->SetLoader(std::make_unique<TConfigLoader_Registry>());
        C->LoadAll();
    } catch (const std::exception& E) {
        Warn(std::string("settings: ") + E.what());
    }
    // The crash log goes to the collector on this machine when the user
    // switched it on; a collector that is not running leaves the stream
    // disconnected (the warning log form shows it).
    if (C->GetBoolSettingDef("default", "usecrashlogger", false) && Options.CreateCrashLogStream) {
        try {
            if (auto Stream = Options.CreateCrashLogStream(CrashLogCollectorHost, CrashLogCollectorPort))
                GlobalCrashLogger()->SetStream(std::move(Stream));
        } catch (const std::exception& E) {
            Warn(std::string("crash log: ") + E.what(), WarningCategoryCrashLogger);
        }
    }

    TExtensionHandler* X = GlobalExtensionHandler();
    X->RegisterGroup("allknown", "EXTENSIONGROUP_ALLKNOWN");
    X->RegisterGroup("slicefiles", "EXTENSIONGROUP_SLICEFILES");
    X->RegisterGroup("modelfiles", "EXTENSIONGROUP_MODELFILES");
}

void TQuarVixForm::RegisterEvents()
{
    TModuleEventHandler* H = GlobalModuleEventHandler();
    auto Add = [this, H](std::unique_ptr<TModuleEvent> E, const char* Group = EventGroupGlobal) {
        RegisteredEvents.push_back(E->GetName());
        H->RegisterEvent(std::move(E), Group);
    };
    Add(std::make_unique<TModuleSimpleEvent>(EventDoRender, [this] { Screen->update(); }));
    Add(std::make_unique<TModuleSimpleEvent>(EventForceRender, [this] { Screen->repaint(); }));
    Add(std::make_unique<TModuleSimpleEvent>(EventDoUpdateMarkRect, [this] { Screen->update(); }));
    Add(std::make_unique<TModuleSimpleEvent>(EventUpdateStatusBar, [this] { UpdateStatusBar(); }));
    Add(std::make_unique<TModuleSimpleEvent>(EventUpdateCaption, [this] { UpdateCaption(); }));
    Add(std::make_unique<TModuleIntStringValueEvent>(
        EventSetStatus, [this](int32_t P, const std::string& T) { SetStatus(P, T); }));
    Add(std::make_unique<TModuleCursorEvent>(EventSetCursor, [this](int32_t C) { Screen->setCursor(ModuleCursor(C)); }));
    Add(std::make_unique<TModulePointEvent>(EventMapClientToScreen,
                                            [this](int32_t& X, int32_t& Y) { MapClientToScreen(X, Y); }));
    Add(std::make_unique<TModuleGetObjectFromStringValueEvent>(
            EventModuleExists, [this](const std::string& Name) -> TObject* { return Modules->FindModuleByName(Name); }),
        EventGroupGeneral);
    RegisteredEvents.push_back(EventShowFrame);
    Add(std::make_unique<TModuleStringValueEvent>(EventActivateModule, [this](const std::string& N) {
        Modules->ActivateModule(N);
        UpdateStatusBar();
    }));
    Add(std::make_unique<TModuleNotifyEvent>(EventSetActiveControl, [this](TObject* Sender) {
        auto* C = dynamic_cast<TControlSender*>(Sender);
        if (C && C->Control)
            C->Control->setFocus();
        else
            Screen->setFocus();
    }));
    Add(std::make_unique<TModuleControlEvent>(EventGetActiveControl, [] { return QApplication::focusWidget(); }));
    Add(std::make_unique<TModuleGetTextEvent>(EventGetGMPLibraryName, [] { return std::string("libgmp.so.10"); }));
    Add(std::make_unique<TModuleObjectEvent>(EventGetGlobalGMPLibrary, [this] { return GetGlobalGMPLibrary(); }));
    Add(std::make_unique<TModuleGetTextEvent>(EventGetQuarVixShellFolder, [] {
        const char* Home = std::getenv("HOME");
        return std::string(Home ? Home : ".") + "/.quarvix/";
    }));
    Add(std::make_unique<TModuleSimpleEvent>(EventExit, [this] { QTimer::singleShot(0, this, [this] { close(); }); }));
    Add(std::make_unique<TModuleSimpleEvent>(EventBringQuarVixToFront, [this] { raise(); activateWindow(); }));
    Add(std::make_unique<TModuleSimpleEvent>(EventScreenshotSaveToPNG, [this] {
        std::string Name = ScreenshotFileName;
        if (Name.empty())
            Name = GlobalModuleEventHandler()->FireGetTextEvent(EventGetQuarVixShellFolder) + "screenshot.png";
        if (!SaveScreenshotToPNG(Name))
            Warn("could not write the screenshot " + Name, WarningCategoryGeneral);
    }));
    Add(std::make_unique<TModuleSimpleEvent>(EventScreenshotSaveToClipboard, [this] {
        QApplication::clipboard()->setImage(Screen->grabFramebuffer());
    }));
    Add(std::make_unique<TModuleNotifyEvent>(EventAddFiles, [this](TObject* Sender) {
        if (auto* L = dynamic_cast<TFileImportList*>(Sender))
            ImportList(L);
    }));
    Add(std::make_unique<TModuleSimpleEvent>(EventLanguageHasChanged, [this] { update(); }));
    Add(std::make_unique<TModuleSimpleEvent>(EventSettingsHaveChanged, [this] {
        SaveSettings();
        Modules->SettingsHaveChanged();
    }));
}

void TQuarVixForm::UnregisterEvents()
{
    // The bus outlives the window: leave events that do nothing behind so a
    // late caller finds no dangling window.
    TModuleEventHandler* H = GlobalModuleEventHandler();
    for (const auto& Name : RegisteredEvents) {
        TModuleEvent* E = H->FindEvent(Name);
        if (!E)
            continue;
        const std::string Group = E->GetGroup();
        H->RegisterEvent(std::make_unique<TModuleSimpleEvent>(Name, TModuleSimpleEvent::TMethod{}), Group);
    }
    RegisteredEvents.clear();
}

QLabel* TQuarVixForm::GetStatusPanel(int32_t Index) const
{
    return Index >= 0 && Index < 3 ? Panels[Index] : nullptr;
}

void TQuarVixForm::SetStatus(int32_t Percent, const std::string& Text)
{
    if (!Text.empty())
        Panels[2]->setText(QString::fromStdString(Text));
    Progress->setValue(Percent < 0 ? 0 : (Percent > 100 ? 100 : Percent));
    QApplication::processEvents();
}

void TQuarVixForm::RenderScene()
{
    if (FirstPaintMs == 0) {
        FirstPaintMs = NowMs();
        if (std::getenv("QV_LOG_FIRST_PAINT"))
            std::fprintf(stderr, "first paint %lld\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count()));
    }
    uint32_t C = 0xFFFFFF;
    if (TSettings* S = GlobalSettings(); S && S->Colors)
        C = S->Colors->GetColor("background");
    glClearColor(static_cast<float>(C & 0xFF) / 255.0f, static_cast<float>((C >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((C >> 16) & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The snap-ins make their GL objects in the view's context, so they
    // come with the first frame.
    if (!View) {
        View = std::make_unique<TViewPort>();
        Background = std::make_unique<TSnapIn_Background_Gradient>(Screen);
        CoordSystem = std::make_unique<TSnapIn_CoordSystem>();
    }
    View->SetViewport(Screen->GetLeft(), Screen->GetTop(), Screen->GetWidth(), Screen->GetHeight());
    // A module that shows the scene draws all of it, background and cross
    // included; otherwise the window's own stand.
    TQuarVixModule_Virtual* Current = Modules->GetCurrentModule();
    // A module that fails to draw is logged, never thrown out of the paint:
    // a dialog there would ask for the next paint.
    auto Render = [this] {
        try {
            Modules->RenderScene();
        } catch (const std::exception& E) {
            Warn(E.what(), WarningCategoryOpenGL);
        }
    };
    if (Current && (!Current->GetModuleClass() || Current->GetModuleClass()->PageControlMode == 0)) {
        Render();
        RenderSelectionRectangle(Current->SelectionRect);
    } else {
        // Without a gradient engine on this context the plain colour stays.
        Background->Render(*View);
        Render();
        CoordSystem->RenderAxes(*View);
    }
    // Texts no longer drawn give their textures back.
    if (TPortableTextRenderManager* T = GetTextRenderManager())
        T->Purge();
}

void TQuarVixForm::ConnectInput()
{
    // The 3D view's input goes to the current module. Hover moves count
    // too, so the view follows the mouse without a button held.
    Screen->setMouseTracking(true);
    // No exception may leave a Qt event handler: whatever a module raises
    // is logged and shown, and the window goes on.
    auto Guard = [](auto&& Call, auto Fallback) { return GuardWindowCall(Call, Fallback); };
    Screen->OnMouseDown = [this, Guard](TMouseButton B, TShiftState S, int32_t X, int32_t Y) {
        Guard([&] { Modules->MouseDown(B, S, X, Y); return 0; }, 0);
    };
    Screen->OnMouseMove = [this, Guard](TShiftState S, int32_t X, int32_t Y) {
        Guard([&] { Modules->MouseMove(S, X, Y); return 0; }, 0);
    };
    Screen->OnMouseUp = [this, Guard](TMouseButton B, TShiftState S, int32_t X, int32_t Y) {
        Guard([&] { Modules->MouseUp(B, S, X, Y); return 0; }, 0);
    };
    Screen->OnMouseWheel = [this, Guard](TShiftState S, int32_t D, int32_t X, int32_t Y) {
        return Guard([&] { return Modules->MouseWheel(S, D, X, Y); }, true);
    };
    Screen->OnDoubleClick = [this, Guard](int32_t X, int32_t Y) {
        Guard([&] { Modules->DoubleClick(X, Y); return 0; }, 0);
    };
    Screen->OnKeyDown = [this, Guard](int32_t& Key, TShiftState S) {
        return Guard([&] { return Modules->KeyDown(Key, S); }, true);
    };
    Screen->OnKeyUp = [this, Guard](int32_t& Key, TShiftState S) {
        return Guard([&] { return Modules->KeyUp(Key, S); }, true);
    };
    // Keys in the module tree belong to the current module too (Delete,
    // Space, the arrows).
    TreeView->OnKeyDown = [this, Guard](int32_t& Key, TShiftState S) {
        return Guard([&] { return Modules->KeyDown(Key, S); }, true);
    };
    TreeView->OnKeyUp = [this, Guard](int32_t& Key, TShiftState S) {
        return Guard([&] { return Modules->KeyUp(Key, S); }, true);
    };
}

void TQuarVixForm::MapClientToScreen(int32_t& X, int32_t& Y) const
{
    const QPoint G = Screen->mapToGlobal(Screen->FromTargetPixels(X, Y));
    X = G.x();
    Y = G.y();
}

void TQuarVixForm::ShowModulePopup(TModuleMenuTree* Popup, int32_t X, int32_t Y)
{
    if (!Popup || !Popup->GetRoot() || Popup->GetRoot()->GetChildCount() == 0)
        return;
    PopupView.reset();
    PopupMenu = std::make_unique<QMenu>();
    PopupView = std::make_unique<TModuleMenuView>(Popup, &Modules->IconList, ShowMenuIcons());
    PopupView->AttachMenu(PopupMenu.get());
    int32_t SX = X, SY = Y;
    GlobalModuleEventHandler()->FirePointEvent(EventMapClientToScreen, SX, SY);
    PopupMenu->popup(QPoint(SX, SY));
}

void TQuarVixForm::UpdateStatusBar()
{
    std::string Caption, Description;
    if (TQuarVixModule_Virtual* M = Modules->GetCurrentModule())
        M->GetStatusText(Caption, Description);
    Panels[0]->setText(QString::fromStdString(Caption));
    Panels[1]->setText(QString::fromStdString(Description));
}

void TQuarVixForm::RenderSelectionRectangle(const TRectangleSelection& Selection)
{
    if (!Selection.IsActive() || !GL.glBegin)
        return;
    const TWindowRect R = Selection.GetRect().Normalized();
    View->SetPixelProjection();
    GL.glDisable(GL_DEPTH_TEST);
    GL.glDisable(GL_LIGHTING);
    GL.glDisable(GL_CULL_FACE);
    GL.glLineWidth(1.0f);
    GL.glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    GL.glEnable(GL_LINE_STIPPLE);
    GL.glLineStipple(1, 0x5555);
    const float L = float(R.Left) + 0.5f, T = float(R.Top) + 0.5f, Ri = float(R.Right) + 0.5f,
                B = float(R.Bottom) + 0.5f;
    GL.glBegin(GL_LINE_LOOP);
    GL.glVertex3f(L, T, 0.0f);
    GL.glVertex3f(Ri, T, 0.0f);
    GL.glVertex3f(Ri, B, 0.0f);
    GL.glVertex3f(L, B, 0.0f);
    GL.glEnd();
    GL.glDisable(GL_LINE_STIPPLE);
    GL.glEnable(GL_DEPTH_TEST);
}

bool TQuarVixForm::SaveScreenshotToPNG(const std::string& FileName)
{
    const QImage Image = Screen->grabFramebuffer();
    if (Image.isNull())
        return false;
    return Image.save(QString::fromStdString(FileName), "PNG");
}

TObject* TQuarVixForm::GetGlobalGMPLibrary()
{
    if (!GMPTried) {
        GMPTried = true;
        try {
            const std::string Name = GlobalModuleEventHandler()->FireGetTextEvent(EventGetGMPLibraryName);
            GMPLibrary = std::make_unique<TGMPLibraryObject>(std::make_unique<TGMPLibrary>(Name));
        } catch (...) {
            GMPLibrary.reset();
        }
    }
    return GMPLibrary.get();
}

void TQuarVixForm::OnIdle()
{
    GlobalModuleEventHandler()->RunQueue();
    Modules->ApplicationIdle();
    const int64_t Now = NowMs();
    if (Now - LastKeepAlive > KeepAliveSeconds * 1000) {
        LastKeepAlive = Now;
        GlobalModuleEventHandler()->FireSimpleEvent(EventQuarVixKeepAliveNetProjectSession);
    }
    // Nothing queued: wait a little instead of spinning.
    IdleTimer->setInterval(GlobalModuleEventHandler()->GetQueueCount() > 0 ? 0 : 10);
}

void TQuarVixForm::ImportFiles(const std::vector<std::string>& FileNames)
{
    if (FileNames.empty())
        return;
    std::unique_ptr<TFileImportList> List = TFileImportList::CreateFromFileNames(FileNames);
    ImportList(List.get());
}

void TQuarVixForm::ImportList(TFileImportList* List)
{
    if (OnImportFiles) {
        if (!OnImportFiles(List))
            for (int32_t i = 0; i < List->GetCount(); ++i)
                Warn("no module imports the file " + List->GetEntry(i)->GetFileName(), WarningCategoryGeneral);
        return;
    }
    // Projects first (loading one replaces the scene), then the current
    // module takes what it reads and hands the rest up its parent chain.
    TQuarVixModule_Virtual* Target = Modules->GetCurrentModule();
    if (!Target)
        Target = Modules->FindModuleByName("default");
    TQuarVixModule_Virtual* ProjectModule = Modules->FindModuleByName("quarvix");
    if (Target || ProjectModule) {
        try {
            if (ProjectModule && ProjectModule != Target)
                ProjectModule->LoadFile(List, false);
            // Slice files go to the slice commander whichever module is
            // current: its parent chain does not pass the current module.
            TQuarVixModule_Virtual* Slices = Modules->FindModuleByName("slicecommander");
            if (Slices && Slices != Target && List->HasUnhandledEntry())
                Slices->LoadFile(List, false);
            if (Target && List->HasUnhandledEntry())
                Target->LoadFile(List, true);
            // A module whose chain does not pass the default module (the
            // mesh loader) still gets its parts into the scene.
            TQuarVixModule_Virtual* Default = Modules->FindModuleByName("default");
            if (Default && Default != Target && List->HasUnhandledEntry())
                Default->LoadFile(List, true);
        } catch (const std::exception& E) {
            Warn(E.what(), WarningCategoryGeneral);
            ShowMessageDialog(E.what(), pmtError, pmbOK);
        }
    }
    for (int32_t i = 0; i < List->GetCount(); ++i)
        if (!List->GetEntry(i)->Handled)
            Warn("no module imports the file " + List->GetEntry(i)->GetFileName(), WarningCategoryGeneral);
    Screen->update();
}

void TQuarVixForm::CreateModules()
{
    if (!GlobalUndoManager())
        SetGlobalUndoManager(std::make_unique<TQMS_UndoManager>());
    // The files the modules read enter the file dialogs' filters; the CAD
    // formats only when the CAD library is there.
    TExtensionHandler* X = GlobalExtensionHandler();
    struct TModelExtension {
        const char* Extension;
        const char* DescriptionKey;
        bool Model;
    };
    static const TModelExtension Extensions[] = {
        {"stl", "MENU_DEFAULT_EXPORTDESCRIPTION_STL", true}, {"obj", "MENU_DEFAULT_EXPORTDESCRIPTION_OBJ", true},
        {"3ds", "MENU_DEFAULT_EXPORTDESCRIPTION_3DS", true}, {"gts", "MENU_DEFAULT_EXPORTDESCRIPTION_GTS", true},
        {"qcm", "MENU_DEFAULT_EXPORTDESCRIPTION_QCM", true}, {"kestlist", "FILEDESCRIPTION_KESTLIST", false},
        {"ktwlist", "FILEDESCRIPTION_KTWLIST", false}};
    static const TModelExtension CADExtensions[] = {{"stp", "FILEDESCRIPTION_STEP", true},
                                                    {"step", "FILEDESCRIPTION_STEP", true},
                                                    {"igs", "FILEDESCRIPTION_IGES", true},
                                                    {"iges", "FILEDESCRIPTION_IGES", true}};
    auto Register = [X](const TModelExtension& E) {
        if (E.Model)
            X->RegisterExtension(E.Extension, E.DescriptionKey, "modelfiles");
        X->RegisterExtension(E.Extension, E.DescriptionKey, "allknown");
    };
    for (const TModelExtension& E : Extensions)
        Register(E);
    if (GlobalDynamicLibraryManager()->IsLibraryAvailable(TOpenCascadeLibrary::GetLibraryClassID()))
        for (const TModelExtension& E : CADExtensions)
            Register(E);
    // Parents are registered before their children, so the registration
    // order is the order of creation.
    for (int32_t i = 0; i < TModuleFactoryRegistrator::GetCount(); ++i) {
        TModuleFactory* F = TModuleFactoryRegistrator::GetFactoryClass(i);
        try {
            F->CreateModule(*Modules);
        } catch (const std::exception& E) {
            Warn("module " + F->GetModuleName() + ": " + E.what());
        }
    }
    Modules->ActivateModule("default");
    UpdateStatusBar();
}

void TQuarVixForm::RestorePlacement()
{
    TSettings* S = GlobalSettings();
    int W = S->MainFormWidth, H = S->MainFormHeight, L = S->MainFormLeft, T = S->MainFormTop;
    if (W < 200 || H < 150 || W > 20000 || H > 20000) {
        W = 1024;
        H = 768;
    }
    resize(W, H);
    if (L > -20000 && L < 20000 && T > -20000 && T < 20000 && (L != 0 || T != 0))
        move(L, T);
}

void TQuarVixForm::StorePlacement()
{
    TSettings* S = GlobalSettings();
    S->MainFormWidth = width();
    S->MainFormHeight = height();
    S->MainFormLeft = x();
    S->MainFormTop = y();
}

void TQuarVixForm::SaveSettings()
{
    StorePlacement();
    try {
        GlobalConfigHandler()->SaveAll();
    } catch (const std::exception& E) {
        Warn(std::string("settings: ") + E.what(), WarningCategoryGeneral);
    }
    try {
        GlobalSettings()->Save();
    } catch (const std::exception& E) {
        Warn(std::string("user settings: ") + E.what(), WarningCategoryGeneral);
    }
}

void TQuarVixForm::UpdateCaption()
{
    TModuleEventHandler* H = GlobalModuleEventHandler();
    const std::string Name =
        H->FindEvent(EventQuarVixGetCurrentProjectName) ? H->FireGetTextEvent(EventQuarVixGetCurrentProjectName) : "";
    setWindowTitle(QString::fromStdString(Name.empty() ? std::string("QuarVix") : "QuarVix - " + Name));
}

int32_t TQuarVixForm::AskSaveProject()
{
    // Only a project that changed since it was last saved, loaded or
    // cleared is worth the question.
    TModuleEventHandler* H = GlobalModuleEventHandler();
    if (!H->FindEvent(EventQuarVixHasUnsavedChanges) || !H->FireGetBooleanFromSimpleEvent(EventQuarVixHasUnsavedChanges))
        return 2;
    const int32_t R = ShowMessageDialog(GetText("MESSAGE_SAVEPROJECTONEXIT"), pmtConfirmation, pmbYes | pmbNo | pmbCancel);
    return R == mrYes ? 1 : (R == mrNo ? 2 : 0);
}

void TQuarVixForm::closeEvent(QCloseEvent* Event)
{
    const int32_t Answer = OnAskSave ? OnAskSave() : AskSaveProject();
    if (Answer == 0) {
        Event->ignore();
        return;
    }
    if (Answer == 1 && GlobalModuleEventHandler()->FindEvent(EventQuarVixSaveProject) &&
        !GlobalModuleEventHandler()->FireGetBooleanFromSimpleEvent(EventQuarVixSaveProject)) {
        Event->ignore();
        return;
    }
    SaveSettings();
    Closing = true;
    Event->accept();
}

void TQuarVixForm::dragEnterEvent(QDragEnterEvent* Event)
{
    if (Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TQuarVixForm::dropEvent(QDropEvent* Event)
{
    std::vector<std::string> Names;
    for (const QUrl& U : Event->mimeData()->urls())
        if (U.isLocalFile())
            Names.push_back(U.toLocalFile().toStdString());
    Event->acceptProposedAction();
    // The import may ask questions and show progress: not inside the
    // drag-and-drop loop of the window system.
    if (!Names.empty())
        QTimer::singleShot(0, this, [this, Names] { ImportFiles(Names); });
}

bool TQuarVixForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress && isActiveWindow()) {
        auto* K = static_cast<QKeyEvent*>(Event);
        // The menu key of the table (F10) opens the menu bar.
        const int32_t Key = OGLscreenKeyCode(K->key(), (K->modifiers() & Qt::KeypadModifier) != 0);
        const uint8_t Flags = ShiftStateToShortCutFlags(QtModifiersToShiftState(K->modifiers()));
        if (GetKeyboardShortCutHandler()->IsShortCut(MenuShortCutIndex, Key, Flags)) {
            if (menuBar())
                menuBar()->setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}
