/*
 * Attaches the hash info to a raster data entry during its construction.
 */
#include "project/Unit_KestProject_RasterData.h"

TKestProjectFile_RasterData::TKestProjectFile_RasterData(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry)
    : TKestProjectFile(AProject, AEntry)
{
    ReadInfoOf(std::make_unique<TKestProjectDataHandlerEntryInfo_RasterData>());
}
