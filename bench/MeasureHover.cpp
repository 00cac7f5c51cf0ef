// The measuring hover pick on a part of 2,000,000 faces: a plate of two
// large flat faces per side and a cylinder of 500,000 segments standing on
// it, its caps joined to inner rings. UpdateHover runs on every
// mouse move while the button is held, so a call should stay within one
// frame (16 ms). Corner snapping on the plate's top walks the planar patch
// under the cursor; circle detection on the cylinder's top rim walks the
// whole rim.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/BenchTorusSTL.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/measure/Unit_QGM_Messungen.h"

namespace {

constexpr int32_t kSegments = 500000;

std::vector<TSTLFacetRecord> PartFacets()
{
    using benchtorus::Triangle;
    std::vector<TSTLFacetRecord> f;
    f.reserve(12 + 4 * kSegments);
    // The plate [-50, 50] x [-50, 50] x [-10, 0].
    const TVector3f p[8] = {{-50, -50, -10}, {50, -50, -10}, {50, 50, -10}, {-50, 50, -10},
                            {-50, -50, 0},   {50, -50, 0},   {50, 50, 0},   {-50, 50, 0}};
    const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& s : q) {
        f.push_back(Triangle(p[s[0]], p[s[1]], p[s[2]]));
        f.push_back(Triangle(p[s[0]], p[s[2]], p[s[3]]));
    }
    // The cylinder of radius 20 from z = 0 to z = 30.
    auto rim = [](int32_t I, float Z) {
        const double a = 2.0 * M_PI * (I % kSegments) / kSegments;
        return TVector3f{static_cast<float>(20 * std::cos(a)), static_cast<float>(20 * std::sin(a)), Z};
    };
    for (int32_t i = 0; i < kSegments; ++i) {
        const TVector3f a0 = rim(i, 0), a1 = rim(i + 1, 0), b0 = rim(i, 30), b1 = rim(i + 1, 30);
        f.push_back(Triangle(a0, a1, b1));
        f.push_back(Triangle(a0, b1, b0));
    }
    // Each cap: the rim joined to an inner ring of 500 nodes at half the
    // radius, which is fanned from the centre; no node joins more than a
    // thousand faces and no face is degenerate in singles.
    constexpr int32_t inner = 500, perInner = kSegments / inner;
    auto ring = [](int32_t J, float Z) {
        const double a = 2.0 * M_PI * (J % inner) / inner;
        return TVector3f{static_cast<float>(10 * std::cos(a)), static_cast<float>(10 * std::sin(a)), Z};
    };
    for (float z : {30.0f, 0.0f}) {
        const bool up = z > 0;
        auto add = [&](const TVector3f& A, const TVector3f& B, const TVector3f& C) {
            f.push_back(up ? Triangle(A, B, C) : Triangle(A, C, B));
        };
        const TVector3f centre{0, 0, z};
        for (int32_t j = 0; j < inner; ++j) {
            for (int32_t i = j * perInner; i < (j + 1) * perInner; ++i)
                add(ring(j, z), rim(i, z), rim(i + 1, z));
            add(ring(j, z), rim((j + 1) * perInner, z), ring(j + 1, z));
            add(centre, ring(j, z), ring(j + 1, z));
        }
    }
    return f;
}

struct TPart {
    TPart()
    {
        const std::vector<TSTLFacetRecord> facets = PartFacets();
        std::unique_ptr<TQGM_VirtualMesh> mesh =
            TQGM_BasicMesh::CreateFromSTLFacets(facets.data(), static_cast<int32_t>(facets.size()), 1, {});
        Faces = mesh->GetFaceCount();
        TQGM_MeshManagerEntry* e = GlobalMeshManager->AddMesh(std::move(mesh), nullptr, false);
        Container.AddEntry(TUUID::CreateNew(), e, *TMMatrix::CreateTranslationXYZ(5, 0, 0));
    }
    TModuleOptionMeshContainerEntry& Entry() const { return Container.GetEntry(0); }
    // The face straight below the world point and the hit.
    int32_t Down(float X, float Y, TVector3f& Hit) const
    {
        TMRay ray;
        ray.Origin->SetFromVector3f({X, Y, 100});
        ray.Direction->SetFromVector3f({0, 0, -1});
        TModuleOptionMeshContainerEntry* e = nullptr;
        int32_t face = -1;
        Container.PickNearest(ray, e, face, Hit);
        return face;
    }

    TModuleOptionMeshContainer Container;
    int32_t Faces = 0;
};

const TPart& Part()
{
    static const TPart part;
    return part;
}

