// Slicing a generated sphere of about 2,000,000 triangles, 100 mm tall, into
// 333 layers of 0.3 mm and 1000 of 0.1 mm with the topological slicer
// (construction plus SliceToUSF into memory), beside CGAL's
// Polygon_mesh_slicer at the same heights (tree built in the timed part, as
// the slicer builds its grid) and CuraEngine's slicing step (its log line
// "slice of mesh took", run as a child on the same mesh as binary STL), in
// one run. "tris_per_s" counts triangles sliced per second;
// "peak_bytes_per_tri" is the growth of the resident peak over the loaded
// mesh while slicing, per triangle, measured in a child process.

#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_slicer.h>
#include <CGAL/Surface_mesh.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "foundation/containers/Unit_ProgressCallback.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_TempFileStream.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "slice/model/Unit_QTCTopologySlicer.h"

namespace {

// Builds one sphere from rings and segments and gives it to three slicers: as a mesh loaded from
// STL, as a CGAL surface, and as a file named on an external program's command line. File, mesh
// and surface are each made on first use and kept in function statics, so they stay outside the
// timed loops. The program also starts itself with --load-only or --slice-only, does that one job
// and exits, and the parent reads the child's peak memory from wait4. The STL file must outlive
// all benchmarks, so main removes it last.
constexpr int32_t kRings = 1000;
constexpr int32_t kSegments = 1000;
constexpr double kRadius = 50.0;

// Ring 0 is the top pole and ring kRings the bottom one. The modulo makes segment 1000 the very
// same point as segment 0; computing the sine of a full turn instead would leave a tiny remainder
// and a seam whose vertices differ.
TVector3f SpherePoint(int32_t Ring, int32_t Segment)
{
    const double t = M_PI * Ring / kRings;
    const double p = 2.0 * M_PI * (Segment % kSegments) / kSegments;
    return {static_cast<float>(kRadius * std::sin(t) * std::cos(p)),
            static_cast<float>(kRadius * std::sin(t) * std::sin(p)), static_cast<float>(kRadius * std::cos(t))};
}

// The sphere as binary STL facets, outward: two caps of fans, quads between.
std::vector<TSTLFacetRecord> SphereFacets()
{
    std::vector<TSTLFacetRecord> f;
    auto add = [&](TVector3f a, TVector3f b, TVector3f c) {
        // The braces give the fields not set here a defined value, since the whole record is later
        // written as raw bytes.
        TSTLFacetRecord r{};
        r.Vertex1 = a;
        r.Vertex2 = b;
        r.Vertex3 = c;
        f.push_back(r);
    };
    const TVector3f top{0, 0, static_cast<float>(kRadius)}, bottom{0, 0, static_cast<float>(-kRadius)};
    for (int32_t s = 0; s < kSegments; ++s) {
        add(top, SpherePoint(1, s), SpherePoint(1, s + 1));
        // The two rim points are swapped against the top fan, because the bottom is seen from
        // below and its facets must still face outward.
        add(bottom, SpherePoint(kRings - 1, s + 1), SpherePoint(kRings - 1, s));
        // Rings 1 to 998 each give a band of 1000 quads, so 998 * 1000 * 2 facets and the 2000 of
        // the caps make 1,998,000.
        for (int32_t r = 1; r + 1 < kRings; ++r) {
            const TVector3f a = SpherePoint(r, s), b = SpherePoint(r + 1, s), c = SpherePoint(r + 1, s + 1),
                            d = SpherePoint(r, s + 1);
            add(a, b, c);
            add(a, c, d);
        }
    }
    return f;
}

const std::string& StlPath()
{
    // The file is written on the first call and later calls only return its path. The process id
    // keeps simultaneous runs from overwriting each other's file.
    static const std::string path = [] {
        const std::string p = GetTempDirectory() + "qv-bench-sphere-" + std::to_string(getpid()) + ".stl";
        const auto facets = SphereFacets();
        std::ofstream out(p, std::ios::binary);
        char header[80] = {};
        out.write(header, 80);
        const uint32_t n = static_cast<uint32_t>(facets.size());
        out.write(reinterpret_cast<const char*>(&n), 4);
        // Needs TSTLFacetRecord to be exactly 50 bytes, the size of a binary STL facet: twelve
        // floats and a two-byte attribute. Padding would shift every facet after the first. With
        // the header and count the file comes to 99,900,084 bytes.
        out.write(reinterpret_cast<const char*>(facets.data()), static_cast<std::streamsize>(facets.size() * 50));
        return p;
    }();
    return path;
}

std::unique_ptr<TQGM_BasicMesh> LoadSphere(const std::string& Path)
{
    TUniCodeFileStream in(Path, fmOpenRead | fmShareDenyWrite);
    return CreateBasicMeshFromSTLStream(in, TProgressCallback());
}

TQGM_BasicMesh& Sphere()
{
    static std::unique_ptr<TQGM_BasicMesh> mesh = LoadSphere(StlPath());
    return *mesh;
}

int64_t SliceOnce(TQGM_VirtualMesh& M, float LayerSize)
{
    TQTCTopologySlicer slicer(M, LayerSize, 0.001f, nullptr, static_cast<float>(-kRadius),
                              static_cast<float>(kRadius));
    TMemoryStream out;
    slicer.SliceToUSF(out, nullptr, {});
    return out.GetSize();
}

// The peak resident size (KiB) of this program run again as a child with
// Args; a forked child would start from this process's pages.
long PeakOfChild(const std::vector<std::string>& Args)
{
    // A copy, because execv takes pointers to non-const characters. The pointers in argv lead into
    // these strings, so the vector must not change once they are collected.
    std::vector<std::string> a = Args;
    std::vector<char*> argv;
    for (std::string& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv("/proc/self/exe", argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output inherited
        // from the parent, and 127 makes the parent return 0 for no figure.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return usage.ru_maxrss;
}

void BM_TopologySlicer(benchmark::State& State)
{
    const float size = State.range(0) == 333 ? 0.3f : 0.1f;
    // The first call writes and loads the STL, so it has to come before the timed loop.
    TQGM_BasicMesh& m = Sphere();
    int64_t bytes = 0;
    for (auto _ : State)
        bytes = SliceOnce(m, size);
    const double tris = m.GetFaceCount();
    State.counters["triangles"] = tris;
    // The library multiplies the count by the iterations and divides by the time: three iterations
    // in 6 s would give 999,000 per second.
    State.counters["tris_per_s"] = benchmark::Counter(tris, benchmark::Counter::kIsIterationInvariantRate);
    State.counters["usf_bytes"] = static_cast<double>(bytes);
    // Both children run after the timed loop. The trailing "0" is unused, but main accepts these
    // modes only with exactly four arguments.
    const long base = PeakOfChild({"bench", "--load-only", StlPath(), "0"});
    const long peak = PeakOfChild({"bench", "--slice-only", StlPath(), std::to_string(State.range(0))});
    // Without both peaks the counter is left out. ru_maxrss is in KiB, so a difference of 195,000
    // would be about 100 bytes per triangle.
    if (base > 0 && peak > 0)
        State.counters["peak_bytes_per_tri"] = (peak - base) * 1024.0 / tris;
}

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using TSurface = CGAL::Surface_mesh<K::Point_3>;

TSurface& CgalSphere()
{
    static TSurface mesh = [] {
        TSurface s;
        std::vector<TSurface::Vertex_index> v;
        v.push_back(s.add_vertex(K::Point_3(0, 0, kRadius)));
        v.push_back(s.add_vertex(K::Point_3(0, 0, -kRadius)));
        // The poles hold places 0 and 1 and the rings follow, so at(3, 1000) wraps to segment 0
        // and reads place 2 + 2 * 1000 = 2002. This holds only while the loop below adds vertices
        // ring by ring.
        auto at = [&](int32_t r, int32_t seg) { return v[static_cast<size_t>(2 + (r - 1) * kSegments + seg % kSegments)]; };
        for (int32_t r = 1; r < kRings; ++r)
            for (int32_t seg = 0; seg < kSegments; ++seg) {
                // Taking the points through the float results of SpherePoint gives CGAL the same
                // rounded coordinates as the STL.
                const TVector3f p = SpherePoint(r, seg);
                v.push_back(s.add_vertex(K::Point_3(p.x, p.y, p.z)));
            }
        for (int32_t seg = 0; seg < kSegments; ++seg) {
            s.add_face(v[0], at(1, seg), at(1, seg + 1));
            s.add_face(v[1], at(kRings - 1, seg + 1), at(kRings - 1, seg));
            for (int32_t r = 1; r + 1 < kRings; ++r) {
                s.add_face(at(r, seg), at(r + 1, seg), at(r + 1, seg + 1));
                s.add_face(at(r, seg), at(r + 1, seg + 1), at(r, seg + 1));
            }
        }
        return s;
    }();
    return mesh;
}

void BM_CGALPolygonMeshSlicer(benchmark::State& State)
{
    const double size = State.range(0) == 333 ? 0.3 : 0.1;
    TSurface& m = CgalSphere();
    size_t polylines = 0;
    for (auto _ : State) {
        CGAL::Polygon_mesh_slicer<TSurface, K> slicer(m);
        polylines = 0;
        std::vector<std::vector<K::Point_3>> out;
        // The plane's last coefficient is the negated height. At 0.3 the first height is
        // floor(-166.67) * 0.3 = -50.1, just below the sphere, and the next is -49.8.
        for (int32_t k = 0; k < State.range(0); ++k) {
            out.clear();
            // the topological slicer's heights
            slicer(K::Plane_3(0, 0, 1, -(std::floor(-kRadius / size) * size + k * size)),
                   std::back_inserter(out));
            polylines += out.size();
        }
    }
    State.counters["triangles"] = static_cast<double>(m.number_of_faces());
    State.counters["tris_per_s"] =
        benchmark::Counter(static_cast<double>(m.number_of_faces()), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["polylines"] = static_cast<double>(polylines);
}

// CuraEngine's own figure for its slicing step, seconds; < 0 when it did not run.
double RunCura(float LayerSize)
{
    const std::string log = GetTempDirectory() + "qv-bench-cura-" + std::to_string(getpid()) + ".log";
    const std::string gcode = GetTempDirectory() + "qv-bench-cura-" + std::to_string(getpid()) + ".gcode";
    // std::to_string prints six decimals, so 0.3f arrives as 0.300000 without its float tail.
    std::vector<std::string> args = {"CuraEngine",
                                     "slice",
                                     "-v",
                                     "-j",
                                     QV_SHARED_DIR "/data/cura/fdmprinter.def.json",
                                     "-j",
                                     QV_SHARED_DIR "/data/cura/fdmextruder.def.json",
                                     "-s",
                                     "layer_height=" + std::to_string(LayerSize),
                                     "-l",
                                     StlPath(),
                                     "-o",
                                     gcode};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        // Both streams go to the log, so the timing line is found whichever one carries it.
        dup2(fd, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(log.c_str());
    std::remove(gcode.c_str());
    std::smatch m;
    // The match refers into this string, so it needs a name and must live until m[1] is read.
    const std::string s = text.str();
    if (std::regex_search(s, m, std::regex("slice of mesh took ([0-9.]+)")))
        return std::stod(m[1]);
    return -1.0;
}

void BM_CuraEngineSliceStep(benchmark::State& State)
{
    const float size = State.range(0) == 333 ? 0.3f : 0.1f;
    for (auto _ : State) {
        const double seconds = RunCura(size);
        if (seconds < 0) {
            State.SkipWithError("CuraEngine did not run (package cura-engine)");
            // SkipWithError doesn't leave the loop by itself.
            break;
        }
        // Only the reported slicing time counts, not the child's start, loading or G-code output;
        // this needs UseManualTime at the registration.
        State.SetIterationTime(seconds);
    }
    // Written out as a number, so it must follow any change to kRings or kSegments.
    State.counters["tris_per_s"] = benchmark::Counter(1998000.0, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_TopologySlicer)->Arg(333)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CGALPolygonMeshSlicer)->Arg(333)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CuraEngineSliceStep)->Arg(333)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

// --load-only FILE 0 loads the mesh; --slice-only FILE N loads and slices
// it into N layers once (the children whose peaks are compared).
int main(int argc, char** argv)
{
    // Tested before StlPath is called, so a child neither writes a sphere of its own nor deletes
    // the parent's.
    if (argc == 4 && (std::string(argv[1]) == "--load-only" || std::string(argv[1]) == "--slice-only")) {
        auto mesh = LoadSphere(argv[2]);
        if (std::string(argv[1]) == "--slice-only")
            SliceOnce(*mesh, std::string(argv[3]) == "333" ? 0.3f : 0.1f);
        return 0;
    }
    StlPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(StlPath().c_str());
    return 0;
}
