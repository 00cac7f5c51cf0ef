#include <gtest/gtest.h>

#include "project/qt/Unit_ProgramModules.h"
#include "slice/model/Unit_QGS_SliceFile.h"

// The program's start-up registration makes the derived slice files
// (boolean, intersection, reduced points, offset) reachable by their type
// numbers, as a project load reopens them.
TEST(ProgramSliceClasses, StartUpRegistersTheDerivedSliceFiles)
{
    RegisterProgramModules();
    for (int32_t type : {SLICEFILE_TYPE_BOOLEAN, SLICEFILE_TYPE_INTERSECTION, SLICEFILE_TYPE_REDUCEDPOINTS,
                         SLICEFILE_TYPE_OFFSET}) {
        const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(type);
        ASSERT_NE(c, nullptr) << type;
        EXPECT_EQ(c->GetTypeNumber(), type);
    }
}
