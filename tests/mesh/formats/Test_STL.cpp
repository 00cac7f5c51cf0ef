// STL: telling the forms apart, binary and ASCII reading, writing, and the
// meshes built from both forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_TempFileStream.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

// ---- fixtures ------------------------------------------------------------------

TSTLFacetRecord Facet(TVector3f A, TVector3f B, TVector3f C)
{
    // The braces zero the normal and the attribute, so BinarySTL copies only defined bytes out of
    // the record.
    TSTLFacetRecord f{};
    f.Vertex1 = A;
    f.Vertex2 = B;
    f.Vertex3 = C;
    return f;
}

// The unit cube [0, 1]³, twelve outward triangles with exactly shared corners.
std::vector<TSTLFacetRecord> UnitCube()
{
    // Neighbouring triangles run along their shared side in opposite directions, which is what
    // lets ExpectUnitCube ask for a closed shell with all twelve faces turned the same way.
    // Reordering the corners of one triangle would break that.
    const float o = 0.0f, l = 1.0f;
    return {
        Facet({o, o, o}, {o, l, o}, {l, l, o}), Facet({o, o, o}, {l, l, o}, {l, o, o}), // bottom
        Facet({o, o, l}, {l, o, l}, {l, l, l}), Facet({o, o, l}, {l, l, l}, {o, l, l}), // top
        Facet({o, o, o}, {l, o, o}, {l, o, l}), Facet({o, o, o}, {l, o, l}, {o, o, l}), // front
        Facet({o, l, o}, {o, l, l}, {l, l, l}), Facet({o, l, o}, {l, l, l}, {l, l, o}), // back
        Facet({o, o, o}, {o, o, l}, {o, l, l}), Facet({o, o, o}, {o, l, l}, {o, l, o}), // left
        Facet({l, o, o}, {l, l, o}, {l, l, l}), Facet({l, o, o}, {l, l, l}, {l, o, l}), // right
    };
}

