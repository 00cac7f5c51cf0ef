// Network projects against a loopback server of the test's own: the data
// cache, protocol versions 1 and 2, the ".netproject" opener and the HTTP
// client's refusals (foreign schemes, certificates, proxies).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "project/Thread_KestProjectNetSynchronization.h"
#include "project/Unit_HTTPClient.h"
#include "project/Unit_KestProjectDataHandlerCache.h"
#include "project/Unit_KestProjectDataHandler_HTMLv1.h"
#include "project/Unit_KestProjectDataHandler_HTMLv2.h"
#include "project/Unit_KestProjectNetProjectFile.h"
#include "project/Unit_KestProject_XMLData.h"

#include "KestProjectTestSupport.h"
#include "NetProjectTestServer.h"

using kestproject_test::ReadFileBytes;
using kestproject_test::TTempFolder;
using kestproject_test::WriteFileBytes;
using netproject_test::ClosedPort;
using netproject_test::Json;
using netproject_test::TNetProjectTestServer;

namespace {

// The ids are 32 upper-case hex digits without dashes, the form GetAsString returns and the cache
// uses in its file names, so tests can compare them as plain text.
const std::string UUID_A = "00112233445566778899AABBCCDDEEFF";
const std::string UUID_B = "FFEEDDCCBBAA99887766554433221100";
const std::string UUID_C = "0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F";

// Runs F and returns the message of the exception it throws, or an empty text if it throws none.
// Comparing the result with the expected message therefore catches a wrong error and a missing one
// alike.
std::string ErrorOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "";
}

// Rewinds before reading, so the result is the whole content wherever the stream stood. The stream
// is left at its end.
std::string StreamText(TStream* S)
{
    S->SetPosition(0);
    std::string R(static_cast<size_t>(S->GetSize()), '\0');
    S->ReadBuffer(R.data(), static_cast<int64_t>(R.size()));
    return R;
}

// The root of a ".netproject" text (attributes as children, as the opener
// reads it).
std::unique_ptr<TXMLFile> NetRoot(const std::string& Text)
{
    // Writing leaves the position at the end, so it has to go back to 0 before the parser reads.
    TMemoryStream M;
    M.WriteString(Text);
    M.SetPosition(0);
    return std::make_unique<TXMLFile>(M, static_cast<int32_t>(M.GetSize()), true);
}

// Builds the version 1 answer to opening a project. Each service gets its own path under Base, so
// the server's request log shows which one was used. ReadOnly 1 gives a locked handler without a
// keep-alive thread, 0 one that starts the thread. The lock id 77 has to come back in the
// keep-alive requests.
std::string V1Reply(const std::string& Base, int ReadOnly, const std::string& Entries)
{
    return "<project><download>" + Base + "/download</download><stldownload>" + Base +
           "/stl</stldownload><upload>" + Base + "/upload</upload><keepalive>" + Base +
           "/keepalive</keepalive><uploadinit>" + Base + "/uploadinit</uploadinit><readonly>" +
           std::to_string(ReadOnly) + "</readonly><lockid>77</lockid>" + Entries + "</project>";
}

// Builds one listed file. An empty UUID or Info set to false leaves the element out altogether.
// The ticket number is always 9, so ticket 11 is later asked for as "ticketid=11&ticketnr=9".
std::string V1Entry(int Id, const std::string& UUID, int Ticket, int Size, bool Info = true)
{
    return "<entry><id>" + std::to_string(Id) + "</id><ticketid>" + std::to_string(Ticket) +
           "</ticketid><ticketnumber>9</ticketnumber><datatype>8</datatype>" +
           (UUID.empty() ? "" : "<uuid>" + UUID + "</uuid>") + "<filesize>" + std::to_string(Size) + "</filesize>" +
           (Info ? "<infoxml><xmlversion>1</xmlversion></infoxml>" : "") + "</entry>";
}

// Gives each test a temporary folder, a loopback server and a cache that ignores any stored index.
// OpenV1 and OpenV2 build a handler the way an opened project file would. The handlers get a plain
// pointer to the cache, so a test has to drop them before it replaces or loses the cache.
class NetProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(Server.GetPort(), 0);
        CacheFolder = Folder.File("NetCache/");
        Cache = std::make_unique<TKestProjectDataHandlerCache>(false, CacheFolder);
        ASSERT_EQ(Cache->GetCacheFolder(), CacheFolder);
    }
    std::string V1Root() const
    {
        // The three attributes return as the query "id=5&auth=6&key=7" in the requests of the
        // version 1 handler.
        return "<netproject url=\"" + Server.Base() + "/project\" id=\"5\" auth=\"6\" key=\"7\"/>";
    }
    // The default interval of 45 seconds is long enough that no periodic keep-alive gets into the
    // request log of a short test. Tests of the keep-alive pass a few hundred milliseconds
    // instead.
    std::unique_ptr<TKestProjectDataHandler_HTMLv1> OpenV1(int32_t IntervalMs = 45000,
                                                           TNetProjectNotify Lost = nullptr)
    {
        // The XML tree is freed when this function returns, so the handler must have taken what it
        // needs from it by then.
        auto Root = NetRoot(V1Root());
        return TKestProjectDataHandler_HTMLv1::CreateFromNetProject(Cache.get(), *Root->Root, Lost, IntervalMs);
    }
    std::string V2URL() const { return Server.Base() + "/v2"; }
    // The default key mixes cases and holds a dash and a space on purpose; the handler reduces it
    // to "abcd12".
    std::unique_ptr<TKestProjectDataHandler_HTMLv2> OpenV2(const std::string& Key = "AB-cd 12")
    {
        auto Root = NetRoot("<netproject url=\"" + V2URL() + "\" protocol=\"200\"><key>" + Key + "</key></netproject>");
        return TKestProjectDataHandler_HTMLv2::CreateFromNetProject(Cache.get(), *Root->Root, nullptr);
    }
    // The files of the cache folder other than the index.
    std::vector<std::string> DataFiles() const
    {
        // The index is left out because it is written separately from the data files. The folder
        // has to exist, since the iterator throws otherwise, and the order of the names is
        // unspecified.
        std::vector<std::string> R;
        for (const auto& D : std::filesystem::directory_iterator(CacheFolder))
            if (D.path().filename() != "cache.dat")
                R.push_back(D.path().filename().string());
        return R;
    }

    // Declared first and so destroyed last: the cache, which works inside this folder, is gone
    // before it.
    TTempFolder Folder;
    TNetProjectTestServer Server;
    std::string CacheFolder;
    std::unique_ptr<TKestProjectDataHandlerCache> Cache;
};

} // namespace

