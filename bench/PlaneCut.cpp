// The exact plane cut with caps of a 1,000,000-face UV sphere and a
// 200,000-face torus through the middle, beside CGAL's clip with the exact
// kernel (Polygon_mesh_processing::clip, clip_volume) on the same mesh and
// plane. The meshes are built and converted before the timing. Counters:
// Closed (1 when every piece of the cut is closed), HeapPeakBytesPerTriangle
// (the peak of what this program's operator new holds during one cut above
// what it held before, per input triangle; the mesh record chunks come from
// aligned_alloc and are not in it) and PeakRSSBytesPerTriangle (the same cut
// in a child process that builds only the mesh: its peak resident size,
// reset through /proc/self/clear_refs after the build, minus its resident
// size then, per triangle).
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/cutting/Unit_QGM_FreePlaneMeshCutting.h"

namespace {

// Counts the bytes asked for, without the 16 header bytes or malloc's own overhead. Both atomics
// are constant-initialised, so an operator new called by another static constructor before main
// already finds them at zero.
std::atomic<int64_t> HeapNow{0};
// High-water mark of HeapNow. Allocate raises it and PlaneCut sets it back to the current level
// before each cut, so it holds the peak since that reset rather than since the program began.
std::atomic<int64_t> HeapPeak{0};

// Puts a 16-byte header in front of each block and keeps the requested size in it, because a plain
// operator delete is not told the size. Sixteen bytes rather than the eight a size_t needs keep
// the returned pointer on the 16-byte boundary that malloc gives on 64-bit Linux. A request of 100
// bytes takes 116 from malloc, adds 100 to HeapNow and returns the block's address plus 16.
void* Allocate(std::size_t Size)
{
    void* P = std::malloc(Size + 16);
    if (P == nullptr)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(P) = Size;
    // The value returned by += is the total that includes this very block, so two threads
    // allocating at once each test their own total against the peak.
    const int64_t Now = HeapNow += static_cast<int64_t>(Size);
    int64_t Peak = HeapPeak.load();
    // A failed exchange reloads Peak, and the loop ends as soon as another thread has stored a
    // peak at least as high. With a peak of 120 and Now at 150 it stores 150; with a peak of 160
    // it does nothing.
    while (Now > Peak && !HeapPeak.compare_exchange_weak(Peak, Now)) {
    }
    return static_cast<char*>(P) + 16;
}

// Undoes Allocate: steps back 16 bytes to the header, takes the stored size off HeapNow and frees
// the address malloc gave. It must see only pointers that came from Allocate, since it reads
// whatever lies in front of them.
void Release(void* P)
{
    // Deleting a null pointer is legal and must do nothing; without this test the header would be
    // read at an address below zero.
    if (P == nullptr)
        return;
    void* Block = static_cast<char*>(P) - 16;
    HeapNow -= static_cast<int64_t>(*static_cast<std::size_t*>(Block));
    std::free(Block);
}

} // namespace

// Replaces the global allocation functions for the whole program, so the memory of the standard
// containers and of the CGAL headers is counted too. The forms that take std::align_val_t are not
// replaced and stay out of the count.
void* operator new(std::size_t Size) { return Allocate(Size); }
void* operator new[](std::size_t Size) { return Allocate(Size); }
void operator delete(void* P) noexcept { Release(P); }
void operator delete[](void* P) noexcept { Release(P); }
// The size the compiler passes is ignored, as Release reads it from the header; sized and unsized
// delete thus take off the same amount.
void operator delete(void* P, std::size_t) noexcept { Release(P); }
void operator delete[](void* P, std::size_t) noexcept { Release(P); }

