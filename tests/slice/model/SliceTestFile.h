#pragma once
// A small slice file class for the tests of the slice model: its stream
// holds a sign, the layer count, the layer heights and the box's z range,
// and every layer is one square of side 1 + index. It reads from the
// stream's position, so a caller that forgets to rewind fails.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "slice/model/Unit_QGS_SliceFile.h"

namespace slicetest {

inline constexpr uint32_t TestFileSign = 0x31465354; // "TSF1"
// A number no real class has, so the test class lives beside the real
// readers in the global registry.
inline constexpr int32_t TestFileType = 31990;

inline int32_t& LiveTestFiles()
{
    static int32_t n = 0;
    return n;
}

class TTestSliceFile : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return TestFileType; }

    TTestSliceFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
        : TQGS_SliceFile(AStream, AOwnsStream, AProgress)
    {
        if (AStream->ReadValue<uint32_t>() != TestFileSign) {
            throw Exception("invalid test slice file sign");
        }
        const int32_t n = AStream->ReadValue<int32_t>();
        if (n < 0 || n > 1000000) {
            throw Exception("invalid test slice file layer count");
        }
        for (int32_t i = 0; i < n; ++i)
            Z.push_back(AStream->ReadValue<float>());
        BoxZMin = AStream->ReadValue<float>();
        BoxZMax = AStream->ReadValue<float>();
        ++LiveTestFiles();
    }
    // Runs only for files whose constructor finished, the ones counted.
    ~TTestSliceFile() override { --LiveTestFiles(); }

    int32_t GetLayerCount() override { return static_cast<int32_t>(Z.size()); }
    void GetOutbox(TOutbox& Box) override { Box = TOutbox{{0, 0, BoxZMin, 0}, {10, 10, BoxZMax, 0}}; }
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState*) override
    {
        if (AIndex < 0 || AIndex >= GetLayerCount()) return;
        const float s = 1.0f + static_cast<float>(AIndex);
        PQGS_SliceContour c = ASlice.AddContour();
        for (auto [x, y] : {std::pair{0.0f, 0.0f}, {s, 0.0f}, {s, s}, {0.0f, s}, {0.0f, 0.0f}})
            ASlice.AddContourPoint(c, APosition, x, y);
        if (ACollectInfo && AIndex < LayerInfos.GetCount() && !LayerInfos.Get(AIndex)->Valid)
            ASlice.ComputeLayerInfo(*LayerInfos.Get(AIndex));
    }
    float GetLayerZ(int32_t AIndex) override { return Z.at(static_cast<size_t>(AIndex)); }
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }

    std::vector<float> Z;
    float BoxZMin = 0;
    float BoxZMax = 0;
};

// The stream of a test file with those heights (box z range from the first
// to the last height unless given).
inline std::unique_ptr<TMemoryStream> TestFileStream(const std::vector<float>& Z, float BoxZMin = 0,
                                                     float BoxZMax = -1)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteValue(TestFileSign);
    s->WriteValue(static_cast<int32_t>(Z.size()));
    for (float z : Z)
        s->WriteValue(z);
    if (BoxZMax < BoxZMin && !Z.empty()) {
        BoxZMin = Z.front();
        BoxZMax = Z.back();
    }
    s->WriteValue(BoxZMin);
    s->WriteValue(BoxZMax);
    s->SetPosition(0);
    return s;
}

// A file that owns its stream.
inline std::unique_ptr<TTestSliceFile> TestFile(const std::vector<float>& Z, float BoxZMin = 0, float BoxZMax = -1)
{
    return std::make_unique<TTestSliceFile>(TestFileStream(Z, BoxZMin, BoxZMax).release(), true, nullptr);
}

// Heights 0, Step, 2 Step ... (Count of them), each computed in single.
inline std::vector<float> Heights(int32_t Count, float Step, float Start = 0)
{
    std::vector<float> z;
    for (int32_t i = 0; i < Count; ++i)
        z.push_back(Start + static_cast<float>(i) * Step);
    return z;
}

// The test class in the global registry, once, as a reader of this folder
// would be.
inline void RegisterTestSliceFileClass()
{
    static const bool Done = [] {
        GlobalSliceFileClassRegistrator().RegisterClass(
            QGS_SliceFileClassOf<TTestSliceFile>("TTestSliceFile"));
        return true;
    }();
    (void)Done;
}

} // namespace slicetest
