/*
 * Draws a tree of models through OpenGL, with either a GLSL program or the fixed-function
 * pipeline, over a cleared or gradient background. The scene base class runs the frame: it sets
 * the viewport, renders the background engine or clears, then walks the tree in an opaque and a
 * transparent pass and hands model-view matrices to the derived engine's DrawModel. Background
 * engines come from a reference-counted registry, so one instance can serve several scenes and is
 * given the screen and view again before a scene renders it. The engines need the GL context
 * current from creation to destruction.
 */
#include "render/Unit_OGLrenderEngine.h"

#include <algorithm>
#include <cstdio>

#include "foundation/containers/Unit_OGLmodelRBTree.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OGLstate.h"
#include "render/Unit_OpenGLExt.h"

namespace {

// Column-major product A * B, as the GL stores matrices: element (row, c) lies at 4 * c + row. B
// acts on a vector first, so Multiply(view, model) takes a model's points to world space and then
// to eye space.
TOGLmatrix4f Multiply(const TOGLmatrix4f& A, const TOGLmatrix4f& B)
{
    TOGLmatrix4f r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += A[4 * k + row] * B[4 * c + k];
            r[4 * c + row] = s;
        }
    return r;
}

// The context's GL version is at least 3.3.
bool HasGL33()
{
    if (GL.glGetString == nullptr)
        return false;
    const auto* v = reinterpret_cast<const char*>(GL.glGetString(GL_VERSION));
    int major = 0, minor = 0;
    // Just the leading "major.minor" is read, so "4.6.0" passes and "3.2" fails the test below. A
    // string that does not begin with a number yields no fields and counts as too old.
    if (v == nullptr || std::sscanf(v, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 3 || (major == 3 && minor >= 3);
}

bool FixedFunctionCanRun() { return GL.IsComplete(); }
bool GLSLCanRun() { return GL.IsComplete() && GLExt.HasShaders() && HasGL33(); }

template <class T> std::unique_ptr<TOGLrenderEngine> MakePlain() { return std::make_unique<T>(); }

std::unique_ptr<TOGLrenderEngine> MakeEnhanced()
{
    auto e = std::make_unique<TOGLrenderEngineEnhanced>();
    // An engine whose program did not build is destroyed here and null goes back, so AcquireEngine
    // reports failure and stores no entry for it.
    if (!e->IsReady())
        return nullptr;
    return e;
}

const char* const cGradientVertex = R"(#version 330
layout(location = 0) in vec2 aPosition;
layout(location = 2) in vec4 aColor;
out vec4 vColor;
void main()
{
    vColor = aColor;
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
)";

const char* const cGradientFragment = R"(#version 330
in vec4 vColor;
out vec4 fColor;
void main() { fColor = vColor; }
)";

} // namespace

// ---------------------------------------------------------------- engine

void TOGLrenderEngine::ApplyViewport() const
{
    if (FScreen == nullptr)
        throw EOGLrenderEngine("Screen not assigned.");
    int32_t l = 0, t = 0, w = FScreen->GetWidth(), h = FScreen->GetHeight();
    // A view with an empty rectangle is passed over and the whole render target is used.
    if (FView != nullptr && FView->GetWidth() > 0 && FView->GetHeight() > 0) {
        l = FView->GetLeft();
        t = FView->GetTop();
        w = FView->GetWidth();
        h = FView->GetHeight();
    }
    // The size is checked before the flip below. With a screen 600 high, a view with top 100 and
    // height 200 gets y = 600 - 100 - 200 = 300.
    if (w <= 0 || h <= 0)
        throw EOGLrenderEngine("Illegal viewport.");
    // The GL counts rows from the bottom of the target.
    GL.glViewport(l, FScreen->GetHeight() - t - h, w, h);
}

// ---------------------------------------------------------------- registry

TOGLrenderEngineRegistry::~TOGLrenderEngineRegistry() = default;

// Kinds are told apart by the address of their class record, not by its name. The caller gets a
// borrowed pointer that stays valid until ReleaseEngine brings the count to 0.
TOGLrenderEngine* TOGLrenderEngineRegistry::AcquireEngine(const TOGLrenderEngineClass* AClass)
{
    if (AClass == nullptr)
        return nullptr;
    for (TEntry& e : FEntries)
        if (e.Class == AClass) {
            ++e.UseCount;
            return e.Engine.get();
        }
    if (AClass->CanRun == nullptr || AClass->Create == nullptr || !AClass->CanRun())
        return nullptr;
    std::unique_ptr<TOGLrenderEngine> engine = AClass->Create();
    if (!engine)
        return nullptr;
    // The entry is added after Create has succeeded, so a failure leaves the list as it was. The
    // unique_ptr keeps the engine at its heap address when the vector grows, so pointers given out
    // earlier stay good.
    FEntries.push_back(TEntry{AClass, std::move(engine), 1});
    return FEntries.back().Engine.get();
}

