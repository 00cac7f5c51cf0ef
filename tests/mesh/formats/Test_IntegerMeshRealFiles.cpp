// Real broken STL files through the exact cleaning chain that mesh repair and
// the export check run: long edges split, onto the 0.001 grid, degenerate
// faces removed, duplicate edges separated, back to a float mesh. Each file
// must end or raise one of the chain's own errors; what comes back has no
// degenerate face, is well formed, stays closed when it was, keeps its
// volume within its area times one grid step of admesh's, and admesh finds
// no degenerate facet in it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

namespace {

// Sends broken STL files through the integer grid cleaning chain and judges the results by the
// mesh's own checks and by the admesh program. Each file is loaded, measured and cleaned; it then
// either counts as refused with a known message or is written to a temporary STL for admesh to
// read. The input's area, taken before cleaning, sets how far the volume may move.
const std::set<std::string>& ChainMessages()
{
    static const std::set<std::string> m = {"invalid edge length", "topology is not sane", "coordinate out of range",
                                            "degenerate face removal does not converge",
                                            "duplicate node in position tree!", "face is not degenerate!"};
    return m;
}

// Degenerate starts at -1 so that a report without that line differs from one that counts 0
// facets.
struct TAdmesh {
    bool Ok = false;
    double Volume = 0;
    int64_t Degenerate = -1;
};

TAdmesh RunAdmesh(const std::string& File)
{
    TAdmesh r;
    std::string text;
    if (formatstest::RunProgram({"admesh", File}, "", "", &text) != 0)
        return r;
    std::istringstream in(text);
    std::string line;
    // A volume of 0 is a possible result, so a flag records that the line was seen. Ok needs both
    // lines, and a nonzero exit code returns before any parsing with Ok still false.
    bool volume = false;
    while (std::getline(in, line)) {
        const size_t v = line.find("Volume   :");
        if (v != std::string::npos) {
            // The label with its blanks and colon is 10 characters long, so parsing starts right
            // behind it; strtod skips leading blanks and stops at any text after the number.
            r.Volume = std::strtod(line.c_str() + v + 10, nullptr);
            volume = true;
        }
        if (line.rfind("Degenerate facets", 0) == 0)
            r.Degenerate = std::strtoll(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    r.Ok = volume && r.Degenerate >= 0;
    return r;
}

// Sums the signed volumes of the tetrahedra that each live face spans with the origin, which gives
// the enclosed volume only for a closed mesh. The face (1,0,0), (0,1,0), (0,0,1) adds 1/6. The
// area is half the length of each face's cross product.
void VolumeAndArea(TQGM_VirtualMesh& M, double& Volume, double& Area)
{
    Volume = Area = 0;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshFace* f = M.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        const double ux = b->X - a->X, uy = b->Y - a->Y, uz = b->Z - a->Z;
        const double vx = c->X - a->X, vy = c->Y - a->Y, vz = c->Z - a->Z;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        Area += 0.5 * std::sqrt(nx * nx + ny * ny + nz * nz);
        Volume += (a->X * (double(b->Y) * c->Z - double(b->Z) * c->Y) -
                   a->Y * (double(b->X) * c->Z - double(b->Z) * c->X) +
                   a->Z * (double(b->X) * c->Y - double(b->Y) * c->X)) /
                  6.0;
    }
}

std::vector<std::string> Files()
{
    std::vector<std::string> files = {
        "/usr/share/openscad/testdata/scad/bugs/issue1580-zero-area-triangle.stl",
        "/usr/share/openscad/testdata/scad/bugs/issue1580-back-to-back.stl",
        "/usr/share/openscad/testdata/scad/bugs/issue1580-back-to-back2.stl",
        "/usr/share/openscad/testdata/scad/misc/bad-stl-pcbvicebar.stl",
        "/usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl",
        "/usr/share/openscad/testdata/scad/misc/bad-stl-wing.stl",
    };
    const std::string occt = "/usr/share/opencascade/data/stl";
    if (DIR* d = ::opendir(occt.c_str())) {
        // The directory is read in no fixed order, so a set sorts the names and keeps the run the
        // same each time.
        std::set<std::string> sorted;
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".stl")
                sorted.insert(occt + "/" + n);
        }
        ::closedir(d);
        files.insert(files.end(), sorted.begin(), sorted.end());
    }
    return files;
}

