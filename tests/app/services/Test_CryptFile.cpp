// The encrypted data file: its bytes on disk, the keys of every kind, the
// file table, the signature, and the reader's refusal of damaged files.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "CryptTestKeys.h"
#include "app/services/Unit_CryptFile.h"

namespace {

// BytesToHexText yields upper-case digits, so the literals compared with this text must be upper
// case as well.
std::string Hex(const uint8_t* B, size_t N)
{
    return BytesToHexText(B, N);
}

// AES-128 decryption of one block by libcrypto directly, independent of the
// unit's region code.
std::vector<uint8_t> DecryptBlockDirect(const TDataFileKey& Key, const uint8_t* Block)
{
    EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
    // libcrypto may ask for room for the input plus one more block, so 32 bytes are reserved for a
    // 16-byte block; the resize below trims the result to what was written.
    std::vector<uint8_t> Out(32);
    int L1 = 0, L2 = 0;
    EVP_DecryptInit_ex(Ctx, EVP_aes_128_ecb(), nullptr, Key.data(), nullptr);
    // A region ends in its own count byte, not in PKCS padding. With padding left on, libcrypto
    // would hold the block back and refuse it in the final call.
    EVP_CIPHER_CTX_set_padding(Ctx, 0);
    EVP_DecryptUpdate(Ctx, Out.data(), &L1, Block, 16);
    EVP_DecryptFinal_ex(Ctx, Out.data() + L1, &L2);
    EVP_CIPHER_CTX_free(Ctx);
    Out.resize(static_cast<size_t>(L1 + L2));
    return Out;
}

// Writes F to memory and returns the bytes of the whole file. Mind the argument order: the
// password comes before the file list here, but after it in SaveToStream.
std::vector<uint8_t> Save(const TDataFile& F, const std::string& Password = "pw",
                          const TBinaryFileList* Files = nullptr, const std::string& FilesPassword = "",
                          const TRSASigner* Signer = nullptr, const TProgressCallback& Progress = {})
{
    TMemoryStream S;
    F.SaveToStream(S, Files, Password, FilesPassword, Signer, Progress);
    // Saving must leave the stream at its end, so a caller can go on writing behind the file. The
    // check is non-fatal because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(S.GetPosition(), S.GetSize());
    return S.Data();
}

// Exceptions from the reader pass through to the caller; LoadError depends on that. Signature may
// be null when the caller has no use for the text, while the reader itself needs a string to fill,
// hence the local one.
std::unique_ptr<TDataFile> Load(const std::vector<uint8_t>& Bytes, const std::string& Password = "pw",
                                std::string* Signature = nullptr)
{
    TMemoryStream S = BytesToStream(Bytes);
    std::string Sig;
    auto F = TDataFile::LoadFromStream(S, Password, Sig);
    if (Signature)
        *Signature = Sig;
    return F;
}

// Turns the outcome of a load into text, so that a table of cases can be compared line by line.
// Success gives "(loaded)", which differs from the messages expected here, so a damaged file that
// loads is reported as a mismatch.
std::string LoadError(const std::vector<uint8_t>& Bytes, const std::string& Password = "pw")
{
    try {
        Load(Bytes, Password);
    } catch (const std::exception& E) {
        return E.what();
    }
    return "(loaded)";
}

// A data file around a plain payload of our own making, with a correct
// digest and sizes, so that the structure checks behind them are reached.
std::vector<uint8_t> FileFromPlainPayload(const std::vector<uint8_t>& Plain, uint32_t ChunkCount,
                                          const std::string& Password = "pw")
{
    TDataFileKey Key = DataFileKeyFromPassword(Password);
    std::vector<uint8_t> Enc = EncryptDataFileRegion(Key, Plain.data(), Plain.size());
    // The zero fill leaves flags, file table and signature fields at 0, which the reader takes as
    // no files and no signature. The writes below set just the fields the payload needs.
    std::vector<uint8_t> File(132, 0);
    std::memcpy(File.data(), "tGDF", 4);
    WriteLE32(File, 4, 1);
    // The two sizes differ: this one is where the encrypted payload ends, the next is the header
    // plus the plain bytes. For a lone 48-byte root chunk they are 132 + 64 = 196 and 132 + 48 =
    // 180.
    WriteLE32(File, 12, static_cast<uint32_t>(132 + Enc.size()));
    WriteLE32(File, 16, static_cast<uint32_t>(132 + Plain.size()));
    WriteLE32(File, 20, ChunkCount);
    // The digest covers the plain bytes, so it can be checked only after decryption.
    TMD5Digest D = MD5Digest(Plain.data(), Plain.size());
    std::memcpy(File.data() + 24, D.data(), 16);
    File.insert(File.end(), Enc.begin(), Enc.end());
    return File;
}

// Adds one 48-byte record: 32 name bytes filled up with zeros, then four little-endian numbers.
// Append all records before any value bytes, because the data area starts right behind the last
// record. Nothing is checked here, so a caller can describe children or data that do not exist.
void AppendChunk(std::vector<uint8_t>& Plain, const std::string& Name, uint32_t Type, uint32_t Children,
                 uint32_t Offset, uint32_t Size)
{
    size_t At = Plain.size();
    Plain.resize(At + 48, 0);
    // A name of exactly 32 bytes fills the field and leaves no NUL; a longer one is cut.
    std::memcpy(Plain.data() + At, Name.data(), std::min<size_t>(Name.size(), 32));
    WriteLE32(Plain, At + 32, Type);
    WriteLE32(Plain, At + 36, Children);
    WriteLE32(Plain, At + 40, Offset);
    WriteLE32(Plain, At + 44, Size);
}

// Builds a verifier from the public half of KeyOf, as text. The verifier asks for the signature
// through its callback, which holds its own copy of the text and so does not depend on the
// caller's string.
std::unique_ptr<TRSAVerifier> MakeVerifierPtr(const TRSASigner& KeyOf, const std::string& SignatureText)
{
    auto V = std::make_unique<TRSAVerifier>(KeyOf.PublicModulusText(), KeyOf.PublicExponentText());
    V->OnGetSignature = [SignatureText](std::vector<uint8_t>& Block) {
        std::vector<uint8_t> B;
        // Text that is not valid hex leaves the block as the verifier passed it in. The double
        // bound lets a signature shorter or longer than the key be tried without writing past the
        // block.
        if (HexTextToBytes(SignatureText, B))
            for (size_t i = 0; i < B.size() && i < Block.size(); ++i)
                Block[i] = B[i];
    };
    return V;
}

bool VerifyWith(const TDataFile& F, const TRSASigner& KeyOf, const std::string& SignatureText)
{
    return F.VerifySignature(*MakeVerifierPtr(KeyOf, SignatureText));
}

} // namespace

