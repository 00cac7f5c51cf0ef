/*
 * Defines an elliptical torus as a set of linked setting rows and turns their values into a mesh.
 * The constructor registers the rows; after that, ring radii, profile radii and wall thickness
 * limit one another by looking each other up by key on the shared entity. A radius setter stores
 * its value first, then corrects dependent rows, and last reassigns the matching tolerance row.
 * BuildMesh reads the settled values into one shape record and hands it to the torus builder.
 */
#include "modules/primitives/Unit_QGPrimitive_EllipticalTorus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/primitives/Unit_QGPrimitive_Torus.h"

namespace {

// The upper bound is tested first, so a value above Max yields Max even if Max lies below Min. NaN
// fails both comparisons and needs its own test, which sends it to Min.
float ClampTo(float V, float Min, float Max)
{
    if (V > Max)
        return Max;
    if (V < Min || std::isnan(V))
        return Min;
    return V;
}

// a - 0.001, but never below 0.001.
float JustBelow(float A) { return A <= 0.001f ? 0.001f : A - 0.001f; }

} // namespace

TQGPrimitive_ESF_Radius_EllipticalTorus::TQGPrimitive_ESF_Radius_EllipticalTorus(
    TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault, float AMinimum, float AMaximum,
    int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals),
      AbsoluteMinimum(AMinimum)
{
}

// The ring radius must exceed twice the profile's x radius: a profile radius of 10 gives 20.001.
// AbsoluteMinimum keeps the constructor's floor, because Minimum is overwritten on each call and
// could otherwise never fall again.
float TQGPrimitive_ESF_Radius_EllipticalTorus::GetMinimum()
{
    Minimum = std::max(AbsoluteMinimum, 2.0f * Entity->GetFloatSetting("radius_profil_x", false) + 0.001f);
    return Minimum;
}

// Works from the stored Value, not from AValue, so whatever the base setter made of the input is
// respected. A ring radius of 50 limits the profile's x radius to 24.999.
void TQGPrimitive_ESF_Radius_EllipticalTorus::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    const float C = 0.5f * Value - 0.001f;
    if (TQGPrimitive_EntitySetting_Float* P = Entity->FindFloatSetting("radius_profil_x", false)) {
        // Lower the value only when it is too large. The profile setter can call back into this
        // one, so unconditional writes on both sides would recurse without end.
        if (P->GetValue() > C)
            P->SetValue(C);
        P->SetMaximum(C);
    }
    // Comes last so that the tolerance row is handled with the radii already settled.
    ReassignFloatSetting(Entity, "tolerance_torus");
}

// A hollow torus needs a profile radius larger than its wall: a wall of 2.5 gives 2.501. A solid
// one uses the plain minimum.
float TQGPrimitive_ESF_RadiusPx_EllipticalTorus::GetMinimum()
{
    return Entity->GetStringListSetting("torustype", false) == 0
               ? Minimum
               : Entity->GetFloatSetting("wallthickness", false) + 0.001f;
}

// The smaller ring radius decides: 100 and 50 give 49.999.
float TQGPrimitive_ESF_RadiusPx_EllipticalTorus::GetMaximum()
{
    Maximum = JustBelow(
        std::min(Entity->GetFloatSetting("radius_torus_x", false), Entity->GetFloatSetting("radius_torus_y", false)));
    return Maximum;
}

// Asks GetMaximum afresh, so the bound follows the current ring radii and not an earlier result.
float TQGPrimitive_ESF_RadiusPx_EllipticalTorus::Clamp(float AValue)
{
    return ClampTo(AValue, Minimum, GetMaximum());
}

void TQGPrimitive_ESF_RadiusPx_EllipticalTorus::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    for (const char* Key : {"radius_torus_x", "radius_torus_y"})
        if (TQGPrimitive_EntitySetting_Float* R = Entity->FindFloatSetting(Key, false)) {
            if (R->GetValue() < Value + 0.001f)
                R->SetValue(Value + 0.001f);
            R->SetMinimum(Value + 0.001f);
        }
    ReassignFloatSetting(Entity, "tolerance_profil");
}

