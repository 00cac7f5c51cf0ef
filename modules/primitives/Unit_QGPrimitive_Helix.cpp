/*
 * Turns the helix's settings into a triangle mesh and keeps those settings consistent with each
 * other. The setting classes push changes sideways: a radius limits the other radius and reassigns
 * its tolerance, and a tolerance yields the edge count stored in the helix. BuildMesh first counts
 * the triangles, then has BuildStart sweep the profile station by station and close both ends. The
 * counting helpers follow the same case splits as the cap builders, so a change to one side needs
 * the same change to the other. Mesh, Builder and Mirrored are shared state that is valid for
 * building only while BuildMesh runs.
 */
#include "modules/primitives/Unit_QGPrimitive_Helix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "modules/primitives/Unit_QGPrimitive_Torus.h"

namespace {

constexpr double cPi = std::numbers::pi;

// A NaN fails the first comparison and is caught by the second, so it becomes Min instead of
// passing through.
float ClampTo(float V, float Min, float Max)
{
    if (V > Max)
        return Max;
    if (V < Min || std::isnan(V))
        return Min;
    return V;
}

bool IsShell(TQGPrimitive_Entity* E) { return E->GetStringListSetting("helixtype", false) == 1; }

struct TPoint {
    double X, Y, Z;
};
double Dist(const TPoint& A, const TPoint& B) { return std::hypot(A.X - B.X, A.Y - B.Y, A.Z - B.Z); }

// The radial fractions of the annulus cap between two neighbouring outer
// points o0, o1 and the inner points i0, i1 behind them: [0, 1] without
// subdivision, otherwise steps about as long as the ring's chord.
std::vector<double> AnnulusFractions(const TPoint& O0, const TPoint& O1, const TPoint& I0, const TPoint& I1, bool Good)
{
    if (!Good)
        return {0.0, 1.0};
    // The step is never shorter than a tenth of the shorter chord. An inner chord of zero would
    // make that bound zero, so the outer chord is used alone in that case.
    const double Ci = Dist(I0, I1), Co = Dist(O0, O1);
    const double E = (Ci > 0 ? std::min(Ci, Co) : Co) / 10.0;
    const TPoint V{I0.X - O0.X, I0.Y - O0.Y, I0.Z - O0.Z}, W{I1.X - O1.X, I1.Y - O1.Y, I1.Z - O1.Z};
    const double LenV = std::hypot(V.X, V.Y, V.Z);
    // The negated comparisons also catch NaN. A wall without length or a chord of zero gives the
    // plain single strip, which keeps the division by LenV below away from zero.
    if (!(LenV > 0) || !(E > 0))
        return {0.0, 1.0};
    // P and Q walk inwards along the two wall lines, and each step is as long as the gap between
    // them at that depth. With an outer chord of 1 at radius 10 and a wall of 2.5, the steps are
    // 1, 0.9 and 0.81, which reach depths of 1, 1.9 and 2.71.
    TPoint P = O0, Q = O1;
    double S = Co, L = LenV;
    std::vector<TPoint> Marched{P};
    // Each step is at least a tenth of the shorter chord: bounded by ten
    // times the wall over the chord, and capped besides.
    while (L > 0 && Marched.size() < 100000) {
        const double F = S / LenV;
        P = {P.X + F * V.X, P.Y + F * V.Y, P.Z + F * V.Z};
        Q = {Q.X + F * W.X, Q.Y + F * W.Y, Q.Z + F * W.Z};
        Marched.push_back(P);
        L -= S;
        S = std::max(Dist(P, Q), E);
    }
    // K is the number of strips. One or two strips get fixed fractions; from three on they follow
    // the marched depths.
    const size_t K = Marched.size() - 1;
    if (K <= 1)
        return {0.0, 1.0};
    if (K == 2)
        return {0.0, 0.5, 1.0};
    std::vector<double> Fr;
    // The last step usually runs past the inner edge, so the depths are divided by the depth
    // reached, not by the wall. Depths of 1, 1.9 and 2.71 give the fractions 0.37, 0.70 and 1, and
    // the last ring lands exactly on the inner points.
    const double Last = Dist(Marched.back(), O0);
    for (size_t k = 0; k < K; ++k)
        Fr.push_back(Dist(Marched[k], O0) / Last);
    Fr.push_back(1.0);
    return Fr;
}

// Matches the cases of PlainDiskCap: nothing below three points, one triangle, one quad, or a fan
// with one triangle for each edge.
double PlainCapTriangles(int64_t N) { return N < 3 ? 0 : N == 3 ? 1 : N == 4 ? 2 : static_cast<double>(N); }

// Follows the rings of GoodDiskCap without making nodes. A ring of N points is joined to one of
// half as many, rounded up, which takes 3M triangles for an even N and one fewer for an odd N. Ten
// points give 15 plus a fan of 5, so 20; eleven give 17 plus 6, so 23.
double GoodCapTriangles(int64_t N)
{
    double T = 0;
    while (N >= 10) {
        const int64_t M = N - N / 2;
        T += N % 2 == 0 ? 3.0 * M : 3.0 * M - 1;
        N = M;
    }
    return T + PlainCapTriangles(N);
}

} // namespace

