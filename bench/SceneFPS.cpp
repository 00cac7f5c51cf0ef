// Frames per second of the default module's scene drawing (RenderScene, as
// the window's view calls it) into a 1280 x 1024 framebuffer object of an
// OpenGL 3.3 compatibility context: a wavy height field of 100 x 100 mm,
// once as 100 parts of 20,000 faces (its 10 x 10 tiles) and once as one
// part of 2,000,000 faces, each with the cut section off and on (the upper
// half hidden by a plane in z through the middle and its section drawn).
// The two scenes cover the same pixels with the same triangles, so their
// ratio shows what drawing many parts costs beside drawing one. On a
// machine without a GPU this is Mesa's software renderer under Xvfb
// (started here when DISPLAY is unset).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bench/BenchDefaultModule.h"
#include "bench/BenchGLTarget.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_Culling.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OpenGL.h"

namespace {

using benchfield::TBenchGLTarget;
using benchfield::cWidth;
using benchfield::cHeight;

// 1000 x 1000 cells of two triangles, 0.1 mm wide.
constexpr int cCells = 1000;
constexpr float cCell = 0.1f;
// The tiles: 10 x 10 parts of 100 x 100 cells.
constexpr int cTilesPerSide = 10;
constexpr int cTileCells = cCells / cTilesPerSide;
// The field waves between 4 and 16 mm; the cut goes through 10 mm.
constexpr float cMidZ = 10.0f;

float Height(float X, float Y)
{
    // Unequal waves, so the cut meets the field along curves and not along
    // straight lines.
    return cMidZ + 3.5f * std::sin(0.21f * X + 0.3f) + 2.5f * std::cos(0.17f * Y + 0.7f);
}

// The cells [I0, I0 + CI) x [J0, J0 + CJ) of the field, built edge by edge
// (neighbouring tiles repeat their border points, as separate parts do).
std::unique_ptr<TQGM_BasicMesh> FieldPatch(int I0, int J0, int CI, int CJ)
{
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    const int nx = CI + 1;
    auto node = [&](int I, int J) { return mesh->GetNode(J * nx + I); };
    for (int j = 0; j <= CJ; ++j)
        for (int i = 0; i <= CI; ++i) {
            const float x = cCell * (I0 + i), y = cCell * (J0 + j);
            mesh->AddNodeXYZ(x, y, Height(x, y));
        }
    std::vector<TMeshEdge*> h, v, d;
    for (int j = 0; j <= CJ; ++j)
        for (int i = 0; i < CI; ++i)
            h.push_back(mesh->AddEdge(node(i, j), node(i + 1, j)));
    for (int j = 0; j < CJ; ++j)
        for (int i = 0; i <= CI; ++i)
            v.push_back(mesh->AddEdge(node(i, j), node(i, j + 1)));
    for (int j = 0; j < CJ; ++j)
        for (int i = 0; i < CI; ++i)
            d.push_back(mesh->AddEdge(node(i, j), node(i + 1, j + 1)));
    auto H = [&](int I, int J) { return h[size_t(J * CI + I)]; };
    auto V = [&](int I, int J) { return v[size_t(J * nx + I)]; };
    auto D = [&](int I, int J) { return d[size_t(J * CI + I)]; };
    for (int j = 0; j < CJ; ++j)
        for (int i = 0; i < CI; ++i) {
            mesh->AddFace(H(i, j), V(i + 1, j), D(i, j));
            mesh->AddFace(D(i, j), H(i, j + 1), V(i, j));
        }
    return mesh;
}

TQGM_MeshTreeMesh* AddPart(TQGM_MeshTree& Tree, std::unique_ptr<TQGM_BasicMesh> Mesh, const std::string& Name,
                           uint32_t Colour)
{
    TQGM_MeshManagerEntry* entry = GlobalMeshManager->AddMesh(std::move(Mesh), nullptr, true);
    TQGM_MeshTreeMesh* part = Tree.GetRoot()->AddMesh(entry, Name, Colour, true, nullptr, nullptr);
    // Built here rather than in the first timed frame.
    entry->GetDisplaySurface();
    return part;
}

struct TScene {
    // First: it goes last, after the scene's GL objects.
    TBenchGLTarget GLTarget{true};
    // The window's view as the module handler sees it.
    TOGLscreen Screen;
    std::unique_ptr<benchmodule::TDefaultModuleSetup> Setup;
    int32_t ManyPartsTreeId = 0;
    int32_t OnePartTreeId = 0;
    TOutbox Box{};
    bool Ready = false;

