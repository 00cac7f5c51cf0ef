#pragma once
// The box: an axis-aligned cuboid with one corner at the origin, solid,
// hollow (a closed cavity behind walls of a given thickness) or with a
// rectangular through-hole along x, y or z. Its faces are rectangles that
// TQGPrimitive_Builder cuts to the triangle length. Editing the volume or
// the surface scales the whole box.

#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/Unit_QGPrimitive_Settings.h"

// Box types (the "boxtype" index).
enum : int32_t {
    QGBoxSolid = 0,
    QGBoxHollow = 1,
    QGBoxHoleX = 2,
    QGBoxHoleY = 3,
    QGBoxHoleZ = 4,
};

class TQGPrimitive_ESSL_Type_Box : public TQGPrimitive_EntitySetting_StringList {
public:
    using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
    // Shows the wall thickness row only for types with walls, then lets the
    // wall thickness rules run for the new type.
    void SetValue(int32_t Index) override;
};

class TQGPrimitive_ESF_WallThickness_Box : public TQGPrimitive_EntitySetting_Float {
public:
    TQGPrimitive_ESF_WallThickness_Box(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                       float AMinimum, float AMaximum, int32_t ADecimals);
    float Clamp(float AValue) override;
    float GetMaximum() override;
    // Raises the size minima to what the wall needs, then stores the wall.
    void SetValue(float AValue) override;

    // The largest wall the current sizes and type leave room for.
    float WallMaximum();
};

class TQGPrimitive_ESF_TriangleLength_Box : public TQGPrimitive_ESF_TriangleLength {
public:
    TQGPrimitive_ESF_TriangleLength_Box(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                        float AMinimum, float AMaximum, int32_t ADecimals);
    float AdjustMinimum(float AMinimum) override;
    float ComputeMaximum() override;
};

class TQGPrimitive_EDIF_Volume_Box : public TQGPrimitive_EDIF_Volume {
public:
    using TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume;
    float GetValue() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_EDIF_Surface_Box : public TQGPrimitive_EDIF_Surface {
public:
    using TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface;
    float GetValue() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_Box : public TQGPrimitive_Entity {
public:
    explicit TQGPrimitive_Box(TQGPrimitive_Handler* AHandler);
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;

    // The box's volume and surface area from the current settings.
    float ComputeVolume();
    float ComputeSurface();
    // Multiplies the sizes and the wall by F, in the order that keeps every
    // write inside the range the earlier ones left.
    void ScaleBy(float F);
};
