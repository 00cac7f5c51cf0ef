// The packet client and the log-data message against a collector the test
// starts on the loopback address: greeting checks, time-outs, header limits
// and what a received packet turns into.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"
#include "project/Unit_NullLogger.h"
#include "project/Unit_QGN_Client.h"
#include "project/Unit_QGN_Exception.h"
#include "project/Unit_QGN_Message_SendLogData.h"
#include "tests/project/QGNTestCollector.h"

namespace {

// Keeps the logged texts in the order they arrive, so a test can check both how many there were
// and what they said. The client is given its address, so a test declares the logger first and it
// is destroyed after the client.
class TRecordingLogger : public TLogger {
public:
    void Log(const std::string& Text) override { Texts.push_back(Text); }
    std::vector<std::string> Texts;
};

// The error the call raises ("" when none), with its code.
struct TRaised {
    std::string Text;
    int32_t Code = 0;
};
// Turns a thrown EQGNException into a plain value, so one EXPECT_EQ covers both outcomes: an empty
// Text with Code 0 means F returned normally. An exception of another type is not caught here and
// fails the running test.
TRaised Raised(const std::function<void()>& F)
{
    try {
        F();
    } catch (const EQGNException& E) {
        return {E.what(), E.GetErrorCode()};
    }
    return {};
}

// A loopback port with nothing listening on it.
int FreePort()
{
    int S = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value-initialising leaves sin_port at 0, which asks the system to pick a port. getsockname
    // then overwrites A with the chosen one. The socket never listens and is closed before the
    // return, so a later connect to that port is refused.
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t L = sizeof(A);
    ::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof(A));
    ::getsockname(S, reinterpret_cast<sockaddr*>(&A), &L);
    ::close(S);
    return ntohs(A.sin_port);
}

// Writes two lowercase digits per byte, as the collector's --send option is given them. The
// precision keeps the leading zero: byte 5 becomes "05", and without it the digits of later bytes
// would shift.
std::string Hex(const std::vector<uint8_t>& B)
{
    std::string S;
    for (uint8_t b : B)
        S += Format("%.2x", static_cast<int32_t>(b));
    return S;
}

// Builds eight bytes: four fixed ones, then Size in the byte order of the host. A Size of -1
// therefore ends in ff ff ff ff. No body follows, whatever Size claims.
std::vector<uint8_t> Header(int32_t Size)
{
    std::vector<uint8_t> B = {0xAB, 0x82, 19, 0};
    auto* p = reinterpret_cast<uint8_t*>(&Size);
    B.insert(B.end(), p, p + 4);
    return B;
}

std::vector<uint8_t> PacketBytes(TQGN_Packet& P)
{
    TMemoryStream M;
    P.WriteToStream(M);
    return M.Data();
}

} // namespace

TEST(QGNClient, LogTexts)
{
    // Indexes 0 and 6 are expected to be empty, and 1 to 5 carry the texts. The comparison is
    // exact, so the spelling and the order of the placeholders count: %s takes the host and %d the
    // port.
    std::vector<std::string> Expected = {"", "Connecting with %s:%d...", "Authentificate as %s", "successful", "failed",
                                         "disconnected", ""};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(GetClientLogText(i), Expected[static_cast<size_t>(i)]) << i;
}

TEST(QGNClient, NoListenerCannotConnect)
{
    TRecordingLogger Log;
    TQGN_Client_Socket C(&Log, 1000, 10000);
    int Port = FreePort();
    TRaised R = Raised([&] { C.Connect("127.0.0.1", Port, 1000); });
    // The system's error number has to show up twice, inside the message text and as the
    // exception's code.
    EXPECT_EQ(R.Text, Format("could not connect (%d)", ECONNREFUSED));
    EXPECT_EQ(R.Code, ECONNREFUSED);
    EXPECT_FALSE(C.IsConnected());
    // The count is taken before the second Connect below, which could log again. ASSERT ends the
    // test here if the log is empty, before Texts[0] is read.
    ASSERT_EQ(Log.Texts.size(), 1u);
    EXPECT_EQ(Log.Texts[0], Format("Connecting with 127.0.0.1:%d...", Port));
    // Not an address: no name look-up, the connection fails.
    EXPECT_EQ(Raised([&] { C.Connect("localhost", Port, 1000); }).Text, Format("could not connect (%d)", EINVAL));
}

TEST(QGNClient, DisconnectedClientRaisesNotConnected)
{
    TQGN_Client_Socket C(nullptr, 1000, 10000);
    TQGN_Packet P;
    EXPECT_EQ(Raised([&] { C.SendPacket(P); }).Text, "not connected");
    EXPECT_EQ(Raised([&] { C.ReceivePacket(100); }).Text, "not connected");
}

TEST(QGNClient, SilentCollectorDoesNotRespond)
{
    TQGNTestCollector Srv({"--no-greeting"});
    ASSERT_GT(Srv.GetPort(), 0);
    TQGN_Client_Socket C(nullptr, 1000, 10000);
    TRaised R = Raised([&] { C.Connect("127.0.0.1", Srv.GetPort(), 300); });
    // The expected text is built from the raised code itself, so this fixes the wording and that
    // both numbers agree, not which number it is.
    EXPECT_EQ(R.Text, Format("server does not respond (%d)", R.Code));
    EXPECT_FALSE(C.IsConnected());
}