namespace {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// One test solid in three forms: the plain corner and index lists, the program's mesh and the CGAL
// mesh. The lists are filled first and Build makes the other two from them. Exact stays empty when
// OwnOnly is set.
struct TSolid {
    std::vector<std::array<float, 3>> Points;
    std::vector<std::array<int32_t, 3>> Triangles;
    std::unique_ptr<TQGM_BasicMesh> Own;
    Mesh Exact;
};

// Only the program's own mesh (the child that measures the peak).
bool OwnOnly = false;

// Makes the meshes from S.Points and S.Triangles. Nodes are added in the order of Points, so that
// an index in a triangle also serves as the node's index in the mesh.
void Build(TSolid& S)
{
    S.Own = std::make_unique<TQGM_BasicMesh>();
    for (const auto& P : S.Points)
        S.Own->AddNodeXYZ(P[0], P[1], P[2]);
    // Holds the edges that have one face so far, keyed by their two node indices with the smaller
    // first. The triangles {0,1,2} and {0,2,3} share a side: the first stores it under (0,2), and
    // the second finds it there, reuses it and erases the entry. On a closed solid the map ends up
    // empty.
    std::map<std::pair<int32_t, int32_t>, TMeshEdge*> Edges;
    for (const auto& T : S.Triangles) {
        TMeshEdge* E[3];
        for (int j = 0; j < 3; ++j) {
            // Side j runs from corner j to the next one, with corner 2 going back to corner 0. The
            // neighbour walks the same side the other way, which is why the key has to be sorted.
            const int32_t A = T[j], B = T[(j + 1) % 3];
            auto Key = std::minmax(A, B);
            auto It = Edges.find(Key);
            if (It != Edges.end()) {
                E[j] = It->second;
                Edges.erase(It);
            } else {
                E[j] = S.Own->AddEdge(S.Own->Node(A), S.Own->Node(B));
                Edges[Key] = E[j];
            }
        }
        S.Own->AddFace(E[0], E[1], E[2]);
    }
    // The child that measures memory stops here, so that neither the CGAL mesh nor the lists made
    // for it add to its resident size.
    if (OwnOnly)
        return;
    // A float converts to the exact kernel's number without rounding, so both programs cut the
    // very same coordinates.
    std::vector<K::Point_3> Points;
    for (const auto& P : S.Points)
        Points.emplace_back(P[0], P[1], P[2]);
    std::vector<std::vector<std::size_t>> Faces;
    for (const auto& T : S.Triangles)
        Faces.push_back({std::size_t(T[0]), std::size_t(T[1]), std::size_t(T[2])});
    PMP::polygon_soup_to_polygon_mesh(Points, Faces, S.Exact);
}

// A closed UV sphere of 2 x Slices x (Stacks - 1) outward triangles.
TSolid& Sphere()
{
    static TSolid S = [] {
        TSolid R;
        // Slices x (Stacks - 1) x 2 = 1000 x 500 x 2 = 1,000,000 triangles over 500 rings of 1000
        // nodes and two poles, 500,002 nodes in all.
        const int Slices = 1000, Stacks = 501;
        const double Radius = 50;
        R.Points.push_back({0, 0, float(Radius)});
        // The rings run from 1 to Stacks - 1; angles 0 and pi are left to the two single pole
        // nodes, as a ring there would shrink to 1000 nodes in one place.
        for (int s = 1; s < Stacks; ++s) {
            const double Theta = M_PI * s / Stacks;
            for (int i = 0; i < Slices; ++i) {
                const double Phi = 2.0 * M_PI * i / Slices;
                R.Points.push_back({float(Radius * std::sin(Theta) * std::cos(Phi)),
                                    float(Radius * std::sin(Theta) * std::sin(Phi)), float(Radius * std::cos(Theta))});
            }
        }
        R.Points.push_back({0, 0, float(-Radius)});
        const int Bottom = static_cast<int>(R.Points.size()) - 1;
        // Index of node i on ring s, past the top pole at index 0: Ring(1, 0) is 1 and Ring(2, 3)
        // is 1004. The remainder takes i = 1000 back to 0, which closes each ring without a
        // doubled seam.
        auto Ring = [&](int s, int i) { return 1 + (s - 1) * Slices + (i % Slices); };
        for (int i = 0; i < Slices; ++i)
            R.Triangles.push_back({0, Ring(1, i), Ring(1, i + 1)});
        for (int s = 1; s + 1 < Stacks; ++s)
            for (int i = 0; i < Slices; ++i) {
                R.Triangles.push_back({Ring(s, i), Ring(s + 1, i), Ring(s + 1, i + 1)});
                R.Triangles.push_back({Ring(s, i), Ring(s + 1, i + 1), Ring(s, i + 1)});
            }
        // The fan at the bottom names i + 1 before i, the reverse of the top fan, so that its
        // triangles face outward as well.
        for (int i = 0; i < Slices; ++i)
            R.Triangles.push_back({Bottom, Ring(Stacks - 1, i + 1), Ring(Stacks - 1, i)});
        Build(R);
        return R;
    }();
    return S;
}

// A torus of 2 x N x M outward triangles.
TSolid& Torus()
{
    static TSolid S = [] {
        TSolid R;
        const int N = 500, M = 200;
        const double Big = 40, Small = 12;
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < M; ++j) {
                const double A = 2 * M_PI * i / N, B = 2 * M_PI * j / M;
                const double r = Big + Small * std::cos(B);
                R.Points.push_back({float(r * std::cos(A)), float(r * std::sin(A)), float(Small * std::sin(B))});
            }
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < M; ++j) {
                // The corners of one quad: b is the next node round the tube, c the same node on
                // the next ring, d both. The remainders close the torus both ways; at i = 499 and
                // j = 199, d is node 0. The two triangles share the diagonal a-d and run along it
                // in opposite directions.
                const int a = i * M + j, b = i * M + (j + 1) % M, c = ((i + 1) % N) * M + j,
                          d = ((i + 1) % N) * M + (j + 1) % M;
                R.Triangles.push_back({a, c, d});
                R.Triangles.push_back({a, d, b});
            }
        Build(R);
        return R;
    }();
    return S;
}

