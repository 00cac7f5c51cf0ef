/*
 * Checks who owns slice files and their streams while a manager holds them, and how entries are
 * found by UUID. A file added or opened becomes an entry without references; the last Release,
 * RemoveEntry, RemoveUnusedEntries or the manager's own end frees it. Leaks show through
 * LiveTestFiles and a stream that counts its destructions, compared with a value taken at the
 * start because other tests share the live count. The last test covers TSliceObject, which keeps
 * mesh ids and looks the meshes up in the global mesh tree.
 */
#include <gtest/gtest.h>

#include <string>

#include "SliceTestFile.h"
#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "tests/mesh/model/MeshTreeTestUtil.h"

using namespace slicetest;

namespace {

// Catches Exception and what derives from it; anything else escapes and fails the test. The
// fallback text makes a call that raises nothing differ from the expected message.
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

// Counts its own frees.
class TCountedStream : public TMemoryStream {
public:
    // The counter belongs to the test and must outlive the stream, whose destructor still writes
    // to it.
    explicit TCountedStream(int32_t& AFrees) : Frees(AFrees) {}
    ~TCountedStream() override { ++Frees; }
    int32_t& Frees;
};

// A file that holds a reference on another entry for its life, as grouped
// files hold their members.
class THoldingFile : public TTestSliceFile {
public:
    THoldingFile(TQGS_SliceManagerEntry* AMember)
        : TTestSliceFile(TestFileStream({1.0f}).release(), true, nullptr), Member(AMember)
    {
        Member->AddRef();
    }
    // This release can be the member's last and then frees the member's entry, so that entry must
    // still exist when the holder is destroyed.
    ~THoldingFile() override { Member->Release(); }
    TQGS_SliceManagerEntry* Member;
};

} // namespace

TEST(QGS_SliceManager, AddedFilesGetNewUUIDsAndAreFoundByThem)
{
    const int32_t live = LiveTestFiles();
    {
        TQGS_SliceManager m;
        TQGS_SliceManagerEntry* a = m.AddSliceFile(TestFile({0.1f}));
        TQGS_SliceManagerEntry* b = m.AddSliceFile(TestFile({0.2f}));
        EXPECT_FALSE(a->GetUUID().IsEqual(b->GetUUID()));
        EXPECT_EQ(a->GetRefCount(), 0);
        EXPECT_EQ(a->GetManager(), &m);
        EXPECT_EQ(m.GetCount(), 2);
        EXPECT_EQ(m.GetEntry(1), b);
        EXPECT_EQ(m.FindEntryByUUIDString(a->GetUUID().GetAsString()), a);
        EXPECT_EQ(m.FindEntry(b->GetUUID()), b);
        // An unknown UUID gives null, whereas a bad index or a null file raises.
        EXPECT_EQ(m.FindEntry(TUUID::CreateNew()), nullptr);
        EXPECT_EQ(MessageOf([&] { m.GetEntry(2); }), "invalid array index");
        EXPECT_EQ(MessageOf([&] { m.AddSliceFile(nullptr); }), "invalid slice file");
        EXPECT_EQ(LiveTestFiles(), live + 2);
    }
    // The manager frees what it still holds.
    EXPECT_EQ(LiveTestFiles(), live);
}

TEST(QGS_SliceManager, TheLastReleaseFreesEntryAndFile)
{
    const int32_t live = LiveTestFiles();
    TQGS_SliceManager m;
    TQGS_SliceManagerEntry* e = m.AddSliceFile(TestFile({0.1f}));
    // Copied now, because the entry that owns the UUID is gone when the lookup below needs it.
    const std::string key = e->GetUUID().GetAsString();
    e->AddRef();
    e->AddRef();
    e->Release();
    EXPECT_EQ(m.GetCount(), 1);
    EXPECT_EQ(e->GetRefCount(), 1);
    e->Release(); // frees e: under AddressSanitizer any later touch shows
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.FindEntryByUUIDString(key), nullptr);
    EXPECT_EQ(LiveTestFiles(), live);
}

