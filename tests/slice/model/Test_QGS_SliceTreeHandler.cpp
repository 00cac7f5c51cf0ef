#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SliceFormatTestUtil.h"
#include "SliceTreeTestUtil.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"

using namespace slicetest;
using namespace slicetreetest;

namespace {

// Accepts shortened text as well: the project test loads "ABCDEF" back as the first six characters
// of the full form.
TUUID UUIDOf(const char* Text)
{
    TUUID u;
    u.SetAsString(Text);
    return u;
}

// A section of the module tree as far as the views see it.
class TTestSection : public IQGS_QuarVixTreeSliceInterface {
public:
    void RebuildTreeEntries() override { ++Rebuilds; }
    void AttachViewEntry(TQGS_SliceTreeHandlerEntry* Entry) override
    {
        // The old view is unlinked first, otherwise it would keep pointing at this section. After
        // that both directions are set, since the entry calls the section and the section answers
        // with the entry's ID.
        DetachViewEntry();
        View = Entry;
        Entry->TreeInterface = this;
    }
    void DetachViewEntry() override
    {
        // Throws before either pointer changes, so a failed detach leaves both sides linked.
        if (FailDetach)
            throw Exception("section gone");
        if (View != nullptr)
            View->TreeInterface = nullptr;
        View = nullptr;
    }
    // Answers 0 while no view is attached.
    int32_t GetTreeID() override { return View != nullptr ? View->GetTreeID() : 0; }
    void UpdateSelectionFromNodes() override {}
    void SelectSliceNode(int32_t) override {}
    void SelectGroupNode(int32_t) override {}
    void FocusSliceNode(int32_t) override {}
    void FocusGroupNode(int32_t) override {}
    void SelectFromSlices() override { ++Mirrors; }

    TQGS_SliceTreeHandlerEntry* View = nullptr;
    bool FailDetach = false;
    int Rebuilds = 0;
    int Mirrors = 0;
};

// The length is taken from the stream size, because the bytes in memory need not end in a zero.
std::string TextOf(const TXMLNode& Node)
{
    TMemoryStream s;
    Node.SaveToStream(s);
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.GetSize()));
}

} // namespace

TEST(QGS_SliceTreeHandler, ANewHandlerHasOneDefaultView)
{
    TQGS_SliceTreeHandler h;
    ASSERT_EQ(h.GetCount(), 1);
    TQGS_SliceTreeHandlerEntry* v = h.GetDefaultEntry();
    ASSERT_EQ(v, h.GetEntry(0));
    EXPECT_EQ(v->MoveVector.x, 50.0f);
    EXPECT_EQ(v->MoveVector.y, 20.0f);
    EXPECT_EQ(v->MoveVector.z, 0.0f);
    EXPECT_EQ(v->Scale, 1.0f);
    EXPECT_EQ(v->CurrentZ, 0.0f);
    EXPECT_EQ(h.GetDefaultTree(), v->Tree.get());
    EXPECT_EQ(h.GetEntryByID(v->GetTreeID()), v);
    // An ID that belongs to no view gives null and no exception.
    EXPECT_EQ(h.GetEntryByID(v->GetTreeID() + 1000), nullptr);
    EXPECT_EQ(h.FindEntryByGroupID(v->Tree->Root->ID), v);
    const TUUID p = UUIDOf("0123456789ABCDEF0123456789ABCDEF");
    // A view with a parameter UUID is found by that UUID and does not take over the role of
    // default view.
    TQGS_SliceTreeHandlerEntry* w = h.AddEntry(&p);
    EXPECT_EQ(h.FindEntryByUUID(p), w);
    EXPECT_EQ(h.GetDefaultEntry(), v);
    // Reset leaves one view out of two. From here on v and w must not be used, so the checks go
    // through h again.
    h.Reset();
    EXPECT_EQ(h.GetCount(), 1);
    EXPECT_NE(h.GetDefaultEntry(), nullptr);
}

