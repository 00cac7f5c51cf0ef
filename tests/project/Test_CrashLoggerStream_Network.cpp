// The network crash-log stream against a collector the test starts: each
// record is one log-data packet, a slow reader gets large records whole, a
// collector that goes away disconnects the stream with one warning and
// leaves the process running.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"
#include "project/Unit_CrashLoggerStream_Network.h"
#include "project/Unit_QGN_Client.h"
#include "project/Unit_QGN_Message_SendLogData.h"
#include "tests/project/QGNTestCollector.h"

namespace {

// The log-data messages in the bytes a collector received, in order.
std::vector<std::string> LogRecords(const std::string& Bytes)
{
    std::vector<std::string> Records;
    TMemoryStream M;
    M.WriteString(Bytes);
    M.SetPosition(0);
    while (M.GetPosition() < M.GetSize()) {
        auto P = TQGN_Packet::CreateFromStream(&M, false);
        EXPECT_EQ(P->GetRoot()->GetCount(), 2);
        EXPECT_EQ(P->GetInteger(1), 131072);
        TQGN_Message_SendLogData D(P.get(), false);
        Records.emplace_back(D.GetData().begin(), D.GetData().end());
    }
    return Records;
}

std::vector<const TCrashLoggerWarning*> WarningsOf(int32_t Category)
{
    std::vector<const TCrashLoggerWarning*> R;
    TCrashLogger* L = GlobalCrashLogger();
    for (int32_t i = 0; i < L->GetWarningCount(); ++i)
        if (L->GetWarning(i)->Category == Category)
            R.push_back(L->GetWarning(i));
    return R;
}

class CrashLoggerStreamNetwork : public ::testing::Test {
protected:
    void SetUp() override { SetGlobalCrashLogger(std::make_unique<TCrashLogger>()); }
    void TearDown() override { SetGlobalCrashLogger(nullptr); }
};

} // namespace

TEST_F(CrashLoggerStreamNetwork, WithoutCollectorNothingIsSentOrReported)
{
    auto S = std::make_unique<TCrashLoggerStream_Network>("127.0.0.1", 1); // nothing listens on port 1
    EXPECT_FALSE(S->IsConnected());
    S->Write("abc", 3);
    S->Close();
    EXPECT_EQ(GlobalCrashLogger()->GetWarningCount(), 0);
    auto Now = std::chrono::system_clock::now();
    EXPECT_LE(S->GetStartTime(), Now);
    EXPECT_GT(S->GetStartTime(), Now - std::chrono::minutes(1));
}

TEST_F(CrashLoggerStreamNetwork, EachWarningArrivesAsOnePacket)
{
    TQGNTestCollector Srv({});
    ASSERT_GT(Srv.GetPort(), 0);
    TCrashLogger* L = GlobalCrashLogger();
    L->SetStream(std::make_unique<TCrashLoggerStream_Network>("127.0.0.1", Srv.GetPort()));
    ASSERT_TRUE(L->IsStreamConnected());
    L->AddWarning("first line", WarningCategoryGeneral, true, true);
    L->AddWarning("second", WarningCategoryTimer, false, true);
    L->CloseStream();
    EXPECT_FALSE(L->IsStreamConnected());
    auto Disabled = WarningsOf(WarningCategoryCrashLogger);
    ASSERT_EQ(Disabled.size(), 1u);
    EXPECT_EQ(Disabled[0]->Text, "crash logging disabled...");
    // A second Close of the closed stream records nothing more.
    L->CloseStream();
    EXPECT_EQ(WarningsOf(WarningCategoryCrashLogger).size(), 1u);
    Srv.Wait(); // ends at the end of the connection
    std::vector<std::string> R = LogRecords(Srv.Received());
    ASSERT_EQ(R.size(), 2u);
    EXPECT_EQ(R[0].rfind("WARNING 4096 ", 0), 0u) << R[0];
    EXPECT_NE(R[0].find(" first line\n"), std::string::npos);
    EXPECT_EQ(R[1].rfind("WARNING 4098 ", 0), 0u) << R[1];
}

