#include "mesh/boolean/Unit_BooleanRunner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <exception>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_IntegerBucketTree.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/boolean/Unit_QGB_RoundedFaces.h"
#include "mesh/boolean/Unit_CalculationThread_Boolean.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QGM_MeshShares.h"

namespace {

// True when M had an edge that long.
bool SplitLong(TQGM_BasicMesh& M, float GridUnit)
{
    // Keeps every edge inside the integer mesh's length limit. The split's
    // own test comes first: with no edge that long, the split would change
    // nothing but the face tags (which nothing after it reads), and the
    // incidence lists of the whole mesh that it builds are not needed.
    const float limit = GridUnit * 0.95f * 32000.0f;
    std::atomic<bool> any{false};
    meshshares::Run(M.GetEdgeCount(), 1 << 15, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last && !any.load(std::memory_order_relaxed); ++i) {
            const TMeshEdge* e = M.GetEdge(i);
            if (IsEdgeLive(e) && GetEdgeLength(e) >= limit)
                any.store(true, std::memory_order_relaxed);
        }
    });
    if (!any.load())
        return false;
    TQGM_Mesh_Advanced advanced(&M, false);
    advanced.SplitLongEdges(nullptr, limit);
    return true;
}

// Whether the copy of the part under its matrix would have an edge that
// SplitLong splits, from the part itself.
bool PartNeedsSplit(const TBooleanOperand& Part, float GridUnit)
{
    const float limit = GridUnit * 0.95f * 32000.0f;
    TQGM_VirtualMesh& m = *Part.Mesh;
    auto isLong = [&Part, limit](const TMeshEdge* e) {
        if (Part.Matrix == nullptr)
            return GetEdgeLength(e) >= limit;
        // The ends as the copy has them.
        TMeshNode a{e->Node1->X, e->Node1->Y, e->Node1->Z, 0}, b{e->Node2->X, e->Node2->Y, e->Node2->Z, 0};
        Part.Matrix->TransformXYZ(a.X, a.Y, a.Z);
        Part.Matrix->TransformXYZ(b.X, b.Y, b.Z);
        TMeshEdge copy = *e;
        copy.Node1 = &a;
        copy.Node2 = &b;
        return GetEdgeLength(&copy) >= limit;
    };
    std::atomic<bool> any{false};
    auto look = [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last && !any.load(std::memory_order_relaxed); ++i)
            if (const TMeshEdge* e = m.GetEdge(i); IsEdgeLive(e) && isLong(e))
                any.store(true, std::memory_order_relaxed);
    };
    // Records of a basic mesh are only read here; another kind of mesh
    // is asked on this thread alone.
    if (dynamic_cast<TQGM_BasicMesh*>(&m) != nullptr)
        meshshares::Run(m.GetEdgeCount(), 1 << 15, look);
    else
        look(0, m.GetEdgeCount());
    return any.load();
}

// Whether the copy of the subtracted parts (role 2) under their matrices
// would have an edge that SplitLong splits, from the parts themselves.
bool SubtractedSideNeedsSplit(const std::vector<TBooleanOperand>& Operands, float GridUnit)
{
    for (const TBooleanOperand& p : Operands)
        if (p.Mesh != nullptr && p.Role == 2 && PartNeedsSplit(p, GridUnit))
            return true;
    return false;
}

bool HasLiveFace(TQGM_VirtualMesh& M)
{
    for (int32_t i = 0; i < M.GetFaceCount(); ++i)
        if (IsFaceLive(M.GetFace(i)))
            return true;
    return false;
}

// The part's volume under its matrix as GetVolumeAndArea gives it: each
// face's share (from shares on threads where helpers may run) is summed in
// face order as there.
float PartVolume(TQGM_VirtualMesh& M, const TMMatrix* Matrix)
{
    if (dynamic_cast<TQGM_BasicMesh*>(&M) == nullptr)
        return M.GetVolume(Matrix);
    const int32_t n = M.GetFaceCount();
    int32_t firstLive = 0;
    while (firstLive < n && !IsFaceLive(M.GetFace(firstLive)))
        ++firstLive;
    if (firstLive == n)
        return 0.0f;
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(M.GetFace(firstLive), v1, v2, v3);
    const TVector3f reference{v1->X, v1->Y, v1->Z};
    double volume = 0.0;
    if (!meshshares::HelpersAllowed()) {
        for (int32_t i = firstLive; i < n; ++i)
            if (const TMeshFace* f = M.GetFace(i); IsFaceLive(f))
                volume += GetFaceVolume(f, Matrix, reference);
        return static_cast<float>(volume);
    }
    std::vector<float> shares(static_cast<size_t>(n), 0.0f);
    meshshares::Run(n - firstLive, 1 << 14, [&](int32_t First, int32_t Last) {
        for (int32_t i = firstLive + First; i < firstLive + Last; ++i)
            if (const TMeshFace* f = M.GetFace(i); IsFaceLive(f))
                shares[static_cast<size_t>(i)] = GetFaceVolume(f, Matrix, reference);
    });
    for (int32_t i = firstLive; i < n; ++i)
        if (IsFaceLive(M.GetFace(i)))
            volume += shares[static_cast<size_t>(i)];
    return static_cast<float>(volume);
}

void Append(TQGM_BasicMesh& Target, const TBooleanOperand& Part, bool Flip)
{
    TQGM_VirtualMesh& source = *Part.Mesh;
    for (int32_t i = 0; i < source.GetNodeCount(); ++i)
        source.GetNode(i)->Tag = i;
    const float volume = PartVolume(source, Part.Matrix);
    Target.AddMesh(source, Part.Matrix, volume < 0.0f ? !Flip : Flip);
}

} // namespace

