// The export check: corners merged on the tolerance grid, triangles that
// collapse there and edges used more than twice; and the two repair
// pipelines that rebuild parts on that grid.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_QGM_DegenerationChecker.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "tests/mesh/formats/ExportCheckTestSupport.h"

using namespace exportcheck;

namespace {

// Checks the counts of TQGM_DegenerationChecker on small meshes and on random ones, then uses that
// checker to judge the export repairs. Check and CheckMesh run a fresh checker over one mesh and
// return both counts, while ReferenceCheck works out the same counts by a slower, plain route. The
// repair tests measure a part before and after RepairMeshForExport, RepairMeshesMergedForExport or
// RepairMeshForExportCheck and require the source to stay unchanged. Progress and cancel callbacks
// record what each run reports and how often it asks, which pins down the order of its steps.
struct TCounts {
    int32_t Degenerate;
    int32_t NonManifold;
};

TCounts Check(const std::vector<TTri>& Tris, float Grid)
{
    auto m = MeshOf(Tris);
    // Each call starts with an empty checker. One kept between calls would carry corners, edges
    // and totals over from the previous list.
    TQGM_DegenerationChecker c(Grid);
    c.AddMesh(*m, nullptr);
    return {c.GetDegenerateFaceCount(), c.GetNonManifoldEdgeCount()};
}

struct TTriCase {
    const char* Name;
    TTri Tri;
    float Grid;
    int32_t Degenerate;
};

} // namespace

TEST(DegenerationChecker, SingleTriangles)
{
    const TTriCase cases[] = {
        {"inside one cell", {{{0.0001f, 0.0001f, 0}, {0.0009f, 0.0002f, 0}, {0.0005f, 0.0015f, 0}}}, 0.002f, 1},
        // The apex snaps onto the line of the base.
        {"sliver", {{{0, 0, 0}, {10, 0, 0}, {5, 0.0015f, 0}}}, 0.002f, 1},
        {"regular", {{{0, 0, 0}, {10, 0, 0}, {5, 5, 0}}}, 0.002f, 0},
        // -0.0001 falls in cell -1 (floor), which keeps this thin triangle
        // from being collinear; truncation towards 0 would collapse it.
        {"negative floor", {{{-0.0001f, 0, 0}, {0.0001f, 0.01f, 0}, {0.0001f, 0.02f, 0}}}, 0.002f, 0},
    };
    // In the first row, coordinates up to 0.0015 divided by 0.002 stay below 1, so the three
    // corners share cell 0 and both edge vectors vanish. In the last row the x cells are -1, 0 and
    // 0, which leaves the triangle an area on the grid.
    for (const TTriCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Check({c.Tri}, c.Grid).Degenerate, c.Degenerate);
    }
}

TEST(DegenerationChecker, EdgeUsesBeyondTheSecondAreCounted)
{
    const TVector3f a{0, 0, 0}, b{10, 0, 0};
    const TVector3f apex[4] = {{5, 10, 0}, {5, -10, 0}, {5, 0, 10}, {5, 0, -10}};
    std::vector<TTri> tris;
    // The list grows by one triangle on the edge a-b per round, while the edges to the apexes
    // differ each time. One or two uses are allowed, the third counts 1 and the fourth makes it 2.
    for (int n = 1; n <= 4; ++n) {
        tris.push_back({a, b, apex[n - 1]});
        SCOPED_TRACE(n);
        EXPECT_EQ(Check(tris, 0.002f).NonManifold, n <= 2 ? 0 : n - 2);
    }
}

TEST(DegenerationChecker, ClosedCubeIsClean)
{
    auto m = MeshOf(BoxTris(0, 0, 0, 10, 10, 10));
    TQGM_DegenerationChecker c(0.002f);
    // Numbering starts at 1, so after the cube's eight corners the next number is 9.
    EXPECT_EQ(c.GetNextVertexID(), 1);
    c.AddMesh(*m, nullptr);
    EXPECT_EQ(c.GetDegenerateFaceCount(), 0);
    EXPECT_EQ(c.GetNonManifoldEdgeCount(), 0);
    EXPECT_EQ(c.GetNextVertexID(), 9);
    EXPECT_GT(c.GetMemoryUsage(), 0);
}

