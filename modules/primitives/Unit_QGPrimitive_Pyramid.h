#pragma once
// The pyramid: a regular n-sided pyramid, apex up or down, solid, hollow or
// a shell, built by the frustum of pyramid generator.

#include "modules/primitives/Unit_QGPrimitive_ConeBase.h"

class TQGPrimitive_FConeSPF_Pyramid : public TQGPrimitive_Entity_Frustum {
public:
    explicit TQGPrimitive_FConeSPF_Pyramid(TQGPrimitive_Handler* AHandler);
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;
};
