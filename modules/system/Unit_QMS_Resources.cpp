/*
 * Serves named binary resources from memory and draws the program's icons into that store. Lookups
 * go through GetResourceData, which searches a table of registered entries shared by the whole
 * process and then falls back to the built-in resources; ResourceExists and GetResourceStream are
 * thin layers over it. The icons are small drawing functions listed in tables, and
 * RegisterBuiltInIcons renders them to PNG bytes and registers these under their names. It has to
 * run before a drawn icon can be found, while BuiltInIconNames works without it. A mutex guards
 * the table, so registering and looking up may happen on different threads.
 */
#include "modules/system/Unit_QMS_Resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "app/services/Unit_BuiltInResources.h"
#include "app/services/Unit_PNGWrapper.h"
#include "foundation/containers/Unit_Format.h"
#include "modules/system/Unit_QMS_IconCanvas.h"

// ---- TResourceStream ----

void TResourceStream::SetSize(int64_t)
{
    // The stream is read-only: resizing and writing both throw, whatever the arguments, and leave
    // the data and position as they were.
    throw EWriteError("Stream write error");
}

// Copies at most the bytes that remain and moves the position by that amount. With 10 bytes of
// data at position 7, a request for 8 copies 3 and leaves the position at 10; the next call
// returns 0. A short count is therefore the normal sign of the end, not an error.
int32_t TResourceStream::Read(void* Buffer, int32_t Count)
{
    // Seek can leave the position beyond the end. This test catches that, so the subtraction below
    // always gives a positive count and the later cast to size_t cannot wrap.
    if (Count <= 0 || FPosition >= static_cast<int64_t>(FData.size()))
        return 0;
    int64_t N = std::min<int64_t>(Count, static_cast<int64_t>(FData.size()) - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(N));
    FPosition += N;
    return static_cast<int32_t>(N);
}

int32_t TResourceStream::Write(const void*, int32_t)
{
    throw EWriteError("Stream write error");
}

// Moves the position relative to the start, the current position or the end, and returns the new
// one. With 10 bytes, Seek(-3, soEnd) gives 7.
int64_t TResourceStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t Base = 0;
    if (Origin == soCurrent)
        Base = FPosition;
    else if (Origin == soEnd)
        Base = static_cast<int64_t>(FData.size());
    int64_t P = Base + Offset;
    // Only the lower side is clamped. With 10 bytes, Seek(-20, soEnd) ends at 0, while Seek(5,
    // soEnd) gives 15 and is kept; Read then returns 0 until the position is moved back.
    FPosition = P < 0 ? 0 : P;
    return FPosition;
}

// ---- TResourceLoader ----

namespace {

// Items maps a normalised pair of name and type to the raw bytes. Lock must be held for each
// access to Items, reads included, because registering can change the map while another thread
// searches it.
struct TResourceTable {
    std::mutex Lock;
    std::map<std::pair<std::string, std::string>, std::string> Items;
};

TResourceTable& Table()
{
    // A function-local static is built on the first call, so a registration made during the
    // start-up of another source file finds a finished table. The language also makes this first
    // construction thread-safe.
    static TResourceTable T;
    return T;
}

// Builds the key that registering and looking up share, which makes both ignore ASCII case. The
// name cursor_lupe with type cursor becomes CURSOR_LUPE and CURSOR. Registering or searching with
// a key made in another way would miss entries.
std::pair<std::string, std::string> ResourceKey(const std::string& Name, const std::string& Type)
{
    // The default type is used as it stands, without upper-casing. The constant itself has to be
    // in upper case, or an empty type and the same type written out would lead to different
    // entries.
    std::string T = Type.empty() ? std::string(cDefaultResourceType) : UpperCaseASCII(Type);
    return {UpperCaseASCII(Name), T};
}

} // namespace

// Stores the bytes under the normalised key and replaces what was there, so the last registration
// wins. Streams handed out earlier are not affected, as GetResourceStream works on a copy of the
// bytes.
void TResourceLoader::RegisterResource(const std::string& Name, const std::string& Type, std::string Data)
{
    TResourceTable& T = Table();
    std::lock_guard<std::mutex> G(T.Lock);
    T.Items[ResourceKey(Name, Type)] = std::move(Data);
}

// Registered entries come first and the built-in resources second, so registering a name hides a
// built-in resource of the same name and type. Data is written only on success; after a false
// result it still holds what the caller put in.
bool TResourceLoader::GetResourceData(const std::string& Name, const std::string& Type, std::string& Data)
{
    auto Key = ResourceKey(Name, Type);
    {
        // This block exists to limit the lock: it is released before the built-in resources are
        // searched. The bytes are copied while the lock is still held, since a registration on
        // another thread could replace the stored string right afterwards.
        TResourceTable& T = Table();
        std::lock_guard<std::mutex> G(T.Lock);
        auto It = T.Items.find(Key);
        if (It != T.Items.end()) {
            Data = It->second;
            return true;
        }
    }
    std::string_view V;
    // The type is passed in its normalised form, with an empty one already replaced by the
    // default, but the name goes in as the caller wrote it. How letter case counts here is decided
    // by that function, not by ResourceKey.
    if (FindBuiltInResource(Key.second, Name, V)) {
        // The length is given explicitly because the bytes are binary: a PNG contains zero bytes,
        // and a copy that stopped at the first one would be cut short.
        Data.assign(V.data(), V.size());
        return true;
    }
    return false;
}

// Runs the complete lookup and throws the copied bytes away, so the cost grows with the size of
// the resource. A caller that needs the data anyway does better to call GetResourceData once and
// test its result.
bool TResourceLoader::ResourceExists(const std::string& Name, const std::string& Type)
{
    std::string D;
    return GetResourceData(Name, Type, D);
}

// The throwing counterpart of GetResourceData: a missing resource raises EResNotFound with the
// name as the caller spelled it, so the result is never null. Use ResourceExists or
// GetResourceData where absence is an ordinary case.
std::unique_ptr<TStream> TResourceLoader::GetResourceStream(const std::string& Name, const std::string& Type)
{
    std::string D;
    if (!GetResourceData(Name, Type, D))
        throw EResNotFound(Name);
    return std::make_unique<TResourceStream>(std::move(D));
}

// ---- the drawn icons ----

