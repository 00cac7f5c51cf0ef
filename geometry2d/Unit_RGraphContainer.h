#pragma once
// The exact graph container: coordinates are GMP rationals held by
// reference, compared exactly; points merge only when exactly equal. Point
// coordinates are rationals the caller takes from the container's rational
// pool and are never freed by the container; the dx and dy rationals of the
// line data are taken from the same pool and stay there until the pool
// itself is cleared or freed.

#include <string>

#include "foundation/math/Unit_MPQHeap.h"
#include "geometry2d/Unit_GraphContainer.h"
#include "geometry2d/Unit_RGC_LineDataHeap.h"
#include "geometry2d/Unit_RGC_LineHeap.h"
#include "geometry2d/Unit_RGC_PointHeap.h"
#include "geometry2d/Unit_RGC_TriangleHeap.h"

struct TRGraphContainerTypes {
    using TCoord = PMPQ_Struct;
    using TPointHeap = TRGCPointHeap;
    using TLineHeap = TRGCLineHeap;
    using TLineDataHeap = TRGCLineDataHeap;
    using TTriangleHeap = TRGCTriangleHeap;
};

extern template class TGraphContainer<TRGraphContainerTypes>;

class TRGraphContainer : public TGraphContainer<TRGraphContainerTypes> {
public:
    explicit TRGraphContainer(TMPQHeap* Pool);

    // Ends and orientation, then the exact dx and dy.
    void UpdateLineData(int32_t Id) override;
    // The sign of the exact comparison.
    int32_t CompareCoordinates(const PMPQ_Struct& A, const PMPQ_Struct& B) const override;

    // Debugging aid: writes the points (numerator and denominator of x and
    // y) and lines to "RGraph-<yyyymmdd-hhnnss>-<UUID>.xml" in the temporary
    // folder; returns the file's path. A file that cannot be written raises
    // the stream's create error.
    std::string SaveDebugXML() const;

    TMPQHeap* Pool() const { return FPool; }
    TGMPLibrary* Library() const { return FLibrary; }

private:
    TMPQHeap* FPool;
    TGMPLibrary* FLibrary;
};
