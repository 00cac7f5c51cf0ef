/*
 * Draws the figures of a mesh analysis as framed rows on a canvas and sets up the 3D view beside
 * them. A handler owns its rows and a tree of models; a row holds no figures itself but asks the
 * handler's analysis for them by string key while it draws. The default handler adds its rows,
 * acquires a render engine from the global registry and fills the tree with one model per mesh
 * entry. PrepareRender has to come before Render, because it hands the engine this handler's
 * screen, view and tree. A separate registrator maps an analysis type id to the factory for its
 * handler.
 */
#include "mesh/repair/analysis/Unit_PartAnalysis_GUIHandler.h"

#include <algorithm>
#include <cmath>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_OGLmodelRBTree.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis_Default.h"
#include "render/Unit_OGLmeshModel.h"
#include "render/Unit_OGLstate.h"

// ---- rows --------------------------------------------------------------------------

float TPartAnalysis_GUIHandlerResult::Result(const std::string& Key) const
{
    // The value is looked up on each call, so a redraw shows the analysis as it is then. The owner
    // and its analysis must still exist.
    return Owner->GetAnalysis()->GetResult(Key);
}

namespace {

// The low byte is red in this 0x00BBGGRR order, which is why 0x0000FF is red and not blue.
constexpr uint32_t cBlack = 0x000000;
constexpr uint32_t cGreen = 0x008000;
constexpr uint32_t cRed = 0x0000FF;

std::string CountText(float V)
{
    return std::to_string(PascalRound(V));
}

// The width is measured with the canvas's current font, so the font size has to be set before this
// call.
void TextRight(IAnalysisCanvas& C, int32_t Right, int32_t Y, const std::string& S)
{
    C.TextOut(Right - C.TextWidth(S), Y, S);
}

void TextCentre(IAnalysisCanvas& C, int32_t Centre, int32_t Y, const std::string& S)
{
    // Integer halving: a text 15 wide at centre 100 starts at 93.
    C.TextOut(Centre - C.TextWidth(S) / 2, Y, S);
}

// Uses the pen colour the caller has set and leaves the inside untouched.
void Frame(IAnalysisCanvas& C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2)
{
    C.Line(X1, Y1, X2, Y1);
    C.Line(X2, Y1, X2, Y2);
    C.Line(X2, Y2, X1, Y2);
    C.Line(X1, Y2, X1, Y1);
}

struct TPair {
    std::string Label, Value;
};

// Up to three lines of a left and a right label with its value.
void TwoColumns(IAnalysisCanvas& C, const TAnalysisRect& Rect, int32_t Width, const std::vector<TPair>& Left,
                const std::vector<TPair>& Right, int32_t FrameBottom)
{
    // The fill must come first, as it would cover texts and lines drawn earlier.
    C.FillRect(Rect);
    // With Width 300, R is 295 and H is 150: left values end at 140, right labels start at 162 and
    // right values end at 285.
    const int32_t T = Rect.Top, R = Width - 5, H = Width / 2;
    for (size_t i = 0; i < Left.size(); ++i) {
        // Lines are 20 apart, so callers pass a FrameBottom of 20 per line plus 5: 25, 45 or 65.
        // GetHeight of those rows is 3 more, and all three numbers must change together.
        const int32_t y = T + 6 + 20 * static_cast<int32_t>(i);
        C.TextOut(12, y, Left[i].Label);
        TextRight(C, H - 10, y, Left[i].Value);
    }
    for (size_t i = 0; i < Right.size(); ++i) {
        const int32_t y = T + 6 + 20 * static_cast<int32_t>(i);
        C.TextOut(H + 12, y, Right[i].Label);
        TextRight(C, R - 10, y, Right[i].Value);
    }
    C.SetPenColor(cBlack);
    Frame(C, 5, T + 2, R, T + FrameBottom);
    C.Line(H, T + 2, H, T + FrameBottom);
}

} // namespace

// The comparison is strict, so a volume equal to VolumeUnitFactor prints as 1.0000 in the large
// unit.
std::string FormatAnalysisVolume(float Volume)
{
    if (Volume < VolumeUnitFactor) {
        return Format("%.4f %s", Volume / SmallVolumeUnitFactor, GetSmallVolumeUnitText());
    }
    return Format("%.4f %s", Volume / VolumeUnitFactor, GetVolumeUnitText());
}