namespace {

// Nodes [First, First + Count) of a merged mesh came from an operand of
// this number.
struct TNodeRange {
    int32_t First, Count, Group;
};

// MergeBooleanOperands; with Groups (one number per operand) NodeGroups
// gets the number of each merged node that was copied from an operand, 0
// for the nodes the splits added.
std::unique_ptr<TQGM_BasicMesh> MergeOperands(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                                              float GridUnit, int32_t& PartCount, const std::vector<int32_t>* Groups,
                                              std::vector<int32_t>* NodeGroups)
{
    PartCount = 0;
    std::vector<TNodeRange> ranges;
    auto append = [&](TQGM_BasicMesh& Target, size_t I, bool Flip) {
        const int32_t first = Target.GetNodeCount();
        Append(Target, Operands[I], Flip);
        if (Groups != nullptr)
            ranges.push_back({first, Target.GetNodeCount() - first, (*Groups)[I]});
        ++PartCount;
    };
    auto m1 = std::make_unique<TQGM_BasicMesh>();
    for (size_t i = 0; i < Operands.size(); ++i) {
        const TBooleanOperand& p = Operands[i];
        if (p.Mesh != nullptr && (p.Role == 1 || (p.Role == 2 && Operation != 1)))
            append(*m1, i, false);
    }
    bool split = SplitLong(*m1, GridUnit);
    if (Operation == 1 && !SubtractedSideNeedsSplit(Operands, GridUnit)) {
        // Copied straight into m1, the subtracted side gets the records
        // that the copy of its own merged form would give: that form would
        // hold exactly the nodes its live edges use, so its copy takes all
        // of them, its edges and faces in their order and unflipped.
        bool anyFace = false;
        for (const TBooleanOperand& p : Operands)
            anyFace = anyFace || (p.Mesh != nullptr && p.Role == 2 && HasLiveFace(*p.Mesh));
        for (size_t i = 0; i < Operands.size(); ++i)
            if (Operands[i].Mesh != nullptr && Operands[i].Role == 2) {
                if (anyFace)
                    append(*m1, i, true);
                else
                    ++PartCount; // a side without faces still counts its parts
            }
    } else if (Operation == 1) {
        TQGM_BasicMesh m2;
        const size_t firstRange = ranges.size();
        for (size_t i = 0; i < Operands.size(); ++i)
            if (Operands[i].Mesh != nullptr && Operands[i].Role == 2)
                append(m2, i, true);
        if (m2.GetFaceCount() > 0) {
            split = SplitLong(m2, GridUnit) || split;
            for (int32_t i = 0; i < m2.GetNodeCount(); ++i)
                m2.GetNode(i)->Tag = i;
            if (Groups != nullptr) {
                // AddMesh copies the nodes that live edges use, in order.
                std::vector<int32_t> to(static_cast<size_t>(m2.GetNodeCount()), -1);
                for (int32_t i = 0; i < m2.GetEdgeCount(); ++i)
                    if (const TMeshEdge* e = m2.GetEdge(i); IsEdgeLive(e))
                        to[static_cast<size_t>(e->Node1->Tag)] = to[static_cast<size_t>(e->Node2->Tag)] = 0;
                int32_t next = m1->GetNodeCount();
                for (int32_t& t : to)
                    if (t == 0)
                        t = next++;
                std::vector<TNodeRange> moved;
                for (size_t r = firstRange; r < ranges.size(); ++r)
                    for (int32_t i = ranges[r].First; i < ranges[r].First + ranges[r].Count; ++i) {
                        const int32_t n = to[static_cast<size_t>(i)];
                        if (n < 0)
                            continue;
                        if (!moved.empty() && moved.back().Group == ranges[r].Group &&
                            moved.back().First + moved.back().Count == n)
                            ++moved.back().Count;
                        else
                            moved.push_back({n, 1, ranges[r].Group});
                    }
                ranges.resize(firstRange);
                ranges.insert(ranges.end(), moved.begin(), moved.end());
            }
            m1->AddMesh(m2, nullptr, false);
        } else
            ranges.resize(firstRange);
    }
    m1->OrientShellsByMajorityArea();
    // Copying a side without a matrix and flipping faces keep every edge's
    // length: with no long edge in either side there is none now.
    if (split)
        SplitLong(*m1, GridUnit);
    if (NodeGroups != nullptr) {
        NodeGroups->assign(static_cast<size_t>(m1->GetNodeCount()), 0);
        for (const TNodeRange& r : ranges)
            std::fill_n(NodeGroups->begin() + r.First, r.Count, r.Group);
    }
    return m1;
}

} // namespace

namespace {

// The integer mesh that TIntegerMesh(MergeOperands(...), GridUnit, false)
// gives, with the same part count and node groups, made straight from the
// parts where that merge is a plain copy: basic meshes with live records,
// no edge to split, and shells that need no orienting (the copy's faces
// all agree across their edges, and its areas, from nodes on the grid,
// are finite). nil otherwise, and the merge decides; the parts' tags are
// then written as the merge writes them.
std::unique_ptr<TIntegerMesh> MergeIntegerOperands(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                                                   float GridUnit, int32_t& PartCount,
                                                   const std::vector<int32_t>* Groups,
                                                   std::vector<int32_t>* NodeGroups)
{
    // Coordinates on a grid of such a unit keep every float face area finite.
    if (!(GridUnit > 0.0f && GridUnit <= 1e20f))
        return nullptr;
    PartCount = 0;
    std::vector<TIntegerMesh::TPart> parts;
    std::vector<int32_t> partGroups;
    auto append = [&](size_t I, bool Flip) {
        const TBooleanOperand& p = Operands[I];
        auto* records = dynamic_cast<TQGM_BasicMesh*>(p.Mesh);
        if (records == nullptr || PartNeedsSplit(p, GridUnit))
            return false;
        // As Append leaves them.
        for (int32_t i = 0; i < records->GetNodeCount(); ++i)
            records->Node(i)->Tag = i;
        const float volume = PartVolume(*records, p.Matrix);
        parts.push_back({records, p.Matrix, volume < 0.0f ? !Flip : Flip});
        partGroups.push_back(Groups != nullptr ? (*Groups)[I] : 0);
        ++PartCount;
        return true;
    };
    for (size_t i = 0; i < Operands.size(); ++i) {
        const TBooleanOperand& p = Operands[i];
        if (p.Mesh != nullptr && (p.Role == 1 || (p.Role == 2 && Operation != 1)) && !append(i, false))
            return nullptr;
    }
    if (Operation == 1) {
        bool anyFace = false;
        for (const TBooleanOperand& p : Operands)
            anyFace = anyFace || (p.Mesh != nullptr && p.Role == 2 && HasLiveFace(*p.Mesh));
        for (size_t i = 0; i < Operands.size(); ++i)
            if (Operands[i].Mesh != nullptr && Operands[i].Role == 2) {
                if (!anyFace)
                    ++PartCount;
                else if (!append(i, true))
                    return nullptr;
            }
    }
    // OrientShellsByMajorityArea walks the copy's shells where two faces
    // across an edge run it the same way; elsewhere it leaves every face.
    std::vector<int32_t> partNodes;
    bool agree = false;
    std::unique_ptr<TIntegerMesh> mesh = TIntegerMesh::FromParts(parts, GridUnit, &partNodes, &agree);
    if (!mesh || !agree)
        return nullptr;
    if (NodeGroups != nullptr) {
        NodeGroups->assign(static_cast<size_t>(mesh->NodeCount()), 0);
        int32_t first = 0;
        for (size_t k = 0; k < parts.size(); ++k) {
            std::fill_n(NodeGroups->begin() + first, partNodes[k], partGroups[k]);
            first += partNodes[k];
        }
    }
    return mesh;
}

} // namespace

