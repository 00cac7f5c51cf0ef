/*
 * Builds the settings, computed rows and mesh of a box entity. The constructor registers the
 * sizes, the type, the wall thickness and the triangle length in that order, since the later ones
 * read the earlier ones. The settings bound each other: the sizes and the type limit the wall, and
 * storing a wall moves the minima of the sizes. Volume and surface are worked out from the
 * settings on request, and an entered figure for either is turned into a scale factor for the box.
 * BuildMesh lays out corner points by type, picks a table of quads over them, checks the expected
 * triangle count and hands the quads to TQGPrimitive_Builder.
 */
#include "modules/primitives/Unit_QGPrimitive_Box.h"

#include <algorithm>
#include <array>

#include "modules/primitives/Unit_QGPrimitive_Builder.h"

namespace {

// Indexed by axis, 0 to 2 for x, y and z. AxisHasWalls uses the same numbering, so the order must
// not change.
const char* const cSizeKeys[3] = {"sizex", "sizey", "sizez"};

// The corners of the unit cube, node k of the tables below.
constexpr int8_t cUnitCube[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                    {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

using TQuad = std::array<int8_t, 4>;

// Counter-clockwise seen from outside the material.
constexpr TQuad cOuterQuads[6] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                  {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
// Nodes 8 to 15 are the cavity corners. The winding is the reverse of the outer faces, because
// outside the material here means into the cavity: the floor 8, 9, 10, 11 faces up, while the
// outer bottom 3, 2, 1, 0 faces down.
constexpr TQuad cCavityQuads[6] = {{8, 9, 10, 11},  {15, 14, 13, 12}, {12, 13, 9, 8},
                                   {13, 14, 10, 9}, {14, 15, 11, 10}, {15, 12, 8, 11}};
// One row per hole axis, x, y, z. Nodes 0 to 7 are the outer corners, 8 to 15 the tunnel corners,
// and 16 to 31 lie on the outer edges, level with the tunnel walls. Each row has 32 quads: 8
// around each of the two openings, 12 strips on the four closed sides and 4 tunnel walls. The
// closed sides are cut into three strips so that neighbouring quads share whole edges; a single
// quad there would have nodes of the end faces in the middle of its edges. The numbering depends
// on the order in which BuildMesh adds its points.
constexpr TQuad cHoleQuads[3][32] = {
    {{24, 0, 16, 8},   {8, 16, 20, 12},  {12, 20, 4, 28},  {27, 24, 8, 11},  {15, 12, 28, 31}, {3, 27, 11, 19},
     {19, 11, 15, 23}, {23, 15, 31, 7},  {0, 1, 17, 16},   {16, 17, 21, 20}, {20, 21, 5, 4},   {4, 5, 29, 28},
     {28, 29, 30, 31}, {31, 30, 6, 7},   {7, 6, 22, 23},   {23, 22, 18, 19}, {19, 18, 2, 3},   {3, 2, 26, 27},
     {27, 26, 25, 24}, {24, 25, 1, 0},   {1, 25, 9, 17},   {25, 26, 10, 9},  {26, 2, 18, 10},  {10, 18, 22, 14},
     {14, 22, 6, 30},  {13, 14, 30, 29}, {21, 13, 29, 5},  {17, 9, 13, 21},  {8, 9, 10, 11},   {12, 13, 9, 8},
     {15, 14, 13, 12}, {11, 10, 14, 15}},
    {{25, 1, 17, 9},   {24, 25, 9, 8},   {0, 24, 8, 16},   {16, 8, 12, 20},  {20, 12, 28, 4},  {12, 13, 29, 28},
     {13, 21, 5, 29},  {9, 17, 21, 13},  {26, 10, 18, 2},  {26, 27, 11, 10}, {27, 3, 19, 11},  {11, 19, 23, 15},
     {15, 23, 7, 31},  {14, 15, 31, 30}, {22, 14, 30, 6},  {18, 10, 14, 22}, {1, 2, 18, 17},   {17, 18, 22, 21},
     {21, 22, 6, 5},   {5, 6, 30, 29},   {29, 30, 31, 28}, {28, 31, 7, 4},   {4, 7, 23, 20},   {20, 23, 19, 16},
     {16, 19, 3, 0},   {0, 3, 27, 24},   {24, 27, 26, 25}, {25, 26, 2, 1},   {8, 9, 10, 11},   {9, 13, 14, 10},
     {13, 12, 15, 14}, {12, 8, 11, 15}},
    {{21, 5, 29, 13},  {20, 21, 13, 12}, {4, 20, 12, 28},  {28, 12, 15, 31}, {31, 15, 23, 7},  {15, 14, 22, 23},
     {14, 30, 6, 22},  {13, 29, 30, 14}, {1, 17, 9, 25},   {17, 16, 8, 9},   {16, 0, 24, 8},   {8, 24, 27, 11},
     {11, 27, 3, 19},  {10, 11, 19, 18}, {26, 10, 18, 2},  {25, 9, 10, 26},  {5, 1, 25, 29},   {29, 25, 26, 30},
     {30, 26, 2, 6},   {6, 2, 18, 22},   {22, 18, 19, 23}, {23, 19, 3, 7},   {7, 3, 27, 31},   {31, 27, 24, 28},
     {28, 24, 0, 4},   {4, 0, 16, 20},   {20, 16, 17, 21}, {21, 17, 1, 5},   {12, 13, 9, 8},   {13, 14, 10, 9},
     {14, 15, 11, 10}, {15, 12, 8, 11}}};

float SizeMinimum(TQGPrimitive_Entity* E, int Axis)
{
    TQGPrimitive_EntitySetting_Float* S = E->FindFloatSetting(cSizeKeys[Axis], false);
    // A missing size setting counts as 0, and the callers take the smallest value, so one missing
    // size pulls their minimum down to 0.
    return S != nullptr ? S->GetMinimum() : 0.0f;
}

// Which axes have walls across them, by type: the hollow box all three, a
// hole along an axis the other two.
bool AxisHasWalls(int32_t Type, int Axis)
{
    switch (Type) {
    case QGBoxHollow:
        return true;
    case QGBoxHoleX:
        return Axis != 0;
    case QGBoxHoleY:
        return Axis != 1;
    case QGBoxHoleZ:
        return Axis != 2;
    default:
        return false;
    }
}

} // namespace

// ---- settings ------------------------------------------------------------------

void TQGPrimitive_ESSL_Type_Box::SetValue(int32_t Index)
{
    // The index is stored first, because the wall thickness rules below read the type back from
    // the entity.
    TQGPrimitive_EntitySetting_StringList::SetValue(Index);
    if (TQGPrimitive_EntityDisplayItem* Row = Entity->FindDisplayItem("wallthickness", false))
        Row->SetVisible(Index != QGBoxSolid);
    // Writing back the same value is not idle: it clamps the wall to the new type's maximum and
    // resets the size minima. With sizes 10, 100, 100 and a wall of 40, going from a hole along x
    // to hollow brings the x size into play and cuts the wall to 4.999. The cut value replaces the
    // old one, so switching back does not restore 40.
    Entity->SetFloatSetting("wallthickness", Entity->GetFloatSetting("wallthickness", false), false);
}

TQGPrimitive_ESF_WallThickness_Box::TQGPrimitive_ESF_WallThickness_Box(TQGPrimitive_Entity* AEntity,
                                                                       const std::string& AKey, float ADefault,
                                                                       float AMinimum, float AMaximum,
                                                                       int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals)
{
    // Fixed here from the size minima as they are at construction. The later SetMinimum calls on
    // the sizes do not feed back into it.
    Minimum = std::min({AMinimum, SizeMinimum(AEntity, 0), SizeMinimum(AEntity, 1), SizeMinimum(AEntity, 2)});
    // Must follow the line above, because WallMaximum subtracts Minimum. The AMaximum passed in is
    // replaced by what the sizes allow.
    Maximum = WallMaximum();
}

// Two walls face each other across an axis, so each may take half the size less M, which keeps an
// opening of at least 2 * M. A size of 100 with M = 0.001 gives 49.999. The axis a hole runs along
// has no walls and is left out; the solid type takes the same limit as the hollow one.
float TQGPrimitive_ESF_WallThickness_Box::WallMaximum()
{
    const float M = Minimum;
    const float SX = Entity->GetFloatSetting("sizex", false);
    const float SY = Entity->GetFloatSetting("sizey", false);
    const float SZ = Entity->GetFloatSetting("sizez", false);
    switch (Entity->GetStringListSetting("boxtype", false)) {
    case QGBoxHoleX:
        return std::min(SZ / 2 - M, SY / 2 - M);
    case QGBoxHoleY:
        return std::min(SZ / 2 - M, SX / 2 - M);
    case QGBoxHoleZ:
        return std::min(SY / 2 - M, SX / 2 - M);
    default:
        return std::min({SX / 2 - M, SY / 2 - M, SZ / 2 - M});
    }
}

float TQGPrimitive_ESF_WallThickness_Box::Clamp(float AValue)
{
    // The limit depends on the sizes and the type, which can change without this setting being
    // written, so it is worked out again before each clamp.
    Maximum = WallMaximum();
    return TQGPrimitive_EntitySetting_Float::Clamp(AValue);
}

float TQGPrimitive_ESF_WallThickness_Box::GetMaximum()
{
    Maximum = WallMaximum();
    return Maximum;
}

void TQGPrimitive_ESF_WallThickness_Box::SetValue(float AValue)
{
    const float M = Minimum;
    const int32_t Type = Entity->GetStringListSetting("boxtype", false);
    // The minima follow the wall as it will be stored: a wall asked beyond
    // its maximum must not lock the sizes above what the stored wall needs.
    const float W = Clamp(AValue);
    // With a wall of 10 and M = 0.001, a hollow box gets a minimum of 20.001 for each size; with a
    // hole along x, the x size gets 0.003 instead. Even the largest wall leaves the current sizes
    // valid: at size 100 it is 49.999, which gives a minimum of 99.999. Changing the type reaches
    // this loop too, so minima set for a previous type are replaced.
    for (int Axis = 0; Axis < 3; ++Axis)
        if (TQGPrimitive_EntitySetting_Float* S = Entity->FindFloatSetting(cSizeKeys[Axis], false))
            S->SetMinimum(AxisHasWalls(Type, Axis) ? 2 * W + M : 3 * M);
    TQGPrimitive_EntitySetting_Float::SetValue(W);
}

TQGPrimitive_ESF_TriangleLength_Box::TQGPrimitive_ESF_TriangleLength_Box(TQGPrimitive_Entity* AEntity,
                                                                         const std::string& AKey, float ADefault,
                                                                         float AMinimum, float AMaximum,
                                                                         int32_t ADecimals)
    : TQGPrimitive_ESF_TriangleLength(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals)
{
    // Called from this constructor, virtual calls inside Initialise reach the overrides below.
    // Made from the base constructor, they would still resolve to the base class.
    Initialise();
}

float TQGPrimitive_ESF_TriangleLength_Box::AdjustMinimum(float AMinimum)
{
    // Follows the current size minima, which move with the wall thickness, but can only lower the
    // given minimum, never raise it.
    return std::min({AMinimum, SizeMinimum(Entity, 0), SizeMinimum(Entity, 1), SizeMinimum(Entity, 2)});
}

float TQGPrimitive_ESF_TriangleLength_Box::ComputeMaximum()
{
    // The longest side is the limit: a box of 100 by 40 by 20 allows a triangle length of up to
    // 100.
    return std::max({Entity->GetFloatSetting("sizex", false), Entity->GetFloatSetting("sizey", false),
                     Entity->GetFloatSetting("sizez", false)});
}

// ---- computed rows --------------------------------------------------------------------

float TQGPrimitive_EDIF_Volume_Box::GetValue() { return static_cast<TQGPrimitive_Box*>(Entity)->ComputeVolume(); }

void TQGPrimitive_EDIF_Volume_Box::SetValue(float AValue)
{
    const float Current = GetValue();
    // An unchanged figure must not trigger a round of setting writes. The negated comparison turns
    // away zero and negative input and also NaN, for which AValue <= 0 would be false.
    if (AValue == Current || !(AValue > 0))
        return;
    // When all lengths take one factor F, the volume changes by F cubed, so eight times the volume
    // corresponds to F = 2.
    static_cast<TQGPrimitive_Box*>(Entity)->ScaleBy(ScaleFactor(AValue, Current));
}

float TQGPrimitive_EDIF_Surface_Box::GetValue() { return static_cast<TQGPrimitive_Box*>(Entity)->ComputeSurface(); }

void TQGPrimitive_EDIF_Surface_Box::SetValue(float AValue)
{
    const float Current = GetValue();
    // The same guard as for the volume, including NaN.
    if (AValue == Current || !(AValue > 0))
        return;
    // The surface changes with the square of the length factor, so four times the surface
    // corresponds to F = 2.
    static_cast<TQGPrimitive_Box*>(Entity)->ScaleBy(ScaleFactor(AValue, Current));
}

// ---- the box ------------------------------------------------------------------------------

TQGPrimitive_Box::TQGPrimitive_Box(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity(AHandler, "box", "QGPRIMITIVE_BOX_CAPTION", "QGPRIMITIVE_BOX_DESCRIPTION", 0x808080)
{
    SetIconName("qgprimitive_box");
    // Registers one length setting and gives it an enabled row. Ownership of the setting passes to
    // the entity.
    auto Length = [this](std::unique_ptr<TQGPrimitive_EntitySetting> S, const char* CaptionKey) {
        TQGPrimitive_EntityDisplayItem* Row = RegisterSetting(std::move(S))->CreateDisplayItem("entity", CaptionKey);
        Row->SetOptionKey("option_length");
        Row->SetEnabled(true);
        // O is a copy, so the change takes effect on the row only through SetOptions.
        TQGPrimitive_EntityDisplayItem_Settings O = Row->GetOptions();
        O.UnitKind = 0;
        Row->SetOptions(O);
        return Row;
    };
    // The sizes go in before the wall thickness and the triangle length, whose constructors look
    // up their minima.
    Length(std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "sizex", 100.0f, 0.001f, 10000.0f, 3),
           "QGPRIMITIVE_DISPLAYITEM_SIZEX");
    Length(std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "sizey", 100.0f, 0.001f, 10000.0f, 3),
           "QGPRIMITIVE_DISPLAYITEM_SIZEY");
    Length(std::make_unique<TQGPrimitive_EntitySetting_Float>(this, "sizez", 100.0f, 0.001f, 10000.0f, 3),
           "QGPRIMITIVE_DISPLAYITEM_SIZEZ");

    // The captions must stay in the order of the QGBox values: the index of the chosen entry is
    // the type that the switches and the hole table use.
    TQGPrimitive_EntityDisplayItem* TypeRow =
        RegisterSetting(std::make_unique<TQGPrimitive_ESSL_Type_Box>(
                            this, "boxtype", 0,
                            std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW",
                                                     "QGPRIMITIVE_DISPLAYITEM_HOLE_X_DIRECTION",
                                                     "QGPRIMITIVE_DISPLAYITEM_HOLE_Y_DIRECTION",
                                                     "QGPRIMITIVE_DISPLAYITEM_HOLE_Z_DIRECTION"}))
            ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TYPE");
    TypeRow->SetOptionKey("option_general");
    TypeRow->SetEnabled(true);

    // Needs the sizes and the type to be registered, because its constructor calls WallMaximum.
    // With the defaults of 100 the maximum becomes 49.999, not the 10000 given here.
    Length(std::make_unique<TQGPrimitive_ESF_WallThickness_Box>(this, "wallthickness", 10.0f, 0.001f, 10000.0f, 3),
           "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS");
    Length(std::make_unique<TQGPrimitive_ESF_TriangleLength_Box>(this, "trianglelength", 50.0f, 0.001f, 10000.0f, 3),
           "QGPRIMITIVE_DISPLAYITEM_TRIANGLELENGTH");
    // The solid box has no walls to show.
    FindDisplayItem("wallthickness", true)->SetVisible(GetStringListSetting("boxtype", true) != QGBoxSolid);

    auto Computed = [this](std::unique_ptr<TQGPrimitive_EntityDisplayItem> Item, uint8_t UnitKind,
                           const char* UnitText, bool Enabled) {
        TQGPrimitive_EntityDisplayItem* Row = RegisterDisplayItem(std::move(Item));
        Row->SetOptionKey("option_general");
        TQGPrimitive_EntityDisplayItem_Settings O = Row->GetOptions();
        O.UnitKind = UnitKind;
        O.UnitText = UnitText;
        O.Enabled = Enabled;
        Row->SetOptions(O);
    };
    // Volume and surface are enabled because their SetValue can turn an entered figure into a
    // scaling. The triangle count is a result of meshing and is passed as not enabled.
    Computed(std::make_unique<TQGPrimitive_EDIF_Volume_Box>(this, "entity", 3), 2, "", true);
    Computed(std::make_unique<TQGPrimitive_EDIF_Surface_Box>(this, "entity", 3), 1, "", true);
    Computed(std::make_unique<TQGPrimitive_EDII_Triangles>(this, "entity"), 4, "QGPRIMITIVE_DISPLAYITEM_COUNT", false);
}

float TQGPrimitive_Box::ComputeVolume()
{
    const float SX = GetFloatSetting("sizex", false), SY = GetFloatSetting("sizey", false),
                SZ = GetFloatSetting("sizez", false);
    // D is the two opposite walls together, the amount by which the inner space is smaller than
    // the box across an axis.
    const float D = 2 * GetFloatSetting("wallthickness", false);
    // The volume of the empty space, 0 for a solid box. For a cube of 100 with a wall of 10, the
    // cavity is 80 * 80 * 80 = 512000, leaving 488000; a hole along x takes 100 * 80 * 80 =
    // 640000, leaving 360000.
    float H = 0;
    switch (GetStringListSetting("boxtype", false)) {
    case QGBoxHollow:
        H = (SX - D) * (SY - D) * (SZ - D);
        break;
    case QGBoxHoleX:
        H = SX * (SY - D) * (SZ - D);
        break;
    case QGBoxHoleY:
        H = (SX - D) * SY * (SZ - D);
        break;
    case QGBoxHoleZ:
        H = (SX - D) * (SY - D) * SZ;
        break;
    default:
        break;
    }
    return SX * SY * SZ - H;
}

float TQGPrimitive_Box::ComputeSurface()
{
    const float SX = GetFloatSetting("sizex", false), SY = GetFloatSetting("sizey", false),
                SZ = GetFloatSetting("sizez", false);
    const float D = 2 * GetFloatSetting("wallthickness", false);
    const float A0 = 2 * (SX * SY + SX * SZ + SY * SZ);
    // R is the area of the two openings cut out of the outer faces, S the area of the inner walls.
    // A closed cavity has no openings, so R stays 0 there.
    float R = 0, S = 0;
    switch (GetStringListSetting("boxtype", false)) {
    case QGBoxHollow:
        // The six cavity faces, multiplied out. For a cube of 100 with D = 20 this is 60000 + 2400
        // - 24000 = 38400, the same as 6 * 80 * 80.
        S = A0 + 6 * D * D - 4 * D * (SX + SY + SZ);
        break;
    case QGBoxHoleX:
        // For the same cube, R = 2 * 80 * 80 = 12800 and S = 2 * 100 * 160 = 32000, so the total
        // is 60000 - 12800 + 32000 = 79200. The other two hole directions only swap the axes.
        R = 2 * (SY - D) * (SZ - D);
        S = 2 * SX * (SY + SZ - 2 * D);
        break;
    case QGBoxHoleY:
        R = 2 * (SX - D) * (SZ - D);
        S = 2 * SY * (SX + SZ - 2 * D);
        break;
    case QGBoxHoleZ:
        R = 2 * (SX - D) * (SY - D);
        S = 2 * SZ * (SX + SY - 2 * D);
        break;
    default:
        break;
    }
    return A0 - R + S;
}

void TQGPrimitive_Box::ScaleBy(float F)
{
    const float SX = GetFloatSetting("sizex", false) * F, SY = GetFloatSetting("sizey", false) * F,
                SZ = GetFloatSetting("sizez", false) * F;
    const float W = GetFloatSetting("wallthickness", false) * F;
    const bool Walls = GetStringListSetting("boxtype", false) > 0;
    if (F > 1 && Walls)
        SetFloatSetting("wallthickness", W, false);
    SetFloatSetting("sizex", SX, false);
    SetFloatSetting("sizey", SY, false);
    SetFloatSetting("sizez", SZ, false);
    if (F <= 1 && Walls)
        SetFloatSetting("wallthickness", W, false);
}

void TQGPrimitive_Box::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    TQGPrimitive_Entity::BuildMesh(Mesh);
    const float SX = GetFloatSetting("sizex", false), SY = GetFloatSetting("sizey", false),
                SZ = GetFloatSetting("sizez", false);
    const float W = GetFloatSetting("wallthickness", false);
    const float D = 2 * W;
    const float L = GetFloatSetting("trianglelength", false);
    const int32_t T = GetStringListSetting("boxtype", false);