// ---- primitives ----

TEST(CryptFilePrimitives, MD5KnownAnswers)
{
    EXPECT_EQ(Hex(MD5Digest("", 0).data(), 16), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Hex(MD5Digest("abc", 3).data(), 16), "900150983CD24FB0D6963F7D28E17F72");
    // The key is the plain MD5 digest of the password, so an empty password also gives a real key.
    // Several cases below save with "" and read with this key.
    EXPECT_EQ(DataFileKeyFromPassword(""), MD5Digest("", 0));
}

TEST(CryptFilePrimitives, AESBlockIsFIPS197AndNotChained)
{
    // FIPS 197, appendix C.1.
    TDataFileKey Key;
    // Key bytes 00 to 0F and plain bytes 00, 11, 22 up to FF; the last is 15 * 0x11 = 255, which
    // still fits a byte.
    for (int i = 0; i < 16; ++i)
        Key[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> Plain(32);
    for (int i = 0; i < 16; ++i)
        Plain[i] = Plain[16 + i] = static_cast<uint8_t>(i * 0x11);
    std::vector<uint8_t> Enc = EncryptDataFileRegion(Key, Plain.data(), Plain.size());
    // The 32 plain bytes fill two blocks, and a final block follows even when nothing is left
    // over: 16 * (32 / 16 + 1) = 48.
    ASSERT_EQ(Enc.size(), 48u);
    EXPECT_EQ(Hex(Enc.data(), 16), "69C4E0D86A7B0430D8CDB78070B4C55A");
    // Equal plain blocks give equal cipher blocks: no chaining.
    EXPECT_EQ(Hex(Enc.data() + 16, 16), "69C4E0D86A7B0430D8CDB78070B4C55A");
}

TEST(CryptFilePrimitives, FinalBlockHoldsRestAndCount)
{
    TDataFileKey Key = DataFileKeyFromPassword("k");
    // The sizes lie on and around block borders. 0, 16 and 48 leave no rest but still get a final
    // block; 15 is the largest rest; 100 gives six full blocks and a rest of 4, so 112 encrypted
    // bytes.
    for (size_t N : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(48), size_t(100)}) {
        SCOPED_TRACE(N);
        std::vector<uint8_t> Plain(N);
        for (size_t i = 0; i < N; ++i)
            Plain[i] = static_cast<uint8_t>(i * 7 + 1);
        std::vector<uint8_t> Enc = EncryptDataFileRegion(Key, Plain.data(), N);
        ASSERT_EQ(Enc.size(), 16 * (N / 16 + 1));
        std::vector<uint8_t> Last = DecryptBlockDirect(Key, Enc.data() + Enc.size() - 16);
        ASSERT_EQ(Last.size(), 16u);
        // Byte 15 holds the length of the rest and bytes 0 to 14 the rest itself, filled up with
        // zeros. For N = 100 the count is 4, bytes 0 to 3 are Plain[96] to Plain[99], and the
        // others are 0.
        EXPECT_EQ(Last[15], N % 16);
        for (size_t i = 0; i < 15; ++i)
            EXPECT_EQ(Last[i], i < N % 16 ? Plain[N / 16 * 16 + i] : 0) << i;
        EXPECT_EQ(DecryptDataFileRegion(Key, Enc.data(), Enc.size()), Plain);
    }
}

TEST(CryptFilePrimitives, DecryptRefusesShortRegionsAndBadCounts)
{
    TDataFileKey Key = DataFileKeyFromPassword("k");
    // One byte less than the smallest region, since even empty input encrypts to 16 bytes.
    uint8_t Short[15] = {};
    try {
        DecryptDataFileRegion(Key, Short, sizeof(Short));
        FAIL();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Invalid file format");
    }
    // A final block whose count byte is 16 or more.
    uint8_t Plain[16] = {};
    // Valid counts run from 0 to 15, because 16 left-over bytes would form a full block; 16 is
    // thus the first bad value. The block is encrypted with libcrypto directly, as
    // EncryptDataFileRegion would add a correct final block behind it.
    Plain[15] = 16;
    EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
    uint8_t Enc[32];
    int L = 0;
    EVP_EncryptInit_ex(Ctx, EVP_aes_128_ecb(), nullptr, Key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(Ctx, 0);
    EVP_EncryptUpdate(Ctx, Enc, &L, Plain, 16);
    EVP_CIPHER_CTX_free(Ctx);
    try {
        DecryptDataFileRegion(Key, Enc, 16);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "encryption error");
    }
}

// ---- the file layout ----

TEST(CryptFile, EmptyFileHasTheExactLayout)
{
    TDataFile F;
    std::vector<uint8_t> B = Save(F, "secret");
    // 132 header bytes, 48 for the root chunk and 16 for the final block make 196. PlainSize below
    // leaves out the final block: 132 + 48 = 180.
    ASSERT_EQ(B.size(), 196u);
    EXPECT_EQ(std::string(B.begin(), B.begin() + 4), "tGDF");
    EXPECT_EQ(ReadLE<uint32_t>(B, 4), 1u);      // Version
    EXPECT_EQ(ReadLE<uint32_t>(B, 8), 0u);      // Flags
    EXPECT_EQ(ReadLE<uint32_t>(B, 12), 196u);   // PayloadEnd
    EXPECT_EQ(ReadLE<uint32_t>(B, 16), 180u);   // PlainSize
    EXPECT_EQ(ReadLE<uint32_t>(B, 20), 1u);     // ChunkCount
    for (size_t Off = 40; Off < 132; ++Off)
        EXPECT_EQ(B[Off], 0) << "no file table, no signature, reserved zero at " << Off;

    // The payload: the root chunk alone, in three full blocks and a final
    // block holding only the count 0.
    std::vector<uint8_t> Plain = DecryptDataFileRegion(DataFileKeyFromPassword("secret"), B.data() + 132, 64);
    ASSERT_EQ(Plain.size(), 48u);
    EXPECT_EQ(DecryptBlockDirect(DataFileKeyFromPassword("secret"), B.data() + 132 + 48), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Plain.data())), "root");
    for (size_t i = 4; i < 32; ++i)
        EXPECT_EQ(Plain[i], 0);
    EXPECT_EQ(ReadLE<uint32_t>(Plain, 32), 0u);
    EXPECT_EQ(ReadLE<uint32_t>(Plain, 36), 0u);
    EXPECT_EQ(ReadLE<uint32_t>(Plain, 40), 0u);
    EXPECT_EQ(ReadLE<uint32_t>(Plain, 44), 0u);
    // The payload digest sits at bytes 24 to 39 of the header and is taken over the plain chunk
    // table and data, not over the encrypted bytes.
    EXPECT_EQ(Hex(B.data() + 24, 16), Hex(MD5Digest(Plain.data(), 48).data(), 16));

    std::unique_ptr<TDataFile> R = Load(B, "secret");
    EXPECT_EQ(R->Root->Name, "root");
    EXPECT_EQ(R->Root->ChildCount(), 0);
    EXPECT_EQ(Hex(R->PayloadDigest.data(), 16), Hex(B.data() + 24, 16));
}