std::unique_ptr<TQGM_BasicMesh> MergeBooleanOperands(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                                                     float GridUnit, int32_t& PartCount)
{
    return MergeOperands(Operands, Operation, GridUnit, PartCount, nullptr, nullptr);
}

namespace {

struct TShellBox {
    float Min[3], Max[3];
};

// Whether two of the boxes overlap or touch: shells that meet in a face or
// an edge overlap there as much as nested ones.
bool ShellBoxesOverlap(std::vector<TShellBox>& Boxes)
{
    std::sort(Boxes.begin(), Boxes.end(), [](const TShellBox& A, const TShellBox& B) { return A.Min[0] < B.Min[0]; });
    for (size_t i = 0; i < Boxes.size(); ++i)
        for (size_t j = i + 1; j < Boxes.size() && Boxes[j].Min[0] <= Boxes[i].Max[0]; ++j)
            if (Boxes[j].Min[1] <= Boxes[i].Max[1] && Boxes[i].Min[1] <= Boxes[j].Max[1] &&
                Boxes[j].Min[2] <= Boxes[i].Max[2] && Boxes[i].Min[2] <= Boxes[j].Max[2])
                return true;
    return false;
}

// The shell boxes of the merged parts, for parts whose face records do not
// know their own index.
bool MergedShellBoxesOverlap(const std::vector<TBooleanOperand>& Parts, float GridUnit)
{
    int32_t count = 0;
    std::unique_ptr<TQGM_BasicMesh> merged = MergeOperands(Parts, 0, GridUnit, count, nullptr, nullptr);
    const int32_t shells = merged->GetShellCount();
    if (shells < 2)
        return false;
    // GetShellCount leaves each face tagged 2k - 1 or 2k for shell k.
    std::vector<TShellBox> boxes(static_cast<size_t>(shells),
                                 TShellBox{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}});
    for (int32_t i = 0; i < merged->GetFaceCount(); ++i) {
        TMeshFace* f = merged->GetFace(i);
        const int32_t shell = (f->Tag + 1) / 2 - 1;
        if (!IsFaceLive(f) || shell < 0 || shell >= shells)
            continue;
        TMeshNode* n[3];
        GetFaceNodes(f, n[0], n[1], n[2]);
        TShellBox& b = boxes[static_cast<size_t>(shell)];
        for (const TMeshNode* v : n) {
            const float p[3] = {v->X, v->Y, v->Z};
            for (int32_t k = 0; k < 3; ++k) {
                b.Min[k] = std::min(b.Min[k], p[k]);
                b.Max[k] = std::max(b.Max[k], p[k]);
            }
        }
    }
    return ShellBoxesOverlap(boxes);
}

} // namespace

namespace {

// BooleanOperandShellBoxesOverlap without the merged form: 1 or 0, or -1
// when a part's face records do not know their own index. It reads the
// parts only and writes nothing in them.
int32_t PartShellBoxesOverlap(const std::vector<TBooleanOperand>& Parts)
{
    // The shells as the merged operand would have them (faces joined across
    // edges with two faces; no shell spans two parts, and splitting long
    // edges joins none and leaves every box as it is), found in each part's
    // own records without copying them: a union-find over its face indices.
    std::vector<TShellBox> boxes;
    std::vector<int32_t> parent;
    for (const TBooleanOperand& part : Parts) {
        if (part.Mesh == nullptr)
            continue;
        TQGM_VirtualMesh& m = *part.Mesh;
        const int32_t faceCount = m.GetFaceCount();
        parent.resize(static_cast<size_t>(faceCount));
        for (int32_t i = 0; i < faceCount; ++i)
            parent[static_cast<size_t>(i)] = i;
        auto root = [&parent](int32_t I) {
            while (parent[static_cast<size_t>(I)] != I) {
                const int32_t up = parent[static_cast<size_t>(parent[static_cast<size_t>(I)])];
                parent[static_cast<size_t>(I)] = up;
                I = up;
            }
            return I;
        };
        auto indexed = [&m, faceCount](const TMeshFace* F) {
            return F->Index >= 0 && F->Index < faceCount && m.GetFace(F->Index) == F;
        };
        for (int32_t i = 0; i < m.GetEdgeCount(); ++i) {
            const TMeshEdge* e = m.GetEdge(i);
            if (!IsEdgeLive(e) || GetEdgeFaceCount(e) != 2 || !IsFaceLive(e->Face1) || !IsFaceLive(e->Face2))
                continue;
            if (!indexed(e->Face1) || !indexed(e->Face2))
                return -1;
            const int32_t a = root(e->Face1->Index), b = root(e->Face2->Index);
            if (a != b)
                parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
        }
        // Each root becomes a box.
        std::vector<int32_t> slot(static_cast<size_t>(faceCount), -1);
        for (int32_t i = 0; i < faceCount; ++i) {
            TMeshFace* f = m.GetFace(i);
            if (!IsFaceLive(f))
                continue;
            int32_t& k = slot[static_cast<size_t>(root(i))];
            if (k < 0) {
                k = static_cast<int32_t>(boxes.size());
                boxes.push_back({{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}});
            }
            TShellBox& b = boxes[static_cast<size_t>(k)];
            TMeshNode* n[3];
            GetFaceNodes(f, n[0], n[1], n[2]);
            for (const TMeshNode* v : n) {
                float p[3] = {v->X, v->Y, v->Z};
                if (part.Matrix != nullptr)
                    part.Matrix->TransformXYZ(p[0], p[1], p[2]);
                for (int32_t a = 0; a < 3; ++a) {
                    b.Min[a] = std::min(b.Min[a], p[a]);
                    b.Max[a] = std::max(b.Max[a], p[a]);
                }
            }
        }
    }
    return boxes.size() >= 2 && ShellBoxesOverlap(boxes) ? 1 : 0;
}

} // namespace