// Writes V with the low byte first over four bytes that must already be there: 12 becomes 0C 00 00
// 00 and -1 becomes four FF bytes. The cast to unsigned keeps the shifts free of sign extension.
void PutInt32(std::string& S, size_t Offset, int32_t V)
{
    const auto u = static_cast<uint32_t>(V);
    for (int i = 0; i < 4; ++i)
        S[Offset + static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

// A binary STL: header text, the count field, the records, trailing bytes.
std::string BinarySTL(const std::string& Header, int32_t Count, const std::vector<TSTLFacetRecord>& Facets,
                      const std::string& Trailing = "")
{
    // 80 header bytes and 4 count bytes, all zero, so a short header is padded with zeros and its
    // text ends at the first of them.
    std::string s(84, '\0');
    // A header longer than 80 bytes is cut here, otherwise it would run into the count field.
    std::memcpy(s.data(), Header.data(), std::min<size_t>(Header.size(), 80));
    // Count is written as given and not compared with Facets, so a test can build a file whose
    // count does not match its records.
    PutInt32(s, 80, Count);
    // Copies the records as they lie in memory. That matches the file form only while the record
    // is 50 bytes without padding: 12 for the normal, 36 for the corners and 2 for the attribute.
    s.append(reinterpret_cast<const char*>(Facets.data()), Facets.size() * sizeof(TSTLFacetRecord));
    return s + Trailing;
}

std::string BinarySTL(const std::vector<TSTLFacetRecord>& Facets, const std::string& Header = "test")
{
    // Takes the count from the list itself, so the twelve facets of the cube give 84 + 600 = 684
    // bytes.
    return BinarySTL(Header, static_cast<int32_t>(Facets.size()), Facets);
}

// ASCII STL as other programs write it, with exact (9-digit) coordinates.
std::string AsciiSolid(const std::string& Name, const std::vector<TSTLFacetRecord>& Facets)
{
    std::string s = "solid " + Name + "\n";
    for (const TSTLFacetRecord& f : Facets) {
        s += "  facet normal 0 0 0\n    outer loop\n";
        for (TVector3f v : {f.Vertex1, f.Vertex2, f.Vertex3}) {
            char line[160];
            // Ten significant digits are printed and nine are enough to bring a finite float back
            // bit for bit, which SameCorners needs after the text is read again. A number takes at
            // most 16 characters here, so the line stays well within its 160.
            std::snprintf(line, sizeof line, "      vertex %.9e %.9e %.9e\n", static_cast<double>(v.x),
                          static_cast<double>(v.y), static_cast<double>(v.z));
            s += line;
        }
        s += "    endloop\n  endfacet\n";
    }
    return s + "endsolid " + Name + "\n";
}

std::unique_ptr<TMemoryStream> StreamOf(const std::string& Bytes)
{
    auto m = std::make_unique<TMemoryStream>();
    m->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    // Writing leaves the position behind the last byte, so it is set back for the reader under
    // test.
    m->SetPosition(0);
    return m;
}

// Copies the facets of one solid, or of the whole text when Solid is -1. The length comes back
// through n; a solid without facets gives n = 0 and so an empty vector. An index past the last
// solid raises EListError from GetFacets.
std::vector<TSTLFacetRecord> AllFacets(const TAsciiSTL& A, int32_t Solid)
{
    int32_t n = -1;
    std::unique_ptr<TSTLFacetRecord[]> f = A.GetFacets(Solid, n);
    return std::vector<TSTLFacetRecord>(f.get(), f.get() + n);
}

// Skips the 12 bytes of the normal, compares the 36 bytes of the nine coordinates and leaves out
// the 2 bytes of the attribute. The comparison is by bits, so 0.0 and -0.0 count as different.
bool SameCorners(const TSTLFacetRecord& A, const TSTLFacetRecord& B)
{
    return std::memcmp(reinterpret_cast<const char*>(&A) + 12, reinterpret_cast<const char*>(&B) + 12, 36) == 0;
}

// Expects Fn to raise exactly E with exactly Message.
template <typename E, typename F>
void ExpectError(F&& Fn, const std::string& Message)
{
    // The handler for E stands before the general one, so a type derived from E is also taken
    // there and then judged by its message. An error of another standard type, or none, is
    // recorded as a failure without stopping the test.
    try {
        Fn();
        ADD_FAILURE() << "no error, expected \"" << Message << "\"";
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), Message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other error: " << e.what();
    }
}

// The length unit is shared by the whole program and would outlive the test that sets it. Each
// test hands it back as 1, millimetres, so the order in which the tests run does not matter.
class STLTest : public ::testing::Test {
protected:
    void TearDown() override { SetLengthUnit(1); }
};

// ---- GetSTLType ------------------------------------------------------------------

struct TTypeCase {
    // Shown by SCOPED_TRACE, so that a failure tells which row it belongs to.
    const char* What;
    std::string Bytes;
    // The expected answer of GetSTLType: 0 for ASCII, 1 for binary, 2 for neither.
    uint8_t Type;
};

TEST_F(STLTest, TellsBinaryFromAsciiFromNeither)
{
    const std::vector<TSTLFacetRecord> two = {UnitCube()[0], UnitCube()[1]};
    const std::string bin = BinarySTL(two);
    // Built in three steps because a literal with a zero byte inside would be cut there when
    // turned into a std::string.
    std::string textWithNul = "abc";
    textWithNul += '\0';
    textWithNul += "solid x\n";
    std::string ctrl = "solid x\x01\n";
    // Two facets make 184 bytes. Up to sixteen zero bytes may follow, so 200 bytes are still
    // binary and 201 are not. A fitting size wins over the word "solid" in the header. A count of
    // zero is not taken as binary: the text decides, and it ends at the first zero byte, so
    // "solid" before that byte gives 0 and "solid" after it gives 2.
    const TTypeCase cases[] = {
        {"exact size", bin, 1},
        {"one trailing zero", bin + std::string(1, '\0'), 1},
        {"sixteen trailing zeros", bin + std::string(16, '\0'), 1},
        {"seventeen trailing zeros", bin + std::string(17, '\0'), 2},
        {"sixteen trailing non-zero bytes", bin + std::string(16, 'x'), 2},
        {"trailing zeros and one other byte", bin + std::string(5, '\0') + "x", 2},
        {"binary with a solid header", BinarySTL(two, "solid but binary"), 1},
        {"no facets, 84 bytes", BinarySTL({}, "solid"), 0},
        {"84 zero bytes", std::string(84, '\0'), 2},
        {"ascii", "solid cube\nendsolid cube\n", 0},
        {"ascii in capitals", "SOLID CUBE\nENDSOLID\n", 0},
        {"solid after other text", "hello\n\tsolid\r\n", 0},
        {"zero byte ends the text", textWithNul, 2},
        {"control character", ctrl, 2},
        {"text of neither form", "just some text\n", 2},
        {"empty", "", 2},
        {"negative count", BinarySTL("x", -1, two), 2},
    };
    for (const TTypeCase& c : cases) {
        SCOPED_TRACE(c.What);
        auto s = StreamOf(c.Bytes);
        // The type must not depend on where the stream stands, and the position must come back
        // unchanged. Starting halfway shows both, which a start at 0 could not.
        s->SetPosition(static_cast<int64_t>(c.Bytes.size() / 2));
        EXPECT_EQ(GetSTLType(*s), c.Type);
        EXPECT_EQ(s->GetPosition(), static_cast<int64_t>(c.Bytes.size() / 2));
    }
}

TEST_F(STLTest, SolidIsSearchedInTheFirst255BytesOnly)
{
    // 250 blanks and five letters end exactly at byte 255. With one blank more the "d" is byte 256
    // and the word is no longer found.
    EXPECT_EQ(GetSTLType(*StreamOf(std::string(250, ' ') + "solid")), 0);
    EXPECT_EQ(GetSTLType(*StreamOf(std::string(251, ' ') + "solid")), 2);
    // A control character beyond them does not matter.
    EXPECT_EQ(GetSTLType(*StreamOf("solid" + std::string(250, ' ') + "\x02")), 0);
}

// ---- binary reading ----------------------------------------------------------------

TEST_F(STLTest, BinaryHeaderUnitWord)
{
    // Units is 0 without a unit word, 1 for millimetres and 2 for inches. The word must be in
    // capitals, and inches win when both words are present, even if millimetres come first.
    const struct {
        const char* Header;
        uint8_t Units;
    } cases[] = {
        {"exported UNITS=INCH", 2}, {"UNITS=MM", 1},          {"no unit", 0},
        {"units=mm", 0},            {"UNITS=MM UNITS=INCH", 2}, {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Header);
        auto s = StreamOf(BinarySTL(UnitCube(), c.Header));
        TSTLFile f(*s);
        EXPECT_EQ(f.Units, c.Units);
        EXPECT_EQ(f.FacetCount, 12);
        // Opening looks at the header and the size but leaves the position at 0. The stream was
        // passed by reference, so it still belongs to the caller.
        EXPECT_EQ(s->GetPosition(), 0);
        EXPECT_FALSE(f.OwnsStream);
    }
    // A unit word after a zero byte is not part of the header text.
    std::string h = BinarySTL(UnitCube(), "x");
    // The header is "x" followed by zeros, so byte 10 lies inside the 80 header bytes but behind
    // the end of its text.
    std::memcpy(h.data() + 10, "UNITS=INCH", 10);
    // The temporary stream lives until the end of the full statement, long enough for the TSTLFile
    // that refers to it.
    EXPECT_EQ(TSTLFile(*StreamOf(h)).Units, 0);
}

TEST_F(STLTest, BinarySizeMustFitTheCount)
{
    const std::vector<TSTLFacetRecord> cube = UnitCube();
    std::string full = BinarySTL(cube);
    // The size must be 84 + 50 n plus 0 to 16 bytes more. For the cube 684 to 700 bytes pass, 683
    // and 701 do not, and a count of 13 would need 734. Unlike GetSTLType, opening does not look
    // at what the extra bytes are, and it accepts a count of zero. The wrapping row holds exactly
    // 88 bytes, so a size worked out in 32 bits would let it through.
    const struct {
        const char* What;
        std::string Bytes;
        bool Valid;
    } cases[] = {
        {"exact", full, true},
        {"16 trailing bytes of any kind", full + std::string(16, 'x'), true},
        {"17 trailing bytes", full + std::string(17, '\0'), false},
        {"truncated by one byte", full.substr(0, full.size() - 1), false},
        {"truncated in the header", full.substr(0, 40), false},
        {"only the count", full.substr(0, 84), false},
        {"empty", "", false},
        {"count too large", BinarySTL("x", 13, cube), false},
        {"negative count", BinarySTL("x", -1, cube), false},
        {"most negative count", BinarySTL("x", std::numeric_limits<int32_t>::min(), cube), false},
        // 84 + 50 n wraps to 88 in 32-bit arithmetic.
        {"count whose size wraps", BinarySTL("x", 85899346, {}) + "abcd", false},
        {"largest count", BinarySTL("x", std::numeric_limits<int32_t>::max(), cube), false},
        {"zero facets", BinarySTL({}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto s = StreamOf(c.Bytes);
        if (c.Valid)
            EXPECT_NO_THROW(TSTLFile f(*s));
        else
            ExpectError<ESTLFileError>([&] { TSTLFile f(*s); }, "Invalid STL File...");
    }
}

// Counts its destruction, so a test can see that an owned stream was freed.
class TTrackedStream : public TMemoryStream {
public:
    // Keeps a reference to the test's counter, which therefore has to outlive the stream.
    explicit TTrackedStream(int& ADestroyed) : Destroyed(ADestroyed) {}
    ~TTrackedStream() override { ++Destroyed; }
    int& Destroyed;
};

TEST_F(STLTest, OwnedStreamIsFreedAlsoWhenRefused)
{
    int destroyed = 0;
    {
        auto s = std::make_unique<TTrackedStream>(destroyed);
        // 100 bytes hold the header, the count of 12 and only 16 bytes of the first record, so
        // opening must refuse them.
        s->WriteString(BinarySTL(UnitCube()).substr(0, 100));
        ExpectError<ESTLFileError>([&] { TSTLFile f(std::move(s)); }, "Invalid STL File...");
    }
    // When a constructor throws, the destructor of its object does not run. The stream handed over
    // must be freed all the same, once and not twice.
    EXPECT_EQ(destroyed, 1);
    {
        auto s = std::make_unique<TTrackedStream>(destroyed);
        s->WriteString(BinarySTL(UnitCube()));
        // WriteString left the position at the end, so opening must also work on a stream that is
        // not rewound.
        TSTLFile f(std::move(s));
        EXPECT_TRUE(f.OwnsStream);
        // Still the 1 from the first block: the stream now lives as long as f and is freed with it
        // at the closing brace.
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

// A stream that claims more bytes than it delivers.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(int64_t AExtra) : Extra(AExtra) {}
    // Only the reported size grows. Reads still stop at the real end, as with a file that is cut
    // short after its size was taken.
    int64_t GetSize() override { return TMemoryStream::GetSize() + Extra; }
    int64_t Extra;
};

TEST_F(STLTest, ReadingChecksTheBytesActuallyRead)
{
    const std::vector<TSTLFacetRecord> cube = UnitCube();
    // The twelve facets really there make 684 bytes. With the 50 added the stream claims 734,
    // which is 84 + 50 * 13, so the size check in the constructor passes and the lack shows only
    // when the records are read.
    TShortStream s(50);
    s.WriteString(BinarySTL("x", 13, cube));
    TSTLFile f(s); // the size it claims fits 13 facets
    ExpectError<ESTLFileError>([&] { f.ReadFacets(); }, "Invalid STL File...");
    // The mesh builder reads the records as well and must not build faces from a facet that never
    // arrived.
    ExpectError<ESTLFileError>([&] { CreateBasicMeshFromSTL(f, TProgressCallback()); }, "Invalid STL File...");

    auto good = StreamOf(BinarySTL(cube));
    TSTLFile g(*good);
    std::unique_ptr<TSTLFacetRecord[]> read = g.ReadFacets();
    for (size_t i = 0; i < cube.size(); ++i)
        EXPECT_TRUE(SameCorners(read[i], cube[i])) << i;
}

// ---- ASCII reading -----------------------------------------------------------------

TEST_F(STLTest, AsciiSolidsKeepTheirNamesAndFacets)
{
    const std::vector<TSTLFacetRecord> cube = UnitCube();
    const std::vector<TSTLFacetRecord> a(cube.begin(), cube.begin() + 5);
    const std::vector<TSTLFacetRecord> b(cube.begin() + 5, cube.end());
    // 5 and 7 facets in two named solids, then a third solid with neither name nor facets, which
    // still has to be counted.
    const std::string text = AsciiSolid("first part", a) + AsciiSolid("second", b) + "solid\nendsolid\n";
    auto s = StreamOf(text);
    TAsciiSTL stl(*s, TAsciiSTL::TPercentageCallback());
    ASSERT_EQ(stl.GetSolidCount(), 3);
    EXPECT_EQ(stl.GetSolid(0)->Name, "first part");
    // FirstFacet counts through the whole text and not within the solid, so the second solid
    // starts at 5.
    EXPECT_EQ(stl.GetSolid(0)->FirstFacet, 0);
    EXPECT_EQ(stl.GetSolid(1)->Name, "second");
    EXPECT_EQ(stl.GetSolid(1)->FirstFacet, 5);
    EXPECT_EQ(stl.GetSolid(2)->Name, "");
    EXPECT_EQ(stl.FacetCount, 12);
    const std::vector<TSTLFacetRecord> first = AllFacets(stl, 0);
    const std::vector<TSTLFacetRecord> second = AllFacets(stl, 1);
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 7u);
    EXPECT_TRUE(AllFacets(stl, 2).empty());
    const std::vector<TSTLFacetRecord> all = AllFacets(stl, -1);
    ASSERT_EQ(all.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_TRUE(SameCorners(all[i], cube[i])) << i;
        // Normals and attributes are not read.
        const TVector3f normal = all[i].Normal;
        // The normal and the attribute are copied to locals first because EXPECT_EQ takes its
        // arguments by reference, which cannot be bound to the members of a packed 50-byte record.
        const uint16_t attribute = all[i].Attribute;
        EXPECT_EQ(normal.x, 0.0f);
        EXPECT_EQ(normal.z, 0.0f);
        EXPECT_EQ(attribute, 0);
    }
    EXPECT_TRUE(SameCorners(first[4], cube[4]));
    EXPECT_TRUE(SameCorners(second[0], cube[5]));
    // There are three solids, so 3 is the first index out of range, both for the solid and for its
    // facets.
    ExpectError<EListError>([&] { stl.GetSolid(3); }, "invalid array index");
    ExpectError<EListError>([&] { AllFacets(stl, 3); }, "invalid array index");
}

TEST_F(STLTest, AsciiNamesAndNumbers)
{
    // One facet in awkward but accepted spelling: commas behind numbers, a keyword in capitals,
    // "0.E+00", a plus sign, CR LF line ends, and two numbers too many on the last vertex line,
    // which are ignored.
    const std::string facet = " facet normal 1 2 3\r\n outer loop\r\n"
                              "  vertex 1, 2, 3,\r\n  VERTEX 0.E+00 -4.5e1 +6\r\n  vertex 7 8 9 10 11\r\n"
                              " endloop\r\n endfacet\r\n";
    // Facets before any solid; a name with blanks, ended by CR; a Windows-1252
    // name; "solid" at a line end.
    const std::string text = facet + "solid  my part \r\n" + facet + "endsolid\r\nsolid caf\xE9 \x80\n" + facet +
                             "endsolid\nSolid\n" + facet + "endsolid\n";
    auto s = StreamOf(text);
    TAsciiSTL stl(*s, TAsciiSTL::TPercentageCallback());
    // Four facets but three solids: the facet before the first "solid" belongs to none of them and
    // is reached only through the index -1. That is why the first solid starts at facet 1.
    ASSERT_EQ(stl.GetSolidCount(), 3);
    // Only the one blank after "solid" is taken as the separator. The second blank and the one
    // before the CR belong to the name.
    EXPECT_EQ(stl.GetSolid(0)->Name, " my part ");
    EXPECT_EQ(stl.GetSolid(0)->FirstFacet, 1);
    // Without a byte order mark the name is read as Windows-1252 and handed out as UTF-8: E9
    // becomes C3 A9, and 80, the euro sign, becomes E2 82 AC.
    EXPECT_EQ(stl.GetSolid(1)->Name, "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(stl.GetSolid(2)->Name, "");
    EXPECT_EQ(stl.GetSolid(2)->FirstFacet, 3);
    ASSERT_EQ(stl.FacetCount, 4);
    const std::vector<TSTLFacetRecord> all = AllFacets(stl, -1);
    const TSTLFacetRecord expected = Facet({1, 2, 3}, {0, -45, 6}, {7, 8, 9});
    for (const TSTLFacetRecord& f : all)
        EXPECT_TRUE(SameCorners(f, expected));
}

TEST_F(STLTest, AsciiNamesWithAByteOrderMarkAreUTF8)
{
    // The three marker bytes touch the word "solid", so they have to be skipped or the solid would
    // not be recognised.
    auto s = StreamOf("\xEF\xBB\xBFsolid caf\xC3\xA9 \xFF!\nendsolid\n");
    TAsciiSTL stl(*s, TAsciiSTL::TPercentageCallback());
    ASSERT_EQ(stl.GetSolidCount(), 1);
    // A byte that is no UTF-8 becomes the replacement character.
    EXPECT_EQ(stl.GetSolid(0)->Name, "caf\xC3\xA9 \xEF\xBF\xBD!");
}

TEST_F(STLTest, AsciiGrammarErrors)
{
    const std::string v3 = "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n";
    // Two kinds of error are told apart. Wrong structure, which includes a vertex line with too
    // few numbers, is a file error. A token in the place of a number that cannot be read as one is
    // a conversion error that quotes the token; "0,5" is such a token, as the comma inside it
    // neither separates nor marks decimals.
    const struct {
        const char* What;
        std::string Text;
        std::string Message;
    } cases[] = {
        {"endloop after two vertices", "solid\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\n",
         "Invalid ASCII STL File"},
        {"a fourth vertex", "solid\nouter loop\n" + v3 + "vertex 1 1 1\nendloop\n", "Invalid ASCII STL File"},
        {"loop twice", "solid\nouter loop\nouter loop\n", "Invalid ASCII STL File"},
        {"solid inside a facet", "solid\nouter loop\nsolid x\n", "Invalid ASCII STL File"},
        {"vertex outside a facet", "solid\nvertex 1 2 3\n", "Invalid ASCII STL File"},
        {"endloop outside a facet", "solid\nendloop\n", "Invalid ASCII STL File"},
        {"a vertex with two numbers", "solid\nouter loop\nvertex 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n",
         "Invalid ASCII STL File"},
        {"a last vertex with two numbers", "solid\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1\nendloop\n",
         "Invalid ASCII STL File"},
        {"a vertex with no number", "solid\nouter loop\nvertex\nvertex 1 0 0\n", "Invalid ASCII STL File"},
        {"a word for a number", "solid\nouter loop\nvertex 0 0 blah\n", "\"blah\" is not a valid floating point value"},
        {"a decimal comma", "solid\nouter loop\nvertex 0,5 0 0\n", "\"0,5\" is not a valid floating point value"},
        {"a token too long", "solid\n" + std::string(1023, 'x') + "\n", "Invalid ASCII STL File"},
        {"a name too long", "solid " + std::string(1023, 'n') + "\n", "Invalid ASCII STL File"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto s = StreamOf(c.Text);
        // The class to catch is a template argument and cannot come from the table at run time, so
        // the message chooses between the two calls.
        if (c.Message == "Invalid ASCII STL File")
            ExpectError<ESTLFileError>([&] { TAsciiSTL a(*s, TAsciiSTL::TPercentageCallback()); }, c.Message);
        else
            ExpectError<EConvertError>([&] { TAsciiSTL a(*s, TAsciiSTL::TPercentageCallback()); }, c.Message);
    }
}

TEST_F(STLTest, AsciiTokensUpTo1022Characters)
{
    // The longest length that passes, used for a name and for a stray word. The word means nothing
    // to the parser and is skipped; one character more in either is an error, as the table above
    // shows.
    auto s = StreamOf("solid " + std::string(1022, 'n') + "\n" + std::string(1022, 'x') + "\nendsolid\n");
    TAsciiSTL stl(*s, TAsciiSTL::TPercentageCallback());
    ASSERT_EQ(stl.GetSolidCount(), 1);
    EXPECT_EQ(stl.GetSolid(0)->Name.size(), 1022u);
}

TEST_F(STLTest, AsciiTruncatedAtTheEndKeepsTheCompleteFacets)
{
    const std::string text = AsciiSolid("x", UnitCube());
    // Cut inside the last facet, and right after the last "endloop" (whose
    // token has no delimiter yet and is dropped).
    const size_t lastLoop = text.rfind("endloop");
    for (size_t cut : {text.rfind("vertex"), lastLoop + 7}) {
        auto s = StreamOf(text.substr(0, cut));
        TAsciiSTL stl(*s, TAsciiSTL::TPercentageCallback());
        // Neither cut raises an error. The open twelfth facet is left out and the eleven before it
        // stay.
        EXPECT_EQ(stl.FacetCount, 11);
    }
}

TEST_F(STLTest, AsciiBlocksOf512Facets)
{
    const TSTLFacetRecord f = UnitCube()[0];
    // The counts lie on both sides of the block border: 512 facets fill one block exactly and 513
    // need a second one that holds a single facet.
    for (int32_t n : {0, 1, 511, 512, 513, 1024}) {
        SCOPED_TRACE(n);
        auto s = StreamOf(AsciiSolid("x", std::vector<TSTLFacetRecord>(static_cast<size_t>(n), f)));
        TAsciiSTL stl(*s, TAsciiSTL::TPercentageCallback());
        EXPECT_EQ(stl.FacetCount, n);
        // Rounds up: 0 gives 0 blocks, 1 and 512 give 1, 513 gives 2.
        EXPECT_EQ(stl.GetBlockCount(), (n + 511) / 512);
        int32_t total = 0;
        for (int32_t b = 0; b < stl.GetBlockCount(); ++b) {
            int32_t c = 0;
            const TSTLFacetRecord* r = stl.GetBlock(b, c);
            // Each block but the last is full. For 513 facets block 0 holds 512 and block 1 holds
            // 513 - 512 = 1.
            EXPECT_EQ(c, b + 1 < stl.GetBlockCount() ? 512 : n - 512 * b);
            // With no facets there are no blocks and the loop body does not run, so c is at least
            // 1 here.
            EXPECT_TRUE(SameCorners(r[c - 1], f));
            total += c;
        }
        EXPECT_EQ(total, n);
        // The number of records used in the last block: 512 gives 512, 513 gives 1, 1024 gives
        // 512. Without a block it reads 512, as if the last one were full, and Clear returns to
        // that state.
        EXPECT_EQ(stl.BlockFill, n == 0 ? 512 : (n - 1) % 512 + 1);
        int32_t c = 0;
        // The number of blocks is itself the first index out of range; for an empty solid that is
        // already 0.
        ExpectError<EListError>([&] { stl.GetBlock(stl.GetBlockCount(), c); }, "invalid array index");
        stl.Clear();
        EXPECT_EQ(stl.FacetCount, 0);
        EXPECT_EQ(stl.BlockFill, 512);
        EXPECT_EQ(stl.GetBlockCount(), 0);
        EXPECT_EQ(stl.GetSolidCount(), 1);
        // The solid still exists, its facets do not.
        EXPECT_TRUE(AllFacets(stl, 0).empty());
    }
}

TEST_F(STLTest, AsciiProgressBeforeEveryChunk)
{
    // Tokens cross the 16 KiB chunk borders; the last size is a multiple of
    // the chunk, so an empty read ends the input.
    const std::string facets = AsciiSolid("x", std::vector<TSTLFacetRecord>(300, UnitCube()[0]));
    for (size_t size : {facets.size(), facets.size() + 1000, size_t{16384} * 5}) {
        SCOPED_TRACE(size);
        // The next line subtracts unsigned sizes, and a text longer than the wanted size would
        // wrap to a huge padding.
        ASSERT_LE(facets.size(), size);
        // Line ends add length without adding words, so the number of facets stays at 300.
        std::string text = facets + std::string(size - facets.size(), '\n');
        std::vector<int32_t> reports;
        auto s = StreamOf(text);
        TAsciiSTL stl(*s, [&](int32_t p) { reports.push_back(p); });
        EXPECT_EQ(stl.FacetCount, 300);
        std::vector<int32_t> expected;
        int64_t pos = 0, got = 0;
        // Follows the reader: one report with the share already read, then a read of up to 16384
        // bytes, until a read comes back short. For 81920 bytes the reports are 0, 20, 40, 60 and
        // 80; the fifth chunk is still full, so a sixth round reports 100 before its read finds
        // nothing.
        do {
            expected.push_back(static_cast<int32_t>(pos * 100 / static_cast<int64_t>(size)));
            got = std::min<int64_t>(16384, static_cast<int64_t>(size) - pos);
            pos += got;
        } while (got == 16384);
        EXPECT_EQ(reports, expected);
        EXPECT_EQ(reports.front(), 0);
    }
    std::vector<int32_t> reports;
    auto empty = StreamOf("");
    // The loop above cannot cover an empty stream, since it would divide by a size of 0. No report
    // is expected at all, not even the first 0.
    TAsciiSTL none(*empty, [&](int32_t p) { reports.push_back(p); });
    EXPECT_TRUE(reports.empty());
}

// ---- writing -----------------------------------------------------------------------

int32_t CountField(const std::string& Bytes)
{
    // Needs at least the 84 leading bytes. The copy avoids reading an int32 through a pointer that
    // may not be aligned, and it takes the byte order of the machine.
    int32_t n = 0;
    std::memcpy(&n, Bytes.data() + 80, 4);
    return n;
}

TEST_F(STLTest, WriterHeaderFollowsTheLengthUnit)
{
    // Only 2 stands for inches. The values 0 and 3 are neither of the two known units and are
    // written as millimetres.
    for (int32_t unit : {1, 2, 0, 3}) {
        SCOPED_TRACE(unit);
        SetLengthUnit(unit);
        TMemoryStream m;
        {
            auto w = TSTLWriter::CreateOnStream(m);
            const std::vector<TSTLFacetRecord> cube = UnitCube();
            w->AddFacets(cube.data(), 3);
            w->AddFacets(cube.data(), 0);
            // A count of zero or below adds nothing and raises nothing, so three facets remain and
            // the size is 84 + 150.
            w->AddFacets(cube.data(), -5);
            w->Finish();
            EXPECT_EQ(w->FacetCount, 3);
        }
        const std::string bytes = m.DataString();
        ASSERT_EQ(bytes.size(), 84u + 150u);
        const std::string word = unit == 2 ? "UNITS=INCH" : "UNITS=MM";
        const std::string text = "STL File created by quarvix - www.quarvix.com " + word;
        EXPECT_EQ(bytes.substr(0, text.size()), text);
        // The rest of the 80 header bytes must be zero, so that the header text ends right after
        // the unit word.
        EXPECT_EQ(bytes.substr(text.size(), 80 - text.size()), std::string(80 - text.size(), '\0'));
        EXPECT_EQ(CountField(bytes), 3);
        m.SetPosition(0);
        TSTLFile f(m);
        // The unit word written by the writer is the one TSTLFile looks for, so the unit survives
        // writing and opening.
        EXPECT_EQ(f.Units, unit == 2 ? 2 : 1);
    }
}

TEST_F(STLTest, StreamWriterWritesTheCountWhenDestroyed)
{
    TMemoryStream m;
    {
        auto w = TSTLWriter::CreateOnStream(m);
        // Header and count field are in the stream as soon as the writer exists, with the count
        // still 0. The real one can only be put in at the end.
        EXPECT_EQ(CountField(m.DataString()), 0);
        std::vector<TSTLFacetRecord> many(3000, UnitCube()[1]);
        w->AddFacets(many.data(), 1);
        w->AddFacets(many.data(), 2999); // larger than the write buffer
        // Finish is not called. The end of the block destroys the writer, which must send what is
        // still in its buffer and then set the count to 1 + 2999 + 1 = 3001.
        w->AddFacets(many.data(), 1);
    }
    const std::string bytes = m.DataString();
    EXPECT_EQ(bytes.size(), 84u + 50u * 3001u);
    EXPECT_EQ(CountField(bytes), 3001);
    m.SetPosition(0);
    EXPECT_EQ(GetSTLType(m), 1);
}

TEST_F(STLTest, StreamWriterNeedsPositionZero)
{
    TMemoryStream m;
    // One byte moves the position to 1. The writer refuses such a stream when it is created,
    // before any header is written.
    m.WriteString("x");
    ExpectError<ESTLFileError>([&] { TSTLWriter::CreateOnStream(m); }, "Invalid STL stream position");
}

// A stream that takes only so many bytes.
class TFullStream : public TMemoryStream {
public:
    explicit TFullStream(int64_t ALimit) : Limit(ALimit) {}
    int32_t Write(const void* Buffer, int32_t Count) override
    {
        // Never negative, so a full stream takes 0 bytes. With a limit of 1000 and the position at
        // 984, a request for 100 bytes writes 16 and returns 16, and it is up to the caller to
        // notice the short write.
        const int64_t room = std::max<int64_t>(0, Limit - GetPosition());
        return TMemoryStream::Write(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, room)));
    }
    int64_t Limit;
};

TEST_F(STLTest, WriteErrorsRaise)
{
    {
        // 50 bytes cannot hold the 84 of header and count, so already the creation fails.
        TFullStream full(50);
        ExpectError<EWriteError>([&] { TSTLWriter::CreateOnStream(full); }, "Stream write error");
    }
    // Room for the header and 18 whole facets. The buffer decides whether the error comes up in
    // AddFacets or only in Finish, so both calls stand inside the checked function.
    TFullStream full(1000);
    // Declared after the stream so that it is destroyed before it. Its destructor then runs on a
    // stream that takes nothing more and must not let an error out, which would end the program.
    auto w = TSTLWriter::CreateOnStream(full);
    std::vector<TSTLFacetRecord> many(100, UnitCube()[1]);
    ExpectError<EWriteError>(
        [&] {
            w->AddFacets(many.data(), 100);
            w->Finish();
        },
        "Stream write error");
}

// Gives each test a new folder of its own. TearDown removes only the files directly in it, so a
// test that makes a subfolder has to remove it itself, or the folder would not be empty and would
// stay behind.
class STLFileTest : public STLTest {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X, so this has to be an array that can be
        // changed and not a pointer to a literal.
        char tmpl[] = "/tmp/qvstlXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        Dir = tmpl;
    }
    void TearDown() override
    {
        // Overriding hides the base version, and without this call the length unit would leak into
        // later tests.
        STLTest::TearDown();
        for (const std::string& f : Listing())
            ::unlink((Dir + "/" + f).c_str());
        ::rmdir(Dir.c_str());
    }
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(Dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    out.push_back(e->d_name);
            ::closedir(d);
        }
        // readdir gives the names in no fixed order. Sorted, they can be compared with an expected
        // list.
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string Contents(const std::string& Path)
    {
        TMemoryStream m;
        m.LoadFromFile(Path);
        return m.DataString();
    }
    static void Put(const std::string& Path, const std::string& Bytes)
    {
        TMemoryStream m;
        m.WriteString(Bytes);
        m.SaveToFile(Path);
    }
    std::string Dir;
};

TEST_F(STLFileTest, FileIsReplacedOnlyWhenFinished)
{
    const std::string path = Dir + "/part.stl";
    // The old text and the unusual mode 0640 mark the file, so the test can see when it is
    // replaced and that the new one keeps the mode.
    Put(path, "the old file");
    ::chmod(path.c_str(), 0640);
    const std::vector<TSTLFacetRecord> cube = UnitCube();
    {
        TSTLWriter w(path);
        w.AddFacets(cube.data(), 12);
        // Until Finish the path still shows the old file, even though all facets have been handed
        // over.
        EXPECT_EQ(Contents(path), "the old file");
        w.Finish();
        w.Finish(); // nothing more
    }
    const std::string bytes = Contents(path);
    EXPECT_EQ(bytes.size(), 84u + 600u);
    EXPECT_EQ(CountField(bytes), 12);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Whatever the writer used while working has to be gone, leaving just the finished file.
    EXPECT_EQ(Listing(), std::vector<std::string>{"part.stl"});

    // Abandoned: the finished file stays and nothing is left behind.
    {
        // No Finish, so the destructor throws the five facets away. This is the opposite of a
        // writer on a stream, whose destructor completes the count.
        TSTLWriter w(path);
        w.AddFacets(cube.data(), 5);
    }
    EXPECT_EQ(Contents(path), bytes);
    EXPECT_EQ(Listing(), std::vector<std::string>{"part.stl"});
}

TEST_F(STLFileTest, NewFileAndFileBehindALink)
{
    const std::string path = Dir + "/new.stl";
    {
        TSTLWriter w(path);
        // Finishing without facets gives a valid file of header and count only.
        w.Finish();
    }
    EXPECT_EQ(Contents(path).size(), 84u);
    // The target is relative and is looked up from the folder of the link, not from the working
    // folder.
    ASSERT_EQ(::symlink("new.stl", (Dir + "/link.stl").c_str()), 0);
    {
        TSTLWriter w(Dir + "/link.stl");
        const std::vector<TSTLFacetRecord> cube = UnitCube();
        w.AddFacets(cube.data(), 2);
        w.Finish();
    }
    struct stat st {};
    // lstat looks at the link itself where stat would follow it. Replacing the file under the name
    // of the link would have left a plain file here and an unchanged new.stl.
    ASSERT_EQ(::lstat((Dir + "/link.stl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(CountField(Contents(path)), 2);
}

TEST_F(STLFileTest, FolderThatTakesNoFile)
{
    const std::string path = Dir + "/missing/part.stl";
    // The refusal comes from the constructor, so a caller learns of it before handing over any
    // facet.
    ExpectError<EFCreateError>([&] { TSTLWriter w(path); }, "Unable to create file \"" + path + "\"");
}

TEST_F(STLFileTest, FileTheUserMayNotWriteIsKept)
{
    const std::string folder = Dir + "/sub";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // An existing folder in the place of the file must be refused at once and not only when the
    // result is put in place.
    ExpectError<EFCreateError>([&] { TSTLWriter w(folder); }, "Unable to create file \"" + folder + "\"");
    ::rmdir(folder.c_str());
    // A read-only file in a folder the user may write: replacing it would
    // be possible, but the user may not change it. Root may write every
    // file, so then the writer runs in a child as another user.
    const std::string path = Dir + "/locked.stl";
    // mkdtemp makes folders that only their owner may enter. The folder is opened to all below, so
    // that the other user reaches the file and the refusal comes from the file's own mode.
    Put(path, "the old file");
    ::chmod(path.c_str(), 0444);
    ::chmod(Dir.c_str(), 0777);
    // The answer is a number because it may have to pass through the exit status of a child: 0 for
    // the expected refusal, 1 when the write went through, 2 for a wrong message, 3 for another
    // error. The child adds 4 when it cannot change its user.
    const auto attempt = [&]() -> int {
        try {
            TSTLWriter w(path);
            w.Finish();
            return 1;
        } catch (const EFCreateError& e) {
            return std::string(e.what()) == "Unable to create file \"" + path + "\"" ? 0 : 2;
        } catch (...) {
            return 3;
        }
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(attempt(), 0);
    } else {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group has to change first, because once the user is no longer root the process
            // may not change its group. _exit ends the child without running the clean-up of the
            // test program a second time.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(4);
            ::_exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit status, so this must hold before the status is
        // read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(Contents(path), "the old file");
    EXPECT_EQ(Listing(), std::vector<std::string>{"locked.stl"});
}

TEST_F(STLFileTest, FailedWriteLeavesTheOldFile)
{
    // A file size limit makes the disk refuse the writes (in a child, so the
    // limit does not reach the other tests).
    const std::string path = Dir + "/part.stl";
    Put(path, "the old file");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes hold the header and 80 facets, 4084 bytes, far fewer than the 1000 handed
        // over. SIGXFSZ is ignored above because it would otherwise kill the child, while now the
        // write just fails.
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        // Stays 1 when nothing is raised, so a write that seems to succeed also fails the test.
        int code = 1;
        try {
            // The writer lives inside the try block so that the error destroys it before _exit,
            // which runs no destructors. Its clean-up is what the folder listing in the parent
            // checks.
            TSTLWriter w(path);
            std::vector<TSTLFacetRecord> many(1000, UnitCube()[1]);
            w.AddFacets(many.data(), 1000);
            w.Finish();
        } catch (const EWriteError& e) {
            code = std::string(e.what()) == "Stream write error" ? 0 : 2;
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(path), "the old file");
    EXPECT_EQ(Listing(), std::vector<std::string>{"part.stl"});
}

// ---- meshes ------------------------------------------------------------------------

void ExpectUnitCube(TQGM_BasicMesh& M, float Scale)
{
    // Twelve triangles have 36 sides, and each edge is shared by two of them, so 18 edges; 8 - 18
    // + 12 = 2 fits one closed shell without a tunnel. More nodes or edges would mean that equal
    // corners were not joined.
    EXPECT_EQ(M.GetNodeCount(), 8);
    EXPECT_EQ(M.GetEdgeCount(), 18);
    EXPECT_EQ(M.GetFaceCount(), 12);
    EXPECT_EQ(M.GetShellCount(), 1);
    EXPECT_TRUE(M.IsClosed());
    EXPECT_TRUE(M.IsTopologySane());
    float volume = 0, area = 0;
    M.GetVolumeAndArea(volume, area, nullptr);
    // Lengths grow with Scale, areas with its square and the volume with its cube, so a mesh read
    // in inches, at 25.4, must give 25.4³.
    EXPECT_FLOAT_EQ(volume, Scale * Scale * Scale);
    EXPECT_FLOAT_EQ(area, 6 * Scale * Scale);
    int32_t majority = 0, minority = 0;
    EXPECT_TRUE(M.GetShellStatistics(majority, minority, false));
    // No face is turned against the others, so the order of the corners came through unchanged.
    EXPECT_EQ(majority, 12);
    EXPECT_EQ(minority, 0);
}

TEST_F(STLTest, UnitCubeFromBothForms)
{
    auto bin = StreamOf(BinarySTL(UnitCube(), "UNITS=MM"));
    TSTLFile file(*bin);
    std::unique_ptr<TQGM_BasicMesh> a = CreateBasicMeshFromSTL(file, TProgressCallback());
    ExpectUnitCube(*a, 1);

    auto text = StreamOf(AsciiSolid("cube", UnitCube()));
    TAsciiSTL parser(*text, TAsciiSTL::TPercentageCallback());
    // The false keeps the facets in the parser, as the count of 12 below confirms, and the 0 picks
    // the first solid.
    std::unique_ptr<TQGM_BasicMesh> b = CreateBasicMeshFromAsciiSTL(parser, false, 0, TProgressCallback());
    ExpectUnitCube(*b, 1);
    EXPECT_EQ(parser.FacetCount, 12);

    // Both give the same nodes, edges and faces in the same order.
    TMeshDigest da, db;
    a->GetHash(da);
    b->GetHash(db);
    EXPECT_EQ(da, db);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(a->Node(i)->X, b->Node(i)->X);
        EXPECT_EQ(a->Node(i)->Y, b->Node(i)->Y);
        EXPECT_EQ(a->Node(i)->Z, b->Node(i)->Z);
    }

    // Through the stream entry, either form.
    bin->SetPosition(0);
    // The mesh is a temporary that lives until the call has returned, so passing it by reference
    // works.
    ExpectUnitCube(*CreateBasicMeshFromSTLStream(*bin, TProgressCallback()), 1);
    text->SetPosition(0);
    ExpectUnitCube(*CreateBasicMeshFromSTLStream(*text, TProgressCallback()), 1);
}

TEST_F(STLTest, MeshOrderFollowsTheFacets)
{
    // Two triangles on one side: nodes in the order the corners first come,
    // edges in the order of the sides, each in its first triangle's direction.
    const std::vector<TSTLFacetRecord> two = {Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                              Facet({1, 1, 0}, {0, 1, 0}, {1, 0, 0})};
    auto s = StreamOf(BinarySTL(two, "UNITS=MM"));
    TSTLFile f(*s);
    std::unique_ptr<TQGM_BasicMesh> m = CreateBasicMeshFromSTL(f, TProgressCallback());
    ASSERT_EQ(m->GetNodeCount(), 4);
    ASSERT_EQ(m->GetEdgeCount(), 5);
    ASSERT_EQ(m->GetFaceCount(), 2);
    EXPECT_EQ(m->Node(3)->X, 1.0f);
    EXPECT_EQ(m->Node(3)->Y, 1.0f);
    // The first facet makes nodes 0, 1, 2 and edges 0-1, 1-2, 2-0. The second has the corners 3,
    // 2, 1: its side 3-2 is new and becomes edge 3, its side 2-1 is edge 1 run backwards and adds
    // nothing, and 1-3 becomes edge 4.
    const int32_t ends[5][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 2}, {1, 3}};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m->Edge(i)->Node1->Tag, ends[i][0]) << i;
        EXPECT_EQ(m->Edge(i)->Node2->Tag, ends[i][1]) << i;
    }
    // The shared side is found from its other end.
    EXPECT_EQ(m->Face(1)->Edge1, m->Edge(3));
    EXPECT_EQ(m->Face(1)->Edge2, m->Edge(1));
    EXPECT_EQ(m->Face(1)->Edge3, m->Edge(4));
}

TEST_F(STLTest, MeshUnits)
{
    // A unit word in the header wins over the user's unit, and only a file without one follows the
    // user. Inches are turned into millimetres, so the cube then has sides of 25.4.
    const struct {
        const char* Header;
        int32_t UserUnit;
        float Scale;
    } cases[] = {
        {"UNITS=MM", 2, 1.0f},  {"UNITS=INCH", 1, 25.4f}, {"UNITS=INCH", 2, 25.4f},
        {"no unit", 1, 1.0f},   {"no unit", 2, 25.4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Header << " " << c.UserUnit);
        SetLengthUnit(c.UserUnit);
        auto s = StreamOf(BinarySTL(UnitCube(), c.Header));
        TSTLFile f(*s);
        ExpectUnitCube(*CreateBasicMeshFromSTL(f, TProgressCallback()), c.Scale);
    }
    // ASCII is always in the user's unit.
    for (int32_t unit : {1, 2}) {
        SetLengthUnit(unit);
        auto s = StreamOf(AsciiSolid("c", UnitCube()));
        TAsciiSTL p(*s, TAsciiSTL::TPercentageCallback());
        ExpectUnitCube(*CreateBasicMeshFromAsciiSTL(p, true, -1, TProgressCallback()), unit == 2 ? 25.4f : 1.0f);
    }
}

TEST_F(STLTest, AsciiTwoSolidsAsOneMeshOrEach)
{
    const std::vector<TSTLFacetRecord> cube = UnitCube();
    std::vector<TSTLFacetRecord> moved = cube;
    // Moved by 5 the second cube spans x from 5 to 6 and shares no corner with the first, so the
    // joined mesh must have 16 nodes and two shells.
    for (TSTLFacetRecord& f : moved) {
        TVector3f v[3] = {f.Vertex1, f.Vertex2, f.Vertex3};
        for (TVector3f& p : v)
            p.x += 5;
        f = Facet(v[0], v[1], v[2]);
    }
    auto s = StreamOf(AsciiSolid("a", cube) + AsciiSolid("b", moved));
    TAsciiSTL p(*s, TAsciiSTL::TPercentageCallback());
    ASSERT_EQ(p.GetSolidCount(), 2);
    // The order of the calls matters: the first two pass false and leave the facets in the parser,
    // while the third passes true and releases them.
    ExpectUnitCube(*CreateBasicMeshFromAsciiSTL(p, false, 0, TProgressCallback()), 1);
    std::unique_ptr<TQGM_BasicMesh> second = CreateBasicMeshFromAsciiSTL(p, false, 1, TProgressCallback());
    ExpectUnitCube(*second, 1);
    // The first corner of the first facet, (0, 0, 0), becomes node 0 and here lies at x = 5. This
    // shows that the second solid was taken and not the first.
    EXPECT_EQ(second->Node(0)->X, 5.0f);
    std::unique_ptr<TQGM_BasicMesh> both = CreateBasicMeshFromAsciiSTL(p, true, -1, TProgressCallback());
    EXPECT_EQ(both->GetFaceCount(), 24);
    EXPECT_EQ(both->GetNodeCount(), 16);
    EXPECT_EQ(both->GetShellCount(), 2);
    // Released: the parser keeps its solids but no facets.
    EXPECT_EQ(p.FacetCount, 0);
    // Solid 1 is still a valid index but has no facets any more, so the result is an empty mesh
    // and not an error.
    EXPECT_EQ(CreateBasicMeshFromAsciiSTL(p, false, 1, TProgressCallback())->GetFaceCount(), 0);
}

TEST_F(STLTest, NeitherFormIsRefused)
{
    // Text without "solid", no bytes at all, and 200 control characters, which are no text and
    // whose count field asks for far more than 200 bytes.
    for (const std::string& bytes : {std::string("just some text\n"), std::string(""), std::string(200, '\x01')}) {
        auto s = StreamOf(bytes);
        ExpectError<ESTLFileError>([&] { CreateBasicMeshFromSTLStream(*s, TProgressCallback()); },
                                   "Invalid STL File...");
    }
}

TEST_F(STLTest, RoundTripThroughAsciiKeepsCountAndUnit)
{
    // Binary (written in inches) → ASCII → binary: the same count, corners
    // and unit word.
    SetLengthUnit(2);
    std::vector<TSTLFacetRecord> facets;
    // 700 facets go past one block of 512, so GetFacets has to join two blocks. Most coordinates
    // have no short decimal form, and they reach from about 1e-7 to 1e6, so lost digits would
    // show.
    for (int i = 0; i < 700; ++i)
        facets.push_back(Facet({i * 0.1f, 1.0f / (i + 1), -3.25f}, {i * 0.37f, 2, 1e-7f * i}, {1e6f, -i * 1.5f, 0}));
    TMemoryStream first;
    {
        auto w = TSTLWriter::CreateOnStream(first);
        w->AddFacets(facets.data(), static_cast<int32_t>(facets.size()));
        w->Finish();
    }
    first.SetPosition(0);
    TSTLFile firstFile(first);
    ASSERT_EQ(firstFile.Units, 2);
    std::unique_ptr<TSTLFacetRecord[]> read = firstFile.ReadFacets();
    const std::vector<TSTLFacetRecord> readBack(read.get(), read.get() + firstFile.FacetCount);

    auto text = StreamOf(AsciiSolid("round trip", readBack));
    // ASCII carries no unit, and the numbers pass through unscaled. The inch word appears again in
    // the second file because the unit set at the start still holds when its writer is created.
    TAsciiSTL parser(*text, TAsciiSTL::TPercentageCallback());
    int32_t count = 0;
    std::unique_ptr<TSTLFacetRecord[]> parsed = parser.GetFacets(-1, count);
    TMemoryStream second;
    {
        auto w = TSTLWriter::CreateOnStream(second);
        w->AddFacets(parsed.get(), count);
        w->Finish();
    }
    second.SetPosition(0);
    TSTLFile secondFile(second);
    EXPECT_EQ(secondFile.FacetCount, 700);
    EXPECT_EQ(secondFile.Units, 2);
    std::unique_ptr<TSTLFacetRecord[]> again = secondFile.ReadFacets();
    // Compared with the facets of the very start, so a change in any of the three steps shows.
    for (size_t i = 0; i < facets.size(); ++i)
        ASSERT_TRUE(SameCorners(again[i], facets[i])) << i;
}

} // namespace
