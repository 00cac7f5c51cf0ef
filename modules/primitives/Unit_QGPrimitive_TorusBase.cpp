/*
 * Turns radii and tolerances into edge counts, and edge counts into a closed ring mesh. A
 * tolerance setting finds its radii by entity name and key, and its SetValue converts the
 * tolerance to a count kept in the shape. An edge-count row goes the other way: it turns a typed
 * count into a tolerance and sets that, so the count still comes from the tolerance. Diameter rows
 * likewise pass half their value on to a radius. BuildTorusMesh checks size and float precision
 * first, and only then lays rings of nodes and joins each to the next, the last one back to the
 * first.
 */
#include "modules/primitives/Unit_QGPrimitive_TorusBase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "modules/primitives/Unit_QGPrimitive_Builder.h"

// T is the gap between the circle and the middle of a chord. C is half the chord over R, the sine
// of half the angle one edge spans, so pi / asin(C) is the edge count. R = 50 and T = 0.1 give C =
// 0.0632 and N = 49.7, rounded to 50.
int32_t QGPrimitiveEdgesFromTolerance(float R, float T, float Maximum)
{
    if (T == Maximum || !(R > 0))
        return QGTorusMinEdges;
    float C = std::sqrt(R * R - (R - T) * (R - T)) / R;
    C = std::clamp(C, -1.0f, 1.0f);
    const double A = std::asin(static_cast<double>(C));
    // Reached with T = 0, and also with NaN from a negative T, since NaN fails the comparison.
    if (!(A > 0))
        return QGTorusMaxEdges;
    const double N = std::nearbyint(std::numbers::pi / A);
    return static_cast<int32_t>(std::clamp(N, static_cast<double>(QGTorusMinEdges),
                                           static_cast<double>(QGTorusMaxEdges)));
}

// The inverse of the function above: R = 10 and N = 6 give S = 5 and a tolerance of 10 - 8.660 =
// 1.340, which converts back to 6 edges.
float QGPrimitiveToleranceFromEdges(float R, int32_t N)
{
    N = std::clamp(N, QGTorusMinEdges, QGTorusMaxEdges);
    const float S = R * static_cast<float>(std::sin(std::numbers::pi / N));
    return R - std::sqrt(R * R - S * S);
}

// Setting a value to itself looks idle, but it runs the setting's SetValue override, and with it
// whatever depends on a radius that has just changed. A key the entity does not have is skipped.
void ReassignFloatSetting(TQGPrimitive_Entity* Entity, const std::string& Key)
{
    if (TQGPrimitive_EntitySetting_Float* S = Entity->FindFloatSetting(Key, false))
        S->SetValue(S->GetValue());
}

// ---- the base ------------------------------------------------------------------

TQGPrimitive_TorusBase::TQGPrimitive_TorusBase(TQGPrimitive_Handler* AHandler, const std::string& AName,
                                               const std::string& ACaptionKey, const std::string& ADescriptionKey,
                                               int32_t AColor)
    : TQGPrimitive_Entity(AHandler, AName, ACaptionKey, ADescriptionKey, AColor)
{
}

void TQGPrimitive_TorusBase::SetTorusEdges(int32_t N) { TorusEdges = std::clamp(N, QGTorusMinEdges, QGTorusMaxEdges); }

void TQGPrimitive_TorusBase::SetProfileEdges(int32_t N)
{
    ProfileEdges = std::clamp(N, QGTorusMinEdges, QGTorusMaxEdges);
}

// ---- tolerance -------------------------------------------------------------------

