// The measurement option: its start from the user's defaults, its XML with
// the older forms it still reads, and its place among the option classes.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/services/Unit_Config.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "tests/modules/measure/MarkingTestUtil.h"

using namespace markingtest;

namespace {

// Checks how a measurement option takes its starting modes, what it writes to XML and what it
// reads back. Most tests build an option with New, turn it into an element tree with Saved and
// pass the tree, or hand-written text, to Read, which creates the option through its registered
// class. The default modes live in the global configuration that every test shares, so SetUp and
// TearDown both put them back to 0 and 2. The class has to be registered before an option is
// looked up by its type number.
class MeasurementOption : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMeasurementOptionClass();
        SetModes(0, 2);
    }
    void TearDown() override { SetModes(0, 2); }

    static void SetModes(int32_t Measure, int32_t Point)
    {
        GlobalConfigHandler()->SetIntegerSetting("measuring", "defaultmeasuremode", Measure, true);
        GlobalConfigHandler()->SetIntegerSetting("measuring", "defaultpointmode", Point, true);
    }

    // The modes in the global settings are picked up while the option is constructed, so a test
    // has to call SetModes before New, not after it.
    std::unique_ptr<TModuleOption_Messung> New() { return std::make_unique<TModuleOption_Messung>(FContainer, nullptr); }

    // The option read from the element text through its class.
    std::unique_ptr<TModuleOption_Messung> Read(const std::string& Xml)
    {
        TMemoryStream s;
        s.Write(Xml.data(), static_cast<int32_t>(Xml.size()));
        // Writing leaves the position at the end of the stream, so it goes back to the start
        // before the parser reads.
        s.SetPosition(0);
        TXMLFile doc(s, static_cast<int32_t>(Xml.size()), false);
        // The parsed document is destroyed on return. The option handed back must therefore hold
        // its own data and not rely on the nodes.
        return Read(*doc.Root);
    }
    std::unique_ptr<TModuleOption_Messung> Read(const TXMLNode& Node)
    {
        std::unique_ptr<TModuleOption> o =
            TModuleOption::CreateFromXML(TModuleOption_Messung::OptionClass(), Node, nullptr, nullptr, nullptr);
        // CreateFromXML returns the base type. release gives up ownership so that the returned
        // pointer, now of the derived type, is the sole owner.
        return std::unique_ptr<TModuleOption_Messung>(dynamic_cast<TModuleOption_Messung*>(o.release()));
    }
    static std::unique_ptr<TXMLNode> Saved(const TModuleOption_Messung& O)
    {
        auto n = std::make_unique<TXMLNode>("option");
        O.SaveToXML(*n, nullptr);
        return n;
    }

    TMillimetres FMm;
    TModuleOptionMeshContainer FContainer;
};

std::unique_ptr<TMeshMarking> PointPoint(TVector3f A, TVector3f B)
{
    return std::make_unique<TMeshMarking_Distance_PointPoint>(MeshAnchor(A), MeshAnchor(B));
}

} // namespace

TEST_F(MeasurementOption, ANewOptionTakesTheOfferedDefaultModesOnly)
{
    // The stored number is not taken as it stands: 11, 13, 14, 16 and -1 fall back to
    // mmPointPoint, while 12, 15 and 5 are accepted.
    const std::pair<int32_t, TMeasureMode> measure[] = {{11, mmPointPoint}, {13, mmPointPoint}, {14, mmPointPoint},
                                                        {16, mmPointPoint}, {-1, mmPointPoint}, {12, mmEdgeEdgeAngle},
                                                        {15, mmAnnotation}, {5, mmWandstaerke}};
    for (const auto& [value, mode] : measure) {
        SetModes(value, 2);
        auto o = New();
        EXPECT_EQ(o->GetMessungHandler().MeasureMode, mode) << value;
        // The first item to pick depends on the mode, so a fallback has to set both. For the
        // stored value 13 the option expects the first item of mmPointPoint.
        EXPECT_EQ(o->GetMessungHandler().ExpectedItem, FirstMeasureItem(mode)) << value;
    }
    // Point modes have their own fallback: 9, -1 and 5 all end at mmCorner, whereas 0 and 4 are
    // taken over.
    const std::pair<int32_t, TPointMeasureMode> point[] = {
        {9, mmCorner}, {-1, mmCorner}, {5, mmCorner}, {0, mmExact}, {4, mmSliceCorner}};
    for (const auto& [value, mode] : point) {
        SetModes(0, value);
        EXPECT_EQ(New()->GetMessungHandler().PointMode, mode) << value;
    }
}