// Unlike the x radius, this one changes no ring radius; just the profile tolerance has to follow.
void TQGPrimitive_ESF_RadiusPz_EllipticalTorus::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    ReassignFloatSetting(Entity, "tolerance_profil");
}

// Keeps the wall thinner than the shorter profile radius: 10 and 15 give 9.999.
float TQGPrimitive_ESF_WallThickness_EllipticalTorus::GetMaximum()
{
    Maximum = JustBelow(std::min(Entity->GetFloatSetting("radius_profil_x", false),
                                 Entity->GetFloatSetting("radius_profil_z", false)));
    return Maximum;
}

float TQGPrimitive_ESF_WallThickness_EllipticalTorus::Clamp(float AValue)
{
    return ClampTo(AValue, Minimum, GetMaximum());
}

// Averages the two radii of the ring (kind 0) or the profile (kind 1): 100 and 50 give 75, 10 and
// 15 give 12.5. Other kinds yield 0, which callers must not take for a real radius.
float TQGPrimitive_EDII_Edges_EllipticalTorus::KindRadius()
{
    if (EdgeKind == 0)
        return (Entity->GetFloatSetting("radius_torus_x", false) + Entity->GetFloatSetting("radius_torus_y", false)) *
               0.5f;
    if (EdgeKind == 1)
        return (Entity->GetFloatSetting("radius_profil_x", false) +
                Entity->GetFloatSetting("radius_profil_z", false)) *
               0.5f;
    return 0.0f;
}

