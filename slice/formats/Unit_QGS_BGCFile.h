#pragma once
// The program's binary G-code: a 40-byte header (with a 196-byte extended
// header in current files), 22-byte command records, and tables of region
// names, model information, extruder data and layer times, all positions
// byte offsets from the start of the file, little-endian.
//
// The parser checks the header, reads the tables and then hands out one
// command record at a time, keeping the machine state the records describe.
// Every count, length and position of the tables is checked against the
// bytes the stream holds before it is used, and the model information
// chain may visit each record once, so a damaged file fails at opening.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_IntStringMapRBTree.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "slice/formats/Unit_QGS_GCodeFile.h"

inline constexpr int32_t BGC_MAGIC = 0x3602DE1D;
inline constexpr int32_t BGC_LAYERTIME_MAGIC = 0x3602DE1C;
inline constexpr int32_t BGC_VERSION = 2;
inline constexpr int32_t BGC_HEADER_SIZE = 40;
inline constexpr int32_t BGC_EXTHEADER_SIZE = 196;
inline constexpr int32_t BGC_RECORD_SIZE = 22;
inline constexpr int32_t BGC_MODELINFO_SIZE = 76;
inline constexpr int32_t BGC_MAX_BREAKPOINTS = 32;
inline constexpr int32_t BGC_MAX_REGIONNAME = 32;

// Command codes of the records.
enum : uint8_t {
    BGC_MOVE = 0x20,
    BGC_EXTRUDER = 0x23,
    BGC_LEVELS = 0x24,
    BGC_LAYER = 0x25,
    BGC_PAIR = 0x26,
    BGC_TRIPLE = 0x28,
    BGC_SECONDVALUE = 0x29,
    BGC_FACTORS = 0x2A,
    BGC_VALUE2D = 0x2D,
    BGC_LAYERTIME = 0x2E,
    BGC_VALUE2F = 0x2F
};

// Header words (int32 index): 10 words of the header, then the extended
// header's 49.
enum : int32_t {
    BGCH_MAGIC = 0,
    BGCH_VERSION = 1,
    BGCH_RECORDS = 2,
    BGCH_RECORDS2 = 3,
    BGCH_LAYERS = 4,
    BGCH_RECORDSTART = 6,
    BGCH_FACTOR1 = 7,
    BGCH_FACTOR2 = 8,
    BGCH_EXTENDED = 9,
    BGCX_REGIONCOUNT = 0,
    BGCX_REGIONTABLE = 1,
    BGCX_BREAKPOINTS = 2,
    BGCX_TOTALTIME = 34,
    BGCX_EXTENT = 35,
    BGCX_VALUES = 38,
    BGCX_FLAGS = 41,
    BGCX_EXTRUDERTABLE = 42,
    BGCX_MODELINFO = 44,
    BGCX_LAYERTIMES = 45,
    BGCX_HEADERSINGLE = 46
};

#pragma pack(push, 1)
struct TBinaryGCode_Record {
    uint8_t Check; // sum of bytes 1 .. 21 modulo 256
    uint8_t Code;
    int32_t A, B, C, D, E;
};
struct TBinaryGCode_LayerTime {
    int16_t FirstLayer;
    int16_t LastLayer;
    uint16_t DepositTime; // 0.01 s
    uint16_t TravelTime;  // 0.01 s
};
#pragma pack(pop)
static_assert(sizeof(TBinaryGCode_Record) == BGC_RECORD_SIZE && sizeof(TBinaryGCode_LayerTime) == 8);

// The record with its check byte computed.
TBinaryGCode_Record BinaryGCodeRecord(uint8_t Code, int32_t A, int32_t B, int32_t C, int32_t D, int32_t E);

// One model information record with its text properties.
class TBinaryGCode_ModelInfoObject : public TObject {
public:
    TBinaryGCode_ModelInfoObject(int32_t AId, const TOutbox& ABox, int32_t AValue);
    // Reads the 76-byte record at the stream's position and its property
    // table; every table entry and text must lie within the stream
    // ("invalid binary gcode file").
    static std::unique_ptr<TBinaryGCode_ModelInfoObject> CreateFromStream(TStream& AStream);
    // Appends record, property table and texts at the stream's position,
    // the record pointing to APreviousPosition; answers the record's
    // position.
    int64_t WriteToStream(TStream& AStream, int32_t APreviousPosition) const;
    // Empty texts are not stored.
    void SetProperty(int32_t AKey, const std::string& AText);
    // The empty text for an absent key.
    std::string GetProperty(int32_t AKey) const;
    int32_t GetPropertyCount() const { return Properties.Count(); }

