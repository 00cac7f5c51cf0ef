#include "project/qt/Unit_ProgramModules.h"

#include "mesh/boolean/module/qt/Unit_QuarVixModule_Boolean.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/repair/Unit_ModuleOption_MeshRepair.h"
#include "mesh/repair/analysis/qt/Unit_QuarVixModule_PartAnalysis.h"
#include "mesh/repair/module/Unit_RepairAction.h"
#include "mesh/repair/module/qt/Unit_QuarVixModule_MeshRepair.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/default/slicing/Unit_DefaultSliceGroup.h"
#include "modules/default/slicing/qt/Unit_DefaultDirectSlicing.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/qt/Unit_Module_Messung.h"
#include "modules/measure/qt/Unit_Module_Pruefung.h"
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Pruefung.h"
#include "modules/measure/qt/form_EditMarking.h"
#include "modules/primitives/qt/Unit_Module_QGPrimitiveList.h"
#include "modules/primitives/qt/Unit_Module_QGPrimitives.h"
#include "modules/system/qt/Unit_QuarVixForm.h"
#include "modules/system/qt/Unit_QuarVixModule_MeshLoader.h"
#include "project/Unit_CrashLoggerStream_Network.h"
#include "project/Unit_Module_quarVix.h"
#include "project/Unit_QuarVixInfoTexts.h"
#include "project/qt/form_SplashScreen.h"
#include "project/qt/Unit_Module_Iphone.h"
#include "project/qt/Unit_ProjectModuleUI.h"
#include "project/qt/form_StartupWarning.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "slice/formats/qt/Unit_Module_SliceCommander.h"

void RegisterProgramModules()
{
    // Slice file classes first: a project the modules load reopens its
    // slice files by type number.
    RegisterSliceFormatClasses();
    // The project's STL export writes the whole parts tree through the
    // binary STL writer of the file formats.
    InstallMeshTreeSTLExportWriter();
    // The default module's slicing entries reach the slicer through these.
    InstallDefaultSliceGroupCommand();
    InstallDefaultDirectSlicingCommand();
    // Repair options in a project are recreated by type number; repair
    // scripts make their steps by action id.
    RegisterMeshRepairOptionClass();
    RegisterRepairActionClasses();
    // Measurements are option elements of the project: their class must be
    // known before a project loads.
    RegisterMeasurementOptionClass();
    RegisterPartTestingOptionClass();
    // A part's test definitions show as their own subtree of the parts tree.
    RegisterPartTestingTreeEntries();
    RegisterProjectModuleFactory();
    // The slice commander right after its parent; a loaded project rebuilds
    // its slice views through it.
    RegisterSliceCommanderModuleFactory();
    SetProjectSliceTreeLoader(TQuarVixModule_SliceCommander::LoadSliceTrees);
    RegisterDefaultModuleFactory();
    // A child of the default module: phones and their files in the tree.
    RegisterIphoneModuleFactory();
    RegisterPartAnalysisModuleFactory();
    RegisterMeshRepairModuleFactory();
    RegisterBooleanModuleFactory();
    RegisterMeasurementModuleFactory();
    RegisterPartTestingModuleFactory();
    RegisterMeshLoaderModuleFactory();
    // Children of the project module; the list hands its choice to the
    // primitives module by identifier.
    RegisterPrimitivesModuleFactory();
    RegisterPrimitiveListModuleFactory();
    RegisterQuarVixInfoTexts();
    // The project module's questions, file dialogs, progress and forms.
    InstallProjectModuleUI();
}

void InstallProgramHooks(TQuarVixFormOptions& Options)
{
    Options.CreateCrashLogStream = [](const std::string& Host, int32_t Port) -> std::unique_ptr<TCrashLoggerStream> {
        return std::make_unique<TCrashLoggerStream_Network>(Host, Port);
    };
    Options.ShowStartupWarning = ShowStartupWarning;
    Options.ShowSplashScreen = ShowSplashscreen;
    InstallAnnotationEditor();
}
