// The float vector list: blocks of 768 entries, appending, bounds checks,
// and drawing in one batch per block (checked on the recording GL table).

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FastVectorList.h"
#include "render/Unit_OpenGLRecorder.h"

namespace {

TVector3f V(float X, float Y, float Z) { return {X, Y, Z}; }

// Compares exactly, without a tolerance. That works because the expected values are whole numbers
// or halves small enough for a float to hold without rounding; unit normals that do round are
// checked with EXPECT_FLOAT_EQ instead.
void ExpectVector(const TVector3f& A, const TVector3f& B)
{
    EXPECT_EQ(A.x, B.x);
    EXPECT_EQ(A.y, B.y);
    EXPECT_EQ(A.z, B.z);
}

// Entry i is (i, 2i, -i).
void Fill(TFastVectorList& L, int N)
{
    for (int i = 0; i < N; ++i)
        L.Add(V(float(i), float(2 * i), float(-i)));
}

// Reads the list back through GetVector, so entries that span several blocks arrive as one flat
// vector in index order.
std::vector<TVector3f> Entries(const TFastVectorList& L)
{
    std::vector<TVector3f> out;
    for (int32_t i = 0; i < L.Count(); ++i) {
        TVector3f v;
        L.GetVector(i, v);
        out.push_back(v);
    }
    return out;
}

// The draw calls of a recording: (primitive, first, count) and the vertex
// pointer set before each.
struct TBatch {
    GLenum Primitive;
    int First;
    int Count;
    // The pointers and the stride are those in force when the draw call was made, not arguments of
    // the draw itself.
    const void* Vertices;
    int Stride;
    // Stays null when no glColorPointer call came before the draw in the recording.
    const void* Colors;
};

// Replays the recording in order and remembers the latest pointers, as GL itself does. A
// glDrawArrays call then takes whatever was set last, so two draws after one glVertexPointer share
// the same Vertices value.
std::vector<TBatch> Batches(const TOpenGLRecorder& Rec)
{
    std::vector<TBatch> out;
    const void* vertices = nullptr;
    const void* colors = nullptr;
    int stride = 0;
    for (const TGLRecordedCall& c : Rec.Calls) {
        if (c.Name == "glVertexPointer") {
            vertices = c.Pointers[0];
            // Args holds the arguments other than pointers: size, type and stride. The stride is
            // therefore at index 2, and the address is in Pointers.
            stride = int(c.Args[2]);
        } else if (c.Name == "glColorPointer") {
            colors = c.Pointers[0];
        } else if (c.Name == "glDrawArrays") {
            out.push_back({GLenum(c.Args[0]), int(c.Args[1]), int(c.Args[2]), vertices, stride, colors});
        }
    }
    return out;
}

// Turns the client state calls into a short text in call order, for example "+V -V " for enabling
// and later disabling the vertex array. One string comparison then covers which arrays were
// switched, in which direction and in what order. Each item ends in a space, so the expected texts
// do too.
std::string ClientStates(const TOpenGLRecorder& Rec)
{
    std::string s;
    for (const TGLRecordedCall& c : Rec.Calls) {
        if (c.Name != "glEnableClientState" && c.Name != "glDisableClientState")
            continue;
        s += c.Name == "glEnableClientState" ? '+' : '-';
        switch (GLenum(c.Args[0])) {
        case GL_VERTEX_ARRAY: s += "V"; break;
        case GL_NORMAL_ARRAY: s += "N"; break;
        case GL_COLOR_ARRAY: s += "C"; break;
        case GL_EDGE_FLAG_ARRAY: s += "E"; break;
        case GL_INDEX_ARRAY: s += "I"; break;
        case GL_TEXTURE_COORD_ARRAY: s += "T"; break;
        // An array kind not listed above still leaves a mark, so an unexpected call makes the
        // comparison fail instead of passing unnoticed.
        default: s += "?"; break;
        }
        s += ' ';
    }
    return s;
}

} // namespace

