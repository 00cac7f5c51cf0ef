// Frames per second of the measurement module's drawing (RenderScene, as the
// window's view calls it) into a 1280 x 1024 framebuffer object of an
// OpenGL 3.3 compatibility context: a wavy height field of 1,000,000 faces
// as the part of a measurement, once with 100 point-to-point distances and
// one cut view (the part's lower half in x hidden through the culling cache
// and its section drawn), once in a second measurement of the same part
// without markings or cut. On a machine without a GPU this is Mesa's
// software renderer under Xvfb (started here when DISPLAY is unset).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "bench/BenchDefaultModule.h"
#include "bench/BenchGLTarget.h"
#include "bench/BenchHeightField.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_Culling.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "modules/measure/qt/Unit_Module_Messung.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OGLtextureManager.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_PortableTextRenderer.h"
#include "render/qt/Unit_QtTextRenderer.h"

namespace {

using benchfield::cHeight;
using benchfield::cWidth;
using benchfield::TBenchGLTarget;

// Builds the part, the module and both measurements once, then draws either of them on demand.
// Ready turns true only at the end of the constructor, and an early return leaves the later
// pointers null, so Show and Frame may be called only after Ready has been checked.
struct TScene {
    // First: it goes last, after the scene's GL objects.
    TBenchGLTarget GLTarget{true};
    TOGLscreen Screen;
    TOGLtextureManager Textures;
    std::unique_ptr<benchmodule::TDefaultModuleSetup> Setup;
    TQuarVixModule_Messung* Messung = nullptr;
    TModuleOption_Messung* Marked = nullptr;
    TModuleOption_Messung* Plain = nullptr;
    int64_t Faces = 0;
    bool Ready = false;

    TScene()
    {
        if (!GLTarget.Ready)
            return;
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        SetOGLtextureManager(&Textures);
        SetTextRenderManager(std::make_unique<TQtTextRenderManager>());
        Screen.SetRenderTarget(0, 0, cWidth, cHeight);
        // Must come before the FindFactory call below, which looks the module up by name.
        RegisterMeasurementModuleFactory();
        Setup = std::make_unique<benchmodule::TDefaultModuleSetup>(&Screen);
        Messung = static_cast<TQuarVixModule_Messung*>(
            TModuleFactoryRegistrator::FindFactory("messung")->CreateModule(*Setup->Handler));
        TQGM_MeshManagerEntry* Entry = GlobalMeshManager->AddMesh(benchfield::HeightField(), nullptr, true);
        TQGM_MeshTreeMesh* Part = Setup->Scene()->GetRoot()->AddMesh(Entry, "field", 0x3070C0, true, nullptr, nullptr);
        Entry->GetDisplaySurface();
        Faces = Entry->GetMesh()->GetFaceCount();
        Setup->Module->SetCurrentPart(Part->Id);
        // Fired twice to get two measurements on the current part: option 0 becomes Marked, option
        // 1 Plain. Any other count ends the setup with Ready still false.
        Setup->Events.FireNotifyEvent("messung_createnew", nullptr);
        Setup->Events.FireNotifyEvent("messung_createnew", nullptr);
        TModuleOptionHandler& H = Part->GetModuleOptions();
        if (H.GetOptionCount() != 2)
            return;
        Marked = dynamic_cast<TModuleOption_Messung*>(H.GetOption(0));
        Plain = dynamic_cast<TModuleOption_Messung*>(H.GetOption(1));
        // 100 distances across the field, 10 x 10, each 8 mm long.
        TMeshMarkingHandler& M = Marked->GetMarkingHandler();
        // The column is i % 10 and the row i / 10: i = 37 gives x = 10 + 18 * 7 = 136 and y = 5 +
        // 9 * 3 = 32, so that distance runs from x = 136 to 144. Columns lie 18 apart, which
        // leaves 10 between neighbours.
        for (int i = 0; i < 100; ++i) {
            const float x = 10.0f + 18.0f * (i % 10), y = 5.0f + 9.0f * (i / 10);
            auto A = std::make_unique<TMeshMarking_MeshObjectAnchor>(Part->UUID, TVector3f{x, y, 6.0f},
                                                                     TVector3f{0, 0, 1});
            auto B = std::make_unique<TMeshMarking_MeshObjectAnchor>(Part->UUID, TVector3f{x + 8.0f, y, 6.0f},
                                                                     TVector3f{0, 0, 1});
            M.AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(std::move(A), std::move(B)));
        }
        // The anchors name their part only by UUID, so they are resolved against this
        // measurement's own container once all have been added.
        M.ResolveMeshAnchors(Marked->GetMeshContainer());
        TQGM_CullingOptions C{};
        ResetCullingOptions(C);
        // The cut at x = 100 falls between columns: the fifth ends at 82 + 8 = 90 and the sixth
        // starts at 100, so half of the distances lie on either side. Only X is changed after the
        // reset, and only Marked gets the cut.
        C.X.LowerHalf = false;
        C.X.ShowSlices = true;
        C.X.Value = 100.0f;
        Marked->GetMessungHandler().SetCulling(C, Marked->GetMeshContainer());
        Setup->Handler->ActivateModule("messung");
        GL.glViewport(0, 0, cWidth, cHeight);
        // Also checks that the active module is the very instance that Show and Frame drive.
        Ready = Setup->Handler->GetCurrentModule() == Messung;
    }
    // Runs before the members are destroyed. The context is made current first for the GL objects
    // released here, and the module setup goes while both managers are still installed. The global
    // texture manager pointer is cleared because Textures dies with this object.
    ~TScene()
    {
        GLTarget.MakeCurrent();
        Setup.reset();
        SetTextRenderManager(nullptr);
        SetOGLtextureManager(nullptr);
    }

