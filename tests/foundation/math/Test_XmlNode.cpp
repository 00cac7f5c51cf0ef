/*
 * Checks a tree of named XML nodes in both directions: building it and writing exact bytes, and
 * parsing text back into nodes. The cases work mainly in memory: Saved writes a tree to a string,
 * Load hands a string to the parser, and ErrorOf turns an exception into its message so that
 * failures compare as text. Numbers, vectors and binary data live as text in child nodes, so both
 * that text and the value read back are checked. Streams are read from their current position, so
 * a stream that was just filled must be rewound before parsing.
 */
#include "foundation/math/Unit_XmlNode.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"

namespace {

std::string Saved(const TXMLFile& F, bool Indent = true)
{
    TMemoryStream m;
    F.SaveToStream(m, Indent);
    return m.DataString();
}

std::unique_ptr<TXMLFile> Load(const std::string& Text, bool AttributesAsChildren = false)
{
    TMemoryStream m;
    m.WriteString(Text);
    // Writing leaves the position at the end; without the rewind the parser would find no bytes
    // and return an empty document instead of the text.
    m.SetPosition(0);
    return TXMLFile::CreateFromStream(m, static_cast<int32_t>(m.Size()), AttributesAsChildren);
}

std::unique_ptr<TXMLFile> LoadFixture(const std::string& Name, bool AttributesAsChildren)
{
    TMemoryStream m;
    m.LoadFromFile(std::string(QV_TEST_DATA_DIR) + "/xml/" + Name);
    m.SetPosition(0);
    // The bytes go to the parser as stored, so it is the parser that must act on the encoding
    // named in the XML declaration.
    return TXMLFile::CreateFromStream(m, static_cast<int32_t>(m.Size()), AttributesAsChildren);
}

// The message of the exception that F raises, or "" when it raises none.
template <typename Fn>
std::string ErrorOf(Fn F)
{
    // Callers compare the result with a non-empty message, so a call that wrongly succeeds fails
    // the check as well.
    try {
        F();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::string FloatText(double V)
{
    TXMLNode n;
    n.SetFloatValue("v", V);
    return n.GetValue("v");
}

std::string Bytes(std::initializer_list<int> B)
{
    // Built byte by byte because a string made from a literal would stop at the first zero byte.
    std::string s;
    for (int b : B) {
        s.push_back(static_cast<char>(b));
    }
    return s;
}

} // namespace

// ------------------------------------------------------------ text form

TEST(XmlNode, SmallDocumentIsByteExact)
{
    TXMLFile f;
    f.Root->SetIntValue("count", 3);
    std::string s = Saved(f);
    EXPECT_EQ(s, "<root>\n\t<count>3</count>\n</root>\n");
    // 7 bytes for the opening line, 18 for the child with its tab, 8 for the closing line; each
    // line ends in a single line feed.
    EXPECT_EQ(s.size(), 33u);
}

TEST(XmlNode, NestedTreeIndentedUnindentedAndCompact)
{
    TXMLFile f;
    f.Root->Name = "part";
    f.Root->SetValue("name", "Gear", true);
    TXMLNode* pos = f.Root->AddChild("position");
    pos->SetFloatValue("x", 0.5);
    pos->AddChild("empty");
    // A node writes either its children or its text, so this value must appear in none of the
    // three forms below.
    f.Root->Value = "not written: the node has children";
    EXPECT_EQ(Saved(f, true), "<part>\n"
                              "\t<name>Gear</name>\n"
                              "\t<position>\n"
                              "\t\t<x>0.5</x>\n"
                              "\t\t<empty></empty>\n"
                              "\t</position>\n"
                              "</part>\n");
    // Switching the indent off removes the tabs but keeps the line feeds; only the compact text
    // drops both.
    EXPECT_EQ(Saved(f, false), "<part>\n<name>Gear</name>\n<position>\n<x>0.5</x>\n<empty></empty>\n</position>\n</part>\n");
    EXPECT_EQ(f.GetCompactText(), "<part><name>Gear</name><position><x>0.5</x><empty></empty></position></part>");

    std::vector<std::string> lines;
    // The 2 is the level of the node's own line, so its children get three tabs.
    pos->WriteToStrings(lines, 2, true);
    EXPECT_EQ(lines, (std::vector<std::string>{"\t\t<position>", "\t\t\t<x>0.5</x>", "\t\t\t<empty></empty>", "\t\t</position>"}));

    TMemoryStream m;
    // Saving an inner node starts again at level 0, however deep it sits in its tree.
    pos->SaveToStream(m);
    EXPECT_EQ(m.DataString(), "<position>\n\t<x>0.5</x>\n\t<empty></empty>\n</position>\n");
}

TEST(XmlNode, SaveToFileWritesTheSameBytes)
{
    TXMLFile f;
    f.Root->SetValue("a", "1", true);
    std::string name = std::string(QV_BINARY_DIR) + "/xmlnode_savetofile.xml";
    f.SaveToFile(name, true);
    TMemoryStream m;
    m.LoadFromFile(name);
    // The file is compared as raw bytes and not parsed, so a newline translated on the way to disk
    // would show.
    EXPECT_EQ(m.DataString(), Saved(f));
    std::remove(name.c_str());
}

TEST(XmlNode, EscapeText)
{
    struct TCase {
        std::string In, Out;
    };
    // Control bytes below 0x20 are dropped except line feed and carriage return, so a tab vanishes
    // and its neighbours join. Double quotes are escaped, apostrophes are not.
    const TCase cases[] = {
        {"x<y & \"", "x&lt;y &amp; &quot;"},
        {"a>b'c", "a&gt;b'c"},
        {"tab\there", "tabhere"},
        {Bytes({'a', 0x01, 0x1F, 0x00, 'b'}), "ab"},
        {"line1\nline2\r", "line1\nline2\r"},
        {Bytes({' ', '~', 0x7F}), Bytes({' ', '~', 0x7F})},
        // Bytes of 0x80 and above pass unchanged: UTF-8 text survives, and
        // a lone Latin-1 byte is not transliterated.
        {"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC"},
        {Bytes({0xE4, 0xC4, 0xDF, 0xFF, 0x80}), Bytes({0xE4, 0xC4, 0xDF, 0xFF, 0x80})},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(XMLEscapeText(c.In), c.Out);
    }
}

TEST(XmlNode, FloatTextTable)
{
    struct TCase {
        double V;
        const char* Text;
    };
    // Very small and very large values switch to an exponent, written without plus sign or leading
    // zeros: 0.00001 and 1e14 stay plain, 0.000001 and 1e15 do not. In plain form the digits
    // before the point count towards 15, a lone 0 included: 1234.5678901234567 keeps 15 - 4 = 11
    // decimals, 1/3 keeps 14. Negative zero loses its sign.
    const TCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {3.0, "3"},
        {-2.25, "-2.25"},
        {123.456, "123.456"},
        {1234.5678901234567, "1234.56789012346"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {0.0000015, "1.5E-6"},
        {-0.0000015, "-1.5E-6"},
        {2.5e16, "2.5E16"},
        {1e15, "1E15"},
        {1e14, "100000000000000"},
        {123456789012345.6, "123456789012346"},
        {1.0 / 3.0, "0.33333333333333"},
        {2.0 / 3.0, "0.66666666666667"},
        {0.000123456789012345678, "0.00012345678901"},
        {static_cast<double>(0.1f), "0.10000000149012"},
        {1e-300, "1E-300"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {99.5, "99.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(FloatText(c.V), c.Text);
    }
    // The general 15-digit form differs below 1: the XML form keeps
    // 15 - k decimals, not 15 significant digits.
    EXPECT_NE(FloatToStr(static_cast<double>(0.1f)), FloatText(static_cast<double>(0.1f)));
}

TEST(XmlNode, FloatTextReadsBack)
{
    const double values[] = {0.5, -2.25, 1234.5678901234567, 1.5e-6, 2.5e16, 1e15, 1e-300,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double v : values) {
        TXMLNode n;
        n.SetFloatValue("v", v);
        // The expected value comes from the stored text and not from v, because the text is
        // rounded: 1234.5678901234567 is kept as 1234.56789012346 and cannot return exactly.
        double expected = 0;
        ASSERT_TRUE(TryStrToFloat(n.GetValue("v"), expected));
        EXPECT_EQ(n.GetFloatValue("v"), expected) << n.GetValue("v");
        EXPECT_EQ(n.GetFloatValueDef("v", 7.0), expected) << n.GetValue("v");
        // Infinity has no digits to lose, so it must come back as the very same value, sign
        // included.
        if (std::isinf(v)) {
            EXPECT_EQ(n.GetFloatValue("v"), v);
        }
    }
    TXMLNode n;
    n.SetFloatValue("nan", std::nan(""));
    // NaN is unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(n.GetFloatValue("nan"))) << n.GetValue("nan");
}

// ------------------------------------------------------------ values

TEST(XmlNode, FindChildReturnsLastMatchAndIsCaseSensitive)
{
    TXMLNode n;
    n.AddChild("a")->Value = "first";
    n.AddChild("b");
    n.AddChild("a")->Value = "second";
    ASSERT_NE(n.FindChild("a", false), nullptr);
    EXPECT_EQ(n.FindChild("a", false)->Value, "second");
    EXPECT_EQ(n.FindChild("A", false), nullptr);
    // The second argument decides what a missing name does: true raises, false gives a null
    // pointer.
    EXPECT_EQ(ErrorOf([&] { n.FindChild("A", true); }), "Value A not found");
    EXPECT_EQ(ErrorOf([&] { n.GetValue("missing"); }), "Value missing not found");

    // With true, SetValue changes the node that FindChild would return, the last match, so index 2
    // changes and index 0 keeps its text.
    n.SetValue("a", "changed", true);
    EXPECT_EQ(n.GetChild(0)->Value, "first");
    EXPECT_EQ(n.GetChild(2)->Value, "changed");
    EXPECT_EQ(n.GetChildCount(), 3);

    // With false it appends even when the name exists: 3 children become 5, and reading finds the
    // later one.
    n.SetValue("c", "1", false);
    n.SetValue("c", "2", false);
    EXPECT_EQ(n.GetChildCount(), 5);
    EXPECT_EQ(n.GetValue("c"), "2");
    // Overwrites the last "c" at index 4; the earlier one at index 3 still holds "1".
    n.SetChildValue("c", "3");
    EXPECT_EQ(n.GetChildCount(), 5);
    EXPECT_EQ(n.GetChild(3)->Value, "1");
    EXPECT_EQ(n.GetValueDef("c", "d"), "3");
    EXPECT_EQ(n.GetValueDef("x", "d"), "d");

    // The pointers are compared to show that the existing node itself is returned, not a copy. The
    // list is now a, b, a, c, c, so a name not yet there is appended at index 5.
    EXPECT_EQ(n.GetOrAddChild("b"), n.GetChild(1));
    TXMLNode* added = n.GetOrAddChild("new");
    EXPECT_EQ(n.GetChild(5), added);
    EXPECT_EQ(added->Name, "new");
}

TEST(XmlNode, GetChildOutOfRangeRaisesListError)
{
    TXMLNode n;
    n.AddChild("a");
    n.AddChild("b");
    // With two children, 2 is the first index past the end.
    for (int32_t i : {-1, 2, 100}) {
        try {
            n.GetChild(i);
            // A call that returns must fail the test; without this line a missing exception would
            // go unnoticed.
            ADD_FAILURE() << i;
        } catch (const EListError& e) {
            EXPECT_EQ(std::string(e.what()), "List index (" + std::to_string(i) + ") out of bounds");
        }
    }
    n.ClearChildren();
    EXPECT_EQ(n.GetChildCount(), 0);
}

TEST(XmlNode, IntValues)
{
    TXMLNode n;
    n.SetIntValue("neg", -7);
    n.SetIntValue("max", 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, and the minus would only be
    // applied afterwards.
    n.SetIntValue("min", -2147483647 - 1);
    EXPECT_EQ(n.GetValue("neg"), "-7");
    EXPECT_EQ(n.GetIntValue("neg"), -7);
    EXPECT_EQ(n.GetIntValue("max"), 2147483647);
    EXPECT_EQ(n.GetIntValue("min"), -2147483647 - 1);
    n.SetIntValue("neg", 12); // overwrites
    EXPECT_EQ(n.GetChildCount(), 3);
    EXPECT_EQ(n.GetIntValue("neg"), 12);

    n.SetValue("bad", "abc", true);
    // One more than the largest 32-bit value: it must be refused, not wrapped to a negative
    // number.
    n.SetValue("big", "2147483648", true);
    n.SetValue("empty", "", true);
    EXPECT_EQ(ErrorOf([&] { n.GetIntValue("bad"); }), "\"abc\" is an invalid integer");
    EXPECT_EQ(ErrorOf([&] { n.GetIntValue("big"); }), "\"2147483648\" is an invalid integer");
    EXPECT_EQ(ErrorOf([&] { n.GetIntValue("gone"); }), "Value gone not found");
    // The default stands in for a missing child only; a child whose text is empty or no integer
    // still raises.
    EXPECT_EQ(ErrorOf([&] { n.GetIntValueDef("empty", 5); }), "\"\" is an invalid integer");
    EXPECT_THROW(n.GetIntValueDef("bad", 5), EConvertError);
    EXPECT_EQ(n.GetIntValueDef("gone", -5), -5);
    EXPECT_EQ(n.GetIntValueDef("neg", 5), 12);
}

TEST(XmlNode, FloatValuesThatAreNoNumber)
{
    TXMLNode n;
    n.SetValue("word", "abc", true);
    n.SetValue("blank", "1 000", true);
    n.SetValue("comma", "1,5", true);
    for (const char* name : {"word", "blank", "comma"}) {
        SCOPED_TRACE(name);
        // The two float getters differ on bad text: the plain one gives 0, the one with a default
        // raises. The integer getters raise in both cases.
        EXPECT_EQ(n.GetFloatValue(name), 0.0);
        EXPECT_EQ(ErrorOf([&] { n.GetFloatValueDef(name, 1.0); }), "\"" + n.GetValue(name) + "\" is an invalid float");
    }
    EXPECT_EQ(ErrorOf([&] { n.GetFloatValue("gone"); }), "Value gone not found");
    // A missing child gives the default after a round trip through its text.
    EXPECT_EQ(n.GetFloatValueDef("gone", 1234.5678901234567), 1234.56789012346);
    EXPECT_EQ(n.GetFloatValueDef("gone", 0.25), 0.25);
    // Asking with a default must not create the missing child.
    EXPECT_EQ(n.GetChildCount(), 3);
}

TEST(XmlNode, VectorValues)
{
    TXMLNode n;
    n.SetVectorValue("pos", 0.1f, -2.5f, 3.0f);
    TXMLNode* pos = n.FindChild("pos", true);
    ASSERT_EQ(pos->GetChildCount(), 3);
    EXPECT_EQ(pos->GetChild(0)->Name, "X");
    EXPECT_EQ(pos->GetChild(1)->Name, "Y");
    EXPECT_EQ(pos->GetChild(2)->Name, "Z");
    // The float is widened to double before it is written, which brings out the digits behind 0.1.
    EXPECT_EQ(pos->GetChild(0)->Value, "0.10000000149012");
    EXPECT_EQ(pos->GetChild(1)->Value, "-2.5");
    float x = 0, y = 0, z = 0;
    n.GetVectorValue("pos", x, y, z);
    // Those 14 decimals are still precise enough to narrow back to the same float, so the
    // comparison can be exact.
    EXPECT_EQ(x, 0.1f);
    EXPECT_EQ(y, -2.5f);
    EXPECT_EQ(z, 3.0f);
    EXPECT_EQ(ErrorOf([&] { n.GetVectorValue("other", x, y, z); }), "Value other not found");
    TXMLNode* part = n.AddChild("partial");
    part->SetFloatValue("X", 1);
    // Only Y is left out, so the message has to name the missing component and not the vector.
    part->SetFloatValue("Z", 1);
    EXPECT_EQ(ErrorOf([&] { n.GetVectorValue("partial", x, y, z); }), "Value Y not found");
}

TEST(XmlNode, CopiesAreDeep)
{
    TXMLNode src("src");
    src.Value = "v";
    src.AddChild("a")->SetIntValue("deep", 1);
    src.AddChild("b");
    auto copy = TXMLNode::CreateCopy(src);
    // Changed after the copy was made; the copy must still hold 1, which a shared child would not.
    src.FindChild("a", true)->SetIntValue("deep", 2);
    EXPECT_EQ(copy->Name, "src");
    EXPECT_EQ(copy->Value, "v");
    ASSERT_EQ(copy->GetChildCount(), 2);
    EXPECT_EQ(copy->GetChild(0)->GetIntValue("deep"), 1);

    TXMLNode target("t");
    target.AddChild("kept");
    // Assign replaces name and value but appends the children, so "kept" stays first. A caller who
    // wants an exact copy has to clear the children beforehand.
    target.Assign(src);
    EXPECT_EQ(target.Name, "src");
    ASSERT_EQ(target.GetChildCount(), 3);
    EXPECT_EQ(target.GetChild(0)->Name, "kept");
    EXPECT_EQ(target.GetChild(1)->GetIntValue("deep"), 2);

    // Copying a node into itself copies its state before the append.
    src.AddChildCopy(src);
    ASSERT_EQ(src.GetChildCount(), 3);
    // The new child holds the two children from before the call; had it taken itself in too, the
    // count would be 3.
    EXPECT_EQ(src.GetChild(2)->GetChildCount(), 2);
    // Since Assign appends, assigning a node to itself doubles its children from 3 to 6. The loop
    // must not run over the ones it is adding.
    src.Assign(src);
    EXPECT_EQ(src.GetChildCount(), 6);
}

// ------------------------------------------------------------ binary text

TEST(XmlNode, Base64Packing)
{
    struct TCase {
        std::string Bytes;
        std::string Text;
    };
    // Each six bytes become eight characters, and the input is zero-filled to n / 6 + 1 groups. So
    // 0 and 3 bytes give one group, while 6 and 7 bytes give two: a multiple of six always gains a
    // whole group of zeros.
    const TCase cases[] = {
        {"", "AAAAAAAA"},
        {Bytes({1, 2, 3}), "BIwAAAAA"},
        {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "////////AAAAAAAA"},
        {Bytes({0, 0, 0, 0, 0, 0, 0x3F}), "AAAAAAAA/AAAAAAA"},
    };
    for (const auto& c : cases) {
        TMemoryStream in;
        in.WriteString(c.Bytes); // position at the end: encoding starts at 0
        EXPECT_EQ(Base64Encode(in), c.Text);
    }
    TMemoryStream six;
    six.WriteString("abcdef");
    std::string t = Base64Encode(six);
    EXPECT_EQ(t.size(), 16u);
    EXPECT_EQ(t.substr(8), "AAAAAAAA");
}

TEST(XmlNode, Base64DecodeGroupsAndErrors)
{
    TMemoryStream out;
    Base64Decode("BIwAAAAAxyz=", out); // 12 characters: one group, the tail ignored
    // Three zero bytes follow the data because the text does not hold the true length; a caller
    // has to know it from elsewhere.
    EXPECT_EQ(out.DataString(), Bytes({1, 2, 3, 0, 0, 0}));

    TMemoryStream bad;
    // Here the equals sign is the eighth character of a full group, so it is decoded and refused.
    // In the call above it lay in the ignored tail.
    EXPECT_EQ(ErrorOf([&] { Base64Decode("BIwAAAA=", bad); }), "Base64 Decryption Error: Unknown Character 61");
    // The byte must be reported unsigned: as a signed char, 0xE4 would read -28 and not 228.
    EXPECT_EQ(ErrorOf([&] { Base64Decode(Bytes({'A', 'A', 'A', 'A', 'A', 'A', 'A', 0xE4}), bad); }),
              "Base64 Decryption Error: Unknown Character 228");

    // Every byte value survives, padded up to the next multiple of six.
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    TMemoryStream in;
    in.WriteString(all);
    TXMLNode n;
    n.SetBinaryValue("data", in);
    // 256 / 6 + 1 = 43 groups make 344 characters, which decode to 43 * 6 = 258 bytes.
    EXPECT_EQ(n.GetValue("data").size(), 8u * (256 / 6 + 1));
    TMemoryStream back;
    back.WriteString("pre");
    // Decoding writes at the stream's current position, so the bytes already there stay in front.
    n.GetBinaryValue("data", back);
    EXPECT_EQ(back.DataString(), "pre" + all + std::string(258 - 256, '\0'));
}

// ------------------------------------------------------------ reading

TEST(XmlFile, ReadsSimpleDocuments)
{
    auto f = Load("<a><b>1</b></a>");
    EXPECT_EQ(f->Root->Name, "a");
    ASSERT_EQ(f->Root->GetChildCount(), 1);
    EXPECT_EQ(f->Root->GetChild(0)->Name, "b");
    EXPECT_EQ(f->Root->GetChild(0)->Value, "1");

    // Input without an element is no error: the file keeps its default root, named "root" and
    // without children.
    for (const char* empty : {"", "   \n\t", "<!-- only a comment -->", "<?xml version=\"1.0\"?>\n"}) {
        auto e = Load(empty);
        EXPECT_EQ(e->Root->Name, "root") << empty;
        EXPECT_EQ(e->Root->GetChildCount(), 0);
    }
}

TEST(XmlFile, SingleEmptyElementIsTheRoot)
{
    auto f = Load("<reply/>");
    EXPECT_EQ(f->Root->Name, "reply");
    EXPECT_EQ(f->Root->GetChildCount(), 0);
    auto g = Load("<?xml version=\"1.0\"?>\n<reply status=\"ok\" />\n", true);
    EXPECT_EQ(g->Root->Name, "reply");
    EXPECT_EQ(g->Root->GetValue("status"), "ok");
}

TEST(XmlFile, RoundTripIsByteIdentical)
{
    TXMLFile f;
    TXMLNode* part = f.Root->AddChild("part");
    part->SetIntValue("id", 7);
    part->SetValue("name", "x<y & \"z\" > w", true);
    part->SetValue("utf8", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xE6\x97\xA5", true);
    part->SetFloatValue("scale", 0.0000015);
    part->SetVectorValue("pos", 1.5f, -2.0f, 0.1f);
    part->AddChild("empty");
    // The second node of the same name must stay separate. FindChild then gives this later one,
    // which is why the first is fetched by index below.
    f.Root->AddChild("part")->SetValue("name", "second", true);
    std::string text = Saved(f);
    auto g = Load(text);
    EXPECT_EQ(Saved(*g), text);
    EXPECT_EQ(g->Root->FindChild("part", true)->GetValue("name"), "second");
    const TXMLNode* first = g->Root->GetChild(0);
    EXPECT_EQ(first->GetValue("name"), "x<y & \"z\" > w");
    EXPECT_EQ(first->GetValue("utf8"), "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xE6\x97\xA5");
    EXPECT_EQ(first->GetFloatValue("scale"), 1.5e-6);
    EXPECT_EQ(first->GetIntValue("id"), 7);
    // The line feeds and tabs between elements are not part of the tree, so the compact text must
    // give the same tree and, saved again, the same bytes.
    auto compact = Load(f.GetCompactText());
    EXPECT_EQ(Saved(*compact), text);
}

TEST(XmlFile, TextNormalisation)
{
    TXMLFile f;
    f.Root->SetValue("lf", "one\ntwo", true);
    f.Root->SetValue("blanks", "  padded   inner  ", true);
    f.Root->SetValue("tab", "a\tb", true);
    std::string text = Saved(f);
    EXPECT_NE(text.find("<lf>one\ntwo</lf>"), std::string::npos);
    EXPECT_NE(text.find("<tab>ab</tab>"), std::string::npos);
    // Writing and reading treat blanks differently: the writer keeps line feeds and runs of
    // blanks, the reader turns each run into one blank and trims the ends. Such text does not
    // survive a round trip unchanged.
    auto g = Load(text);
    EXPECT_EQ(g->Root->GetValue("lf"), "one two");
    EXPECT_EQ(g->Root->GetValue("blanks"), "padded inner");
    EXPECT_EQ(g->Root->GetValue("tab"), "ab");

    // Comments, processing instructions and CDATA split the text into pieces; each piece is
    // trimmed and they are joined with nothing between, so the blanks around y and z are lost.
    // CDATA content is dropped.
    auto h = Load("<a>x<!-- c -->y <?pi data?> z<![CDATA[ignored <b> ]]>w\r\n\t</a>");
    EXPECT_EQ(h->Root->Value, "xyzw");
    // Trimming applies to blanks written as such; a blank given as a character reference counts as
    // content and stays.
    auto r = Load("<a> &#32;kept&#x20; </a>");
    EXPECT_EQ(r->Root->Value, " kept ");
}

TEST(XmlFile, EntitiesAndCharacterReferences)
{
    auto f = Load("<a t=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;\">&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#228;&#x20AC;&#x1F600;</a>",
                  true);
    // References beyond ASCII come out as UTF-8 of two, three and four bytes.
    EXPECT_EQ(f->Root->Value, "<>&\"'AB\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(f->Root->GetValue("t"), "<>&\"'AB");
    auto g = Load("<a v=\"x\ty\nz\"/>", true);
    EXPECT_EQ(g->Root->GetValue("v"), "x y z");
}

TEST(XmlFile, DoctypeEntitiesAreNeverExpanded)
{
    // Declared entities are skipped with the DOCTYPE; a reference to one is
    // refused, so nested declarations cannot blow the document up.
    const std::string laughs = "<?xml version=\"1.0\"?>\n"
                               "<!DOCTYPE lolz [\n"
                               " <!ENTITY lol \"lol\">\n"
                               " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
                               " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
                               "]>\n";
    EXPECT_EQ(ErrorOf([&] { Load(laughs + "<lolz>&lol3;</lolz>"); }), "xml parse error");
    EXPECT_EQ(ErrorOf([&] { Load(laughs + "<lolz a=\"&lol;\"/>", true); }), "xml parse error");
    // The same declarations load when nothing refers to them, so it is the reference that is
    // refused and not the DOCTYPE.
    auto f = Load(laughs + "<lolz>plain</lolz>");
    EXPECT_EQ(f->Root->Name, "lolz");
    EXPECT_EQ(f->Root->Value, "plain");
}

TEST(XmlFile, StartEndAndTextErrors)
{
    // Attribute syntax is checked even though Load drops attributes by default. The twenty-digit
    // reference exceeds 64 bits, so it must be caught while its digits are added up and not wrap
    // into a valid character.
    const char* bad[] = {
        "</a>",              // stray end tag
        "<a></b>",           // mismatched end tag
        "text",              // text outside any element
        "<a>x</a>y",         // text after the root
        "<a><b></a></b>",    // crossed
        "<a x=1/>",          // unquoted attribute
        "<a x='1' x='2'/>",  // repeated attribute
        "<a x='1'y='2'/>",   // no blank between attributes
        "<a x='<'/>",        // '<' in an attribute value
        "<a>&foo;</a>",      // unknown entity
        "<a>&amp</a>",       // reference without ';'
        "<a>& b</a>",        // bare ampersand
        "<a>&#0;</a>",       // not a character
        "<a>&#xD800;</a>",   // surrogate
        "<a>&#x110000;</a>", // beyond Unicode
        "<a>&#;</a>",
        "<a>&#99999999999999999999;</a>",
        "<a>]]></a>",
        "<a>\x01</a>",
        "< a/>",
        "<1a/>",
        "<a/ >",
        "<a><!DOCTYPE x></a>",
        "<a></a><!DOCTYPE x>",
        "<!DOCTYPE x><!DOCTYPE x><a/>",
        "<a><!-- x -- y --></a>",
        "<a><!ELEMENT a ANY></a>",
        "<![CDATA[x]]><a/>",
        "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>",
        "<a><?xml version=\"1.0\"?></a>",
        "<a><?pi?x?></a>",
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
        "<?xml encoding=\"UTF-8\"?><a/>",
        "<?xml version=\"2.0\"?><a/>",
        "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
        "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><a/>",
        "<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>",
    };
    for (const char* doc : bad) {
        // All entries raise the same message, so this trace is what tells which document failed.
        SCOPED_TRACE(doc);
        EXPECT_EQ(ErrorOf([&] { Load(doc); }), "xml parse error");
    }
}

// XML names may not begin with a digit, and "1a" is refused above. Element names made of digits
// alone are the exception, because the writer puts them out and its files must load again.
TEST(XmlFile, BareDecimalElementNamesAreReadBack)
{
    // As the element tree writes lists keyed by ids.
    TXMLNode values("values");
    values.SetFloatValue("12", 1.5);
    values.SetFloatValue("3", 2.0);
    TXMLFile out;
    out.Root->AddChildCopy(values);
    const std::unique_ptr<TXMLFile> in = Load(Saved(out));
    ASSERT_EQ(in->Root->GetChildCount(), 1);
    const TXMLNode* v = in->Root->GetChild(0);
    ASSERT_EQ(v->GetChildCount(), 2);
    EXPECT_EQ(v->GetChild(0)->Name, "12");
    EXPECT_EQ(v->GetChild(1)->Name, "3");
    EXPECT_DOUBLE_EQ(v->GetFloatValue("3"), 2.0);
    // Attribute names stay strict.
    EXPECT_EQ(ErrorOf([&] { Load("<a 1='x'/>"); }), "xml parse error");
}

TEST(XmlFile, TruncatedDocumentsRaise)
{
    const std::string full = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"x\">]>\n"
                             "<a k=\"v\"><!-- note --><b>1 &amp; 2</b><?pi x?><c/><![CDATA[z]]></a>";
    // Every proper prefix that ends inside the root element, or inside any
    // markup before it, is refused: it is either cut inside markup or leaves
    // elements open.
    size_t rootStart = full.find("<a ");
    // Starts at 1 because no text at all is a valid empty document, and stops short of the full
    // text, which must load.
    for (size_t n = 1; n < full.size(); ++n) {
        std::string prefix = full.substr(0, n);
        // Up to rootStart the prefix holds no byte of the root element, so an end in a closing
        // bracket or line feed may leave a document without elements.
        bool complete = n <= rootStart && (prefix.back() == '>' || prefix.back() == '\n');
        if (complete) {
            continue; // declaration and DOCTYPE alone: an empty document
        }
        SCOPED_TRACE(prefix);
        EXPECT_EQ(ErrorOf([&] { Load(prefix); }), "xml parse error");
    }
    auto f = Load(full);
    EXPECT_EQ(f->Root->GetValue("b"), "1 & 2");
    // The children are b and c; the comment, the processing instruction and the CDATA section add
    // none.
    EXPECT_EQ(f->Root->GetChildCount(), 2);
}

TEST(XmlFile, ByteCountPositionAndZeroByte)
{
    const std::string doc = "<a><b>1</b></a>";
    TMemoryStream m;
    m.WriteString("junk" + doc + "tail");
    m.SetPosition(4);
    // Reading begins behind "junk", and the count of 15 bytes stops it before "tail".
    auto f = TXMLFile::CreateFromStream(m, static_cast<int32_t>(doc.size()), false);
    EXPECT_EQ(f->Root->GetValue("b"), "1");
    // A count beyond the stream reads what there is.
    m.SetPosition(4);
    EXPECT_EQ(ErrorOf([&] { TXMLFile::CreateFromStream(m, 1 << 30, false); }), "xml parse error"); // "tail" is text
    TMemoryStream z;
    z.WriteString(doc + std::string(1, '\0') + "<garbage");
    z.SetPosition(0);
    // A zero byte ends the document even though the count goes on, so the broken tag behind it is
    // never parsed.
    auto g = TXMLFile::CreateFromStream(z, 1 << 30, false);
    EXPECT_EQ(g->Root->Name, "a");
    // Too few bytes: the document is cut short.
    m.SetPosition(4);
    // 14 of the 15 bytes: the last closing bracket is missing.
    EXPECT_EQ(ErrorOf([&] { TXMLFile::CreateFromStream(m, static_cast<int32_t>(doc.size()) - 1, false); }),
              "xml parse error");
    m.SetPosition(0);
    // A count of zero or less reads nothing, so the "junk" at this position raises no error and
    // the default root remains.
    auto e = TXMLFile::CreateFromStream(m, 0, false);
    EXPECT_EQ(e->Root->Name, "root");
    m.SetPosition(0);
    auto neg = TXMLFile::CreateFromStream(m, -5, false);
    EXPECT_EQ(neg->Root->Name, "root");
}

TEST(XmlFile, AttributesAsChildren)
{
    const std::string doc = "<r><a x=\"1\" y='two'/><b z=\"3\">t</b></r>";
    auto f = Load(doc, true);
    const TXMLNode* a = f->Root->FindChild("a", true);
    ASSERT_EQ(a->GetChildCount(), 2);
    EXPECT_EQ(a->GetValue("x"), "1");
    EXPECT_EQ(a->GetValue("y"), "two");
    const TXMLNode* b = f->Root->FindChild("b", true);
    EXPECT_EQ(b->GetValue("z"), "3");
    // This node now has a child and a text. Saving it would lose the text, since a node with
    // children writes only those.
    EXPECT_EQ(b->Value, "t");
    EXPECT_TRUE(f->AttributesAsChildren);

    auto g = Load(doc, false);
    EXPECT_EQ(g->Root->FindChild("a", true)->GetChildCount(), 0);
    EXPECT_FALSE(g->AttributesAsChildren);
}

TEST(XmlFile, LaterTopLevelElementReplacesEarlier)
{
    auto f = Load("<a>1</a>\n<b>2</b>");
    // Several top-level elements are accepted and the last one becomes the root, also when it is
    // self-closing as below.
    EXPECT_EQ(f->Root->Name, "b");
    EXPECT_EQ(f->Root->Value, "2");
    auto g = Load("<a>1</a><c/>");
    EXPECT_EQ(g->Root->Name, "c");
}

TEST(XmlFile, NestingDepthIsLimited)
{
    auto nested = [](size_t depth) {
        std::string s;
        for (size_t i = 0; i < depth; ++i) {
            s += "<n>";
        }
        for (size_t i = 0; i < depth; ++i) {
            s += "</n>";
        }
        return s;
    };
    auto f = Load(nested(TXMLFile::MaxDepth));
    // Starts at 1 for the root, which counts as a level itself.
    size_t depth = 1;
    for (const TXMLNode* n = f->Root.get(); n->GetChildCount() > 0; n = n->GetChild(0)) {
        ++depth;
    }
    EXPECT_EQ(depth, TXMLFile::MaxDepth);
    EXPECT_EQ(ErrorOf([&] { Load(nested(TXMLFile::MaxDepth + 1)); }), "xml parse error");
    // Attributes turned into children count as one level more, so that a
    // tree that was read can always be written and read again.
    std::string withAttribute = nested(TXMLFile::MaxDepth);
    // The innermost element is the only place where an opening tag is followed directly by its end
    // tag, so the search finds the deepest node; 7 is the length of that pair.
    withAttribute.replace(withAttribute.find("<n></n>"), 7, "<n a=\"1\"></n>");
    EXPECT_EQ(Load(withAttribute, false)->Root->Name, "n");
    EXPECT_EQ(ErrorOf([&] { Load(withAttribute, true); }), "xml parse error");
    // One level fewer leaves room for the attribute: as a child it brings the tree to exactly
    // MaxDepth, and after saving, when it is a real element, the text still loads.
    std::string shallower = nested(TXMLFile::MaxDepth - 1);
    shallower.replace(shallower.find("<n></n>"), 7, "<n a=\"1\"></n>");
    auto g = Load(shallower, true);
    TMemoryStream again;
    g->SaveToStream(again, true);
    again.SetPosition(0);
    EXPECT_NO_THROW(TXMLFile::CreateFromStream(again, static_cast<int32_t>(again.Size()), false));
    EXPECT_EQ(ErrorOf([&] { Load(std::string(100000, '<') ); }), "xml parse error");
    std::string deepOpen;
    for (int i = 0; i < 100000; ++i) {
        deepOpen += "<n>";
    }
    // A hundred thousand open elements must end in the ordinary parse error and not exhaust the
    // stack.
    EXPECT_EQ(ErrorOf([&] { Load(deepOpen); }), "xml parse error");
}

TEST(XmlFile, EncodingsOfOtherProducers)
{
    // UTF-8, or no encoding at all: bytes pass unchanged, also characters
    // that have no single-byte form.
    const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC \xC3\xA4";
    for (const char* decl : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version='1.0' encoding='utf-8'?>",
                             "<?xml version=\"1.0\"?>", ""}) {
        SCOPED_TRACE(decl);
        auto f = Load(std::string(decl) + "<a>" + utf8 + "</a>");
        EXPECT_EQ(f->Root->Value, utf8);
    }
    // The byte order mark is skipped; it is neither text before the root nor part of its value.
    auto bom = Load("\xEF\xBB\xBF<a>x</a>");
    EXPECT_EQ(bom->Root->Value, "x");
    // Single-byte documents become UTF-8.
    auto latin = Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"\xE4\">\xC4\x80\xFF</a>", true);
    // In ISO-8859-1 each byte is its own code point, so 0x80 becomes U+0080, written as C2 80.
    EXPECT_EQ(latin->Root->Value, "\xC3\x84\xC2\x80\xC3\xBF");
    EXPECT_EQ(latin->Root->GetValue("n"), "\xC3\xA4");
    auto cp = Load("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80\x9F\xE4</a>");
    // In windows-1252 the same byte 0x80 is the euro sign, U+20AC, so the two encodings need
    // different tables.
    EXPECT_EQ(cp->Root->Value, "\xE2\x82\xAC\xC5\xB8\xC3\xA4");
}

// ------------------------------------------------------------ other producers

// The fixtures of tests/data/xml were written by libxml2's xmllint
// (`xmllint --format`, also with `--encode ISO-8859-1`) and by Python's
// xml.etree.ElementTree (write with xml_declaration=True in utf-8,
// us-ascii and iso-8859-1) from one source document each.
TEST(XmlFile, ReadsXmllintOutput)
{
    for (const char* name : {"xmllint_utf8.xml", "xmllint_latin1.xml"}) {
        SCOPED_TRACE(name);
        auto f = LoadFixture(name, true);
        const TXMLNode* r = f->Root.get();
        EXPECT_EQ(r->Name, "project");
        EXPECT_EQ(r->GetValue("version"), "2");
        EXPECT_EQ(r->GetValue("name"), "Bracket & Co");
        ASSERT_EQ(r->GetChildCount(), 6); // version, name, part, part, empty, text
        const TXMLNode* part = r->GetChild(2);
        EXPECT_EQ(part->Name, "part");
        EXPECT_EQ(part->GetValue("id"), "7");
        EXPECT_EQ(part->GetValue("uuid"), "{0A1B}");
        // Latin-1 has no byte for the euro sign or the Japanese characters, so that file must hold
        // them as character references; both files have to give the same text.
        EXPECT_EQ(part->GetValue("name"), "Gear \xC3\xA4 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC");
        EXPECT_EQ(part->GetValue("notes"), ""); // CDATA gives no text
        // FindChild gives the last match, so this is the second part, with id 8, and not the one
        // at index 2.
        EXPECT_EQ(r->FindChild("part", true)->GetIntValue("id"), 8);
        EXPECT_EQ(r->FindChild("empty", true)->GetChildCount(), 0);
        EXPECT_EQ(r->GetValue("text"), "a < b AB \"q\" 's'");
    }
    auto plain = LoadFixture("xmllint_utf8.xml", false);
    // Without the flag the root's two attributes, version and name, are left out: 6 - 2 = 4.
    EXPECT_EQ(plain->Root->GetChildCount(), 4);
}

TEST(XmlFile, ReadsPythonElementTreeOutput)
{
    // The three encodings must all lead to the same tree, so one set of checks serves them all.
    for (const char* name : {"python_utf8.xml", "python_ascii.xml", "python_latin1.xml"}) {
        SCOPED_TRACE(name);
        auto f = LoadFixture(name, true);
        const TXMLNode* r = f->Root.get();
        EXPECT_EQ(r->Name, "reply");
        EXPECT_EQ(r->GetValue("status"), "ok");
        EXPECT_EQ(r->GetIntValue("version"), 2);
        EXPECT_EQ(r->GetValue("message"), "Gr\xC3\xB6\xC3\x9F" "e <10> & \"fine\"");
        const TXMLNode* file = r->FindChild("file", true);
        EXPECT_EQ(file->GetIntValue("id"), 42);
        EXPECT_EQ(file->GetValue("name"), "part one.stl");
        EXPECT_EQ(file->GetValue("size"), "1 024");
        EXPECT_EQ(file->GetFloatValue("size"), 0.0); // a blank: no number
        EXPECT_EQ(file->GetValue("checksum"), "a9f3");
        EXPECT_NE(r->FindChild("empty", false), nullptr);
        // The two attributes status and version, then message, file and empty.
        EXPECT_EQ(r->GetChildCount(), 5);
    }
}
