/*
 * The mesh writers build their output from these pieces: buffered text, cleaned strings, lookups
 * of per-corner values, placement by a matrix, and the vertex table. A writer typically gathers
 * the channels, sets up a placement and passes both to Build, which picks the live faces and
 * decides which corners share a vertex. Each table vertex keeps the node, face and corner it came
 * from, so its values can be fetched later through the same Corner functions that Build compared
 * with. Build depends on node tags holding node indices and restores them before it reads any.
 */
#include "mesh/formats/Unit_QGM_MeshWriterSupport.h"

#include <cmath>

#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_MeshWriter.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeNormals.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"

namespace {
constexpr size_t kTextBufferSize = 256 * 1024;
}

TQGM_MeshWriterText::TQGM_MeshWriterText(TStream& ATarget) : FTarget(ATarget), FBuffer(kTextBufferSize) {}

// FUsed moves into FFlushed after the write has returned, so their sum, which GetWritten reports,
// is the same before and after a flush.
void TQGM_MeshWriterText::Flush()
{
    if (FUsed == 0)
        return;
    FTarget.WriteBuffer(FBuffer.data(), static_cast<int64_t>(FUsed));
    FFlushed += static_cast<int64_t>(FUsed);
    FUsed = 0;
}

// Reached from Add when S does not fit the room left. Flushing first keeps the text in order. With
// 200 bytes free, a text of 1,000 bytes then starts the emptied buffer, while one of 300,000
// exceeds the 262,144 bytes of the buffer and goes straight to the stream.
void TQGM_MeshWriterText::AddLong(std::string_view S)
{
    Flush();
    if (S.size() <= FBuffer.size()) {
        std::memcpy(FBuffer.data(), S.data(), S.size());
        FUsed = S.size();
        return;
    }
    FTarget.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
    FFlushed += static_cast<int64_t>(S.size());
}

std::string XMLEscape(std::string_view S)
{
    std::string R;
    R.reserve(S.size());
    for (char C : S) {
        switch (C) {
        case '&': R += "&amp;"; break;
        case '<': R += "&lt;"; break;
        case '>': R += "&gt;"; break;
        case '"': R += "&quot;"; break;
        case '\'': R += "&apos;"; break;
        default:
            // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 sequences,
            // would compare as negative and be dropped.
            if (static_cast<unsigned char>(C) >= 0x20 || C == '\t' || C == '\n' || C == '\r')
                R += C;
        }
    }
    return R;
}

std::string SingleLineText(std::string_view S)
{
    std::string R(S);
    // Replacing in place keeps the length, so a CR LF pair becomes two blanks. Bytes from 0x80 up
    // pass unchanged.
    for (char& C : R)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
            C = ' ';
    return R;
}

TQGM_MeshWriterChannels TQGM_MeshWriterChannels::Of(TQGM_VirtualMesh& Mesh)
{
    TQGM_MeshWriterChannels C;
    TQGM_MeshInformationHandler* H = Mesh.GetInformationHandler();
    // Without a handler all four channels stay null, which the lookup functions below answer with
    // zeros.
    if (H == nullptr)
        return C;
    C.FaceColors = H->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    C.CornerColors = H->FindInformation<TQGM_MeshInformation_ColoredNodes>();
    C.Normals = H->FindInformation<TQGM_MeshInformation_NodeNormals>();
    C.TexCoords = H->FindInformation<TQGM_MeshInformation_TexCoords>();
    return C;
}

TQGM_MeshWriterPlacement::TQGM_MeshWriterPlacement(const TMMatrix* AMatrix) : FMatrix(AMatrix)
{
    if (FMatrix == nullptr)
        return;
    FMirrors = MatrixMirrors(FMatrix);
    // Cofactors of the upper 3x3: det * inverse transpose; the sign of the
    // determinant is taken out so normals keep their side.
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = FMatrix->m[static_cast<size_t>(i)][static_cast<size_t>(j)];
    // A stretch by 2 along X has the cofactors diag(1, 2, 2), so the normal (1, 1, 0) becomes (1,
    // 2, 0) before scaling to unit length. A mirror diag(-1, 1, 1) has diag(1, -1, -1), which s
    // turns into diag(-1, 1, 1).
    const double s = FMirrors ? -1.0 : 1.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Taking the indices cyclically builds the alternating cofactor sign into the formula.
            // For i = 0, j = 1 it gives a12*a20 - a10*a22, already the negated minor.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            FNormal[i][j] = s * (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]);
        }
}

