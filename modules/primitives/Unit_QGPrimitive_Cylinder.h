#pragma once
// The cylinder: a prism whose number of sides follows a chord tolerance,
// solid, hollow (closed cavity) or a shell open at both ends.

#include "modules/primitives/Unit_QGPrimitive_ConeBase.h"

class TQGPrimitive_EDIF_EdgeLength_Cylinder : public TQGPrimitive_EDIF_EdgeLength_ConeSPF {
public:
    using TQGPrimitive_EDIF_EdgeLength_ConeSPF::TQGPrimitive_EDIF_EdgeLength_ConeSPF;
    // The height: the side of a cylinder is vertical.
    float SideLength() override;
};

class TQGPrimitive_ESF_WallThickness_Cylinder : public TQGPrimitive_ESF_WallThickness_ConeSPF {
public:
    TQGPrimitive_ESF_WallThickness_Cylinder(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                            float AMinimum, float AMaximum, int32_t ADecimals);
    float WallMaximum() override;
    void SizeMinima(int32_t T, float W, float& MinH, float& MinR) override;
};

class TQGPrimitive_EDIF_Volume_Cylinder : public TQGPrimitive_EDIF_Volume {
public:
    using TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume;
    float GetValue() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_EDIF_Surface_Cylinder : public TQGPrimitive_EDIF_Surface {
public:
    using TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface;
    float GetValue() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_FConeSPF_Cylinder : public TQGPrimitive_Entity_Frustum {
public:
    explicit TQGPrimitive_FConeSPF_Cylinder(TQGPrimitive_Handler* AHandler);
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;
};
