// A test shown on the markings of its measurement: which markings stay
// visible, what their labels carry in result mode, that viewing a result
// leaves the measurement's saved values alone, and that leaving brings
// every marking back.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/qt/Unit_PruefungMesswerte.h"
#include "tests/modules/measure/MarkingTestUtil.h"

using namespace markingtest;

namespace {

class PartTestingMarkings : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMeasurementOptionClass();
        RegisterPartTestingOptionClass();
        Messung = static_cast<TModuleOption_Messung*>(
            Options.AddOption(TModuleOption_Messung::OptionClass(), Container));
        for (float L : {10.0f, 20.0f, 30.0f}) {
            TMeshMarking* m = Messung->GetMarkingHandler().AddMarking(
                std::make_unique<TMeshMarking_Distance_PointPoint>(MeshAnchor({0, 0, 0}), MeshAnchor({L, 0, 0})));
            m->Recalculate();
            m->InitToleranceFromSettings();
        }
    }
    TModuleOption_Pruefung* NewTest(float Scale)
    {
        auto* T = static_cast<TModuleOption_Pruefung*>(
            Options.AddOption(TModuleOption_Pruefung::OptionClass(), Container));
        T->Scale = Scale;
        T->SyncWithMarkings(Messung->GetUUID(), Messung->GetMarkingHandler());
        for (const auto& P : T->Pruefpunkte) {
            P->Scale = true;
            P->Recalculate(T->Offset, T->Scale, T->Distance, T->Angle, T->Relative);
            P->Selected = true;
        }
        T->Renumber();
        return T;
    }
    TMeshMarking* Marking(int32_t I) const { return Messung->GetMarkingHandler().GetMarking(I); }
    static std::string Label(TMeshMarking& M, bool WithValue)
    {
        TVector3f lp, ld;
        bool leader = false;
        std::string text;
        M.BuildLabelText(lp, ld, WithValue, leader, text);
        return text;
    }
    std::string SavedMarkings() const
    {
        TXMLNode n("messung");
        Messung->SaveToXML(n, nullptr);
        TMemoryStream s;
        n.SaveToStream(s);
        return s.DataString();
    }

    TMillimetres Mm;
    TModuleOptionMeshContainer Container;
    TModuleOptionHandler Options;
    TModuleOption_Messung* Messung = nullptr;
};

} // namespace

TEST_F(PartTestingMarkings, ViewingAResultLeavesTheMeasurementAsItWasSaved)
{
    const std::string Before = SavedMarkings();
    const float Specified = Marking(0)->SpecifiedValue, Lower = Marking(0)->LowerBorder,
                Upper = Marking(0)->UpperBorder;
    // Scaled by 2: the test's nominal value is not the measurement's.
    TModuleOption_Pruefung* Test = NewTest(200.0f);
    TPruefpunkt* P = Test->Pruefpunkte[0].get();
    ASSERT_FLOAT_EQ(P->Basiswert, Specified);
    ASSERT_FLOAT_EQ(P->Sollwert, 2.0f * Specified);
    TPruefErgebnis* R = Test->AddErgebnis();
    R->SetPruefpunktValue(P->ID, 19.5f);

    UpdateMesswerte(*Test, *Messung, R);
    EXPECT_EQ(Marking(0)->SpecifiedValue, Specified);
    EXPECT_EQ(Marking(0)->LowerBorder, Lower);
    EXPECT_EQ(Marking(0)->UpperBorder, Upper);
    EXPECT_EQ(SavedMarkings(), Before);
    // The label carries the test's values all the same.
    EXPECT_EQ(Marking(0)->DisplaySpecifiedValue, P->Sollwert);
    EXPECT_EQ(Marking(0)->DisplayUpperBorder, P->ObereGrenze);
    EXPECT_EQ(Label(*Marking(0), true), Format("19.50 mm | %.2f mm (%.2f-%.2f mm)", static_cast<double>(P->Sollwert),
                                               static_cast<double>(P->GetClampedUntereGrenze()),
                                               static_cast<double>(P->ObereGrenze)));

    // A second test starts from the measurement's own value, so the scale
    // applies once.
    TModuleOption_Pruefung* Second = NewTest(200.0f);
    EXPECT_FLOAT_EQ(Second->Pruefpunkte[0]->Basiswert, Specified);
    EXPECT_FLOAT_EQ(Second->Pruefpunkte[0]->Sollwert, 2.0f * Specified);
}

TEST_F(PartTestingMarkings, OnlySelectedTestPointsShowAndResultModeCarriesTheirValues)
{
    TModuleOption_Pruefung* Test = NewTest(100.0f);
    // The third marking is no test point of this test, the second is one
    // left out.
    Test->RemovePruefpunkt(Test->FindPruefpunktByMarking(&Messung->GetUUID(), Marking(2)->ID)->ID);
    Test->Pruefpunkte[1]->Selected = false;
    TPruefpunkt* P = Test->Pruefpunkte[0].get();
    P->UntereGrenze = -0.5f;

    // Definition mode: visibility only, the show flags stay.
    UpdateMesswerte(*Test, *Messung, nullptr);
    EXPECT_TRUE(Marking(0)->Visible);
    EXPECT_FALSE(Marking(1)->Visible);
    EXPECT_FALSE(Marking(2)->Visible);
    EXPECT_FALSE(Marking(0)->ShowValue);

    TPruefErgebnis* Empty = Test->AddErgebnis();
    UpdateMesswerte(*Test, *Messung, Empty);
    EXPECT_TRUE(Marking(0)->ShowValue && Marking(0)->ShowSpecifiedValue && Marking(0)->ShowTolerance);
    EXPECT_FALSE(Marking(0)->HasMeasuredValue);
    EXPECT_EQ(Marking(0)->DisplayLowerBorder, 0.0f);
    EXPECT_EQ(Label(*Marking(0), true).rfind("<no value> | ", 0), 0u);

    TPruefErgebnis* Filled = Test->AddErgebnis();
    Filled->SetPruefpunktValue(P->ID, 10.25f);
    UpdateMesswerte(*Test, *Messung, Filled);
    EXPECT_TRUE(Marking(0)->HasMeasuredValue);
    EXPECT_EQ(Marking(0)->MeasuredValue, 10.25f);
    // Back to definition mode: what the last result put there stays.
    UpdateMesswerte(*Test, *Messung, nullptr);
    EXPECT_TRUE(Marking(0)->HasMeasuredValue);
    EXPECT_EQ(Marking(0)->MeasuredValue, 10.25f);

    // Leaving the test brings every marking back.
    ShowAllMarkings(*Messung);
    for (int32_t I = 0; I < 3; ++I)
        EXPECT_TRUE(Marking(I)->Visible) << I;
}
