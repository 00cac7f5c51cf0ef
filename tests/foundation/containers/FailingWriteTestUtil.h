#pragma once
// Writes that fail for real, without root: the writer runs in a child
// process whose files may not grow past a given size (RLIMIT_FSIZE) and
// which ignores SIGXFSZ, so a write past the limit fails with EFBIG, as it
// does on a full disk. A scratch folder shows what a failed write left.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace failingwrite {

// A fresh folder below the temporary folder, removed with its content.
class TScratchFolder {
public:
    TScratchFolder()
    {
        const char* Tmp = std::getenv("TMPDIR");
        std::string Pattern = std::string(Tmp != nullptr && *Tmp != '\0' ? Tmp : "/tmp") + "/qv_failwrite_XXXXXX";
        std::vector<char> Buf(Pattern.begin(), Pattern.end());
        Buf.push_back('\0');
        if (::mkdtemp(Buf.data()) != nullptr)
            FPath = Buf.data();
    }
    ~TScratchFolder() { Remove(FPath); }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const std::string& Path() const { return FPath; }
    std::string File(const std::string& Name) const { return FPath + "/" + Name; }
    // The names in the folder, sorted; a temporary left behind shows here.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> R;
        if (DIR* D = ::opendir(FPath.c_str())) {
            while (dirent* E = ::readdir(D)) {
                const std::string N = E->d_name;
                if (N != "." && N != "..")
                    R.push_back(N);
            }
            ::closedir(D);
        }
        std::sort(R.begin(), R.end());
        return R;
    }

private:
    static void Remove(const std::string& Path)
    {
        if (Path.empty())
            return;
        struct stat St {};
        if (::lstat(Path.c_str(), &St) != 0)
            return;
        if (S_ISDIR(St.st_mode)) {
            ::chmod(Path.c_str(), 0700);
            std::vector<std::string> Names;
            if (DIR* D = ::opendir(Path.c_str())) {
                while (dirent* E = ::readdir(D)) {
                    const std::string N = E->d_name;
                    if (N != "." && N != "..")
                        Names.push_back(N);
                }
                ::closedir(D);
            }
            for (const std::string& N : Names)
                Remove(Path + "/" + N);
            ::rmdir(Path.c_str());
        } else {
            ::unlink(Path.c_str());
        }
    }

    std::string FPath;
};

