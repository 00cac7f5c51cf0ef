#pragma once
// Export jobs: one job ties one mesh writer, and through it one output
// file, to the meshes that go into that file; a job list runs the jobs of
// one export in one pass and reports progress per mesh as
// "<job name> (<n>/<total>)", n counted over all jobs.
//
// The meshes of a job are (mesh, placement, name) entries. The mesh belongs
// to whoever filled the entry (the mesh manager or the parts tree) and must
// stay alive until the job has run; the placement is the entry's own copy.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_MeshWriter.h"

class TQGM_VirtualMesh;
class TProgressHandler;

class TQGM_MeshExportEntry : public TObject {
public:
    TQGM_MeshExportEntry(TQGM_VirtualMesh* AMesh, const TMMatrix* AMatrix, std::string AName);

    // The mesh; raises Exception "fatal error: empty mesh manager entry!"
    // when the entry holds none.
    TQGM_VirtualMesh& GetMesh() const;
    // Nil for the identity.
    const TMMatrix* GetMatrix() const { return Matrix.get(); }

    TQGM_VirtualMesh* Mesh;
    std::unique_ptr<TMMatrix> Matrix;
    // What names the part (its name or its UUID text).
    std::string Name;
};

// The meshes of a job, in insertion order.
class TQGM_MeshExportList : public TObject {
public:
    // Appends an entry; the matrix is copied (nil stays nil).
    void AddEntry(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, const std::string& Name);
    int32_t GetCount() const { return static_cast<int32_t>(FEntries.size()); }
    // Raises EListError "List index out of bounds (%d)" outside 0 .. count - 1.
    const TQGM_MeshExportEntry& GetEntry(int32_t Index) const;
    // Empties the list and copies every entry of Source in order.
    void Assign(const TQGM_MeshExportList& Source);
    void Clear() { FEntries.clear(); }

private:
    std::vector<std::unique_ptr<TQGM_MeshExportEntry>> FEntries;
};

class TQGM_MeshExporter : public TObject {
public:
    // Takes the writer over (created and configured by the caller) and
    // creates the empty mesh list.
    TQGM_MeshExporter(std::unique_ptr<TQGM_MeshWriter> AWriter, const std::string& AName);
    // Frees the writer (and with it the stream it owns: an uncommitted file
    // is deleted, the old file kept), then the meshes.
    ~TQGM_MeshExporter() override;
    TQGM_MeshExporter(const TQGM_MeshExporter&) = delete;
    TQGM_MeshExporter& operator=(const TQGM_MeshExporter&) = delete;

    TQGM_MeshExportList& Meshes() { return *FMeshes; }
    const TQGM_MeshExportList& Meshes() const { return *FMeshes; }

    // BeginExport; for every entry: the caption "%s (%d/%d)" (Name,
    // Offset + i + 1, Total) at 0 % (when Progress is given), then AddMesh
    // of its mesh and matrix; EndExport; then CommitOutput puts the file in
    // place. Any exception leaves at once (nothing is committed).
    void Export(TProgressHandler* Progress, int32_t Offset, int32_t Total);

    std::unique_ptr<TQGM_MeshWriter> Writer;
    std::string Name;
    // What keeps the meshes of the entries alive while the job lives (a
    // copy of the mesh container whose uses hold the mesh manager entries);
    // freed after the writer and the entries.
    std::vector<std::unique_ptr<TObject>> KeptAlive;

private:
    std::unique_ptr<TQGM_MeshExportList> FMeshes;
};

class TQGM_MeshExporterList : public TObject {
public:
    TQGM_MeshExporterList() = default;
    ~TQGM_MeshExporterList() override = default;

    // The list owns the job from now on.
    void Add(std::unique_ptr<TQGM_MeshExporter> Job);
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    // Raises EListError "List index out of bounds (%d)" outside 0 .. count - 1.
    TQGM_MeshExporter* GetJob(int32_t Index) const;
    // Runs every job in order with the running mesh number over all jobs; a
    // failing job's exception passes and the jobs after it do not run.
    void RunMeshExports(TProgressHandler* Progress);

    std::vector<std::unique_ptr<TQGM_MeshExporter>> Items;
};

// A job for one output file: a writer of the class on a new file for
// FileName (OwnsStream true, SingleMesh as given, name = the file name
// without folder) and a job of the same name, still without meshes. The
// file takes the place of an existing one only when the job has run
// through. Raises "Unable to create file "%s"" before any job exists.
std::unique_ptr<TQGM_MeshExporter> CreateMeshExporter(const TQGM_MeshWriterClass& WriterClass,
                                                      const std::string& FileName, bool SingleMesh);
