// Stitching and hole filling on broken meshes written by other programs:
// the CGAL demo meshes with holes (OFF, converted to STL by assimp) and the
// bad STL files of the OpenSCAD test data. Each is stitched at 0.01 and its
// holes closed; the result is checked here and by two peers, admesh (which
// must find no hole left to fill) and the GTS checker (which must find an
// orientable manifold).

#include <gtest/gtest.h>


#include <cstring>
#include <fstream>
#include <string>

#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/repair/Unit_QGM_BatchRepair.h"
#include "mesh/repair/Unit_QGM_Mesh_Stitcher.h"
#include "tests/mesh/formats/BrokenRealMeshes.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

using namespace formatstest;

namespace {

struct TRepairOutcome {
    int32_t Faces = 0;
    int32_t Closed = 0;
    int32_t HolesBefore = 0;
    int32_t BorderEdgesAfter = 0;
    int32_t SimpleHolesLeft = 0;
    bool Sane = false;
    std::string Error;
};

TRepairOutcome StitchAndClose(TQGM_BasicMesh& Basic)
{
    TRepairOutcome r;
    TQGM_Mesh_Advanced m(&Basic, false);
    r.HolesBefore = m.GetHoleCount();
    try {
        TQGM_Mesh_Stitcher stitcher(&m, 0.01f, true, nullptr);
        stitcher.Stitch(nullptr);
        TQGM_BatchRepair repair(&m);
        r.Closed = repair.CloseHoles(nullptr, {});
    } catch (const Exception& e) {
        r.Error = e.what();
    }
    r.Sane = m.IsTopologySane();
    for (int32_t i = 0; i < m.GetEdgeCount(); ++i) {
        const TMeshEdge* e = m.GetEdge(i);
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) == 1)
            ++r.BorderEdgesAfter;
    }
    std::unique_ptr<TMeshHoleList> holes = m.GetHoles();
    holes->SplitPinchedHoles();
    for (int32_t h = 0; h < holes->GetCount(); ++h)
        if (!holes->GetHole(h)->Unsplittable)
            ++r.SimpleHolesLeft;
    for (int32_t i = 0; i < m.GetFaceCount(); ++i)
        r.Faces += IsFaceLive(m.GetFace(i)) ? 1 : 0;
    return r;
}

int FacetsAddedByAdmesh(const std::string& Path)
{
    std::string text;
    if (RunProgram({"admesh", "-f", Path}, "", "", &text) != 0)
        return -1;
    const size_t at = text.find("Facets added");
    const size_t colon = at == std::string::npos ? at : text.find(':', at);
    if (colon == std::string::npos)
        return -1;
    return std::atoi(text.c_str() + colon + 1);
}

} // namespace

TEST(RepairRealMeshes, StitchedAndClosedMeshesPassThePeers)
{
    TTempFolder dir;
    ASSERT_TRUE(dir.Valid());
    const std::vector<std::pair<std::string, std::string>> files = BrokenRealMeshes(dir); // name, STL path
    if (files.empty())
        GTEST_SKIP() << "needs libcgal-demo and openscad-testing-data";
    ASSERT_EQ(files.size(), 8u) << "some of the meshes are missing";

    for (const auto& [name, path] : files) {
        SCOPED_TRACE(name);
        std::unique_ptr<TQGM_BasicMesh> basic;
        {
            TUniCodeFileStream s(path, fmOpenRead | fmShareDenyWrite);
            basic = CreateBasicMeshFromSTLStream(s, TProgressCallback());
        }
        ASSERT_NE(basic, nullptr);
        const TRepairOutcome r = StitchAndClose(*basic);
        EXPECT_EQ(r.Error, "");
        EXPECT_TRUE(r.Sane);
        EXPECT_EQ(r.SimpleHolesLeft, 0);
        // None of these has a loop the pinch split gives up on.
        EXPECT_EQ(r.BorderEdgesAfter, 0);
        EXPECT_GE(r.Closed, r.HolesBefore);
        std::printf("%-26s faces %7d holes %4d closed %4d border left %d\n", name.c_str(), r.Faces, r.HolesBefore,
                    r.Closed, r.BorderEdgesAfter);
        const std::string out = dir.File(name + ".out.stl");
        WriteLiveFacesAsBinarySTL(*basic, out);
        EXPECT_EQ(FacetsAddedByAdmesh(out), 0);
        const std::string gts = dir.File(name + ".gts");
        ASSERT_EQ(RunProgram({"stl2gts"}, out, gts), 0) << "stl2gts (libgts-bin)";
        std::string report;
        const int rc = RunProgram({"gtscheck", "-v"}, gts, "", &report);
        EXPECT_NE(rc, 2) << report;
        EXPECT_GE(rc, 0);
        ::unlink(gts.c_str());
        ::unlink(out.c_str());
    }
}
