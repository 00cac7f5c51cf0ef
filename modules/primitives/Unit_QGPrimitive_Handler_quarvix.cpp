#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"

#include "modules/primitives/Unit_QGPrimitive_Box.h"
#include "modules/primitives/Unit_QGPrimitive_Ellipsoid.h"
#include "modules/primitives/Unit_QGPrimitive_MengerSponge.h"
#include "modules/primitives/Unit_QGPrimitive_SierpinskiPyramid.h"
#include "modules/primitives/Unit_QGPrimitive_Sphere.h"

TQGPrimitive_Handler_quarvix::TQGPrimitive_Handler_quarvix()
{
    // Each shape keeps its row of the table: new shapes go in at their place.
    RegisterPrimitive(std::make_unique<TQGPrimitive_Box>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_Ellipsoid>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_Sphere>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_MengerSponge>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_SierpinskiPyramid>(this));
}
