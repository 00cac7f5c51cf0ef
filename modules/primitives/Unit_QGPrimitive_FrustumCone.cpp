/*
 * Assembles the frustum of a cone as an entity: two radii with their diameter rows, a chord
 * tolerance, a solid/hollow/shell type and a wall. The edge count is kept on the entity, and the
 * volume and surface rows read it there, so they describe the polygonal solid. Registration order
 * matters, because later settings look up earlier ones by key while they are constructed. Meshing
 * is handed to the shared cone family code.
 */
#include "modules/primitives/Unit_QGPrimitive_FrustumCone.h"

#include <algorithm>

namespace {

// Falls back to 3, the smallest count SetEdgeCount accepts, when the entity is not a frustum.
int32_t EdgesOf(TQGPrimitive_Entity* E)
{
    auto* F = dynamic_cast<TQGPrimitive_Entity_Frustum*>(E);
    return F != nullptr ? F->GetEdgeCount() : 3;
}

// The order must match QGFrustumSolid, QGFrustumHollow and QGFrustumShell, because the list index
// is compared with those values directly.
const std::vector<std::string> cTypes{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW",
                                      "QGPRIMITIVE_DISPLAYITEM_SHELL"};

} // namespace

TQGPrimitive_ESF_Tolerance_FrustumCone::TQGPrimitive_ESF_Tolerance_FrustumCone(TQGPrimitive_Entity* AEntity,
                                                                               const std::string& AKey,
                                                                               float ADefault, float AMinimum,
                                                                               float AMaximum, int32_t ADecimals)
    : TQGPrimitive_ESF_Tolerance_ConeBase(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals)
{
    // Called from this constructor because, while the base constructor runs, virtual calls do not
    // yet reach this class's overrides.
    Initialise();
}

// Picks the smaller radius but passes over the zero of an apex: 60 and 100 give 60, while 0 and
// 100 give 100.
float TQGPrimitive_ESF_Tolerance_FrustumCone::RangeRadius()
{
    const float Rb = Entity->GetFloatSetting("radius_bottom", false), Rt = Entity->GetFloatSetting("radius_top", false);
    if (Rt == 0)
        return Rb;
    if (Rb == 0)
        return Rt;
    return std::min(Rt, Rb);
}

// Uses the larger radius because, at the same edge count, the chord deviation grows with the
// radius; an edge count that suits the wide end also suits the narrow one.
float TQGPrimitive_ESF_Tolerance_FrustumCone::EdgeRadius()
{
    return std::max(Entity->GetFloatSetting("radius_bottom", false), Entity->GetFloatSetting("radius_top", false));
}

float TQGPrimitive_EDII_Edges_FrustumCone::Radius()
{
    // Has to name the same radius as EdgeRadius, so that the edge row and the tolerance refer to
    // the same circle.
    return std::max(Entity->GetFloatSetting("radius_bottom", false), Entity->GetFloatSetting("radius_top", false));
}

int32_t TQGPrimitive_EDIF_Volume_FrustumCone::EdgeCount() { return EdgesOf(Entity); }

int32_t TQGPrimitive_EDIF_Surface_FrustumCone::EdgeCount() { return EdgesOf(Entity); }

TQGPrimitive_FrustumCone::TQGPrimitive_FrustumCone(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity_Frustum(AHandler, "frustumcone", "QGPRIMITIVE_FRUSTUMCONE_CAPTION",
                                  "QGPRIMITIVE_FRUSTUMCONE_DESCRIPTION", 128 + 256 * 64)
{
    SetIconName("qgprimitive_frustumcone");
    // Must come before the type setting is created and before anything asks for the type, since
    // both go through GetTypeKey.
    SetTypeKey("conetype");
    QGConeFamilyCommonRows(this, 0.003f, std::make_unique<TQGPrimitive_EDIF_EdgeLength_Frustum>(this, "height_partitions", 3));
    // Both default radii are above zero, which agrees with the entity's initial form of a true
    // frustum.
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_Radius_Frustum>(this, "radius_top", 60.0f, 0.001f, 10000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_RADIUS_TOP", "option_length")
        ->SetExpanded(false);
    // The key ties this row to the top radius, and the parent key places it under that radius row.
    QGFrustumItemRow(this,
                     std::make_unique<TQGPrimitive_EDIF_Diameter_Frustum>(this, "diameter_top", "radius_top",
                                                                          "QGPRIMITIVE_DISPLAYITEM_DIAMETER_TOP", 3),
                     "option_length", 0, "", true);
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_Radius_Frustum>(this, "radius_bottom", 100.0f, 0.001f, 10000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_RADIUS_BOTTOM", "option_length")
        ->SetExpanded(false);
    QGFrustumItemRow(this,
                     std::make_unique<TQGPrimitive_EDIF_Diameter_Frustum>(this, "diameter_bottom", "radius_bottom",
                                                                          "QGPRIMITIVE_DISPLAYITEM_DIAMETER_BOTTOM", 3),
                     "option_length", 0, "", true);
    // Registered after both radii, which RangeRadius and EdgeRadius read.
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_Tolerance_FrustumCone>(this, "tolerance", 1.0f, 0.001f, 5000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_TOLERANCE", "option_length")
        ->SetExpanded(false);
    QGFrustumItemRow(this, std::make_unique<TQGPrimitive_EDII_Edges_FrustumCone>(this), "option_general", 4,
                     "QGPRIMITIVE_DISPLAYITEM_COUNT", true);
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESSL_Type_Frustum>(this, GetTypeKey(), 0, cTypes),
                        "QGPRIMITIVE_DISPLAYITEM_TYPE", "option_general");
    // Comes after the radii and the type because its constructor already computes the maximum from
    // them. The row starts hidden to match the default type 0, solid; the type setter shows it
    // later.
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_WallThickness_Frustum>(this, "wallthickness", 10.0f, 0.001f, 5000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS", "option_length")
        ->SetVisible(false);
    QGFrustumComputedRows(this, std::make_unique<TQGPrimitive_EDIF_Volume_FrustumCone>(this, "entity", 3),
                          std::make_unique<TQGPrimitive_EDIF_Surface_FrustumCone>(this, "entity", 3));
    // The edge count follows the tolerance from the start.
    SetFloatSetting("tolerance", GetFloatSetting("tolerance", true), true);
}

void TQGPrimitive_FrustumCone::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    QGConeFamilyDelegate(this, TQGConeDelegate::FrustumCone, Mesh);
}
