#pragma once
// Records of the trapezoidation, written once over the coordinate type of
// the graph they work on (Unit_DSeidelTriaTypes.h, Unit_RSeidelTriaTypes.h).

#include <cstdint>

#include "foundation/containers/Unit_Exception.h"
#include "geometry2d/Unit_GraphTypes.h"

// The failures of the trapezoidation: "Point on line", "Line on line",
// "Illegal tree node type". The object and the graph are unusable afterwards.
class ESTria : public Exception {
public:
    using Exception::Exception;
};

enum TSTNodeType : uint8_t { ntNone = 0, ntPoint = 1, ntLine = 2, ntLeaf = 3 };

template <typename TCoord>
struct TSTriaTrapRecord;

// A node of the search structure.
template <typename TCoord>
struct TSTriaNodeRecord {
    TSTNodeType Kind;
    // ntPoint: points smaller than the node's point; ntLine: above the line.
    TSTriaNodeRecord* FirstChild;
    // ntPoint: points greater than or equal; ntLine: below or on the line.
    TSTriaNodeRecord* SecondChild;
    // ntPoint: a point record; ntLine: a line record; ntLeaf: a trapezoid.
    void* Data;
};

template <typename TCoord>
struct TSTriaTrapRecord {
    int32_t Identifier; // index in the trapezoid table; -1 in the empty record
    uint8_t PassMark;   // while a line is threaded: 1 = above the right point, 2 = below
    TGraphPointRecord<TCoord>* LeftPoint;  // null: unbounded to the left
    TGraphPointRecord<TCoord>* RightPoint; // null: unbounded to the right
    TGraphLineRecord<TCoord>* Top;         // null: unbounded above
    TGraphLineRecord<TCoord>* Bottom;      // null: unbounded below
    TSTriaTrapRecord* UpperLeft;           // across the left wall above the left point
    TSTriaTrapRecord* LowerLeft;           // across the left wall below the left point
    TSTriaTrapRecord* UpperRight;
    TSTriaTrapRecord* LowerRight;
    TSTriaNodeRecord<TCoord>* Leaf; // the ntLeaf node holding this trapezoid
};

// Uniform in 0 .. N - 1 from the trapezoidation's generator, whose state
// lives as long as the thread and is never reseeded.
int32_t SeidelTriaRandom(int32_t N);