TEST(QGS_SliceTreeHandler, ScreenAndViewCoordinatesInvertEachOther)
{
    TQGS_SliceTreeHandler h;
    TQGS_SliceTreeHandlerEntry* v = h.GetDefaultEntry();
    v->MoveVector = {12.5f, -7.0f, 0};
    // The way back must hit the exact pixel although p is a float: a value that comes out as
    // 16.999 has to count as 17. The scales run from far out to far in to provoke such errors.
    for (float scale : {0.01f, 0.37f, 1.0f, 3.0f, 250.0f}) {
        v->Scale = scale;
        for (auto [x, y] : {std::pair{0, 0}, {17, 480}, {639, 1}, {-20, 900}}) {
            TVector3f p;
            v->ScreenToView(480, x, y, p);
            EXPECT_EQ(p.z, 0.0f);
            int32_t sx = 0, sy = 0;
            v->ViewToScreen(480, p.x, p.y, sx, sy);
            EXPECT_EQ(sx, x) << scale;
            EXPECT_EQ(sy, y) << scale;
        }
    }
    v->Scale = 2;
    TVector3f p;
    // Screen y runs downwards and view y upwards, hence the height argument. With scale 2, x is 30
    // / 2 - 12.5 = 2.5, and y is (100 - 40) / 2 + 7 = 37.
    v->ScreenToView(100, 30, 40, p);
    EXPECT_FLOAT_EQ(p.x, 15 - 12.5f);
    EXPECT_FLOAT_EQ(p.y, 30 + 7.0f);
}

TEST(QGS_SliceTreeHandler, DragsBetweenViewsCopyAndInsideOneViewMove)
{
    TQGS_SliceManager m;
    TQGS_SliceManagerEntry* e = m.AddSliceFile(SquareStack(3, 10));
    TQGS_SliceTreeHandler h;
    TQGS_SliceTreeHandlerEntry* a = h.GetDefaultEntry();
    const TUUID p = UUIDOf("11");
    TQGS_SliceTreeHandlerEntry* b = h.AddEntry(&p);
    // Declared after h and so destroyed before it. The ReleaseTreeInterface call further down has
    // to unlink it, or the handler's teardown would call a section that is gone.
    TTestSection section;
    section.AttachViewEntry(a);
    TQGS_SliceTreeGroup* g = a->Tree->Root->AddGroup("G");
    g->AddSlice(e, "in G", nullptr);
    TQGS_SliceTreeSlice* s = a->Tree->Root->AddSlice(e, "s", nullptr);
    s->Selected = true;
    // Takes the name "G" in the target view, so the copy dropped there has to be renamed to "G~1".
    b->Tree->Root->AddGroup("G");
    TQGS_SliceTreeGroup* target = b->Tree->Root->AddGroup("T");

    // The arguments are the target group, the dragged group and the tree ID of the view the drag
    // started in. The root of b already holds "G" and "T", so the copy lands at index 2 and brings
    // its slices along.
    h.DropGroup(b->Tree->Root->ID, g->ID, a->GetTreeID());
    ASSERT_EQ(b->Tree->Root->GetGroupCount(), 3);
    EXPECT_EQ(b->Tree->Root->GetGroup(2)->Name, "G~1");
    EXPECT_EQ(b->Tree->Root->GetGroup(2)->GetSlice(0)->Name, "in G");
    EXPECT_EQ(a->Tree->Root->GetGroupCount(), 1) << "the dragged group stays in its view";

    h.DropSlice(target->ID, s->ID, a->GetTreeID());
    ASSERT_EQ(target->GetSliceCount(), 1);
    // The selection travels with the copy and leaves the original. The copy has no tree entry, as
    // no section is attached to view b.
    EXPECT_TRUE(target->GetSlice(0)->Selected);
    EXPECT_EQ(target->GetSlice(0)->TreeEntry, nullptr);
    EXPECT_FALSE(s->Selected);
    EXPECT_EQ(s->Parent, a->Tree->Root.get());
    // One call after both drops: only the slice drop, which changed the selection in view a,
    // reached the section.
    EXPECT_EQ(section.Mirrors, 1);

    // Inside one view the slice moves.
    h.DropSlice(g->ID, s->ID, a->GetTreeID());
    // The same slice object gets a new parent, so s stays valid and no further reference is taken.
    EXPECT_EQ(s->Parent, g);
    // Unknown ids do nothing.
    h.DropSlice(-5, s->ID, a->GetTreeID());
    // Here it is the source view that does not exist, while the group ID itself is valid.
    h.DropGroup(g->ID, g->ID, 99999);
    // Four slices use the file: "in G" and its copy in view b, s, and the copy of s in "T". The
    // drops with unknown IDs added none.
    EXPECT_EQ(e->GetRefCount(), 4);

    a->RebuildTreeEntries();
    EXPECT_EQ(section.Rebuilds, 1);
    a->ReleaseTreeInterface();
    EXPECT_EQ(a->TreeInterface, nullptr);
    EXPECT_EQ(section.View, nullptr);
    a->CurrentID = g->ID;
    EXPECT_EQ(a->GetCurrentGroup(), g);
    // The current ID can name a group or a slice. Asking for the other kind gives null, not a node
    // of the wrong type.
    a->SetCurrentID(s->ID);
    EXPECT_EQ(a->GetCurrentSlice(), s);
    EXPECT_EQ(a->GetCurrentGroup(), nullptr);
    a->SetCurrentID(0);
    EXPECT_EQ(a->CurrentID, 0);
}

