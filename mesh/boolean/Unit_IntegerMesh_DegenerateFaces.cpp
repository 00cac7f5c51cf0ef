// Degenerate-face removal: coincident nodes are merged and the zero-length
// edges that result collapsed, then every needle and cap is removed by
// flipping its longest edge (or deleted on an open border), in the order of
// a 64-bit priority queue. Nodes never move, so a closed mesh keeps its
// exact volume.

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshShares.h"

namespace {

// Where a grid point's slot in an open-addressed table starts (mask it).
uint64_t GridPointHash(const TIntegerNode* N)
{
    uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(N->X)) |
                  (static_cast<uint64_t>(static_cast<uint32_t>(N->Y)) << 32)) *
                     0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(static_cast<uint32_t>(N->Z)) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

TIntegerEdge* FaceEdgeAt(const TIntegerFace* F, int32_t I)
{
    return I == 0 ? F->Edge1 : (I == 1 ? F->Edge2 : F->Edge3);
}

void ReplaceFaceEdge(TIntegerFace* F, TIntegerEdge* Old, TIntegerEdge* New)
{
    if (F->Edge1 == Old)
        F->Edge1 = New;
    else if (F->Edge2 == Old)
        F->Edge2 = New;
    else if (F->Edge3 == Old)
        F->Edge3 = New;
}

TIntegerFace* OtherFace(const TIntegerEdge* E, const TIntegerFace* F)
{
    return E->Face1 == F ? E->Face2 : E->Face1;
}

bool FaceHasEdge(const TIntegerFace* F, const TIntegerEdge* E)
{
    return F->Edge1 == E || F->Edge2 == E || F->Edge3 == E;
}

TIntegerEdge* FaceEdgeConnecting(const TIntegerFace* F, const TIntegerNode* A, const TIntegerNode* B)
{
    for (int32_t i = 0; i < 3; ++i)
        if (IntegerEdgeConnects(FaceEdgeAt(F, i), A, B))
            return FaceEdgeAt(F, i);
    return nullptr;
}

// Frees the node-edge lists when the removal ends, whichever way.
struct TNodeEdgeListsScope {
    TIntegerMesh& Mesh;
    ~TNodeEdgeListsScope() { Mesh.FreeNodeEdgeLists(); }
};

// The work memory of NoCoincidentNodesOfEdges, taken by the caller.
struct TCoincidenceLook {
    std::vector<uint8_t> Used;
    std::vector<int32_t> Table;

    explicit TCoincidenceLook(int32_t NodeCount) : Used(static_cast<size_t>(NodeCount), 0)
    {
        size_t slots = 1024;
        while (slots < 2 * static_cast<size_t>(NodeCount))
            slots *= 2;
        Table.assign(slots, -1);
    }
};

// True when MergeCoincidentNodesOfEdges would find nothing: no two nodes
// that live edges use share a grid point and no live edge has one node at
// both ends. It only reads the mesh.
bool NoCoincidentNodesOfEdges(const TIntegerMesh& M, TCoincidenceLook& Look)
{
    const int32_t nodeCount = M.NodeCount();
    std::vector<uint8_t>& used = Look.Used;
    const int32_t edgeCount = M.EdgeCount();
    for (int32_t i = 0; i < edgeCount; ++i) {
        const TIntegerEdge* e = M.GetEdge(i);
        if (IntegerEdgeIsLive(e)) {
            if (e->Node1 == e->Node2)
                return false;
            used[static_cast<size_t>(e->Node1->Index)] = 1;
            used[static_cast<size_t>(e->Node2->Index)] = 1;
        }
    }
    std::vector<int32_t>& table = Look.Table;
    const size_t mask = table.size() - 1;
    const auto home = [&M, mask](int32_t I) { return static_cast<size_t>(GridPointHash(M.GetNode(I))) & mask; };
    constexpr int32_t kAhead = 16;
    for (int32_t i = 0; i < nodeCount; ++i) {
        if (i + kAhead < nodeCount)
            __builtin_prefetch(&table[home(i + kAhead)]);
        if (!used[static_cast<size_t>(i)])
            continue;
        const TIntegerNode* n = M.GetNode(i);
        for (size_t pos = home(i);; pos = (pos + 1) & mask) {
            const int32_t t = table[pos];
            if (t < 0) {
                table[pos] = i;
                break;
            }
            const TIntegerNode* m = M.GetNode(t);
            if (m->X == n->X && m->Y == n->Y && m->Z == n->Z)
                return false;
        }
    }
    return true;
}

} // namespace

