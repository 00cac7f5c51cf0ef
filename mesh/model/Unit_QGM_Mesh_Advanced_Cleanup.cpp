// Whole-mesh clean-up passes of the advanced mesh: welding, degenerate and
// doubled faces, stitching of border edges, small holes, unused edges, ghost
// and inverted shells, duplicate edges.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/math/Unit_Generic2DFloatGeometry.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshShares.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"

namespace {

// A welding cell: three integers, exact for every coordinate whose cell
// number fits into 62 bits. A coordinate beyond that (or not a number) is
// its own cell, told apart by its bit pattern and a flag.
struct TCellKey {
    int64_t C[3];
    uint8_t Raw;
    bool operator==(const TCellKey& O) const
    {
        return C[0] == O.C[0] && C[1] == O.C[1] && C[2] == O.C[2] && Raw == O.Raw;
    }
};

struct TCellHash {
    size_t operator()(const TCellKey& K) const
    {
        uint64_t h = 0x9E3779B97F4A7C15ull ^ K.Raw;
        for (int64_t c : K.C) {
            h ^= static_cast<uint64_t>(c) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            h *= 0xBF58476D1CE4E5B9ull;
        }
        return static_cast<size_t>(h ^ (h >> 31));
    }
};

constexpr double CellLimit = 4.0e18;

// The cell of one coordinate: Value / Divisor (or Value x Factor), rounded
// half to even. A float times 10000 is exact in double (24 + 14 bits).
inline void CellOf(float Value, double Scaled, int k, TCellKey& Key)
{
    if (std::fabs(Scaled) < CellLimit) {
        Key.C[k] = static_cast<int64_t>(std::nearbyint(Scaled));
    } else {
        uint32_t bits;
        std::memcpy(&bits, &Value, sizeof bits);
        Key.C[k] = bits;
        Key.Raw = static_cast<uint8_t>(Key.Raw | (1u << k));
    }
}

inline bool EdgeTouches(const TMeshEdge* E, const TMeshNode* N) { return E->Node1 == N || E->Node2 == N; }

// Runs Job(0) .. Job(Count - 1), each on its own thread; the calling thread
// runs Job(0) and every job whose thread cannot be started. Jobs must not
// throw.
template <typename TJob>
void RunShares(size_t Count, const TJob& Job)
{
    std::vector<std::thread> workers;
    workers.reserve(Count);
    size_t started = 1;
    try {
        for (; started < Count; ++started)
            workers.emplace_back([&Job, started] { Job(started); });
    } catch (const std::system_error&) {
    }
    Job(0);
    for (size_t k = started; k < Count; ++k)
        Job(k);
    for (std::thread& w : workers)
        w.join();
}

// How many shares a pass over Count records is split into.
size_t SharesFor(size_t Count)
{
    return Count < (size_t{1} << 16) || !meshshares::HelpersAllowed() ? 1 : 4;
}

// Sorts in up to four ranges on their own threads and merges them: the
// result is that of one std::sort for a comparison without ties. Short
// sequences, and ranges whose thread cannot be started, are sorted on the
// calling thread.
template <typename T, typename Less>
void SortOnThreads(std::vector<T>& Items, Less Before)
{
    constexpr size_t Parts = 4;
    const size_t n = Items.size();
    if (SharesFor(n) < Parts) {
        std::sort(Items.begin(), Items.end(), Before);
        return;
    }
    size_t bound[Parts + 1];
    for (size_t k = 0; k <= Parts; ++k)
        bound[k] = n * k / Parts;
    auto at = [&Items](size_t i) { return Items.begin() + static_cast<std::ptrdiff_t>(i); };
    RunShares(Parts, [&](size_t k) { std::sort(at(bound[k]), at(bound[k + 1]), Before); });
    RunShares(Parts / 2,
              [&](size_t k) { std::inplace_merge(at(bound[2 * k]), at(bound[2 * k + 1]), at(bound[2 * k + 2]), Before); });
    std::inplace_merge(at(bound[0]), at(bound[2]), at(bound[4]), Before);
}

} // namespace

// ---- degenerate faces, welding ------------------------------------------------------

