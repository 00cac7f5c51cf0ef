// The part-testing module with its frame, as an inspector uses it on a test
// of 500 test points (the markings of one measurement) and 50 results that
// hold a value for every point: the module tree then carries 25,000 result
// rows. "TypeValue" is one keystroke in the measured-value edit (the value
// stored, the test's tree entry rebuilt, the markings' labels refilled);
// "NextPoint" is the Next button (the next point selected, its tree row
// selected, the entry panel refilled). Both should stay within one frame
// (16 ms). The widgets run on Qt's offscreen platform; nothing is drawn.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "bench/BenchDefaultModule.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QGM_STLFacet.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/qt/Frame_Module_Pruefung.h"
#include "modules/measure/qt/Unit_Module_Messung.h"
#include "modules/measure/qt/Unit_Module_Pruefung.h"

namespace {

// Times two user actions on the real frame, driven through its own widgets. The fixture builds a
// part with one measurement, has the module create the test by firing the events it listens to,
// fills in the results and selects the last result and the first point. Both benchmarks share that
// fixture and give up if its Ready flag is false. The selection carries over from one run to the
// next. main creates the QApplication before the first use of the fixture and frees the fixture
// before the application ends.
constexpr int32_t kPoints = 500;
constexpr int32_t kResults = 50;

TQGM_MeshManagerEntry* AddTetrahedron()
{
    const TVector3f A{0, 0, 0}, B{10, 0, 0}, C{0, 10, 0}, D{0, 0, 10};
    // The smallest closed solid. The vertex orders make each shared edge run in opposite
    // directions in its two facets, for example A-C in the first and C-A in the third.
    const TSTLFacetRecord Facets[4] = {
        {{0, 0, 0}, A, C, B, 0}, {{0, 0, 0}, A, B, D, 0}, {{0, 0, 0}, A, D, C, 0}, {{0, 0, 0}, B, C, D, 0}};
    return GlobalMeshManager->AddMesh(TQGM_BasicMesh::CreateFromSTLFacets(Facets, 4, 1, {}), nullptr, true);
}

struct TFixture {
    TFixture()
    {
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        SetLengthUnit(1);
        // Both registrations must come before FindFactory, which looks the module up by its name.
        RegisterMeasurementModuleFactory();
        RegisterPartTestingModuleFactory();
        Setup = std::make_unique<benchmodule::TDefaultModuleSetup>();
        Module = static_cast<TQuarVixModule_Pruefung*>(
            TModuleFactoryRegistrator::FindFactory("pruefung")->CreateModule(*Setup->Handler));
        Frame = Module->Frame;
        TQGM_MeshTreeMesh* Part =
            Setup->Scene()->GetRoot()->AddMesh(AddTetrahedron(), "part", 0x808080, true, nullptr, nullptr);
        Setup->Module->SetCurrentPart(Part->Id);
        TModuleOptionMeshContainer Container;
        auto* M = static_cast<TModuleOption_Messung*>(
            Part->GetModuleOptions().AddOption(TModuleOption_Messung::OptionClass(), Container));
        for (int32_t I = 0; I < kPoints; ++I) {
            auto a = std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{0, 0, 0}, TVector3f{0, 0, 1});
            auto b = std::make_unique<TMeshMarking_MeshObjectAnchor>(
                TUUID(), TVector3f{1.0f + static_cast<float>(I), 0, 0}, TVector3f{0, 0, 1});
            TMeshMarking* m = M->GetMarkingHandler().AddMarking(
                std::make_unique<TMeshMarking_Distance_PointPoint>(std::move(a), std::move(b)));
            m->Recalculate();
            m->InitToleranceFromSettings();
        }
        Setup->Events.FireNotifyEvent("pruefung_createnew", nullptr);
        TModuleOptionHandler& H = Part->GetModuleOptions();
        // The event returns nothing, so the new test is fetched as the part's last option. If no
        // test was made, the cast gives null or the point count differs, and the constructor
        // returns with Ready still false.
        Test = dynamic_cast<TModuleOption_Pruefung*>(H.GetOption(H.GetOptionCount() - 1));
        if (!Test || Test->GetPruefpunktCount() != kPoints || !Frame)
            return;
        Setup->Events.FireIntValueEvent("pruefung_setcurrentoption", Test->GetId());
        for (int32_t R = 0; R < kResults; ++R) {
            TPruefErgebnis* E = Test->AddErgebnis();
            // Result R lies 0.01 * R above the nominal value at each point: result 0 matches it,
            // result 49 is 0.49 above.
            for (const auto& P : Test->Pruefpunkte)
                E->SetPruefpunktValue(P->ID, P->Sollwert + 0.01f * static_cast<float>(R));
        }
        // The results were added straight to the test, past the module, so its tree entry is
        // brought up to date before the events below make their selections.
        Module->RefreshTestTreeEntry();
        Setup->Events.FireIntValueEvent("pruefung_selectcurrentpruefergebnis", Test->GetErgebnis(kResults - 1)->ID);
        Setup->Events.FireIntValueEvent("pruefung_selectpruefpunkt", Test->GetPruefpunkt(0)->ID);
        Setup->Events.FireSimpleEvent("pruefung_showpruefentab");
        // Confirms that the events took effect; without a current point and result the benchmarks
        // would dereference null.
        Ready = Module->GetCurrentPruefpunkt() == Test->GetPruefpunkt(0) && Module->GetCurrentErgebnis();
    }
    std::unique_ptr<benchmodule::TDefaultModuleSetup> Setup;
    TQuarVixModule_Pruefung* Module = nullptr;
    TQuarVixPruefungFrame* Frame = nullptr;
    TModuleOption_Pruefung* Test = nullptr;
    bool Ready = false;
};

