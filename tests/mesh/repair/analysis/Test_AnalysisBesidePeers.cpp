// The standard analysis of real meshes written by other programs beside two
// independent tools: admesh (facets, parts, volume) and the GTS tools
// (points, edges, triangles, boundary edges, triangles per edge and whether
// the surface is a closed orientable manifold). The meshes: every STL of the
// OpenCASCADE sample data, CGAL demo meshes converted to STL by assimp, and
// the broken STL files of the OpenSCAD test data.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis_Default.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

using namespace formatstest;

namespace {

bool Exists(const std::string& Path)
{
    struct stat st{};
    return ::stat(Path.c_str(), &st) == 0;
}

std::vector<std::string> STLFilesIn(const std::string& Folder)
{
    std::vector<std::string> r;
    if (DIR* d = ::opendir(Folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".stl") == 0)
                r.push_back(Folder + n);
        }
        ::closedir(d);
    }
    std::sort(r.begin(), r.end());
    return r;
}

// The number after Label and the colon (or "=") that follows it; NaN when
// the label is missing.
double NumberAfter(const std::string& Text, const std::string& Label)
{
    const size_t at = Text.find(Label);
    if (at == std::string::npos)
        return std::nan("");
    size_t p = at + Label.size();
    while (p < Text.size() && (Text[p] == ' ' || Text[p] == ':' || Text[p] == '='))
        ++p;
    return std::strtod(Text.c_str() + p, nullptr);
}

// Runs the program with standard input from InputFile and answers its exit
// code (-1 when it did not run); what it writes to standard error goes into
// Error (the GTS checker prints its statistics there).
int RunForErrorOutput(const std::vector<std::string>& Args, const std::string& InputFile, std::string& Error)
{
    int Pipe[2] = {-1, -1};
    if (::pipe2(Pipe, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, InputFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDERR_FILENO);
    std::vector<char*> Argv;
    for (const std::string& A : Args)
        Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    pid_t Pid = 0;
    const int Rc = ::posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    if (Rc != 0) {
        ::close(Pipe[0]);
        return -1;
    }
    char Buf[4096];
    for (ssize_t N; (N = ::read(Pipe[0], Buf, sizeof Buf)) != 0;) {
        if (N > 0)
            Error.append(Buf, static_cast<size_t>(N));
        else if (errno != EINTR)
            break;
    }
    ::close(Pipe[0]);
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// The live faces as binary STL, corners as the reader left them (it welds
// points closer than its grid, which the peers do not), so that the peers
// see the very mesh that was analysed.
void WriteBinarySTL(TQGM_VirtualMesh& M, const std::string& Path)
{
    std::string out(80, '\0');
    uint32_t count = 0;
    std::string body;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        const float v[12] = {0, 0, 0, a->X, a->Y, a->Z, b->X, b->Y, b->Z, c->X, c->Y, c->Z};
        body.append(reinterpret_cast<const char*>(v), sizeof v);
        body.append(2, '\0');
        ++count;
    }
    out.append(reinterpret_cast<const char*>(&count), 4);
    out += body;
    WriteFile(Path, out);
}

struct TPeerFile {
    std::string Name;
    std::string Path;
};

} // namespace

