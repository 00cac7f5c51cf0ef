// The coloured display surface: how it cuts a mesh into patches with flat
// vertex arrays and line lists, and what it asks of the GL table when it
// draws (checked on the recording table; the pictures themselves are tested
// on a real context in tests/render/qt).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mesh/model/Unit_GLColorSurface.h"
#include "render/Unit_OpenGLRecorder.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

using TPoint = std::tuple<float, float, float>;
using TSegment = std::pair<TPoint, TPoint>;

// Positions are compared exactly, without a tolerance, which works because the surface is expected
// to copy the node coordinates unchanged. NaN has no place in an ordered set, so meshes with such
// points need another way to compare.
TPoint P(float X, float Y, float Z) { return {X, Y, Z}; }

// Puts the smaller end first, so a line compares equal whichever way it was drawn.
TSegment Segment(TPoint A, TPoint B) { return A < B ? TSegment{A, B} : TSegment{B, A}; }

// The lines of an index list as position pairs.
std::vector<TSegment> Lines(const TGLColorSurfacePatch& Patch, const TGLColorSurfaceArray<uint32_t>& Indices)
{
    std::vector<TSegment> out;
    const auto& v = Patch.GetVertices();
    // Two indices make a line. The access through at() throws on an index beyond the vertex array
    // instead of reading past it.
    for (size_t k = 0; k + 1 < Indices.size(); k += 2) {
        const TGLColorSurfaceVertex& a = v.at(Indices[k]);
        const TGLColorSurfaceVertex& b = v.at(Indices[k + 1]);
        out.push_back(Segment(P(a.X, a.Y, a.Z), P(b.X, b.Y, b.Z)));
    }
    return out;
}

// The live edges of the mesh as position pairs; with Sharp only those with
// one face or faces at a right angle or more.
std::set<TSegment> MeshEdges(TQGM_BasicMesh& Mesh, bool Sharp)
{
    std::set<TSegment> out;
    for (int32_t i = 0; i < Mesh.GetEdgeCount(); ++i) {
        TMeshEdge* e = Mesh.GetEdge(i);
        // The surface draws from faces, so deleted edges and edges that have lost their faces
        // can't appear in it.
        if (!IsEdgeLive(e) || GetEdgeFaceCount(e) == 0)
            continue;
        // 1.5 radians is about 86 degrees, a little under a right angle, so rounding can't lose a
        // cube edge while the flat face diagonals stay well below.
        if (Sharp && !IsSharpEdge(e, 1.5f))
            continue;
        out.insert(Segment(P(e->Node1->X, e->Node1->Y, e->Node1->Z), P(e->Node2->X, e->Node2->Y, e->Node2->Z)));
    }
    return out;
}

} // namespace

