#pragma once
// The one 4x4 inversion of the math units (matrix objects and the record
// routines share it, so both give the same bits): the adjugate by 2x2 minors
// of the last two columns for the first two rows of the result and of the
// first two columns for the last two rows, divided by the determinant taken
// along the first column.
//
// Store is the type every minor, cofactor, the determinant and its
// reciprocal are rounded to; each formula itself is evaluated in double.
// Get(r, c) reads element (r, c) of the source; Put(r, c, v) writes element
// (r, c) of the result, rounding v to the element type. Nothing is written
// when the determinant is 0 or not a number; the answer is then false. All
// of the source is read before the first element is written, so source and
// result may be the same storage.

#include <array>

template <typename Store, typename Get, typename Put>
bool InvertByMinors(Get a, Put put)
{
    using D = double;
    auto A = [&](int r, int c) -> D { return static_cast<D>(a(r, c)); };
    auto S = [](D v) -> Store { return static_cast<Store>(v); };

    const Store s0 = S(A(1, 3) * A(0, 2) - A(1, 2) * A(0, 3));
    const Store s1 = S(A(2, 3) * A(0, 2) - A(2, 2) * A(0, 3));
    const Store s2 = S(A(2, 3) * A(1, 2) - A(2, 2) * A(1, 3));
    const Store s3 = S(A(3, 3) * A(1, 2) - A(3, 2) * A(1, 3));
    const Store s4 = S(A(3, 3) * A(2, 2) - A(3, 2) * A(2, 3));
    const Store s5 = S(A(0, 3) * A(3, 2) - A(0, 2) * A(3, 3));

    const Store c0 = S(D(s4) * A(1, 1) - D(s3) * A(2, 1) + D(s2) * A(3, 1));
    const Store c1 = S(-(D(s4) * A(0, 1) + D(s5) * A(2, 1) + D(s1) * A(3, 1)));
    const Store c2 = S(D(s3) * A(0, 1) + D(s5) * A(1, 1) + D(s0) * A(3, 1));
    const Store c3 = S(-(D(s2) * A(0, 1) - D(s1) * A(1, 1) + D(s0) * A(2, 1)));

    const Store det = S(D(c0) * A(0, 0) + D(c1) * A(1, 0) + D(c2) * A(2, 0) + D(c3) * A(3, 0));
    if (!(det < 0 || det > 0)) { // zero or NaN
        return false;
    }
    const Store inv = S(1.0 / D(det));

    std::array<Store, 16> co;
    co[0] = c0;
    co[1] = c1;
    co[2] = c2;
    co[3] = c3;
    co[4] = S(-(D(s4) * A(1, 0) - D(s3) * A(2, 0) + D(s2) * A(3, 0)));
    co[5] = S(D(s4) * A(0, 0) + D(s5) * A(2, 0) + D(s1) * A(3, 0));
    co[6] = S(-(D(s3) * A(0, 0) + D(s5) * A(1, 0) + D(s0) * A(3, 0)));
    co[7] = S(D(s2) * A(0, 0) - D(s1) * A(1, 0) + D(s0) * A(2, 0));

    const Store t0 = S(A(1, 1) * A(0, 0) - A(1, 0) * A(0, 1));
    const Store t1 = S(A(2, 1) * A(0, 0) - A(2, 0) * A(0, 1));
    const Store t2 = S(A(2, 1) * A(1, 0) - A(2, 0) * A(1, 1));
    const Store t3 = S(A(3, 1) * A(1, 0) - A(3, 0) * A(1, 1));
    const Store t4 = S(A(3, 1) * A(2, 0) - A(3, 0) * A(2, 1));
    const Store t5 = S(A(0, 1) * A(3, 0) - A(0, 0) * A(3, 1));

    co[8] = S(D(t4) * A(1, 3) - D(t3) * A(2, 3) + D(t2) * A(3, 3));
    co[9] = S(-(D(t4) * A(0, 3) + D(t5) * A(2, 3) + D(t1) * A(3, 3)));
    co[10] = S(D(t3) * A(0, 3) + D(t5) * A(1, 3) + D(t0) * A(3, 3));
    co[11] = S(-(D(t2) * A(0, 3) - D(t1) * A(1, 3) + D(t0) * A(2, 3)));
    co[12] = S(-(D(t4) * A(1, 2) - D(t3) * A(2, 2) + D(t2) * A(3, 2)));
    co[13] = S(D(t4) * A(0, 2) + D(t5) * A(2, 2) + D(t1) * A(3, 2));
    co[14] = S(-(D(t3) * A(0, 2) + D(t5) * A(1, 2) + D(t0) * A(3, 2)));
    co[15] = S(D(t2) * A(0, 2) - D(t1) * A(1, 2) + D(t0) * A(2, 2));

    for (int k = 0; k < 16; ++k) {
        put(k / 4, k % 4, D(co[k]) * D(inv));
    }
    return true;
}
