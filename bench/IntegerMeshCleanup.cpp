// The exact cleaning chain on a generated 2,000,000-face closed mesh with 1 %
// needles and caps, stored as binary STL: read, onto the 0.001 grid,
// degenerate faces removed, back to a float mesh. In the same run admesh
// checks and repairs the same file with its default checks. Afterwards both
// run once more as child processes, for their peak resident sizes
// (ru_maxrss), printed as bytes per face of the file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

extern char** environ;

namespace {

// Box faces of Cells x Cells quads of 2 mm, corners at whole millimetres of
// at least 1, so that the grid map floor(c / 0.001f) is the same affine map
// on every coordinate and keeps collinear points collinear.
constexpr int Cells = 408;
constexpr float Step = 2.0f;

struct TFacetSink {
    std::FILE* F;
    std::vector<TSTLFacetRecord> Buffer;
    uint32_t Count = 0;
    void Add(const TVector3f& A, const TVector3f& B, const TVector3f& C)
    {
        TSTLFacetRecord r{};
        r.Vertex1 = A;
        r.Vertex2 = B;
        r.Vertex3 = C;
        Buffer.push_back(r);
        ++Count;
        if (Buffer.size() >= 4096)
            Flush();
    }
    void Flush()
    {
        std::fwrite(Buffer.data(), sizeof(TSTLFacetRecord), Buffer.size(), F);
        Buffer.clear();
    }
};

// Every 50th quad of the even rows (from the second) gets a sliver: its
// bottom edge a-b is split at m, a cap when m is the middle of a-b, a
// needle when m lies 0.0002 mm off a (a distinct float point on a's grid
// point). The quad below keeps the whole edge, the sliver a, b, m closes
// the gap.
void WriteMesh(const std::string& Path)
{
    TFacetSink sink{std::fopen(Path.c_str(), "wb"), {}};
    char header[84] = "binary STL of a box with needles and caps";
    std::fwrite(header, 1, 84, sink.F);
    const float lo = 1.0f, hi = 1.0f + Cells * Step;
    struct Side {
        TVector3f O, U, V; // outward: U x V
    };
    const Side sides[6] = {
        {{lo, lo, hi}, {Step, 0, 0}, {0, Step, 0}}, {{lo, hi, lo}, {Step, 0, 0}, {0, -Step, 0}},
        {{lo, lo, lo}, {Step, 0, 0}, {0, 0, Step}}, {{hi, hi, lo}, {-Step, 0, 0}, {0, 0, Step}},
        {{lo, hi, lo}, {0, -Step, 0}, {0, 0, Step}}, {{hi, lo, lo}, {0, Step, 0}, {0, 0, Step}},
    };
    int defect = 0;
    for (const Side& s : sides) {
        auto p = [&](int u, int v) {
            return TVector3f{s.O.x + u * s.U.x + v * s.V.x, s.O.y + u * s.U.y + v * s.V.y,
                             s.O.z + u * s.U.z + v * s.V.z};
        };
        for (int v = 0; v < Cells; ++v)
            for (int u = 0; u < Cells; ++u) {
                const TVector3f a = p(u, v), b = p(u + 1, v), c = p(u + 1, v + 1), d = p(u, v + 1);
                if (v >= 2 && v % 2 == 0 && (u + 3 * v) % 50 == 0) {
                    TVector3f m;
                    if (++defect % 2 == 0)
                        m = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
                    else
                        m = {a.x - 0.0002f, a.y - 0.0002f, a.z - 0.0002f};
                    sink.Add(a, m, d);
                    sink.Add(m, c, d);
                    sink.Add(m, b, c);
                    sink.Add(a, b, m);
                } else {
                    sink.Add(a, b, c);
                    sink.Add(a, c, d);
                }
            }
    }
    sink.Flush();
    std::fseek(sink.F, 80, SEEK_SET);
    std::fwrite(&sink.Count, 4, 1, sink.F);
    std::fclose(sink.F);
}

std::string TempDir;

const std::string& File()
{
    static std::string path;
    if (path.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qv-bench-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()) == nullptr)
            std::abort();
        TempDir = buf.data();
        path = TempDir + "/needles.stl";
        WriteMesh(path);
        std::atexit([] {
            std::remove(path.c_str());
            rmdir(TempDir.c_str());
        });
    }
    return path;
}

