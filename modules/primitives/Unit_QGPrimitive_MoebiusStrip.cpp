/*
 * Builds a band that runs round an ellipse while twisting by a chosen number of half turns. The
 * settings limit one another: the band width bounds the radii from below, the radii bound the band
 * width from above, and the turns set the least number of rings. BuildMesh places one row of nodes
 * across the band per ring, joins neighbouring rows with quads and closes the last row onto the
 * first, reversed when the number of half turns is odd.
 */
#include "modules/primitives/Unit_QGPrimitive_MoebiusStrip.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh.h"
#include "modules/primitives/Unit_QGPrimitive_Builder.h"
#include "modules/primitives/Unit_QGPrimitive_Torus.h"

TQGPrimitive_ESF_Radius_MoebiusStrip::TQGPrimitive_ESF_Radius_MoebiusStrip(TQGPrimitive_Entity* AEntity,
                                                                           const std::string& AKey, float ADefault,
                                                                           float AMinimum, float AMaximum,
                                                                           int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals),
      AbsoluteMinimum(AMinimum)
{
}

// Half the band reaches inwards from the ellipse, so a smaller radius would push the inner edge
// past the centre. A width of 20 gives a minimum of 10. AbsoluteMinimum is kept apart because
// Minimum is overwritten here.
float TQGPrimitive_ESF_Radius_MoebiusStrip::GetMinimum()
{
    Minimum = std::max(AbsoluteMinimum, Entity->GetFloatSetting("band_width", false) * 0.5f);
    return Minimum;
}

TQGPrimitive_ESF_BandWidth_MoebiusStrip::TQGPrimitive_ESF_BandWidth_MoebiusStrip(TQGPrimitive_Entity* AEntity,
                                                                                 const std::string& AKey,
                                                                                 float ADefault, float AMinimum,
                                                                                 float AMaximum, int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals)
{
    // Applies the radius limits from the start, which needs "radius_x" and "radius_y" to be
    // registered before this setting.
    GetMaximum();
}

float TQGPrimitive_ESF_BandWidth_MoebiusStrip::GetMaximum()
{
    for (const char* Key : {"radius_x", "radius_y"}) {
        const float R2 = 2.0f * Entity->GetFloatSetting(Key, false);
        // With radii 100 and 50 the limit goes from 10000 to 200 and then to 100. A radius whose
        // double does not exceed Minimum is passed over, so that the range cannot become empty
        // through it.
        if (Minimum < R2)
            Maximum = std::min(Maximum, R2);
    }
    return Maximum;
}

// Three rings more than half turns keep the twist between neighbouring rings below a half turn:
// one turn on 4 rings gives 45 degrees a step. With no turns the field is returned as it stands.
int32_t TQGPrimitive_ESI_TangEdges_MoebiusStrip::GetMinimum()
{
    const int32_t T = Entity->GetIntegerSetting("turns", false);
    if (T != 0)
        Minimum = T + 3;
    return Minimum;
}

void TQGPrimitive_ESI_Turns_MoebiusStrip::SetValue(int32_t AValue)
{
    // The base class stores the value first, and the code below works with the stored Value, not
    // with the argument.
    TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
    if (TQGPrimitive_EntitySetting_Integer* N = Entity->FindIntegerSetting("tang_edges", false)) {
        // Raises the ring count before its minimum, so that the count is not left below the new
        // limit. Going to 30 turns lifts 20 rings to 33, whereas 1 turn leaves them alone and sets
        // the minimum to 4. Nothing happens if the ring setting is not registered.
        if (N->GetValue() <= Value + 3)
            N->SetValue(Value + 3);
        N->SetMinimum(Value + 3);
    }
}

TQGPrimitive_EDIF_Diameter_MoebiusStrip::TQGPrimitive_EDIF_Diameter_MoebiusStrip(TQGPrimitive_Entity* AEntity,
                                                                                 const std::string& AKey,
                                                                                 const std::string& AParentKey,
                                                                                 const std::string& ACaptionKey,
                                                                                 int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, AKey, AParentKey, ACaptionKey, ADecimals),
      RadiusKey(AKey == "diameter_x" ? std::string("radius_x") : AKey == "diameter_y" ? std::string("radius_y") : AParentKey)
{
}

float TQGPrimitive_EDIF_Diameter_MoebiusStrip::GetValue() { return 2.0f * Entity->GetFloatSetting(RadiusKey, false); }

void TQGPrimitive_EDIF_Diameter_MoebiusStrip::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float* S = Entity->FindFloatSetting(RadiusKey, false);
    // Out-of-range values are ignored. The radius minimum is computed afresh and includes the band
    // width, so a width of 20 refuses diameters below 20.
    if (S != nullptr && 2 * S->GetMinimum() <= AValue && AValue <= 2 * S->GetMaximum())
        S->SetValue(AValue / 2.0f);
}

