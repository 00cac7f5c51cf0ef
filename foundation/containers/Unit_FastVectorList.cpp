/*
 * Stores vectors in blocks and draws them straight from that memory with OpenGL client arrays.
 * Appending goes through AddAndGetAddress, which opens a block when the fill count reaches the
 * block size. That fill count also tells the draw methods how many entries of the last block to
 * use, so SetCount and Clear must keep it in step with the count. Drawing checks the entry points,
 * switches the client arrays, issues the calls for each block and switches the arrays off again.
 */
#include "foundation/containers/Unit_FastVectorList.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/Unit_Exception.h"
#include "render/Unit_OpenGL.h"

namespace {

constexpr int64_t cBlockBytes = static_cast<int64_t>(sizeof(TVectorListArray));
// The draw methods pass strides of 12 and 24 bytes as plain numbers, so padding inside a vector
// would make OpenGL read the wrong floats.
static_assert(cBlockBytes == 9216, "a block is 768 vectors of 12 bytes");

// Box growth on one axis; written so that a NaN replaces the minimum, as the
// math kit's box does.
void Grow(float& Min, float& Max, float V)
{
    // A comparison with NaN is false, so the negated test lets NaN in, and the next ordinary
    // number replaces it again. The plain test for the maximum ignores a NaN value.
    if (!(V >= Min))
        Min = V;
    if (V > Max)
        Max = V;
}

bool HaveArrayEntryPoints()
{
    return GL.glEnableClientState != nullptr && GL.glDisableClientState != nullptr &&
           GL.glVertexPointer != nullptr && GL.glDrawArrays != nullptr;
}

// Every client array off but the vertex array, and the colour or normal
// array when the draw uses it.
void BeginArrays(bool Colors, bool Normals)
{
    // An array left enabled by other drawing code would make glDrawArrays read through that code's
    // pointer, hence the explicit disabling of those not used here.
    if (Colors)
        GL.glEnableClientState(GL_COLOR_ARRAY);
    else
        GL.glDisableClientState(GL_COLOR_ARRAY);
    GL.glDisableClientState(GL_EDGE_FLAG_ARRAY);
    GL.glDisableClientState(GL_INDEX_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (Normals)
        GL.glEnableClientState(GL_NORMAL_ARRAY);
    else
        GL.glDisableClientState(GL_NORMAL_ARRAY);
    GL.glEnableClientState(GL_VERTEX_ARRAY);
}

void EndArrays(bool Colors, bool Normals)
{
    if (Colors)
        GL.glDisableClientState(GL_COLOR_ARRAY);
    if (Normals)
        GL.glDisableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_VERTEX_ARRAY);
}

bool HaveColorEntryPoints()
{
    return HaveArrayEntryPoints() && GL.glColorPointer != nullptr && GL.glPushAttrib != nullptr &&
           GL.glPopAttrib != nullptr && GL.glEnable != nullptr && GL.glDisable != nullptr;
}

void BeginColored()
{
    BeginArrays(true, false);
    // Must precede glDisable, so that the caller's lighting switch is what EndColored restores.
    // The lighting group does not include the blend switch, which is why blending stays on.
    GL.glPushAttrib(GL_LIGHTING_BIT);
    GL.glDisable(GL_LIGHTING);
    GL.glEnable(GL_BLEND);
}

void EndColored()
{
    GL.glPopAttrib();
    EndArrays(true, false);
}

} // namespace

TFastVectorList::~TFastVectorList() { Clear(); }

void TFastVectorList::Clear()
{
    FBlocks.clear();
    FCurrentBlock = nullptr;
    FCount = 0;
    // A full fill count with no block makes the next append allocate one, so the null current
    // block is never written through.
    FFill = cVectorListBlockSize;
}

TVector3f* TFastVectorList::AddAndGetAddress(const TVector3f& V)
{
    // The 769th entry finds the fill count at 768 and opens the second block. Growing FBlocks
    // moves only the owning pointers, so addresses handed out earlier stay good.
    if (FFill >= cVectorListBlockSize) {
        FBlocks.push_back(std::make_unique<TVectorListArray>());
        FCurrentBlock = FBlocks.back().get();
        FFill = 0;
    }
    TVector3f* slot = &(*FCurrentBlock)[static_cast<size_t>(FFill)];
    *slot = V;
    ++FFill;
    ++FCount;
    return slot;
}

