// Clean-up passes of the advanced mesh on a broken 2,000,000-face mesh, and
// quadric reduction of a 1,000,000-face sphere to a tenth, beside OpenMesh's
// quadric decimater on the same sphere when OpenMesh is there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

#ifdef QV_HAVE_OPENMESH
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Decimater/DecimaterT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>
#endif

namespace {

// Builds synthetic triangle meshes and measures how long wrapping, cleaning and reducing them
// takes. Sphere and GeodesicSphere return plain points and index triples, which reach the mesh
// classes by two routes: BrokenFacets turns them into loose STL facets with defects for
// RunCleanup, and BasicMeshOf joins them through shared edges for ReduceSphere. The inputs sit in
// function-level statics and are not changed, so each iteration starts from the same data with a
// freshly built mesh. Volumes, face counts, closedness and digests go out as counters and a label,
// so a change in speed can be held against a change in the result.
struct TIndexedMesh {
    std::vector<TVector3f> Points;
    // Zero-based indices into Points, counter-clockwise seen from outside. The order carries the
    // orientation: the signed volumes and the inside-out cubes of BrokenFacets depend on it.
    std::vector<std::array<int32_t, 3>> Triangles;
};

// A closed UV sphere of 2 x Slices x (Stacks - 1) outward triangles.
TIndexedMesh Sphere(int Slices, int Stacks, float Radius)
{
    TIndexedMesh m;
    const double pi = 3.14159265358979323846;
    m.Points.push_back({0, 0, Radius});
    for (int s = 1; s < Stacks; ++s) {
        const double theta = pi * s / Stacks;
        for (int i = 0; i < Slices; ++i) {
            const double phi = 2.0 * pi * i / Slices;
            m.Points.push_back({static_cast<float>(Radius * std::sin(theta) * std::cos(phi)),
                                static_cast<float>(Radius * std::sin(theta) * std::sin(phi)),
                                static_cast<float>(Radius * std::cos(theta))});
        }
    }
    m.Points.push_back({0, 0, -Radius});
    const int south = static_cast<int>(m.Points.size()) - 1;
    // Points holds the north pole at 0, then Stacks - 1 rings of Slices points, then the south
    // pole. The modulo joins the last slice to the first: with 1000 slices, ring(2, 1000) is 1 +
    // 1000 + 0 = 1001, the same point as ring(2, 0).
    auto ring = [&](int s, int i) { return 1 + (s - 1) * Slices + i % Slices; };
    for (int i = 0; i < Slices; ++i)
        m.Triangles.push_back({0, ring(1, i), ring(1, i + 1)});
    // Quads lie only between two rings, so the loop ends one ring early; at a pole they would
    // collapse. For Sphere(1000, 1001) that is 999 bands of 2000 triangles plus 2 caps of 1000,
    // 2,000,000 in all.
    for (int s = 1; s < Stacks - 1; ++s)
        for (int i = 0; i < Slices; ++i) {
            m.Triangles.push_back({ring(s, i), ring(s + 1, i), ring(s + 1, i + 1)});
            m.Triangles.push_back({ring(s, i), ring(s + 1, i + 1), ring(s, i + 1)});
        }
    // Ring points are taken in the opposite order to the north cap, because this cap is seen from
    // below; otherwise its faces would point inwards.
    for (int i = 0; i < Slices; ++i)
        m.Triangles.push_back({south, ring(Stacks - 1, i + 1), ring(Stacks - 1, i)});
    return m;
}

// A geodesic sphere: every face of the icosahedron cut into N x N
// triangles, the points pushed out onto the sphere; 20 N² outward faces, no
// node with more than six edges (five at the icosahedron's corners).
TIndexedMesh GeodesicSphere(int N, float Radius)
{
    // The golden ratio places the twelve corners of a regular icosahedron. They are not of unit
    // length, which does no harm since each grid point is normalised before it is scaled to
    // Radius.
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    const double corners[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                   {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                              {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                              {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    TIndexedMesh m;
    // A grid point is named by its weights on the icosahedron's corners, so
    // the points on shared edges and corners are made once.
    std::unordered_map<uint64_t, int32_t> index;
    // Takes weights I, J and K = N - I - J on the corners A, B and C and returns the point's
    // index, making the point on first use. Faces that meet at an edge therefore share nodes,
    // which is what leaves the sphere closed.
    auto point = [&](int A, int B, int C, int I, int J) {
        const int K = N - I - J;
        std::array<std::array<int, 2>, 3> w = {{{A, I}, {B, J}, {C, K}}};
        // Zero weights dropped, sorted by corner: the same key from every face.
        for (auto& x : w)
            if (x[1] == 0)
                x = {-1, 0};
        std::sort(w.begin(), w.end());
        // Each corner and weight pair takes 12 bits: corner + 1 times 256, plus the weight, so N
        // must stay below 256. Halfway between corners 0 and 5 with N = 224, the entries are 0, 1
        // * 256 + 112 = 368 and 6 * 256 + 112 = 1648, whichever of the two adjoining faces asks.
        uint64_t key = 0;
        for (auto& x : w)
            key = key * 4096 + static_cast<uint64_t>((x[0] + 1) * 256 + x[1]);
        // The current point count is the index the new point will get, so the push below has to
        // follow at once. For a known key the map keeps its old index and nothing is added.
        auto [it, fresh] = index.try_emplace(key, static_cast<int32_t>(m.Points.size()));
        if (fresh) {
            double p[3];
            for (int k = 0; k < 3; ++k)
                p[k] = (I * corners[A][k] + J * corners[B][k] + K * corners[C][k]) / N;
            // Dividing by the length moves the point from the flat face onto the unit sphere; the
            // radius comes in afterwards.
            const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            m.Points.push_back({static_cast<float>(p[0] / l * Radius), static_cast<float>(p[1] / l * Radius),
                                static_cast<float>(p[2] / l * Radius)});
        }
        return it->second;
    };
    for (const auto& f : faces) {
        const int a = f[0], b = f[1], c = f[2];
        // Row J (towards B) and column I (weight of A); K towards C.
        for (int j = 0; j < N; ++j)
            for (int k = 0; k + j < N; ++k) {
                // At least 1, since j + k < N, so the weights i - 1 below cannot go negative.
                const int i = N - j - k;
                const int32_t p0 = point(a, b, c, i, j);
                const int32_t p1 = point(a, b, c, i - 1, j + 1);
                const int32_t p2 = point(a, b, c, i - 1, j);
                m.Triangles.push_back({p0, p1, p2});
                // The triangle pointing the other way needs weight i - 2, so it exists only while
                // i is 2 or more. Row 0 of N = 224 gets 224 triangles of the first sort and 223 of
                // the second; over all rows this adds up to N * N = 50,176 per icosahedron face.
                if (k + j + 1 < N) {
                    const int32_t p3 = point(a, b, c, i - 2, j + 1);
                    m.Triangles.push_back({p2, p1, p3});
                }
            }
    }
    return m;
}

// Nodes, one edge per node pair, faces: what a reader builds for a clean
// mesh, without going through facets.
std::unique_ptr<TQGM_BasicMesh> BasicMeshOf(const TIndexedMesh& M)
{
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    // Nodes go in by point order, so a triangle's index also serves as the node number in the edge
    // lookup below.
    for (const TVector3f& p : M.Points)
        mesh->AddNodeXYZ(p.x, p.y, p.z);
    std::unordered_map<uint64_t, TMeshEdge*> edges;
    // A closed triangle mesh has one and a half edges per face, so twice the face count avoids
    // rehashing while the map fills.
    edges.reserve(M.Triangles.size() * 2);
    for (const auto& t : M.Triangles) {
        TMeshEdge* e[3];
        for (int j = 0; j < 3; ++j) {
            const uint32_t a = static_cast<uint32_t>(t[static_cast<size_t>(j)]);
            const uint32_t b = static_cast<uint32_t>(t[static_cast<size_t>((j + 1) % 3)]);
            // The smaller index goes into the high half, so both directions give one key: 7 to 3
            // and 3 to 7 both become 3 << 32 | 7. Two neighbouring triangles run along their
            // common edge in opposite directions and must still find the same edge.
            const uint64_t key = a < b ? (static_cast<uint64_t>(a) << 32 | b) : (static_cast<uint64_t>(b) << 32 | a);
            // A new key yields a null slot, and the reference lets the edge be stored without a
            // second lookup. The first triangle to reach an edge decides which end comes first.
            TMeshEdge*& slot = edges[key];
            if (slot == nullptr)
                slot = mesh->AddEdge(mesh->Node(static_cast<int32_t>(a)), mesh->Node(static_cast<int32_t>(b)));
            e[j] = slot;
        }
        mesh->AddFace(e[0], e[1], e[2]);
    }
    return mesh;
}

TSTLFacetRecord Facet(const TVector3f& A, const TVector3f& B, const TVector3f& C)
{
    TSTLFacetRecord f{};
    f.Vertex1 = A;
    f.Vertex2 = B;
    f.Vertex3 = C;
    return f;
}

// The 2,000,000-face sphere as STL facets with defects for every pass: 2000
// missing triangles, 2000 doubled ones, 200 tiny inside-out cubes.
const std::vector<TSTLFacetRecord>& BrokenFacets()
{
    // Built on the first call and then shared by the clean-up benchmarks, which only read it.
    static const std::vector<TSTLFacetRecord> facets = [] {
        const TIndexedMesh s = Sphere(1000, 1001, 100.0f);
        std::vector<TSTLFacetRecord> f;
        f.reserve(s.Triangles.size() + 4000);
        auto facet = [&](size_t i) {
            const auto& t = s.Triangles[i];
            return Facet(s.Points[static_cast<size_t>(t[0])], s.Points[static_cast<size_t>(t[1])],
                         s.Points[static_cast<size_t>(t[2])]);
        };
        for (size_t i = 0; i < s.Triangles.size(); ++i) {
            // Missing triangles and doubled ones, far apart, away from the poles.
            const bool band = i > 10000 && i + 10000 < s.Triangles.size();
            if (band && i % 1000 == 7)
                continue;
            f.push_back(facet(i));
            if (band && i % 1000 == 503)
                f.push_back(facet(i));
        }
        static const int cube[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                        {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
        for (int k = 0; k < 200; ++k) {
            // The cubes stand one unit apart from x = 200 on, each 0.1 wide, so they touch neither
            // each other nor the sphere of radius 100 and form separate shells.
            const TVector3f o = {200.0f + k, 0, 0};
            // Bits 0, 1 and 2 of the corner number select the far side in x, y and z: corner 5 is
            // offset by (0.1, 0, 0.1).
            TVector3f c[8];
            for (int j = 0; j < 8; ++j)
                c[j] = {o.x + ((j & 1) ? 0.1f : 0.0f), o.y + ((j & 2) ? 0.1f : 0.0f), o.z + ((j & 4) ? 0.1f : 0.0f)};
            for (const auto& t : cube)
                f.push_back(Facet(c[t[0]], c[t[2]], c[t[1]])); // inside out
        }
        return f;
    }();
    return facets;
}

// One clean-up pass per benchmark: the broken mesh is read (not timed), the
// advanced mesh built around it (timed only in the first case), the pass
// run.
void RunCleanup(benchmark::State& State, const std::function<void(TQGM_Mesh_Advanced&)>& Pass, bool TimeWrap)
{
    const std::vector<TSTLFacetRecord>& facets = BrokenFacets();
    for (auto _ : State) {
        // The timer is running when an iteration begins, so it is stopped before the mesh is read
        // from the facets. Exactly one of the two conditional resumes below starts it again,
        // before or after the wrapping.
        State.PauseTiming();
        auto basic =
            TQGM_BasicMesh::CreateFromSTLFacets(facets.data(), static_cast<int32_t>(facets.size()), 1, {});
        if (TimeWrap)
            State.ResumeTiming();
        auto advanced = std::make_unique<TQGM_Mesh_Advanced>(basic.release(), true);
        if (!TimeWrap)
            State.ResumeTiming();
        Pass(*advanced);
        State.PauseTiming();
        // Set anew in each iteration, so the report shows the state after the last one.
        State.counters["faces"] = advanced->GetLiveFaceCount();
        State.counters["closed"] = advanced->IsClosed() ? 1 : 0;
        // Freed while the timer is stopped, so tearing down a mesh of two million faces does not
        // count towards the pass.
        advanced.reset();
        // The next iteration opens with PauseTiming, which expects a running timer.
        State.ResumeTiming();
    }
    State.counters["input facets"] = static_cast<double>(facets.size());
}

void BM_Cleanup_BuildIncidence(benchmark::State& State)
{
    // The pass is empty and the wrapping is timed, so the figure is the cost of constructing the
    // advanced mesh.
    RunCleanup(State, [](TQGM_Mesh_Advanced&) {}, true);
}
// The count is fixed because the library would otherwise choose it from the timed part alone, and
// each further iteration also pays for an untimed rebuild of the mesh.
BENCHMARK(BM_Cleanup_BuildIncidence)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cleanup_RemoveDegenerateFaces(benchmark::State& State)
{
    RunCleanup(State, [](TQGM_Mesh_Advanced& M) { M.RemoveDegenerateFaces(); }, false);
}
BENCHMARK(BM_Cleanup_RemoveDegenerateFaces)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cleanup_MergeCoincidentNodes(benchmark::State& State)
{
    RunCleanup(State, [](TQGM_Mesh_Advanced& M) { M.MergeCoincidentNodes(); }, false);
}
BENCHMARK(BM_Cleanup_MergeCoincidentNodes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cleanup_RemoveDoubleFaces(benchmark::State& State)
{
    RunCleanup(State, [](TQGM_Mesh_Advanced& M) { M.RemoveDoubleFaces(); }, false);
}
BENCHMARK(BM_Cleanup_RemoveDoubleFaces)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cleanup_CloseTrivialHoles(benchmark::State& State)
{
    RunCleanup(State, [](TQGM_Mesh_Advanced& M) { M.CloseTrivialHoles(); }, false);
}
BENCHMARK(BM_Cleanup_CloseTrivialHoles)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cleanup_RemoveInvertedShells(benchmark::State& State)
{
    RunCleanup(State, [](TQGM_Mesh_Advanced& M) { M.RemoveInvertedShells(); }, false);
}
BENCHMARK(BM_Cleanup_RemoveInvertedShells)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cleanup_CountDuplicateEdges(benchmark::State& State)
{
    // The pass yields only a number, so DoNotOptimize keeps the compiler from treating the result
    // as unused.
    RunCleanup(State, [](TQGM_Mesh_Advanced& M) { benchmark::DoNotOptimize(M.CountDuplicateEdges()); }, false);
}
BENCHMARK(BM_Cleanup_CountDuplicateEdges)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every pass in the order a repair runs them; the mesh ends closed.
void BM_Cleanup_AllPasses(benchmark::State& State)
{
    RunCleanup(
        State,
        [](TQGM_Mesh_Advanced& M) {
            // The passes share one mesh, each working on what the one before left behind.
            // RemoveUnusedEdges and RemoveGhostShells are timed only as part of this chain.
            M.RemoveDegenerateFaces();
            M.RemoveDoubleFaces();
            M.CloseTrivialHoles();
            M.RemoveUnusedEdges();
            M.RemoveGhostShells(0.0001f);
            M.RemoveInvertedShells();
        },
        false);
}
BENCHMARK(BM_Cleanup_AllPasses)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- reduction ----------------------------------------------------------------------------

// Argument 0: a geodesic sphere of 1,003,520 faces, no node with more than
// six edges; 1: a UV sphere of 1,000,000 faces whose poles have 1000 edges.
const TIndexedMesh& MillionSphere(int64_t Kind)
{
    // 20 * 224 * 224 = 1,003,520 faces. Both spheres are built on the first call whichever kind is
    // asked for; ReduceSphere makes that call ahead of its timing loop.
    static const TIndexedMesh geodesic = GeodesicSphere(224, 100.0f);
    static const TIndexedMesh uv = Sphere(1000, 501, 100.0f);
    return Kind == 0 ? geodesic : uv;
}

double SphereVolume(TQGM_VirtualMesh& M)
{
    float v, a;
    M.GetVolumeAndArea(v, a, nullptr);
    return v;
}

// FNV-1a over every record the reduction leaves behind, deleted ones
// included: node coordinates and incidence lists in list order, edge ends,
// faces and stored costs, face edges. Two runs with the same digest made the
// same collapses in the same order (a deleted node keeps the coordinates it
// had when it went, every edge the cost it was last queued with).
uint64_t RecordDigest(TQGM_Mesh_Advanced& M)
{
    uint64_t h = 1469598103934665603ull;
    // Folds raw bytes in, so the digest follows the machine's byte order, and floats count as
    // different as soon as one bit differs. Multiplication wraps modulo 2^64.
    auto mix = [&h](const void* Data, size_t Size) {
        const auto* b = static_cast<const uint8_t*>(Data);
        for (size_t i = 0; i < Size; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    auto mixInt = [&mix](int32_t V) { mix(&V, sizeof V); };
    // Null and the deleted marker both become -1 before anything is read through the pointer.
    // Nodes are identified by Tag, edges and faces by Index.
    auto nodeIndex = [](const TMeshNode* N) { return N == nullptr || N == DeletedNodeMarker ? -1 : N->Tag; };
    auto edgeIndex = [](const TMeshEdge* E) { return E == nullptr || E == DeletedEdgeMarker ? -1 : E->Index; };
    auto faceIndex = [](const TMeshFace* F) { return F == nullptr || F == DeletedFaceMarker ? -1 : F->Index; };
    for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
        const TMeshNode* n = M.GetNode(i);
        mix(&n->X, sizeof(float) * 3);
        mixInt(n->Tag);
        for (const TMeshIncidenceItem* item = M.GetIncidenceHead(n); item != nullptr; item = item->Next)
            mixInt(item->Edge->Index);
        // Incidence lists differ in length, so each is closed with a value distinct from the -1 of
        // a missing element; the end of a list then shows in the byte stream.
        mixInt(-2);
    }
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        // The ends of a deleted edge go in as -1 and are not followed, while its face slots and
        // Tag still count.
        const bool live = IsEdgeLive(e);
        mixInt(live ? nodeIndex(e->Node1) : -1);
        mixInt(live ? nodeIndex(e->Node2) : -1);
        mixInt(faceIndex(e->Face1));
        mixInt(faceIndex(e->Face2));
        mixInt(e->Tag);
    }
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        const bool live = IsFaceLive(f);
        mixInt(live ? edgeIndex(f->Edge1) : -1);
        mixInt(live ? edgeIndex(f->Edge2) : -1);
        mixInt(live ? edgeIndex(f->Edge3) : -1);
    }
    return h;
}

void ReduceSphere(benchmark::State& State, bool FastUpdate)
{
    const TIndexedMesh& sphere = MillionSphere(State.range(0));
    // A tenth, rounded down: 100,352 faces for the geodesic sphere and 100,000 for the UV sphere.
    const int32_t target = static_cast<int32_t>(sphere.Triangles.size() / 10);
    double ratio = 0.0;
    for (auto _ : State) {
        State.PauseTiming();
        auto basic = BasicMeshOf(sphere);
        TQGM_Mesh_Advanced mesh(basic.release(), true);
        const double before = SphereVolume(mesh);
        State.counters["input closed"] = mesh.IsClosed() ? 1 : 0;
        State.ResumeTiming();
        mesh.ReduceTriangles(nullptr, target, 1.0f, 400.0f, {}, FastUpdate, {});
        State.PauseTiming();
        // Near 1 when the reduction kept the shape; chords replacing finer facets tend to pull it
        // below. Declared outside the loop, so the last iteration's value is reported.
        ratio = SphereVolume(mesh) / before;
        // Shows whether collapses pile edges up on a few nodes. The UV sphere already starts with
        // 1000 at each pole, the geodesic one with 6.
        int32_t degree = 0;
        for (int32_t i = 0; i < mesh.GetNodeCount(); ++i)
            degree = std::max(degree, mesh.GetNodeDegree(mesh.GetNode(i)));
        State.counters["max degree"] = degree;
        State.counters["start volume"] = before;
        State.counters["faces"] = mesh.GetLiveFaceCount();
        State.counters["closed"] = mesh.IsClosed() ? 1 : 0;
        TMeshDigest md5;
        mesh.GetHash(md5);
        // Takes 5 characters of prefix, two per digest byte, 25 for the record part and the
        // terminator, so digests up to 24 bytes fit. The offset must stay below the buffer size,
        // because the remaining space is computed unsigned.
        char text[80];
        int at = std::snprintf(text, sizeof text, "mesh ");
        for (uint8_t b : md5)
            at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "%02x", b);
        std::snprintf(text + at, sizeof text - static_cast<size_t>(at), " records %016llx",
                      static_cast<unsigned long long>(RecordDigest(mesh)));
        State.SetLabel(text);
        State.ResumeTiming();
    }
    State.counters["volume ratio"] = ratio;
    State.counters["input faces"] = static_cast<double>(sphere.Triangles.size());
}

void BM_Reduce_1M_to_10pct_FastUpdate(benchmark::State& State) { ReduceSphere(State, true); }
BENCHMARK(BM_Reduce_1M_to_10pct_FastUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// Differs from the fast-update run in that one flag, so labels and ratios for the same argument
// compare directly.
void BM_Reduce_1M_to_10pct_FullUpdate(benchmark::State& State) { ReduceSphere(State, false); }
BENCHMARK(BM_Reduce_1M_to_10pct_FullUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

#ifdef QV_HAVE_OPENMESH
using TOpenMesh = OpenMesh::TriMesh_ArrayKernelT<>;

double OpenMeshVolume(const TOpenMesh& M)
{
    // Sums the signed volumes of the tetrahedra between the origin and each face; for a closed
    // mesh the parts outside cancel. The corners (1,0,0), (0,1,0) and (0,0,1) add 1/6, and the
    // reversed order would subtract it.
    double v = 0.0;
    for (auto f : M.faces()) {
        auto it = M.cfv_iter(f);
        const auto a = M.point(*it);
        ++it;
        const auto b = M.point(*it);
        ++it;
        const auto c = M.point(*it);
        v += OpenMesh::dot(a, OpenMesh::cross(b, c)) / 6.0;
    }
    return v;
}

void BM_Reduce_1M_to_10pct_OpenMeshQuadric(benchmark::State& State)
{
    const TIndexedMesh& sphere = MillionSphere(State.range(0));
    const size_t target = sphere.Triangles.size() / 10;
    double ratio = 0.0;
    for (auto _ : State) {
        State.PauseTiming();
        TOpenMesh mesh;
        std::vector<TOpenMesh::VertexHandle> v;
        v.reserve(sphere.Points.size());
        for (const TVector3f& p : sphere.Points)
            v.push_back(mesh.add_vertex(TOpenMesh::Point(p.x, p.y, p.z)));
        for (const auto& t : sphere.Triangles)
            mesh.add_face(v[static_cast<size_t>(t[0])], v[static_cast<size_t>(t[1])], v[static_cast<size_t>(t[2])]);
        const double before = OpenMeshVolume(mesh);
        State.ResumeTiming();
        OpenMesh::Decimater::DecimaterT<TOpenMesh> decimater(mesh);
        OpenMesh::Decimater::ModQuadricT<TOpenMesh>::Handle quadric;
        decimater.add(quadric);
        // With the error limit lifted, the face target rather than the quadric error is meant to
        // end the run.
        decimater.module(quadric).unset_max_err();
        decimater.initialize();
        // A vertex target of 0 leaves the face count as the stopping condition.
        decimater.decimate_to_faces(0, target);
        // Decimation only marks elements as deleted; compacting must come before n_faces, which
        // would otherwise count them too. It falls inside the timed part.
        mesh.garbage_collection();
        State.PauseTiming();
        ratio = OpenMeshVolume(mesh) / before;
        State.counters["faces"] = static_cast<double>(mesh.n_faces());
        State.ResumeTiming();
    }
    State.counters["volume ratio"] = ratio;
}
BENCHMARK(BM_Reduce_1M_to_10pct_OpenMeshQuadric)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
#endif

} // namespace

BENCHMARK_MAIN();