namespace {

using TIconDrawer = void (*)(TIconCanvas&);

// Coordinates in all the drawing functions are fractions of the icon's side, with y growing
// downwards, which lets one drawing serve every size. Later shapes paint over earlier ones. The
// cube shows a top in the Face colour, a grey left side and a dark right side; callers vary only
// the top.
void DrawCube(TIconCanvas& C, uint32_t Face)
{
    C.Triangle(0.5, 0.1, 0.9, 0.3, 0.5, 0.5, Face);
    C.Triangle(0.5, 0.1, 0.1, 0.3, 0.5, 0.5, Face);
    // This rectangle reaches below the top's edge, which runs from (0.1, 0.3) to (0.5, 0.5). The
    // grey triangle drawn next covers that surplus, so the sides must stay after the top.
    C.Rect(0.1, 0.3, 0.5, 0.5, Face);
    C.Triangle(0.1, 0.3, 0.5, 0.5, 0.1, 0.7, cGrey);
    C.Triangle(0.5, 0.5, 0.1, 0.7, 0.5, 0.92, cGrey);
    C.Triangle(0.9, 0.3, 0.5, 0.5, 0.9, 0.7, cInk);
    C.Triangle(0.5, 0.5, 0.9, 0.7, 0.5, 0.92, cInk);
}

// X and Y give the middle of the arrow head's base, not its tip. The tip lies 0.18 ahead along
// (DX, DY), and the base reaches 0.14 to either side. At (0.82, 0.5) with direction (1, 0) the tip
// is at (1.0, 0.5) and the base runs from (0.82, 0.36) to (0.82, 0.64).
void DrawArrowHead(TIconCanvas& C, double X, double Y, double DX, double DY, uint32_t RGB)
{
    // The direction turned by a quarter gives the line of the base. It is not normalised, so the
    // length of (DX, DY) scales the head; the diagonal callers pass 0.7 and -0.7, whose length of
    // about 0.99 keeps the usual size.
    double NX = -DY, NY = DX;
    C.Triangle(X + DX * 0.18, Y + DY * 0.18, X + NX * 0.14, Y + NY * 0.14, X - NX * 0.14, Y - NY * 0.14, RGB);
}

// Draws an arrow along the direction of looking over a grey cube. For orientation_top the
// direction is (0, 1): the shaft runs down from (0.5, 0.2) to (0.5, 0.7) and the head ends at
// 0.88. Likewise orientation_left passes (1, 0), since a viewer on the left looks towards the
// right.
void DrawViewArrow(TIconCanvas& C, double DX, double DY)
{
    DrawCube(C, cGrey);
    C.Line(0.5 - DX * 0.3, 0.5 - DY * 0.3, 0.5 + DX * 0.2, 0.5 + DY * 0.2, 0.1, cBlue);
    DrawArrowHead(C, 0.5 + DX * 0.2, 0.5 + DY * 0.2, DX, DY, cBlue);
}

// A magnifier in the lower right, meant to be drawn last so that it lies over the picture it
// belongs to.
void DrawLens(TIconCanvas& C)
{
    C.Ring(0.62, 0.62, 0.2, 0.08, cInk);
    // The handle starts 0.14 right of and below the ring's centre, a distance of about 0.198, so
    // it begins on the ring of radius 0.2 rather than inside the glass.
    C.Line(0.76, 0.76, 0.95, 0.95, 0.1, cInk);
}

// Two triangles on the common line y = 0.8 form a flat rhombus, a square plate seen at an angle.
// It lies at the bottom of the icon, and zoom_all draws it before the cube so that the cube seems
// to stand on it.
void DrawPlatform(TIconCanvas& C)
{
    C.Triangle(0.05, 0.8, 0.5, 0.62, 0.95, 0.8, cGrey);
    C.Triangle(0.05, 0.8, 0.5, 0.98, 0.95, 0.8, cGrey);
}

// Draws four squares, green for selected and grey for not. Kind 1 colours all of them, Kind 2 the
// two on the diagonal, and any other value none; the select_none icon passes 0.
void DrawSelection(TIconCanvas& C, int Kind)
{
    for (int I = 0; I < 2; ++I)
        for (int J = 0; J < 2; ++J) {
            const bool On = Kind == 1 || (Kind == 2 && I == J);
            // Each square is 0.35 wide at a step of 0.45. They span 0.1 to 0.45 and 0.55 to 0.9,
            // which leaves a gap of 0.1 between them and an equal margin outside.
            const double X = 0.1 + I * 0.45, Y = 0.1 + J * 0.45;
            C.Rect(X, Y, X + 0.35, Y + 0.35, On ? cGreen : cGrey);
        }
}

// A cross with an arrow head at each of its four ends. The lines meet at (0.5, 0.5), where
// volumecut_movebasepoint afterwards sets its red disc; drawn the other way round, the cross would
// cover the disc.
void DrawMove(TIconCanvas& C, uint32_t RGB)
{
    C.Line(0.5, 0.15, 0.5, 0.85, 0.1, RGB);
    C.Line(0.15, 0.5, 0.85, 0.5, 0.1, RGB);
    DrawArrowHead(C, 0.5, 0.12, 0, -1, RGB);
    DrawArrowHead(C, 0.5, 0.88, 0, 1, RGB);
    DrawArrowHead(C, 0.12, 0.5, -1, 0, RGB);
    DrawArrowHead(C, 0.88, 0.5, 1, 0, RGB);
}

void DrawRaster(TIconCanvas& C, int Cells)
{
    // A checker board: finer for the finer raster.
    const double W = 0.8 / Cells;
    // The board always fills 0.1 to 0.9, and only the cell size changes. With 2 cells a side W is
    // 0.4 and two squares are painted; with 4 it is 0.2 and eight are. The cells between them are
    // left unpainted.
    for (int I = 0; I < Cells; ++I)
        for (int J = 0; J < Cells; ++J)
            if ((I + J) % 2 == 0)
                C.Rect(0.1 + I * W, 0.1 + J * W, 0.1 + (I + 1) * W, 0.1 + (J + 1) * W, cBlue);
}

// The ruler keeps to the lower part, from 0.45 to 0.8. The unit conversion icons use the space
// above for an arrow head at y = 0.25, which reaches down only to 0.39.
void DrawRuler(TIconCanvas& C, uint32_t RGB)
{
    C.Rect(0.05, 0.45, 0.95, 0.8, RGB);
    // Five marks stand at x = 0.2, 0.35, 0.5, 0.65 and 0.8. Odd ones end at 0.58 and even ones at
    // 0.66, so short and long marks alternate.
    for (int I = 1; I < 6; ++I)
        C.Line(0.05 + I * 0.15, 0.45, 0.05 + I * 0.15, I % 2 ? 0.58 : 0.66, 0.04, cInk);
}

// The plus is centred on (0.74, 0.74) and stays in the lower right, as a badge on another picture.
// Callers add it after the main shape, which would otherwise hide it.
void DrawPlus(TIconCanvas& C, uint32_t RGB)
{
    C.Line(0.74, 0.52, 0.74, 0.96, 0.14, RGB);
    C.Line(0.52, 0.74, 0.96, 0.74, 0.14, RGB);
}

void DrawEye(TIconCanvas& C, uint32_t RGB)
{
    // The outline is an ellipse given by the squares of its half axes: 0.18 is about 0.42 across
    // and 0.05 about 0.22 up and down. A point is painted when the sum is at most 1. The white
    // disc and the dark pupil must follow, as they lie inside it.
    C.Fill(RGB, [](double U, double V) { return (U - 0.5) * (U - 0.5) / 0.18 + (V - 0.5) * (V - 0.5) / 0.05 <= 1; });
    C.Disc(0.5, 0.5, 0.14, 0xFFFFFF);
    C.Disc(0.5, 0.5, 0.08, cInk);
}

void DrawFolder(TIconCanvas& C, uint32_t RGB)
{
    C.Rect(0.05, 0.2, 0.45, 0.32, RGB);
    // The body starts at 0.3 while the tab ends at 0.32. The overlap joins the two shapes without
    // a seam at small sizes.
    C.Rect(0.05, 0.3, 0.85, 0.8, RGB);
}


// The boolean operations as two overlapping discs: the part kept is coloured.
bool InDiscA(double U, double V) { return (U - 0.38) * (U - 0.38) + (V - 0.5) * (V - 0.5) <= 0.09; }
// Both discs have radius 0.3, written as its square 0.09, with centres at 0.38 and 0.62. They
// overlap between x = 0.32 and 0.68. The rings in the subtract and intersect icons repeat these
// centres and this radius, so a change here has to be made there as well.
bool InDiscB(double U, double V) { return (U - 0.62) * (U - 0.62) + (V - 0.5) * (V - 0.5) <= 0.09; }

void DrawBooleanAdd(TIconCanvas& C)
{
    C.Fill(cGreen, [](double U, double V) { return InDiscA(U, V) || InDiscB(U, V); });
}

// Green is the part of the first disc outside the second, and grey the rest of the second disc. A
// point in both, such as (0.5, 0.5), meets neither test and stays unpainted. The red ring comes
// last so that the edge of the removed disc runs unbroken across the green.
void DrawBooleanSubtract(TIconCanvas& C)
{
    C.Fill(cGrey, [](double U, double V) { return InDiscB(U, V) && !InDiscA(U, V); });
    C.Fill(cGreen, [](double U, double V) { return InDiscA(U, V) && !InDiscB(U, V); });
    C.Ring(0.62, 0.5, 0.3, 0.05, cRed);
}

// The grey rings show both discs in outline, and only the shared middle is filled. The fill comes
// after the rings and covers the arcs that pass through the overlap.
void DrawBooleanIntersect(TIconCanvas& C)
{
    C.Ring(0.38, 0.5, 0.3, 0.04, cGrey);
    C.Ring(0.62, 0.5, 0.3, 0.04, cGrey);
    C.Fill(cGreen, [](double U, double V) { return InDiscA(U, V) && InDiscB(U, V); });
}

// A tick made of two strokes that share the point (0.4, 0.78); moving one end without the other
// would break the tick apart.
void DrawBooleanApply(TIconCanvas& C)
{
    C.Line(0.15, 0.52, 0.4, 0.78, 0.14, cGreen);
    C.Line(0.4, 0.78, 0.86, 0.22, 0.14, cGreen);
}

void DrawBooleanUndo(TIconCanvas& C)
{
    C.Ring(0.55, 0.55, 0.28, 0.1, cBlue);
    // The ring's leftmost point is 0.55 - 0.28 = 0.27, so the head sits on the ring there and
    // points down, which turns the ring into a counter-clockwise arrow. The redo icons mirror this
    // at 0.45 + 0.28 = 0.73.
    DrawArrowHead(C, 0.27, 0.5, 0, 1, cBlue);
}

void DrawBooleanCancel(TIconCanvas& C)
{
    C.Line(0.22, 0.22, 0.78, 0.78, 0.14, cRed);
    C.Line(0.78, 0.22, 0.22, 0.78, 0.14, cRed);
}

// One icon: its resource name and the function that draws it. Draw is a plain function pointer, so
// a lambda in the tables may not capture anything; colours and sizes have to be written in the
// lambda or passed on to a helper.
struct TIconDef {
    const char* Name;
    void (*Draw)(TIconCanvas&);
};

// Each row yields two PNG resources, one under its name and one with _24 added. A new icon needs
// only a row here. The order of calls within a row matters, since shapes cover those drawn before
// them, as when a white rectangle inside a dark one leaves a frame. For rows with the same name,
// the later one replaces the earlier on registering.
const TIconDef IconDefs[] = {
    {"project_new", [](TIconCanvas& C) { C.Rect(0.2, 0.08, 0.8, 0.92, cInk); C.Rect(0.26, 0.14, 0.74, 0.86, 0xFFFFFF); C.Disc(0.72, 0.22, 0.16, cAmber); }},
    {"project_open", [](TIconCanvas& C) { C.Rect(0.08, 0.25, 0.5, 0.4, cAmber); C.Rect(0.08, 0.35, 0.92, 0.85, cAmber); C.Rect(0.14, 0.45, 0.86, 0.8, 0xF4D27A); }},
    {"project_save", [](TIconCanvas& C) { C.Rect(0.1, 0.1, 0.9, 0.9, cBlue); C.Rect(0.25, 0.1, 0.75, 0.38, 0xFFFFFF); C.Rect(0.22, 0.55, 0.78, 0.9, cGrey); }},
    {"exit", [](TIconCanvas& C) { C.Rect(0.15, 0.1, 0.55, 0.9, cInk); C.Line(0.45, 0.5, 0.85, 0.5, 0.12, cRed); DrawArrowHead(C, 0.82, 0.5, 1, 0, cRed); }},
    {"undo", [](TIconCanvas& C) { C.Ring(0.55, 0.55, 0.28, 0.1, cBlue); DrawArrowHead(C, 0.27, 0.5, 0, 1, cBlue); }},
    {"redo", [](TIconCanvas& C) { C.Ring(0.45, 0.55, 0.28, 0.1, cBlue); DrawArrowHead(C, 0.73, 0.5, 0, 1, cBlue); }},
    {"part", [](TIconCanvas& C) { DrawCube(C, cBlue); }},
    {"group", [](TIconCanvas& C) { C.Rect(0.05, 0.15, 0.55, 0.6, cGrey); C.Rect(0.3, 0.4, 0.95, 0.9, cBlue); }},
    {"option", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.3, 0.14, cInk); C.Disc(0.5, 0.5, 0.1, cAmber); }},
    {"visible", [](TIconCanvas& C) { C.Fill(cInk, [](double U, double V) { return (U - 0.5) * (U - 0.5) / 0.18 + (V - 0.5) * (V - 0.5) / 0.05 <= 1; }); C.Disc(0.5, 0.5, 0.14, cBlue); }},
    {"invisible", [](TIconCanvas& C) { C.Fill(cGrey, [](double U, double V) { return (U - 0.5) * (U - 0.5) / 0.18 + (V - 0.5) * (V - 0.5) / 0.05 <= 1; }); C.Line(0.15, 0.85, 0.85, 0.15, 0.1, cRed); }},
    {"checked", [](TIconCanvas& C) { C.Rect(0.12, 0.12, 0.88, 0.88, cInk); C.Rect(0.2, 0.2, 0.8, 0.8, 0xFFFFFF); C.Line(0.28, 0.5, 0.45, 0.7, 0.12, cGreen); C.Line(0.45, 0.7, 0.75, 0.3, 0.12, cGreen); }},
    {"unchecked", [](TIconCanvas& C) { C.Rect(0.12, 0.12, 0.88, 0.88, cInk); C.Rect(0.2, 0.2, 0.8, 0.8, 0xFFFFFF); }},
    {"warning", [](TIconCanvas& C) { C.Triangle(0.5, 0.06, 0.95, 0.92, 0.05, 0.92, cAmber); C.Rect(0.45, 0.3, 0.55, 0.65, cInk); C.Rect(0.45, 0.74, 0.55, 0.84, cInk); }},
    {"error", [](TIconCanvas& C) { C.Disc(0.5, 0.5, 0.44, cRed); C.Line(0.32, 0.32, 0.68, 0.68, 0.12, 0xFFFFFF); C.Line(0.68, 0.32, 0.32, 0.68, 0.12, 0xFFFFFF); }},
    {"ok", [](TIconCanvas& C) { C.Disc(0.5, 0.5, 0.44, cGreen); C.Line(0.28, 0.52, 0.45, 0.7, 0.12, 0xFFFFFF); C.Line(0.45, 0.7, 0.74, 0.32, 0.12, 0xFFFFFF); }},
    {"zoom", [](TIconCanvas& C) { C.Ring(0.42, 0.42, 0.26, 0.1, cInk); C.Line(0.6, 0.6, 0.9, 0.9, 0.14, cInk); }},
    {"move", [](TIconCanvas& C) { C.Line(0.5, 0.15, 0.5, 0.85, 0.1, cInk); C.Line(0.15, 0.5, 0.85, 0.5, 0.1, cInk); DrawArrowHead(C, 0.5, 0.12, 0, -1, cInk); DrawArrowHead(C, 0.5, 0.88, 0, 1, cInk); DrawArrowHead(C, 0.12, 0.5, -1, 0, cInk); DrawArrowHead(C, 0.88, 0.5, 1, 0, cInk); }},
    {"rotate", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.32, 0.1, cInk); DrawArrowHead(C, 0.82, 0.5, 0, 1, cInk); }},
    {"delete", [](TIconCanvas& C) { C.Line(0.2, 0.2, 0.8, 0.8, 0.16, cRed); C.Line(0.8, 0.2, 0.2, 0.8, 0.16, cRed); }},
    {"orientation_iso", [](TIconCanvas& C) { DrawCube(C, cBlue); }},
    {"orientation_top", [](TIconCanvas& C) { DrawViewArrow(C, 0, 1); }},
    {"orientation_bottom", [](TIconCanvas& C) { DrawViewArrow(C, 0, -1); }},
    {"orientation_left", [](TIconCanvas& C) { DrawViewArrow(C, 1, 0); }},
    {"orientation_right", [](TIconCanvas& C) { DrawViewArrow(C, -1, 0); }},
    {"orientation_front", [](TIconCanvas& C) { DrawViewArrow(C, 0.7, -0.7); }},
    {"orientation_back", [](TIconCanvas& C) { DrawViewArrow(C, -0.7, 0.7); }},
    // The rows of the settings dialog.
    {"option_general", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.3, 0.14, cBlue); C.Disc(0.5, 0.5, 0.1, cInk); }},
    {"option_proxy", [](TIconCanvas& C) { C.Rect(0.1, 0.2, 0.42, 0.5, cInk); C.Rect(0.58, 0.5, 0.9, 0.8, cInk); C.Line(0.26, 0.5, 0.26, 0.65, 0.08, cGrey); C.Line(0.26, 0.65, 0.74, 0.65, 0.08, cGrey); C.Disc(0.5, 0.65, 0.1, cGreen); }},
    {"option_language", [](TIconCanvas& C) { C.Disc(0.5, 0.5, 0.42, cBlue); C.Ring(0.5, 0.5, 0.2, 0.06, 0xFFFFFF); C.Line(0.1, 0.5, 0.9, 0.5, 0.06, 0xFFFFFF); C.Line(0.5, 0.1, 0.5, 0.9, 0.06, 0xFFFFFF); }},
    {"option_palette", [](TIconCanvas& C) { C.Disc(0.5, 0.5, 0.42, cGrey); C.Disc(0.32, 0.36, 0.1, cRed); C.Disc(0.58, 0.28, 0.1, cGreen); C.Disc(0.72, 0.52, 0.1, cBlue); C.Disc(0.42, 0.66, 0.1, cAmber); }},
    {"option_platform", [](TIconCanvas& C) { C.Triangle(0.5, 0.35, 0.95, 0.6, 0.5, 0.85, cAmber); C.Triangle(0.5, 0.35, 0.05, 0.6, 0.5, 0.85, cAmber); C.Line(0.5, 0.1, 0.5, 0.5, 0.08, cInk); }},
    {"option_coordinates", [](TIconCanvas& C) { C.Line(0.2, 0.8, 0.88, 0.8, 0.14, cRed); C.Line(0.2, 0.8, 0.2, 0.12, 0.14, cBlue); C.Line(0.2, 0.8, 0.65, 0.4, 0.14, cGreen); }},
    {"option_slice", [](TIconCanvas& C) { C.Rect(0.1, 0.62, 0.9, 0.72, cBlue); C.Rect(0.2, 0.45, 0.8, 0.55, cBlue); C.Rect(0.3, 0.28, 0.7, 0.38, cBlue); }},
    {"bttree_messung", [](TIconCanvas& C) { C.Rect(0.05, 0.35, 0.95, 0.65, cAmber); for (int I = 1; I < 6; ++I) C.Line(0.05 + I * 0.15, 0.35, 0.05 + I * 0.15, I % 2 ? 0.5 : 0.55, 0.05, cInk); }},
    {"bttree_crashlogger", [](TIconCanvas& C) { C.Rect(0.2, 0.08, 0.8, 0.92, cInk); C.Rect(0.26, 0.14, 0.74, 0.86, 0xFFFFFF); C.Rect(0.45, 0.25, 0.55, 0.6, cRed); C.Rect(0.45, 0.68, 0.55, 0.78, cRed); }},
    {"bttree_iphone", [](TIconCanvas& C) { C.Rect(0.28, 0.05, 0.72, 0.95, cInk); C.Rect(0.33, 0.14, 0.67, 0.78, cBlue); C.Disc(0.5, 0.86, 0.05, cGrey); }},
    // The buttons of tree rows: run, remove, add, more.
    {"bttree_apply", [](TIconCanvas& C) { C.Triangle(0.28, 0.15, 0.28, 0.85, 0.85, 0.5, cGreen); }},
    {"bttree_close", [](TIconCanvas& C) { C.Line(0.25, 0.25, 0.75, 0.75, 0.14, cRed); C.Line(0.75, 0.25, 0.25, 0.75, 0.14, cRed); }},
    {"bttree_plus", [](TIconCanvas& C) { DrawPlus(C, cGreen); }},
    {"bttree_gear", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.3, 0.14, cInk); for (int I = 0; I < 4; ++I) C.Line(0.5, 0.5, 0.5 + 0.42 * (I % 2 ? 1 : 0) * (I < 2 ? 1 : -1), 0.5 + 0.42 * (I % 2 ? 0 : 1) * (I < 2 ? 1 : -1), 0.1, cInk); C.Disc(0.5, 0.5, 0.1, 0xFFFFFF); }},
    // The default module's tools.
    {"zoom_models", [](TIconCanvas& C) { DrawCube(C, cBlue); DrawLens(C); }},
    {"zoom_model", [](TIconCanvas& C) { DrawCube(C, cBlue); DrawLens(C); }},
    {"zoom_marked", [](TIconCanvas& C) { DrawCube(C, cGreen); DrawLens(C); }},
    {"zoom_platform", [](TIconCanvas& C) { DrawPlatform(C); DrawLens(C); }},
    {"zoom_all", [](TIconCanvas& C) { DrawPlatform(C); DrawCube(C, cBlue); DrawLens(C); }},
    {"mode_zoom", [](TIconCanvas& C) { C.Rect(0.08, 0.08, 0.6, 0.6, cGrey); DrawLens(C); }},
    {"mode_select", [](TIconCanvas& C) { C.Triangle(0.2, 0.1, 0.2, 0.8, 0.7, 0.55, cInk); C.Line(0.45, 0.6, 0.65, 0.92, 0.12, cInk); }},
    {"select_all", [](TIconCanvas& C) { DrawSelection(C, 1); }},
    {"select_none", [](TIconCanvas& C) { DrawSelection(C, 0); }},
    {"select_invert", [](TIconCanvas& C) { DrawSelection(C, 2); }},
    {"tool_screenshot2clipboard", [](TIconCanvas& C) { C.Rect(0.2, 0.15, 0.8, 0.9, cAmber); C.Rect(0.3, 0.3, 0.7, 0.8, 0xFFFFFF); C.Rect(0.38, 0.08, 0.62, 0.2, cInk); }},
    {"tool_screenshot2file", [](TIconCanvas& C) { C.Rect(0.2, 0.1, 0.8, 0.9, cInk); C.Rect(0.26, 0.16, 0.74, 0.84, 0xFFFFFF); C.Disc(0.5, 0.55, 0.16, cBlue); }},
    {"tool_print", [](TIconCanvas& C) { C.Rect(0.1, 0.4, 0.9, 0.75, cGrey); C.Rect(0.25, 0.1, 0.75, 0.4, 0xFFFFFF); C.Rect(0.25, 0.65, 0.75, 0.92, 0xFFFFFF); }},
    {"tool_printoptions", [](TIconCanvas& C) { C.Rect(0.1, 0.4, 0.9, 0.75, cGrey); C.Rect(0.25, 0.1, 0.75, 0.4, 0xFFFFFF); C.Ring(0.7, 0.7, 0.18, 0.08, cInk); }},
    {"tool_stereoview", [](TIconCanvas& C) { C.Ring(0.3, 0.55, 0.2, 0.1, cRed); C.Ring(0.7, 0.55, 0.2, 0.1, cBlue); C.Line(0.45, 0.5, 0.55, 0.5, 0.08, cInk); }},
    {"tool_centerscreen", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.3, 0.08, cInk); C.Line(0.5, 0.05, 0.5, 0.95, 0.06, cRed); C.Line(0.05, 0.5, 0.95, 0.5, 0.06, cRed); }},
    {"tool_movemanual", [](TIconCanvas& C) { DrawMove(C, cBlue); }},
    {"tool_rotatemanual", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.32, 0.1, cBlue); DrawArrowHead(C, 0.82, 0.5, 0, 1, cBlue); }},
    {"tool_scalemanual", [](TIconCanvas& C) { C.Rect(0.1, 0.5, 0.5, 0.9, cGrey); C.Line(0.4, 0.6, 0.85, 0.15, 0.1, cBlue); DrawArrowHead(C, 0.85, 0.15, 0.7, -0.7, cBlue); }},
    {"tool_trianglereduction", [](TIconCanvas& C) { C.Triangle(0.1, 0.9, 0.5, 0.1, 0.9, 0.9, cBlue); C.Triangle(0.3, 0.5, 0.7, 0.5, 0.5, 0.9, 0xFFFFFF); }},
    {"tool_collisiondetection", [](TIconCanvas& C) { C.Rect(0.08, 0.3, 0.55, 0.8, cBlue); C.Rect(0.45, 0.2, 0.92, 0.7, cGrey); C.Disc(0.5, 0.5, 0.12, cAmber); }},
    {"raster_2_5mm", [](TIconCanvas& C) { DrawRaster(C, 2); }},
    {"raster_1mm", [](TIconCanvas& C) { DrawRaster(C, 4); }},
    {"tool_volumecut", [](TIconCanvas& C) { DrawCube(C, cBlue); C.Line(0.05, 0.6, 0.95, 0.4, 0.08, cRed); }},
    {"modul_boolean", [](TIconCanvas& C) { C.Disc(0.38, 0.5, 0.28, cBlue); C.Disc(0.62, 0.5, 0.28, cGreen); }},
    {"button_boolean_add_small", DrawBooleanAdd},
    {"button_boolean_subtract_small", DrawBooleanSubtract},
    {"button_boolean_intersect_small", DrawBooleanIntersect},
    {"button_boolean_apply_small", DrawBooleanApply},
    {"button_boolean_undo_small", DrawBooleanUndo},
    {"button_boolean_unused_small", DrawBooleanCancel},
    {"tool_align", [](TIconCanvas& C) { DrawCube(C, cBlue); C.Rect(0.05, 0.9, 0.95, 0.98, cInk); }},
    {"tool_mirror", [](TIconCanvas& C) { C.Triangle(0.1, 0.8, 0.42, 0.2, 0.42, 0.8, cBlue); C.Triangle(0.9, 0.8, 0.58, 0.2, 0.58, 0.8, cGrey); C.Line(0.5, 0.05, 0.5, 0.95, 0.05, cInk); }},
    {"tool_duplicate", [](TIconCanvas& C) { C.Rect(0.1, 0.1, 0.6, 0.6, cGrey); C.Rect(0.4, 0.4, 0.9, 0.9, cBlue); }},
    {"tool_inch2mm", [](TIconCanvas& C) { DrawRuler(C, cAmber); DrawArrowHead(C, 0.8, 0.25, 1, 0, cGreen); }},
    {"tool_mm2inch", [](TIconCanvas& C) { DrawRuler(C, cAmber); DrawArrowHead(C, 0.2, 0.25, -1, 0, cRed); }},
    {"tool_addpart", [](TIconCanvas& C) { DrawCube(C, cBlue); DrawPlus(C, cGreen); }},
    {"tool_removepart", [](TIconCanvas& C) { DrawCube(C, cBlue); C.Line(0.55, 0.55, 0.92, 0.92, 0.12, cRed); C.Line(0.92, 0.55, 0.55, 0.92, 0.12, cRed); }},
    {"tool_invertpart", [](TIconCanvas& C) { DrawCube(C, cGrey); C.Ring(0.5, 0.5, 0.22, 0.08, cRed); }},
    {"tool_renamepart", [](TIconCanvas& C) { C.Rect(0.08, 0.35, 0.92, 0.65, cInk); C.Rect(0.12, 0.39, 0.88, 0.61, 0xFFFFFF); C.Line(0.3, 0.3, 0.3, 0.7, 0.06, cBlue); }},
    {"tool_changecolor", [](TIconCanvas& C) { C.Disc(0.35, 0.4, 0.2, cRed); C.Disc(0.65, 0.4, 0.2, cGreen); C.Disc(0.5, 0.66, 0.2, cBlue); }},
    {"tool_hideall", [](TIconCanvas& C) { DrawEye(C, cGrey); C.Line(0.1, 0.9, 0.9, 0.1, 0.1, cRed); }},
    {"tool_showall", [](TIconCanvas& C) { DrawEye(C, cInk); }},
    {"tool_invertvisibility", [](TIconCanvas& C) { DrawEye(C, cInk); C.Rect(0.5, 0.2, 0.95, 0.8, 0xFFFFFF); }},
    {"tool_hideselected", [](TIconCanvas& C) { DrawEye(C, cGreen); C.Line(0.1, 0.9, 0.9, 0.1, 0.1, cRed); }},
    {"tool_hideunselected", [](TIconCanvas& C) { DrawEye(C, cGrey); C.Line(0.1, 0.1, 0.9, 0.9, 0.1, cRed); }},
    {"tool_showselected", [](TIconCanvas& C) { DrawEye(C, cGreen); }},
    {"tool_newpartgroup", [](TIconCanvas& C) { DrawFolder(C, cAmber); DrawPlus(C, cGreen); }},
    {"tool_removeemptygroups", [](TIconCanvas& C) { DrawFolder(C, cGrey); C.Line(0.55, 0.55, 0.92, 0.92, 0.12, cRed); }},
    {"tool_removepartgroup", [](TIconCanvas& C) { DrawFolder(C, cAmber); C.Line(0.55, 0.55, 0.92, 0.92, 0.12, cRed); C.Line(0.92, 0.55, 0.55, 0.92, 0.12, cRed); }},
    {"tool_renamegroup", [](TIconCanvas& C) { DrawFolder(C, cAmber); C.Line(0.5, 0.55, 0.9, 0.55, 0.08, cInk); }},
    {"tool_changegroupcolor", [](TIconCanvas& C) { DrawFolder(C, cAmber); C.Disc(0.7, 0.7, 0.18, cRed); }},
    {"tool_hidegroup", [](TIconCanvas& C) { DrawFolder(C, cGrey); C.Line(0.1, 0.9, 0.9, 0.1, 0.1, cRed); }},
    {"tool_showgroup", [](TIconCanvas& C) { DrawFolder(C, cAmber); C.Disc(0.7, 0.7, 0.14, cInk); }},
    {"tool_slicepart", [](TIconCanvas& C) { for (int I = 0; I < 4; ++I) C.Rect(0.15, 0.15 + I * 0.2, 0.85, 0.27 + I * 0.2, cBlue); }},
    {"tool_mergeparts", [](TIconCanvas& C) { C.Rect(0.1, 0.2, 0.45, 0.8, cBlue); C.Rect(0.55, 0.2, 0.9, 0.8, cGreen); DrawArrowHead(C, 0.5, 0.5, 1, 0, cInk); }},
    {"tool_shellstoparts", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.36, 0.08, cBlue); C.Disc(0.36, 0.5, 0.12, cGreen); C.Disc(0.64, 0.5, 0.12, cAmber); }},
    {"export", [](TIconCanvas& C) { C.Rect(0.1, 0.1, 0.6, 0.9, cGrey); C.Line(0.4, 0.5, 0.85, 0.5, 0.12, cGreen); DrawArrowHead(C, 0.82, 0.5, 1, 0, cGreen); }},
    {"info_platform", [](TIconCanvas& C) { DrawPlatform(C); C.Disc(0.5, 0.4, 0.3, cBlue); C.Rect(0.46, 0.35, 0.54, 0.58, 0xFFFFFF); C.Rect(0.46, 0.22, 0.54, 0.29, 0xFFFFFF); }},
    {"modul_bauteilanalyse", [](TIconCanvas& C) { DrawCube(C, cBlue); C.Rect(0.55, 0.55, 0.95, 0.95, cAmber); }},
    {"analysis_general", [](TIconCanvas& C) { C.Rect(0.15, 0.6, 0.3, 0.9, cBlue); C.Rect(0.42, 0.35, 0.57, 0.9, cGreen); C.Rect(0.7, 0.15, 0.85, 0.9, cAmber); }},
    {"modul_messung", [](TIconCanvas& C) { DrawRuler(C, cAmber); }},
    {"modul_pruefung", [](TIconCanvas& C) { C.Disc(0.5, 0.5, 0.42, cGreen); C.Line(0.28, 0.52, 0.45, 0.7, 0.12, 0xFFFFFF); C.Line(0.45, 0.7, 0.74, 0.32, 0.12, 0xFFFFFF); }},
    {"modul_meshrepair", [](TIconCanvas& C) { DrawCube(C, cGrey); C.Line(0.2, 0.85, 0.8, 0.25, 0.14, cAmber); C.Disc(0.8, 0.25, 0.12, cInk); }},
    {"modul_meshloader", [](TIconCanvas& C) { DrawFolder(C, cAmber); DrawCube(C, cBlue); }},
    {"meshloader_folder", [](TIconCanvas& C) { DrawFolder(C, cAmber); }},
    {"meshloader_part", [](TIconCanvas& C) { C.Rect(0.18, 0.06, 0.82, 0.94, cInk); C.Rect(0.24, 0.12, 0.76, 0.88, 0xFFFFFF); C.Triangle(0.3, 0.78, 0.5, 0.3, 0.7, 0.78, cBlue); }},
    {"volumecut_alignparallel", [](TIconCanvas& C) { C.Rect(0.1, 0.22, 0.9, 0.38, cRed); C.Rect(0.1, 0.62, 0.9, 0.78, cBlue); }},
    {"volumecut_alignvertical", [](TIconCanvas& C) { C.Rect(0.1, 0.75, 0.9, 0.9, cBlue); C.Rect(0.42, 0.1, 0.58, 0.75, cRed); }},
    {"volumecut_movebasepoint", [](TIconCanvas& C) { DrawMove(C, cInk); C.Disc(0.5, 0.5, 0.12, cRed); }},
    {"volumecut_moveparallel", [](TIconCanvas& C) { C.Line(0.1, 0.5, 0.9, 0.5, 0.08, cRed); C.Line(0.5, 0.15, 0.5, 0.85, 0.08, cInk); DrawArrowHead(C, 0.5, 0.12, 0, -1, cInk); DrawArrowHead(C, 0.5, 0.88, 0, 1, cInk); }},
    {"volumecut_removepoint", [](TIconCanvas& C) { C.Disc(0.4, 0.5, 0.15, cRed); C.Line(0.6, 0.6, 0.9, 0.9, 0.1, cInk); C.Line(0.9, 0.6, 0.6, 0.9, 0.1, cInk); }},
    {"pricing_general", [](TIconCanvas& C) { C.Disc(0.5, 0.5, 0.42, cAmber); C.Ring(0.5, 0.5, 0.3, 0.08, cInk); C.Rect(0.46, 0.25, 0.54, 0.75, cInk); }},
    // The measurement module: tree rows, popups, the frame's tools and the cut states.
    {"bttree_close", [](TIconCanvas& C) { C.Line(0.25, 0.25, 0.75, 0.75, 0.14, cRed); C.Line(0.75, 0.25, 0.25, 0.75, 0.14, cRed); }},
    {"bttree_locked", [](TIconCanvas& C) { C.Ring(0.5, 0.38, 0.2, 0.08, cInk); C.Rect(0.25, 0.45, 0.75, 0.9, cAmber); }},
    {"bttree_unlocked", [](TIconCanvas& C) { C.Ring(0.68, 0.3, 0.18, 0.08, cInk); C.Rect(0.2, 0.45, 0.7, 0.9, cGrey); }},
    {"bttree_analysisresult", [](TIconCanvas& C) { C.Line(0.15, 0.5, 0.85, 0.5, 0.14, cInk); DrawArrowHead(C, 0.15, 0.5, -1, 0, cInk); DrawArrowHead(C, 0.85, 0.5, 1, 0, cInk); }},
    {"mess_remove", [](TIconCanvas& C) { DrawRuler(C, cAmber); C.Line(0.55, 0.55, 0.9, 0.9, 0.1, cRed); C.Line(0.9, 0.55, 0.55, 0.9, 0.1, cRed); }},
    {"mess_rename", [](TIconCanvas& C) { DrawRuler(C, cAmber); C.Line(0.4, 0.9, 0.9, 0.4, 0.12, cBlue); }},
    {"mess_edit_point", [](TIconCanvas& C) { C.Disc(0.35, 0.5, 0.15, cAmber); C.Line(0.5, 0.9, 0.9, 0.5, 0.12, cBlue); }},
    {"mess_remove_point", [](TIconCanvas& C) { C.Disc(0.35, 0.5, 0.15, cAmber); C.Line(0.6, 0.6, 0.9, 0.9, 0.1, cRed); C.Line(0.9, 0.6, 0.6, 0.9, 0.1, cRed); }},
    {"sel_punkt_frei", [](TIconCanvas& C) { C.Rect(0.1, 0.55, 0.9, 0.9, cGrey); C.Disc(0.5, 0.55, 0.12, cRed); }},
    {"sel_punkt_kante", [](TIconCanvas& C) { C.Triangle(0.1, 0.9, 0.9, 0.9, 0.9, 0.2, cGrey); C.Disc(0.5, 0.55, 0.12, cRed); }},
    {"sel_punkt_ecke", [](TIconCanvas& C) { C.Triangle(0.1, 0.9, 0.9, 0.9, 0.9, 0.2, cGrey); C.Disc(0.9, 0.2, 0.12, cRed); }},
    {"sel_schnitt_frei", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.35, 0.08, cBlue); C.Disc(0.85, 0.5, 0.12, cRed); }},
    {"sel_schnitt_ecke", [](TIconCanvas& C) { C.Rect(0.15, 0.15, 0.85, 0.85, cBlue); C.Rect(0.23, 0.23, 0.77, 0.77, 0xFFFFFF); C.Disc(0.85, 0.15, 0.12, cRed); }},
    {"mess_show_anchor", [](TIconCanvas& C) { DrawEye(C, cInk); C.Disc(0.8, 0.8, 0.12, cAmber); }},
    {"mess_gruppe_abstand", [](TIconCanvas& C) { DrawRuler(C, cAmber); }},
    {"mess_gruppe_winkel", [](TIconCanvas& C) { C.Line(0.15, 0.85, 0.9, 0.85, 0.1, cInk); C.Line(0.15, 0.85, 0.7, 0.2, 0.1, cInk); C.Ring(0.15, 0.85, 0.4, 0.06, cAmber); }},
    {"mess_gruppe_radius", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.38, 0.08, cInk); C.Line(0.5, 0.5, 0.85, 0.3, 0.08, cAmber); }},
    {"mess_hinweis", [](TIconCanvas& C) { C.Rect(0.1, 0.15, 0.9, 0.7, cAmber); C.Triangle(0.25, 0.7, 0.45, 0.7, 0.2, 0.9, cAmber); }},
    {"mess_wallthickness", [](TIconCanvas& C) { C.Rect(0.3, 0.1, 0.7, 0.9, cGrey); C.Line(0.3, 0.5, 0.7, 0.5, 0.08, cAmber); }},
    {"mess_punkt_punkt", [](TIconCanvas& C) { C.Disc(0.2, 0.5, 0.12, cRed); C.Disc(0.8, 0.5, 0.12, cRed); C.Line(0.2, 0.5, 0.8, 0.5, 0.06, cAmber); }},
    {"mess_punkt_linie", [](TIconCanvas& C) { C.Disc(0.2, 0.5, 0.12, cRed); C.Line(0.8, 0.1, 0.8, 0.9, 0.08, cBlue); C.Line(0.2, 0.5, 0.8, 0.5, 0.06, cAmber); }},
    {"mess_linie_punkt", [](TIconCanvas& C) { C.Line(0.2, 0.1, 0.2, 0.9, 0.08, cBlue); C.Disc(0.8, 0.5, 0.12, cRed); C.Line(0.2, 0.5, 0.8, 0.5, 0.06, cAmber); }},
    {"mess_linie_linie", [](TIconCanvas& C) { C.Line(0.2, 0.1, 0.2, 0.9, 0.14, cBlue); C.Line(0.8, 0.1, 0.8, 0.9, 0.14, cBlue); C.Line(0.2, 0.5, 0.8, 0.5, 0.1, cAmber); }},
    {"mess_flaeche_punkt", [](TIconCanvas& C) { C.Rect(0.1, 0.75, 0.9, 0.9, cGrey); C.Disc(0.5, 0.2, 0.12, cRed); C.Line(0.5, 0.2, 0.5, 0.75, 0.06, cAmber); }},
    {"mess_radius_bogen", [](TIconCanvas& C) { C.Ring(0.5, 0.7, 0.4, 0.08, cInk); C.Line(0.5, 0.7, 0.5, 0.3, 0.06, cAmber); }},
    {"mess_radius_3pkt", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.36, 0.06, cInk); C.Disc(0.5, 0.14, 0.1, cRed); C.Disc(0.14, 0.5, 0.1, cRed); C.Disc(0.86, 0.5, 0.1, cRed); }},
    {"mess_radius_4pkt", [](TIconCanvas& C) { C.Disc(0.5, 0.5, 0.38, cBlue); C.Disc(0.35, 0.35, 0.08, cRed); C.Disc(0.65, 0.35, 0.08, cRed); C.Disc(0.35, 0.65, 0.08, cRed); C.Disc(0.65, 0.65, 0.08, cRed); }},
    {"mess_winkel_3pkt", [](TIconCanvas& C) { C.Line(0.15, 0.85, 0.9, 0.85, 0.06, cInk); C.Line(0.15, 0.85, 0.7, 0.2, 0.06, cInk); C.Disc(0.15, 0.85, 0.1, cRed); C.Disc(0.9, 0.85, 0.1, cRed); C.Disc(0.7, 0.2, 0.1, cRed); }},
    {"mess_winkel_2lin", [](TIconCanvas& C) { C.Line(0.15, 0.85, 0.9, 0.85, 0.1, cBlue); C.Line(0.15, 0.85, 0.7, 0.2, 0.1, cBlue); }},
    {"schnitte_lr", [](TIconCanvas& C) { C.Rect(0.05, 0.2, 0.3, 0.8, cBlue); C.Rect(0.7, 0.2, 0.95, 0.8, cBlue); }},
    {"schnitte_l", [](TIconCanvas& C) { C.Rect(0.05, 0.2, 0.3, 0.8, cBlue); }},
    {"schnitte_r", [](TIconCanvas& C) { C.Rect(0.7, 0.2, 0.95, 0.8, cBlue); }},
    {"schnitte_s", [](TIconCanvas& C) { C.Rect(0.42, 0.05, 0.58, 0.95, cRed); }},
    {"schnitte_lt_s", [](TIconCanvas& C) { C.Rect(0.05, 0.2, 0.3, 0.8, cBlue); C.Rect(0.7, 0.2, 0.95, 0.8, cBlue); C.Rect(0.42, 0.05, 0.58, 0.95, cRed); }},
    {"schnitte_l_s", [](TIconCanvas& C) { C.Rect(0.05, 0.2, 0.3, 0.8, cBlue); C.Rect(0.42, 0.05, 0.58, 0.95, cRed); }},
    {"schnitte_r_s", [](TIconCanvas& C) { C.Rect(0.7, 0.2, 0.95, 0.8, cBlue); C.Rect(0.42, 0.05, 0.58, 0.95, cRed); }},
    // The project module's menus and toolbar.
    {"modul_quarvix", [](TIconCanvas& C) { DrawCube(C, cBlue); C.Disc(0.5, 0.5, 0.14, cAmber); }},
    {"modul_close", [](TIconCanvas& C) { C.Rect(0.15, 0.1, 0.55, 0.9, cInk); C.Line(0.45, 0.5, 0.85, 0.5, 0.12, cRed); DrawArrowHead(C, 0.82, 0.5, 1, 0, cRed); }},
    {"tool_info", [](TIconCanvas& C) { C.Disc(0.5, 0.5, 0.42, cBlue); C.Rect(0.45, 0.42, 0.55, 0.78, 0xFFFFFF); C.Rect(0.45, 0.24, 0.55, 0.33, 0xFFFFFF); }},
    {"tool_undo", [](TIconCanvas& C) { C.Ring(0.55, 0.55, 0.28, 0.1, cBlue); DrawArrowHead(C, 0.27, 0.5, 0, 1, cBlue); }},
    {"tool_redo", [](TIconCanvas& C) { C.Ring(0.45, 0.55, 0.28, 0.1, cBlue); DrawArrowHead(C, 0.73, 0.5, 0, 1, cBlue); }},
    {"tool_settings", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.28, 0.16, cGrey); for (int I = 0; I < 4; ++I) C.Line(0.5, 0.5, 0.5 + 0.42 * (I == 0) - 0.42 * (I == 1), 0.5 + 0.42 * (I == 2) - 0.42 * (I == 3), 0.14, cGrey); C.Disc(0.5, 0.5, 0.12, 0xFFFFFF); }},
    {"tool_extensions", [](TIconCanvas& C) { C.Rect(0.1, 0.1, 0.48, 0.48, cBlue); C.Rect(0.52, 0.52, 0.9, 0.9, cGreen); DrawPlus(C, cAmber); }},
    {"tool_warning", [](TIconCanvas& C) { C.Triangle(0.5, 0.06, 0.95, 0.92, 0.05, 0.92, cAmber); C.Rect(0.45, 0.3, 0.55, 0.65, cInk); C.Rect(0.45, 0.74, 0.55, 0.84, cInk); }},
    {"browser_home", [](TIconCanvas& C) { C.Triangle(0.5, 0.08, 0.92, 0.48, 0.08, 0.48, cRed); C.Rect(0.2, 0.48, 0.8, 0.92, cAmber); C.Rect(0.42, 0.62, 0.58, 0.92, cInk); }},
    {"browser_reload", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.32, 0.1, cGreen); DrawArrowHead(C, 0.82, 0.5, 0, 1, cGreen); }},
    {"openfile", [](TIconCanvas& C) { C.Rect(0.08, 0.25, 0.5, 0.4, cAmber); C.Rect(0.08, 0.35, 0.92, 0.85, cAmber); C.Rect(0.14, 0.45, 0.86, 0.8, 0xF4D27A); }},
    {"newproject", [](TIconCanvas& C) { C.Rect(0.2, 0.08, 0.8, 0.92, cInk); C.Rect(0.26, 0.14, 0.74, 0.86, 0xFFFFFF); C.Disc(0.72, 0.22, 0.16, cAmber); }},
    {"save", [](TIconCanvas& C) { C.Rect(0.1, 0.1, 0.9, 0.9, cBlue); C.Rect(0.25, 0.1, 0.75, 0.38, 0xFFFFFF); C.Rect(0.22, 0.55, 0.78, 0.9, cGrey); }},
    {"saveas", [](TIconCanvas& C) { C.Rect(0.1, 0.1, 0.9, 0.9, cBlue); C.Rect(0.25, 0.1, 0.75, 0.38, 0xFFFFFF); C.Line(0.4, 0.85, 0.9, 0.35, 0.12, cAmber); }},
    {"modul_primitive", [](TIconCanvas& C) { C.Disc(0.32, 0.62, 0.24, cGreen); C.Triangle(0.6, 0.1, 0.92, 0.62, 0.3, 0.62, cAmber); C.Rect(0.52, 0.62, 0.9, 0.92, cBlue); }},
    // The part-testing rows of the module tree and their menus.
    {"bttree_pruefung", [](TIconCanvas& C) { C.Rect(0.2, 0.08, 0.8, 0.92, cInk); C.Rect(0.26, 0.14, 0.74, 0.86, 0xFFFFFF); C.Line(0.32, 0.5, 0.45, 0.66, 0.1, cGreen); C.Line(0.45, 0.66, 0.68, 0.34, 0.1, cGreen); }},
    {"bttree_folder_closed", [](TIconCanvas& C) { C.Rect(0.08, 0.25, 0.5, 0.4, cAmber); C.Rect(0.08, 0.35, 0.92, 0.85, cAmber); }},
    {"bttree_property", [](TIconCanvas& C) { C.Disc(0.5, 0.5, 0.18, cBlue); }},
    {"bttree_testresult", [](TIconCanvas& C) { C.Rect(0.2, 0.08, 0.8, 0.92, cInk); C.Rect(0.26, 0.14, 0.74, 0.86, 0xFFFFFF); for (int I = 0; I < 3; ++I) C.Rect(0.34, 0.28 + I * 0.2, 0.66, 0.34 + I * 0.2, cBlue); }},
    {"bttree_locked", [](TIconCanvas& C) { C.Ring(0.5, 0.38, 0.2, 0.08, cInk); C.Rect(0.22, 0.45, 0.78, 0.9, cAmber); C.Rect(0.46, 0.58, 0.54, 0.76, cInk); }},
    {"test_remove", [](TIconCanvas& C) { C.Rect(0.15, 0.08, 0.7, 0.92, cInk); C.Rect(0.21, 0.14, 0.64, 0.86, 0xFFFFFF); C.Line(0.55, 0.55, 0.9, 0.9, 0.12, cRed); C.Line(0.9, 0.55, 0.55, 0.9, 0.12, cRed); }},
    {"test_rename", [](TIconCanvas& C) { C.Rect(0.15, 0.08, 0.7, 0.92, cInk); C.Rect(0.21, 0.14, 0.64, 0.86, 0xFFFFFF); C.Line(0.45, 0.85, 0.9, 0.4, 0.12, cAmber); }},
    {"test_addresult", [](TIconCanvas& C) { C.Rect(0.15, 0.08, 0.7, 0.92, cInk); C.Rect(0.21, 0.14, 0.64, 0.86, 0xFFFFFF); C.Line(0.58, 0.75, 0.92, 0.75, 0.12, cGreen); C.Line(0.75, 0.58, 0.75, 0.92, 0.12, cGreen); }},
    {"test_addvalue", [](TIconCanvas& C) { C.Disc(0.35, 0.4, 0.22, cBlue); C.Line(0.58, 0.75, 0.92, 0.75, 0.12, cGreen); C.Line(0.75, 0.58, 0.75, 0.92, 0.12, cGreen); }},
    {"test_removevalue", [](TIconCanvas& C) { C.Disc(0.35, 0.4, 0.22, cBlue); C.Line(0.58, 0.6, 0.9, 0.92, 0.12, cRed); C.Line(0.9, 0.6, 0.58, 0.92, 0.12, cRed); }},
    {"test_removeresult", [](TIconCanvas& C) { C.Rect(0.15, 0.08, 0.7, 0.92, cInk); C.Rect(0.21, 0.14, 0.64, 0.86, 0xFFFFFF); C.Rect(0.28, 0.3, 0.58, 0.36, cBlue); C.Line(0.58, 0.6, 0.9, 0.92, 0.12, cRed); C.Line(0.9, 0.6, 0.58, 0.92, 0.12, cRed); }},
};

