#pragma once
// Entries of type 5: raster data known by a 16-byte hash; the info is read, the data is not used.

#include "project/Unit_KestProject_Mesh.h"

class TKestProjectDataHandlerEntryInfo_RasterData : public TKestProjectDataHandlerEntryInfo_Hash {};

class TKestProjectFile_RasterData : public TKestProjectFile {
public:
    TKestProjectFile_RasterData(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry);
    static std::string ClassName() { return "TKestProjectFile_RasterData"; }
    static int32_t GetDataTypeId() { return 5; }
    int32_t DataTypeId() const override { return GetDataTypeId(); }
};
