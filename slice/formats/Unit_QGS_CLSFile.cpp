/*
 * Indexes a binary keyword-record slice file when it is opened and turns one layer's borders into
 * contours on request. The constructor checks the text header, then runs a TCLSFileParser once
 * over the body, growing the box and adding one entry per NEW_LAYER. LoadLayer seeks to such an
 * entry and parses again with a fresh parser until the next NEW_LAYER, so both walks must agree on
 * the length of each record. They share one stream and move its position; no contours are kept
 * between loads.
 */
#include "slice/formats/Unit_QGS_CLSFile.h"

#include <algorithm>
#include <cstring>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"

namespace {

enum TKeyword {
    kwNone,
    kwNewLayer,
    kwNewBorder,
    kwIncOffsets,
    kwNewQuadrant,
    kwNewSkin,
    kwNewCore,
    kwSupportNewBorder,
    kwNewIsland
};

struct TKeywordInfo {
    const char* Text;
    TKeyword Keyword;
    int32_t Values; // values skipped (NEW_LAYER and NEW_BORDER read theirs)
};

// Records carry no length of their own, so a wrong count here would make the parser take values
// for the next keyword. No text is the beginning of another one, which is why ReadKeyword may stop
// at the first match.
constexpr TKeywordInfo Keywords[] = {
    {"NEW_LAYER", kwNewLayer, 3},      {"NEW_BORDER", kwNewBorder, 0},
    {"INC_OFFSETS", kwIncOffsets, 1},  {"NEW_QUADRANT", kwNewQuadrant, 4},
    {"NEW_SKIN", kwNewSkin, 1},        {"NEW_CORE", kwNewCore, 1},
    {"SUPPORTNEW_BORDER", kwSupportNewBorder, 1}, {"NEW_ISLAND", kwNewIsland, 4},
};

const TKeywordInfo* FindKeyword(const std::string& s)
{
    for (const TKeywordInfo& k : Keywords) {
        if (s == k.Text) {
            return &k;
        }
    }
    return nullptr;
}

[[noreturn]] void RaiseParseError(TCLSFileParser& P)
{
    throw Exception("parse error at file position: " + IntToStr(P.GetPosition()));
}

constexpr float Unit = 10000.0f;

} // namespace

// ---- parser -------------------------------------------------------------------

TCLSFileParser::TCLSFileParser(TStream* AStream) : FStream(AStream) {}

// Runs only when the buffer is used up, since the old bytes are overwritten. A record cut short by
// the end of the stream raises here instead of giving a partial value.
void TCLSFileParser::Refill()
{
    FIndex = 0;
    FFill = std::max(0, FStream->Read(FBuffer, BufferSize));
    if (FFill == 0) {
        throw Exception("ran into EOF");
    }
}

int32_t TCLSFileParser::ReadInt32()
{
    if (FIndex + 4 <= FFill) {
        int32_t v;
        std::memcpy(&v, FBuffer + FIndex, 4);
        FIndex += 4;
        return v;
    }
    // The value straddles two buffers, so it is put together byte by byte, lowest first, with
    // ReadByte refilling in between. The bytes 10 27 00 00 (hex) give 10000, which is 1.0 after
    // division by Unit.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= static_cast<uint32_t>(ReadByte()) << (8 * i);
    }
    return static_cast<int32_t>(v);
}

void TCLSFileParser::SkipInt32(int32_t Count)
{
    for (int32_t i = 0; i < Count; ++i) {
        ReadInt32();
    }
}

void TCLSFileParser::ReadKeyword(std::string& Keyword)
{
    Keyword.clear();
    while (!IsEOF()) {
        const uint8_t b = Peek();
        if ((b >= 'A' && b <= 'Z') || b == '_') {
            Keyword.push_back(static_cast<char>(b));
            ++FIndex;
            // A value follows the keyword without a separator and its first byte may look like a
            // letter, as 65 is 'A', so a complete keyword ends the reading at once. The shortest
            // keywords have 8 characters and the longest 17, so 18 can no longer match.
            if ((Keyword.size() >= 8 && FindKeyword(Keyword) != nullptr) || Keyword.size() >= 18) {
                return;
            }
        } else if (b == 0 && Keyword.empty()) {
            ++FIndex;
        } else {
            return;
        }
    }
}

// ---- file ---------------------------------------------------------------------

