/*
 * Paints small pictures in code and hands them to the resource loader as PNG data. Two tables pair
 * a resource name with a drawing function; Draw runs such a function on a fresh canvas of the
 * wanted size and returns the encoded image. The drawing functions never see that size: they work
 * in fractions of the icon, so one function serves 16, 24 and 32 pixels. Holes and highlights are
 * painted over the body, so the order of calls within a drawing matters.
 */
#include "modules/primitives/Unit_QGPrimitive_Icons.h"

#include <cmath>
#include <mutex>

#include "modules/system/Unit_QMS_IconCanvas.h"
#include "modules/system/Unit_QMS_Resources.h"

namespace {

constexpr uint32_t cLight = 0xC9D6EA;
constexpr uint32_t cBrown = 0x9C6B3A;

using TDraw = void (*)(TIconCanvas&);

// A box seen from above the front right corner: top, left and right faces.
void DrawBlock(TIconCanvas& C, double X1, double Y1, double X2, double Y2, uint32_t RGB)
{
    // The depth offset is 30 % of the width, used both sideways and upwards. The box icon gets D =
    // 0.24, so its front face spans 0.1 to 0.66 across and 0.39 to 0.88 down.
    const double D = (X2 - X1) * 0.3;
    C.Triangle(X1, Y1 + D, X1 + D, Y1, X2, Y1, cLight);
    C.Triangle(X1, Y1 + D, X2, Y1, X2 - D, Y1 + D, cLight);
    C.Rect(X1, Y1 + D, X2 - D, Y2, RGB);
    C.Triangle(X2 - D, Y1 + D, X2, Y1, X2, Y2 - D, cInk);
    C.Triangle(X2 - D, Y1 + D, X2, Y2 - D, X2 - D, Y2, cInk);
}

// Both radii are divisors and must not be zero. A point exactly on the rim counts as inside.
void DrawEllipse(TIconCanvas& C, double CX, double CY, double RX, double RY, uint32_t RGB)
{
    C.Fill(RGB, [=](double U, double V) { return (U - CX) * (U - CX) / (RX * RX) + (V - CY) * (V - CY) / (RY * RY) <= 1; });
}

void DrawCylinder(TIconCanvas& C, double TopRX, double BottomRX, uint32_t RGB)
{
    C.Fill(RGB, [=](double U, double V) {
        if (V < 0.2 || V > 0.82)
            return false;
        // T runs from 0 at the top edge to 1 at the bottom edge. With radii 0.18 and 0.38 the row
        // V = 0.51 has T = 0.5 and R = 0.28.
        const double T = (V - 0.2) / 0.62;
        const double R = TopRX + (BottomRX - TopRX) * T;
        return std::fabs(U - 0.5) <= R;
    });
    // Rounds off the straight lower edge in the body colour. The light cap follows so that it lies
    // over the body; a cone passes a top radius of 0 and gets no cap.
    DrawEllipse(C, 0.5, 0.82, BottomRX, 0.08, RGB);
    if (TopRX > 0.01)
        DrawEllipse(C, 0.5, 0.2, TopRX, 0.06, cLight);
}

void DrawTorus(TIconCanvas& C, double RY, uint32_t RGB)
{
    DrawEllipse(C, 0.5, 0.55, 0.44, RY, RGB);
    DrawEllipse(C, 0.5, 0.52, 0.18, RY * 0.35, 0xFFFFFF);
}

void DrawThread(TIconCanvas& C, double X1, double X2, double Y1, double Y2)
{
    // From 0.32 to 0.9 this gives six slanted strokes, the last at 0.82.
    for (double Y = Y1; Y < Y2; Y += 0.1)
        C.Line(X1, Y + 0.05, X2, Y, 0.05, cInk);
}

struct TShapeIcon {
    const char* Name;
    TDraw Draw;
};

// PrimitiveIconNames returns the names in this order, so a new shape must go in at its registry
// position. The lambdas capture nothing, which lets them convert to the plain function pointer
// TDraw.
const TShapeIcon ShapeIcons[] = {
    {"qgprimitive_box", [](TIconCanvas& C) { DrawBlock(C, 0.1, 0.15, 0.9, 0.88, cBlue); }},
    {"qgprimitive_pyramid",
     [](TIconCanvas& C) {
         C.Triangle(0.5, 0.08, 0.08, 0.85, 0.6, 0.92, cAmber);
         C.Triangle(0.5, 0.08, 0.6, 0.92, 0.92, 0.75, cBrown);
     }},
    {"qgprimitive_frustumpyramid",
     [](TIconCanvas& C) {
         C.Fill(cAmber, [](double U, double V) { return V >= 0.3 && V <= 0.88 && std::fabs(U - 0.5) <= 0.2 + (V - 0.3) * 0.5; });
         C.Rect(0.3, 0.22, 0.7, 0.3, cLight);
     }},
    {"qgprimitive_cylinder", [](TIconCanvas& C) { DrawCylinder(C, 0.32, 0.32, cBlue); }},
    {"qgprimitive_cone", [](TIconCanvas& C) { DrawCylinder(C, 0.0, 0.38, cAmber); }},
    {"qgprimitive_frustumcone", [](TIconCanvas& C) { DrawCylinder(C, 0.18, 0.38, cBrown); }},
    {"qgprimitive_sphere",
     [](TIconCanvas& C) {
         C.Disc(0.5, 0.5, 0.42, cBrown);
         C.Disc(0.38, 0.36, 0.12, cLight);
     }},
    {"qgprimitive_ellipsoid",
     [](TIconCanvas& C) {
         DrawEllipse(C, 0.5, 0.5, 0.44, 0.28, cAmber);
         DrawEllipse(C, 0.36, 0.4, 0.12, 0.07, cLight);
     }},
    {"qgprimitive_torus", [](TIconCanvas& C) { DrawTorus(C, 0.3, cGrey); }},
    {"qgprimitive_elliptical_torus", [](TIconCanvas& C) { DrawTorus(C, 0.2, cAmber); }},
    {"qgprimitive_helix",
     [](TIconCanvas& C) {
         for (int I = 0; I < 4; ++I)
             C.Ring(0.5, 0.18 + I * 0.2, 0.3, 0.07, I % 2 ? cBrown : cAmber);
     }},
    {"qgprimitive_screw",
     [](TIconCanvas& C) {
         C.Rect(0.25, 0.08, 0.75, 0.28, cGrey);
         C.Rect(0.38, 0.28, 0.62, 0.92, cGrey);
         DrawThread(C, 0.38, 0.62, 0.32, 0.9);
     }},
    {"qgprimitive_nut",
     [](TIconCanvas& C) {
         C.Fill(cBlue, [](double U, double V) {
             const double X = std::fabs(U - 0.5), Y = std::fabs(V - 0.5);
             // A regular hexagon with its centre 0.4 from each side: one test for the flat top and
             // bottom, one for the four slanted sides, folded together by the absolute values. The
             // left and right corners lie at X = 0.4 / 0.866, about 0.46.
             return Y <= 0.4 && X * 0.866 + Y * 0.5 <= 0.4;
         });
         C.Disc(0.5, 0.5, 0.17, 0xFFFFFF);
         C.Ring(0.5, 0.5, 0.17, 0.05, cInk);
     }},
    {"qgprimitive_gearwheel",
     [](TIconCanvas& C) {
         C.Fill(cGrey, [](double U, double V) {
             const double X = U - 0.5, Y = V - 0.5;
             const double R = std::sqrt(X * X + Y * Y);
             const double A = std::atan2(Y, X);
             // A solid body up to radius 0.32, then ten teeth up to 0.45, one per period of the
             // cosine. Raising the threshold 0.2 makes the teeth narrower.
             return R <= 0.32 || (R <= 0.45 && std::cos(10 * A) > 0.2);
         });
         C.Disc(0.5, 0.5, 0.1, 0xFFFFFF);
     }},
    {"qgprimitive_moebiusstrip",
     [](TIconCanvas& C) {
         C.Ring(0.32, 0.5, 0.2, 0.12, cGrey);
         C.Ring(0.68, 0.5, 0.2, 0.06, cBlue);
     }},
    {"qgprimitive_klein_bottle",
     [](TIconCanvas& C) {
         C.Disc(0.42, 0.62, 0.3, cAmber);
         C.Line(0.42, 0.35, 0.6, 0.1, 0.1, cAmber);
         C.Ring(0.72, 0.35, 0.2, 0.08, cBrown);
     }},
    {"qgprimitive_menger_sponge",
     [](TIconCanvas& C) {
         C.Rect(0.1, 0.1, 0.9, 0.9, cBrown);
         C.Rect(0.37, 0.37, 0.63, 0.63, 0xFFFFFF);
         for (int I = 0; I < 3; ++I)
             for (int J = 0; J < 3; ++J)
                 if (I != 1 || J != 1)
                     C.Rect(0.16 + I * 0.267, 0.16 + J * 0.267, 0.22 + I * 0.267, 0.22 + J * 0.267, 0xFFFFFF);
     }},
    {"qgprimitive_sierpinski_pyramid",
     [](TIconCanvas& C) {
         C.Triangle(0.5, 0.08, 0.06, 0.9, 0.94, 0.9, cAmber);
         // The white corners are the midpoints of the big triangle's sides, which leaves three
         // amber triangles.
         C.Triangle(0.28, 0.49, 0.72, 0.49, 0.5, 0.9, 0xFFFFFF);
     }},
};

struct TRowIcon {
    const char* Name;
    TDraw Draw;
};

const TRowIcon RowIcons[] = {
    {"option_text",
     [](TIconCanvas& C) {
         C.Line(0.2, 0.2, 0.8, 0.2, 0.14, cInk);
         C.Line(0.5, 0.2, 0.5, 0.85, 0.14, cInk);
     }},
    {"option_length",
     [](TIconCanvas& C) {
         C.Line(0.12, 0.5, 0.88, 0.5, 0.08, cBlue);
         C.Line(0.1, 0.3, 0.1, 0.7, 0.08, cInk);
         C.Line(0.9, 0.3, 0.9, 0.7, 0.08, cInk);
         C.Triangle(0.12, 0.5, 0.3, 0.38, 0.3, 0.62, cBlue);
         C.Triangle(0.88, 0.5, 0.7, 0.38, 0.7, 0.62, cBlue);
     }},
};

std::string Draw(TDraw D, int32_t Size)
{
    TIconCanvas C(Size);
    D(C);
    return C.PNG();
}

} // namespace