// The chain as repair runs it; answers the error it raised, or "".
std::string CleanExactly(TQGM_BasicMesh& Input, TQGM_BasicMesh& Result)
{
    try {
        {
            // The inner block ends the wrapper's life before the integer mesh is built from the
            // same input.
            TQGM_Mesh_Advanced advanced(&Input, false);
            advanced.SplitLongEdges(nullptr, 30.4f);
        }
        TIntegerMesh im(Input, 0.001f, false);
        im.RemoveDegenerateFaces();
        im.SeparateDuplicateEdges(5);
        // Checked after both steps, so that separating edges cannot bring back a degenerate face
        // unnoticed.
        EXPECT_FALSE(im.HasDegenerateFaces());
        EXPECT_TRUE(im.IsSane());
        // The result is filled last: when an earlier step raises, it is still as the caller passed
        // it.
        im.ToMesh(Result);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(IntegerMeshRealFiles, FoldedFacesSplitNextToTheEdgesPointStayApart)
{
    // Four facets (found by fuzzing) whose folded faces got their interior
    // point in line with the point chosen for their shared edge.
    TFileStream stream(std::string(QV_TEST_DATA_DIR) + "/folded-split-in-line.stl", fmOpenRead);
    std::unique_ptr<TQGM_BasicMesh> input = CreateBasicMeshFromSTLStream(stream, TProgressCallback());
    TQGM_BasicMesh result;
    // Unlike the files below, this one must come through: none of the chain's errors is accepted.
    EXPECT_EQ(CleanExactly(*input, result), "");
    EXPECT_TRUE(result.IsTopologySane());
    EXPECT_GT(result.GetFaceCount(), 0);
}

TEST(IntegerMeshRealFiles, BrokenFilesComeBackCleanOrRaiseTheChainsErrors)
{
    formatstest::TTempFolder folder;
    ASSERT_TRUE(folder.Valid());
    const std::vector<std::string> files = Files();
    // Six names are fixed, so at least ten must come from the directory. A missing data folder
    // stops the test here instead of leaving it with little to check.
    ASSERT_GE(files.size(), 16u);
    int32_t cleaned = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        TFileStream stream(file, fmOpenRead);
        std::unique_ptr<TQGM_BasicMesh> input = CreateBasicMeshFromSTLStream(stream, TProgressCallback());
        ASSERT_TRUE(input);
        // Closedness, volume and area are taken before the chain, which is handed this very mesh
        // and not a copy.
        const bool closed = input->IsClosed();
        double inputVolume, inputArea;
        VolumeAndArea(*input, inputVolume, inputArea);

        auto result = std::make_unique<TQGM_BasicMesh>();
        const std::string message = CleanExactly(*input, *result);
        if (!message.empty()) {
            EXPECT_EQ(ChainMessages().count(message), 1u) << message;
            continue;
        }
        ++cleaned;
        EXPECT_TRUE(result->IsTopologySane());
        if (closed) {
            EXPECT_TRUE(result->IsClosed());
        }
        const std::string written = folder.File("cleaned.stl");
        {
            // The block closes the writer before admesh opens the file.
            TSTLWriter writer(written);
            result->SaveToSTL(writer, nullptr, TProgressCallback());
            writer.Finish();
        }
        const TAdmesh after = RunAdmesh(written);
        ASSERT_TRUE(after.Ok);
        EXPECT_EQ(after.Degenerate, 0);
        if (closed) {
            const TAdmesh before = RunAdmesh(file);
            ASSERT_TRUE(before.Ok);
            double volume, area;
            VolumeAndArea(*result, volume, area);
            // Moving a surface by up to one grid step changes the volume by about its area times
            // that step: a cube of side 10 has area 600 and may differ by 0.6 from 1000. Absolute
            // values are compared because the faces may point inwards.
            EXPECT_LT(std::fabs(std::fabs(volume) - std::fabs(before.Volume)), inputArea * 0.001)
                << volume << " " << before.Volume;
        }
    }
    // Without this the test would pass even if each file ended in one of the accepted errors.
    EXPECT_GT(cleaned, 0);
}
