/*
 * Build projects the box of each live face onto the plane across the ray axis and splits the boxes
 * by median into a binary tree. It reorders Boxes so that a leaf covers one contiguous run of
 * slots. Query walks that tree with its own stack, tests the boxes again one by one and hands back
 * the faces in mesh order. Build has to run first, because Query reads the root unconditionally. A
 * returned face is only a candidate: the exact triangle test is left to the caller.
 */
#pragma once
// The face index of the boolean mesh's ray cast (one per ray axis), private
// to the boolean mesh's sources.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mesh/boolean/Unit_QGB_BooleanMesh.h"

inline int32_t RayIndexCoordinate(const TIntegerNode* N, int32_t Axis)
{
    return Axis == 0 ? N->X : (Axis == 1 ? N->Y : N->Z);
}

// A bounding-volume tree over the face boxes projected along one axis.
// A query returns every live face whose closed projected box holds the point,
// by ascending face index, so the cast sees the faces in the order of a
// plain loop over the mesh.
struct TQGB_BooleanMesh::TRayIndex {
    struct TNode {
        int32_t MinU, MinV, MaxU, MaxV;
        int32_t First; // leaf: first face slot; inner: left child (right = First + 1)
        int32_t Count; // faces of a leaf, 0 for an inner node
    };
    struct TBox {
        int32_t MinU, MinV, MaxU, MaxV;
        int32_t Face;
    };
    // Longer ranges are halved, so a split never leaves fewer than four boxes on a side: 9 becomes
    // 4 and 5.
    static constexpr int32_t LeafSize = 8;

    std::vector<TNode> Nodes;
    std::vector<TBox> Boxes;

    // The cyclic choice of U and V (axis 1 gives U = Z, V = X) must match the one that produced
    // the query's origin. Liveness is checked only here, so a face that dies after the build would
    // still be returned.
    void Build(const TIntegerMesh& Mesh, int32_t Axis)
    {
        const int32_t first = (Axis + 1) % 3;
        const int32_t second = (Axis + 2) % 3;
        Boxes.clear();
        for (int32_t i = 0; i < Mesh.FaceCount(); ++i) {
            const TIntegerFace* f = Mesh.GetFace(i);
            if (!IntegerFaceIsLive(f))
                continue;
            TIntegerNode *a, *b, *c;
            IntegerFaceNodes(f, a, b, c);
            const int32_t u[3] = {RayIndexCoordinate(a, first), RayIndexCoordinate(b, first),
                                  RayIndexCoordinate(c, first)};
            const int32_t v[3] = {RayIndexCoordinate(a, second), RayIndexCoordinate(b, second),
                                  RayIndexCoordinate(c, second)};
            Boxes.push_back({std::min({u[0], u[1], u[2]}), std::min({v[0], v[1], v[2]}),
                             std::max({u[0], u[1], u[2]}), std::max({v[0], v[1], v[2]}), i});
        }
        Nodes.clear();
        // A hint, not a bound: 36 boxes reserve 10 nodes but split into eight leaves, 15 nodes in
        // all. BuildNode therefore addresses nodes by index, never by a reference held across
        // push_back.
        Nodes.reserve(Boxes.size() / LeafSize * 2 + 2);
        Nodes.push_back({});
        if (Boxes.empty()) {
            // With Count 0 this root reads as an inner node whose left child is itself. The
            // inverted box, which no point satisfies, keeps Query from descending into it.
            Nodes[0] = {1, 1, 0, 0, 0, 0};
            return;
        }
        BuildNode(0, 0, static_cast<int32_t>(Boxes.size()));
    }

