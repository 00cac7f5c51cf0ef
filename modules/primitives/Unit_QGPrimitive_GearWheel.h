#pragma once
// The gear wheel: a straight spur gear with involute teeth of pressure
// angle 20 degrees, extruded to a thickness, with a polygonal centre hole.
// Module, teeth and pitch diameter stay consistent (pitch diameter = teeth x
// module, rounded up to whole teeth); the hole stays inside the tooth roots.

#include <cstdint>

#include "modules/primitives/Unit_QGPrimitive_Handler.h"

class TQGPrimitive_Module : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

class TQGPrimitive_Teeth : public TQGPrimitive_EntitySetting_Integer {
public:
    using TQGPrimitive_EntitySetting_Integer::TQGPrimitive_EntitySetting_Integer;
    void SetValue(int32_t AValue) override;
};

class TQGPrimitive_PitchDiameter : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

class TQGPrimitive_RadiusHole : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

// The largest hole radius of a gear of pitch diameter D, module M and
// bottom clearance factor F: 0.45 D, and below the root radius, so that the
// hole never reaches the root lands.
float GearHoleLimit(float D, float M, float F);

// The gear's surface written into Mesh, without checking the hole against
// the roots.
void BuildGearWheelMesh(TQGM_VirtualMesh& Mesh, float Module, int32_t Teeth, float HoleRadius, float Thickness,
                        float ClearanceFactor, const TQGPrimitive_BuildControl* Control = nullptr);

class TQGPrimitive_GearWheel : public TQGPrimitive_Entity {
public:
    explicit TQGPrimitive_GearWheel(TQGPrimitive_Handler* AHandler);
    // A hole radius above GearHoleLimit refuses the build with
    // "QGPRIMITIVE_MESSAGE_GEARHOLE".
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;

    // Set while teeth and pitch diameter assign each other.
    bool CouplingTeethDiameter = false;
};