std::string FormatAnalysisArea(float Area)
{
    // The raw value picks the unit before any division or rounding, as with volumes.
    if (Area < AreaUnitFactor) {
        return Format("%.4f %s", Area / SmallAreaUnitFactor, GetSmallAreaUnitText());
    }
    return Format("%.4f %s", Area / AreaUnitFactor, GetAreaUnitText());
}

void TPartAnalysis_GUIHandlerResult_Default_EntityCounts::Draw(IAnalysisCanvas& C, const TAnalysisRect& Rect,
                                                               int32_t Width)
{
    // The keys are plain strings that must match the names under which the analysis stores its
    // results; the compiler can't check them.
    TwoColumns(C, Rect, Width,
               {{GetText("PARTANALYSIS_POINTS"), CountText(Result("nodecount"))},
                {GetText("PARTANALYSIS_FACES"), CountText(Result("facecount"))}},
               {{GetText("PARTANALYSIS_EDGES"), CountText(Result("edgecount"))},
                {GetText("PARTANALYSIS_SHELLS"), CountText(Result("shellcount"))}},
               45);
}

void TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea::Draw(IAnalysisCanvas& C, const TAnalysisRect& Rect,
                                                                int32_t Width)
{
    TwoColumns(C, Rect, Width, {{GetText("PARTANALYSIS_VOLUME"), FormatAnalysisVolume(Result("volume"))}},
               {{GetText("PARTANALYSIS_AREA"), FormatAnalysisArea(Result("area"))}}, 25);
}

void TPartAnalysis_GUIHandlerResult_Default_ErrorCount::Draw(IAnalysisCanvas& C, const TAnalysisRect& Rect,
                                                             int32_t Width)
{
    // The columns may differ in length because TwoColumns walks each list by itself; here the
    // third cell on the right stays blank. The longer list decides the frame height of 65.
    TwoColumns(C, Rect, Width,
               {{GetText("PARTANALYSIS_HOLES"), CountText(Result("holecount"))},
                {GetText("PARTANALYSIS_BOUNDARYEDGES"), CountText(Result("boundaryedges"))},
                {GetText("PARTANALYSIS_FLIPPEDTRIANGLECOUNT"), CountText(Result("flippedtrianglecount"))}},
               {{GetText("PARTANALYSIS_BADEDGES"), CountText(Result("invalidedges"))},
                {GetText("PARTANALYSIS_BOUNDARYLENGTH"),
                 Format("%.2f %s", Result("boundarylength") / LengthUnitFactor, GetLengthUnitText())}},
               65);
}

void TPartAnalysis_GUIHandlerResult_Default_Checks::Draw(IAnalysisCanvas& C, const TAnalysisRect& Rect,
                                                         int32_t Width)
{
    C.FillRect(Rect);
    const int32_t T = Rect.Top, R = Width - 5;
    const struct {
        const char* Label;
        const char* Key;
    } lines[] = {{"PARTANALYSIS_SURFACEISCLOSED", "isclosed"}, {"PARTANALYSIS_SURFACEISORIENTABLE", "isorientable"}};
    // The bound is written out, so a further entry in lines also needs a larger bound, frame and
    // GetHeight.
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t y = T + 6 + 20 * i;
        C.TextOut(12, y, GetText(lines[i].Label));
        // Flags come as floats like the other results, and anything but zero reads as yes.
        const bool yes = Result(lines[i].Key) != 0.0f;
        // The colour is put back after the value, otherwise the next label, and rows drawn later
        // on this canvas, would turn green or red.
        const uint32_t before = C.GetFontColor();
        C.SetFontColor(yes ? cGreen : cRed);
        TextRight(C, R - 10, y, GetText(yes ? "PARTANALYSIS_YES" : "PARTANALYSIS_NO"));
        C.SetFontColor(before);
    }
    C.SetPenColor(cBlack);
    Frame(C, 5, T + 2, R, T + 45);
}

