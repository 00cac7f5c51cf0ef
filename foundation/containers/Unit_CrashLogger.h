#pragma once
// The crash and warning logger. Warnings (a text, the time and a numeric
// category) are kept in a list for the warning log form and written to an
// attached log stream; numbered sections entered and left around risky steps
// are written to the stream too, so that a crash report names the step that
// was running.
//
// Stream records are UTF-8 text lines:
//   WARNING <category> <YYYY-MM-DD hh:mm:ss> <text>
//   ENTER <sequence> <code>
//   LEAVE <sequence> <code>
// The time is UTC; line breaks inside a text become blanks.
//
// Every operation may be called from any thread.

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"

// Warning categories.
constexpr int32_t WarningCategoryGeneral = 4096;
constexpr int32_t WarningCategoryInitialization = 4097;
constexpr int32_t WarningCategoryTimer = 4098;
constexpr int32_t WarningCategoryMeshManager = 4099;
constexpr int32_t WarningCategoryCrashLogger = 4100;
constexpr int32_t WarningCategoryOpenGL = 4101;
constexpr int32_t WarningCategoryOther = 4102;
constexpr int32_t WarningCategoryPrinterKit = 4352;
constexpr int32_t WarningCategoryRepRap = 4353;
constexpr int32_t WarningCategoryEngine = 4354;
constexpr int32_t WarningCategoryRapidShape = 4355;
constexpr int32_t WarningCategorySLM = 4356;

using TCrashLoggerTime = std::chrono::system_clock::time_point;

class TCrashLoggerWarning : public TObject {
public:
    TCrashLoggerWarning(std::string AText, TCrashLoggerTime ATime, int32_t ACategory)
        : Text(std::move(AText)), Time(ATime), Category(ACategory)
    {
    }

    std::string Text;
    TCrashLoggerTime Time;
    int32_t Category;
};

// Base of the log streams the logger writes to.
class TCrashLoggerStream : public TObject {
public:
    virtual TCrashLoggerTime GetStartTime() = 0;
    virtual void Write(const void* Data, int32_t Size) = 0;
    virtual bool IsConnected() = 0;
    virtual void Close() = 0;
};

class TCrashLogger : public TObject {
public:
    TCrashLogger() = default;
    ~TCrashLogger() override;

    TCrashLogger(const TCrashLogger&) = delete;
    TCrashLogger& operator=(const TCrashLogger&) = delete;

    // Takes the stream over, freeing the one attached before (null detaches).
    void SetStream(std::unique_ptr<TCrashLoggerStream> AStream);
    TCrashLoggerStream* GetStream() const;
    // False without a stream.
    bool IsStreamConnected();
    // The stream's Close; the stream stays attached (and writes nothing more
    // once closed). Nothing without a stream.
    void CloseStream();

    // Stamps the warning with the current time; keeps it in the list and
    // writes it to the stream as the flags say. A stream that raises while
    // writing is ignored: logging never raises into the code that reports.
    void AddWarning(const std::string& Text, int32_t Category, bool KeepInList, bool SendToStream);
    int32_t GetWarningCount() const;
    // The warning at Index (0 is the oldest), nullptr outside the list. The
    // logger owns it until ClearWarnings.
    const TCrashLoggerWarning* GetWarning(int32_t Index) const;
    void ClearWarnings();

    // Writes the entry record of a section with the next running sequence
    // number (1, 2, ...) and answers that number, also without a stream.
    int32_t EnterSection(int32_t Code);
    // Writes the exit record of the section entered under Sequence; a
    // sequence that is not open writes nothing.
    void LeaveSection(int32_t Sequence);
    // The sections entered and not yet left, by sequence number.
    int32_t GetOpenSectionCount() const;

private:
    void WriteLine(const std::string& Line);

    mutable std::recursive_mutex Lock; // the stream may report through AddWarning
    std::vector<std::unique_ptr<TCrashLoggerWarning>> Warnings;
    std::unique_ptr<TCrashLoggerStream> Stream;
    int32_t NextSequence = 1;
    std::map<int32_t, int32_t> OpenSections; // sequence -> code
};

// The program's crash and warning logger; nullptr until the main window sets
// one (and after it is freed).
TCrashLogger* GlobalCrashLogger();
// Takes the logger over and makes it the global one, freeing the one before;
// null frees it. Called at start-up and at exit only.
void SetGlobalCrashLogger(std::unique_ptr<TCrashLogger> ALogger);

// Records the exception's message as a warning under the category, kept in
// the list and sent to the stream, when a global logger exists.
void LogException(const std::exception& E, int32_t Category);

// The language key of the warning's category ("WARNINGCATEGORY_GENERAL" ...)
// for the categories 4096 to 4102 and 4352 to 4356; empty for any other
// category and for nil.
std::string GetWarningCategoryName(const TCrashLoggerWarning* Warning);
std::string GetWarningCategoryNameOfCode(int32_t Category);

// Ends the program at start-up.
class EApplicationTerminateException : public Exception {
public:
    using Exception::Exception;
};
