/*
 * Checks that holes in small triangle meshes are closed with the expected face count, area, volume
 * and orientation, and that errors and cancelling leave a consistent mesh behind. The inputs are
 * built as a TQGM_BasicMesh and moved into an Owned wrapper, whose Mesh is then repaired. Most
 * tests go through TQGM_BatchRepair; the filler tests drive TMeshHoleFilling by hand, in the order
 * BuildPatch, RefinePatch, ApplyPatch. Hole objects belong to the list that GetHoles returns and
 * describe the border as it was at that moment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "foundation/containers/Unit_FastLists.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/repair/Unit_MeshHoleFilling.h"
#include "mesh/repair/Unit_QGM_BatchRepair.h"
#include "tests/mesh/repair/RepairTestUtil.h"

using namespace repairtest;

namespace {

const double Pi = 3.14159265358979323846;

// Indexed triangles with one edge per node pair, except that Split pairs
// get an edge for every triangle side on them.
std::unique_ptr<TQGM_BasicMesh> MeshSplitting(const std::vector<TVector3f>& P, const std::vector<Tri>& T,
                                              std::set<std::pair<int, int>> Split)
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    for (const TVector3f& v : P)
        m->AddNodeXYZ(v.x, v.y, v.z);
    // The key puts the smaller node index first, so side 0-1 of one triangle and side 1-0 of its
    // neighbour lead to the same edge.
    std::map<std::pair<int, int>, TMeshEdge*> edges;
    for (const Tri& t : T) {
        TMeshEdge* e[3];
        for (int j = 0; j < 3; ++j) {
            const int a = t[static_cast<size_t>(j)], b = t[static_cast<size_t>((j + 1) % 3)];
            // std::minmax returns references to its arguments. They stay valid here because a and
            // b are named variables; with temporaries the key would dangle.
            const auto key = std::minmax(a, b);
            auto it = edges.find(key);
            // With {0, 1} split, the two tetrahedron faces on that side each get their own edge
            // between the same two nodes. Both edges then have one face, which makes a border loop
            // of two.
            if (it != edges.end() && !Split.count(key)) {
                e[j] = it->second;
                continue;
            }
            e[j] = m->AddEdge(m->GetNode(a), m->GetNode(b));
            edges[key] = e[j];
        }
        m->AddFace(e[0], e[1], e[2]);
    }
    return m;
}

const std::vector<TVector3f> TetraCorners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Each face runs counter-clockwise seen from outside, so the signed volume of the tetrahedron is
// +1/6. The volume checks rely on this winding.
const std::vector<Tri> Tetra = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

// The points run counter-clockwise seen from +Z, starting at (R, 0, Z). The first point is not
// repeated at the end, so the caller has to close the loop.
std::vector<TVector3f> Ring(int N, float R, float Z)
{
    std::vector<TVector3f> r;
    for (int i = 0; i < N; ++i)
        r.push_back({static_cast<float>(R * std::cos(2 * Pi * i / N)), static_cast<float>(R * std::sin(2 * Pi * i / N)), Z});
    return r;
}

double FaceArea(TQGM_VirtualMesh& M)
{
    double a = 0;
    // Deleted faces keep their slot in the face list and have to be skipped.
    for (int32_t i = 0; i < M.GetFaceCount(); ++i)
        if (IsFaceLive(M.GetFace(i)))
            a += GetFaceArea(M.GetFace(i));
    return a;
}

// Passes when Run throws an Exception with exactly this text. ADD_FAILURE only records the miss
// and does not throw, so a Run that returns normally cannot end up in the catch block.
void ExpectMessage(const std::function<void()>& Run, const char* Message)
{
    try {
        Run();
        ADD_FAILURE() << "no exception, wanted " << Message;
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), Message);
    }
}

} // namespace

TEST(QGM_BatchRepair, LoopsOfTwoAndThreeEdgesCloseWithoutAPatch)
{
    // A tetrahedron whose edge 0-1 is doubled (a loop of two edges) and a
    // second one without its last face (a loop of three).
    auto basic = MeshSplitting(TetraCorners, Tetra, {{0, 1}});
    std::vector<TVector3f> moved;
    for (TVector3f v : TetraCorners)
        moved.push_back({v.x + 3, v.y, v.z});
    // The shift by 3 keeps the two tetrahedra apart, so their volumes simply add up to 2/6.
    meshtest::AddTriangles(*basic, moved, {Tetra[0], Tetra[1], Tetra[2]});
    Owned o(std::move(basic));
    TQGM_Mesh_Advanced& m = o.Mesh;
    const int32_t nodes = m.GetNodeCount();
    ASSERT_EQ(m.GetHoleCount(), 2);
    TQGM_BatchRepair repair(&m);
    EXPECT_EQ(repair.CloseHoles(nullptr, {}), 2);
    EXPECT_TRUE(m.IsClosed());
    EXPECT_EQ(advtest::CheckConsistency(m), "");
    EXPECT_EQ(m.GetNodeCount(), nodes);
    // Four faces of the first tetrahedron, three of the second, and one new face for the loop of
    // three. The loop of two is closed without a face.
    EXPECT_EQ(CountLiveFaces(m), 8);
    EXPECT_TRUE(ConsistentlyOriented(m));
    EXPECT_NEAR(advtest::Volume(m), 2.0 / 6.0, 1e-5);
}

TEST(QGM_BatchRepair, ASquareHoleTakesTwoTrianglesAndAPlanarHoleItsLeastArea)
{
    {
        std::vector<Tri> t = meshtest::CubeTriangles();
        // Ten of the twelve triangles remain. A loop of four edges needs 4 - 2 = 2 triangles,
        // which brings the count back to twelve.
        t.erase(t.begin() + 2, t.begin() + 4); // the top face
        Owned o(meshtest::MeshOf(meshtest::CubeCorners(), t));
        TQGM_BatchRepair repair(&o.Mesh);
        EXPECT_EQ(repair.CloseHoles(nullptr, {}), 1);
        EXPECT_EQ(CountLiveFaces(o.Mesh), 12);
        EXPECT_TRUE(o.Mesh.IsClosed());
        EXPECT_TRUE(ConsistentlyOriented(o.Mesh));
        EXPECT_NEAR(advtest::Volume(o.Mesh), 1.0, 1e-5);
    }
    {
        // An L-shaped prism open at the top: of all triangulations of the L
        // only those inside it reach its area, 3.
        const std::vector<TVector3f> l = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
        std::vector<TVector3f> top;
        for (TVector3f v : l)
            top.push_back({v.x, v.y, 1.0f});
        auto basic = std::make_unique<TQGM_BasicMesh>();
        AddBand(*basic, l, top, true, false, 3);
        Owned o(std::move(basic));
        const double before = FaceArea(o.Mesh);
        TQGM_BatchRepair repair(&o.Mesh);
        EXPECT_EQ(repair.CloseHoles(nullptr, {}), 1);
        // A triangulation that cuts across the notch from (2, 1) to (1, 2) covers the hull, 3.5,
        // and lays another 0.5 over the notch, 4.0 in all. Only one that stays inside the L gives
        // 2 + 1 = 3.
        EXPECT_NEAR(FaceArea(o.Mesh) - before, 3.0, 1e-5);
        EXPECT_TRUE(o.Mesh.IsClosed());
        EXPECT_TRUE(ConsistentlyOriented(o.Mesh));
        EXPECT_NEAR(advtest::Volume(o.Mesh), 3.0, 1e-4);
    }
}

TEST(QGM_BatchRepair, APinchedLoopIsSplitAndHolesAreFilledFromTheEndOfTheList)
{
    // A 4 x 4 grid without the squares (1, 1) and (2, 2), which share the
    // node (2, 2): one border walk, two holes once split, and the outer rim.
    auto full = meshtest::Grid(4);
    std::vector<TVector3f> p;
    for (int32_t i = 0; i < full->GetNodeCount(); ++i)
        p.push_back({full->GetNode(i)->X, full->GetNode(i)->Y, full->GetNode(i)->Z});
    std::vector<Tri> t;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            if ((i == 1 && j == 1) || (i == 2 && j == 2))
                continue;
            // Node (i, j) has index j * 5 + i, so a square has the corners a, a + 1, a + 6 and a +
            // 5, and the shared node (2, 2) is number 12.
            const int a = j * 5 + i;
            t.push_back({a, a + 1, a + 6});
            t.push_back({a, a + 6, a + 5});
        }
    Owned o(meshtest::MeshOf(p, t));
    TQGM_Mesh_Advanced& m = o.Mesh;
    std::unique_ptr<TMeshHoleList> holes = m.GetHoles();
    holes->SplitPinchedHoles();
    ASSERT_EQ(holes->GetCount(), 3);
    // These sets later tell which hole a new face belongs to. The two squares share a single node
    // and have none in common with the rim, so three corners of one face can match one set at
    // most.
    std::vector<std::set<const TMeshNode*>> nodesOf(3);
    for (int32_t h = 0; h < 3; ++h)
        for (const rMeshHoleNode* n : holes->GetHole(h)->Nodes)
            nodesOf[static_cast<size_t>(h)].insert(n->Node);
    holes.reset();
    const int32_t faces = m.GetFaceCount();
    TQGM_BatchRepair repair(&m);
    EXPECT_EQ(repair.CloseHoles(nullptr, {}), 3);
    EXPECT_EQ(advtest::CheckConsistency(m), "");
    EXPECT_EQ(advtest::CountBorderEdges(m), 0);
    // New faces are appended: the hole filled first holds the lowest ones.
    std::vector<int32_t> firstFace(3, INT32_MAX);
    for (int32_t i = faces; i < m.GetFaceCount(); ++i) {
        TMeshNode* v[3];
        GetFaceNodes(m.GetFace(i), v[0], v[1], v[2]);
        for (int32_t h = 0; h < 3; ++h)
            if (nodesOf[static_cast<size_t>(h)].count(v[0]) && nodesOf[static_cast<size_t>(h)].count(v[1]) &&
                nodesOf[static_cast<size_t>(h)].count(v[2]))
                firstFace[static_cast<size_t>(h)] = std::min(firstFace[static_cast<size_t>(h)], i);
    }
    // Hole 2 has to be filled first and hole 0 last, as when the list is walked from its end.
    EXPECT_LT(firstFace[2], firstFace[1]);
    EXPECT_LT(firstFace[1], firstFace[0]);
}

TEST(QGM_BatchRepair, CancellingRaisesAndKeepsTheHolesClosedBefore)
{
    // A cube without top and bottom: two square holes.
    std::vector<Tri> t = meshtest::CubeTriangles();
    t.erase(t.begin(), t.begin() + 4);
    Owned o(meshtest::MeshOf(meshtest::CubeCorners(), t));
    TQGM_Mesh_Advanced& m = o.Mesh;
    const int32_t faces = m.GetFaceCount();
    TQGM_BatchRepair repair(&m);
    // The callback turns true as soon as the first square has received its faces, so the run stops
    // with one hole filled and the other untouched.
    EXPECT_THROW(repair.CloseHoles(nullptr, [&] { return m.GetFaceCount() > faces; }), ECalculationTerminated);
    EXPECT_EQ(CountLiveFaces(m), faces + 2);
    // Two square holes have eight border edges; the finished one accounts for four of them.
    EXPECT_EQ(advtest::CountBorderEdges(m), 4);
    EXPECT_EQ(advtest::CheckConsistency(m), "");
}

TEST(QGM_BatchRepair, SanityFailuresRaiseTheirMessages)
{
    auto broken = [] {
        auto basic = meshtest::UnitCube();
        TMeshNode* a = basic->AddNodeXYZ(5, 5, 5);
        TMeshNode* b = basic->AddNodeXYZ(6, 5, 5);
        TMeshNode* c = basic->AddNodeXYZ(5, 6, 5);
        TMeshEdge* ab = basic->AddEdge(a, b);
        // The third side is ab again instead of an edge from c back to a, so this face is not a
        // triangle and the sanity check has something to reject.
        basic->AddFace(ab, basic->AddEdge(b, c), ab);
        return basic;
    };
    Owned o(broken());
    TQGM_BatchRepair repair(&o.Mesh);
    ExpectMessage([&] { repair.CloseHoles(nullptr, {}); }, "sanity failed before closeholes");
    // The hole is null as well, so the expected message also shows that the mesh is checked before
    // the hole is used.
    ExpectMessage([&] { repair.RepairHole(nullptr, nullptr, {}, false, nullptr); }, "sanity check failed for repairhole");
}

TEST(QGM_BatchRepair, RepairHoleTakesPinchedHolesOnlyWhenAskedAndListsTheNewFaces)
{
    std::vector<Tri> t = meshtest::CubeTriangles();
    t.erase(t.begin() + 2, t.begin() + 4);
    Owned o(meshtest::MeshOf(meshtest::CubeCorners(), t));
    TQGM_Mesh_Advanced& m = o.Mesh;
    std::unique_ptr<TMeshHoleList> holes = m.GetHoles();
    ASSERT_EQ(holes->GetCount(), 1);
    TMeshHole* hole = holes->GetHole(0);
    TQGM_BatchRepair repair(&m);
    // The flag is set by hand on an ordinary square hole. With true as fourth argument RepairHole
    // declines such a hole and leaves the mesh alone; with false it fills it.
    hole->Unsplittable = true;
    EXPECT_FALSE(repair.RepairHole(hole, nullptr, {}, true, nullptr));
    EXPECT_EQ(CountLiveFaces(m), 10);
    TFastIntegerList added;
    EXPECT_TRUE(repair.RepairHole(hole, nullptr, {}, false, &added));
    // The list receives face indices of the mesh, two for a loop of four edges.
    ASSERT_EQ(added.Count(), 2);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_TRUE(IsFaceLive(m.GetFace(added.Get(i))));
    EXPECT_TRUE(m.IsClosed());
    // The same (now stale) hole again: its edges are no border any more,
    // and nothing is added.
    ExpectMessage([&] { repair.RepairHole(hole, nullptr, {}, false, nullptr); },
                  "mesh sanity failed while applying patch");
    EXPECT_EQ(CountLiveFaces(m), 12);
    EXPECT_EQ(advtest::CheckConsistency(m), "");
}

TEST(QGM_BatchRepair, PatchFacesGoInNextToFacesAlreadyThereWhenTheMeshHasChannels)
{
    const int n = 12;
    auto basic = std::make_unique<TQGM_BasicMesh>();
    AddBand(*basic, Ring(n, 1.0f, 0.0f), Ring(n, 1.0f, 1.0f), true, false);
    auto colors = std::make_unique<TQGM_MeshInformation_ColoredFaces>(basic->GetFaceCount());
    // The channel is handed over to the mesh below, so this pointer is kept for reading the
    // colours of the new faces afterwards.
    TQGM_MeshInformation_ColoredFaces* c = colors.get();
    // With one colour everywhere, the expected colour of a patch face does not depend on which
    // neighbour it is taken from.
    for (int32_t i = 0; i < basic->GetFaceCount(); ++i)
        c->GetInfo(i)->Color = 0x00336699u;
    basic->AddInformation(std::move(colors));
    Owned o(std::move(basic));
    TQGM_Mesh_Advanced& m = o.Mesh;
    const int32_t faces = m.GetFaceCount();
    TQGM_BatchRepair repair(&m);
    ASSERT_EQ(repair.CloseHoles(nullptr, {}), 1);
    ASSERT_TRUE(m.IsClosed());
    // Every face went in with at least two sides on the old border or on
    // faces put in before it.
    for (int32_t i = faces; i < m.GetFaceCount(); ++i) {
        TMeshFace* f = m.GetFace(i);
        int sides = 0;
        for (int j = 0; j < 3; ++j) {
            // Faces on the old border have indices below the first patch face, so border sides
            // count here too. The first patch face can therefore only be one with two sides on the
            // border.
            const TMeshFace* other = GetOtherEdgeFace(GetFaceEdge(f, j), f);
            if (other != nullptr && other->Index < i)
                ++sides;
        }
        EXPECT_GE(sides, 2) << i;
        EXPECT_EQ(c->GetInfo(i)->Color, 0x00336699u) << i;
    }
}

// ---- the filler ------------------------------------------------------------------

TEST(MeshHoleFilling, RefiningAFortyGonKeepsThePatchSaneAndFlat)
{
    const int n = 40;
    auto basic = std::make_unique<TQGM_BasicMesh>();
    AddBand(*basic, Ring(n, 10.0f, 0.0f), Ring(n, 10.0f, 2.0f), true, false);
    Owned o(std::move(basic));
    TQGM_Mesh_Advanced& m = o.Mesh;
    std::unique_ptr<TMeshHoleList> holes = m.GetHoles();
    ASSERT_EQ(holes->GetCount(), 1);
    TMeshHoleFilling filler(&m, holes->GetHole(0));
    filler.BuildPatch(nullptr, {});
    TQGM_Mesh_Advanced* patch = filler.GetPatch();
    ASSERT_NE(patch, nullptr);
    // A polygon of n corners is cut into n - 2 triangles without new nodes, here 38.
    EXPECT_EQ(CountLiveFaces(*patch), n - 2);
    const double area = FaceArea(*patch);
    filler.RefinePatch();
    // The pointer is fetched again after refining instead of relying on the patch still being the
    // same object.
    patch = filler.GetPatch();
    EXPECT_TRUE(patch->IsTopologySane());
    EXPECT_EQ(advtest::CheckConsistency(*patch), "");
    EXPECT_GT(CountLiveFaces(*patch), n - 2);
    EXPECT_TRUE(ConsistentlyOriented(*patch));
    // Refining may add nodes inside the patch only. A split border edge would leave the patch with
    // more than the 40 sides that the hole has.
    EXPECT_EQ(advtest::CountBorderEdges(*patch), n);
    EXPECT_NEAR(FaceArea(*patch), area, 1e-3 * area);
    for (int32_t i = 0; i < patch->GetNodeCount(); ++i)
        EXPECT_NEAR(patch->GetNode(i)->Z, 2.0f, 1e-5);
    // Euler: a disc with V vertices on a 40-gon border has 2V - 42 faces.
    EXPECT_EQ(CountLiveFaces(*patch), 2 * advtest::CountLiveNodes(*patch) - n - 2);
    filler.ApplyPatch(nullptr);
    EXPECT_EQ(filler.GetPatch(), nullptr);
    EXPECT_TRUE(m.IsClosed());
    EXPECT_TRUE(ConsistentlyOriented(m));
    EXPECT_EQ(advtest::CheckConsistency(m), "");
}

TEST(MeshHoleFilling, ThreeCollinearPointsInASwapTestRaiseInvalidTriangle)
{
    // A loop of four nodes on one line: every patch triangle is flat, and
    // the first swap test after a split meets one.
    TQGM_BasicMesh nodes;
    TMeshHoleList list;
    TMeshHole* hole = list.AddHole();
    for (float x : {0.0f, 1.0f, 2.0f, 3.0f})
        hole->AddNodeEntry(nullptr)->Node = nodes.AddNodeXYZ(x, 0, 0);
    // The filler gets no mesh: building and refining need only the hole's nodes, and ApplyPatch is
    // not called.
    TMeshHoleFilling filler(nullptr, hole);
    filler.BuildPatch(nullptr, {});
    ASSERT_EQ(CountLiveFaces(*filler.GetPatch()), 2);
    filler.DensityFactor = 4.0f;
    ExpectMessage([&] { filler.RefinePatch(); }, "invalid triangle");
}

TEST(QGM_BatchRepair, APatchDoesNotFoldBackOverAnEarOfTheBorder)
{
    // An open box with a tall ear (a, e, b) on the rim: the loop runs a, e,
    // b, c, d, and the cheapest triangulation would lay (a, e, b) a second
    // time onto the ear through the chord a-b, which the mesh already has.
    std::vector<TVector3f> p = meshtest::CubeCorners();
    p.push_back({0.5f, -0.05f, 1.6f});
    std::vector<Tri> t = meshtest::CubeTriangles();
    t.erase(t.begin() + 2, t.begin() + 4);
    t.push_back({4, 5, 8}); // the ear on the top edge from corner 4 to 5
    Owned o(meshtest::MeshOf(p, t));
    TQGM_Mesh_Advanced& m = o.Mesh;
    std::unique_ptr<TMeshHoleList> holes = m.GetHoles();
    ASSERT_EQ(holes->GetCount(), 1);
    TMeshHole* hole = holes->GetHole(0);
    ASSERT_EQ(hole->GetNodeCount(), 5);
    // The plain least-area triangulation takes the chord.
    int32_t at4 = -1, at5 = -1;
    // The triangulation counts positions in the loop, not node indices of the mesh, so the places
    // of corners 4 and 5 are looked up first.
    for (int32_t i = 0; i < 5; ++i) {
        if (hole->GetNodeEntry(i)->Node == m.GetNode(4))
            at4 = i;
        if (hole->GetNodeEntry(i)->Node == m.GetNode(5))
            at5 = i;
    }
    auto usesChord = [&](TMeshHoleTria& T) {
        for (int32_t i = 0; i < T.GetTriangleCount(); ++i) {
            int32_t a, b, c;
            T.GetTriangle(i, a, b, c);
            const std::set<int32_t> s = {a, b, c};
            // The corners of a triangle are joined pairwise, so a triangle that holds both
            // positions has the chord as a side.
            if (s.count(at4) && s.count(at5))
                return true;
        }
        return false;
    };
    TMeshHoleTria plain(hole);
    plain.Triangulate({}, nullptr);
    // With a unit square rim at z = 1, the ear triangle has an area of about 0.301 and the square
    // 1, together 1.301. The cheapest way without the chord, a fan from the ear's tip, takes about
    // 1.386, so only blocking keeps the chord out.
    EXPECT_TRUE(usesChord(plain));
    TMeshHoleTria blocked(hole);
    blocked.SetBlockedChords({{at4, at5}});
    blocked.Triangulate({}, nullptr);
    EXPECT_FALSE(usesChord(blocked));
    EXPECT_EQ(blocked.GetTriangleCount(), 3);
    // The hole belongs to this list and must not be used from here on.
    holes.reset();

    TQGM_BatchRepair repair(&m);
    EXPECT_EQ(repair.CloseHoles(nullptr, {}), 1);
    EXPECT_TRUE(m.IsClosed());
    EXPECT_TRUE(ConsistentlyOriented(m));
    // The edge between the cube side and the ear has to remain the only one between these nodes; a
    // patch using the chord would have needed a second.
    EXPECT_EQ(CountEdgesBetween(m, m.GetNode(4), m.GetNode(5)), 1);
    EXPECT_EQ(advtest::CheckConsistency(m), "");
}
