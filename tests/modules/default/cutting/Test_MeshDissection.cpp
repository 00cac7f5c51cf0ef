/*
 * Checks how cut records, each holding points and lines on one face, become nodes, cut edges and
 * faces of a mesh. Small tests cover the parameter tree for points along an edge and the block
 * heaps; the others write records by hand on a closed unit cube of 8 nodes and 12 faces. There
 * SetMesh comes first, Execute then ties points to nodes or edges and triangulates into a work
 * mesh, and ApplyToMesh carries the result into the cube's mesh. Afterwards face tag 1 marks new
 * faces and edge tag 2 marks cut edges. Failures are provoked through the hooks around
 * triangulation to see what is rolled back.
 */
#include <gtest/gtest.h>

#include <set>

#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "modules/default/cutting/Unit_MeshDissection.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

TEST(EdgeRBTree, ParametersWithinOneMillionthAreOnePoint)
{
    // The heap is declared before the tree that points to it, so it is destroyed after it.
    TEdgeRBTNodeHeap Heap;
    TEdgeRBTree Tree(&Heap);
    EXPECT_TRUE(Tree.Add({1.0, false, 1}));
    EXPECT_TRUE(Tree.Add({0.0, false, 0}));
    EXPECT_TRUE(Tree.Add({0.5, false, 2}));
    // 5e-7 away from 0.5 is within the tolerance, so Add refuses the element and the stored node 2
    // stays. The next one is 2e-6 away and counts as a new point, which makes four: 0, 0.5,
    // 0.500002 and 1.
    EXPECT_FALSE(Tree.Add({0.5 + 5e-7, true, 9}));
    EXPECT_TRUE(Tree.Add({0.5 + 2e-6, false, 3}));
    EXPECT_EQ(Tree.Count(), 4);
    // The lookup goes by parameter with the same tolerance; the node number 0 in the key plays no
    // part.
    EXPECT_EQ(Tree.Find({0.5 - 5e-7, false, 0})->Element.Node, 2);
}

TEST(EdgeRBTree, ZeroAndOneWalkInOrder)
{
    TEdgeRBTNodeHeap Heap;
    TEdgeRBTree Tree(&Heap);
    // Inserted in descending order, so the walk below shows the tree's order and not the order of
    // insertion.
    Tree.Add({1.0, false, 7});
    Tree.Add({0.0, false, 3});
    ASSERT_NE(Tree.First(), nullptr);
    EXPECT_EQ(Tree.First()->Element.Parameter, 0.0);
    EXPECT_EQ(Tree.Last()->Element.Parameter, 1.0);
    EXPECT_EQ(Tree.Next(Tree.First()), Tree.Last());
    // Null after the last element is what ends a walk.
    EXPECT_EQ(Tree.Next(Tree.Last()), nullptr);
}

TEST(DissectionHeaps, BlockSizes)
{
    TDissectionHeap Records;
    TEdgeRBTNodeHeap Nodes;
    TMDEdgeDataHeap EdgeData;
    TMDImEdgeDataHeap ImEdgeData;
    EXPECT_EQ(Records.BlockSize(), 256);
    EXPECT_EQ(Nodes.BlockSize(), 256);
    EXPECT_EQ(EdgeData.BlockSize(), 256);
    EXPECT_EQ(ImEdgeData.BlockSize(), 256);
    rDissection* R = Records.NewElement();
    EXPECT_EQ(R->PointCount, 0);
    EXPECT_TRUE(R->Points.empty());
    // Gives the record storage of its own before Clear, which takes back every element at once. R
    // must not be used after that.
    R->Points.resize(10);
    Records.Clear();
    EXPECT_EQ(Records.LiveCount(), 0);
}

