/*
 * Turns corner nodes into mesh nodes, edges and faces by two routes. One writes triangles into the
 * mesh as they are added, with a node finder beside it that merges close vertices. The other
 * queues polygons in record buffers; CreateMesh then checks them, links common sides, counts the
 * result, adds points on sides and inside quadrilaterals, and finally writes the collected
 * triangles. Nodes of the second route enter the mesh while triangulating, before its first edge
 * or face. Both routes match edges by their two end nodes, so neighbours must pass the same node
 * pointers to share an edge.
 */
#include "modules/primitives/Unit_QGPrimitive_Builder.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/Unit_CalculationThread.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

constexpr int32_t cRecordsPerBlock = 64;
// Faces between two looks at the cancel flag, and between two progress
// reports.
constexpr int64_t cCancelInterval = 1024;
constexpr int64_t cProgressInterval = 65536;

// Without a control, or with a control that has no flag, a build cannot be cancelled. The relaxed
// load is enough because no other data is read on the strength of the flag.
bool Cancelled(const TQGPrimitive_BuildControl* Control)
{
    return Control != nullptr && Control->Cancel != nullptr && Control->Cancel->load(std::memory_order_relaxed);
}

void Report(const TQGPrimitive_BuildControl* Control, int64_t Done, int64_t Expected)
{
    if (Control != nullptr && Control->OnProgress)
        Control->OnProgress(Done, Expected);
}

std::string CaptionOf(const TQGPrimitive_BuildControl* Control)
{
    return Control != nullptr ? Control->Caption : std::string();
}

} // namespace

// ---- vertex merging ----------------------------------------------------------

TMeshNodeRBTree::TMeshNodeRBTree(float ATolerance)
    : TRBTree([this](const PMeshNode& A, const PMeshNode& B) { return CompareNodes(A, B); }), Tolerance(ATolerance)
{
}

// The first coordinate that differs by the tolerance or more decides the order; closer ones fall
// through to the next. At 0.0001, x values 1.0 and 1.00005 tie, so y decides. The negated test
// also sends a NaN difference into the branch, where it yields -1.
int32_t TMeshNodeRBTree::CompareNodes(const PMeshNode& fstElement, const PMeshNode& secElement) const
{
    const long double T = Tolerance;
    const long double DX = static_cast<long double>(fstElement->X) - secElement->X;
    if (!(std::fabs(DX) < T))
        return fstElement->X > secElement->X ? 1 : -1;
    const long double DY = static_cast<long double>(fstElement->Y) - secElement->Y;
    if (!(std::fabs(DY) < T))
        return fstElement->Y > secElement->Y ? 1 : -1;
    const long double DZ = static_cast<long double>(fstElement->Z) - secElement->Z;
    if (!(std::fabs(DZ) < T))
        return fstElement->Z > secElement->Z ? 1 : -1;
    return 0;
}

// SearchKey is a scratch node owned by this object, outside both the mesh and the tree, so a
// lookup creates no mesh node.
TQGPrimitive_NodeCurator::TQGPrimitive_NodeCurator(TQGM_VirtualMesh* AMesh, float ATolerance)
    : Mesh(AMesh), Tree(ATolerance), SearchKey(new TMeshNode{0, 0, 0, 0})
{
}

TQGPrimitive_NodeCurator::~TQGPrimitive_NodeCurator() { delete SearchKey; }

// Overwrites the one SearchKey, so two lookups must not run at the same time on one curator. Null
// means that no stored node compares equal.
PMeshNode TQGPrimitive_NodeCurator::FindNode(float X, float Y, float Z)
{
    SearchKey->X = X;
    SearchKey->Y = Y;
    SearchKey->Z = Z;
    TMeshNodeRBTree::PNode N = Tree.Find(SearchKey);
    return N != nullptr ? N->Element : nullptr;
}

PMeshNode TQGPrimitive_NodeCurator::AddNode(float X, float Y, float Z)
{
    if (PMeshNode Found = FindNode(X, Y, Z))
        return Found;
    PMeshNode N = Mesh->AddNode();
    // The coordinates must be set before Tree.Add, because the tree orders by them. Moving a node
    // after that would leave it at the wrong place in the tree.
    N->X = X;
    N->Y = Y;
    N->Z = Z;
    if (!Tree.Add(N))
        throw Exception("Could not insert new Node in RB-Tree!");
    return N;
}

