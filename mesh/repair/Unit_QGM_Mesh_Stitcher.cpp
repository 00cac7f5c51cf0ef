#include "mesh/repair/Unit_QGM_Mesh_Stitcher.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "foundation/containers/Unit_PriorityQueue.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_QGM_FaceBarycentric.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshShares.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"

namespace {

// Closes the progress sub-intervals a phase opened, also when it fails.
class TIntervalGuard {
public:
    explicit TIntervalGuard(TProgressHandler* AProgress) : FProgress(AProgress) {}
    // Intervals still open here belong to a run that ends by an error; the
    // progress report of closing them may raise as well, and is dropped.
    ~TIntervalGuard()
    {
        if (FProgress != nullptr)
            for (; FOpen > 0; --FOpen)
                try {
                    FProgress->PopInterval();
                } catch (...) {
                }
    }
    TIntervalGuard(const TIntervalGuard&) = delete;
    TIntervalGuard& operator=(const TIntervalGuard&) = delete;
    void Set(int32_t Percent)
    {
        if (FProgress != nullptr)
            FProgress->SetProgress(Percent, std::string());
    }
    void Push(float EndPercent)
    {
        if (FProgress == nullptr)
            return;
        FProgress->PushInterval(EndPercent);
        ++FOpen;
    }
    void Pop()
    {
        if (FProgress == nullptr || FOpen == 0)
            return;
        // Counted first: the report may raise after the interval is closed.
        --FOpen;
        FProgress->PopInterval();
    }

private:
    TProgressHandler* FProgress;
    int32_t FOpen = 0;
};

// Reports taken / initial x 100 only when the percentage moves, so a long
// queue does not call the handler once per candidate.
class TQueueProgress {
public:
    TQueueProgress(TIntervalGuard& AGuard, int32_t AInitial) : FGuard(AGuard), FInitial(AInitial) {}
    void Taken()
    {
        ++FTaken;
        if (FInitial <= 0)
            return;
        const int32_t p = static_cast<int32_t>(std::min<int64_t>(100, int64_t{FTaken} * 100 / FInitial));
        if (p != FLast) {
            FLast = p;
            FGuard.Set(p);
        }
    }

private:
    TIntervalGuard& FGuard;
    int32_t FInitial;
    int32_t FTaken = 0;
    int32_t FLast = -1;
};

inline TVector3f PosOf(const TMeshNode* N) { return {N->X, N->Y, N->Z}; }

inline double Distance(const TMeshNode* A, const TMeshNode* B)
{
    const double dx = static_cast<double>(A->X) - B->X;
    const double dy = static_cast<double>(A->Y) - B->Y;
    const double dz = static_cast<double>(A->Z) - B->Z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

inline TMeshFace* OnlyFace(const TMeshEdge* E) { return E->Face1 != nullptr ? E->Face1 : E->Face2; }

inline bool HasTaggedFace(const TMeshEdge* E)
{
    return (E->Face1 != nullptr && E->Face1->Tag == 1) || (E->Face2 != nullptr && E->Face2->Tag == 1);
}

inline TMeshNode* SharedNode(const TMeshEdge* A, const TMeshEdge* B)
{
    if (A->Node1 == B->Node1 || A->Node1 == B->Node2)
        return A->Node1;
    if (A->Node2 == B->Node1 || A->Node2 == B->Node2)
        return A->Node2;
    return nullptr;
}

} // namespace

TQGM_Mesh_Stitcher::TQGM_Mesh_Stitcher(TQGM_Mesh_Advanced* AMesh, float ATolerance, bool ARespectOrientation,
                                       TPackedBitArray* Selection)
    : FMesh(AMesh), FOnlySelected(Selection != nullptr), FRespectOrientation(ARespectOrientation),
      FTolerance(ATolerance)
{
    const int32_t faces = FMesh->GetFaceCount();
    for (int32_t i = 0; i < faces; ++i) {
        TMeshFace* f = FMesh->GetFace(i);
        if (!IsFaceLive(f))
            continue;
        const bool takesPart = Selection == nullptr ||
                               (static_cast<uint64_t>(i) < Selection->Size() && Selection->GetBit(static_cast<uint32_t>(i)));
        f->Tag = takesPart ? 1 : 0;
    }
    FEdgeHeads.assign(static_cast<size_t>(FMesh->GetEdgeCount()), nullptr);
    FVertexHeads.assign(static_cast<size_t>(FMesh->GetNodeCount()), nullptr);
    // A mesh that Stitch is going to refuse is not touched here either.
    if (FMesh->IsTopologySane())
        RemoveDuplicateFaces();
    // The border nodes of taking-part faces, found over the edges (a
    // sequential pass) and added in node order.
    const int32_t nodes = FMesh->GetNodeCount();
    std::vector<uint8_t> onBorder(static_cast<size_t>(nodes), 0);
    const int32_t edges = FMesh->GetEdgeCount();
    for (int32_t i = 0; i < edges; ++i) {
        const TMeshEdge* e = FMesh->GetEdge(i);
        if (!IsEdgeLive(e) || GetEdgeFaceCount(e) != 1 || !HasTaggedFace(e))
            continue;
        for (const TMeshNode* n : {e->Node1, e->Node2})
            if (n->Tag >= 0 && n->Tag < nodes)
                onBorder[static_cast<size_t>(n->Tag)] = 1;
    }
    for (int32_t i = 0; i < nodes; ++i)
        if (onBorder[static_cast<size_t>(i)] != 0)
            FTree.AddPoint(FMesh->GetNode(i));
    FTree.Build();
}

TQGM_Mesh_Stitcher::~TQGM_Mesh_Stitcher() = default;

namespace {

inline bool IsLone(const TMeshFace* F)
{
    return IsFaceLive(F) && GetEdgeFaceCount(F->Edge1) == 1 && GetEdgeFaceCount(F->Edge2) == 1 &&
           GetEdgeFaceCount(F->Edge3) == 1;
}

} // namespace

void TQGM_Mesh_Stitcher::BeforeFirstChange()
{
    // Merging border edges only joins faces, so a triangle lone now was
    // lone when the run began.
    if (FLoneMarked)
        return;
    MarkLoneTriangles();
    FLoneMarked = true;
}

void TQGM_Mesh_Stitcher::MarkLoneTriangles()
{
    FLoneAtStart.clear();
    const int32_t faces = FMesh->GetFaceCount();
    for (int32_t i = 0; i < faces; ++i)
        if (IsLone(FMesh->GetFace(i)))
            FLoneAtStart.push_back(i);
}

void TQGM_Mesh_Stitcher::RemoveLoneTriangles()
{
    // Welds that collapse slivers along a border can leave a triangle whose
    // three neighbours are gone, hanging at a node; no hole filling closes
    // it without laying a second copy on it. Such remnants of this run go;
    // triangles that were lone before it stay.
    const int32_t faces = FMesh->GetFaceCount();
    size_t next = 0;
    for (int32_t i = 0; i < faces; ++i) {
        while (next < FLoneAtStart.size() && FLoneAtStart[next] < i)
            ++next;
        if (next < FLoneAtStart.size() && FLoneAtStart[next] == i)
            continue;
        TMeshFace* f = FMesh->GetFace(i);
        if (!IsLone(f) || f->Tag != 1)
            continue;
        f->Tag = 0;
        FMesh->DeleteFaceAndEdges(f);
        ++FRemovedLoneCount;
    }
}

void TQGM_Mesh_Stitcher::RemoveDuplicateFaces()
{
    // A copy of a face runs over an edge between its first two nodes: the
    // same edge, or a parallel one at a node that has two edges to one
    // neighbour. Only such nodes need their edge list searched; elsewhere
    // the other face on the first edge is the only candidate. The copy
    // stored first stays.
    const int32_t nodes = FMesh->GetNodeCount();
    std::vector<uint8_t> parallel(static_cast<size_t>(nodes), 0);
    meshshares::Run(nodes, 1 << 16, [&](int32_t First, int32_t Last) {
        std::vector<const TMeshNode*> around;
        for (int32_t i = First; i < Last; ++i) {
            const TMeshNode* n = FMesh->GetNode(i);
            around.clear();
            for (TMeshIncidenceItem* item = FMesh->GetIncidenceHead(n); item != nullptr; item = item->Next) {
                const TMeshEdge* e = item->Edge;
                const TMeshNode* x = e->Node1 == n ? e->Node2 : e->Node1;
                if (std::find(around.begin(), around.end(), x) != around.end()) {
                    parallel[static_cast<size_t>(i)] = 1;
                    break;
                }
                around.push_back(x);
            }
        }
    });
    auto isCopy = [](const TMeshFace* g, const TMeshFace* f, int32_t i, const TMeshNode* c) {
        return g != nullptr && g != f && g->Index < i && IsFaceLive(g) && FaceHasNode(g, c);
    };
    auto copyOf = [&](int32_t i) {
        TMeshFace* f = FMesh->GetFace(i);
        if (!IsFaceLive(f))
            return false;
        const TMeshEdge* e1 = f->Edge1;
        TMeshNode* a = e1->Node1;
        TMeshNode* b = e1->Node2;
        const TMeshEdge* e2 = f->Edge2;
        const TMeshNode* c = e2->Node1 != a && e2->Node1 != b ? e2->Node1 : e2->Node2;
        bool copy = isCopy(GetOtherEdgeFace(e1, f), f, i, c);
        if (!copy && a->Tag >= 0 && a->Tag < nodes && parallel[static_cast<size_t>(a->Tag)] != 0)
            for (TMeshIncidenceItem* item = FMesh->GetIncidenceHead(a); item != nullptr && !copy; item = item->Next) {
                const TMeshEdge* e = item->Edge;
                if (e != e1 && EdgeJoinsNodes(e, a, b))
                    copy = isCopy(e->Face1, f, i, c) || isCopy(e->Face2, f, i, c);
            }
        return copy;
    };
    // Removing a copy only takes faces and edges away, so a face that is no
    // copy of a live face now is none when its turn comes: the faces are
    // sifted in shares first, and only those found are asked again in face
    // order, as they are removed.
    const int32_t faces = FMesh->GetFaceCount();
    std::vector<uint8_t> found(static_cast<size_t>(faces), 0);
    meshshares::Run(faces, 1 << 16, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last; ++i)
            found[static_cast<size_t>(i)] = copyOf(i) ? 1 : 0;
    });
    for (int32_t i = 0; i < faces; ++i)
        if (found[static_cast<size_t>(i)] != 0 && copyOf(i))
            FMesh->DeleteFaceAndEdges(FMesh->GetFace(i));
}

