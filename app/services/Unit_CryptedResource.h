#pragma once
// A container of named, typed files (texts, PNG pictures, XML) that the
// program accepts only with a valid RSA signature. It is an encrypted data
// file whose key tree lists the files ("file0", "file1", ... each with the
// string children "type" and "name", stored upper-cased and trimmed) and
// whose file table holds each file's bytes as a zlib stream, under the
// table name NAME.TYPE.
//
// The verifying public key and the two data-file passwords are settings
// (group "customization"), whose defaults are the program's own key and the
// empty passwords; a build for other containers changes the settings, not
// the code.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_CryptFile.h"
#include "foundation/containers/Unit_Stream.h"

// The settings of the container, registered at unit initialisation.
extern const char* const CryptedResourceSettingGroup;      // "customization"
extern const char* const CryptedResourceSettingModulus;    // "publickeymodulus"
extern const char* const CryptedResourceSettingExponent;   // "publickeyexponent"
extern const char* const CryptedResourceSettingPassword;   // "containerpassword"
extern const char* const CryptedResourceSettingFilesPassword; // "containerfilespassword"
// The program's public key: 1024 bits, as text least significant byte first.
extern const char* const CryptedResourceDefaultModulus;
extern const char* const CryptedResourceDefaultExponent;

struct TCryptedResourceKeys {
    std::string ModulusText;
    std::string ExponentText;
    std::string Password;
    std::string FilesPassword;
};

// The keys as the settings store holds them now (the defaults when it is gone).
TCryptedResourceKeys CurrentCryptedResourceKeys();

class TCryptedResource {
public:
    // An empty container for building in memory: root "root", no files.
    TCryptedResource();
    ~TCryptedResource();
    TCryptedResource(const TCryptedResource&) = delete;
    TCryptedResource& operator=(const TCryptedResource&) = delete;

    // Reads and verifies a container from the start of a seekable stream,
    // with the keys of the settings or the given ones. Raises the data
    // file's errors, ELoadPWError for a damaged file table and
    // Exception("invalid signature") when the signature is missing,
    // malformed or made with another key.
    static std::unique_ptr<TCryptedResource> CreateFromStream(TStream& Stream);
    static std::unique_ptr<TCryptedResource> CreateFromStream(TStream& Stream, const TCryptedResourceKeys& Keys);

    // Adds the bytes of Source from its position to its end as a file.
    void AddFile(const std::string& AType, const std::string& AName, TStream& Source);
    // Decompresses the first file of that type and name into Dest
    // (appending) and sets Dest to position 0; false when there is none.
    // A damaged zlib stream raises ECompressionError.
    bool ExtractFile(const std::string& AType, const std::string& AName, TStream& Dest);

    // The signature block for the verifier: zeroed, then filled from the
    // hexadecimal digits of SignatureText (others dropped), a pair a byte.
    void GetSignatureBlock(std::vector<uint8_t>& Block) const;

    std::unique_ptr<TDataFile> DataFile;
    std::unique_ptr<TBinaryFileList> Files;
    std::string SignatureText;
};