TEST_F(MeasurementOption, ANewOptionIsUncutUnlockedWithoutCameraAndOfTypeSix)
{
    auto o = New();
    EXPECT_EQ(o->GetOptionType(), 6);
    EXPECT_TRUE(o->AllowsMultipleInstances());
    EXPECT_FALSE(o->HasViewPortStatus);
    EXPECT_TRUE(o->ViewPortStatus.Empty);
    EXPECT_FALSE(o->Locked);
    // -1 stands for an option without a numeric id. Options read from XML without an id element
    // get the same value.
    EXPECT_EQ(o->ID, -1);
    EXPECT_FALSE(CullingOptionsInUse(o->GetMessungHandler().Culling));
    EXPECT_EQ(o->GetMessungHandler().Intersections, nullptr);
    EXPECT_GT(o->LastChange, 40000.0); // a date after 2009

    // A part holds as many as it is given, each with its own markings.
    TModuleOptionHandler handler;
    TModuleOption* a = handler.AddOption(TModuleOption_Messung::OptionClass(), FContainer);
    TModuleOption* b = handler.AddOption(TModuleOption_Messung::OptionClass(), FContainer);
    ASSERT_NE(a, b);
    static_cast<TModuleOption_Messung*>(a)->GetMarkingHandler().AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}));
    // The marking went into the first option only. A count above 0 here would mean that the two
    // options share one marking list.
    EXPECT_EQ(static_cast<TModuleOption_Messung*>(b)->GetMarkingHandler().Count(), 0);
}

TEST_F(MeasurementOption, SavesAndReadsBackWhatItHolds)
{
    auto o = New();
    o->Name = "Bore";
    o->Locked = true;
    o->LastChange = 45000.25;
    // The offsets 3 and 4 give a distance of sqrt(9 + 16) = 5, which is the "5.00 mm" expected
    // after reading.
    o->GetMarkingHandler().AddMarking(PointPoint({0, 0, 0}, {3, 4, 0}));
    TQGM_CullingOptions cut;
    // The reset gives every field a known value first, so the two Y settings below are the only
    // difference from an uncut part.
    ResetCullingOptions(cut);
    cut.Y.LowerHalf = false;
    cut.Y.Value = 2.5f;
    o->GetMessungHandler().SetCulling(cut, FContainer);
    // The camera is written only when this flag is set and the status is not empty, so both are
    // set here.
    o->HasViewPortStatus = true;
    o->ViewPortStatus.Empty = false;
    o->ViewPortStatus.Zoom = 321;
    o->ViewPortStatus.Center = {1, 2, 3};

    const std::unique_ptr<TXMLNode> n = Saved(*o);
    // The markings stand two levels below the option.
    ASSERT_NE(n->FindChild("marking", false), nullptr);
    EXPECT_EQ(n->FindChild("marking", false)->GetChildCount(), 1);
    EXPECT_EQ(n->GetValue("name"), "Bore");
    EXPECT_EQ(n->GetValue("locked"), "1");
    EXPECT_NE(n->FindChild("viewportstatus", false), nullptr);
    // The option's ID is still -1, and no id element is written for it.
    EXPECT_EQ(n->FindChild("id", false), nullptr);

    auto r = Read(*n);
    ASSERT_NE(r, nullptr);
    // The UUID has to survive saving, because other options find a measurement again by it.
    EXPECT_TRUE(r->GetUUID().IsEqual(o->GetUUID()));
    EXPECT_EQ(r->Name, "Bore");
    EXPECT_TRUE(r->Locked);
    EXPECT_DOUBLE_EQ(r->LastChange, 45000.25);
    ASSERT_EQ(r->GetMarkingHandler().Count(), 1);
    // Values are known once the anchors stand on the parts, as the module
    // resolves them before it draws.
    r->GetMarkingHandler().ResolveMeshAnchors(r->GetMeshContainer());
    EXPECT_EQ(r->GetMarkingHandler().GetMarking(0)->GetValueText(), "5.00 mm");
    EXPECT_FALSE(r->GetMessungHandler().Culling.Y.LowerHalf);
    EXPECT_FLOAT_EQ(r->GetMessungHandler().Culling.Y.Value, 2.5f);
    EXPECT_TRUE(r->HasViewPortStatus);
    EXPECT_FLOAT_EQ(r->ViewPortStatus.Zoom, 321);
    EXPECT_VEC_NEAR(r->ViewPortStatus.Center, (TVector3f{1, 2, 3}), 0);
    // Read options start from the handler's own modes, whatever the user's
    // defaults are.
    SetModes(5, 0);
    auto again = Read(*n);
    EXPECT_EQ(again->GetMessungHandler().MeasureMode, mmPointPoint);
    EXPECT_EQ(again->GetMessungHandler().PointMode, mmCorner);
}

