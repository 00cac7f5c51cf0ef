#include "mesh/formats/Unit_QGM_DegenerationChecker.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_DegenerateFaceRemoval.h"

namespace {

constexpr size_t InitialSlots = 1024;

inline uint64_t Mix(uint64_t H)
{
    H ^= H >> 33;
    H *= 0xff51afd7ed558ccdULL;
    H ^= H >> 33;
    H *= 0xc4ceb9fe1a85ec53ULL;
    H ^= H >> 33;
    return H;
}

} // namespace

TQGM_DegenerationChecker::TQGM_DegenerationChecker(float AGridSize) : GridSize(AGridSize)
{
    if (!(std::isfinite(AGridSize) && AGridSize > 0.0f))
        throw Exception("invalid grid size");
    Reset();
}

void TQGM_DegenerationChecker::Reset()
{
    GridPoints.clear();
    GridPoints.shrink_to_fit();
    EdgeBuckets.clear();
    EdgeBuckets.shrink_to_fit();
    FirstId = NextVertexID;
    Blocks.assign(InitialSlots, TBlockSlot{0, -1});
    BlockCount = 0;
    Edges.assign(InitialSlots, TEdgeSlot{0});
    EdgeCount = 0;
}

int64_t TQGM_DegenerationChecker::GetMemoryUsage() const
{
    return static_cast<int64_t>(GridPoints.capacity() * sizeof(TStoredPoint) + Blocks.capacity() * sizeof(TBlockSlot) +
                                EdgeBuckets.capacity() * sizeof(TEdgeBucket) + Edges.capacity() * sizeof(TEdgeSlot) +
                                MostAnswers * sizeof(TNodeAnswer));
}

TQGM_DegenerationChecker::TGridPoint TQGM_DegenerationChecker::SnapCorner(float X, float Y, float Z) const
{
    const float c[3] = {X, Y, Z};
    int64_t g[3];
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(c[k]))
            throw Exception("coordinate is not finite");
        const double q = std::floor(static_cast<double>(c[k]) / static_cast<double>(GridSize));
        // Checked before the conversion: an out-of-range one is undefined.
        if (!(q >= -static_cast<double>(MaxCell) && q <= static_cast<double>(MaxCell)))
            throw Exception("coordinate out of range");
        g[k] = static_cast<int64_t>(q);
    }
    return TGridPoint{g[0], g[1], g[2]};
}

uint64_t TQGM_DegenerationChecker::BlockHash(const TGridPoint& B)
{
    return Mix(static_cast<uint64_t>(B.X >> 1) * 0x9E3779B97F4A7C15ULL ^
               static_cast<uint64_t>(B.Y >> 1) * 0xC2B2AE3D27D4EB4FULL ^
               static_cast<uint64_t>(B.Z >> 1) * 0x165667B19E3779F9ULL);
}

size_t TQGM_DegenerationChecker::FindBlockSlot(const TGridPoint& B, uint64_t Hash) const
{
    const size_t mask = Blocks.size() - 1;
    // Blocks of one 2 x 2 x 2 group share a run of 8 slots (one cache
    // line): the blocks of one neighbourhood search are mostly there.
    // Larger runs would not be filled by a surface and make the probe
    // sequences long.
    const uint64_t local = static_cast<uint64_t>(((B.X & 1) << 2) | ((B.Y & 1) << 1) | (B.Z & 1));
    const uint32_t tag = static_cast<uint32_t>(Hash >> 32);
    size_t i = static_cast<size_t>((Hash << 3) | local) & mask;
    for (;;) {
        const TBlockSlot& s = Blocks[i];
        if (s.Head < 0)
            return i;
        if (s.Tag == tag) {
            const TGridPoint& p = GridPoints[static_cast<size_t>(s.Head)].Key;
            if ((p.X >> BlockShift) == B.X && (p.Y >> BlockShift) == B.Y && (p.Z >> BlockShift) == B.Z)
                return i;
        }
        i = (i + 1) & mask;
    }
}

void TQGM_DegenerationChecker::GrowBlocks(size_t Slots)
{
    TTable<TBlockSlot> old(Slots, TBlockSlot{0, -1});
    old.swap(Blocks);
    for (const TBlockSlot& s : old) {
        if (s.Head < 0)
            continue;
        const TGridPoint& p = GridPoints[static_cast<size_t>(s.Head)].Key;
        const TGridPoint block{p.X >> BlockShift, p.Y >> BlockShift, p.Z >> BlockShift};
        Blocks[FindBlockSlot(block, BlockHash(block))] = s;
    }
}