// ---- cache and version 1 reading ----

TEST_F(NetProject, EntriesDownloadOnFirstReadAndOncePerUUID)
{
    // Four files are listed. The first two share a UUID under different tickets, the third has no
    // UUID and the fourth no infoxml.
    Server.SetRoutes(TNetProjectTestServer::Route(
                         "/project", V1Reply(Server.Base(), 1,
                                             V1Entry(1, UUID_A, 11, 5) + V1Entry(2, UUID_A, 12, 5) +
                                                 V1Entry(3, "", 13, 0) + V1Entry(4, UUID_B, 14, 0, false))) +
                     ", " + TNetProjectTestServer::Route("/download", "hello"));
    auto H = OpenV1();
    // The entry without infoxml is not registered; the one without uuid got
    // a fresh one.
    ASSERT_EQ(H->GetEntryCount(), 3);
    // The reply says readonly 1, which locks the handler, and without a lock of its own to keep
    // alive it starts no thread.
    EXPECT_TRUE(H->Locked);
    EXPECT_EQ(H->GetKeepAliveThread(), nullptr);
    EXPECT_EQ(H->GetEntry(0)->UUID.GetAsString(), UUID_A);
    EXPECT_NE(H->GetEntry(2)->UUID.GetAsString(), UUID_A);
    EXPECT_EQ(H->LockId, 77);
    auto Project = Server.Matching({TNetProjectTestServer::Path("/project")});
    ASSERT_EQ(Project.size(), 1u);
    EXPECT_NE(Project[0].find("\"url\": \"/project?id=5&auth=6&key=7\""), std::string::npos);
    EXPECT_NE(Project[0].find("\"cache-control\": \"no-cache\""), std::string::npos);
    // Opening the project only reads the list. Nothing is downloaded until a stream is asked for.
    EXPECT_TRUE(Server.Matching({TNetProjectTestServer::Path("/download")}).empty());

    EXPECT_EQ(StreamText(H->GetEntry(0)->GetStream()), "hello");
    // This entry has ticket 12 but the UUID of the first, so it is served from the file already
    // stored. That is why the log holds one download, for ticket 11.
    EXPECT_EQ(StreamText(H->GetEntry(1)->GetStream()), "hello");
    auto Downloads = Server.Matching({TNetProjectTestServer::Path("/download")});
    ASSERT_EQ(Downloads.size(), 1u);
    EXPECT_NE(Downloads[0].find("/download?ticketid=11&ticketnr=9"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(CacheFolder + UUID_A + ".dat"), "hello");
    struct stat St {};
    ASSERT_EQ(::stat((CacheFolder + UUID_A + ".dat").c_str(), &St), 0);
    // The mask keeps just the permission bits. 0600 lets the owner read and write and gives other
    // users nothing.
    EXPECT_EQ(St.st_mode & 0777, 0600u);
    const std::string Index = ReadFileBytes(CacheFolder + "cache.dat");
    EXPECT_NE(Index.find("<entry>" + UUID_A + "</entry>"), std::string::npos);
    // The entry not read yet is neither downloaded nor indexed.
    EXPECT_EQ(Index.find(H->GetEntry(2)->UUID.GetAsString()), std::string::npos);
}

TEST_F(NetProject, AFailedDownloadKeepsNothingAndALaterReadTriesAgain)
{
    // One way for a download to fail. Size is what the project list promises. The number in the
    // error is the HTTP status, or 0 if the transfer broke off, as when 3000 of 10000 bytes
    // arrive. The third case is a complete reply with status 200 that is still refused, because it
    // has 3 bytes where 10 were listed.
    struct TCase {
        const char* Name;
        std::string Route;
        int Size;
        std::string Error;
    } Cases[] = {
        {"404", "\"/download\": {\"status\": 404, \"body\": \"no such file\"}", 0, "download failed (404)"},
        {"truncated", "\"/download\": {\"body_size\": 10000, \"truncate\": 3000}", 10000, "download failed (0)"},
        {"short of the listed size", "\"/download\": {\"body\": \"abc\"}", 10, "download failed (200)"},
        {"redirect", "\"/download\": {\"status\": 302, \"body\": \"\"}", 0, "download failed (302)"},
    };
    for (const TCase& C : Cases) {
        // A new cache for each case, so that no entry of the previous one is reused. The previous
        // handler is already gone, as it was local to the last pass of the loop.
        Cache = std::make_unique<TKestProjectDataHandlerCache>(false, CacheFolder);
        Server.SetRoutes(TNetProjectTestServer::Route("/project",
                                                      V1Reply(Server.Base(), 1, V1Entry(1, UUID_A, 11, C.Size))) +
                         ", " + C.Route);
        auto H = OpenV1();
        EXPECT_EQ(ErrorOf([&] { H->GetEntry(0)->GetStream(); }), C.Error) << C.Name;
        EXPECT_TRUE(DataFiles().empty()) << C.Name;
        EXPECT_EQ(ReadFileBytes(CacheFolder + "cache.dat").find(UUID_A), std::string::npos) << C.Name;
        // The body is one byte longer than listed: 11 bytes for a Size of 10, and 1 byte for a
        // Size of 0. It is accepted, so a body is refused for being shorter than the list says,
        // not for being longer.
        Server.SetRoutes(TNetProjectTestServer::Route("/download", std::string(static_cast<size_t>(C.Size), 'x') + "!"));
        EXPECT_EQ(StreamText(H->GetEntry(0)->GetStream()).size(), static_cast<size_t>(C.Size) + 1) << C.Name;
        EXPECT_EQ(DataFiles(), std::vector<std::string>{UUID_A + ".dat"}) << C.Name;
        // Both files are removed because the next case expects to find an empty cache folder.
        std::filesystem::remove(CacheFolder + UUID_A + ".dat");
        std::filesystem::remove(CacheFolder + "cache.dat");
    }
}

TEST_F(NetProject, ARefusedDownloadConnectionKeepsNothing)
{
    // Asking for the entry does not fail yet. The connection is tried when the stream is read, and
    // since no HTTP reply arrives the status in the error is 0.
    auto E = Cache->GetNetEntry(TUUID::CreateFromString(UUID_A),
                                "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", 5);
    EXPECT_EQ(ErrorOf([&] { E->GetStream(); }), "download failed (0)");
    EXPECT_FALSE(E->IsAvailable());
    EXPECT_TRUE(DataFiles().empty());
    // A URL of another scheme is never requested.
    auto F = Cache->GetNetEntry(TUUID::CreateFromString(UUID_B), "file:///etc/hostname", 0);
    EXPECT_EQ(ErrorOf([&] { F->GetStream(); }), "download failed (0)");
}

TEST_F(NetProject, ChunkedRepliesDecodeAndProgressClimbsToTheEnd)
{
    // Collects each progress report as a pair of percentage and text. The download reports through
    // the global event bus, so the handler is registered there and not on a bus of the test.
    std::vector<std::pair<int32_t, std::string>> Status;
    TModuleEventHandler* Events = GlobalModuleEventHandler();
    Events->RegisterEvent(std::make_unique<TModuleIntStringValueEvent>(
                              "setstatus", [&](int32_t V, const std::string& T) { Status.push_back({V, T}); }),
                          "global");
    // The body is large so that several reports arrive. A chunked reply carries no length header,
    // so the total for the percentage has to come from the size given to GetNetEntry.
    Server.SetRoutes("\"/big\": {\"body_size\": 30000000, \"chunked\": true}");
    auto E = Cache->GetNetEntry(TUUID::CreateFromString(UUID_A), Server.Base() + "/big", 30000000);
    EXPECT_EQ(E->GetStream()->GetSize(), 30000000);
    // The handler above writes to a local vector. Replacing it under the same name keeps a later
    // status event from reaching that vector after the test has ended.
    Events->RegisterEvent(std::make_unique<TModuleSimpleEvent>("setstatus", nullptr), "global");
    ASSERT_GE(Status.size(), 3u);
    EXPECT_EQ(Status.back(), std::make_pair(0, std::string("Datei heruntergeladen.")));
    int32_t Last = -1;
    // The last report is skipped because it sets the bar back to 0 and would break the rising
    // order. Starting from -1 lets a first report of 0 pass.
    for (size_t i = 0; i + 1 < Status.size(); ++i) {
        EXPECT_EQ(Status[i].second, "Datei herunterladen...");
        EXPECT_GE(Status[i].first, Last);
        Last = Status[i].first;
    }
    EXPECT_EQ(Last, 100);
}

TEST_F(NetProject, TheStoredIndexIsReadOnlyWhenAskedAndSkipsMissingFiles)
{
    // The index written next names two files, but only the first has data on disk.
    WriteFileBytes(CacheFolder + UUID_A + ".dat", "kept");
    WriteFileBytes(CacheFolder + "cache.dat",
                   "<root><entry>" + UUID_A + "</entry><entry>" + UUID_B + "</entry></root>");
    {
        // Off: the old index is not read, and the first download of the run
        // rewrites it with this run's entries; the old data file stays.
        TKestProjectDataHandlerCache Off(false, CacheFolder);
        EXPECT_EQ(Off.GetEntryCount(), 0);
        Server.SetRoutes(TNetProjectTestServer::Route("/d", "new"));
        // An id that is not in the old index, so the rewritten index can be told from the old one.
        const std::string C = "0123456789ABCDEF0123456789ABCDEF";
        Off.GetNetEntry(TUUID::CreateFromString(C), Server.Base() + "/d", 3)->GetStream();
        TUniCodeFileStream Index(CacheFolder + "cache.dat", fmOpenRead);
        // The index now holds exactly the one entry of this run; the two old ones are gone from
        // it.
        EXPECT_EQ(ReadKestProjectCacheIndex(Index), std::vector<std::string>{C});
        EXPECT_EQ(ReadFileBytes(CacheFolder + UUID_A + ".dat"), "kept");
        // Puts the old index back for the second cache, while Off still exists. The check below
        // finds only the first UUID, so destroying Off does not write the index again.
        WriteFileBytes(CacheFolder + "cache.dat",
                       "<root><entry>" + UUID_A + "</entry><entry>" + UUID_B + "</entry></root>");
    }
    TKestProjectDataHandlerCache On(true, CacheFolder);
    // One and not two, because the second id in the index has no data file.
    ASSERT_EQ(On.GetEntryCount(), 1);
    EXPECT_EQ(On.GetEntry(0)->UUIDText, UUID_A);
    EXPECT_EQ(StreamText(On.GetEntry(0)->GetStream()), "kept");
    // A damaged index is a cache that starts empty.
    WriteFileBytes(CacheFolder + "cache.dat", "<root><entry>");
    EXPECT_EQ(TKestProjectDataHandlerCache(true, CacheFolder).GetEntryCount(), 0);
}

TEST_F(NetProject, ACacheWithoutFolderDownloadsToTemporaryFilesAndStoresNothing)
{
    TKestProjectDataHandlerCache NoFolder(false, "");
    TMemoryStream Data;
    Data.WriteString("x");
    // Storing given data needs a folder to put it in and fails without one. A download, tried
    // below, can do with a temporary file.
    EXPECT_EQ(ErrorOf([&] { NoFolder.GetStreamEntry(TUUID::CreateNew(), Data); }), "no application path!");
    Server.SetRoutes(TNetProjectTestServer::Route("/d", "data"));
    auto E = NoFolder.GetNetEntry(TUUID::CreateFromString(UUID_A), Server.Base() + "/d", 4);
    EXPECT_EQ(StreamText(E->GetStream()), "data");
}

TEST_F(NetProject, AnUnreachableOrBrokenVersion1ServerFailsTheOpen)
{
    auto Root = NetRoot("<netproject url=\"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/p\"/>");
    EXPECT_EQ(ErrorOf([&] { TKestProjectDataHandler_HTMLv1::CreateFromNetProject(Cache.get(), *Root->Root, nullptr); }),
              "could not connect to server!");
    Server.SetRoutes(TNetProjectTestServer::Route("/project", "<project><download>x</download></project>"));
    // The connection works this time, but the reply stops after the first address. The error names
    // the value that is missing.
    EXPECT_EQ(ErrorOf([&] { OpenV1(); }), "Value stldownload not found");
}

// ---- version 1 keep-alive ----

TEST_F(NetProject, KeepAliveCarriesTheLockAndClosingSendsOneKill)
{
    Server.SetRoutes(TNetProjectTestServer::Route("/project", V1Reply(Server.Base(), 0, "")) + ", " +
                     TNetProjectTestServer::Route("/keepalive", "<r><ok>1</ok></r>"));
    // At 300 milliseconds, two keep-alives fit easily into the 10 seconds allowed below.
    auto H = OpenV1(300);
    ASSERT_NE(H->GetKeepAliveThread(), nullptr);
    EXPECT_FALSE(H->Locked);
    // The quote at the end closes the address in the logged request. Without it the pattern would
    // also match the kill request, which goes on with a further parameter.
    const std::string Alive = "/keepalive?id=5&auth=6&key=7&lockid=77\"";
    EXPECT_TRUE(TNetProjectTestServer::WaitUntil([&] { return Server.Matching({Alive}).size() >= 2; }, 10));
    // The C library may hand over a larger cached stack, never a smaller one.
    EXPECT_GE(H->GetKeepAliveThread()->ActualStackSize(), TKestProjectNetSynchronizationThread::StackSize);
    EXPECT_TRUE(Server.Matching({"action=kill"}).empty());
    // Destroying the handler sends the kill request before it returns, so the log can be checked
    // at once, without waiting.
    H.reset();
    auto Kills = Server.Matching({"/keepalive?id=5&auth=6&key=7&lockid=77&action=kill\""});
    EXPECT_EQ(Kills.size(), 1u);
}

TEST_F(NetProject, ARefusedKeepAliveLocksAndCallsBackOnceOnTheMainThread)
{
    Server.SetRoutes(TNetProjectTestServer::Route("/project", V1Reply(Server.Base(), 0, "")) + ", " +
                     TNetProjectTestServer::Route("/keepalive", "<r><ok>0</ok></r>"));
    std::vector<TObject*> Senders;
    bool OnMain = false;
    // The callback stores into locals declared above H, so they outlive the handler and its
    // thread.
    auto H = OpenV1(200, [&](TObject* S) {
        Senders.push_back(S);
        OnMain = MainThreadDispatcher().IsMainThread();
    });
    EXPECT_TRUE(TNetProjectTestServer::WaitUntil(
        [&] {
            // The callback reaches the main thread through a queue, and nobody else empties it in
            // a test. The waiting loop therefore has to do so itself.
            MainThreadDispatcher().ProcessQueued();
            return H->GetKeepAliveThread()->Finished();
        },
        10));
    // Picks up a callback that was queued after the last turn of the loop.
    MainThreadDispatcher().ProcessQueued();
    ASSERT_EQ(Senders.size(), 1u);
    EXPECT_EQ(Senders[0], nullptr);
    EXPECT_TRUE(OnMain);
    EXPECT_TRUE(H->Locked);
    // Half a second is more than two intervals of 200 milliseconds, so a thread that went on after
    // the refusal would show up as further requests.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Server.Matching({TNetProjectTestServer::Path("/keepalive")}).size(), 2u); // one refused, one kill
    EXPECT_EQ(Server.Matching({"action=kill"}).size(), 1u);
}

TEST_F(NetProject, AKeepAliveThatCannotConnectChangesNothing)
{
    // Atomic because the test must notice a call from whichever thread it comes.
    std::atomic<int> Calls{0};
    {
        TKestProjectNetSynchronizationThread T("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/k?x=1",
                                               [&] { ++Calls; }, 100);
        // Long enough for several attempts at an interval of 100 milliseconds. A failed connection
        // is not a refusal: the thread keeps running and the callback is not called.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        MainThreadDispatcher().ProcessQueued();
        EXPECT_FALSE(T.Finished());
    }
    EXPECT_EQ(Calls.load(), 0);
}

TEST_F(NetProject, ClosingWhileARefusalIsUnderwayDoesNotWaitForTheCallback)
{
    // The server answers slowly, so the refusal arrives while the owner is
    // already waiting for the thread to end.
    Server.SetRoutes("\"/k\": {\"body\": \"<r><ok>0</ok></r>\", \"delay\": 0.5}");
    int Calls = 0;
    auto T = std::make_unique<TKestProjectNetSynchronizationThread>(Server.Base() + "/k?x=1", [&] { ++Calls; }, 100);
    // Goes on as soon as the server has logged the request, while its delayed answer is still to
    // come.
    EXPECT_TRUE(TNetProjectTestServer::WaitUntil(
        [&] { return !Server.Matching({TNetProjectTestServer::Path("/k")}).empty(); }, 10));
    // Here the main thread waits for the worker to end. If the worker in turn waited for the main
    // thread to run the callback, neither could go on. The refusal is dropped instead, and
    // emptying the queue afterwards still finds no call.
    T.reset();
    MainThreadDispatcher().ProcessQueued();
    EXPECT_EQ(Calls, 0);
}

// ---- version 1 upload ----

TEST_F(NetProject, Version1UploadRegistersThenPostsTheFormInOrder)
{
    // An upload takes two requests. The first registers the file and returns the key 17 and the
    // file id 23, and the second has to send both back along with the data. The readonly flag of 1
    // only means here that no keep-alive thread runs; AddEntry uploads all the same.
    Server.SetRoutes(TNetProjectTestServer::Route("/project", V1Reply(Server.Base(), 1, "")) + ", " +
                     TNetProjectTestServer::Route("/uploadinit", "<r><uploadkey>17</uploadkey><fileid>23</fileid></r>") +
                     ", " + TNetProjectTestServer::Route("/upload", "all done."));
    auto H = OpenV1();
    TMemoryStream Data;
    Data.WriteString("0123456789");
    TKestProjectDataHandlerEntryInfo_XMLData Info;
    Info.XMLVersion = 3;
    // The cast gives access to EntryId, which takes the file id from the server's first answer.
    auto* E = dynamic_cast<TKestProjectDataHandlerEntry_HTMLv1*>(H->AddEntry(Data, Info, 8));
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->EntryId, 23);
    EXPECT_EQ(H->GetEntryCount(), 1);
    const std::string U = E->UUID.GetAsString();
    auto Init = Server.Matching({TNetProjectTestServer::Path("/uploadinit")});
    ASSERT_EQ(Init.size(), 1u);
    // The size is the 10 bytes written above. The UUID is made on the client's side and announced
    // here, unlike in version 2, where the server chooses it.
    EXPECT_NE(Init[0].find("/uploadinit?id=5&auth=6&key=7&filesize=10&uuid=" + U + "&datatype=8\""),
              std::string::npos);
    auto Post = Server.Matching({TNetProjectTestServer::Path("/upload"), "\"method\": \"POST\""});
    ASSERT_EQ(Post.size(), 1u);
    const std::string P = Post[0];
    // The positions of the four form parts in the logged request are kept, so that their order can
    // be compared below.
    const size_t A = P.find("{\"name\": \"uploadkey\", \"filename\": null, \"content_type\": null, \"size\": 2, \"text\": \"17\"}");
    const size_t B = P.find("{\"name\": \"fileid\", \"filename\": null, \"content_type\": null, \"size\": 2, \"text\": \"23\"}");
    const size_t C = P.find("{\"name\": \"data\", \"filename\": \"" + U +
                            ".dat\", \"content_type\": \"application/quarvix\", \"size\": 10, \"text\": \"0123456789\"}");
    const size_t D = P.find("{\"name\": \"info\", \"filename\": \"" + U + ".xml\", \"content_type\": \"application/quarvix\"");
    // A missing part gives npos, the largest value of its type, and C < D would then pass with no
    // info part at all. So each part must be known to exist before the order is checked.
    ASSERT_NE(A, std::string::npos) << P;
    ASSERT_NE(B, std::string::npos) << P;
    ASSERT_NE(C, std::string::npos) << P;
    ASSERT_NE(D, std::string::npos) << P;
    EXPECT_LT(A, B);
    EXPECT_LT(B, C);
    EXPECT_LT(C, D);
    // The search starts at D, so the version has to be in the info part and not somewhere before
    // it.
    EXPECT_NE(P.find("<xmlversion>3</xmlversion>", D), std::string::npos);
    EXPECT_EQ(ReadFileBytes(CacheFolder + U + ".dat"), "0123456789");
    // The uploaded entry reads from the cache, without a download.
    EXPECT_EQ(StreamText(E->GetStream()), "0123456789");
    EXPECT_TRUE(Server.Matching({TNetProjectTestServer::Path("/download")}).empty());
}

