/*
 * Cuts an integer mesh by the plane z = 0 and rebuilds it as up to three output meshes. Faces are
 * classified by their nodes, crossing faces yield segments, segments that share a crossing edge
 * are joined into contours, and contours that leave the bounds are dropped before anything is
 * split. The constructor runs these steps in a fixed order, because each one indexes arrays filled
 * by the step before. All output collects in one mesh, with FaceTags kept parallel to its face
 * indices. A last flood over that mesh copies each shell to a result according to the sides its
 * faces belong to.
 */
#include "modules/default/cutting/Unit_QGM_PlanarMeshCutting.h"

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_PackedBitArray.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_QGM_Mesh_Stitcher.h"

namespace {

// The constructor has lifted nodes off Z = 0 before this is first asked, so above means Z >= 1 and
// below means Z <= -1.
bool IsAbove(const TIntegerNode* N) { return N->Z >= 0; }

// The ends of a crossing edge differ by at least 2 in Z, so the division by dz in CrossingPoint
// never meets a zero.
bool EdgeCrosses(const TIntegerEdge* E) { return IsAbove(E->Node1) != IsAbove(E->Node2); }

TIntegerEdge* FaceEdge(const TIntegerFace* F, int32_t I)
{
    return I == 0 ? F->Edge1 : (I == 1 ? F->Edge2 : F->Edge3);
}

} // namespace

// ---------------------------------------------------------------------------
// Extraction buffer

TQGM_PlanarCuttingExtractionBuffer::TQGM_PlanarCuttingExtractionBuffer(TQGM_BasicMesh* ASource)
    : FSource(ASource), FNodeMap(static_cast<size_t>(ASource->NodeCount()), nullptr),
      FEdgeMap(static_cast<size_t>(ASource->EdgeCount()), nullptr), FTarget(std::make_unique<TQGM_BasicMesh>())
{
}

TQGM_PlanarCuttingExtractionBuffer::~TQGM_PlanarCuttingExtractionBuffer() = default;

// Returns the copy of a source node, making it on first request. The map is indexed by the node's
// Tag, so the source's tags must be distinct numbers below its node count while faces are copied;
// two nodes with one tag would end up sharing a copy.
TMeshNode* TQGM_PlanarCuttingExtractionBuffer::NodeOf(TMeshNode* Node)
{
    if (Node->Tag < 0 || Node->Tag >= static_cast<int32_t>(FNodeMap.size()))
        throw Exception("cutting topology error!");
    // A reference into the map, so the assignment below also fills the slot for later requests.
    TMeshNode*& M = FNodeMap[static_cast<size_t>(Node->Tag)];
    if (M == nullptr)
        M = FTarget->AddNodeXYZ(Node->X, Node->Y, Node->Z);
    return M;
}

// Copies one face by way of its three edges. Faces that share an edge in the source find the same
// copy in FEdgeMap, which keeps them connected in the target. The maps were sized when the buffer
// was made, so the source must not gain nodes or edges in between.
void TQGM_PlanarCuttingExtractionBuffer::AddFace(TMeshFace* Face)
{
    TMeshEdge* E[3];
    for (int32_t i = 0; i < 3; ++i) {
        TMeshEdge* S = GetFaceEdge(Face, i);
        TMeshEdge*& T = FEdgeMap[static_cast<size_t>(S->Index)];
        if (T == nullptr) {
            TMeshNode* A = NodeOf(S->Node1);
            TMeshNode* B = NodeOf(S->Node2);
            T = FTarget->AddEdge(A, B);
        }
        E[i] = T;
    }
    // The copied edges keep the order they had in the source face.
    FTarget->AddFace(E[0], E[1], E[2]);
}

std::unique_ptr<TQGM_BasicMesh> TQGM_PlanarCuttingExtractionBuffer::TakeResult()
{
    // FTarget is null from here on, so no face can be added after the result is taken.
    return std::move(FTarget);
}

// ---------------------------------------------------------------------------
// The cut

