// Binary X3D in the X3D model library: scenes written as Fast Infoset by
// the library's writer read back to the records of their XML form; a
// document with literal names (and dynamic tables, UTF-16, comments and
// processing instructions) reads the same; the X3D zlib algorithms decode;
// and truncated or inflated documents fail with result 2, never a crash.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/math/Unit_XmlScanner.h"
#include "mesh/formats/Unit_Xiot.h"
#include "tests/mesh/formats/FormatsTestSupport.h"
#include "tests/mesh/formats/JavaFastInfoset.h"
#include "x3dlib/X3DModel.h"

namespace {

using namespace formatstest;

const std::string DataDir = std::string(QV_TEST_DATA_DIR) + "/x3d/";

// Eight corners of a unit cube: points 0 to 3 go round the square at z = 0, and points 4 to 7
// repeat it at z = 1, so corner i + 4 lies directly above corner i.
const char* const CubePoints = "0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 1 0 1 1";
// Six quads with -1 between them and none after the last: 6 * 4 corners plus 5 separators make 29
// numbers, the index count the library test expects. Changing the list means changing that number
// too.
const char* const CubeQuads = "0 3 2 1 -1 4 5 6 7 -1 0 1 5 4 -1 2 3 7 6 -1 0 4 7 3 -1 1 2 6 5";

// Body goes in as it stands, without escaping, so it must already be well-formed XML whose
// attribute values are quoted and escaped.
std::string Scene(const std::string& Body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X3D profile=\"Interchange\" version=\"3.3\"><head>"
           "<meta name=\"title\" content=\"t\"/></head><Scene>" +
           Body + "</Scene></X3D>\n";
}

// Fields lands among the attributes of IndexedFaceSet after coordIndex, and Inside lands after the
// Coordinate child. That lets a test add ccw or a Color node without repeating the geometry.
std::string CubeShape(const std::string& Fields = "", const std::string& Inside = "")
{
    return std::string("<Shape><IndexedFaceSet coordIndex=\"") + CubeQuads + "\" " + Fields +
           "><Coordinate point=\"" + CubePoints + "\"/>" + Inside + "</IndexedFaceSet></Shape>";
}

// The scenes of the XML reader's tests, one of each kind of content.
std::vector<std::pair<std::string, std::string>> TestScenes()
{
    // The first string of a pair labels failures through SCOPED_TRACE. The second triangle set has
    // four points, one more than its triangle needs, so a reader that mishandles leftover points
    // shows up as a difference between records.
    std::vector<std::pair<std::string, std::string>> S = {
        {"cube", Scene(CubeShape())},
        {"triangle sets",
         Scene("<Shape><IndexedTriangleSet index=\"0 1 2 0 2 3\"><Coordinate point=\"0 0 0 1 0 0 1 1 0 0 1 0\"/>"
               "</IndexedTriangleSet></Shape><Shape><TriangleSet><Coordinate point=\"0 0 0 1 0 0 0 1 0 5 5 5\"/>"
               "</TriangleSet></Shape>")},
        {"face colours", Scene("<Shape><IndexedFaceSet colorPerVertex=\"false\" coordIndex=\"0 1 2 -1 0 2 3\" "
                               "colorIndex=\"1 0\"><Coordinate point=\"0 0 0 1 0 0 1 1 0 0 1 0\"/>"
                               "<Color color=\"1 0 0 0 0.25 1\"/></IndexedFaceSet></Shape>")},
        {"corner colours with alpha",
         Scene("<Shape><IndexedFaceSet coordIndex=\"0 1 2 -1\" colorIndex=\"1 0 1 -1\">"
               "<Coordinate point=\"0 0 0 1 0 0 0 1 0\"/><ColorRGBA color=\"1 0 0 0.5 0 1 0 1\"/>"
               "</IndexedFaceSet></Shape>")},
        {"texture and material",
         Scene("<Shape><Appearance><Material diffuseColor=\"0 0.5 1\" shininess=\"0.75\" transparency=\"0.25\" "
               "specularColor=\"1 1 1\" emissiveColor=\"0.5 0 0\" ambientIntensity=\"0.5\"/>"
               "<ImageTexture url='\"wood grain.png\" \"other.png\"'/></Appearance>"
               "<IndexedFaceSet coordIndex=\"0 1 2 -1\" texCoordIndex=\"2 1 0 -1\">"
               "<Coordinate point=\"0 0 0 1 0 0 0 1 0\"/><TextureCoordinate point=\"0 0 1 0 0.5 1\"/>"
               "</IndexedFaceSet></Shape>")},
        {"transforms", Scene("<Transform translation=\"1 2 3\" rotation=\"0 0 1 1.5707963267948966\" "
                             "scale=\"2 1 1\"><Transform scale=\"-1 1 1\" center=\"0.5 0.5 0\">" +
                             CubeShape("ccw=\"false\"") + "</Transform></Transform>")},
        {"def use switch lod", Scene("<Group DEF=\"G\">" + CubeShape() +
                                     "</Group><Transform translation=\"3 0 0\"><Group USE=\"G\"/></Transform>"
                                     "<Switch whichChoice=\"1\"><Group/><Group USE=\"G\"/></Switch>"
                                     "<LOD><Group USE=\"G\"/><Group USE=\"G\"/></LOD>")},
    };
    // File scenes carry their file name as label, and two tests compare it with "units_mm.x3d" to
    // run their extra checks on unit statements. Renaming that file without changing them would
    // silently drop those checks.
    for (const char* F : {"cad_assembly.x3d", "def_use.x3d", "units_mm.x3d"})
        S.emplace_back(F, ReadFile(DataDir + F));
    return S;
}

// Attributes sent to the writer as int arrays. A value such as "0 1 2" would also pass
// ExactFloats, so an index field left out of this set would go into the binary as floats.
const std::set<std::string> IntFields = {"coordIndex", "colorIndex", "texCoordIndex", "normalIndex", "index",
                                         "whichChoice"};

// Splits on blanks, commas, tabs and line breaks, dropping empty pieces, so "1, 2" gives "1" and
// "2". An empty or blank string gives an empty list.
std::vector<std::string> Tokens(const std::string& S)
{
    std::vector<std::string> R;
    std::string T;
    // The extra blank at the end acts as a final separator; without it the last token would stay
    // in T and be lost.
    for (char C : S + " ") {
        if (C == ' ' || C == ',' || C == '\n' || C == '\t' || C == '\r') {
            if (!T.empty())
                R.push_back(T);
            T.clear();
        } else {
            T += C;
        }
    }
    return R;
}

// Floats whose text is exactly a single; otherwise the text stays text.
bool ExactFloats(const std::string& S, std::vector<float>& Out)
{
    // Out may hold the leading numbers when the result is false, so callers should use it only
    // after true.
    Out.clear();
    for (const std::string& T : Tokens(S)) {
        char* End = nullptr;
        const double D = std::strtod(T.c_str(), &End);
        // A token counts only if strtod consumes it whole and the trip through float changes
        // nothing. "0.25" passes; "0.1" fails, because the nearest single differs from the nearest
        // double, and so keeps its digits as text. NaN fails as well, since it never equals
        // itself.
        if (End == T.c_str() || *End != '\0' || static_cast<double>(static_cast<float>(D)) != D)
            return false;
        Out.push_back(static_cast<float>(D));
    }
    // An empty value reports false, so the caller writes it as text and not as a float array
    // without elements.
    return !Out.empty();
}

// Reverse lookup by linear search: asks the naming function about ids 0 to 1023, passes over those
// that give null and returns the first id whose name matches, or -1. A name with an id of 1024 or
// more would count as unknown.
int32_t IdOf(const char* (*Name)(int32_t), const std::string& N)
{
    // The ids past the vocabulary's tables are sparse.
    for (int32_t i = 0; i < 1024; ++i)
        if (Name(i) != nullptr && N == Name(i))
            return i;
    return -1;
}

// Writes an XML scene through the library's binary writer, as the X3D
// writer drives it: index fields as int arrays, numbers as float arrays,
// booleans, and text.
class TToBinary : public IXMLScannerEvents {
public:
    // Keeps a reference, so the writer must outlive this object. WriteBinary declares the writer
    // first for that reason.
    explicit TToBinary(qvx3d::TWriter& AW) : W(AW) {}
    // Names the vocabulary does not have (the writer cannot write them).
    std::set<std::string> Unknown;
    void OnStartTag(const std::string& Name, const TXMLAttributeList& A) override { Start(Name, A); }
    void OnEmptyTag(const std::string& Name, const TXMLAttributeList& A) override
    {
        // An empty tag is one scanner event without a matching end tag, so the node has to be
        // closed here to keep starts and ends balanced.
        Start(Name, A);
        W.EndNode();
    }
    void OnEndTag(const std::string&) override { W.EndNode(); }
    // Character data is dropped: what reaches the binary is the elements and their attributes.
    void OnText(const std::string&) override {}

private:
    void Start(const std::string& Name, const TXMLAttributeList& Attributes)
    {
        const int32_t Node = IdOf(qvx3d::NodeName, Name);
        if (Node < 0)
            Unknown.insert(Name);
        // Called even when the id is -1, so that the later EndNode still has its partner. The name
        // is noted in Unknown, and WriteBinary then expects the writer's Finish to report failure.
        W.StartNode(Node);
        for (const TXMLAttribute& A : Attributes) {
            const int32_t F = IdOf(qvx3d::FieldName, A.Name);
            if (F < 0) {
                Unknown.insert(A.Name);
                continue;
            }
            std::vector<float> Floats;
            // The order of these branches matters. Booleans are recognised by their value,
            // whatever the attribute is called; index fields must be taken before the float test,
            // which they would pass; and what matches nothing else goes as text.
            if (A.Value == "true" || A.Value == "false") {
                W.BoolField(F, A.Value == "true");
            } else if (IntFields.count(A.Name) != 0) {
                std::vector<int32_t> Ints;
                // std::stoi throws on a token that does not start with a number, so a malformed
                // index list in a scene ends the test with an exception.
                for (const std::string& T : Tokens(A.Value))
                    Ints.push_back(std::stoi(T));
                W.IntField(F, Ints.data(), static_cast<int64_t>(Ints.size()));
            } else if (A.Name != "DEF" && A.Name != "USE" && ExactFloats(A.Value, Floats)) {
                W.FloatField(F, Floats.data(), static_cast<int64_t>(Floats.size()));
            } else {
                W.Field(F, A.Value);
            }
        }
    }
    qvx3d::TWriter& W;
};

// Converts Xml into a binary file at Path and returns the file's bytes. It returns an empty string
// if a name was missing from the vocabulary; callers that pass Unknown learn which names those
// were.
std::string WriteBinary(const std::string& Xml, const std::string& Path, std::set<std::string>* Unknown = nullptr)
{
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    // EXPECT and not ASSERT, because the fatal assertions of GoogleTest return without a value and
    // so do not compile in a function returning a string.
    EXPECT_NE(F, nullptr);
    qvx3d::TWriter W(F, Path, true);
    TToBinary Convert(W);
    XMLScan(Xml, Convert);
    // Finish must come before the file is read back, and its result says whether the writer kept
    // the document.
    const bool Kept = W.Finish();
    if (Unknown != nullptr)
        *Unknown = Convert.Unknown;
    if (!Convert.Unknown.empty()) {
        // A document with unknown names must be refused by the writer, not written with gaps; this
        // checks the refusal before returning the empty string.
        EXPECT_FALSE(Kept);
        return "";
    }
    EXPECT_TRUE(Kept) << Path;
    return ReadFile(Path);
}

// A Fast Infoset encoder of the other kind: no vocabulary, every name
// literal on its first use and by index afterwards, attribute values put
// into the table and reused, one value kind as UTF-16, with a comment and a
// processing instruction.
class TLiteralEncoder : public IXMLScannerEvents {
public:
    // The length 5 is spelled out because the header contains zero bytes, at which a string built
    // from the plain literal would end. The XML declaration in front is there so that the reader
    // has to accept a document that starts with one.
    std::string Out = std::string("<?xml encoding='finf'?>") + std::string("\xE0\x00\x00\x01\x00", 5);