    // Sets viewport and orientation anew on each call, so both measurements start from the same
    // view. The event returns no result; the caller has to compare GetCurrentOption afterwards.
    void Show(bool WithMarkings)
    {
        Setup->Events.FireIntValueEvent("messung_setcurrentoption", (WithMarkings ? Marked : Plain)->GetId());
        Messung->ViewPort->SetViewport(0, 0, cWidth, cHeight);
        Messung->ViewPort->SetOrientation(voIso);
        Messung->ZoomToParts();
        Messung->UpdateDepthRange();
    }

    void Frame()
    {
        Messung->RenderScene();
        // Waits until the frame is really drawn; otherwise the timing could cover little more than
        // handing over the commands.
        GL.glFinish();
    }
};

// Built on first use and shared by both cases and by repeated calls of the benchmark function, so
// the part is set up once.
TScene& Scene()
{
    static TScene S;
    return S;
}

// Frame rates by case, 1 with markings and 0 without; the reporter fills it and main reads it
// after the runs.
std::map<int, std::vector<double>>& Rates()
{
    static std::map<int, std::vector<double>> R;
    return R;
}

// Takes a copy, so sorting leaves the caller's order alone. {4, 1, 3, 2} gives 2.5, an empty list
// 0.
double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    const size_t n = V.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? V[n / 2] : 0.5 * (V[n / 2 - 1] + V[n / 2]));
}

void BM_MeasurementScene(benchmark::State& State)
{
    TScene& s = Scene();
    if (!s.Ready) {
        State.SkipWithError("no OpenGL 3.3 compatibility context or no measurement module");
        return;
    }
    const bool marked = State.range(0) != 0;
    s.Show(marked);
    if (s.Messung->GetCurrentOption() != (marked ? s.Marked : s.Plain)) {
        State.SkipWithError("the measurement did not become current");
        return;
    }
    // The first frame builds the culled copy of the cut.
    const auto f0 = std::chrono::steady_clock::now();
    // Drawn before the timed loop, so its one-off work stays out of the frame rate.
    s.Frame();
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
    for (auto _ : State)
        s.Frame();
    // kIsRate divides by the elapsed time, wall time here through UseRealTime: 90 frames in 3 s
    // give 30.
    State.counters["fps"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
    // The reporter also tells the two cases apart by this counter, so it must stay 0 for the plain
    // one.
    State.counters["markings"] = marked ? s.Marked->GetMarkingHandler().Count() : 0;
    State.counters["faces"] = static_cast<double>(s.Faces);
    State.counters["first_frame_ms"] = first * 1e3;
}

class TRateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& r : Runs) {
            // With repetitions the library also reports aggregates such as the mean; only real
            // runs without an error count towards the median.
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const auto fps = r.counters.find("fps"), m = r.counters.find("markings");
            if (fps != r.counters.end() && m != r.counters.end())
                Rates()[m->second.value > 0 ? 1 : 0].push_back(fps->second.value);
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

} // namespace

// 0: the part alone; 1: with 100 markings and one cut view.
BENCHMARK(BM_MeasurementScene)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("marked")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& r = Rates();
    const auto plain = r.find(0), marked = r.find(1);
    // A filter or a skipped case can leave one side without rates; the comparison is then not
    // printed.
    if (plain != r.end() && marked != r.end()) {
        const double p = Median(plain->second), m = Median(marked->second);
        std::printf("\nframes per second at %d x %d (median of the runs):\n", cWidth, cHeight);
        // Marked over plain: 20 against 40 frames per second prints 0.50, and 1.00 would mean that
        // markings and cut cost nothing.
        std::printf("  part alone %.2f, with 100 markings and a cut %.2f, ratio %.2f\n", p, m, m / p);
    }
    return 0;
}
