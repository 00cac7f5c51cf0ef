#pragma once
// Writes any slice file as a binary CLI file with the short commands only:
// per layer one start-layer command, then the layer's hatches, then its
// contours as polylines. Stored numbers are 16-bit unsigned multiples of
// the units; the file carries no layer count, so an export that stopped
// early is still a valid file of fewer layers.

#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_BufferedStreamWriter.h"
#include "slice/model/Unit_QGS_SliceExporter.h"
#include "slice/model/Unit_QGS_Slice.h"

class TStream;

class TQGS_SliceExporter_CLI : public TQGS_SliceExporter {
public:
    static int32_t ClassFormatNumber() { return SLICEEXPORT_FORMAT_CLI; }
    static constexpr int32_t HatchesPerBlock = 32768;
    static constexpr int32_t MaxContourPoints = 65000;

    // Writes the header through the buffered writer.
    TQGS_SliceExporter_CLI(TStream* AStream, bool AOwnsStream, int32_t ALayerCount, float AUnits);
    ~TQGS_SliceExporter_CLI() override;

    int32_t GetFormatNumber() const override { return ClassFormatNumber(); }
    int32_t GetLayerCount() const override { return FLayerCount; }
    // Layer ALayerIndex of the file (nothing for an index without a layer)
    // at height AZ. A point outside 0 .. 65530 units, or a height outside
    // 0 .. 65535, raises the text of EXCEPTION_SLICECOMMANDER_PART_TOO_BIG;
    // a contour of more than 65000 points "CLI only supports polylines of a
    // complexity up to 65000 points!".
    void ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ) override;
    bool AcceptsLoadedLayers() const override { return true; }
    void ExportSlice(const TQGS_Slice& ASlice, float AZ) override;
    // A layer's bytes depend on its slice and height alone.
    bool EncodesLayersApart() const override { return true; }
    size_t EncodeSlice(const TQGS_Slice& ASlice, float AZ, std::vector<char>& ABuffer) const override;
    void ExportEncoded(const char* ABytes, size_t ALength, float AZ) override;
    // Every byte reaches the stream; a failed write raises here.
    void FinishExport(TProgressHandler* AProgress) override;

    // 2 for a contour that is not closed at 0.00005 mm, else 1 for
    // counter-clockwise and 0 for clockwise.
    static int32_t GetContourDirection(const TQGS_Slice& ASlice, const TQGS_SliceContour* AContour);
    // The direction of a step (DX, DY) the rule sums: acos of DX over the
    // length, negated unless DY > 0.
    static double GetDirectionAngle(double DX, double DY);

private:
    uint16_t ToUnits(float AValue, int32_t AMax) const;
    // The layer's commands into AOut (anything with WriteBuffer), with the
    // scratch buffers given.
    template <typename TOut>
    void WriteLayer(TOut& AOut, const TQGS_Slice& ASlice, float AZ, std::vector<uint16_t>& ABuffer,
                    std::vector<TQGS_SlicePoint>& APoints) const;
    TBufferedStreamWriter& Writer();

    TStream* FStream;
    bool FOwnsStream;
    int32_t FLayerCount;
    float FUnits;
    std::unique_ptr<TBufferedStreamWriter> FWriter;
    // Kept from layer to layer, so they grow once.
    std::vector<uint16_t> FBuffer;
    std::vector<TQGS_SlicePoint> FPoints;
};
