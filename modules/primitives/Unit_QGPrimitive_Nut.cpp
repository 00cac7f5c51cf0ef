/*
 * Builds a hexagonal nut with an internal thread as one closed surface and keeps its linked
 * settings consistent. Each setter refreshes its own limits from the settings it depends on,
 * stores the value and passes the change on: tolerance and edges derive each other, as do height
 * and turns, and two flags on the nut stop these pairs from calling back endlessly. BuildMesh
 * reads the settings, derives the thread measures through TNutGeometry and rejects threads that
 * cannot be built before it creates a node. It then lays the outline, the two end faces and the
 * thread from bottom to top, one turn at a time. Pieces join because the node grid returns the
 * same node for coinciding points, so the formulas for neighbouring rings must keep agreeing at
 * their seams.
 */
#include "modules/primitives/Unit_QGPrimitive_Nut.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "modules/primitives/Unit_QGPrimitive_Builder.h"
#include "modules/primitives/Unit_QGPrimitive_NodeGrid.h"
#include "modules/primitives/Unit_QGPrimitive_Torus.h"

namespace Nut {

namespace {

constexpr double cPi = std::numbers::pi;
const float cCos30 = static_cast<float>(std::cos(cPi / 6));
const float cTan60 = static_cast<float>(std::tan(cPi / 3));

struct TMetricRow {
    float D, P, Wrench;
};
// Index 1 ... 18 of the metric list (M2 ... M64).
constexpr TMetricRow cMetric[18] = {{2, 0.4f, 4},    {2.5f, 0.45f, 5}, {3, 0.5f, 5.5f}, {4, 0.7f, 7},
                                    {5, 0.8f, 8},    {6, 1, 10},       {8, 1.25f, 13},  {10, 1.5f, 17},
                                    {12, 1.75f, 19}, {16, 2, 24},      {20, 2.5f, 30},  {24, 3, 36},
                                    {30, 3.5f, 46},  {36, 4, 55},      {42, 4.5f, 65},  {48, 5, 75},
                                    {56, 5.5f, 85},  {64, 6, 95}};

// Null when the entity is not a nut; the setters then store their value without deriving a partner
// setting.
TQGPrimitive_Nut* NutOf(TQGPrimitive_Entity* E) { return dynamic_cast<TQGPrimitive_Nut*>(E); }

int32_t EdgesForTolerance(float R, float T)
{
    // A chord of a circle of radius R deviates from the arc by R * (1 - cos(pi / E)); solved for E
    // and rounded up, so the deviation stays within T. R = 15 and T = 0.01 give 86.03, hence 87,
    // and 88 once made even.
    const double Q = std::ceil(cPi / std::acos(static_cast<double>((R - T) / R)));
    // A tolerance above the diameter takes acos out of its domain and yields NaN, which becomes 2
    // edges. A tolerance too small to change R gives a division by zero, and the cap keeps the
    // infinity from reaching the integer cast.
    int64_t E = std::isnan(Q) ? 2 : static_cast<int64_t>(std::min(Q, 1e9));
    if (E % 2 != 0)
        ++E;
    return static_cast<int32_t>(E);
}

// a = P / 12 of the profile.
float ProfileA(float P) { return P * cCos30 / (6 * cTan60); }

// Holds a coupling flag for the length of a scope and clears it even if the nested assignment
// throws. It resets to false rather than to the earlier value, so it must be created only while
// the flag is false, as the setters ensure by returning early.
struct TFlag {
    bool& F;
    explicit TFlag(bool& AF) : F(AF) { F = true; }
    ~TFlag() { F = false; }
};

} // namespace

TNutGeometry::TNutGeometry(float D, float P, float Wrench, float Height, float Clearance)
{
    H = P * cCos30;
    // Half the diametral clearance goes to each radius, so the root and the bore widen equally and
    // the thread depth stays at 2/3 of H.
    Ra = D / 2 + H / 24 + Clearance / 2;
    Ri = D / 2 - 5 * H / 8 + Clearance / 2;
    // The corner radius of a hexagon whose opposite flats lie Wrench apart: 46 across the flats
    // gives about 26.56.
    Rho = Wrench / (2 * cCos30);
    // Since H is P * cos 30, A comes to P / 12 and B to P / 4. For P = 12, measured from the start
    // of a turn, the bore flat runs from 0 to B = 3, the root flat from C = 8 to C + A = 9, and
    // the next turn starts at 12.
    A = H / (6 * cTan60);
    B = H / (2 * cTan60);
    C = P / 2 + A / 2 + B / 2;
    // Height 22.5 with pitch 3.5 gives (0.29 + 22.5) / 3.5 = 6.51, so N = 5. The height setter
    // uses the same formula, and the two must stay in step.
    N = static_cast<int32_t>(std::floor((A + Height) / P)) - 1;
    // The height left over by the turns, split equally between bottom and top; in the example
    // (22.5 - 21 + 0.29) / 2 = 0.896. A sliver below 0.001 is dropped, because BuildMesh takes O
    // == 0 as the case where the end rings touch the helix ends.
    O = ((Height - static_cast<float>(N + 1) * P) + A) / 2;
    if (O < 0.001f)
        O = 0;
    // Z = 0 is the start of the first turn's bore flat, so the bottom face lies below it. In the
    // example Zb = -1.77 and Zt = 20.73, which are 22.5 apart.
    Zb = A + C - P - O;
    Zt = static_cast<float>(N) * P + C + O;
}

void TQGPrimitive_Metric::SetValue(int32_t Index)
{
    // Index 0 and anything outside the table change no other setting and are only stored. This
    // also ends the chain when the diameter, pitch or wrench setter puts the list back to 0.
    if (Index >= 1 && Index <= 18) {
        const TMetricRow& M = cMetric[Index - 1];
        // A wide wrench first lets every diameter of the table pass its
        // maximum; the real wrench size then meets the new diameter's minimum.
        Entity->SetFloatSetting("wrench", 100, false);
        // The pitch must precede the height, whose limits are computed from it. For M2 the height
        // of 0.75 x 2 = 1.5 lies below four pitches of 0.4 and is raised to 1.6.
        Entity->SetFloatSetting("pitch", M.P, false);
        Entity->SetFloatSetting("diameter", M.D, false);
        Entity->SetFloatSetting("height", 1.5f * M.D / 2, false);
        Entity->SetFloatSetting("wrench", M.Wrench, false);
        Entity->SetStringListSetting("clearance", 0, false);
    }
    // Stored last, because the assignments above reset the list to 0 through the setters of
    // diameter, pitch and wrench.
    TQGPrimitive_EntitySetting_StringList::SetValue(Index);
}

void TQGPrimitive_Nom_Diameter::SetValue(float AValue)
{
    // A diameter entered by hand no longer belongs to a listed size.
    Entity->SetStringListSetting("metric", 0, false);
    const float W = Entity->GetFloatSetting("wrench", true);
    const float Play = NutOf(Entity) != nullptr ? NutOf(Entity)->Clearance() : 0.0f;
    // Replaced outright (the framework keeps a maximum the value lies
    // above); never below the minimum, which the clamp would then ignore.
    Maximum = std::max(Minimum, (W * 5 / 6) / cCos30 - Play);
    // Assigning the unchanged tolerance again makes its setter work out the edge count for the new
    // radius.
    const float T = Entity->GetFloatSetting("tolerance", true);
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    Entity->SetFloatSetting("tolerance", T, false);
}

void TQGPrimitive_Pitch::SetValue(float AValue)
{
    Entity->SetStringListSetting("metric", 0, false);
    // Assigning the height again under the new pitch renews its limits and the number of turns;
    // the height itself changes only if it falls outside those limits.
    const float H = Entity->GetFloatSetting("height", true);
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    Entity->SetFloatSetting("height", H, false);
}

void TQGPrimitive_WrenchSize::SetValue(float AValue)
{
    Entity->SetStringListSetting("metric", 0, false);
    const float D = Entity->GetFloatSetting("diameter", true);
    // At least 1.2 times the diameter: 36 for a diameter of 30. Capping it at Maximum keeps the
    // range from turning inside out for large diameters.
    Minimum = std::min(D / 5 + D, Maximum);
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
}

void TQGPrimitive_Height::SetValue(float AValue)
{
    const float P = Entity->GetFloatSetting("pitch", true);
    const float A = ProfileA(P);
    // The limits match 3 to 60 turns: 4 * P gives trunc(4.08) - 1 = 3, and 61 * P - A gives 61 - 1
    // = 60. For P = 3.5 they are 14 and about 213.2.
    Minimum = 4 * P;
    Maximum = 61 * P - A;
    const float V = Clamp(AValue);
    TQGPrimitive_Nut* S = NutOf(Entity);
    // Reached from the turns setter, the height is still clamped but does not derive the turns
    // again.
    if (S == nullptr || S->CouplingHeightTurns) {
        TQGPrimitive_EntitySetting_Float::SetValue(V);
        return;
    }
    const int32_t N = static_cast<int32_t>(std::trunc((A + V) / P)) - 1;
    // Only a changed count is passed on, so a height that moves within the same number of turns
    // keeps its exact value and the surplus goes into the end margins.
    if (N != Entity->GetIntegerSetting("turns", true)) {
        TQGPrimitive_EntitySetting_Float::SetValue(V);
        TFlag Busy(S->CouplingHeightTurns);
        Entity->SetIntegerSetting("turns", N, false);
    }
    TQGPrimitive_EntitySetting_Float::SetValue(V);
}

void TQGPrimitive_Turns::SetValue(int32_t AValue)
{
    const float P = Entity->GetFloatSetting("pitch", true);
    const float A = ProfileA(P);
    // Evaluates to 3 for any pitch and so replaces the lower limit of 2 given at construction.
    Minimum = std::min(static_cast<int32_t>(std::trunc((A + 4 * P) / P)) - 1, Maximum);
    const int32_t V = Clamp(AValue);
    TQGPrimitive_Nut* S = NutOf(Entity);
    if (S == nullptr || S->CouplingHeightTurns) {
        TQGPrimitive_EntitySetting_Integer::SetValue(V);
        return;
    }
    // The smallest height that holds V turns, leaving no end margin: 5 turns of pitch 3.5 need 21
    // - 0.29 = 20.71. For 3 turns it is just under four pitches, so the height setter raises it to
    // 4 * P.
    const float L = static_cast<float>(V + 1) * P - A;
    if (L != Entity->GetFloatSetting("height", true)) {
        TQGPrimitive_EntitySetting_Integer::SetValue(V);
        TFlag Busy(S->CouplingHeightTurns);
        Entity->SetFloatSetting("height", L, false);
    }
    TQGPrimitive_EntitySetting_Integer::SetValue(V);
}

void TQGPrimitive_Clearance::SetValue(int32_t Index)
{
    TQGPrimitive_EntitySetting_StringList::SetValue(Index);
    // The upper limit of the diameter depends on the clearance, so the diameter is assigned again
    // to renew it. This also resets the metric list to 0, since the diameter setter does so.
    Entity->SetFloatSetting("diameter", Entity->GetFloatSetting("diameter", true), false);
}

void TQGPrimitive_Tolerance::SetValue(float AValue)
{
    TQGPrimitive_Nut* S = NutOf(Entity);
    if (S == nullptr || S->CouplingToleranceEdges) {
        TQGPrimitive_EntitySetting_Float::SetValue(AValue);
        return;
    }
    // Clamped before the edges are derived, so that they match the tolerance that is stored.
    AValue = Clamp(AValue);
    const float R = Entity->GetFloatSetting("diameter", true) / 2;
    const int32_t E = EdgesForTolerance(R, AValue);
    if (E != Entity->GetIntegerSetting("edges", true)) {
        TQGPrimitive_EntitySetting_Float::SetValue(AValue);
        TFlag Busy(S->CouplingToleranceEdges);
        Entity->SetIntegerSetting("edges", E, false);
    }
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
}

void TQGPrimitive_Edges::SetValue(int32_t AValue)
{
    // BuildMesh splits a ring into two halves, so an odd count is rounded up; the test against
    // INT32_MAX avoids signed overflow. The setting's limits 30 and 5000 are even, so clamping
    // cannot make the count odd again.
    if (AValue % 2 != 0 && AValue < INT32_MAX)
        ++AValue;
    AValue = Clamp(AValue);
    TQGPrimitive_Nut* S = NutOf(Entity);
    if (S == nullptr || S->CouplingToleranceEdges) {
        TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
        return;
    }
    const float R = Entity->GetFloatSetting("diameter", true) / 2;
    // The inverse of EdgesForTolerance: 84 edges at radius 15 deviate by about 0.0105. The flag
    // keeps the tolerance setter from rounding this back to another edge count.
    const float T = static_cast<float>(1 - std::cos(cPi / AValue)) * R;
    if (T != Entity->GetFloatSetting("tolerance", true)) {
        TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
        TFlag Busy(S->CouplingToleranceEdges);
        Entity->SetFloatSetting("tolerance", T, false);
    }
    TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
}

} // namespace Nut