// The boolean frame's 50 x 50 buttons, drawn at 48 pixels.
const TIconDef LargeIconDefs[] = {
    {"button_boolean_add", DrawBooleanAdd},
    {"button_boolean_subtract", DrawBooleanSubtract},
    {"button_boolean_intersect", DrawBooleanIntersect},
    {"button_boolean_apply", DrawBooleanApply},
    {"button_boolean_undo", DrawBooleanUndo},
    {"button_boolean_unused", DrawBooleanCancel},
};

// Cursor pictures, registered under the type CURSOR although their bytes are PNG like the others.
// A lookup has to name that type; asking for CURSOR_LUPE as PNG does not reach these entries.
const TIconDef CursorDefs[] = {
    {"CURSOR_LUPE", [](TIconCanvas& C) { C.Ring(0.4, 0.4, 0.26, 0.08, cInk); C.Line(0.58, 0.58, 0.92, 0.92, 0.1, cInk); }},
    {"CURSOR_MOVE", [](TIconCanvas& C) { C.Line(0.5, 0.1, 0.5, 0.9, 0.07, cInk); C.Line(0.1, 0.5, 0.9, 0.5, 0.07, cInk); DrawArrowHead(C, 0.5, 0.08, 0, -1, cInk); DrawArrowHead(C, 0.5, 0.92, 0, 1, cInk); DrawArrowHead(C, 0.08, 0.5, -1, 0, cInk); DrawArrowHead(C, 0.92, 0.5, 1, 0, cInk); }},
    {"CURSOR_ROTATE", [](TIconCanvas& C) { C.Ring(0.5, 0.5, 0.32, 0.07, cInk); DrawArrowHead(C, 0.82, 0.5, 0, 1, cInk); }},
};

