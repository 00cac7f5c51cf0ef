/*
 * Draws the repair icons in code and registers them as PNG resources. A single table pairs each
 * resource name with a drawing function, and both public functions walk it: one lists the names,
 * the other renders each drawing at 16 and 24 pixels. Coordinates and stroke widths are fractions
 * of the icon's side, so one drawing serves both sizes. Shapes are painted in order, later ones
 * over earlier ones.
 */
#include "mesh/repair/module/Unit_MeshRepairIcons.h"

#include <cmath>
#include <mutex>

#include "modules/system/Unit_QMS_IconCanvas.h"
#include "modules/system/Unit_QMS_Resources.h"

namespace {

using TDraw = void (*)(TIconCanvas&);

// Draw is a plain function pointer, so the table's lambdas must not capture anything.
struct TRepairIcon {
    const char* Name;
    TDraw Draw; // nullptr: a built-in icon
};

// A small triangle mesh: two triangles sharing the diagonal.
void DrawMesh(TIconCanvas& C, uint32_t A, uint32_t B)
{
    // A's triangle has twice the area of B's (0.28 against 0.14), so A sets the icon's main
    // colour.
    C.Triangle(0.1, 0.85, 0.5, 0.15, 0.9, 0.85, A);
    C.Triangle(0.1, 0.85, 0.5, 0.15, 0.1, 0.15, B);
}

void DrawHole(TIconCanvas& C)
{
    C.Rect(0.08, 0.08, 0.92, 0.92, cGrey);
    C.Disc(0.5, 0.5, 0.24, 0xFFFFFF);
    C.Ring(0.5, 0.5, 0.24, 0.06, cRed);
}

void DrawCheck(TIconCanvas& C, uint32_t RGB)
{
    // Both strokes meet at (0.62, 0.9). The mark keeps to the right of x = 0.45, leaving part of
    // the picture beneath it visible.
    C.Line(0.45, 0.72, 0.62, 0.9, 0.12, RGB);
    C.Line(0.62, 0.9, 0.94, 0.5, 0.12, RGB);
}

void DrawCross(TIconCanvas& C, double X, double Y, double R, uint32_t RGB)
{
    // R is half the width: X = Y = 0.7 with R = 0.18 runs from 0.52 to 0.88 both ways, plus the
    // stroke.
    C.Line(X - R, Y - R, X + R, Y + R, 0.12, RGB);
    C.Line(X + R, Y - R, X - R, Y + R, 0.12, RGB);
}

void DrawArrow(TIconCanvas& C, double X1, double Y1, double X2, double Y2, uint32_t RGB)
{
    C.Line(X1, Y1, X2, Y2, 0.1, RGB);
    const double DX = X2 - X1, DY = Y2 - Y1;
    const double L = std::sqrt(DX * DX + DY * DY);
    // Without a length there is no direction to divide out, so the head is left off.
    if (L <= 0)
        return;
    const double UX = DX / L, UY = DY / L;
    // The head starts at the end point and reaches 0.12 beyond it. From (0.05, 0.5) to (0.2, 0.5)
    // the direction is (1, 0), the tip lies at (0.32, 0.5) and the base corners at (0.2, 0.62) and
    // (0.2, 0.38). Callers must leave that room past X2, Y2.
    C.Triangle(X2 + UX * 0.12, Y2 + UY * 0.12, X2 - UY * 0.12, Y2 + UX * 0.12, X2 + UY * 0.12, Y2 - UX * 0.12, RGB);
}

// Table order is also the order of MeshRepairIconNames. Entries with nullptr are listed there but
// not drawn here.
const TRepairIcon Icons[] = {
    {"orientation_iso", nullptr},
    {"orientation_front", nullptr},
    {"orientation_back", nullptr},
    {"orientation_left", nullptr},
    {"orientation_right", nullptr},
    {"orientation_bottom", nullptr},
    {"orientation_top", nullptr},
    {"zoom_model", nullptr},
    {"mode_zoom", nullptr},
    {"meshrepair_apply", [](TIconCanvas& C) { DrawMesh(C, cBlue, cGrey); DrawCheck(C, cGreen); }},
    {"meshrepair_remove", [](TIconCanvas& C) { DrawMesh(C, cBlue, cGrey); DrawCross(C, 0.7, 0.7, 0.18, cRed); }},
    {"tool_triangleselectionrectangle", [](TIconCanvas& C) {
         DrawMesh(C, cAmber, cGrey);
         // Four dashes a side make the frame: each is 0.12 long and they start 0.24 apart, at
         // 0.05, 0.29, 0.53 and 0.77.
         for (int I = 0; I < 4; ++I) {
             C.Rect(0.05 + 0.24 * I, 0.05, 0.17 + 0.24 * I, 0.1, cInk);
             C.Rect(0.05 + 0.24 * I, 0.9, 0.17 + 0.24 * I, 0.95, cInk);
             C.Rect(0.05, 0.05 + 0.24 * I, 0.1, 0.17 + 0.24 * I, cInk);
             C.Rect(0.9, 0.05 + 0.24 * I, 0.95, 0.17 + 0.24 * I, cInk);
         }
     }},
    // Selection.
    {"meshrepair_selectall", [](TIconCanvas& C) { DrawMesh(C, cAmber, cAmber); }},
    {"meshrepair_clearselection", [](TIconCanvas& C) { DrawMesh(C, cGrey, cGrey); }},
    {"meshrepair_toggleselection", [](TIconCanvas& C) { DrawMesh(C, cAmber, cGrey); }},
    {"meshrepair_zoomselected", [](TIconCanvas& C) {
         DrawMesh(C, cAmber, cGrey);
         C.Ring(0.42, 0.42, 0.24, 0.09, cInk);
         // The handle starts about 0.25 from the ring's centre, just on its rim of 0.24.
         C.Line(0.6, 0.6, 0.9, 0.9, 0.13, cInk);
     }},
    {"meshrepair_selectfaces", [](TIconCanvas& C) { DrawMesh(C, cAmber, cGrey); }},
    {"meshrepair_selectsurfaces", [](TIconCanvas& C) {
         C.Rect(0.1, 0.1, 0.9, 0.9, cGrey);
         C.Rect(0.1, 0.1, 0.9, 0.45, cAmber);
         C.Line(0.1, 0.45, 0.9, 0.45, 0.06, cInk);
     }},
    {"meshrepair_selectshells", [](TIconCanvas& C) { C.Disc(0.35, 0.55, 0.26, cAmber); C.Disc(0.7, 0.4, 0.22, cGrey); }},
    {"meshrepair_selectsurrounding", [](TIconCanvas& C) { DrawHole(C); C.Ring(0.5, 0.5, 0.36, 0.1, cAmber); }},
    {"meshrepair_selectattached", [](TIconCanvas& C) {
         DrawHole(C);
         // The tip at x = 0.26 touches the hole's rim, 0.5 - 0.24; it has to move if DrawHole's
         // radius changes.
         C.Triangle(0.26, 0.5, 0.06, 0.25, 0.06, 0.75, cAmber);
     }},
    {"meshrepair_expandselection", [](TIconCanvas& C) {
         C.Rect(0.3, 0.3, 0.7, 0.7, cAmber);
         DrawArrow(C, 0.25, 0.5, 0.1, 0.5, cInk);
         DrawArrow(C, 0.75, 0.5, 0.9, 0.5, cInk);
     }},
    {"meshrepair_shrinkselection", [](TIconCanvas& C) {
         C.Rect(0.35, 0.35, 0.65, 0.65, cAmber);
         // Heads included, these arrows end at 0.32 and 0.68, just short of the square's sides at
         // 0.35 and 0.65.
         DrawArrow(C, 0.05, 0.5, 0.2, 0.5, cInk);
         DrawArrow(C, 0.95, 0.5, 0.8, 0.5, cInk);
     }},
    // Editing and repairs.
    {"meshrepair_removefaces", [](TIconCanvas& C) { DrawMesh(C, cAmber, cGrey); DrawCross(C, 0.68, 0.68, 0.2, cRed); }},
    {"meshrepair_flipselection", [](TIconCanvas& C) {
         DrawMesh(C, cAmber, cGrey);
         C.Ring(0.5, 0.5, 0.3, 0.08, cBlue);
         // Centred on the ring's right edge (0.5 + 0.3), this head makes the ring read as a
         // turning arrow.
         C.Triangle(0.8, 0.38, 0.92, 0.56, 0.68, 0.56, cBlue);
     }},
    {"meshrepair_fixtrivialholes", [](TIconCanvas& C) {
         C.Rect(0.08, 0.08, 0.92, 0.92, cGrey);
         // Radius 0.14 instead of DrawHole's 0.24 tells this icon from the one for all holes.
         C.Disc(0.5, 0.5, 0.14, 0xFFFFFF);
         C.Ring(0.5, 0.5, 0.14, 0.05, cRed);
         DrawCheck(C, cGreen);
     }},
    {"meshrepair_fixallholes", [](TIconCanvas& C) { DrawHole(C); DrawCheck(C, cGreen); }},
    {"meshrepair_closehole", [](TIconCanvas& C) { DrawHole(C); C.Disc(0.5, 0.5, 0.16, cBlue); }},
    {"meshrepair_offsetedge", [](TIconCanvas& C) { DrawHole(C); DrawArrow(C, 0.5, 0.5, 0.5, 0.15, cBlue); }},
    {"meshrepair_selfintersections_detect", [](TIconCanvas& C) {
         C.Triangle(0.05, 0.8, 0.55, 0.1, 0.75, 0.8, cBlue);
         C.Triangle(0.25, 0.35, 0.95, 0.35, 0.6, 0.95, cGrey);
         // At this height the two triangles overlap from about 0.35 to 0.67, which the red line
         // marks.
         C.Line(0.32, 0.52, 0.67, 0.52, 0.1, cRed);
     }},
    {"meshrepair_stitch", [](TIconCanvas& C) {
         C.Rect(0.05, 0.15, 0.42, 0.85, cGrey);
         C.Rect(0.58, 0.15, 0.95, 0.85, cGrey);
         // Stitches at 0.25, 0.5 and 0.75 cross the gap between 0.42 and 0.58 and reach 0.1 into
         // both plates.
         for (int I = 0; I < 3; ++I)
             C.Line(0.32, 0.25 + 0.25 * I, 0.68, 0.25 + 0.25 * I, 0.08, cRed);
     }},
    {"meshrepair_fixflippedtriangles", [](TIconCanvas& C) { DrawMesh(C, cBlue, cRed); DrawCheck(C, cGreen); }},
    {"meshrepair_remove_double", [](TIconCanvas& C) {
         C.Triangle(0.05, 0.75, 0.4, 0.1, 0.75, 0.75, cGrey);
         // The same triangle again, shifted by 0.15 both ways so that both copies stay visible.
         C.Triangle(0.2, 0.9, 0.55, 0.25, 0.9, 0.9, cBlue);
         DrawCross(C, 0.75, 0.25, 0.17, cRed);
     }},
    {"meshrepair_remove_degenerated", [](TIconCanvas& C) {
         C.Triangle(0.05, 0.7, 0.95, 0.6, 0.95, 0.7, cBlue);
         DrawCross(C, 0.5, 0.3, 0.18, cRed);
     }},
    {"meshrepair_splitnonorientededges", [](TIconCanvas& C) {
         DrawMesh(C, cBlue, cGrey);
         // Retraces the diagonal shared by DrawMesh's two triangles, so the end points must match
         // the ones there.
         C.Line(0.1, 0.85, 0.5, 0.15, 0.1, cRed);
     }},
    {"meshrepair_automatic", [](TIconCanvas& C) {
         DrawMesh(C, cBlue, cGrey);
         C.Disc(0.72, 0.72, 0.22, cAmber);
         C.Disc(0.72, 0.72, 0.09, 0xFFFFFF);
     }},
    {"meshrepair_extract", [](TIconCanvas& C) {
         C.Triangle(0.05, 0.95, 0.35, 0.4, 0.65, 0.95, cGrey);
         C.Triangle(0.35, 0.6, 0.65, 0.05, 0.95, 0.6, cAmber);
     }},
    {"meshrepair_smooth", [](TIconCanvas& C) {
         // Fills where V reaches the curve: the limit is 0.6 at both sides and 0.35 in the middle,
         // giving one smooth hill.
         C.Fill(cBlue, [](double U, double V) { return V >= 0.6 - 0.25 * std::sin(U * 3.14159265); });
     }},
    // Tools.
    {"meshrepair_addfaces", [](TIconCanvas& C) {
         C.Triangle(0.1, 0.85, 0.5, 0.15, 0.9, 0.85, cGrey);
         C.Line(0.55, 0.3, 0.95, 0.3, 0.1, cGreen);
         C.Line(0.75, 0.1, 0.75, 0.5, 0.1, cGreen);
     }},
    {"meshrepair_addnodes", [](TIconCanvas& C) {
         DrawMesh(C, cBlue, cGrey);
         C.Disc(0.5, 0.6, 0.12, cRed);
     }},
    // The free-line selector's popup.
    {"meshrepair_resetline", [](TIconCanvas& C) { C.Line(0.1, 0.7, 0.9, 0.3, 0.08, cInk); DrawCross(C, 0.5, 0.5, 0.2, cRed); }},
    {"meshrepair_closeline", [](TIconCanvas& C) {
         C.Line(0.15, 0.8, 0.5, 0.15, 0.08, cInk);
         C.Line(0.5, 0.15, 0.85, 0.8, 0.08, cInk);
         // The closing side alone is green, setting it apart from the two sides already drawn.
         C.Line(0.85, 0.8, 0.15, 0.8, 0.08, cGreen);
     }},
    {"meshrepair_inserttomesh", [](TIconCanvas& C) {
         DrawMesh(C, cGrey, cGrey);
         C.Line(0.1, 0.55, 0.9, 0.45, 0.1, cRed);
     }},
};

std::string Draw(TDraw D, int32_t Size)
{
    // Every size is rendered afresh on its own canvas rather than scaled from another.
    TIconCanvas C(Size);
    D(C);
    return C.PNG();
}

} // namespace