// A closed unit cube wrapped in an advanced mesh, with helpers that build
// records in the form the plane cutter writes them.
struct MeshDissection : ::testing::Test {
    // Mesh is built from Basic's raw pointer, so Basic has to be declared first: it is created
    // earlier and destroyed later.
    std::unique_ptr<TQGM_BasicMesh> Basic = meshtest::UnitCube();
    std::unique_ptr<TQGM_Mesh_Advanced> Mesh = std::make_unique<TQGM_Mesh_Advanced>(Basic.get(), false);
    // The heap owns the records; Records lists pointers to them, and a record's position there is
    // the index that Execute's hooks and SaveDebugXML use.
    TDissectionHeap Heap;
    TDissections Records;

    // The face whose three corners lie in the plane Axis = Value.
    int32_t FaceIn(int Axis, float Value, int Which = 0)
    {
        for (int32_t i = 0; i < Mesh->GetFaceCount(); ++i) {
            TMeshNode* V[3];
            GetFaceNodes(Mesh->GetFace(i), V[0], V[1], V[2]);
            bool In = true;
            // The axis number picks X, Y or Z by stepping from the address of X. Exact comparison
            // works because the cube's corners lie at exactly 0 and 1.
            for (TMeshNode* N : V)
                In = In && (&N->X)[Axis] == Value;
            // Which counts down on matching faces alone, because the decrement is reached just
            // when In is true. With Which = 1 the first match is passed over and the second
            // returned; -1 means there is no such face.
            if (In && Which-- == 0)
                return i;
        }
        return -1;
    }
    // Adds an active, empty record for a face. The order of the calls fixes the record indices.
    rDissection* Record(int32_t Face)
    {
        rDissection* R = Heap.NewElement();
        R->FaceIndex = Face;
        R->Active = true;
        Records.push_back(R);
        return R;
    }
    static int32_t AddPoint(rDissection* R, double X, double Y, double Z)
    {
        rMDPoint P;
        // The point starts as a bare position; Execute decides whether it belongs to a node or an
        // edge.
        P.PrimitiveType = prNone;
        P.PointType = ptVector;
        P.Vector = {X, Y, Z};
        R->Points.push_back(P);
        // PointCount is kept in step with the vector by hand, and its old value is the index of
        // the new point, as AddLine expects it.
        return R->PointCount++;
    }
    static void AddLine(rDissection* R, int32_t A, int32_t B)
    {
        R->Lines.push_back({A, B});
        ++R->LineCount;
    }
    int32_t LiveFaces() { return Mesh->GetLiveFaceCount(); }
    // A point inside face F: (1 - s) x centroid + s x its first corner.
    void Inside(int32_t F, double S, double& X, double& Y, double& Z)
    {
        TMeshNode* V[3];
        GetFaceNodes(Mesh->GetFace(F), V[0], V[1], V[2]);
        // With corners at x = 0, 1, 1 the centroid is at 0.667, and S = 0.3 moves it to 0.7 *
        // 0.667 + 0.3 * 0 = 0.467. For S from 0 up to but not including 1 the point is strictly
        // inside.
        X = (1 - S) * (V[0]->X + V[1]->X + V[2]->X) / 3.0 + S * V[0]->X;
        Y = (1 - S) * (V[0]->Y + V[1]->Y + V[2]->Y) / 3.0 + S * V[0]->Y;
        Z = (1 - S) * (V[0]->Z + V[1]->Z + V[2]->Z) / 3.0 + S * V[0]->Z;
    }
    // A cut line between two points inside the face.
    void AddInnerLine(rDissection* R)
    {
        double X, Y, Z;
        // Both points stay far beyond the 0.01 snapping distance from the edges, so this line
        // splits no edge and involves no neighbouring face.
        Inside(R->FaceIndex, 0.0, X, Y, Z);
        const int32_t A = AddPoint(R, X, Y, Z);
        Inside(R->FaceIndex, 0.3, X, Y, Z);
        AddLine(R, A, AddPoint(R, X, Y, Z));
    }
    double Volume()
    {
        float V = 0, A = 0;
        Mesh->GetVolumeAndArea(V, A, nullptr);
        return V;
    }
};