    void OnStartTag(const std::string& Name, const TXMLAttributeList& A) override { Start(Name, A); }
    void OnEmptyTag(const std::string& Name, const TXMLAttributeList& A) override
    {
        Start(Name, A);
        End();
    }
    void OnEndTag(const std::string&) override { End(); }
    void OnText(const std::string&) override {}
    // The document needs a terminator of its own after the root's. Pending then pads it if it was
    // left in half an octet; when the two share an octet, there is nothing more to write.
    void Finish()
    {
        Terminate();
        Pending();
    }

private:
    // Each map gives a string its index, which is the table's size when the string was added. The
    // reader builds the same tables from the bytes, so both sides must add the same strings in the
    // same order. Locals is shared by element and attribute names, while whole names are numbered
    // separately in Elements and Attributes.
    std::map<std::string, uint32_t> Elements, Attributes, Values, Locals;
    // A terminator is four one-bits, half an octet. This flag says that one is owed but not yet in
    // Out, because the next item decides how its octet ends.
    bool TermPending = false;
    // True while the last start tag's attribute list still lacks its terminator. It stays open
    // until a child or the end tag comes, since at an end the two terminators can share an octet.
    bool AttributesOpen = false;
    bool StartWritten = true;
    // Makes Start write the comment once, ahead of the root element.
    bool First = true;

