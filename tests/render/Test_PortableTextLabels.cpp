// Label boxes and labels at projected points, checked on the recording GL
// table: the box around the text with its margin (corner on the point or
// centred on it), the green bands of a highlighted box, the dark rim, the
// drop shadow, the border, and the text quad inside the box.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/math/Unit_ViewPort.h"
#include "render/Unit_OGLtextureManager.h"
#include "render/Unit_OpenGLExt.h"
#include "render/Unit_OpenGLRecorder.h"
#include "render/Unit_PortableTextRenderer.h"
#include "tests/render/GLTextureStubs.h"

namespace {

// Every text is 40 x 12 pixels in a 64 x 16 texture of the texture manager.
class TFixedSizeRenderer : public TPortableTextRenderManager {
public:
    // Registers a one-pixel texture under the text's name and answers an object with its id. The
    // fixed size keeps the expected boxes independent of fonts, and the id lets the label test
    // look up the GL texture that was bound.
    std::unique_ptr<TPortableTextRenderObject> RenderText(const std::string& Text) override
    {
        const uint8_t px[4] = {255, 255, 255, 255};
        const int32_t id = GetOGLtextureManager()->CreateTexture(Text, 1, 1, px, sizeof px);
        return std::make_unique<TPortableTextRenderObject>(id, Text, 40, 12, 64, 16);
    }
};

// One glBegin .. glEnd with the colour current at its start.
struct TPrimitive {
    GLenum Mode;
    std::vector<double> Color; // r, g, b, a
    std::vector<std::pair<double, double>> Vertices;
};

// Replays the recorded calls in order and remembers the last glColor4f, so each primitive gets the
// colour set before its glBegin. Other calls are skipped, and z is dropped from the vertices.
std::vector<TPrimitive> Primitives(const TOpenGLRecorder& R)
{
    std::vector<TPrimitive> out;
    std::vector<double> color;
    bool open = false;
    for (const TGLRecordedCall& c : R.Calls) {
        if (c.Name == "glColor4f")
            color = c.Args;
        else if (c.Name == "glBegin") {
            out.push_back(TPrimitive{GLenum(c.Args[0]), color, {}});
            open = true;
        } else if (c.Name == "glVertex3f" && open)
            out.back().Vertices.emplace_back(c.Args[0], c.Args[1]);
        else if (c.Name == "glEnd")
            open = false;
    }
    return out;
}

// The corners of a quad (L, T), (R, T), (R, B), (L, B).
std::vector<std::pair<double, double>> Quad(double L, double T, double R, double B)
{
    // The order matters: vertices are compared one by one with the recorded ones.
    return {{L, T}, {R, T}, {R, B}, {L, B}};
}

// A closed strip of five points that goes down the left side first, the opposite way round to
// Quad.
std::vector<std::pair<double, double>> Outline(double L, double T, double R, double B)
{
    return {{L, T}, {L, B}, {R, B}, {R, T}, {L, T}};
}

// Converts with GLColorToFloats and narrows Alpha to GLfloat, because the tests compare exactly:
// 0.6 as a double is not equal to 0.6f widened to double.
std::vector<double> Rgba(uint32_t Color, double Alpha)
{
    GLfloat f[4];
    GLColorToFloats(Color, GLfloat(Alpha), f);
    return {f[0], f[1], f[2], f[3]};
}

// Red is the lowest byte: cText is pure red, and cBackground has red 0x40, green 0x80 and blue
// 0xC0.
constexpr uint32_t cBackground = 0x00C08040, cBorder = 0x00102030, cText = 0x000000FF;

class TextLabels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RenderText fetches the texture manager through the global pointer, so it must be set
        // before any text is rendered.
        SetOGLtextureManager(&Textures);
        SetTextRenderManager(std::make_unique<TFixedSizeRenderer>());
    }
    void TearDown() override
    {
        // Both globals are cleared here because Textures dies with the fixture, and a pointer left
        // behind would dangle in later tests.
        SetTextRenderManager(nullptr);
        SetOGLtextureManager(nullptr);
    }

    // Declared before Textures, so it is built first and still exists while the texture manager is
    // destroyed.
    gltest::TTextureStubs Stubs;
    TOGLtextureManager Textures;
};