TEST(DegenerationChecker, ResetSeparatesPartsButKeepsTotals)
{
    auto a = MeshOf(BoxTris(0, 0, 0, 10, 10, 10));
    auto b = MeshOf(BoxTris(10, 0, 0, 20, 10, 10));

    TQGM_DegenerationChecker shared(0.002f);
    shared.AddMesh(*a, nullptr);
    shared.AddMesh(*b, nullptr);
    // Each border edge of the common square is used by two faces of either cube, which makes four
    // uses where two are allowed.
    EXPECT_GT(shared.GetNonManifoldEdgeCount(), 0);
    // Eight corners of the first cube and four new ones of the second make 12, so the next number
    // is 13.
    EXPECT_EQ(shared.GetNextVertexID(), 13); // four corners shared

    TQGM_DegenerationChecker separate(0.002f);
    separate.AddMesh(*a, nullptr);
    // After this the second cube finds none of the first one's corners, although the numbering
    // carries on: 8 + 8 corners lead to 17 below.
    separate.Reset();
    EXPECT_EQ(separate.GetNextVertexID(), 9);
    separate.AddMesh(*b, nullptr);
    EXPECT_EQ(separate.GetNonManifoldEdgeCount(), 0);
    EXPECT_EQ(separate.GetNextVertexID(), 17);

    // Counts survive a Reset.
    shared.Reset();
    EXPECT_GT(shared.GetNonManifoldEdgeCount(), 0);
    // The total is taken after the Reset and must not grow when one closed cube is added. Edges
    // left over from before would already be full and would raise it.
    const int32_t before = shared.GetNonManifoldEdgeCount();
    shared.AddMesh(*a, nullptr);
    EXPECT_EQ(shared.GetNonManifoldEdgeCount(), before);

    // The matrix places the mesh: the first cube moved onto the second
    // counts as the second.
    TQGM_DegenerationChecker moved(0.002f);
    moved.AddMesh(*a, nullptr);
    // The temporary matrix lives until the end of this statement, which covers the call. Moved by
    // 10 in x, the cube has the corners of b, so the count must equal that of the shared pair.
    moved.AddMesh(*a, TMMatrix::CreateTranslationXYZ(10, 0, 0).get());
    EXPECT_EQ(moved.GetNonManifoldEdgeCount(), before);
}

TEST(DegenerationChecker, FarFromOriginBeyond32BitCells)
{
    // 300,000 mm at 0.0001 mm is 3e9 cells, beyond 2^31.
    const float x0 = 300000.0f;
    // Floats near 300,000 are 0.03125 apart, but whole numbers are still exact there. The far
    // boxes therefore have the same shape as the near ones, and a different count can come only
    // from the cell arithmetic.
    auto far1 = MeshOf(BoxTris(x0, x0, x0, x0 + 10, x0 + 10, x0 + 10));
    auto far2 = MeshOf(BoxTris(x0 + 10, x0, x0, x0 + 20, x0 + 10, x0 + 10));
    TQGM_DegenerationChecker one(0.0001f);
    one.AddMesh(*far1, nullptr);
    EXPECT_EQ(one.GetDegenerateFaceCount(), 0);
    EXPECT_EQ(one.GetNonManifoldEdgeCount(), 0);

    auto near1 = MeshOf(BoxTris(0, 0, 0, 10, 10, 10));
    auto near2 = MeshOf(BoxTris(10, 0, 0, 20, 10, 10));
    TQGM_DegenerationChecker nearPair(0.0001f), farPair(0.0001f);
    nearPair.AddMesh(*near1, nullptr);
    nearPair.AddMesh(*near2, nullptr);
    farPair.AddMesh(*far1, nullptr);
    farPair.AddMesh(*far2, nullptr);
    EXPECT_GT(farPair.GetNonManifoldEdgeCount(), 0);
    // The near pair serves as the expected value. Faces, edges and corner numbers all have to
    // match, so a far coordinate that landed in a wrong cell would show in at least one of them.
    EXPECT_EQ(farPair.GetNonManifoldEdgeCount(), nearPair.GetNonManifoldEdgeCount());
    EXPECT_EQ(farPair.GetDegenerateFaceCount(), nearPair.GetDegenerateFaceCount());
    EXPECT_EQ(farPair.GetNextVertexID(), nearPair.GetNextVertexID());
}

