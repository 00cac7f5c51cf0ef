#pragma once
// A basic mesh from an IGES or STEP file, tessellated by the CAD import
// library (Unit_OpenCascade, loaded at run time): the library's triangles go
// through the mesh builder, which merges equal vertices. Coordinates are
// taken as the library delivers them, without scaling.

#include <memory>
#include <string>

#include "mesh/model/Unit_QGM_Mesh_Basic.h"

class TQGM_Mesh_OpenCascadeFile : public TQGM_BasicMesh {
public:
    // Load the file with the library's IGES or STEP entry point and build
    // the mesh from the model, which is freed afterwards also when building
    // fails. Raise the binding's load error when the library is missing,
    // "could not load " + FileName + " error (" + the library's code + ")"
    // when it cannot read the file, and "could not open mesh data! Error
    // code " + the code when the triangles cannot be fetched.
    static std::unique_ptr<TQGM_Mesh_OpenCascadeFile> CreateFromIGES(const std::string& FileName);
    static std::unique_ptr<TQGM_Mesh_OpenCascadeFile> CreateFromSTEP(const std::string& FileName);
    // The mesh of a model the library has loaded (the caller frees the
    // model). A model of no triangles gives an empty mesh.
    static std::unique_ptr<TQGM_Mesh_OpenCascadeFile> CreateFromModel(void* Model);

    TQGM_Mesh_OpenCascadeFile() = default;

private:
    void BuildFromModel(void* Model);
};
