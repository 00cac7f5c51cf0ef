/*
 * Checks how triangle meshes are cut into layer contours, from parameter checks and single-layer
 * work arrays up to complete slices of real STL parts. Many tests build a small box, prism or fan
 * mesh, construct a slicer on it, write its layers to an in-memory USF stream and read that stream
 * back, so the file writer and reader are exercised along with the cutting. Results are judged by
 * contour count, closure, point count and signed area, which is positive for outer contours and
 * negative for holes. The real parts are also compared with an independent plane cut and with the
 * mesh volume.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "SliceFormatTestUtil.h"
#include "SlicerTestMesh.h"
#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_Matrix.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "slice/model/Unit_QTCTopologySlicer.h"

using namespace slicertest;
using slicetest::ErrorOf;

namespace {

// Shoelace sum over consecutive point pairs. It adds no closing edge, so a contour must repeat its
// first point at the end to give its true area. Counterclockwise contours come out positive,
// clockwise ones negative. Writing i + 1 < size instead of i < size - 1 keeps an empty list from
// wrapping the unsigned size; it yields 0.
double SignedArea(const std::vector<std::pair<float, float>>& P)
{
    double a = 0;
    for (size_t i = 0; i + 1 < P.size(); ++i)
        a += static_cast<double>(P[i].first) * P[i + 1].second - static_cast<double>(P[i + 1].first) * P[i].second;
    return a / 2;
}

// The smallest closed contour is a triangle whose first point is repeated, hence four points. The
// size test comes first because front() and back() need a non-empty list. The comparison is exact,
// without tolerance.
bool IsClosed(const std::vector<std::pair<float, float>>& P)
{
    return P.size() >= 4 && P.front() == P.back();
}

// Slices into USF and reopens it, as the program's users do.
struct TSliced {
    // Must stay declared before File: members are destroyed in reverse order, so the stream
    // outlives the reader that was given its address.
    TMemoryStream Stream;
    std::unique_ptr<TQGS_USFFile> File;
    std::vector<std::unique_ptr<TQGS_Slice>> Layers;
};

std::unique_ptr<TSliced> SliceUSF(TQTCTopologySlicer& S)
{
    // Allocated on the heap before &r->Stream is handed out, so the address held by the reader
    // stays valid when the result is returned.
    auto r = std::make_unique<TSliced>();
    S.SliceToUSF(r->Stream, nullptr, {});
    // The reader starts at the current position, so the stream is rewound after writing.
    r->Stream.SetPosition(0);
    r->File = std::make_unique<TQGS_USFFile>(&r->Stream, false, nullptr);
    for (int32_t i = 0; i < r->File->GetLayerCount(); ++i) {
        r->Layers.push_back(std::make_unique<TQGS_Slice>());
        r->File->LoadLayer(i, *r->Layers.back(), false, nullptr, nullptr);
    }
    return r;
}

} // namespace

TEST(TopologySlicer, CubeGivesOneClosedCounterClockwiseSquarePerLayer)
{
    auto mesh = MeshOf(BoxTris(0, 0, 0, 10, 10, 10));
    TQTCTopologySlicer slicer(*mesh, 0.1f, 0.001f, nullptr, 0.0f, 10.0f);
    // 10 / 0.1 gives 100 layers at heights 0 to 9.9; the end height gets no layer of its own.
    EXPECT_EQ(slicer.GetLayerCount(), 100);
    EXPECT_EQ(slicer.GetSectionCount(), 2);
    auto r = SliceUSF(slicer);
    ASSERT_EQ(r->File->GetLayerCount(), 100);
    // With the bottom vertices counted as above plane 0, no edge has an end below it, so nothing
    // is crossed and the loop that follows starts at 1.
    EXPECT_EQ(r->Layers[0]->GetContourCount(), 0); // the bottom counts as above plane 0
    for (int32_t i = 1; i < 100; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(r->File->GetLayerZ(i), i * 0.1f, 1e-4);
        ASSERT_EQ(r->Layers[static_cast<size_t>(i)]->GetContourCount(), 1);
        const auto p = slicetest::PointsOf(*r->Layers[static_cast<size_t>(i)], 0);
        EXPECT_TRUE(IsClosed(p));
        // Four corners plus the repeated first point.
        EXPECT_EQ(p.size(), 5u); // the collinear crossings are thinned away
        // The expected value is +100 and not its absolute value, so this also checks that the
        // outer contour runs counterclockwise.
        EXPECT_NEAR(SignedArea(p), 100.0, 1e-6);
    }
    TOutbox box;
    r->File->GetOutbox(box);
    EXPECT_NEAR(box.Max.x, 10.0f, 1e-5);
}

TEST(TopologySlicer, LayerRangeRules)
{
    auto mesh = MeshOf(BoxTris(0, 0, 0, 10, 10, 10));
    {
        // end 10.1: the top, nudged above plane 100, is still cut there
        TQTCTopologySlicer slicer(*mesh, 0.1f, 0.001f, nullptr, 0.0f, 10.1f);
        // 10.1 / 0.1 gives 101 layers, the last at height 10. The wall edges run from 0 to a top
        // counted as above 10, so they still cross that plane and give a contour.
        ASSERT_EQ(slicer.GetLayerCount(), 101);
        auto r = SliceUSF(slicer);
        EXPECT_EQ(r->Layers[100]->GetContourCount(), 1);
    }
    {
        TQTCTopologySlicer slicer(*mesh, 0.1f, 0.001f, nullptr, 5.0f, 5.0f);
        // An empty range still gives one layer, not zero.
        EXPECT_EQ(slicer.GetLayerCount(), 1);
    }
    {
        // start off the grid: layer 0 sits on the grid below it, the count
        // still comes from end - start
        TQTCTopologySlicer slicer(*mesh, 0.1f, 0.001f, nullptr, 0.37f, 1.0f);
        // 0.37 / 0.1 is 3.7, so layer 0 drops to grid step 3, height 0.3. The count comes from
        // (1.0 - 0.37) / 0.1 = 6.3, rounded up to 7, which puts the layers at 0.3 to 0.9.
        EXPECT_NEAR(slicer.GetBaseZ(), 0.3f, 1e-6);
        EXPECT_EQ(slicer.GetLayerCount(), 7);
        auto r = SliceUSF(slicer);
        EXPECT_NEAR(r->File->GetLayerZ(1), 0.4f, 1e-6);
        EXPECT_EQ(r->Layers[0]->GetContourCount(), 1);
    }
    {
        // a part reaching below the start: layer 0 still closes
        TQTCTopologySlicer slicer(*mesh, 0.1f, 0.001f, nullptr, 5.0f, 6.0f);
        auto r = SliceUSF(slicer);
        ASSERT_EQ(r->Layers[0]->GetContourCount(), 1);
        EXPECT_TRUE(IsClosed(slicetest::PointsOf(*r->Layers[0], 0)));
    }
}

TEST(TopologySlicer, MatrixPlacesTheMesh)
{
    auto mesh = MeshOf(BoxTris(0, 0, 0, 10, 10, 10));
    // The cube moves to x 5 to 15 and z 20 to 30. Without the matrix it would end at z = 10, below
    // the whole slicing range, and layer 4 would be empty.
    auto m = TMMatrix::CreateTranslationXYZ(5.0f, 0.0f, 20.0f);
    TQTCTopologySlicer slicer(*mesh, 0.5f, 0.001f, m.get(), 20.0f, 30.0f);
    auto r = SliceUSF(slicer);
    // Layer 4 lies at 20 + 4 * 0.5 = 22, well inside the moved cube.
    ASSERT_EQ(r->Layers[4]->GetContourCount(), 1);
    const auto p = slicetest::PointsOf(*r->Layers[4], 0);
    float minX = 1e9f;
    for (const auto& q : p)
        minX = std::min(minX, q.first);
    EXPECT_NEAR(minX, 5.0f, 1e-6);
}

TEST(TopologySlicer, RefusesBadParametersAndOffGridParts)
{
    auto mesh = MeshOf(BoxTris(0, 0, 0, 10, 10, 10));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct TCase {
        float LayerSize, Resolution, ZStart, ZEnd;
        const char* Error;
    };
    // The first nine sets are refused for the numbers themselves; 1e9 / 0.1, for example, would
    // need 1e10 layers, more than an int32_t layer index can count. The last two are refused
    // because of where the mesh falls on the grid, and so carry the other message.
    const TCase cases[] = {
        {0.0f, 0.001f, 0, 10, "invalid slicing parameters"},
        {-0.1f, 0.001f, 0, 10, "invalid slicing parameters"},
        {inf, 0.001f, 0, 10, "invalid slicing parameters"},
        {nan, 0.001f, 0, 10, "invalid slicing parameters"},
        {0.1f, 0.0f, 0, 10, "invalid slicing parameters"},
        {0.1f, -1.0f, 0, 10, "invalid slicing parameters"},
        {0.1f, nan, 0, 10, "invalid slicing parameters"},
        {0.1f, 0.001f, 0, inf, "invalid slicing parameters"},
        {0.1f, 0.001f, 0, 1e9f, "invalid slicing parameters"},
        // 10 mm are 1e13 grid units: beyond 32 bits
        {0.1f, 1e-12f, 0, 10, "part exceeds the slicing grid"},
        // the part lies 1e8 layers above layer 0
        {1e-7f, 0.001f, 0, 0, "part exceeds the slicing grid"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Error) + " " + std::to_string(c.LayerSize) + " " + std::to_string(c.Resolution));
        // The constructor itself must raise the error; no slicing call is needed. The text is
        // compared in full, so rewording a message in the slicer means changing the table too.
        EXPECT_EQ(ErrorOf([&] { TQTCTopologySlicer s(*mesh, c.LayerSize, c.Resolution, nullptr, c.ZStart, c.ZEnd); }),
                  c.Error);
    }
}

TEST(TopologySlicer, OpenMeshGivesOpenContoursEndingOnTheBorder)
{
    auto mesh = MeshOf(BoxTris(0, 0, 0, 10, 10, 10, 2)); // no wall at x = 10
    TQTCTopologySlicer slicer(*mesh, 1.0f, 0.001f, nullptr, 0.0f, 10.0f);
    auto r = SliceUSF(slicer);
    for (int32_t i = 1; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(r->Layers[static_cast<size_t>(i)]->GetContourCount(), 1);
        const auto p = slicetest::PointsOf(*r->Layers[static_cast<size_t>(i)], 0);
        // Three walls give a chain of four corners with no repeated point. Both ends must lie at x
        // = 10, where the wall is left out; only x is checked, so either end may come first.
        ASSERT_EQ(p.size(), 4u);
        EXPECT_NE(p.front(), p.back());
        EXPECT_FLOAT_EQ(p.front().first, 10.0f);
        EXPECT_FLOAT_EQ(p.back().first, 10.0f);
    }
}

TEST(TopologySlicer, TubesCloseEveryLayerAndHolesRunClockwise)
{
    struct TCase {
        float RIn;
        int Contours;
    };
    for (const TCase c : {TCase{0.0f, 1}, TCase{3.0f, 2}}) {
        SCOPED_TRACE(c.RIn);
        auto mesh = MeshOf(PrismTris(48, 8.0f, c.RIn, 0.0f, 5.0f));
        TQTCTopologySlicer slicer(*mesh, 0.25f, 0.001f, nullptr, 0.0f, 5.0f);
        auto r = SliceUSF(slicer);
        const double pi = std::acos(-1.0);
        // Area of a regular 48-gon, n / 2 * r^2 * sin(2 pi / n): about 200.5 for r = 8 and 28.2
        // for r = 3. The circle area of 201.1 would miss by far more than the tolerance, which is
        // about 0.02 here.
        const double outer = 0.5 * 48 * 64.0 * std::sin(2 * pi / 48);
        const double inner = 0.5 * 48 * c.RIn * c.RIn * std::sin(2 * pi / 48);
        for (int32_t i = 1; i < slicer.GetLayerCount(); ++i) {
            const TQGS_Slice& s = *r->Layers[static_cast<size_t>(i)];
            ASSERT_EQ(s.GetContourCount(), c.Contours);
            double sum = 0;
            int negative = 0;
            for (int32_t k = 0; k < s.GetContourCount(); ++k) {
                const auto p = slicetest::PointsOf(s, k);
                EXPECT_TRUE(IsClosed(p));
                // Holes run clockwise and so subtract themselves, which makes the plain sum the
                // ring area, about 172.3 for the tube.
                sum += SignedArea(p);
                negative += SignedArea(p) < 0 ? 1 : 0;
            }
            // One contour is the outer one, so all others must be holes: none for the solid prism,
            // one for the tube.
            EXPECT_EQ(negative, c.Contours - 1);
            EXPECT_NEAR(sum, outer - inner, 1e-4 * (outer - inner)); // the 1 um grid
        }
    }
}

TEST(TopologySlicer, TwoCrossingChainIsTwoPointsAndNearCollinearCrossingsAreDropped)
{
    // one lone triangle: one cut of two crossings
    auto tri = MeshOf({TTri{TVector3f{0, 0, 0}, TVector3f{10, 0, 1}, TVector3f{0, 10, 2}}});
    TQTCTopologySlicer one(*tri, 1.0f, 0.001f, nullptr, 0.0f, 2.0f);
    TQTCTopologySlicerSection& s = *one.Sections[0];
    // Drives one section by hand: Prepare comes before ComputeLayer, and the results are read
    // before Release, which empties the work arrays.
    s.Prepare();
    s.ComputeLayer(1, 0.001f);
    // The vertex at z = 1 lies on the plane and counts as above it, so the two edges that leave
    // the vertex at z = 0 are cut and the third is not.
    ASSERT_EQ(s.ContourCount, 1);
    EXPECT_EQ(s.ContourSizes[0], 2);
    s.Release();
    EXPECT_TRUE(s.Points.empty());

    // a square prism whose side x = 10 bulges by h at y = 5: the bulge is
    // kept only when it is at least 5 resolutions off the chord
    struct TCase {
        float Bulge;
        size_t Points;
    };
    // Five resolutions of 0.001 are 0.005. A bulge of 0.004 is dropped, leaving four corners plus
    // the repeated first point; one of 0.006 stays as a sixth point.
    for (const TCase c : {TCase{0.004f, 5}, TCase{0.006f, 6}}) {
        SCOPED_TRACE(c.Bulge);
        std::vector<TTri> t;
        const float b = 10.0f + c.Bulge;
        const TVector3f base[5] = {{0, 0, 0}, {10, 0, 0}, {b, 5, 0}, {10, 10, 0}, {0, 10, 0}};
        for (int i = 0; i < 5; ++i) {
            // One wall per side of the pentagon; the modulo joins the last corner back to the
            // first.
            TVector3f a0 = base[i], a1 = base[(i + 1) % 5], t0 = a0, t1 = a1;
            t0.z = t1.z = 4.0f;
            Quad(t, a0, a1, t1, t0);
        }
        for (int i = 1; i < 4; ++i) {
            // Fans the two caps out from corner 0. The bottom triangle is stored with reversed
            // order so that it faces down, and it has to be pushed before the same corners are
            // raised to z = 4 for the top.
            TVector3f u0 = base[0], u1 = base[i], u2 = base[i + 1];
            t.push_back({u0, u2, u1});
            u0.z = u1.z = u2.z = 4.0f;
            t.push_back({u0, u1, u2});
        }
        auto mesh = MeshOf(t);
        TQTCTopologySlicer slicer(*mesh, 1.0f, 0.001f, nullptr, 0.0f, 4.0f);
        auto r = SliceUSF(slicer);
        ASSERT_EQ(r->Layers[2]->GetContourCount(), 1);
        EXPECT_EQ(slicetest::PointsOf(*r->Layers[2], 0).size(), c.Points);
    }
}

TEST(TopologySlicer, SimplificationTable)
{
    struct TCase {
        std::vector<int32_t> Points;
        float Tolerance;
        std::vector<int32_t> Kept; // indices
    };
    // Points are x, y pairs. In the third row the first and last points coincide, so there is no
    // chord to measure from: (10, 0) is the furthest from (0, 0) and is kept, then (5, 1) lies
    // just 1 off the chord between them and is dropped.
    const TCase cases[] = {
        {{0, 0, 5, 4, 10, 0}, 5.0f, {0, 2}},
        {{0, 0, 5, 5, 10, 0}, 5.0f, {0, 1, 2}},       // exactly the tolerance is kept
        {{0, 0, 5, 1, 10, 0, 0, 0}, 5.0f, {0, 2, 3}}, // closed: distances to the first point
        {{0, 0, 3, 9, 6, 9, 9, 0}, 1.0f, {0, 1, 2, 3}},
    };
    for (const TCase& c : cases) {
        const int32_t n = static_cast<int32_t>(c.Points.size() / 2);
        // Kept points are marked by writing the given label, here 8, so the array need not be
        // cleared between chains as long as each chain uses a new label.
        std::vector<int32_t> labels(static_cast<size_t>(n), 7); // stale labels of an older chain
        TRDPAlgorithm_USFPointArray rdp(c.Points.data(), n, labels.data(), 8, c.Tolerance);
        rdp.Execute();
        std::vector<int32_t> kept;
        for (int32_t i = 0; i < n; ++i)
            if (labels[static_cast<size_t>(i)] == 8)
                kept.push_back(i);
        EXPECT_EQ(kept, c.Kept);
    }
    // a chain of a million points around a circle of radius 10^6: every
    // point lies further than 0.1 from the chords above it
    const int32_t n = 1000000;
    std::vector<int32_t> pts(static_cast<size_t>(n) * 2);
    const double pi = std::acos(-1.0);
    for (int32_t i = 0; i < n; ++i) {
        // Three quarters of a circle, so the chain stays open and its ends differ. The index is
        // widened to size_t before doubling.
        pts[static_cast<size_t>(i) * 2] = static_cast<int32_t>(std::lround(1e6 * std::cos(1.5 * pi * i / n)));
        pts[static_cast<size_t>(i) * 2 + 1] = static_cast<int32_t>(std::lround(1e6 * std::sin(1.5 * pi * i / n)));
    }
    std::vector<int32_t> labels(static_cast<size_t>(n), 0);
    TRDPAlgorithm_USFPointArray rdp(pts.data(), n, labels.data(), 1, 100.0f);
    rdp.Execute();
    // The arc spans 1.5 pi, about 4.71 rad. At 0.028 rad per chord that takes at least some 168
    // chords, which gives the lower bound. Splitting near the middle each time ends at 256 pieces
    // of 0.018 rad, well under the upper one.
    const auto kept = std::count(labels.begin(), labels.end(), 1);
    // the sagitta r (1 - cos(a / 2)) stays below 100 for arcs below 0.028 rad
    EXPECT_GT(kept, 150);
    EXPECT_LT(kept, 700);
}

TEST(TopologySlicer, DisabledLayersAreSkippedByAllWriters)
{
    auto mesh = MeshOf(BoxTris(1, 1, 0, 11, 11, 10));
    TQTCTopologySlicer slicer(*mesh, 1.0f, 0.001f, nullptr, 0.0f, 10.0f);
    slicer.SetLayerEnabled(3, false);
    slicer.SetLayerEnabled(50, false); // outside: ignored
    EXPECT_EQ(slicer.GetEnabledLayerCount(), 9);
    auto r = SliceUSF(slicer);
    ASSERT_EQ(r->File->GetLayerCount(), 9);
    // The file holds enabled layers without a gap, so index 3 is now the slicer's layer 4 at
    // height 4.
    EXPECT_NEAR(r->File->GetLayerZ(3), 4.0f, 1e-6);

    TMemoryStream sli;
    slicer.SliceToSLI(sli, nullptr, 0.01f);
    sli.SetPosition(0);
    TQGS_SLIFile file(&sli, false, nullptr);
    ASSERT_EQ(file.GetLayerCount(), 9);
    EXPECT_NEAR(file.GetLayerZ(3), 4.0f, 1e-4);
    TQGS_Slice s;
    file.LoadLayer(3, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetContourCount(), 1);
    // The absolute value leaves the winding direction in the SLI file out of this check.
    EXPECT_NEAR(std::fabs(SignedArea(slicetest::PointsOf(s, 0))), 100.0, 1e-3);

    TQTC_Dump dump(1.0f);
    slicer.SliceToDump(dump, false, nullptr);
    // Has to be read before SelectLayer(3), which adds an entry. Unlike the files, the dump keeps
    // the slicer's numbering: 3 stays empty and 4 holds the contour.
    EXPECT_EQ(dump.GetLayerCount(), 9);
    dump.SelectLayer(3);
    EXPECT_EQ(dump.GetCurrent()->RecordCount, 0); // selected by no layer: a new empty entry
    dump.SelectLayer(4);
    EXPECT_EQ(dump.GetCurrent()->RecordCount, 1);
    TQTC_Dump open(1.0f);
    slicer.SliceToDump(open, true, nullptr);
    open.SelectLayer(4);
    auto layer = open.ReadLayer();
    ASSERT_EQ(layer->GetChunkCount(), 1);
    EXPECT_EQ(TQTC_Layer::KindOf(layer->GetChunkHead(0).Id), QTC_KIND_SEGMENTS);
    // In this mode sides are stored as separate segments with two end points each, so four sides
    // give 8 points and not 5.
    EXPECT_EQ(layer->GetChunkHead(0).PointCount, 8); // the square's four sides

    slicer.DisableAllLayers();
    EXPECT_EQ(slicer.GetEnabledLayerCount(), 0);
}

TEST(TopologySlicer, CancelStopsBeforeTheNextSection)
{
    auto mesh = MeshOf(BoxTris(0, 0, 0, 10, 10, 10));
    // Small sections give the cancel callback more chances to be asked, 7 sections here against 2
    // in the cube test with the same range.
    auto slicer = TQTCTopologySlicer::CreateWithSmallSections(*mesh, 0.1f, 0.001f, nullptr, 0.0f, 10.0f);
    EXPECT_EQ(slicer->GetSectionCount(), 7);
    int asked = 0;
    TMemoryStream out;
    EXPECT_THROW(slicer->SliceToUSF(out, nullptr, [&] { return ++asked == 2; }), ECalculationTerminated);
    // Once the callback has answered true it must not be asked again; a slicer that went on would
    // raise this count.
    EXPECT_EQ(asked, 2);
}

TEST(TopologySlicer, EdgesOfManyFacesStayWithinTheWorkArrays)
{
    // a fan of pages around one vertical spine: the spine's crossing is
    // linked by every page in turn
    std::vector<TTri> t;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 12; ++i) {
        const double a = 2 * pi * i / 12;
        const TVector3f out{static_cast<float>(5 * std::cos(a)), static_cast<float>(5 * std::sin(a)), 5.0f};
        t.push_back({TVector3f{0, 0, 0}, TVector3f{0, 0, 10}, out});
    }
    // Built by hand so that all 12 faces share one edge object for the spine. Nodes are matched by
    // exact coordinates, which works because the spine ends are the same literals in every
    // triangle.
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    for (const TTri& f : t) {
        TMeshNode* n[3];
        for (int k = 0; k < 3; ++k) {
            n[k] = nullptr;
            for (int32_t j = 0; j < mesh->GetNodeCount(); ++j) {
                TMeshNode* q = mesh->GetNode(j);
                if (q->X == f[static_cast<size_t>(k)].x && q->Y == f[static_cast<size_t>(k)].y &&
                    q->Z == f[static_cast<size_t>(k)].z)
                    n[k] = q;
            }
            if (n[k] == nullptr) {
                n[k] = mesh->AddNode();
                n[k]->X = f[static_cast<size_t>(k)].x;
                n[k]->Y = f[static_cast<size_t>(k)].y;
                n[k]->Z = f[static_cast<size_t>(k)].z;
            }
        }
        // the spine is one shared edge
        TMeshEdge* spine = nullptr;
        for (int32_t j = 0; j < mesh->GetEdgeCount(); ++j)
            if (EdgeJoinsNodes(mesh->GetEdge(j), n[0], n[1]))
                spine = mesh->GetEdge(j);
        if (spine == nullptr)
            spine = mesh->AddEdge(n[0], n[1]);
        // The outer node is new for each page, so its two edges cannot exist yet and are added
        // without a search.
        mesh->AddFace(spine, mesh->AddEdge(n[1], n[2]), mesh->AddEdge(n[2], n[0]));
    }
    TQTCTopologySlicer slicer(*mesh, 0.5f, 0.001f, nullptr, 0.0f, 10.0f);
    TQTC_Dump dump(0.5f);
    slicer.SliceToDump(dump, true, nullptr); // every contour has at least two points, or it would raise
    auto r = SliceUSF(slicer);
    int32_t pieces = 0;
    // Contours and hatches are added up, so the test does not depend on which form the open pieces
    // take.
    for (const auto& s : r->Layers)
        pieces += s->GetContourCount() + s->GetHatchCount();
    EXPECT_GT(pieces, 0);
}

// ---- real parts -------------------------------------------------------------------------------

namespace {

// The cross-section area at height Z computed triangle by triangle: every
// face crossing the plane adds its segment, oriented by the face normal.
// Vertices on the plane count as above it, as the slicer nudges them.
double PlaneCutArea(TQGM_VirtualMesh& M, double Z)
{
    double area = 0;
    for (int32_t f = 0; f < M.GetFaceCount(); ++f) {
        const TMeshFace* face = M.GetFace(f);
        if (!IsFaceLive(face))
            continue;
        TMeshNode* v[3];
        GetFaceNodes(face, v[0], v[1], v[2]);
        double pts[2][2];
        int k = 0;
        for (int i = 0; i < 3 && k < 2; ++i) {
            const TMeshNode* a = v[i];
            const TMeshNode* b = v[(i + 1) % 3];
            // Each vertex is either above or below, never on the plane, so a triangle has either
            // no crossed edge or exactly two.
            const bool aa = a->Z >= Z, ba = b->Z >= Z;
            if (aa == ba)
                continue;
            // The ends lie on different sides, so their heights differ and the divisor cannot be
            // zero.
            const double t = (Z - a->Z) / (static_cast<double>(b->Z) - a->Z);
            pts[k][0] = a->X + (static_cast<double>(b->X) - a->X) * t;
            pts[k][1] = a->Y + (static_cast<double>(b->Y) - a->Y) * t;
            ++k;
        }
        if (k != 2)
            continue;
        const double ux = static_cast<double>(v[1]->X) - v[0]->X, uy = static_cast<double>(v[1]->Y) - v[0]->Y,
                     uz = static_cast<double>(v[1]->Z) - v[0]->Z;
        const double wx = static_cast<double>(v[2]->X) - v[0]->X, wy = static_cast<double>(v[2]->Y) - v[0]->Y,
                     wz = static_cast<double>(v[2]->Z) - v[0]->Z;
        // The z part of the normal is left out because the segment lies in a horizontal plane.
        const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz;
        double dx = pts[1][0] - pts[0][0], dy = pts[1][1] - pts[0][1];
        // The segment must run along (-ny, nx), which keeps the solid on its left. A wall facing
        // +x gives direction (0, 1), as on the right side of a counterclockwise square.
        if (dx * -ny + dy * nx < 0)
            std::swap(pts[0], pts[1]);
        // Signed area of the triangle from the origin to the segment. Around closed loops these
        // add up to the enclosed area in whatever order the faces come, so segments need no
        // chaining.
        area += 0.5 * (pts[0][0] * pts[1][1] - pts[1][0] * pts[0][1]);
    }
    return area;
}

} // namespace

TEST(TopologySlicer, RealPartsGiveClosedContoursMatchingPlaneCutsAndVolume)
{
    const std::string folder = "/usr/share/opencascade/data/stl";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "the OpenCASCADE sample parts are not installed (" << folder << ", package occt-misc)";
    int solid = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        TUniCodeFileStream in(path, fmOpenRead | fmShareDenyWrite);
        auto mesh = CreateBasicMeshFromSTLStream(in, TProgressCallback());
        TOutbox box;
        mesh->GetBoundingBox(nullptr, box);
        const float extent = std::max({box.Max.x - box.Min.x, box.Max.y - box.Min.y, box.Max.z - box.Min.z});
        ASSERT_GT(extent, 0.0f);
        // Scales the longest side to 50 so that one layer size and one set of tolerances suit all
        // parts. The box is read again after the transform because it supplies the slicing range.
        const float k = 50.0f / extent;
        auto m = TMMatrix::CreateScaling(k, k, k);
        mesh->Transform(*m);
        mesh->GetBoundingBox(nullptr, box);
        const float layer = 0.05f;
        TQTCTopologySlicer slicer(*mesh, layer, 0.001f, nullptr, box.Min.z, box.Max.z);
        auto r = SliceUSF(slicer);
        if (!mesh->IsClosed() || mesh->HasOrientationConflict())
            continue; // sliced without error is all an open part can show
        ++solid;
        float volume = 0, surface = 0;
        mesh->GetVolumeAndArea(volume, surface, nullptr);
        double sum = 0;
        for (int32_t i = 0; i < r->File->GetLayerCount(); ++i) {
            const TQGS_Slice& s = *r->Layers[static_cast<size_t>(i)];
            double a = 0;
            for (int32_t c = 0; c < s.GetContourCount(); ++c) {
                const auto p = slicetest::PointsOf(s, c);
                ASSERT_TRUE(p.front() == p.back()) << "layer " << i << " contour " << c;
                a += SignedArea(p);
            }
            EXPECT_EQ(s.GetHatchCount(), 0);
            if (i % 25 == 0) {
                const double cut = PlaneCutArea(*mesh, r->File->GetLayerZ(i));
                // The relative part covers the grid rounding on large sections; the fixed 0.05
                // keeps layers with almost no area from failing on tiny differences.
                EXPECT_NEAR(a, cut, 0.002 * std::fabs(cut) + 0.05) << "layer " << i;
            }
            // Area times thickness, summed over the layers, approximates the volume, hence the
            // wider tolerance of 1 %.
            sum += a * layer;
        }
        EXPECT_NEAR(sum, volume, 0.01 * std::fabs(volume));
    }
    EXPECT_GT(solid, 0);
}