TEST(DegenerationChecker, BadInputRaisesClearErrors)
{
    struct TCase {
        const char* Name;
        float Value;
        const char* Message;
    };
    // 1e30 is finite, but divided by 0.0001 it gives 1e34 cells, far beyond the 9.2e18 a signed
    // 64-bit integer holds. That is why it has a message of its own.
    const TCase cases[] = {
        {"nan", std::numeric_limits<float>::quiet_NaN(), "coordinate is not finite"},
        {"infinity", std::numeric_limits<float>::infinity(), "coordinate is not finite"},
        {"huge", 1e30f, "coordinate out of range"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto m = MeshOf({{{{0, 0, 0}, {10, 0, 0}, {5, 5, 0}}}});
        // The mesh is built from ordinary corners first and spoiled afterwards, so the bad value
        // meets the checker and not the code that builds the mesh.
        m->GetNode(1)->Y = c.Value;
        TQGM_DegenerationChecker checker(0.0001f);
        try {
            checker.AddMesh(*m, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    // The grid is refused when the checker is made, before a mesh is added. NaN is listed apart
    // from zero and negatives because every ordering comparison with it is false, so a test such
    // as g <= 0 does not catch it.
    for (const float g : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        try {
            TQGM_DegenerationChecker checker(g);
            ADD_FAILURE() << "no exception for " << g;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "invalid grid size");
        }
    }
}

namespace {

// The merging rule written plainly: ordered maps and the 27 lookups in
// their order, for comparison with the checker's blocked hash tables.
TCounts ReferenceCheck(TQGM_VirtualMesh& M, float Grid)
{
    using TKey = std::tuple<int64_t, int64_t, int64_t>;
    // One map leads from a cell to the number of the corner stored there, the other from a pair of
    // corner numbers to how often that edge was used.
    std::map<TKey, int32_t> points;
    std::map<std::pair<int32_t, int32_t>, int32_t> edges;
    int32_t next = 1;
    TCounts c{0, 0};
    for (int32_t f = 0; f < M.GetFaceCount(); ++f) {
        TMeshNode* n[3];
        GetFaceNodes(M.GetFace(f), n[0], n[1], n[2]);
        int64_t g[3][3];
        int32_t id[3];
        for (int k = 0; k < 3; ++k) {
            const float v[3] = {n[k]->X, n[k]->Y, n[k]->Z};
            // The division is done in double and rounded down before the cast. With a grid of 0.5,
            // -0.3 gives -0.6 and so cell -1; the cast alone would give 0.
            for (int a = 0; a < 3; ++a)
                g[k][a] = static_cast<int64_t>(std::floor(static_cast<double>(v[a]) / Grid));
            // Zero stands for not found yet, which works because numbers are handed out from 1. It
            // also ends the three loops at the first hit.
            id[k] = 0;
            // The order matters when several neighbours are stored. With corners in x cells 0 and
            // 2 and otherwise equal cells, a corner in cell 1 joins the one in cell 0, since dx =
            // -1 is tried first.
            for (int dx = -1; dx <= 1 && id[k] == 0; ++dx)
                for (int dy = -1; dy <= 1 && id[k] == 0; ++dy)
                    for (int dz = -1; dz <= 1 && id[k] == 0; ++dz) {
                        auto it = points.find(TKey{g[k][0] + dx, g[k][1] + dy, g[k][2] + dz});
                        if (it != points.end())
                            id[k] = it->second;
                    }
            // A new corner is stored only when none of the 27 cells holds one, so two stored cells
            // are at least two apart on some axis. A corner that was merged is not stored under
            // its own cell and does not widen the reach of the first.
            if (id[k] == 0)
                id[k] = points[TKey{g[k][0], g[k][1], g[k][2]}] = next++;
        }
        // The collapse test uses each corner's own cell, not the merged number. Cells (0,0,0),
        // (1,0,0) and (0,1,0) all become corner 1, yet the cross product has z = 1 and the face is
        // not counted as degenerate.
        int64_t e1[3], e2[3];
        for (int a = 0; a < 3; ++a) {
            e1[a] = g[1][a] - g[0][a];
            e2[a] = g[2][a] - g[0][a];
        }
        // The three sums are the components of the cross product. All are zero exactly when the
        // cells lie on one line or coincide, and in integers this needs no tolerance.
        if (e1[1] * e2[2] - e1[2] * e2[1] == 0 && e1[2] * e2[0] - e1[0] * e2[2] == 0 &&
            e1[0] * e2[1] - e1[1] * e2[0] == 0)
            ++c.Degenerate;
        for (int k = 0; k < 3; ++k) {
            // Putting the smaller number first makes a-b and b-a the same edge, whichever way
            // round the faces run.
            const int32_t a = std::min(id[k], id[(k + 1) % 3]), b = std::max(id[k], id[(k + 1) % 3]);
            // Each use after the second adds 1, so an edge used four times counts 2. A face whose
            // corners all merged uses the edge {1, 1} three times and adds 1 by itself.
            if (++edges[{a, b}] > 2)
                ++c.NonManifold;
        }
    }
    return c;
}

} // namespace

TEST(DegenerationChecker, MatchesThePlainRuleOnCrowdedCorners)
{
    // Corners a few cells apart around the origin, across the block
    // boundaries of the tables and into negative cells, so that many
    // corners have several stored neighbours and the visiting order decides.
    std::mt19937 rng(53);
    // Scaled by the grid of 0.5, a coordinate falls in exactly the cell drawn here. The fraction
    // from 0.05 to 0.95 keeps it off the cell borders, where rounding could move it to the next
    // cell.
    std::uniform_int_distribution<int> cell(-18, 6);
    std::uniform_real_distribution<float> frac(0.05f, 0.95f);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // 3000 triangles draw 9000 corners from these 300, about 30 uses each, so corners and
        // edges meet again often enough to fill the tables.
        std::vector<TVector3f> pool;
        for (int i = 0; i < 300; ++i)
            pool.push_back(TVector3f{(cell(rng) + frac(rng)) * 0.5f, (cell(rng) + frac(rng)) * 0.5f,
                                     (cell(rng) + frac(rng)) * 0.5f});
        std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
        std::vector<TTri> tris;
        for (int i = 0; i < 3000; ++i) {
            TTri t{pool[pick(rng)], pool[pick(rng)], pool[pick(rng)]};
            // Every fourth one gets two corners close together.
            if (i % 4 == 0)
                t[1] = TVector3f{t[0].x + 0.01f, t[0].y, t[0].z - 0.01f};
            tris.push_back(t);
        }
        auto m = MeshOf(tris);
        ASSERT_GT(m->GetFaceCount(), 2000);
        TQGM_DegenerationChecker c(0.5f);
        c.AddMesh(*m, nullptr);
        // Both counts run over the same mesh m, not over the list of triangles, so a face that the
        // mesh did not keep is absent from both.
        const TCounts r = ReferenceCheck(*m, 0.5f);
        EXPECT_GT(r.NonManifold, 0);
        // Guards against two zeros agreeing. The pairs set 0.01 apart differ by 0.02 of a cell,
        // which the margin of 0.05 absorbs, so they share a cell and make their triangle
        // degenerate.
        EXPECT_GT(r.Degenerate, 0);
        EXPECT_EQ(c.GetDegenerateFaceCount(), r.Degenerate);
        EXPECT_EQ(c.GetNonManifoldEdgeCount(), r.NonManifold);
    }
}

// ---- repair pipelines --------------------------------------------------------

namespace {

TCounts CheckMesh(TQGM_VirtualMesh& M, float Grid)
{
    // Takes the mesh as it stands, without placement. Source and result of a repair are thus
    // measured by the same rule.
    TQGM_DegenerationChecker c(Grid);
    c.AddMesh(M, nullptr);
    return {c.GetDegenerateFaceCount(), c.GetNonManifoldEdgeCount()};
}

} // namespace

TEST(ExportRepairPipelines, MergedGivesOneNewEntryWithBothPlacements)
{
    TQGM_MeshManager manager;
    TQGM_MeshManagerEntry* a = manager.AddMesh(MeshOf(BoxTris(0, 0, 0, 10, 10, 10)), nullptr, true);
    TQGM_MeshManagerEntry* b = manager.AddMesh(MeshOf(BoxTris(0, 0, 0, 10, 10, 10)), nullptr, true);
    TModuleOptionMeshContainer parts;
    parts.AddEntry(TUUID::CreateNew(), a, *TMMatrix::CreateTranslationXYZ(0, 0, 0));
    parts.AddEntry(TUUID::CreateNew(), b, *TMMatrix::CreateTranslationXYZ(20, 0, 5));

    std::vector<int32_t> reported;
    TProgressHandler progress([&](int32_t p, const std::string&) { reported.push_back(p); });
    TQGM_MeshManagerEntry* result = RepairMeshesMergedForExport(parts, 0.002f, manager, &progress);
    ASSERT_NE(result, nullptr);
    // The two sources stay in the manager and the result is appended behind them, which is why it
    // is expected at index 2.
    EXPECT_EQ(manager.GetCount(), 3);
    EXPECT_EQ(manager.GetEntry(2), result);
    EXPECT_FALSE(result->IsFromFile());
    EXPECT_FALSE(result->GetUUID().IsEqual(TUUID()));
    EXPECT_FALSE(result->GetUUID().IsEqual(a->GetUUID()));
    TQGM_VirtualMesh* m = result->GetMesh();
    // Placed at x = 0..10 and 20..30 the boxes do not touch, so both keep their 12 faces.
    EXPECT_EQ(m->GetFaceCount(), 24);
    TOutbox box;
    m->GetBoundingBox(nullptr, box);
    // The second box ends at 20 + 10 = 30 in x and 5 + 10 = 15 in z. One grid step of deviation is
    // allowed, because the repair moves corners onto its grid.
    EXPECT_NEAR(box.Max.x, 30.0f, 0.002f);
    EXPECT_NEAR(box.Max.z, 15.0f, 0.002f);
    EXPECT_NEAR(box.Min.x, 0.0f, 0.002f);
    EXPECT_TRUE(m->IsTopologySane());
    // The inputs are unchanged.
    EXPECT_EQ(a->GetMesh()->GetFaceCount(), 12);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 100);
}

TEST(ExportRepairPipelines, SingleRemovesSliverAcrossLongEdges)
{
    // The box's 40 mm edges exceed 0.95 x 32000 x 0.001 = 30.4 mm, which the
    // integer grid would refuse without the split.
    TQGM_MeshManager manager;
    TQGM_MeshManagerEntry* source = manager.AddMesh(MeshOf(BoxWithSliver()), nullptr, true);
    // The part must start with exactly one degenerate face; otherwise the zero expected after the
    // repair would prove nothing.
    ASSERT_EQ(CheckMesh(*source->GetMesh(), 0.001f).Degenerate, 1);
    TModuleOptionMeshContainer parts;
    parts.AddEntry(TUUID::CreateNew(), source, TMMatrix());

    TQGM_MeshManagerEntry* result = RepairMeshForExport(parts.GetEntry(0), 0.001f, manager);
    ASSERT_NE(result, nullptr);
    TQGM_VirtualMesh& m = *result->GetMesh();
    EXPECT_TRUE(m.IsTopologySane());
    EXPECT_TRUE(EveryNodeHasAFace(m));
    const TCounts after = CheckMesh(m, 0.001f);
    EXPECT_EQ(after.Degenerate, 0);
    EXPECT_EQ(after.NonManifold, 0);
    // The source still has its 14 faces, the sliver among them: the repair hands back a new entry
    // and does not edit the one it was given.
    EXPECT_EQ(source->GetMesh()->GetFaceCount(), 14);
}

// A reader fuses corners of neighbouring cells, so corners one and a half
// cells apart and coincident corners of two shells must not stay as they
// are: the repaired part checks clean.
TEST(ExportRepairPipelines, SingleSeparatesWhatTheReaderWouldFuse)
{
    constexpr float T = 0.002f;
    // b lies at 1.5 cells and so in cell 1, next to a in cell 0, and the checker fuses them. The
    // edges a-c and b-c then become one edge with four uses, as do a-d and b-d.
    const TVector3f a{0, 0, 0}, b{1.5f * T, 0, 0}, c{5, 5, 0}, d{2, 2, 5};
    std::vector<TTri> touching = BoxTris(0, 0, 0, 10, 10, 10);
    // The second box meets the first only along the line x = 10, y = 10. Two faces of each box use
    // that edge, which makes four uses.
    for (const TTri& t : BoxTris(10, 10, 0, 20, 20, 10))
        touching.push_back(t);
    const struct {
        const char* Name;
        std::vector<TTri> Tris;
    } cases[] = {
        {"tetrahedron with an edge of 1.5 cells", {{a, c, b}, {a, b, d}, {a, d, c}, {b, c, d}}},
        {"boxes touching along an edge", touching},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        TQGM_MeshManager manager;
        TQGM_MeshManagerEntry* source = manager.AddMesh(MeshOf(k.Tris), nullptr, true);
        ASSERT_EQ(source->GetMesh()->GetFaceCount(), static_cast<int32_t>(k.Tris.size()));
        // Confirms that the case really is faulty for the checker before the repair, so the clean
        // result below means something.
        ASSERT_GT(CheckMesh(*source->GetMesh(), T).NonManifold, 0);
        TModuleOptionMeshContainer parts;
        parts.AddEntry(TUUID::CreateNew(), source, TMMatrix());
        TQGM_MeshManagerEntry* result = RepairMeshForExport(parts.GetEntry(0), T, manager);
        ASSERT_NE(result, nullptr);
        TQGM_VirtualMesh& m = *result->GetMesh();
        // The repair may split faces and so end with more of them, but it must not reach a clean
        // count by dropping faces from these parts.
        EXPECT_GE(m.GetFaceCount(), static_cast<int32_t>(k.Tris.size()));
        EXPECT_TRUE(m.IsTopologySane());
        EXPECT_TRUE(EveryNodeHasAFace(m));
        const TCounts after = CheckMesh(m, T);
        EXPECT_EQ(after.Degenerate, 0);
        EXPECT_EQ(after.NonManifold, 0);
        // No corner moves by more than the tolerance per axis.
        TOutbox box;
        m.GetBoundingBox(nullptr, box);
        TOutbox was;
        source->GetMesh()->GetBoundingBox(nullptr, was);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(box.Min[i], was.Min[i], T);
            EXPECT_NEAR(box.Max[i], was.Max[i], T);
        }
    }
}