// Vertices are not shared between faces: 12 faces give 36 vertices, and face f owns numbers 3f to
// 3f + 2 in its own corner order, each carrying the face normal.
TEST(GLColorSurface, CubeGivesOnePatchOfFlatTriangles)
{
    auto cube = meshtest::UnitCube();
    TGLColorSurface s(*cube);
    ASSERT_EQ(s.GetPatchCount(), 1);
    EXPECT_EQ(s.GetFaceCount(), 12);
    const TGLColorSurfacePatch& p = s.GetPatch(0);
    ASSERT_EQ(p.GetVertices().size(), 36u);
    for (int32_t f = 0; f < 12; ++f) {
        TMeshNode *v1, *v2, *v3;
        GetFaceNodes(cube->GetFace(f), v1, v2, v3);
        TVector3f n;
        GetFaceNormal(cube->GetFace(f), n);
        const TMeshNode* corners[3] = {v1, v2, v3};
        for (int k = 0; k < 3; ++k) {
            const TGLColorSurfaceVertex& v = p.GetVertices()[size_t(3 * f + k)];
            EXPECT_EQ(P(v.X, v.Y, v.Z), P(corners[k]->X, corners[k]->Y, corners[k]->Z));
            EXPECT_EQ(P(v.NX, v.NY, v.NZ), P(n.x, n.y, n.z));
        }
        // Outward unit normals.
        EXPECT_FLOAT_EQ(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f);
    }

    // Each of the 18 edges once; the 12 cube edges are feature edges, the
    // six face diagonals are not.
    const std::vector<TSegment> edges = Lines(p, p.GetTriangleEdges());
    const std::vector<TSegment> features = Lines(p, p.GetFeatureEdges());
    // The set comparison below would hide a line drawn twice, so the count is checked as well.
    EXPECT_EQ(edges.size(), 18u);
    EXPECT_EQ(std::set<TSegment>(edges.begin(), edges.end()), MeshEdges(*cube, false));
    EXPECT_EQ(features.size(), 12u);
    EXPECT_EQ(std::set<TSegment>(features.begin(), features.end()), MeshEdges(*cube, true));

    // A vertex is six floats, 24 bytes, and an index 4 bytes. The 18 edges and 12 feature edges
    // take 36 and 24 indices, so the sum is 864 + 240 = 1104 bytes.
    EXPECT_EQ(s.GetMemoryUsage(), int64_t(36 * 24 + (36 + 24) * 4));
}

TEST(GLColorSurface, LargeMeshesAreCutIntoPatchesOfAtMost32000Faces)
{
    // 2 * 130 * 130 = 33,800 faces.
    auto grid = meshtest::Grid(130);
    std::vector<int32_t> progress;
    // One report follows each patch, here two, with an empty caption.
    TGLColorSurface s(*grid, [&](int32_t Percent, const std::string& Caption) {
        progress.push_back(Percent);
        EXPECT_TRUE(Caption.empty());
    });
    ASSERT_EQ(s.GetPatchCount(), 2);
    EXPECT_EQ(s.GetPatch(0).GetFaceCount(), 32000);
    EXPECT_EQ(s.GetPatch(1).GetFaceCount(), 1800);
    // The percentage is cut, not rounded: 3,200,000 / 33,800 is 94.67 and is reported as 94.
    EXPECT_EQ(progress, std::vector<int32_t>({32000 * 100 / 33800, 100}));

    // Every edge is drawn, none twice within a patch; the border is the
    // only feature of a flat grid.
    std::set<TSegment> all, features;
    int64_t bytes = 0;
    for (int32_t k = 0; k < 2; ++k) {
        const TGLColorSurfacePatch& p = s.GetPatch(k);
        const std::vector<TSegment> e = Lines(p, p.GetTriangleEdges());
        const std::set<TSegment> unique(e.begin(), e.end());
        EXPECT_EQ(unique.size(), e.size());
        // An edge between faces of different patches may be drawn by both, so the patches are
        // joined as sets and duplicates are looked for only within each one.
        all.insert(unique.begin(), unique.end());
        for (const TSegment& f : Lines(p, p.GetFeatureEdges()))
            features.insert(f);
        bytes += int64_t(p.GetVertices().size() * 24 + (p.GetTriangleEdges().size() + p.GetFeatureEdges().size()) * 4);
    }
    EXPECT_EQ(all, MeshEdges(*grid, false));
    // Each of the four sides of the grid has 130 edges.
    EXPECT_EQ(features.size(), 4u * 130u);
    EXPECT_EQ(features, MeshEdges(*grid, true));
    EXPECT_EQ(s.GetMemoryUsage(), bytes);
}

