#include "slice/model/Unit_QGS_SliceRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/Unit_OpenGL.h"
#include "slice/model/Unit_QGS_GLSlice.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_Slice.h"

namespace {

// floor(Extent / Cell), at least 1 and at most the raster's limit; an
// extent or cell that gives no finite count gets the one line.
int32_t LineCountOf(float Extent, float Cell)
{
    const double n = std::floor(static_cast<double>(Extent) / static_cast<double>(Cell));
    if (!(n >= 1.0)) {
        return 1;
    }
    return n > TQGS_SliceRaster::MaxLineCount ? TQGS_SliceRaster::MaxLineCount : static_cast<int32_t>(n);
}

} // namespace

TQGS_RasterLineStack::TQGS_RasterLineStack(int32_t ALineCount, int32_t AScale, double ACellSize, float AShift)
    : Heads(static_cast<size_t>(ALineCount > 0 ? ALineCount : 0), -1),
      LineCount(ALineCount > 0 ? ALineCount : 0),
      Scale(AScale),
      CellSize(ACellSize),
      Shift(AShift)
{
}

void TQGS_RasterLineStack::PushNode(int32_t Line, float Along, float At, int32_t Direction)
{
    if (BlockFill >= NodesPerBlock) {
        ++CurrentBlock;
        if (CurrentBlock >= static_cast<int32_t>(Blocks.size())) {
            Blocks.push_back(std::make_unique<TQGS_RasterNode[]>(NodesPerBlock));
        }
        BlockFill = 0;
    }
    TQGS_RasterNode& n = Blocks[static_cast<size_t>(CurrentBlock)][BlockFill++];
    n.Along = Along;
    n.At = At;
    n.Direction = Direction;
    n.Next = Heads[static_cast<size_t>(Line)];
    Heads[static_cast<size_t>(Line)] = NodeCount++;
}

bool TQGS_RasterLineStack::AddEdge(double S2, double T2, double S1, double T1)
{
    const double k = static_cast<double>(Scale) / CellSize;
    const double t1 = std::nearbyint(k * T1);
    const double t2 = std::nearbyint(k * T2);
    const double s1 = std::nearbyint(k * S1) + Shift;
    const double s2 = std::nearbyint(k * S2) + Shift;
    const bool significant = std::fabs(t1 - t2) > 5e-5 || std::fabs(s1 - s2) > 5e-5;
    int32_t direction;
    double lowS, lowT, highS, highT;
    if (s1 > s2) {
        direction = 1;
        lowS = s2;
        lowT = t2;
        highS = s1;
        highT = t1;
    } else {
        direction = -1;
        lowS = s1;
        lowT = t1;
        highS = s2;
        highT = t2;
    }
    if (!(highS - lowS > 5e-5)) {
        return significant;
    }
    const double slope = (highT - lowT) / (highS - lowS);
    // Only the lines of the stack are visited, whatever the edge's extent.
    double first = std::nearbyint(lowS / Scale);
    double last = std::floor(highS / Scale);
    first = std::max(first, 0.0);
    last = std::min(last, static_cast<double>(LineCount) - 1.0);
    for (double i = first; i <= last; i += 1.0) {
        const double at = i * Scale;
        if (lowS <= at && at <= highS) {
            PushNode(static_cast<int32_t>(i), static_cast<float>(lowT + (at - lowS) * slope), static_cast<float>(at),
                     direction);
        }
    }
    return significant;
}

void TQGS_RasterLineStack::GetSortedLine(int32_t Index, std::vector<TQGS_RasterNode>& List) const
{
    List.clear();
    if (Index < 0 || Index >= LineCount) {
        return;
    }
    for (int32_t n = Heads[static_cast<size_t>(Index)]; n >= 0; n = GetNode(n).Next) {
        List.push_back(GetNode(n));
    }
    std::sort(List.begin(), List.end(), [](const TQGS_RasterNode& A, const TQGS_RasterNode& B) {
        if (std::fabs(A.At - B.At) > 5e-5f) {
            return A.At < B.At;
        }
        return A.Along < B.Along;
    });
}

void TQGS_RasterLineStack::Reset()
{
    std::fill(Heads.begin(), Heads.end(), -1);
    CurrentBlock = -1;
    NodeCount = 0;
    BlockFill = NodesPerBlock;
}

int64_t TQGS_RasterLineStack::AllocatedBytes() const
{
    return static_cast<int64_t>(Blocks.size()) * NodesPerBlock * static_cast<int64_t>(sizeof(TQGS_RasterNode)) +
           static_cast<int64_t>(Heads.capacity() * sizeof(int32_t));
}

