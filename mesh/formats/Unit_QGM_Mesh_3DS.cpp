#include "mesh/formats/Unit_QGM_Mesh_3DS.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mesh/formats/Unit_Lib3DS.h"
#include "mesh/model/Unit_QGM_MeshBuilder.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"

namespace {

// lib3ds's file, freed however the reader leaves.
class TLoaded3DSFile {
public:
    TLoaded3DSFile(TLib3DS& ALibrary, Lib3dsFile* AFile) : FLibrary(ALibrary), FFile(AFile) {}
    ~TLoaded3DSFile()
    {
        if (FFile != nullptr)
            FLibrary.lib3ds_file_free(FFile);
    }
    TLoaded3DSFile(const TLoaded3DSFile&) = delete;
    TLoaded3DSFile& operator=(const TLoaded3DSFile&) = delete;
    Lib3dsFile* Get() const { return FFile; }

private:
    TLib3DS& FLibrary;
    Lib3dsFile* FFile;
};

// The processor time the check of a file may take: lib3ds reads far faster
// than a second per 8 MiB, so a file that needs more is one it loops on.
rlim_t CheckSecondsFor(const std::string& FileName)
{
    struct stat St {};
    const int64_t Size = ::stat(FileName.c_str(), &St) == 0 ? static_cast<int64_t>(St.st_size) : 0;
    return static_cast<rlim_t>(2 + Size / (int64_t{8} << 20));
}

// lib3ds trusts the files it reads: a damaged file can make it write past
// its buffers or loop for ever, and every file it gives up on leaves a
// count in its global state one step higher, which after a few dozen such
// files makes it abort the program. So it first reads the file in a child
// process of its own, which the system stops when it uses more processor
// time than CheckSecondsFor allows (and which is killed when it has not
// ended after twice that time plus a margin); only a file it read there
// whole is read again here. Answers whether the child read the file;
// raises when no child could be started.
bool Lib3dsReadsFile(TLib3DS& Library, const std::string& FileName)
{
    const rlim_t Seconds = CheckSecondsFor(FileName);
    const pid_t Child = ::fork();
    if (Child < 0)
        throw Exception("could not check 3DS File: " + FileName);
    if (Child == 0) {
        const rlimit NoCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &NoCore);
        const rlimit Cpu = {Seconds, Seconds + 1};
        ::setrlimit(RLIMIT_CPU, &Cpu);
        for (int Signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU})
            std::signal(Signal, SIG_DFL);
        ::_exit(Library.lib3ds_file_load(FileName.c_str()) != nullptr ? 0 : 1);
    }
    const auto Deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(2 * static_cast<int64_t>(Seconds) + 5);
    auto Pause = std::chrono::microseconds(100);
    int Status = 0;
    for (;;) {
        const pid_t Waited = ::waitpid(Child, &Status, WNOHANG);
        if (Waited == Child)
            return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
        if (Waited < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= Deadline) {
            ::kill(Child, SIGKILL);
            while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(Pause);
        Pause = std::min(Pause * 2, std::chrono::microseconds(20000));
    }
}

// A lib3ds mesh is textured when it has one texture coordinate per point.
bool IsTextured(const Lib3dsMesh* Mesh) { return Mesh->texels == Mesh->points; }

} // namespace

TQGM_Mesh_3DSFile::TQGM_Mesh_3DSFile(const std::string& FileName)
{
    TLib3DS& Library = GetDynamicLibrary<TLib3DS>();
    if (!Lib3dsReadsFile(Library, FileName))
        throw Exception("invalid 3DS File: " + FileName);
    TLoaded3DSFile File(Library, Library.lib3ds_file_load(FileName.c_str()));
    if (File.Get() == nullptr)
        throw Exception("invalid 3DS File: " + FileName);

    auto Builder = std::make_unique<TMeshBuilder>();
    TSTLFacetRecord Facet{};
    // The builder keeps a 32-bit user value per triangle: the position of
    // its lib3ds face in this table.
    std::vector<const Lib3dsFace*> Faces;
    bool AnyTextured = false;
    for (Lib3dsMesh* Mesh = File.Get()->meshes; Mesh != nullptr; Mesh = Mesh->next) {
        AnyTextured = AnyTextured || IsTextured(Mesh);
        for (Lib3dsDword f = 0; f < Mesh->faces; ++f) {
            Lib3dsFace* Face = &Mesh->faceL[f];
            Face->user.p = Mesh;
            TVector3f* Corner[3] = {&Facet.Vertex1, &Facet.Vertex2, &Facet.Vertex3};
            for (int32_t k = 0; k < 3; ++k) {
                const Lib3dsWord P = Face->points[k];
                if (P >= Mesh->points)
                    throw Exception("invalid point index!");
                Corner[k]->x = Mesh->pointL[P].pos[0];
                Corner[k]->y = Mesh->pointL[P].pos[1];
                Corner[k]->z = Mesh->pointL[P].pos[2];
            }
            if (Faces.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
                throw Exception("too many faces in 3DS File: " + FileName);
            Builder->AddFacet(Facet, static_cast<int32_t>(Faces.size()));
            Faces.push_back(Face);
        }
    }
    AddTriangleSoup(*Builder, nullptr);

    if (AnyTextured) {
        auto Owned = std::make_unique<TQGM_MeshInformation_TexCoords>(FaceCount());
        TQGM_MeshInformation_TexCoords* Channel = Owned.get();
        AddInformation(std::move(Owned));
        TQGM_MeshInformation_TexCoordTextureInfo* Info = Channel->AddTextureInfo();
        Info->TextureName = TextureName;
        // Builder triangle i became face i (triangles that collapsed were
        // dropped before they got a number).
        for (int32_t i = 0; i < FaceCount() && i < Builder->FaceCount(); ++i) {
            const int32_t Tag = Builder->GetFaceRecord(i)->Tag;
            if (Tag < 0 || static_cast<size_t>(Tag) >= Faces.size())
                continue;
            const Lib3dsFace* Face = Faces[static_cast<size_t>(Tag)];
            const auto* Mesh = static_cast<const Lib3dsMesh*>(Face->user.p);
            TQGM_MeshInformation_TexCoordFaceInfo* Record = Channel->GetInfo(i);
            if (!IsTextured(Mesh) || Record == nullptr)
                continue;
            Record->TextureIndex = static_cast<uint16_t>(Info->Index);
            for (int32_t j = 0; j < 3; ++j) {
                // Checked against the points above; as many texels.
                const Lib3dsWord P = Face->points[j];
                Record->Corners[j].U = Mesh->texelL[P][0];
                Record->Corners[j].V = Mesh->texelL[P][1];
            }
        }
    }
}
