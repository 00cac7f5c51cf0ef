#include "project/qt/Unit_ProgramModules.h"

#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "project/Unit_Module_quarVix.h"

void RegisterProgramModules()
{
    RegisterProjectModuleFactory();
    RegisterDefaultModuleFactory();
}
