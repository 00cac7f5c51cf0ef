#pragma once
// Averages of packed 32-bit colours, channel by channel (bits 0-7, 8-15,
// 16-23, 24-31), each rounded down. What the channels mean is the caller's
// business; all four are treated alike.

#include <cstdint>

uint32_t AverageColor2(uint32_t A, uint32_t B);
uint32_t AverageColor3(uint32_t A, uint32_t B, uint32_t C);

// The standard RGB <-> hue, lightness, saturation conversion with every
// component on 0..255, on colours packed with red in the low byte (the high
// byte is dropped by ColorToHLS and zero from HLSToColor). Hue 0..255 is
// one full turn; a grey has hue 0 and saturation 0.
void ColorToHLS(uint32_t Color, uint8_t& H, uint8_t& L, uint8_t& S);
uint32_t HLSToColor(uint8_t H, uint8_t L, uint8_t S);
// The colour with its lightness changed by Delta (clamped to 0..255).
uint32_t ChangeColorLightness(uint32_t Color, int32_t Delta);
