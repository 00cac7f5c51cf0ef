/*
 * Draws the surface of a mesh into a grid of bits and tests two such grids for a common cell.
 * CreateFromMesh sizes the grid from the placed mesh's box and passes live faces in cell units to
 * RasterizeTriangle, which cuts them down through Split and Quarter until MarkBox sets the bits.
 * Execute fetches both rasters through GetRaster, which reuses a cached one when the rotation is
 * close enough, and turns the remaining difference in translation into a whole-cell shift. Rasters
 * owns the grids while RastersByKey holds lists of plain pointers to them, so the two must change
 * together.
 */
#include "modules/default/cutting/Unit_CollisionRaster.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_QGM_Mesh.h"

namespace {

const char* const cTooLarge = "collision raster too large";

float Distance(const float A[3], const float B[3])
{
    const float X = A[0] - B[0], Y = A[1] - B[1], Z = A[2] - B[2];
    return std::sqrt(X * X + Y * Y + Z * Z);
}

void Mid(const float A[3], const float B[3], float M[3])
{
    for (int K = 0; K < 3; ++K)
        M[K] = (A[K] + B[K]) * 0.5f;
}

// The number of cells of an extent, or -1 when it cannot be a raster size.
// The cells of the extent reach Floor(extent / cell); one more keeps the
// extra cell that the surface at the top of the box marks above itself:
// without it two parts meeting there at a cell border could miss each other.
int64_t CellCount(double Extent, double CellSize)
{
    // An extent of 10 with cells of 3 gives 3 + 2 = 5 cells, 0 to 4: a surface at the top lies at
    // 3.33 and marks cells 3 and 4. The limits are tested on the double, since converting a NaN or
    // an oversized value to int64_t is undefined.
    const double N = std::floor(Extent / CellSize) + 2.0;
    if (!std::isfinite(N) || N < 1.0 || N > static_cast<double>(cMaxCollisionRasterCells))
        return -1;
    return static_cast<int64_t>(N);
}

// The list of a key's rasters in the detector's map (not owning them).
class TCollisionRasterList : public TObject {
public:
    std::vector<TCollisionRaster*> Items;
};

// The largest difference between the rotation elements of two matrices.
float RotationDifference(const TMMatrix& A, const TMMatrix& B)
{
    // Compares the 3 x 3 part and leaves the translation out. GetRaster multiplies the result by a
    // raster's Reach to estimate how far a point has moved.
    float D = 0.0f;
    for (int I = 0; I < 3; ++I)
        for (int J = 0; J < 3; ++J)
            D = std::max(D, std::fabs(A.m[I][J] - B.m[I][J]));
    return D;
}

} // namespace

// ---------------------------------------------------------------------------
// TCollisionRaster

TCollisionRaster::TCollisionRaster(int64_t ASizeX, int64_t ASizeY, int64_t ASizeZ, float AOriginX, float AOriginY,
                                   float AOriginZ, float ACellSize)
    : OriginX(AOriginX), OriginY(AOriginY), OriginZ(AOriginZ), CellSize(ACellSize),
      Matrix(std::make_unique<TMMatrix>())
{
    // The single limits come first so that the padding and the product below work on bounded
    // values.
    if (ASizeX <= 0 || ASizeY <= 0 || ASizeZ <= 0 || ASizeX > cMaxCollisionRasterCells ||
        ASizeY > cMaxCollisionRasterCells || ASizeZ > cMaxCollisionRasterCells)
        throw Exception(cTooLarge);
    // A row fills whole bytes, so a width of 13 becomes 16. This keeps X & 7 the right bit in any
    // row and lets Execute pass over empty bytes.
    const int64_t PaddedX = (ASizeX + 7) / 8 * 8;
    // Each factor is at most 2^31, so a product of two stays in range; the
    // third is checked by division.
    const int64_t XY = PaddedX * ASizeY;
    if (XY > cMaxCollisionRasterCells || ASizeZ > cMaxCollisionRasterCells / XY)
        throw Exception(cTooLarge);
    SizeX = PaddedX;
    SizeY = ASizeY;
    SizeZ = ASizeZ;
    // The division by 8 leaves no remainder because SizeX is a multiple of 8.
    Bits.assign(static_cast<size_t>(SizeX * SizeY * SizeZ / 8), 0);
}

TCollisionRaster::~TCollisionRaster() = default;

