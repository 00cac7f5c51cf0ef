// Culling options with their XML form, the culler's clipping, and what it
// draws (on the recording GL table); the culling cache.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_Culling.h"
#include "mesh/model/Unit_QGM_CullingCache.h"
#include "render/Unit_OpenGLRecorder.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

namespace {

// Spoils some fields first, so the tests built on this also show that ResetCullingOptions sets
// them back and does not rely on fresh values.
TQGM_CullingOptions Defaults()
{
    TQGM_CullingOptions o;
    o.OnlySelected = 77;
    o.X.Value = 3.0f;
    o.Y.ShowSlices = true;
    ResetCullingOptions(o);
    return o;
}

TVector3f Sub(const TVector3f& A, const TVector3f& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
TVector3f Cross(const TVector3f& A, const TVector3f& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
float Dot(const TVector3f& A, const TVector3f& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }
float Len(const TVector3f& A) { return std::sqrt(Dot(A, A)); }

// Half the length of the cross product of two sides, which is the same for either winding; the
// direction is checked separately where it matters.
float Area(const TCulledFace& F) { return 0.5f * Len(Cross(Sub(F.V1, F.V0), Sub(F.V2, F.V0))); }

// The one triangle (0,0,0) (2,0,0) (0,2,0), facing +z.
std::unique_ptr<TQGM_BasicMesh> OneTriangle() { return MeshOf({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}}); }

} // namespace

TEST(CullingOptions, DefaultsHideNothingAndShowNoSections)
{
    const TQGM_CullingOptions o = Defaults();
    for (int a = 0; a < 3; ++a) {
        EXPECT_TRUE(GetCullingAxis(o, a).UpperHalf);
        EXPECT_TRUE(GetCullingAxis(o, a).LowerHalf);
        EXPECT_FALSE(GetCullingAxis(o, a).ShowSlices);
        EXPECT_EQ(GetCullingAxis(o, a).Value, 0.0f);
    }
    EXPECT_EQ(o.OnlySelected, 0);
    // The second argument tells whether the part is selected. With no half hidden the answer is
    // false either way.
    EXPECT_FALSE(CullingOptionsActive(o, false));
    EXPECT_FALSE(CullingOptionsActive(o, true));
    EXPECT_FALSE(CullingOptionsInUse(o));

    TQGM_CullingOptions slices = o;
    slices.Z.ShowSlices = true;
    EXPECT_TRUE(CullingOptionsInUse(slices));
    // Showing slices puts the options in use but clips nothing, so they are not active. Code that
    // asks only for active options would miss the sections.
    EXPECT_FALSE(CullingOptionsActive(slices, true));

    TQGM_CullingAxis x, y, z;
    slices.Y.Value = 4.0f;
    GetCullingAxes(slices, x, y, z);
    EXPECT_EQ(y.Value, 4.0f);
    EXPECT_TRUE(z.ShowSlices);
}

TEST(CullingOptions, ActiveDependsOnTheSelectionModeAndAHiddenHalf)
{
    struct Case {
        uint8_t OnlySelected;
        bool Selected;
        bool HideOne;
        bool Active;
    };
    // With a half hidden, 0 culls selected and unselected parts alike, 1 only selected ones, and
    // the other values tried, 2 and 255, do not cull even a selected part. Without a hidden half
    // nothing is active.
    const Case cases[] = {
        {0, false, true, true},  {0, true, true, true},   {1, true, true, true},   {1, false, true, false},
        {2, true, true, false},  {255, true, true, false}, {0, true, false, false}, {1, true, false, false},
    };
    for (const Case& c : cases) {
        TQGM_CullingOptions o = Defaults();
        o.OnlySelected = c.OnlySelected;
        o.Y.LowerHalf = !c.HideOne;
        EXPECT_EQ(CullingOptionsActive(o, c.Selected), c.Active)
            << int(c.OnlySelected) << " " << c.Selected << " " << c.HideOne;
        // In use looks at the hidden half and not at the selection mode, so it can be true where
        // active is false, as for OnlySelected 2.
        EXPECT_EQ(CullingOptionsInUse(o), c.HideOne);
    }
}

TEST(CullingOptions, CutSegmentAtPlane)
{
    const TVector3f a{0, 0, 0}, b{4, 2, -2};
    // x runs from 0 to 4, so the plane at 1 lies a quarter of the way along: y = 2 / 4 = 0.5 and z
    // = -2 / 4 = -0.5.
    const TVector3f m = CutSegmentAtPlane(a, b, 0, 1.0f);
    EXPECT_FLOAT_EQ(m.x, 1.0f);
    EXPECT_FLOAT_EQ(m.y, 0.5f);
    EXPECT_FLOAT_EQ(m.z, -0.5f);
    // z runs from 0 to -2, so -1 is halfway and x = 4 / 2 = 2.
    const TVector3f z = CutSegmentAtPlane(a, b, 2, -1.0f);
    EXPECT_FLOAT_EQ(z.x, 2.0f);
    // Hardly moving along the axis: the first end.
    const TVector3f flat = CutSegmentAtPlane({1, 2, 3}, {5, 2.0000001f, 3}, 1, 2.0f);
    // The two y values are at most about 1e-7 apart, too little to divide by for a usable
    // fraction.
    EXPECT_EQ(flat.x, 1.0f);
}

TEST(CullingOptions, XmlRoundTripAndStoredForm)
{
    TQGM_CullingOptions o = Defaults();
    o.OnlySelected = 1;
    // The order is UpperHalf, LowerHalf, ShowSlices, Value, as the stored 0, 1, 1 below confirm.
    o.X = {false, true, true, -12.25f};
    o.Y = {true, false, false, 0.1f};
    // Like 0.1, a number that needs enough digits in its text form: the values are compared for
    // equality after loading, not within a tolerance.
    o.Z = {true, true, true, 1e-7f};
    TXMLNode node("culling");
    SaveCullingOptions(o, node);
    // OnlySelected and the three axes, in a fixed order that is checked by index below.
    ASSERT_EQ(node.GetChildCount(), 4);
    EXPECT_EQ(node.GetChild(0)->Name, "OnlySelected");
    EXPECT_EQ(node.GetValue("OnlySelected"), "1");
    const TXMLNode* x = node.FindChild("X", true);
    EXPECT_EQ(x->GetValue("UpperHalf"), "0");
    EXPECT_EQ(x->GetValue("LowerHalf"), "1");
    EXPECT_EQ(x->GetValue("ShowSlices"), "1");
    EXPECT_EQ(node.GetChild(1)->Name, "X");
    EXPECT_EQ(node.GetChild(3)->Name, "Z");

    // Saving again reuses the children.
    SaveCullingOptions(o, node);
    EXPECT_EQ(node.GetChildCount(), 4);

    TQGM_CullingOptions back = Defaults();
    LoadCullingOptions(back, &node);
    EXPECT_EQ(back.OnlySelected, 1);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(GetCullingAxis(back, a).UpperHalf, GetCullingAxis(o, a).UpperHalf);
        EXPECT_EQ(GetCullingAxis(back, a).LowerHalf, GetCullingAxis(o, a).LowerHalf);
        EXPECT_EQ(GetCullingAxis(back, a).ShowSlices, GetCullingAxis(o, a).ShowSlices);
        EXPECT_EQ(GetCullingAxis(back, a).Value, GetCullingAxis(o, a).Value);
    }
}

