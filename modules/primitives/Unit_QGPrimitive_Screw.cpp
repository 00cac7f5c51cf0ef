/*
 * Builds a hexagon-socket screw as a triangle mesh and keeps its settings consistent while they
 * are edited. Editing one value runs its SetValue, which adjusts the settings that depend on it;
 * two flags on the screw stop the pairs tolerance/edges and length/turns from calling each other
 * without end. BuildMesh then reads the settings, derives the profile with TThreadGeometry and
 * adds head, shank, run-in, full turns, run-out and tip from the top down. The parts join because
 * rings that meet ask the node grid for the same positions, which relies on an even edge count.
 */
#include "modules/primitives/Unit_QGPrimitive_Screw.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "modules/primitives/Unit_QGPrimitive_Builder.h"
#include "modules/primitives/Unit_QGPrimitive_NodeGrid.h"
#include "modules/primitives/Unit_QGPrimitive_Torus.h"

namespace Screw {

namespace {

constexpr double cPi = std::numbers::pi;
// Turns a hexagon's corner radius into half its width across flats, which is how the head radius
// limits the key.
const float cCos30 = static_cast<float>(std::cos(cPi / 6));

struct TMetricRow {
    float D, P, Key;
};
// Index 1 ... 18 of the metric list (M2 ... M64).
constexpr TMetricRow cMetric[18] = {{2, 0.4f, 1.5f},  {2.5f, 0.45f, 2}, {3, 0.5f, 2.5f}, {4, 0.7f, 3},
                                    {5, 0.8f, 4},     {6, 1, 5},        {8, 1.25f, 6},   {10, 1.5f, 8},
                                    {12, 1.75f, 10},  {16, 2, 14},      {20, 2.5f, 17},  {24, 3, 19},
                                    {30, 3.5f, 22},   {36, 4, 22},      {42, 4.5f, 22},  {48, 5, 22},
                                    {56, 5.5f, 22},   {64, 6, 22}};

// Gives null when the entity is not a screw; the setters then just store their value without
// touching the partner setting.
TQGPrimitive_Screw* ScrewOf(TQGPrimitive_Entity* E) { return dynamic_cast<TQGPrimitive_Screw*>(E); }

// Edges for a chord tolerance on the radius, raised to even.
int32_t EdgesForTolerance(float R, float T)
{
    // A chord over the angle 2 pi / E lies R (1 - cos(pi / E)) inside the circle at its middle;
    // this solves that for E and rounds up so the deviation stays within T. For R = 15 and T =
    // 0.021 the quotient is about 59.4, giving 60.
    const double Q = std::ceil(cPi / std::acos(static_cast<double>((R - T) / R)));
    // A tolerance beyond the diameter has no polygon (the coarsest, then);
    // the clamp of the edge setting takes the count to its limits.
    int64_t E = std::isnan(Q) ? 2 : static_cast<int64_t>(std::min(Q, 1e9));
    // Half turns of the thread must end on a ring point, so an odd count goes up by one, which
    // also keeps the tolerance met.
    if (E % 2 != 0)
        ++E;
    return static_cast<int32_t>(E);
}

// Holds a coupling flag for the length of a scope. The destructor clears it even if the nested
// assignment throws; a flag left set would cut the link between the two settings. It clears rather
// than restores, so it may be entered only while the flag is false, as the setters check.
struct TFlag {
    bool& F;
    explicit TFlag(bool& AF) : F(AF) { F = true; }
    ~TFlag() { F = false; }
};

} // namespace

// Derives the measures shared by the turn count, the length and the mesh. R1 is the core radius
// and G the groove depth; A, the height of the crest and root flats, comes to P / 8, and C, the
// drop from the crest's upper edge to the root flat, to 7 P / 16.
TThreadGeometry::TThreadGeometry(float D, float P, int32_t Edges)
{
    const float Tan60 = static_cast<float>(std::tan(cPi / 3));
    R = D / 2;
    H = P * static_cast<float>(std::cos(cPi / 6));
    R1 = R - 6 * H / 8;
    G = R - R1;
    A = H / (4 * Tan60);
    C = 3 * H / (4 * Tan60) + A / 2;
    E = Edges % 2 != 0 ? Edges + 1 : Edges;
    Half = E / 2;
    // Half / E is one half for an even E, so Z0 is 3 P / 8 whatever the count. It is the height at
    // which the run-in's crest has its lower edge half a turn before turn 0.
    Z0 = (static_cast<float>(Half) / static_cast<float>(E)) * P - A;
}

int32_t TurnCountForLength(float Length, float D, float P, int32_t Edges)
{
    const TThreadGeometry T(D, P, Edges);
    // Takes off what is not a full turn: the start above turn 0, the half-turn run-out, the drop C
    // to the end ring and the tip of R1 / 5. With D = 30, P = 3.5 and length 52.5 about 45.36
    // remains, which is 12.96 pitches and so 12 turns.
    const float Avail = Length - T.Z0 - P / 2 - T.C - T.R1 / 5;
    return static_cast<int32_t>(std::trunc(Avail / P));
}

float LengthForTurns(int32_t Turns, float D, float P, int32_t Edges)
{
    const TThreadGeometry T(D, P, Edges);
    // Inverse of the turn count with no plain shank left over: 12 turns at D = 30 and P = 3.5 need
    // about 49.14.
    return T.Z0 + static_cast<float>(Turns) * P + P / 2 + T.C + T.R1 / 5;
}

float ShortestLength(float D, float P)
{
    // Two edges are enough here, since Z0 is the same for every positive even count.
    const TThreadGeometry T(D, P, 2);
    return 37 * P / 16 + T.R1 / 5;
}

void TQGPrimitive_Metric::SetValue(int32_t Index)
{
    // Index 0 has no table row and changes no other setting. The order below matters: the head
    // radius comes before the key it limits, and the length comes last because its range follows
    // the pitch and its turn count needs pitch, diameter and edges. M8, for example, gives head
    // radius 6, key 6, pitch 1.25, head height 4 and length 18.75.
    if (Index >= 1 && Index <= 18) {
        const TMetricRow& M = cMetric[Index - 1];
        Entity->SetFloatSetting("radiushead", 1.5f * M.D / 2, false);
        Entity->SetFloatSetting("inbus", M.Key, false);
        Entity->SetFloatSetting("steigung", M.P, false);
        Entity->SetFloatSetting("nenndurchmesser", M.D, false);
        Entity->SetFloatSetting("headheight", M.D / 2, false);
        Entity->SetFloatSetting("length", 15 * M.P, false);
    }
    // Stored last because the setters of key, pitch and diameter put this list back to 0.
    TQGPrimitive_EntitySetting_StringList::SetValue(Index);
}

void TQGPrimitive_RadiusHead::SetValue(float AValue)
{
    // Clamped first so that the key is measured against the head radius that will be stored.
    AValue = Clamp(AValue);
    const float KeyMax = 2 * AValue * cCos30;
    // A smaller head pulls an oversized key down with it. A radius of 10 allows about 17.32, so a
    // key of 22 is reduced, and that assignment also sets the metric list to 0.
    if (Entity->GetFloatSetting("inbus", true) > KeyMax)
        Entity->SetFloatSetting("inbus", KeyMax, false);
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
}

void TQGPrimitive_Inbus::SetValue(float AValue)
{
    // A key set by hand no longer belongs to a listed size; the metric setter restores its index
    // afterwards.
    Entity->SetStringListSetting("metric", 0, false);
    const float KeyMax = 2 * Entity->GetFloatSetting("radiushead", true) * cCos30;
    // The limit follows the current head radius and replaces the one given at construction.
    Maximum = KeyMax;
    TQGPrimitive_EntitySetting_Float::SetValue(std::min(AValue, KeyMax));
}

void TQGPrimitive_Pitch::SetValue(float AValue)
{
    Entity->SetStringListSetting("metric", 0, false);
    // The length follows the pitch that is stored.
    AValue = Clamp(AValue);
    // Keeps the length at five pitches or more. Going from pitch 3.5 to 4 with a length of 18
    // raises the length to 20.
    if (Entity->GetFloatSetting("length", true) < 5 * AValue)
        Entity->SetFloatSetting("length", 5 * AValue, false);
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
}

void TQGPrimitive_Nom_Diameter::SetValue(float AValue)
{
    Entity->SetStringListSetting("metric", 0, false);
    AValue = Clamp(AValue);
    const float R = AValue / 2;
    // Uses the new radius with the tolerance in force, so a larger diameter gets more edges.
    const int32_t E = EdgesForTolerance(R, Entity->GetFloatSetting("tolerance", true));
    // Must be stored before the edges are assigned, because the edge setter reads the diameter to
    // recompute the tolerance. At diameter 30, 60 edges turn a tolerance of 0.021 into about
    // 0.0206.
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    Entity->SetIntegerSetting("edges", E, false);
}

void TQGPrimitive_Tolerance::SetValue(float AValue)
{
    TQGPrimitive_Screw* S = ScrewOf(Entity);
    // Reached with the flag set when the edge setter is assigning the tolerance; computing edges
    // again here would bounce back to it.
    if (S == nullptr || S->CouplingToleranceEdges) {
        TQGPrimitive_EntitySetting_Float::SetValue(AValue);
        return;
    }
    AValue = Clamp(AValue);
    const float R = Entity->GetFloatSetting("nenndurchmesser", true) / 2;
    const int32_t E = EdgesForTolerance(R, AValue);
    // Many tolerances lead to the same even count; the edges are left alone then. Under the flag
    // the edge setter just stores, so the tolerance entered is kept instead of being replaced by
    // the exact value for E.
    if (E != Entity->GetIntegerSetting("edges", true)) {
        TQGPrimitive_EntitySetting_Float::SetValue(AValue);
        TFlag Busy(S->CouplingToleranceEdges);
        Entity->SetIntegerSetting("edges", E, false);
    }
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
}

void TQGPrimitive_Edges::SetValue(int32_t AValue)
{
    // Rounds an odd count up; the second test avoids overflow at the largest integer.
    if (AValue % 2 != 0 && AValue < INT32_MAX)
        ++AValue;
    // The tolerance follows the count that is stored, not one beyond the
    // limits (both limits are even).
    AValue = Clamp(AValue);
    TQGPrimitive_Screw* S = ScrewOf(Entity);
    if (S == nullptr || S->CouplingToleranceEdges) {
        TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
        return;
    }
    const float R = Entity->GetFloatSetting("nenndurchmesser", true) / 2;
    // The largest gap between circle and polygon for this count, the counterpart of
    // EdgesForTolerance. The clamp above keeps the divisor at the lower limit or higher, so it is
    // not zero.
    const float T = static_cast<float>(1 - std::cos(cPi / AValue)) * R;
    if (T != Entity->GetFloatSetting("tolerance", true)) {
        TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
        TFlag Busy(S->CouplingToleranceEdges);
        Entity->SetFloatSetting("tolerance", T, false);
    }
    TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
}

void TQGPrimitive_Length::SetValue(float AValue)
{
    const float P = Entity->GetFloatSetting("steigung", true);
    // The limits replace the constructor's outright: the framework's setters
    // keep an old limit that the current value lies beyond.
    Minimum = 5 * P;
    Maximum = 100 * P;
    const float V = Clamp(AValue);
    TQGPrimitive_Screw* S = ScrewOf(Entity);
    if (S == nullptr || S->CouplingLengthTurns) {
        TQGPrimitive_EntitySetting_Float::SetValue(V);
        return;
    }
    // Counts turns for the clamped length. A length between two whole counts is kept as entered,
    // and the rest becomes plain shank in the mesh.
    const int32_t N = TurnCountForLength(V, Entity->GetFloatSetting("nenndurchmesser", true), P,
                                         Entity->GetIntegerSetting("edges", true));
    if (N != Entity->GetIntegerSetting("windungen", true)) {
        TQGPrimitive_EntitySetting_Float::SetValue(V);
        TFlag Busy(S->CouplingLengthTurns);
        Entity->SetIntegerSetting("windungen", N, false);
    }
    TQGPrimitive_EntitySetting_Float::SetValue(V);
}

void TQGPrimitive_Turns::SetValue(int32_t AValue)
{
    const float D = Entity->GetFloatSetting("nenndurchmesser", true);
    const float P = Entity->GetFloatSetting("steigung", true);
    const int32_t E = Entity->GetIntegerSetting("edges", true);
    // The most turns that fit the longest permitted length: 97 at diameter 30 and pitch 3.5. The
    // lower limit wins if fewer fit, so the range cannot turn upside down.
    Maximum = std::max(Minimum, TurnCountForLength(100 * P, D, P, E));
    TQGPrimitive_Screw* S = ScrewOf(Entity);
    if (S == nullptr || S->CouplingLengthTurns) {
        TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
        return;
    }
    // Clamped so that the length belongs to a permitted count. Two turns at diameter 30 and pitch
    // 3.5 need about 14.1, less than five pitches; the length setter raises this to 17.5, which
    // still holds two turns.
    const float L = LengthForTurns(Clamp(AValue), D, P, E);
    if (L != Entity->GetFloatSetting("length", true)) {
        TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
        TFlag Busy(S->CouplingLengthTurns);
        Entity->SetFloatSetting("length", L, false);
    }
    TQGPrimitive_EntitySetting_Integer::SetValue(AValue);
}

} // namespace Screw