namespace {

// Matches literal names, so renaming an entity or a key breaks the link without an error: Keys
// then stays as it came in and Kind is -1, which makes the tolerance leave the edge counts alone.
void TorusToleranceLinks(const std::string& Entity, const std::string& Key, std::vector<std::string>& Keys,
                         int32_t& Kind)
{
    Kind = -1;
    if (Entity == "torus") {
        if (Key == "tolerance_torus") {
            Keys = {"radius_torus"};
            Kind = 0;
        } else if (Key == "tolerance_profil") {
            Keys = {"radius_profil"};
            Kind = 1;
        }
    } else if (Entity == "ellipticaltorus") {
        if (Key == "tolerance_torus") {
            Keys = {"radius_torus_x", "radius_torus_y"};
            Kind = 0;
        } else if (Key == "tolerance_profil") {
            Keys = {"radius_profil_x", "radius_profil_z"};
            Kind = 1;
        }
    }
}

} // namespace

TQGPrimitive_ESF_Tolerance_Torus::TQGPrimitive_ESF_Tolerance_Torus(TQGPrimitive_Entity* AEntity,
                                                                   const std::string& AKey, float ADefault,
                                                                   float AMinimum, float, int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMinimum, ADecimals)
{
    // RadiusKeys has to be filled before the two calls below, which loop over it.
    TorusToleranceLinks(AEntity->GetName(), AKey, RadiusKeys, EdgeKind);
    Maximum = MeanRadius() / 2.0f;
    Minimum = std::min(AMinimum, SmallestRadiusMinimum());
}

// The elliptical torus has one tolerance for two radii and is treated as a circle of their mean:
// 30 and 50 count as 40. No linked radii give 0, which also avoids dividing by zero.
float TQGPrimitive_ESF_Tolerance_Torus::MeanRadius()
{
    if (RadiusKeys.empty())
        return 0.0f;
    float Sum = 0;
    for (const std::string& K : RadiusKeys)
        Sum += Entity->GetFloatSetting(K, false);
    return Sum / static_cast<float>(RadiusKeys.size());
}

// The large start value only seeds the search; if no radius is found the result is 0, not that
// number.
float TQGPrimitive_ESF_Tolerance_Torus::SmallestRadiusMinimum()
{
    float M = 10000000.0f;
    bool Any = false;
    for (const std::string& K : RadiusKeys)
        if (TQGPrimitive_EntitySetting_Float* S = Entity->FindFloatSetting(K, false)) {
            M = std::min(M, S->GetMinimum());
            Any = true;
        }
    return Any ? M : 0.0f;
}

// Half the mean radius is the tolerance at which a circle comes down to three edges. It is
// recomputed on each call because the radii change independently of this setting.
float TQGPrimitive_ESF_Tolerance_Torus::GetMaximum()
{
    Maximum = MeanRadius() / 2.0f;
    return Maximum;
}

float TQGPrimitive_ESF_Tolerance_Torus::Clamp(float AValue)
{
    // Called for its side effect of refreshing Maximum. A value above it returns exactly Maximum,
    // which the edge conversion recognises by equality and answers with the fewest edges.
    GetMaximum();
    if (AValue > Maximum)
        return Maximum;
    if (AValue < Minimum || std::isnan(AValue))
        return Minimum;
    return AValue;
}

void TQGPrimitive_ESF_Tolerance_Torus::SetValue(float AValue)
{
    // The base call comes first because the count below is derived from the stored Value, not from
    // AValue.
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    auto* T = dynamic_cast<TQGPrimitive_TorusBase*>(Entity);
    if (T == nullptr || EdgeKind < 0)
        return;
    const int32_t N = QGPrimitiveEdgesFromTolerance(MeanRadius(), Value, Maximum);
    if (EdgeKind == 0)
        T->SetTorusEdges(N);
    else
        T->SetProfileEdges(N);
}

// ---- edge-count row ---------------------------------------------------------------

