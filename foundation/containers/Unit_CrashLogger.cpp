/*
 * Records warnings and section marks and sends them as text lines to an attached stream.
 * AddWarning, EnterSection and LeaveSection each format one record and pass it to WriteLine, which
 * does the writing. The warning list, the open sections, the running number and the stream share
 * one recursive lock. The second half owns the program-wide logger: a holder keeps it alive, while
 * readers take its pointer from an atomic without the holder's lock.
 */
#include "foundation/containers/Unit_CrashLogger.h"

#include <atomic>
#include <ctime>
#include <limits>

#include "foundation/containers/Unit_Format.h"

namespace {

std::string UTCTimeText(TCrashLoggerTime Time)
{
    const std::time_t T = std::chrono::system_clock::to_time_t(Time);
    std::tm Parts{};
    // gmtime_r fills the caller's own Parts, where gmtime would use a buffer shared between
    // threads.
    gmtime_r(&T, &Parts);
    // tm_year counts from 1900 and tm_mon from 0, so 124, 0 and 5 give "2024-01-05".
    return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", Parts.tm_year + 1900, Parts.tm_mon + 1, Parts.tm_mday,
                  Parts.tm_hour, Parts.tm_min, Parts.tm_sec);
}

// One record is one line, whatever the warning's text holds.
std::string OneLine(const std::string& Text)
{
    std::string Result = Text;
    // Each break character becomes one blank, so "\r\n" leaves two and the length stays the same.
    for (char& C : Result)
        if (C == '\r' || C == '\n')
            C = ' ';
    return Result;
}

} // namespace

TCrashLogger::~TCrashLogger() = default;

// The new stream is attached before the old one is destroyed, so a warning reported by the old
// stream's destructor goes to the new one.
void TCrashLogger::SetStream(std::unique_ptr<TCrashLoggerStream> AStream)
{
    std::unique_ptr<TCrashLoggerStream> Old;
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        Old = std::move(Stream);
        Stream = std::move(AStream);
    }
    // Freed outside the lock: a stream may report its shutdown as a warning.
}

// The lock covers only the reading of the pointer. The logger keeps ownership, so the result is
// valid until the next SetStream or the logger's end.
TCrashLoggerStream* TCrashLogger::GetStream() const
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    return Stream.get();
}

bool TCrashLogger::IsStreamConnected()
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    return Stream && Stream->IsConnected();
}

void TCrashLogger::CloseStream()
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    if (Stream)
        Stream->Close();
}

void TCrashLogger::WriteLine(const std::string& Line)
{
    // Called with the lock held.
    if (!Stream)
        return;
    try {
        // The text goes out by length without a terminating zero; the "\n" in the line ends the
        // record. If Write calls AddWarning on the same thread, the recursive lock lets it in.
        Stream->Write(Line.data(), static_cast<int32_t>(Line.size()));
    } catch (...) {
        // A broken log stream must not turn a report into a new failure.
    }
}

void TCrashLogger::AddWarning(const std::string& Text, int32_t Category, bool KeepInList, bool SendToStream)
{
    // Taken before waiting for the lock, so the stamp is the time of the report; with several
    // threads the list order can differ from the time order.
    const TCrashLoggerTime Now = std::chrono::system_clock::now();
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    // The list keeps the text with its line breaks; only the stream record is flattened.
    if (KeepInList)
        Warnings.push_back(std::make_unique<TCrashLoggerWarning>(Text, Now, Category));
    if (SendToStream)
        WriteLine(Format("WARNING %d %s %s\n", Category, UTCTimeText(Now), OneLine(Text)));
}

int32_t TCrashLogger::GetWarningCount() const
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    return static_cast<int32_t>(Warnings.size());
}

const TCrashLoggerWarning* TCrashLogger::GetWarning(int32_t Index) const
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    if (Index < 0 || static_cast<size_t>(Index) >= Warnings.size())
        return nullptr;
    // The warning is a separate heap object, so the pointer survives growth of the vector by later
    // AddWarning calls.
    return Warnings[static_cast<size_t>(Index)].get();
}

void TCrashLogger::ClearWarnings()
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    Warnings.clear();
}

