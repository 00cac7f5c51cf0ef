// The repair view's edit loop on a part of 1,000,000 faces (the height
// field), drawn into a 1280 x 1024 framebuffer object of an OpenGL 3.3
// compatibility context (Mesa's software renderer under Xvfb on a machine
// without a GPU):
// - plain: one frame of the same part in the default module's view, the
//   yardstick;
// - select: a select click in the middle of the view, then the next frame;
// - fixflipped: "Fix flipped triangles" (MeshChanged with its display data),
//   then the next frame.
// - repairframe: a frame of the repair view alone, which tells the drawing
//   from the edit;
// - the select click and "Fix flipped triangles" alone, without a frame;
// - "Fix flipped triangles" with the rebuild of the display data it causes,
//   without a frame, which tells the rebuild from the upload and the draw;
// - a frame of the repair view with the triangle mesh hidden, which tells
//   what its lines cost.
// The goal is at most 1.5 times the plain frame.
//
// With QV_BENCH_FRAMES set to a folder, each kind writes its last frame there
// as kind<N>.ppm, so that a change of the drawing can be checked to leave the
// pixels as they were (compare the files of two builds byte by byte).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDefaultModule.h"
#include "bench/BenchGLTarget.h"
#include "bench/BenchHeightField.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/repair/Unit_ModuleOption_MeshRepair.h"
#include "mesh/repair/Unit_QGM_AdvancedSurface.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "mesh/repair/module/qt/Unit_QuarVixModule_MeshRepair.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OpenGL.h"

namespace {

using benchfield::cHeight;
using benchfield::cWidth;
using benchfield::TBenchGLTarget;

struct TScene {
    TBenchGLTarget GLTarget{true};
    TOGLscreen Screen;
    std::unique_ptr<benchmodule::TDefaultModuleSetup> Setup;
    TQuarVixModule_MeshRepair* Repair = nullptr;
    TQGM_MeshTreeMesh* Part = nullptr;
    bool Ready = false;

    TScene()
    {
        if (!GLTarget.Ready)
            return;
        Screen.SetRenderTarget(0, 0, cWidth, cHeight);
        RegisterMeshRepairModuleFactory();
        Setup = std::make_unique<benchmodule::TDefaultModuleSetup>(&Screen);
        Repair = static_cast<TQuarVixModule_MeshRepair*>(
            TModuleFactoryRegistrator::FindFactory("meshrepair")->CreateModule(*Setup->Handler));
        TQGM_MeshManagerEntry* entry = GlobalMeshManager->AddMesh(benchfield::HeightField(), nullptr, true);
        Part = Setup->Scene()->GetRoot()->AddMesh(entry, "field", 0x3070C0, true, nullptr, nullptr);
        entry->GetDisplaySurface();
        GL.glViewport(0, 0, cWidth, cHeight);
        for (TQuarVixModule_Virtual* m : {static_cast<TQuarVixModule_Virtual*>(Setup->Module),
                                          static_cast<TQuarVixModule_Virtual*>(Repair)}) {
            m->ViewPort->SetViewport(0, 0, cWidth, cHeight);
            m->ViewPort->SetOrientation(voTop);
            m->ViewPort->ZoomToBox(Part->GetBoundingBox());
        }
        Ready = true;
    }
    ~TScene()
    {
        GLTarget.MakeCurrent();
        Setup.reset();
    }
    void OpenRepair()
    {
        if (Repair->GetCurrentRepairOption())
            return;
        Setup->Module->SetCurrentPart(Part->GetId());
        Setup->Events.FireNotifyEvent("meshrepair_createnew", nullptr);
        auto* o = dynamic_cast<TModuleOption_MeshRepair*>(
            Part->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::OptionClass()));
        if (o)
            Setup->Events.FireIntValueEvent("meshrepair_setcurrentoption", o->GetId());
        Setup->Handler->ActivateModule("meshrepair");
        // The field's triangles face down; the click picks front faces.
        Repair->SetViewOrientation("orientation_bottom");
        Repair->ViewPort->ZoomToBox(Part->GetBoundingBox());
    }
};

