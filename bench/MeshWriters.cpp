// Writing a 2,000,000-face part (a closed torus) as binary STL and as PLY
// text through the mesh writers into a file, in MB/s of output.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

// Measures how fast the mesh writers turn one large mesh into a file. Torus builds the mesh once
// from facets, and WriteWith exports it again in each iteration through the writer class it is
// given, so the STL and PLY runs differ only in class and file name. The calls on a writer go in
// the order BeginExport, AddMesh, EndExport, and the stream's size is read after that.
constexpr int32_t kAround = 1000; // segments around the torus axis
constexpr int32_t kTube = 1000;   // segments around the tube

TVector3f TorusPoint(int32_t I, int32_t J)
{
    // The modulo makes the seam exact: I = 1000 gives the same floats as I = 0, where the sine of
    // a rounded 2 pi would not be zero and would leave a gap.
    const double u = 2.0 * M_PI * (I % kAround) / kAround;
    const double v = 2.0 * M_PI * (J % kTube) / kTube;
    const double R = 60.0, r = 20.0;
    return {static_cast<float>((R + r * std::cos(v)) * std::cos(u)),
            static_cast<float>((R + r * std::cos(v)) * std::sin(u)), static_cast<float>(r * std::sin(v))};
}

TQGM_BasicMesh& Torus()
{
    static std::unique_ptr<TQGM_BasicMesh> Mesh = [] {
        std::vector<TSTLFacetRecord> F;
        F.reserve(2u * kAround * kTube);
        for (int32_t i = 0; i < kAround; ++i)
            for (int32_t j = 0; j < kTube; ++j) {
                const TVector3f A = TorusPoint(i, j), B = TorusPoint(i + 1, j), C = TorusPoint(i + 1, j + 1),
                                D = TorusPoint(i, j + 1);
                // Each quad is split along A to C into A B C and A C D, both facing outwards;
                // Vertex1 stays A for the second.
                TSTLFacetRecord T{};
                T.Vertex1 = A;
                T.Vertex2 = B;
                T.Vertex3 = C;
                F.push_back(T);
                T.Vertex2 = C;
                T.Vertex3 = D;
                F.push_back(T);
            }
        return TQGM_BasicMesh::CreateFromSTLFacets(F.data(), static_cast<int32_t>(F.size()), 1, TProgressCallback());
    }();
    return *Mesh;
}

std::string OutputFile(const char* Name)
{
    // An empty TMPDIR counts as unset, and the process id keeps parallel runs from sharing a file.
    const char* Tmp = std::getenv("TMPDIR");
    return std::string(Tmp != nullptr && *Tmp != '\0' ? Tmp : "/tmp") + "/qv_bench_" + std::to_string(::getpid()) +
           "_" + Name;
}

void WriteWith(benchmark::State& State, const TQGM_MeshWriterClass& Class, const char* Name)
{
    TQGM_BasicMesh& Mesh = Torus();
    const std::string File = OutputFile(Name);
    int64_t Bytes = 0;
    for (auto _ : State) {
        TFileStream Out(File, fmCreate);
        // Declared after the stream, so the writer is destroyed before the stream it writes to.
        std::unique_ptr<TQGM_MeshWriter> W = Class.Create(&Out, false, true, Name);
        W->BeginExport();
        W->AddMesh(&Mesh, nullptr, nullptr);
        W->EndExport(nullptr);
        Bytes += Out.GetSize();
    }
    ::unlink(File.c_str());
    State.SetBytesProcessed(Bytes);
    State.counters["faces"] = Mesh.FaceCount();
    // Bytes adds up over all iterations, and kIsRate divides by the elapsed time: 300 MB in 1.5 s
    // shows as 200.
    State.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(Bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_WriteBinarySTL(benchmark::State& State) { WriteWith(State, MeshWriterClassOf<TQGM_MeshWriter_STL>(), "torus.stl"); }
void BM_WritePLY(benchmark::State& State) { WriteWith(State, MeshWriterClassOf<TQGM_MeshWriter_PLY>(), "torus.ply"); }

// Wall-clock time, because waiting for the disk does not show in CPU time.
BENCHMARK(BM_WriteBinarySTL)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_WritePLY)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