// The arguments of one PortableDrawTextFrame call and the box expected from them. X and Y are the
// text's top left corner, or the centre of the box when Centred is set.
struct TFrameCase {
    const char* Name;
    bool Centred, Dark, Highlighted;
    int32_t X, Y, W, H, Margin, Band;
    double L, T, R, B; // the box
};

} // namespace

TEST_F(TextLabels, FrameDrawsBackdropBoxAndBorder)
{
    // The box is the text size widened by Margin on each side. "corner": 103 - 3 = 100 to 103 + 40
    // + 3 = 146 across. "centred": 100 - 20.5 - 3 = 76.5 to 100 + 20.5 + 3 = 123.5.
    const TFrameCase cases[] = {
        {"corner", false, false, false, 103, 53, 40, 12, 3, 2, 100, 50, 146, 68},
        // Halves of the size are not rounded: an odd width puts the box
        // between pixels.
        {"centred", true, false, false, 100, 50, 41, 12, 3, 2, 76.5, 41, 123.5, 59},
        {"dark", false, true, false, 10, 20, 30, 8, 2, 1, 8, 18, 42, 30},
        {"highlighted", false, false, true, 10, 20, 30, 8, 2, 1, 8, 18, 42, 30},
        // Highlighted wins over dark.
        {"highlighted dark", true, true, true, 50, 50, 20, 10, 0, 3, 40, 45, 60, 55},
    };
    for (const TFrameCase& c : cases) {
        // A new recorder for each case, so that the primitives are those of this frame alone.
        TOpenGLRecorder r;
        PortableDrawTextFrame(c.X, c.Y, c.W, c.H, cBackground, cBorder, 0.6f, c.Centred, c.Margin, c.Band, c.Dark,
                              c.Highlighted);
        const std::vector<TPrimitive> p = Primitives(r);
        // Backdrop, box and border, in this order. Depth testing is off, so what is drawn later
        // covers what came before.
        ASSERT_EQ(p.size(), 3u) << c.Name;
        // Bands and rim reach twice the band width beyond the box: with Band 1 the box from 8 to
        // 42 is surrounded from 6 to 44.
        const double b = 2.0 * c.Band;
        if (c.Highlighted) {
            EXPECT_EQ(p[0].Color, Rgba(0x0000FF00, 1.0)) << c.Name;
            // The four bands are sixteen vertices of a single primitive: top, bottom, left, right.
            // Top and bottom take in the corners, while left and right span only the box height,
            // so no band overlaps another.
            std::vector<std::pair<double, double>> bands = Quad(c.L - b, c.T - b, c.R + b, c.T);
            for (const auto& q : {Quad(c.L - b, c.B, c.R + b, c.B + b), Quad(c.L - b, c.T, c.L, c.B),
                                  Quad(c.R, c.T, c.R + b, c.B)})
                bands.insert(bands.end(), q.begin(), q.end());
            EXPECT_EQ(p[0].Vertices, bands) << c.Name;
        } else if (c.Dark) {
            // The rim is one large quad that the box is then drawn over; its alpha of 0.8 does not
            // follow the 0.6 passed in.
            EXPECT_EQ(p[0].Color, Rgba(0, 0.8)) << c.Name;
            EXPECT_EQ(p[0].Vertices, Quad(c.L - b, c.T - b, c.R + b, c.B + b)) << c.Name;
        } else {
            EXPECT_EQ(p[0].Color, Rgba(0, 0.2)) << c.Name;
            // The shadow has the box's size and is shifted right and down by one band width, not
            // two: 100..146 becomes 102..148.
            EXPECT_EQ(p[0].Vertices, Quad(c.L + c.Band, c.T + c.Band, c.R + c.Band, c.B + c.Band)) << c.Name;
        }
        EXPECT_EQ(p[0].Mode, GLenum(GL_QUADS)) << c.Name;
        EXPECT_EQ(p[1].Mode, GLenum(GL_QUADS)) << c.Name;
        EXPECT_EQ(p[1].Color, Rgba(cBackground, 0.6)) << c.Name;
        EXPECT_EQ(p[1].Vertices, Quad(c.L, c.T, c.R, c.B)) << c.Name;
        EXPECT_EQ(p[2].Mode, GLenum(GL_LINE_STRIP)) << c.Name;
        EXPECT_EQ(p[2].Color, Rgba(cBorder, 0.6)) << c.Name;
        EXPECT_EQ(p[2].Vertices, Outline(c.L, c.T, c.R, c.B)) << c.Name;
    }
}

