#pragma once
// Settings and rows several shapes share: a triangle length whose range
// follows the shape's dimensions, and the computed rows for the triangle
// count, the volume and the surface area. Editing the volume or the surface
// scales the shape's lengths by the cube or square root of the ratio, which
// each shape's subclass does for its own lengths.

#include <cstdint>
#include <string>

#include "modules/primitives/Unit_QGPrimitive_Handler.h"

class TQGPrimitive_ESF_TriangleLength : public TQGPrimitive_EntitySetting_Float {
public:
    // The maximum argument is not used: the maximum is ComputeMaximum. The
    // most-derived class calls Initialise at the end of its constructor,
    // when the two hooks can run.
    TQGPrimitive_ESF_TriangleLength(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                    float AMinimum, float AMaximum, int32_t ADecimals);

    virtual float AdjustMinimum(float AMinimum) = 0;
    virtual float ComputeMaximum() = 0;

    float Clamp(float AValue) override;
    float GetMaximum() override;

protected:
    // Minimum := AdjustMinimum(minimum), then SetMaximum(ComputeMaximum).
    void Initialise();
};

class TQGPrimitive_EDII_Triangles : public TQGPrimitive_EntityDisplayItem_Integer {
public:
    // Key "triangles", not editable.
    TQGPrimitive_EDII_Triangles(TQGPrimitive_Entity* AEntity, const std::string& AParentKey);

    virtual bool IsEnabled() { return Options.Enabled; }
    virtual void Changed() {}
    // The entity's TriangleCount.
    int32_t GetValue() override;
    void SetValue(int32_t) override {}
};

class TQGPrimitive_EDIF_Volume : public TQGPrimitive_EntityDisplayItem_Float {
public:
    // Key "volume".
    TQGPrimitive_EDIF_Volume(TQGPrimitive_Entity* AEntity, const std::string& AParentKey, int32_t ADecimals);
    // (New / Current) ^ (1/3) in extended precision.
    virtual float ScaleFactor(float NewValue, float CurrentValue);
};

class TQGPrimitive_EDIF_Surface : public TQGPrimitive_EntityDisplayItem_Float {
public:
    // Key "surface".
    TQGPrimitive_EDIF_Surface(TQGPrimitive_Entity* AEntity, const std::string& AParentKey, int32_t ADecimals);
    // (New / Current) ^ (1/2) in extended precision.
    virtual float ScaleFactor(float NewValue, float CurrentValue);
};
