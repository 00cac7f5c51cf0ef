#pragma once
// The collision test between parts on voxel rasters. A TCollisionRaster is
// a grid of one bit per cubic cell into which the surface of one part in
// one placement is drawn; TAutoCollisionDetector keeps the rasters of a run
// by mesh and rotation and reports the cells two parts share.
//
// The test is conservative: every surface triangle, cut into pieces at most
// one cell long, marks the cells of each piece's box and one more cell on
// the high side of every axis, so surfaces closer than about a cell count as
// touching.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_IntObjectMap.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_ProgressCallback.h"

class TGLPointVertexBuffer;
class TMMatrix;
class TQGM_VirtualMesh;

// The most cells a raster may have (2^31 cells, 256 MiB of bits).
inline constexpr int64_t cMaxCollisionRasterCells = int64_t(1) << 31;

class TCollisionRaster : public TObject {
public:
    // A cleared grid; SizeX is rounded up to whole bytes. Raises Exception
    // "collision raster too large" for more than cMaxCollisionRasterCells
    // cells (or sizes that are not positive) before anything is allocated.
    TCollisionRaster(int64_t ASizeX, int64_t ASizeY, int64_t ASizeZ, float AOriginX, float AOriginY,
                     float AOriginZ, float ACellSize);
    ~TCollisionRaster() override;
    TCollisionRaster(const TCollisionRaster&) = delete;
    TCollisionRaster& operator=(const TCollisionRaster&) = delete;

    // The surface of the mesh under Matrix (identity when nullptr) on cells
    // of CellSize from the low corner of the placed mesh's box, with room
    // for the extra cell above the box's top on every axis. The size is
    // checked as above; a cell size that is not positive raises the same.
    static std::unique_ptr<TCollisionRaster> CreateFromMesh(TQGM_VirtualMesh& Mesh, const TProgressCallback& Progress,
                                                            int32_t AMeshKey, float ACellSize,
                                                            const TMMatrix* AMatrix);

    // Outside the grid: false, and setting does nothing.
    bool GetCell(int64_t X, int64_t Y, int64_t Z) const;
    void SetCell(int64_t X, int64_t Y, int64_t Z);
    int64_t GetByteSize() const { return SizeX * SizeY * SizeZ / 8; }
    // Marks every cell (x, y, z) with Floor(min) <= x <= Floor(max) + 1 per
    // axis of the triangle's corners, given in cell units, after cutting it
    // into pieces at most one cell long.
    void RasterizeTriangle(const float A[3], const float B[3], const float C[3]);

    int64_t SizeX = 0;
    int64_t SizeY = 0;
    int64_t SizeZ = 0;
    float OriginX = 0.0f;
    float OriginY = 0.0f;
    float OriginZ = 0.0f;
    std::vector<uint8_t> Bits;
    float CellSize = 1.0f;
    std::unique_ptr<TMMatrix> Matrix;
    int32_t MeshKey = 0;
    bool PurgeMark = false;
    // The largest distance of a corner of the mesh's own box from its
    // origin: how far a point of the mesh can move when the rotation
    // changes.
    float Reach = 0.0f;

private:
    void MarkBox(const float A[3], const float B[3], const float C[3]);
    void Split(const float A[3], const float B[3], const float C[3], float AB, float BC, float CA);
    void Quarter(const float A[3], const float B[3], const float C[3], float Bound);
};

class TAutoCollisionDetector : public TObject {
public:
    explicit TAutoCollisionDetector(float ACellSize);
    ~TAutoCollisionDetector() override;
    TAutoCollisionDetector(const TAutoCollisionDetector&) = delete;
    TAutoCollisionDetector& operator=(const TAutoCollisionDetector&) = delete;

    // True when the two placed meshes share a marked cell; with Points,
    // every shared cell's low corner (in the parts' current placement) is
    // added to it. A raster is built once per key and rotation: a cached
    // one serves when its rotation is the same (TMMatrix::SameRotation) and
    // the largest rotation element difference times the mesh's reach stays
    // below half a cell.
    bool Execute(int32_t KeyA, TQGM_VirtualMesh& MeshA, const TMMatrix& MatrixA, int32_t KeyB,
                 TQGM_VirtualMesh& MeshB, const TMMatrix& MatrixB, const TProgressCallback& Progress,
                 TGLPointVertexBuffer* Points);

    void MarkAll();
    void PurgeMarked();
    int64_t GetTotalBytes() const;
    int32_t GetRasterCount() const { return static_cast<int32_t>(Rasters.size()); }
    TCollisionRaster* GetRasterByIndex(int32_t Index) const;

    float CellSize;
    TIntObjectMap RastersByKey;
    std::vector<std::unique_ptr<TCollisionRaster>> Rasters;

private:
    TCollisionRaster* GetRaster(int32_t Key, TQGM_VirtualMesh& Mesh, const TMMatrix& Matrix,
                                const TProgressCallback& Progress);
};