TEST_F(MeshDissection, RecordWithoutPointsGivesItsFaceBack)
{
    const int32_t F = FaceIn(2, 0.0f);
    TMeshNode* V[3];
    GetFaceNodes(Mesh->GetFace(F), V[0], V[1], V[2]);
    // Kept as a set of pointers, so the new face may start at another corner but has to use the
    // very same nodes.
    const std::set<TMeshNode*> Before(V, V + 3);
    Record(F);
    TMeshDissection D;
    D.SetMesh(Mesh.get());
    D.Execute(1, &Heap, Records);
    D.ApplyToMesh();
    // One face is replaced by one face, so the count stays at 12 and no node is added.
    EXPECT_EQ(LiveFaces(), 12);
    EXPECT_EQ(Mesh->GetNodeCount(), 8);
    int32_t Tagged = 0;
    for (int32_t i = 0; i < Mesh->GetFaceCount(); ++i) {
        TMeshFace* Face = Mesh->GetFace(i);
        if (!IsFaceLive(Face) || Face->Tag != 1)
            continue;
        ++Tagged;
        GetFaceNodes(Face, V[0], V[1], V[2]);
        EXPECT_EQ(std::set<TMeshNode*>(V, V + 3), Before);
    }
    EXPECT_EQ(Tagged, 1);
    EXPECT_TRUE(Mesh->IsClosedMesh());
    EXPECT_NEAR(Volume(), 1.0, 1e-5);
}

TEST_F(MeshDissection, InteriorPointBecomesANodeInTheFacePlane)
{
    const int32_t F = FaceIn(2, 0.0f);
    TMeshNode* V[3];
    GetFaceNodes(Mesh->GetFace(F), V[0], V[1], V[2]);
    const double Cx = (V[0]->X + V[1]->X + V[2]->X) / 3.0, Cy = (V[0]->Y + V[1]->Y + V[2]->Y) / 3.0;
    rDissection* R = Record(F);
    AddPoint(R, Cx, Cy, 0.2); // off the plane: projected into it
    TMeshDissection D;
    D.SetMesh(Mesh.get());
    D.Execute(1, &Heap, Records);
    // Near no edge or corner, so it stays a free point and gets a node of its own.
    EXPECT_EQ(R->Points[0].PointType, ptVector);
    D.ApplyToMesh();
    // A lone point joins no line, so the triangulation leaves it out of
    // the faces.
    EXPECT_EQ(LiveFaces(), 12);
    ASSERT_EQ(Mesh->GetNodeCount(), 9);
    // New nodes are appended after the cube's eight, so the added one has index 8.
    const TMeshNode* N = Mesh->GetNode(8);
    EXPECT_NEAR(N->X, Cx, 1e-5);
    EXPECT_NEAR(N->Y, Cy, 1e-5);
    EXPECT_NEAR(N->Z, 0.0, 1e-6);
    EXPECT_TRUE(Mesh->IsClosedMesh());
    EXPECT_NEAR(Volume(), 1.0, 1e-5);
}