TIntegerEdge* TIntegerMesh::LongestEdge(const TIntegerFace* Face) const
{
    TIntegerEdge* longest = Face->Edge1;
    int64_t length = IntegerEdgeSquaredLength(longest);
    const int64_t l2 = IntegerEdgeSquaredLength(Face->Edge2);
    if (l2 > length) {
        longest = Face->Edge2;
        length = l2;
    }
    if (IntegerEdgeSquaredLength(Face->Edge3) > length)
        longest = Face->Edge3;
    return longest;
}

int64_t TIntegerMesh::DegenerateFaceKey(const TIntegerFace* Face) const
{
    if (!IntegerFaceIsDegenerate(Face))
        return -4;
    if (IntegerEdgeSquaredLength(Face->Edge1) == 0 || IntegerEdgeSquaredLength(Face->Edge2) == 0 ||
        IntegerEdgeSquaredLength(Face->Edge3) == 0)
        return -3;
    const TIntegerEdge* longest = LongestEdge(Face);
    if (IntegerEdgeFaceCount(longest) < 2)
        return -2;
    if (!IntegerFaceIsDegenerate(OtherFace(longest, Face)))
        return -1;
    return FMaxKey - IntegerEdgeSquaredLength(longest);
}

void TIntegerMesh::ComputeMaxKey()
{
    TInt32Outbox box;
    GetBoundingBox(box);
    const TInt32Vector diagonal = Int32VectorSub(box.max, box.min);
    FMaxKey = Int32VectorDot(diagonal, diagonal) + 100;
}