// ---- settings ----------------------------------------------------------------------------

TQGPrimitive_ESF_Tolerance_Helix::TQGPrimitive_ESF_Tolerance_Helix(TQGPrimitive_Entity* AEntity,
                                                                   const std::string& AKey, float ADefault,
                                                                   float AMinimum, float, int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMinimum, ADecimals)
{
    // The key decides which radius limits this tolerance and which edge count it drives. With
    // another key EdgeKind stays at -1, and SetValue then only stores the value.
    if (AKey == "tolerance_helix") {
        RadiusKey = "radius_helix";
        EdgeKind = 0;
    } else if (AKey == "tolerance_profil") {
        RadiusKey = "radius_profil";
        EdgeKind = 1;
    }
    // The radius is read here, so it must be registered before its tolerance. The minimum is
    // lowered to the radius's own minimum where that is smaller.
    TQGPrimitive_EntitySetting_Float* R = RadiusKey.empty() ? nullptr : Entity->FindFloatSetting(RadiusKey, false);
    Minimum = std::min(AMinimum, R != nullptr ? R->GetMinimum() : 0.0f);
    Maximum = Entity->GetFloatSetting(RadiusKey, false) / 2.0f;
}

// The limit is worked out again on each call because the radius may have changed since: a radius
// of 50 allows a tolerance of up to 25. The result is also stored, since SetValue reads the
// Maximum field.
float TQGPrimitive_ESF_Tolerance_Helix::GetMaximum()
{
    Maximum = RadiusKey.empty() ? 0.0f : Entity->GetFloatSetting(RadiusKey, false) / 2.0f;
    return Maximum;
}

float TQGPrimitive_ESF_Tolerance_Helix::Clamp(float AValue) { return ClampTo(AValue, Minimum, GetMaximum()); }

// The edge count is derived from the tolerance and the radius together, then pushed into the
// helix. It is therefore a stored result: whoever changes the radius has to reassign the tolerance
// too, or the mesh would keep the old count.
void TQGPrimitive_ESF_Tolerance_Helix::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    auto* H = dynamic_cast<TQGPrimitive_Helix*>(Entity);
    if (H == nullptr || EdgeKind < 0)
        return;
    const int32_t N = QGPrimitiveEdgesFromTolerance(Entity->GetFloatSetting(RadiusKey, false), Value, Maximum);
    if (EdgeKind == 0)
        H->SetHelixEdges(N);
    else
        H->SetProfileEdges(N);
}

