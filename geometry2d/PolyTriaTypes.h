#pragma once
// Records and the error class of the integer sweep triangulation.

#include <cstdint>

#include "foundation/containers/Unit_Exception.h"
#include "geometry2d/Unit_IntContours.h"

class EPolyTria : public Exception {
public:
    using Exception::Exception;
};

// Kind of a corner in the monotone decomposition sweep.
enum class TNodeType : uint8_t { None, pStart, pEnd, pRegular, pSplit, pMerge };

// Attached to a node through its Data1.
struct TNodeData {
    TNodeType Type;
    // -1 unset; inside one monotone face 1 (left chain), 2 (right chain) or
    // 0 (top or bottom node).
    int32_t Chain;
    PIntEdge Edge; // the half-edge leaving the node in the face being worked on
};
using PNodeData = TNodeData*;

// Attached to a half-edge through its Data1.
struct TEdgeData {
    PIntEdge Prev;    // the half-edge before it in its loop
    PIntNode Helper;  // helper node of the sweep; null until set
};
using PEdgeData = TEdgeData*;
