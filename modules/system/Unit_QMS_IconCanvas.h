#pragma once
// The canvas the program's own icons are drawn with, so that no picture
// file has to ship with it: anti-aliased rectangles, discs, rings, strokes
// and triangles on unit coordinates (0 .. 1, y downwards), so one drawing
// serves every size, written out as PNG data.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/services/Unit_PNGWrapper.h"
#include "foundation/containers/Unit_Stream.h"

// A small raster in 8-bit RGBA with anti-aliased discs and strokes, drawn
// in a unit square so one drawing serves every size.
class TIconCanvas {
public:
    explicit TIconCanvas(int32_t ASize) : Size(ASize) { Image.SetSize(ASize, ASize, 8, true); }

    // Coverage-sampled fill of a shape given by an inside test on unit
    // coordinates.
    template <class Inside>
    void Fill(uint32_t RGB, Inside In)
    {
        const int32_t S = 4;
        for (int32_t Y = 0; Y < Size; ++Y)
            for (int32_t X = 0; X < Size; ++X) {
                int32_t Hits = 0;
                for (int32_t SY = 0; SY < S; ++SY)
                    for (int32_t SX = 0; SX < S; ++SX) {
                        double U = (X + (SX + 0.5) / S) / Size;
                        double V = (Y + (SY + 0.5) / S) / Size;
                        if (In(U, V))
                            ++Hits;
                    }
                if (Hits)
                    Blend(X, Y, RGB, double(Hits) / (S * S));
            }
    }

    void Rect(double X1, double Y1, double X2, double Y2, uint32_t RGB)
    {
        Fill(RGB, [=](double U, double V) { return U >= X1 && U <= X2 && V >= Y1 && V <= Y2; });
    }
    void Disc(double CX, double CY, double R, uint32_t RGB)
    {
        Fill(RGB, [=](double U, double V) { return (U - CX) * (U - CX) + (V - CY) * (V - CY) <= R * R; });
    }
    void Ring(double CX, double CY, double R, double W, uint32_t RGB)
    {
        Fill(RGB, [=](double U, double V) {
            double D = std::sqrt((U - CX) * (U - CX) + (V - CY) * (V - CY));
            return std::fabs(D - R) <= W / 2;
        });
    }
    void Line(double X1, double Y1, double X2, double Y2, double W, uint32_t RGB)
    {
        Fill(RGB, [=](double U, double V) {
            double DX = X2 - X1, DY = Y2 - Y1;
            double L2 = DX * DX + DY * DY;
            double T = L2 > 0 ? ((U - X1) * DX + (V - Y1) * DY) / L2 : 0;
            T = std::clamp(T, 0.0, 1.0);
            double PX = X1 + T * DX - U, PY = Y1 + T * DY - V;
            return PX * PX + PY * PY <= W * W / 4;
        });
    }
    void Triangle(double X1, double Y1, double X2, double Y2, double X3, double Y3, uint32_t RGB)
    {
        Fill(RGB, [=](double U, double V) {
            double D1 = (U - X2) * (Y1 - Y2) - (X1 - X2) * (V - Y2);
            double D2 = (U - X3) * (Y2 - Y3) - (X2 - X3) * (V - Y3);
            double D3 = (U - X1) * (Y3 - Y1) - (X3 - X1) * (V - Y1);
            bool Neg = D1 < 0 || D2 < 0 || D3 < 0, Pos = D1 > 0 || D2 > 0 || D3 > 0;
            return !(Neg && Pos);
        });
    }

    std::string PNG() const
    {
        TMemoryStream M;
        Image.SaveToStream(M);
        return M.DataString();
    }

private:
    void Blend(int32_t X, int32_t Y, uint32_t RGB, double A)
    {
        TPNGPixel P = Image.GetPixel(X, Y);
        auto C = [&](uint16_t Dst, uint32_t Src) {
            double DA = P.A / 65535.0;
            double OA = A + DA * (1 - A);
            if (OA <= 0)
                return uint16_t(0);
            double V = (Src * 257.0 * A + Dst * DA * (1 - A)) / OA;
            return static_cast<uint16_t>(std::lround(V));
        };
        TPNGPixel Q;
        Q.R = C(P.R, RGB >> 16 & 0xFF);
        Q.G = C(P.G, RGB >> 8 & 0xFF);
        Q.B = C(P.B, RGB & 0xFF);
        Q.A = static_cast<uint16_t>(std::lround((A + P.A / 65535.0 * (1 - A)) * 65535.0));
        Image.SetPixel(X, Y, Q);
    }

    int32_t Size;
    TPNGImage Image;
};

// One palette for all icons: a dark outline colour, a blue, a green, a red,
// an amber and a grey.
inline constexpr uint32_t cInk = 0x30343A;
inline constexpr uint32_t cBlue = 0x2F6FD0;
inline constexpr uint32_t cGreen = 0x2E9E4F;
inline constexpr uint32_t cRed = 0xC8362E;
inline constexpr uint32_t cAmber = 0xE0A020;
inline constexpr uint32_t cGrey = 0x9AA2AC;