TQGPrimitive_EDII_Edges_Helix::TQGPrimitive_EDII_Edges_Helix(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                                             const std::string& AParentKey,
                                                             const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem_Integer(AEntity, AKey, AParentKey, ACaptionKey),
      EdgeKind(AKey == "edges_helix" ? 0 : AKey == "edges_profil" ? 1 : -1)
{
}

// Reads the count held by the helix. Three, the helix's initial count, stands in when the entity
// is not a helix or the key is unknown.
int32_t TQGPrimitive_EDII_Edges_Helix::GetValue()
{
    auto* H = dynamic_cast<TQGPrimitive_Helix*>(Entity);
    if (H == nullptr || EdgeKind < 0)
        return 3;
    return EdgeKind == 0 ? H->GetHelixEdges() : H->GetProfileEdges();
}

// The count is not written to the helix directly. It is converted to a tolerance, and that
// setting's SetValue derives the count again, so the two rows cannot be set independently of each
// other.
void TQGPrimitive_EDII_Edges_Helix::SetValue(int32_t N)
{
    if (EdgeKind < 0)
        return;
    const float R = Entity->GetFloatSetting(EdgeKind == 0 ? "radius_helix" : "radius_profil", false);
    if (TQGPrimitive_EntitySetting_Float* S =
            Entity->FindFloatSetting(EdgeKind == 0 ? "tolerance_helix" : "tolerance_profil", false))
        S->SetValue(QGPrimitiveToleranceFromEdges(R, N));
}

// Any key other than the two diameters falls back to the parent row's key as the radius to read
// and write.
TQGPrimitive_EDIF_Diameter_Helix::TQGPrimitive_EDIF_Diameter_Helix(TQGPrimitive_Entity* AEntity,
                                                                   const std::string& AKey,
                                                                   const std::string& AParentKey,
                                                                   const std::string& ACaptionKey, int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, AKey, AParentKey, ACaptionKey, ADecimals),
      RadiusKey(AKey == "diameter_helix"    ? std::string("radius_helix")
                : AKey == "diameter_profil" ? std::string("radius_profil")
                                            : AParentKey)
{
}

float TQGPrimitive_EDIF_Diameter_Helix::GetValue() { return 2.0f * Entity->GetFloatSetting(RadiusKey, false); }

void TQGPrimitive_EDIF_Diameter_Helix::SetValue(float AValue)
{
    Entity->SetFloatSetting(RadiusKey, AValue / 2.0f, false);
}

// With the default lead of 25, 1.5 turns and a profile radius of 10 this gives 37.5 + 20 = 57.5.
float TQGPrimitive_EDIF_Height_Helix::GetValue()
{
    return Entity->GetFloatSetting("lead", false) * Entity->GetFloatSetting("turns", false) +
           2.0f * Entity->GetFloatSetting("radius_profil", false);
}

void TQGPrimitive_EDIF_Height_Helix::SetValue(float AValue)
{
    const float D = 2.0f * Entity->GetFloatSetting("radius_profil", false);
    const float L = Entity->GetFloatSetting("lead", false);
    // A height that does not exceed the profile's diameter leaves nothing for the turns and is
    // ignored. With a lead of 25 and a diameter of 20, a height of 70 gives (70 - 20) / 25 = 2
    // turns.
    if (AValue > D && L > 0)
        Entity->SetFloatSetting("turns", (AValue - D) / L, false);
}

void TQGPrimitive_ESF_Lead_Helix::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    TQGPrimitive_EntitySetting_Float* T = Entity->FindFloatSetting("turns", false);
    if (T == nullptr)
        return;
    // Without a lead every further turn would lie on top of the first. The value is lowered before
    // the maximum, so the turns do not stand above their own limit in between.
    if (Value == 0) {
        if (T->GetValue() > 1.0f)
            T->SetValue(1.0f);
        T->SetMaximum(1.0f);
    } else {
        T->SetMaximum(GetMaximum());
    }
}

TQGPrimitive_ESF_Radius_Helix::TQGPrimitive_ESF_Radius_Helix(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                                             float ADefault, float AMinimum, float AMaximum,
                                                             int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals),
      AbsoluteMinimum(AMinimum)
{
}

// Recomputed from the current profile radius, but never below the minimum given at construction. A
// profile radius of 10 asks for at least 20.001.
float TQGPrimitive_ESF_Radius_Helix::GetMinimum()
{
    Minimum = std::max(AbsoluteMinimum, 2.0f * Entity->GetFloatSetting("radius_profil", false) + 0.001f);
    return Minimum;
}

void TQGPrimitive_ESF_Radius_Helix::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    // The largest profile radius that still fits: a helix radius of 50 allows 24.999. Since twice
    // this value plus 0.001 stays below the helix radius, the profile's SetValue finds no reason
    // to raise the helix radius again, and the calls between the two settings come to an end.
    const float C = Value / 2.0f - 0.001f;
    if (TQGPrimitive_EntitySetting_Float* P = Entity->FindFloatSetting("radius_profil", false)) {
        if (P->GetValue() > C)
            P->SetValue(C);
        P->SetMaximum(C);
    }
    // The edge count depends on the radius as well as the tolerance, so the tolerance is
    // reassigned last, once the radii agree.
    ReassignFloatSetting(Entity, "tolerance_helix");
}

// A shell needs a radius slightly larger than its wall, so that the inner tube keeps a radius
// above zero.
float TQGPrimitive_ESF_RadiusP_Helix::GetMinimum()
{
    return IsShell(Entity) ? Entity->GetFloatSetting("wallthickness", false) + 0.001f : Minimum;
}

float TQGPrimitive_ESF_RadiusP_Helix::GetMaximum()
{
    // Stays 0.001 below half the helix radius, which keeps the tube clear of the axis; a very
    // small helix radius still leaves 0.001 as the limit.
    const float H = Entity->GetFloatSetting("radius_helix", false) * 0.5f;
    Maximum = H <= 0.001f ? 0.001f : H - 0.001f;
    return Maximum;
}

