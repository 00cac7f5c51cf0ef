#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "tests/mesh/boolean/IntegerMeshTestUtil.h"
#include "tests/mesh/model/AdvancedMeshTestUtil.h"

using namespace intmeshtest;

namespace {

std::string MessageOf(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

bool EdgeJoins(const TIntegerEdge* E, int32_t A, int32_t B)
{
    return (E->Node1->Index == A && E->Node2->Index == B) || (E->Node1->Index == B && E->Node2->Index == A);
}

// The fin: two collinear faces A-M-B over the same three nodes, sharing the
// long edge A-B, each with its own side edges; one real triangle on every
// side edge (Y, Z above, X, W below).
std::unique_ptr<TQGM_BasicMesh> Fin()
{
    // Nodes: 0 A, 1 M, 2 B, 3 C (above), 4 D (below).
    const std::vector<TInt32Vector> p = {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {5, 5, 0}, {5, -5, 0}};
    // Edges: 0 AB, 1 AM1, 2 MB1, 3 AM2, 4 MB2, 5 AC, 6 MC, 7 BC, 8 AD, 9 MD, 10 BD.
    const std::vector<std::array<int, 2>> e = {{0, 2}, {0, 1}, {1, 2}, {1, 0}, {2, 1}, {0, 3},
                                               {1, 3}, {2, 3}, {0, 4}, {1, 4}, {2, 4}};
    const std::vector<Tri> f = {
        {1, 2, 0},  // F1: A -> M -> B -> A
        {0, 4, 3},  // F2: A -> B -> M -> A
        {1, 5, 6},  // Y on AM1: M, A, C
        {2, 6, 7},  // Z on MB1
        {3, 9, 8},  // X on AM2
        {4, 10, 9}, // W on MB2
    };
    return ExplicitMesh(p, e, f);
}

} // namespace

TEST(IntegerMeshDegenerateFaces, MeshWithoutDegenerateFacesIsUnchanged)
{
    auto im = IntMesh(CubePoints(100), meshtest::CubeTriangles());
    const __int128 volume = SixVolume(*im);
    im->RemoveDegenerateFaces();
    EXPECT_EQ(LiveFaceCount(*im), 12);
    EXPECT_EQ(LiveEdgeCount(*im), 18);
    EXPECT_EQ(SixVolume(*im), volume);
    EXPECT_EQ(volume, 6 * 100 * 100 * 100);
    EXPECT_EQ(im->FlipCount(), 0);
    EXPECT_EQ(im->MaxKey(), 3 * 100 * 100 + 100);
    EXPECT_FALSE(im->HasNodeEdgeLists());
}

TEST(IntegerMeshDegenerateFaces, OnlyNodesOnTheSameGridPointAreMerged)
{
    struct Case {
        int32_t Base;  // x of the first triangle
        int32_t Shift; // x offset of the second triangle
        bool Merged;
    };
    // Beyond 2^24 neighbouring grid values coincide as singles: the
    // comparison must stay on the integers.
    const Case cases[] = {{1000, 1, false}, {1000, 0, true}, {1 << 25, 1, false}, {1 << 25, 0, true},
                          {-(1 << 28), 1, false}};
    for (const Case& c : cases) {
        TQGM_BasicMesh empty;
        TIntegerMesh im(empty, 1.0f, false);
        TIntegerNode* n[6];
        for (int k = 0; k < 2; ++k) {
            const int32_t x = c.Base + k * c.Shift;
            n[3 * k + 0] = im.AddNode({x, 0, 0});
            n[3 * k + 1] = im.AddNode({x, 10, 0});
            n[3 * k + 2] = im.AddNode({x, 0, 10 + 5 * k});
        }
        for (int k = 0; k < 2; ++k) {
            TIntegerEdge* a = im.AddEdge(n[3 * k], n[3 * k + 1]);
            TIntegerEdge* b = im.AddEdge(n[3 * k + 1], n[3 * k + 2]);
            TIntegerEdge* d = im.AddEdge(n[3 * k + 2], n[3 * k]);
            im.AddFace(a, b, d);
        }
        im.RemoveDegenerateFaces();
        const TIntegerFace* second = im.GetFace(1);
        ASSERT_TRUE(IntegerFaceIsLive(second));
        TIntegerNode *a, *b, *d;
        IntegerFaceNodes(second, a, b, d);
        EXPECT_EQ(a == n[0], c.Merged) << c.Base << " " << c.Shift;
        EXPECT_EQ(b == n[1], c.Merged) << c.Base << " " << c.Shift;
        EXPECT_EQ(a == n[3], !c.Merged) << c.Base << " " << c.Shift;
    }
}

TEST(IntegerMeshDegenerateFaces, CoincidentNodesMergeAndTheirSliversVanish)
{
    // A square fan around the centre, whose centre exists twice (P, Q) with
    // a zero-length edge between them and a sliver on each side of it.
    const std::vector<TInt32Vector> p = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {5, 5, 0}, {5, 5, 0}};
    enum { A, B, C, D, P, Q };
    auto im = IntMesh(p, {{A, B, P}, {B, Q, P}, {B, C, Q}, {C, D, Q}, {D, P, Q}, {D, A, P}});
    ASSERT_EQ(im->DegenerateFaceKey(im->GetFace(1)), -3);
    im->RemoveDegenerateFaces();
    EXPECT_EQ(LiveFaceCount(*im), 4);
    EXPECT_FALSE(im->HasDegenerateFaces());
    EXPECT_TRUE(im->IsSane());
    EXPECT_FALSE(IntegerFaceIsLive(im->GetFace(1)));
    EXPECT_FALSE(IntegerFaceIsLive(im->GetFace(4)));
    // The neighbours of the slivers now meet across the remaining edges.
    for (int32_t i : {0, 2, 3, 5}) {
        const TIntegerFace* f = im->GetFace(i);
        ASSERT_TRUE(IntegerFaceIsLive(f));
        EXPECT_EQ(IntegerFaceNodePosition(f, im->GetNode(Q)), -1);
        EXPECT_NE(IntegerFaceNodePosition(f, im->GetNode(P)), -1);
        for (const TIntegerEdge* e : {f->Edge1, f->Edge2, f->Edge3})
            if (EdgeJoins(e, P, A) || EdgeJoins(e, P, B) || EdgeJoins(e, P, C) || EdgeJoins(e, P, D)) {
                EXPECT_EQ(IntegerEdgeFaceCount(e), 2);
            }
    }
    EXPECT_EQ(SixVolume(*im), 0);
}