    // Completes an owed terminator with four zero bits. Needed before an element or a processing
    // instruction, which begin on a fresh octet.
    void Pending()
    {
        if (TermPending)
            Out += '\xF0';
        TermPending = false;
    }
    // The first call only records the debt; a second one straight after pays both with a single
    // 0xFF. Three in a row therefore give 0xFF and one still owed, which comes out as 0xF0 if
    // something other than a terminator follows.
    void Terminate()
    {
        if (TermPending) {
            Out += '\xFF';
            TermPending = false;
        } else {
            TermPending = true;
        }
    }
    // An identifying string starting on the first bit (names are short).
    void Identifying(const std::string& S, std::map<std::string, uint32_t>& Table)
    {
        // A string met before goes out as its index, with the top bit set to tell it from a
        // literal. A new one enters the table here, just as the reader enters it after reading the
        // literal.
        const auto It = Table.find(S);
        if (It != Table.end()) {
            Index2nd(It->second, 0x80);
            return;
        }
        const uint32_t N = static_cast<uint32_t>(Table.size());
        Table[S] = N;
        ASSERT_LE(S.size(), 64u);
        // The octet holds the length minus one, which is why a name may have at most 64 bytes and
        // must not be empty: "Shape" is written as 0x04 and its five letters.
        Out += static_cast<char>(S.size() - 1);
        Out += S;
    }
    // Writes a zero-based index in one octet below 64 and in two from there on. High carries the
    // flag bits of the context. With High = 0x80, index 5 gives 0x85 and index 70 gives 0xC0 0x06.
    // The two-octet form has 13 bits, so the index must stay below 64 + 8192 = 8256.
    void Index2nd(uint32_t I, uint8_t High)
    {
        if (I < 64) {
            Out += static_cast<char>(High | I);
        } else {
            Out += static_cast<char>(High | 0x40 | ((I - 64) >> 8));
            Out += static_cast<char>((I - 64) & 0xFF);
        }
    }
    // Writes a length that shares its first octet with the flags in High. Lengths 1 to 8 fit into
    // that octet, 9 to 264 take one more, and longer ones take four more, each range counted from
    // its own start. A length of 300 gives 0x0C in the low half, then 00 00 00 23, since 300 - 265
    // = 35. L must not be 0, because L - 1 would wrap.
    void Length5th(uint8_t High, size_t L)
    {
        if (L <= 8) {
            Out += static_cast<char>(High | (L - 1));
        } else if (L <= 264) {
            Out += static_cast<char>(High | 0x08);
            Out += static_cast<char>(L - 9);
        } else {
            Out += static_cast<char>(High | 0x0C);
            const uint32_t V = static_cast<uint32_t>(L - 265);
            for (int s = 24; s >= 0; s -= 8)
                Out += static_cast<char>((V >> s) & 0xFF);
        }
    }
    void Value(const std::string& V)
    {
        // The empty string has a code of its own and never enters the table. It must return here,
        // as the length form below cannot express 0.
        if (V.empty()) {
            Out += '\xFF';
            return;
        }
        const auto It = Values.find(V);
        if (It != Values.end()) {
            Index2nd(It->second, 0x80);
            return;
        }
        // Values of up to 16 characters are offered to the table and longer ones are not, so a
        // document exercises both cases. The decision is sent as bit 0x40; if the bit and the map
        // disagreed, later indices would point at the wrong values.
        const bool Add = V.size() <= 16;
        if (Add) {
            const uint32_t N = static_cast<uint32_t>(Values.size());
            Values[V] = N;
        }
        // A lower-case letter anywhere picks UTF-16, so names go that way while plain number lists
        // stay UTF-8. The title "t" becomes 0x51 0x00 0x74: the flags 0x40 and 0x10, the length 2
        // stored as 1, and the character with its high octet first.
        const bool Utf16 = V.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
        std::string Body;
        if (Utf16) {
            for (char C : V) {
                Body += '\0';
                Body += C; // the scenes' texts are ASCII
            }
        } else {
            Body = V;
        }
        // The length counts encoded octets, so for UTF-16 it is twice the number of characters. It
        // has to be taken from Body, not from V.
        Length5th(static_cast<uint8_t>((Add ? 0x40 : 0x00) | (Utf16 ? 0x10 : 0x00)), Body.size());
        Out += Body;
    }
    void Start(const std::string& Name, const TXMLAttributeList& A)
    {
        if (First) {
            // A comment before the root, as other programs write.
            Out += '\xE2';
            // Length minus one again: 3 stands for the four letters of "note".
            Out += '\x03';
            Out += "note";
            First = false;
        }
        // A child is starting, so the parent's attribute list has to end first. Pending then pads
        // the octet: after a parent with attributes the child is preceded by 0xF0.
        if (AttributesOpen) {
            Terminate();
            AttributesOpen = false;
        }
        Pending();
        // This bit tells the reader that attributes follow. It has to agree with AttributesOpen
        // below, or the terminators would be counted against the wrong item.
        const uint8_t Flag = A.empty() ? 0x00 : 0x40;
        const auto It = Elements.find(Name);
        if (It != Elements.end()) {
            const uint32_t I = It->second;
            // Elements have one index bit fewer than attributes, so the short form ends at 32:
            // index 40 gives 0x20 0x08 plus the flag. The long form holds 11 bits and serves
            // indices below 2080.
            if (I < 32) {
                Out += static_cast<char>(Flag | I);
            } else {
                Out += static_cast<char>(Flag | 0x20 | ((I - 32) >> 8));
                Out += static_cast<char>((I - 32) & 0xFF);
            }
        } else {
            // The whole name gets the next element index, while its local part goes through
            // Locals. A word already used as an attribute name is therefore sent as an index even
            // though this element is new.
            const uint32_t N = static_cast<uint32_t>(Elements.size());
            Elements[Name] = N;
            Out += static_cast<char>(Flag | 0x3C);
            Identifying(Name, Locals);
        }
        for (const TXMLAttribute& Att : A) {
            const auto AI = Attributes.find(Att.Name);
            if (AI != Attributes.end()) {
                // Attribute indices leave the top bit clear, because a set top bit here belongs to
                // the list's terminator.
                Index2nd(AI->second, 0x00);
            } else {
                const uint32_t N = static_cast<uint32_t>(Attributes.size());
                Attributes[Att.Name] = N;
                Out += '\x78';
                Identifying(Att.Name, Locals);
            }
            Value(Att.Value);
        }
        AttributesOpen = !A.empty();
        // A processing instruction inside every Scene.
        if (Name == "Scene") {
            // The instruction is content of Scene, so Scene's attribute list, if it has one, must
            // be closed first. Clearing the flag keeps the next child or End from closing it
            // twice.
            if (AttributesOpen) {
                Terminate();
                AttributesOpen = false;
            }
            Pending();
            Out += '\xE1';
            // The target name has a table apart from Locals. Adding "pi" to Locals would shift the
            // number of every local name first met after it, and the reader would resolve them
            // wrongly.
            Identifying("pi", Locals2);
            Out += '\x02';
            Out += "xyz";
        }
    }
    // An element whose attribute list is still open needs two terminators, one for the list and
    // one for itself. An empty tag with attributes thus usually ends in one 0xFF.
    void End()
    {
        if (AttributesOpen) {
            Terminate();
            AttributesOpen = false;
        }
        Terminate();
    }
    std::map<std::string, uint32_t> Locals2;
};

std::string LiteralBinary(const std::string& Xml)
{
    TLiteralEncoder E;
    XMLScan(Xml, E);
    // Must follow the scan: until then the last terminators are missing and the document counts as
    // truncated.
    E.Finish();
    return E.Out;
}

// Compares two scenes record by record, in order. The size check is fatal because the loop indexes
// B by A's length, but it leaves just this function; the calling test carries on.
void ExpectSameRecords(const std::vector<std::unique_ptr<qvx3d::TRecord>>& A,
                       const std::vector<std::unique_ptr<qvx3d::TRecord>>& B)
{
    ASSERT_EQ(A.size(), B.size());
    // Compares the bits, so 0 and -0 differ and equal NaN patterns match. The empty case is tested
    // first because data() of an empty vector may be null, which memcmp does not permit even for
    // length 0.
    auto SameFloats = [](const std::vector<float>& X, const std::vector<float>& Y) {
        return X.size() == Y.size() && (X.empty() || std::memcmp(X.data(), Y.data(), X.size() * 4) == 0);
    };
    for (size_t i = 0; i < A.size(); ++i) {
        const qvx3d::TRecord& R = *A[i];
        const qvx3d::TRecord& S = *B[i];
        EXPECT_EQ(R.Index, S.Index) << i;
        EXPECT_EQ(R.ColorIndex, S.ColorIndex) << i;
        EXPECT_EQ(R.TexCoordIndex, S.TexCoordIndex) << i;
        EXPECT_TRUE(SameFloats(R.Points, S.Points)) << i;
        EXPECT_TRUE(SameFloats(R.Colors, S.Colors)) << i;
        EXPECT_TRUE(SameFloats(R.TexCoords, S.TexCoords)) << i;
        EXPECT_EQ(R.ColorHasAlpha, S.ColorHasAlpha) << i;
        EXPECT_EQ(R.ColorPerVertex, S.ColorPerVertex) << i;
        EXPECT_EQ(R.IndexIsFaceData, S.IndexIsFaceData) << i;
        EXPECT_EQ(R.TextureName, S.TextureName) << i;
        // The twelve material numbers are gathered into arrays in the same order on both sides, so
        // that they too can be compared bit for bit. A new material field has to be added to both
        // lists.
        const float MA[] = {R.Shininess, R.AmbientIntensity, R.Transparency, R.DiffuseColor[0], R.DiffuseColor[1],
                            R.DiffuseColor[2], R.SpecularColor[0], R.SpecularColor[1], R.SpecularColor[2],
                            R.EmissiveColor[0], R.EmissiveColor[1], R.EmissiveColor[2]};
        const float MB[] = {S.Shininess, S.AmbientIntensity, S.Transparency, S.DiffuseColor[0], S.DiffuseColor[1],
                            S.DiffuseColor[2], S.SpecularColor[0], S.SpecularColor[1], S.SpecularColor[2],
                            S.EmissiveColor[0], S.EmissiveColor[1], S.EmissiveColor[2]};
        EXPECT_EQ(std::memcmp(MA, MB, sizeof MA), 0) << i;
    }
}

// Turns the outcome of reading into a string a test can search. A successful read gives "(read)",
// which contains none of the expected error texts, so a document accepted by mistake fails the
// check.
std::string ErrorOf(std::string_view Bytes)
{
    try {
        qvx3d::ReadScene(Bytes);
    } catch (const qvx3d::EX3DError& E) {
        return E.what();
    } catch (const std::exception& E) {
        // The prefix marks an exception of another type in the failure output, so it can be told
        // from the reader's own error.
        return std::string("other exception: ") + E.what();
    }
    return "(read)";
}

TEST(X3DBinary, EveryTestSceneWrittenBinaryReadsBackToTheRecordsOfItsXml)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    for (const auto& [Name, Xml] : TestScenes()) {
        SCOPED_TRACE(Name);
        const auto FromXml = qvx3d::ReadScene(Xml);
        // Two empty lists would compare as equal, so the XML side must yield at least one record
        // before the comparisons mean anything.
        ASSERT_FALSE(FromXml.empty());
        std::set<std::string> Unknown;
        const std::string Bytes = WriteBinary(Xml, Dir.File("scene.x3db"), &Unknown);
        // The same document with literal names and dynamic tables.
        ExpectSameRecords(FromXml, qvx3d::ReadScene(LiteralBinary(Xml)));
        ASSERT_TRUE(Unknown.empty());
        if (Name == "units_mm.x3d") {
            // X3D 3.3's unit statement is not in the vocabulary's tables:
            // its names go literal once, the second statement uses the
            // indices the first added.
            for (const char* Literal : {"unit", "category", "conversionFactor"}) {
                const size_t At = Bytes.find(Literal);
                ASSERT_NE(At, std::string::npos) << Literal;
                // Searching again from one position further on proves that the literal occurs
                // once; the second unit statement must have used indices.
                EXPECT_EQ(Bytes.find(Literal, At + 1), std::string::npos) << Literal;
            }
            // The unit statement also has a name attribute, but that word is in the vocabulary
            // through other elements, so it must not appear as a literal.
            EXPECT_EQ(Bytes.find("name"), std::string::npos);
        }
        // Our files name the vocabulary and carry no XML text.
        ASSERT_EQ(Bytes.substr(0, 8), std::string("\xE0\x00\x00\x01\x20\x10\x00\x16", 8));
        EXPECT_EQ(Bytes.substr(8, 23), "urn:external-vocabulary");
        EXPECT_EQ(Bytes.find("coordIndex"), std::string::npos);
        ExpectSameRecords(FromXml, qvx3d::ReadScene(Bytes));
    }
}