bool BooleanOperandShellBoxesOverlap(const std::vector<TBooleanOperand>& Parts, float GridUnit)
{
    const int32_t overlap = PartShellBoxesOverlap(Parts);
    return overlap < 0 ? MergedShellBoxesOverlap(Parts, GridUnit) : overlap == 1;
}

bool BooleanOperandCrossesItself(const std::vector<TBooleanOperand>& Parts, const TBooleanRunOptions& Options)
{
    try {
        int32_t count = 0;
        std::unique_ptr<TQGM_BasicMesh> merged = MergeBooleanOperands(Parts, 0, Options.GridUnit, count);
        TIntegerMesh mesh(*merged, Options.GridUnit, false);
        merged.reset();
        mesh.RemoveDegenerateFaces();
        TGMPLibrary gmp(Options.GMPLibraryName);
        TQGB_SelfIntersectionContainer container(&mesh, mesh.Scale(), &gmp);
        TIntegerBucketTree tree(&mesh);
        tree.FindIntersections(&container, nullptr, nullptr);
        return container.InfoCount() > 0 || container.PlanarPatching()->RegionCount() > 0;
    } catch (const std::exception&) {
        // The main run meets the same error and reports it.
        return false;
    }
}

namespace {

// A run merged and its thread made (the integer mesh built), not started.
struct TPreparedRun {
    std::unique_ptr<THeadlessMainThreadDispatcher> Dispatcher;
    std::unique_ptr<TCalculationThread_Boolean> Thread;
    int32_t PartCount = 0;
};

TPreparedRun PrepareMerged(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                           const TBooleanRunOptions& Options, const std::vector<int32_t>* Groups);

// With Groups given to PrepareMerged (one number per operand, 0 for none),
// Crossing gets the numbers of the operands that cross themselves; the run
// then stops after its search.
TBooleanRunResult RunPrepared(TPreparedRun& Run, const TBooleanRunOptions& Options, std::vector<int32_t>* Crossing);

TBooleanRunResult RunMerged(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                            const TBooleanRunOptions& Options, const std::vector<int32_t>* Groups = nullptr,
                            std::vector<int32_t>* Crossing = nullptr)
{
    TPreparedRun run = PrepareMerged(Operands, Operation, Options, Groups);
    return RunPrepared(run, Options, Crossing);
}

// A closed, outward box a millimetre clear of every node of Mesh.
std::unique_ptr<TQGM_BasicMesh> BoxAround(TQGM_BasicMesh& Mesh)
{
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int32_t i = 0; i < Mesh.GetNodeCount(); ++i) {
        const TMeshNode* n = Mesh.GetNode(i);
        const float p[3] = {n->X, n->Y, n->Z};
        for (int32_t a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a] - 1.0f);
            hi[a] = std::max(hi[a], p[a] + 1.0f);
        }
    }
    auto box = std::make_unique<TQGM_BasicMesh>();
    TMeshNode* c[8];
    for (int32_t k = 0; k < 8; ++k)
        c[k] = box->AddNodeXYZ((k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2]);
    static constexpr int32_t faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                             {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    TMeshEdge* edges[8][8] = {};
    for (const auto& f : faces) {
        TMeshEdge* e[3];
        for (int32_t j = 0; j < 3; ++j) {
            const int32_t a = f[j], b = f[(j + 1) % 3];
            TMeshEdge*& slot = edges[std::min(a, b)][std::max(a, b)];
            if (slot == nullptr)
                slot = box->AddEdge(c[a], c[b]);
            e[j] = slot;
        }
        box->AddFace(e[0], e[1], e[2]);
    }
    return box;
}

// Whether Mesh, read onto the grid as a run reads it, has a winding of 0
// or 1 everywhere though two of its faces cross or overlap: where they only
// touch, as where a union left two pieces meeting along an edge. Less a box
// around it, nothing is kept (no winding of 2 or more), and united with the
// box it is the box (no winding below 0). The runs take Mesh as it is and
// count the exact volumes only: their results are never written in singles,
// so no rounding of theirs can leave the check undecided. Failure gets a
// cancel or a failure of one of them.
bool WindingIsZeroOrOne(TQGM_BasicMesh& Mesh, const TBooleanRunOptions& Cleaning, TBooleanRunResult& Failure)
{
    std::unique_ptr<TQGM_BasicMesh> box = BoxAround(Mesh);
    TBooleanRunOptions exact = Cleaning;
    exact.ExactVolumeOnly = true;
    TBooleanRunResult runs[3] = {RunMerged({{box.get(), nullptr, 1}}, 0, exact),
                                 RunMerged({{&Mesh, nullptr, 1}, {box.get(), nullptr, 2}}, 1, exact),
                                 RunMerged({{&Mesh, nullptr, 1}, {box.get(), nullptr, 1}}, 0, exact)};
    for (TBooleanRunResult& r : runs)
        if (r.Status != frSuccess) {
            Failure = std::move(r);
            return false;
        }
    TGMPLibrary gmp(Cleaning.GMPLibraryName);
    auto equal = [&gmp](const std::string& A, const std::string& B) {
        TMPQ_Struct q[2];
        bool read = true;
        for (int32_t k = 0; k < 2; ++k) {
            gmp.MPQ_init(&q[k]);
            const std::string& t = k == 0 ? A : B;
            read = gmp.MPQ_set_str(&q[k], t.empty() ? "0" : t.c_str(), 10) == 0 && read;
            gmp.MPQ_canonicalize(&q[k]);
        }
        const bool eq = read && gmp.MPQ_equal(&q[0], &q[1]) != 0;
        gmp.MPQ_clear(&q[0]);
        gmp.MPQ_clear(&q[1]);
        return eq;
    };
    return equal(runs[1].ExactVolume, "0") && equal(runs[2].ExactVolume, runs[0].ExactVolume);
}

