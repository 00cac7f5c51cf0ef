/*
 * Serves slices built by a test as a complete slice file: Add appends an empty slice with its
 * height, the test fills the returned slice, and LoadLayer copies it out by index.
 */
#pragma once
// A slice file whose layers are given slices at given heights, for the
// writer tests of this folder.

#include <memory>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "slice/model/Unit_QGS_SliceFile.h"

namespace slicetest {

class TGivenLayersFile : public TQGS_SliceFile {
public:
    TGivenLayersFile() : TQGS_SliceFile(new TMemoryStream(), true, nullptr) {}
    int32_t GetLayerCount() override { return static_cast<int32_t>(Layers.size()); }
    void GetOutbox(TOutbox& Box) override { Box = OutboxValue; }
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool, const TQGS_Position*, TQGS_CalculationState*) override
    {
        if (AIndex >= 0 && AIndex < GetLayerCount()) Layers[static_cast<size_t>(AIndex)]->CopyTo(ASlice, false);
    }
    float GetLayerZ(int32_t AIndex) override { return Z.at(static_cast<size_t>(AIndex)); }
    int32_t GetTypeNumber() const override { return 31992; }
    // Layers and Z grow together, so an index is valid in both; the reference survives later calls
    // because each slice has its own allocation.
    TQGS_Slice& Add(float AZ)
    {
        Layers.push_back(std::make_unique<TQGS_Slice>());
        Z.push_back(AZ);
        return *Layers.back();
    }
    std::vector<std::unique_ptr<TQGS_Slice>> Layers;
    std::vector<float> Z;
    TOutbox OutboxValue{};
};

} // namespace slicetest
