#pragma once
// A read/write stream on a new temporary file of its own, deleted when the
// stream is destroyed (undo states, slice files being converted).

#include <string>

#include "foundation/containers/Unit_UniCode.h"

// The user's temporary folder with a trailing "/": $TMPDIR when it is set
// and not empty, otherwise "/tmp/".
std::string GetTempDirectory();

// A full path of the form <temp folder>quarvix<number>.temp (number 0 to
// 9,999,999) that does not exist at the moment of the call; creates nothing.
// Callers that create the file must still create it exclusively.
std::string GetTempFileName();

class TTempFileStream : public TUniCodeFileStream {
public:
    // Creates a new, empty file under a free name of the GetTempFileName
    // form, exclusively and readable by the user only, so no other process
    // can slip a file or link in under that name. Raises EFCreateError
    // "Unable to create file "%s"" when the folder takes no new file.
    TTempFileStream();
    // Closes the file, then deletes it.
    ~TTempFileStream() override;

    TTempFileStream(const TTempFileStream&) = delete;
    TTempFileStream& operator=(const TTempFileStream&) = delete;

    // The UTF-8 full path of the temporary file.
    const std::string& TempFileName() const { return FTempFileName; }

private:
    struct TCreated {
        int Handle;
        std::string Utf8Name;
        std::string FileSystemName;
    };
    explicit TTempFileStream(TCreated Created);
    static TCreated CreateExclusive();

    std::string FTempFileName;
};