TEST(GLColorSurface, DeletedFacesAreLeftOut)
{
    auto cube = meshtest::UnitCube();
    // Faces 0 and 5 lie on different sides of the cube and share no edge, so each removal opens a
    // hole of its own.
    meshtest::MarkFaceDeleted(*cube, cube->GetFace(0));
    meshtest::MarkFaceDeleted(*cube, cube->GetFace(5));
    TGLColorSurface s(*cube);
    ASSERT_EQ(s.GetPatchCount(), 1);
    EXPECT_EQ(s.GetFaceCount(), 10);
    // The rims of the two holes are borders now.
    const TGLColorSurfacePatch& p = s.GetPatch(0);
    const std::vector<TSegment> f = Lines(p, p.GetFeatureEdges());
    EXPECT_EQ(std::set<TSegment>(f.begin(), f.end()), MeshEdges(*cube, true));
    // The 12 cube edges are features as before, and the diagonals 0-3 and 0-5 have lost one face
    // each and join them.
    EXPECT_EQ(f.size(), 14u);
}

TEST(GLColorSurface, FeatureEdgesAreThoseSharperThanTheFeatureAngle)
{
    // Hinges: two triangles on a common edge whose normals stand at the
    // given angle, densely around the feature angle, then hinges with a
    // partner that has no usable normal (zero area, too small to normalise,
    // not finite).
    std::vector<double> degrees = {0, 10, 29, 29.9, 30.1, 31, 45, 90, 150, 179.9};
    // Adds 401 angles from 29.98 to 30.02 degrees in steps of 0.0001, where a slightly different
    // way of computing the angle would first show.
    for (int k = -200; k <= 200; ++k)
        degrees.push_back(30.0 + k * 0.0001);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<TVector3f> odd = {{0.5f, 0.0f, 0.0f}, {0.5f, -1e-5f, 1e-5f}, {nan, -1.0f, 1.0f},
                                        {0.5f, -inf, 1.0f}};
    std::vector<TVector3f> points;
    std::vector<meshtest::Tri> tris;
    // Adds two triangles on the common edge a, a + 1. The second runs along it in reverse, so both
    // are oriented alike and the angle between their normals is the fold angle.
    auto hinge = [&](const TVector3f& Partner) {
        // Two triangles make a hinge, so half their number counts the hinges so far. Spacing them
        // 3 apart keeps hinges one unit wide from touching.
        const float x = 3.0f * static_cast<float>(tris.size() / 2);
        const int a = static_cast<int>(points.size());
        points.push_back({x, 0, 0});
        points.push_back({x + 1, 0, 0});
        points.push_back({x + 0.5f, 1, 0});
        points.push_back({x + Partner.x, Partner.y, Partner.z});
        tris.push_back({a, a + 1, a + 2});
        tris.push_back({a + 1, a, a + 3});
    };
    for (double d : degrees) {
        const double r = d * std::numbers::pi / 180.0;
        // At 0 degrees the partner is (0.5, -1, 0), level with the first triangle; at 90 it stands
        // upright, and towards 180 it folds back over the first.
        hinge({0.5f, static_cast<float>(-std::cos(r)), static_cast<float>(std::sin(r))});
    }
    for (const TVector3f& p : odd)
        hinge(p);
    auto mesh = meshtest::MeshOf(points, tris);

    TGLColorSurface s(*mesh);
    ASSERT_EQ(s.GetPatchCount(), 1);
    const TGLColorSurfacePatch& p = s.GetPatch(0);
    // The lookup below takes the patch's face number as the mesh's face index, which holds only
    // while no face is left out.
    ASSERT_EQ(p.GetFaceCount(), mesh->GetFaceCount());
    // A line's vertices are corners of face index / 3, which names the edge.
    auto edgesOf = [&](const TGLColorSurfaceArray<uint32_t>& Lines) {
        // A multiset of edge pointers keeps duplicates visible and, unlike positions, still
        // compares where a point is NaN.
        std::multiset<const TMeshEdge*> out;
        for (size_t k = 0; k + 1 < Lines.size(); k += 2) {
            EXPECT_EQ(Lines[k] / 3, Lines[k + 1] / 3);
            TMeshNode* v[3];
            const TMeshFace* f = mesh->GetFace(static_cast<int32_t>(Lines[k] / 3));
            GetFaceNodes(f, v[0], v[1], v[2]);
            // Index 7, for example, is corner 1 of face 2, since 7 / 3 = 2 with remainder 1.
            out.insert(FindFaceEdge(f, v[Lines[k] % 3], v[Lines[k + 1] % 3]));
        }
        return out;
    };
    std::multiset<const TMeshEdge*> all, sharp;
    // IsSharpEdge with this limit is the reference; the surface has to agree with it at every
    // angle of the sweep and for the partners without a usable normal.
    const float angle = cGLColorSurfaceFeatureAngle * std::numbers::pi_v<float> / 180.0f;
    for (int32_t i = 0; i < mesh->GetEdgeCount(); ++i) {
        const TMeshEdge* e = mesh->GetEdge(i);
        all.insert(e);
        if (IsSharpEdge(e, angle))
            sharp.insert(e);
    }
    EXPECT_EQ(edgesOf(p.GetTriangleEdges()), all);
    EXPECT_EQ(edgesOf(p.GetFeatureEdges()), sharp);
    // Every hinge has four border edges; the sweep crosses the limit, so
    // well over a hundred hinge edges are features and as many are not.
    const size_t hinges = tris.size() / 2;
    // One common edge and four borders per hinge. The two bounds after this make sure that the
    // sweep has many hinges on either side of the limit, so the comparison above can't pass by
    // calling them all alike.
    ASSERT_EQ(all.size(), 5 * hinges);
    EXPECT_GT(sharp.size(), 4 * hinges + 150);
    EXPECT_LT(sharp.size(), 5 * hinges - 150);
}

