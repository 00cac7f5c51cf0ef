// The default module's exports: the current part into a mesh file of a
// chosen format, the whole project into one binary STL file, and the save
// step of the part removal.
//
// A part export writes a placed copy of the part, so the scene's mesh is
// never changed by the check or its repair; the file goes through a safe
// file stream, so a failed export keeps the file it would have replaced.

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_ExtensionHandler.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_FileDialogs.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/math/Unit_PathHandler.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_QGM_MeshWriter.h"
#include "mesh/formats/qt/form_SingleMeshExportCheck.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "modules/default/Unit_DefaultSlicing.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace {

// Keeps the trailing slash, so cutting FolderOf(Path).size() characters off a path leaves the bare
// file name: "jobs/lid.stl" splits into "jobs/" and "lid.stl". A path without '/' has an empty
// folder and is all name. A backslash does not count as a separator here.
std::string FolderOf(const std::string& Path)
{
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

// Puts a single slash between the two, whether or not the folder brings one: "jobs" and "jobs/"
// both lead to "jobs/lid.stl". With an empty folder the name stays bare, since a leading slash
// would point it at the root.
std::string JoinPath(const std::string& Folder, const std::string& Name)
{
    if (Folder.empty())
        return Name;
    return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

// Part names come from files and the user: a separator in one would send
// the proposal into another folder.
std::string ProposedFileName(const std::string& Name)
{
    // Works on a copy, as the caller still shows the unchanged name in the dialog title:
    // "lid/left" is proposed as "lid_left". Characters other than the two separators pass through.
    std::string R = Name;
    for (char& C : R)
        if (C == '/' || C == '\\')
            C = '_';
    return R;
}

template <typename T>
std::string TextWith(const std::string& Key, const T& Argument)
{
    const std::string Text = GetText(Key);
    std::string Result;
    return TryFormat(Result, Text, Argument) ? Result : Text;
}

// Null without settings; callers test the result before they read or store a folder.
TPathHandler* Paths()
{
    TSettings* S = GlobalSettings();
    return S ? S->Paths.get() : nullptr;
}

// The answer of GetPath has precedence. The folder that the exports store through SetLastPath
// comes into play only while that answer is empty.
std::string ExportFolder()
{
    TPathHandler* P = Paths();
    if (!P)
        return std::string();
    std::string Folder = P->GetPath("default_openpart");
    return Folder.empty() ? P->GetLastPath("default_openpart") : Folder;
}

// Without an extension handler the filter is empty, and the save dialog then sets no name filters.
std::string FilterOf(const std::string& Extension)
{
    TExtensionHandler* X = GlobalExtensionHandler();
    return X ? X->GetExtensionFilter(Extension) : std::string();
}

// The save dialog of an export; FileName holds the proposal on entry and
// the chosen file on a confirmation.
bool ExecExportSaveDialog(const std::string& Title, const std::string& Filter, const std::string& DefaultExtension,
                          std::string& FileName)
{
    // A hook that is set replaces the dialog entirely, and its result counts as the confirmation.
    // It is not given the default extension, so it must put the complete file name into FileName
    // itself.
    if (TQuarVixModule_Default::ExportSaveDialogHook())
        return TQuarVixModule_Default::ExportSaveDialogHook()(Title, Filter, FileName);
    TLocalizedSaveDialog D(QApplication::activeWindow());
    D.setWindowTitle(QString::fromStdString(Title));
    D.setAcceptMode(QFileDialog::AcceptSave);
    // The option is a negative one: switched off, Qt asks before an existing file is chosen.
    D.setOption(QFileDialog::DontConfirmOverwrite, false);
    // Qt appends this suffix only to a chosen name that has none yet.
    D.setDefaultSuffix(QString::fromStdString(DefaultExtension));
    D.setDirectory(QString::fromStdString(FolderOf(FileName)));
    D.selectFile(QString::fromStdString(FileName.substr(FolderOf(FileName).size())));
    // "caption|pattern|caption|pattern..." becomes Qt's "caption (pattern)".
    QStringList Filters;
    const QStringList Parts = QString::fromStdString(Filter).split('|');
    // Steps through caption and pattern in pairs; a last caption without its pattern is dropped.
    // Qt separates patterns by spaces, so "Mesh|*.stl;*.obj" becomes "Mesh (*.stl *.obj)".
    for (qsizetype i = 0; i + 1 < Parts.size(); i += 2) {
        QString Patterns = Parts[i + 1];
        Patterns.replace(';', ' ');
        Filters << Parts[i] + " (" + Patterns + ")";
    }
    if (!Filters.isEmpty())
        D.setNameFilters(Filters);
    if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty())
        return false;
    FileName = D.selectedFiles().front().toStdString();
    return !FileName.empty();
}

// GetFaceCount also covers entries that IsFaceLive rejects, so a mesh can report faces and still
// have none to write. ExportPartToFile relies on this count to refuse such a mesh.
int64_t LiveFaceCount(TQGM_VirtualMesh& Mesh)
{
    int64_t N = 0;
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i)
        if (IsFaceLive(Mesh.GetFace(i)))
            ++N;
    return N;
}