TEST(QGS_SliceTreeHandler, ProjectXMLKeepsViewsGroupsAndSlices)
{
    TQGS_SliceManager m;
    TQGS_SliceManagerEntry* e1 = m.AddSliceFile(SquareStack(3, 10));
    TQGS_SliceManagerEntry* e2 = m.AddSliceFile(SquareStack(4, 5));
    // The project holds its files open across the save and the load.
    e1->AddRef();
    // Without these extra references the end of the first handler would release the last use of
    // both files, and the entries would be gone before the load could find them.
    e2->AddRef();
    TXMLNode slices("slices");
    std::vector<int32_t> colours;
    {
        // Lives in its own block, so nothing but the XML carries over to the second handler.
        TQGS_SliceTreeHandler h;
        TQGS_SliceTreeHandlerEntry* a = h.GetDefaultEntry();
        a->MoveVector = {1.5f, -2.0f, 0.25f};
        a->Scale = 3.5f;
        a->CurrentZ = 0.2f;
        TQGS_SliceTreeGroup* g = a->Tree->Root->AddGroup("Group \"1\" & <more>");
        TQGS_SliceTreeSlice* s1 = g->AddSlice(e1, "part.cli", nullptr);
        s1->Comment = "a comment";
        s1->Display.Position.SetOffset(30, 40);
        s1->Display.Position.Angle = 0.25f;
        s1->Display.Position.ZScale = 2.0f;
        s1->Display.Color = 0x00123456;
        s1->Selected = true;
        s1->GetOutbox();
        // Hidden and unselected, the opposite of s1, so that a load which ignores either flag
        // fails for one of the two slices.
        g->AddGroup("inner")->AddSlice(e2, "inner.usf", nullptr)->Visible = false;
        const TUUID p = UUIDOf("ABCDEF");
        TQGS_SliceTreeHandlerEntry* b = h.AddEntry(&p);
        b->Tree->Root->AddSlice(e2, "b.usf", nullptr);
        h.AddEntry(nullptr); // an empty view is not saved
        h.SaveToXML(slices);
        // Copied out because s1 dies with the handler at the end of the block.
        colours = {s1->Display.Color};
    }
    // Three views went in, but the empty one is left out.
    ASSERT_EQ(slices.GetChildCount(), 2);
    const std::string text = TextOf(slices);
    // An attribute would show up as an equals sign followed by a quote. The quotes in the group
    // name do not follow an equals sign, so they cannot trip this search.
    EXPECT_EQ(text.find("=\""), std::string::npos) << "elements only";
    EXPECT_EQ(slices.GetChild(0)->GetChild(0)->Name, "paramuuid");
    EXPECT_EQ(slices.GetChild(0)->Children.back()->Name, "rootgroup");

    // Through the text form and back, as a project file carries it.
    TMemoryStream st;
    slices.SaveToStream(st);
    // Writing left the position at the end, so the stream is rewound before it is parsed.
    st.SetPosition(0);
    TXMLFile file(st, static_cast<int32_t>(st.GetSize()), false);
    const TXMLNode& loaded = *file.Root;
    ASSERT_EQ(loaded.Name, "slices");

    TQGS_SliceTreeHandler h;
    h.LoadFromXML(loaded, m);
    ASSERT_EQ(h.GetCount(), 2) << "the default view was among the loaded ones";
    TQGS_SliceTreeHandlerEntry* a = h.GetEntry(0);
    EXPECT_EQ(a, h.GetDefaultEntry());
    EXPECT_EQ(a->MoveVector.x, 1.5f);
    EXPECT_EQ(a->MoveVector.y, -2.0f);
    EXPECT_EQ(a->MoveVector.z, 0.25f);
    EXPECT_EQ(a->Scale, 3.5f);
    EXPECT_FLOAT_EQ(a->CurrentZ, 0.2f);
    EXPECT_EQ(a->Tree->PlatformSize.x, 0.0f);
    ASSERT_EQ(a->Tree->Root->GetGroupCount(), 1);
    TQGS_SliceTreeGroup* g = a->Tree->Root->GetGroup(0);
    EXPECT_EQ(g->Name, "Group \"1\" & <more>");
    ASSERT_EQ(g->GetSliceCount(), 1);
    TQGS_SliceTreeSlice* s1 = g->GetSlice(0);
    EXPECT_EQ(s1->Name, "part.cli");
    EXPECT_EQ(s1->Comment, "a comment");
    // The slice is tied to the entry already open in the manager, found by its UUID; the file is
    // not opened a second time.
    EXPECT_EQ(s1->ManagerEntry, e1);
    EXPECT_EQ(s1->Display.Color, colours[0]);
    EXPECT_EQ(s1->Display.Position.Offset.x, 30.0f);
    EXPECT_EQ(s1->Display.Position.Angle, 0.25f);
    EXPECT_EQ(s1->Display.Position.ZScale, 2.0f);
    EXPECT_TRUE(s1->Visible);
    EXPECT_TRUE(s1->Selected);
    // The file has 3 layers and is stretched to twice its height, so a map built before the z
    // scale was read would stop at 3.
    EXPECT_GT(s1->GetLayerCount(), 3) << "the layer map follows the loaded z scale";
    EXPECT_FLOAT_EQ(s1->Display.Outbox.Min.x, s1->GetOutbox().Min.x);
    TQGS_SliceTreeSlice* inner = g->GetGroup(0)->GetSlice(0);
    EXPECT_EQ(inner->Name, "inner.usf");
    EXPECT_FALSE(inner->Visible);
    EXPECT_FALSE(inner->Selected);
    EXPECT_EQ(inner->Parent, g->GetGroup(0));
    TQGS_SliceTreeHandlerEntry* b = h.GetEntry(1);
    EXPECT_EQ(b->ParamUUID->GetAsString().substr(0, 6), "ABCDEF");
    EXPECT_EQ(b->Tree->Root->GetSlice(0)->Name, "b.usf");
    EXPECT_EQ(h.GetEntryByID(b->GetTreeID()), b);
    // The trees' layer maps hold the loaded slices.
    EXPECT_EQ(b->Tree->LayerMap.GetCount(), 4);
    // One reference is the test's own, one belongs to the slice in "inner" and one to the slice in
    // view b. The two from the first handler are gone.
    EXPECT_EQ(e2->GetRefCount(), 3);
    h.Reset();
    EXPECT_EQ(e1->GetRefCount(), 1);
    e1->Release();
    e2->Release();
    // The last release also removes the entry from the manager, so e1 and e2 are no longer valid
    // here.
    EXPECT_EQ(m.GetCount(), 0);
}