TEST(ExportRepairPipelines, CancelBetweenStepsLeavesEverythingAsItWas)
{
    // The cancel callback says yes at the given query. That asked ends equal to stopAt shows both
    // that the run gets as far as five queries and that it does not ask again after a yes.
    for (int stopAt = 1; stopAt <= 5; ++stopAt) {
        SCOPED_TRACE(stopAt);
        TQGM_MeshManager manager;
        TQGM_MeshManagerEntry* source = manager.AddMesh(MeshOf(BoxWithSliver()), nullptr, true);
        TModuleOptionMeshContainer parts;
        parts.AddEntry(TUUID::CreateNew(), source, TMMatrix());
        int asked = 0;
        auto cancel = [&] { return ++asked >= stopAt; };
        EXPECT_EQ(RepairMeshForExport(parts.GetEntry(0), 0.001f, manager, nullptr, cancel), nullptr);
        EXPECT_EQ(asked, stopAt);
        EXPECT_EQ(RepairMeshesMergedForExport(parts, 0.001f, manager, nullptr, [] { return true; }), nullptr);
        // Neither cancelled run, the single nor the merged one, may leave a half-finished mesh
        // behind, so the manager still holds just the source.
        EXPECT_EQ(manager.GetCount(), 1);
        EXPECT_EQ(source->GetMesh()->GetFaceCount(), 14);
        EXPECT_EQ(CheckMesh(*source->GetMesh(), 0.001f).Degenerate, 1);
    }
}

