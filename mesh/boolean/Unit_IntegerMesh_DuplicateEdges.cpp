// Duplicate-edge separation: where several edges join the same two nodes
// (shells touching along an edge, a crack closed by merging), every edge of
// the group but one gets a new node on a free grid point near a distinct
// point along it, so that the exact stages see a manifold edge again.

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"

namespace {

// One group per unordered pair of node indices, the smaller in LowNode, so that edges running
// either way between two nodes meet in one record. Head starts a chain through the next array that
// ends at -1.
struct TEdgeGroup {
    int32_t LowNode, HighNode;
    int32_t Count;
    int32_t Head; // edge index; the next ones through the edge chain
};

int32_t CompareGroups(void* A, void* B)
{
    const TEdgeGroup* a = static_cast<TEdgeGroup*>(A);
    const TEdgeGroup* b = static_cast<TEdgeGroup*>(B);
    if (a->LowNode != b->LowNode)
        return a->LowNode < b->LowNode ? -1 : 1;
    if (a->HighNode != b->HighNode)
        return a->HighNode < b->HighNode ? -1 : 1;
    return 0;
}

// Pascal's Round: halves go to the even neighbour.
int32_t RoundHalfEven(double V)
{
    // nearbyint follows the current rounding mode, so the halves-to-even result depends on the
    // default mode being in force: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int32_t>(std::nearbyint(V));
}

TIntegerEdge* FaceEdgeConnecting(const TIntegerFace* F, const TIntegerNode* A, const TIntegerNode* B)
{
    for (TIntegerEdge* e : {F->Edge1, F->Edge2, F->Edge3})
        if (IntegerEdgeConnects(e, A, B))
            return e;
    return nullptr;
}

// Places of a face's first, second and third node in its own two-dimensional frame. Corner values
// for the faces of a split are looked up in the old face's backup by such frame points.
const TGF2DPoint FrameCorner[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};

// Frees the structures of the separation when it ends, whichever way.
struct TSeparationScope {
    TIntegerMesh& Mesh;
    ~TSeparationScope()
    {
        Mesh.FreePositionTree();
        Mesh.FreeNodeEdgeLists();
    }
};

} // namespace

// Groups the live edges by node pair first, then splits all but one of each larger group through
// SplitEdgeAt. A split that fails turns the result false, but the remaining edges are still tried.
bool TIntegerMesh::SeparateDuplicateEdges(int32_t SearchRadius)
{
    bool result = true;
    ResetRandom();
    BuildNodeEdgeLists();
    TSeparationScope scope{*this};
    // Merging has to come before the grouping, which compares node indices and not positions:
    // edges lying on each other but ending at unmerged nodes would fall into different groups.
    MergeCoincidentNodes();
    BuildPositionTree(true);

    TGenericRecordBuffer groups(sizeof(TEdgeGroup), 256);
    TGenericBinaryTree groupTree(CompareGroups);
    // The count is taken before any split. Edges that the splits add later have no entry in next
    // and belong to no group.
    const int32_t edgeCount = EdgeCount();
    std::vector<int32_t> next(static_cast<size_t>(edgeCount), -1);
    for (int32_t i = 0; i < edgeCount; ++i) {
        const TIntegerEdge* e = GetEdge(i);
        if (!IntegerEdgeIsLive(e))
            continue;
        TEdgeGroup probe{std::min(e->Node1->Index, e->Node2->Index), std::max(e->Node1->Index, e->Node2->Index), 0,
                         -1};
        TGenericBinaryTree::TNode* t = groupTree.FindNode(&probe);
        TEdgeGroup* g;
        if (t == nullptr) {
            // The tree keeps this pointer as both key and value, so the record must stay at its
            // address while further groups are added.
            g = static_cast<TEdgeGroup*>(groups.Add());
            *g = probe;
            groupTree.SetValue(g, g);
        } else {
            g = static_cast<TEdgeGroup*>(t->Value);
        }
        ++g->Count;
        // Pushes the edge onto the front of its chain. Edges 4, 9 and 12 of one pair end up as
        // Head 12, next[12] = 9, next[9] = 4 and next[4] = -1.
        next[static_cast<size_t>(i)] = g->Head;
        g->Head = i;
    }

    for (int32_t k = 0; k < groups.Count(); ++k) {
        const TEdgeGroup* g = static_cast<TEdgeGroup*>(groups.GetRecord(k));
        if (g->Count < 2)
            continue;
        // The head is the edge that stays whole, and its first node fixes the end from which the
        // group's split points are measured.
        const TIntegerEdge* head = GetEdge(g->Head);
        TIntegerNode* headNode1 = head->Node1;
        int32_t j = 1;
        for (int32_t i = next[static_cast<size_t>(g->Head)]; i >= 0; i = next[static_cast<size_t>(i)], ++j) {
            TIntegerEdge* e = GetEdge(i);
            // The fractions are spread evenly inside the edge: a group of four splits its three
            // other edges at 1/4, 2/4 and 3/4.
            float t = static_cast<float>(j) / static_cast<float>(g->Count);
            // An edge running against the head measures from the other end. Without the flip, in a
            // group of three, 1/3 on one edge and 2/3 on an opposite one would be the same place.
            if (e->Node1 != headNode1)
                t = 1.0f - t;
            if (!SplitEdgeAt(e, SearchRadius, t))
                result = false;
        }
    }
    return result;
}

