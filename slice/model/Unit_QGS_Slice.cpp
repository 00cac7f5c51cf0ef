/*
 * Stores one layer's contours, points and hatches in fixed-size blocks, so records keep their
 * address while the slice grows. A contour holds no points itself, just a first index and a count
 * into one point sequence shared by the whole slice. The adding methods map coordinates if asked,
 * open a new block when the current one is full, and then advance the counters; the getters turn
 * an index back into block and slot. Copying, the closed test and the layer's area and box are
 * built on those getters. Emptied point blocks go to a per-thread store for reuse.
 */
#include "slice/model/Unit_QGS_Slice.h"

#include <algorithm>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "slice/model/Unit_QGS_Position.h"

namespace {

// Point blocks of cleared or destroyed slices, kept for the next slice of
// the same thread. A reader loads layer after layer into a fresh slice each;
// without these every layer's blocks went back to the system and were
// faulted in again page by page, which cost more than reading the file.
constexpr size_t SparePointBlocksMax = 256; // 2 MB a thread

using TPointBlock = std::unique_ptr<TQGS_SlicePoint[]>;

// Set once the thread's spares are gone, for slices destroyed after them.
thread_local bool GSparesGone = false;

// The flag is set before Blocks itself is destroyed. Being a plain bool without a destructor, it
// can still be read by slices that die later in the thread's shutdown.
struct TSparePointBlocks {
    std::vector<TPointBlock> Blocks;
    ~TSparePointBlocks() { GSparesGone = true; }
};

// A block joins the spares of the thread that clears the slice, which need not be the thread that
// allocated it, so no lock is needed.
thread_local TSparePointBlocks GSpares;

// Takes the block kept last, or a new one. Either way the contents are unset or left over from
// another slice, so a slot may be read only after a point was written to it.
TPointBlock TakePointBlock()
{
    if (!GSparesGone && !GSpares.Blocks.empty()) {
        TPointBlock b = std::move(GSpares.Blocks.back());
        GSpares.Blocks.pop_back();
        return b;
    }
    return std::make_unique_for_overwrite<TQGS_SlicePoint[]>(TQGS_Slice::PointsPerBlock);
}

// Empties Blocks; never throws (the destructor calls it).
void KeepPointBlocks(std::vector<TPointBlock>& Blocks) noexcept
{
    if (!GSparesGone && !Blocks.empty()) {
        std::vector<TPointBlock>& spares = GSpares.Blocks;
        try {
            // Reserving the full limit up front means the push_back calls below cannot allocate,
            // and so cannot throw out of this noexcept function.
            spares.reserve(SparePointBlocksMax);
        } catch (...) {
            Blocks.clear();
            return;
        }
        while (!Blocks.empty() && spares.size() < SparePointBlocksMax) {
            spares.push_back(std::move(Blocks.back()));
            Blocks.pop_back();
        }
    }
    // Frees what did not fit: with 250 spares and 10 blocks handed in, 6 are kept and 4 are
    // released here.
    Blocks.clear();
}

} // namespace

TQGS_Slice::~TQGS_Slice()
{
    KeepPointBlocks(FPointBlocks);
}

// Every contour, point and hatch pointer handed out earlier is invalid after this call.
void TQGS_Slice::Clear()
{
    FContourBlocks.clear();
    FHatchBlocks.clear();
    KeepPointBlocks(FPointBlocks);
    FCurrentContourBlock = nullptr;
    FCurrentHatchBlock = nullptr;
    FCurrentPointBlock = nullptr;
    FContourCount = 0;
    FHatchCount = 0;
    FPointCount = 0;
    // A fill equal to the block size reads as "current block full", so the next add opens a block
    // and the null current pointers are not used.
    FContourFill = ContoursPerBlock;
    FHatchFill = HatchesPerBlock;
    FPointFill = PointsPerBlock;
}

// The new contour has no points yet. Its block is value-initialised, unlike those for points and
// hatches, because AppendPoint reads PointCount before anything has written it.
PQGS_SliceContour TQGS_Slice::AddContour()
{
    if (FContourFill >= ContoursPerBlock) {
        // The block exists before any counter moves, so a failed allocation
        // leaves the store as it was.
        FContourBlocks.push_back(std::make_unique<TQGS_SliceContour[]>(ContoursPerBlock));
        FCurrentContourBlock = FContourBlocks.back().get();
        FContourFill = 0;
    }
    PQGS_SliceContour c = &FCurrentContourBlock[FContourFill];
    ++FContourFill;
    ++FContourCount;
    return c;
}