void TIntegerMesh::RemoveDegenerateFaces()
{
    // One walk over the faces checks them, counts them and finds the
    // degenerate ones as they are before the merge; when the merge changes
    // nothing, that list is the one to start from.
    // The walk only reads: a large mesh is walked in shares on threads,
    // whose lists joined in share order are the ascending list.
    struct TShare {
        int32_t First = -1; // -1 for a share not run
        int64_t Live = 0;
        bool Insane = false;
        bool NoMemory = false;
        std::vector<int32_t> Degenerate;
    };
    TShare shares[meshshares::Shares];
    std::atomic<int32_t> next{0};
    // Meanwhile a thread of its own looks for nodes to merge, which most
    // meshes do not have; the merge is then left out.
    // Its memory comes from this thread, where the heap has room left by
    // what came before, rather than from a fresh heap of the new thread.
    int8_t nothingToMerge = -1; // -1 undecided
    std::thread look;
    std::unique_ptr<TCoincidenceLook> lookMemory;
    if (FaceCount() >= (1 << 16) && meshshares::HelpersAllowed()) {
        try {
            lookMemory = std::make_unique<TCoincidenceLook>(NodeCount());
            look = std::thread([this, &nothingToMerge, &lookMemory] {
                nothingToMerge = NoCoincidentNodesOfEdges(*this, *lookMemory) ? 1 : 0;
            });
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
        }
    }
    struct TJoin {
        std::thread& Thread;
        ~TJoin()
        {
            if (Thread.joinable())
                Thread.join();
        }
    } join{look};
    meshshares::Run(FaceCount(), 1 << 15, [&](int32_t First, int32_t Last) {
        TShare& share = shares[next.fetch_add(1)];
        share.First = First;
        try {
            for (int32_t i = First; i < Last; ++i) {
                const TIntegerFace* f = GetFace(i);
                if (!IntegerFaceIsLive(f))
                    continue;
                if (!IntegerFaceIsWellFormed(f)) {
                    share.Insane = true;
                    return;
                }
                ++share.Live;
                if (IntegerFaceIsDegenerate(f))
                    share.Degenerate.push_back(i);
            }
        } catch (const std::bad_alloc&) {
            share.NoMemory = true;
        }
    });
    std::sort(std::begin(shares), std::end(shares),
              [](const TShare& A, const TShare& B) { return A.First < B.First; });
    int64_t liveFaces = 0;
    std::vector<int32_t> degenerate;
    for (const TShare& share : shares) {
        if (share.NoMemory)
            throw std::bad_alloc();
        if (share.Insane)
            throw Exception("topology is not sane");
        liveFaces += share.Live;
        degenerate.insert(degenerate.end(), share.Degenerate.begin(), share.Degenerate.end());
    }
    ComputeMaxKey();
    // A badly tessellated part can keep producing new degenerate faces; a
    // run this long no longer converges.
    const int64_t flipLimit = 4 * liveFaces + 1000;
    FFlipCount = 0;

    // The node-edge lists would only be kept up to date here and freed at
    // the end (two records per edge): the merge rewrites the edges' ends
    // directly, and the flips change no list when there is none.
    TNodeEdgeListsScope scope{*this};
    FreeNodeEdgeLists();
    if (look.joinable())
        look.join();
    lookMemory.reset();
    const bool merged = nothingToMerge != 1 && MergeCoincidentNodesOfEdges();
    if (merged) {
        degenerate.clear();
        for (int32_t i = 0; i < FaceCount(); ++i) {
            const TIntegerFace* f = GetFace(i);
            if (IntegerFaceIsLive(f) && IntegerFaceIsDegenerate(f))
                degenerate.push_back(i);
        }
    } else if (degenerate.empty()) {
        // Nothing to remove and nothing changed since the check above.
        return;
    }

    TInt64PriorityQueue queue([this](void* F) { return DegenerateFaceKey(static_cast<TIntegerFace*>(F)); },
                              TPriorityQueueTieOrder::ptoId);
    for (const int32_t i : degenerate) {
        TIntegerFace* f = GetFace(i);
        queue.Insert(f, f->Index);
    }
    std::vector<int32_t>().swap(degenerate);
    while (queue.Count() > 0) {
        TIntegerFace* f = static_cast<TIntegerFace*>(queue.GetTop());
        queue.Remove(f->Index, true);
        if (!IntegerFaceIsLive(f) || !IntegerFaceIsDegenerate(f))
            continue;
        TIntegerEdge* longest = LongestEdge(f);
        if (IntegerEdgeFaceCount(longest) == 2) {
            if (++FFlipCount > flipLimit)
                throw Exception("degenerate face removal does not converge");
            FlipLongestEdge(longest, queue);
        } else {
            DeleteFace(f);
        }
    }
    if (!IsSane())
        throw Exception("topology is not sane");
}

