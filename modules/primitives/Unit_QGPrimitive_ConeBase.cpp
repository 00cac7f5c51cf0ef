/*
 * Keeps the settings of the cone shapes consistent and builds their meshes through a temporary
 * frustum pyramid. Settings reach one another through the entity by key: a new radius reapplies
 * the tolerance, which renews the edge count, and a new wall thickness moves the minima of height
 * and radius. Computed rows such as diameter, edges, volume and surface hold no value of their
 * own; setting one changes the settings it is computed from. Limits that depend on other settings
 * are recalculated when asked for, so a stored limit may be stale until then.
 */
#include "modules/primitives/Unit_QGPrimitive_ConeBase.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "modules/primitives/Unit_QGPrimitive_FrustumPyramid.h"

namespace {

using LD = long double;
constexpr LD cPi = 3.141592653589793238462643383279502884L;

TQGPrimitive_Entity_Frustum* AsFrustum(TQGPrimitive_Entity* E)
{
    return dynamic_cast<TQGPrimitive_Entity_Frustum*>(E);
}

// An entity that is not a frustum counts as solid, which leaves it without walls.
int32_t TypeOf(TQGPrimitive_Entity* E, bool Raise)
{
    TQGPrimitive_Entity_Frustum* F = AsFrustum(E);
    return F != nullptr ? E->GetStringListSetting(F->GetTypeKey(), Raise) : QGFrustumSolid;
}

// A missing setting gives a huge value, so it drops out of the std::min that uses this.
float MinimumOf(TQGPrimitive_Entity* E, const char* Key)
{
    TQGPrimitive_EntitySetting_Float* S = E->FindFloatSetting(Key, false);
    return S != nullptr ? S->GetMinimum() : 1e30f;
}

} // namespace

int32_t QGEdgesOfTolerance(float R, float V, float Maximum)
{
    // For the cone the maximum is half the radius, which is exactly the gap of a triangle.
    // Answering directly keeps rounding out of this case.
    if (V == Maximum)
        return 3;
    // From the single values in extended precision, then kept as a single.
    const LD Rl = R, Vl = V;
    const float X = static_cast<float>(std::sqrt(Rl * Rl - (Rl - Vl) * (Rl - Vl)) / Rl);
    double A;
    // Rounding may push the sine past 1, where asin would give NaN.
    if (X >= 1)
        A = std::asin(1.0);
    else if (X <= -1)
        A = std::asin(-1.0);
    else
        A = std::asin(static_cast<double>(X));
    // A zero tolerance gives angle 0 and would divide by zero. The negated test catches NaN as
    // well.
    if (!(A > 0))
        return QGFrustumMaxEdges;
    const double Q = 3.14159265358979323846 / A;
    // Tested before the conversion to an integer, which a huge quotient would overflow.
    if (!(Q < QGFrustumMaxEdges))
        return QGFrustumMaxEdges;
    // Halves to even, whatever the rounding mode was.
    const int Saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double N = std::nearbyint(Q);
    // The rounding mode belongs to the whole thread, so the caller's mode is put back.
    std::fesetround(Saved);
    return std::clamp(static_cast<int32_t>(N), 3, QGFrustumMaxEdges);
}

// ---- tolerance -------------------------------------------------------------------------------------

TQGPrimitive_ESF_Tolerance_ConeBase::TQGPrimitive_ESF_Tolerance_ConeBase(TQGPrimitive_Entity* AEntity,
                                                                         const std::string& AKey, float ADefault,
                                                                         float AMinimum, float AMaximum,
                                                                         int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals),
      RegisteredMinimum(AMinimum)
{
}

// Has to be called from the constructor of the class that defines RangeRadius and EdgeRadius,
// because virtual calls made in a base constructor do not reach a derived class.
void TQGPrimitive_ESF_Tolerance_ConeBase::Initialise()
{
    Maximum = ToleranceMaximum();
    Minimum = ToleranceMinimum();
    // std::clamp needs its lower bound no greater than the upper. For a very small radius the
    // registered minimum can exceed half the radius, so the maximum wins.
    Value = std::clamp(Value, std::min(Minimum, Maximum), Maximum);
}

float TQGPrimitive_ESF_Tolerance_ConeBase::ToleranceMaximum() { return RangeRadius() / 2; }

