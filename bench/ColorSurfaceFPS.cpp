// Frames per second of the coloured display surface: a wavy height field of
// 1,000,000 faces drawn into a 1280 x 1024 framebuffer object of an OpenGL
// 3.3 compatibility context, plain, with its feature edges and with every
// triangle edge. On a machine without a GPU this is Mesa's software
// renderer under Xvfb (started here when DISPLAY is unset).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/math/Unit_ViewPort.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "render/Unit_OpenGL.h"
#include "bench/BenchGLTarget.h"
#include "bench/BenchHeightField.h"

namespace {

using benchfield::TBenchGLTarget;
using benchfield::cWidth;
using benchfield::cHeight;
using benchfield::HeightField;

struct TScene {
    // First: it goes last, after the scene's GL objects.
    TBenchGLTarget GLTarget{false};
    std::unique_ptr<TQGM_BasicMesh> Mesh;
    std::unique_ptr<TGLColorSurface> ColorSurface;
    TViewPort View;
    double BuildSeconds = 0.0;
    bool Ready = false;

    TScene()
    {
        if (!GLTarget.Ready)
            return;
        Mesh = HeightField();
        const auto t0 = std::chrono::steady_clock::now();
        ColorSurface = std::make_unique<TGLColorSurface>(*Mesh);
        BuildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        TOutbox box;
        Mesh->GetBoundingBox(nullptr, box);
        View.SetViewport(0, 0, cWidth, cHeight);
        View.ZoomToBox(box);
        View.SetOrientation(voIso);
        View.ZoomToBox(box);
        GL.glViewport(0, 0, cWidth, cHeight);
        GL.glEnable(GL_DEPTH_TEST);
        GL.glEnable(GL_LIGHT0);
        GL.SetClearColor(0x00FF0000);
        Ready = true;
    }
    ~TScene()
    {
        GLTarget.MakeCurrent();
        ColorSurface.reset();
    }

    void Frame(uint8_t SurfaceMode, bool Triangles)
    {
        GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        View.ApplyMatrices();
        ColorSurface->SetMaterialColor(0x000000FF, 2, 128.0f);
        ColorSurface->Render(SurfaceMode, Triangles);
        GL.glFinish();
    }
};

TScene& Scene()
{
    static TScene S;
    return S;
}

void BM_ColorSurfaceFrame(benchmark::State& State)
{
    TScene& s = Scene();
    if (!s.Ready) {
        State.SkipWithError("no OpenGL 3.3 compatibility context");
        return;
    }
    const uint8_t mode = static_cast<uint8_t>(State.range(0));
    const bool triangles = State.range(1) != 0;
    s.Frame(mode, triangles);  // warm up
    for (auto _ : State)
        s.Frame(mode, triangles);
    State.counters["fps"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["faces"] = s.ColorSurface->GetFaceCount();
    State.counters["patches"] = s.ColorSurface->GetPatchCount();
    State.counters["MB"] = static_cast<double>(s.ColorSurface->GetMemoryUsage()) / 1.0e6;
    State.counters["build_s"] = s.BuildSeconds;
}

} // namespace

// (surface mode, triangle edges): plain, feature edges, triangle edges.
BENCHMARK(BM_ColorSurfaceFrame)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

BENCHMARK_MAIN();
