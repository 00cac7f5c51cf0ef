#pragma once
// Planar polygons with 32-bit integer corners as a half-edge structure of
// nodes, half-edges and faces. The interior of a face lies left of its
// half-edges (outer loops counter-clockwise, holes clockwise, each hole a face
// of its own). Boundary half-edges have no twin; diagonals come as twin pairs.
//
// A builder adds the nodes, one half-edge per side with Origin and Dest set,
// links Next and Prev around each loop, sets every node's Edge to the
// boundary half-edge leaving it (nothing here changes a node's Edge later;
// FindSector relies on it), adds a face with Edge set and calls SetLoopFace.
//
// Records come from blocks of 256 and are never freed one by one; the
// contours only grow, except that InsertDiagonal can remove a face.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Exception.h"

struct TIntNode;
struct TIntEdge;
struct TIntFace;
using PIntNode = TIntNode*;
using PIntEdge = TIntEdge*;
using PIntFace = TIntFace*;

struct TIntPos {
    int32_t x;
    int32_t y;
};

inline bool operator==(const TIntPos& a, const TIntPos& b)
{
    return a.x == b.x && a.y == b.y;
}

struct TIntNode {
    TIntPos Pos;
    int32_t Index;  // position in the node list
    PIntEdge Edge;  // one boundary half-edge leaving the node
    void* Data1;    // the triangulation keeps its node data here
    void* Data2;
};

struct TIntEdge {
    PIntNode Origin;
    PIntNode Dest;
    PIntEdge Prev;  // neighbours in the face loop
    PIntEdge Next;
    PIntEdge Twin;  // opposite half-edge of a diagonal; null on a boundary
    int32_t Index;  // position in the half-edge list
    PIntFace Face;
    void* Data1;    // the triangulation keeps its edge data here
    void* Data2;
};

struct TIntFace {
    PIntEdge Edge;  // one half-edge of its loop
    int32_t Id;
    void* Data1;
    void* Data2;
};

class EIntContours : public Exception {
public:
    using Exception::Exception;
};

// a - b in 32 bits, raising EIntOverflow when the difference does not fit.
inline int32_t CheckedSubInt32(int32_t a, int32_t b)
{
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) {
        throw EIntOverflow();
    }
    return r;
}

// a * b in 64 bits, raising EIntOverflow when the product does not fit.
inline int64_t CheckedMulInt64(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) {
        throw EIntOverflow();
    }
    return r;
}

// Octant 1..8 of a direction, counter-clockwise from the positive x axis
// (the zero vector falls into octant 2).
int32_t IntOctant(int64_t dx, int64_t dy);

// u.y*v.x < u.x*v.y: v lies counter-clockwise of u (within half a turn).
// Products are overflow-checked.
bool IntCrossLess(int64_t ux, int64_t uy, int64_t vx, int64_t vy);

class TIntContours {
public:
    TIntContours() = default;
    ~TIntContours() = default;
    TIntContours(const TIntContours&) = delete;
    TIntContours& operator=(const TIntContours&) = delete;

    // A node at (0, 0) with Index = node count, no Edge, no data.
    PIntNode AddNode();
    // A half-edge with every link null and Index = half-edge count.
    PIntEdge AddEdge();
    // A face with Id one above the last face's (0 for the first), no Edge.
    PIntFace AddFace();

    int32_t NodeCount() const { return static_cast<int32_t>(FNodes.size()); }
    int32_t EdgeCount() const { return static_cast<int32_t>(FEdges.size()); }
    int32_t FaceCount() const { return static_cast<int32_t>(FFaces.size()); }
    // By list position; EListError outside the list.
    PIntNode GetNode(int32_t i) const;
    PIntEdge GetEdge(int32_t i) const;
    PIntFace GetFace(int32_t i) const;

    // Sets Face of every half-edge of the loop that starts at Face->Edge.
    // Raises Exception "Infinite loop detected" when the loop is longer than
    // the number of half-edges.
    void SetLoopFace(PIntFace Face);
    // Takes the face out of the face list; its record is not recycled.
    void RemoveFace(PIntFace Face);

    // The half-edge ending at A after which a new half-edge A->B must follow
    // in its loop: the incoming half-edge whose reverse direction is the first
    // one counter-clockwise from A->B.
    PIntEdge FindSector(PIntNode A, PIntNode B);
    // Adds the twin pair A->B, B->A. Inside one face it splits the face: the
    // B->A loop becomes a new face (Id one above the last), unless the A->B
    // loop is strictly shorter, which then becomes the new face. Between two
    // loops it joins them (the loop at B loses its face).
    void InsertDiagonal(PIntNode A, PIntNode B);

private:
    template <typename T>
    struct TPool {
        std::vector<std::unique_ptr<T[]>> Blocks;
        std::vector<T*> Free;
        T* Take();
    };

    // 0..8, growing with the counter-clockwise angle from the reference
    // direction to d.
    int32_t RelativeOctant(int64_t dx, int64_t dy) const;
    // Whether the loop through H1 is strictly shorter than the one through H2.
    bool ShorterLoopIsFirst(PIntEdge H1, PIntEdge H2) const;

    // Scratch of FindSector: the reference direction and its octant.
    int32_t FRefDx = 0;
    int32_t FRefDy = 0;
    int32_t FRefOctant = 0;

    std::vector<PIntNode> FNodes;
    std::vector<PIntEdge> FEdges;
    std::vector<PIntFace> FFaces;

    static constexpr int32_t RecordsPerBlock = 256;
    TPool<TIntNode> FNodePool;
    TPool<TIntEdge> FEdgePool;
    TPool<TIntFace> FFacePool;
};
