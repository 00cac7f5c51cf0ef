/*
 * Stores a project in one file: a header at offset 0 names the directory, and entries and new
 * directories are appended behind what is there. Opening checks header and directory and registers
 * an entry per record. AddEntry appends data and info; Commit writes a directory, syncs it and
 * then rewrites the header, which is the step that makes new entries count. CreateNew builds the
 * file under a temporary name that the first commit renames. Entry streams and the writer share
 * one file stream, so each sets the position before it reads or writes.
 */
#include "project/Unit_KestProjectDataHandler_File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"

namespace {

const char* const cDamaged = "kestproject file is damaged";
const char* const cReadOnly = "kestproject stream is read only";
constexpr int64_t cMaxInt32 = std::numeric_limits<int32_t>::max();

template <typename T>
void Put(uint8_t* P, T V)
{
    // Record fields such as the int64 at offset 4 are not aligned, so they are copied and not
    // cast; the bytes are in the machine's own order.
    std::memcpy(P, &V, sizeof(T));
}
template <typename T>
T Get(const uint8_t* P)
{
    T V;
    std::memcpy(&V, P, sizeof(T));
    return V;
}

// Offset and size of a block lie inside a file of FileSize bytes.
bool BlockFits(int64_t Offset, int64_t Size, int64_t FileSize)
{
    // Size is compared with what is left, since Offset + Size could overflow. In a file of 120
    // bytes a block at 100 may have 20 bytes but not 21.
    return Offset >= 0 && Size >= 0 && Offset <= FileSize && Size <= FileSize - Offset;
}

// A file stream on a handle the handler created itself.
class TAdoptedFileStream : public TUniCodeFileStream {
public:
    TAdoptedFileStream(int AHandle, const std::string& AName) : TUniCodeFileStream(AHandle, AName) {}
};

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".".
std::string FolderOf(const std::string& Name)
{
    const size_t p = Name.rfind('/');
    if (p == std::string::npos)
        return ".";
    return p == 0 ? "/" : Name.substr(0, p);
}

// Makes a rename in the folder durable. Errors are ignored: the file is already under its name by
// then.
void SyncFolder(const std::string& Folder)
{
    const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// ---- TKestProjectStream ----

void TKestProjectStream::SetSize(int64_t)
{
    throw Exception(cReadOnly);
}

int32_t TKestProjectStream::Write(const void*, int32_t)
{
    throw Exception(cReadOnly);
}

int32_t TKestProjectStream::Read(void* Buffer, int32_t Count)
{
    // A negative Count reads nothing, and a read is cut at the block's end: size 100, position 90
    // and Count 20 give 10.
    int64_t n = std::max<int64_t>(Count, 0);
    if (FPosition + n > FSize)
        n = std::max<int64_t>(FSize - FPosition, 0);
    if (n <= 0)
        return 0;
    TStream* File = FHandler->GetFileStream();
    // Other entries and the writer move the shared file position, so it is set anew for this read.
    File->Seek(FOffset + FPosition, soBeginning);
    auto* P = static_cast<uint8_t*>(Buffer);
    int64_t Done = 0;
    while (Done < n) {
        const int32_t r = File->Read(P + Done, static_cast<int32_t>(n - Done));
        if (r <= 0)
            break;
        Done += r;
    }
    FPosition += Done;
    return static_cast<int32_t>(Done);
}

int64_t TKestProjectStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t p = FPosition;
    switch (Origin) {
    case soBeginning: p = Offset; break;
    case soCurrent: p = FPosition + Offset; break;
    case soEnd: p = FSize + Offset; break;
    }
    // The position stays within 0 and FSize: with FSize 100, -10 from the end gives 90 and 150
    // from the start gives 100.
    FPosition = std::clamp<int64_t>(p, 0, FSize);
    return FPosition;
}

// ---- TKestProjectDataHandlerEntry_File ----

TKestProjectDataHandlerEntry_File::TKestProjectDataHandlerEntry_File(TKestProjectDataHandler_File* AHandler,
                                                                     int32_t AEntryId, int64_t AInfoOffset,
                                                                     int32_t AInfoSize, int64_t ADataOffset,
                                                                     int64_t ADataSize, int32_t ADataTypeId,
                                                                     const TUUID& AUUID)
    : TKestProjectDataHandlerEntry(AHandler, ADataTypeId, AUUID), EntryId(AEntryId), InfoOffset(AInfoOffset),
      InfoSize(AInfoSize), DataOffset(ADataOffset), DataSize(ADataSize), FStream(AHandler, ADataOffset, ADataSize)
{
}

void TKestProjectDataHandlerEntry_File::ReadInfo(TKestProjectDataHandlerEntryInfo& Info)
{
    TKestProjectStream Block(static_cast<TKestProjectDataHandler_File*>(Handler), InfoOffset, InfoSize);
    Info.LoadFromStream(Block);
}

// ---- TKestProjectDataHandler_File ----

TKestProjectDataHandler_File::TKestProjectDataHandler_File(std::unique_ptr<TStream> AStream)
    : FStream(std::move(AStream))
{
    if (auto* F = dynamic_cast<TFileStream*>(FStream.get()))
        FFileName = F->FileName();
}

TKestProjectDataHandler_File::~TKestProjectDataHandler_File()
{
    if (!FTemporaryName.empty()) {
        // Never completed: the target keeps what it had.
        FStream.reset();
        ::unlink(FTemporaryName.c_str());
    }
}

void TKestProjectDataHandler_File::InitHeader(uint8_t (&Header)[KestProjectHeaderSize], int32_t Version)
{
    // The directory offset and count stay 0, so a new file reads as one with no entries.
    std::memset(Header, 0, sizeof(Header));
    Put<uint32_t>(Header + 0, KestProjectMagic);
    Put<int32_t>(Header + 4, Version);
}

std::unique_ptr<TKestProjectDataHandler_File> TKestProjectDataHandler_File::CreateFromStream(
    std::unique_ptr<TStream>& Stream)
{
    // The stream is moved out of the caller's pointer, which is empty afterwards even when reading
    // the file raises.
    std::unique_ptr<TKestProjectDataHandler_File> H(new TKestProjectDataHandler_File(std::move(Stream)));
    H->ReadHeaderAndDirectory();
    return H;
}

std::unique_ptr<TKestProjectDataHandler_File> TKestProjectDataHandler_File::Open(const std::string& FileName)
{
    std::unique_ptr<TStream> S = std::make_unique<TUniCodeFileStream>(FileName, fmOpenReadWrite);
    return CreateFromStream(S);
}

std::unique_ptr<TKestProjectDataHandler_File> TKestProjectDataHandler_File::CreateNew(const std::string& FileName,
                                                                                      int32_t Version)
{
    const std::string Target = Utf8ToFileSystemName(FileName);
    const std::string Folder = FolderOf(Target);
    const std::string Base = Target.substr(Target.rfind('/') == std::string::npos ? 0 : Target.rfind('/') + 1);
    // The temporary file lies in the target's folder, so the later rename stays on one file
    // system: "/data/a.kest" is written as "/data/.a.kest." plus six characters.
    std::string Temp = (Folder == "/" ? std::string("/") : Folder + "/") + "." + Base + ".XXXXXX";
    std::vector<char> Name(Temp.begin(), Temp.end());
    Name.push_back('\0');
    const int fd = ::mkostemp(Name.data(), O_CLOEXEC);
    if (fd < 0)
        throw EFCreateError(Format("Unable to create file \"%s\"", Target));
    Temp = Name.data();
    // The rights the file would have had if it had been created in place.
    struct stat St {};
    mode_t Rights;
    if (::stat(Target.c_str(), &St) == 0)
        Rights = St.st_mode & 07777;
    else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // 0644.
        const mode_t Mask = ::umask(0);
        ::umask(Mask);
        Rights = 0666 & ~Mask;
    }
    ::fchmod(fd, Rights);
    std::unique_ptr<TStream> S;
    try {
        S = std::make_unique<TAdoptedFileStream>(fd, Temp);
        uint8_t Header[KestProjectHeaderSize];
        InitHeader(Header, Version);
        S->WriteBuffer(Header, sizeof(Header));
        S->SetPosition(0);
    } catch (...) {
        // Until S exists the handle is this function's to close; after that the stream closes it.
        if (!S)
            ::close(fd);
        S.reset();
        ::unlink(Temp.c_str());
        throw;
    }
    std::unique_ptr<TKestProjectDataHandler_File> H(new TKestProjectDataHandler_File(std::move(S)));
    // Set before the header is read, so the destructor removes the temporary file if that raises.
    // FFileName then replaces the temporary name the constructor took from the stream.
    H->FTemporaryName = Temp;
    H->FFileName = Target;
    H->ReadHeaderAndDirectory();
    return H;
}

