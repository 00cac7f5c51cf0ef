#pragma once
// The test part both drawing benchmarks use: a wavy height field of
// 1,000,000 triangles over 200 x 100 mm, built edge by edge so no vertex
// merging is timed with it.

#include <cmath>
#include <memory>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace benchfield {

constexpr int cWidth = 1280;
constexpr int cHeight = 1024;
// 1000 x 500 cells of two triangles.
constexpr int cCellsX = 1000;
constexpr int cCellsY = 500;

std::unique_ptr<TQGM_BasicMesh> HeightField()
{
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    const int nx = cCellsX + 1;
    auto node = [&](int I, int J) { return mesh->GetNode(J * nx + I); };
    for (int j = 0; j <= cCellsY; ++j)
        for (int i = 0; i <= cCellsX; ++i) {
            const float x = 0.2f * i, y = 0.2f * j;
            mesh->AddNodeXYZ(x, y, 5.0f * std::sin(x * 0.05f) * std::cos(y * 0.07f));
        }
    std::vector<TMeshEdge*> h, v, d;
    for (int j = 0; j <= cCellsY; ++j)
        for (int i = 0; i < cCellsX; ++i)
            h.push_back(mesh->AddEdge(node(i, j), node(i + 1, j)));
    for (int j = 0; j < cCellsY; ++j)
        for (int i = 0; i <= cCellsX; ++i)
            v.push_back(mesh->AddEdge(node(i, j), node(i, j + 1)));
    for (int j = 0; j < cCellsY; ++j)
        for (int i = 0; i < cCellsX; ++i)
            d.push_back(mesh->AddEdge(node(i, j), node(i + 1, j + 1)));
    auto H = [&](int I, int J) { return h[size_t(J * cCellsX + I)]; };
    auto V = [&](int I, int J) { return v[size_t(J * nx + I)]; };
    auto D = [&](int I, int J) { return d[size_t(J * cCellsX + I)]; };
    for (int j = 0; j < cCellsY; ++j)
        for (int i = 0; i < cCellsX; ++i) {
            mesh->AddFace(H(i, j), V(i + 1, j), D(i, j));
            mesh->AddFace(D(i, j), H(i, j + 1), V(i, j));
        }
    return mesh;
}

} // namespace benchfield
