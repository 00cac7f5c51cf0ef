#include <gtest/gtest.h>

#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/repair/module/Unit_RepairAction.h"
#include "project/qt/Unit_ProgramModules.h"

// The program's start-up registration makes repair options loadable from
// projects and the eight repair actions available to scripts, in the order
// the repair frame lists them.
TEST(ProgramRepairClasses, StartUpRegistersTheRepairOptionAndActions)
{
    RegisterProgramModules();
    const TModuleOptionClass* option = GlobalModuleOptionRegistrator().FindOptionClass(MODULEOPTION_TYPE_MESHREPAIR);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->TypeID, 11);
    const int32_t order[] = {1, 4, 3, 2, 5, 7, 8, 6};
    ASSERT_EQ(RepairActionRegistrator().Count(), 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(RepairActionRegistrator().GetClass(i)->ActionID, order[i]) << i;
}