// ---- the simple builder ----------------------------------------------------------

TQGPrimitive_SimpleBuilder::TQGPrimitive_SimpleBuilder(TQGM_VirtualMesh* AMesh,
                                                       const TQGPrimitive_BuildControl* AControl)
    : Mesh(AMesh), Basic(dynamic_cast<TQGM_BasicMesh*>(AMesh)), Control(AControl)
{
}

PMeshFace TQGPrimitive_SimpleBuilder::AddTriangle(PMeshNode A, PMeshNode B, PMeshNode C)
{
    // Both checks come before anything is written, so a refused or cancelled triangle leaves no
    // loose edge behind. The cancel flag is read at face counts 0, 1024, 2048 and so on.
    if (FaceCount >= MaxPrimitiveTriangles)
        RaiseTooManyPrimitiveTriangles(CaptionOf(Control), FaceCount + 1);
    if (FaceCount % cCancelInterval == 0 && Cancelled(Control))
        throw ECalculationTerminated();
    PMeshNode Corner[3] = {A, B, C};
    PMeshEdge Edge[3];
    for (int i = 0; i < 3; ++i) {
        PMeshNode P = Corner[i];
        PMeshNode Q = Corner[(i + 1) % 3];
        void* V = nullptr;
        // A pair already in the map gives back its edge and leaves the map; otherwise the lambda
        // makes the edge. A third face on the same two nodes therefore gets a new edge.
        EdgeMap.TakeOrAdd(P, Q, V, [&]() -> void* {
            return Basic != nullptr ? Basic->AddEdge(P, Q) : Mesh->AddEdge(P, Q);
        });
        Edge[i] = static_cast<PMeshEdge>(V);
    }
    PMeshFace F =
        Basic != nullptr ? Basic->AddFace(Edge[0], Edge[1], Edge[2]) : Mesh->AddFace(Edge[0], Edge[1], Edge[2]);
    ++FaceCount;
    if (FaceCount % cProgressInterval == 0)
        Report(Control, FaceCount, Expected);
    return F;
}

// The diagonal A-C closes the first triangle and opens the second, so the pair shares one edge
// through EdgeMap. The corners must run around the border, not across it.
void TQGPrimitive_SimpleBuilder::AddQuad(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D)
{
    AddTriangle(A, B, C);
    AddTriangle(A, C, D);
}

// ---- the subdividing builder ----------------------------------------------------------

TQGPrimitive_Builder::TQGPrimitive_Builder(TQGM_VirtualMesh* AMesh, float ATriangleLength,
                                           const TQGPrimitive_BuildControl* AControl)
    : Mesh(AMesh), Faces(sizeof(TQGPrimitive_Builder_Face), cRecordsPerBlock),
      Polys(sizeof(TQGPrimitive_Builder_Poly), cRecordsPerBlock),
      Sides(sizeof(TQGPrimitive_Builder_PolyEdge), cRecordsPerBlock),
      Points(sizeof(TQGPrimitive_Builder_PolyEdgeNodeEntry), cRecordsPerBlock), TriangleLength(ATriangleLength),
      Control(AControl)
{
}

// Only queues the corners; the Side pointers stay unset until LinkEdges fills them.
TQGPrimitive_Builder_Poly* TQGPrimitive_Builder::AddQuad(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D)
{
    auto* P = static_cast<TQGPrimitive_Builder_Poly*>(Polys.Add());
    P->Count = 4;
    P->Corner[0] = A;
    P->Corner[1] = B;
    P->Corner[2] = C;
    P->Corner[3] = D;
    return P;
}

// Corner[3] and Side[3] stay unset, so readers must go by Count.
TQGPrimitive_Builder_Poly* TQGPrimitive_Builder::AddTriangle(PMeshNode A, PMeshNode B, PMeshNode C)
{
    auto* P = static_cast<TQGPrimitive_Builder_Poly*>(Polys.Add());
    P->Count = 3;
    P->Corner[0] = A;
    P->Corner[1] = B;
    P->Corner[2] = C;
    return P;
}

