// The companion link against a fake phone on the loopback address, on ports
// of the test's own and with short ping intervals: discovery answers,
// connection life (pings, pong time-out, disconnects, bad lengths), the
// states and the mesh cache, restarting and shutting down.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "foundation/containers/Unit_FastMemoryStream.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "project/Thread_IPhone_ServerAcceptSynapse.h"
#include "project/Thread_IPhone_ServerConnectionSynapse.h"
#include "project/Unit_IPhoneBroadcastSynapse.h"
#include "project/Unit_IPhoneHandler.h"
#include "project/Unit_IPhoneStates.h"
#include "project/Unit_Iphone_MeshCache.h"
#include "tests/mesh/formats/FormatsTestSupport.h"
#include "tests/project/IphoneTestPhone.h"

using namespace iphonetest;

namespace {

// Tests discovery and the phone connections over real loopback sockets, each with its own fixture.
// The discovery fixture sends UDP hellos to a broadcast connector and takes the TCP answers on the
// port one above, while a counting dispatcher shows whether that work reaches the main thread. The
// link fixture runs a whole handler, connects fake phones to its accept port, and compares the raw
// bytes a phone sees with the states and cache entries on the program's side. The link works on
// its own threads, so a test first waits on a condition, with PumpUntil or a read on the phone,
// and checks afterwards.
const char* const cOcctSTL = "/usr/share/opencascade/data/stl/TR12J_OCC.stl";

// Returns an empty string when the file can't be opened; the cache test relies on that to skip
// itself where the sample is not installed.
std::string FileBytes(const std::string& Path)
{
    std::ifstream F(Path, std::ios::binary);
    std::stringstream S;
    S << F.rdbuf();
    return S.str();
}

// A small closed binary STL: a tetrahedron.
std::string Tetrahedron()
{
    // The corners, and below them the faces as indices into the corners, wound so that each face
    // points outwards. The largest X is 10 and the smallest 0, which the bounding box and upload
    // tests count on.
    const float P[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    const int F[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    std::string S(80, '\0');
    // The facet count follows the 80-byte header. Each facet then takes 12 bytes of zero normal, 3
    // * 12 bytes of corners and 2 spare bytes, 50 in all, so the result has 84 + 4 * 50 = 284
    // bytes.
    S += Int(4);
    for (const auto& T : F) {
        S += std::string(12, '\0');
        for (int k = 0; k < 3; ++k)
            S += std::string(reinterpret_cast<const char*>(P[T[k]]), 12);
        S += std::string(2, '\0');
    }
    return S;
}

// A listening loopback socket standing in for the phone's answer port.
class TAnswerListener {
public:
    explicit TAnswerListener(int32_t Port)
    {
        FHandle = ::socket(AF_INET, SOCK_STREAM, 0);
        int On = 1;
        ::setsockopt(FHandle, SOL_SOCKET, SO_REUSEADDR, &On, sizeof(On));
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        A.sin_port = htons(static_cast<uint16_t>(Port));
        EXPECT_EQ(::bind(FHandle, reinterpret_cast<sockaddr*>(&A), sizeof(A)), 0);
        EXPECT_EQ(::listen(FHandle, 8), 0);
    }
    ~TAnswerListener() { ::close(FHandle); }
    // The next connection within the time-out, or nullptr.
    std::unique_ptr<TFakePhone> Accept(int32_t TimeoutMs)
    {
        // Polling first keeps accept from blocking forever when no answer comes. A poll error
        // counts as a time-out as well.
        pollfd P{FHandle, POLLIN, 0};
        if (::poll(&P, 1, TimeoutMs) <= 0)
            return nullptr;
        return std::make_unique<TFakePhone>(TFakePhone::THandle{::accept(FHandle, nullptr, nullptr)});
    }

private:
    int FHandle = -1;
};

// From = the phone's address (any loopback address 127.x.y.z).
void SendHello(int32_t Port, int32_t Version, size_t Size = 12, int32_t Magic = 0x5E3F3322,
               const char* From = "127.0.0.1")
{
    // Three integers make the 12 bytes of a regular hello. The resize then cuts or pads: Size 11
    // loses the last byte of Version, Size 40 adds 28 times 'x'.
    std::string D = Int(Magic) + Int(12345) + Int(Version);
    D.resize(Size, 'x');
    const int S = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0, so the system picks a free one. Only the source address matters, as it
    // tells the listener where the phone is.
    sockaddr_in F{};
    F.sin_family = AF_INET;
    ::inet_pton(AF_INET, From, &F.sin_addr);
    ::bind(S, reinterpret_cast<sockaddr*>(&F), sizeof(F));
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    A.sin_port = htons(static_cast<uint16_t>(Port));
    ::sendto(S, D.data(), D.size(), 0, reinterpret_cast<sockaddr*>(&A), sizeof(A));
    ::close(S);
}

// Counts the hand-overs to the main thread (and serves them like the
// headless dispatcher).
class TCountingDispatcher : public IMainThreadDispatcher {
public:
    // Counts before forwarding, so a call that is still waiting for the main thread shows already.
    // The counter is atomic because calls may come from several threads.
    void Synchronize(const std::function<void()>& Call) override
    {
        ++Calls;
        FInner.Synchronize(Call);
    }
    int32_t ProcessQueued() override { return FInner.ProcessQueued(); }
    bool IsMainThread() const override { return FInner.IsMainThread(); }
    std::atomic<int32_t> Calls{0};

private:
    THeadlessMainThreadDispatcher FInner;
};

class IphoneDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        Port = FreeDiscoveryPort();
        ASSERT_NE(Port, 0);
        // The answer port is the discovery port plus one. It listens before the connector exists,
        // so that no answer can be refused merely for coming early.
        Listener = std::make_unique<TAnswerListener>(Port + 1);
        // Set before the connector is built, so that hand-overs are counted from its first moment.
        SetMainThreadDispatcher(&Counting);
        Connector = std::make_unique<TIphoneBroadcastConnector>(Port, "Desk", Threads);
    }
    void TearDown() override
    {
        // The connector goes first, then its threads get up to 500 ms to end, and only then is the
        // dispatcher taken away, since a running thread might still use it.
        Connector.reset();
        Threads.ShutdownAndJoin(std::chrono::milliseconds(500));
        SetMainThreadDispatcher(nullptr);
    }
    // True once the listener thread has bound its port. Read from the
    // kernel's socket table: a test bind of the port would race with the
    // listener's own bind and could make it fail.
    bool ListenerBound()
    {
        // The table shows a socket bound to every interface as eight zeros, a colon and the port
        // in four upper-case hex digits: port 50000 appears as "00000000:C350 ".
        char Local[32];
        std::snprintf(Local, sizeof(Local), "00000000:%04X ", static_cast<unsigned>(Port));
        return PumpUntil([&] {
            std::ifstream F("/proc/net/udp");
            for (std::string L; std::getline(F, L);)
                if (L.find(Local) != std::string::npos)
                    return true;
            return false;
        });
    }
    // One hello once the listener runs, and the connection it answers with.
    std::unique_ptr<TFakePhone> HelloAndAccept(int32_t Version)
    {
        // A datagram sent before the bind would be lost and never answered, so the hello has to
        // wait for the listener.
        if (!ListenerBound())
            return nullptr;
        SendHello(Port, Version);
        return Listener->Accept(20000);
    }
    int32_t Port = 0;
    TCountingDispatcher Counting;
    TIphoneThreadList Threads;
    std::unique_ptr<TAnswerListener> Listener;
    std::unique_ptr<TIphoneBroadcastConnector> Connector;
};

} // namespace

