#pragma once
// USF, the program's own slice format: a fixed header, an index of one
// entry per layer, and per layer a chain of records (a contour, or a block
// of hatch lines) in integer coordinates. The slicer writes its result as
// USF and reopens it through the reader; USF is also an export format.
//
// All numbers little-endian; offsets count from the first byte of the USF
// data, which need not be the first byte of the stream carrying it. Every
// record links to the record written before it in its layer and the index
// points at the last one, so a layer reads back in reverse order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_BufferedStreamWriter.h"
#include "foundation/math/Unit_Matrix.h"
#include "slice/model/Unit_QGS_SliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile.h"

inline constexpr uint32_t USF_SIGN = 0x7561DE32;
inline constexpr int32_t USF_VERSION = 1;
inline constexpr int32_t USF_HEADER_SIZE = 248;
inline constexpr int32_t USF_INDEX_ENTRY_SIZE = 48;
inline constexpr int32_t USF_RECORD_HEAD_SIZE = 24;
inline constexpr int32_t USF_RECORD_HATCHES = 1;

class TQGS_SliceStreamReader;

class TQGS_USFFile : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_USF; }

    // Reads header and index from the stream's current position. The
    // index must lie within the stream ("invalid USF file layer count!").
    TQGS_USFFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    ~TQGS_USFFile() override;
    // Opens the file for reading (writing by others denied) and owns it.
    static std::unique_ptr<TQGS_USFFile> CreateFromFile(const std::string& AFileName);

    int32_t GetLayerCount() override { return FLayerCount; }
    void GetOutbox(TOutbox& Box) override { Box = FBox; }
    float GetLayerZ(int32_t AIndex) override;
    // Adds nothing outside 0 .. count - 1. A record chain must run backwards
    // through the file, after the index, each record ending before the one
    // that links to it ("invalid USF file index"); a record's points must
    // fit before that limit ("invalid USF point count").
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }

private:
    struct TIndexEntry {
        int32_t RecordCount;
        int64_t HeadOffset;
        float Z;
    };

    int64_t FStartPosition = 0;
    int32_t FLayerCount = 0;
    std::vector<TIndexEntry> FIndex;
    TOutbox FBox{};
    int64_t FIndexOffset = 0;
    std::vector<int32_t> FPoints; // one record's coordinates, reused
    std::unique_ptr<TQGS_SliceStreamReader> FReader;
};

class TQGS_SliceExporter_USF : public TQGS_SliceExporter {
public:
    static int32_t ClassFormatNumber() { return SLICEEXPORT_FORMAT_USF; }

    // Writes the provisional header (box 0) at position 0 of AStream and
    // the zeroed index behind it; records follow the index.
    TQGS_SliceExporter_USF(TStream* AStream, bool AOwnsStream, int32_t ALayerCount, float AUnits);
    ~TQGS_SliceExporter_USF() override;

    int32_t GetFormatNumber() const override { return ClassFormatNumber(); }
    int32_t GetLayerCount() const override { return FLayerCount; }

    // "Invalid LayerCount" once the current layer is past the count.
    void BeginLayer(float AZ);
    // The slice's non-empty contours, one record each, then all its hatches
    // as one record, into the current layer. A coordinate whose integer
    // form does not fit 32 bits raises the text of
    // EXCEPTION_SLICECOMMANDER_PART_TOO_BIG.
    void WriteSlice(const TQGS_Slice& ASlice);
    // The slicer's path: polylines already in integer units (APoints holds
    // x, y pairs one polyline after the other, APointCounts their point
    // counts), into layer ALayer. Each needs more than one point ("invalid
    // point count!"); with APairsAsHatches two-point polylines become one
    // hatch record after the contours. Box and layer height are the
    // caller's.
    void WriteLayerData(int32_t ALayer, const int32_t* APoints, const int32_t* APointCounts,
                        int32_t APolylineCount, bool APairsAsHatches);
    // The next layer, unless the current one is the last.
    void NextLayer();
    // Replaces the writer's box (the slicer's path measures no points).
    void SetOutbox(const TOutbox& ABox) { FBox.SetFromOutbox(ABox); }
    void ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ) override;
    bool AcceptsLoadedLayers() const override { return true; }
    void ExportSlice(const TQGS_Slice& ASlice, float AZ) override;
    // A layer's records are encoded on their own; the links between them,
    // which are file offsets, and the layer's share of the box are added
    // when the layer is appended.
    bool EncodesLayersApart() const override { return true; }
    // Three: its layers take longer to encode than two loaders take to load.
    int32_t GetEncoderCount() const override { return 3; }
    size_t EncodeSlice(const TQGS_Slice& ASlice, float AZ, std::vector<char>& ABuffer) const override;
    void ExportEncoded(const char* ABytes, size_t ALength, float AZ) override;
    // ExportEncoded, the record links written into ABytes itself.
    void ExportEncodedBlock(std::vector<char>& ABytes, size_t ALength, float AZ) override;
    // The final header and index. An export that stopped early records the
    // layers it began, so the file holds exactly those layers.
    void FinishExport(TProgressHandler* AProgress) override;

    int32_t GetLayersBegun() const { return FLayersBegun; }

private:
    struct TIndexEntry {
        int32_t RecordCount = 0;
        int64_t HeadOffset = 0;
        float Z = 0.0f;
    };

    void WriteHeader(int32_t ALayerCount);
    // What a layer adds to the file's box, behind its encoded bytes: the
    // lowest and highest x and y of its points (by TMOutbox's rule, in the
    // order the writer meets them), and its record count as a check on the
    // bytes.
    struct TLayerTrailer {
        float LoX = 0, HiX = 0, LoY = 0, HiY = 0;
        int32_t HasBox = 0;
        int32_t Records = 0;
        void Grow(float X, float Y);
    };
    // The length of the records before the trailer; "invalid encoded
    // layer" unless they are whole records.
    static size_t CheckEncoded(const char* ABytes, size_t ALength, TLayerTrailer& ATrailer);
    // EncodeSlice's checked records into the current layer.
    // Writes the record links into ABytes' heads, then ABytes.
    void AppendEncoded(char* ABytes, size_t ALength, const TLayerTrailer& ATrailer);
    void WriteIndex(int32_t ACount);
    int32_t ToUnits(float AValue) const;

    TStream* FStream;
    bool FOwnsStream;
    int32_t FLayerCount;
    TMOutbox FBox;
    float FUnits;
    int64_t FIndexOffset = USF_HEADER_SIZE;
    std::vector<TIndexEntry> FIndex;
    // One buffer for every layer (a new one per layer would be allocated
    // and cleared again each time); each layer still leaves the buffer
    // empty, through TLayerOutput, also when it raises.
    struct TLayerOutput {
        explicit TLayerOutput(TQGS_SliceExporter_USF& AOwner);
        ~TLayerOutput();
        TBufferedStreamWriter& Out;
    };
    std::unique_ptr<TBufferedStreamWriter> FLayerOut;
    std::vector<char> FEncoded; // the layer-by-layer path's encoded layer, reused
    int32_t FCurrentLayer = 0;
    int32_t FLayersBegun = 0;
    float FCurrentZ = 0.0f;
    float FLowestZ = 0.0f;
    float FHighestZ = 0.0f;
};
