/*
 * Offers the settings of a Klein bottle and turns them into a closed triangle mesh. The
 * constructor registers the setting rows, and the diameter row is just another view of the radius.
 * BuildMesh reads the settings, checks the triangle count, then lays rings of nodes along the
 * centre curve and joins each to the one before with quads. The first ring is kept until the end
 * because the last one is joined to it.
 */
#include "modules/primitives/Unit_QGPrimitive_KleinBottle.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "modules/primitives/Unit_QGPrimitive_Builder.h"
#include "modules/primitives/Unit_QGPrimitive_Torus.h"

float TQGPrimitive_EDIF_Diameter_KleinBottle::GetValue() { return 2.0f * Entity->GetFloatSetting("radius", false); }

// A value outside twice the radius limits is ignored, not clamped: with 0.001 to 100 for the
// radius, diameters from 0.002 to 200 are accepted.
void TQGPrimitive_EDIF_Diameter_KleinBottle::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float* S = Entity->FindFloatSetting("radius", false);
    if (S != nullptr && 2 * S->GetMinimum() <= AValue && AValue <= 2 * S->GetMaximum())
        S->SetValue(0.5f * AValue);
}

TQGPrimitive_KleinBottle::TQGPrimitive_KleinBottle(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity(AHandler, "kleinbottle", "QGPRIMITIVE_KLEINBOTTLE_CAPTION",
                          "QGPRIMITIVE_KLEINBOTTLE_DESCRIPTION", 0x0080FF)
{
    using namespace torusrows;
    SetIconName("qgprimitive_klein_bottle");
    const char* Count = "QGPRIMITIVE_DISPLAYITEM_COUNT";
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "sizez", 100.0f, 10.0f, 400.0f, 3), "entity",
            "QGPRIMITIVE_DISPLAYITEM_SIZEZ", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "radius", 7.0f, 0.001f, 100.0f, 3), "entity",
            "QGPRIMITIVE_DISPLAYITEM_RADIUS_BOTTLE", "option_length", 0)
        ->SetExpanded(false);
    Item(this,
         std::make_unique<TQGPrimitive_EDIF_Diameter_KleinBottle>(this, "diameter", "radius",
                                                                  "QGPRIMITIVE_DISPLAYITEM_DIAMETER_BOTTLE", 3),
         "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "neck_thickness", 15.0f, 0.0f, 100.0f, 2),
            "entity", "QGPRIMITIVE_DISPLAYITEM_NECK_THICKNESS", "option_general", 4, "GENERAL_PERCENTAGE");
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Integer>(this, "rad_edges", 50, 10, 1500), "entity",
            "QGPRIMITIVE_DISPLAYITEM_RAD_EDGES", "option_general", 4, Count);
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Integer>(this, "tang_edges", 70, 10, 1500), "entity",
            "QGPRIMITIVE_DISPLAYITEM_TANG_EDGES", "option_general", 4, Count);
    Triangles(this);
}

void TQGPrimitive_KleinBottle::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    TQGPrimitive_Entity::BuildMesh(Mesh);
    const double H = GetFloatSetting("sizez", false), R0 = GetFloatSetting("radius", false);
    const double N = GetFloatSetting("neck_thickness", false);
    const int32_t Nu = std::clamp(GetIntegerSetting("tang_edges", false), 3, 1500);
    const int32_t Nv = std::clamp(GetIntegerSetting("rad_edges", false), 3, 1500);
    // The centre curve is 5 units high and the tube adds one radius at the top. For height 100 and
    // radius 7, S is 18.6: the curve takes 93 and the tube the other 7.
    const double S = (H - R0) / 5.0;
    if (S == 0)
        throw Exception(GetText("QGPRIMITIVE_MESSAGE_KLEINBOTTLEHEIGHT"));
    const int64_t Count = 2 * static_cast<int64_t>(Nu) * Nv;
    CheckTriangleCount(Count);

    // Dividing by S here cancels the scaling of the nodes later, so the radius keeps its true
    // size. C sets how far the tube swells and narrows: with a neck of 15 it is 0.85, and the
    // radius goes from 1.85 times the opening at U = π/2 down to 0.15 times at 3π/2.
    const double Q = R0 / S, C = 1 - N / 100.0;
    const double TwoPi = 2.0 * std::numbers::pi;
    BuildControl.Caption = GetCaption();
    TQGPrimitive_SimpleBuilder Builder(&Mesh, &BuildControl);
    Builder.SetExpectedFaceCount(Count);
    std::vector<PMeshNode> Ring0, Prev, Cur;
    auto MakeRing = [&](int32_t i, std::vector<PMeshNode>& Ring) {
        // At U = 0 the curve has its cusp: the tangent vanishes and D would be 0. A tiny step
        // aside keeps the division below defined.
        const double U = i == 0 ? 0.001 : i * TwoPi / Nu;
        const double A = std::sin(U), B = std::cos(U), C2 = std::cos(2 * U);
        const double W = (A * C + 1) * Q;
        // Length of the curve's tangent (B - C2, 2.5 A). The ring is spanned by the normal (2.5 A,
        // C2 - B) / D in the XZ plane and by the Y axis.
        const double D = std::sqrt((2.5 * A) * (2.5 * A) + (B - C2) * (B - C2));
        Ring.resize(static_cast<size_t>(Nv));
        for (int32_t j = 0; j < Nv; ++j) {
            const double V = j * TwoPi / Nv;
            const double X = A - 0.5 * std::sin(2 * U) + std::cos(V) * 2.5 * W * A / D;
            const double Y = std::sin(V) * W;
            const double Z = -2.5 * B + std::cos(V) * (C2 - B) * W / D;
            PMeshNode Nd = Mesh.AddNode();
            Nd->X = static_cast<float>(S * X);
            Nd->Y = static_cast<float>(S * Y);
            Nd->Z = static_cast<float>(S * Z);
            Ring[j] = Nd;
        }
    };
    // Wraps a ring index, so that j = Nv closes the ring on node 0 without a duplicate.
    auto Mod = [Nv](int64_t j) { return static_cast<size_t>(((j % Nv) + Nv) % Nv); };
    MakeRing(0, Ring0);
    Prev = Ring0;
    for (int32_t i = 1; i < Nu; ++i) {
        MakeRing(i, Cur);
        for (int32_t j = 1; j <= Nv; ++j)
            Builder.AddQuad(Prev[Mod(j - 1)], Prev[Mod(j)], Cur[Mod(j)], Cur[Mod(j - 1)]);
        std::swap(Prev, Cur);
    }
    // The curve's normal points the opposite way at its end, so angle V there meets π - V on the
    // first ring. With Nv = 50, K is 125: node 0 of the last ring meets node 25, node 1 meets node
    // 24. The two extra turns keep K - j positive.
    const int64_t K = Nv / 2 + 2 * static_cast<int64_t>(Nv);
    for (int32_t j = 1; j <= Nv; ++j)
        Builder.AddQuad(Ring0[Mod(K - j + 1)], Prev[Mod(j - 1)], Prev[Mod(j)], Ring0[Mod(K - j)]);
    TriangleCount = Mesh.GetFaceCount();
}
