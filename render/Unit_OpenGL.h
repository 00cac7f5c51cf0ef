#pragma once
// The OpenGL entry-point table and the small colour and material routines on
// top of it. Header only on purpose: any folder may include it and draw
// without linking the widget code or the GL library. The table is bound at
// run time by whoever makes a context current (the GL screen passes the
// context's procedure resolver to Load); an entry point the resolver does not
// know stays null, and the routines here do nothing while the entry points
// they need are missing. Tests bind a recording table instead
// (Unit_OpenGLRecorder.h), which needs no context.
//
// All drawing happens on the thread that owns the current context; the table
// itself is one process-wide object and does no locking.
//
// Colours are packed 0x00BBGGRR (red in the low byte); GL colours divide each
// byte by 255.

#include <GL/gl.h>

#include <cmath>
#include <cstdint>

// The entry points, as X(name). Types come from the prototypes of <GL/gl.h>
// through decltype, which does not use the functions, so nothing links
// against the GL library.
#define QV_OPENGL_ENTRY_POINTS(X)                                                                                      \
    X(glBegin)                                                                                                         \
    X(glEnd)                                                                                                           \
    X(glVertex3f)                                                                                                      \
    X(glVertex3fv)                                                                                                     \
    X(glNormal3fv)                                                                                                     \
    X(glColor3f)                                                                                                       \
    X(glColor4f)                                                                                                       \
    X(glEnable)                                                                                                        \
    X(glDisable)                                                                                                       \
    X(glIsEnabled)                                                                                                     \
    X(glBlendFunc)                                                                                                     \
    X(glPolygonOffset)                                                                                                 \
    X(glLineStipple)                                                                                                   \
    X(glLineWidth)                                                                                                     \
    X(glPointSize)                                                                                                     \
    X(glShadeModel)                                                                                                    \
    X(glMatrixMode)                                                                                                    \
    X(glLoadIdentity)                                                                                                  \
    X(glLoadMatrixf)                                                                                                   \
    X(glMultMatrixf)                                                                                                   \
    X(glPushMatrix)                                                                                                    \
    X(glPopMatrix)                                                                                                     \
    X(glTranslatef)                                                                                                    \
    X(glScalef)                                                                                                        \
    X(glPushAttrib)                                                                                                    \
    X(glPopAttrib)                                                                                                     \
    X(glViewport)                                                                                                      \
    X(glClear)                                                                                                         \
    X(glClearColor)                                                                                                    \
    X(glMaterialf)                                                                                                     \
    X(glMaterialfv)                                                                                                    \
    X(glEnableClientState)                                                                                             \
    X(glDisableClientState)                                                                                            \
    X(glVertexPointer)                                                                                                 \
    X(glNormalPointer)                                                                                                 \
    X(glColorPointer)                                                                                                  \
    X(glDrawArrays)                                                                                                    \
    X(glDrawElements)                                                                                                  \
    X(glGetError)                                                                                                      \
    X(glGetString)                                                                                                     \
    X(glGetIntegerv)                                                                                                   \
    X(glGetFloatv)                                                                                                     \
    X(glReadPixels)                                                                                                    \
    X(glFinish)                                                                                                        \
    X(glFrontFace)                                                                                                     \
    X(glLightModeli)

// Resolves an entry point by name; null when unknown.
using TOpenGLResolver = void* (*)(const char* Name);