void TFastVectorList::Add(const TVector3f& V) { AddAndGetAddress(V); }

void TFastVectorList::GetVector(int32_t Index, TVector3f& V) const
{
    if (Index < 0 || Index >= FCount)
        throw Exception("invalid array index");
    V = Entry(Index);
}

void TFastVectorList::SetVector(int32_t Index, const TVector3f& V)
{
    if (Index < 0 || Index >= FCount)
        throw Exception("invalid array index");
    Entry(Index) = V;
}

void TFastVectorList::GetLast(TVector3f& V) const
{
    V = FCount > 0 ? Entry(FCount - 1) : TVector3f{0.0f, 0.0f, 0.0f};
}

void TFastVectorList::SetCount(int32_t NewCount)
{
    if (NewCount <= 0) {
        Clear();
        return;
    }
    // Rounds up: 768 entries need 1 block and 769 need 2. The sum is 64-bit because a count near
    // the int32_t limit would overflow.
    const size_t needed =
        static_cast<size_t>((static_cast<int64_t>(NewCount) + cVectorListBlockSize - 1) / cVectorListBlockSize);
    while (FBlocks.size() < needed) {
        FBlocks.push_back(std::make_unique<TVectorListArray>());
        FCurrentBlock = FBlocks.back().get();
    }
    // At least one block is needed here, so back() is valid after each pop.
    while (FBlocks.size() > needed) {
        FBlocks.pop_back();
        FCurrentBlock = FBlocks.back().get();
    }
    FCount = NewCount;
    FFill = NewCount % cVectorListBlockSize;
    // A count of 1536 leaves remainder 0 although its last block is full. Keeping 0 would draw
    // nothing from that block and let the next append overwrite its start.
    if (FFill == 0)
        FFill = cVectorListBlockSize;
}

int64_t TFastVectorList::GetAllocatedSize() const { return static_cast<int64_t>(FBlocks.size()) * cBlockBytes; }

void TFastVectorList::AddList(const TFastVectorList& Other, bool Reverse)
{
    // The count is taken once, because appending a list to itself raises FCount during the loop.
    // The entry references stay valid meanwhile, as blocks do not move.
    const int32_t n = Other.FCount;
    for (int32_t i = 0; i < n; ++i)
        Add(Other.Entry(Reverse ? n - 1 - i : i));
}

void TFastVectorList::AddListWithOffset(const TFastVectorList& Other, const TVector3f& Offset, bool Reverse)
{
    const int32_t n = Other.FCount;
    for (int32_t i = 0; i < n; ++i) {
        const TVector3f& v = Other.Entry(Reverse ? n - 1 - i : i);
        Add({v.x + Offset.x, v.y + Offset.y, v.z + Offset.z});
    }
}

void TFastVectorList::AddListTransformed(const TFastVectorList& Other, const TVectorTranform_function& Transform,
                                         bool Reverse)
{
    const int32_t n = Other.FCount;
    for (int32_t i = 0; i < n; ++i) {
        // The transform takes the entry by reference; it works on a copy so
        // that it cannot change the source list.
        TVector3f v = Other.Entry(Reverse ? n - 1 - i : i);
        // An empty Transform appends the entries unchanged.
        Add(Transform ? Transform(v) : v);
    }
}

void TFastVectorList::AddLineWithNormal(const TVector3f& P, const TVector3f& Q)
{
    const TVector3f d{Q.x - P.x, Q.y - P.y, Q.z - P.z};
    // This turns d by 90 degrees in the xy plane and keeps its length. From (0, 0, 0) to (3, 4, 0)
    // it gives (-4, 3, 0), length 5, and so the unit normal (-0.8, 0.6, 0).
    TVector3f n{-d.y, d.x, d.z};
    const double len = std::sqrt(static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y +
                                 static_cast<double>(n.z) * n.z);
    // Written as a negation so that a NaN length is rejected too.
    if (!(len > 0.001))
        return;
    n = {static_cast<float>(n.x / len), static_cast<float>(n.y / len), static_cast<float>(n.z / len)};
    Add(P);
    Add(n);
    Add(Q);
    Add(n);
}