    int32_t Id;
    int32_t Value;
    TOutbox Box;
    int32_t NextPosition = 0;
    mutable TIntStringMapRBTree Properties;
};

// A break point of the header: index 0 .. 1048575 and a kind byte, packed
// as (kind shl 20) or index.
class TBinaryGCode_BreakPoint : public TObject {
public:
    TBinaryGCode_BreakPoint(int32_t AIndex, uint8_t AKind) : Index(AIndex), Kind(AKind) {}
    static std::unique_ptr<TBinaryGCode_BreakPoint> CreateFromPacked(int32_t AValue);
    // 0 for an index outside 0 .. 1048575.
    int32_t Pack() const;
    void SetKind(uint8_t AKind) { Kind = AKind; }

    int32_t Index;
    uint8_t Kind;
};

struct TBinaryGCode_Extruder {
    float OffsetX = 0.0f; // mm
    float OffsetY = 0.0f;
    float OffsetZ = 0.0f;
    float Value = 0.0f;
    int32_t Parameter = 0;
};

class TGCode_BinaryParser : public TObject {
public:
    // Reads and checks the header and the tables from the stream's position
    // (the file's start); the stream is then at the first record. Raises
    // "invalid binary gcode file", "invalid region name entry", "invalid
    // layer time table!" or the stream's read error.
    explicit TGCode_BinaryParser(TStream* AStream);
    ~TGCode_BinaryParser() override;

    // Applies the next record to the state and answers its code; 0 once
    // all records are read (and for a record of code 0). A stream that ends
    // before the records do raises its read error.
    int32_t Next()
    {
        if (NextRecord >= RecordCount) {
            return 0;
        }
        if (FReadPos + BGC_RECORD_SIZE > FReadFill) {
            // The read ahead moves: the last record is kept first.
            LastRecord();
            FLastRecord = nullptr;
            FetchRecords();
        }
        const uint8_t* record = FReadAhead.data() + FReadPos;
        FLastRecord = record;
        FReadPos += BGC_RECORD_SIZE;
        ++NextRecord;
        return record[1] == BGC_MOVE ? ApplyMove(record) : Apply(record);
    }
    // The record Next applied last.
    const TBinaryGCode_Record& LastRecord() const
    {
        // Copied when asked for: most callers never are.
        if (FLastRecord != nullptr) {
            std::memcpy(&FRecord, FLastRecord, BGC_RECORD_SIZE);
        }
        return FRecord;
    }
    // Next record index * 100 div record count.
    int32_t GetProgress() const;

    bool TestLevel1Changed() { return TestAndClear(FLevelChanged[0]); }
    bool TestLevel2Changed() { return TestAndClear(FLevelChanged[1]); }
    bool TestLevel3Changed() { return TestAndClear(FLevelChanged[2]); }
    bool TestSwitchChanged() { return TestAndClear(FSwitchChanged); }
    bool TestExtruderChanged() { return TestAndClear(FExtruderChanged); }
    bool TestExtruderLevel1Changed() { return TestAndClear(FExtruderLevelChanged[0]); }
    bool TestExtruderLevel2Changed() { return TestAndClear(FExtruderLevelChanged[1]); }
    bool TestExtruderLevel3Changed() { return TestAndClear(FExtruderLevelChanged[2]); }
    bool TestMoveChanged() { return TestAndClear(FMoveChanged); }
    bool TestLayerChanged() { return TestAndClear(FLayerChanged); }
    bool TestFactor1Changed() { return TestAndClear(FFactor1Changed); }
    bool TestFactor2Changed() { return TestAndClear(FFactor2Changed); }

    std::string GetRegionName(int32_t AId) const;
    int32_t GetModelInfoCount() const { return static_cast<int32_t>(FModelInfos.size()); }
    // EListError "invalid array index" outside 0 .. count - 1.
    TBinaryGCode_ModelInfoObject* GetModelInfo(int32_t AIndex) const;
    TBinaryGCode_ModelInfoObject* FindModelInfo(int32_t AId) const;
    // The first object of id -1.
    TBinaryGCode_ModelInfoObject* GetDefaultModelInfo() const { return FindModelInfo(-1); }
    std::string GetDefaultProperty(int32_t AKey) const;
    // All zero outside the table.
    TBinaryGCode_LayerTime GetLayerTime(int32_t AIndex) const;
    int32_t GetLayerTimeCount() const { return static_cast<int32_t>(FLayerTimes.size()); }
    int32_t GetRegionNameCount() const { return FRegionNames.Count(); }