const std::vector<std::string>& MeshRepairIconNames()
{
    // Built on the first call, which C++ guards against concurrent callers; the returned reference
    // stays valid afterwards. It does not depend on the icons being registered.
    static const std::vector<std::string> Names = [] {
        std::vector<std::string> N;
        for (const TRepairIcon& I : Icons)
            N.push_back(I.Name);
        return N;
    }();
    return Names;
}

void RegisterMeshRepairIcons()
{
    static std::once_flag Once;
    // Concurrent callers wait until the first has finished. Should the body throw, the flag stays
    // unset and the next call tries again.
    std::call_once(Once, [] {
        // Comes first because the nullptr entries rely on it for their pictures.
        RegisterBuiltInIcons();
        for (const TRepairIcon& I : Icons) {
            // A drawing of the program's kit under the same name stays.
            if (!I.Draw || TResourceLoader::ResourceExists(I.Name, "PNG"))
                continue;
            // The plain name holds the 16 pixel picture, the suffix _24 the larger one. The test
            // above asks for the plain name alone, so an existing drawing skips both sizes.
            TResourceLoader::RegisterResource(I.Name, "PNG", Draw(I.Draw, 16));
            TResourceLoader::RegisterResource(std::string(I.Name) + "_24", "PNG", Draw(I.Draw, 24));
        }
    });
}
