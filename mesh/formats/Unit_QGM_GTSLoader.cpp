#include "mesh/formats/Unit_QGM_GTSLoader.h"

#include <charconv>

#include "foundation/containers/Unit_Format.h"

// ---- the line reader ------------------------------------------------------------

TTextLineReader::TTextLineReader(TStream* AStream, bool AOwnsStream)
    : Stream(AStream), OwnsStream(AOwnsStream ? 1 : 0), Buffer{}
{
}

TTextLineReader::~TTextLineReader()
{
    if (OwnsStream != 0)
        delete Stream;
}

void TTextLineReader::Refill()
{
    BufferPos = 0;
    BufferCount = 0;
    // A stream may deliver less than asked before its end; fill the block
    // as far as the data goes, so a block boundary is a boundary of the data.
    while (BufferCount < BufferSize) {
        const int32_t Got = Stream->Read(Buffer + BufferCount, BufferSize - BufferCount);
        if (Got <= 0)
            break;
        BufferCount += Got;
    }
}

void TTextLineReader::ReadLine(bool SkipLineBreaks, std::string& Text)
{
    Text.clear();
    bool Skip = SkipLineBreaks;
    // Runs once per buffer block the line touches; every round either ends
    // the line or consumes a whole block, so it ends with the data.
    for (;;) {
        if (BufferPos == BufferSize)
            Refill();
        if (BufferCount == 0 || BufferPos >= BufferCount) {
            EndOfFile = true;
            return;
        }
        if (Skip) {
            while (BufferPos < BufferCount && (Buffer[BufferPos] == '\r' || Buffer[BufferPos] == '\n')) {
                // The LF of a CR LF pair (also one split by the block
                // boundary) ends no further line.
                const bool CR = Buffer[BufferPos] == '\r';
                if (CR || !FAfterCR)
                    ++FLineBreaks;
                FAfterCR = CR;
                ++BufferPos;
            }
            if (Text.empty())
                FFileLine = FLineBreaks + 1;
        }
        if (BufferPos < BufferCount)
            FAfterCR = false;
        const int32_t Start = BufferPos;
        while (BufferPos < BufferCount && Buffer[BufferPos] != '\r' && Buffer[BufferPos] != '\n')
            ++BufferPos;
        Text.append(reinterpret_cast<const char*>(Buffer + Start), static_cast<size_t>(BufferPos - Start));
        if (BufferPos != BufferSize)
            return;
        // The line may go on in the next block. While nothing of it has been
        // read yet, line breaks at the start of that block still belong to
        // the gap before it (a CR LF split by the block boundary).
        Skip = Skip && Text.empty();
    }
}

// ---- number fields ----------------------------------------------------------------

namespace {

bool HasBlankOrControl(std::string_view Field)
{
    for (char C : Field)
        if (static_cast<unsigned char>(C) <= ' ')
            return true;
    return false;
}

} // namespace

float GTSFieldToFloat(std::string_view Field)
{
    double V = 0;
    const char* B = Field.data();
    const char* E = B + Field.size();
    auto R = std::from_chars(B, E, V, std::chars_format::general);
    if (R.ec == std::errc() && R.ptr == E && !Field.empty())
        return static_cast<float>(V);
    if (HasBlankOrControl(Field) || Field.empty())
        throw EConvertError("\"" + std::string(Field) + "\" is not a valid floating point value");
    return static_cast<float>(StrToFloat(Field));
}

int32_t GTSFieldToInt(std::string_view Field)
{
    int32_t V = 0;
    const char* B = Field.data();
    const char* E = B + Field.size();
    auto R = std::from_chars(B, E, V, 10);
    if (R.ec == std::errc() && R.ptr == E && !Field.empty())
        return V;
    if (HasBlankOrControl(Field) || Field.empty())
        throw EConvertError("\"" + std::string(Field) + "\" is an invalid integer");
    return StrToInt(Field);
}

// ---- the GTS loader -----------------------------------------------------------------

namespace {

// Splits off the first field at the first blank: false when there is none.
bool SplitAtBlank(std::string_view Line, std::string_view& First, std::string_view& Rest)
{
    const size_t P = Line.find(' ');
    if (P == std::string_view::npos)
        return false;
    First = Line.substr(0, P);
    Rest = Line.substr(P + 1);
    return true;
}

bool SplitThree(std::string_view Line, std::string_view& A, std::string_view& B, std::string_view& C)
{
    std::string_view Rest;
    return SplitAtBlank(Line, A, Rest) && SplitAtBlank(Rest, B, C);
}

} // namespace

void TGtsFileLoader::ReadDataLine(std::string& Text)
{
    for (;;) {
        ReadLine(true, Text);
        if (!Text.empty() && Text[0] != '#')
            return;
        if (EndOfFile) {
            Text.clear();
            return;
        }
    }
}

void TGtsFileLoader::ReadHeader()
{
    ReadDataLine(FLine);
    std::string_view A, B, C;
    if (!SplitThree(FLine, A, B, C))
        throw Exception("invalid GTS header");
    // Class names after the face count are not read.
    const size_t P = C.find(' ');
    if (P != std::string_view::npos)
        C = C.substr(0, P);
    NodeCount = GTSFieldToInt(A);
    EdgeCount = GTSFieldToInt(B);
    FaceCount = GTSFieldToInt(C);
}

void TGtsFileLoader::ReadCoordinate(float& X, float& Y, float& Z)
{
    ReadDataLine(FLine);
    std::string_view A, B, C;
    if (!SplitThree(FLine, A, B, C))
        throw Exception("invalid GTS coordinate");
    X = GTSFieldToFloat(A);
    Y = GTSFieldToFloat(B);
    Z = GTSFieldToFloat(C);
}

void TGtsFileLoader::ReadIndexPair(int32_t& A, int32_t& B)
{
    ReadDataLine(FLine);
    std::string_view FA, FB;
    if (!SplitAtBlank(FLine, FA, FB))
        throw Exception("invalid GTS index pair");
    A = GTSFieldToInt(FA);
    B = GTSFieldToInt(FB);
}

void TGtsFileLoader::ReadIndexTriple(int32_t& A, int32_t& B, int32_t& C)
{
    ReadDataLine(FLine);
    std::string_view FA, FB, FC;
    if (!SplitThree(FLine, FA, FB, FC))
        throw Exception("invalid GTS index triple");
    A = GTSFieldToInt(FA);
    B = GTSFieldToInt(FB);
    C = GTSFieldToInt(FC);
}
