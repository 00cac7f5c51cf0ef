#pragma once
// The inside of the X3D model library: the scene reader that turns X3D text
// into flat geometry records, and the node-by-node XML writer. The C entry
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

// The records of an X3D document in XML encoding. Raises EX3DError (and
// the scanner's Exception("xml parse error")) for anything it refuses.
std::vector<std::unique_ptr<TRecord>> ReadScene(std::string_view Text, const TReadLimits& Limits = TReadLimits());

// The whole of a file; raises EX3DError when it cannot be opened or read.
std::string ReadWholeFile(const char* FileName);

// The names of the node and field ids; nullptr for an unknown id.
const char* NodeName(int32_t Id);
const char* FieldName(int32_t Id);

// Writes X3D XML node by node into a file it owns. Every fault (an I/O
// error, an unknown id, a field out of place, an unbalanced end) marks the
// writer failed; Finish then removes the file.
class TWriter {
public:
    // Takes over the open file; writes the XML declaration and DOCTYPE.
    TWriter(std::FILE* AFile, std::string AFileName);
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
    void EndField() { Put('"'); }
    void Put(char C)
    {
        FBuffer.push_back(C);
    }
    void Put(std::string_view S) { FBuffer.append(S); }
    void PutEscaped(std::string_view S);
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
    bool FTagOpen = false;
    bool FFailed = false;
};

} // namespace qvx3d