TEST_F(IphoneDiscovery, AnswersVersionOneWithTwentyFourBytes)
{
    std::unique_ptr<TFakePhone> P = HelloAndAccept(1);
    ASSERT_NE(P, nullptr);
    const std::string A = P->ReadToEnd();
    ASSERT_EQ(A.size(), 24u);
    // The answer is a four-byte marker, the same one the hello carries, a four-byte 1, and the
    // name in 16 bytes filled up with zeros: 4 + 4 + 16 = 24.
    EXPECT_EQ(IntAt(A, 0), 0x5E3F3322);
    EXPECT_EQ(IntAt(A, 4), 1);
    EXPECT_EQ(A.substr(8), std::string("Desk") + std::string(12, '\0'));
    EXPECT_EQ(Connector->GetCurrentIP(), "127.0.0.1");
    // One datagram, one connection.
    EXPECT_EQ(Listener->Accept(200), nullptr);
    // A longer datagram counts by its first 12 bytes.
    SendHello(Port, 1, 40);
    P = Listener->Accept(5000);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->ReadToEnd().size(), 24u);
    // Two hellos have been answered by now without a single hand-over to the main thread.
    EXPECT_EQ(Counting.Calls.load(), 0);
}

TEST_F(IphoneDiscovery, OtherDatagramsGetNoAnswer)
{
    // Without this first answer the silence below would prove nothing, as the listener might not
    // be up yet.
    ASSERT_NE(HelloAndAccept(1), nullptr); // the listener runs
    // Each of the four datagrams breaks one condition: version too low, version too high, one byte
    // short, and a marker off by one. A single wait afterwards covers them all.
    SendHello(Port, 0);
    SendHello(Port, 2);
    SendHello(Port, 1, 11);
    SendHello(Port, 1, 12, 0x5E3F3323);
    EXPECT_EQ(Listener->Accept(500), nullptr);
}

