/*
 * Couples the settings of a spur gear and builds its triangle mesh. Assigning the module or the
 * teeth pushes a new pitch diameter, while assigning the diameter rounds it to whole teeth and
 * pushes those; CouplingTeethDiameter on the gear stops the two from answering each other without
 * end. Both also lower the centre hole to GearHoleLimit. BuildMesh reads the settled values,
 * refuses a hole that is still too large, checks the triangle count and only then lets
 * BuildGearWheelMesh place the nodes and join them.
 */
#include "modules/primitives/Unit_QGPrimitive_GearWheel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "modules/primitives/Unit_QGPrimitive_Builder.h"
#include "modules/primitives/Unit_QGPrimitive_Torus.h"

namespace {

constexpr double cPi = std::numbers::pi;

// Null for an entity that is not a gear; the setters below then leave out the coupling, but still
// store their value and lower the hole.
TQGPrimitive_GearWheel* GearOf(TQGPrimitive_Entity* E) { return dynamic_cast<TQGPrimitive_GearWheel*>(E); }

// Holds the coupling flag true for one scope and clears it on an exception too. It clears rather
// than restores, which is enough because both setters create it only while the flag is false.
struct TFlag {
    bool& F;
    explicit TFlag(bool& AF) : F(AF) { F = true; }
    ~TFlag() { F = false; }
};

// Lowers the hole to the limit of pitch diameter D.
void LowerHole(TQGPrimitive_Entity* E, float D)
{
    const float L = GearHoleLimit(D, E->GetFloatSetting("module", true), E->GetFloatSetting("bottomclearance", true));
    // The hole is only ever lowered: a gear that grows again does not get its former hole radius
    // back.
    if (E->GetFloatSetting("radiushole", true) > L)
        E->SetFloatSetting("radiushole", L, false);
}

// Whole teeth for a pitch diameter: rounded up, except that a quotient a
// rounding step away from a whole number is that number (D = z m divided
// back by m must give z again).
int32_t TeethForDiameter(float D, float M)
{
    // With M = 5, D = 150 gives 30 and D = 152 gives 30.4, hence 31. The tolerance grows with the
    // quotient: 30.0001 lies within 0.0003 of 30 and stays 30. The final clamp keeps the cast
    // inside int32_t.
    const double Q = static_cast<double>(D) / M;
    const double Near = std::nearbyint(Q);
    const double N = std::fabs(Q - Near) <= 1e-5 * std::max(1.0, Near) ? Near : std::ceil(Q);
    return static_cast<int32_t>(std::clamp(N, 0.0, 1e9));
}

} // namespace

float GearHoleLimit(float D, float M, float F)
{
    // For D = 150, M = 5, F = 0.2 the root radius is 69, and 67.5 (0.45 D) is the smaller bound.
    // For seven teeth, D = 35, the root radius is 11.5 and 0.99 of it, 11.385, wins over 15.75.
    const float Rf = D / 2 - (F * M + M);
    return std::min(D / 2 - D / 20, 0.99f * Rf);
}

void TQGPrimitive_Module::SetValue(float AValue)
{
    // Stored first, because the pitch diameter's setter reads the module back from the entity to
    // work out its teeth.
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    Entity->SetFloatSetting("pitchdiameter", static_cast<float>(Entity->GetIntegerSetting("teeth", true)) * Value,
                            false);
}

void TQGPrimitive_Teeth::SetValue(int32_t AValue)
{
    // Clamped before the product is formed, so that the diameter belongs to the count that is
    // really kept.
    AValue = Clamp(AValue);
    const float D = static_cast<float>(AValue) * Entity->GetFloatSetting("module", true);
    TQGPrimitive_GearWheel* G = GearOf(Entity);
    // With the flag set, the call came from the pitch diameter, which already holds its new value,
    // so nothing is pushed back. The exact comparison works because the diameter is stored as this
    // same float product.
    if (G != nullptr && !G->CouplingTeethDiameter && Entity->GetFloatSetting("pitchdiameter", true) != D) {
        TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
        TFlag Busy(G->CouplingTeethDiameter);
        Entity->SetFloatSetting("pitchdiameter", D, false);
    }
    LowerHole(Entity, D);
    TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
}