void TPartAnalysis_GUIHandlerResult_Default_Outbox::Draw(IAnalysisCanvas& C, const TAnalysisRect& Rect, int32_t Width)
{
    C.FillRect(Rect);
    const int32_t T = Rect.Top, R = Width - 5;
    // Splits the span from 100 to R into thirds; the part left of 100 is for labels. With Width
    // 405, R is 400, b1 is 200 and b2 is 300, which gives the centres 150, 250 and 350.
    const int32_t b1 = static_cast<int32_t>(PascalRound(R * 0.333333 + 100 * 0.6666666));
    const int32_t b2 = static_cast<int32_t>(PascalRound(R * 0.666666 + 100 * 0.3333333));
    const int32_t centres[3] = {(100 + b1) / 2, (b1 + b2) / 2, (b2 + R) / 2};
    const char* heads[3] = {"X", "Y", "Z"};
    for (int32_t c = 0; c < 3; ++c) {
        TextCentre(C, centres[c], T + 5, heads[c]);
    }
    const struct {
        const char* Label;
        const char* Keys[3];
    } rows[] = {{"PARTANALYSIS_MINIMUM", {"minx", "miny", "minz"}},
                {"PARTANALYSIS_MAXIMUM", {"maxx", "maxy", "maxz"}},
                {"PARTANALYSIS_SIZE", {"sizex", "sizey", "sizez"}}};
    for (int32_t r = 0; r < 3; ++r) {
        const int32_t y = T + 25 + 20 * r;
        C.TextOut(12, y, GetText(rows[r].Label));
        for (int32_t c = 0; c < 3; ++c) {
            // Results are divided by LengthUnitFactor for display, while the stored figures keep
            // their own unit.
            TextCentre(C, centres[c], y, Format("%.2f", Result(rows[r].Keys[c]) / LengthUnitFactor));
        }
    }
    C.SetPenColor(cBlack);
    // The outline is not a plain rectangle: the top edge starts at 100 and the left edge at T +
    // 20, so the corner above the labels stays open. That is why Frame isn't used.
    C.Line(100, T + 2, R, T + 2);
    C.Line(R, T + 2, R, T + 88);
    C.Line(R, T + 88, 5, T + 88);
    C.Line(5, T + 88, 5, T + 20);
    C.Line(5, T + 20, R, T + 20);
    for (int32_t x : {100, b1, b2}) {
        C.Line(x, T + 2, x, T + 88);
    }
}

void TPartAnalysis_GUIHandlerResult_Default_Stats::Draw(IAnalysisCanvas& C, const TAnalysisRect& Rect, int32_t Width)
{
    C.FillRect(Rect);
    const int32_t T = Rect.Top, R = Width - 5;
    // Quarters of the span from 100 to R. With R at 400 the borders are 175, 250 and 325, and the
    // centres 137, 212, 287 and 362 after integer division.
    const int32_t b1 = static_cast<int32_t>(PascalRound(R * 0.25 + 100 * 0.75));
    const int32_t b2 = static_cast<int32_t>(PascalRound(R * 0.5 + 100 * 0.5));
    const int32_t b3 = static_cast<int32_t>(PascalRound(R * 0.75 + 100 * 0.25));
    const int32_t centres[4] = {(100 + b1) / 2, (b1 + b2) / 2, (b2 + b3) / 2, (b3 + R) / 2};
    const char* heads[4] = {"PARTANALYSIS_MIN", "PARTANALYSIS_MAX", "PARTANALYSIS_AVG", "PARTANALYSIS_STDDEV"};
    for (int32_t c = 0; c < 4; ++c) {
        TextCentre(C, centres[c], T + 5, GetText(heads[c]));
    }
    const struct {
        const char* Label;
        const char* Prefix;
        // Marks rows whose figures are lengths and need the unit conversion; the others are
        // printed as they come.
        bool Length;
    } rows[] = {{"PARTANALYSIS_EDGESPERPOINT", "edgesperpoint", false},
                {"PARTANALYSIS_TRIANGLESPEREDGE", "trianglesperedge", false},
                {"PARTANALYSIS_TRIANGLEQUALITY", "trianglequality", false},
                {"PARTANALYSIS_EDGELENGTH", "edgelength", true}};
    // Joined to a row's prefix to form the key, such as "edgelength" and "_max" to
    // "edgelength_max". The order must match heads, or figures land under the wrong title.
    const char* suffixes[4] = {"_min", "_max", "_mean", "_stddev"};
    for (int32_t r = 0; r < 4; ++r) {
        C.TextOut(12, T + 25 + 20 * r, GetText(rows[r].Label));
        const int32_t before = C.GetFontSize();
        // Set before TextCentre measures the figures, and restored after the row so that the next
        // label has its usual size.
        C.SetFontSize(6);
        for (int32_t c = 0; c < 4; ++c) {
            float v = Result(std::string(rows[r].Prefix) + suffixes[c]);
            if (rows[r].Length) {
                v /= LengthUnitFactor;
            }
            TextCentre(C, centres[c], T + 27 + 20 * r, Format("%.2f", v));
        }
        C.SetFontSize(before);
    }
    // Same open corner as in the outbox row, with the bottom 20 lower for the fourth line.
    C.SetPenColor(cBlack);
    C.Line(100, T + 2, R, T + 2);
    C.Line(R, T + 2, R, T + 108);
    C.Line(R, T + 108, 5, T + 108);
    C.Line(5, T + 108, 5, T + 20);
    C.Line(5, T + 20, R, T + 20);
    for (int32_t x : {100, b1, b2, b3}) {
        C.Line(x, T + 2, x, T + 108);
    }
}

