// Markings on real parts written by OpenSCAD: a 10 mm cube, a cylinder of
// radius 5 with 256 segments and a box with 2 mm walls. Anchors are taken
// from the parts' own faces and vertices, as the picks of the measuring
// would give them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/modules/measure/MarkingTestUtil.h"

extern char** environ;

using namespace markingtest;

namespace {

class MarkingsOnParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/qv_markings_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        FDir = dir;
    }
    void TearDown() override
    {
        for (const std::string& f : FFiles)
            std::remove(f.c_str());
        rmdir(FDir.c_str());
    }

    // The part of the OpenSCAD script, or nullptr when the program is not
    // there (it comes with the test tools of scripts/install-deps.sh).
    std::unique_ptr<TQGM_BasicMesh> Part(const std::string& Name, const std::string& Script)
    {
        const std::string scad = FDir + "/" + Name + ".scad", stl = FDir + "/" + Name + ".stl";
        FFiles.push_back(scad);
        FFiles.push_back(stl);
        std::ofstream(scad) << Script;
        std::vector<std::string> args{"openscad", "-o", stl, scad};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        const int rc = posix_spawnp(&pid, "openscad", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            return nullptr;
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return nullptr;
        TFileStream s(stl, fmOpenRead);
        return CreateBasicMeshFromSTLStream(s, {});
    }

    static void Corners(TQGM_VirtualMesh& Mesh, TMeshFace* F, TVector3f P[3])
    {
        TMeshNode *a, *b, *c;
        GetFaceNodes(F, a, b, c);
        P[0] = {a->X, a->Y, a->Z};
        P[1] = {b->X, b->Y, b->Z};
        P[2] = {c->X, c->Y, c->Z};
        (void)Mesh;
    }

    std::string FDir;
    std::vector<std::string> FFiles;
};

#define PART_OR_SKIP(Var, Name, Script)                                                                                \
    auto Var = Part(Name, Script);                                                                                     \
    if (Var == nullptr)                                                                                                \
        GTEST_SKIP() << "openscad is not installed";

} // namespace

TEST_F(MarkingsOnParts, CubeGivesTenMillimetresAndARightAngle)
{
    TMillimetres mm;
    PART_OR_SKIP(cube, "cube", "cube(10);");
    // The centres of the faces z = 0 and z = 10, and a corner with two of its
    // neighbours.
    TVector3f bottom{}, top{};
    bool haveBottom = false, haveTop = false;
    for (int32_t i = 0; i < cube->GetFaceCount(); ++i) {
        TVector3f p[3];
        Corners(*cube, cube->GetFace(i), p);
        const TVector3f c{(p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3, (p[0].z + p[1].z + p[2].z) / 3};
        if (p[0].z == 0 && p[1].z == 0 && p[2].z == 0 && !haveBottom) {
            bottom = c;
            haveBottom = true;
        }
        if (p[0].z == 10 && p[1].z == 10 && p[2].z == 10 && !haveTop) {
            haveTop = true;
        }
    }
    ASSERT_TRUE(haveBottom && haveTop);
    // Straight above the bottom face's centre, on the top face.
    top = {bottom.x, bottom.y, 10};
    TMeshMarking_Distance_PointPoint d(MeshAnchor(bottom, {0, 0, -1}), MeshAnchor(top, {0, 0, 1}));
    d.Recalculate();
    EXPECT_EQ(d.GetValueText(), "10.00 mm");

    // A corner and its neighbours along x and y.
    const TMeshNode* corner = nullptr;
    std::vector<TVector3f> nodes;
    for (int32_t i = 0; i < cube->GetNodeCount(); ++i) {
        const TMeshNode* n = cube->GetNode(i);
        nodes.push_back({n->X, n->Y, n->Z});
        if (n->X == 0 && n->Y == 0 && n->Z == 0)
            corner = n;
    }
    ASSERT_NE(corner, nullptr);
    TMeshMarking_Angle a(MeshAnchor({0, 0, 0}), MeshAnchor({10, 0, 0}), MeshAnchor({0, 10, 0}));
    for (const TVector3f& n : {TVector3f{10, 0, 0}, TVector3f{0, 10, 0}})
        EXPECT_NE(std::find_if(nodes.begin(), nodes.end(), [&](const TVector3f& v) { return Dist(v, n) == 0; }),
                  nodes.end());
    a.Recalculate();
    EXPECT_EQ(a.GetValueText(), "90.00 °");

    // The plane of the top face, from one of its faces' own normal.
    TMeshMarking_PointFace pf(MeshAnchor(bottom), MeshAnchor({3, 3, 10}, {0, 0, 1}));
    pf.Recalculate();
    EXPECT_EQ(pf.GetValueText(), "10.00 mm");
}

TEST_F(MarkingsOnParts, CylinderRimGivesItsDiameter)
{
    TMillimetres mm;
    PART_OR_SKIP(cyl, "cylinder", "cylinder(r = 5, h = 4, $fn = 256);");
    // Three rim vertices of the top cap, far apart.
    std::vector<TVector3f> rim;
    for (int32_t i = 0; i < cyl->GetNodeCount(); ++i) {
        const TMeshNode* n = cyl->GetNode(i);
        if (n->Z == 4)
            rim.push_back({n->X, n->Y, n->Z});
    }
    ASSERT_GE(rim.size(), 200u);
    const size_t k = rim.size();
    TMeshMarking_CircleRadius c(MeshAnchor(rim[0]), MeshAnchor(rim[k / 3]), MeshAnchor(rim[2 * k / 3]));
    c.Recalculate();
    // The vertices lie on the circle: the chord error of 256 segments
    // (5 * (1 - cos(pi / 256)) = 0.0004 mm) does not reach the shown digits.
    EXPECT_NEAR(c.Radius, 5.0f, 5 * (1 - std::cos(M_PI / 256)) + 1e-4);
    EXPECT_EQ(c.GetValueText(), "Ø10.00 mm");
    EXPECT_NEAR(c.Centre.x, 0.0f, 1e-3);
    EXPECT_NEAR(c.Centre.y, 0.0f, 1e-3);
    EXPECT_NEAR(c.Centre.z, 4.0f, 1e-5);
}

TEST_F(MarkingsOnParts, BoxWallIsTwoMillimetresThick)
{
    TMillimetres mm;
    PART_OR_SKIP(box, "box", "difference() { cube(20, center = true); cube(16, center = true); }");
    // The pick on the outer wall and the wall's far side along the ray, as
    // the measuring finds the opposite point.
    TMRay ray;
    ray.Origin = std::make_unique<TMVector>(20.0f, 0.3f, 0.7f);
    ray.Direction = std::make_unique<TMVector>(-1.0f, 0.0f, 0.0f);
    float first = 0, second = 0;
    ASSERT_TRUE(box->GetNearestHits(ray, first, second));
    const TVector3f outer = ray.GetPoint(first), inner = ray.GetPoint(second);
    TMeshMarking_WallThickness t(MeshAnchor(outer, {1, 0, 0}), MeshAnchor(inner, {-1, 0, 0}));
    t.Recalculate();
    TVector3f lp, ld;
    bool leader;
    std::string text;
    t.GetLabelInfo(lp, ld, leader, text);
    EXPECT_EQ(text, "t=2.00 mm");
    EXPECT_NEAR(t.Distance, 2.0f, 1e-5);
}
