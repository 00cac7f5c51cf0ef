// The mesh manager: entries and their caches, use counts, the undo stack
// with its writer thread and temporary files, failures of the undo write,
// and the manager's end while a write runs.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshManagerUndoThread.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

namespace {

// Returns full paths in the order readdir gives them, which is unspecified, so callers compare
// counts or take the only element. A folder that can't be opened gives an empty list too.
// Subfolders are listed but not entered.
std::vector<std::string> FilesIn(const std::string& Folder)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(Folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                out.push_back(Folder + "/" + n);
        }
        closedir(d);
    }
    return out;
}

TMeshDigest DigestOf(TQGM_VirtualMesh& Mesh)
{
    TMeshDigest d;
    Mesh.GetHash(d);
    return d;
}

// Bytes of the plain mesh stream of a basic mesh.
int64_t PlainStreamSize(TQGM_BasicMesh& Mesh)
{
    // The casts make the products 64-bit. A closed cube with 8 nodes, 18 edges and 12 faces gives
    // 384 + 96 + 144 + 144 = 768 bytes. Tests compare this with the size on disk to tell when a
    // write is complete.
    return 384 + 12 * int64_t(Mesh.GetNodeCount()) + 8 * int64_t(Mesh.GetEdgeCount()) +
           12 * int64_t(Mesh.GetFaceCount());
}

// Serves hand-overs until Done holds; gives up after a minute, so a broken
// writer fails the test instead of hanging it.
template <typename F>
bool PumpUntil(F Done)
{
    // The steady clock keeps the limit independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Sleeps only when nothing was queued, so a run of hand-overs is served without pauses,
        // and Done is asked again after each pass.
        if (MainThreadDispatcher().ProcessQueued() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Appends all logger output to a string that the caller owns. Only a reference is held, so the
// string must outlive the logger that owns this stream.
class TMemoryLogStream : public TCrashLoggerStream {
public:
    explicit TMemoryLogStream(std::string& AText) : Text(AText) {}
    TCrashLoggerTime GetStartTime() override { return {}; }
    void Write(const void* Data, int32_t Size) override { Text.append(static_cast<const char*>(Data), size_t(Size)); }
    bool IsConnected() override { return true; }
    void Close() override {}
    std::string& Text;
};

// Every test gets a temporary folder of its own as TMPDIR and a crash logger
// that collects the warnings.
class MeshManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saves that earlier tests left to the program's manager would go on
        // once this test serves hand-overs, into this test's folder.
        if (GlobalMeshManager != nullptr)
            GlobalMeshManager->WaitForUndoSaves();
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/h22mm.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder = pattern;
        const char* old = std::getenv("TMPDIR");
        // Kept apart from the value, because an unset TMPDIR and an empty one must be restored
        // differently.
        HadTmpDir = old != nullptr;
        // Copied before the setenv below, which may invalidate the pointer that getenv returned.
        OldTmpDir = old != nullptr ? old : "";
        setenv("TMPDIR", Folder.c_str(), 1);
        auto logger = std::make_unique<TCrashLogger>();
        logger->SetStream(std::make_unique<TMemoryLogStream>(Log));
        SetGlobalCrashLogger(std::move(logger));
    }
    void TearDown() override
    {
        // The logger goes first, as its stream refers to Log, which dies with the fixture.
        SetGlobalCrashLogger(nullptr);
        // rmdir removes only an empty folder. Managers local to a test body are already destroyed
        // here, so no writer of theirs still adds files.
        for (const std::string& f : FilesIn(Folder))
            std::remove(f.c_str());
        rmdir(Folder.c_str());
        if (HadTmpDir)
            setenv("TMPDIR", OldTmpDir.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // Returns the warning texts in index order and checks on the way that each has category 4099.
    // It reads the global logger, so it works only between SetUp and TearDown, and ClearWarnings
    // starts a new count.
    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> out;
        TCrashLogger* l = GlobalCrashLogger();
        for (int32_t i = 0; i < l->GetWarningCount(); ++i) {
            EXPECT_EQ(l->GetWarning(i)->Category, 4099);
            out.push_back(l->GetWarning(i)->Text);
        }
        return out;
    }

    // Adds the mesh, marks it kept for undo and lets its only use go.
    static TUUID ReleaseKept(TQGM_MeshManager& M, std::unique_ptr<TQGM_BasicMesh> Mesh, bool FromFile = true)
    {
        TQGM_MeshManagerEntry* e = M.AddMesh(std::move(Mesh), nullptr, FromFile);
        // Read before Release, which frees the entry. Afterwards the UUID is the only handle by
        // which the mesh can be found on the undo stack or restored.
        const TUUID uuid = e->GetUUID();
        e->AddRef();
        // Must come before Release: the last Release decides whether the mesh goes to the undo
        // stack or is dropped.
        e->SetKeepForUndo();
        e->Release();
        return uuid;
    }

    std::string Folder;
    std::string OldTmpDir;
    bool HadTmpDir = false;
    // Collects the raw log text of one test. The fixture is created anew for each test, so it
    // starts empty.
    std::string Log;
};

} // namespace

