/*
 * Builds a side frame with a path box above a file list, and the module and factory that make the
 * frame known to the handler. A path entered in the box, or a double-clicked folder, becomes the
 * list's directory. A double-clicked file leaves as a queued event that carries an import list.
 * RefreshList fills the masks from the extension handler and the user setting before the list
 * reads a folder, so the list filters by current values. The factory creates the frame and stores
 * it in the module, whose Activate asks for it by name.
 */
#include "modules/system/qt/Unit_QuarVixModule_MeshLoader.h"

#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "app/services/Unit_ExtensionHandler.h"
#include "app/services/Unit_PNGWrapper.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_ModuleEventNames.h"
#include "mesh/formats/qt/Unit_MeshLoader_ShellListView.h"
#include "mesh/model/Unit_FileImportList.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"

namespace {

// Factory lookup, frame registration and the show request all use this text. GetModuleName in the
// header spells out the same name, so the two must stay equal.
constexpr char cModuleName[] = "meshloader";

TModuleEventHandler* EventsOr(TModuleEventHandler* E)
{
    // Looked up at each call, so a frame made without a handler takes the global bus of that
    // moment; the result may still be null.
    return E ? E : GlobalModuleEventHandler();
}

// A drawn icon of the program's resources; a null icon when it is missing.
QIcon BuiltInIcon(const std::string& Name)
{
    RegisterBuiltInIcons();
    try {
        auto S = TResourceLoader::GetResourceStream(Name, "PNG");
        TPNGImage I;
        I.LoadFromStream(*S);
        return QIcon(QPixmap::fromImage(PNGImageToQImage(I)));
    } catch (const Exception&) {
        return QIcon();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The frame

TMeshLoaderFrame::TMeshLoaderFrame(TModuleEventHandler* AEvents, QWidget* Parent)
    : QWidget(Parent), FEvents(AEvents), FPathBox(new TShellComboBox(this)), FList(new TMeshLoaderShellListView(this))
{
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(FPathBox);
    Layout->addWidget(FList, 1);
    // Image 0 a closed folder, image 1 a part file of a known format.
    FList->SetImages({BuiltInIcon("meshloader_folder"), BuiltInIcon("meshloader_part")});
    // Only the box gets the folder here; the list first reads it when FrameShown calls
    // RefreshList.
    SetControlText(FPathBox, QDir::homePath().toStdString());
    connect(FPathBox, &QLineEdit::returnPressed, this, [this] { PathEntered(); });
    connect(FList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* Item, int) { ItemDoubleClicked(Item); });
}

TMeshLoaderFrame::~TMeshLoaderFrame() = default;

void TMeshLoaderFrame::FrameShown()
{
    RefreshList();
}

void TMeshLoaderFrame::FillMasks(const TExtensionHandler* Extensions, bool ShowAllFiles)
{
    FList->Masks.clear();
    FList->KnownExtensions.clear();
    if (ShowAllFiles)
        FList->Masks.push_back("*");
    // Without a handler the masks are just "*" or none at all, and no extension counts as known.
    if (!Extensions)
        return;
    for (int32_t i = 0; i < Extensions->GetExtensionCount(); ++i) {
        const TExtensionEntry* E = Extensions->GetExtension(i);
        if (!E || !E->BelongsToGroup(ExtensionGroupAllKnown))
            continue;
        if (!ShowAllFiles)
            FList->Masks.push_back(E->GetMask());
        // Recorded in both modes: an entry with the extension "stl" adds ".stl" here, even when
        // "*" already stands for its mask.
        FList->KnownExtensions.push_back("." + E->Extension);
    }
}

void TMeshLoaderFrame::RefreshList()
{
    const TSettings* S = GlobalSettings();
    // Missing settings count as not showing all files.
    FillMasks(GlobalExtensionHandler(), S && S->ShowAllFilesInMeshloader);
    const std::string Folder = GetControlText(FPathBox);
    // The masks were just refilled, so an unchanged folder still has to be read again.
    if (Folder == FList->GetDirectory())
        FList->RefreshList();
    else
        FList->SetDirectory(Folder);
}

void TMeshLoaderFrame::ChangeFolder(const std::string& Folder)
{
    SetControlText(FPathBox, Folder);
    FList->SetDirectory(Folder);
}

std::string TMeshLoaderFrame::GetSelectedPath() const
{
    // With several rows selected, only the first one of the returned list counts.
    const QList<QTreeWidgetItem*> Items = FList->selectedItems();
    return Items.isEmpty() ? std::string() : FList->GetItemPath(Items.front());
}

void TMeshLoaderFrame::PathEntered()
{
    FList->SetDirectory(GetControlText(FPathBox));
}

void TMeshLoaderFrame::ItemDoubleClicked(QTreeWidgetItem* Item)
{
    if (!Item)
        return;
    const std::string Path = FList->GetItemPath(Item);
    std::error_code EC;
    // With EC a failed test gives false instead of throwing, so such a path goes on as a file. The
    // normalising works on the text alone: "/home/parts/.." becomes "/home/", with the slash kept
    // at the end.
    if (std::filesystem::is_directory(Path, EC)) {
        // The folder's own path, so the box never collects "a/../b" chains.
        ChangeFolder(std::filesystem::path(Path).lexically_normal().string());
        return;
    }
    // The file is imported as a dropped file is: the import list goes to the
    // queued import path, which owns it from here on.
    auto List = std::make_unique<TFileImportList>();
    List->AddFile(Path);
    // Without a bus nothing is released, and List frees the import list on return.
    if (TModuleEventHandler* E = EventsOr(FEvents))
        E->QueueNotifyEventWithSender(EventAddFiles, std::unique_ptr<TObject>(List.release()));
}

// ---------------------------------------------------------------------------
// The module

TQuarVixModule_MeshLoader::TQuarVixModule_MeshLoader(TQuarVixModuleHandler* AModuleHandler,
                                                     TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Virtual(AModuleHandler, AOwner)
{
}

TQuarVixModule_MeshLoader::~TQuarVixModule_MeshLoader()
{
    // Without a window the frame has no parent and is the module's to free;
    // a hosted frame went with its window (the pointer is null then).
    if (FFrame) {
        // Hidden while the pointer is still valid, so that the handler is not left with a deleted
        // frame as its visible one.
        if (ModuleHandler && ModuleHandler->FrameHandler.GetVisibleFrame() == FFrame.data())
            ModuleHandler->FrameHandler.HideFrame();
        delete FFrame.data();
    }
}

std::string TQuarVixModule_MeshLoader::GetModuleCaption()
{
    return GetText("MENU_DEFAULT_MESHLOADER");
}

void TQuarVixModule_MeshLoader::RegisterIcons()
{
    if (IconList)
        IconList->AddIconFromResource("modul_meshloader");
}

void TQuarVixModule_MeshLoader::Activate()
{
    TModuleEventHandler* E = GetEventHandler();
    // A true result counts as shown and ends the call, so the frame is not asked for twice.
    if (E && E->FireStringValueEvent(EventShowFrame, cModuleName))
        return;
    // A handler whose frame events are not on this bus still shows it.
    if (ModuleHandler)
        ModuleHandler->FrameHandler.ShowFrame(cModuleName);
}

// ---------------------------------------------------------------------------
// The factory

const TQuarVixModuleClass* TModuleFactory_MeshLoader::GetModuleClass() const
{
    return ModuleClassOf<TQuarVixModule_MeshLoader>();
}

void TModuleFactory_MeshLoader::CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module)
{
    // A null module or one of another class gets no frame.
    auto* M = dynamic_cast<TQuarVixModule_MeshLoader*>(Module);
    if (!M)
        return;
    // Made without a parent, the frame is the module's until a window takes it. FFrame is a
    // QPointer and turns null by itself when that window deletes the frame.
    M->FFrame = new TMeshLoaderFrame(Handler.GetEventHandler());
    RegisterFrame(Handler, M->FFrame.data(), cModuleName);
}

void RegisterMeshLoaderModuleFactory()
{
    if (!TModuleFactoryRegistrator::FindFactory(cModuleName))
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_MeshLoader>());
}
