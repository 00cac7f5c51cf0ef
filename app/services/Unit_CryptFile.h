#pragma once
// The program's encrypted container format ("tGDF"): a tree of named, typed
// keys encrypted as one payload and protected by an MD5 checksum, an
// optional table of binary files encrypted under a second password, and an
// optional RSA signature of the payload kept as hexadecimal text.
//
// Layout (all integers little-endian, offsets from the first header byte):
// the 132-byte header; the encrypted payload (chunk table of 48-byte records
// in pre-order, then the value bytes of every key in the same order); the
// encrypted bytes of each file, then the encrypted file table (272-byte
// records); the signature text. Every region is encrypted on its own with
// AES-128 block by block (no chaining); a final block always follows the
// full blocks, holding the rest bytes, zeros and the rest count in byte 15.
//
// The reader takes every length, count and offset of the header and the
// tables as untrusted: each is checked against the bytes actually present
// before anything is read or allocated.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_ProgressCallback.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_StringObjMapRBTree.h"

using TMD5Digest = std::array<uint8_t, 16>;
// The 16-byte AES-128 key of a region: the MD5 digest of a password.
using TDataFileKey = std::array<uint8_t, 16>;

// MD5 (RFC 1321) of a byte range.
TMD5Digest MD5Digest(const void* Data, size_t Count);
// The key of a password: the MD5 digest of its bytes (of no bytes when empty).
TDataFileKey DataFileKeyFromPassword(const std::string& Password);

// A region's encrypted form: 16 * (n div 16 + 1) bytes.
std::vector<uint8_t> EncryptDataFileRegion(const TDataFileKey& Key, const void* Data, size_t Count);
// The plain bytes of an encrypted region of Count bytes (only the whole
// blocks are used). Raises Exception("Invalid file format") for a region
// shorter than one block and Exception("encryption error") for a final
// block whose count byte is above 15 (a wrong key or damage).
std::vector<uint8_t> DecryptDataFileRegion(const TDataFileKey& Key, const void* Data, size_t Count);

// ---- RSA signatures over a message (PKCS #1 v1.5, block type 1) ----
//
// The value padded and signed is the MD5 digest of the message, without a
// digest-algorithm prefix. Numbers as text (keys and signatures) are two
// hexadecimal digits per byte, least significant byte first.

// Raised for keys that cannot be read or used.
class ERSAKeyError : public Exception {
public:
    using Exception::Exception;
};

class TRSASigner {
public:
    // The private key in PEM form (PKCS #8 or the traditional RSA form).
    explicit TRSASigner(const std::string& PrivateKeyPEM);
    ~TRSASigner();
    TRSASigner(const TRSASigner&) = delete;
    TRSASigner& operator=(const TRSASigner&) = delete;

    // The signature of Message as text: upper-case digits, no separators.
    std::string SignToText(const void* Message, size_t Count) const;
    // The public half as text, as a verifier takes it.
    std::string PublicModulusText() const;
    std::string PublicExponentText() const;

private:
    void* FKey; // EVP_PKEY
};

class TRSAVerifier {
public:
    // Fills the signature block (already zeroed, one byte per byte of the
    // modulus, least significant first) with the signature to check.
    using TGetSignatureEvent = std::function<void(std::vector<uint8_t>& Block)>;

    // The key as text. A text that is no key does not raise here: every
    // verification with it then fails.
    TRSAVerifier(const std::string& ModulusText, const std::string& ExponentText);
    ~TRSAVerifier();
    TRSAVerifier(const TRSAVerifier&) = delete;
    TRSAVerifier& operator=(const TRSAVerifier&) = delete;

    // Bytes of the modulus (128 for a 1024-bit key), 0 when the key is unusable.
    size_t KeyBytes() const { return FKeyBytes; }
    // True when the signature delivered by OnGetSignature is a valid
    // signature of Message under the key.
    bool Verify(const void* Message, size_t Count) const;

    TGetSignatureEvent OnGetSignature;

private:
    void* FKey = nullptr; // EVP_PKEY
    size_t FKeyBytes = 0;
};

// Bytes from hexadecimal text, least significant byte first; false when the
// text is not an even number of hexadecimal digits.
bool HexTextToBytes(const std::string& Text, std::vector<uint8_t>& Bytes);
// Upper-case text of the bytes, in the order given.
std::string BytesToHexText(const uint8_t* Bytes, size_t Count);

// ---- keys ----

// The normalized name of a key: ASCII upper case, then trimmed of every
// leading and trailing character of code 32 or less.
std::string DataKeyNormalizedName(const std::string& Name);