// ---- the nut ------------------------------------------------------------------------------

TQGPrimitive_Nut::TQGPrimitive_Nut(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity(AHandler, "nut", "QGPRIMITIVE_NUT_CAPTION", "QGPRIMITIVE_NUT_DESCRIPTION", 16744448)
{
    using namespace torusrows;
    using namespace Nut;
    SetIconName("qgprimitive_nut");
    const char* Count = "QGPRIMITIVE_DISPLAYITEM_COUNT";
    std::vector<std::string> Items;
    // Nineteen captions: index 0 stands for no listed size, and 1 to 18 match the rows of cMetric.
    for (int i = 1; i <= 19; ++i)
        Items.push_back("QGPRIMITIVE_DISPLAYITEM_METRIC_" + std::to_string(i));
    Setting(this, std::make_unique<TQGPrimitive_Metric>(this, "metric", 0, Items), "entity",
            "QGPRIMITIVE_DISPLAYITEM_METRIC_THREAD", "option_general", 5);
    // The defaults of diameter, pitch, wrench size and height equal the values of the M30 row,
    // although the list itself starts at 0.
    Setting(this, std::make_unique<TQGPrimitive_Nom_Diameter>(this, "diameter", 30.0f, 2.0f, 100.0f, 3), "metric",
            "QGPRIMITIVE_DISPLAYITEM_NOM_DIAMETER", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_Pitch>(this, "pitch", 3.5f, 0.25f, 6.0f, 3), "metric",
            "QGPRIMITIVE_DISPLAYITEM_PITCH", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_WrenchSize>(this, "wrench", 46.0f, 1.0f, 100.0f, 3), "entity",
            "QGPRIMITIVE_DISPLAYITEM_WRENCHSIZE", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_Height>(this, "height", 22.5f, 1.0f, 1000.0f, 3), "entity",
            "QGPRIMITIVE_DISPLAYITEM_SIZEZ", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_Turns>(this, "turns", 5, 2, 60), "height",
            "QGPRIMITIVE_DISPLAYITEM_TURNS", "option_general", 4, Count);
    std::vector<std::string> Plays;
    for (int i = 1; i <= 9; ++i)
        Plays.push_back("QGPRIMITIVE_DISPLAYITEM_CLEARANCE_" + std::to_string(i));
    Setting(this, std::make_unique<TQGPrimitive_Clearance>(this, "clearance", 0, Plays), "entity",
            "QGPRIMITIVE_DISPLAYITEM_CLEARANCE", "option_general", 5);
    Setting(this, std::make_unique<TQGPrimitive_Tolerance>(this, "tolerance", 0.01f, 0.001f, 2.0f, 3), "entity",
            "QGPRIMITIVE_DISPLAYITEM_TOLERANCE", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_Edges>(this, "edges", 84, 30, 5000), "tolerance",
            "QGPRIMITIVE_DISPLAYITEM_EDGES", "option_general", 4, Count);
}

// The list index counts tenths, so index 3 means 0.3.
float TQGPrimitive_Nut::Clearance() { return static_cast<float>(GetStringListSetting("clearance", false)) / 10; }

void TQGPrimitive_Nut::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    TQGPrimitive_Entity::BuildMesh(Mesh);
    const float D = GetFloatSetting("diameter", true);
    const float P = GetFloatSetting("pitch", true);
    const float Wr = GetFloatSetting("wrench", true);
    const float Hgt = GetFloatSetting("height", true);
    GetStringListSetting("clearance", true);
    // Made even here too, because the bore ramps reach the root radius exactly only if 2 * Q
    // equals E.
    int32_t E = GetIntegerSetting("edges", true);
    if (E % 2 != 0)
        ++E;
    const Nut::TNutGeometry Gm(D, P, Wr, Hgt, Clearance());
    const float Ra = Gm.Ra, Ri = Gm.Ri, A = Gm.A, B = Gm.B, C = Gm.C, O = Gm.O, Zb = Gm.Zb, Zt = Gm.Zt;
    const int32_t N = Gm.N, Q = E / 2;
    // The ranges let the pitch outgrow the diameter: the bore would reach
    // the axis, or its ring be too fine for its nodes to stay apart.
    // Nor may the thread's root reach the hexagon's flats: the wrench size
    // is held at 1.2 x the diameter only when it is assigned, and the root
    // lies a 24th of the thread height beyond the nominal radius.
    if (!QGPrimitiveRingKeepsNodes(Ri, E, 0.0001) || !(Ra + 0.0002f < Wr / 2))
        throw Exception(GetText("QGPRIMITIVE_MESSAGE_THREADTOOCOARSE"));
    // The height's minimum of four pitches gives at least three turns, which
    // the run-in, the middle turns and the run-out need.
    if (N < 3)
        throw Exception("nut height below four pitches");
    // An upper bound, checked before any node exists. A full turn takes 8 triangles per edge and
    // is counted as 10; the 20 covers the end pieces. The 64-bit factor keeps the product from
    // overflowing.
    CheckTriangleCount((10 * static_cast<int64_t>(std::max(N, 1)) + 20) * E + 200);

    BuildControl.Caption = GetCaption();
    TQGPrimitive_NodeGrid Curator(&Mesh, 0.0001f);
    TQGPrimitive_Builder Builder(&Mesh, 5.0f, &BuildControl);
    const double Omega = 2 * Nut::cPi / E;
    const float Ef = static_cast<float>(E);
    // Index E lies at the same angle as index 0, apart from rounding that the grid's tolerance
    // absorbs, so equal heights there give one shared node.
    auto Np = [&](float Rad, int32_t i, float Z) {
        return Curator.AddNode(Rad * static_cast<float>(std::cos(i * Omega)),
                               Rad * static_cast<float>(std::sin(i * Omega)), Z);
    };
    auto Tri = [&](PMeshNode X, PMeshNode Y, PMeshNode Z) { Builder.AddTriangle(X, Y, Z); };
    // The height of the helix at point i of turn j. It rises one pitch per counterclockwise round,
    // which makes the thread right-handed, and S(j, E) equals S(j + 1, 0), so consecutive turns
    // share their seam nodes.
    auto S = [&](int32_t j, int32_t i) { return static_cast<float>(j) * P + P * static_cast<float>(i) / Ef; };
    // The bore radius: the crest grows over the first half turn and
    // vanishes over the last.
    auto Rb = [&](int32_t j, int32_t i) {
        // From Ra at i = 0, where there is no crest yet, down to Ri at i = Q. With E = 84, point
        // 21 lies halfway between the two radii.
        if (j == 0 && i < Q)
            return Ri + 2 * static_cast<float>(Q - i) * (Ra - Ri) / Ef;
        if (j == N - 1 && i > Q)
            return Ri + 2 * static_cast<float>(i - Q) * (Ra - Ri) / Ef;
        return Ri;
    };
    struct TTurn {
        // The lower and upper edges of the bore flat and of the root flat. Each has E + 1 entries,
        // the last one a full pitch above the first.
        std::vector<PMeshNode> Bl, Bu, Rl, Ru;
    };
    auto Turn = [&](int32_t j) {
        TTurn T;
        T.Bl.resize(E + 1);
        T.Bu.resize(E + 1);
        T.Rl.resize(E + 1);
        T.Ru.resize(E + 1);
        for (int32_t i = 0; i <= E; ++i) {
            const float Si = S(j, i), R = Rb(j, i);
            T.Bl[i] = Np(R, i, Si);
            T.Bu[i] = Np(R, i, Si + B);
            T.Rl[i] = Np(Ra, i, Si + C);
            T.Ru[i] = Np(Ra, i, Si + C + A);
        }
        return T;
    };

    // Outline: the hexagon corners and side midpoints as a 12-gon.
    TMeshNode Cp[7], Mp[6];
    PMeshNode Cb[7], Ct[7], Mb[6], Mt[6], Gb[13], Gt[13];
    for (int j = 0; j <= 6; ++j) {
        // The modulo gives point 6 exactly the coordinates of point 0, which closes the outline.
        const double Phi = Nut::cPi / 3 * (j % 6);
        Cp[j].X = Gm.Rho * static_cast<float>(std::cos(Phi));
        Cp[j].Y = Gm.Rho * static_cast<float>(std::sin(Phi));
        Cb[j] = Curator.AddNode(Cp[j].X, Cp[j].Y, Zb);
        Ct[j] = Curator.AddNode(Cp[j].X, Cp[j].Y, Zt);
    }
    for (int j = 0; j < 6; ++j) {
        Mp[j].X = Cp[j].X - (Cp[j].X - Cp[j + 1].X) / 2;
        Mp[j].Y = Cp[j].Y - (Cp[j].Y - Cp[j + 1].Y) / 2;
        Mb[j] = Curator.AddNode(Mp[j].X, Mp[j].Y, Zb);
        Mt[j] = Curator.AddNode(Mp[j].X, Mp[j].Y, Zt);
    }
    for (int k = 0; k <= 12; ++k) {
        // Even entries are corners and odd ones midpoints, and entry 12 is entry 0 again.
        Gb[k] = k % 2 == 0 ? Cb[k / 2] : Mb[k / 2];
        Gt[k] = k % 2 == 0 ? Ct[k / 2] : Mt[k / 2];
    }
    for (int k = 0; k < 12; ++k) {
        Tri(Gb[k], Gb[k + 1], Gt[k + 1]);
        Tri(Gb[k], Gt[k + 1], Gt[k]);
    }

    // Rings at the root radius.
    std::vector<PMeshNode> RB(E + 1), RT(E + 1), Ru0(E + 1);
    for (int32_t i = 0; i <= E; ++i) {
        RB[i] = Np(Ra, i, Zb);
        // The upper root edge of an imagined turn below turn 0. It starts at Zb + O and ends at C
        // + A, the node Cur.Ru[0]; with O = 0 its first node is RB[0] itself.
        Ru0[i] = Np(Ra, i, P * static_cast<float>(i) / Ef + C + A - P);
        RT[i] = Np(Ra, i, Zt);
    }

    // End faces: a walk along the face ring that advances the outline point
    // where the next one lies nearer.
    // The distances are compared in double: at a tie (a ring point midway
    // between two outline points) the single coordinates decide, not the
    // rounding of the squares.
    auto Dist2 = [](PMeshNode X, PMeshNode Y) {
        const double Dx = static_cast<double>(X->X) - Y->X, Dy = static_cast<double>(X->Y) - Y->Y;
        return Dx * Dx + Dy * Dy;
    };
    // A narrow rim is joined to all 12 outline points, a wide one to the side midpoints, with the
    // corners filled in separately. M64 with 95 < 96 takes the first way, while M30 with 46
    // against 45 takes the second.
    if (Wr < 1.5f * D) {
        int32_t V = 0;
        for (int32_t i = 0; i < E; ++i) {
            bool Advance = false;
            if (V < 12) {
                const double D1 = Dist2(RB[i + 1], Gb[V]) + Dist2(RB[i], Gb[V]);
                // On the last segment the zero distance forces the step to point 12, so the
                // outline closes. One step per segment is enough, as the edges setting allows no
                // fewer than 30 segments.
                const double D2 =
                    i == E - 1 && V == 11 ? 0.0 : Dist2(RB[i + 1], Gb[V + 1]) + Dist2(RB[i], Gb[V + 1]);
                Advance = D1 > D2;
            }
            if (Advance) {
                Tri(RB[i], Gb[V + 1], Gb[V]);
                Tri(RB[i], RB[i + 1], Gb[V + 1]);
                // The top face repeats the bottom's triangles in reverse order, so that its
                // normals point up instead of down.
                Tri(RT[i], Gt[V], Gt[V + 1]);
                Tri(RT[i + 1], RT[i], Gt[V + 1]);
                ++V;
            } else {
                Tri(RB[i], RB[i + 1], Gb[V]);
                Tri(RT[i + 1], RT[i], Gt[V]);
            }
        }
    } else {
        int32_t V = 0;
        for (int32_t i = 0; i < E; ++i) {
            // Ring point i moves on to the next side once that midpoint is at least as near. With
            // 84 edges this happens first at i = 14, the tie at 60 degrees.
            const bool Advance = V < 5 && Dist2(RB[i], Mb[V]) >= Dist2(RB[i], Mb[V + 1]);
            if (Advance) {
                Tri(RB[i], Cb[V + 1], Mb[V]);
                Tri(RB[i], Mb[V + 1], Cb[V + 1]);
                Tri(RB[i], RB[i + 1], Mb[V + 1]);
                Tri(RT[i], Mt[V], Ct[V + 1]);
                Tri(RT[i], Ct[V + 1], Mt[V + 1]);
                Tri(RT[i + 1], RT[i], Mt[V + 1]);
                ++V;
            } else {
                Tri(RB[i], RB[i + 1], Mb[V]);
                Tri(RT[i + 1], RT[i], Mt[V]);
            }
        }
        // The walk starts and ends beside corner 0 without covering it, so its two triangles on
        // each face are added here.
        Tri(RB[E], Cb[0], Mb[5]);
        Tri(RB[E], Mb[0], Cb[0]);
        Tri(RT[E], Mt[5], Ct[0]);
        Tri(RT[E], Ct[0], Mt[0]);
    }

    // Band from the bottom face ring to the start helix.
    for (int32_t i = 0; i <= E - 2; ++i) {
        // The triangle left out at i = 0 would collapse when O is 0, so it is added below only for
        // a positive O. The loop stops before the last segment, which the fan around RB[E - 1]
        // fills.
        if (i > 0)
            Tri(RB[i + 1], RB[i], Ru0[i]);
        Tri(RB[i + 1], Ru0[i], Ru0[i + 1]);
    }

    // Turn 0, lower part.
    TTurn Cur = Turn(0);
    for (int32_t i = 0; i < E; ++i) {
        Tri(Ru0[i + 1], Ru0[i], Cur.Bl[i]);
        Tri(Ru0[i + 1], Cur.Bl[i], Cur.Bl[i + 1]);
        Tri(Cur.Bl[i + 1], Cur.Bl[i], Cur.Bu[i]);
        Tri(Cur.Bl[i + 1], Cur.Bu[i], Cur.Bu[i + 1]);
    }

    // Start of the helix: the fan around RB(E - 1) closing the segment at
    // index 0.
    Tri(RB[E - 1], Ru0[E - 1], Ru0[E]);
    // With a margin, Ru0[0] lies above RB[0] and the gap between them needs its own triangles.
    // Without one they are the same node, and a single triangle down to Cur.Bl[0] replaces these.
    if (O > 0) {
        Tri(RB[E], RB[E - 1], Ru0[0]);
        Tri(RB[1], RB[0], Ru0[0]);
        Tri(RB[E - 1], Cur.Bl[0], Ru0[0]);
    }
    Tri(RB[E - 1], Cur.Rl[0], Cur.Bu[0]);
    Tri(RB[E - 1], Cur.Ru[0], Cur.Rl[0]);
    Tri(RB[E - 1], Cur.Bu[0], Cur.Bl[0]);
    if (O == 0)
        Tri(RB[E], RB[E - 1], Cur.Bl[0]);

    // Upper flank and root flat of a turn, then the lower flank to the next.
    auto UpperAndRoot = [&](const TTurn& T) {
        for (int32_t i = 0; i < E; ++i) {
            Tri(T.Bu[i + 1], T.Bu[i], T.Rl[i]);
            Tri(T.Bu[i + 1], T.Rl[i], T.Rl[i + 1]);
            Tri(T.Rl[i + 1], T.Rl[i], T.Ru[i]);
            Tri(T.Rl[i + 1], T.Ru[i], T.Ru[i + 1]);
        }
    };
    auto LowerFlank = [&](const TTurn& T, const TTurn& Next) {
        for (int32_t i = 0; i < E; ++i) {
            Tri(T.Ru[i + 1], T.Ru[i], Next.Bl[i]);
            Tri(T.Ru[i + 1], Next.Bl[i], Next.Bl[i + 1]);
        }
    };
    auto BoreFlat = [&](const TTurn& T) {
        for (int32_t i = 0; i < E; ++i) {
            Tri(T.Bl[i + 1], T.Bl[i], T.Bu[i]);
            Tri(T.Bl[i + 1], T.Bu[i], T.Bu[i + 1]);
        }
    };

    TTurn Next = Turn(1);
    UpperAndRoot(Cur);
    LowerFlank(Cur, Next);
    // Only two turns are held at a time. N is at least 3, so the loop runs at least once; for N =
    // 5 it handles turns 1 to 3 and leaves turn 4 in Next.
    for (int32_t j = 1; j <= N - 2; ++j) {
        Cur = std::move(Next);
        Next = Turn(j + 1);
        BoreFlat(Cur);
        UpperAndRoot(Cur);
        if (j == N - 2) {
            // The first triangles of a fan around RT[1], the counterpart of the one at the bottom.
            // It closes the first wall segment along the seam at index 0, where turn N - 2 ends,
            // and continues with the last turn below.
            Tri(Cur.Rl[E], Cur.Ru[E], RT[1]);
            Tri(Cur.Ru[E], Next.Bl[E], RT[1]);
        }
        LowerFlank(Cur, Next);
    }

    // Last turn: no root flat, the cylinder at the root radius runs up to the
    // top face ring.
    const TTurn& Last = Next;
    BoreFlat(Last);
    // Bl[E] and Bu[E] lie at the root radius, because the crest has vanished there, so they belong
    // to the cylinder wall and the fan can join them.
    Tri(Last.Bl[E], Last.Bu[E], RT[1]);
    for (int32_t i = 0; i < E; ++i) {
        Tri(Last.Bu[i + 1], Last.Bu[i], Last.Rl[i]);
        Tri(Last.Bu[i + 1], Last.Rl[i], Last.Rl[i + 1]);
    }
    Tri(Last.Bu[E], Last.Rl[E], RT[1]);
    Tri(Last.Rl[1], Last.Rl[0], RT[1]);
    // With O = 0, RT[0] is the same node as Last.Rl[E], and both triangles would collapse.
    if (O > 0) {
        Tri(RT[0], RT[1], Last.Rl[E]);
        Tri(Last.Rl[E], Last.Rl[E - 1], RT[0]);
    }
    // Segment 0 is filled by the fan and the last segment by the triangles that end at RT[0], so
    // the band covers only those in between.
    for (int32_t i = 1; i <= E - 2; ++i) {
        Tri(Last.Rl[i + 1], Last.Rl[i], RT[i + 1]);
        Tri(Last.Rl[i], RT[i], RT[i + 1]);
    }
    Tri(Last.Rl[E - 1], RT[E - 1], RT[0]);

    Builder.CreateMesh();
    // The actual number of faces, not the estimate checked earlier.
    TriangleCount = Mesh.GetFaceCount();
}
