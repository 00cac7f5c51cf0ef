// The part-testing data model: test points bound to markings, their
// nominal values and limits, characteristic values, locked result sets,
// and the stored form with its bare decimal element names.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "tests/modules/measure/MarkingTestUtil.h"

using namespace markingtest;

namespace {

// Checks the part-testing option, which turns the markings of a measurement into test points with
// limits and keeps the values measured for them in result sets. FHandler owns the options that
// AddMessung and AddTest return, and Reloaded sends them all through XML into a second handler.
// Points refer to a measurement and to a marking within it, while results refer to points and
// characteristic values by id alone. Because of that, ids must stay unique across saving, and
// references to measurements are resolved only after all options have been read.
class PartTesting : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMeasurementOptionClass();
        RegisterPartTestingOptionClass();
    }

    // The pointer is borrowed: the handler owns the option and the caller must not delete it.
    TModuleOption_Messung* AddMessung()
    {
        return static_cast<TModuleOption_Messung*>(FHandler.AddOption(TModuleOption_Messung::OptionClass(), FContainer));
    }
    TModuleOption_Pruefung* AddTest()
    {
        return static_cast<TModuleOption_Pruefung*>(
            FHandler.AddOption(TModuleOption_Pruefung::OptionClass(), FContainer));
    }
    // Adds a marking from the origin along X, so its value equals Length. The value is calculated
    // before the tolerance is set up from the settings.
    static void AddDistance(TModuleOption_Messung& M, float Length)
    {
        TMeshMarking* m = M.GetMarkingHandler().AddMarking(
            std::make_unique<TMeshMarking_Distance_PointPoint>(MeshAnchor({0, 0, 0}), MeshAnchor({Length, 0, 0})));
        m->Recalculate();
        m->InitToleranceFromSettings();
    }
    // The handler's options written and read back into a new handler.
    std::unique_ptr<TModuleOptionHandler> Reloaded(const TModuleOptionHandler& H)
    {
        TXMLNode n("options");
        H.SaveToXML(n, nullptr);
        auto back = std::make_unique<TModuleOptionHandler>();
        back->LoadFromXML(n, nullptr, nullptr);
        // A point may refer to a measurement that stands later in the file, so references are
        // resolved once the whole list is loaded.
        back->ResolveMessungIDs();
        return back;
    }
    // The returned document owns its nodes. Callers keep it in a variable for as long as they use
    // Root or its children.
    static std::unique_ptr<TXMLFile> Parse(const std::string& Xml)
    {
        TMemoryStream s;
        s.Write(Xml.data(), static_cast<int32_t>(Xml.size()));
        s.SetPosition(0);
        return std::make_unique<TXMLFile>(s, static_cast<int32_t>(Xml.size()), false);
    }

    TMillimetres FMm;
    // Declared before FHandler and therefore destroyed after it, so the container outlives the
    // options that were created with it.
    TModuleOptionMeshContainer FContainer;
    TModuleOptionHandler FHandler;
};

// Builds a selected point with nominal value 1 and limits 1 ± 0.1, bound to marking 1. The text
// lives in a static string, so the returned pointer is valid only until the next call and has to
// be used or copied at once.
const char* PointXml(int32_t ID, const std::string& Extra = "")
{
    static std::string s;
    s = "<pruefpunkt><id>" + std::to_string(ID) +
        "</id><markingid>1</markingid><basiswert>1</basiswert><sollwert>1</sollwert><toleranz>0.1</toleranz>"
        "<oberegrenze>1.1</oberegrenze><unteregrenze>0.9</unteregrenze><selected>1</selected>" +
        Extra + "</pruefpunkt>";
    return s.c_str();
}

} // namespace

