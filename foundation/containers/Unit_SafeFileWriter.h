#pragma once
// Replacing a file without ever leaving a half-written one in its place.
//
// TSafeFileStream writes into a new file that it creates exclusively
// (mkstemp) in the target's own folder, so the final rename stays on one
// file system and is atomic. Commit flushes the file to the disk, closes it
// and renames it over the target; until then the target (when it exists)
// is untouched. A stream destroyed without Commit (a failed or abandoned
// write) deletes its file, so the old file stays as it was and no temporary
// file is left behind.

#include <string>

#include "foundation/containers/Unit_UniCode.h"

class TSafeFileStream : public TUniCodeFileStream {
public:
    // FileName is UTF-8. A target that is a symbolic link is replaced
    // through the link (the file it names gets the new content). The new
    // file gets the rights of the file it replaces, or 0666 less the umask
    // for a new one. Raises EFCreateError "Unable to create file "%s"" (the
    // target's file-system name) when the folder takes no new file, and
    // when the target exists but is no regular file or may not be written
    // by the user. Rights >= 0 gives the new file exactly these rights
    // instead (it is then refused when they cannot be set).
    explicit TSafeFileStream(const std::string& FileName, int Rights = -1);
    // Deletes the file when it was not committed.
    ~TSafeFileStream() override;

    TSafeFileStream(const TSafeFileStream&) = delete;
    TSafeFileStream& operator=(const TSafeFileStream&) = delete;

    // Flushes the file to the disk, closes it and moves it into the
    // target's place. Raises EWriteError "Stream write error" when the
    // flush or the close fails and EFCreateError "Unable to create file
    // "%s"" when the rename fails; in every failure the target keeps its
    // old content and the new file is deleted. The stream takes no further
    // writes afterwards. A second call does nothing.
    void Commit();
    // Closes and deletes the file now (also after a failed Commit); the
    // target is not touched. Nothing happens after a Commit.
    void Discard();

    // Passes the bytes on and, every few MiB, starts the disk write of what
    // is there without waiting for it, so the flush of Commit finds little
    // left to write.
    int32_t Write(const void* Buffer, int32_t Count) override;

    bool IsCommitted() const { return FCommitted; }
    // The file-system name of the file that Commit replaces.
    const std::string& TargetName() const { return FTarget; }
    // The file-system name of the file being written (FileName()).
    const std::string& TemporaryName() const { return FileName(); }

private:
    struct TPrepared {
        int Handle;
        std::string TempName;
        std::string Target;
    };
    explicit TSafeFileStream(const TPrepared& P);
    static TPrepared Prepare(const std::string& FileName, int Rights);
    static std::string ResolveTarget(const std::string& FileName);
    void RemoveTemporary();

private:
    std::string FTarget;
    bool FCommitted = false;
    bool FDiscarded = false;
    int64_t FUnsynced = 0;
};