TQGPrimitive_EDII_Edges_TorusBase::TQGPrimitive_EDII_Edges_TorusBase(TQGPrimitive_Entity* AEntity,
                                                                     const std::string& AKey,
                                                                     const std::string& AParentKey,
                                                                     const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem_Integer(AEntity, AKey, AParentKey, ACaptionKey),
      EdgeKind(AKey == "edges_torus" ? 0 : AKey == "edges_profil" ? 1 : -1)
{
}

// Falls back to 3 when the entity is not a torus shape or the row's key is not one of the two
// known ones.
int32_t TQGPrimitive_EDII_Edges_TorusBase::GetValue()
{
    auto* T = dynamic_cast<TQGPrimitive_TorusBase*>(Entity);
    if (T == nullptr || EdgeKind < 0)
        return 3;
    return EdgeKind == 0 ? T->GetTorusEdges() : T->GetProfileEdges();
}

// The count itself is not stored. It becomes a tolerance, whose SetValue works out the count
// again, so the limits on the tolerance also apply to a typed count.
void TQGPrimitive_EDII_Edges_TorusBase::SetValue(int32_t N)
{
    if (EdgeKind < 0)
        return;
    const float T = QGPrimitiveToleranceFromEdges(KindRadius(), N);
    if (TQGPrimitive_EntitySetting_Float* S =
            Entity->FindFloatSetting(EdgeKind == 0 ? "tolerance_torus" : "tolerance_profil", false))
        S->SetValue(T);
}

// ---- diameter row -----------------------------------------------------------------

TQGPrimitive_EDIF_Diameter_Torus::TQGPrimitive_EDIF_Diameter_Torus(TQGPrimitive_Entity* AEntity,
                                                                   const std::string& AKey,
                                                                   const std::string& AParentKey,
                                                                   const std::string& ACaptionKey, int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, AKey, AParentKey, ACaptionKey, ADecimals), RadiusKey(AParentKey)
{
    // Finds the radius by the row's own key, so the row may hang under any parent; a key missing
    // from the table falls back to the parent key.
    static const char* const cMap[][2] = {{"diameter_torus", "radius_torus"},     {"diameter_torus_x", "radius_torus_x"},
                                          {"diameter_torus_y", "radius_torus_y"}, {"diameter_profil", "radius_profil"},
                                          {"diameter_profil_x", "radius_profil_x"},
                                          {"diameter_profil_z", "radius_profil_z"}};
    for (const auto& M : cMap)
        if (AKey == M[0])
            RadiusKey = M[1];
}

float TQGPrimitive_EDIF_Diameter_Torus::GetValue() { return 2.0f * Entity->GetFloatSetting(RadiusKey, false); }

void TQGPrimitive_EDIF_Diameter_Torus::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float* S = Entity->FindFloatSetting(RadiusKey, false);
    // A diameter outside the radius limits is ignored, not clamped, and so is NaN. With a profile
    // of 10 the ring's minimum is 20.001, so a ring diameter of 40 changes nothing.
    if (S != nullptr && 2 * S->GetMinimum() <= AValue && AValue <= 2 * S->GetMaximum())
        S->SetValue(AValue / 2.0f);
}

// ---- type -----------------------------------------------------------------------------

void TQGPrimitive_ESSL_Type_Torus::SetValue(int32_t Index)
{
    TQGPrimitive_EntitySetting_StringList::SetValue(Index);
    if (TQGPrimitive_EntityDisplayItem* Row = Entity->FindDisplayItem("wallthickness", false))
        Row->SetVisible(GetValue() != 0);
    ReassignFloatSetting(Entity, "wallthickness");
}

// ---- generator ----------------------------------------------------------------------------

// A hollow shape whose wall leaves no room inside (a wall kept from a wider
// profile) is built without the cavity rather than with an inside-out one.
static bool HasCavity(const TQGPrimitive_TorusShape& S) { return S.Hollow && S.Px - S.Wall > 0 && S.Pz - S.Wall > 0; }

// One quad, or two triangles, per ring edge and profile edge, and twice that with a cavity: 50 by
// 22 edges give 2200 or 4400. The cast comes before the multiplication by the edge counts, so the
// product is formed in 64 bits.
int64_t TorusTriangleCount(const TQGPrimitive_TorusShape& S)
{
    return (HasCavity(S) ? 4 : 2) * static_cast<int64_t>(S.TorusEdges) * S.ProfileEdges;
}