// A contour's points must be added without another contour's in between. Adding to A, then B, then
// A again would leave A's index range running across B's points.
PQGS_SlicePoint TQGS_Slice::AppendPoint(PQGS_SliceContour Contour, float X, float Y)
{
    if (FPointFill >= PointsPerBlock) {
        FPointBlocks.push_back(TakePointBlock());
        FCurrentPointBlock = FPointBlocks.back().get();
        FPointFill = 0;
    }
    // The start is fixed by the first point and not by AddContour, so contours may be created
    // ahead of their points.
    if (Contour->PointCount == 0) {
        Contour->FirstIndex = FPointCount;
    }
    PQGS_SlicePoint p = &FCurrentPointBlock[FPointFill];
    p->x = X;
    p->y = Y;
    ++FPointFill;
    ++FPointCount;
    ++Contour->PointCount;
    return p;
}

PQGS_SlicePoint TQGS_Slice::AddContourPoint(PQGS_SliceContour Contour, const TQGS_Position* Position, float X,
                                            float Y)
{
    if (Position) {
        Position->TransformPoint(X, Y);
    }
    return AppendPoint(Contour, X, Y);
}

PQGS_SlicePoint TQGS_Slice::AddMappedPoint(PQGS_SliceContour Contour, const TQGS_PlanarMap* Map, float X, float Y)
{
    if (Map) {
        Map->Apply(X, Y);
    }
    return AppendPoint(Contour, X, Y);
}

// Bulk form of AppendPoint: Get(i, x, y) delivers source point i, and whole runs are written per
// block. A Count of zero or less adds nothing and leaves FirstIndex alone.
template <typename TGet>
void TQGS_Slice::AppendPoints(PQGS_SliceContour Contour, const TQGS_PlanarMap* Map, int32_t Count, TGet Get)
{
    int32_t from = 0;
    while (Count > 0) {
        if (FPointFill >= PointsPerBlock) {
            FPointBlocks.push_back(TakePointBlock());
            FCurrentPointBlock = FPointBlocks.back().get();
            FPointFill = 0;
        }
        if (Contour->PointCount == 0) {
            Contour->FirstIndex = FPointCount;
        }
        // Fills at most the rest of the current block. With 10 free slots and 25 points the first
        // pass writes 10, and from = 10 makes the next pass continue with source point 10.
        const int32_t k = std::min(Count, PointsPerBlock - FPointFill);
        TQGS_SlicePoint* p = FCurrentPointBlock + FPointFill;
        // Two loops so that the common untransformed one does no mapping.
        if (Map) {
            // A local copy cannot alias the floats stored through p, so the map need not be
            // reloaded for each point.
            const TQGS_PlanarMap m = *Map;
            for (int32_t i = 0; i < k; ++i) {
                float x, y;
                Get(from + i, x, y);
                m.Apply(x, y);
                p[i].x = x;
                p[i].y = y;
            }
        } else {
            for (int32_t i = 0; i < k; ++i) {
                Get(from + i, p[i].x, p[i].y);
            }
        }
        FPointFill += k;
        FPointCount += k;
        Contour->PointCount += k;
        from += k;
        Count -= k;
    }
}

namespace {

// The map of Position, or none: the turn's cosine and sine once for a
// call's points.
struct TMapOf {
    // Ptr points into this same object, so it must not outlive it or be used from a copy. The
    // callers pass TMapOf(Position).Ptr inside the call expression, where the temporary lives
    // until the call returns.
    explicit TMapOf(const TQGS_Position* Position)
    {
        if (Position) {
            Map = Position->GetPlanarMap();
            Ptr = &Map;
        }
    }
    TQGS_PlanarMap Map;
    const TQGS_PlanarMap* Ptr = nullptr;
};

// Reads interleaved x, y values: for XY = {100, 200, 300, 400} and Unit 0.5, index 1 gives (150,
// 200). The lambda keeps the pointer, not the data, so XY must stay valid while it is used.
template <typename T>
auto ScaledPairs(const T* XY, float Unit)
{
    return [XY, Unit](int32_t i, float& x, float& y) {
        x = static_cast<float>(XY[2 * i]) * Unit;
        y = static_cast<float>(XY[2 * i + 1]) * Unit;
    };
}

} // namespace

void TQGS_Slice::AddMappedPoints(PQGS_SliceContour Contour, const TQGS_PlanarMap* Map, const int32_t* XY,
                                 int32_t Count, float Unit)
{
    AppendPoints(Contour, Map, Count, ScaledPairs(XY, Unit));
}

void TQGS_Slice::AddMappedPoints(PQGS_SliceContour Contour, const TQGS_PlanarMap* Map, const uint16_t* XY,
                                 int32_t Count, float Unit)
{
    AppendPoints(Contour, Map, Count, ScaledPairs(XY, Unit));
}