void TIntegerMesh::MergeCoincidentNodes()
{
    // The node that keeps a grid point is the one of lowest Index among the
    // nodes with edges there: sorting by exact position, then Index, finds
    // it for all of them at once.
    const int32_t listCount = static_cast<int32_t>(FNodeEdgeLists.size());
    struct TKey {
        int32_t X, Y, Z, Index;
    };
    std::vector<TKey> used;
    used.reserve(static_cast<size_t>(listCount));
    for (int32_t i = 0; i < listCount; ++i)
        if (FNodeEdgeLists[static_cast<size_t>(i)] != nullptr) {
            const TIntegerNode* n = GetNode(i);
            used.push_back({n->X, n->Y, n->Z, i});
        }
    std::sort(used.begin(), used.end(), [](const TKey& A, const TKey& B) {
        if (A.X != B.X)
            return A.X < B.X;
        if (A.Y != B.Y)
            return A.Y < B.Y;
        if (A.Z != B.Z)
            return A.Z < B.Z;
        return A.Index < B.Index;
    });
    std::vector<std::pair<int32_t, TIntegerNode*>> moves; // (node index, keeper)
    TIntegerNode* keeper = nullptr;
    for (size_t k = 1; k < used.size(); ++k) {
        const TKey& a = used[k - 1];
        const TKey& b = used[k];
        if (a.X == b.X && a.Y == b.Y && a.Z == b.Z) {
            // A run keeps its first node.
            if (moves.empty() || moves.back().first != a.Index)
                keeper = GetNode(a.Index);
            moves.push_back({b.Index, keeper});
        }
    }
    // In ascending Index, as a search tree filled node by node would merge.
    std::sort(moves.begin(), moves.end(),
              [](const auto& A, const auto& B) { return A.first < B.first; });
    for (const auto& [index, keeper] : moves) {
        TIntegerNode* node = GetNode(index);
        TNodeEdgeItem* item = FNodeEdgeLists[static_cast<size_t>(index)];
        FNodeEdgeLists[static_cast<size_t>(index)] = nullptr;
        while (item != nullptr) {
            TNodeEdgeItem* next = item->Next;
            TIntegerEdge* e = item->Edge;
            if (e->Node1 == node)
                e->Node1 = keeper;
            if (e->Node2 == node)
                e->Node2 = keeper;
            item->Next = FNodeEdgeLists[static_cast<size_t>(keeper->Index)];
            FNodeEdgeLists[static_cast<size_t>(keeper->Index)] = item;
            item = next;
        }
    }
    const int32_t edgeCount = EdgeCount();
    for (int32_t i = 0; i < edgeCount; ++i) {
        TIntegerEdge* e = GetEdge(i);
        if (IntegerEdgeIsLive(e) && e->Node1 == e->Node2)
            CollapseZeroLengthEdge(e);
    }
}

bool TIntegerMesh::MergeCoincidentNodesOfEdges()
{
    // The same merge without the lists: among the nodes that live edges use,
    // the first one met at a grid point in ascending Index (the lowest) keeps
    // it, found through an open-addressing table of node indices, and every
    // live edge takes the keepers of its ends.
    const int32_t nodeCount = NodeCount();
    std::vector<int32_t> keeper(static_cast<size_t>(nodeCount), -1);
    const int32_t edgeCount = EdgeCount();
    for (int32_t i = 0; i < edgeCount; ++i) {
        const TIntegerEdge* e = GetEdge(i);
        if (IntegerEdgeIsLive(e)) {
            keeper[static_cast<size_t>(e->Node1->Index)] = 0;
            keeper[static_cast<size_t>(e->Node2->Index)] = 0;
        }
    }
    size_t slots = 1024;
    while (slots < 2 * static_cast<size_t>(nodeCount))
        slots *= 2;
    const size_t mask = slots - 1;
    std::vector<int32_t> table(slots, -1);
    const auto home = [this, mask](int32_t I) { return static_cast<size_t>(GridPointHash(GetNode(I))) & mask; };
    // The slots are met in no order: the one of a node some way ahead is
    // fetched while this one is looked up.
    constexpr int32_t kAhead = 16;
    bool merged = false;
    for (int32_t i = 0; i < nodeCount; ++i) {
        if (i + kAhead < nodeCount)
            __builtin_prefetch(&table[home(i + kAhead)]);
        if (keeper[static_cast<size_t>(i)] < 0)
            continue;
        const TIntegerNode* n = GetNode(i);
        size_t pos = home(i);
        for (;;) {
            const int32_t t = table[pos];
            if (t < 0) {
                table[pos] = i;
                keeper[static_cast<size_t>(i)] = i;
                break;
            }
            const TIntegerNode* m = GetNode(t);
            if (m->X == n->X && m->Y == n->Y && m->Z == n->Z) {
                keeper[static_cast<size_t>(i)] = t;
                merged = true;
                break;
            }
            pos = (pos + 1) & mask;
        }
    }
    table.clear();
    table.shrink_to_fit();
    if (merged)
        for (int32_t i = 0; i < edgeCount; ++i) {
            TIntegerEdge* e = GetEdge(i);
            if (!IntegerEdgeIsLive(e))
                continue;
            e->Node1 = GetNode(keeper[static_cast<size_t>(e->Node1->Index)]);
            e->Node2 = GetNode(keeper[static_cast<size_t>(e->Node2->Index)]);
        }
    keeper.clear();
    keeper.shrink_to_fit();
    bool collapsed = false;
    for (int32_t i = 0; i < edgeCount; ++i) {
        TIntegerEdge* e = GetEdge(i);
        if (IntegerEdgeIsLive(e) && e->Node1 == e->Node2) {
            CollapseZeroLengthEdge(e);
            collapsed = true;
        }
    }
    return merged || collapsed;
}

