/*
 * Cross-checks the structures of an advanced mesh against each other and builds a test sphere. The
 * check runs in three passes: nodes, edges, faces. The node pass counts how often each edge is
 * listed and the edge pass reads those counts, so their order matters. It stops at the first
 * contradiction and returns it as text, which lets a test compare the result with an empty string
 * and print the reason on failure. The sphere is laid out as points and index triangles and then
 * built by the shared mesh helper.
 */
#pragma once
// Checks and meshes for the advanced mesh tests: a full consistency check of
// incidence lists, free stacks and face links, a UV sphere and a cube made of
// STL facets.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace advtest {

// Empty when the advanced mesh is consistent, else what is wrong first.
inline std::string CheckConsistency(TQGM_Mesh_Advanced& M)
{
    const int32_t nodes = M.GetNodeCount();
    const int32_t edges = M.GetEdgeCount();
    const int32_t faces = M.GetFaceCount();
    std::map<const TMeshEdge*, int> items;
    int64_t itemCount = 0;
    for (int32_t i = 0; i < nodes; ++i) {
        TMeshNode* n = M.GetNode(i);
        // Code that borrows Tag as scratch space has to restore the index before this check runs.
        if (n->Tag != i)
            return "node tag is not its index at " + std::to_string(i);
        int guard = 0;
        for (TMeshIncidenceItem* it = M.GetIncidenceHead(n); it != nullptr; it = it->Next) {
            // A live edge has two items, so no sound list is longer than twice the edge count; a
            // list linked into a ring would otherwise loop forever. With 18 edges the 39th item
            // fails.
            if (++guard > edges * 2 + 2)
                return "incidence list does not end at node " + std::to_string(i);
            // Tested before the ends are compared, since a deleted edge holds markers there and
            // would be reported as not touching the node.
            if (!IsEdgeLive(it->Edge))
                return "deleted edge listed at node " + std::to_string(i);
            if (it->Edge->Node1 != n && it->Edge->Node2 != n)
                return "edge listed at a node it does not touch: " + std::to_string(i);
            ++items[it->Edge];
            ++itemCount;
        }
    }
    int32_t liveEdges = 0;
    for (int32_t i = 0; i < edges; ++i) {
        TMeshEdge* e = M.GetEdge(i);
        if (e->Index != i)
            return "edge index wrong at " + std::to_string(i);
        if (!IsEdgeLive(e))
            continue;
        ++liveEdges;
        // The map lookup yields 0 for an edge that no node lists, so a missing entry is reported
        // the same way as a surplus one.
        if (items[e] != 2)
            return "edge " + std::to_string(i) + " has " + std::to_string(items[e]) + " incidence items";
        for (TMeshFace* f : {e->Face1, e->Face2}) {
            // A null side is normal: a border edge has one face.
            if (f == nullptr)
                continue;
            if (!IsFaceLive(f))
                return "edge " + std::to_string(i) + " links a deleted face";
            if (GetEdgePositionInFace(f, e) < 0)
                return "edge " + std::to_string(i) + " links a face that does not hold it";
        }
    }
    // Each live edge is known to have two items by now, so a surplus here comes from a listed edge
    // that is not in the mesh's edge table.
    if (itemCount != 2 * static_cast<int64_t>(liveEdges))
        return "item count " + std::to_string(itemCount) + " for " + std::to_string(liveEdges) + " edges";
    if (M.GetLiveEdgeCount() != liveEdges)
        return "free edge stack does not match the deleted edges";
    int32_t liveFaces = 0;
    for (int32_t i = 0; i < faces; ++i) {
        TMeshFace* f = M.GetFace(i);
        if (f->Index != i)
            return "face index wrong at " + std::to_string(i);
        if (!IsFaceLive(f))
            continue;
        ++liveFaces;
        for (int j = 0; j < 3; ++j) {
            TMeshEdge* e = GetFaceEdge(f, j);
            if (!IsEdgeLive(e))
                return "face " + std::to_string(i) + " uses a deleted edge";
            // Completes the two-way link: the edge pass showed that linked faces hold the edge,
            // this shows that held edges link back.
            if (e->Face1 != f && e->Face2 != f)
                return "face " + std::to_string(i) + " is not linked from its edge";
        }
    }
    if (M.GetLiveFaceCount() != liveFaces)
        return "free face stack does not match the deleted faces";
    return std::string();
}

inline int32_t CountBorderEdges(TQGM_VirtualMesh& M)
{
    // Exactly one face makes a border, so a closed mesh gives 0 and edges without faces are not
    // counted.
    int32_t n = 0;
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) == 1)
            ++n;
    }
    return n;
}

inline int32_t CountLiveNodes(TQGM_Mesh_Advanced& M)
{
    // A node counts as live when at least one edge is listed at it; isolated nodes are left out.
    int32_t n = 0;
    for (int32_t i = 0; i < M.GetNodeCount(); ++i)
        if (M.GetIncidenceHead(M.GetNode(i)) != nullptr)
            ++n;
    return n;
}

inline double Volume(TQGM_VirtualMesh& M)
{
    float v, a;
    M.GetVolumeAndArea(v, a, nullptr);
    return v;
}

inline double Area(TQGM_VirtualMesh& M)
{
    float v, a;
    M.GetVolumeAndArea(v, a, nullptr);
    return a;
}

// A closed UV sphere: Slices around, Stacks bands from pole to pole,
// 2 x Slices x (Stacks - 1) outward faces.
inline std::unique_ptr<TQGM_BasicMesh> Sphere(int Slices, int Stacks, float Radius, TVector3f Centre = {0, 0, 0})
{
    std::vector<TVector3f> p;
    const double pi = 3.14159265358979323846;
    p.push_back({Centre.x, Centre.y, Centre.z + Radius});
    // The poles are single points outside the rings, as a ring at theta 0 would put Slices points
    // on one spot.
    for (int s = 1; s < Stacks; ++s) {
        const double theta = pi * s / Stacks;
        for (int i = 0; i < Slices; ++i) {
            const double phi = 2.0 * pi * i / Slices;
            p.push_back({static_cast<float>(Centre.x + Radius * std::sin(theta) * std::cos(phi)),
                         static_cast<float>(Centre.y + Radius * std::sin(theta) * std::sin(phi)),
                         static_cast<float>(Centre.z + Radius * std::cos(theta))});
        }
    }
    p.push_back({Centre.x, Centre.y, Centre.z - Radius});
    const int south = static_cast<int>(p.size()) - 1;
    // The column wraps round: with 8 slices ring(2, 8) is 9, the same as ring(2, 0). The double
    // modulo keeps negative columns in range too.
    auto ring = [&](int s, int i) { return 1 + (s - 1) * Slices + ((i % Slices) + Slices) % Slices; };
    std::vector<meshtest::Tri> t;
    for (int i = 0; i < Slices; ++i)
        t.push_back({0, ring(1, i), ring(1, i + 1)});
    // With two stacks this loop doesn't run and the caps meet at the single ring.
    for (int s = 1; s < Stacks - 1; ++s)
        for (int i = 0; i < Slices; ++i) {
            t.push_back({ring(s, i), ring(s + 1, i), ring(s + 1, i + 1)});
            t.push_back({ring(s, i), ring(s + 1, i + 1), ring(s, i + 1)});
        }
    // The ring corners are taken in reverse compared with the north cap, which keeps these faces
    // outward.
    for (int i = 0; i < Slices; ++i)
        t.push_back({south, ring(Stacks - 1, i + 1), ring(Stacks - 1, i)});
    return meshtest::MeshOf(p, t);
}

} // namespace advtest