int32_t TCrashLogger::EnterSection(int32_t Code)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    const int32_t Sequence = NextSequence;
    // The running number starts again at 1 instead of overflowing.
    NextSequence = NextSequence == std::numeric_limits<int32_t>::max() ? 1 : NextSequence + 1;
    // Stored before the write, and WriteLine swallows stream errors, so the section counts as open
    // even when its record was not written.
    OpenSections[Sequence] = Code;
    WriteLine(Format("ENTER %d %d\n", Sequence, Code));
    return Sequence;
}

void TCrashLogger::LeaveSection(int32_t Sequence)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    auto It = OpenSections.find(Sequence);
    if (It == OpenSections.end())
        return;
    // Copied first because erase invalidates It. The caller passes only the number, so ENTER 5 12
    // is matched by LEAVE 5 12.
    const int32_t Code = It->second;
    OpenSections.erase(It);
    WriteLine(Format("LEAVE %d %d\n", Sequence, Code));
}

int32_t TCrashLogger::GetOpenSectionCount() const
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    return static_cast<int32_t>(OpenSections.size());
}

// ---- the global logger ----

namespace {

std::atomic<TCrashLogger*> GlobalLogger{nullptr};

struct TGlobalCrashLoggerHolder {
    std::mutex Lock;
    std::unique_ptr<TCrashLogger> Logger;
    // This body runs before the members are destroyed, so the global pointer is already null while
    // Logger is being freed.
    ~TGlobalCrashLoggerHolder()
    {
        // Code that runs later at exit finds no logger rather than a freed one.
        GlobalLogger.store(nullptr);
    }
};

TGlobalCrashLoggerHolder& GlobalHolder()
{
    // Built on the first call, so it does not depend on the order in which source files are
    // initialised.
    static TGlobalCrashLoggerHolder Holder;
    return Holder;
}

} // namespace

TCrashLogger* GlobalCrashLogger()
{
    return GlobalLogger.load();
}

void SetGlobalCrashLogger(std::unique_ptr<TCrashLogger> ALogger)
{
    TGlobalCrashLoggerHolder& Holder = GlobalHolder();
    // Destroyed on return, after the guard is released and the new pointer is published. A
    // LogException call made during that destruction therefore reaches the new logger, or none.
    std::unique_ptr<TCrashLogger> Old;
    {
        std::lock_guard<std::mutex> Guard(Holder.Lock);
        Old = std::move(Holder.Logger);
        Holder.Logger = std::move(ALogger);
        GlobalLogger.store(Holder.Logger.get());
    }
}

void LogException(const std::exception& E, int32_t Category)
{
    // The pointer is read once, so the test and the call use the same logger.
    if (TCrashLogger* Logger = GlobalCrashLogger())
        Logger->AddWarning(E.what(), Category, true, true);
}

std::string GetWarningCategoryNameOfCode(int32_t Category)
{
    switch (Category) {
    case WarningCategoryGeneral:
        return "WARNINGCATEGORY_GENERAL";
    case WarningCategoryInitialization:
        return "WARNINGCATEGORY_INITIALIZATION";
    case WarningCategoryTimer:
        return "WARNINGCATEGORY_TIMER";
    case WarningCategoryMeshManager:
        return "WARNINGCATEGORY_MESHMANAGER";
    case WarningCategoryCrashLogger:
        return "WARNINGCATEGORY_CRASHLOGGER";
    case WarningCategoryOpenGL:
        return "WARNINGCATEGORY_OPENGL";
    case WarningCategoryOther:
        return "WARNINGCATEGORY_OTHER";
    case WarningCategoryPrinterKit:
        return "WARNINGCATEGORY_PRINTERKIT";
    case WarningCategoryRepRap:
        return "WARNINGCATEGORY_REPRAP";
    case WarningCategoryEngine:
        return "WARNINGCATEGORY_ENGINE";
    case WarningCategoryRapidShape:
        return "WARNINGCATEGORY_RAPIDSHAPE";
    case WarningCategorySLM:
        return "WARNINGCATEGORY_SLM";
    default:
        return std::string();
    }
}

std::string GetWarningCategoryName(const TCrashLoggerWarning* Warning)
{
    return Warning ? GetWarningCategoryNameOfCode(Warning->Category) : std::string();
}