void TQGM_Mesh_Advanced::RemoveDegenerateFaces()
{
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = GetFace(i);
        if (!IsFaceLive(f))
            continue;
        bool degenerate = f->Edge1 == f->Edge2 || f->Edge2 == f->Edge3 || f->Edge1 == f->Edge3;
        if (!degenerate) {
            TMeshNode *a, *b, *c;
            GetFaceNodes(f, a, b, c);
            degenerate = a == b || b == c || a == c;
        }
        if (degenerate)
            DeleteFace(f);
    }
}

void TQGM_Mesh_Advanced::MergeCoincidentNodes()
{
    // Every node (with edges) welds onto the first node by index in its
    // cell. Sorting the cells finds those first nodes as a search tree over
    // the cells would, without a tree node per mesh node.
    struct TEntry {
        TCellKey Key;
        int32_t Node;
    };
    std::vector<TEntry> entries;
    const int32_t n = GetNodeCount();
    entries.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        TMeshNode* node = GetNode(i);
        // A node without edges has nothing to weld; entering it would let
        // later nodes weld onto a deleted or unused record.
        if (GetIncidenceHead(node) == nullptr)
            continue;
        TEntry e{{{0, 0, 0}, 0}, i};
        CellOf(node->X, static_cast<double>(node->X) * WeldGridFactor, 0, e.Key);
        CellOf(node->Y, static_cast<double>(node->Y) * WeldGridFactor, 1, e.Key);
        CellOf(node->Z, static_cast<double>(node->Z) * WeldGridFactor, 2, e.Key);
        entries.push_back(e);
    }
    SortOnThreads(entries, [](const TEntry& A, const TEntry& B) {
        for (int k = 0; k < 3; ++k)
            if (A.Key.C[k] != B.Key.C[k])
                return A.Key.C[k] < B.Key.C[k];
        if (A.Key.Raw != B.Key.Raw)
            return A.Key.Raw < B.Key.Raw;
        return A.Node < B.Node;
    });
    std::vector<int32_t> target(static_cast<size_t>(n), -1);
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].Key == entries[i - 1].Key)
            target[static_cast<size_t>(entries[i].Node)] =
                target[static_cast<size_t>(entries[i - 1].Node)] >= 0 ? target[static_cast<size_t>(entries[i - 1].Node)]
                                                                       : entries[i - 1].Node;
    for (int32_t i = 0; i < n; ++i)
        if (target[static_cast<size_t>(i)] >= 0)
            MoveIncidence(GetNode(i), GetNode(target[static_cast<size_t>(i)]));
    RemoveCollapsedEdges();
}

void TQGM_Mesh_Advanced::MergeNodesWithin(float Tolerance)
{
    if (!(Tolerance > 0.0f) || !std::isfinite(Tolerance))
        return;
    const double divisor = Tolerance;
    std::unordered_map<TCellKey, TMeshNode*, TCellHash> cells;
    const int32_t n = GetNodeCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshNode* node = GetNode(i);
        if (GetIncidenceHead(node) == nullptr)
            continue;
        TCellKey key{{0, 0, 0}, 0};
        CellOf(node->X, node->X / divisor, 0, key);
        CellOf(node->Y, node->Y / divisor, 1, key);
        CellOf(node->Z, node->Z / divisor, 2, key);
        TMeshNode* target = nullptr;
        if (key.Raw == 0) {
            for (int dx = -1; dx <= 1 && target == nullptr; ++dx)
                for (int dy = -1; dy <= 1 && target == nullptr; ++dy)
                    for (int dz = -1; dz <= 1 && target == nullptr; ++dz) {
                        const TCellKey probe{{key.C[0] + dx, key.C[1] + dy, key.C[2] + dz}, 0};
                        auto it = cells.find(probe);
                        if (it != cells.end())
                            target = it->second;
                    }
        } else {
            auto it = cells.find(key);
            if (it != cells.end())
                target = it->second;
        }
        if (target != nullptr)
            MoveIncidence(node, target);
        else
            cells.emplace(key, node);
    }
    RemoveCollapsedEdges();
}

