/*
 * Cuts parts of a mesh tree along a plane and puts the pieces back as new parts. Execute picks the
 * parts, and ProcessPart takes them through a fixed order: node distances, edge crossings, face
 * segments, dissection, distances again, separation into pieces, then capping and stitching if
 * asked for. The steps hand results on through members such as Distances, CrossingPoints and
 * Records, and through tags: a node's tag serves as its index, an edge's tag tells how it meets
 * the plane, a face's tag holds its component number. TMeshCuttingObject runs the first steps for
 * a single part.
 */
#include "modules/default/cutting/Unit_MeshCutting.h"

#include <cmath>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_QGM_Mesh_Stitcher.h"
#include "modules/default/cutting/Unit_MeshDissection.h"
#include "modules/default/cutting/Unit_QGM_ShellGraph.h"
#include "modules/default/cutting/Unit_VolumeCut_CutterObject.h"
#include "render/Unit_OpenGL.h"

namespace {

TVector3f Sub3(const TVector3f& A, const TVector3f& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
TVector3f Add3(const TVector3f& A, const TVector3f& B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }
TVector3f Cross3(const TVector3f& A, const TVector3f& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
float Dot3(const TVector3f& A, const TVector3f& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }
// Normalised when longer than 0.0001, else as it is.
TVector3f Unit3(const TVector3f& A)
{
    const float L = std::sqrt(Dot3(A, A));
    return L > 0.0001f ? TVector3f{A.x / L, A.y / L, A.z / L} : A;
}
TVector3f Apply(const TMMatrix& M, TVector3f P)
{
    M.TransformXYZ(P.x, P.y, P.z);
    return P;
}
TVector3f Pos(const TMeshNode* N) { return {N->X, N->Y, N->Z}; }

// Expects two edges of one face. If Node1 of A is not shared, Node2 is returned without a test.
TMeshNode* CommonNode(const TMeshEdge* A, const TMeshEdge* B)
{
    if (A->Node1 == B->Node1 || A->Node1 == B->Node2)
        return A->Node1;
    return A->Node2;
}

// The plane in part coordinates: ToPlane takes mesh coordinates into (u, v,
// w); a mesh point p lies on the plane when Normal . p = Offset.
void PlaneInPart(const TVector3f& BasePoint, const TVector3f& AxisU, const TVector3f& AxisV,
                 const TMMatrix& PartMatrix, TMMatrix& ToPlane, TVector3f& Normal, float& Offset)
{
    // P takes plane coordinates to world coordinates, so its inverse times PartMatrix takes mesh
    // coordinates to the plane. AxisU and AxisV are not normalised here, so u and v count in axis
    // lengths.
    const TVector3f N = Unit3(Cross3(AxisU, AxisV));
    TMMatrix P;
    const TVector3f Columns[4] = {AxisU, AxisV, N, BasePoint};
    for (int32_t c = 0; c < 4; ++c) {
        P.SetField(0, c, Columns[c].x);
        P.SetField(1, c, Columns[c].y);
        P.SetField(2, c, Columns[c].z);
    }
    ToPlane.Assign(*P.GetInverse());
    ToPlane.Multiply(PartMatrix);
    // The normal is built from the plane's axes carried into the mesh and not by transforming N,
    // so it stays perpendicular to the plane under an uneven scale as well. Subtracting QB removes
    // the translation.
    const std::unique_ptr<TMMatrix> Q = PartMatrix.GetInverse();
    const TVector3f QB = Apply(*Q, BasePoint);
    const TVector3f A = Sub3(Apply(*Q, Add3(BasePoint, AxisU)), QB);
    const TVector3f B = Sub3(Apply(*Q, Add3(BasePoint, AxisV)), QB);
    Normal = Unit3(Cross3(A, B));
    Offset = Dot3(Normal, QB);
}

// With normal (0, 0, 1) and offset 5, a node at z = 7 gets the distance 2 and counts as above; one
// at z = 5 gets 0 and counts for neither side.
void NodeDistances(TQGM_VirtualMesh& Mesh, const TVector3f& Normal, float Offset, std::vector<float>& Distances,
                   bool& HasAbove, bool& HasBelow)
{
    HasAbove = false;
    HasBelow = false;
    Distances.assign(static_cast<size_t>(Mesh.GetNodeCount()), 0.0f);
    for (int32_t i = 0; i < Mesh.GetNodeCount(); ++i) {
        const TMeshNode* N = Mesh.GetNode(i);
        const float D = Dot3(Normal, Pos(N)) - Offset;
        Distances[static_cast<size_t>(i)] = D;
        HasAbove = HasAbove || D > 0;
        HasBelow = HasBelow || D < 0;
    }
}

// Finds the entry through the node's tag, which must be its index in the mesh that Distances was
// computed for. A tag outside the table yields 0, the same as a node in the plane.
float DistanceOf(const std::vector<float>& Distances, const TMeshNode* N)
{
    return N->Tag >= 0 && N->Tag < static_cast<int32_t>(Distances.size()) ? Distances[static_cast<size_t>(N->Tag)]
                                                                          : 0.0f;
}

// Sets the edge tags that FaceSegments reads: 1 for an edge with its ends on opposite sides, 2 for
// an edge lying in the plane, 0 for the other live edges, including those that touch the plane
// with one end. Only tag 1 comes with a crossing point.
void EdgeCrossings(TQGM_VirtualMesh& Mesh, const std::vector<float>& Distances,
                   std::vector<TVector3f>& CrossingPoints)
{
    CrossingPoints.assign(static_cast<size_t>(Mesh.GetEdgeCount()), TVector3f{0, 0, 0});
    for (int32_t i = 0; i < Mesh.GetEdgeCount(); ++i) {
        TMeshEdge* E = Mesh.GetEdge(i);
        if (!IsEdgeLive(E))
            continue;
        E->Tag = 0;
        const float D1 = DistanceOf(Distances, E->Node1), D2 = DistanceOf(Distances, E->Node2);
        const TVector3f A = Pos(E->Node1), B = Pos(E->Node2);
        // The interpolation starts at the end above the plane, so both faces
        // of an edge get the same point.
        if (D1 > 0 && D2 < 0) {
            // Distances 3 and -1 give t = 0.75, so the plane is met three quarters of the way to
            // Node2. The divisor is positive because the signs differ.
            const float t = D1 / (D1 - D2);
            CrossingPoints[static_cast<size_t>(i)] = Add3(A, TVector3f{t * (B.x - A.x), t * (B.y - A.y), t * (B.z - A.z)});
            E->Tag = 1;
        } else if (D2 > 0 && D1 < 0) {
            const float t = D2 / (D2 - D1);
            CrossingPoints[static_cast<size_t>(i)] = Add3(B, TVector3f{t * (A.x - B.x), t * (A.y - B.y), t * (A.z - B.z)});
            E->Tag = 1;
        } else if (D1 == 0 && D2 == 0) {
            E->Tag = 2;
        }
    }
}

// Works out from the three edge tags where a face meets the plane. Two crossed edges give a
// segment between their crossing points. With one crossed edge the plane also passes through the
// node opposite, which the other two edges have in common. One edge in the plane is reported
// itself, and a face that touches with just a corner gives nothing.
void FaceSegments(TQGM_VirtualMesh& Mesh, const std::vector<TVector3f>& CrossingPoints,
                  const std::function<void(TMeshFace*, const TVector3f&, const TVector3f&)>& Segment)
{
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i) {
        TMeshFace* F = Mesh.GetFace(i);
        if (!IsFaceLive(F))
            continue;
        TMeshEdge* E[3] = {F->Edge1, F->Edge2, F->Edge3};
        const int32_t t0 = E[0]->Tag, t1 = E[1]->Tag, t2 = E[2]->Tag;
        // Index must equal the edge's position in the mesh, under which EdgeCrossings stored the
        // point.
        auto X = [&](int32_t k) { return CrossingPoints[static_cast<size_t>(E[k]->Index)]; };
        auto C = [&](int32_t a, int32_t b) { return Pos(CommonNode(E[a], E[b])); };
        auto Nodes = [&](int32_t k) { Segment(F, Pos(E[k]->Node1), Pos(E[k]->Node2)); };
        if (t0 == 0) {
            if (t1 == 0) {
                // Tags 0, 0, 1: the plane runs from the node between edges 0 and 1 to the crossing
                // on edge 2.
                if (t2 == 1)
                    Segment(F, C(0, 1), X(2));
                else if (t2 == 2)
                    Nodes(2);
            } else if (t1 == 1) {
                if (t2 == 1)
                    Segment(F, X(1), X(2));
                else
                    Segment(F, C(0, 2), X(1));
            } else {
                Nodes(1);
            }
        } else if (t0 == 1) {
            if (t1 == 1)
                Segment(F, X(0), X(1));
            else if (t2 == 1)
                Segment(F, X(0), X(2));
            else
                Segment(F, C(1, 2), X(0));
        } else if (t1 != 2) {
            // With a second edge in the plane the whole face lies flat in it and gives no segment;
            // its border can still be reported by neighbours that leave the plane.
            Nodes(0);
        }
    }
}

// Faces of the mesh whose face tag (component number) Keep accepts, each
// node and edge copied once, edge tags kept.
std::unique_ptr<TQGM_BasicMesh> CopyFaces(TQGM_VirtualMesh& Mesh, const std::function<bool(int32_t)>& Keep)
{
    // Nodes and Edges map an index in Mesh to its copy and are filled on first use, so faces that
    // share an edge share it in the piece too. Node tags must hold node indices here.
    auto Piece = std::make_unique<TQGM_BasicMesh>();
    std::vector<TMeshNode*> Nodes(static_cast<size_t>(Mesh.GetNodeCount()), nullptr);
    std::vector<TMeshEdge*> Edges(static_cast<size_t>(Mesh.GetEdgeCount()), nullptr);
    auto NodeOf = [&](TMeshNode* N) {
        TMeshNode*& C = Nodes[static_cast<size_t>(N->Tag)];
        if (C == nullptr)
            C = Piece->AddNodeXYZ(N->X, N->Y, N->Z);
        return C;
    };
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i) {
        TMeshFace* F = Mesh.GetFace(i);
        if (!IsFaceLive(F) || !Keep(F->Tag))
            continue;
        TMeshEdge* E[3];
        for (int32_t k = 0; k < 3; ++k) {
            TMeshEdge* S = GetFaceEdge(F, k);
            TMeshEdge*& C = Edges[static_cast<size_t>(S->Index)];
            if (C == nullptr) {
                C = Piece->AddEdge(NodeOf(S->Node1), NodeOf(S->Node2));
                // Tag 2 has to survive the copy, because CutMesh finds the cut border of a piece
                // by it.
                C->Tag = S->Tag;
            }
            E[k] = C;
        }
        Piece->AddFace(E[0], E[1], E[2]);
    }
    return Piece;
}

// Face tags := component numbers from 1 (faces joined across shared edges);
// answers the number of components.
int32_t TagComponents(TQGM_VirtualMesh& Mesh)
{
    // The tag doubles as the visited mark, so it is cleared before the fill starts.
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i)
        Mesh.GetFace(i)->Tag = 0;
    int32_t Count = 0;
    std::vector<TMeshFace*> Stack;
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i) {
        TMeshFace* Seed = Mesh.GetFace(i);
        if (!IsFaceLive(Seed) || Seed->Tag != 0)
            continue;
        // A face is numbered when it is pushed and not when it is popped, so it enters the stack
        // once. The explicit stack keeps a large component from exhausting the call stack.
        Seed->Tag = ++Count;
        Stack.push_back(Seed);
        while (!Stack.empty()) {
            TMeshFace* F = Stack.back();
            Stack.pop_back();
            for (int32_t k = 0; k < 3; ++k) {
                TMeshEdge* E = GetFaceEdge(F, k);
                for (TMeshFace* G : {E->Face1, E->Face2})
                    if (IsFaceLive(G) && G->Tag == 0) {
                        G->Tag = Count;
                        Stack.push_back(G);
                    }
            }
        }
    }
    return Count;
}

