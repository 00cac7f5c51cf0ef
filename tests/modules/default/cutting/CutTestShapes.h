#pragma once
// Closed test solids for the plane cut, built from indexed triangles: boxes,
// surfaces of revolution (rings and tori) and subdivided octahedron spheres,
// all oriented outwards.

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace cuttest {

using meshtest::Tri;

struct TShape {
    std::vector<TVector3f> P;
    std::vector<Tri> T;

    void Append(const TShape& S)
    {
        const int Base = static_cast<int>(P.size());
        P.insert(P.end(), S.P.begin(), S.P.end());
        for (const Tri& t : S.T)
            T.push_back({t[0] + Base, t[1] + Base, t[2] + Base});
    }
    std::unique_ptr<TQGM_BasicMesh> Mesh() const { return meshtest::MeshOf(P, T); }
};

inline TShape Box(TVector3f Min, TVector3f Size)
{
    TShape S;
    for (int k = 0; k < 8; ++k)
        S.P.push_back({Min.x + ((k & 1) ? Size.x : 0.0f), Min.y + ((k & 2) ? Size.y : 0.0f),
                       Min.z + ((k & 4) ? Size.z : 0.0f)});
    S.T = meshtest::CubeTriangles();
    return S;
}

// The closed profile (r, z), counter-clockwise in the (r, z) plane, turned
// about the z axis in N steps.
inline TShape Revolve(const std::vector<std::pair<double, double>>& Profile, int N, TVector3f Centre = {0, 0, 0})
{
    TShape S;
    const int M = static_cast<int>(Profile.size());
    for (int i = 0; i < N; ++i) {
        const double a = 2.0 * M_PI * i / N;
        for (const auto& [r, z] : Profile)
            S.P.push_back({static_cast<float>(Centre.x + r * std::cos(a)), static_cast<float>(Centre.y + r * std::sin(a)),
                           static_cast<float>(Centre.z + z)});
    }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < M; ++j) {
            const int a = i * M + j, b = i * M + (j + 1) % M;
            const int c = ((i + 1) % N) * M + j, d = ((i + 1) % N) * M + (j + 1) % M;
            S.T.push_back({a, c, d});
            S.T.push_back({a, d, b});
        }
    return S;
}

inline TShape Torus(double R, double r, int N, int M, TVector3f Centre = {0, 0, 0})
{
    std::vector<std::pair<double, double>> Profile;
    for (int j = 0; j < M; ++j) {
        const double b = 2.0 * M_PI * j / M;
        Profile.push_back({R + r * std::cos(b), r * std::sin(b)});
    }
    return Revolve(Profile, N, Centre);
}

// A tube of square wall section: inner radius Ri, outer Ro, height H,
// centred on z = 0.
inline TShape Tube(double Ri, double Ro, double H, int N)
{
    return Revolve({{Ri, -H / 2}, {Ro, -H / 2}, {Ro, H / 2}, {Ri, H / 2}}, N);
}

// An octahedron subdivided Level times, pushed onto the sphere.
inline TShape Sphere(double Radius, int Level, TVector3f Centre = {0, 0, 0})
{
    std::vector<std::array<double, 3>> V = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<Tri> T = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (int l = 0; l < Level; ++l) {
        std::map<std::pair<int, int>, int> Mid;
        auto MidOf = [&](int a, int b) {
            auto key = std::minmax(a, b);
            auto it = Mid.find(key);
            if (it != Mid.end())
                return it->second;
            std::array<double, 3> m{(V[a][0] + V[b][0]) / 2, (V[a][1] + V[b][1]) / 2, (V[a][2] + V[b][2]) / 2};
            const double L = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            for (double& c : m)
                c /= L;
            V.push_back(m);
            return Mid[key] = static_cast<int>(V.size()) - 1;
        };
        std::vector<Tri> N;
        for (const Tri& t : T) {
            const int ab = MidOf(t[0], t[1]), bc = MidOf(t[1], t[2]), ca = MidOf(t[2], t[0]);
            N.push_back({t[0], ab, ca});
            N.push_back({ab, t[1], bc});
            N.push_back({ca, bc, t[2]});
            N.push_back({ab, bc, ca});
        }
        T = std::move(N);
    }
    TShape S;
    for (const auto& v : V)
        S.P.push_back({static_cast<float>(Centre.x + Radius * v[0]), static_cast<float>(Centre.y + Radius * v[1]),
                       static_cast<float>(Centre.z + Radius * v[2])});
    S.T = T;
    return S;
}

// Every coordinate rounded to a multiple of Grid (a power of two, so the
// multiples are exact singles).
inline TShape Snapped(TShape S, float Grid)
{
    for (TVector3f& p : S.P) {
        p.x = std::round(p.x / Grid) * Grid;
        p.y = std::round(p.y / Grid) * Grid;
        p.z = std::round(p.z / Grid) * Grid;
    }
    return S;
}

inline double VolumeOf(TQGM_VirtualMesh& M)
{
    float V = 0, A = 0;
    M.GetVolumeAndArea(V, A, nullptr);
    return V;
}

} // namespace cuttest
