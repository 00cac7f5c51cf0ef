/*
 * Builds a Menger sponge by recursion and keeps its side lengths and depth compatible with each
 * other. The side settings raise their minimum with the depth, and the depth setting refuses a
 * step too fine for the smallest side. BuildMesh prepares the grid line coordinates, an empty node
 * table and the mesh builder in members; GenerateCube then splits the box down to single cubes and
 * emits their visible faces through these. The members are valid during a build only and are
 * released on success and on failure alike.
 */
#include "modules/primitives/Unit_QGPrimitive_MengerSponge.h"

#include <algorithm>
#include <cmath>

#include "modules/primitives/Unit_QGPrimitive_Settings.h"

namespace {

// Corners 0 to 3 lie at z = 0 and 4 to 7 above them, each as x, y, z offsets from the cube's
// lowest corner.
constexpr int8_t cUnitCube[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                    {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Rows follow the order of TQGPrimitive_MengerFaceFlags. Each lists its corners counterclockwise
// as seen from outside, so the normals point outwards; changing the order in one row would turn
// that face inside out.
constexpr int8_t cFaceCorners[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                       {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

int64_t Power(int64_t B, int32_t E)
{
    int64_t R = 1;
    for (int32_t i = 0; i < E; ++i)
        R *= B;
    return R;
}

constexpr float cTolerance = 0.0001f;

// Twice the merge tolerance for each finest cube along a side: 0.0006 at depth 1, 0.0054 at depth
// 3 and 0.4374 at depth 7.
float StepMinimum(int32_t Steps) { return 0.0002f * static_cast<float>(Power(3, Steps)); }

} // namespace

TQGPrimitive_ESF_Side_MengerSponge::TQGPrimitive_ESF_Side_MengerSponge(TQGPrimitive_Entity* AEntity,
                                                                       const std::string& AKey, float ADefault,
                                                                       float AMinimum, float AMaximum,
                                                                       int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals)
{
    // Reads the "steps" setting, which must therefore be registered already. The requested minimum
    // is kept apart from Minimum so that the limit can fall again when the depth is reduced.
    RequestedMinimum = MinimumForSteps(AMinimum);
    Minimum = MinimumForSteps(RequestedMinimum);
}

float TQGPrimitive_ESF_Side_MengerSponge::MinimumForSteps(float M)
{
    return std::max(M, StepMinimum(Entity->GetStringListSetting("steps", false)));
}

float TQGPrimitive_ESF_Side_MengerSponge::GetMinimum()
{
    Minimum = MinimumForSteps(RequestedMinimum);
    return Minimum;
}

float TQGPrimitive_ESF_Side_MengerSponge::Clamp(float AValue)
{
    // The depth may have changed since the last call, so the limit is renewed before the base
    // class clamps.
    Minimum = MinimumForSteps(RequestedMinimum);
    return TQGPrimitive_EntitySetting_Float::Clamp(AValue);
}

void TQGPrimitive_ESSL_Steps_MengerSponge::SetValue(int32_t Index)
{
    const int32_t I = ValidateIndex(Index);
    const float Smallest = std::min({Entity->GetFloatSetting("sizex", false), Entity->GetFloatSetting("sizey", false),
                                     Entity->GetFloatSetting("sizez", false)});
    // With a smallest side of 0.4, depth 6 needs more than 0.1458 and is taken, while depth 7
    // needs more than 0.4374 and is refused.
    if (StepMinimum(I) < Smallest)
        TQGPrimitive_EntitySetting_StringList::SetValue(I);
}

TQGPrimitive_MengerSponge::TQGPrimitive_MengerSponge(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity(AHandler, "mengersponge", "QGPRIMITIVE_MENGERSPONGE_CAPTION",
                          "QGPRIMITIVE_MENGERSPONGE_DESCRIPTION", 0x4C9B9B)
{
    SetIconName("qgprimitive_menger_sponge");
    std::vector<std::string> Steps;
    for (int i = 0; i <= 7; ++i)
        Steps.push_back("QGPRIMITIVE_DISPLAYITEM_STEP" + std::to_string(i));
    // The depth comes before the sides because their constructors look it up.
    TQGPrimitive_EntityDisplayItem* Row =
        RegisterSetting(std::make_unique<TQGPrimitive_ESSL_Steps_MengerSponge>(this, "steps", 1, Steps))
            ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_STEPS");
    Row->SetOptionKey("option_general");
    Row->SetEnabled(true);
    const char* Keys[3][2] = {{"sizex", "QGPRIMITIVE_DISPLAYITEM_SIZEX"},
                              {"sizey", "QGPRIMITIVE_DISPLAYITEM_SIZEY"},
                              {"sizez", "QGPRIMITIVE_DISPLAYITEM_SIZEZ"}};
    for (const auto& K : Keys) {
        TQGPrimitive_EntityDisplayItem* Side =
            RegisterSetting(
                std::make_unique<TQGPrimitive_ESF_Side_MengerSponge>(this, K[0], 100.0f, 0.003f, 10000.0f, 3))
                ->CreateDisplayItem("entity", K[1]);
        Side->SetOptionKey("option_length");
        Side->SetEnabled(true);
        TQGPrimitive_EntityDisplayItem_Settings O = Side->GetOptions();
        O.UnitKind = 0;
        Side->SetOptions(O);
    }
    TQGPrimitive_EntityDisplayItem* Tri =
        RegisterDisplayItem(std::make_unique<TQGPrimitive_EDII_Triangles>(this, "entity"));
    Tri->SetOptionKey("option_general");
    TQGPrimitive_EntityDisplayItem_Settings O = Tri->GetOptions();
    O.UnitKind = 4;
    O.UnitText = "QGPRIMITIVE_DISPLAYITEM_COUNT";
    Tri->SetOptions(O);
}

TQGPrimitive_MengerSponge::~TQGPrimitive_MengerSponge()
{
    // The builder goes before the curator. Left to the declaration order, the members would be
    // destroyed the other way round.
    Builder.reset();
    Curator.reset();
}

TQGPrimitive_MengerFaceFlags TQGPrimitive_MengerSponge::MakeFaceFlags(bool Bottom, bool Top, bool Front, bool Right,
                                                                      bool Back, bool Left)
{
    return {Bottom, Top, Front, Right, Back, Left};
}

double TQGPrimitive_MengerSponge::TriangleCountForDepth(int32_t D)
{
    // 20^d cubes; two faces per cube and four per edge-bar of the finest
    // level stay visible: 2 · (2 · 20^d + 4 · 8^d) triangles.
    return 2.0 * (2.0 * std::pow(20.0, D) + 4.0 * std::pow(8.0, D));
}

void TQGPrimitive_MengerSponge::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    TQGPrimitive_Entity::BuildMesh(Mesh);
    const int32_t S = GetStringListSetting("steps", true);
    const double Size[3] = {GetFloatSetting("sizex", true), GetFloatSetting("sizey", true),
                            GetFloatSetting("sizez", true)};
    const double Count = TriangleCountForDepth(S);
    // The limit is tested before anything large is allocated. Converting a double beyond the
    // 64-bit range would be undefined, so huge counts are replaced by the largest integer.
    CheckTriangleCount(Count > 4.0e18 ? INT64_MAX : static_cast<int64_t>(Count));
    const int64_t Cells = Power(3, S);

    // The nodes belong to the mesh, so no pointer to them may outlive the build. Assigning an
    // empty vector drops the storage too, which clear() would keep.
    auto Release = [this] {
        Target = nullptr;
        Builder.reset();
        Curator.reset();
        GridNodes.reset();
        for (std::vector<float>& L : Lines)
            L = std::vector<float>();
    };
    try {
        Points = Cells + 1;
        for (int a = 0; a < 3; ++a) {
            Lines[a].resize(static_cast<size_t>(Points));
            for (int64_t g = 0; g < Points; ++g)
                Lines[a][static_cast<size_t>(g)] =
                    static_cast<float>(Size[a] * static_cast<double>(g) / static_cast<double>(Cells));
        }
        // The curator merges points closer than its tolerance on every axis.
        // Where neighbouring grid lines are at least that far apart on every
        // axis (always within the side and depth limits: a finest cube is at
        // least 0.0002 wide), two grid positions never merge and the grid
        // alone finds every copy of a corner; the curator would only repeat
        // the answer at the cost of a tree search per node.
        DirectNodes = true;
        for (const std::vector<float>& L : Lines)
            for (size_t g = 1; g < L.size(); ++g)
                if (!(std::fabs(static_cast<long double>(L[g]) - L[g - 1]) >= static_cast<long double>(cTolerance)))
                    DirectNodes = false;
        // Zeroed pages come from the system untouched: only the parts of
        // the grid that the sponge reaches are ever made resident.
        const auto Positions = static_cast<size_t>(Points * Points * Points);
        GridNodes.reset(static_cast<PMeshNode*>(std::calloc(Positions, sizeof(PMeshNode))));
        if (GridNodes == nullptr)
            throw EOutOfMemory("Out of memory");
        Target = &Mesh;
        Curator = std::make_unique<TQGPrimitive_NodeCurator>(&Mesh, cTolerance);
        Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(&Mesh, &BuildControl);
        Builder->SetExpectedFaceCount(static_cast<int64_t>(Count));
        // All six sides of the outermost box are visible.
        GenerateCube(S, MakeFaceFlags(true, true, true, true, true, true), {0, 0, 0});
    } catch (...) {
        Release();
        throw;
    }
    Release();
    TriangleCount = Mesh.GetFaceCount();
}

void TQGPrimitive_MengerSponge::GenerateCube(int32_t D, const TQGPrimitive_MengerFaceFlags& F,
                                             const std::array<int64_t, 3>& G)
{
    if (D == 0) {
        // With 4 points per axis, the cube at (2, 0, 1) has base (1 · 4 + 0) · 4 + 2 = 18. Its
        // corner 6 adds 21 and lands on 39, the position (3, 1, 2).
        const int64_t Base = (G[2] * Points + G[1]) * Points + G[0];
        auto Corner = [&](int8_t k) {
            // One grid position is one float corner: its node is made once,
            // the later copies come from the grid.
            const int64_t X = cUnitCube[k][0], Y = cUnitCube[k][1], Z = cUnitCube[k][2];
            // A reference, so that the assignments below fill the table entry itself for
            // neighbouring cubes to find.
            PMeshNode& Known = GridNodes[static_cast<size_t>(Base + (Z * Points + Y) * Points + X)];
            if (Known == nullptr) {
                const float Px = Lines[0][static_cast<size_t>(G[0] + X)];
                const float Py = Lines[1][static_cast<size_t>(G[1] + Y)];
                const float Pz = Lines[2][static_cast<size_t>(G[2] + Z)];
                if (DirectNodes) {
                    Known = Target->AddNode();
                    Known->X = Px;
                    Known->Y = Py;
                    Known->Z = Pz;
                } else {
                    Known = Curator->AddNode(Px, Py, Pz);
                }
            }
            return Known;
        };
        for (int f = 0; f < 6; ++f) {
            if (!F[f])
                continue;
            const int8_t* C = cFaceCorners[f];
            PMeshNode A = Corner(C[0]);
            PMeshNode B = Corner(C[1]);
            PMeshNode Cc = Corner(C[2]);
            PMeshNode Dd = Corner(C[3]);
            Builder->AddQuad(A, B, Cc, Dd);
        }
        return;
    }
    const int64_t Step = Power(3, D - 1);
    // True for the centre cube and the six face centres, which have at least two middle
    // coordinates. That leaves 20 of 27.
    auto Removed = [](int i, int j, int k) { return (i == 1) + (j == 1) + (k == 1) >= 2; };
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                if (Removed(i, j, k))
                    continue;
                // A face on the parent's boundary keeps the parent's flag;
                // an inner one is visible where the neighbour is removed.
                auto Face = [&](int Index, int Coord, int Edge, int NI, int NJ, int NK) {
                    // This test must come first, as the neighbour's index would be -1 or 3 here.
                    // For the child (1, 0, 0) the bottom takes the parent's flag, while the top is
                    // visible because (1, 0, 1) is removed. Two kept neighbours have the same hole
                    // pattern where they touch, so one flag per face is enough.
                    if (Coord == Edge)
                        return F[Index];
                    return Removed(NI, NJ, NK);
                };
                const TQGPrimitive_MengerFaceFlags Sub =
                    MakeFaceFlags(Face(0, k, 0, i, j, k - 1), Face(1, k, 2, i, j, k + 1), Face(2, j, 0, i, j - 1, k),
                                  Face(3, i, 2, i + 1, j, k), Face(4, j, 2, i, j + 1, k), Face(5, i, 0, i - 1, j, k));
                // Children lie Step finest cubes apart, for example 3 at D = 2.
                GenerateCube(D - 1, Sub, {G[0] + i * Step, G[1] + j * Step, G[2] + k * Step});
            }
}