TEST_F(CrashLoggerStreamNetwork, SlowCollectorGetsALargeRecordWhole)
{
    TQGNTestCollector Srv({"--slow", "--rcvbuf", "4096"});
    ASSERT_GT(Srv.GetPort(), 0);
    std::string Big(5000000, '\0');
    for (size_t i = 0; i < Big.size(); ++i)
        Big[i] = static_cast<char>((i * 7919u) >> 3);
    {
        TCrashLoggerStream_Network S("127.0.0.1", Srv.GetPort());
        ASSERT_TRUE(S.IsConnected());
        S.Write(Big.data(), static_cast<int32_t>(Big.size()));
        EXPECT_TRUE(S.IsConnected());
    }
    Srv.Wait(); // ends at the end of the connection
    std::vector<std::string> R = LogRecords(Srv.Received());
    ASSERT_EQ(R.size(), 1u);
    EXPECT_TRUE(R[0] == Big);
    EXPECT_EQ(GlobalCrashLogger()->GetWarningCount(), 0);
}

TEST_F(CrashLoggerStreamNetwork, CollectorClosingMidRunDisconnectsWithOneWarning)
{
    TQGNTestCollector Srv({"--close-after", "1"});
    ASSERT_GT(Srv.GetPort(), 0);
    TCrashLogger* L = GlobalCrashLogger();
    L->SetStream(std::make_unique<TCrashLoggerStream_Network>("127.0.0.1", Srv.GetPort()));
    ASSERT_TRUE(L->IsStreamConnected());
    L->AddWarning("before", WarningCategoryGeneral, false, true);
    Srv.Wait();
    // The first sends after the collector left may still be taken by the
    // system; a broken connection shows within a few more.
    for (int i = 0; i < 100 && L->IsStreamConnected(); ++i)
        L->AddWarning("after", WarningCategoryGeneral, false, true);
    EXPECT_FALSE(L->IsStreamConnected());
    auto Lost = WarningsOf(WarningCategoryCrashLogger);
    ASSERT_EQ(Lost.size(), 1u);
    EXPECT_TRUE(Lost[0]->Text == Format("connection lost (%d)", EPIPE) ||
                Lost[0]->Text == Format("connection lost (%d)", ECONNRESET))
        << Lost[0]->Text;
    // Disconnected for good: further writes and Close report nothing.
    L->AddWarning("later", WarningCategoryGeneral, false, true);
    L->CloseStream();
    EXPECT_EQ(WarningsOf(WarningCategoryCrashLogger).size(), 1u);
}

namespace {
void IgnoreSignal(int) {}
} // namespace

TEST(QGNClientSend, InterruptedSendsStillDeliverEveryByte)
{
    // A signal that arrives while send is blocked makes it return early
    // with part of the bytes; the client keeps sending the rest.
    struct sigaction Act{}, Old{};
    Act.sa_handler = IgnoreSignal;
    sigemptyset(&Act.sa_mask);
    Act.sa_flags = 0; // no SA_RESTART
    ASSERT_EQ(sigaction(SIGUSR1, &Act, &Old), 0);

    TQGNTestCollector Srv({"--slow", "--rcvbuf", "4096", "--pause", "0.3"});
    ASSERT_GT(Srv.GetPort(), 0);
    TQGN_Client_Socket C(nullptr, 1000, 10000);
    C.Connect("127.0.0.1", Srv.GetPort(), 4500);
    std::string Big(3000000, 'z');
    TQGN_Message_SendLogData M(Big.data(), static_cast<int32_t>(Big.size()));
    std::atomic<bool> Done{false};
    pthread_t Sender = pthread_self();
    std::thread Interrupter([&] {
        while (!Done) {
            pthread_kill(Sender, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::string Error;
    try {
        C.SendMessage(M);
    } catch (const std::exception& E) {
        Error = E.what();
    }
    Done = true;
    Interrupter.join();
    sigaction(SIGUSR1, &Old, nullptr);
    EXPECT_EQ(Error, "");
    C.Disconnect();
    Srv.Wait();
    std::vector<std::string> R = LogRecords(Srv.Received());
    ASSERT_EQ(R.size(), 1u);
    EXPECT_TRUE(R[0] == Big);
}