void TQGPrimitive_PitchDiameter::SetValue(float AValue)
{
    const float M = Entity->GetFloatSetting("module", true);
    TQGPrimitive_GearWheel* G = GearOf(Entity);
    if (G != nullptr && G->CouplingTeethDiameter) {
        // Assigned by the teeth, which have made it a whole number of teeth.
        LowerHole(Entity, AValue);
        TQGPrimitive_EntitySetting_Float::SetValue(AValue);
        return;
    }
    TQGPrimitive_EntitySetting_Integer* Teeth = Entity->FindIntegerSetting("teeth", true);
    // Kept to the teeth the setting allows, so that diameter and teeth agree.
    const int32_t N = Teeth->Clamp(TeethForDiameter(AValue, M));
    // With M = 5 a request for 152 becomes 31 teeth and is stored as 155.
    const float V = static_cast<float>(N) * M;
    if (G != nullptr && N != Teeth->GetValue()) {
        // The diameter is stored before the teeth are assigned: their setter may lower the hole,
        // and the hole's setter takes its maximum from the stored diameter.
        TQGPrimitive_EntitySetting_Float::SetValue(V);
        TFlag Busy(G->CouplingTeethDiameter);
        Entity->SetIntegerSetting("teeth", N, false);
    }
    LowerHole(Entity, V);
    TQGPrimitive_EntitySetting_Float::SetValue(V);
}

void TQGPrimitive_RadiusHole::SetValue(float AValue)
{
    // The limit follows the gear, so it is worked out anew at each assignment. Maximum is written
    // directly, since SetMaximum would ignore a limit below the present radius and could replace
    // the default.
    Maximum = GearHoleLimit(Entity->GetFloatSetting("pitchdiameter", true), Entity->GetFloatSetting("module", true),
                            Entity->GetFloatSetting("bottomclearance", true));
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
}

// ---- the mesh ------------------------------------------------------------------------------

