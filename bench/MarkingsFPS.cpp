// Frames per second of 1,000 measurement markings of mixed kinds with their
// labels, drawn through the marking handler's passes (the markings with
// depth test, a cleared depth buffer, the markings without, then the
// labels) into a 1280 x 1024 framebuffer object of an OpenGL 3.3
// compatibility context (Mesa's software renderer under Xvfb on a machine
// without a GPU). Warm: the label texts stay in the text cache between
// frames; cold: the cache is emptied before every frame, so every label is
// rasterised again.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "bench/BenchGLTarget.h"
#include "foundation/math/Unit_ViewPort.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "render/Unit_OGLtextureManager.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_PortableTextRenderer.h"
#include "render/qt/Unit_OpenGLExtBinding.h"
#include "render/qt/Unit_QtTextRenderer.h"

namespace {

using benchfield::cHeight;
using benchfield::cWidth;
using benchfield::TBenchGLTarget;

std::unique_ptr<TMeshMarking_Anchor> A(float X, float Y, float Z)
{
    return std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{X, Y, Z}, TVector3f{1, 0, 0});
}

struct TScene {
    TBenchGLTarget GLTarget{true};
    TOGLtextureManager Textures;
    TMeshMarkingHandler Markings;
    TViewPort View;
    bool Ready = false;

    TScene()
    {
        if (!GLTarget.Ready)
            return;
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        SetOGLtextureManager(&Textures);
        SetTextRenderManager(std::make_unique<TQtTextRenderManager>());
        // A 40 x 25 grid of cells of 10 mm, the kinds in turn.
        for (int i = 0; i < 1000; ++i) {
            const float x = static_cast<float>(i % 40) * 10.0f, y = static_cast<float>(i / 40) * 10.0f;
            std::unique_ptr<TMeshMarking> m;
            switch (i % 5) {
            case 0:
                m = std::make_unique<TMeshMarking_Distance_PointPoint>(A(x, y, 0), A(x + 6 + i % 3, y + 2, 0));
                break;
            case 1:
                m = std::make_unique<TMeshMarking_CircleRadius>(A(x + 3, y, 0), A(x, y + 3, 0), A(x - 3, y, 0));
                break;
            case 2:
                m = std::make_unique<TMeshMarking_Angle>(A(x, y, 0), A(x + 3, y, 0), A(x + 1, y + 2 + i % 4, 0));
                break;
            case 3:
                m = std::make_unique<TMeshMarking_PointFace>(A(x, y + 5, 0), A(x, y, 0));
                break;
            default: {
                auto n = std::make_unique<TMeshMarking_Annotation>(A(x, y, 0));
                n->Annotations = {"Note " + std::to_string(i), "second line"};
                n->TextVector = {3, 3, 0};
                m = std::move(n);
            }
            }
            m->TextVector = {0, 2, 0};
            Markings.AddMarking(std::move(m));
        }
        Markings.RecalculateAll();
        View.SetViewport(0, 0, cWidth, cHeight);
        View.ZoomToBox({-10, -10, -1}, {410, 260, 1});
        GL.glViewport(0, 0, cWidth, cHeight);
        GL.SetClearColor(0x00202020);
        Ready = true;
    }
    ~TScene()
    {
        GLTarget.MakeCurrent();
        SetTextRenderManager(nullptr);
        SetOGLtextureManager(nullptr);
    }

    void Frame(bool Cold)
    {
        if (Cold)
            GetTextRenderManager()->Clear();
        GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        View.ApplyMatrices();
        Markings.RenderMarkings(true, 1.0f);
        GL.glClear(GL_DEPTH_BUFFER_BIT);
        Markings.RenderMarkings(false, 1.0f);
        View.SetPixelProjection();
        Markings.RenderLabels(&View, false);
        GL.glFinish();
    }
};

TScene& Scene()
{
    static TScene S;
    return S;
}

void BM_MarkingsFrame(benchmark::State& State)
{
    TScene& s = Scene();
    if (!s.Ready) {
        State.SkipWithError("no OpenGL 3.3 compatibility context");
        return;
    }
    const bool cold = State.range(0) != 0;
    s.Frame(cold);
    for (auto _ : State)
        s.Frame(cold);
    State.counters["fps"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["markings"] = static_cast<double>(s.Markings.Count());
    State.counters["cached_texts"] = GetTextRenderManager()->GetObjectCount();
}

} // namespace

// 0 warm label cache, 1 cold.
BENCHMARK(BM_MarkingsFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