void TOGLrenderEngineRegistry::ReleaseEngine(const TOGLrenderEngineClass* AClass)
{
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
        if (it->Class == AClass) {
            if (--it->UseCount <= 0) {
                // Out of the list before it goes: its destructor may release
                // engines of its own.
                std::unique_ptr<TOGLrenderEngine> engine = std::move(it->Engine);
                FEntries.erase(it);
                engine.reset();
            }
            return;
        }
}

bool TOGLrenderEngineRegistry::IsAcquired(const TOGLrenderEngineClass* AClass) const
{
    return GetUseCount(AClass) >= 1;
}

int32_t TOGLrenderEngineRegistry::GetUseCount(const TOGLrenderEngineClass* AClass) const
{
    for (const TEntry& e : FEntries)
        if (e.Class == AClass)
            return e.UseCount;
    return 0;
}

TOGLrenderEngineRegistry& GlobalOGLrenderEngineRegistry()
{
    static TOGLrenderEngineRegistry Registry;
    return Registry;
}

// ---------------------------------------------------------------- scene engines

TOGLrenderEngineScene::~TOGLrenderEngineScene() { SetBackgroundEngine(nullptr); }

// Holds at most one use of a background kind in the global registry: the old one is given back
// before the new one is acquired, and setting the same kind again leaves the count alone.
void TOGLrenderEngineScene::SetBackgroundEngine(const TOGLrenderEngineClass* AClass)
{
    if (AClass == FBackground)
        return;
    if (FBackground != nullptr)
        GlobalOGLrenderEngineRegistry().ReleaseEngine(FBackground);
    FBackground = nullptr;
    FBackgroundEngine = nullptr;
    if (AClass == nullptr)
        return;
    FBackgroundEngine = GlobalOGLrenderEngineRegistry().AcquireEngine(AClass);
    // The class is recorded once an engine was obtained. After a failure GetBackgroundEngine
    // returns nullptr, Render falls back to a plain clear, and a later call with the same class
    // tries again.
    if (FBackgroundEngine != nullptr)
        FBackground = AClass;
}

// The alpha carries the pass: 1.0 for opaque and 0.5 for transparent, which the blend function in
// Render turns into an even mix with the picture behind.
void TOGLrenderEngineScene::ModelColor(const TOGLmodel& Model, bool Transparent, float Out[4])
{
    GLColorToFloats(Model.Color, Transparent ? 0.5f : 1.0f, Out);
}