TGMPLibrary& GMP()
{
    static TGMPLibrary Lib("libgmp.so.10");
    return Lib;
}

// Through the middle, slightly tilted so no node lies on the plane.
const TVector3f cOrigin{0.013f, -0.021f, 0.0071f};
// The normal X x Y comes to (-0.013, -0.007, 1), a plane about 0.85 degrees off horizontal. It
// therefore parts the sphere and the torus each into an upper and a lower piece.
const TVector3f cAxisX{1.0f, 0.0f, 0.013f};
const TVector3f cAxisY{0.0f, 1.0f, 0.007f};

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
int64_t StatusBytes(const std::string& Key)
{
    // A line looks like "VmRSS:   2048 kB". The key and the colon are cut off, stoll skips the
    // blanks and stops at the unit, and 2048 becomes 2,097,152 bytes. Without a matching line the
    // result is -1.
    std::ifstream F("/proc/self/status");
    std::string Line;
    while (std::getline(F, Line))
        if (Line.rfind(Key + ":", 0) == 0)
            return std::stoll(Line.substr(Key.size() + 1)) * 1024;
    return -1;
}

// Runs one whole cut and fetches the pieces until GetNextMesh returns null. Closed is only ever
// turned from true to false, so the caller sets it to true once and can pass it through several
// cuts. Exactly two pieces must come out; none at all also clears it.
void CutOnce(TSolid& S, bool& Closed)
{
    TFreePlaneMeshCutting C(*S.Own, nullptr, cOrigin, cAxisX, cAxisY, &GMP(), 0.001f, true, false, 1e5f, 1e5f);
    int Pieces = 0;
    while (auto M = C.GetNextMesh(true, 0.005f)) {
        ++Pieces;
        Closed = Closed && M->IsClosed();
        benchmark::DoNotOptimize(M.get());
    }
    Closed = Closed && Pieces == 2;
}

// The child: build, reset the peak, cut, print the peak's growth.
int MeasurePeak(const std::string& Which)
{
    // Has to be set before the first call of Sphere or Torus, since their static solid is built
    // once and cannot drop its CGAL mesh afterwards.
    OwnOnly = true;
    TSolid& S = Which == "sphere" ? Sphere() : Torus();
    {
        // Writing 5 sets the kernel's peak resident size (VmHWM) back to the present one. The
        // block closes the stream, so the write has reached the kernel before the sizes are read.
        std::ofstream Reset("/proc/self/clear_refs");
        Reset << "5";
    }
    const int64_t Before = StatusBytes("VmRSS");
    bool Closed = true;
    CutOnce(S, Closed);
    const int64_t Peak = StatusBytes("VmHWM");
    std::printf("%.1f\n", static_cast<double>(Peak - Before) / static_cast<double>(S.Triangles.size()));
    // An open or missing piece makes the exit code 1, which PeakOfChild turns into -1 instead of a
    // figure.
    return Closed ? 0 : 1;
}

