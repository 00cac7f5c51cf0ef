/*
 * Builds a mesh from a CAD model held by a library loaded at run time. The IGES and STEP loaders
 * differ only in the entry point they hand to LoadWith, which loads the model, has the mesh built
 * and then frees the model. BuildFromModel copies the triangles out in one block and passes them
 * as facets to the mesh builder.
 */
#include "mesh/formats/Unit_QGM_Mesh_OpenCascade.h"

#include <new>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_OpenCascade.h"
#include "mesh/model/Unit_QGM_MeshBuilder.h"

namespace {

std::unique_ptr<TQGM_Mesh_OpenCascadeFile> LoadWith(TOpenCascadeLibrary::TLoadFunction TOpenCascadeLibrary::*Entry,
                                                    const std::string& FileName)
{
    TOpenCascadeLibrary& Library = GetDynamicLibrary<TOpenCascadeLibrary>();
    int32_t ErrorCode = 0;
    const std::string Name = Utf8ToFileSystemName(FileName);
    void* Model = (Library.*Entry)(Name.c_str(), &ErrorCode);
    if (Model == nullptr)
        throw Exception("could not load " + FileName + " error (" + IntToStr(ErrorCode) + ")");
    // Set up only after the null check, so the library is never asked to free a null model; it
    // runs on return as well as on a throw.
    struct TModelGuard {
        TOpenCascadeLibrary& Library;
        void* Model;
        ~TModelGuard() { Library.quarvix_occ_free(Model); }
    } Guard{Library, Model};
    return TQGM_Mesh_OpenCascadeFile::CreateFromModel(Model);
}

} // namespace

std::unique_ptr<TQGM_Mesh_OpenCascadeFile> TQGM_Mesh_OpenCascadeFile::CreateFromIGES(const std::string& FileName)
{
    return LoadWith(&TOpenCascadeLibrary::quarvix_occ_loadiges, FileName);
}

std::unique_ptr<TQGM_Mesh_OpenCascadeFile> TQGM_Mesh_OpenCascadeFile::CreateFromSTEP(const std::string& FileName)
{
    return LoadWith(&TOpenCascadeLibrary::quarvix_occ_loadstep, FileName);
}

std::unique_ptr<TQGM_Mesh_OpenCascadeFile> TQGM_Mesh_OpenCascadeFile::CreateFromModel(void* Model)
{
    auto Mesh = std::make_unique<TQGM_Mesh_OpenCascadeFile>();
    Mesh->BuildFromModel(Model);
    return Mesh;
}

void TQGM_Mesh_OpenCascadeFile::BuildFromModel(void* Model)
{
    TOpenCascadeLibrary& Library = GetDynamicLibrary<TOpenCascadeLibrary>();
    auto Builder = std::make_unique<TMeshBuilder>();
    const int32_t N = Library.quarvix_occ_gettrianglecount(Model);
    // A negative count would turn into a huge size in the cast below.
    if (N <= 0)
        return;
    std::vector<float> Buffer;
    try {
        // Nine floats per triangle, multiplied as size_t: 300 million triangles need 2.7 billion
        // floats, more than an int32_t holds.
        Buffer.resize(size_t{9} * static_cast<size_t>(N));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("could not open mesh data! Out of memory");
    }
    const int32_t Result = Library.quarvix_occ_gettriangledata(Model, Buffer.data(), N);
    if (Result != 0)
        throw Exception("could not open mesh data! Error code " + IntToStr(Result));
    for (int32_t i = 0; i < N; ++i) {
        const float* T = &Buffer[size_t{9} * static_cast<size_t>(i)];
        // The braces zero the facet fields that are not set here.
        TSTLFacetRecord Facet{};
        Facet.Vertex1 = {T[0], T[1], T[2]};
        Facet.Vertex2 = {T[3], T[4], T[5]};
        Facet.Vertex3 = {T[6], T[7], T[8]};
        Builder->AddFacet(Facet, 0);
    }
    AddTriangleSoup(*Builder, nullptr);
}