void TQGM_Mesh_Advanced::RemoveCollapsedEdges()
{
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e) || e->Node1 != e->Node2)
            continue;
        for (int pass = 0; pass < 2; ++pass) {
            TMeshFace* f = pass == 0 ? e->Face1 : e->Face2;
            if (f == nullptr || !IsFaceLive(f))
                continue;
            const int32_t k = GetEdgePositionInFace(f, e);
            if (k < 0) {
                // A link that the face does not return: drop it so the edge
                // can go.
                FBasicMesh->UnlinkFaceFromEdge(f, e);
                continue;
            }
            TMeshEdge* a = GetFaceEdge(f, (k + 1) % 3);
            TMeshEdge* b = GetFaceEdge(f, (k + 2) % 3);
            TMeshFace* g = GetOtherEdgeFace(b, f);
            DeleteFace(f);
            if (g != nullptr && IsFaceLive(g)) {
                FBasicMesh->UnlinkFaceFromEdge(g, b);
                if (GetEdgePositionInFace(g, a) >= 0) {
                    TMeshEdge* c = nullptr;
                    for (int j = 0; j < 3 && c == nullptr; ++j) {
                        TMeshEdge* x = GetFaceEdge(g, j);
                        if (x != a && x != b)
                            c = x;
                    }
                    DeleteFace(g);
                    if (GetEdgeFaceCount(a) == 0)
                        DeleteEdge(a);
                    if (c != nullptr && c != e && IsEdgeLive(c) && GetEdgeFaceCount(c) == 0)
                        DeleteEdge(c);
                } else {
                    ReplaceFaceEdge(g, b, a);
                    FBasicMesh->LinkFaceToEdge(g, a);
                }
            } else if (IsEdgeLive(a) && GetEdgeFaceCount(a) == 0) {
                DeleteEdge(a);
            }
            if (a != b && IsEdgeLive(b) && GetEdgeFaceCount(b) == 0)
                DeleteEdge(b);
        }
        if (GetEdgeFaceCount(e) == 0)
            DeleteEdge(e);
    }
}

// ---- doubled faces -------------------------------------------------------------

int32_t TQGM_Mesh_Advanced::RemoveDoubleFaces()
{
    MergeCoincidentNodes();
    struct TRecord {
        int32_t N[3];
        TMeshFace* Face;
    };
    const int32_t n = GetFaceCount();
    const int32_t nodes = GetNodeCount();
    auto recordOf = [this](TMeshFace* f) {
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        TRecord r{{a->Tag, b->Tag, c->Tag}, f};
        std::sort(std::begin(r.N), std::end(r.N));
        return r;
    };
    auto before = [](const TRecord& x, const TRecord& y) {
        if (x.N[0] != y.N[0])
            return x.N[0] < y.N[0];
        if (x.N[1] != y.N[1])
            return x.N[1] < y.N[1];
        if (x.N[2] != y.N[2])
            return x.N[2] < y.N[2];
        // Equal node sets in index order: the copy stored last survives.
        return x.Face->Index < y.Face->Index;
    };
    // The records go straight into the bucket of their smallest node (the
    // tags are node indices), and only the few records of one bucket are
    // sorted: the same order as one sort of all of them, at a fraction of
    // its cost on millions of faces. Tags that are no node indices take the
    // one sort. Taking a face's nodes is the costly part and reads the
    // mesh only, so it runs in shares on threads: once for each face's
    // bucket, once for its record at the place the bucket counts gave it.
    std::vector<int32_t> start(static_cast<size_t>(nodes) + 1, 0);
    std::vector<int32_t> place(static_cast<size_t>(n), -1);
    const size_t shares = SharesFor(static_cast<size_t>(n));
    auto shareBegin = [n, shares](size_t t) {
        return static_cast<int32_t>(static_cast<int64_t>(n) * static_cast<int64_t>(t) / static_cast<int64_t>(shares));
    };
    std::vector<uint8_t> foreign(shares, 0);
    RunShares(shares, [&](size_t t) {
        for (int32_t i = shareBegin(t), e = shareBegin(t + 1); i < e; ++i) {
            TMeshFace* f = GetFace(i);
            f->Tag = 0;
            if (!IsFaceLive(f))
                continue;
            int32_t k = recordOf(f).N[0];
            if (k < 0 || k >= nodes) {
                foreign[t] = 1;
                k = 0;
            }
            place[static_cast<size_t>(i)] = k;
        }
    });
    const bool bucketed = std::find(foreign.begin(), foreign.end(), 1) == foreign.end();
    size_t live = 0;
    for (int32_t k : place)
        if (k >= 0) {
            ++live;
            ++start[static_cast<size_t>(k) + 1];
        }
    std::vector<TRecord> records;
    if (bucketed) {
        for (size_t k = 1; k < start.size(); ++k)
            start[k] += start[k - 1];
        std::vector<int32_t> next(start.begin(), start.end() - 1);
        for (int32_t& k : place)
            if (k >= 0)
                k = next[static_cast<size_t>(k)]++;
        std::vector<int32_t>().swap(next);
        records.resize(live);
        RunShares(shares, [&](size_t t) {
            for (int32_t i = shareBegin(t), e = shareBegin(t + 1); i < e; ++i)
                if (place[static_cast<size_t>(i)] >= 0)
                    records[static_cast<size_t>(place[static_cast<size_t>(i)])] = recordOf(GetFace(i));
        });
        std::vector<int32_t>().swap(place);
        for (size_t k = 0; k + 1 < start.size(); ++k)
            if (start[k + 1] - start[k] > 1)
                std::sort(records.begin() + start[k], records.begin() + start[k + 1], before);
    } else {
        std::vector<int32_t>().swap(place);
        records.reserve(live);
        for (int32_t i = 0; i < n; ++i) {
            TMeshFace* f = GetFace(i);
            if (IsFaceLive(f))
                records.push_back(recordOf(f));
        }
        std::sort(records.begin(), records.end(), before);
    }
    std::vector<int32_t>().swap(start);
    TQGM_MeshInformationHandler* handler = FBasicMesh->GetInformationHandler();
    int32_t removed = 0;
    for (size_t i = 1; i < records.size(); ++i) {
        const TRecord& first = records[i - 1];
        const TRecord& second = records[i];
        if (first.N[0] != second.N[0] || first.N[1] != second.N[1] || first.N[2] != second.N[2])
            continue;
        if (handler != nullptr && handler->GetWeight(second.Face->Index) < handler->GetWeight(first.Face->Index))
            CopyMatchingFaceData(first.Face, second.Face);
        DeleteFaceAndEdges(first.Face);
        ++removed;
    }
    StitchBorderEdges(false, false);
    return removed;
}