TStitchVertexLink*& TQGM_Mesh_Stitcher::VertexHead(const TMeshNode* Node)
{
    return FVertexHeads[static_cast<size_t>(Node->Tag)];
}

TStitchEdgeCandidate*& TQGM_Mesh_Stitcher::EdgeHead(const TMeshEdge* Edge)
{
    if (static_cast<size_t>(Edge->Index) >= FEdgeHeads.size())
        FEdgeHeads.resize(static_cast<size_t>(FMesh->GetEdgeCount()), nullptr);
    return FEdgeHeads[static_cast<size_t>(Edge->Index)];
}

void TQGM_Mesh_Stitcher::MergeCoincidentBorderEdges()
{
    FMesh->StitchBorderEdges(FOnlySelected, FRespectOrientation);
}

// ---- vertex welding -------------------------------------------------------------

void TQGM_Mesh_Stitcher::CreateVertexCandidates(TMeshNode* P)
{
    const double reach = static_cast<double>(FTolerance) * VertexFactor;
    const float r = static_cast<float>(reach);
    FTree.QueryBox({P->X - r, P->Y - r, P->Z - r}, {P->X + r, P->Y + r, P->Z + r}, FFound);
    for (TMeshNode* q : FFound) {
        if (q == P)
            continue;
        const double d = Distance(P, q);
        if (!(d < reach))
            continue;
        TStitchVertexCandidate* c = FVertexCandidates.New();
        *c = TStitchVertexCandidate{FNextId++, P, q, static_cast<float>(d)};
        for (TMeshNode* n : {P, q}) {
            TStitchVertexLink* link = FVertexLinks.New();
            link->Candidate = c;
            link->Next = VertexHead(n);
            VertexHead(n) = link;
        }
        FQueue->Insert(c, c->Id);
    }
}

