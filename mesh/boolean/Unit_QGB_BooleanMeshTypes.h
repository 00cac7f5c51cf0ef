#pragma once
// The records of the boolean mesh and of its component graph. Every record
// lives in a paged pool of its owner and never moves, so the pointers between
// them stay valid for the owner's life; a record's Index is its insertion
// count.

#include <cstdint>

#include "foundation/math/Unit_GMP.h"

struct TIntegerEdge;
struct TQGB_BooleanEdge;
struct TQGB_BooleanFace;
struct TQGB_Component;

struct TQGB_BooleanPointEdgeLink {
    TQGB_BooleanEdge* Edge;
    TQGB_BooleanPointEdgeLink* Next;
};

struct TQGB_BooleanEdgeFaceLink {
    TQGB_BooleanFace* Face;
    TQGB_BooleanEdgeFaceLink* Next;
};

// An exact point of the arrangement; unique by its coordinates.
struct TQGB_BooleanPoint {
    TMPQNumber x, y, z;
    TQGB_BooleanPointEdgeLink* EdgeList; // newest first
    int32_t Index;
};

struct TQGB_BooleanEdge {
    TQGB_BooleanPoint* A;
    TQGB_BooleanPoint* B;
    TQGB_BooleanEdgeFaceLink* FaceList; // newest first
    // The integer-mesh edge this edge is a piece of; set by the
    // retriangulation, nil otherwise.
    TIntegerEdge* IntegerEdge;
    int32_t Index;
};

struct TQGB_BooleanFace {
    // In the face's cyclic order: the corners are the end of Edge1 not on
    // Edge2, the point Edge1 and Edge2 share, and the end of Edge2 not on
    // Edge1.
    TQGB_BooleanEdge* Edge1;
    TQGB_BooleanEdge* Edge2;
    TQGB_BooleanEdge* Edge3;
    TQGB_BooleanFace* NextInSource;
    TQGB_Component* Component; // nil until Prepare
    // The index of the integer face the sub-face lies in (>= 0), or minus
    // the id of its coplanar patch (< 0). Next to Index, so that the record
    // has no padding.
    int32_t Source;
    int32_t Index;
};

struct TQGB_ComponentLink;
struct TQGB_Shell;

// A maximal patch of faces joined across two-face edges, with the winding
// numbers in front of and behind its faces.
struct TQGB_Component {
    TQGB_BooleanFace* SeedFace;
    TQGB_ComponentLink* Links; // newest first
    int32_t Index;
    TQGB_Shell* Shell;
    int32_t Front;
    int32_t Back;
    int32_t Classified;
};

// Two components meeting at a crossing edge; Twin is the same link seen from
// Other.
struct TQGB_ComponentLink {
    TQGB_Component* Other;
    TQGB_BooleanEdge* Edge;
    TQGB_ComponentLink* Twin;
    TQGB_ComponentLink* Next;
};

// Everything reachable from the seed face across any edge.
struct TQGB_Shell {
    int32_t Index;
    TQGB_BooleanFace* SeedFace;
};