void TKestProjectDataHandler_File::ReadHeaderAndDirectory()
{
    FNextEntryId = 1;
    const int64_t FileSize = FStream->GetSize();
    if (FileSize < KestProjectHeaderSize)
        throw EKestProjectFileError(cDamaged);
    uint8_t Header[KestProjectHeaderSize];
    FStream->SetPosition(0);
    try {
        FStream->ReadBuffer(Header, sizeof(Header));
    } catch (const EReadError&) {
        throw EKestProjectFileError(cDamaged);
    }
    const uint32_t Magic = Get<uint32_t>(Header);
    if (Magic != KestProjectMagic && Magic != KestProjectMagicOld)
        throw EKestProjectFileError("invalid kestproject sign!");
    FProjectVersion = Get<int32_t>(Header + 4);
    FDirectoryOffset = Get<int64_t>(Header + 48);
    const int32_t Count = Get<int32_t>(Header + 56);
    if (Count < 0)
        throw EKestProjectFileError(cDamaged);
    if (Count == 0)
        return;
    const int64_t DirectorySize = static_cast<int64_t>(Count) * KestProjectIndexEntrySize;
    if (FDirectoryOffset < KestProjectHeaderSize || !BlockFits(FDirectoryOffset, DirectorySize, FileSize))
        throw EKestProjectFileError(cDamaged);
    // The count is bounded by the file's real size now.
    std::vector<uint8_t> Directory(static_cast<size_t>(DirectorySize));
    FStream->SetPosition(FDirectoryOffset);
    try {
        FStream->ReadBuffer(Directory.data(), DirectorySize);
    } catch (const EReadError&) {
        throw EKestProjectFileError(cDamaged);
    }
    for (int32_t i = 0; i < Count; ++i) {
        const uint8_t* R = Directory.data() + static_cast<size_t>(i) * KestProjectIndexEntrySize;
        const int32_t Id = Get<int32_t>(R + 0);
        const int64_t InfoOffset = Get<int64_t>(R + 4);
        const int64_t DataOffset = Get<int64_t>(R + 12);
        const int64_t DataSize = Get<int64_t>(R + 20);
        const int32_t TypeId = Get<int32_t>(R + 28);
        const int64_t InfoSize = Get<int64_t>(R + 32);
        // The entry streams take these ranges without a check of their own, so both are tested
        // here. InfoSize is also held to int32_t, as the entry keeps it in that type.
        if (InfoSize > cMaxInt32 || !BlockFits(InfoOffset, InfoSize, FileSize) ||
            !BlockFits(DataOffset, DataSize, FileSize))
            throw EKestProjectFileError(cDamaged);
        // A scene description is parsed as one text.
        if (TypeId == 1 && DataSize > cMaxInt32)
            throw EKestProjectFileError(cDamaged);
        TPlatformIndependentUUID U;
        std::memcpy(&U.D1, R + 40, 4);
        std::memcpy(&U.D2, R + 44, 2);
        std::memcpy(&U.D3, R + 46, 2);
        std::memcpy(U.D4, R + 48, 8);
        RegisterEntry(std::make_unique<TKestProjectDataHandlerEntry_File>(
            this, Id, InfoOffset, static_cast<int32_t>(InfoSize), DataOffset, DataSize, TypeId,
            TUUID::CreateFromUUID(U)));
    }
    FCommittedCount = Count;
}

