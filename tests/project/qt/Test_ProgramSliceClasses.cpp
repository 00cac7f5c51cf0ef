#include <gtest/gtest.h>

#include "project/qt/Unit_ProgramModules.h"
#include "slice/model/Unit_QGS_SliceFile.h"

// The program's start-up registration makes the layer-file and CLS readers
// reachable by their type numbers, as a project load needs them.
TEST(ProgramSliceClasses, StartUpRegistersTheLayerFileReaders)
{
    RegisterProgramModules();
    for (int32_t type : {SLICEFILE_TYPE_CLS, SLICEFILE_TYPE_SLM, SLICEFILE_TYPE_CLF}) {
        const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(type);
        ASSERT_NE(c, nullptr) << type;
        EXPECT_EQ(c->GetTypeNumber(), type);
    }
}