// The gap left by a polygon with QGFrustumMaxEdges sides, so a finer tolerance could not add
// edges. H is half of such a side. The registered minimum still applies when it is larger.
float TQGPrimitive_ESF_Tolerance_ConeBase::ToleranceMinimum()
{
    const LD R = EdgeRadius();
    const LD H = R * std::sin(cPi / QGFrustumMaxEdges);
    return std::max(RegisteredMinimum, static_cast<float>(R - std::sqrt(R * R - H * H)));
}

float TQGPrimitive_ESF_Tolerance_ConeBase::Clamp(float AValue)
{
    // The radius may have changed since the limits were last stored, so both are renewed before
    // the base class clamps.
    Maximum = ToleranceMaximum();
    Minimum = ToleranceMinimum();
    return TQGPrimitive_EntitySetting_Float::Clamp(AValue);
}

float TQGPrimitive_ESF_Tolerance_ConeBase::GetMinimum()
{
    Minimum = ToleranceMinimum();
    return Minimum;
}

float TQGPrimitive_ESF_Tolerance_ConeBase::GetMaximum()
{
    Maximum = ToleranceMaximum();
    return Maximum;
}

// The edge count comes from the stored Value, not from the argument, so it matches what the
// setting really holds.
void TQGPrimitive_ESF_Tolerance_ConeBase::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    if (TQGPrimitive_Entity_Frustum* F = AsFrustum(Entity))
        F->SetEdgeCount(QGEdgesOfTolerance(EdgeRadius(), Value, Maximum));
}

TQGPrimitive_ESF_Tolerance_ConeSPF::TQGPrimitive_ESF_Tolerance_ConeSPF(TQGPrimitive_Entity* AEntity,
                                                                       const std::string& AKey, float ADefault,
                                                                       float AMinimum, float AMaximum,
                                                                       int32_t ADecimals)
    : TQGPrimitive_ESF_Tolerance_ConeBase(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals)
{
    Initialise();
}

// A cone has one radius, which therefore sets both the allowed range and the edge count.
float TQGPrimitive_ESF_Tolerance_ConeSPF::RangeRadius() { return Entity->GetFloatSetting("radius", false); }

float TQGPrimitive_ESF_Tolerance_ConeSPF::EdgeRadius() { return Entity->GetFloatSetting("radius", false); }

TQGPrimitive_EDII_Edges_ConeBase::TQGPrimitive_EDII_Edges_ConeBase(TQGPrimitive_Entity* AEntity)
    : TQGPrimitive_EntityDisplayItem_Integer(AEntity, "edges", "tolerance", "QGPRIMITIVE_DISPLAYITEM_EDGES")
{
}

int32_t TQGPrimitive_EDII_Edges_ConeBase::GetValue()
{
    TQGPrimitive_Entity_Frustum* F = AsFrustum(Entity);
    return F != nullptr ? F->GetEdgeCount() : 3;
}

// The edge count is not stored from here: it is turned into a chord tolerance, and setting that
// derives the count again. K is held in range first, so 2 is treated as 3.
void TQGPrimitive_EDII_Edges_ConeBase::SetValue(int32_t K)
{
    Entity->SetFloatSetting("tolerance", QGChordTolerance(Radius(), std::clamp(K, 3, QGFrustumMaxEdges)), false);
}

float TQGPrimitive_EDII_Edges_ConeSPF::Radius() { return Entity->GetFloatSetting("radius", false); }

// ---- radius, diameter, edge length ----------------------------------------------------------------------

void TQGPrimitive_ESF_Radius_ConeSPF::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    // Setting the tolerance to its own value fits it to the new limits and renews the edge count.
    // With tolerance 0.5, going from radius 80 to 20 takes the count from 28 to 14. The lookup may
    // find nothing, as the radius is registered before the tolerance.
    if (TQGPrimitive_EntitySetting_Float* T = Entity->FindFloatSetting("tolerance", false))
        T->SetValue(T->GetValue());
}

TQGPrimitive_EDIF_Diameter_ConeSPF::TQGPrimitive_EDIF_Diameter_ConeSPF(TQGPrimitive_Entity* AEntity,
                                                                       int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, "diameter", "radius", "QGPRIMITIVE_DISPLAYITEM_DIAMETER",
                                           ADecimals)
{
}

float TQGPrimitive_EDIF_Diameter_ConeSPF::GetValue() { return 2 * Entity->GetFloatSetting("radius", true); }

void TQGPrimitive_EDIF_Diameter_ConeSPF::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float* R = Entity->FindFloatSetting("radius", true);
    // A diameter out of range is ignored rather than clamped. With a radius limit of 10000, a
    // diameter of 30000 changes nothing.
    if (2 * R->GetMinimum() <= AValue && AValue <= 2 * R->GetMaximum())
        R->SetValue(AValue / 2);
}