// Uses the stored Minimum and not the shell's limit from GetMinimum. A shell's radius may thus go
// below the wall thickness, and SetValue thins the wall to fit.
float TQGPrimitive_ESF_RadiusP_Helix::Clamp(float AValue) { return ClampTo(AValue, Minimum, GetMaximum()); }

void TQGPrimitive_ESF_RadiusP_Helix::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    // Copied first because raising the helix radius can call back into this method and change
    // Value; the limits below must all come from the same number.
    const float V = Value;
    if (TQGPrimitive_EntitySetting_Float* R = Entity->FindFloatSetting("radius_helix", false)) {
        if (R->GetValue() < 2.0f * V + 0.001f)
            R->SetValue(2.0f * V + 0.001f);
        R->SetMinimum(2.0f * V + 0.001f);
    }
    // The wall ends 0.001 short of the profile radius, value first and then the maximum, so a
    // radius of 10 allows a wall of 9.999.
    if (TQGPrimitive_EntitySetting_Float* W = Entity->FindFloatSetting("wallthickness", false)) {
        if (W->GetValue() > V - 0.001f)
            W->SetValue(V - 0.001f);
        W->SetMaximum(V - 0.001f);
    }
    ReassignFloatSetting(Entity, "tolerance_profil");
}

// The wall thickness row is shown for a shell only. The wall is reassigned after the type has
// changed, because limits such as the profile radius's minimum depend on the type.
void TQGPrimitive_ESSL_Type_Helix::SetValue(int32_t Index)
{
    TQGPrimitive_EntitySetting_StringList::SetValue(Index);
    if (TQGPrimitive_EntityDisplayItem* Row = Entity->FindDisplayItem("wallthickness", false))
        Row->SetVisible(GetValue() != 0);
    ReassignFloatSetting(Entity, "wallthickness");
}

// ---- the helix ----------------------------------------------------------------------------

