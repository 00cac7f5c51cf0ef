/*
 * Stores single-precision points in equally sized blocks and derives a polygon's winding from
 * them. Appending goes through NewPoint, which opens a block when the current one is full, while
 * reading splits an index into block and slot. This works because each block is filled completely
 * before the next one starts.
 */
#include "geometry2d/Unit_Generic2DFloatPointList.h"

#include "foundation/containers/Unit_Exception.h"

TGF2DPointList::TGF2DPointList(int32_t ABlockSize)
    : FFill(ABlockSize < 1 ? 1 : ABlockSize), FBlockSize(ABlockSize < 1 ? 1 : ABlockSize)
{
}

TGF2DPointList::~TGF2DPointList() { Clear(); }

void TGF2DPointList::Clear()
{
    for (TGF2DPoint* B : FBlocks)
        delete[] B;
    FBlocks.clear();
    FCurrentBlock = nullptr;
    FCount = 0;
    // Marks the absent current block as full, so the next NewPoint allocates one, as after
    // construction.
    FFill = FBlockSize;
}

PGF2DPoint TGF2DPointList::NewPoint()
{
    if (FFill >= FBlockSize) {
        // Room for the pointer is made first, so push_back cannot throw and leak the new block.
        FBlocks.reserve(FBlocks.size() + 1);
        FCurrentBlock = new TGF2DPoint[static_cast<size_t>(FBlockSize)]();
        FBlocks.push_back(FCurrentBlock);
        FFill = 0;
    }
    PGF2DPoint P = &FCurrentBlock[FFill];
    ++FFill;
    ++FCount;
    return P;
}

void TGF2DPointList::Add(float X, float Y)
{
    PGF2DPoint P = NewPoint();
    P->x = X;
    P->y = Y;
}

PGF2DPoint TGF2DPointList::Get(int32_t Index) const
{
    if (Index < 0 || Index >= FCount)
        throw EListError("invalid array index");
    return &FBlocks[static_cast<size_t>(Index / FBlockSize)][Index % FBlockSize];
}

void TGF2DPointList::AddShifted(const TGF2DPointList& Source, bool Reverse, float DX, float DY)
{
    // Taken first, so that a list may be appended to itself.
    const int32_t N = Source.Count();
    for (int32_t k = 0; k < N; ++k) {
        const TGF2DPoint P = *Source.Get(Reverse ? N - 1 - k : k);
        Add(P.x + DX, P.y + DY);
    }
}

TGF2DPointListOrientation TGF2DPointList::GetOrientation(bool Closed) const
{
    const int32_t M = Closed ? FCount - 1 : FCount;
    if (M < 3)
        return ploUndefined;
    int32_t E = 0;
    for (int32_t i = 1; i < M; ++i) {
        const TGF2DPoint& P = *Get(i);
        const TGF2DPoint& Q = *Get(E);
        if (P.x < Q.x || (P.x == Q.x && P.y > Q.y))
            E = i;
    }
    // The leftmost point is a convex corner of a simple polygon, so the turn there gives the
    // winding of the whole. For (0,0), (4,0), (0,4) the corner is (0,4), U = (4,-4), V = (0,-4)
    // and C = -16: counter-clockwise.
    const TGF2DPoint& PE = *Get(E);
    const TGF2DPoint& A = *Get((E + M - 1) % M);
    const TGF2DPoint& B = *Get((E + 1) % M);
    // In double: the singles themselves are compared exactly above.
    const double UX = static_cast<double>(A.x) - PE.x, UY = static_cast<double>(A.y) - PE.y;
    const double VX = static_cast<double>(B.x) - PE.x, VY = static_cast<double>(B.y) - PE.y;
    const double C = UX * VY - VX * UY;
    if (C > 0)
        return ploClockWise;
    if (C < 0)
        return ploCounterClockWise;
    return ploUndefined;
}