// The live faces of M as their corners' singles, each face started at its
// least corner and the faces sorted: two meshes with equal lists are one
// solid to every run that reads them, whatever their records' order.
std::vector<std::array<float, 9>> FaceCorners(TQGM_VirtualMesh& M)
{
    std::vector<std::array<float, 9>> faces;
    faces.reserve(static_cast<size_t>(M.GetFaceCount()));
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode* v[3];
        GetFaceNodes(f, v[0], v[1], v[2]);
        std::array<std::array<float, 3>, 3> c;
        for (size_t k = 0; k < 3; ++k)
            c[k] = {v[k]->X, v[k]->Y, v[k]->Z};
        const size_t first = static_cast<size_t>(std::min_element(c.begin(), c.end()) - c.begin());
        std::array<float, 9> key;
        for (size_t k = 0; k < 3; ++k)
            std::copy(c[(first + k) % 3].begin(), c[(first + k) % 3].end(), key.begin() + static_cast<std::ptrdiff_t>(k * 3));
        faces.push_back(key);
    }
    std::sort(faces.begin(), faces.end());
    return faces;
}

using TGridPosition = std::array<int32_t, 3>;

// How far, in grid steps on each axis, a new point of a crossing knot may
// join the other end of its edge: the reach of the rounding mend's far
// moves.
constexpr int32_t ContractionReach = 16;

