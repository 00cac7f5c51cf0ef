#include "mesh/boolean/Unit_QGB_SingleOrient.h"

namespace {

// X + Y = S + E exactly, whatever their order of magnitude.
inline void TwoSum(double X, double Y, double& S, double& E)
{
    S = X + Y;
    const double y = S - X, x = S - y;
    E = (X - x) + (Y - y);
}

// X = Hi + Lo, each with at most 26 significant bits.
inline void Split(double X, double& Hi, double& Lo)
{
    const double c = 134217729.0 * X; // 2^27 + 1
    const double big = c - X;
    Hi = c - big;
    Lo = X - Hi;
}

// X Y = P + E exactly.
inline void TwoProduct(double X, double Y, double& P, double& E)
{
    P = X * Y;
    double xh, xl, yh, yl;
    Split(X, xh, xl);
    Split(Y, yh, yl);
    E = xl * yl - (((P - xh * yh) - xl * yh) - xh * yl);
}

// An exact sum of doubles: non-overlapping parts, smallest first, no zeros.
class TExpansion {
public:
    void Add(double X)
    {
        if (X == 0)
            return;
        int32_t m = 0;
        for (int32_t i = 0; i < FCount; ++i) {
            double s, e;
            TwoSum(X, FPart[i], s, e);
            X = s;
            if (e != 0)
                FPart[m++] = e;
        }
        if (X != 0)
            FPart[m++] = X;
        FCount = m;
    }
    // Adds Sign * X * Y * Z, X Y being exact in double.
    void AddProduct(double Sign, double XY, double Z)
    {
        double p, e;
        TwoProduct(XY, Z, p, e);
        Add(Sign * p);
        Add(Sign * e);
    }
    int32_t Sign() const { return FCount == 0 ? 0 : (FPart[FCount - 1] > 0 ? 1 : -1); }

private:
    // Each Add leaves at most one part more.
    double FPart[64];
    int32_t FCount = 0;
};

} // namespace

int32_t SingleOrient3Exact(const float* A, const float* B, const float* C, const float* D)
{
    // The triple product of the differences is, by linearity,
    // [B C D] - [A C D] + [A B D] - [A B C], [P Q R] = P . (Q x R): 24
    // products of three coordinates, each the exact sum of two doubles.
    const float* rows[4][3] = {{B, C, D}, {A, C, D}, {A, B, D}, {A, B, C}};
    const double signs[4] = {1.0, -1.0, 1.0, -1.0};
    TExpansion sum;
    for (int32_t t = 0; t < 4; ++t) {
        const float *p = rows[t][0], *q = rows[t][1], *r = rows[t][2];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t u = (k + 1) % 3, v = (k + 2) % 3;
            sum.AddProduct(signs[t], double(p[k]) * double(q[u]), double(r[v]));
            sum.AddProduct(-signs[t], double(p[k]) * double(q[v]), double(r[u]));
        }
    }
    return sum.Sign();
}

int32_t SingleOrient2Exact(const float* A, const float* B, const float* C, int32_t Axis)
{
    const int32_t u = (Axis + 1) % 3, v = (Axis + 2) % 3;
    // (Bu - Au)(Cv - Av) - (Bv - Av)(Cu - Au), multiplied out: six products
    // of two singles, each exact in double.
    TExpansion sum;
    sum.Add(double(B[u]) * double(C[v]));
    sum.Add(-double(B[v]) * double(C[u]));
    sum.Add(-double(B[u]) * double(A[v]));
    sum.Add(double(B[v]) * double(A[u]));
    sum.Add(-double(A[u]) * double(C[v]));
    sum.Add(double(A[v]) * double(C[u]));
    return sum.Sign();
}
