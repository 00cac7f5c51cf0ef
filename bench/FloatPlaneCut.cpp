// The floating-point plane cut with caps (TMeshCutting) of a 1,000,000-face
// UV sphere through its middle, beside CGAL's Polygon_mesh_processing::clip
// (clip_volume, the inexact-constructions kernel, the closest to a float
// cutter) on the same mesh and plane. The cutter works on a parts tree: each
// iteration cuts the visible source part, keeping it (hidden) so that the
// next iteration can show and cut it again; the pieces are removed between
// iterations. CGAL's copy of the mesh is made outside the timing, the
// cutter's own working copy is inside it (the cutter always cuts a copy).
// Counters: Closed (1 when both pieces are closed), HeapPeakBytesPerTriangle
// (peak of operator new's holdings during one cut above what was held
// before, per input triangle; mesh record chunks come from aligned_alloc and
// are not in it) and PeakRSSBytesPerTriangle (growth of the peak resident
// size, reset through /proc/self/clear_refs before the first cut).
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/cutting/Unit_MeshCutting.h"

namespace {

std::atomic<int64_t> HeapNow{0};
std::atomic<int64_t> HeapPeak{0};

void* Allocate(std::size_t Size)
{
    void* P = std::malloc(Size + 16);
    if (P == nullptr)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(P) = Size;
    const int64_t Now = HeapNow += static_cast<int64_t>(Size);
    int64_t Peak = HeapPeak.load();
    while (Now > Peak && !HeapPeak.compare_exchange_weak(Peak, Now)) {
    }
    return static_cast<char*>(P) + 16;
}

void Release(void* P)
{
    if (P == nullptr)
        return;
    void* Block = static_cast<char*>(P) - 16;
    HeapNow -= static_cast<int64_t>(*static_cast<std::size_t*>(Block));
    std::free(Block);
}

} // namespace

void* operator new(std::size_t Size) { return Allocate(Size); }
void* operator new[](std::size_t Size) { return Allocate(Size); }
void operator delete(void* P) noexcept { Release(P); }
void operator delete[](void* P) noexcept { Release(P); }
void operator delete(void* P, std::size_t) noexcept { Release(P); }
void operator delete[](void* P, std::size_t) noexcept { Release(P); }

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

struct TSolid {
    std::vector<std::array<float, 3>> Points;
    std::vector<std::array<int32_t, 3>> Triangles;
};

// A closed UV sphere of 2 x Slices x (Stacks - 1) = 1,000,000 outward triangles.
const TSolid& Sphere()
{
    static const TSolid S = [] {
        TSolid R;
        const int Slices = 1000, Stacks = 501;
        const double Radius = 50;
        R.Points.push_back({0, 0, float(Radius)});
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
        auto Ring = [&](int s, int i) { return 1 + (s - 1) * Slices + (i % Slices); };
        for (int i = 0; i < Slices; ++i)
            R.Triangles.push_back({0, Ring(1, i), Ring(1, i + 1)});
        for (int s = 1; s + 1 < Stacks; ++s)
            for (int i = 0; i < Slices; ++i) {
                R.Triangles.push_back({Ring(s, i), Ring(s + 1, i), Ring(s + 1, i + 1)});
                R.Triangles.push_back({Ring(s, i), Ring(s + 1, i + 1), Ring(s, i + 1)});
            }
        for (int i = 0; i < Slices; ++i)
            R.Triangles.push_back({Bottom, Ring(Stacks - 1, i + 1), Ring(Stacks - 1, i)});
        return R;
    }();
    return S;
}

std::unique_ptr<TQGM_BasicMesh> OwnMesh(const TSolid& S)
{
    auto M = std::make_unique<TQGM_BasicMesh>();
    for (const auto& P : S.Points)
        M->AddNodeXYZ(P[0], P[1], P[2]);
    std::map<std::pair<int32_t, int32_t>, TMeshEdge*> Edges;
    for (const auto& T : S.Triangles) {
        TMeshEdge* E[3];
        for (int j = 0; j < 3; ++j) {
            const int32_t A = T[j], B = T[(j + 1) % 3];
            auto Key = std::minmax(A, B);
            auto It = Edges.find(Key);
            if (It != Edges.end()) {
                E[j] = It->second;
                Edges.erase(It);
            } else {
                E[j] = M->AddEdge(M->Node(A), M->Node(B));
                Edges[Key] = E[j];
            }
        }
        M->AddFace(E[0], E[1], E[2]);
    }
    return M;
}

