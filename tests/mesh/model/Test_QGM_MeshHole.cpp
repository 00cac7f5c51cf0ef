// Hole lists: entry pools and the split of loops that pass a node twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshHole.h"

namespace {

// Builds one hole over the given node sequence (a closed loop): node entry
// i on Nodes[i], edge entry i from node entry i to node entry i + 1.
TMeshHole* AddLoop(TMeshHoleList& List, const std::vector<TMeshNode*>& Nodes)
{
    TMeshHole* h = List.AddHole();
    for (TMeshNode* n : Nodes)
        h->AddNodeEntry(nullptr)->Node = n;
    const int32_t k = static_cast<int32_t>(Nodes.size());
    for (int32_t i = 0; i < k; ++i) {
        rMeshHoleEdge* e = h->AddEdgeEntry(nullptr);
        e->StartNode = h->GetNodeEntry(i);
        e->EndNode = h->GetNodeEntry((i + 1) % k);
    }
    return h;
}

// The loop a hole describes, followed through its EndNode links from its
// first edge entry; checks that it closes and that every edge entry starts
// at the node entry of the same position.
std::vector<TMeshNode*> Walk(const TMeshHole& H)
{
    std::vector<TMeshNode*> out;
    const int32_t n = H.GetEdgeCount();
    EXPECT_EQ(H.GetNodeCount(), n);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(H.GetEdgeEntry(i)->StartNode, H.GetNodeEntry(i));
        out.push_back(H.GetEdgeEntry(i)->StartNode->Node);
        // Each edge ends on the mesh node where the next one starts.
        EXPECT_EQ(H.GetEdgeEntry(i)->EndNode->Node, H.GetEdgeEntry((i + 1) % n)->StartNode->Node);
    }
    return out;
}

} // namespace

TEST(MeshHoleList, PoolEntriesAreNumberedAndKeepTheirAddresses)
{
    TMeshHoleList list;
    rMeshHoleNode* first = list.NewNodeEntry();
    EXPECT_EQ(first->Id, 0);
    std::vector<rMeshHoleEdge*> edges;
    for (int i = 0; i < 2500; ++i)
        edges.push_back(list.NewEdgeEntry());
    EXPECT_EQ(list.GetEdgeEntryCount(), 2500);
    for (int i : {0, 1023, 1024, 2499}) {
        EXPECT_EQ(list.GetEdgeEntryById(i), edges[static_cast<size_t>(i)]);
        EXPECT_EQ(edges[static_cast<size_t>(i)]->Id, i);
        EXPECT_EQ(edges[static_cast<size_t>(i)]->StartNode, nullptr);
    }
    EXPECT_EQ(list.GetNodeEntryById(0), first);
    try {
        list.GetNodeEntryById(1);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (1)");
    }
    EXPECT_THROW(list.GetEdgeEntryById(-1), EListError);
}

TEST(MeshHoleList, HolesAreAddedFetchedAndDeleted)
{
    TMeshHoleList list;
    TMeshHole* a = list.AddHole();
    TMeshHole* b = list.AddHole();
    EXPECT_EQ(a->Owner, &list);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetHole(1), b);
    list.DeleteHole(0);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetHole(0), b);
    EXPECT_THROW(list.GetHole(1), EListError);
    EXPECT_THROW(list.DeleteHole(3), EListError);

    // Entries given explicitly are used as they are; nil takes one from the pool.
    rMeshHoleNode* mine = list.NewNodeEntry();
    EXPECT_EQ(b->AddNodeEntry(mine), mine);
    rMeshHoleNode* pooled = b->AddNodeEntry(nullptr);
    EXPECT_EQ(pooled->Id, 1);
    b->RemoveNodeEntry(mine);
    EXPECT_EQ(b->GetNodeCount(), 1);
    EXPECT_EQ(b->GetNodeEntry(0), pooled);
    b->AddEdgeEntry(nullptr);
    b->AddEdgeEntry(nullptr);
    b->DeleteEdgeEntry(0);
    EXPECT_EQ(b->GetEdgeCount(), 1);
    EXPECT_THROW(b->DeleteEdgeEntry(1), EListError);
}

TEST(MeshHoleList, SimpleHoleIsLeftAsItIs)
{
    TMeshNode n[4] = {};
    TMeshHoleList list;
    TMeshHole* h = AddLoop(list, {&n[0], &n[1], &n[2], &n[3]});
    list.SplitPinchedHoles();
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(Walk(*h), (std::vector<TMeshNode*>{&n[0], &n[1], &n[2], &n[3]}));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(h->GetNodeEntry(i)->Count, 1);
    EXPECT_FALSE(h->Unsplittable);
}

TEST(MeshHoleList, PinchedLoopsSplitIntoSimpleOnes)
{
    TMeshNode p{}, a{}, b{}, c{}, d{}, e{}, f{}, g{};
    struct Case {
        std::string Name;
        std::vector<TMeshNode*> Loop;
        std::vector<size_t> Sizes;
    } cases[] = {
        {"figure eight", {&p, &a, &b, &p, &c, &d}, {3, 3}},
        {"figure eight, uneven", {&a, &p, &b, &c, &d, &p, &e}, {3, 4}},
        {"three loops", {&p, &a, &b, &p, &c, &d, &p, &e, &f}, {3, 3, 3}},
        {"nested pinches", {&p, &a, &g, &b, &g, &c, &p, &d, &e}, {2, 3, 4}},
    };
    for (const Case& k : cases) {
        TMeshHoleList list;
        AddLoop(list, k.Loop);
        list.SplitPinchedHoles();
        std::vector<size_t> sizes;
        std::multiset<TMeshNode*> seen;
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            const std::vector<TMeshNode*> loop = Walk(*list.GetHole(i));
            sizes.push_back(loop.size());
            // Every split loop is simple.
            EXPECT_EQ(std::set<TMeshNode*>(loop.begin(), loop.end()).size(), loop.size()) << k.Name;
            seen.insert(loop.begin(), loop.end());
            EXPECT_FALSE(list.GetHole(i)->Unsplittable);
        }
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, k.Sizes) << k.Name;
        // The entries are shared out, none lost or doubled.
        EXPECT_EQ(seen, std::multiset<TMeshNode*>(k.Loop.begin(), k.Loop.end())) << k.Name;
    }
}

TEST(MeshHoleList, OnlyTheHolesPresentAtTheCallAreSplit)
{
    TMeshNode p{}, a{}, b{}, c{}, d{}, x{}, y{}, z{};
    TMeshHoleList list;
    AddLoop(list, {&x, &y, &z});
    AddLoop(list, {&p, &a, &b, &p, &c, &d});
    list.SplitPinchedHoles();
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetHole(0)->GetEdgeCount(), 3);
    EXPECT_EQ(list.GetHole(1)->GetEdgeCount(), 3);
    EXPECT_EQ(list.GetHole(2)->GetEdgeCount(), 3);
}
