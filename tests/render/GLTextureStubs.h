#pragma once
// Stand-ins for the texture entry points (render/Unit_OpenGLExt.h), so the
// texture manager and the text drawing run without a context: names are
// handed out from 7 on, and binds and texture coordinates are recorded
// into the running GL recorder (render/Unit_OpenGLRecorder.h), if any.
// While a TTextureStubs lives the stand-ins are bound; the previous table
// comes back when it ends.

#include <vector>

#include "render/Unit_OpenGLExt.h"
#include "render/Unit_OpenGLRecorder.h"

namespace gltest {

inline GLuint NextTextureName = 7;
// Names given to glDeleteTextures, in order.
inline std::vector<GLuint> DeletedTextureNames;
inline void StubGenTextures(GLsizei N, GLuint* Names)
{
    for (GLsizei i = 0; i < N; ++i)
        Names[i] = NextTextureName++;
}
inline void StubBindTexture(GLenum Target, GLuint Name)
{
    qv_glrecord::Record(TGLRecordedCall{"glBindTexture", {double(Target), double(Name)}, {}, {}});
}
inline void StubTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {}
inline void StubTexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {}
inline void StubTexParameteri(GLenum, GLenum, GLint) {}
inline void StubDeleteTextures(GLsizei N, const GLuint* Names)
{
    DeletedTextureNames.insert(DeletedTextureNames.end(), Names, Names + N);
}
inline GLboolean StubIsTexture(GLuint) { return GL_TRUE; }
inline void StubPixelStorei(GLenum, GLint) {}
inline void StubTexCoord2f(GLfloat S, GLfloat T)
{
    qv_glrecord::Record(TGLRecordedCall{"glTexCoord2f", {double(S), double(T)}, {}, {}});
}

class TTextureStubs {
public:
    TTextureStubs() : FSaved(GLExt)
    {
        GLExt.glGenTextures = &StubGenTextures;
        GLExt.glBindTexture = &StubBindTexture;
        GLExt.glTexImage2D = &StubTexImage2D;
        GLExt.glTexSubImage2D = &StubTexSubImage2D;
        GLExt.glTexParameteri = &StubTexParameteri;
        GLExt.glDeleteTextures = &StubDeleteTextures;
        GLExt.glIsTexture = &StubIsTexture;
        GLExt.glPixelStorei = &StubPixelStorei;
        GLExt.glTexCoord2f = &StubTexCoord2f;
    }
    ~TTextureStubs() { GLExt = FSaved; }

private:
    TOpenGLExtWrapper FSaved;
};

} // namespace gltest
