#include <gtest/gtest.h>

#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "slice/model/Unit_QGS_SliceFile.h"

// Start-up and the tests both register; the second call must not meet the
// registry's refusal of a number it already knows.
TEST(SliceFormatClasses, RegistrationRunsOnceWhateverTheCalls)
{
    RegisterSliceFormatClasses();
    const int32_t n = GlobalSliceFileClassRegistrator().GetCount();
    EXPECT_NO_THROW(RegisterSliceFormatClasses());
    EXPECT_EQ(GlobalSliceFileClassRegistrator().GetCount(), n);
    for (int32_t i = 0; i < n; ++i) {
        const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().GetClass(i);
        EXPECT_EQ(GlobalSliceFileClassRegistrator().FindClass(c->GetTypeNumber()), c) << c->ClassName;
    }
}