void TQGM_Mesh_Advanced::CopyMatchingFaceData(TMeshFace* Source, TMeshFace* Target)
{
    TQGM_MeshInformationHandler* handler = FBasicMesh->GetInformationHandler();
    if (Source == Target || handler == nullptr)
        return;
    TMeshNode* s[3];
    TMeshNode* t[3];
    GetFaceNodes(Source, s[0], s[1], s[2]);
    GetFaceNodes(Target, t[0], t[1], t[2]);
    static constexpr TGF2DPoint corner[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    TGF2DPoint p[3];
    for (int k = 0; k < 3; ++k) {
        const int j = s[0] == t[k] ? 0 : (s[1] == t[k] ? 1 : (s[2] == t[k] ? 2 : -1));
        if (j < 0)
            throw Exception("faces are not identical!");
        p[k] = corner[j];
    }
    std::unique_ptr<TQGM_MeshInformationBackupObject> backup = handler->CreateBackup(Source->Index);
    handler->SetFaceCornerValues(Target->Index, *backup, p[0], p[1], p[2]);
}

// ---- stitching --------------------------------------------------------------------

void TQGM_Mesh_Advanced::StitchBorderEdges(bool OnlyTaggedFaces, bool AlwaysCheckOrientation)
{
    const int32_t n = GetEdgeCount();
    // Every edge's tag is written from its own record and face, so the
    // pass runs in shares on threads.
    meshshares::Run(n, 1 << 16, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last; ++i) {
            TMeshEdge* e = GetEdge(i);
            int32_t tag = 0;
            if (IsEdgeLive(e) && GetEdgeFaceCount(e) == 1) {
                const TMeshFace* f = e->Face1 != nullptr ? e->Face1 : e->Face2;
                tag = !OnlyTaggedFaces || f->Tag == 1 ? 1 : 0;
            }
            e->Tag = tag;
        }
    });
    auto faceOf = [](const TMeshEdge* e) { return e->Face1 != nullptr ? e->Face1 : e->Face2; };
    auto area = [&](const TMeshEdge* e) { return GetFaceArea(faceOf(e)); };
    std::vector<TMeshEdge*> group;
    for (int32_t i = 0; i < n; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e) || e->Tag != 1)
            continue;
        group.clear();
        for (TMeshIncidenceItem* item = GetIncidenceHead(e->Node1); item != nullptr; item = item->Next) {
            TMeshEdge* x = item->Edge;
            if (x->Tag == 1 && EdgesJoinSameNodes(x, e)) {
                x->Tag = 2;
                group.push_back(x);
            }
        }
        const int32_t size = static_cast<int32_t>(group.size());
        if (size < 2 || size >= MaxStitchGroup)
            continue;
        std::stable_sort(group.begin(), group.end(),
                         [&](const TMeshEdge* x, const TMeshEdge* y) { return area(x) < area(y); });
        const bool check = size > 2 || AlwaysCheckOrientation;
        while (group.size() > 1) {
            TMeshEdge* last = group.back();
            int32_t partner = -1;
            for (int32_t j = static_cast<int32_t>(group.size()) - 2; j >= 0; --j) {
                if (!check) {
                    partner = j;
                    break;
                }
                TMeshEdge* p = group[static_cast<size_t>(j)];
                const bool lf = EdgeFollowsFaceOrientation(last, faceOf(last));
                const bool pf = EdgeFollowsFaceOrientation(p, faceOf(p));
                const bool fits = last->Node1 == p->Node1 ? lf != pf : lf == pf;
                if (fits) {
                    partner = j;
                    break;
                }
            }
            group.pop_back();
            if (partner < 0)
                continue;
            TMeshEdge* p = group[static_cast<size_t>(partner)];
            group.erase(group.begin() + partner);
            MergeBorderEdge(last, p);
        }
    }
}