// Fast Infoset of another encoder: the XML scenes turned into Fast Infoset
// by the Java library's XML_SAX_FI (literal names, its own tables and
// string choices) read to the records of their XML. Files with a DOCTYPE are
// left out: the Java parser would try to fetch the DTD.
TEST(X3DBinary, JavasFastInfosetOfTheTestScenesReadsAsTheirXml)
{
    if (!javafi::Available())
        GTEST_SKIP() << "the Java Fast Infoset library (Debian libfastinfoset-java, default-jdk-headless) is missing";
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    int Converted = 0;
    for (const auto& [Name, Xml] : TestScenes()) {
        if (Xml.find("<!DOCTYPE") != std::string::npos)
            continue;
        SCOPED_TRACE(Name);
        const std::string In = Dir.File("scene.x3d"), Out = Dir.File("scene.fi");
        WriteFile(In, Xml);
        ASSERT_EQ(javafi::XmlToFastInfoset(In, Out), 0);
        const std::string Bytes = ReadFile(Out);
        // Fatal, so that a converter which wrote an empty or tiny file is reported as such and not
        // as a header mismatch.
        ASSERT_GE(Bytes.size(), 4u);
        EXPECT_EQ(Bytes.substr(0, 4), std::string("\xE0\x00\x00\x01", 4));
        ExpectSameRecords(qvx3d::ReadScene(Xml), qvx3d::ReadScene(Bytes));
        ++Converted;
    }
    // The seven scenes written out in TestScenes have no DOCTYPE and are always converted; scenes
    // from files may be skipped. A lower count means the loop passed over scenes it should have
    // tested.
    EXPECT_GE(Converted, 7);
}

// Cuts from the start of the declaration to the first '>', which is right for a DOCTYPE without an
// internal subset. One with declarations in brackets would be cut too early.
std::string WithoutDoctype(std::string Xml)
{
    const size_t At = Xml.find("<!DOCTYPE");
    if (At != std::string::npos)
        Xml.erase(At, Xml.find('>', At) + 1 - At);
    return Xml;
}

