#pragma once
// The binary STL the STL benchmarks read: a closed torus of 2,000,000
// facets (1000 x 1000 quads of two triangles, every vertex shared by six
// facets), written with the system's own writer.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mesh/formats/Unit_QGM_STL.h"

namespace benchtorus {

constexpr int32_t kAround = 1000; // segments around the torus axis
constexpr int32_t kTube = 1000;   // segments around the tube
constexpr int32_t kFacets = 2 * kAround * kTube;
constexpr int32_t kNodes = kAround * kTube;

// A point of the torus of radii 60 and 20 mm. A Wave above 0 lets the tube
// radius wave by that much around both circles, which keeps the facets
// from being copies of a few shapes.
inline TVector3f TorusPoint(int32_t I, int32_t J, double Wave)
{
    const double u = 2.0 * M_PI * (I % kAround) / kAround;
    const double v = 2.0 * M_PI * (J % kTube) / kTube;
    const double R = 60.0;
    const double r = 20.0 + Wave * std::sin(7.0 * u) * std::cos(5.0 * v);
    return {static_cast<float>((R + r * std::cos(v)) * std::cos(u)),
            static_cast<float>((R + r * std::cos(v)) * std::sin(u)), static_cast<float>(r * std::sin(v))};
}

inline TSTLFacetRecord Triangle(TVector3f A, TVector3f B, TVector3f C)
{
    TSTLFacetRecord f{};
    const double ux = B.x - A.x, uy = B.y - A.y, uz = B.z - A.z;
    const double vx = C.x - A.x, vy = C.y - A.y, vz = C.z - A.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (l > 0)
        nx /= l, ny /= l, nz /= l;
    f.Normal = {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)};
    f.Vertex1 = A;
    f.Vertex2 = B;
    f.Vertex3 = C;
    return f;
}

// Ring by ring, so the writing process stays small: a child spawned with
// vfork semantics starts from its parent's peak resident size, which would
// otherwise show in the child's ru_maxrss.
inline void WriteTorus(const std::string& Path, double Wave)
{
    TSTLWriter w(Path);
    std::vector<TSTLFacetRecord> ring;
    for (int32_t i = 0; i < kAround; ++i) {
        ring.clear();
        for (int32_t j = 0; j < kTube; ++j) {
            const TVector3f a = TorusPoint(i, j, Wave), b = TorusPoint(i + 1, j, Wave);
            const TVector3f c = TorusPoint(i + 1, j + 1, Wave), d = TorusPoint(i, j + 1, Wave);
            ring.push_back(Triangle(a, b, c));
            ring.push_back(Triangle(a, c, d));
        }
        w.AddFacets(ring.data(), static_cast<int32_t>(ring.size()));
    }
    w.Finish();
}

// The file the benchmarks read, set by main.
inline std::string& FilePath()
{
    static std::string path;
    return path;
}

// The peak resident size of this process in KiB (VmHWM, which starts afresh
// with a new program); 0 when /proc does not tell.
inline long PeakResidentKiB()
{
    long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    return kib;
}

} // namespace benchtorus