// An empty list has no block, yet the queries must still answer: GetLast and GetOutbox give zeros,
// and the draw methods must not touch GL at all, not even to switch client states.
TEST(FastVectorList, EmptyList)
{
    TFastVectorList l;
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.GetAllocatedSize(), 0);
    // Starts with nonzero values so that the zeros expected below prove that GetLast writes its
    // argument instead of leaving it alone.
    TVector3f last{9, 9, 9};
    l.GetLast(last);
    ExpectVector(last, V(0, 0, 0));
    const TOutbox box = l.GetOutbox();
    ExpectVector({box.Min.x, box.Min.y, box.Min.z}, V(0, 0, 0));
    ExpectVector({box.Max.x, box.Max.y, box.Max.z}, V(0, 0, 0));

    TOpenGLRecorder rec;
    const uint8_t colors[4] = {1, 2, 3, 4};
    l.Draw(true);
    l.DrawPoints();
    l.DrawTriangles();
    l.DrawWithNormals();
    l.DrawColored(colors, GL_POINTS);
    EXPECT_TRUE(rec.Calls.empty());
}

// 1600 entries fill two blocks of 768 and put 64 into a third. A block is allocated whole, at 768
// entries of 12 bytes, which gives 9216 bytes each even for the partly used last one.
TEST(FastVectorList, AddGetAndSetAcrossBlocks)
{
    TFastVectorList l;
    Fill(l, 1600);
    EXPECT_EQ(l.Count(), 1600);
    EXPECT_EQ(l.BlockCount(), 3);
    EXPECT_EQ(l.GetAllocatedSize(), 3 * 9216);
    // These are the first and last used index of each block. An error in splitting an index into
    // block and offset shows first at steps such as 767 to 768.
    for (int i : {0, 767, 768, 1535, 1536, 1599}) {
        TVector3f v;
        l.GetVector(i, v);
        ExpectVector(v, V(float(i), float(2 * i), float(-i)));
    }
    l.SetVector(768, V(-1, -2, -3));
    TVector3f v;
    l.GetVector(768, v);
    ExpectVector(v, V(-1, -2, -3));
    l.GetLast(v);
    ExpectVector(v, V(1599, 3198, -1599));
}

// The limit is the count, not the room in the block: index 5 lies inside the allocated block of
// 768 but past the five entries, so it must raise. INT_MIN and INT_MAX cover the ends of the index
// type. Reading and writing have to reject the same indexes with the same text.
TEST(FastVectorList, IndexOutsideTheListRaises)
{
    TFastVectorList l;
    Fill(l, 5);
    for (int32_t i : {-1, 5, 6, INT_MIN, INT_MAX}) {
        TVector3f v;
        try {
            l.GetVector(i, v);
            ADD_FAILURE() << "GetVector " << i;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "invalid array index");
        }
        try {
            l.SetVector(i, v);
            ADD_FAILURE() << "SetVector " << i;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "invalid array index");
        }
    }
    TFastVectorList empty;
    TVector3f v;
    EXPECT_THROW(empty.GetVector(0, v), Exception);
}

// Growth adds blocks and must not move existing ones, because callers keep the pointers from
// AddAndGetAddress. The 10002 entries need 14 blocks, so the list grows many times after the two
// addresses were taken. Writing through the second pointer and reading entry 1 shows that it still
// points into the list and not at a stale copy.
TEST(FastVectorList, AddressesStayValidWhileTheListGrows)
{
    TFastVectorList l;
    TVector3f* first = l.AddAndGetAddress(V(1, 2, 3));
    TVector3f* second = l.AddAndGetAddress(V(4, 5, 6));
    Fill(l, 10000);
    ExpectVector(*first, V(1, 2, 3));
    ExpectVector(*second, V(4, 5, 6));
    *second = V(7, 8, 9);
    TVector3f v;
    l.GetVector(1, v);
    ExpectVector(v, V(7, 8, 9));
}