TQGPrimitive_Helix::TQGPrimitive_Helix(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity(AHandler, "helix", "QGPRIMITIVE_HELIX_CAPTION", "QGPRIMITIVE_HELIX_DESCRIPTION", 0x4C9B9B)
{
    using namespace torusrows;
    // The registration order matters below: rows name their parents by key, and the tolerances
    // read their radii while being constructed, so each radius comes before its tolerance.
    SetIconName("qgprimitive_helix");
    const char* Count = "QGPRIMITIVE_DISPLAYITEM_COUNT";
    Setting(this,
            std::make_unique<TQGPrimitive_EntitySetting_StringList>(
                this, "good_triangles", 0,
                std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_OFF",
                                         "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_CIRCLE_SURFACE"}),
            "entity", "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES", "option_general", 5);
    Group(this, "helix", "QGPRIMITIVE_DISPLAYITEM_HELIX");
    Setting(this, std::make_unique<TQGPrimitive_ESF_Lead_Helix>(this, "lead", 25.0f, 0.0f, 10000.0f, 3), "helix",
            "QGPRIMITIVE_DISPLAYITEM_LEAD", "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "turns", 1.5f, 0.01f, 100.0f, 2), "helix",
            "QGPRIMITIVE_DISPLAYITEM_TURNS", "option_general", 4, Count)
        ->SetExpanded(false);
    Item(this, std::make_unique<TQGPrimitive_EDIF_Height_Helix>(this, "sizez", "turns", "QGPRIMITIVE_DISPLAYITEM_SIZEZ", 3),
         "option_length", 0);
    Setting(this, std::make_unique<TQGPrimitive_ESF_Radius_Helix>(this, "radius_helix", 50.0f, 0.001f, 10000.0f, 3),
            "helix", "QGPRIMITIVE_DISPLAYITEM_RADIUS", "option_length", 0)
        ->SetExpanded(false);
    Item(this,
         std::make_unique<TQGPrimitive_EDIF_Diameter_Helix>(this, "diameter_helix", "radius_helix",
                                                            "QGPRIMITIVE_DISPLAYITEM_DIAMETER", 3),
         "option_length", 0);
    Setting(this,
            std::make_unique<TQGPrimitive_ESF_Tolerance_Helix>(this, "tolerance_helix", 1.0f, 0.001f, 5000.0f, 3),
            "helix", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE", "option_length", 0)
        ->SetExpanded(false);
    Item(this,
         std::make_unique<TQGPrimitive_EDII_Edges_Helix>(this, "edges_helix", "tolerance_helix",
                                                         "QGPRIMITIVE_DISPLAYITEM_EDGES"),
         "option_general", 4, Count);
    Setting(this,
            std::make_unique<TQGPrimitive_EntitySetting_StringList>(
                this, "direction", 0,
                std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_DIRECTION_RIGHT",
                                         "QGPRIMITIVE_DISPLAYITEM_DIRECTION_LEFT"}),
            "helix", "QGPRIMITIVE_DISPLAYITEM_DIRECTION", "option_general", 5);

    Group(this, "profil", "QGPRIMITIVE_DISPLAYITEM_PROFIL");
    Setting(this, std::make_unique<TQGPrimitive_ESF_RadiusP_Helix>(this, "radius_profil", 10.0f, 0.001f, 10000.0f, 3),
            "profil", "QGPRIMITIVE_DISPLAYITEM_RADIUS_PROFIL", "option_length", 0)
        ->SetExpanded(false);
    Item(this,
         std::make_unique<TQGPrimitive_EDIF_Diameter_Helix>(this, "diameter_profil", "radius_profil",
                                                            "QGPRIMITIVE_DISPLAYITEM_DIAMETER_PROFIL", 3),
         "option_length", 0);
    Setting(this,
            std::make_unique<TQGPrimitive_ESF_Tolerance_Helix>(this, "tolerance_profil", 0.5f, 0.001f, 5000.0f, 3),
            "profil", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE_PROFIL", "option_length", 0)
        ->SetExpanded(false);
    Item(this,
         std::make_unique<TQGPrimitive_EDII_Edges_Helix>(this, "edges_profil", "tolerance_profil",
                                                         "QGPRIMITIVE_DISPLAYITEM_EDGES_PROFIL"),
         "option_general", 4, Count);
    Setting(this,
            std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "rot_angle_profil", 90.0f, 0.0f, 360.0f, 3),
            "profil", "QGPRIMITIVE_DISPLAYITEM_ROTATION_ANGLE_PROFIL", "option_general", 3,
            "QGPRIMITIVE_DISPLAYITEM_DEGREE");
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Integer>(this, "gearnumber", 1, 1, 5), "entity",
            "QGPRIMITIVE_DISPLAYITEM_GEARNUMBER", "option_general", 4, Count);
    Setting(this,
            std::make_unique<TQGPrimitive_ESSL_Type_Helix>(
                this, "helixtype", 0,
                std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_SHELL"}),
            "entity", "QGPRIMITIVE_DISPLAYITEM_TYPE", "option_general", 5);
    // Hidden at the start to match the default type, which is solid; the type setting shows it
    // later.
    Setting(this, std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "wallthickness", 2.5f, 0.001f, 5000.0f, 3),
            "entity", "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS", "option_length", 0)
        ->SetVisible(false);
    Triangles(this);
}

// Computed as a double, so extreme settings cannot overflow an integer on the way. A solid with 12
// helix edges, 1.5 turns and 8 profile edges has 18 segments: 2 x 18 x 8 = 288 triangles for the
// wall and 2 x 8 for plain caps, 304 for each start.
double TQGPrimitive_Helix::CountTriangles()
{
    const double S = std::ceil(static_cast<double>(HelixEdges) * GetFloatSetting("turns", false));
    const int64_t Np = ProfileEdges;
    const bool Good = GetStringListSetting("good_triangles", false) == 1;
    const int32_t Starts = std::max(1, GetIntegerSetting("gearnumber", false));
    double PerStart;
    if (IsShell(this)) {
        const double R = GetFloatSetting("radius_profil", false), W = GetFloatSetting("wallthickness", false);
        // The strips of the annulus depend on distances alone, so the first segment is measured on
        // a profile around the origin.
        const double dP = 2 * cPi / static_cast<double>(Np);
        const std::vector<double> F = AnnulusFractions({0, 0, R}, {R * std::sin(dP), 0, R * std::cos(dP)},
                                                       {0, 0, R - W}, {(R - W) * std::sin(dP), 0, (R - W) * std::cos(dP)},
                                                       Good);
        // Outer and inner wall each take two triangles per profile edge and segment. The second
        // term is two caps, two triangles per quad, and one quad for each profile edge and strip.
        PerStart = 4.0 * S * Np + 2.0 * 2.0 * Np * static_cast<double>(F.size() - 1);
    } else {
        PerStart = 2.0 * S * Np + 2.0 * (Good ? GoodCapTriangles(Np) : PlainCapTriangles(Np));
    }
    return PerStart * Starts;
}

