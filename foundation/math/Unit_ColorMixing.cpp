/*
 * Averages packed colours byte by byte and converts them between RGB and hue, lightness and
 * saturation. ChangeColorLightness takes a colour through ColorToHLS, moves only the lightness
 * byte and returns through HLSToColor. That function calls HueToChannel once per channel, a third
 * of a turn apart, and ToByte does the rounding in both directions.
 */
#include "foundation/math/Unit_ColorMixing.h"

uint32_t AverageColor2(uint32_t A, uint32_t B)
{
    uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = ((A >> shift) & 0xFF) + ((B >> shift) & 0xFF);
        // Dividing before shifting back keeps the carry out of the next channel: 0xFF and 0x01 sum
        // to 256, which gives 128.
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

#include <algorithm>
#include <cmath>

namespace {

uint8_t ToByte(double V)
{
    const double R = std::nearbyint(V);
    return static_cast<uint8_t>(R < 0 ? 0 : (R > 255 ? 255 : R));
}

double HueToChannel(double M1, double M2, double H)
{
    // The caller shifts a hue of 0..1 by at most a third, so one correction brings it back into
    // range.
    if (H < 0)
        H += 1;
    if (H > 1)
        H -= 1;
    if (H < 1.0 / 6)
        return M1 + (M2 - M1) * H * 6;
    if (H < 0.5)
        return M2;
    if (H < 2.0 / 3)
        return M1 + (M2 - M1) * (2.0 / 3 - H) * 6;
    return M1;
}

} // namespace

void ColorToHLS(uint32_t Color, uint8_t& H, uint8_t& L, uint8_t& S)
{
    const double R = (Color & 0xFF) / 255.0, G = ((Color >> 8) & 0xFF) / 255.0, B = ((Color >> 16) & 0xFF) / 255.0;
    const double Max = std::max({R, G, B}), Min = std::min({R, G, B});
    const double Light = (Max + Min) / 2;
    L = ToByte(Light * 255);
    if (Max == Min) {
        H = 0;
        S = 0;
        return;
    }
    const double D = Max - Min;
    // Neither divisor can be zero, since greys have returned above and Max exceeds Min here.
    const double Sat = Light <= 0.5 ? D / (Max + Min) : D / (2 - Max - Min);
    double Hue;
    if (Max == R)
        Hue = (G - B) / D;
    else if (Max == G)
        Hue = 2 + (B - R) / D;
    else
        Hue = 4 + (R - G) / D;
    // Sixths of a turn become turns; magenta gives -1, then -1/6, and wraps to 5/6.
    Hue /= 6;
    if (Hue < 0)
        Hue += 1;
    // A full turn wraps to hue 0.
    H = static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(Hue * 255)) % 255);
    S = ToByte(Sat * 255);
}

uint32_t HLSToColor(uint8_t H, uint8_t L, uint8_t S)
{
    const double Hue = H / 255.0, Light = L / 255.0, Sat = S / 255.0;
    if (S == 0) {
        const uint32_t V = ToByte(Light * 255);
        return V | (V << 8) | (V << 16);
    }
    const double M2 = Light <= 0.5 ? Light * (1 + Sat) : Light + Sat - Light * Sat;
    const double M1 = 2 * Light - M2;
    const uint32_t R = ToByte(HueToChannel(M1, M2, Hue + 1.0 / 3) * 255);
    const uint32_t G = ToByte(HueToChannel(M1, M2, Hue) * 255);
    const uint32_t B = ToByte(HueToChannel(M1, M2, Hue - 1.0 / 3) * 255);
    return R | (G << 8) | (B << 16);
}

uint32_t ChangeColorLightness(uint32_t Color, int32_t Delta)
{
    uint8_t H, L, S;
    ColorToHLS(Color, H, L, S);
    // The sum is formed as a signed integer so that it can leave the byte range before clamping:
    // 250 + 20 becomes 255.
    const int32_t N = std::clamp(static_cast<int32_t>(L) + Delta, 0, 255);
    return HLSToColor(H, static_cast<uint8_t>(N), S);
}