inline std::string ReadBytes(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

inline void WriteBytes(const std::string& Path, const std::string& Bytes)
{
    std::ofstream(Path, std::ios::binary) << Bytes;
}

// A folder of mode 0555 stops no process that runs as root.
inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Equal bytes; a difference is told by sizes and first offset, not by
// printing both files.
inline ::testing::AssertionResult SameBytes(const std::string& Got, const std::string& Want)
{
    if (Got == Want)
        return ::testing::AssertionSuccess();
    size_t At = 0;
    while (At < Got.size() && At < Want.size() && Got[At] == Want[At])
        ++At;
    return ::testing::AssertionFailure() << "the file has " << Got.size() << " bytes, " << Want.size()
                                         << " expected, first difference at byte " << At;
}

struct TLimitedRun {
    enum TEnd { Returned, Raised, Died } End = Died;
    std::string Message; // the text of what was raised
};

// Runs Write in a child process whose files may not grow past Limit bytes.
// Answers whether it returned, raised (with the message) or died.
inline TLimitedRun RunWithFileSizeLimit(uint64_t Limit, const std::function<void()>& Write)
{
    TLimitedRun Run;
    int Pipe[2];
    if (::pipe(Pipe) != 0) {
        Run.Message = "no pipe";
        return Run;
    }
    const pid_t Child = ::fork();
    if (Child < 0) {
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        Run.Message = "no child process";
        return Run;
    }
    if (Child == 0) {
        ::close(Pipe[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit L = {static_cast<rlim_t>(Limit), static_cast<rlim_t>(Limit)};
        int Code = 3;
        std::string Message;
        if (::setrlimit(RLIMIT_FSIZE, &L) == 0) {
            try {
                Write();
                Code = 0;
            } catch (const std::exception& E) {
                Message = E.what();
                Code = 1;
            } catch (...) {
                Message = "(not a std::exception)";
                Code = 1;
            }
        }
        // The pipe is no file: the limit does not apply to it.
        const char* P = Message.data();
        size_t Left = Message.size();
        while (Left > 0) {
            const ssize_t N = ::write(Pipe[1], P, Left);
            if (N <= 0)
                break;
            P += N;
            Left -= static_cast<size_t>(N);
        }
        ::_exit(Code);
    }
    ::close(Pipe[1]);
    char Buf[512];
    ssize_t N;
    while ((N = ::read(Pipe[0], Buf, sizeof Buf)) > 0)
        Run.Message.append(Buf, static_cast<size_t>(N));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0)
        Run.End = TLimitedRun::Returned;
    else if (WIFEXITED(Status) && WEXITSTATUS(Status) == 1)
        Run.End = TLimitedRun::Raised;
    return Run;
}

// Checks a writer that replaces the file Name of Folder (Write gets its
// full path). The new content is measured by a first write; then, with the old content in place, Write runs with the file size
// limited to each cut in Cuts (all smaller than the new content; empty
// means every cut from 0 to the new size less one): each must raise (or
// return, for a writer that swallows its failures, when Raises is false),
// leave the old file byte for byte and no other entry. Last, a run without
// a limit must replace the file with content of the new size. Answers the messages raised, one per cut.
inline std::vector<std::string> ExpectFailedWritesKeepTheOldFile(const TScratchFolder& Folder, const std::string& Name,
                                                                 const std::function<void(const std::string&)>& Write,
                                                                 std::vector<uint64_t> Cuts = {}, bool Raises = true)
{
    std::vector<std::string> Messages;
    // Measured under the same name: some formats hold their file's name.
    const std::string Target = Folder.File(Name);
    Write(Target);
    const std::string New = ReadBytes(Target);
    EXPECT_FALSE(New.empty()) << Name << ": the writer wrote nothing";
    if (Cuts.empty())
        for (uint64_t Cut = 0; Cut < New.size(); ++Cut)
            Cuts.push_back(Cut);
    const std::string Old = "the old content of " + Name + ", which a failed save must keep\n";
    WriteBytes(Target, Old);
    const std::vector<std::string> Before = Folder.Entries();
    for (uint64_t Cut : Cuts) {
        EXPECT_LT(Cut, New.size()) << Name;
        const TLimitedRun Run = RunWithFileSizeLimit(Cut, [&] { Write(Target); });
        EXPECT_EQ(Run.End, Raises ? TLimitedRun::Raised : TLimitedRun::Returned)
            << Name << " cut at " << Cut << " of " << New.size() << ": " << Run.Message;
        Messages.push_back(Run.Message);
        EXPECT_TRUE(SameBytes(ReadBytes(Target), Old)) << Name << " cut at " << Cut;
        EXPECT_EQ(Folder.Entries(), Before) << Name << " cut at " << Cut << ": a temporary file was left";
        if (::testing::Test::HasFailure())
            break;
    }
    const TLimitedRun Whole = RunWithFileSizeLimit(New.size() + 4096, [&] { Write(Target); });
    EXPECT_EQ(Whole.End, TLimitedRun::Returned) << Name << ": " << Whole.Message;
    // Of the new size: a zip entry's time may differ from the first write.
    EXPECT_EQ(ReadBytes(Target).size(), New.size()) << Name;
    for (const std::string& E : Folder.Entries())
        EXPECT_NE(E.front(), '.') << Name << ": a temporary file was left: " << E;
    return Messages;
}

// In a folder of mode 0555 the writer must raise and leave the old file
// and no other entry. Answers the message; skipped (empty answer) as root.
inline std::string ExpectAReadOnlyFolderKeepsTheOldFile(const TScratchFolder& Folder, const std::string& Name,
                                                        const std::function<void(const std::string&)>& Write)
{
    const std::string Target = Folder.File(Name);
    const std::string Old = "old " + Name;
    WriteBytes(Target, Old);
    const std::vector<std::string> Before = Folder.Entries();
    ::chmod(Folder.Path().c_str(), 0555);
    std::string Message = "(nothing raised)";
    try {
        Write(Target);
    } catch (const std::exception& E) {
        Message = E.what();
    }
    ::chmod(Folder.Path().c_str(), 0700);
    EXPECT_NE(Message, "(nothing raised)") << Name;
    EXPECT_TRUE(SameBytes(ReadBytes(Target), Old)) << Name;
    EXPECT_EQ(Folder.Entries(), Before) << Name;
    return Message;
}

} // namespace failingwrite