TQGPrimitive_Builder_Face* TQGPrimitive_Builder::AddFace(PMeshNode A, PMeshNode B, PMeshNode C)
{
    // Collects a record, not a mesh face; CreateMesh writes those later. This check guards the
    // real number, whatever CountTriangles predicted.
    if (Faces.Count() >= MaxPrimitiveTriangles)
        RaiseTooManyPrimitiveTriangles(CaptionOf(Control), static_cast<int64_t>(Faces.Count()) + 1);
    auto* F = static_cast<TQGPrimitive_Builder_Face*>(Faces.Add());
    F->Corner[0] = A;
    F->Corner[1] = B;
    F->Corner[2] = C;
    return F;
}

// The first polygon on a node pair makes the side and fixes its direction; the second one takes it
// from the map and becomes Poly2. Triangulate runs this itself. As the map is local, another run
// would append a second set of sides, and SubdivideEdges would make points for both sets.
void TQGPrimitive_Builder::LinkEdges()
{
    TPairMatchingHash Map(false);
    for (int32_t p = 0; p < Polys.Count(); ++p) {
        auto* Poly = static_cast<TQGPrimitive_Builder_Poly*>(Polys.GetRecord(p));
        if (Poly->Count != 3 && Poly->Count != 4)
            continue; // Triangulate refuses it
        for (int32_t i = 0; i < Poly->Count; ++i) {
            PMeshNode A = Poly->Corner[i];
            PMeshNode B = Poly->Corner[(i + 1) % Poly->Count];
            void* V = nullptr;
            if (Map.Take(A, B, V)) {
                auto* Side = static_cast<TQGPrimitive_Builder_PolyEdge*>(V);
                Poly->Side[i] = Side;
                Side->Poly2 = Poly;
            } else {
                auto* Side = static_cast<TQGPrimitive_Builder_PolyEdge*>(Sides.Add());
                Side->Node1 = A;
                Side->Node2 = B;
                Side->Poly1 = Poly;
                Side->Poly2 = nullptr;
                Side->Points = nullptr;
                Map.SetValue(A, B, Side);
                Poly->Side[i] = Side;
            }
        }
    }
}

// Rounds up, so segments come out no longer than the triangle length: a side of 10 at length 3
// gives 3.33, hence 4 segments of 2.5. A side no longer than the triangle length stays whole.
double TQGPrimitive_Builder::SegmentCount(const TMeshNode& A, const TMeshNode& B, float TriangleLength)
{
    const float DX = B.X - A.X;
    const float DY = B.Y - A.Y;
    const float DZ = B.Z - A.Z;
    const float L = std::sqrt(DX * DX + DY * DY + DZ * DZ);
    const float N = std::ceil(L / TriangleLength);
    // NaN (a zero side at a zero length) gives one segment, as a short side does.
    return N >= 2.0f ? static_cast<double>(N) : 1.0;
}

double TQGPrimitive_Builder::SideSegments(PMeshNode A, PMeshNode B) const
{
    return SegmentCount(*A, *B, TriangleLength);
}

void TQGPrimitive_Builder::SubdivideEdges()
{
    // Walks the sides rather than the polygons, so two polygons on one side get the same point
    // nodes.
    for (int32_t s = 0; s < Sides.Count(); ++s) {
        auto* Side = static_cast<TQGPrimitive_Builder_PolyEdge*>(Sides.GetRecord(s));
        const double Segments = SideSegments(Side->Node1, Side->Node2);
        if (Segments < 2.0)
            continue;
        // Tested before the narrowing to int32_t, so a huge count does not reach that cast.
        if (Segments > static_cast<double>(MaxPrimitiveTriangles))
            RaiseTooManyPrimitiveTriangles(CaptionOf(Control), static_cast<int64_t>(Segments));
        const int32_t N = static_cast<int32_t>(Segments);
        const PMeshNode A = Side->Node1;
        const PMeshNode B = Side->Node2;
        // Makes interior points only, since the ends are existing corners: N = 4 gives T = 0.25,
        // 0.5 and 0.75. Each point is put at the head of the list, which leaves it as 0.75, 0.5,
        // 0.25, from Node2 back to Node1.
        for (int32_t j = 1; j < N; ++j) {
            const float T = static_cast<float>(j) / static_cast<float>(N);
            PMeshNode P = Mesh->AddNode();
            P->X = A->X + (B->X - A->X) * T;
            P->Y = A->Y + (B->Y - A->Y) * T;
            P->Z = A->Z + (B->Z - A->Z) * T;
            auto* E = static_cast<TQGPrimitive_Builder_PolyEdgeNodeEntry*>(Points.Add());
            E->Node = P;
            E->Next = Side->Points;
            Side->Points = E;
        }
    }
}