void TQGM_Mesh_Stitcher::UnlinkVertexCandidate(TMeshNode* Node, TStitchVertexCandidate* Candidate)
{
    TStitchVertexLink** at = &VertexHead(Node);
    while (*at != nullptr) {
        if ((*at)->Candidate == Candidate) {
            TStitchVertexLink* gone = *at;
            *at = gone->Next;
            FVertexLinks.Free(gone);
            return;
        }
        at = &(*at)->Next;
    }
}

void TQGM_Mesh_Stitcher::FreeVertexCandidates(TMeshNode* Node)
{
    while (TStitchVertexLink* link = VertexHead(Node)) {
        TStitchVertexCandidate* c = link->Candidate;
        FQueue->Remove(c->Id, false);
        UnlinkVertexCandidate(c->A, c);
        UnlinkVertexCandidate(c->B, c);
        c->A = nullptr;
        c->B = nullptr;
        FVertexCandidates.Free(c);
    }
}

bool TQGM_Mesh_Stitcher::CanWeld(TMeshNode* A, TMeshNode* B)
{
    // The faces that stay (those on an edge between the two go), with the
    // two corners other than A or B, and per neighbour the number of faces
    // on the edges to it.
    struct TSide {
        std::vector<std::pair<int32_t, int32_t>> Opposite;
        std::vector<std::pair<const TMeshNode*, int32_t>> Neighbours;
    };
    auto gather = [&](TMeshNode* N, TMeshNode* Other, TSide& S) {
        for (TMeshIncidenceItem* item = FMesh->GetIncidenceHead(N); item != nullptr; item = item->Next) {
            const TMeshEdge* e = item->Edge;
            const TMeshNode* x = e->Node1 == N ? e->Node2 : e->Node1;
            if (x == Other)
                continue;
            int32_t kept = 0;
            for (const TMeshFace* f : {e->Face1, e->Face2}) {
                if (f == nullptr || !IsFaceLive(f) || FaceHasNode(f, Other))
                    continue;
                ++kept;
                TMeshNode *v1, *v2, *v3;
                GetFaceNodes(f, v1, v2, v3);
                int32_t a = -1, b = -1;
                for (const TMeshNode* v : {v1, v2, v3})
                    if (v != N)
                        (a < 0 ? a : b) = v->Tag;
                S.Opposite.emplace_back(std::min(a, b), std::max(a, b));
            }
            S.Neighbours.emplace_back(x, kept);
        }
    };
    TSide a, b;
    gather(A, B, a);
    gather(B, A, b);
    // Two faces that would become one triangle twice.
    for (const auto& p : a.Opposite)
        if (std::find(b.Opposite.begin(), b.Opposite.end(), p) != b.Opposite.end())
            return false;
    // An edge that would carry more than two faces: the faces on A's and
    // on B's edges to one common neighbour end up on one node pair.
    for (const auto& [x, n] : b.Neighbours) {
        int32_t total = 0;
        bool shared = false;
        for (const auto& [y, m] : a.Neighbours)
            if (y == x) {
                total += m;
                shared = true;
            }
        if (!shared)
            continue;
        for (const auto& [y, m] : b.Neighbours)
            if (y == x)
                total += m;
        if (total > 2)
            return false;
    }
    return true;
}