TEST_F(MeshDissection, PointsSnapOntoEdgesAndEnds)
{
    // Face in z = 0 holding the edge (0,0,0)-(1,0,0) or (0,0,0)-(0,1,0)...
    // use points on the bottom face's edge along y = 0 where it exists.
    int32_t F = -1;
    for (int w = 0; w < 2 && F < 0; ++w) {
        const int32_t G = FaceIn(2, 0.0f, w);
        TMeshNode* V[3];
        GetFaceNodes(Mesh->GetFace(G), V[0], V[1], V[2]);
        int OnX = 0;
        for (TMeshNode* N : V)
            OnX += N->Y == 0.0f;
        // Two corners with y = 0 mean that the face has the edge along y = 0. The other bottom
        // triangle touches that line with one corner.
        if (OnX == 2)
            F = G;
    }
    ASSERT_GE(F, 0);
    rDissection* R = Record(F);
    AddPoint(R, 0.5, 0.004, 0.0);  // on the edge
    AddPoint(R, 0.505, 0.0, 0.0);  // 0.005 further along: the same node
    AddPoint(R, 0.006, 0.001, 0.0); // within 0.01 of the corner (0,0,0)
    AddPoint(R, 0.3, 0.0, 0.0);
    TMeshDissection D;
    D.SetMesh(Mesh.get());
    D.Execute(1, &Heap, Records);
    EXPECT_EQ(R->Points[0].PointType, ptMeshNode);
    EXPECT_EQ(R->Points[0].PrimitiveType, prMeshEdge);
    EXPECT_EQ(R->Points[1].MeshNode.Node, R->Points[0].MeshNode.Node);
    // The point was 0.004 off the edge and is moved onto it at the middle. The middle is 0.5
    // whichever end the edge starts from.
    EXPECT_NEAR(R->Points[0].MeshNode.Parameter, 0.5, 1e-9);
    EXPECT_EQ(R->Points[2].PrimitiveType, prMeshNode);
    // The point is about 0.006 from the corner at the origin, so it takes over that existing node,
    // number 0, instead of splitting the edge.
    EXPECT_EQ(R->Points[2].PrimitiveId, 0);
    EXPECT_NE(R->Points[3].MeshNode.Node, R->Points[0].MeshNode.Node);
    // The face across the split edge was added and is retriangulated too.
    EXPECT_EQ(D.GetRecordCount(), 2);
    D.ApplyToMesh();
    // Two nodes are new: one shared by the first two points and one at 0.3. The third point uses
    // the corner.
    EXPECT_EQ(Mesh->GetNodeCount(), 10);
    // Two new nodes cut the edge into three parts, so each of the two faces along it becomes three
    // triangles, two more than before.
    EXPECT_EQ(LiveFaces(), 12 + 2 + 2);
    EXPECT_TRUE(Mesh->IsClosedMesh()); // both faces use the two new nodes
    EXPECT_NEAR(Volume(), 1.0, 1e-5);
}

TEST_F(MeshDissection, CutLineOnAnEdgeBecomesCutEdges)
{
    int32_t F = FaceIn(2, 0.0f);
    rDissection* R = Record(F);
    TMeshNode* V[3];
    GetFaceNodes(Mesh->GetFace(F), V[0], V[1], V[2]);
    // A stretch of the face's first edge, from 0.2 to 0.8 of its length.
    TMeshEdge* E = Mesh->GetFace(F)->Edge1;
    // Coordinate a of the point at fraction t along E, so the test does not depend on which edge
    // comes first in the face.
    auto At = [&](double t, int a) {
        return (&E->Node1->X)[a] + t * ((&E->Node2->X)[a] - (&E->Node1->X)[a]);
    };
    const int32_t A = AddPoint(R, At(0.2, 0), At(0.2, 1), At(0.2, 2));
    const int32_t B = AddPoint(R, At(0.8, 0), At(0.8, 1), At(0.8, 2));
    AddLine(R, A, B);
    TMeshDissection D;
    D.SetMesh(Mesh.get());
    D.Execute(1, &Heap, Records);
    EXPECT_EQ(R->LineCount, 0); // taken over by the edge
    D.ApplyToMesh();
    int32_t CutEdges = 0;
    for (int32_t i = 0; i < Mesh->GetEdgeCount(); ++i) {
        TMeshEdge* X = Mesh->GetEdge(i);
        if (IsEdgeLive(X) && X->Tag == 2) {
            ++CutEdges;
            // A cut edge belongs to one side alone. The stretch is doubled so that the two faces
            // along it no longer share an edge, which leaves the mesh open there.
            EXPECT_EQ((X->Face1 != nullptr) + (X->Face2 != nullptr), 1);
        }
    }
    EXPECT_EQ(CutEdges, 2); // one per adjacent face
    EXPECT_FALSE(Mesh->IsClosedMesh());
}

