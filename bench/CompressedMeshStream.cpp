// Writing and reading a mesh of 2,000,000 faces (a closed torus, 1,000,000
// nodes) through the compressed mesh stream, in memory. Reported: the
// uncompressed stream bytes per second (MB/s), the faces per second and the
// compressed bytes per face. Beside them, zlib alone on the same
// uncompressed bytes, which shows how much of the time is deflate / inflate.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

// Builds one torus and one compressed stream of it, each on first use, and shares them among the
// four benchmarks. Two of these run the mesh's own save and load, the other two run zlib on the
// bytes that Inflated recovers from the shared stream. All pass through Report with the
// uncompressed size as the common measure, so their MB/s figures can be compared directly.
// Changing the two segment counts changes the mesh and every figure derived from kFaces.
constexpr int32_t kAround = 1000; // segments around the torus axis
constexpr int32_t kTube = 1000;   // segments around the tube
constexpr int32_t kFaces = 2 * kAround * kTube;

// Adds all nodes first, then all edges, then the faces, since each step refers to the results of
// the one before. With 1,000,000 nodes, 3,000,000 edges and 2,000,000 faces, nodes - edges + faces
// is 0, as a closed torus requires.
std::unique_ptr<TQGM_BasicMesh> Torus()
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    for (int32_t i = 0; i < kAround; ++i)
        for (int32_t j = 0; j < kTube; ++j) {
            const double u = 2.0 * std::numbers::pi * i / kAround;
            const double v = 2.0 * std::numbers::pi * j / kTube;
            const double R = 60.0, r = 20.0;
            m->AddNodeXYZ(static_cast<float>((R + r * std::cos(v)) * std::cos(u)),
                          static_cast<float>((R + r * std::cos(v)) * std::sin(u)), static_cast<float>(r * std::sin(v)));
        }
    // Relies on the nodes having been added row by row, so (i, j) is number i * kTube + j. The
    // remainders close both rings: I = 1000 leads back to row 0.
    auto node = [&](int32_t I, int32_t J) { return m->GetNode((I % kAround) * kTube + J % kTube); };
    // Per grid cell: the edge along the tube, the edge around the axis and
    // the diagonal; the cell's two triangles use them and the neighbours'.
    std::vector<TMeshEdge*> along(static_cast<size_t>(kAround) * kTube), around(along.size()), diagonal(along.size());
    // Each edge is created once, by the cell it starts from. The faces need a loop of their own
    // because they also use edges of the cells at i + 1 and j + 1, which must exist by then.
    for (int32_t i = 0; i < kAround; ++i)
        for (int32_t j = 0; j < kTube; ++j) {
            const size_t c = static_cast<size_t>(i) * kTube + static_cast<size_t>(j);
            along[c] = m->AddEdge(node(i, j), node(i, j + 1));
            around[c] = m->AddEdge(node(i, j), node(i + 1, j));
            diagonal[c] = m->AddEdge(node(i, j), node(i + 1, j + 1));
        }
    auto cell = [&](int32_t I, int32_t J) {
        return static_cast<size_t>(I % kAround) * kTube + static_cast<size_t>(J % kTube);
    };
    for (int32_t i = 0; i < kAround; ++i)
        for (int32_t j = 0; j < kTube; ++j) {
            const size_t c = cell(i, j);
            // (i, j) -> (i + 1, j) -> (i + 1, j + 1) and (i, j) -> (i + 1, j + 1) -> (i, j + 1).
            m->AddFace(around[c], along[cell(i + 1, j)], diagonal[c]);
            // With this second triangle each edge has exactly two faces: the diagonal both of its
            // own cell, the other two one here and one in a neighbouring cell.
            m->AddFace(diagonal[c], around[cell(i, j + 1)], along[c]);
        }
    return m;
}

// Built on the first call only, as the library may call a benchmark function several times to find
// its iteration count.
TQGM_BasicMesh& SharedTorus()
{
    static std::unique_ptr<TQGM_BasicMesh> mesh = Torus();
    return *mesh;
}