void TQGM_MeshWriterPlacement::Point(float& X, float& Y, float& Z) const
{
    if (FMatrix != nullptr)
        FMatrix->TransformXYZ(X, Y, Z);
}

void TQGM_MeshWriterPlacement::Normal(float& X, float& Y, float& Z) const
{
    if (FMatrix == nullptr)
        return;
    // The results go to locals because all three rows need the incoming X, Y and Z.
    const double x = FNormal[0][0] * X + FNormal[0][1] * Y + FNormal[0][2] * Z;
    const double y = FNormal[1][0] * X + FNormal[1][1] * Y + FNormal[1][2] * Z;
    const double z = FNormal[2][0] * X + FNormal[2][1] * Y + FNormal[2][2] * Z;
    const double l = std::sqrt(x * x + y * y + z * z);
    // Cofactors carry the scale of the matrix, hence the division. If the length is zero, the
    // incoming values stay as they were instead of being divided by zero.
    if (l > 0.0) {
        X = static_cast<float>(x / l);
        Y = static_cast<float>(y / l);
        Z = static_cast<float>(z / l);
    }
}

// Corner counts in GetFaceNodes order, not in written order, and is not range checked here. A
// missing record gives 0, which a caller cannot tell from a stored 0.
uint32_t CornerColor(TQGM_MeshInformation_ColoredNodes* Channel, int32_t Face, int32_t Corner)
{
    if (Channel == nullptr)
        return 0;
    const TQGM_MeshInformation_NodeColorFaceInfo* I = Channel->GetInfo(Face);
    return I != nullptr ? I->Colors[Corner] : 0;
}

void CornerNormal(TQGM_MeshInformation_NodeNormals* Channel, int32_t Face, int32_t Corner, float& X, float& Y,
                  float& Z)
{
    // Clearing first covers both a null channel and a face without a record.
    X = Y = Z = 0.0f;
    if (Channel == nullptr)
        return;
    if (const TQGM_MeshInformation_NodeNormalFaceInfo* I = Channel->GetInfo(Face)) {
        X = I->Normals[Corner].X;
        Y = I->Normals[Corner].Y;
        Z = I->Normals[Corner].Z;
    }
}

void CornerTexCoord(TQGM_MeshInformation_TexCoords* Channel, int32_t Face, int32_t Corner, float& U, float& V)
{
    U = V = 0.0f;
    if (Channel == nullptr)
        return;
    if (const TQGM_MeshInformation_TexCoordFaceInfo* I = Channel->GetInfo(Face)) {
        U = I->Corners[Corner].U;
        V = I->Corners[Corner].V;
    }
}

uint32_t FaceColor(TQGM_MeshInformation_ColoredFaces* Channel, int32_t Face)
{
    if (Channel == nullptr)
        return 0;
    const TQGM_MeshInformation_ColoredFaceInfo* I = Channel->GetInfo(Face);
    return I != nullptr ? I->Color : 0;
}

int32_t FaceTexture(TQGM_MeshInformation_TexCoords* Channel, int32_t Face)
{
    if (Channel == nullptr)
        return 0;
    const TQGM_MeshInformation_TexCoordFaceInfo* I = Channel->GetInfo(Face);
    return I != nullptr ? I->TextureIndex : 0;
}

std::string TextureName(TQGM_MeshInformation_TexCoords* Channel, int32_t TextureIndex)
{
    // Index 0 is what FaceTexture returns for a face without a record, so it yields an empty name
    // with no lookup.
    if (Channel == nullptr || TextureIndex <= 0)
        return std::string();
    const TQGM_MeshInformation_TexCoordTextureInfo* Info = Channel->FindTextureInfo(TextureIndex);
    return Info != nullptr ? Info->TextureName : std::string();
}

namespace {

// Whether two corners carry the same values of the splitting channels.
struct TCornerCompare {
    TQGM_MeshWriterChannels Channels;
    TQGM_MeshWriterSplit Split;

