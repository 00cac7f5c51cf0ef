#pragma once
// What the mesh writers share: a buffered text output with locale-free
// numbers, the channels of a mesh, and the table of written vertices.
//
// Indexed formats store one attribute value per vertex (normal, colour,
// texture coordinate), while the mesh keeps them per face corner. The
// vertex table gives every node one vertex per distinct combination of the
// attributes its corners carry, so nothing is lost: a node whose corners
// all agree stays one vertex. Only the nodes of live faces are written,
// numbered in the order of their first use.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"

class TQGM_MeshInformation_ColoredFaces;
class TQGM_MeshInformation_ColoredNodes;
class TQGM_MeshInformation_NodeNormals;
class TQGM_MeshInformation_TexCoords;
struct TQGM_MeshInformation_TexCoordFaceInfo;

// A single's bit pattern, and three of them with a hash, as keys of the
// tables of distinct values: values are told apart by their bits, so what
// reads back differently is never merged.
inline uint32_t FloatBits(float F)
{
    uint32_t B;
    std::memcpy(&B, &F, sizeof B);
    return B;
}
struct TFloatBits3 {
    uint32_t Bits[3];
    bool operator==(const TFloatBits3& O) const { return std::memcmp(Bits, O.Bits, sizeof Bits) == 0; }
};
struct TFloatBits3Hash {
    size_t operator()(const TFloatBits3& K) const
    {
        // FNV-1a over the three words.
        uint64_t H = 1469598103934665603ull;
        for (uint32_t B : K.Bits)
            H = (H ^ B) * 1099511628211ull;
        return static_cast<size_t>(H);
    }
};

// Text into a stream through a 256 KiB buffer. Numbers never follow the C
// locale: integers in decimal, floats in the shortest form that reads back
// to the same single ("0.1", "1e-07", "-3").
class TQGM_MeshWriterText {
public:
    explicit TQGM_MeshWriterText(TStream& ATarget);
    // Does not write what is left: call Flush (a destructor cannot report a
    // failed write).
    ~TQGM_MeshWriterText() = default;
    TQGM_MeshWriterText(const TQGM_MeshWriterText&) = delete;
    TQGM_MeshWriterText& operator=(const TQGM_MeshWriterText&) = delete;

    TQGM_MeshWriterText& Add(std::string_view S)
    {
        if (S.size() > Room())
            AddLong(S);
        else {
            std::memcpy(FBuffer.data() + FUsed, S.data(), S.size());
            FUsed += S.size();
        }
        return *this;
    }
    TQGM_MeshWriterText& Add(char C)
    {
        if (Room() < 1)
            Flush();
        FBuffer[FUsed++] = C;
        return *this;
    }
    TQGM_MeshWriterText& AddInt(int64_t V)
    {
        if (Room() < 24)
            Flush();
        FUsed = static_cast<size_t>(std::to_chars(FBuffer.data() + FUsed, FBuffer.data() + FBuffer.size(), V).ptr -
                                    FBuffer.data());
        return *this;
    }
    TQGM_MeshWriterText& AddFloat(float V)
    {
        if (Room() < 32)
            Flush();
        FUsed = static_cast<size_t>(std::to_chars(FBuffer.data() + FUsed, FBuffer.data() + FBuffer.size(), V).ptr -
                                    FBuffer.data());
        return *this;
    }
    // X, Y and Z with Separator between them.
    TQGM_MeshWriterText& AddVector(float X, float Y, float Z, char Separator = ' ')
    {
        AddFloat(X).Add(Separator).AddFloat(Y).Add(Separator).AddFloat(Z);
        return *this;
    }
    // Writes the buffered text with the stream's checked write.
    void Flush();
    // Bytes handed to the text so far (flushed or not).
    int64_t GetWritten() const { return FFlushed + static_cast<int64_t>(FUsed); }

private:
    size_t Room() const { return FBuffer.size() - FUsed; }
    void AddLong(std::string_view S);

    TStream& FTarget;
    std::vector<char> FBuffer;
    size_t FUsed = 0;
    int64_t FFlushed = 0;
};

// Text for XML character data and attribute values: & < > " ' escaped,
// control characters other than tab, CR and LF dropped.
std::string XMLEscape(std::string_view S);
// One line of free text (comments, names): control characters become blanks.
std::string SingleLineText(std::string_view S);

// The channels of a mesh that writers read; nil where the mesh has none.
struct TQGM_MeshWriterChannels {
    TQGM_MeshInformation_ColoredFaces* FaceColors = nullptr;
    TQGM_MeshInformation_ColoredNodes* CornerColors = nullptr;
    TQGM_MeshInformation_NodeNormals* Normals = nullptr;
    TQGM_MeshInformation_TexCoords* TexCoords = nullptr;