TQGPrimitive_EDIF_EdgeLength_ConeSPF::TQGPrimitive_EDIF_EdgeLength_ConeSPF(TQGPrimitive_Entity* AEntity,
                                                                           int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, "lateral_edgelength", "height_partitions",
                                           "QGPRIMITIVE_DISPLAYITEM_LATERAL_EDGE_LENGTH", ADecimals)
{
}

// The slope from the rim to the apex: radius 80 and height 100 give 128.06.
float TQGPrimitive_EDIF_EdgeLength_ConeSPF::SideLength()
{
    const LD R = Entity->GetFloatSetting("radius", false), H = Entity->GetFloatSetting("sizez", false);
    return static_cast<float>(std::sqrt(R * R + H * H));
}

float TQGPrimitive_EDIF_EdgeLength_ConeSPF::GetValue()
{
    // Partitions are cuts, so n of them make n + 1 pieces; 3 cuts divide 128.06 into pieces of
    // 32.02.
    return SideLength() / static_cast<float>(Entity->GetIntegerSetting("height_partitions", false) + 1);
}

void TQGPrimitive_EDIF_EdgeLength_ConeSPF::SetValue(float AValue)
{
    const float L = SideLength();
    // Zero, negative and NaN lengths, or ones beyond the whole slope, are ignored. On a slope of
    // 128.06, a length of 50 gives 2 partitions and so 3 pieces of 42.69, shorter than asked.
    if (AValue > 0 && AValue <= L)
        Entity->SetIntegerSetting("height_partitions", static_cast<int32_t>(std::floor(L / AValue)), false);
}

// ---- wall thickness ----------------------------------------------------------------------------------------

TQGPrimitive_ESF_WallThickness_ConeSPF::TQGPrimitive_ESF_WallThickness_ConeSPF(
    TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault, float AMinimum, float AMaximum,
    int32_t ADecimals, TDeferred)
    : TQGPrimitive_EntitySetting_Float(
          AEntity, AKey, ADefault,
          std::min({AMinimum, MinimumOf(AEntity, "sizez"), MinimumOf(AEntity, "radius")}), AMaximum, ADecimals)
{
}

TQGPrimitive_ESF_WallThickness_ConeSPF::TQGPrimitive_ESF_WallThickness_ConeSPF(
    TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault, float AMinimum, float AMaximum,
    int32_t ADecimals)
    : TQGPrimitive_ESF_WallThickness_ConeSPF(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals, TDeferred{})
{
    // Must wait for the delegated constructor, because WallMaximum subtracts the Minimum that is
    // settled there.
    Maximum = WallMaximum();
}

// The largest wall that still leaves a cavity, taken in the upright section through the axis. A
// hollow cone is limited by the circle inscribed in that triangle, a shell by the distance from
// the base centre to the slope. Radius 80 and height 100 give about 38.45 and 62.47. Taking off
// the minimum first keeps a small remainder.
float TQGPrimitive_ESF_WallThickness_ConeSPF::WallMaximum()
{
    const LD m = Minimum;
    const LD R = Entity->GetFloatSetting("radius", false) - m, H = Entity->GetFloatSetting("sizez", false) - m;
    const LD S = std::sqrt(R * R + H * H);
    return static_cast<float>(TypeOf(Entity, false) == QGFrustumHollow ? R * H / (S + R) : R * H / S);
}

// The counterpart of WallMaximum: the smallest height and radius that hold wall W at the present
// slope. For a hollow cone of radius 80 and height 100, W = 10 takes 16.01 at the tip and 10 at
// the base, so MinH is about 26.01 and MinR about 12.81.
void TQGPrimitive_ESF_WallThickness_ConeSPF::SizeMinima(int32_t T, float W, float& MinH, float& MinR)
{
    const LD m = Minimum, Wl = W;
    const LD R = Entity->GetFloatSetting("radius", false), H = Entity->GetFloatSetting("sizez", false);
    const LD S = std::sqrt(H * H + R * R);
    switch (T) {
    case QGFrustumHollow:
        MinH = static_cast<float>(S * Wl / R + Wl + m);
        MinR = static_cast<float>(S * Wl / H + m);
        break;
    case QGFrustumShell:
        // A shell is open at the base, so no floor thickness is added to the height.
        MinH = static_cast<float>(S * Wl / R + m);
        MinR = static_cast<float>(S * Wl / H + m);
        break;
    default:
        MinH = MinR = static_cast<float>(3 * m);
        break;
    }
}

