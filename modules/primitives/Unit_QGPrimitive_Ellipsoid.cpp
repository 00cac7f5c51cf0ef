/*
 * Sets up the settings and rows of the ellipsoid and hands its three semi-axes to the mesh builder
 * of the base class. The radii are registered first, each with a diameter row, and then the rows
 * shared with the sphere, because the wall and tolerance settings read the radii while they are
 * being constructed. Two small helpers give the length rows and the count rows a common look.
 */
#include "modules/primitives/Unit_QGPrimitive_Ellipsoid.h"

#include "modules/primitives/Unit_QGPrimitive_Settings.h"

namespace {

// Returns the row it was given, so that a caller can go on to hide or collapse it.
TQGPrimitive_EntityDisplayItem* LengthRow(TQGPrimitive_EntityDisplayItem* Row)
{
    Row->SetOptionKey("option_length");
    Row->SetEnabled(true);
    // O is a local copy, so a change takes effect only through SetOptions. It is taken after the
    // calls above so that writing it back keeps what they set.
    TQGPrimitive_EntityDisplayItem_Settings O = Row->GetOptions();
    O.UnitKind = 0;
    Row->SetOptions(O);
    return Row;
}

// Enabled tells a count that can be typed, such as the edges, from one that is only shown, such as
// the triangles.
TQGPrimitive_EntityDisplayItem* CountRow(TQGPrimitive_EntityDisplayItem* Row, bool Enabled)
{
    Row->SetOptionKey("option_general");
    TQGPrimitive_EntityDisplayItem_Settings O = Row->GetOptions();
    O.UnitKind = 4;
    O.UnitText = "QGPRIMITIVE_DISPLAYITEM_COUNT";
    O.Enabled = Enabled;
    Row->SetOptions(O);
    return Row;
}

} // namespace

// The diameter row holds no value of its own: it reads and writes the setting named by RadiusKey,
// so that setting is registered first. The 0.001 given here is only the base of the radius
// minimum, which rises with the wall thickness.
void RegisterEllipsoidRadius(TQGPrimitive_EllipsoidBase* Shape, const char* RadiusKey, float Default,
                             const char* RadiusCaption, const char* DiameterKey, const char* DiameterCaption)
{
    TQGPrimitive_EntityDisplayItem* Row = LengthRow(
        Shape
            ->RegisterSetting(std::make_unique<TQGPrimitive_ESF_Radius_Ellipsoid>(Shape, RadiusKey, Default, 0.001f,
                                                                                  10000.0f, 3))
            ->CreateDisplayItem("entity", RadiusCaption));
    Row->SetExpanded(false);
    LengthRow(Shape->RegisterDisplayItem(
        std::make_unique<TQGPrimitive_EDIF_Diameter_Ellipsoid>(Shape, DiameterKey, RadiusKey, DiameterCaption, 3)));
}

// Call this after the radii are registered. Without them the wall maximum would fall back to its
// minimum and the tolerance maximum would be 0.
void RegisterEllipsoidCommonRows(TQGPrimitive_EllipsoidBase* Shape)
{
    TQGPrimitive_EntityDisplayItem* Type =
        Shape
            ->RegisterSetting(std::make_unique<TQGPrimitive_ESSL_Type_Ellipsoid>(
                Shape, "type", 0,
                std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW"}))
            ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TYPE");
    Type->SetOptionKey("option_general");
    Type->SetEnabled(true);

    // Starts hidden to match type index 0, solid; choosing another type shows the row.
    LengthRow(Shape
                  ->RegisterSetting(std::make_unique<TQGPrimitive_ESF_WallThickness_Ellipsoid>(
                      Shape, "wallthickness", 10.0f, 0.001f, 5000.0f, 3))
                  ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS"))
        ->SetVisible(false);
    LengthRow(Shape
                  ->RegisterSetting(std::make_unique<TQGPrimitive_ESF_Tolerance_Ellipsoid>(Shape, "tolerance", 0.1f,
                                                                                           0.001f, 1000.0f, 3))
                  ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TOLERANCE"))
        ->SetVisible(true);
    // Both edge rows hang under the tolerance and edit that one value, so typing a count in one
    // can change the other.
    CountRow(Shape->RegisterDisplayItem(std::make_unique<TQGPrimitive_EDII_Edges_Ellipsoid>(
                 Shape, "edges_w", "tolerance", "QGPRIMITIVE_DISPLAYITEM_EDGES_W")),
             true);
    CountRow(Shape->RegisterDisplayItem(std::make_unique<TQGPrimitive_EDII_Edges_Ellipsoid>(
                 Shape, "edges_l", "tolerance", "QGPRIMITIVE_DISPLAYITEM_EDGES_L")),
             true);

    // Index 0 builds rings and meridians, index 1 a subdivided icosahedron; the mesh builder tests
    // these numbers directly.
    TQGPrimitive_EntityDisplayItem* Good =
        Shape
            ->RegisterSetting(std::make_unique<TQGPrimitive_ESSL_GoodTriangles_Ellipsoid>(
                Shape, "good_triangles", 0,
                std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_OFF",
                                         "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES_ON"}))
            ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES");
    Good->SetOptionKey("option_general");
    Good->SetEnabled(true);

    CountRow(Shape->RegisterDisplayItem(std::make_unique<TQGPrimitive_EDII_Triangles>(Shape, "entity")), false);
}

// The name "ellipsoid" is more than a label: the wall, tolerance and edge classes compare it to
// choose between three radii and the single "radius" of a sphere. Changing it would make them look
// for a setting that is not registered here.
TQGPrimitive_Ellipsoid::TQGPrimitive_Ellipsoid(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_EllipsoidBase(AHandler, "ellipsoid", "QGPRIMITIVE_ELLIPSOID_CAPTION",
                                 "QGPRIMITIVE_ELLIPSOID_DESCRIPTION", 7910640)
{
    SetIconName("qgprimitive_ellipsoid");
    RegisterEllipsoidRadius(this, "radius_x", 100.0f, "QGPRIMITIVE_DISPLAYITEM_RADIUS_X", "diameter_x",
                            "QGPRIMITIVE_DISPLAYITEM_DIAMETER_X");
    RegisterEllipsoidRadius(this, "radius_y", 50.0f, "QGPRIMITIVE_DISPLAYITEM_RADIUS_Y", "diameter_y",
                            "QGPRIMITIVE_DISPLAYITEM_DIAMETER_Y");
    RegisterEllipsoidRadius(this, "radius_z", 200.0f, "QGPRIMITIVE_DISPLAYITEM_RADIUS_Z", "diameter_z",
                            "QGPRIMITIVE_DISPLAYITEM_DIAMETER_Z");
    RegisterEllipsoidCommonRows(this);
}

void TQGPrimitive_Ellipsoid::BuildMesh(TQGM_VirtualMesh& Mesh)
{
    // The inherited step runs before any geometry is added. Type and wall are not passed on below,
    // because BuildEllipsoidMesh reads them itself.
    TQGPrimitive_Entity::BuildMesh(Mesh);
    BuildEllipsoidMesh(Mesh, GetFloatSetting("radius_x", true), GetFloatSetting("radius_y", true),
                       GetFloatSetting("radius_z", true));
}