// ---- platform --------------------------------------------------------------------------

TOGLplatformModel::TOGLplatformModel(float ASizeX, float ASizeY, float ASizeZ, float AGridX, float AGridY,
                                     int32_t AShaderGeneration)
    : TOGLmodel(AShaderGeneration), SizeX(ASizeX), SizeY(ASizeY), SizeZ(ASizeZ), GridX(AGridX), GridY(AGridY)
{
    // FMode is still 0xFF here, so Build makes the geometry without applying a mode; the owner
    // chooses one with SetDisplayMode afterwards.
    Build();
}

std::unique_ptr<TOGLplatformModel> TOGLplatformModel::CreateCopy(const TOGLplatformModel& Source)
{
    // Carries over sizes, grid and shader generation, but neither the display mode nor the
    // position in Matrix.
    return std::make_unique<TOGLplatformModel>(Source.SizeX, Source.SizeY, Source.SizeZ, Source.GridX, Source.GridY,
                                               Source.GetShaderGeneration());
}

void TOGLplatformModel::Build()
{
    // Both drawables are made before the old ones are cleared, so a failure here throws with the
    // previous drawables still in place.
    std::unique_ptr<TOGLdrawable> lines = CreateDrawable();
    std::unique_ptr<TOGLdrawable> plate = CreateDrawable();
    if (!lines || !plate) {
        throw EOGLmodel("No supported OpenGL drawable found.");
    }
    ClearDrawables();
    lines->Primitive = GL_LINES;
    // Corners 0 to 3 are the floor and 4 to 7 the top, in the same order around. The edge table
    // and the plate, which takes the first four, rely on this.
    const float c[8][3] = {{0, 0, 0},         {SizeX, 0, 0},         {SizeX, SizeY, 0},     {0, SizeY, 0},
                           {0, 0, SizeZ},     {SizeX, 0, SizeZ},     {SizeX, SizeY, SizeZ}, {0, SizeY, SizeZ}};
    for (const auto& p : c) {
        lines->Vertices.insert(lines->Vertices.end(), p, p + 3);
    }
    const uint32_t edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                   {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : edges) {
        lines->Indices.push_back(e[0]);
        lines->Indices.push_back(e[1]);
    }
    auto addLine = [&](float X1, float Y1, float X2, float Y2) {
        // Read before the insert, so it is the index of the new line's first point: after the 8
        // box corners the first floor line gets 8 and 9.
        const uint32_t first = static_cast<uint32_t>(lines->GetVertexCount());
        lines->Vertices.insert(lines->Vertices.end(), {X1, Y1, 0.0f, X2, Y2, 0.0f});
        lines->Indices.push_back(first);
        lines->Indices.push_back(first + 1);
    };
    // A grid spacing that is not positive, or one that would make an
    // unbounded number of lines, draws no floor lines.
    auto lineCount = [](float Size, float Grid) -> int32_t {
        // The negated comparisons also turn away NaN, which a plain "<= 0" test would let through.
        if (!(Grid > 0.0f) || !(Size > 0.0f) || Size / Grid > 100000.0f) {
            return 0;
        }
        // Counts only lines strictly inside, as the box outline already draws the borders. Size
        // 200 with grid 50 gives 3 lines, at 50, 100 and 150; size 210 gives 4, the last at 200.
        return static_cast<int32_t>(std::ceil(Size / Grid)) - 1;
    };
    for (int32_t k = 1, n = lineCount(SizeX, GridX); k <= n; ++k) {
        addLine(k * GridX, 0.0f, k * GridX, SizeY);
    }
    for (int32_t k = 1, n = lineCount(SizeY, GridY); k <= n; ++k) {
        addLine(0.0f, k * GridY, SizeX, k * GridY);
    }
    // Has to follow the last addLine, since the count covers the elements present at this moment.
    lines->SetOpaqueCount(lines->GetElementCount());
    lines->SetTransparentCount(0);

    plate->Primitive = GL_QUADS;
    // Grey stands in when there are no settings or no colour table.
    uint32_t colour = 0x808080;
    if (GlobalSettings() != nullptr && GlobalSettings()->Colors) {
        colour = GlobalSettings()->Colors->GetColor("platform");
    }
    for (int32_t i = 0; i < 4; ++i) {
        plate->Vertices.insert(plate->Vertices.end(), c[i], c[i] + 3);
        plate->Normals.insert(plate->Normals.end(), {0.0f, 0.0f, 1.0f});
        plate->Colors.insert(plate->Colors.end(), {static_cast<uint8_t>(colour & 0xFF),
                                                   static_cast<uint8_t>((colour >> 8) & 0xFF),
                                                   static_cast<uint8_t>((colour >> 16) & 0xFF), 255});
        plate->Indices.push_back(static_cast<uint32_t>(i));
    }
    // All four corners count as transparent and none as opaque, the reverse of the lines. The
    // split display mode depends on these counts to put each drawable in its pass.
    plate->SetOpaqueCount(0);
    plate->SetTransparentCount(4);
    AddDrawable(std::move(plate));
    AddDrawable(std::move(lines));
    // The passes follow the stored mode again.
    const uint8_t mode = FMode;
    // SetDisplayMode returns early when the mode is unchanged, so the stored mode is cleared first
    // to have it applied to the new drawables. 0xFF means that no mode was ever chosen, and then
    // nothing is applied.
    FMode = 0xFF;
    if (mode != 0xFF) {
        SetDisplayMode(mode);
    }
}

