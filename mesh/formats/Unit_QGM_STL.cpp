/*
 * Reads and writes STL triangles and turns them into basic meshes. GetSTLType decides the form;
 * text goes through TAsciiSTL, which collects facets in memory blocks, and anything else through
 * TSTLFile, which checks the count against the stream's size before records are read. TSTLWriter
 * works the other way: header first with a count of zero, then buffered records, and the true
 * count on Finish. Readers and writer share the layout of an 80-byte header, a 4-byte count and
 * 50-byte records, which are copied to and from memory without conversion.
 */
#include "mesh/formats/Unit_QGM_STL.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "app/services/Unit_LengthUnit.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshBuilder.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

const char* const kInvalidSTL = "Invalid STL File...";
const char* const kInvalidAsciiSTL = "Invalid ASCII STL File";

[[noreturn]] void InvalidSTL() { throw ESTLFileError(kInvalidSTL); }
[[noreturn]] void InvalidAsciiSTL() { throw ESTLFileError(kInvalidAsciiSTL); }

// Reads up to Count bytes, as many as the stream delivers.
int64_t ReadFully(TStream& S, void* Buffer, int64_t Count)
{
    auto* p = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        // Read takes a 32-bit count, so a larger request is split into pieces of at most 1 GiB. A
        // piece may come back short; the loop goes on until Read delivers nothing more.
        const int32_t piece = static_cast<int32_t>(std::min<int64_t>(Count - done, 1 << 30));
        const int32_t got = S.Read(p + done, piece);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

int32_t LittleEndianInt32(const uint8_t* P)
{
    // Assembled byte by byte, so the result does not depend on the machine's byte order: 0C 00 00
    // 00 gives 12. FF FF FF FF gives -1, and a negative count is refused by both callers of
    // ReadCount.
    const uint32_t v = static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
                       (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24);
    return static_cast<int32_t>(v);
}

// The count at offset 80, or false when the stream holds no 4 bytes there.
bool ReadCount(TStream& S, int32_t& Count)
{
    uint8_t b[4];
    S.SetPosition(STLHeaderSize);
    if (ReadFully(S, b, 4) != 4)
        return false;
    Count = LittleEndianInt32(b);
    return true;
}

// 84 + 50 n for a count that is not negative; 64-bit, so no count wraps.
int64_t ExpectedSize(int32_t Count) { return STLFacetDataOffset + int64_t{STLFacetSize} * Count; }

// The UTF-8 text as it is, with every byte that does not belong to a valid
// sequence replaced by U+FFFD, so a broken name cannot break the texts and
// files it is copied into.
std::string ValidUTF8(const char* P, size_t N)
{
    std::string out;
    out.reserve(N);
    size_t i = 0;
    while (i < N) {
        const auto c = static_cast<unsigned char>(P[i]);
        size_t len = 0;
        uint32_t cp = 0;
        // The smallest code point that needs this length. It refuses overlong forms: C0 80 decodes
        // to 0, which is below 0x80.
        uint32_t min = 0;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        // The length is checked before the loop reads ahead, so a sequence cut off by the end of
        // the text is never read past N. A lone continuation byte matches no lead pattern, keeps
        // len 0 and fails here too.
        bool ok = len > 0 && i + len <= N;
        for (size_t k = 1; ok && k < len; ++k) {
            const auto d = static_cast<unsigned char>(P[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        ok = ok && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (ok) {
            out.append(P + i, len);
            i += len;
        } else {
            AppendUTF8(out, 0xFFFD);
            // Only one byte is passed over, so a valid character right behind a broken sequence
            // survives: E2 82 41 becomes U+FFFD, U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

bool IsDelimiter(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

bool IsLineEnd(char C) { return C == '\r' || C == '\n'; }

// The keywords of the grammar: none of them may stand where a vertex still
// waits for a coordinate.
bool IsKeyword(std::string_view T)
{
    return T == "solid" || T == "endsolid" || T == "facet" || T == "normal" || T == "outer" || T == "loop" ||
           T == "vertex" || T == "endloop" || T == "endfacet";
}

// A coordinate token: "0.E..." and the empty token are 0; a trailing comma
// is dropped; the rest must be a number with "." as decimal separator.
float CoordinateValue(std::string_view T)
{
    // Zeros written as "0.E+00" are answered here without going through either number parser.
    if (T.empty() || (T.size() >= 3 && T[0] == '0' && T[1] == '.' && (T[2] == 'e' || T[2] == 'E')))
        return 0.0f;
    if (T.back() == ',')
        T.remove_suffix(1);
    // The value counts only when from_chars consumes the token to its end, so "1.5mm" is not cut
    // down to 1.5 but handed on to StrToFloat. A leading plus sign, which from_chars does not
    // take, goes the same way.
    double v = 0.0;
    const auto r = std::from_chars(T.data(), T.data() + T.size(), v, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == T.data() + T.size())
        return static_cast<float>(v);
    // Signs, out-of-range values and the conversion error of anything else.
    return static_cast<float>(StrToFloat(T));
}

} // namespace

// ---- telling the forms apart ------------------------------------------------

uint8_t GetSTLType(TStream& Stream)
{
    // Gives 1 for binary, 0 for ASCII and 2 for neither, and puts the stream back where it was.
    // The binary test comes first because the free header text of a binary file may itself contain
    // "solid"; the size is the stronger evidence.
    const int64_t start = Stream.GetPosition();
    uint8_t result = 2;
    const int64_t size = Stream.GetSize();
    if (size > STLFacetDataOffset) {
        int32_t n = 0;
        if (ReadCount(Stream, n) && n >= 0) {
            // A count of 12 asks for 84 + 600 = 684 bytes. A longer stream still counts as binary
            // when the excess is at most STLMaxTrailingBytes and consists of zeros.
            const int64_t e = ExpectedSize(n);
            if (size == e) {
                result = 1;
            } else if (size > e && size <= e + STLMaxTrailingBytes) {
                uint8_t tail[STLMaxTrailingBytes];
                const int64_t want = size - e;
                Stream.SetPosition(e);
                if (ReadFully(Stream, tail, want) == want &&
                    std::all_of(tail, tail + want, [](uint8_t b) { return b == 0; }))
                    result = 1;
            }
        }
        if (result == 1) {
            Stream.SetPosition(start);
            return result;
        }
    }
    // At most 255 bytes are read into a zeroed buffer of 257, so the text below is always
    // terminated. The loop lets zeros pass, which also covers a file shorter than the buffer; any
    // other control character besides tab, LF and CR means this is not text.
    uint8_t buf[257] = {};
    Stream.SetPosition(0);
    ReadFully(Stream, buf, 255);
    Stream.SetPosition(start);
    for (int i = 0; i < 256; ++i) {
        const uint8_t c = buf[i];
        if (!(c == 0 || c == 9 || c == 10 || c == 13 || c >= 32))
            return result;
    }
    const std::string text = LowerCaseASCII(reinterpret_cast<const char*>(buf));
    if (text.find("solid") != std::string::npos)
        result = 0;
    return result;
}

// ---- binary files -------------------------------------------------------------

TSTLFile::TSTLFile(TStream& AStream) : Stream(&AStream) { Validate(); }

// Members are initialised in the order the class declares them, so Stream has to be declared ahead
// of FOwnedStream; otherwise get() would run on a pointer already emptied by the move.
TSTLFile::TSTLFile(std::unique_ptr<TStream> AStream)
    : OwnsStream(true), Stream(AStream.get()), FOwnedStream(std::move(AStream))
{
    // A refused file frees its stream with the half-made object.
    Validate();
}

TSTLFile::~TSTLFile() = default;

// Sets FacetCount and Units and leaves the stream at 0. Unlike GetSTLType it does not look at the
// values of trailing bytes, only at their number, so a file of type 2 can still be accepted here.
void TSTLFile::Validate()
{
    if (Stream == nullptr)
        InvalidSTL();
    if (!ReadCount(*Stream, FacetCount) || FacetCount < 0)
        InvalidSTL();
    const int64_t size = Stream->GetSize();
    const int64_t e = ExpectedSize(FacetCount);
    if (size < e || size > e + STLMaxTrailingBytes)
        InvalidSTL();
    // The extra byte stays zero and ends the text even when all 80 header bytes are used.
    char header[STLHeaderSize + 1] = {};
    Stream->SetPosition(0);
    if (ReadFully(*Stream, header, STLHeaderSize) != STLHeaderSize)
        InvalidSTL();
    const std::string text(header); // up to the first zero byte
    // Units is 2 for inches, 1 for millimetres and 0 when the header names neither;
    // CreateBasicMeshFromSTL picks its scaling by it. These words have to match what
    // TSTLWriter::HeaderText writes.
    if (text.find("UNITS=INCH") != std::string::npos)
        Units = 2;
    else if (text.find("UNITS=MM") != std::string::npos)
        Units = 1;
    else
        Units = 0;
    Stream->SetPosition(0);
}

// The file's bytes land in the records as they are, so TSTLFacetRecord must keep exactly the
// 50-byte layout of the file, without padding. A count of 0 gives an empty array, not null.
std::unique_ptr<TSTLFacetRecord[]> TSTLFile::ReadFacets()
{
    // FacetCount was checked against the stream's size; what the stream
    // really delivers is checked here.
    auto facets = std::make_unique_for_overwrite<TSTLFacetRecord[]>(static_cast<size_t>(FacetCount));
    Stream->SetPosition(STLFacetDataOffset);
    const int64_t bytes = int64_t{STLFacetSize} * FacetCount;
    if (ReadFully(*Stream, facets.get(), bytes) != bytes)
        InvalidSTL();
    Stream->SetPosition(0);
    return facets;
}

// ---- ASCII files ----------------------------------------------------------------

TAsciiSTL::TAsciiSTL(TStream& Stream, const TPercentageCallback& Progress) { Parse(Stream, Progress); }

TAsciiSTL::~TAsciiSTL() { Clear(); }

// Facets go into blocks of fixed size, so growing never copies the ones already stored. BlockFill
// equal to FacetsPerBlock means that no block has room, which is also the state Clear leaves, so
// the next facet allocates one before FBlocks.back() is used.
void TAsciiSTL::AddFacet(const TSTLFacetRecord& Facet)
{
    if (FacetCount == std::numeric_limits<int32_t>::max())
        InvalidAsciiSTL();
    if (BlockFill == FacetsPerBlock) {
        FBlocks.push_back(std::make_unique_for_overwrite<TSTLFacetRecord[]>(FacetsPerBlock));
        BlockFill = 0;
    }
    FBlocks.back()[static_cast<size_t>(BlockFill)] = Facet;
    ++BlockFill;
    ++FacetCount;
}

void TAsciiSTL::Parse(TStream& Stream, const TPercentageCallback& Progress)
{
    // One record is reused for all facets; only its three vertices are ever assigned. The numbers
    // after "normal" stand before "loop", where no branch takes them, so the remaining fields keep
    // their initial zeros.
    TSTLFacetRecord facet{};
    bool inFacet = false;
    int32_t vertex = -1;
    int32_t coordinate = 0;
    // Set after "solid" and a blank: from there everything up to the line end is the name, blanks
    // included, rather than separate tokens.
    bool nameMode = false;
    bool utf8 = false;

    char token[TokenBufferSize];
    int32_t used = 0;
    std::vector<char> chunk(ChunkSize);

    const int64_t size = Stream.GetSize();
    Stream.SetPosition(0);
    bool first = true;
    for (;;) {
        if (Progress && size > 0)
            Progress(static_cast<int32_t>(Stream.GetPosition() * 100 / size));
        const int32_t got = Stream.Read(chunk.data(), ChunkSize);
        if (got <= 0)
            break;
        int32_t i = 0;
        if (first) {
            first = false;
            if (got >= 3 && static_cast<uint8_t>(chunk[0]) == 0xEF && static_cast<uint8_t>(chunk[1]) == 0xBB &&
                static_cast<uint8_t>(chunk[2]) == 0xBF) {
                utf8 = true;
                i = 3;
            }
        }
        for (; i < got; ++i) {
            const char c = chunk[static_cast<size_t>(i)];
            // The delimiter counts: a token or name may have 1,022 characters.
            if (used >= TokenBufferSize - 1)
                InvalidAsciiSTL();
            token[used++] = c;
            if (nameMode) {
                if (IsLineEnd(c)) {
                    const int32_t n = used - 1;
                    std::string name = utf8 ? ValidUTF8(token, static_cast<size_t>(n))
                                            : CP1252ToUTF8(std::string_view(token, static_cast<size_t>(n)));
                    // A solid records the number of facets stored so far as its first facet. With
                    // 12 facets in the first solid, the second one starts at 12, and GetFacets
                    // takes the first solid's end from that.
                    FSolids.push_back(std::make_unique<TAsciiSTLSolid>(std::move(name), FacetCount));
                    nameMode = false;
                    used = 0;
                }
                continue;
            }
            if (!IsDelimiter(c))
                continue;
            const int32_t n = used - 1;
            used = 0;
            // Runs of delimiters, such as CR followed by LF or the indentation of a line, yield
            // empty tokens, which are dropped here.
            if (n == 0)
                continue;
            // Keywords match in any case. Names were taken above and keep their spelling; an
            // exponent's "E" becomes "e", which changes no number.
            for (int32_t k = 0; k < n; ++k)
                if (token[k] >= 'A' && token[k] <= 'Z')
                    token[k] = static_cast<char>(token[k] - 'A' + 'a');
            const std::string_view t(token, static_cast<size_t>(n));

            if (t == "solid") {
                if (inFacet)
                    InvalidAsciiSTL();
                if (IsLineEnd(c))
                    FSolids.push_back(std::make_unique<TAsciiSTLSolid>(std::string(), FacetCount));
                else
                    nameMode = true;
            }
            if (t == "loop") {
                if (inFacet)
                    InvalidAsciiSTL();
                // The facet proper runs from "loop" to "endloop"; "facet", "endfacet" and
                // "endsolid" change no state. Vertex -1 means that no "vertex" has been seen yet,
                // so the coordinate branch stays closed although coordinate still holds 3 from the
                // facet before.
                inFacet = true;
                vertex = -1;
            }
            // This has to stand before the test for "vertex": after "vertex 1 2 3" coordinate is
            // 3, the branch is closed, and the next "vertex" gets through to open the next corner.
            // Words beyond the third number are passed over for the same reason.
            if (inFacet && vertex >= 0 && vertex <= 2 && coordinate <= 2) {
                // A vertex still waiting for a number may not be cut short
                // by the next keyword; the previous facet's value would be
                // taken in its place.
                if (IsKeyword(t))
                    InvalidAsciiSTL();
                const float v = CoordinateValue(t);
                TVector3f p = vertex == 0 ? facet.Vertex1 : (vertex == 1 ? facet.Vertex2 : facet.Vertex3);
                p[coordinate] = v;
                if (vertex == 0)
                    facet.Vertex1 = p;
                else if (vertex == 1)
                    facet.Vertex2 = p;
                else
                    facet.Vertex3 = p;
                ++coordinate;
                continue;
            }
            if (t == "vertex") {
                ++vertex;
                coordinate = 0;
                if (!inFacet || vertex > 2)
                    InvalidAsciiSTL();
            }
            if (t == "endloop") {
                // Only a loop with exactly three complete vertices is stored: vertex 2 is the
                // third corner and coordinate 3 means that its last number has arrived. A fourth
                // "vertex" was already refused above.
                if (!inFacet || vertex != 2 || coordinate != 3)
                    InvalidAsciiSTL();
                AddFacet(facet);
                inFacet = false;
                vertex = -1;
            }
        }
        if (got < ChunkSize)
            break;
    }
    // A token still in the buffer when the input ends is dropped.
}

TAsciiSTLSolid* TAsciiSTL::GetSolid(int32_t Index) const
{
    if (Index < 0 || Index >= GetSolidCount())
        throw EListError("invalid array index");
    return FSolids[static_cast<size_t>(Index)].get();
}

// A negative SolidIndex takes all facets, including those ahead of the first "solid". Otherwise
// the range runs from the solid's first facet to that of the next solid, or to the end for the
// last one. The copy belongs to the caller and outlives Clear.
std::unique_ptr<TSTLFacetRecord[]> TAsciiSTL::GetFacets(int32_t SolidIndex, int32_t& Count) const
{
    int32_t first = 0;
    int32_t count = FacetCount;
    if (SolidIndex >= 0) {
        first = GetSolid(SolidIndex)->FirstFacet;
        const int32_t end =
            SolidIndex + 1 < GetSolidCount() ? FSolids[static_cast<size_t>(SolidIndex) + 1]->FirstFacet : FacetCount;
        // After Clear the solids still name facets that are gone.
        count = std::max(0, std::min(end, FacetCount) - first);
    }
    Count = count;
    auto out = std::make_unique_for_overwrite<TSTLFacetRecord[]>(static_cast<size_t>(count));
    int32_t done = 0;
    while (done < count) {
        const int32_t f = first + done;
        const int32_t block = f / FacetsPerBlock;
        const int32_t offset = f % FacetsPerBlock;
        // Each step copies up to the end of the current block or of the range. If a block held
        // 1,000 facets, facets 900 to 1,199 would be copied as 100 from block 0 and 200 from block
        // 1.
        const int32_t n = std::min(count - done, FacetsPerBlock - offset);
        std::memcpy(&out[static_cast<size_t>(done)], &FBlocks[static_cast<size_t>(block)][static_cast<size_t>(offset)],
                    static_cast<size_t>(n) * sizeof(TSTLFacetRecord));
        done += n;
    }
    return out;
}

const TSTLFacetRecord* TAsciiSTL::GetBlock(int32_t Index, int32_t& Count) const
{
    if (Index < 0 || Index >= GetBlockCount())
        throw EListError("invalid array index");
    // Every block but the last is full; the last holds what remains of FacetCount. The returned
    // pointer belongs to the parser and ends with Clear.
    Count = Index + 1 < GetBlockCount() ? FacetsPerBlock : FacetCount - FacetsPerBlock * Index;
    return FBlocks[static_cast<size_t>(Index)].get();
}

void TAsciiSTL::Clear()
{
    FBlocks.clear();
    FacetCount = 0;
    // Without this reset the next AddFacet could take a block as open and reach for the back of an
    // empty list. The solids are kept, so their names can still be read.
    BlockFill = FacetsPerBlock;
}

// ---- writing ------------------------------------------------------------------

namespace {

constexpr size_t kWriteBufferSize = 1310 * STLFacetSize; // about 64 KiB of whole facets

} // namespace

std::string TSTLWriter::HeaderText(int32_t Unit)
{
    // Unit 2 writes inches and any other value millimetres, so a header written here always names
    // a unit and is read back with Units 2 or 1.
    return std::string("STL File created by quarvix - www.quarvix.com ") + (Unit == 2 ? "UNITS=INCH" : "UNITS=MM");
}

TSTLWriter::TSTLWriter(const std::string& FileName)
{
    auto f = std::make_unique<TSafeFileStream>(FileName);
    // FPending is set for files opened by name only. It makes Finish commit the file and keeps the
    // destructor from completing one that was never finished.
    FPending = f.get();
    Stream = f.get();
    FOwnedStream = std::move(f);
    OwnsStream = true;
    WriteHeader();
}

// The stream stays the caller's and must outlive the writer, whose destructor may still write the
// remaining records and the count to it.
std::unique_ptr<TSTLWriter> TSTLWriter::CreateOnStream(TStream& AStream)
{
    std::unique_ptr<TSTLWriter> w(new TSTLWriter());
    w->Stream = &AStream;
    w->WriteHeader();
    return w;
}

std::unique_ptr<TSTLWriter> TSTLWriter::CreateOnStream(std::unique_ptr<TStream> AStream)
{
    std::unique_ptr<TSTLWriter> w(new TSTLWriter());
    w->Stream = AStream.get();
    w->FOwnedStream = std::move(AStream);
    w->OwnsStream = true;
    w->WriteHeader();
    return w;
}

TSTLWriter::~TSTLWriter()
{
    // A writer on a stream is completed here when Finish was not called. A named file is left
    // uncommitted instead, so an export broken off by an exception does not pass for a finished
    // one.
    if (!FFinished && FPending == nullptr && Stream != nullptr) {
        try {
            FlushBuffer();
            WriteCount();
        } catch (const std::exception&) {
            // A destructor cannot report it; Finish can.
        }
    }
}

void TSTLWriter::WriteHeader()
{
    // The header has to begin at offset 0 because WriteCount later seeks to the absolute offset
    // 80.
    if (Stream->GetPosition() != 0)
        throw ESTLFileError("Invalid STL stream position");
    // Covers the 80 header bytes and the 4 count bytes. The count stays zero until WriteCount
    // fills it in, since the number of facets is not known yet.
    uint8_t header[STLFacetDataOffset] = {};
    const std::string text = HeaderText(LengthUnit);
    std::memcpy(header, text.data(), std::min<size_t>(text.size(), STLHeaderSize));
    Stream->WriteBuffer(header, sizeof header);
    FBuffer.reserve(kWriteBufferSize);
}

void TSTLWriter::FlushBuffer()
{
    if (FBuffer.empty())
        return;
    Stream->WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    FBuffer.clear();
}

void TSTLWriter::WriteCount()
{
    uint8_t b[4];
    const auto v = static_cast<uint32_t>(FacetCount);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
    // The position ends up at 84, where further records would overwrite the first facet; this is
    // why AddFacets refuses to go on once FFinished is set.
    Stream->SetPosition(STLHeaderSize);
    Stream->WriteBuffer(b, 4);
}

void TSTLWriter::AddFacets(const TSTLFacetRecord* Records, int32_t Count)
{
    if (Count < 1)
        return;
    if (FFinished)
        throw EWriteError("Stream write error");
    // The count field is 32-bit.
    if (Count > std::numeric_limits<int32_t>::max() - FacetCount)
        throw EWriteError("Stream write error");
    const auto* p = reinterpret_cast<const uint8_t*>(Records);
    const size_t bytes = static_cast<size_t>(Count) * STLFacetSize;
    // With 1,300 facets waiting (65,000 bytes), 20 more would make 66,000, above the limit of
    // 65,500: the buffer is flushed and the 20 start a new one. A batch that would fill the buffer
    // by itself goes straight to the stream after the flush, which keeps the records in order.
    if (FBuffer.size() + bytes <= kWriteBufferSize) {
        FBuffer.insert(FBuffer.end(), p, p + bytes);
    } else {
        FlushBuffer();
        if (bytes < kWriteBufferSize)
            FBuffer.insert(FBuffer.end(), p, p + bytes);
        else
            Stream->WriteBuffer(p, static_cast<int64_t>(bytes));
    }
    FacetCount += Count;
}

void TSTLWriter::Finish()
{
    if (FFinished)
        return;
    // The order matters: the waiting records must be written while the stream still stands at its
    // end, then the count, and the commit comes last so that it covers a complete file. FFinished
    // is set only after all of it succeeded; a second call then does nothing.
    FlushBuffer();
    WriteCount();
    if (FPending != nullptr) {
        try {
            FPending->Commit();
        } catch (const EFCreateError&) {
            // A failed rename is a failed write here, as for the flush.
            throw EWriteError("Stream write error");
        }
    }
    FFinished = true;
}

// ---- meshes -------------------------------------------------------------------

std::unique_ptr<TQGM_BasicMesh> CreateBasicMeshFromSTL(TSTLFile& STL, const TProgressCallback& OnProgress)
{
    // The records go from the stream into the mesh piece by piece rather
    // than through one buffer for the whole file; the progress is that of
    // the mesh builder.
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    // Without a matrix, for a file marked as millimetres, the coordinates are taken as they are.
    // Inches are multiplied by 25.4, so 2 becomes 50.8.
    std::unique_ptr<TMMatrix> scale;
    if (STL.Units == 2)
        scale = TMMatrix::CreateScaling(25.4f, 25.4f, 25.4f);
    else if (STL.Units != 1)
        // No unit in the file: it is taken to be in the unit the user works in.
        scale = TMMatrix::CreateScaling(LengthUnitFactor, LengthUnitFactor, LengthUnitFactor);
    TStream& s = *STL.Stream;
    s.SetPosition(STLFacetDataOffset);
    const bool complete = mesh->AddSTLFacetsFrom(
        [&s](TSTLFacetRecord* Buffer, int32_t N) {
            // Only whole records count: 120 bytes delivered are reported as 2 facets. Each call
            // continues where the last one stopped, so nothing else may move the stream while the
            // mesh is being built.
            return static_cast<int32_t>(ReadFully(s, Buffer, int64_t{STLFacetSize} * N) / STLFacetSize);
        },
        STL.FacetCount, scale.get(), OnProgress);
    s.SetPosition(0);
    // The size was checked; what the stream really delivers is checked here.
    if (!complete)
        InvalidSTL();
    return mesh;
}

std::unique_ptr<TQGM_BasicMesh> CreateBasicMeshFromAsciiSTL(TAsciiSTL& Parser, bool ReleaseParsed,
                                                            int32_t SolidIndex, const TProgressCallback& OnProgress)
{
    int32_t count = 0;
    // The facets are copied out before Clear drops the parser's blocks. With ReleaseParsed, only
    // this copy has to be held while the mesh is built.
    const std::unique_ptr<TSTLFacetRecord[]> facets = Parser.GetFacets(SolidIndex, count);
    if (ReleaseParsed)
        Parser.Clear();
    // ASCII STL carries no unit: it is taken in the unit the user works in.
    return TQGM_BasicMesh::CreateFromSTLFacets(facets.get(), count, 0, OnProgress);
}

std::unique_ptr<TQGM_BasicMesh> CreateBasicMeshFromSTLStream(TStream& Stream, const TProgressCallback& OnProgress)
{
    // Only type 0 goes to the text parser. Types 1 and 2 both go to TSTLFile, whose own checks
    // decide and which raises the error for a stream that is no STL at all.
    if (GetSTLType(Stream) == 0) {
        TAsciiSTL parser(Stream, TAsciiSTL::TPercentageCallback());
        return CreateBasicMeshFromAsciiSTL(parser, true, -1, OnProgress);
    }
    TSTLFile file(Stream);
    return CreateBasicMeshFromSTL(file, OnProgress);
}

namespace {

// Lets the mesh tree export through a TSTLWriter by way of its own interfaces. The file is
// committed only by Finish; destroying the object without it leaves the export uncommitted.
class TTreeSTLExportWriter : public ISTLExportWriter {
public:
    explicit TTreeSTLExportWriter(const std::string& FileName) : FWriter(FileName) {}
    ISTLFacetWriter& GetFacetWriter() override { return FWriter; }
    void Finish() override { FWriter.Finish(); }

private:
    TSTLWriter FWriter;
};

} // namespace

void InstallMeshTreeSTLExportWriter()
{
    // Each call of the factory opens a new file and writes its header at once, so a failure to
    // create the file shows up before any facet is handed over.
    SetSTLExportWriterFactory(
        [](const std::string& FileName) { return std::make_unique<TTreeSTLExportWriter>(FileName); });
}