// ---- the screw ----------------------------------------------------------------------------

TQGPrimitive_Screw::TQGPrimitive_Screw(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity(AHandler, "screw", "QGPRIMITIVE_SCREW_CAPTION", "QGPRIMITIVE_SCREW_DESCRIPTION", 16512)
{
    using namespace torusrows;
    using namespace Screw;
    SetIconName("qgprimitive_screw");
    const char* Count = "QGPRIMITIVE_DISPLAYITEM_COUNT";
    std::vector<std::string> Items;
    // Nineteen texts for indices 0 to 18, so index i shows text i + 1. Index 0 is the entry for
    // sizes set by hand.
    for (int i = 1; i <= 19; ++i)
        Items.push_back("QGPRIMITIVE_DISPLAYITEM_METRIC_" + std::to_string(i));
    Setting(this, std::make_unique<TQGPrimitive_Metric>(this, "metric", 0, Items), "entity",
            "QGPRIMITIVE_DISPLAYITEM_METRIC_THREAD", "option_general", 5);
    // Diameter, pitch, key and length start at the values of the M30 row, but the head differs (22
    // by 14 instead of 22.5 by 15), and the list starts at entry 0.
    Setting(this, std::make_unique<TQGPrimitive_Nom_Diameter>(this, "nenndurchmesser", 30.0f, 2.0f, 100.0f, 3),
            "metric", "QGPRIMITIVE_DISPLAYITEM_NOM_DIAMETER", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_Pitch>(this, "steigung", 3.5f, 0.25f, 6.0f, 3), "metric",
            "QGPRIMITIVE_DISPLAYITEM_PITCH", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_RadiusHead>(this, "radiushead", 22.0f, 2.0f, 500.0f, 3), "entity",
            "QGPRIMITIVE_DISPLAYITEM_RADIUS_HEAD", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "headheight", 14.0f, 0.5f, 100.0f, 3),
            "entity", "QGPRIMITIVE_DISPLAYITEM_HEAD_HEIGHT", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_Inbus>(this, "inbus", 22.0f, 1.0f, 30.0f, 3), "entity",
            "QGPRIMITIVE_DISPLAYITEM_HEX_KEY", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_Tolerance>(this, "tolerance", 0.021f, 0.001f, 2.0f, 3), "entity",
            "QGPRIMITIVE_DISPLAYITEM_TOLERANCE", "option_length", 0);
    // 60 is the count that tolerance 0.021 gives on the default radius of 15.
    Setting(this, std::make_unique<TQGPrimitive_Edges>(this, "edges", 60, 30, 5000), "tolerance",
            "QGPRIMITIVE_DISPLAYITEM_EDGES", "option_general", 4, Count);
    // The limits given here last until the first assignment, which recomputes them from the pitch.
    Setting(this, std::make_unique<TQGPrimitive_Length>(this, "length", 52.5f, 15.0f, 100.0f, 3), "entity",
            "QGPRIMITIVE_DISPLAYITEM_THREAD_LENGTH", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_Turns>(this, "windungen", 12, 2, 100), "length",
            "QGPRIMITIVE_DISPLAYITEM_TURNS", "option_general", 4, Count);
}

