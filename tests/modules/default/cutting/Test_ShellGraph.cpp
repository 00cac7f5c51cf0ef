/*
 * Checks a graph whose nodes are coloured 1 or 2 so that linked nodes differ. The tests fill a
 * graph of fixed capacity with AddNode, join nodes by index with AddLink, then call TwoColour,
 * which returns false when no such colouring exists. Colours are read back through GetNode after
 * that call. Two more tests look at the link lists and the index limits, without colouring.
 */
#include <gtest/gtest.h>

#include "modules/default/cutting/Unit_QGM_ShellGraph.h"

namespace {

// Node must already have been added, since GetNode gives null for other indices.
int LinkCount(TShellGraph& G, int32_t Node)
{
    int N = 0;
    for (PShellGraphLink L = G.GetNode(Node)->Links; L != nullptr; L = L->Next)
        ++N;
    return N;
}

TEST(ShellGraph, WithoutLinksEveryNodeIsColourOne)
{
    TShellGraph G(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(G.AddNode(), nullptr);
    EXPECT_TRUE(G.TwoColour());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(G.GetNode(i)->Colour, 1);
}

TEST(ShellGraph, ChainAlternatesAndEachGroupStartsWithOne)
{
    TShellGraph G(5);
    for (int i = 0; i < 5; ++i)
        G.AddNode();
    G.AddLink(2, 0);
    G.AddLink(0, 1);
    G.AddLink(4, 3);
    ASSERT_TRUE(G.TwoColour());
    // The lowest index of a group gets 1, whatever the order of the links: node 0 is 1, so its
    // neighbours 1 and 2 are 2. Node 3 starts the second group with 1, though its link was added
    // from node 4.
    const uint8_t Expected[5] = {1, 2, 2, 1, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(G.GetNode(i)->Colour, Expected[i]) << i;
}

struct TFailCase {
    const char* Name;
    std::vector<std::pair<int, int>> Links;
};

class ShellGraphConflict : public ::testing::TestWithParam<TFailCase> {};

TEST_P(ShellGraphConflict, FailsToColour)
{
    TShellGraph G(3);
    for (int i = 0; i < 3; ++i)
        G.AddNode();
    for (const auto& [a, b] : GetParam().Links)
        G.AddLink(a, b);
    EXPECT_FALSE(G.TwoColour());
}

// An odd cycle and a node linked to itself are the two ways to fail here.
INSTANTIATE_TEST_SUITE_P(Cases, ShellGraphConflict,
                         ::testing::Values(TFailCase{"Triangle", {{0, 1}, {1, 2}, {2, 0}}},
                                           TFailCase{"SelfLink", {{1, 1}}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ShellGraph, DuplicateLinkExistsOnce)
{
    TShellGraph G(2);
    G.AddNode();
    G.AddNode();
    PShellGraphLink First = G.AddLink(0, 1);
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->Target, 1);
    EXPECT_EQ(G.AddLink(0, 1), First);
    PShellGraphLink Reverse = G.AddLink(1, 0);
    EXPECT_EQ(Reverse->Target, 0);
    EXPECT_EQ(LinkCount(G, 0), 1);
    EXPECT_EQ(LinkCount(G, 1), 1);
    // One joined pair counts as two links, one in each node's list.
    EXPECT_EQ(G.GetLinkCount(), 2);
}

TEST(ShellGraph, OutOfRangeGivesNil)
{
    TShellGraph G(2);
    EXPECT_EQ(G.GetNode(0), nullptr);
    G.AddNode();
    G.AddNode();
    EXPECT_EQ(G.AddNode(), nullptr);
    EXPECT_EQ(G.GetNode(-1), nullptr);
    EXPECT_EQ(G.GetNode(2), nullptr);
    EXPECT_NE(G.GetNode(1), nullptr);
}

TEST(ShellGraph, LinksSurviveManyBlocks)
{
    // More links than one block holds; every link keeps its target.
    const int N = 300;
    TShellGraph G(N);
    for (int i = 0; i < N; ++i)
        G.AddNode();
    for (int i = 0; i + 1 < N; ++i)
        G.AddLink(i, i + 1);
    ASSERT_TRUE(G.TwoColour());
    for (int i = 0; i < N; ++i)
        EXPECT_EQ(G.GetNode(i)->Colour, i % 2 == 0 ? 1 : 2);
}

} // namespace
