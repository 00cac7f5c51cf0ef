// The primitive framework: setting kinds with their clamps and text forms,
// the font text form, rows, the entity's look-ups and messages, stored
// defaults in the settings file, and the registry.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_Config_Registry.h"
#include "app/services/Unit_XMLRegistry.h"
#include "modules/primitives/Unit_QGPrimitive_Box.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"

using primtest::TBarePrimitive;

namespace {

// Runs F and returns the text of the Exception it throws. The fixed answer for the case without
// one makes a missing exception show up as an ordinary text mismatch. Anything thrown that is not
// an Exception passes through to the test framework.
std::string MessageOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const Exception& E) {
        return E.what();
    }
    return "(no exception)";
}

class PrimitiveEntity : public ::testing::Test {
protected:
    // The language is loaded before the primitive is made, since its name
    // falls back to the caption of the language at construction.
    struct TEnglish {
        // Done in the constructor of a member, because P is constructed with the fixture and SetUp
        // would run too late for it.
        TEnglish() { primtest::LoadEnglish(); }
    } English;
    // Its name is "bare", which appears in messages, while its caption is "Box", which the name
    // setting falls back to.
    TBarePrimitive P;
};

} // namespace

// ---- setting kinds ---------------------------------------------------------------

TEST_F(PrimitiveEntity, IntegerSettingClampsMaximumFirst)
{
    // The range is 0 to 16777215; the cases step just outside both ends and to the limits of the
    // type.
    TQGPrimitive_EntitySetting_Integer S(&P, "i", 5, 0, 16777215);
    const struct {
        int32_t In, Out;
    } Cases[] = {{-1, 0}, {16777216, 16777215}, {42, 42}, {INT32_MIN, 0}, {INT32_MAX, 16777215}};
    for (const auto& C : Cases) {
        S.SetValue(C.In);
        EXPECT_EQ(S.GetValue(), C.Out) << C.In;
    }
    // Minimum above maximum: everything above the maximum becomes the maximum.
    TQGPrimitive_EntitySetting_Integer Crossed(&P, "c", 5, 10, 3);
    // With minimum 10 and maximum 3, a value of 100 is cut to 3 and not raised to 10 afterwards:
    // one limit applies, and the maximum is tested first.
    EXPECT_EQ(Crossed.Clamp(100), 3);
    EXPECT_EQ(Crossed.Clamp(1), 10);
}

TEST_F(PrimitiveEntity, IntegerAndStringListTextForms)
{
    TQGPrimitive_EntitySetting_Integer S(&P, "i", 7, -100, 100);
    // "abc", the empty text and "3.5" are no whole numbers and give the default 7, whereas "1000"
    // is read and then clamped to 100.
    const struct {
        const char* Text;
        int32_t Value;
    } Cases[] = {{"-12", -12}, {"99", 99}, {"abc", 7}, {"1000", 100}, {"", 7}, {"3.5", 7}};
    for (const auto& C : Cases) {
        // Set to 0 first, so that a 7 afterwards proves the default was written and the old value
        // was not simply kept.
        S.SetValue(0);
        S.SetValueAsText(C.Text);
        EXPECT_EQ(S.GetValue(), C.Value) << C.Text;
    }
    S.SetValue(-5);
    EXPECT_EQ(S.GetValueAsText(), "-5");
    EXPECT_EQ(S.GetDefaultAsText(), "7");

    TQGPrimitive_EntitySetting_StringList L(&P, "l", 0, {"KEY_A", "KEY_B", "KEY_C"});
    // A text may be an index or a key. Index 7 and index -1 are out of range and KEY_X is unknown,
    // so all three give the default index 0; KEY_B gives 1.
    const struct {
        const char* Text;
        int32_t Index;
    } ListCases[] = {{"2", 2}, {"7", 0}, {"KEY_B", 1}, {"KEY_X", 0}, {"-1", 0}};
    for (const auto& C : ListCases) {
        // Starts from 1, so that a 0 can only come from the text or the default.
        L.SetValue(1);
        L.SetValueAsText(C.Text);
        EXPECT_EQ(L.GetValue(), C.Index) << C.Text;
    }
    L.SetValue(2);
    // The text form is the index, not the key, so the order of the items decides what a stored
    // text means.
    EXPECT_EQ(L.GetValueAsText(), "2");
    EXPECT_EQ(L.GetItemText(9), "KEY_A"); // the default index
    EXPECT_EQ(L.IndexOf("KEY_C"), 2);
    EXPECT_EQ(L.IndexOf("key_c"), -1);
}

