#pragma once
// The sphere: the ellipsoid with one radius, centred at (r, r, r).

#include "modules/primitives/Unit_QGPrimitive_EllipsoidBase.h"

class TQGPrimitive_Sphere : public TQGPrimitive_EllipsoidBase {
public:
    explicit TQGPrimitive_Sphere(TQGPrimitive_Handler* AHandler);
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;
};