// Java's parser, given our vocabulary tables, turns our binary of every test
// scene (booleans by the attribute value table, the unit statements by
// literal names and then by the indices they added) into XML that reads to
// the records of the scene's own XML.
TEST(X3DBinary, JavasParserReadsOurBinaryOfEveryTestSceneAsItsXml)
{
    if (!javafi::Available())
        GTEST_SKIP() << "the Java Fast Infoset library (Debian libfastinfoset-java, default-jdk-headless) is missing";
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    ASSERT_TRUE(javafi::PrepareFiToXml(Dir.File(".")));
    int Booleans = 0;
    for (const auto& [Name, Xml] : TestScenes()) {
        SCOPED_TRACE(Name);
        const std::string Binary = Dir.File("scene.x3db"), Back = Dir.File("back.x3d");
        // WriteBinary returns an empty string when a name is unknown, so this stops before Java is
        // handed a file that was not kept.
        ASSERT_FALSE(WriteBinary(Xml, Binary).empty());
        ASSERT_EQ(javafi::FastInfosetToXml(Dir.File("."), Binary, Back), 0);
        const std::string Text = ReadFile(Back);
        ExpectSameRecords(qvx3d::ReadScene(Xml), qvx3d::ReadScene(Text));
        for (const char* B : {"=\"false\"", "=\"true\""})
            if (Xml.find(B) != std::string::npos) {
                // The record comparison alone would miss a boolean that came back wrong on a field
                // that the records do not hold, so the text itself is searched as well.
                EXPECT_NE(Text.find(B), std::string::npos) << B;
                ++Booleans;
            }
        if (Name == "units_mm.x3d") {
            EXPECT_NE(Text.find("category=\"length\""), std::string::npos) << Text;
            // This number is not exactly a single, so ExactFloats turns it down and it travels as
            // text. Finding all its digits again shows that it was not rounded through a float
            // array.
            EXPECT_NE(Text.find("conversionFactor=\"0.017453292519943295\""), std::string::npos) << Text;
            EXPECT_NE(Text.find("name=\"degree\""), std::string::npos) << Text;
        }
    }
    // The face colour scene and the transform scene each contain a "false", so two is the least
    // the loop must find. The check keeps the boolean test from passing without having tested
    // anything.
    EXPECT_GE(Booleans, 2);
}

// The other way round: Java's encoder, given the same tables, writes the
// test scenes with names by index, "false" and "true" by the attribute
// value table and other short values added to it after them and reused by
// index (USE names, repeated numbers); we read them to the records of the
// XML, which needs the value table to hold exactly what Java's does.
TEST(X3DBinary, JavasEncoderWithOurVocabularyWritesWhatWeReadAsTheXml)
{
    if (!javafi::Available())
        GTEST_SKIP() << "the Java Fast Infoset library (Debian libfastinfoset-java, default-jdk-headless) is missing";
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    ASSERT_TRUE(javafi::PrepareFiToXml(Dir.File(".")));
    int Booleans = 0;
    for (const auto& [Name, Xml] : TestScenes()) {
        SCOPED_TRACE(Name);
        const std::string In = Dir.File("scene.x3d"), Out = Dir.File("scene.x3db");
        // The declaration is removed from Java's input, but the expected records below still come
        // from the untouched Xml; a DOCTYPE does not alter them.
        WriteFile(In, WithoutDoctype(Xml));
        ASSERT_EQ(javafi::XmlToVocabularyFastInfoset(Dir.File("."), In, Out), 0);
        const std::string Bytes = ReadFile(Out);
        EXPECT_NE(Bytes.find("urn:external-vocabulary"), std::string::npos);
        // An element name in plain text would mean that Java did not use the shared tables, and
        // the test would then repeat the one with literal names.
        EXPECT_EQ(Bytes.find("Shape"), std::string::npos);
        for (const char* B : {"false", "true"})
            if (Xml.find(std::string("\"") + B + "\"") != std::string::npos) {
                // The XML is searched for the quoted word and the binary for the bare one: a
                // boolean must appear there as an index into the value table, not as text.
                EXPECT_EQ(Bytes.find(B), std::string::npos) << B;
                ++Booleans;
            }
        ExpectSameRecords(qvx3d::ReadScene(Xml), qvx3d::ReadScene(Bytes));
    }
    EXPECT_GE(Booleans, 2);
}

// The element names a document decodes to, "/" for each end.
class TNameRecorder : public qvx3d::IElementEvents {
public:
    // The flat list shows the nesting: "X3D", "unit", "/", "/" is a unit inside X3D, while "X3D",
    // "/", "unit", "/" would be two siblings.
    std::vector<std::string> Names;
    void StartElement(const std::string& Name, std::vector<qvx3d::TAttribute>&) override { Names.push_back(Name); }
    void EndElement() override { Names.emplace_back("/"); }
};

// A literal name may give its local name by index: the vocabulary's
// element names come first in the local-name table (1 "Shape", 139 "X3D"),
// then its attribute names (172 "DEF"), then the names a document adds
// (518, "unit" here). Java's parser reads the same document the same way.
TEST(X3DBinary, ALiteralNameMayTakeItsLocalNameFromTheVocabulary)
{
    // Octet 0x3C announces a literal name, and a following octet of 0xC0 or above gives its local
    // part by index. 0xC0 0x4A is 64 + 74 = 138 from zero, entry 139; 0xC1 0xC5 is 64 + 453 = 517,
    // entry 518. The final 0xFF 0xFF closes DEF, the outer unit, X3D and the document. The count
    // 49 is the 31 bytes of the header plus 18 of content.
    const std::string Document = std::string("\xE0\x00\x00\x01\x20\x10\x00\x16urn:external-vocabulary"
                                             "\x3C\xC0\x4A\x3C\x03unit\x3C\xC1\xC5\xF0\x3C\xC0\x6B\xFF\xFF",
                                             49);
    TNameRecorder Names;
    qvx3d::DecodeFastInfoset(Document, Names, 1000);
    EXPECT_EQ(Names.Names, (std::vector<std::string>{"X3D", "unit", "unit", "/", "DEF", "/", "/", "/"}));
    // One index past the table fails.
    std::string Beyond = Document;
    // Byte 42 is the low octet of the index that named the second "unit". The header takes 31
    // bytes, X3D 3 and the first unit 6, so the name starts at 40. Raising 0xC5 by one asks for
    // entry 519 while the table ends at 518.
    Beyond[42] = '\xC6';
    EXPECT_EQ(ErrorOf(Beyond), "index 519 outside the local name table");

    if (!javafi::Available())
        GTEST_SKIP() << "the Java Fast Infoset library (Debian libfastinfoset-java, default-jdk-headless) is missing";
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    ASSERT_TRUE(javafi::PrepareFiToXml(Dir.File(".")));
    WriteFile(Dir.File("names.fi"), Document);
    ASSERT_EQ(javafi::FastInfosetToXml(Dir.File("."), Dir.File("names.fi"), Dir.File("names.xml")), 0);
    const std::string Xml = ReadFile(Dir.File("names.xml"));
    EXPECT_NE(Xml.find("<X3D><unit><unit/><DEF/></unit></X3D>"), std::string::npos) << Xml;
}