PMeshNode TQGPrimitive_Helix::ProfileNode(const TFrame& F, double Rho, double Phi, const TMeshNode* Outer)
{
    // Rounded away from the profile's centre, as the torus does, so that a
    // thin profile far from the origin keeps its shape; a wall node that would
    // meet its outer partner in a coordinate takes the other rounding.
    PMeshNode N = Mesh->AddNode();
    // The profile stands upright in the plane through the axis: Phi 0 is its top, and a quarter
    // turn points away from the axis.
    const double S = Rho * std::sin(Phi);
    const double X = F.Cx + S * F.Ux, Y = F.Cy + S * F.Uy, Z = F.Cz + Rho * std::cos(Phi);
    N->X = QGPrimitiveRoundAway(X, F.Cx);
    N->Y = QGPrimitiveRoundAway(Y, F.Cy);
    N->Z = QGPrimitiveRoundAway(Z, F.Cz);
    if (Outer != nullptr) {
        if (N->X == Outer->X)
            N->X = QGPrimitiveRoundTowards(X, F.Cx);
        if (N->Y == Outer->Y)
            N->Y = QGPrimitiveRoundTowards(Y, F.Cy);
        if (N->Z == Outer->Z)
            N->Z = QGPrimitiveRoundTowards(Z, F.Cz);
    }
    return N;
}

void TQGPrimitive_Helix::Triangle(PMeshNode A, PMeshNode B, PMeshNode C, bool Reversed)
{
    // A left-handed helix is a mirror image, which flips the winding of its faces. Reversing a
    // face that is already mirrored restores the given order, hence the comparison of the two
    // flags.
    if (Reversed != Mirrored)
        Builder->AddTriangle(C, B, A);
    else
        Builder->AddTriangle(A, B, C);
}

void TQGPrimitive_Helix::Quad(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D, bool Reversed)
{
    // Reversed, (a, b, c, d) is the quad (d, c, b, a): triangles (d, c, b)
    // and (d, b, a).
    if (Reversed) {
        // The node order already carries the reversal, so false is passed on; passing Reversed
        // would turn the triangles back. Mirroring is still applied in Triangle.
        Triangle(D, C, B, false);
        Triangle(D, B, A, false);
    } else {
        Triangle(A, B, C, false);
        Triangle(A, C, D, false);
    }
}

void TQGPrimitive_Helix::PlainDiskCap(const std::vector<PMeshNode>& Q, const TFrame& F, bool Reversed)
{
    const size_t N = Q.size();
    if (N < 3)
        return;
    if (N == 3) {
        Triangle(Q[0], Q[1], Q[2], Reversed);
        return;
    }
    if (N == 4) {
        Quad(Q[0], Q[1], Q[2], Q[3], Reversed);
        return;
    }
    // From five points on the cap gets one extra node at the profile's centre, and the modulo
    // joins the last point to the first.
    PMeshNode C = Mesh->AddNode();
    C->X = static_cast<float>(F.Cx);
    C->Y = static_cast<float>(F.Cy);
    C->Z = static_cast<float>(F.Cz);
    for (size_t j = 0; j < N; ++j)
        Triangle(Q[j], Q[(j + 1) % N], C, Reversed);
}

// Lays rings inwards, each with half the points of the one outside it, until fewer than ten are
// left for the plain cap. A profile with fewer than ten edges gets the plain cap at once.
void TQGPrimitive_Helix::GoodDiskCap(const std::vector<PMeshNode>& Q, const TFrame& F, double Rho, double Angle,
                                     bool Reversed)
{
    std::vector<PMeshNode> O = Q, I;
    while (O.size() >= 10) {
        const int64_t n = static_cast<int64_t>(O.size());
        const int64_t m = n - n / 2;
        // Moves in by one chord of the current ring, so the triangles come out about as high as
        // they are wide. Ten points at radius 10 have a chord of 6.18, which puts the next ring of
        // five at 3.82. With ten or more points the radius stays positive.
        Rho = Rho - 2.0 * Rho * std::sin(cPi / static_cast<double>(n));
        I.clear();
        for (int64_t i = 0; i < m; ++i)
            I.push_back(ProfileNode(F, Rho, Angle + static_cast<double>(i) * 2 * cPi / static_cast<double>(m)));
        // Indices wrap in both directions; the added n matters for k - 1 at the first point, where
        // -1 becomes n - 1.
        auto o = [&](int64_t k) { return O[static_cast<size_t>(((k % n) + n) % n)]; };
        auto in = [&](int64_t k) { return I[static_cast<size_t>(((k % m) + m) % m)]; };
        // Joins inner node i to the two outer edges that meet at outer node k, then closes the gap
        // to the next inner node.
        auto Three = [&](int64_t i, int64_t k) {
            Triangle(o(k), o(k + 1), in(i), Reversed);
            Triangle(o(k - 1), o(k), in(i), Reversed);
            Triangle(in(i + 1), in(i), o(k + 1), Reversed);
        };
        if (n % 2 == 0) {
            for (int64_t i = 0; i < m; ++i)
                Three(i, 2 * i);
        } else {
            // An odd ring cannot pair each inner node with two outer edges. It is filled from both
            // sides of the start, and the node h in the middle gets one outer edge. With 11 outer
            // and 6 inner points, nodes 0 to 2 and 5 to 4 take three triangles each and node 3
            // takes two, 17 in all.
            const int64_t h = m / 2;
            for (int64_t i = 0; i < h; ++i)
                Three(i, 2 * i);
            for (int64_t i = m - 1; i >= h + 1; --i)
                Three(i, 2 * i - 1);
            Triangle(o(2 * h - 1), o(2 * h), in(h), Reversed);
            Triangle(in(h + 1), in(h), o(2 * h), Reversed);
        }
        // The ring just made becomes the outer one, so both sides of the seam use the same nodes.
        O.swap(I);
    }
    PlainDiskCap(O, F, Reversed);
}

