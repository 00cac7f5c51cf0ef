/*
 * Recovers a face's corners from its edges and hands them to the triangle projection as plain
 * points.
 */
#include "mesh/model/Unit_QGM_FaceBarycentric.h"

#include "mesh/model/Unit_QGM_Mesh.h"

void FaceBarycentric(const TMeshFace* Face, const TVector3f& q, TGF2DPoint& uv)
{
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    ProjectTriangleTo2D({v1->X, v1->Y, v1->Z}, {v2->X, v2->Y, v2->Z}, {v3->X, v3->Y, v3->Z}, q, uv);
}
