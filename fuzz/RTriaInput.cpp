// Rational points and segments from bytes through the exact triangulator.
// Besides not crashing or hanging, it may only fail with its own errors, and
// every triangle it returns winds clockwise with corners among the points.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "foundation/math/Unit_ExactPredicates.h"
#include "mesh/boolean/Unit_RTria.h"

namespace {

void Check(bool Condition, const char* What)
{
    // Aborting rather than throwing keeps a failed check out of the ERTria handler below, so it
    // ends the process.
    if (!Condition) {
        std::fprintf(stderr, "check failed: %s\n", What);
        std::abort();
    }
}

TGMPLibrary& GMP()
{
    static TGMPLibrary lib("libgmp.so.10");
    return lib;
}

// Compares point addresses, not coordinates. Null means the two edges have no endpoint object in
// common.
PRTriaPoint Shared(const TRTriaSegment* A, const TRTriaSegment* B)
{
    if (A->LeftPt == B->LeftPt || A->LeftPt == B->RightPt)
        return A->LeftPt;
    if (A->RightPt == B->LeftPt || A->RightPt == B->RightPt)
        return A->RightPt;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1 || Size > 4096)
        return 0;
    // The first byte: point count (1..32) and whether the filters are on.
    const size_t n = (Data[0] & 31) + 1;
    SetExactPredicateFilters((Data[0] & 32) == 0);
    // Each point takes four bytes: a first byte of 2 gives n = 3 and needs at least 13 bytes.
    if (Size < 1 + 4 * n)
        return 0;
    TMPQBuffer buffer(&GMP(), 64);
    TRTria tria(&GMP());
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* b = Data + 1 + 4 * i;
        PMPQ_Struct x = buffer.Allocate(), y = buffer.Allocate();
        // The added 1 keeps the denominator within 1..8, never zero. Bytes 6 and 3 give 6/4, which
        // canonicalizing reduces to 3/2, the form GMP's rational arithmetic expects.
        GMP().MPQ_set_si(x, static_cast<int8_t>(b[0]), (b[1] & 7) + 1);
        GMP().MPQ_set_si(y, static_cast<int8_t>(b[2]), (b[3] & 7) + 1);
        GMP().MPQ_canonicalize(x);
        GMP().MPQ_canonicalize(y);
        tria.AddPoint(x, y, nullptr);
    }
    static const std::set<std::string> errors = {"Zero segment length", "Point on segment", "Segment on Segment",
                                                 "Segments cross", "Illegal tree node type"};
    TExactPredicates pred(&GMP());
    try {
        // The remaining bytes pair up as endpoint indices, wrapped into 0..n-1; an odd last byte
        // is ignored. Both may name the same point.
        for (size_t i = 1 + 4 * n; i + 1 < Size; i += 2)
            tria.AddSegment(static_cast<int32_t>(Data[i] % n), static_cast<int32_t>(Data[i + 1] % n), nullptr);
        tria.Triangulate();
        for (int32_t i = 0; i < tria.TriangleCount(); ++i) {
            const TRTriaTriangle* t = tria.GetTriangle(i);
            const PRTriaPoint a = Shared(t->E3, t->E1), b = Shared(t->E1, t->E2), c = Shared(t->E2, t->E3);
            // Must precede the orientation test, which dereferences all three corners.
            Check(a && b && c && a != b && b != c && a != c, "triangle edges do not close");
            // Strictly negative, so collinear corners fail too.
            Check(pred.Orientation(a->X, a->Y, b->X, b->Y, c->X, c->Y) < 0, "triangle not clockwise");
        }
    } catch (const ERTria& e) {
        Check(errors.count(e.what()) == 1, e.what());
    }
    // Also reached after a caught ERTria, since the handler falls through.
    SetExactPredicateFilters(true);
    return 0;
}