// A cut line along a whole edge leaves it unsplit; the face across has no
// record and keeps the edge, which must stay a cut edge for that side.
TEST_F(MeshDissection, CutLineAlongAWholeEdgeTagsTheEdgeKeptAcross)
{
    int32_t F = FaceIn(2, 0.0f);
    rDissection* R = Record(F);
    TMeshEdge* E = Mesh->GetFace(F)->Edge1;
    // Looked up before the cut, while E still joins both faces.
    TMeshFace* Across = E->Face1 == Mesh->GetFace(F) ? E->Face2 : E->Face1;
    // Ends a little off the nodes, within the snapping distance.
    const int32_t A = AddPoint(R, E->Node1->X + 1e-4, E->Node1->Y, E->Node1->Z);
    const int32_t B = AddPoint(R, E->Node2->X, E->Node2->Y + 1e-4, E->Node2->Z);
    AddLine(R, A, B);
    TMeshDissection D;
    D.SetMesh(Mesh.get());
    D.Execute(1, &Heap, Records);
    D.ApplyToMesh();
    int32_t CutEdges = 0;
    bool AcrossKeepsACutEdge = false;
    for (int32_t i = 0; i < Mesh->GetEdgeCount(); ++i) {
        TMeshEdge* X = Mesh->GetEdge(i);
        if (!IsEdgeLive(X) || X->Tag != 2)
            continue;
        ++CutEdges;
        EXPECT_EQ((X->Face1 != nullptr) + (X->Face2 != nullptr), 1);
        // The face across is not rebuilt, so it has to keep the original edge object E, now tagged
        // as cut; the rebuilt face gets an edge of its own.
        AcrossKeepsACutEdge = AcrossKeepsACutEdge || X == E;
    }
    EXPECT_TRUE(IsFaceLive(Across));
    EXPECT_TRUE(AcrossKeepsACutEdge);
    EXPECT_EQ(CutEdges, 2); // one per side
    // Both ends snapped to existing nodes, so one face is replaced by one and the count does not
    // change.
    EXPECT_EQ(LiveFaces(), 12);
}

TEST_F(MeshDissection, ForeignNodeIsAnErroneousStructure)
{
    const int32_t F = FaceIn(2, 0.0f);
    TMeshNode* V[3];
    GetFaceNodes(Mesh->GetFace(F), V[0], V[1], V[2]);
    // Finds the lowest node number that is not a corner of the face. Three corners can block at
    // most three numbers, so the search ends at 3 or earlier.
    int32_t Foreign = 0;
    while (Foreign == V[0]->Tag || Foreign == V[1]->Tag || Foreign == V[2]->Tag)
        ++Foreign;
    rDissection* R = Record(F);
    AddPoint(R, 0.5, 0.5, 0.0);
    // The point arrives already tied to a node. Execute checks that claim against the face's
    // corners and throws before anything is applied.
    R->Points[0].PrimitiveType = prMeshNode;
    R->Points[0].PrimitiveId = Foreign;
    TMeshDissection D;
    D.SetMesh(Mesh.get());
    try {
        D.Execute(1, &Heap, Records);
        FAIL() << "no exception";
    } catch (const EMeshDissection& X) {
        EXPECT_STREQ(X.what(), "Erroneous dissection structure");
    }
    EXPECT_EQ(LiveFaces(), 12);
}

TEST_F(MeshDissection, FailedRecordWithUnsplitEdgesKeepsItsFace)
{
    const int32_t Bottom = FaceIn(2, 0.0f);
    const int32_t Top = FaceIn(2, 1.0f);
    AddInnerLine(Record(Bottom));
    AddInnerLine(Record(Top));
    TMeshDissection D;
    D.SetMesh(Mesh.get());
    int32_t WorkFacesBefore = -1;
    // The second record fails after its faces went into the work mesh.
    D.OnAfterRetriangulate = [&](int32_t Index) {
        if (Index == 1) {
            WorkFacesBefore = D.GetWorkMesh()->GetLiveFaceCount();
            throw Exception("triangulation failed");
        }
    };
    D.Execute(2, &Heap, Records);
    EXPECT_TRUE(Records[0]->Active);
    EXPECT_FALSE(Records[1]->Active);
    const int32_t Kept = D.GetWorkMesh()->GetLiveFaceCount();
    EXPECT_GT(Kept, 1);
    // Both faces carry the same pattern, so each contributed Kept triangles; after the failure
    // those of the first record remain.
    EXPECT_EQ(WorkFacesBefore, 2 * Kept);
    D.ApplyToMesh();
    // The bottom face gives way to its Kept triangles, 12 - 1 + Kept, while the top face stays as
    // it was, with tag 0.
    EXPECT_EQ(LiveFaces(), 11 + Kept);
    EXPECT_TRUE(IsFaceLive(Mesh->GetFace(Top)));
    EXPECT_EQ(Mesh->GetFace(Top)->Tag, 0);
    EXPECT_NEAR(Volume(), 1.0, 1e-5);
}

