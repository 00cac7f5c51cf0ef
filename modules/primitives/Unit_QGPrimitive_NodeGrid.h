#pragma once
// Vertex merging for the threaded shapes: a node for every vertex, the same
// node for vertices that differ by less than the tolerance in each of x, y
// and z (the node curator's rule).
//
// The curator's tree orders by coordinates compared with a tolerance, an
// order that is not transitive: on a dense thread (thousands of points per
// ring, many within the tolerance in x) its search can miss the node equal
// to a vertex, and the surface tears where two rings should share a node. A
// hash grid finds every node within the tolerance.

#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "mesh/model/Unit_QGM_Mesh.h"

// Whether neighbouring points of a ring of E points at radius R stay apart
// under the merge tolerance T (their chord at least twice T), so that the
// ring keeps all its nodes.
inline bool QGPrimitiveRingKeepsNodes(double R, int32_t E, double T)
{
    return R > 0 && 2 * R * std::sin(3.14159265358979323846 / E) >= 2 * T;
}

class TQGPrimitive_NodeGrid {
public:
    TQGPrimitive_NodeGrid(TQGM_VirtualMesh* AMesh, float ATolerance)
        : Mesh(AMesh), Tolerance(ATolerance), Cell(static_cast<double>(ATolerance) * 8)
    {
    }

    PMeshNode AddNode(float X, float Y, float Z)
    {
        if (PMeshNode Found = FindNode(X, Y, Z))
            return Found;
        PMeshNode N = Mesh->AddNode();
        N->X = X;
        N->Y = Y;
        N->Z = Z;
        Cells.emplace(TKey{Index(X), Index(Y), Index(Z)}, N);
        return N;
    }

    PMeshNode FindNode(float X, float Y, float Z) const
    {
        const double T = Tolerance;
        for (int64_t i = Index(X - T); i <= Index(X + T); ++i)
            for (int64_t j = Index(Y - T); j <= Index(Y + T); ++j)
                for (int64_t k = Index(Z - T); k <= Index(Z + T); ++k) {
                    const auto Range = Cells.equal_range(TKey{i, j, k});
                    for (auto It = Range.first; It != Range.second; ++It) {
                        const PMeshNode N = It->second;
                        if (std::fabs(static_cast<double>(N->X) - X) < T &&
                            std::fabs(static_cast<double>(N->Y) - Y) < T &&
                            std::fabs(static_cast<double>(N->Z) - Z) < T)
                            return N;
                    }
                }
        return nullptr;
    }

    int64_t GetNodeCount() const { return static_cast<int64_t>(Cells.size()); }
    void Reserve(size_t Count) { Cells.reserve(Count); }

private:
    struct TKey {
        int64_t I, J, K;
        bool operator==(const TKey&) const = default;
    };
    struct THash {
        size_t operator()(const TKey& K) const
        {
            uint64_t H = static_cast<uint64_t>(K.I) * 0x9E3779B97F4A7C15ull;
            H ^= static_cast<uint64_t>(K.J) * 0xC2B2AE3D27D4EB4Full + (H << 6) + (H >> 2);
            H ^= static_cast<uint64_t>(K.K) * 0x165667B19E3779F9ull + (H << 6) + (H >> 2);
            return static_cast<size_t>(H);
        }
    };
    int64_t Index(double V) const { return static_cast<int64_t>(std::floor(V / Cell)); }

    TQGM_VirtualMesh* Mesh; // not owned
    double Tolerance;
    double Cell;
    std::unordered_multimap<TKey, PMeshNode, THash> Cells;
};
