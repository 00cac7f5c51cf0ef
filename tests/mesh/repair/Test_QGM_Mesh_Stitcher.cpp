/*
 * Checks a k-d tree of mesh nodes against a plain scan, and a mesh stitcher that closes gaps by
 * welding border nodes, splitting edges at T-junctions and merging coincident edges. Most stitcher
 * tests build a small open mesh, move it into an Owned wrapper, construct a stitcher on its Mesh,
 * call Stitch and then read the stitcher's counters and the mesh. The constructor already does
 * work: it drops copies of faces and fills the point tree, so some tests look at the mesh between
 * construction and Stitch. Nodes are looked up before the run and kept as pointers, since a weld
 * may move or detach them. The last part repeats the small cases beside a sphere large enough for
 * the threaded passes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"
#include "mesh/repair/Unit_KDTree.h"
#include "mesh/repair/Unit_QGM_Mesh_Stitcher.h"
#include "tests/mesh/repair/RepairTestUtil.h"

using namespace repairtest;

namespace {

// Nodes weld up to a reach somewhat larger than this value: the tests below place the limit at
// 0.011547, about 1.1547 times 0.01.
constexpr float Tol = 0.01f;

// Runs a stitcher that dies with the call, so its weld and split counters are lost; tests that
// read counters construct their own. The null passed to Stitch means no progress reporting.
void Stitch(TQGM_Mesh_Advanced& M, float Tolerance, bool Respect = true, TPackedBitArray* Selection = nullptr)
{
    TQGM_Mesh_Stitcher s(&M, Tolerance, Respect, Selection);
    s.Stitch(nullptr);
}

// Compares coordinates exactly, so the position must be written with the same float values the
// mesh was built from. With several nodes at one place the lowest index wins, and null comes back
// when there is none.
TMeshNode* NodeAt(TQGM_VirtualMesh& M, TVector3f P)
{
    for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
        TMeshNode* n = M.GetNode(i);
        if (n->X == P.x && n->Y == P.y && n->Z == P.z)
            return n;
    }
    return nullptr;
}

} // namespace

// ---- the point index ------------------------------------------------------------

TEST(KDTree, BoxQueriesMatchAScanAlsoAfterRemovalsAndWithCopiesOfPoints)
{
    // The fixed seed repeats the same lattice points and query boxes from run to run with a given
    // standard library.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 9);
    TQGM_BasicMesh mesh;
    // The lattice has 10 * 10 * 3 = 300 positions for 400 nodes, so at least 100 nodes repeat a
    // position already taken.
    for (int i = 0; i < 400; ++i)
        // A coarse lattice: many points share coordinates and whole positions.
        mesh.AddNodeXYZ(static_cast<float>(coord(rng)), static_cast<float>(coord(rng)), static_cast<float>(coord(rng) % 3));
    TKDTree tree;
    for (int32_t i = 0; i < mesh.GetNodeCount(); ++i)
        tree.AddPoint(mesh.GetNode(i));
    // Build comes after the last AddPoint and before the first query; later rounds remove points
    // without building again.
    tree.Build();
    // The reference the tree is measured against. It holds node pointers, not positions, so copies
    // of one position stay separate entries.
    std::set<TMeshNode*> live;
    for (int32_t i = 0; i < mesh.GetNodeCount(); ++i)
        live.insert(mesh.GetNode(i));
    std::vector<TMeshNode*> got;
    // The first round queries the full tree, the later ones a tree thinned by removals: 400, 300,
    // 225, then 169 nodes.
    for (int round = 0; round < 4; ++round) {
        for (int q = 0; q < 50; ++q) {
            TVector3f lo{float(coord(rng)), float(coord(rng)), float(coord(rng) % 3)};
            // An extent of 0 gives a flat box, even a single point, whose hits all lie on its
            // boundary. The scan below uses >= and <=, so the tree has to count boundary points as
            // inside.
            TVector3f hi{lo.x + float(coord(rng) % 4), lo.y + float(coord(rng) % 4), lo.z + float(coord(rng) % 2)};
            // The same vector serves each query, so QueryBox must replace its contents; hits left
            // from the previous box would fail the comparison.
            tree.QueryBox(lo, hi, got);
            std::set<TMeshNode*> want;
            for (TMeshNode* n : live)
                if (n->X >= lo.x && n->X <= hi.x && n->Y >= lo.y && n->Y <= hi.y && n->Z >= lo.z && n->Z <= hi.z)
                    want.insert(n);
            EXPECT_EQ(std::set<TMeshNode*>(got.begin(), got.end()), want);
            // The set comparison above hides a node reported twice; comparing the sizes exposes
            // it.
            EXPECT_EQ(got.size(), want.size());
        }
        // Remove a quarter of what is left; copies of a position are told
        // apart by identity.
        std::vector<TMeshNode*> order(live.begin(), live.end());
        // Shuffling takes removals from all over the tree rather than in the address order of the
        // set.
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t i = 0; i < order.size() / 4; ++i) {
            tree.RemovePoint(order[i]);
            live.erase(order[i]);
        }
        tree.GetAllPoints(got);
        EXPECT_EQ(std::set<TMeshNode*>(got.begin(), got.end()), live);
    }
    // The foreign node sits on a lattice position where the tree may hold nodes of its own, so a
    // removal that matched by position instead of by pointer could take the wrong one.
    TQGM_BasicMesh other;
    tree.RemovePoint(other.AddNodeXYZ(1, 1, 1)); // not in the tree: nothing
    tree.GetAllPoints(got);
    EXPECT_EQ(got.size(), live.size());
}

// ---- welding -----------------------------------------------------------------------

TEST(QGM_Mesh_Stitcher, HalvesWeldUpToTheVertexFactorTimesTheTolerance)
{
    // One gap width as a multiple of Tol, and whether the run must close it. The limit lies
    // between the factors 1.12 (a gap of 0.0112) and 1.2 (0.012), on either side of 0.011547.
    struct Case {
        float Factor;
        bool Closed;
    };
    for (const Case c : {Case{0.5f, true}, Case{1.05f, true}, Case{1.12f, true}, Case{1.2f, false}, Case{2.0f, false}}) {
        SCOPED_TRACE(c.Factor);
        // Both directions have length 1 (0.36 + 0.64 = 1), so the gap is d in each case. The
        // slanted one shows that the distance counts, not the offset along a single axis.
        for (TVector3f dir : {TVector3f{0, 0, 1}, TVector3f{0.6f, 0.0f, 0.8f}}) {
            const float d = c.Factor * Tol;
            Owned o(CubeHalves({dir.x * d, dir.y * d, dir.z * d}));
            TQGM_Mesh_Advanced& m = o.Mesh;
            // Two open rims of four edges each; without this start the border counts after the run
            // would prove nothing.
            ASSERT_EQ(advtest::CountBorderEdges(m), 8);
            Stitch(m, Tol);
            EXPECT_EQ(advtest::CheckConsistency(m), "");
            EXPECT_EQ(m.IsClosed(), c.Closed);
            EXPECT_EQ(advtest::CountBorderEdges(m), c.Closed ? 0 : 8);
            // Four rim pairs weld into four nodes, so 16 becomes 12. Beyond the reach nothing may
            // change, and the 8 border edges stay as well.
            EXPECT_EQ(advtest::CountLiveNodes(m), c.Closed ? 12 : 16);
            if (c.Closed) {
                EXPECT_TRUE(ConsistentlyOriented(m));
                // Closing the gap shifts the rims by at most about 0.0112, which the margin of
                // 0.02 around the unit volume absorbs.
                EXPECT_NEAR(advtest::Volume(m), 1.0, 0.02);
                EXPECT_EQ(CountLiveFaces(m), 20);
            }
        }
    }
}

// Each call of run builds a mesh of its own, so node addresses may differ between the two. The
// result must not depend on them.
TEST(QGM_Mesh_Stitcher, TwoRunsOnOneMeshGiveOneResult)
{
    // Three nodes within reach of each other: which pair goes first decides
    // where the weld lands, and equal distances must not leave that to chance.
    auto run = [] {
        Owned o(CubeHalves({0.004f, 0.0f, 0.0f}));
        Stitch(o.Mesh, Tol);
        std::vector<float> xs;
        // A node welded away keeps its slot in the mesh but has no edges left, so its incidence
        // head is null and it is skipped. The offset lies along X, so X shows where each weld
        // landed.
        for (int32_t i = 0; i < o.Mesh.GetNodeCount(); ++i)
            if (o.Mesh.GetIncidenceHead(o.Mesh.GetNode(i)) != nullptr)
                xs.push_back(o.Mesh.GetNode(i)->X);
        return xs;
    };
    // Vector equality compares the lengths and the exact floats; no rounding difference is
    // tolerated.
    EXPECT_EQ(run(), run());
}

// ---- T-junctions ---------------------------------------------------------------

TEST(QGM_Mesh_Stitcher, ABorderVertexOnTheMiddleOfAnEdgeSplitsIt)
{
    // The extra border vertex faces the middle of the edge from c0 to c1, at a distance of
    // sqrt(0.003^2 + 0.002^2), about 0.0036. That is within Tol of the edge but far from both of
    // its ends, so a split is the way to close the gap.
    Owned o(CubeHalves({0.0f, 0.003f, 0.002f}, true));
    TQGM_Mesh_Advanced& m = o.Mesh;
    TMeshNode* c0 = NodeAt(m, {0, 0, 0.5f});
    TMeshNode* c1 = NodeAt(m, {1, 0, 0.5f});
    ASSERT_NE(c0, nullptr);
    ASSERT_EQ(CountEdgesBetween(m, c0, c1), 1);
    TQGM_Mesh_Stitcher s(&m, Tol, true, nullptr);
    s.Stitch(nullptr);
    EXPECT_EQ(s.GetSplitCount(), 1);
    EXPECT_EQ(advtest::CheckConsistency(m), "");
    EXPECT_TRUE(m.IsClosed());
    EXPECT_TRUE(ConsistentlyOriented(m));
    // The whole edge must be gone: had it survived next to the two parts, the surface would still
    // have a slit there.
    EXPECT_EQ(CountEdgesBetween(m, c0, c1), 0);
    EXPECT_EQ(advtest::CountLiveNodes(m), 14);
    EXPECT_NEAR(advtest::Volume(m), 1.0, 0.02);
}

TEST(QGM_Mesh_Stitcher, ABorderVertexNearAnEndIsWeldedInsteadOfSplitting)
{
    // The fifth node lies 0.011 from the corner: inside the weld reach of
    // 0.011547, so it goes to the corner and the edge stays whole.
    Owned o(CubeHalves({0, 0, 0}, true, 0.011f));
    TQGM_Mesh_Advanced& m = o.Mesh;
    TMeshNode* extra = NodeAt(m, {0.011f, 0.0f, 0.5f});
    ASSERT_NE(extra, nullptr);
    TQGM_Mesh_Stitcher s(&m, Tol, true, nullptr);
    s.Stitch(nullptr);
    EXPECT_EQ(s.GetSplitCount(), 0);
    // A null incidence head shows that the extra node itself was welded away, not merely left
    // unsplit.
    EXPECT_EQ(m.GetIncidenceHead(extra), nullptr);
    EXPECT_EQ(advtest::CheckConsistency(m), "");
    // Just beyond the reach (0.0116) the same node splits the edge.
    Owned far(CubeHalves({0, 0, 0}, true, 0.0116f));
    TQGM_Mesh_Stitcher s2(&far.Mesh, Tol, true, nullptr);
    s2.Stitch(nullptr);
    EXPECT_EQ(s2.GetSplitCount(), 1);
    // Closing here needs the split, since the extra node is now too far from the corner to weld.
    EXPECT_TRUE(far.Mesh.IsClosed());
}

TEST(QGM_Mesh_Stitcher, SplitFacesTakeTheChannelsOfTheFaceTheyReplace)
{
    auto basic = CubeHalves({0, 0, 0}, true);
    const int32_t faces = basic->GetFaceCount();
    auto tex = std::make_unique<TQGM_MeshInformation_TexCoords>(faces);
    auto colors = std::make_unique<TQGM_MeshInformation_ColoredFaces>(faces);
    // Raw pointers are taken before ownership moves into the mesh; they are used to fill the
    // channels now and to read them after the run.
    TQGM_MeshInformation_TexCoords* t = tex.get();
    TQGM_MeshInformation_ColoredFaces* c = colors.get();
    basic->AddInformation(std::move(tex));
    basic->AddInformation(std::move(colors));
    // Texture coordinates an affine function of the position: interpolation
    // inside a face must give that function at the new corner.
    auto uvOf = [](const TMeshNode* n) { return std::pair<float, float>(n->X + 0.25f * n->Z, n->Y + 0.5f * n->Z); };
    // Corner j of a channel entry belongs to the j-th node that GetFaceNodes returns, and the
    // check after the run relies on the same order.
    for (int32_t i = 0; i < faces; ++i) {
        TMeshNode* v[3];
        GetFaceNodes(basic->GetFace(i), v[0], v[1], v[2]);
        for (int j = 0; j < 3; ++j)
            t->GetInfo(i)->Corners[j] = {uvOf(v[j]).first, uvOf(v[j]).second};
        // Each face gets a colour of its own, so a face made by the split can be traced to the one
        // it replaced.
        c->GetInfo(i)->Color = 0x100u + static_cast<uint32_t>(i);
    }
    Owned o(std::move(basic));
    TQGM_Mesh_Advanced& m = o.Mesh;
    TMeshNode* c0 = NodeAt(m, {0, 0, 0.5f});
    TMeshNode* c1 = NodeAt(m, {1, 0, 0.5f});
    TMeshNode* mid = NodeAt(m, {0.5f, 0, 0.5f});
    ASSERT_EQ(CountEdgesBetween(m, c0, c1), 1);
    uint32_t splitColor = 0;
    // The edge is still on the border, so Face1 is its one face. Its colour has to be read now,
    // because the run replaces that face.
    for (int32_t i = 0; i < m.GetEdgeCount(); ++i)
        if (EdgeJoinsNodes(m.GetEdge(i), c0, c1))
            splitColor = c->GetInfo(m.GetEdge(i)->Face1->Index)->Color;
    Stitch(m, Tol);
    ASSERT_TRUE(m.IsClosed());
    int madeBySplit = 0;
    for (int32_t i = 0; i < m.GetFaceCount(); ++i) {
        TMeshFace* f = m.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode* v[3];
        GetFaceNodes(f, v[0], v[1], v[2]);
        for (int j = 0; j < 3; ++j) {
            // At the split point (0.5, 0, 0.5) the function gives U = 0.5 + 0.125 = 0.625 and V =
            // 0.25, which is also the mean of the values at c0 and c1.
            EXPECT_NEAR(t->GetInfo(i)->Corners[j].U, uvOf(v[j]).first, 1e-5);
            EXPECT_NEAR(t->GetInfo(i)->Corners[j].V, uvOf(v[j]).second, 1e-5);
        }
        // Faces of the upper half touch mid too. The lower half's wall faces at the seam have a
        // corner at Z = 0, and a limit of 0.25 tells them apart.
        const bool lower = v[0]->Z < 0.25f || v[1]->Z < 0.25f || v[2]->Z < 0.25f;
        if (FaceHasNode(f, mid) && lower) {
            ++madeBySplit;
            EXPECT_EQ(c->GetInfo(i)->Color, splitColor);
        }
    }
    // Splitting one triangle across one edge leaves two, both with the split point as a corner.
    EXPECT_EQ(madeBySplit, 2);
}

// ---- coincident border edges -------------------------------------------------------

TEST(QGM_Mesh_Stitcher, CoincidentEdgesMergeOnlyWhereOrientationAllows)
{
    // The first two points span the edge under test; the other three are third corners, too far
    // apart to weld. That leaves the copies of edge 0-1 as the thing the run can merge.
    const std::vector<TVector3f> p = {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}};
    struct Case {
        std::vector<Tri> T;
        bool Respect;
        int32_t EdgesLeft;
    };
    const std::vector<Case> cases = {
        {{{0, 1, 2}, {0, 1, 3}}, true, 2},            // same direction, orientation respected: apart
        {{{0, 1, 2}, {0, 1, 3}}, false, 1},           // same direction, not respected: merged
        {{{0, 1, 2}, {1, 0, 3}}, true, 1},            // opposite directions merge either way
        {{{0, 1, 2}, {0, 1, 3}, {1, 0, 4}}, false, 2} // of three, only the fitting pair
    };
    for (const Case& c : cases) {
        Owned o(Soup(p, c.T));
        Stitch(o.Mesh, Tol, c.Respect);
        // The soup's triangles share nodes but not edges, so the count starts at one per triangle
        // and falls by one with each merge.
        EXPECT_EQ(CountEdgesBetween(o.Mesh, o.Mesh.GetNode(0), o.Mesh.GetNode(1)), c.EdgesLeft);
        EXPECT_EQ(advtest::CheckConsistency(o.Mesh), "");
    }
}

// Fans n triangles round one edge, alternating its direction. For 15 there are 8 one way and 7 the
// other: 7 pairs merge and one edge is left over, giving 8. For 16, eight perfect pairs exist, yet
// the group is left alone and all 16 edges remain.
TEST(QGM_Mesh_Stitcher, GroupsOfSixteenCoincidentEdgesStayFifteenMerge)
{
    const double pi = 3.14159265358979323846;
    for (int n : {15, 16}) {
        std::vector<TVector3f> p = {{0, 0, 0}, {1, 0, 0}};
        std::vector<Tri> t;
        for (int i = 0; i < n; ++i) {
            // Third corners lie on a circle of radius 1. With 16 of them neighbours are about 0.39
            // apart, far beyond the weld reach.
            p.push_back({0.5f, static_cast<float>(std::cos(2 * pi * i / n)), static_cast<float>(std::sin(2 * pi * i / n))});
            t.push_back(i % 2 == 0 ? Tri{0, 1, i + 2} : Tri{1, 0, i + 2});
        }
        Owned o(Soup(p, t));
        Stitch(o.Mesh, Tol);
        EXPECT_EQ(CountEdgesBetween(o.Mesh, o.Mesh.GetNode(0), o.Mesh.GetNode(1)), n == 16 ? 16 : 8) << n;
    }
}

// ---- selection, failures ------------------------------------------------------------

TEST(QGM_Mesh_Stitcher, UnselectedFacesTakeNoPartAndSplitFacesComeOutTagged)
{
    {
        // A gap of 0.005 is well within reach, so it is the selection that keeps it open.
        Owned o(CubeHalves({0, 0, 0.005f}));
        TQGM_Mesh_Advanced& m = o.Mesh;
        // Only the lower half (its 10 faces come first) is selected.
        TPackedBitArray sel(static_cast<uint32_t>(m.GetFaceCount()));
        for (uint32_t i = 0; i < 10; ++i)
            sel.SetBit(i, true);
        TQGM_Mesh_Stitcher s(&m, Tol, true, &sel);
        EXPECT_EQ(s.GetTree().GetRoot() != nullptr, true);
        std::vector<TMeshNode*> points;
        s.GetTree().GetAllPoints(points);
        // The tree is filled by the constructor, before Stitch, and holds just the four rim nodes
        // of the selected lower half.
        EXPECT_EQ(points.size(), 4u);
        s.Stitch(nullptr);
        EXPECT_EQ(s.GetWeldCount(), 0);
        EXPECT_EQ(advtest::CountBorderEdges(m), 8);
    }
    {
        Owned o(CubeHalves({0, 0, 0}, true));
        TQGM_Mesh_Advanced& m = o.Mesh;
        const uint32_t faces = static_cast<uint32_t>(m.GetFaceCount());
        // Everything but the three faces of the top cap, stored last.
        TPackedBitArray sel(faces);
        // Written as i + 3 < faces because the values are unsigned: faces - 3 would wrap round for
        // fewer than three faces.
        for (uint32_t i = 0; i + 3 < faces; ++i)
            sel.SetBit(i, true);
        TQGM_Mesh_Stitcher s(&m, Tol, true, &sel);
        s.Stitch(nullptr);
        EXPECT_EQ(s.GetSplitCount(), 1);
        EXPECT_TRUE(m.IsClosed());
        // A multiset keeps equal tags apart, so the comparison also proves that three faces were
        // read.
        std::multiset<int32_t> capTags;
        for (uint32_t i = faces - 3; i < faces; ++i)
            capTags.insert(m.GetFace(static_cast<int32_t>(i))->Tag);
        EXPECT_EQ(capTags, (std::multiset<int32_t>{0, 0, 0}));
        // Selected faces carry Tag 1 after the run and the cap's faces 0. Dead slots are passed
        // over, as their tag says nothing about the result.
        for (int32_t i = 0; i < m.GetFaceCount(); ++i) {
            if (IsFaceLive(m.GetFace(i)) && static_cast<uint32_t>(i) < faces - 3) {
                EXPECT_EQ(m.GetFace(i)->Tag, 1) << i;
            }
        }
    }
}

TEST(QGM_Mesh_Stitcher, ABrokenMeshRaisesAtTheStartAndStaysAsItWas)
{
    // The halves are close enough to weld, so a run that began work before checking the mesh would
    // show up in the snapshot.
    auto basic = CubeHalves({0, 0, 0.005f});
    // A face whose first and third edge are one edge is not well formed.
    TMeshNode* a = basic->AddNodeXYZ(5, 5, 5);
    TMeshNode* b = basic->AddNodeXYZ(6, 5, 5);
    TMeshNode* c = basic->AddNodeXYZ(5, 6, 5);
    TMeshEdge* ab = basic->AddEdge(a, b);
    TMeshEdge* bc = basic->AddEdge(b, c);
    basic->AddFace(ab, bc, ab);
    // A copy of a face: removed by a run on a sound mesh, kept here.
    TMeshFace* f0 = basic->GetFace(0);
    basic->AddFace(f0->Edge1, f0->Edge2, f0->Edge3);
    Owned o(std::move(basic));
    TQGM_Mesh_Advanced& m = o.Mesh;
    // Node positions by value and the links of edges and faces by address. Added or lost elements
    // change the vector lengths, so they count as a difference too.
    struct Snapshot {
        std::vector<float> Nodes;
        std::vector<const void*> Links;
        bool operator==(const Snapshot&) const = default;
    };
    auto snap = [&] {
        Snapshot s;
        for (int32_t i = 0; i < m.GetNodeCount(); ++i)
            s.Nodes.insert(s.Nodes.end(), {m.GetNode(i)->X, m.GetNode(i)->Y, m.GetNode(i)->Z});
        for (int32_t i = 0; i < m.GetEdgeCount(); ++i) {
            const TMeshEdge* e = m.GetEdge(i);
            s.Links.insert(s.Links.end(), {e->Node1, e->Node2, e->Face1, e->Face2});
        }
        for (int32_t i = 0; i < m.GetFaceCount(); ++i) {
            const TMeshFace* f = m.GetFace(i);
            s.Links.insert(s.Links.end(), {f->Edge1, f->Edge2, f->Edge3});
        }
        return s;
    };
    // Taken before the stitcher is constructed, because on a sound mesh the constructor alone
    // already removes copies of faces.
    const Snapshot before = snap();
    TQGM_Mesh_Stitcher s(&m, Tol, true, nullptr);
    try {
        s.Stitch(nullptr);
        // FAIL returns from the test at once, so the snapshot comparison is not reached when
        // nothing was thrown.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "invalid mesh topology (stitch start)");
    }
    EXPECT_TRUE(snap() == before);
}

TEST(QGM_Mesh_Stitcher, ProgressRunsFromZeroToOneHundred)
{
    std::vector<int32_t> seen;
    TProgressHandler progress([&](int32_t P, const std::string&) { seen.push_back(P); });
    // Remembered so that the check at the end can show that the run closes each progress interval
    // it opens.
    const size_t intervals = progress.IntervalCount();
    Owned o(CubeHalves({0, 0, 0.005f}, true));
    TQGM_Mesh_Stitcher s(&o.Mesh, Tol, true, nullptr);
    s.Stitch(&progress);
    ASSERT_FALSE(seen.empty());
    // Repeated percentages are allowed; a step backwards is not.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(progress.IntervalCount(), intervals);
}

// ---- welds and splits that would break the surface ----------------------------------

TEST(QGM_Mesh_Stitcher, AWeldThatWouldFoldTwoFacesOntoEachOtherIsNotMade)
{
    // A thin diamond over the edge X-Y: its tips A and B lie 0.008 apart.
    // Welding them would leave the triangle (A, X, Y) twice.
    const std::vector<TVector3f> p = {{0, 0, 0}, {1, 0, 0}, {0.5f, 0.004f, 0}, {0.5f, -0.004f, 0}};
    // The two faces use the shared edge in opposite directions, so it is not a border edge and the
    // four outer edges are. After a weld of the tips both faces would have the same three corners.
    Owned o(meshtest::MeshOf(p, {{2, 0, 1}, {3, 1, 0}}));
    TQGM_Mesh_Stitcher s(&o.Mesh, Tol, true, nullptr);
    s.Stitch(nullptr);
    EXPECT_EQ(s.GetWeldCount(), 0);
    // A lower bound only: what matters is that the pair was tried and turned down, not how often.
    EXPECT_GE(s.GetRefusedWeldCount(), 1);
    EXPECT_EQ(CountLiveFaces(o.Mesh), 2);
    EXPECT_EQ(advtest::CountBorderEdges(o.Mesh), 4);
    EXPECT_EQ(advtest::CheckConsistency(o.Mesh), "");
}

TEST(QGM_Mesh_Stitcher, ATriangleTheWeldsLeaveWithoutNeighboursGoesOneThatWasAloneStays)
{
    // F = (A, B, X) collapses with the weld of A and B; G = (B, Y, X) then
    // hangs at A alone, unless H = (Y, Z, X) still holds it. The triangle
    // far away was alone from the start.
    const std::vector<TVector3f> p = {{0, 0, 0},  {0.005f, 0, 0}, {0, 1, 0},   {1, 1, 0},
                                      {1, 2, 0},  {5, 5, 0},      {6, 5, 0},   {5, 6, 0}};
    // Without H three faces lose F and G, leaving 1; with H four faces lose F alone, leaving 3.
    for (bool held : {false, true}) {
        std::vector<Tri> t = {{0, 1, 2}, {1, 3, 2}, {5, 6, 7}};
        if (held)
            t.push_back({3, 4, 2});
        Owned o(meshtest::MeshOf(p, t));
        TQGM_Mesh_Stitcher s(&o.Mesh, Tol, true, nullptr);
        s.Stitch(nullptr);
        EXPECT_EQ(s.GetWeldCount(), 1);
        EXPECT_EQ(s.GetRemovedLoneCount(), held ? 0 : 1);
        EXPECT_EQ(CountLiveFaces(o.Mesh), held ? 3 : 1) << held;
        // Index 2 is the far triangle in both variants. It had no neighbours before the run
        // either, so the clean-up must leave it and not count it.
        EXPECT_TRUE(IsFaceLive(o.Mesh.GetFace(2)));
        EXPECT_EQ(advtest::CheckConsistency(o.Mesh), "");
    }
}

TEST(QGM_Mesh_Stitcher, CopiesOfAFaceGoBeforeTheRunAndTheFirstStays)
{
    // A cube as a soup (every triangle with edges of its own) with two
    // copies of its first triangle, one of them turned round.
    std::vector<Tri> t = meshtest::CubeTriangles();
    t.push_back(t[0]);
    // Swapping two corners reverses the winding. The copy also has its own edges, so it can be
    // recognised only by its corner nodes.
    t.push_back({t[0][0], t[0][2], t[0][1]});
    Owned o(Soup(meshtest::CubeCorners(), t));
    TQGM_Mesh_Stitcher s(&o.Mesh, Tol, true, nullptr);
    // Checked before Stitch is called: the constructor has already cut 14 faces to 12, and the
    // copies at indices 12 and 13 are the ones that went.
    EXPECT_EQ(CountLiveFaces(o.Mesh), 12);
    EXPECT_TRUE(IsFaceLive(o.Mesh.GetFace(0)));
    EXPECT_FALSE(IsFaceLive(o.Mesh.GetFace(12)));
    EXPECT_FALSE(IsFaceLive(o.Mesh.GetFace(13)));
    s.Stitch(nullptr);
    EXPECT_TRUE(o.Mesh.IsClosed());
    EXPECT_TRUE(ConsistentlyOriented(o.Mesh));
    EXPECT_EQ(advtest::CheckConsistency(o.Mesh), "");
}

namespace {

// A closed UV sphere far from the small parts, read through the STL path:
// more than 2^18 nodes and faces, so that the passes over the whole mesh
// run in shares on threads.
std::unique_ptr<TQGM_BasicMesh> LargeSphere(int32_t& Faces)
{
    // Gives 449 rings of 600 nodes plus two poles, 269,402 nodes, against 2^18 = 262,144. Near the
    // poles neighbours on a ring are about 0.0037 apart, less than Tol; they must survive because
    // a closed surface has no border nodes to weld.
    constexpr int Slices = 600, Stacks = 450;
    constexpr double pi = 3.14159265358979323846;
    // The poles return one fixed point, and i % Slices maps column 600 onto column 0, so facets
    // that meet there get bit-identical corners and the sphere closes without a seam.
    auto point = [&](int s, int i) -> TVector3f {
        if (s == 0)
            return {0, 0, 1000 + 50};
        if (s == Stacks)
            return {0, 0, 1000 - 50};
        const double theta = pi * s / Stacks, phi = 2.0 * pi * (i % Slices) / Slices;
        return {static_cast<float>(50 * std::sin(theta) * std::cos(phi)),
                static_cast<float>(50 * std::sin(theta) * std::sin(phi)), static_cast<float>(1000 + 50 * std::cos(theta))};
    };
    std::vector<TSTLFacetRecord> f;
    for (int s = 0; s < Stacks; ++s)
        for (int i = 0; i < Slices; ++i) {
            const TVector3f a = point(s, i), b = point(s + 1, i), c = point(s + 1, i + 1), d = point(s, i + 1);
            // In the last stack b and c are both the south pole, and in the first a and d are both
            // the north pole. Each test drops the triangle that would have no area, leaving 2 *
            // 449 * 600 = 538,800 facets.
            if (s != Stacks - 1)
                f.push_back(meshtest::Facet(a, b, c));
            if (s != 0)
                f.push_back(meshtest::Facet(a, c, d));
        }
    Faces = static_cast<int32_t>(f.size());
    return TQGM_BasicMesh::CreateFromSTLFacets(f.data(), Faces, 1, {});
}

// Cube halves a little apart, and a cube soup with two copies of its first
// triangle, one of them turned round.
void AddSmallParts(TQGM_BasicMesh& M)
{
    AddBand(M, Square(0.0f, 5), Square(0.5f, 5), true, false);
    AddBand(M, Square(0.505f, 5.004f), Square(1.0f, 5), false, true);
    std::vector<Tri> t = meshtest::CubeTriangles();
    t.push_back(t[0]);
    t.push_back({t[0][0], t[0][2], t[0][1]});
    // The mesh may already hold a sphere and holds the two bands, so the corner numbers of the
    // soup are shifted by the nodes present so far.
    const int32_t base = M.GetNodeCount();
    for (const TVector3f& v : meshtest::CubeCorners({10, 0, 0}))
        M.AddNodeXYZ(v.x, v.y, v.z);
    for (const Tri& x : t) {
        TMeshEdge* e[3];
        // Edge j runs from corner j to the next, and the modulo leads the third edge back to the
        // first corner.
        for (int j = 0; j < 3; ++j)
            e[j] = M.AddEdge(M.GetNode(base + x[static_cast<size_t>(j)]), M.GetNode(base + x[static_cast<size_t>((j + 1) % 3)]));
        M.AddFace(e[0], e[1], e[2]);
    }
}

// What one run did to a mesh, in plain counts, so that the run alone and the run beside the sphere
// can be compared field by field.
struct TStitchResult {
    int32_t LiveBefore, LiveAfter, Welds, Splits, Borders;
    bool Closed;
};

TStitchResult StitchCounts(TQGM_Mesh_Advanced& M)
{
    // Construction comes before the first count, so LiveBefore is already without the copies of
    // faces.
    TQGM_Mesh_Stitcher s(&M, Tol, true, nullptr);
    TStitchResult r{};
    r.LiveBefore = CountLiveFaces(M);
    s.Stitch(nullptr);
    r.LiveAfter = CountLiveFaces(M);
    r.Welds = s.GetWeldCount();
    r.Splits = s.GetSplitCount();
    r.Borders = advtest::CountBorderEdges(M);
    r.Closed = M.IsClosed();
    return r;
}

} // namespace

TEST(QGM_Mesh_Stitcher, SmallPartsBesideALargeClosedMeshComeOutAsAlone)
{
    auto alone = std::make_unique<TQGM_BasicMesh>();
    AddSmallParts(*alone);
    Owned a(std::move(alone));
    const TStitchResult r = StitchCounts(a.Mesh);
    EXPECT_TRUE(r.Closed);
    EXPECT_GT(r.Welds, 0);
    // Two halves of walls and a cap, the soup without its copies.
    EXPECT_EQ(r.LiveBefore, 10 + 10 + 12);

    int32_t sphereFaces = 0;
    std::unique_ptr<TQGM_BasicMesh> large = LargeSphere(sphereFaces);
    // If the sphere came out smaller than this, the test would pass without entering the threaded
    // passes.
    ASSERT_GT(large->GetNodeCount(), 1 << 18);
    AddSmallParts(*large);
    Owned b(std::move(large));
    const TStitchResult s = StitchCounts(b.Mesh);
    EXPECT_EQ(s.LiveBefore, r.LiveBefore + sphereFaces);
    // The sphere may neither lose nor gain a face, so both totals differ from the small run by
    // exactly its face count.
    EXPECT_EQ(s.LiveAfter, r.LiveAfter + sphereFaces);
    EXPECT_EQ(s.Welds, r.Welds);
    EXPECT_EQ(s.Splits, r.Splits);
    EXPECT_EQ(s.Borders, r.Borders);
    EXPECT_TRUE(s.Closed);
    // The first copy stays, the later ones go.
    const int32_t soup = b.Mesh.GetFaceCount() - 14;
    // Removed faces keep their slots, so the last 14 indices are the soup: 12 triangles followed
    // by the two copies.
    EXPECT_TRUE(IsFaceLive(b.Mesh.GetFace(soup)));
    EXPECT_FALSE(IsFaceLive(b.Mesh.GetFace(soup + 12)));
    EXPECT_FALSE(IsFaceLive(b.Mesh.GetFace(soup + 13)));
    EXPECT_EQ(advtest::CheckConsistency(b.Mesh), "");
}

TEST(QGM_Mesh_Stitcher, ABrokenFaceAnywhereInALargeMeshRaisesAtTheStart)
{
    // The whole-mesh passes are divided among threads, so the bad face is placed once near the
    // start of the sphere's range and once near its end; either share has to report it.
    for (const bool nearTheEnd : {false, true}) {
        SCOPED_TRACE(nearTheEnd);
        int32_t sphereFaces = 0;
        std::unique_ptr<TQGM_BasicMesh> large = LargeSphere(sphereFaces);
        AddSmallParts(*large);
        TMeshFace* broken = large->GetFace(nearTheEnd ? sphereFaces - 5 : 5);
        // Writes the link directly, so the face now names one edge twice and cannot be a triangle.
        broken->Edge3 = broken->Edge1;
        Owned o(std::move(large));
        EXPECT_FALSE(o.Mesh.IsTopologySane());
        TQGM_Mesh_Stitcher s(&o.Mesh, Tol, true, nullptr);
        // The copies are not taken from a mesh the run refuses.
        EXPECT_TRUE(IsFaceLive(o.Mesh.GetFace(o.Mesh.GetFaceCount() - 1)));
        try {
            s.Stitch(nullptr);
            // Unlike FAIL, this does not leave the test, so the second position is still tried.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), "invalid mesh topology (stitch start)");
        }
    }
}
