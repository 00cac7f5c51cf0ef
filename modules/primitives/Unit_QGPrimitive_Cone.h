#pragma once
// The cone: a pyramid whose number of sides follows a chord tolerance, apex
// up or down, solid, hollow or a shell.

#include "modules/primitives/Unit_QGPrimitive_ConeBase.h"

class TQGPrimitive_FConeSPF_Cone : public TQGPrimitive_Entity_Frustum {
public:
    explicit TQGPrimitive_FConeSPF_Cone(TQGPrimitive_Handler* AHandler);
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;
};
