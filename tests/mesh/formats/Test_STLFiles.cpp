// STL files written by other programs: the sample parts of OpenCASCADE,
// counted against admesh, and the test files of OpenSCAD, among them empty,
// broken and unusual ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

extern char** environ;

namespace {

const char* const kOcctFolder = "/usr/share/opencascade/data/stl";
const char* const kOpenScadFolder = "/usr/share/openscad/testdata";

bool IsFolder(const std::string& Path)
{
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every *.stl below Folder (recursively), sorted.
void FindSTLFiles(const std::string& Folder, std::vector<std::string>& Out)
{
    DIR* d = ::opendir(Folder.c_str());
    if (d == nullptr)
        return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = Folder + "/" + name;
        if (IsFolder(path))
            FindSTLFiles(path, Out);
        else if (name.size() > 4 && LowerCaseASCII(name.substr(name.size() - 4)) == ".stl")
            Out.push_back(path);
    }
    ::closedir(d);
    std::sort(Out.begin(), Out.end());
}

// Runs a program with a fixed argument vector (no shell) and gathers its
// standard output; false when it could not be started or did not exit 0.
bool RunProgram(const std::vector<std::string>& Args, std::string& Output)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0)
            Output.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The original facet count admesh reports for a file, -1 when admesh cannot
// say.
int64_t AdmeshFacetCount(const std::string& Path)
{
    std::string out;
    // Only the exact check: the count of the file as read is all we need.
    if (!RunProgram({"admesh", "--exact", Path}, out))
        return -1;
    const size_t at = out.find("Number of facets");
    if (at == std::string::npos)
        return -1;
    const size_t colon = out.find(':', at);
    if (colon == std::string::npos)
        return -1;
    const size_t begin = out.find_first_of("0123456789", colon);
    const size_t end = out.find_first_not_of("0123456789", begin);
    int64_t n = -1;
    if (begin == std::string::npos || !TryStrToInt64(out.substr(begin, end - begin), n))
        return -1;
    return n;
}

bool AdmeshAvailable()
{
    std::string out;
    return RunProgram({"admesh", "--version"}, out);
}

// What reading a file gave: its form, facet count and mesh, or the error.
struct TOutcome {
    uint8_t Type = 2;
    int64_t FacetCount = -1;
    std::unique_ptr<TQGM_BasicMesh> Mesh;
    std::string Error;
};

TOutcome ReadSTL(const std::string& Path)
{
    TOutcome r;
    try {
        TUniCodeFileStream s(Path, fmOpenRead | fmShareDenyWrite);
        r.Type = GetSTLType(s);
        if (r.Type == 0) {
            TAsciiSTL parser(s, TAsciiSTL::TPercentageCallback());
            r.FacetCount = parser.FacetCount;
            r.Mesh = CreateBasicMeshFromAsciiSTL(parser, true, -1, TProgressCallback());
        } else {
            TSTLFile file(s);
            r.FacetCount = file.FacetCount;
            r.Mesh = CreateBasicMeshFromSTL(file, TProgressCallback());
        }
    } catch (const ESTLFileError& e) {
        r.Error = e.what();
    } catch (const EConvertError& e) {
        r.Error = e.what();
    }
    return r;
}

void ExpectSoundMesh(const TOutcome& R)
{
    ASSERT_TRUE(R.Mesh != nullptr);
    EXPECT_TRUE(R.Mesh->IsTopologySane());
    EXPECT_FALSE(R.Mesh->HasNullFaces());
    // Only collapsed triangles are dropped.
    EXPECT_LE(R.Mesh->GetFaceCount(), R.FacetCount);
    EXPECT_LE(R.Mesh->GetNodeCount(), 3 * R.FacetCount);
}

TEST(STLFiles, OpenCascadeSamplesHaveTheFacetCountsOfAdmesh)
{
    if (!IsFolder(kOcctFolder))
        GTEST_SKIP() << "the OpenCASCADE sample parts are not installed (" << kOcctFolder << ", package occt-misc)";
    if (!AdmeshAvailable())
        GTEST_SKIP() << "admesh is not installed (package admesh)";
    std::vector<std::string> files;
    FindSTLFiles(kOcctFolder, files);
    ASSERT_FALSE(files.empty());
    int ascii = 0, binary = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const int64_t expected = AdmeshFacetCount(path);
        ASSERT_GT(expected, 0) << "admesh gave no facet count";
        const TOutcome r = ReadSTL(path);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.FacetCount, expected);
        ExpectSoundMesh(r);
        EXPECT_GT(r.Mesh->GetFaceCount(), 0);
        (r.Type == 0 ? ascii : binary) += 1;
    }
    // The samples hold both forms.
    EXPECT_GT(ascii, 0);
    EXPECT_GT(binary, 0);
}

TEST(STLFiles, OpenScadTestFilesLoadOrFailClearly)
{
    if (!IsFolder(kOpenScadFolder))
        GTEST_SKIP() << "the OpenSCAD test files are not installed (" << kOpenScadFolder
                     << ", package openscad-testing-data)";
    std::vector<std::string> files;
    FindSTLFiles(kOpenScadFolder, files);
    ASSERT_FALSE(files.empty());
    // The files whose outcome is fixed: facet count, or the error. Every
    // other file must load with the count admesh reads.
    struct TKnown {
        int64_t Facets;
        const char* Error;
    };
    const std::map<std::string, TKnown> known = {
        {"stl/empty.stl", {-1, "Invalid STL File..."}},
        {"stl/empty2.stl", {0, ""}},
        {"stl/invalidvertex.stl", {-1, "\"blah\" is not a valid floating point value"}},
        // A fourth vertex in a facet.
        {"stl/toomanyvertices.stl", {-1, "Invalid ASCII STL File"}},
        // A control character among the first bytes: not text, and its size
        // fits no facet count.
        {"stl/unparseable.stl", {-1, "Invalid STL File..."}},
        {"stl/adns2610_dev_circuit_inv.stl", {900, ""}},
        // Binary, with a header that begins with "solid".
        {"scad/3D/features/import_bin_solid.stl", {46, ""}},
        {"scad/bugs/issue1580-zero-area-triangle.stl", {14, ""}},
    };
    const bool admesh = AdmeshAvailable();
    int counted = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const TOutcome r = ReadSTL(path);
        const std::string rel = path.substr(std::string(kOpenScadFolder).size() + 1);
        const auto k = known.find(rel);
        if (k != known.end()) {
            EXPECT_EQ(r.Error, k->second.Error);
            if (k->second.Error[0] == '\0') {
                EXPECT_EQ(r.FacetCount, k->second.Facets);
            }
        } else {
            EXPECT_EQ(r.Error, "");
            if (admesh) {
                EXPECT_EQ(r.FacetCount, AdmeshFacetCount(path));
                ++counted;
            }
        }
        if (r.Error.empty())
            ExpectSoundMesh(r);
        else
            EXPECT_TRUE(r.Mesh == nullptr);
    }
    if (!admesh)
        std::cout << "admesh is not installed: facet counts of the other files not compared\n";
    else
        EXPECT_GT(counted, 0);
}

} // namespace