TEST(CryptFile, ChunksAndValuesAreInPreOrder)
{
    TDataFile F;
    TDataKey* A = F.Root->AddKey("a");
    A->AddInteger("a1", 0x01020304);
    A->AddString("a2", "xy");
    F.Root->AddFloat("b", 1.0);
    std::vector<uint8_t> B = Save(F);
    std::vector<uint8_t> Plain =
        DecryptDataFileRegion(DataFileKeyFromPassword("pw"), B.data() + 132, ReadLE<uint32_t>(B, 12) - 132);
    // Root, a, a1, a2 and b: the root counts as a chunk. This is fatal on mismatch because the
    // loop below reads five records.
    ASSERT_EQ(ReadLE<uint32_t>(B, 20), 5u);
    // Children counts direct children alone, so root has 2 although four chunks follow it. Offsets
    // count from the start of the data area: a1 takes bytes 0 to 3, a2 takes 4 to 6 because its
    // NUL is stored too, and b starts at 7. Keys without a value have offset and size 0.
    struct Expect {
        const char* Name;
        uint32_t Type, Children, Offset, Size;
    } Chunks[] = {{"root", 0, 2, 0, 0}, {"a", 0, 2, 0, 0}, {"a1", 2, 0, 0, 4}, {"a2", 1, 0, 4, 3}, {"b", 3, 0, 7, 8}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(Chunks[i].Name);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(Plain.data() + i * 48)), Chunks[i].Name);
        EXPECT_EQ(ReadLE<uint32_t>(Plain, i * 48 + 32), Chunks[i].Type);
        EXPECT_EQ(ReadLE<uint32_t>(Plain, i * 48 + 36), Chunks[i].Children);
        EXPECT_EQ(ReadLE<uint32_t>(Plain, i * 48 + 40), Chunks[i].Offset);
        EXPECT_EQ(ReadLE<uint32_t>(Plain, i * 48 + 44), Chunks[i].Size);
    }
    // The data area begins behind the five records, at 5 * 48 = 240.
    std::vector<uint8_t> Data(Plain.begin() + 240, Plain.end());
    // The integer is little-endian, the string keeps its NUL, and the last eight bytes are the
    // double 1.0, again least significant byte first.
    std::vector<uint8_t> Want = {4, 3, 2, 1, 'x', 'y', 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(Data, Want);
}

