/*
 * Exercises the scene tree of parts and groups end to end: building it, saving and loading it as
 * XML, transforming, picking, sectioning, drawing, exporting and notifying a listener. The tests
 * build small trees from cubes or bricks whose mesh entries live outside the tree, so several
 * parts or trees can refer to one entry. Expected numbers follow from the cube sizes and the
 * viewport scale. Where the code under test offers a separate box update, tests call it before
 * they read boxes after a turn or a move to the origin.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MeshTreeTestUtil.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_IntMapRBTree.h"
#include "foundation/math/Unit_ViewPort.h"
#include "foundation/math/Unit_XmlNode.h"
#include "render/Unit_OpenGLRecorder.h"

using namespace treetest;

namespace {

std::unique_ptr<TXMLNode> SaveTree(TQGM_MeshTree& Tree)
{
    auto node = std::make_unique<TXMLNode>("tree");
    Tree.SaveToXML(*node, nullptr);
    return node;
}

// Turns a throw into a string, so one comparison checks both that F failed and with which message.
// An exception not derived from std::exception passes through and fails the test.
std::string ExceptionText(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(MeshTree, GroupedScenePersistsThroughXML)
{
    TQGM_MeshTree tree;
    TQGM_MeshTreeGroup* g = tree.GetRoot()->AddGroup("Housing");
    TQGM_MeshManagerEntry* e1 = AddBoxEntry({0, 0, 0}, 1.0f);
    TQGM_MeshManagerEntry* e2 = AddBoxEntry({5, 0, 0}, 2.0f);
    auto m = TMMatrix::CreateTranslationXYZ(1.5f, -2.25f, 3.0f);
    // A turn by 0.3 fills the matrix with values that have no short decimal form, which makes the
    // exact comparison after loading a real test of the number format.
    m->Multiply(*TMMatrix::CreateRotation(TMVector(0.0f, 0.0f, 1.0f), 0.3f));
    TQGM_MeshTreeMesh* a = g->AddMesh(e1, "Lid", 0xFF0000, true, nullptr, m.get());
    TQGM_MeshTreeMesh* b = tree.GetRoot()->AddMesh(e2, "Base", 0x00FF00, true, nullptr, nullptr);
    b->Visible = false;
    a->SetSelected(true);
    g->Locked = true;
    // Numbers follow the order in which the parts were added, not their place in the tree: the
    // part in the group was added first.
    EXPECT_EQ(a->GetPartNumber(), 1);
    EXPECT_EQ(b->GetPartNumber(), 2);
    tree.ViewportSize = 250.0f;
    tree.ViewportCentre = {1, 2, 3};

    auto xml = SaveTree(tree);
    // The text form goes through the XML reader as a project file would.
    TMemoryStream s;
    TXMLFile out;
    out.Root = TXMLNode::CreateCopy(*xml);
    out.SaveToStream(s, true);
    // Writing leaves the position at the end, so the reader would find nothing without going back
    // to the start.
    s.SetPosition(0);
    TXMLFile in(s, static_cast<int32_t>(s.GetSize()), false);
    auto loaded = TQGM_MeshTree::CreateFromXML(*in.Root, nullptr);

    ASSERT_EQ(loaded->GetMeshCount(), 2);
    ASSERT_EQ(loaded->GetRoot()->GetGroupCount(), 1);
    TQGM_MeshTreeGroup* lg = loaded->GetRoot()->GetGroup(0);
    EXPECT_EQ(lg->Name, "Housing");
    EXPECT_TRUE(lg->Locked);
    ASSERT_EQ(lg->GetMeshCount(), 1);
    TQGM_MeshTreeMesh* la = lg->GetMesh(0);
    TQGM_MeshTreeMesh* lb = loaded->GetRoot()->GetMesh(0);
    EXPECT_EQ(la->Name, "Lid");
    EXPECT_EQ(lb->Name, "Base");
    EXPECT_EQ(la->GetColor(), 0xFF0000u);
    EXPECT_EQ(lb->GetColor(), 0x00FF00u);
    EXPECT_TRUE(la->UUID.IsEqual(a->UUID));
    // The UUID is what survives a save. The Id is given afresh on loading, so it must not be used
    // to recognise a part across files.
    EXPECT_NE(la->Id, a->Id);
    // The file holds a reference to the mesh entry, not the mesh. Loading looks the entry up and
    // shares the existing one.
    EXPECT_EQ(la->Entry, e1);
    // Exactly zero, not nearly: the matrix has to come back from its text form bit for bit.
    EXPECT_EQ(la->Matrix->DistanceTo(*a->Matrix), 0.0f);
    EXPECT_EQ(la->GetPartNumber(), 1);
    EXPECT_EQ(lb->GetPartNumber(), 2);
    // The counter is saved too, so the next part added to the loaded tree does not reuse a number.
    EXPECT_EQ(loaded->LastPartNumber, 2);
    EXPECT_TRUE(la->Visible);
    EXPECT_FALSE(lb->Visible);
    EXPECT_TRUE(la->Selected);
    EXPECT_FALSE(lb->Selected);
    ExpectBoxNear(la->BoundingBox, a->BoundingBox);
    EXPECT_FLOAT_EQ(loaded->ViewportSize, 250.0f);
    EXPECT_FLOAT_EQ(loaded->ViewportCentre.z, 3.0f);
}

TEST(MeshTree, SavedColourIsTheResolvedOne)
{
    TQGM_MeshTree tree;
    TQGM_MeshTreeGroup* g = tree.GetRoot()->AddGroup("G");
    TQGM_MeshTreeMesh* p = g->AddMesh(AddBoxEntry(), "P", 0x111111, true, nullptr, nullptr);
    auto* gc = static_cast<TPropertyEntryColor*>(g->Properties.CreateEntryOfKind(PROPERTYKIND_COLOR));
    gc->Value = 0x00AA00;
    gc->Mode = 1; // the user coloured the group: it beats the part's Mode 0
    EXPECT_EQ(p->GetColor(), 0x00AA00u);
    // Saving writes the colour the part shows, here the group's 0x00AA00, and not the 0x111111 of
    // its own entry.
    auto loaded = TQGM_MeshTree::CreateFromXML(*SaveTree(tree), nullptr);
    TQGM_MeshTreeMesh* lp = loaded->GetRoot()->GetGroup(0)->GetMesh(0);
    // the group's entry is not saved: the part keeps the colour it showed
    EXPECT_EQ(lp->GetColor(), 0x00AA00u);
}

TEST(MeshTree, PropertyResolutionByMode)
{
    struct Case {
        int32_t PartMode;
        bool GroupHasEntry;
        int32_t GroupMode;
        uint32_t Expected;
    };
    // Colour 0x1 is the part's and 0x2 the group's. A part with mode 0 yields to a group with mode
    // 1 but not to one with mode 0. A part with mode 1 keeps its colour against a group with mode
    // 1. A part with mode 3 keeps it against mode 1 and yields to mode 2.
    const Case cases[] = {
        {0, false, 0, 0x1}, {0, true, 0, 0x1}, {0, true, 1, 0x2}, {1, true, 1, 0x1}, {3, true, 2, 0x2}, {3, true, 1, 0x1},
    };
    for (const Case& c : cases) {
        TQGM_MeshTree tree;
        TQGM_MeshTreeGroup* inner = tree.GetRoot()->AddGroup("G")->AddGroup("Inner");
        TQGM_MeshTreeMesh* p = inner->AddMesh(AddBoxEntry(), "P", 0x1, true, nullptr, nullptr);
        // AddMesh has already given the part a colour entry, so only its mode is changed here.
        p->Properties.FindColor()->Mode = c.PartMode;
        // No group has a colour entry yet, so the climb ends at the root and yields the default.
        EXPECT_EQ(inner->GetColor(), MESHTREE_DEFAULTCOLOR);
        if (c.GroupHasEntry) {
            // on the outer group: resolution climbs through the inner one
            auto* gc =
                static_cast<TPropertyEntryColor*>(inner->GetParent()->Properties.CreateEntryOfKind(PROPERTYKIND_COLOR));
            gc->Value = 0x2;
            gc->Mode = c.GroupMode;
            // The group itself shows 0x2 whatever the mode, even 0. The mode matters when a part's
            // own entry competes with the group's.
            EXPECT_EQ(inner->GetColor(), 0x2u);
        }
        EXPECT_EQ(p->GetColor(), c.Expected) << c.PartMode << " " << c.GroupMode;
    }
}

TEST(MeshTree, RefusesDamagedSceneElements)
{
    TQGM_MeshTree tree;
    TQGM_MeshTreeMesh* p = tree.GetRoot()->AddMesh(AddBoxEntry(), "P", 0x123456, true, nullptr, nullptr);
    (void)p;
    auto good = SaveTree(tree);
    // One way of damaging the saved scene and the text expected from loading it. An empty message
    // accepts any exception, for failures whose wording is not fixed here.
    struct Case {
        std::function<void(TXMLNode&)> Damage;
        std::string Message;
    };
    // A freshly made UUID belongs to no mesh entry, so the reference written with it cannot be
    // resolved.
    const TUUID missing = TUUID::CreateNew();
    // Cases that erase a child by its index rely on the order in which SaveToXML writes the
    // elements: 6 is the root group, and 4 within a mesh is its selected flag. A new element
    // written before them shifts these indices.
    const Case cases[] = {
        {[](TXMLNode& n) { n.Children.erase(n.Children.begin() + 6); }, "Value root not found"},
        {[](TXMLNode& n) { n.FindChild("viewportsize", true)->Value = "wide"; }, ""},
        {[](TXMLNode& n) { n.FindChild("viewportmatrix", true)->Value = "1 2 3"; }, ""},
        {[&](TXMLNode& n) { n.FindChild("root", true)->FindChild("mesh", true)->FindChild("meshentry", true)->Value =
                                missing.GetAsString(); },
         "associated mesh not found: " + missing.GetAsString()},
        {[](TXMLNode& n) {
             TXMLNode* m = n.FindChild("root", true)->FindChild("mesh", true);
             m->Children.erase(m->Children.begin() + 4); // "selected"
         },
         "Value selected not found"},
        {[](TXMLNode& n) { n.FindChild("root", true)->FindChild("mesh", true)->FindChild("color", true)->Value = "red"; },
         ""},
        {[](TXMLNode& n) { n.FindChild("root", true)->AddChild("group"); }, "Value name not found"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Each case damages a copy of its own, so the faults do not add up and good stays usable
        // for the last part of the test.
        auto node = TXMLNode::CreateCopy(*good);
        cases[i].Damage(*node);
        const std::string text = ExceptionText([&] { TQGM_MeshTree::CreateFromXML(*node, nullptr); });
        EXPECT_NE(text, "no exception");
        if (!cases[i].Message.empty()) {
            EXPECT_EQ(text, cases[i].Message);
        }
    }
    // Without culling options and part numbers the scene still loads.
    auto node = TXMLNode::CreateCopy(*good);
    TXMLNode* root = node->FindChild("root", true);
    TXMLNode* mesh = root->FindChild("mesh", true);
    mesh->Children.erase(std::remove_if(mesh->Children.begin(), mesh->Children.end(),
                                        [](const auto& c) { return c->Name == "partnumber"; }),
                         mesh->Children.end());
    node->Children.erase(std::remove_if(node->Children.begin(), node->Children.end(),
                                        [](const auto& c) {
                                            return c->Name == "cullingoptions" || c->Name == "lastpartnumber";
                                        }),
                         node->Children.end());
    auto loaded = TQGM_MeshTree::CreateFromXML(*node, nullptr);
    // A part saved without a number gets one on loading, counted from 1.
    EXPECT_EQ(loaded->GetMesh(0)->GetPartNumber(), 1);
    // Missing culling options leave the default in place and do not stop the load.
    EXPECT_EQ(loaded->CullingOptions.OnlySelected, 0);
}

TEST(MeshTree, TruncatedAndGarbageDocumentsAreRefused)
{
    TQGM_MeshTree tree;
    tree.GetRoot()->AddGroup("G")->AddMesh(AddBoxEntry(), "P", 0x1, true, nullptr, nullptr);
    TXMLFile f;
    f.Root = TXMLNode::CreateCopy(*SaveTree(tree));
    const std::string text = f.GetCompactText();
    // The cuts leave a single character, a third, a half, and the whole text without its last two
    // characters, where only the closing tag is incomplete.
    for (size_t cut : {size_t{1}, text.size() / 3, text.size() / 2, text.size() - 2}) {
        SCOPED_TRACE(cut);
        TMemoryStream s;
        s.WriteBuffer(text.data(), static_cast<int32_t>(cut));
        s.SetPosition(0);
        EXPECT_EQ(ExceptionText([&] {
                      // Parsing and loading both sit inside the lambda. The message shows that the
                      // parser refuses the text before any scene is built.
                      TXMLFile in(s, static_cast<int32_t>(s.GetSize()), false);
                      TQGM_MeshTree::CreateFromXML(*in.Root, nullptr);
                  }),
                  "xml parse error");
    }
    // A well-formed document of something else is not a scene.
    TMemoryStream s;
    const std::string other = "<tree><name>x</name></tree>";
    s.WriteBuffer(other.data(), static_cast<int32_t>(other.size()));
    s.SetPosition(0);
    // This text parses without an error, so the refusal has to come from CreateFromXML, which
    // misses the root element.
    TXMLFile in(s, static_cast<int32_t>(s.GetSize()), false);
    EXPECT_EQ(ExceptionText([&] { TQGM_MeshTree::CreateFromXML(*in.Root, nullptr); }), "Value root not found");
}

TEST(MeshTree, MirrorKeepsTheBoxAndPlaceBesideShiftsIt)
{
    TQGM_MeshTree tree;
    auto m = TMMatrix::CreateTranslationXYZ(10.0f, 2.0f, 0.0f);
    TQGM_MeshTreeMesh* p = tree.GetRoot()->AddMesh(AddBrickEntry(), "Brick", 0x345678, true, nullptr, m.get());
    // With false the mirrored part takes the same place as the original; with true, further down,
    // it is put beside it.
    TQGM_MeshTreeMesh* q = tree.MirrorPart(p, false);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Name, ApplyNamingRule("mirrorpart", "Brick"));
    EXPECT_EQ(q->GetColor(), 0x345678u);
    // Mirroring changes the geometry, so the new part gets an entry of its own that does not stem
    // from a file.
    EXPECT_FALSE(q->Entry->IsFromFile());
    ExpectBoxNear(q->BoundingBox, p->BoundingBox);
    EXPECT_NEAR(q->Volume, p->Volume, 1e-4);
    // mirrored, not copied: the raised corner moved from +x to -x
    TOutbox pb = p->BoundingBox;
    // Slightly inside the corner with the greatest x and y, so that the ray from above meets a
    // face and does not graze the edge.
    TVector3f hi{pb.Max.x - 0.01f, pb.Max.y - 0.01f, pb.Max.z};
    auto ray = TMRay::Create();
    ray->Origin->SetFromVector3f({hi.x, hi.y, 10.0f});
    ray->Direction->SetFromVector3f({0, 0, -1});
    double d1 = 1e10, d2 = 1e10;
    TMeshNode* corner = nullptr;
    ASSERT_NE(p->RayHitFace(*ray, d1, corner), nullptr);
    ASSERT_NE(q->RayHitFace(*ray, d2, corner), nullptr);
    // Both rays start at z = 10 and look down, so the shorter distance belongs to the higher
    // surface. The original is higher at +x, its mirror image lower there by more than 0.2.
    EXPECT_LT(d1, d2 - 0.2);
    TQGM_MeshTreeMesh* r = tree.MirrorPart(p, true);
    // Placed beside means touching: the new box starts in x where the old one ends.
    EXPECT_NEAR(r->BoundingBox.Min.x, p->BoundingBox.Max.x, 1e-4);
    EXPECT_TRUE(tree.IsModified());
}

TEST(MeshTree, ExportWritesAllPartsWithProgress)
{
    TQGM_MeshTree tree;
    int32_t expected = 0;
    for (int i = 0; i < 5; ++i) {
        TQGM_MeshManagerEntry* e = AddBoxEntry({static_cast<float>(3 * i), 0, 0}, 1.0f);
        // Counts the faces of the cubes as they are added; at 12 triangles per cube the full
        // export has 60 facets.
        expected += e->GetMesh()->GetFaceCount();
        tree.GetRoot()->AddMesh(e, "P" + std::to_string(i), 0x1, true, nullptr, nullptr);
    }
    tree.GetMesh(1)->SetSelected(true);
    tree.GetMesh(3)->SetSelected(true);
    std::vector<int32_t> progress;
    std::vector<std::string> captions;
    TCountingFacetWriter w;
    tree.ExportToSTL(w, false, [&](int32_t P, const std::string& C) {
        progress.push_back(P);
        captions.push_back(C);
    });
    EXPECT_EQ(static_cast<int32_t>(w.Facets.size()), expected);
    // Progress is the share of parts finished before the current one, 100 * i / 5. The last report
    // is therefore 80, not 100, and a caller has to close its display itself.
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 20, 40, 60, 80}));
    EXPECT_EQ(captions[4], GetText("STATUS_DEFAULT_EXPORTING") + " P4");
    TCountingFacetWriter sel;
    // An empty callback is accepted, so callers without a display need no dummy function.
    tree.ExportToSTL(sel, true, {});
    // Two selected cubes, P1 and P3, with 12 facets each.
    EXPECT_EQ(sel.Facets.size(), 24u);
    // facets are placed by the part matrix
    tree.GetMesh(0)->Translate(0, 0, 100);
    TCountingFacetWriter moved;
    // P1 and P3 are still selected from above and lie at z = 0, so they would break the height
    // check.
    tree.SetAllSelected(false);
    tree.GetMesh(0)->SetSelected(true);
    tree.ExportToSTL(moved, true, {});
    for (const auto& f : moved.Facets) {
        const TVector3f v = f.Vertex1; // the record is packed
        const float z = v.z;
        EXPECT_GE(z, 100.0f);
    }
}

TEST(MeshTree, CopyingAGroupTwiceNumbersTheSecondCopy)
{
    TQGM_MeshTree tree;
    TQGM_MeshTreeGroup* a = tree.GetRoot()->AddGroup("A");
    // With the inner cube the group spans x from 4 to 7, which the boxes checked below are derived
    // from.
    a->AddMesh(AddBoxEntry({4, 4, 4}), "P", 0x1, true, nullptr, nullptr);
    a->AddGroup("Inner")->AddMesh(AddBoxEntry({6, 4, 4}), "Q", 0x2, true, nullptr, nullptr);
    TQGM_MeshTree other;
    TQGM_MeshTreeGroup* c1 = other.GetRoot()->CopyGroupInto(*a, nullptr, true);
    TQGM_MeshTreeGroup* c2 = other.GetRoot()->CopyGroupInto(*a, nullptr, false);
    TQGM_MeshTreeGroup* c3 = other.GetRoot()->CopyGroupInto(*a, nullptr, false);
    EXPECT_EQ(c1->Name, "A");
    // A name that is free in the target group is kept; a taken one gets a suffix that counts up.
    // Names inside the copied group stay as they are, because they clash with nothing there.
    EXPECT_EQ(c2->Name, "A~1");
    EXPECT_EQ(c3->Name, "A~2");
    ASSERT_EQ(c1->GetGroupCount(), 1);
    EXPECT_EQ(c1->GetGroup(0)->Name, "Inner");
    EXPECT_EQ(other.GetMeshCount(), 6);
    // moved to the origin as a whole: the group's box starts at 0
    const TOutbox b = c1->GetBoundingBox();
    // The copy is shifted by the minimum of the whole group, so 4 to 7 becomes 0 to 3 and the
    // parts keep their distances.
    EXPECT_NEAR(b.Min.x, 0.0f, 1e-5);
    EXPECT_NEAR(b.Max.x, 3.0f, 1e-5);
    // Without the move to the origin the copy stays where the source group is.
    EXPECT_NEAR(c2->GetBoundingBox().Min.x, 4.0f, 1e-5);
    // copies share the mesh and take new part numbers
    EXPECT_EQ(c1->GetMesh(0)->Entry, a->GetMesh(0)->Entry);
    // Three copies of two parts take the numbers 1 to 6, and the inner part of the last copy comes
    // last.
    EXPECT_EQ(c3->GetGroup(0)->GetMesh(0)->GetPartNumber(), 6);
    EXPECT_EQ(c3->GetGroup(0)->GetMesh(0)->GetColor(), 0x2u);
}

TEST(MeshTree, GroupMovesVisibilityAndRemoval)
{
    TQGM_MeshTree tree;
    TQGM_MeshTreeGroup* g = tree.GetRoot()->AddGroup("G");
    TQGM_MeshTreeGroup* h = g->AddGroup("H");
    // The state comes from parts, not from subgroups: a group that holds only an empty group has
    // none.
    EXPECT_EQ(g->GetVisibleState(), gvsNone);
    TQGM_MeshTreeMesh* p = h->AddMesh(AddBoxEntry(), "P", 1, true, nullptr, nullptr);
    p->Visible = false;
    // The single part sits in the subgroup H, so the state of G looks through all levels below it.
    EXPECT_EQ(g->GetVisibleState(), gvsHidden);
    TQGM_MeshTreeMesh* q = g->AddMesh(AddBoxEntry(), "Q", 1, true, nullptr, nullptr);
    EXPECT_EQ(g->GetVisibleState(), gvsMixed);
    // Shows the part in H as well as the one directly in G; otherwise the state would stay mixed.
    g->SetVisible(1);
    EXPECT_EQ(g->GetVisibleState(), gvsVisible);
    // Moving G into its own subgroup would cut both off from the root in a ring. MoveGroup throws
    // on this, while MoveGroupHere below returns false; either way the parents stay as they were.
    EXPECT_EQ(ExceptionText([&] { g->MoveGroup(h); }), GetText("MESHTREE_EXCEPTION_INVALIDDRAG"));
    EXPECT_EQ(h->GetParent(), g);
    EXPECT_FALSE(h->MoveGroupHere(g->GetId()));
    EXPECT_EQ(g->GetParent(), tree.GetRoot());
    tree.ClearModified();
    // Q belongs to G and not directly to the root, so nothing is removed. The tree counts as
    // modified all the same.
    EXPECT_FALSE(tree.GetRoot()->RemoveMesh(q));
    EXPECT_TRUE(tree.IsModified());
    // Dissolving H hands its part to the parent G and removes the group, but not the part.
    h->Dissolve(nullptr);
    EXPECT_EQ(g->GetGroupCount(), 0);
    EXPECT_EQ(p->GetGroup(), g);
    EXPECT_TRUE(g->RemoveMesh(p));
    EXPECT_EQ(tree.GetMeshCount(), 1);
    // A nonzero Tag marks the part; the removal called on the root reaches it inside G.
    q->Tag = 5;
    tree.GetRoot()->RemoveTaggedMeshes();
    EXPECT_EQ(tree.GetMeshCount(), 0);
    // G has lost its last part by now, so this sweep takes it away.
    tree.GetRoot()->RemoveEmptyGroups();
    EXPECT_EQ(tree.GetRoot()->GetGroupCount(), 0);
}

TEST(MeshTree, BoxesFallBackAndStatisticsCountSharedMeshesOnce)
{
    TQGM_MeshTree tree;
    // An empty tree yields a box at zero and not an inverted one with huge limits.
    EXPECT_EQ(tree.GetBoundingBox(true, false).Max.x, 0.0f);
    TQGM_MeshManagerEntry* e = AddBoxEntry();
    tree.GetRoot()->AddMesh(e, "A", 1, true, nullptr, nullptr);
    auto m = TMMatrix::CreateTranslationXYZ(5, 0, 0);
    tree.GetRoot()->AddMesh(e, "B", 1, true, nullptr, m.get());
    // Part A spans x from 0 to 1 and B, the same mesh shifted by 5, from 5 to 6.
    const TOutbox all = tree.GetBoundingBox(true, false);
    EXPECT_FLOAT_EQ(all.Min.x, 0.0f);
    EXPECT_FLOAT_EQ(all.Max.x, 6.0f);
    EXPECT_FLOAT_EQ(tree.GetMeshBoundingBox(true).Max.x, 0.0f);
    int64_t faces = 0, bytes = 0;
    tree.GetMeshStatistics(faces, bytes);
    // Faces are counted per part, 2 * 12, but the memory of the shared mesh is counted once.
    EXPECT_EQ(faces, 24);
    EXPECT_EQ(bytes, e->GetMemoryUsage());
}

TEST(MeshTree, PickingByScreenPointSelectsThePart)
{
    TQGM_MeshTree tree;
    TQGM_MeshTreeMesh* left = tree.GetRoot()->AddMesh(AddBoxEntry({-30, -5, 0}, 10), "L", 1, true, nullptr, nullptr);
    TQGM_MeshTreeMesh* right = tree.GetRoot()->AddMesh(AddBoxEntry({20, -5, 0}, 10), "R", 1, true, nullptr, nullptr);
    TViewPort vp; // top view of the origin, 200 units wide
    vp.SetViewport(10, 20, 400, 300);
    // (25, 0) in the scene: 400 / 200 pixels per unit right of the centre
    const int32_t x = 10 + 200 + 50, y = 20 + 150;
    std::unique_ptr<TMRay> ray = vp.ScreenToRay(x, y);
    TMeshFace* face = nullptr;
    TMeshNode* corner = nullptr;
    TVector3f point{};
    TQGM_MeshTreeMesh* hit = tree.FindNearestMesh(*ray, face, point, corner);
    ASSERT_EQ(hit, right);
    ASSERT_NE(face, nullptr);
    EXPECT_NEAR(point.x, 25.0f, 1e-3);
    EXPECT_NEAR(point.z, 10.0f, 1e-3); // the top face, nearest to the viewer
    hit->SetSelected(true);
    EXPECT_TRUE(right->Selected);
    EXPECT_FALSE(left->Selected);
    int32_t id = 0;
    // The part's box centre (25, 0) projects onto the very pixel used for the ray. The answer is
    // the part's Id, not its index.
    EXPECT_TRUE(tree.HitTestSelectedCentres(x, y, id, vp));
    EXPECT_EQ(id, right->Id);
    // At 2 pixels per unit the point 30 pixels to the right is 15 units from the centre, too far
    // for a hit.
    EXPECT_FALSE(tree.HitTestSelectedCentres(x + 30, y, vp));
    // hidden parts are never hit
    right->Visible = false;
    EXPECT_EQ(tree.FindNearestMesh(*ray, face, point, corner), nullptr);
    // rectangle selection: 10 px wide changes nothing, a box round L selects it
    right->Visible = true;
    // The rectangle is 300 pixels high but only 10 wide. Being narrow in one direction is enough
    // for it to be ignored, so R stays selected.
    tree.SelectInRectangle(10, 20, 20, 320, vp, false, true);
    EXPECT_TRUE(right->Selected);
    // The view centre is pixel (210, 170), so the rectangle covers x from -35 to -15 and y from
    // -10 to 10. It encloses L, which spans -30 to -20 and -5 to 5, and the new selection replaces
    // the old one.
    tree.SelectInRectangle(10 + 200 - 70, 20 + 150 - 20, 10 + 200 - 30, 20 + 150 + 20, vp, false, true);
    EXPECT_TRUE(left->Selected);
    EXPECT_FALSE(right->Selected);
}

TEST(MeshTree, TransformsOfTheSelection)
{
    TQGM_MeshTree tree;
    TQGM_MeshTreeMesh* p = tree.GetRoot()->AddMesh(AddBoxEntry({0, 0, 0}, 2), "P", 1, true, nullptr, nullptr);
    p->SetSelected(true);
    tree.TranslateSelected(1, 2, 3);
    // The box follows a translation at once, without a call to UpdateBoundingBoxes.
    EXPECT_FLOAT_EQ(p->BoundingBox.Min.x, 1.0f);
    EXPECT_FLOAT_EQ(p->Matrix->GetField(2, 3), 3.0f);
    // acos(-1) is pi, so this is a quarter turn.
    tree.RotateSelected(TMVector(0, 0, 1), static_cast<float>(std::acos(-1.0) / 2));
    tree.UpdateBoundingBoxes(true);
    // about the box centre (2, 3, 4): the cube maps onto itself
    EXPECT_NEAR(p->BoundingBox.Min.x, 1.0f, 1e-5);
    EXPECT_NEAR(p->BoundingBox.Min.y, 2.0f, 1e-5);
    // Scaling keeps the box centre: x from 1 to 3 about 2 becomes 0 to 4.
    tree.ScaleSelected(2, 1, 1);
    EXPECT_NEAR(p->BoundingBox.Min.x, 0.0f, 1e-5);
    EXPECT_NEAR(p->BoundingBox.Max.x, 4.0f, 1e-5);
    tree.SetAllSelected(false);
    // Nothing is selected, and the part moves nonetheless: its box began at y = 2 and z = 3 and
    // now begins at 0.
    tree.MoveSelectedToOrigin(true);
    tree.UpdateBoundingBoxes(false);
    EXPECT_NEAR(p->BoundingBox.Min.y, 0.0f, 1e-5);
    EXPECT_NEAR(p->BoundingBox.Min.z, 0.0f, 1e-5);
}

TEST(MeshTree, AlignTurnsTheFaceOntoThePlane)
{
    TQGM_MeshTree tree;
    TQGM_MeshTreeMesh* p = tree.GetRoot()->AddMesh(AddBrickEntry(), "P", 1, true, nullptr, nullptr);
    TQGM_MeshTreeMesh* q = tree.GetRoot()->AddMesh(AddBoxEntry(), "Q", 1, true, nullptr, nullptr);
    q->SetSelected(true);
    TQGM_VirtualMesh* mesh = p->GetMesh();
    // Q is selected while the face belongs to the unselected P. The call is refused before the
    // matrix of P is touched.
    EXPECT_EQ(ExceptionText([&] { tree.AlignFaceToPlane(mesh->GetFace(0), p, amXY); }),
              GetText("MESHTREE_EXCEPTION_INVALIDFACESELECTION"));
    EXPECT_EQ(p->Matrix->DistanceTo(TMMatrix()), 0.0f);
    q->SetSelected(false);
    // a face whose normal points along -z: nothing turns
    for (int32_t i = 0; i < mesh->GetFaceCount(); ++i) {
        TMeshNode *a, *b, *c;
        GetFaceNodes(mesh->GetFace(i), a, b, c);
        // The z component of the cross product (b - a) x (c - a); below zero the face looks down.
        const float nz = (b->X - a->X) * (c->Y - a->Y) - (b->Y - a->Y) * (c->X - a->X);
        if (a->Z == 0.0f && b->Z == 0.0f && c->Z == 0.0f && nz < 0) {
            // Cleared for every face, so the check below proves that this very call marked the
            // tree.
            tree.ClearModified();
            tree.AlignFaceToPlane(mesh->GetFace(i), p, amXY);
            EXPECT_EQ(p->Matrix->DistanceTo(TMMatrix()), 0.0f);
            // The tree counts as modified although the matrix did not change.
            EXPECT_TRUE(tree.IsModified());
        }
    }
}

TEST(MeshTree, SectionsFollowTheCullingOptions)
{
    TQGM_MeshTree tree;
    TQGM_MeshTreeMesh* p = tree.GetRoot()->AddMesh(AddBoxEntry({0, 0, 0}, 2), "P", 1, true, nullptr, nullptr);
    EXPECT_NE(p->Sections, nullptr); // all parts keep sections by default
    TQGM_CullingOptions o = tree.GetCullingOptions();
    o.X.ShowSlices = true;
    o.X.Value = 1.0f;
    // Setting the options computes the sections straight away; nothing else has to be called
    // before they are read.
    tree.SetCullingOptions(o);
    ASSERT_NE(p->Sections, nullptr);
    EXPECT_GT(p->Sections->GetPolyData(0)->GetLiveSegmentCount(), 0);
    auto ray = TMRay::Create();
    // The outline lies in x = 1 with y from 0 to 2, so this ray passes 4 units beside the plane.
    ray->Origin->SetFromVector3f({5.0f, 5.0f, 10.0f});
    ray->Direction->SetFromVector3f({0, 0, -1});
    TVector3f hit{};
    EXPECT_FALSE(p->PickSection(*ray, hit)); // far from the outline
    // This ray runs down along the side y = 0 of the outline.
    ray->Origin->SetFromVector3f({1.0f, 0.0f, 10.0f});
    EXPECT_TRUE(p->PickSection(*ray, hit));
    EXPECT_NEAR(hit.x, 1.0f, 1e-4);
    o.OnlySelected = 1;
    tree.SetCullingOptions(o);
    EXPECT_EQ(p->Sections, nullptr); // not selected
    // Selecting the part creates its sections anew under the options still in force, without
    // another SetCullingOptions.
    p->SetSelected(true);
    ASSERT_NE(p->Sections, nullptr);
    EXPECT_GT(p->Sections->GetPolyData(0)->GetLiveSegmentCount(), 0);
    p->SetSelected(false);
    EXPECT_NE(p->Sections, nullptr); // deselecting keeps the polylines
}

TEST(MeshTree, RenderDrawsTheSurfaceAndTheBracketsOfASelectedPart)
{
    TQGM_MeshTree tree;
    TQGM_MeshTreeMesh* p = tree.GetRoot()->AddMesh(AddBoxEntry({0, 0, 0}, 10), "P", 0xFF0000, true, nullptr, nullptr);
    {
        TOpenGLRecorder rec;
        // The surface is drawn with glDrawArrays and the brackets with glBegin, which lets the
        // counts below tell them apart.
        p->Render(nullptr, true, false, 0, false);
        EXPECT_EQ(rec.Count("glBegin"), 0) << "no brackets for an unselected part";
        EXPECT_EQ(rec.Count("glMultMatrixf"), 1);
        EXPECT_GT(rec.Count("glDrawArrays"), 0);
        rec.Clear();
        p->SetSelected(true);
        p->Render(nullptr, true, false, 0, false);
        // eight corners, three lines each
        EXPECT_EQ(rec.Count("glVertex3f"), 48);
        const auto widths = rec.Named("glLineWidth");
        ASSERT_EQ(widths.size(), 2u);
        EXPECT_EQ(widths[0].Args[0], 3.0);
        EXPECT_EQ(widths[1].Args[0], 2.0);
        const auto v = rec.Named("glVertex3f");
        EXPECT_EQ(v[0].Args, (std::vector<double>{0, 0, 0}));
        // The first line runs 2 units along x from the corner: a bracket arm is a fifth of the
        // edge length of 10.
        EXPECT_EQ(v[1].Args, (std::vector<double>{2, 0, 0}));
        rec.Clear();
        p->Visible = false;
        p->Render(nullptr, false, false, 0, false);
        // A hidden part returns before its matrix is applied, so not even the transform reaches
        // GL.
        EXPECT_EQ(rec.Count("glMultMatrixf"), 0);
    }
}

TEST(MeshTree, ViewDrivenMovesAndRotations)
{
    struct Case {
        TVector3f ViewDirectionZ; // row 2 of the model rotation: where the view looks from
        bool Snap;
        TVector3f ExpectedAxisColumn;
    };
    TQGM_MeshTree tree;
    TQGM_MeshTreeMesh* p = tree.GetRoot()->AddMesh(AddBoxEntry({0, 0, 0}, 2), "P", 1, true, nullptr, nullptr);
    p->SetSelected(true);
    TViewPort top;
    top.SetViewport(0, 0, 200, 200);
    // looking straight down: a drag with depth keeps the parts on the platform
    tree.DragSelected(20, 0, true, 50, top);
    EXPECT_NEAR(p->Matrix->GetField(0, 3), 20.0f, 1e-4); // 200 units over 200 pixels
    EXPECT_NEAR(p->Matrix->GetField(2, 3), 0.0f, 1e-5);
    EXPECT_NEAR(p->BoundingBox.Min.x, 20.0f, 1e-4);
    // a horizontal view: the shift is used unchanged
    TViewPort front;
    front.SetViewport(0, 0, 200, 200);
    front.SetOrientation(voFront);
    TQGM_MeshTree t2;
    TQGM_MeshTreeMesh* q = t2.GetRoot()->AddMesh(AddBoxEntry({0, 0, 0}, 2), "Q", 1, true, nullptr, nullptr);
    q->SetSelected(true);
    // Screen y grows downwards, so 10 pixels up are passed as -10 and become +10 in z.
    t2.DragSelected(0, -10, true, 0, front);
    EXPECT_NEAR(q->Matrix->GetField(2, 3), 10.0f, 1e-4);
    // a quarter turn about the top view's axis with snapping: about z
    tree.RotateSelectedAboutViewAxis(true, top, std::acos(-1.0) / 2);
    tree.UpdateBoundingBoxes(true);
    EXPECT_NEAR(p->BoundingBox.Max.z - p->BoundingBox.Min.z, 2.0f, 1e-4);
    // A 1 here means that the z axis maps onto itself. Together with the entry of size 1 below it
    // proves an exact quarter turn, whose sense the absolute value leaves open.
    EXPECT_NEAR(p->Matrix->GetField(2, 2), 1.0f, 1e-5);
    EXPECT_NEAR(std::abs(p->Matrix->GetField(0, 1)), 1.0f, 1e-5);
}

TEST(MeshTree, ChangedSinceSaveAndProjectPartLists)
{
    TQGM_MeshTree tree;
    TQGM_MeshManagerEntry* fromFile = AddBoxEntry({0, 0, 0}, 1, true);
    TQGM_MeshManagerEntry* made = AddBoxEntry({0, 0, 0}, 3, false);
    TQGM_MeshTreeMesh* a = tree.GetRoot()->AddMesh(fromFile, "A", 1, true, nullptr, nullptr);
    TQGM_MeshTreeMesh* b = tree.GetRoot()->AddMesh(made, "B", 1, true, nullptr, nullptr);
    // Called for its side effect: saving records the state that IsChangedSinceSave compares
    // against. The XML itself is dropped.
    SaveTree(tree);
    EXPECT_FALSE(a->IsChangedSinceSave());
    EXPECT_TRUE(b->IsChangedSinceSave()); // not from a file: always
    // A shift of 0.0005 stays within the tolerance; the next one brings the total to 0.0105 and
    // counts as a change.
    a->Translate(0.0005f, 0, 0);
    EXPECT_FALSE(a->IsChangedSinceSave());
    a->Translate(0.01f, 0, 0);
    EXPECT_TRUE(a->IsChangedSinceSave());

    // the older project form: parts by digest, with their project ids
    TXMLNode list("parts");
    TXMLNode* p1 = list.AddChild("part");
    // The part is tied to its mesh by the digest, so the mesh entry has to exist before the list
    // is loaded.
    p1->SetValue("hash", DigestHex(fromFile->GetHash()), true);
    p1->SetValue("name", "Old", true);
    p1->SetIntValue("id", 17);
    TXMLNode* p2 = list.AddChild("part");
    p2->SetValue("hash", std::string(32, '0'), true); // no such mesh: skipped
    p2->SetValue("name", "Gone", true);
    TQGM_MeshTree old;
    old.LoadPartsFromProjectXML(list);
    ASSERT_EQ(old.GetMeshCount(), 1);
    EXPECT_EQ(old.GetMesh(0)->Name, "Old");
    EXPECT_EQ(old.GetMesh(0)->ProjectId, 17);
    EXPECT_EQ(old.GetMesh(0)->GetColor(), MESHTREE_DEFAULTCOLOR);
    bool unique = false;
    // Both the id and the digest match, which settles the part uniquely.
    EXPECT_EQ(old.FindMeshByIdAndHash(17, fromFile->GetHash(), unique), old.GetMesh(0));
    EXPECT_TRUE(unique);
    // a matching id with another digest falls back to the digest search
    EXPECT_EQ(old.FindMeshByIdAndHash(17, made->GetHash(), unique), nullptr);
    // An id that is not a number fails the load. The tree is a new one, so the count below shows
    // what the failed load left behind.
    p1->SetValue("id", "x", true);
    TQGM_MeshTree bad;
    EXPECT_THROW(bad.LoadPartsFromProjectXML(list), Exception);
    EXPECT_EQ(bad.GetMeshCount(), 0); // the part of the failed entry is removed again
}

namespace {
// Counts the calls it receives. With Fail set, Detach throws after counting, to test how the tree
// deals with a listener that fails on release.
struct TListener : IQGM_QuarVixTreeMeshInterface {
    int Tree = 0, Selection = 0, Detached = 0;
    bool Fail = false;
    void TreeChanged() override { ++Tree; }
    void Detach() override
    {
        ++Detached;
        if (Fail) throw Exception("gone");
    }
    void SelectionChanged() override { ++Selection; }
};
} // namespace

TEST(MeshTree, ListenerIsToldAndReleased)
{
    TListener l;
    TQGM_MeshTree tree;
    // No listener is set yet, and notifying must do nothing then.
    tree.NotifyTreeChanged();
    tree.SetListener(&l);
    tree.NotifyTreeChanged();
    tree.NotifySelectionChanged();
    EXPECT_EQ(l.Tree, 1);
    EXPECT_EQ(l.Selection, 1);
    tree.ReleaseListener();
    EXPECT_EQ(l.Detached, 1);
    // The first release has let go of the listener, so a second one does not detach it again.
    tree.ReleaseListener();
    EXPECT_EQ(l.Detached, 1);
    l.Fail = true;
    tree.SetListener(&l);
    // The listener's own text, "gone", does not reach the caller; the tree throws with a message
    // of its own.
    EXPECT_EQ(ExceptionText([&] { tree.ReleaseListener(); }), "releasing IQGS_QuarVixTreeInterface");
}

TEST(MeshTree, CornerHandlesAreHitNearTheirCorner)
{
    TQGM_MeshTree tree;
    TQGM_MeshTreeMesh* p = tree.GetRoot()->AddMesh(AddBoxEntry({0, 0, 0}, 40), "P", 1, true, nullptr, nullptr);
    TViewPort vp; // top view, 200 units over 400 pixels: 2 pixels per unit
    vp.SetViewport(0, 0, 400, 400);
    // the corner (40, 40) of the top face lies at pixel (280, 120)
    EXPECT_FALSE(tree.PickCornerHandles(280, 120, vp)); // not selected
    p->SetSelected(true);
    EXPECT_TRUE(tree.PickCornerHandles(280, 120, vp));
    // Five pixels off in both directions is still close enough.
    EXPECT_TRUE(tree.PickCornerHandles(285, 115, vp));
    // This pixel is (20, 20) in the scene, 40 pixels from the corner in x and in y.
    EXPECT_FALSE(tree.PickCornerHandles(240, 160, vp)); // the middle of the part
    double area = 0, volume = 0;
    bool ok = false;
    tree.GetTotalAreaAndVolume(false, area, volume, ok);
    // The cube has 40 * 40 * 40 = 64000 of volume and 6 * 40 * 40 = 9600 of surface.
    EXPECT_NEAR(volume, 64000.0, 1e-2);
    EXPECT_NEAR(area, 9600.0, 1e-2);
    EXPECT_TRUE(ok);
    // 64000 / (40 * 100 * 100)
    EXPECT_NEAR(tree.GetFillRatio(), 0.16f, 1e-6);
}
