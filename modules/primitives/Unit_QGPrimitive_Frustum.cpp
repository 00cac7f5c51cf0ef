/*
 * Computes volume, surface and chord tolerance of n-sided pyramids and frusta that are solid,
 * hollow or shelled, and keeps the settings of such shapes in step while one of them is edited. A
 * new height, radius or type re-applies the wall thickness, whose setter then recomputes the
 * minima of height and radii; a radius first updates the entity's form, because the wall limit
 * depends on it. The display rows store no dimensions: they derive their numbers from the settings
 * on request and turn an entry back into changes of those settings. The geometry runs in long
 * double and is returned as float.
 */
#include "modules/primitives/Unit_QGPrimitive_Frustum.h"

#include <algorithm>
#include <cmath>

namespace {

using LD = long double;
constexpr LD cPi = 3.141592653589793238462643383279502884L;

// Gives null for an entity of another class, so callers must test the result or fall back, as
// TypeOf does with the solid type.
TQGPrimitive_Entity_Frustum* AsFrustum(TQGPrimitive_Entity* E)
{
    return dynamic_cast<TQGPrimitive_Entity_Frustum*>(E);
}

int32_t TypeOf(TQGPrimitive_Entity* E, bool Raise)
{
    TQGPrimitive_Entity_Frustum* F = AsFrustum(E);
    return F != nullptr ? E->GetStringListSetting(F->GetTypeKey(), Raise) : QGFrustumSolid;
}

// Writes a setting's own value back so that its setter runs again against limits that have just
// moved. A setting that is not registered is skipped, which lets the setters run while a table is
// still incomplete.
void ReapplyFloat(TQGPrimitive_Entity* E, const char* Key)
{
    if (TQGPrimitive_EntitySetting_Float* S = E->FindFloatSetting(Key, false))
        S->SetValue(S->GetValue());
}

struct TPyramidSolid {
    LD Volume, FullSurface, Lateral, Base;
};

// R is the circumradius, so H * H + R * R is the squared corner edge; taking off the squared
// half-side leaves the squared slant height of a side triangle. Each of the N triangles has area h
// times that height.
TPyramidSolid Pyramid(const TQGFrustumPolygon& P, LD R, LD H)
{
    const LD h = P.HalfSide(R);
    const LD Lat = P.N * h * std::sqrt(H * H + R * R - h * h);
    return {H * P.Area(R) / 3, P.Area(R) + Lat, Lat, P.Area(R)};
}

struct TFrustumSolid {
    LD Volume, FullSurface, Lateral, Bottom, Top;
};

TFrustumSolid Frustum(const TQGFrustumPolygon& P, LD Rb, LD Rt, LD H)
{
    const LD Pb = P.Area(Rb), Pt = P.Area(Rt);
    const LD hb = P.HalfSide(Rb), ht = P.HalfSide(Rt);
    // The sides are N trapezoids with parallel edges 2 * hb and 2 * ht. Their slant height is the
    // corner edge shortened by the half-side difference, in the same way as for the pyramid.
    const LD Lat = P.N * (hb + ht) * std::sqrt(H * H + (Rt - Rb) * (Rt - Rb) - (ht - hb) * (ht - hb));
    return {H * (Pb + Pt + std::sqrt(Pb * Pt)) / 3, Pb + Pt + Lat, Lat, Pb, Pt};
}

// Volume, full surface, and lateral area minus the open end faces, of the
// inner solid of a hollow or shell shape.
struct TInner {
    LD Volume = 0, Full = 0, Open = 0;
};

// Shrinks the outer solid by the wall W, measured at right angles to the slanted corner edge. A
// solid type gives all zeros, so callers can subtract the result without a special case.
TInner InnerSolid(const TQGFrustumPolygon& P, int32_t Form, int32_t Type, LD H, LD Rb, LD Rt, LD W)
{
    TInner I;
    if (Type == QGFrustumSolid)
        return I;
    // With an apex the inner pyramid is similar to the outer one, its tip lowered by W * s / R; a
    // hollow cavity also loses W at the base. For H = 100, R = 75 and W = 6, s is 125 and the tip
    // drops by 10, so the inner height is 90 for a shell and 84 for a hollow, with base radii 67.5
    // and 63.
    if (Form != QGFrustumTrue) {
        const LD R = Form == QGFrustumApexTop ? Rb : Rt;
        const LD s = std::sqrt(H * H + R * R);
        const LD hi = Type == QGFrustumHollow ? (H - W) - W * s / R : H - W * s / R;
        const LD ri = hi * R / H;
        const TPyramidSolid S = Pyramid(P, ri, hi);
        return {S.Volume, S.FullSurface, S.Lateral - S.Base};
    }
    if (Type == QGFrustumHollow) {
        // The cavity lies between a bottom and a top wall, each W thick. Dividing by sqrt(1 + k *
        // k) - k equals multiplying by sqrt(1 + k * k) + k, which joins the sideways width of the
        // slanted wall to the shift of the side over the bottom wall. For H = 200, Rb = 180, Rt =
        // 30 and W = 20, k is 0.75, so rb = 180 - 40 = 140 and rt = 140 - 160 * 0.75 = 20.
        const LD hc = H - 2 * W;
        const LD k = (Rb - Rt) / H;
        const LD rb = Rb - W / (std::sqrt(1 + k * k) - k);
        const LD rt = rb - hc * k;
        if (rt <= 0) {
            const TPyramidSolid S = Pyramid(P, rb, rb * H / Rb);
            return {S.Volume, S.FullSurface, 0};
        }
        if (rb <= 0) {
            const TPyramidSolid S = Pyramid(P, rt, rt * H / Rt);
            return {S.Volume, S.FullSurface, 0};
        }
        const TFrustumSolid S = Frustum(P, rb, rt, hc);
        return {S.Volume, S.FullSurface, 0};
    }
    // A shell is open at both ends, so the inner solid keeps the full height and both radii shrink
    // by the horizontal wall width Delta. For H = 100, Rb = 100, Rt = 25 and W = 8, s is 125 and
    // Delta is 10, leaving 90 and 15.
    const LD d = std::fabs(Rb - Rt);
    const LD s = std::sqrt(H * H + d * d);
    const LD Delta = W * s / H;
    // When the wall closes the narrow end, the inner solid is a pyramid with a single open face.
    // For H = 100, Rb = 80, Rt = 5 and W = 8, its base radius is 70 and its height 70 * 100 / 75,
    // about 93.3. Equal radii make d zero, so this relies on a wall thinner than the radius, the
    // limit WallMaximum computes.
    if (Rt <= Delta) {
        const TPyramidSolid S = Pyramid(P, Rb - Delta, (Rb - Delta) * H / d);
        return {S.Volume, S.FullSurface, S.Lateral - S.Base};
    }
    if (Rb <= Delta) {
        const TPyramidSolid S = Pyramid(P, Rt - Delta, (Rt - Delta) * H / d);
        return {S.Volume, S.FullSurface, S.Lateral - S.Base};
    }
    // Both ends stay open here, so both inner end faces are taken off the lateral area.
    const TFrustumSolid S = Frustum(P, Rb - Delta, Rt - Delta, H);
    return {S.Volume, S.FullSurface, S.Lateral - S.Bottom - S.Top};
}

} // namespace