float TQGPrimitive_ESF_WallThickness_ConeSPF::Clamp(float AValue)
{
    // Height, radius or type may have changed since, so the limit is renewed before clamping.
    Maximum = WallMaximum();
    return TQGPrimitive_EntitySetting_Float::Clamp(AValue);
}

float TQGPrimitive_ESF_WallThickness_ConeSPF::GetMaximum()
{
    Maximum = WallMaximum();
    return Maximum;
}

void TQGPrimitive_ESF_WallThickness_ConeSPF::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    float MinH = 0, MinR = 0;
    // The new wall raises or lowers the minima of height and radius, so that these cannot later
    // shrink below what the wall needs. A setting that is not registered is skipped.
    SizeMinima(TypeOf(Entity, false), Value, MinH, MinR);
    if (TQGPrimitive_EntitySetting_Float* S = Entity->FindFloatSetting("sizez", false))
        S->SetMinimum(MinH);
    if (TQGPrimitive_EntitySetting_Float* S = Entity->FindFloatSetting("radius", false))
        S->SetMinimum(MinR);
}

// ---- volume and surface ------------------------------------------------------------------------------------

namespace {

// Computes the outer pyramid on an N-sided base, then takes a smaller pyramid of the same slope
// out of it. Volume and surface come together because both need the same inner sizes.
void ConeQuantities(TQGPrimitive_Entity* E, LD& V, LD& S)
{
    const LD N = E->FindIntegerDisplayItem("edges", true)->GetValue();
    const TQGFrustumPolygon P{N};
    const LD H = E->GetFloatSetting("sizez", true), R = E->GetFloatSetting("radius", true),
             W = E->GetFloatSetting("wallthickness", true);
    const int32_t T = TypeOf(E, true);
    const LD s = std::sqrt(H * H + R * R);
    const LD h = P.HalfSide(R);
    V = H * P.Area(R) / 3;
    // Each side face is a triangle with half base h; the root is its height, from the lateral edge
    // by Pythagoras.
    S = P.Area(R) + N * h * std::sqrt(H * H + R * R - h * h);
    if (T == QGFrustumSolid)
        return;
    // A wall W measured across the slope takes W * s / R off the height at the tip, and a hollow
    // cone loses W more at its floor. Height 100, radius 80 and W = 10 leave 73.99 hollow and
    // 83.99 as a shell.
    const LD Hi = T == QGFrustumHollow ? (H - W) - W * s / R : H - W * s / R;
    const LD Ri = Hi * R / H;
    const LD hi = P.HalfSide(Ri);
    const LD Li = N * hi * std::sqrt(Hi * Hi + Ri * Ri - hi * hi);
    V -= Hi * P.Area(Ri) / 3;
    // A hollow cone gains a closed inner surface, base included. A shell gains the inner sides but
    // loses the opening in its base.
    S += T == QGFrustumHollow ? P.Area(Ri) + Li : Li - P.Area(Ri);
}

} // namespace

float TQGPrimitive_EDIF_Volume_ConeSPF::GetValue()
{
    LD V = 0, S = 0;
    ConeQuantities(Entity, V, S);
    return static_cast<float>(V);
}

void TQGPrimitive_EDIF_Volume_ConeSPF::SetValue(float AValue)
{
    const float Current = GetValue();
    // Setting the present value again must not disturb the sizes; zero, negative and NaN values
    // are ignored.
    if (AValue == Current || !(AValue > 0))
        return;
    QGConeScaleBy(Entity, ScaleFactor(AValue, Current));
}

float TQGPrimitive_EDIF_Surface_ConeSPF::GetValue()
{
    LD V = 0, S = 0;
    ConeQuantities(Entity, V, S);
    return static_cast<float>(S);
}

void TQGPrimitive_EDIF_Surface_ConeSPF::SetValue(float AValue)
{
    const float Current = GetValue();
    if (AValue == Current || !(AValue > 0))
        return;
    QGConeScaleBy(Entity, ScaleFactor(AValue, Current));
}

