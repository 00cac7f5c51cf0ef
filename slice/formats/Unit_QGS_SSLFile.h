#pragma once
// SSL: a text format of layer contours in two dialects, V20 (entries
// tagged with a build-group number; group 24 holds hatch lines) and V0
// (bare closed contours), in mm or inch. The reader scans the file once at
// open, keeping each layer's height, thickness and the offset of its "Z"
// token, and reads a layer's tokens again when asked. The writer always
// writes inches.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "slice/formats/Unit_BufferReader.h"
#include "slice/model/Unit_QGS_SliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile.h"

class TFastVectorList;
class TQGS_Position;

struct TSSLHeader {
    int32_t DataStart = -1; // stream offset of the first "Z"
    int32_t Dialect = -1;   // 10 for V0, 20 for V20
    int32_t Unit = -1;      // 0 mm, 1 inch
};

struct TSSLLookupEntry {
    float Z;         // file unit
    float Thickness; // file unit
    int32_t Offset;  // stream offset of the layer's "Z" token
    int32_t Reserved1;
    int32_t Reserved2;
};

// Entries in zero-filled blocks of 256 that never move.
class TFastSSLLookupTableList : public TObject {
public:
    static constexpr int32_t EntriesPerBlock = 256;

    TFastSSLLookupTableList() = default;
    TFastSSLLookupTableList(const TFastSSLLookupTableList&) = delete;
    TFastSSLLookupTableList& operator=(const TFastSSLLookupTableList&) = delete;

    void Add(const TSSLLookupEntry& AEntry);
    // Exception "invalid array index" outside 0 .. count - 1.
    void Get(int32_t AIndex, TSSLLookupEntry& AEntry) const;
    void Clear();
    int32_t GetCount() const { return FCount; }

private:
    std::vector<std::unique_ptr<TSSLLookupEntry[]>> FBlocks;
    int32_t FCount = 0;
};

class TBufferReader_SSL : public TBufferReader {
public:
    static constexpr int32_t MaxTokenLength = 30;

    explicit TBufferReader_SSL(TStream* AStream) : TBufferReader(AStream) {}

    // The header lines up to the first line that starts with "Z"; sets
    // Dialect and UnitFactor from it. "Invalid SSL Header" when the data
    // start, the dialect or the unit is missing.
    void ReadHeader(TSSLHeader& AHeader);
    // The next run of non-whitespace bytes and the whitespace after it;
    // empty at the end of the stream. "Invalid SSL Command Size" for a run
    // of more than 30 bytes.
    void ReadToken(std::string& AToken);
    // One layer after its "Z" token: height and thickness (file unit), the
    // layer information when AInfo is given, the geometry into ASlice (mm,
    // through APosition) and the drawn segments into ALines (mm, at the
    // layer's height) when given. AToken returns the token that ended the
    // layer. A coordinate that is no number raises "Invalid Layer Data! ".
    void ReadLayer(float& AZ, float& AThickness, TLayerInfo* AInfo, TQGS_Slice* ASlice, TFastVectorList* ALines,
                   std::string& AToken, const TQGS_Position* APosition = nullptr);
    void SkipWhitespace();
    // To the end of the line, then whitespace; again while a "#" follows.
    void SkipComment();
    // The rest of the line with its line-end byte, then the whitespace.
    std::string ReadLine();
    // No byte left.
    bool AtEnd()
    {
        Peek();
        return ReadIndex >= Fill;
    }

    double UnitFactor = 1.0;
    int32_t Dialect = 0;
    // The stream offset of the last "Z" token read.
    int64_t LastZPosition = -1;
};

class TQGS_SSLFile : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_SSL; }

    // Reads the header and scans every layer. A header fault raises
    // "Invalid SSL Header"; any fault of the scan (a layer's data, a token
    // too long, a layer ended by anything but "Z", "END" or the end of the
    // file) raises "Invalid SSL File! at run: HandleLookUpTable".
    TQGS_SSLFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    ~TQGS_SSLFile() override;
    static std::unique_ptr<TQGS_SSLFile> CreateFromFile(const std::string& AFileName, TProgressHandler* AProgress);

    int32_t GetLayerCount() override { return FTable ? FTable->GetCount() : 0; }
    // mm.
    void GetOutbox(TOutbox& Box) override;
    // "invalid layer index" outside the layers.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    // mm; "invalid layer index" outside the layers.
    float GetLayerZ(int32_t AIndex) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
    bool IsLayerEmpty(int32_t AIndex) override;

    const TSSLHeader& GetHeader() const { return FHeader; }

private:
    void Scan(TProgressHandler* AProgress);
    void ScanLayers(TProgressHandler* AProgress);

    TOutbox FBox{}; // file unit
    TSSLHeader FHeader;
    std::unique_ptr<TFastSSLLookupTableList> FTable;
    std::unique_ptr<TBufferReader_SSL> FReader;
};

class TQGS_SliceExporter_SSL : public TQGS_SliceExporter {
public:
    static int32_t ClassFormatNumber() { return SLICEEXPORT_FORMAT_SSL; }

    // Writes the header of the dialect (0 for V0, 20 for V20) at position 0.
    TQGS_SliceExporter_SSL(TStream* AStream, bool AOwnsStream, int32_t ALayerCount, float ALayerThickness,
                           int32_t ADialect);
    ~TQGS_SliceExporter_SSL() override;

    int32_t GetFormatNumber() const override { return ClassFormatNumber(); }
    int32_t GetLayerCount() const override { return FLayerCount; }
    void ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ) override;
    bool AcceptsLoadedLayers() const override { return true; }
    void ExportSlice(const TQGS_Slice& ASlice, float AZ) override;
    // A layer's text depends on its slice and height alone.
    bool EncodesLayersApart() const override { return true; }
    // Three: its layers take longer to encode than two loaders take to load.
    int32_t GetEncoderCount() const override { return 3; }
    size_t EncodeSlice(const TQGS_Slice& ASlice, float AZ, std::vector<char>& ABuffer) const override;
    void ExportEncoded(const char* ABytes, size_t ALength, float AZ) override;
    // "END"; every byte reaches the stream.
    void FinishExport(TProgressHandler* AProgress) override;

    int32_t GetDialect() const { return FDialect; }
    // V20 only: every contour of more than two points an open group-25
    // line. True when created.
    bool ForceOpenContours = true;

private:
    void Put(const char* AText, size_t ALength);
    void Put(const std::string& AText) { Put(AText.data(), AText.size()); }

    TStream* FStream;
    bool FOwnsStream;
    int32_t FLayerCount;
    float FLayerThickness;
    int32_t FDialect;
    std::vector<char> FBuffer;
    size_t FUsed = 0;
    std::vector<char> FLayerText; // ExportSlice's, kept from layer to layer
};