TKestProjectDataHandlerEntry* TKestProjectDataHandler_File::AddEntry(TStream& Data,
                                                                     const TKestProjectDataHandlerEntryInfo& Info,
                                                                     int32_t DataTypeId)
{
    Data.SetPosition(0);
    TMemoryStream InfoBlock;
    // The info goes to memory first, so an info record that raises leaves the file untouched.
    Info.SaveToStream(InfoBlock);
    const int64_t DataSize = Data.GetSize();
    // Behind everything, never over the directory the header points to.
    const int64_t DataOffset = FStream->Seek(0, soEnd);
    // At most 1 MiB goes at a time: 2.5 MiB are copied as 1, 1 and 0.5. The lower limit of 1 keeps
    // the buffer non-empty for empty data.
    std::vector<uint8_t> Buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(DataSize, 1), 1 << 20)));
    int64_t Left = DataSize;
    while (Left > 0) {
        const int32_t Want = static_cast<int32_t>(std::min<int64_t>(Left, static_cast<int64_t>(Buffer.size())));
        Data.ReadBuffer(Buffer.data(), Want);
        FStream->WriteBuffer(Buffer.data(), Want);
        Left -= Want;
    }
    const int64_t InfoOffset = DataOffset + DataSize;
    FStream->WriteBuffer(InfoBlock.Memory(), InfoBlock.GetSize());
    auto* E = static_cast<TKestProjectDataHandlerEntry_File*>(RegisterEntry(
        std::make_unique<TKestProjectDataHandlerEntry_File>(this, FNextEntryId, InfoOffset,
                                                            static_cast<int32_t>(InfoBlock.GetSize()), DataOffset,
                                                            DataSize, DataTypeId, TUUID::CreateNew())));
    ++FNextEntryId;
    if (!FUploading) {
        try {
            Commit();
        } catch (...) {
            // If the directory or header could not be written, FCommittedCount holds the old count
            // and the new entry is freed; the bytes already appended stay in the file.
            TruncateEntries(FCommittedCount);
            throw;
        }
    }
    return E;
}

