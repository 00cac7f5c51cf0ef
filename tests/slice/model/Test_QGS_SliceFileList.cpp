/*
 * Tests lists of placed slice files whose entries share files held by a slice manager. Each list
 * entry counts as one reference on its manager entry, and when the last reference is released the
 * manager closes the file. Copying, removing, clearing and loading from XML all have to keep that
 * count right, so most tests compare reference counts or the number of files still open. XML
 * stores a file by its UUID only, which means the manager must already have it open when a list is
 * loaded.
 */
#include <gtest/gtest.h>

#include <string>

#include "SliceTestFile.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_XmlNode.h"
#include "slice/model/Unit_QGS_SliceFileList.h"
#include "slice/model/Unit_QGS_SliceManager.h"

using namespace slicetest;

namespace {

template <typename F>
std::string MessageOf(F&& Fn)
{
    try {
        Fn();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// Builds a placement from offset, angle and Z scale. Tests compare placements through
// SaveToString, so equality means equal text.
TQGS_Position PositionOf(float X, float Y, float Angle, float ZScale)
{
    TQGS_Position p;
    p.SetOffset(X, Y);
    p.SetAngle(Angle);
    p.SetZScale(false, ZScale);
    return p;
}

// One member entry of the manager's, referenced by nobody but the lists of
// a test.
struct TFixture : ::testing::Test {
    // Must stay the first member: A and B are created through it, and members are initialised in
    // the order of declaration.
    TQGS_SliceManager Manager;
    // AddSliceFile leaves the reference count at 0, and an entry that was never referenced stays
    // open. Closing happens only when a count falls back to 0.
    TQGS_SliceManagerEntry* A = Manager.AddSliceFile(TestFile(Heights(11, 0.1f)));
    TQGS_SliceManagerEntry* B = Manager.AddSliceFile(TestFile({0.5f, 0.6f}));
};

using QGS_SliceFileList = TFixture;

} // namespace

TEST_F(QGS_SliceFileList, EntriesHoldTheirMembers)
{
    const TQGS_Position p = PositionOf(1, 2, 0.5f, 1);
    TQGS_SliceFileList l;
    // The position is copied into the entry; a null position gives the default one.
    TQGS_SliceFileListEntry* e = l.AddEntry(A, "a", &p);
    EXPECT_EQ(A->GetRefCount(), 1);
    EXPECT_EQ(e->Position.SaveToString(), p.SaveToString());
    EXPECT_FALSE(e->Invert);
    EXPECT_EQ(e->SourceId, 0);
    EXPECT_FALSE(e->HasLayerMap());
    // The same file may be listed more than once, and each entry holds a reference of its own.
    TQGS_SliceFileListEntry* f = l.AddEntry(A, "again", nullptr);
    EXPECT_EQ(f->Position.SaveToString(), TQGS_Position().SaveToString());
    EXPECT_EQ(A->GetRefCount(), 2);
    EXPECT_EQ(l.GetEntry(1), f);
    EXPECT_EQ(MessageOf([&] { l.GetEntry(2); }), "invalid array index");
    // Refused before anything is appended, so the count stays at 2.
    EXPECT_EQ(MessageOf([&] { l.AddEntry(nullptr, "x", nullptr); }), "invalid slice manager entry");
    EXPECT_EQ(l.GetCount(), 2);
    l.Clear();
    EXPECT_EQ(l.GetCount(), 0);
    // The last reference went with the list: the member is closed.
    EXPECT_EQ(Manager.GetCount(), 1);
    // B was never referenced, so clearing the list does not touch it.
    EXPECT_EQ(Manager.GetEntry(0), B);
}

TEST_F(QGS_SliceFileList, FreeingTheOnlyListOrEntryThatHoldsAFileFreesIt)
{
    // Taken while the fixture's two files are already open, so live - 2 means that both are gone.
    const int32_t live = LiveTestFiles();
    {
        TQGS_SliceFileList l;
        l.AddEntry(A, "a", nullptr);
        l.AddEntry(B, "b", nullptr);
    }
    EXPECT_EQ(Manager.GetCount(), 0);
    EXPECT_EQ(LiveTestFiles(), live - 2);

    TQGS_SliceManagerEntry* c = Manager.AddSliceFile(TestFile({1.0f}));
    TQGS_SliceFileList l;
    TQGS_SliceFileList other;
    TQGS_SliceFileListEntry* e = l.AddEntry(c, "c", nullptr);
    TQGS_SliceFileListEntry* foreign = other.AddEntry(c, "c2", nullptr);
    // Removing an entry of another list has no effect: neither list changes and the file keeps
    // both references.
    l.RemoveEntry(foreign); // not this list's
    EXPECT_EQ(l.GetCount(), 1);
    EXPECT_EQ(other.GetCount(), 1);
    EXPECT_EQ(c->GetRefCount(), 2);
    other.RemoveEntry(foreign);
    EXPECT_EQ(c->GetRefCount(), 1);
    // This drops the last reference, so the entry c points to is gone afterwards and must not be
    // used.
    l.RemoveEntry(e);
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_EQ(Manager.GetCount(), 0);
    EXPECT_EQ(LiveTestFiles(), live - 2);
}

TEST_F(QGS_SliceFileList, AppendCopiesAddsCopiesBehindAndDoublesOnItself)
{
    const TQGS_Position p = PositionOf(3, 4, 0, 2);
    TQGS_SliceFileList l;
    l.AddEntry(B, "first", nullptr);
    TQGS_SliceFileList src;
    TQGS_SliceFileListEntry* s0 = src.AddEntry(A, "a", &p);
    s0->Invert = true;
    s0->SourceId = 17;
    src.AddEntry(B, "b", nullptr)->SourceId = 18;
    // Copies go behind the existing entries and carry name, position, invert flag and source id
    // along.
    l.AppendCopies(src);
    ASSERT_EQ(l.GetCount(), 3);
    EXPECT_EQ(l.GetEntry(0)->Name, "first");
    EXPECT_EQ(l.GetEntry(1)->Name, "a");
    EXPECT_TRUE(l.GetEntry(1)->Invert);
    EXPECT_EQ(l.GetEntry(1)->SourceId, 17);
    EXPECT_EQ(l.GetEntry(1)->Position.SaveToString(), p.SaveToString());
    EXPECT_EQ(l.GetEntry(2)->SourceId, 18);
    EXPECT_EQ(l.GetEntry(2)->GetManagerEntry(), B);
    EXPECT_EQ(A->GetRefCount(), 2);
    // B is held by "first", by the copy behind it and by the source entry.
    EXPECT_EQ(B->GetRefCount(), 3);

    // A list appended to itself must stop at the count it had at the start, here 2, or it would
    // keep copying its own copies.
    src.AppendCopies(src);
    ASSERT_EQ(src.GetCount(), 4);
    EXPECT_EQ(src.GetEntry(2)->Name, "a");
    EXPECT_EQ(src.GetEntry(3)->Name, "b");
    EXPECT_EQ(A->GetRefCount(), 3);

    auto copy = TQGS_SliceFileList::CreateCopy(l);
    EXPECT_EQ(copy->GetCount(), 3);
    EXPECT_EQ(copy->GetEntry(1)->SourceId, 17);
    // A copied list takes its own references, so it stays valid when the original is cleared.
    EXPECT_EQ(B->GetRefCount(), 6); // two in l, two in src, two in the copy
}

TEST_F(QGS_SliceFileList, XMLRoundTrip)
{
    const TQGS_Position p = PositionOf(1.5f, -2, 0.25f, 1);
    TQGS_SliceFileList l;
    // The name contains characters that are markup in XML, so the pass through text below also
    // checks escaping.
    TQGS_SliceFileListEntry* e = l.AddEntry(A, "Part <1> & more", &p);
    e->Invert = true;
    e->SourceId = 9;
    l.AddEntry(B, "b", nullptr);
    TXMLNode root("root");
    l.SaveToXML(root);
    // One child per entry goes directly under the given node. The order of the four values is part
    // of what is checked.
    ASSERT_EQ(root.GetChildCount(), 2);
    const TXMLNode* first = root.GetChild(0);
    EXPECT_EQ(first->Name, "slicefile");
    ASSERT_EQ(first->GetChildCount(), 4);
    EXPECT_EQ(first->GetChild(0)->Name, "name");
    EXPECT_EQ(first->GetChild(1)->Name, "position");
    EXPECT_EQ(first->GetChild(2)->Name, "uuid");
    EXPECT_EQ(first->GetChild(3)->Name, "invert");
    EXPECT_EQ(first->GetChild(2)->Value, A->GetUUID().GetAsString());
    EXPECT_EQ(first->GetChild(3)->Value, "1");

    // Through the text form too.
    TMemoryStream text;
    root.SaveToStream(text);
    // The reader starts at the current position, which writing has left at the end.
    text.SetPosition(0);
    TXMLFile read(text, static_cast<int32_t>(text.Size()), false);

    TQGS_SliceFileList back;
    back.LoadFromXML(*read.Root, Manager);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetEntry(0)->Name, "Part <1> & more");
    EXPECT_EQ(back.GetEntry(0)->Position.SaveToString(), p.SaveToString());
    EXPECT_TRUE(back.GetEntry(0)->Invert);
    EXPECT_EQ(back.GetEntry(0)->SourceId, 0); // not kept
    EXPECT_EQ(back.GetEntry(0)->GetManagerEntry(), A);
    EXPECT_EQ(back.GetEntry(1)->GetManagerEntry(), B);
    EXPECT_FALSE(back.GetEntry(1)->Invert);
    // One reference from the saved list and one from the loaded list: loading finds the open file
    // and does not open a second.
    EXPECT_EQ(A->GetRefCount(), 2);
    EXPECT_EQ(B->GetRefCount(), 2);
}

TEST_F(QGS_SliceFileList, LoadSkipsOtherChildrenAndDefaultsWhatIsMissing)
{
    TXMLNode root("root");
    TXMLNode* s1 = root.AddChild("slicefile");
    s1->SetValue("name", "one", true);
    s1->SetValue("uuid", A->GetUUID().GetAsString(), true);
    // The name differs by one letter and must not match. Its unusable uuid would raise if the
    // child were read after all.
    TXMLNode* other = root.AddChild("slicefiles");
    other->SetValue("name", "ignored", true);
    other->SetValue("uuid", "not even a uuid", true);
    TXMLNode* s2 = root.AddChild("slicefile");
    s2->SetValue("name", "two", true);
    s2->SetValue("uuid", B->GetUUID().GetAsString(), true);
    s2->SetValue("position", "1 2 0 1", true);
    s2->SetIntValue("invert", 0);
    TQGS_SliceFileList l;
    l.AddEntry(A, "old", nullptr);
    // Loading replaces the content: the entry "old" disappears and its reference is released.
    l.LoadFromXML(root, Manager);
    ASSERT_EQ(l.GetCount(), 2);
    EXPECT_EQ(l.GetEntry(0)->Name, "one");
    // A missing position means the default one, and a missing invert means false.
    EXPECT_EQ(l.GetEntry(0)->Position.SaveToString(), TQGS_Position().SaveToString());
    EXPECT_FALSE(l.GetEntry(0)->Invert);
    EXPECT_EQ(l.GetEntry(1)->Position.Offset.y, 2.0f);
    EXPECT_EQ(A->GetRefCount(), 1); // the old entry let go
}

// A "uuid" that names no open file raises with that UUID; the entries read
// before it stay, the failed one is not appended.
TEST_F(QGS_SliceFileList, AnUnknownUUIDRaisesWithIt)
{
    // A fresh UUID, which no file of this manager can have.
    const std::string stray = TUUID::CreateNew().GetAsString();
    TXMLNode root("root");
    TXMLNode* s1 = root.AddChild("slicefile");
    s1->SetValue("name", "one", true);
    s1->SetValue("uuid", A->GetUUID().GetAsString(), true);
    TXMLNode* s2 = root.AddChild("slicefile");
    s2->SetValue("name", "lost", true);
    s2->SetValue("uuid", stray, true);
    // The list load stops at the second child and never gets here, so this one is read directly
    // below.
    root.AddChild("slicefile")->SetValue("name", "no uuid", true);

    TQGS_SliceFileList l;
    EXPECT_EQ(MessageOf([&] { l.LoadFromXML(root, Manager); }), "slice file not found: " + stray);
    ASSERT_EQ(l.GetCount(), 1);
    EXPECT_EQ(l.GetEntry(0)->Name, "one");
    EXPECT_EQ(MessageOf([&] { TQGS_SliceFileListEntry::CreateFromXML(*root.GetChild(2), Manager); }),
              "Value uuid not found");
    EXPECT_EQ(A->GetRefCount(), 1);
}

// An entry whose position does not read names a file that nobody else
// holds: the failure must not close it.
TEST_F(QGS_SliceFileList, AFailedEntryDoesNotCloseTheFileItNamed)
{
    TXMLNode node("slicefile");
    node.SetValue("name", "bad", true);
    node.SetValue("uuid", A->GetUUID().GetAsString(), true);
    node.SetValue("position", "1 2 x 1", true);
    // A has no references at this point. Taking one before the values are read and releasing it on
    // failure would bring the count back to 0 and close the file.
    EXPECT_THROW(TQGS_SliceFileListEntry::CreateFromXML(node, Manager), EConvertError);
    // The position is made valid first, so the second failure can come only from invert.
    node.SetValue("position", "1 2 0 1", true);
    node.SetValue("invert", "yes", true);
    EXPECT_THROW(TQGS_SliceFileListEntry::CreateFromXML(node, Manager), EConvertError);
    EXPECT_EQ(Manager.GetCount(), 2);
    EXPECT_EQ(Manager.FindEntry(A->GetUUID()), A);
}

// Reloading the list that alone holds its files reads them back.
TEST_F(QGS_SliceFileList, ReloadingKeepsFilesOnlyTheListHeld)
{
    TQGS_SliceFileList l;
    l.AddEntry(A, "a", nullptr);
    TXMLNode root("root");
    l.SaveToXML(root);
    // The new entries must take their references before the old ones let go. Clearing first would
    // drop A to 0 and close it, and its UUID would then not be found.
    l.LoadFromXML(root, Manager);
    ASSERT_EQ(l.GetCount(), 1);
    EXPECT_EQ(l.GetEntry(0)->GetManagerEntry(), A);
    EXPECT_EQ(A->GetRefCount(), 1);
}

TEST_F(QGS_SliceFileList, TheLayerMapIsBuiltOnceAtTheZScale)
{
    const TQGS_Position stretched = PositionOf(0, 0, 0, 2);
    TQGS_SliceFileList l;
    TQGS_SliceFileListEntry* e = l.AddEntry(A, "a", &stretched);
    // The map is built on this first request, from the Z scale of that moment: the stretched file
    // with 11 layers gets 20 entries.
    TQGS_LayerMap& m = e->GetLayerMap();
    EXPECT_TRUE(e->HasLayerMap());
    EXPECT_EQ(m.GetCount(), 20);
    // Later changes to the scale do not reach an existing map, so the Z scale has to be final
    // before the map is first requested.
    e->Position.SetZScale(false, 1); // not rebuilt
    EXPECT_EQ(&e->GetLayerMap(), &m);
    EXPECT_EQ(e->GetLayerMap().GetCount(), 20);
    // At the default scale two layers give two entries.
    EXPECT_EQ(l.AddEntry(B, "b", nullptr)->GetLayerMap().GetCount(), 2);
}
