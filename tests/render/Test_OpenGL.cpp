// The GL entry-point table: binding through a resolver, the recording table,
// and the colour and material routines on it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "render/Unit_OpenGL.h"
#include "render/Unit_OpenGLRecorder.h"

namespace {

// Shows that a call through the table really reaches the stub; reset before it is counted.
int EnableCalls = 0;
void StubEnable(GLenum) { ++EnableCalls; }
// Returns an error code, not GL_NO_ERROR, so the value seen by the caller can only have come from
// this stub.
GLenum StubGetError() { return GL_INVALID_ENUM; }

// Names requested from either resolver. Both tests that use it clear it first, since it outlives
// them.
std::set<std::string> Asked;

// Knows only glEnable and glGetError.
void* PartialResolver(const char* Name)
{
    // Noted before the name is matched, so that names answered with null are recorded too.
    Asked.insert(Name);
    if (std::strcmp(Name, "glEnable") == 0)
        return reinterpret_cast<void*>(&StubEnable);
    if (std::strcmp(Name, "glGetError") == 0)
        return reinterpret_cast<void*>(&StubGetError);
    return nullptr;
}

// Makes a table look complete by giving the same address for every name. That address is not a
// function, so nothing may be called through a table loaded this way.
void* FullResolver(const char* Name)
{
    // Any non-null address will do: nothing is called.
    static char Dummy;
    Asked.insert(Name);
    return &Dummy;
}

// Empties the global table when a test's scope ends, also when an ASSERT returns early. Otherwise
// later tests would find pointers to the stubs or to Dummy.
struct TUnloadAtEnd {
    ~TUnloadAtEnd() { GL.Unload(); }
};

} // namespace

TEST(OpenGLTable, MissingEntryPointsReadAsNull)
{
    TUnloadAtEnd unload;
    Asked.clear();
    // Loading reports false when names are missing but keeps the entry points it did find.
    EXPECT_FALSE(LoadOpenGL(&PartialResolver));
    EXPECT_EQ(GL.glEnable, &StubEnable);
    EXPECT_EQ(GL.glGetError, &StubGetError);
    EXPECT_EQ(GL.glDisable, nullptr);
    EXPECT_EQ(GL.glDrawArrays, nullptr);
    EXPECT_EQ(GL.glMaterialfv, nullptr);
    EXPECT_FALSE(GL.IsComplete());
    // Every entry point was asked for by its GL name.
    for (const char* n : {"glBegin", "glVertexPointer", "glNormalPointer", "glDrawElements", "glMultMatrixf",
                          "glPushAttrib", "glLineStipple", "glPolygonOffset", "glGetString", "glClearColor"})
        EXPECT_EQ(Asked.count(n), 1u) << n;

    EnableCalls = 0;
    GL.glEnable(GL_LIGHTING);
    EXPECT_EQ(EnableCalls, 1);
    EXPECT_EQ(GL.glGetError(), GLenum(GL_INVALID_ENUM));

    // The routines do nothing while their entry points are missing.
    SetGLColor(0x123456, 1.0f);
    SetGLMaterialColor(0x123456, 0, 10.0f);
    // The colour is stored even though glClearColor is null and can't be called.
    GL.SetClearColor(0x00FF00);
    EXPECT_EQ(GL.ClearColor, 0x00FF00u);
}

TEST(OpenGLTable, LoadWithEveryNameIsCompleteAndUnloadClearsIt)
{
    TUnloadAtEnd unload;
    Asked.clear();
    EXPECT_TRUE(LoadOpenGL(&FullResolver));
    EXPECT_TRUE(GL.IsComplete());
    // A set holds each name once, so this counts distinct entry points, not requests.
    EXPECT_GE(Asked.size(), 40u);
    // Unloaded by hand to look at the empty table; the guard then unloads a second time at the end
    // of the scope.
    GL.Unload();
    EXPECT_EQ(GL.glEnable, nullptr);
    EXPECT_EQ(GL.glFinish, nullptr);
    EXPECT_FALSE(GL.Load(nullptr));
}

