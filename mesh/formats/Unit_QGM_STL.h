#pragma once
// STL, the triangle-soup format most parts arrive in, binary and ASCII.
//
// Binary STL (little-endian): an 80-byte header (text, the rest zero bytes),
// a 32-bit facet count n at offset 80, then n facet records of 50 bytes
// (TSTLFacetRecord). Up to 16 trailing bytes after the records are
// tolerated. Binary STL has no signature; GetSTLType tells it from ASCII by
// its size. The header this system writes names the unit ("UNITS=MM" or
// "UNITS=INCH"), which the reader takes back.
//
// ASCII STL: "solid name" lines, each followed by facets of the form
// "facet normal nx ny nz / outer loop / vertex x y z (three times) /
// endloop / endfacet", and "endsolid". ASCII STL carries no unit.
//
// Every count read from a file is checked against the bytes the stream
// holds and the bytes actually read, in 64-bit arithmetic, before anything
// is allocated from it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_ProgressCallback.h"
#include "foundation/containers/Unit_Stream.h"
#include "mesh/model/Unit_QGM_STLFacet.h"

class TSafeFileStream;

class TQGM_BasicMesh;

// "Invalid STL File..." (a binary file whose size does not fit its count)
// and "Invalid ASCII STL File" (a grammar violation of the text form).
class ESTLFileError : public Exception {
public:
    using Exception::Exception;
};

constexpr int32_t STLHeaderSize = 80;
constexpr int32_t STLFacetDataOffset = 84;
constexpr int32_t STLFacetSize = 50;
constexpr int32_t STLMaxTrailingBytes = 16;

// 0 = ASCII, 1 = binary, 2 = neither. The binary test comes first: a binary
// file whose header begins with "solid" is binary when its size fits its
// count exactly (or with up to 16 trailing zero bytes). Otherwise the first
// 255 bytes are ASCII when they hold no control character other than tab,
// CR, LF and NUL and the text before the first NUL contains "solid" in any
// letter case. The stream position is left where it was.
uint8_t GetSTLType(TStream& Stream);

// A binary STL file seen through a stream: header unit and facet count,
// validated against the stream's size on creation.
class TSTLFile : public TObject {
public:
    // Validates the size (84 + 50 n <= size <= 84 + 50 n + 16, n >= 0) and
    // reads the unit word of the header; the position is left at 0. Raises
    // ESTLFileError "Invalid STL File..." otherwise. The first form reads
    // through a stream the caller keeps; the second owns the stream and
    // frees it also when the file is refused.
    explicit TSTLFile(TStream& AStream);
    explicit TSTLFile(std::unique_ptr<TStream> AStream);
    ~TSTLFile() override;
    TSTLFile(const TSTLFile&) = delete;
    TSTLFile& operator=(const TSTLFile&) = delete;

    // All FacetCount records from offset 84, in one block. Raises
    // "Invalid STL File..." when the stream delivers fewer bytes than its
    // size promised.
    std::unique_ptr<TSTLFacetRecord[]> ReadFacets();

    // 0 unknown, 1 millimetres ("UNITS=MM"), 2 inches ("UNITS=INCH").
    uint8_t Units = 0;
    bool OwnsStream = false;
    TStream* Stream = nullptr;
    int32_t FacetCount = 0;

private:
    void Validate();
    std::unique_ptr<TStream> FOwnedStream;
};

class TAsciiSTLSolid : public TObject {
public:
    TAsciiSTLSolid(std::string AName, int32_t AFirstFacet) : Name(std::move(AName)), FirstFacet(AFirstFacet) {}
    // UTF-8 (taken from Windows-1252 unless the file starts with a UTF-8
    // byte-order mark).
    std::string Name;
    // The facet count of the file when the solid began; the solid owns the
    // facets up to the next solid's FirstFacet (the last one up to the end).
    int32_t FirstFacet;
};

// A parsed ASCII STL file: its solids in file order and all facets in fixed
// blocks of 512 records that never move (drawn straight from the blocks by
// the preview renderer). Facet normals in the file are not read: every
// record's normal and attribute are zero.
class TAsciiSTL : public TObject {
public:
    static constexpr int32_t FacetsPerBlock = 512;
    static constexpr int32_t ChunkSize = 16384;
    static constexpr int32_t TokenBufferSize = 1024;

    // Percentage 0..100 of the stream read so far.
    using TPercentageCallback = std::function<void(int32_t Percentage)>;

    // Parses the whole stream from position 0. Raises ESTLFileError
    // "Invalid ASCII STL File" on a grammar violation (a keyword out of
    // place, a vertex with fewer than three numbers, an incomplete facet
    // closed by "endloop", a token or name of more than 1,022 characters)
    // and the number parser's EConvertError for a coordinate that is not a
    // number. Facets read before the first "solid" belong to no solid.
    TAsciiSTL(TStream& Stream, const TPercentageCallback& Progress);
    ~TAsciiSTL() override;
    TAsciiSTL(const TAsciiSTL&) = delete;
    TAsciiSTL& operator=(const TAsciiSTL&) = delete;