TEST_F(IphoneDiscovery, NamesAreCutAndChangesReachTheNextAnswer)
{
    const std::string Twenty = "ABCDEFGHIJKLMNOPQRST";
    // The name field has 16 bytes and the last stays zero, so 15 of the 20 letters survive,
    // "ABCDEFGHIJKLMNO", and byte 8 + 15 = 23 ends the string.
    Connector->SetName(Twenty);
    std::unique_ptr<TFakePhone> P = HelloAndAccept(1);
    ASSERT_NE(P, nullptr);
    std::string A = P->ReadToEnd();
    ASSERT_EQ(A.size(), 24u);
    EXPECT_EQ(A.substr(8, 15), Twenty.substr(0, 15));
    EXPECT_EQ(A[23], '\0');

    // An empty name doesn't shorten the answer: the field is still sent as 16 zero bytes.
    Connector->SetName("");
    SendHello(Port, 1);
    P = Listener->Accept(5000);
    ASSERT_NE(P, nullptr);
    A = P->ReadToEnd();
    EXPECT_EQ(A, Int(0x5E3F3322) + Int(1) + std::string(16, '\0'));
}

TEST_F(IphoneDiscovery, RefusingPeerGetsSevenAttemptsOffTheMainThread)
{
    ASSERT_NE(HelloAndAccept(1), nullptr); // the listener runs
    // A phone on 127.0.0.2, where nothing takes the answer.
    ::testing::internal::CaptureStdout();
    // Output capture has to be on before this hello leaves, because each refused attempt is
    // counted by the line it prints.
    SendHello(Port, 1, 12, 0x5E3F3322, "127.0.0.2");
    // Datagrams are answered one after the other: the answer to the next
    // one comes only when the seven attempts of the refused one are over.
    SendHello(Port, 1);
    std::unique_ptr<TFakePhone> P = Listener->Accept(30000);
    // Capture ends before the first assertion that can leave the test, so a failure doesn't keep
    // later output swallowed.
    const std::string Out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->ReadToEnd().size(), 24u);
    std::vector<std::string> Lines;
    std::stringstream S(Out);
    for (std::string L; std::getline(S, L);)
        Lines.push_back(L);
    ASSERT_EQ(Lines.size(), 7u) << Out;
    for (const std::string& L : Lines)
        EXPECT_EQ(L, "Connection refused");
    EXPECT_EQ(Counting.Calls.load(), 0);
}

TEST(IphoneDiscoveryAnswer, DatagramCheck)
{
    int32_t K = 0, V = 0;
    // The -7 in the middle shows that the second integer is handed out as a signed value and
    // doesn't decide whether the hello is valid.
    const std::string Good = Int(0x5E3F3322) + Int(-7) + Int(1);
    EXPECT_TRUE(IphoneParseBroadcastHello(reinterpret_cast<const uint8_t*>(Good.data()), 12, K, V));
    EXPECT_EQ(K, -7);
    EXPECT_EQ(V, 1);
    // This check wants exactly 12 bytes: 11 and 13 both fail, even though the discovery test gets
    // an answer to a datagram of 40.
    EXPECT_FALSE(IphoneParseBroadcastHello(reinterpret_cast<const uint8_t*>(Good.data()), 11, K, V));
    EXPECT_FALSE(IphoneParseBroadcastHello(reinterpret_cast<const uint8_t*>((Good + "x").data()), 13, K, V));
    const std::string Bad = Int(0x5E3F3321) + Int(0) + Int(1);
    EXPECT_FALSE(IphoneParseBroadcastHello(reinterpret_cast<const uint8_t*>(Bad.data()), 12, K, V));
}

// ---- connections and the handler ----