void TOGLplatformModel::SetDisplayMode(uint8_t AMode)
{
    if (GetDrawableCount() != 2 || AMode == FMode) {
        return;
    }
    FMode = AMode;
    if (AMode == 0) {
        TOGLmodel::SetDisplayMode(cOGLDisplayHide);
    } else if (AMode == 1 || AMode == 2) {
        // Each drawable keeps its own pass: the plate transparent, the lines
        // opaque.
        TOGLmodel::SetDisplayMode(cOGLDisplaySplit);
    }
}

void TOGLplatformModel::SetSize(const TVector3f& Size)
{
    const float dx = Size.x - SizeX, dy = Size.y - SizeY, dz = Size.z - SizeZ;
    // This is the length of the combined change, so 0.0008 in both x and y, about 0.00113
    // together, already rebuilds.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) <= 0.001f) {
        return;
    }
    SizeX = Size.x;
    SizeY = Size.y;
    SizeZ = Size.z;
    Build();
}

void TOGLplatformModel::SetPosition(const TVector3f& Position)
{
    // Elements 12 to 14 are the translation in OpenGL's column order, so moving the platform needs
    // no rebuild.
    Matrix[12] = Position.x;
    Matrix[13] = Position.y;
    Matrix[14] = Position.z;
}

// ---- handler -----------------------------------------------------------------------------