    int32_t GetSolidCount() const { return static_cast<int32_t>(FSolids.size()); }
    // Raises EListError "invalid array index" outside 0 .. count - 1.
    TAsciiSTLSolid* GetSolid(int32_t Index) const;
    // A new contiguous copy of the facets of one solid, or of all facets for
    // a negative index; Count its length (0 for a solid without facets, and
    // for every solid after Clear).
    std::unique_ptr<TSTLFacetRecord[]> GetFacets(int32_t SolidIndex, int32_t& Count) const;
    int32_t GetBlockCount() const { return static_cast<int32_t>(FBlocks.size()); }
    // Every block but the last holds 512 facets, the last the remainder
    // (512 when FacetCount is a multiple of 512). Raises EListError
    // "invalid array index" outside 0 .. count - 1.
    const TSTLFacetRecord* GetBlock(int32_t Index, int32_t& Count) const;
    // Frees the facet blocks (the solids are kept): FacetCount 0,
    // BlockFill 512.
    void Clear();

    int32_t FacetCount = 0;
    // Facets used in the last block; 512 means the next facet opens a block.
    int32_t BlockFill = FacetsPerBlock;

private:
    void Parse(TStream& Stream, const TPercentageCallback& Progress);
    void AddFacet(const TSTLFacetRecord& Facet);

    std::vector<std::unique_ptr<TSTLFacetRecord[]>> FBlocks;
    std::vector<std::unique_ptr<TAsciiSTLSolid>> FSolids;
};

// Writes a binary STL: the header with the current unit word, a count and
// the facets. Call Finish when all facets are written: it writes the count
// at offset 80 and raises any write error. A writer on a file writes into a
// new file beside the target and puts it in the target's place only in
// Finish, after everything was written and flushed to the disk, so a failed
// or abandoned write never leaves a half-written file in place of the old
// one: a writer destroyed without Finish removes its unfinished file.
class TSTLWriter : public TObject, public ISTLFacetWriter {
public:
    // Creates the file (in place of an existing one once finished). Raises
    // EFCreateError "Unable to create file "%s"" when the folder takes no
    // new file, and the write error when the header cannot be written.
    explicit TSTLWriter(const std::string& FileName);
    // The header and a zero count at the stream's position, which must be 0
    // (ESTLFileError "Invalid STL stream position" otherwise). The first
    // form writes to a stream the caller keeps, the second owns it.
    static std::unique_ptr<TSTLWriter> CreateOnStream(TStream& Stream);
    static std::unique_ptr<TSTLWriter> CreateOnStream(std::unique_ptr<TStream> Stream);
    // A stream writer that was not finished writes its count on a best
    // effort; a file writer that was not finished removes its file.
    ~TSTLWriter() override;
    TSTLWriter(const TSTLWriter&) = delete;
    TSTLWriter& operator=(const TSTLWriter&) = delete;

    // Count < 1 does nothing; otherwise the records go out in order and
    // FacetCount grows by Count. The caller fills normals and vertices.
    void AddFacets(const TSTLFacetRecord* Records, int32_t Count) override;
    // Writes the waiting facets and the count at offset 80; a file writer
    // then flushes the file to the disk, closes it and moves it into place.
    // Raises the stream's write error (or EWriteError for a failed flush,
    // close or rename, which leaves the target as it was). Further calls do
    // nothing.
    void Finish();

    int32_t FacetCount = 0;
    TStream* Stream = nullptr;
    bool OwnsStream = false;

private:
    // The text of the 80-byte header for a LengthUnit value: 2 selects
    // "UNITS=INCH", every other value "UNITS=MM".
    static std::string HeaderText(int32_t Unit);
    TSTLWriter() = default;
    void WriteHeader();
    void FlushBuffer();
    void WriteCount();

    std::unique_ptr<TStream> FOwnedStream;
    TSafeFileStream* FPending = nullptr; // the owned stream when writing a file
    std::vector<uint8_t> FBuffer;
    bool FFinished = false;
};

// A basic mesh from a binary STL: all records read in one block, vertices
// merged, edges paired; units 1 are taken as they are, units 2 scaled by
// 25.4, any other value by the current length display factor. OnProgress
// (may be empty) follows the merging.
std::unique_ptr<TQGM_BasicMesh> CreateBasicMeshFromSTL(TSTLFile& STL, const TProgressCallback& OnProgress);
// A basic mesh from one solid of a parsed ASCII STL (all solids for a
// negative index), in the current length display unit. ReleaseParsed frees
// the parser's facets right after they are copied out.
std::unique_ptr<TQGM_BasicMesh> CreateBasicMeshFromAsciiSTL(TAsciiSTL& Parser, bool ReleaseParsed,
                                                            int32_t SolidIndex, const TProgressCallback& OnProgress);
// Either form from a stream, told apart by GetSTLType: ASCII when it says
// so (all solids), otherwise binary, so a stream of neither form is refused
// with "Invalid STL File...".
std::unique_ptr<TQGM_BasicMesh> CreateBasicMeshFromSTLStream(TStream& Stream, const TProgressCallback& OnProgress);

// Plugs the binary STL writer into the parts tree's whole-scene export
// (TQGM_MeshTree::ExportToSTL): the file replaces an existing one only
// when the last facet is written.
void InstallMeshTreeSTLExportWriter();
