#pragma once
// Render models and their drawables. A model is what the scene's model tree
// (TOGLmodelRBTree) holds and the engines draw: an ordered list of
// drawables, a model matrix and a display mode, made for one shader
// generation (1 the fixed-function engines, 2 the GLSL engines). A drawable
// holds client-side vertex, index, normal and colour buffers and the GL
// primitive they form, split into a leading run of elements drawn in the
// opaque passes and a following run drawn in the transparent passes.
//
// Header only, so the containers that keep models link no drawing code; the
// drawables draw through the header-only GL tables.

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "render/Unit_OpenGL.h"

class EOGLmodel : public Exception {
public:
    explicit EOGLmodel(const std::string& Msg) : Exception(Msg) {}
};

// Shader generations of the engines and the models made for them.
inline constexpr int32_t cOGLShaderGenerationFixed = 1;
inline constexpr int32_t cOGLShaderGenerationGLSL = 2;

// Display modes of a model.
inline constexpr uint8_t cOGLDisplayHide = 0;
inline constexpr uint8_t cOGLDisplayTransparent = 1;
inline constexpr uint8_t cOGLDisplayOpaque = 2;
inline constexpr uint8_t cOGLDisplaySplit = 3;

// A run of elements (vertices, or indices when the drawable has indices).
struct TOGLelementRange {
    int32_t First = 0;
    int32_t Count = 0;
};

class TOGLdrawable {
public:
    TOGLdrawable() = default;
    virtual ~TOGLdrawable() = default;
    TOGLdrawable(const TOGLdrawable&) = delete;
    TOGLdrawable& operator=(const TOGLdrawable&) = delete;

    // Three floats a vertex.
    std::vector<float> Vertices;
    // Indices into the vertices; empty draws the vertices in order.
    std::vector<uint32_t> Indices;
    // Three floats a vertex, or empty.
    std::vector<float> Normals;
    // Red, green, blue, alpha bytes a vertex, or empty.
    std::vector<uint8_t> Colors;
    // The GL primitive (GL_LINES 1, GL_TRIANGLES 4, GL_QUADS 7 ...).
    GLenum Primitive = GL_TRIANGLES;

    // Leading elements drawn in the opaque passes; negative counts as 0.
    void SetOpaqueCount(int32_t Count) { FOpaqueCount = Count > 0 ? Count : 0; }
    // Elements after them drawn in the transparent passes.
    void SetTransparentCount(int32_t Count) { FTransparentCount = Count > 0 ? Count : 0; }
    int32_t GetOpaqueCount() const { return FOpaqueCount; }
    int32_t GetTransparentCount() const { return FTransparentCount; }
    void SetUseNormals(bool Value) { FUseNormals = Value; }
    void SetUseColors(bool Value) { FUseColors = Value; }
    // The switches take effect only while the drawable has the buffer.
    bool UsesNormals() const { return FUseNormals && HasNormals(); }
    bool UsesColors() const { return FUseColors && HasColors(); }
    bool HasNormals() const { return !Normals.empty() && Normals.size() == Vertices.size(); }
    bool HasColors() const { return !Colors.empty() && Colors.size() / 4 == Vertices.size() / 3; }

    int32_t GetVertexCount() const { return static_cast<int32_t>(Vertices.size() / 3); }
    // Elements there are to draw: the indices, or the vertices without them.
    int32_t GetElementCount() const
    {
        return Indices.empty() ? GetVertexCount() : static_cast<int32_t>(Indices.size());
    }
    // Whether every index names a vertex (checked once before drawing).
    bool IndicesValid() const
    {
        const uint32_t n = static_cast<uint32_t>(GetVertexCount());
        for (uint32_t i : Indices)
            if (i >= n)
                return false;
        return true;
    }

    // The opaque and transparent runs for a display mode, cut to the
    // elements there are: 1 puts every element into the transparent run, 2
    // every element into the opaque run, 3 keeps the drawable's split, 0
    // (and any other value) draws nothing.
    TOGLelementRange GetOpaqueRange(uint8_t DisplayMode) const
    {
        const int32_t all = GetElementCount();
        if (DisplayMode == cOGLDisplayOpaque)
            return {0, all};
        if (DisplayMode == cOGLDisplaySplit)
            return {0, FOpaqueCount < all ? FOpaqueCount : all};
        return {};
    }
    TOGLelementRange GetTransparentRange(uint8_t DisplayMode) const
    {
        const int32_t all = GetElementCount();
        if (DisplayMode == cOGLDisplayTransparent)
            return {0, all};
        if (DisplayMode == cOGLDisplaySplit) {
            const int32_t first = FOpaqueCount < all ? FOpaqueCount : all;
            const int32_t rest = all - first;
            return {first, FTransparentCount < rest ? FTransparentCount : rest};
        }
        return {};
    }