// ---- holes ------------------------------------------------------------------------

std::unique_ptr<TMeshHoleList> TQGM_Mesh_Advanced::TraceHole(TMeshEdge* StartEdge)
{
    auto list = std::make_unique<TMeshHoleList>();
    if (StartEdge == nullptr || !IsEdgeLive(StartEdge) || GetEdgeFaceCount(StartEdge) != 1)
        return list;
    const int32_t edges = GetEdgeCount();
    for (int32_t i = 0; i < edges; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (IsEdgeLive(e))
            e->Tag = GetEdgeFaceCount(e) == 1 ? 0 : -1;
    }
    TMeshHole* hole = list->AddHole();
    TMeshFace* f = StartEdge->Face2 != nullptr ? StartEdge->Face2 : StartEdge->Face1;
    const int32_t k = GetEdgePositionInFace(f, StartEdge);
    if (k < 0 || !IsFaceLive(f)) {
        list->DeleteHole(0);
        return list;
    }
    TMeshNode* v = EdgeTouches(GetFaceEdge(f, (k + 1) % 3), StartEdge->Node1) ? StartEdge->Node2 : StartEdge->Node1;

    TMeshEdge* current = StartEdge;
    rMeshHoleEdge* previous = nullptr;
    for (;;) {
        // Turn around v to the next unvisited border edge. Every step moves
        // to an edge at v, so a sound fan needs fewer steps than twice the
        // node's degree; more means the turn circles on a non-manifold node.
        const int32_t limit = 2 * GetNodeDegree(v) + 2;
        TMeshFace* from = nullptr;
        TMeshEdge* next = nullptr;
        for (int32_t step = 0; step < limit; ++step) {
            TMeshFace* d;
            if (current->Face1 != nullptr && current->Face1 != from)
                d = current->Face1;
            else
                d = current->Face2 != from ? current->Face2 : nullptr;
            if (d == nullptr || !IsFaceLive(d))
                break;
            TMeshEdge* candidate = nullptr;
            for (int j = 0; j < 3 && candidate == nullptr; ++j) {
                TMeshEdge* x = GetFaceEdge(d, j);
                if (x != current && EdgeTouches(x, v))
                    candidate = x;
            }
            if (candidate == nullptr || !IsEdgeLive(candidate))
                break;
            if (candidate->Tag == 0) {
                next = candidate;
                break;
            }
            current = candidate;
            from = d;
        }
        if (next == nullptr)
            break;
        rMeshHoleNode* nodeEntry = hole->AddNodeEntry(nullptr);
        nodeEntry->Node = v;
        if (previous != nullptr)
            previous->EndNode = nodeEntry;
        rMeshHoleEdge* edgeEntry = hole->AddEdgeEntry(nullptr);
        edgeEntry->StartNode = nodeEntry;
        edgeEntry->Edge = next;
        previous = edgeEntry;
        next->Tag = 1;
        v = OtherNode(next, v);
        if (next == StartEdge)
            break;
        current = next;
    }
    if (previous != nullptr)
        previous->EndNode = hole->GetNodeEntry(0);
    list->SplitPinchedHoles();
    for (int32_t i = list->GetCount() - 1; i >= 0; --i) {
        const TMeshHole* h = list->GetHole(i);
        bool holds = false;
        for (const rMeshHoleEdge* entry : h->Edges)
            if (entry->Edge == StartEdge) {
                holds = true;
                break;
            }
        if (!holds)
            list->DeleteHole(i);
    }
    return list;
}

