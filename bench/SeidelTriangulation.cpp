// Seidel triangulation of random simple polygons with the double graph
// container (entering the polygon and triangulating it, as the mesh readers
// and the mesh dissection do), beside the GLU tessellator on the same
// polygons. Reports vertices per second.

#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "geometry2d/Unit_DGraphContainer.h"
#include "geometry2d/Unit_DSeidelTria.h"

namespace {

// Compares two triangulators on identical outlines, which Polygon makes once per size and keeps
// for both benchmarks. Each iteration starts from nothing: one side fills a TDGraphContainer and
// lets TDSeidelTria work on it, the other feeds a new GLU tessellator whose callbacks only count
// vertices. Setting up and destroying these objects is therefore timed, while making the outline
// is not. Both report their triangle count as a cross-check; a simple polygon with n corners
// splits into n - 2 triangles.
struct TXY {
    double X, Y;
};

// A star-shaped polygon around the origin: distinct random angles, random
// radii, corners in angle order, so the outline is simple and full of notches.
std::vector<TXY> RandomSimplePolygon(int32_t N, uint32_t Seed)
{
    // The fixed seed gives the same outline in every run with the same standard library.
    std::mt19937 Rng(Seed);
    std::uniform_real_distribution<double> Angle(0, 2 * M_PI), Radius(0.2, 1.0);
    std::vector<double> A(static_cast<size_t>(N));
    for (double& V : A)
        V = Angle(Rng);
    // unique drops only neighbouring equals, so the sort must come first. Equal angles would put
    // two corners on one ray from the origin. The result can have fewer than N corners, which is
    // why the benchmarks count with P.size().
    std::sort(A.begin(), A.end());
    A.erase(std::unique(A.begin(), A.end()), A.end());
    std::vector<TXY> P;
    P.reserve(A.size());
    for (double V : A) {
        const double R = 1000 * Radius(Rng);
        P.push_back({R * std::cos(V), R * std::sin(V)});
    }
    return P;
}

const std::vector<TXY>& Polygon(int32_t N)
{
    // One slot per power of ten: 1000 goes to slot 3 and 100000 to slot 5. Sizes with the same
    // number of digits share a slot, so use only one of them, and stay below 10^8. The vector
    // never grows, so returned references stay valid.
    static std::vector<std::vector<TXY>> Cache(8);
    const size_t Slot = static_cast<size_t>(std::log10(N));
    if (Cache[Slot].empty())
        Cache[Slot] = RandomSimplePolygon(N, 4711u + static_cast<uint32_t>(N));
    return Cache[Slot];
}

void BM_SeidelDouble(benchmark::State& State)
{
    const std::vector<TXY>& P = Polygon(static_cast<int32_t>(State.range(0)));
    const int32_t N = static_cast<int32_t>(P.size());
    int64_t Triangles = 0;
    for (auto _ : State) {
        TDGraphContainer Graph(1e-5);
        std::vector<int32_t> Ids(static_cast<size_t>(N));
        // The container writes the number of each point into Ids, and the lines below refer to
        // those numbers instead of to i.
        for (int32_t i = 0; i < N; ++i)
            Graph.AddPoint(P[static_cast<size_t>(i)].X, P[static_cast<size_t>(i)].Y, i, Ids[static_cast<size_t>(i)]);
        for (int32_t i = 0; i < N; ++i) {
            int32_t L;
            Graph.AddLine(Ids[static_cast<size_t>(i)], Ids[static_cast<size_t>((i + 1) % N)], i, L);
        }
        TDSeidelTria Tria;
        // The graph has to be filled and attached before Triangulate; the triangles are then read
        // from the graph, not from Tria.
        Tria.SetGraph(&Graph);
        Tria.Triangulate();
        Triangles = Graph.TriangleCount();
        benchmark::DoNotOptimize(Triangles);
    }
    State.counters["vertices/s"] = benchmark::Counter(static_cast<double>(N), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["triangles"] = static_cast<double>(Triangles);
}

// Handed to gluTessBeginPolygon as polygon data, which GLU passes back as the last argument of the
// _DATA callbacks.
struct TTessCount {
    int64_t Vertices = 0;
};

void GLAPIENTRY TessBegin(GLenum, void*) {}
void GLAPIENTRY TessVertex(void*, void* Data) { ++static_cast<TTessCount*>(Data)->Vertices; }
void GLAPIENTRY TessEnd(void*) {}
// Registering an edge-flag callback makes the tessellator emit plain triangles.
void GLAPIENTRY TessEdgeFlag(GLboolean, void*) {}

void BM_GLUTessellator(benchmark::State& State)
{
    const std::vector<TXY>& P = Polygon(static_cast<int32_t>(State.range(0)));
    std::vector<GLdouble> Coords;
    for (const TXY& Q : P) {
        Coords.push_back(Q.X);
        Coords.push_back(Q.Y);
        // GLU expects three coordinates per vertex, so the flat outline gets z = 0.
        Coords.push_back(0);
    }
    int64_t Triangles = 0;
    for (auto _ : State) {
        TTessCount Count;
        GLUtesselator* Tess = gluNewTess();
        gluTessCallback(Tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&TessBegin));
        gluTessCallback(Tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&TessVertex));
        gluTessCallback(Tess, GLU_TESS_END_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&TessEnd));
        gluTessCallback(Tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&TessEdgeFlag));
        // Giving the normal of the xy plane spares GLU from working out a projection plane itself.
        gluTessNormal(Tess, 0, 0, 1);
        gluTessBeginPolygon(Tess, &Count);
        gluTessBeginContour(Tess);
        // GLU keeps these pointers until gluTessEndPolygon, so Coords is filled completely before
        // the loop and must not be resized here.
        for (size_t i = 0; i < P.size(); ++i)
            gluTessVertex(Tess, &Coords[3 * i], &Coords[3 * i]);
        gluTessEndContour(Tess);
        gluTessEndPolygon(Tess);
        gluDeleteTess(Tess);
        // Holds only for separate triangles, not for fans or strips: 2994 vertex calls make 998
        // triangles.
        Triangles = Count.Vertices / 3;
        benchmark::DoNotOptimize(Triangles);
    }
    State.counters["vertices/s"] =
        benchmark::Counter(static_cast<double>(P.size()), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["triangles"] = static_cast<double>(Triangles);
}

} // namespace

// Both benchmarks must use the same sizes to get the same cached outlines.
BENCHMARK(BM_SeidelDouble)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GLUTessellator)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