int32_t TQGM_DegenerationChecker::FindOrAddGridPoint(const TGridPoint& G, bool& Final)
{
    // Corners in any of the 26 neighbouring cells are one vertex. Of the
    // stored neighbours the first in the visiting order wins: dx outermost,
    // dz innermost, each rising from -1 to 1, i.e. the smallest
    // (dx + 1) * 9 + (dy + 1) * 3 + (dz + 1).
    // Arithmetic shifts of the cells round towards minus infinity.
    const int64_t bx0 = (G.X - 1) >> BlockShift, bx1 = (G.X + 1) >> BlockShift;
    const int64_t by0 = (G.Y - 1) >> BlockShift, by1 = (G.Y + 1) >> BlockShift;
    const int64_t bz0 = (G.Z - 1) >> BlockShift, bz1 = (G.Z + 1) >> BlockShift;
    const TGridPoint block{G.X >> BlockShift, G.Y >> BlockShift, G.Z >> BlockShift};
    int32_t bestOrder = 27;
    int32_t bestId = 0;
    size_t own = 0; // the slot of G's block, which is always searched
    for (int64_t bx = bx0; bx <= bx1; ++bx)
        for (int64_t by = by0; by <= by1; ++by)
            for (int64_t bz = bz0; bz <= bz1; ++bz) {
                const TGridPoint b{bx, by, bz};
                const size_t at = FindBlockSlot(b, BlockHash(b));
                if (bx == block.X && by == block.Y && bz == block.Z)
                    own = at;
                const TBlockSlot& slot = Blocks[at];
                for (int32_t i = slot.Head; i >= 0; i = GridPoints[static_cast<size_t>(i)].Next) {
                    const TStoredPoint& p = GridPoints[static_cast<size_t>(i)];
                    const int64_t dx = p.Key.X - G.X, dy = p.Key.Y - G.Y, dz = p.Key.Z - G.Z;
                    if (dx < -1 || dx > 1 || dy < -1 || dy > 1 || dz < -1 || dz > 1)
                        continue;
                    const int32_t order = static_cast<int32_t>((dx + 1) * 9 + (dy + 1) * 3 + (dz + 1));
                    if (order < bestOrder) {
                        bestOrder = order;
                        bestId = p.Id;
                    }
                }
            }
    // Order 13 is G's own cell.
    Final = bestOrder == 13;
    if (bestId != 0)
        return bestId;
    Final = true;
    size_t at = own;
    if (Blocks[at].Head < 0) {
        const uint64_t hash = BlockHash(block);
        if ((BlockCount + 1) * 2 > Blocks.size()) {
            GrowBlocks(Blocks.size() * 2);
            at = FindBlockSlot(block, hash);
        }
        Blocks[at].Tag = static_cast<uint32_t>(hash >> 32);
        ++BlockCount;
    }
    const int32_t id = NextVertexID++;
    GridPoints.push_back(TStoredPoint{G, id, Blocks[at].Head});
    EdgeBuckets.push_back(TEdgeBucket{});
    Blocks[at].Head = static_cast<int32_t>(GridPoints.size() - 1);
    return id;
}

size_t TQGM_DegenerationChecker::EdgeHome(uint64_t Key) const
{
    // Identifiers are given in the order the faces come, so the edges of
    // nearby identifiers share runs of slots: 32 lower identifiers with 8
    // slots each.
    const uint64_t lo = Key >> 32;
    return static_cast<size_t>((Mix(lo >> 5) << 8) | ((lo & 31) << 3) | (Key & 7)) & (Edges.size() - 1);
}

void TQGM_DegenerationChecker::GrowEdges(size_t Slots)
{
    TTable<TEdgeSlot> old(Slots, TEdgeSlot{0});
    old.swap(Edges);
    const size_t mask = Edges.size() - 1;
    for (const TEdgeSlot s : old) {
        if (s == 0)
            continue;
        size_t i = EdgeHome(s & ~UsedTwice);
        while (Edges[i] != 0)
            i = (i + 1) & mask;
        Edges[i] = s;
    }
}