TEST_F(MeasurementOption, ACameraNeverStoredIsNotWritten)
{
    auto o = New();
    o->HasViewPortStatus = true; // a flag without a camera behind it
    EXPECT_EQ(Saved(*o)->FindChild("viewportstatus", false), nullptr);
    // The opposite case: there is camera data, but the flag is off. This must not be written
    // either.
    o->HasViewPortStatus = false;
    o->ViewPortStatus.Empty = false;
    const std::unique_ptr<TXMLNode> n = Saved(*o);
    EXPECT_EQ(n->FindChild("viewportstatus", false), nullptr);
    EXPECT_FALSE(Read(*n)->HasViewPortStatus);
}

TEST_F(MeasurementOption, ReadsTheFormsOfOlderFiles)
{
    struct TCase {
        const char* What;
        std::string Children;
        std::string Name;
        bool Locked;
        bool Camera;
    };
    // The time of the last change is required, so each case carries it. Without it the read would
    // raise before the point of the case is reached.
    const std::string time = "<lastchange>44000.5</lastchange>";
    // A name wins over a description even when the description comes first. The lock is read as a
    // number: 0 is open, 1 and 7 are locked, and "yes", which is no number, counts as open. The
    // older camera has its three elements directly under the option instead of inside a
    // viewportstatus element.
    const TCase cases[] = {
        {"description for the name", "<description>Old</description>" + time, "Old", false, false},
        {"name before description", "<description>Old</description><name>New</name>" + time, "New", false, false},
        {"locked 1", "<name>A</name><locked>1</locked>" + time, "A", true, false},
        {"locked 0", "<name>A</name><locked>0</locked>" + time, "A", false, false},
        {"locked yes", "<name>A</name><locked>yes</locked>" + time, "A", false, false},
        {"locked 7", "<name>A</name><locked>7</locked>" + time, "A", true, false},
        {"older camera", "<name>A</name><viewmatrix>1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1</viewmatrix><zoom>55</zoom>"
                         "<centerpoint>1 2 3</centerpoint>" + time, "A", false, true},
    };
    for (const TCase& c : cases) {
        auto o = Read("<option>" + c.Children + "</option>");
        ASSERT_NE(o, nullptr) << c.What;
        EXPECT_EQ(o->Name, c.Name) << c.What;
        EXPECT_EQ(o->Locked, c.Locked) << c.What;
        EXPECT_EQ(o->HasViewPortStatus, c.Camera) << c.What;
        EXPECT_DOUBLE_EQ(o->LastChange, 44000.5) << c.What;
        // No "culling": nothing cut, nothing sliced.
        EXPECT_FALSE(CullingOptionsInUse(o->GetMessungHandler().Culling)) << c.What;
        EXPECT_EQ(o->ID, -1);
        // The name is written back under its own element.
        EXPECT_EQ(Saved(*o)->GetValue("name"), c.Name) << c.What;
    }
    auto old = Read("<option><name>A</name><id>4</id><viewmatrix>1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1</viewmatrix>"
                    "<zoom>55</zoom><centerpoint>1 2 3</centerpoint>" + time + "</option>");
    EXPECT_EQ(old->ID, 4);
    EXPECT_FALSE(old->ViewPortStatus.Empty);
    EXPECT_FLOAT_EQ(old->ViewPortStatus.Zoom, 55);
    // The sixteen numbers are stored in the order they are written, so index 12 is the first of
    // the last four, 5 6 7 1.
    EXPECT_FLOAT_EQ(old->ViewPortStatus.Matrix[12], 5);
    EXPECT_VEC_NEAR(old->ViewPortStatus.Center, (TVector3f{1, 2, 3}), 0);
}