// ---- entity -------------------------------------------------------------------------------

TQGPrimitive_Entity_Frustum::TQGPrimitive_Entity_Frustum(TQGPrimitive_Handler* AHandler, const std::string& AName,
                                                         const std::string& ACaptionKey,
                                                         const std::string& ADescriptionKey, int32_t AColor)
    : TQGPrimitive_Entity(AHandler, AName, ACaptionKey, ADescriptionKey, AColor)
{
}

void TQGPrimitive_Entity_Frustum::SetEdgeCount(int32_t N) { EdgeCount = std::clamp(N, 3, QGFrustumMaxEdges); }

// ---- polygon quantities --------------------------------------------------------------------------

long double TQGFrustumPolygon::Area(long double R) const { return N * R * R * std::sin(2 * cPi / N) / 2; }

// Half of one polygon side: for N = 4 and R = 10 it is about 7.07, a square of side 14.14 whose
// area of 200 agrees with Area.
long double TQGFrustumPolygon::HalfSide(long double R) const { return R * std::sin(cPi / N); }

float QGFrustumVolume(int32_t N, int32_t Form, int32_t Type, float H, float Rb, float Rt, float W)
{
    const TQGFrustumPolygon P{static_cast<LD>(N)};
    // The apex forms pass only the radius at the base; the other one is zero and plays no part.
    const LD Outer = Form == QGFrustumTrue ? Frustum(P, Rb, Rt, H).Volume
                                           : Pyramid(P, Form == QGFrustumApexTop ? Rb : Rt, H).Volume;
    return static_cast<float>(Outer - InnerSolid(P, Form, Type, H, Rb, Rt, W).Volume);
}

