#include "project/qt/Unit_ProgramModules.h"

#include "mesh/repair/analysis/qt/Unit_QuarVixModule_PartAnalysis.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/system/qt/Unit_QuarVixModule_MeshLoader.h"
#include "project/Unit_Module_quarVix.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"

void RegisterProgramModules()
{
    // Slice file classes first: a project the modules load reopens its
    // slice files by type number.
    RegisterSliceFormatClasses();
    RegisterProjectModuleFactory();
    RegisterDefaultModuleFactory();
    RegisterPartAnalysisModuleFactory();
    RegisterMeshLoaderModuleFactory();
}
