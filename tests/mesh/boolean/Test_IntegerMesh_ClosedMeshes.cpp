// The exact volume of closed meshes must survive degenerate-face removal:
// nodes never move, so only the connectivity may change. The meshes come
// from the CGAL example data, scaled to a 60 mm box and put on the 0.001 mm
// grid.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "tests/mesh/boolean/IntegerMeshTestUtil.h"

extern char** environ;

using namespace intmeshtest;

namespace {

constexpr const char* CgalData = "/usr/share/doc/libcgal-dev/data.tar.gz";

struct TempFolder {
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qv-intmesh-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()) != nullptr)
            Path = buf.data();
    }
    ~TempFolder()
    {
        if (!Path.empty()) {
            // Only what the test extracted lies below the folder.
            std::vector<std::string> args = {"rm", "-r", "--", Path};
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid;
            if (posix_spawnp(&pid, "rm", nullptr, nullptr, argv.data(), environ) == 0) {
                int status = 0;
                waitpid(pid, &status, 0);
            }
        }
    }
    std::string Path;
};

bool Extract(const std::string& Folder, const std::vector<std::string>& Members)
{
    std::vector<std::string> args = {"tar", "-x", "-z", "-f", CgalData, "-C", Folder, "--"};
    args.insert(args.end(), Members.begin(), Members.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "tar", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Plain OFF: header, counts, vertices, polygons (fans); every count and
// index checked against what the file holds.
bool ReadOff(const std::string& Path, std::vector<TVector3f>& P, std::vector<meshtest::Tri>& T)
{
    std::ifstream in(Path);
    std::vector<std::string> tokens;
    std::string line;
    while (std::getline(in, line)) {
        line.resize(std::min(line.size(), line.find('#')));
        std::istringstream words(line);
        std::string w;
        while (words >> w)
            tokens.push_back(w);
    }
    size_t pos = 0;
    auto integer = [&](long long& v) {
        if (pos >= tokens.size())
            return false;
        char* end = nullptr;
        v = std::strtoll(tokens[pos].c_str(), &end, 10);
        return *end == 0 && end != tokens[pos++].c_str();
    };
    if (tokens.empty() || tokens[pos++] != "OFF")
        return false;
    long long nv, nf, ne;
    if (!integer(nv) || !integer(nf) || !integer(ne) || nv < 0 || nf < 0 ||
        static_cast<size_t>(nv) * 3 + pos > tokens.size())
        return false;
    P.resize(static_cast<size_t>(nv));
    for (TVector3f& v : P)
        for (int k = 0; k < 3; ++k)
            v[k] = std::strtof(tokens[pos++].c_str(), nullptr);
    for (long long f = 0; f < nf; ++f) {
        long long k;
        if (!integer(k) || k < 3 || static_cast<size_t>(k) > tokens.size() - pos)
            return false;
        std::vector<long long> idx(static_cast<size_t>(k));
        for (long long& i : idx)
            if (!integer(i) || i < 0 || i >= nv)
                return false;
        for (size_t j = 1; j + 1 < idx.size(); ++j)
            T.push_back({static_cast<int>(idx[0]), static_cast<int>(idx[j]), static_cast<int>(idx[j + 1])});
    }
    return true;
}

// Into the box [0, 60] on the longest side.
void ScaleTo60(std::vector<TVector3f>& P)
{
    TVector3f lo = P[0], hi = P[0];
    for (const TVector3f& v : P)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    const float size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    for (TVector3f& v : P)
        for (int k = 0; k < 3; ++k)
            v[k] = (v[k] - lo[k]) * (60.0f / size);
}

// Moves the third node of every 37th face onto its first edge: exactly
// onto a grid point inside the edge where one exists (a cap), else onto
// the edge's first node (a needle that merging turns into a zero-length
// edge). The mesh stays closed; its faces around the moved nodes become
// degenerate.
void MakeNeedlesAndCaps(TIntegerMesh& M)
{
    for (int32_t i = 0; i < M.FaceCount(); i += 37) {
        TIntegerNode *a, *b, *c;
        IntegerFaceNodes(M.GetFace(i), a, b, c);
        const TInt32Vector d = Int32VectorSub(b->Position(), a->Position());
        const int64_t g = Int64GreatestCommonDivisor(
            Int64GreatestCommonDivisor(std::llabs(d.x), std::llabs(d.y)), std::llabs(d.z));
        if (g == 0)
            continue; // already a needle
        const int64_t k = g / 2;
        c->X = a->X + static_cast<int32_t>(d.x / g * k);
        c->Y = a->Y + static_cast<int32_t>(d.y / g * k);
        c->Z = a->Z + static_cast<int32_t>(d.z / g * k);
    }
}

} // namespace

TEST(IntegerMeshClosedMeshes, DegenerateFaceRemovalKeepsTheExactVolume)
{
    const std::vector<std::string> members = {
        "data/meshes/cube.off", "data/meshes/elephant.off",
        "data/meshes/eight.off",  "data/meshes/blobby.off",         "data/meshes/fandisk.off",
        "data/meshes/sphere.off", "data/meshes/double-torus-example.off", "data/meshes/knot1.off", "data/meshes/tripod.off", "data/meshes/cross.off", "data/meshes/oblong.off",
        "data/meshes/anchor.off"};
    TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    ASSERT_TRUE(Extract(folder.Path, members));
    int32_t tested = 0;
    int32_t degenerate = 0;
    int32_t flips = 0;
    for (const std::string& member : members) {
        SCOPED_TRACE(member);
        std::vector<TVector3f> p;
        std::vector<meshtest::Tri> t;
        ASSERT_TRUE(ReadOff(folder.Path + "/" + member, p, t));
        ScaleTo60(p);
        auto basic = meshtest::MeshOf(p, t);
        {
            // Short edges, so that the moves below keep every edge far below
        // the grid's 31999 units.
            TQGM_Mesh_Advanced advanced(basic.get(), false);
            advanced.SplitLongEdges(nullptr, 10.0f);
        }
        TIntegerMesh im(*basic, 0.001f, false);
        EXPECT_TRUE(IsClosed(im));
        if (!IsClosed(im))
            continue;
        MakeNeedlesAndCaps(im);
        const __int128 before = SixVolume(im);
        ASSERT_NE(before, 0);
        for (int32_t i = 0; i < im.FaceCount(); ++i)
            degenerate += IntegerFaceIsDegenerate(im.GetFace(i)) ? 1 : 0;
        im.RemoveDegenerateFaces();
        flips += im.FlipCount();
        EXPECT_EQ(SixVolume(im), before);
        EXPECT_FALSE(im.HasDegenerateFaces());
        EXPECT_TRUE(im.IsSane());
        EXPECT_TRUE(IsClosed(im));
        ++tested;
    }
    EXPECT_EQ(tested, static_cast<int32_t>(members.size()));
    // The grid makes some faces of these meshes degenerate: the removal had
    // work to do.
    EXPECT_GT(degenerate, 0);
    EXPECT_GT(flips, 0);
}
