#pragma once
// The records of the exact rational triangulator (Unit_RTria.h).

#include <cstdint>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_ExactPredicates.h"
#include "foundation/math/Unit_GMP.h"

enum class TNodeType : uint8_t { NTNone = 0, NTPoint = 1, NTSegment = 2, NTLeaf = 3 };

struct TRTriaNode;

struct TRTriaPoint {
    int32_t Id;
    // The caller's rationals; never owned.
    PMPQ_Struct X;
    PMPQ_Struct Y;
    void* Data;
    // Enclosures of X and Y, read once: every predicate of the sweep tests
    // points it has tested before.
    TExactInterval IX;
    TExactInterval IY;
};

struct TRTriaSegment {
    int32_t Id;
    TRTriaPoint* LeftPt;  // the smaller end in (x, y) order
    TRTriaPoint* RightPt; // the larger end
    bool Vertical;
    void* Data; // nil for the segments the triangulator adds
};

struct TRTriaTrap {
    int32_t Id;
    TRTriaSegment* Top;
    TRTriaSegment* Bottom;
    TRTriaPoint* LeftP;
    TRTriaPoint* RightP;
    TRTriaTrap* UpperLeft;
    TRTriaTrap* LowerLeft;
    TRTriaTrap* UpperRight;
    TRTriaTrap* LowerRight;
    // While a segment is inserted: 1 when it leaves above RightP, 2 below.
    uint8_t Pass;
    TRTriaNode* Sink;
    TRTriaTrap* Prev;
    TRTriaTrap* Next;
};

struct TRTriaNode {
    TNodeType Kind;
    TRTriaNode* First;  // left of a point, above a segment
    TRTriaNode* Second; // right of a point, below a segment
    void* Item;         // the point, segment or trapezoid
};

// Corners: E3/E1, E1/E2, E2/E3 in that order run clockwise.
struct TRTriaTriangle {
    TRTriaSegment* E1;
    TRTriaSegment* E2;
    TRTriaSegment* E3;
};

using PRTriaPoint = TRTriaPoint*;
using PRTriaSegment = TRTriaSegment*;
using PRTriaTrap = TRTriaTrap*;
using PRTriaNode = TRTriaNode*;
using PRTriaTriangle = TRTriaTriangle*;

class ERTria : public Exception {
public:
    explicit ERTria(const std::string& Msg) : Exception(Msg) {}
};