TEST(PartTestingPoint, RecalculateMovesTheLimitsWithTheNominalValue)
{
    TPruefpunkt p(1, nullptr, 1);
    p.MarkingUnit = muMM;
    p.Basiswert = -20;
    p.Scale = true;
    p.OffsetFactor = 2;
    // The base value enters by its size: 20 at 98 percent is 19.6, and the offset 0.5 taken twice
    // adds 1, giving 20.6. The tolerance is 0.1 plus 0.1 percent of 20.6, so 0.1206, and the
    // limits become 20.7206 and 20.4794.
    p.Recalculate(0.5f, 98, 0.1f, 0.5f, 0.1f);
    EXPECT_NEAR(p.Sollwert, 20.6f, 1e-5);
    EXPECT_NEAR(p.Toleranz, 0.1206f, 1e-6);
    EXPECT_NEAR(p.ObereGrenze, 20.6f + 0.1206f, 1e-5);
    EXPECT_NEAR(p.UntereGrenze, 20.6f - 0.1206f, 1e-5);
    // A hand-made asymmetry stays.
    p.ObereGrenze += 1;
    p.Recalculate(0.5f, 98, 0.1f, 0.5f, 0.1f);
    EXPECT_NEAR(p.ObereGrenze, 21.6f + 0.1206f, 1e-5);
    // Angles take the angle tolerance; points without unit none.
    TPruefpunkt a(2, nullptr, 1), n(3, nullptr, 1);
    a.MarkingUnit = muDegree;
    a.Basiswert = n.Basiswert = 90;
    // Scale 100 and offset 0 leave the value at 90, and the percentage is 0, so the tolerance is
    // just the fixed part chosen by the unit.
    a.Recalculate(0, 100, 0.1f, 0.5f, 0);
    n.Recalculate(0, 100, 0.1f, 0.5f, 0);
    EXPECT_FLOAT_EQ(a.Toleranz, 0.5f);
    EXPECT_FLOAT_EQ(n.Toleranz, 0.0f);

    TPruefpunkt low(4, nullptr, 1);
    // A negative lower limit is reported as 0 by the getter, while a positive one such as 0.3
    // comes back unchanged.
    low.UntereGrenze = -0.2f;
    EXPECT_EQ(low.GetClampedUntereGrenze(), 0.0f);
    low.UntereGrenze = 0.3f;
    EXPECT_FLOAT_EQ(low.GetClampedUntereGrenze(), 0.3f);
}

TEST_F(PartTesting, ResultValuesAreWrittenByAscendingBareIdsAndReadBack)
{
    TModuleOption_Pruefung* t = AddTest();
    t->Description = "Incoming";
    TPruefErgebnis* e = t->AddErgebnis();
    // The larger id is set first on purpose, so that the ascending order checked below cannot come
    // from the order of insertion.
    e->SetPruefpunktValue(12, 1.5f);
    e->SetPruefpunktValue(3, 2.25f);
    e->SetKennwertValue(7, 1);
    TXMLNode n("option");
    t->SaveToXML(n, nullptr);
    const TXMLNode* values = n.FindChild("ergebnisse", true)->GetChild(0)->FindChild("values", true);
    ASSERT_EQ(values->GetChildCount(), 2);
    // The order is numeric. Sorted as text, "12" would come before "3".
    EXPECT_EQ(values->GetChild(0)->Name, "3");
    EXPECT_EQ(values->GetChild(1)->Name, "12");
    // Through the element tree's text and back.
    TXMLFile doc;
    doc.Root->AddChildCopy(n);
    TMemoryStream s;
    doc.SaveToStream(s, true);
    const std::string text = s.DataString();
    // XML does not allow an element name to begin with a digit, so this form depends on the
    // project's own writer and parser. A strict XML parser would reject it.
    EXPECT_NE(text.find("<3>"), std::string::npos);
    auto parsed = Parse(text);
    auto r = TModuleOption::CreateFromXML(TModuleOption_Pruefung::OptionClass(), *parsed->Root->GetChild(0), &FHandler,
                                          nullptr, nullptr);
    auto* back = dynamic_cast<TModuleOption_Pruefung*>(r.get());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetErgebnisCount(), 1);
    float v = 0;
    ASSERT_TRUE(back->GetErgebnis(0)->GetPruefpunktValue(12, v));
    EXPECT_FLOAT_EQ(v, 1.5f);
    ASSERT_TRUE(back->GetErgebnis(0)->GetPruefpunktValue(3, v));
    EXPECT_FLOAT_EQ(v, 2.25f);
    ASSERT_TRUE(back->GetErgebnis(0)->GetKennwertValue(7, v));
    // Ids stay unique: the values' keys count although no point or value
    // of those ids was stored.
    EXPECT_EQ(back->LastPruefpunktID, 12);
    EXPECT_EQ(back->LastKennwertID, 7);
    EXPECT_EQ(back->LastErgebnisID, 1);
    EXPECT_EQ(back->Description, "Incoming");
}

