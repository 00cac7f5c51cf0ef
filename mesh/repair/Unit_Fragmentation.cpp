/*
 * Cuts the parts of a mesh tree along a plane, putting two new parts in place of one with faces on
 * both sides. Execute brings the plane into a part's own coordinates, SplitMesh sorts a copy of
 * its mesh into FragmentA (distance to the plane at most 0) and FragmentB (at least 0), and
 * ReplacePart hands the halves to the tree. Nodes, edges and faces are split in this order, as
 * each step reads what the one before left in NodeInfo and EdgeInfo. With CloseCut, the cut's new
 * edges go to CutSegments, from which BuildCaps closes both halves.
 */
#include "mesh/repair/Unit_Fragmentation.h"

#include <cmath>
#include <map>

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "geometry2d/PolyTriaTypes.h"
#include "geometry2d/Unit_IntContours.h"
#include "mesh/model/Unit_QGM_Culling.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_FragmentCapTria.h"

namespace {

// Grid steps per unit for the integer contours of the caps: 1.5 units become 75000. At this scale
// an int32 coordinate reaches to about 42949 units.
constexpr float FrameScale = 50000.0f;

TVector3f Sub3(const TVector3f& A, const TVector3f& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
TVector3f Cross3(const TVector3f& A, const TVector3f& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
float Dot3(const TVector3f& A, const TVector3f& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }
// A vector no longer than 0.0001 comes back unchanged instead of being divided by almost nothing;
// BuildCaps relies on this to notice a cross product that has vanished.
TVector3f Unit3(const TVector3f& A)
{
    const float L = std::sqrt(Dot3(A, A));
    return L > 0.0001f ? TVector3f{A.x / L, A.y / L, A.z / L} : A;
}
float Length3(const TVector3f& A) { return std::sqrt(Dot3(A, A)); }
TVector3f Pos(const TMeshNode* N) { return {N->X, N->Y, N->Z}; }

// A node where the two edges meet, or null when they have none in common. If they share both ends,
// the answer is A's Node1.
TMeshNode* SharedNode(const TMeshEdge* A, const TMeshEdge* B)
{
    if (A->Node1 == B->Node1 || A->Node1 == B->Node2)
        return A->Node1;
    if (A->Node2 == B->Node1 || A->Node2 == B->Node2)
        return A->Node2;
    return nullptr;
}

// The edge among Candidates joining A and B.
TMeshEdge* Joining(std::initializer_list<TMeshEdge*> Candidates, const TMeshNode* A, const TMeshNode* B)
{
    for (TMeshEdge* E : Candidates)
        if (E != nullptr && ((E->Node1 == A && E->Node2 == B) || (E->Node1 == B && E->Node2 == A)))
            return E;
    throw EFragError("Mesh fragmentation failed");
}

// The face (a, b, c) in this loop order from the edges joining them.
void AddLoopFace(TQGM_BasicMesh& M, TMeshNode* a, TMeshNode* b, TMeshNode* c,
                 std::initializer_list<TMeshEdge*> Edges)
{
    // The edges may come in any order and direction; a, b, c alone decide the order in which
    // AddFace gets them, which is how a piece keeps the winding of the face it was cut from.
    M.AddFace(Joining(Edges, a, b), Joining(Edges, b, c), Joining(Edges, c, a));
}

int32_t LiveFaces(TQGM_BasicMesh& M)
{
    int32_t N = 0;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i)
        N += IsFaceLive(M.GetFace(i)) ? 1 : 0;
    return N;
}

uint32_t DefaultColour(int32_t PartCount)
{
    // Cycles through seven colour names: a count of 7 gives part_defaultcolor1, a count of 9
    // part_defaultcolor3.
    const std::string Name = "part_defaultcolor" + std::to_string(PartCount % 7 + 1);
    TSettings* S = GlobalSettings();
    return (S && S->Colors) ? S->Colors->GetColor(Name) : MESHTREE_DEFAULTCOLOR;
}

} // namespace

TFragmentation::TFragmentation(TQGM_MeshTree* ATree) : Tree(ATree)
{
    // Placeholders until ReplacePart stores the ids of the two new mesh entries here; after
    // several replaced parts they are those of the last pair.
    PartUUIDs[0] = TUUID::Create();
    PartUUIDs[1] = TUUID::Create();
}

TFragmentation::TFragmentation() : TFragmentation(nullptr) {}

TFragmentation::~TFragmentation() = default;

// Execute takes the normal as (P1 - P0) x (P2 - P0) after moving the points into the part, and
// fragment B lies on the side it points to. Swapping two points therefore swaps the halves.
void TFragmentation::SetPlane(const TVector3f& P0, const TVector3f& P1, const TVector3f& P2)
{
    PlanePoints[0] = P0;
    PlanePoints[1] = P1;
    PlanePoints[2] = P2;
    Done = false;
}

void TFragmentation::SplitNodes(TQGM_BasicMesh& Mesh)
{
    for (int32_t i = 0; i < Mesh.GetNodeCount(); ++i) {
        rNodeInfo& I = NodeInfo[static_cast<size_t>(i)];
        const TMeshNode* N = Mesh.GetNode(i);
        // Both tests include 0, so a node on the plane is copied into both halves with the same
        // coordinates. That lets the cut pass through an existing corner without a split node.
        if (I.Distance <= 0) {
            I.InA = 1;
            I.NodeA = FragmentA->AddNodeXYZ(N->X, N->Y, N->Z);
        }
        if (I.Distance >= 0) {
            I.InB = 1;
            I.NodeB = FragmentB->AddNodeXYZ(N->X, N->Y, N->Z);
        }
    }
}

void TFragmentation::SplitEdges(TQGM_BasicMesh& Mesh)
{
    for (int32_t i = 0; i < Mesh.GetEdgeCount(); ++i) {
        const TMeshEdge* E = Mesh.GetEdge(i);
        if (!IsEdgeLive(E))
            continue;
        rEdgeInfo& I = EdgeInfo[static_cast<size_t>(i)];
        const rNodeInfo& N1 = NodeInfo[static_cast<size_t>(E->Node1->Tag)];
        const rNodeInfo& N2 = NodeInfo[static_cast<size_t>(E->Node2->Tag)];
        // Ends at distances 0 and 2 share only B, so the edge goes there whole; an edge lying in
        // the plane has both ends in both halves and is copied twice.
        if (N1.InA && N2.InA) {
            I.InA = 1;
            I.EdgeA = FragmentA->AddEdge(N1.NodeA, N2.NodeA);
        }
        if (N1.InB && N2.InB) {
            I.InB = 1;
            I.EdgeB = FragmentB->AddEdge(N1.NodeB, N2.NodeB);
        }
        if (I.InA || I.InB)
            continue;
        // One end only in A, the other only in B: the edge crosses.
        const float d1 = N1.Distance, d2 = N2.Distance;
        // The signs differ, so the divisor is not 0 and t lies between 0 and 1: distances -1 and 3
        // give t = -1 / -4 = 0.25, a quarter of the way from Node1 to Node2.
        const float t = d1 / (d1 - d2);
        const TVector3f p1 = Pos(E->Node1), p2 = Pos(E->Node2);
        const TVector3f S{p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y), p1.z + t * (p2.z - p1.z)};
        // Both halves get the very same floats; MakePoint later pairs the two nodes by exact
        // comparison.
        I.SplitA = FragmentA->AddNodeXYZ(S.x, S.y, S.z);
        I.SplitB = FragmentB->AddNodeXYZ(S.x, S.y, S.z);
        const rNodeInfo& EndA = N1.InA ? N1 : N2;
        const rNodeInfo& EndB = N1.InA ? N2 : N1;
        // From here on EdgeA and EdgeB are the two pieces of the cut edge. They are made once here
        // and reused by every face at this edge, so neighbouring faces stay joined in each half.
        I.EdgeA = FragmentA->AddEdge(EndA.NodeA, I.SplitA);
        I.EdgeB = FragmentB->AddEdge(I.SplitB, EndB.NodeB);
        I.Cut = 1;
    }
}