void TQGM_Mesh_Stitcher::Weld(TMeshNode* A, TMeshNode* B)
{
    BeforeFirstChange();
    FreeVertexCandidates(A);
    FreeVertexCandidates(B);
    // Faces on an edge between the two would collapse to slivers.
    FEdgeScratch.clear();
    for (TMeshIncidenceItem* item = FMesh->GetIncidenceHead(A); item != nullptr; item = item->Next)
        if (EdgeJoinsNodes(item->Edge, A, B))
            FEdgeScratch.push_back(item->Edge);
    for (TMeshEdge* e : FEdgeScratch) {
        if (!IsEdgeLive(e))
            continue;
        TMeshFace* faces[2] = {e->Face1, e->Face2};
        for (TMeshFace* f : faces)
            if (f != nullptr && IsFaceLive(f)) {
                f->Tag = 0;
                FMesh->DeleteFaceAndEdges(f);
            }
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) == 0)
            FMesh->DeleteEdge(e);
    }

    FEdgeScratch.clear();
    for (TMeshIncidenceItem* item = FMesh->GetIncidenceHead(B); item != nullptr; item = item->Next)
        FEdgeScratch.push_back(item->Edge);
    for (TMeshEdge* e : FEdgeScratch) {
        FMesh->RemoveIncidence(B, e);
        if (e->Node1 == B)
            e->Node1 = A;
        if (e->Node2 == B)
            e->Node2 = A;
        FMesh->AddIncidence(A, e);
    }
    FTree.RemovePoint(B);
    ++FWeldCount;
    CreateVertexCandidates(A);
}