namespace {

class IphoneLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both ports are looked up for each test, so a link running on the same machine or left by
        // an earlier test doesn't get in the way.
        Options.DiscoveryPort = FreeDiscoveryPort();
        Options.AcceptPort = FreeTcpPort();
        // Pings only where a test asks for them.
        Options.PingInterval = 60;
        Options.PongTimeout = 60;
        Handler = std::make_unique<TIPhoneHandler>(Cache);
        Start();
    }
    // Starts the handler a second time with new intervals; Start ends the running link itself.
    // Call it before connecting a phone, since the restart drops the connections.
    void Restart(double PingInterval, double PongTimeout)
    {
        Options.PingInterval = PingInterval;
        Options.PongTimeout = PongTimeout;
        Start();
    }
    void TearDown() override { Handler.reset(); }
    void Start()
    {
        Handler->Start([this](void*) { ++Changes; }, "Desk", Options);
    }
    // Valid only while the link runs: after Stop the handler returns nullptr here and the
    // dereference would fail. Gone therefore tests the pointer itself.
    TIphoneStateHandler& States() { return *Handler->StateHandler(); }
    // A phone connected and registered: its state.
    TIphoneState* Connect(std::unique_ptr<TFakePhone>& Phone)
    {
        // A phone counts as registered once the number of states has grown, and the last state is
        // taken as its own. Phones must therefore be connected one at a time. Returns nullptr if
        // the connection or the registration fails.
        const int32_t Before = States().Count();
        Phone = std::make_unique<TFakePhone>(Options.AcceptPort);
        if (!Phone->Connected())
            return nullptr;
        if (!PumpUntil([&] { return States().Count() > Before; }))
            return nullptr;
        return States().GetState(States().Count() - 1);
    }
    bool Gone(int32_t ID)
    {
        return PumpUntil([&] { return Handler->StateHandler() == nullptr || States().FindState(ID) == nullptr; });
    }

    // Declared before Handler, which is built on a reference to it, so the cache is also destroyed
    // after it.
    TIphoneMeshCache Cache;
    TIphoneLinkOptions Options;
    std::unique_ptr<TIPhoneHandler> Handler;
    int32_t Changes = 0;
};

} // namespace

TEST_F(IphoneLink, SilentPhoneGetsOnePingAndIsDropped)
{
    // The second ping would be due after the time-out.
    Restart(0.3, 0.5);
    std::unique_ptr<TFakePhone> Phone;
    TIphoneState* S = Connect(Phone);
    ASSERT_NE(S, nullptr);
    // The ID is copied while the state still exists; once the phone is dropped, S must not be
    // touched and only the ID can be looked up.
    const int32_t ID = S->ID;
    const std::string All = Phone->ReadToEnd();
    EXPECT_TRUE(Phone->Closed);
    // One ping, no disconnect packet.
    EXPECT_EQ(All, Packet(6));
    EXPECT_TRUE(Gone(ID));
}

TEST_F(IphoneLink, AnsweringPhoneStaysAndGetsItsPackets)
{
    Restart(0.3, 2.0);
    std::unique_ptr<TFakePhone> Phone;
    TIphoneState* S = Connect(Phone);
    ASSERT_NE(S, nullptr);
    const int32_t ID = S->ID;
    // Name, pong and file list in one write, the list split from the rest.
    const std::string Bytes = NamePacket("Pocket") + Pong() + ServerList({{"a.stl", 10, 4}});
    // All but the last 7 bytes go out, so name and pong are complete while the list is cut short.
    // The name must take effect at once, and the list must stay unset until the rest arrives.
    ASSERT_TRUE(Phone->Send(Bytes.substr(0, Bytes.size() - 7)));
    ASSERT_TRUE(PumpUntil([&] { return States().FindState(ID)->Name == "Pocket"; }));
    EXPECT_EQ(States().FindState(ID)->FileList(), nullptr);
    ASSERT_TRUE(Phone->Send(Bytes.substr(Bytes.size() - 7)));
    ASSERT_TRUE(PumpUntil([&] { return States().FindState(ID)->FileList() != nullptr; }));
    EXPECT_EQ(S->FileList()->GetEntry(0)->Name, "a.stl");

    // Pongs keep it beyond the time-out.
    for (int i = 0; i < 8; ++i) {
        // Each ping is 16 bytes, so round i waits for ping number i + 1 and answers it. Eight
        // rounds at 0.3 s make about 2.4 s, beyond the 2.0 s time-out.
        Phone->ReadUntil([&](const std::string& R) { return R.size() >= 16u * (i + 1); });
        ASSERT_FALSE(Phone->Closed);
        ASSERT_TRUE(Phone->Send(Pong()));
    }
    EXPECT_NE(States().FindState(ID), nullptr);

    // Queued packets leave in order.
    const size_t Before = Phone->Received().size();
    S->RequestFileList();
    S->RequestFile(4);
    // The search starts at Before, so packets received earlier can't match, and it looks for the
    // bytes anywhere because a ping may lie in between.
    Phone->ReadUntil([&](const std::string& R) {
        return R.find(Packet(9, Int(4), 16), Before) != std::string::npos;
    });
    const std::string R = Phone->Received().substr(Before);
    // If packet 4 were missing, find would give npos, the largest value, and the comparison would
    // fail too.
    EXPECT_LT(R.find(Packet(4)), R.find(Packet(9, Int(4), 16)));
}

