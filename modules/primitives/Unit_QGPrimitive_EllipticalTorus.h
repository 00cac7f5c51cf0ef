/*
 * Narrows the generic float settings, the torus edge row and the torus entity to a shape with two
 * half-axes per ellipse. The settings override range queries and setters of the float base, so the
 * limits passed at construction need not be the ones in force later. The entity is built from its
 * handler and writes its geometry into the mesh the caller hands to BuildMesh.
 */
#pragma once
// The elliptical torus: an elliptical profile (half-axes "radius_profil_x"
// radially, "radius_profil_z" vertically, turned by "rot_angle_profil")
// carried around an ellipse of half-axes "radius_torus_x" and
// "radius_torus_y", solid or hollow.

#include "modules/primitives/Unit_QGPrimitive_TorusBase.h"

class TQGPrimitive_ESF_Radius_EllipticalTorus : public TQGPrimitive_EntitySetting_Float {
public:
    // AbsoluteMinimum has no initialiser of its own, so this constructor must set it; the sibling
    // settings add no fields and can inherit theirs.
    TQGPrimitive_ESF_Radius_EllipticalTorus(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                            float AMinimum, float AMaximum, int32_t ADecimals);
    float GetMinimum() override;
    void SetValue(float AValue) override;

private:
    float AbsoluteMinimum;
};

class TQGPrimitive_ESF_RadiusPx_EllipticalTorus : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    float Clamp(float AValue) override;
    float GetMinimum() override;
    float GetMaximum() override;
    void SetValue(float AValue) override;
};

// Unlike the Px setting, this one keeps the inherited Clamp and bounds and changes only what a
// write does.
class TQGPrimitive_ESF_RadiusPz_EllipticalTorus : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

class TQGPrimitive_ESF_WallThickness_EllipticalTorus : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    float Clamp(float AValue) override;
    // Just below the smaller profile half-axis.
    float GetMaximum() override;
};

class TQGPrimitive_EDII_Edges_EllipticalTorus : public TQGPrimitive_EDII_Edges_TorusBase {
public:
    using TQGPrimitive_EDII_Edges_TorusBase::TQGPrimitive_EDII_Edges_TorusBase;
    float KindRadius() override;
};

class TQGPrimitive_Elliptical_Torus : public TQGPrimitive_TorusBase {
public:
    explicit TQGPrimitive_Elliptical_Torus(TQGPrimitive_Handler* AHandler);
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;
};