namespace {

// One call of the progress callback, kept in order of arrival. The caption is empty for reports
// that bring none.
struct TReport {
    int32_t Percent;
    std::string Caption;
};

// Three boxes with a sliver in a row, each placed by its own matrix.
struct TThreeParts {
    // Declared first and therefore destroyed last, since Parts and Sources refer to entries of
    // this manager.
    TQGM_MeshManager Manager;
    TModuleOptionMeshContainer Parts;
    std::vector<TQGM_MeshManagerEntry*> Sources;

    TThreeParts()
    {
        for (int i = 0; i < 3; ++i) {
            Sources.push_back(Manager.AddMesh(MeshOf(BoxWithSliver()), nullptr, true));
            Parts.AddEntry(TUUID::CreateNew(), Sources.back(), *TMMatrix::CreateTranslationXYZ(50.0f * i, 0, 0));
        }
    }
    std::vector<TMeshDigest> Digests() const
    {
        // Digests of the sources in the order they were added, so two calls can be compared as a
        // whole to show that no source mesh changed between them.
        std::vector<TMeshDigest> d(Sources.size());
        for (size_t i = 0; i < Sources.size(); ++i)
            Sources[i]->GetMesh()->GetHash(d[i]);
        return d;
    }
};

void ExpectRising(const std::vector<TReport>& Reports)
{
    // Equal neighbours are allowed, since one step ends where the next begins. With fewer than two
    // reports there is nothing to compare.
    for (size_t i = 1; i < Reports.size(); ++i)
        EXPECT_GE(Reports[i].Percent, Reports[i - 1].Percent) << "report " << i;
}

} // namespace

