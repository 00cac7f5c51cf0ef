#pragma once
// Records of the sweep-line segment intersection, written once over the
// coordinate type (doubles, or references to GMP rationals).

#include <cstdint>

// A position of the sweep: a graph point (Id its index) or a crossing that
// is not yet a graph point (Id -1).
template <typename TCoord>
struct TLSIEventRecord {
    int32_t Id;
    TCoord X;
    TCoord Y;
};

template <typename TCoord>
struct TLSIEventListNodeRecord {
    TLSIEventRecord<TCoord>* Event;
    TLSIEventListNodeRecord* Next;
};

// One graph line in a list (-1 once freed); one record type for both variants.
struct TLSILineListNode {
    int32_t Line;
    TLSILineListNode* Next;
};
using PLSILineListNode = TLSILineListNode*;