// Gives the number of segments plus one nodes. For a side from A to B in 4 segments, the polygon
// walking A to B gets B, 0.75, 0.5, 0.25, A; its neighbour walking B to A gets A, 0.25, 0.5, 0.75,
// B.
void TQGPrimitive_Builder::SidePoints(TQGPrimitive_Builder_Poly* Poly, int32_t I, std::vector<PMeshNode>& Out) const
{
    const TQGPrimitive_Builder_PolyEdge* Side = Poly->Side[I];
    PMeshNode CI = Poly->Corner[I];
    PMeshNode CNext = Poly->Corner[(I + 1) % Poly->Count];
    Out.clear();
    Out.push_back(CNext);
    // Marks where the interior points start, so that a reversal leaves the corner in front of them
    // in place.
    const size_t First = Out.size();
    for (auto* E = Side->Points; E != nullptr; E = E->Next)
        Out.push_back(E->Node);
    // The list runs from node2 towards node1; seen from a polygon that
    // walks the side the other way it is reversed.
    const bool Reversed = Side->Node1 == CNext && Side->Node2 == CI;
    if (Reversed)
        std::reverse(Out.begin() + static_cast<std::ptrdiff_t>(First), Out.end());
    Out.push_back(CI);
}

void TQGPrimitive_Builder::CheckCancel() const
{
    if (Cancelled(Control))
        throw ECalculationTerminated();
}

// Uses sides 0 and 1 of a quadrilateral, relying on opposite sides being equal. At triangle length
// 3, a 10 by 4 quadrilateral has 4 by 2 segments and counts 2 * 4 * 2 = 16. The sum is a double so
// that large products do not wrap.
int64_t TQGPrimitive_Builder::CountTriangles()
{
    double Total = 0;
    for (int32_t p = 0; p < Polys.Count(); ++p) {
        auto* Poly = static_cast<TQGPrimitive_Builder_Poly*>(Polys.GetRecord(p));
        if (Poly->Count == 4)
            Total += 2.0 * SideSegments(Poly->Corner[0], Poly->Corner[1]) *
                     SideSegments(Poly->Corner[1], Poly->Corner[2]);
        else
            Total += 1.0;
        if (Total > 4.0e18)
            return INT64_MAX; // far beyond any limit; keeps the conversion defined
    }
    return static_cast<int64_t>(Total);
}

// Gives one face in the queued corner order, matching the 1.0 that CountTriangles adds for it.
void TQGPrimitive_Builder::TriangulateTriangle(TQGPrimitive_Builder_Poly* Poly)
{
    AddFace(Poly->Corner[0], Poly->Corner[1], Poly->Corner[2]);
}