    static TQGM_MeshWriterChannels Of(TQGM_VirtualMesh& Mesh);
};

// The colour proper (red in the lowest byte, then green, then blue).
inline uint8_t ColorRed(uint32_t C) { return static_cast<uint8_t>(C & 0xFFu); }
inline uint8_t ColorGreen(uint32_t C) { return static_cast<uint8_t>((C >> 8) & 0xFFu); }
inline uint8_t ColorBlue(uint32_t C) { return static_cast<uint8_t>((C >> 16) & 0xFFu); }
inline uint32_t ColorRGB(uint32_t C) { return C & 0xFFFFFFu; }
// A colour channel 0..255 as a fraction 0..1 (as a single).
inline float ColorFraction(uint8_t V) { return static_cast<float>(V) / 255.0f; }

// Placing points and normals by a matrix (nil: unchanged); normals go
// through the inverse transpose and come out of unit length (a zero normal
// stays zero).
class TQGM_MeshWriterPlacement {
public:
    explicit TQGM_MeshWriterPlacement(const TMMatrix* AMatrix);
    void Point(float& X, float& Y, float& Z) const;
    void Normal(float& X, float& Y, float& Z) const;
    // The matrix mirrors: faces are written with their corner order reversed.
    bool Mirrors() const { return FMirrors; }
    // Written corner position J (0..2) of a face: the corner in GetFaceNodes
    // order it shows (0, 1, 2, or 0, 2, 1 when mirrored).
    int32_t Corner(int32_t J) const { return FMirrors && J > 0 ? 3 - J : J; }

private:
    const TMMatrix* FMatrix;
    bool FMirrors = false;
    double FNormal[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Which per-corner values keep vertices apart.
struct TQGM_MeshWriterSplit {
    bool Normals = false;
    bool CornerColors = false;
    bool TexCoords = false;
};

class TQGM_MeshWriterVertexTable {
public:
    struct TVertex {
        TMeshNode* Node;
        // The corner whose values the vertex carries: face index, corner in
        // GetFaceNodes order.
        int32_t Face;
        int32_t Corner;
    };

    // The live faces of the mesh and their vertices. Node tags are restored
    // to the node indices first when they do not hold them. Split names the
    // channels (of Channels) that keep vertices apart; a channel that is nil
    // keeps nothing apart.
    void Build(TQGM_VirtualMesh& Mesh, const TQGM_MeshWriterChannels& Channels, const TQGM_MeshWriterSplit& Split,
               const TQGM_MeshWriterPlacement& Placement);

    int32_t FaceCount() const { return static_cast<int32_t>(Faces.size()); }
    int32_t VertexCount() const { return static_cast<int32_t>(Vertices.size()); }
    // Vertex numbers of face I in written order (reversed when mirrored).
    const int32_t* FaceVertices(int32_t I) const { return &Corners[static_cast<size_t>(I) * 3]; }

    // The live faces in index order.
    std::vector<TMeshFace*> Faces;
    // Three vertex numbers per face, in written order.
    std::vector<int32_t> Corners;
    std::vector<TVertex> Vertices;
};

// The per-corner values of one corner (zero where the channel or its record
// is missing).
uint32_t CornerColor(TQGM_MeshInformation_ColoredNodes* Channel, int32_t Face, int32_t Corner);
void CornerNormal(TQGM_MeshInformation_NodeNormals* Channel, int32_t Face, int32_t Corner, float& X, float& Y,
                  float& Z);
void CornerTexCoord(TQGM_MeshInformation_TexCoords* Channel, int32_t Face, int32_t Corner, float& U, float& V);
uint32_t FaceColor(TQGM_MeshInformation_ColoredFaces* Channel, int32_t Face);
// The face's texture index, 0 without one.
int32_t FaceTexture(TQGM_MeshInformation_TexCoords* Channel, int32_t Face);
// The image name of a texture index; empty when there is none.
std::string TextureName(TQGM_MeshInformation_TexCoords* Channel, int32_t TextureIndex);

// A mesh kept by a writer until EndExport, with its own copy of the
// placement (nil for none).
struct TQGM_MeshWriterGatheredMesh {
    TQGM_VirtualMesh* Mesh;
    std::unique_ptr<TMMatrix> Matrix;

    static TQGM_MeshWriterGatheredMesh Of(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix)
    {
        return TQGM_MeshWriterGatheredMesh{Mesh, Matrix != nullptr ? TMMatrix::CreateCopy(*Matrix) : nullptr};
    }
};
