#include "slice/model/Unit_QGS_SliceRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// Round to nearest, halves to even, as the default rounding mode does:
// adding and taking away 1.5 * 2^52 leaves no fraction bits for values below
// 2^51, which larger ones have none of anyway. Inline, where nearbyint is a
// library call that saves and restores the floating-point state: the raster
// rounds four coordinates per edge of the layer.
inline double RoundEven(double V)
{
    constexpr double Magic = 6755399441055744.0; // 1.5 * 2^52
    if (!(std::fabs(V) < 2251799813685248.0)) { // 2^51; NaN passes unchanged
        return V;
    }
    // Without fast-math the compiler keeps both operations.
    const double t = V + Magic;
    return t - Magic;
}

// Rounded units as integers: coordinates beyond 1e15 units (a million
// kilometres at the finest spacing) are held there, which keeps every side
// of every line as it was; NaN counts as 0.
inline int64_t IntUnits(double V)
{
    // Written as selects, which compile to min, max and a blend.
    double c = V < -1.0e15 ? -1.0e15 : V;
    c = c > 1.0e15 ? 1.0e15 : c;
    c = c == c ? c : 0.0;
    const double Magic = 6755399441055744.0; // 1.5 * 2^52, exact below 2^51
    return static_cast<int64_t>((c + Magic) - Magic);
}

// floor(U / Scale); the division by the display's 1000 compiles to a
// multiplication.
inline int64_t LineOf(int64_t U, int32_t Scale)
{
    int64_t q, r;
    if (Scale == 1000) {
        q = U / 1000;
        r = U % 1000;
    } else {
        q = U / Scale;
        r = U % Scale;
    }
    return r < 0 ? q - 1 : q;
}

inline double FloorOf(double V)
{
    const double r = RoundEven(V);
    return r > V ? r - 1.0 : r;
}

} // namespace

TQGS_RasterLineStack::TQGS_RasterLineStack(int32_t ALineCount, int32_t AScale, double ACellSize, float AShift)
    : Heads(static_cast<size_t>(ALineCount > 0 ? ALineCount : 0), -1),
      LineCount(ALineCount > 0 ? ALineCount : 0),
      Scale(AScale),
      CellSize(ACellSize),
      Shift(AShift),
      FUnitsPerMM(static_cast<double>(AScale) / ACellSize),
      FInverseScale(AScale != 0 ? 1.0 / AScale : 0.0)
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

double TQGS_RasterLineStack::LineBelow(double U) const
{
    double q = FloorOf(U * FInverseScale);
    if ((q + 1.0) * Scale <= U) {
        q += 1.0;
    } else if (q * Scale > U) {
        q -= 1.0;
    }
    return q;
}

TQGS_RasterUnit TQGS_RasterLineStack::UnitOf(double MM) const
{
    const double u = RoundEven(FUnitsPerMM * MM);
    return {u, LineBelow(u)};
}

bool TQGS_RasterLineStack::AddEdge(double S2, double T2, double S1, double T1)
{
    const TQGS_RasterUnit s2 = UnitOf(S2);
    const TQGS_RasterUnit s1 = UnitOf(S1);
    const double t1 = RoundEven(FUnitsPerMM * T1);
    const double t2 = RoundEven(FUnitsPerMM * T2);
    AddEdgeUnits(s2, t2, s1, t1);
    return std::fabs(t1 - t2) > 5e-5 || std::fabs(s1.U - s2.U) > 5e-5;
}

