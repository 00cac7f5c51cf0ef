/*
 * Slices one part's mesh and exports the layers to a file, in a fixed sequence. A slicing object
 * for the part goes to the global slice manager and into a local list; the export preparation made
 * from that list feeds the dialog, and layers are computed once the dialog is confirmed. Slicing
 * runs in the calling thread under a progress form, the export in a calculation thread that is
 * waited for before the locals it uses go away. The confirmed thickness and format number are
 * stored as the next defaults.
 */
#include "modules/default/slicing/qt/Unit_DefaultDirectSlicing.h"

#include <QApplication>
#include <QComboBox>

#include <memory>
#include <string>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_PathHandler.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "modules/default/Unit_DefaultSlicing.h"
#include "slice/formats/qt/form_NewSliceExport.h"
#include "slice/model/Unit_CalculationThread_NewSliceExport.h"
#include "slice/model/Unit_QGS_SliceExporter.h"
#include "slice/model/Unit_QGS_SliceFileList.h"
#include "slice/model/Unit_QGS_SliceFile_DirectMeshSlicing.h"
#include "slice/model/Unit_QGS_SliceFile_ExportPreparation.h"
#include "slice/model/Unit_QGS_SliceManager.h"

namespace {

constexpr const char* cGroup = "slicing";
constexpr float cMinimumLayerSize = 0.01f;
// The grid the slicer snaps the mesh's corners to.
constexpr float cResolution = 0.001f;

// Keeps the trailing slash: "out/a/part.x" gives "out/a/". A name without a slash gives an empty
// folder.
std::string FolderOf(const std::string& Path)
{
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

// The settings own the path handler; callers have to expect null when there are no settings.
TPathHandler* Paths()
{
    TSettings* S = GlobalSettings();
    return S ? S->Paths.get() : nullptr;
}

} // namespace

// Falls back to 0.1 without a configuration or a readable number, then applies the lower limit: a
// stored "0.002" comes back as 0.01.
float DirectSlicingDefaultLayerSize()
{
    float Size = 0.1f;
    if (TConfigHandler* C = GlobalConfigHandler())
        Size = StrToFloatPointDef(C->GetStringSettingDef(cGroup, "directslicedefaultlayersize", "0.1"), 0.1f);
    return Size < cMinimumLayerSize ? cMinimumLayerSize : Size;
}

void SlicePartDirectly(TQGM_MeshTree& Tree, TQGM_MeshTreeMesh& Part, TModuleEventHandler*)
{
    TConfigHandler* Config = GlobalConfigHandler();
    const float LayerSize = DirectSlicingDefaultLayerSize();
    TQGS_SliceFileList List;
    std::unique_ptr<TQGS_SliceFile_DirectMeshSlicing> Made = TQGS_SliceFile_DirectMeshSlicing::CreateForMesh(
        Part.Name, Part.GetEntry(), &Part.GetMatrix(), LayerSize, cResolution);
    // Taken before ownership moves on to the manager, because Made is empty afterwards.
    TQGS_SliceFile_DirectMeshSlicing* Direct = Made.get();
    TQGS_SliceManagerEntry* Managed = GlobalSliceManager().AddSliceFile(std::move(Made));
    TQGS_SliceFileListEntry* Entry = List.AddEntry(Managed, Part.Name, nullptr);
    // Links the list entry to the mesh. The loop below finds the part by this id to set its name,
    // box and layer size.
    Entry->SourceId = Part.GetId();

    std::unique_ptr<TQGS_SliceFile_ExportPreparation> Preparation =
        TQGS_SliceFile_ExportPreparation::CreateFromList(List);
    TQGS_SliceFileList& Members = Preparation->GetMembers();
    for (int32_t i = 0; i < Members.GetCount(); ++i) {
        TQGS_SliceFileListEntry* M = Members.GetEntry(i);
        if (TQGM_MeshTreeMesh* P = Tree.FindMeshById(M->SourceId)) {
            TOutbox Box{};
            Direct->GetOutbox(Box);
            Preparation->SetProperty(P->GetId(), P->Name, Box, LayerSize);
        }
    }
    std::string Folder;
    if (TPathHandler* P = Paths()) {
        Folder = P->GetPath("slicecommander_openslice");
        if (Folder.empty())
            Folder = P->GetLastPath("slicecommander_openslice");
    }
    // The member name goes in with its separators made harmless.
    Preparation->ProposeFileName(Folder, List.GetCount() > 0 ? List.GetEntry(0)->Name : std::string());

    const int32_t DefaultFormat = Config ? Config->GetIntegerSettingDef(cGroup, "directslicedefaultformat", 0) : 0;
    TNewSliceExportForm Dialog(QApplication::activeWindow(), Preparation.get(), DefaultFormat);
    // Cancelling returns before anything is sliced and before the path, thickness or format is
    // stored.
    if (ExecModalForm(Dialog) != mrOK)
        return;
    if (TPathHandler* P = Paths())
        P->SetLastPath("slicecommander_openslice", FolderOf(Dialog.GetFileName()));
    const TVector3f Offset = Dialog.GetTranslation();
    // Compares the squared length, so shifts of up to about 0.01 are ignored: (0.006, 0.006, 0)
    // gives 0.000072 and is skipped, (0.02, 0, 0) gives 0.0004 and is applied.
    if (Offset.x * Offset.x + Offset.y * Offset.y + Offset.z * Offset.z > 0.0001f)
        Preparation->TranslateMembers(Offset);
    const float Thickness = Dialog.LayerThickness;
    if (Config)
        Config->SetStringSetting(cGroup, "directslicedefaultlayersize", Format("%.4f", Thickness), false);

    {
        // The block ends the progress form's life before the export form appears.
        TProgressForm Form(QApplication::activeWindow());
        Form.show();
        TProgressHandler Progress([&Form](int32_t Percent, const std::string& Caption) {
            Form.SetProgress(Percent, Caption);
        });
        const int32_t N = List.GetCount();
        for (int32_t i = 0; i < N; ++i) {
            // Sets the percentage at which this file's share ends. The list holds one entry, so
            // that is 100; four entries would give 25, 50, 75 and 100.
            Progress.PushInterval(static_cast<float>(i + 1) * 100.0f / static_cast<float>(N));
            // Null for any other kind of slice file, which is then skipped. The range handed to
            // the slicer ends one thickness above EndZ: 0 to 10 at 0.1 is passed as 0 to 10.1.
            auto* File = dynamic_cast<TQGS_SliceFile_DirectMeshSlicing*>(List.GetEntry(i)->GetManagerEntry()->GetSliceFile());
            if (File)
                File->Slice(&Progress, Dialog.StartZ, Dialog.EndZ + Thickness, Thickness);
            Progress.PopInterval();
        }
        Progress.Finish();
        Progress.Reset();
    }

    // The members now answer with their sliced layers.
    Preparation->RebuildLayerMap();
    // Must follow the slicing and precede the export, since the preparation was built before the
    // layers were computed.
    Preparation->ComputeOutbox();
    std::unique_ptr<TQGS_SliceExporter> Exporter = Dialog.CreateExporter();
    // The dialog preselects by format number, not by its list position,
    // so that is what the next slicing must find here.
    if (Config && Exporter)
        Config->SetIntegerSetting(cGroup, "directslicedefaultformat", Exporter->GetFormatNumber(), false);
    // Reached after the slicing, so the thickness is already stored by now; the format number is
    // not, as it comes from the exporter.
    if (!Exporter)
        throw Exception("invalid export parameters!");

    TQtMainThreadDispatcher Dispatcher;
    // Borrows raw pointers to the exporter, the preparation and the dispatcher. They are declared
    // earlier and so are destroyed later than the thread object.
    TCalculationThread_NewSliceExport Thread(Exporter.get(), Preparation.get(), Dialog.StartZ, Thickness,
                                             &Dispatcher);
    {
        TCalculationThreadForm Form(QApplication::activeWindow(), [](TCalculationThread*) {}, &Thread);
        // Started before the modal loop, because ExecModalForm returns only when the form closes.
        // The form has to exist first, as it supplies both callbacks.
        Thread.Run(Form.GetProgressCallback(), Form.GetFinishCallback());
        ExecModalForm(Form);
    }
    // The form may close before the thread function has returned; leaving now would destroy
    // objects it still uses.
    Thread.WaitFor();
}

void InstallDefaultDirectSlicingCommand()
{
    DefaultSlicingCommands().SliceCurrentPart = [](TQGM_MeshTree& Tree, TQGM_MeshTreeMesh& Part,
                                                   TModuleEventHandler* Events) {
        SlicePartDirectly(Tree, Part, Events);
    };
}
