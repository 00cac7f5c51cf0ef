/*
 * Covers opening, testing and deleting files by UTF-8 name, finding a locale's encoding,
 * converting names to it, and temporary files. TFolder and TEnvVar undo their effects when
 * destroyed. Where a test uses both, the folder comes first: its path goes into TMPDIR, and TMPDIR
 * is restored before the folder is removed. Message turns an exception into its text, so failures
 * can be compared as strings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <vector>

#include "foundation/containers/Unit_TempFileStream.h"
#include "foundation/containers/Unit_UniCode.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class TFolder {
public:
    TFolder()
    {
        // mkdtemp replaces the six X characters in this buffer, so it must be a writable string.
        std::string templ = (fs::temp_directory_path() / "qvtestXXXXXX").string();
        Path = ::mkdtemp(templ.data());
    }
    ~TFolder() { fs::remove_all(Path); }
    std::string Path;
};

// Sets an environment variable for the lifetime of the object.
class TEnvVar {
public:
    TEnvVar(const char* AName, const char* Value) : Name(AName)
    {
        const char* old = std::getenv(AName);
        // Keeps "not set" apart from "set to empty", so that the destructor can restore either
        // state.
        HadOld = old != nullptr;
        if (HadOld) {
            // Copied because the setenv or unsetenv below may invalidate the pointer that getenv
            // returned.
            Old = old;
        }
        // A null Value means that the variable is to be unset.
        if (Value != nullptr) {
            ::setenv(AName, Value, 1);
        } else {
            ::unsetenv(AName);
        }
    }
    ~TEnvVar()
    {
        if (HadOld) {
            ::setenv(Name, Old.c_str(), 1);
        } else {
            ::unsetenv(Name);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* Name;
    bool HadOld;
    std::string Old;
};

// <Folder>/quarvix<number below 10,000,000 without leading zeros>.temp
bool IsTempName(const std::string& Name, const std::string& Folder)
{
    const std::string head = Folder + "/quarvix";
    const std::string tail = ".temp";
    // The 1 asks for at least one digit. The size test also keeps the length computed for the
    // digits below from wrapping under zero.
    if (Name.size() < head.size() + 1 + tail.size() || Name.compare(0, head.size(), head) != 0 ||
        Name.compare(Name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const std::string digits = Name.substr(head.size(), Name.size() - head.size() - tail.size());
    // Seven digits reach up to 9,999,999. A lone "0" passes, while "007" is refused for its
    // leading zeros.
    if (digits.size() > 7 || (digits.size() > 1 && digits[0] == '0')) {
        return false;
    }
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

std::string Message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Matches no expected message, so a call that fails to throw shows up as a mismatch.
    return "(no exception)";
}

} // namespace

TEST(UniCodeFileStream, WritesAndReadsByUtf8Name)
{
    TFolder dir;
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, and e is one.
    const std::string name = dir.Path + "/Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93.txt";
    {
        TUniCodeFileStream f(name, fmCreate);
        f.WriteString("hello");
    }
    EXPECT_TRUE(UniCodeFileExists(name));
    {
        TUniCodeFileStream f(name, fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(f.GetSize(), 5);
        char buf[5];
        f.ReadBuffer(buf, 5);
        EXPECT_EQ(std::string(buf, 5), "hello");
    }
    {
        // fmCreate truncates.
        TUniCodeFileStream f(name, fmCreate);
        EXPECT_EQ(f.GetSize(), 0);
    }
    EXPECT_TRUE(UniCodeDeleteFile(name));
    EXPECT_FALSE(UniCodeFileExists(name));
    // Deleting a file that is already gone gives false, not an exception.
    EXPECT_FALSE(UniCodeDeleteFile(name));
    EXPECT_FALSE(UniCodeFileExists(dir.Path)); // a folder is no file
}

TEST(UniCodeFileStream, FailuresNameTheFile)
{
    TFolder dir;
    const std::string missing = dir.Path + "/missing.bin";
    const std::string noFolder = dir.Path + "/no/such/folder.bin";
    struct Case {
        std::string name;
        uint16_t mode;
        std::string message;
    } cases[] = {
        {missing, fmOpenRead | fmShareDenyWrite, "Unable to open file \"" + missing + "\""},
        {missing, fmOpenReadWrite, "Unable to open file \"" + missing + "\""},
        {noFolder, fmCreate, "Unable to create file \"" + noFolder + "\""},
        // Creating, but not in exactly the create mode: the open message.
        {noFolder, fmCreate | fmShareExclusive, "Unable to open file \"" + noFolder + "\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Message([&] { TUniCodeFileStream f(c.name, c.mode); }), c.message);
    }
    // The table compares only the texts; these two lines check the exception classes.
    EXPECT_THROW(TUniCodeFileStream(missing, fmOpenRead), EFOpenError);
    EXPECT_THROW(TUniCodeFileStream(noFolder, fmCreate), EFCreateError);
}

TEST(UniCodeFileNames, LocaleEncoding)
{
    // The first non-empty value among all, messages and lang decides alone. Its encoding is the
    // part after the dot and before any '@', so "fr_FR.ISO-8859-15@euro" gives "ISO-8859-15".
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* encoding;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "UTF-8"},
        {"", "", "en_US.utf8", "utf8"},
        {"fr_FR.ISO-8859-15@euro", "de_DE.UTF-8", "C", "ISO-8859-15"},
        {"", "C", "de_DE.UTF-8", ""}, // the first non-empty one names no encoding
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocaleEncodingName(c.all, c.messages, c.lang), c.encoding);
    }
}

TEST(UniCodeFileNames, ConversionToThe8BitSet)
{
    const std::string umlauts = "Gr\xC3\xBC\xC3\x9F" "e";
    // Only a known 8-bit set that holds the characters changes the name: in ISO-8859-1 the bytes
    // C3 BC become FC and C3 9F become DF. UTF-8, an empty encoding and an unknown one return the
    // name as it was.
    struct Case {
        std::string name;
        std::string encoding;
        std::string result;
    } cases[] = {
        {umlauts, "UTF-8", umlauts},
        {umlauts, "utf8", umlauts},
        {umlauts, "", umlauts},
        {"plain.stl", "ISO-8859-1", "plain.stl"},
        {umlauts, "ISO-8859-1", "Gr\xFC\xDF" "e"},
        {umlauts, "iso88591", "Gr\xFC\xDF" "e"},
        {"\xE2\x9C\x93", "ISO-8859-1", "\xE2\x9C\x93"}, // not in the set: unchanged
        {umlauts, "NO-SUCH-SET", umlauts},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToEncodingName(c.name, c.encoding), c.result) << c.encoding;
    }
}

TEST(UniCodeFileNames, ProgramAndFolders)
{
    const std::string exe = GetExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    // Ties the test to the name of its own program, so renaming the executable means changing this
    // and the check below.
    EXPECT_EQ(fs::path(exe).filename(), "test_foundation_containers");
    EXPECT_TRUE(UniCodeFileExists(exe));
    const std::string app = GetApplicationPath();
    // The application path already ends in a slash, so appending the program name must give the
    // executable path.
    EXPECT_EQ(app + "test_foundation_containers", exe);
    EXPECT_EQ(app.back(), '/');
    EXPECT_EQ(GetCurrentFolderUTF8(), fs::current_path().string());
}

TEST(TempFileStream, TemporaryFolder)
{
    {
        TEnvVar t("TMPDIR", nullptr);
        EXPECT_EQ(GetTempDirectory(), "/tmp/");
    }
    {
        TEnvVar t("TMPDIR", "");
        EXPECT_EQ(GetTempDirectory(), "/tmp/");
    }
    {
        TEnvVar t("TMPDIR", "/var/tmp/me");
        // The result ends in exactly one slash: it is added here and not doubled in the next case.
        EXPECT_EQ(GetTempDirectory(), "/var/tmp/me/");
    }
    {
        TEnvVar t("TMPDIR", "/var/tmp/me/");
        EXPECT_EQ(GetTempDirectory(), "/var/tmp/me/");
    }
}

TEST(TempFileStream, StreamsHaveFilesOfTheirOwnThatDisappear)
{
    TFolder dir;
    // Set before any stream is made, so that the files land in this test's folder.
    TEnvVar t("TMPDIR", dir.Path.c_str());

    std::set<std::string> names;
    {
        std::vector<std::unique_ptr<TTempFileStream>> streams;
        for (int i = 0; i < 20; ++i) {
            streams.push_back(std::make_unique<TTempFileStream>());
            const std::string& n = streams.back()->TempFileName();
            EXPECT_TRUE(IsTempName(n, dir.Path)) << n;
            EXPECT_TRUE(UniCodeFileExists(n));
            struct stat st;
            ASSERT_EQ(::stat(n.c_str(), &st), 0);
            // Only the owner may read and write the file.
            EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
            names.insert(n);
        }
        // A set drops duplicates, so 20 names mean that no two streams share a file.
        EXPECT_EQ(names.size(), 20u);

        // Each writes and reads back its own data.
        for (size_t i = 0; i < streams.size(); ++i) {
            streams[i]->WriteString("stream " + std::to_string(i));
        }
        // Reading starts only after all streams have written, so two streams on the same file
        // would spoil each other's text.
        for (size_t i = 0; i < streams.size(); ++i) {
            const std::string want = "stream " + std::to_string(i);
            // Writing left the position at the end of the data, so reading has to start over from
            // 0.
            streams[i]->SetPosition(0);
            std::string got(want.size(), '\0');
            streams[i]->ReadBuffer(got.data(), static_cast<int64_t>(got.size()));
            EXPECT_EQ(got, want);
            EXPECT_EQ(streams[i]->GetSize(), static_cast<int64_t>(want.size()));
        }
        // Both names are copied, as the first is still needed after its stream is gone.
        const std::string first = streams.front()->TempFileName();
        const std::string second = streams[1]->TempFileName();
        // Erasing destroys the first stream and with it its file, while the other files must stay.
        streams.erase(streams.begin());
        EXPECT_FALSE(UniCodeFileExists(first));
        EXPECT_TRUE(UniCodeFileExists(second));
    }
    for (const auto& n : names) {
        EXPECT_FALSE(UniCodeFileExists(n)) << n;
    }
    EXPECT_TRUE(fs::is_empty(dir.Path));
}

TEST(TempFileStream, FreeNameCreatesNothing)
{
    TFolder dir;
    TEnvVar t("TMPDIR", dir.Path.c_str());
    const std::string n = GetTempFileName();
    EXPECT_EQ(n.rfind(dir.Path + "/quarvix", 0), 0u) << n;
    EXPECT_EQ(n.substr(n.size() - 5), ".temp");
    EXPECT_FALSE(UniCodeFileExists(n));
    EXPECT_TRUE(fs::is_empty(dir.Path));
}

TEST(TempFileStream, UnusableFolderRaisesTheCreateError)
{
    TFolder dir;
    // This folder is never created, so no temporary file can be made in it.
    const std::string missing = dir.Path + "/gone";
    TEnvVar t("TMPDIR", missing.c_str());
    try {
        TTempFileStream s;
        ADD_FAILURE() << "created " << s.TempFileName();
    } catch (const EFCreateError& e) {
        const std::string msg = e.what();
        const std::string head = "Unable to create file \"";
        // Makes sure there is text between the opening words and the closing quote, so the length
        // computed below cannot wrap under zero.
        ASSERT_GT(msg.size(), head.size() + 1);
        EXPECT_EQ(msg.substr(0, head.size()), head);
        EXPECT_EQ(msg.back(), '"');
        // Cutting off the opening words and the closing quote leaves the path, which must still be
        // a proper temporary name in the missing folder.
        EXPECT_TRUE(IsTempName(msg.substr(head.size(), msg.size() - head.size() - 1), missing)) << msg;
    }
}