// Walks one list through growing, shrinking and clearing. The steps build on each other: the
// values expected after a shrink are those left by the calls before it.
TEST(FastVectorList, SetCount)
{
    TFastVectorList l;
    Fill(l, 10);
    // Growing into new blocks gives zero entries.
    l.SetCount(2000);
    EXPECT_EQ(l.Count(), 2000);
    // 2000 entries lie between two blocks (1536) and three blocks (2304), so three are needed.
    EXPECT_EQ(l.BlockCount(), 3);
    TVector3f v;
    l.GetVector(1999, v);
    ExpectVector(v, V(0, 0, 0));
    // Entries that existed before the growth keep their values.
    l.GetVector(9, v);
    ExpectVector(v, V(9, 18, -9));
    // Shrinking frees blocks; entries of the kept block come back as they
    // were.
    l.SetCount(5);
    EXPECT_EQ(l.BlockCount(), 1);
    EXPECT_EQ(l.GetAllocatedSize(), 9216);
    l.SetCount(8);
    l.GetVector(7, v);
    ExpectVector(v, V(7, 14, -7));
    // A multiple of the block size: the next Add starts a new block.
    l.SetCount(768);
    l.Add(V(1, 1, 1));
    EXPECT_EQ(l.Count(), 769);
    EXPECT_EQ(l.BlockCount(), 2);
    l.GetVector(768, v);
    ExpectVector(v, V(1, 1, 1));
    // Shrinking into the first block and adding appends at the new end.
    l.SetCount(3);
    l.Add(V(5, 5, 5));
    l.GetVector(3, v);
    ExpectVector(v, V(5, 5, 5));
    EXPECT_EQ(l.Count(), 4);
    l.SetCount(0);
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.BlockCount(), 0);
    // A negative count is treated as zero and raises nothing.
    l.SetCount(-3);
    EXPECT_EQ(l.Count(), 0);
}

// Checks the three ways of appending one list to another, each forwards and in reverse. With
// Reverse set and k = 0, i is 2: the plain copy holds (2, 4, -2), the one with offset (2.5, 3, 8)
// and the transformed one (-2, 4, 2).
TEST(FastVectorList, AppendingLists)
{
    TFastVectorList a;
    Fill(a, 3);
    struct TCase {
        bool Reverse;
        std::vector<int> Order;
    };
    for (const TCase& c : {TCase{false, {0, 1, 2}}, TCase{true, {2, 1, 0}}}) {
        TFastVectorList plain, offset, transformed;
        // Only this target has an entry beforehand, to show that appending goes after existing
        // entries. That is why plain is read at k + 1 and the others at k.
        plain.Add(V(100, 100, 100));
        plain.AddList(a, c.Reverse);
        offset.AddListWithOffset(a, V(0.5f, -1, 10), c.Reverse);
        transformed.AddListTransformed(
            a, [](TVector3f& P) { return V(P.z, P.y, P.x); }, c.Reverse);
        ASSERT_EQ(plain.Count(), 4);
        ASSERT_EQ(offset.Count(), 3);
        ASSERT_EQ(transformed.Count(), 3);
        for (int k = 0; k < 3; ++k) {
            const float i = float(c.Order[size_t(k)]);
            TVector3f v;
            plain.GetVector(k + 1, v);
            ExpectVector(v, V(i, 2 * i, -i));
            offset.GetVector(k, v);
            ExpectVector(v, V(i + 0.5f, 2 * i - 1, -i + 10));
            transformed.GetVector(k, v);
            ExpectVector(v, V(-i, 2 * i, i));
        }
    }
}

// Source and target are the same list, so the number of entries to copy has to be fixed before the
// first one is added; otherwise the loop would chase its own growing end. With 767 entries one
// slot of the first block is free, so the copy also crosses into a second block while the source
// is being read. In reverse, index 767 receives old entry 766 and the last index, 1533, receives
// entry 0.
TEST(FastVectorList, AppendingAListToItselfCopiesWhatItHeld)
{
    TFastVectorList l;
    Fill(l, 767);
    l.AddList(l, true);
    ASSERT_EQ(l.Count(), 2 * 767);
    TVector3f v;
    l.GetVector(767, v);
    ExpectVector(v, V(766, 1532, -766));
    l.GetVector(2 * 767 - 1, v);
    ExpectVector(v, V(0, 0, 0));
}

