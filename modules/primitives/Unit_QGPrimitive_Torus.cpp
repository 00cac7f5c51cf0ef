/*
 * Makes a torus whose sizes keep one another in range: setting the ring radius can shrink the
 * profile, setting the profile radius can widen the ring or thin the wall, and both write the
 * matching tolerance back to itself so that the edge counts follow. The helper functions register
 * a setting or row with its entity and then give the row its icon and unit. The constructor calls
 * them in dependency order, radius before tolerance, since a tolerance reads its radius while
 * being built. BuildMesh hands the resulting radii, wall and edge counts to the shared ring
 * generator.
 */
#include "modules/primitives/Unit_QGPrimitive_Torus.h"

#include <algorithm>
#include <cmath>

#include "modules/primitives/Unit_QGPrimitive_Settings.h"

namespace torusrows {

TQGPrimitive_EntityDisplayItem* Group(TQGPrimitive_Entity* E, const char* Key, const char* CaptionKey)
{
    TQGPrimitive_EntityDisplayItem* Row =
        E->RegisterDisplayItem(std::make_unique<TQGPrimitive_EntityDisplayItem_Group>(E, Key, "entity", CaptionKey));
    Row->SetOptionKey("option_general");
    Row->SetEnabled(true);
    Row->SetExpanded(true);
    return Row;
}

namespace {
TQGPrimitive_EntityDisplayItem* Dress(TQGPrimitive_EntityDisplayItem* Row, const char* Icon, uint8_t UnitKind,
                                      const char* UnitText)
{
    Row->SetOptionKey(Icon);
    // O is a copy, so the changes reach the row only through SetOptions; fields not named here go
    // back unchanged.
    TQGPrimitive_EntityDisplayItem_Settings O = Row->GetOptions();
    O.Enabled = true;
    O.UnitKind = UnitKind;
    O.UnitText = UnitText;
    Row->SetOptions(O);
    return Row;
}
} // namespace

TQGPrimitive_EntityDisplayItem* Setting(TQGPrimitive_Entity* E, std::unique_ptr<TQGPrimitive_EntitySetting> S,
                                        const char* Parent, const char* CaptionKey, const char* Icon,
                                        uint8_t UnitKind, const char* UnitText)
{
    // Registering comes first because the row is made by the registered setting. The returned row
    // lets the caller collapse or hide it.
    return Dress(E->RegisterSetting(std::move(S))->CreateDisplayItem(Parent, CaptionKey), Icon, UnitKind, UnitText);
}

TQGPrimitive_EntityDisplayItem* Item(TQGPrimitive_Entity* E, std::unique_ptr<TQGPrimitive_EntityDisplayItem> I,
                                     const char* Icon, uint8_t UnitKind, const char* UnitText)
{
    return Dress(E->RegisterDisplayItem(std::move(I)), Icon, UnitKind, UnitText);
}

void Triangles(TQGPrimitive_Entity* E)
{
    TQGPrimitive_EntityDisplayItem* Row =
        E->RegisterDisplayItem(std::make_unique<TQGPrimitive_EDII_Triangles>(E, "entity"));
    Row->SetOptionKey("option_general");
    TQGPrimitive_EntityDisplayItem_Settings O = Row->GetOptions();
    O.UnitKind = 4;
    O.UnitText = "QGPRIMITIVE_DISPLAYITEM_COUNT";
    // Unlike the rows that go through Dress, this one is left disabled.
    O.Enabled = false;
    Row->SetOptions(O);
}

} // namespace torusrows

// ---- settings ----------------------------------------------------------------------

TQGPrimitive_ESF_Radius_Torus::TQGPrimitive_ESF_Radius_Torus(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                                             float ADefault, float AMinimum, float AMaximum,
                                                             int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals),
      AbsoluteMinimum(AMinimum)
{
}

