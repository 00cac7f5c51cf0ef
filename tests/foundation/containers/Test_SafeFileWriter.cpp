// Replacing a file only once the new one is complete.

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/containers/Unit_SafeFileWriter.h"

namespace {

// Each test gets a new, empty folder, so Entries() shows exactly what a stream left behind, hidden
// temporaries included.
class SafeFileStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* Tmp = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. The six X characters must stay at
        // the end, because mkdtemp replaces them.
        std::string Pattern = std::string(Tmp != nullptr && *Tmp != '\0' ? Tmp : "/tmp") + "/qv_safe_XXXXXX";
        // mkdtemp writes the chosen name into its argument, so it needs a writable copy that ends
        // in NUL.
        std::vector<char> Buf(Pattern.begin(), Pattern.end());
        Buf.push_back('\0');
        ASSERT_NE(::mkdtemp(Buf.data()), nullptr);
        Folder = Buf.data();
    }
    void TearDown() override
    {
        // rmdir removes only an empty folder, so the files go first. unlink does not remove
        // folders, so a test that makes one must remove it itself.
        for (const std::string& N : Entries())
            ::unlink((Folder + "/" + N).c_str());
        ::chmod(Folder.c_str(), 0700);
        ::rmdir(Folder.c_str());
    }
    std::string File(const std::string& N) const { return Folder + "/" + N; }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> R;
        if (DIR* D = ::opendir(Folder.c_str())) {
            while (dirent* E = ::readdir(D)) {
                const std::string N = E->d_name;
                if (N != "." && N != "..")
                    R.push_back(N);
            }
            ::closedir(D);
        }
        // readdir gives no fixed order; sorting lets the tests compare with a literal list.
        std::sort(R.begin(), R.end());
        return R;
    }
    static void Write(const std::string& Path, const std::string& Text)
    {
        // The unnamed stream is destroyed at the end of this statement, so the text is on file
        // before the caller goes on.
        std::ofstream(Path, std::ios::binary) << Text;
    }
    // A missing file gives an empty string, just as an empty file does.
    static std::string Read(const std::string& Path)
    {
        std::ifstream In(Path, std::ios::binary);
        std::ostringstream S;
        S << In.rdbuf();
        return S.str();
    }

    std::string Folder;
};

TEST_F(SafeFileStream, CommitReplacesTheFileWithTheWholeNewContent)
{
    Write(File("a.txt"), "old");
    {
        TSafeFileStream S(File("a.txt"));
        S.WriteString("new content");
        EXPECT_EQ(Read(File("a.txt")), "old") << "replaced before the commit";
        EXPECT_EQ(S.TargetName(), File("a.txt"));
        // rfind starting at 0 can match only at index 0, which makes it a prefix test. The
        // temporary sits beside its target, as ".a.txt." plus a suffix.
        EXPECT_EQ(S.TemporaryName().rfind(Folder + "/.a.txt.", 0), 0u) << S.TemporaryName();
        S.Commit();
        EXPECT_TRUE(S.IsCommitted());
        S.Commit(); // nothing more
    }
    EXPECT_EQ(Read(File("a.txt")), "new content");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.txt"}));
}