TEST(QGNClient, GreetingIsChecked)
{
    struct TCase {
        std::vector<std::string> Options;
        const char* Error;
    };
    // The last case starts the collector without options and expects no error. Its empty string
    // matches what Raised gives for a normal return, and it is also the one case in which the
    // client must end up connected.
    std::vector<TCase> Cases = {
        {{"--sign", "0x82AC"}, "invalid server sign"},
        {{"--version", "18"}, "invalid server version"},
        {{"--close-after", "0", "--no-greeting"}, "general server error"},
        {{}, ""},
    };
    for (const TCase& T : Cases) {
        TQGNTestCollector Srv(T.Options);
        ASSERT_GT(Srv.GetPort(), 0);
        TQGN_Client_Socket C(nullptr, 1000, 10000);
        EXPECT_EQ(Raised([&] { C.Connect("127.0.0.1", Srv.GetPort(), 4500); }).Text, T.Error);
        EXPECT_EQ(C.IsConnected(), std::string(T.Error).empty()) << T.Error;
    }
}

TEST(QGNClient, ReceivedHeaderLimits)
{
    struct TCase {
        int32_t Size;
        const char* Error;
    };
    for (TCase T : std::vector<TCase>{{7, "packet exceeding max size"}, {-1, "packet exceeding max size"},
                                      {100000001, "packet exceeding max size"}}) {
        // Only the header is sent, so the refusal has to follow from the size field alone. A
        // client that waited for the body first would end with a different text. Sizes that are
        // too small or negative share the message of the too large one.
        TQGNTestCollector Srv({"--send", Hex(Header(T.Size))});
        TQGN_Client_Socket C(nullptr, 1000, 10000);
        C.Connect("127.0.0.1", Srv.GetPort(), 4500);
        EXPECT_EQ(Raised([&] { C.ReceivePacket(2000); }).Text, T.Error) << T.Size;
        EXPECT_FALSE(C.IsConnected());
    }
}

TEST(QGNClient, ReceivesAPacketAndTimesOutWithoutOne)
{
    TQGN_Packet P;
    P.AddInteger(1, 5);
    P.AddString(2, std::string(3000, 'q')); // more than one 1024-byte piece
    TQGNTestCollector Srv({"--send", Hex(PacketBytes(P))});
    TQGN_Client_Socket C(nullptr, 1000, 10000);
    C.Connect("127.0.0.1", Srv.GetPort(), 4500);
    // Taken after Connect, so a time left over from the greeting would normally be too early to
    // pass. The check below allows equality because both readings can fall on the same clock tick.
    auto Before = std::chrono::system_clock::now();
    std::unique_ptr<TQGN_Packet> Q = C.ReceivePacket(2000);
    EXPECT_EQ(Q->GetInteger(1), 5);
    EXPECT_EQ(Q->GetString(2), std::string(3000, 'q'));
    EXPECT_GE(C.GetLastReceiveTime(), Before);
    EXPECT_TRUE(C.IsConnected());
    // The collector was given one packet and that has been read, so this call finds nothing and
    // runs out of time. The time-out also drops the connection, unlike the successful receive
    // before it.
    EXPECT_EQ(Raised([&] { C.ReceivePacket(200); }).Text, "connection timed out");
    EXPECT_FALSE(C.IsConnected());
}

TEST(QGNClient, ReceiveMessageChecksTheClass)
{
    TQGN_Message_SendLogData M("abc", 3);
    TQGN_Packet Good;
    M.WriteToPacket(Good);
    TQGN_Packet Unknown;
    Unknown.AddInteger(1, 77);
    // Three packets back to back, one for each ReceiveMessage call below, so their order must
    // match the calls. The third call also shows that the connection can still be used after the
    // unknown ID 77 was rejected.
    TQGNTestCollector Srv({"--send", Hex(PacketBytes(Good)) + Hex(PacketBytes(Unknown)) + Hex(PacketBytes(Good))});
    TQGN_Client_Socket C(nullptr, 1000, 2000);
    C.Connect("127.0.0.1", Srv.GetPort(), 4500);
    std::unique_ptr<TQGN_Message> R = C.ReceiveMessage(TQGN_Message_SendLogData::Class());
    auto* L = dynamic_cast<TQGN_Message_SendLogData*>(R.get());
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(std::string(L->GetData().begin(), L->GetData().end()), "abc");
    EXPECT_EQ(Raised([&] { C.ReceiveMessage(TQGN_Message_SendLogData::Class()); }).Text, "invalid message type");
    // 0x20000 is 131072, the ID that SendLogData uses. The private registry therefore knows the
    // received ID but ties it to a different class object than the requested one, which gives
    // another error than an unknown ID does.
    TQGN_MessageClass Other{0x20000, nullptr};
    TQGN_MessageClassRegistrator Registry;
    Registry.RegisterClass(&Other);
    EXPECT_EQ(Raised([&] { C.ReceiveMessage(TQGN_Message_SendLogData::Class(), Registry); }).Text,
              "received invalid message");
}