namespace {

// The gradient colours live in the background engine a scene engine draws
// first: the shared engine of that kind, which the scene engine holds.
IOGLrenderEngineBGgradient* GradientOf(TOGLrenderEngine* Engine)
{
    // An engine that carries the gradient itself is used directly; otherwise its background engine
    // is looked up.
    if (auto* g = dynamic_cast<IOGLrenderEngineBGgradient*>(Engine)) {
        return g;
    }
    auto* b = dynamic_cast<IOGLrenderEngineBackground*>(Engine);
    const TOGLrenderEngineClass* cls = b ? b->GetBackgroundEngine() : nullptr;
    TOGLrenderEngineRegistry& r = GlobalOGLrenderEngineRegistry();
    // Asked first so that the acquire below never brings up an engine that nobody holds.
    if (!cls || !r.IsAcquired(cls)) {
        return nullptr;
    }
    // The pair only borrows the pointer and leaves the existing hold as it was. The result is
    // valid as long as that holder keeps the background engine.
    TOGLrenderEngine* shared = r.AcquireEngine(cls);
    r.ReleaseEngine(cls);
    return dynamic_cast<IOGLrenderEngineBGgradient*>(shared);
}

} // namespace

uint32_t DarkenColor(uint32_t Color, int32_t Percent)
{
    // Strength 20 gives a factor of 0.8, so 0xFFFFFF becomes 0xCCCCCC, each byte going from 255 to
    // 204.
    const double f = 1.0 - std::clamp(Percent, 0, 100) * 0.01;
    uint32_t r = 0;
    for (int32_t shift = 0; shift < 24; shift += 8) {
        const double byte = static_cast<double>((Color >> shift) & 0xFF) * f;
        r |= static_cast<uint32_t>(PascalRound(byte)) << shift;
    }
    return r;
}

TPartAnalysis_GUIHandler::TPartAnalysis_GUIHandler(TMeshAnalysis* AAnalysis, TOGLscreen* AScreen,
                                                   TOGLstate* AViewState)
    : Analysis(AAnalysis), Screen(AScreen), ViewState(AViewState)
{
}

// Does not release the engine: a subclass that calls ChooseEngine must call ReleaseEngine in its
// own destructor.
TPartAnalysis_GUIHandler::~TPartAnalysis_GUIHandler() = default;

TPartAnalysis_GUIHandlerResult* TPartAnalysis_GUIHandler::GetResult(int32_t Index) const
{
    // An index outside the list yields null; the row stays owned by the handler.
    return Index >= 0 && Index < ResultCount() ? Results[static_cast<size_t>(Index)].get() : nullptr;
}

void TPartAnalysis_GUIHandler::AddResult(std::unique_ptr<TPartAnalysis_GUIHandlerResult> Result)
{
    Results.push_back(std::move(Result));
}

TOGLplatformModel* TPartAnalysis_GUIHandler::GetPlatform() const
{
    // Null until a subclass has made the tree and AddPlatformModel has run, so showing or hiding
    // before that does nothing.
    return ModelTree ? dynamic_cast<TOGLplatformModel*>(ModelTree->GetValue(cPartAnalysisPlatformKey)) : nullptr;
}

void TPartAnalysis_GUIHandler::AddPlatformModel(const TOGLplatformModel* Source)
{
    // A second call changes nothing, even with another Source.
    if (!ModelTree || ModelTree->GetValue(cPartAnalysisPlatformKey) != nullptr) {
        return;
    }
    std::unique_ptr<TOGLplatformModel> platform;
    if (Source) {
        platform = TOGLplatformModel::CreateCopy(*Source);
    } else {
        TSettings* s = GlobalSettings();
        // The platform is built for the shader generation of the engine that will draw it, or for
        // the fixed one without an engine.
        const int32_t generation = Engine ? Engine->GetShaderGeneration() : cOGLShaderGenerationFixed;
        platform = std::make_unique<TOGLplatformModel>(s ? s->DefaultPlatformSizeX : 200.0f,
                                                       s ? s->DefaultPlatformSizeY : 200.0f,
                                                       s ? s->DefaultPlatformSizeZ : 200.0f, 50.0f, 50.0f, generation);
    }
    platform->SetDisplayMode(0);
    // The unique_ptr gives up the model here; from now on the tree holds it.
    ModelTree->SetValue(cPartAnalysisPlatformKey, platform.release());
}

