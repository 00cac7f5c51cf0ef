#pragma once
// A slice file whose source is a mesh of the scene rather than a file: its
// stream holds only a 476-byte description (sign, placement, mesh UUID,
// layer size, grid resolution, name). Count, box and heights come from the
// mesh's box at once; layer contents exist after Slice has run the
// topological slicer into a temporary USF file. From then on the file
// answers count, heights and layers from that inner file, so an export
// meets exactly the layers that were sliced, at the heights the slicer
// used.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/math/Unit_Matrix.h"
#include "slice/model/Unit_QGS_SliceFile.h"
#include "slice/model/Unit_QGS_USFFile.h"

class TQGM_MeshManagerEntry;

inline constexpr uint32_t DIRECTMESHSLICING_SIGN = 0x7924A4D1;
inline constexpr int32_t DIRECTMESHSLICING_RECORD_SIZE = 476;

class TQGS_SliceFile_DirectMeshSlicing : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_DIRECTMESHSLICING; }

    // Reads the description at the stream's position: "invalid direct mesh
    // slicing sign" (also for a resolution below 1e-5), "invalid direct mesh
    // entry!" for a mesh the global mesh manager does not hold, "invalid
    // direct mesh slicing layer size!" for a layer size not above 1e-5. The
    // mesh entry's use count is raised while the file lives.
    TQGS_SliceFile_DirectMeshSlicing(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    ~TQGS_SliceFile_DirectMeshSlicing() override;
    // A description in a new memory stream the file owns; AMatrix may be
    // nil (the identity is stored). Names are cut to 255 bytes.
    static std::unique_ptr<TQGS_SliceFile_DirectMeshSlicing> CreateForMesh(const std::string& AName,
                                                                           TQGM_MeshManagerEntry* AMeshEntry,
                                                                           const TMMatrix* AMatrix, float ALayerSize,
                                                                           float AResolution);

    int32_t GetLayerCount() override;
    void GetOutbox(TOutbox& Box) override { Box = FBox; }
    float GetLayerZ(int32_t AIndex) override;
    // "direct mesh slicing can not export single slices!" before Slice.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }

    // Slices the mesh from max(AStart, box bottom) to min(AEnd, box top) at
    // ALayerSize; replaces an earlier result. On failure no result is kept.
    void Slice(TProgressHandler* AProgress, float AStart, float AEnd, float ALayerSize);
    // The inner USF file, handed to the caller; the file answers from its
    // description again.
    std::unique_ptr<TQGS_USFFile> DetachSliced();

    bool IsSliced() const { return FSliced != nullptr; }
    const std::string& GetName() const { return FName; }
    float GetResolution() const { return FResolution; }
    float GetDescribedLayerSize() const { return FLayerSize; }
    const TMMatrix& GetMatrix() const { return *FMatrix; }
    TQGM_MeshManagerEntry* GetMeshEntry() const { return FMeshEntry; }
    float GetSlicedStart() const { return FSlicedStart; }
    float GetSlicedLayerSize() const { return FSlicedLayerSize; }

private:
    TQGM_MeshManagerEntry* FMeshEntry = nullptr;
    std::unique_ptr<TMMatrix> FMatrix;
    int32_t FLayerCount = 0;
    TOutbox FBox{};
    float FLayerSize = 0.0f;
    std::unique_ptr<TQGS_USFFile> FSliced;
    std::string FName;
    float FResolution = 0.0f;
    float FSlicedStart = 0.0f;
    float FSlicedLayerSize = 0.0f;
};