TEST_F(NetProject, UploadProgressOfALargeBodyClimbsToTheEnd)
{
    Server.SetRoutes(TNetProjectTestServer::Route("/project", V1Reply(Server.Base(), 1, "")) + ", " +
                     TNetProjectTestServer::Route("/uploadinit", "<r><uploadkey>1</uploadkey><fileid>2</fileid></r>") +
                     ", " + TNetProjectTestServer::Route("/upload", "done"));
    auto H = OpenV1();
    std::vector<std::pair<int32_t, std::string>> Status;
    TModuleEventHandler* Events = GlobalModuleEventHandler();
    Events->RegisterEvent(std::make_unique<TModuleIntStringValueEvent>(
                              "setstatus", [&](int32_t V, const std::string& T) { Status.push_back({V, T}); }),
                          "global");
    TMemoryStream Data;
    // Only the size matters for the progress, so the stream is enlarged without filling it with
    // data.
    Data.SetSize(30000000);
    TKestProjectDataHandlerEntryInfo_XMLData Info;
    EXPECT_NE(H->AddEntry(Data, Info, 8), nullptr);
    // Detaches the local vector from the global bus before it goes out of scope.
    Events->RegisterEvent(std::make_unique<TModuleSimpleEvent>("setstatus", nullptr), "global");
    ASSERT_GE(Status.size(), 3u);
    EXPECT_EQ(Status.back(), std::make_pair(0, std::string("Datei hochgeladen.")));
    // The same check as for downloads: percentages never fall, the last one before the closing
    // report is 100, and the closing report itself, which returns to 0, is left out.
    int32_t Last = -1;
    for (size_t i = 0; i + 1 < Status.size(); ++i) {
        EXPECT_EQ(Status[i].second, "Datei hochladen...");
        EXPECT_GE(Status[i].first, Last);
        Last = Status[i].first;
    }
    EXPECT_EQ(Last, 100);
    auto Post = Server.Matching({"\"method\": \"POST\""});
    ASSERT_EQ(Post.size(), 1u);
    EXPECT_NE(Post[0].find("\"name\": \"data\""), std::string::npos);
}