bool TCollisionRaster::GetCell(int64_t X, int64_t Y, int64_t Z) const
{
    if (X < 0 || Y < 0 || Z < 0 || X >= SizeX || Y >= SizeY || Z >= SizeZ)
        return false;
    // X runs fastest, then Y, then Z. In a grid 16 wide, cell (9, 1, 0) has index 25, which is bit
    // 1 of byte 3.
    const int64_t I = (SizeY * Z + Y) * SizeX + X;
    return (Bits[static_cast<size_t>(I >> 3)] >> (X & 7)) & 1;
}

void TCollisionRaster::SetCell(int64_t X, int64_t Y, int64_t Z)
{
    if (X < 0 || Y < 0 || Z < 0 || X >= SizeX || Y >= SizeY || Z >= SizeZ)
        return;
    const int64_t I = (SizeY * Z + Y) * SizeX + X;
    Bits[static_cast<size_t>(I >> 3)] |= static_cast<uint8_t>(1u << (X & 7));
}

// Takes corners in cell units; corners between 2.3 and 3.1 in x mark cells 2, 3 and 4. The box of
// the piece is marked and not its exact shape, which is why the callers cut triangles small first.
void TCollisionRaster::MarkBox(const float A[3], const float B[3], const float C[3])
{
    int64_t Lo[3], Hi[3];
    const int64_t Size[3] = {SizeX, SizeY, SizeZ};
    for (int K = 0; K < 3; ++K) {
        const float Mn = std::min({A[K], B[K], C[K]});
        const float Mx = std::max({A[K], B[K], C[K]});
        // Clamped to the grid (one beyond on each side keeps the rule's
        // cells and reads nothing outside).
        Lo[K] = static_cast<int64_t>(std::clamp(std::floor(double(Mn)), -1.0, double(Size[K])));
        // The clamp works on the double, before the cast. A piece well below the grid ends with Hi
        // = -1 and one beyond it starts with Lo = Size, so the loops do not run.
        Hi[K] = static_cast<int64_t>(std::clamp(std::floor(double(Mx)) + 1.0, -1.0, double(Size[K])));
    }
    for (int64_t Z = std::max<int64_t>(Lo[2], 0); Z <= std::min(Hi[2], SizeZ - 1); ++Z)
        for (int64_t Y = std::max<int64_t>(Lo[1], 0); Y <= std::min(Hi[1], SizeY - 1); ++Y) {
            const int64_t Row = (SizeY * Z + Y) * SizeX;
            for (int64_t X = std::max<int64_t>(Lo[0], 0); X <= std::min(Hi[0], SizeX - 1); ++X)
                Bits[static_cast<size_t>((Row + X) >> 3)] |= static_cast<uint8_t>(1u << (X & 7));
        }
}

// A NaN or infinite corner drops the triangle here, because its edge lengths would not shrink to
// one cell by halving and the recursion in Split or Quarter would not end.
void TCollisionRaster::RasterizeTriangle(const float A[3], const float B[3], const float C[3])
{
    for (int K = 0; K < 3; ++K)
        if (!std::isfinite(A[K]) || !std::isfinite(B[K]) || !std::isfinite(C[K]))
            return;
    Split(A, B, C, Distance(A, B), Distance(B, C), Distance(C, A));
}

// Cuts a triangle until its longest edge is at most one cell. The lengths travel along so that a
// cut has to measure just the one new edge. Edges of 5, 5 and 2 are too uneven (5 >= 2.4), so the
// longest is halved; edges of 3, 3 and 3 go to Quarter (3 < 3.6).
void TCollisionRaster::Split(const float A[3], const float B[3], const float C[3], float AB, float BC, float CA)
{
    const float M = std::max({AB, BC, CA});
    const float Smallest = std::min({AB, BC, CA});
    if (M <= 1.0f) {
        MarkBox(A, B, C);
        return;
    }
    if (M >= 1.2f * Smallest) {
        // The longest edge is halved; on a tie AB goes before BC, BC before CA.
        float D[3];
        // The exact comparison works because M is a copy of one of the three lengths.
        if (AB == M) {
            Mid(A, B, D);
            const float DC = Distance(D, C);
            Split(A, D, C, AB * 0.5f, DC, CA);
            Split(D, B, C, AB * 0.5f, BC, DC);
        } else if (BC == M) {
            Mid(B, C, D);
            const float AD = Distance(A, D);
            Split(A, B, D, AB, BC * 0.5f, AD);
            Split(A, D, C, AD, BC * 0.5f, CA);
        } else {
            Mid(C, A, D);
            const float BD = Distance(B, D);
            Split(A, B, D, AB, BD, CA * 0.5f);
            Split(D, B, C, BD, BC, CA * 0.5f);
        }
        return;
    }
    Quarter(A, B, C, M * 0.5f);
}

