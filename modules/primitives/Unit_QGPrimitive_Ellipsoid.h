#pragma once
// The ellipsoid: semi-axes along x, y and z, solid or hollow (the inner
// surface has every semi-axis reduced by the wall), inside the box from the
// origin to twice the semi-axes.

#include "modules/primitives/Unit_QGPrimitive_EllipsoidBase.h"

class TQGPrimitive_Ellipsoid : public TQGPrimitive_EllipsoidBase {
public:
    explicit TQGPrimitive_Ellipsoid(TQGPrimitive_Handler* AHandler);
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;
};

// The rows 7 to 13 the sphere and the ellipsoid share, after their radii.
void RegisterEllipsoidCommonRows(TQGPrimitive_EllipsoidBase* Shape);
// A radius setting with its row and its diameter row.
void RegisterEllipsoidRadius(TQGPrimitive_EllipsoidBase* Shape, const char* RadiusKey, float Default,
                             const char* RadiusCaption, const char* DiameterKey, const char* DiameterCaption);
