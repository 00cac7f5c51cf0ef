/*
 * Saves and loads a tree of named, typed values as an encrypted data file, with optional attached
 * files and an RSA signature. SaveToStream writes a provisional header, the encrypted payload
 * (chunk table, then values), the attached files, their table and the signature text, then goes
 * back to complete the header. LoadFromStream decrypts and checks the payload and rebuilds the
 * tree; attached files are read separately with their own key. Offsets of the regions count from
 * where the header begins, so a data file may start anywhere in a stream.
 */
#include "app/services/Unit_CryptFile.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_UniCode.h"

namespace {

const char* const MsgInvalidFileFormat = "Invalid file format";
// Also used for control flow: ReadFileTable and ReadTableFile recognise a failed decryption by
// comparing this text, so DecryptDataFileRegion has to raise exactly this one.
const char* const MsgEncryptionError = "encryption error";
const char* const MsgChecksumError = "checksum error";
const char* const MsgInvalidStructure = "Invalid data file structure";

// The AES block size in bytes. The region format uses it too: the last byte of the last block,
// index 15, holds a count.
constexpr size_t BlockSize = 16;

// Frees the cipher context on every way out, exceptions included. It must not be copied, since
// both copies would free the same context. Ctx is null when the allocation failed, which
// CryptBlocks tests.
struct TCipherContext {
    EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
    ~TCipherContext() { EVP_CIPHER_CTX_free(Ctx); }
};

// Every 16-byte block on its own (ECB), no padding of the cipher's.
void CryptBlocks(const TDataFileKey& Key, bool Encrypt, const uint8_t* Source, uint8_t* Dest, size_t Count)
{
    if (Count == 0)
        return;
    TCipherContext C;
    if (C.Ctx == nullptr)
        throw EOutOfMemory("Out of memory");
    // With the cipher's padding off, each update gives back as many bytes as it was given, on
    // decryption too, and no final call is needed. Count must be a multiple of 16, or the length
    // test in the loop fails.
    bool Ok = EVP_CipherInit_ex(C.Ctx, EVP_aes_128_ecb(), nullptr, Key.data(), nullptr, Encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(C.Ctx, 0) == 1;
    // A slice has 1 << 24 = 16777216 bytes, a multiple of 16, so every slice ends on a block
    // boundary; a region of 40 MB takes three.
    size_t Done = 0;
    while (Ok && Done < Count) {
        // EVP counts in int; go in slices well below that.
        size_t Piece = std::min<size_t>(Count - Done, size_t(1) << 24);
        int OutLen = 0;
        Ok = EVP_CipherUpdate(C.Ctx, Dest + Done, &OutLen, Source + Done, static_cast<int>(Piece)) == 1 &&
             static_cast<size_t>(OutLen) == Piece;
        Done += Piece;
    }
    if (!Ok) {
        // OpenSSL keeps errors in a queue per thread. It is emptied so that later OpenSSL calls on
        // this thread do not find this failure there.
        ERR_clear_error();
        throw Exception("AES cipher failure");
    }
}

// Bytes present in Stream from Origin on.
int64_t BytesFrom(TStream& Stream, int64_t Origin)
{
    int64_t Size = Stream.GetSize();
    return Size > Origin ? Size - Origin : 0;
}

// Reads an encrypted region of Count bytes at Origin + Offset after
// checking that it lies inside the stream and holds one block at least.
std::vector<uint8_t> ReadRegion(TStream& Stream, int64_t Origin, int64_t Offset, int64_t Count)
{
    // Offset is compared with the available bytes before it is subtracted from them, so the
    // difference is never negative, and no sum of Offset and Count is formed that could overflow.
    if (Offset < 0 || Count < static_cast<int64_t>(BlockSize) || Offset > BytesFrom(Stream, Origin) ||
        Count > BytesFrom(Stream, Origin) - Offset)
        throw Exception(MsgInvalidFileFormat);
    // Only whole blocks take part.
    Count -= Count % static_cast<int64_t>(BlockSize);
    // A Count of 37 has become 32 here; the test above made sure that at least one block remains.
    std::vector<uint8_t> Region(static_cast<size_t>(Count));
    Stream.SetPosition(Origin + Offset);
    Stream.ReadBuffer(Region.data(), Count);
    return Region;
}

// Reads the header at the current position and hands that position back as Origin, which is needed
// to place every offset in the header. Only the length is checked here; the offsets and sizes are
// checked when they are used.
TDataFileHeader ReadHeader(TStream& Stream, int64_t& Origin)
{
    Origin = Stream.GetPosition();
    if (BytesFrom(Stream, Origin) < DataFileHeaderSize)
        throw Exception(MsgInvalidFileFormat);
    TDataFileHeader Header;
    Stream.ReadBuffer(&Header, sizeof(Header));
    return Header;
}

// The region written is 1 to 16 bytes longer than Count, so callers take the stored size from the
// stream position afterwards.
void WriteRegion(TStream& Stream, const TDataFileKey& Key, const void* Data, size_t Count)
{
    std::vector<uint8_t> Encrypted = EncryptDataFileRegion(Key, Data, Count);
    Stream.WriteBuffer(Encrypted.data(), static_cast<int64_t>(Encrypted.size()));
}

// Narrows a size or offset to the 32-bit fields of the file and raises instead of cutting off high
// bits.
uint32_t CheckedSize32(uint64_t Value)
{
    if (Value > 0xFFFFFFFFull)
        throw Exception("data file too large");
    return static_cast<uint32_t>(Value);
}

// The whole of Source from position 0.
std::vector<uint8_t> StreamBytes(TStream& Source)
{
    int64_t Size = Source.GetSize();
    // Checked before the buffer is allocated; a negative size counts as empty.
    CheckedSize32(static_cast<uint64_t>(std::max<int64_t>(Size, 0)));
    std::vector<uint8_t> Bytes(static_cast<size_t>(std::max<int64_t>(Size, 0)));
    Source.SetPosition(0);
    Source.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    return Bytes;
}

// The decrypted and checked file table, as records.
std::vector<TDataFileBinaryTableEntry> ReadFileTable(TStream& Stream, const TDataFileKey& Key,
                                                     TDataFileHeader& Header, int64_t& Origin)
{
    // Header and Origin go back to the caller, because the offsets in the table entries count from
    // Origin as well.
    Header = ReadHeader(Stream, Origin);
    std::vector<uint8_t> Region = ReadRegion(Stream, Origin, Header.FileTableOffset, Header.FileTableSize);
    std::vector<uint8_t> Plain;
    try {
        Plain = DecryptDataFileRegion(Key, Region.data(), Region.size());
    } catch (const Exception& E) {
        // With a wrong key the last decrypted byte can be anything, and 240 of its 256 values
        // exceed 15 and raise this error. It is raised again as ELoadPWError, so that a caller can
        // tell it from a malformed file, whose exception passes on unchanged.
        if (std::strcmp(E.what(), MsgEncryptionError) == 0)
            throw ELoadPWError(MsgEncryptionError);
        throw;
    }
    // Catches a wrong key that got past the last-byte test. The product is formed in 64 bits and
    // cannot overflow, and the equality makes sure that the allocation and the copy below match
    // the decrypted data.
    if (static_cast<uint64_t>(Plain.size()) != static_cast<uint64_t>(Header.FileCount) * sizeof(TDataFileBinaryTableEntry))
        throw ELoadPWError(MsgEncryptionError);
    if (std::memcmp(MD5Digest(Plain.data(), Plain.size()).data(), Header.FileTableDigest, 16) != 0)
        throw ELoadPWError(MsgChecksumError);
    std::vector<TDataFileBinaryTableEntry> Entries(Header.FileCount);
    if (!Plain.empty())
        std::memcpy(Entries.data(), Plain.data(), Plain.size());
    return Entries;
}

std::vector<uint8_t> ReadTableFile(TStream& Stream, const TDataFileKey& Key, int64_t Origin,
                                   const TDataFileBinaryTableEntry& Entry)
{
    // Offset is signed in the entry; ReadRegion refuses a negative one.
    std::vector<uint8_t> Region = ReadRegion(Stream, Origin, Entry.Offset, Entry.EncryptedSize);
    std::vector<uint8_t> Plain;
    try {
        Plain = DecryptDataFileRegion(Key, Region.data(), Region.size());
    } catch (const Exception& E) {
        if (std::strcmp(E.what(), MsgEncryptionError) == 0)
            throw ELoadPWError(MsgEncryptionError);
        throw;
    }
    // The table records the plain size; a file that decrypts to another
    // length is damaged.
    if (Plain.size() != Entry.PlainSize)
        throw ELoadPWError(MsgEncryptionError);
    return Plain;
}

// The name ends at the first zero byte, or after 255 bytes when there is none.
std::string TableEntryName(const TDataFileBinaryTableEntry& Entry)
{
    size_t Len = 0;
    while (Len < 255 && Entry.Name[Len] != 0)
        ++Len;
    return std::string(reinterpret_cast<const char*>(Entry.Name), Len);
}

// ---- RSA helpers ----

BIGNUM* BignumFromLittleEndian(const std::vector<uint8_t>& Bytes)
{
    // The key texts hold the least significant byte first, while BN_bin2bn expects the most
    // significant byte first. The caller frees the number.
    std::vector<uint8_t> Big(Bytes.rbegin(), Bytes.rend());
    return BN_bin2bn(Big.data(), static_cast<int>(Big.size()), nullptr);
}

// The reverse of BignumFromLittleEndian, as hex text: 258 is 01 02 with the high byte first and
// becomes "0201".
std::string BignumToText(const BIGNUM* N)
{
    std::vector<uint8_t> Big(static_cast<size_t>(BN_num_bytes(N)));
    BN_bn2bin(N, Big.data());
    std::reverse(Big.begin(), Big.end());
    return BytesToHexText(Big.data(), Big.size());
}

std::string KeyNumberText(void* Key, const char* Param)
{
    // Starts as null so that OpenSSL allocates the number, which is then freed here.
    BIGNUM* N = nullptr;
    if (EVP_PKEY_get_bn_param(static_cast<EVP_PKEY*>(Key), Param, &N) != 1) {
        ERR_clear_error();
        throw ERSAKeyError("RSA key has no public part");
    }
    std::string Text = BignumToText(N);
    BN_free(N);
    return Text;
}

int HexDigitValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

} // namespace

// ---- primitives ----

TMD5Digest MD5Digest(const void* Data, size_t Count)
{
    TMD5Digest Digest{};
    unsigned int Len = 0;
    // An empty input may come with a null Data, as from an empty vector; the digest then gets a
    // valid address and the length 0.
    static const uint8_t Empty = 0;
    if (EVP_Digest(Count ? Data : &Empty, Count, Digest.data(), &Len, EVP_md5(), nullptr) != 1 || Len != 16) {
        ERR_clear_error();
        throw Exception("MD5 digest failure");
    }
    return Digest;
}

// The digest's 16 bytes are just the length of an AES-128 key. Deriving the key in any other way
// would make existing files unreadable.
TDataFileKey DataFileKeyFromPassword(const std::string& Password)
{
    return MD5Digest(Password.data(), Password.size());
}

// Adds one block that carries the remaining bytes and, in its last byte, their number. 20 bytes
// become 32 with a 4 at index 31; 16 bytes also become 32, with a 0 there; no bytes at all give
// one block.
std::vector<uint8_t> EncryptDataFileRegion(const TDataFileKey& Key, const void* Data, size_t Count)
{
    size_t Full = Count / BlockSize * BlockSize;
    size_t Rest = Count % BlockSize;
    // Zero-filled, so the gap between the last data byte and the count is zero. At most 15 bytes
    // remain for the last block, so the count never overwrites data.
    std::vector<uint8_t> Plain(Full + BlockSize, 0);
    if (Count)
        std::memcpy(Plain.data(), Data, Count);
    Plain[Full + 15] = static_cast<uint8_t>(Rest);
    std::vector<uint8_t> Out(Plain.size());
    CryptBlocks(Key, true, Plain.data(), Out.data(), Plain.size());
    return Out;
}

// Undoes EncryptDataFileRegion: 32 bytes whose last plain byte is 4 give (2 - 1) * 16 + 4 = 20.
// Bytes after the last whole block are ignored.
std::vector<uint8_t> DecryptDataFileRegion(const TDataFileKey& Key, const void* Data, size_t Count)
{
    size_t Blocks = Count / BlockSize;
    if (Blocks == 0)
        throw Exception(MsgInvalidFileFormat);
    std::vector<uint8_t> Plain(Blocks * BlockSize);
    CryptBlocks(Key, false, static_cast<const uint8_t*>(Data), Plain.data(), Plain.size());
    uint8_t Rest = Plain.back();
    // Encryption never writes a count above 15, so a larger one means a wrong key or damaged data.
    if (Rest > 15)
        throw Exception(MsgEncryptionError);
    Plain.resize((Blocks - 1) * BlockSize + Rest);
    return Plain;
}

// An odd length or a character that is no hex digit gives false and an empty Bytes. An empty text
// gives true with no bytes, so a caller that needs content must test for that itself.
bool HexTextToBytes(const std::string& Text, std::vector<uint8_t>& Bytes)
{
    Bytes.clear();
    if (Text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < Text.size(); i += 2) {
        int Hi = HexDigitValue(Text[i]);
        int Lo = HexDigitValue(Text[i + 1]);
        if (Hi < 0 || Lo < 0) {
            Bytes.clear();
            return false;
        }
        Bytes.push_back(static_cast<uint8_t>(Hi * 16 + Lo));
    }
    return true;
}

std::string BytesToHexText(const uint8_t* Bytes, size_t Count)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string Text;
    Text.reserve(Count * 2);
    for (size_t i = 0; i < Count; ++i) {
        Text.push_back(Digits[Bytes[i] >> 4]);
        Text.push_back(Digits[Bytes[i] & 15]);
    }
    return Text;
}

