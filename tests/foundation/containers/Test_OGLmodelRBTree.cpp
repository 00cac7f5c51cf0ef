/*
 * Tests a tree that maps unsigned 32-bit keys to model pointers and may own those models. A
 * counted model adds one to a shared log in its destructor, so comparing the log with an exact map
 * shows a leak as a missing id and a double free as a count of 2. Where a test uses both, the log
 * is declared before the tree, because an owning tree deletes its remaining models in its
 * destructor and they still write to the log then. Other tests cover the union of the model boxes
 * and a comparison supplied by the caller.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_OGLmodelRBTree.h"

namespace {

// Counts how often each model is freed.
struct TFreeLog {
    std::map<int, int> Freed;
};

// Keeps the log by reference, so the log must outlive the model, even when a tree's destructor is
// what deletes it.
class TCountedModel : public TOGLmodel {
public:
    // Outbox is inherited, so it can only be assigned in the body and not in the initialiser list.
    TCountedModel(TFreeLog& ALog, int AId, TOutbox Box = {}) : Log(ALog), Id(AId) { Outbox = Box; }
    ~TCountedModel() override { ++Log.Freed[Id]; }
    TFreeLog& Log;
    int Id;
};

TOutbox Box(float x0, float y0, float z0, float x1, float y1, float z1, float w0 = 0, float w1 = 0)
{
    return TOutbox{{x0, y0, z0, w0}, {x1, y1, z1, w1}};
}

// Exact comparison is enough here, since the expected components are values that the input boxes
// hold unchanged.
void ExpectBox(const TOutbox& a, const TOutbox& b)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.Min[i], b.Min[i]) << "min " << i;
        EXPECT_EQ(a.Max[i], b.Max[i]) << "max " << i;
    }
}

std::vector<uint32_t> Keys(const TOGLmodelRBTree& t)
{
    std::vector<uint32_t> r;
    for (auto* n = t.First(); n != nullptr; n = t.Next(n))
        r.push_back(n->Element.Key);
    return r;
}

} // namespace

TEST(OGLmodelRBTree, UnsignedKeyOrderAndValues)
{
    TFreeLog log;
    TCountedModel a(log, 1), b(log, 2), c(log, 3);
    TOGLmodelRBTree t(false);
    EXPECT_FALSE(t.OwnsModels());
    t.SetValue(0xFFFFFFFFu, &a);
    t.SetValue(0x80000000u, &b);
    t.SetValue(0, &c);
    // A signed comparison would read 0x80000000 and 0xFFFFFFFF as negative and put both before 0.
    EXPECT_EQ(Keys(t), (std::vector<uint32_t>{0, 0x80000000u, 0xFFFFFFFFu}));
    EXPECT_EQ(t.GetValue(0xFFFFFFFFu), &a);
    EXPECT_EQ(t.GetValue(7), nullptr);
    t.SetValue(0, &a);
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.GetValue(0), &a);
    t.Remove(12345); // absent: nothing
    EXPECT_EQ(t.Count(), 3);
    t.Remove(0x80000000u);
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.GetValue(0x80000000u), nullptr);
    EXPECT_TRUE(log.Freed.empty()); // a tree that does not own frees nothing
    // The keys alone decide: the null model has no effect here, and two different models under key
    // 5 compare equal below.
    EXPECT_EQ(TOGLmodelRBTree::CompareElements({0x80000000u, nullptr}, {1, &a}), 1);
    EXPECT_EQ(TOGLmodelRBTree::CompareElements({5, &a}, {5, &b}), 0);
}

TEST(OGLmodelRBTree, PoolIsSmall)
{
    TOGLmodelRBTnodeHeap h;
    EXPECT_EQ(h.BlockSize(), 32);
    EXPECT_EQ(h.BlockListGrowth(), 32);
    EXPECT_EQ(h.FreeListGrowth(), 10);
}

TEST(OGLmodelRBTree, OwningTreeFreesEachModelOnceOnEveryPath)
{
    TFreeLog log;
    {
        TOGLmodelRBTree t(true);
        for (int i = 0; i < 10; ++i)
            t.SetValue(static_cast<uint32_t>(i), new TCountedModel(log, i));
        t.Remove(0);                                        // by key
        t.DeleteNode(t.Find({1, nullptr}));                 // by node
        t.SetValue(2, new TCountedModel(log, 100));         // replacement frees model 2
        EXPECT_TRUE(t.Remove(TOGLmodelRBTelement{3, nullptr})); // the template's Remove
        EXPECT_EQ(t.RemoveIf([](const TOGLmodelRBTelement& e) { return e.Key == 4 || e.Key == 5; }), 2);
        t.DeleteNode(nullptr);
        t.DeleteNode(t.Sentinel());
        // Storing the model that is stored already frees nothing.
        TOGLmodel* same = t.GetValue(6);
        t.SetValue(6, same);
        EXPECT_EQ(t.GetValue(6), same);
        EXPECT_EQ(log.Freed, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
        // Ten keys less 0, 1, 3, 4 and 5 leave five; key 2 still counts, because its model was
        // replaced and not removed.
        EXPECT_EQ(t.Count(), 5);
    } // the destructor frees the rest
    EXPECT_EQ(log.Freed, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1},
                                             {9, 1}, {100, 1}}));
}

TEST(OGLmodelRBTree, ClearFreesNothing)
{
    TFreeLog log;
    std::vector<std::unique_ptr<TCountedModel>> models;
    {
        TOGLmodelRBTree t(true);
        for (int i = 0; i < 3; ++i) {
            models.push_back(std::make_unique<TCountedModel>(log, i));
            t.SetValue(static_cast<uint32_t>(i), models.back().get());
        }
        // The unique_ptrs still own these three models, so a Clear that deleted them would lead to
        // a double free.
        t.Clear();
        EXPECT_EQ(t.Count(), 0);
        EXPECT_TRUE(log.Freed.empty());
        // Reuse after Clear; the destructor then frees only what is stored.
        t.SetValue(9, new TCountedModel(log, 9));
    }
    EXPECT_EQ(log.Freed, (std::map<int, int>{{9, 1}}));
}

TEST(OGLmodelRBTree, ExtractionHandsTheModelOver)
{
    TFreeLog log;
    TOGLmodelRBTree t(true);
    t.SetValue(1, new TCountedModel(log, 1));
    t.SetValue(2, new TCountedModel(log, 2));
    TOGLmodelRBTelement e{};
    ASSERT_TRUE(t.ExtractLast(e));
    EXPECT_EQ(e.Key, 2u);
    // The model must be taken over before e is reused, since the next extraction overwrites the
    // pointer and the tree no longer frees it.
    std::unique_ptr<TOGLmodel> last(e.Model);
    ASSERT_TRUE(t.ExtractFirst(e));
    EXPECT_EQ(e.Key, 1u);
    EXPECT_TRUE(log.Freed.empty());
    EXPECT_EQ(static_cast<TCountedModel*>(e.Model)->Id, 1);
    delete e.Model;
    EXPECT_FALSE(t.ExtractFirst(e));
    EXPECT_EQ(t.Count(), 0);
}

TEST(OGLmodelRBTree, OutboxIsUnionOfModelBoxes)
{
    TFreeLog log;
    TOGLmodelRBTree t(true);
    // Filled with 9 so that an untouched box can be told from one that was reset to zero.
    TOutbox box = Box(9, 9, 9, 9, 9, 9, 9, 9);
    t.GetOutbox(box); // empty tree: not written
    ExpectBox(box, Box(9, 9, 9, 9, 9, 9, 9, 9));
    ExpectBox(t.GetOutbox(), TOutbox{});

    const TOutbox first = Box(0, 0, 0, 1, 1, 1, 0.25f, 0.5f);
    t.SetValue(5, new TCountedModel(log, 5, first));
    t.GetOutbox(box);
    ExpectBox(box, first);

    // Added in mixed key order; the greatest key holds the largest extent.
    t.SetValue(9, new TCountedModel(log, 9, Box(-1, 0.5f, 0, 0.5f, 3, 0.5f, 7, 7)));
    t.SetValue(2, new TCountedModel(log, 2, Box(0.5f, -4, 0.5f, 0.7f, 0.7f, 0.7f, 8, 8)));
    t.SetValue(0xFFFFFFFFu, new TCountedModel(log, 10, Box(0, 0, -2, 0, 0, 6)));
    // Min takes x -1 from key 9, y -4 from key 2 and z -2 from the greatest key; max takes x 1
    // from key 5, y 3 from key 9 and z 6 from the greatest key.
    t.GetOutbox(box);
    // The fourth components come from the first model in key order (key 2).
    ExpectBox(box, Box(-1, -4, -2, 1, 3, 6, 8, 8));
    ExpectBox(t.GetOutbox(), box);
}

TEST(OGLmodelRBTree, CallerCompare)
{
    TFreeLog log;
    TCountedModel a(log, 1), b(log, 2);
    // Descending keys.
    TOGLmodelRBTree t([](const TOGLmodelRBTelement& x, const TOGLmodelRBTelement& y) -> int32_t {
        return x.Key > y.Key ? -1 : (x.Key < y.Key ? 1 : 0);
    }, false);
    t.SetValue(1, &a);
    t.SetValue(2, &b);
    EXPECT_EQ(Keys(t), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(t.GetValue(1), &a);
}
