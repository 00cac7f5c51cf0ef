#pragma once
// Member files for the derived slice files' tests: layers of given
// contours and hatches at given heights, held in the global slice manager
// like any opened file.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/model/Unit_QGS_SliceFile.h"
#include "slice/model/Unit_QGS_SliceFileList.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "tests/slice/formats/SliceContourTestUtil.h"

namespace derivedtest {

using slicecalc::TPts;

struct TLayer {
    std::vector<TPts> Contours;
    std::vector<TQGS_SliceHatch> Hatches;
};

class TPolygonFile : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return 31980; }

    TPolygonFile(std::vector<float> AZ, std::vector<TLayer> ALayers)
        : TQGS_SliceFile(new TMemoryStream(), true, nullptr), Z(std::move(AZ)), Layers(std::move(ALayers))
    {
    }

    int32_t GetLayerCount() override { return static_cast<int32_t>(Z.size()); }
    void GetOutbox(TOutbox& Box) override
    {
        Box = TOutbox{{1e30f, 1e30f, Z.empty() ? 0 : Z.front(), 0}, {-1e30f, -1e30f, Z.empty() ? 0 : Z.back(), 0}};
        for (const TLayer& l : Layers)
            for (const TPts& c : l.Contours)
                for (auto [x, y] : c) {
                    Box.Min.x = std::min(Box.Min.x, x);
                    Box.Min.y = std::min(Box.Min.y, y);
                    Box.Max.x = std::max(Box.Max.x, x);
                    Box.Max.y = std::max(Box.Max.y, y);
                }
    }
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override
    {
        if (AIndex < 0 || AIndex >= GetLayerCount())
            return;
        ++Loads;
        if (AState != nullptr && AState->Progress != nullptr)
            AState->Progress->SetProgress(100, "");
        LastCollectInfo = ACollectInfo;
        if (OnLoad)
            OnLoad(AIndex);
        const TLayer& l = Layers[static_cast<size_t>(AIndex)];
        for (const TPts& c : l.Contours)
            slicecalc::AddContour(ASlice, c, APosition);
        for (const TQGS_SliceHatch& h : l.Hatches)
            ASlice.AddHatch(APosition, h.X1, h.Y1, h.X2, h.Y2);
    }
    float GetLayerZ(int32_t AIndex) override { return Z.at(static_cast<size_t>(AIndex)); }
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }

    std::vector<float> Z;
    std::vector<TLayer> Layers;
    int32_t Loads = 0;
    bool LastCollectInfo = false;
    std::function<void(int32_t)> OnLoad;
};

// A file in the global manager, held by one reference until the holder
// goes.
class TMember {
public:
    TMember(std::vector<float> AZ, std::vector<TLayer> ALayers)
    {
        auto f = std::make_unique<TPolygonFile>(std::move(AZ), std::move(ALayers));
        File = f.get();
        Entry = GlobalSliceManager().AddSliceFile(std::move(f));
        Entry->AddRef();
    }
    // The same contours on every one of the heights.
    TMember(std::vector<float> AZ, const TLayer& ALayer) : TMember(AZ, std::vector<TLayer>(AZ.size(), ALayer)) {}
    ~TMember() { Entry->Release(); }
    TMember(const TMember&) = delete;
    TMember& operator=(const TMember&) = delete;

    TPolygonFile* File;
    TQGS_SliceManagerEntry* Entry;
};

// The derived file in the manager too (as the commander keeps it), released
// with the holder.
template <class T>
class THeld {
public:
    explicit THeld(std::unique_ptr<T> AFile)
    {
        File = AFile.get();
        Entry = GlobalSliceManager().AddSliceFile(std::move(AFile));
        Entry->AddRef();
    }
    ~THeld() { Entry->Release(); }
    THeld(const THeld&) = delete;
    THeld& operator=(const THeld&) = delete;
    T* operator->() const { return File; }

    T* File;
    TQGS_SliceManagerEntry* Entry;
};

// The index of the layer at Z; -1 when none.
inline int32_t LayerAt(TQGS_SliceFile& F, float Z)
{
    for (int32_t i = 0; i < F.GetLayerCount(); ++i)
        if (std::fabs(F.GetLayerZ(i) - Z) < 1e-5f)
            return i;
    return -1;
}

} // namespace derivedtest