TQGM_PlanarCutting::TQGM_PlanarCutting(std::unique_ptr<TIntegerMesh> AIntegerMesh, TGMPLibrary* AGMP, bool ACloseCut,
                                       bool ABounded, int32_t AHalfX, int32_t AHalfY)
    : IntegerMesh(std::move(AIntegerMesh)), OutputMesh(std::make_unique<TQGM_BasicMesh>()), GMP(AGMP),
      HalfX(AHalfX), HalfY(AHalfY), Bounded(ABounded), DoCloseCut(ACloseCut)
{
    // Model units per grid unit; BuildResult and CloseCut multiply by it when they leave the
    // integer grid.
    Unit = IntegerMesh->Scale();
    // No node may lie on the plane: one grid unit up puts it above, where a
    // node on the plane is counted anyway.
    for (int32_t i = 0; i < IntegerMesh->NodeCount(); ++i) {
        TIntegerNode* N = IntegerMesh->GetNode(i);
        if (N->Z == 0)
            N->Z = 1;
    }
    // This comes after the lift, because moving a node can flatten a face, and before Classify,
    // which sizes its arrays by the mesh's counts.
    IntegerMesh->RemoveDegenerateFaces();
    Classify();
    BuildContours();
    ApplyBounds();
    // With material on one side only, nothing is built: the three results stay null and the caller
    // learns the reason from HasBothSides.
    if (HasAbove && HasBelow)
        BuildResult();
    // Segments and CrossingNodes still hold pointers to integer faces and edges. After this line
    // they serve for counting only and must not be followed.
    IntegerMesh.reset();
}

TQGM_PlanarCutting::~TQGM_PlanarCutting() = default;

TQGM_PlanarCuttingEdgeType TQGM_PlanarCutting::FaceClass(const TIntegerFace* Face) const
{
    TIntegerNode *N1, *N2, *N3;
    IntegerFaceNodes(Face, N1, N2, N3);
    // The class is simply the number of nodes above: Z values 5, -2 and 7 give 2, hence
    // cetTwoNodesAbove.
    const int32_t Count = (IsAbove(N1) ? 1 : 0) + (IsAbove(N2) ? 1 : 0) + (IsAbove(N3) ? 1 : 0);
    switch (Count) {
    case 0:
        return cetNoneAbove;
    case 1:
        return cetOneNodeAbove;
    case 2:
        return cetTwoNodesAbove;
    default:
        return cetAllAbove;
    }
}

// Gives each crossing edge one entry in CrossingNodes, however many faces ask for it. That shared
// index is what later ties neighbouring segments into a contour. An index is returned rather than
// a reference because the vector may move when it grows.
int32_t TQGM_PlanarCutting::CrossingNodeOf(TIntegerEdge* Edge)
{
    int32_t& Slot = EdgeCrossing[static_cast<size_t>(Edge->Index)];
    if (Slot < 0) {
        Slot = static_cast<int32_t>(CrossingNodes.size());
        CrossingNodes.push_back(TQGM_PlanarCuttingNode{Edge, -1, -1, nullptr, nullptr, nullptr, nullptr, -1});
    }
    return Slot;
}