// The grid nodes the parts are read onto, sorted.
std::vector<TGridPosition> OperandGridNodes(const std::vector<TBooleanOperand>& Parts, float GridUnit)
{
    int32_t count = 0;
    std::unique_ptr<TQGM_BasicMesh> merged = MergeOperands(Parts, 0, GridUnit, count, nullptr, nullptr);
    TIntegerMesh mesh(*merged, GridUnit, false);
    std::vector<TGridPosition> nodes;
    nodes.reserve(static_cast<size_t>(mesh.NodeCount()));
    for (int32_t i = 0; i < mesh.NodeCount(); ++i)
        if (const TIntegerNode* n = mesh.GetNode(i))
            nodes.push_back({n->X, n->Y, n->Z});
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

// Where sheets of an operand meet along a line at angles so thin that they
// lie within a grid step of each other over a long way, the exact union of
// the operand puts new points along that line between the operand's nodes,
// and no grid node near it lies on every sheet: rounded to nodes, the new
// points pull their sliver fans through the sheets beside them, and each
// cleaning crosses more. Such a knot is taken out instead: every edge at a
// corner of a face the grid copy finds crossing, from a new point (one
// that is no node of the operand, Kept) to a point at most Reach grid
// steps away on each axis, is contracted, the new point joining the other
// end (an operand's node never moves, and no two of them join). Faces left with two corners
// on one point, and pairs of faces on the same three points back to back,
// go; both leave every edge's faces pairing up as before, so the form
// stays closed and oriented. The sheets there are thinner than a grid
// step, so the enclosed volume changes by little more than the slivers
// held. A few rounds, searched afresh each time; nil where nothing was
// contracted.
std::unique_ptr<TQGM_BasicMesh> ContractCrossingKnots(TQGM_BasicMesh& Form, const std::vector<TGridPosition>& Kept,
                                                      float GridUnit, TGMPLibrary& GMP, int32_t Reach)
{
    const double scale = GridUnit;
    // The form as a reader makes it: corners welded by grid node.
    std::vector<TGridPosition> points;
    std::vector<std::array<int32_t, 3>> faces;
    {
        std::map<TGridPosition, int32_t> index;
        for (int32_t i = 0; i < Form.GetFaceCount(); ++i) {
            const TMeshFace* f = Form.GetFace(i);
            if (!IsFaceLive(f))
                continue;
            TMeshNode* v[3];
            GetFaceNodes(f, v[0], v[1], v[2]);
            std::array<int32_t, 3> face;
            for (size_t k = 0; k < 3; ++k) {
                const TGridPosition g{static_cast<int32_t>(GridCellOf(v[k]->X, scale)),
                                      static_cast<int32_t>(GridCellOf(v[k]->Y, scale)),
                                      static_cast<int32_t>(GridCellOf(v[k]->Z, scale))};
                const auto [it, fresh] = index.emplace(g, static_cast<int32_t>(points.size()));
                if (fresh)
                    points.push_back(g);
                face[k] = it->second;
            }
            faces.push_back(face);
        }
    }
    std::vector<uint8_t> kept(points.size(), 0);
    for (size_t i = 0; i < points.size(); ++i)
        kept[i] = std::binary_search(Kept.begin(), Kept.end(), points[i]) ? 1 : 0;
    // The mesh the evaluation would write for these faces: a node per
    // point, one edge for a point pair two faces use, one per side where
    // more do.
    auto build = [&points, scale](const std::vector<std::array<int32_t, 3>>& Faces) {
        auto m = std::make_unique<TQGM_BasicMesh>();
        std::vector<TMeshNode*> nodeOf(points.size(), nullptr);
        std::map<std::pair<int32_t, int32_t>, int32_t> uses;
        for (const auto& f : Faces)
            for (size_t k = 0; k < 3; ++k)
                ++uses[std::minmax(f[k], f[(k + 1) % 3])];
        std::map<std::pair<int32_t, int32_t>, TMeshEdge*> shared;
        for (const auto& f : Faces) {
            TMeshEdge* e[3];
            for (size_t k = 0; k < 3; ++k) {
                for (const int32_t p : {f[k], f[(k + 1) % 3]})
                    if (nodeOf[static_cast<size_t>(p)] == nullptr) {
                        const TGridPosition& g = points[static_cast<size_t>(p)];
                        nodeOf[static_cast<size_t>(p)] = m->AddNodeXYZ(
                            GridNodeSingle(g[0], scale), GridNodeSingle(g[1], scale), GridNodeSingle(g[2], scale));
                    }
                TMeshNode* a = nodeOf[static_cast<size_t>(f[k])];
                TMeshNode* b = nodeOf[static_cast<size_t>(f[(k + 1) % 3])];
                const auto key = std::minmax(f[k], f[(k + 1) % 3]);
                if (uses[key] > 2)
                    e[k] = m->AddEdge(a, b);
                else {
                    TMeshEdge*& x = shared[key];
                    if (x == nullptr)
                        x = m->AddEdge(a, b);
                    e[k] = x;
                }
            }
            m->AddFace(e[0], e[1], e[2]);
        }
        return m;
    };
    // The corners of faces the grid copy of M finds crossing, as points.
    std::map<TGridPosition, int32_t> pointAt;
    for (size_t i = 0; i < points.size(); ++i)
        pointAt.emplace(points[i], static_cast<int32_t>(i));
    auto crossingCorners = [&](TQGM_BasicMesh& M) {
        std::vector<uint8_t> hot(points.size(), 0);
        TIntegerMesh im(M, GridUnit, false);
        im.RemoveDegenerateFaces();
        TQGB_SelfIntersectionContainer container(&im, im.Scale(), &GMP);
        {
            TIntegerBucketTree tree(&im);
            tree.FindIntersections(&container, nullptr, nullptr);
        }
        for (int32_t i = 0; i < container.InfoCount(); ++i)
            for (const TIntegerFace* f : {container.GetInfo(i)->FaceA, container.GetInfo(i)->FaceB}) {
                TIntegerNode *a, *b, *c;
                IntegerFaceNodes(f, a, b, c);
                for (const TIntegerNode* n : {a, b, c})
                    if (const auto it = pointAt.find({n->X, n->Y, n->Z}); it != pointAt.end())
                        hot[static_cast<size_t>(it->second)] = 1;
            }
        return hot;
    };
    std::unique_ptr<TQGM_BasicMesh> result;
    std::vector<uint8_t> hot = crossingCorners(Form);
    for (int32_t round = 0; round < 6; ++round) {
        std::vector<int32_t> parent(points.size());
        for (size_t i = 0; i < parent.size(); ++i)
            parent[i] = static_cast<int32_t>(i);
        auto root = [&parent](int32_t I) {
            while (parent[static_cast<size_t>(I)] != I)
                I = parent[static_cast<size_t>(I)] = parent[static_cast<size_t>(parent[static_cast<size_t>(I)])];
            return I;
        };
        int32_t joined = 0;
        for (const auto& f : faces)
            for (size_t k = 0; k < 3; ++k) {
                const int32_t x = f[k], y = f[(k + 1) % 3];
                const size_t ux = static_cast<size_t>(x), uy = static_cast<size_t>(y);
                if ((kept[ux] != 0 && kept[uy] != 0) || (hot[ux] == 0 && hot[uy] == 0))
                    continue;
                int32_t reach = 0;
                for (size_t a = 0; a < 3; ++a)
                    reach = std::max(reach, std::abs(points[ux][a] - points[uy][a]));
                if (reach > Reach)
                    continue;
                int32_t rx = root(x), ry = root(y);
                if (rx == ry || (kept[static_cast<size_t>(rx)] != 0 && kept[static_cast<size_t>(ry)] != 0))
                    continue;
                // A set holding an operand's node is named by it.
                if (kept[static_cast<size_t>(ry)] != 0)
                    std::swap(rx, ry);
                parent[static_cast<size_t>(ry)] = rx;
                ++joined;
            }
        if (joined == 0)
            break;
        std::vector<std::array<int32_t, 3>> left;
        for (const auto& f : faces) {
            const std::array<int32_t, 3> g{root(f[0]), root(f[1]), root(f[2])};
            if (g[0] != g[1] && g[1] != g[2] && g[2] != g[0])
                left.push_back(g);
        }
        // Back-to-back pairs, by their corners started at the least.
        auto started = [](std::array<int32_t, 3> G) {
            std::rotate(G.begin(), std::min_element(G.begin(), G.end()), G.end());
            return G;
        };
        std::map<std::array<int32_t, 3>, std::vector<size_t>> byCorners;
        for (size_t i = 0; i < left.size(); ++i)
            byCorners[started(left[i])].push_back(i);
        std::vector<uint8_t> gone(left.size(), 0);
        for (auto& [c, list] : byCorners) {
            const auto back = byCorners.find(started({c[0], c[2], c[1]}));
            if (back == byCorners.end())
                continue;
            for (const size_t i : list)
                for (const size_t j : back->second)
                    if (gone[i] == 0 && gone[j] == 0) {
                        gone[i] = gone[j] = 1;
                        break;
                    }
        }
        faces.clear();
        for (size_t i = 0; i < left.size(); ++i)
            if (gone[i] == 0)
                faces.push_back(left[i]);
        result = build(faces);
        hot = crossingCorners(*result);
        if (std::find(hot.begin(), hot.end(), uint8_t(1)) == hot.end())
            break;
    }
    return result;
}

} // namespace

