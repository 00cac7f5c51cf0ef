/*
 * Sets up the cone as a list of linked settings and computed rows, and leaves its geometry to the
 * shared cone family code. Rows are added in dependency order, because the constructors of later
 * settings read the height, radius and type.
 */
#include "modules/primitives/Unit_QGPrimitive_Cone.h"

namespace {

// The stored setting is the index into this list, which is compared with the QGFrustum type
// constants, so the order must match them.
const std::vector<std::string> cTypes{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW",
                                      "QGPRIMITIVE_DISPLAYITEM_SHELL"};
// Index 0 puts the radius at the bottom and the apex on top; index 1 swaps them.
const std::vector<std::string> cDirections{"QGPRIMITIVE_DISPLAYITEM_DIRECTION_UP",
                                           "QGPRIMITIVE_DISPLAYITEM_DIRECTION_DOWN"};

} // namespace

TQGPrimitive_FConeSPF_Cone::TQGPrimitive_FConeSPF_Cone(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity_Frustum(AHandler, "cone", "QGPRIMITIVE_CONE_CAPTION", "QGPRIMITIVE_CONE_DESCRIPTION",
                                  216 + 256 * 87)
{
    SetIconName("qgprimitive_cone");
    SetTypeKey("conetype");
    // The edge length item is created before the radius exists, which works because it reads the
    // radius on demand.
    QGConeFamilyCommonRows(this, 0.003f, std::make_unique<TQGPrimitive_EDIF_EdgeLength_ConeSPF>(this, 3));
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_Radius_ConeSPF>(this, "radius", 80.0f, 0.003f, 10000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_RADIUS", "option_length")
        ->SetExpanded(false);
    QGFrustumItemRow(this, std::make_unique<TQGPrimitive_EDIF_Diameter_ConeSPF>(this, 3), "option_length", 0, "", true);
    // Must follow the radius row: the limits come from it, so radius 80 gives a maximum of 40. The
    // default 0.5 then gives 28 edges.
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_Tolerance_ConeSPF>(this, "tolerance", 0.5f, 0.001f, 5000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_TOLERANCE", "option_length")
        ->SetExpanded(true);
    QGFrustumItemRow(this, std::make_unique<TQGPrimitive_EDII_Edges_ConeSPF>(this), "option_general", 4,
                     "QGPRIMITIVE_DISPLAYITEM_COUNT", true);
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESSL_Type_ConeSPF>(this, GetTypeKey(), 0, cTypes),
                        "QGPRIMITIVE_DISPLAYITEM_TYPE", "option_general");
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_EntitySetting_StringList>(this, "conedirection", 0, cDirections),
                        "QGPRIMITIVE_DISPLAYITEM_DIRECTION", "option_general");
    // Must follow height, radius and type, which its limits read. It starts hidden because the
    // default type is solid.
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_WallThickness_ConeSPF>(this, "wallthickness", 10.0f, 0.001f, 5000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS", "option_length")
        ->SetVisible(false);
    QGFrustumComputedRows(this, std::make_unique<TQGPrimitive_EDIF_Volume_ConeSPF>(this, "entity", 3),
                          std::make_unique<TQGPrimitive_EDIF_Surface_ConeSPF>(this, "entity", 3));
    // The edge count follows the tolerance from the start, not only once
    // stored values have been loaded.
    SetFloatSetting("tolerance", GetFloatSetting("tolerance", true), true);
}

void TQGPrimitive_FConeSPF_Cone::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    // The Cone kind reads "conedirection" and takes the edge count derived from the tolerance.
    QGConeFamilyDelegate(this, TQGConeDelegate::Cone, Mesh);
}
