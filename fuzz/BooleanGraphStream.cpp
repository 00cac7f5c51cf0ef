// Feeds arbitrary bytes to the boolean graph's edge stream reader, then
// computes crossings and windings, keeps the union boundary and traces it.
// Each step either works or raises an exception (a broken record, an
// overflow); it never crashes or hangs, and tracing uses every kept edge
// at most once.
#include <cstddef>
#include <cstdint>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_Stream.h"
#include "slice/model/Unit_QGS_BooleanGraph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // 340 records: crossings grow with the square of the edges.
    if (Size > 340 * TBooleanGraph::StreamRecordSize) {
        return 0;
    }
    TMemoryStream s;
    s.WriteBuffer(Data, static_cast<int64_t>(Size));
    s.SetPosition(0);
    TBooleanGraph g;
    try {
        g.LoadFromStream(s);
    } catch (const Exception&) {
    }
    try {
        g.CalculateIntersections(false);
        g.KeepUnionBoundary();
        g.ClearMarks();
        int32_t mark = 1;
        int64_t traced = 0;
        for (PBooleanGraphEdge e = g.FirstEdge(); e != nullptr; e = g.NextEdge()) {
            if (!e->Alive || e->Mark != 0) {
                continue;
            }
            TFastPointerList list(64);
            g.TraceContour(e, list, mark++);
            traced += list.Count();
            if (traced > 2 * static_cast<int64_t>(g.GetEdgeCount()) + mark) {
                __builtin_trap();
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