TBooleanRunResult RunBooleanOperation(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                                      const TBooleanRunOptions& Options)
{
    meshshares::TOneThreadScope oneThread(Options.OneThread);
    if (!Options.CleanOperands)
        return RunMerged(Operands, Operation, Options);
    // The operands as groups of parts: each part of an intersection or of
    // a union, the added and the subtracted side of a difference as one
    // each. Nested shells matter where the winding of one operand is
    // counted against a threshold above 1 or subtracted from: in the parts
    // of an intersection and on the added side of a difference. A shell
    // turned inside out matters everywhere: a sliver shell a few grid steps
    // wide, positive in singles, can turn over when read onto the grid, and
    // its winding of -1 then makes a hole in the other operand of a union
    // and a piece of a difference from which it is subtracted. Either lies
    // in another shell's box, so every operand two of whose shells' boxes
    // overlap is cleaned. So is the one operand of a union of its own: the
    // cleaned form is written in singles, and a union of it alone must have
    // the exact volume that every other operation on it counts, or the
    // volumes of A, A u B, A n B and A - B no longer add up.
    struct TGroup {
        std::vector<TBooleanOperand> Parts;
        int32_t Cleanings = 0;
        // Crossing itself after the last cleaning, but only where it
        // touches itself: taken as it is, no longer watched.
        bool Touching = false;
        // The last cleaned form, which the parts then name.
        std::unique_ptr<TQGM_BasicMesh> Cleaned;
        // Cleaning it again is of no use: the last cleaning gave back the
        // form it was given, or left its grid copy crossing itself no less
        // than the one before.
        bool Settled = false;
        // What the mend of the last cleaning left on the grid.
        int32_t Left = 0;
        // The parts as the caller gave them.
        std::vector<TBooleanOperand> Original;
        // Cleaned forms whose windings the cleanings could not bring to 0
        // or 1 have their crossing knots contracted before each further
        // cleaning (see ContractCrossingKnots), around the grid nodes of
        // Original, which stay where they are.
        bool Contracting = false;
        std::vector<TGridPosition> Kept;
    };
    std::vector<TGroup> groups;
    for (const TBooleanOperand& p : Operands) {
        if (p.Mesh == nullptr || (p.Role != 1 && p.Role != 2))
            continue;
        if (Operation != 1)
            groups.push_back({{{p.Mesh, p.Matrix, 1}}, 0, false, nullptr, false, 0, {}, false, {}});
        else {
            const size_t side = p.Role == 1 ? 0 : 1;
            while (groups.size() <= side)
                groups.push_back({{}, 0, false, nullptr, false, 0, {}, false, {}});
            groups[side].Parts.push_back(p);
        }
    }
    for (TGroup& g : groups)
        g.Original = g.Parts;
    TBooleanRunOptions cleaning = Options;
    cleaning.CleanOperands = false;
    cleaning.ResultStep = nullptr;
    cleaning.ExactVolumeOnly = false;
    // Replaces the group by the result of a union run on it alone. The
    // form is only ever read back onto the grid by the main run, so it is
    // written as grid nodes and mended on the grid: read back, it is what
    // was mended. Where the mend could not part every face on the grid,
    // the main run's search finds what survives, and the group is then
    // cleaned again or, after the last cleaning, taken only with a winding
    // of 0 or 1.
    auto clean = [&](TGroup& G, TBooleanRunResult& Failure) {
        if (G.Contracting && G.Cleaned) {
            std::unique_ptr<TQGM_BasicMesh> contracted;
            try {
                TGMPLibrary gmp(cleaning.GMPLibraryName);
                contracted = ContractCrossingKnots(*G.Cleaned, G.Kept, cleaning.GridUnit, gmp, ContractionReach);
            } catch (const Exception&) {
                // A form the grid cannot take is cleaned as it is.
            }
            if (contracted) {
                const uint8_t role = G.Parts.front().Role;
                G.Cleaned = std::move(contracted);
                G.Parts = {{G.Cleaned.get(), nullptr, role}};
            }
        }
        std::vector<TBooleanOperand> added;
        for (const TBooleanOperand& p : G.Parts)
            added.push_back({p.Mesh, p.Matrix, 1});
        TPreparedRun run = PrepareMerged(added, 0, cleaning, nullptr);
        run.Thread->CrossingSinglesKept = true;
        run.Thread->ResultOnGrid = true;
        TBooleanRunResult r = RunPrepared(run, cleaning, nullptr);
        if (r.Status != frSuccess) {
            Failure = std::move(r);
            return false;
        }
        const uint8_t role = G.Parts.front().Role;
        // Where the grid is too coarse for a sheet of the form, each
        // cleaning cuts it up further and leaves as much crossing or more;
        // a few crossings left may still go in the next cleanings.
        const int32_t left = run.Thread->MendLeft();
        G.Settled = G.Cleaned && ((left > 16 && left >= G.Left) || FaceCorners(*G.Cleaned) == FaceCorners(*r.Mesh));
        G.Left = left;
        G.Cleaned = std::move(r.Mesh);
        G.Parts = {{G.Cleaned.get(), nullptr, role}};
        ++G.Cleanings;
        return true;
    };
    // The operands of the main run as the groups now stand, numbered.
    auto mainOperands = [&groups](std::vector<TBooleanOperand>& Operands, std::vector<int32_t>& Numbers) {
        for (size_t k = 0; k < groups.size(); ++k) {
            const TGroup& g = groups[k];
            Operands.insert(Operands.end(), g.Parts.begin(), g.Parts.end());
            Numbers.insert(Numbers.end(), g.Parts.size(), g.Touching ? 0 : static_cast<int32_t>(k) + 1);
        }
    };
    TBooleanRunResult result;
    // Overlapping shell boxes are rare, so the main run's merge and integer
    // mesh are made while a helper thread looks at the shells, and thrown
    // away when some group must be cleaned first. The look only reads the
    // parts, and the merge writes nothing in them but their records' tags,
    // which the look never reads.
    std::vector<int32_t> overlap(groups.size(), -1);
    std::optional<TPreparedRun> first;
    std::exception_ptr firstError;
    {
        std::vector<size_t> looked;
        for (size_t k = 0; k < groups.size(); ++k)
            if (!groups[k].Parts.empty())
                looked.push_back(k);
            else
                overlap[k] = 0;
        if (!looked.empty()) {
            auto look = [&groups, &overlap, looked] {
                for (const size_t k : looked)
                    overlap[k] = PartShellBoxesOverlap(groups[k].Parts);
            };
            std::thread helper;
            try {
                if (meshshares::HelpersAllowed())
                    helper = std::thread([&look] {
                        try {
                            look();
                        } catch (const std::bad_alloc&) {
                            // Left undecided: looked at again below.
                        }
                    });
            } catch (const std::system_error&) {
            }
            if (helper.joinable()) {
                std::vector<TBooleanOperand> operands;
                std::vector<int32_t> numbers;
                mainOperands(operands, numbers);
                try {
                    first.emplace(PrepareMerged(operands, Operation, Options, &numbers));
                } catch (...) {
                    firstError = std::current_exception();
                }
                helper.join();
            }
        }
    }
    if (std::any_of(overlap.begin(), overlap.end(), [](int32_t V) { return V != 0; })) {
        first.reset();
        firstError = nullptr;
        for (size_t k = 0; k < groups.size(); ++k) {
            TGroup& g = groups[k];
            if (overlap[k] == 0)
                continue;
            if ((overlap[k] == 1 || BooleanOperandShellBoxesOverlap(g.Parts, Options.GridUnit)) && !clean(g, result))
                return result;
        }
    }
    // The main run's own search tells which operands cross themselves: it
    // stops there, they are cleaned, and it starts again. Rounding onto the
    // grid can still fold a sliver of a cleaned form over its neighbour, so
    // a cleaned operand is watched again, up to twelve cleanings, fewer where
    // cleaning it again is of no use (Settled). One that still crosses
    // itself then is taken as it is where it only touches itself; where its
    // winding is other than 0 or 1, the winding rule would keep or drop the
    // wrong pieces there, and the operation ends without a result instead.
    constexpr int32_t maxCleanings = 12;
    for (;;) {
        std::vector<int32_t> crossing;
        if (firstError)
            std::rethrow_exception(std::exchange(firstError, nullptr));
        if (first) {
            result = RunPrepared(*first, Options, &crossing);
            first.reset();
        } else {
            std::vector<TBooleanOperand> operands;
            std::vector<int32_t> numbers;
            mainOperands(operands, numbers);
            result = RunMerged(operands, Operation, Options, &numbers, &crossing);
        }
        if (result.Status != frSuccess || crossing.empty())
            break;
        for (const int32_t k : crossing) {
            TGroup& g = groups[static_cast<size_t>(k - 1)];
            if (g.Cleanings < maxCleanings && !g.Settled)
                continue;
            TBooleanRunResult failure;
            g.Touching = WindingIsZeroOrOne(*g.Cleaned, cleaning, failure);
            if (g.Touching)
                continue;
            if (failure.Status == frAborted)
                return failure;
            // Cleaning on alone makes such a knot worse; contracted first,
            // the cleanings go on while they help.
            if (!g.Contracting && g.Cleanings < maxCleanings) {
                g.Contracting = true;
                g.Settled = false;
                g.Kept = OperandGridNodes(g.Original, Options.GridUnit);
                continue;
            }
            result = {};
            result.Status = frException;
            result.Message = Format("an operand still crosses itself on the grid after %d cleanings", g.Cleanings);
            return result;
        }
        for (const int32_t k : crossing)
            if (groups[static_cast<size_t>(k - 1)].Cleanings < maxCleanings && !groups[static_cast<size_t>(k - 1)].Settled &&
                !clean(groups[static_cast<size_t>(k - 1)], result))
                return result;
    }
    // The parts the caller gave.
    int32_t parts = 0;
    for (const TBooleanOperand& p : Operands)
        parts += (p.Mesh != nullptr && (p.Role == 1 || p.Role == 2)) ? 1 : 0;
    result.PartCount = parts;
    return result;
}