TEST(IntegerMeshDegenerateFaces, SliverOnANeighboursEdgeGoesByOneFlip)
{
    // M lies on A-B: the sliver M, B, A and the triangle A, B, C share A-B.
    const std::vector<TInt32Vector> p = {{0, 0, 0}, {10, 0, 0}, {4, 0, 0}, {5, 5, 0}};
    enum { A, B, M, C };
    auto im = IntMesh(p, {{M, B, A}, {A, B, C}});
    im->ComputeMaxKey();
    EXPECT_EQ(im->DegenerateFaceKey(im->GetFace(0)), -1);
    EXPECT_EQ(im->DegenerateFaceKey(im->GetFace(1)), -4);
    TIntegerEdge* ab = im->GetFace(0)->Edge2;
    ASSERT_TRUE(EdgeJoins(ab, A, B));
    im->RemoveDegenerateFaces();
    EXPECT_EQ(im->FlipCount(), 1);
    EXPECT_EQ(LiveFaceCount(*im), 2);
    EXPECT_FALSE(im->HasDegenerateFaces());
    EXPECT_TRUE(EdgeJoins(ab, M, C) || EdgeJoins(ab, C, M));
    // Both new faces keep the orientation of the old ones (+z).
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_GT(IntegerFaceNormal(im->GetFace(i)).z, 0);
    // The second record was reused first.
    EXPECT_EQ(im->FaceCount(), 2);
}

TEST(IntegerMeshDegenerateFaces, DegenerateFaceOnAnOpenBorderIsDeleted)
{
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {3, 0, 0}, {5, 5, 0}}, {{0, 2, 1}, {0, 3, 2}});
    im->ComputeMaxKey();
    EXPECT_EQ(im->DegenerateFaceKey(im->GetFace(0)), -2);
    im->RemoveDegenerateFaces();
    EXPECT_FALSE(IntegerFaceIsLive(im->GetFace(0)));
    EXPECT_TRUE(IntegerFaceIsLive(im->GetFace(1)));
    EXPECT_EQ(im->FlipCount(), 0);
}

