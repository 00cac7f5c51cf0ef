// Two small integer triangles from bytes through the exact pair test, the
// back-to-back test of neighbours and the 2D overlap test. Besides not
// crashing, every recorded end and touch point must lie exactly on the
// planes of both faces, and the only failures are the overlap test's own.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

// Aborts instead of throwing, so no catch block below can swallow a failed check; What goes to
// stderr to tell the checks apart.
void Check(bool Condition, const char* What)
{
    if (!Condition) {
        std::fprintf(stderr, "check failed: %s\n", What);
        std::abort();
    }
}

// Loaded on the first call and kept for all later runs, so the pointer handed to the container
// stays valid.
TGMPLibrary& GMP()
{
    static TGMPLibrary lib("libgmp.so.10");
    return lib;
}

// The point is FromNode + Numerator / Denominator * (ToNode - FromNode). Everything is multiplied
// by the denominator, so the test stays in integers and needs no tolerance: from X 0 to X 10 with
// 1/4, px is 4 * 0 + 1 * 10 = 10, which is 4 times 2.5. The point is on the plane when its scaled
// offset from corner a is perpendicular to the normal.
bool OnPlane(const TIntegerEdgePoint& P, const TIntegerFace* F)
{
    TIntegerNode *a, *b, *c;
    IntegerFaceNodes(F, a, b, c);
    const TInt64Vector n = IntegerFaceNormal(F);
    const __int128 den = P.Denominator;
    const __int128 px = den * P.FromNode->X + __int128(P.Numerator) * (P.ToNode->X - P.FromNode->X);
    const __int128 py = den * P.FromNode->Y + __int128(P.Numerator) * (P.ToNode->Y - P.FromNode->Y);
    const __int128 pz = den * P.FromNode->Z + __int128(P.Numerator) * (P.ToNode->Z - P.FromNode->Z);
    return (px - den * a->X) * n.x + (py - den * a->Y) * n.y + (pz - den * a->Z) * n.z == 0;
}

