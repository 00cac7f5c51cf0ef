#pragma once
// The binding of the program's CAD import library (class id 8), which reads
// IGES and STEP files and hands out their tessellation as triangles. The
// library file "quarvix_occ.so" lives in the executable's folder; both the
// availability test and the load use that one absolute path, so the
// loader's search path never decides which library runs. The entry points
// and their error codes are described in cadlib/quarvix_occ.h.

#include <cstdint>
#include <string>

#include "mesh/formats/Unit_DynamicLibraryWrapper.h"

class TOpenCascadeLibrary : public TDynamicLibraryWrapper {
public:
    static constexpr const char* LibraryFileName = "quarvix_occ.so";

    // Loads the file of FileName's bare name from the executable's folder
    // and binds the five entry points (all required). Raises "could not
    // load so file: " + FileName or "could not find function " + the name.
    explicit TOpenCascadeLibrary(const std::string& FileName);

    // 8. Defined in the unit, so whoever asks for the id also links the
    // unit's registration.
    static int32_t GetLibraryClassID();
    // Whether a file of FileName's bare name exists in the executable's
    // folder (false when that folder is unknown).
    static bool IsAvailable(const std::string& FileName);
    // The executable's folder joined with FileName's bare name; empty when
    // the folder is unknown.
    static std::string LibraryPath(const std::string& FileName);

    using TLoadFunction = void* (*)(const char* FileName, int32_t* ErrorCode);
    using TFreeFunction = void (*)(void* Model);
    using TTriangleCountFunction = int32_t (*)(void* Model);
    using TTriangleDataFunction = int32_t (*)(void* Model, float* Buffer, int32_t Count);

    TLoadFunction quarvix_occ_loadiges = nullptr;
    TLoadFunction quarvix_occ_loadstep = nullptr;
    TFreeFunction quarvix_occ_free = nullptr;
    TTriangleCountFunction quarvix_occ_gettrianglecount = nullptr;
    TTriangleDataFunction quarvix_occ_gettriangledata = nullptr;
};