    // Every corner first, as plain points: the triangle count is known
    // before the mesh gets its first node.
    std::vector<TMeshNode> P;
    auto Add = [&P](float X, float Y, float Z) { P.push_back(TMeshNode{X, Y, Z, 0}); };
    for (const auto& U : cUnitCube)
        Add(U[0] * SX, U[1] * SY, U[2] * SZ);
    // Maps 0 to the near wall and 1 to the far one: with size 100 and wall 10, to 10 and 90. Outer
    // maps them to 0 and 100.
    auto Inner = [W, D](int8_t U, float Size) { return W + U * (Size - D); };
    auto Outer = [](int8_t U, float Size) { return U * Size; };
    switch (T) {
    case QGBoxHollow:
        for (const auto& U : cUnitCube)
            Add(Inner(U[0], SX), Inner(U[1], SY), Inner(U[2], SZ));
        break;
    // Each hole type adds three groups of eight after the outer corners: first the tunnel corners,
    // then the two groups on the outer edges. cHoleQuads addresses them by position, so the order
    // of the loops and of cUnitCube must match its numbers.
    case QGBoxHoleX:
        for (const auto& U : cUnitCube)
            Add(Outer(U[0], SX), Inner(U[1], SY), Inner(U[2], SZ));
        for (const auto& U : cUnitCube)
            Add(Outer(U[0], SX), Outer(U[1], SY), Inner(U[2], SZ));
        for (const auto& U : cUnitCube)
            Add(Outer(U[0], SX), Inner(U[1], SY), Outer(U[2], SZ));
        break;
    case QGBoxHoleY:
        for (const auto& U : cUnitCube)
            Add(Inner(U[0], SX), Outer(U[1], SY), Inner(U[2], SZ));
        for (const auto& U : cUnitCube)
            Add(Outer(U[0], SX), Outer(U[1], SY), Inner(U[2], SZ));
        for (const auto& U : cUnitCube)
            Add(Inner(U[0], SX), Outer(U[1], SY), Outer(U[2], SZ));
        break;
    case QGBoxHoleZ:
        for (const auto& U : cUnitCube)
            Add(Inner(U[0], SX), Inner(U[1], SY), Outer(U[2], SZ));
        for (const auto& U : cUnitCube)
            Add(Inner(U[0], SX), Outer(U[1], SY), Outer(U[2], SZ));
        for (const auto& U : cUnitCube)
            Add(Outer(U[0], SX), Inner(U[1], SY), Outer(U[2], SZ));
        break;
    default:
        break;
    }