// Covers the lookups by index, id and UUID, the defaults of a new entry, and AddMesh with a UUID
// that is already present.
TEST_F(MeshManagerTest, AddMeshMakesEntriesFoundByIdAndUUID)
{
    TQGM_MeshManager m;
    const TUUID given = TUUID::CreateNew();
    TQGM_MeshManagerEntry* a = m.AddMesh(UnitCube(), nullptr, true);
    TQGM_MeshManagerEntry* b = m.AddMesh(Grid(2), &given, false);
    ASSERT_EQ(m.GetCount(), 2);
    EXPECT_EQ(m.GetEntry(0), a);
    EXPECT_EQ(m.GetEntry(1), b);
    EXPECT_GT(a->GetId(), 0);
    // Ids grow with each added mesh, while the index follows the order of adding.
    EXPECT_GT(b->GetId(), a->GetId());
    EXPECT_EQ(a->GetUseCount(), 0);
    EXPECT_TRUE(a->IsFromFile());
    EXPECT_FALSE(b->IsFromFile());
    EXPECT_TRUE(b->GetUUID().IsEqual(given));
    EXPECT_FALSE(a->GetUUID().IsEqual(TUUID()));
    EXPECT_EQ(a->GetManager(), &m);
    EXPECT_EQ(m.GetEntryById(b->GetId()), b);
    EXPECT_EQ(m.GetEntryById(-7), nullptr);
    EXPECT_EQ(m.FindEntryByUUID(a->GetUUID()), a);
    EXPECT_EQ(m.FindEntryByUUID(TUUID::CreateNew()), nullptr);
    EXPECT_EQ(a->GetShellCount(), 1);
    EXPECT_EQ(a->GetReductionFactor(), 1.0f);
    EXPECT_FALSE(a->IsColorSurfacePending());

    // The UUID of an existing entry: that entry; the mesh stays with the
    // caller, even one the manager would refuse.
    std::unique_ptr<TQGM_VirtualMesh> broken = UnitCube();
    // A deleted face would normally make AddMesh throw, as the next test shows. That it returns b
    // here proves that the UUID is looked up before the mesh is tested.
    MarkFaceDeleted(static_cast<TQGM_BasicMesh&>(*broken), broken->GetFace(3));
    TQGM_VirtualMesh* raw = broken.get();
    EXPECT_EQ(m.AddMesh(broken, &given, true), b);
    // The pointer is passed by reference, so the caller can see that ownership was not taken.
    EXPECT_EQ(broken.get(), raw);
    EXPECT_EQ(m.GetCount(), 2);
}

// Each case spoils a fresh cube in one way and expects its own message, so the two refusals can't
// be mistaken for each other. A refused mesh must leave no entry behind.
TEST_F(MeshManagerTest, RefusesMeshesThatFailTheTopologyTest)
{
    struct Case {
        const char* Message;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*Spoil)(TQGM_BasicMesh&);
    };
    const Case cases[] = {
        {"Mesh is not topological sane!",
         [](TQGM_BasicMesh& M) {
             // The closing edge of face 0 taken from a face far away.
             M.GetFace(0)->Edge3 = M.GetFace(5)->Edge1;
         }},
        {"MeshManager does not allow NULL Faces!", [](TQGM_BasicMesh& M) { MarkFaceDeleted(M, M.GetFace(7)); }},
    };
    TQGM_MeshManager m;
    for (const Case& c : cases) {
        auto cube = UnitCube();
        c.Spoil(*cube);
        // AddMesh works on a pointer to the base class. A named variable is needed so that the
        // test can check afterwards that it was emptied.
        std::unique_ptr<TQGM_VirtualMesh> mesh = std::move(cube);
        try {
            m.AddMesh(mesh, nullptr, true);
            // Reached only if AddMesh did not throw; FAIL then leaves the test at once.
            FAIL() << c.Message;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        EXPECT_EQ(mesh, nullptr) << "the refused mesh is freed";
    }
    EXPECT_EQ(m.GetCount(), 0);
}