TEST(IntegerMeshDegenerateFaces, FinVanishesAndItsNeighboursAreStitched)
{
    auto f = Fin();
    TIntegerMesh im(*f, 1.0f, false);
    im.ComputeMaxKey();
    EXPECT_EQ(im.DegenerateFaceKey(im.GetFace(0)), im.MaxKey() - 100);
    TIntegerEdge* am1 = im.GetEdge(1);
    TIntegerEdge* mb1 = im.GetEdge(2);
    im.RemoveDegenerateFaces();
    EXPECT_EQ(LiveFaceCount(im), 4);
    EXPECT_FALSE(im.HasDegenerateFaces());
    EXPECT_TRUE(im.IsSane());
    EXPECT_EQ(IntegerEdgeFaceCount(am1), 2);
    EXPECT_EQ(IntegerEdgeFaceCount(mb1), 2);
    // The long edge and the lower side edges stay behind, live but bare.
    for (int32_t i : {0, 3, 4}) {
        EXPECT_TRUE(IntegerEdgeIsLive(im.GetEdge(i)));
        EXPECT_EQ(IntegerEdgeFaceCount(im.GetEdge(i)), 0);
    }
    const TIntegerFace* x = im.GetFace(4);
    EXPECT_TRUE(x->Edge1 == am1 || x->Edge2 == am1 || x->Edge3 == am1);
    TQGM_BasicMesh target;
    im.ToMesh(target);
    EXPECT_EQ(target.GetEdgeCount(), 8);
    EXPECT_TRUE(target.IsTopologySane());
}

TEST(IntegerMeshDegenerateFaces, KeysOrderBorderSliversBeforeTheLongestFins)
{
    // One mesh with a face of every key: a zero-length edge (-3), a sliver
    // on an open border (-2), a sliver on a real triangle (-1) and two fins
    // of long edges 10 and 20 (MaxKey - 100 and MaxKey - 400).
    auto m = Fin();
    const int32_t longFinFace = m->GetFaceCount();
    {
        auto twice = Fin();
        const int32_t base = m->GetNodeCount();
        for (int32_t i = 0; i < twice->GetNodeCount(); ++i) {
            const TMeshNode* n = twice->GetNode(i);
            m->AddNodeXYZ(2 * n->X, 2 * n->Y + 100, n->Z);
        }
        std::vector<TMeshEdge*> edges;
        for (int32_t i = 0; i < twice->GetEdgeCount(); ++i) {
            const TMeshEdge* e = twice->GetEdge(i);
            edges.push_back(m->AddEdge(m->GetNode(base + e->Node1->Tag), m->GetNode(base + e->Node2->Tag)));
        }
        for (int32_t i = 0; i < twice->GetFaceCount(); ++i) {
            const TMeshFace* f = twice->GetFace(i);
            m->AddFace(edges[static_cast<size_t>(f->Edge1->Index)], edges[static_cast<size_t>(f->Edge2->Index)],
                       edges[static_cast<size_t>(f->Edge3->Index)]);
        }
    }
    const int32_t zeroEdgeFace = m->GetFaceCount();
    meshtest::AddTriangles(*m, {{0, 0, 120}, {0, 0, 120}, {5, 0, 120}}, {{0, 1, 2}});
    const int32_t borderFace = m->GetFaceCount();
    meshtest::AddTriangles(*m, {{0, 0, 50}, {3, 0, 50}, {10, 0, 50}}, {{0, 1, 2}});
    const int32_t sliverFace = m->GetFaceCount();
    meshtest::AddTriangles(*m, {{0, 0, 80}, {10, 0, 80}, {4, 0, 80}, {5, 5, 80}}, {{2, 1, 0}, {0, 1, 3}});
    TIntegerMesh im(*m, 1.0f, false);
    im.ComputeMaxKey();
    const int64_t maxKey = im.MaxKey();
    EXPECT_EQ(maxKey, 20 * 20 + 115 * 115 + 120 * 120 + 100); // box (0, -5, 0) .. (20, 110, 120)
    struct Case {
        int32_t Face;
        int64_t Key;
    };
    const Case cases[] = {{zeroEdgeFace, -3}, {borderFace, -2},         {sliverFace, -1},
                          {sliverFace + 1, -4}, {longFinFace, maxKey - 400}, {0, maxKey - 100},
                          {1, maxKey - 100},   {2, -4}};
    for (const Case& c : cases)
        EXPECT_EQ(im.DegenerateFaceKey(im.GetFace(c.Face)), c.Key) << c.Face;
    im.RemoveDegenerateFaces();
    EXPECT_FALSE(im.HasDegenerateFaces());
    EXPECT_TRUE(im.IsSane());
}

