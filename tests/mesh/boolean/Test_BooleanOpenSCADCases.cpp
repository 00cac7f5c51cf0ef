// The union, difference and intersection cases of OpenSCAD's test data.
// Each top-level case is split into its children; openscad writes every
// child and its own result as STL, our runner combines the children, and
// our result must be closed with the volume admesh measures on OpenSCAD's
// result. openscad and admesh are test-only tools (scripts/install-deps.sh).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/boolean/CgalDataUtil.h"

extern char** environ;

namespace {

constexpr const char* Features = "/usr/share/openscad/testdata/scad/3D/features/";

// Runs Args with stdout and stderr into Output; the exit code, -1 when the
// program could not start.
int Spawn(std::vector<std::string> Args, const std::string& Output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (std::string& a : Args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string ReadAll(const std::string& Path)
{
    std::ifstream in(Path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& Path, const std::string& Text) { std::ofstream(Path) << Text; }

// ASCII STL as written by openscad; equal coordinates become one node.
bool ReadAsciiStl(const std::string& Path, TQGM_BasicMesh& Mesh)
{
    std::ifstream in(Path);
    std::vector<TVector3f> p;
    std::vector<meshtest::Tri> t;
    std::map<std::tuple<float, float, float>, int> index;
    std::string word;
    std::vector<int> corners;
    while (in >> word) {
        if (word != "vertex")
            continue;
        float x, y, z;
        if (!(in >> x >> y >> z))
            return false;
        auto [it, fresh] = index.emplace(std::make_tuple(x, y, z), static_cast<int>(p.size()));
        if (fresh)
            p.push_back({x, y, z});
        corners.push_back(it->second);
        if (corners.size() == 3) {
            t.push_back({corners[0], corners[1], corners[2]});
            corners.clear();
        }
    }
    if (!corners.empty() || t.empty())
        return false;
    meshtest::AddTriangles(Mesh, p, t);
    return true;
}

struct TCase {
    std::string Prefix;                // the transform before the operation
    uint8_t Operation;                 // 0 union, 1 difference, 2 intersection
    std::vector<std::string> Children; // one statement each
    std::string Text;                  // the whole case
};

// The top-level statements of Source that are one of the three operations.
std::vector<TCase> ParseCases(std::string Source)
{
    // Comments out.
    std::string text;
    for (size_t i = 0; i < Source.size(); ++i) {
        if (Source.compare(i, 2, "//") == 0) {
            while (i < Source.size() && Source[i] != '\n')
                ++i;
        }
        if (i < Source.size())
            text += Source[i];
    }
    std::vector<TCase> cases;
    size_t start = 0;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        depth += (c == '(' || c == '[' || c == '{') ? 1 : (c == ')' || c == ']' || c == '}') ? -1 : 0;
        if (depth != 0 || (c != ';' && c != '}'))
            continue;
        const std::string statement = text.substr(start, i + 1 - start);
        start = i + 1;
        static const char* const Names[] = {"union", "difference", "intersection"};
        for (uint8_t op = 0; op < 3; ++op) {
            // The operation at the outer level: the name followed by "(".
            size_t at = std::string::npos;
            for (size_t k = statement.find(Names[op]); k != std::string::npos;
                 k = statement.find(Names[op], k + 1)) {
                const size_t after = statement.find_first_not_of(" \t\n", k + std::strlen(Names[op]));
                if (after != std::string::npos && statement[after] == '(' &&
                    (k == 0 || !std::isalnum(static_cast<unsigned char>(statement[k - 1])))) {
                    at = k;
                    break;
                }
            }
            if (at == std::string::npos)
                continue;
            TCase cs;
            cs.Prefix = statement.substr(0, at);
            cs.Operation = op;
            cs.Text = statement;
            const size_t open = statement.find('{', at);
            if (open != std::string::npos) {
                const std::string body = statement.substr(open + 1, statement.rfind('}') - open - 1);
                int d = 0;
                size_t from = 0;
                for (size_t k = 0; k < body.size(); ++k) {
                    const char b = body[k];
                    d += (b == '(' || b == '[' || b == '{') ? 1 : (b == ')' || b == ']' || b == '}') ? -1 : 0;
                    if (d == 0 && b == ';') {
                        const std::string child = body.substr(from, k + 1 - from);
                        if (child.find_first_not_of(" \t\n;") != std::string::npos)
                            cs.Children.push_back(child);
                        from = k + 1;
                    }
                }
            }
            cases.push_back(cs);
            break;
        }
    }
    return cases;
}

// A statement that makes no geometry (echo) is Ignored; a 2D child is
// ignored by a union or a difference, while an intersection with it is
// empty, as openscad does it.
enum class TChild { Solid, Empty, Ignored };

// Volume admesh reports for an STL file.
bool AdmeshVolume(const std::string& Stl, const std::string& Output, double& Volume)
{
    if (Spawn({"admesh", Stl}, Output) != 0)
        return false;
    const std::string text = ReadAll(Output);
    const size_t at = text.find("Volume   :");
    if (at == std::string::npos)
        return false;
    Volume = std::strtod(text.c_str() + at + 10, nullptr);
    return true;
}

class BooleanOpenSCADCases : public ::testing::TestWithParam<const char*> {
protected:
    cgaldata::TempFolder Folder;
};

TEST_P(BooleanOpenSCADCases, ClosedWithOpenSCADsVolume)
{
    const std::string source = ReadAll(std::string(Features) + GetParam());
    ASSERT_FALSE(source.empty()) << "openscad-testing-data is not installed";
    ASSERT_FALSE(Folder.Path.empty());
    const std::vector<TCase> cases = ParseCases(source);
    ASSERT_GE(cases.size(), 6u);
    int solved = 0;
    for (size_t c = 0; c < cases.size(); ++c) {
        const TCase& cs = cases[c];
        SCOPED_TRACE(cs.Text);
        const std::string base = Folder.Path + "/case" + std::to_string(c);
        const std::string log = base + ".log";
        // OpenSCAD's result; no file when it is empty.
        WriteAll(base + ".scad", cs.Text);
        const int rc = Spawn({"openscad", "-o", base + ".stl", base + ".scad"}, log);
        ASSERT_GE(rc, 0) << "openscad is not installed";
        double expected = 0;
        // Solids that only touch give a file without facets.
        const bool empty = rc != 0 || ReadAll(log).find("top level object is empty") != std::string::npos ||
                           ReadAll(base + ".stl").find("facet") == std::string::npos;
        if (!empty) {
            ASSERT_TRUE(AdmeshVolume(base + ".stl", log, expected)) << ReadAll(log);
        }
        // The children: solids, empty solids and what a 3D operation ignores.
        std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
        std::vector<TChild> kinds;
        for (size_t k = 0; k < cs.Children.size(); ++k) {
            const std::string& child = cs.Children[k];
            const std::string name = base + "_" + std::to_string(k);
            if (child.find_first_not_of(" \t\n") == child.find("echo")) {
                kinds.push_back(TChild::Ignored);
                meshes.emplace_back();
                continue;
            }
            WriteAll(name + ".scad", cs.Prefix.empty() ? child : cs.Prefix + "{" + child + "}");
            const int r = Spawn({"openscad", "-o", name + ".stl", name + ".scad"}, name + ".log");
            const std::string out = ReadAll(name + ".log");
            auto m = std::make_unique<TQGM_BasicMesh>();
            if (r == 0 && ReadAsciiStl(name + ".stl", *m))
                kinds.push_back(TChild::Solid);
            else if (out.find("not a 3D object") != std::string::npos && cs.Operation != 2)
                kinds.push_back(TChild::Ignored);
            else
                kinds.push_back(TChild::Empty);
            meshes.push_back(kinds.back() == TChild::Solid ? std::move(m) : nullptr);
        }
        // Our operands: an empty first solid of a difference, or any empty
        // solid of an intersection, leaves nothing.
        std::vector<TBooleanOperand> operands;
        bool nothing = true;
        for (size_t k = 0; k < kinds.size(); ++k) {
            if (kinds[k] == TChild::Ignored)
                continue;
            const bool first = operands.empty() && nothing;
            if (kinds[k] == TChild::Empty) {
                if (cs.Operation == 2 || (cs.Operation == 1 && first)) {
                    operands.clear();
                    break;
                }
                continue;
            }
            nothing = false;
            operands.push_back({meshes[k].get(), nullptr, uint8_t(cs.Operation == 1 && !first ? 2 : 1)});
        }
        if (operands.empty()) {
            EXPECT_TRUE(empty);
            continue;
        }
        // 2^-10 mm: the grid takes a coordinate's floor, and on a grid of
        // 0.001f whole millimetres land one step low (10 / 0.001f is just
        // below 10000), which alone costs a 10 mm cube 3e-4 of its volume.
        TBooleanRunOptions o;
        o.GridUnit = 0.0009765625f;
        TBooleanRunResult r = RunBooleanOperation(operands, cs.Operation, o);
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        ASSERT_NE(r.Mesh, nullptr);
        if (empty) {
            EXPECT_EQ(r.Mesh->GetFaceCount(), 0);
            continue;
        }
        int32_t majority = 0, minority = 0;
        EXPECT_TRUE(r.Mesh->IsClosedMesh());
        EXPECT_TRUE(r.Mesh->GetShellStatistics(majority, minority, true) && minority == 0);
        float volume = 0, area = 0;
        r.Mesh->GetVolumeAndArea(volume, area, nullptr);
        // Every coordinate goes to the grid by its floor, less than one
        // step per axis, which a thin solid feels more than 1e-4 of its
        // volume: the slab 0.01 mm thick loses up to 1e-3 mm of it.
        EXPECT_NEAR(volume, expected, 1e-4 * expected + area * o.GridUnit);
        ++solved;
    }
    // Most cases have a solid result.
    EXPECT_GE(solved, 4);
}

INSTANTIATE_TEST_SUITE_P(Features, BooleanOpenSCADCases,
                         ::testing::Values("union-tests.scad", "difference-tests.scad", "intersection-tests.scad"),
                         [](const ::testing::TestParamInfo<const char*>& I) {
                             std::string n = I.param;
                             return n.substr(0, n.find('-'));
                         });

} // namespace