// Worked out afresh on each call, because the profile radius can change in between: a profile of
// 10 gives 2 × 10 + 0.001 = 20.001. The result also replaces the stored Minimum.
float TQGPrimitive_ESF_Radius_Torus::GetMinimum()
{
    Minimum = std::max(AbsoluteMinimum, 2.0f * Entity->GetFloatSetting("radius_profil", false) + 0.001f);
    return Minimum;
}

// The cap C is computed from the value as stored, so the base call has to come first. A ring of 15
// gives C = 7.499, and a profile of 10 is cut to that. The cut runs the profile's own SetValue,
// which leaves the ring alone because 15 is above 7.5, so the two do not chase each other.
void TQGPrimitive_ESF_Radius_Torus::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    const float C = 0.5f * Value - 0.001f;
    if (TQGPrimitive_EntitySetting_Float* P = Entity->FindFloatSetting("radius_profil", false)) {
        if (P->GetValue() > C)
            P->SetValue(C);
        P->SetMaximum(C);
    }
    // Recounts the ring's edges for the new radius, so it must follow the store above.
    ReassignFloatSetting(Entity, "tolerance_torus");
}

float TQGPrimitive_ESF_RadiusP_Torus::GetMinimum()
{
    // Only the hollow torus has to clear its wall: a wall of 2.5 gives 2.501.
    return Entity->GetStringListSetting("torustype", false) == 0
               ? Minimum
               : Entity->GetFloatSetting("wallthickness", false) + 0.001f;
}

float TQGPrimitive_ESF_RadiusP_Torus::GetMaximum()
{
    const float R = Entity->GetFloatSetting("radius_torus", false);
    // A ring of 50 allows a profile of 49.999; a tiny ring keeps the limit at 0.001 instead of
    // letting it reach zero.
    Maximum = R <= 0.001f ? 0.001f : R - 0.001f;
    return Maximum;
}

// The lower bound is the stored Minimum, not GetMinimum, so the wall does not hold the profile up
// here; SetValue thins the wall instead. NaN fails both comparisons and needs its own test.
float TQGPrimitive_ESF_RadiusP_Torus::Clamp(float AValue)
{
    const float Max = GetMaximum();
    if (AValue > Max)
        return Max;
    if (AValue < Minimum || std::isnan(AValue))
        return Minimum;
    return AValue;
}

void TQGPrimitive_ESF_RadiusP_Torus::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    const float V = Value;
    if (TQGPrimitive_EntitySetting_Float* R = Entity->FindFloatSetting("radius_torus", false)) {
        if (R->GetValue() < V + 0.001f)
            R->SetValue(V + 0.001f);
        R->SetMinimum(V + 0.001f);
    }
    if (TQGPrimitive_EntitySetting_Float* W = Entity->FindFloatSetting("wallthickness", false)) {
        // With a profile of 2, a wall of 2.5 is cut to 1.999, and the wall's limit moves to the
        // same value.
        if (W->GetValue() > V - 0.001f)
            W->SetValue(V - 0.001f);
        W->SetMaximum(V - 0.001f);
    }
    ReassignFloatSetting(Entity, "tolerance_profil");
}

float TQGPrimitive_EDII_Edges_Torus::KindRadius()
{
    // Must be the same radius that the matching tolerance reads, or a typed edge count would
    // convert to the wrong tolerance.
    return Entity->GetFloatSetting(EdgeKind == 0 ? "radius_torus" : "radius_profil", false);
}

// ---- the torus ---------------------------------------------------------------------------