TEST(QGS_SliceManager, RemoveUnusedEntriesKeepsTheReferencedOnes)
{
    const int32_t live = LiveTestFiles();
    TQGS_SliceManager m;
    TQGS_SliceManagerEntry* a = m.AddSliceFile(TestFile({0.1f}));
    TQGS_SliceManagerEntry* b = m.AddSliceFile(TestFile({0.2f}));
    // Unused entries stand on both sides of the referenced one, so the sweep has to cope with b
    // moving from index 1 to 0 while it removes.
    TQGS_SliceManagerEntry* c = m.AddSliceFile(TestFile({0.3f}));
    const std::string ka = a->GetUUID().GetAsString();
    const std::string kc = c->GetUUID().GetAsString();
    b->AddRef();
    b->AddRef();
    m.RemoveUnusedEntries();
    ASSERT_EQ(m.GetCount(), 1);
    EXPECT_EQ(m.GetEntry(0), b);
    EXPECT_EQ(m.FindEntryByUUIDString(ka), nullptr);
    EXPECT_EQ(m.FindEntryByUUIDString(kc), nullptr);
    EXPECT_EQ(LiveTestFiles(), live + 1);
    // An entry that is not the manager's is left alone.
    TQGS_SliceManager other;
    other.RemoveEntry(b);
    EXPECT_EQ(m.GetCount(), 1);
}

TEST(QGS_SliceManager, OpenSliceFileFindsTheClassAndReadsFromTheStart)
{
    RegisterTestSliceFileClass();
    TQGS_SliceManager m;
    const TUUID u = TUUID::CreateNew();
    int32_t frees = 0;

    // The true flag hands the stream over even when opening fails, so the manager has to free it
    // on the error path too.
    auto* unknown = new TCountedStream(frees);
    EXPECT_EQ(MessageOf([&] { m.OpenSliceFile(unknown, 3, u, true); }), "slice file class not found: 3");
    EXPECT_EQ(frees, 1); // an owned stream does not leak
    EXPECT_EQ(m.GetCount(), 0);

    auto* good = new TCountedStream(frees);
    TestFileStream({0.5f, 0.75f})->SaveToStream(*good);
    // The sign and the heights are read correctly below only if the manager rewinds the stream
    // first.
    good->SetPosition(7); // not at the start
    TQGS_SliceManagerEntry* e = m.OpenSliceFile(good, TestFileType, u, true);
    ASSERT_EQ(m.GetCount(), 1);
    EXPECT_TRUE(e->GetUUID().IsEqual(u));
    EXPECT_EQ(m.FindEntry(u), e);
    EXPECT_EQ(e->GetRefCount(), 0);
    EXPECT_EQ(e->GetSliceFile()->GetLayerCount(), 2);
    EXPECT_FLOAT_EQ(e->GetSliceFile()->GetLayerZ(1), 0.75f);
    // The file works on the very stream it was given, not on a copy.
    EXPECT_EQ(e->GetSliceFile()->GetStream(), good);

    // A reader that raises leaves the manager as it was.
    auto* bad = new TCountedStream(frees);
    // A wrong sign makes the reader raise after it was given the stream. The entry count stays at
    // 1, and the second free is this stream.
    bad->WriteValue(uint32_t{12345});
    EXPECT_EQ(MessageOf([&] { m.OpenSliceFile(bad, TestFileType, TUUID::CreateNew(), true); }),
              "invalid test slice file sign");
    EXPECT_EQ(m.GetCount(), 1);
    EXPECT_EQ(frees, 2);

    // A lent stream stays the caller's.
    TCountedStream lent(frees);
    TestFileStream({0.5f})->SaveToStream(lent);
    TQGS_SliceManagerEntry* l = m.OpenSliceFile(&lent, TestFileType, TUUID::CreateNew(), false);
    // The stream is a local declared after the manager and dies before it, so the file reading
    // from it is removed first.
    m.RemoveEntry(l);
    EXPECT_EQ(frees, 2);
    m.RemoveEntry(e);
    EXPECT_EQ(frees, 3);
}

// Two stored files under one UUID: removing the first does not make the
// second unfindable.
TEST(QGS_SliceManager, AUUIDStoredTwiceStaysWithTheEntryItNames)
{
    RegisterTestSliceFileClass();
    TQGS_SliceManager m;
    const TUUID u = TUUID::CreateNew();
    TQGS_SliceManagerEntry* first = m.OpenSliceFile(TestFileStream({1.0f}).release(), TestFileType, u, true);
    TQGS_SliceManagerEntry* second = m.OpenSliceFile(TestFileStream({2.0f}).release(), TestFileType, u, true);
    // The later file takes over the lookup for the UUID. Removing the first must erase the lookup
    // only if it still points to the first.
    EXPECT_EQ(m.FindEntry(u), second);
    m.RemoveEntry(first);
    EXPECT_EQ(m.FindEntry(u), second);
}

