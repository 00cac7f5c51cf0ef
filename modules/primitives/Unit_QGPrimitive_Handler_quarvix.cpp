#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"

#include "modules/primitives/Unit_QGPrimitive_Box.h"
#include "modules/primitives/Unit_QGPrimitive_Cone.h"
#include "modules/primitives/Unit_QGPrimitive_Cylinder.h"
#include "modules/primitives/Unit_QGPrimitive_FrustumCone.h"
#include "modules/primitives/Unit_QGPrimitive_FrustumPyramid.h"
#include "modules/primitives/Unit_QGPrimitive_Pyramid.h"

TQGPrimitive_Handler_quarvix::TQGPrimitive_Handler_quarvix()
{
    // Each shape keeps its row of the table: new shapes go in at their place.
    RegisterPrimitive(std::make_unique<TQGPrimitive_Box>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_FConeSPF_Pyramid>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_FrustumPyramid>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_FConeSPF_Cylinder>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_FConeSPF_Cone>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_FrustumCone>(this));
}