void TPartAnalysis_GUIHandler::ShowPlatform(const TVector3f& Size, const TVector3f& Position)
{
    if (TOGLplatformModel* p = GetPlatform()) {
        // Setting the mode before the size is fine, as a rebuild in SetSize applies the stored
        // mode again.
        p->SetDisplayMode(1);
        p->SetSize(Size);
        p->SetPosition(Position);
    }
}

void TPartAnalysis_GUIHandler::HidePlatform()
{
    if (TOGLplatformModel* p = GetPlatform()) {
        p->SetDisplayMode(0);
    }
}

void TPartAnalysis_GUIHandler::PrepareRender()
{
    if (!Engine) {
        return;
    }
    // Set on each call because engines are shared through the registry and may still hold another
    // user's screen, view or tree.
    Engine->SetScreen(Screen);
    Engine->SetView(ViewState);
    Engine->SetModelTree(ModelTree.get());
    if (IOGLrenderEngineBGgradient* gradient = GradientOf(Engine)) {
        TSettings* s = GlobalSettings();
        const uint32_t c = (s && s->Colors) ? s->Colors->GetColor("background") : 0xFFFFFF;
        // Without settings the strength is 0, so both colours are equal and the background is
        // flat.
        const uint32_t d = DarkenColor(c, s ? s->BackgroundGradientStrength : 0);
        auto corner = [](uint32_t V) {
            return TOGLgradientCorner{static_cast<uint8_t>(V & 0xFF), static_cast<uint8_t>((V >> 8) & 0xFF),
                                      static_cast<uint8_t>((V >> 16) & 0xFF)};
        };
        gradient->SetGradientColors(corner(c), corner(c), corner(d), corner(d));
    }
}

void TPartAnalysis_GUIHandler::ChooseEngine()
{
    TOGLrenderEngineRegistry& registry = GlobalOGLrenderEngineRegistry();
    bool enhanced = true;
    if (GlobalConfigHandler() != nullptr) {
        enhanced = GlobalConfigHandler()->GetBoolSettingDef("default", "useenhancedengine", true);
    }
    if (enhanced) {
        Engine = registry.AcquireEngine(&TOGLrenderEngineEnhanced::EngineClass);
        if (Engine) {
            if (auto* bg = dynamic_cast<IOGLrenderEngineBackground*>(Engine)) {
                bg->SetBackgroundEngine(&TOGLrenderEngineBackgroundGradient::EngineClass);
            }
        }
    }
    // Reached both when the setting is off and when the enhanced engine could not be acquired.
    if (!Engine) {
        Engine = registry.AcquireEngine(&TOGLrenderEngineFallback::EngineClass);
        if (Engine) {
            if (auto* bg = dynamic_cast<IOGLrenderEngineBackground*>(Engine)) {
                bg->SetBackgroundEngine(&TOGLrenderEngineBackgroundGradientFallback::EngineClass);
            }
        }
    }
    if (!Engine) {
        throw Exception("No valid render engine found.");
    }
    // Kept because the registry releases by class; ReleaseEngine does nothing without it.
    EngineClass = Engine->GetEngineClass();
}

void TPartAnalysis_GUIHandler::ReleaseEngine()
{
    if (Engine && EngineClass && GlobalOGLrenderEngineRegistry().IsAcquired(EngineClass)) {
        // The tree is detached only if it is this handler's own, so a tree set by another user of
        // the engine stays.
        if (Engine->GetModelTree() == ModelTree.get()) {
            Engine->SetModelTree(nullptr);
        }
        GlobalOGLrenderEngineRegistry().ReleaseEngine(EngineClass);
    }
    // Clearing both makes a repeated call harmless, which matters when Render has dropped the
    // engine and the destructor calls this again.
    Engine = nullptr;
    EngineClass = nullptr;
}

