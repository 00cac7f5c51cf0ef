#pragma once
// Builders and checks for integer contours shared by the contour, sweep tree
// and triangulation tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "geometry2d/Unit_IntContours.h"

namespace IntContourTest {

using TLoop = std::vector<TIntPos>;

// Adds one loop as a face the way a builder does: its nodes, one half-edge
// per side, Next/Prev around the loop, every node's Edge the half-edge
// leaving it, a face on the first half-edge.
inline PIntFace AddLoop(TIntContours& C, const TLoop& Pts)
{
    const size_t n = Pts.size();
    std::vector<PIntNode> nodes;
    for (const TIntPos& p : Pts) {
        PIntNode v = C.AddNode();
        v->Pos = p;
        nodes.push_back(v);
    }
    std::vector<PIntEdge> edges;
    for (size_t i = 0; i < n; ++i) {
        PIntEdge e = C.AddEdge();
        e->Origin = nodes[i];
        e->Dest = nodes[(i + 1) % n];
        nodes[i]->Edge = e;
        edges.push_back(e);
    }
    for (size_t i = 0; i < n; ++i) {
        edges[i]->Next = edges[(i + 1) % n];
        edges[i]->Prev = edges[(i + n - 1) % n];
    }
    PIntFace f = C.AddFace();
    f->Edge = edges[0];
    C.SetLoopFace(f);
    return f;
}

// Twice the signed area of a loop, exact.
inline __int128 TwiceArea(const TLoop& Pts)
{
    __int128 s = 0;
    for (size_t i = 0; i < Pts.size(); ++i) {
        const TIntPos& a = Pts[i];
        const TIntPos& b = Pts[(i + 1) % Pts.size()];
        s += __int128(a.x) * b.y - __int128(a.y) * b.x;
    }
    return s;
}

inline TLoop FaceLoop(PIntFace F)
{
    TLoop pts;
    PIntEdge e = F->Edge;
    size_t guard = 0;
    do {
        pts.push_back(e->Origin->Pos);
        e = e->Next;
    } while (e != F->Edge && ++guard < 100000000);
    return pts;
}

inline int32_t LoopLength(PIntFace F)
{
    int32_t n = 0;
    PIntEdge e = F->Edge;
    do {
        ++n;
        e = e->Next;
    } while (e != F->Edge && n < 100000000);
    return n;
}

// The half-edge structure is consistent: Next/Prev inverse, Twin pairs
// reversed, every face's loop names that face, and every half-edge lies on
// the loop of a listed face.
inline void ExpectConsistent(const TIntContours& C)
{
    std::set<PIntEdge> onFaces;
    for (int32_t i = 0; i < C.FaceCount(); ++i) {
        PIntFace f = C.GetFace(i);
        PIntEdge e = f->Edge;
        int32_t steps = 0;
        do {
            ASSERT_EQ(e->Face, f);
            ASSERT_TRUE(onFaces.insert(e).second) << "half-edge on two loops";
            ASSERT_EQ(e->Next->Prev, e);
            ASSERT_EQ(e->Dest, e->Next->Origin);
            e = e->Next;
            ASSERT_LE(++steps, C.EdgeCount());
        } while (e != f->Edge);
    }
    EXPECT_EQ(onFaces.size(), size_t(C.EdgeCount()));
    for (int32_t i = 0; i < C.EdgeCount(); ++i) {
        PIntEdge e = C.GetEdge(i);
        if (e->Twin != nullptr) {
            EXPECT_EQ(e->Twin->Twin, e);
            EXPECT_EQ(e->Twin->Origin, e->Dest);
            EXPECT_EQ(e->Twin->Dest, e->Origin);
        }
    }
}

// Every face is a counter-clockwise triangle of positive area, and the
// triangles' doubled areas add up exactly to that of the input loops
// (holes clockwise, so negative).
inline void ExpectTriangulationOf(const TIntContours& C, const std::vector<TLoop>& Loops)
{
    ExpectConsistent(C);
    __int128 expected = 0;
    size_t corners = 0;
    for (const TLoop& l : Loops) {
        expected += TwiceArea(l);
        corners += l.size();
    }
    __int128 sum = 0;
    for (int32_t i = 0; i < C.FaceCount(); ++i) {
        PIntFace f = C.GetFace(i);
        ASSERT_EQ(LoopLength(f), 3) << "face " << f->Id;
        const __int128 a = TwiceArea(FaceLoop(f));
        EXPECT_GT(a, 0) << "face " << f->Id << " is degenerate or inverted";
        sum += a;
    }
    EXPECT_TRUE(sum == expected) << "areas differ: " << int64_t(sum) << " vs " << int64_t(expected);
    // Triangles of a polygon with n corners and h holes in p pieces.
    size_t outer = 0;
    for (const TLoop& l : Loops) {
        if (TwiceArea(l) > 0) {
            ++outer;
        }
    }
    const size_t holes = Loops.size() - outer;
    EXPECT_EQ(size_t(C.FaceCount()), corners + 2 * holes - 2 * outer);
}

// A star-shaped loop around (Cx, Cy): Corners corners at evenly spread angles
// with radii drawn from [RMin, RMax]; counter-clockwise unless Clockwise.
// Corners that round onto the previous one are dropped.
inline TLoop StarLoop(std::mt19937& Rng, int32_t Corners, double Cx, double Cy, double RMin,
                      double RMax, bool Clockwise)
{
    std::uniform_real_distribution<double> r(RMin, RMax);
    TLoop pts;
    for (int32_t i = 0; i < Corners; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * i / Corners;
        const double rad = r(Rng);
        const TIntPos p{int32_t(std::lround(Cx + rad * std::cos(a))),
                        int32_t(std::lround(Cy + rad * std::sin(a)))};
        if (!pts.empty() && pts.back() == p) {
            continue;
        }
        pts.push_back(p);
    }
    if (pts.size() > 1 && pts.front() == pts.back()) {
        pts.pop_back();
    }
    if (Clockwise) {
        std::reverse(pts.begin(), pts.end());
    }
    return pts;
}

} // namespace IntContourTest
