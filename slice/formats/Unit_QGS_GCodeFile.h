#pragma once
// Tool paths of extrusion printers as slice layers. The text reader takes
// the narrow G-code dialect of the program's own machines only: tokens
// split by single NUL, LF, CR or blank, commands "G<n>" / "M<n>" followed
// by their parameters in a fixed order, no comments. Anything else is
// looked at token by token and skipped, so G-code of other generators
// opens with few or no layers.
//
// The path-layer model is shared with the binary G-code file: every move
// becomes a point in the layer of its height (key round(z * 1000)), each
// layer a chain of points; loading a layer turns the depositing moves into
// hatches.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_GenericRecordBuffer.h"
#include "foundation/containers/Unit_IntMapRBPointerTree.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "mesh/model/Unit_QGM_RecordChunks.h"
#include "slice/model/Unit_QGS_SliceFile.h"

// Result codes of TGCodeParser::ParseNext.
enum : int32_t {
    GCODE_G1 = 0,
    GCODE_G81 = 1,
    GCODE_G82 = 2,
    GCODE_G4 = 3,
    GCODE_M101 = 4,
    GCODE_M103 = 5,
    GCODE_M108 = 6,
    GCODE_M208 = 7,
    GCODE_M308 = 8,
    GCODE_M201 = 9,
    GCODE_M301 = 10,
    GCODE_M104 = 11,
    GCODE_M204 = 12,
    GCODE_M304 = 13,
    GCODE_M106 = 14,
    GCODE_M107 = 15,
    GCODE_UNKNOWN = 16
};

// The layer key of a height: round(z * 1000), halves to even. False for a
// height that is not finite or whose key does not fit 32 bits.
bool GCodeLayerKey(float Z, int32_t& Key);

class TGCodeParser : public TObject {
public:
    static constexpr int32_t BufferSize = 16384;

    // Reads from the stream's current position; the stream is not owned.
    explicit TGCodeParser(TStream* AStream);

    // The next token: a command of the dialect with its parameters read
    // into the fields (its result code), or GCODE_UNKNOWN for anything else,
    // a separator included. A G command whose parameters are missing,
    // misspelt, reordered or separated by more than one character is
    // unknown; so is a G1 whose height has no layer key (GCodeLayerKey).
    int32_t ParseNext();
    // The next byte, 0 once the text is used up (Eof then set).
    uint8_t ReadChar()
    {
        if (FPosition < FCount) {
            const uint8_t b = FBuffer[FPosition++];
            if (FPosition == FCount && FAtStreamEnd) {
                Eof = true;
            }
            return b;
        }
        return ReadCharRefill();
    }
    // The bytes up to the next separator (consumed, not part of Word).
    void ReadWord(std::string& Word);
    // Parameter K (0..4: X, Y, Z, F, P): its letter must come next, else
    // Exception "g-code parse error"; the rest of the token as a number,
    // 0 when it is none.
    float ReadParameter(int32_t K);

    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    float F = 0.0f;
    float Value108 = 0.0f;
    float Value208 = 0.0f;
    float Value308 = 0.0f;
    float Value104 = 0.0f;
    float Value204 = 0.0f;
    float Value304 = 0.0f;
    float P = 0.0f;
    bool Eof = false;
    int32_t Progress = 0;

private:
    uint8_t ReadCharRefill();
    // The number after the token's first character (M values).
    float ReadValueToken();

    uint8_t FBuffer[BufferSize];
    int32_t FPosition = BufferSize;
    int32_t FCount = BufferSize;
    bool FAtStreamEnd = false;
    TStream* FStream;
    std::string FWord;
};

// Text of a parameter or value: a number with "." as decimal point, 0 when
// the text is none.
float GCodeNumber(const char* Begin, const char* End);

#pragma pack(push, 1)
struct TGCodePathPoint {
    float X;
    float Y;
    uint8_t Drawn; // 1: the move to this point deposits material
    TGCodePathPoint* Next;
};
#pragma pack(pop)
using PGCodePathPoint = TGCodePathPoint*;

struct TGCodePathLayer {
    PGCodePathPoint First;
    PGCodePathPoint Last;
    float Z;
};
using PGCodePathLayer = TGCodePathLayer*;