TEST_F(IphoneLink, BadLengthsEndTheConnection)
{
    // One length below zero and one a single byte above 256 MiB (268435457).
    for (int32_t Length : {-1, 256 * 1024 * 1024 + 1}) {
        std::unique_ptr<TFakePhone> Phone;
        TIphoneState* S = Connect(Phone);
        ASSERT_NE(S, nullptr);
        const int32_t ID = S->ID;
        std::string H = Packet(10, "", 0);
        // Bytes 8 to 11 of the 16-byte header hold the length; only they are replaced, so nothing
        // else about the packet can be the reason for the drop.
        H.replace(8, 4, Int(Length));
        ASSERT_TRUE(Phone->Send(H));
        Phone->ReadToEnd();
        EXPECT_TRUE(Phone->Closed) << Length;
        EXPECT_EQ(Phone->Received().find(Packet(8)), std::string::npos) << Length;
        EXPECT_TRUE(Gone(ID)) << Length;
    }
}

TEST_F(IphoneLink, DisconnectSendsExactlyOneDisconnectPacket)
{
    std::unique_ptr<TFakePhone> Phone;
    TIphoneState* S = Connect(Phone);
    ASSERT_NE(S, nullptr);
    const int32_t ID = S->ID;
    const int32_t ChangesBefore = Changes;
    States().Disconnect(ID);
    // The state is gone as soon as Disconnect returns, without waiting for the connection's
    // thread.
    EXPECT_EQ(States().FindState(ID), nullptr);
    EXPECT_EQ(States().Count(), 0);
    const std::string All = Phone->ReadToEnd();
    EXPECT_TRUE(Phone->Closed);
    ASSERT_GE(All.size(), 16u);
    EXPECT_EQ(All.substr(All.size() - 16), Packet(8));
    // The first match lies in the last 16 bytes, so the packet was sent once and nothing followed
    // it.
    EXPECT_EQ(All.find(Packet(8)), All.size() - 16);
    // The detached thread changes nothing on the main thread any more.
    PumpUntil([&] { return Handler->Threads().RunningCount() <= 2; });
    EXPECT_EQ(Changes, ChangesBefore);
}

