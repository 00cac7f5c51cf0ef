// Typed numbers with either decimal separator, and the look-up of language
// texts that the widget helpers use.

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_LanguageTextHook.h"

namespace {

// Both functions must agree on valid text. The default of -7 is not among the expected values, so
// a wrong fall back to it would show.
TEST(FloatPointText, CommaAndPointAreBothDecimalSeparators)
{
    struct Case {
        const char* Text;
        float Value;
    };
    const Case Cases[] = {
        {"3,5", 3.5f}, {"3.5", 3.5f}, {"-0,25", -0.25f}, {" 12 ", 12.0f}, {"1e3", 1000.0f}, {"1,5E-2", 0.015f},
        {"0.1", 0.1f},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(StrToFloatPoint(C.Text), C.Value) << C.Text;
        EXPECT_EQ(StrToFloatPointDef(C.Text, -7.0f), C.Value) << C.Text;
    }
}

TEST(FloatPointText, TextThatIsNoNumber)
{
    // "1,000.5" becomes "1.000.5": no thousands separator exists.
    for (const char* Text : {"1,000.5", "", "abc", "3,5 mm", "1 000", ",", "3,,5"}) {
        EXPECT_THROW(StrToFloatPoint(Text), EConvertError) << Text;
        EXPECT_EQ(StrToFloatPointDef(Text, -7.0f), -7.0f) << Text;
    }
    try {
        StrToFloatPoint("1,000.5");
        FAIL() << "no error";
    } catch (const EConvertError& E) {
        // The message quotes the text after the comma was replaced, not as it was typed.
        EXPECT_STREQ(E.what(), "\"1.000.5\" is not a valid floating point value");
    }
}

TEST(FloatPointText, ValueIsRoundedToSingle)
{
    EXPECT_EQ(StrToFloatPoint("0,1"), static_cast<float>(0.1));
    // A value beyond the range of a float becomes infinity and is not reported as an error.
    EXPECT_TRUE(std::isinf(StrToFloatPoint("1e40")));
}

TEST(LanguageTextHook, AnswersMissingFormWithoutLookUp)
{
    // Setting a function returns the previous one. The test keeps it and puts it back at the end,
    // because the hook is shared by the whole program and later tests would otherwise see this
    // one's function.
    TLanguageTextFunction Old = SetLanguageTextFunction({});
    EXPECT_EQ(LookupLanguageText("GENERAL_OK"), "%%%%GENERAL_OK");
    SetLanguageTextFunction([](const std::string& Key) { return "<" + Key + ">"; });
    EXPECT_EQ(LookupLanguageText("GENERAL_OK"), "<GENERAL_OK>");
    TLanguageTextFunction Mine = SetLanguageTextFunction(Old);
    ASSERT_TRUE(Mine);
    EXPECT_EQ(Mine("X"), "<X>");
}

} // namespace
