#pragma once
// SLC: a binary layer-contour format behind a short text header of
// "-KEYWORD value" pairs. The reader scans the file once at open (one
// record per layer: height, where its contours start, how many 32-bit
// words they take) and reads a layer's contours again when asked. The
// writer writes a 512-byte header block that it rewrites with the final
// extents when the export finishes. SLC carries contours only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "slice/model/Unit_QGS_SliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile.h"

class TSLCHeaderInfo : public TObject {
public:
    // Reads the header at the stream's position and leaves the stream at
    // the start of the reserved section. EXTENTS must hold six numbers
    // (EConvertError otherwise).
    explicit TSLCHeaderInfo(TStream& AStream);

    bool Metric = true;
    uint8_t SLCType = 0;
    std::string SLCVersion;
    TOutbox Extents{};
    std::string HeaderText;
    std::string HeaderTextLower;

    // The value after "-" + AKeyword (any case) up to the next "-" (or, with
    // AToCR, up to the next CR), trimmed; empty when the keyword is absent.
    std::string GetValue(const std::string& AKeyword, bool AToCR) const;
};

struct TSLCLayerRecord {
    float Z;          // file unit
    int64_t Offset;   // stream position of the first contour
    int64_t Size;     // 32-bit words of the layer's contour data
    int32_t ContourCount;
};

struct TSLCSamplingEntry {
    float MinZ;
    float LayerThickness;
    float LineWidthCompensation;
    float Reserved;
};

class TQGS_SLCFile : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_SLC; }

    // Reads header, sampling table and every layer record. A negative
    // point count, or contour data running past the end of the stream,
    // raises "invalid SLC contour data"; a file ending inside a record
    // the stream's read error.
    TQGS_SLCFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    ~TQGS_SLCFile() override;
    static std::unique_ptr<TQGS_SLCFile> CreateFromFile(const std::string& AFileName, TProgressHandler* AProgress);

    // The termination record counts as a last, empty layer.
    int32_t GetLayerCount() override { return static_cast<int32_t>(FLayers.size()); }
    void GetOutbox(TOutbox& Box) override { Box = FBox; }
    // The first sampling entry's thickness in mm; 0 without entries.
    float GetLayerThickness() override;
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    // mm; 0 outside the layers.
    float GetLayerZ(int32_t AIndex) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }

    const TSLCHeaderInfo& GetHeader() const { return *FHeader; }
    int32_t GetSamplingEntryCount() const { return static_cast<int32_t>(FSampling.size()); }

private:
    std::unique_ptr<TSLCHeaderInfo> FHeader;
    std::vector<TSLCLayerRecord> FLayers;
    std::vector<TSLCSamplingEntry> FSampling;
    TOutbox FBox{};
    float FUnitFactor = 1.0f;
    std::vector<uint32_t> FWords; // one layer's contour data, reused
    std::vector<float> FPoints;   // one contour's points in mm, reused
};

class TQGS_SliceExporter_SLC : public TQGS_SliceExporter {
public:
    static int32_t ClassFormatNumber() { return SLICEEXPORT_FORMAT_SLC; }
    static constexpr int32_t HeaderBlockSize = 512;
    // The text ends before byte 509, so the terminator always lies in
    // bytes 509 to 511 of the block.
    static constexpr int32_t MaxHeaderText = 508;

    // Writes the header block (empty extents), the reserved bytes and a
    // sampling table of one entry (0, thickness, 0, 0) at position 0.
    // AType 1, 2, 3 write PART, SUPPORT, WEB; any other no TYPE.
    TQGS_SliceExporter_SLC(TStream* AStream, bool AOwnsStream, int32_t ALayerCount, float ALayerThickness,
                           bool AMetric, uint8_t AType);
    ~TQGS_SliceExporter_SLC() override;

    int32_t GetFormatNumber() const override { return ClassFormatNumber(); }
    int32_t GetLayerCount() const override { return FLayerCount; }
    void ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ) override;
    bool AcceptsLoadedLayers() const override { return true; }
    void ExportSlice(const TQGS_Slice& ASlice, float AZ) override;
    // The layers are encoded on their own; each layer's share of the
    // extents is merged when it is appended.
    bool EncodesLayersApart() const override { return true; }
    size_t EncodeSlice(const TQGS_Slice& ASlice, float AZ, std::vector<char>& ABuffer) const override;
    void ExportEncoded(const char* ABytes, size_t ALength, float AZ) override;
    // Rewrites the header with the extents of all written points and
    // appends the termination record a thickness above the last layer.
    void FinishExport(TProgressHandler* AProgress) override;

    bool IsMetric() const { return FMetric; }
    uint8_t GetSLCType() const { return FType; }
    // The header text for the current box.
    std::string ComposeHeaderText() const;
    // The 512-byte block of AText at position 0, the stream left at its
    // end; "header too large" for a text beyond MaxHeaderText characters.
    static void WriteHeaderBlock(TStream& AStream, const std::string& AText);

private:
    void AddToBox(float X, float Y, float Z);

    TStream* FStream;
    bool FOwnsStream;
    int32_t FLayerCount;
    float FLayerThickness;
    bool FMetric;
    uint8_t FType;
    bool FBoxEmpty = true;
    float FMin[3] = {0, 0, 0};
    float FMax[3] = {0, 0, 0};
    float FLastHeight = 0.0f;
    std::vector<char> FEncoded; // the layer-by-layer path's encoded layer, reused
};