// Rows refer to their parents by key, and each group or radius row is added before the rows placed
// beneath it. Keep that order when adding rows. The keys are also what the setters and BuildMesh
// look up, so renaming one means changing those strings too.
TQGPrimitive_Elliptical_Torus::TQGPrimitive_Elliptical_Torus(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_TorusBase(AHandler, "ellipticaltorus", "QGPRIMITIVE_ELLIPTICAL_TORUS_CAPTION",
                             "QGPRIMITIVE_ELLIPTICAL_TORUS_DESCRIPTION", 0x4C9B9B)
{
    using namespace torusrows;
    SetIconName("qgprimitive_elliptical_torus");
    auto Radius = [this](std::unique_ptr<TQGPrimitive_EntitySetting> S, const char* Parent, const char* Caption) {
        Setting(this, std::move(S), Parent, Caption, "option_length", 0)->SetExpanded(false);
    };
    auto Diameter = [this](const char* Key, const char* Parent, const char* Caption) {
        Item(this, std::make_unique<TQGPrimitive_EDIF_Diameter_Torus>(this, Key, Parent, Caption, 3), "option_length",
             0);
    };
    auto Edges = [this](const char* Key, const char* Parent, const char* Caption) {
        Item(this, std::make_unique<TQGPrimitive_EDII_Edges_EllipticalTorus>(this, Key, Parent, Caption),
             "option_general", 4, "QGPRIMITIVE_DISPLAYITEM_COUNT");
    };
    Group(this, "torus", "QGPRIMITIVE_DISPLAYITEM_TORUS");
    // The defaults already satisfy the mutual limits: both ring radii exceed the 20.001 that a
    // profile radius of 10 demands.
    Radius(std::make_unique<TQGPrimitive_ESF_Radius_EllipticalTorus>(this, "radius_torus_x", 100.0f, 0.001f, 10000.0f,
                                                                     3),
           "torus", "QGPRIMITIVE_DISPLAYITEM_RADIUS_X");
    Diameter("diameter_torus_x", "radius_torus_x", "QGPRIMITIVE_DISPLAYITEM_DIAMETER_X");
    Radius(std::make_unique<TQGPrimitive_ESF_Radius_EllipticalTorus>(this, "radius_torus_y", 50.0f, 0.001f, 10000.0f,
                                                                     3),
           "torus", "QGPRIMITIVE_DISPLAYITEM_RADIUS_Y");
    Diameter("diameter_torus_y", "radius_torus_y", "QGPRIMITIVE_DISPLAYITEM_DIAMETER_Y");
    Radius(std::make_unique<TQGPrimitive_ESF_Tolerance_Torus>(this, "tolerance_torus", 0.2f, 0.001f, 5000.0f, 3),
           "torus", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE");
    Edges("edges_torus", "tolerance_torus", "QGPRIMITIVE_DISPLAYITEM_EDGES");

    Group(this, "profil", "QGPRIMITIVE_DISPLAYITEM_PROFIL");
    Radius(std::make_unique<TQGPrimitive_ESF_RadiusPx_EllipticalTorus>(this, "radius_profil_x", 10.0f, 0.001f,
                                                                       10000.0f, 3),
           "profil", "QGPRIMITIVE_DISPLAYITEM_RADIUS_PROFIL_X");
    Diameter("diameter_profil_x", "radius_profil_x", "QGPRIMITIVE_DISPLAYITEM_DIAMETER_PROFIL_X");
    Radius(std::make_unique<TQGPrimitive_ESF_RadiusPz_EllipticalTorus>(this, "radius_profil_z", 15.0f, 0.001f,
                                                                       10000.0f, 3),
           "profil", "QGPRIMITIVE_DISPLAYITEM_RADIUS_PROFIL_Z");
    Diameter("diameter_profil_z", "radius_profil_z", "QGPRIMITIVE_DISPLAYITEM_DIAMETER_PROFIL_Z");
    Radius(std::make_unique<TQGPrimitive_ESF_Tolerance_Torus>(this, "tolerance_profil", 0.1f, 0.001f, 5000.0f, 3),
           "profil", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE_PROFIL");
    Edges("edges_profil", "tolerance_profil", "QGPRIMITIVE_DISPLAYITEM_EDGES_PROFIL");
    Setting(this,
            std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "rot_angle_profil", 90.0f, 0.0f, 360.0f, 3),
            "profil", "QGPRIMITIVE_DISPLAYITEM_ROTATION_ANGLE_PROFIL", "option_general", 3,
            "QGPRIMITIVE_DISPLAYITEM_DEGREE");

    // The order of the strings matters: index 0 is tested as solid in the profile radius minimum,
    // and index 1 as hollow in BuildMesh.
    Setting(this,
            std::make_unique<TQGPrimitive_ESSL_Type_Torus>(
                this, "torustype", 0,
                std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW"}),
            "entity", "QGPRIMITIVE_DISPLAYITEM_TYPE", "option_general", 5);
    // Starts hidden because the default type is solid.
    Setting(this,
            std::make_unique<TQGPrimitive_ESF_WallThickness_EllipticalTorus>(this, "wallthickness", 2.5f, 0.001f,
                                                                             5000.0f, 3),
            "entity", "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS", "option_length", 0)
        ->SetVisible(false);
    Triangles(this);
}

void TQGPrimitive_Elliptical_Torus::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    TQGPrimitive_TorusBase::BuildMesh(Mesh);
    // Fields are filled by position, and most are neighbouring floats, so a swapped pair would
    // compile unnoticed. The angle is converted from degrees to radians, 90 becoming about 1.5708;
    // the cast is required because braces reject narrowing from double.
    TQGPrimitive_TorusShape S{GetFloatSetting("radius_torus_x", false),
                              GetFloatSetting("radius_torus_y", false),
                              GetFloatSetting("radius_profil_x", false),
                              GetFloatSetting("radius_profil_z", false),
                              GetFloatSetting("wallthickness", false),
                              static_cast<float>(GetFloatSetting("rot_angle_profil", false) * std::numbers::pi / 180.0),
                              GetStringListSetting("torustype", false) == 1,
                              TorusEdges,
                              ProfileEdges};
    BuildTorusMesh(*this, Mesh, S);
    // Read after building, since the count comes from the finished mesh.
    TriangleCount = Mesh.GetFaceCount();
}
