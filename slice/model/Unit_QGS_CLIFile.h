#pragma once
// CLI, the Common Layer Interface: a text header up to "$$HEADEREND", then
// the layer geometry, binary (16-bit commands, little-endian) or ASCII (one
// "$$" command a line after "$$GEOMETRYSTART"). The reader scans the file
// once when it opens, keeping height and stream offset of every layer in a
// lookup table, the layers' information records and the file's box; a
// layer's geometry is read again only when a caller loads it.
//
// The header reader and the lookup table serve the fast CLI preview of the
// renderer as well: it relies on the header's units and data start, and on
// the entries' height and offset.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "slice/model/Unit_QGS_SliceFile.h"

class TQGS_SliceStreamReader;

// Binary commands of the format.
inline constexpr uint16_t CLI_CMD_LAYER_LONG = 127;
inline constexpr uint16_t CLI_CMD_LAYER_SHORT = 128;
inline constexpr uint16_t CLI_CMD_POLYLINE_SHORT = 129;
inline constexpr uint16_t CLI_CMD_POLYLINE_LONG = 130;
inline constexpr uint16_t CLI_CMD_HATCHES_SHORT = 131;
inline constexpr uint16_t CLI_CMD_HATCHES_LONG = 132;

struct TCLIHeaderInfo {
    float Units = 0.0f;       // mm per stored unit
    uint8_t Binary = 0;       // 1 for "$$BINARY", 0 for "$$ASCII"
    int32_t DeclaredLayers = 0; // "$$LAYERS/", not used for the count
    int32_t DataStart = 0;    // the first byte after "$$HEADEREND"
};

// Reads the header from the first 2048 bytes of the stream (keys compared
// case-insensitively) and leaves the stream after them. Raises "Unknown CLI
// Format", "Invalid CLI File: No such File format!", "Invalid CLI File: No
// File format!", "Invalid Units!" or "Invalid LayerCount!".
void ReadCLIHeader(TStream& AStream, TCLIHeaderInfo& AHeader);
// The characters from the 1-based AStart up to the first TAB, LF, CR,
// blank, "$" or "/" or the end; empty when AStart is not in 1 .. length.
void ReadCLIToken(const std::string& AText, int32_t AStart, std::string& AToken);
// The values of an ASCII geometry command after its "/": numbers separated
// by commas with optional blanks, each the double std::from_chars reads
// (a leading "+" allowed). False for any other text; an empty text has no
// values.
bool ReadCLIValues(std::string_view AText, std::vector<double>& AValues);

struct TCLILayerLookupEntry {
    float Z = 0.0f;     // mm
    int64_t Offset = 0; // stream position after the layer's start command
    int32_t Empty = 0;  // nonzero when the layer holds no polyline
};

// Entries in zeroed blocks of 256 that never move.
class TFastCLILookupTableList : public TObject {
public:
    static constexpr int32_t EntriesPerBlock = 256;

    TFastCLILookupTableList() = default;
    TFastCLILookupTableList(const TFastCLILookupTableList&) = delete;
    TFastCLILookupTableList& operator=(const TFastCLILookupTableList&) = delete;

    void Add(const TCLILayerLookupEntry& AEntry);
    // "invalid array index" outside 0 .. count - 1.
    void Get(int32_t AIndex, TCLILayerLookupEntry& AEntry) const;
    void Clear();
    int32_t GetCount() const { return FCount; }

private:
    friend class TQGS_CLIFile;
    TCLILayerLookupEntry& At(int32_t AIndex) const;

    std::vector<std::unique_ptr<TCLILayerLookupEntry[]>> FBlocks;
    TCLILayerLookupEntry* FCurrentBlock = nullptr;
    int32_t FCount = 0;
};

// How a binary file is scanned when it opens. The scan reads the file once,
// in chunks of whole layers; with workers, the layers' records (box and
// area) of each chunk are summed on their own threads while the next chunk
// is read, each layer in the order a single thread would take, so the
// records are the same to the bit. Files no larger than a chunk, and units
// that are not positive and finite, take the single-thread scan.
struct TCLIScanOptions {
    int32_t Workers = -1;         // -1: as the machine allows (up to 4); 0: all on the caller's thread
    int32_t ChunkBytes = 1 << 20; // a layer larger than this gets a chunk of its own size
};

class TQGS_CLIFile : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_CLI; }
    static constexpr int32_t PointsPerRead = 2048;

    // Header, then the scan of all layers. Every fault of the geometry
    // reaches the caller: "Unknown Command: N at Create ClI-File!" where a
    // layer must start, "Unknown Command: N at Loading Layer!" inside one,
    // "Invalid CLI Data File!" for a command cut short by the end of the
    // file or an ASCII command that does not read. Nothing after
    // "$$HEADEREND" is a file of 0 layers; a single stray byte where a
    // command would start ends the scan.
    TQGS_CLIFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    TQGS_CLIFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress, const TCLIScanOptions& AOptions);
    ~TQGS_CLIFile() override;
    static std::unique_ptr<TQGS_CLIFile> CreateFromFile(const std::string& AFileName, TProgressHandler* AProgress);

    int32_t GetLayerCount() override { return FLayerCount; }
    void GetOutbox(TOutbox& Box) override { Box = FBox; }
    // Nothing outside 0 .. count - 1; the geometry faults as at the scan.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    // "invalid layer index" outside 0 .. count - 1.
    float GetLayerZ(int32_t AIndex) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
    bool IsLayerEmpty(int32_t AIndex) override;
    // Binary files only: the ASCII reader keeps its scratch in the file.
    std::unique_ptr<TQGS_SliceLayerSource> OpenLayerSource() override;

    const TCLIHeaderInfo& GetHeader() const { return FHeader; }
    const TFastCLILookupTableList& GetLookupTable() const { return FTable; }

private:
    struct TLayerSink;
    class TLayerSource;

    void ScanBinary(TQGS_SliceStreamReader& AIn, TProgressHandler* AProgress);
    void ScanBinaryInChunks(TQGS_SliceStreamReader& AIn, TProgressHandler* AProgress, int32_t AWorkers,
                            int32_t AChunkBytes);
    void ScanASCII(TQGS_SliceStreamReader& AIn, TProgressHandler* AProgress);
    void AddScannedLayer(TQGS_SliceStreamReader& AIn, float AZ, TProgressHandler* AProgress);
    // One layer, from its entry's offset to the next layer start or the
    // end: into ASink's slice, or (without one) into its record and the
    // file's box.
    void ReadLayer(int32_t AIndex, TQGS_SliceStreamReader& AIn, TLayerSink& ASink);
    template <class TReader>
    void ReadBinaryLayer(TReader& AIn, TLayerSink& ASink, std::vector<uint16_t>& ABuffer) const;
    void ReadASCIILayer(TQGS_SliceStreamReader& AIn, TLayerSink& ASink);
    void ComputeLayerThickness();

    TCLIHeaderInfo FHeader;
    int32_t FLayerCount = 0;
    TFastCLILookupTableList FTable;
    int32_t FPointsPerRead = PointsPerRead;
    TOutbox FBox{};
    bool FBoxXYUnset = true;
    bool FBoxZUnset = true;
    std::vector<uint16_t> FBuffer;
    // The ASCII layer reader's line, values and points, kept from layer to
    // layer.
    std::string FLineScratch;
    std::vector<double> FValues;
    std::vector<float> FPoints;
    // Held by every reader of the stream while it reads: the file's own
    // and its layer sources'.
    std::mutex FStreamLock;
    std::unique_ptr<TQGS_SliceStreamReader> FReader;
};
