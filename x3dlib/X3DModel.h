#pragma once
// The inside of the X3D model library: the scene reader that turns X3D
// documents (XML or Fast Infoset) into flat geometry records, and the
// node-by-node writer of both encodings. The C entry
// points (qvx3d.cpp) wrap these; nothing here crosses the library boundary.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qvx3d {

// What the reader refuses; the text names the fault, not the file.
class EX3DError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One instance of a Shape (see qvx3d.h for the meaning of each part).
struct TRecord {
    std::vector<int32_t> Index;
    std::vector<int32_t> ColorIndex;
    std::vector<int32_t> TexCoordIndex;
    std::vector<float> Points;     // x, y, z per point, world coordinates in metres
    std::vector<float> Colors;     // three or four per colour
    std::vector<float> TexCoords;  // u, v per texture coordinate
    bool ColorHasAlpha = false;
    bool ColorPerVertex = true;
    bool IndexIsFaceData = true;
    std::string TextureName;
    // -1 without a Material.
    float Shininess = -1.0f;
    float AmbientIntensity = -1.0f;
    float Transparency = -1.0f;
    float DiffuseColor[3] = {-1.0f, -1.0f, -1.0f};
    float SpecularColor[3] = {-1.0f, -1.0f, -1.0f};
    float EmissiveColor[3] = {-1.0f, -1.0f, -1.0f};
};

// Bounds of what USE may multiply and of the walk.
struct TReadLimits {
    int64_t MaxRecords = int64_t{1} << 20;
    // Points (three values each), indices, colour and texture values of all
    // records together.
    int64_t MaxValues = int64_t{1} << 27;
    // Node instances the walk may visit.
    int64_t MaxVisits = int64_t{1} << 24;
};

// One attribute as the reader receives it: text from XML (and from the
// string forms of Fast Infoset), or the numbers of an encoding algorithm,
// which reach the scene walker without a detour through text.
struct TAttributeValue {
    enum class TKind : uint8_t { Text, Ints, Floats, Doubles };
    TKind Kind = TKind::Text;
    std::string Text;
    std::vector<int32_t> Ints;
    std::vector<float> Floats;
    std::vector<double> Doubles;
};

struct TAttribute {
    std::string Name;
    TAttributeValue Value;
};

// What a document decoder reports, in document order.
class IElementEvents {
public:
    virtual ~IElementEvents() = default;
    virtual void StartElement(const std::string& Name, std::vector<TAttribute>& Attributes) = 0;
    virtual void EndElement() = 0;
};

// True when the bytes begin as a Fast Infoset document (with or without
// the XML declaration in front).
bool IsFastInfoset(std::string_view Bytes);

// Decodes a Fast Infoset document (ITU-T X.891) with the X3D external
// vocabulary and encoding algorithms of ISO/IEC 19776-3. Raises EX3DError
// for anything it refuses; every length, index and count is checked against
// the bytes left and the table sizes, and MaxValues bounds each array.
void DecodeFastInfoset(std::string_view Bytes, IElementEvents& Events, int64_t MaxValues);

// The records of an X3D document in XML or Fast Infoset encoding. Raises EX3DError (and
// the scanner's Exception("xml parse error")) for anything it refuses.
std::vector<std::unique_ptr<TRecord>> ReadScene(std::string_view Text, const TReadLimits& Limits = TReadLimits());

// The whole of a file; raises EX3DError when it cannot be opened or read.
std::string ReadWholeFile(const char* FileName);

// The names of the node and field ids; nullptr for an unknown id.
const char* NodeName(int32_t Id);
const char* FieldName(int32_t Id);
// The tables of the external vocabulary "urn:external-vocabulary": node
// ids 0 .. VocabularyNodeCount() - 1 are its element names and field ids
// 0 .. VocabularyFieldCount() - 1 its attribute names, in id order (index =
// id + 1); the ids above them have no index and are written as literal
// names. Its attribute values, 0-based (index = position + 1).
int32_t VocabularyNodeCount();
int32_t VocabularyFieldCount();
int32_t VocabularyValueCount();
const char* VocabularyValue(int32_t Index);

// Writes X3D node by node into a file it owns, as XML or, binary, as a
// Fast Infoset document of the X3D external vocabulary: names by index
// (those it lacks literal, then by the index that adds them), booleans by
// the attribute value table, int and float arrays by the
// built-in int and float algorithms, strings as UTF-8 literals. Every fault (an I/O
// error, an unknown id, a field out of place, an unbalanced end) marks the
// writer failed; Finish then removes the file.
class TWriter {
public:
    // Takes over the open file; writes the XML declaration and DOCTYPE, or
    // the Fast Infoset header naming the external vocabulary.
    TWriter(std::FILE* AFile, std::string AFileName, bool ABinary = false);
    ~TWriter();
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    void StartNode(int32_t Node);
    void EndNode();
    // Value is the field's text, unescaped.
    void Field(int32_t FieldId, std::string_view Value);
    void IntField(int32_t FieldId, const int32_t* Values, int64_t Count);
    void FloatField(int32_t FieldId, const float* Values, int64_t Count);
    void BoolField(int32_t FieldId, bool Value);
    void Fail() { FFailed = true; }
    bool Failed() const { return FFailed; }

    // Closes the file; removes it when the writer failed, a node is still
    // open or closing fails. True when the file was kept.
    bool Finish();

private:
    struct TOpen {
        int32_t Node;
        bool HasChildren;
        std::vector<int32_t> Fields;
    };
    // Opens the field's attribute (name=") on the current start tag.
    bool BeginField(int32_t FieldId);
    void EndField()
    {
        if (!FBinary)
            Put('"');
    }
    void Put(char C)
    {
        FBuffer.push_back(C);
    }
    void Put(std::string_view S) { FBuffer.append(S); }
    // Xml false: only invalid UTF-8 and control characters are replaced.
    void PutEscaped(std::string_view S, bool Xml = true);
    // The binary form: the element octet once its attributes are known,
    // the terminators (two in a row share one octet), attribute heads.
    void WriteBinaryStart(bool WithAttributes);
    void Terminate();
    void PutPendingTerminator();
    void PutAttributeName(int32_t FieldId);
    // The 0-based table index of a node or field id, or -1 when the name
    // has to be written literally (this once).
    static int64_t NameIndex(std::vector<int32_t>& Literals, int32_t Id, int32_t VocabularyCount);
    void PutLiteralName(const char* Name);
    void PutAlgorithmHead(uint32_t Algorithm, uint64_t Length);
    void PutLength5th(uint8_t High, uint64_t Length);
    void PutFloat(float V);
    void PutInt(int32_t V);
    void CloseStartTag();
    void Indent();
    void FlushIfFull()
    {
        if (FBuffer.size() >= (size_t{1} << 20))
            Flush();
    }
    void Flush();

    std::FILE* FFile;
    std::string FFileName;
    std::string FBuffer;
    std::vector<TOpen> FOpen;
    // Binary: the node and field ids written as literal names, in order.
    std::vector<int32_t> FLiteralNodes, FLiteralFields;
    bool FBinary = false;
    // Binary: a terminator is owed and may share its octet with the next.
    bool FTerminatorPending = false;
    // Binary: the open node's element octet is not written yet.
    bool FStartPending = false;
    // Binary: the open node has attributes that still need their end.
    bool FAttributesOpen = false;
    bool FTagOpen = false;
    bool FFailed = false;
};

} // namespace qvx3d