TEST_F(PartTesting, OnlySelectedPointsAreStoredAndSyncOffersTheOthersAgainUnderNewIds)
{
    TModuleOption_Messung* m = AddMessung();
    for (float l : {10.0f, 20.0f, 30.0f})
        AddDistance(*m, l);
    TModuleOption_Pruefung* t = AddTest();
    t->Description = "T";
    // The first sync makes one unselected point for each marking, with the ids 1, 2 and 3.
    t->SyncWithMarkings(m->GetUUID(), m->GetMarkingHandler());
    ASSERT_EQ(t->GetPruefpunktCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(t->GetPruefpunkt(i)->Selected);
        EXPECT_EQ(t->GetPruefpunkt(i)->MessungOptionID, m->GetId());
        EXPECT_EQ(t->GetPruefpunkt(i)->MarkingUnit, muMM);
    }
    EXPECT_FLOAT_EQ(t->GetPruefpunkt(1)->Basiswert, 20.0f);
    // Selecting the point with id 2 makes it the only one that is saved. The points 1 and 3 are
    // left out of the file.
    t->GetPruefpunkt(1)->Selected = true;
    t->GetPruefpunkt(1)->Scale = true;
    // A value for the third point, which is not stored itself.
    t->AddErgebnis()->SetPruefpunktValue(t->GetPruefpunkt(2)->ID, 30.01f);

    auto back = Reloaded(FHandler);
    // The reloaded handler holds new objects, so they are found by UUID. The pointers m and t
    // still belong to the first handler.
    auto* m2 = dynamic_cast<TModuleOption_Messung*>(back->FindOptionByUUID(m->GetUUID()));
    auto* t2 = dynamic_cast<TModuleOption_Pruefung*>(back->FindOptionByUUID(t->GetUUID()));
    ASSERT_NE(m2, nullptr);
    ASSERT_NE(t2, nullptr);
    ASSERT_EQ(t2->GetPruefpunktCount(), 1);
    EXPECT_TRUE(t2->GetPruefpunkt(0)->Selected);
    EXPECT_TRUE(t2->GetPruefpunkt(0)->Scale);
    EXPECT_EQ(t2->GetPruefpunkt(0)->Units, "mm");
    // The point with id 2 is matched to its marking and kept. The other two markings have no point
    // any more, so they get new ones at the end of the list.
    t2->SyncWithMarkings(m2->GetUUID(), m2->GetMarkingHandler());
    ASSERT_EQ(t2->GetPruefpunktCount(), 3);
    // The stored value under key 3 keeps the last id at 3, so numbering goes on with 4 and 5 and
    // does not use 1 or 3 again.
    EXPECT_EQ(t2->GetPruefpunkt(1)->ID, 4);
    EXPECT_EQ(t2->GetPruefpunkt(2)->ID, 5);
    EXPECT_FALSE(t2->GetPruefpunkt(2)->Selected);
    // The stored value stays with the id of the point it was taken for.
    EXPECT_FALSE(t2->HasPruefpunktValue(t2->GetPruefpunkt(2)->ID));
    EXPECT_TRUE(t2->HasPruefpunktValue(3));

    // A marking that is gone takes its point and the point's values along.
    t2->GetErgebnis(0)->SetPruefpunktValue(t2->GetPruefpunkt(0)->ID, 20.0f);
    const int32_t gone = t2->GetPruefpunkt(0)->ID;
    // The argument is the position counted from 0, so this deletes the 20 mm marking, to which the
    // one stored point belongs.
    m2->GetMarkingHandler().DeleteMarking(1);
    t2->SyncWithMarkings(m2->GetUUID(), m2->GetMarkingHandler());
    EXPECT_EQ(t2->FindPruefpunkt(gone), nullptr);
    EXPECT_FALSE(t2->HasPruefpunktValue(gone));
}

