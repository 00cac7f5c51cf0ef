/*
 * Refines chosen triangles of a target mesh so that they contain given points and lines, and opens
 * the mesh along the lines marked as cuts. Execute checks the records, snaps their points to
 * nearby edges and corners, splits the edges, and triangulates each face in its own plane. The
 * results collect in a separate work mesh, and the target mesh gets only scratch tags until
 * ApplyToMesh swaps the faces. Between these two calls a target edge's Tag indexes its edge data
 * and a target face's Tag its record, so nothing else may change those tags. Two node maps link
 * the corners of both meshes.
 */
#include "modules/default/cutting/Unit_MeshDissection.h"

#include <cmath>

#include "foundation/containers/Unit_IntRBTree.h"
#include "foundation/math/Unit_XmlNode.h"
#include "geometry2d/Unit_DGraphContainer.h"
#include "geometry2d/Unit_DLineSegmentIntersection.h"
#include "geometry2d/Unit_DSeidelTria.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"

namespace {

// Double precision vector for intermediate results; mesh nodes take their coordinates as float, so
// values are narrowed only when a node is stored.
struct TV3 {
    double X, Y, Z;
};
TV3 Sub(const TV3& A, const TV3& B) { return {A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }
TV3 Cross(const TV3& A, const TV3& B)
{
    return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
}
double Dot(const TV3& A, const TV3& B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }
TV3 Pos(const TMeshNode* N) { return {N->X, N->Y, N->Z}; }
// A zero vector is divided by 1 and comes back as zero, so a degenerate face yields a zero normal
// here and not NaN values.
TV3 Normalised(const TV3& A)
{
    double L = std::sqrt(Dot(A, A));
    if (L == 0.0)
        L = 1.0;
    return {A.X / L, A.Y / L, A.Z / L};
}

// The key ignores the order of the nodes, so an edge is found from either side: (7, 3) and (3, 7)
// both give 3 in the high half and 7 in the low half. The casts through uint32_t keep a negative
// number from spreading its sign bits into the other half.
uint64_t NodePairKey(int32_t A, int32_t B)
{
    if (A > B)
        std::swap(A, B);
    return (static_cast<uint64_t>(static_cast<uint32_t>(A)) << 32) | static_cast<uint32_t>(B);
}

// Gives 0 until SplitPendingEdges has built the list, 1 for an edge left whole, and more for an
// edge that was divided.
int32_t EdgeCount(const rMDEdgeData* D) { return D->WorkEdges != nullptr ? D->WorkEdges->Count() : 0; }

} // namespace

TMeshDissection::TMeshDissection() : FWorkMesh(TQGM_Mesh_Advanced::CreateOwning())
{
    FNodeMapHeap.SetBlockSize(512);
    FTargetToWork = std::make_unique<TIntMapRBTree>(&FNodeMapHeap);
    FWorkToTarget = std::make_unique<TIntMapRBTree>(&FNodeMapHeap);
    FEdgeDataHeap.SetBlockSize(128);
    FImEdgeDataHeap.SetBlockSize(128);
    FListHeap.SetBlockSize(512);
    FPending = std::make_unique<TIntSLL>(&FListHeap);
}

// Points and WorkEdges are raw owning pointers, so they are deleted here, while the heaps their
// nodes come from still exist. Points is already null for edges that were split. The list and the
// maps are released in the body for the same reason.
TMeshDissection::~TMeshDissection()
{
    for (PMDEdgeData D : FEdgeData) {
        delete D->Points;
        delete D->WorkEdges;
    }
    FPending.reset();
    FTargetToWork.reset();
    FWorkToTarget.reset();
}

// Returns null for an edge that was never registered (Tag -1). The lookup holds only while the
// tags are scratch indices, which ends when ApplyToMesh resets them.
PMDEdgeData TMeshDissection::EdgeData(const TMeshEdge* Edge) const
{
    if (Edge->Tag < 0 || Edge->Tag >= static_cast<int32_t>(FEdgeData.size()))
        return nullptr;
    return FEdgeData[static_cast<size_t>(Edge->Tag)];
}

int32_t TMeshDissection::AddWorkNode(double X, double Y, double Z)
{
    TMeshNode* N = FWorkMesh->AddNode();
    N->X = static_cast<float>(X);
    N->Y = static_cast<float>(Y);
    N->Z = static_cast<float>(Z);
    return N->Tag;
}

// Creates the work copy of a target node on first request and returns the same one afterwards, so
// faces that share a corner also share it in the work mesh. The reverse map lets ApplyToMesh
// recognise nodes that already exist in the target.
int32_t TMeshDissection::WorkNodeOf(int32_t TargetNode)
{
    int32_t W = -1;
    if (FTargetToWork->TryGetValue(TargetNode, W))
        return W;
    const TMeshNode* T = FTargetMesh->GetNode(TargetNode);
    W = AddWorkNode(T->X, T->Y, T->Z);
    FTargetToWork->SetValue(TargetNode, W);
    FWorkToTarget->SetValue(W, TargetNode);
    return W;
}

// Two numbers are in play: the edge's Tag becomes the position of its data in FImEdgeData, while
// the returned value is its Index in the work mesh. TargetEdge stays -1 until ApplyToMesh ties the
// edge to one in the target mesh.
int32_t TMeshDissection::AddWorkEdge(int32_t NodeA, int32_t NodeB, bool CutFlag)
{
    TMeshEdge* E = FWorkMesh->AddEdge(FWorkMesh->GetNode(NodeA), FWorkMesh->GetNode(NodeB));
    PMDImEdgeData D = FImEdgeDataHeap.NewElement();
    D->TargetEdge = -1;
    D->CutFlag = CutFlag;
    E->Tag = static_cast<int32_t>(FImEdgeData.size());
    if (FImEdgeData.size() == FImEdgeData.capacity())
        FImEdgeData.reserve(FImEdgeData.size() + 128);
    FImEdgeData.push_back(D);
    return E->Index;
}

// Prepares the corners and edges of a face for splitting. It can be called for neighbouring faces
// in any order, since nodes are looked up first and tagged edges are skipped.
void TMeshDissection::RegisterFace(TMeshFace* Face)
{
    TMeshNode *V1, *V2, *V3;
    GetFaceNodes(Face, V1, V2, V3);
    WorkNodeOf(V1->Tag);
    WorkNodeOf(V2->Tag);
    WorkNodeOf(V3->Tag);
    for (int32_t i = 0; i < 3; ++i) {
        TMeshEdge* E = GetFaceEdge(Face, i);
        // A tag other than -1 means a neighbouring face has registered this edge; both faces must
        // share one point tree, or they would split the edge differently.
        if (E->Tag != -1)
            continue;
        PMDEdgeData D = FEdgeDataHeap.NewElement();
        const TV3 Dir = Sub(Pos(E->Node2), Pos(E->Node1));
        D->Direction[0] = Dir.X;
        D->Direction[1] = Dir.Y;
        D->Direction[2] = Dir.Z;
        D->Length = std::sqrt(Dot(Dir, Dir));
        D->InvSquaredLength = 1.0 / (D->Length * D->Length);
        D->Done = false;
        D->WorkEdges = nullptr;
        D->Points = new TEdgeRBTree(&FPointTreeHeap);
        // The two ends bound the parameter range from 0 at Node1 to 1 at Node2. ResolvePoint
        // relies on them being the first and last entries of the tree.
        D->Points->Add(TMDEdgePoint{0.0, false, WorkNodeOf(E->Node1->Tag)});
        D->Points->Add(TMDEdgePoint{1.0, false, WorkNodeOf(E->Node2->Tag)});
        E->Tag = static_cast<int32_t>(FEdgeData.size());
        if (FEdgeData.size() == FEdgeData.capacity())
            FEdgeData.reserve(FEdgeData.size() + 128);
        FEdgeData.push_back(D);
        FPending->AddLast(E->Index);
    }
}

// Runs all steps up to the finished work mesh; the target mesh keeps its geometry until
// ApplyToMesh. Throws EMeshDissection on a bad count, index or duplicate face.
void TMeshDissection::Execute(int32_t Count, TDissectionHeap* Heap, const TDissections& Records)
{
    if (FTargetMesh == nullptr || Count < 0 || Count > static_cast<int32_t>(Records.size()))
        throw EMeshDissection("Erroneous dissection structure");
    FHeap = Heap;
    FCount = Count;
    // Only the pointers are copied. Resolving points, removing lines and clearing Active therefore
    // change the caller's own records, which must stay alive as long as this object uses them.
    FRecords.assign(Records.begin(), Records.begin() + Count);
    FExecuted = true;
    // 1. Scratch tags.
    for (int32_t i = 0; i < FTargetMesh->GetEdgeCount(); ++i) {
        // Tags left from earlier use would be taken for valid indices, so live edges and faces all
        // start at -1, the mark for not registered.
        TMeshEdge* E = FTargetMesh->GetEdge(i);
        if (IsEdgeLive(E))
            E->Tag = -1;
    }
    for (int32_t i = 0; i < FTargetMesh->GetFaceCount(); ++i) {
        TMeshFace* F = FTargetMesh->GetFace(i);
        if (IsFaceLive(F))
            F->Tag = -1;
    }
    // 2. Registration.
    for (int32_t i = 0; i < Count; ++i) {
        rDissection* R = FRecords[static_cast<size_t>(i)];
        if (R == nullptr || R->FaceIndex < 0 || R->FaceIndex >= FTargetMesh->GetFaceCount() ||
            R->PointCount < 0 || R->PointCount > static_cast<int32_t>(R->Points.size()) || R->LineCount < 0 ||
            R->LineCount > static_cast<int32_t>(R->Lines.size()))
            throw EMeshDissection("Erroneous dissection structure");
        TMeshFace* F = FTargetMesh->GetFace(R->FaceIndex);
        // The tag is still -1 only if no earlier record named this face, so two records for one
        // face are refused.
        if (!IsFaceLive(F) || F->Tag != -1)
            throw EMeshDissection("Erroneous dissection structure");
        for (int32_t l = 0; l < R->LineCount; ++l) {
            const rMDLine& L = R->Lines[static_cast<size_t>(l)];
            if (L.FirstPoint < 0 || L.FirstPoint >= R->PointCount || L.SecondPoint < 0 ||
                L.SecondPoint >= R->PointCount)
                throw EMeshDissection("Erroneous dissection structure");
        }
        // The largest point count sizes a lookup table that all records share during
        // triangulation.
        MaxPointCount = std::max(MaxPointCount, R->PointCount);
        F->Tag = i;
        RegisterFace(F);
    }
    // 3.-6.
    ResolvePoints();
    // The order matters: cuts along edges can be marked only after all points are resolved, and
    // splitting the edges destroys the point trees that both earlier steps use.
    MarkEdgeCuts();
    SplitPendingEdges();
    FGraphPointOfPoint.assign(static_cast<size_t>(MaxPointCount), -1);
    // Runs to the current size of FRecords and not to Count, because splitting edges may have
    // appended records for neighbouring faces.
    for (int32_t i = 0; i < static_cast<int32_t>(FRecords.size()); ++i)
        if (FRecords[static_cast<size_t>(i)]->Active)
            Retriangulate(i);
}

// Turns a raw position into a work node when it lies on a corner or an edge of the face, and
// leaves it a vector when it lies inside. Nearby points on the same edge collapse into one node,
// also when they come from two different faces.
void TMeshDissection::ResolvePoint(rDissection& R, TMeshFace* Face, rMDPoint& P)
{
    TMeshEdge* Edge = nullptr;
    if (P.PrimitiveType == prMeshNode) {
        TMeshNode *V[3];
        GetFaceNodes(Face, V[0], V[1], V[2]);
        for (TMeshNode* N : V)
            if (N->Tag == P.PrimitiveId) {
                P.PointType = ptMeshNode;
                P.MeshNode.Parameter = 0.0;
                P.MeshNode.Node = WorkNodeOf(N->Tag);
                return;
            }
        throw EMeshDissection("Erroneous dissection structure");
    }
    const TV3 Pt{P.Vector.X, P.Vector.Y, P.Vector.Z};
    if (P.PrimitiveType == prMeshEdge) {
        for (int32_t i = 0; i < 3; ++i)
            if (GetFaceEdge(Face, i)->Index == P.PrimitiveId)
                Edge = GetFaceEdge(Face, i);
        if (Edge == nullptr)
            throw EMeshDissection("Erroneous dissection structure");
    } else {
        // Without a named edge, the closest one within the tolerance is taken. The squared
        // distance to the line through the edge is |cross|² / |Dir|²: for Dir (2, 0, 0) and an
        // offset of (1, 0.1, 0) the cross product is (0, 0, -0.2), and 0.04 * 0.25 = 0.01, which
        // is 0.1 squared.
        double Best = FSquaredTolerance;
        for (int32_t i = 0; i < 3; ++i) {
            TMeshEdge* E = GetFaceEdge(Face, i);
            const PMDEdgeData D = EdgeData(E);
            const TV3 Dir{D->Direction[0], D->Direction[1], D->Direction[2]};
            const TV3 C = Cross(Sub(Pt, Pos(E->Node1)), Dir);
            const double Dist = Dot(C, C) * D->InvSquaredLength;
            if (Dist < Best) {
                Best = Dist;
                Edge = E;
            }
        }
        if (Edge == nullptr)
            return; // an interior point
    }
    (void)R;
    const PMDEdgeData D = EdgeData(Edge);
    const TV3 A = Pos(Edge->Node1);
    const TV3 Dir{D->Direction[0], D->Direction[1], D->Direction[2]};
    // Position of the foot point along the edge: for an edge of length 4 and a point 1 unit from
    // Node1, 4 * 1/16 = 0.25.
    double t = Dot(Sub(Pt, A), Dir) * D->InvSquaredLength;
    // Written as a negated comparison so that NaN also becomes 0.
    if (!(t > 0.0))
        t = 0.0;
    if (t > 1.0)
        t = 1.0;
    // Nearest-point search: the tree's own order steers the walk, and every
    // node it passes (which includes both neighbours of t) is a candidate.
    TEdgeRBTree::PNode BestNode = nullptr;
    double BestDistance = FTolerance;
    const double Length = D->Length;
    D->Points->FindByNodeCompare(TMDEdgePoint{t, false, -1},
                                 [&](TEdgeRBTree::PNode Key, TEdgeRBTree::PNode Node) {
                                     // The parameter difference times the edge length is a real
                                     // distance, so the tolerance means the same on short and long
                                     // edges. With length 10, parameters 0.5 and 0.501 lie 0.01
                                     // apart.
                                     const double Dist =
                                         std::fabs(Key->Element.Parameter - Node->Element.Parameter) * Length;
                                     if (Dist < BestDistance) {
                                         BestDistance = Dist;
                                         BestNode = Node;
                                     }
                                     return TEdgeRBTree::CompareParameter(Key->Element, Node->Element);
                                 });
    if (BestNode != nullptr) {
        const TMDEdgePoint E = BestNode->Element;
        P.PointType = ptMeshNode;
        P.MeshNode.Parameter = E.Parameter;
        P.MeshNode.Node = E.Node;
        // A point snapped to an end of the edge is relabelled as a corner. MarkEdgeCuts needs
        // this, since a corner belongs to two edges of the face and a line from it may run along
        // either.
        if (BestNode == D->Points->First()) {
            P.PrimitiveType = prMeshNode;
            P.PrimitiveId = Edge->Node1->Tag;
        } else if (BestNode == D->Points->Last()) {
            P.PrimitiveType = prMeshNode;
            P.PrimitiveId = Edge->Node2->Tag;
        } else {
            P.PrimitiveType = prMeshEdge;
            P.PrimitiveId = Edge->Index;
        }
        return;
    }
    // The node is placed on the edge itself and not at the given position, so the faces on both
    // sides keep meeting there without a gap.
    const int32_t Node = AddWorkNode(A.X + t * Dir.X, A.Y + t * Dir.Y, A.Z + t * Dir.Z);
    P.PrimitiveType = prMeshEdge;
    P.PrimitiveId = Edge->Index;
    P.PointType = ptMeshNode;
    P.MeshNode.Parameter = t;
    P.MeshNode.Node = Node;
    // Entering the node in the shared tree lets later points close to it, from this face or the
    // neighbour, reuse it.
    D->Points->Add(TMDEdgePoint{t, false, Node});
}

void TMeshDissection::ResolvePoints()
{
    for (int32_t i = 0; i < FCount; ++i) {
        rDissection& R = *FRecords[static_cast<size_t>(i)];
        if (!R.Active)
            continue;
        TMeshFace* Face = FTargetMesh->GetFace(R.FaceIndex);
        for (int32_t p = 0; p < R.PointCount; ++p) {
            rMDPoint& P = R.Points[static_cast<size_t>(p)];
            if (P.PointType == ptVector)
                ResolvePoint(R, Face, P);
        }
    }
}

// Moves the lines that run along an edge of their face out of the record and into cut flags on
// that edge. Such a line divides no face interior; it is represented by the boundary work edges
// instead.
void TMeshDissection::MarkEdgeCuts()
{
    for (int32_t i = 0; i < FCount; ++i) {
        rDissection& R = *FRecords[static_cast<size_t>(i)];
        if (!R.Active)
            continue;
        TMeshFace* Face = FTargetMesh->GetFace(R.FaceIndex);
        // Counting down makes the removal below safe: the line moved into the gap comes from the
        // end and has been looked at already.
        for (int32_t l = R.LineCount - 1; l >= 0; --l) {
            const rMDLine L = R.Lines[static_cast<size_t>(l)];
            const rMDPoint& P = R.Points[static_cast<size_t>(L.FirstPoint)];
            const rMDPoint& Q = R.Points[static_cast<size_t>(L.SecondPoint)];
            if (P.PointType != ptMeshNode || Q.PointType != ptMeshNode)
                continue;
            TMeshEdge* Edge = nullptr;
            auto EdgeByIndex = [&](int32_t Index) -> TMeshEdge* {
                for (int32_t k = 0; k < 3; ++k)
                    if (GetFaceEdge(Face, k)->Index == Index)
                        return GetFaceEdge(Face, k);
                return nullptr;
            };
            auto HasEnd = [](const TMeshEdge* E, int32_t Node) {
                return E != nullptr && (E->Node1->Tag == Node || E->Node2->Tag == Node);
            };
            if (P.PrimitiveType == prMeshEdge && Q.PrimitiveType == prMeshEdge) {
                if (P.PrimitiveId == Q.PrimitiveId)
                    Edge = EdgeByIndex(P.PrimitiveId);
            } else if (P.PrimitiveType == prMeshEdge && Q.PrimitiveType == prMeshNode) {
                TMeshEdge* E = EdgeByIndex(P.PrimitiveId);
                if (HasEnd(E, Q.PrimitiveId))
                    Edge = E;
            } else if (P.PrimitiveType == prMeshNode && Q.PrimitiveType == prMeshEdge) {
                TMeshEdge* E = EdgeByIndex(Q.PrimitiveId);
                if (HasEnd(E, P.PrimitiveId))
                    Edge = E;
            } else if (P.PrimitiveType == prMeshNode && Q.PrimitiveType == prMeshNode &&
                       P.PrimitiveId != Q.PrimitiveId) {
                // Two different corners are joined by one edge of the triangle, so that edge is
                // the one holding both.
                for (int32_t k = 0; k < 3; ++k) {
                    TMeshEdge* E = GetFaceEdge(Face, k);
                    if (HasEnd(E, P.PrimitiveId) && HasEnd(E, Q.PrimitiveId))
                        Edge = E;
                }
            }
            if (Edge == nullptr || !IsEdgeLive(Edge))
                continue;
            // A corner's stored parameter may be 0 by default or refer to another edge of the
            // face, so it is worked out again from the ends of this edge.
            auto ParameterOf = [&](const rMDPoint& X) {
                if (X.PrimitiveType == prMeshNode)
                    return X.PrimitiveId == Edge->Node1->Tag ? 0.0 : 1.0;
                return X.MeshNode.Parameter;
            };
            double A = ParameterOf(P);
            double B = ParameterOf(Q);
            if (A > B)
                std::swap(A, B);
            const PMDEdgeData D = EdgeData(Edge);
            // A flag on a point stands for the stretch up to the next point, so the start is
            // included and the end is not. With points at 0, 0.25, 0.75 and 1, a cut from 0.25 to
            // 0.75 flags only 0.25. A line of no length sets no flag but is still removed.
            if (TMDEdgePointOrder::Compare(TMDEdgePoint{A, false, 0}, TMDEdgePoint{B, false, 0}) != 0)
                for (TEdgeRBTree::PNode N = D->Points->First(); N != nullptr; N = D->Points->Next(N))
                    if (N->Element.Parameter > A - 1e-6 && N->Element.Parameter < B - 1e-6)
                        N->Element.CutFlag = true;
            R.Lines[static_cast<size_t>(l)] = R.Lines[static_cast<size_t>(R.LineCount - 1)];
            --R.LineCount;
        }
    }
}

// Turns each edge's points into a chain of work edges. A face beside a divided edge must be
// triangulated too, or its long side would face several short ones, so it gets a record here. Its
// newly registered edges hold only their two ends and stay whole, so the spread stops there.
void TMeshDissection::SplitPendingEdges()
{
    while (FPending->Count() > 0) {
        TMeshEdge* Edge = FTargetMesh->GetEdge(FPending->ExtractFirst());
        const PMDEdgeData D = EdgeData(Edge);
        auto List = std::make_unique<TIntSLL>(&FListHeap);
        TEdgeRBTree::PNode P = D->Points->First();
        // Walks neighbouring pairs in parameter order, so four points give three work edges, each
        // taking the cut flag of its first point.
        for (TEdgeRBTree::PNode Q = D->Points->Next(P); Q != nullptr; P = Q, Q = D->Points->Next(Q))
            List->AddLast(AddWorkEdge(P->Element.Node, Q->Element.Node, P->Element.CutFlag));
        D->Done = true;
        delete D->Points;
        D->Points = nullptr;
        D->WorkEdges = List.release();
        // An edge left whole does not force the face across to change.
        if (D->WorkEdges->Count() <= 1)
            continue;
        for (TMeshFace* F : {Edge->Face1, Edge->Face2}) {
            if (!IsFaceLive(F) || F->Tag != -1)
                continue;
            // The added record comes from the caller's heap and carries only its face; the new
            // points reach it through the shared edges.
            rDissection* R = FHeap->NewElement();
            *R = rDissection{};
            R->FaceIndex = F->Index;
            R->Active = true;
            F->Tag = static_cast<int32_t>(FRecords.size());
            if (FRecords.size() == FRecords.capacity())
                FRecords.reserve(FRecords.size() + 64);
            FRecords.push_back(R);
            RegisterFace(F);
        }
    }
}

// Builds a flat graph of one face from its split boundary and its own points and lines,
// triangulates it and adds the triangles to the work mesh. An exception, including one from the
// callbacks, is not passed on: the record becomes inactive, and ApplyToMesh later checks whether
// the old face can stay.
void TMeshDissection::Retriangulate(int32_t RecordIndex)
{
    rDissection& R = *FRecords[static_cast<size_t>(RecordIndex)];
    std::vector<TMeshFace*> Added;
    try {
        if (OnBeforeRetriangulate)
            OnBeforeRetriangulate(RecordIndex);
        TMeshFace* Face = FTargetMesh->GetFace(R.FaceIndex);
        TDGraphContainer Graph(1e-9);
        TMeshNode *C0, *C1, *C2;
        GetFaceNodes(Face, C0, C1, C2);
        const TV3 P0 = Pos(C0), P1 = Pos(C1), P2 = Pos(C2);
        const TV3 n = Normalised(Cross(Sub(P1, P0), Sub(P2, P0)));
        // This vector is perpendicular to n, but vanishes when n points along X. For n = (1, 0, 0)
        // it is zero, and the fallback gives (0, 0, 1) instead.
        TV3 u{0.0, n.Z, -n.Y};
        if (Dot(u, u) < 1e-4)
            u = TV3{-n.Z, 0.0, n.X};
        u = Normalised(u);
        const TV3 v = Normalised(Cross(n, u));
        // Offset of the face plane from the origin, averaged over the corners to even out
        // rounding. It restores the part of a position that the projection drops.
        const double d = (Dot(n, P0) + Dot(n, P1) + Dot(n, P2)) / 3.0;
        auto Project = [&](const TV3& P, double& x, double& y) {
            x = Dot(P, u);
            y = Dot(P, v);
        };
        std::map<int32_t, int32_t> GraphPointOfNode;
        // Maps node pairs to work edges already made, starting with the boundary, so that
        // triangles pick up the edges shared with neighbouring faces.
        std::map<uint64_t, int32_t> WorkEdgeOfLine;
        auto NodePoint = [&](int32_t WorkNode) {
            auto It = GraphPointOfNode.find(WorkNode);
            if (It != GraphPointOfNode.end())
                return It->second;
            double x, y;
            Project(Pos(FWorkMesh->GetNode(WorkNode)), x, y);
            int32_t Id;
            Graph.AddPoint(x, y, WorkNode, Id);
            GraphPointOfNode[WorkNode] = Id;
            return Id;
        };
        // Boundary: the work edges of the three (split) edges.
        for (int32_t i = 0; i < 3; ++i) {
            const PMDEdgeData D = EdgeData(GetFaceEdge(Face, i));
            for (TIntSLL::PNode N = D->WorkEdges->Head(); N != nullptr; N = TIntSLL::GetNext(N)) {
                TMeshEdge* W = FWorkMesh->GetEdge(N->Value);
                const int32_t A = NodePoint(W->Node1->Tag);
                const int32_t B = NodePoint(W->Node2->Tag);
                int32_t Line;
                // The key uses the node numbers stored in the graph, as the lookup for the
                // triangles does further down.
                if (A != B && Graph.AddLine(A, B, 0, Line))
                    WorkEdgeOfLine[NodePairKey(Graph.GetPointData(A), Graph.GetPointData(B))] = W->Index;
            }
        }
        // Points and lines of the record.
        for (int32_t p = 0; p < R.PointCount; ++p) {
            const rMDPoint& P = R.Points[static_cast<size_t>(p)];
            // A point of neither type keeps -1, and the lines that use it are left out below.
            int32_t Id = -1;
            double x, y;
            if (P.PointType == ptMeshNode) {
                Id = NodePoint(P.MeshNode.Node);
            } else if (P.PointType == ptVector) {
                Project(TV3{P.Vector.X, P.Vector.Y, P.Vector.Z}, x, y);
                Graph.AddPoint(x, y, -1, Id);
            }
            FGraphPointOfPoint[static_cast<size_t>(p)] = Id;
        }
        for (int32_t l = 0; l < R.LineCount; ++l) {
            const rMDLine& L = R.Lines[static_cast<size_t>(l)];
            const int32_t A = FGraphPointOfPoint[static_cast<size_t>(L.FirstPoint)];
            const int32_t B = FGraphPointOfPoint[static_cast<size_t>(L.SecondPoint)];
            int32_t Line;
            // The line's data value carries the cut mark through the graph: 1 in cut mode,
            // otherwise 0. Boundary lines get 0, since their cut flag already sits on the work
            // edge.
            if (A >= 0 && B >= 0 && A != B)
                Graph.AddLine(A, B, FMode == mmCut ? 1 : 0, Line);
        }
        TDLineSegmentIntersection Lsi;
        Lsi.SetGraph(&Graph);
        Lsi.Run();
        Lsi.ApplyToGraph();
        TDSeidelTria Tria;
        Tria.SetGraph(&Graph);
        Tria.Triangulate();
        for (int32_t i = 0; i < Graph.PointCount(); ++i) {
            if (!Graph.IsPointUsed(i) || Graph.GetPointData(i) >= 0)
                continue;
            const auto* P = Graph.GetPoint(i);
            // Reverses the projection as d*n + x*u + y*v. For n = (0, 0, 1), u is (0, 1, 0) and v
            // is (-1, 0, 0); the point (3, 4, 5) has d = 5, x = 4, y = -3 and comes back as (3, 4,
            // 5).
            const int32_t Node = AddWorkNode(d * n.X + P->x * u.X + P->y * v.X, d * n.Y + P->x * u.Y + P->y * v.Y,
                                             d * n.Z + P->x * u.Z + P->y * v.Z);
            Graph.SetPointData(i, Node);
        }
        for (int32_t t = 0; t < Graph.TriangleCount(); ++t) {
            const auto* T = Graph.GetTriangle(t);
            TMeshEdge* E[3];
            for (int32_t k = 0; k < 3; ++k) {
                const auto* L = Graph.GetLine(T->Lines[k]);
                const int32_t A = Graph.GetPointData(L->FirstPoint);
                const int32_t B = Graph.GetPointData(L->SecondPoint);
                const uint64_t Key = NodePairKey(A, B);
                auto It = WorkEdgeOfLine.find(Key);
                // An inner edge is created by the first triangle that needs it and found in the
                // map by the second, which keeps the triangles connected.
                if (It == WorkEdgeOfLine.end())
                    It = WorkEdgeOfLine.emplace(Key, AddWorkEdge(A, B, Graph.GetLineData(T->Lines[k]) > 0)).first;
                E[k] = FWorkMesh->GetEdge(It->second);
            }
            TMeshFace* F = FWorkMesh->AddFace(E[0], E[1], E[2]);
            if (!IsFaceWellFormed(F))
                FWorkMesh->DeleteFace(F);
            else
                Added.push_back(F);
        }
        if (OnAfterRetriangulate)
            OnAfterRetriangulate(RecordIndex);
    } catch (...) {
        // The record's face stays as it was; what it had put into the work
        // mesh would be written back beside it, so it goes.
        R.Active = false;
        for (TMeshFace* F : Added)
            FWorkMesh->DeleteFace(F);
    }
}

// Replaces the dissected faces in the target mesh by those of the work mesh. Does nothing before
// Execute. Both checks come ahead of the first change, so a failed check leaves the target's
// geometry as it was.
void TMeshDissection::ApplyToMesh()
{
    if (!FExecuted)
        return;
    if (!FWorkMesh->IsTopologySane())
        throw EMeshDissection("Invalid topology");
    for (const PDissection R : FRecords) {
        if (R->Active)
            continue;
        TMeshFace* F = FTargetMesh->GetFace(R->FaceIndex);
        for (int32_t k = 0; k < 3; ++k) {
            const PMDEdgeData D = EdgeData(GetFaceEdge(F, k));
            // An inactive record keeps its old face with whole sides. If one of them was divided
            // for the neighbour, the two would no longer fit together, so the result is refused.
            if (D != nullptr && EdgeCount(D) > 1)
                throw EMeshDissection("Invalid topology");
        }
    }
    TIntRBTree Edges;
    std::vector<TMeshEdge*> KeptCutEdges;
    for (const PDissection R : FRecords) {
        if (!R->Active)
            continue;
        TMeshFace* F = FTargetMesh->GetFace(R->FaceIndex);
        // The edge numbers are collected before the face goes, since the face is the way to reach
        // them.
        for (int32_t k = 0; k < 3; ++k)
            Edges.Add(GetFaceEdge(F, k)->Index);
        FTargetMesh->DeleteFace(F);
    }
    for (auto N = Edges.First(); N != nullptr; N = Edges.Next(N)) {
        TMeshEdge* E = FTargetMesh->GetEdge(N->Element);
        if (!IsEdgeLive(E))
            continue;
        // No face uses this edge any more: both its neighbours were dissected, or it had only one.
        if (E->Face1 == nullptr && E->Face2 == nullptr) {
            FTargetMesh->DeleteEdge(E);
            continue;
        }
        const PMDEdgeData D = EdgeData(E);
        if (D != nullptr && EdgeCount(D) == 1) {
            TMeshEdge* W = FWorkMesh->GetEdge(D->WorkEdges->Head()->Value);
            PMDImEdgeData I = FImEdgeData[static_cast<size_t>(W->Tag)];
            // The edge still belongs to a face that stays. Reusing it joins the new triangles to
            // that face; for a cut edge it is left unlinked, so the new triangle gets another edge
            // and the surface opens there.
            if (!I->CutFlag)
                I->TargetEdge = E->Index;
            else
                KeptCutEdges.push_back(E);
        }
    }
    // Corners map back to their original target nodes; work nodes made for points on edges or
    // inside faces get new ones.
    std::vector<int32_t> TargetOfWork(static_cast<size_t>(FWorkMesh->GetNodeCount()), -1);
    for (int32_t i = 0; i < FWorkMesh->GetNodeCount(); ++i) {
        int32_t T = -1;
        if (!FWorkToTarget->TryGetValue(i, T)) {
            const TMeshNode* W = FWorkMesh->GetNode(i);
            TMeshNode* N = FTargetMesh->AddNode();
            N->X = W->X;
            N->Y = W->Y;
            N->Z = W->Z;
            T = N->Tag;
        }
        TargetOfWork[static_cast<size_t>(i)] = T;
    }
    // From here on the tags are results and no longer indices, so this must follow the last
    // EdgeData call. Afterwards 0 means untouched, 1 an edge or face of the new triangles and 2 a
    // cut edge.
    FTargetMesh->SetEdgeTags(0);
    FTargetMesh->SetFaceTags(0);
    // A cut line along an edge whose face across is not dissected (it lies
    // wholly on one side) leaves that edge to the face across alone. It is
    // still a cut edge: untagged, the cut border of that side has a gap,
    // and the cap built from the tagged edges cannot close it.
    for (TMeshEdge* E : KeptCutEdges)
        E->Tag = 2;
    for (int32_t i = 0; i < FWorkMesh->GetFaceCount(); ++i) {
        TMeshFace* WF = FWorkMesh->GetFace(i);
        if (!IsFaceLive(WF))
            continue;
        TMeshEdge* E[3];
        for (int32_t k = 0; k < 3; ++k) {
            TMeshEdge* W = GetFaceEdge(WF, k);
            PMDImEdgeData I = FImEdgeData[static_cast<size_t>(W->Tag)];
            if (I->TargetEdge >= 0) {
                E[k] = FTargetMesh->GetEdge(I->TargetEdge);
                E[k]->Tag = 1;
                continue;
            }
            E[k] = FTargetMesh->AddEdge(FTargetMesh->GetNode(TargetOfWork[static_cast<size_t>(W->Node1->Tag)]),
                                        FTargetMesh->GetNode(TargetOfWork[static_cast<size_t>(W->Node2->Tag)]));
            // TargetEdge stays -1 for a cut edge, so the triangle on each side asks for an edge of
            // its own and the two are not connected. Otherwise the edge is remembered and the
            // second triangle shares it. The nodes are shared in both cases.
            if (I->CutFlag) {
                E[k]->Tag = 2;
            } else {
                E[k]->Tag = 1;
                I->TargetEdge = E[k]->Index;
            }
        }
        TMeshFace* F = FTargetMesh->AddFace(E[0], E[1], E[2]);
        F->Tag = 1;
    }
}

// Writes one record with the corners of its face, its points and its lines. Lines that
// MarkEdgeCuts moved to an edge no longer appear. A null parent or an index out of range writes
// nothing.
void TMeshDissection::SaveDebugXML(int32_t RecordIndex, TXMLNode* Parent)
{
    if (Parent == nullptr || RecordIndex < 0 || RecordIndex >= static_cast<int32_t>(FRecords.size()))
        return;
    const rDissection& R = *FRecords[static_cast<size_t>(RecordIndex)];
    TXMLNode* X = Parent->AddChild("dissection");
    X->SetIntValue("id", RecordIndex);
    TXMLNode* Legacy = X->AddChild("legacyFace");
    Legacy->SetIntValue("id", R.FaceIndex);
    if (R.FaceIndex >= 0 && R.FaceIndex < FTargetMesh->GetFaceCount()) {
        TMeshFace* F = FTargetMesh->GetFace(R.FaceIndex);
        // Once the old face has been deleted, only its number is written.
        if (IsFaceLive(F)) {
            TMeshNode* V[3];
            GetFaceNodes(F, V[0], V[1], V[2]);
            for (TMeshNode* N : V) {
                TXMLNode* C = Legacy->AddChild("node");
                C->SetFloatValue("x", N->X);
                C->SetFloatValue("y", N->Y);
                C->SetFloatValue("z", N->Z);
            }
        }
    }
    TXMLNode* Points = X->AddChild("points");
    Points->SetIntValue("count", R.PointCount);
    for (int32_t p = 0; p < R.PointCount; ++p) {
        const rMDPoint& P = R.Points[static_cast<size_t>(p)];
        // The element is added even when no coordinates can be given, so the point numbers used by
        // the lines still match the order of the elements.
        TXMLNode* C = Points->AddChild("point");
        if (P.PointType == ptMeshNode && P.MeshNode.Node >= 0 && P.MeshNode.Node < FWorkMesh->GetNodeCount()) {
            const TMeshNode* N = FWorkMesh->GetNode(P.MeshNode.Node);
            C->SetFloatValue("x", N->X);
            C->SetFloatValue("y", N->Y);
            C->SetFloatValue("z", N->Z);
        } else if (P.PointType == ptVector) {
            C->SetFloatValue("x", P.Vector.X);
            C->SetFloatValue("y", P.Vector.Y);
            C->SetFloatValue("z", P.Vector.Z);
        }
    }
    TXMLNode* Lines = X->AddChild("lines");
    Lines->SetIntValue("count", R.LineCount);
    for (int32_t l = 0; l < R.LineCount; ++l) {
        TXMLNode* C = Lines->AddChild("line");
        C->SetIntValue("fstPtId", R.Lines[static_cast<size_t>(l)].FirstPoint);
        C->SetIntValue("secPtId", R.Lines[static_cast<size_t>(l)].SecondPoint);
    }
}