TEST_F(NetProject, Version1UploadFailuresAreErrorsAndTheDataStaysCached)
{
    // Name is more than a label here: the loop compares it to decide which address of the project
    // reply is replaced by one that refuses connections.
    struct TCase {
        const char* Name;
        std::string Routes;
        std::string Error;
    } Cases[] = {
        {"no done", TNetProjectTestServer::Route("/upload", "refused"), "Upload failed"},
        {"refused post", "", "could not connect to server!"},
        {"refused init", "", "could not connect to server!"},
    };
    for (const TCase& C : Cases) {
        const std::string Closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
        std::string Reply = V1Reply(Server.Base(), 1, "");
        // Registration still works in this case, since uploadinit points at the running server.
        // Only the post that follows it meets the closed port.
        if (std::string(C.Name) == "refused post")
            Reply = netproject_test::Slurp("/dev/null") +
                    "<project><download>x</download><stldownload>x</stldownload><upload>" + Closed +
                    "/upload</upload><keepalive>x</keepalive><uploadinit>" + Server.Base() +
                    "/uploadinit</uploadinit><readonly>1</readonly><lockid>1</lockid></project>";
        // In this case the very first request of the upload fails.
        if (std::string(C.Name) == "refused init")
            Reply = "<project><download>x</download><stldownload>x</stldownload><upload>x</upload>"
                    "<keepalive>x</keepalive><uploadinit>" + Closed +
                    "/i</uploadinit><readonly>1</readonly><lockid>1</lockid></project>";
        Server.SetRoutes(TNetProjectTestServer::Route("/project", Reply) + ", " +
                         TNetProjectTestServer::Route("/uploadinit", "<r><uploadkey>1</uploadkey></r>") +
                         (C.Routes.empty() ? "" : ", " + C.Routes));
        auto H = OpenV1();
        // Files of earlier cases stay in the folder, so the count is taken anew in each round.
        const size_t Before = DataFiles().size();
        TMemoryStream Data;
        Data.WriteString("abc");
        TKestProjectDataHandlerEntryInfo_XMLData Info;
        EXPECT_EQ(ErrorOf([&] { H->AddEntry(Data, Info, 8); }), C.Error) << C.Name;
        EXPECT_EQ(H->GetEntryCount(), 0) << C.Name;
        // There is one more file even when the registration is refused, so the data is stored
        // before the first request goes out. The entry itself is not added to the project.
        EXPECT_EQ(DataFiles().size(), Before + 1) << C.Name;
    }
}

