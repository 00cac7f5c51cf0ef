// The calculations of the derived slice files beside their peers, on the
// same input in one run: the exact 2D offset beside Clipper's offset with
// round joins (which unites its result too), the boolean layer (union of
// the add side less the union of the subtract side) beside Clipper's
// difference of the two sides, and the point reduction beside
// Boost.Geometry's Douglas-Peucker simplify.
//
// Inputs: 10,000 random star polygons, and the layer with the most points
// of the shared Vignale_sup_2.cli.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <polyclipping/clipper.hpp>

#include "foundation/containers/Unit_Format.h"
#include "slice/formats/Unit_QGS_SingleSliceOffset2D.h"
#include "slice/formats/Unit_QGS_SingleSlicePointReduction.h"
#include "slice/formats/Unit_QGS_SliceFile_Derived.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_SliceFileList.h"
#include "slice/model/Unit_QGS_SliceManager.h"

namespace {

// Runs each calculation and its counterpart on input prepared before the timed loop, and builds a
// fresh result in every iteration. The offset and boolean benchmarks take their layer from Input,
// which the argument selects, and report through Counters, so that rates refer to the same number
// of input contours. Clipper works on integers, hence ClosedPaths converts the layer to grid units
// first. The two reductions share the points of Walk instead. Inputs are built once and shared, so
// no benchmark may change them.
constexpr float cOffset = 0.1f;                                   // mm
// The offset dialog's default angle.
constexpr float cRoundness = static_cast<float>(std::numbers::pi / 4); // 45 degrees

// Counter-clockwise stars 1 to 2 mm across on the 0.001 mm grid, scattered
// so that each overlaps a few others.
std::unique_ptr<TQGS_Slice> RandomStars(int32_t Count)
{
    // The fixed seed gives the same stars in every run, so timings of different runs stay
    // comparable.
    std::mt19937 rnd(42);
    // The side of the square grows with the root of Count, which keeps the density the same:
    // 10,000 stars get 120 x 120 mm, or 1.44 square mm each.
    const double field = std::sqrt(static_cast<double>(Count)) * 1.2;
    std::uniform_real_distribution<double> centre(0.0, field);
    std::uniform_real_distribution<double> radius(0.3, 1.0);
    std::uniform_int_distribution<int32_t> vertices(8, 12);
    auto s = std::make_unique<TQGS_Slice>();
    for (int32_t i = 0; i < Count; ++i) {
        const double cx = centre(rnd), cy = centre(rnd);
        const int32_t n = vertices(rnd);
        PQGS_SliceContour c = s->AddContour();
        float x0 = 0, y0 = 0;
        for (int32_t k = 0; k < n; ++k) {
            // The angle only grows with k while the distance varies, which gives a star that runs
            // counter-clockwise and does not cross itself.
            const double a = 2.0 * std::numbers::pi * k / n;
            const double d = radius(rnd);
            // Rounds to whole thousandths: 1.23456 becomes 1235 and then 1.235.
            const float x = static_cast<float>(PascalRound((cx + d * std::cos(a)) * 1000) / 1000.0);
            const float y = static_cast<float>(PascalRound((cy + d * std::sin(a)) * 1000) / 1000.0);
            if (k == 0) {
                x0 = x;
                y0 = y;
            }
            s->AddContourPoint(c, nullptr, x, y);
        }
        // Repeats the first point exactly, so the contour counts as closed; a star of n corners
        // has n + 1 points.
        s->AddContourPoint(c, nullptr, x0, y0);
    }
    return s;
}

// The layer of the file with the most contour points.
std::unique_ptr<TQGS_Slice> LargestCLILayer(const std::string& FileName)
{
    // Loads every layer in turn and keeps only the best so far. Among layers with equally many
    // points the first one stays. The file must have at least one layer, as Input dereferences the
    // result.
    auto f = TQGS_CLIFile::CreateFromFile(FileName, nullptr);
    std::unique_ptr<TQGS_Slice> best;
    for (int32_t i = 0; i < f->GetLayerCount(); ++i) {
        auto s = std::make_unique<TQGS_Slice>();
        f->LoadLayer(i, *s, false, nullptr, nullptr);
        if (!best || s->GetPointCount() > best->GetPointCount())
            best = std::move(s);
    }
    return best;
}

// Both inputs are built on the first call, whichever is asked for, so the CLI file must be there
// even for a run on the stars alone. 0 selects the stars, any other value the file's layer.
const TQGS_Slice& Input(int64_t Which)
{
    static const std::unique_ptr<TQGS_Slice> stars = RandomStars(10000);
    static const std::unique_ptr<TQGS_Slice> cli =
        LargestCLILayer(std::string(QV_SHARED_DATA_DIR "/slices/cli/Vignale_sup_2.cli"));
    return Which == 0 ? *stars : *cli;
}

// The closed contours (closed within 0.001 mm, three points or more) on the
// grid Resolution, without their repeated last point.
ClipperLib::Paths ClosedPaths(const TQGS_Slice& S, float Resolution, int32_t From = 0, int32_t Step = 1)
{
    ClipperLib::Paths r;
    // From and Step pick out a share of the contours: 1 and 3 take numbers 1, 4, 7 and so on. The
    // boolean benchmarks split one layer into their sides this way.
    for (int32_t i = From; i < S.GetContourCount(); i += Step) {
        const TQGS_SliceContour* c = S.GetContour(i);
        if (c->PointCount < 3 || !S.IsContourClosed(c, 0.001f))
            continue;
        ClipperLib::Path p;
        // Stops one short of the end because Clipper closes a path by itself.
        for (int32_t k = 0; k + 1 < c->PointCount; ++k) {
            const TQGS_SlicePoint* q = S.GetContourPoint(c, k);
            // Coordinates become whole numbers of grid steps: 1.235 mm at a resolution of 0.001 is
            // 1235.
            p.emplace_back(PascalRound(q->x / Resolution), PascalRound(q->y / Resolution));
        }
        r.push_back(std::move(p));
    }
    return r;
}

// The resolution only scales the coordinates and has no say in which contours are kept, so the
// count holds for the other grids too.
int64_t ClosedContourCount(const TQGS_Slice& S)
{
    return static_cast<int64_t>(ClosedPaths(S, 0.001f).size());
}

void Counters(benchmark::State& State, const TQGS_Slice& S, size_t OutContours)
{
    // Items are the closed contours of the input, not of the result, so the rates of two methods
    // can be compared even if their results differ in number. The points counter covers open
    // contours as well.
    const int64_t closed = ClosedContourCount(S);
    State.SetItemsProcessed(State.iterations() * closed);
    State.counters["contours"] = static_cast<double>(closed);
    State.counters["points"] = static_cast<double>(S.GetPointCount());
    State.counters["result_contours"] = static_cast<double>(OutContours);
}

// --------------------------------------------------------------- offsets

void BM_ExactOffset(benchmark::State& State)
{
    const TQGS_Slice& in = Input(State.range(0));
    size_t out = 0;
    for (auto _ : State) {
        // Target and calculation are made anew in each iteration, so no result piles up on the one
        // before; building and freeing them is part of the time.
        TQGS_Slice target;
        // The constructor wants a non-const slice, while the input is shared by all runs and must
        // stay as it is.
        TQGS_SingleSliceOffset2D o(const_cast<TQGS_Slice*>(&in), false, &target, false, cOffset, cRoundness, false);
        o.Execute(nullptr);
        out = static_cast<size_t>(target.GetContourCount());
        benchmark::DoNotOptimize(out);
    }
    Counters(State, in, out);
}

void BM_ClipperOffset(benchmark::State& State)
{
    const TQGS_Slice& in = Input(State.range(0));
    const ClipperLib::Paths paths = ClosedPaths(in, TQGS_SingleSliceOffset2D::ExactResolution);
    // The offset in grid steps, as the paths are in that unit. An arc step of angle a strays from
    // the circle by delta * (1 - cos(a / 2)), which is the tolerance passed below: for 45 degrees
    // about 0.076 * delta, or 0.0076 mm, giving 8 steps to a full circle. The 2.0 is the miter
    // limit, which round joins do not use.
    const double delta = cOffset / TQGS_SingleSliceOffset2D::ExactResolution;
    size_t out = 0;
    for (auto _ : State) {
        // The same arc steps as the exact offset's roundness.
        ClipperLib::ClipperOffset co(2.0, delta * (1 - std::cos(cRoundness / 2)));
        // Adding the paths belongs to the timed part; only their conversion to integers was done
        // before.
        co.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths r;
        co.Execute(r, delta);
        out = r.size();
        benchmark::DoNotOptimize(out);
    }
    Counters(State, in, out);
}

// --------------------------------------------------------------- booleans

// A member holding one fixed layer (every third contour from From).
class TFixedLayerFile : public TQGS_SliceFile {
public:
    // The layer comes from memory, so the base class is given an empty stream. ALayer is kept by
    // reference and must outlive this object; the slices of Input live until the program ends.
    TFixedLayerFile(const TQGS_Slice& ALayer, int32_t AFrom, int32_t AStep)
        : TQGS_SliceFile(new TMemoryStream(), true, nullptr), Layer(ALayer), From(AFrom), Step(AStep)
    {
    }
    int32_t GetLayerCount() override { return 1; }
    // The z values agree with GetLayerZ; x and y are a fixed 0 to 1 and are not taken from the
    // contours.
    void GetOutbox(TOutbox& Box) override { Box = TOutbox{{0, 0, 0.1f, 0}, {1, 1, 0.1f, 0}}; }
    // Adds copies of the chosen contours, open ones included, to ASlice. An index other than 0
    // adds nothing.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool, const TQGS_Position* APosition,
                   TQGS_CalculationState*) override
    {
        if (AIndex != 0)
            return;
        for (int32_t i = From; i < Layer.GetContourCount(); i += Step) {
            const TQGS_SliceContour* c = Layer.GetContour(i);
            PQGS_SliceContour t = ASlice.AddContour();
            for (int32_t k = 0; k < c->PointCount; ++k) {
                const TQGS_SlicePoint* p = Layer.GetContourPoint(c, k);
                ASlice.AddContourPoint(t, APosition, p->x, p->y);
            }
        }
    }
    float GetLayerZ(int32_t) override { return 0.1f; }
    int32_t GetTypeNumber() const override { return 31970; }

