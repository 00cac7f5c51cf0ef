// The slice view's per-layer work, in one run: building the display object,
// its contour list and the 0.1 mm prehatch raster of a layer of 1,000,000
// points, beside copying the same points into one plain vertex array; and
// one forced layer step (every slice reloads and rebuilds its layer) over a
// tree of the eight real CLI files. Goals: the build at most 5 times the
// plain copy, the layer step within one 60 Hz frame (16.7 ms).
// "bytes_per_point" is the memory the display object, the contour list and
// the raster hold per point of the layer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_GLSlice.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceRaster.h"
#include "slice/model/Unit_QGS_SliceTree.h"

namespace {

constexpr int32_t Rings = 1000;
constexpr int32_t PointsPerRing = 1000;

// 1000 rings of 1000 points on a 32 x 32 grid of 3.2 mm over 100 x 100 mm.
const TQGS_Slice& Layer()
{
    static const std::unique_ptr<TQGS_Slice> s = [] {
        auto l = std::make_unique<TQGS_Slice>();
        for (int32_t r = 0; r < Rings; ++r) {
            const float cx = 1.6f + 3.2f * static_cast<float>(r % 32);
            const float cy = 1.6f + 3.2f * static_cast<float>(r / 32);
            PQGS_SliceContour c = l->AddContour();
            for (int32_t i = 0; i < PointsPerRing; ++i) {
                const float a = 6.2831853f * static_cast<float>(i) / (PointsPerRing - 1);
                l->AddContourPoint(c, nullptr, cx + 1.5f * std::cos(a), cy + 1.5f * std::sin(a));
            }
        }
        return l;
    }();
    return *s;
}

const TOutbox LayerBox{{0, 0, 0, 1}, {102.4f, 102.4f, 0, 1}};

void Display_PlainCopy(benchmark::State& State)
{
    const TQGS_Slice& l = Layer();
    for (auto _ : State) {
        std::vector<TVector3f> v;
        v.reserve(static_cast<size_t>(l.GetPointCount()));
        for (int32_t c = 0; c < l.GetContourCount(); ++c) {
            const TQGS_SliceContour* k = l.GetContour(c);
            for (int32_t i = 0; i < k->PointCount; ++i) {
                const TQGS_SlicePoint* p = l.GetContourPoint(k, i);
                v.push_back({p->x, p->y, 0.0f});
            }
        }
        benchmark::DoNotOptimize(v.data());
    }
    State.counters["bytes_per_point"] = 12.0;
}

void Display_Build(benchmark::State& State)
{
    const TQGS_Slice& l = Layer();
    int64_t bytes = 0;
    for (auto _ : State) {
        TQGS_GLSlicePos pos;
        auto g = std::make_unique<TQGS_GLSlice>(0, l, GlobalSliceContentFlags());
        TQGS_GLSliceContourList list;
        list.AssignGLSlice(g.get(), false);
        pos.BuildRaster(LayerBox, *g, 0.1f);
        benchmark::DoNotOptimize(list.Count());
        bytes = static_cast<int64_t>(g->Vertices.capacity() * sizeof(TVector3f) +
                                     g->Ranges.capacity() * sizeof(TQGS_GLSliceRange)) +
                static_cast<int64_t>(list.Contours.capacity() * sizeof(void*) +
                                     list.Contours.size() * sizeof(TGLContour)) +
                pos.Raster->Rows->AllocatedBytes() + pos.Raster->Columns->AllocatedBytes();
    }
    State.counters["bytes_per_point"] = static_cast<double>(bytes) / l.GetPointCount();
}

void Display_LayerStep(benchmark::State& State)
{
    const std::filesystem::path folder = std::filesystem::path(QV_SHARED_DATA_DIR) / "slices" / "cli";
    if (!std::filesystem::is_directory(folder)) {
        State.SkipWithError("no shared CLI files");
        return;
    }
    TQGS_SliceManager manager;
    TQGS_SliceTree tree;
    float zmin = 1e30f, zmax = -1e30f;
    int32_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() != ".cli")
            continue;
        TQGS_SliceManagerEntry* m = manager.AddSliceFile(TQGS_CLIFile::CreateFromFile(e.path().string(), nullptr));
        tree.Root->AddSlice(m, e.path().filename().string(), nullptr);
        TOutbox b;
        m->GetSliceFile()->GetOutbox(b);
        zmin = std::min(zmin, b.Min.z);
        zmax = std::max(zmax, b.Max.z);
        ++files;
    }
    // Steps through the whole height range of the files, 0.1 mm at a time;
    // the worst step is reported beside the mean.
    float z = zmin;
    int64_t points = 0;
    double worst = 0.0;
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        tree.Root->SetCurrentZ(true, false, nullptr, nullptr, z);
        const auto t1 = std::chrono::steady_clock::now();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(t1 - t0).count());
        z += 0.1f;
        if (z > zmax)
            z = zmin;
        State.PauseTiming();
        for (int32_t i = 0; i < tree.Root->GetSliceCount(); ++i)
            if (const TQGS_GLSlice* g = tree.Root->GetSlice(i)->CurrentLayer.get())
                points += g->VertexCount;
        State.ResumeTiming();
    }
    State.counters["files"] = files;
    State.counters["worst_step_ms"] = worst;
    State.counters["points_per_step"] = static_cast<double>(points) / static_cast<double>(State.iterations());
}

} // namespace

BENCHMARK(Display_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(Display_Build)->Unit(benchmark::kMillisecond);
BENCHMARK(Display_LayerStep)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
