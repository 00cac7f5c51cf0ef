#pragma once
// Helpers of the 2D kernel tests: both graph variants behind one face, so
// that a test of the triangulation or the segment intersection runs on the
// double and on the exact graph alike, and read-back helpers for triangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_MPQHeap.h"
#include "geometry2d/Unit_DGraphContainer.h"
#include "geometry2d/Unit_DLineSegmentIntersection.h"
#include "geometry2d/Unit_DSeidelTria.h"
#include "geometry2d/Unit_RGraphContainer.h"
#include "geometry2d/Unit_RLineSegmentIntersection.h"
#include "geometry2d/Unit_RSeidelTria.h"

inline TGMPLibrary& TestGMPLibrary()
{
    static TGMPLibrary Lib("libgmp.so.10");
    return Lib;
}

struct TDVariant {
    using TGraph = TDGraphContainer;
    using TTria = TDSeidelTria;
    using TIntersection = TDLineSegmentIntersection;
    static constexpr const char* Name = "double";

    TDVariant() : Graph(std::make_unique<TGraph>(0.0)) {}

    int32_t Point(double X, double Y, int32_t Data = -1)
    {
        int32_t Id = -1;
        Graph->AddPoint(X, Y, Data, Id);
        return Id;
    }
    std::unique_ptr<TTria> MakeTria() { return std::make_unique<TTria>(); }
    std::unique_ptr<TIntersection> MakeIntersection() { return std::make_unique<TIntersection>(); }
    static double Value(double C) { return C; }

    std::unique_ptr<TGraph> Graph;
};

struct TRVariant {
    using TGraph = TRGraphContainer;
    using TTria = TRSeidelTria;
    using TIntersection = TRLineSegmentIntersection;
    static constexpr const char* Name = "rational";

    TRVariant() : Heap(std::make_unique<TMPQHeap>(&TestGMPLibrary())), Graph(std::make_unique<TGraph>(Heap.get())) {}

    // Integers and halves are all the tests need; the value is exact.
    int32_t Point(double X, double Y, int32_t Data = -1)
    {
        int32_t Id = -1;
        Graph->AddPoint(Rational(X), Rational(Y), Data, Id);
        return Id;
    }
    PMPQ_Struct Rational(double V)
    {
        PMPQ_Struct Q = Heap->NewElement();
        TestGMPLibrary().MPQ_set_d(Q, V);
        return Q;
    }
    std::unique_ptr<TTria> MakeTria() { return std::make_unique<TTria>(Heap.get()); }
    std::unique_ptr<TIntersection> MakeIntersection() { return std::make_unique<TIntersection>(Heap.get()); }
    static double Value(PMPQ_Struct C) { return TestGMPLibrary().MPQ_get_d(C); }

    // Declared first: the graph goes before its pool.
    std::unique_ptr<TMPQHeap> Heap;
    std::unique_ptr<TGraph> Graph;
};

using TXY = std::pair<double, double>;

template <typename TGraph>
TXY PointXY(const TGraph& G, int32_t Id)
{
    auto* P = G.GetPoint(Id);
    if constexpr (std::is_same_v<TGraph, TDGraphContainer>)
        return {P->x, P->y};
    else
        return {TRVariant::Value(P->x), TRVariant::Value(P->y)};
}

// Enters a closed polygon: its points, then the lines between consecutive
// points, data values counting from DataBase.
template <typename TVariant>
std::vector<int32_t> AddPolygon(TVariant& V, const std::vector<TXY>& Corners, int32_t DataBase = 0)
{
    std::vector<int32_t> Ids;
    for (const TXY& C : Corners)
        Ids.push_back(V.Point(C.first, C.second));
    for (size_t i = 0; i < Ids.size(); ++i) {
        int32_t L = -1;
        V.Graph->AddLine(Ids[i], Ids[(i + 1) % Ids.size()], DataBase + static_cast<int32_t>(i), L);
    }
    return Ids;
}

// The corners of a triangle in the order its lines walk it: corner k is the
// point shared by line k and line k + 1. Fails the test when two consecutive
// lines share no point.
template <typename TGraph>
std::array<int32_t, 3> TriangleCorners(const TGraph& G, int32_t T)
{
    auto* Tri = G.GetTriangle(T);
    std::array<int32_t, 3> Corners{-1, -1, -1};
    for (int k = 0; k < 3; ++k) {
        auto* A = G.GetLine(Tri->Lines[k]);
        auto* B = G.GetLine(Tri->Lines[(k + 1) % 3]);
        EXPECT_NE(A, nullptr);
        EXPECT_NE(B, nullptr);
        if (A == nullptr || B == nullptr)
            return Corners;
        for (int32_t P : {A->FirstPoint, A->SecondPoint})
            if (P == B->FirstPoint || P == B->SecondPoint)
                Corners[static_cast<size_t>(k)] = P;
        EXPECT_GE(Corners[static_cast<size_t>(k)], 0) << "lines " << Tri->Lines[k] << " and " << Tri->Lines[(k + 1) % 3];
    }
    return Corners;
}

template <typename TGraph>
double TriangleSignedArea(const TGraph& G, int32_t T)
{
    const auto C = TriangleCorners(G, T);
    if (C[0] < 0 || C[1] < 0 || C[2] < 0)
        return 0;
    const TXY A = PointXY(G, C[0]), B = PointXY(G, C[1]), D = PointXY(G, C[2]);
    return 0.5 * ((B.first - A.first) * (D.second - A.second) - (B.second - A.second) * (D.first - A.first));
}

template <typename TGraph>
TXY TriangleCentroid(const TGraph& G, int32_t T)
{
    const auto C = TriangleCorners(G, T);
    TXY S{0, 0};
    for (int32_t P : C) {
        const TXY Q = PointXY(G, P);
        S.first += Q.first / 3;
        S.second += Q.second / 3;
    }
    return S;
}

// The triangle as a sorted set of corner coordinates, for comparing with
// expected triangles whatever their start corner.
template <typename TGraph>
std::set<TXY> TriangleCornerSet(const TGraph& G, int32_t T)
{
    std::set<TXY> S;
    for (int32_t P : TriangleCorners(G, T))
        S.insert(PointXY(G, P));
    return S;
}

// Even-odd point-in-polygon test.
inline bool InsidePolygon(const std::vector<TXY>& Poly, TXY P)
{
    bool In = false;
    for (size_t i = 0, j = Poly.size() - 1; i < Poly.size(); j = i++) {
        const TXY& A = Poly[i];
        const TXY& B = Poly[j];
        if ((A.second > P.second) != (B.second > P.second) &&
            P.first < (B.first - A.first) * (P.second - A.second) / (B.second - A.second) + A.first)
            In = !In;
    }
    return In;
}

inline double PolygonArea(const std::vector<TXY>& Poly)
{
    double A = 0;
    for (size_t i = 0, j = Poly.size() - 1; i < Poly.size(); j = i++)
        A += (Poly[j].first * Poly[i].second - Poly[i].first * Poly[j].second);
    return 0.5 * A;
}