float QGFrustumSurface(int32_t N, int32_t Form, int32_t Type, float H, float Rb, float Rt, float W)
{
    const TQGFrustumPolygon P{static_cast<LD>(N)};
    const LD Outer = Form == QGFrustumTrue ? Frustum(P, Rb, Rt, H).FullSurface
                                           : Pyramid(P, Form == QGFrustumApexTop ? Rb : Rt, H).FullSurface;
    const TInner I = InnerSolid(P, Form, Type, H, Rb, Rt, W);
    // A hollow cavity is closed, so its whole skin is added. A shell gains the inner sides but
    // loses the end openings, which Outer has counted as full faces; Open can therefore be
    // negative.
    return static_cast<float>(Outer + (Type == QGFrustumHollow ? I.Full : Type == QGFrustumShell ? I.Open : 0));
}

// Circumradius minus the distance from the centre to the middle of a side. For R = 100 and N = 6
// the half-side is 50 and the result about 13.4. N is clamped to the range SetEdgeCount uses,
// which also keeps the division away from zero.
float QGChordTolerance(float R, int32_t N)
{
    const LD r = R;
    const LD h = r * std::sin(cPi / std::clamp(N, 3, QGFrustumMaxEdges));
    return static_cast<float>(r - std::sqrt(r * r - h * h));
}

// ---- settings -----------------------------------------------------------------------------------

void TQGPrimitive_ESF_Height_Frustum::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    // Has to follow the store, because the wall limit is computed from the height setting.
    ReapplyFloat(Entity, "wallthickness");
}

// The key decides the role: 1 for the bottom radius, 0 for the top one, -1 for a radius without a
// partner, which then uses the plain Minimum and leaves the form alone.
TQGPrimitive_ESF_Radius_Frustum::TQGPrimitive_ESF_Radius_Frustum(TQGPrimitive_Entity* AEntity,
                                                                 const std::string& AKey, float ADefault,
                                                                 float AMinimum, float AMaximum, int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals),
      RadiusKind(AKey == "radius_bottom" ? 1 : AKey == "radius_top" ? 0 : -1)
{
}

// The bound depends on the value being tested, not only on the stored one. With the other radius
// at 100, an entry of 0 is below it and stays 0; with the other at 0, an entry of 0 is not below
// it and Minimum applies.
float TQGPrimitive_ESF_Radius_Frustum::LowerBound(float AValue)
{
    if (RadiusKind >= 0)
        if (TQGPrimitive_EntitySetting_Float* O = Entity->FindFloatSetting(OtherKey(), false))
            if (AValue < O->GetValue())
                return 0;
    return Minimum;
}

float TQGPrimitive_ESF_Radius_Frustum::Clamp(float AValue)
{
    // NaN fails every comparison and would pass through std::clamp unchanged, so it is replaced
    // here.
    if (std::isnan(AValue))
        return LowerBound(Minimum);
    // std::clamp needs its lower bound not above the upper one. The wall setter can raise Minimum,
    // hence the inner std::min.
    return std::clamp(AValue, std::min(LowerBound(AValue), Maximum), Maximum);
}

