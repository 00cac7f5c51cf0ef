#pragma once
// The binding of the program's X3D model library (class id 1), which reads
// X3D scenes into geometry records and writes X3D files node by node. The
// library file "libxiot.so" lives in the executable's folder and is loaded
// from there by its absolute path, so the loader's search path never
// decides which library runs. The entry points, their results and the node
// and field ids are described in x3dlib/qvx3d.h.
//
// TXiotModelHandler loads a file and lists its records as TXiotModelData,
// each holding what the library answers for one record (the arrays stay
// the library's and live as long as the handler). TXiotModelWriter wraps
// the library's writer for the X3D export.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "mesh/formats/Unit_DynamicLibraryWrapper.h"

class TXiotLibrary : public TDynamicLibraryWrapper {
public:
    static constexpr const char* LibraryFileName = "libxiot.so";

    // Loads the file of FileName's bare name from the executable's folder
    // and binds the 37 entry points (all required). Raises "could not load
    // so file: " + FileName or "could not find function " + the name.
    explicit TXiotLibrary(const std::string& FileName);

    // 1. Defined in the unit, so whoever asks for the id also links the
    // unit's registration.
    static int32_t GetLibraryClassID();
    // The executable's folder joined with FileName's bare name; empty when
    // the folder is unknown.
    static std::string LibraryPath(const std::string& FileName);

    using THandle = void*;
    void* (*qvx3d_create_modelhandler)() = nullptr;
    void (*qvx3d_free_modelhandler)(void*) = nullptr;
    int32_t (*qvx3d_load_model)(void*, const char*) = nullptr;
    int32_t (*qvx3d_getlasterror)(void*, char*) = nullptr;
    int32_t (*qvx3d_getmodeldata_count)(void*) = nullptr;
    void* (*qvx3d_getmodeldata)(void*, int32_t) = nullptr;
    int32_t (*qvx3d_modeldata_getindexcount)(void*) = nullptr;
    const int32_t* (*qvx3d_modeldata_getindexdata)(void*) = nullptr;
    int32_t (*qvx3d_modeldata_getcolorindexcount)(void*) = nullptr;
    const int32_t* (*qvx3d_modeldata_getcolorindexdata)(void*) = nullptr;
    int32_t (*qvx3d_modeldata_gettexcoordindexcount)(void*) = nullptr;
    const int32_t* (*qvx3d_modeldata_gettexcoordindexdata)(void*) = nullptr;
    int32_t (*qvx3d_modeldata_getpointcount)(void*) = nullptr;
    const float* (*qvx3d_modeldata_getpointdata)(void*) = nullptr;
    int32_t (*qvx3d_modeldata_gettexturename)(void*, char*) = nullptr;
    int32_t (*qvx3d_modeldata_getcolorcount)(void*) = nullptr;
    int32_t (*qvx3d_modeldata_colorhasalpha)(void*) = nullptr;
    const float* (*qvx3d_modeldata_getcolordata)(void*) = nullptr;
    int32_t (*qvx3d_modeldata_indexdataisfacedata)(void*) = nullptr;
    int32_t (*qvx3d_modeldata_colorpervertex)(void*) = nullptr;
    void* (*qvx3d_create_modelwriter)(const char*, uint8_t) = nullptr;
    void (*qvx3d_free_modelwriter)(void*) = nullptr;
    void (*qvx3d_modelwriter_startnode)(void*, int32_t) = nullptr;
    void (*qvx3d_modelwriter_endnode)(void*) = nullptr;
    void (*qvx3d_modelwriter_sf_int)(void*, int32_t, int32_t) = nullptr;
    void (*qvx3d_modelwriter_sf_bool)(void*, int32_t, uint8_t) = nullptr;
    void (*qvx3d_modelwriter_sf_float)(void*, int32_t, float) = nullptr;
    void (*qvx3d_modelwriter_sf_vec3f)(void*, int32_t, float, float, float) = nullptr;
    void (*qvx3d_modelwriter_sf_vec2f)(void*, int32_t, float, float) = nullptr;
    void (*qvx3d_modelwriter_sf_color)(void*, int32_t, float, float, float) = nullptr;
    void (*qvx3d_modelwriter_sf_string)(void*, int32_t, const char*) = nullptr;
    void (*qvx3d_modelwriter_mf_int)(void*, int32_t, const int32_t*, int32_t) = nullptr;
    void (*qvx3d_modelwriter_mf_float)(void*, int32_t, const float*, int32_t) = nullptr;
    int32_t (*qvx3d_modeldata_gettexcoordcount)(void*) = nullptr;
    const float* (*qvx3d_modeldata_gettexcoorddata)(void*) = nullptr;
    float (*qvx3d_modeldata_getpropertyvalue)(void*, int32_t) = nullptr;
    void (*qvx3d_modeldata_getpropertycolor)(void*, int32_t, float*) = nullptr;
};