void BuildGearWheelMesh(TQGM_VirtualMesh& Mesh, float M, int32_t Z, float Rh, float T, float F,
                        const TQGPrimitive_BuildControl* Control)
{
    // 20 degrees. InvAlpha is the involute function tan(a) - a, the angle an involute turns
    // through between the base circle and the pitch circle.
    const float Alpha = static_cast<float>(cPi / 9);
    const float InvAlpha = std::tan(Alpha) - Alpha;
    const float R = static_cast<float>(Z) * M / 2;
    const float Pc = M * static_cast<float>(cPi);
    const float C = F * M;
    const float Ra = R + M, Rf = R - (C + M), Rb = R * std::cos(Alpha);
    // A point of the involute with parameter t lies at radius Rb * sqrt(1 + t * t); solved for t
    // this gives the parameter at the tip, and below at the root. For M = 5, Z = 30: Ra = 80, Rb =
    // 70.48, Ta = 0.537.
    const float Ta = std::sqrt(Ra * Ra / (Rb * Rb) - 1);
    // An involute cannot go below its base circle. When the root circle is lower, the flanks start
    // at t = 0 and separate nodes on the root circle carry the foot. With F = 0.2 this holds up to
    // 39 teeth; from 40 on the flanks reach the root themselves.
    const bool Roots = Rb > Rf;
    const float Tf = Roots ? 0.0f : std::sqrt(Rf * Rf / (Rb * Rb) - 1);
    const float Step = (Ta - Tf) / 10;

    TQGPrimitive_Builder Builder(&Mesh, 5.0f, Control);
    auto Node = [&](float X, float Y, float Zc) {
        PMeshNode Nd = Mesh.AddNode();
        Nd->X = X;
        Nd->Y = Y;
        Nd->Z = Zc;
        return Nd;
    };
    const size_t Zs = static_cast<size_t>(Z);
    // The names ending in b, and Rbn, lie at height 0, their partners at T. A flank has 11 nodes
    // for 10 steps. Pb and Pt are filled only when Roots is true and must not be used otherwise.
    std::vector<PMeshNode> Fb(Zs * 11), Ft(Zs * 11), Rbn(Zs * 11), Rtn(Zs * 11), Pb(2 * Zs), Pt(2 * Zs), Hb(2 * Zs),
        Ht(2 * Zs);
    auto K = [](int32_t i, int32_t k) { return static_cast<size_t>(i) * 11 + static_cast<size_t>(k); };
    const float PerTooth = Pc / R;
    for (int32_t i = 0; i < Z; ++i) {
        // The flank at the larger angle. Starting InvAlpha beyond half a pitch, it leans back so
        // that it crosses the pitch circle exactly half a pitch after the other flank, making
        // tooth and gap equally wide there.
        const float Phi = InvAlpha + Pc / (2 * R) + static_cast<float>(i) * PerTooth;
        for (int32_t k = 0; k <= 10; ++k) {
            const float Tk = Tf + static_cast<float>(k) * Step;
            const float X = Rb * std::cos(Phi - Tk) - Rb * Tk * std::sin(Phi - Tk);
            const float Y = Rb * std::sin(Phi - Tk) + Rb * Tk * std::cos(Phi - Tk);
            Fb[K(i, k)] = Node(X, Y, 0);
            Ft[K(i, k)] = Node(X, Y, T);
        }
        if (Roots) {
            Pb[2 * i + 1] = Node(Rf * std::cos(Phi), Rf * std::sin(Phi), 0);
            Pt[2 * i + 1] = Node(Rf * std::cos(Phi), Rf * std::sin(Phi), T);
        }
    }
    for (int32_t i = 0; i < Z; ++i) {
        // The flank at the smaller angle, the mirror image: it starts InvAlpha early and crosses
        // the pitch circle at i * PerTooth.
        const float Phi = static_cast<float>(i) * PerTooth - InvAlpha;
        for (int32_t k = 0; k <= 10; ++k) {
            const float Tk = Tf + static_cast<float>(k) * Step;
            const float X = Rb * std::cos(Tk + Phi) + Rb * Tk * std::sin(Tk + Phi);
            const float Y = Rb * std::sin(Tk + Phi) - Rb * Tk * std::cos(Tk + Phi);
            Rbn[K(i, k)] = Node(X, Y, 0);
            Rtn[K(i, k)] = Node(X, Y, T);
        }
        if (Roots) {
            Pb[2 * i] = Node(Rf * std::cos(Phi), Rf * std::sin(Phi), 0);
            Pt[2 * i] = Node(Rf * std::cos(Phi), Rf * std::sin(Phi), T);
        }
    }
    // Two hole nodes per tooth, evenly spaced, so that they pair by index with the two feet: even
    // for the Rbn flank, odd for the Fb flank.
    for (int32_t j = 0; j < 2 * Z; ++j) {
        const double A = cPi * j / Z;
        const float X = Rh * static_cast<float>(std::cos(A)), Y = Rh * static_cast<float>(std::sin(A));
        Hb[j] = Node(X, Y, 0);
        Ht[j] = Node(X, Y, T);
    }
    auto Tri = [&](PMeshNode A, PMeshNode B, PMeshNode Cn) { Builder.AddTriangle(A, B, Cn); };
    auto Tooth = [Z](int32_t i) { return i == Z ? 0 : i; };

    // Tooth faces.
    for (int32_t i = 0; i < Z; ++i)
        for (int32_t k = 0; k <= 9; ++k) {
            // Bottom triangles run clockwise seen from above and top triangles counter-clockwise,
            // so the normals of both point out of the body.
            Tri(Fb[K(i, k)], Fb[K(i, k + 1)], Rbn[K(i, k)]);
            Tri(Fb[K(i, k + 1)], Rbn[K(i, k + 1)], Rbn[K(i, k)]);
            Tri(Ft[K(i, k)], Rtn[K(i, k)], Ft[K(i, k + 1)]);
            Tri(Ft[K(i, k + 1)], Rtn[K(i, k)], Rtn[K(i, k + 1)]);
        }

    // Faces between the feet of the teeth and the hole.
    if (Roots) {
        for (int32_t j = 0; j <= 2 * Z - 2; ++j) {
            Tri(Pb[j + 1], Pb[j], Hb[j]);
            Tri(Pb[j + 1], Hb[j], Hb[j + 1]);
            Tri(Pt[j], Pt[j + 1], Ht[j]);
            Tri(Pt[j + 1], Ht[j + 1], Ht[j]);
            // An even j spans a tooth, where the strip between root circle and flank start must be
            // filled; an odd j spans a gap, which ends at the root circle.
            if (j % 2 == 0) {
                const int32_t i = j / 2;
                Tri(Pb[j], Pb[j + 1], Rbn[K(i, 0)]);
                Tri(Pb[j + 1], Fb[K(i, 0)], Rbn[K(i, 0)]);
                Tri(Pt[j], Rtn[K(i, 0)], Pt[j + 1]);
                Tri(Pt[j + 1], Rtn[K(i, 0)], Ft[K(i, 0)]);
            }
        }
        // The last gap joins node 2Z - 1 to node 0, which j + 1 in the loop would overrun.
        const int32_t L = 2 * Z - 1;
        Tri(Pb[L], Hb[L], Pb[0]);
        Tri(Pb[0], Hb[L], Hb[0]);
        Tri(Pt[L], Pt[0], Ht[L]);
        Tri(Pt[0], Ht[0], Ht[L]);
    } else {
        for (int32_t j = 0; j <= 2 * Z - 2; ++j) {
            const int32_t i = j / 2;
            // Without root nodes the hole connects straight to the flank starts: under a tooth for
            // even j, across the gap to the next tooth for odd j.
            if (j % 2 == 0) {
                Tri(Hb[j], Hb[j + 1], Rbn[K(i, 0)]);
                Tri(Hb[j + 1], Fb[K(i, 0)], Rbn[K(i, 0)]);
                Tri(Ht[j], Rtn[K(i, 0)], Ht[j + 1]);
                Tri(Ht[j + 1], Rtn[K(i, 0)], Ft[K(i, 0)]);
            } else {
                Tri(Hb[j], Hb[j + 1], Fb[K(i, 0)]);
                Tri(Hb[j + 1], Rbn[K(i + 1, 0)], Fb[K(i, 0)]);
                Tri(Ht[j + 1], Ht[j], Ft[K(i, 0)]);
                Tri(Ht[j + 1], Ft[K(i, 0)], Rtn[K(i + 1, 0)]);
            }
        }
        const int32_t L = 2 * Z - 1;
        Tri(Hb[L], Hb[0], Fb[K(Z - 1, 0)]);
        Tri(Hb[0], Rbn[K(0, 0)], Fb[K(Z - 1, 0)]);
        Tri(Ht[L], Ft[K(Z - 1, 0)], Ht[0]);
        Tri(Ht[0], Ft[K(Z - 1, 0)], Rtn[K(0, 0)]);
    }

    // Walls at the feet.
    for (int32_t i = 0; i < Z; ++i) {
        // The gap after the last tooth ends at tooth 0.
        const int32_t n = Tooth(i + 1);
        if (!Roots) {
            Tri(Fb[K(i, 0)], Rbn[K(n, 0)], Rtn[K(n, 0)]);
            Tri(Fb[K(i, 0)], Rtn[K(n, 0)], Ft[K(i, 0)]);
        } else {
            // a and c are the two feet of this tooth and b is the first foot of the next one.
            // Besides the root land a to b, two radial walls climb from the feet to the flank
            // starts.
            const size_t a = 2 * static_cast<size_t>(i) + 1, b = (2 * static_cast<size_t>(i) + 2) % (2 * Zs),
                         c = 2 * static_cast<size_t>(i);
            Tri(Pb[a], Pb[b], Pt[b]);
            Tri(Pb[a], Pt[b], Pt[a]);
            Tri(Pb[c], Rbn[K(i, 0)], Pt[c]);
            Tri(Rbn[K(i, 0)], Rtn[K(i, 0)], Pt[c]);
            Tri(Pb[a], Pt[a], Fb[K(i, 0)]);
            Tri(Fb[K(i, 0)], Pt[a], Ft[K(i, 0)]);
        }
    }

    // Hole wall.
    for (int32_t j = 0; j < 2 * Z; ++j) {
        const int32_t n = j + 1 == 2 * Z ? 0 : j + 1;
        // Wound so that the normals point to the axis, which is outward for the body.
        Tri(Hb[n], Hb[j], Ht[j]);
        Tri(Hb[n], Ht[j], Ht[n]);
    }

    // Flank and tip walls.
    for (int32_t i = 0; i < Z; ++i)
        for (int32_t k = 0; k <= 9; ++k) {
            Tri(Fb[K(i, k + 1)], Fb[K(i, k)], Ft[K(i, k)]);
            Tri(Fb[K(i, k + 1)], Ft[K(i, k)], Ft[K(i, k + 1)]);
            Tri(Rbn[K(i, k)], Rbn[K(i, k + 1)], Rtn[K(i, k)]);
            Tri(Rbn[K(i, k + 1)], Rtn[K(i, k + 1)], Rtn[K(i, k)]);
        }
    for (int32_t i = 0; i < Z; ++i) {
        Tri(Rbn[K(i, 10)], Fb[K(i, 10)], Rtn[K(i, 10)]);
        Tri(Fb[K(i, 10)], Ft[K(i, 10)], Rtn[K(i, 10)]);
    }
    Builder.CreateMesh();
}