// ---- version 2 ----

TEST_F(NetProject, Version2ListReadsAttributesIgnoredTypesAndDefaultDownloads)
{
    // The type to skip is given once as an attribute, once not at all and once as a child element
    // holding 0. Of the three entities the first names no download address, the second one on this
    // server and the third one with a foreign scheme.
    Server.SetRoutes(TNetProjectTestServer::Route(
                         "/v2?proc=list",
                         "<reply success=\"1\" readonly=\"0\"><ignoreupload datatype=\"10\"/><ignoreupload/>"
                         "<ignoreupload><datatype>0</datatype></ignoreupload>"
                         "<entity datatype=\"8\" size=\"4\" uuid=\"" + UUID_A + "\"><info><xmlversion>2</xmlversion></info></entity>"
                         "<entity datatype=\"8\" size=\"0\" uuid=\"" + UUID_B + "\" downloadurl=\"" + Server.Base() +
                         "/elsewhere\"><info/></entity>"
                         "<entity datatype=\"8\" size=\"0\" uuid=\"" + UUID_C + "\" downloadurl=\"file:///etc/hostname\"><info/></entity></reply>") +
                     ", " + TNetProjectTestServer::Route("/v2?proc=download", "abcd") + ", " +
                     TNetProjectTestServer::Route("/elsewhere", "e"));
    {
        // The handler lives in a block of its own, because the close request is sent when it is
        // destroyed and is checked after the block.
        auto H = OpenV2();
        // "AB-cd 12" is turned into lower case and loses its dash and its space.
        EXPECT_EQ(H->Key, "abcd12");
        EXPECT_FALSE(H->Locked);
        EXPECT_TRUE(H->SkipsDataType(10));
        // Type 0 is not skipped, although one element names it and another has no type.
        EXPECT_FALSE(H->SkipsDataType(0));
        ASSERT_EQ(H->GetEntryCount(), 3);
        EXPECT_EQ(Server.Matching({"/v2?proc=list&key=abcd12\""}).size(), 1u);
        // A URL of another scheme that a reply names is never followed.
        EXPECT_EQ(ErrorOf([&] { H->GetEntry(2)->GetStream(); }), "download failed (0)");
        TKestProjectDataHandlerEntryInfo_XMLData Info;
        // The info comes from the list itself, so it can be read before the file is downloaded.
        H->GetEntry(0)->ReadInfo(Info);
        EXPECT_EQ(Info.XMLVersion, 2);
        EXPECT_EQ(StreamText(H->GetEntry(0)->GetStream()), "abcd");
        // Without an address of its own the entry is fetched by a request built from the project
        // address, the key and the UUID. The second entry uses the address from the list instead.
        EXPECT_EQ(Server.Matching({"/v2?proc=download&key=abcd12&uuid=" + UUID_A + "\""}).size(), 1u);
        EXPECT_EQ(StreamText(H->GetEntry(1)->GetStream()), "e");
        // A skipped type goes nowhere.
        const size_t Before = Server.Requests().size();
        TMemoryStream Data;
        Data.WriteString("x");
        // A skipped type gives a null entry and no error, so callers have to be ready for null.
        // The unchanged number of requests shows that the server was not asked.
        EXPECT_EQ(H->AddEntry(Data, Info, 10), nullptr);
        EXPECT_EQ(Server.Requests().size(), Before);
    }
    EXPECT_EQ(Server.Matching({"/v2?proc=close&key=abcd12\""}).size(), 1u);
}