void TQGM_DegenerationChecker::AddEdge(int32_t A, int32_t B)
{
    const uint32_t lo = static_cast<uint32_t>(A < B ? A : B);
    const uint32_t hi = static_cast<uint32_t>(A < B ? B : A);
    TEdgeBucket& bucket = EdgeBuckets[lo - static_cast<uint32_t>(FirstId)];
    for (uint32_t& e : bucket.End) {
        if (e == 0) {
            e = hi << 1;
            return;
        }
        if ((e >> 1) == hi) {
            if ((e & 1) != 0)
                ++NonManifoldEdgeCount;
            else
                e |= 1;
            return;
        }
    }
    const uint64_t key = (static_cast<uint64_t>(lo) << 32) | hi;
    if ((EdgeCount + 1) * 2 > Edges.size())
        GrowEdges(Edges.size() * 2);
    const size_t mask = Edges.size() - 1;
    size_t i = EdgeHome(key);
    for (;;) {
        TEdgeSlot& s = Edges[i];
        if (s == 0) {
            s = key;
            ++EdgeCount;
            return;
        }
        if ((s & ~UsedTwice) == key) {
            if ((s & UsedTwice) != 0)
                ++NonManifoldEdgeCount;
            else
                s |= UsedTwice;
            return;
        }
        i = (i + 1) & mask;
    }
}

void TQGM_DegenerationChecker::Reserve(int32_t FaceCount)
{
    // A closed mesh has about half as many vertices as faces; growing to
    // that at once saves the repeated rehashing. Its vertices are the lower
    // end of three edges on average, so the edge table is rarely needed.
    auto slotsFor = [](size_t Entries) {
        size_t n = InitialSlots;
        while (n < Entries * 2)
            n *= 2;
        return n;
    };
    const size_t faces = FaceCount > 0 ? static_cast<size_t>(FaceCount) : 0;
    const size_t blocks = slotsFor(BlockCount + faces / 2);
    if (blocks > Blocks.size())
        GrowBlocks(blocks);
    GridPoints.reserve(GridPoints.size() + faces / 2);
    EdgeBuckets.reserve(EdgeBuckets.size() + faces / 2);
}

void TQGM_DegenerationChecker::AddMesh(TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix)
{
    const int32_t count = Mesh.GetFaceCount();
    Reserve(count);
    // A node of a closed mesh is a corner of about six faces; once its
    // answer is final the later corners skip the neighbourhood search.
    // Nodes are mostly allocated in runs, so their addresses spread evenly
    // over a table of a power of two at least the node count.
    size_t answerSlots = 1;
    while (answerSlots < static_cast<size_t>(std::max(Mesh.GetNodeCount(), 1)))
        answerSlots *= 2;
    Answers.assign(answerSlots, TNodeAnswer{nullptr, 0});
    MostAnswers = std::max(MostAnswers, answerSlots);
    const size_t answerMask = answerSlots - 1;
    struct TAnswersScope {
        TTable<TNodeAnswer>& A;
        ~TAnswersScope()
        {
            A.clear();
            A.shrink_to_fit();
        }
    } answersScope{Answers};
    for (int32_t f = 0; f < count; ++f) {
        const TMeshFace* face = Mesh.GetFace(f);
        if (!IsFaceLive(face))
            continue;
        TMeshNode* n[3];
        GetFaceNodes(face, n[0], n[1], n[2]);
        TGridPoint g[3];
        int32_t id[3];
        for (int k = 0; k < 3; ++k) {
            TNodeAnswer& a = Answers[(reinterpret_cast<uintptr_t>(n[k]) / sizeof(TMeshNode)) & answerMask];
            if (a.Node == n[k]) {
                // A final answer lies in the corner's own cell: the stored
                // point's cell is the corner's.
                id[k] = a.Id;
                g[k] = GridPoints[static_cast<size_t>(a.Id - FirstId)].Key;
                continue;
            }
            float x = n[k]->X, y = n[k]->Y, z = n[k]->Z;
            if (Matrix != nullptr)
                Matrix->TransformXYZ(x, y, z);
            g[k] = SnapCorner(x, y, z);
            bool final = false;
            id[k] = FindOrAddGridPoint(g[k], final);
            if (final)
                a = TNodeAnswer{n[k], id[k]};
        }
        // The face's own snapped corners decide, not the merged vertices.
        const __int128 e1x = g[1].X - g[0].X, e1y = g[1].Y - g[0].Y, e1z = g[1].Z - g[0].Z;
        const __int128 e2x = g[2].X - g[0].X, e2y = g[2].Y - g[0].Y, e2z = g[2].Z - g[0].Z;
        if (e1y * e2z - e1z * e2y == 0 && e1z * e2x - e1x * e2z == 0 && e1x * e2y - e1y * e2x == 0)
            ++DegenerateFaceCount;
        for (int k = 0; k < 3; ++k)
            AddEdge(id[k], id[(k + 1) % 3]);
    }
}