TEST_F(PrimitiveEntity, FloatSettingTextForms)
{
    TQGPrimitive_EntitySetting_Float S(&P, "f", 100.0f, 0.001f, 10000.0f, 3);
    EXPECT_EQ(S.GetFormatText(), "%.3f");
    EXPECT_EQ(S.GetValueAsText(), "100.000");
    // A comma counts as the decimal point, but "1,000.5" with both signs is refused. Refused or
    // non-finite texts give the default 100, including "1e39", which is too large for a float.
    // "1e5" is finite and therefore clamped to 10000, and "-3" to 0.001.
    const struct {
        const char* Text;
        float Value;
    } Cases[] = {{"12,5", 12.5f},  {"12.5", 12.5f},   {"abc", 100.0f},  {"inf", 100.0f},    {"nan", 100.0f},
                 {"-inf", 100.0f}, {"1e39", 100.0f},  {"0x10", 100.0f}, {"1e5", 10000.0f},  {"-3", 0.001f},
                 {"", 100.0f},     {"1,000.5", 100.0f}, {" 7 ", 7.0f},  {"1e-3", 0.001f}};
    for (const auto& C : Cases) {
        S.SetValue(50.0f);
        S.SetValueAsText(C.Text);
        EXPECT_FLOAT_EQ(S.GetValue(), C.Value) << C.Text;
        EXPECT_TRUE(std::isfinite(S.GetValue()));
    }
    // Set directly, a NaN ends at the minimum 0.001, unlike the text "nan", which gives the
    // default 100.
    S.SetValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(S.GetValue(), 0.001f) << "a NaN never gets in";
    S.SetValue(2.0f / 3.0f);
    // The text form rounds to three decimals and does not cut: 0.66667 becomes 0.667.
    EXPECT_EQ(S.GetValueAsText(), "0.667");
}

TEST_F(PrimitiveEntity, SetMaximumAndMinimumFollowTheValue)
{
    TQGPrimitive_EntitySetting_Float S(&P, "f", 50.0f, 0.0f, 100.0f, 2);
    S.SetValue(80.0f);
    // A limit that would shut out the current value is refused as a whole; the value is not moved
    // to fit it.
    S.SetMaximum(60.0f); // below the value: unchanged
    EXPECT_FLOAT_EQ(S.GetMaximum(), 100.0f);
    S.SetMaximum(90.0f);
    EXPECT_FLOAT_EQ(S.GetMaximum(), 90.0f);
    // The default 50 lies clear of the new maximum 90 and is left alone.
    EXPECT_FLOAT_EQ(S.GetDefault(), 50.0f);

    // Lowering the maximum to exactly the default moves the default to the value.
    S.SetValue(40.0f);
    // Value 40 and default 50: the new maximum is allowed, but it touches the default, which then
    // takes over the value 40.
    S.SetMaximum(50.0f);
    EXPECT_FLOAT_EQ(S.GetMaximum(), 50.0f);
    EXPECT_FLOAT_EQ(S.GetDefault(), 40.0f);

    S.SetMinimum(45.0f); // above the value: unchanged
    EXPECT_FLOAT_EQ(S.GetMinimum(), 0.0f);
    // A minimum equal to the value is still accepted; only one above it is refused.
    S.SetMinimum(40.0f);
    EXPECT_FLOAT_EQ(S.GetMinimum(), 40.0f);
    EXPECT_FLOAT_EQ(S.GetDefault(), 40.0f);

    TQGPrimitive_EntitySetting_Integer I(&P, "i", 5, 0, 10);
    I.SetValue(3);
    I.SetMinimum(5); // the default sits on the new minimum? the value does not reach it
    EXPECT_EQ(I.GetMinimum(), 0);
    I.SetMinimum(2);
    EXPECT_EQ(I.GetMinimum(), 2);
    // The maximum meets the default 5, so the default becomes the current value 3, the same rule
    // as for floats.
    I.SetMaximum(5);
    EXPECT_EQ(I.GetMaximum(), 5);
    EXPECT_EQ(I.GetDefault(), 3);
}

