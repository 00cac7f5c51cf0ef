#include "foundation/containers/Unit_SafeFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/containers/Unit_Format.h"

namespace {

// The rights a newly created file gets: 0666 less the process's umask, read
// without changing it (umask() would race with other threads).
mode_t NewFileMode()
{
    mode_t Mask = 022;
    if (FILE* F = std::fopen("/proc/self/status", "re")) {
        char Line[256];
        while (std::fgets(Line, sizeof Line, F) != nullptr) {
            unsigned int M = 0;
            if (std::sscanf(Line, "Umask: %o", &M) == 1) {
                Mask = static_cast<mode_t>(M);
                break;
            }
        }
        std::fclose(F);
    }
    return 0666 & ~Mask;
}

[[noreturn]] void RaiseCreateError(const std::string& Name)
{
    throw EFCreateError(Format("Unable to create file \"%s\"", Name));
}

// The folder part of a path including its last "/", "" for a bare name.
std::string FolderOf(const std::string& Path)
{
    const size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

std::string BaseNameOf(const std::string& Path)
{
    const size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// Makes the folder's entry durable after a rename; failures are harmless
// (the rename itself has happened).
void SyncFolder(const std::string& Folder)
{
    const int Fd = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd >= 0) {
        ::fsync(Fd);
        ::close(Fd);
    }
}

} // namespace

std::string TSafeFileStream::ResolveTarget(const std::string& FileName)
{
    std::string Target = Utf8ToFileSystemName(FileName);
    struct stat Link {};
    if (::lstat(Target.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode)) {
        if (char* Real = ::realpath(Target.c_str(), nullptr)) {
            Target = Real;
            std::free(Real);
        } else {
            // A dangling link: the file it names is created.
            std::vector<char> Buf(4096);
            const ssize_t N = ::readlink(Target.c_str(), Buf.data(), Buf.size() - 1);
            if (N <= 0)
                RaiseCreateError(Target);
            std::string Dest(Buf.data(), static_cast<size_t>(N));
            Target = Dest.front() == '/' ? Dest : FolderOf(Target) + Dest;
        }
    }
    return Target;
}

TSafeFileStream::TPrepared TSafeFileStream::Prepare(const std::string& FileName, int Rights)
{
    TPrepared P;
    P.Target = ResolveTarget(FileName);
    if (P.Target.empty() || P.Target.back() == '/')
        RaiseCreateError(P.Target);
    mode_t Mode = NewFileMode();
    struct stat St {};
    if (::stat(P.Target.c_str(), &St) == 0) {
        // A file the user may not write is not replaced either, and a
        // folder or device never.
        if (!S_ISREG(St.st_mode) || ::access(P.Target.c_str(), W_OK) != 0)
            RaiseCreateError(P.Target);
        Mode = St.st_mode & 07777;
    }
    // Hidden, beside the target; the base name is shortened so that the
    // temporary name stays within the file system's name limit.
    std::string Base = BaseNameOf(P.Target);
    if (Base.size() > 200)
        Base.resize(200);
    std::string Pattern = FolderOf(P.Target) + "." + Base + ".XXXXXX";
    std::vector<char> Buf(Pattern.begin(), Pattern.end());
    Buf.push_back('\0');
    const int Fd = ::mkostemp(Buf.data(), O_CLOEXEC);
    if (Fd < 0)
        RaiseCreateError(P.Target);
    if (Rights >= 0)
        Mode = static_cast<mode_t>(Rights) & 07777;
    if (::fchmod(Fd, Mode) != 0 && Rights >= 0) {
        // Asked-for rights are a promise (e.g. a private file); otherwise
        // mkstemp's 0600 is kept, which is safe.
        ::close(Fd);
        ::unlink(Buf.data());
        RaiseCreateError(P.Target);
    }
    P.Handle = Fd;
    P.TempName = Buf.data();
    return P;
}

TSafeFileStream::TSafeFileStream(const TPrepared& P) : TUniCodeFileStream(P.Handle, P.TempName), FTarget(P.Target) {}

TSafeFileStream::TSafeFileStream(const std::string& FileName, int Rights) : TSafeFileStream(Prepare(FileName, Rights)) {}

TSafeFileStream::~TSafeFileStream()
{
    if (!FCommitted)
        RemoveTemporary();
}

void TSafeFileStream::RemoveTemporary()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    if (!FDiscarded) {
        ::unlink(FileName().c_str());
        FDiscarded = true;
    }
}

int32_t TSafeFileStream::Write(const void* Buffer, int32_t Count)
{
    const int32_t Written = TUniCodeFileStream::Write(Buffer, Count);
    FUnsynced += Written;
#ifdef SYNC_FILE_RANGE_WRITE
    constexpr int64_t SyncStep = int64_t{8} << 20;
    if (FUnsynced >= SyncStep && !FCommitted && !FDiscarded) {
        // Only a start: a refusal changes nothing, Commit still flushes all.
        ::sync_file_range(FHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
        FUnsynced = 0;
    }
#endif
    return Written;
}

void TSafeFileStream::Commit()
{
    if (FCommitted)
        return;
    if (FDiscarded || FHandle < 0)
        throw EWriteError("Stream write error");
    if (::fsync(FHandle) != 0) {
        RemoveTemporary();
        throw EWriteError("Stream write error");
    }
    const int H = FHandle;
    FHandle = -1;
    if (::close(H) != 0) {
        RemoveTemporary();
        throw EWriteError("Stream write error");
    }
    if (::rename(FileName().c_str(), FTarget.c_str()) != 0) {
        RemoveTemporary();
        RaiseCreateError(FTarget);
    }
    FCommitted = true;
    SyncFolder(FolderOf(FTarget));
}

void TSafeFileStream::Discard()
{
    if (!FCommitted)
        RemoveTemporary();
}