TEST(QGS_SliceTreeHandler, LoadingRules)
{
    TQGS_SliceManager m;
    TQGS_SliceManagerEntry* e = m.AddSliceFile(SquareStack(2, 10));
    // The project's own use of the file, which keeps it open between loads.
    e->AddRef();
    // Appends one view and returns its element so that the caller can damage it. An empty UUID
    // leaves the element out, which makes it a default view. The scale is passed as text and
    // stored as given.
    const auto view = [&](TXMLNode& Slices, const std::string& UUID, const std::string& Scale) -> TXMLNode& {
        TXMLNode& t = *Slices.AddChild("slicetree");
        if (!UUID.empty())
            t.SetChildValue("paramuuid", UUID);
        t.SetVectorValue("movevector", 1, 2, 3);
        t.SetChildValue("scale", Scale);
        t.SetChildValue("currentz", "0.5");
        TXMLNode& root = *t.AddChild("rootgroup");
        // The name is empty but must be present; the last case of this test shows that a group
        // without the element is refused.
        root.SetChildValue("name", "");
        TXMLNode& known = *root.AddChild("slicetreefile");
        known.SetChildValue("entryuuid", e->GetUUID().GetAsString());
        TXMLNode& unknown = *root.AddChild("slicetreefile");
        unknown.SetChildValue("entryuuid", "00112233445566778899AABBCCDDEEFF");
        root.AddChild("somethingelse");
        return t;
    };
    // Two views with parameter UUIDs: a default one is added; a stored scale
    // of 0 loads as 2; an unknown file is skipped without an error.
    TXMLNode two("slices");
    view(two, "01", "0");
    view(two, "02", "1.5");
    two.AddChild("notaview");
    TQGS_SliceTreeHandler h;
    h.LoadFromXML(two, m);
    // The added default view comes after the two stored ones, at index 2.
    ASSERT_EQ(h.GetCount(), 3);
    EXPECT_EQ(h.GetEntry(0)->Scale, 2.0f);
    EXPECT_EQ(h.GetEntry(1)->Scale, 1.5f);
    EXPECT_EQ(h.GetEntry(2), h.GetDefaultEntry());
    // Of the three children besides the name, only the known file becomes a slice. The unknown
    // UUID and the unknown element are passed over.
    EXPECT_EQ(h.GetEntry(0)->Tree->Root->GetSliceCount(), 1);
    EXPECT_EQ(h.GetEntry(0)->CurrentZ, 0.5f);
    // The loaded slice takes no "visible" marker as hidden.
    EXPECT_FALSE(h.GetEntry(0)->Tree->Root->GetSlice(0)->Visible);

    // Saving views that are all empty writes nothing; loading that gives one
    // fresh default view.
    TQGS_SliceTreeHandler empty;
    TXMLNode none("slices");
    empty.SaveToXML(none);
    EXPECT_EQ(none.GetChildCount(), 0);
    h.LoadFromXML(none, m);
    EXPECT_EQ(h.GetCount(), 1);
    EXPECT_EQ(e->GetRefCount(), 1) << "the views freed with the old load let go";

    // A view without a required element resets the handler and passes the
    // error on.
    view(two, "03", "1");
    for (const char* missing : {"movevector", "scale", "currentz", "rootgroup"}) {
        SCOPED_TRACE(missing);
        TXMLNode bad("slices");
        TXMLNode& t = view(bad, "", "1");
        // The view is built anew in each round, so exactly one element is missing at a time.
        t.Children.erase(std::find_if(t.Children.begin(), t.Children.end(),
                                      [&](const auto& c) { return c->Name == missing; }));
        // A good load first gives the handler something to lose: three stored views plus the added
        // default make 4. The failed load must then leave one empty view, neither the old ones nor
        // half of the new one.
        h.LoadFromXML(two, m);
        EXPECT_EQ(h.GetCount(), 4);
        EXPECT_EQ(ErrorOf([&] { h.LoadFromXML(bad, m); }), std::string("Value ") + missing + " not found");
        EXPECT_EQ(h.GetCount(), 1);
        EXPECT_EQ(h.GetDefaultTree()->Root->GetNodeCount(), 0);
    }
    // Neither the replaced views nor the aborted loads kept a reference; only the test's own is
    // left.
    EXPECT_EQ(e->GetRefCount(), 1);
    // A group without a name fails the same way.
    TXMLNode noName("slices");
    view(noName, "", "1").FindChild("rootgroup", true)->Children.clear();
    EXPECT_EQ(ErrorOf([&] { h.LoadFromXML(noName, m); }), "Value name not found");
    EXPECT_EQ(e->GetRefCount(), 1);
    e->Release();
    EXPECT_EQ(m.GetCount(), 0);
}