TEST_F(PrimitiveEntity, TextPathAndFileSettings)
{
    // An empty text that is not allowed throws at construction, while the same text given to
    // SetValue later is ignored and the old value stays.
    EXPECT_EQ(MessageOf([&] { TQGPrimitive_EntitySetting_Text T(&P, "t", "", false); }),
              "primitive text setting (t) no empty Value allowed");
    TQGPrimitive_EntitySetting_Text T(&P, "t", "abc", false);
    T.SetValue("");
    EXPECT_EQ(T.GetValue(), "abc");
    TQGPrimitive_EntitySetting_Text Empty(&P, "e", "x", true);
    Empty.SetValue("");
    EXPECT_EQ(Empty.GetValue(), "");

    const std::string Tmp = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(MessageOf([&] { TQGPrimitive_EntitySetting_Path S(&P, "p", "", true); }),
              "primitive path setting (p) no empty value allowed");
    EXPECT_EQ(MessageOf([&] { TQGPrimitive_EntitySetting_Path S(&P, "p", "/no/such/folder", true); }),
              "primitive path setting (p): path dosen`t exsit (/no/such/folder)");
    TQGPrimitive_EntitySetting_Path Path(&P, "p", Tmp, true);
    // With the existence check on, a missing folder is ignored after construction, without an
    // exception. Loose below has the check off and takes the same text.
    Path.SetValue("/no/such/folder");
    EXPECT_EQ(Path.GetValue(), Tmp);
    TQGPrimitive_EntitySetting_Path Loose(&P, "q", "", false);
    Loose.SetValue("/no/such/folder");
    EXPECT_EQ(Loose.GetValue(), "/no/such/folder");

    EXPECT_EQ(MessageOf([&] { TQGPrimitive_EntitySetting_File S(&P, "f", "", true); }),
              "primitive file setting (f) no empty value allowed");
    EXPECT_EQ(MessageOf([&] { TQGPrimitive_EntitySetting_File S(&P, "f", "/no/such/file", true); }),
              "primitive file setting (f): file dosen`t exsit (/no/such/file)");
    TQGPrimitive_EntitySetting_File F(&P, "f", "x.stl", false);
    EXPECT_EQ(F.GetFilter(), "all files|*.*");
    EXPECT_EQ(F.GetFilterCount(), 1);
    EXPECT_EQ(F.GetDialogOptions(), 0u);
    // A filter is made of pairs of description and pattern, so the number of bars must be odd. Two
    // bars make three parts; three bars, as below, make two pairs.
    F.SetFilter("a|b|c"); // two bars: ignored
    EXPECT_EQ(F.GetFilter(), "all files|*.*");
    F.SetFilter("STL|*.stl|OBJ|*.obj");
    EXPECT_EQ(F.GetFilterCount(), 2);
    // With two pairs the accepted indices are 0 to 2. Both 3 and -1 read back 2, the value stored
    // just before them, so the order of the cases matters.
    const struct {
        int32_t In, Stored;
    } Indices[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {-1, 2}};
    for (const auto& C : Indices) {
        F.SetFilterIndex(C.In);
        EXPECT_EQ(F.GetFilterIndex(), C.Stored) << C.In;
    }
    const std::string Existing = Tmp + "/qv_primitive_file_setting.txt";
    // The stream is a temporary that closes at the end of the statement, so the file is on disk
    // before Must is constructed and checks for it.
    std::ofstream(Existing) << "x";
    TQGPrimitive_EntitySetting_File Must(&P, "m", Existing, true);
    Must.SetDialogOptions(0);
    // A setting whose file must exist keeps both flags even when the options are set to 0; F above
    // has no such demand and reports 0.
    EXPECT_EQ(Must.GetDialogOptions(), QGPrimitiveDialogPathMustExist | QGPrimitiveDialogFileMustExist);
    Must.SetValue("/no/such/file");
    EXPECT_EQ(Must.GetValue(), Existing);
    std::filesystem::remove(Existing);
}