// Starts this same program again with --peak-of and reads the number it prints through a pipe. A
// failed start, an exit code other than 0 or a death by signal gives -1, which then appears as the
// counter's value.
double PeakOfChild(const std::string& Which)
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return -1;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    std::string Arg = "--peak-of=" + Which;
    char Exe[] = "/proc/self/exe";
    char* Argv[] = {Exe, Arg.data(), nullptr};
    pid_t Child = 0;
    const int R = posix_spawn(&Child, Exe, &Actions, nullptr, Argv, environ);
    posix_spawn_file_actions_destroy(&Actions);
    // The parent must give up its own write end, or read would never report the end of the data
    // after the child has exited.
    close(Pipe[1]);
    std::string Out;
    char Buffer[256];
    for (ssize_t N; R == 0 && (N = read(Pipe[0], Buffer, sizeof(Buffer))) > 0;)
        Out.append(Buffer, static_cast<size_t>(N));
    close(Pipe[0]);
    int Status = 0;
    // posix_spawn returns its error number directly. The order of the tests matters: waitpid is
    // reached only when a child exists.
    if (R != 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return -1;
    return std::stod(Out);
}

void PlaneCut(benchmark::State& State, TSolid& S, const char* Which)
{
    bool Closed = true;
    int64_t Peak = 0;
    for (auto _ : State) {
        // The mark is set to what is held now, so the solids built earlier drop out: with 900 MB
        // held before and a peak of 1000 MB, the cut counts 100 MB. The largest of the iterations
        // is kept.
        const int64_t Before = HeapNow.load();
        HeapPeak = Before;
        CutOnce(S, Closed);
        Peak = std::max(Peak, HeapPeak.load() - Before);
    }
    State.counters["Closed"] = Closed ? 1 : 0;
    State.counters["HeapPeakBytesPerTriangle"] =
        static_cast<double>(Peak) / static_cast<double>(S.Triangles.size());
    // Runs after the timed loop, so the child's own build and cut do not enter the time.
    State.counters["PeakRSSBytesPerTriangle"] = PeakOfChild(Which);
}

void CGALClip(benchmark::State& State, TSolid& S)
{
    // The same plane: normal AxisX x AxisY through the origin.
    const K::Vector_3 X(cAxisX.x, cAxisX.y, cAxisX.z), Y(cAxisY.x, cAxisY.y, cAxisY.z);
    const K::Vector_3 N = CGAL::cross_product(X, Y);
    const K::Plane_3 Plane(K::Point_3(cOrigin.x, cOrigin.y, cOrigin.z), N);
    for (auto _ : State) {
        State.PauseTiming();
        // clip changes the mesh it is given, so each iteration needs a fresh copy, made while the
        // clock is stopped.
        Mesh M = S.Exact;
        State.ResumeTiming();
        // clip_volume closes the clipped mesh with a cap. clip keeps the part on the negative side
        // of the plane, one piece, while CutOnce fetches both.
        benchmark::DoNotOptimize(PMP::clip(M, Plane, CGAL::parameters::clip_volume(true)));
    }
}

// Sphere() is evaluated before PlaneCut starts its loop, so building the solid is not timed. The
// CGAL benchmark gets the same static solid.
void BM_PlaneCut_Sphere1M(benchmark::State& S) { PlaneCut(S, Sphere(), "sphere"); }
void BM_CGALClip_Sphere1M(benchmark::State& S) { CGALClip(S, Sphere()); }
void BM_PlaneCut_Torus200K(benchmark::State& S) { PlaneCut(S, Torus(), "torus"); }
void BM_CGALClip_Torus200K(benchmark::State& S) { CGALClip(S, Torus()); }

} // namespace

BENCHMARK(BM_PlaneCut_Sphere1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CGALClip_Sphere1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlaneCut_Torus200K)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CGALClip_Torus200K)->Unit(benchmark::kMillisecond)->Iterations(3);
// The child's flag is looked for before the benchmark library sees the arguments. The prefix is 10
// characters long, so "--peak-of=torus" leaves "torus".
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string A = argv[i];
        if (A.rfind("--peak-of=", 0) == 0)
            return MeasurePeak(A.substr(10));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
