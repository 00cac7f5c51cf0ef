#pragma once
// SLI, the binary layer format of laser-sintering machines: coordinates are
// unsigned 16-bit multiples of a unit length, and layers are found through
// a table of (height index, offset) pairs that the writer puts at the end.
// Offsets count from the end of the header (its length H, 48 as written).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_BufferedStreamWriter.h"
#include "slice/model/Unit_QGS_SliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile.h"

class TEncodedLayerBytes;
class TQGS_SliceStreamReader;

class TQGS_SLIFile : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_SLI; }

    // Header, offset block, information block and layer table must all lie
    // within the file (sizes checked in 64 bits).
    TQGS_SLIFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    ~TQGS_SLIFile() override;
    static std::unique_ptr<TQGS_SLIFile> CreateFromFile(const std::string& AFileName);

    int32_t GetLayerCount() override { return FLayerCount; }
    void GetOutbox(TOutbox& Box) override { Box = FBox; }
    // "invalid layer index" outside the table.
    float GetLayerZ(int32_t AIndex) override;
    // With ACollectInfo the layer's record gets area and box once. A layer
    // whose commands run past the end of the file raises "invalid layer
    // data".
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    // Reads up to the first command with points.
    bool IsLayerEmpty(int32_t AIndex) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }

private:
    struct TTableEntry {
        uint16_t HeightIndex;
        int32_t Offset;
    };

    int64_t FHeaderLength = 48;
    int32_t FLayerCount = 0;
    std::vector<TTableEntry> FTable;
    TOutbox FBox{};
    std::unique_ptr<TQGS_SliceStreamReader> FReader;
};

// Where a layer's start record lies and its height.
class TSLICreatorStreamLayerInfo : public TObject {
public:
    TSLICreatorStreamLayerInfo(int64_t APosition, float AZ) : Position(APosition), Z(AZ) {}
    int64_t Position;
    float Z;
};

class TQGS_SliceExporter_SLI : public TQGS_SliceExporter {
public:
    static int32_t ClassFormatNumber() { return SLICEEXPORT_FORMAT_SLI; }

    // Writes provisional header, offset and information blocks at the
    // stream's position; the file is assumed to start at position 0.
    TQGS_SliceExporter_SLI(TStream* AStream, bool AOwnsStream, int32_t ALayerCount, float AUnits);
    ~TQGS_SliceExporter_SLI() override;

    int32_t GetFormatNumber() const override { return ClassFormatNumber(); }
    int32_t GetLayerCount() const override { return FLayerCount; }

    // A height outside 0 .. 65530 units raises the text of
    // EXCEPTION_SLICECOMMANDER_PART_TOO_BIG and begins no layer.
    void BeginLayer(float AZ);
    // Hatches (groups of at most 32000 lines), then contours; every point
    // through APosition when given. A coordinate outside 0 .. 65530 units
    // raises the text of EXCEPTION_SLICECOMMANDER_PART_TOO_BIG.
    void WriteSlice(const TQGS_Slice& ASlice, const TQGS_Position* APosition);
    // The slicer's path: integer polylines (x, y pairs one after the other)
    // into the current layer; the same range rule as WriteSlice.
    void WriteLayerData(const int32_t* APoints, const int32_t* APointCounts, int32_t APolylineCount);
    // Replaces the writer's box (the slicer's path measures no points).
    void SetOutbox(const TOutbox& ABox);
    // The end-of-layer byte; the layer's bytes reach the stream.
    void EndLayer();
    void ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ) override;
    bool AcceptsLoadedLayers() const override { return true; }
    void ExportSlice(const TQGS_Slice& ASlice, float AZ) override;
    // The layers are encoded on their own; each layer's share of the box
    // and the counts is merged when it is appended.
    bool EncodesLayersApart() const override { return true; }
    size_t EncodeSlice(const TQGS_Slice& ASlice, float AZ, std::vector<char>& ABuffer) const override;
    void ExportEncoded(const char* ABytes, size_t ALength, float AZ) override;
    // Layer table and final blocks; the count written is that of the layers
    // begun.
    void FinishExport(TProgressHandler* AProgress) override;

private:
    // What a layer adds to the header: its box (by Measure's rule) and its
    // polyline and point counts.
    struct TLayerTrailer {
        float LoX = 0, HiX = 0, LoY = 0, HiY = 0;
        int32_t HasBox = 0;
        int32_t Polylines = 0;
        int32_t Points = 0;
        void Measure(float X, float Y);
    };

    uint16_t ToUnits(float AValue) const;
    // The layer's table entry and height range; its height in units. A
    // refused height records nothing.
    uint16_t RecordLayer(float AZ);
    void Measure(float X, float Y);
    // A layer's commands (no start or end record) and its share of the
    // header.
    void EncodeContent(TEncodedLayerBytes& AOut, const TQGS_Slice& ASlice, const TQGS_Position* APosition,
                       TLayerTrailer& ATrailer, std::vector<uint16_t>& ABlock) const;
    void MergeLayer(const TLayerTrailer& ATrailer);
    void WriteBlocks();
    TBufferedStreamWriter& Writer();

    TOutbox FBox{};
    TStream* FStream;
    bool FOwnsStream;
    int32_t FLayerCount;
    std::vector<std::unique_ptr<TSLICreatorStreamLayerInfo>> FLayers;
    int32_t FPolylineCount = 0;
    int32_t FPointCount = 0;
    bool FBoxEmpty = true;
    bool FZRangeEmpty = true;
    float FUnits;
    int32_t FTableOffset = 0;
    std::unique_ptr<TBufferedStreamWriter> FLayerWriter;
    bool FLayerOpen = false;   // between BeginLayer and EndLayer
    std::vector<uint16_t> FBlock; // one command's values, kept from layer to layer
    std::vector<char> FEncoded;   // the layer-by-layer path's commands, reused
};