TEST_F(PrimitiveEntity, FontTextForm)
{
    TQGPrimitive_FontDescription D = DefaultFontDescription();
    D.FaceName = "Serif";
    D.Style = QGPrimitiveFontBold | QGPrimitiveFontUnderline;
    const std::string Text = QGPrimitiveFontToText(14, D);
    EXPECT_EQ(Text, "Serif|1|0|-16|0|0|BS|14");
    int32_t Size = 0;
    TQGPrimitive_FontDescription Back;
    QGPrimitiveTextToFont(Text, Size, Back);
    EXPECT_EQ(Back, D);
    EXPECT_EQ(Size, 14);

    D.Style = QGPrimitiveFontItalic | QGPrimitiveFontStrikeOut;
    // A size of 0 is written as the default 12.
    EXPECT_EQ(QGPrimitiveFontToText(0, D), "Serif|1|0|-16|0|0|IU|12");

    // A text with the face alone is valid: the missing fields take their defaults, and Size, still
    // 14 from before, is overwritten with 12.
    QGPrimitiveTextToFont("Mono", Size, Back);
    TQGPrimitive_FontDescription Expected = DefaultFontDescription();
    Expected.FaceName = "Mono";
    EXPECT_EQ(Back, Expected);
    EXPECT_EQ(Size, 12);

    // Each field is judged by itself. The face is cut from 40 to 31 characters, "x", "y" and "z"
    // are no numbers and give defaults, while 2, 3 and 4 are kept. Style letters may come in any
    // order, and the unknown Z is skipped.
    QGPrimitiveTextToFont(std::string(40, 'x') + "|x|2|y|3|4|SBZ|z", Size, Back);
    EXPECT_EQ(Back.FaceName, std::string(31, 'x'));
    EXPECT_EQ(Back.CharSet, Expected.CharSet);
    EXPECT_EQ(Back.Orientation, 2);
    EXPECT_EQ(Back.Height, Expected.Height);
    EXPECT_EQ(Back.Pitch, 3);
    EXPECT_EQ(Back.Quality, 4);
    EXPECT_EQ(Back.Style, QGPrimitiveFontBold | QGPrimitiveFontUnderline);
    EXPECT_EQ(Size, 12);

    // The setting round-trips its value through the text form.
    TQGPrimitive_EntitySetting_Font S(&P, "font", DefaultFontDescription());
    TQGPrimitive_Font F(D);
    F.SetSize(20);
    S.SetValue(&F);
    // A null font is ignored: the value set before it is the one stored and compared below.
    S.SetValue(nullptr);
    const std::string Stored = S.GetValueAsText();
    S.SetValueAsText("");
    // Shows that the empty text really moved the setting away, so that the comparison at the end
    // tests the restoring and not a value that never changed.
    EXPECT_NE(S.GetValueAsText(), Stored);
    S.SetValueAsText(Stored);
    EXPECT_EQ(*S.GetValue(), F);
}

// ---- rows ---------------------------------------------------------------------------

namespace {

// A row whose value is a constant, so that decimals, units and options can be tested without a
// setting behind it.
class TFixedFloatRow : public TQGPrimitive_EntityDisplayItem_Float {
public:
    using TQGPrimitive_EntityDisplayItem_Float::TQGPrimitive_EntityDisplayItem_Float;
    float GetValue() override { return 3.14159f; }
    void SetValue(float) override {}
};

} // namespace