// Sorts each live face by the number of its cut edges: with none it is copied whole, with one it
// becomes a triangle in each half, with two a triangle in one half and a quadrilateral, made of
// two triangles, in the other.
void TFragmentation::SplitFaces(TQGM_BasicMesh& Mesh)
{
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i) {
        TMeshFace* F = Mesh.GetFace(i);
        if (!IsFaceLive(F))
            continue;
        TMeshEdge* E[3] = {F->Edge1, F->Edge2, F->Edge3};
        rEdgeInfo* I[3];
        int32_t Cuts = 0;
        for (int32_t k = 0; k < 3; ++k) {
            I[k] = &EdgeInfo[static_cast<size_t>(E[k]->Index)];
            Cuts += I[k]->Cut;
        }
        TMeshNode* V[3];
        GetFaceNodes(F, V[0], V[1], V[2]);
        auto Info = [&](const TMeshNode* N) -> rNodeInfo& { return NodeInfo[static_cast<size_t>(N->Tag)]; };
        // Finds an edge by its end nodes, so nothing depends on how Edge1 to Edge3 line up with V.
        auto EdgeOf = [&](const TMeshNode* A, const TMeshNode* B) -> int32_t {
            for (int32_t k = 0; k < 3; ++k)
                if ((E[k]->Node1 == A && E[k]->Node2 == B) || (E[k]->Node1 == B && E[k]->Node2 == A))
                    return k;
            throw EFragError("Mesh fragmentation failed");
        };
        if (Cuts == 0) {
            // A face lying in the plane has its edges in both halves; as A is tested first, it
            // goes to A only.
            if (I[0]->InA && I[1]->InA && I[2]->InA)
                FragmentA->AddFace(I[0]->EdgeA, I[1]->EdgeA, I[2]->EdgeA);
            else if (I[0]->InB && I[1]->InB && I[2]->InB)
                FragmentB->AddFace(I[0]->EdgeB, I[1]->EdgeB, I[2]->EdgeB);
            else
                throw EFragError("Mesh fragmentation failed");
        } else if (Cuts == 1) {
            // Rotate so that the cut edge runs from V[1] to V[2]: V[0] is the
            // corner on the plane.
            int32_t r = 0;
            // Example: corner distances -1, 0, 2 cut only the edge from V[2] to V[0], so r stops
            // at 1 and K is the corner at distance 0.
            while (r < 3 && !I[EdgeOf(V[(r + 1) % 3], V[(r + 2) % 3])]->Cut)
                ++r;
            if (r == 3)
                throw EFragError("Mesh fragmentation failed");
            TMeshNode* K = V[r];
            TMeshNode* X = V[(r + 1) % 3];
            TMeshNode* Y = V[(r + 2) % 3];
            const rEdgeInfo& C = *I[EdgeOf(X, Y)];
            const rEdgeInfo& KX = *I[EdgeOf(K, X)];
            const rEdgeInfo& KY = *I[EdgeOf(K, Y)];
            const rNodeInfo &IK = Info(K), &IX = Info(X), &IY = Info(Y);
            // X and Y lie on opposite sides, yet neither edge to K is cut; that is possible only
            // with K on the plane and so present in both halves.
            if (!IK.InA || !IK.InB)
                throw EFragError("Mesh fragmentation failed");
            TMeshEdge* NewA = FragmentA->AddEdge(IK.NodeA, C.SplitA);
            TMeshEdge* NewB = FragmentB->AddEdge(IK.NodeB, C.SplitB);
            // The old loop K, X, Y becomes K, X, split point on X's side and K, split point, Y on
            // the other, so both pieces keep the winding. The two branches differ only in which
            // half X belongs to.
            if (IX.InA && !IX.InB) {
                AddLoopFace(*FragmentA, IK.NodeA, IX.NodeA, C.SplitA, {KX.EdgeA, C.EdgeA, NewA});
                AddLoopFace(*FragmentB, IK.NodeB, C.SplitB, IY.NodeB, {KY.EdgeB, C.EdgeB, NewB});
            } else {
                AddLoopFace(*FragmentB, IK.NodeB, IX.NodeB, C.SplitB, {KX.EdgeB, C.EdgeB, NewB});
                AddLoopFace(*FragmentA, IK.NodeA, C.SplitA, IY.NodeA, {KY.EdgeA, C.EdgeA, NewA});
            }
            // The two new edges are the same stretch of the cut seen from each half. Keeping them
            // as a pair lets BuildCaps trace the holes of A alone and still find the matching
            // edges of B.
            if (CloseCut)
                CutSegments.push_back({NewA, NewB});
        } else if (Cuts == 2) {
            // c0-c1 is the uncut edge; c2 lies alone on the other side.
            int32_t r = 0;
            // Example: distances 1, -2, 3 leave only the edge from V[2] to V[0] uncut, so r is 2
            // and c2 is V[1], alone in A.
            while (r < 3 && I[EdgeOf(V[r], V[(r + 1) % 3])]->Cut)
                ++r;
            if (r == 3)
                throw EFragError("Mesh fragmentation failed");
            TMeshNode* c0 = V[r];
            TMeshNode* c1 = V[(r + 1) % 3];
            TMeshNode* c2 = V[(r + 2) % 3];
            const rEdgeInfo& U = *I[EdgeOf(c0, c1)];
            const rEdgeInfo& E12 = *I[EdgeOf(c1, c2)];
            const rEdgeInfo& E20 = *I[EdgeOf(c2, c0)];
            const rNodeInfo &I0 = Info(c0), &I1 = Info(c1), &I2 = Info(c2);
            const bool C2InA = I2.InA && !I2.InB;
            TQGM_BasicMesh& Lone = C2InA ? *FragmentA : *FragmentB;
            TQGM_BasicMesh& Pair = C2InA ? *FragmentB : *FragmentA;
            auto NodeIn = [&](const rNodeInfo& N, bool A) { return A ? N.NodeA : N.NodeB; };
            auto EdgeIn = [&](const rEdgeInfo& X, bool A) { return A ? X.EdgeA : X.EdgeB; };
            auto SplitIn = [&](const rEdgeInfo& X, bool A) { return A ? X.SplitA : X.SplitB; };
            // LA and PA tell whether the lone corner's half and the pair's half are A; the lambdas
            // above use them to pick the matching field, so one piece of code serves both cases.
            const bool LA = C2InA, PA = !C2InA;
            TMeshNode* S1L = SplitIn(E12, LA);
            TMeshNode* S2L = SplitIn(E20, LA);
            TMeshNode* S1P = SplitIn(E12, PA);
            TMeshNode* S2P = SplitIn(E20, PA);
            TMeshEdge* NewL = Lone.AddEdge(S2L, S1L);
            AddLoopFace(Lone, NodeIn(I2, LA), S2L, S1L, {EdgeIn(E12, LA), EdgeIn(E20, LA), NewL});
            TMeshEdge* NewP = Pair.AddEdge(S2P, S1P);
            TMeshNode* n0 = NodeIn(I0, PA);
            TMeshNode* n1 = NodeIn(I1, PA);
            TMeshEdge* E01 = EdgeIn(U, PA);
            TMeshEdge* A12 = EdgeIn(E12, PA);
            TMeshEdge* A20 = EdgeIn(E20, PA);
            if (E01 == nullptr)
                throw EFragError("Mesh fragmentation failed");
            // The quadrilateral n0, n1, S1P, S2P is divided along its shorter diagonal, which
            // avoids the thinner triangles; on a tie it is the one from n1 to S2P.
            const float D0 = Length3(Sub3(Pos(c0), Pos(S1P)));
            const float D1 = Length3(Sub3(Pos(c1), Pos(S2P)));
            if (D0 < D1) {
                TMeshEdge* Diag = Pair.AddEdge(n0, S1P);
                AddLoopFace(Pair, n0, n1, S1P, {E01, A12, Diag});
                AddLoopFace(Pair, n0, S1P, S2P, {Diag, NewP, A20});
            } else {
                TMeshEdge* Diag = Pair.AddEdge(n1, S2P);
                AddLoopFace(Pair, n0, n1, S2P, {E01, Diag, A20});
                AddLoopFace(Pair, n1, S1P, S2P, {A12, NewP, Diag});
            }
            // NewL lies in A only when c2 does, so the pair is turned round where needed: EdgeA
            // must come first.
            if (CloseCut)
                CutSegments.push_back(C2InA ? rCutSegment{NewL, NewP} : rCutSegment{NewP, NewL});
        } else {
            // With finite distances three cuts cannot happen: two of three corners not on the
            // plane must lie on the same side.
            throw EFragError("Mesh fragmentation failed");
        }
    }
}