TEST_F(MeshManagerTest, AnEntryGoesWithItsLastUseAndWithoutUndoLeavesNothing)
{
    TQGM_MeshManager m;
    TQGM_MeshManagerEntry* e = m.AddMesh(UnitCube(), nullptr, true);
    const int32_t id = e->GetId();
    EXPECT_EQ(e->AddRef(), 1);
    EXPECT_EQ(e->AddRef(), 2);
    e->Release();
    ASSERT_EQ(m.GetEntryById(id), e);
    EXPECT_EQ(e->GetUseCount(), 1);
    e->Release();
    // Looked up by id, because e dangles once the last use is gone.
    EXPECT_EQ(m.GetEntryById(id), nullptr);
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.GetUndoStackCount(), 0);
    EXPECT_FALSE(m.IsSaving());
    EXPECT_TRUE(FilesIn(Folder).empty());
    // An entry nobody used goes at its first Release as well.
    m.AddMesh(UnitCube(), nullptr, true)->Release();
    EXPECT_EQ(m.GetCount(), 0);
}

// Follows one mesh through the whole round: last Release, esSaving, esOnDisk, then back to an
// entry by RestoreEntry. The digest taken at the start must match the one at the end.
TEST_F(MeshManagerTest, AKeptEntryIsWrittenToOnePrivateFileAndRestoredWithItsDigest)
{
    TQGM_MeshManager m;
    auto cube = UnitCube();
    // Digest and size are taken now, because AddMesh takes the mesh over.
    const TMeshDigest digest = DigestOf(*cube);
    const int64_t size = PlainStreamSize(*cube);
    TQGM_MeshManagerEntry* e = m.AddMesh(std::move(cube), nullptr, true);
    const int32_t oldId = e->GetId();
    const TUUID uuid = e->GetUUID();
    e->AddRef();
    e->SetKeepForUndo();
    e->Release();
    EXPECT_EQ(m.GetCount(), 0);
    ASSERT_EQ(m.GetUndoStackCount(), 1);
    TQGM_MeshManagerUndoStackEntry* undo = m.GetUndoStackEntry(0);
    // Not a race with the writer: the status changes only when the hand-over is served on this
    // thread, and nothing has served one yet.
    EXPECT_EQ(undo->GetStatus(), esSaving);
    EXPECT_EQ(undo->GetUndoId(), 0);
    // During the write the undo entry does not own the mesh. The tests with a failed write expect
    // the ownership to be back with it.
    EXPECT_FALSE(undo->GetOwnsMesh());
    EXPECT_TRUE(m.IsSaving());

    m.WaitForUndoSaves();
    EXPECT_EQ(undo->GetStatus(), esOnDisk);
    EXPECT_FALSE(undo->HasMesh());
    EXPECT_EQ(m.GetNextUndoId(), 1);
    const std::vector<std::string> files = FilesIn(Folder);
    ASSERT_EQ(files.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    // The mask drops the file type bits. Mode 0600 lets only the owner read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, size);
    EXPECT_TRUE(Warnings().empty());

    ASSERT_TRUE(m.RestoreEntry(uuid));
    TQGM_MeshManagerEntry* back = m.FindEntryByUUID(uuid);
    ASSERT_NE(back, nullptr);
    // A restored mesh keeps its UUID but gets a new id, so an id must not be kept across an undo.
    EXPECT_NE(back->GetId(), oldId);
    // Restoring adds no use; whoever wants to keep the entry has to call AddRef.
    EXPECT_EQ(back->GetUseCount(), 0);
    EXPECT_TRUE(back->IsFromFile());
    EXPECT_EQ(back->GetHash(), digest);
    EXPECT_EQ(m.GetUndoStackCount(), 0);
    EXPECT_TRUE(FilesIn(Folder).empty());
    // Restoring what is there already changes nothing.
    EXPECT_TRUE(m.RestoreEntry(uuid));
    EXPECT_EQ(m.GetCount(), 1);
    EXPECT_FALSE(m.RestoreEntry(TUUID::CreateNew()));
}

// Only one write runs at a time. The first release starts the writer, later ones wait in the queue
// until the completion before them is served.
TEST_F(MeshManagerTest, KeptMeshesAreWrittenOneAfterTheOtherInReleaseOrder)
{
    TQGM_MeshManager m;
    const TUUID a = ReleaseKept(m, Grid(60));
    const TUUID b = ReleaseKept(m, UnitCube(), false);
    ASSERT_EQ(m.GetUndoStackCount(), 2);
    TQGM_MeshManagerUndoStackEntry* ua = m.FindUndoStackEntry(a);
    TQGM_MeshManagerUndoStackEntry* ub = m.FindUndoStackEntry(b);
    EXPECT_EQ(ua->GetUndoId(), 0);
    EXPECT_EQ(ub->GetUndoId(), 1);
    EXPECT_EQ(ua->GetStatus(), esSaving);
    EXPECT_EQ(ub->GetStatus(), esInMemory);
    // The queue counts waiting entries only. The running write of a is not in it, so two kept
    // meshes give 1.
    EXPECT_EQ(m.GetSaveQueueCount(), 1);
    // Pumps by hand instead of calling WaitForUndoSaves, which would run through both writes and
    // hide the step from the first to the second.
    ASSERT_TRUE(PumpUntil([&] { return ua->GetStatus() != esSaving; }));
    EXPECT_EQ(ua->GetStatus(), esOnDisk);
    // The completion of the first started the second (which may, on a busy
    // machine, have finished within the same pumping already).
    EXPECT_NE(ub->GetStatus(), esInMemory);
    EXPECT_EQ(m.GetSaveQueueCount(), 0);
    m.WaitForUndoSaves();
    EXPECT_EQ(ub->GetStatus(), esOnDisk);
    EXPECT_EQ(FilesIn(Folder).size(), 2u);
    ASSERT_TRUE(m.RestoreEntry(b));
    // The from-file flag was false on release and must survive the way through the undo stack.
    EXPECT_FALSE(m.FindEntryByUUID(b)->IsFromFile());
    EXPECT_EQ(FilesIn(Folder).size(), 1u);
}

TEST_F(MeshManagerTest, TheWriterRunsWithA4MiBStack)
{
    TQGM_MeshManager m;
    ReleaseKept(m, UnitCube());
    TMeshManagerUndoThread* t = m.GetSaveThread();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return t->GetActualStackSize() != 0; }));
    // The C library may hand the thread a cached stack of a finished thread
    // that is larger than asked for, never a smaller one.
    EXPECT_GE(t->GetActualStackSize(), TMeshManagerUndoThread::StackSize);
    // The upper bound lets up to 4 * 4194304 = 16777216 bytes pass.
    EXPECT_LT(t->GetActualStackSize(), 4 * TMeshManagerUndoThread::StackSize + 1);
    EXPECT_EQ(TMeshManagerUndoThread::StackSize, 4194304u);
    m.WaitForUndoSaves();
}