TEST(CryptFile, KeysOfEveryTypeRoundTrip)
{
    TDataFile F;
    F.Root->AddString("text", "Grüße, \"quoted\"");
    F.Root->AddString("empty", "");
    F.Root->AddInteger("zero", 0);
    F.Root->AddInteger("min", std::numeric_limits<int32_t>::min());
    F.Root->AddInteger("max", std::numeric_limits<int32_t>::max());
    F.Root->AddFloat("pi", 3.141592653589793);
    F.Root->AddFloat("negzero", -0.0);
    F.Root->AddFloat("denormal", std::numeric_limits<double>::denorm_min());
    F.Root->AddFloat("inf", -std::numeric_limits<double>::infinity());
    F.Root->AddFloat("nan", std::numeric_limits<double>::quiet_NaN());
    // Zeros at the start, inside and at the end show that binary values are kept by their size and
    // not cut at a NUL.
    const uint8_t Raw[] = {0, 1, 2, 0, 255, 0};
    F.Root->AddBuffer("buffer", Raw, sizeof(Raw));
    TMemoryStream Src = BytesToStream({9, 8, 7, 6, 5});
    // AddStream reads from the stream's current position: starting at 1, three bytes are 8, 7, 6,
    // and the 9 before them and the 5 behind them stay out.
    Src.SetPosition(1);
    F.Root->AddStream("stream", Src, 3);
    F.Root->AddBuffer("nobytes", Raw, 0);
    TDataKey* Deep = F.Root->AddKey("group");
    Deep->AddKey("inner")->AddInteger("leaf", 42);
    // 32 bytes is the longest name that can be saved. It fills the name field, so the reader must
    // stop at the field's end rather than look for a NUL.
    F.Root->AddString(std::string(32, 'N'), "32-byte name");

    std::unique_ptr<TDataFile> R = Load(Save(F));
    TDataKey& Root = *R->Root;
    // Fatal on mismatch, since the loop uses the same index in both trees.
    ASSERT_EQ(Root.ChildCount(), F.Root->ChildCount());
    for (int i = 0; i < Root.ChildCount(); ++i) {
        EXPECT_EQ(Root.GetChild(i)->Name, F.Root->GetChild(i)->Name);
        EXPECT_EQ(Root.GetChild(i)->DataType(), F.Root->GetChild(i)->DataType());
    }
    EXPECT_EQ(Root.ReadString("text"), "Grüße, \"quoted\"");
    EXPECT_EQ(Root.ReadString("empty"), "");
    // The terminating NUL is part of the stored value, so an empty string has size 1 and differs
    // from a key that has no value.
    EXPECT_EQ(Root.GetKey("empty")->DataSize(), 1u);
    EXPECT_EQ(Root.ReadInteger("zero"), 0);
    EXPECT_EQ(Root.ReadInteger("min"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(Root.ReadInteger("max"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(Root.ReadFloat("pi"), 3.141592653589793);
    // -0.0 compares equal to 0.0, so the sign bit has to be looked at. NaN, further down, is
    // unequal even to itself and needs isnan.
    EXPECT_TRUE(std::signbit(Root.ReadFloat("negzero")));
    EXPECT_EQ(Root.ReadFloat("denormal"), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(Root.ReadFloat("inf"), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(Root.ReadFloat("nan")));
    EXPECT_EQ(Root.ReadStream("buffer").Data(), std::vector<uint8_t>(Raw, Raw + sizeof(Raw)));
    // The returned stream stands at its start, so a caller can read it without seeking first.
    EXPECT_EQ(Root.ReadStream("buffer").GetPosition(), 0);
    EXPECT_EQ(Root.ReadStream("stream").Data(), (std::vector<uint8_t>{8, 7, 6}));
    EXPECT_EQ(Root.ReadStream("nobytes").GetSize(), 0);
    EXPECT_EQ(Root.GetKey("group")->GetKey("inner")->ReadInteger("leaf"), 42);
    EXPECT_EQ(Root.GetKey("group")->DataType(), 0u);
    EXPECT_EQ(Root.ReadString(std::string(32, 'N')), "32-byte name");
}

TEST(CryptFile, WrongKindAndMissingKeysRaise)
{
    TDataFile F;
    F.Root->AddKey("none");
    F.Root->AddString("s", "x");
    F.Root->AddInteger("i", 1);
    F.Root->AddFloat("f", 1);
    F.Root->AddBuffer("b", "x", 1);
    std::unique_ptr<TDataFile> R = Load(Save(F));
    // Each case reads a key through a reader of another kind. The message depends on the kind
    // asked for, not on the kind stored, and a missing key is named in the spelling of the
    // request.
    struct Case {
        const char* Key;
        const char* Read;
        const char* Message;
    } Cases[] = {
        {"none", "string", "There is no string value!"}, {"i", "string", "There is no string value!"},
        {"s", "integer", "There is no Integer value!"},  {"f", "integer", "There is no Integer value!"},
        {"i", "float", "There is no float value!"},      {"b", "float", "There is no float value!"},
        {"s", "stream", "There is no stream value!"},    {"none", "stream", "There is no stream value!"},
        {"Missing", "string", "key does not exist: Missing"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Key) + " as " + C.Read);
        try {
            std::string What = C.Read;
            if (What == "string")
                R->Root->ReadString(C.Key);
            else if (What == "integer")
                R->Root->ReadInteger(C.Key);
            else if (What == "float")
                R->Root->ReadFloat(C.Key);
            else
                R->Root->ReadStream(C.Key);
            // Unlike FAIL, which would leave the test, this records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
    }
    // The five children have indexes 0 to 4, so 5 is the first one past the end.
    EXPECT_THROW(R->Root->GetChild(5), EListError);
}

TEST(CryptFile, NamesAreMatchedNormalizedAndStoredAsGiven)
{
    TDataFile F;
    F.Root->AddString("Color", "red");
    // Lookup ignores case and strips white space from both ends; the stored name keeps its
    // spelling, as the reloaded tree shows below.
    for (const char* Alias : {"Color", "COLOR", " color ", "\tcolor\n"})
        EXPECT_EQ(F.Root->ReadString(Alias), "red") << Alias;
    EXPECT_FALSE(F.Root->HasKey("colour"));
    std::unique_ptr<TDataFile> R = Load(Save(F));
    EXPECT_EQ(R->Root->GetChild(0)->Name, "Color");
    EXPECT_EQ(R->Root->ReadString(" COLOR"), "red");
    // Control characters at the ends are stripped along with spaces, while the space inside stays.
    // The space after \x01 in the literal also ends the escape, which would otherwise swallow the
    // hex digits a and b.
    EXPECT_EQ(DataKeyNormalizedName(" \x01 ab c \x1f"), "AB C");
}

TEST(CryptFile, DuplicateNamesAreAllWrittenAndTheLaterWins)
{
    TDataFile F;
    F.Root->AddString("name", "first");
    // With case and the trailing space removed, both names are the same. The second key takes over
    // the lookup, but the first stays a child and is written too. As the order is kept, the same
    // one wins after loading.
    F.Root->AddString("NAME ", "second");
    EXPECT_EQ(F.Root->ReadString("name"), "second");
    std::unique_ptr<TDataFile> R = Load(Save(F));
    ASSERT_EQ(R->Root->ChildCount(), 2);
    EXPECT_EQ(R->Root->GetChild(0)->AsString(), "first");
    EXPECT_EQ(R->Root->ReadString("name"), "second");
}

TEST(CryptFile, LongKeyNamesAreRefusedWhenSaving)
{
    TDataFile F;
    // One byte more than the name field holds. AddKey accepts such a name; the refusal comes when
    // the tree is saved.
    F.Root->AddKey(std::string(33, 'x'));
    TMemoryStream S;
    try {
        F.SaveToStream(S, nullptr, "", "", nullptr, {});
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(std::string(E.what()), "key name too long: " + std::string(33, 'x'));
    }
}

TEST(CryptFile, SignAndVersionAreNotChecked)
{
    TDataFile F;
    F.Root->AddInteger("v", 7);
    std::vector<uint8_t> B = Save(F);
    // Bytes 0 to 7 lie outside the digest, which covers the plain payload alone, so overwriting
    // them causes no checksum error either.
    std::memcpy(B.data(), "XXXX", 4);
    WriteLE32(B, 4, 99);
    EXPECT_EQ(Load(B)->Root->ReadInteger("v"), 7);
}

TEST(CryptFile, DeepTreesNeedNoRecursion)
{
    // Deep enough that a recursive walk or destructor would overflow the stack.
    TDataFile F;
    TDataKey* K = F.Root.get();
    const int Depth = 100000;
    // AddKey returns the new child, so each round goes one level deeper and K ends on the lowest
    // group.
    for (int i = 0; i < Depth; ++i)
        K = K->AddKey("k");
    K->AddInteger("bottom", 5);
    std::unique_ptr<TDataFile> R = Load(Save(F));
    const TDataKey* P = R->Root.get();
    int Levels = 0;
    // Stops at the last "k", whose single child is "bottom". Both trees are destroyed when the
    // test ends, so the destructor meets the full depth as well.
    while (P->ChildCount() == 1 && P->GetChild(0)->Name == "k") {
        P = P->GetChild(0);
        ++Levels;
    }
    EXPECT_EQ(Levels, Depth);
    EXPECT_EQ(P->ReadInteger("bottom"), 5);
}

TEST(CryptFile, WrongPasswordOrChangedPayloadFails)
{
    TDataFile F;
    F.Root->AddString("s", std::string(100, 'a'));
    std::vector<uint8_t> B = Save(F);
    std::string Wrong = LoadError(B, "other");
    // Two chunks and 101 string bytes make 2 * 48 + 101 = 197 plain bytes, so the final block must
    // hold the count 5. Another key turns that byte into an arbitrary value: a misfit gives the
    // encryption error, a chance match gets as far as the digest. Either message is therefore
    // right.
    EXPECT_TRUE(Wrong == "encryption error" || Wrong == "checksum error") << Wrong;
    // The offsets hit the first block twice, then the last byte of the block before the final one,
    // then the count byte's place in the final block.
    for (size_t Off : {size_t(132), size_t(140), B.size() - 17, B.size() - 1}) {
        std::vector<uint8_t> D = B;
        D[Off] ^= 0x40;
        std::string M = LoadError(D);
        EXPECT_TRUE(M == "encryption error" || M == "checksum error") << Off << ": " << M;
    }
    // A size in the header that does not match what decrypts.
    std::vector<uint8_t> D = B;
    // The region still decrypts to 197 bytes while the header now announces 198, so the sizes
    // disagree before the digest is compared.
    WriteLE32(D, 16, ReadLE<uint32_t>(B, 16) + 1);
    EXPECT_EQ(LoadError(D), "encryption error");
    D = B;
    D[30] ^= 1; // the payload digest
    EXPECT_EQ(LoadError(D), "checksum error");
}

TEST(CryptFile, DamagedHeadersRaise)
{
    TDataFile F;
    F.Root->AddString("s", "value");
    F.Root->AddKey("k");
    std::vector<uint8_t> B = Save(F);
    // Returns a copy with one 32-bit header field replaced; B itself stays intact for the other
    // cases.
    auto With = [&](size_t Off, uint32_t V) {
        std::vector<uint8_t> D = B;
        WriteLE32(D, Off, V);
        return D;
    };
    // The PayloadEnd values try both ends of the range: beyond the file, below the 132-byte
    // header, where a subtraction would wrap, and 140, which leaves just 8 bytes for a region that
    // needs at least 16.
    struct Case {
        const char* What;
        std::vector<uint8_t> Bytes;
        const char* Message;
    } Cases[] = {
        {"empty stream", {}, "Invalid file format"},
        {"header cut short", std::vector<uint8_t>(B.begin(), B.begin() + 131), "Invalid file format"},
        {"payload cut short", std::vector<uint8_t>(B.begin(), B.end() - 1), "Invalid file format"},
        {"PayloadEnd past the end", With(12, static_cast<uint32_t>(B.size() + 16)), "Invalid file format"},
        {"PayloadEnd huge", With(12, 0xFFFFFFFFu), "Invalid file format"},
        {"PayloadEnd inside the header", With(12, 100), "Invalid file format"},
        {"payload shorter than a block", With(12, 140), "Invalid file format"},
        {"signature past the end", With(72, 10), "Invalid file format"},
        {"signature huge", With(68, 0xFFFFFFF0u), "Invalid file format"},
    };
    // The signature cases need a signature offset that is in range first.
    Cases[7].Bytes = With(68, static_cast<uint32_t>(B.size() - 5));
    // The signature starts 5 bytes before the end of the file, so a length of 10 runs 5 bytes past
    // it.
    WriteLE32(Cases[7].Bytes, 72, 10);
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits and would look in range, so the reader's bounds
    // check must not rely on a 32-bit sum.
    WriteLE32(Cases[8].Bytes, 72, 0x20);
    for (const Case& C : Cases)
        EXPECT_EQ(LoadError(C.Bytes), C.Message) << C.What;
    // An inflated header (bytes appended after a good file) still loads: the
    // offsets, not the file size, say where things are.
    std::vector<uint8_t> Longer = B;
    Longer.insert(Longer.end(), 50, 0xAA);
    EXPECT_EQ(Load(Longer)->Root->ReadString("s"), "value");
}

TEST(CryptFile, DamagedChunkTablesRaise)
{
    // Gives a root chunk with the stated number of children. Whether they really follow is up to
    // each case, which makes it possible to announce more than there are.
    auto Root = [](uint32_t Children) {
        std::vector<uint8_t> P;
        AppendChunk(P, "root", 0, Children, 0, 0);
        return P;
    };
    struct Case {
        const char* What;
        std::vector<uint8_t> Plain;
        uint32_t ChunkCount;
        const char* Message;
    };
    std::vector<Case> Cases;
    Cases.push_back({"no chunks", Root(0), 0, "Invalid data file structure"});
    // Two chunks need 96 bytes, but the payload holds 48.
    Cases.push_back({"more chunks than bytes", Root(0), 2, "Invalid data file structure"});
    Cases.push_back({"children past the table", Root(3), 1, "Invalid data file structure"});
    {
        std::vector<uint8_t> P = Root(1);
        // The chunk types used in these cases run from 0 to 4; 7 lies outside them.
        AppendChunk(P, "t", 7, 0, 0, 0);
        Cases.push_back({"unknown type", P, 2, "Invalid data type"});
    }
    {
        std::vector<uint8_t> P = Root(1);
        // The string claims 10 bytes, while the data area holds 3.
        AppendChunk(P, "s", 1, 0, 0, 10);
        P.insert(P.end(), {'a', 'b', 0});
        Cases.push_back({"string past the data", P, 2, "Invalid data file structure"});
    }
    {
        std::vector<uint8_t> P = Root(1);
        // The stated size would fit, as 2 + 2 = 4, but an integer takes 4 bytes and would end at
        // 6. The reader has to check the space the type needs and not just the size in the record.
        AppendChunk(P, "i", 2, 0, 2, 2);
        P.insert(P.end(), {1, 2, 3, 4});
        Cases.push_back({"integer past the data", P, 2, "Invalid data file structure"});
    }
    {
        std::vector<uint8_t> P = Root(1);
        // The data area starts at 96, and 96 + 0xFFFFFFF0 wraps to 80 in 32 bits. That position
        // lies inside the 104 bytes of this payload, so a wrapped sum would pass as valid.
        AppendChunk(P, "f", 3, 0, 0xFFFFFFF0u, 8);
        P.insert(P.end(), 8, 0);
        Cases.push_back({"offset overflowing 32 bits", P, 2, "Invalid data file structure"});
    }
    {
        std::vector<uint8_t> P = Root(1);
        AppendChunk(P, "b", 4, 0, 0, 0xFFFFFFFFu);
        Cases.push_back({"stream size huge", P, 2, "Invalid data file structure"});
    }
    for (const Case& C : Cases)
        EXPECT_EQ(LoadError(FileFromPlainPayload(C.Plain, C.ChunkCount)), C.Message) << C.What;

    // A well-formed hand-made payload loads, and a name of 32 bytes has no NUL.
    std::vector<uint8_t> P = Root(1);
    AppendChunk(P, std::string(32, 'Z'), 1, 0, 0, 3);
    P.insert(P.end(), {'o', 'k', 0});
    std::unique_ptr<TDataFile> R = Load(FileFromPlainPayload(P, 2));
    EXPECT_EQ(R->Root->ReadString(std::string(32, 'Z')), "ok");
}

// ---- the file table ----

namespace {

// Builds a list whose tags count up from 100 in list order, so a loaded entry can be told by its
// tag even when two files share a name.
std::unique_ptr<TBinaryFileList> MakeFiles(const std::vector<std::pair<std::string, std::string>>& Items)
{
    auto L = std::make_unique<TBinaryFileList>();
    uint32_t Tag = 100;
    for (const auto& [Name, Content] : Items) {
        auto* S = new TMemoryStream();
        S->WriteString(Content);
        // The final true hands the stream to the key, which is why the raw pointer made above is
        // not deleted here.
        L->Add(std::make_unique<TBinaryFileKey>(Name, S, Tag++, true));
    }
    return L;
}

} // namespace

TEST(CryptFileTable, NoListAndEmptyList)
{
    TDataFile F;
    std::vector<uint8_t> None = Save(F);
    for (size_t Off = 40; Off < 68; ++Off)
        EXPECT_EQ(None[Off], 0) << Off;

    TBinaryFileList Empty;
    std::vector<uint8_t> B = Save(F, "pw", &Empty);
    // Unlike a missing list, an empty one is written as a table of its own. It starts where the
    // payload ends, at 196, holds no entries, and takes the 16 bytes to which an empty region
    // encrypts; its digest is that of no bytes at all. The file grows to 196 + 16 = 212.
    EXPECT_EQ(ReadLE<uint32_t>(B, 40), 196u);
    EXPECT_EQ(ReadLE<uint32_t>(B, 44), 0u);
    EXPECT_EQ(ReadLE<uint32_t>(B, 48), 16u);
    EXPECT_EQ(Hex(B.data() + 52, 16), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(B.size(), 212u);
    TMemoryStream S = BytesToStream(B);
    EXPECT_EQ(LoadBinaryFileList(S, DataFileKeyFromPassword(""))->Count(), 0);

    // Without a file table the file-table routines stop cleanly.
    TMemoryStream N = BytesToStream(None);
    EXPECT_THROW(LoadBinaryFileList(N, DataFileKeyFromPassword("")), Exception);
}

TEST(CryptFileTable, FilesRoundTripWithTagsAndProgress)
{
    TDataFile F;
    F.Root->AddString("k", "v");
    // 5000 bytes are 312 full blocks and a rest of 8. The pattern contains zeros and bytes above
    // 127, so content treated as text would be damaged.
    std::string Big(5000, '\0');
    for (size_t i = 0; i < Big.size(); ++i)
        Big[i] = static_cast<char>(i * 31);
    auto Files = MakeFiles({{"a.txt", "alpha"}, {"empty", ""}, {"big.bin", Big}, {"a.txt", "again"}});
    std::vector<int32_t> Percent;
    std::vector<uint8_t> B = Save(F, "pw", Files.get(), "files!", nullptr,
                                  [&](int32_t P, const std::string& Caption) {
                                      Percent.push_back(P);
                                      EXPECT_EQ(Caption, "");
                                  });
    // One call per file, in equal steps of 100 / 4, whatever the size of the file: the empty one
    // counts as much as the 5000-byte one.
    EXPECT_EQ(Percent, (std::vector<int32_t>{25, 50, 75, 100}));
    EXPECT_EQ(ReadLE<uint32_t>(B, 8), 1u); // a files password was given
    EXPECT_EQ(ReadLE<uint32_t>(B, 44), 4u);
    // Each entry has 272 bytes, so four make 1088 or 68 full blocks. With the final block the
    // table takes 69 * 16 = 1104 bytes.
    EXPECT_EQ(ReadLE<uint32_t>(B, 48), 16u * (4 * 272 / 16 + 1));

    // The key tree is not touched by the files.
    EXPECT_EQ(Load(B)->Root->ReadString("k"), "v");

    TDataFileKey Key = DataFileKeyFromPassword("files!");
    TMemoryStream S = BytesToStream(B);
    std::unique_ptr<TBinaryFileList> L = LoadBinaryFileList(S, Key);
    ASSERT_EQ(L->Count(), 4);
    const char* Names[] = {"a.txt", "empty", "big.bin", "a.txt"};
    std::string Contents[] = {"alpha", "", Big, "again"};
    for (int i = 0; i < 4; ++i) {
        TBinaryFileKey* K = L->GetKey(i);
        EXPECT_EQ(K->Name, Names[i]);
        EXPECT_EQ(K->Tag, 100u + i);
        EXPECT_TRUE(K->OwnsStream);
        EXPECT_EQ(K->Stream->GetPosition(), 0);
        EXPECT_EQ(static_cast<TMemoryStream*>(K->Stream)->DataString(), Contents[i]);
    }

    // Every file of the name, appended after what Dest holds.
    TMemoryStream Dest;
    Dest.WriteString("pre-");
    S.SetPosition(0); // the routines read the header at the stream's position
    ExtractBinaryFile(S, Key, "a.txt", Dest);
    // Both files called a.txt are copied, in list order, and what Dest held before stays in front.
    EXPECT_EQ(Dest.DataString(), "pre-alphaagain");
    EXPECT_EQ(Dest.GetPosition(), 0);
    try {
        S.SetPosition(0);
        // File names are compared with their case, unlike key names, so A.TXT does not find a.txt.
        ExtractBinaryFile(S, Key, "A.TXT", Dest);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "file A.TXT not found in container");
    }

    // A wrong files key.
    try {
        S.SetPosition(0);
        LoadBinaryFileList(S, DataFileKeyFromPassword("nope"));
        FAIL();
    } catch (const ELoadPWError& E) {
        // A wrong key raises a type of its own, which lets a caller ask for the password again
        // instead of reporting a broken file. As with the payload, chance decides which of the two
        // messages appears.
        EXPECT_TRUE(std::string(E.what()) == "encryption error" || std::string(E.what()) == "checksum error");
    }
}

TEST(CryptFileTable, LongNamesAreCutTo255Bytes)
{
    TDataFile F;
    std::string Long(300, 'n');
    // Index 254 is the last byte kept. The odd letter there makes a cut one byte too early or too
    // late visible.
    Long[254] = 'E';
    auto Files = MakeFiles({{Long, "x"}});
    TMemoryStream S = BytesToStream(Save(F, "", Files.get()));
    std::unique_ptr<TBinaryFileList> L = LoadBinaryFileList(S, DataFileKeyFromPassword(""));
    EXPECT_EQ(L->GetKey(0)->Name, Long.substr(0, 255));
}

TEST(CryptFileTable, FilesOnDiskAndTheFilesPasswordFlag)
{
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("qvcrypt" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    std::string With = (Dir / "with.dat").string(), Without = (Dir / "without.dat").string();
    TDataFile F;
    F.Root->AddInteger("n", 3);
    auto Files = MakeFiles({{"f", "content"}});
    F.SaveToFile(With, Files.get(), "p", "fp", nullptr, {});
    // Holds the same files as the first container, but with an empty files password, so the flag
    // must depend on the password and not on whether there are files.
    F.SaveToFile(Without, Files.get(), "p", "", nullptr, {});
    EXPECT_TRUE(HasFilesPassword(With));
    EXPECT_FALSE(HasFilesPassword(Without));
    // Preset to show that loading an unsigned file clears the caller's string instead of leaving
    // old text in it.
    std::string Sig = "unchanged";
    EXPECT_EQ(TDataFile::LoadFromFile(With, "p", Sig)->Root->ReadInteger("n"), 3);
    EXPECT_EQ(Sig, "");
    EXPECT_EQ(static_cast<TMemoryStream*>(
                  LoadBinaryFileListFromFile(With, DataFileKeyFromPassword("fp"))->GetKey(0)->Stream)
                  ->DataString(),
              "content");
    EXPECT_THROW(HasFilesPassword((Dir / "missing.dat").string()), EFOpenError);
    std::filesystem::remove_all(Dir);
}

TEST(CryptFileTable, DamagedTablesRaise)
{
    TDataFile F;
    auto Files = MakeFiles({{"one", "11111"}, {"two", "22"}});
    std::vector<uint8_t> B = Save(F, "", Files.get());
    TDataFileKey Key = DataFileKeyFromPassword("");
    // ELoadPWError has its own handler, placed first, and a prefix in the result, so the cases
    // below check the exception type as well as the message.
    auto Error = [&](const std::vector<uint8_t>& D) -> std::string {
        TMemoryStream S = BytesToStream(D);
        try {
            LoadBinaryFileList(S, Key);
        } catch (const ELoadPWError& E) {
            return std::string("ELoadPWError ") + E.what();
        } catch (const Exception& E) {
            return E.what();
        }
        return "(loaded)";
    };
    auto With = [&](size_t Off, uint32_t V) {
        std::vector<uint8_t> D = B;
        WriteLE32(D, Off, V);
        return D;
    };
    uint32_t TableOffset = ReadLE<uint32_t>(B, 40);
    EXPECT_EQ(Error(B), "(loaded)");
    // A table offset equal to the file size leaves no bytes for the table.
    EXPECT_EQ(Error(With(40, static_cast<uint32_t>(B.size()))), "Invalid file format");
    EXPECT_EQ(Error(With(48, 0xFFFFFFFFu)), "Invalid file format");
    EXPECT_EQ(Error(With(48, 8)), "Invalid file format");
    // Two entries decrypt to 2 * 272 = 544 bytes, but a count of 3 calls for 816.
    EXPECT_EQ(Error(With(44, 3)), "ELoadPWError encryption error");
    // 0x10000000 * 272 is a multiple of 2^32, so a 32-bit product would wrap to 0; the count must
    // still be refused.
    EXPECT_EQ(Error(With(44, 0x10000000u)), "ELoadPWError encryption error");
    std::vector<uint8_t> D = B;
    // Byte 60 belongs to the table digest, which takes up bytes 52 to 67.
    D[60] ^= 1;
    EXPECT_EQ(Error(D), "ELoadPWError checksum error");
    EXPECT_EQ(Error(std::vector<uint8_t>(B.begin(), B.begin() + TableOffset + 20)), "Invalid file format");

    // Entries that point outside the file, or whose sizes disagree, behind a
    // valid table digest.
    auto WithEntry = [&](size_t Field, uint32_t V) {
        std::vector<uint8_t> Out = B;
        std::vector<uint8_t> Table = DecryptDataFileRegion(Key, B.data() + TableOffset, ReadLE<uint32_t>(B, 48));
        WriteLE32(Table, Field, V);
        std::vector<uint8_t> Enc = EncryptDataFileRegion(Key, Table.data(), Table.size());
        std::copy(Enc.begin(), Enc.end(), Out.begin() + TableOffset);
        TMD5Digest Dg = MD5Digest(Table.data(), Table.size());
        std::copy(Dg.begin(), Dg.end(), Out.begin() + 52);
        return Out;
    };
    EXPECT_EQ(Error(WithEntry(256, 0x7FFFFFF0u)), "Invalid file format");
    EXPECT_EQ(Error(WithEntry(256, 0xFFFFFFFFu)), "Invalid file format"); // negative offset
    EXPECT_EQ(Error(WithEntry(268, 0xFFFFFFF0u)), "Invalid file format");
    // Less than the 16 bytes that even an empty file takes when encrypted.
    EXPECT_EQ(Error(WithEntry(268, 4)), "Invalid file format");
    // The file "one" holds 5 bytes, so an announced size of 6 does not match what decrypts.
    EXPECT_EQ(Error(WithEntry(264, 6)), "ELoadPWError encryption error");
    EXPECT_EQ(Error(WithEntry(256, 0)), "ELoadPWError encryption error"); // the header read as a file
}

// ---- signatures ----

TEST(CryptFileSignature, SignedFilesVerifyWithTheMatchingKeyOnly)
{
    TRSASigner Signer(TestKeyA());
    TRSASigner Other(TestKeyB());
    TDataFile F;
    F.Root->AddString("k", "signed content");
    auto Files = MakeFiles({{"x", "y"}});
    std::vector<uint8_t> B = Save(F, "", Files.get(), "", &Signer);
    uint32_t SigOffset = ReadLE<uint32_t>(B, 68), SigLength = ReadLE<uint32_t>(B, 72);
    // 256 hex digits stand for 128 bytes, the size of a 1024-bit RSA key. The signature is the
    // last thing in the file, as the next check shows.
    ASSERT_EQ(SigLength, 256u);
    EXPECT_EQ(SigOffset + SigLength, B.size());
    std::string Written(B.begin() + SigOffset, B.end());
    EXPECT_EQ(Written.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    std::string Sig;
    std::unique_ptr<TDataFile> R = Load(B, "", &Sig);
    EXPECT_EQ(Sig, Written);
    EXPECT_TRUE(VerifyWith(*R, Signer, Sig));
    EXPECT_FALSE(VerifyWith(*R, Other, Sig));
    std::string Changed = Sig;
    // Swaps one digit for another valid one, so verification fails on the value and not because
    // the text is no longer hex.
    Changed[10] = Changed[10] == '0' ? '1' : '0';
    EXPECT_FALSE(VerifyWith(*R, Signer, Changed));
    EXPECT_FALSE(VerifyWith(*R, Signer, ""));
    // A modulus that is not hex leaves the verifier with a key of 0 bytes, and verification then
    // answers false instead of raising.
    TRSAVerifier NoKey("xyz", "11");
    NoKey.OnGetSignature = [](std::vector<uint8_t>&) {};
    EXPECT_EQ(NoKey.KeyBytes(), 0u);
    EXPECT_FALSE(R->VerifySignature(NoKey));

    // The signed value is the MD5 digest of the payload digest, padded with
    // block type 1 and no algorithm prefix; the text is least significant
    // byte first. Checked with libcrypto's raw public operation.
    std::vector<uint8_t> Le;
    ASSERT_TRUE(HexTextToBytes(Sig, Le));
    // libcrypto expects the most significant byte first, so the bytes of the signature text are
    // reversed.
    std::vector<uint8_t> Be(Le.rbegin(), Le.rend());
    BIO* Bio = BIO_new_mem_buf(TestKeyA().data(), static_cast<int>(TestKeyA().size()));
    EVP_PKEY* Key = PEM_read_bio_PrivateKey(Bio, nullptr, nullptr, nullptr);
    BIO_free(Bio);
    EVP_PKEY_CTX* Ctx = EVP_PKEY_CTX_new(Key, nullptr);
    ASSERT_EQ(EVP_PKEY_verify_recover_init(Ctx), 1);
    // Without padding handling, libcrypto returns the whole 128-byte block, so the padding itself
    // can be checked below.
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(Ctx, RSA_NO_PADDING), 1);
    std::vector<uint8_t> Block(128);
    size_t Len = Block.size();
    ASSERT_EQ(EVP_PKEY_verify_recover(Ctx, Block.data(), &Len, Be.data(), Be.size()), 1);
    EVP_PKEY_CTX_free(Ctx);
    EVP_PKEY_free(Key);
    ASSERT_EQ(Len, 128u);
    EXPECT_EQ(Block[0], 0);
    EXPECT_EQ(Block[1], 1);
    // The 17 bytes at the end are a zero separator and the 16-byte digest. That leaves indexes 2
    // to 110 for the FF fill: 2 + 109 + 1 + 16 = 128.
    for (size_t i = 2; i < 128 - 17; ++i)
        EXPECT_EQ(Block[i], 0xFF) << i;
    EXPECT_EQ(Block[128 - 17], 0);
    TMD5Digest Twice = MD5Digest(R->PayloadDigest.data(), 16);
    EXPECT_EQ(Hex(Block.data() + 128 - 16, 16), Hex(Twice.data(), 16));
}

TEST(CryptFileSignature, ChangedPayloadFailsBeforeAnySignatureCheck)
{
    TRSASigner Signer(TestKeyA());
    TDataFile F;
    F.Root->AddString("k", "v");
    std::vector<uint8_t> B = Save(F, "", nullptr, "", &Signer);
    // Byte 150 is 18 bytes into the payload, in its second block; the signature text stays as it
    // was. Loading raises, so no data file comes out on which VerifySignature could be called.
    B[150] ^= 0x01;
    std::string M = LoadError(B, "");
    EXPECT_TRUE(M == "encryption error" || M == "checksum error") << M;
}

TEST(CryptFileSignature, KeysAsText)
{
    std::vector<uint8_t> B;
    EXPECT_TRUE(HexTextToBytes("0aFF10", B));
    EXPECT_EQ(B, (std::vector<uint8_t>{0x0A, 0xFF, 0x10}));
    // An odd number of digits is refused, and so are characters that are not hex digits.
    EXPECT_FALSE(HexTextToBytes("abc", B));
    EXPECT_FALSE(HexTextToBytes("zz", B));
    TRSASigner Signer(TestKeyA());
    EXPECT_EQ(Signer.PublicModulusText().size(), 256u);
    EXPECT_EQ(Signer.PublicExponentText(), "11"); // 17
    EXPECT_THROW(TRSASigner("not a key"), ERSAKeyError);
}

TEST(CryptFile, OffsetsCountFromTheHeaderNotTheStream)
{
    TRSASigner Signer(TestKeyA());
    TDataFile F;
    F.Root->AddString("k", "v");
    auto Files = MakeFiles({{"f", "file bytes"}});
    TMemoryStream S;
    // Ten foreign bytes in front put the header at position 10, so an offset counted from the
    // start of the stream would be wrong by 10.
    S.WriteString("0123456789");
    F.SaveToStream(S, Files.get(), "pw", "", &Signer, {});
    std::vector<uint8_t> B(S.Data().begin() + 10, S.Data().end());
    // With the prefix cut off, the signature ends exactly at the end of the file, which holds only
    // if its offset counts from the header.
    EXPECT_EQ(ReadLE<uint32_t>(B, 68) + ReadLE<uint32_t>(B, 72), B.size());

    S.SetPosition(10);
    std::string Sig;
    std::unique_ptr<TDataFile> R = TDataFile::LoadFromStream(S, "pw", Sig);
    EXPECT_EQ(R->Root->ReadString("k"), "v");
    EXPECT_TRUE(VerifyWith(*R, Signer, Sig));
    // The load above moved the stream, and the file table routine also expects the header at the
    // current position, so it has to be set back to 10.
    S.SetPosition(10);
    EXPECT_EQ(static_cast<TMemoryStream*>(LoadBinaryFileList(S, DataFileKeyFromPassword(""))->GetKey(0)->Stream)
                  ->DataString(),
              "file bytes");
}