// A line is stored as four entries: start point, normal, end point and the same normal again.
// DrawWithNormals relies on this alternation of point and normal.
TEST(FastVectorList, LineWithNormal)
{
    TFastVectorList l;
    l.AddLineWithNormal(V(0, 0, 0), V(1, 0, 0));
    const std::vector<TVector3f> e = Entries(l);
    ASSERT_EQ(e.size(), 4u);
    ExpectVector(e[0], V(0, 0, 0));
    ExpectVector(e[1], V(0, 1, 0));
    ExpectVector(e[2], V(1, 0, 0));
    ExpectVector(e[3], V(0, 1, 0));

    // n = (-d.y, d.x, d.z), scaled to unit length.
    l.Clear();
    // The difference is (0, 3, 4), so n is (-3, 0, 4) with length 5, which scales to (-0.6, 0,
    // 0.8).
    l.AddLineWithNormal(V(1, 1, 1), V(1, 4, 5));
    ASSERT_EQ(l.Count(), 4);
    TVector3f n;
    l.GetVector(1, n);
    EXPECT_FLOAT_EQ(n.x, -0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.0f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);

    // Segments whose normal is not longer than 0.001 add nothing.
    l.Clear();
    l.AddLineWithNormal(V(0, 0, 0), V(0, 0, 0.0005f));
    // Two equal points give a normal of length zero, which could not be scaled to unit length.
    l.AddLineWithNormal(V(2, 2, 2), V(2, 2, 2));
    // Each component is 0.0006, so the length is about 0.00085. It is the length that stays below
    // the limit, and a sum of the components (0.0012) would not.
    l.AddLineWithNormal(V(0, 0, 0), V(0.0006f, 0.0006f, 0));
    EXPECT_EQ(l.Count(), 0);
}

// The limits are taken for each component separately, so a corner of the box need not be an entry:
// the minimum (-4, -1, -7) combines values from all three.
TEST(FastVectorList, Outbox)
{
    TFastVectorList l;
    l.Add(V(3, -1, 2));
    l.Add(V(-4, 5, 2));
    l.Add(V(0, 0, -7));
    const TOutbox box = l.GetOutbox();
    ExpectVector({box.Min.x, box.Min.y, box.Min.z}, V(-4, -1, -7));
    ExpectVector({box.Max.x, box.Max.y, box.Max.z}, V(3, 5, 2));
    EXPECT_EQ(box.Min.w, 0.0f);
    EXPECT_EQ(box.Max.w, 0.0f);
}

// With 769 entries the second block holds a single one, the smallest case that needs two batches.
// Each block gets one glVertexPointer call, even when lines and points are both drawn from it, and
// the client states are set up once around all batches.
TEST(FastVectorList, SevenHundredSixtyNineEntriesDrawInTwoBatches)
{
    TFastVectorList l;
    Fill(l, 769);
    struct TCase {
        const char* What;
        // The lambdas capture nothing, so they convert to plain function pointers and the four
        // draw methods can share one table.
        void (*Draw)(const TFastVectorList&);
        std::vector<GLenum> PerBlock;
    };
    const TCase cases[] = {
        {"Draw", [](const TFastVectorList& L) { L.Draw(false); }, {GL_LINES}},
        {"Draw with points", [](const TFastVectorList& L) { L.Draw(true); }, {GL_LINES, GL_POINTS}},
        {"DrawPoints", [](const TFastVectorList& L) { L.DrawPoints(); }, {GL_POINTS}},
        {"DrawTriangles", [](const TFastVectorList& L) { L.DrawTriangles(); }, {GL_TRIANGLES}},
    };
    for (const TCase& c : cases) {
        TOpenGLRecorder rec;
        c.Draw(l);
        // The other arrays are switched off before the vertex array goes on, so an array left
        // enabled by earlier drawing is not read. The vertex array is switched off again at the
        // end.
        EXPECT_EQ(ClientStates(rec), "-C -E -I -T -N +V -V ") << c.What;
        EXPECT_EQ(rec.Count("glVertexPointer"), 2) << c.What;
        const std::vector<TBatch> b = Batches(rec);
        ASSERT_EQ(b.size(), 2 * c.PerBlock.size()) << c.What;
        for (size_t k = 0; k < b.size(); ++k) {
            // The draws are grouped by block. With lines and points, k = 0 and 1 belong to block 0
            // and k = 2 and 3 to block 1, while k modulo 2 selects the primitive.
            const size_t block = k / c.PerBlock.size();
            EXPECT_EQ(b[k].Primitive, c.PerBlock[k % c.PerBlock.size()]) << c.What;
            EXPECT_EQ(b[k].First, 0);
            EXPECT_EQ(b[k].Count, block == 0 ? 768 : 1) << c.What;
            // The pointer is moved to the start of each block, which is why First stays 0 in both
            // batches.
            EXPECT_EQ(b[k].Vertices, l.GetBlock(int32_t(block))->data()) << c.What;
            EXPECT_EQ(b[k].Stride, 12);
        }
    }
}