void TQGS_RasterLineStack::CollectSegments(bool IsRows, std::vector<TVector4f>& Out) const
{
    std::vector<TQGS_RasterNode> line;
    const int32_t enter = IsRows ? 1 : -1;
    const double unit = CellSize / Scale;
    const auto world = [&](const TQGS_RasterNode& N, float& X, float& Y) {
        if (IsRows) {
            X = static_cast<float>(N.Along * unit + OriginX);
            Y = static_cast<float>(N.At * unit + OriginY);
        } else {
            X = static_cast<float>(N.At * unit + OriginX);
            Y = static_cast<float>(N.Along * unit + OriginY);
        }
    };
    for (int32_t i = 0; i < LineCount; ++i) {
        if (Heads[static_cast<size_t>(i)] < 0) {
            continue;
        }
        GetSortedLine(i, line);
        if (line.empty() || line.size() % 2 != 0) {
            continue;
        }
        for (size_t k = 1; k < line.size(); ++k) {
            if (line[k - 1].Direction == enter && line[k].Direction == -enter) {
                TVector4f s;
                world(line[k - 1], s.x, s.y);
                world(line[k], s.z, s.w);
                Out.push_back(s);
            }
        }
    }
}

void TQGS_RasterLineStack::Draw(bool IsRows) const
{
    if (GL.glBegin == nullptr || GL.glEnd == nullptr || GL.glVertex3f == nullptr) {
        return;
    }
    std::vector<TVector4f> segments;
    CollectSegments(IsRows, segments);
    if (segments.empty()) {
        return;
    }
    GL.glBegin(GL_LINES);
    for (const TVector4f& s : segments) {
        GL.glVertex3f(s.x, s.y, 0.0f);
        GL.glVertex3f(s.z, s.w, 0.0f);
    }
    GL.glEnd();
}

TQGS_SliceRaster::TQGS_SliceRaster(const TOutbox& Box, float CellSize, int32_t AScale)
    : MinX(Box.Min.x), MaxX(Box.Max.x), MinY(Box.Min.y), MaxY(Box.Max.y)
{
    const int32_t nx = LineCountOf(MaxX - MinX, CellSize);
    const int32_t ny = LineCountOf(MaxY - MinY, CellSize);
    Columns = std::make_unique<TQGS_RasterLineStack>(nx, AScale, CellSize, 0.1f);
    Rows = std::make_unique<TQGS_RasterLineStack>(ny, AScale, CellSize, 0.1f);
}

template <typename TPointAt>
void TQGS_SliceRaster::AddContour(int32_t Count, TPointAt PointAt, const TQGS_Position* Position)
{
    if (Count < 1) {
        return;
    }
    const auto placed = [&](int32_t I, double& X, double& Y) {
        float x, y;
        PointAt(I, x, y);
        if (Position != nullptr) {
            Position->TransformPoint(x, y);
        }
        X = static_cast<double>(x) - MinX;
        Y = static_cast<double>(y) - MinY;
    };
    double sx, sy;
    placed(Count - 1, sx, sy);
    for (int32_t i = 0; i < Count; ++i) {
        double ex, ey;
        placed(i, ex, ey);
        const bool significant = Rows->AddEdge(ey, ex, sy, sx);
        Columns->AddEdge(ex, ey, sx, sy);
        if (significant) {
            sx = ex;
            sy = ey;
        }
    }
}

void TQGS_SliceRaster::AddGLSlice(const TQGS_GLSlice& Slice, const TQGS_Position* Position)
{
    Rows->OriginX = Columns->OriginX = MinX;
    Rows->OriginY = Columns->OriginY = MinY;
    for (int32_t r = 0; r < Slice.RangeCount; ++r) {
        const TQGS_GLSliceRange range = Slice.GetRange(r);
        const TVector3f* v = Slice.Vertices.data() + range.First;
        AddContour(
            range.Count,
            [v](int32_t I, float& X, float& Y) {
                X = v[I].x;
                Y = v[I].y;
            },
            Position);
    }
}

void TQGS_SliceRaster::AddSlice(const TQGS_Slice& Slice, const TQGS_Position* Position)
{
    Rows->OriginX = Columns->OriginX = MinX;
    Rows->OriginY = Columns->OriginY = MinY;
    for (int32_t c = 0; c < Slice.GetContourCount(); ++c) {
        const TQGS_SliceContour* contour = Slice.GetContour(c);
        AddContour(
            contour->PointCount,
            [&](int32_t I, float& X, float& Y) {
                const TQGS_SlicePoint* p = Slice.GetContourPoint(contour, I);
                X = p->x;
                Y = p->y;
            },
            Position);
    }
}

void TQGS_SliceRaster::Draw(bool ShowX, bool ShowY) const
{
    if (ShowX) {
        Columns->Draw(false);
    }
    if (ShowY) {
        Rows->Draw(true);
    }
}

void TQGS_SliceRaster::Reset()
{
    Columns->Reset();
    Rows->Reset();
}
