#pragma once
// Meshes for the slicer tests: triangles written as binary STL and read
// back through the STL reader, so they carry the reader's merged topology.

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_ProgressCallback.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace slicertest {

using TTri = std::array<TVector3f, 3>;

inline std::unique_ptr<TQGM_BasicMesh> MeshOf(const std::vector<TTri>& Tris)
{
    TMemoryStream s;
    uint8_t header[80] = {};
    s.WriteBuffer(header, 80);
    const uint32_t n = static_cast<uint32_t>(Tris.size());
    s.WriteBuffer(&n, 4);
    for (const TTri& t : Tris) {
        TSTLFacetRecord r{};
        r.Vertex1 = t[0];
        r.Vertex2 = t[1];
        r.Vertex3 = t[2];
        s.WriteBuffer(&r, sizeof(r));
    }
    s.SetPosition(0);
    return CreateBasicMeshFromSTLStream(s, TProgressCallback());
}

// Two triangles of the quad a b c d (counter-clockwise seen from outside).
inline void Quad(std::vector<TTri>& T, TVector3f a, TVector3f b, TVector3f c, TVector3f d)
{
    T.push_back({a, b, c});
    T.push_back({a, c, d});
}

// The box [x0, x1] x [y0, y1] x [z0, z1], outward faces; SkipFace drops one
// side (0 bottom, 1 top, 2 x = x1, ...; -1 none).
inline std::vector<TTri> BoxTris(float x0, float y0, float z0, float x1, float y1, float z1, int SkipFace = -1)
{
    std::vector<TTri> t;
    const TVector3f p000{x0, y0, z0}, p100{x1, y0, z0}, p110{x1, y1, z0}, p010{x0, y1, z0};
    const TVector3f p001{x0, y0, z1}, p101{x1, y0, z1}, p111{x1, y1, z1}, p011{x0, y1, z1};
    if (SkipFace != 0) Quad(t, p000, p010, p110, p100);
    if (SkipFace != 1) Quad(t, p001, p101, p111, p011);
    if (SkipFace != 2) Quad(t, p100, p110, p111, p101);
    if (SkipFace != 3) Quad(t, p000, p001, p011, p010);
    if (SkipFace != 4) Quad(t, p000, p100, p101, p001);
    if (SkipFace != 5) Quad(t, p010, p011, p111, p110);
    return t;
}

// A closed prism over a regular N-gon of radius R (or a tube between radii
// RIn and R when RIn > 0), from z0 to z1.
inline std::vector<TTri> PrismTris(int N, float R, float RIn, float z0, float z1)
{
    std::vector<TTri> t;
    const double pi = std::acos(-1.0);
    auto at = [&](float r, int i, float z) {
        const double a = 2 * pi * (i % N) / N;
        return TVector3f{static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), z};
    };
    for (int i = 0; i < N; ++i) {
        Quad(t, at(R, i, z0), at(R, i + 1, z0), at(R, i + 1, z1), at(R, i, z1));
        if (RIn > 0) {
            Quad(t, at(RIn, i + 1, z0), at(RIn, i, z0), at(RIn, i, z1), at(RIn, i + 1, z1));
            Quad(t, at(R, i, z1), at(R, i + 1, z1), at(RIn, i + 1, z1), at(RIn, i, z1));
            Quad(t, at(RIn, i, z0), at(RIn, i + 1, z0), at(R, i + 1, z0), at(R, i, z0));
        } else {
            const TVector3f c0{0, 0, z0}, c1{0, 0, z1};
            t.push_back({at(R, i, z1), at(R, i + 1, z1), c1});
            t.push_back({at(R, i + 1, z0), at(R, i, z0), c0});
        }
    }
    return t;
}

} // namespace slicertest
