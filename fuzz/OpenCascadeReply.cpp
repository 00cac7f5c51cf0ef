// Feeds arbitrary bytes to the reader of the CAD import library's reply:
// the entry points of the loaded library are replaced by ones that answer
// the bytes (the first byte the answer of the data call, the rest the
// triangles, 9 floats each, any values), keeping the library's contract
// that the count it gives is the count of triangles it holds. Besides not
// crashing: an error answer raises the reader's error with its code, and
// every mesh it builds is well formed and no larger than the triangles.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/formats/Unit_OpenCascade.h"
#include "mesh/formats/Unit_QGM_Mesh_OpenCascade.h"

namespace {

void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

struct TReply {
    int32_t DataAnswer = 0;
    std::vector<float> Triangles;
} Reply;

int32_t FakeCount(void* Model) { return Model != nullptr ? static_cast<int32_t>(Reply.Triangles.size() / 9) : 0; }

int32_t FakeData(void* Model, float* Buffer, int32_t Count)
{
    if (Model == nullptr)
        return 1;
    if (Count != FakeCount(Model))
        return 3;
    if (Reply.DataAnswer != 0)
        return Reply.DataAnswer;
    if (Count > 0 && Buffer == nullptr)
        return 2;
    std::copy(Reply.Triangles.begin(), Reply.Triangles.end(), Buffer);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    TOpenCascadeLibrary& L = GetDynamicLibrary<TOpenCascadeLibrary>();
    L.quarvix_occ_gettrianglecount = FakeCount;
    L.quarvix_occ_gettriangledata = FakeData;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    // Mostly a good answer; otherwise one of the codes, or any number.
    Reply.DataAnswer = Data[0] < 200 ? 0 : Data[0] < 250 ? Data[0] % 4 : static_cast<int8_t>(Data[0]);
    const size_t Count = (Size - 1) / 36;
    Reply.Triangles.resize(Count * 9);
    if (Count > 0)
        std::memcpy(Reply.Triangles.data(), Data + 1, Count * 36);
    static int Model;
    try {
        std::unique_ptr<TQGM_Mesh_OpenCascadeFile> M = TQGM_Mesh_OpenCascadeFile::CreateFromModel(&Model);
        Check(Reply.DataAnswer == 0 || Count == 0);
        Check(M->IsTopologySane());
        Check(!M->HasNullFaces());
        Check(M->GetFaceCount() <= static_cast<int64_t>(Count));
        Check(M->GetNodeCount() <= 3 * static_cast<int64_t>(Count));
    } catch (const Exception& E) {
        Check(Reply.DataAnswer != 0 && Count > 0);
        Check(std::string(E.what()) == "could not open mesh data! Error code " + std::to_string(Reply.DataAnswer));
    }
    return 0;
}
