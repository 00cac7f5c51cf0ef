// The point event of the bus: the point goes in and comes back as the
// handler left it; a missing event or one of another kind leaves it.

#include <gtest/gtest.h>

#include <memory>

#include "foundation/containers/Unit_ModuleEventHandler.h"

TEST(ModulePointEvent, HandlerMapsThePointInPlace)
{
    TModuleEventHandler H;
    H.RegisterEvent(std::make_unique<TModulePointEvent>("MapClientToScreen", [](int32_t& X, int32_t& Y) {
                        X += 100;
                        Y = -Y;
                    }),
                    "global");
    int32_t X = 3, Y = 4;
    ASSERT_TRUE(H.FirePointEvent("mapclienttoscreen", X, Y));
    EXPECT_EQ(X, 103);
    EXPECT_EQ(Y, -4);
}

TEST(ModulePointEvent, MissingUnsetOrOtherKindLeavesThePoint)
{
    TModuleEventHandler H;
    H.RegisterEvent(std::make_unique<TModuleIntValueEvent>("other", [](int32_t) {}), "global");
    H.RegisterEvent(std::make_unique<TModulePointEvent>("unset", TModulePointEvent::TMethod{}), "global");
    for (const char* Name : {"missing", "other", "unset"}) {
        int32_t X = 7, Y = 8;
        EXPECT_FALSE(H.FirePointEvent(Name, X, Y)) << Name;
        EXPECT_EQ(X, 7);
        EXPECT_EQ(Y, 8);
    }
    // The point kind is no integer kind either.
    H.RegisterEvent(std::make_unique<TModulePointEvent>("point", [](int32_t&, int32_t&) {}), "global");
    EXPECT_FALSE(H.FireIntValueEvent("point", 1));
}