void TQGPrimitive_ESF_Radius_Frustum::SetValue(float AValue)
{
    Value = Clamp(AValue);
    TQGPrimitive_Entity_Frustum* F = AsFrustum(Entity);
    TQGPrimitive_EntitySetting_Float* O = RadiusKind >= 0 ? Entity->FindFloatSetting(OtherKey(), false) : nullptr;
    if (F != nullptr && O != nullptr) {
        // The form follows from which radius is zero: a zero top, or a non-zero bottom written
        // while the top is zero, means apex at the top. It must be set before the wall is
        // re-applied, since WallMaximum reads it.
        if (Value == 0)
            F->SetForm(RadiusKind == 0 ? QGFrustumApexTop : QGFrustumApexBottom);
        else if (O->GetValue() == 0)
            F->SetForm(RadiusKind == 0 ? QGFrustumApexBottom : QGFrustumApexTop);
        else
            F->SetForm(QGFrustumTrue);
    }
    ReapplyFloat(Entity, "wallthickness");
    ReapplyFloat(Entity, "tolerance");
}

TQGPrimitive_ESF_WallThickness_Frustum::TQGPrimitive_ESF_WallThickness_Frustum(
    TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault, float AMinimum, float AMaximum,
    int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault,
                                       std::min(AMinimum, [AEntity] {
                                           // The wall's minimum is never above the height's.
                                           // Without a height setting the huge fallback lets
                                           // AMinimum win, so the height should be registered
                                           // first.
                                           auto* S = AEntity->FindFloatSetting("sizez", false);
                                           return S != nullptr ? S->GetMinimum() : 1e30f;
                                       }()),
                                       AMaximum, ADecimals)
{
    // Replaces the passed AMaximum at once with the limit that follows from the current
    // dimensions.
    Maximum = WallMaximum();
}

// Largest wall that still leaves an inner solid. Each dimension is first reduced by the minimum m,
// so that the limit stays a little short of the point where the cavity vanishes.
float TQGPrimitive_ESF_WallThickness_Frustum::WallMaximum()
{
    const LD m = Minimum;
    const LD H = Entity->GetFloatSetting("sizez", false) - m;
    const LD Rb = Entity->GetFloatSetting("radius_bottom", false) - m;
    const LD Rt = Entity->GetFloatSetting("radius_top", false) - m;
    const LD RMax = std::max(Rb, Rt);
    const LD d = std::fabs(Rb - Rt);
    const LD s = std::sqrt(d * d + H * H);
    TQGPrimitive_Entity_Frustum* F = AsFrustum(Entity);
    const int32_t Form = F != nullptr ? F->GetForm() : QGFrustumTrue;
    // Solving W * s / H < RMax, the shell's horizontal wall width against the larger radius, gives
    // this limit. The solid type shares it, so a hidden wall value stays bounded too.
    if (TypeOf(Entity, false) != QGFrustumHollow)
        return static_cast<float>(RMax * H / s);
    // Solving for an inner height of zero in InnerSolid gives d * H / (s + d). Leaving m aside, H
    // = 100 and d = 75 give 7500 / 200 = 37.5.
    if (Form != QGFrustumTrue)
        return static_cast<float>(d * H / (s + d));
    // Two limits compete: the larger inner radius must stay positive, and two horizontal walls
    // must fit into the height. Leaving m aside, H = 200 and radii 180 and 30 give a factor of
    // 0.5, so 90 from the radius wins over 100 from the height.
    return static_cast<float>(std::min(RMax * (std::sqrt(1 + (d / H) * (d / H)) - d / H), H / 2 - m));
}

float TQGPrimitive_ESF_WallThickness_Frustum::Clamp(float AValue)
{
    // The stored Maximum goes stale whenever height, radii, form or type change, so it is
    // refreshed before the inherited clamp uses it.
    Maximum = WallMaximum();
    return TQGPrimitive_EntitySetting_Float::Clamp(AValue);
}

float TQGPrimitive_ESF_WallThickness_Frustum::GetMaximum()
{
    Maximum = WallMaximum();
    return Maximum;
}