// ---- T-junctions ----------------------------------------------------------------

void TQGM_Mesh_Stitcher::CreateEdgeCandidates(TMeshEdge* Edge)
{
    if (!IsEdgeLive(Edge) || GetEdgeFaceCount(Edge) != 1 || !HasTaggedFace(Edge))
        return;
    const TMeshNode* p = Edge->Node1;
    const TMeshNode* q = Edge->Node2;
    const double px = p->X, py = p->Y, pz = p->Z;
    const double dx = q->X - px, dy = q->Y - py, dz = q->Z - pz;
    const double len2 = dx * dx + dy * dy + dz * dz;
    if (!(len2 > 0.0))
        return;
    const float t = FTolerance;
    FTree.QueryBox({std::min(p->X, q->X) - t, std::min(p->Y, q->Y) - t, std::min(p->Z, q->Z) - t},
                   {std::max(p->X, q->X) + t, std::max(p->Y, q->Y) + t, std::max(p->Z, q->Z) + t}, FFound);
    const double endReach = static_cast<double>(FTolerance) * VertexFactor;
    for (TMeshNode* v : FFound) {
        if (v == p || v == q)
            continue;
        const double s = ((v->X - px) * dx + (v->Y - py) * dy + (v->Z - pz) * dz) / len2;
        if (s < 0.0 || s > 1.0)
            continue;
        const double fx = px + s * dx - v->X, fy = py + s * dy - v->Y, fz = pz + s * dz - v->Z;
        const double d = std::sqrt(fx * fx + fy * fy + fz * fz);
        if (!(d < FTolerance) || !(Distance(v, p) > endReach) || !(Distance(v, q) > endReach))
            continue;
        TStitchEdgeCandidate* c = FEdgeCandidates.New();
        TStitchEdgeCandidate*& head = EdgeHead(Edge);
        *c = TStitchEdgeCandidate{FNextId++, v, Edge, static_cast<float>(d), head};
        head = c;
        FQueue->Insert(c, c->Id);
    }
}

void TQGM_Mesh_Stitcher::FreeEdgeCandidates(TMeshEdge* Edge)
{
    TStitchEdgeCandidate*& head = EdgeHead(Edge);
    while (TStitchEdgeCandidate* c = head) {
        head = c->Next;
        FQueue->Remove(c->Id, false);
        c->Vertex = nullptr;
        c->Edge = nullptr;
        FEdgeCandidates.Free(c);
    }
}

