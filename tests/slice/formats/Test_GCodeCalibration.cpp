/*
 * Checks how a calibration is read from XML, filled with defaults, looked up by name, recalculated
 * and written back. The helpers turn a text into a parsed tree and the tree into a
 * TGCodeCalibration, and MessageOf reduces a failing read to its message. A short text exercises
 * the defaults, a full one the tables, and most failure cases are edits of these two. Lookups are
 * not plain reads: asking a filament for a width table or an entry it lacks adds one, so counts
 * depend on the order of the calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "slice/formats/Unit_GCodeCalibration.h"

namespace {

// The required elements only, with empty speeds and widths.
const char* const MinimalXML =
    "<calibration><layersize>0.3</layersize>"
    "<temperature><high>230</high><low>180</low></temperature>"
    "<calibration_support><speed>20</speed><extruder>30</extruder><z>0.2</z></calibration_support>"
    "<speeds></speeds><widths></widths></calibration>";

// The tests lean on these details: speed odd holds no number, PLA asks for half layers while ABS
// names no layer type, fast under thin has no extruderspeed, and other matches no width and is
// passed over.
const char* const FullXML =
    "<calibration><layersize>0.2</layersize><autocalibrationfinetuning>1.1</autocalibrationfinetuning>"
    "<temperature><high>230</high><low>180</low><fan>0</fan></temperature>"
    "<calibration_support><speed>20</speed><extruder>30</extruder><z>0.2</z></calibration_support>"
    "<pillar_raft><speed>33</speed></pillar_raft>"
    "<speeds><slow>20</slow><fast>40</fast><odd>x</odd></speeds>"
    "<widths><thin>0.5</thin><wide>0.8</wide></widths>"
    "<filament><name>PLA</name><layertype>half</layertype>"
    "<thin><slow><extruderspeed>12.5</extruderspeed><startdelay>0.5</startdelay></slow>"
    "<fast><startdelay>1</startdelay></fast></thin>"
    "<other>ignored</other></filament>"
    "<filament><name>ABS</name></filament></calibration>";

std::unique_ptr<TXMLFile> Parse(const std::string& Text)
{
    TMemoryStream s;
    s.WriteString(Text);
    // Writing leaves the position at the end, so it goes back to 0 before the parser gets the
    // stream.
    s.SetPosition(0);
    return std::make_unique<TXMLFile>(s, static_cast<int32_t>(Text.size()), false);
}

std::unique_ptr<TGCodeCalibration> Read(const std::string& Text)
{
    // The parsed file is a temporary that lives until this statement ends, long enough for
    // CreateFromXML. The result is used after the tree is gone, so it must not point into it.
    return TGCodeCalibration::CreateFromXML(*Parse(Text)->Root);
}

// An empty result means the read went through, so a comparison with a message also fails when
// nothing was thrown.
std::string MessageOf(const std::string& Text)
{
    try {
        Read(Text);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(GCodeCalibration, RequiredElementsOnlyGiveEveryDefault)
{
    auto c = Read(MinimalXML);
    EXPECT_FLOAT_EQ(c->LayerSize, 0.3f);
    EXPECT_FLOAT_EQ(c->TemperatureHigh, 230.0f);
    EXPECT_FLOAT_EQ(c->SupportZ, 0.2f);
    EXPECT_FLOAT_EQ(c->AutoCalibrationFineTuning, 1.0f);
    EXPECT_FALSE(c->ForceUseAutoCalibration);
    EXPECT_FLOAT_EQ(c->TemperatureHeatedBed, 0.0f);
    // The fan counts as on when the element is absent; the full text turns it off with 0.
    EXPECT_TRUE(c->TemperatureFan);
    EXPECT_FLOAT_EQ(c->HatchDelay, 0.1f);
    EXPECT_FLOAT_EQ(c->FastSpeed, 50.0f);
    EXPECT_FLOAT_EQ(c->FastZSpeed, 30.0f);
    EXPECT_FLOAT_EQ(c->JumpZOffset, 0.1f);
    // The area of a circle of radius 1.5: 1.5 * 1.5 * pi, about 7.07.
    EXPECT_FLOAT_EQ(c->FilamentCrossSection, static_cast<float>(2.25 * M_PI));
    EXPECT_FLOAT_EQ(c->DefaultOverride, 100.0f);
    EXPECT_FLOAT_EQ(c->MaterialCosts, 40.0f);
    EXPECT_EQ(c->MaterialCurrency, 1);
    EXPECT_TRUE(c->SupportWritePillars);
    EXPECT_FLOAT_EQ(c->ReverseRpm, 400.0f);
    EXPECT_FLOAT_EQ(c->ReversePrimeRpm, 300.0f);
    EXPECT_FLOAT_EQ(c->ReverseStepCount, 1500.0f);
    EXPECT_FLOAT_EQ(c->ReverseRegionDelay, 0.15f);
    EXPECT_FLOAT_EQ(c->PillarRaftExtruder, 90.0f);
    EXPECT_FLOAT_EQ(c->PillarRaftDownZ, -0.2f);
    EXPECT_FLOAT_EQ(c->PillarRaftTop, 1.75f);
    EXPECT_FLOAT_EQ(c->PillarRaftZSpeed, 50.0f);
    EXPECT_FLOAT_EQ(c->TraditionalRaftSpeed, 8.0f);
    EXPECT_FLOAT_EQ(c->TraditionalRaftThickness, 0.25f);
    EXPECT_TRUE(c->TraditionalRaftWritePillars);
    EXPECT_TRUE(c->EnableComb);
    EXPECT_FALSE(c->EnableCombRetraction);
    EXPECT_EQ(c->GetSpeedCount(), 0);
    EXPECT_EQ(c->GetWidthCount(), 0);
    EXPECT_EQ(c->GetFilamentCount(), 0);
}

TEST(GCodeCalibration, FilamentTablesAndEntries)
{
    auto c = Read(FullXML);
    EXPECT_FALSE(c->TemperatureFan);
    EXPECT_FLOAT_EQ(c->PillarRaftZSpeed, 33.0f); // the speed just read
    // The text x is no number and falls back to 1 instead of failing the read.
    EXPECT_FLOAT_EQ(c->GetSpeed("odd")->Value, 1.0f);
    EXPECT_EQ(c->GetFilamentCount(), 2);
    TGCodeCalibrationFilament* pla = c->GetFilament("PLA");
    // Half of the layer size 0.2; ABS, without a layertype, gets the whole 0.2.
    EXPECT_FLOAT_EQ(pla->GetLayerHeight(), 0.1f);
    EXPECT_FLOAT_EQ(c->GetFilament("ABS")->GetLayerHeight(), 0.2f);
    ASSERT_EQ(pla->GetWidthTableCount(), 1);
    TGCodeCalibrationFilamentWidthTable* thin = pla->GetWidthTableByIndex(0);
    // A speed element without extruderspeed adds no entry.
    ASSERT_EQ(thin->GetEntryCount(), 1);
    TGCodeCalibrationFilamentEntry* slow = thin->GetEntry("slow");
    EXPECT_FLOAT_EQ(slow->ExtruderSpeed, 12.5f);
    EXPECT_FLOAT_EQ(slow->StartDelay, 0.5f);
    EXPECT_FLOAT_EQ(slow->JumpDelay, 0.0f);
    // A missing entry comes with the default 10 * S * H * W.
    TGCodeCalibrationFilamentEntry* fast = thin->GetEntry("fast");
    EXPECT_FLOAT_EQ(fast->ExtruderSpeed, 10.0f * 40.0f * 0.1f * 0.5f);
    // Ids grow in the order of creation, and fast was created just now by the lookup.
    EXPECT_GT(fast->Id, slow->Id);
    // The lookup of fast stored the default entry, so the count went from 1 to 2.
    EXPECT_EQ(thin->GetEntryCount(), 2);
    // Speed 40, width 0.5, layer height 0.2: 40.
    TGCodeCalibrationFilamentWidthTable* abs = c->GetFilament("ABS")->GetWidthTable("thin");
    EXPECT_FLOAT_EQ(abs->GetEntry("fast")->ExtruderSpeed, 40.0f);
    // Tables and entries are added on demand just for names the calibration lists; an unknown
    // width or speed throws.
    EXPECT_THROW(c->GetFilament("ABS")->GetWidthTable("none"), Exception);
    EXPECT_THROW(thin->GetEntry("none"), Exception);
    // Three speeds have the indices 0 to 2, so 3 is the first one outside.
    EXPECT_THROW(c->GetSpeedByIndex(3), EListError);
}

TEST(GCodeCalibration, RecalculateFromRateAndCrossSection)
{
    auto c = Read(FullXML);
    // The pointer is taken once and read after each Recalculate, which therefore has to change
    // entries in place.
    TGCodeCalibrationFilamentEntry* e = c->GetFilament("PLA")->GetWidthTable("thin")->GetEntry("slow");
    c->FilamentCrossSection = 2.0f;
    // With f = 1.1 from the fine tuning this gives 33 * 1 / 2 = 16.5.
    c->Recalculate(0.5f);
    // f 60 r (W S h) / a with h = 0.2 * 0.5
    EXPECT_NEAR(e->ExtruderSpeed, 1.1f * 60.0f * 0.5f * (0.5f * 20.0f * 0.1f) / 2.0f, 1e-4);
    c->FilamentCrossSection = 0.05f; // counts as 0.1
    c->Recalculate(0.5f);
    EXPECT_NEAR(e->ExtruderSpeed, 1.1f * 60.0f * 0.5f * (0.5f * 20.0f * 0.1f) / 0.1f, 1e-3);
    // A rate of zero is a valid input and gives speed zero.
    c->Recalculate(0.0f);
    EXPECT_FLOAT_EQ(e->ExtruderSpeed, 0.0f);
}

TEST(GCodeCalibration, XMLRoundTrip)
{
    auto c = Read(FullXML);
    // ABS has no tables in the text; these lookups create the table and its entry, which must then
    // be saved like the ones read.
    c->GetFilament("ABS")->GetWidthTable("wide")->GetEntry("slow")->RevertRounds = 2.5f;
    c->MaterialCurrency = 3;
    TXMLNode root("calibration");
    c->SaveToXML(root);
    TMemoryStream s;
    root.SaveToStream(s);
    auto d = TGCodeCalibration::CreateFromStream(s);
    EXPECT_FLOAT_EQ(d->LayerSize, 0.2f);
    EXPECT_FLOAT_EQ(d->AutoCalibrationFineTuning, 1.1f);
    EXPECT_FALSE(d->TemperatureFan);
    EXPECT_EQ(d->MaterialCurrency, 3);
    EXPECT_FLOAT_EQ(d->PillarRaftZSpeed, 33.0f);
    // The full text gives no cross section, so this shows a default surviving the trip.
    EXPECT_FLOAT_EQ(d->FilamentCrossSection, c->FilamentCrossSection);
    ASSERT_EQ(d->GetSpeedCount(), 3);
    EXPECT_FLOAT_EQ(d->GetSpeed("fast")->Value, 40.0f);
    EXPECT_FLOAT_EQ(d->GetWidth("wide")->Value, 0.8f);
    EXPECT_EQ(d->GetFilament("PLA")->LayerType, TGCodeLayerType::Half);
    EXPECT_FLOAT_EQ(d->GetFilament("PLA")->GetWidthTable("thin")->GetEntry("slow")->StartDelay, 0.5f);
    EXPECT_FLOAT_EQ(d->GetFilament("ABS")->GetWidthTable("wide")->GetEntry("slow")->RevertRounds, 2.5f);
    // Just the slow entry was created before saving, so reading back must not fill in the other
    // speeds.
    EXPECT_EQ(d->GetFilament("ABS")->GetWidthTable("wide")->GetEntryCount(), 1);
}

TEST(GCodeCalibration, Failures)
{
    const std::string base = MinimalXML;
    auto with = [&](const std::string& Inner) {
        std::string t = base;
        // Inserts before the closing tag, whose length is counted back from the end, so the base
        // text must end with exactly that tag.
        t.insert(t.size() - std::string("</calibration>").size(), Inner);
        return t;
    };
    EXPECT_EQ(MessageOf("<calibration><temperature><high>1</high><low>1</low></temperature></calibration>"),
              "Value layersize not found");
    EXPECT_EQ(MessageOf(with("<filament><name>X</name><layertype>triple</layertype></filament>")),
              "invalid filament layertype: triple");
    EXPECT_EQ(MessageOf(with("<filament><layertype>half</layertype></filament>")), "Value name not found");
    auto c = Read(FullXML);
    // The exception is caught by hand to compare its text; ADD_FAILURE reports the case where the
    // lookup returns.
    try {
        c->GetSpeed("medium");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Calibration speed not found: medium");
    }
    try {
        c->GetFilament("PETG");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Calibration filament not found: PETG");
    }
    try {
        c->GetWidth("huge");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "width not found: huge");
    }
    // A speed element of a width table that names no speed.
    std::string bad = FullXML;
    // The search text reaches past the tag because a fast element also stands under speeds. The
    // second find must see the text after the first replace, which made it two characters longer;
    // C++17 evaluates the chain in that order.
    bad.replace(bad.find("<fast><startdelay>"), 6, "<medium>").replace(bad.find("</fast></thin>"), 7, "</medium>");
    // The renamed element has no extruderspeed and would add no entry, yet its name is still
    // checked.
    EXPECT_EQ(MessageOf(bad), "Calibration speed not found: medium");
}

TEST(GCodeCalibration, MatchesLayerPattern)
{
    // Eight indices cover two full periods of the longest pattern, which repeats after four
    // layers.
    for (int32_t i = 0; i <= 7; ++i) {
        EXPECT_TRUE(MatchesLayerPattern(1, i, 0)) << i;
        EXPECT_EQ(MatchesLayerPattern(2, i, 0), i % 4 == 3) << i;
        EXPECT_EQ(MatchesLayerPattern(3, i, 0), i % 2 == 1) << i;
    }
    // The third argument is added to the index: 1 + 2 = 3, the matching remainder of pattern 2.
    EXPECT_TRUE(MatchesLayerPattern(2, 1, 2));
    EXPECT_TRUE(MatchesLayerPattern(2, -1, 0)); // -1 mod 4 taken as 3
    // The sum does not wrap: 2147483649 mod 4 = 1.
    EXPECT_TRUE(MatchesLayerPattern(0, INT32_MAX, 2));
    EXPECT_FALSE(MatchesLayerPattern(2, INT32_MAX, 2));
}