TQGS_CLSFile::TQGS_CLSFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_SliceFile(AStream, AOwnsStream, AProgress)
{
    // The sub-interval closes also when the opening fails, so the caller's
    // progress goes on where it was.
    struct TInterval {
        TProgressHandler* P;
        explicit TInterval(TProgressHandler* AP) : P(AP)
        {
            if (P != nullptr) {
                P->PushInterval(50);
            }
        }
        ~TInterval()
        {
            if (P != nullptr) {
                P->PopInterval();
            }
        }
    } interval(AProgress);
    // Header: blocks of 256 bytes while the last byte of a block is not 0,
    // at most four.
    uint8_t header[1024] = {};
    FStream->SetPosition(0);
    int32_t blocks = 0;
    // With byte 255 nonzero and byte 511 zero, the header has two blocks and the body starts at
    // 512.
    do {
        if (FStream->Read(header + 256 * blocks, 256) != 256) {
            throw Exception("could not read header");
        }
        ++blocks;
    } while (header[256 * blocks - 1] != 0 && blocks < 4);
    FBodyStart = 256 * blocks;
    std::string text(reinterpret_cast<const char*>(header), strnlen(reinterpret_cast<const char*>(header), 1023));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    static const std::string Sign = "concept laser slice file version ";
    if (text.compare(0, Sign.size(), Sign) != 0) {
        throw Exception("invalid cls header");
    }
    // The sign matched, so the text is at least that long and substr cannot raise; a shorter rest
    // matches neither version.
    const std::string version = text.substr(Sign.size(), 5);
    if (version == "0003;") {
        FVersion = 0;
    } else if (version == "0004;") {
        FVersion = 1;
    } else {
        throw Exception("invalid cls version: " + version.substr(0, 4));
    }

    // The header reads left the stream at FBodyStart, where the parser begins. It buffers ahead,
    // so from here on positions have to be asked from the parser and not from the stream.
    TCLSFileParser p(FStream);
    std::string kw;
    bool haveZ = false;
    bool havePoint = false;
    while (!p.IsEOF()) {
        p.ReadKeyword(kw);
        const TKeywordInfo* k = FindKeyword(kw);
        if (k == nullptr) {
            // Zero bytes to the end are padding; an unknown keyword is an
            // error even when the file ends in it.
            if (kw.empty() && p.IsEOF()) {
                break;
            }
            RaiseParseError(p);
        }
        if (k->Keyword == kwNewLayer) {
            const float z = static_cast<float>(p.ReadInt32()) / Unit;
            p.SkipInt32(2);
            // The first height sets both bounds; growing the initial zero box instead would always
            // include 0.
            if (!haveZ) {
                FBox.Min.z = FBox.Max.z = z;
                haveZ = true;
            } else {
                FBox.Min.z = std::min(FBox.Min.z, z);
                FBox.Max.z = std::max(FBox.Max.z, z);
            }
            // The position is now behind all three values. An offset before the keyword would make
            // LoadLayer meet its own NEW_LAYER and stop at once.
            FLayers.push_back(std::make_unique<TQGS_CLSLayerEntry>(z, p.GetPosition()));
        } else if (k->Keyword == kwNewBorder) {
            const int32_t n = p.ReadInt32();
            for (int32_t b = 0; b < n; ++b) {
                // Version "0004;" has one more byte before each point count. LoadLayer has to skip
                // it the same way, or all following values shift by a byte.
                if (FVersion == 1) {
                    p.ReadByte();
                }
                const int32_t m = p.ReadInt32();
                if (m < 0) {
                    throw Exception("PointCount < 0");
                }
                for (int32_t i = 0; i < m; ++i) {
                    const float x = static_cast<float>(p.ReadInt32()) / Unit;
                    const float y = static_cast<float>(p.ReadInt32()) / Unit;
                    if (!havePoint) {
                        FBox.Min.x = FBox.Max.x = x;
                        FBox.Min.y = FBox.Max.y = y;
                        havePoint = true;
                    } else {
                        FBox.Min.x = std::min(FBox.Min.x, x);
                        FBox.Max.x = std::max(FBox.Max.x, x);
                        FBox.Min.y = std::min(FBox.Min.y, y);
                        FBox.Max.y = std::max(FBox.Max.y, y);
                    }
                }
            }
        } else {
            p.SkipInt32(k->Values);
        }
    }
}

TQGS_CLSFile::~TQGS_CLSFile() = default;

std::unique_ptr<TQGS_CLSFile> TQGS_CLSFile::CreateFromFile(const std::string& AFileName, TProgressHandler* AProgress)
{
    auto s = std::make_unique<TUniCodeFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TQGS_CLSFile>(s.release(), true, AProgress);
}

const TQGS_CLSLayerEntry& TQGS_CLSFile::Entry(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= static_cast<int32_t>(FLayers.size())) {
        throw EListError("invalid array index");
    }
    return *FLayers[static_cast<size_t>(AIndex)];
}

float TQGS_CLSFile::GetLayerZ(int32_t AIndex)
{
    return Entry(AIndex).Z;
}

void TQGS_CLSFile::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool /*ACollectInfo*/,
                             const TQGS_Position* APosition, TQGS_CalculationState* /*AState*/)
{
    // Seeking comes first, because the new parser's buffer is empty and fills from the stream's
    // current position.
    FStream->SetPosition(Entry(AIndex).Offset);
    TCLSFileParser p(FStream);
    std::string kw;
    while (!p.IsEOF()) {
        p.ReadKeyword(kw);
        // The constructor has already rejected any other non-letter byte between records, so for
        // an opened file this is the zero padding at the end.
        if (kw.empty()) {
            return;
        }
        const TKeywordInfo* k = FindKeyword(kw);
        if (k == nullptr) {
            RaiseParseError(p);
        }
        if (k->Keyword == kwNewLayer) {
            return;
        }
        if (k->Keyword != kwNewBorder) {
            p.SkipInt32(k->Values);
            continue;
        }
        const int32_t n = p.ReadInt32();
        for (int32_t b = 0; b < n; ++b) {
            // The contour is added before its points are counted, so a border with no points still
            // leaves a contour in the slice.
            PQGS_SliceContour c = ASlice.AddContour();
            if (FVersion == 1) {
                p.ReadByte();
            }
            const int32_t m = p.ReadInt32();
            if (m < 0) {
                throw Exception("PointCount < 0");
            }
            float fx = 0, fy = 0, lx = 0, ly = 0;
            for (int32_t i = 0; i < m; ++i) {
                lx = static_cast<float>(p.ReadInt32()) / Unit;
                ly = static_cast<float>(p.ReadInt32()) / Unit;
                if (i == 0) {
                    fx = lx;
                    fy = ly;
                }
                ASlice.AddContourPoint(c, APosition, lx, ly);
            }
            // Closes the contour: after (0,0), (10,0), (10,10) the point (0,0) is added as a
            // fourth, while a border that already ends on its first point gets none. Exact
            // comparison works because equal integers give equal floats.
            if (m > 0 && (lx != fx || ly != fy)) {
                ASlice.AddContourPoint(c, APosition, fx, fy);
            }
        }
    }
}