// Tries Start itself, then cubes of growing half-width up to Radius. Points of the inner cubes
// were refused before, so a hit lies on the surface of the current cube and no free point is
// nearer by largest coordinate difference. Found is written only on success.
bool TIntegerMesh::FindFreeGridPoint(const TInt32Vector& Start, int32_t Radius, const std::vector<TAvoidPair>& Avoid,
                                     TInt32Vector& Found) const
{
    for (int32_t r = 0; r <= Radius; ++r)
        for (int32_t dx = -r; dx <= r; ++dx)
            for (int32_t dy = -r; dy <= r; ++dy)
                for (int32_t dz = -r; dz <= r; ++dz) {
                    const TInt32Vector c{Start.x + dx, Start.y + dy, Start.z + dz};
                    if (FindNodeAt(c) != nullptr)
                        continue;
                    bool ok = true;
                    for (const TAvoidPair& p : Avoid)
                        if (Int32PointsCollinear(p.A, p.B, c)) {
                            ok = false;
                            break;
                        }
                    if (ok) {
                        Found = c;
                        return true;
                    }
                }
    return false;
}

// Splits the edge at a free grid point near the fraction T of the way from Node1 to Node2. Returns
// false for a dead edge, when no point is found within SearchRadius, or when the folded face
// cannot be split.
bool TIntegerMesh::SplitEdgeAt(TIntegerEdge* Edge, int32_t SearchRadius, float T)
{
    if (!IntegerEdgeIsLive(Edge))
        return false;
    const double t = T;
    const TInt32Vector a = Edge->Node1->Position();
    const TInt32Vector b = Edge->Node2->Position();
    // With x running from 0 to 10 and T = 0.25 the target is 2.5, which rounds to 2.
    const TInt32Vector start{RoundHalfEven((1.0 - t) * a.x + t * b.x), RoundHalfEven((1.0 - t) * a.y + t * b.y),
                             RoundHalfEven((1.0 - t) * a.z + t * b.z)};
    // Each face (a, b, o) becomes two faces with the sides a-o and b-o, so a point in line with
    // either would leave one without area. The line a-b itself is allowed, since a point between
    // the ends still makes two proper faces.
    std::vector<TAvoidPair> avoid;
    for (const TIntegerFace* f : {Edge->Face1, Edge->Face2}) {
        if (f == nullptr)
            continue;
        const TInt32Vector o = IntegerFaceOppositeNode(f, Edge)->Position();
        avoid.push_back({a, o});
        avoid.push_back({b, o});
    }
    TInt32Vector found;
    if (!FindFreeGridPoint(start, SearchRadius, avoid, found))
        return false;
    TIntegerNode* p = AddNode(found);
    if (Edge->Face1 != nullptr && Edge->Face2 != nullptr &&
        IntegerFaceOppositeNode(Edge->Face1, Edge) == IntegerFaceOppositeNode(Edge->Face2, Edge)) {
        // Two faces folded onto each other: moving one off the other first
        // keeps the split faces apart.
        if (!SplitFaceAtRandomPoint(Edge->Face2, SearchRadius))
            return false;
        // That split gave the edge a new opposite node, which the point was
        // not chosen against: a point in line with it and an end of the
        // edge would make a degenerate face. Such a point is given up (it
        // stays unused, as after a failed face split) for one that avoids
        // the faces the edge has now.
        avoid.clear();
        for (const TIntegerFace* f : {Edge->Face1, Edge->Face2}) {
            if (f == nullptr)
                continue;
            const TInt32Vector o = IntegerFaceOppositeNode(f, Edge)->Position();
            avoid.push_back({a, o});
            avoid.push_back({b, o});
        }
        bool inLine = false;
        for (const TAvoidPair& pair : avoid)
            inLine = inLine || Int32PointsCollinear(pair.A, pair.B, p->Position());
        // The second search cannot return the abandoned point, because that point is in line with
        // a pair now in the list.
        if (inLine) {
            if (!FindFreeGridPoint(start, SearchRadius, avoid, found))
                return false;
            p = AddNode(found);
        }
    }
    SplitEdge(Edge, p, T);
    return true;
}