int32_t LiveFaceCount(TQGM_VirtualMesh& Mesh)
{
    int32_t N = 0;
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i)
        N += IsFaceLive(Mesh.GetFace(i)) ? 1 : 0;
    return N;
}

} // namespace

TMeshCutting::TMeshCutting(TQGM_MeshTree* ATree)
    : Tree(ATree), ToPlane(std::make_unique<TMMatrix>()), RecordHeap(std::make_unique<TDissectionHeap>()),
      CutLines(std::make_unique<TGLPointVertexBuffer>(1024))
{
}

TMeshCutting::~TMeshCutting() = default;

// Takes world coordinates. The half sizes matter in a bounded cut: a point is inside when |u| <
// HalfSizeU and |v| < HalfSizeV, which makes ABasePoint the centre of the rectangle.
void TMeshCutting::SetPlane(const TVector3f& ABasePoint, const TVector3f& AAxisU, const TVector3f& AAxisV,
                            float AHalfSizeU, float AHalfSizeV)
{
    BasePoint = ABasePoint;
    AxisU = AAxisU;
    AxisV = AAxisV;
    HalfSizeU = AHalfSizeU;
    HalfSizeV = AHalfSizeV;
}

void TMeshCutting::SetupPlane(const TMMatrix& APartMatrix)
{
    PlaneInPart(BasePoint, AxisU, AxisV, APartMatrix, *ToPlane, LocalNormal, LocalOffset);
}

