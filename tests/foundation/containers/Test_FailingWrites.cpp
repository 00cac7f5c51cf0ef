// A memory stream saved to a file replaces it only once every byte is
// written: a full disk keeps the old file and leaves no temporary.

#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_Stream.h"
#include "tests/foundation/containers/FailingWriteTestUtil.h"

namespace {

using namespace failingwrite;

std::string Pattern(size_t Size)
{
    std::string S(Size, '\0');
    for (size_t i = 0; i < Size; ++i)
        S[i] = static_cast<char>('a' + (i * 7) % 26);
    return S;
}

void SaveMemory(const std::string& Bytes, const std::string& File)
{
    TMemoryStream M;
    M.WriteString(Bytes);
    M.SaveToFile(File);
}

TEST(FailingWrites, TheHelperMakesWritesPastTheLimitFail)
{
    // The limit itself: a plain write past it fails, one below it does not.
    TScratchFolder Folder;
    const TLimitedRun Past = RunWithFileSizeLimit(10, [&] {
        TFileStream F(Folder.File("plain"), fmCreate);
        F.WriteString(Pattern(11));
    });
    EXPECT_EQ(Past.End, TLimitedRun::Raised);
    EXPECT_EQ(Past.Message, "Stream write error");
    const TLimitedRun Below = RunWithFileSizeLimit(10, [&] {
        TFileStream F(Folder.File("plain"), fmCreate);
        F.WriteString(Pattern(10));
    });
    EXPECT_EQ(Below.End, TLimitedRun::Returned) << Below.Message;
    EXPECT_EQ(ReadBytes(Folder.File("plain")), Pattern(10));
}

TEST(FailingWrites, AMemoryStreamSavedToAFullDiskKeepsTheOldFile)
{
    TScratchFolder Folder;
    for (const std::string& M : ExpectFailedWritesKeepTheOldFile(
             Folder, "small.bin", [](const std::string& F) { SaveMemory(Pattern(300), F); }))
        EXPECT_EQ(M, "Stream write error");
    // 200 KiB onto 64 KiB of free space.
    ExpectFailedWritesKeepTheOldFile(
        Folder, "large.bin", [](const std::string& F) { SaveMemory(Pattern(200 * 1024), F); }, {64 * 1024});
}

TEST(FailingWrites, AMemoryStreamSavedIntoAReadOnlyFolderKeepsTheOldFile)
{
    if (RunningAsRoot())
        GTEST_SKIP() << "a folder of mode 0555 stops no process running as root";
    TScratchFolder Folder;
    const std::string M =
        ExpectAReadOnlyFolderKeepsTheOldFile(Folder, "a.bin", [](const std::string& F) { SaveMemory("new", F); });
    EXPECT_EQ(M, "Unable to create file \"" + Folder.File("a.bin") + "\"");
}

} // namespace
