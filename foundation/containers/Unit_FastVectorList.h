#pragma once
// An append-friendly list of single-precision 3D vectors for overlay
// geometry (outlines, markers, hatchings, coloured point sets). Entries live
// in fixed blocks of 768 that never move, so every block is a ready OpenGL
// vertex array: drawing sets one pointer and issues one draw call per block,
// without copying, and appending never moves earlier entries. Entry i lives
// in block i / 768 at position i % 768; new blocks are zero-filled.
//
// Drawing goes through the header-only GL table and does nothing while the
// entry points it needs are missing; it runs on the thread that owns the
// current context. The list does no locking.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <GL/gl.h>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"

inline constexpr int32_t cVectorListBlockSize = 768;

using TVectorListArray = std::array<TVector3f, cVectorListBlockSize>;
using PVectorListArray = TVectorListArray*;

// Replaces an entry while a list is appended (AddListTransformed).
using TVectorTranform_function = std::function<TVector3f(TVector3f& A)>;

class TFastVectorList : public TObject {
public:
    TFastVectorList() = default;
    ~TFastVectorList() override;
    TFastVectorList(const TFastVectorList&) = delete;
    TFastVectorList& operator=(const TFastVectorList&) = delete;

    void Clear();
    void Add(const TVector3f& V);
    // As Add; the address of the stored entry stays valid for the life of
    // its block.
    TVector3f* AddAndGetAddress(const TVector3f& V);
    // Both raise Exception "invalid array index" for an index outside
    // 0 .. Count - 1.
    void GetVector(int32_t Index, TVector3f& V) const;
    void SetVector(int32_t Index, const TVector3f& V);
    // The last entry; (0, 0, 0) for an empty list.
    void GetLast(TVector3f& V) const;
    // Grows with zeroed blocks or frees blocks from the end; entries of kept
    // blocks are not touched. A count of 0 or below clears the list.
    void SetCount(int32_t NewCount);
    // Blocks * 9,216 bytes.
    int64_t GetAllocatedSize() const;

    // Append every entry of Other, first to last or, with Reverse, last to
    // first (each entry plus Offset, or replaced by Transform's result).
    // Other may be this list: the entries it held when the call began are
    // appended once.
    void AddList(const TFastVectorList& Other, bool Reverse);
    void AddListWithOffset(const TFastVectorList& Other, const TVector3f& Offset, bool Reverse);
    void AddListTransformed(const TFastVectorList& Other, const TVectorTranform_function& Transform, bool Reverse);
    // d = Q - P, n = (-d.y, d.x, d.z); nothing when |n| <= 0.001, else n is
    // made unit length and P, n, Q, n are appended (two vertices, each
    // followed by its normal).
    void AddLineWithNormal(const TVector3f& P, const TVector3f& Q);
    // A drawn segment from A to B for the line previews: A, N, B, N with N
    // = (-(B.y - A.y), B.x - A.x, B.z - A.z) made unit length; nothing when
    // that length is 0.001 or less.
    void AddSegment(const TVector3f& A, const TVector3f& B) { AddLineWithNormal(A, B); }
    // The axis-aligned box of all entries (all zero for an empty list).
    TOutbox GetOutbox() const;

    // Lines (and with WithPoints a second pass as points), points,
    // triangles. An empty list draws nothing and changes no GL state.
    void Draw(bool WithPoints) const;
    void DrawPoints() const;
    void DrawTriangles() const;
    // (vertex, normal) pairs as written by AddLineWithNormal, as lines.
    void DrawWithNormals() const;
    // Colours: 4 bytes (RGBA) per entry, parallel to the list. Lighting is
    // off while drawing and back as it was afterwards; blending is left
    // enabled. Nothing for an empty list or without colours.
    void DrawColored(const uint8_t* Colors, GLenum Primitive) const;
    // Only entries First .. First + Count - 1 (colours indexed like the
    // list); nothing for an empty list or a range outside the list.
    void DrawRangeColored(int32_t First, int32_t Count, GLenum Primitive, const uint8_t* Colors) const;

    int32_t Count() const { return FCount; }
    int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }
    // The block as a vertex array (3 floats a vertex).
    const TVectorListArray* GetBlock(int32_t Index) const { return FBlocks[static_cast<size_t>(Index)].get(); }

private:
    TVector3f& Entry(int32_t Index) const
    {
        return (*FBlocks[static_cast<size_t>(Index / cVectorListBlockSize)])[static_cast<size_t>(
            Index % cVectorListBlockSize)];
    }
    int32_t BlockVertexCount(size_t Block) const
    {
        return Block + 1 == FBlocks.size() ? FFill : cVectorListBlockSize;
    }
    void DrawPlain(GLenum Primitive, bool WithPoints) const;

    std::vector<std::unique_ptr<TVectorListArray>> FBlocks;
    TVectorListArray* FCurrentBlock = nullptr;
    int32_t FCount = 0;
    int32_t FFill = cVectorListBlockSize;
};
