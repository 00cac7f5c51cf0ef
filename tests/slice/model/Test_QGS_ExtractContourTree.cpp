#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "slice/model/Unit_QGS_ExtractContourTree.h"
#include "slice/model/Unit_QGS_Slice.h"

namespace {

void AddSquare(TQGS_Slice& S, float X0, float Y0, float Size)
{
    PQGS_SliceContour c = S.AddContour();
    for (auto [x, y] : std::vector<std::pair<float, float>>{
             {X0, Y0}, {X0 + Size, Y0}, {X0 + Size, Y0 + Size}, {X0, Y0 + Size}, {X0, Y0}})
        S.AddContourPoint(c, nullptr, x, y);
}

// "index" or "index" + "h" for holes, children in brackets, siblings by
// index (the order of contours with equal smallest x is not fixed).
std::string Shape(const TContourRelation& R)
{
    std::string s = R.ContourIndex < 0 ? "root" : std::to_string(R.ContourIndex) + (R.IsHole ? "h" : "");
    if (!R.Children.empty()) {
        std::vector<const TContourRelation*> kids;
        for (const auto& c : R.Children)
            kids.push_back(c.get());
        std::sort(kids.begin(), kids.end(),
                  [](const TContourRelation* a, const TContourRelation* b) { return a->ContourIndex < b->ContourIndex; });
        s += "[";
        for (size_t i = 0; i < kids.size(); ++i)
            s += (i ? " " : "") + Shape(*kids[i]);
        s += "]";
    }
    return s;
}

std::string TreeOf(const TQGS_Slice& S)
{
    TSweepLayer layer(S);
    return Shape(*layer.BuildTree());
}

} // namespace

TEST(ContourNesting, TreesOfTypicalLayers)
{
    struct Case {
        const char* Name;
        std::vector<std::vector<float>> Squares; // x, y, size
        const char* Expected;
    };
    const Case cases[] = {
        {"none", {}, "root"},
        {"two disjoint", {{0, 0, 1}, {5, 0, 1}}, "root[0 1]"},
        // Given innermost first: the tree does not depend on the order.
        {"three nested", {{2, 2, 1}, {0, 0, 5}, {1, 1, 3}}, "root[1[2h[0]]]"},
        {"equal boxes", {{0, 0, 2}, {0, 0, 2}}, "root[0 1]"},
        // Sharing the left side: the inner box is not strictly inside.
        {"touching inside", {{0, 0, 4}, {0, 1, 2}}, "root[0 1]"},
        {"touching outside", {{0, 0, 2}, {2, 0, 2}}, "root[0 1]"},
        {"two holes, one with an island", {{0, 0, 10}, {1, 1, 3}, {5, 5, 4}, {6, 6, 1}}, "root[0[1h 2h[3]]]"},
    };
    for (const Case& c : cases) {
        TQGS_Slice s;
        for (const auto& q : c.Squares)
            AddSquare(s, q[0], q[1], q[2]);
        EXPECT_EQ(TreeOf(s), c.Expected) << c.Name;
    }
}

TEST(ContourNesting, FirstPointOutsideIsNotNested)
{
    TQGS_Slice s;
    // A U shape whose notch holds a small square: the square's box lies
    // inside the U's box, its first point in the notch, outside the U.
    PQGS_SliceContour u = s.AddContour();
    for (auto [x, y] : std::vector<std::pair<float, float>>{
             {0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}, {0, 0}})
        s.AddContourPoint(u, nullptr, x, y);
    AddSquare(s, 4, 5, 1);
    AddSquare(s, 1, 1, 1); // in the U's solid foot
    EXPECT_EQ(TreeOf(s), "root[0[2h] 1]");
}

TEST(ContourNesting, ContourWithoutPointsIsARootChild)
{
    TQGS_Slice s;
    AddSquare(s, 0, 0, 4);
    s.AddContour();
    EXPECT_EQ(TreeOf(s), "root[0 1]");
}

TEST(ContourNesting, OuterContoursAreTheOddLevels)
{
    TQGS_Slice s;
    for (int32_t i = 0; i < 5; ++i)
        AddSquare(s, static_cast<float>(i), static_cast<float>(i), static_cast<float>(20 - 2 * i));
    AddSquare(s, 30, 0, 1);
    TSweepLayer layer(s);
    std::unique_ptr<TContourRelation> root = layer.BuildTree();
    ASSERT_EQ(Shape(*root), "root[0[1h[2[3h[4]]]] 5]");
    std::vector<TContourRelation*> outer;
    root->CollectOuterContours(outer);
    std::vector<int32_t> indexes;
    for (TContourRelation* r : outer) {
        indexes.push_back(r->ContourIndex);
        EXPECT_FALSE(r->IsHole);
    }
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 2, 4, 5}));
    EXPECT_EQ(layer.Depth, 0);
}

TEST(ContourNesting, DeepNestingNeedsNoDeepRecursion)
{
    TQGS_Slice s;
    // Every level scans the ones inside it, so the chain stays moderate.
    const int32_t n = 4000;
    for (int32_t i = 0; i < n; ++i)
        AddSquare(s, static_cast<float>(i), static_cast<float>(i), static_cast<float>(2 * (n - i)));
    TSweepLayer layer(s);
    std::unique_ptr<TContourRelation> root = layer.BuildTree();
    int32_t depth = 0;
    const TContourRelation* r = root.get();
    while (!r->Children.empty()) {
        ASSERT_EQ(r->Children.size(), 1u);
        r = r->Children[0].get();
        ++depth;
    }
    EXPECT_EQ(depth, n);
    std::vector<TContourRelation*> outer;
    root->CollectOuterContours(outer);
    EXPECT_EQ(static_cast<int32_t>(outer.size()), n / 2);
    // Freeing the chain must not recurse either (ASan would see the stack).
    root.reset();
}
