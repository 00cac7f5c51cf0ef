/*
 * Implements the parts of settings and computed rows that several shapes share. The triangle
 * length asks its subclass for the upper limit whenever it clamps or reports it, so the range
 * follows the shape. The volume and surface rows turn an edited value into a factor for the
 * shape's lengths, which the subclass applies.
 */
#include "modules/primitives/Unit_QGPrimitive_Settings.h"

#include <cmath>

TQGPrimitive_ESF_TriangleLength::TQGPrimitive_ESF_TriangleLength(TQGPrimitive_Entity* AEntity,
                                                                 const std::string& AKey, float ADefault,
                                                                 float AMinimum, float AMaximum, int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals)
{
}

void TQGPrimitive_ESF_TriangleLength::Initialise()
{
    Minimum = AdjustMinimum(Minimum);
    SetMaximum(ComputeMaximum());
}

float TQGPrimitive_ESF_TriangleLength::Clamp(float AValue)
{
    // Refreshed first, since the shape's dimensions may have changed since the last call.
    Maximum = ComputeMaximum();
    return TQGPrimitive_EntitySetting_Float::Clamp(AValue);
}

float TQGPrimitive_ESF_TriangleLength::GetMaximum()
{
    Maximum = ComputeMaximum();
    return Maximum;
}

TQGPrimitive_EDII_Triangles::TQGPrimitive_EDII_Triangles(TQGPrimitive_Entity* AEntity, const std::string& AParentKey)
    : TQGPrimitive_EntityDisplayItem_Integer(AEntity, "triangles", AParentKey, "QGPRIMITIVE_DISPLAYITEM_TRIANGLES")
{
    Options.Enabled = false;
}

int32_t TQGPrimitive_EDII_Triangles::GetValue() { return Entity->TriangleCount; }

TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume(TQGPrimitive_Entity* AEntity, const std::string& AParentKey,
                                                   int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, "volume", AParentKey, "QGPRIMITIVE_DISPLAYITEM_VOLUME", ADecimals)
{
}

float TQGPrimitive_EDIF_Volume::ScaleFactor(float NewValue, float CurrentValue)
{
    // Volume grows with the cube of length: 8 times the volume gives factor 2. CurrentValue must
    // not be zero.
    return static_cast<float>(std::pow(static_cast<long double>(NewValue) / CurrentValue, 1.0L / 3.0L));
}

TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface(TQGPrimitive_Entity* AEntity, const std::string& AParentKey,
                                                     int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, "surface", AParentKey, "QGPRIMITIVE_DISPLAYITEM_SURFACE",
                                           ADecimals)
{
}

float TQGPrimitive_EDIF_Surface::ScaleFactor(float NewValue, float CurrentValue)
{
    // Area grows with the square of length, so 4 times the surface gives factor 2. The current
    // value must not be zero here either.
    return static_cast<float>(std::sqrt(static_cast<long double>(NewValue) / CurrentValue));
}
