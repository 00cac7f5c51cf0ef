#pragma once
// CGAL's answer for a set of integer segments (x1, y1, x2, y2): the points
// where two or more segments meet other than at shared end points, each as
// "num/den num/den" in lowest terms, and the number of interior-disjoint
// pieces the segments fall into.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct TCGALSweep {
    std::set<std::string> Points;
    size_t Pieces = 0;
};

TCGALSweep CGALSweep(const std::vector<std::array<int32_t, 4>>& Segments);