// Fills FaceClasses, the two side flags, the segments and the crossing nodes in one pass over the
// live faces. Dead faces keep cetNotAffected.
void TQGM_PlanarCutting::Classify()
{
    const int32_t FaceCount = IntegerMesh->FaceCount();
    EdgeCrossing.assign(static_cast<size_t>(IntegerMesh->EdgeCount()), -1);
    FaceClasses.assign(static_cast<size_t>(FaceCount), cetNotAffected);
    for (int32_t f = 0; f < FaceCount; ++f) {
        TIntegerFace* F = IntegerMesh->GetFace(f);
        if (!IntegerFaceIsLive(F))
            continue;
        const TQGM_PlanarCuttingEdgeType C = FaceClass(F);
        FaceClasses[static_cast<size_t>(f)] = C;
        // A crossing face passes this test and the next one, so a single such face sets both
        // flags.
        if (C != cetNoneAbove)
            HasAbove = true;
        if (C != cetAllAbove)
            HasBelow = true;
        if (C != cetOneNodeAbove && C != cetTwoNodesAbove)
            continue;
        int32_t Nodes[2] = {-1, -1};
        int32_t k = 0;
        for (int32_t i = 0; i < 3 && k < 2; ++i) {
            TIntegerEdge* E = FaceEdge(F, i);
            if (EdgeCrosses(E))
                Nodes[k++] = CrossingNodeOf(E);
        }
        // A triangle with nodes on both sides has exactly two crossing edges. Finding fewer means
        // that its edges and its nodes do not agree.
        if (k != 2)
            throw Exception("invalid classification!");
        const int32_t S = static_cast<int32_t>(Segments.size());
        Segments.push_back(TQGM_PlanarCuttingEdge{Nodes[0], Nodes[1], F, S, -1, C});
        for (int32_t n : Nodes) {
            TQGM_PlanarCuttingNode& CN = CrossingNodes[static_cast<size_t>(n)];
            // Two slots are enough for an edge shared by two faces. A third segment on the same
            // edge would not be recorded here.
            if (CN.Segment1 < 0)
                CN.Segment1 = S;
            else if (CN.Segment2 < 0)
                CN.Segment2 = S;
        }
    }
}

// Numbers the connected groups of segments with a stack flood. A segment's neighbours are the
// segments recorded at its two crossing nodes, so closed loops and open chains are handled alike.
void TQGM_PlanarCutting::BuildContours()
{
    std::vector<int32_t> Stack;
    for (TQGM_PlanarCuttingEdge& Seed : Segments) {
        if (Seed.Contour >= 0)
            continue;
        const int32_t C = static_cast<int32_t>(Contours.size());
        // Every contour starts out as cut; only ApplyBounds can withdraw it.
        Contours.push_back(TQGM_PlanarCuttingContour{Seed.Index, true});
        Seed.Contour = C;
        Stack.push_back(Seed.Index);
        while (!Stack.empty()) {
            const TQGM_PlanarCuttingEdge& S = Segments[static_cast<size_t>(Stack.back())];
            Stack.pop_back();
            for (int32_t n : {S.Node1, S.Node2}) {
                const TQGM_PlanarCuttingNode& CN = CrossingNodes[static_cast<size_t>(n)];
                for (int32_t Next : {CN.Segment1, CN.Segment2}) {
                    if (Next < 0 || Segments[static_cast<size_t>(Next)].Contour >= 0)
                        continue;
                    // Marked when pushed, not when popped, so no segment gets onto the stack
                    // twice.
                    Segments[static_cast<size_t>(Next)].Contour = C;
                    Stack.push_back(Next);
                }
            }
        }
    }
}

// Intersects the edge with z = 0 in grid units. For P = (0, 0, 3) and Q = (4, 8, -1), dx = -4, dy
// = -8 and dz = 4, so NX = 12 and NY = 24, and the point is (3, 6). CloseCut builds the same two
// fractions without rounding; the formulas must stay alike, or cap and cut would drift apart.
void TQGM_PlanarCutting::CrossingPoint(const TIntegerEdge* Edge, double& X, double& Y) const
{
    const TIntegerNode* P = Edge->Node1;
    const TIntegerNode* Q = Edge->Node2;
    // Widened before subtracting, since the difference of two 32-bit coordinates may not fit in 32
    // bits.
    const int64_t dx = int64_t(P->X) - Q->X;
    const int64_t dy = int64_t(P->Y) - Q->Y;
    const int64_t dz = int64_t(P->Z) - Q->Z;
    const int64_t NX = dz * P->X - dx * P->Z;
    const int64_t NY = dz * P->Y - dy * P->Z;
    X = static_cast<double>(NX) / static_cast<double>(dz);
    Y = static_cast<double>(NY) / static_cast<double>(dz);
}

