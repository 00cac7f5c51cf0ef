/*
 * Registers the settings and rows of the cylinder and computes its volume, surface and wall
 * limits. Volume and surface are not stored: their rows share one routine that measures the prism
 * with its current edge count, not the ideal circle. Typing a volume or a surface goes the other
 * way and scales the shape. The wall limits depend on height, radius and type, so those settings
 * are registered before the wall. The mesh is left to QGConeFamilyDelegate.
 */
#include "modules/primitives/Unit_QGPrimitive_Cylinder.h"

#include <algorithm>
#include <cmath>

namespace {

using LD = long double;

// An entity outside the frustum family counts as solid. The wall limit, which also runs while the
// shape is being constructed, passes false for Raise; the volume and surface pass true.
int32_t TypeOf(TQGPrimitive_Entity* E, bool Raise)
{
    auto* F = dynamic_cast<TQGPrimitive_Entity_Frustum*>(E);
    return F != nullptr ? E->GetStringListSetting(F->GetTypeKey(), Raise) : QGFrustumSolid;
}

void CylinderQuantities(TQGPrimitive_Entity* E, LD& V, LD& S)
{
    auto* F = dynamic_cast<TQGPrimitive_Entity_Frustum*>(E);
    const LD N = F != nullptr ? F->GetEdgeCount() : 3;
    const TQGFrustumPolygon P{N};
    const LD H = E->GetFloatSetting("sizez", true), R = E->GetFloatSetting("radius", true),
             W = E->GetFloatSetting("wallthickness", true);
    V = H * P.Area(R);
    // Two end faces, then N sides, each twice HalfSide wide and H high.
    S = 2 * P.Area(R) + 2 * N * P.HalfSide(R) * H;
    switch (TypeOf(E, true)) {
    case QGFrustumHollow:
        // The closed cavity is shorter by a wall at both ends and narrower by one all round:
        // height 100, radius 50 and wall 10 leave a cavity 80 high with radius 40. Its ends and
        // sides are surface as well, so S grows while V shrinks.
        V -= (H - 2 * W) * P.Area(R - W);
        S += 2 * P.Area(R - W) + 2 * N * P.HalfSide(R - W) * (H - 2 * W);
        break;
    case QGFrustumShell:
        // The bore runs the full height. Its sides add surface, but its outline is missing from
        // both end faces, hence the minus in S.
        V -= H * P.Area(R - W);
        S += 2 * N * P.HalfSide(R - W) * H - 2 * P.Area(R - W);
        break;
    default:
        break;
    }
}

// The order is part of the logic: the setting holds an index into this list, and the switches in
// this unit compare that index with the QGFrustum constants.
const std::vector<std::string> cTypes{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW",
                                      "QGPRIMITIVE_DISPLAYITEM_SHELL"};

} // namespace

float TQGPrimitive_EDIF_EdgeLength_Cylinder::SideLength() { return Entity->GetFloatSetting("sizez", false); }

// TDeferred keeps the base constructor from working out the wall maximum, since a virtual call
// made there would not reach the override below. The maximum is set in this body instead, when the
// override can run.
TQGPrimitive_ESF_WallThickness_Cylinder::TQGPrimitive_ESF_WallThickness_Cylinder(TQGPrimitive_Entity* AEntity,
                                                                                 const std::string& AKey,
                                                                                 float ADefault, float AMinimum,
                                                                                 float AMaximum, int32_t ADecimals)
    : TQGPrimitive_ESF_WallThickness_ConeSPF(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals, TDeferred{})
{
    Maximum = WallMaximum();
}

// Largest wall that leaves some cavity, with m as the margin. Hollow needs a wall at both ends, so
// half the height counts too: height 100, radius 50 and m 0.001 give min(49.999, 49.9985) =
// 49.9985. A shell is open at the ends, so only the radius limits it.
float TQGPrimitive_ESF_WallThickness_Cylinder::WallMaximum()
{
    const LD m = Minimum;
    const LD R = Entity->GetFloatSetting("radius", false) - m, H = Entity->GetFloatSetting("sizez", false) - m;
    switch (TypeOf(Entity, false)) {
    case QGFrustumHollow:
        return static_cast<float>(std::min(R, H / 2 - m));
    case QGFrustumShell:
        return static_cast<float>(R);
    default: {
        // A solid has no wall to fit, so the limit is the smaller of the two settings' own maxima;
        // a setting that is not found counts as 0.
        TQGPrimitive_EntitySetting_Float* SH = Entity->FindFloatSetting("sizez", false);
        TQGPrimitive_EntitySetting_Float* SR = Entity->FindFloatSetting("radius", false);
        return std::min(SH != nullptr ? SH->GetMaximum() : 0.0f, SR != nullptr ? SR->GetMaximum() : 0.0f);
    }
    }
}