bool TQGM_Mesh_Advanced::CloseSmallHole(TMeshHole& Hole)
{
    const int32_t n = Hole.GetEdgeCount();
    if (n != 2 && n != 3)
        return false;
    // The list may be older than the last edit: every edge must still be a
    // live border edge.
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = Hole.GetEdgeEntry(i)->Edge;
        if (e == nullptr || !IsEdgeLive(e) || GetEdgeFaceCount(e) != 1)
            return false;
    }
    auto faceOf = [](const TMeshEdge* e) { return e->Face2 != nullptr ? e->Face2 : e->Face1; };
    if (n == 2) {
        TMeshEdge* e0 = Hole.GetEdgeEntry(0)->Edge;
        TMeshEdge* e1 = Hole.GetEdgeEntry(1)->Edge;
        TMeshFace* f = faceOf(e1);
        if (e0 == e1 || !EdgesJoinSameNodes(e0, e1) || f == faceOf(e0))
            return false;
        FBasicMesh->LinkFaceToEdge(f, e0);
        FBasicMesh->UnlinkFaceFromEdge(f, e1);
        ReplaceFaceEdge(f, e1, e0);
        DeleteEdge(e1);
        return true;
    }
    TMeshEdge* e[3];
    TMeshNode* v[3];
    for (int32_t i = 0; i < 3; ++i) {
        e[i] = Hole.GetEdgeEntry(i)->Edge;
        const rMeshHoleNode* start = Hole.GetEdgeEntry(i)->StartNode;
        v[i] = start != nullptr ? start->Node : nullptr;
    }
    for (int32_t i = 0; i < 3; ++i)
        if (v[i] == nullptr || !EdgeJoinsNodes(e[i], v[i], v[(i + 1) % 3]))
            return false;
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
        return false;
    TMeshFace* face = AddFace(e[0], e[1], e[2]);
    if (TQGM_MeshInformationHandler* handler = FBasicMesh->GetInformationHandler())
        handler->EstimateElement(face);
    return true;
}

int32_t TQGM_Mesh_Advanced::CloseTrivialHoles()
{
    std::unique_ptr<TMeshHoleList> holes = FBasicMesh->GetHoles();
    holes->SplitPinchedHoles();
    int32_t closed = 0;
    for (int32_t i = holes->GetCount() - 1; i >= 0; --i)
        if (CloseSmallHole(*holes->GetHole(i))) {
            holes->DeleteHole(i);
            ++closed;
        }
    return closed;
}

// ---- unused edges, shells ------------------------------------------------------------

void TQGM_Mesh_Advanced::RemoveUnusedEdges()
{
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (IsEdgeLive(e) && e->Face1 == nullptr && e->Face2 == nullptr)
            DeleteEdge(e);
    }
}