TEST(X3DBinary, TheLibraryLoadsBinaryFilesAndAnswersResultTwoForBrokenOnes)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    TXiotLibrary& L = GetDynamicLibrary<TXiotLibrary>();
    void* H = L.qvx3d_create_modelhandler();
    ASSERT_NE(H, nullptr);
    const std::string Path = Dir.File("cube.x3db");
    const std::string Bytes = WriteBinary(Scene(CubeShape()), Path);
    ASSERT_EQ(L.qvx3d_load_model(H, Path.c_str()), 0);
    ASSERT_EQ(L.qvx3d_getmodeldata_count(H), 1);
    EXPECT_EQ(L.qvx3d_modeldata_getindexcount(L.qvx3d_getmodeldata(H, 0)), 29);
    // Half of a valid file keeps the header and vocabulary intact, so the failure comes from the
    // missing content and not from an unrecognised format.
    WriteFile(Path, Bytes.substr(0, Bytes.size() / 2));
    EXPECT_EQ(L.qvx3d_load_model(H, Path.c_str()), 2);
    // Called with null, the function gives the length of the text; one more byte leaves room for
    // the terminating zero that the second call writes.
    std::string Text(static_cast<size_t>(L.qvx3d_getlasterror(H, nullptr)) + 1, '\0');
    L.qvx3d_getlasterror(H, Text.data());
    EXPECT_NE(Text.find("truncated"), std::string::npos) << Text;
    // The handler still held the cube from the first load. A failed load must leave it empty, not
    // with the old model or half of the new one.
    EXPECT_EQ(L.qvx3d_getmodeldata_count(H), 0);
    L.qvx3d_free_modelhandler(H);
}

TEST(X3DBinary, EveryTruncationFailsWithResultTwo)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    TXiotLibrary& L = GetDynamicLibrary<TXiotLibrary>();
    void* H = L.qvx3d_create_modelhandler();
    ASSERT_NE(H, nullptr);
    const std::string Xml = Scene(CubeShape("", "<Color color=\"1 0 0 0 1 0\"/>"));
    const std::string Path = Dir.File("cut.x3db");
    // Both encoders are cut, since their documents contain different items: the library's file has
    // number arrays and vocabulary indices, the other has literals, UTF-16, a comment and a
    // processing instruction.
    for (const std::string& Bytes : {WriteBinary(Xml, Dir.File("t.x3db")), LiteralBinary(Xml)}) {
        WriteFile(Path, Bytes);
        // The whole document has to load first; otherwise the failures below would prove nothing
        // about the cutting.
        ASSERT_EQ(L.qvx3d_load_model(H, Path.c_str()), 0);
        // Runs over every shorter length from 0, the empty file, to one byte short. The last one
        // matters because it lacks just the closing terminators.
        for (size_t n = 0; n < Bytes.size(); ++n) {
            WriteFile(Path, Bytes.substr(0, n));
            EXPECT_EQ(L.qvx3d_load_model(H, Path.c_str()), 2) << n;
            EXPECT_GT(L.qvx3d_getlasterror(H, nullptr), 0) << n;
        }
    }
    L.qvx3d_free_modelhandler(H);
}

// ---- hand-made documents ---------------------------------------------------

std::string Be32(uint32_t V)
{
    // The casts keep the low eight bits of each shifted value, giving the most significant octet
    // first: 258 becomes 00 00 01 02.
    return {static_cast<char>(V >> 24), static_cast<char>(V >> 16), static_cast<char>(V >> 8), static_cast<char>(V)};
}

std::string Deflate(const std::string& Raw)
{
    // compressBound gives the largest size the result can have. compress2 then changes N to the
    // size actually used, and the string is cut to that.
    uLongf N = compressBound(static_cast<uLong>(Raw.size()));
    std::string Out(N, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(Out.data()), &N, reinterpret_cast<const Bytef*>(Raw.data()),
                        static_cast<uLong>(Raw.size()), 9),
              Z_OK);
    Out.resize(N);
    return Out;
}

// An encoding algorithm value (octet Id) of Data as an attribute value.
std::string AlgorithmValue(uint32_t Id, const std::string& Data)
{
    // The identifier octet straddles two octets: its high half ends the first, its low half starts
    // the second, which also carries the length. Id 3 with 16 bytes of data begins 0x30 0x38 0x07.
    // Id is one below the index in the reader's messages, so 20 is reported as 21. Data must not
    // be empty, as L - 1 would wrap.
    std::string R(1, static_cast<char>(0x30 | (Id >> 4)));
    const uint8_t High = static_cast<uint8_t>((Id & 0x0F) << 4);
    const size_t L = Data.size();
    if (L <= 8) {
        R += static_cast<char>(High | (L - 1));
    } else if (L <= 264) {
        R += static_cast<char>(High | 0x08);
        R += static_cast<char>(L - 9);
    } else {
        R += static_cast<char>(High | 0x0C);
        R += Be32(static_cast<uint32_t>(L - 265));
    }
    return R + Data;
}

// X3D > Scene > Shape > IndexedFaceSet(coordIndex = Index) > Coordinate(point
// = Points), names by the vocabulary's indices.
std::string Document(const std::string& Index, const std::string& Points)
{
    // 31 is the 8 header bytes plus the 23 of the URI; the count is needed because of the zero
    // bytes. Index and Points must be complete encoded values, head included, since they are
    // inserted unchanged after their attribute's octet.
    std::string D("\xE0\x00\x00\x01\x20\x10\x00\x16urn:external-vocabulary", 31);
    // Indices from 32 on take two octets: 138 - 32 = 106 gives 0x20 0x6A for X3D, and 118 - 32 =
    // 86 gives 0x20 0x56 for Scene.
    D += static_cast<char>(0x20 | ((138 - 32) >> 8));
    D += static_cast<char>((138 - 32) & 0xFF); // X3D
    D += static_cast<char>(0x20 | ((118 - 32) >> 8));
    D += static_cast<char>((118 - 32) & 0xFF); // Scene
    D += '\x00';                               // Shape
    D += '\x43';                               // IndexedFaceSet with attributes
    D += '\x0B' + Index + '\xF0';              // coordIndex
    D += '\x48';                               // Coordinate with attributes
    D += '\x18' + Points + '\xFF';             // point; end of attributes and of Coordinate
    // Five terminators of four bits each, so the last octet is half padding. Another nesting level
    // in the document would need another one here.
    D += "\xFF\xFF\xF0";                       // IndexedFaceSet, Shape, Scene, X3D, document
    return D;
}

std::string IntsValue(const std::vector<int32_t>& V)
{
    std::string Raw;
    for (int32_t X : V)
        Raw += Be32(static_cast<uint32_t>(X));
    return AlgorithmValue(3, Raw);
}

std::string FloatsValue(const std::vector<float>& V)
{
    std::string Raw;
    for (float X : V) {
        uint32_t U;
        // Copies the bit pattern; a cast would convert the number instead, making 0.5 a 0.
        std::memcpy(&U, &X, 4);
        Raw += Be32(U);
    }
    return AlgorithmValue(6, Raw);
}

// Bits packed most significant first.
std::string PackBits(const std::vector<std::pair<uint64_t, int>>& Fields)
{
    std::string R;
    uint64_t Acc = 0;
    int Have = 0;
    for (const auto& [V, W] : Fields)
        for (int b = W - 1; b >= 0; --b) {
            Acc = (Acc << 1) | ((V >> b) & 1u);
            if (++Have == 8) {
                R += static_cast<char>(Acc);
                Acc = 0;
                Have = 0;
            }
        }
    if (Have > 0)
        R += static_cast<char>(Acc << (8 - Have));
    return R;
}