TQGPrimitive_MoebiusStrip::TQGPrimitive_MoebiusStrip(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity(AHandler, "moebiusstrip", "QGPRIMITIVE_MOEBIUSSTRIP_CAPTION",
                          "QGPRIMITIVE_MOEBIUSSTRIP_DESCRIPTION", 0x808080)
{
    using namespace torusrows;
    SetIconName("qgprimitive_moebiusstrip");
    const char* Count = "QGPRIMITIVE_DISPLAYITEM_COUNT";
    Setting(this, std::make_unique<TQGPrimitive_ESF_Radius_MoebiusStrip>(this, "radius_x", 100.0f, 0.001f, 10000.0f, 3),
            "entity", "QGPRIMITIVE_DISPLAYITEM_RADIUS_X", "option_length", 0)
        ->SetExpanded(false);
    Item(this,
         std::make_unique<TQGPrimitive_EDIF_Diameter_MoebiusStrip>(this, "diameter_x", "radius_x",
                                                                   "QGPRIMITIVE_DISPLAYITEM_DIAMETER_X", 3),
         "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_ESF_Radius_MoebiusStrip>(this, "radius_y", 50.0f, 0.001f, 10000.0f, 3),
            "entity", "QGPRIMITIVE_DISPLAYITEM_RADIUS_Y", "option_length", 0)
        ->SetExpanded(false);
    Item(this,
         std::make_unique<TQGPrimitive_EDIF_Diameter_MoebiusStrip>(this, "diameter_y", "radius_y",
                                                                   "QGPRIMITIVE_DISPLAYITEM_DIAMETER_Y", 3),
         "option_length", 0);
    // Must follow both radii, whose values its constructor reads.
    Setting(this,
            std::make_unique<TQGPrimitive_ESF_BandWidth_MoebiusStrip>(this, "band_width", 20.0f, 0.001f, 10000.0f, 3),
            "entity", "QGPRIMITIVE_DISPLAYITEM_BAND_WIDTH", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_ESI_TangEdges_MoebiusStrip>(this, "tang_edges", 20, 3, 1500), "entity",
            "QGPRIMITIVE_DISPLAYITEM_TANG_EDGES", "option_general", 4, Count);
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Integer>(this, "rad_edges", 4, 1, 1500), "entity",
            "QGPRIMITIVE_DISPLAYITEM_RAD_EDGES", "option_general", 4, Count);
    Setting(this, std::make_unique<TQGPrimitive_ESI_Turns_MoebiusStrip>(this, "turns", 1, 0, 100), "entity",
            "QGPRIMITIVE_DISPLAYITEM_TURNS", "option_general", 4, Count);
    Triangles(this);
}

void TQGPrimitive_MoebiusStrip::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    TQGPrimitive_Entity::BuildMesh(Mesh);
    const double Rx = GetFloatSetting("radius_x", false), Ry = GetFloatSetting("radius_y", false);
    const double B = GetFloatSetting("band_width", false);
    const int32_t Nr = std::clamp(GetIntegerSetting("rad_edges", false), 1, 1500);
    const int32_t Nt = std::clamp(GetIntegerSetting("tang_edges", false), 3, 1500);
    const int32_t T = std::max(0, GetIntegerSetting("turns", false));
    const int64_t Count = 2 * static_cast<int64_t>(Nt) * Nr;
    CheckTriangleCount(Count);

    // The band has two open borders, so Nr strips across need Nr + 1 nodes, unlike a closed ring.
    const int32_t P = Nr + 1;
    const double dTheta = 2.0 * std::numbers::pi / Nt;
    const double Ox = B + Ry, Oy = B + Rx, Oz = B;
    BuildControl.Caption = GetCaption();
    TQGPrimitive_SimpleBuilder Builder(&Mesh, &BuildControl);
    Builder.SetExpectedFaceCount(Count);
    std::vector<PMeshNode> Ring0, Prev, Cur;
    auto MakeRing = [&](int32_t i, std::vector<PMeshNode>& Ring) {
        // Be is the tilt of the band, half of T times the angle travelled. After a full round it
        // has reached T · π, which is one half turn per unit of "turns".
        const double Th = i * dTheta, Be = T * 0.5 * Th;
        const double Ct = std::cos(Th), St = std::sin(Th), Cb = std::cos(Be), Sb = std::sin(Be);
        Ring.resize(static_cast<size_t>(P));
        for (int32_t k = 0; k < P; ++k) {
            // Distance from the middle line, from -B/2 to B/2: width 20 in 4 strips gives -10, -5,
            // 0, 5 and 10. Its cosine part goes outwards in the XY plane and its sine part goes
            // into Z.
            const double X = k * (B / Nr) - B * 0.5;
            PMeshNode N = Mesh.AddNode();
            N->X = static_cast<float>(Ox + Rx * Ct + X * Cb * Ct);
            N->Y = static_cast<float>(Oy + Ry * St + X * Cb * St);
            N->Z = static_cast<float>(Oz - X * Sb);
            Ring[k] = N;
        }
    };
    // The first ring stays untouched for the closing quads, while Prev and Cur swap their storage
    // from ring to ring.
    MakeRing(0, Ring0);
    Prev = Ring0;
    // Stops at Nt - 1, since a ring at the full angle would only repeat the first one's positions
    // and leave a seam of doubled nodes.
    for (int32_t i = 1; i < Nt; ++i) {
        MakeRing(i, Cur);
        for (int32_t k = 1; k <= Nr; ++k)
            Builder.AddQuad(Prev[k], Prev[k - 1], Cur[k - 1], Cur[k]);
        std::swap(Prev, Cur);
    }
    for (int32_t k = 1; k <= Nr; ++k) {
        // After an even number of half turns the band meets itself node by node. After an odd
        // number its borders have changed places, so node k meets Nr - k: with Nr = 4 and k = 1
        // the quad takes Prev[0], Prev[1], Ring0[3] and Ring0[4]. Its winding is turned as well
        // and agrees with the first ring's quads; a one-sided band has to change winding
        // somewhere.
        if (T % 2 == 0)
            Builder.AddQuad(Prev[k], Prev[k - 1], Ring0[k - 1], Ring0[k]);
        else
            Builder.AddQuad(Prev[k - 1], Prev[k], Ring0[P - 1 - k], Ring0[P - k]);
    }
    TriangleCount = Mesh.GetFaceCount();
}