// Withdraws whole contours, never parts of them: one crossing point outside the rectangle is
// enough. Testing the points suffices, because the rectangle is convex and a segment between two
// points inside it stays inside.
void TQGM_PlanarCutting::ApplyBounds()
{
    if (Bounded) {
        for (const TQGM_PlanarCuttingEdge& S : Segments) {
            TQGM_PlanarCuttingContour& C = Contours[static_cast<size_t>(S.Contour)];
            if (!C.Cut)
                continue;
            for (int32_t n : {S.Node1, S.Node2}) {
                double X, Y;
                CrossingPoint(CrossingNodes[static_cast<size_t>(n)].Edge, X, Y);
                // The border belongs to the rectangle: with HalfX = 10 a point at 10.0 keeps its
                // contour, one at 10.5 withdraws it.
                if (X < -HalfX || X > HalfX || Y < -HalfY || Y > HalfY)
                    C.Cut = false;
            }
        }
    }
    // Later steps look at the segment type, not at the contour. FaceClasses keeps the original
    // class, and that is how BuildResult recognises a crossing face that is to stay whole.
    for (TQGM_PlanarCuttingEdge& S : Segments)
        if (!Contours[static_cast<size_t>(S.Contour)].Cut)
            S.Type = cetNotAffected;
}

bool TQGM_PlanarCutting::SomeContourCut() const
{
    for (const TQGM_PlanarCuttingContour& C : Contours)
        if (C.Cut)
            return true;
    return false;
}

int32_t TQGM_PlanarCutting::GetCutContourCount() const
{
    int32_t N = 0;
    for (const TQGM_PlanarCuttingContour& C : Contours)
        N += C.Cut ? 1 : 0;
    return N;
}

// Every output face made before stitching must go through here, as the push below keeps FaceTags
// aligned with the face indices. A replaced edge changes only the local array; the caller's
// pointer still names the old edge.
TMeshFace* TQGM_PlanarCutting::AddOutputFace(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3, int32_t Tag)
{
    TMeshEdge* E[3] = {E1, E2, E3};
    // An edge never carries a third face: the face gets an edge of its own
    // between the same nodes, which the stitching or the shell walk sorts
    // out later.
    for (TMeshEdge*& X : E)
        if (X->Face1 != nullptr && X->Face2 != nullptr)
            X = OutputMesh->AddEdge(X->Node1, X->Node2);
    TMeshFace* F = OutputMesh->AddFace(E[0], E[1], E[2]);
    FaceTags.push_back(Tag);
    return F;
}

// The edges must be given in loop order, each meeting the next. For corners n0 to n3 the diagonal
// is n0-n2, and the triangles n0 n1 n2 and n0 n2 n3 both run the way the loop does.
void TQGM_PlanarCutting::FillQuad(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3, TMeshEdge* E4, int32_t Tag)
{
    // The loop E1..E4 closed by the diagonal from the node of E4/E1 to the
    // node of E2/E3, as the mesh's own four-edge fill does.
    TMeshNode* A = GetSharedNode(E4, E1);
    TMeshNode* B = GetSharedNode(E2, E3);
    if (A == nullptr || B == nullptr)
        throw Exception("cutting topology error!");
    TMeshEdge* D = OutputMesh->AddEdge(A, B);
    AddOutputFace(E1, E2, D, Tag);
    AddOutputFace(D, E3, E4, Tag);
}