bool TQGM_Mesh_Advanced::TagShellsToRemove(bool Inverted, float MaxVolume, int32_t& Count)
{
    TQGM_BasicMesh& m = *FBasicMesh;
    const int32_t n = m.FaceCount();
    const int32_t edges = m.EdgeCount();
    // With mutual links the walk of FloodShellVolume reaches from a face
    // exactly the faces that share edges with it, hop by hop, and its
    // shells are these classes.
    if (!m.HasMutualFaceLinks())
        return false;

    // Classes by union-find over the edges, each class named by its lowest
    // face index, which is the face the plain loop seeds the shell's walk
    // from. A live face on an edge with one empty slot opens its shell.
    std::vector<int32_t> root(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        root[static_cast<size_t>(i)] = i;
    auto find = [&root](int32_t X) {
        while (root[static_cast<size_t>(X)] != X) {
            const int32_t up = root[static_cast<size_t>(root[static_cast<size_t>(X)])];
            root[static_cast<size_t>(X)] = up;
            X = up;
        }
        return X;
    };
    std::vector<uint8_t> opens(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < edges; ++i) {
        const TMeshEdge* e = m.Edge(i);
        const TMeshFace* a = e->Face1;
        const TMeshFace* b = e->Face2;
        if (a != nullptr && b != nullptr) {
            if (!IsFaceLive(a) || !IsFaceLive(b))
                continue;
            int32_t ra = find(a->Index), rb = find(b->Index);
            if (ra != rb)
                root[static_cast<size_t>(std::max(ra, rb))] = std::min(ra, rb);
        } else if (a != nullptr || b != nullptr) {
            const TMeshFace* f = a != nullptr ? a : b;
            if (IsFaceLive(f))
                opens[static_cast<size_t>(f->Index)] = 1;
        }
    }
    // A face's root has a lower index, so one pass in index order names
    // every face's shell; the shells are numbered in seed order.
    std::vector<int32_t> shellOf(static_cast<size_t>(n), -1);
    std::vector<TMeshFace*> seeds;
    for (int32_t i = 0; i < n; ++i) {
        if (!IsFaceLive(m.Face(i)))
            continue;
        const int32_t r = root[static_cast<size_t>(i)];
        if (r == i) {
            shellOf[static_cast<size_t>(i)] = static_cast<int32_t>(seeds.size());
            seeds.push_back(m.Face(i));
        } else {
            shellOf[static_cast<size_t>(i)] = shellOf[static_cast<size_t>(find(r))];
        }
    }
    std::vector<int32_t>().swap(root);
    const size_t shells = seeds.size();
    std::vector<TVector3f> reference(shells);
    for (size_t k = 0; k < shells; ++k) {
        TMeshNode *v1, *v2, *v3;
        GetFaceNodes(seeds[k], v1, v2, v3);
        reference[k] = {v1->X, v1->Y, v1->Z};
    }
    std::vector<float> volumes(static_cast<size_t>(n), 0.0f);
    meshshares::Run(n, 1 << 15, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last; ++i) {
            const int32_t k = shellOf[static_cast<size_t>(i)];
            if (k < 0)
                continue;
            float area;
            GetFaceVolumeAndArea(m.Face(i), volumes[static_cast<size_t>(i)], area, nullptr,
                                 reference[static_cast<size_t>(k)]);
        }
    });
    // The walk sums the same volumes in double in its own order. Any two
    // orders of m terms differ by at most 2 (m - 1) u / (1 - (m - 1) u) times
    // the sum of their magnitudes (u = 2^-53); where the choice is the same
    // across that whole range it is the walk's choice, elsewhere the walk
    // itself is taken.
    std::vector<double> sum(shells, 0.0), magnitude(shells, 0.0);
    std::vector<int32_t> size(shells, 0);
    std::vector<uint8_t> open(shells, 0);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = shellOf[static_cast<size_t>(i)];
        if (k < 0)
            continue;
        const double v = volumes[static_cast<size_t>(i)];
        sum[static_cast<size_t>(k)] += v;
        magnitude[static_cast<size_t>(k)] += std::fabs(v);
        ++size[static_cast<size_t>(k)];
        open[static_cast<size_t>(k)] |= opens[static_cast<size_t>(i)];
    }
    auto removes = [Inverted, MaxVolume](double Sum) {
        const float volume = static_cast<float>(Sum);
        return Inverted ? !(volume > 0.0f) : std::fabs(volume) < MaxVolume;
    };
    std::vector<uint8_t> removed(shells, 0);
    Count = 0;
    for (size_t k = 0; k < shells; ++k) {
        if (open[k] != 0)
            continue;
        const double terms = static_cast<double>(size[k]);
        const double u = std::ldexp(1.0, -53);
        const double bound = 4.0 * terms * u / (1.0 - terms * u) * magnitude[k];
        const double lo = sum[k] - bound, hi = sum[k] + bound;
        bool choice = removes(sum[k]);
        const bool certain = std::isfinite(lo) && std::isfinite(hi) && removes(lo) == choice &&
                             removes(hi) == choice && (!(lo < 0.0 && hi > 0.0) || removes(0.0) == choice);
        if (!certain) {
            bool closed = false;
            choice = removes(FloodShellVolume(seeds[k], 1, nullptr, closed));
        }
        if (choice) {
            removed[k] = 1;
            ++Count;
        }
    }
    meshshares::Run(n, 1 << 15, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last; ++i) {
            const int32_t k = shellOf[static_cast<size_t>(i)];
            if (k >= 0)
                m.Face(i)->Tag = removed[static_cast<size_t>(k)] != 0 ? 2 : 1;
        }
    });
    return true;
}

