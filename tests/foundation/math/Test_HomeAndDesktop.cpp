#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/math/Unit_DesktopLaunch.h"
#include "foundation/math/Unit_HomeDirectory.h"

namespace fs = std::filesystem;

TEST(HomeDirectory, FromTheUserDatabase)
{
    struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(GetUserHomeDirectory(), pw->pw_dir);
    EXPECT_EQ(GetHomeDirectory(), pw->pw_dir);
}

TEST(HomeDirectory, UnknownUserRaises)
{
    try {
        GetUserHomeDirectoryByID(3999999999u);
        ADD_FAILURE() << "no exception";
    } catch (const EUserLookupError& e) {
        EXPECT_STREQ(e.what(), "Unknown user ID: 3999999999");
    }
}

namespace {

// A stand-in "xdg-open" (and plain program) in a folder of its own that
// writes its working folder and arguments, one a line, to a file named by
// QV_FAKE_OUT, so the tests see exactly what the program was given.
class TFakeDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "qvdesktopXXXXXX").string();
        Dir = ::mkdtemp(templ.data());
        Bin = Dir + "/bin";
        fs::create_directory(Bin);
        Work = Dir + "/work folder";
        fs::create_directory(Work);
        Script = Bin + "/xdg-open";
        std::ofstream(Script) << "#!/bin/sh\n"
                                 "out=\"$QV_FAKE_OUT\"\n"
                                 "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.part\"\n"
                                 "mv \"$out.part\" \"$out\"\n";
        fs::permissions(Script, fs::perms::owner_all);
        OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (Bin + ":/usr/bin:/bin").c_str(), 1);
        Out = Dir + "/out.txt";
        ::setenv("QV_FAKE_OUT", Out.c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", OldPath.c_str(), 1);
        ::unsetenv("QV_FAKE_OUT");
        fs::remove_all(Dir);
    }

    // The lines the fake wrote: its folder, then its arguments. Waits for
    // the program (it runs detached), at most 20 seconds.
    std::vector<std::string> Received()
    {
        for (int i = 0; i < 2000 && !fs::exists(Out); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::string> lines;
        std::ifstream in(Out);
        for (std::string l; std::getline(in, l);) {
            lines.push_back(l);
        }
        fs::remove(Out);
        return lines;
    }

    std::string Dir, Bin, Work, Script, Out, OldPath;
};

} // namespace

TEST_F(TFakeDesktop, DocumentNamesReachTheHandlerUnchanged)
{
    const std::string cwd = fs::current_path().string();
    const std::string tricky = Dir + "/my file; touch pwned $(id) `id` & 'x'.pdf";
    ASSERT_TRUE(OpenDocument(tricky));
    EXPECT_EQ(Received(), (std::vector<std::string>{cwd, tricky}));
    EXPECT_FALSE(fs::exists(cwd + "/pwned"));

    ASSERT_TRUE(OpenDocument("-rf.pdf"));
    EXPECT_EQ(Received(), (std::vector<std::string>{cwd, "./-rf.pdf"}));

    EXPECT_FALSE(OpenDocument(""));
}

TEST_F(TFakeDesktop, URLs)
{
    EXPECT_FALSE(OpenURL(nullptr));
    const char* bad[] = {"", "example.org", ":x", "1http://x", "http://a b", "http://x/%zz", "http://x/%4",
                         "http://\xC3\xBC.de", "mailto:a\"b", "http://x/\n"};
    for (const char* u : bad) {
        EXPECT_FALSE(OpenURL(u)) << u;
    }
    EXPECT_FALSE(fs::exists(Out));

    const char* good = "https://example.org/a/b?c=d&e=%20f#top";
    ASSERT_TRUE(OpenURL(good));
    EXPECT_EQ(Received(), (std::vector<std::string>{fs::current_path().string(), good}));
    ASSERT_TRUE(OpenURL("mailto:someone@example.org"));
    EXPECT_EQ(Received().at(1), "mailto:someone@example.org");
}

TEST_F(TFakeDesktop, ExecuteInBackgroundUsesArgumentsAndFolder)
{
    ASSERT_TRUE(ExecuteInBackground(Script, " /auto  two\tthree;rm ", Work));
    EXPECT_EQ(Received(), (std::vector<std::string>{Work, "/auto", "two", "three;rm"}));

    ASSERT_TRUE(ExecuteInBackground("xdg-open", "", "")); // found on PATH
    EXPECT_EQ(Received(), (std::vector<std::string>{fs::current_path().string()}));
}

TEST_F(TFakeDesktop, FailedStartsReportFalse)
{
    EXPECT_FALSE(ExecuteInBackground("qv-no-such-program", "/auto", ""));
    EXPECT_FALSE(ExecuteInBackground(Dir + "/missing/tool", "", ""));
    EXPECT_FALSE(ExecuteInBackground(Script, "", Dir + "/no such folder"));
    EXPECT_FALSE(ExecuteInBackground("", "x", ""));
    const std::string plain = Dir + "/not-executable";
    std::ofstream(plain) << "data\n";
    EXPECT_FALSE(ExecuteInBackground(plain, "", ""));

    // No handler on PATH.
    ::setenv("PATH", Work.c_str(), 1);
    EXPECT_FALSE(OpenURL("https://example.org/"));
    EXPECT_FALSE(OpenDocument(Dir + "/x.pdf"));
}