// Without faces there is no patch, no progress report (not even a final 100) and no GL call,
// although lines are asked for.
TEST(GLColorSurface, EmptyMesh)
{
    TQGM_BasicMesh mesh;
    int calls = 0;
    TGLColorSurface s(mesh, [&](int32_t, const std::string&) { ++calls; });
    EXPECT_EQ(s.GetPatchCount(), 0);
    EXPECT_EQ(s.GetMemoryUsage(), 0);
    EXPECT_EQ(calls, 0);
    TOpenGLRecorder rec;
    s.Render(1, true);
    EXPECT_TRUE(rec.Calls.empty());
}

// The surface, a single patch and the free function have to issue the same four calls, with side 1
// selecting GL_BACK.
TEST(GLColorSurface, MaterialOfASide)
{
    auto cube = meshtest::UnitCube();
    TGLColorSurface s(*cube);
    std::vector<std::vector<TGLRecordedCall>> recorded;
    for (int way = 0; way < 3; ++way) {
        // A fresh recorder for each way keeps the three call lists apart.
        TOpenGLRecorder rec;
        if (way == 0)
            s.SetMaterialColor(0x00204080, 1, 128.0f);
        else if (way == 1)
            s.GetPatch(0).ApplyMaterialColor(0x00204080, 1, 128.0f);
        else
            SetGLMaterialColor(0x00204080, 1, 128.0f);
        recorded.push_back(rec.Calls);
    }
    for (const auto& calls : recorded) {
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].Args, std::vector<double>({GL_BACK, GL_SPECULAR}));
        // The colour holds red in its lowest byte: 0x00204080 is red 0x80, green 0x40, blue 0x20.
        // The specular part is half of each, 0x40, 0x20 and 0x10; ambient and diffuse take the
        // full values.
        EXPECT_EQ(calls[0].Data, std::vector<float>({0x40 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 1.0f}));
        EXPECT_EQ(calls[1].Args, std::vector<double>({GL_BACK, GL_SHININESS, 128.0}));
        EXPECT_EQ(calls[2].Args, std::vector<double>({GL_BACK, GL_AMBIENT}));
        EXPECT_EQ(calls[2].Data, std::vector<float>({0x80 / 255.0f, 0x40 / 255.0f, 0x20 / 255.0f, 1.0f}));
        EXPECT_EQ(calls[3].Args, std::vector<double>({GL_BACK, GL_DIFFUSE}));
        EXPECT_EQ(calls[3].Data, calls[2].Data);
    }
}

