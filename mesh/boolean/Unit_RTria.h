#pragma once
// Exact triangulation of a planar arrangement of points and segments with
// rational coordinates: a randomised trapezoidal decomposition (Seidel),
// one diagonal per trapezoid to cut every bounded region into monotone
// mountains, and a stack triangulation of each closed mountain.
//
// Preconditions: segments meet only at end points. Violations are reported
// as ERTria ("Point on segment", "Segment on Segment", "Segments cross");
// "Zero segment length" for a segment between equal points.
//
// Every closed region is triangulated, holes included; all triangles wind
// clockwise (x right, y up). Open regions give no triangles, and an
// isolated point is joined to the left point of its trapezoid when it lies
// strictly inside a bounded one. The insertion order is shuffled by the
// triangulator's own generator with a fixed seed; the set of triangles does
// not depend on it.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "foundation/math/Unit_ExactPredicates.h"
#include "mesh/boolean/Unit_RTriaTypes.h"

class TXMLNode;

// The generator of the triangulator's shuffle: the outputs of std::mt19937
// seeded with Seed, from the first on again after every Restart. The
// triangulator restarts it for every face, and a face draws a few numbers
// only, so the first outputs are kept once per process and handed out from
// there; seeding or copying a generator's whole state per face cost more
// than the shuffle. Past the kept ones a generator of its own takes over.
class TRTriaShuffleRandom {
public:
    using result_type = std::mt19937::result_type;
    static constexpr result_type min() { return std::mt19937::min(); }
    static constexpr result_type max() { return std::mt19937::max(); }

    static constexpr uint32_t Seed = 0x52547269u;

    TRTriaShuffleRandom();
    result_type operator()();
    void Restart();

private:
    const std::vector<uint32_t>* FKept;
    size_t FNext = 0;
    std::unique_ptr<std::mt19937> FTail;
};

class TRTria {
public:
    // The library is not owned.
    explicit TRTria(TGMPLibrary* AGMP);
    ~TRTria();
    TRTria(const TRTria&) = delete;
    TRTria& operator=(const TRTria&) = delete;

    // The rationals stay the caller's and must outlive the triangulator;
    // their values are read here and must not change afterwards.
    int32_t AddPoint(PMPQ_Struct X, PMPQ_Struct Y, void* Data);
    // Raises Exception "invalid point id" for an id that names no point.
    int32_t AddSegment(int32_t IdA, int32_t IdB, void* Data);
    void Triangulate();
    // Inserts the next segment of the segment list, unshuffled.
    void InsertNextSegment();
    void Clear();

    int32_t TriangleCount() const { return static_cast<int32_t>(FTriangles.size()); }
    PRTriaTriangle GetTriangle(int32_t I) const { return FTriangles[static_cast<size_t>(I)]; }
    int32_t PointCount() const { return static_cast<int32_t>(FPoints.size()); }
    PRTriaPoint GetPoint(int32_t I) const { return FPoints[static_cast<size_t>(I)]; }
    int32_t SegmentCount() const { return static_cast<int32_t>(FSegments.size()); }
    PRTriaSegment GetSegment(int32_t I) const { return FSegments[static_cast<size_t>(I)]; }

    void SaveToXML(TXMLNode& Element) const;
    // Raises Exception "invalid point id" when a stored id is out of
    // sequence, and "invalid number" for a numerator or denominator that is
    // not a decimal integer or a zero denominator.
    void LoadFromXML(const TXMLNode& Element);

    // -1/+1 when x differs, -2/+2 when only y differs, 0 when equal.
    int32_t ComparePoints(const TRTriaPoint* A, const TRTriaPoint* B);
    // Positive above the segment, negative below, 0 on its line.
    int32_t Orientation(const TRTriaPoint* P, const TRTriaSegment* S);

private:
    template <typename T> class TPool {
    public:
        static constexpr int32_t BlockSize = 256;
        T* New(const T& Template)
        {
            if (FCount % BlockSize == 0) {
                const size_t block = static_cast<size_t>(FCount / BlockSize);
                if (block == FBlocks.size())
                    FBlocks.push_back(std::make_unique<T[]>(BlockSize));
            }
            T* r = &FBlocks[static_cast<size_t>(FCount / BlockSize)][static_cast<size_t>(FCount % BlockSize)];
            *r = Template;
            ++FCount;
            return r;
        }
        int32_t Count() const { return FCount; }
        void Clear() { FCount = 0; }

    private:
        std::vector<std::unique_ptr<T[]>> FBlocks;
        int32_t FCount = 0;
    };

    PRTriaTrap NewTrap();
    PRTriaNode NewNode(TNodeType Kind, void* Item);
    PRTriaNode NewLeaf(PRTriaTrap T);
    PRTriaSegment NewSegment(PRTriaPoint A, PRTriaPoint B, void* Data);
    void FreeTrap(PRTriaTrap T);
    void StartDecomposition();
    PRTriaTrap LocatePoint(PRTriaPoint P);
    PRTriaTrap LocateSegmentStart(PRTriaSegment S);
    void CheckCrossing(PRTriaSegment S, PRTriaSegment E);
    void FollowSegment(PRTriaSegment S);
    void SplitTrapezoids(PRTriaSegment S);
    void UpdateQueryStructure(PRTriaSegment S);
    void InsertSegment(PRTriaSegment S);
    void InsertIntoSingle(PRTriaSegment S, PRTriaTrap T);
    void ConnectIsolatedPoint(PRTriaPoint P);
    void AddTrapezoidDiagonals();
    void TriangulateMountains();
    void TriangulateMountain(uint8_t Direction);
    void Emit(PRTriaSegment A, PRTriaSegment B, PRTriaSegment C, uint8_t Direction);

    TGMPLibrary* FGMP;
    TExactPredicates FPredicates;
    std::unique_ptr<TMPQBuffer> FBuffer;
    PRTriaNode FRoot = nullptr;
    PRTriaTrap FFirstTrap = nullptr;
    std::vector<PRTriaPoint> FPoints;
    std::vector<PRTriaSegment> FSegments;
    std::vector<PRTriaSegment> FInsertionOrder;
    std::vector<PRTriaTriangle> FTriangles;
    std::vector<PRTriaTrap> FFreeTraps;
    TPool<TRTriaNode> FNodePool;
    TPool<TRTriaPoint> FPointPool;
    TPool<TRTriaSegment> FSegmentPool;
    TPool<TRTriaTrap> FTrapPool;
    TPool<TRTriaTriangle> FTrianglePool;
    int32_t FInserted = 0;
    PRTriaTrap FLeftCap = nullptr;
    PRTriaTrap FRightCap = nullptr;
    std::vector<PRTriaTrap> FAbove, FBelow, FCrossed;
    std::vector<PRTriaSegment> FChain;
    std::vector<PRTriaSegment> FStack;
    TRTriaShuffleRandom FRandom;
};
