#pragma once
// Predicts what a reader that merges corners within a tolerance does to a
// mesh written with one set of corners per triangle: every corner is snapped
// to a grid whose cell is the tolerance, corners in neighbouring cells
// become one vertex (the first one stored wins), and the checker counts the
// triangles that collapse on the grid and the edge uses beyond the second.
//
// Grid cells are 64-bit: a part far from the origin at a small tolerance
// lies beyond 2^31 cells. The snapped cross product is exact in 128 bits.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "mesh/model/Unit_QGM_RecordChunks.h"

class TMMatrix;
class TModuleOptionMeshContainer;
class TModuleOptionMeshContainerEntry;
class TProgressHandler;
class TQGM_MeshManager;
class TQGM_MeshManagerEntry;
class TQGM_Mesh_Advanced;
class TQGM_VirtualMesh;

class TQGM_DegenerationChecker : public TObject {
public:
    // Cells beyond this magnitude are refused, so that differences of two
    // cells fit into 64 bits and their cross products into 128.
    static constexpr int64_t MaxCell = int64_t(1) << 60;

    // Raises "invalid grid size" unless AGridSize is finite and above 0.
    explicit TQGM_DegenerationChecker(float AGridSize);
    ~TQGM_DegenerationChecker() override = default;
    TQGM_DegenerationChecker(const TQGM_DegenerationChecker&) = delete;
    TQGM_DegenerationChecker& operator=(const TQGM_DegenerationChecker&) = delete;

    // Forgets grid points and edges; the counts and NextVertexID stay, so the
    // next meshes count as another file while the totals keep adding up.
    void Reset();
    // Every face of Mesh, its corners placed by Matrix when given. Raises
    // "coordinate is not finite" for a corner that is NaN or infinite and
    // "coordinate out of range" for one beyond MaxCell cells; the faces
    // before it stay counted.
    void AddMesh(TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix);

    float GetGridSize() const { return GridSize; }
    int32_t GetNextVertexID() const { return NextVertexID; }
    int32_t GetDegenerateFaceCount() const { return DegenerateFaceCount; }
    int32_t GetNonManifoldEdgeCount() const { return NonManifoldEdgeCount; }
    // Bytes held by the maps, with the corner answers of the largest
    // AddMesh so far (they are freed when it ends).
    int64_t GetMemoryUsage() const;

private:
    struct TGridPoint {
        int64_t X, Y, Z;
    };
    // Grid points are kept in blocks of BlockCells^3 cells: the neighbourhood
    // of a cell touches few blocks (mostly one), so a corner costs a few
    // lookups instead of 27.
    static constexpr int BlockShift = 4;
    struct TStoredPoint {
        TGridPoint Key;
        int32_t Id;
        int32_t Next; // next point of the same block, -1 at the end
    };
    // A block is known by the latest point stored in it, whose cell gives
    // the block exactly; the tag (hash bits the slot's place does not use)
    // spares most visits to that point. Eight bytes a slot keep the table of
    // a large part within the processor's last cache.
    struct TBlockSlot {
        uint32_t Tag;
        int32_t Head; // -1: empty
    };
    // Edges by their lower identifier: the first EdgesPerPoint higher ends
    // of each, as higher id * 2 + (used twice ? 1 : 0), 0 for a free entry.
    // Identifiers come in the order of the faces, so the edges of
    // neighbouring faces lie close together. More edges go to the table.
    static constexpr int EdgesPerPoint = 8;
    struct TEdgeBucket {
        uint32_t End[EdgesPerPoint];
    };
    // Lower id in the high half, higher id in the low half; 0: empty.
    // Identifiers stay below 2^31, so bit 31 is free and marks an edge
    // already used twice.
    using TEdgeSlot = uint64_t;
    static constexpr uint64_t UsedTwice = uint64_t(1) << 31;
    // Corner answers that can no longer change, per node of the mesh being
    // added (direct mapped on the node's address; a clash only costs the
    // full search).
    struct TNodeAnswer {
        const void* Node;
        int32_t Id;
    };

