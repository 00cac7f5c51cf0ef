/*
 * Refines an octahedron level by level: each triangle is split into four at its edge midpoints,
 * and the new corners are pushed out to unit length. Radius and centre are applied only at the
 * end, when the double coordinates become floats. Corners are only appended, so the indices of
 * earlier levels stay valid.
 */
#pragma once
// The sphere pair of the boolean benchmarks: subdivided octahedra pushed
// onto the sphere, 8 * 4^Level triangles each.

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "tests/mesh/model/MeshTestUtil.h"

namespace benchsphere {

struct TSoup {
    std::vector<TVector3f> P;
    std::vector<meshtest::Tri> T;
};

// 8 * 4^Level triangles on the sphere of radius R about (C, C, C).
inline TSoup Sphere(int Level, float R, float C)
{
    std::vector<std::array<double, 3>> p = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<meshtest::Tri> t = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                    {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (int l = 0; l < Level; ++l) {
        // An edge is met from both its faces, so its midpoint is stored under the ordered index
        // pair and found again; otherwise the surface would come apart. Level 1 adds 12 midpoints
        // to the 6 corners.
        std::map<std::pair<int, int>, int> mid;
        auto m = [&](int a, int b) {
            const auto key = std::minmax(a, b);
            auto it = mid.find(key);
            if (it != mid.end())
                return it->second;
            std::array<double, 3> q;
            double n = 0;
            for (int k = 0; k < 3; ++k) {
                q[size_t(k)] = p[size_t(a)][size_t(k)] + p[size_t(b)][size_t(k)];
                n += q[size_t(k)] * q[size_t(k)];
            }
            for (double& x : q)
                x /= std::sqrt(n);
            p.push_back(q);
            return mid[key] = int(p.size()) - 1;
        };
        std::vector<meshtest::Tri> u;
        for (const meshtest::Tri& x : t) {
            const int a = m(x[0], x[1]), b = m(x[1], x[2]), c = m(x[2], x[0]);
            // The four children keep their parent's winding, so the faces still point outwards.
            u.push_back({x[0], a, c});
            u.push_back({a, x[1], b});
            u.push_back({c, b, x[2]});
            u.push_back({a, b, c});
        }
        t = u;
    }
    TSoup s;
    for (const auto& q : p)
        s.P.push_back({float(C + R * q[0]), float(C + R * q[1]), float(C + R * q[2])});
    s.T = t;
    return s;
}

} // namespace benchsphere