void TMeshCutting::ComputeDistances(TQGM_VirtualMesh& AMesh)
{
    NodeDistances(AMesh, LocalNormal, LocalOffset, Distances, HasAbove, HasBelow);
}

void TMeshCutting::ComputeCrossings(TQGM_VirtualMesh& AMesh) { EdgeCrossings(AMesh, Distances, CrossingPoints); }

void TMeshCutting::WalkFaceSegments(
    TQGM_VirtualMesh& AMesh, const std::function<void(TMeshFace*, const TVector3f&, const TVector3f&)>& Segment)
{
    FaceSegments(AMesh, CrossingPoints, Segment);
}

// Collects the segments of a face in one record. The record keeps its points in mesh coordinates
// for the dissection, while CutLines gets them in world coordinates for drawing.
void TMeshCutting::AddSegment(TMeshFace* Face, const TVector3f& P, const TVector3f& Q)
{
    if (!FaceRecords)
        FaceRecords = std::make_unique<TIntMapRBTree>();
    int32_t Index = -1;
    // The record is made before the bounds test, so a face whose segment is dropped there keeps a
    // record without points.
    if (!FaceRecords->TryGetValue(Face->Index, Index)) {
        rDissection* R = RecordHeap->NewElement();
        *R = rDissection{};
        R->FaceIndex = Face->Index;
        R->Active = true;
        if (Records.size() == Records.capacity())
            Records.reserve(Records.size() + 64);
        // FaceRecords stores the position in Records, so RecordCount and Records have to grow
        // together.
        Records.push_back(R);
        Index = RecordCount++;
        FaceRecords->SetValue(Face->Index, Index);
    }
    TVector3f A = P, B = Q;
    if (Bounded) {
        // Judged in plane coordinates, where the rectangle is aligned with u and v. Points on its
        // border count as outside.
        TVector3f PA = Apply(*ToPlane, A), PB = Apply(*ToPlane, B);
        auto Inside = [&](const TVector3f& X) { return std::fabs(X.x) < HalfSizeU && std::fabs(X.y) < HalfSizeV; };
        const bool InA = Inside(PA), InB = Inside(PB);
        if (!InA && !InB)
            return;
        if (!InA || !InB) {
            const TVector3f In = InA ? PA : PB;
            TVector3f D = Sub3(InA ? PB : PA, In);
            if (std::fabs(D.x) > HalfSizeU) {
                const float s = HalfSizeU / std::fabs(D.x);
                D = {D.x * s, D.y * s, D.z * s};
            }
            if (std::fabs(D.y) > HalfSizeV) {
                const float s = HalfSizeV / std::fabs(D.y);
                D = {D.x * s, D.y * s, D.z * s};
            }
            const TVector3f Out = Apply(*ToPlane->GetInverse(), Add3(In, D));
            (InA ? B : A) = Out;
        }
    }
    CutLines->AddLine(Apply(*PartMatrix, A), Apply(*PartMatrix, B));
    rDissection* R = Records[static_cast<size_t>(Index)];
    for (const TVector3f& X : {A, B}) {
        rMDPoint Pt;
        Pt.PrimitiveType = prNone;
        Pt.PrimitiveId = 0;
        Pt.PointType = ptVector;
        Pt.Vector = {X.x, X.y, X.z};
        R->Points.push_back(Pt);
        ++R->PointCount;
    }
    // Names the two points just added by index: after a second segment PointCount is 4 and the
    // line is {2, 3}.
    R->Lines.push_back({R->PointCount - 2, R->PointCount - 1});
    ++R->LineCount;
    // Lets ProcessPart tell a slit that leaves the part in one piece from no cut at all.
    SegmentsAdded = true;
}

