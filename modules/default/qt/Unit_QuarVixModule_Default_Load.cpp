// The default module's loading: the queue of files handed to LoadFile, the
// mesh readers behind each extension, the two part list formats and the
// add-parts dialog. Parts reach the scene only through the current engine's
// import brackets; loading records no undo step, except for the copies a
// ".ktwlist" section asks for.
#include "modules/default/qt/Unit_QuarVixModule_Default.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/services/Unit_ExtensionHandler.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_DynamicLibraryManager.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_PathHandler.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_QGM_Mesh_3DS.h"
#include "mesh/formats/Unit_QGM_Mesh_GTS.h"
#include "mesh/formats/Unit_QGM_Mesh_OBJ.h"
#include "mesh/formats/Unit_QGM_Mesh_OpenCascade.h"
#include "mesh/formats/Unit_QGM_Mesh_X3D.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_FileImportList.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QMS_UndoManagerState_Mesh.h"
#include "modules/default/Unit_KtwList.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace {

std::string BaseName(const std::string& Path)
{
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

std::string FolderOf(const std::string& Path)
{
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

// The name a part of the entry gets: the entry's own name, else the file
// name without folder and extension (lists made from bare file names give
// none).
std::string PartNameOf(const TFileImportEntry& Entry)
{
    if (!Entry.Name.empty())
        return Entry.Name;
    TFileImportEntry Named(Entry.GetFileName());
    Named.SetNameFromFileName(Entry.GetFileName());
    return Named.Name;
}

// A language text with one argument; the bare text when a translation does
// not take that argument.
std::string TextWith(const std::string& Key, const std::string& Argument)
{
    const std::string Text = GetText(Key);
    std::string Result;
    return TryFormat(Result, Text, Argument) ? Result : Text;
}

// The key under which a part list counts as being read: the canonical path,
// so that "a.ktwlist", "./a.ktwlist" and a link to it are one list.
std::string ListKey(const std::string& FileName)
{
    std::error_code Error;
    const std::filesystem::path Path(FileName);
    std::filesystem::path Canonical = std::filesystem::weakly_canonical(Path, Error);
    if (Error) {
        Error.clear();
        Canonical = std::filesystem::absolute(Path, Error).lexically_normal();
        if (Error)
            Canonical = Path.lexically_normal();
    }
    return Canonical.string();
}

// Marks a part list as being read while it is; a list that is read already
// (it names itself, directly or through other lists) is refused before
// anything of it loads, which ends the recursion.
class TLoadingListGuard {
public:
    TLoadingListGuard(std::set<std::string>& Lists, const std::string& FileName)
        : FLists(Lists), FKey(ListKey(FileName))
    {
        if (!FLists.insert(FKey).second)
            throw Exception("part list refers to itself: " + FileName);
    }
    ~TLoadingListGuard() { FLists.erase(FKey); }
    TLoadingListGuard(const TLoadingListGuard&) = delete;
    TLoadingListGuard& operator=(const TLoadingListGuard&) = delete;

private:
    std::set<std::string>& FLists;
    std::string FKey;
};

// The progress form of one file and the handler that drives it; both go when
// the load ends, however it ends.
class TLoadProgress {
public:
    TLoadProgress(const std::string& FileName, bool ResetAtEnd) : FResetAtEnd(ResetAtEnd)
    {
        FForm = std::make_unique<TProgressForm>();
        FForm->setWindowTitle(QString::fromStdString(BaseName(FileName)));
        FForm->show();
        TProgressForm* Form = FForm.get();
        FHandler = std::make_unique<TProgressHandler>(
            [Form](int32_t Percent, const std::string& Caption) { Form->SetProgress(Percent, Caption); });
    }
    ~TLoadProgress()
    {
        // The last report repaints the form; nothing of it may escape while
        // an exception of the reader is on its way.
        try {
            FHandler->Finish();
            if (FResetAtEnd)
                FHandler->Reset();
        } catch (...) {
        }
        FHandler.reset();
        FForm.reset();
    }
    TLoadProgress(const TLoadProgress&) = delete;
    TLoadProgress& operator=(const TLoadProgress&) = delete;

    TProgressHandler& Handler() { return *FHandler; }
    // For the readers that report through a plain callback.
    TProgressCallback Callback()
    {
        TProgressHandler* H = FHandler.get();
        return [H](int32_t Percent, const std::string& Caption) {
            H->SetProgressKeepCaption(std::clamp(Percent, 0, 100), Caption);
        };
    }

private:
    bool FResetAtEnd;
    std::unique_ptr<TProgressForm> FForm;
    std::unique_ptr<TProgressHandler> FHandler;
};

// Hands a mesh to the mesh manager and the part made of it to the engine.
void ImportMesh(TQuarVixModule_Default& Module, std::unique_ptr<TQGM_VirtualMesh> Mesh, TProgressHandler& Progress,
                TFileImportEntry* Entry, const std::string& PartName)
{
    if (!GlobalMeshManager)
        throw Exception("no mesh manager");
    TQGM_MeshManagerEntry* ManagerEntry = GlobalMeshManager->AddMesh(std::move(Mesh), nullptr, true);
    Module.GetCurrentEngine()->AddImportedPart(&Module, ManagerEntry, &Progress, Entry, PartName);
}

// The mesh of a file of one of the formats read by file name (Ext lower
// case).
std::unique_ptr<TQGM_VirtualMesh> ReadMeshFile(const std::string& Ext, const std::string& FileName,
                                               TProgressHandler& Progress)
{
    if (Ext == ".gts")
        return std::make_unique<TQGM_Mesh_GTSFile>(FileName, &Progress);
    if (Ext == ".3ds")
        return std::make_unique<TQGM_Mesh_3DSFile>(FileName);
    if (Ext == ".obj")
        return std::make_unique<TQGM_Mesh_OBJFile>(FileName, &Progress);
    if (Ext == ".igs" || Ext == ".iges")
        return TQGM_Mesh_OpenCascadeFile::CreateFromIGES(FileName);
    if (Ext == ".stp" || Ext == ".step")
        return TQGM_Mesh_OpenCascadeFile::CreateFromSTEP(FileName);
    if (Ext == ".qcm") {
        TUniCodeFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
        return TQGM_BasicMesh::CreateFromCompressedStream(Stream);
    }
    // The library refuses binary X3D with a text of its own.
    if (Ext == ".x3d" || Ext == ".x3db")
        return std::make_unique<TQGM_Mesh_X3DFile>(FileName);
    throw Exception("no reader for " + FileName);
}

} // namespace

// ---------------------------------------------------------------------------
// The import queue

void TQuarVixModule_Default::LoadFile(TFileImportList* ImportList, bool Activate)
{
    if (!ImportList)
        return;
    TQuarvixEngine* Engine = GetCurrentEngine();
    Engine->BeginPartImport();
    struct TDepth {
        int32_t& Depth;
        explicit TDepth(int32_t& D) : Depth(D) { ++Depth; }
        ~TDepth() { --Depth; }
    };
    {
        TDepth Depth(FImportDepth);
        try {
            for (int32_t i = 0; i < ImportList->GetCount(); ++i) {
                TFileImportEntry* Entry = ImportList->GetEntry(i);
                if (Entry && !Entry->Handled)
                    LoadImportedFile(Entry);
            }
        } catch (...) {
            // What was read before the failing file still reaches the scene.
            Engine->EndPartImport(this);
            throw;
        }
    }
    Engine->EndPartImport(this);
    if (ImportList->HasUnhandledEntry())
        TQuarVixModule_Virtual::LoadFile(ImportList, Activate);
    if (Activate)
        if (TModuleEventHandler* E = GetEventHandler())
            E->QueueStringValueEvent("activatemodule", "default");
}

void TQuarVixModule_Default::LoadImportedFile(TFileImportEntry* Entry)
{
    if (!Entry)
        return;
    const std::string Ext = LowerCaseASCII(Entry->Extension);
    const std::string FileName = Entry->GetFileName();
    if (Ext == ".zpr")
        return; // the project module's
    if (Ext == ".stl") {
        Entry->Handled = true;
        LoadSTL(Entry);
    } else if (Ext == ".x3d" || Ext == ".x3db") {
        Entry->Handled = true;
        LoadWithReader(Entry, "STATUS_DEFAULT_LOADINGX3D");
    } else if (Ext == ".gts") {
        Entry->Handled = true;
        LoadWithReader(Entry, "STATUS_DEFAULT_LOADINGGTS");
    } else if (Ext == ".3ds") {
        Entry->Handled = true;
        LoadWithReader(Entry, "STATUS_DEFAULT_LOADING3DS");
    } else if (Ext == ".qcm") {
        Entry->Handled = true;
        LoadWithReader(Entry, "STATUS_DEFAULT_LOADINGQCM");
    } else if (Ext == ".obj") {
        Entry->Handled = true;
        LoadWithReader(Entry, "STATUS_DEFAULT_LOADINGOBJ");
    } else if (Ext == ".stp" || Ext == ".step") {
        Entry->Handled = true;
        LoadWithReader(Entry, "STATUS_DEFAULT_LOADINGSTEP");
    } else if (Ext == ".igs" || Ext == ".iges") {
        Entry->Handled = true;
        LoadWithReader(Entry, "STATUS_DEFAULT_LOADINGIGES");
    } else if (Ext == ".ktwproj") {
        Entry->Handled = true;
    } else if (Ext == ".kestlist") {
        Entry->Handled = true;
        TLoadingListGuard Guard(FLoadingLists, FileName);
        TFileImportList List;
        List.LoadFromXMLFile(FileName);
        for (int32_t i = 0; i < List.GetCount(); ++i)
            LoadImportedFile(List.GetEntry(i));
    } else if (Ext == ".ktwlist") {
        Entry->Handled = true;
        // The list's sections are imports of their own (their copies need
        // the part in the scene). Inside a running import, that import ends
        // first, so that the sections' brackets cannot drop what it holds,
        // and a new one is opened for the files after the list.
        TQuarvixEngine* Engine = FImportDepth > 0 ? GetCurrentEngine() : nullptr;
        if (Engine)
            Engine->EndPartImport(this);
        struct TReopen {
            TQuarvixEngine* Engine;
            ~TReopen()
            {
                if (Engine)
                    Engine->BeginPartImport();
            }
        } Reopen{Engine};
        if (TModuleEventHandler* E = GetEventHandler())
            E->FireStringValueEvent("loadktwlist", FileName);
    }
}

// ---------------------------------------------------------------------------
// Readers

void TQuarVixModule_Default::LoadSTL(TFileImportEntry* Entry)
{
    if (!::GetCurrentMeshTree())
        return;
    const std::string FileName = Entry->GetFileName();
    const std::string PartName = PartNameOf(*Entry);
    TLoadProgress Progress(FileName, true);
    TProgressHandler& H = Progress.Handler();
    TUniCodeFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    H.PushInterval(50.0f);
    const uint8_t Type = GetSTLType(Stream);
    if (Type == 1) {
        H.SetProgress(0, GetText("STATUS_DEFAULT_LOADINGSTL"));
        std::unique_ptr<TQGM_BasicMesh> Mesh;
        {
            TSTLFile Reader(Stream);
            Mesh = CreateBasicMeshFromSTL(Reader, Progress.Callback());
        }
        H.PopInterval();
        ImportMesh(*this, std::move(Mesh), H, Entry, PartName);
        return;
    }
    if (Type != 0)
        throw Exception(GetText("EXCEPTION_DEFAULT_INVALIDSTLFILE") + ": " + FileName);
    H.SetProgress(0, GetText("STATUS_DEFAULT_CONVERTINGASCIISTL"));
    H.PushInterval(80.0f);
    Stream.SetPosition(0);
    TAsciiSTL Parser(Stream, [&H](int32_t Percent) { H.SetProgressKeepCaption(std::clamp(Percent, 0, 100), ""); });
    H.PopInterval();
    H.PushInterval(100.0f);
    bool Separate = false;
    if (Parser.GetSolidCount() >= 2)
        Separate = ShowMessageDialog(TextWith("DEFAULT_MESSAGE_ASCIISTLMULTIPLESOLID", PartName), pmtConfirmation,
                                     pmbYes | pmbNo) == mrYes;
    if (Separate) {
        for (int32_t i = 0; i < Parser.GetSolidCount(); ++i) {
            std::unique_ptr<TQGM_BasicMesh> Mesh = CreateBasicMeshFromAsciiSTL(Parser, false, i, Progress.Callback());
            ImportMesh(*this, std::move(Mesh), H, Entry, PartName + " - " + Parser.GetSolid(i)->Name);
        }
    } else {
        std::unique_ptr<TQGM_BasicMesh> Mesh = CreateBasicMeshFromAsciiSTL(Parser, true, -1, Progress.Callback());
        ImportMesh(*this, std::move(Mesh), H, Entry, PartName);
    }
    H.PopInterval();
    H.PopInterval();
}

void TQuarVixModule_Default::LoadWithReader(TFileImportEntry* Entry, const std::string& StatusKey)
{
    const std::string FileName = Entry->GetFileName();
    const std::string Ext = LowerCaseASCII(Entry->Extension);
    TLoadProgress Progress(FileName, Ext == ".qcm");
    TProgressHandler& H = Progress.Handler();
    H.SetProgress(0, GetText(StatusKey));
    std::unique_ptr<TQGM_VirtualMesh> Mesh = ReadMeshFile(Ext, FileName, H);
    ImportMesh(*this, std::move(Mesh), H, Entry, PartNameOf(*Entry));
}

// ---------------------------------------------------------------------------
// Part lists and the add-parts dialog

void TQuarVixModule_Default::LoadKtwList(const std::string& FileName)
{
    if (!::GetCurrentMeshTree())
        return;
    TLoadingListGuard Guard(FLoadingLists, FileName);
    const std::vector<TKtwListSection> Sections = ReadKtwList(FileName);
    for (const TKtwListSection& Section : Sections) {
        if (Section.Count > cMaxPartCount)
            throw Exception(Format("part list count out of range: %d", Section.Count));
        TQGM_MeshTree* Tree = ::GetCurrentMeshTree();
        const int32_t Before = Tree ? Tree->GetMeshCount() : 0;
        TFileImportList List;
        List.AddFile(Section.FileName);
        LoadFile(&List, true);
        if (Section.Count <= 1)
            continue;
        // Only a part this section brought may be copied: a file that loads
        // nothing must not multiply a part of another section.
        Tree = ::GetCurrentMeshTree();
        TQMS_UndoManager* Undo = GlobalUndoManager();
        if (!Tree || !Undo || Tree->GetMeshCount() <= Before)
            continue;
        TQGM_MeshTreeMesh* Last = Tree->GetMesh(Tree->GetMeshCount() - 1);
        // Made with the manager, the state is its open one, where Duplicate
        // puts the copies.
        auto State = std::make_unique<TQMS_UndoManagerState_MeshDuplicate>(Undo, Tree);
        Duplicate(Last, static_cast<int32_t>(Section.Count - 1), TVector3f{0.0f, 0.0f, 0.0f}, Last->BoundingBox, 1,
                  1, 1, true);
        Undo->PushState(std::move(State));
        FireEvent("quarvix_updateundomenu");
    }
}

void TQuarVixModule_Default::AddPartsByDialog()
{
    TSettings* Settings = GlobalSettings();
    TPathHandler* Paths = Settings ? Settings->Paths.get() : nullptr;
    std::string Folder = Paths ? Paths->GetPath("default_openpart") : std::string();
    if (Folder.empty() && Paths)
        Folder = Paths->GetLastPath("default_openpart");
    std::string Filter;
    if (TExtensionHandler* X = GlobalExtensionHandler()) {
        Filter = X->GetGroupFilter(ExtensionGroupModelFiles);
        for (int32_t i = 0; i < X->GetExtensionCount(); ++i) {
            const TExtensionEntry* Ext = X->GetExtension(i);
            if (!Ext || !Ext->BelongsToGroup(ExtensionGroupModelFiles))
                continue;
            const std::string One = X->GetExtensionFilter(Ext->Extension);
            if (One.empty())
                continue;
            Filter += Filter.empty() ? One : "|" + One;
        }
    }
    std::vector<std::string> Files;
    if (!ExecOpenFilesDialog(GetText("DEFAULT_OPENFILEDIALOG_TITLE"), Filter, Folder, "stl", Files) || Files.empty())
        return;
    if (Paths)
        Paths->SetLastPath("default_openpart", FolderOf(Files.front()));
    TModuleEventHandler* E = GetEventHandler();
    if (E && E->FireGetTextEvent("quarvix_getsuggestedprojectname").empty()) {
        TFileImportEntry First(Files.front());
        First.SetNameFromFileName(Files.front());
        E->FireStringValueEvent("quarvix_setsuggestedprojectname", First.Name + ".kestproject");
    }
    std::unique_ptr<TFileImportList> List = TFileImportList::CreateFromFileNames(Files);
    LoadFile(List.get(), true);
    if (E) {
        E->FireSimpleEvent("updatecaption");
        E->FireSimpleEvent("dorender");
    }
}
