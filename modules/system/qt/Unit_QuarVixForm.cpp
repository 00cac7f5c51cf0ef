#include "modules/system/qt/Unit_QuarVixForm.h"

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
constexpr int SplashMilliseconds = 5000;
constexpr uint8_t MenuShortCutIndex = 23;
// The help page of the start-up warning about the scripting library.
constexpr uint8_t LuaWarningReason = 1;

} // namespace

// ---------------------------------------------------------------------------

TGMPLibraryObject::TGMPLibraryObject(std::unique_ptr<TGMPLibrary> ALibrary) : Library(std::move(ALibrary)) {}
TGMPLibraryObject::~TGMPLibraryObject() = default;

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------

TQuarVixForm::TQuarVixForm(const TQuarVixFormOptions& Options, QWidget* Parent) : QMainWindow(Parent)
{
    std::unique_ptr<QSplashScreen> Splash;
    StartServices();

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
        if (!Image.isNull()) {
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
    ConnectInput();
    Modules->FrameHandler.RegisterEvents(*GlobalModuleEventHandler());
    MenuView = std::make_unique<TModuleMenuView>(&Modules->MainMenu, &Modules->IconList, ShowMenuIcons());
    MenuView->AttachMenuBar(menuBar());
    ToolbarView = std::make_unique<TModuleToolbarView>(&Modules->ToolbarHandler, &Modules->IconList, this);
    FrameHost = new TModuleFrameHost(&Modules->FrameHandler, this);
    ContentHost = new TModuleContentFrameHost(&Modules->ContentFrameHandler, this);
    TreeView = new TQuarVixTreeView(Tree.get(), &Modules->IconList, this);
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
}

void TQuarVixForm::StartServices()
{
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
    // The network log stream to a local collector belongs to the network
    // subsystem, which this build does not have: the setting is read, and
    // nothing is attached whatever it says.
    (void)C->GetBoolSettingDef("default", "usecrashlogger", false);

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
    Add(std::make_unique<TModuleSimpleEvent>(EventUpdateStatusBar, [this] { statusBar()->update(); }));
    Add(std::make_unique<TModuleSimpleEvent>(EventUpdateCaption, [this] { setWindowTitle("QuarVix"); }));
    Add(std::make_unique<TModuleIntStringValueEvent>(
        EventSetStatus, [this](int32_t P, const std::string& T) { SetStatus(P, T); }));
    Add(std::make_unique<TModuleCursorEvent>(EventSetCursor, [this](int32_t C) { Screen->setCursor(ModuleCursor(C)); }));
    Add(std::make_unique<TModulePointEvent>(EventMapClientToScreen,
                                            [this](int32_t& X, int32_t& Y) { MapClientToScreen(X, Y); }));
    Add(std::make_unique<TModuleGetObjectFromStringValueEvent>(
            EventModuleExists, [this](const std::string& Name) -> TObject* { return Modules->FindModuleByName(Name); }),
        EventGroupGeneral);
    RegisteredEvents.push_back(EventShowFrame);
    Add(std::make_unique<TModuleStringValueEvent>(EventActivateModule,
                                                  [this](const std::string& N) { Modules->ActivateModule(N); }));
    Add(std::make_unique<TModuleNotifyEvent>(EventSetActiveControl, [this](TObject*) { Screen->setFocus(); }));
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
        if (auto* L = dynamic_cast<TFileImportList*>(Sender)) {
            if (!OnImportFiles || !OnImportFiles(L))
                for (int32_t i = 0; i < L->GetCount(); ++i)
                    Warn("no module imports the file " + L->GetEntry(i)->GetFileName(), WarningCategoryGeneral);
        }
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
    // Without a gradient engine on this context the plain colour stays.
    Background->Render(*View);
    Modules->RenderScene();
    CoordSystem->RenderAxes(*View);
    // Texts no longer drawn give their textures back.
    if (TPortableTextRenderManager* T = GetTextRenderManager())
        T->Purge();
}

void TQuarVixForm::ConnectInput()
{
    // The 3D view's input goes to the current module. Hover moves count
    // too, so the view follows the mouse without a button held.
    Screen->setMouseTracking(true);
    Screen->OnMouseDown = [this](TMouseButton B, TShiftState S, int32_t X, int32_t Y) { Modules->MouseDown(B, S, X, Y); };
    Screen->OnMouseMove = [this](TShiftState S, int32_t X, int32_t Y) { Modules->MouseMove(S, X, Y); };
    Screen->OnMouseUp = [this](TMouseButton B, TShiftState S, int32_t X, int32_t Y) { Modules->MouseUp(B, S, X, Y); };
    Screen->OnMouseWheel = [this](TShiftState S, int32_t D, int32_t X, int32_t Y) {
        return Modules->MouseWheel(S, D, X, Y);
    };
    Screen->OnDoubleClick = [this](int32_t X, int32_t Y) { Modules->DoubleClick(X, Y); };
    Screen->OnKeyDown = [this](int32_t& Key, TShiftState S) { return Modules->KeyDown(Key, S); };
    Screen->OnKeyUp = [this](int32_t& Key, TShiftState S) { return Modules->KeyUp(Key, S); };
}

void TQuarVixForm::MapClientToScreen(int32_t& X, int32_t& Y) const
{
    const QPoint G = Screen->mapToGlobal(Screen->FromTargetPixels(X, Y));
    X = G.x();
    Y = G.y();
}

void TQuarVixForm::ShowModulePopup(TModuleMenuTree* Popup, int32_t X, int32_t Y)
{
    if (!Popup)
        return;
    PopupView.reset();
    PopupMenu = std::make_unique<QMenu>();
    PopupView = std::make_unique<TModuleMenuView>(Popup, &Modules->IconList, ShowMenuIcons());
    PopupView->AttachMenu(PopupMenu.get());
    int32_t SX = X, SY = Y;
    GlobalModuleEventHandler()->FirePointEvent(EventMapClientToScreen, SX, SY);
    PopupMenu->popup(QPoint(SX, SY));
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
    if (!OnImportFiles || !OnImportFiles(List.get()))
        for (const auto& Name : FileNames)
            Warn("no module imports the file " + Name, WarningCategoryGeneral);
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

void TQuarVixForm::closeEvent(QCloseEvent* Event)
{
    const int32_t Answer = OnAskSave ? OnAskSave() : 1;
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
    ImportFiles(Names);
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