void TMeshCutting::DissectCurrent()
{
    // Empties the records on the way out, also after an exception. It is declared before D, so D
    // is destroyed while the records still exist. The pointers in Records lead into RecordHeap, so
    // both are cleared together.
    struct TEmptyRecords {
        TMeshCutting& C;
        ~TEmptyRecords()
        {
            C.Records.clear();
            C.RecordHeap->Clear();
            C.RecordCount = 0;
            C.FaceRecords.reset();
        }
    } Empty{*this};
    TMeshDissection D;
    D.SetMesh(Mesh.get());
    D.Execute(RecordCount, RecordHeap.get(), Records);
    D.ApplyToMesh();
}

// Sorts the components of the dissected mesh into pieces. Distances must have been computed after
// the dissection, because the sides are judged by it. FirstPieceUntouched tells the caller that
// piece 0 holds what the cut did not touch.
void TMeshCutting::SeparatePieces(std::vector<std::unique_ptr<TQGM_BasicMesh>>& Pieces, bool& FirstPieceUntouched)
{
    FirstPieceUntouched = false;
    TQGM_Mesh_Advanced& M = *Mesh;
    const int32_t Count = TagComponents(M);
    // One entry more than there are components, because their numbers start at 1.
    std::vector<uint8_t> Above(static_cast<size_t>(Count) + 1, 0), Below(Above), Touching(Above);
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshFace* F = M.GetFace(i);
        if (!IsFaceLive(F))
            continue;
        const size_t c = static_cast<size_t>(F->Tag);
        for (int32_t k = 0; k < 3; ++k) {
            TMeshEdge* E = GetFaceEdge(F, k);
            Touching[c] |= E->Tag == 2;
            for (TMeshNode* N : {E->Node1, E->Node2}) {
                const float D = DistanceOf(Distances, N);
                // The tolerance keeps small rounding errors of nodes on the cut from placing a
                // component on both sides.
                Above[c] |= D > SideTolerance;
                Below[c] |= D < -SideTolerance;
            }
        }
    }
    std::vector<int32_t> Class(static_cast<size_t>(Count) + 1, 0);
    bool AnyTouching = false, AllTouching = true;
    for (int32_t c = 1; c <= Count; ++c) {
        const size_t s = static_cast<size_t>(c);
        // 0 is a component on both sides, 2 one above, 4 one below or within the tolerance, plus 1
        // when it has a cut edge. A component below the plane with a cut edge gets 4 + 1 = 5.
        Class[s] = (Above[s] ? (Below[s] ? 0 : 2) : 4) + (Touching[s] ? 1 : 0);
        AnyTouching = AnyTouching || Touching[s];
        AllTouching = AllTouching && Touching[s];
    }
    std::vector<std::unique_ptr<TQGM_BasicMesh>> Listed;
    // Without a cut edge the mesh stays whole as one piece, which ProcessPart uses only if a
    // segment was added.
    if (!AnyTouching) {
        Listed.push_back(CopyFaces(M, [](int32_t) { return true; }));
        FirstPieceUntouched = true;
    } else if (Bounded && AllTouching) {
        // A bounded cut need not divide the mesh by sides, so the pieces are its shells and not
        // above and below.
        M.GetBasicMesh()->SplitIntoShells(Listed, nullptr, true);
    } else if (Bounded) {
        Listed.push_back(CopyFaces(M, [&](int32_t c) { return !Touching[static_cast<size_t>(c)]; }));
        FirstPieceUntouched = true;
        std::unique_ptr<TQGM_BasicMesh> B = CopyFaces(M, [&](int32_t c) { return Touching[static_cast<size_t>(c)] != 0; });
        B->SplitIntoShells(Listed, nullptr, true);
    } else {
        // An unbounded cut gives at most two pieces: classes 4 and 5 first, then classes 0 to 3,
        // where components on both sides go with those above.
        Listed.push_back(CopyFaces(M, [&](int32_t c) { return Class[static_cast<size_t>(c)] >= 4; }));
        Listed.push_back(CopyFaces(M, [&](int32_t c) { return Class[static_cast<size_t>(c)] < 4; }));
    }
    // A piece without faces (all of a part on one side, or lying in the
    // plane) would replace the part by an empty one.
    for (size_t i = 0; i < Listed.size(); ++i) {
        // When the first entry is dropped, another piece moves to position 0 and the flag no
        // longer fits.
        if (LiveFaceCount(*Listed[i]) > 0)
            Pieces.push_back(std::move(Listed[i]));
        else if (i == 0)
            FirstPieceUntouched = false;
    }
}

