#pragma once
// Entries of type 8: mesh surface data known by a 16-byte hash; the info is read, the data is not used.

#include "project/Unit_KestProject_Mesh.h"

class TKestProjectDataHandlerEntryInfo_MeshSurface : public TKestProjectDataHandlerEntryInfo_Hash {};

class TKestProjectFile_MeshSurface : public TKestProjectFile {
public:
    TKestProjectFile_MeshSurface(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry);
    static std::string ClassName() { return "TKestProjectFile_MeshSurface"; }
    static int32_t GetDataTypeId() { return 8; }
    int32_t DataTypeId() const override { return GetDataTypeId(); }
};
