/*
 * Triangulates the given contours in place; the triangles are read from Contours afterwards.
 */
#include "mesh/repair/Unit_FragmentCapTria.h"

#include "geometry2d/PolyTria.h"

void TriangulateFragmentCaps(TIntContours& Contours, TProgressHandler* Progress)
{
    TPolyTria Tria(&Contours);
    if (Progress != nullptr)
        Tria.SetProgressHandler(Progress);
    Tria.Triangulate();
}