// Tries a folder that doesn't exist and a path that runs through a plain file. In both cases no
// write starts, and the undo entry keeps the mesh itself.
TEST_F(MeshManagerTest, WithoutAUsableTemporaryFolderTheMeshStaysInMemoryAndRestores)
{
    const std::string plainFile = Folder + "/plain";
    // The temporary stream is destroyed at the end of the statement, so the file is closed and on
    // disk before the loop uses its path.
    std::ofstream(plainFile) << "x";
    for (const std::string& tmp : {Folder + "/missing/folder", plainFile + "/below-a-file"}) {
        GlobalCrashLogger()->ClearWarnings();
        setenv("TMPDIR", tmp.c_str(), 1);
        TQGM_MeshManager m;
        auto grid = Grid(5);
        const TMeshDigest digest = DigestOf(*grid);
        const TUUID uuid = ReleaseKept(m, std::move(grid));
        // The file is created during Release and not in the writer, so the failure is known here
        // without any waiting.
        EXPECT_FALSE(m.IsSaving()) << tmp;
        ASSERT_EQ(m.GetUndoStackCount(), 1);
        TQGM_MeshManagerUndoStackEntry* undo = m.GetUndoStackEntry(0);
        EXPECT_EQ(undo->GetStatus(), esInMemory) << tmp;
        EXPECT_TRUE(undo->GetOwnsMesh());
        const std::vector<std::string> w = Warnings();
        ASSERT_EQ(w.size(), 1u) << tmp;
        // rfind with position 0 tests for a prefix only, as the rest of the file name varies.
        EXPECT_EQ(w[0].rfind("Unable to create file \"" + tmp + "/quarvix", 0), 0u) << w[0];

        ASSERT_TRUE(m.RestoreEntry(uuid));
        EXPECT_EQ(m.FindEntryByUUID(uuid)->GetHash(), digest);
        EXPECT_EQ(m.GetUndoStackCount(), 0);
    }
    EXPECT_EQ(FilesIn(Folder).size(), 1u); // only the plain file
}

