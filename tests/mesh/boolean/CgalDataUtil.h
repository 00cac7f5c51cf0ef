/*
 * Supplies test meshes by running external tools and parsing text. A TempFolder owns a fresh
 * directory for its lifetime, Extract unpacks chosen archive members into it, and ReadOff turns
 * one unpacked file into points and triangles that ScaleTo60 then resizes in place. The folder
 * must outlive the reading of its files, since its destructor deletes them. Failures come back as
 * false or as an empty Path, so callers check each step before the next.
 */
#pragma once
// The CGAL example meshes for the integer-mesh tests: extracted from the
// libcgal-demo tarball into a temporary folder, read as plain OFF (polygons
// as fans) and scaled to a 60 mm box.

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

#include "foundation/math/Unit_VectorTypes.h"
#include "tests/mesh/model/MeshTestUtil.h"

extern char** environ;

namespace cgaldata {

inline constexpr const char* CgalData = "/usr/share/doc/libcgal-dev/data.tar.gz";

struct TempFolder {
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qv-intmesh-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
        buf.push_back(0);
        // On failure Path stays empty, which callers can test and which makes the destructor
        // remove nothing.
        if (mkdtemp(buf.data()) != nullptr)
            Path = buf.data();
    }
    ~TempFolder()
    {
        if (!Path.empty()) {
            // Only what the test extracted lies below the folder.
            std::vector<std::string> args = {"rm", "-r", "--", Path};
            // The pointers refer into the strings of args, so args must stay unchanged until the
            // spawn.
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

inline bool Extract(const std::string& Folder, const std::vector<std::string>& Members)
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
    // The exit code means something only after a normal exit, hence the order; a tar that reports
    // an error gives false.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Plain OFF: header, counts, vertices, polygons (fans); every count and
// index checked against what the file holds.
inline bool ReadOff(const std::string& Path, std::vector<TVector3f>& P, std::vector<meshtest::Tri>& T)
{
    std::ifstream in(Path);
    std::vector<std::string> tokens;
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find returns npos and min keeps the whole line.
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
        // The position advances only when the whole token was a number: "3.5" stops at the dot and
        // fails.
        return *end == 0 && end != tokens[pos++].c_str();
    };
    if (tokens.empty() || tokens[pos++] != "OFF")
        return false;
    long long nv, nf, ne;
    // The coordinate loop below has no bounds check of its own and relies on this one.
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
        // A pentagon 0..4 gives (0,1,2), (0,2,3), (0,3,4). Triangles are appended, so T should
        // arrive empty.
        for (size_t j = 1; j + 1 < idx.size(); ++j)
            T.push_back({static_cast<int>(idx[0]), static_cast<int>(idx[j]), static_cast<int>(idx[j + 1])});
    }
    return true;
}

// Into the box [0, 60] on the longest side.
inline void ScaleTo60(std::vector<TVector3f>& P)
{
    // Starting from the first point requires a non-empty P.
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

} // namespace cgaldata