// Joining the edge midpoints gives four triangles with edges half as long as the parent's, so
// Bound, the longest edge of the pieces, is halved without measuring. For three edges of 3, Split
// passes 1.5; that is above one cell, so the four pieces are quartered again with 0.75 and 16
// boxes are marked.
void TCollisionRaster::Quarter(const float A[3], const float B[3], const float C[3], float Bound)
{
    float AB[3], BC[3], CA[3];
    Mid(A, B, AB);
    Mid(B, C, BC);
    Mid(C, A, CA);
    const float* Pieces[4][3] = {{A, AB, CA}, {AB, B, BC}, {CA, BC, C}, {AB, BC, CA}};
    for (const auto& P : Pieces) {
        if (Bound <= 1.0f)
            MarkBox(P[0], P[1], P[2]);
        else
            Quarter(P[0], P[1], P[2], Bound * 0.5f);
    }
}

// The box under AMatrix fixes the origin and the size before a face is drawn, so a mesh too large
// for the cell size raises before the bits are allocated.
std::unique_ptr<TCollisionRaster> TCollisionRaster::CreateFromMesh(TQGM_VirtualMesh& Mesh,
                                                                   const TProgressCallback& Progress,
                                                                   int32_t AMeshKey, float ACellSize,
                                                                   const TMMatrix* AMatrix)
{
    // Written as a negated comparison so that a NaN cell size is rejected as well.
    if (!(ACellSize > 0.0f) || !std::isfinite(ACellSize))
        throw Exception(cTooLarge);
    TOutbox Box;
    Mesh.GetBoundingBox(AMatrix, Box);
    int64_t N[3];
    float Origin[3];
    for (int K = 0; K < 3; ++K) {
        // A mesh without live faces has an inverted box: one empty cell.
        const double Extent = Box.Max[K] >= Box.Min[K] ? double(Box.Max[K]) - double(Box.Min[K]) : 0.0;
        Origin[K] = Box.Max[K] >= Box.Min[K] ? Box.Min[K] : 0.0f;
        N[K] = CellCount(Extent, ACellSize);
        if (N[K] < 0)
            throw Exception(cTooLarge);
    }
    auto R = std::make_unique<TCollisionRaster>(N[0], N[1], N[2], Origin[0], Origin[1], Origin[2], ACellSize);
    if (AMatrix)
        *R->Matrix = *AMatrix;
    R->MeshKey = AMeshKey;
    TOutbox Own;
    // Reach is measured in the mesh's own coordinates, without AMatrix, because it serves as the
    // lever arm for later changes of the rotation.
    Mesh.GetBoundingBox(nullptr, Own);
    // The three bits of Corner choose Max or Min per axis: corner 5 takes Max X, Min Y and Max Z.
    // An inverted box leaves Reach at 0.
    for (int Corner = 0; Corner < 8; ++Corner) {
        const float X = (Corner & 1) ? Own.Max[0] : Own.Min[0];
        const float Y = (Corner & 2) ? Own.Max[1] : Own.Min[1];
        const float Z = (Corner & 4) ? Own.Max[2] : Own.Min[2];
        if (Own.Max[0] >= Own.Min[0])
            R->Reach = std::max(R->Reach, std::sqrt(X * X + Y * Y + Z * Z));
    }

    if (Progress)
        Progress(0, "");
    const int32_t Count = Mesh.GetFaceCount();
    int32_t Last = 0;
    for (int32_t I = 0; I < Count; ++I) {
        const TMeshFace* F = Mesh.GetFace(I);
        if (IsFaceLive(F)) {
            TMeshNode* V[3];
            GetFaceNodes(F, V[0], V[1], V[2]);
            float P[3][3];
            for (int J = 0; J < 3; ++J) {
                // TransformXYZ changes its arguments, so it gets copies and the mesh's nodes stay
                // as they are.
                float X = V[J]->X, Y = V[J]->Y, Z = V[J]->Z;
                if (AMatrix)
                    AMatrix->TransformXYZ(X, Y, Z);
                // From position to cell units: x = 7 with origin 1 and cell size 2 lies at 3.0,
                // the low border of cell 3.
                P[J][0] = (X - R->OriginX) / ACellSize;
                P[J][1] = (Y - R->OriginY) / ACellSize;
                P[J][2] = (Z - R->OriginZ) / ACellSize;
            }
            R->RasterizeTriangle(P[0], P[1], P[2]);
        }
        if (I % 100 == 0 && Progress) {
            // The product is formed in 64 bits; with 30 million faces I * 100 would pass the
            // 32-bit range.
            const int32_t Percent = static_cast<int32_t>(int64_t(I) * 100 / Count);
            if (Percent != Last) {
                Last = Percent;
                Progress(Percent, "");
            }
        }
    }
    if (Progress)
        Progress(100, "");
    return R;
}

