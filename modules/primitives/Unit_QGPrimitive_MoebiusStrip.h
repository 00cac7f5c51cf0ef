#pragma once
// The Moebius strip: a flat band of zero thickness carried once around an
// ellipse while it turns about it by "turns" half turns. One half turn gives
// the one-sided strip, an even number a two-sided twisted ring, none a flat
// annulus. The surface is open: its border edges lie on one triangle each.

#include "modules/primitives/Unit_QGPrimitive_Handler.h"

class TQGPrimitive_ESF_Radius_MoebiusStrip : public TQGPrimitive_EntitySetting_Float {
public:
    TQGPrimitive_ESF_Radius_MoebiusStrip(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                         float AMinimum, float AMaximum, int32_t ADecimals);
    // Half the band width.
    float GetMinimum() override;

private:
    float AbsoluteMinimum;
};

class TQGPrimitive_ESF_BandWidth_MoebiusStrip : public TQGPrimitive_EntitySetting_Float {
public:
    TQGPrimitive_ESF_BandWidth_MoebiusStrip(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                            float AMinimum, float AMaximum, int32_t ADecimals);
    // Twice the smaller radius; once lowered it does not grow back.
    float GetMaximum() override;
};

class TQGPrimitive_ESI_TangEdges_MoebiusStrip : public TQGPrimitive_EntitySetting_Integer {
public:
    using TQGPrimitive_EntitySetting_Integer::TQGPrimitive_EntitySetting_Integer;
    // Three more than the half turns.
    int32_t GetMinimum() override;
};

class TQGPrimitive_ESI_Turns_MoebiusStrip : public TQGPrimitive_EntitySetting_Integer {
public:
    using TQGPrimitive_EntitySetting_Integer::TQGPrimitive_EntitySetting_Integer;
    void SetValue(int32_t AValue) override;
};

class TQGPrimitive_EDIF_Diameter_MoebiusStrip : public TQGPrimitive_EntityDisplayItem_Float {
public:
    TQGPrimitive_EDIF_Diameter_MoebiusStrip(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                            const std::string& AParentKey, const std::string& ACaptionKey,
                                            int32_t ADecimals);
    float GetValue() override;
    void SetValue(float AValue) override;

private:
    std::string RadiusKey;
};

class TQGPrimitive_MoebiusStrip : public TQGPrimitive_Entity {
public:
    explicit TQGPrimitive_MoebiusStrip(TQGPrimitive_Handler* AHandler);
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;
};
