#pragma once
// Records of the graph container, written once over the coordinate type:
// doubles in the floating-point variant (Unit_DGraphTypes.h), references to
// GMP rationals in the exact variant (Unit_RGraphTypes.h). Points, lines,
// line data and triangles live in element pools and are passed by reference.

#include <cstdint>

enum TLineOrientation : uint8_t { loNone = 0, loHorizontal = 1, loVertical = 2, loInclined = 3 };

template <typename TCoord>
struct TGraphPointRecord {
    int32_t Identifier; // index in the point table; -1 while being entered
    TCoord x;
    TCoord y;
};

// A line between two points, given by their identifiers in the order the
// line was created.
template <typename TCoord>
struct TGraphLineRecord {
    int32_t Identifier; // index in the line table; -1 while being entered and after removal
    int32_t FirstPoint;
    int32_t SecondPoint;
};

// Derived geometry of one line. The ends are ordered by the point order
// (x first, then y): FirstEnd is the smaller one.
template <typename TCoord>
struct TGraphLineDataRecord {
    TLineOrientation Orientation; // loVertical: equal x; loHorizontal: equal y; else loNone
    TGraphPointRecord<TCoord>* FirstEnd;
    TGraphPointRecord<TCoord>* SecondEnd;
    TGraphPointRecord<TCoord>* UpperEnd; // larger y; for a horizontal line the second end
    TGraphPointRecord<TCoord>* LowerEnd; // smaller y; for a horizontal line the first end
    TCoord dx;                           // SecondEnd.x - FirstEnd.x
    TCoord dy;                           // SecondEnd.y - FirstEnd.y
    TCoord Direction[2];                 // (dx, dy) / length; always null in the exact variant
};

// Three line identifiers that walk the triangle counter-clockwise (as the
// triangulation writes them).
template <typename TCoord>
struct TGraphTriangleRecord {
    int32_t Identifier;
    int32_t Lines[3];
};

// One slot of the point or line table.
template <typename TElement>
struct TGraphSlot {
    uint8_t Used; // bit 0 set while the identifier is in use
    TElement* Element;
    int32_t Data; // the caller's data value
};