TEST_F(PartTesting, AnOlderNumericReferenceResolvesAfterTheWholeProjectIsRead)
{
    // The test definition stands before the measurement it refers to.
    TModuleOption_Messung* m = AddMessung();
    AddDistance(*m, 7);
    TXMLNode n("options");
    FHandler.SaveToXML(n, nullptr);
    // The measurement is the only option in the handler, and its node is the last child of the
    // saved list.
    TXMLNode* messung = n.GetChild(n.GetChildCount() - 1);
    // Gives the measurement the numeric id by which the point below refers to it, in place of a
    // UUID.
    messung->SetIntValue("id", 4);
    auto test = Parse(std::string("<option><typeid>7</typeid><description>Old</description>"
                                  "<lastchange>40000</lastchange><pruefpunkte>") +
                      PointXml(2, "<messungid>4</messungid>") + "</pruefpunkte></option>");
    // The option's own node before the measurement's.
    TXMLNode ordered("options");
    ordered.AddChildCopy(*test->Root);
    // Only option nodes are copied, so other children of the saved list do not get in.
    for (const auto& c : n.Children)
        if (c->Name == "option")
            ordered.AddChildCopy(*c);
    TModuleOptionHandler back;
    back.LoadFromXML(ordered, nullptr, nullptr);
    ASSERT_EQ(back.GetOptionCount(), 2);
    auto* t = dynamic_cast<TModuleOption_Pruefung*>(back.GetOption(0));
    auto* m2 = dynamic_cast<TModuleOption_Messung*>(back.GetOption(1));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->ID, 4);
    TPruefpunkt* p = t->GetPruefpunkt(0);
    // Loading alone keeps the plain number. Measurement and unit remain open, because the unit
    // comes from the marking, which cannot be reached yet.
    EXPECT_EQ(p->MessungID, 4);
    EXPECT_EQ(p->MessungOptionID, 0);
    EXPECT_EQ(p->MarkingUnit, muNone);
    back.ResolveMessungIDs();
    // The number has been replaced by the UUID and is cleared. From here on the reference no
    // longer depends on numeric ids from the file.
    EXPECT_EQ(p->MessungID, 0);
    EXPECT_TRUE(p->MessungUUID.IsEqual(m2->GetUUID()));
    EXPECT_EQ(p->MessungOptionID, m2->GetId());
    EXPECT_EQ(p->MarkingUnit, muMM);
}

TEST_F(PartTesting, RenumberOrdersByMeasurementMarkingAndPointId)
{
    TModuleOption_Pruefung* t = AddTest();
    // Each row holds the measurement, the marking and the point id. Sorted in that order they are
    // (0,2,7), (0,5,2), (0,5,9) and (3,1,4), so the points 7, 2, 9 and 4 get the numbers 1 to 4.
    const int32_t keys[][3] = {{0, 5, 9}, {0, 5, 2}, {3, 1, 4}, {0, 2, 7}};
    for (const auto& k : keys) {
        auto p = std::make_unique<TPruefpunkt>(k[2], nullptr, k[1]);
        p->MessungOptionID = k[0];
        p->Selected = true;
        t->Pruefpunkte.push_back(std::move(p));
    }
    t->Pruefpunkte.push_back(std::make_unique<TPruefpunkt>(11, nullptr, 1)); // not selected
    TKennwert* k1 = t->AddKennwert();
    TKennwert* k2 = t->AddKennwert();
    k2->Selected = false;
    TKennwert* k3 = t->AddKennwert();
    EXPECT_EQ(k1->Description, "<new value>");
    t->Renumber();
    EXPECT_EQ(t->FindPruefpunkt(7)->Number, 1);
    EXPECT_EQ(t->FindPruefpunkt(2)->Number, 2);
    EXPECT_EQ(t->FindPruefpunkt(9)->Number, 3);
    EXPECT_EQ(t->FindPruefpunkt(4)->Number, 4);
    EXPECT_EQ(t->FindPruefpunkt(11)->Number, 0);
    // Characteristic values continue after the last point in the order they were added. The
    // deselected k2 gets 0 and uses up no number, so k3 follows with 6.
    EXPECT_EQ(k1->Number, 5);
    EXPECT_EQ(k2->Number, 0);
    EXPECT_EQ(k3->Number, 6);
    EXPECT_EQ(t->FindPruefpunktByNumber(3), t->FindPruefpunkt(9));
    // 0 marks an entry without a number. Looking it up must find nothing, although point 11
    // carries exactly that value.
    EXPECT_EQ(t->FindPruefpunktByNumber(0), nullptr);
    EXPECT_TRUE(t->IsKennwertNumberSelected(6));
    EXPECT_FALSE(t->IsKennwertNumberSelected(0));
}