// ---- RSA ----

TRSASigner::TRSASigner(const std::string& PrivateKeyPEM) : FKey(nullptr)
{
    // The BIO reads from the string's own memory without a copy; it is freed before the
    // constructor ends, so the text need not live longer than the call.
    BIO* Bio = BIO_new_mem_buf(PrivateKeyPEM.data(), static_cast<int>(PrivateKeyPEM.size()));
    EVP_PKEY* Key = Bio ? PEM_read_bio_PrivateKey(Bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(Bio);
    // A readable key of another kind than RSA is refused as well. The free accepts the null of a
    // key that could not be read.
    if (Key == nullptr || !EVP_PKEY_is_a(Key, "RSA")) {
        EVP_PKEY_free(Key);
        ERR_clear_error();
        throw ERSAKeyError("invalid RSA private key");
    }
    FKey = Key;
}

TRSASigner::~TRSASigner()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(FKey));
}

// Signs the MD5 digest of Message and answers hex text of a fixed length, two digits for each byte
// of the modulus: 512 characters for a 2048-bit key.
std::string TRSASigner::SignToText(const void* Message, size_t Count) const
{
    TMD5Digest Digest = MD5Digest(Message, Count);
    EVP_PKEY_CTX* Ctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(FKey), nullptr);
    std::vector<uint8_t> Signature(static_cast<size_t>(EVP_PKEY_get_size(static_cast<EVP_PKEY*>(FKey))));
    size_t SigLen = Signature.size();
    // No signature digest is set, so the digest is padded as it is (block
    // type 1) without an algorithm prefix.
    bool Ok = Ctx != nullptr && EVP_PKEY_sign_init(Ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(Ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_sign(Ctx, Signature.data(), &SigLen, Digest.data(), Digest.size()) == 1;
    EVP_PKEY_CTX_free(Ctx);
    if (!Ok) {
        ERR_clear_error();
        throw ERSAKeyError("RSA signing failed");
    }
    // Left-pad to the modulus size, then least significant byte first.
    Signature.resize(SigLen);
    // After the reversal the most significant end is at the back, so the zeros that resize appends
    // there are the left-padding.
    std::reverse(Signature.begin(), Signature.end());
    Signature.resize(static_cast<size_t>(EVP_PKEY_get_size(static_cast<EVP_PKEY*>(FKey))), 0);
    return BytesToHexText(Signature.data(), Signature.size());
}

// This text and that of PublicExponentText have the form and byte order that the constructor of
// TRSAVerifier takes.
std::string TRSASigner::PublicModulusText() const
{
    return KeyNumberText(FKey, OSSL_PKEY_PARAM_RSA_N);
}

std::string TRSASigner::PublicExponentText() const
{
    return KeyNumberText(FKey, OSSL_PKEY_PARAM_RSA_E);
}

TRSAVerifier::TRSAVerifier(const std::string& ModulusText, const std::string& ExponentText)
{
    std::vector<uint8_t> N, E;
    // Key texts that cannot be used raise nothing here; Verify answers false as long as FKey is
    // null.
    if (!HexTextToBytes(ModulusText, N) || !HexTextToBytes(ExponentText, E) || N.empty() || E.empty())
        return;
    BIGNUM* BN = BignumFromLittleEndian(N);
    BIGNUM* BE = BignumFromLittleEndian(E);
    OSSL_PARAM_BLD* Bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* Params = nullptr;
    EVP_PKEY_CTX* Ctx = nullptr;
    EVP_PKEY* Key = nullptr;
    // Each step runs only when the one before it succeeded. The pointers of steps not reached stay
    // null, which the frees below accept, so there is one clean-up for every outcome.
    if (BN && BE && Bld && OSSL_PARAM_BLD_push_BN(Bld, OSSL_PKEY_PARAM_RSA_N, BN) == 1 &&
        OSSL_PARAM_BLD_push_BN(Bld, OSSL_PKEY_PARAM_RSA_E, BE) == 1 &&
        (Params = OSSL_PARAM_BLD_to_param(Bld)) != nullptr &&
        (Ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) != nullptr && EVP_PKEY_fromdata_init(Ctx) == 1 &&
        EVP_PKEY_fromdata(Ctx, &Key, EVP_PKEY_PUBLIC_KEY, Params) == 1 && Key != nullptr) {
        int Size = EVP_PKEY_get_size(Key);
        if (Size > 0) {
            FKey = Key;
            FKeyBytes = static_cast<size_t>(Size);
            // FKey owns the key from here on; without this the clean-up would free it.
            Key = nullptr;
        }
    }
    // The two numbers are freed only now, because the parameter builder refers to them until
    // OSSL_PARAM_BLD_to_param has run.
    EVP_PKEY_free(Key);
    EVP_PKEY_CTX_free(Ctx);
    OSSL_PARAM_free(Params);
    OSSL_PARAM_BLD_free(Bld);
    BN_free(BN);
    BN_free(BE);
    ERR_clear_error();
}

TRSAVerifier::~TRSAVerifier()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(FKey));
}