// Compares whole texts, so rewording either message in the overlap test makes this target abort.
bool IsOverlapMessage(const std::string& M)
{
    return M == "degenerated triangles in overlapping test" || M == "common node in triangle overlapping test";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 18)
        return 0;
    // Nine coordinates per triangle in -64 .. 63; equal corners become one
    // node, so shared nodes and edges occur.
    int32_t c[18];
    // Byte 200, for example, gives 200 & 127 = 72 and so the coordinate 8.
    for (int i = 0; i < 18; ++i)
        c[i] = static_cast<int32_t>(Data[i] & 127) - 64;
    const bool scaleUp = Size > 18 && (Data[18] & 1) != 0; // reach edges of up to 31999 units
    // Scaled coordinates are multiples of 250 from -16000 to 15750.
    if (scaleUp)
        for (int32_t& v : c)
            v *= 250;

    TQGM_BasicMesh mesh;
    std::map<std::array<int32_t, 3>, int32_t> nodes;
    int32_t corner[6];
    for (int k = 0; k < 6; ++k) {
        const std::array<int32_t, 3> key = {c[3 * k], c[3 * k + 1], c[3 * k + 2]};
        auto it = nodes.find(key);
        if (it == nodes.end()) {
            // The node count is read before the node is added, so it is the index the new node
            // gets.
            it = nodes.emplace(key, mesh.GetNodeCount()).first;
            mesh.AddNodeXYZ(static_cast<float>(key[0]), static_cast<float>(key[1]), static_cast<float>(key[2]));
        }
        corner[k] = it->second;
    }
    std::map<std::pair<int32_t, int32_t>, TMeshEdge*> edges;
    // The key is the sorted index pair, so edge(4, 2) returns the edge made by edge(2, 4) and two
    // triangles with a common side share one edge object.
    auto edge = [&](int32_t A, int32_t B) {
        const std::pair<int32_t, int32_t> key = {std::min(A, B), std::max(A, B)};
        auto it = edges.find(key);
        if (it == edges.end())
            it = edges.emplace(key, mesh.AddEdge(mesh.GetNode(A), mesh.GetNode(B))).first;
        return it->second;
    };
    for (int f = 0; f < 2; ++f) {
        const int32_t a = corner[3 * f], b = corner[3 * f + 1], d = corner[3 * f + 2];
        if (a == b || b == d || a == d)
            return 0;
    }
    // Both triangles have three different corners by now, so three nodes in total mean that they
    // use the same ones.
    if (corner[0] + corner[1] + corner[2] == corner[3] + corner[4] + corner[5] && nodes.size() == 3)
        return 0; // the same face twice
    for (int f = 0; f < 2; ++f) {
        const int32_t a = corner[3 * f], b = corner[3 * f + 1], d = corner[3 * f + 2];
        mesh.AddFace(edge(a, b), edge(b, d), edge(d, a));
    }

    std::unique_ptr<TIntegerMesh> im;
    try {
        im = std::make_unique<TIntegerMesh>(mesh, 1.0f, false);
    } catch (const Exception&) {
        return 0; // not a mesh the pipeline takes
    }
    TIntegerFace* A = im->GetFace(0);
    TIntegerFace* B = im->GetFace(1);
    // Different corners may still lie on one line. With a zero normal OnPlane would accept every
    // point, so such faces end the run here.
    if (A == nullptr || B == nullptr || IntegerFaceIsDegenerate(A) || IntegerFaceIsDegenerate(B))
        return 0;

    TQGB_SelfIntersectionContainer box(im.get(), 1.0f, &GMP());
    // Both argument orders record into the same container. An exception skips the remaining calls,
    // but what was recorded before it is still checked below.
    try {
        box.IntersectFaces(A, B, false);
        box.IntersectFaces(B, A, true);
        if (IntegerFacesShareEdge(A, B))
            box.IntersectAdjacentFaces(A, B);
    } catch (const Exception& e) {
        Check(IsOverlapMessage(e.what()), e.what());
    }
    for (int32_t i = 0; i < box.InfoCount(); ++i) {
        const TQGB_SelfIntersectionInfo* info = box.GetInfo(i);
        Check(info->Index == i, "info index");
        // Must come before the plane checks: with 0/0 every product in OnPlane is zero and the
        // point would pass.
        Check(info->StartPoint.Denominator != 0 && info->EndPoint.Denominator != 0, "zero denominator");
        Check(OnPlane(info->StartPoint, A) && OnPlane(info->StartPoint, B), "start off a plane");
        Check(OnPlane(info->EndPoint, A) && OnPlane(info->EndPoint, B), "end off a plane");
    }
    for (int32_t i = 0; i < box.TouchPointCount(); ++i) {
        const TQGB_SelfIntersectionTouchPointInfo* t = box.GetTouchPoint(i);
        Check(OnPlane(t->Point, A) && OnPlane(t->Point, B), "touch point off a plane");
    }

    // The 2D test on the xy projections.
    TIntegerNode *p[3], *q[3];
    IntegerFaceNodes(A, p[0], p[1], p[2]);
    IntegerFaceNodes(B, q[0], q[1], q[2]);
    // Dropping Z turns a face that stands upright on the xy plane into a line, so flat triangles
    // do reach the overlap test.
    const TGI2D_Int32Triangle ta = {{p[0]->X, p[0]->Y}, {p[1]->X, p[1]->Y}, {p[2]->X, p[2]->Y}};
    const TGI2D_Int32Triangle tb = {{q[0]->X, q[0]->Y}, {q[1]->X, q[1]->Y}, {q[2]->X, q[2]->Y}};
    try {
        const bool ab = TriangleOverlapTest(ta, tb);
        // Starts as ab so that an accepted exception from the swapped call leaves the symmetry
        // check true; only two real answers are compared.
        bool ba = ab;
        try {
            ba = TriangleOverlapTest(tb, ta);
        } catch (const Exception& e) {
            Check(IsOverlapMessage(e.what()), e.what());
        }
        Check(ab == ba, "overlap not symmetric");
    } catch (const Exception& e) {
        Check(IsOverlapMessage(e.what()), e.what());
    }
    return 0;
}