TEST_F(TextLabels, FrameSetsBlendingBeforeAndTexturingAfter)
{
    TOpenGLRecorder r;
    PortableDrawTextFrame(0, 0, 10, 10, cBackground, cBorder, 1.0f, false, 1, 1, false, false);
    std::vector<std::string> before;
    for (const TGLRecordedCall& c : r.Calls) {
        // Only the state set up ahead of the first primitive matters here.
        if (c.Name == "glBegin")
            break;
        before.push_back(c.Name);
    }
    const std::vector<std::string> want = {"glBlendFunc", "glEnable", "glDisable", "glDisable", "glDisable"};
    // Compares just the first five names, since other calls such as the first colour may follow
    // them.
    ASSERT_EQ(std::vector<std::string>(before.begin(), before.begin() + std::ptrdiff_t(want.size())), want);
    EXPECT_EQ(r.Calls[0].Args, (std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(r.Calls[1].Args[0], GL_BLEND);
    EXPECT_EQ(r.Calls[2].Args[0], GL_DEPTH_TEST);
    EXPECT_EQ(r.Calls[3].Args[0], GL_CULL_FACE);
    EXPECT_EQ(r.Calls[4].Args[0], GL_TEXTURE_2D);
    // Texturing, switched off for the plain shapes, is on again at the end; blending stays
    // enabled.
    EXPECT_EQ(r.Calls.back().Name, "glEnable");
    EXPECT_EQ(r.Calls.back().Args[0], GL_TEXTURE_2D);
    EXPECT_EQ(r.Enabled.count(GL_BLEND), 1u);
}

struct TLabelCase {
    const char* Name;
    bool Centred, Dark;
    double L, T, R, B;  // the box
    double TX, TY;      // the text quad's corner
};

TEST_F(TextLabels, LabelBoxAndTextSitAtTheProjectedPoint)
{
    TViewPort view;
    view.SetViewport(0, 0, 400, 300);
    // A world point whose pixel is (100, 50).
    const TWindowPoint at = view.ProjectToWindow(-50.0f, 50.0f, 0.0f);
    // The boxes below are worked out from pixel (100, 50), so the test stops if the projection
    // gives another.
    ASSERT_EQ(at.X, 100);
    ASSERT_EQ(at.Y, 50);
    // Unlike the frame's X and Y, the point is the corner of the box itself: it runs from 100 to
    // 100 + 40 + 2 * 3 = 146. Centred, it starts at 100 - 20 - 3 = 77 and the text at 80.
    const TLabelCase cases[] = {
        // The box's corner lies on the point, the text a margin further in.
        {"corner", false, false, 100, 50, 146, 68, 103, 53},
        {"centred", true, false, 77, 41, 123, 59, 80, 44},
        {"dark", false, true, 100, 50, 146, 68, 103, 53},
    };
    // Rendered (and its texture made) before the recording starts.
    int32_t w, h;
    PortableTextExtent("12.5 mm", w, h);
    ASSERT_EQ(w, 40);
    for (const TLabelCase& c : cases) {
        TOpenGLRecorder r;
        PortableDrawTextLabel(view, -50.0f, 50.0f, 0.0f, "12.5 mm", cText, cBackground, cBorder, 0.7f, c.Centred, 3,
                              c.Dark);
        const std::vector<TPrimitive> p = Primitives(r);
        // The three primitives of the frame, then the text quad on top.
        ASSERT_EQ(p.size(), 4u) << c.Name;
        // Band width 2, never highlighted.
        if (c.Dark) {
            EXPECT_EQ(p[0].Color, Rgba(0, 0.8)) << c.Name;
            EXPECT_EQ(p[0].Vertices, Quad(c.L - 4, c.T - 4, c.R + 4, c.B + 4)) << c.Name;
        } else {
            EXPECT_EQ(p[0].Color, Rgba(0, 0.2)) << c.Name;
            EXPECT_EQ(p[0].Vertices, Quad(c.L + 2, c.T + 2, c.R + 2, c.B + 2)) << c.Name;
        }
        EXPECT_EQ(p[1].Vertices, Quad(c.L, c.T, c.R, c.B)) << c.Name;
        EXPECT_EQ(p[1].Color, Rgba(cBackground, 0.7)) << c.Name;
        EXPECT_EQ(p[2].Vertices, Outline(c.L, c.T, c.R, c.B)) << c.Name;
        // The text in its colour at full alpha, textured with its texture.
        EXPECT_EQ(p[3].Mode, GLenum(GL_QUADS)) << c.Name;
        EXPECT_EQ(p[3].Color, Rgba(cText, 1.0)) << c.Name;
        // The quad has the text's size of 40 x 12, not the 64 x 16 of its texture.
        EXPECT_EQ(p[3].Vertices, Quad(c.TX, c.TY, c.TX + 40, c.TY + 12)) << c.Name;
        const std::vector<TGLRecordedCall> binds = r.Named("glBindTexture");
        // A single bind is expected because the text is already cached; making its texture during
        // the recording could add others.
        ASSERT_EQ(binds.size(), 1u) << c.Name;
        const TPortableTextRenderObject* o = GetTextRenderManager()->FindTextObject("12.5 mm");
        ASSERT_NE(o, nullptr);
        // The object holds the manager's id, while glBindTexture takes the GL name as its second
        // argument, so the id is translated first.
        EXPECT_EQ(binds[0].Args[1], double(Textures.GetGLTextureName(o->TextureID))) << c.Name;
        EXPECT_EQ(r.Count("glTexCoord2f"), 4) << c.Name;
    }
}

TEST_F(TextLabels, LabelFarOffTheViewKeepsItsShiftDefined)
{
    TViewPort view;
    view.SetViewport(0, 0, 400, 300);
    TOpenGLRecorder r;
    // Projects beyond the 32-bit range, where the pixel is clamped.
    PortableDrawTextLabel(view, 1e30f, 1e30f, 0.0f, "far", cText, cBackground, cBorder, 1.0f, false, 3, false);
    const std::vector<TPrimitive> p = Primitives(r);
    ASSERT_EQ(p.size(), 4u);
    // The pixel is clamped to INT32_MAX, where adding the margin of 3 would overflow a signed
    // integer; x has to stay at the limit. Upwards the clamp gives INT32_MIN, which has room for
    // the margin. The casts through float match the rounding of glVertex3f, whose steps are far
    // wider than 3 at this size.
    EXPECT_EQ(p[3].Vertices[0].first, double(float(INT32_MAX)));
    EXPECT_EQ(p[3].Vertices[0].second, double(float(INT32_MIN + 3)));
}

// Uses no fixture, so neither a renderer nor a texture manager is set up here.
TEST(TextLabelsWithoutManager, NothingIsDrawnAndTextsMeasureZero)
{
    SetTextRenderManager(nullptr);
    TOpenGLRecorder r;
    TViewPort view;
    view.SetViewport(0, 0, 400, 300);
    // Starts from nonzero values, so the zeros below prove that the call wrote them.
    int32_t w = 9, h = 9;
    PortableTextExtent("abc", w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    PortableDrawText(5, 5, "abc", false);
    // The frame contains no text, yet it too draws nothing without a manager.
    PortableDrawTextFrame(5, 5, 10, 10, cBackground, cBorder, 1.0f, false, 3, 2, true, true);
    PortableDrawTextLabel(view, 0.0f, 0.0f, 0.0f, "abc", cText, cBackground, cBorder, 1.0f, true, 3, false);
    // The streamed part is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(r.Calls.empty()) << r.Calls.front().Name;
}