    bool Same(int32_t FaceA, int32_t CornerA, int32_t FaceB, int32_t CornerB) const
    {
        // The top byte is masked off, so 0xFF0000FF and 0x000000FF count as the same colour.
        if (Split.CornerColors && Channels.CornerColors != nullptr &&
            ColorRGB(CornerColor(Channels.CornerColors, FaceA, CornerA)) !=
                ColorRGB(CornerColor(Channels.CornerColors, FaceB, CornerB)))
            return false;
        if (Split.Normals && Channels.Normals != nullptr) {
            float a[3], b[3];
            CornerNormal(Channels.Normals, FaceA, CornerA, a[0], a[1], a[2]);
            CornerNormal(Channels.Normals, FaceB, CornerB, b[0], b[1], b[2]);
            // Comparing bits keeps 0.0 and -0.0 apart and lets identical NaNs match; with == a NaN
            // corner would never match any vertex, not even its own.
            if (std::memcmp(a, b, sizeof a) != 0)
                return false;
        }
        if (Split.TexCoords && Channels.TexCoords != nullptr) {
            float a[2], b[2];
            CornerTexCoord(Channels.TexCoords, FaceA, CornerA, a[0], a[1]);
            CornerTexCoord(Channels.TexCoords, FaceB, CornerB, b[0], b[1]);
            if (std::memcmp(a, b, sizeof a) != 0)
                return false;
        }
        return true;
    }
    // False means Same could not tell any two corners apart, so Build can skip the comparisons.
    bool Any() const
    {
        return (Split.CornerColors && Channels.CornerColors != nullptr) ||
               (Split.Normals && Channels.Normals != nullptr) || (Split.TexCoords && Channels.TexCoords != nullptr);
    }
};

} // namespace

void TQGM_MeshWriterVertexTable::Build(TQGM_VirtualMesh& Mesh, const TQGM_MeshWriterChannels& Channels,
                                       const TQGM_MeshWriterSplit& Split, const TQGM_MeshWriterPlacement& Placement)
{
    Faces.clear();
    Corners.clear();
    Vertices.clear();
    // The tags serve below as indices into First, so they must be right before the face loop.
    RestoreNodeIndexTags(Mesh);
    const int32_t NodeCount = Mesh.GetNodeCount();
    const int32_t FaceTotal = Mesh.GetFaceCount();
    Faces.reserve(static_cast<size_t>(FaceTotal));
    for (int32_t i = 0; i < FaceTotal; ++i) {
        TMeshFace* F = Mesh.GetFace(i);
        if (IsFaceLive(F))
            Faces.push_back(F);
    }
    Corners.resize(Faces.size() * 3);
    // First vertex of every node, and the next vertex of the same node.
    std::vector<int32_t> First(static_cast<size_t>(NodeCount), -1);
    // Next runs parallel to Vertices and links the vertices of one node into a chain ended by -1.
    // It stays empty when nothing splits, since a node then has at most one vertex.
    std::vector<int32_t> Next;
    const TCornerCompare Compare{Channels, Split};
    const bool Splitting = Compare.Any();
    Vertices.reserve(static_cast<size_t>(NodeCount));
    for (size_t f = 0; f < Faces.size(); ++f) {
        TMeshNode* N[3];
        GetFaceNodes(Faces[f], N[0], N[1], N[2]);
        // Channels are looked up by the face's own index, while f counts live faces: if face 0 is
        // not live, face 1 has f = 0.
        const int32_t FaceIndex = Faces[f]->Index;
        for (int32_t j = 0; j < 3; ++j) {
            // When mirrored, written position 1 shows corner 2. The vertex number is stored under
            // j, but node and attributes are read with k.
            const int32_t k = Placement.Corner(j);
            TMeshNode* Node = N[k];
            const int32_t Tag = Node->Tag;
            // The range test comes first so that GetNode gets a valid index. Comparing pointers
            // then catches a foreign node whose tag happens to be in range.
            if (Tag < 0 || Tag >= NodeCount || Mesh.GetNode(Tag) != Node)
                throw Exception("face uses a node outside the mesh");
            int32_t V = First[static_cast<size_t>(Tag)];
            int32_t Last = -1;
            if (Splitting) {
                // Suppose node 5 has just vertex 7 and a corner differs from it: Last becomes 7
                // and V becomes Next[7] = -1. Vertex 8 is then added and Next[7] set to 8, so a
                // third corner is compared with 7, then 8.
                while (V >= 0 && !Compare.Same(Vertices[static_cast<size_t>(V)].Face,
                                               Vertices[static_cast<size_t>(V)].Corner, FaceIndex, k)) {
                    Last = V;
                    V = Next[static_cast<size_t>(V)];
                }
            }
            if (V < 0) {
                V = static_cast<int32_t>(Vertices.size());
                Vertices.push_back(TVertex{Node, FaceIndex, k});
                if (Splitting)
                    Next.push_back(-1);
                // Last is still -1 when the node had no vertex yet; the new one then becomes the
                // head of its chain.
                if (Last >= 0)
                    Next[static_cast<size_t>(Last)] = V;
                else
                    First[static_cast<size_t>(Tag)] = V;
            }
            Corners[f * 3 + static_cast<size_t>(j)] = V;
        }
    }
}