TEST(GLColorSurface, RenderDrawsLitTrianglesThenUnlitLines)
{
    auto cube = meshtest::UnitCube();
    TGLColorSurface s(*cube);
    const TGLColorSurfacePatch& p = s.GetPatch(0);
    struct TCase {
        uint8_t SurfaceMode;
        bool Triangles;
    };
    // Covers fill only, feature lines only, triangle edges only and both together.
    for (const TCase& c : {TCase{0, false}, TCase{1, false}, TCase{0, true}, TCase{2, true}}) {
        SCOPED_TRACE(std::to_string(c.SurfaceMode) + (c.Triangles ? " with triangle edges" : ""));
        TOpenGLRecorder rec;
        s.Render(c.SurfaceMode, c.Triangles);

        const auto fill = rec.Named("glDrawArrays");
        ASSERT_EQ(fill.size(), 1u);
        EXPECT_EQ(fill[0].Args, std::vector<double>({GL_TRIANGLES, 0, 36}));
        const auto vp = rec.Named("glVertexPointer");
        const auto np = rec.Named("glNormalPointer");
        ASSERT_EQ(vp.size(), 1u);
        ASSERT_EQ(np.size(), 1u);
        EXPECT_EQ(vp[0].Args, std::vector<double>({3, GL_FLOAT, 24}));
        // The pointer goes straight into the patch's own vertex array, with no copy in between, so
        // that array must stay where it is while the patch is drawn.
        EXPECT_EQ(vp[0].Pointers[0], &p.GetVertices()[0].X);
        EXPECT_EQ(np[0].Args, std::vector<double>({GL_FLOAT, 24}));
        EXPECT_EQ(np[0].Pointers[0], &p.GetVertices()[0].NX);
        const auto shade = rec.Named("glShadeModel");
        ASSERT_EQ(shade.size(), 1u);
        // A face has a single normal, repeated at its corners, so flat shading is enough.
        EXPECT_EQ(shade[0].Args[0], GL_FLAT);

        // Walk the calls: lighting on for the fill, off for the lines, and
        // the colour each list of lines is drawn in.
        bool lit = false;
        bool offset = false;
        bool litFill = false;
        std::vector<double> colour, width{1.0};
        // Line lists are told apart by their index count. This works on the cube because the
        // counts differ: 24 for features, 36 for triangle edges.
        std::map<size_t, std::vector<double>> lineColours;
        std::map<size_t, bool> lineLit;
        bool offsetSet = false;
        for (const TGLRecordedCall& k : rec.Calls) {
            if (k.Name == "glEnable" || k.Name == "glDisable") {
                const bool on = k.Name == "glEnable";
                if (k.Args[0] == GL_LIGHTING)
                    lit = on;
                if (k.Args[0] == GL_POLYGON_OFFSET_FILL)
                    offset = on;
            } else if (k.Name == "glPolygonOffset") {
                EXPECT_EQ(k.Args, std::vector<double>({1.0, 1.0}));
                offsetSet = true;
            } else if (k.Name == "glColor4f") {
                colour = k.Args;
            } else if (k.Name == "glLineWidth") {
                width = k.Args;
            } else if (k.Name == "glDrawArrays") {
                litFill = lit;
                // The offset pushes the fill back in depth so that lines on the same plane stay
                // visible. It is needed only when lines follow, so a plain fill has to be drawn
                // without it.
                EXPECT_EQ(offset, c.SurfaceMode != 0 || c.Triangles);
            } else if (k.Name == "glDrawElements") {
                EXPECT_EQ(k.Args[0], GL_LINES);
                EXPECT_EQ(k.Args[2], GL_UNSIGNED_INT);
                EXPECT_FALSE(offset);
                lineColours[size_t(k.Args[1])] = colour;
                lineLit[size_t(k.Args[1])] = lit;
                // Only the triangle edges have a fixed width of 1; the width of the feature lines
                // is left open here.
                if (size_t(k.Args[1]) == p.GetTriangleEdges().size()) {
                    EXPECT_EQ(width, std::vector<double>({1.0}));
                }
            }
        }
        EXPECT_TRUE(litFill);
        EXPECT_EQ(offsetSet, c.SurfaceMode != 0 || c.Triangles);
        std::map<size_t, std::vector<double>> expected;
        // Any mode other than 0 adds the feature lines, in black.
        if (c.SurfaceMode != 0)
            expected[p.GetFeatureEdges().size()] = {0.0, 0.0, 0.0, 1.0};
        // Written as float literals because the value passes through a float argument: 0.2f
        // widened to double is not equal to the double 0.2.
        if (c.Triangles)
            expected[p.GetTriangleEdges().size()] = {0.2f, 0.2f, 0.2f, 1.0f};
        // Comparing the whole maps also catches a list that is missing or one that was not asked
        // for.
        EXPECT_EQ(lineColours, expected);
        for (const auto& [count, wasLit] : lineLit)
            EXPECT_FALSE(wasLit) << count;
        // Lighting is left on, the offset off, the arrays switched off.
        EXPECT_EQ(rec.Enabled.count(GL_LIGHTING), 1u);
        EXPECT_EQ(rec.Enabled.count(GL_POLYGON_OFFSET_FILL), 0u);
        const auto off = rec.Named("glDisableClientState");
        ASSERT_GE(off.size(), 2u);
        // The last two switches must be the two arrays, in either order, so nothing drawn later
        // reads this surface's pointers.
        std::set<double> lastTwo{off[off.size() - 2].Args[0], off.back().Args[0]};
        EXPECT_EQ(lastTwo, std::set<double>({GL_VERTEX_ARRAY, GL_NORMAL_ARRAY}));
    }
}