TEST_F(PartTesting, ALockedResultStaysAsItWasSigned)
{
    TModuleOption_Pruefung* t = AddTest();
    // The point is added by hand, so the counter is raised with it. This gives id 1, the key used
    // for the values below.
    t->Pruefpunkte.push_back(std::make_unique<TPruefpunkt>(++t->LastPruefpunktID, nullptr, 1));
    TKennwert* k = t->AddKennwert();
    TPruefErgebnis* open = t->AddErgebnis();
    TPruefErgebnis* signed_ = t->AddErgebnis();
    for (TPruefErgebnis* e : {open, signed_}) {
        e->SetPruefpunktValue(1, 5);
        e->SetKennwertValue(k->ID, 1);
        e->SetEditor("J. Doe");
        e->SetComment("ok");
    }
    // Locked only after it is filled, since from here on each write is ignored without an
    // exception.
    signed_->Lock();
    // Covers writes to the result itself and those that reach it through the option. The removals
    // of the point and of the characteristic value come last, because k is destroyed by the final
    // entry and the entries before it still read k->ID.
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"set point value", [&] { signed_->SetPruefpunktValue(1, 9); }},
        {"set new point value", [&] { signed_->SetPruefpunktValue(2, 9); }},
        {"remove point value", [&] { signed_->RemovePruefpunktValue(1); }},
        {"set value", [&] { signed_->SetKennwertValue(k->ID, 0); }},
        {"remove value", [&] { signed_->RemoveKennwertValue(k->ID); }},
        {"editor", [&] { signed_->SetEditor("Someone"); }},
        {"comment", [&] { signed_->SetComment("changed"); }},
        {"remove point values", [&] { t->RemovePruefpunktValues(1); }},
        {"remove values", [&] { t->RemoveKennwertValues(k->ID); }},
        {"remove result", [&] { t->RemoveErgebnis(signed_->ID); }},
        {"remove point", [&] { t->RemovePruefpunkt(1); }},
        {"remove characteristic value", [&] { t->RemoveKennwert(k->ID); }},
    };
    for (const auto& [what, write] : writes) {
        write();
        // Every check runs after every write, so a failure names the write that caused it. Id 2 is
        // the locked result, the second one added.
        ASSERT_EQ(t->FindErgebnis(2), signed_) << what;
        float v = 0;
        EXPECT_TRUE(signed_->GetPruefpunktValue(1, v) && v == 5) << what;
        EXPECT_FALSE(signed_->GetPruefpunktValue(2, v)) << what;
        // The id is written as 1 here because k no longer exists after the last write.
        EXPECT_TRUE(signed_->GetKennwertValue(1, v) && v == 1) << what;
        EXPECT_EQ(signed_->GetEditor(), "J. Doe") << what;
        EXPECT_EQ(signed_->GetComment(), "ok") << what;
    }
    // The open result followed the removals.
    float v;
    // The same calls did take the values out of the open result, so it was the lock that protected
    // the other one.
    EXPECT_FALSE(open->GetPruefpunktValue(1, v));
    EXPECT_FALSE(open->GetKennwertValue(1, v));
    t->RemoveErgebnis(open->ID);
    EXPECT_EQ(t->GetErgebnisCount(), 1);
    // The lock is stored and read back.
    TXMLNode n("option");
    t->SaveToXML(n, nullptr);
    auto r = TModuleOption::CreateFromXML(TModuleOption_Pruefung::OptionClass(), n, &FHandler, nullptr, nullptr);
    auto* back = static_cast<TModuleOption_Pruefung*>(r.get());
    ASSERT_EQ(back->GetErgebnisCount(), 1);
    EXPECT_TRUE(back->GetErgebnis(0)->IsLocked());
    // The lock has to work after loading too, so this comment is ignored as before.
    back->GetErgebnis(0)->SetComment("x");
    EXPECT_EQ(back->GetErgebnis(0)->GetComment(), "ok");
}

