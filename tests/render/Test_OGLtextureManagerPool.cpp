// The texture manager keeps its records in its element pool: a record per
// texture with id, name, kind, GL name and count; a texture that goes gives
// its record back for the next one; the GL texture goes with the last
// release or with the manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/Unit_OGLtextureManager.h"
#include "tests/render/GLTextureStubs.h"

namespace {

// 64 bytes, enough for 4 x 4 pixels of four bytes. Smaller textures use the same array, and its
// contents are not checked.
const uint8_t cPixels[4 * 4 * 4] = {};

} // namespace

TEST(OGLtextureManagerPool, EachTextureHasAPooledRecord)
{
    // Declared before the manager and so destroyed after it: the manager's destructor still
    // deletes GL textures and needs the stubs in place.
    gltest::TTextureStubs stubs;
    TOGLtextureManager tm;
    EXPECT_EQ(tm.GetInfoHeap().BlockSize(), 32);
    EXPECT_EQ(tm.GetInfoHeap().BlockListGrowth(), 32);
    EXPECT_EQ(tm.GetInfoHeap().FreeListGrowth(), 10);
    // The pool takes no block until the first texture is made.
    EXPECT_EQ(tm.GetInfoHeap().BlockCount(), 0);
    const int32_t a = tm.CreateTexture("first", 4, 4, cPixels, sizeof cPixels);
    // A 2 x 2 texture needs 16 bytes; passing all 64 is accepted, as only too few are refused.
    const int32_t b = tm.CreateTexture("second", 2, 2, cPixels, sizeof cPixels);
    ASSERT_EQ(a, 1);
    ASSERT_EQ(b, 2);
    EXPECT_EQ(tm.GetInfoHeap().BlockCount(), 1);
    // Two of the block's 32 records are in use.
    EXPECT_EQ(tm.GetInfoHeap().CurrentRemaining(), 30);
    const TOGLtexInfo* ia = tm.FindTextureInfo(a);
    const TOGLtexInfo* ib = tm.FindTextureInfo(b);
    ASSERT_NE(ia, nullptr);
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(ia->ID, a);
    EXPECT_EQ(GetOGLtexName(ia->Name), "first");
    EXPECT_EQ(GetOGLtexName(ib->Name), "second");
    EXPECT_EQ(ia->TexType, ttTexture2D);
    EXPECT_EQ(ia->GLName, tm.GetGLTextureName(a));
    EXPECT_NE(ia->GLName, ib->GLName);
    EXPECT_TRUE(tm.AcquireTexture(a));
    // Creation counts as the first use, so one acquire makes two.
    EXPECT_EQ(ia->RefCount, 2);
    EXPECT_EQ(tm.FindTextureInfo(99), nullptr);
    // Refused uploads take no record.
    EXPECT_EQ(tm.CreateTexture("short", 4, 4, cPixels, sizeof cPixels - 1), 0);
    // The short upload had 63 of the 64 bytes it needed. An unchanged remainder together with an
    // empty free list shows that no record was taken and then given back.
    EXPECT_EQ(tm.GetInfoHeap().CurrentRemaining(), 30);
    EXPECT_EQ(tm.GetInfoHeap().FreeCount(), 0);
}

