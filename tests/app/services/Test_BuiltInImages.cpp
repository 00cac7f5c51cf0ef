// The program's own pictures are built in and load by name.

#include <gtest/gtest.h>

#include "app/services/Unit_PNGWrapper.h"

TEST(BuiltInImages, GenericIconsLoad)
{
    for (const char* name : {"icon_generic_yes", "icon_generic_no", "icon_generic_neutral"}) {
        SCOPED_TRACE(name);
        auto p = TPNGWrapper::CreateFromResource(name);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->IsEmpty());
        EXPECT_EQ(p->GetWidth(), 32);
        EXPECT_EQ(p->GetHeight(), 32);
        // Opaque in the middle, transparent in the corner.
        EXPECT_EQ(p->GetImage().GetPixel(16, 4).A, 0xFFFF);
        EXPECT_EQ(p->GetImage().GetPixel(0, 0).A, 0);
    }
}
