#pragma once
// The project container file (".kestproject"): a 316-byte header, then the
// data and info blocks of the entries in the order they were written, then
// the directory of all entries, 96 bytes each; little-endian and packed.
//
// The file is only ever appended to: a new entry's blocks go behind
// everything in the file, then a new directory, a flush to the disk, the
// header that points to the new directory, and another flush. Until the
// header is rewritten the file still reads as it did after the last
// completed write, so a crash or a failing disk during a save leaves the
// last completed save. Between BeginUpload and FinishUpload the directory
// and the header are written once, at FinishUpload. Readers go by the
// directory alone, so files whose blocks were written over an old directory
// read the same.
//
// A new file is written beside its target under a temporary name and takes
// the target's place at its first completed write; an old file of that name
// stays as it was until then.

#include <cstdint>
#include <memory>
#include <string>

#include "project/Unit_KestProjectDataHandler.h"

class TKestProjectDataHandler_File;

inline constexpr uint32_t KestProjectMagic = 0x2A43E199;
inline constexpr uint32_t KestProjectMagicOld = 0x2A43E198;
inline constexpr int32_t KestProjectHeaderSize = 316;
inline constexpr int32_t KestProjectIndexEntrySize = 96;

// "invalid kestproject sign!" for a wrong magic and "kestproject file is
// damaged" for a header, directory or block that does not fit the file.
class EKestProjectFileError : public Exception {
public:
    using Exception::Exception;
};

// A read-only window on a block of the container; reads go to the
// container's file at the block's offset (64-bit throughout).
class TKestProjectStream : public TStream {
public:
    TKestProjectStream(TKestProjectDataHandler_File* AHandler, int64_t AOffset, int64_t ASize)
        : FHandler(AHandler), FOffset(AOffset), FSize(ASize)
    {
    }
    int64_t GetSize() override { return FSize; }
    // Both raise "kestproject stream is read only".
    void SetSize(int64_t NewSize) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    // Fewer bytes (or 0) past the end of the block.
    int32_t Read(void* Buffer, int32_t Count) override;
    // Clamped to 0 .. size.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
    TKestProjectDataHandler_File* FHandler;
    int64_t FOffset;
    int64_t FSize;
    int64_t FPosition = 0;
};

class TKestProjectDataHandlerEntry_File : public TKestProjectDataHandlerEntry {
public:
    TKestProjectDataHandlerEntry_File(TKestProjectDataHandler_File* AHandler, int32_t AEntryId, int64_t AInfoOffset,
                                      int32_t AInfoSize, int64_t ADataOffset, int64_t ADataSize, int32_t ADataTypeId,
                                      const TUUID& AUUID);
    TStream* GetStream() override { return &FStream; }
    // Reads the info from the entry's info block only: a block shorter than
    // the info's size raises EReadError "Stream read error".
    void ReadInfo(TKestProjectDataHandlerEntryInfo& Info) override;

    int32_t EntryId;
    int64_t InfoOffset;
    int32_t InfoSize;
    int64_t DataOffset;
    int64_t DataSize;

private:
    TKestProjectStream FStream;
};

class TKestProjectDataHandler_File : public TKestProjectDataHandler {
public:
    // A new container for FileName (UTF-8) with the version, no entry yet.
    // It is written under a temporary name in the target's folder and
    // renamed over FileName at its first completed write; freed before
    // that, it is deleted and FileName is untouched.
    static std::unique_ptr<TKestProjectDataHandler_File> CreateNew(const std::string& FileName, int32_t Version);
    // An existing container, opened for reading and writing.
    static std::unique_ptr<TKestProjectDataHandler_File> Open(const std::string& FileName);
    // Takes the stream over (Stream is empty afterwards, also when the
    // header or directory is refused) and reads header and directory.
    static std::unique_ptr<TKestProjectDataHandler_File> CreateFromStream(std::unique_ptr<TStream>& Stream);

    ~TKestProjectDataHandler_File() override;

    TKestProjectDataHandlerEntry* AddEntry(TStream& Data, const TKestProjectDataHandlerEntryInfo& Info,
                                           int32_t DataTypeId) override;
    void BeginUpload() override;
    void FinishUpload() override;
    void AbandonUpload() override;
    int32_t GetCommittedEntryCount() const override { return FCommittedCount; }

    int32_t GetProjectVersion() const { return FProjectVersion; }
    int64_t GetDirectoryOffset() const { return FDirectoryOffset; }
    TStream* GetFileStream() const { return FStream.get(); }
    // The file-system name of the file the handler writes ("" for a
    // stream); for a new file the target, not the temporary name.
    const std::string& GetFileName() const { return FFileName; }

    // The 316 header bytes: magic, version, directory offset and count,
    // everything else zero.
    static void InitHeader(uint8_t (&Header)[KestProjectHeaderSize], int32_t Version);

private:
    explicit TKestProjectDataHandler_File(std::unique_ptr<TStream> AStream);
    void ReadHeaderAndDirectory();
    // Directory at the end of the file, flush, header, flush; then a new
    // file takes its target's place.
    void Commit();
    void WriteHeader();
    void SyncToDisk();

    std::unique_ptr<TStream> FStream;
    int64_t FDirectoryOffset = 0;
    int32_t FNextEntryId = 1;
    int32_t FProjectVersion = 0;
    int32_t FCommittedCount = 0;
    bool FUploading = false;
    std::string FFileName;
    // Set while a new file still waits under its temporary name.
    std::string FTemporaryName;
};