    int32_t Header[BGC_HEADER_SIZE / 4] = {};
    int32_t ExtHeader[BGC_EXTHEADER_SIZE / 4] = {};
    int32_t Flags = 0; // bits 0 .. 3
    int32_t RecordCount = 0;
    int32_t NextRecord = 0;
    int32_t LayerCount = 0;
    float TotalTime = 0.0f; // s
    float HeaderSingle = 0.0f;

    float X = 0.0f, Y = 0.0f, Z = 0.0f;
    float Feed = 0.0f;
    int32_t Region = 0;
    uint8_t ActiveExtruder = 0;
    float ExtruderLevels[3] = {};
    float Levels[3] = {};
    bool SwitchOn = false;
    int32_t SwitchLevel = 0;
    int32_t LayerIndex = 0;
    float LayerValue = 0.0f;
    int32_t PairA = 0, PairB = 0;
    int32_t TripleA = 0, TripleB = 0, TripleC = 0;
    float Factor1 = 1.0f, Factor2 = 1.0f;
    int32_t Value2D = 0;
    int32_t Value2F = 0;
    float LayerTimeValue = 0.0f;
    int32_t LayerTimeIndex = 0;
    TBinaryGCode_Extruder Extruders[3];

private:
    static bool TestAndClear(bool& Flag)
    {
        const bool r = Flag;
        Flag = false;
        return r;
    }
    // A table of Count entries of ASize bytes at file position APos must lie
    // within the stream (Message otherwise).
    void CheckRange(int64_t APos, int64_t Count, int64_t ASize, const char* Message) const;
    void ReadExtruderTable(int32_t APos);
    void ReadRegionNames(int32_t ACount, int32_t APos);
    void ReadModelInfos(int32_t APos);
    void ReadLayerTimes(int32_t APos);
    // Whole records read ahead: one read per block of the stream; at least
    // one record, else the stream's read error.
    void FetchRecords();
    // The record's 22 bytes (in the read ahead) into the state; its code.
    int32_t Apply(const uint8_t* ARecord);
    // The move record, inline: most records are moves.
    int32_t ApplyMove(const uint8_t* ARecord)
    {
        int32_t v[5];
        std::memcpy(v, ARecord + 2, sizeof v);
        float x, y, z;
        std::memcpy(&x, &v[0], 4);
        std::memcpy(&y, &v[1], 4);
        std::memcpy(&z, &v[2], 4);
        const auto feed = static_cast<float>(v[3]);
        if (x != X || y != Y || z != Z || feed != Feed || v[4] != Region) {
            X = x;
            Y = y;
            Z = z;
            Feed = feed;
            Region = v[4];
            FMoveChanged = true;
        }
        return BGC_MOVE;
    }

    TStream* FStream;
    int64_t FStart = 0;
    int64_t FSize = 0;
    TIntStringMapRBTree FRegionNames;
    std::vector<std::unique_ptr<TBinaryGCode_ModelInfoObject>> FModelInfos;
    std::vector<TBinaryGCode_LayerTime> FLayerTimes;
    mutable TBinaryGCode_Record FRecord{};
    const uint8_t* FLastRecord = nullptr; // in the read ahead, until it moves
    std::vector<uint8_t> FReadAhead;
    size_t FReadPos = 0;
    size_t FReadFill = 0;

    bool FLevelChanged[3] = {};
    bool FSwitchChanged = false;
    bool FExtruderChanged = false;
    bool FExtruderLevelChanged[3] = {};
    bool FMoveChanged = false;
    bool FLayerChanged = false;
    bool FFactor1Changed = false;
    bool FFactor2Changed = false;
};

// The default display colour of a region (red in the low byte).
uint32_t GetRegionColor(int32_t ARegion);

class TQGS_BGCFile : public TQGS_GCodePathFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_BGC; }

    // Reads every record into the path-layer model; the parser's errors
    // pass on, and a move height without layer key raises "invalid binary
    // gcode file".
    TQGS_BGCFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    static std::unique_ptr<TQGS_BGCFile> CreateFromFile(const std::string& AFileName,
                                                        TProgressHandler* AProgress = nullptr);

    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
};
