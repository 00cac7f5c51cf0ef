// The boolean module's Subtract on the sphere pair of 131,072 triangles a
// sphere (the pair of bench_BooleanSphereDifference at level 7): from the
// click to the drawn preview, i.e. merging, the exact pipeline under the
// progress dialog, the result cleaning of the default settings, the
// preview's GL surface and one frame of the boolean view in a 1280 x 1024
// framebuffer object (Mesa's software renderer under Xvfb on a machine
// without a GPU). Beside it, in the same run, the headless runner on the
// same parts, which is the pipeline alone.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

#include "bench/BenchDefaultModule.h"
#include "bench/BenchGLTarget.h"
#include "bench/BenchSphereSoup.h"
#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/boolean/module/qt/Unit_QuarVixModule_Boolean.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OpenGL.h"

namespace {

using benchfield::cHeight;
using benchfield::cWidth;

constexpr int cLevel = 7;

std::unique_ptr<TQGM_BasicMesh> SphereMesh(float Centre)
{
    const benchsphere::TSoup s = benchsphere::Sphere(cLevel, 30, Centre);
    auto m = std::make_unique<TQGM_BasicMesh>();
    meshtest::AddTriangles(*m, s.P, s.T);
    return m;
}

double PeakBytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0;
}

struct TScene {
    benchfield::TBenchGLTarget GLTarget{true};
    TOGLscreen Screen;
    std::unique_ptr<benchmodule::TDefaultModuleSetup> Setup;
    TQuarVixModule_Boolean* Boolean = nullptr;
    TQGM_MeshTreeMesh* Parts[2] = {nullptr, nullptr};
    bool Ready = false;

    TScene()
    {
        if (!GLTarget.Ready)
            return;
        Screen.SetRenderTarget(0, 0, cWidth, cHeight);
        RegisterBooleanModuleFactory();
        Setup = std::make_unique<benchmodule::TDefaultModuleSetup>(&Screen);
        Boolean = static_cast<TQuarVixModule_Boolean*>(
            TModuleFactoryRegistrator::FindFactory("boolean")->CreateModule(*Setup->Handler));
        for (int i = 0; i < 2; ++i) {
            TQGM_MeshManagerEntry* e = GlobalMeshManager->AddMesh(SphereMesh(i == 0 ? 0.0f : 15.0f), nullptr, true);
            Parts[i] = Setup->Scene()->GetRoot()->AddMesh(e, i == 0 ? "a" : "b", 0x3070C0, true, nullptr, nullptr);
            e->GetDisplaySurface();
        }
        Setup->Scene()->SetAllSelected(true);
        GL.glViewport(0, 0, cWidth, cHeight);
        Setup->Handler->ActivateModule("boolean");
        Boolean->ViewPort->SetViewport(0, 0, cWidth, cHeight);
        Boolean->SetPartRole(Parts[1]->Id, true);
        Ready = Boolean->PartsValid;
    }
    ~TScene()
    {
        GLTarget.MakeCurrent();
        Setup.reset();
    }
};

TScene& Scene()
{
    static TScene S;
    return S;
}

void BM_ModuleSubtractToDrawnPreview(benchmark::State& State)
{
    TScene& s = Scene();
    if (!s.Ready) {
        State.SkipWithError("no OpenGL 3.3 compatibility context or the parts did not check");
        return;
    }
    double volume = 0;
    for (auto _ : State) {
        s.Boolean->PerformOperation(1);
        if (!s.Boolean->HasPreview()) {
            State.SkipWithError("the subtraction made no preview");
            return;
        }
        s.Boolean->RenderScene();
        GL.glFinish();
        State.PauseTiming();
        float v = 0, a = 0;
        s.Boolean->GetPreviewMesh()->GetVolumeAndArea(v, a, nullptr);
        volume = v;
        s.Boolean->DiscardResult();
        State.ResumeTiming();
    }
    State.counters["volume"] = volume;
    State.counters["triangles"] = 8 << (2 * cLevel);
    State.counters["peak_bytes_per_operand_triangle"] = PeakBytes() / double(2 * (8 << (2 * cLevel)));
}

void BM_HeadlessSubtract(benchmark::State& State)
{
    TScene& s = Scene();
    if (!s.Ready) {
        State.SkipWithError("no OpenGL 3.3 compatibility context or the parts did not check");
        return;
    }
    double volume = 0;
    for (auto _ : State) {
        TBooleanRunResult r = RunBooleanOperation(
            {{s.Parts[0]->GetMesh(), nullptr, 1}, {s.Parts[1]->GetMesh(), nullptr, 2}}, 1);
        if (r.Status != frSuccess || !r.Mesh) {
            State.SkipWithError(("boolean failed: " + r.Message).c_str());
            return;
        }
        float v = 0, a = 0;
        r.Mesh->GetVolumeAndArea(v, a, nullptr);
        volume = v;
    }
    State.counters["volume"] = volume;
}

} // namespace

BENCHMARK(BM_ModuleSubtractToDrawnPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_HeadlessSubtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