TEST_F(SafeFileStream, AStreamFreedWithoutCommitKeepsTheOldFileAndLeavesNoTemporary)
{
    Write(File("a.txt"), "old");
    {
        TSafeFileStream S(File("a.txt"));
        S.WriteString("half");
    }
    EXPECT_EQ(Read(File("a.txt")), "old");
    {
        TSafeFileStream S(File("new.txt"));
        S.WriteString("half");
        S.Discard();
        // Once discarded, a stream cannot be committed any more, and new.txt must not appear.
        EXPECT_THROW(S.Commit(), EWriteError);
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.txt"}));
}

TEST_F(SafeFileStream, TheNewFileKeepsTheRightsOfTheOldOne)
{
    Write(File("a.txt"), "old");
    ::chmod(File("a.txt").c_str(), 0640);
    {
        TSafeFileStream S(File("a.txt"));
        S.Commit();
    }
    struct stat St {};
    ASSERT_EQ(::stat(File("a.txt").c_str(), &St), 0);
    // The mask 07777 drops the file type from st_mode and keeps the permission and set-id bits.
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    {
        TSafeFileStream S(File("fresh.txt"));
        S.Commit();
    }
    ASSERT_EQ(::stat(File("fresh.txt").c_str(), &St), 0);
    // The umask can be read only by setting it, so it is changed and put back at once.
    const mode_t Mask = ::umask(022);
    ::umask(Mask);
    // With a umask of 022 this expects 0644.
    EXPECT_EQ(St.st_mode & 07777, 0666u & ~Mask);
}

TEST_F(SafeFileStream, AskedForRightsReplaceTheOldFilesAndTheUmask)
{
    // A private file stays private even when the file it replaces was not,
    // and a shared one ignores a stricter umask.
    Write(File("open.txt"), "old");
    ::chmod(File("open.txt").c_str(), 0666);
    // Under 077 a plain 0644 or 0640 would come out as 0600, so the two new files show that the
    // asked-for rights win.
    const mode_t Mask = ::umask(077);
    const struct {
        const char* Name;
        int Rights;
    } Cases[] = {{"open.txt", 0600}, {"fresh.txt", 0644}, {"other.txt", 0640}};
    for (const auto& C : Cases) {
        {
            TSafeFileStream S(File(C.Name), C.Rights);
            S.WriteBuffer("new", 3);
            S.Commit();
        }
        struct stat St {};
        ASSERT_EQ(::stat(File(C.Name).c_str(), &St), 0) << C.Name;
        EXPECT_EQ(St.st_mode & 07777, static_cast<mode_t>(C.Rights)) << C.Name;
        EXPECT_EQ(Read(File(C.Name)), "new") << C.Name;
    }
    ::umask(Mask);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"fresh.txt", "open.txt", "other.txt"}));
}

TEST_F(SafeFileStream, ASymbolicLinkIsWrittenThrough)
{
    Write(File("real.txt"), "old");
    ASSERT_EQ(::symlink(File("real.txt").c_str(), File("link.txt").c_str()), 0);
    {
        TSafeFileStream S(File("link.txt"));
        S.WriteString("through");
        S.Commit();
    }
    struct stat St {};
    // lstat looks at the link itself. stat would follow it and could not tell whether the link had
    // been replaced by a regular file.
    ASSERT_EQ(::lstat(File("link.txt").c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode));
    EXPECT_EQ(Read(File("real.txt")), "through");
}

TEST_F(SafeFileStream, WhatCannotBeReplacedIsRefusedWithTheCreateError)
{
    // A missing parent folder, an existing folder, and a path that ends in a slash with no file
    // name.
    const std::vector<std::string> Targets = {File("missing/a.txt"), Folder, File("")};
    for (const std::string& T : Targets) {
        try {
            TSafeFileStream S(T);
            ADD_FAILURE() << T;
        } catch (const EFCreateError& E) {
            EXPECT_EQ(std::string(E.what()).rfind("Unable to create file \"", 0), 0u) << E.what();
        }
    }
    try {
        TSafeFileStream S(File("missing/a.txt"));
    } catch (const EFCreateError& E) {
        EXPECT_EQ(std::string(E.what()), "Unable to create file \"" + File("missing/a.txt") + "\"");
    }
    // Root may write to a file whatever its mode, so the refusal can be expected only for other
    // users.
    if (::geteuid() != 0) {
        // A file the user may not write is not replaced.
        Write(File("ro.txt"), "old");
        ::chmod(File("ro.txt").c_str(), 0444);
        EXPECT_THROW(TSafeFileStream S(File("ro.txt")), EFCreateError);
        EXPECT_EQ(Read(File("ro.txt")), "old");
    }
    for (const std::string& N : Entries())
        EXPECT_NE(N.front(), '.') << "a temporary file was left: " << N;
}

TEST_F(SafeFileStream, AFailedRenameKeepsTheTargetAndRemovesTheNewFile)
{
    // The target becomes a non-empty folder while the stream is open: the
    // rename cannot replace it.
    TSafeFileStream S(File("a"));
    S.WriteString("x");
    // This must come after the stream is opened, since a target that is already a folder is
    // refused by the constructor.
    ASSERT_EQ(::mkdir(File("a").c_str(), 0700), 0);
    Write(File("a/inside"), "y");
    EXPECT_THROW(S.Commit(), EFCreateError);
    EXPECT_EQ(Read(File("a/inside")), "y");
    ::unlink(File("a/inside").c_str());
    ::rmdir(File("a").c_str());
    // S is still alive here, so the failed Commit itself must have removed the temporary, not the
    // destructor.
    EXPECT_TRUE(Entries().empty());
}

} // namespace