TEST(CullingOptions, LoadingReadsFlagsAsNotZeroAndOnlySelectedAsExactlyOne)
{
    TXMLNode node("culling");
    SaveCullingOptions(Defaults(), node);
    node.SetIntValue("OnlySelected", 2);
    node.FindChild("Y", true)->SetIntValue("UpperHalf", 0);
    node.FindChild("Y", true)->SetIntValue("ShowSlices", -5);
    TQGM_CullingOptions o = Defaults();
    // Starts at 1 so that the 0 expected below must come from the stored 2, which is not accepted
    // as 1.
    o.OnlySelected = 1;
    LoadCullingOptions(o, &node);
    EXPECT_EQ(o.OnlySelected, 0);
    EXPECT_FALSE(o.Y.UpperHalf);
    EXPECT_TRUE(o.Y.ShowSlices);

    o.X.UpperHalf = false;
    // Without a node the options go back to their defaults, which undoes both the half hidden just
    // before and the slices loaded earlier.
    LoadCullingOptions(o, nullptr);
    EXPECT_TRUE(o.X.UpperHalf);
    EXPECT_FALSE(o.Y.ShowSlices);
}

TEST(CullingOptions, LoadingRaisesForMissingChildrenAndKeepsWhatWasRead)
{
    TXMLNode full("culling");
    TQGM_CullingOptions saved = Defaults();
    saved.OnlySelected = 1;
    saved.X.Value = 5.0f;
    saved.Y.Value = 6.0f;
    SaveCullingOptions(saved, full);

    // One node to leave out of a complete tree, and the message that loading must then give. The
    // message names the missing node without its parent.
    struct Case {
        std::string Remove;      // child of the root, or "Y/Value"
        std::string Message;
    };
    const Case cases[] = {{"X", "Value X not found"},
                          {"OnlySelected", "Value OnlySelected not found"},
                          {"Y/Value", "Value Value not found"}};
    for (const Case& c : cases) {
        TXMLNode node("culling");
        for (int32_t i = 0; i < full.GetChildCount(); ++i) {
            const TXMLNode* child = full.GetChild(i);
            if (child->Name == c.Remove)
                continue;
            TXMLNode* copy = node.AddChild(child->Name);
            copy->Value = child->Value;
            // Compares parent and child name together, so that leaving out the Value of Y keeps
            // those of X and Z.
            for (int32_t j = 0; j < child->GetChildCount(); ++j)
                if (c.Remove != child->Name + "/" + child->GetChild(j)->Name)
                    copy->AddChildCopy(*child->GetChild(j));
        }
        TQGM_CullingOptions o = Defaults();
        try {
            LoadCullingOptions(o, &node);
            FAIL() << c.Remove;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
        // Loading writes straight into the options, in the order OnlySelected, X, Y, Z, and does
        // not roll back. When Y fails, what came before it is already set.
        if (c.Remove == "Y/Value") {
            EXPECT_EQ(o.OnlySelected, 1);
            EXPECT_EQ(o.X.Value, 5.0f);
        }
    }

    TXMLNode bad("culling");
    SaveCullingOptions(saved, bad);
    bad.FindChild("Z", true)->SetValue("Value", "abc", true);
    TQGM_CullingOptions o = Defaults();
    EXPECT_THROW(LoadCullingOptions(o, &bad), EConvertError);
    // Z is read last, so Y already holds its new value when the text in Z cannot be converted.
    EXPECT_EQ(o.Y.Value, 6.0f);
}

TEST(MeshCuller, ClipsOneTriangleAgainstOneAxis)
{
    using Corners = std::vector<TVector3f>;
    const Corners big{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    // Faces is the number of triangles left after clipping and Area their total. Checking both
    // catches a wrong split as well as a wrong cut.
    struct Case {
        const char* Name;
        Corners Triangle;
        bool Upper, Lower;
        float Value;
        int Faces;
        float Area;
    };
    // The big triangle has area 2 * 2 / 2 = 2. The plane x = 1 cuts off the corner (2,0,0) with
    // area 1 * 1 / 2 = 0.5. Hiding the lower half leaves that corner; hiding the upper half leaves
    // four corners with area 1.5, which take two triangles.
    const Case cases[] = {
        {"nothing hidden", big, true, true, 1.0f, 1, 2.0f},
        {"a corner on the plane counts as lower", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, false, true, 1.0f, 1, 0.5f},
        {"two corners hidden: one smaller triangle", big, true, false, 1.0f, 1, 0.5f},
        {"one corner hidden: two triangles", big, false, true, 1.0f, 2, 1.5f},
        {"both halves hidden", big, false, false, 1.0f, 0, 0.0f},
        {"plane beyond the triangle", big, false, true, 5.0f, 1, 2.0f},
    };
    for (const Case& c : cases) {
        auto mesh = MeshOf(c.Triangle, {{0, 1, 2}});
        TQGM_CullingOptions o = Defaults();
        o.X = {c.Upper, c.Lower, false, c.Value};
        TMeshCuller culler;
        culler.Build(o, *mesh, TMMatrix());
        ASSERT_EQ(culler.GetFaceCount(), c.Faces) << c.Name;
        float area = 0.0f;
        for (int32_t i = 0; i < culler.GetFaceCount(); ++i) {
            const TCulledFace& f = culler.GetFace(i);
            area += Area(f);
            // The source face's winding and normal.
            const TVector3f n = Cross(Sub(f.V1, f.V0), Sub(f.V2, f.V0));
            EXPECT_GT(n.z, 0.0f) << c.Name;
            EXPECT_EQ(f.Normal.z, 1.0f) << c.Name;
            for (const TVector3f* v : {&f.V0, &f.V1, &f.V2}) {
                // With both halves hidden there are no faces and this is not reached, so at most
                // one of the two limits applies. The tolerance allows for rounding in the computed
                // cut points.
                if (!c.Upper) {
                    EXPECT_LE(v->x, c.Value + 1e-6f) << c.Name;
                } else if (!c.Lower) {
                    EXPECT_GE(v->x, c.Value - 1e-6f) << c.Name;
                }
            }
        }
        EXPECT_NEAR(area, c.Area, 1e-5f) << c.Name;
    }
}

TEST(MeshCuller, ClipsAgainstSeveralAxesAndPlacesByTheMatrix)
{
    auto mesh = OneTriangle();
    TQGM_CullingOptions o = Defaults();
    o.X = {false, true, false, 11.0f}; // keeps x <= 11 of the moved triangle (x 10..12)
    o.Y = {false, true, false, 1.0f};  // and y <= 1
    // The planes apply to the placed mesh, not to its own coordinates: unmoved, the triangle ends
    // at x = 2 and a plane at 11 would cut nothing.
    auto shift = TMMatrix::CreateTranslationXYZ(10, 0, 0);
    TMeshCuller culler;
    culler.Build(o, *mesh, *shift);
    // The area is summed and the faces are not counted, since the number of pieces depends on how
    // the second cut splits those of the first.
    float area = 0.0f;
    for (int32_t i = 0; i < culler.GetFaceCount(); ++i) {
        area += Area(culler.GetFace(i));
        for (const TVector3f* v : {&culler.GetFace(i).V0, &culler.GetFace(i).V1, &culler.GetFace(i).V2}) {
            EXPECT_GE(v->x, 10.0f - 1e-6f);
            EXPECT_LE(v->x, 11.0f + 1e-6f);
            EXPECT_LE(v->y, 1.0f + 1e-6f);
        }
    }
    // The unit square [10, 11] x [0, 1] lies inside the triangle.
    EXPECT_NEAR(area, 1.0f, 1e-5f);
}

TEST(MeshCuller, DrawsOnlyEdgesSharperThan36Degrees)
{
    for (double degrees : {36.0, 35.9, 36.1, 90.0, 10.0}) {
        // Two faces over the hinge (0,0,0)-(0,1,0), the second turned up.
        const double a = degrees * M_PI / 180.0;
        // The first face has the normal (0, 0, 1) and the second (-sin a, 0, cos a), so the angle
        // between them is exactly a.
        auto mesh = MeshOf({{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {float(std::cos(a)), 0, float(std::sin(a))}},
                           {{0, 1, 2}, {1, 0, 3}});
        TMeshCuller culler;
        culler.Build(Defaults(), *mesh, TMMatrix());
        EXPECT_EQ(culler.GetFaceCount(), 2);
        // The limit itself does not count as sharp. The hinge is the only edge with two faces; the
        // four outer edges belong to one face each and are not drawn, so the count is never above
        // 1.
        EXPECT_EQ(culler.GetEdgeCount(), degrees > 36.0 ? 1 : 0) << degrees;
    }
}

TEST(MeshCuller, EdgesAreClippedLikeFaces)
{
    auto cube = UnitCube();
    TQGM_CullingOptions o = Defaults();
    o.Z = {true, false, false, 0.25f}; // only z > 0.25 stays
    TMeshCuller culler;
    culler.Build(o, *cube, TMMatrix());
    // The four top edges and the four upright edges, cut at z = 0.25.
    ASSERT_EQ(culler.GetEdgeCount(), 8);
    for (int32_t i = 0; i < culler.GetEdgeCount(); ++i) {
        const TCulledEdge& e = culler.GetEdge(i);
        EXPECT_GE(e.A.z, 0.25f - 1e-6f);
        EXPECT_GE(e.B.z, 0.25f - 1e-6f);
        // A visible end stays first.
        if (e.A.z != e.B.z) {
            EXPECT_EQ(e.A.z, 1.0f);
        }
    }
}

TEST(MeshCuller, DrawsACubeWithItsUpperXHalfHidden)
{
    auto cube = UnitCube();
    TQGM_CullingOptions o = Defaults();
    o.X = {false, true, false, 0.5f};
    TMeshCuller culler;
    // Has to exist before the drawing, as its list of calls is read from index 0 below.
    TOpenGLRecorder gl;
    culler.RenderCulled(o, *cube, TMMatrix(), true);

    const std::vector<std::string> names = gl.Names();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "glEnable");
    EXPECT_EQ(gl.Calls[0].Args[0], double(GL_LIGHTING));
    EXPECT_EQ(names[1], "glBegin");
    EXPECT_EQ(gl.Calls[1].Args[0], double(GL_TRIANGLES));

    // Two faces of x = 0 whole, the four sides cut in half (three triangles
    // each: the side triangles keep one or two corners), nothing of x = 1.
    std::vector<TCulledFace> drawn;
    // Skips glEnable and glBegin. Each face then takes four calls, a normal and three vertices,
    // and the loop leaves i on the glEnd that the later checks count from.
    size_t i = 2;
    for (; i < gl.Calls.size() && gl.Calls[i].Name == "glNormal3fv"; i += 4) {
        ASSERT_EQ(gl.Calls[i + 1].Name, "glVertex3fv");
        ASSERT_EQ(gl.Calls[i + 3].Name, "glVertex3fv");
        TCulledFace f;
        f.Normal = {gl.Calls[i].Data[0], gl.Calls[i].Data[1], gl.Calls[i].Data[2]};
        TVector3f* v[3] = {&f.V0, &f.V1, &f.V2};
        for (int k = 0; k < 3; ++k)
            *v[k] = {gl.Calls[i + 1 + k].Data[0], gl.Calls[i + 1 + k].Data[1], gl.Calls[i + 1 + k].Data[2]};
        drawn.push_back(f);
    }
    // 2 + 4 * 3 = 14. On each cut side one triangle keeps a single corner and stays one triangle;
    // the other keeps two corners and becomes two.
    ASSERT_EQ(drawn.size(), 14u);
    float area = 0.0f;
    for (const TCulledFace& f : drawn) {
        area += Area(f);
        for (const TVector3f* v : {&f.V0, &f.V1, &f.V2})
            EXPECT_LE(v->x, 0.5f + 1e-6f);
        EXPECT_NEAR(Len(f.Normal), 1.0f, 1e-6f);
        // Not only is the side at x = 1 gone, the cut at x = 0.5 is also left open, with no face
        // closing it.
        EXPECT_NE(f.Normal.x, 1.0f);
        // Outward winding kept.
        EXPECT_GT(Dot(Cross(Sub(f.V1, f.V0), Sub(f.V2, f.V0)), f.Normal), 0.0f);
    }
    // The whole side at x = 0 gives 1, and four halved sides give 4 * 0.5 = 2.
    EXPECT_NEAR(area, 3.0f, 1e-5f);
    EXPECT_EQ(names[i], "glEnd");
    // Lighting goes off between the two blocks, so that the edges come out in the plain black set
    // next.
    EXPECT_EQ(names[i + 1], "glDisable");
    EXPECT_EQ(gl.Calls[i + 1].Args[0], double(GL_LIGHTING));
    EXPECT_EQ(names[i + 2], "glColor4f");
    EXPECT_EQ(gl.Calls[i + 2].Args, (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(names[i + 3], "glBegin");
    EXPECT_EQ(gl.Calls[i + 3].Args[0], double(GL_LINES));
    // The cube edges of x = 0 whole, the four along x halved.
    EXPECT_EQ(gl.Count("glVertex3fv"), 14 * 3 + 8 * 2);
    EXPECT_EQ(names.back(), "glEnd");
    EXPECT_EQ(gl.Count("glBegin"), 2);
    // Lighting is left off after the edges; code that draws afterwards must turn it on itself.
    EXPECT_TRUE(gl.Enabled.count(GL_LIGHTING) == 0);

    // Drawn again without edges: the same copy, no rebuild, whatever the
    // options say now.
    gl.Clear();
    // These options hide nothing, so a rebuild would give the 12 faces of the full cube. The 14
    // expected below can only come from the stored copy. To apply changed options, a caller has to
    // force a rebuild.
    culler.RenderCulled(Defaults(), *cube, TMMatrix(), false);
    EXPECT_EQ(culler.GetBuildCount(), 1);
    EXPECT_EQ(gl.Count("glNormal3fv"), 14);
    // Without edges only the block of triangles is drawn.
    EXPECT_EQ(gl.Count("glBegin"), 1);
}

TEST(MeshCuller, RebuildsWhenTheFaceCountChanges)
{
    auto mesh = OneTriangle();
    TQGM_CullingOptions o = Defaults();
    // Cuts the triangle with corners at x = 0 and 2 into two pieces, so clipped and source faces
    // have different counts.
    o.X = {false, true, false, 1.0f};
    TMeshCuller culler;
    EXPECT_TRUE(culler.IsDirty());
    TOpenGLRecorder gl;
    culler.RenderCulled(o, *mesh, TMMatrix(), false);
    EXPECT_FALSE(culler.IsDirty());
    EXPECT_EQ(culler.GetFaceCount(), 2);
    // Lies wholly at x <= 0.5 and is kept uncut, so it adds one face to the mesh and one to the
    // clipped copy.
    AddTriangles(*mesh, {{0, 0, 1}, {0.5f, 0, 1}, {0, 0.5f, 1}}, {{0, 1, 2}});
    culler.RenderCulled(o, *mesh, TMMatrix(), false);
    EXPECT_EQ(culler.GetBuildCount(), 2);
    // Counts the faces of the mesh at the last build, here 2, while GetFaceCount gives the clipped
    // triangles, 2 + 1 = 3.
    EXPECT_EQ(culler.GetBuiltFaceCount(), 2);
    EXPECT_EQ(culler.GetFaceCount(), 3);
}

TEST(MeshCuller, StorageSpillsIntoNewBlocks)
{
    TMeshCuller culler;
    // Three records more than one block holds, so the second block must be opened while filling.
    for (int i = 0; i < TMeshCuller::RecordsPerBlock + 3; ++i)
        culler.AddFace()->V0.x = float(i);
    EXPECT_EQ(culler.GetFaceCount(), TMeshCuller::RecordsPerBlock + 3);
    EXPECT_EQ(culler.GetFaceBlockCount(), 2);
    // The last record, the third of the second block; index 5 below lies in the first, so reading
    // works on both sides of the border.
    EXPECT_EQ(culler.GetFace(TMeshCuller::RecordsPerBlock + 2).V0.x, float(TMeshCuller::RecordsPerBlock + 2));
    EXPECT_EQ(culler.GetFace(5).V0.x, 5.0f);
    culler.ClearFaces();
    EXPECT_EQ(culler.GetFaceCount(), 0);
    // Clearing goes back to one block.
    EXPECT_EQ(culler.GetFaceBlockCount(), 1);
}

TEST(MeshCuller, DrawsNothingWithoutBoundEntryPoints)
{
    // GL is shared by the whole program, so the table is put back at the end. The check in between
    // is an EXPECT, which carries on after a failure; an ASSERT would return before the table is
    // restored.
    TOpenGLWrapper saved = GL;
    GL.Unload();
    auto mesh = OneTriangle();
    TMeshCuller culler;
    culler.RenderCulled(Defaults(), *mesh, TMMatrix(), true); // must not call through null
    // The clipped copy is built all the same; only the drawing is left out.
    EXPECT_EQ(culler.GetFaceCount(), 1);
    GL = saved;
}

TEST(CullingCache, ReusesEntriesAndDropsTheUnused)
{
    auto cube = UnitCube();
    TQGM_CullingOptions o = Defaults();
    o.Z = {false, true, false, 0.5f};
    const TUUID a = TUUID::CreateNew();
    const TUUID b = TUUID::CreateNew();
    TQGM_CullingCache cache;
    TOpenGLRecorder gl;
    // Plays one drawing pass. The marks are cleared first, GetEntry finds or creates the entry of
    // each part drawn and marks it, and RemoveUnused then drops what is unmarked. Without clearing
    // first, parts no longer drawn would keep their old mark and stay in the cache.
    auto pass = [&](std::vector<TUUID> Parts) {
        cache.ClearUsedMarks();
        for (const TUUID& u : Parts)
            if (CullingOptionsActive(o, true))
                cache.GetEntry(u)->Culler->RenderCulled(o, *cube, TMMatrix(), false);
        cache.RemoveUnused();
    };
    pass({a, b});
    ASSERT_EQ(cache.GetCount(), 2);
    TQGM_CullingCacheEntry* first = cache.FindEntry(a);
    ASSERT_NE(first, nullptr);
    // Kept across the next pass to show that the same culler is used again; it stays valid only as
    // long as the entry of a does.
    TMeshCuller* culler = first->Culler.get();
    pass({a, b});
    EXPECT_EQ(cache.GetCount(), 2);
    EXPECT_EQ(cache.FindEntry(a), first);
    // Two passes but one build: the second drew the stored copy.
    EXPECT_EQ(culler->GetBuildCount(), 1);
    EXPECT_TRUE(first->Used);

    // b is not drawn culled in this pass.
    pass({a});
    EXPECT_EQ(cache.GetCount(), 1);
    EXPECT_EQ(cache.FindEntry(b), nullptr);
    EXPECT_TRUE(cache.GetItem(0)->UUID.IsEqual(a));

    cache.Clear();
    EXPECT_EQ(cache.GetCount(), 0);
    pass({a});
    ASSERT_EQ(cache.GetCount(), 1);
    // After Clear the part gets a new entry with a new culler, whose count starts over; a culler
    // that had survived would also show 1, which is why the empty cache is checked first.
    EXPECT_EQ(cache.GetItem(0)->Culler->GetBuildCount(), 1);
    EXPECT_EQ(cache.FindEntry(TUUID()), nullptr);
}