// Each mesh is placed as a step of its own, then the four steps on the copy
// follow; every step opens with the repair caption and closes at its end.
TEST(ExportRepairPipelines, MergedReportsEveryMeshAndStepInOneRisingRun)
{
    TThreeParts k;
    std::vector<TReport> reports;
    TProgressHandler progress([&](int32_t p, const std::string& c) { reports.push_back({p, c}); });
    int asked = 0;
    std::vector<size_t> reportsWhenAsked;
    // Notes how many reports had arrived at each query and lets the run continue. The notes show
    // afterwards whether progress was made between two queries.
    auto cancel = [&] {
        reportsWhenAsked.push_back(reports.size());
        ++asked;
        return false;
    };
    ASSERT_NE(RepairMeshesMergedForExport(k.Parts, 0.001f, k.Manager, &progress, cancel), nullptr);

    // Placing: 0..20 in thirds; the steps A to D: 20 each.
    const std::vector<int32_t> expected = {0, 0, 0, 7, 7, 13, 13, 20, 20, 20, 40, 40, 60, 60, 80, 80, 100};
    std::vector<int32_t> percents;
    for (const TReport& r : reports)
        percents.push_back(r.Percent);
    // A third of 20 is 6.67 and two thirds 13.33, hence 7 and 13. Inner values come twice, as the
    // end of one interval and the start of the next; 20 comes three times because the last mesh
    // and the placing as a whole both end there.
    EXPECT_EQ(percents, expected);
    ExpectRising(reports);
    const std::string caption = GetText("FORM_DEFAULT_STLEXPORT_REPAIRPROGRESS");
    // A missing text would make the comparison of captions below meaningless, so the test stops
    // here in that case.
    ASSERT_FALSE(caption.empty());
    size_t captioned = 0;
    for (const TReport& r : reports) {
        if (!r.Caption.empty()) {
            EXPECT_EQ(r.Caption, caption);
            ++captioned;
        }
    }
    EXPECT_EQ(captioned, 1u + 3u + 4u); // the placing, each mesh, each step
    // Asked once before each mesh and each step, never twice in a row
    // without a report between.
    EXPECT_EQ(asked, 3 + 4);
    for (size_t i = 1; i < reportsWhenAsked.size(); ++i)
        EXPECT_GT(reportsWhenAsked[i], reportsWhenAsked[i - 1]);
    // One interval is the handler's own. More would mean that the run left one of its steps open.
    EXPECT_EQ(progress.IntervalCount(), 1u);
    EXPECT_EQ(progress.GetPercent(), 100);
}

// Stopping at every query of a merged run: 1 before the first mesh, 2 after
// mesh 1's placing, ..., 7 before the result enters the manager.
TEST(ExportRepairPipelines, CancelAtEveryStepOfAMergedRunLeavesEverythingAsItWas)
{
    for (int stopAt = 1; stopAt <= 7; ++stopAt) {
        SCOPED_TRACE(stopAt);
        TThreeParts k;
        const std::vector<TMeshDigest> before = k.Digests();
        std::vector<TReport> reports;
        TProgressHandler progress([&](int32_t p, const std::string& c) { reports.push_back({p, c}); });
        int asked = 0;
        auto cancel = [&] { return ++asked >= stopAt; };
        EXPECT_EQ(RepairMeshesMergedForExport(k.Parts, 0.001f, k.Manager, &progress, cancel), nullptr);
        // Seven queries are three meshes plus four steps. A run that asked less often would finish
        // before the late values of stopAt and return an entry instead of null.
        EXPECT_EQ(asked, stopAt);
        EXPECT_EQ(k.Manager.GetCount(), 3);
        EXPECT_EQ(k.Digests(), before);
        for (TQGM_MeshManagerEntry* e : k.Sources) {
            // A use of a source that the cancelled run took and did not give back would raise this
            // count above 1.
            EXPECT_EQ(e->GetUseCount(), 1);
            EXPECT_EQ(e->GetMesh()->GetFaceCount(), 14);
        }
        ExpectRising(reports);
        EXPECT_EQ(progress.IntervalCount(), 1u);
    }
}