void BM_UpdateHover_CornerOnPlate(benchmark::State& State)
{
    const TPart& part = Part();
    TVector3f hit;
    const int32_t face = part.Down(5 + 40, 43, hit);
    TMessungHandler h;
    h.SetPointMode(mmCorner);
    for (auto _ : State) {
        h.UpdateHover(part.Entry(), face, hit);
        benchmark::DoNotOptimize(h.HoverPoint);
    }
    if (!h.HoverValid)
        State.SkipWithError("the hover did not snap");
    State.counters["faces"] = part.Faces;
    State.SetLabel("us per call");
}

// Arg 1: the rim cache as the program has it, the mouse moving along the
// rim so that each call snaps to another rim edge. Arg 0: without the
// cache, every call walking the cap and the rim.
void BM_UpdateHover_CircleOnCylinderRim(benchmark::State& State)
{
    const TPart& part = Part();
    constexpr int kPicks = 64;
    std::vector<TVector3f> hits(kPicks);
    std::vector<int32_t> faces(kPicks);
    for (int i = 0; i < kPicks; ++i) {
        // Mid-segment, where the pick projects onto the rim edge in front
        // of it (a pick right in front of a rim node meets no edge at all).
        const double a = 2.0 * M_PI * (40 * i + 0.5) / kSegments;
        faces[i] = part.Down(5 + static_cast<float>(19.9 * std::cos(a)), static_cast<float>(19.9 * std::sin(a)) + 0.01f,
                             hits[i]);
    }
    {
        // The cache must answer every pick as the full walk does.
        TQGM_VirtualMesh* mesh = part.Entry().GetMeshManagerEntry()->GetMesh();
        const TMMatrix& m = part.Entry().GetMatrix();
        const std::unique_ptr<TMMatrix> inverse = m.GetInverse();
        TCircleRimCache cache;
        for (int k = 0; k < kPicks; ++k) {
            TVector3f local = hits[k];
            inverse->TransformXYZ(local.x, local.y, local.z);
            TVector3f c1, a1, b1, d1, c2, a2, b2, d2;
            float r1 = 0, r2 = 0;
            using TClock = std::chrono::steady_clock;
            const TClock::time_point t0 = TClock::now();
            const bool w = mesh->DetectCircle(&m, mesh->GetFace(faces[k]), local, c1, a1, b1, d1, r1);
            const TClock::time_point t1 = TClock::now();
            const bool c = mesh->DetectCircle(&m, mesh->GetFace(faces[k]), local, c2, a2, b2, d2, r2, cache);
            const TClock::time_point t2 = TClock::now();
            if (std::getenv("QV_BENCH_TRACE") != nullptr)
                std::fprintf(stderr, "pick %d face %d: %d r %g, walk %.1f ms, cache %.1f ms\n", k, faces[k], w, r1,
                             std::chrono::duration<double, std::milli>(t1 - t0).count(),
                             std::chrono::duration<double, std::milli>(t2 - t1).count());
            if (w != c || r1 != r2 || a1.x != a2.x || b1.y != b2.y || d1.z != d2.z) {
                std::fprintf(stderr, "pick %d: walk %d r %g, cache %d r %g\n", k, w, r1, c, r2);
                State.SkipWithError("the cache answers otherwise than the walk");
                return;
            }
        }
    }
    TMessungHandler h;
    if (State.range(0) == 0)
        h.RimCache.reset();
    h.SetMeasureMode(mmCircleArc);
    h.ResetSteps();
    // The first hover over the rim learns the cap and the rim, as long as
    // the walk three times over; it is reported apart from the per-call
    // time of the mouse moving on.
    const auto start = std::chrono::steady_clock::now();
    h.UpdateHover(part.Entry(), faces[kPicks - 1], hits[kPicks - 1]);
    State.counters["first_call_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int i = 0;
    int64_t snapped = 0;
    for (auto _ : State) {
        h.UpdateHover(part.Entry(), faces[i], hits[i]);
        benchmark::DoNotOptimize(h.HoverPoint);
        snapped += h.HoverValid ? 1 : 0;
        i = (i + 1) % kPicks;
    }
    if (snapped == 0)
        State.SkipWithError("no circle found");
    State.counters["snapped"] = static_cast<double>(snapped) / static_cast<double>(State.iterations());
    State.counters["faces"] = part.Faces;
}

} // namespace

BENCHMARK(BM_UpdateHover_CornerOnPlate)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_UpdateHover_CircleOnCylinderRim)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK_MAIN();