// ---------------------------------------------------------------------------
// TAutoCollisionDetector

TAutoCollisionDetector::TAutoCollisionDetector(float ACellSize) : CellSize(ACellSize) {}

// The lists are freed here by hand; the rasters they point to go with Rasters.
TAutoCollisionDetector::~TAutoCollisionDetector()
{
    RastersByKey.FreeObjects();
}

// Returns a raster of the key whose rotation is close to that of Matrix and builds one when there
// is none. The translation may differ, which Execute makes up for. The pointer belongs to Rasters
// and holds until PurgeMarked drops the raster.
TCollisionRaster* TAutoCollisionDetector::GetRaster(int32_t Key, TQGM_VirtualMesh& Mesh, const TMMatrix& Matrix,
                                                    const TProgressCallback& Progress)
{
    auto* List = static_cast<TCollisionRasterList*>(RastersByKey.GetObject(Key));
    if (List)
        for (TCollisionRaster* R : List->Items) {
            // With a cell size of 1, a rotation difference of 0.0001 and a Reach of 1000 give 0.1,
            // below the limit of 0.5, and the raster can be reused; a Reach of 10000 gives 1 and a
            // new one is built.
            TVector3f Delta{};
            // A rotation close enough for the elements may still move the far
            // points of a large part by more than a cell.
            if (R->MeshKey == Key && R->Matrix->SameRotation(Matrix, Delta) &&
                RotationDifference(*R->Matrix, Matrix) * R->Reach < R->CellSize * 0.5f) {
                // Being used saves the raster from the next PurgeMarked.
                R->PurgeMark = false;
                return R;
            }
        }
    std::unique_ptr<TCollisionRaster> R = TCollisionRaster::CreateFromMesh(Mesh, Progress, Key, CellSize, &Matrix);
    if (!List) {
        auto L = std::make_unique<TCollisionRasterList>();
        List = L.get();
        RastersByKey.SetObject(Key, L.release());
    }
    // Taken before the move. The pointer stays valid when Rasters grows, because the vector moves
    // the unique_ptrs and not the rasters.
    TCollisionRaster* Raw = R.get();
    List->Items.push_back(Raw);
    Rasters.push_back(std::move(R));
    Raw->PurgeMark = false;
    return Raw;
}