class TStreamDataKey;

class TDataKey : public TObject {
public:
    explicit TDataKey(const std::string& AName);
    // Frees the whole subtree without recursion, so a deep tree read from a
    // damaged file cannot exhaust the stack.
    ~TDataKey() override;
    TDataKey(const TDataKey&) = delete;
    TDataKey& operator=(const TDataKey&) = delete;

    // The value accessors raise Exception("There is no string value!") and
    // so on for a key of another kind.
    virtual std::string AsString() const;
    virtual int32_t AsInteger() const;
    virtual double AsFloat() const;
    virtual TMemoryStream& AsStream();
    virtual uint32_t DataSize() const { return 0; }
    virtual uint32_t DataType() const { return 0; }
    virtual void WriteData(TStream& Stream);

    // Appends Key and maps its normalized name to it (a later child of the
    // same normalized name takes over the mapping; both stay children).
    TDataKey* AddChild(std::unique_ptr<TDataKey> Key);
    TDataKey* AddKey(const std::string& AName);
    TDataKey* AddString(const std::string& AName, const std::string& Value);
    TDataKey* AddInteger(const std::string& AName, int32_t Value);
    TDataKey* AddFloat(const std::string& AName, double Value);
    // Copies Count bytes of Source from its position (nothing for Count <= 0).
    TDataKey* AddStream(const std::string& AName, TStream& Source, int64_t Count);
    TDataKey* AddBuffer(const std::string& AName, const void* Buffer, int64_t Count);

    // Raises Exception("key does not exist: " + Name).
    TDataKey* GetKey(const std::string& AName) const;
    bool HasKey(const std::string& AName) const;
    std::string ReadString(const std::string& AName) const;
    int32_t ReadInteger(const std::string& AName) const;
    double ReadFloat(const std::string& AName) const;
    TMemoryStream& ReadStream(const std::string& AName) const;

    int32_t ChildCount() const { return static_cast<int32_t>(Children.size()); }
    // Raises EListError "List index (%d) out of bounds" outside 0..count-1.
    TDataKey* GetChild(int32_t Index) const;

    std::string Name;
    std::vector<std::unique_ptr<TDataKey>> Children;
    mutable TStringObjMapRBTree ChildMap; // normalized name -> child, not owning
};

class TStringDataKey : public TDataKey {
public:
    TStringDataKey(const std::string& AName, const std::string& AValue) : TDataKey(AName), Value(AValue) {}
    std::string AsString() const override { return Value; }
    uint32_t DataSize() const override { return static_cast<uint32_t>(Value.size() + 1); }
    uint32_t DataType() const override { return 1; }
    void WriteData(TStream& Stream) override;
    std::string Value;
};

class TIntegerDataKey : public TDataKey {
public:
    TIntegerDataKey(const std::string& AName, int32_t AValue) : TDataKey(AName), Value(AValue) {}
    int32_t AsInteger() const override { return Value; }
    uint32_t DataSize() const override { return 4; }
    uint32_t DataType() const override { return 2; }
    void WriteData(TStream& Stream) override;
    int32_t Value;
};

class TFloatDataKey : public TDataKey {
public:
    TFloatDataKey(const std::string& AName, double AValue) : TDataKey(AName), Value(AValue) {}
    double AsFloat() const override { return Value; }
    uint32_t DataSize() const override { return 8; }
    uint32_t DataType() const override { return 3; }
    void WriteData(TStream& Stream) override;
    double Value;
};

class TStreamDataKey : public TDataKey {
public:
    explicit TStreamDataKey(const std::string& AName) : TDataKey(AName), Value(std::make_unique<TMemoryStream>()) {}
    TMemoryStream& AsStream() override { return *Value; }
    uint32_t DataSize() const override { return static_cast<uint32_t>(Value->GetSize()); }
    uint32_t DataType() const override { return 4; }
    // The whole stream from position 0; the stream is left at position 0.
    void WriteData(TStream& Stream) override;
    std::unique_ptr<TMemoryStream> Value;
};

// ---- files ----

class TBinaryFileKey {
public:
    TBinaryFileKey(const std::string& AName, TStream* AStream, uint32_t ATag, bool AOwnsStream)
        : Name(AName), Stream(AStream), Tag(ATag), OwnsStream(AOwnsStream)
    {
    }
    ~TBinaryFileKey();
    TBinaryFileKey(const TBinaryFileKey&) = delete;
    TBinaryFileKey& operator=(const TBinaryFileKey&) = delete;

