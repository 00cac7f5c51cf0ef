#pragma once
// Barycentric coordinates of a point relative to a mesh face: the planar
// projection of the triangle kit applied to the face's vertices in loop
// order (GetFaceNodes), so (0, 0) is V1, (1, 0) V2 and (0, 1) V3.

#include "foundation/math/Unit_Generic2DFloatGeometry.h"
#include "foundation/math/Unit_VectorTypes.h"

struct TMeshFace;

void FaceBarycentric(const TMeshFace* Face, const TVector3f& q, TGF2DPoint& uv);