void TOGLrenderEngineScene::Render()
{
    const TOGLrenderEngineClass* cls = GetEngineClass();
    if (cls == nullptr || cls->CanRun == nullptr || !cls->CanRun())
        throw EOGLrenderEngine("The render engine can not draw on this context.");
    ApplyViewport();
    if (FBackgroundEngine != nullptr) {
        FBackgroundEngine->SetScreen(FScreen);
        FBackgroundEngine->SetView(FView);
        FBackgroundEngine->Render();
    } else {
        GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (FModelTree == nullptr)
        return;
    TOGLstate fallbackView;
    const TOGLstate& view = FView != nullptr ? *FView : fallbackView;
    // Must be set before BeginModels, which loads it into the GL or the shader.
    FProjection = view.GetProjectionMatrix();
    const TOGLmatrix4f viewMatrix = view.GetViewMatrix();
    // The gradient engines leave the depth test off, so it is turned on after the background.
    GL.glEnable(GL_DEPTH_TEST);
    BeginModels();
    // Transparent runs come second so that they blend with the opaque surfaces already drawn. The
    // tree is walked twice, as one model may have runs of both kinds.
    for (int pass = 0; pass < 2; ++pass) {
        const bool transparent = pass == 1;
        if (transparent) {
            GL.glEnable(GL_BLEND);
            GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        for (auto* n = FModelTree->First(); n != nullptr; n = FModelTree->Next(n)) {
            const TOGLmodel* m = n->Element.Model;
            if (m == nullptr || m->GetDisplayMode() == cOGLDisplayHide || !m->CanRender())
                continue;
            DrawModel(*m, Multiply(viewMatrix, m->Matrix), transparent);
        }
        if (transparent)
            GL.glDisable(GL_BLEND);
    }
    EndModels();
}

// Fixed function: lit by the default head light with the colour as
// material; drawables without normals unlit.

void TOGLrenderEngineFallback::BeginModels()
{
    // The matrix mode is left on GL_MODELVIEW, because DrawModel loads its matrix without choosing
    // a mode. Colour material lets the current colour act as the lit material, and GL_NORMALIZE
    // brings normals back to unit length when a model matrix scales.
    GL.glMatrixMode(GL_PROJECTION);
    GL.glLoadMatrixf(FProjection.data());
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glEnable(GL_LIGHT0);
    GL.glEnable(GL_COLOR_MATERIAL);
    GL.glEnable(GL_NORMALIZE);
    GL.glShadeModel(GL_FLAT);
}

void TOGLrenderEngineFallback::DrawModel(const TOGLmodel& Model, const TOGLmatrix4f& ModelView, bool Transparent)
{
    GL.glLoadMatrixf(ModelView.data());
    float color[4];
    ModelColor(Model, Transparent, color);
    for (int32_t i = 0; i < Model.GetDrawableCount(); ++i) {
        const TOGLdrawable& d = *Model.GetDrawable(i);
        const TOGLelementRange range =
            Transparent ? d.GetTransparentRange(Model.GetDisplayMode()) : d.GetOpaqueRange(Model.GetDisplayMode());
        if (range.Count <= 0 || !d.IndicesValid())
            continue;
        GL.glEnableClientState(GL_VERTEX_ARRAY);
        // The GL keeps the pointer and reads the vertices during DrawRange, so the drawable's
        // arrays must not change before that call.
        GL.glVertexPointer(3, GL_FLOAT, 0, d.Vertices.data());
        if (d.UsesNormals()) {
            GL.glEnable(GL_LIGHTING);
            GL.glEnableClientState(GL_NORMAL_ARRAY);
            GL.glNormalPointer(GL_FLOAT, 0, d.Normals.data());
        } else {
            GL.glDisable(GL_LIGHTING);
        }
        if (d.UsesColors()) {
            GL.glEnableClientState(GL_COLOR_ARRAY);
            GL.glColorPointer(4, GL_UNSIGNED_BYTE, 0, d.Colors.data());
        } else {
            // Set again for each such drawable, since drawing with a colour array leaves the
            // current colour undefined.
            GL.glColor4f(color[0], color[1], color[2], color[3]);
        }
        d.DrawRange(range);
        // Arrays left enabled would make the next drawable read this one's normals or colours.
        GL.glDisableClientState(GL_COLOR_ARRAY);
        GL.glDisableClientState(GL_NORMAL_ARRAY);
        GL.glDisableClientState(GL_VERTEX_ARRAY);
    }
}

void TOGLrenderEngineFallback::EndModels()
{
    GL.glDisable(GL_LIGHTING);
    GL.glDisable(GL_COLOR_MATERIAL);
    GL.glDisable(GL_NORMALIZE);
}

const TOGLrenderEngineClass TOGLrenderEngineFallback::EngineClass{"TOGLrenderEngineFallback",
                                                                    cOGLShaderGenerationFixed, &FixedFunctionCanRun,
                                                                    &MakePlain<TOGLrenderEngineFallback>};

// GLSL: the same projection and model-view products as the fixed function
// (projection * (model-view * position)), so both cover the same pixels.

const char* TOGLrenderEngineEnhanced::VertexShaderText()
{
    // Eye-space z points at the viewer, so n.z is the cosine between the normal and the line of
    // sight. Brightness runs from 0.2 for edge-on or averted normals to 1.0 head on; at 60 degrees
    // d is 0.5 and the factor 0.6. Alpha is passed on unlit.
    return R"(#version 330
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
uniform mat4 uModelView;
uniform mat4 uProjection;
uniform int uLit;
out vec4 vColor;
void main()
{
    vec4 eye = uModelView * vec4(aPosition, 1.0);
    gl_Position = uProjection * eye;
    if (uLit != 0) {
        vec3 n = normalize(mat3(uModelView) * aNormal);
        float d = max(n.z, 0.0);
        vColor = vec4(aColor.rgb * (0.2 + 0.8 * d), aColor.a);
    } else {
        vColor = aColor;
    }
}
)";
}

const char* TOGLrenderEngineEnhanced::FragmentShaderText()
{
    return R"(#version 330
in vec4 vColor;
out vec4 fColor;
void main() { fColor = vColor; }
)";
}

TOGLrenderEngineEnhanced::TOGLrenderEngineEnhanced()
{
    // A failed build does not throw here: FProgram stays 0, which IsReady reports. Uniform
    // locations can be asked for after a successful link.
    FProgram = CompileGLSLProgram(VertexShaderText(), FragmentShaderText());
    if (FProgram != 0) {
        FModelViewLoc = GLExt.glGetUniformLocation(FProgram, "uModelView");
        FProjectionLoc = GLExt.glGetUniformLocation(FProgram, "uProjection");
        FLitLoc = GLExt.glGetUniformLocation(FProgram, "uLit");
    }
}