void TQGS_Slice::AddMappedPoints(PQGS_SliceContour Contour, const TQGS_PlanarMap* Map, const float* XY,
                                 int32_t Count)
{
    AppendPoints(Contour, Map, Count, [XY](int32_t i, float& x, float& y) {
        x = XY[2 * i];
        y = XY[2 * i + 1];
    });
}

void TQGS_Slice::AddContourPoints(PQGS_SliceContour Contour, const TQGS_Position* Position, const int32_t* XY,
                                  int32_t Count, float Unit)
{
    AppendPoints(Contour, TMapOf(Position).Ptr, Count, ScaledPairs(XY, Unit));
}

void TQGS_Slice::AddContourPoints(PQGS_SliceContour Contour, const TQGS_Position* Position, const uint16_t* XY,
                                  int32_t Count, float Unit)
{
    AppendPoints(Contour, TMapOf(Position).Ptr, Count, ScaledPairs(XY, Unit));
}

void TQGS_Slice::AddContourPoints(PQGS_SliceContour Contour, const TQGS_Position* Position, const float* XY,
                                  int32_t Count)
{
    AppendPoints(Contour, TMapOf(Position).Ptr, Count, [XY](int32_t i, float& x, float& y) {
        x = XY[2 * i];
        y = XY[2 * i + 1];
    });
}

// Points must be Count consecutive records. A pointer from GetContourPoint qualifies only as far
// as its block reaches, since a contour may continue in another block.
void TQGS_Slice::AddContourPoints(PQGS_SliceContour Contour, const TQGS_Position* Position,
                                  const TQGS_SlicePoint* Points, int32_t Count)
{
    AppendPoints(Contour, TMapOf(Position).Ptr, Count, [Points](int32_t i, float& x, float& y) {
        x = Points[i].x;
        y = Points[i].y;
    });
}

// Stores the coordinates as they are, without a map, for points that have already been placed.
PQGS_SlicePoint TQGS_Slice::AddPointRecord(PQGS_SliceContour Contour, const TQGS_SlicePoint& Point)
{
    return AppendPoint(Contour, Point.x, Point.y);
}

PQGS_SliceContour TQGS_Slice::GetContour(int32_t Index) const
{
    if (Index < 0 || Index >= FContourCount) {
        throw EListError("invalid contour count!");
    }
    return &FContourBlocks[static_cast<size_t>(Index / ContoursPerBlock)][Index % ContoursPerBlock];
}

PQGS_SlicePoint TQGS_Slice::GetContourPoint(const TQGS_SliceContour* Contour, int32_t Index) const
{
    if (Index < 0 || Index >= Contour->PointCount) {
        throw EListError("invalid point index");
    }
    // The index runs over the whole slice. If a block held 1000 points, FirstIndex 998 and Index 5
    // would give 1003, which is block 1, slot 3.
    const int32_t i = Contour->FirstIndex + Index;
    return &FPointBlocks[static_cast<size_t>(i / PointsPerBlock)][i % PointsPerBlock];
}

PQGS_SliceHatch TQGS_Slice::AddHatch(const TQGS_Position* Position, float X1, float Y1, float X2, float Y2)
{
    return AddMappedHatch(TMapOf(Position).Ptr, X1, Y1, X2, Y2);
}

// Both ends are mapped before storing; the parameters are copies, so the caller's values stay
// unchanged.
PQGS_SliceHatch TQGS_Slice::AddMappedHatch(const TQGS_PlanarMap* Map, float X1, float Y1, float X2, float Y2)
{
    if (Map) {
        Map->Apply(X1, Y1);
        Map->Apply(X2, Y2);
    }
    if (FHatchFill >= HatchesPerBlock) {
        FHatchBlocks.push_back(std::make_unique_for_overwrite<TQGS_SliceHatch[]>(HatchesPerBlock));
        FCurrentHatchBlock = FHatchBlocks.back().get();
        FHatchFill = 0;
    }
    PQGS_SliceHatch h = &FCurrentHatchBlock[FHatchFill];
    *h = {X1, Y1, X2, Y2};
    ++FHatchFill;
    ++FHatchCount;
    return h;
}

PQGS_SliceHatch TQGS_Slice::GetHatch(int32_t Index) const
{
    if (Index < 0 || Index >= FHatchCount) {
        throw EListError("invalid hatch index");
    }
    return &FHatchBlocks[static_cast<size_t>(Index / HatchesPerBlock)][Index % HatchesPerBlock];
}