// Here the file can be created but not filled, so the failure arises in the writer and reaches the
// manager through the completion.
TEST_F(MeshManagerTest, AFailedWriteKeepsTheMeshInMemoryAndRestorable)
{
    // A file size limit stands in for a full disk: the write of the stream
    // header fails.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {}, saved {};
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the writer can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    TQGM_MeshManager m;
    auto grid = Grid(20);
    const TMeshDigest digest = DigestOf(*grid);
    rlimit small = old;
    // 200 bytes is less than the 384 fixed bytes of the stream, so the limit is hit whatever the
    // mesh size. Only the soft limit is lowered, which allows raising it again without privileges.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const TUUID uuid = ReleaseKept(m, std::move(grid));
    // The limit holds for the whole process, the writer included, so the write must be over before
    // the old limit returns.
    m.WaitForUndoSaves();
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &saved, nullptr);

    TQGM_MeshManagerUndoStackEntry* undo = m.FindUndoStackEntry(uuid);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->GetStatus(), esInMemory);
    EXPECT_TRUE(undo->GetOwnsMesh());
    EXPECT_EQ(undo->GetDiskStream(), nullptr);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"undo saving error!"});
    EXPECT_TRUE(FilesIn(Folder).empty()) << "the half-written file is deleted";

    ASSERT_TRUE(m.RestoreEntry(uuid));
    EXPECT_EQ(m.FindEntryByUUID(uuid)->GetHash(), digest);
}