TEST_F(PrimitiveEntity, RowsOptionsAndParents)
{
    auto* Text = P.RegisterDisplayItemOf(
        std::make_unique<TQGPrimitive_EntityDisplayItem_Text_Direct>(&P, "loose", "nowhere", "CAPTION"));
    EXPECT_EQ(Text->GetParentKey(), "Box") << "a parent that names no row gives a top-level row";
    auto* Row = P.RegisterDisplayItemOf(std::make_unique<TFixedFloatRow>(&P, "pi", "entity", "CAPTION", 2));
    EXPECT_EQ(Row->GetParentKey(), "entity");
    // The text follows the row's two decimals, so 3.14159 shows as 3.14.
    EXPECT_EQ(Row->GetValueText(), "3.14");
    EXPECT_EQ(Row->GetOptions().Decimals, 2);

    // A text row stays at kind 5 whatever is asked of it, while the float row accepts 0 and 4.
    const struct {
        TQGPrimitive_EntityDisplayItem* Item;
        uint8_t Kind, Stored;
    } Kinds[] = {{Text, 0, 5}, {Row, 0, 0}, {Row, 4, 4}, {Text, 4, 5}};
    for (const auto& C : Kinds) {
        C.Item->SetUnitKind(C.Kind);
        EXPECT_EQ(C.Item->GetOptions().UnitKind, C.Stored);
    }
    Row->SetUnitKind(4);
    Row->SetUnitText("QGPRIMITIVE_DISPLAYITEM_COUNT");
    // The option holds the language key itself. GetUnitText is only required to be non-empty,
    // because its wording depends on the language.
    EXPECT_EQ(Row->GetOptions().UnitText, "QGPRIMITIVE_DISPLAYITEM_COUNT");
    EXPECT_FALSE(Row->GetUnitText().empty());
    Row->SetUnitKind(0);
    // Under kind 0 a unit text does not stick: the same call that worked for kind 4 leaves it
    // empty.
    Row->SetUnitText("QGPRIMITIVE_DISPLAYITEM_COUNT");
    EXPECT_EQ(Row->GetOptions().UnitText, "");

    // New rows and group rows start with their own defaults.
    const TQGPrimitive_EntityDisplayItem_Settings O = Row->GetOptions();
    EXPECT_TRUE(O.Visible);
    // A row starts disabled; the bound rows in the next test report themselves as enabled.
    EXPECT_FALSE(O.Enabled);
    EXPECT_TRUE(O.UpdatesMesh);
    const TQGPrimitive_EntityDisplayItem_Settings G = P.FindDisplayItem("entity", true)->GetOptions();
    EXPECT_TRUE(G.Enabled);
    EXPECT_FALSE(G.UpdatesMesh);
    EXPECT_EQ(G.CaptionStyle, 1u);
    EXPECT_EQ(G.Decimals, 0);
    EXPECT_EQ(G.UnitKind, 5);
}

TEST_F(PrimitiveEntity, BoundRowsReadAndWriteTheirSetting)
{
    // A float row on an integer setting stays unbound.
    TQGPrimitive_EntityDisplayItem_Float_Direct Wrong(&P, "color", "entity", "C", 3);
    // The key exists but names an integer setting, so the row finds nothing to bind to. Reading
    // then gives 0 and writing has no effect, and neither throws.
    EXPECT_EQ(Wrong.GetSetting(), nullptr);
    EXPECT_FLOAT_EQ(Wrong.GetValue(), 0.0f);
    Wrong.SetValue(5.0f);
    EXPECT_EQ(P.GetIntegerSetting("color", true), 0x808080);

    auto* Color = P.FindIntegerDisplayItem("color", true);
    Color->SetValue(99999999);
    // The row passes the value on and the setting clamps it, so both read back 16777215 and the
    // limit lives in one place.
    EXPECT_EQ(P.GetIntegerSetting("color", true), 16777215);
    EXPECT_EQ(Color->GetValue(), 16777215);
    EXPECT_EQ(Color->GetValueText(), "16777215");
    EXPECT_EQ(Color->GetOptionKey(), "option_palette");
    EXPECT_TRUE(Color->GetOptions().Enabled);
    EXPECT_TRUE(Color->GetOptions().UpdatesMesh);
    auto* Name = P.FindTextDisplayItem("name", true);
    EXPECT_EQ(Name->GetOptionKey(), "option_text");
    // Changing the name does not call for a new mesh, unlike changing the colour above.
    EXPECT_FALSE(Name->GetOptions().UpdatesMesh);

    // No setting is called "none"; the row then acts as an empty list.
    TQGPrimitive_EntityDisplayItem_StringList_Direct NoList(&P, "none", "entity", "C");
    EXPECT_EQ(NoList.GetItemText(3), "");
    EXPECT_EQ(NoList.GetItemCount(), 0);

    // A string-list row of its own without items.
    class TOwnList : public TQGPrimitive_EntityDisplayItem_StringList {
    public:
        using TQGPrimitive_EntityDisplayItem_StringList::TQGPrimitive_EntityDisplayItem_StringList;
        // Index 0 is also what an invalid index falls back to: with items A and B, index 5 gives
        // "A" below.
        int32_t GetValue() override { return 0; }
        void SetValue(int32_t) override {}
    } Own(&P, "own", "entity", "C");
    // With an empty list even the fallback index names no item, so the text has to be empty
    // instead of being read from the list.
    EXPECT_EQ(Own.GetItemText(2), "");
    EXPECT_EQ(Own.ValidateIndex(2), 0);
    Own.SetItems({});
    EXPECT_EQ(Own.GetItemCount(), 0);
    Own.SetItems({"A", "B"});
    EXPECT_EQ(Own.GetItemText(1), "B");
    EXPECT_EQ(Own.GetItemText(5), "A");

    TQGPrimitive_EntityDisplayItem_File_Single Single(&P, "file", "entity", "C");
    EXPECT_EQ(Single.GetFilter(), "all files|*.*");
    EXPECT_EQ(Single.GetDialogOptions(), QGPrimitiveDialogPathMustExist | QGPrimitiveDialogFileMustExist);
    // Here the flags are only a starting value and can be cleared, unlike those of a file setting
    // whose file must exist.
    Single.SetDialogOptions(0);
    EXPECT_EQ(Single.GetDialogOptions(), 0u);
}