TEST_F(NetProject, Version2ErrorsCarryTheServersMessageAndNumber)
{
    // The answers give success either as a child element or as an attribute. Where a refusal names
    // neither message nor number, "unknown error" and -1 take their place. The last answer reports
    // success but lacks a required value.
    struct TCase {
        std::string Reply;
        std::string Error;
    } Cases[] = {
        {"<r><success>0</success><errormessage>no such project</errormessage><error>7</error></r>",
         "no such project (7)"},
        {"<r success=\"0\"/>", "unknown error (-1)"},
        {"<r success=\"1\"/>", "Value readonly not found"},
    };
    for (const TCase& C : Cases) {
        Server.SetRoutes(TNetProjectTestServer::Route("/v2?proc=list", C.Reply));
        EXPECT_EQ(ErrorOf([&] { OpenV2(); }), C.Error);
    }
    // The root element has another name here and is still accepted; the handler looks at the
    // values inside it. The key is an attribute this time, not a child element.
    auto Root = NetRoot("<n protocol=\"200\" key=\"1\" url=\"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/v2\"/>");
    // ErrorOf would return just the text. This check also needs the type of the exception and its
    // ErrorNumber, and has to fail by itself if nothing is thrown.
    try {
        TKestProjectDataHandler_HTMLv2::CreateFromNetProject(Cache.get(), *Root->Root, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const ENetProjectError& E) {
        EXPECT_STREQ(E.what(), "server not available (256)");
        EXPECT_EQ(E.ErrorNumber, 256);
    }
}

TEST_F(NetProject, Version2UploadPostsTheFormAndCachesUnderTheServersUUID)
{
    Server.SetRoutes(TNetProjectTestServer::Route("/v2?proc=list", "<r success=\"1\" readonly=\"0\"/>") + ", " +
                     TNetProjectTestServer::Route("/v2?proc=upload", "<r success=\"1\" uuid=\"" + UUID_B + "\"/>") +
                     ", " + TNetProjectTestServer::Route("/v2?proc=finishupload", "<r success=\"1\"/>") + ", " +
                     TNetProjectTestServer::Route("/v2?proc=keepalive", "<r success=\"0\" error=\"3\"/>"));
    auto H = OpenV2("0F");
    // Has to come before AddEntry, because it creates the 32-character UploadKey that the form of
    // each file carries and that FinishUpload sends again.
    H->BeginUpload();
    ASSERT_EQ(H->UploadKey.size(), 32u);
    TMemoryStream Data;
    Data.WriteString("payload");
    TKestProjectDataHandlerEntryInfo_XMLData Info;
    Info.XMLVersion = 4;
    TKestProjectDataHandlerEntry* E = H->AddEntry(Data, Info, 8);
    ASSERT_NE(E, nullptr);
    // The entry takes the UUID from the server's answer, and the cached file is named after it.
    EXPECT_EQ(E->UUID.GetAsString(), UUID_B);
    EXPECT_EQ(ReadFileBytes(CacheFolder + UUID_B + ".dat"), "payload");
    auto Post = Server.Matching({"\"method\": \"POST\""});
    ASSERT_EQ(Post.size(), 1u);
    const std::string& P = Post[0];
    // The form parts in the order they must have. The sizes count the text beside them: 6 for
    // "upload", 2 for "0f" and 7 for "payload".
    std::vector<std::string> Order = {"\"name\": \"proc\", \"filename\": null, \"content_type\": null, \"size\": 6, \"text\": \"upload\"",
                                      "\"name\": \"key\", \"filename\": null, \"content_type\": null, \"size\": 2, \"text\": \"0f\"",
                                      "\"name\": \"uploadkey\", \"filename\": null, \"content_type\": null, \"size\": 32, \"text\": \"" + H->UploadKey + "\"",
                                      "\"name\": \"datatype\", \"filename\": null, \"content_type\": null, \"size\": 1, \"text\": \"8\"",
                                      "\"name\": \"size\", \"filename\": null, \"content_type\": null, \"size\": 1, \"text\": \"7\"",
                                      "\"name\": \"data\", \"filename\": \"entity.dat\", \"content_type\": \"application/quarvix\", \"size\": 7, \"text\": \"payload\"",
                                      "\"name\": \"info\", \"filename\": null"};
    size_t At = 0;
    // Each search starts where the previous part was found, so a part that comes too early in the
    // request is not found and the test stops.
    for (const std::string& O : Order) {
        const size_t N = P.find(O, At);
        ASSERT_NE(N, std::string::npos) << O << "\n" << P;
        At = N;
    }
    // The log holds the request in escaped form, so the line break is looked for as a backslash
    // and the letter n. At stands at the info part by now.
    EXPECT_NE(P.find("<xmlversion>4</xmlversion>\\n", At), std::string::npos);
    H->FinishUpload();
    EXPECT_EQ(Server.Matching({"/v2?proc=finishupload&key=0f&uploadkey=" + H->UploadKey + "\""}).size(), 1u);
    // A refused keep-alive is logged and changes nothing.
    H->KeepAlive();
    EXPECT_FALSE(H->Locked);
    EXPECT_EQ(Server.Matching({"/v2?proc=keepalive&key=0f\""}).size(), 1u);
    // A refused upload leaves nothing in the cache.
    Server.SetRoutes(TNetProjectTestServer::Route("/v2?proc=upload", "<r success=\"0\" errormessage=\"full\" error=\"9\"/>"));
    // In version 2 the data is cached only after the server has answered, so a refusal leaves the
    // number of files unchanged. Version 1 stores the file first and keeps it.
    const size_t Files = DataFiles().size();
    EXPECT_EQ(ErrorOf([&] { H->AddEntry(Data, Info, 8); }), "full (9)");
    EXPECT_EQ(DataFiles().size(), Files);
}

TEST_F(NetProject, Version2WithoutKeySendsNoCloseRequest)
{
    Server.SetRoutes(TNetProjectTestServer::Route("/v2?proc=list", "<r success=\"1\" readonly=\"1\"/>"));
    {
        // None of these letters is a hex digit, so nothing is left of the key.
        auto H = OpenV2("xyz");
        EXPECT_TRUE(H->Key.empty());
        EXPECT_TRUE(H->Locked);
    }
    EXPECT_TRUE(Server.Matching({"proc=close"}).empty());
}

// ---- the opener ----

TEST_F(NetProject, TheOpenerPicksTheProtocolByNumber)
{
    Server.SetRoutes(TNetProjectTestServer::Route("/project", V1Reply(Server.Base(), 1, "")) + ", " +
                     TNetProjectTestServer::Route("/v2?proc=list", "<r success=\"1\" readonly=\"1\"/>"));
    // The numbers lie on the borders: 199 is still version 1 and 200 already version 2, 299 is the
    // last one accepted and 300 is refused. Without a number the file counts as version 1.
    struct TCase {
        std::string Protocol;
        int Version; // 0: refused
    } Cases[] = {{"", 1}, {"protocol=\"199\"", 1}, {"protocol=\"200\"", 2}, {"protocol=\"299\"", 2}, {"protocol=\"300\"", 0}};
    for (const TCase& C : Cases) {
        const std::string File = Folder.File("p.netproject");
        const std::string Path = C.Version == 2 ? "/v2" : "/project";
        WriteFileBytes(File, "<netproject " + C.Protocol + " url=\"" + Server.Base() + Path + "\"><key>31</key></netproject>");
        const size_t Before = Server.Requests().size();
        if (C.Version == 0) {
            EXPECT_EQ(ErrorOf([&] { OpenNetProjectHandler(Cache.get(), File, nullptr); }),
                      "netproject protocol is too new for this version!");
            // The protocol number is checked before the server is contacted, so a refused file
            // causes no request.
            EXPECT_EQ(Server.Requests().size(), Before);
            continue;
        }
        auto H = OpenNetProjectHandler(Cache.get(), File, nullptr);
        if (C.Version == 1)
            EXPECT_NE(dynamic_cast<TKestProjectDataHandler_HTMLv1*>(H.get()), nullptr) << C.Protocol;
        else
            EXPECT_NE(dynamic_cast<TKestProjectDataHandler_HTMLv2*>(H.get()), nullptr) << C.Protocol;
    }
    const std::string File = Folder.File("stl.netproject");
    WriteFileBytes(File, "<netproject url=\"" + Server.Base() + "/project\"><stl compressed=\"1\" key=\"2\" filename=\"a.stl\"/></netproject>");
    // The same element without its ticket is an error that names the missing value. With the
    // ticket added below, the file opens and the element becomes one item of AdditionalSTL.
    EXPECT_EQ(ErrorOf([&] { OpenNetProjectHandler(Cache.get(), File, nullptr); }), "Value ticket not found");
    WriteFileBytes(File, "<netproject url=\"" + Server.Base() + "/project\"><stl compressed=\"1\" key=\"2\" ticket=\"3\" filename=\"a.stl\"/></netproject>");
    auto H = OpenNetProjectHandler(Cache.get(), File, nullptr);
    auto* V1 = dynamic_cast<TKestProjectDataHandler_HTMLv1*>(H.get());
    ASSERT_NE(V1, nullptr);
    ASSERT_EQ(V1->AdditionalSTL.size(), 1u);
    EXPECT_EQ(V1->AdditionalSTL[0].Ticket, 3);
    EXPECT_TRUE(V1->AdditionalSTL[0].Compressed);
}

// ---- the HTTP client ----

namespace {

// A test CA and two server certificates it signed: one for 127.0.0.1, one
// for another host.
class TTestCA {
public:
    // The CA has to be made first, since both server certificates are signed with its key. The
    // chain stops at the first command that fails and leaves Ok false, which the test checks
    // before it starts a server.
    explicit TTestCA(const std::string& Dir) : D(Dir + "/")
    {
        Ok = Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", D + "ca.key", "-out",
                  D + "ca.pem", "-days", "2", "-subj", "/CN=Test CA"}) &&
             Server("good", "127.0.0.1", "IP:127.0.0.1") && Server("other", "other.example", "DNS:other.example");
    }
    // Makes a key and a signing request, then has the CA sign it. The host name goes into an
    // extension file, because the signing step takes the alternative name from there and clients
    // compare that name with the host they connect to.
    bool Server(const std::string& N, const std::string& CN, const std::string& SAN)
    {
        WriteFileBytes(D + N + ".ext", "subjectAltName=" + SAN + "\n");
        return Run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", D + N + ".key", "-out", D + N + ".csr",
                    "-subj", "/CN=" + CN}) &&
               Run({"openssl", "x509", "-req", "-in", D + N + ".csr", "-CA", D + "ca.pem", "-CAkey", D + "ca.key",
                    "-CAcreateserial", "-out", D + N + ".pem", "-days", "2", "-extfile", D + N + ".ext"});
    }
    // Starts a program, waits for its end and returns true only if it exited by itself with status
    // 0. A program that cannot be started or is ended by a signal counts as a failure.
    static bool Run(std::vector<std::string> Args)
    {
        int Out = -1;
        pid_t P = netproject_test::Spawn(Args, &Out, nullptr, true);
        if (P <= 0)
            return false;
        char B[256];
        // The output is read to its end and thrown away. A program that fills the pipe with nobody
        // reading would block, and the wait below would never return.
        while (::read(Out, B, sizeof B) > 0) {
        }
        ::close(Out);
        int Status = 0;
        ::waitpid(P, &Status, 0);
        // The exit status has a meaning only if the process ended normally, so that is asked
        // first.
        return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    }
    std::string D;
    bool Ok = false;
};

} // namespace