void TQGPrimitive_Helix::AnnulusCap(const std::vector<PMeshNode>& O, const std::vector<PMeshNode>& I, bool Reversed,
                                    bool Good)
{
    const size_t N = O.size();
    if (N < 3 || I.size() != N)
        return;
    auto P = [](PMeshNode A) { return TPoint{A->X, A->Y, A->Z}; };
    // The fractions are measured on the first segment and used for every line, so neighbouring
    // lines have equally many nodes and can be joined quad by quad.
    const std::vector<double> Fr = AnnulusFractions(P(O[0]), P(O[1]), P(I[0]), P(I[1]), Good);
    std::vector<std::vector<PMeshNode>> Lines(N);
    for (size_t l = 0; l < N; ++l) {
        // Both ends of a line reuse the wall's own nodes; only the nodes between them are new.
        // This leaves no seam between the cap and the tubes.
        Lines[l].push_back(O[l]);
        for (size_t f = 1; f + 1 < Fr.size(); ++f) {
            PMeshNode A = Mesh->AddNode();
            A->X = static_cast<float>(O[l]->X + Fr[f] * (I[l]->X - O[l]->X));
            A->Y = static_cast<float>(O[l]->Y + Fr[f] * (I[l]->Y - O[l]->Y));
            A->Z = static_cast<float>(O[l]->Z + Fr[f] * (I[l]->Z - O[l]->Z));
            Lines[l].push_back(A);
        }
        Lines[l].push_back(I[l]);
    }
    for (size_t l = 1; l <= N; ++l) {
        const std::vector<PMeshNode>& A = Lines[l - 1];
        const std::vector<PMeshNode>& B = Lines[l % N];
        for (size_t k = 1; k < Fr.size(); ++k)
            Quad(A[k - 1], B[k - 1], B[k], A[k], Reversed);
    }
}

