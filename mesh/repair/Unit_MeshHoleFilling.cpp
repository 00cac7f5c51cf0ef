/*
 * Closes a hole in a mesh by building a separate patch mesh over its border loop, optionally
 * refining it, and then copying it into the target mesh. The calls go in that order: choose mesh
 * and hole, build, refine if wanted, apply; applying uses up the patch. What ties the stages
 * together is numbering: the first FBorderCount nodes and edges of the patch stand for the hole's
 * loop entries at the same positions. Refinement therefore never removes a border edge, and
 * applying maps those entries to existing mesh elements and creates only the rest.
 */
#include "mesh/repair/Unit_MeshHoleFilling.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "foundation/containers/Unit_FastLists.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"

namespace {

inline TVector3f PosOf(const TMeshNode* N) { return {N->X, N->Y, N->Z}; }

inline float DistanceOf(const TVector3f& A, const TVector3f& B)
{
    const float dx = A.x - B.x, dy = A.y - B.y, dz = A.z - B.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// An edge between A and B with a free side, found through A's list.
TMeshEdge* FindOpenEdge(TQGM_Mesh_Advanced& M, const TMeshNode* A, const TMeshNode* B)
{
    // Edges that already have two faces are passed over, so a caller never hangs a third face on
    // one.
    for (TMeshIncidenceItem* item = M.GetIncidenceHead(A); item != nullptr; item = item->Next)
        if (EdgeJoinsNodes(item->Edge, A, B) && GetEdgeFaceCount(item->Edge) < 2)
            return item->Edge;
    return nullptr;
}

// Unlike FindOpenEdge this also returns edges with both sides taken; SwapEdge needs to know
// whether the pair is joined at all.
TMeshEdge* FindEdge(TQGM_Mesh_Advanced& M, const TMeshNode* A, const TMeshNode* B)
{
    for (TMeshIncidenceItem* item = M.GetIncidenceHead(A); item != nullptr; item = item->Next)
        if (EdgeJoinsNodes(item->Edge, A, B))
            return item->Edge;
    return nullptr;
}

} // namespace

TMeshHoleFilling::TMeshHoleFilling() = default;

TMeshHoleFilling::TMeshHoleFilling(TQGM_Mesh_Advanced* AMesh, TMeshHole* AHole) : FHole(AHole), FMesh(AMesh) {}

TMeshHoleFilling::~TMeshHoleFilling() = default;

void TMeshHoleFilling::FreePatch()
{
    FPatch.reset();
    FVertexScales.clear();
    FNewNodes.clear();
    FBorderCount = 0;
}

void TMeshHoleFilling::SetMesh(TQGM_Mesh_Advanced* AMesh)
{
    FMesh = AMesh;
    // The old hole refers to nodes and edges of the previous mesh, so SetHole must follow before a
    // patch can be built.
    FHole = nullptr;
    FreePatch();
}

void TMeshHoleFilling::SetHole(TMeshHole* AHole)
{
    FHole = AHole;
    FreePatch();
}

// ---- building ---------------------------------------------------------------------

void TMeshHoleFilling::BuildPatch(TProgressHandler* Progress, const TCalculationCheckIfTerminatedCallback& Cancel)
{
    // Also resets FBorderCount, so without a hole the result is an empty patch with no border.
    FreePatch();
    FPatch = TQGM_Mesh_Advanced::CreateOwning();
    TQGM_Mesh_Advanced& p = *FPatch;
    if (FHole == nullptr)
        return;
    const int32_t k = FHole->GetNodeCount();
    FBorderCount = k;
    // Border nodes go in first and in loop order, so patch node i is the copy of hole entry i.
    for (int32_t i = 0; i < k; ++i) {
        const TMeshNode* v = FHole->GetNodeEntry(i)->Node;
        TMeshNode* n = p.AddNode();
        n->X = v->X;
        n->Y = v->Y;
        n->Z = v->Z;
    }
    // Edge i joins nodes i and i + 1, and the closing edge comes last: with five nodes, 0-1, 1-2,
    // 2-3, 3-4, then 0-4 at index 4. ApplyPatch pairs these indices with the hole's edge entries.
    // Tag 1 marks border edges, 0 inner ones that may be swapped.
    for (int32_t i = 0; i + 1 < k; ++i)
        p.AddEdge(p.GetNode(i), p.GetNode(i + 1))->Tag = 1;
    if (k > 1)
        p.AddEdge(p.GetNode(0), p.GetNode(k - 1))->Tag = 1;

    FTriangulator.Reset(FHole);
    // A loop of three has no chords, as every pair of its vertices is adjacent.
    if (FMesh != nullptr && k > 3)
        FTriangulator.SetBlockedChords(ExistingChords());
    FTriangulator.Triangulate(Cancel, Progress);
    for (int32_t t = 0; t < FTriangulator.GetTriangleCount(); ++t) {
        int32_t c[3];
        FTriangulator.GetTriangle(t, c[0], c[1], c[2]);
        TMeshEdge* e[3];
        // Looking for an open edge first makes neighbouring triangles share their common edge, and
        // puts the outer triangles onto the tagged border edges instead of duplicates.
        for (int j = 0; j < 3; ++j) {
            TMeshNode* a = p.GetNode(c[j]);
            TMeshNode* b = p.GetNode(c[(j + 1) % 3]);
            e[j] = FindOpenEdge(p, a, b);
            if (e[j] == nullptr) {
                e[j] = p.AddEdge(a, b);
                e[j]->Tag = 0;
            }
        }
        TMeshFace* f = p.AddFace(e[0], e[1], e[2]);
        if (!IsFaceWellFormed(f))
            throw Exception("patching mesh is not sane");
        f->Tag = 1;
    }
    if (!p.IsTopologySane())
        throw Exception("patching mesh is not sane");
}

std::vector<std::pair<int32_t, int32_t>> TMeshHoleFilling::ExistingChords() const
{
    // Two hole vertices that are no neighbours on the loop but already share
    // an edge of the mesh (an ear of the border, a pinch): a patch triangle
    // on that pair would lay a second sheet over the faces there. The same
    // node twice on the loop would give a face that is not well formed.
    const int32_t k = FHole->GetNodeCount();
    // Maps each node to all its loop positions, since a loop that touches itself passes the same
    // node more than once.
    std::unordered_map<const TMeshNode*, std::vector<int32_t>> entries;
    for (int32_t i = 0; i < k; ++i)
        entries[FHole->GetNodeEntry(i)->Node].push_back(i);
    auto neighbours = [k](int32_t a, int32_t b) {
        const int32_t d = a > b ? a - b : b - a;
        // The second case is the wrap-around: in a loop of six, positions 0 and 5 are adjacent,
        // while 0 and 2 are not.
        return d == 1 || d == k - 1;
    };
    std::vector<std::pair<int32_t, int32_t>> chords;
    for (int32_t i = 0; i < k; ++i) {
        const TMeshNode* n = FHole->GetNodeEntry(i)->Node;
        // Handles the repeated node: in a loop A B C A D, node A sits at 0 and 3, three apart in a
        // loop of five, so (0, 3) is blocked.
        for (int32_t j : entries[n])
            if (j > i && !neighbours(i, j))
                chords.emplace_back(i, j);
        for (TMeshIncidenceItem* item = FMesh->GetIncidenceHead(n); item != nullptr; item = item->Next) {
            const TMeshEdge* e = item->Edge;
            const TMeshNode* other = e->Node1 == n ? e->Node2 : e->Node1;
            auto it = entries.find(other);
            if (it == entries.end())
                continue;
            // An edge is met from both its ends; j > i keeps only the visit from the lower
            // position.
            for (int32_t j : it->second)
                if (j > i && !neighbours(i, j))
                    chords.emplace_back(i, j);
        }
    }
    return chords;
}

// ---- applying -----------------------------------------------------------------------

void TMeshHoleFilling::OrderFaces(std::vector<TMeshFace*>& Order, bool WithInformation)
{
    TQGM_Mesh_Advanced& p = *FPatch;
    const int32_t faces = p.GetFaceCount();
    Order.clear();
    // Without channel values to estimate, the order has no effect on them, so plain index order
    // will do.
    if (!WithInformation) {
        for (int32_t i = 0; i < faces; ++i)
            if (IsFaceLive(p.GetFace(i)))
                Order.push_back(p.GetFace(i));
        return;
    }
    // Each face should border faces already placed, so that its channel
    // values can be estimated from real neighbours.
    p.SetFaceTags(0);
    // A face is ready when at least two of its sides touch the hole border or a placed face. In a
    // hexagon cut into three ears and a middle triangle, each ear has two border sides and is
    // ready at once; the middle one has none and waits for two ears.
    auto qualifies = [&](const TMeshFace* f) {
        if (!IsFaceLive(f) || f->Tag != 0)
            return false;
        int sides = 0;
        for (int j = 0; j < 3; ++j) {
            const TMeshEdge* e = GetFaceEdge(f, j);
            const TMeshFace* other = GetOtherEdgeFace(e, f);
            if (e->Index < FBorderCount || (other != nullptr && other->Tag == 1))
                ++sides;
        }
        return sides >= 2;
    };
    int32_t live = 0;
    for (int32_t i = 0; i < faces; ++i)
        if (IsFaceLive(p.GetFace(i)))
            ++live;
    TMeshFace* last = nullptr;
    while (static_cast<int32_t>(Order.size()) < live) {
        TMeshFace* next = nullptr;
        // Tries the neighbours of the face just placed first, so the order grows outward from it;
        // only then does it scan by index.
        if (last != nullptr)
            for (int j = 0; j < 3 && next == nullptr; ++j) {
                TMeshFace* n = GetNeighbourFace(last, j);
                if (n != nullptr && qualifies(n))
                    next = n;
            }
        for (int32_t i = 0; i < faces && next == nullptr; ++i)
            if (qualifies(p.GetFace(i)))
                next = p.GetFace(i);
        // A patch without such a face (not a disc) still goes in whole.
        for (int32_t i = 0; i < faces && next == nullptr; ++i)
            if (IsFaceLive(p.GetFace(i)) && p.GetFace(i)->Tag == 0)
                next = p.GetFace(i);
        // Never null here: while Order is shorter than the live count, some live face still has
        // tag 0 and the last scan finds it.
        next->Tag = 1;
        Order.push_back(next);
        last = next;
    }
    p.SetFaceTags(0);
}

void TMeshHoleFilling::ApplyPatch(TFastIntegerList* NewFaces)
{
    if (FPatch == nullptr || FMesh == nullptr || FHole == nullptr)
        return;
    TQGM_Mesh_Advanced& p = *FPatch;
    TQGM_MeshInformationHandler* handler = FMesh->GetInformationHandler();
    std::vector<TMeshFace*> order;
    OrderFaces(order, handler != nullptr);
    if (!p.IsTopologySane())
        throw Exception("patching mesh is not sane!");

    const int32_t k = FBorderCount;
    // Matching by position only holds if the hole still has the size it had when the patch was
    // built. This check and the next one run before FMesh is changed, so their exceptions leave it
    // as it was.
    if (FHole->GetNodeCount() != k || FHole->GetEdgeCount() < k)
        throw Exception("mesh sanity failed while applying patch");
    // The hole's edges must still be border edges: a face linked to an
    // edge that has two already would overwrite one of them.
    for (int32_t i = 0; i < k; ++i) {
        const TMeshEdge* e = FHole->GetEdgeEntry(i)->Edge;
        if (e == nullptr || !IsEdgeLive(e) || GetEdgeFaceCount(e) != 1)
            throw Exception("mesh sanity failed while applying patch");
    }
    // Translates patch node indices to mesh nodes: border entries to the hole's own nodes, the
    // others to new ones.
    std::vector<TMeshNode*> nodes(static_cast<size_t>(p.GetNodeCount()), nullptr);
    for (int32_t i = 0; i < p.GetNodeCount(); ++i) {
        if (i < k) {
            nodes[static_cast<size_t>(i)] = FHole->GetNodeEntry(i)->Node;
            continue;
        }
        const TMeshNode* s = p.GetNode(i);
        // A node without edges is not copied. Its null entry is never read, because only live
        // edges look nodes up.
        if (p.GetIncidenceHead(s) == nullptr)
            continue;
        TMeshNode* n = FMesh->AddNode();
        n->X = s->X;
        n->Y = s->Y;
        n->Z = s->Z;
        nodes[static_cast<size_t>(i)] = n;
    }
    std::vector<TMeshEdge*> edges(static_cast<size_t>(p.GetEdgeCount()), nullptr);
    for (int32_t i = 0; i < p.GetEdgeCount(); ++i) {
        const TMeshEdge* s = p.GetEdge(i);
        if (!IsEdgeLive(s))
            continue;
        // Reusing the hole's edges is what joins the patch to the mesh: each gets its second face
        // here.
        if (i < k) {
            edges[static_cast<size_t>(i)] = FHole->GetEdgeEntry(i)->Edge;
            continue;
        }
        // A patch node's Tag serves as its index in the patch, so nothing may overwrite it between
        // building and applying.
        edges[static_cast<size_t>(i)] =
            FMesh->AddEdge(nodes[static_cast<size_t>(s->Node1->Tag)], nodes[static_cast<size_t>(s->Node2->Tag)]);
    }
    for (TMeshFace* s : order) {
        TMeshFace* f = FMesh->AddFace(edges[static_cast<size_t>(s->Edge1->Index)],
                                      edges[static_cast<size_t>(s->Edge2->Index)],
                                      edges[static_cast<size_t>(s->Edge3->Index)]);
        if (!IsFaceWellFormed(f))
            throw Exception("mesh sanity failed while applying patch");
        // Estimated straight after each face is added, so that later faces in the order can draw
        // on this one.
        if (handler != nullptr)
            handler->EstimateElement(f);
        if (NewFaces != nullptr)
            NewFaces->Add(f->Index);
    }
    // With the patch gone, a second ApplyPatch returns at once until BuildPatch has run again.
    FreePatch();
}

// ---- refinement -----------------------------------------------------------------

float TMeshHoleFilling::ScaleOf(const TMeshNode* Node) const
{
    const size_t i = static_cast<size_t>(Node->Tag);
    return i < FVertexScales.size() ? FVertexScales[i] : 0.0f;
}

// Replaces a face by three that meet at a new node in its centre. The outer edges are kept, so
// neighbouring faces are not touched.
void TMeshHoleFilling::SplitAtCentroid(TMeshFace* Face, float Scale)
{
    TQGM_Mesh_Advanced& p = *FPatch;
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    // Corners and edges are read before the face is deleted, since the new faces are built from
    // them.
    TMeshEdge* e12 = Face->Edge1;
    TMeshEdge* e23 = Face->Edge2;
    TMeshEdge* e31 = Face->Edge3;
    TVector3f c{(v1->X + v2->X + v3->X) * (1.0f / 3.0f), (v1->Y + v2->Y + v3->Y) * (1.0f / 3.0f),
                (v1->Z + v2->Z + v3->Z) * (1.0f / 3.0f)};
    p.DeleteFace(Face);
    TMeshNode* m = p.AddNode();
    m->X = c.x;
    m->Y = c.y;
    m->Z = c.z;
    // The table must grow before the write, because the new node's Tag lies just past its old end.
    FVertexScales.resize(static_cast<size_t>(p.GetNodeCount()), 0.0f);
    FVertexScales[static_cast<size_t>(m->Tag)] = Scale;
    FNewNodes.push_back(m);
    TMeshEdge* s1 = p.AddEdge(v1, m);
    TMeshEdge* s2 = p.AddEdge(v2, m);
    TMeshEdge* s3 = p.AddEdge(v3, m);
    for (TMeshEdge* e : {s1, s2, s3})
        e->Tag = 0;
    // Each new face runs its outer edge the way the old face did: v1 to v2 to the centre, then v2
    // to v3, then v3 to v1.
    p.AddFace(e12, s2, s1)->Tag = 0;
    p.AddFace(e23, s3, s2)->Tag = 0;
    p.AddFace(e31, s1, s3)->Tag = 0;
}

// Turns the diagonal of the two triangles beside an edge when that suits their circumcircles
// better. Returns false and leaves the patch unchanged if the edge has a free side, the faces do
// not run it in opposite directions, or the new diagonal is not possible.
bool TMeshHoleFilling::SwapEdge(TMeshEdge* Edge)
{
    TQGM_Mesh_Advanced& p = *FPatch;
    TMeshFace* f1 = Edge->Face1;
    TMeshFace* f2 = Edge->Face2;
    if (f1 == nullptr || f2 == nullptr)
        return false;
    // f1 runs the edge as p -> q with apex c; f2 must run it as q -> p.
    TMeshNode *a1, *b1, *c1;
    GetFaceNodes(f1, a1, b1, c1);
    TMeshNode* loop1[3] = {a1, b1, c1};
    int s = 0;
    while (s < 3 && !EdgeJoinsNodes(Edge, loop1[s], loop1[(s + 1) % 3]))
        ++s;
    if (s == 3)
        return false;
    TMeshNode* pp = loop1[s];
    TMeshNode* qq = loop1[(s + 1) % 3];
    TMeshNode* c = loop1[(s + 2) % 3];
    TMeshNode *a2, *b2, *c2;
    GetFaceNodes(f2, a2, b2, c2);
    TMeshNode* loop2[3] = {a2, b2, c2};
    int t = 0;
    while (t < 3 && !(loop2[t] == qq && loop2[(t + 1) % 3] == pp))
        ++t;
    if (t == 3)
        return false;
    TMeshNode* d = loop2[(t + 2) % 3];
    // Both faces have the same three corners; the new diagonal would join a node to itself.
    if (c == d)
        return false;

    const TVector3f P = PosOf(pp), Q = PosOf(qq), C = PosOf(c), D = PosOf(d);
    const TVector3f m1 = TriangleCircumcentre(P, Q, C);
    // Swaps when one apex lies nearer the other face's circumcentre than that face's own corners.
    // With P (0,0), Q (4,0), C (2,1) and D (2,-1), the centre of PQC is (2,-1.5) with radius 2.5;
    // D is 0.5 away, so the edge of length 4 gives way to one of length 2. The comparison is
    // strict, so equal distances, as in a square, cause no swap.
    bool swap = DistanceOf(D, m1) < DistanceOf(P, m1);
    if (!swap) {
        const TVector3f m2 = TriangleCircumcentre(Q, P, D);
        swap = DistanceOf(C, m2) < DistanceOf(P, m2);
    }
    if (!swap || FindEdge(p, c, d) != nullptr)
        return false;
    // The four outer edges are looked up while both faces still exist.
    TMeshEdge* pd = FindFaceEdge(f2, pp, d);
    TMeshEdge* dq = FindFaceEdge(f2, d, qq);
    TMeshEdge* qc = FindFaceEdge(f1, qq, c);
    TMeshEdge* cp = FindFaceEdge(f1, c, pp);
    if (pd == nullptr || dq == nullptr || qc == nullptr || cp == nullptr)
        return false;
    p.DeleteFace(f1);
    p.DeleteFace(f2);
    p.DeleteEdge(Edge);
    TMeshEdge* dc = p.AddEdge(d, c);
    dc->Tag = 0;
    // The new faces run p-d-c and d-q-c, which keeps the direction each outer edge had in the old
    // faces.
    p.AddFace(pd, dc, cp)->Tag = 0;
    p.AddFace(dq, qc, dc)->Tag = 0;
    return true;
}

void TMeshHoleFilling::RefinePatch()
{
    if (FPatch == nullptr)
        return;
    TQGM_Mesh_Advanced& p = *FPatch;
    const int32_t k = FBorderCount;
    // Refinement steers by these scales, a local target length for each node. Every entry starts
    // at zero, and the border ones are summed and averaged below: border edges of 2 and 4 give 3.
    FVertexScales.assign(static_cast<size_t>(p.GetNodeCount()), 0.0f);
    // A border vertex's scale: the mean length of its two border edges.
    std::vector<int32_t> seen(static_cast<size_t>(k), 0);
    for (int32_t i = 0; i < k && i < p.GetEdgeCount(); ++i) {
        const TMeshEdge* e = p.GetEdge(i);
        const float len = GetEdgeLength(e);
        for (const TMeshNode* n : {e->Node1, e->Node2}) {
            const size_t at = static_cast<size_t>(n->Tag);
            if (at < seen.size()) {
                FVertexScales[at] += len;
                ++seen[at];
            }
        }
    }
    for (int32_t i = 0; i < k; ++i)
        if (seen[static_cast<size_t>(i)] > 0)
            FVertexScales[static_cast<size_t>(i)] /= static_cast<float>(seen[static_cast<size_t>(i)]);

    struct TAccepted {
        TMeshFace* Face;
        TVector3f Centre;
        float Scale;
    };
    std::vector<TAccepted> accepted;
    for (int32_t round = 0; round < MaxRefineIterations; ++round) {
        accepted.clear();
        const int32_t faces = p.GetFaceCount();
        for (int32_t i = 0; i < faces; ++i) {
            TMeshFace* f = p.GetFace(i);
            if (!IsFaceLive(f))
                continue;
            TMeshNode* v[3];
            GetFaceNodes(f, v[0], v[1], v[2]);
            const TVector3f c{(v[0]->X + v[1]->X + v[2]->X) * (1.0f / 3.0f), (v[0]->Y + v[1]->Y + v[2]->Y) * (1.0f / 3.0f),
                              (v[0]->Z + v[1]->Z + v[2]->Z) * (1.0f / 3.0f)};
            // The centre takes the mean scale of its corners, so spacing blends from the border
            // inward.
            const float sc = (ScaleOf(v[0]) + ScaleOf(v[1]) + ScaleOf(v[2])) / 3.0f;
            bool candidate = false;
            for (const TMeshNode* n : v) {
                const float d = DensityFactor * DistanceOf(c, PosOf(n));
                // One corner is enough, but its weighted distance must exceed both the centre's
                // scale and its own. In an equilateral face of side 6 with all scales 1, each
                // corner is about 3.46 away, so it qualifies if 3.46 times DensityFactor is above
                // 1.
                if (d > sc && d > ScaleOf(n))
                    candidate = true;
            }
            if (!candidate)
                continue;
            bool crowded = false;
            // Keeps the new centres of one round apart, measured by the scale of either one. A
            // crowded face is not lost; it is looked at again next round if it still exists.
            for (const TAccepted& a : accepted) {
                const float d = DistanceOf(c, a.Centre);
                if (d < SpacingFactor * sc || d < SpacingFactor * a.Scale) {
                    crowded = true;
                    break;
                }
            }
            if (!crowded)
                accepted.push_back({f, c, sc});
        }
        if (accepted.empty())
            break;
        // Splitting waits until the scan is over, so every choice in a round is made on the same
        // unsplit faces.
        for (const TAccepted& a : accepted)
            SplitAtCentroid(a.Face, a.Scale);
        for (int32_t sweep = 0; sweep < MaxSwapSweeps; ++sweep) {
            bool changed = false;
            // Stops at k because the border edges below it must survive for ApplyPatch to match
            // them to the hole.
            for (int32_t i = p.GetEdgeCount() - 1; i >= k; --i) {
                TMeshEdge* e = p.GetEdge(i);
                if (IsEdgeLive(e) && e->Tag == 0 && GetEdgeFaceCount(e) == 2 && SwapEdge(e))
                    changed = true;
            }
            // A sweep without a swap means the patch has settled; otherwise MaxSwapSweeps bounds
            // the work before the next round.
            if (!changed)
                break;
        }
    }
}