// Works on a copy of the part's mesh and adds the pieces as new parts; the source is hidden or put
// on ToRemove. The tree stays unchanged when the plane misses the part or the cut yields nothing
// to replace it with.
void TMeshCutting::ProcessPart(TQGM_MeshTreeMesh* Part, bool KeepSources, bool CloseCut, bool Stitch,
                               bool CreateGroup, std::vector<TQGM_MeshTreeMesh*>& ToRemove)
{
    // The working state of a part lives in members. Releasing it in a destructor covers the early
    // returns and exceptions, so the next part starts empty.
    struct TRelease {
        TMeshCutting& C;
        ~TRelease()
        {
            C.Mesh.reset();
            C.PartMatrix.reset();
            C.Distances.clear();
            C.CrossingPoints.clear();
            C.Records.clear();
            C.RecordHeap->Clear();
            C.RecordCount = 0;
            C.FaceRecords.reset();
        }
    } Release{*this};
    TQGM_VirtualMesh* Source = Part->GetMesh();
    if (Source == nullptr)
        return;
    Mesh = std::make_unique<TQGM_Mesh_Advanced>(TQGM_BasicMesh::Clone(*Source).release(), true);
    PartMatrix = std::make_unique<TMMatrix>(*Part->Matrix);
    SegmentsAdded = false;
    SetupPlane(*PartMatrix);
    ComputeDistances(*Mesh);
    // Nodes on one side alone mean that the plane does not cross the part. A part lying flat in
    // the plane has neither flag set and goes on.
    if (HasAbove != HasBelow)
        return;
    FaceRecords = std::make_unique<TIntMapRBTree>();
    ComputeCrossings(*Mesh);
    WalkFaceSegments(*Mesh, [this](TMeshFace* F, const TVector3f& P, const TVector3f& Q) { AddSegment(F, P, Q); });
    DissectCurrent();
    // The dissection can add nodes, so the distances are computed again before SeparatePieces
    // judges the sides.
    ComputeDistances(*Mesh);
    std::vector<std::unique_ptr<TQGM_BasicMesh>> Pieces;
    bool FirstPieceUntouched = false;
    SeparatePieces(Pieces, FirstPieceUntouched);
    // Two or more pieces replace the part. A single one does so if segments were added, as when a
    // bounded cut slits the part without dividing it.
    if (Pieces.size() < 2 && !(Pieces.size() == 1 && SegmentsAdded))
        return;
    if (GlobalMeshManager == nullptr)
        return;
    const bool Single = Pieces.size() == 1;
    TQGM_MeshTreeGroup* Destination = Part->GetGroup();
    if (!Single && CreateGroup)
        Destination = Destination->AddGroup(VolumeCutRuleName("volumecut_group", Part->Name, 0));
    int32_t Number = 0;
    // Runs from the last piece to the first, so an untouched piece 0 is added last and takes no
    // number. Of three such pieces, i = 2 becomes number 1 and i = 1 number 2.
    for (size_t i = Pieces.size(); i-- > 0;) {
        // Must not be used once Pieces[i] has been replaced by its compacted clone or moved to the
        // mesh manager.
        TQGM_BasicMesh& Piece = *Pieces[i];
        if (CloseCut)
            CutMesh(Piece);
        if (Stitch)
            StitchMesh(Piece);
        std::string Name;
        if (Single)
            Name = VolumeCutRuleName("volumecut", Part->Name, 0);
        else if (i == 0 && FirstPieceUntouched)
            Name = VolumeCutRuleName("volumecut_nonaffected", Part->Name, 0);
        else
            Name = VolumeCutRuleName("volumecut_shells", Part->Name, ++Number);
        // Capping and stitching leave deleted records, which the mesh
        // manager does not take: the piece goes in compacted.
        if (Piece.HasNullFaces())
            Pieces[i] = TQGM_BasicMesh::Clone(Piece);
        TQGM_MeshManagerEntry* Entry =
            GlobalMeshManager->AddMesh(std::unique_ptr<TQGM_VirtualMesh>(std::move(Pieces[i])), nullptr, false);
        // The pieces are still in the source's mesh coordinates, so its matrix puts them in the
        // same place.
        TQGM_MeshTreeMesh* NewPart = Destination->AddMesh(Entry, Name, Part->GetColor(), false, nullptr, PartMatrix.get());
        NewPart->UpdateBoundingBox();
        NewPart->UpdateAreaAndVolume();
    }
    if (KeepSources)
        Part->Visible = false;
    else
        ToRemove.push_back(Part);
}