TEST_F(MeshManagerTest, RestoringWhileTheMeshIsWrittenGivesACopy)
{
    // Restored while the thread writes, and once it has written the file and
    // waits for its hand-over: the mesh must still be there to copy.
    for (bool afterWrite : {false, true}) {
        GlobalCrashLogger()->ClearWarnings();
        TQGM_MeshManager m;
        auto grid = Grid(150);
        // A deleted edge record: the copy must keep it in place, or the
        // digest (over every edge by index) would change.
        MarkEdgeDeleted(grid->AddEdge(grid->Node(0), grid->Node(1)));
        const TMeshDigest digest = DigestOf(*grid);
        const int64_t size = PlainStreamSize(*grid);
        const TUUID uuid = ReleaseKept(m, std::move(grid));
        if (afterWrite) {
            const std::string name = m.GetSaveThread()->GetTempFileName();
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            struct stat st {};
            // Polls the file size instead of serving hand-overs, because serving would complete
            // the save and end the state under test.
            while ((stat(name.c_str(), &st) != 0 || st.st_size != size) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The full size shows only that the last byte is written. The pause gives the thread
            // time to reach its hand-over.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The completion cannot come before its hand-over is served, so the
        // undo entry is still being written as far as the manager knows.
        ASSERT_EQ(m.GetUndoStackEntry(0)->GetStatus(), esSaving);
        // Takes the undo entry away while its save is still open. The completion served later
        // finds no entry for it, which gives the warning expected below, and its file is deleted.
        ASSERT_TRUE(m.RestoreEntry(uuid));
        EXPECT_EQ(m.FindEntryByUUID(uuid)->GetHash(), digest) << afterWrite;
        EXPECT_EQ(m.GetUndoStackCount(), 0);
        m.WaitForUndoSaves();
        EXPECT_EQ(Warnings(), std::vector<std::string>{"invalid undo entry for saving!"});
        EXPECT_TRUE(FilesIn(Folder).empty());
        EXPECT_EQ(m.GetCount(), 1);
    }
}

// Counterpart of the copy test above: here the deleted edge must survive writing and reading. The
// status check before the restore makes sure that the mesh comes from the file and not from
// memory.
TEST_F(MeshManagerTest, AMeshWithDeletedRecordsComesBackFromDiskWithItsDigest)
{
    TQGM_MeshManager m;
    auto grid = Grid(4);
    MarkEdgeDeleted(grid->AddEdge(grid->Node(0), grid->Node(1)));
    const TMeshDigest digest = DigestOf(*grid);
    const TUUID uuid = ReleaseKept(m, std::move(grid));
    m.WaitForUndoSaves();
    ASSERT_EQ(m.GetUndoStackEntry(0)->GetStatus(), esOnDisk);
    ASSERT_TRUE(m.RestoreEntry(uuid));
    EXPECT_EQ(m.FindEntryByUUID(uuid)->GetHash(), digest);
}

TEST_F(MeshManagerTest, RestoringAQueuedEntryTakesItOutOfTheQueue)
{
    TQGM_MeshManager m;
    const TUUID a = ReleaseKept(m, Grid(60));
    auto cube = UnitCube();
    const TMeshDigest digest = DigestOf(*cube);
    // The write of a is still open, so b is only queued and its mesh is still in memory.
    const TUUID b = ReleaseKept(m, std::move(cube));
    ASSERT_EQ(m.GetSaveQueueCount(), 1);
    ASSERT_TRUE(m.RestoreEntry(b));
    EXPECT_EQ(m.GetSaveQueueCount(), 0);
    EXPECT_EQ(m.FindEntryByUUID(b)->GetHash(), digest);
    // The next start must not reach the freed undo entry.
    m.WaitForUndoSaves();
    EXPECT_EQ(m.FindUndoStackEntry(a)->GetStatus(), esOnDisk);
    EXPECT_EQ(FilesIn(Folder).size(), 1u);
    // No warning about an invalid undo entry, unlike a restore during the write: b left the queue
    // before its save began.
    EXPECT_TRUE(Warnings().empty());
}

// Each block ends the manager in another state, and the closing brace runs the destructor. The
// checks come after it, since the files have to be gone by then.
TEST_F(MeshManagerTest, DestroyingTheManagerWaitsForTheWriteAndDeletesEveryFile)
{
    // Right after the release, while the thread writes.
    {
        TQGM_MeshManager m;
        ReleaseKept(m, Grid(150));
        ReleaseKept(m, UnitCube());
        EXPECT_TRUE(m.IsSaving());
    }
    EXPECT_TRUE(FilesIn(Folder).empty());
    // With the write done and the thread waiting for its hand-over.
    {
        TQGM_MeshManager m;
        auto grid = Grid(100);
        const int64_t size = PlainStreamSize(*grid);
        ReleaseKept(m, std::move(grid));
        const std::string name = m.GetSaveThread()->GetTempFileName();
        // Not serving hand-overs here: the thread ends up waiting in its own.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        struct stat st {};
        while ((stat(name.c_str(), &st) != 0 || st.st_size != size) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Tells a finished file from a loop that ran into its time limit.
        EXPECT_EQ(st.st_size, size);
        // Now the writer waits for this thread. A destructor that merely joined it would never
        // return, so it has to deal with the pending hand-over.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(FilesIn(Folder).empty());
    // Undo files already on disk go with the manager.
    {
        TQGM_MeshManager m;
        ReleaseKept(m, UnitCube());
        ReleaseKept(m, UnitCube());
        m.WaitForUndoSaves();
        EXPECT_EQ(FilesIn(Folder).size(), 2u);
    }
    EXPECT_TRUE(FilesIn(Folder).empty());
    EXPECT_TRUE(Warnings().empty());
}

// Runs the end of the program in a child process, once with the file complete and once right after
// the write began. The child inherits TMPDIR, so the parent can look for leftovers in the same
// folder.
TEST_F(MeshManagerTest, TheProgramsManagerDeletesItsUndoFilesWhenTheProgramEnds)
{
    ASSERT_NE(GlobalMeshManager, nullptr);
    for (bool waitFirst : {true, false}) {
        // A forked child has only the calling thread. SetUp has waited for the global manager's
        // saves, so none of them is cut off here.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ReleaseKept(*GlobalMeshManager, Grid(40));
            if (waitFirst) {
                GlobalMeshManager->WaitForUndoSaves();
                // The child reports by exit code, as a failed expectation would be recorded only
                // in its own copy of the test state. _exit skips the finalisation, so code 3
                // reaches the parent directly.
                if (FilesIn(Folder).size() != 1)
                    _exit(3);
            }
            std::exit(0); // runs the finalisation, which frees the manager
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Fails if a signal ended the child, for example a crash during the finalisation.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << waitFirst;
        EXPECT_TRUE(FilesIn(Folder).empty()) << waitFirst;
    }
}

TEST_F(MeshManagerTest, FindEntryByHashComputesDigestsOnlyUpToTheMatch)
{
    TQGM_MeshManager m;
    TQGM_MeshManagerEntry* a = m.AddMesh(Grid(1), nullptr, true);
    TQGM_MeshManagerEntry* b = m.AddMesh(Grid(2), nullptr, true);
    TQGM_MeshManagerEntry* c = m.AddMesh(Grid(3), nullptr, true);
    const TMeshDigest wanted = DigestOf(*Grid(2));
    EXPECT_EQ(m.FindEntryByHash(wanted), b);
    EXPECT_TRUE(a->IsHashValid());
    EXPECT_TRUE(b->IsHashValid());
    // The search goes in index order and stops at b, so the digest of c has not been computed.
    EXPECT_FALSE(c->IsHashValid());
    // Cached digests answer first.
    EXPECT_EQ(m.FindEntryByHash(wanted), b);
    EXPECT_FALSE(c->IsHashValid());
    EXPECT_EQ(m.FindEntryByHash(DigestOf(*Grid(3))), c);
    // With no match every digest has been computed, and the result is null.
    EXPECT_EQ(m.FindEntryByHash(DigestOf(*Grid(4))), nullptr);
}

TEST_F(MeshManagerTest, EntryCachesAndMeshAccess)
{
    TQGM_MeshManager m;
    std::vector<TVector3f> p = CubeCorners();
    std::vector<TVector3f> q = CubeCorners({3, 0, 0}, 1.0f);
    p.insert(p.end(), q.begin(), q.end());
    std::vector<Tri> t = CubeTriangles();
    for (Tri f : CubeTriangles())
        t.push_back({f[0] + 8, f[1] + 8, f[2] + 8});
    TQGM_MeshManagerEntry* two = m.AddMesh(MeshOf(p, t), nullptr, true);
    TQGM_MeshManagerEntry* open = m.AddMesh(Grid(2), nullptr, true);
    // The status is computed on demand: undefined until IsMeshOK is called, then cached.
    EXPECT_EQ(two->GetMeshStatus(), osUndefined);
    EXPECT_TRUE(two->IsMeshOK());
    EXPECT_EQ(two->GetMeshStatus(), osIsOK);
    // A flat grid has border edges with a face on one side only, so it isn't a closed mesh.
    EXPECT_FALSE(open->IsMeshOK());
    EXPECT_EQ(open->GetMeshStatus(), osHasErrors);
    EXPECT_EQ(two->GetShellCount(), 2);
    EXPECT_EQ(open->GetShellCount(), 1);

    // Moves the mesh out to the caller. The entry stays in the manager without one, and from then
    // on both GetMesh and DetachMesh throw.
    std::unique_ptr<TQGM_VirtualMesh> taken = open->DetachMesh();
    EXPECT_EQ(taken->GetFaceCount(), 8);
    // The plus sign turns each lambda into a function pointer; without it the two would have
    // different types and could not share a list.
    for (auto call : {+[](TQGM_MeshManagerEntry* E) { E->GetMesh(); },
                      +[](TQGM_MeshManagerEntry* E) { E->DetachMesh(); }}) {
        try {
            call(open);
            FAIL();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "fatal error: empty mesh manager entry!");
        }
    }
    // A kept entry without a mesh has nothing for the undo stack.
    open->SetKeepForUndo();
    open->Release();
    EXPECT_EQ(m.GetUndoStackCount(), 0);
    // Two entries were added and the empty one is gone, so only the double cube remains.
    EXPECT_EQ(m.GetCount(), 1);
}

TEST_F(MeshManagerTest, SurfacesAndTheLevelOfDetail)
{
    TQGM_MeshManager m;
    TQGM_MeshManagerEntry* e = m.AddMesh(Grid(12), nullptr, true);
    auto* basic = static_cast<TQGM_BasicMesh*>(e->GetMesh());
    EXPECT_EQ(e->GetMemoryUsage(), basic->GetMemoryUsage());
    TGLColorSurface* full = e->GetColorSurface();
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(e->GetColorSurface(), full);
    EXPECT_EQ(e->GetDisplaySurface(), full);
    // The grid has two triangles per cell: 2 * 12 * 12 = 288.
    EXPECT_EQ(full->GetFaceCount(), 288);
    EXPECT_EQ(e->GetMemoryUsage(), basic->GetMemoryUsage() + full->GetMemoryUsage());

    // The second round builds over the surface of the first. The memory sum below counts one
    // reduced surface, so the old one must have been replaced and not added.
    for (bool advanced : {false, true}) {
        int calls = 0;
        const TProgressCallback progress = [&](int32_t, const std::string&) { ++calls; };
        if (advanced)
            e->BuildReducedSurfaceAdvanced(progress, 0.5f);
        else
            e->BuildReducedSurface(progress, 0.5f);
        TGLColorSurface* reduced = e->GetReducedSurface();
        ASSERT_NE(reduced, nullptr) << advanced;
        EXPECT_LT(reduced->GetFaceCount(), 288) << advanced;
        EXPECT_GT(reduced->GetFaceCount(), 0) << advanced;
        EXPECT_EQ(e->GetDisplaySurface(), reduced);
        EXPECT_EQ(e->GetReductionFactor(), 0.5f);
        EXPECT_GT(calls, 0);
        EXPECT_EQ(e->GetMemoryUsage(),
                  basic->GetMemoryUsage() + full->GetMemoryUsage() + reduced->GetMemoryUsage());
        // The entry's own mesh is not touched.
        EXPECT_EQ(e->GetMesh()->GetFaceCount(), 288);
    }
    // A factor of 1 means no reduction: the reduced surface is dropped and the full one is
    // displayed again. An empty callback is accepted.
    e->BuildReducedSurface(TProgressCallback(), 1.0f);
    EXPECT_EQ(e->GetReducedSurface(), nullptr);
    EXPECT_EQ(e->GetReductionFactor(), 1.0f);
    EXPECT_EQ(e->GetDisplaySurface(), full);
}

TEST_F(MeshManagerTest, RebuildPendingColorSurfacesInEqualShares)
{
    TQGM_MeshManager m;
    TQGM_MeshManagerEntry* a = m.AddMesh(Grid(3), nullptr, true);
    TQGM_MeshManagerEntry* b = m.AddMesh(Grid(4), nullptr, true);
    TQGM_MeshManagerEntry* c = m.AddMesh(Grid(5), nullptr, true);
    // The allocator may hand the rebuilt surface the old one's address, so
    // the rebuild is told by a face added after the first surface was made.
    const int32_t cFaces = c->GetColorSurface()->GetFaceCount();
    auto* cMesh = dynamic_cast<TQGM_BasicMesh*>(c->GetMesh());
    ASSERT_NE(cMesh, nullptr);
    // Changes the mesh behind the cached surface, which still has the old face count until it is
    // rebuilt.
    meshtest::AddTriangles(*cMesh, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{0, 1, 2}});
    // Only a and c are pending, so each gets half of the progress: 50 is reported after the first
    // and 100 at the end. Counting b as well would give thirds.
    a->SetColorSurfacePending(true);
    c->SetColorSurfacePending(true);
    std::vector<int32_t> seen;
    TProgressHandler progress([&](int32_t P, const std::string&) { seen.push_back(P); });
    const size_t intervals = progress.IntervalCount();
    m.RebuildPendingColorSurfaces(&progress);
    EXPECT_FALSE(a->IsColorSurfacePending());
    EXPECT_FALSE(c->IsColorSurfacePending());
    EXPECT_EQ(a->GetColorSurface()->GetFaceCount(), 18);
    EXPECT_EQ(c->GetColorSurface()->GetFaceCount(), cFaces + 1);
    // Intervals pushed for the shares must be popped again, or the caller's own progress would be
    // scaled wrongly afterwards.
    EXPECT_EQ(progress.IntervalCount(), intervals);
    EXPECT_EQ(progress.GetPercent(), 100);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), 50) != seen.end());
    EXPECT_EQ(seen.back(), 100);
    (void)b;

    b->SetColorSurfacePending(true);
    // Progress is optional; null only leaves out the reports.
    m.RebuildPendingColorSurfaces(nullptr);
    EXPECT_FALSE(b->IsColorSurfacePending());
    EXPECT_EQ(b->GetColorSurface()->GetFaceCount(), 32);
}

TEST_F(MeshManagerTest, StartAndEndOfAWriteAreCrashLogSections)
{
    TQGM_MeshManager m;
    ReleaseKept(m, UnitCube());
    m.WaitForUndoSaves();
    // Compares the whole log, so the section for the start must be left before the one for the end
    // is entered, and any further section would fail the test.
    EXPECT_EQ(Log, "ENTER 1 1024\nLEAVE 1 1024\nENTER 2 1025\nLEAVE 2 1025\n");
    EXPECT_EQ(GlobalCrashLogger()->GetOpenSectionCount(), 0);
}
