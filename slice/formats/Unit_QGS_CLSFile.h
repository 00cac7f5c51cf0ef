#pragma once
// CLS, a binary slice format of keyword records: a text header of up to four
// 256-byte blocks, then records of an upper-case keyword followed by 32-bit
// little-endian integers (lengths in 1/10000 mm). Opening indexes the layers
// (height and offset of each) while it computes the box; a layer's borders
// are read again when it is loaded.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "slice/model/Unit_QGS_SliceFile.h"

// A small forward reader of its own, from the stream's position at its
// creation; the stream is not owned.
class TCLSFileParser : public TObject {
public:
    static constexpr int32_t BufferSize = 4096;

    explicit TCLSFileParser(TStream* AStream);

    // The next byte without consuming it; Exception "ran into EOF" when the
    // stream has no more.
    uint8_t Peek()
    {
        if (FIndex >= FFill) {
            Refill();
        }
        return FBuffer[FIndex];
    }
    uint8_t ReadByte()
    {
        const uint8_t b = Peek();
        ++FIndex;
        return b;
    }
    int32_t ReadInt32();
    // Skips Count values of four bytes.
    void SkipInt32(int32_t Count);
    // Letters A to Z and "_" (0 bytes before the first letter skipped); ends
    // at another byte (not consumed), at a known keyword of at least 8
    // characters, or after 18 characters.
    void ReadKeyword(std::string& Keyword);
    bool IsEOF() { return FIndex >= FFill && FStream->GetPosition() >= FStream->GetSize(); }
    int64_t GetPosition() { return FStream->GetPosition() - FFill + FIndex; }

private:
    void Refill();

    TStream* FStream;
    uint8_t FBuffer[BufferSize];
    int32_t FFill = 0;
    int32_t FIndex = 0;
};

class TQGS_CLSLayerEntry : public TObject {
public:
    TQGS_CLSLayerEntry(float AZ, int64_t AOffset) : Z(AZ), Offset(AOffset) {}
    float Z;        // mm
    int64_t Offset; // right after the NEW_LAYER record's values
};

class TQGS_CLSFile : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_CLS; }

    // Reads header and body from position 0; raises "could not read
    // header", "invalid cls header", "invalid cls version: ", "PointCount
    // < 0", "parse error at file position: " or "ran into EOF".
    TQGS_CLSFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    ~TQGS_CLSFile() override;
    // Opens the file for reading (writing by others denied) and owns it.
    static std::unique_ptr<TQGS_CLSFile> CreateFromFile(const std::string& AFileName,
                                                        TProgressHandler* AProgress = nullptr);

    int32_t GetLayerCount() override { return static_cast<int32_t>(FLayers.size()); }
    void GetOutbox(TOutbox& Box) override { Box = FBox; }
    // The borders of the layer, each closed; EListError "invalid array
    // index" outside the layers.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    // EListError "invalid array index" outside the layers.
    float GetLayerZ(int32_t AIndex) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }

    // 0 for version "0003;", 1 for "0004;".
    uint8_t GetVersionFlag() const { return FVersion; }
    // Where the body starts (after the last header block).
    int64_t GetBodyStart() const { return FBodyStart; }

private:
    const TQGS_CLSLayerEntry& Entry(int32_t AIndex) const;

    TOutbox FBox{};
    uint8_t FVersion = 0;
    int64_t FBodyStart = 0;
    std::vector<std::unique_ptr<TQGS_CLSLayerEntry>> FLayers;
};