// A caller that repairs part after part, each in an interval of its own,
// sees one rising bar; a cancelled part closes what it
// opened and leaves the caller's interval open.
TEST(ExportRepairPipelines, SingleRunsNestInTheCallersIntervalPerMesh)
{
    TThreeParts k;
    std::vector<TReport> reports;
    TProgressHandler progress([&](int32_t p, const std::string& c) { reports.push_back({p, c}); });
    const int32_t count = k.Parts.GetCount();
    for (int32_t i = 0; i < count; ++i) {
        // The argument is the percentage at which the interval ends, counted over the whole bar:
        // 33.3, 66.7 and 100 for three parts.
        progress.PushInterval(100.0f * static_cast<float>(i + 1) / static_cast<float>(count));
        ASSERT_NE(RepairMeshForExport(k.Parts.GetEntry(i), 0.001f, k.Manager, &progress), nullptr);
        // Adding half the divisor rounds to the nearest whole number: 101 / 3 = 33, 201 / 3 = 67
        // and 301 / 3 = 100. It is read before PopInterval, so the repair itself must have filled
        // the interval.
        EXPECT_EQ(progress.GetPercent(), (100 * (i + 1) + count / 2) / count);
        progress.PopInterval();
    }
    ExpectRising(reports);
    EXPECT_EQ(reports.back().Percent, 100);
    // Three sources plus one new entry from each of the three repairs.
    EXPECT_EQ(k.Manager.GetCount(), 6);

    // Cancelled in the middle of the second of two parts.
    reports.clear();
    // A new handler starts again at zero but writes into the same list, which therefore had to be
    // emptied for the check on rising values.
    TProgressHandler again([&](int32_t p, const std::string& c) { reports.push_back({p, c}); });
    again.PushInterval(50.0f);
    ASSERT_NE(RepairMeshForExport(k.Parts.GetEntry(0), 0.001f, k.Manager, &again), nullptr);
    again.PopInterval();
    again.PushInterval(100.0f);
    int asked = 0;
    EXPECT_EQ(RepairMeshForExport(k.Parts.GetEntry(1), 0.001f, k.Manager, &again, [&] { return ++asked >= 3; }),
              nullptr);
    EXPECT_EQ(asked, 3);
    // The handler's own interval and the one pushed here remain. A cancelled repair that closed
    // too much would take the caller's interval away, and the PopInterval below would then hit the
    // wrong one.
    EXPECT_EQ(again.IntervalCount(), 2u);
    EXPECT_GE(again.GetPercent(), 50);
    again.PopInterval();
    // Closing the caller's interval moves the bar to its end at 100, even though the part inside
    // it was stopped halfway.
    EXPECT_EQ(again.GetPercent(), 100);
    ExpectRising(reports);
    // The completed repair adds the seventh entry and the cancelled one adds none.
    EXPECT_EQ(k.Manager.GetCount(), 7);
}

TEST(ExportRepairPipelines, IntegerMeshErrorsReachTheCaller)
{
    TQGM_MeshManager manager;
    // 2e6 mm is 1e9 cells of the rebuild grid (two cells of 0.001), beyond
    // the integer grid.
    TQGM_MeshManagerEntry* source =
        manager.AddMesh(MeshOf(BoxTris(2e6f, 0, 0, 2e6f + 10, 10, 10)), nullptr, true);
    TModuleOptionMeshContainer parts;
    parts.AddEntry(TUUID::CreateNew(), source, TMMatrix());
    try {
        RepairMeshForExport(parts.GetEntry(0), 0.001f, manager);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "coordinate out of range");
    }
    // An exception leaves the manager as a cancel does, with the source as its only entry.
    EXPECT_EQ(manager.GetCount(), 1);
}

namespace {

// An advanced mesh of the box with a sliver, and the digest of its nodes
// and faces.
struct TSliverPart {
    std::unique_ptr<TQGM_Mesh_Advanced> Mesh;
    TSliverPart()
    {
        auto basic = MeshOf(BoxWithSliver());
        Mesh = std::make_unique<TQGM_Mesh_Advanced>(basic.get(), true);
        // The advanced mesh built with true has taken over the basic one, so the pointer must let
        // go of it; otherwise it would be deleted twice.
        basic.release();
    }
    TMeshDigest Digest() const
    {
        TMeshDigest d;
        Mesh->GetHash(d);
        return d;
    }
};

} // namespace

