// The reference side of the comparison with CGAL's sweep: kept in a unit of
// its own so that CGAL's headers (and <gmp.h>) stay out of the other tests.

#include "tests/geometry2d/CGALCrossings.h"

#include <gmp.h>

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Gmpq.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_sweep_2_algorithms.h>

#include <cstring>
#include <iterator>
#include <list>
#include <vector>

namespace {

using TKernel = CGAL::Simple_cartesian<CGAL::Gmpq>;
using TTraits = CGAL::Arr_segment_traits_2<TKernel>;
using TSegment = TTraits::Curve_2;
using TPoint = TTraits::Point_2;

std::string Text(const CGAL::Gmpq& Q)
{
    mpq_srcptr R = Q.mpq();
    char* N = mpz_get_str(nullptr, 10, mpq_numref(R));
    char* D = mpz_get_str(nullptr, 10, mpq_denref(R));
    std::string S = std::string(N) + "/" + D;
    void (*Free)(void*, size_t) = nullptr;
    mp_get_memory_functions(nullptr, nullptr, &Free);
    Free(N, std::strlen(N) + 1);
    Free(D, std::strlen(D) + 1);
    return S;
}

} // namespace

TCGALSweep CGALSweep(const std::vector<std::array<int32_t, 4>>& Segments)
{
    std::vector<TSegment> In;
    for (const auto& S : Segments)
        In.emplace_back(TPoint(S[0], S[1]), TPoint(S[2], S[3]));
    std::list<TPoint> Points;
    CGAL::compute_intersection_points(In.begin(), In.end(), std::back_inserter(Points), false);
    std::list<TSegment> Pieces;
    CGAL::compute_subcurves(In.begin(), In.end(), std::back_inserter(Pieces), false);
    TCGALSweep R;
    for (const TPoint& P : Points)
        R.Points.insert(Text(P.x()) + " " + Text(P.y()));
    R.Pieces = Pieces.size();
    return R;
}