// The identity matrix for glMultMatrixf and glLoadMatrixf.
inline constexpr GLfloat GLIdentityMatrix[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                                 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

struct TOpenGLWrapper {
#define QV_OPENGL_MEMBER(Name) decltype(&::Name) Name = nullptr;
    QV_OPENGL_ENTRY_POINTS(QV_OPENGL_MEMBER)
#undef QV_OPENGL_MEMBER

    // The clear colour last set through SetClearColor (packed), white at
    // first.
    uint32_t ClearColor = 0x00FFFFFF;

    // Binds every entry point through Resolve (none without a resolver);
    // true when all of them were found. Entry points that were not found are
    // null afterwards.
    bool Load(TOpenGLResolver Resolve)
    {
        bool all = true;
#define QV_OPENGL_LOAD(Name)                                                                                           \
    Name = Resolve != nullptr ? reinterpret_cast<decltype(Name)>(Resolve(#Name)) : nullptr;                            \
    all = all && Name != nullptr;
        QV_OPENGL_ENTRY_POINTS(QV_OPENGL_LOAD)
#undef QV_OPENGL_LOAD
        return all;
    }

    // Every entry point null again.
    void Unload() { Load(nullptr); }

    // Whether every entry point is bound.
    bool IsComplete() const
    {
        bool all = true;
#define QV_OPENGL_CHECK(Name) all = all && Name != nullptr;
        QV_OPENGL_ENTRY_POINTS(QV_OPENGL_CHECK)
#undef QV_OPENGL_CHECK
        return all;
    }

    // Stores the packed colour and makes it the GL clear colour with alpha 1.
    void SetClearColor(uint32_t Color)
    {
        ClearColor = Color;
        if (glClearColor != nullptr)
            glClearColor(static_cast<GLfloat>(Color & 0xFF) / 255.0f, static_cast<GLfloat>((Color >> 8) & 0xFF) / 255.0f,
                         static_cast<GLfloat>((Color >> 16) & 0xFF) / 255.0f, 1.0f);
    }
};

// The table every drawing routine calls through.
inline TOpenGLWrapper GL;

inline bool LoadOpenGL(TOpenGLResolver Resolve) { return GL.Load(Resolve); }

// Red, green and blue of a packed colour, each byte divided by 255, and the
// alpha.
inline void GLColorToFloats(uint32_t Color, GLfloat Alpha, GLfloat Out[4])
{
    Out[0] = static_cast<GLfloat>(Color & 0xFF) / 255.0f;
    Out[1] = static_cast<GLfloat>((Color >> 8) & 0xFF) / 255.0f;
    Out[2] = static_cast<GLfloat>((Color >> 16) & 0xFF) / 255.0f;
    Out[3] = Alpha;
}

// Each byte of a packed colour halved (rounded down).
inline uint32_t GLHalfColor(uint32_t Color) { return (Color >> 1) & 0x007F7F7F; }

// The GL face of a side code: 0 the front, 1 the back, anything else both.
inline GLenum GLMaterialFace(int32_t Face)
{
    return Face == 0 ? GLenum(GL_FRONT) : (Face == 1 ? GLenum(GL_BACK) : GLenum(GL_FRONT_AND_BACK));
}

// The GL takes shininess only in 0..128 and refuses anything else with an
// error; values outside (and NaN) are brought into that range.
inline GLfloat GLClampShininess(float Shininess)
{
    if (!(Shininess > 0.0f))
        return 0.0f;
    return Shininess > 128.0f ? 128.0f : Shininess;
}

// The current GL colour: the colour's bytes divided by 255 and the alpha.
inline void SetGLColor(uint32_t Color, float Alpha)
{
    if (GL.glColor4f == nullptr)
        return;
    GLfloat c[4];
    GLColorToFloats(Color, Alpha, c);
    GL.glColor4f(c[0], c[1], c[2], c[3]);
}

// The material of a face (0 front, 1 back, 2 and any other value both):
// specular, ambient and diffuse colours, each with alpha 1, and the
// shininess.
inline void SetGLMaterial(uint32_t Specular, uint32_t Ambient, uint32_t Diffuse, int32_t Face, float Shininess)
{
    if (GL.glMaterialfv == nullptr || GL.glMaterialf == nullptr)
        return;
    const GLenum face = GLMaterialFace(Face);
    GLfloat c[4];
    GLColorToFloats(Specular, 1.0f, c);
    GL.glMaterialfv(face, GL_SPECULAR, c);
    GL.glMaterialf(face, GL_SHININESS, GLClampShininess(Shininess));
    GLColorToFloats(Ambient, 1.0f, c);
    GL.glMaterialfv(face, GL_AMBIENT, c);
    GLColorToFloats(Diffuse, 1.0f, c);
    GL.glMaterialfv(face, GL_DIFFUSE, c);
}

// A one-colour material of a face: specular each byte of the colour halved,
// ambient and diffuse the colour, every colour with the given alpha, and the
// shininess.
inline void SetGLMaterialColorAlpha(uint32_t Color, int32_t Face, float Alpha, float Shininess)
{
    if (GL.glMaterialfv == nullptr || GL.glMaterialf == nullptr)
        return;
    const GLenum face = GLMaterialFace(Face);
    GLfloat c[4];
    GLColorToFloats(GLHalfColor(Color), Alpha, c);
    GL.glMaterialfv(face, GL_SPECULAR, c);
    GL.glMaterialf(face, GL_SHININESS, GLClampShininess(Shininess));
    GLColorToFloats(Color, Alpha, c);
    GL.glMaterialfv(face, GL_AMBIENT, c);
    GL.glMaterialfv(face, GL_DIFFUSE, c);
}

// The same with alpha 1.
inline void SetGLMaterialColor(uint32_t Color, int32_t Face, float Shininess)
{
    SetGLMaterialColorAlpha(Color, Face, 1.0f, Shininess);
}
