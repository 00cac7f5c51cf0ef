#pragma once
// Averages of packed 32-bit colours, channel by channel (bits 0-7, 8-15,
// 16-23, 24-31), each rounded down. What the channels mean is the caller's
// business; all four are treated alike.

#include <cstdint>

uint32_t AverageColor2(uint32_t A, uint32_t B);
uint32_t AverageColor3(uint32_t A, uint32_t B, uint32_t C);