// The cast picks the nearest float, which may lie on the centre's side of V; one step outwards
// corrects that. With V = 0.1 and Centre = 1 the cast gives 0.1000000015, so the result is the
// next float down, 0.0999999940. V equal to Centre is only cast.
float QGPrimitiveRoundAway(double V, double Centre)
{
    float F = static_cast<float>(V);
    if (V > Centre && F < V)
        F = std::nextafter(F, HUGE_VALF);
    else if (V < Centre && F > V)
        F = std::nextafter(F, -HUGE_VALF);
    return F;
}

float QGPrimitiveRoundTowards(double V, double Centre)
{
    float F = static_cast<float>(V);
    if (V > Centre && F > V)
        F = std::nextafter(F, -HUGE_VALF);
    else if (V < Centre && F < V)
        F = std::nextafter(F, HUGE_VALF);
    return F;
}

// The gap between the float nearest to |X| and the next larger one; near 100 it is about
// 0.0000076.
double QGPrimitiveFloatStep(double X)
{
    const float F = static_cast<float>(std::fabs(X));
    return static_cast<double>(std::nextafter(F, HUGE_VALF)) - F;
}

void BuildTorusMesh(TQGPrimitive_Entity& Entity, TQGM_VirtualMesh& Mesh, const TQGPrimitive_TorusShape& S)
{
    const int32_t Nt = std::clamp(S.TorusEdges, QGTorusMinEdges, QGTorusMaxEdges);
    const int32_t Np = std::clamp(S.ProfileEdges, QGTorusMinEdges, QGTorusMaxEdges);
    TQGPrimitive_TorusShape Sh = S;
    Sh.TorusEdges = Nt;
    Sh.ProfileEdges = Np;
    const int64_t Count = TorusTriangleCount(Sh);
    // Checked with the clamped counts, before the vectors are sized or any node is added.
    Entity.CheckTriangleCount(Count);

    const bool Cavity = HasCavity(S);
    const double dT = 2.0 * std::numbers::pi / Nt;
    const double dP = 2.0 * std::numbers::pi / Np;
    // Oz equal to Pz puts the lowest point of the profile ellipse at z = 0.
    const double Ox = S.Ry, Oy = S.Rx, Oz = S.Pz;
    const int32_t PerRing = Cavity ? 2 * Np : Np;

    // The profile in its own plane: u radial, w vertical.
    std::vector<double> U(static_cast<size_t>(PerRing)), W(static_cast<size_t>(PerRing));
    // Outer points take indices 0 to Np - 1 and cavity points Np to 2 Np - 1 at the same angles,
    // so point k of the cavity pairs with k - Np. ProfileAngle turns solid profiles only.
    for (int32_t j = 0; j < Np; ++j) {
        const double Phi = S.Hollow ? j * dP : S.ProfileAngle + j * dP;
        const double Cp = std::cos(Phi), Sp = std::sin(Phi);
        U[j] = S.Px * Cp;
        W[j] = S.Pz * Sp;
        if (Cavity) {
            U[Np + j] = (S.Px - S.Wall) * Cp;
            W[Np + j] = (S.Pz - S.Wall) * Sp;
        }
    }

    // Far from the origin a float step can exceed the wall, the distance
    // between neighbouring profiles where the ring runs close to its axis, or
    // the width of the hole; such a mesh would touch or cross itself, so it
    // is refused before any node. Two steps leave room for the rounding of
    // both sides.
    {
        // Measured where coordinates are largest and floats coarsest. A ring of 50 with a profile
        // of 10 reaches 110, so Step is about 0.000015.
        const double Step = 2.0 * QGPrimitiveFloatStep(std::max<double>(std::fabs(S.Rx) + std::fabs(S.Ry) + S.Px, 2.0 * S.Pz));
        bool Fine = Cavity && S.Wall < Step;
        const auto [MinU, MaxU] = std::minmax_element(U.begin(), U.begin() + Np);
        // Across the hole: next to the end of its shorter axis the two sides
        // of the inner ellipse come closest, 2 b sin(dT) apart.
        Fine = Fine || 2.0 * std::min(S.Rx + *MinU, S.Ry + *MinU) * std::sin(std::min(dT, std::numbers::pi / 2)) < Step;
        // Compares the chord between neighbouring rings at the innermost and outermost points of
        // the profile, and stops at the first one that is too short.
        for (const double Uk : {*MinU, *MaxU}) {
            for (int32_t i = 0; i < Nt && !Fine; ++i) {
                const double T0 = i * dT, T1 = (i + 1) * dT;
                const double Dx = (S.Rx + Uk) * (std::cos(T1) - std::cos(T0));
                const double Dy = (S.Ry + Uk) * (std::sin(T1) - std::sin(T0));
                Fine = std::hypot(Dx, Dy) < Step;
            }
        }
        if (Fine)
            throw Exception(GetText("QGPRIMITIVE_MESSAGE_TORUSPRECISION"));
    }

    Entity.BuildControl.Caption = Entity.GetCaption();
    TQGPrimitive_SimpleBuilder Builder(&Mesh, &Entity.BuildControl);
    Builder.SetExpectedFaceCount(Count);
    std::vector<PMeshNode> First, Prev, Cur;
    auto MakeRing = [&](int32_t i, std::vector<PMeshNode>& Ring) {
        const double Th = i * dT;
        const double Ct = std::cos(Th), St = std::sin(Th);
        const double Cx = Ox + S.Rx * Ct, Cy = Oy + S.Ry * St;
        Ring.resize(static_cast<size_t>(PerRing));
        // Each node is rounded away from its profile's centre, so that the
        // points of a profile never fall onto one float step and the profile
        // never flattens; a cavity node that would meet its outer partner in a
        // coordinate takes the rounding towards the centre.
        for (int32_t k = 0; k < PerRing; ++k) {
            const double X = Cx + U[k] * Ct, Y = Cy + U[k] * St, Z = Oz + W[k];
            PMeshNode N = Mesh.AddNode();
            N->X = QGPrimitiveRoundAway(X, Cx);
            N->Y = QGPrimitiveRoundAway(Y, Cy);
            N->Z = QGPrimitiveRoundAway(Z, Oz);
            if (k >= Np) {
                // The outer partner already exists, because the loop places all outer points of a
                // ring before its cavity points. Where the offset from the centre is zero both
                // nodes stay equal, as neither rounding moves them.
                const TMeshNode* Outer = Ring[k - Np];
                if (N->X == Outer->X)
                    N->X = QGPrimitiveRoundTowards(X, Cx);
                if (N->Y == Outer->Y)
                    N->Y = QGPrimitiveRoundTowards(Y, Cy);
                if (N->Z == Outer->Z)
                    N->Z = QGPrimitiveRoundTowards(Z, Oz);
            }
            Ring[k] = N;
        }
    };
    // Joins two neighbouring rings; j % Np closes the profile by leading its last point back to
    // point 0. The cavity quad lists its corners in reverse order, so its faces point into the
    // hollow and not into the wall.
    auto Join = [&](const std::vector<PMeshNode>& P, const std::vector<PMeshNode>& C) {
        for (int32_t j = 1; j <= Np; ++j) {
            const int32_t a = j % Np, b = j - 1;
            Builder.AddQuad(P[a], P[b], C[b], C[a]);
            if (Cavity)
                Builder.AddQuad(C[Np + a], C[Np + b], P[Np + b], P[Np + a]);
        }
    };
    MakeRing(0, First);
    Prev = First;
    for (int32_t i = 1; i < Nt; ++i) {
        MakeRing(i, Cur);
        Join(Prev, Cur);
        // Makes the new ring the previous one without copying; the old nodes left in Cur are
        // overwritten by the next MakeRing.
        std::swap(Prev, Cur);
    }
    // Closes the ring on the very nodes of the first one. A further ring at the full angle would
    // add duplicate nodes, and rounding could set them slightly apart. With 50 edges the loop
    // makes 49 joins and this is the fiftieth.
    Join(Prev, First);
}