// A file that holds a member, freed by the manager's own end, lets go of
// the member before the member is freed.
TEST(QGS_SliceManager, TheManagersEndFreesHoldersBeforeTheirMembers)
{
    const int32_t live = LiveTestFiles();
    {
        TQGS_SliceManager m;
        // The member is added before its holder. Freeing in the order of adding would destroy the
        // member first, and the holder's destructor would then release a dead entry.
        TQGS_SliceManagerEntry* member = m.AddSliceFile(TestFile({0.1f}));
        TQGS_SliceManagerEntry* group = m.AddSliceFile(std::make_unique<THoldingFile>(member));
        group->AddRef(); // still shown somewhere at the end
        EXPECT_EQ(member->GetRefCount(), 1);
        EXPECT_EQ(LiveTestFiles(), live + 2);
    }
    EXPECT_EQ(LiveTestFiles(), live);
    {
        TQGS_SliceManager m;
        TQGS_SliceManagerEntry* member = m.AddSliceFile(TestFile({0.1f}));
        m.AddSliceFile(std::make_unique<THoldingFile>(member));
        // At the start only the holder is unused, as it holds one reference on the member. Freeing
        // it brings the member to zero, and the same call must notice that.
        m.RemoveUnusedEntries(); // the holder goes, then its member
        EXPECT_EQ(m.GetCount(), 0);
    }
    EXPECT_EQ(LiveTestFiles(), live);
}

TEST(QGS_SliceManager, TheGlobalManagerLivesUntilFreed)
{
    const int32_t live = LiveTestFiles();
    TQGS_SliceManager& g = GlobalSliceManager();
    EXPECT_EQ(&GlobalSliceManager(), &g);
    // The reference is never given back, which shows that freeing the manager does not wait for
    // it.
    g.AddSliceFile(TestFile({0.1f}))->AddRef();
    FreeGlobalSliceManager();
    EXPECT_EQ(LiveTestFiles(), live);
    // Asking again after the free creates a fresh, empty manager; g refers to the old one and must
    // not be used.
    EXPECT_EQ(GlobalSliceManager().GetCount(), 0);
}

TEST(SliceObject, MeshesAndTheirBox)
{
    TSliceObject o;
    EXPECT_EQ(o.StartHeight, 0.0f);
    EXPECT_EQ(o.TargetGroupId, 0);
    // The w values differ on purpose, to show that GetOutbox writes x, y and z and leaves w as it
    // was.
    TOutbox box{{0, 0, 0, 3.0f}, {0, 0, 0, 4.0f}};
    o.GetOutbox(box);
    // Without meshes the box is inside out, so the first mesh added to it sets all its limits.
    EXPECT_EQ(box.Min.x, 1e20f);
    EXPECT_EQ(box.Min.z, 1e20f);
    EXPECT_EQ(box.Max.y, -1e20f);
    EXPECT_EQ(box.Min.w, 3.0f);

    TQGM_MeshTree* tree = GlobalMeshTreeHandler->GetCurrentTree();
    ASSERT_NE(tree, nullptr);
    // Box A spans (1,2,3) to (2,3,4) and box B (-5,0,0) to (-3,2,2), which together give the box
    // (-5,0,0) to (2,3,4) expected below.
    TQGM_MeshTreeMesh* p1 = tree->GetRoot()->AddMesh(treetest::AddBoxEntry({1, 2, 3}, 1.0f), "A", 1, true,
                                                     nullptr, nullptr);
    TQGM_MeshTreeMesh* p2 = tree->GetRoot()->AddMesh(treetest::AddBoxEntry({-5, 0, 0}, 2.0f), "B", 1, true,
                                                     nullptr, nullptr);
    o.AddMeshID(p1->GetId());
    o.AddMeshID(-12345); // no part has it
    o.AddMeshID(p2->GetId());
    ASSERT_EQ(o.GetMeshCount(), 3);
    EXPECT_EQ(o.GetMesh(0), p1);
    // An id without a mesh keeps its place in the list and reads as null; GetOutbox skips it.
    EXPECT_EQ(o.GetMesh(1), nullptr);
    EXPECT_EQ(o.GetMesh(2), p2);
    EXPECT_EQ(o.GetMesh(-1), nullptr);
    EXPECT_EQ(o.GetMesh(3), nullptr);
    o.GetOutbox(box);
    treetest::ExpectBoxNear(box, TOutbox{{-5, 0, 0, 0}, {2, 3, 4, 0}});
    EXPECT_EQ(box.Max.w, 4.0f);
    // The mesh tree is global, so the parts are taken out again for the tests that follow.
    tree->GetRoot()->RemoveMesh(p1);
    tree->GetRoot()->RemoveMesh(p2);
}