void TIntegerMesh::CollapseZeroLengthEdge(TIntegerEdge* Edge)
{
    TIntegerFace* faces[2] = {Edge->Face1, Edge->Face2};
    for (TIntegerFace* face : faces) {
        // The first face's work may already have removed the second one, or
        // moved it off this edge.
        if (face == nullptr || !IntegerFaceIsLive(face) || !FaceHasEdge(face, Edge))
            continue;
        int32_t m = 0;
        while (FaceEdgeAt(face, m) != Edge)
            ++m;
        TIntegerEdge* a = FaceEdgeAt(face, (m + 1) % 3);
        TIntegerEdge* b = FaceEdgeAt(face, (m + 2) % 3);
        TIntegerFace* o = OtherFace(b, face);
        DeleteFace(face);
        if (o != nullptr) {
            UnlinkFaceFromEdge(o, b);
            if (FaceHasEdge(o, a)) {
                // The two faces were folded onto each other.
                TIntegerEdge* c = nullptr;
                for (int32_t k = 0; k < 3; ++k) {
                    TIntegerEdge* x = FaceEdgeAt(o, k);
                    if (x != a && x != b)
                        c = x;
                }
                DeleteFace(o);
                DeleteEdge(a);
                if (c != nullptr && c != Edge && IntegerEdgeFaceCount(c) == 0)
                    DeleteEdge(c);
            } else {
                ReplaceFaceEdge(o, b, a);
                LinkFaceIntoEdge(o, a);
            }
        } else if (IntegerEdgeFaceCount(a) == 0) {
            DeleteEdge(a);
        }
        DeleteEdge(b);
    }
    DeleteEdge(Edge);
}

