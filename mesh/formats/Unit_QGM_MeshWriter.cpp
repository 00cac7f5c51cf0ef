/*
 * Holds what the mesh writers have in common: ownership and commit of the output stream, the
 * registry that finds a writer class by format number, and helpers for node tags, mirrored
 * placements and progress. CreateMeshWriterForFile opens a file stream and hands it to a new
 * writer, whose CommitOutput later puts the file in place. Registration and lookup both go through
 * GlobalMeshWriterRegistry, so the first use of either builds the list with the built-in classes.
 */
#include "mesh/formats/Unit_QGM_MeshWriter.h"

#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_QGM_Mesh.h"

TQGM_MeshWriter::TQGM_MeshWriter(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName)
    : Stream(AStream), OwnsStream(AOwnsStream), SingleMesh(ASingleMesh), Name(AName)
{
    if (Stream == nullptr) {
        OwnsStream = false;
        throw Exception("mesh writer without stream");
    }
}

TQGM_MeshWriter::~TQGM_MeshWriter()
{
    if (OwnsStream)
        delete Stream;
    Stream = nullptr;
}

void TQGM_MeshWriter::CommitOutput()
{
    if (auto* Safe = dynamic_cast<TSafeFileStream*>(Stream))
        Safe->Commit();
}

void TQGM_MeshWriter::CheckSingleMesh()
{
    // The count rises only after the test, so a refused mesh is not counted; without SingleMesh
    // the number is unlimited.
    if (SingleMesh && FMeshesAdded > 0)
        throw Exception("more than one mesh for a single mesh export");
    ++FMeshesAdded;
}

void TQGM_MeshWriterRegistry::RegisterMeshWriter(const TQGM_MeshWriterClass& WriterClass)
{
    // Only the address is stored, so WriterClass must outlive the registry, as the static objects
    // of MeshWriterClassOf do.
    GlobalMeshWriterRegistry().Classes.push_back(&WriterClass);
}

const TQGM_MeshWriterClass* TQGM_MeshWriterRegistry::FindMeshWriter(int32_t FormatID)
{
    for (const TQGM_MeshWriterClass* C : GlobalMeshWriterRegistry().Classes)
        if (C->FormatID() == FormatID)
            return C;
    return nullptr;
}

TQGM_MeshWriterRegistry& GlobalMeshWriterRegistry()
{
    // Made with its built-in classes before anyone can look a class up; freed
    // at the end of the program.
    static const std::unique_ptr<TQGM_MeshWriterRegistry> Registry = [] {
        auto R = std::make_unique<TQGM_MeshWriterRegistry>();
        // The registry is passed in because RegisterMeshWriter would call GlobalMeshWriterRegistry
        // again while its static is still being initialised.
        RegisterBuiltInMeshWriters(*R);
        return R;
    }();
    return *Registry;
}

std::string MeshWriterFileNameWithoutFolder(const std::string& FileName)
{
    const size_t Slash = FileName.rfind('/');
    return Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
}

std::unique_ptr<TQGM_MeshWriter> CreateMeshWriterForFile(const TQGM_MeshWriterClass& WriterClass,
                                                         const std::string& FileName, bool SingleMesh)
{
    auto File = std::make_unique<TSafeFileStream>(FileName);
    std::unique_ptr<TQGM_MeshWriter> Writer =
        WriterClass.Create(File.get(), true, SingleMesh, MeshWriterFileNameWithoutFolder(FileName));
    // Without the release, File and the writer's destructor would both delete the stream.
    File.release(); // the writer owns it now
    return Writer;
}

void RestoreNodeIndexTags(TQGM_VirtualMesh& Mesh)
{
    const int32_t N = Mesh.GetNodeCount();
    for (int32_t i = 0; i < N; ++i) {
        // One wrong tag triggers a rewrite of all of them; when every tag fits, the mesh is only
        // read.
        if (Mesh.GetNode(i)->Tag != i) {
            for (int32_t j = 0; j < N; ++j)
                Mesh.GetNode(j)->Tag = j;
            return;
        }
    }
}

bool MatrixMirrors(const TMMatrix* Matrix)
{
    if (Matrix == nullptr)
        return false;
    const auto& m = Matrix->m;
    // Expanded along the first row. A diagonal of -1, 1, 1 gives -1 and mirrors; -1, -1, 1 gives
    // 1, a plain rotation. A singular matrix gives 0 and counts as not mirroring.
    const double Det = static_cast<double>(m[0][0]) * (static_cast<double>(m[1][1]) * m[2][2] -
                                                        static_cast<double>(m[1][2]) * m[2][1]) -
                       static_cast<double>(m[0][1]) * (static_cast<double>(m[1][0]) * m[2][2] -
                                                        static_cast<double>(m[1][2]) * m[2][0]) +
                       static_cast<double>(m[0][2]) * (static_cast<double>(m[1][0]) * m[2][1] -
                                                        static_cast<double>(m[1][1]) * m[2][0]);
    return Det < 0.0;
}

void TQGM_MeshWriterProgress::Step(int64_t Done)
{
    if (FProgress == nullptr || FTotal <= 0)
        return;
    // The division rounds down, so 199 of 200 gives 99, and 100 appears only once Done reaches
    // FTotal. FLast starts at -1, which lets 0 percent through as the first report.
    const auto P = static_cast<int32_t>(Done >= FTotal ? 100 : Done * 100 / FTotal);
    if (P == FLast)
        return;
    FLast = P;
    FProgress->SetProgressKeepCaption(P, std::string());
}
