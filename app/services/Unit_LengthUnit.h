#pragma once
// The length unit the user works in and the factors every display divides a
// stored value by. Lengths are always stored in millimetres; only what is
// shown (and files that carry no unit of their own) follows this choice.
//
// The values are process-wide, written on the main thread only (when the
// user settings load and when the user picks another unit), and read
// directly by the displays, the unit labels and the file readers and writers.

#include <cstdint>

// 1 millimetres (the initial value), 2 inches. Any value other than 2 is
// treated as millimetres everywhere, but is kept as given.
extern int32_t LengthUnit;

// Stored value / factor = displayed value.
extern float LengthUnitFactor;      // 1 or 25.4
extern float AreaUnitFactor;        // 100 (mm² to cm²) or 645.16
extern float VolumeUnitFactor;      // 1000 (mm³ to cm³) or 16387.064
extern float SmallAreaUnitFactor;   // 1 (mm²) or 645.16
extern float SmallVolumeUnitFactor; // 1 (mm³) or 16387.064

// Stores Unit as given and sets the five factors: the inch factors for 2,
// the millimetre factors for any other value.
void SetLengthUnit(int32_t Unit);