// The minima set here are the wall limits solved the other way round, for height and for the
// larger radius. They hold for the current dimensions only, which is why the height and radius
// setters re-apply the wall after each change.
void TQGPrimitive_ESF_WallThickness_Frustum::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    const LD m = Minimum, W = Value;
    const LD H = Entity->GetFloatSetting("sizez", false);
    const LD Rb = Entity->GetFloatSetting("radius_bottom", false);
    const LD Rt = Entity->GetFloatSetting("radius_top", false);
    const LD d = std::fabs(Rb - Rt);
    const LD s = std::sqrt(H * H + d * d);
    LD MinH = 3 * m, MinLarge = 3 * m, MinSmall = 3 * m;
    switch (TypeOf(Entity, false)) {
    case QGFrustumHollow:
        // Two horizontal walls must fit into the height. For H = 100, d = 75 and W = 6 this gives
        // 12 + m for the height and 125 * 6 / 94, about 7.98, + m for the larger radius.
        MinH = 2 * W + m;
        MinLarge = s * W / (H - W) + m;
        MinSmall = m;
        break;
    case QGFrustumShell:
        // Equal radii have no slant and would divide by zero, so the height then needs only m. For
        // H = 100, d = 75 and W = 6 the minima are 10 + m for the height and 7.5 + m for the
        // larger radius.
        MinH = d == 0 ? m : s * W / d + m;
        MinLarge = s * W / H + m;
        MinSmall = m;
        break;
    default:
        break;
    }
    // Equal radii count the bottom as the larger one, so just one radius receives the stricter
    // minimum.
    const bool BottomLarger = Rb >= Rt;
    auto SetMin = [this](const char* Key, LD V) {
        if (TQGPrimitive_EntitySetting_Float* S = Entity->FindFloatSetting(Key, false))
            S->SetMinimum(static_cast<float>(V));
    };
    SetMin("sizez", MinH);
    SetMin("radius_top", BottomLarger ? MinSmall : MinLarge);
    SetMin("radius_bottom", BottomLarger ? MinLarge : MinSmall);
}

void TQGPrimitive_ESSL_Type_Frustum::SetValue(int32_t Index)
{
    // Store first: the wall limit reads the type back through TypeOf, so re-applying the wall
    // earlier would use the old type.
    TQGPrimitive_EntitySetting_StringList::SetValue(Index);
    if (TQGPrimitive_EntityDisplayItem* Row = Entity->FindDisplayItem("wallthickness", false))
        Row->SetVisible(Index != QGFrustumSolid);
    ReapplyFloat(Entity, "wallthickness");
}

TQGPrimitive_ESSL_GoodTriangles_Frustum::TQGPrimitive_ESSL_GoodTriangles_Frustum(TQGPrimitive_Entity* AEntity,
                                                                                 const std::string& AKey,
                                                                                 int32_t ADefault)
    : TQGPrimitive_EntitySetting_StringList(AEntity, AKey, ADefault,
                                            {"QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_OFF",
                                             "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_CIRCLE_SURFACE",
                                             "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_SIDE_SURFACE",
                                             "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_BOTH_ON"})
{
}

void TQGPrimitive_ESSL_GoodTriangles_Frustum::SetValue(int32_t Index)
{
    TQGPrimitive_EntitySetting_StringList::SetValue(Index);
    // Items 0 and 1 leave the side rows free; 2 and 3 fix them, so both the partition count and
    // the edge length derived from it are withdrawn.
    const bool Rows = Index <= 1;
    for (const char* Key : {"height_partitions", "lateral_edgelength"})
        if (TQGPrimitive_EntityDisplayItem* Row = Entity->FindDisplayItem(Key, false)) {
            Row->SetVisible(Rows);
            Row->SetEnabled(Rows);
        }
}

// ---- display items ------------------------------------------------------------------------------

TQGPrimitive_EDIF_Diameter_Frustum::TQGPrimitive_EDIF_Diameter_Frustum(TQGPrimitive_Entity* AEntity,
                                                                       const std::string& AKey,
                                                                       const std::string& AParentKey,
                                                                       const std::string& ACaptionKey,
                                                                       int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, AKey, AParentKey, ACaptionKey, ADecimals),
      DiameterKind(AKey == "diameter_bottom" ? 1 : AKey == "diameter_top" ? 0 : -1)
{
}

float TQGPrimitive_EDIF_Diameter_Frustum::GetValue()
{
    // The -1 marks a key that is neither diameter, for which there is no radius to read.
    return DiameterKind < 0 ? -1.0f : 2 * Entity->GetFloatSetting(RadiusKey(), true);
}