    const TQGS_Slice& Layer;
    int32_t From;
    int32_t Step;
};

// Add side: two of every three contours; subtract side: the third.
void BM_BooleanLayer(benchmark::State& State)
{
    // Of the 10,000 stars, 3,334 go to the first member and 3,333 to each of the other two.
    // ClosedPaths makes the same split for Clipper.
    const TQGS_Slice& in = Input(State.range(0));
    TQGS_SliceManager manager;
    TQGS_SliceManagerEntry* add1 = manager.AddSliceFile(std::make_unique<TFixedLayerFile>(in, 0, 3));
    TQGS_SliceManagerEntry* add2 = manager.AddSliceFile(std::make_unique<TFixedLayerFile>(in, 1, 3));
    TQGS_SliceManagerEntry* sub = manager.AddSliceFile(std::make_unique<TFixedLayerFile>(in, 2, 3));
    TQGS_SliceFileList list;
    list.AddEntry(add1, "add 1", nullptr);
    list.AddEntry(add2, "add 2", nullptr);
    // Invert puts this member on the subtract side.
    list.AddEntry(sub, "subtract", nullptr)->Invert = true;
    auto file = TQGS_SliceFile_Boolean::CreateFromList(list);
    // The boolean file is built by now and is used without the list from here on.
    list.Clear();
    size_t out = 0;
    for (auto _ : State) {
        TQGS_Slice target;
        file->LoadLayer(0, target, true, nullptr, nullptr);
        out = static_cast<size_t>(target.GetContourCount());
        benchmark::DoNotOptimize(out);
    }
    // Released while the manager, whose entries it was made from, still exists.
    file.reset();
    Counters(State, in, out);
}