void TFragmentation::SplitMesh(TQGM_BasicMesh& Mesh, const TVector3f& ANormal, float AOffset)
{
    Normal = ANormal;
    Offset = AOffset;
    // SplitEdges and SplitFaces get from a node to its NodeInfo through this Tag. For edges
    // SplitEdges uses the list position and SplitFaces the Index, so the two must agree in the
    // mesh passed in.
    for (int32_t i = 0; i < Mesh.GetNodeCount(); ++i)
        Mesh.GetNode(i)->Tag = i;
    NodeInfo.assign(static_cast<size_t>(Mesh.GetNodeCount()), rNodeInfo{0.0f, 0, 0, nullptr, nullptr});
    EdgeInfo.assign(static_cast<size_t>(Mesh.GetEdgeCount()), rEdgeInfo{0, 0, nullptr, nullptr, 0, nullptr, nullptr});
    HasNegative = HasPositive = false;
    for (int32_t i = 0; i < Mesh.GetNodeCount(); ++i) {
        const float D = Dot3(Normal, Pos(Mesh.GetNode(i))) - Offset;
        NodeInfo[static_cast<size_t>(i)].Distance = D;
        HasPositive = HasPositive || D > 0;
        HasNegative = HasNegative || D < 0;
    }
    FragmentA = std::make_unique<TQGM_BasicMesh>();
    FragmentB = std::make_unique<TQGM_BasicMesh>();
    CutSegments.clear();
    // Nodes on one side only, perhaps touching the plane: nothing to cut, and both fragments stay
    // empty. If both flags are false, all distances are 0 and the work goes on; the faces then
    // land in A, and ReplacePart leaves the part alone.
    if (HasPositive != HasNegative)
        return;
    if (Progress)
        Progress->PushInterval(CloseCut ? 33.0f : 100.0f);
    if (Progress)
        Progress->PushInterval(33.0f);
    SplitNodes(Mesh);
    if (Progress) {
        Progress->PopInterval();
        Progress->PushInterval(66.0f);
    }
    SplitEdges(Mesh);
    if (Progress) {
        Progress->PopInterval();
        Progress->PushInterval(100.0f);
    }
    SplitFaces(Mesh);
    if (Progress) {
        Progress->PopInterval();
        Progress->PopInterval();
    }
    if (!CloseCut)
        return;
    if (Progress)
        Progress->PushInterval(100.0f);
    try {
        // Runs inside the try block, so an EPolyTria or EIntContours raised by the callback also
        // just leaves the caps open.
        if (OnTriangulateCaps)
            OnTriangulateCaps();
        BuildCaps();
    } catch (const EPolyTria& X) {
        // The caps stay open; the halves are still usable.
        if (TCrashLogger* L = GlobalCrashLogger())
            L->AddWarning("Split caps of " + (CurrentPart ? CurrentPart->Name : std::string()) +
                              " left open: " + X.what(),
                          WarningCategoryGeneral, true, true);
    } catch (const EIntContours& X) {
        // BuildCaps triangulates before it adds the first cap edge or face, so a failed
        // triangulation leaves no half-built cap in the fragments.
        if (TCrashLogger* L = GlobalCrashLogger())
            L->AddWarning("Split caps of " + (CurrentPart ? CurrentPart->Name : std::string()) +
                              " left open: " + X.what(),
                          WarningCategoryGeneral, true, true);
    }
    if (Progress)
        Progress->PopInterval();
}