// Parts are drawn already rotated, so both grids have the same axes and differ by a shift S: cell
// X of A is compared with cell X + S of B. Without Points the first shared cell ends the search.
bool TAutoCollisionDetector::Execute(int32_t KeyA, TQGM_VirtualMesh& MeshA, const TMMatrix& MatrixA, int32_t KeyB,
                                     TQGM_VirtualMesh& MeshB, const TMMatrix& MatrixB,
                                     const TProgressCallback& Progress, TGLPointVertexBuffer* Points)
{
    TCollisionRaster* A = GetRaster(KeyA, MeshA, MatrixA, Progress);
    TCollisionRaster* B = GetRaster(KeyB, MeshB, MatrixB, Progress);
    // How far the part has moved since its raster was drawn; zero for one built just now.
    const double DeltaA[3] = {double(MatrixA.m[0][3]) - A->Matrix->m[0][3],
                              double(MatrixA.m[1][3]) - A->Matrix->m[1][3],
                              double(MatrixA.m[2][3]) - A->Matrix->m[2][3]};
    const double DeltaB[3] = {double(MatrixB.m[0][3]) - B->Matrix->m[0][3],
                              double(MatrixB.m[1][3]) - B->Matrix->m[1][3],
                              double(MatrixB.m[2][3]) - B->Matrix->m[2][3]};
    const double OriginA[3] = {A->OriginX, A->OriginY, A->OriginZ};
    const double OriginB[3] = {B->OriginX, B->OriginY, B->OriginZ};
    const int64_t SizeA[3] = {A->SizeX, A->SizeY, A->SizeZ};
    const int64_t SizeB[3] = {B->SizeX, B->SizeY, B->SizeZ};
    int64_t S[3], Lo[3], Hi[3];
    for (int K = 0; K < 3; ++K) {
        const double Offset = DeltaB[K] - DeltaA[K];
        // With origins 10 for A and 4 for B, no movement and a cell size of 2, Shift is 3, so cell
        // 0 of A meets cell 3 of B. Floor drops a fraction of a cell, which the extra cell MarkBox
        // sets on the high side covers.
        const double Shift = std::floor((OriginA[K] - OriginB[K] - Offset) / A->CellSize);
        // Grids this far apart cannot meet.
        if (!std::isfinite(Shift) || std::fabs(Shift) > double(cMaxCollisionRasterCells))
            return false;
        S[K] = static_cast<int64_t>(Shift);
        // The cells of A that have a counterpart in B. With 8 cells in A, 6 in B and S = 3 they
        // run from 0 to 2, as cell 2 of A meets the last cell, 5, of B.
        Lo[K] = std::max<int64_t>(0, -S[K]);
        Hi[K] = std::min(SizeB[K] - S[K] - 1, SizeA[K] - 1);
        if (Lo[K] > Hi[K])
            return false;
    }
    bool Found = false;
    const float Cell = A->CellSize;
    for (int64_t Z = Lo[2]; Z <= Hi[2]; ++Z)
        for (int64_t Y = Lo[1]; Y <= Hi[1]; ++Y) {
            const int64_t RowA = (A->SizeY * Z + Y) * A->SizeX;
            int64_t X = Lo[0];
            while (X <= Hi[0]) {
                // Whole empty bytes of A are passed over at once.
                const uint8_t Byte = A->Bits[static_cast<size_t>((RowA + X) >> 3)];
                if (Byte == 0) {
                    // RowA is a multiple of 8, so a byte ends where X reaches a multiple of 8:
                    // from X = 3 the search goes on at 8.
                    X = (X | 7) + 1;
                    continue;
                }
                if (((Byte >> (X & 7)) & 1) && B->GetCell(X + S[0], Y + S[1], Z + S[2])) {
                    if (!Points)
                        return true;
                    Found = true;
                    Points->AddVector(TVector3f{static_cast<float>(X * Cell + OriginA[0] + DeltaA[0]),
                                                static_cast<float>(Y * Cell + OriginA[1] + DeltaA[1]),
                                                static_cast<float>(Z * Cell + OriginA[2] + DeltaA[2])});
                }
                ++X;
            }
        }
    return Found;
}

// First step of a sweep: mark the rasters, let Execute clear the marks of those it uses, then call
// PurgeMarked to drop the rest.
void TAutoCollisionDetector::MarkAll()
{
    for (auto& R : Rasters)
        R->PurgeMark = true;
}

// Throws the lists away and rebuilds them from the rasters that remain; otherwise they would keep
// pointers to freed rasters.
void TAutoCollisionDetector::PurgeMarked()
{
    RastersByKey.FreeObjects();
    RastersByKey.Clear();
    Rasters.erase(std::remove_if(Rasters.begin(), Rasters.end(), [](const auto& R) { return R->PurgeMark; }),
                  Rasters.end());
    // Counts down, so a list comes out with its later rasters first. Testing before the decrement
    // lets the unsigned index stop at 0.
    for (size_t I = Rasters.size(); I-- > 0;) {
        TCollisionRaster* R = Rasters[I].get();
        auto* List = static_cast<TCollisionRasterList*>(RastersByKey.GetObject(R->MeshKey));
        if (!List) {
            auto L = std::make_unique<TCollisionRasterList>();
            List = L.get();
            RastersByKey.SetObject(R->MeshKey, L.release());
        }
        List->Items.push_back(R);
    }
}

// Sums the bit data alone; the objects around it are not counted.
int64_t TAutoCollisionDetector::GetTotalBytes() const
{
    int64_t T = 0;
    for (const auto& R : Rasters)
        T += R->GetByteSize();
    return T;
}

// The raster stays owned by Rasters, and after PurgeMarked the same index can mean another one.
TCollisionRaster* TAutoCollisionDetector::GetRasterByIndex(int32_t Index) const
{
    if (Index < 0 || Index >= GetRasterCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return Rasters[static_cast<size_t>(Index)].get();
}
