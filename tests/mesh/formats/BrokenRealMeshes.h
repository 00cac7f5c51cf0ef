#pragma once
// The broken meshes other programs wrote, for the repair tests: the CGAL
// demo meshes with holes (OFF, converted to STL by assimp) and the bad STL
// files of the OpenSCAD test data; and the live faces of a repaired mesh as
// binary STL for the peers that check the result.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

namespace formatstest {

inline bool PathExists(const std::string& Path)
{
    struct stat st{};
    return ::stat(Path.c_str(), &st) == 0;
}

// Name and STL path of each mesh that is installed; the OFF files are
// converted into Dir. A conversion that fails is a test failure.
inline std::vector<std::pair<std::string, std::string>> BrokenRealMeshes(TTempFolder& Dir)
{
    const char* const cgalArchive = "/usr/share/doc/libcgal-dev/data.tar.gz";
    const std::string openScadMisc = "/usr/share/openscad/testdata/scad/misc/";
    std::vector<std::pair<std::string, std::string>> files;
    if (PathExists(cgalArchive)) {
        for (const char* name :
             {"elephant-with-holes.off", "mech-holes-shark.off", "open_cube.off", "cube-ouvert.off", "holes.off"}) {
            const std::string member = std::string("data/meshes/") + name;
            if (RunProgram({"tar", "-xzf", cgalArchive, "-C", Dir.File(""), "--strip-components=2", member}, "",
                           "") != 0) {
                ADD_FAILURE() << "tar " << member;
                continue;
            }
            const std::string stl = Dir.File(std::string(name) + ".stl");
            if (RunProgram({"assimp", "export", Dir.File(name), stl}, "", "", nullptr) != 0) {
                ADD_FAILURE() << "assimp " << name;
                continue;
            }
            files.emplace_back(name, stl);
        }
    }
    for (const char* name : {"bad-stl-pcbvicebar.stl", "bad-stl-tardis.stl", "bad-stl-wing.stl"})
        if (PathExists(openScadMisc + name))
            files.emplace_back(name, openScadMisc + name);
    return files;
}

// The live faces as binary STL, corners as stored.
inline void WriteLiveFacesAsBinarySTL(TQGM_VirtualMesh& M, const std::string& Path)
{
    std::string out(80, '\0');
    std::memcpy(out.data(), "repaired", 8);
    uint32_t count = 0;
    std::string body;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        TVector3f n;
        GetFaceNormal(f, n);
        const float v[12] = {n.x, n.y, n.z, a->X, a->Y, a->Z, b->X, b->Y, b->Z, c->X, c->Y, c->Z};
        body.append(reinterpret_cast<const char*>(v), sizeof v);
        body.append(2, '\0');
        ++count;
    }
    out.append(reinterpret_cast<const char*>(&count), 4);
    out += body;
    WriteFile(Path, out);
}

} // namespace formatstest
