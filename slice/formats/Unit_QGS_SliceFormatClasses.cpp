/*
 * Enters the slice file classes, readers and derived files alike, in the global registry through
 * one function that callers may repeat. A class left out of the list here is not registered by
 * this call.
 */
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"

#include "slice/formats/Unit_QGS_CLFFile.h"
#include "slice/formats/Unit_QGS_BGCFile.h"
#include "slice/formats/Unit_QGS_CLSFile.h"
#include "slice/formats/Unit_QGS_GCodeFile.h"
#include "slice/formats/Unit_QGS_SLMFile.h"
#include "slice/formats/Unit_QGS_SLCFile.h"
#include "slice/formats/Unit_QGS_SSLFile.h"
#include "slice/formats/Unit_QGS_SliceFile_Derived.h"
#include "slice/model/Unit_QGS_SliceFile.h"

namespace {

void RegisterAll(TQGS_SliceFileClassRegistrator& Registrator)
{
    // The readers of this folder (SLC, SSL, CLS, CLF, SLM, G-code, binary
    // G-code and the derived files) add their
    // Registrator.RegisterClass(QGS_SliceFileClassOf<...>(...)) here.
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_CLFFile>("TQGS_CLFFile"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_SLMFile>("TQGS_SLMFile"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_CLSFile>("TQGS_CLSFile"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_SLCFile>("TQGS_SLCFile"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_SSLFile>("TQGS_SSLFile"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_GCodeFile>("TQGS_GCodeFile"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_BGCFile>("TQGS_BGCFile"));
    // The derived classes keep their own list, so a new one is added there and not here.
    RegisterDerivedSliceFileClasses(Registrator);
}

} // namespace

void RegisterSliceFormatClasses()
{
    // A local static is initialized once, even with several threads calling. The comma expression
    // supplies a value, as RegisterAll returns none. If it throws, the next call runs it again.
    static const bool Done = (RegisterAll(GlobalSliceFileClassRegistrator()), true);
    (void)Done;
}