const std::vector<std::string>& PrimitiveIconNames()
{
    static const std::vector<std::string> Names = [] {
        std::vector<std::string> N;
        for (const TShapeIcon& I : ShapeIcons)
            N.push_back(I.Name);
        return N;
    }();
    return Names;
}

void RegisterPrimitiveIcons()
{
    // Concurrent callers wait until the first one has finished. If the registration throws, the
    // flag stays unset and the next call runs it again from the start.
    static std::once_flag Once;
    std::call_once(Once, [] {
        // The palette and general row icons are the built-in ones.
        RegisterBuiltInIcons();
        for (const TShapeIcon& I : ShapeIcons) {
            TResourceLoader::RegisterResource(I.Name, "PNG", Draw(I.Draw, 32));
            TResourceLoader::RegisterResource(std::string(I.Name) + "_s", "PNG", Draw(I.Draw, 16));
        }
        // Unlike the shapes, a row icon has 16 pixels under its plain name; the larger one carries
        // the suffix "_24".
        for (const TRowIcon& I : RowIcons) {
            TResourceLoader::RegisterResource(I.Name, "PNG", Draw(I.Draw, 16));
            TResourceLoader::RegisterResource(std::string(I.Name) + "_24", "PNG", Draw(I.Draw, 24));
        }
    });
}