TEST_F(IphoneLink, FilesGoIntoTheCache)
{
    std::unique_ptr<TFakePhone> Phone;
    TIphoneState* S = Connect(Phone);
    ASSERT_NE(S, nullptr);
    const int32_t ID = S->ID;
    const std::string Occt = FileBytes(cOcctSTL);
    if (Occt.empty())
        GTEST_SKIP() << "occt-misc is not installed";

    // The list goes behind the file in the same write. Packets are handled in order, so once the
    // list is there the file has been dealt with as well.
    ASSERT_TRUE(Phone->Send(SendFile(5, "first.stl", Tetrahedron()) + ServerList({{"x.stl", 1, 5}})));
    ASSERT_TRUE(PumpUntil([&] { return S->FileList() != nullptr; }));
    ASSERT_EQ(Cache.Count(), 1);
    // Entries are found by connection ID and file id together. E is read again after the second
    // file, so a replacement has to refill this same entry rather than create a new one.
    TIphoneMeshCacheEntry* E = Cache.Find(ID, 5);
    ASSERT_NE(E, nullptr);
    ASSERT_NE(E->Mesh(), nullptr);
    EXPECT_EQ(E->Mesh()->FaceCount(), 4);
    EXPECT_NE(E->Surface(), nullptr);
    EXPECT_EQ(E->BoundingBox().Max[0], 10.0f);

    // The same file id again: one entry, the second mesh and name.
    ASSERT_TRUE(Phone->Send(SendFile(5, "occt.stl", Occt)));
    ASSERT_TRUE(PumpUntil([&] { return Cache.Find(ID, 5)->Name == "occt.stl"; }));
    ASSERT_EQ(Cache.Count(), 1);
    std::string Admesh;
    // The facet count from admesh serves as an independent answer; stoi skips the blanks after the
    // colon and stops behind the number.
    const int Rc = formatstest::RunProgram({"admesh", cOcctSTL}, "", "", &Admesh);
    const size_t At = Admesh.find("Number of facets");
    const size_t Colon = Admesh.find(':', At);
    if (Rc == 0 && At != std::string::npos && Colon != std::string::npos)
        EXPECT_EQ(E->Mesh()->FaceCount(), std::stoi(Admesh.substr(Colon + 1)));
    else
        ADD_FAILURE() << "admesh did not report a facet count";

    // Data that is no STL: an entry with its name and no mesh.
    ASSERT_TRUE(Phone->Send(SendFile(6, "notes.txt", "hello there, not a mesh")));
    ASSERT_TRUE(PumpUntil([&] { return Cache.Find(ID, 6) != nullptr; }));
    EXPECT_EQ(Cache.Find(ID, 6)->Mesh(), nullptr);
    EXPECT_EQ(Cache.Find(ID, 6)->Surface(), nullptr);
    EXPECT_EQ(Cache.Find(ID, 6)->BoundingBox().Max[0], 0.0f);

    // A list without file 5 keeps its mesh; deleting it forgets it at once
    // and queues one 20-byte delete.
    ASSERT_TRUE(Phone->Send(ServerList({{"notes.txt", 1, 6}, {"y", 1, 5}})));
    // The lists alternate between two entries and one, so each wait can only end with the list
    // just sent and not with the one before.
    ASSERT_TRUE(PumpUntil([&] { return S->FileList()->Count() == 2; }));
    ASSERT_TRUE(Phone->Send(ServerList({{"notes.txt", 1, 6}})));
    ASSERT_TRUE(PumpUntil([&] { return S->FileList()->Count() == 1; }));
    EXPECT_NE(Cache.Find(ID, 5), nullptr);
    ASSERT_TRUE(Phone->Send(ServerList({{"notes.txt", 1, 6}, {"y", 1, 5}})));
    ASSERT_TRUE(PumpUntil([&] { return S->FileList()->Count() == 2; }));
    const size_t Before = Phone->Received().size();
    S->DeleteFile(5);
    EXPECT_EQ(Cache.Find(ID, 5), nullptr);
    EXPECT_EQ(S->FileList()->FindById(5), nullptr);
    EXPECT_EQ(S->Queue().Count(), 1);
    Phone->ReadUntil([&](const std::string& R) { return R.find(Packet(5, Int(5), 16), Before) != std::string::npos; });
    EXPECT_NE(Phone->Received().find(Packet(5, Int(5), 16), Before), std::string::npos);
}

TEST_F(IphoneLink, UploadsGoOutAsBinarySTL)
{
    std::unique_ptr<TFakePhone> Phone;
    TIphoneState* S = Connect(Phone);
    ASSERT_NE(S, nullptr);
    TFastMemoryStream In(65536);
    const std::string T = Tetrahedron();
    In.WriteBuffer(T.data(), static_cast<int64_t>(T.size()));
    // Writing leaves the position at the end; without going back, the reader would find no data.
    In.SetPosition(0);
    std::unique_ptr<TQGM_BasicMesh> Mesh = CreateBasicMeshFromSTLStream(In, TProgressCallback());
    std::unique_ptr<TMMatrix> Shift = TMMatrix::CreateTranslationXYZ(100, 0, 0);
    S->UploadFile("tetra.stl", *Mesh, Shift.get());
    // Header 16, name length 4, "tetra.stl" with its zero byte 10, data length 4, then the STL
    // with 84 + 200: 318 bytes. The length field thus holds 317.
    const size_t Size = 16 + 4 + 10 + 4 + 84 + 4 * 50;
    const std::string R = Phone->ReadUntil([&](const std::string& B) { return B.size() >= Size; });
    ASSERT_EQ(R.size(), Size);
    EXPECT_EQ(IntAt(R, 8), static_cast<int32_t>(Size - 1)); // the zero byte is not counted
    EXPECT_EQ(IntAt(R, 12), 2);
    // The name length is 9, without the zero byte that follows. The name field ends at 16 + 4 + 10
    // = 30, where the data length stands, and the STL starts at 34.
    EXPECT_EQ(R.substr(16, 14), Int(9) + std::string("tetra.stl") + '\0');
    EXPECT_EQ(IntAt(R, 30), 84 + 4 * 50);
    const std::string STL = R.substr(34);
    EXPECT_EQ(IntAt(STL, 80), 4);
    // The phone gets the part where the scene has it.
    float MinX = 1e9f;
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k) {
            // Corner k of facet f starts behind the 84 bytes of header and count, f records and a
            // 12-byte normal: f = 1, k = 2 gives 84 + 50 + 12 + 24 = 170. Copying the bytes avoids
            // reading a float at an unaligned address.
            float X;
            std::memcpy(&X, STL.data() + 84 + f * 50 + 12 + k * 12, 4);
            MinX = std::min(MinX, X);
        }
    // The smallest X was 0 and the matrix moves it by 100, so the shift is applied to the corners
    // before they are sent.
    EXPECT_EQ(MinX, 100.0f);
}