// Renders one definition on a fresh canvas of Size pixels and returns the encoded PNG as a byte
// string. Nothing is kept between calls, so each size is drawn anew from the fractions instead of
// being scaled from another bitmap.
std::string DrawIcon(const TIconDef& Def, int32_t Size)
{
    TIconCanvas C(Size);
    Def.Draw(C);
    return C.PNG();
}

} // namespace

// Lists the base names from IconDefs in table order, one for each row, so a name used by two rows
// appears twice. The _24 variants, the large boolean buttons and the cursors are not included.
const std::vector<std::string>& BuiltInIconNames()
{
    // The list is built on the first call and then kept for the life of the program, so callers
    // may hold on to the reference.
    static const std::vector<std::string> Names = [] {
        std::vector<std::string> N;
        for (const TIconDef& D : IconDefs)
            N.push_back(D.Name);
        return N;
    }();
    return Names;
}

// Draws and registers all icons on the first call; later calls return at once, and a call arriving
// during the first waits for it to finish. If drawing throws, the flag stays unset and the next
// call starts over, overwriting the entries already made. An entry registered earlier under the
// same key is replaced, while one registered afterwards takes the icon's place.
void RegisterBuiltInIcons()
{
    static std::once_flag Once;
    std::call_once(Once, [] {
        for (const TIconDef& D : IconDefs) {
            // The picture is complete before RegisterResource is entered, so the table's lock is
            // held only for storing and not while drawing.
            TResourceLoader::RegisterResource(D.Name, "PNG", DrawIcon(D, 16));
            // The larger variant differs from the first only in its name: undo holds the 16 pixel
            // picture and undo_24 the one of 24 pixels.
            TResourceLoader::RegisterResource(std::string(D.Name) + "_24", "PNG", DrawIcon(D, 24));
        }
        // These rows use the same drawing functions as the button names ending in _small. The
        // names differ, so button_boolean_add at 48 pixels and button_boolean_add_small at 16
        // stand side by side in the table. No _24 variant is made for them.
        for (const TIconDef& D : LargeIconDefs)
            TResourceLoader::RegisterResource(D.Name, "PNG", DrawIcon(D, 48));
        // Cursors get a single size of 32 pixels. The separate type keeps their keys apart from
        // the icons, even if a name were used in both tables.
        for (const TIconDef& D : CursorDefs)
            TResourceLoader::RegisterResource(D.Name, "CURSOR", DrawIcon(D, 32));
    });
}