TOGLrenderEngineEnhanced::~TOGLrenderEngineEnhanced()
{
    if (FProgram != 0 && GLExt.glDeleteProgram != nullptr)
        GLExt.glDeleteProgram(FProgram);
}

void TOGLrenderEngineEnhanced::BeginModels()
{
    if (FProgram == 0)
        throw EOGLrenderEngine("The render engine can not draw on this context.");
    GLExt.glUseProgram(FProgram);
    GLExt.glUniformMatrix4fv(FProjectionLoc, 1, GL_FALSE, FProjection.data());
}

void TOGLrenderEngineEnhanced::DrawModel(const TOGLmodel& Model, const TOGLmatrix4f& ModelView, bool Transparent)
{
    GLExt.glUniformMatrix4fv(FModelViewLoc, 1, GL_FALSE, ModelView.data());
    float color[4];
    ModelColor(Model, Transparent, color);
    for (int32_t i = 0; i < Model.GetDrawableCount(); ++i) {
        const TOGLdrawable& d = *Model.GetDrawable(i);
        const TOGLelementRange range =
            Transparent ? d.GetTransparentRange(Model.GetDisplayMode()) : d.GetOpaqueRange(Model.GetDisplayMode());
        if (range.Count <= 0 || !d.IndicesValid())
            continue;
        GLExt.glEnableVertexAttribArray(0);
        GLExt.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, d.Vertices.data());
        if (d.UsesNormals()) {
            // uLit keeps its value between draws, so both branches set it.
            GLExt.glUniform1i(FLitLoc, 1);
            GLExt.glEnableVertexAttribArray(1);
            GLExt.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, d.Normals.data());
        } else {
            GLExt.glUniform1i(FLitLoc, 0);
        }
        if (d.UsesColors()) {
            GLExt.glEnableVertexAttribArray(2);
            GLExt.glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, d.Colors.data());
        } else {
            // With array 2 disabled, the shader gets this constant colour for the whole drawable.
            GLExt.glVertexAttrib4f(2, color[0], color[1], color[2], color[3]);
        }
        d.DrawRange(range);
        GLExt.glDisableVertexAttribArray(2);
        GLExt.glDisableVertexAttribArray(1);
        GLExt.glDisableVertexAttribArray(0);
    }
}

void TOGLrenderEngineEnhanced::EndModels() { GLExt.glUseProgram(0); }

const TOGLrenderEngineClass TOGLrenderEngineEnhanced::EngineClass{"TOGLrenderEngineEnhanced", cOGLShaderGenerationGLSL,
                                                                    &GLSLCanRun, &MakeEnhanced};

// Builds a program or returns 0, deleting the shaders and any failed program on the way. The
// caller owns the returned program and deletes it. The attribute locations come from the layout
// qualifiers in the texts.
uint32_t CompileGLSLProgram(const char* VertexText, const char* FragmentText)
{
    if (!GLExt.HasShaders())
        return 0;
    auto compile = [](GLenum Kind, const char* Text) -> GLuint {
        GLuint s = GLExt.glCreateShader(Kind);
        if (s == 0)
            return 0;
        GLExt.glShaderSource(s, 1, &Text, nullptr);
        GLExt.glCompileShader(s);
        GLint ok = 0;
        GLExt.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            GLExt.glDeleteShader(s);
            return 0;
        }
        return s;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, VertexText);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, FragmentText);
    GLuint p = 0;
    if (vs != 0 && fs != 0) {
        p = GLExt.glCreateProgram();
        if (p != 0) {
            GLExt.glAttachShader(p, vs);
            GLExt.glAttachShader(p, fs);
            GLExt.glLinkProgram(p);
            GLint ok = 0;
            GLExt.glGetProgramiv(p, GL_LINK_STATUS, &ok);
            if (!ok) {
                GLExt.glDeleteProgram(p);
                p = 0;
            }
        }
    }
    // Deleting a shader attached to a program merely marks it: the GL frees it with the program,
    // so the linked result is unaffected.
    if (vs != 0)
        GLExt.glDeleteShader(vs);
    if (fs != 0)
        GLExt.glDeleteShader(fs);
    return p;
}

// ---------------------------------------------------------------- gradients