// The progress handler of a write, finished and reset however the write
// ends.
class TExportProgress {
public:
    explicit TExportProgress(TProgressCallback Callback) : FHandler(std::move(Callback)) {}
    // Runs on a normal end and during the unwinding of a failed write alike. The catch is needed
    // because a destructor is noexcept by default: an error thrown by the callback would otherwise
    // end the program.
    ~TExportProgress()
    {
        try {
            FHandler.Finish();
            FHandler.Reset();
        } catch (...) {
            // a report must not replace the write's own error
        }
    }
    TExportProgress(const TExportProgress&) = delete;
    TExportProgress& operator=(const TExportProgress&) = delete;
    TProgressHandler& Handler() { return FHandler; }

private:
    TProgressHandler FHandler;
};

} // namespace

// One hook for the whole program, handed out by reference so that it can be set through this
// function. It is created on the first call and starts empty, which selects the real dialog.
TQuarVixModule_Default::TExportSaveDialogHook& TQuarVixModule_Default::ExportSaveDialogHook()
{
    static TExportSaveDialogHook Hook;
    return Hook;
}

// No scene is a silent no-op, whereas a scene without a part to export raises an exception. The
// part itself only supplies the name; the geometry comes from the container.
void TQuarVixModule_Default::ExportCurrentPart(int32_t TypeId)
{
    if (!::GetCurrentMeshTree())
        return;
    TModuleOptionMeshContainer Container;
    AddCurrentPartToOptionContainer(&Container);
    TQGM_MeshTreeMesh* Part = GetCurrentPart();
    if (Container.GetCount() == 0 || !Part)
        throw Exception(GetText("DEFAULT_MESHEXPORTFORM_NOFILESTOEXPORT"));
    ExportPartToFile(Container, TypeId, Part->Name);
}