// Replaces the edge by two halves meeting at P, and each face on it by two. The halves are made
// once and shared by both sides. The two faces need different opposite nodes, or the edges from P
// to them would be a new duplicate pair.
void TIntegerMesh::SplitEdge(TIntegerEdge* Edge, TIntegerNode* P, float T)
{
    TIntegerNode* n1 = Edge->Node1;
    TIntegerNode* n2 = Edge->Node2;
    TIntegerEdge* h1 = AddEdge(n1, P);
    TIntegerEdge* h2 = AddEdge(n2, P);
    // Copied up front, because deleting and adding faces inside the loop changes what hangs on the
    // edges.
    TIntegerFace* faces[2] = {Edge->Face1, Edge->Face2};
    for (TIntegerFace* f : faces) {
        if (f == nullptr)
            continue;
        TIntegerNode* o = IntegerFaceOppositeNode(f, Edge);
        TIntegerEdge* e1o = FaceEdgeConnecting(f, n1, o);
        TIntegerEdge* e2o = FaceEdgeConnecting(f, n2, o);
        const bool forward = IntegerFaceHasEdgeForward(Edge, f);
        std::unique_ptr<TQGM_MeshInformationBackupObject> backup;
        TGF2DPoint c1{}, c2{}, co{}, cp{};
        if (FInformation) {
            backup = FInformation->CreateBackup(f->Index);
            c1 = FrameCorner[IntegerFaceNodePosition(f, n1)];
            c2 = FrameCorner[IntegerFaceNodePosition(f, n2)];
            co = FrameCorner[IntegerFaceNodePosition(f, o)];
            // P takes its values from the fraction T along the old side, not from its rounded
            // position. With n1 at (1, 0), n2 at (0, 1) and T = 0.25 it gets (0.75, 0.25).
            cp = {(1.0f - T) * c1.x + T * c2.x, (1.0f - T) * c1.y + T * c2.y};
        }
        TIntegerEdge* po = AddEdge(P, o);
        DeleteFace(f);
        TIntegerFace* a;
        TIntegerFace* b;
        // The edge order passed to AddFace sets the direction of the new faces; both cases keep
        // that of the old face, so its normal does not turn over.
        if (forward) {
            // n1 -> n2 -> o becomes n1 -> P -> o and P -> n2 -> o.
            a = AddFace(h1, po, e1o);
            b = AddFace(h2, e2o, po);
        } else {
            // n2 -> n1 -> o becomes n2 -> P -> o and P -> n1 -> o.
            a = AddFace(h2, po, e2o);
            b = AddFace(h1, e1o, po);
        }
        if (FInformation) {
            auto cornerOf = [&](const TIntegerNode* x) { return x == n1 ? c1 : (x == n2 ? c2 : (x == o ? co : cp)); };
            for (TIntegerFace* g : {a, b}) {
                TIntegerNode *p, *q, *r;
                IntegerFaceNodes(g, p, q, r);
                FInformation->SetFaceCornerValues(g->Index, *backup, cornerOf(p), cornerOf(q), cornerOf(r));
            }
        }
    }
    // Deleted last, since the loop still needs the edge to find the opposite node and the
    // direction in the second face.
    DeleteEdge(Edge);
}