// The copy, the integer rebuild, the removal, the weld and the count, each
// in an interval of its own that opens with the repair caption.
TEST(ExportCheckRepair, ReportsFiveRisingStepsAndCountsTheResult)
{
    TSliverPart part;
    const TMeshDigest before = part.Digest();
    ASSERT_EQ(CheckMesh(*part.Mesh, 0.001f).Degenerate, 1);
    std::vector<TReport> reports;
    TProgressHandler progress([&](int32_t p, const std::string& c) { reports.push_back({p, c}); });
    int asked = 0;
    std::vector<size_t> reportsWhenAsked;
    auto cancel = [&] {
        reportsWhenAsked.push_back(reports.size());
        ++asked;
        return false;
    };
    TCheckedRepairResult r = RepairMeshForExportCheck(*part.Mesh, 0.001f, &progress, cancel);
    ASSERT_NE(r.Mesh, nullptr);

    std::vector<int32_t> percents;
    for (const TReport& report : reports)
        percents.push_back(report.Percent);
    // The five steps take 10, 35, 30, 15 and 10 percent. Each inner boundary is reported twice, by
    // the step that ends there and by the one that begins.
    EXPECT_EQ(percents, (std::vector<int32_t>{0, 0, 10, 10, 45, 45, 75, 75, 90, 90, 100}));
    ExpectRising(reports);
    const std::string caption = GetText("FORM_DEFAULT_STLEXPORT_REPAIRPROGRESS");
    size_t captioned = 0;
    // Only openings carry the caption, so five matches mean five steps; the reports that close a
    // step are not counted.
    for (const TReport& report : reports)
        captioned += report.Caption == caption ? 1 : 0;
    EXPECT_EQ(captioned, 5u);
    EXPECT_EQ(asked, 5);
    for (size_t i = 1; i < reportsWhenAsked.size(); ++i)
        EXPECT_GT(reportsWhenAsked[i], reportsWhenAsked[i - 1]);
    EXPECT_EQ(progress.IntervalCount(), 1u);
    EXPECT_EQ(progress.GetPercent(), 100);

    EXPECT_EQ(r.DegeneratedFaceCount, 0);
    EXPECT_EQ(r.NonManifoldEdgeCount, 0);
    // A fresh checker confirms the two counts the repair reports about its own result.
    const TCounts after = CheckMesh(*r.Mesh, 0.001f);
    EXPECT_EQ(after.Degenerate, 0);
    EXPECT_EQ(after.NonManifold, 0);
    EXPECT_TRUE(r.Mesh->IsTopologySane());
    EXPECT_EQ(part.Digest(), before);
}

// Stopping at each of the five queries gives no mesh, closes what the run
// opened inside the caller's interval and leaves the input untouched.
TEST(ExportCheckRepair, CancelAtEveryStepLeavesTheMeshAsItWas)
{
    for (int stopAt = 1; stopAt <= 5; ++stopAt) {
        SCOPED_TRACE(stopAt);
        TSliverPart part;
        const TMeshDigest before = part.Digest();
        std::vector<TReport> reports;
        TProgressHandler progress([&](int32_t p, const std::string& c) { reports.push_back({p, c}); });
        // The repair gets only the first half of the bar. That lets the test see whether a stopped
        // run stays within its caller's share and leaves this interval open, which makes two with
        // the handler's own.
        progress.PushInterval(50.0f);
        int asked = 0;
        TCheckedRepairResult r =
            RepairMeshForExportCheck(*part.Mesh, 0.001f, &progress, [&] { return ++asked >= stopAt; });
        EXPECT_EQ(r.Mesh, nullptr);
        EXPECT_EQ(asked, stopAt);
        EXPECT_EQ(progress.IntervalCount(), 2u);
        EXPECT_LE(progress.GetPercent(), 50);
        ExpectRising(reports);
        EXPECT_EQ(part.Mesh->GetFaceCount(), 14);
        // The face count alone would miss a moved corner, so the digest of the mesh is compared as
        // well.
        EXPECT_EQ(part.Digest(), before);
    }
}

TEST(ExportCheckRepair, RemovalErrorsReachTheCallerAndCloseTheIntervals)
{
    auto basic = MeshOf(BoxTris(2e6f, 0, 0, 2e6f + 10, 10, 10));
    TQGM_Mesh_Advanced mesh(basic.get(), true);
    basic.release();
    TMeshDigest before;
    mesh.GetHash(before);
    // The callback does nothing, because only the number of open intervals matters here.
    TProgressHandler progress([](int32_t, const std::string&) {});
    try {
        RepairMeshForExportCheck(mesh, 0.001f, &progress);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "coordinate out of range");
    }
    // The exception passes through steps that were already open, and these must be closed on the
    // way out just as after a normal end.
    EXPECT_EQ(progress.IntervalCount(), 1u);
    TMeshDigest after;
    mesh.GetHash(after);
    // The input must have the same digest after the throw, so a caller can go on using its mesh
    // when the repair fails.
    EXPECT_EQ(after, before);
}
