/*
 * Creates the shapes of the registry while a handler is being constructed and passes them one by
 * one to RegisterPrimitive. Each shape is built with a pointer to this handler and travels as a
 * temporary unique_ptr, so nothing is kept here after the call. Two handlers share no shape
 * objects, because each constructor run makes a fresh set; a setting changed on a shape of one
 * handler is therefore not a change to the other handler's shape.
 */
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"

#include "modules/primitives/Unit_QGPrimitive_Box.h"
#include "modules/primitives/Unit_QGPrimitive_Cone.h"
#include "modules/primitives/Unit_QGPrimitive_Cylinder.h"
#include "modules/primitives/Unit_QGPrimitive_Ellipsoid.h"
#include "modules/primitives/Unit_QGPrimitive_EllipticalTorus.h"
#include "modules/primitives/Unit_QGPrimitive_FrustumCone.h"
#include "modules/primitives/Unit_QGPrimitive_FrustumPyramid.h"
#include "modules/primitives/Unit_QGPrimitive_GearWheel.h"
#include "modules/primitives/Unit_QGPrimitive_Helix.h"
#include "modules/primitives/Unit_QGPrimitive_KleinBottle.h"
#include "modules/primitives/Unit_QGPrimitive_MengerSponge.h"
#include "modules/primitives/Unit_QGPrimitive_MoebiusStrip.h"
#include "modules/primitives/Unit_QGPrimitive_Nut.h"
#include "modules/primitives/Unit_QGPrimitive_Pyramid.h"
#include "modules/primitives/Unit_QGPrimitive_Screw.h"
#include "modules/primitives/Unit_QGPrimitive_SierpinskiPyramid.h"
#include "modules/primitives/Unit_QGPrimitive_Sphere.h"
#include "modules/primitives/Unit_QGPrimitive_Torus.h"

// The base class is fully built before this body runs, so its RegisterPrimitive can be used here
// and the shapes can take this as their handler. A new shape needs its header among the includes
// and one call below, at the position it should take.
TQGPrimitive_Handler_quarvix::TQGPrimitive_Handler_quarvix()
{
    // The order is the order of the primitive list.
    RegisterPrimitive(std::make_unique<TQGPrimitive_Box>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_FConeSPF_Pyramid>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_FrustumPyramid>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_FConeSPF_Cylinder>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_FConeSPF_Cone>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_FrustumCone>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_Sphere>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_Ellipsoid>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_Torus>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_Elliptical_Torus>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_Helix>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_Screw>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_Nut>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_GearWheel>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_MoebiusStrip>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_KleinBottle>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_MengerSponge>(this));
    RegisterPrimitive(std::make_unique<TQGPrimitive_SierpinskiPyramid>(this));
}
