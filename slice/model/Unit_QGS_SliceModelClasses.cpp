// The slice file classes of this folder enter the registry here; the
// registry's first use calls this, so no class depends on a static
// registration object that the linker could drop.

#include "slice/model/Unit_QGS_SliceFile.h"
#include "slice/model/Unit_QGS_SliceFile_Grouped.h"
#include "slice/model/Unit_QGS_SliceFile_DirectMeshSlicing.h"
#include "slice/model/Unit_QGS_SliceFile_ExportPreparation.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_USFFile.h"

void RegisterSliceModelClasses(TQGS_SliceFileClassRegistrator& Registrator)
{
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_SLIFile>("TQGS_SLIFile"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_CLIFile>("TQGS_CLIFile"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_USFFile>("TQGS_USFFile"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_SliceFile_Grouped>("TQGS_SliceFile_Grouped"));
    Registrator.RegisterClass(
        QGS_SliceFileClassOf<TQGS_SliceFile_DirectMeshSlicing>("TQGS_SliceFile_DirectMeshSlicing"));
    Registrator.RegisterClass(
        QGS_SliceFileClassOf<TQGS_SliceFile_ExportPreparation>("TQGS_SliceFile_ExportPreparation"));
}