// 200 lines give 800 entries, 768 in the first block and 32 in the second. An entry pair is one
// vertex, so the batches draw 384 and 16 vertices. The block size is a multiple of four, so no
// line is split between two blocks as long as the list holds nothing but such lines.
TEST(FastVectorList, DrawWithNormalsUsesInterleavedPairs)
{
    TFastVectorList l;
    for (int i = 0; i < 200; ++i)
        l.AddLineWithNormal(V(0, 0, float(i)), V(1, 0, float(i)));
    ASSERT_EQ(l.Count(), 800);
    TOpenGLRecorder rec;
    l.DrawWithNormals();
    EXPECT_EQ(ClientStates(rec), "-C -E -I -T +N +V -N -V ");
    const auto normals = rec.Named("glNormalPointer");
    ASSERT_EQ(normals.size(), 2u);
    const std::vector<TBatch> b = Batches(rec);
    ASSERT_EQ(b.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        const auto* block = reinterpret_cast<const uint8_t*>(l.GetBlock(int32_t(k))->data());
        EXPECT_EQ(b[k].Vertices, block);
        // One vertex is a point and its normal, 12 bytes each, so both pointers step by 24 and the
        // normals start 12 bytes into the block.
        EXPECT_EQ(b[k].Stride, 24);
        // glNormalPointer has no size argument, so here the stride is at index 1 and not at 2 as
        // for the vertex pointer.
        EXPECT_EQ(normals[k].Args, std::vector<double>({GL_FLOAT, 24}));
        EXPECT_EQ(normals[k].Pointers[0], block + 12);
        EXPECT_EQ(b[k].Primitive, GLenum(GL_LINES));
    }
    EXPECT_EQ(b[0].Count, 384);
    EXPECT_EQ(b[1].Count, 16);
}

// Colours are a flat array of four bytes per entry, whereas the entries are in blocks. The colour
// pointer must therefore advance with each block: the second batch starts at 768 * 4 = 3072 bytes
// and draws the remaining 232 entries.
TEST(FastVectorList, DrawColoredSwitchesLightingAndColours)
{
    TFastVectorList l;
    Fill(l, 1000);
    std::vector<uint8_t> colors(4 * 1000, 7);
    TOpenGLRecorder rec;
    l.DrawColored(colors.data(), GL_LINE_STRIP);
    EXPECT_EQ(ClientStates(rec), "+C -E -I -T -N +V -C -V ");
    const auto push = rec.Named("glPushAttrib");
    ASSERT_EQ(push.size(), 1u);
    // The lighting group holds the lighting switch, so popping it gives the caller back the
    // previous setting.
    EXPECT_EQ(push[0].Args[0], GL_LIGHTING_BIT);
    EXPECT_EQ(rec.Count("glPopAttrib"), 1);
    // Blending is still on after the call. The pushed lighting group does not cover it, so the pop
    // does not reset it.
    EXPECT_EQ(rec.Enabled.count(GL_BLEND), 1u);
    const auto disables = rec.Named("glDisable");
    ASSERT_EQ(disables.size(), 1u);
    EXPECT_EQ(disables[0].Args[0], GL_LIGHTING);
    // The attribute group is pushed before lighting goes off and popped
    // after the last batch.
    const std::vector<std::string> names = rec.Names();
    // Gives the position of the first call with this name, or the number of calls if there is
    // none. The counts checked above rule out the second case for the push, pop and disable calls.
    auto at = [&](const char* N) { return std::find(names.begin(), names.end(), N) - names.begin(); };
    // Converts a reverse search into a forward index. With ten calls and the last draw at index 7,
    // the search stops two steps from the back, rend minus that is 8, and subtracting one gives 7.
    const auto lastDraw = names.rend() - std::find(names.rbegin(), names.rend(), "glDrawArrays") - 1;
    EXPECT_LT(at("glPushAttrib"), at("glDisable"));
    EXPECT_LT(at("glDisable"), at("glDrawArrays"));
    EXPECT_GT(at("glPopAttrib"), lastDraw);

    const std::vector<TBatch> b = Batches(rec);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].Colors, colors.data());
    EXPECT_EQ(b[1].Colors, colors.data() + 3072);
    EXPECT_EQ(b[0].Count, 768);
    EXPECT_EQ(b[1].Count, 232);
    EXPECT_EQ(b[1].Primitive, GLenum(GL_LINE_STRIP));
    const auto cp = rec.Named("glColorPointer");
    ASSERT_EQ(cp.size(), 2u);
    EXPECT_EQ(cp[0].Args, std::vector<double>({4, GL_UNSIGNED_BYTE, 4}));

    // Without colours nothing is drawn.
    rec.Clear();
    l.DrawColored(nullptr, GL_POINTS);
    EXPECT_TRUE(rec.Calls.empty());
}

