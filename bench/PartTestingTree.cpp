// The module-tree rebuild of a test definition with 500 test points (the
// markings of one measurement) and 50 results with a value for every point:
// 25,000 result rows. The tree rebuilds the whole definition after every
// check-box change and after every edit in the frame, so a rebuild should
// stay within one frame (16 ms). "Build" makes every entry; "Rebuild" runs
// on the existing entries, which is what the user waits for.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/services/Unit_LengthUnit.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Pruefung.h"
#include "modules/system/Unit_QMS_ModuleTree.h"

namespace {

constexpr int32_t kPoints = 500;
constexpr int32_t kResults = 50;

struct TFixture {
    TFixture()
    {
        RegisterMeasurementOptionClass();
        RegisterPartTestingOptionClass();
        SetLengthUnit(1);
        auto* M = static_cast<TModuleOption_Messung*>(
            Options.AddOption(TModuleOption_Messung::OptionClass(), Container));
        for (int32_t I = 0; I < kPoints; ++I) {
            auto a = std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{0, 0, 0}, TVector3f{0, 0, 1});
            auto b = std::make_unique<TMeshMarking_MeshObjectAnchor>(
                TUUID(), TVector3f{1.0f + static_cast<float>(I), 0, 0}, TVector3f{0, 0, 1});
            TMeshMarking* m = M->GetMarkingHandler().AddMarking(
                std::make_unique<TMeshMarking_Distance_PointPoint>(std::move(a), std::move(b)));
            m->Recalculate();
            m->InitToleranceFromSettings();
        }
        Test = static_cast<TModuleOption_Pruefung*>(Options.AddOption(TModuleOption_Pruefung::OptionClass(), Container));
        Test->SyncWithMarkings(M->GetUUID(), M->GetMarkingHandler());
        for (const auto& P : Test->Pruefpunkte)
            P->Selected = true;
        Test->Renumber();
        for (int32_t R = 0; R < kResults; ++R) {
            TPruefErgebnis* E = Test->AddErgebnis();
            for (const auto& P : Test->Pruefpunkte)
                E->SetPruefpunktValue(P->ID, P->Sollwert + 0.01f * static_cast<float>(R));
        }
    }
    TModuleOptionMeshContainer Container;
    TModuleOptionHandler Options;
    TModuleOption_Pruefung* Test = nullptr;
};

TFixture& Fixture()
{
    static TFixture F;
    return F;
}

void BM_PartTestingTree_Build(benchmark::State& State)
{
    TFixture& F = Fixture();
    for (auto _ : State) {
        TQuarVixModuleTreeHandler Tree;
        auto* E = static_cast<TQuarVixTreeOptionEntry_Pruefung*>(
            Tree.AddRootEntry(std::make_unique<TQuarVixTreeOptionEntry_Pruefung>(&Tree, nullptr, F.Test)));
        E->Rebuild();
        benchmark::DoNotOptimize(E->GetChildCount());
    }
    State.SetLabel("500 points, 50 results");
}
BENCHMARK(BM_PartTestingTree_Build)->Unit(benchmark::kMillisecond);

void BM_PartTestingTree_Rebuild(benchmark::State& State)
{
    TFixture& F = Fixture();
    TQuarVixModuleTreeHandler Tree;
    auto* E = static_cast<TQuarVixTreeOptionEntry_Pruefung*>(
        Tree.AddRootEntry(std::make_unique<TQuarVixTreeOptionEntry_Pruefung>(&Tree, nullptr, F.Test)));
    E->Rebuild();
    for (auto _ : State) {
        E->Rebuild();
        benchmark::DoNotOptimize(E->GetChildCount());
    }
    State.SetLabel("500 points, 50 results");
}
BENCHMARK(BM_PartTestingTree_Rebuild)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