void TQGM_Mesh_Stitcher::UnlinkEdgeCandidate(TStitchEdgeCandidate* Candidate)
{
    TStitchEdgeCandidate** at = &EdgeHead(Candidate->Edge);
    while (*at != nullptr) {
        if (*at == Candidate) {
            *at = Candidate->Next;
            break;
        }
        at = &(*at)->Next;
    }
    FEdgeCandidates.Free(Candidate);
}

void TQGM_Mesh_Stitcher::SplitEdge(TMeshEdge* Edge, TMeshNode* Vertex)
{
    FreeEdgeCandidates(Edge);
    if (Vertex == Edge->Node1 || Vertex == Edge->Node2)
        return;
    TMeshFace* f = OnlyFace(Edge);
    const int32_t k = GetEdgePositionInFace(f, Edge);
    if (k < 0 || !IsFaceWellFormed(f))
        return;
    TMeshEdge* e1 = GetFaceEdge(f, (k + 1) % 3);
    TMeshEdge* e2 = GetFaceEdge(f, (k + 2) % 3);
    TMeshNode* q = SharedNode(Edge, e1);
    TMeshNode* p = SharedNode(Edge, e2);
    TMeshNode* x = SharedNode(e1, e2);
    // A vertex that already has an edge to the face's far corner lies across
    // a sliver: the new faces would double faces that are there.
    if (Vertex != x)
        for (TMeshIncidenceItem* item = FMesh->GetIncidenceHead(Vertex); item != nullptr; item = item->Next)
            if (EdgeJoinsNodes(item->Edge, Vertex, x)) {
                ++FRefusedSplitCount;
                return;
            }

    // The face's channel records and where the vertex falls in it: at the
    // foot of the vertex on the split edge.
    TQGM_MeshInformationHandler* handler = FMesh->GetInformationHandler();
    std::unique_ptr<TQGM_MeshInformationBackupObject> backup;
    TMeshNode* old[3];
    TGF2DPoint at{0.0f, 0.0f};
    if (handler != nullptr) {
        backup = handler->CreateBackup(f->Index);
        GetFaceNodes(f, old[0], old[1], old[2]);
        const double dx = q->X - p->X, dy = q->Y - p->Y, dz = q->Z - p->Z;
        const double len2 = dx * dx + dy * dy + dz * dz;
        double s = len2 > 0.0 ? ((Vertex->X - p->X) * dx + (Vertex->Y - p->Y) * dy + (Vertex->Z - p->Z) * dz) / len2 : 0.0;
        s = std::clamp(s, 0.0, 1.0);
        const TVector3f foot{static_cast<float>(p->X + s * dx), static_cast<float>(p->Y + s * dy),
                             static_cast<float>(p->Z + s * dz)};
        FaceBarycentric(f, foot, at);
    }
    BeforeFirstChange();
    f->Tag = 0;
    FMesh->DeleteFace(f);
    FMesh->DeleteEdge(Edge);
    ++FSplitCount;

    if (Vertex == x) {
        for (TMeshEdge* e : {e1, e2}) {
            if (GetEdgeFaceCount(e) > 0) {
                CreateEdgeCandidates(e);
            } else {
                FreeEdgeCandidates(e);
                FMesh->DeleteEdge(e);
            }
        }
        return;
    }
    // (v, q, x) and (p, v, x), both run as the old face ran.
    TMeshEdge* qv = FMesh->AddEdge(q, Vertex);
    TMeshEdge* xv = FMesh->AddEdge(x, Vertex);
    TMeshEdge* pv = FMesh->AddEdge(p, Vertex);
    TMeshFace* a = FMesh->AddFace(e1, xv, qv);
    TMeshFace* b = FMesh->AddFace(e2, pv, xv);
    a->Tag = 1;
    b->Tag = 1;
    if (handler != nullptr) {
        static constexpr TGF2DPoint corner[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
        for (TMeshFace* nf : {a, b}) {
            TMeshNode* c[3];
            GetFaceNodes(nf, c[0], c[1], c[2]);
            TGF2DPoint uv[3];
            for (int j = 0; j < 3; ++j) {
                uv[j] = at;
                for (int o = 0; o < 3; ++o)
                    if (c[j] == old[o])
                        uv[j] = corner[o];
            }
            handler->SetFaceCornerValues(nf->Index, *backup, uv[0], uv[1], uv[2]);
        }
    }
    CreateEdgeCandidates(qv);
    CreateEdgeCandidates(pv);
}

// ---- the run ---------------------------------------------------------------------

void TQGM_Mesh_Stitcher::Stitch(TProgressHandler* Progress)
{
    if (!FMesh->IsTopologySane())
        throw Exception("invalid mesh topology (stitch start)");
    FWeldCount = 0;
    FSplitCount = 0;
    FRefusedWeldCount = 0;
    FRefusedSplitCount = 0;
    FRemovedLoneCount = 0;
    FLoneMarked = false;
    auto key = [](void* Record) { return static_cast<TStitchVertexCandidate*>(Record)->Key; };
    auto edgeKey = [](void* Record) { return static_cast<TStitchEdgeCandidate*>(Record)->Key; };
    struct TQueueReset {
        std::unique_ptr<TPriorityQueue>& Q;
        ~TQueueReset() { Q.reset(); }
    } reset{FQueue};

    TIntervalGuard progress(Progress);
    progress.Set(0);
    MergeCoincidentBorderEdges();

    progress.Set(10);
    progress.Push(30);
    {
        FQueue = std::make_unique<TPriorityQueue>(key, TPriorityQueueTieOrder::ptoId);
        std::vector<TMeshNode*> points;
        FTree.GetAllPoints(points);
        for (TMeshNode* p : points)
            CreateVertexCandidates(p);
        progress.Set(10);
        progress.Push(100);
        TQueueProgress taken(progress, FQueue->Count());
        while (FQueue->Count() > 0) {
            auto* c = static_cast<TStitchVertexCandidate*>(FQueue->GetTop());
            FQueue->Remove(c->Id, true);
            taken.Taken();
            if (CanWeld(c->A, c->B)) {
                Weld(c->A, c->B);
                continue;
            }
            // A weld that would fold faces onto each other or give an edge
            // a third face is not made; the pair's other candidates stay.
            UnlinkVertexCandidate(c->A, c);
            UnlinkVertexCandidate(c->B, c);
            FVertexCandidates.Free(c);
            ++FRefusedWeldCount;
        }
        progress.Pop();
        FQueue.reset();
    }
    progress.Pop();

    // The merge is a function of the mesh: without a weld it has nothing
    // left to do.
    if (FWeldCount > 0)
        MergeCoincidentBorderEdges();
    progress.Set(40);
    progress.Push(90);
    {
        FQueue = std::make_unique<TPriorityQueue>(edgeKey, TPriorityQueueTieOrder::ptoId);
        const int32_t edges = FMesh->GetEdgeCount();
        for (int32_t i = 0; i < edges; ++i) {
            TMeshEdge* e = FMesh->GetEdge(i);
            if (IsEdgeLive(e) && GetEdgeFaceCount(e) == 1)
                CreateEdgeCandidates(e);
        }
        progress.Set(10);
        progress.Push(100);
        TQueueProgress taken(progress, FQueue->Count());
        while (FQueue->Count() > 0) {
            auto* c = static_cast<TStitchEdgeCandidate*>(FQueue->GetTop());
            FQueue->Remove(c->Id, true);
            taken.Taken();
            if (c->Vertex != nullptr && IsEdgeLive(c->Edge) && GetEdgeFaceCount(c->Edge) == 1)
                SplitEdge(c->Edge, c->Vertex);
            else
                UnlinkEdgeCandidate(c);
        }
        progress.Pop();
        FQueue.reset();
    }
    progress.Pop();

    if (FSplitCount > 0)
        MergeCoincidentBorderEdges();
    if (FLoneMarked)
        RemoveLoneTriangles();
    FMesh->RemoveUnusedEdges();
    progress.Set(100);
    if (!FMesh->IsTopologySane())
        throw Exception("invalid mesh topology (stitch end)");
}
