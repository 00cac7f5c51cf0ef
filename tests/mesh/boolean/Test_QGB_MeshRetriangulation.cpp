#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/boolean/BooleanChainUtil.h"

using namespace chaintest;

// A result read back touches itself: coplanar faces meet along a line that
// carries, twice over, an edge with points of its own inside and a crossing
// of a face of the other operand along it. Cut unevenly, the region of
// those faces got one segment lying on another. All four operations now
// get past the retriangulation; B - A comes out a closed solid. The runs
// are those on A's third cleaned form written in singles (its union alone,
// three times over, each read back), as the operations made them until
// they refused it: that form still crosses itself on the grid. Cleaned on
// the grid instead, A reads back as it was mended, and B - A succeeds as
// a user runs it.
TEST(MeshRetriangulation, SeedThirtyThreeStepSixRegionAlongATwinnedEdge)
{
    const std::string dir = std::string(QV_TEST_DATA_DIR) + "/booleanchains/";
    TSoup a, b;
    ASSERT_TRUE(ReadBinaryStl(dir + "seed33-step6-a.stl", a));
    ASSERT_TRUE(ReadBinaryStl(dir + "seed33-step6-b.stl", b));
    TBooleanRunOptions plain;
    plain.CleanOperands = false;
    std::unique_ptr<TQGM_BasicMesh> cleaned = ToMesh(a);
    for (int32_t k = 0; k < 3; ++k) {
        TBooleanRunResult r = RunBooleanOperation({{cleaned.get(), nullptr, 1}}, 0, plain);
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        cleaned = ToMesh(FromMesh(*r.Mesh));
    }
    const TSoup third = FromMesh(*cleaned);
    auto whole = ToMesh(b), part = ToMesh(a);
    const TBooleanRunResult user = RunBooleanOperation({{whole.get(), nullptr, 1}, {part.get(), nullptr, 2}}, 1);
    ASSERT_EQ(user.Status, frSuccess) << user.Message;
    ASSERT_NE(user.Mesh, nullptr);
    EXPECT_TRUE(ClosedAndOriented(*user.Mesh));
    const char* names[4] = {"union", "intersection", "A-B", "B-A"};
    for (int32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(names[k]);
        auto x = ToMesh(k == 3 ? b : third), y = ToMesh(k == 3 ? third : b);
        const uint8_t op = k == 0 ? 0 : (k == 1 ? 2 : 1);
        std::vector<TBooleanOperand> ops{{x.get(), nullptr, 1}, {y.get(), nullptr, uint8_t(op == 1 ? 2 : 1)}};
        TBooleanRunResult r = RunBooleanOperation(ops, op, plain);
        EXPECT_EQ(r.Message.rfind("retriangulation failed", 0), std::string::npos) << r.Message;
        if (k != 3)
            continue;
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        const TSoup s = FromMesh(*r.Mesh);
        std::map<std::pair<int32_t, int32_t>, int32_t> uses;
        for (const auto& t : s.T)
            for (int32_t i = 0; i < 3; ++i)
                ++uses[{t[i], t[(i + 1) % 3]}];
        // Closed and oriented: each edge run as often one way as the other
        // (twice, where the solid touches itself along it).
        int32_t open = 0;
        for (const auto& [e, n] : uses)
            if (uses.count({e.second, e.first}) == 0 || uses.at({e.second, e.first}) != n)
                ++open;
        EXPECT_EQ(open, 0);
        EXPECT_GT(s.T.size(), 1000u);
    }
}