    std::string Name;
    TStream* Stream;
    uint32_t Tag;
    bool OwnsStream;
};

class TBinaryFileList {
public:
    TBinaryFileKey* Add(std::unique_ptr<TBinaryFileKey> Key);
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    // Raises EListError "List index (%d) out of bounds" outside 0..count-1.
    TBinaryFileKey* GetKey(int32_t Index) const;

    std::vector<std::unique_ptr<TBinaryFileKey>> Items;
};

// The file table cannot be decrypted or fails its checksum.
class ELoadPWError : public Exception {
public:
    using Exception::Exception;
};

// ---- the data file ----

#pragma pack(push, 1)
struct TDataFileHeader {
    char Sign[4];
    uint32_t Version;
    uint32_t Flags;
    uint32_t PayloadEnd;
    uint32_t PlainSize;
    uint32_t ChunkCount;
    uint8_t PayloadDigest[16];
    uint32_t FileTableOffset;
    uint32_t FileCount;
    uint32_t FileTableSize;
    uint8_t FileTableDigest[16];
    uint32_t SignatureOffset;
    uint32_t SignatureLength;
    uint32_t Reserved[14];
};

struct TDataFileChunk {
    uint8_t Name[32];
    uint32_t DataType;
    uint32_t ChildCount;
    uint32_t DataOffset;
    uint32_t DataSize;
};

struct TDataFileBinaryTableEntry {
    uint8_t Name[256];
    int32_t Offset;
    uint32_t Tag;
    uint32_t PlainSize;
    uint32_t EncryptedSize;
};
#pragma pack(pop)

static_assert(sizeof(TDataFileHeader) == 132);
static_assert(sizeof(TDataFileChunk) == 48);
static_assert(sizeof(TDataFileBinaryTableEntry) == 272);

constexpr uint32_t DataFileHeaderSize = 132;
constexpr uint32_t DataFileFlagFilesPassword = 1;

class TDataFile {
public:
    // An empty tree: a value-less root named "root".
    TDataFile();
    ~TDataFile();
    TDataFile(const TDataFile&) = delete;
    TDataFile& operator=(const TDataFile&) = delete;

    // Read a data file from the stream's position (or from the file, opened
    // for reading with writers denied). Signature receives the signature
    // text, empty when the file has none. Raises "encryption error" or
    // "checksum error" for a wrong password or a damaged payload,
    // "Invalid data type" for an unknown key type, "Invalid file format" for
    // regions that lie outside the bytes present, and
    // "Invalid data file structure" for tables that do not fit the payload.
    static std::unique_ptr<TDataFile> LoadFromStream(TStream& Stream, const std::string& Password,
                                                     std::string& Signature);
    static std::unique_ptr<TDataFile> LoadFromFile(const std::string& FileName, const std::string& Password,
                                                   std::string& Signature);

    // Files, Signer and Progress may be absent. Key names longer than the
    // chunk's 32 bytes are refused with Exception("key name too long: " + Name).
    void SaveToStream(TStream& Stream, const TBinaryFileList* Files, const std::string& Password,
                      const std::string& FilesPassword, const TRSASigner* Signer,
                      const TProgressCallback& Progress) const;
    // Writes into a temporary beside the file and replaces the file only
    // once the whole container is written (TSafeFileStream); a failure of
    // any kind leaves the old file as it was.
    void SaveToFile(const std::string& FileName, const TBinaryFileList* Files, const std::string& Password,
                    const std::string& FilesPassword, const TRSASigner* Signer,
                    const TProgressCallback& Progress) const;

    // Checks PayloadDigest against the signature the verifier delivers.
    bool VerifySignature(const TRSAVerifier& Verifier) const;

    std::unique_ptr<TDataKey> Root;
    TMD5Digest PayloadDigest{};
};

// ---- file table routines (Key: the files key, already derived) ----

// Every file of the data file at the stream's position.
std::unique_ptr<TBinaryFileList> LoadBinaryFileList(TStream& Stream, const TDataFileKey& Key);
std::unique_ptr<TBinaryFileList> LoadBinaryFileListFromFile(const std::string& FileName, const TDataFileKey& Key);
// Decrypts every file named exactly FileName into Dest (appending), then
// sets Dest to position 0; raises Exception("file " + FileName +
// " not found in container") when none is.
void ExtractBinaryFile(TStream& Stream, const TDataFileKey& Key, const std::string& FileName, TStream& Dest);
// Bit 0 of the header flags of the file.
bool HasFilesPassword(const std::string& FileName);