TEST_F(PartTesting, CharacteristicValuesAndTheirChoices)
{
    TModuleOption_Pruefung* t = AddTest();
    TKennwert* plain = t->AddKennwert();
    // With an empty list of choices, index 0 gives null.
    EXPECT_EQ(plain->GetOption(0), nullptr);
    TKennwert* choice = t->AddKennwert();
    choice->Art = ktOptions;
    choice->AddOption("red");
    choice->AddOption("green");
    choice->AddOption("blue");
    // The argument is an id, not a position: "red" with id 1 goes, and "green" and "blue" keep the
    // ids 2 and 3.
    choice->RemoveOption(1);
    EXPECT_EQ(choice->GetOptionCount(), 2);
    EXPECT_EQ(choice->FindOption(3)->Name, "blue");
    // For a characteristic value with choices, the result stores the id of the chosen option as a
    // number, so 2.0 means "green".
    t->AddErgebnis()->SetKennwertValue(choice->ID, 2.0f);
    EXPECT_TRUE(t->IsKennwertOptionUsed(choice->ID, 2));
    EXPECT_FALSE(t->IsKennwertOptionUsed(choice->ID, 3));
    EXPECT_TRUE(t->HasKennwertValue(choice->ID));

    TXMLNode n("option");
    t->SaveToXML(n, nullptr);
    const TXMLNode* values = n.FindChild("kennwerte", true);
    ASSERT_EQ(values->GetChildCount(), 2);
    // The choices are written only where they exist, so the plain value has no options element.
    EXPECT_EQ(values->GetChild(0)->FindChild("options", false), nullptr);
    const TXMLNode* options = values->GetChild(1)->FindChild("options", true);
    ASSERT_EQ(options->GetChildCount(), 2);
    EXPECT_EQ(options->GetChild(0)->Name, "2");
    auto r = TModuleOption::CreateFromXML(TModuleOption_Pruefung::OptionClass(), n, &FHandler, nullptr, nullptr);
    auto* back = static_cast<TModuleOption_Pruefung*>(r.get());
    TKennwert* c = back->FindKennwert(choice->ID);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Art, ktOptions);
    EXPECT_EQ(c->LastOptionID, 3);
    // The last id is restored as 3, so the new choice gets 4. An id already in use would change
    // the meaning of stored results.
    EXPECT_EQ(c->AddOption("yellow")->ID, 4);

    // The id is copied first, because RemoveKennwert destroys the object that choice points to.
    const int32_t choiceID = choice->ID;
    t->RemoveKennwert(choiceID);
    EXPECT_FALSE(t->HasKennwertValue(choiceID));
    EXPECT_EQ(t->FindKennwert(choiceID), nullptr);
}

TEST_F(PartTesting, MissingRequiredValuesRaise)
{
    // Description and time are valid here, so in the cases built on this head the error must come
    // from the nested element.
    const std::string head = "<option><description>D</description><lastchange>1</lastchange>";
    const std::pair<std::string, std::string> cases[] = {
        {"<option><lastchange>1</lastchange></option>", "Value description not found"},
        {"<option><description>D</description></option>", "Value lastchange not found"},
        {head + "<pruefpunkte><pruefpunkt><id>1</id></pruefpunkt></pruefpunkte></option>",
         "Value markingid not found"},
        {head + "<kennwerte><kennwert><id>1</id><sollwert>1</sollwert></kennwert></kennwerte></option>",
         "Value oberegrenze not found"},
        {head + "<ergebnisse><ergebnis><locked>1</locked></ergebnis></ergebnisse></option>", "Value id not found"},
    };
    for (const auto& [xml, message] : cases) {
        auto doc = Parse(xml);
        try {
            TModuleOption::CreateFromXML(TModuleOption_Pruefung::OptionClass(), *doc->Root, &FHandler, nullptr,
                                         nullptr);
            ADD_FAILURE() << xml;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // Defaults of the optional values.
    auto doc = Parse(head + "<locked>yes</locked></option>");
    auto r = TModuleOption::CreateFromXML(TModuleOption_Pruefung::OptionClass(), *doc->Root, &FHandler, nullptr,
                                          nullptr);
    auto* t = static_cast<TModuleOption_Pruefung*>(r.get());
    EXPECT_EQ(t->GetOptionType(), 7);
    EXPECT_FALSE(t->Locked);
    // A scale of 100 percent and an offset of 0 leave nominal values as measured when the file
    // states neither.
    EXPECT_FLOAT_EQ(t->Scale, 100);
    EXPECT_FLOAT_EQ(t->Offset, 0);
    // Without an id element this option gets 0, unlike the measurement option, which gets -1.
    EXPECT_EQ(t->ID, 0);
}
