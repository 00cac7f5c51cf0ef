#include "foundation/containers/Unit_TempFileStream.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "foundation/containers/Unit_Format.h"

namespace {

// Names are only a hint against collisions: the exclusive create decides.
// One generator per thread, so undo and export threads need no lock.
uint32_t RandomNameNumber()
{
    thread_local std::mt19937 gen{std::random_device{}()};
    return std::uniform_int_distribution<uint32_t>(0, 9999999)(gen);
}

std::string CandidateName(const std::string& Folder)
{
    return Folder + "quarvix" + IntToStr(RandomNameNumber()) + ".temp";
}

// Enough tries to pass any realistic crowd of leftover files; a folder that
// refuses this many names is full or broken, not unlucky.
constexpr int MaxNameTries = 100000;

} // namespace

std::string GetTempDirectory()
{
    const char* env = std::getenv("TMPDIR");
    std::string folder = (env != nullptr && *env != '\0') ? std::string(env) : std::string("/tmp");
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string GetTempFileName()
{
    const std::string folder = GetTempDirectory();
    std::string name;
    for (int i = 0; i < MaxNameTries; ++i) {
        name = CandidateName(folder);
        if (!UniCodeFileExists(name)) {
            return name;
        }
    }
    throw EFCreateError(Format("Unable to create file \"%s\"", name));
}

TTempFileStream::TCreated TTempFileStream::CreateExclusive()
{
    const std::string folder = GetTempDirectory();
    std::string name;
    std::string fsName;
    for (int i = 0; i < MaxNameTries; ++i) {
        name = CandidateName(folder);
        fsName = Utf8ToFileSystemName(name);
        int fd = ::open(fsName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return TCreated{fd, name, fsName};
        }
        if (errno != EEXIST && errno != EINTR) {
            break;
        }
    }
    throw EFCreateError(Format("Unable to create file \"%s\"", fsName));
}

TTempFileStream::TTempFileStream() : TTempFileStream(CreateExclusive()) {}

TTempFileStream::TTempFileStream(TCreated Created)
    : TUniCodeFileStream(Created.Handle, Created.FileSystemName), FTempFileName(std::move(Created.Utf8Name))
{
}

TTempFileStream::~TTempFileStream()
{
    // Close before deleting, as the file stream's own destructor would.
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    UniCodeDeleteFile(FTempFileName);
}