TEST(IntegerMeshDegenerateFaces, MalformedInputIsRefusedBeforeAnyChange)
{
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
    TIntegerFace* f = im->GetFace(0);
    std::swap(f->Edge2, f->Edge3);
    f->Edge3 = f->Edge1;
    EXPECT_EQ(MessageOf([&] { im->RemoveDegenerateFaces(); }), "topology is not sane");
    EXPECT_FALSE(im->HasNodeEdgeLists());
}

TEST(IntegerMeshDegenerateFaces, FlipsAreBoundedOnMeshesSquashedOntoALine)
{
    // Every node of a closed sphere moved onto one line: no flip can give a
    // face an area. A small one still ends (its fins eat it up); a larger
    // one keeps flipping and is stopped at 4 x faces + 1000 flips.
    struct Case {
        int Slices, Stacks;
        bool Converges;
    };
    const Case cases[] = {{6, 4, true}, {12, 8, true}, {24, 16, false}};
    for (const Case& c : cases) {
        auto s = advtest::Sphere(c.Slices, c.Stacks, 10.0f);
        for (int32_t i = 0; i < s->GetNodeCount(); ++i) {
            TMeshNode* n = s->GetNode(i);
            n->X = static_cast<float>(i * 3 + (i * i) % 7);
            n->Y = n->Z = 0.0f;
        }
        TIntegerMesh im(*s, 1.0f, false);
        const int32_t faces = im.FaceCount();
        const std::string message = MessageOf([&] { im.RemoveDegenerateFaces(); });
        SCOPED_TRACE(c.Slices);
        EXPECT_TRUE(im.IsSane());
        EXPECT_FALSE(im.HasNodeEdgeLists());
        if (c.Converges) {
            EXPECT_EQ(message, "");
            EXPECT_FALSE(im.HasDegenerateFaces());
            EXPECT_LE(im.FlipCount(), 4 * faces + 1000);
        } else {
            EXPECT_EQ(message, "degenerate face removal does not converge");
            EXPECT_EQ(im.FlipCount(), 4 * faces + 1001);
        }
    }
}

TEST(IntegerMeshDegenerateFaces, FaceColoursFollowTheFlippedFaces)
{
    const std::vector<TInt32Vector> p = {{0, 0, 0}, {10, 0, 0}, {4, 0, 0}, {5, 5, 0}};
    auto f = FloatMesh(p, {{2, 1, 0}, {0, 1, 3}});
    f->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredFaces>(f->GetFaceCount()));
    auto* colours = f->GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    colours->GetInfo(0)->Color = 0x111111;
    colours->GetInfo(1)->Color = 0xABCDEF;
    TIntegerMesh im(*f, 1.0f, false);
    im.RemoveDegenerateFaces();
    TQGM_BasicMesh target;
    im.ToMesh(target);
    auto* written = target.GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    ASSERT_EQ(target.GetFaceCount(), 2);
    // Both halves take the colour of the face that had an area.
    EXPECT_EQ(written->GetInfo(0)->Color, 0xABCDEFu);
    EXPECT_EQ(written->GetInfo(1)->Color, 0xABCDEFu);
}

// A large mesh is checked and searched in shares on threads: a sliver in
// the last share goes by one flip, and a malformed face in the first share
// stops the removal before anything changes.
TEST(IntegerMeshDegenerateFaces, LargeMeshesAreCheckedAndSearchedInShares)
{
    constexpr int N = 370;
    auto f = meshtest::Grid(N);
    // The last node onto the line y = N - 1 of its lower face.
    TMeshNode* last = f->GetNode(f->GetNodeCount() - 1);
    last->X = N + 1;
    last->Y = N - 1;
    {
        TIntegerMesh im(*f, 1.0f, false);
        ASSERT_GE(im.FaceCount(), 4 << 15);
        const int32_t faces = LiveFaceCount(im);
        ASSERT_TRUE(im.HasDegenerateFaces());
        im.RemoveDegenerateFaces();
        EXPECT_FALSE(im.HasDegenerateFaces());
        EXPECT_EQ(im.FlipCount(), 1);
        EXPECT_EQ(LiveFaceCount(im), faces);
    }
    TIntegerMesh im(*f, 1.0f, false);
    TIntegerFace* first = im.GetFace(3);
    first->Edge3 = first->Edge1;
    EXPECT_EQ(MessageOf([&] { im.RemoveDegenerateFaces(); }), "topology is not sane");
    EXPECT_TRUE(im.HasDegenerateFaces());
    EXPECT_EQ(im.FlipCount(), 0);
}
