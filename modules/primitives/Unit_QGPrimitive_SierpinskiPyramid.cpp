/*
 * Builds a Sierpinski pyramid on a triangular or square base by recursive halving, and computes
 * its volume, surface, triangle count and edge length by formula without a mesh. The computed rows
 * call these formulas, and editing volume or surface scales both lengths through ScaleBy. Step
 * count and lengths limit each other so that the smallest pieces stay larger than the node
 * tolerance. BuildMesh creates the builder and curator, which the recursive steps share, and
 * releases them when it ends.
 */
#include "modules/primitives/Unit_QGPrimitive_SierpinskiPyramid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double cSqrt3 = 1.73205080756888;

// A side halved Steps times must still measure 0.0002, twice the tolerance of the node curator;
// otherwise the corners of a piece could merge. Seven steps need 128 * 0.0002 = 0.0256.
float StepMinimum(int32_t Steps) { return static_cast<float>(std::ldexp(1.0, Steps)) * 0.0002f; }

// The cast is unchecked, so these settings and rows may belong only to a Sierpinski pyramid.
TQGPrimitive_SierpinskiPyramid* Pyramid(TQGPrimitive_Entity* E) { return static_cast<TQGPrimitive_SierpinskiPyramid*>(E); }

} // namespace

// ---- settings ----------------------------------------------------------------------------

TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid::TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid(
    TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault, float AMinimum, float AMaximum,
    int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals), BaseMinimum(AMinimum)
{
}

float TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid::GetMinimum()
{
    // BaseMinimum keeps the constructor's limit because Minimum is overwritten here and has to
    // fall again when the steps are reduced. With a base of 0.001 the steps take over from step 3,
    // which needs 0.0016.
    Minimum = std::max(BaseMinimum, StepMinimum(Entity->GetStringListSetting("steps", false)));
    return Minimum;
}

float TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid::Clamp(float AValue)
{
    // Called for its effect on Minimum, so the base class clamps against the current step count.
    GetMinimum();
    return TQGPrimitive_EntitySetting_Float::Clamp(AValue);
}

void TQGPrimitive_ESSL_Steps_SierpinskiPyramid::SetValue(int32_t Index)
{
    const float Smaller =
        std::min(Entity->GetFloatSetting("baselength", false), Entity->GetFloatSetting("sizez", false));
    // A step count too fine for the shorter length is ignored and the old one stays. With a length
    // of 0.02, step 6 (0.0128) is accepted and step 7 (0.0256) is not.
    if (StepMinimum(Index) < Smaller)
        TQGPrimitive_EntitySetting_StringList::SetValue(Index);
}

// ---- computed rows ------------------------------------------------------------------------

float TQGPrimitive_EDIF_Volume_SierpinskiPyramid::GetValue()
{
    return static_cast<float>(Pyramid(Entity)->ComputeVolume());
}

void TQGPrimitive_EDIF_Volume_SierpinskiPyramid::SetValue(float AValue)
{
    const float Current = GetValue();
    // The negated comparison also turns away NaN, and an unchanged value returns early so that
    // rounding does not shift the lengths.
    if (AValue == Current || !(AValue > 0))
        return;
    // Scaling both lengths by the cube root of the ratio brings the volume to the new value while
    // the proportions stay.
    Pyramid(Entity)->ScaleBy(ScaleFactor(AValue, Current));
}

float TQGPrimitive_EDIF_Surface_SierpinskiPyramid::GetValue()
{
    return static_cast<float>(Pyramid(Entity)->ComputeSurface());
}

void TQGPrimitive_EDIF_Surface_SierpinskiPyramid::SetValue(float AValue)
{
    const float Current = GetValue();
    // The same guard as for the volume; the factor is the square root here.
    if (AValue == Current || !(AValue > 0))
        return;
    Pyramid(Entity)->ScaleBy(ScaleFactor(AValue, Current));
}

int32_t TQGPrimitive_EDII_Triangles_SierpinskiPyramid::GetValue() { return Pyramid(Entity)->ComputeTriangles(); }

TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid::TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid(
    TQGPrimitive_Entity* AEntity, const std::string& AParentKey, int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, "trianglelength", AParentKey,
                                           "QGPRIMITIVE_DISPLAYITEM_TRIANGLELENGTH", ADecimals)
{
}

float TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid::GetValue()
{
    return static_cast<float>(Pyramid(Entity)->ComputeTriangleLength());
}

// ---- the pyramid ----------------------------------------------------------------------------

TQGPrimitive_SierpinskiPyramid::TQGPrimitive_SierpinskiPyramid(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity(AHandler, "sierpinskipyramid", "QGPRIMITIVE_SIERPINSKIPYRAMID_CAPTION",
                          "QGPRIMITIVE_SIERPINSKIPYRAMID_DESCRIPTION", 5020571)
{
    SetIconName("qgprimitive_sierpinski_pyramid");
    auto General = [](TQGPrimitive_EntityDisplayItem* Row) {
        Row->SetOptionKey("option_general");
        Row->SetEnabled(true);
        return Row;
    };
    // Copies the row's options, changes three of them and writes the whole set back, so the other
    // options survive.
    auto Unit = [](TQGPrimitive_EntityDisplayItem* Row, uint8_t Kind, const char* Text, bool Enabled) {
        TQGPrimitive_EntityDisplayItem_Settings O = Row->GetOptions();
        O.UnitKind = Kind;
        O.UnitText = Text;
        O.Enabled = Enabled;
        Row->SetOptions(O);
        return Row;
    };
    std::vector<std::string> Steps;
    // Steps 0 to 7; the last means 65536 triangles on the triangular base and 468750 on the square
    // one.
    for (int i = 0; i <= 7; ++i)
        Steps.push_back("QGPRIMITIVE_DISPLAYITEM_STEP" + std::to_string(i));
    General(RegisterSetting(std::make_unique<TQGPrimitive_ESSL_Steps_SierpinskiPyramid>(this, "steps", 0, Steps))
                ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_STEPS"));
    General(RegisterSetting(std::make_unique<TQGPrimitive_EntitySetting_StringList>(
                                this, "base", 0,
                                std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_BASE_TRI",
                                                         "QGPRIMITIVE_DISPLAYITEM_BASE_QUAD"}))
                ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_BASE"));
    const char* Lengths[2][2] = {{"baselength", "QGPRIMITIVE_DISPLAYITEM_BASELENGTH"},
                                 {"sizez", "QGPRIMITIVE_DISPLAYITEM_SIZEZ"}};
    const float Defaults[2] = {150.0f, 100.0f};
    for (int i = 0; i < 2; ++i) {
        TQGPrimitive_EntityDisplayItem* Row =
            RegisterSetting(std::make_unique<TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid>(
                                this, Lengths[i][0], Defaults[i], 0.001f, 10000.0f, 3))
                ->CreateDisplayItem("entity", Lengths[i][1]);
        Row->SetOptionKey("option_length");
        Unit(Row, 0, "", true);
    }
    General(Unit(RegisterDisplayItem(std::make_unique<TQGPrimitive_EDIF_Volume_SierpinskiPyramid>(this, "entity", 3)),
                 2, "", true));
    General(Unit(RegisterDisplayItem(std::make_unique<TQGPrimitive_EDIF_Surface_SierpinskiPyramid>(this, "entity", 3)),
                 1, "", true));
    TQGPrimitive_EntityDisplayItem* Tri =
        RegisterDisplayItem(std::make_unique<TQGPrimitive_EDII_Triangles_SierpinskiPyramid>(this, "entity"));
    Tri->SetOptionKey("option_general");
    // Passes on the row's own enabled state instead of forcing it on, as is done for the lengths,
    // volume and surface.
    Unit(Tri, 4, "QGPRIMITIVE_DISPLAYITEM_COUNT", Tri->GetOptions().Enabled);
    TQGPrimitive_EntityDisplayItem* Len = RegisterDisplayItem(
        std::make_unique<TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid>(this, "triangles", 3));
    Len->SetOptionKey("option_general");
    Unit(Len, 0, "", false);
}

TQGPrimitive_SierpinskiPyramid::~TQGPrimitive_SierpinskiPyramid()
{
    // Both are normally empty by now, since BuildMesh releases them on success and on failure.
    Builder.reset();
    Curator.reset();
}

double TQGPrimitive_SierpinskiPyramid::ComputeVolume()
{
    const int32_t S = GetStringListSetting("steps", false);
    // Size of one smallest piece; each step halves base length and height.
    const double L = GetFloatSetting("baselength", false) / std::ldexp(1.0, S);
    const double K = GetFloatSetting("sizez", false) / std::ldexp(1.0, S);
    switch (GetStringListSetting("base", false)) {
    case 0:
        // Four pieces of an eighth of the volume replace one, so each step halves the total. For
        // lengths 150 and 100 it is about 324760 at step 0 and 162380 at step 1.
        return std::pow(4.0, S) * (L * L * 0.25 * cSqrt3 * K / 3);
    case 1:
        // Five pieces per step, so the total shrinks to 5/8 each time.
        return std::pow(5.0, S) * (L * L * K / 3);
    default:
        return 0;
    }
}

double TQGPrimitive_SierpinskiPyramid::ComputeSurface()
{
    const int32_t S = GetStringListSetting("steps", false);
    const double L = GetFloatSetting("baselength", false) / std::ldexp(1.0, S);
    const double K = GetFloatSetting("sizez", false) / std::ldexp(1.0, S);
    switch (GetStringListSetting("base", false)) {
    case 0: {
        // R is the distance from the base's centre to a side, and the root is the slant height of
        // a side face. Each piece adds its base and three sides; four pieces of a quarter of the
        // area leave the total unchanged from step to step.
        const double R = L * cSqrt3 / 6;
        return std::pow(4.0, S) * (L * L * 0.25 * cSqrt3 + 1.5 * L * std::sqrt(K * K + R * R));
    }
    case 1:
        // Four sides and the base per piece. Lengths 150 and 100 give slant height 125 and a
        // surface of 60000, and each step multiplies it by 5/4.
        return std::pow(5.0, S) * (2 * L * std::sqrt(K * K + 0.25 * L * L) + L * L);
    default:
        return 0;
    }
}

int32_t TQGPrimitive_SierpinskiPyramid::ComputeTriangles()
{
    const int32_t S = GetStringListSetting("steps", false);
    switch (GetStringListSetting("base", false)) {
    case 0:
        // Four faces per piece. Rounding before the conversion keeps a power that comes out
        // slightly low from losing a whole piece.
        return 4 * static_cast<int32_t>(std::lround(std::pow(4.0, S)));
    case 1:
        // Four sides plus a base quad counted as two triangles.
        return 6 * static_cast<int32_t>(std::lround(std::pow(5.0, S)));
    default:
        return 0;
    }
}

double TQGPrimitive_SierpinskiPyramid::ComputeTriangleLength()
{
    const int32_t S = GetStringListSetting("steps", false);
    const double L = GetFloatSetting("baselength", false);
    const double H = GetFloatSetting("sizez", false);
    double Rho = 0;
    switch (GetStringListSetting("base", false)) {
    case 0:
        // Distance from the base's centre to a corner, which with the height gives the slanted
        // edge.
        Rho = std::sqrt((L * cSqrt3 / 6) * (L * cSqrt3 / 6) + (L / 2) * (L / 2));
        break;
    case 1:
        Rho = std::sqrt(L * L * 0.5);
        break;
    default:
        return 0;
    }
    // The longer of slanted edge and base edge, halved once per step. On the triangular base with
    // 150 and 100 the slanted edge is about 132.3, so the base edge of 150 counts.
    return std::max(std::sqrt(Rho * Rho + H * H), L) / std::ldexp(1.0, S);
}

void TQGPrimitive_SierpinskiPyramid::ScaleBy(double F)
{
    // Both lengths are read before either is written, so each is scaled from its old value.
    const float H = GetFloatSetting("sizez", false), L = GetFloatSetting("baselength", false);
    SetFloatSetting("sizez", static_cast<float>(F * H), false);
    SetFloatSetting("baselength", static_cast<float>(F * L), false);
}

PMeshNode TQGPrimitive_SierpinskiPyramid::Mid(PMeshNode P, PMeshNode Q)
{
    // Goes through the curator because neighbouring square pieces share a base edge and each asks
    // for its midpoint; the faces must meet in one node.
    return Curator->AddNode(P->X + 0.5f * (Q->X - P->X), P->Y + 0.5f * (Q->Y - P->Y), P->Z + 0.5f * (Q->Z - P->Z));
}

// A, B, C is the base, counter-clockwise from above, and D the apex. Each call replaces the
// tetrahedron by four of half the size at its corners and leaves the middle empty, until N reaches
// 0.
void TQGPrimitive_SierpinskiPyramid::TriangleStep(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D, int32_t N)
{
    if (N == 0) {
        // The base is listed in reverse so that it faces down, outward like the three sides.
        Builder->AddTriangle(C, B, A);
        Builder->AddTriangle(B, C, D);
        Builder->AddTriangle(C, A, D);
        Builder->AddTriangle(A, B, D);
        return;
    }
    PMeshNode AB = Mid(A, B);
    PMeshNode BC = Mid(B, C);
    PMeshNode AC = Mid(A, C);
    PMeshNode AD = Mid(A, D);
    PMeshNode BD = Mid(B, D);
    PMeshNode CD = Mid(C, D);
    // Each child receives its corners in the parent's order, which keeps the faces turned outward
    // at every depth.
    TriangleStep(A, AB, AC, AD, N - 1);
    TriangleStep(AB, B, BC, BD, N - 1);
    TriangleStep(AC, BC, C, CD, N - 1);
    TriangleStep(AD, BD, CD, D, N - 1);
}

// The square counterpart: A to D run counter-clockwise around the base and E is the apex. Faces
// are added only at depth 0, so larger pieces leave nothing inside the mesh.
void TQGPrimitive_SierpinskiPyramid::SquareStep(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D, PMeshNode E,
                                                int32_t N)
{
    if (N == 0) {
        Builder->AddTriangle(A, B, E);
        Builder->AddTriangle(B, C, E);
        Builder->AddTriangle(C, D, E);
        Builder->AddTriangle(D, A, E);
        Builder->AddQuad(D, C, B, A);
        return;
    }
    PMeshNode AB = Mid(A, B);
    PMeshNode BC = Mid(B, C);
    PMeshNode CD = Mid(C, D);
    PMeshNode AD = Mid(A, D);
    // The centre of the square, a corner shared by the four lower pieces.
    PMeshNode AC = Mid(A, C);
    PMeshNode AE = Mid(A, E);
    PMeshNode BE = Mid(B, E);
    PMeshNode CE = Mid(C, E);
    PMeshNode DE = Mid(D, E);
    SquareStep(A, AB, AC, AD, AE, N - 1);
    SquareStep(AB, B, BC, AC, BE, N - 1);
    SquareStep(AC, BC, C, CD, CE, N - 1);
    SquareStep(AD, AC, CD, D, DE, N - 1);
    // The fifth piece stands on the apexes of the other four, at half the height.
    SquareStep(AE, BE, CE, DE, E, N - 1);
}

void TQGPrimitive_SierpinskiPyramid::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    TQGPrimitive_Entity::BuildMesh(Mesh);
    const int32_t S = GetStringListSetting("steps", true);
    const int32_t B = GetStringListSetting("base", true);
    const float H = GetFloatSetting("sizez", true);
    const float L = GetFloatSetting("baselength", true);
    // Builder and curator point to the caller's mesh, so they must not outlive this call.
    Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(&Mesh, &BuildControl);
    Curator = std::make_unique<TQGPrimitive_NodeCurator>(&Mesh, 0.0001f);
    try {
        if (B == 0) {
            PMeshNode A = Curator->AddNode(0, 0, 0);
            PMeshNode Bn = Curator->AddNode(L, 0, 0);
            PMeshNode C = Curator->AddNode(L * 0.5f, L * 0.866025403784439f, 0);
            // The apex stands above the centre of the triangle, at a third of its depth: y is
            // about 43.3 for a base length of 150.
            PMeshNode D = Curator->AddNode(L * 0.5f, static_cast<float>(L * cSqrt3 / 6), H);
            TriangleStep(A, Bn, C, D, S);
        } else if (B == 1) {
            PMeshNode A = Curator->AddNode(0, 0, 0);
            PMeshNode Bn = Curator->AddNode(L, 0, 0);
            PMeshNode C = Curator->AddNode(L, L, 0);
            PMeshNode D = Curator->AddNode(0, L, 0);
            PMeshNode E = Curator->AddNode(L * 0.5f, L * 0.5f, H);
            SquareStep(A, Bn, C, D, E, S);
        }
    } catch (...) {
        // Released before the exception travels on, so no pointer to the mesh is left behind in
        // the shape.
        Curator.reset();
        Builder.reset();
        throw;
    }
    Curator.reset();
    Builder.reset();
}
