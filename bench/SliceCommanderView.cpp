// The slice commander's 2D view with the eight real CLI files at one layer,
// drawn into a 1280 x 1024 framebuffer object of an OpenGL 3.3
// compatibility context (Mesa's software renderer under Xvfb on a machine
// without a GPU) with both entry-point tables bound, as the GL screen binds
// them (the labels' textures need the second), in one run:
// - plain: the same layer's segments (every contour edge and hatch) drawn
//   from one plain vertex array with glDrawArrays, the yardstick;
// - frame: one frame of the view (background, grid with labels, selection
//   frame and the slices), the background from the picture of the frame
//   before;
// - frame direct: the same with the background drawn anew each time;
// - grid: the grid with its labels alone;
// - step: a forced layer step (every slice loads its next layer), then
//   glFinish; the worst step is reported beside the mean.
// Goals: the frame at most 1.5 times the plain draw, the step within one
// 60 Hz frame (16.7 ms).

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/BenchGLTarget.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_PortableTextRenderer.h"
#include "render/qt/Unit_QtTextRenderer.h"
#include "slice/formats/qt/Unit_Module_SliceCommander.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_GLSlice.h"
#include "slice/model/Unit_QGS_SliceTree.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"

namespace {

using benchfield::cHeight;
using benchfield::cWidth;

struct TScene {
    benchfield::TBenchGLTarget GLTarget{true};
    TOGLscreen Screen;
    std::unique_ptr<TQuarVixModuleHandler> Handler;
    std::unique_ptr<TQuarVixModule_SliceCommander> Module;
    int32_t Files = 0;
    bool Ready = false;

    TScene()
    {
        const std::filesystem::path Folder = std::filesystem::path(QV_SHARED_DATA_DIR) / "slices" / "cli";
        if (!GLTarget.Ready || !std::filesystem::is_directory(Folder))
            return;
        Screen.SetRenderTarget(0, 0, cWidth, cHeight);
        SetTextRenderManager(std::make_unique<TQtTextRenderManager>(QApplication::font()));
        Handler = std::make_unique<TQuarVixModuleHandler>();
        Module = std::make_unique<TQuarVixModule_SliceCommander>(Handler.get(), nullptr);
        Module->Screen = &Screen;
        GL.glViewport(0, 0, cWidth, cHeight);
        std::vector<std::filesystem::path> Names;
        for (const auto& E : std::filesystem::directory_iterator(Folder))
            if (E.path().extension() == ".cli")
                Names.push_back(E.path());
        std::sort(Names.begin(), Names.end());
        for (const auto& N : Names) {
            Module->AddSliceFileToTree(N.string(), TQGS_CLIFile::CreateFromFile(N.string(), nullptr),
                                       Module->CurrentView->Tree->Root->ID, Module->CurrentView);
            ++Files;
        }
        // A layer a few millimetres up, where most files have contours.
        Module->SetLayerByZ(5.0f);
        Module->UpdateCurrentLayer();
        Module->ZoomAll();
        Ready = true;
        // QV_BENCH_DUMP=file writes the frame's RGBA bytes, so two builds can
        // be checked for the same pixels; the second frame, which draws the
        // background from the picture the first one left.
        if (const char* Dump = std::getenv("QV_BENCH_DUMP")) {
            Module->RenderScene();
            Module->RenderScene();
            GL.glFinish();
            std::vector<unsigned char> Pixels(static_cast<size_t>(cWidth) * cHeight * 4);
            GL.glReadPixels(0, 0, cWidth, cHeight, GL_RGBA, GL_UNSIGNED_BYTE, Pixels.data());
            std::ofstream(Dump, std::ios::binary).write(reinterpret_cast<const char*>(Pixels.data()),
                                                        static_cast<std::streamsize>(Pixels.size()));
        }
    }
    ~TScene()
    {
        GLTarget.MakeCurrent();
        Module.reset();
        Handler.reset();
        SetTextRenderManager(nullptr);
    }
};

TScene& Scene()
{
    static TScene S;
    return S;
}

void SliceView_PlainDraw(benchmark::State& State)
{
    TScene& S = Scene();
    if (!S.Ready) {
        State.SkipWithError("no GL target or no shared CLI files");
        return;
    }
    // Every segment of the shown layer, each as its own pair of points.
    std::vector<TVector3f> V;
    TQGS_SliceTreeGroup* Root = S.Module->CurrentView->Tree->Root.get();
    for (int32_t i = 0; i < Root->GetSliceCount(); ++i) {
        const TQGS_GLSlice* L = Root->GetSlice(i)->CurrentLayer.get();
        if (!L)
            continue;
        for (const TQGS_GLSliceRange& R : L->Ranges)
            for (int32_t k = R.First; k + 1 < R.First + R.Count; ++k) {
                V.push_back(L->Vertices[static_cast<size_t>(k)]);
                V.push_back(L->Vertices[static_cast<size_t>(k + 1)]);
            }
        V.insert(V.end(), L->Hatches.begin(), L->Hatches.end());
    }
    const TQGS_SliceTreeHandlerEntry& View = *S.Module->CurrentView;
    for (auto _ : State) {
        GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        S.Module->ViewPort->SetPixelProjection();
        GL.glPushMatrix();
        GL.glTranslatef(0.0f, static_cast<float>(cHeight), 0.0f);
        GL.glScalef(View.Scale, -View.Scale, 1.0f);
        GL.glTranslatef(View.MoveVector.x, View.MoveVector.y, 0.0f);
        GL.glColor3f(0, 0, 0);
        GL.glEnableClientState(GL_VERTEX_ARRAY);
        GL.glVertexPointer(3, GL_FLOAT, 12, V.data());
        GL.glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(V.size()));
        GL.glDisableClientState(GL_VERTEX_ARRAY);
        GL.glPopMatrix();
        GL.glFinish();
    }
    State.counters["segments"] = static_cast<double>(V.size() / 2);
    State.counters["files"] = S.Files;
}

