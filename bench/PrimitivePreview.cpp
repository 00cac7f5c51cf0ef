// The preview of the primitives module without drawing: RebuildMesh (build,
// vertex merging, display surface, bounding box) of every shape of the
// registry at its defaults, and of a torus of 250 x 200 edges (100,000
// triangles), in milliseconds per preview; beside it openscad writing the
// same torus (rotate_extrude with $fn=250 of a circle with $fn=200) as a
// child process, run once. At the end the ratio of the two and the peak
// memory per triangle of one torus preview (taken in a fresh child process,
// from its peak resident size less that of the same process before).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchOpenscad.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/qt/Unit_Module_QGPrimitives.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"

namespace {

constexpr int32_t kTorusEdges = 250, kProfileEdges = 200;

TQuarVixModuleHandler& Handler()
{
    static TQuarVixModuleHandler H;
    return H;
}

TModule_QGPrimitives& Module()
{
    static TModule_QGPrimitives* M = static_cast<TModule_QGPrimitives*>(
        Handler().RegisterModule(ModuleClassOf<TModule_QGPrimitives>(), nullptr, "qg_primitives"));
    return *M;
}

void ChooseTorus()
{
    TModule_QGPrimitives& M = Module();
    M.SetCurrentEntity("torus");
    TQGPrimitive_Entity* T = M.GetCurrentPrimitive();
    T->SetFloatSetting("radius_torus", 100, true);
    T->SetFloatSetting("radius_profil", 30, true);
    T->FindIntegerDisplayItem("edges_torus", true)->SetValue(kTorusEdges);
    T->FindIntegerDisplayItem("edges_profil", true)->SetValue(kProfileEdges);
}

void BM_Preview(benchmark::State& State, const std::string& Name)
{
    TModule_QGPrimitives& M = Module();
    M.SetCurrentEntity(Name);
    if (Name == "torus100k")
        ChooseTorus();
    if (!M.GetCurrentPrimitive()) {
        State.SkipWithError("no such primitive");
        return;
    }
    for (auto _ : State)
        M.RebuildMesh(false);
    const int32_t Faces = M.GetPreviewMesh() ? M.GetPreviewMesh()->GetFaceCount() : 0;
    State.counters["triangles"] = Faces;
    State.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(Faces), benchmark::Counter::kIsIterationInvariantRate);
}

double gOurSeconds = 0;
double gPeerSeconds = 0;

void BM_TorusPreview100k(benchmark::State& State)
{
    BM_Preview(State, "torus100k");
    gOurSeconds = 0;
}

void BM_OpenscadTorus100k(benchmark::State& State)
{
    char Folder[] = "/tmp/qvbenchscadXXXXXX";
    if (!::mkdtemp(Folder)) {
        State.SkipWithError("no temporary folder");
        return;
    }
    const std::string Scad = std::string(Folder) + "/t.scad", Out = std::string(Folder) + "/t.stl";
    if (FILE* F = std::fopen(Scad.c_str(), "w")) {
        std::fprintf(F, "rotate_extrude($fn=%d) translate([100,0]) circle(r=30,$fn=%d);\n", kTorusEdges,
                     kProfileEdges);
        std::fclose(F);
    }
    for (auto _ : State) {
        const auto T0 = std::chrono::steady_clock::now();
        const bool Ok = benchopenscad::RunOpenscad(Scad, Out);
        const auto T1 = std::chrono::steady_clock::now();
        if (!Ok) {
            State.SkipWithError("openscad could not be run (package openscad)");
            break;
        }
        gPeerSeconds = std::chrono::duration<double>(T1 - T0).count();
        State.SetIterationTime(gPeerSeconds);
    }
    ::unlink(Out.c_str());
    ::unlink(Scad.c_str());
    ::rmdir(Folder);
}

// One torus preview in a child process: its peak resident size grown by the
// preview, per triangle.
double PeakBytesPerTriangle()
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return 0;
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::close(Pipe[0]);
        TModule_QGPrimitives& M = Module();
        rusage Before{};
        ::getrusage(RUSAGE_SELF, &Before);
        ChooseTorus();
        M.RebuildMesh(false);
        rusage After{};
        ::getrusage(RUSAGE_SELF, &After);
        const double Faces = M.GetPreviewMesh() ? M.GetPreviewMesh()->GetFaceCount() : 1;
        const double V = (After.ru_maxrss - Before.ru_maxrss) * 1024.0 / Faces;
        if (::write(Pipe[1], &V, sizeof V) != sizeof V)
            std::_Exit(1);
        std::_Exit(0);
    }
    ::close(Pipe[1]);
    double V = 0;
    if (::read(Pipe[0], &V, sizeof V) != sizeof V)
        V = 0;
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    return V;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Measured before the benchmarks grow this process.
    const double BytesPerTriangle = PeakBytesPerTriangle();
    {
        TQGPrimitive_Handler* R = Module().GetRegistry();
        for (int32_t i = 0; i < R->GetPrimitiveCount(); ++i) {
            const std::string Name = R->GetPrimitive(i)->GetName();
            benchmark::RegisterBenchmark(("BM_Preview/" + Name).c_str(), BM_Preview, Name)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("BM_TorusPreview100k", BM_TorusPreview100k)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_OpenscadTorus100k", BM_OpenscadTorus100k)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    // The torus again, timed alone for the ratio.
    TModule_QGPrimitives& M = Module();
    ChooseTorus();
    const int Runs = 20;
    const auto T0 = std::chrono::steady_clock::now();
    for (int i = 0; i < Runs; ++i)
        M.RebuildMesh(false);
    gOurSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count() / Runs;
    std::printf("torus preview %d triangles: %.2f ms (one frame at 60 Hz: 16.7 ms)\n",
                M.GetPreviewMesh() ? M.GetPreviewMesh()->GetFaceCount() : 0, gOurSeconds * 1000);
    // Where the time goes: the shape's build with vertex merging, and the
    // display surface of the built mesh.
    double Build = 0, Surface = 0;
    for (int i = 0; i < Runs; ++i) {
        auto Mesh = std::make_unique<TQGM_BasicMesh>();
        const auto A = std::chrono::steady_clock::now();
        M.GetCurrentPrimitive()->BuildMesh(*Mesh);
        const auto B = std::chrono::steady_clock::now();
        TGLColorSurface S(*Mesh);
        const auto C = std::chrono::steady_clock::now();
        Build += std::chrono::duration<double>(B - A).count();
        Surface += std::chrono::duration<double>(C - B).count();
    }
    std::printf("of which build %.2f ms, display surface %.2f ms\n", Build * 1000 / Runs, Surface * 1000 / Runs);
    if (gPeerSeconds > 0)
        std::printf("openscad: %.1f ms, ratio %.1f x\n", gPeerSeconds * 1000, gPeerSeconds / gOurSeconds);
    std::printf("peak bytes per triangle of one torus preview: %.0f\n", BytesPerTriangle);
    benchmark::Shutdown();
    return 0;
}