TEST(QGNMessage, SendLogDataRoundTrip)
{
    TQGN_Message_SendLogData M("abc", 3);
    EXPECT_EQ(M.GetMessageID(), 131072);
    TQGN_Packet P;
    M.WriteToPacket(P);
    EXPECT_EQ(P.GetInteger(1), 131072);
    ASSERT_EQ(P.GetStream(10)->GetSize(), 3);
    TMemoryStream S;
    P.WriteToStream(S);
    // Writing leaves the position behind the last byte, so the stream must be rewound before the
    // packet can be read back.
    S.SetPosition(0);
    auto Q = TQGN_Packet::CreateFromStream(&S, false);
    std::unique_ptr<TQGN_Message> R = GlobalMessageClassRegistrator()->CreateMessage(Q.get());
    auto* L = dynamic_cast<TQGN_Message_SendLogData*>(R.get());
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(L->GetCount(), 3);
    EXPECT_EQ(std::string(L->GetData().begin(), L->GetData().end()), "abc");
    // The message refers to the very packet it was created from, not to a copy. Q is declared
    // before R and so outlives it.
    EXPECT_EQ(L->GetPacket(), Q.get());

    // A null pointer is accepted together with a count of 0. Field 10 is still written, with size
    // 0, and reads back as an empty message. Leaving the field out is a different case, which
    // raises an error in the Registry test.
    TQGN_Message_SendLogData Empty(nullptr, 0);
    TQGN_Packet E;
    Empty.WriteToPacket(E);
    EXPECT_EQ(E.GetStream(10)->GetSize(), 0);
    EXPECT_EQ(TQGN_Message_SendLogData(&E, false).GetCount(), 0);
}

TEST(QGNMessage, Registry)
{
    TQGN_MessageClassRegistrator R;
    R.RegisterClass(&TQGN_Message_SendLogData::Class());
    EXPECT_EQ(Raised([&] { R.RegisterClass(&TQGN_Message_SendLogData::Class()); }).Text,
              "message class already registered");
    // Nothing here registers the class globally first, so the error shows that the global registry
    // already holds it.
    EXPECT_EQ(Raised([&] { GlobalMessageClassRegistrator()->RegisterClass(&TQGN_Message_SendLogData::Class()); }).Text,
              "message class already registered");
    // The registry hands back the same address it was given, so a registered class object has to
    // live as long as the registry is used.
    EXPECT_EQ(R.FindClass(131072), &TQGN_Message_SendLogData::Class());
    EXPECT_EQ(R.FindClass(131073), nullptr);
    TQGN_Packet Unregistered;
    Unregistered.AddInteger(1, 131073);
    // An ID without a registered class gives a null result, whereas a packet lacking the ID field,
    // or lacking the data its class needs, raises an exception. Callers have to handle both.
    EXPECT_EQ(R.CreateMessage(&Unregistered), nullptr);
    TQGN_Packet NoID;
    EXPECT_EQ(Raised([&] { R.CreateMessage(&NoID); }).Text, "field id not found");
    TQGN_Packet NoData;
    NoData.AddInteger(1, 131072);
    EXPECT_EQ(Raised([&] { R.CreateMessage(&NoData); }).Text, "field id not found");
}

TEST(QGNMessage, DatabaseQueryReplyRows)
{
    // The 2 sets the width of every written row. The first row's third value is dropped and the
    // second row, which has one value, is filled up with an empty string, so both lists come out
    // with two items.
    TQGN_Message_DatabaseQueryReply M(2);
    *M.AddRow() = {"a", "b", "ignored"};
    *M.AddRow() = {"c"};
    EXPECT_EQ(M.GetRowCount(), 2);
    // Rows count from 0, so 2 is the first index past the end. It gives null instead of an
    // exception.
    EXPECT_EQ(M.GetRow(2), nullptr);
    TQGN_Packet P;
    M.WriteToPacket(P);
    auto* Rows = dynamic_cast<TQGN_PacketFieldList*>(P.FindField(7, true));
    ASSERT_NE(Rows, nullptr);
    ASSERT_EQ(Rows->GetCount(), 2);
    auto* R0 = dynamic_cast<TQGN_PacketFieldList*>(Rows->GetItem(0));
    auto* R1 = dynamic_cast<TQGN_PacketFieldList*>(Rows->GetItem(1));
    // A failed cast gives null, so the test must stop here before either pointer is used.
    ASSERT_TRUE(R0 && R1);
    ASSERT_EQ(R0->GetCount(), 2);
    EXPECT_EQ(R0->GetItem(1)->AsString(), "b");
    ASSERT_EQ(R1->GetCount(), 2);
    EXPECT_EQ(R1->GetItem(0)->AsString(), "c");
    EXPECT_EQ(R1->GetItem(1)->AsString(), "");
}
