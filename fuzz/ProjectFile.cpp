// Feeds arbitrary bytes to the project container reader as a whole project
// file: header and directory, every entry's info (the project reads them),
// every entry's data through its stream, the meshes of the compressed-mesh
// and STL entries, and the parse of the latest scene description. Each step
// either works or raises an exception; none crashes, hangs or allocates
// from a count it has not checked against the bytes it has.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "project/Unit_KestProjectDataHandler_File.h"
#include "project/Unit_KestProject_QGMMesh.h"
#include "project/Unit_KestProject_STLMesh.h"
#include "project/Unit_KestProject_Version02.h"
#include "project/Unit_KestProject_XMLData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20))
        return 0;
    auto M = std::make_unique<TMemoryStream>();
    M->WriteBuffer(Data, static_cast<int64_t>(Size));
    M->SetPosition(0);
    std::unique_ptr<TStream> S = std::move(M);
    std::unique_ptr<TKestProject_Version2> P;
    try {
        P = CreateKestProject(TKestProjectDataHandler_File::CreateFromStream(S));
    } catch (const Exception&) {
        return 0;
    }
    TKestProjectDataHandler* H = P->GetHandler();
    std::vector<uint8_t> Buffer(4096);
    for (int32_t i = 0; i < H->GetEntryCount(); ++i) {
        TStream* E = H->GetEntry(i)->GetStream();
        E->SetPosition(0);
        while (E->Read(Buffer.data(), static_cast<int32_t>(Buffer.size())) > 0) {
        }
        E->Seek(-1, soEnd);
    }
    for (int32_t i = 0; i < P->GetFileCount(); ++i) {
        TKestProjectFile* F = P->GetFile(i);
        if (!dynamic_cast<TKestProjectFile_QGMMesh*>(F) && !dynamic_cast<TKestProjectFile_STLMesh*>(F))
            continue;
        try {
            std::unique_ptr<TQGM_BasicMesh> Mesh = dynamic_cast<IKestProjectMeshContainer*>(F)->LoadMesh();
        } catch (const Exception&) {
        }
    }
    if (TKestProjectFile_XMLData* X = P->FindLatestXMLData()) {
        try {
            TStream* T = X->Entry->GetStream();
            T->SetPosition(0);
            TXMLFile Doc(*T, static_cast<int32_t>(T->GetSize()), false);
        } catch (const Exception&) {
        }
    }
    return 0;
}