// Compares the first and last point; the distance must be strictly below Tolerance, so a tolerance
// of 0 closes nothing. Ends 0.3 apart in x and 0.4 in y are 0.5 apart: closed at 0.6, open at 0.4.
// A single point counts as closed for a positive tolerance, an empty contour does not.
bool TQGS_Slice::IsContourClosed(const TQGS_SliceContour* Contour, float Tolerance) const
{
    if (Contour->PointCount <= 0) {
        return false;
    }
    const TQGS_SlicePoint* a = GetContourPoint(Contour, 0);
    const TQGS_SlicePoint* b = GetContourPoint(Contour, Contour->PointCount - 1);
    const double dx = static_cast<double>(b->x) - a->x;
    const double dy = static_cast<double>(b->y) - a->y;
    return std::sqrt(dx * dx + dy * dy) < Tolerance;
}

void TQGS_Slice::AddHatchesFrom(const TQGS_Slice& Other)
{
    // Counted once: copying a slice's hatches onto itself doubles them.
    const int32_t n = Other.FHatchCount;
    for (int32_t i = 0; i < n; ++i) {
        // Taken by value, so the source record is not referred to while the target grows.
        const TQGS_SliceHatch h = *Other.GetHatch(i);
        AddHatch(nullptr, h.X1, h.Y1, h.X2, h.Y2);
    }
}

// Appends to Target without clearing it. Reversed turns the point order within each contour, and
// with it the sign of its area; the order of contours and the hatches stay as they are.
void TQGS_Slice::CopyTo(TQGS_Slice& Target, bool Reversed) const
{
    // Both counts are read before adding, so copying a slice onto itself ends after the original
    // contours.
    const int32_t n = FContourCount;
    for (int32_t i = 0; i < n; ++i) {
        const TQGS_SliceContour* c = GetContour(i);
        const int32_t m = c->PointCount;
        PQGS_SliceContour t = Target.AddContour();
        for (int32_t p = 0; p < m; ++p) {
            Target.AddPointRecord(t, *GetContourPoint(c, Reversed ? m - 1 - p : p));
        }
    }
    Target.AddHatchesFrom(*this);
}

void TQGS_Slice::CopyOpenContours(TQGS_Slice* Target, float Tolerance) const
{
    if (!Target) {
        return;
    }
    const int32_t n = FContourCount;
    for (int32_t i = 0; i < n; ++i) {
        const TQGS_SliceContour* c = GetContour(i);
        // Two points or fewer enclose no area, so such contours are copied as open even when their
        // ends meet. That includes empty ones, which arrive as empty contours. Hatches are not
        // copied.
        if (c->PointCount <= 2 || !IsContourClosed(c, Tolerance)) {
            const int32_t m = c->PointCount;
            PQGS_SliceContour t = Target->AddContour();
            for (int32_t p = 0; p < m; ++p) {
                Target->AddPointRecord(t, *GetContourPoint(c, p));
            }
        }
    }
}

// Contours give area and box, hatches only extend the box. A slice without points or hatches ends
// up Valid with BoxEmpty still true.
void TQGS_Slice::ComputeLayerInfo(TLayerInfo& Info) const
{
    Info = TLayerInfo{};
    Info.BoxEmpty = true;
    const auto extend = [&Info](float X, float Y) {
        // The first point seeds all four limits, so the origin does not slip into the box of a
        // part lying elsewhere.
        if (Info.BoxEmpty) {
            Info.MinX = Info.MaxX = X;
            Info.MinY = Info.MaxY = Y;
            Info.BoxEmpty = false;
            return;
        }
        if (X < Info.MinX) Info.MinX = X;
        if (Y < Info.MinY) Info.MinY = Y;
        if (X > Info.MaxX) Info.MaxX = X;
        if (Y > Info.MaxY) Info.MaxY = Y;
    };
    for (int32_t i = 0; i < FContourCount; ++i) {
        const TQGS_SliceContour* c = GetContour(i);
        if (c->PointCount < 1) {
            continue;
        }
        const TQGS_SlicePoint* prev = GetContourPoint(c, 0);
        extend(prev->x, prev->y);
        float a = 0.0f;
        for (int32_t p = 1; p < c->PointCount; ++p) {
            const TQGS_SlicePoint* cur = GetContourPoint(c, p);
            // Signed trapezoid between the edge and the x axis. For (0,0), (1,0), (1,1), (0,1),
            // (0,0) only the top edge counts: (1 - 0) * (1 + 1) / 2 = 1. Counterclockwise is
            // positive and clockwise negative, so a hole wound the other way is subtracted. No
            // closing edge is added; a closed contour is expected to repeat its first point.
            a += (prev->x - cur->x) * (prev->y + cur->y) / 2.0f;
            extend(cur->x, cur->y);
            prev = cur;
        }
        Info.Area += static_cast<double>(a);
    }
    for (int32_t i = 0; i < FHatchCount; ++i) {
        const TQGS_SliceHatch* h = GetHatch(i);
        extend(h->X1, h->Y1);
        extend(h->X2, h->Y2);
    }
    Info.Valid = true;
}