// Scales height and radius by one factor, so the proportions stay. The tolerance is not scaled, so
// the edge count may change with the radius.
void QGConeScaleBy(TQGPrimitive_Entity* E, float F)
{
    // The products are taken before the first setting is written, because writing one can move the
    // limits of the others.
    const float H = E->GetFloatSetting("sizez", false) * F, R = E->GetFloatSetting("radius", false) * F,
                W = E->GetFloatSetting("wallthickness", false) * F;
    const bool Walls = TypeOf(E, false) != QGFrustumSolid;
    if (F > 1 && Walls)
        E->SetFloatSetting("wallthickness", W, false);
    E->SetFloatSetting("sizez", H, false);
    E->SetFloatSetting("radius", R, false);
    if (F <= 1 && Walls)
        E->SetFloatSetting("wallthickness", W, false);
}

// ---- delegation -------------------------------------------------------------------------------------------

void QGConeFamilyDelegate(TQGPrimitive_Entity_Frustum* E, TQGConeDelegate Kind, TQGM_VirtualMesh& Mesh)
{
    // The temporary pyramid lives for this call only. It borrows the build control and the
    // caption, so progress, cancelling and errors belong to the calling shape.
    TQGPrimitive_FrustumPyramid T(E->GetHandler());
    T.BuildControl = E->BuildControl;
    T.DelegateCaption = E->GetCaption();
    T.SetFloatSetting("sizez", E->GetFloatSetting("sizez", true), true);
    T.SetIntegerSetting("height_partitions", E->GetIntegerSetting("height_partitions", true), true);
    T.SetStringListSetting("good_triangles", E->GetStringListSetting("good_triangles", true), true);
    switch (Kind) {
    case TQGConeDelegate::Pyramid:
    case TQGConeDelegate::Cone: {
        const char* DirectionKey = Kind == TQGConeDelegate::Pyramid ? "pyramiddirection" : "conedirection";
        const float R = E->GetFloatSetting("radius", true);
        // The apex is simply the end whose radius is 0; direction index 0 puts it on top.
        if (E->GetStringListSetting(DirectionKey, true) == 0) {
            T.SetFloatSetting("radius_bottom", R, true);
            T.SetFloatSetting("radius_top", 0, true);
        } else {
            T.SetFloatSetting("radius_top", R, true);
            T.SetFloatSetting("radius_bottom", 0, true);
        }
        break;
    }
    case TQGConeDelegate::FrustumCone:
        T.SetFloatSetting("radius_top", E->GetFloatSetting("radius_top", true), true);
        T.SetFloatSetting("radius_bottom", E->GetFloatSetting("radius_bottom", true), true);
        break;
    case TQGConeDelegate::Cylinder:
        T.SetFloatSetting("radius_bottom", E->GetFloatSetting("radius", true), true);
        T.SetFloatSetting("radius_top", E->GetFloatSetting("radius", true), true);
        break;
    }
    // The pyramid stores its edges as a setting, while the round shapes derive them from the
    // tolerance.
    T.SetIntegerSetting("edges",
                        Kind == TQGConeDelegate::Pyramid ? E->GetIntegerSetting("edges", true) : E->GetEdgeCount(),
                        true);
    T.SetStringListSetting(T.GetTypeKey(), E->GetStringListSetting(E->GetTypeKey(), true), true);
    T.SetFloatSetting("wallthickness", E->GetFloatSetting("wallthickness", true), true);
    T.BuildMesh(Mesh);
    // Counts the faces of the whole mesh, so it is this shape's own count when Mesh came in empty.
    E->TriangleCount = Mesh.GetFaceCount();
}

void QGConeFamilyCommonRows(TQGPrimitive_Entity* E, float HeightMinimum,
                            std::unique_ptr<TQGPrimitive_EntityDisplayItem> EdgeLength)
{
    QGFrustumSettingRow(E, std::make_unique<TQGPrimitive_ESF_Height_Frustum>(E, "sizez", 100.0f, HeightMinimum, 10000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_SIZEZ", "option_length");
    // The default 0 means no cuts between base and top, so the slope is one piece.
    QGFrustumSettingRow(E, std::make_unique<TQGPrimitive_EntitySetting_Integer>(E, "height_partitions", 0, 0, 1500),
                        "QGPRIMITIVE_DISPLAYITEM_HEIGHT_PARTITIONS", "option_general")
        ->SetExpanded(false);
    // Ownership of the item passes on here, so EdgeLength is empty afterwards.
    QGFrustumItemRow(E, std::move(EdgeLength), "option_length", 0, "", true);
    QGFrustumSettingRow(E, std::make_unique<TQGPrimitive_ESSL_GoodTriangles_Frustum>(E, "good_triangles", 0),
                        "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES", "option_general");
}
