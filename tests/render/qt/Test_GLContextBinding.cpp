// The per-context binding shared by the entry-point tables, on a counting
// table: one load per context, a repeat answers the first result, another
// context loads again, and only the end of the bound context unloads.

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <memory>

#include "render/qt/Unit_GLContextBinding.h"
#include "tests/render/qt/GLTestDisplay.h"

namespace {

struct TCountingTable {
    static inline int Loads = 0;
    static inline int Unloads = 0;
    static inline bool Answer = true;
    static inline bool Resolved = false;

    static bool Load(TOpenGLResolver Resolve)
    {
        ++Loads;
        Resolved = Resolve("glGetString") != nullptr;
        return Answer;
    }
    static void Unload() { ++Unloads; }
};

class GLContextBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gltest::GLApplication(), nullptr) << gltest::XvfbServer().Error;
        TCountingTable::Loads = 0;
        TCountingTable::Unloads = 0;
        TCountingTable::Answer = true;
        TCountingTable::Resolved = false;
        Surface = std::make_unique<QOffscreenSurface>();
        Surface->create();
    }
    void TearDown() override
    {
        if (QOpenGLContext* c = QOpenGLContext::currentContext())
            c->doneCurrent();
    }

    std::unique_ptr<QOpenGLContext> MakeCurrentContext()
    {
        auto c = std::make_unique<QOpenGLContext>();
        EXPECT_TRUE(c->create());
        EXPECT_TRUE(c->makeCurrent(Surface.get()));
        return c;
    }

    std::unique_ptr<QOffscreenSurface> Surface;
    TGLContextBinding Binding{&TCountingTable::Load, &TCountingTable::Unload};
};

} // namespace

TEST_F(GLContextBinding, WithoutAContextNothingIsLoaded)
{
    EXPECT_FALSE(Binding.BindToCurrentContext());
    EXPECT_EQ(TCountingTable::Loads, 0);
}

TEST_F(GLContextBinding, OneLoadPerContextAndTheEndOfTheBoundContextUnloads)
{
    auto a = MakeCurrentContext();
    EXPECT_TRUE(Binding.BindToCurrentContext());
    EXPECT_TRUE(TCountingTable::Resolved); // the resolver asks the current context
    EXPECT_TRUE(Binding.BindToCurrentContext());
    EXPECT_EQ(TCountingTable::Loads, 1);

    // Another context loads again; the first one's end no longer unloads.
    auto b = MakeCurrentContext();
    EXPECT_TRUE(Binding.BindToCurrentContext());
    EXPECT_EQ(TCountingTable::Loads, 2);
    a.reset();
    EXPECT_EQ(TCountingTable::Unloads, 0);

    b->doneCurrent();
    b.reset();
    EXPECT_EQ(TCountingTable::Unloads, 1);

    // After the end a new context binds afresh.
    auto c = MakeCurrentContext();
    EXPECT_TRUE(Binding.BindToCurrentContext());
    EXPECT_EQ(TCountingTable::Loads, 3);
    c->doneCurrent();
    c.reset();
    EXPECT_EQ(TCountingTable::Unloads, 2);
}

TEST_F(GLContextBinding, AnIncompleteTableStaysIncompleteForItsContext)
{
    TCountingTable::Answer = false;
    auto a = MakeCurrentContext();
    EXPECT_FALSE(Binding.BindToCurrentContext());
    TCountingTable::Answer = true; // not asked again for the same context
    EXPECT_FALSE(Binding.BindToCurrentContext());
    EXPECT_EQ(TCountingTable::Loads, 1);
    a->doneCurrent();
    a.reset();
    EXPECT_EQ(TCountingTable::Unloads, 1);
}