// ---- the entity ---------------------------------------------------------------------------

TEST_F(PrimitiveEntity, LookUpMessagesAndNeutralValues)
{
    // The setting "name" exists, but as text. A typed look-up treats the wrong kind as not found
    // and puts the kind it wanted into the message.
    EXPECT_EQ(MessageOf([&] { P.FindFloatSetting("name", true); }),
              "primitive float setting \"name\" in primitive \"bare\" not found");
    // The look-up without a kind leaves that place in the message empty, hence the two spaces
    // after "primitive".
    EXPECT_EQ(MessageOf([&] { P.FindSetting("nothing", true); }),
              "primitive  setting \"nothing\" in primitive \"bare\" not found");
    EXPECT_EQ(MessageOf([&] { P.FindFileDisplayItem("color", true); }),
              "primitive file display-item \"color\" in primitive \"bare\" not found");
    EXPECT_EQ(P.FindSetting("Name", false), nullptr) << "keys are case-sensitive";
    // With false as the last argument a missing key yields a neutral value, such as 0, an empty
    // text or null, where true would throw.
    EXPECT_FLOAT_EQ(P.GetFloatSetting("missing", false), 0.0f);
    EXPECT_EQ(P.GetTextSetting("missing", false), "");
    EXPECT_EQ(P.GetFontSetting("missing", false), nullptr);
    EXPECT_EQ(P.GetStringListSetting("missing", false), 0);
    P.SetFloatSetting("missing", 3.0f, false);
    EXPECT_EQ(P.TriangleCount, 0);
    // Neither the failed look-ups nor the write to a missing setting may mark the primitive as
    // changed.
    EXPECT_FALSE(P.Changed);

    // The name falls back to the caption of the language at construction.
    EXPECT_EQ(P.GetTextSetting("name", true), "Box");
    P.SetTextSetting("name", "", true);
    EXPECT_EQ(P.GetTextSetting("name", true), "Box");
    ASSERT_EQ(P.GetDisplayItemCount(), 3);
    EXPECT_EQ(P.GetDisplayItem(0)->GetKey(), "entity");
    EXPECT_EQ(P.GetDisplayItem(1)->GetKey(), "name");
    EXPECT_EQ(P.GetDisplayItem(2)->GetKey(), "color");
}