TOutbox TFastVectorList::GetOutbox() const
{
    TOutbox box{};
    for (int32_t i = 0; i < FCount; ++i) {
        const TVector3f& v = Entry(i);
        // The first entry seeds both corners; growing from the zeroed box would wrongly include
        // the origin.
        if (i == 0) {
            box.Min = {v.x, v.y, v.z, 0.0f};
            box.Max = {v.x, v.y, v.z, 0.0f};
            continue;
        }
        Grow(box.Min.x, box.Max.x, v.x);
        Grow(box.Min.y, box.Max.y, v.y);
        Grow(box.Min.z, box.Max.z, v.z);
    }
    return box;
}

void TFastVectorList::DrawPlain(GLenum Primitive, bool WithPoints) const
{
    if (FCount == 0 || !HaveArrayEntryPoints())
        return;
    BeginArrays(false, false);
    // Each block starts its primitives afresh. As 768 divides by 2 and 3, separate lines and
    // triangles counted from entry 0 never straddle two blocks, but a strip or loop would be
    // broken there.
    for (size_t b = 0; b < FBlocks.size(); ++b) {
        const GLsizei n = BlockVertexCount(b);
        GL.glVertexPointer(3, GL_FLOAT, 12, FBlocks[b]->data());
        GL.glDrawArrays(Primitive, 0, n);
        if (WithPoints)
            GL.glDrawArrays(GL_POINTS, 0, n);
    }
    EndArrays(false, false);
}

void TFastVectorList::Draw(bool WithPoints) const { DrawPlain(GL_LINES, WithPoints); }

void TFastVectorList::DrawPoints() const { DrawPlain(GL_POINTS, false); }

void TFastVectorList::DrawTriangles() const { DrawPlain(GL_TRIANGLES, false); }

void TFastVectorList::DrawWithNormals() const
{
    if (FCount == 0 || !HaveArrayEntryPoints() || GL.glNormalPointer == nullptr)
        return;
    BeginArrays(false, true);
    for (size_t b = 0; b < FBlocks.size(); ++b) {
        const TVector3f* block = FBlocks[b]->data();
        GL.glVertexPointer(3, GL_FLOAT, 24, block);
        GL.glNormalPointer(GL_FLOAT, 24, reinterpret_cast<const uint8_t*>(block) + 12);
        // Two entries make one vertex, so 8 entries give 4 vertices and 2 lines. The even block
        // size keeps a vertex and its normal in the same block.
        GL.glDrawArrays(GL_LINES, 0, BlockVertexCount(b) / 2);
    }
    EndArrays(false, true);
}

void TFastVectorList::DrawColored(const uint8_t* Colors, GLenum Primitive) const
{
    if (FCount == 0 || Colors == nullptr || !HaveColorEntryPoints())
        return;
    BeginColored();
    for (size_t b = 0; b < FBlocks.size(); ++b) {
        GL.glVertexPointer(3, GL_FLOAT, 12, FBlocks[b]->data());
        // Colours form one unbroken array, so the second block's begin at byte 3072.
        GL.glColorPointer(4, GL_UNSIGNED_BYTE, 4, Colors + b * 4 * cVectorListBlockSize);
        GL.glDrawArrays(Primitive, 0, BlockVertexCount(b));
    }
    EndColored();
}

void TFastVectorList::DrawRangeColored(int32_t First, int32_t Count, GLenum Primitive, const uint8_t* Colors) const
{
    if (FCount == 0 || First < 0 || Count <= 0 || static_cast<int64_t>(First) + Count > FCount ||
        Colors == nullptr || !HaveColorEntryPoints())
        return;
    BeginColored();
    const int64_t end = static_cast<int64_t>(First) + Count;
    for (size_t b = 0; b < FBlocks.size(); ++b) {
        const int64_t e = static_cast<int64_t>(b) * cVectorListBlockSize;
        // Clips the range to this block, in positions relative to its start e. First 700 and Count
        // 200 give 700 to 768 in the first block and 0 to 132 in the second, 68 + 132 = 200
        // entries. A range that crosses a block boundary needs an even First for whole lines, or
        // one divisible by 3 for whole triangles.
        const int64_t lo = std::max<int64_t>(First - e, 0);
        const int64_t hi = std::min<int64_t>(end - e, BlockVertexCount(b));
        if (lo >= hi)
            continue;
        GL.glVertexPointer(3, GL_FLOAT, 12, FBlocks[b]->data() + lo);
        GL.glColorPointer(4, GL_UNSIGNED_BYTE, 4, Colors + (e + lo) * 4);
        GL.glDrawArrays(Primitive, 0, static_cast<GLsizei>(hi - lo));
    }
    EndColored();
}