namespace {

TPreparedRun PrepareMerged(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                           const TBooleanRunOptions& Options, const std::vector<int32_t>* Groups)
{
    TPreparedRun run;
    run.Dispatcher = std::make_unique<THeadlessMainThreadDispatcher>();
    std::vector<int32_t> nodeGroups;
    IMainThreadDispatcher* dispatcher = Options.RunThread ? Options.Dispatcher : run.Dispatcher.get();
    // Most runs merge plain copies of their parts: the integer mesh is then
    // made from the parts without the float copy in between.
    if (std::unique_ptr<TIntegerMesh> mesh = MergeIntegerOperands(Operands, Operation, Options.GridUnit,
                                                                  run.PartCount, Groups, &nodeGroups))
        run.Thread = std::make_unique<TCalculationThread_Boolean>(std::move(mesh), run.PartCount, Operation,
                                                                  Options.GMPLibraryName, Options.GridUnit, dispatcher);
    else {
        std::unique_ptr<TQGM_BasicMesh> merged =
            MergeOperands(Operands, Operation, Options.GridUnit, run.PartCount, Groups, &nodeGroups);
        run.Thread = std::make_unique<TCalculationThread_Boolean>(*merged, run.PartCount, Operation,
                                                                  Options.GMPLibraryName, Options.GridUnit, dispatcher);
    }
    if (Groups != nullptr)
        run.Thread->NodeGroups = std::move(nodeGroups);
    return run;
}

TBooleanRunResult RunPrepared(TPreparedRun& Run, const TBooleanRunOptions& Options, std::vector<int32_t>* Crossing)
{
    TBooleanRunResult result;
    result.PartCount = Run.PartCount;
    TCalculationThread_Boolean* thread = Run.Thread.get();
    thread->DebugElement = Options.DebugElement;
    thread->ResultStep = Options.ResultStep;
    thread->ExactVolumeOnly = Options.ExactVolumeOnly;
    TCalculationThread_Boolean* t = thread;
    if (Options.RunThread)
        Options.RunThread(*thread);
    else
        thread->Run(
            [t, &Options](int32_t Percent, const std::string& Caption) {
                if (Options.OnProgress)
                    Options.OnProgress(*t, Percent, Caption);
            },
            [&result, t](TCalculationThreadFinishResult R) {
                result.Status = R;
                if (R == frSuccess)
                    result.Mesh = t->ExtractResult();
            });
    thread->WaitFor();
    if (result.Status == frUnknown)
        result.Status = thread->FinishResult();
    if (result.Status == frSuccess && !result.Mesh)
        result.Mesh = thread->ExtractResult();
    result.Message = thread->ResultMessage();
    // The user's cancel wins over a thread that passed its last check
    // before it came.
    if (thread->CheckIfTerminated() && result.Status == frSuccess) {
        result.Status = frAborted;
        result.Message.clear();
    }
    result.ExactVolume = thread->ExactVolume();
    if (result.Status != frSuccess)
        result.Mesh.reset();
    else if (Crossing != nullptr)
        *Crossing = thread->SelfCrossingGroups();
    return result;
}

} // namespace