void TQGPrimitive_EDIF_Diameter_Frustum::SetValue(float AValue)
{
    if (DiameterKind < 0)
        return;
    TQGPrimitive_EntitySetting_Float* R = Entity->FindFloatSetting(RadiusKey(), true);
    // Too large an entry is dropped, not clamped: with a radius maximum of 10000, 20000 is taken
    // and 20001 changes nothing. Small entries go through to the radius, which applies its own
    // lower bound.
    if (AValue <= 2 * R->GetMaximum())
        R->SetValue(AValue * 0.5f);
}

TQGPrimitive_EDIF_EdgeLength_Frustum::TQGPrimitive_EDIF_EdgeLength_Frustum(TQGPrimitive_Entity* AEntity,
                                                                           const std::string& AParentKey,
                                                                           int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, "lateral_edgelength", AParentKey,
                                           "QGPRIMITIVE_DISPLAYITEM_LATERAL_EDGE_LENGTH", ADecimals)
{
}

// Length of the slanted line from bottom to top rim: a height of 100 and radii differing by 75
// give 125.
float TQGPrimitive_EDIF_EdgeLength_Frustum::SideLength()
{
    const LD H = Entity->GetFloatSetting("sizez", false);
    const LD D = static_cast<LD>(Entity->GetFloatSetting("radius_top", false)) -
                 Entity->GetFloatSetting("radius_bottom", false);
    return static_cast<float>(std::sqrt(H * H + D * D));
}

float TQGPrimitive_EDIF_EdgeLength_Frustum::GetValue()
{
    // Partitions are cuts, so p of them make p + 1 pieces: a side of 125 with 4 partitions shows
    // 25.
    return SideLength() / static_cast<float>(Entity->GetIntegerSetting("height_partitions", false) + 1);
}

void TQGPrimitive_EDIF_EdgeLength_Frustum::SetValue(float AValue)
{
    const float L = SideLength();
    // Zero, negative and NaN entries, and lengths beyond the whole side, leave the partitions
    // untouched.
    if (AValue > 0 && AValue <= L)
        Entity->SetIntegerSetting("height_partitions", static_cast<int32_t>(std::floor(L / AValue)), false);
}

namespace {

// Shared by the volume and surface rows so that both read the same form, type and dimensions. N
// comes from the row's EdgeCount, which each concrete shape supplies.
float FrustumQuantity(TQGPrimitive_Entity* E, int32_t N, bool Volume)
{
    TQGPrimitive_Entity_Frustum* F = AsFrustum(E);
    const int32_t Form = F != nullptr ? F->GetForm() : QGFrustumTrue;
    const int32_t T = TypeOf(E, true);
    const float H = E->GetFloatSetting("sizez", true), Rb = E->GetFloatSetting("radius_bottom", true),
                Rt = E->GetFloatSetting("radius_top", true), W = E->GetFloatSetting("wallthickness", true);
    return Volume ? QGFrustumVolume(N, Form, T, H, Rb, Rt, W) : QGFrustumSurface(N, Form, T, H, Rb, Rt, W);
}

} // namespace

float TQGPrimitive_EDIF_Volume_Frustum::GetValue() { return FrustumQuantity(Entity, EdgeCount(), true); }

void TQGPrimitive_EDIF_Volume_Frustum::SetValue(float AValue)
{
    const float Current = GetValue();
    // The negated comparison also rejects NaN. An unchanged value returns early, so confirming the
    // shown number does not rescale the shape and add rounding.
    if (AValue == Current || !(AValue > 0))
        return;
    // Scaling all lengths alike keeps the proportions; at a fixed edge count a factor of 2 makes
    // the volume 8 times as large.
    QGFrustumScaleBy(AsFrustum(Entity), ScaleFactor(AValue, Current));
}

float TQGPrimitive_EDIF_Surface_Frustum::GetValue() { return FrustumQuantity(Entity, EdgeCount(), false); }

