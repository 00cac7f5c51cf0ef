/*
 * Switches the process-wide display factors between millimetres and inches, all five together so
 * that lengths, areas and volumes agree.
 */
#include "app/services/Unit_LengthUnit.h"

namespace {
// The inch factors are the single-precision values of 25.4, 25.4² and 25.4³.
constexpr float kInch = 25.4f;
constexpr float kSquareInch = 645.16f;
constexpr float kCubicInch = 16387.064f;
} // namespace

// These initial values equal the millimetre branch below, so displays work before SetLengthUnit is
// first called.
int32_t LengthUnit = 1;
float LengthUnitFactor = 1.0f;
float AreaUnitFactor = 100.0f;
float VolumeUnitFactor = 1000.0f;
float SmallAreaUnitFactor = 1.0f;
float SmallVolumeUnitFactor = 1.0f;

void SetLengthUnit(int32_t Unit)
{
    LengthUnit = Unit;
    if (Unit == 2) {
        LengthUnitFactor = kInch;
        AreaUnitFactor = kSquareInch;
        VolumeUnitFactor = kCubicInch;
        // Inches have no separate small unit, so both area factors are equal: 1290.32 mm² shows as
        // 2 either way.
        SmallAreaUnitFactor = kSquareInch;
        SmallVolumeUnitFactor = kCubicInch;
    } else {
        LengthUnitFactor = 1.0f;
        AreaUnitFactor = 100.0f;
        VolumeUnitFactor = 1000.0f;
        SmallAreaUnitFactor = 1.0f;
        SmallVolumeUnitFactor = 1.0f;
    }
}