TPartAnalysis_GUIHandler_Default::TPartAnalysis_GUIHandler_Default(TMeshAnalysis* AAnalysis, TOGLscreen* AScreen,
                                                                   TOGLstate* AViewState)
    : TPartAnalysis_GUIHandler(AAnalysis, AScreen, AViewState)
{
    // The order of these calls is the order of the row indexes in GetResult.
    AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_Outbox>(this));
    AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea>(this));
    AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_EntityCounts>(this));
    AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_ErrorCount>(this));
    AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_Checks>(this));
    AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_Stats>(this));
    ModelTree = std::make_unique<TOGLmodelRBTree>(true);
    ChooseEngine();
    // If the constructor throws, this class's destructor doesn't run and the base one doesn't
    // release the engine, so it is released here before the exception goes on.
    try {
        const TModuleOptionMeshContainer& c = AAnalysis->GetAnalyzer()->GetMeshContainer();
        for (int32_t i = 0; i < c.GetCount(); ++i) {
            TModuleOptionMeshContainerEntry& e = c.GetEntry(i);
            TQGM_MeshManagerEntry* m = e.GetMeshManagerEntry();
            std::unique_ptr<TOGLmeshModel> model;
            // The entry's display surface is preferred; the model is made from the mesh itself
            // when there is no surface or it yields no model.
            if (TGLColorSurface* surface = m->GetDisplaySurface()) {
                model.reset(TOGLmeshModel::CreateFromDisplayModel(*surface, Engine->GetShaderGeneration()));
            }
            if (!model) {
                model = std::make_unique<TOGLmeshModel>(*m->GetMesh(), Engine->GetShaderGeneration());
            }
            model->SetUseNormals(true);
            e.GetMatrix().GetOGLMatrix(model->Matrix);
            model->DrawingStyle = 0;
            model->SetDisplayMode(cOGLDisplayOpaque);
            // Keys are the container indexes. They can't meet the platform's key, 4294967294,
            // which lies above the int32_t range.
            ModelTree->SetValue(static_cast<uint32_t>(i), model.release());
        }
    } catch (...) {
        ReleaseEngine();
        throw;
    }
}

TPartAnalysis_GUIHandler_Default::~TPartAnalysis_GUIHandler_Default()
{
    // Must come before the tree is destroyed: ReleaseEngine compares against the tree and detaches
    // it, and the shared engine would otherwise keep a dangling pointer.
    ReleaseEngine();
    ModelTree.reset();
}

void TPartAnalysis_GUIHandler_Default::Render()
{
    if (!Engine) {
        return;
    }
    try {
        Engine->Render();
    } catch (const EOGLrenderEngine&) {
        ReleaseEngine();
        throw Exception("Render panic: Invalid render engine.");
    }
}

// ---- classes and registry ----------------------------------------------------------------

const TPartAnalysis_GUIHandlerClass& TPartAnalysis_GUIHandlerClass::Default()
{
    // Built once, on the first call. RunCreationDialog stays empty, which means no dialog for this
    // type.
    static const TPartAnalysis_GUIHandlerClass cls = [] {
        TPartAnalysis_GUIHandlerClass c;
        c.AnalysisTypeID = TMeshAnalysis_Default::TypeID;
        c.Create = [](TMeshAnalysis* A, TOGLscreen* S, TOGLstate* V) {
            return std::unique_ptr<TPartAnalysis_GUIHandler>(std::make_unique<TPartAnalysis_GUIHandler_Default>(A, S, V));
        };
        return c;
    }();
    return cls;
}

void TPartAnalysis_GUIHandlerRegistrator::RegisterGUIHandlerClass(const TPartAnalysis_GUIHandlerClass& AClass)
{
    // Checked before anything is stored, so a refused class leaves the list unchanged.
    if (FindByTypeID(AClass.AnalysisTypeID)) {
        throw Exception("analyzer gui class already registered!");
    }
    // Stores a copy in its own allocation, so pointers handed out by FindByTypeID stay valid when
    // the vector grows.
    Classes.push_back(std::make_unique<TPartAnalysis_GUIHandlerClass>(AClass));
}

const TPartAnalysis_GUIHandlerClass* TPartAnalysis_GUIHandlerRegistrator::FindByTypeID(int32_t TypeID) const
{
    for (const auto& c : Classes) {
        if (c->AnalysisTypeID == TypeID) {
            return c.get();
        }
    }
    // An unknown type is not an error here; callers have to test for null.
    return nullptr;
}

TPartAnalysis_GUIHandlerRegistrator& PartAnalysisGUIHandlerRegistrator()
{
    // Created on first use, so classes can be registered during static initialisation in any
    // order.
    static TPartAnalysis_GUIHandlerRegistrator registrator;
    return registrator;
}