void TOGLrenderEngineGradientBase::SetGradientColors(const TOGLgradientCorner& TopLeft,
                                                     const TOGLgradientCorner& TopRight,
                                                     const TOGLgradientCorner& BottomRight,
                                                     const TOGLgradientCorner& BottomLeft)
{
    FCorners[0] = TopLeft;
    FCorners[1] = TopRight;
    FCorners[2] = BottomRight;
    FCorners[3] = BottomLeft;
}

void TOGLrenderEngineGradientBase::CornerArrays(float XY[8], float RGBA[16]) const
{
    // Clockwise from the top left, matching FCorners, so the four points serve as a quad and as a
    // fan (triangles 0-1-2 and 0-2-3). A channel of 51 becomes 51 / 255 = 0.2.
    static const float pos[8] = {-1.0f, 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f};
    std::copy(pos, pos + 8, XY);
    for (int i = 0; i < 4; ++i) {
        RGBA[4 * i + 0] = FCorners[i].Red / 255.0f;
        RGBA[4 * i + 1] = FCorners[i].Green / 255.0f;
        RGBA[4 * i + 2] = FCorners[i].Blue / 255.0f;
        RGBA[4 * i + 3] = 1.0f;
    }
}

void TOGLrenderEngineBackgroundGradientFallback::Render()
{
    if (!FixedFunctionCanRun())
        throw EOGLrenderEngine("The render engine can not draw on this context.");
    ApplyViewport();
    float xy[8], rgba[16];
    CornerArrays(xy, rgba);
    GL.glDisable(GL_DEPTH_TEST);
    GL.glDisable(GL_LIGHTING);
    // Smooth shading blends the corner colours across the quad; flat shading would paint it in one
    // colour.
    GL.glShadeModel(GL_SMOOTH);
    GL.glMatrixMode(GL_PROJECTION);
    // With both matrices at identity, the -1..1 corner positions fill the viewport. The
    // fixed-function scene engine loads its own matrices afterwards in BeginModels.
    GL.glLoadIdentity();
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glEnableClientState(GL_COLOR_ARRAY);
    GL.glVertexPointer(2, GL_FLOAT, 0, xy);
    GL.glColorPointer(4, GL_FLOAT, 0, rgba);
    GL.glDrawArrays(GL_QUADS, 0, 4);
    GL.glDisableClientState(GL_COLOR_ARRAY);
    GL.glDisableClientState(GL_VERTEX_ARRAY);
    // The quad writes no depth, so this removes what an earlier frame left before the models are
    // tested against it.
    GL.glClear(GL_DEPTH_BUFFER_BIT);
}

const TOGLrenderEngineClass TOGLrenderEngineBackgroundGradientFallback::EngineClass{
    "TOGLrenderEngineBackgroundGradientFallback", cOGLShaderGenerationFixed, &FixedFunctionCanRun,
    &MakePlain<TOGLrenderEngineBackgroundGradientFallback>};

TOGLrenderEngineBackgroundGradient::TOGLrenderEngineBackgroundGradient()
{
    FProgram = CompileGLSLProgram(cGradientVertex, cGradientFragment);
}

TOGLrenderEngineBackgroundGradient::~TOGLrenderEngineBackgroundGradient()
{
    if (FProgram != 0 && GLExt.glDeleteProgram != nullptr)
        GLExt.glDeleteProgram(FProgram);
}

void TOGLrenderEngineBackgroundGradient::Render()
{
    if (FProgram == 0 || !GLSLCanRun())
        throw EOGLrenderEngine("The render engine can not draw on this context.");
    ApplyViewport();
    float xy[8], rgba[16];
    CornerArrays(xy, rgba);
    GL.glDisable(GL_DEPTH_TEST);
    GLExt.glUseProgram(FProgram);
    GLExt.glEnableVertexAttribArray(0);
    GLExt.glEnableVertexAttribArray(2);
    // The arrays are locals, which is enough because glDrawArrays reads them before it returns.
    GLExt.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, xy);
    GLExt.glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 0, rgba);
    GL.glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    GLExt.glDisableVertexAttribArray(2);
    GLExt.glDisableVertexAttribArray(0);
    GLExt.glUseProgram(0);
    GL.glClear(GL_DEPTH_BUFFER_BIT);
}

namespace {
std::unique_ptr<TOGLrenderEngine> MakeGradient()
{
    auto e = std::make_unique<TOGLrenderEngineBackgroundGradient>();
    if (!e->IsReady())
        return nullptr;
    return e;
}
} // namespace

const TOGLrenderEngineClass TOGLrenderEngineBackgroundGradient::EngineClass{
    "TOGLrenderEngineBackgroundGradient", cOGLShaderGenerationGLSL, &GLSLCanRun, &MakeGradient};