TEST(QGS_SliceTreeHandler, AFailingDetachIsLoggedAndTheTreeStillGoes)
{
    // The logger is shared by the whole process and may exist already. It is created only if
    // needed and then cleared, so that warnings of other tests do not count.
    if (GlobalCrashLogger() == nullptr)
        SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
    GlobalCrashLogger()->ClearWarnings();
    TQGS_SliceManager m;
    TQGS_SliceManagerEntry* e = m.AddSliceFile(SquareStack(2, 10));
    // Stands outside the block to outlive the handler. Its View pointer is stale after the block,
    // because the failing detach never clears it, and must not be followed.
    TTestSection section;
    {
        TQGS_SliceTreeHandler h;
        section.AttachViewEntry(h.GetDefaultEntry());
        // This slice holds the only reference to the file, so an empty manager at the end proves
        // that the tree was freed.
        h.GetDefaultTree()->Root->AddSlice(e, "s", nullptr);
        // Set only now, since attaching a view calls DetachViewEntry itself and would throw.
        section.FailDetach = true;
    }
    bool logged = false;
    // Searches the whole list, as the teardown may log other warnings too.
    for (int32_t i = 0; i < GlobalCrashLogger()->GetWarningCount(); ++i)
        logged = logged || (GlobalCrashLogger()->GetWarning(i)->Text == "releasing IQGS_QuarVixTreeInterface" &&
                            GlobalCrashLogger()->GetWarning(i)->Category == 4096);
    EXPECT_TRUE(logged);
    EXPECT_EQ(m.GetCount(), 0) << "the tree was freed and let go of its file";
}

TEST(QGS_SliceTreeHandler, TheGlobalHandlerLivesUntilFreed)
{
    TQGS_SliceTreeHandler* h = GlobalSliceTreeHandler();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSliceTreeHandler(), h);
    EXPECT_NE(h->GetDefaultTree(), nullptr);
    FreeGlobalSliceTreeHandler();
    // The old pointer is dead after the free. The new handler is not compared with it, because the
    // allocator may hand out the same address again; its single view is checked instead.
    TQGS_SliceTreeHandler* again = GlobalSliceTreeHandler();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetCount(), 1);
    FreeGlobalSliceTreeHandler();
}
