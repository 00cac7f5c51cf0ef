/*
 * Describes the slicing of a scene mesh in a fixed-size record and produces the layers only on
 * request. The constructor decodes the record, finds the mesh by its UUID and derives box, height
 * grid and layer count from the placed mesh. Slice then writes the layers to a temporary stream
 * and opens it as an inner USF file. While that inner file exists, count, heights and contents
 * come from it, whereas the box stays the described one. LoadLayer needs a Slice before it.
 */
#include "slice/model/Unit_QGS_SliceFile_DirectMeshSlicing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_TempFileStream.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "slice/model/Unit_QTCTopologySlicer.h"

namespace {

// Byte offsets in the record, whose sign is at 0: the matrix fills 4 to 67, the UUID 68 to 83, and
// the name 92 to 346. The bytes from 347 to 475 are written as zero and not read.
constexpr int32_t MatrixOffset = 4;
constexpr int32_t UUIDOffset = 68;
constexpr int32_t LayerSizeOffset = 84;
constexpr int32_t ResolutionOffset = 88;
constexpr int32_t NameOffset = 92;
constexpr int32_t NameBytes = 255;

// Copies the bytes because a field inside a byte buffer need not be aligned for T; the value is in
// the machine's own byte order.
template <typename T>
T Get(const uint8_t* P)
{
    T v;
    std::memcpy(&v, P, sizeof(T));
    return v;
}

template <typename T>
void Put(uint8_t* P, T V)
{
    std::memcpy(P, &V, sizeof(T));
}

} // namespace

TQGS_SliceFile_DirectMeshSlicing::TQGS_SliceFile_DirectMeshSlicing(TStream* AStream, bool AOwnsStream,
                                                                   TProgressHandler* AProgress)
    : TQGS_SliceFile(AStream, AOwnsStream, AProgress)
{
    uint8_t r[DIRECTMESHSLICING_RECORD_SIZE];
    FStream->ReadBuffer(r, DIRECTMESHSLICING_RECORD_SIZE);
    if (Get<uint32_t>(r) != DIRECTMESHSLICING_SIGN) {
        throw Exception("invalid direct mesh slicing sign");
    }
    FResolution = Get<float>(r + ResolutionOffset);
    // Written so that a NaN is refused as well.
    if (!(FResolution >= 1e-5f) || !std::isfinite(FResolution)) {
        throw Exception("invalid direct mesh slicing sign");
    }
    TOGLmatrix4f g;
    std::memcpy(g.data(), r + MatrixOffset, sizeof(g));
    FMatrix = TMMatrix::CreateFromOGLMatrix(g);
    const auto* name = reinterpret_cast<const char*>(r + NameOffset);
    // A name that fills all 255 bytes has no terminator, so the search must stop at the field's
    // end.
    FName.assign(name, strnlen(name, NameBytes));

    TUUID uuid;
    {
        TMemoryStream s;
        s.WriteBuffer(r + UUIDOffset, 16);
        // Back to the start, because writing left the position behind the 16 bytes that are to be
        // read.
        s.SetPosition(0);
        uuid = TUUID::CreateFromStream(s);
    }
    TQGM_MeshManagerEntry* entry = GlobalMeshManager != nullptr ? GlobalMeshManager->FindEntryByUUID(uuid) : nullptr;
    if (entry == nullptr) {
        throw Exception("invalid direct mesh entry!");
    }
    entry->GetMesh()->GetBoundingBox(FMatrix.get(), FBox);
    const float layerSize = Get<float>(r + LayerSizeOffset);
    if (!(layerSize > 1e-5f) || !std::isfinite(layerSize)) {
        throw Exception("invalid direct mesh slicing layer size!");
    }
    FLayerSize = layerSize;
    // The bottom is rounded down to a multiple of the layer size. With a box from 0.13 to 0.32 and
    // layers of 0.05 it becomes 0.10, and 0.22 / 0.05 = 4.4 gives 5 layers, at 0.10 to 0.30.
    FBox.Min.z = std::floor(FBox.Min.z / FLayerSize) * FLayerSize;
    // The count is checked as a float before the cast, since converting a value outside the
    // int32_t range is undefined. The empty box gives a negative count and so 0 layers.
    const float count = std::ceil((FBox.Max.z - FBox.Min.z) / FLayerSize);
    // A mesh with no live face has the empty box (1e20, -1e20).
    FLayerCount = count > 0.0f && count < 2.0e9f ? static_cast<int32_t>(count) : 0;
    // Last, after every check that can raise, because the destructor that releases the entry does
    // not run for a failed constructor.
    entry->AddRef();
    FMeshEntry = entry;
}