const std::vector<int32_t> TriangleIndex = {0, 1, 2, -1};
// Chosen so that each number is exact in both float widths used below, which lets the decoded
// points be compared for equality. They are also non-negative, as the quantiser writes no sign.
const std::vector<float> TrianglePoints = {0, 0, 0, 1, 0, 0, 0, 1, 0.5f};

TEST(X3DBinary, TheX3DZlibAlgorithmsDecodeIndicesAndQuantisedFloats)
{
    const auto Plain = qvx3d::ReadScene(Document(IntsValue(TriangleIndex), FloatsValue(TrianglePoints)));
    ASSERT_EQ(Plain.size(), 1u);
    EXPECT_EQ(Plain[0]->Index, TriangleIndex);
    EXPECT_EQ(Plain[0]->Points, TrianglePoints);

    // DeltazlibIntArray: count, span 0, the values one higher, deflated.
    std::string Raw;
    // Adding one turns -1 into 0, so the stored numbers are 1, 2, 3, 0 and the reader has to
    // subtract it again.
    for (int32_t X : TriangleIndex)
        Raw += Be32(static_cast<uint32_t>(X + 1));
    const std::string DeltaIndex = AlgorithmValue(33, Be32(4) + '\0' + Deflate(Raw));
    // With span 3 every value after the first three is the delta to the
    // one three back (here only the last: -1 = 0 + (-1)).
    std::string RawSpan = Be32(1) + Be32(2) + Be32(3) + Be32(0);
    const std::string SpanIndex = AlgorithmValue(33, Be32(4) + '\x03' + Deflate(RawSpan));

    // QuantizedzlibFloatArray (widths, byte count, value count, deflated
    // bits) with the single's widths and with half widths
    // (5 exponent, 10 mantissa bits), where 0.5 and 1 are exact.
    auto Quantized = [](int E, int M) {
        std::vector<std::pair<uint64_t, int>> Bits;
        for (float X : TrianglePoints) {
            uint64_t V = 0;
            // Zero has no leading one-bit and is stored as all zero bits, so it must not go
            // through the exponent arithmetic.
            if (X != 0.0f) {
                int Exp = 0;
                const double F = std::frexp(static_cast<double>(X), &Exp); // X = F * 2^Exp, F in [0.5, 1)
                // The bias is 15 for 5 exponent bits and 127 for 8. With half widths 0.5 has F =
                // 0.5 and Exp = 0, so its exponent field is -1 + 15 = 14 with mantissa 0, which is
                // 0x3800; 1 gives 0x3C00.
                const uint64_t Bias = (uint64_t{1} << (E - 1)) - 1;
                const uint64_t Mant = static_cast<uint64_t>((F * 2.0 - 1.0) * std::ldexp(1.0, M));
                V = ((static_cast<uint64_t>(Exp - 1) + Bias) << M) | Mant;
            }
            // The extra bit is the sign, at the top and left zero. Nine values therefore take 18
            // bytes at 16 bits and 36 bytes at 32.
            Bits.push_back({V, 1 + E + M});
        }
        const std::string Packed = PackBits(Bits);
        return AlgorithmValue(34, std::string(1, static_cast<char>(E)) + static_cast<char>(M) +
                                      Be32(static_cast<uint32_t>(Packed.size())) +
                                      Be32(static_cast<uint32_t>(TrianglePoints.size())) + Deflate(Packed));
    };
    for (const std::string& Index : {DeltaIndex, SpanIndex})
        for (const std::string& Points : {Quantized(8, 23), Quantized(5, 10)}) {
            const auto R = qvx3d::ReadScene(Document(Index, Points));
            ASSERT_EQ(R.size(), 1u);
            EXPECT_EQ(R[0]->Index, TriangleIndex);
            EXPECT_EQ(R[0]->Points, TrianglePoints);
        }
}

// X3D > Scene > Shape > (Appearance > ImageTexture url) and
// IndexedFaceSet(ccw, coordIndex) > Coordinate(point).
std::string TexturedDocument(const std::string& Url, const std::string& Ccw, const std::string& Index,
                             const std::string& Points)
{
    std::string D("\xE0\x00\x00\x01\x20\x10\x00\x16urn:external-vocabulary", 31);
    // The leading octets are X3D, Scene, Shape, Appearance, then ImageTexture with attributes and
    // url. The three terminators after Url end the attribute list, ImageTexture and Appearance, so
    // that the face set becomes the next child of Shape.
    D += std::string("\x20\x6A\x20\x56\x00\x01\x46\x15", 8) + Url + "\xFF\xF0"; // ImageTexture url, ends
    D += "\x43\x2C" + Ccw + "\x0B" + Index + "\xF0";                           // IndexedFaceSet ccw coordIndex
    // Seven terminators: the attribute list, Coordinate, IndexedFaceSet, Shape, Scene, X3D and the
    // document.
    D += "\x48\x18" + Points + "\xFF\xFF\xFF\xF0";
    return D;
}

// A restricted-alphabet value (octet Id) of Text: four bits a character.
std::string AlphabetValue(uint32_t Id, const std::string& Alphabet, const std::string& Text)
{
    // A character is stored as its position in Alphabet, so Text must contain nothing else, and
    // the alphabet may have at most 15 characters because 15 is kept as filler.
    std::vector<std::pair<uint64_t, int>> Bits;
    for (char C : Text)
        Bits.push_back({Alphabet.find(C), 4});
    // An odd count leaves half an octet, filled with 15, which is no character's position, so the
    // reader can drop it. The 19 characters of the point list become 20 halves, 10 bytes; filling
    // with 0 would add a digit "0" at the end.
    if (Text.size() % 2 != 0)
        Bits.push_back({15, 4});
    const std::string Data = PackBits(Bits);
    // Alphabet and algorithm values share the layout of identifier and length, so the head is
    // built once and then the first octet alone is changed.
    std::string R = AlgorithmValue(Id, Data);
    R[0] = static_cast<char>(0x20 | (Id >> 4)); // the restricted-alphabet form of the same head
    return R;
}

