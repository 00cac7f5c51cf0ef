#pragma once
// GTS, a plain-text triangulated surface: a header line "N E F", N node
// lines "x y z", E edge lines "a b" (node numbers from 1) and F face lines
// "e1 e2 e3" (edge numbers from 1), so the file carries the topology itself.
// Lines end at CR or LF in any mix; empty lines and lines starting with "#"
// are skipped. A data line is split at its first blank and the rest again
// at its first blank, so fields stand one blank apart and the last field is
// the whole rest of the line: nothing may follow the last coordinate or
// index. The header alone may carry more words after its third number (the
// GTS tools name the surface, face, edge and vertex classes there); they are
// not read.
//
// TTextLineReader is the buffered line reader of the GTS and OBJ loaders:
// one fixed 1,024-byte buffer, no allocation per line beyond the line text.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"

class TTextLineReader : public TObject {
public:
    static constexpr int32_t BufferSize = 1024;

    // Reads from the stream's position; with AOwnsStream the stream is freed
    // with the reader.
    TTextLineReader(TStream* AStream, bool AOwnsStream);
    ~TTextLineReader() override;
    TTextLineReader(const TTextLineReader&) = delete;
    TTextLineReader& operator=(const TTextLineReader&) = delete;

    // One line without its line break into Text. With SkipLineBreaks the
    // line breaks before it are passed over first (also those at the start
    // of the next buffer block), so only an empty text at the end of the
    // file comes back. A line that runs over the end of the buffer is read
    // on in the next block and comes back whole. At the end of the data the
    // text is empty and IsEndOfFile answers true.
    void ReadLine(bool SkipLineBreaks, std::string& Text);
    bool IsEndOfFile() const { return EndOfFile; }
    // The line of the file, counted from 1 as an editor counts it (CR LF,
    // CR or LF ends a line; empty lines count), on which the text of the
    // last ReadLine began.
    int32_t FileLine() const { return FFileLine; }

    TStream* Stream;
    uint8_t OwnsStream;
    uint8_t Buffer[BufferSize];
    // Next byte to read; BufferSize means the buffer must be refilled.
    int32_t BufferPos = BufferSize;
    // Bytes in the buffer after the last refill.
    int32_t BufferCount = 0;
    bool EndOfFile = false;

private:
    void Refill();

    int32_t FFileLine = 0;
    int32_t FLineBreaks = 0;
    bool FAfterCR = false;
};

// A GTS number field: the whole field must be the number, with "." as the
// decimal separator. Raises the number parser's EConvertError otherwise
// (also for a field with a blank or a control character in it).
float GTSFieldToFloat(std::string_view Field);
int32_t GTSFieldToInt(std::string_view Field);

class TGtsFileLoader : public TTextLineReader {
public:
    TGtsFileLoader(TStream* AStream, bool AOwnsStream) : TTextLineReader(AStream, AOwnsStream) {}

    // The next line that is not empty and does not start with "#"; empty at
    // the end of the file.
    void ReadDataLine(std::string& Text);
    // Each reads one data line. A line without the blanks its fields need
    // raises "invalid GTS header", "invalid GTS coordinate", "invalid GTS
    // index pair" or "invalid GTS index triple"; a field that is not a
    // number raises the number parser's EConvertError.
    void ReadHeader();
    void ReadCoordinate(float& X, float& Y, float& Z);
    void ReadIndexPair(int32_t& A, int32_t& B);
    void ReadIndexTriple(int32_t& A, int32_t& B, int32_t& C);

    int32_t NodeCount = 0;
    int32_t EdgeCount = 0;
    int32_t FaceCount = 0;

private:
    std::string FLine;
};