// Replaces one crossing face by a triangle at its lone node and a quadrilateral at the other two.
// It needs the output nodes and edge halves that BuildResult makes for every affected crossing
// node, and the integer face itself, so it must run before the integer mesh is released.
void TQGM_PlanarCutting::SplitFace(const TQGM_PlanarCuttingEdge& Segment)
{
    if (Segment.Type != cetOneNodeAbove && Segment.Type != cetTwoNodesAbove)
        throw Exception("invalid classification!");
    const TQGM_PlanarCuttingNode& A = CrossingNodes[static_cast<size_t>(Segment.Node1)];
    const TQGM_PlanarCuttingNode& B = CrossingNodes[static_cast<size_t>(Segment.Node2)];
    const TIntegerFace* F = Segment.Face;
    int32_t IA = -1, IB = -1, IC = -1;
    for (int32_t i = 0; i < 3; ++i) {
        const TIntegerEdge* E = FaceEdge(F, i);
        if (E == A.Edge)
            IA = i;
        else if (E == B.Edge)
            IB = i;
        else
            IC = i;
    }
    if (IA < 0 || IB < 0 || IC < 0)
        throw Exception("invalid classification!");
    // The edge that does not cross lies wholly on one side, so its plain output copy can be used
    // as it is.
    TMeshEdge* Third = OutEdges[static_cast<size_t>(FaceEdge(F, IC)->Index)];
    // One cut edge per side, between that side's own nodes. A single shared edge would join the
    // two halves again and the shells would never separate.
    TMeshEdge* NewAbove = OutputMesh->AddEdge(A.OutNode, B.OutNode);
    TMeshEdge* NewBelow = OutputMesh->AddEdge(A.OutNodeBelow, B.OutNodeBelow);
    // The lone node sits between the two crossing edges; the triangle around
    // it uses the halves at that node, the quadrilateral the others.
    const bool LoneAbove = Segment.Type == cetOneNodeAbove;
    TMeshEdge* TriA = LoneAbove ? A.UpperHalf : A.LowerHalf;
    TMeshEdge* TriB = LoneAbove ? B.UpperHalf : B.LowerHalf;
    TMeshEdge* QuadA = LoneAbove ? A.LowerHalf : A.UpperHalf;
    TMeshEdge* QuadB = LoneAbove ? B.LowerHalf : B.UpperHalf;
    TMeshEdge* TriNew = LoneAbove ? NewAbove : NewBelow;
    TMeshEdge* QuadNew = LoneAbove ? NewBelow : NewAbove;
    const int32_t TriTag = LoneAbove ? 1 : 3;
    const int32_t QuadTag = LoneAbove ? 3 : 1;
    // Nodes are stored in edge order, so (IA, IB) is (0, 1), (1, 2) or (0, 2). The first two pass
    // this test. For (0, 2) it compares 2 with 1 and fails: edge 2 is followed by edge 0, so B
    // comes first. Swapping the branches would turn the pieces against their neighbours.
    if (IB == (IA + 1) % 3) {
        // A's edge runs into the lone node, B's leaves it.
        AddOutputFace(TriA, TriB, TriNew, TriTag);
        FillQuad(QuadA, QuadNew, QuadB, Third, QuadTag);
    } else {
        // B's edge runs into the lone node, A's leaves it.
        AddOutputFace(TriB, TriA, TriNew, TriTag);
        FillQuad(QuadA, Third, QuadB, QuadNew, QuadTag);
    }
}

