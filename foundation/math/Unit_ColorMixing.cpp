#include "foundation/math/Unit_ColorMixing.h"

uint32_t AverageColor2(uint32_t A, uint32_t B)
{
    uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = ((A >> shift) & 0xFF) + ((B >> shift) & 0xFF);
        r |= (sum / 2) << shift;
    }
    return r;
}

uint32_t AverageColor3(uint32_t A, uint32_t B, uint32_t C)
{
    uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = ((A >> shift) & 0xFF) + ((B >> shift) & 0xFF) + ((C >> shift) & 0xFF);
        r |= (sum / 3) << shift;
    }
    return r;
}