void TQGS_RasterLineStack::AddEdgeUnits(const TQGS_RasterUnit& S2, double T2, const TQGS_RasterUnit& S1, double T1)
{
    // The scan ends lie Shift above their integer units. With a shift inside
    // (0, 1) and whole units, line i (at i * Scale) lies within the shifted
    // edge exactly when the line below the low end is below i and the line
    // below the high end is not: the lines crossed follow from the ends'
    // line indices without a division per edge, and most edges of a fine
    // contour cross none.
    const double s1 = S1.U + Shift;
    const double s2 = S2.U + Shift;
    int32_t direction;
    const TQGS_RasterUnit* low;
    const TQGS_RasterUnit* high;
    double lowS, lowT, highS, highT;
    if (s1 > s2) {
        direction = 1;
        low = &S2;
        high = &S1;
        lowS = s2;
        lowT = T2;
        highS = s1;
        highT = T1;
    } else {
        direction = -1;
        low = &S1;
        high = &S2;
        lowS = s1;
        lowT = T1;
        highS = s2;
        highT = T2;
    }
    if (!(highS - lowS > 5e-5)) {
        return;
    }
    double first, last;
    if (Shift > 0.0f && Shift < 1.0f) {
        if (low->Line == high->Line) {
            return;
        }
        first = low->Line + 1.0;
        last = high->Line;
    } else {
        first = RoundEven(lowS / Scale);
        last = FloorOf(highS / Scale);
    }
    first = std::max(first, 0.0);
    last = std::min(last, static_cast<double>(LineCount) - 1.0);
    if (!(first <= last)) {
        return;
    }
    const double slope = (highT - lowT) / (highS - lowS);
    for (double i = first; i <= last; i += 1.0) {
        const double at = i * Scale;
        if (lowS <= at && at <= highS) {
            PushNode(static_cast<int32_t>(i), static_cast<float>(lowT + (at - lowS) * slope), static_cast<float>(at),
                     direction);
        }
    }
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
    // The position's turn, taken once per contour rather than per point;
    // the arithmetic is the position's own (double, stored as single).
    // The identity places every point where it is (the position's own
    // arithmetic would give the same singles), so it is skipped.
    const bool placedBy = Position != nullptr &&
                          !(Position->Angle == 0.0f && Position->Scale == 1.0f && Position->Offset.x == 0.0f &&
                            Position->Offset.y == 0.0f);
    const double c = placedBy ? std::cos(static_cast<double>(Position->Angle)) : 1.0;
    const double n = placedBy ? std::sin(static_cast<double>(Position->Angle)) : 0.0;
    const double scale = placedBy ? Position->Scale : 1.0;
    const double ox = placedBy ? Position->Offset.x : 0.0;
    const double oy = placedBy ? Position->Offset.y : 0.0;
    const auto placed = [&](int32_t I, double& X, double& Y) {
        float x, y;
        PointAt(I, x, y);
        if (placedBy) {
            const double px = x, py = y;
            x = static_cast<float>(scale * (px * c + py * n) + ox);
            y = static_cast<float>(scale * (-px * n + py * c) + oy);
        }
        X = static_cast<double>(x) - MinX;
        Y = static_cast<double>(y) - MinY;
    };
    // Every point goes into integer units once; the rows scan y along x,
    // the columns x along y, on the same grid.
    // Both stacks share scale, spacing and shift (the constructor makes
    // them so).
    const double k = static_cast<double>(Rows->Scale) / Rows->CellSize;
    const int32_t unitsPerCell = Rows->Scale;
    struct TUnits {
        int64_t X, Y, LineX, LineY;
    };
    const auto units = [&](int32_t I) {
        double x, y;
        placed(I, x, y);
        const int64_t ux = IntUnits(k * x);
        const int64_t uy = IntUnits(k * y);
        return TUnits{ux, uy, LineOf(ux, unitsPerCell), LineOf(uy, unitsPerCell)};
    };
    TUnits start = units(Count - 1);
    for (int32_t i = 0; i < Count; ++i) {
        const TUnits end = units(i);
        // Only an edge whose ends lie on different sides of a line crosses
        // one; most edges of a fine contour cross none.
        if (end.LineY != start.LineY) {
            Rows->AddEdgeUnits({static_cast<double>(end.Y), static_cast<double>(end.LineY)}, static_cast<double>(end.X),
                               {static_cast<double>(start.Y), static_cast<double>(start.LineY)},
                               static_cast<double>(start.X));
        }
        if (end.LineX != start.LineX) {
            Columns->AddEdgeUnits({static_cast<double>(end.X), static_cast<double>(end.LineX)},
                                  static_cast<double>(end.Y),
                                  {static_cast<double>(start.X), static_cast<double>(start.LineX)},
                                  static_cast<double>(start.Y));
        }
        // Edges too short to matter merge into the next one.
        if (end.X != start.X || end.Y != start.Y) {
            start = end;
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
