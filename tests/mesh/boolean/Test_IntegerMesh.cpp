/*
 * Checks how a float mesh becomes an integer grid mesh, how that mesh is edited and compacted, and
 * how it is written back. Coordinates are divided by a scale and floored, and input that breaks
 * the coordinate range, the edge length limit or the topology raises an exception whose text the
 * tests compare. Faces, edges and nodes are linked by pointers and also carry their buffer index,
 * so many checks compare both after records are deleted, reused or moved. The large-mesh tests
 * work out the expected records from the float mesh alone, because conversion on threads must give
 * the same result as a plain copy. The last tests compare a mesh built straight from several parts
 * with one built from their appended copy, and need node tags set to the indices first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "tests/mesh/boolean/IntegerMeshTestUtil.h"

using namespace intmeshtest;

namespace {

// Turns success or failure into one comparable string: the text of a thrown Exception, or an empty
// string when Fn returns normally. Tables can therefore list "" for input that must be accepted.
// Another exception type is not caught here and fails the test.
std::string MessageOf(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// Two triangles sharing the edge 1-2: (0,1,2) and (2,1,3), a unit square.
std::unique_ptr<TQGM_BasicMesh> Square()
{
    return FloatMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}, {{0, 1, 2}, {2, 1, 3}});
}

} // namespace

TEST(IntegerMesh, GridValuesAreFloored)
{
    // Negative values tell flooring from truncation: -0.0004 / 0.001 is about -0.4 and must give
    // -1, where a cast to int would give 0. Likewise -1.5 gives -2, while 1.9 gives 1.
    struct Case {
        float Coordinate;
        int32_t Grid;
    };
    // The quotient uses the single Scale: 12 / 0.001f lies just below 12000.
    const Case cases[] = {{-0.0004f, -1}, {0.0019f, 1}, {0.0f, 0}, {0.0005f, 0}, {-0.0015f, -2}, {12.0f, 11999}};
    for (const Case& c : cases) {
        TQGM_BasicMesh m;
        m.AddNodeXYZ(c.Coordinate, 0.0f, 0.0f);
        TIntegerMesh im(m, 0.001f, false);
        ASSERT_EQ(im.NodeCount(), 1);
        EXPECT_EQ(im.GetNode(0)->X, c.Grid) << c.Coordinate;
        EXPECT_EQ(im.GetNode(0)->Index, 0);
    }
}

// Float coordinates a few units in the last place around multiples of the
// scale, where a rounded quotient would cross the integer: the grid value is
// the floor of the exact quotient (long double holds it closely enough to
// stand for it here).
TEST(IntegerMesh, GridValuesAreExactFloorsNextToMultiplesOfTheScale)
{
    // 1.0 is the control, since its quotients are exact. The other three scales have no finite
    // binary form, so a quotient can round up onto the integer it lies just below.
    for (const float scale : {0.001f, 0.0001f, 0.003f, 1.0f}) {
        TQGM_BasicMesh m;
        std::vector<float> coordinates;
        // Both signs and magnitudes up to just under 2^29 are covered. The largest factor leaves
        // room for three float steps upwards: at scale 1 floats lie 32 apart there, so it stays
        // about 800 below the limit.
        for (const int64_t k : {int64_t{1}, int64_t{7}, int64_t{12000}, int64_t{-12000}, int64_t{999999},
                                int64_t{1} << 20, -(int64_t{1} << 23), int64_t{536870000}}) {
            // The product is formed in double and rounded once, which gives a float right next to
            // the multiple k * scale.
            float c = static_cast<float>(static_cast<double>(k) * scale);
            // Three steps down, then seven values going up, cover the offsets -3 to +3 around the
            // rounded multiple. With eight factors that makes 56 coordinates for each scale.
            for (int32_t step = 0; step < 3; ++step)
                c = std::nextafter(c, -std::numeric_limits<float>::infinity());
            for (int32_t step = 0; step < 7; ++step) {
                coordinates.push_back(c);
                c = std::nextafter(c, std::numeric_limits<float>::infinity());
            }
        }
        for (const float c : coordinates)
            m.AddNodeXYZ(c, 0.0f, 0.0f);
        TIntegerMesh im(m, scale, false);
        ASSERT_EQ(im.NodeCount(), static_cast<int32_t>(coordinates.size()));
        // Nodes keep the order in which they were added, so coordinate i is compared with node i.
        for (size_t i = 0; i < coordinates.size(); ++i) {
            const long double exact =
                std::floor(static_cast<long double>(coordinates[i]) / static_cast<long double>(scale));
            EXPECT_EQ(im.GetNode(static_cast<int32_t>(i))->X, static_cast<int32_t>(exact))
                << coordinates[i] << " / " << scale;
        }
    }
}

TEST(IntegerMesh, EdgesLongerThan31999GridUnitsAreRefused)
{
    struct Case {
        TInt32Vector End;
        const char* Message;
    };
    // The limit is on the Euclidean length, not on each axis, and is exact to one unit. The
    // diagonal 22626, 22626 has the squared length 1,023,871,752, below 31999 squared =
    // 1,023,936,001. With 22627 it is 1,023,962,258 and is refused, as is 31999, 1, whose square
    // is just one too large.
    const Case cases[] = {{{31999, 0, 0}, ""}, {{31999, 1, 0}, "invalid edge length"}, {{0, 0, -31999}, ""},
                          {{22626, 22626, 0}, ""}, {{22627, 22627, 0}, "invalid edge length"}};
    for (const Case& c : cases) {
        // A lone edge: the limit applies to edges, faces or not.
        TQGM_BasicMesh m;
        m.AddNodeXYZ(0, 0, 0);
        m.AddNodeXYZ(static_cast<float>(c.End.x), static_cast<float>(c.End.y), static_cast<float>(c.End.z));
        m.AddEdge(m.GetNode(0), m.GetNode(1));
        EXPECT_EQ(MessageOf([&] { TIntegerMesh im(m, 1.0f, false); }), c.Message) << c.End.x << " " << c.End.y;
    }
}

TEST(IntegerMesh, CoordinatesBeyondTheGridRangeAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float X;
        float Scale;
        const char* Message;
    };
    const Case cases[] = {
        {536000.0f, 0.001f, ""},                          // 536 m
        {-536000.0f, 0.001f, ""},                         //
        {1.0e6f, 0.001f, "coordinate out of range"},      // a 1 km part
        {-1.0e6f, 0.001f, "coordinate out of range"},     //
        {536870912.0f, 1.0f, "coordinate out of range"},  // 2^29
        {536870880.0f, 1.0f, ""},                         // just below 2^29 as a float
        {-536870912.0f, 1.0f, ""},                        // -2^29 itself
        {nan, 0.001f, "coordinate out of range"},
        {inf, 0.001f, "coordinate out of range"},
        {1.0f, 0.0f, "coordinate out of range"},
    };
    // No edge joins the two nodes, so the edge length limit cannot answer in place of the range
    // check. The value goes into Y to show that the check is not confined to X.
    for (const Case& c : cases) {
        TQGM_BasicMesh m;
        m.AddNodeXYZ(0, 0, 0);
        m.AddNodeXYZ(0, c.X, 0);
        EXPECT_EQ(MessageOf([&] { TIntegerMesh im(m, c.Scale, false); }), c.Message) << c.X;
    }
}

TEST(IntegerMesh, KeepDeletedKeepsTheSourceIndices)
{
    // The three faces use seven edges, as 1-2 and 1-3 are shared. The spare edge 0-4 has no face
    // and takes the eighth slot.
    auto f = FloatMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}, {20, 0, 0}}, {{0, 1, 2}, {2, 1, 3}, {1, 4, 3}});
    // A dead face and a dead edge in the source.
    TMeshEdge* spare = f->AddEdge(f->GetNode(0), f->GetNode(4));
    meshtest::MarkFaceDeleted(*f, f->GetFace(1));
    meshtest::MarkEdgeDeleted(spare);
    {
        // With the last argument true, dead records keep their slots, so an index in the float
        // mesh stays valid here. The counts then include the dead: three faces, one of them free.
        TIntegerMesh im(*f, 1.0f, true);
        EXPECT_EQ(im.EdgeCount(), f->GetEdgeCount());
        EXPECT_EQ(im.FaceCount(), 3);
        EXPECT_EQ(im.FreeEdgeCount(), 1);
        EXPECT_EQ(im.FreeFaceCount(), 1);
        EXPECT_FALSE(IntegerEdgeIsLive(im.GetEdge(spare->Index)));
        // A dead record kept in its slot still carries that slot's index, unlike the shared
        // deleted markers, whose index is -1.
        EXPECT_EQ(im.GetEdge(spare->Index)->Index, spare->Index);
        EXPECT_FALSE(IntegerFaceIsLive(im.GetFace(1)));
        EXPECT_EQ(im.GetFace(1)->Tag, -1);
        for (int32_t i : {0, 2}) {
            const TIntegerFace* g = im.GetFace(i);
            ASSERT_TRUE(IntegerFaceIsLive(g));
            EXPECT_EQ(g->Edge1->Index, f->GetFace(i)->Edge1->Index);
            EXPECT_EQ(g->Edge3->Index, f->GetFace(i)->Edge3->Index);
        }
    }
    // Without the dead records the indices close up: source face 2 becomes face 1, and seven of
    // the eight edges remain. An index from the float mesh must not be used on this copy.
    TIntegerMesh packed(*f, 1.0f, false);
    EXPECT_EQ(packed.EdgeCount(), f->GetEdgeCount() - 1);
    EXPECT_EQ(packed.FaceCount(), 2);
    EXPECT_EQ(packed.FreeEdgeCount(), 0);
    EXPECT_EQ(packed.FreeFaceCount(), 0);
    for (int32_t i = 0; i < packed.FaceCount(); ++i)
        EXPECT_EQ(packed.GetFace(i)->Index, i);
}

TEST(IntegerMesh, GettersAnswerNilOutsideTheBuffers)
{
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
    // Valid indices run from 0 to count - 1. Just outside, the getters return null instead of
    // raising, so a caller must test the result before following it.
    EXPECT_EQ(im->GetFace(-1), nullptr);
    EXPECT_EQ(im->GetFace(im->FaceCount()), nullptr);
    EXPECT_EQ(im->GetEdge(im->EdgeCount()), nullptr);
    EXPECT_EQ(im->GetNode(-1), nullptr);
    EXPECT_NE(im->GetFace(0), nullptr);
}

TEST(IntegerMesh, FaceNodesNormalAndOrientationFollowTheFirstTwoEdges)
{
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
    TIntegerFace* f = im->GetFace(0);
    TIntegerNode *a, *b, *c;
    // The corners come from the edges: b is the node shared by Edge1 and Edge2, a is the other end
    // of Edge1 and c the other end of Edge2.
    IntegerFaceNodes(f, a, b, c);
    EXPECT_EQ(a->Index, 0);
    EXPECT_EQ(b->Index, 1);
    EXPECT_EQ(c->Index, 2);
    // The normal is the plain cross product (b - a) x (c - a), not scaled to length 1: (10, 0, 0)
    // x (0, 10, 0) = (0, 0, 100). Its length is twice the area of the face, and its components are
    // 64-bit because they are products of grid differences.
    const TInt64Vector n = IntegerFaceNormal(f);
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    EXPECT_EQ(n.z, 100);
    // Reversed first edge: the shared node decides, not the edge direction.
    std::swap(f->Edge1->Node1, f->Edge1->Node2);
    IntegerFaceNodes(f, a, b, c);
    EXPECT_EQ(a->Index, 0);
    EXPECT_EQ(b->Index, 1);
    // An edge is forward when its Node1 to Node2 direction follows the face's winding. After the
    // swap Edge1 runs 1 to 0 against the winding 0, 1, 2, while Edge2 still runs 1 to 2.
    EXPECT_TRUE(IntegerFaceHasEdgeForward(f->Edge2, f));
    EXPECT_FALSE(IntegerFaceHasEdgeForward(f->Edge1, f));
    // Positions count from 0, so c, the third corner, is at 2. It is also the one corner that
    // Edge1 does not touch.
    EXPECT_EQ(IntegerFaceNodePosition(f, c), 2);
    EXPECT_EQ(IntegerFaceOppositeNode(f, f->Edge1), c);
    TInt32Outbox box;
    IntegerFaceBox(f, box);
    EXPECT_EQ(box.max.x, 10);
    EXPECT_EQ(box.max.y, 10);
    EXPECT_EQ(box.min.z, 0);
}

// The axis is that of the normal's largest component by absolute value, and the sign plays no
// part: (-1, -1, -1) and (1, 1, 1) both tie and give axis 0. A fixed answer on ties matters
// because the axis selects the 2D projection of the face.
TEST(IntegerMesh, DominantAxisPrefersTheLowerAxisOnTies)
{
    struct Case {
        std::vector<TInt32Vector> P;
        int32_t Axis;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {1, 1, 0}, {0, 0, 1}}, 0},      // normal (1, -1, 0): plane x = y
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 2},      // (0, 0, 1)
        {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, 1},      // (0, 1, 0)
        {{{0, 0, 0}, {0, 1, -1}, {1, 0, -1}}, 0},    // (-1, -1, -1)
        {{{0, 0, 0}, {1, 0, -1}, {0, 1, -1}}, 0},    // (1, 1, 1)
        {{{0, 0, 0}, {2, 0, -1}, {0, 2, -1}}, 2},    // (2, 2, 4)
    };
    for (const Case& c : cases) {
        auto im = IntMesh(c.P, {{0, 1, 2}});
        EXPECT_EQ(IntegerFaceDominantAxis(im->GetFace(0)), c.Axis);
    }
}

TEST(IntegerMesh, CollinearFacesAreDegenerateButSaneRepeatedNodesAreNot)
{
    auto collinear = IntMesh({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, {{0, 1, 2}});
    // Sanity concerns only the links between records, degeneracy only the geometry. Here (5, 0, 0)
    // x (10, 0, 0) is the zero vector, so the face has no area although its three edges close
    // properly.
    EXPECT_TRUE(collinear->IsSane());
    EXPECT_TRUE(IntegerFaceIsWellFormed(collinear->GetFace(0)));
    EXPECT_TRUE(IntegerFaceIsDegenerate(collinear->GetFace(0)));
    EXPECT_TRUE(collinear->HasDegenerateFaces());

    // One grid unit off the line is enough: (5, 0, 0) x (10, 1, 0) = (0, 0, 5). The test is exact
    // integer arithmetic and has no tolerance.
    auto fine = IntMesh({{0, 0, 0}, {5, 0, 0}, {10, 1, 0}}, {{0, 1, 2}});
    EXPECT_FALSE(fine->HasDegenerateFaces());

    // Corner 0 twice: the face's edges repeat as well.
    auto repeated = FloatMesh({{0, 0, 0}, {5, 0, 0}}, {{0, 0, 1}});
    EXPECT_EQ(MessageOf([&] { TIntegerMesh im(*repeated, 1.0f, false); }), "topology is not sane");

    // Three edges that do not close a triangle.
    TQGM_BasicMesh open;
    // The nodes (0,0), (1,1), (2,4) and (3,9) lie on a parabola, so no three of them are
    // collinear. The refusal can therefore come only from the chain 0-1-2-3, which never returns
    // to node 0.
    for (int i = 0; i < 4; ++i)
        open.AddNodeXYZ(static_cast<float>(i), static_cast<float>(i * i), 0);
    TMeshEdge* e0 = open.AddEdge(open.GetNode(0), open.GetNode(1));
    TMeshEdge* e1 = open.AddEdge(open.GetNode(1), open.GetNode(2));
    TMeshEdge* e2 = open.AddEdge(open.GetNode(2), open.GetNode(3));
    open.AddFace(e0, e1, e2);
    EXPECT_EQ(MessageOf([&] { TIntegerMesh im(open, 1.0f, false); }), "topology is not sane");
}

TEST(IntegerMesh, ToMeshWritesEveryNodeButNoFacelessEdge)
{
    auto f = Square();
    // At scale 0.5 the coordinate 10 is held as 20, so reading 10 from the target below proves
    // that the scale is applied again on the way out.
    TIntegerMesh im(*f, 0.5f, false);
    // Removing face (2, 1, 3) leaves its edges 1-3 and 3-2 without a face, so three of the five
    // edges are written. Node 3 is written although nothing uses it, which keeps the node indices
    // equal on both sides.
    im.DeleteFace(im.GetFace(1));
    TQGM_BasicMesh target;
    im.ToMesh(target);
    EXPECT_EQ(target.GetNodeCount(), 4);
    EXPECT_EQ(target.GetEdgeCount(), 3);
    EXPECT_EQ(target.GetFaceCount(), 1);
    EXPECT_FLOAT_EQ(target.GetNode(3)->X, 10.0f);
    EXPECT_FLOAT_EQ(target.GetNode(1)->X, 10.0f);
    EXPECT_TRUE(target.IsTopologySane());

    // Coordinates from a second mesh of the same node indices.
    TQGM_BasicMesh exact;
    im.ToMesh(exact, *f);
    EXPECT_EQ(exact.GetNodeCount(), 4);
    EXPECT_FLOAT_EQ(exact.GetNode(3)->Y, 10.0f);
}

TEST(IntegerMesh, FaceChannelsTravelThroughCreateAndToMesh)
{
    auto f = Square();
    // The channel holds one record per face, in face order, so it must be sized to the face count.
    f->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredFaces>(f->GetFaceCount()));
    auto* colours = f->GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    colours->GetInfo(0)->Color = 0x112233;
    colours->GetInfo(1)->Color = 0x445566;
    TIntegerMesh im(*f, 1.0f, false);
    ASSERT_NE(im.Information(), nullptr);
    // Deleting face 0 makes source face 1 the first face written. Its colour must move with it, so
    // target face 0 has to show 0x445566 and not the colour that was first in the channel.
    im.DeleteFace(im.GetFace(0));
    TQGM_BasicMesh target;
    im.ToMesh(target);
    ASSERT_EQ(target.GetFaceCount(), 1);
    auto* written = target.GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->GetInfo(0)->Color, 0x445566u);
}

TEST(IntegerMesh, DumpsShowGridCoordinatesAndNormals)
{
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
    std::vector<std::string> text;
    // Each face gives one line of text. The normal is the unscaled cross product.
    im->SaveToText(text);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0], "Face 0: (0,0,0) - (10,0,0) - (0,10,0), Normal: (0,0,100)");
    std::vector<std::string> stl;
    // A face takes seven lines between the solid and endsolid lines, nine in all for this mesh.
    // The facet normal is written as the raw integers and not as a unit vector.
    im->SaveToASCIISTL(stl);
    const std::vector<std::string> expected = {"solid ascii",           "  facet normal 0 0 100",
                                               "    outer loop",         "      vertex   0 0 0",
                                               "      vertex   10 0 0", "      vertex   0 10 0",
                                               "    endloop",            "  endfacet",
                                               "endsolid"};
    EXPECT_EQ(stl, expected);
}

TEST(IntegerMesh, MemoryUsageCountsRecordsAndNodeEdgeItems)
{
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
    // The base figure is the records in use, three nodes, three edges and one face, and not the
    // capacity of the chunks that hold them.
    const int64_t records = int64_t(sizeof(TIntegerNode)) * 3 + int64_t(sizeof(TIntegerEdge)) * 3 +
                            int64_t(sizeof(TIntegerFace));
    EXPECT_EQ(im->GetMemoryUsage(), records);
    // The node edge lists are optional extra memory. Freeing them must bring the figure back to
    // exactly the records, so nothing of the lists stays counted.
    im->BuildNodeEdgeLists();
    EXPECT_GT(im->GetMemoryUsage(), records);
    im->FreeNodeEdgeLists();
    EXPECT_EQ(im->GetMemoryUsage(), records);
}

// Records come from chunk memory a mesh freed before, which holds old bytes:
// each must still be handed out zero, at a fixed address, and nil outside.
TEST(IntegerMesh, RecordBufferHandsOutZeroRecordsOnReusedChunkMemory)
{
    {
        // The inner scope fills eight huge chunks with 0xFF and gives them back before the buffer
        // under test asks for memory. A record that was not cleared would then show non-null
        // pointers and a tag of -1.
        TRecordChunkAllocator dirty;
        for (int i = 0; i < 8; ++i)
            std::memset(dirty.Allocate(TRecordChunkAllocator::HugeChunkSize), 0xFF,
                        TRecordChunkAllocator::HugeChunkSize);
    }
    TIntegerRecordBuffer<TIntegerFace> faces;
    EXPECT_EQ(faces.GetRecord(0), nullptr);
    constexpr int32_t count = 100000; // beyond the first 2 MiB chunks
    // The address of each record is kept while the buffer grows. Faces and edges point at one
    // another directly, so growth that moved records would leave those links dangling.
    std::vector<TIntegerFace*> added;
    for (int32_t i = 0; i < count; ++i) {
        TIntegerFace* f = faces.Add();
        ASSERT_EQ(f->Edge1, nullptr) << i;
        ASSERT_EQ(f->Edge3, nullptr) << i;
        ASSERT_EQ(f->Box.max.z, 0) << i;
        ASSERT_EQ(f->Tag, 0) << i;
        f->Index = i;
        added.push_back(f);
    }
    EXPECT_EQ(faces.Count(), count);
    // A step of 997 samples about a hundred records spread over the buffer, and the last record is
    // checked separately below.
    for (int32_t i = 0; i < count; i += 997) {
        ASSERT_EQ(faces.GetRecord(i), added[static_cast<size_t>(i)]);
        ASSERT_EQ(faces.GetRecord(i)->Index, i);
    }
    EXPECT_EQ(faces.GetRecord(count - 1)->Index, count - 1);
    EXPECT_EQ(faces.GetRecord(count), nullptr);
    EXPECT_EQ(faces.GetRecord(-1), nullptr);
    // After Clear even index 0 is outside the buffer again. The next Add starts a new first
    // record, so pointers obtained earlier must not be used.
    faces.Clear();
    EXPECT_EQ(faces.Count(), 0);
    EXPECT_EQ(faces.GetRecord(0), nullptr);
    EXPECT_EQ(faces.Add()->Edge2, nullptr);
}

TEST(IntegerMesh, PrimitivesLinkAndUnlinkFacesAndReuseDeletedFaces)
{
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}, {{0, 1, 2}, {2, 1, 3}});
    TIntegerFace* f = im->GetFace(0);
    TIntegerEdge* shared = f->Edge2;
    ASSERT_EQ(IntegerEdgeFaceCount(shared), 2);
    EXPECT_TRUE(IntegerFacesShareEdge(f, im->GetFace(1)));
    EXPECT_TRUE(IntegerFacesShareNode(f, im->GetFace(1)));
    // The edge pointers are taken before the delete, because the same face is rebuilt from them
    // afterwards.
    TIntegerEdge *e1 = f->Edge1, *e2 = f->Edge2, *e3 = f->Edge3;
    im->DeleteFace(f);
    EXPECT_FALSE(IntegerFaceIsLive(f));
    EXPECT_EQ(f->Tag, -1);
    // Deleting a face unlinks it from its edges but leaves the edges alive: the shared edge keeps
    // its other face, and e1 is left with none.
    EXPECT_EQ(IntegerEdgeFaceCount(shared), 1);
    EXPECT_EQ(IntegerEdgeFaceCount(e1), 0);
    // AddFace takes the freed slot before growing the buffer, so the same address and index 0 come
    // back and FaceCount stays at 2. A pointer kept to a deleted face may thus later refer to a
    // different, live face.
    TIntegerFace* again = im->AddFace(e1, e2, e3);
    EXPECT_EQ(again, f);
    EXPECT_EQ(again->Index, 0);
    EXPECT_EQ(IntegerEdgeFaceCount(shared), 2);
    EXPECT_EQ(im->FaceCount(), 2);
    // A third face on an edge would be lost: refused.
    EXPECT_EQ(MessageOf([&] { im->AddFace(shared, e1, e3); }), "topology is not sane");

    im->DeleteEdge(e1);
    EXPECT_FALSE(IntegerEdgeIsLive(e1));
    EXPECT_EQ(im->FreeEdgeCount(), 1);

    // Node 1 lies on the edges 0-1, 1-2 and 1-3. With the first one deleted, two are left for its
    // list.
    im->BuildNodeEdgeLists();
    TIntegerNode* n1 = im->GetNode(1);
    EXPECT_EQ(im->NodeEdges(n1).size(), 2u); // e1 is deleted: only live edges are listed
    TIntegerEdge* extra = im->AddEdge(n1, im->GetNode(0));
    // A newly linked edge goes to the front of the node's list, and unlinking it leaves the two
    // earlier entries.
    im->LinkEdgeToNode(n1, extra);
    EXPECT_EQ(im->NodeEdges(n1).front(), extra);
    im->UnlinkEdgeFromNode(n1, extra);
    EXPECT_EQ(im->NodeEdges(n1).size(), 2u);
}

TEST(IntegerMesh, PositionTreeFindsNodesAndReportsDuplicates)
{
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 0, 0}, {20, 5, 0}}, {{0, 1, 2}, {3, 4, 2}});
    im->BuildNodeEdgeLists();
    // Nodes 1 and 3 both lie at (10, 0, 0). With true the build refuses such a pair. With false it
    // accepts it, and a lookup then answers the node with the lower index.
    EXPECT_EQ(MessageOf([&] { im->BuildPositionTree(true); }), "duplicate node in position tree!");
    im->BuildPositionTree(false);
    EXPECT_EQ(im->FindNodeAt({10, 0, 0}), im->GetNode(1));
    EXPECT_EQ(im->FindNodeAt({10, 1, 0}), nullptr);
    // A node added while the tree exists is entered in it at once, so the lookup that was null
    // just before now finds it without a rebuild.
    TIntegerNode* added = im->AddNode({10, 1, 0});
    EXPECT_EQ(added->Index, 5);
    EXPECT_EQ(im->FindNodeAt({10, 1, 0}), added);
}

TEST(IntegerMesh, CompactLeavesNoDeletedRecordAndNoUnusedNode)
{
    auto f = FloatMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}, {20, 0, 0}, {50, 50, 50}},
                       {{0, 1, 2}, {2, 1, 3}, {1, 4, 3}});
    f->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredFaces>(f->GetFaceCount()));
    auto* colours = f->GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    for (int32_t i = 0; i < 3; ++i)
        colours->GetInfo(i)->Color = 0x100u + static_cast<uint32_t>(i);
    TIntegerMesh im(*f, 1.0f, false);
    // Drop the first face and its two border edges; node 0 and node 5 end
    // up without edges.
    TIntegerFace* first = im.GetFace(0);
    // Both edges are read from the face while it is still alive. Edge2, the edge 1-2, is left out
    // because face (2, 1, 3) still needs it.
    TIntegerEdge* a = first->Edge1;
    TIntegerEdge* c = first->Edge3;
    im.DeleteFace(first);
    im.DeleteEdge(a);
    im.DeleteEdge(c);
    // The volume sum is taken after the deletions and before compacting, so any difference below
    // can come only from Compact itself.
    const __int128 before = SixVolume(im);
    // Of six nodes, 0 and 5 have no edge left, so four stay. Seven edges less two make five, and
    // three faces less one make two. Compact renumbers and may move records, so indices and
    // pointers from before must not be used afterwards.
    im.Compact(2);
    EXPECT_EQ(im.NodeCount(), 4);
    EXPECT_EQ(im.EdgeCount(), 5);
    EXPECT_EQ(im.FaceCount(), 2);
    EXPECT_EQ(im.FreeEdgeCount(), 0);
    EXPECT_EQ(im.FreeFaceCount(), 0);
    EXPECT_TRUE(im.IsSane());
    EXPECT_EQ(SixVolume(im), before);
    std::vector<int32_t> uses(static_cast<size_t>(im.NodeCount()), 0);
    for (int32_t i = 0; i < im.EdgeCount(); ++i) {
        const TIntegerEdge* e = im.GetEdge(i);
        ASSERT_TRUE(IntegerEdgeIsLive(e));
        EXPECT_EQ(e->Index, i);
        // Comparing addresses as well as indices catches a link that still points at the place a
        // record had before it was moved.
        EXPECT_EQ(e->Node1, im.GetNode(e->Node1->Index));
        ++uses[static_cast<size_t>(e->Node1->Index)];
        ++uses[static_cast<size_t>(e->Node2->Index)];
        for (const TIntegerFace* g : {e->Face1, e->Face2}) {
            if (g != nullptr) {
                EXPECT_EQ(g, im.GetFace(g->Index));
            }
        }
    }
    for (int32_t u : uses)
        EXPECT_GT(u, 0);
    for (int32_t i = 0; i < im.FaceCount(); ++i) {
        ASSERT_TRUE(IntegerFaceIsLive(im.GetFace(i)));
        EXPECT_EQ(im.GetFace(i)->Index, i);
    }
    TQGM_BasicMesh target;
    im.ToMesh(target);
    auto* written = target.GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    ASSERT_NE(written, nullptr);
    // Source faces 1 and 2 slide down to 0 and 1, and their colours 0x101 and 0x102 must slide
    // with them. A channel left in place would show 0x100 first.
    EXPECT_EQ(written->GetInfo(0)->Color, 0x101u);
    EXPECT_EQ(written->GetInfo(1)->Color, 0x102u);
    EXPECT_EQ(MessageOf([&] { im.Compact(1); }), "invalid compact mode");
}

TEST(IntegerMesh, DeletedMarkersAreSharedConstants)
{
    // The markers form a chain from face to edge to node with index -1 at each level. Code that
    // follows a marker's links reaches a real record and reads -1 instead of following a null
    // pointer. There is one marker of each kind, so addresses can be compared.
    EXPECT_EQ(IntegerDeletedNodeMarker->Index, -1);
    EXPECT_EQ(IntegerDeletedEdgeMarker->Node1, IntegerDeletedNodeMarker);
    EXPECT_EQ(IntegerDeletedEdgeMarker->Node2, IntegerDeletedNodeMarker);
    EXPECT_EQ(IntegerDeletedEdgeMarker->Index, -1);
    EXPECT_EQ(IntegerDeletedFaceMarker->Edge1, IntegerDeletedEdgeMarker);
    EXPECT_EQ(IntegerDeletedFaceMarker->Edge3, IntegerDeletedEdgeMarker);
    EXPECT_EQ(IntegerDeletedFaceMarker->Index, -1);
    EXPECT_FALSE(IntegerEdgeIsLive(IntegerDeletedEdgeMarker));
    EXPECT_FALSE(IntegerFaceIsLive(IntegerDeletedFaceMarker));
}

TEST(IntegerMesh, PointToFrameUsesTheProjectionOfTheDominantAxis)
{
    // Face in the plane z = 0 (dominant axis 2): 2D x is axis 1, 2D y axis 0.
    auto im = IntMesh({{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}, {{0, 1, 2}});
    TGF2DPoint uv;
    // The frame has its origin at corner a, with b at (1, 0) and c at (0, 1). The point (2, 3, 0)
    // lies 3/10 of the way towards b = (0, 10, 0) and 2/10 towards c = (10, 0, 0), hence (0.3,
    // 0.2).
    IntegerFacePointToFrame(im->GetFace(0), {2.0f, 3.0f, 0.0f}, uv, 1.0f);
    EXPECT_NEAR(uv.x, 0.3f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.2f, 1e-6f);
    TGF2DPoint a, b, c;
    IntegerFacePointsToFrame(im->GetFace(0), {0, 0, 0}, {0, 10, 0}, {10, 0, 0}, a, b, c, 1.0f);
    EXPECT_NEAR(b.x, 1.0f, 1e-6f);
    EXPECT_NEAR(c.y, 1.0f, 1e-6f);
    EXPECT_NEAR(a.x + a.y, 0.0f, 1e-6f);
}

TEST(IntegerMesh, NodesAreFoundAlsoWhenTheirTagsHoldSomethingElse)
{
    auto f = Square();
    f->SetNodeTags(7); // an algorithm's marks instead of the indices
    // If the tags were taken as indices unchecked, each corner would ask for node 7 of a mesh with
    // four nodes. The corners of face 1 must still come out as 2, 1 and 3.
    TIntegerMesh im(*f, 1.0f, false);
    ASSERT_EQ(im.FaceCount(), 2);
    TIntegerNode *a, *b, *c;
    IntegerFaceNodes(im.GetFace(1), a, b, c);
    EXPECT_EQ(a->Index, 2);
    EXPECT_EQ(b->Index, 1);
    EXPECT_EQ(c->Index, 3);
    EXPECT_EQ(c->X, 10);
}

namespace {

// The grid values, ends and face links the copy must give, worked out from
// the float mesh alone: dead records keep their slot with KeepDeleted and
// are dropped otherwise, the first face on an edge is its Face1.
void ExpectCopyOf(TQGM_BasicMesh& F, const TIntegerMesh& M, float Scale, bool KeepDeleted)
{
    // The counts are asserted before any record is read, since a getter answers null past the end.
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(M.NodeCount(), F.GetNodeCount());
    // Nodes are identified by address, so the expected indices do not depend on the tags that the
    // conversion itself may use.
    std::unordered_map<const TMeshNode*, int32_t> nodeIndex;
    for (int32_t i = 0; i < F.GetNodeCount(); ++i) {
        const TMeshNode* s = F.GetNode(i);
        nodeIndex[s] = i;
        const TIntegerNode* n = M.GetNode(i);
        auto grid = [Scale](float C) {
            return static_cast<int32_t>(std::floor(static_cast<long double>(C) / static_cast<long double>(Scale)));
        };
        ASSERT_EQ(n->Index, i);
        ASSERT_EQ(n->X, grid(s->X)) << i;
        ASSERT_EQ(n->Y, grid(s->Y)) << i;
        ASSERT_EQ(n->Z, grid(s->Z)) << i;
    }
    // Maps a source edge index to its slot in the copy, with -1 for an edge that was dropped. If
    // source edge 3 is dropped, source edge 4 is expected in slot 3.
    std::vector<int32_t> edgeAt(static_cast<size_t>(F.GetEdgeCount()), -1);
    int32_t edges = 0, deadEdges = 0;
    for (int32_t i = 0; i < F.GetEdgeCount(); ++i) {
        const TMeshEdge* s = F.GetEdge(i);
        if (!IsEdgeLive(s) && !KeepDeleted)
            continue;
        edgeAt[static_cast<size_t>(i)] = edges;
        const TIntegerEdge* e = M.GetEdge(edges++);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->Index, edges - 1);
        ASSERT_EQ(e->Tag, 0);
        if (!IsEdgeLive(s)) {
            ++deadEdges;
            ASSERT_FALSE(IntegerEdgeIsLive(e));
            continue;
        }
        ASSERT_EQ(e->Node1->Index, nodeIndex.at(s->Node1)) << i;
        ASSERT_EQ(e->Node2->Index, nodeIndex.at(s->Node2)) << i;
    }
    ASSERT_EQ(M.EdgeCount(), edges);
    EXPECT_EQ(M.FreeEdgeCount(), deadEdges);
    // Both lists start with null for each edge, so an edge without faces, dead ones included, is
    // also checked to have no face link.
    std::vector<const TIntegerFace*> face1(static_cast<size_t>(edges), nullptr), face2 = face1;
    int32_t faces = 0, deadFaces = 0;
    for (int32_t i = 0; i < F.GetFaceCount(); ++i) {
        const TMeshFace* s = F.GetFace(i);
        if (!IsFaceLive(s) && !KeepDeleted)
            continue;
        const TIntegerFace* f = M.GetFace(faces++);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->Index, faces - 1);
        ASSERT_EQ(f->Group, 0);
        ASSERT_EQ(f->Box.min.x | f->Box.max.z, 0);
        if (!IsFaceLive(s)) {
            ++deadFaces;
            ASSERT_FALSE(IntegerFaceIsLive(f));
            ASSERT_EQ(f->Tag, -1);
            continue;
        }
        ASSERT_EQ(f->Tag, 0);
        const TMeshEdge* se[3] = {s->Edge1, s->Edge2, s->Edge3};
        const TIntegerEdge* fe[3] = {f->Edge1, f->Edge2, f->Edge3};
        // Faces are visited in ascending order, so the lower face index on an edge lands in face1
        // and the next in face2. Shares on threads must reproduce this order whichever finishes
        // first.
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t e = edgeAt[static_cast<size_t>(se[k]->Index)];
            ASSERT_EQ(fe[k]->Index, e) << i;
            (face1[static_cast<size_t>(e)] == nullptr ? face1 : face2)[static_cast<size_t>(e)] = f;
        }
    }
    ASSERT_EQ(M.FaceCount(), faces);
    EXPECT_EQ(M.FreeFaceCount(), deadFaces);
    for (int32_t i = 0; i < edges; ++i) {
        ASSERT_EQ(M.GetEdge(i)->Face1, face1[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(M.GetEdge(i)->Face2, face2[static_cast<size_t>(i)]) << i;
    }
}

} // namespace

// From 131,072 nodes, edges or faces the copy writes its records in shares
// on threads; each must land where the plain copy puts it, dead records
// kept or dropped, and faulty input must raise what the plain copy raises.
TEST(IntegerMesh, LargeMeshesAreCopiedRecordForRecord)
{
    struct Case {
        const char* Name;
        std::function<void(TQGM_BasicMesh&)> Spoil;
        const char* Message;
    };
    // Lends an edge that belongs to no tested mesh, for the last case.
    TQGM_BasicMesh other;
    other.AddNodeXYZ(0, 0, 0);
    other.AddNodeXYZ(1, 0, 0);
    // Two faults sit on the last node, so the last share has to report them. At scale 0.3, 1.0e9
    // gives about 3.3e9, beyond 2^29, while 40000 gives about 133,333, which is in range but much
    // farther than 31999 from its neighbours.
    const Case cases[] = {
        {"clean", [](TQGM_BasicMesh&) {}, ""},
        {"dead edges and faces",
         [](TQGM_BasicMesh& F) {
             // An early edge goes with its faces, so every later record
             // moves when dead ones are dropped.
             TMeshEdge* e = F.GetEdge(3);
             // Both face links are copied before anything is marked, so the loop does not depend
             // on what marking a face does to its edge.
             TMeshFace* around[2] = {e->Face1, e->Face2};
             for (TMeshFace* x : around)
                 if (x != nullptr)
                     meshtest::MarkFaceDeleted(F, x);
             meshtest::MarkEdgeDeleted(e);
             meshtest::MarkFaceDeleted(F, F.GetFace(F.GetFaceCount() / 2));
             // A dead edge at the very end as well: the record counts must come out right when the
             // last slot is the one dropped.
             meshtest::MarkEdgeDeleted(F.AddEdge(F.GetNode(0), F.GetNode(5)));
         },
         ""},
        {"far node", [](TQGM_BasicMesh& F) { F.GetNode(F.GetNodeCount() - 1)->X = 1.0e9f; },
         "coordinate out of range"},
        {"long edge", [](TQGM_BasicMesh& F) { F.GetNode(F.GetNodeCount() - 1)->X = 40000.0f; },
         "invalid edge length"},
        {"third face on an edge",
         [](TQGM_BasicMesh& F) {
             // The new face repeats the edges of face 7. An edge has room for two faces, so the
             // edges face 7 shares with a neighbour would need a third.
             const TMeshFace* f = F.GetFace(7);
             F.AddFace(f->Edge1, f->Edge2, f->Edge3);
         },
         "topology is not sane"},
        {"face on an edge of another mesh",
         [&other](TQGM_BasicMesh& F) {
             TMeshFace* f = F.GetFace(F.GetFaceCount() - 3);
             TMeshEdge* foreign = other.AddEdge(other.GetNode(0), other.GetNode(1));
             // The foreign edge gets the index of the edge it replaces. A lookup by index alone
             // would accept it, and only comparing the addresses shows that it is not this mesh's
             // edge.
             foreign->Index = f->Edge2->Index;
             f->Edge2 = foreign;
         },
         "topology is not sane"},
    };
    // 371 x 371 nodes, 410,700 edges and 273,800 faces.
    auto clean = meshtest::Grid(370);
    // 4 << 15 is 131,072 and 371 x 371 is 137,641. The guard keeps a smaller grid from quietly
    // bypassing the path on threads.
    ASSERT_GE(clean->GetNodeCount(), 4 << 15);
    for (const Case& c : cases)
        for (const bool keep : {false, true}) {
            // Spoil changes the mesh, so each case and each keep setting starts from a new clone.
            // The clone keeps the indices, which the cases use to pick their records.
            auto f = TQGM_BasicMesh::CloneKeepingIndices(*clean);
            c.Spoil(*f);
            if (*c.Message != '\0') {
                EXPECT_EQ(MessageOf([&] { TIntegerMesh im(*f, 0.3f, keep); }), c.Message) << c.Name;
                continue;
            }
            // 0.3 has no short binary form: the grid values are no exact
            // quotients.
            TIntegerMesh im(*f, 0.3f, keep);
            SCOPED_TRACE(std::string(c.Name) + (keep ? ", kept" : ", dropped"));
            ExpectCopyOf(*f, im, 0.3f, keep);
        }
}

// A large mesh is asked in shares on threads: a degenerate face in the
// first or the last share is found as in a small one.
TEST(IntegerMesh, LargeMeshesFindTheirOneDegenerateFace)
{
    constexpr int N = 370;
    struct Case {
        const char* Name;
        // -1 leaves the grid as it is. Otherwise this node is moved in X and Y, and the Z of
        // Position is not applied.
        int32_t Node;
        TVector3f Position;
        bool Degenerate;
    };
    // Node 0 onto the line y = 1 of its upper face, the last node onto the
    // line y = N - 1 of its lower face.
    const Case cases[] = {{"none", -1, {}, false},
                          {"first", 0, {-1, 1, 0}, true},
                          {"last", (N + 1) * (N + 1) - 1, {N + 1, N - 1, 0}, true}};
    for (const Case& c : cases) {
        auto f = meshtest::Grid(N);
        if (c.Node >= 0) {
            // The moved node comes onto the line through the other two corners of one face, which
            // gives a zero cross product. It moves by only about a unit, so the edges stay far
            // below the length limit and the conversion succeeds.
            f->GetNode(c.Node)->X = c.Position.x;
            f->GetNode(c.Node)->Y = c.Position.y;
        }
        TIntegerMesh im(*f, 1.0f, false);
        ASSERT_GE(im.FaceCount(), 4 << 15);
        EXPECT_EQ(im.HasDegenerateFaces(), c.Degenerate) << c.Name;
    }
}

namespace {

// The same records with the same indices, links and fields.
void ExpectSameMesh(const TIntegerMesh& A, const TIntegerMesh& B)
{
    // Equal counts are required first, because the loops below read both meshes at the same index
    // without a null check.
    ASSERT_EQ(A.NodeCount(), B.NodeCount());
    ASSERT_EQ(A.EdgeCount(), B.EdgeCount());
    ASSERT_EQ(A.FaceCount(), B.FaceCount());
    EXPECT_EQ(A.FreeEdgeCount(), B.FreeEdgeCount());
    EXPECT_EQ(A.FreeFaceCount(), B.FreeFaceCount());
    ASSERT_EQ(A.Information() != nullptr, B.Information() != nullptr);
    if (A.Information() != nullptr) {
        // Only the number of channels is compared here, not their contents.
        EXPECT_EQ(A.Information()->GetChannelCount(), B.Information()->GetChannelCount());
    }
    for (int32_t i = 0; i < A.NodeCount(); ++i) {
        const TIntegerNode *a = A.GetNode(i), *b = B.GetNode(i);
        ASSERT_TRUE(a->X == b->X && a->Y == b->Y && a->Z == b->Z && a->Index == b->Index) << "node " << i;
    }
    // The two meshes have separate records, so links are compared by index. A missing face becomes
    // -1, which no live face has.
    auto faceIndex = [](const TIntegerFace* F) { return F == nullptr ? -1 : F->Index; };
    for (int32_t i = 0; i < A.EdgeCount(); ++i) {
        const TIntegerEdge *a = A.GetEdge(i), *b = B.GetEdge(i);
        ASSERT_EQ(a->Node1->Index, b->Node1->Index) << "edge " << i;
        ASSERT_EQ(a->Node2->Index, b->Node2->Index) << "edge " << i;
        ASSERT_EQ(a->Index, b->Index) << "edge " << i;
        ASSERT_EQ(a->Tag, b->Tag) << "edge " << i;
        ASSERT_EQ(faceIndex(a->Face1), faceIndex(b->Face1)) << "edge " << i;
        ASSERT_EQ(faceIndex(a->Face2), faceIndex(b->Face2)) << "edge " << i;
    }
    for (int32_t i = 0; i < A.FaceCount(); ++i) {
        const TIntegerFace *a = A.GetFace(i), *b = B.GetFace(i);
        ASSERT_EQ(a->Edge1->Index, b->Edge1->Index) << "face " << i;
        ASSERT_EQ(a->Edge2->Index, b->Edge2->Index) << "face " << i;
        ASSERT_EQ(a->Edge3->Index, b->Edge3->Index) << "face " << i;
        ASSERT_TRUE(a->Index == b->Index && a->Group == b->Group && a->Tag == b->Tag) << "face " << i;
        ASSERT_EQ(std::memcmp(&a->Box, &b->Box, sizeof(a->Box)), 0) << "face " << i;
    }
}

// What the runner's append leaves in a part's node tags.
void TagNodesWithIndex(TQGM_BasicMesh& M)
{
    // FromParts relies on these tags and gives null when they are not the node indices, so this
    // must run on each part before the call.
    for (int32_t i = 0; i < M.GetNodeCount(); ++i)
        M.GetNode(i)->Tag = i;
}

// X is the offset on all three axes, so Cube(5, 10) reaches from (5, 5, 5) to (15, 15, 15) and
// overlaps Cube(0, 10). Each cube has 8 nodes, 18 edges and 12 faces.
std::unique_ptr<TQGM_BasicMesh> Cube(float X, float Size)
{
    return meshtest::MeshOf(meshtest::CubeCorners({X, X, X}, Size), meshtest::CubeTriangles());
}

} // namespace

TEST(IntegerMesh, FromPartsMakesWhatTheConstructorMakesOfTheAppendedParts)
{
    auto a = Cube(0, 10);
    // No edge uses it: the append drops it, off the grid as it is.
    a->AddNodeXYZ(1e12f, 0, 0);
    auto b = Cube(5, 10);
    // The shifts are whole numbers, so at scale 1 the moved nodes still land on the grid exactly.
    const std::unique_ptr<TMMatrix> move = TMMatrix::CreateTranslationXYZ(3, -2, 7);
    const std::vector<TIntegerMesh::TPart> parts = {{a.get(), nullptr, false}, {b.get(), move.get(), true}};
    TQGM_BasicMesh copy;
    std::vector<int32_t> edgeTags;
    for (const TIntegerMesh::TPart& p : parts) {
        // Tags are set before the append and each part is added in the order FromParts will use,
        // so the indices of the two results can be compared one for one.
        TagNodesWithIndex(*p.Records);
        copy.AddMesh(*p.Records, p.Matrix, p.Flip);
    }
    for (const TIntegerMesh::TPart& p : parts)
        for (int32_t i = 0; i < p.Records->GetEdgeCount(); ++i) {
            // The tags left by the append are stored and then overwritten with -5. The check at
            // the end can therefore pass only if FromParts writes the same tags itself.
            edgeTags.push_back(p.Records->GetEdge(i)->Tag);
            p.Records->GetEdge(i)->Tag = -5;
        }
    const TIntegerMesh expected(copy, 1.0f, false);
    std::vector<int32_t> nodeCounts;
    // Starts as the opposite of the expected answer, so a call that never wrote it would be
    // noticed.
    bool agree = false;
    const std::unique_ptr<TIntegerMesh> made = TIntegerMesh::FromParts(parts, 1.0f, &nodeCounts, &agree);
    ASSERT_NE(made, nullptr);
    ExpectSameMesh(*made, expected);
    // The first cube had nine nodes, and the one without an edge is not counted. The counts are
    // those of the nodes that reached the result, not those of the parts.
    EXPECT_EQ(nodeCounts, (std::vector<int32_t>{8, 8}));
    EXPECT_TRUE(agree);
    // The second part's faces run the other way round.
    EXPECT_EQ(made->GetFace(12)->Edge1->Index, expected.GetFace(12)->Edge1->Index);
    // Face 12 is the first face of the second part, whose edges start at 18. Flipping exchanges
    // Edge1 and Edge2, so the flipped face begins with what was Edge2 in the source.
    EXPECT_EQ(made->GetFace(12)->Edge1->Index - 18, b->GetFace(0)->Edge2->Index);
    size_t k = 0;
    for (const TIntegerMesh::TPart& p : parts)
        for (int32_t i = 0; i < p.Records->GetEdgeCount(); ++i)
            EXPECT_EQ(p.Records->GetEdge(i)->Tag, edgeTags[k++]);
}

TEST(IntegerMesh, FromPartsLeavesToTheCopyWhatTheCopyOrTheConstructorWouldDecide)
{
    struct TCase {
        const char* Name;
        std::function<std::unique_ptr<TQGM_BasicMesh>()> Part;
    };
    // Each case holds something FromParts declines by returning null instead of raising. The
    // caller then has to append the parts and use the constructor, which decides or raises: a
    // 40000 long edge, for example, gives "invalid edge length" there.
    const std::vector<TCase> cases = {
        {"dead face",
         [] {
             auto m = Cube(0, 10);
             meshtest::MarkFaceDeleted(*m, m->GetFace(3));
             return m;
         }},
        {"node off the grid",
         [] {
             // Floats near 6e8 lie 64 apart; the grid ends at 2^29 - 1.
             return meshtest::MeshOf({{6e8f, 0, 0}, {6e8f + 64, 0, 0}, {6e8f, 64, 0}}, {{0, 1, 2}});
         }},
        {"edge too long", [] { return meshtest::MeshOf({{0, 0, 0}, {40000, 0, 0}, {0, 10, 0}}, {{0, 1, 2}}); }},
        {"node tags not the indices",
         [] {
             auto m = Cube(0, 10);
             m->SetNodeTags(7);
             return m;
         }},
    };
    for (const TCase& c : cases) {
        // A sound part goes first, so one unsuitable part is enough to decline the whole list and
        // nothing half built is handed over.
        auto first = Cube(20, 10);
        TagNodesWithIndex(*first);
        auto m = c.Part();
        // The tag case must keep its 7s. The others get proper tags, so that their own fault is
        // the only reason for null.
        if (std::string(c.Name) != "node tags not the indices")
            TagNodesWithIndex(*m);
        EXPECT_EQ(TIntegerMesh::FromParts({{first.get(), nullptr, false}, {m.get(), nullptr, false}}, 1.0f), nullptr)
            << c.Name;
    }
}

TEST(IntegerMesh, FromPartsTellsWhetherFacesAcrossEveryEdgeAgree)
{
    auto a = Cube(0, 10), b = Cube(20, 10);
    TagNodesWithIndex(*a);
    TagNodesWithIndex(*b);
    // One face of the second cube turned over: it runs each of its edges
    // the way its neighbour does.
    TMeshFace* f = b->GetFace(4);
    // Exchanging the first two edges reverses the order of the corners, from a, b, c to c, b, a,
    // and leaves all links valid. The mesh stays sane and only the direction of this face is
    // wrong.
    std::swap(f->Edge1, f->Edge2);
    // A flip turns all faces of a part together, so it neither creates nor cures a disagreement
    // between neighbours. The answer has to be the same for both settings.
    for (const bool flip : {false, true}) {
        bool agree = true;
        const auto made = TIntegerMesh::FromParts({{a.get(), nullptr, flip}, {b.get(), nullptr, !flip}}, 1.0f,
                                                  nullptr, &agree);
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(agree) << flip;
        // Preset to the wrong answer again. The first cube alone has no turned face, so the call
        // must set it to true.
        agree = false;
        ASSERT_NE(TIntegerMesh::FromParts({{a.get(), nullptr, flip}}, 1.0f, nullptr, &agree), nullptr);
        EXPECT_TRUE(agree) << flip;
    }
}