TEST(NetProjectHTTPClient, HTTPSNeedsACertificateOfATrustedCAForTheHost)
{
    TTempFolder F;
    TTestCA CA(F.Path);
    ASSERT_TRUE(CA.Ok);
    TNetProjectTestServer Good(CA.D + "good.pem", CA.D + "good.key");
    TNetProjectTestServer Other(CA.D + "other.pem", CA.D + "other.key");
    ASSERT_GT(Good.GetPort(), 0);
    Good.SetRoutes(TNetProjectTestServer::Route("/x", "secure"));
    Other.SetRoutes(TNetProjectTestServer::Route("/x", "secure"));
    const std::string GoodURL = "https://127.0.0.1:" + std::to_string(Good.GetPort()) + "/x";
    const std::string OtherURL = "https://127.0.0.1:" + std::to_string(Other.GetPort()) + "/x";
    THTTPClient C;
    // The client does not know the test CA yet, so the certificate is refused. The same address
    // works below once CAFile is set.
    EXPECT_FALSE(C.HTTPMethod("GET", GoodURL));
    C.CAFile = CA.D + "ca.pem";
    ASSERT_TRUE(C.HTTPMethod("GET", GoodURL)) << C.ErrorText;
    EXPECT_EQ(C.ResultCode, 200);
    EXPECT_EQ(C.Document.DataString(), "secure");
    // This certificate comes from the accepted CA but is made out to another host. The request
    // fails, and ResultCode is 0 and no longer the 200 of the request before.
    EXPECT_FALSE(C.HTTPMethod("GET", OtherURL));
    EXPECT_EQ(C.ResultCode, 0);
}