    // The range must not be empty, and the slot Node must already exist.
    void BuildNode(size_t Node, int32_t Begin, int32_t End)
    {
        TNode n{Boxes[static_cast<size_t>(Begin)].MinU, Boxes[static_cast<size_t>(Begin)].MinV,
                Boxes[static_cast<size_t>(Begin)].MaxU, Boxes[static_cast<size_t>(Begin)].MaxV, Begin, End - Begin};
        int64_t cMinU = INT64_MAX, cMaxU = INT64_MIN, cMinV = INT64_MAX, cMaxV = INT64_MIN;
        for (int32_t i = Begin; i < End; ++i) {
            const TBox& b = Boxes[static_cast<size_t>(i)];
            n.MinU = std::min(n.MinU, b.MinU);
            n.MinV = std::min(n.MinV, b.MinV);
            n.MaxU = std::max(n.MaxU, b.MaxU);
            n.MaxV = std::max(n.MaxV, b.MaxV);
            // Twice the box centre, which orders like the centre without a division; the sum of
            // two 32-bit values needs 64 bits.
            const int64_t cu = int64_t(b.MinU) + b.MaxU;
            const int64_t cv = int64_t(b.MinV) + b.MaxV;
            cMinU = std::min(cMinU, cu);
            cMaxU = std::max(cMaxU, cu);
            cMinV = std::min(cMinV, cv);
            cMaxV = std::max(cMaxV, cv);
        }
        if (End - Begin <= LeafSize) {
            Nodes[Node] = n;
            return;
        }
        const bool alongU = cMaxU - cMinU >= cMaxV - cMinV;
        // Halving by count rather than by position keeps both sides filled and the depth
        // logarithmic, even when all centres coincide.
        const int32_t mid = Begin + (End - Begin) / 2;
        std::nth_element(Boxes.begin() + Begin, Boxes.begin() + mid, Boxes.begin() + End,
                         [alongU](const TBox& a, const TBox& b) {
                             return alongU ? int64_t(a.MinU) + a.MaxU < int64_t(b.MinU) + b.MaxU
                                           : int64_t(a.MinV) + a.MaxV < int64_t(b.MinV) + b.MaxV;
                         });
        const int32_t left = static_cast<int32_t>(Nodes.size());
        // Both children are appended before either recursion, since the right one is found only as
        // First + 1.
        Nodes.push_back({});
        Nodes.push_back({});
        n.First = left;
        n.Count = 0;
        Nodes[Node] = n;
        BuildNode(static_cast<size_t>(left), Begin, mid);
        BuildNode(static_cast<size_t>(left) + 1, mid, End);
    }

    // Multiplied out instead of divided, which requires positive denominators. For U = 9/2 and the
    // range 4 to 5 it checks 8 <= 9 <= 10.
    static bool Holds(int32_t MinU, int32_t MinV, int32_t MaxU, int32_t MaxV, const TQGB_RayOrigin& P)
    {
        return int64_t(MinU) * P.UDen <= P.UNum && P.UNum <= int64_t(MaxU) * P.UDen &&
               int64_t(MinV) * P.VDen <= P.VNum && P.VNum <= int64_t(MaxV) * P.VDen;
    }

    void Query(const TQGB_RayOrigin& P, const TIntegerMesh& Mesh, std::vector<TIntegerFace*>& Faces) const
    {
        Faces.clear();
        // Each inner node replaces one entry by two, so the stack holds at most depth + 1 entries;
        // halving a 32-bit count keeps that far below 128.
        int32_t stack[128];
        int32_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const TNode& n = Nodes[static_cast<size_t>(stack[--top])];
            if (!Holds(n.MinU, n.MinV, n.MaxU, n.MaxV, P))
                continue;
            if (n.Count == 0) {
                stack[top++] = n.First;
                stack[top++] = n.First + 1;
                continue;
            }
            for (int32_t i = n.First; i < n.First + n.Count; ++i) {
                const TBox& b = Boxes[static_cast<size_t>(i)];
                if (Holds(b.MinU, b.MinV, b.MaxU, b.MaxV, P))
                    Faces.push_back(Mesh.GetFace(b.Face));
            }
        }
        // The tree yields leaf order. The ray buffer breaks ties by insertion order, so the sort
        // keeps the result independent of the tree's shape.
        std::sort(Faces.begin(), Faces.end(),
                  [](const TIntegerFace* a, const TIntegerFace* b) { return a->Index < b->Index; });
    }
};

