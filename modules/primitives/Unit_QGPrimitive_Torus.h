#pragma once
// The torus: a round profile of radius "radius_profil" carried around a
// circle of radius "radius_torus", solid or hollow. The profile never gets
// wider than the ring and the wall never thicker than the profile.

#include "modules/primitives/Unit_QGPrimitive_TorusBase.h"

class TQGPrimitive_ESF_Radius_Torus : public TQGPrimitive_EntitySetting_Float {
public:
    TQGPrimitive_ESF_Radius_Torus(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                  float AMinimum, float AMaximum, int32_t ADecimals);
    // Twice the profile radius and a little more.
    float GetMinimum() override;
    // Shrinks the profile to fit, then lets the ring's edge count follow.
    void SetValue(float AValue) override;

private:
    float AbsoluteMinimum;
};

class TQGPrimitive_ESF_RadiusP_Torus : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    float Clamp(float AValue) override;
    // The wall thickness and a little more for the hollow torus.
    float GetMinimum() override;
    // Just below the ring radius.
    float GetMaximum() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_EDII_Edges_Torus : public TQGPrimitive_EDII_Edges_TorusBase {
public:
    using TQGPrimitive_EDII_Edges_TorusBase::TQGPrimitive_EDII_Edges_TorusBase;
    float KindRadius() override;
};

class TQGPrimitive_Torus : public TQGPrimitive_TorusBase {
public:
    explicit TQGPrimitive_Torus(TQGPrimitive_Handler* AHandler);
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;
};

// Rows of the ring shapes, shared by the torus units.
namespace torusrows {
TQGPrimitive_EntityDisplayItem* Group(TQGPrimitive_Entity* E, const char* Key, const char* CaptionKey);
TQGPrimitive_EntityDisplayItem* Setting(TQGPrimitive_Entity* E, std::unique_ptr<TQGPrimitive_EntitySetting> S,
                                        const char* Parent, const char* CaptionKey, const char* Icon,
                                        uint8_t UnitKind, const char* UnitText = "");
TQGPrimitive_EntityDisplayItem* Item(TQGPrimitive_Entity* E, std::unique_ptr<TQGPrimitive_EntityDisplayItem> I,
                                     const char* Icon, uint8_t UnitKind, const char* UnitText = "");
void Triangles(TQGPrimitive_Entity* E);
} // namespace torusrows