void TKestProjectDataHandler_File::BeginUpload()
{
    FUploading = true;
}

void TKestProjectDataHandler_File::FinishUpload()
{
    if (!FUploading)
        return;
    // FUploading is cleared only once this returns, so after a raise the upload still counts as
    // open until AbandonUpload or another FinishUpload ends it.
    Commit();
    FUploading = false;
}

void TKestProjectDataHandler_File::AbandonUpload()
{
    // Only the list shrinks: the abandoned bytes stay in the file, and later data is appended
    // behind them.
    FUploading = false;
    TruncateEntries(FCommittedCount);
}

void TKestProjectDataHandler_File::SyncToDisk()
{
    if (auto* H = dynamic_cast<THandleStream*>(FStream.get()))
        if (::fsync(H->Handle()) != 0)
            throw EWriteError("Stream write error");
}

void TKestProjectDataHandler_File::WriteHeader()
{
    uint8_t Header[KestProjectHeaderSize];
    // Built from zeros, so a file opened with KestProjectMagicOld carries KestProjectMagic from
    // its next commit on.
    InitHeader(Header, FProjectVersion);
    Put<int64_t>(Header + 48, FDirectoryOffset);
    Put<int32_t>(Header + 56, FCommittedCount);
    FStream->SetPosition(0);
    // One write of less than a sector at offset 0: it reaches the disk whole
    // or not at all.
    FStream->WriteBuffer(Header, sizeof(Header));
}

void TKestProjectDataHandler_File::Commit()
{
    const int32_t Count = GetEntryCount();
    int64_t Offset = 0;
    if (Count > 0) {
        // The new directory goes behind everything and the old one is left as it was: with 5000
        // bytes in the file, then 300 of data and 40 of info, it starts at 5340, and the header
        // names the old one until it is rewritten.
        Offset = FStream->Seek(0, soEnd);
        std::vector<uint8_t> Directory(static_cast<size_t>(Count) * KestProjectIndexEntrySize, 0);
        for (int32_t i = 0; i < Count; ++i) {
            auto* E = static_cast<TKestProjectDataHandlerEntry_File*>(GetEntry(i));
            uint8_t* R = Directory.data() + static_cast<size_t>(i) * KestProjectIndexEntrySize;
            Put<int32_t>(R + 0, E->EntryId);
            Put<int64_t>(R + 4, E->InfoOffset);
            Put<int64_t>(R + 12, E->DataOffset);
            Put<int64_t>(R + 20, E->DataSize);
            Put<int32_t>(R + 28, E->DataTypeId);
            Put<int64_t>(R + 32, E->InfoSize);
            std::memcpy(R + 40, E->UUID.Bytes(), 16);
        }
        FStream->WriteBuffer(Directory.data(), static_cast<int64_t>(Directory.size()));
    }
    // Data and directory have to be on disk before the header points to them; otherwise a crash
    // between the two could leave a header naming a directory that was not written.
    SyncToDisk();
    const int64_t OldOffset = FDirectoryOffset;
    const int32_t OldCount = FCommittedCount;
    // WriteHeader takes its values from these fields, so they change first and are put back if it
    // fails.
    FDirectoryOffset = Offset;
    FCommittedCount = Count;
    try {
        WriteHeader();
        SyncToDisk();
    } catch (...) {
        FDirectoryOffset = OldOffset;
        FCommittedCount = OldCount;
        throw;
    }
    // Set only for a file made by CreateNew and not yet renamed. The open stream goes on with the
    // same file under its new name, and clearing the temporary name keeps the destructor from
    // unlinking it.
    if (!FTemporaryName.empty()) {
        if (std::rename(FTemporaryName.c_str(), FFileName.c_str()) != 0)
            throw EFCreateError(Format("Unable to create file \"%s\"", FFileName));
        FTemporaryName.clear();
        SyncFolder(FolderOf(FFileName));
    }
}