    TScene()
    {
        if (!GLTarget.Ready)
            return;
        Screen.SetRenderTarget(0, 0, cWidth, cHeight);
        Setup = std::make_unique<benchmodule::TDefaultModuleSetup>(&Screen);
        // The default scene takes the tiles, a second scene the whole field.
        TQGM_MeshTree* many = Setup->Scene();
        ManyPartsTreeId = many->GetId();
        for (int tj = 0; tj < cTilesPerSide; ++tj)
            for (int ti = 0; ti < cTilesPerSide; ++ti) {
                const uint32_t colour = 0x303030u + static_cast<uint32_t>(ti * 0x12 + tj * 0x1200);
                AddPart(*many, FieldPatch(ti * cTileCells, tj * cTileCells, cTileCells, cTileCells),
                        "tile " + std::to_string(tj * cTilesPerSide + ti + 1), colour);
            }
        TUUID other;
        other.SetAsString("01");
        TQGM_MeshTree* one = GlobalMeshTreeHandler->GetTree(&other);
        OnePartTreeId = one->GetId();
        // The module set up the default scene's platform from the settings;
        // the second scene shows the same.
        one->ShowPlatform = many->ShowPlatform;
        one->PlatformSize = many->PlatformSize;
        one->EngineName = many->EngineName;
        AddPart(*one, FieldPatch(0, 0, cCells, cCells), "field", 0x3070C0);
        Box = one->GetMesh(0)->GetBoundingBox();
        // The window's widget sets the viewport of its framebuffer.
        GL.glViewport(0, 0, cWidth, cHeight);
        Ready = true;
    }
    ~TScene()
    {
        // The handler shuts the modules down while the context is current.
        GLTarget.MakeCurrent();
        Setup.reset();
    }

    // Shows one of the scenes with the cut off or on, looking at the field
    // from the usual corner.
    void Show(bool ManyParts, bool Cut)
    {
        TQuarVixModule_Default& m = *Setup->Module;
        m.SetMeshTree(ManyParts ? ManyPartsTreeId : OnePartTreeId);
        TQGM_MeshTree* tree = GlobalMeshTreeHandler->GetCurrentTree();
        TQGM_CullingOptions o{};
        ResetCullingOptions(o);
        if (Cut) {
            o.Z.UpperHalf = false;
            o.Z.ShowSlices = true;
            o.Z.Value = cMidZ;
        }
        tree->SetCullingOptions(o);
        // Clears the module's culled copies and updates the sections.
        m.UpdatePartState();
        m.ViewPort->SetViewport(0, 0, cWidth, cHeight);
        m.ViewPort->SetOrientation(voIso);
        m.ViewPort->ZoomToBox(Box);
        m.UpdateDepthRange();
    }

    void Frame()
    {
        Setup->Module->RenderScene();
        GL.glFinish();
    }
};

TScene& Scene()
{
    static TScene S;
    return S;
}

// Frames per second of each reported run (repetitions add runs) by
// (parts, cut), for the table at the end.
std::map<std::pair<int, int>, std::vector<double>>& Rates()
{
    static std::map<std::pair<int, int>, std::vector<double>> R;
    return R;
}

double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    const size_t n = V.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? V[n / 2] : 0.5 * (V[n / 2 - 1] + V[n / 2]));
}

void BM_DefaultModuleScene(benchmark::State& State)
{
    TScene& s = Scene();
    if (!s.Ready) {
        State.SkipWithError("no OpenGL 3.3 compatibility context");
        return;
    }
    const int parts = static_cast<int>(State.range(0));
    const bool cut = State.range(1) != 0;
    s.Show(parts > 1, cut);
    TQGM_MeshTree* tree = GlobalMeshTreeHandler->GetCurrentTree();
    if (tree->GetMeshCount() != parts) {
        State.SkipWithError("the scene does not hold the parts it was built with");
        return;
    }
    // The first frame builds the culled copies of the cut.
    const auto f0 = std::chrono::steady_clock::now();
    s.Frame();
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
    for (auto _ : State)
        s.Frame();
    int64_t faces = 0, bytes = 0;
    tree->GetMeshStatistics(faces, bytes);
    State.counters["fps"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["parts"] = parts;
    State.counters["cut"] = cut ? 1 : 0;
    State.counters["faces"] = static_cast<double>(faces);
    State.counters["first_frame_ms"] = first * 1e3;
}

// Keeps the frame rate of every run it reports (not of the runs that only
// estimate the iteration count).
class TRateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& r : Runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const auto fps = r.counters.find("fps"), parts = r.counters.find("parts"), cut = r.counters.find("cut");
            if (fps != r.counters.end() && parts != r.counters.end() && cut != r.counters.end())
                Rates()[{static_cast<int>(parts->second.value), static_cast<int>(cut->second.value)}].push_back(
                    fps->second.value);
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

} // namespace

// (parts, cut): the tiles and the whole field, each without and with the
// cut section.
BENCHMARK(BM_DefaultModuleScene)
    ->Args({100, 0})
    ->Args({1, 0})
    ->Args({100, 1})
    ->Args({1, 1})
    ->ArgNames({"parts", "cut"})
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
    std::printf("\nframes per second at %d x %d (median of the runs):\n", cWidth, cHeight);
    std::printf("  %-10s %16s %16s %10s %6s\n", "", "100 x 20,000", "1 x 2,000,000", "ratio", "runs");
    for (int cut = 0; cut <= 1; ++cut) {
        const auto many = r.find({100, cut}), one = r.find({1, cut});
        if (many == r.end() || one == r.end())
            continue;
        const double m = Median(many->second), o = Median(one->second);
        std::printf("  %-10s %16.2f %16.2f %10.2f %6zu\n", cut ? "cut on" : "cut off", m, o, m / o,
                    std::min(many->second.size(), one->second.size()));
    }
    std::printf("  (goal: the 100 parts at least 0.8 times the frame rate of the single part)\n");
    return 0;
}