int32_t TQGM_Mesh_Advanced::RemoveShells(bool Inverted, float MaxVolume)
{
    SetFaceTags(0);
    int32_t count = 0;
    const int32_t n = GetFaceCount();
    if (!TagShellsToRemove(Inverted, MaxVolume, count))
        for (int32_t i = 0; i < n; ++i) {
            TMeshFace* f = GetFace(i);
            if (!IsFaceLive(f) || f->Tag != 0)
                continue;
            bool closed = false;
            const float volume = FloodShellVolume(f, 1, nullptr, closed);
            if (!closed)
                continue;
            const bool remove = Inverted ? !(volume > 0.0f) : std::fabs(volume) < MaxVolume;
            if (remove) {
                FloodFaceTags(f, 2);
                ++count;
            }
        }
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = GetFace(i);
        if (IsFaceLive(f) && f->Tag == 2)
            DeleteFace(f);
    }
    RemoveUnusedEdges();
    return count;
}

int32_t TQGM_Mesh_Advanced::RemoveGhostShells(float MaxVolume) { return RemoveShells(false, MaxVolume); }

int32_t TQGM_Mesh_Advanced::RemoveInvertedShells() { return RemoveShells(true, 0.0f); }

// ---- duplicate edges ------------------------------------------------------------------

int32_t TQGM_Mesh_Advanced::SeparateDuplicateEdges()
{
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i)
        GetEdge(i)->Tag = -1;
    int32_t largest = 0;
    std::vector<TMeshEdge*> duplicates;
    for (int32_t i = 0; i < n; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        duplicates.clear();
        for (TMeshIncidenceItem* item = GetIncidenceHead(e->Node1); item != nullptr; item = item->Next)
            if (item->Edge != e && EdgesJoinSameNodes(item->Edge, e))
                duplicates.push_back(item->Edge);
        const int32_t m = static_cast<int32_t>(duplicates.size());
        largest = std::max(largest, m);
        for (int32_t j = 0; j < m; ++j) {
            TMeshEdge* x = duplicates[static_cast<size_t>(j)];
            float t = static_cast<float>(j + 1) / static_cast<float>(m + 1);
            if (x->Node1 != e->Node1)
                t = 1.0f - t;
            SplitEdgeAt(x, t);
        }
    }
    return largest;
}

int32_t TQGM_Mesh_Advanced::CountDuplicateEdges()
{
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i)
        GetEdge(i)->Tag = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e) || e->Tag != 0)
            continue;
        bool parallel = false;
        for (TMeshIncidenceItem* item = GetIncidenceHead(e->Node1); item != nullptr; item = item->Next)
            if (item->Edge != e && EdgesJoinSameNodes(item->Edge, e)) {
                item->Edge->Tag = 1;
                parallel = true;
            }
        // An edge without a parallel one is no duplicate.
        e->Tag = 1;
        if (parallel)
            ++count;
    }
    return count;
}

int32_t TQGM_Mesh_Advanced::CountFacesWithTinyEdges()
{
    SetFaceTags(0);
    int32_t count = 0;
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e) || !(GetEdgeLength(e) < TinyEdgeLength))
            continue;
        for (TMeshFace* f : {e->Face1, e->Face2})
            if (f != nullptr && f->Tag == 0) {
                f->Tag = 1;
                ++count;
            }
    }
    return count;
}
