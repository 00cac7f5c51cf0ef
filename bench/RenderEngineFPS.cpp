// Frames per second of the render engines: a wavy height field of
// 1,000,000 faces as one mesh model, drawn into a 1280 x 1024 framebuffer
// object of an OpenGL 3.3 compatibility context by the GLSL engine and by
// the fixed-function engine. On a machine without a GPU this is Mesa's
// software renderer under Xvfb (started here when DISPLAY is unset).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_OGLmodelRBTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "render/Unit_OGLmeshModel.h"
#include "render/Unit_OGLrenderEngine.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OGLstate.h"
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
    TBenchGLTarget GLTarget{true};
    std::unique_ptr<TOGLmodelRBTree> Fixed, GLSL;
    TOGLscreen Screen;
    TOGLstate View;
    int32_t Faces = 0;
    bool Ready = false;

    TScene()
    {
        if (!GLTarget.Ready)
            return;
        auto mesh = HeightField();
        Fixed = std::make_unique<TOGLmodelRBTree>(true);
        GLSL = std::make_unique<TOGLmodelRBTree>(true);
        auto* a = new TOGLmeshModel(*mesh, cOGLShaderGenerationFixed);
        Faces = a->GetFaceCount();
        Fixed->SetValue(1, a);
        GLSL->SetValue(1, new TOGLmeshModel(*mesh, cOGLShaderGenerationGLSL));
        Screen.SetRenderTarget(0, 0, cWidth, cHeight);
        View.SetViewport(0, 0, cWidth, cHeight);
        View.LookFromDirection({-1.0f, -1.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 0.05f, a->Outbox);
        GL.SetClearColor(0x00FF0000);
        Ready = true;
    }
    ~TScene()
    {
        GLTarget.MakeCurrent();
        Fixed.reset();
        GLSL.reset();
    }
};

TScene& Scene()
{
    static TScene S;
    return S;
}

void Run(benchmark::State& State, const TOGLrenderEngineClass& Class, bool UseGLSL)
{
    TScene& s = Scene();
    if (!s.Ready) {
        State.SkipWithError("no OpenGL 3.3 compatibility context");
        return;
    }
    TOGLrenderEngine* e = GlobalOGLrenderEngineRegistry().AcquireEngine(&Class);
    if (e == nullptr) {
        State.SkipWithError("the engine does not run on this context");
        return;
    }
    e->SetScreen(&s.Screen);
    e->SetView(&s.View);
    e->SetModelTree(UseGLSL ? s.GLSL.get() : s.Fixed.get());
    e->Render(); // warm up
    GL.glFinish();
    for (auto _ : State) {
        e->Render();
        GL.glFinish();
    }
    GlobalOGLrenderEngineRegistry().ReleaseEngine(&Class);
    State.counters["fps"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["faces"] = s.Faces;
}

void BM_EnhancedEngine(benchmark::State& State) { Run(State, TOGLrenderEngineEnhanced::EngineClass, true); }
void BM_FallbackEngine(benchmark::State& State) { Run(State, TOGLrenderEngineFallback::EngineClass, false); }

} // namespace

BENCHMARK(BM_EnhancedEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FallbackEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
