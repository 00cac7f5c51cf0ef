/*
 * Runs export jobs, each of which passes its list of placed meshes through one writer.
 * RunMeshExports sums the mesh counts of the jobs, then gives each Export the number already done,
 * so captions count on from job to job. Export drives the writer in the fixed order begin, add,
 * end, commit. As a job commits before the next one begins, a later failure leaves the output of
 * earlier jobs committed.
 */
#include "mesh/formats/Unit_QGM_MeshExporter.h"

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ProgressHandler.h"

TQGM_MeshExportEntry::TQGM_MeshExportEntry(TQGM_VirtualMesh* AMesh, const TMMatrix* AMatrix, std::string AName)
    : Mesh(AMesh), Matrix(AMatrix != nullptr ? TMMatrix::CreateCopy(*AMatrix) : nullptr), Name(std::move(AName))
{
}

TQGM_VirtualMesh& TQGM_MeshExportEntry::GetMesh() const
{
    // AddEntry accepts a null mesh, so the error first comes up here, which in Export is after
    // BeginExport has run.
    if (Mesh == nullptr)
        throw Exception("fatal error: empty mesh manager entry!");
    return *Mesh;
}

void TQGM_MeshExportList::AddEntry(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, const std::string& Name)
{
    FEntries.push_back(std::make_unique<TQGM_MeshExportEntry>(Mesh, Matrix, Name));
}

const TQGM_MeshExportEntry& TQGM_MeshExportList::GetEntry(int32_t Index) const
{
    if (Index < 0 || Index >= GetCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return *FEntries[static_cast<size_t>(Index)];
}

void TQGM_MeshExportList::Assign(const TQGM_MeshExportList& Source)
{
    // Without this test, clearing the list would destroy the very entries the loop is about to
    // copy.
    if (&Source == this)
        return;
    FEntries.clear();
    for (const auto& E : Source.FEntries)
        AddEntry(E->Mesh, E->Matrix.get(), E->Name);
}

TQGM_MeshExporter::TQGM_MeshExporter(std::unique_ptr<TQGM_MeshWriter> AWriter, const std::string& AName)
    : Writer(std::move(AWriter)), Name(AName), FMeshes(std::make_unique<TQGM_MeshExportList>())
{
}

TQGM_MeshExporter::~TQGM_MeshExporter()
{
    // Freed by hand because members are destroyed in reverse order of declaration: KeptAlive would
    // otherwise go before Writer, which may still hold pointers to the meshes it keeps alive.
    Writer.reset();
    FMeshes.reset();
}

void TQGM_MeshExporter::Export(TProgressHandler* Progress, int32_t Offset, int32_t Total)
{
    if (Writer == nullptr)
        throw Exception("export job without writer");
    Writer->BeginExport();
    for (int32_t i = 0; i < FMeshes->GetCount(); ++i) {
        const TQGM_MeshExportEntry& Entry = FMeshes->GetEntry(i);
        if (Progress != nullptr)
            Progress->SetProgress(0, Format("%s (%d/%d)", Name, Offset + i + 1, Total));
        Writer->AddMesh(&Entry.GetMesh(), Entry.GetMatrix(), Progress);
    }
    Writer->EndExport(Progress);
    Writer->CommitOutput();
}

void TQGM_MeshExporterList::Add(std::unique_ptr<TQGM_MeshExporter> Job) { Items.push_back(std::move(Job)); }

TQGM_MeshExporter* TQGM_MeshExporterList::GetJob(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return Items[static_cast<size_t>(Index)].get();
}

void TQGM_MeshExporterList::RunMeshExports(TProgressHandler* Progress)
{
    int64_t Total = 0;
    for (const auto& Job : Items)
        Total += Job->Meshes().GetCount();
    // With jobs of 2 and 3 meshes the offsets are 0 and 2, so the captions run from 1/5 to 5/5.
    int32_t Done = 0;
    for (const auto& Job : Items) {
        Job->Export(Progress, Done, static_cast<int32_t>(Total));
        Done += Job->Meshes().GetCount();
    }
}

std::unique_ptr<TQGM_MeshExporter> CreateMeshExporter(const TQGM_MeshWriterClass& WriterClass,
                                                      const std::string& FileName, bool SingleMesh)
{
    std::unique_ptr<TQGM_MeshWriter> Writer = CreateMeshWriterForFile(WriterClass, FileName, SingleMesh);
    return std::make_unique<TQGM_MeshExporter>(std::move(Writer), MeshWriterFileNameWithoutFolder(FileName));
}
