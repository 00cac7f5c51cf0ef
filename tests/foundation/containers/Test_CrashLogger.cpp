/*
 * Checks a crash logger against a stream that records in memory: which warnings stay in the list,
 * which records are written and in what form. The logger takes ownership of the stream, and the
 * tests keep a raw pointer to look at it, good only as long as the logger holds that stream. The
 * stream can also call back into the logger from Write and Close, which puts nested calls on one
 * thread to the test. The remaining tests cover use from several threads, the category names and
 * the process-wide logger.
 */
#include "foundation/containers/Unit_CrashLogger.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>


namespace {

// A log stream that keeps what it is given. Optionally it reports through
// the logger like the network stream does: a failed write and a close of a
// live connection become warnings of category 4100.
class TRecordingStream : public TCrashLoggerStream {
public:
    std::string Written;
    bool Connected = true;
    int Closes = 0;
    bool FailWrites = false;
    // Not owned. Null makes this a plain recorder; otherwise it is the logger that owns this
    // stream.
    TCrashLogger* ReportTo = nullptr;
    TCrashLoggerTime Start = std::chrono::system_clock::now();

    TCrashLoggerTime GetStartTime() override { return Start; }
    void Write(const void* Data, int32_t Size) override
    {
        if (FailWrites) {
            if (ReportTo && Connected) {
                // Cleared before reporting, because the warning is itself marked for sending: a
                // nested Write that still found the stream connected would report again, without
                // end.
                Connected = false;
                ReportTo->AddWarning("send failed", WarningCategoryCrashLogger, true, true);
            }
            throw std::runtime_error("socket error");
        }
        if (Connected)
            Written.append(static_cast<const char*>(Data), static_cast<size_t>(Size));
    }
    bool IsConnected() override { return Connected; }
    void Close() override
    {
        ++Closes;
        // The old state is remembered so that a second Close gives no second warning, while Closes
        // still counts both calls. Connected is cleared before the warning, which keeps the
        // warning out of Written.
        const bool Was = Connected;
        Connected = false;
        if (Was && ReportTo)
            ReportTo->AddWarning("crash logging disabled...", WarningCategoryCrashLogger, true, true);
    }
};

// Every digit becomes "9", so a record's shape can be compared whatever the
// time.
std::string DigitsAsNines(std::string S)
{
    for (char& C : S)
        if (C >= '0' && C <= '9')
            C = '9';
    return S;
}

struct TLoggerWithStream {
    TCrashLogger Logger;
    TRecordingStream* Stream;
    TLoggerWithStream()
    {
        auto S = std::make_unique<TRecordingStream>();
        // The pointer must be taken before the move, which leaves S empty.
        Stream = S.get();
        Logger.SetStream(std::move(S));
    }
};

TEST(CrashLogger, TheFlagsDecideBetweenListAndStream)
{
    struct TCase {
        bool Keep, Send;
        int32_t Count;
        bool Written;
    };
    // The two flags act independently: Count follows Keep alone and Written follows Send alone.
    for (TCase C : {TCase{true, true, 1, true}, TCase{true, false, 1, false}, TCase{false, true, 0, true},
                    TCase{false, false, 0, false}}) {
        TLoggerWithStream L;
        L.Logger.AddWarning("mesh manager failed", WarningCategoryMeshManager, C.Keep, C.Send);
        EXPECT_EQ(L.Logger.GetWarningCount(), C.Count) << C.Keep << C.Send;
        EXPECT_EQ(!L.Stream->Written.empty(), C.Written) << C.Keep << C.Send;
    }
}

TEST(CrashLogger, AWarningHoldsItsTextTimeAndCategory)
{
    TLoggerWithStream L;
    const auto Before = std::chrono::system_clock::now();
    L.Logger.AddWarning("first", 4097, true, true);
    L.Logger.AddWarning("second\r\nline", 21, true, true);
    const auto After = std::chrono::system_clock::now();

    ASSERT_EQ(L.Logger.GetWarningCount(), 2);
    const TCrashLoggerWarning* W = L.Logger.GetWarning(0);
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(W->Text, "first");
    EXPECT_EQ(W->Category, 4097);
    EXPECT_LE(Before, W->Time);
    EXPECT_LE(W->Time, After);
    EXPECT_EQ(L.Logger.GetWarning(1)->Text, "second\r\nline"); // the list keeps the text as given
    // An index outside the list, on either side, gives null and raises nothing.
    EXPECT_EQ(L.Logger.GetWarning(2), nullptr);
    EXPECT_EQ(L.Logger.GetWarning(-1), nullptr);

    // One line per record; line breaks of the text become blanks.
    EXPECT_EQ(DigitsAsNines(L.Stream->Written),
              "WARNING 9999 9999-99-99 99:99:99 first\nWARNING 99 9999-99-99 99:99:99 second  line\n");
    // The comparison above hides the digits, so the category is checked here; "WARNING 4097 " is
    // 13 characters long.
    EXPECT_EQ(L.Stream->Written.substr(0, 13), "WARNING 4097 ");

    L.Logger.ClearWarnings();
    EXPECT_EQ(L.Logger.GetWarningCount(), 0);
    EXPECT_EQ(L.Logger.GetWarning(0), nullptr);
}

TEST(CrashLogger, SectionsAreNumberedAndWrittenOnEntryAndExit)
{
    TLoggerWithStream L;
    const int32_t A = L.Logger.EnterSection(1024);
    const int32_t B = L.Logger.EnterSection(512);
    EXPECT_EQ(A, 1);
    EXPECT_EQ(B, 2);
    EXPECT_EQ(L.Logger.GetOpenSectionCount(), 2);
    // LeaveSection gets just the number, yet the LEAVE record shows the category too, so the
    // logger has to remember it for each open section.
    L.Logger.LeaveSection(B);
    L.Logger.LeaveSection(A);
    L.Logger.LeaveSection(A);  // left already: nothing
    L.Logger.LeaveSection(99); // never entered: nothing
    // Numbers are not reused: sections 1 and 2 are closed, and the next one is still 3.
    EXPECT_EQ(L.Logger.EnterSection(1025), 3);
    EXPECT_EQ(L.Stream->Written, "ENTER 1 1024\nENTER 2 512\nLEAVE 2 512\nLEAVE 1 1024\nENTER 3 1025\n");
    EXPECT_EQ(L.Logger.GetOpenSectionCount(), 1);
}

TEST(CrashLogger, SectionsAreCountedWithoutAStream)
{
    TCrashLogger Logger;
    EXPECT_EQ(Logger.EnterSection(1024), 1);
    Logger.LeaveSection(1);
    EXPECT_EQ(Logger.EnterSection(1024), 2);
    EXPECT_EQ(Logger.GetOpenSectionCount(), 1);
}

TEST(CrashLogger, TheStreamStateAndClose)
{
    TCrashLogger Logger;
    EXPECT_FALSE(Logger.IsStreamConnected());
    Logger.CloseStream(); // nothing to close
    Logger.AddWarning("no stream", 4096, true, true);
    EXPECT_EQ(Logger.GetWarningCount(), 1);

    auto S = std::make_unique<TRecordingStream>();
    TRecordingStream* Stream = S.get();
    Logger.SetStream(std::move(S));
    EXPECT_EQ(Logger.GetStream(), Stream);
    EXPECT_TRUE(Logger.IsStreamConnected());
    Logger.CloseStream();
    EXPECT_EQ(Stream->Closes, 1);
    EXPECT_FALSE(Logger.IsStreamConnected());
    EXPECT_EQ(Logger.GetStream(), Stream); // still attached, writing nothing
    // Not kept and sent to a closed stream, this warning disappears without an error.
    Logger.AddWarning("after close", 4096, false, true);
    EXPECT_EQ(Stream->Written, "");

    Logger.SetStream(nullptr);
    EXPECT_EQ(Logger.GetStream(), nullptr);
    EXPECT_FALSE(Logger.IsStreamConnected());
}

TEST(CrashLogger, AStreamMayReportThroughTheLoggerWhileItWritesOrCloses)
{
    TLoggerWithStream L;
    L.Stream->ReportTo = &L.Logger;
    // The stream calls AddWarning on this same thread while CloseStream is still running, so a
    // lock held across that call would have to allow re-entry.
    L.Logger.CloseStream();
    ASSERT_EQ(L.Logger.GetWarningCount(), 1);
    EXPECT_EQ(L.Logger.GetWarning(0)->Text, "crash logging disabled...");
    EXPECT_EQ(L.Logger.GetWarning(0)->Category, WarningCategoryCrashLogger);
    L.Logger.CloseStream(); // not connected any more: no second warning
    EXPECT_EQ(L.Logger.GetWarningCount(), 1);

    TLoggerWithStream F;
    F.Stream->ReportTo = &F.Logger;
    F.Stream->FailWrites = true;
    // The failing write raises inside; the logger swallows it.
    EXPECT_NO_THROW(F.Logger.AddWarning("first", 4096, true, true));
    EXPECT_NO_THROW(F.Logger.EnterSection(512));
    // "first" stands before "send failed", so a warning enters the list before it is written.
    // EnterSection adds no third one, since the stream no longer counts as connected by then.
    ASSERT_EQ(F.Logger.GetWarningCount(), 2);
    EXPECT_EQ(F.Logger.GetWarning(0)->Text, "first");
    EXPECT_EQ(F.Logger.GetWarning(1)->Text, "send failed");
}

TEST(CrashLogger, ManyThreadsMayAddWarnings)
{
    TLoggerWithStream L;
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
        Threads.emplace_back([&L] {
            for (int I = 0; I < 250; ++I) {
                // The number is local to the thread, so each thread leaves its own section however
                // the calls interleave.
                const int32_t Seq = L.Logger.EnterSection(512);
                L.Logger.AddWarning("w", 4096, true, true);
                L.Logger.LeaveSection(Seq);
            }
        });
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(L.Logger.GetWarningCount(), 1000);
    EXPECT_EQ(L.Logger.GetOpenSectionCount(), 0);
    // Four threads with 250 rounds of three records (ENTER, WARNING, LEAVE) make 3000 lines. The
    // stream appends without a lock, so the logger has to let one write in at a time.
    EXPECT_EQ(std::count(L.Stream->Written.begin(), L.Stream->Written.end(), '\n'), 3000);
}

TEST(CrashLogger, CategoryNamesAreLanguageKeys)
{
    const std::map<int32_t, std::string> Expected = {
        {4096, "WARNINGCATEGORY_GENERAL"},    {4097, "WARNINGCATEGORY_INITIALIZATION"},
        {4098, "WARNINGCATEGORY_TIMER"},      {4099, "WARNINGCATEGORY_MESHMANAGER"},
        {4100, "WARNINGCATEGORY_CRASHLOGGER"}, {4101, "WARNINGCATEGORY_OPENGL"},
        {4102, "WARNINGCATEGORY_OTHER"},      {4352, "WARNINGCATEGORY_PRINTERKIT"},
        {4353, "WARNINGCATEGORY_REPRAP"},     {4354, "WARNINGCATEGORY_ENGINE"},
        {4355, "WARNINGCATEGORY_RAPIDSHAPE"}, {4356, "WARNINGCATEGORY_SLM"},
    };
    for (const auto& [Code, Key] : Expected) {
        TCrashLoggerWarning W("x", std::chrono::system_clock::now(), Code);
        EXPECT_EQ(GetWarningCategoryName(&W), Key) << Code;
    }
    // Includes the neighbours just outside both blocks of codes: 4095 and 4103 around 4096 to
    // 4102, 4351 and 4357 around 4352 to 4356.
    for (int32_t Code : {0, 21, 4095, 4103, 4351, 4357, -4096}) {
        EXPECT_EQ(GetWarningCategoryNameOfCode(Code), "") << Code;
    }
    EXPECT_EQ(GetWarningCategoryName(nullptr), "");
}

TEST(CrashLogger, LogExceptionWritesToTheGlobalLoggerWhenThereIsOne)
{
    // The global logger is shared by the whole process, so the test starts by removing whatever is
    // set.
    SetGlobalCrashLogger(nullptr);
    EXPECT_EQ(GlobalCrashLogger(), nullptr);
    LogException(std::runtime_error("nowhere"), 4096); // no logger: nothing

    auto Owned = std::make_unique<TCrashLogger>();
    auto S = std::make_unique<TRecordingStream>();
    TRecordingStream* Stream = S.get();
    Owned->SetStream(std::move(S));
    TCrashLogger* Logger = Owned.get();
    SetGlobalCrashLogger(std::move(Owned));
    ASSERT_EQ(GlobalCrashLogger(), Logger);

    LogException(Exception("No supported OpenGL drawable found."), WarningCategoryOpenGL);
    ASSERT_EQ(Logger->GetWarningCount(), 1);
    EXPECT_EQ(Logger->GetWarning(0)->Text, "No supported OpenGL drawable found.");
    EXPECT_EQ(Logger->GetWarning(0)->Category, 4101);
    EXPECT_NE(Stream->Written.find("WARNING 4101 "), std::string::npos);

    // Frees the logger together with its stream; Logger and Stream must not be used after this.
    SetGlobalCrashLogger(nullptr);
    EXPECT_EQ(GlobalCrashLogger(), nullptr);
}

TEST(CrashLogger, TheTerminateExceptionIsAnException)
{
    try {
        throw EApplicationTerminateException("start-up failed");
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "start-up failed");
    }
}

} // namespace