TEST(X3DBinary, TheBuiltInAlgorithmsAndAlphabetsGiveTheValuesOfTheText)
{
    // Writes the low Bytes octets of each number, highest first. Two's complement makes -1 come
    // out as FF FF in two octets and as eight FF in eight.
    auto Raw = [](const std::vector<int64_t>& V, int Bytes) {
        std::string R;
        for (int64_t X : V)
            for (int b = Bytes - 1; b >= 0; --b)
                R += static_cast<char>((static_cast<uint64_t>(X) >> (8 * b)) & 0xFF);
        return R;
    };
    std::string Doubles;
    for (double X : {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.5}) {
        uint64_t U;
        std::memcpy(&U, &X, 8);
        Doubles += Raw({static_cast<int64_t>(U)}, 8);
    }
    // A UTF-8 literal: its length first.
    auto Text = [](const std::string& T) {
        // Serves up to 264 characters. "0 1 2 -1" has 8 and starts with 0x07; the 18 characters of
        // the point text need 0x08 0x09. The flag for adding to the table is clear.
        std::string R(1, static_cast<char>(T.size() <= 8 ? T.size() - 1 : 0x08));
        if (T.size() > 8)
            R += static_cast<char>(T.size() - 9);
        return R + T;
    };
    // Each case pairs encoded values with the text they must decode to: the bytes of "ab" read as
    // hexadecimal "6162", those of "abc" as base64 "YWJj". In the boolean octets 0x30 and 0x38,
    // the high half gives the three unused bits and the next bit is the value.
    const struct {
        const char* Name;
        std::string Url, Ccw, Index, Points;
        const char* XmlUrl;
        const char* XmlCcw;
        // The standard keeps CDATA to character chunks (we read it in
        // attribute values too; Java's parser refuses it there).
        bool StandardInAttributes = true;
    } Cases[] = {
        {"short, double, boolean false, CDATA", AlgorithmValue(9, "tex.png"), AlgorithmValue(5, "\x30"),
         AlgorithmValue(2, Raw({0, 1, 2, -1}, 2)), AlgorithmValue(7, Doubles), "tex.png", "false", false},
        {"long, numeric alphabet, boolean true, hexadecimal", AlgorithmValue(0, "ab"), AlgorithmValue(5, "\x38"),
         AlgorithmValue(4, Raw({0, 1, 2, -1}, 8)), AlphabetValue(0, "0123456789-+.E ", "0 0 0 1 0 0 0 1 0.5"),
         "6162", "true"},
        {"base64 and the vocabulary's false", AlgorithmValue(1, "abc"), "\x80", IntsValue(TriangleIndex),
         FloatsValue(TrianglePoints), "YWJj", "false"},
        {"UUID and the vocabulary's true", AlgorithmValue(8, Raw({0x0011223344556677, -0x7766554433221101LL}, 8)),
         "\x81", IntsValue(TriangleIndex), FloatsValue(TrianglePoints), "00112233-4455-6677-8899-aabbccddeeff",
         "true"},
        {"the date and time alphabet, text numbers", AlphabetValue(1, "0123456789-:TZ ", "2024-01-31T10:00Z"),
         Text("false"), Text("0 1 2 -1"), Text("0 0 0 1 0 0 0 1 .5"), "2024-01-31T10:00Z", "false"},
    };
    // Java's parser, an independent decoder of the same documents, where
    // it is installed: its XML of each reads as our decoding of the bytes,
    // so both alphabets and every algorithm agree with its tables.
    TTempFolder Dir;
    // Java is optional here and its absence does not skip the test: the comparison with the XML
    // runs in any case.
    const bool Java = javafi::Available() && Dir.Valid() && javafi::PrepareFiToXml(Dir.File("."));
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Xml = Scene(std::string("<Shape><Appearance><ImageTexture url=\"") + C.XmlUrl +
                                      "\"/></Appearance><IndexedFaceSet ccw=\"" + C.XmlCcw +
                                      "\" coordIndex=\"0 1 2 -1\"><Coordinate point=\"0 0 0 1 0 0 0 1 0.5\"/>"
                                      "</IndexedFaceSet></Shape>");
        std::vector<std::unique_ptr<qvx3d::TRecord>> Binary;
        // Caught inside the loop so that one case that fails to decode is reported with its name
        // and the others still run.
        try {
            Binary = qvx3d::ReadScene(TexturedDocument(C.Url, C.Ccw, C.Index, C.Points));
        } catch (const std::exception& E) {
            ADD_FAILURE() << E.what();
            continue;
        }
        ExpectSameRecords(qvx3d::ReadScene(Xml), Binary);
        if (!Java || !C.StandardInAttributes)
            continue;
        WriteFile(Dir.File("values.fi"), TexturedDocument(C.Url, C.Ccw, C.Index, C.Points));
        ASSERT_EQ(javafi::FastInfosetToXml(Dir.File("."), Dir.File("values.fi"), Dir.File("values.xml")), 0);
        ExpectSameRecords(qvx3d::ReadScene(ReadFile(Dir.File("values.xml"))), Binary);
    }
}

TEST(X3DBinary, InflatedLengthsCountsAndIndicesFailWithAText)
{
    const std::string Points = FloatsValue(TrianglePoints);
    std::string Raw;
    for (int32_t X : TriangleIndex)
        Raw += Be32(static_cast<uint32_t>(X + 1));
    const std::string Z = Deflate(Raw);
    // Built by hand because Document closes what it opens. The 10,001 Group starts sit inside X3D
    // and have no ends, so the depth check must fire before the reader runs out of bytes.
    std::string Deep("\xE0\x00\x00\x01\x20\x10\x00\x16urn:external-vocabulary", 31);
    Deep += static_cast<char>(0x20 | ((138 - 32) >> 8));
    Deep += static_cast<char>((138 - 32) & 0xFF);
    for (int i = 0; i < 10001; ++i)
        Deep += '\x0F'; // Group
    // The counts are set against a stream of four 32-bit numbers, so 3 and 5 are the nearest wrong
    // ones. In the oversized octet string, the length field 0xFFFFFF00 plus 265 exceeds 32 bits
    // and would wrap to 9; the expected "truncated" requires a wider sum.
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Text;
    } Cases[] = {
        {"a count far above what deflate can give", Document(AlgorithmValue(33, Be32(100000) + '\0' + Z), Points),
         "declares more values than its bytes can hold"},
        {"a count above what the stream holds", Document(AlgorithmValue(33, Be32(5) + '\0' + Z), Points),
         "shorter than declared"},
        {"a count below what the stream holds", Document(AlgorithmValue(33, Be32(3) + '\0' + Z), Points),
         "shorter than declared"},
        {"a count above 2^31 - 1", Document(AlgorithmValue(33, Be32(0x80000000u) + '\0' + Z), Points),
         "too many values"},
        {"an octet string longer than the file", Document(std::string("\x30\x3C\xFF\xFF\xFF\x00", 6), Points),
         "truncated"},
        {"an unknown encoding algorithm", Document(AlgorithmValue(20, Be32(1)), Points),
         "unknown encoding algorithm index 21"},
        {"an element index outside the vocabulary", std::string("\xE0\x00\x00\x01\x20\x10\x00\x16urn:external-vocabulary"
                                                                "\x2F\xFF\xF0",
                                                                34),
         "outside the element name table"},
        {"an attribute value index outside the table", Document("\x85", Points),
         "outside the attribute value table"},
        {"a million items of additional data in a short file",
         std::string("\xE0\x00\x00\x01\x40\x8F\xFF\xFF", 8), "truncated"},
        {"an unknown external vocabulary", std::string("\xE0\x00\x00\x01\x20\x10\x00\x02urn", 11),
         "unknown external vocabulary \"urn\""},
        {"nesting beyond 10,000 levels", Deep, "nested too deeply"},
        {"bytes after the document", Document(IntsValue(TriangleIndex), Points) + "x", "bytes after the end"},
    };
    for (const auto& C : Cases) {
        const std::string E = ErrorOf(C.Bytes);
        // Searches for part of the message, so the wording around it may change, but the document
        // has to fail for the reason named in the case.
        EXPECT_NE(E.find(C.Text), std::string::npos) << C.Name << ": " << E;
    }
}

} // namespace