namespace {

// Every step is a sub-interval of the range the caller gives, so a caller
// that gives each mesh an interval of its own sees one rising bar over all
// of them. Intervals still open when a run stops (cancelled or raised) are
// closed, so the caller's own intervals stay as they were.
class TRepairSteps {
public:
    TRepairSteps(TProgressHandler* AProgress, const TRepairCancelQuery& AIsCancelled)
        : Progress(AProgress), IsCancelled(AIsCancelled)
    {
        if (Progress != nullptr)
            Caption = GetText("FORM_DEFAULT_STLEXPORT_REPAIRPROGRESS");
    }
    ~TRepairSteps()
    {
        try {
            while (Depth > 0)
                End();
        } catch (...) {
            // A failing progress display must not end the program here.
        }
    }
    TRepairSteps(const TRepairSteps&) = delete;
    TRepairSteps& operator=(const TRepairSteps&) = delete;

    // False when the user asked to stop; otherwise the step from here to
    // EndPercent of the enclosing interval is opened.
    bool Begin(float EndPercent)
    {
        if (IsCancelled && IsCancelled())
            return false;
        Open(EndPercent);
        return true;
    }
    // A group of steps, which asks nothing itself.
    void Open(float EndPercent)
    {
        ++Depth;
        if (Progress != nullptr) {
            Progress->PushInterval(EndPercent);
            Progress->SetProgress(0, Caption);
        }
    }
    void End()
    {
        --Depth;
        if (Progress != nullptr)
            Progress->PopInterval();
    }

private:
    TProgressHandler* Progress;
    const TRepairCancelQuery& IsCancelled;
    std::string Caption;
    int32_t Depth = 0;
};

void ShiftNodes(TQGM_VirtualMesh& Mesh, float By)
{
    const int32_t count = Mesh.GetNodeCount();
    for (int32_t i = 0; i < count; ++i) {
        TMeshNode* n = Mesh.GetNode(i);
        if (n == nullptr)
            continue;
        n->X += By;
        n->Y += By;
        n->Z += By;
    }
}

// Grid cells searched around an edge's split point for a free one.
constexpr int32_t DuplicateEdgeSearchRadius = 5;

// Merging coincident nodes can leave edges whose faces are gone; their
// nodes would reach the part without a face.
void DropEdgesWithoutFaces(TIntegerMesh& Mesh)
{
    const int32_t count = Mesh.EdgeCount();
    for (int32_t i = 0; i < count; ++i) {
        TIntegerEdge* e = Mesh.GetEdge(i);
        if (IntegerEdgeIsLive(e) && e->Face1 == nullptr && e->Face2 == nullptr)
            Mesh.DeleteEdge(e);
    }
}

// The share of the bar for placing the copy; the four steps on it take
// the rest in equal parts.
constexpr float CopyShare = 20.0f;

// Steps A to D on the placed copy.
TQGM_MeshManagerEntry* RepairCopy(std::unique_ptr<TQGM_BasicMesh> Mesh, float Tolerance, TQGM_MeshManager& Manager,
                                  TRepairSteps& Steps)
{
    if (!(Tolerance >= TDegenerateFaceRemoval::MinTolerance))
        Tolerance = TDegenerateFaceRemoval::MinTolerance;
    if (!Steps.Begin(40))
        return nullptr;
    {
        TQGM_Mesh_Advanced advanced(Mesh.get(), false);
        const float maxLength = TDegenerateFaceRemoval::SplitFactor * Tolerance;
        // Far-off or infinite corners would make the split run for ever.
        CheckLongEdgeSplitSize(advanced, maxLength, TDegenerateFaceRemoval::MaxSplitFaceCount);
        advanced.SplitLongEdges(nullptr, maxLength);
    }
    Steps.End();
    if (!Steps.Begin(60))
        return nullptr;
    // A reader fuses corners whose cells are neighbours, so corners one cell
    // apart on a grid of the tolerance still collapse in the file. The
    // rebuild therefore works on a grid of two cells whose points are the
    // centres of the check's cells (x -> 2 T floor((x + T/2) / 2T) + T/2):
    // distinct points lie two cells apart, never on a cell border, and
    // move by at most one tolerance per axis, as on the plain grid.
    const float halfCell = 0.5f * Tolerance;
    ShiftNodes(*Mesh, halfCell);
    auto integer = std::make_unique<TIntegerMesh>(*Mesh, 2.0f * Tolerance, false);
    Mesh.reset();
    Steps.End();
    if (!Steps.Begin(80))
        return nullptr;
    integer->RemoveDegenerateFaces();
    // Edges that join the same two grid points are one edge in the file,
    // used by more than two triangles: each gets a node of its own nearby.
    // Where no free grid point is near, the edge stays and the next check
    // shows it.
    integer->SeparateDuplicateEdges(DuplicateEdgeSearchRadius);
    DropEdgesWithoutFaces(*integer);
    integer->Compact(2);
    Steps.End();
    // The last chance to stop: once the entry exists the run is done.
    if (!Steps.Begin(100))
        return nullptr;
    auto result = std::make_unique<TQGM_BasicMesh>();
    integer->ToMesh(*result);
    integer.reset();
    ShiftNodes(*result, halfCell);
    TQGM_MeshManagerEntry* entry = Manager.AddMesh(std::unique_ptr<TQGM_VirtualMesh>(std::move(result)), nullptr, false);
    Steps.End();
    return entry;
}

} // namespace