// Order matters here. Nodes and edges come first, then the whole faces, then the crossing points
// with their edge halves, which both CloseCut and SplitFace use.
void TQGM_PlanarCutting::BuildResult()
{
    TIntegerMesh& IM = *IntegerMesh;
    OutNodes.assign(static_cast<size_t>(IM.NodeCount()), nullptr);
    for (int32_t i = 0; i < IM.NodeCount(); ++i) {
        const TIntegerNode* N = IM.GetNode(i);
        OutNodes[static_cast<size_t>(i)] = OutputMesh->AddNodeXYZ(static_cast<float>(N->X) * Unit,
                                                                  static_cast<float>(N->Y) * Unit,
                                                                  static_cast<float>(N->Z) * Unit);
    }
    OutEdges.assign(static_cast<size_t>(IM.EdgeCount()), nullptr);
    for (int32_t i = 0; i < IM.EdgeCount(); ++i) {
        const TIntegerEdge* E = IM.GetEdge(i);
        if (IntegerEdgeIsLive(E))
            OutEdges[static_cast<size_t>(i)] =
                OutputMesh->AddEdge(OutNodes[static_cast<size_t>(E->Node1->Index)],
                                    OutNodes[static_cast<size_t>(E->Node2->Index)]);
    }
    // Marks the faces that SplitFace will replace, so that they are not also copied whole.
    std::vector<uint8_t> Split(static_cast<size_t>(IM.FaceCount()), 0);
    for (const TQGM_PlanarCuttingEdge& S : Segments)
        if (S.Type != cetNotAffected)
            Split[static_cast<size_t>(S.Face->Index)] = 1;
    for (int32_t f = 0; f < IM.FaceCount(); ++f) {
        TIntegerFace* F = IM.GetFace(f);
        if (!IntegerFaceIsLive(F) || Split[static_cast<size_t>(f)] != 0)
            continue;
        const TQGM_PlanarCuttingEdgeType C = FaceClasses[static_cast<size_t>(f)];
        // Tag 5 can only arise for a crossing face of a withdrawn contour, since the other
        // crossing faces were skipped above.
        const int32_t Tag = C == cetAllAbove ? 1 : (C == cetNoneAbove ? 3 : 5);
        AddOutputFace(OutEdges[static_cast<size_t>(F->Edge1->Index)], OutEdges[static_cast<size_t>(F->Edge2->Index)],
                      OutEdges[static_cast<size_t>(F->Edge3->Index)], Tag);
    }
    for (TQGM_PlanarCuttingNode& CN : CrossingNodes) {
        if (!NodeAffected(CN))
            continue;
        double X, Y;
        CrossingPoint(CN.Edge, X, Y);
        CN.OutNode = OutputMesh->AddNodeXYZ(static_cast<float>(X * Unit), static_cast<float>(Y * Unit), 0.0f);
        // Copies the coordinates already rounded to float, so the two nodes coincide exactly.
        CN.OutNodeBelow = OutputMesh->AddNodeXYZ(CN.OutNode->X, CN.OutNode->Y, 0.0f);
        TIntegerNode* Upper = IsAbove(CN.Edge->Node1) ? CN.Edge->Node1 : CN.Edge->Node2;
        TIntegerNode* Lower = Upper == CN.Edge->Node1 ? CN.Edge->Node2 : CN.Edge->Node1;
        // Each half runs from an original node to the crossing node of its own side. All faces
        // around the edge pick up these same halves, which keeps neighbouring pieces joined.
        CN.UpperHalf = OutputMesh->AddEdge(OutNodes[static_cast<size_t>(Upper->Index)], CN.OutNode);
        CN.LowerHalf = OutputMesh->AddEdge(OutNodes[static_cast<size_t>(Lower->Index)], CN.OutNodeBelow);
    }
    const bool Caps = DoCloseCut && SomeContourCut();
    if (Caps)
        CloseCut();
    for (const TQGM_PlanarCuttingEdge& S : Segments)
        if (S.Type != cetNotAffected)
            SplitFace(S);
    // SplitFace was the last reader of the integer mesh.
    IntegerMesh.reset();
    if (Caps) {
        // Each call retags the faces it has handled, so the second selection cannot pick up faces
        // of the first.
        StitchSide(false);
        StitchSide(true);
    }
    if (!OutputMesh->IsTopologySane())
        throw Exception("cutting topology error!");
    ExtractShells();
}

// Joins the pieces of one side to their cap. The selection holds only that side's two tags, so
// coinciding geometry of the other side is left alone.
void TQGM_PlanarCutting::StitchSide(bool Above)
{
    const int32_t FaceTag = Above ? 1 : 3;
    const int32_t CapTag = Above ? 2 : 4;
    const int32_t Stitched = Above ? 6 : 7;
    const int32_t Count = OutputMesh->FaceCount();
    TPackedBitArray Selection(static_cast<uint32_t>(Count));
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t T = FaceTags[static_cast<size_t>(i)];
        if ((T == FaceTag || T == CapTag) && IsFaceLive(OutputMesh->Face(i)))
            Selection.SetBit(static_cast<uint32_t>(i), true);
    }
    {
        TQGM_Mesh_Advanced Mesh(OutputMesh.get(), false);
        TQGM_Mesh_Stitcher Stitcher(&Mesh, 0.001f, true, &Selection);
        Stitcher.Stitch(nullptr);
    }
    const int32_t NewCount = OutputMesh->FaceCount();
    // Faces added by the stitch get the stitched tag, and the array again covers every face index
    // before it is next read.
    FaceTags.resize(static_cast<size_t>(NewCount), Stitched);
    for (int32_t i = 0; i < NewCount; ++i) {
        const TMeshFace* F = OutputMesh->Face(i);
        if (IsFaceLive(F) && F->Tag != 0)
            FaceTags[static_cast<size_t>(i)] = Stitched;
    }
}