// The range covers entries 700 to 799: 68 are left in the first block and 32 follow in the second.
// The vertex pointer is offset within its block, while the colour pointer is offset by the index
// in the whole list, so the second batch uses offset 0 for one and 768 * 4 for the other.
TEST(FastVectorList, DrawRangeColoredAcrossABlockBoundary)
{
    TFastVectorList l;
    Fill(l, 1000);
    std::vector<uint8_t> colors(4 * 1000);
    TOpenGLRecorder rec;
    l.DrawRangeColored(700, 100, GL_POINTS, colors.data());
    const std::vector<TBatch> b = Batches(rec);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].Vertices, l.GetBlock(0)->data() + 700);
    EXPECT_EQ(b[0].Colors, colors.data() + 700 * 4);
    EXPECT_EQ(b[0].First, 0);
    EXPECT_EQ(b[0].Count, 68);
    EXPECT_EQ(b[1].Vertices, l.GetBlock(1)->data());
    EXPECT_EQ(b[1].Colors, colors.data() + 768 * 4);
    EXPECT_EQ(b[1].Count, 32);
    EXPECT_EQ(ClientStates(rec), "+C -E -I -T -N +V -C -V ");

    // A range inside the last block only.
    rec.Clear();
    l.DrawRangeColored(990, 10, GL_POINTS, colors.data());
    const std::vector<TBatch> c = Batches(rec);
    ASSERT_EQ(c.size(), 1u);
    // Entry 990 is the one at offset 990 - 768 = 222 in the second block.
    EXPECT_EQ(c[0].Vertices, l.GetBlock(1)->data() + 222);
    EXPECT_EQ(c[0].Count, 10);
}

// An invalid range is dropped whole, not cut to fit: 995 with 6 entries ends one past the 1000 and
// draws nothing. The INT_MAX cases make first plus count exceed 32 bits, so a range check on a
// plain 32-bit sum could overflow and let them through.
TEST(FastVectorList, DrawRangeColoredIgnoresInvalidRanges)
{
    TFastVectorList l;
    Fill(l, 1000);
    std::vector<uint8_t> colors(4 * 1000);
    struct TCase {
        int32_t First, Count;
    };
    for (const TCase& c : {TCase{-1, 10}, TCase{0, 0}, TCase{5, -3}, TCase{995, 6}, TCase{1000, 1},
                           TCase{INT_MAX, INT_MAX}, TCase{10, INT_MAX}}) {
        TOpenGLRecorder rec;
        l.DrawRangeColored(c.First, c.Count, GL_POINTS, colors.data());
        EXPECT_TRUE(rec.Calls.empty()) << c.First << " " << c.Count;
    }
    TFastVectorList empty;
    TOpenGLRecorder rec;
    empty.DrawRangeColored(0, 1, GL_POINTS, colors.data());
    EXPECT_TRUE(rec.Calls.empty());
}

// With the draw entry point missing, not even client states or attributes may change, so the check
// has to come before the first GL call.
TEST(FastVectorList, DrawingWithoutEntryPointsDoesNothing)
{
    TFastVectorList l;
    Fill(l, 10);
    TOpenGLRecorder rec;
    // Cleared after the recorder is built, so that only this entry point is missing and other
    // calls would still be recorded.
    GL.glDrawArrays = nullptr;
    l.Draw(true);
    l.DrawWithNormals();
    std::vector<uint8_t> colors(40);
    l.DrawColored(colors.data(), GL_POINTS);
    EXPECT_TRUE(rec.Calls.empty());
}