TEST_F(PrimitiveEntity, RegistrationRefusesSecondKeys)
{
    // A second setting with the same key is refused with an exception; the count of two below
    // shows that nothing was added.
    EXPECT_EQ(MessageOf([&] {
                  P.RegisterSetting(std::make_unique<TQGPrimitive_EntitySetting_Integer>(&P, "color", 1, 0, 2));
              }),
              "primitive setting already registered: bare/color");
    EXPECT_EQ(P.GetIntegerSetting("color", true), 0x808080) << "the first one stays";
    EXPECT_EQ(P.GetSettingCount(), 2);
    EXPECT_EQ(MessageOf([&] {
                  P.RegisterDisplayItem(
                      std::make_unique<TQGPrimitive_EntityDisplayItem_Group>(&P, "name", "entity", "C"));
              }),
              "display item registered twice: name");

    // Removes the setting together with the row of the same key. The result tells whether such a
    // row was removed, not whether the setting was, as "rowless" shows below.
    EXPECT_TRUE(P.UnregisterSetting("color"));
    EXPECT_EQ(P.FindDisplayItem("color", false), nullptr);
    EXPECT_FALSE(P.UnregisterSetting("color"));
    P.RegisterSetting(std::make_unique<TQGPrimitive_EntitySetting_Integer>(&P, "rowless", 1, 0, 2));
    EXPECT_FALSE(P.UnregisterSetting("rowless")) << "no row of that key went with it";
    EXPECT_EQ(P.FindSetting("rowless", false), nullptr);
    EXPECT_TRUE(P.UnregisterDisplayItem("name"));
    EXPECT_FALSE(P.UnregisterDisplayItem("name"));
}

// ---- stored defaults -------------------------------------------------------------------------

namespace {

// Runs each test against a temporary HOME and a machine settings file inside it, so the user's own
// settings are neither read nor changed. The settings loader is global, so TearDown must undo what
// SetUp installs.
class PrimitiveDefaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        primtest::LoadEnglish();
        std::string Templ = (std::filesystem::temp_directory_path() / "qvprimhomeXXXXXX").string();
        // mkdtemp replaces the six X characters in place, so Templ holds the real folder name
        // afterwards.
        ASSERT_NE(::mkdtemp(Templ.data()), nullptr);
        Home = Templ;
        const char* Old = std::getenv("HOME");
        // Kept apart from the text, because an unset HOME and an empty one must be restored
        // differently.
        HadHome = Old != nullptr;
        // Copied into a string before setenv runs, since the pointer from getenv may no longer be
        // valid after it.
        OldHome = HadHome ? Old : "";
        ::setenv("HOME", Home.c_str(), 1);
        SetMachineRegistryFileName(Home + "/machine/reg.xml");
        // Installed last, so whatever it looks up by HOME or the machine file name already leads
        // to the temporary folder.
        GlobalConfigHandler()->SetLoader(std::make_unique<TConfigLoader_Registry>());
    }
    void TearDown() override
    {
        // The loader goes first, while HOME still points to the temporary folder, so it cannot
        // touch the real settings.
        GlobalConfigHandler()->SetLoader(nullptr);
        SetMachineRegistryFileName("");
        if (HadHome)
            ::setenv("HOME", OldHome.c_str(), 1);
        else
            ::unsetenv("HOME");
        std::error_code E;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::filesystem::remove_all(Home, E);
    }
    // Returns the raw bytes of the user's settings file, or an empty text if it cannot be opened,
    // which makes the searches for stored values fail in a readable way.
    std::string UserFile() const
    {
        std::ifstream In(Home + "/.quarvix/reg.xml", std::ios::binary);
        std::stringstream S;
        S << In.rdbuf();
        return S.str();
    }

    std::string Home;
    bool HadHome = false;
    std::string OldHome;
};

} // namespace