void TMeshCutting::Execute(bool ABounded, bool OnlySelected, bool KeepSources, bool CloseCut, bool Stitch,
                           bool CreateGroup)
{
    Bounded = ABounded;
    CutLines->Clear();
    if (Tree == nullptr)
        return;
    // The list is taken beforehand because ProcessPart adds parts to the tree, and those must not
    // be cut again in the same run.
    std::vector<TQGM_MeshTreeMesh*> Parts;
    for (int32_t i = 0; i < Tree->GetMeshCount(); ++i)
        Parts.push_back(Tree->GetMesh(i));
    std::vector<TQGM_MeshTreeMesh*> ToRemove;
    for (TQGM_MeshTreeMesh* Part : Parts)
        if (Part->Visible && (Part->Selected || !OnlySelected))
            ProcessPart(Part, KeepSources, CloseCut, Stitch, CreateGroup, ToRemove);
    for (TQGM_MeshTreeMesh* Part : ToRemove)
        Part->GetGroup()->RemoveMesh(Part);
    // One notification covers the added and the removed parts; it is sent even when nothing was
    // cut.
    Tree->NotifyTreeChanged();
}

// Closes the cut of a piece. A large triangle in the plane is dissected along the piece's cut
// edges, the regions outside the section are deleted, and the rest is added to the piece and
// stitched on. ToPlane must belong to the current part, and the cut border must carry edge tag 2.
void TMeshCutting::CutMesh(TQGM_BasicMesh& Piece)
{
    TOutbox Box{};
    Piece.GetBoundingBox(ToPlane.get(), Box);
    const float X = std::max(std::fabs(Box.Min.x), std::fabs(Box.Max.x));
    const float Y = std::max(std::fabs(Box.Min.y), std::fabs(Box.Max.y));
    std::unique_ptr<TQGM_Mesh_Advanced> Cap = TQGM_Mesh_Advanced::CreateOwning();
    const std::unique_ptr<TMMatrix> FromPlane = ToPlane->GetInverse();
    // The triangle has to cover the rectangle from (-X, -Y) to (X, Y). For X = 10 and Y = 5 the
    // corners are (-33, -6), (11, -6) and (11, 18); at u = -10 the slanted edge is at v = 6.5,
    // still above 5.
    const TVector3f Corners[3] = {{-3 * X - 3, -Y - 1, 0}, {X + 1, -Y - 1, 0}, {X + 1, 3 * Y + 3, 0}};
    TMeshNode* C[3];
    for (int32_t k = 0; k < 3; ++k) {
        const TVector3f P = Apply(*FromPlane, Corners[k]);
        C[k] = Cap->AddNode();
        C[k]->X = P.x;
        C[k]->Y = P.y;
        C[k]->Z = P.z;
    }
    TMeshEdge* E01 = Cap->AddEdge(C[0], C[1]);
    TMeshEdge* E12 = Cap->AddEdge(C[1], C[2]);
    TMeshEdge* E20 = Cap->AddEdge(C[2], C[0]);
    // The edge order decides which way the cap faces, so a piece below the plane and one above it
    // get opposite orders.
    if (Box.Max.z < SideTolerance)
        Cap->AddFace(E01, E12, E20);
    else
        Cap->AddFace(E20, E12, E01);

    // The triangle is face 0 of Cap, so a single record takes the cut edges of the piece as its
    // lines.
    TDissectionHeap Heap;
    rDissection* R = Heap.NewElement();
    R->FaceIndex = 0;
    R->Active = true;
    for (int32_t i = 0; i < Piece.GetEdgeCount(); ++i) {
        const TMeshEdge* E = Piece.GetEdge(i);
        if (!IsEdgeLive(E) || E->Tag != 2)
            continue;
        for (const TMeshNode* N : {E->Node1, E->Node2}) {
            rMDPoint P;
            P.PrimitiveType = prNone;
            P.PointType = ptVector;
            P.Vector = {N->X, N->Y, N->Z};
            R->Points.push_back(P);
            ++R->PointCount;
        }
        R->Lines.push_back({R->PointCount - 2, R->PointCount - 1});
        ++R->LineCount;
    }
    if (R->LineCount == 0)
        return;
    {
        TMeshDissection D;
        D.SetMesh(Cap.get());
        D.Execute(1, &Heap, TDissections{R});
        D.ApplyToMesh();
    }
    // The cut lines separate the cap into regions, which come out as components. Tags count from 1
    // and graph nodes from 0, hence the - 1 below.
    const int32_t Components = TagComponents(*Cap);
    TShellGraph Graph(Components);
    for (int32_t c = 0; c < Components; ++c)
        Graph.AddNode();
    int32_t Outer = -1;
    for (int32_t i = 0; i < Cap->GetFaceCount() && Outer < 0; ++i) {
        TMeshFace* F = Cap->GetFace(i);
        if (!IsFaceLive(F))
            continue;
        // C[0] lies outside the section, so the region at that corner is the outer one. Two edges
        // of a face meet at a corner, so testing two of the three is enough.
        for (TMeshEdge* E : {F->Edge1, F->Edge2})
            if (E->Node1 == C[0] || E->Node2 == C[0])
                Outer = F->Tag - 1;
    }
    auto FaceOf = [](TMeshEdge* E) { return E->Face1 != nullptr ? E->Face1 : E->Face2; };
    for (int32_t i = 0; i < Cap->GetEdgeCount(); ++i) {
        TMeshEdge* E = Cap->GetEdge(i);
        if (!IsEdgeLive(E) || E->Tag != 2 || FaceOf(E) == nullptr)
            continue;
        // Looks for the twin of a cut edge, a second edge between the same nodes with a face on
        // the other side, and links the two regions. Tag 3 takes both edges out of the search, so
        // a pair is linked once.
        for (TMeshIncidenceItem* It = Cap->GetIncidenceHead(E->Node1); It != nullptr; It = It->Next) {
            TMeshEdge* O = It->Edge;
            if (O == E || O->Tag != 2 || !EdgeJoinsNodes(O, E->Node1, E->Node2) || FaceOf(O) == nullptr)
                continue;
            Graph.AddLink(FaceOf(E)->Tag - 1, FaceOf(O)->Tag - 1);
            E->Tag = 3;
            O->Tag = 3;
            break;
        }
    }
    // Crossing a cut line switches between outside and inside, so linked regions must differ in
    // colour. For a ring-shaped section the outer area and the hole share a colour and are
    // deleted, and the ring remains as the cap.
    const bool TwoColoured = Outer >= 0 && Graph.TwoColour();
    const uint8_t OuterColour = Outer >= 0 ? Graph.GetNode(Outer)->Colour : 0;
    for (int32_t i = 0; i < Cap->GetFaceCount(); ++i) {
        TMeshFace* F = Cap->GetFace(i);
        if (!IsFaceLive(F))
            continue;
        const int32_t c = F->Tag - 1;
        if (TwoColoured ? Graph.GetNode(c)->Colour == OuterColour : c == Outer)
            Cap->DeleteFaceAndEdges(F);
    }
    // The cap's faces are added behind the piece's own, so from this index on a face belongs to
    // the cap.
    const int32_t FirstCapFace = Piece.GetFaceCount();
    Piece.AddMesh(*Cap, nullptr, false);
    // Without a valid colouring just the outer region was deleted, and the cap stays in the piece
    // unstitched.
    if (!TwoColoured)
        return;
    // Advanced works on Piece without owning it, so the changes land in Piece directly.
    TQGM_Mesh_Advanced Advanced(&Piece, false);
    TPackedBitArray Mask(static_cast<uint32_t>(Piece.GetFaceCount()));
    // Limits the stitching to the seam. Cap faces are known by index, since their linked edges now
    // carry tag 3, and faces of the piece by an edge with tag 2.
    for (int32_t i = 0; i < Piece.GetFaceCount(); ++i) {
        TMeshFace* F = Piece.GetFace(i);
        if (!IsFaceLive(F))
            continue;
        bool Mark = i >= FirstCapFace;
        for (int32_t k = 0; k < 3 && !Mark; ++k)
            Mark = GetFaceEdge(F, k)->Tag == 2;
        Mask.SetBit(static_cast<uint32_t>(i), Mark);
    }
    TQGM_Mesh_Stitcher Stitcher(&Advanced, StitchTolerance, false, &Mask);
    Stitcher.Stitch(nullptr);
    // Where the stitcher welded two nodes next to each other, a cap edge
    // and a piece edge can end up joining the same two nodes unmerged,
    // and a welded sliver can leave a gap of two or three edges.
    Advanced.StitchBorderEdges(false, true);
    Advanced.CloseTrivialHoles();
    Advanced.RemoveUnusedEdges();
}