// ---- the gear wheel ------------------------------------------------------------------------

TQGPrimitive_GearWheel::TQGPrimitive_GearWheel(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity(AHandler, "gearwheel", "QGPRIMITIVE_GEARWHEEL_CAPTION", "QGPRIMITIVE_GEARWHEEL_DESCRIPTION",
                          8421504)
{
    using namespace torusrows;
    SetIconName("qgprimitive_gearwheel");
    // The defaults agree with each other: 30 teeth times module 5 is 150. The order matters as
    // well, since LoadDefaults assigns in order of registration and a row's parent must exist
    // before the row.
    Setting(this, std::make_unique<TQGPrimitive_Module>(this, "module", 5.0f, 0.05f, 60.0f, 3), "entity",
            "QGPRIMITIVE_DISPLAYITEM_MODULE", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_Teeth>(this, "teeth", 30, 7, 5000), "module",
            "QGPRIMITIVE_DISPLAYITEM_TEETH", "option_general", 4, "QGPRIMITIVE_DISPLAYITEM_COUNT");
    Setting(this, std::make_unique<TQGPrimitive_PitchDiameter>(this, "pitchdiameter", 150.0f, 2.0f, 50000.0f, 3),
            "module", "QGPRIMITIVE_DISPLAYITEM_PITCH_DIAMETER", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_RadiusHole>(this, "radiushole", 17.25f, 2.0f, 100.0f, 3), "entity",
            "QGPRIMITIVE_DISPLAYITEM_HOLE_RADIUS", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "thickness", 15.0f, 1.0f, 100.0f, 3),
            "entity", "QGPRIMITIVE_DISPLAYITEM_THICKNESS", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "bottomclearance", 0.2f, 0.0f, 0.3f, 3),
            "entity", "QGPRIMITIVE_DISPLAYITEM_BOTTOM_CLAERANCE", "option_general", 4,
            "QGPRIMITIVE_DISPLAYITEM_MULT_BY_MODULE");
}

