#include <gtest/gtest.h>

#include <utility>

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

// What the program's start-up registration makes reachable by type number
// (projects reopen their slice files this way).
TEST(SliceFormatClasses, StartUpKnowsTheModelReaders)
{
    RegisterSliceFormatClasses();
    const std::pair<int32_t, const char*> expected[] = {{SLICEFILE_TYPE_SLI, "TQGS_SLIFile"},
                                                        {SLICEFILE_TYPE_CLI, "TQGS_CLIFile"},
                                                        {SLICEFILE_TYPE_USF, "TQGS_USFFile"},
                                                        {SLICEFILE_TYPE_GROUPED, "TQGS_SliceFile_Grouped"},
                                                        {SLICEFILE_TYPE_SLC, "TQGS_SLCFile"},
                                                        {SLICEFILE_TYPE_SSL, "TQGS_SSLFile"},
                                                        {SLICEFILE_TYPE_EXPORTPREPARATION,
                                                         "TQGS_SliceFile_ExportPreparation"}};
    for (const auto& [type, name] : expected) {
        const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(type);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->ClassName, name);
        EXPECT_EQ(c->GetTypeNumber(), type);
    }
}