// Uses the stitcher without a mask, so it is not limited to the faces at the cut. When both are
// asked for, it runs after the capping.
void TMeshCutting::StitchMesh(TQGM_BasicMesh& Piece)
{
    TQGM_Mesh_Advanced Advanced(&Piece, false);
    TQGM_Mesh_Stitcher Stitcher(&Advanced, StitchTolerance, false, nullptr);
    Stitcher.Stitch(nullptr);
    Advanced.RemoveUnusedEdges();
}

// Draws the segments collected by the last run, two consecutive points making one line. Line
// width, colour and the disabled lighting stay set afterwards.
void TMeshCutting::RenderCutLines()
{
    if (CutLines->PointCount() == 0)
        return;
    GL.glLineWidth(3.0f);
    GL.glDisable(GL_LIGHTING);
    GL.glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    // Stride 0 means tightly packed points. The buffer must not change until glDrawArrays has read
    // it.
    GL.glVertexPointer(3, GL_FLOAT, 0, CutLines->GetPoints());
    GL.glDrawArrays(GL_LINES, 0, CutLines->PointCount());
    GL.glDisableClientState(GL_VERTEX_ARRAY);
}

// ---- the companion ----------------------------------------------------------

TMeshCuttingObject::TMeshCuttingObject(TMeshCutting* AOwner, TQGM_MeshTreeMesh* APart)
    : Owner(AOwner), ToPlane(std::make_unique<TMMatrix>()), PartMesh(APart->GetMesh()),
      PartMatrix(std::make_unique<TMMatrix>(*APart->Matrix))
{
}