TEST(OGLtextureManagerPool, ReleasedRecordServesTheNextTexture)
{
    gltest::TTextureStubs stubs;
    // The list is shared between tests, so names left by an earlier one must go first.
    gltest::DeletedTextureNames.clear();
    TOGLtextureManager tm;
    const int32_t a = tm.CreateTexture("a", 1, 1, cPixels, 4);
    const int32_t b = tm.CreateTexture("b", 1, 1, cPixels, 4);
    const TOGLtexInfo* ia = tm.FindTextureInfo(a);
    // Fetched now because the id can no longer be looked up after the last release.
    const uint32_t nameA = tm.GetGLTextureName(a);
    tm.AcquireTexture(a);
    tm.ReleaseTexture(a);
    // One of two uses is gone, so both the record and the GL texture must still be there.
    EXPECT_EQ(tm.GetInfoHeap().FreeCount(), 0);
    EXPECT_TRUE(gltest::DeletedTextureNames.empty());
    tm.ReleaseTexture(a);
    EXPECT_EQ(tm.GetInfoHeap().FreeCount(), 1);
    // Comparing the whole list also shows that the name was deleted only once and that b's texture
    // was left alone.
    EXPECT_EQ(gltest::DeletedTextureNames, std::vector<GLuint>{nameA});
    EXPECT_EQ(tm.FindTextureInfo(a), nullptr);
    // A new id, the old record.
    const int32_t c = tm.CreateTexture("c", 1, 1, cPixels, 4);
    EXPECT_EQ(c, 3);
    // Ids go on counting, 3 and not 1 again, while the record's address is reused. A pointer kept
    // past the last release can therefore come to describe another texture, as ia does here.
    EXPECT_EQ(tm.FindTextureInfo(c), ia);
    EXPECT_EQ(GetOGLtexName(ia->Name), "c");
    EXPECT_EQ(ia->RefCount, 1);
    EXPECT_EQ(tm.GetInfoHeap().FreeCount(), 0);
    EXPECT_EQ(GetOGLtexName(tm.FindTextureInfo(b)->Name), "b");
}

TEST(OGLtextureManagerPool, ManyTexturesTakeMoreBlocksAndTheManagerDeletesWhatIsLeft)
{
    gltest::TTextureStubs stubs;
    gltest::DeletedTextureNames.clear();
    std::vector<uint32_t> names;
    {
        TOGLtextureManager tm;
        // One texture more than a block of 32 records holds, so the last one forces a second
        // block.
        for (int i = 0; i < 33; ++i) {
            const int32_t id = tm.CreateTexture("t" + std::to_string(i), 1, 1, cPixels, 4);
            ASSERT_EQ(id, i + 1);
            names.push_back(tm.GetGLTextureName(id));
        }
        EXPECT_EQ(tm.GetInfoHeap().BlockCount(), 2);
        EXPECT_EQ(tm.GetTextureCount(), 33);
        for (int i = 0; i < 33; ++i)
            EXPECT_EQ(GetOGLtexName(tm.FindTextureInfo(i + 1)->Name), "t" + std::to_string(i));
        // Texture 5 is deleted here and the other 32 when the manager goes out of scope. A second
        // deletion of 5 would make the list longer than the 33 names.
        tm.ReleaseTexture(5);
    }
    std::vector<GLuint> deleted = gltest::DeletedTextureNames;
    // Sorting makes the order of deletion irrelevant. The names are compared in creation order, so
    // this relies on the stubs handing them out in ascending order.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, std::vector<GLuint>(names.begin(), names.end()));
}

TEST(OGLtextureManagerPool, LongNamesAreCutToTheRecordWithoutSplittingACharacter)
{
    gltest::TTextureStubs stubs;
    TOGLtextureManager tm;
    // 254 ASCII bytes and a two-byte character would need 256 bytes.
    const std::string cut(254, 'a');
    // A record holds at most 255 bytes of name: 255 fit whole and 300 are cut to 255. In the third
    // name the limit falls inside the last character, so both of its bytes go and 254 remain. An
    // empty name stays empty.
    const std::string names[] = {std::string(255, 'b'), std::string(300, 'c'), cut + "\xC3\xA4", ""};
    const std::string want[] = {std::string(255, 'b'), std::string(255, 'c'), cut, ""};
    for (size_t i = 0; i < std::size(names); ++i) {
        const int32_t id = tm.CreateTexture(names[i], 1, 1, cPixels, 4);
        // A name that is too long is shortened, not refused.
        ASSERT_NE(id, 0);
        EXPECT_EQ(GetOGLtexName(tm.FindTextureInfo(id)->Name), want[i]) << i;
    }
}