TQGPrimitive_Torus::TQGPrimitive_Torus(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_TorusBase(AHandler, "torus", "QGPRIMITIVE_TORUS_CAPTION", "QGPRIMITIVE_TORUS_DESCRIPTION", 0x808080)
{
    using namespace torusrows;
    SetIconName("qgprimitive_torus");
    Group(this, "torus", "QGPRIMITIVE_DISPLAYITEM_TORUS");
    Setting(this, std::make_unique<TQGPrimitive_ESF_Radius_Torus>(this, "radius_torus", 50.0f, 0.001f, 10000.0f, 3),
            "torus", "QGPRIMITIVE_DISPLAYITEM_RADIUS", "option_length", 0)
        ->SetExpanded(false);
    Item(this,
         std::make_unique<TQGPrimitive_EDIF_Diameter_Torus>(this, "diameter_torus", "radius_torus",
                                                            "QGPRIMITIVE_DISPLAYITEM_DIAMETER", 3),
         "option_length", 0);
    // Needs the ring radius to be registered already: its constructor takes half of it as the
    // maximum, here 50 / 2 = 25, whatever upper limit is passed.
    Setting(this,
            std::make_unique<TQGPrimitive_ESF_Tolerance_Torus>(this, "tolerance_torus", 0.1f, 0.001f, 5000.0f, 3),
            "torus", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE", "option_length", 0)
        ->SetExpanded(false);
    Item(this,
         std::make_unique<TQGPrimitive_EDII_Edges_Torus>(this, "edges_torus", "tolerance_torus",
                                                         "QGPRIMITIVE_DISPLAYITEM_EDGES"),
         "option_general", 4, "QGPRIMITIVE_DISPLAYITEM_COUNT");

    Group(this, "profil", "QGPRIMITIVE_DISPLAYITEM_PROFIL");
    Setting(this, std::make_unique<TQGPrimitive_ESF_RadiusP_Torus>(this, "radius_profil", 10.0f, 0.001f, 10000.0f, 3),
            "profil", "QGPRIMITIVE_DISPLAYITEM_RADIUS_PROFIL", "option_length", 0)
        ->SetExpanded(false);
    Item(this,
         std::make_unique<TQGPrimitive_EDIF_Diameter_Torus>(this, "diameter_profil", "radius_profil",
                                                            "QGPRIMITIVE_DISPLAYITEM_DIAMETER_PROFIL", 3),
         "option_length", 0);
    Setting(this,
            std::make_unique<TQGPrimitive_ESF_Tolerance_Torus>(this, "tolerance_profil", 0.1f, 0.001f, 5000.0f, 3),
            "profil", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE_PROFIL", "option_length", 0)
        ->SetExpanded(false);
    Item(this,
         std::make_unique<TQGPrimitive_EDII_Edges_Torus>(this, "edges_profil", "tolerance_profil",
                                                         "QGPRIMITIVE_DISPLAYITEM_EDGES_PROFIL"),
         "option_general", 4, "QGPRIMITIVE_DISPLAYITEM_COUNT");

    // The order of the names fixes the index: 0 is solid and 1 is hollow, as GetMinimum and
    // BuildMesh test it.
    Setting(this,
            std::make_unique<TQGPrimitive_ESSL_Type_Torus>(
                this, "torustype", 0,
                std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW"}),
            "entity", "QGPRIMITIVE_DISPLAYITEM_TYPE", "option_general", 5);
    // Starts hidden to match the solid default; the type setting shows the row once its index is
    // not 0.
    Setting(this,
            std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "wallthickness", 2.5f, 0.001f, 5000.0f, 3),
            "entity", "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS", "option_length", 0)
        ->SetVisible(false);
    Triangles(this);
}

void TQGPrimitive_Torus::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    TQGPrimitive_TorusBase::BuildMesh(Mesh);
    const float R = GetFloatSetting("radius_torus", false);
    const float P = GetFloatSetting("radius_profil", false);
    // Equal radii in both directions make ring and profile circular. The wall is passed for a
    // solid torus too, where the generator ignores it.
    TQGPrimitive_TorusShape S{R, R, P, P, GetFloatSetting("wallthickness", false), 0.0f,
                              GetStringListSetting("torustype", false) == 1, TorusEdges, ProfileEdges};
    BuildTorusMesh(*this, Mesh, S);
    // Read back from the finished mesh; an exception from the generator skips this line.
    TriangleCount = Mesh.GetFaceCount();
}
