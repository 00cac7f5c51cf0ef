/*
 * Keeps OpenGL function pointers in a table built from one list macro, expanded once to declare
 * the members and once to fill them, so the two cannot drift apart. Whoever owns the context hands
 * Load a resolver, and users ask the Has functions before they call through the shared GLExt
 * object. Load and Unload also advance Generation, by which code that keeps GL object names can
 * tell that they were made under an earlier binding.
 */
#pragma once
// The entry points beyond the fixed-function table that the shader engine,
// the textures and the buffered surfaces need: GLSL programs, generic vertex
// attributes, texture objects and buffer objects. Header only like the main
// table (render/Unit_OpenGL.h) and bound the same way, by whoever makes a
// context current (the Qt side calls BindOpenGLExtToCurrentContext,
// render/qt/Unit_OpenGLExtBinding.h).
// A missing entry point stays null; the users check what they need.

#include <GL/gl.h>
#include <GL/glext.h>

#include "render/Unit_OpenGL.h"

#define QV_OPENGL_EXT_ENTRY_POINTS(X)                                                                                  \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                           \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                           \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                         \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                             \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                           \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                         \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                           \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)                                                               \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                             \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                           \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                               \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                         \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                               \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                                                                   \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                                 \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                                 \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                             \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                                     \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)                                                   \
    X(PFNGLVERTEXATTRIB4FPROC, glVertexAttrib4f)                                                                       \
    X(decltype(&::glGenTextures), glGenTextures)                                                                       \
    X(decltype(&::glBindTexture), glBindTexture)                                                                       \
    X(decltype(&::glTexImage2D), glTexImage2D)                                                                         \
    X(decltype(&::glTexSubImage2D), glTexSubImage2D)                                                                   \
    X(decltype(&::glTexParameteri), glTexParameteri)                                                                   \
    X(decltype(&::glDeleteTextures), glDeleteTextures)                                                                 \
    X(decltype(&::glIsTexture), glIsTexture)                                                                           \
    X(decltype(&::glPixelStorei), glPixelStorei)                                                                       \
    X(decltype(&::glTexCoord2f), glTexCoord2f)                                                                         \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                               \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                         \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                               \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                               \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)

struct TOpenGLExtWrapper {
#define QV_OPENGL_EXT_MEMBER(Type, Name) Type Name = nullptr;
    QV_OPENGL_EXT_ENTRY_POINTS(QV_OPENGL_EXT_MEMBER)
#undef QV_OPENGL_EXT_MEMBER

    // Raised by every Load and Unload: a GL object made under one value
    // belongs to a context that is gone, or not the one bound, once it
    // differs.
    uint32_t Generation = 0;

    // True only when every row resolved. A false result does not undo the rest: pointers that were
    // found stay set, so a context without buffer objects can still pass HasShaders and
    // HasTextures.
    bool Load(TOpenGLResolver Resolve)
    {
        // Raised whatever the lookups give. From 0, a Load, an Unload and another Load end at 3,
        // so an object made at 1 is known to be stale although a table is loaded again.
        ++Generation;
        bool all = true;
#define QV_OPENGL_EXT_LOAD(Type, Name)                                                                                 \
    Name = Resolve != nullptr ? reinterpret_cast<Type>(Resolve(#Name)) : nullptr;                                      \
    all = all && Name != nullptr;
        // Each pointer is assigned before all is updated, so one miss does not stop the later
        // lookups, and a null Resolve overwrites every pointer with null.
        QV_OPENGL_EXT_ENTRY_POINTS(QV_OPENGL_EXT_LOAD)
#undef QV_OPENGL_EXT_LOAD
        return all;
    }
    void Unload() { Load(nullptr); }

    // The GLSL program entry points (the shader engine's needs).
    bool HasShaders() const
    {
        // One missing entry turns the whole group off, so a caller that has checked here need not
        // test these pointers singly.
        return glCreateShader && glShaderSource && glCompileShader && glGetShaderiv && glDeleteShader &&
               glCreateProgram && glAttachShader && glBindAttribLocation && glLinkProgram && glGetProgramiv &&
               glUseProgram && glDeleteProgram && glGetUniformLocation && glUniformMatrix4fv && glUniform4f &&
               glUniform1i && glVertexAttribPointer && glEnableVertexAttribArray && glDisableVertexAttribArray &&
               glVertexAttrib4f;
    }
    // The buffer object entry points.
    bool HasBuffers() const
    {
        return glGenBuffers && glDeleteBuffers && glBindBuffer && glBufferData && glBufferSubData;
    }
    // The texture object entry points.
    bool HasTextures() const
    {
        // glIsTexture is loaded but not tested here, so its callers have to check that pointer
        // themselves. TPortableTextRenderManager::DrawText relies on this answer before it binds a
        // texture.
        return glGenTextures && glBindTexture && glTexImage2D && glTexSubImage2D && glTexParameteri &&
               glDeleteTextures && glPixelStorei && glTexCoord2f;
    }
};

// Being inline, this is one object for all units that include the header: a binding made in one is
// seen by the others, and so is an Unload.
inline TOpenGLExtWrapper GLExt;