TEST(OpenGLTable, IdentityMatrix)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(GLIdentityMatrix[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

TEST(OpenGLRecorder, RecordsArgumentsAndRestoresTheTable)
{
    // Gives a known starting point: the recorder must put back this empty table, which the null
    // check after the inner scope confirms.
    GL.Unload();
    {
        TOpenGLRecorder rec;
        // An ASSERT, because the lines below call through the table and would crash on null.
        ASSERT_NE(GL.glDrawArrays, nullptr);
        const float v[3] = {1.0f, 2.0f, 3.0f};
        // The order of these first four calls matters, as the checks below find them by position
        // in rec.Calls.
        GL.glLineWidth(2.5f);
        GL.glDrawArrays(GL_LINES, 4, 8);
        GL.glVertexPointer(3, GL_FLOAT, 12, v);
        GL.glVertex3fv(v);
        GL.glEnable(GL_BLEND);
        // The recorder keeps track of enabled capabilities, so the query answers according to the
        // last glEnable or glDisable.
        EXPECT_EQ(GL.glIsEnabled(GL_BLEND), GL_TRUE);
        GL.glDisable(GL_BLEND);
        EXPECT_EQ(GL.glIsEnabled(GL_BLEND), GL_FALSE);
        EXPECT_EQ(GL.glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_NE(GL.glGetString(GL_VERSION), nullptr);

        // A lower bound is enough: only the first four entries are read, and the calls after them
        // may add more.
        ASSERT_GE(rec.Calls.size(), 4u);
        EXPECT_EQ(rec.Calls[0].Name, "glLineWidth");
        EXPECT_EQ(rec.Calls[0].Args, std::vector<double>({2.5}));
        EXPECT_EQ(rec.Calls[1].Name, "glDrawArrays");
        EXPECT_EQ(rec.Calls[1].Args, std::vector<double>({GL_LINES, 4, 8}));
        // Only the numeric arguments are in Args; the array's address goes to Pointers.
        EXPECT_EQ(rec.Calls[2].Args, std::vector<double>({3, GL_FLOAT, 12}));
        EXPECT_EQ(rec.Calls[2].Pointers, std::vector<const void*>({v}));
        // For glVertex3fv the three floats behind the pointer are recorded in Data.
        EXPECT_EQ(rec.Calls[3].Data, std::vector<float>({1.0f, 2.0f, 3.0f}));
    }
    EXPECT_EQ(GL.glDrawArrays, nullptr);
}

TEST(OpenGLRoutines, SetGLColorDividesEachByteBy255)
{
    TOpenGLRecorder rec;
    SetGLColor(0x00FF9000, 0.25f);  // red 0, green 144, blue 255
    // The lowest byte is red: 0x33 is 51, and 51 / 255 is 0.2.
    SetGLColor(0x00000033, 1.0f);
    const auto calls = rec.Named("glColor4f");
    ASSERT_EQ(calls.size(), 2u);
    // The expected values are float quotients widened to double. The comparison is exact, so the
    // routine has to divide in float as well.
    EXPECT_EQ(calls[0].Args, std::vector<double>({0.0f, 144.0f / 255.0f, 1.0f, 0.25f}));
    EXPECT_EQ(calls[1].Args, std::vector<double>({51.0f / 255.0f, 0.0f, 0.0f, 1.0f}));
}

TEST(OpenGLRoutines, ClearColorIsStoredAndSetWithAlphaOne)
{
    TOpenGLRecorder rec;
    // Red is the low byte 0x20 = 32, green 0x40 = 64 and blue 0x80 = 128.
    GL.SetClearColor(0x00804020);
    EXPECT_EQ(GL.ClearColor, 0x00804020u);
    const auto calls = rec.Named("glClearColor");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Args,
              std::vector<double>({32.0f / 255.0f, 64.0f / 255.0f, 128.0f / 255.0f, 1.0f}));
    GL.SetClearColor(0x00FFFFFF);
}

namespace {

// One form for both material calls; the single float of glMaterialf becomes a vector of one value.
struct TMaterialCall {
    GLenum Face;
    GLenum Name;
    std::vector<float> Values;
};

// Picks the material calls out of the recording and keeps their order, which the tests below rely
// on when they index the result.
std::vector<TMaterialCall> MaterialCalls(const TOpenGLRecorder& Rec)
{
    std::vector<TMaterialCall> out;
    for (const TGLRecordedCall& c : Rec.Calls) {
        if (c.Name == "glMaterialfv")
            out.push_back({GLenum(c.Args[0]), GLenum(c.Args[1]), c.Data});
        else if (c.Name == "glMaterialf")
            out.push_back({GLenum(c.Args[0]), GLenum(c.Args[1]), {float(c.Args[2])}});
    }
    return out;
}

// Divides in float to match the recorded values exactly. Alpha is passed on as it is, not divided.
std::vector<float> Rgba(uint32_t R, uint32_t G, uint32_t B, float A)
{
    return {float(R) / 255.0f, float(G) / 255.0f, float(B) / 255.0f, A};
}

} // namespace

TEST(OpenGLRoutines, MaterialFaceCodes)
{
    struct TCase {
        int32_t Face;
        GLenum Expected;
    };
    // 0 is the front and 1 the back; the other codes tried, 3 and -1 included, fall to both faces
    // like 2.
    for (const TCase& c : {TCase{0, GL_FRONT}, TCase{1, GL_BACK}, TCase{2, GL_FRONT_AND_BACK},
                           TCase{3, GL_FRONT_AND_BACK}, TCase{-1, GL_FRONT_AND_BACK}}) {
        // A fresh recorder for each case, so the four calls counted below come from one routine
        // call.
        TOpenGLRecorder rec;
        SetGLMaterialColor(0x00FFFFFF, c.Face, 50.0f);
        const auto calls = MaterialCalls(rec);
        ASSERT_EQ(calls.size(), 4u);
        for (const TMaterialCall& m : calls)
            EXPECT_EQ(m.Face, c.Expected) << c.Face;
    }
}

TEST(OpenGLRoutines, MaterialColorAmbientDiffuseTheColourSpecularHalfAlphaOne)
{
    TOpenGLRecorder rec;
    SetGLMaterialColor(0x00FF8041, 1, 64.0f);  // red 0x41, green 0x80, blue 0xFF
    const auto calls = MaterialCalls(rec);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Name, GLenum(GL_SPECULAR));
    // Specular is half of each byte, rounded down: 0x41 = 65 gives 32, 0x80 gives 64 and 0xFF =
    // 255 gives 127.
    EXPECT_EQ(calls[0].Values, Rgba(0x20, 0x40, 0x7F, 1.0f));
    EXPECT_EQ(calls[1].Name, GLenum(GL_SHININESS));
    EXPECT_EQ(calls[1].Values, std::vector<float>({64.0f}));
    EXPECT_EQ(calls[2].Name, GLenum(GL_AMBIENT));
    EXPECT_EQ(calls[2].Values, Rgba(0x41, 0x80, 0xFF, 1.0f));
    EXPECT_EQ(calls[3].Name, GLenum(GL_DIFFUSE));
    EXPECT_EQ(calls[3].Values, Rgba(0x41, 0x80, 0xFF, 1.0f));
}

TEST(OpenGLRoutines, MaterialColorAlphaGivesEveryColourTheAlpha)
{
    TOpenGLRecorder rec;
    SetGLMaterialColorAlpha(0x000000FF, 2, 0.3f, 0.3f);
    const auto calls = MaterialCalls(rec);
    ASSERT_EQ(calls.size(), 4u);
    // The colour is halved as before, 255 to 127, but alpha is not: it stays 0.3 in all three
    // colours.
    EXPECT_EQ(calls[0].Values, Rgba(0x7F, 0, 0, 0.3f));
    EXPECT_EQ(calls[1].Values, std::vector<float>({0.3f}));
    EXPECT_EQ(calls[2].Values, Rgba(0xFF, 0, 0, 0.3f));
    EXPECT_EQ(calls[3].Values, Rgba(0xFF, 0, 0, 0.3f));
}

TEST(OpenGLRoutines, MaterialOfThreeColours)
{
    TOpenGLRecorder rec;
    // Each colour fills a different channel, so a mix-up of specular, ambient and diffuse would
    // show. Specular is used as given here: 0x10 isn't halved.
    SetGLMaterial(0x00000010, 0x00002000, 0x00300000, 2, 128.0f);
    const auto calls = MaterialCalls(rec);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Name, GLenum(GL_SPECULAR));
    EXPECT_EQ(calls[0].Values, Rgba(0x10, 0, 0, 1.0f));
    EXPECT_EQ(calls[1].Values, std::vector<float>({128.0f}));
    EXPECT_EQ(calls[2].Name, GLenum(GL_AMBIENT));
    EXPECT_EQ(calls[2].Values, Rgba(0, 0x20, 0, 1.0f));
    EXPECT_EQ(calls[3].Name, GLenum(GL_DIFFUSE));
    EXPECT_EQ(calls[3].Values, Rgba(0, 0, 0x30, 1.0f));
    for (const TMaterialCall& m : calls)
        EXPECT_EQ(m.Face, GLenum(GL_FRONT_AND_BACK));
}

TEST(OpenGLRoutines, ShininessOutsideTheGLRangeIsBroughtIntoIt)
{
    struct TCase {
        float In;
        float Out;
    };
    // GL accepts a shininess from 0 to 128, so -5 becomes 0 and 500 becomes 128, while both limits
    // pass unchanged. NaN needs a case of its own because comparisons with it are false; it has to
    // end up as 0.
    for (const TCase& c : {TCase{-5.0f, 0.0f}, TCase{0.0f, 0.0f}, TCase{128.0f, 128.0f}, TCase{500.0f, 128.0f},
                           TCase{std::nanf(""), 0.0f}}) {
        TOpenGLRecorder rec;
        SetGLMaterialColor(0x00FFFFFF, 0, c.In);
        const auto calls = rec.Named("glMaterialf");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Args[2], c.Out) << c.In;
    }
}