// Replaces the face by three around a new inner node. When it returns false the mesh is unchanged,
// as the point is found before anything is added or deleted.
bool TIntegerMesh::SplitFaceAtRandomPoint(TIntegerFace* Face, int32_t SearchRadius)
{
    if (!IntegerFaceIsLive(Face))
        return false;
    double w1, w2;
    const int32_t k = Random(100);
    const int32_t first = Random(550);
    // The second draw is limited by what the first left, so the weights, each starting at 0.15,
    // leave at least about 0.15 for w3. Draws of 200 and 100 give 0.35, 0.25 and 0.40. The swap on
    // k evens out which corner gets the wider first range.
    const int32_t second = Random(550 - first);
    if (k < 50) {
        w1 = first / 1000.0 + 0.15;
        w2 = second / 1000.0 + 0.15;
    } else {
        w2 = first / 1000.0 + 0.15;
        w1 = second / 1000.0 + 0.15;
    }
    const double w3 = 1.0 - w1 - w2;
    TIntegerNode *n1, *n2, *n3;
    IntegerFaceNodes(Face, n1, n2, n3);
    const TInt32Vector a = n1->Position(), b = n2->Position(), c = n3->Position();
    const TInt32Vector start{RoundHalfEven(w1 * a.x + w2 * b.x + w3 * c.x),
                             RoundHalfEven(w1 * a.y + w2 * b.y + w3 * c.y),
                             RoundHalfEven(w1 * a.z + w2 * b.z + w3 * c.z)};
    // Every side of the old face becomes a side of a new one, so the point must be in line with
    // none of the three.
    const std::vector<TAvoidPair> avoid{{a, b}, {b, c}, {c, a}};
    TInt32Vector found;
    if (!FindFreeGridPoint(start, SearchRadius, avoid, found))
        return false;
    TIntegerEdge* e12 = FaceEdgeConnecting(Face, n1, n2);
    TIntegerEdge* e23 = FaceEdgeConnecting(Face, n2, n3);
    TIntegerEdge* e31 = FaceEdgeConnecting(Face, n3, n1);
    TIntegerNode* p = AddNode(found);
    TIntegerEdge* s1 = AddEdge(n1, p);
    TIntegerEdge* s2 = AddEdge(n2, p);
    TIntegerEdge* s3 = AddEdge(n3, p);
    std::unique_ptr<TQGM_MeshInformationBackupObject> backup;
    TGF2DPoint cp{};
    if (FInformation) {
        backup = FInformation->CreateBackup(Face->Index);
        // The frame point comes from the node's actual grid position, since rounding and the
        // search may have moved it away from the drawn weights.
        const TVector3f pf{static_cast<float>(p->X) * FScale, static_cast<float>(p->Y) * FScale,
                           static_cast<float>(p->Z) * FScale};
        IntegerFacePointToFrame(Face, pf, cp, FScale);
    }
    DeleteFace(Face);
    // The old sides are reused in their old order, which keeps the neighbouring faces joined and
    // the direction unchanged; each spoke is shared by two of the new faces.
    TIntegerFace* f1 = AddFace(s1, e12, s2); // P, N1, N2
    TIntegerFace* f2 = AddFace(s2, e23, s3); // P, N2, N3
    TIntegerFace* f3 = AddFace(s3, e31, s1); // P, N3, N1
    if (FInformation) {
        auto cornerOf = [&](const TIntegerNode* x) {
            return x == n1 ? FrameCorner[0] : (x == n2 ? FrameCorner[1] : (x == n3 ? FrameCorner[2] : cp));
        };
        for (TIntegerFace* g : {f1, f2, f3}) {
            TIntegerNode *x, *y, *z;
            IntegerFaceNodes(g, x, y, z);
            FInformation->SetFaceCornerValues(g->Index, *backup, cornerOf(x), cornerOf(y), cornerOf(z));
        }
    }
    return true;
}