// The path-layer model of the two G-code slice files.
class TQGS_GCodePathFile : public TQGS_SliceFile {
public:
    ~TQGS_GCodePathFile() override;

    int32_t GetLayerCount() override { return static_cast<int32_t>(FLayerList.size()); }
    // The box of all path points; zero before the first.
    void GetOutbox(TOutbox& Box) override;
    // A hatch from the previous point (first (0, 0)) to every drawn point
    // of the layer's chain, through APosition when given; nothing outside
    // the layers.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    // Exception "invalid layer index" outside the layers.
    float GetLayerZ(int32_t AIndex) override;
    bool IsLayerEmpty(int32_t AIndex) override;

    // The point at the end of the layer of z's key (created when new), whose
    // z becomes z; the box grows by it. False, adding nothing, for a height
    // without key.
    bool AddPathPoint(bool Drawn, float X, float Y, float Z)
    {
        // Inline for the common case, a move at the height of the one before
        // with room in the block; the rest as the first point of its layer.
        if (FLastLayer == nullptr || Z != FLastZ || FPointsLeft == 0) {
            return AddPathPointToLayer(Drawn, X, Y, Z);
        }
        PGCodePathLayer layer = FLastLayer;
        layer->Z = Z;
        PGCodePathPoint p = FNextPoint++;
        --FPointsLeft;
        ++FPointCount;
        p->X = X;
        p->Y = Y;
        p->Drawn = Drawn ? 1 : 0;
        p->Next = nullptr;
        layer->Last->Next = p;
        layer->Last = p;
        GrowBox(X, Y, Z);
        return true;
    }
    // The layer of index AIndex in key order (nil outside).
    const TGCodePathLayer* GetPathLayer(int32_t AIndex) const;
    int32_t GetPathPointCount() const { return FPointCount; }

protected:
    TQGS_GCodePathFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    // The layers in increasing key order, once opening is done.
    void BuildLayerList();

private:
    bool AddPathPointToLayer(bool Drawn, float X, float Y, float Z);
    void GrowBox(float X, float Y, float Z)
    {
        // The growth rule of the box record: the minimum takes a value not
        // greater, the maximum a greater one.
        FBoxMin.x = X <= FBoxMin.x ? X : FBoxMin.x;
        FBoxMin.y = Y <= FBoxMin.y ? Y : FBoxMin.y;
        FBoxMin.z = Z <= FBoxMin.z ? Z : FBoxMin.z;
        FBoxMax.x = X > FBoxMax.x ? X : FBoxMax.x;
        FBoxMax.y = Y > FBoxMax.y ? Y : FBoxMax.y;
        FBoxMax.z = Z > FBoxMax.z ? Z : FBoxMax.z;
    }

    static constexpr int32_t MaxPointsPerBlock = 8192;
    // Blocks of points carved from large chunks, taken uninitialised: every
    // field of a point is written when it is added, and a large file makes
    // hundreds of MiB of points, whose zeroing cost as much as the reading.
    // The blocks double from 128 points, so a small file stays small.
    TRecordChunkAllocator FPointMemory;
    PGCodePathPoint FNextPoint = nullptr;
    int32_t FPointsLeft = 0;
    int32_t FBlockPoints = 128;
    int32_t FPointCount = 0;
    TGenericRecordBuffer FLayers;
    TIntPtrMapRBTree FLayerMap;
    std::vector<PGCodePathLayer> FLayerList;
    TVector4f FBoxMin{0, 0, 0, 0};
    TVector4f FBoxMax{0, 0, 0, 0};
    bool FBoxEmpty = true;
    // The layer of the last point, its key and the height that gave it.
    PGCodePathLayer FLastLayer = nullptr;
    int32_t FLastKey = 0;
    float FLastZ = 0.0f;
};

class TQGS_GCodeFile : public TQGS_GCodePathFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_GCODE; }

    // Parses the whole text from the stream's position (G1, M101 and M103
    // make the path); read errors of the stream pass on.
    TQGS_GCodeFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    // Opens the file for reading (writing by others denied) and owns it.
    static std::unique_ptr<TQGS_GCodeFile> CreateFromFile(const std::string& AFileName,
                                                          TProgressHandler* AProgress = nullptr);

    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
};
