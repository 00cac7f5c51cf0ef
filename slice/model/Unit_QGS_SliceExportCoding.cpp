/*
 * Raises the slice writers' size error, looking its text up per call.
 */
#include "slice/model/Unit_QGS_SliceExportCoding.h"

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"

void ThrowPartTooBig()
{
    throw Exception(GetText("EXCEPTION_SLICECOMMANDER_PART_TOO_BIG"));
}