void TQGPrimitive_Screw::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    TQGPrimitive_Entity::BuildMesh(Mesh);
    const float D = GetFloatSetting("nenndurchmesser", true);
    int32_t E = GetIntegerSetting("edges", true);
    const float HH = GetFloatSetting("headheight", true);
    const float RH = GetFloatSetting("radiushead", true);
    const float K = GetFloatSetting("inbus", true);
    const float P = GetFloatSetting("steigung", true);
    const float L = GetFloatSetting("length", true);
    // The run-in and run-out span E / 2 ring points, and head and thread rings coincide only for
    // an even count.
    if (E % 2 != 0)
        ++E;
    const Screw::TThreadGeometry T(D, P, E);
    const float R = T.R, R1 = T.R1, G = T.G, A = T.A, C = T.C, Z0 = T.Z0;
    // The ranges let the pitch outgrow the diameter: the groove would then
    // reach the axis (a core radius of 0 or less), or the tip ring would be
    // too fine for its nodes to stay apart.
    if (!QGPrimitiveRingKeepsNodes(R1 - R1 / 10, E, 0.0001))
        throw Exception(GetText("QGPRIMITIVE_MESSAGE_THREADTOOCOARSE"));
    const int32_t H = T.Half;
    // The same sum as in TurnCountForLength. The turns come from the length here; the turn setting
    // itself is not read.
    const float Avail = L - Z0 - P / 2 - C - R1 / 5;
    const int32_t N = static_cast<int32_t>(std::trunc(Avail / P));
    // The run-out and the core below it join the last full turn: without one
    // there is no surface to build.
    if (N < 1)
        throw Exception(Format(GetText("QGPRIMITIVE_MESSAGE_SCREWNOFULLTURN"),
                               Format("%.3f", Screw::ShortestLength(D, P))));
    // A plain shank or a head step thinner than the curator's tolerance
    // would have its rings merged into their neighbours' nodes and leave
    // degenerate faces: below twice the tolerance they count as none.
    constexpr float cMerge = 0.0002f;
    // What the whole turns leave over becomes a plain shank under the head, about 3.36 for the
    // default values. Head underside to tip then measures the full length L.
    float Rho = Avail - static_cast<float>(N) * P;
    if (Rho < cMerge)
        Rho = 0;
    const float Q = (K / 2) * static_cast<float>(std::cos(Screw::cPi / 6));
    // An upper estimate made before nodes are added: a full turn has four bands of two triangles
    // per edge, hence 8 E, and the other parts fit in 40 E + 64. The default screw is estimated at
    // 8224.
    CheckTriangleCount((8 * static_cast<int64_t>(N) + 40) * E + 64);

    BuildControl.Caption = GetCaption();
    // Nodes closer than this tolerance become one. That closes the rings, whose points 0 and E
    // coincide, and welds neighbouring parts that compute the same position separately.
    TQGPrimitive_NodeGrid Curator(&Mesh, 0.0001f);
    TQGPrimitive_Builder Builder(&Mesh, 20.0f, &BuildControl);
    const double Delta = 2 * Screw::cPi / E;
    // Ring point of head and shank, running counter-clockwise seen from above.
    auto Hp = [&](float Rad, int32_t i, float Z) {
        return Curator.AddNode(Rad * static_cast<float>(std::cos(i * Delta)),
                               Rad * static_cast<float>(std::sin(i * Delta)), Z);
    };
    // Ring point of the thread, mirrored in x so that it runs clockwise from above; with heights
    // falling along i this makes the thread right-handed. For even E, Tp(i) lies on Hp(E / 2 - i),
    // which is how shank and thread share nodes.
    auto Tp = [&](float Rad, int32_t i, float Z) {
        return Curator.AddNode(-Rad * static_cast<float>(std::cos(i * Delta)),
                               Rad * static_cast<float>(std::sin(i * Delta)), Z);
    };
    auto Tri = [&](PMeshNode X, PMeshNode Y, PMeshNode Z) { Builder.AddTriangle(X, Y, Z); };
    const float Ef = static_cast<float>(E);
    // Height of the crest's upper edge at ring point i of turn j. Point E of one turn equals point
    // 0 of the next; at P = 3.5 and E = 60, S(1, 30) is -5.25.
    auto S = [&](int32_t j, int32_t i) { return -static_cast<float>(j) * P - P * static_cast<float>(i) / Ef; };

    // Head and shank.
    const float ZH = Z0 + Rho;
    std::vector<PMeshNode> Hd(E + 1), Sh(E + 1), Sb(E + 1), Ht(E + 1);
    // With head and shank of nearly equal radius the head's lower ring reuses the shank's nodes
    // and the underside is left out.
    const bool Step = std::fabs(RH - R) >= cMerge;
    for (int32_t i = 0; i <= E; ++i) {
        Sh[i] = Hp(R, i, ZH);
        Hd[i] = Step ? Hp(RH, i, ZH) : Sh[i];
    }
    // Without a plain shank, Sh already lies at Z0 and coincides with the thread's top ring.
    if (Rho > 0) {
        for (int32_t i = 0; i <= E; ++i)
            Sb[i] = Hp(R, i, Z0);
        for (int32_t i = 0; i < E; ++i) {
            Tri(Sb[i], Sb[i + 1], Sh[i]);
            Tri(Sb[i + 1], Sh[i + 1], Sh[i]);
        }
    }
    if (Step)
        for (int32_t i = 0; i < E; ++i) {
            Tri(Hd[i], Sh[i], Sh[i + 1]);
            Tri(Hd[i], Sh[i + 1], Hd[i + 1]);
        }
    for (int32_t i = 0; i <= E; ++i)
        Ht[i] = Hp(RH, i, ZH + HH);
    for (int32_t i = 0; i < E; ++i) {
        Tri(Hd[i], Ht[i + 1], Ht[i]);
        Tri(Hd[i + 1], Ht[i + 1], Hd[i]);
    }

    // Hexagon socket, half the head deep.
    PMeshNode Qt[7], Qb[7];
    // The remainder puts corner 6 at exactly the position of corner 0, so the socket closes.
    for (int j = 0; j <= 6; ++j) {
        const double Phi = Screw::cPi / 3 * (j % 6);
        const float X = Q * static_cast<float>(std::cos(Phi)), Y = Q * static_cast<float>(std::sin(Phi));
        Qt[j] = Curator.AddNode(X, Y, ZH + HH);
        Qb[j] = Curator.AddNode(X, Y, ZH + HH / 2);
    }
    PMeshNode O = Curator.AddNode(0, 0, ZH + HH / 2);
    for (int j = 0; j < 6; ++j)
        Tri(O, Qb[j], Qb[j + 1]);
    for (int j = 0; j < 6; ++j) {
        Tri(Qb[j], Qt[j], Qb[j + 1]);
        Tri(Qb[j + 1], Qt[j], Qt[j + 1]);
    }

    // Head top between the ring and the hexagon.
    {
        // Each hexagon corner fans over about a sixth of the ring, and a triangle to the next
        // corner fills the gap at each change. With E = 60, corner 1 takes the edges from point 1
        // to 11 and corner 2 goes on from 11. When E is not a multiple of 6, the edges left over
        // go to corner 6.
        const int32_t W = E / 6;
        int32_t V = 1;
        for (int32_t i = 1; i <= E - 1; ++i) {
            if (V < 6 && V * W < i)
                ++V;
            Tri(Qt[V], Ht[i], Ht[i + 1]);
            if (V * W < i + 1 && V < 6)
                Tri(Qt[V], Ht[i + 1], Qt[V + 1]);
        }
        // Closes the seam: ring edge E to 1, then the gap between corners 6 and 1.
        Tri(Qt[1], Ht[E], Ht[1]);
        Tri(Qt[6], Ht[E], Qt[1]);
    }

    // Run-in: the half turn before turn 0, its groove deepening from nothing.
    auto NIdx = [&](int32_t i) { return static_cast<size_t>(i + H); };
    std::vector<PMeshNode> Nn(H + 1), Mn(H + 1), Mp(H + 1), Ln(H + 1);
    for (int32_t i = -H; i <= 0; ++i) {
        const float Si = S(0, i);
        // Equals R at i = -H, where there is no groove, and R1 at i = 0, where the profile meets
        // the first points of turn 0.
        const float Rm = R1 + G * static_cast<float>(-i) / static_cast<float>(H);
        Nn[NIdx(i)] = Tp(R, i, Si - A);
        Mn[NIdx(i)] = Tp(Rm, i, Si - C);
        Mp[NIdx(i)] = Tp(Rm, i, Si - C - A);
        // One pitch lower, this is the crest edge of turn 0 at point i + E, so the run-in's lower
        // flank lands on T0's nodes.
        Ln[NIdx(i)] = Tp(R, i, Si - P);
    }
    for (int32_t i = -H; i <= -1; ++i) {
        const size_t a = NIdx(i), b = NIdx(i + 1);
        Tri(Nn[a], Nn[b], Mn[a]);
        Tri(Nn[b], Mn[b], Mn[a]);
        Tri(Mn[a], Mn[b], Mp[a]);
        Tri(Mn[b], Mp[b], Mp[a]);
        Tri(Mp[a], Mp[b], Ln[a]);
        Tri(Mp[b], Ln[b], Ln[a]);
    }

    // Profile rings of the full turns.
    auto Ring = [&](float Rad, int32_t j, float Off) {
        std::vector<PMeshNode> V(E + 1);
        // Point E lies a full pitch below point 0 and coincides with the start of the same ring in
        // the next turn, which makes the bands one continuous helix.
        for (int32_t i = 0; i <= E; ++i)
            V[i] = Tp(Rad, i, S(j, i) - Off);
        return V;
    };
    std::vector<PMeshNode> T0 = Ring(R, 0, 0);
    std::vector<PMeshNode> Z(E + 1);
    // The flat ring that ends the shank; the bands below fill the wedge between it and the sloping
    // thread.
    for (int32_t k = 0; k <= E; ++k)
        Z[k] = Tp(R, k, Z0);

    // Band above turn 0, closed by a fan around the run-in's first profile.
    for (int32_t k = 0; k <= H - 1; ++k)
        Tri(Z[k], Z[k + 1], T0[k]);
    for (int32_t k = 0; k <= H - 2; ++k)
        Tri(Z[k + 1], T0[k + 1], T0[k]);
    // At point H the upper edge of the run-in, both of its root points and T0[H] stand on one
    // vertical line. The fan from T0[H - 1] uses them all, so no gap is left beside the run-in's
    // start.
    Tri(T0[H - 1], Mp[NIdx(-H)], T0[H]);
    Tri(T0[H - 1], Mn[NIdx(-H)], Mp[NIdx(-H)]);
    Tri(T0[H - 1], Z[H], Mn[NIdx(-H)]);

    // Band above the run-in.
    Tri(Z[H + 1], Nn[NIdx(1 - H)], Z[H]);
    // This band begins with a single triangle because Nn starts at height Z0, on the node of Z[H].
    for (int32_t k = H + 1; k <= E - 2; ++k) {
        Tri(Z[k], Z[k + 1], Nn[NIdx(k - E)]);
        Tri(Z[k + 1], Nn[NIdx(k + 1 - E)], Nn[NIdx(k - E)]);
    }
    // At point 0 the crest of turn 0 begins, with T0[0] at height 0 and Nn[0] lower by A; three
    // triangles close the band around that edge.
    Tri(Nn[NIdx(-1)], T0[0], Nn[NIdx(0)]);
    Tri(Z[E - 1], Z[0], Nn[NIdx(-1)]);
    Tri(T0[0], Nn[NIdx(-1)], Z[0]);

    // Full turns.
    std::vector<PMeshNode> Tj = T0, Kj, Uj, Wj, Wprev;
    for (int32_t j = 0; j < N; ++j) {
        // Turn 0 reuses T0, which the bands above are already joined to.
        if (j > 0)
            Tj = Ring(R, j, 0);
        Kj = Ring(R, j, A);
        for (int32_t i = 0; i < E; ++i) {
            Tri(Tj[i], Tj[i + 1], Kj[i]);
            Tri(Tj[i + 1], Kj[i + 1], Kj[i]);
        }
        Uj = Ring(R1, j, C);
        Wj = Ring(R1, j, C + A);
        if (j > 0)
            for (int32_t i = 0; i < E; ++i) {
                // Flank from the previous turn's root up to this crest. Turn 0 has none, as the
                // bands and the run-in cover the surface above it.
                Tri(Wprev[i], Wprev[i + 1], Tj[i]);
                Tri(Wprev[i + 1], Tj[i + 1], Tj[i]);
            }
        for (int32_t i = 0; i < E; ++i) {
            Tri(Uj[i], Uj[i + 1], Wj[i]);
            Tri(Uj[i + 1], Wj[i + 1], Wj[i]);
        }
        for (int32_t i = 0; i < E; ++i) {
            Tri(Kj[i], Kj[i + 1], Uj[i]);
            Tri(Kj[i + 1], Uj[i + 1], Uj[i]);
        }
        // Kept for the next turn's flank and, after the loop, for the run-out and the core. At
        // least one turn is certain here, so it is filled.
        Wprev = Wj;
    }

    // Run-out: the half turn after the last full turn, the crest sinking to
    // the core.
    std::vector<PMeshNode> V(H + 1), Vp(H + 1), Y(H + 1);
    for (int32_t i = 0; i <= H; ++i) {
        const float Si = S(N, i);
        // Falls from R to R1 over the half turn, so the crest ends flush with the core.
        const float Rv = R - G * static_cast<float>(i) / static_cast<float>(H);
        V[i] = Tp(Rv, i, Si);
        Vp[i] = Tp(Rv, i, Si - A);
        Y[i] = Tp(R1, i, Si - C);
    }
    for (int32_t i = 0; i <= H - 1; ++i) {
        Tri(V[i], V[i + 1], Vp[i]);
        Tri(V[i + 1], Vp[i + 1], Vp[i]);
        Tri(Wprev[i], Wprev[i + 1], V[i]);
        Tri(Wprev[i + 1], V[i + 1], V[i]);
        Tri(Vp[i], Vp[i + 1], Y[i]);
        Tri(Vp[i + 1], Y[i + 1], Y[i]);
    }

    // End ring and the core below the last turn and the run-out.
    const float ZE = S(N, H) - C;
    std::vector<PMeshNode> F(E + 1);
    for (int32_t i = 0; i <= E; ++i)
        F[i] = Tp(R1, i, ZE);
    const std::vector<PMeshNode>& Wl = Wprev;
    // Closes the end of the run-out's crest, whose two edges now lie on the core at point H.
    Tri(Wl[H], Wl[H + 1], V[H]);
    Tri(Wl[H + 1], Vp[H], V[H]);
    for (int32_t i = H; i <= E - 1; ++i) {
        if (i > H)
            Tri(Wl[i], Wl[i + 1], F[i]);
        // The first step uses Vp[H] instead of F[H], because the end of the crest lies between the
        // last turn's root and the end ring there.
        Tri(Wl[i + 1], F[i + 1], i == H ? Vp[H] : F[i]);
    }
    Tri(Y[H], Vp[H], F[H + 1]);
    Tri(Y[0], Y[1], Wl[E]);
    Tri(Y[1], F[0], Wl[E]);
    Tri(F[1], F[0], Y[1]);
    for (int32_t i = 1; i <= H - 1; ++i)
        Tri(Y[i], Y[i + 1], F[i]);
    // Stops one step earlier than the loop above: at H - 1 the triangle would use Y[H] and F[H],
    // one node, and have no area.
    for (int32_t i = 1; i <= H - 2; ++i)
        Tri(F[i], Y[i + 1], F[i + 1]);

    // Chamfered tip.
    const float ZT = ZE - R1 / 5;
    std::vector<PMeshNode> X(E + 1);
    for (int32_t i = 0; i <= E; ++i)
        X[i] = Tp(R1 - R1 / 10, i, ZT);
    PMeshNode Ot = Curator.AddNode(0, 0, ZT);
    for (int32_t i = 0; i < E; ++i) {
        Tri(F[i], F[i + 1], X[i]);
        Tri(F[i + 1], X[i + 1], X[i]);
        Tri(X[i], X[i + 1], Ot);
    }

    Builder.CreateMesh();
    // Taken from the finished mesh, so it is the real count and not the estimate checked earlier.
    TriangleCount = Mesh.GetFaceCount();
}