TQGM_MeshManagerEntry* RepairMeshesMergedForExport(const TModuleOptionMeshContainer& Meshes, float Tolerance,
                                                   TQGM_MeshManager& Manager, TProgressHandler* Progress,
                                                   const TRepairCancelQuery& IsCancelled)
{
    TRepairSteps steps(Progress, IsCancelled);
    // The placed copies, each mesh a step of its own (as the container's
    // AppendAllMeshes places them).
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    const int32_t count = Meshes.GetCount();
    steps.Open(CopyShare);
    for (int32_t i = 0; i < count; ++i) {
        if (!steps.Begin(100.0f * static_cast<float>(i + 1) / static_cast<float>(count)))
            return nullptr;
        const TModuleOptionMeshContainerEntry& e = Meshes.GetEntry(i);
        mesh->AddMesh(*e.GetMeshManagerEntry()->GetMesh(), &e.GetMatrix(), false);
        steps.End();
    }
    steps.End();
    return RepairCopy(std::move(mesh), Tolerance, Manager, steps);
}

TQGM_MeshManagerEntry* RepairMeshForExport(const TModuleOptionMeshContainerEntry& Entry, float Tolerance,
                                           TQGM_MeshManager& Manager, TProgressHandler* Progress,
                                           const TRepairCancelQuery& IsCancelled)
{
    TRepairSteps steps(Progress, IsCancelled);
    if (!steps.Begin(CopyShare))
        return nullptr;
    TQGM_MeshManagerEntry* source = Entry.GetMeshManagerEntry();
    if (source == nullptr)
        throw Exception("invalid mesh manager entry");
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    mesh->AddMesh(*source->GetMesh(), &Entry.GetMatrix(), false);
    steps.End();
    return RepairCopy(std::move(mesh), Tolerance, Manager, steps);
}

TCheckedRepairResult RepairMeshForExportCheck(TQGM_Mesh_Advanced& Mesh, float Tolerance, TProgressHandler* Progress,
                                              const TRepairCancelQuery& IsCancelled)
{
    TRepairSteps steps(Progress, IsCancelled);
    TCheckedRepairResult r;
    // The removal consumes its input: it gets a copy.
    if (!steps.Begin(10))
        return r;
    std::unique_ptr<TQGM_BasicMesh> copy = TQGM_BasicMesh::Clone(Mesh);
    steps.End();
    if (!steps.Begin(45))
        return r;
    TDegenerateFaceRemoval removal(std::move(copy), Tolerance);
    steps.End();
    if (!steps.Begin(75))
        return r;
    removal.Execute();
    std::unique_ptr<TQGM_BasicMesh> result(removal.TakeResult());
    if (result == nullptr)
        throw Exception("degenerate face removal gave no result");
    steps.End();
    if (!steps.Begin(90))
        return r;
    auto repaired = std::make_unique<TQGM_Mesh_Advanced>(result.get(), true);
    result.release();
    repaired->MergeCoincidentNodes();
    steps.End();
    if (!steps.Begin(100))
        return r;
    const int32_t edges = repaired->CountDuplicateEdges();
    const int32_t faces = repaired->CountFacesWithTinyEdges();
    steps.End();
    r.Mesh = std::move(repaired);
    r.NonManifoldEdgeCount = edges;
    r.DegeneratedFaceCount = faces;
    return r;
}
