#pragma once
// The integer sweep triangulation of the split caps, kept in a unit of its
// own: its sweep tree's node colours clash with the red-black tree's that
// the mesh headers bring in.

class TIntContours;
class TProgressHandler;

// Raises EPolyTria or EIntContours as the triangulation does.
void TriangulateFragmentCaps(TIntContours& Contours, TProgressHandler* Progress);