// Read as the import reads a binary STL; the float mesh goes once the
// integer copy holds it, as in the clean-up that replaces a part's mesh.
int32_t RunChain(const std::string& Path, int32_t& Flips, std::string* Summary = nullptr)
{
    std::unique_ptr<TQGM_BasicMesh> mesh;
    {
        TUniCodeFileStream stream(Path, fmOpenRead | fmShareDenyWrite);
        if (GetSTLType(stream) != 1)
            std::abort();
        TSTLFile file(stream);
        mesh = CreateBasicMeshFromSTL(file, TProgressCallback());
    }
    TIntegerMesh im(*mesh, 0.001f, false);
    mesh.reset();
    im.RemoveDegenerateFaces();
    Flips = im.FlipCount();
    TQGM_BasicMesh result;
    im.ToMesh(result);
    if (Summary != nullptr) {
        // Counts, the mesh digest and a hash of every face's edge indices:
        // what a change of speed must leave as it is.
        TMeshDigest digest{};
        result.GetHash(digest);
        uint64_t faces = 1469598103934665603ull;
        for (int32_t i = 0; i < result.GetFaceCount(); ++i) {
            const TMeshFace* f = result.GetFace(i);
            for (const TMeshEdge* e : {f->Edge1, f->Edge2, f->Edge3})
                faces = (faces ^ static_cast<uint64_t>(e->Index)) * 1099511628211ull;
        }
        char text[160];
        std::snprintf(text, sizeof text, "nodes %d edges %d faces %d flips %d face hash %016llx digest ",
                      result.GetNodeCount(), result.GetEdgeCount(), result.GetFaceCount(), Flips,
                      static_cast<unsigned long long>(faces));
        *Summary = text;
        for (uint8_t b : digest) {
            std::snprintf(text, sizeof text, "%02x", b);
            *Summary += text;
        }
    }
    return result.GetFaceCount();
}

// admesh with its default checks; the child's rusage through wait4.
bool RunAdmesh(const std::string& Path, long* PeakKiB)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string prog = "admesh", file = Path;
    char* argv[] = {prog.data(), file.data(), nullptr};
    pid_t pid;
    const int rc = posix_spawnp(&pid, "admesh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    if (PeakKiB != nullptr)
        *PeakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peak resident size (KiB) of a program run as a child. A spawned child
// shares this process's memory until it execs and would report this
// process's peak; a forked one starts from what this process holds now, so
// that is trimmed first.
long PeakOfChild(std::vector<std::string> Args)
{
    malloc_trim(0);
    std::vector<char*> argv;
    for (std::string& a : Args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return usage.ru_maxrss;
}

void BM_IntegerMeshChain(benchmark::State& State)
{
    const std::string& path = File();
    int32_t faces = 0, flips = 0;
    for (auto _ : State)
        faces = RunChain(path, flips);
    State.counters["faces_out"] = faces;
    State.counters["flips"] = flips;
}

void BM_Admesh(benchmark::State& State)
{
    const std::string& path = File();
    for (auto _ : State)
        if (!RunAdmesh(path, nullptr)) {
            State.SkipWithError("admesh did not run");
            break;
        }
}

BENCHMARK(BM_IntegerMeshChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Admesh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

// --write FILE writes the mesh only; --chain-only FILE runs the chain once
// (the child process whose peak size is measured).
int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--write") {
        WriteMesh(argv[2]);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--chain-only") {
        int32_t flips = 0;
        RunChain(argv[2], flips);
        return 0;
    }
    // --summary FILE: the result's counts and digests, for comparing builds.
    if (argc == 3 && std::string(argv[1]) == "--summary") {
        int32_t flips = 0;
        std::string summary;
        RunChain(argv[2], flips, &summary);
        std::printf("%s\n", summary.c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const std::string& path = File();
    TFileStream probe(path, fmOpenRead);
    const double faces = static_cast<double>((probe.GetSize() - 84) / 50);
    const long chainKiB = PeakOfChild({"/proc/self/exe", "--chain-only", path});
    const long admeshKiB = PeakOfChild({"admesh", path});
    std::printf("\n%.0f faces; peak resident size: chain %.1f MB = %.0f bytes per face", faces, chainKiB / 1024.0,
                chainKiB * 1024.0 / faces);
    if (admeshKiB > 0)
        std::printf(", admesh %.1f MB = %.0f bytes per face", admeshKiB / 1024.0, admeshKiB * 1024.0 / faces);
    std::printf("\n");
    return 0;
}