TEST(NetProjectHTTPClient, AProxyWithBasicAuthenticationNeedsTheCredentials)
{
    TTempFolder F;
    TNetProjectTestServer S;
    S.SetRoutes(TNetProjectTestServer::Route("/x", "via proxy"));
    // A port with no listener is picked first and then written into the proxy's configuration.
    const int ProxyPort = ClosedPort();
    WriteFileBytes(F.File("tinyproxy.conf"), "Port " + std::to_string(ProxyPort) +
                                                 "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                                                 "BasicAuth tester s3cret\nLogLevel Critical\n");
    int In = -1;
    pid_t P = netproject_test::Spawn({"tinyproxy", "-d", "-c", F.File("tinyproxy.conf")}, nullptr, &In);
    ASSERT_GT(P, 0);
    THTTPClient C;
    C.ProxyHost = "127.0.0.1";
    C.ProxyPort = std::to_string(ProxyPort);
    // Wait until the proxy listens: it answers 407 without credentials.
    EXPECT_TRUE(TNetProjectTestServer::WaitUntil([&] { return C.HTTPMethod("GET", S.Base() + "/x"); }, 10));
    // HTTPMethod returned true although the status is 407: true means that an answer came,
    // whatever its status. While the proxy was still starting there was no answer, so the loop
    // went on.
    EXPECT_EQ(C.ResultCode, 407);
    EXPECT_TRUE(S.Requests().empty());
    C.ProxyUser = "tester";
    C.ProxyPass = "s3cret";
    ASSERT_TRUE(C.HTTPMethod("GET", S.Base() + "/x")) << C.ErrorText;
    EXPECT_EQ(C.ResultCode, 200);
    EXPECT_EQ(C.Document.DataString(), "via proxy");
    // Just the request with credentials got through to the server behind the proxy; the refused
    // ones ended at the proxy.
    EXPECT_EQ(S.Requests().size(), 1u);
    ::kill(P, SIGTERM);
    ::close(In);
    // Waiting after the signal collects the ended process and makes sure the proxy is gone before
    // its folder is removed.
    int Status = 0;
    ::waitpid(P, &Status, 0);
}