TEST(AnalysisBesidePeers, RealAndBrokenMeshesAgreeWithAdmeshAndGts)
{
    RegisterMeshAnalysisClasses();
    TTempFolder dir;
    ASSERT_TRUE(dir.Valid());
    std::vector<TPeerFile> files;
    for (const std::string& p : STLFilesIn("/usr/share/opencascade/data/stl/"))
        files.push_back({p.substr(p.rfind('/') + 1), p});
    const char* const cgal = "/usr/share/doc/libcgal-dev/data.tar.gz";
    if (Exists(cgal)) {
        for (const char* name : {"elephant-with-holes.off", "mech-holes-shark.off", "cube-ouvert.off", "blobby_3cc.off",
                                 "cross.off", "hedra_open.off", "double-torus-example.off", "knot1.off"}) {
            const std::string member = std::string("data/meshes/") + name;
            if (RunProgram({"tar", "-xzf", cgal, "-C", dir.File(""), "--strip-components=2", member}, "", "") != 0)
                continue;
            const std::string stl = dir.File(std::string(name) + ".stl");
            ASSERT_EQ(RunProgram({"assimp", "export", dir.File(name), stl}, "", "", nullptr), 0) << "assimp " << name;
            files.push_back({name, stl});
        }
    }
    for (const std::string& p : STLFilesIn("/usr/share/openscad/testdata/stl/"))
        files.push_back({p.substr(p.rfind('/') + 1), p});
    for (const char* name : {"bad-stl-pcbvicebar.stl", "bad-stl-tardis.stl", "bad-stl-wing.stl"}) {
        const std::string p = std::string("/usr/share/openscad/testdata/scad/misc/") + name;
        if (Exists(p))
            files.push_back({name, p});
    }
    if (files.empty())
        GTEST_SKIP() << "needs occt-misc, libcgal-demo and openscad-testing-data";

    int compared = 0, closedCompared = 0, manifoldCompared = 0;
    for (const TPeerFile& f : files) {
        SCOPED_TRACE(f.Name);
        std::unique_ptr<TQGM_BasicMesh> basic;
        try {
            TUniCodeFileStream s(f.Path, fmOpenRead | fmShareDenyWrite);
            basic = CreateBasicMeshFromSTLStream(s, TProgressCallback());
        } catch (const std::exception& e) {
            std::printf("%-28s not read: %s\n", f.Name.c_str(), e.what());
            continue; // the unreadable ones of the broken set
        }
        if (!basic || basic->GetFaceCount() == 0) {
            std::printf("%-28s empty\n", f.Name.c_str());
            continue;
        }
        const std::string written = dir.File(f.Name + ".analysed.stl");
        WriteBinarySTL(*basic, written);
        std::unique_ptr<TQGM_VirtualMesh> mesh = std::move(basic);
        TQGM_MeshManagerEntry* entry = GlobalMeshManager->AddMesh(std::move(mesh), nullptr, false);
        TModuleOptionMeshContainer container;
        container.AddEntry(TUUID::CreateNew(), entry, *TMMatrix::Create());
        TModuleOption_PartAnalysis option(container, nullptr);
        TMeshAnalysis* a = option.GetAnalyzer().AddAnalysis(TMeshAnalysis_Default::AnalysisClass());
        a->Execute({});
        const int facets = static_cast<int>(a->GetResult("facecount"));
        const bool closed = a->GetResult("isclosed") != 0.0f;
        const bool orientable = a->GetResult("isorientable") != 0.0f;
        const int flipped = static_cast<int>(a->GetResult("flippedtrianglecount"));

        // admesh: exact edge matching, normal directions (so that it counts
        // its parts) and normal values (its volume uses the normals).
        std::string report;
        ASSERT_EQ(RunProgram({"admesh", "-e", "-d", "-v", written}, "", "", &report), 0) << "admesh";
        const double adFacets = NumberAfter(report, "Number of facets");
        const double adParts = NumberAfter(report, "Number of parts");
        const double adVolume = NumberAfter(report, "Volume");
        EXPECT_EQ(facets, adFacets);
        // On the original file admesh drops only facets with a repeated
        // corner; the reader also welds points its grid cannot tell apart.
        std::string original;
        ASSERT_EQ(RunProgram({"admesh", "-e", f.Path}, "", "", &original), 0) << "admesh";
        EXPECT_LE(facets, NumberAfter(original, "Number of facets") - NumberAfter(original, "Degenerate facets"));
        if (closed && orientable && flipped == 0) {
            EXPECT_NEAR(a->GetResult("volume"), adVolume, 1e-5 * std::fabs(adVolume));
            ++closedCompared;
        }

        // GTS: stl2gts merges equal points as the reader does.
        const std::string gts = dir.File(f.Name + ".gts");
        if (RunProgram({"stl2gts"}, written, gts) != 0) {
            // stl2gts gives up on facets with a repeated corner.
            std::printf("%-28s stl2gts failed; admesh only\n", f.Name.c_str());
            ++compared;
            continue;
        }
        std::string stats;
        const int rc = RunForErrorOutput({"gtscheck", "-v"}, gts, stats);
        ASSERT_GE(rc, 0);
        ASSERT_NE(rc, 1) << "stl2gts wrote no valid GTS file";
        // The checker's statistics come before its own verdict; a
        // self-intersecting surface is followed by a second block of the
        // intersecting faces.
        stats = stats.substr(0, stats.find("gtscheck:"));
        const double gtsBoundary = NumberAfter(stats, "boundary edges");
        const double gtsNonManifold = NumberAfter(stats, "non-manifold edges");
        // 2: not an orientable manifold, which for the checker means one
        // oriented consistently as stored; a border is allowed there.
        const bool gtsClosedOriented = rc != 2 && gtsBoundary == 0 && gtsNonManifold == 0;
        EXPECT_EQ(closed && orientable && flipped == 0, gtsClosedOriented) << stats;
        EXPECT_EQ(a->GetResult("nodecount"), NumberAfter(stats, "# vertices")) << stats;
        EXPECT_EQ(facets, NumberAfter(stats, "faces:")) << stats;
        // At a point pair of three or more facets the mesh keeps one edge per
        // facet side where GTS keeps one edge; edges, borders and parts are
        // compared on meshes without such pairs.
        if (gtsNonManifold == 0 && NumberAfter(stats, "duplicate edges") == 0) {
            EXPECT_EQ(a->GetResult("edgecount"), NumberAfter(stats, "edges:")) << stats;
            EXPECT_EQ(a->GetResult("boundaryedges"), gtsBoundary) << stats;
            EXPECT_EQ(closed, gtsBoundary == 0);
            const size_t fpe = stats.find("faces per edge");
            EXPECT_NEAR(a->GetResult("trianglesperedge_mean"), NumberAfter(stats.substr(fpe), "mean"), 1e-4) << stats;
            const size_t epv = stats.find("edges per vertex");
            EXPECT_NEAR(a->GetResult("edgesperpoint_mean"), NumberAfter(stats.substr(epv), "mean"), 1e-4) << stats;
            EXPECT_EQ(a->GetResult("edgesperpoint_max"), NumberAfter(stats.substr(epv), "max")) << stats;
            EXPECT_EQ(a->GetResult("shellcount"), adParts);
            ++manifoldCompared;
        }
        std::printf("%-28s facets %7d parts %3.0f closed %d orientable %d flipped %5d holes %4.0f volume %.6g / "
                    "admesh %.6g gtscheck %d\n",
                    f.Name.c_str(), facets, adParts, closed, orientable, flipped, a->GetResult("holecount"),
                    a->GetResult("volume"), adVolume, rc);
        ::unlink(gts.c_str());
        ::unlink(written.c_str());
        ++compared;
    }
    EXPECT_GE(compared, 15);
    EXPECT_GE(closedCompared, 5);
    EXPECT_GE(manifoldCompared, 10);
}