    std::vector<TQuad> Quads;
    // A solid box ends up with 6 quads, a hollow one with 12. The hole types do not use the outer
    // table, as their own rows already contain the pierced and the closed sides.
    if (T == QGBoxSolid || T == QGBoxHollow)
        Quads.insert(Quads.end(), std::begin(cOuterQuads), std::end(cOuterQuads));
    if (T == QGBoxHollow)
        Quads.insert(Quads.end(), std::begin(cCavityQuads), std::end(cCavityQuads));
    if (T >= QGBoxHoleX && T <= QGBoxHoleZ)
        Quads.insert(Quads.end(), std::begin(cHoleQuads[T - QGBoxHoleX]), std::end(cHoleQuads[T - QGBoxHoleX]));

    // Each quad becomes a grid of its segments along two adjacent edges, with two triangles per
    // cell: 2 by 3 segments give 12 triangles. The sum is a double because a tiny triangle length
    // on a large box could overflow an integer.
    double Count = 0;
    for (const TQuad& Q : Quads)
        Count += 2.0 * TQGPrimitive_Builder::SegmentCount(P[Q[0]], P[Q[1]], L) *
                 TQGPrimitive_Builder::SegmentCount(P[Q[1]], P[Q[2]], L);
    // Converting a double beyond the range of int64_t is undefined, so very large counts are
    // replaced by INT64_MAX before the cast.
    CheckTriangleCount(Count > 4.0e18 ? INT64_MAX : static_cast<int64_t>(Count));

    BuildControl.Caption = GetCaption();
    // Takes the same length L as the estimate above, so both work from one subdivision length.
    TQGPrimitive_Builder Builder(&Mesh, L, &BuildControl);
    std::vector<PMeshNode> Nodes;
    Nodes.reserve(P.size());
    for (const TMeshNode& N : P) {
        // Nodes keeps the order of P, so the quad tables index both alike. The pointers are used
        // after further nodes are added and must stay valid until the mesh is created.
        PMeshNode M = Mesh.AddNode();
        M->X = N.X;
        M->Y = N.Y;
        M->Z = N.Z;
        Nodes.push_back(M);
    }
    for (const TQuad& Q : Quads)
        Builder.AddQuad(Nodes[Q[0]], Nodes[Q[1]], Nodes[Q[2]], Nodes[Q[3]]);
    Builder.CreateMesh();
    // Read after CreateMesh, so it is the number of faces the mesh really has, not the estimate.
    TriangleCount = Mesh.GetFaceCount();
}
