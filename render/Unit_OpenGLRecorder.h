#pragma once
// A recording OpenGL table for tests: while a TOpenGLRecorder lives, every
// entry point of the global table appends a record of its call (name,
// numeric arguments, pointer arguments) instead of drawing, so drawing code
// can be checked without a context. For the calls that hand over a known
// number of floats through a pointer (materials, matrices, single vertices
// and normals) the floats themselves are copied as well, since the caller's
// array may be gone when the test looks. Queries answer neutral values
// (no error, a fixed version text, glIsEnabled from the recorded
// glEnable/glDisable calls).
//
// One recorder at a time; the previous table comes back when it ends.

#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "render/Unit_OpenGL.h"

struct TGLRecordedCall {
    std::string Name;
    // Numeric arguments in order (enumerations, integers, floats).
    std::vector<double> Args;
    // Pointer arguments in order.
    std::vector<const void*> Pointers;
    // Floats read through the pointer argument, where their count is known.
    std::vector<float> Data;
};

class TOpenGLRecorder;

namespace qv_glrecord {

inline TOpenGLRecorder*& Current()
{
    static TOpenGLRecorder* Recorder = nullptr;
    return Recorder;
}

inline void Record(TGLRecordedCall&& Call);

template <typename T>
void Put(TGLRecordedCall& C, T Value)
{
    if constexpr (std::is_pointer_v<T>)
        C.Pointers.push_back(static_cast<const void*>(Value));
    else
        C.Args.push_back(static_cast<double>(Value));
}

template <const char* Name, typename Fn>
struct TEntry;

template <const char* Name, typename R, typename... A>
struct TEntry<Name, R (*)(A...)> {
    static R Call(A... Args)
    {
        TGLRecordedCall c;
        c.Name = Name;
        (Put(c, Args), ...);
        Record(std::move(c));
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

#define QV_OPENGL_RECORD_NAME(Name) inline constexpr char Name##_Name[] = #Name;
QV_OPENGL_ENTRY_POINTS(QV_OPENGL_RECORD_NAME)
#undef QV_OPENGL_RECORD_NAME

} // namespace qv_glrecord

class TOpenGLRecorder {
public:
    TOpenGLRecorder() : FSaved(GL)
    {
        qv_glrecord::Current() = this;
        const uint32_t clear = GL.ClearColor;
#define QV_OPENGL_RECORD_BIND(Name) GL.Name = &qv_glrecord::TEntry<qv_glrecord::Name##_Name, decltype(GL.Name)>::Call;
        QV_OPENGL_ENTRY_POINTS(QV_OPENGL_RECORD_BIND)
#undef QV_OPENGL_RECORD_BIND
        GL.ClearColor = clear;
        GL.glMaterialfv = &MaterialFloats;
        GL.glLoadMatrixf = &LoadMatrix;
        GL.glMultMatrixf = &MultMatrix;
        GL.glVertex3fv = &Vertex3fv;
        GL.glNormal3fv = &Normal3fv;
        GL.glEnable = &Enable;
        GL.glDisable = &Disable;
        GL.glIsEnabled = &IsEnabled;
        GL.glGetString = &GetString;
    }
    ~TOpenGLRecorder()
    {
        const uint32_t clear = GL.ClearColor;
        GL = FSaved;
        GL.ClearColor = clear;
        qv_glrecord::Current() = nullptr;
    }
    TOpenGLRecorder(const TOpenGLRecorder&) = delete;
    TOpenGLRecorder& operator=(const TOpenGLRecorder&) = delete;

    std::vector<TGLRecordedCall> Calls;
    // Capabilities switched on by the recorded glEnable calls and not off
    // again.
    std::set<GLenum> Enabled;

    void Clear() { Calls.clear(); }

    // The calls of one entry point, in order.
    std::vector<TGLRecordedCall> Named(std::string_view Name) const
    {
        std::vector<TGLRecordedCall> out;
        for (const TGLRecordedCall& c : Calls)
            if (c.Name == Name)
                out.push_back(c);
        return out;
    }
    int Count(std::string_view Name) const
    {
        int n = 0;
        for (const TGLRecordedCall& c : Calls)
            n += c.Name == Name ? 1 : 0;
        return n;
    }
    // The names of all calls, in order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const TGLRecordedCall& c : Calls)
            out.push_back(c.Name);
        return out;
    }

private:
    static void Add(const char* Name, std::vector<double> Args, std::vector<const void*> Pointers,
                    const GLfloat* Floats, size_t FloatCount)
    {
        TGLRecordedCall c;
        c.Name = Name;
        c.Args = std::move(Args);
        c.Pointers = std::move(Pointers);
        if (Floats != nullptr)
            c.Data.assign(Floats, Floats + FloatCount);
        qv_glrecord::Record(std::move(c));
    }
    static void MaterialFloats(GLenum Face, GLenum Name, const GLfloat* Params)
    {
        Add("glMaterialfv", {double(Face), double(Name)}, {Params}, Params, Name == GL_SHININESS ? 1 : 4);
    }
    static void LoadMatrix(const GLfloat* M) { Add("glLoadMatrixf", {}, {M}, M, 16); }
    static void MultMatrix(const GLfloat* M) { Add("glMultMatrixf", {}, {M}, M, 16); }
    static void Vertex3fv(const GLfloat* V) { Add("glVertex3fv", {}, {V}, V, 3); }
    static void Normal3fv(const GLfloat* V) { Add("glNormal3fv", {}, {V}, V, 3); }
    static void Enable(GLenum Cap)
    {
        if (qv_glrecord::Current() != nullptr)
            qv_glrecord::Current()->Enabled.insert(Cap);
        Add("glEnable", {double(Cap)}, {}, nullptr, 0);
    }
    static void Disable(GLenum Cap)
    {
        if (qv_glrecord::Current() != nullptr)
            qv_glrecord::Current()->Enabled.erase(Cap);
        Add("glDisable", {double(Cap)}, {}, nullptr, 0);
    }
    static GLboolean IsEnabled(GLenum Cap)
    {
        Add("glIsEnabled", {double(Cap)}, {}, nullptr, 0);
        TOpenGLRecorder* r = qv_glrecord::Current();
        return r != nullptr && r->Enabled.count(Cap) != 0 ? GL_TRUE : GL_FALSE;
    }
    static const GLubyte* GetString(GLenum Name)
    {
        Add("glGetString", {double(Name)}, {}, nullptr, 0);
        static const GLubyte Text[] = "recording";
        return Text;
    }

    TOpenGLWrapper FSaved;
};

inline void qv_glrecord::Record(TGLRecordedCall&& Call)
{
    if (Current() != nullptr)
        Current()->Calls.push_back(std::move(Call));
}