void TQGPrimitive_GearWheel::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    TQGPrimitive_Entity::BuildMesh(Mesh);
    const float M = GetFloatSetting("module", true);
    const int32_t Z = GetIntegerSetting("teeth", true);
    const float Rh = GetFloatSetting("radiushole", true);
    const float T = GetFloatSetting("thickness", true);
    const float F = GetFloatSetting("bottomclearance", true);
    // A hole beyond the root circle would cut through the root lands; the
    // bound allows the rounding of a hole lowered to it.
    const float Limit = GearHoleLimit(static_cast<float>(Z) * M, M, F);
    // Needed although the setters lower the hole: bottomclearance is a plain float setting, and
    // raising it leaves the hole radius as it was.
    if (Rh > Limit * (1 + 1e-6f))
        throw Exception(GetText("QGPRIMITIVE_MESSAGE_GEARHOLE"));
    // Exact when separate root nodes exist, per tooth: 40 on the tooth faces, 12 between feet and
    // hole, 6 at the feet, 4 in the hole, 40 on the flanks and 2 at the tip. Without them it is
    // 96, so the check errs on the high side.
    CheckTriangleCount(static_cast<int64_t>(Z) * 104);
    BuildControl.Caption = GetCaption();
    BuildGearWheelMesh(Mesh, M, Z, Rh, T, F, &BuildControl);
    TriangleCount = Mesh.GetFaceCount();
}
