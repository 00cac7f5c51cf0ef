// The text cache: one rendering per text, purge passes by interval and
// generation, extents of texts the renderer refuses.

#include <gtest/gtest.h>

#include "render/Unit_PortableTextRenderer.h"

namespace {

// Stands in for a real renderer: a text gets 7 pixels of width per character and a height of 12 in
// a 64 x 16 texture, so "abc" measures 21 x 12. Renders counts the calls, which shows whether a
// text came from the cache.
class TFakeRenderer : public TPortableTextRenderManager {
public:
    std::unique_ptr<TPortableTextRenderObject> RenderText(const std::string& Text) override
    {
        ++Renders;
        if (Text == "refused")
            return nullptr;
        return std::make_unique<TPortableTextRenderObject>(0, Text, int32_t(Text.size()) * 7, 12, 64, 16);
    }
    int Renders = 0;
};

// The clock counts in days, so a second is 1/86400 of one.
constexpr double cSecond = 1.0 / 86400.0;

} // namespace

TEST(PortableText, SameTextRendersOnceAndRefusedTextsAreNotCached)
{
    TFakeRenderer r;
    double now = 1000.0;
    // The lambda holds now by reference, so changing the variable moves the cache's clock.
    r.Now = [&] { return now; };
    int32_t w = -1, h = -1;
    r.GetTextExtent("abc", w, h);
    r.GetTextExtent("abc", w, h);
    EXPECT_EQ(r.Renders, 1);
    EXPECT_EQ(w, 21);
    EXPECT_EQ(h, 12);
    TPortableTextRenderObject* o = r.FindTextObject("abc");
    ASSERT_NE(o, nullptr);
    EXPECT_FLOAT_EQ(o->U, 21.0f / 64.0f);
    EXPECT_FLOAT_EQ(o->V, 12.0f / 16.0f);
    r.GetTextExtent("refused", w, h);
    r.GetTextExtent("refused", w, h);
    // One render for "abc" and one for each request of "refused", since a null result leaves
    // nothing to find.
    EXPECT_EQ(r.Renders, 3);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(r.GetObjectCount(), 1);
}

TEST(PortableText, PurgeFreesTextsNotDrawnForAWholeInterval)
{
    TFakeRenderer r;
    double now = 1000.0;
    r.Now = [&] { return now; };
    int32_t w, h;
    r.GetTextExtent("kept", w, h);
    r.GetTextExtent("dropped", w, h);
    r.Purge(); // first pass: generation 0 -> 1, nothing old enough
    EXPECT_EQ(r.GetGeneration(), 1);
    EXPECT_EQ(r.GetObjectCount(), 2);
    // A second pass within the interval does nothing.
    now += 5 * cSecond;
    r.Purge();
    EXPECT_EQ(r.GetGeneration(), 1);
    // "kept" is drawn every few seconds, "dropped" not again.
    for (int i = 0; i < 4; ++i) {
        now += 4 * cSecond;
        r.GetTextExtent("kept", w, h);
    }
    // This is 5 + 4 * 4 = 21 seconds after the first pass, enough for another. "kept" was last
    // drawn in generation 1, "dropped" in generation 0.
    r.Purge();
    EXPECT_EQ(r.GetGeneration(), 2);
    EXPECT_NE(r.FindTextObject("kept"), nullptr);
    EXPECT_EQ(r.FindTextObject("dropped"), nullptr);
    r.GetTextExtent("dropped", w, h);
    // Two first renders, then one more for the purged "dropped".
    EXPECT_EQ(r.Renders, 3);
}

TEST(PortableText, WithoutAManagerTextsMeasureZero)
{
    SetTextRenderManager(nullptr);
    int32_t w = 5, h = 5;
    PortableTextExtent("x", w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    PortableDrawText(0, 0, "x", true);
}
