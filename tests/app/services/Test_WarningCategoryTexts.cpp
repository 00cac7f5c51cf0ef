#include <gtest/gtest.h>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CrashLogger.h"

// The warning log shows its categories by language key; every key must have a text.
TEST(WarningCategoryTexts, EveryCategoryKeyHasALanguageText)
{
    TStringResourceHandler* Texts = GlobalStringResourceHandler();
    ASSERT_NE(Texts, nullptr);
    Texts->Language = "english";
    Texts->LoadLanguage();
    for (int32_t Code : {4096, 4097, 4098, 4099, 4100, 4101, 4102, 4352, 4353, 4354, 4355, 4356}) {
        const std::string Key = GetWarningCategoryNameOfCode(Code);
        ASSERT_FALSE(Key.empty()) << Code;
        EXPECT_NE(GetText(Key), "%%%%" + Key) << Key << " has no language text";
    }
    EXPECT_EQ(GetText(GetWarningCategoryNameOfCode(WarningCategoryMeshManager)), "Mesh manager");
}