// Fills a grid G of nodes whose index i runs from corner 0 to corner 1 and j from corner 0 to
// corner 3. The sides must be linked and subdivided first, because their points form the border.
void TQGPrimitive_Builder::TriangulateQuad(TQGPrimitive_Builder_Poly* Poly)
{
    std::vector<PMeshNode> A0, A1, A2, A3;
    SidePoints(Poly, 0, A0);
    SidePoints(Poly, 1, A1);
    SidePoints(Poly, 2, A2);
    SidePoints(Poly, 3, A3);
    const size_t NU = A0.size();
    const size_t NV = A1.size();
    // Opposite sides with different point counts would leave the grid
    // without a border to index.
    if (A2.size() != NU || A3.size() != NV)
        throw Exception("invalid polygon!");
    std::vector<PMeshNode> G(NU * NV);
    auto At = [&G, NV](size_t i, size_t j) -> PMeshNode& { return G[i * NV + j]; };
    // SidePoints lists a side backwards, so sides 0 and 1 are read from the end, while sides 2 and
    // 3 already run in grid direction. The corners are written twice with the same node.
    for (size_t i = 0; i < NU; ++i) {
        At(i, 0) = A0[NU - 1 - i];
        At(i, NV - 1) = A2[i];
    }
    for (size_t j = 0; j < NV; ++j) {
        At(0, j) = A3[j];
        At(NU - 1, j) = A1[NV - 1 - j];
    }
    const PMeshNode C0 = Poly->Corner[0], C1 = Poly->Corner[1], C2 = Poly->Corner[2], C3 = Poly->Corner[3];
    for (size_t i = 1; i + 1 < NU; ++i) {
        // Looked at once per grid row. This builder has written no mesh face yet, so cancelling
        // here leaves just nodes.
        CheckCancel();
        const float S = static_cast<float>(i) / static_cast<float>(NU - 1);
        for (size_t j = 1; j + 1 < NV; ++j) {
            const float U = static_cast<float>(j) / static_cast<float>(NV - 1);
            // Bilinear weights of the four corners, which add up to 1. S = 0.25 and U = 0.5 give
            // 0.375, 0.125, 0.125 and 0.375, so the point lies nearer the side between corners 0
            // and 3.
            const float W0 = (1 - S) * (1 - U), W1 = S * (1 - U), W2 = S * U, W3 = (1 - S) * U;
            PMeshNode P = Mesh->AddNode();
            float X = W0 * C0->X;
            X += W1 * C1->X;
            X += W2 * C2->X;
            X += W3 * C3->X;
            float Y = W0 * C0->Y;
            Y += W1 * C1->Y;
            Y += W2 * C2->Y;
            Y += W3 * C3->Y;
            float Z = W0 * C0->Z;
            Z += W1 * C1->Z;
            Z += W2 * C2->Z;
            Z += W3 * C3->Z;
            P->X = X;
            P->Y = Y;
            P->Z = Z;
            At(i, j) = P;
        }
    }
    // Cuts each cell along the diagonal from (i, j) to (i + 1, j + 1). Both halves keep the
    // turning direction of corners 0, 1, 2, 3.
    for (size_t i = 0; i + 1 < NU; ++i)
        for (size_t j = 0; j + 1 < NV; ++j) {
            AddFace(At(i, j), At(i + 1, j), At(i + 1, j + 1));
            AddFace(At(i + 1, j + 1), At(i, j + 1), At(i, j));
        }
}

void TQGPrimitive_Builder::Triangulate()
{
    // Checks the whole queue first, so an invalid polygon raises before any side or node exists.
    for (int32_t p = 0; p < Polys.Count(); ++p) {
        const int32_t C = static_cast<TQGPrimitive_Builder_Poly*>(Polys.GetRecord(p))->Count;
        if (C != 3 && C != 4)
            throw Exception("invalid polygon!");
    }
    LinkEdges();
    // The whole count before the first node is made: a build beyond the
    // limit allocates nothing.
    const int64_t Expected = CountTriangles();
    if (Expected > MaxPrimitiveTriangles)
        RaiseTooManyPrimitiveTriangles(CaptionOf(Control), Expected);
    // Needs the links from LinkEdges and must finish before the first quadrilateral, which reads
    // the points of its four sides.
    SubdivideEdges();
    for (int32_t p = 0; p < Polys.Count(); ++p) {
        auto* Poly = static_cast<TQGPrimitive_Builder_Poly*>(Polys.GetRecord(p));
        if (Poly->Count == 4)
            TriangulateQuad(Poly);
        else
            TriangulateTriangle(Poly);
    }
}

void TQGPrimitive_Builder::CreateMesh()
{
    Triangulate();
    // Pairs mesh edges by the corners of the small triangles; the polygon sides of LinkEdges play
    // no part here.
    TPairMatchingHash Map(false);
    const int64_t Expected = Faces.Count();
    for (int32_t f = 0; f < Faces.Count(); ++f) {
        if (f % cCancelInterval == 0)
            CheckCancel();
        auto* Face = static_cast<TQGPrimitive_Builder_Face*>(Faces.GetRecord(f));
        PMeshEdge E[3];
        for (int k = 0; k < 3; ++k) {
            PMeshNode A = Face->Corner[k];
            PMeshNode B = Face->Corner[(k + 1) % 3];
            void* V = nullptr;
            Map.TakeOrAdd(A, B, V, [&]() -> void* { return Mesh->AddEdge(A, B); });
            E[k] = static_cast<PMeshEdge>(V);
        }
        Mesh->AddFace(E[0], E[1], E[2]);
        if ((f + 1) % cProgressInterval == 0)
            Report(Control, f + 1, Expected);
    }
    // Gives a build of fewer than 65536 faces its one report, and closes longer ones at the full
    // count.
    Report(Control, Expected, Expected);
}