TQGS_SliceFile_DirectMeshSlicing::~TQGS_SliceFile_DirectMeshSlicing()
{
    FSliced.reset();
    if (FMeshEntry != nullptr) {
        FMeshEntry->Release();
    }
}

std::unique_ptr<TQGS_SliceFile_DirectMeshSlicing> TQGS_SliceFile_DirectMeshSlicing::CreateForMesh(
    const std::string& AName, TQGM_MeshManagerEntry* AMeshEntry, const TMMatrix* AMatrix, float ALayerSize,
    float AResolution)
{
    // Zeroed at the start, so a shorter name ends in a zero byte and the unused tail has a fixed
    // content.
    uint8_t r[DIRECTMESHSLICING_RECORD_SIZE] = {};
    Put<uint32_t>(r, DIRECTMESHSLICING_SIGN);
    TOGLmatrix4f g;
    if (AMatrix != nullptr) {
        AMatrix->GetOGLMatrix(g);
    } else {
        TMMatrix().GetOGLMatrix(g);
    }
    std::memcpy(r + MatrixOffset, g.data(), sizeof(g));
    if (AMeshEntry != nullptr) {
        std::memcpy(r + UUIDOffset, AMeshEntry->GetUUID().Bytes(), 16);
    }
    Put<float>(r + LayerSizeOffset, ALayerSize);
    Put<float>(r + ResolutionOffset, AResolution);
    std::memcpy(r + NameOffset, AName.data(), std::min<size_t>(AName.size(), NameBytes));
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(r, DIRECTMESHSLICING_RECORD_SIZE);
    // The constructor reads from the current position, so the stream must be rewound first.
    stream->SetPosition(0);
    // From here the file owns the stream, also when its constructor raises.
    return std::make_unique<TQGS_SliceFile_DirectMeshSlicing>(stream.release(), true, nullptr);
}

int32_t TQGS_SliceFile_DirectMeshSlicing::GetLayerCount()
{
    return FSliced != nullptr ? FSliced->GetLayerCount() : FLayerCount;
}

float TQGS_SliceFile_DirectMeshSlicing::GetLayerZ(int32_t AIndex)
{
    if (FSliced != nullptr) {
        return FSliced->GetLayerZ(AIndex);
    }
    if (AIndex < 0 || AIndex >= FLayerCount) {
        return 0.0f;
    }
    return static_cast<float>(AIndex) * FLayerSize + FBox.Min.z;
}

void TQGS_SliceFile_DirectMeshSlicing::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo,
                                                 const TQGS_Position* APosition, TQGS_CalculationState* AState)
{
    if (FSliced == nullptr) {
        throw Exception("direct mesh slicing can not export single slices!");
    }
    // Layer i is the slicer's layer i: its heights start on the slicer's
    // grid, which need not be the described one.
    FSliced->LoadLayer(AIndex, ASlice, ACollectInfo, APosition, AState);
}

void TQGS_SliceFile_DirectMeshSlicing::Slice(TProgressHandler* AProgress, float AStart, float AEnd, float ALayerSize)
{
    FSliced.reset();
    const float start = std::max(AStart, FBox.Min.z);
    const float end = std::min(AEnd, FBox.Max.z);
    // Placement and resolution are the described ones, while the layer size is the caller's. The
    // upper limit lies one layer size above the clamped end: 3.0 at 0.1 gives 3.1.
    TQTCTopologySlicer slicer(*FMeshEntry->GetMesh(), ALayerSize, FResolution, FMatrix.get(), start,
                              end + ALayerSize);
    auto stream = std::make_unique<TTempFileStream>();
    slicer.SliceToUSF(*stream, AProgress, {});
    stream->SetPosition(0);
    // Reached only when slicing succeeded; if it raises, the local pointer frees the temporary
    // stream and FSliced stays nil.
    FSliced = std::make_unique<TQGS_USFFile>(stream.release(), true, nullptr);
    // These two outlive a detached or failed result, so they describe the current layers only
    // while IsSliced is true.
    FSlicedStart = start;
    FSlicedLayerSize = ALayerSize;
}

// Moving out leaves FSliced nil, so LoadLayer raises again until the next Slice; nil comes back
// when nothing was sliced.
std::unique_ptr<TQGS_USFFile> TQGS_SliceFile_DirectMeshSlicing::DetachSliced() { return std::move(FSliced); }