TEST_F(PrimitiveDefaults, SaveAndLoadThroughTheSettingsFile)
{
    TQGPrimitive_Handler_quarvix Registry;
    TQGPrimitive_Entity* Box = Registry.FindPrimitive("box");
    ASSERT_NE(Box, nullptr);
    // With no stored group the defaults come back.
    Box->SetFloatSetting("sizex", 55.0f, true);
    Box->SetIntegerSetting("color", 12, true);
    // Nothing has been saved yet, so both changed values must go back to the defaults given at
    // construction.
    Box->LoadDefaults();
    EXPECT_FLOAT_EQ(Box->GetFloatSetting("sizex", true), 100.0f);
    EXPECT_EQ(Box->GetIntegerSetting("color", true), 8421504);

    Box->SaveDefaults();
    const std::string File = UserFile();
    EXPECT_NE(File.find("qgprimitives"), std::string::npos) << File;
    EXPECT_NE(File.find("100.000"), std::string::npos) << File;
    EXPECT_NE(File.find("8421504"), std::string::npos) << File;
    // The same values read through the configuration: one group for each primitive, one entry for
    // each setting, each in its text form.
    EXPECT_EQ(GlobalConfigHandler()->GetStringSetting("qgprimitives\\box", "sizex"), "100.000");
    EXPECT_EQ(GlobalConfigHandler()->GetStringSetting("qgprimitives\\box", "color"), "8421504");

    // The text form keeps three decimals, so 12.34567 is stored as "12.346" and comes back as
    // 12.346 below.
    Box->SetFloatSetting("sizex", 12.34567f, true);
    Box->SaveDefaults();
    // Changed after saving, like the name in the next line, so that loading has something to
    // overwrite.
    Box->SetFloatSetting("sizex", 80.0f, true);
    Box->SetTextSetting("name", "mine", true);
    // A second registry reads what the first one stored.
    TQGPrimitive_Handler_quarvix Other;
    TQGPrimitive_Entity* Fresh = Other.FindPrimitive("box");
    Fresh->LoadDefaults();
    EXPECT_FLOAT_EQ(Fresh->GetFloatSetting("sizex", true), 12.346f);
    Box->LoadDefaults();
    EXPECT_FLOAT_EQ(Box->GetFloatSetting("sizex", true), 12.346f);
    // The name was still "Box" when the defaults were saved, so loading replaces "mine".
    EXPECT_EQ(Box->GetTextSetting("name", true), "Box");
}

TEST_F(PrimitiveDefaults, DamagedStoredTextsGiveDefaults)
{
    TQGPrimitive_Handler_quarvix Registry;
    TQGPrimitive_Entity* Box = Registry.FindPrimitive("box");
    Box->LoadDefaults();
    const char* Group = "qgprimitives\\box";
    // Three texts that cannot be used as they stand: no number, a number beyond the range of even
    // a double, and an index outside the list. Each one falls back to its own default and loading
    // goes on with the rest.
    GlobalConfigHandler()->SetStringSetting(Group, "sizex", "nan", true);
    GlobalConfigHandler()->SetStringSetting(Group, "sizey", "1e400", true);
    GlobalConfigHandler()->SetStringSetting(Group, "boxtype", "9", true);
    // Writes the group out, so the damaged texts are in the store before LoadDefaults asks for
    // them.
    GlobalConfigHandler()->SaveSettingGroup(Group);
    Box->LoadDefaults();
    EXPECT_FLOAT_EQ(Box->GetFloatSetting("sizex", true), 100.0f);
    EXPECT_FLOAT_EQ(Box->GetFloatSetting("sizey", true), 100.0f);
    EXPECT_EQ(Box->GetStringListSetting("boxtype", true), 0);
}

// ---- the registry ------------------------------------------------------------------------------

TEST(PrimitiveRegistry, NamesAreUniqueAndCaseSensitive)
{
    primtest::LoadEnglish();
    TQGPrimitive_Handler_quarvix Registry;
    ASSERT_GE(Registry.GetPrimitiveCount(), 1);
    EXPECT_EQ(Registry.GetPrimitive(0)->GetName(), "box");
    EXPECT_EQ(Registry.FindPrimitive("Box"), nullptr);
    EXPECT_EQ(Registry.FindPrimitive("box"), Registry.GetPrimitive(0));
    const int32_t Count = Registry.GetPrimitiveCount();
    // The refused primitive has the name "box" that the registry already holds. The unchanged
    // count below shows that it neither replaced the first nor was added beside it.
    EXPECT_EQ(MessageOf([&] { Registry.RegisterPrimitive(std::make_unique<TQGPrimitive_Box>(&Registry)); }),
              "primitive already registered: box");
    EXPECT_EQ(Registry.GetPrimitiveCount(), Count);

    // Two registries hold their own instances.
    TQGPrimitive_Handler_quarvix Other;
    Other.FindPrimitive("box")->SetFloatSetting("sizex", 5.0f, true);
    // Still 100 after the change to 5 in the other registry, so the two share no instance and no
    // values.
    EXPECT_FLOAT_EQ(Registry.FindPrimitive("box")->GetFloatSetting("sizex", true), 100.0f);
    // Each primitive points back to the registry that made it.
    EXPECT_EQ(Other.FindPrimitive("box")->GetHandler(), &Other);
}