// Does the whole job in a single pass: both add shares go in as one set of subjects, and the fill
// rule takes care of their overlaps.
void BM_ClipperDifference(benchmark::State& State)
{
    const TQGS_Slice& in = Input(State.range(0));
    ClipperLib::Paths add = ClosedPaths(in, 0.001f, 0, 3);
    const ClipperLib::Paths add2 = ClosedPaths(in, 0.001f, 1, 3);
    add.insert(add.end(), add2.begin(), add2.end());
    const ClipperLib::Paths sub = ClosedPaths(in, 0.001f, 2, 3);
    size_t out = 0;
    for (auto _ : State) {
        ClipperLib::Clipper c;
        c.AddPaths(add, ClipperLib::ptSubject, true);
        c.AddPaths(sub, ClipperLib::ptClip, true);
        ClipperLib::Paths r;
        // With the non-zero rule a spot inside two overlapping counter-clockwise contours has
        // winding number 2 and is filled just like one with 1, so each side acts as its own union.
        c.Execute(ClipperLib::ctDifference, r, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        out = r.size();
        benchmark::DoNotOptimize(out);
    }
    Counters(State, in, out);
}

// The two steps as Clipper would run them: union of each side, then the
// difference.
void BM_ClipperUnionThenDifference(benchmark::State& State)
{
    const TQGS_Slice& in = Input(State.range(0));
    ClipperLib::Paths add = ClosedPaths(in, 0.001f, 0, 3);
    const ClipperLib::Paths add2 = ClosedPaths(in, 0.001f, 1, 3);
    add.insert(add.end(), add2.begin(), add2.end());
    const ClipperLib::Paths sub = ClosedPaths(in, 0.001f, 2, 3);
    size_t out = 0;
    for (auto _ : State) {
        // u and s hold the united add and subtract sides. Each union has a Clipper of its own in a
        // block, which is freed before the next step starts.
        ClipperLib::Paths u, s, r;
        {
            ClipperLib::Clipper c;
            c.AddPaths(add, ClipperLib::ptSubject, true);
            c.Execute(ClipperLib::ctUnion, u, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        }
        {
            ClipperLib::Clipper c;
            // The subtract side is the subject here because it is being united by itself; it
            // becomes the clip side only in the last step.
            c.AddPaths(sub, ClipperLib::ptSubject, true);
            c.Execute(ClipperLib::ctUnion, s, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        }
        ClipperLib::Clipper c;
        c.AddPaths(u, ClipperLib::ptSubject, true);
        c.AddPaths(s, ClipperLib::ptClip, true);
        c.Execute(ClipperLib::ctDifference, r, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        out = r.size();
        benchmark::DoNotOptimize(out);
    }
    Counters(State, in, out);
}

// -------------------------------------------------------------- reduction

constexpr int32_t cReductionPoints = 10000000;
// In mm. It is larger than the 0.02 mm that y can move in one step, so small wiggles can be
// dropped.
constexpr float cTolerance = 0.05f;

// A random walk along x: 0.01 mm steps, y wandering by up to 0.02 mm.
const std::vector<std::pair<float, float>>& Walk()
{
    // Made once from a fixed seed, so both reductions get the same 10,000,000 points.
    static const std::vector<std::pair<float, float>> w = [] {
        std::vector<std::pair<float, float>> r;
        r.reserve(cReductionPoints);
        std::mt19937 rnd(42);
        std::uniform_real_distribution<float> dy(-0.02f, 0.02f);
        float y = 0;
        for (int32_t i = 0; i < cReductionPoints; ++i) {
            // The change is added to the previous y, so the line can drift far away from 0
            // although single steps are small.
            y += dy(rnd);
            r.emplace_back(static_cast<float>(i) * 0.01f, y);
        }
        return r;
    }();
    return w;
}

void BM_PointReduction(benchmark::State& State)
{
    // The walk becomes one open contour, filled before the timing starts.
    TQGS_Slice src;
    PQGS_SliceContour c = src.AddContour();
    for (auto [x, y] : Walk())
        src.AddContourPoint(c, nullptr, x, y);
    int32_t kept = 0;
    for (auto _ : State) {
        TQGS_Slice target;
        TQGS_SingleSlicePointReduction r(&src, false, &target, false, cTolerance);
        r.Execute(nullptr);
        kept = target.GetPointCount();
        benchmark::DoNotOptimize(kept);
    }
    // Items are input points, so the rate does not depend on how many are kept. The kept counter
    // beside it shows how strongly each method reduces at the same tolerance.
    State.SetItemsProcessed(State.iterations() * cReductionPoints);
    State.counters["kept"] = kept;
}

void BM_BoostSimplify(benchmark::State& State)
{
    namespace bg = boost::geometry;
    using TPoint = bg::model::d2::point_xy<double>;
    // Boost gets the same float values widened to double, so its distances are computed in double
    // precision.
    bg::model::linestring<TPoint> line;
    line.reserve(cReductionPoints);
    for (auto [x, y] : Walk())
        line.emplace_back(x, y);
    size_t kept = 0;
    for (auto _ : State) {
        bg::model::linestring<TPoint> simple;
        bg::simplify(line, simple, cTolerance);
        kept = simple.size();
        benchmark::DoNotOptimize(kept);
    }
    State.SetItemsProcessed(State.iterations() * cReductionPoints);
    State.counters["kept"] = static_cast<double>(kept);
}

} // namespace

// 0: 10,000 random stars; 1: the largest layer of Vignale_sup_2.cli.
BENCHMARK(BM_ExactOffset)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The arguments are those of the exact offset, so the rows ending in the same number belong
// together; the same goes for the three boolean benchmarks below.
BENCHMARK(BM_ClipperOffset)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BooleanLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperDifference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperUnionThenDifference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// No argument here, as both reductions have just the one input.
BENCHMARK(BM_PointReduction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostSimplify)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