// Returns false when the user cancels the save dialog or the check form, and throws for an unknown
// type or a mesh without faces. AskToSaveBeforeRemoval depends on that false to keep the parts.
// The writer is looked up first, so an unknown type fails before a dialog opens.
bool TQuarVixModule_Default::ExportPartToFile(const TModuleOptionMeshContainer& Container, int32_t TypeId,
                                              const std::string& Name)
{
    const TQGM_MeshWriterClass* Writer = TQGM_MeshWriterRegistry::FindMeshWriter(TypeId);
    if (!Writer)
        throw Exception("unknown export type!");
    const std::string Extension = Writer->Extension();
    std::string FileName = JoinPath(ExportFolder(), ProposedFileName(Name));
    if (!ExecExportSaveDialog(TextWith("DEFAULT_EXPORTPARTDIALOG_TITLE", Name), FilterOf(Extension), Extension,
                              FileName))
        return false;
    // Stored once the dialog is confirmed, so the folder is remembered even if the check or the
    // write stops the export later.
    if (TPathHandler* P = Paths())
        P->SetLastPath("default_openpart", FolderOf(FileName));

    std::unique_ptr<TQGM_Mesh_Advanced> Mesh = TQGM_Mesh_Advanced::CreateOwning();
    // All entries are merged into one mesh and so end up in one file; a caller that wants separate
    // files must pass separate containers.
    for (int32_t i = 0; i < Container.GetCount(); ++i) {
        const TModuleOptionMeshContainerEntry& E = Container.GetEntry(i);
        TQGM_VirtualMesh* Source = E.GetMeshManagerEntry()->GetMesh();
        RestoreNodeIndexTags(*Source);
        // Baking a mirroring matrix into the nodes turns the faces inside
        // out unless their corners turn too.
        Mesh->AddMesh(*Source, &E.GetMatrix(), MatrixMirrors(&E.GetMatrix()));
    }

    if (Writer->NeedsExportCheck()) {
        // A reader welds the written corners; the counts are taken on what
        // it will see.
        Mesh->RemoveDoubleFaces();
        const int32_t Degenerated = Mesh->CountFacesWithTinyEdges();
        const int32_t NonManifold = Mesh->CountDuplicateEdges();
        if (Degenerated > 0 || NonManifold > 0) {
            // Upper case for the form by plain ASCII arithmetic, independent of the locale; digits
            // stay, so "3ds" becomes "3DS".
            std::string Format = Extension;
            for (char& C : Format)
                if (C >= 'a' && C <= 'z')
                    C = static_cast<char>(C - 'a' + 'A');
            // The form takes over the mesh, leaving Mesh null. It has to be fetched back with
            // DetachMesh before the form goes out of scope.
            TSingleMeshExportCheckForm Form(QApplication::activeWindow(), std::move(Mesh), Format);
            Form.SetDegeneratedFaceCount(Degenerated);
            Form.SetNonManifoldEdgeCount(NonManifold);
            // Leaving here happens before the output stream is opened, so an existing target file
            // is untouched.
            if (ExecModalForm(Form) != 1)
                return false;
            Mesh = Form.DetachMesh();
        }
    }
    // The old file must not give way to a file without a triangle.
    if (!Mesh || LiveFaceCount(*Mesh) == 0)
        throw Exception("nothing to export: the mesh has no faces");

    {
        // The order of the three declarations matters: they are destroyed in reverse, so the
        // writer goes before the stream whose raw pointer it was given, and the progress is
        // finished last.
        TExportProgress Progress([this](int32_t Code, const std::string& Text) { SetStatus(Code, Text); });
        auto Stream = std::make_unique<TSafeFileStream>(FileName);
        std::unique_ptr<TQGM_MeshWriter> W = Writer->Create(Stream.get(), false, true, Name);
        W->BeginExport();
        W->AddMesh(Mesh.get(), nullptr, &Progress.Handler());
        W->EndExport(&Progress.Handler());
        // Must stay the last step. An exception from the steps above leaves the block before this
        // call, so an incomplete write is not committed.
        W->CommitOutput();
    }
    Mesh.reset();
    FireEvent("dorender");
    return true;
}

void TQuarVixModule_Default::ExportProjectAsSTL(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    std::string Project;
    if (TModuleEventHandler* E = GetEventHandler())
        Project = E->FireGetTextEvent("quarvix_getcurrentprojectname");
    // Folder first, then the last extension: "jobs/box.v2.ext" becomes "box.v2.ext", then
    // "box.v2", and the proposal is "box.v2.stl". Cutting the folder first keeps a dot in a folder
    // name from being taken for the extension.
    Project = Project.substr(FolderOf(Project).size());
    const size_t Dot = Project.find_last_of('.');
    if (Dot != std::string::npos)
        Project.erase(Dot);
    std::string FileName = JoinPath(ExportFolder(), ProposedFileName(Project) + ".stl");
    if (!ExecExportSaveDialog(GetText("DEFAULT_EXPORTPROJECTASSTLDIALOG_TITLE"), FilterOf("stl"), "stl", FileName))
        return;
    if (TPathHandler* P = Paths())
        P->SetLastPath("default_openpart", FolderOf(FileName));
    {
        // The callback below holds the form and the caption by reference, so both are declared
        // ahead of the export call. The block ends the form before the redraw is requested.
        TProgressForm Form;
        Form.show();
        const std::string Caption = GetText("STATUS_DEFAULT_EXPORTING");
        Form.SetProgress(0, Caption);
        T->ExportToSTL(FileName, false,
                       [&Form, &Caption](int32_t Percent, const std::string&) { Form.SetProgress(Percent, Caption); });
    }
    FireEvent("dorender");
}