const TMemoryStream& SharedStream()
{
    static TMemoryStream stream = [] {
        TMemoryStream s;
        SharedTorus().SaveToCompressedStream(s, nullptr);
        return s;
    }();
    return stream;
}

// Unpacks the whole stream in one call, so the result must fit into the 64 MiB set aside here; a
// larger mesh may need more. The data has to begin with a zlib header at its first byte.
std::vector<uint8_t> Inflated(const TMemoryStream& S)
{
    z_stream z{};
    inflateInit(&z);
    std::vector<uint8_t> out(static_cast<size_t>(64) << 20);
    z.next_in = const_cast<uint8_t*>(S.Memory());
    z.avail_in = static_cast<uInt>(S.Data().size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    // total_out is the number of bytes really written; the rest of the buffer is cut off.
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

void Report(benchmark::State& State, int64_t UncompressedBytes, int64_t CompressedBytes)
{
    // The totals of all iterations go in, and kIsRate divides them by the measured time. The bytes
    // per face below are a plain ratio: 20,000,000 bytes would give 10.
    State.counters["MB/s"] = benchmark::Counter(static_cast<double>(UncompressedBytes) * State.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
    State.counters["faces/s"] =
        benchmark::Counter(static_cast<double>(kFaces) * State.iterations(), benchmark::Counter::kIsRate);
    State.counters["bytes/face"] = static_cast<double>(CompressedBytes) / kFaces;
}

void BM_WriteCompressedMeshStream(benchmark::State& State)
{
    TQGM_BasicMesh& mesh = SharedTorus();
    int64_t compressed = 0;
    for (auto _ : State) {
        TMemoryStream s;
        mesh.SaveToCompressedStream(s, nullptr);
        compressed = s.GetSize();
        benchmark::DoNotOptimize(s.Memory());
    }
    // The uncompressed size comes from the shared stream, which holds the same mesh, and is worked
    // out after the timed loop.
    Report(State, static_cast<int64_t>(Inflated(SharedStream()).size()), compressed);
}

void BM_ReadCompressedMeshStream(benchmark::State& State)
{
    const TMemoryStream& source = SharedStream();
    for (auto _ : State) {
        TMemoryStream s;
        // Every iteration reads from its own copy, and the copying is part of the measured time.
        // The position goes back to 0 so that reading starts at the first byte.
        s.WriteBuffer(source.Memory(), static_cast<int64_t>(source.Data().size()));
        s.SetPosition(0);
        auto mesh = TQGM_BasicMesh::CreateFromCompressedStream(s);
        if (mesh->GetFaceCount() != kFaces)
            State.SkipWithError("wrong face count");
        benchmark::DoNotOptimize(mesh.get());
    }
    Report(State, static_cast<int64_t>(Inflated(source).size()), static_cast<int64_t>(source.Data().size()));
}

void BM_ZlibAloneDeflateLevel9(benchmark::State& State)
{
    const std::vector<uint8_t> raw = Inflated(SharedStream());
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(raw.size())));
    uLongf size = 0;
    for (auto _ : State) {
        // compress2 takes the room in the buffer through size and returns the compressed length in
        // it, so it must be set anew for each call.
        size = static_cast<uLongf>(out.size());
        compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
        benchmark::DoNotOptimize(out.data());
    }
    Report(State, static_cast<int64_t>(raw.size()), static_cast<int64_t>(size));
}

void BM_ZlibAloneInflate(benchmark::State& State)
{
    const TMemoryStream& source = SharedStream();
    for (auto _ : State) {
        // The time includes allocating and clearing the 64 MiB buffer as well as inflating.
        auto raw = Inflated(source);
        benchmark::DoNotOptimize(raw.data());
    }
    Report(State, static_cast<int64_t>(Inflated(source).size()), static_cast<int64_t>(source.Data().size()));
}

} // namespace

BENCHMARK(BM_WriteCompressedMeshStream)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadCompressedMeshStream)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ZlibAloneDeflateLevel9)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ZlibAloneInflate)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_MAIN();