// Floods the output mesh across shared edges, numbers the shells, and collects in Sides which
// sides each one touches. Face tags serve as shell numbers here: 0 means not visited, so they are
// cleared first and numbering starts at 1.
void TQGM_PlanarCutting::ExtractShells()
{
    TQGM_BasicMesh& M = *OutputMesh;
    const int32_t Count = M.FaceCount();
    M.SetFaceTags(0);
    std::vector<TQGM_PlanarCuttingOutputShell> Shells;
    std::vector<TMeshFace*> Stack;
    for (int32_t i = 0; i < Count; ++i) {
        TMeshFace* Seed = M.Face(i);
        if (!IsFaceLive(Seed) || Seed->Tag != 0)
            continue;
        TQGM_PlanarCuttingOutputShell Shell{Seed, 0, static_cast<int32_t>(Shells.size()) + 1};
        Seed->Tag = Shell.Number;
        Stack.push_back(Seed);
        while (!Stack.empty()) {
            TMeshFace* F = Stack.back();
            Stack.pop_back();
            const int32_t T = F->Index < static_cast<int32_t>(FaceTags.size()) ? FaceTags[static_cast<size_t>(F->Index)] : 0;
            // The bits accumulate over the shell: faces tagged 1 and 3 in one shell give 1 | 2 =
            // 3, which sends it to the mesh for both sides.
            if (T == 1 || T == 2 || T == 6)
                Shell.Sides |= 1;
            else if (T == 3 || T == 4 || T == 7)
                Shell.Sides |= 2;
            for (int32_t e = 0; e < 3; ++e) {
                TMeshEdge* E = GetFaceEdge(F, e);
                for (TMeshFace* N : {E->Face1, E->Face2}) {
                    if (N != nullptr && N != F && IsFaceLive(N) && N->Tag == 0) {
                        N->Tag = Shell.Number;
                        Stack.push_back(N);
                    }
                }
            }
        }
        Shells.push_back(Shell);
    }
    // Copying by face leaves behind edges that no face uses, such as the full-length copies of
    // edges that were split.
    TQGM_PlanarCuttingExtractionBuffer Above(&M), Below(&M), Both(&M);
    for (int32_t i = 0; i < Count; ++i) {
        TMeshFace* F = M.Face(i);
        if (!IsFaceLive(F) || F->Tag <= 0)
            continue;
        // Shell numbers start at 1 and the vector at 0, hence the subtraction.
        switch (Shells[static_cast<size_t>(F->Tag - 1)].Sides) {
        case 1:
            Above.AddFace(F);
            break;
        case 2:
            Below.AddFace(F);
            break;
        case 3:
            Both.AddFace(F);
            break;
        default:
            break;
        }
    }
    ResultAbove = Above.TakeResult();
    ResultBelow = Below.TakeResult();
    ResultBoth = Both.TakeResult();
}

namespace {

// Moving the mesh out empties the member, so taking the same result a second time gives nullptr.
std::unique_ptr<TQGM_BasicMesh> TakeIfShells(std::unique_ptr<TQGM_BasicMesh>& Result)
{
    std::unique_ptr<TQGM_BasicMesh> R = std::move(Result);
    if (R && R->GetShellCount() == 0)
        R.reset();
    return R;
}

} // namespace

std::unique_ptr<TQGM_BasicMesh> TQGM_PlanarCutting::TakeAbove() { return TakeIfShells(ResultAbove); }
std::unique_ptr<TQGM_BasicMesh> TQGM_PlanarCutting::TakeBelow() { return TakeIfShells(ResultBelow); }
std::unique_ptr<TQGM_BasicMesh> TQGM_PlanarCutting::TakeBoth() { return TakeIfShells(ResultBoth); }
