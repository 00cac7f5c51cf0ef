// The slice file classes of this folder enter the registry here; the
// registry's first use calls this, so no class depends on a static
// registration object that the linker could drop.

#include "slice/model/Unit_QGS_SliceFile.h"

void RegisterSliceModelClasses(TQGS_SliceFileClassRegistrator& /*Registrator*/)
{
    // The readers of this folder (USF, SLI, CLI, the grouped file, the
    // export preparation, direct mesh slicing) add their
    // Registrator.RegisterClass(QGS_SliceFileClassOf<...>(...)) here as
    // they are built; the base classes here have no instances of their own.
}
