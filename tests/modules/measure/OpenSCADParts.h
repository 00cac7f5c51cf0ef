/*
 * Runs the openscad program on a script and loads the STL it writes as a mesh. TOpenSCADFolder
 * owns one temporary folder: the constructor makes it, Part adds a script and its output for each
 * call, and the destructor removes both kinds of file and then the folder. A failure to make the
 * folder or to run the program shows as nullptr from Part, so callers have to check for it.
 */
#pragma once
// Parts written by OpenSCAD into a temporary folder and read back as STL,
// for tests that work on real tessellations.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

extern char** environ;

namespace scadtest {

class TOpenSCADFolder {
public:
    TOpenSCADFolder()
    {
        char dir[] = "/tmp/qv_scad_XXXXXX";
        if (mkdtemp(dir) != nullptr)
            FDir = dir;
    }
    ~TOpenSCADFolder()
    {
        // rmdir takes only an empty folder, so the files go first. Removing one that was never
        // written just fails.
        for (const std::string& f : FFiles)
            std::remove(f.c_str());
        if (!FDir.empty())
            rmdir(FDir.c_str());
    }
    // A copy would delete the same folder a second time, while the first owner still uses it.
    TOpenSCADFolder(const TOpenSCADFolder&) = delete;
    TOpenSCADFolder& operator=(const TOpenSCADFolder&) = delete;

    // The part of the script, or nullptr when openscad is not there.
    std::unique_ptr<TQGM_BasicMesh> Part(const std::string& Name, const std::string& Script)
    {
        if (FDir.empty())
            return nullptr;
        const std::string scad = FDir + "/" + Name + ".scad", stl = FDir + "/" + Name + ".stl";
        // Both names are noted before the files exist, so they are cleaned up after an early
        // return too.
        FFiles.push_back(scad);
        FFiles.push_back(stl);
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before openscad starts.
        std::ofstream(scad) << Script;
        std::vector<std::string> args{"openscad", "-o", stl, scad};
        // argv points into the strings of args, which must not change or go away before the spawn.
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
        // A program that cannot be started may also show up here, as exit status 127, instead of
        // as an error from posix_spawnp.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return nullptr;
        TFileStream s(stl, fmOpenRead);
        return CreateBasicMeshFromSTLStream(s, {});
    }

private:
    std::string FDir;
    std::vector<std::string> FFiles;
};

} // namespace scadtest