TEST_F(MeshDissection, FailedRecordWithSplitEdgesLeavesTheMeshUnchanged)
{
    const int32_t F = FaceIn(2, 0.0f);
    TMeshEdge* E = Mesh->GetFace(F)->Edge1;
    rDissection* R = Record(F);
    // The midpoint of the edge splits it, which brings in the face across as a second record.
    AddPoint(R, 0.5 * (E->Node1->X + E->Node2->X), 0.5 * (E->Node1->Y + E->Node2->Y), 0.0);
    TMeshDissection D;
    D.SetMesh(Mesh.get());
    // Record 0 fails while its neighbour is triangulated with the split edge. Keeping the old face
    // would leave the two sides of that edge unmatched, so the failure cannot be confined to one
    // record.
    D.OnBeforeRetriangulate = [](int32_t Index) {
        if (Index == 0)
            throw Exception("triangulation failed");
    };
    D.Execute(1, &Heap, Records);
    EXPECT_EQ(D.GetRecordCount(), 2);
    // Taken after Execute, so the comparison below covers what ApplyToMesh does: it has to throw
    // before it changes the mesh.
    const int32_t Nodes = Mesh->GetNodeCount(), Edges = Mesh->GetLiveEdgeCount();
    try {
        D.ApplyToMesh();
        FAIL() << "no exception";
    } catch (const EMeshDissection& X) {
        EXPECT_STREQ(X.what(), "Invalid topology");
    }
    EXPECT_EQ(Mesh->GetNodeCount(), Nodes);
    EXPECT_EQ(Mesh->GetLiveEdgeCount(), Edges);
    EXPECT_EQ(LiveFaces(), 12);
    EXPECT_TRUE(Mesh->IsClosedMesh());
}

TEST_F(MeshDissection, DebugXMLDescribesTheRecord)
{
    const int32_t F = FaceIn(2, 0.0f);
    rDissection* R = Record(F);
    const int32_t A = AddPoint(R, 0.4, 0.45, 0.0);
    const int32_t B = AddPoint(R, 0.6, 0.45, 0.0);
    AddLine(R, A, B);
    TMeshDissection D;
    D.SetMesh(Mesh.get());
    D.Execute(1, &Heap, Records);
    TXMLNode Root("root");
    D.SaveDebugXML(0, &Root);
    TXMLNode* X = Root.FindChild("dissection", false);
    ASSERT_NE(X, nullptr);
    EXPECT_EQ(X->GetIntValue("id"), 0);
    TXMLNode* Legacy = X->FindChild("legacyFace", false);
    ASSERT_NE(Legacy, nullptr);
    EXPECT_EQ(Legacy->GetIntValue("id"), F);
    EXPECT_EQ(Legacy->GetChildCount(), 4);
    TXMLNode* Points = X->FindChild("points", false);
    ASSERT_NE(Points, nullptr);
    EXPECT_EQ(Points->GetIntValue("count"), 2);
    // The first point is child 1 rather than child 0, since one entry comes ahead of the points;
    // the lines are laid out the same way.
    EXPECT_NEAR(Points->GetChild(1)->GetFloatValue("x"), 0.4, 1e-9);
    TXMLNode* Lines = X->FindChild("lines", false);
    ASSERT_NE(Lines, nullptr);
    EXPECT_EQ(Lines->GetIntValue("count"), 1);
    // Line ends are stored as point indices, and B was the second point added, so its index is 1.
    EXPECT_EQ(Lines->GetChild(1)->GetIntValue("secPtId"), 1);
}

} // namespace
