#pragma once
// Exact numbers and the records of the 2D boolean graph.
//
// Every coordinate of a graph node and every position along a line is a
// mixed number Int + Num / Den of three 32-bit integers with Den > 0 and
// 0 <= Num < Den. Crossings of lines with integer origins and directions
// are rational, so these represent them without rounding. Whatever is
// computed on the way is 64 bits wide and checked: a result that does not
// fit raises EIntOverflow instead of wrapping into a wrong but plausible
// number.

#include <cstddef>
#include <cstdint>

#include "foundation/containers/Unit_Exception.h"

// The field order is the one of the graph's stream records.
struct TMixedNumber {
    int32_t Num;
    int32_t Den;
    int32_t Int;
};

struct TExactPoint {
    TMixedNumber x;
    TMixedNumber y;
};

struct TIntPoint {
    int32_t x;
    int32_t y;
};

namespace BooleanMath {

[[noreturn]] inline void Overflow()
{
    throw EIntOverflow();
}

inline int64_t Add(int64_t A, int64_t B)
{
    int64_t r;
    if (__builtin_add_overflow(A, B, &r))
        Overflow();
    return r;
}
inline int64_t Sub(int64_t A, int64_t B)
{
    int64_t r;
    if (__builtin_sub_overflow(A, B, &r))
        Overflow();
    return r;
}
inline int64_t Mul(int64_t A, int64_t B)
{
    int64_t r;
    if (__builtin_mul_overflow(A, B, &r))
        Overflow();
    return r;
}
inline int64_t Neg(int64_t A)
{
    if (A == INT64_MIN)
        Overflow();
    return -A;
}
inline int32_t To32(int64_t A)
{
    if (A < INT32_MIN || A > INT32_MAX)
        Overflow();
    return static_cast<int32_t>(A);
}

// Floor division and the matching non-negative remainder, D > 0.
inline int64_t FloorDiv(int64_t N, int64_t D)
{
    int64_t q = N / D;
    if ((N % D) != 0 && N < 0)
        --q;
    return q;
}

// Sign of A * B - C * D, exactly (the 128-bit products cannot overflow).
inline int32_t SignOfCrossDifference(int64_t A, int64_t B, int64_t C, int64_t D)
{
    const __int128 l = static_cast<__int128>(A) * B;
    const __int128 r = static_cast<__int128>(C) * D;
    return (l > r) ? 1 : ((l < r) ? -1 : 0);
}

} // namespace BooleanMath

// Int + Num / Den from 64-bit parts, normalised (Den > 0, 0 <= Num < Den).
// The fraction is reduced only when its denominator would not fit 32 bits,
// so values that fit keep the fraction they were computed with.
// EIntOverflow when the value does not fit; a zero denominator is refused
// the same way (no caller passes one).
TMixedNumber NormaliseMixed(int64_t Int, int64_t Num, int64_t Den);
// The reduced fraction as a mixed number (Num / Den, Den != 0).
TMixedNumber MixedFromFraction(int64_t Num, int64_t Den);

inline TMixedNumber MixedFromInt(int32_t Value)
{
    return TMixedNumber{0, 1, Value};
}

// -1, 0, 1: by Int, then by the cross products of the fractions.
inline int32_t CompareMixed(const TMixedNumber& A, const TMixedNumber& B)
{
    if (A.Int != B.Int)
        return A.Int < B.Int ? -1 : 1;
    const int64_t l = static_cast<int64_t>(A.Num) * B.Den;
    const int64_t r = static_cast<int64_t>(B.Num) * A.Den;
    return (l < r) ? -1 : ((l > r) ? 1 : 0);
}

// Compares A with the fraction N / D (D > 0) without forming it.
int32_t CompareMixedWithFraction(const TMixedNumber& A, int64_t N, int64_t D);

// By x, then by y.
inline int32_t CompareExactPoints(const TExactPoint& A, const TExactPoint& B)
{
    const int32_t c = CompareMixed(A.x, B.x);
    return c != 0 ? c : CompareMixed(A.y, B.y);
}

TMixedNumber MixedSum(const TMixedNumber& A, const TMixedNumber& B);
TMixedNumber MixedDifference(const TMixedNumber& A, const TMixedNumber& B);
TMixedNumber MixedMean(const TMixedNumber& A, const TMixedNumber& B);
int32_t MixedSign(const TMixedNumber& A);
inline double MixedToDouble(const TMixedNumber& A)
{
    return static_cast<double>(A.Int) + static_cast<double>(A.Num) / static_cast<double>(A.Den);
}
inline float MixedToSingle(const TMixedNumber& A)
{
    return static_cast<float>(MixedToDouble(A));
}

// Record blocks of the graphs and their sweep lines go back to a cache of
// the calculating thread when a graph ends, and the next graph there takes
// them: a layer's graphs are small and many, and fresh memory costs them a
// page fault per page. The cache holds at most a few megabytes per thread
// and is freed with the thread.
namespace BooleanMemory {
void* Take(size_t Bytes);
void Give(void* Block, size_t Bytes) noexcept;

template <typename T, size_t Count>
struct TBlockDeleter {
    void operator()(T* Block) const noexcept { Give(Block, Count * sizeof(T)); }
};
} // namespace BooleanMemory

struct TBooleanGraphEdge;
struct TBooleanGraphComponent;
struct TBooleanSweepTreeNode;

// A support line of edges: origin + t * (dx, dy).
struct TBooleanGraphLine {
    int32_t OriginX;
    int32_t OriginY;
    int32_t DX;
    int32_t DY;
    TBooleanGraphEdge* Edges; // head of the edges lying on the line
};
using PBooleanGraphLine = TBooleanGraphLine*;

struct TBooleanGraphIncidence {
    TBooleanGraphEdge* Edge;
    TBooleanGraphIncidence* Next;
};
using PBooleanGraphIncidence = TBooleanGraphIncidence*;

struct TBooleanGraphNode {
    TExactPoint Point;
    TBooleanGraphIncidence* Incidences;
    int32_t Index;
    bool Significant;
};
using PBooleanGraphNode = TBooleanGraphNode*;

enum : uint8_t { bgkContour = 0, bgkHatch = 1 };

struct TBooleanGraphEdge {
    TBooleanGraphNode* Node1; // the edge runs from Node1 to Node2
    TBooleanGraphNode* Node2;
    TBooleanGraphLine* Line;
    TMixedNumber T0; // covers the line points for T0 <= t <= T1
    TMixedNumber T1;
    int32_t Mark;
    TMixedNumber MinX;
    TMixedNumber MinY;
    TMixedNumber MaxX;
    TMixedNumber MaxY;
    bool GoesRight;
    bool GoesLeft;
    bool GoesDown;
    bool GoesUp;
    TBooleanGraphComponent* Component;
    int32_t Index;
    int32_t Tag;
    uint8_t Kind;
    bool Alive;
    bool SweepPending; // in the sweep line, its component not settled yet
    TBooleanSweepTreeNode* SweepNode; // its node in the sweep line, or nil
    TBooleanGraphEdge* NextOnLine;
};
using PBooleanGraphEdge = TBooleanGraphEdge*;

// A chain of edges between branch points; Lower and Upper are the winding
// numbers on its two sides (0 also while not set).
struct TBooleanGraphComponent {
    int32_t Number;
    int32_t Lower;
    int32_t Upper;
    bool Settled; // a column of the winding pass has reached it
};
using PBooleanGraphComponent = TBooleanGraphComponent*;
