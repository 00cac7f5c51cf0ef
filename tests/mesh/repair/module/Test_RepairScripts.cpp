/*
 * Tests repair scripts: ordered lists of repair actions that are created by number through a
 * registry, read from and written to XML, edited, and run on a mesh. An executing list takes its
 * mesh from the global event handler, so tests that run one install a current repair object for a
 * scope and withdraw it afterwards. The class registry must be filled before actions are created
 * or loaded, which the fixture does. Helpers reduce XML trees to lines of text and lists to their
 * action numbers, so that whole scripts can be compared in one check.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_ModuleEventNames.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "mesh/repair/module/Unit_RepairAction.h"
#include "mesh/repair/module/Unit_RepairActionList.h"
#include "mesh/repair/module/Unit_RepairAction_Stitching.h"
#include "tests/mesh/formats/FormatsTestSupport.h"
#include "tests/mesh/repair/RepairObjectTestUtil.h"

using formatstest::ReadFile;
using formatstest::RunProgram;
using formatstest::TTempFolder;
using formatstest::WriteFile;
using repairobjecttest::Message;

namespace {

class RepairScripts : public ::testing::Test {
protected:
    // Runs before each test on a registry shared by the process, so it relies on repeated
    // registration being harmless.
    void SetUp() override { RegisterRepairActionClasses(); }
};

// Reads a single repair element without a list around it. The type is read first because it
// decides which class parses the options; an unknown number gives null, not an exception.
std::unique_ptr<TRepairAction> ActionFrom(const std::string& Xml)
{
    TMemoryStream s;
    s.Write(Xml.data(), static_cast<int32_t>(Xml.size()));
    // Writing leaves the position at the end, so the stream is rewound before the parser reads it.
    s.Seek(0, soBeginning);
    TXMLFile f(s, static_cast<int32_t>(Xml.size()), false);
    const int32_t id = f.Root->GetIntValue("type");
    const TRepairActionClass* c = RepairActionRegistrator().FindClass(id);
    if (c == nullptr)
        return nullptr;
    return TRepairAction::CreateFromXML(*c, *f.Root);
}

// The names and texts of a tree, depth first, one line per element.
void Flatten(const TXMLNode& N, std::vector<std::string>& Out, const std::string& Path = "")
{
    // "<repair><type>1</type></repair>" becomes "/repair=" and "/repair/type=1". Order, names and
    // texts take part in a comparison; attributes do not. The text of an element with children is
    // dropped, so indentation makes no difference.
    const std::string p = Path + "/" + N.Name;
    Out.push_back(p + "=" + (N.GetChildCount() == 0 ? N.Value : std::string()));
    for (int32_t i = 0; i < N.GetChildCount(); ++i)
        Flatten(*N.GetChild(i), Out, p);
}

std::vector<std::string> FlattenFile(const std::string& Path)
{
    TUniCodeFileStream s(Path, fmOpenRead | fmShareDenyWrite);
    TXMLFile f(s, static_cast<int32_t>(s.Size()), false);
    std::vector<std::string> out;
    Flatten(*f.Root, out);
    return out;
}

std::vector<int32_t> IdsOf(const TRepairActionList& L)
{
    std::vector<int32_t> ids;
    for (const auto& a : L.Actions)
        ids.push_back(a->GetActionID());
    return ids;
}

// Makes the given repair object the current one of the event bus while it
// lives.
class TCurrentRepairObject {
public:
    // Only the pointer is captured, so the object must outlive this guard.
    explicit TCurrentRepairObject(TQGM_MeshRepairObject* Object)
    {
        GlobalModuleEventHandler()->RegisterEvent(
            std::make_unique<TModuleObjectEvent>(EventGetCurrentMeshRepairObject, [Object] { return Object; }),
            "meshrepair");
    }
    // An event with an empty method takes the place of the old one, so no pointer to a dead object
    // stays behind. An object that was current earlier is not brought back, so these guards must
    // not be nested.
    ~TCurrentRepairObject()
    {
        GlobalModuleEventHandler()->RegisterEvent(
            std::make_unique<TModuleObjectEvent>(EventGetCurrentMeshRepairObject, TModuleObjectEvent::TMethod()),
            "meshrepair");
    }
};

// Tabs, line ends and the closing newline matter, because a saved file is compared with this text
// byte for byte. The tolerance is the single nearest to 0.02, in the digits that saving produces.
const char* const kExample = R"(<repairlist>
	<name>Stitch and close</name>
	<repair>
		<type>1</type>
		<option>
			<type>float</type>
			<id>1</id>
			<value>0.01999999955297</value>
		</option>
		<option>
			<type>boolean</type>
			<id>2</id>
			<value>0</value>
		</option>
	</repair>
	<repair>
		<type>4</type>
	</repair>
</repairlist>
)";

} // namespace

TEST_F(RepairScripts, RegistryOrderAndDefaults)
{
    RegisterRepairActionClasses(); // a second call changes nothing
    // The order of registration, not of the numbers. GetClass takes a position in this order,
    // while FindClass and CreateAction take the action number.
    const int32_t order[] = {1, 4, 3, 2, 5, 7, 8, 6};
    ASSERT_EQ(RepairActionRegistrator().Count(), 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(RepairActionRegistrator().GetClass(i)->ActionID, order[i]);
    // Positions outside 0 to 7 give null on both sides.
    EXPECT_EQ(RepairActionRegistrator().GetClass(8), nullptr);
    EXPECT_EQ(RepairActionRegistrator().GetClass(-1), nullptr);

    std::unique_ptr<TRepairAction> a = RepairActionRegistrator().CreateAction(1);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->OptionCount(), 2);
    auto* tol = dynamic_cast<TRepairActionOption_Float*>(a->GetOption(0));
    auto* ignore = dynamic_cast<TRepairActionOption_Boolean*>(a->GetOption(1));
    ASSERT_NE(tol, nullptr);
    ASSERT_NE(ignore, nullptr);
    EXPECT_EQ(tol->ID, 1);
    // The first check ties the default to the settings, the next one pins the value the settings
    // hold.
    EXPECT_EQ(tol->Value, GlobalSettings()->DefaultStitchTolerance);
    EXPECT_NEAR(tol->Value, 0.005f, 1e-7f);
    EXPECT_EQ(tol->CaptionKey, "REPAIRACTION_STITCHING_TOLERANCE");
    EXPECT_EQ(ignore->ID, 2);
    EXPECT_FALSE(ignore->Value);
    EXPECT_EQ(a->GetIconName(), "option_general");

    // Option numbers do not start again for each action: stitching uses 1 and 2, action 6 uses 3
    // and action 7 uses 4. GetOption takes the position, so the only option is at 0.
    struct TDefault {
        int32_t Action, Option;
        float Value;
    } defaults[] = {{6, 3, 0.002f}, {7, 4, 0.001f}};
    for (const TDefault& d : defaults) {
        std::unique_ptr<TRepairAction> x = RepairActionRegistrator().CreateAction(d.Action);
        ASSERT_EQ(x->OptionCount(), 1);
        EXPECT_EQ(x->GetOption(0)->ID, d.Option);
        EXPECT_NEAR(dynamic_cast<TRepairActionOption_Float*>(x->GetOption(0))->Value, d.Value, 1e-7f);
    }
    for (const int32_t none : {2, 3, 4, 5, 8})
        EXPECT_EQ(RepairActionRegistrator().CreateAction(none)->OptionCount(), 0) << none;
    // An unknown number yields null and no exception, so callers have to test the result.
    EXPECT_EQ(RepairActionRegistrator().CreateAction(9), nullptr);
    EXPECT_EQ(RepairActionRegistrator().CreateAction(0), nullptr);
}

TEST_F(RepairScripts, SecondClassForAnIdIsRefused)
{
    // A registrar of its own, so the refused class cannot disturb the shared registry.
    TRepairActionRegistrator r;
    r.RegisterClass(TRepairAction_Stitching::ActionClass());
    static const TRepairActionClass other{1, "OTHER", [] { return std::unique_ptr<TRepairAction>(); }};
    EXPECT_EQ(Message([&] { r.RegisterClass(other); }), "Repair action class ID 1 already registered!");
    EXPECT_EQ(r.Count(), 1);
    // The address itself is compared: the registrar hands out the registered record, not a copy,
    // so such records must live at least as long as the registrar.
    EXPECT_EQ(r.FindClass(1), &TRepairAction_Stitching::ActionClass());
}

TEST_F(RepairScripts, ReadingOptions)
{
    auto stitch = [](const std::string& Options) {
        return "<repair><type>1</type>" + Options + "</repair>";
    };
    auto option = [](const char* Type, const char* Id, const char* Value) {
        return std::string("<option><type>") + Type + "</type><id>" + Id + "</id><value>" + Value +
               "</value></option>";
    };
    // One option string with what reading it must give. A non-empty Error means that reading
    // throws, and the values and count of that row are then not looked at. Type names are
    // case-sensitive, so "Float" leaves the default 0.005 in place, while an integer option with
    // number 1 clashes with the float tolerance and fails the cast.
    struct TCase {
        const char* Name;
        std::string Xml;
        float Tolerance;
        bool Ignore;
        int32_t Options;
        const char* Error;
    } cases[] = {
        {"both", stitch(option("float", "1", "0.25") + option("boolean", "2", "1")), 0.25f, true, 2, ""},
        {"widened single", stitch(option("float", "1", "0.0199999995529652")), 0.02f, false, 2, ""},
        {"boolean 2 is false", stitch(option("float", "1", "0.25") + option("boolean", "2", "2")), 0.25f, false, 2,
         ""},
        {"capital Float is skipped", stitch(option("Float", "1", "0.25")), 0.005f, false, 2, ""},
        {"missing options get defaults", stitch(""), 0.005f, false, 2, ""},
        {"an option of another id stays", stitch(option("integer", "77", "5")), 0.005f, false, 3, ""},
        {"other elements are ignored", stitch("<comment>x</comment>" + option("float", "1", "1.5")), 1.5f, false, 2,
         ""},
        {"integer with id 1", stitch(option("integer", "1", "5")), 0, false, 0, "Invalid type cast"},
        {"value missing", stitch("<option><type>float</type><id>1</id></option>"), 0, false, 0,
         "Value value not found"},
        {"not a number", stitch(option("float", "1", "abc")), 0, false, 0, "\"abc\" is not a valid floating point value"},
    };
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TRepairAction> a;
        // Message returns the text of a thrown exception or an empty string, so one comparison
        // covers the good and the bad rows.
        EXPECT_EQ(Message([&] { a = ActionFrom(c.Xml); }), c.Error);
        if (*c.Error != 0)
            continue;
        auto* s = dynamic_cast<TRepairAction_Stitching*>(a.get());
        ASSERT_NE(s, nullptr);
        // Options absent from the XML are added with their defaults, so even an empty element ends
        // with 2. The foreign option 77 is kept beside them, which makes 3.
        EXPECT_EQ(s->OptionCount(), c.Options);
        EXPECT_NEAR(s->Tolerance->Value, c.Tolerance, 1e-7f);
        EXPECT_EQ(s->IgnoreOrientation->Value, c.Ignore);
        // The caption key is not part of the XML, so the action has to supply it for options that
        // were read as well.
        EXPECT_EQ(s->Tolerance->CaptionKey, "REPAIRACTION_STITCHING_TOLERANCE");
        // Written back complete and read back equal.
        TXMLNode n("repair");
        s->SaveToXML(n);
        std::vector<std::string> flat;
        Flatten(n, flat);
        EXPECT_EQ(flat[1], "/repair/type=1");
        if (c.Options == 2) {
            EXPECT_EQ(flat[3], "/repair/option/type=float");
            EXPECT_EQ(flat[7], "/repair/option/type=boolean");
            EXPECT_EQ(flat[9], std::string("/repair/option/value=") + (c.Ignore ? "1" : "0"));
        }
        std::unique_ptr<TRepairAction> back = TRepairAction::CreateFromXML(s->GetClass(), n);
        auto* b = dynamic_cast<TRepairAction_Stitching*>(back.get());
        // Exact equality is intended: the written text must carry enough digits to restore the
        // same single.
        EXPECT_EQ(b->Tolerance->Value, s->Tolerance->Value);
        EXPECT_EQ(b->IgnoreOrientation->Value, s->IgnoreOrientation->Value);
        EXPECT_EQ(b->OptionCount(), s->OptionCount());
    }
}

TEST_F(RepairScripts, ExampleScriptRoundTripsElementForElement)
{
    TTempFolder dir;
    ASSERT_TRUE(dir.Valid());
    const std::string in = dir.File("in.repair"), out = dir.File("out.repair");
    WriteFile(in, kExample);
    TRepairActionList l;
    l.LoadFromFile(in);
    EXPECT_EQ(l.Name, "Stitch and close");
    EXPECT_EQ(l.FileName, in);
    EXPECT_EQ(IdsOf(l), (std::vector<int32_t>{1, 4}));
    auto* s = dynamic_cast<TRepairAction_Stitching*>(l.GetAction(0));
    ASSERT_NE(s, nullptr);
    // 0.01999999955297 rounds to the same single as 0.02f, so no slack is needed.
    EXPECT_EQ(s->Tolerance->Value, 0.02f);
    EXPECT_EQ(l.GetAction(1)->Owner, &l);
    EXPECT_EQ(l.GetAction(1)->Index, 1);
    // With false the list takes over the new file name; with true, as further down, it writes a
    // copy and keeps its old name.
    l.SaveToFile(out, false);
    EXPECT_EQ(l.FileName, out);
    // The trees are compared before the bytes, so a failure shows whether content or only layout
    // differs.
    EXPECT_EQ(FlattenFile(out), FlattenFile(in));
    EXPECT_EQ(ReadFile(out), kExample);

    // Any root name is read; the file written back has "repairlist".
    std::string other = kExample;
    // 12 and 13 are the lengths of the opening and the closing tag. The first search cannot hit
    // the closing tag, which has a slash after the bracket.
    other.replace(other.find("<repairlist>"), 12, "<root>");
    other.replace(other.find("</repairlist>"), 13, "</root>");
    WriteFile(in, other);
    TRepairActionList r;
    r.LoadFromFile(in);
    EXPECT_EQ(IdsOf(r), (std::vector<int32_t>{1, 4}));
    r.SaveToFile(out, true);
    EXPECT_EQ(r.FileName, in);
    // The root has children, so its line ends after the equals sign.
    EXPECT_EQ(FlattenFile(out).front(), "/repairlist=");
}

TEST_F(RepairScripts, NamesUnknownIdsAndFailures)
{
    TTempFolder dir;
    const std::string f = dir.File("s.repair");
    // Number 9 is not registered: that action is left out and the rest of the script still loads.
    // Of two names the first one counts.
    WriteFile(f, "<x><repair><type>9</type></repair><name>first</name><name>second</name>"
                 "<repair><type>2</type></repair></x>");
    TRepairActionList l;
    l.LoadFromFile(f);
    EXPECT_EQ(l.Name, "first");
    EXPECT_EQ(IdsOf(l), (std::vector<int32_t>{2}));

    WriteFile(f, "<x><repair><type>3</type></repair></x>");
    // Loading into a used list replaces everything, so a file without a name also clears "first".
    l.LoadFromFile(f);
    EXPECT_EQ(l.Name, "");
    EXPECT_EQ(IdsOf(l), (std::vector<int32_t>{3}));

    // An unknown number is skipped, but a type that is missing or not a number stops the load. In
    // the first row this happens at the second action, after a good one has been read.
    struct TBad {
        const char* Text;
        const char* Error;
    } bad[] = {
        {"<x><repair><type>2</type></repair><repair><id>3</id></repair></x>", "Value type not found"},
        {"<x><repair><type>two</type></repair></x>", "\"two\" is an invalid integer"},
        {"<x><repair><type>2</type></repair>", "xml parse error"},
    };
    for (const TBad& b : bad) {
        SCOPED_TRACE(b.Text);
        WriteFile(f, b.Text);
        TRepairActionList m;
        EXPECT_EQ(Message([&] { m.LoadFromFile(f); }), b.Error);
        // The file name is set although the load failed, and below even for a file that does not
        // exist. A name in the list is therefore no sign that its content was read.
        EXPECT_EQ(m.FileName, f);
    }
    TRepairActionList missing;
    EXPECT_NE(Message([&] { missing.LoadFromFile(dir.File("none.repair")); }), "");
    EXPECT_EQ(missing.FileName, dir.File("none.repair"));
}

TEST_F(RepairScripts, PythonWrittenScriptWithAttributesAndComments)
{
    TTempFolder dir;
    const std::string f = dir.File("py.repair");
    // Comes from another XML library and carries what our own files lack: a declaration,
    // attributes on three elements and a comment ahead of the name. Reading has to pass over them.
    const char* script = R"(
import sys
import xml.etree.ElementTree as ET
root = ET.Element('repairlist', {'version': '2'})
root.append(ET.Comment('written elsewhere'))
ET.SubElement(root, 'name', {'lang': 'en'}).text = 'From Python'
r = ET.SubElement(root, 'repair')
ET.SubElement(r, 'type').text = '7'
o = ET.SubElement(r, 'option', {'kind': 'volume'})
ET.SubElement(o, 'type').text = 'float'
ET.SubElement(o, 'id').text = '4'
ET.SubElement(o, 'value').text = '2.5'
ET.SubElement(ET.SubElement(root, 'repair'), 'type').text = '8'
ET.ElementTree(root).write(sys.argv[1], encoding='utf-8', xml_declaration=True)
)";
    // With -c the argument after the script becomes sys.argv[1], the path to write.
    ASSERT_EQ(RunProgram({"python3", "-c", script, f}, "", "/dev/null"), 0);
    TRepairActionList l;
    l.LoadFromFile(f);
    EXPECT_EQ(l.Name, "From Python");
    ASSERT_EQ(IdsOf(l), (std::vector<int32_t>{7, 8}));
    auto* v = dynamic_cast<TRepairActionOption_Float*>(l.GetAction(0)->GetOption(0));
    ASSERT_NE(v, nullptr);
    // 2.5 is exact in binary, so plain equality holds.
    EXPECT_EQ(v->Value, 2.5f);
}

TEST_F(RepairScripts, MoveInsertDelete)
{
    auto five = [](TRepairActionList& l) {
        // Position -1 appends.
        for (const int32_t id : {1, 2, 3, 4, 5})
            l.Insert(RepairActionRegistrator().CreateAction(id), -1);
    };
    {
        TRepairActionList l;
        five(l);
        // The first argument is the target and the second the source: the action at position 4,
        // number 5, goes in front of the one at position 1.
        l.Move(1, 4);
        EXPECT_EQ(IdsOf(l), (std::vector<int32_t>{1, 5, 2, 3, 4}));
        for (int32_t i = 0; i < l.Count(); ++i)
            EXPECT_EQ(l.GetAction(i)->Index, i);
    }
    {
        TRepairActionList l;
        five(l);
        // Moving down, number 2 leaves position 1 and goes in front of what stood at position 4,
        // number 5. Its own removal shifts the rest up, so it ends at position 3.
        l.Move(4, 1);
        EXPECT_EQ(IdsOf(l), (std::vector<int32_t>{1, 3, 4, 2, 5}));
        l.Move(2, 2);
        EXPECT_EQ(IdsOf(l), (std::vector<int32_t>{1, 3, 4, 2, 5}));
        l.Insert(RepairActionRegistrator().CreateAction(8), 0);
        l.Insert(RepairActionRegistrator().CreateAction(7), l.Count());
        // A position past the end appends, just as Count() does.
        l.Insert(RepairActionRegistrator().CreateAction(6), 99);
        EXPECT_EQ(IdsOf(l), (std::vector<int32_t>{8, 1, 3, 4, 2, 5, 7, 6}));
        // Delete takes a position, which here happens to hold number 1. The two calls after it lie
        // outside the list and change nothing.
        l.Delete(1);
        l.Delete(-1);
        l.Delete(l.Count());
        EXPECT_EQ(IdsOf(l), (std::vector<int32_t>{8, 3, 4, 2, 5, 7, 6}));
        // The last action stood at 7 before the deletion, so the stored positions are renumbered.
        EXPECT_EQ(l.GetAction(6)->Index, 6);
    }
}

TEST_F(RepairScripts, BuiltInScriptsAndTheHandler)
{
    TRepairActionHandler h;
    h.CreateDefaultScripts();
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetCurrent(), h.GetList(0));
    // Stitching occurs twice, at positions 0 and 5. The first respects orientation, the second
    // ignores it and can join pieces the first has to leave apart.
    EXPECT_EQ(IdsOf(*h.GetList(0)), (std::vector<int32_t>{1, 3, 5, 2, 3, 1, 2, 4, 7}));
    EXPECT_EQ(IdsOf(*h.GetList(1)), (std::vector<int32_t>{2, 3, 4}));
    auto* s1 = dynamic_cast<TRepairAction_Stitching*>(h.GetList(0)->GetAction(0));
    auto* s2 = dynamic_cast<TRepairAction_Stitching*>(h.GetList(0)->GetAction(5));
    EXPECT_EQ(s1->Tolerance->Value, 0.01f);
    EXPECT_FALSE(s1->IgnoreOrientation->Value);
    EXPECT_EQ(s2->Tolerance->Value, 0.01f);
    EXPECT_TRUE(s2->IgnoreOrientation->Value);
    EXPECT_TRUE(h.GetList(0)->IsBuiltIn());
    EXPECT_EQ(h.GetList(0)->GetDisplayName(), GetText("MESHREPAIR_DEFAULTAUTOREPAIR1"));

    TTempFolder dir;
    const std::string f = dir.File("default.repair");
    h.GetList(0)->SaveToFile(f, true);
    // Saving a copy must not give the built-in script a file name. The copy itself carries the
    // displayed text as its name, as the reload shows.
    EXPECT_TRUE(h.GetList(0)->FileName.empty());
    TRepairActionList back;
    back.LoadFromFile(f);
    EXPECT_EQ(back.Name, GetText("MESHREPAIR_DEFAULTAUTOREPAIR1"));
    EXPECT_EQ(IdsOf(back), IdsOf(*h.GetList(0)));

    // With two lists, -1 and 2 are both out of range and leave the selection as it was.
    h.SetCurrentIndex(-1);
    h.SetCurrentIndex(2);
    EXPECT_EQ(h.GetCurrent(), h.GetList(0));
    h.SetCurrentIndex(1);
    EXPECT_EQ(h.GetCurrent(), h.GetList(1));
    h.RemoveCurrentFileScript(); // built-in: stays
    EXPECT_EQ(h.Count(), 2);
    // The argument true also selects the new list, so the removal below acts on it and the count
    // goes from 3 back to 2.
    TRepairActionList* file = h.AddList(true);
    file->FileName = f;
    h.RemoveCurrentFileScript();
    EXPECT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetCurrent(), h.GetList(0));
    // Unlike the removal above, DeleteList takes out built-in scripts too. The second list moves
    // up to position 0 and becomes the current one.
    h.DeleteList(0);
    EXPECT_EQ(h.Count(), 1);
    EXPECT_EQ(h.GetCurrent(), h.GetList(0));
}

TEST_F(RepairScripts, ExecuteReportsOneIntervalPerAction)
{
    std::vector<int32_t> seen;
    TProgressHandler p([&](int32_t Percent, const std::string&) { seen.push_back(Percent); });
    // Discards anything reported while the handler was set up, so only the lists' own reports are
    // counted.
    seen.clear();
    TRepairActionList empty;
    // With no actions there is nothing to divide the range among, and not even a final 100 is
    // reported.
    empty.Execute(&p);
    EXPECT_TRUE(seen.empty());

    // The container dies when the lambda returns, while the repair object is used to the end of
    // the test.
    std::unique_ptr<TQGM_MeshRepairObject> object = [] {
        repairobjecttest::TContainer c;
        c.Add(repairobjecttest::OpenCube());
        return std::make_unique<TQGM_MeshRepairObject>(c.Container);
    }();
    TRepairActionList l;
    for (const int32_t id : {2, 3, 4})
        l.Insert(RepairActionRegistrator().CreateAction(id), -1);
    // Without a current repair object nothing happens.
    l.Execute(nullptr);
    EXPECT_EQ(object->GetHoleCount(), 1);
    {
        // The guard covers just this run; the counts below are read from the object directly.
        TCurrentRepairObject current(object.get());
        l.Execute(nullptr);
    }
    EXPECT_EQ(object->GetHoleCount(), 0);
    // Six sides of two triangles each, so the hole was closed with no surplus faces.
    EXPECT_EQ(object->GetFaceCount(), 12);

    // Three steps that report nothing themselves.
    TRepairActionList quiet;
    for (const int32_t id : {2, 5, 3})
        quiet.Insert(RepairActionRegistrator().CreateAction(id), -1);
    TCurrentRepairObject current(object.get());
    quiet.Execute(&p);
    // Each action gets a third of the range, and its end is reported rounded: 33.3 as 33, 66.7 as
    // 67, then 100.
    EXPECT_EQ(seen, (std::vector<int32_t>{33, 67, 100}));
}

TEST_F(RepairScripts, StitchingIgnoringOrientationJoinsAFlippedHalf)
{
    // Two halves of a box meeting along a ring; the upper half turned
    // inside out. Respecting orientation leaves the ring open.
    auto halves = [] {
        std::vector<TVector3f> p = meshtest::CubeCorners();
        std::vector<meshtest::Tri> low = {{0, 2, 3}, {0, 3, 1}, {0, 1, 5}, {0, 5, 4}, {2, 6, 7},
                                          {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
        auto m = meshtest::MeshOf(p, low);
        // The top as its own two faces on copies of the corners, reversed.
        std::vector<TVector3f> top = {p[4], p[5], p[6], p[7]};
        // Neighbours facing the same way run along a shared edge in opposite directions. Here the
        // side triangle {0, 5, 4} goes from corner 5 to 4, and the top triangle {0, 3, 1} goes
        // from its 1 to its 0, which are again corners 5 and 4. The directions clash, so only
        // stitching that ignores orientation may join them.
        meshtest::AddTriangles(*m, top, {{0, 3, 1}, {0, 2, 3}});
        return m;
    };
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        repairobjecttest::TContainer c;
        c.Add(halves());
        TQGM_MeshRepairObject object(c.Container);
        TCurrentRepairObject current(&object);
        std::unique_ptr<TRepairAction> a = RepairActionRegistrator().CreateAction(1);
        auto* s = dynamic_cast<TRepairAction_Stitching*>(a.get());
        s->IgnoreOrientation->Value = ignore;
        s->Tolerance->Value = 0.01f;
        a->Execute(nullptr);
        // Demands both outcomes: no open edge when orientation is ignored, and at least one left
        // when it is respected.
        EXPECT_EQ(object.GetBadEdgeCount() == 0, ignore);
        // A single step keeps its copy's memory for the next one; a whole
        // script gives it back at its end.
        EXPECT_TRUE(object.HasSpareCopy());
        TRepairActionList list;
        // The list takes ownership and a is empty afterwards.
        list.Insert(std::move(a), -1);
        list.Execute(nullptr);
        EXPECT_FALSE(object.HasSpareCopy());
    }
}

TEST_F(RepairScripts, FailedSaveLeavesTheOldFile)
{
    TTempFolder dir;
    const std::string f = dir.File("keep.repair");
    // The old content has to be written before the limit is set, as it is itself longer than 100
    // bytes.
    WriteFile(f, kExample);
    TRepairActionHandler h;
    h.CreateDefaultScripts();
    // Every write beyond 100 bytes fails as on a full disk.
    struct sigaction ignore{}, old{};
    // Crossing the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error instead, and the save can report it.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    // Only the soft limit is lowered, so it can be raised again without special rights.
    limit.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Limit and signal handling apply to the whole process, so both are restored before the first
    // check can write any output.
    const std::string error = Message([&] { h.GetList(0)->SaveToFile(f, false); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_NE(error, "");
    EXPECT_EQ(ReadFile(f), kExample);
    // Even with false as second argument, the list takes the new name only when the save succeeds.
    EXPECT_TRUE(h.GetList(0)->FileName.empty());
    // Counts what is left in the folder apart from "." and "..". Just the old file may remain, so
    // a half-written helper file would show up as 2; a folder that cannot be opened gives 0 and
    // fails too.
    int32_t files = 0;
    if (DIR* d = ::opendir(dir.File("").c_str())) {
        while (dirent* e = ::readdir(d))
            files += std::string(e->d_name) != "." && std::string(e->d_name) != ".." ? 1 : 0;
        ::closedir(d);
    }
    EXPECT_EQ(files, 1);
}

TEST_F(RepairScripts, ScriptFolderLoadsWhatReads)
{
    TTempFolder dir;
    ASSERT_TRUE(dir.Valid());
    const std::string shell = dir.File("");
    // The handler learns the folder through this event. The path is captured by value, so the
    // event does not depend on the local string.
    GlobalModuleEventHandler()->RegisterEvent(
        std::make_unique<TModuleGetTextEvent>(EventGetQuarVixShellFolder, [shell] { return shell; }), "main");
    TRepairActionHandler h;
    h.CreateDefaultScripts();
    h.LoadScriptsFromFolder(); // makes the folder
    EXPECT_EQ(h.Count(), 2);
    const std::string folder = shell + "repairscripts/";
    // Three files, of which one may load: the broken one must be passed over without an exception,
    // and the last has the wrong extension although its content is good.
    WriteFile(folder + "good.repair", kExample);
    WriteFile(folder + "broken.repair", "<repairlist><repair><type>1");
    WriteFile(folder + "other.txt", kExample);
    h.LoadScriptsFromFolder();
    // The event is withdrawn before the first ASSERT that follows, which could leave the test
    // early and keep the temporary folder registered.
    GlobalModuleEventHandler()->RegisterEvent(
        std::make_unique<TModuleGetTextEvent>(EventGetQuarVixShellFolder, TModuleGetTextEvent::TMethod()), "main");
    // Two built-in scripts and one file. This stops the test if the third list is absent, since it
    // is used right below.
    ASSERT_EQ(h.Count(), 3);
    EXPECT_EQ(h.GetList(2)->Name, "Stitch and close");
    EXPECT_EQ(h.GetList(2)->FileName, folder + "good.repair");
    // Loading from the folder adds lists but leaves the selection on the first one.
    EXPECT_EQ(h.GetCurrent(), h.GetList(0));
    for (const char* f : {"good.repair", "broken.repair", "other.txt"})
        ::unlink((folder + f).c_str());
    ::rmdir(folder.c_str());
}