bool TRSAVerifier::Verify(const void* Message, size_t Count) const
{
    if (FKey == nullptr || !OnGetSignature)
        return false;
    // The receiver gets a zeroed block of the modulus length to fill with the signature, least
    // significant byte first as SignToText writes it. A receiver that leaves another length makes
    // the check fail.
    std::vector<uint8_t> Block(FKeyBytes, 0);
    OnGetSignature(Block);
    if (Block.size() != FKeyBytes)
        return false;
    // OpenSSL expects the most significant byte first.
    std::reverse(Block.begin(), Block.end());
    TMD5Digest Digest = MD5Digest(Message, Count);
    EVP_PKEY_CTX* Ctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(FKey), nullptr);
    bool Ok = Ctx != nullptr && EVP_PKEY_verify_init(Ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(Ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_verify(Ctx, Block.data(), Block.size(), Digest.data(), Digest.size()) == 1;
    EVP_PKEY_CTX_free(Ctx);
    // A signature that does not match also leaves entries in the error queue, so it is emptied on
    // every outcome.
    ERR_clear_error();
    return Ok;
}

// ---- keys ----

std::string DataKeyNormalizedName(const std::string& Name)
{
    // Key names match without regard to ASCII case or to blanks and control characters at either
    // end: " Width " gives "WIDTH". The cast keeps UTF-8 bytes from counting as negative and being
    // trimmed.
    std::string S = UpperCaseASCII(Name);
    size_t B = 0, E = S.size();
    while (B < E && static_cast<uint8_t>(S[B]) <= 32)
        ++B;
    while (E > B && static_cast<uint8_t>(S[E - 1]) <= 32)
        --E;
    return S.substr(B, E - B);
}

TDataKey::TDataKey(const std::string& AName) : Name(AName)
{
    // Most keys have a handful of children: small pool blocks keep a large
    // tree from taking a full block per key.
    ChildMap.Heap()->SetBlockSize(8);
}

TDataKey::~TDataKey()
{
    // Frees the tree with a list instead of recursion, so a very deep tree cannot exhaust the call
    // stack. Each key passes its children to Pending before it is freed itself.
    std::vector<std::unique_ptr<TDataKey>> Pending = std::move(Children);
    while (!Pending.empty()) {
        std::unique_ptr<TDataKey> Key = std::move(Pending.back());
        Pending.pop_back();
        for (auto& Child : Key->Children)
            Pending.push_back(std::move(Child));
        // The moves leave null pointers behind. Without this the key's own destructor would put
        // them in its list and dereference one.
        Key->Children.clear();
    }
}

// A plain key, as AddKey makes it, holds no value, so the typed reads raise.
std::string TDataKey::AsString() const
{
    throw Exception("There is no string value!");
}

int32_t TDataKey::AsInteger() const
{
    throw Exception("There is no Integer value!");
}

double TDataKey::AsFloat() const
{
    throw Exception("There is no float value!");
}

TMemoryStream& TDataKey::AsStream()
{
    throw Exception("There is no stream value!");
}

// A plain key writes nothing. Any WriteData must write exactly DataSize() bytes, since
// SaveToStream works out the offsets of the values after it from that number.
void TDataKey::WriteData(TStream&) {}

// Children owns the keys and keeps their order, which is the order in the file; ChildMap only
// finds them by normalized name. Of two children whose names normalize alike, both are kept and
// saved, but a look-up by name answers just one.
TDataKey* TDataKey::AddChild(std::unique_ptr<TDataKey> Key)
{
    TDataKey* K = Key.get();
    Children.push_back(std::move(Key));
    ChildMap.SetValue(DataKeyNormalizedName(K->Name), K);
    return K;
}

TDataKey* TDataKey::AddKey(const std::string& AName)
{
    return AddChild(std::make_unique<TDataKey>(AName));
}

TDataKey* TDataKey::AddString(const std::string& AName, const std::string& Value)
{
    return AddChild(std::make_unique<TStringDataKey>(AName, Value));
}

TDataKey* TDataKey::AddInteger(const std::string& AName, int32_t Value)
{
    return AddChild(std::make_unique<TIntegerDataKey>(AName, Value));
}

TDataKey* TDataKey::AddFloat(const std::string& AName, double Value)
{
    return AddChild(std::make_unique<TFloatDataKey>(AName, Value));
}

TDataKey* TDataKey::AddStream(const std::string& AName, TStream& Source, int64_t Count)
{
    auto Key = std::make_unique<TStreamDataKey>(AName);
    // A Count of 0 must not reach CopyFrom, which takes it as the whole source; SaveToStream uses
    // it that way.
    if (Count > 0)
        Key->Value->CopyFrom(Source, Count);
    Key->Value->SetPosition(0);
    return AddChild(std::move(Key));
}

TDataKey* TDataKey::AddBuffer(const std::string& AName, const void* Buffer, int64_t Count)
{
    auto Key = std::make_unique<TStreamDataKey>(AName);
    if (Count > 0)
        Key->Value->WriteBuffer(Buffer, Count);
    Key->Value->SetPosition(0);
    return AddChild(std::move(Key));
}

// Looks among the direct children only. The key that is returned stays owned by this one.
TDataKey* TDataKey::GetKey(const std::string& AName) const
{
    TObject* Obj = nullptr;
    if (!ChildMap.TryGetValue(DataKeyNormalizedName(AName), Obj) || Obj == nullptr)
        throw Exception("key does not exist: " + AName);
    return static_cast<TDataKey*>(Obj);
}

bool TDataKey::HasKey(const std::string& AName) const
{
    TObject* Obj = nullptr;
    return ChildMap.TryGetValue(DataKeyNormalizedName(AName), Obj) && Obj != nullptr;
}

std::string TDataKey::ReadString(const std::string& AName) const
{
    return GetKey(AName)->AsString();
}

int32_t TDataKey::ReadInteger(const std::string& AName) const
{
    return GetKey(AName)->AsInteger();
}

double TDataKey::ReadFloat(const std::string& AName) const
{
    return GetKey(AName)->AsFloat();
}

TMemoryStream& TDataKey::ReadStream(const std::string& AName) const
{
    return GetKey(AName)->AsStream();
}

TDataKey* TDataKey::GetChild(int32_t Index) const
{
    if (Index < 0 || Index >= ChildCount())
        throw EListError(Format("List index (%d) out of bounds", Index));
    return Children[static_cast<size_t>(Index)].get();
}

void TStringDataKey::WriteData(TStream& Stream)
{
    // One byte more than the text, for the closing zero that LoadFromStream takes off again: "abc"
    // takes 4 bytes.
    Stream.WriteBuffer(Value.c_str(), static_cast<int64_t>(Value.size()) + 1);
}

void TIntegerDataKey::WriteData(TStream& Stream)
{
    uint32_t U = static_cast<uint32_t>(Value);
    // The bytes are set one by one, lowest first, so the file does not depend on the machine's
    // byte order: 0x01020304 is written as 04 03 02 01.
    uint8_t B[4] = {uint8_t(U), uint8_t(U >> 8), uint8_t(U >> 16), uint8_t(U >> 24)};
    Stream.WriteBuffer(B, 4);
}

void TFloatDataKey::WriteData(TStream& Stream)
{
    uint64_t U;
    std::memcpy(&U, &Value, 8);
    uint8_t B[8];
    for (int i = 0; i < 8; ++i)
        B[i] = static_cast<uint8_t>(U >> (8 * i));
    Stream.WriteBuffer(B, 8);
}

void TStreamDataKey::WriteData(TStream& Stream)
{
    // Memory and GetSize cover the whole stream whatever its position; the position ends at 0 so
    // that the next reader starts at the beginning.
    Value->SetPosition(0);
    Stream.WriteBuffer(Value->Memory(), Value->GetSize());
    Value->SetPosition(0);
}

// ---- files ----

TBinaryFileKey::~TBinaryFileKey()
{
    // A stream that is not owned belongs to whoever passed it in and must stay alive for as long
    // as the key is used.
    if (OwnsStream)
        delete Stream;
}

TBinaryFileKey* TBinaryFileList::Add(std::unique_ptr<TBinaryFileKey> Key)
{
    Items.push_back(std::move(Key));
    return Items.back().get();
}

TBinaryFileKey* TBinaryFileList::GetKey(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index (%d) out of bounds", Index));
    return Items[static_cast<size_t>(Index)].get();
}

// ---- the data file ----

TDataFile::TDataFile() : Root(std::make_unique<TDataKey>("root")) {}

TDataFile::~TDataFile() = default;

// Any failed check raises, and the half-built tree is freed with File. The signature is only
// handed back as text; comparing it is left to VerifySignature, which uses the digest kept from
// this load.
std::unique_ptr<TDataFile> TDataFile::LoadFromStream(TStream& Stream, const std::string& Password,
                                                     std::string& Signature)
{
    auto File = std::make_unique<TDataFile>();
    Signature.clear();

    int64_t Origin = 0;
    TDataFileHeader Header = ReadHeader(Stream, Origin);
    TDataFileKey Key = DataFileKeyFromPassword(Password);

    // The payload runs from the end of the header to PayloadEnd; a smaller value would give a
    // negative length.
    if (Header.PayloadEnd < DataFileHeaderSize)
        throw Exception(MsgInvalidFileFormat);
    std::vector<uint8_t> Region =
        ReadRegion(Stream, Origin, DataFileHeaderSize, int64_t(Header.PayloadEnd) - DataFileHeaderSize);
    std::vector<uint8_t> Plain = DecryptDataFileRegion(Key, Region.data(), Region.size());
    Region.clear();
    // PlainSize counts the header too, as SaveToStream writes it. A wrong password that passes the
    // last-byte test is caught here or by the digest below.
    if (static_cast<int64_t>(Plain.size()) != int64_t(Header.PlainSize) - DataFileHeaderSize)
        throw Exception(MsgEncryptionError);
    if (std::memcmp(MD5Digest(Plain.data(), Plain.size()).data(), Header.PayloadDigest, 16) != 0)
        throw Exception(MsgChecksumError);

    // The chunk table must hold at least the root and fit the payload.
    const uint64_t ChunkCount = Header.ChunkCount;
    // The count was widened to 64 bits, so the product cannot wrap and slip past the test.
    if (ChunkCount == 0 || ChunkCount * sizeof(TDataFileChunk) > Plain.size())
        throw Exception(MsgInvalidStructure);
    const uint8_t* Data = Plain.data() + ChunkCount * sizeof(TDataFileChunk);
    const uint64_t DataLen = Plain.size() - ChunkCount * sizeof(TDataFileChunk);

    // Builds one key, without its children, from the chunk at Index. The caller makes sure that
    // Index is below ChunkCount. The chunk is copied out with memcpy, so its alignment in the
    // buffer does not matter.
    auto MakeKey = [&](uint64_t Index) -> std::unique_ptr<TDataKey> {
        TDataFileChunk C;
        std::memcpy(&C, Plain.data() + Index * sizeof(TDataFileChunk), sizeof(C));
        // A name that fills the whole field has no closing zero.
        size_t NameLen = 0;
        while (NameLen < sizeof(C.Name) && C.Name[NameLen] != 0)
            ++NameLen;
        std::string Name(reinterpret_cast<const char*>(C.Name), NameLen);
        // Tested before the type is used as an index into Needed.
        if (C.DataType > 4)
            throw Exception("Invalid data type");
        // The least number of bytes each type reads, whatever its chunk says. An integer chunk
        // with DataSize 0 still reads 4 bytes, so the bounds test below uses a span of 4.
        static const uint32_t Needed[5] = {0, 0, 4, 8, 0};
        uint64_t Span = std::max<uint64_t>(C.DataSize, Needed[C.DataType]);
        if (uint64_t(C.DataOffset) + Span > DataLen)
            throw Exception(MsgInvalidStructure);
        const uint8_t* P = Data + C.DataOffset;
        switch (C.DataType) {
        case 1: {
            // Leaves out the closing zero; a size of 0 or 1 gives an empty text.
            size_t Len = C.DataSize > 1 ? C.DataSize - 1 : 0;
            return std::make_unique<TStringDataKey>(Name, std::string(reinterpret_cast<const char*>(P), Len));
        }
        case 2: {
            uint32_t U = uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
            return std::make_unique<TIntegerDataKey>(Name, static_cast<int32_t>(U));
        }
        case 3: {
            // Goes from the highest byte down, since the lowest is stored first.
            uint64_t U = 0;
            for (int i = 7; i >= 0; --i)
                U = U << 8 | P[i];
            double D;
            std::memcpy(&D, &U, 8);
            return std::make_unique<TFloatDataKey>(Name, D);
        }
        case 4: {
            auto K = std::make_unique<TStreamDataKey>(Name);
            if (C.DataSize)
                K->Value->WriteBuffer(P, C.DataSize);
            K->Value->SetPosition(0);
            return K;
        }
        default:
            return std::make_unique<TDataKey>(Name);
        }
    };
    auto ChildCountOf = [&](uint64_t Index) {
        uint32_t N;
        std::memcpy(&N, Plain.data() + Index * sizeof(TDataFileChunk) + offsetof(TDataFileChunk, ChildCount), 4);
        return N;
    };

    // Pre-order walk with an explicit stack of (key, children still to read):
    // every child consumes the next chunk, and no chunk past the table is used.
    File->Root = MakeKey(0);
    struct TOpen {
        TDataKey* Key;
        uint32_t Remaining;
    };
    // For a root with the children A and B, where A has a child A1, the chunks are root, A, A1, B.
    // The root opens with 2; chunk 1 is A and opens with 1; chunk 2 is A1, after which A is
    // closed; chunk 3 is B, and the root is closed.
    std::vector<TOpen> Open;
    if (ChildCountOf(0) > 0)
        Open.push_back({File->Root.get(), ChildCountOf(0)});
    uint64_t Next = 1;
    while (!Open.empty()) {
        if (Open.back().Remaining == 0) {
            Open.pop_back();
            continue;
        }
        if (Next >= ChunkCount)
            throw Exception(MsgInvalidStructure);
        // Counted down before the push below, after which Open.back() is the child and no longer
        // its parent.
        --Open.back().Remaining;
        TDataKey* Child = Open.back().Key->AddChild(MakeKey(Next));
        uint32_t N = ChildCountOf(Next);
        ++Next;
        if (N > 0)
            Open.push_back({Child, N});
    }

    std::memcpy(File->PayloadDigest.data(), Header.PayloadDigest, 16);

    if (Header.SignatureLength != 0) {
        int64_t Avail = BytesFrom(Stream, Origin);
        // The offset is tested first, so the subtraction for the length cannot go below zero.
        if (int64_t(Header.SignatureOffset) > Avail || int64_t(Header.SignatureLength) > Avail - Header.SignatureOffset)
            throw Exception(MsgInvalidFileFormat);
        std::string Text(Header.SignatureLength, '\0');
        Stream.SetPosition(Origin + Header.SignatureOffset);
        Stream.ReadBuffer(Text.data(), Header.SignatureLength);
        Signature = std::move(Text);
    }
    return File;
}

std::unique_ptr<TDataFile> TDataFile::LoadFromFile(const std::string& FileName, const std::string& Password,
                                                   std::string& Signature)
{
    TUniCodeFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    return LoadFromStream(Stream, Password, Signature);
}

// Writes from the current position on and needs a stream that can seek back to it. On success the
// position is behind the last byte written; after an exception the stream holds an incomplete data
// file.
void TDataFile::SaveToStream(TStream& Stream, const TBinaryFileList* Files, const std::string& Password,
                             const std::string& FilesPassword, const TRSASigner* Signer,
                             const TProgressCallback& Progress) const
{
    const int64_t Origin = Stream.GetPosition();

    // Chunks and values in pre-order.
    TMemoryStream Chunks, Values;
    uint64_t ChunkCount = 0;
    uint64_t Running = 0;
    std::vector<TDataKey*> Walk{Root.get()};
    while (!Walk.empty()) {
        TDataKey* K = Walk.back();
        Walk.pop_back();
        // A name may fill the field completely. A longer one raises, since cutting it would change
        // the name under which the key is found after loading.
        if (K->Name.size() > sizeof(TDataFileChunk::Name))
            throw Exception("key name too long: " + K->Name);
        TDataFileChunk C;
        std::memset(&C, 0, sizeof(C));
        std::memcpy(C.Name, K->Name.data(), K->Name.size());
        C.DataType = K->DataType();
        C.ChildCount = CheckedSize32(K->Children.size());
        // Counts from the start of the values, behind the chunk table. A text "abc" at offset 0
        // takes 4 bytes, so the next value is at 4.
        C.DataOffset = CheckedSize32(Running);
        C.DataSize = K->DataSize();
        Running += C.DataSize;
        Chunks.WriteBuffer(&C, sizeof(C));
        K->WriteData(Values);
        ++ChunkCount;
        // Pushed last child first, so that the first child is taken from the stack next. This
        // gives the pre-order that LoadFromStream depends on.
        for (auto It = K->Children.rbegin(); It != K->Children.rend(); ++It)
            Walk.push_back(It->get());
    }
    // Appends all the values behind the chunk table; the two together are the payload.
    Chunks.CopyFrom(Values, 0);
    const std::vector<uint8_t>& Plain = Chunks.Data();

    TDataFileHeader Header;
    std::memset(&Header, 0, sizeof(Header));
    std::memcpy(Header.Sign, "tGDF", 4);
    Header.Version = 1;
    Header.PlainSize = CheckedSize32(Plain.size() + DataFileHeaderSize);
    Header.ChunkCount = CheckedSize32(ChunkCount);
    TMD5Digest PlainDigest = MD5Digest(Plain.data(), Plain.size());
    std::memcpy(Header.PayloadDigest, PlainDigest.data(), 16);
    // Reserves the header's place. PayloadEnd and the fields for the files and the signature are
    // known only later, so the header is written again at the end.
    Stream.WriteBuffer(&Header, sizeof(Header));

    WriteRegion(Stream, DataFileKeyFromPassword(Password), Plain.data(), Plain.size());
    Header.PayloadEnd = CheckedSize32(static_cast<uint64_t>(Stream.GetPosition() - Origin));

    // HasFilesPassword answers from this flag, without needing any key.
    if (!FilesPassword.empty())
        Header.Flags |= DataFileFlagFilesPassword;

    // Without a list the table fields stay zero, and LoadBinaryFileList raises for such a file. An
    // empty list still writes a table of one block and loads as an empty list.
    if (Files != nullptr) {
        TDataFileKey FilesKey = DataFileKeyFromPassword(FilesPassword);
        Header.FileCount = CheckedSize32(Files->Items.size());
        TMemoryStream Table;
        for (int32_t i = 0; i < Files->Count(); ++i) {
            const TBinaryFileKey* F = Files->GetKey(i);
            TDataFileBinaryTableEntry E;
            std::memset(&E, 0, sizeof(E));
            // A name is cut to 255 bytes, and the zeroed entry supplies the closing zero.
            // ExtractBinaryFile compares with the cut name.
            std::memcpy(E.Name, F->Name.data(), std::min<size_t>(F->Name.size(), 255));
            uint64_t Offset = static_cast<uint64_t>(Stream.GetPosition() - Origin);
            // The entry's Offset is a signed 32-bit field, so a file can start no later than byte
            // 2147483647.
            if (Offset > 0x7FFFFFFFull)
                throw Exception("data file too large");
            E.Offset = static_cast<int32_t>(Offset);
            E.Tag = F->Tag;
            // Takes the whole stream from position 0, wherever it stood, and leaves it at its end.
            std::vector<uint8_t> Bytes = StreamBytes(*F->Stream);
            E.PlainSize = CheckedSize32(Bytes.size());
            int64_t Before = Stream.GetPosition();
            WriteRegion(Stream, FilesKey, Bytes.data(), Bytes.size());
            E.EncryptedSize = CheckedSize32(static_cast<uint64_t>(Stream.GetPosition() - Before));
            Table.WriteBuffer(&E, sizeof(E));
            // Percent of the files done, cut to a whole number: with three files 33, 66 and 100.
            if (Progress)
                Progress(static_cast<int32_t>((int64_t(i) + 1) * 100 / Files->Count()), "");
        }
        // The table follows the files because its entries hold their offsets and encrypted sizes,
        // which are known only once they are written.
        Header.FileTableOffset = CheckedSize32(static_cast<uint64_t>(Stream.GetPosition() - Origin));
        TMD5Digest TableDigest = MD5Digest(Table.Memory(), static_cast<size_t>(Table.GetSize()));
        std::memcpy(Header.FileTableDigest, TableDigest.data(), 16);
        int64_t Before = Stream.GetPosition();
        WriteRegion(Stream, FilesKey, Table.Memory(), static_cast<size_t>(Table.GetSize()));
        Header.FileTableSize = CheckedSize32(static_cast<uint64_t>(Stream.GetPosition() - Before));
    }

    if (Signer != nullptr) {
        // The message signed is the 16-byte payload digest, which SignToText digests once more.
        // VerifySignature passes the same 16 bytes, so the two must change together.
        std::string Text = Signer->SignToText(PlainDigest.data(), PlainDigest.size());
        // Like every other offset, counted from the header.
        Header.SignatureOffset = CheckedSize32(static_cast<uint64_t>(Stream.GetPosition() - Origin));
        Header.SignatureLength = CheckedSize32(Text.size());
        Stream.WriteString(Text);
    }

    int64_t End = Stream.GetPosition();
    // Goes back to write the completed header, then returns to the end so that a caller can append
    // more.
    Stream.SetPosition(Origin);
    Stream.WriteBuffer(&Header, sizeof(Header));
    Stream.SetPosition(End);
}

void TDataFile::SaveToFile(const std::string& FileName, const TBinaryFileList* Files, const std::string& Password,
                           const std::string& FilesPassword, const TRSASigner* Signer,
                           const TProgressCallback& Progress) const
{
    TSafeFileStream Stream(FileName);
    SaveToStream(Stream, Files, Password, FilesPassword, Signer, Progress);
    // Reached only when everything was written; an exception from SaveToStream leaves the new file
    // uncommitted.
    Stream.Commit();
}

// Uses the digest remembered by LoadFromStream. Neither changing the tree nor saving it updates
// that digest, so the answer is about the data as it was loaded.
bool TDataFile::VerifySignature(const TRSAVerifier& Verifier) const
{
    return Verifier.Verify(PayloadDigest.data(), PayloadDigest.size());
}

// ---- file table routines ----

std::unique_ptr<TBinaryFileList> LoadBinaryFileList(TStream& Stream, const TDataFileKey& Key)
{
    TDataFileHeader Header;
    int64_t Origin = 0;
    // Key is that of the attached files, made from FilesPassword when saving, and not that of the
    // payload.
    std::vector<TDataFileBinaryTableEntry> Entries = ReadFileTable(Stream, Key, Header, Origin);
    auto List = std::make_unique<TBinaryFileList>();
    for (const TDataFileBinaryTableEntry& E : Entries) {
        std::vector<uint8_t> Plain = ReadTableFile(Stream, Key, Origin, E);
        auto Mem = std::make_unique<TMemoryStream>();
        if (!Plain.empty())
            Mem->WriteBuffer(Plain.data(), static_cast<int64_t>(Plain.size()));
        Mem->SetPosition(0);
        // The last argument makes the key own the memory stream, so Mem gives it up afterwards.
        List->Add(std::make_unique<TBinaryFileKey>(TableEntryName(E), Mem.get(), E.Tag, true));
        Mem.release();
    }
    return List;
}

std::unique_ptr<TBinaryFileList> LoadBinaryFileListFromFile(const std::string& FileName, const TDataFileKey& Key)
{
    TUniCodeFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    return LoadBinaryFileList(Stream, Key);
}

void ExtractBinaryFile(TStream& Stream, const TDataFileKey& Key, const std::string& FileName, TStream& Dest)
{
    TDataFileHeader Header;
    int64_t Origin = 0;
    std::vector<TDataFileBinaryTableEntry> Entries = ReadFileTable(Stream, Key, Header, Origin);
    bool Found = false;
    for (const TDataFileBinaryTableEntry& E : Entries) {
        // The comparison is exact, letter case included, unlike the names of data keys.
        if (TableEntryName(E) != FileName)
            continue;
        std::vector<uint8_t> Plain = ReadTableFile(Stream, Key, Origin, E);
        // Appends to what Dest already holds. When several entries bear the name, their contents
        // follow one another in table order.
        Dest.Seek(0, soEnd);
        Dest.WriteBuffer(Plain.data(), static_cast<int64_t>(Plain.size()));
        Found = true;
    }
    if (!Found)
        throw Exception("file " + FileName + " not found in container");
    Dest.SetPosition(0);
}

// Reads the header and nothing else; a file shorter than the header raises "Invalid file format".
bool HasFilesPassword(const std::string& FileName)
{
    TUniCodeFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    int64_t Origin = 0;
    TDataFileHeader Header = ReadHeader(Stream, Origin);
    return (Header.Flags & DataFileFlagFilesPassword) != 0;
}
