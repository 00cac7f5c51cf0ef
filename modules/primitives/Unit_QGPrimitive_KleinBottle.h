#pragma once
// The Klein bottle: a closed tube of varying radius swept along a closed
// planar curve with a cusp at its bottom; the last ring joins the first with
// its points in reverse order, so that no border remains. The user sets the
// height, the radius of the opening, the neck as a percentage of that radius
// and the two ring counts.

#include "modules/primitives/Unit_QGPrimitive_Handler.h"

class TQGPrimitive_EDIF_Diameter_KleinBottle : public TQGPrimitive_EntityDisplayItem_Float {
public:
    using TQGPrimitive_EntityDisplayItem_Float::TQGPrimitive_EntityDisplayItem_Float;
    float GetValue() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_KleinBottle : public TQGPrimitive_Entity {
public:
    explicit TQGPrimitive_KleinBottle(TQGPrimitive_Handler* AHandler);
    // A height equal to the opening radius leaves the curve no size: the
    // build is refused with "QGPRIMITIVE_MESSAGE_KLEINBOTTLEHEIGHT".
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;
};