// Builds one complete tube, beginning at the angle Alpha0 around the axis. It reads Mirrored, Mesh
// and Builder, which BuildMesh must have set.
void TQGPrimitive_Helix::BuildStart(double Alpha0)
{
    const double L = GetFloatSetting("lead", false), T = GetFloatSetting("turns", false);
    const double R = GetFloatSetting("radius_helix", false), r = GetFloatSetting("radius_profil", false);
    const double W = GetFloatSetting("wallthickness", false);
    const double A = GetFloatSetting("rot_angle_profil", false) * cPi / 180.0;
    const bool Shell = IsShell(this);
    const bool Good = GetStringListSetting("good_triangles", false) == 1;
    const int32_t Nh = HelixEdges, Np = ProfileEdges;

    // The helix radius reaches to the outside of the tube, so the centre line runs one profile
    // radius further in: 50 and 10 give 40.
    const double Rc = R - r;
    // Only whole segments are built. Seven edges and 1.5 turns make 10.5, which becomes 11
    // segments, slightly more than the turns asked for.
    const int64_t S = static_cast<int64_t>(std::ceil(static_cast<double>(Nh) * T));
    const double dA = (Mirrored ? -2.0 : 2.0) * cPi / Nh;
    const double dZ = L / Nh;
    const double dP = 2.0 * cPi / Np;

    auto Frame = [&](int64_t i) {
        const double Al = Alpha0 + static_cast<double>(i) * dA;
        // The axis stands at (Rc, Rc), and the first station's centre lies at height 0.
        TFrame F{Rc, Rc, static_cast<double>(i) * dZ, std::sin(Al), std::cos(Al)};
        F.Cx += Rc * F.Ux;
        F.Cy += Rc * F.Uy;
        return F;
    };
    auto Station = [&](const TFrame& F, std::vector<PMeshNode>& Outer, std::vector<PMeshNode>& Inner) {
        Outer.resize(static_cast<size_t>(Np));
        Inner.resize(Shell ? static_cast<size_t>(Np) : 0);
        for (int32_t j = 0; j < Np; ++j) {
            if (Shell) {
                // The outer node comes first because its inner partner is compared with it when
                // rounding. The profile's rotation angle is applied to a solid only.
                Outer[j] = ProfileNode(F, r, j * dP);
                Inner[j] = ProfileNode(F, r - W, j * dP, Outer[j]);
            } else {
                Outer[j] = ProfileNode(F, r, A + j * dP);
            }
        }
    };
    auto Cap = [&](const TFrame& F, const std::vector<PMeshNode>& Outer, const std::vector<PMeshNode>& Inner,
                   bool Reversed) {
        if (Shell)
            AnnulusCap(Outer, Inner, Reversed, Good);
        else if (Good)
            GoodDiskCap(Outer, F, r, A, Reversed);
        else
            PlainDiskCap(Outer, F, Reversed);
    };

    std::vector<PMeshNode> PO, PI, CO, CI;
    TFrame F0 = Frame(0);
    Station(F0, PO, PI);
    // The two caps face opposite ways along the tube, so the last one is built with the reversed
    // flag.
    Cap(F0, PO, PI, false);
    for (int64_t i = 1; i <= S; ++i) {
        Station(Frame(i), CO, CI);
        for (int32_t j = 1; j <= Np; ++j) {
            const int32_t a = j % Np, b = j - 1;
            Quad(PO[a], PO[b], CO[b], CO[a], false);
            // The stations are swapped against the outer wall's quad, which makes the inner wall
            // face the other way, into the bore.
            if (Shell)
                Quad(CI[a], CI[b], PI[b], PI[a], false);
        }
        // The current station becomes the previous one, so adjoining segments share their nodes.
        // After the loop PO and PI hold the last station, which the closing cap uses.
        PO.swap(CO);
        PI.swap(CI);
    }
    Cap(Frame(S), PO, PI, true);
}

void TQGPrimitive_Helix::BuildMesh(TQGM_VirtualMesh& AMesh)
{
    TQGPrimitive_Entity::BuildMesh(AMesh);
    const double Count = CountTriangles();
    // Converting a double beyond the range of int64_t is undefined, so huge counts are replaced by
    // the largest integer before the limit is checked.
    CheckTriangleCount(Count > 4.0e18 ? INT64_MAX : static_cast<int64_t>(Count));
    if (IsShell(this)) {
        // A wall within two float steps at the helix's size would let the
        // inner and outer tubes touch: refused before any node.
        const double R = GetFloatSetting("radius_helix", false), r = GetFloatSetting("radius_profil", false);
        // The larger of the helix's width and height sets the coarsest float spacing its
        // coordinates can meet; the default sizes give 100 against 57.5.
        const double Top = GetFloatSetting("lead", false) * GetFloatSetting("turns", false) + 2.0 * r;
        if (GetFloatSetting("wallthickness", false) < 2.0 * QGPrimitiveFloatStep(std::max(2.0 * R, Top)))
            throw Exception(GetText("QGPRIMITIVE_MESSAGE_HELIXPRECISION"));
    }
    Mirrored = GetStringListSetting("direction", false) == 1;
    const int32_t G = std::max(1, GetIntegerSetting("gearnumber", false));
    Mesh = &AMesh;
    BuildControl.Caption = GetCaption();
    Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(&AMesh, &BuildControl);
    Builder->SetExpectedFaceCount(static_cast<int64_t>(Count));
    // Drops the builder and the mesh pointer on every way out of the build, exceptions included,
    // so no pointer to the caller's mesh is left behind.
    struct TClear {
        TQGPrimitive_Helix* H;
        ~TClear()
        {
            H->Builder.reset();
            H->Mesh = nullptr;
        }
    } Clear{this};
    // The starts are spread evenly around the axis, three of them at 0, 120 and 240 degrees. Each
    // makes its own nodes, so they are separate bodies in one mesh.
    for (int32_t k = 0; k < G; ++k)
        BuildStart(k * 2.0 * cPi / G);
    TriangleCount = AMesh.GetFaceCount();
}