// Made on first use, freed before the widget application goes.
std::unique_ptr<TFixture> GFixture;

TFixture& Fixture()
{
    // A function-local static would be destroyed only after main returns, when the QApplication is
    // gone and widgets can no longer be freed properly.
    if (!GFixture)
        GFixture = std::make_unique<TFixture>();
    return *GFixture;
}

void BM_PartTestingFrame_TypeValue(benchmark::State& State)
{
    TFixture& F = Fixture();
    if (!F.Ready) {
        State.SkipWithError("the test could not be set up");
        return;
    }
    // The texts alternate because a QLineEdit reports no change when it is given the text it
    // already holds. One uses a point and the other a comma, so both decimal signs are exercised.
    const QString Texts[2] = {QStringLiteral("1.25"), QStringLiteral("1,5")};
    int32_t I = 0;
    for (auto _ : State) {
        F.Frame->Edit_Test_Value_Value->setText(Texts[I++ & 1]);
        benchmark::ClobberMemory();
    }
    // Which text came last depends on the iteration count, so either value is accepted. 1.25 and
    // 1.5 are exact in binary, which makes the direct comparison valid.
    float V = 0;
    if (!F.Module->GetCurrentErgebnis()->GetPruefpunktValue(F.Module->GetCurrentPruefpunkt()->ID, V) ||
        (V != 1.25f && V != 1.5f))
        State.SkipWithError("the typed value was not stored");
    State.SetLabel("500 points, 50 results");
}
BENCHMARK(BM_PartTestingFrame_TypeValue)->Unit(benchmark::kMillisecond);

void BM_PartTestingFrame_NextPoint(benchmark::State& State)
{
    TFixture& F = Fixture();
    if (!F.Ready) {
        State.SkipWithError("the test could not be set up");
        return;
    }
    for (auto _ : State) {
        // At the last point the selection goes back to the first with the clock stopped, so each
        // timed click has a next point to move to. Starting from the first point this happens
        // after 499 clicks.
        if (F.Module->GetCurrentPruefpunkt() == F.Test->GetPruefpunkt(kPoints - 1)) {
            State.PauseTiming();
            F.Module->SelectPruefpunkt(F.Test->GetPruefpunkt(0)->ID);
            State.ResumeTiming();
        }
        F.Frame->Button_Test_NextClick();
    }
    State.SetLabel("500 points, 50 results");
}
BENCHMARK(BM_PartTestingFrame_NextPoint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication is constructed, which picks the platform. A value
    // already in the environment is kept, so the run can be watched on a real display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication App(argc, argv);
    // QApplication has already taken its own options out of argv, and this call removes the
    // benchmark ones; whatever is left is unknown and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GFixture.reset();
    return 0;
}