// The bound framebuffer as a binary PPM, top row first.
void DumpFrame(int Kind)
{
    const char* folder = std::getenv("QV_BENCH_FRAMES");
    if (folder == nullptr || GL.glReadPixels == nullptr)
        return;
    std::vector<unsigned char> rgba(static_cast<size_t>(cWidth) * cHeight * 4);
    GL.glReadPixels(0, 0, cWidth, cHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const std::string path = std::string(folder) + "/kind" + std::to_string(Kind) + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", cWidth, cHeight);
    for (int y = cHeight - 1; y >= 0; --y)
        for (int x = 0; x < cWidth; ++x)
            std::fwrite(&rgba[(static_cast<size_t>(y) * cWidth + x) * 4], 1, 3, f);
    std::fclose(f);
}

TScene& Scene()
{
    static TScene S;
    return S;
}

void BM_RepairViewLoop(benchmark::State& State)
{
    TScene& s = Scene();
    if (!s.Ready) {
        State.SkipWithError("no OpenGL 3.3 compatibility context");
        return;
    }
    const int kind = static_cast<int>(State.range(0));
    if (kind == 0) {
        s.Setup->Handler->ActivateModule("default");
        s.Setup->Module->RenderScene();
        for (auto _ : State) {
            s.Setup->Module->RenderScene();
            GL.glFinish();
        }
        DumpFrame(kind);
    } else {
        s.OpenRepair();
        if (!s.Repair->GetCurrentRepairObject()) {
            State.SkipWithError("the repair did not open");
            return;
        }
        TQGM_MeshRepairObject* r = s.Repair->GetCurrentRepairObject();
        r->ShowTriangleMesh = kind != 7;
        s.Repair->RenderScene();
        for (auto _ : State) {
            if (kind == 3 || kind == 7) {
                // the repair view's frame alone
            } else if (kind == 1 || kind == 4) {
                s.Repair->MouseDown(mbLeft, {}, cWidth / 2, cHeight / 2);
                s.Repair->MouseUp(mbLeft, {}, cWidth / 2, cHeight / 2);
            } else {
                s.Repair->FixFlippedTriangles();
            }
            if (kind == 6)
                s.Repair->GetCurrentRepairObject()->GetSurface();
            if (kind == 4 || kind == 5 || kind == 6)
                continue;
            s.Repair->RenderScene();
            GL.glFinish();
        }
        if (kind <= 3 || kind == 7)
            DumpFrame(kind);
        r->ShowTriangleMesh = true;
        State.counters["selected"] = s.Repair->GetCurrentRepairObject()->GetSelectedFaceCount();
        // Vertex records of the surface, which the renderer fetches and
        // lights, and the triangle mesh's lines.
        double vertices = 0, lines = 0;
        for (const auto& p : s.Repair->GetCurrentRepairObject()->GetSurface()->Parts) {
            vertices += p->VertexCount;
            lines += p->EdgeCount;
        }
        State.counters["vertices"] = vertices;
        State.counters["lines"] = lines;
        // 1 when the surface drew from GL buffer objects.
        State.counters["buffered"] = s.Repair->GetCurrentRepairObject()->GetSurface()->DrewFromBuffers() ? 1 : 0;
    }
    State.counters["faces"] = 1000000;
}

} // namespace

// 0 plain frame of the default view, 1 select click + frame, 2 fix flipped
// triangles + frame, 3 a frame of the repair view alone, 4 the select click
// alone, 5 fix flipped triangles alone, 6 fix flipped triangles + the
// rebuild of the display data, 7 a repair frame without the triangle mesh.
BENCHMARK(BM_RepairViewLoop)->DenseRange(0, 7)->ArgName("kind")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