    // Issues the draw call of a run with whatever arrays the caller set up.
    void DrawRange(const TOGLelementRange& Range) const
    {
        if (Range.Count <= 0)
            return;
        if (Indices.empty()) {
            if (GL.glDrawArrays != nullptr)
                GL.glDrawArrays(Primitive, Range.First, Range.Count);
        } else if (GL.glDrawElements != nullptr) {
            GL.glDrawElements(Primitive, Range.Count, GL_UNSIGNED_INT, Indices.data() + Range.First);
        }
    }

private:
    int32_t FOpaqueCount = 0;
    int32_t FTransparentCount = 0;
    bool FUseNormals = true;
    bool FUseColors = true;
};

class TOGLmodel {
public:
    explicit TOGLmodel(int32_t AShaderGeneration = cOGLShaderGenerationFixed) : FShaderGeneration(AShaderGeneration)
    {
    }
    virtual ~TOGLmodel() = default;
    TOGLmodel(const TOGLmodel&) = delete;
    TOGLmodel& operator=(const TOGLmodel&) = delete;

    // 0 hide, 1 all transparent, 2 all opaque, 3 keep each drawable's split;
    // other values are refused with EOGLmodel.
    virtual void SetDisplayMode(uint8_t AMode)
    {
        if (AMode > cOGLDisplaySplit)
            throw EOGLmodel("Illegal display mode.");
        FDisplayMode = AMode;
    }
    uint8_t GetDisplayMode() const { return FDisplayMode; }
    int32_t GetShaderGeneration() const { return FShaderGeneration; }
    // Whether the model can be drawn: the base asks for the entry points
    // glGetError and glGetString.
    virtual bool CanRender() const { return GL.glGetError != nullptr && GL.glGetString != nullptr; }

    // A new drawable for the model's shader generation; nullptr when the
    // generation has none.
    std::unique_ptr<TOGLdrawable> CreateDrawable() const
    {
        if (FShaderGeneration != cOGLShaderGenerationFixed && FShaderGeneration != cOGLShaderGenerationGLSL)
            return nullptr;
        return std::make_unique<TOGLdrawable>();
    }
    // Inserts at Position (cut to 0..count); the model owns it then. Returns
    // the drawable.
    TOGLdrawable* InsertDrawable(int32_t Position, std::unique_ptr<TOGLdrawable> Drawable)
    {
        if (!Drawable)
            return nullptr;
        const int32_t n = GetDrawableCount();
        if (Position < 0)
            Position = 0;
        if (Position > n)
            Position = n;
        TOGLdrawable* d = Drawable.get();
        FDrawables.insert(FDrawables.begin() + Position, std::move(Drawable));
        return d;
    }
    TOGLdrawable* AddDrawable(std::unique_ptr<TOGLdrawable> Drawable)
    {
        return InsertDrawable(GetDrawableCount(), std::move(Drawable));
    }
    void ClearDrawables() { FDrawables.clear(); }
    int32_t GetDrawableCount() const { return static_cast<int32_t>(FDrawables.size()); }
    TOGLdrawable* GetDrawable(int32_t Index) const
    {
        return Index >= 0 && Index < GetDrawableCount() ? FDrawables[static_cast<size_t>(Index)].get() : nullptr;
    }

    // Bounding box of the model: minimum corner, then maximum corner.
    TOutbox Outbox{};
    // Model to world, 16 singles column-major.
    TOGLmatrix4f Matrix{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // Packed 0x00BBGGRR: the colour of drawables without a colour buffer.
    uint32_t Color = 0x00C0C0C0;

private:
    int32_t FShaderGeneration;
    uint8_t FDisplayMode = cOGLDisplayOpaque;
    std::vector<std::unique_ptr<TOGLdrawable>> FDrawables;
};