// The reverse of WallMaximum: the smallest height and radius that still hold wall W. For W 10 and
// m 0.001, hollow needs height 20.001 and radius 10.001, while a shell needs only height 0.003.
// The solid value of 3 * m equals the 0.003 minimum that the constructor gives height and radius.
void TQGPrimitive_ESF_WallThickness_Cylinder::SizeMinima(int32_t T, float W, float& MinH, float& MinR)
{
    const LD m = Minimum, Wl = W;
    switch (T) {
    case QGFrustumHollow:
        MinH = static_cast<float>(2 * Wl + m);
        MinR = static_cast<float>(Wl + m);
        break;
    case QGFrustumShell:
        MinH = static_cast<float>(3 * m);
        MinR = static_cast<float>(Wl + m);
        break;
    default:
        MinH = MinR = static_cast<float>(3 * m);
        break;
    }
}

float TQGPrimitive_EDIF_Volume_Cylinder::GetValue()
{
    LD V = 0, S = 0;
    CylinderQuantities(Entity, V, S);
    return static_cast<float>(V);
}

void TQGPrimitive_EDIF_Volume_Cylinder::SetValue(float AValue)
{
    const float Current = GetValue();
    // An unchanged value returns early, so confirming a row does not rescale the shape. The
    // negated test turns away NaN as well as zero and negative input.
    if (AValue == Current || !(AValue > 0))
        return;
    QGConeScaleBy(Entity, ScaleFactor(AValue, Current));
}

float TQGPrimitive_EDIF_Surface_Cylinder::GetValue()
{
    LD V = 0, S = 0;
    CylinderQuantities(Entity, V, S);
    return static_cast<float>(S);
}

void TQGPrimitive_EDIF_Surface_Cylinder::SetValue(float AValue)
{
    const float Current = GetValue();
    if (AValue == Current || !(AValue > 0))
        return;
    QGConeScaleBy(Entity, ScaleFactor(AValue, Current));
}

// The order of registration matters. The type key is set before GetTypeKey() is used for the type
// row, the radius comes before the tolerance that is measured on it, and the wall comes last of
// the settings because its constructor reads height, radius and type.
TQGPrimitive_FConeSPF_Cylinder::TQGPrimitive_FConeSPF_Cylinder(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity_Frustum(AHandler, "cylinder", "QGPRIMITIVE_CYLINDER_CAPTION",
                                  "QGPRIMITIVE_CYLINDER_DESCRIPTION", 128 + 256 * 128 + 65536 * 128)
{
    SetIconName("qgprimitive_cylinder");
    SetTypeKey("cylindertype");
    QGConeFamilyCommonRows(this, 0.003f, std::make_unique<TQGPrimitive_EDIF_EdgeLength_Cylinder>(this, 3));
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_Radius_ConeSPF>(this, "radius", 50.0f, 0.003f, 10000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_RADIUS", "option_length")
        ->SetExpanded(false);
    QGFrustumItemRow(this, std::make_unique<TQGPrimitive_EDIF_Diameter_ConeSPF>(this, 3), "option_length", 0, "", true);
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_Tolerance_ConeSPF>(this, "tolerance", 0.5f, 0.001f, 5000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_TOLERANCE", "option_length")
        ->SetExpanded(false);
    QGFrustumItemRow(this, std::make_unique<TQGPrimitive_EDII_Edges_ConeSPF>(this), "option_general", 4,
                     "QGPRIMITIVE_DISPLAYITEM_COUNT", true);
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESSL_Type_ConeSPF>(this, GetTypeKey(), 0, cTypes),
                        "QGPRIMITIVE_DISPLAYITEM_TYPE", "option_general");
    // Hidden at first because the type starts at index 0, solid.
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_WallThickness_Cylinder>(this, "wallthickness", 10.0f, 0.001f, 5000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS", "option_length")
        ->SetVisible(false);
    QGFrustumComputedRows(this, std::make_unique<TQGPrimitive_EDIF_Volume_Cylinder>(this, "entity", 3),
                          std::make_unique<TQGPrimitive_EDIF_Surface_Cylinder>(this, "entity", 3));
    // The edge count follows the tolerance from the start.
    SetFloatSetting("tolerance", GetFloatSetting("tolerance", true), true);
}

void TQGPrimitive_FConeSPF_Cylinder::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    QGConeFamilyDelegate(this, TQGConeDelegate::Cylinder, Mesh);
}
