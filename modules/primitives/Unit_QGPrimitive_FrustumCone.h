#pragma once
// The frustum of cone: two radii, a number of sides that follows a chord
// tolerance on the larger one; a zero radius at one end makes it a cone.

#include "modules/primitives/Unit_QGPrimitive_ConeBase.h"

class TQGPrimitive_ESF_Tolerance_FrustumCone : public TQGPrimitive_ESF_Tolerance_ConeBase {
public:
    TQGPrimitive_ESF_Tolerance_FrustumCone(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                           float AMinimum, float AMaximum, int32_t ADecimals);
    float RangeRadius() override;
    float EdgeRadius() override;
};

class TQGPrimitive_EDII_Edges_FrustumCone : public TQGPrimitive_EDII_Edges_ConeBase {
public:
    using TQGPrimitive_EDII_Edges_ConeBase::TQGPrimitive_EDII_Edges_ConeBase;
    float Radius() override;
};

class TQGPrimitive_EDIF_Volume_FrustumCone : public TQGPrimitive_EDIF_Volume_Frustum {
public:
    using TQGPrimitive_EDIF_Volume_Frustum::TQGPrimitive_EDIF_Volume_Frustum;
    int32_t EdgeCount() override;
};

class TQGPrimitive_EDIF_Surface_FrustumCone : public TQGPrimitive_EDIF_Surface_Frustum {
public:
    using TQGPrimitive_EDIF_Surface_Frustum::TQGPrimitive_EDIF_Surface_Frustum;
    int32_t EdgeCount() override;
};

class TQGPrimitive_FrustumCone : public TQGPrimitive_Entity_Frustum {
public:
    explicit TQGPrimitive_FrustumCone(TQGPrimitive_Handler* AHandler);
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;
};