TEST_F(IphoneLink, TwoConnectionsKeepTheirFilesApart)
{
    std::unique_ptr<TFakePhone> A, B;
    TIphoneState* SA = Connect(A);
    ASSERT_NE(SA, nullptr);
    TIphoneState* SB = Connect(B);
    ASSERT_NE(SB, nullptr);
    EXPECT_NE(SA->ID, SB->ID);
    // Both phones use file id 1 on purpose: only the connection ID keeps the two entries apart.
    ASSERT_TRUE(A->Send(SendFile(1, "a.stl", Tetrahedron())));
    ASSERT_TRUE(B->Send(SendFile(1, "b.stl", Tetrahedron())));
    ASSERT_TRUE(PumpUntil([&] { return Cache.Count() == 2; }));
    EXPECT_EQ(Cache.Find(SA->ID, 1)->Name, "a.stl");
    EXPECT_EQ(Cache.Find(SB->ID, 1)->Name, "b.stl");
    // The connection that ends takes only its own entries.
    const int32_t IDA = SA->ID, IDB = SB->ID;
    A->Close();
    ASSERT_TRUE(Gone(IDA));
    EXPECT_EQ(Cache.Find(IDA, 1), nullptr);
    EXPECT_NE(Cache.Find(IDB, 1), nullptr);
    ASSERT_NE(States().FindState(IDB), nullptr);
}

TEST_F(IphoneLink, StopEndsBothPhonesAndStartBindsAgain)
{
    std::unique_ptr<TFakePhone> A, B;
    ASSERT_NE(Connect(A), nullptr);
    ASSERT_NE(Connect(B), nullptr);
    ASSERT_TRUE(A->Send(SendFile(1, "a.stl", Tetrahedron())));
    ASSERT_TRUE(PumpUntil([&] { return Cache.Count() == 1; }));
    // Taken after both phones and the file have been registered, so the later comparison shows
    // that ending the old link calls the change callback for none of them.
    const int32_t ChangesBefore = Changes;

    ::testing::internal::CaptureStdout();
    Start(); // stops the running link first
    ASSERT_TRUE(Handler->IsRunning());
    EXPECT_EQ(Handler->StateHandler()->Count(), 0);
    EXPECT_EQ(Cache.Count(), 0);
    for (TFakePhone* P : {A.get(), B.get()}) {
        const std::string All = P->ReadToEnd();
        EXPECT_TRUE(P->Closed);
        ASSERT_GE(All.size(), 16u);
        EXPECT_EQ(All.substr(All.size() - 16), Packet(8));
    }
    EXPECT_EQ(Changes, ChangesBefore);
    // The new server took the port again.
    std::unique_ptr<TFakePhone> C;
    EXPECT_NE(Connect(C), nullptr);
    // A port still held by the old server would show up as this message in the output; reading the
    // captured text also ends the capture.
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Error bind"), std::string::npos);

    Handler->Stop();
    EXPECT_FALSE(Handler->IsRunning());
    EXPECT_EQ(Handler->StateHandler(), nullptr);
}

