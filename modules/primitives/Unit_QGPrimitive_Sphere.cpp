/*
 * Builds the sphere as an ellipsoid whose three half-axes all come from the single radius setting,
 * with the diameter row tied to that radius.
 */
#include "modules/primitives/Unit_QGPrimitive_Sphere.h"

#include "modules/primitives/Unit_QGPrimitive_Ellipsoid.h"

TQGPrimitive_Sphere::TQGPrimitive_Sphere(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_EllipsoidBase(AHandler, "sphere", "QGPRIMITIVE_SPHERE_CAPTION", "QGPRIMITIVE_SPHERE_DESCRIPTION",
                                 16512)
{
    SetIconName("qgprimitive_sphere");
    RegisterEllipsoidRadius(this, "radius", 100.0f, "QGPRIMITIVE_DISPLAYITEM_RADIUS", "diameter",
                            "QGPRIMITIVE_DISPLAYITEM_DIAMETER");
    RegisterEllipsoidCommonRows(this);
}

void TQGPrimitive_Sphere::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    // The qualified call runs the entity's own step before any shape is added.
    TQGPrimitive_Entity::BuildMesh(Mesh);
    const float R = GetFloatSetting("radius", true);
    BuildEllipsoidMesh(Mesh, R, R, R);
}