// True means the removal may go on, not that something was saved. It is also the answer when the
// setting is off, which is the default, when no marked part has changed, and when the user
// declines to save. Only a cancelled export gives false, and RemoveMarked then keeps its parts.
bool TQuarVixModule_Default::AskToSaveBeforeRemoval(const std::string& MessageKey)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    TConfigHandler* C = GlobalConfigHandler();
    if (!T || !C || !C->GetBoolSettingDef("default", "askforsavingwhiledeletion", false))
        return true;
    std::vector<TQGM_MeshTreeMesh*> Changed;
    for (int32_t i = 0; i < T->GetMeshCount(); ++i)
        if (T->GetMesh(i)->Selected && T->GetMesh(i)->IsChangedSinceSave())
            Changed.push_back(T->GetMesh(i));
    if (Changed.empty())
        return true;
    if (ShowMessageDialog(GetText(MessageKey), pmtConfirmation, pmbYes | pmbNo) != mrYes)
        return true;
    // Every changed part the removal takes, each into a file of its own:
    // saving only the current one would lose the others.
    for (TQGM_MeshTreeMesh* P : Changed) {
        // A fresh container for each part, because ExportPartToFile merges what it finds in one.
        // Cancelling the third of five exports leaves the first two files written and removes no
        // part.
        TModuleOptionMeshContainer Container;
        Container.AddEntry(P->UUID, P->GetEntry(), P->GetMatrix());
        if (!ExportPartToFile(Container, 1, P->Name))
            return false;
    }
    return true;
}

// Built once on the first call, so the reference stays valid afterwards. The type numbers follow
// neither the row order nor a sequence. AskToSaveBeforeRemoval passes a literal 1, the number of
// the stl row, so those two must change together.
const std::vector<TDefaultExportEntry>& DefaultExportEntries()
{
    static const std::vector<TDefaultExportEntry> Entries = {
        {"stl", "MENU_DEFAULT_EXPORT_STL", "POPUP_DEFAULT_EXPORT_STL", "default_exportstl", 1},
        {"asciistl", "MENU_DEFAULT_EXPORT_ASCIISTL", "POPUP_DEFAULT_EXPORT_ASCIISTL", "default_exportasciistl", 11},
        {"gts", "MENU_DEFAULT_EXPORT_GTS", "POPUP_DEFAULT_EXPORT_GTS", "default_exportgts", 2},
        {"amf", "MENU_DEFAULT_EXPORT_AMF", "POPUP_DEFAULT_EXPORT_AMF", "default_exportamf", 5},
        {"x3d", "MENU_DEFAULT_EXPORT_X3D", "POPUP_DEFAULT_EXPORT_X3D", "default_exportx3d", 4},
        {"x3db", "MENU_DEFAULT_EXPORT_X3DB", "POPUP_DEFAULT_EXPORT_X3DB", "default_exportx3db", 10},
        {"3ds", "MENU_DEFAULT_EXPORT_3DS", "POPUP_DEFAULT_EXPORT_3DS", "default_export3ds", 6},
        {"qcm", "MENU_DEFAULT_EXPORT_QCM", "POPUP_DEFAULT_EXPORT_QCM", "default_exportqcm", 8},
        {"obj", "MENU_DEFAULT_EXPORT_OBJ", "POPUP_DEFAULT_EXPORT_OBJ", "default_exportobj", 3},
        {"ply", "MENU_DEFAULT_EXPORT_PLY", "POPUP_DEFAULT_EXPORT_PLY", "default_exportply", 9},
        {"vrml", "MENU_DEFAULT_EXPORT_VRML", "POPUP_DEFAULT_EXPORT_VRML", "default_exportvrml", 7},
    };
    return Entries;
}

// Derived from the table, so a new row there brings its event along without a change here.
std::vector<std::pair<std::string, int32_t>> DefaultExportEvents()
{
    std::vector<std::pair<std::string, int32_t>> R;
    for (const TDefaultExportEntry& E : DefaultExportEntries())
        R.emplace_back(E.Event, E.Type);
    return R;
}

// Without a scene or a registered slicing command nothing happens, even if no part is current; the
// exception for a missing part comes only after both tests.
void TQuarVixModule_Default::SliceCurrentPart(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    const auto& Slice = DefaultSlicingCommands().SliceCurrentPart;
    TQGM_MeshTreeMesh* Part = GetCurrentPart();
    if (!T || !Slice)
        return;
    if (!Part)
        throw Exception(GetText("DEFAULT_MESHEXPORTFORM_NOFILESTOEXPORT"));
    Slice(*T, *Part, GetEventHandler());
    FireEvent("dorender");
}

// Passes the whole scene instead of a part and does not test whether anything is marked. Unlike
// SliceCurrentPart it fires no redraw event itself.
void TQuarVixModule_Default::SliceMarkedToSliceGroup(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (const auto& Slice = DefaultSlicingCommands().SliceMarkedToSliceGroup; T && Slice)
        Slice(*T, GetEventHandler());
}