// Each patch draws its own vertices, three per face: 96,000 and 5,400. The pointer has to be set
// again for the second patch, and mode 0 without triangle edges sends no lines.
TEST(GLColorSurface, RenderVisitsEveryPatch)
{
    auto grid = meshtest::Grid(130);
    TGLColorSurface s(*grid);
    TOpenGLRecorder rec;
    s.Render(0, false);
    const auto fill = rec.Named("glDrawArrays");
    ASSERT_EQ(fill.size(), 2u);
    EXPECT_EQ(fill[0].Args[2], 3 * 32000);
    EXPECT_EQ(fill[1].Args[2], 3 * 1800);
    const auto vp = rec.Named("glVertexPointer");
    ASSERT_EQ(vp.size(), 2u);
    EXPECT_EQ(vp[1].Pointers[0], &s.GetPatch(1).GetVertices()[0].X);
    EXPECT_EQ(rec.Count("glDrawElements"), 0);
}

TEST(GLColorSurface, RenderNeedsItsEntryPoints)
{
    auto cube = meshtest::UnitCube();
    TGLColorSurface s(*cube);
    TOpenGLRecorder rec;
    // Emptied after the recorder is in place. Render has to notice the gap before its first call,
    // so not even the fill, which doesn't use this entry, is drawn.
    GL.glDrawElements = nullptr;
    s.Render(1, true);
    EXPECT_TRUE(rec.Calls.empty());
}

TEST(GLColorSurface, DisplayOptionsOfTheRenderSettings)
{
    TGLDisplayOptions& o = GlobalRenderSettings().DisplayOptions;
    EXPECT_TRUE(o.BackFaces);
    EXPECT_EQ(o.SurfaceMode, 0);
    o.SurfaceMode = 1;
    // Read through a new call, not the reference, to show that both reach the same global object.
    EXPECT_EQ(GlobalRenderSettings().DisplayOptions.SurfaceMode, 1);
    // The settings outlive the test, so the default is put back for whatever runs next in this
    // process.
    o.SurfaceMode = 0;
}