// Through the middle, slightly tilted so no node lies on the plane.
const TVector3f cOrigin{0.013f, -0.021f, 0.0071f};
const TVector3f cAxisU{1.0f, 0.0f, 0.013f};
const TVector3f cAxisV{0.0f, 1.0f, 0.007f};

int64_t StatusBytes(const std::string& Key)
{
    std::ifstream F("/proc/self/status");
    std::string Line;
    while (std::getline(F, Line))
        if (Line.rfind(Key + ":", 0) == 0)
            return std::stoll(Line.substr(Key.size() + 1)) * 1024;
    return -1;
}

void BM_MeshCutting_Sphere1M(benchmark::State& State)
{
    const TSolid& S = Sphere();
    TQGM_MeshTree Tree;
    TQGM_MeshManagerEntry* E =
        GlobalMeshManager->AddMesh(std::unique_ptr<TQGM_VirtualMesh>(OwnMesh(S)), nullptr, false);
    TQGM_MeshTreeMesh* Source = Tree.GetRoot()->AddMesh(E, "sphere", 0x808080, false, nullptr, nullptr);
    bool Closed = true;
    int64_t Peak = 0;
    double PeakRSS = -1;
    bool First = true;
    for (auto _ : State) {
        State.PauseTiming();
        Source->Visible = true;
        int64_t RSSBefore = 0;
        if (First) {
            std::ofstream Reset("/proc/self/clear_refs");
            Reset << "5";
        }
        RSSBefore = StatusBytes("VmRSS");
        const int64_t Before = HeapNow.load();
        HeapPeak = Before;
        State.ResumeTiming();
        TMeshCutting C(&Tree);
        C.SetPlane(cOrigin, cAxisU, cAxisV, 1e5f, 1e5f);
        C.Execute(false, false, true, true, false, false);
        State.PauseTiming();
        Peak = std::max(Peak, HeapPeak.load() - Before);
        if (First)
            PeakRSS = static_cast<double>(StatusBytes("VmHWM") - RSSBefore);
        First = false;
        Closed = Closed && Tree.GetMeshCount() == 3;
        while (Tree.GetMeshCount() > 1) {
            TQGM_MeshTreeMesh* P = Tree.GetMesh(Tree.GetMeshCount() - 1);
            Closed = Closed && P->GetMesh()->IsClosed();
            P->GetGroup()->RemoveMesh(P);
        }
        State.ResumeTiming();
    }
    const double N = static_cast<double>(S.Triangles.size());
    State.counters["Closed"] = Closed ? 1 : 0;
    State.counters["HeapPeakBytesPerTriangle"] = static_cast<double>(Peak) / N;
    State.counters["PeakRSSBytesPerTriangle"] = PeakRSS / N;
}

void BM_CGALClip_Sphere1M(benchmark::State& State)
{
    const TSolid& S = Sphere();
    std::vector<K::Point_3> Points;
    for (const auto& P : S.Points)
        Points.emplace_back(P[0], P[1], P[2]);
    std::vector<std::vector<std::size_t>> Faces;
    for (const auto& T : S.Triangles)
        Faces.push_back({std::size_t(T[0]), std::size_t(T[1]), std::size_t(T[2])});
    Mesh Reference;
    PMP::polygon_soup_to_polygon_mesh(Points, Faces, Reference);
    const K::Vector_3 U(cAxisU.x, cAxisU.y, cAxisU.z), V(cAxisV.x, cAxisV.y, cAxisV.z);
    const K::Plane_3 Plane(K::Point_3(cOrigin.x, cOrigin.y, cOrigin.z), CGAL::cross_product(U, V));
    for (auto _ : State) {
        State.PauseTiming();
        Mesh M = Reference;
        State.ResumeTiming();
        benchmark::DoNotOptimize(PMP::clip(M, Plane, CGAL::parameters::clip_volume(true)));
    }
}

} // namespace

BENCHMARK(BM_MeshCutting_Sphere1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CGALClip_Sphere1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