void SliceView_Frame(benchmark::State& State)
{
    TScene& S = Scene();
    if (!S.Ready) {
        State.SkipWithError("no GL target or no shared CLI files");
        return;
    }
    for (auto _ : State) {
        S.Module->RenderScene();
        GL.glFinish();
    }
}

// The frame with the background drawn anew every time, as where the
// context has no framebuffer objects.
void SliceView_FrameDirect(benchmark::State& State)
{
    TScene& S = Scene();
    if (!S.Ready) {
        State.SkipWithError("no GL target or no shared CLI files");
        return;
    }
    S.Module->CacheBackground = false;
    for (auto _ : State) {
        S.Module->RenderScene();
        GL.glFinish();
    }
    S.Module->CacheBackground = true;
}

// The grid with its labels alone, which tells the grid from the slices.
void SliceView_Grid(benchmark::State& State)
{
    TScene& S = Scene();
    if (!S.Ready) {
        State.SkipWithError("no GL target or no shared CLI files");
        return;
    }
    for (auto _ : State) {
        GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GL.glEnable(GL_BLEND);
        GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        S.Module->ViewPort->SetPixelProjection();
        S.Module->DrawGrid();
        GL.glFinish();
    }
}

void SliceView_Step(benchmark::State& State)
{
    TScene& S = Scene();
    if (!S.Ready) {
        State.SkipWithError("no GL target or no shared CLI files");
        return;
    }
    const int32_t Count = S.Module->CurrentView->Tree->LayerMap.GetCount();
    int32_t Direction = 1;
    double Worst = 0.0;
    for (auto _ : State) {
        if (S.Module->CurrentLayerIndex + Direction >= Count || S.Module->CurrentLayerIndex + Direction < 0)
            Direction = -Direction;
        const auto T0 = std::chrono::steady_clock::now();
        S.Module->StepLayer(Direction, true);
        const auto T1 = std::chrono::steady_clock::now();
        Worst = std::max(Worst, std::chrono::duration<double, std::milli>(T1 - T0).count());
    }
    State.counters["layers"] = Count;
    State.counters["worst_step_ms"] = Worst;
}

} // namespace

BENCHMARK(SliceView_PlainDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(SliceView_Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(SliceView_FrameDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(SliceView_Grid)->Unit(benchmark::kMillisecond);
BENCHMARK(SliceView_Step)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