TEST_F(IphoneLink, LargeUploadToAPhoneThatClosesEndsOnlyThatConnection)
{
    std::unique_ptr<TFakePhone> A, B;
    TIphoneState* SA = Connect(A);
    ASSERT_NE(SA, nullptr);
    TIphoneState* SB = Connect(B);
    ASSERT_NE(SB, nullptr);
    const int32_t IDA = SA->ID, IDB = SB->ID;
    // 50 MB of upload.
    auto Data = std::make_unique<TFastMemoryStream>(65536);
    const std::string Block(1 << 20, 'u');
    for (int i = 0; i < 50; ++i)
        Data->WriteBuffer(Block.data(), static_cast<int64_t>(Block.size()));
    // The stream moves into the packet and the packet into the queue, so the test no longer owns
    // the data while the connection's thread sends it.
    SA->Queue().Add(std::make_unique<TIphonePacket_UploadFile>("big.stl", std::move(Data)));
    // Half of it read, then the phone goes.
    A->ReadUntil([](const std::string& R) { return R.size() >= 25u * 1024 * 1024; });
    ASSERT_FALSE(A->Closed);
    // Only about half of the 50 MiB has been read, so the phone closes while the upload is still
    // under way.
    A->Close();
    ASSERT_TRUE(Gone(IDA));
    // The other phone is still served.
    ASSERT_NE(States().FindState(IDB), nullptr);
    ASSERT_TRUE(B->Send(NamePacket("still here")));
    // The state is looked up and tested on every round, so losing the second phone makes the wait
    // fail instead of reading through nullptr.
    ASSERT_TRUE(PumpUntil([&] { return States().FindState(IDB) && States().FindState(IDB)->Name == "still here"; }));
}

TEST(IphoneHandler, DestroyingWithLiveConnectionsJoinsEveryThread)
{
    TIphoneMeshCache Cache;
    TIphoneLinkOptions O;
    O.DiscoveryPort = FreeDiscoveryPort();
    O.AcceptPort = FreeTcpPort();
    O.PingInterval = 60;
    O.PongTimeout = 60;
    // Declared outside the block, so the phones outlive the handler and can read what it sent
    // while it was being destroyed.
    std::vector<std::unique_ptr<TFakePhone>> Phones;
    {
        TIPhoneHandler H(Cache);
        H.Start(nullptr, "Desk", O);
        for (int i = 0; i < 3; ++i)
            Phones.push_back(std::make_unique<TFakePhone>(O.AcceptPort));
        ASSERT_TRUE(PumpUntil([&] { return H.StateHandler()->Count() == 3; }));
        // One of them is stuck sending: its phone reads nothing.
        auto Data = std::make_unique<TFastMemoryStream>(65536);
        const std::string Block(1 << 20, 'u');
        for (int i = 0; i < 32; ++i)
            Data->WriteBuffer(Block.data(), static_cast<int64_t>(Block.size()));
        H.StateHandler()->GetState(0)->Queue().Add(std::make_unique<TIphonePacket_UploadFile>("x", std::move(Data)));
        EXPECT_EQ(H.Threads().RunningCount(), 5); // discovery, accept, three phones
        // Gives the sending thread time to fill the socket buffers and block, so that the
        // destructor meets a thread stuck in the middle of 32 MiB.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        MainThreadDispatcher().ProcessQueued();
    }
    // Every phone sees its end: the two idle ones a disconnect packet.
    int32_t Disconnects = 0;
    for (auto& P : Phones) {
        const std::string All = P->ReadToEnd();
        EXPECT_TRUE(P->Closed);
        if (All.size() >= 16 && All.substr(All.size() - 16) == Packet(8))
            ++Disconnects;
    }
    // At least two and not exactly two: the phone with the unfinished upload may or may not end
    // with a disconnect packet.
    EXPECT_GE(Disconnects, 2);
}

TEST(IphoneHandler, ProgramWideInstances)
{
    // Both pointers have to be empty at the start, so any code that sets them must reset them
    // before the next test.
    EXPECT_EQ(IPhoneHandler(), nullptr);
    EXPECT_EQ(IphoneMeshCache(), nullptr);
    TIphoneMeshCache Cache;
    TIPhoneHandler H(Cache);
    SetIphoneMeshCache(&Cache);
    SetIPhoneHandler(&H);
    EXPECT_EQ(IPhoneHandler(), &H);
    EXPECT_EQ(&IPhoneHandler()->Cache(), IphoneMeshCache());
    EXPECT_FALSE(H.IsRunning());
    // The objects live on this test's stack, so the pointers are cleared before they go out of
    // scope.
    SetIPhoneHandler(nullptr);
    SetIphoneMeshCache(nullptr);
}