void TIntegerMesh::FlipLongestEdge(TIntegerEdge* Edge, TInt64PriorityQueue& Queue)
{
    TIntegerFace* f1 = Edge->Face1;
    TIntegerFace* f2 = Edge->Face2;
    if (f1 == nullptr || f2 == nullptr)
        return;
    TIntegerNode* n[3];
    IntegerFaceNodes(f1, n[0], n[1], n[2]);
    TIntegerNode *na = nullptr, *nb = nullptr, *o1 = nullptr;
    for (int32_t i = 0; i < 3; ++i) {
        TIntegerNode* p = n[i];
        TIntegerNode* q = n[(i + 1) % 3];
        if (IntegerEdgeConnects(Edge, p, q)) {
            na = p;
            nb = q;
            o1 = n[(i + 2) % 3];
            break;
        }
    }
    TIntegerNode* o2 = IntegerFaceOppositeNode(f2, Edge);
    if (na == nullptr || o2 == nullptr)
        throw Exception("topology is not sane");
    TIntegerEdge* e1a = FaceEdgeConnecting(f1, na, o1);
    TIntegerEdge* e1b = FaceEdgeConnecting(f1, nb, o1);
    TIntegerEdge* e2a = FaceEdgeConnecting(f2, na, o2);
    TIntegerEdge* e2b = FaceEdgeConnecting(f2, nb, o2);
    if (e1a == nullptr || e1b == nullptr || e2a == nullptr || e2b == nullptr)
        throw Exception("topology is not sane");

    Queue.Remove(f1->Index, false);
    Queue.Remove(f2->Index, false);

    // Corner data: positions of all four nodes in the frame of the face that
    // keeps an area; the degenerate face's apex lies on the shared edge.
    std::unique_ptr<TQGM_MeshInformationBackupObject> backup;
    TGF2DPoint corner[4]{}; // na, nb, o1, o2
    if (FInformation) {
        TIntegerFace* degenerate;
        TIntegerFace* source;
        if (IntegerFaceIsDegenerate(f1)) {
            degenerate = f1;
            source = f2;
        } else if (IntegerFaceIsDegenerate(f2)) {
            degenerate = f2;
            source = f1;
        } else {
            throw Exception("face is not degenerate!");
        }
        backup = FInformation->CreateBackup(source->Index);
        static const TGF2DPoint frame[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
        const TGF2DPoint ca = frame[IntegerFaceNodePosition(source, na)];
        const TGF2DPoint cb = frame[IntegerFaceNodePosition(source, nb)];
        TIntegerNode* apex = degenerate == f1 ? o1 : o2;
        TIntegerNode* other = degenerate == f1 ? o2 : o1;
        const TInt32Vector ab = Int32VectorSub(nb->Position(), na->Position());
        const int64_t den = Int32VectorDot(ab, ab);
        const int64_t num = Int32VectorDot(Int32VectorSub(apex->Position(), na->Position()), ab);
        const float t = den != 0 ? static_cast<float>(static_cast<double>(num) / static_cast<double>(den)) : 0.0f;
        const TGF2DPoint capex{(1.0f - t) * ca.x + t * cb.x, (1.0f - t) * ca.y + t * cb.y};
        const TGF2DPoint cother = frame[IntegerFaceNodePosition(source, other)];
        corner[0] = ca;
        corner[1] = cb;
        corner[2] = degenerate == f1 ? capex : cother;
        corner[3] = degenerate == f1 ? cother : capex;
    }

    DeleteFace(f1);
    DeleteFace(f2);

    if (o1 == o2) {
        // A fin: both faces covered the same three nodes. Their outer
        // neighbours are joined across F1's side edges.
        auto stitch = [this](TIntegerEdge* From, TIntegerEdge* To) {
            if (From == To)
                return;
            TIntegerFace* x = From->Face1 != nullptr ? From->Face1 : From->Face2;
            if (x == nullptr)
                return;
            UnlinkFaceFromEdge(x, From);
            ReplaceFaceEdge(x, From, To);
            if (IntegerEdgeFaceCount(To) == 2)
                throw Exception("topology is not sane");
            LinkFaceIntoEdge(x, To);
        };
        stitch(e2a, e1a);
        stitch(e2b, e1b);
        return;
    }

    UnlinkEdgeFromNode(na, Edge);
    UnlinkEdgeFromNode(nb, Edge);
    Edge->Node1 = o1;
    Edge->Node2 = o2;
    LinkEdgeToNode(o1, Edge);
    LinkEdgeToNode(o2, Edge);
    TIntegerFace* fa = AddFace(e1b, Edge, e2b);
    TIntegerFace* fb = AddFace(e2a, Edge, e1a);
    if (FInformation) {
        auto cornerOf = [&](const TIntegerNode* x) {
            return x == na ? corner[0] : (x == nb ? corner[1] : (x == o1 ? corner[2] : corner[3]));
        };
        for (TIntegerFace* f : {fa, fb}) {
            TIntegerNode *p, *q, *r;
            IntegerFaceNodes(f, p, q, r);
            FInformation->SetFaceCornerValues(f->Index, *backup, cornerOf(p), cornerOf(q), cornerOf(r));
        }
    }
    if (IntegerFaceIsDegenerate(fa))
        Queue.Insert(fa, fa->Index);
    if (IntegerFaceIsDegenerate(fb))
        Queue.Insert(fb, fb->Index);
}