TEST_F(MeasurementOption, MissingRequiredValuesRaise)
{
    // With neither name nor description the message speaks of the description, as that is the
    // fallback tried last. A viewmatrix alone makes the zoom required, although an option with no
    // camera at all is valid.
    const std::pair<std::string, std::string> cases[] = {
        {"<name>A</name>", "Value lastchange not found"},
        {"<lastchange>1</lastchange>", "Value description not found"},
        {"<name>A</name><viewmatrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</viewmatrix><lastchange>1</lastchange>",
         "Value zoom not found"},
    };
    for (const auto& [children, message] : cases) {
        try {
            Read("<option>" + children + "</option>");
            // Reached only when the read raised nothing, which is a failure for each of these
            // cases.
            ADD_FAILURE() << children;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST_F(MeasurementOption, MarkingsThatCannotBeReadAreLeftOutWithAWarning)
{
    auto o = New();
    o->Name = "Flange";
    o->GetMarkingHandler().AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}));
    o->GetMarkingHandler().AddMarking(PointPoint({0, 0, 0}, {2, 0, 0}));
    const std::unique_ptr<TXMLNode> n = Saved(*o);
    // The second marking's first anchor loses its position.
    TXMLNode* second = n->FindChild("marking", true)->GetChild(1);
    TXMLNode* anchor = second->FindChild("anchor0", true);
    // The size is read again on each round, so the loop stays within bounds after the erase.
    for (size_t i = 0; i < anchor->Children.size(); ++i)
        if (anchor->Children[i]->Name == "position")
            anchor->Children.erase(anchor->Children.begin() + static_cast<std::ptrdiff_t>(i));

    // The logger is global and another test may have set it already, so one is created only when
    // there is none.
    if (GlobalCrashLogger() == nullptr)
        SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
    TCrashLogger* log = GlobalCrashLogger();
    // Warnings left by earlier code would spoil the count of exactly one below.
    log->ClearWarnings();
    auto r = Read(*n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Name, "Flange");
    ASSERT_EQ(r->GetMarkingHandler().Count(), 1);
    r->GetMarkingHandler().RecalculateAll();
    // "1.00 mm" shows that the first marking was kept and the damaged one of length 2 was dropped.
    EXPECT_EQ(r->GetMarkingHandler().GetMarking(0)->GetValueText(), "1.00 mm");
    ASSERT_EQ(log->GetWarningCount(), 1);
    EXPECT_EQ(log->GetWarning(0)->Category, 4096);
    EXPECT_EQ(log->GetWarning(0)->Text, "Not all markings of the measurement \"Flange\" could be loaded.");
    // The log outlives this test, so the expected warning is removed again.
    log->ClearWarnings();
}

TEST_F(MeasurementOption, TheOptionHandlerMakesItFromItsTypeNumber)
{
    const TModuleOptionClass* c = GlobalModuleOptionRegistrator().FindOptionClass(6);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name, "messung");
    EXPECT_TRUE(c->AllowsMultipleInstances);
    // The class pointer from before this call is used again below, so registering twice must also
    // leave the existing entry in place.
    RegisterMeasurementOptionClass(); // a second call changes nothing
    TModuleOptionHandler h;
    auto* o = static_cast<TModuleOption_Messung*>(h.AddOption(*c, FContainer));
    o->Name = "First";
    TXMLNode saved("options");
    h.SaveToXML(saved, nullptr);
    TModuleOptionHandler back;
    back.LoadFromXML(saved, nullptr, nullptr);
    ASSERT_EQ(back.GetOptionCount(), 1);
    // The handler is given only the element tree and has to choose the class by itself. The cast
    // yields null if it made another kind of option.
    auto* r = dynamic_cast<TModuleOption_Messung*>(back.GetOption(0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Name, "First");
}