// One geometry record as the library answers it.
class TXiotModelData : public TObject {
public:
    // Stores the given values and queries the rest of the record.
    TXiotModelData(TXiotLibrary& ALibrary, void* ANativeData, int32_t AIndexCount, const int32_t* AIndexData,
                   int32_t APointCount, const float* APointData, int32_t ATexCoordCount,
                   const float* ATexCoordData);
    ~TXiotModelData() override = default;

    // All three components of the specular colour, or all three of the
    // diffuse colour, are 0 or more.
    bool HasMaterialColor() const;

    int32_t IndexCount = 0;
    const int32_t* IndexData = nullptr;
    int32_t ColorIndexCount = 0;
    const int32_t* ColorIndexData = nullptr;
    int32_t TexCoordIndexCount = 0;
    const int32_t* TexCoordIndexData = nullptr;
    int32_t PointCount = 0;
    const float* PointData = nullptr;
    int32_t TexCoordCount = 0;
    int32_t ColorCount = 0;
    const float* ColorData = nullptr;
    bool ColorHasAlpha = false;
    const float* TexCoordData = nullptr;
    TXiotLibrary* Library = nullptr;
    void* NativeData = nullptr;
    bool ColorPerVertex = false;
    bool IndexDataIsFaceData = false;
    std::string TextureName;
    float DiffuseColor[3] = {-1, -1, -1};
    float SpecularColor[3] = {-1, -1, -1};
    float ThirdColor[3] = {-1, -1, -1};
    float Shininess = -1;
    float MaterialValue2 = -1;
    float MaterialValue3 = -1;
};

class TXiotModelHandler : public TObject {
public:
    // An empty model list and a new library handler.
    explicit TXiotModelHandler(TXiotLibrary& ALibrary);
    // Frees the library handler (and with it every record's data).
    ~TXiotModelHandler() override;
    TXiotModelHandler(const TXiotModelHandler&) = delete;
    TXiotModelHandler& operator=(const TXiotModelHandler&) = delete;

    // Loads the file (name in the file system's encoding) and lists its
    // records. Raises "null pointer exception in
    // XiotModelHandler.LoadFromFile" (result 1), the library's text or
    // "generic parse error in XiotModelHandler.LoadFromFile!" when it has
    // none (result 2), "unknown parse error in
    // XiotModelHandler.LoadFromFile!" (any other result).
    void LoadFromFile(const std::string& FileName);
    int32_t GetModelCount() const { return static_cast<int32_t>(Models.size()); }
    TXiotModelData* GetModel(int32_t Index) const;

    std::vector<std::unique_ptr<TXiotModelData>> Models;
    TXiotLibrary* Library;
    void* NativeHandler = nullptr;
};

class TXiotModelWriter : public TObject {
public:
    // Creates the file empty, then the library's writer on it; raises
    // "Could not create x3d file: " + FileName when either fails.
    TXiotModelWriter(TXiotLibrary& ALibrary, const std::string& FileName, bool Binary);
    // Frees the library's writer, which finishes the file or, after a
    // fault, removes it.
    ~TXiotModelWriter() override;
    TXiotModelWriter(const TXiotModelWriter&) = delete;
    TXiotModelWriter& operator=(const TXiotModelWriter&) = delete;

    void StartNode(int32_t NodeID);
    void EndNode();
    void SFInt(int32_t FieldID, int32_t Value);
    void SFBool(int32_t FieldID, bool Value);
    void SFFloat(int32_t FieldID, float Value);
    void SFVec3f(int32_t FieldID, float X, float Y, float Z);
    void SFVec2f(int32_t FieldID, float X, float Y);
    void SFColor(int32_t FieldID, float R, float G, float B);
    void SFString(int32_t FieldID, const std::string& Value);
    void MFInt(int32_t FieldID, const int32_t* Values, int32_t Count);
    void MFFloat(int32_t FieldID, const float* Values, int32_t Count);
    // <meta name="Name" content="Value"/>: node 144, fields 7 and 90.
    void WriteNameValueNode(const std::string& Name, const std::string& Value);

    void* NativeWriter = nullptr;
    TXiotLibrary* Library;
};