// Closes both halves with the same triangles. The holes of A that run along the cut are flattened
// to integer loops in the plane, the loops are triangulated together, so that one may be a hole in
// another, and each triangle is added to A and, turned round, to B.
void TFragmentation::BuildCaps()
{
    // One corner of a cap: its place on the integer grid and its node in each half.
    struct TPoint {
        TIntPos Pos;
        TMeshNode* A;
        TMeshNode* B;
    };
    // From and To are indices into Points. A and B stay null as long as no mesh edge exists for
    // this stretch, as with bridges and diagonals.
    struct TEdge {
        int32_t From, To;
        TMeshEdge* A;
        TMeshEdge* B;
    };
    // Tracing the holes changes edge tags, so the segment of a cut edge is
    // looked up by the edge itself.
    std::unique_ptr<TMeshHoleList> Holes = FragmentA->GetHoles();
    std::map<const TMeshEdge*, int32_t> SegmentOfEdge;
    for (size_t s = 0; s < CutSegments.size(); ++s)
        SegmentOfEdge[CutSegments[s].EdgeA] = static_cast<int32_t>(s);
    auto SegmentOf = [&](const TMeshEdge* E) {
        auto It = SegmentOfEdge.find(E);
        return It == SegmentOfEdge.end() ? -1 : It->second;
    };
    // FrameU and FrameV span the plane, with FrameU x FrameV pointing along Normal: (0,0,1) gives
    // U = (0,1,0) and V = (-1,0,0). A normal along x makes the first cross product vanish, hence
    // the second try with y.
    FrameU = Unit3(Cross3(Normal, {1, 0, 0}));
    if (Length3(FrameU) <= 0.0001f)
        FrameU = Unit3(Cross3(Normal, {0, 1, 0}));
    FrameV = Unit3(Cross3(Normal, FrameU));

    std::vector<TPoint> Points;
    std::vector<TEdge> Edges;
    std::vector<std::pair<int32_t, int32_t>> Loops; // first edge, edge count
    auto MakePoint = [&](TMeshNode* A, int32_t Segment) {
        const TVector3f P = Pos(A);
        TPoint Pt{{static_cast<int32_t>(std::nearbyint(FrameScale * Dot3(P, FrameU))),
                   static_cast<int32_t>(std::nearbyint(FrameScale * Dot3(P, FrameV)))},
                  A, nullptr};
        TMeshEdge* EB = CutSegments[static_cast<size_t>(Segment)].EdgeB;
        // Exact comparison is right here, because SplitNodes and SplitEdges gave both halves
        // identical coordinates.
        for (TMeshNode* N : {EB->Node1, EB->Node2})
            if (N->X == A->X && N->Y == A->Y && N->Z == A->Z)
                Pt.B = N;
        if (Pt.B == nullptr)
            throw EFragError("Illegal margin edge");
        Points.push_back(Pt);
        return static_cast<int32_t>(Points.size()) - 1;
    };
    auto AddEdge = [&](int32_t From, int32_t To, int32_t Segment) {
        TEdge E{From, To, nullptr, nullptr};
        if (Segment >= 0) {
            E.A = CutSegments[static_cast<size_t>(Segment)].EdgeA;
            E.B = CutSegments[static_cast<size_t>(Segment)].EdgeB;
        }
        Edges.push_back(E);
    };

    for (int32_t h = 0; h < Holes->GetCount(); ++h) {
        TMeshHole* Hole = Holes->GetHole(h);
        const int32_t n = Hole->GetEdgeCount();
        int32_t First = -1, CutCount = 0;
        for (int32_t i = 0; i < n; ++i)
            if (SegmentOf(Hole->GetEdgeEntry(i)->Edge) != -1) {
                ++CutCount;
                if (First < 0)
                    First = i;
            }
        // A loop needs at least three cut edges to get a cap; holes the mesh had before, away from
        // the cut, have none and stay open.
        if (CutCount <= 2)
            continue;
        // Walk from the first cut edge round to the edge before it, so the
        // closing edge always ends where the contour began.
        std::vector<TMeshEdge*> R(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            R[static_cast<size_t>(i)] = Hole->GetEdgeEntry((First + i) % n)->Edge;
        const int32_t LoopStart = static_cast<int32_t>(Edges.size());
        TMeshNode* Start = SharedNode(R.back(), R[0]);
        if (Start == nullptr)
            throw EFragError("Illegal Hole");
        const int32_t FirstPoint = MakePoint(Start, SegmentOf(R[0]));
        int32_t Last = FirstPoint;
        TMeshNode* LastNode = Start;
        bool Skipped = false;
        for (int32_t i = 0; i < n; ++i) {
            TMeshEdge* E = R[static_cast<size_t>(i)];
            if (i > 0 && SharedNode(R[static_cast<size_t>(i - 1)], E) == nullptr)
                throw EFragError("Illegal Hole");
            const int32_t Segment = SegmentOf(E);
            // Hole edges that are not in CutSegments get no contour edge of their own; a run of
            // them is bridged by one straight edge as soon as a cut edge follows.
            if (Segment == -1) {
                Skipped = true;
                continue;
            }
            // Example: for hole edges cut, cut, other, other, cut the contour has four edges: the
            // two cut ones, a bridge from Last to the node J where the last cut edge begins, and
            // that edge itself.
            if (Skipped) {
                TMeshNode* J = SharedNode(R[static_cast<size_t>(i - 1)], E);
                const int32_t P = MakePoint(J, Segment);
                AddEdge(Last, P, -1);
                Last = P;
                LastNode = J;
                Skipped = false;
            }
            if (E->Node1 != LastNode && E->Node2 != LastNode)
                throw EFragError("Illegal Hole");
            // The last edge returns to FirstPoint instead of making a second point at the same
            // place, which would leave the loop open.
            if (i == n - 1) {
                AddEdge(Last, FirstPoint, Segment);
                Last = FirstPoint;
                break;
            }
            TMeshNode* Other = E->Node1 == LastNode ? E->Node2 : E->Node1;
            const int32_t P = MakePoint(Other, Segment);
            AddEdge(Last, P, Segment);
            Last = P;
            LastNode = Other;
        }
        // Reached with an open loop when the hole ends in edges that are not cut; a bridge closes
        // it.
        if (Last != FirstPoint)
            AddEdge(Last, FirstPoint, -1);
        Loops.push_back({LoopStart, static_cast<int32_t>(Edges.size()) - LoopStart});
    }
    if (Loops.empty())
        return;
    // Interior to the left: the loop of the largest area runs
    // counter-clockwise; the others keep their sense relative to it.
    double Largest = 0;
    for (const auto& [S, C] : Loops) {
        double Area = 0;
        for (int32_t k = S; k < S + C; ++k) {
            const TIntPos& P = Points[static_cast<size_t>(Edges[static_cast<size_t>(k)].From)].Pos;
            const TIntPos& Q = Points[static_cast<size_t>(Edges[static_cast<size_t>(k)].To)].Pos;
            // Sums to twice the signed area, in double because the products can exceed 32 bits.
            // The square (0,0), (0,2), (2,2), (2,0) gives -8: clockwise, so Reverse is set if it
            // is the largest loop.
            Area += static_cast<double>(P.x) * Q.y - static_cast<double>(Q.x) * P.y;
        }
        if (std::fabs(Area) > std::fabs(Largest))
            Largest = Area;
    }
    const bool Reverse = Largest < 0;

    TIntContours Contours;
    std::vector<PIntNode> NodeOfPoint(Points.size(), nullptr);
    for (size_t p = 0; p < Points.size(); ++p) {
        // Nodes are added in the order of Points, since EdgeRecord and the cap faces use a contour
        // node's Index as an index into Points.
        NodeOfPoint[p] = Contours.AddNode();
        NodeOfPoint[p]->Pos = Points[p].Pos;
    }
    std::vector<int32_t> EdgeOfHalfEdge;
    for (const auto& [S, C] : Loops) {
        std::vector<PIntEdge> H;
        for (int32_t k = 0; k < C; ++k) {
            // Reversing takes the edges from last to first and also swaps their ends; doing only
            // one of the two would break the chain.
            const int32_t Index = Reverse ? S + C - 1 - k : S + k;
            const TEdge& E = Edges[static_cast<size_t>(Index)];
            PIntEdge X = Contours.AddEdge();
            X->Origin = NodeOfPoint[static_cast<size_t>(Reverse ? E.To : E.From)];
            X->Dest = NodeOfPoint[static_cast<size_t>(Reverse ? E.From : E.To)];
            X->Origin->Edge = X;
            // Relies on AddEdge handing out growing Index values, as a smaller one would cut off
            // entries already stored. Gaps are filled with -1, meaning no contour edge.
            EdgeOfHalfEdge.resize(static_cast<size_t>(X->Index) + 1, -1);
            EdgeOfHalfEdge[static_cast<size_t>(X->Index)] = Index;
            H.push_back(X);
        }
        for (size_t k = 0; k < H.size(); ++k) {
            H[k]->Next = H[(k + 1) % H.size()];
            H[(k + 1) % H.size()]->Prev = H[k];
        }
        PIntFace F = Contours.AddFace();
        F->Edge = H[0];
        Contours.SetLoopFace(F);
    }
    TriangulateFragmentCaps(Contours, Progress);

    std::map<std::pair<int32_t, int32_t>, int32_t> Diagonals;
    // Gives the record of a half-edge: the stored one for a contour edge, otherwise one per pair
    // of end points. The triangles on either side of a diagonal run along it in opposite
    // directions, and the sorted key makes them share one mesh edge. The reference holds only
    // until the next call, which may enlarge Edges.
    auto EdgeRecord = [&](PIntEdge X) -> TEdge& {
        if (X->Index < static_cast<int32_t>(EdgeOfHalfEdge.size()) && EdgeOfHalfEdge[static_cast<size_t>(X->Index)] >= 0)
            return Edges[static_cast<size_t>(EdgeOfHalfEdge[static_cast<size_t>(X->Index)])];
        const auto Key = std::minmax(X->Origin->Index, X->Dest->Index);
        auto It = Diagonals.find(Key);
        if (It == Diagonals.end()) {
            Edges.push_back(TEdge{X->Origin->Index, X->Dest->Index, nullptr, nullptr});
            It = Diagonals.emplace(Key, static_cast<int32_t>(Edges.size()) - 1).first;
        }
        return Edges[static_cast<size_t>(It->second)];
    };
    for (int32_t f = 0; f < Contours.FaceCount(); ++f) {
        PIntFace F = Contours.GetFace(f);
        PIntEdge H[3] = {F->Edge, F->Edge->Next, F->Edge->Next->Next};
        // Each face must now be a closed ring of exactly three edges, or the mesh faces below
        // would be wrong.
        if (H[2]->Next != H[0] || H[0]->Dest != H[1]->Origin || H[1]->Dest != H[2]->Origin ||
            H[2]->Dest != H[0]->Origin)
            throw EFragError("Fragment triangulation failed");
        TMeshEdge* EA[3];
        TMeshEdge* EB[3];
        for (int32_t k = 0; k < 3; ++k) {
            TEdge& E = EdgeRecord(H[k]);
            // Bridges and diagonals get their mesh edges at first use, in both halves at once; cut
            // edges already have theirs.
            if (E.A == nullptr) {
                E.A = FragmentA->AddEdge(Points[static_cast<size_t>(E.From)].A, Points[static_cast<size_t>(E.To)].A);
                E.B = FragmentB->AddEdge(Points[static_cast<size_t>(E.From)].B, Points[static_cast<size_t>(E.To)].B);
            }
            EA[k] = E.A;
            EB[k] = E.B;
        }
        // The loops run counter-clockwise around Normal, so this cap faces along it, out of A,
        // which lies on the negative side. B needs the opposite direction and gets its edges in
        // reverse order.
        FragmentA->AddFace(EA[0], EA[1], EA[2]);
        FragmentB->AddFace(EB[2], EB[1], EB[0]);
    }
}

void TFragmentation::ReplacePart(TQGM_MeshTreeMesh* Part)
{
    // A half without faces (the part lies in the plane, or touches it only)
    // would become an empty part; with fewer than two halves nothing was
    // split and the part stays.
    const bool HasA = LiveFaces(*FragmentA) > 0, HasB = LiveFaces(*FragmentB) > 0;
    if (!HasA || !HasB || GlobalMeshManager == nullptr)
        return;
    TQGM_MeshTreeGroup* Group = Part->GetGroup();
    std::unique_ptr<TQGM_BasicMesh>* Halves[2] = {&FragmentA, &FragmentB};
    for (int32_t h = 0; h < 2; ++h) {
        if (Progress)
            Progress->PushInterval(h == 0 ? 50.0f : 100.0f);
        TQGM_MeshManagerEntry* Entry =
            GlobalMeshManager->AddMesh(std::unique_ptr<TQGM_VirtualMesh>(std::move(*Halves[h])), nullptr, false);
        PartUUIDs[h] = Entry->GetUUID();
        // The halves are still in the old part's coordinates and so take over its matrix. The
        // colour is chosen anew for each half from the current part count.
        TQGM_MeshTreeMesh* NewPart = Group->AddMesh(Entry, Part->Name + " (split)", DefaultColour(Tree->GetMeshCount()),
                                                    false, nullptr, Part->Matrix.get());
        NewPart->UpdateBoundingBox();
        NewPart->UpdateAreaAndVolume();
        // Keeps the halves eligible when SplitPartsAtCutPlanes goes on to the next axis with
        // selected parts only.
        NewPart->SetSelected(true);
        if (Progress)
            Progress->PopInterval();
    }
    Tree->NotifyTreeChanged();
    // Comes last because the loop above still reads the name and matrix of Part; the caller does
    // not touch Part after this either.
    Group->RemoveMesh(Part);
    Done = true;
}

void TFragmentation::Execute(bool OnlySelected)
{
    Done = false;
    if (Tree == nullptr)
        return;
    // Counting down keeps the indices still to be visited valid when the part at i is removed.
    for (int32_t i = Tree->GetMeshCount() - 1; i >= 0; --i) {
        TQGM_MeshTreeMesh* Part = Tree->GetMesh(i);
        if (OnlySelected && !Part->Selected)
            continue;
        TQGM_VirtualMesh* Source = Part->GetMesh();
        if (Source == nullptr)
            continue;
        CurrentPart = Part;
        // The destructor clears the working state at the end of each round, also on continue or an
        // exception, so no pointers into the fragments are left for the next part.
        struct TRelease {
            TFragmentation& F;
            ~TRelease()
            {
                F.NodeInfo.clear();
                F.EdgeInfo.clear();
                F.CutSegments.clear();
                F.FragmentA.reset();
                F.FragmentB.reset();
                F.CurrentPart = nullptr;
            }
        } Release{*this};
        // Moving three points into the part's coordinates is cheaper than moving its whole mesh,
        // and the halves can keep the part's matrix.
        const std::unique_ptr<TMMatrix> Inverse = Part->Matrix->GetInverse();
        for (int32_t k = 0; k < 3; ++k) {
            LocalPlanePoints[k] = PlanePoints[k];
            Inverse->TransformXYZ(LocalPlanePoints[k].x, LocalPlanePoints[k].y, LocalPlanePoints[k].z);
        }
        // Points in one line give a zero normal: every distance is then 0, and the part stays as
        // it is.
        const TVector3f N = Unit3(Cross3(Sub3(LocalPlanePoints[1], LocalPlanePoints[0]),
                                         Sub3(LocalPlanePoints[2], LocalPlanePoints[0])));
        // A copy, so the node tags of the part's own mesh stay as they are.
        std::unique_ptr<TQGM_BasicMesh> Copy = TQGM_BasicMesh::CloneKeepingIndices(*Source);
        SplitMesh(*Copy, N, Dot3(N, LocalPlanePoints[0]));
        if (HasPositive != HasNegative)
            continue;
        ReplacePart(Part);
    }
}

// Applies the view's clipping planes to the parts, one axis after another. Each pass also sees the
// halves made by the one before, so a part crossed by all three planes can end up as eight. True
// when at least one part was replaced.
bool SplitPartsAtCutPlanes(TQGM_MeshTree& Tree, bool CloseCut, TProgressHandler* Progress)
{
    const TQGM_CullingOptions Options = Tree.GetCullingOptions();
    if (Options.OnlySelected > 1)
        return false;
    TFragmentation F(&Tree);
    F.SetCloseCut(CloseCut);
    F.SetProgress(Progress);
    bool Any = false;
    for (int32_t Axis = 0; Axis < 3; ++Axis) {
        const TQGM_CullingAxis& A = GetCullingAxis(Options, Axis);
        // With both halves shown and no slices the axis clips nothing, so there is no plane to cut
        // along.
        if (A.UpperHalf && A.LowerHalf && !A.ShowSlices)
            continue;
        const float v = A.Value;
        // The order of the points makes the normal run along the positive axis for a part with
        // identity matrix: for z, (1,0,0) x (0,1,0) = (0,0,1), so A is the half with z up to v.
        if (Axis == 0)
            F.SetPlane({v, 0, 0}, {v, 1, 0}, {v, 0, 1});
        else if (Axis == 1)
            F.SetPlane({0, v, 0}, {0, v, 1}, {1, v, 0});
        else
            F.SetPlane({0, 0, v}, {1, 0, v}, {0, 1, v});
        F.Execute(Options.OnlySelected == 1);
        // Execute resets Done on each pass, so the result has to be gathered here after every
        // axis.
        Any = F.GetDone() || Any;
    }
    return Any;
}