void TQGPrimitive_EDIF_Surface_Frustum::SetValue(float AValue)
{
    const float Current = GetValue();
    if (AValue == Current || !(AValue > 0))
        return;
    // Surface grows with the square of the factor, so at a fixed edge count doubling the lengths
    // gives 4 times the area.
    QGFrustumScaleBy(AsFrustum(Entity), ScaleFactor(AValue, Current));
}

void QGFrustumScaleBy(TQGPrimitive_Entity_Frustum* E, float F)
{
    if (E == nullptr)
        return;
    // All four targets are computed before the first write, because writing one setting re-applies
    // others and could alter what a later read returns. A zero radius stays zero, so an apex
    // survives scaling.
    const float H = E->GetFloatSetting("sizez", false) * F, Rt = E->GetFloatSetting("radius_top", false) * F,
                Rb = E->GetFloatSetting("radius_bottom", false) * F,
                W = E->GetFloatSetting("wallthickness", false) * F;
    const bool Walls = TypeOf(E, false) != QGFrustumSolid;
    if (F > 1 && Walls)
        E->SetFloatSetting("wallthickness", W, false);
    E->SetFloatSetting("sizez", H, false);
    E->SetFloatSetting("radius_top", Rt, false);
    E->SetFloatSetting("radius_bottom", Rb, false);
    if (F <= 1 && Walls)
        E->SetFloatSetting("wallthickness", W, false);
}

// ---- table rows ------------------------------------------------------------------------------------

TQGPrimitive_EntityDisplayItem* QGFrustumSettingRow(TQGPrimitive_Entity* E,
                                                    std::unique_ptr<TQGPrimitive_EntitySetting> S,
                                                    const char* CaptionKey, const char* OptionKey)
{
    // The kind must be read before S is moved into RegisterSetting, since the pointer is empty
    // afterwards.
    const uint8_t Kind = S->GetKind();
    TQGPrimitive_EntityDisplayItem* Row = E->RegisterSetting(std::move(S))->CreateDisplayItem("entity", CaptionKey);
    Row->SetOptionKey(OptionKey);
    Row->SetEnabled(true);
    // O is a local copy, so the unit changes take effect only through SetOptions below. Kinds
    // other than float and integer keep the options they came with.
    TQGPrimitive_EntityDisplayItem_Settings O = Row->GetOptions();
    if (Kind == QGPrimitiveKindFloat)
        O.UnitKind = 0;
    else if (Kind == QGPrimitiveKindInteger) {
        O.UnitKind = 4;
        O.UnitText = "QGPRIMITIVE_DISPLAYITEM_COUNT";
    }
    Row->SetOptions(O);
    return Row;
}

TQGPrimitive_EntityDisplayItem* QGFrustumItemRow(TQGPrimitive_Entity* E,
                                                 std::unique_ptr<TQGPrimitive_EntityDisplayItem> Item,
                                                 const char* OptionKey, uint8_t UnitKind, const char* UnitText,
                                                 bool Enabled)
{
    // The item is given away here; only the returned row pointer may be used from now on.
    TQGPrimitive_EntityDisplayItem* Row = E->RegisterDisplayItem(std::move(Item));
    Row->SetOptionKey(OptionKey);
    TQGPrimitive_EntityDisplayItem_Settings O = Row->GetOptions();
    O.UnitKind = UnitKind;
    O.UnitText = UnitText;
    O.Enabled = Enabled;
    Row->SetOptions(O);
    return Row;
}

void QGFrustumComputedRows(TQGPrimitive_Entity* E, std::unique_ptr<TQGPrimitive_EntityDisplayItem> Volume,
                           std::unique_ptr<TQGPrimitive_EntityDisplayItem> Surface)
{
    QGFrustumItemRow(E, std::move(Volume), "option_general", 2, "", true);
    QGFrustumItemRow(E, std::move(Surface), "option_general", 1, "", true);
    // The triangle count is a result that cannot be entered, so its row is disabled, while volume
    // and surface accept entries and rescale the shape.
    QGFrustumItemRow(E, std::make_unique<TQGPrimitive_EDII_Triangles>(E, "entity"), "option_general", 4,
                     "QGPRIMITIVE_DISPLAYITEM_COUNT", false);
}