TMeshCuttingObject::~TMeshCuttingObject() = default;

// The copy owns its clone and so is independent of the part's mesh.
void TMeshCuttingObject::CreateWorkingCopy()
{
    if (PartMesh != nullptr)
        WorkingCopy = std::make_unique<TQGM_Mesh_Advanced>(TQGM_BasicMesh::Clone(*PartMesh).release(), true);
}

// Repeats the plane, distance and crossing steps of ProcessPart with members of its own and reads
// the plane from Owner, which must outlive the call. It works on PartMesh itself, so EdgeCrossings
// writes its tags into the part's edges.
void TMeshCuttingObject::Run()
{
    if (PartMesh == nullptr || Owner == nullptr)
        return;
    PlaneInPart(Owner->BasePoint, Owner->AxisU, Owner->AxisV, *PartMatrix, *ToPlane, LocalNormal, LocalOffset);
    NodeDistances(*PartMesh, LocalNormal, LocalOffset, Distances, HasAbove, HasBelow);
    // Equal flags mean nodes on both sides, or none off the plane; otherwise the plane misses the
    // part.
    if (HasAbove == HasBelow) {
        EdgeCrossings(*PartMesh, Distances, CrossingPoints);
        FaceSegments(*PartMesh, CrossingPoints,
                     [this](TMeshFace* F, const TVector3f& P, const TVector3f& Q) { AddSegment(F, P, Q); });
    }
    Distances.clear();
    CrossingPoints.clear();
}

void TMeshCuttingObject::AddSegment(TMeshFace*, const TVector3f&, const TVector3f&) {}
