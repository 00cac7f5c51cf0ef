#pragma once
// Shared checks of the screw and the nut: the tolerance-edge derivation
// computed independently, and a sweep of every assignment of the coupling.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/primitives/Unit_QGPrimitive_Handler.h"

namespace mechtest {

// Edges for a tolerance on radius R: ceil(pi / arccos((R - T) / R)), raised
// to even, inside 30 ... 5000.
inline int32_t ExpectedEdges(float R, float T)
{
    const double Q = std::ceil(std::numbers::pi / std::acos(static_cast<double>((R - T) / R)));
    int64_t E = std::isnan(Q) ? 2 : static_cast<int64_t>(std::min(Q, 1e9));
    E += E % 2;
    return static_cast<int32_t>(std::clamp<int64_t>(E, 30, 5000));
}

inline float ExpectedTolerance(float R, int32_t E)
{
    return std::clamp(static_cast<float>(1 - std::cos(std::numbers::pi / E)) * R, 0.001f, 2.0f);
}

// For diameters 2 ... 100 in steps of 0.5: a typed tolerance is kept and the
// edges derived; typed edges (every even count 30 ... 5000) are kept and the
// tolerance derived.
inline void SweepToleranceEdges(TQGPrimitive_Entity& P, const char* DiameterKey)
{
    const float Tolerances[] = {0.001f, 0.004f, 0.01f, 0.021f, 0.1f, 0.5f, 1.0f, 2.0f};
    int Failures = 0;
    for (int Step = 0; Step <= 196 && Failures < 10; ++Step) {
        // The nut's diameter may stop at its maximum.
        P.SetFloatSetting(DiameterKey, 2.0f + 0.5f * static_cast<float>(Step), true);
        const float D = P.GetFloatSetting(DiameterKey, true);
        const float R = D / 2;
        for (float T : Tolerances) {
            P.SetFloatSetting("tolerance", T, true);
            if (P.GetFloatSetting("tolerance", true) != T || P.GetIntegerSetting("edges", true) != ExpectedEdges(R, T)) {
                ADD_FAILURE() << "d " << D << " tolerance " << T << " gives " << P.GetFloatSetting("tolerance", true)
                              << " / " << P.GetIntegerSetting("edges", true);
                ++Failures;
            }
        }
        for (int32_t E = 30; E <= 5000; E += 2) {
            P.SetIntegerSetting("edges", E, true);
            if (P.GetIntegerSetting("edges", true) != E ||
                P.GetFloatSetting("tolerance", true) != ExpectedTolerance(R, E)) {
                ADD_FAILURE() << "d " << D << " edges " << E << " gives " << P.GetIntegerSetting("edges", true)
                              << " / " << P.GetFloatSetting("tolerance", true);
                if (++Failures >= 10)
                    break;
            }
        }
    }
}

inline double Radius(const TMeshNode* N) { return std::hypot(static_cast<double>(N->X), static_cast<double>(N->Y)); }

} // namespace mechtest
