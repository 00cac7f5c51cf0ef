#pragma once
// The prehatch preview of a slice's shown layer: fill lines at a fixed
// spacing, in x and in y, drawn only inside the material. A scan-line fill:
// every contour edge is crossed with a family of equally spaced lines, each
// line's crossings are sorted when drawn, and the stretches between an
// entering and a leaving crossing are drawn. Display only.
//
// Inside a line stack coordinates are integer units of a thousandth of the
// line spacing (line i at i * Scale); crossings of neighbouring contours so
// compare consistently. Scan coordinates are shifted by 0.1 unit so that a
// vertex never lies exactly on a line.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"

class TQGS_GLSlice;
class TQGS_Slice;
class TQGS_Position;

// One crossing of an edge with a line: 16 bytes.
struct TQGS_RasterNode {
    float Along;        // along the line, integer units
    float At;           // the line's own coordinate, i * Scale
    int32_t Direction;  // +1 or -1
    int32_t Next;       // next node of the same line, -1 at the end
};
static_assert(sizeof(TQGS_RasterNode) == 16);

// A scan coordinate in integer units, with the index of the line at or
// below it.
struct TQGS_RasterUnit {
    double U;
    double Line;
};

// One family of parallel lines with their crossings.
class TQGS_RasterLineStack : public TObject {
public:
    static constexpr int32_t NodesPerBlock = 2048;

    TQGS_RasterLineStack(int32_t ALineCount, int32_t AScale, double ACellSize, float AShift);
    ~TQGS_RasterLineStack() override = default;
    TQGS_RasterLineStack(const TQGS_RasterLineStack&) = delete;
    TQGS_RasterLineStack& operator=(const TQGS_RasterLineStack&) = delete;

    // The edge from its start (S1, T1) to its end (S2, T2), scan and along
    // coordinates in mm relative to the origin. Answers whether the edge is
    // long enough to matter (shorter ones merge into the next).
    bool AddEdge(double S2, double T2, double S1, double T1);
    // The same edge already in units (AddEdge's rounding), without the
    // significance answer.
    void AddEdgeUnits(const TQGS_RasterUnit& S2, double T2, const TQGS_RasterUnit& S1, double T1);
    // Millimetres to rounded units and their line below.
    TQGS_RasterUnit UnitOf(double MM) const;
    double LineBelow(double U) const;
    // The crossings of one line, sorted by At, then Along.
    void GetSortedLine(int32_t Index, std::vector<TQGS_RasterNode>& List) const;
    // Forgets every crossing; the blocks stay for reuse.
    void Reset();
    // The stretches inside the material, as GL lines at z = 0. Rows pair
    // (+1, -1) neighbours with along = x; columns (-1, +1) with along = y.
    void Draw(bool IsRows) const;
    // The stretches Draw would draw, as (x1, y1, x2, y2) in world mm.
    void CollectSegments(bool IsRows, std::vector<TVector4f>& Out) const;

    int32_t GetNodeCount() const { return NodeCount; }
    const TQGS_RasterNode& GetNode(int32_t I) const
    {
        return Blocks[static_cast<size_t>(I / NodesPerBlock)][I % NodesPerBlock];
    }
    int64_t AllocatedBytes() const;

    std::vector<int32_t> Heads; // one per line, -1 when empty
    int32_t LineCount;
    int32_t Scale;
    double CellSize;
    float Shift;
    float OriginX = 0.0f;
    float OriginY = 0.0f;

private:
    void PushNode(int32_t Line, float Along, float At, int32_t Direction);

    double FUnitsPerMM;   // Scale / CellSize
    double FInverseScale; // 1 / Scale
    std::vector<std::unique_ptr<TQGS_RasterNode[]>> Blocks;
    int32_t CurrentBlock = -1;
    int32_t NodeCount = 0;
    int32_t BlockFill = NodesPerBlock;
};

class TQGS_SliceRaster : public TObject {
public:
    // More lines than this in one direction are not made: the preview of a
    // box that large at a spacing that fine would be a solid fill anyway.
    static constexpr int32_t MaxLineCount = 100000;

    // Lines at CellSize over the box's x and y extent (at least one in each
    // direction, at most MaxLineCount).
    TQGS_SliceRaster(const TOutbox& Box, float CellSize, int32_t AScale);
    ~TQGS_SliceRaster() override = default;
    TQGS_SliceRaster(const TQGS_SliceRaster&) = delete;
    TQGS_SliceRaster& operator=(const TQGS_SliceRaster&) = delete;

    // Every contour, placed by Position when given, as a closed ring.
    void AddGLSlice(const TQGS_GLSlice& Slice, const TQGS_Position* Position);
    void AddSlice(const TQGS_Slice& Slice, const TQGS_Position* Position);
    void Draw(bool ShowX, bool ShowY) const;
    void Reset();

    float MinX, MaxX, MinY, MaxY;
    std::unique_ptr<TQGS_RasterLineStack> Columns;
    std::unique_ptr<TQGS_RasterLineStack> Rows;

private:
    template <typename TPointAt>
    void AddContour(int32_t Count, TPointAt PointAt, const TQGS_Position* Position);
};