    TGridPoint SnapCorner(float X, float Y, float Z) const;
    // Also says whether the answer lies in G's own cell: then no point can
    // be stored in G's neighbourhood any more, so G's answer is final.
    int32_t FindOrAddGridPoint(const TGridPoint& G, bool& Final);
    static uint64_t BlockHash(const TGridPoint& B);
    // The slot of the block, or the empty slot where it belongs.
    size_t FindBlockSlot(const TGridPoint& B, uint64_t Hash) const;
    void AddEdge(int32_t A, int32_t B);
    void GrowBlocks(size_t Slots);
    void GrowEdges(size_t Slots);
    size_t EdgeHome(uint64_t Key) const;
    void Reserve(int32_t FaceCount);

    float GridSize;
    int32_t NextVertexID = 1;
    int32_t DegenerateFaceCount = 0;
    int32_t NonManifoldEdgeCount = 0;
    // Open addressing with linear probing; sizes are powers of two, at most
    // half full. The tables of a large part are tens of MiB looked up at
    // random: on huge pages their lookups miss the TLB far less often.
    template <class T>
    using TTable = std::vector<T, TMappedArrayAllocator<T>>;
    TTable<TStoredPoint> GridPoints;
    TTable<TBlockSlot> Blocks;
    size_t BlockCount = 0;
    // The identifier of GridPoints[0]; bucket i belongs to FirstId + i.
    int32_t FirstId = 1;
    TTable<TEdgeBucket> EdgeBuckets;
    TTable<TEdgeSlot> Edges;
    size_t EdgeCount = 0;
    TTable<TNodeAnswer> Answers; // only during AddMesh
    size_t MostAnswers = 0;
};

// ---- repair pipelines of the export -------------------------------------
//
// Both copy the placed meshes into a new basic mesh, split the edges of
// 0.95 x 32000 x Tolerance or more (so the integer grid accepts every edge),
// rebuild the copy on an integer grid of two cells of Tolerance whose
// points are the check's cell centres (no two corners of the result lie in
// neighbouring cells), remove the faces that are degenerate there, give
// edges that join the same two points nodes of their own, and add the
// result to Manager as a new entry without UUID and not read from a file.
// The inputs are only read; corners move by at most Tolerance per axis.
//
// Progress goes to Progress (when given) within its current interval: the
// merged pipeline places each mesh as a step of its own, then both run the
// four steps on the copy, each a nested interval, so a caller that opens an
// interval per mesh sees one rising bar. IsCancelled (when set) is asked
// before every step (the merged pipeline asks count + 4 times, the single
// one 5 times); a cancelled run answers nil, adds nothing and leaves the
// handler's intervals as it found them.
// A tolerance below TDegenerateFaceRemoval::MinTolerance (or NaN) works at
// that smallest tolerance. Errors of the integer mesh and refusals of the
// mesh manager pass to the caller.

using TRepairCancelQuery = std::function<bool()>;

TQGM_MeshManagerEntry* RepairMeshesMergedForExport(const TModuleOptionMeshContainer& Meshes, float Tolerance,
                                                   TQGM_MeshManager& Manager, TProgressHandler* Progress = nullptr,
                                                   const TRepairCancelQuery& IsCancelled = {});
TQGM_MeshManagerEntry* RepairMeshForExport(const TModuleOptionMeshContainerEntry& Entry, float Tolerance,
                                           TQGM_MeshManager& Manager, TProgressHandler* Progress = nullptr,
                                           const TRepairCancelQuery& IsCancelled = {});

// ---- repair of the single-part check -------------------------------------
//
// The check dialog's repair: a copy of Mesh goes through the degenerate-face
// removal at Tolerance, the result is welded as a reader of the file welds
// it and counted again. Mesh is only read, so a failure or a cancelled run
// leaves it (and the counts shown for it) as they were.
//
// Five steps, each a nested interval of Progress's current one (when
// given): the copy, the removal's integer rebuild, the removal, the weld
// and the count. IsCancelled (when set) is asked before every step; a
// cancelled run answers a null Mesh and leaves the handler's intervals as
// it found them. The removal's errors pass to the caller.

struct TCheckedRepairResult {
    std::unique_ptr<TQGM_Mesh_Advanced> Mesh;
    int32_t DegeneratedFaceCount = 0;
    int32_t NonManifoldEdgeCount = 0;
};

TCheckedRepairResult RepairMeshForExportCheck(TQGM_Mesh_Advanced& Mesh, float Tolerance,
                                              TProgressHandler* Progress = nullptr,
                                              const TRepairCancelQuery& IsCancelled = {});
