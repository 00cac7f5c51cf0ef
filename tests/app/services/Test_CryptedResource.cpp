// The signed resource container: files by type and name as zlib streams in
// a data file with empty passwords, accepted only with a valid signature of
// the key the settings name.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "CryptTestKeys.h"
#include "app/services/Unit_Config.h"
#include "app/services/Unit_CryptedResource.h"
#include "foundation/math/Unit_PortableZLib.h"

namespace {

// Points the container key settings at a test key, and back at the
// defaults afterwards.
class CryptedResourceTest : public ::testing::Test {
protected:
    // Each test gets its own signer, and the settings receive only its public half, so whatever
    // Signer signs is accepted until a test changes the key.
    void SetUp() override
    {
        Signer = std::make_unique<TRSASigner>(TestKeyA());
        SetKey(Signer->PublicModulusText(), Signer->PublicExponentText());
    }
    void TearDown() override
    {
        // The settings belong to the global handler and outlive the fixture. Without this reset a
        // later test in the same process would run with the test key or a leftover password.
        SetKey(CryptedResourceDefaultModulus, CryptedResourceDefaultExponent);
        SetSetting(CryptedResourceSettingPassword, "");
        SetSetting(CryptedResourceSettingFilesPassword, "");
    }
    static void SetSetting(const char* Key, const std::string& Value)
    {
        GlobalConfigHandler()->SetStringSetting(CryptedResourceSettingGroup, Key, Value, true);
    }
    static void SetKey(const std::string& Modulus, const std::string& Exponent)
    {
        SetSetting(CryptedResourceSettingModulus, Modulus);
        SetSetting(CryptedResourceSettingExponent, Exponent);
    }

    static TMemoryStream Text(const std::string& S)
    {
        TMemoryStream M;
        M.WriteString(S);
        // Writing leaves the position behind the text, so it goes back to 0 for whoever reads the
        // stream next.
        M.SetPosition(0);
        return M;
    }

    // The container written as the program's writer does: empty passwords,
    // its file list, signed.
    std::vector<uint8_t> Write(const TCryptedResource& R, const TRSASigner* With, const std::string& Password = "")
    {
        // A null With gives an unsigned container. Password protects the payload, and the fixed
        // empty string after it is the password of the file table.
        TMemoryStream S;
        R.DataFile->SaveToStream(S, R.Files.get(), Password, "", With, {});
        return S.Data();
    }

    // Turns the outcome of opening into one text to compare. The ELoadPWError handler comes before
    // the std::exception one because handlers are tried in order. Its prefix is what tells a
    // failure in the file table from one in the payload, as the messages themselves are the same.
    std::string OpenError(const std::vector<uint8_t>& Bytes)
    {
        TMemoryStream S = BytesToStream(Bytes);
        try {
            TCryptedResource::CreateFromStream(S);
        } catch (const ELoadPWError& E) {
            return std::string("ELoadPWError ") + E.what();
        } catch (const std::exception& E) {
            return E.what();
        }
        return "(opened)";
    }

    std::unique_ptr<TRSASigner> Signer;
};

// A missing file gives "(none)", so that it differs from a stored empty file, which gives "". The
// target stream is new on each call because ExtractFile appends to what it is given.
std::string Extract(TCryptedResource& R, const std::string& Type, const std::string& Name)
{
    TMemoryStream D;
    if (!R.ExtractFile(Type, Name, D))
        return "(none)";
    return D.DataString();
}

} // namespace

TEST(CryptedResourceSettings, KeyAndPasswordsAreSettingsWithTheProgramDefaults)
{
    TConfigSetting* M = GlobalConfigHandler()->FindSetting("customization", "publickeymodulus", false);
    TConfigSetting* E = GlobalConfigHandler()->FindSetting("customization", "publickeyexponent", false);
    TConfigSetting* P = GlobalConfigHandler()->FindSetting("customization", "containerpassword", false);
    TConfigSetting* F = GlobalConfigHandler()->FindSetting("customization", "containerfilespassword", false);
    // Stops here on a null pointer, since the lines below dereference all four.
    ASSERT_TRUE(M && E && P && F);
    // 256 hex digits are 128 bytes, which is the KeyBytes value expected below.
    EXPECT_EQ(M->DefaultValue.size(), 256u);
    EXPECT_EQ(E->DefaultValue.size(), 4u);
    EXPECT_EQ(P->DefaultValue, "");
    EXPECT_EQ(F->DefaultValue, "");
    TRSAVerifier Program(M->DefaultValue, E->DefaultValue);
    EXPECT_EQ(Program.KeyBytes(), 128u); // a usable 1024-bit key
}

TEST_F(CryptedResourceTest, FilesAreKeyedByNormalizedTypeAndName)
{
    TCryptedResource R;
    TMemoryStream Logo = Text("png bytes");
    R.AddFile("png", " logo ", Logo);
    TMemoryStream Info = Text("info");
    R.AddFile("TXT", "Info_English", Info);
    ASSERT_EQ(R.Files->Count(), 2);
    // The key is the trimmed, upper-cased name, a dot and the upper-cased type: "png" and " logo "
    // become "LOGO.PNG".
    EXPECT_EQ(R.Files->GetKey(0)->Name, "LOGO.PNG");
    EXPECT_EQ(R.Files->GetKey(1)->Name, "INFO_ENGLISH.TXT");
    EXPECT_EQ(R.Files->GetKey(0)->Tag, 0u);
    // The key tree has a node per file, numbered by its place in the list from 0, so the second
    // file is "file1". Type and name are stored there separately, already normalized.
    TDataKey* K = R.DataFile->Root->GetKey("file1");
    EXPECT_EQ(K->ReadString("type"), "TXT");
    EXPECT_EQ(K->ReadString("name"), "INFO_ENGLISH");

    // The stored bytes are a zlib stream at the highest level.
    auto* Packed = static_cast<TMemoryStream*>(R.Files->GetKey(0)->Stream);
    // Guards the two header bytes read next.
    ASSERT_GE(Packed->GetSize(), 2);
    EXPECT_EQ(Packed->Memory()[0], 0x78);
    EXPECT_EQ(Packed->Memory()[1], 0xDA);
    std::vector<uint8_t> Out(64);
    uLongf OutLen = Out.size();
    // OutLen goes in as the capacity, 64, and comes back as the unpacked length, 9 here. Using
    // zlib directly checks the stored format without relying on ExtractFile.
    ASSERT_EQ(uncompress(Out.data(), &OutLen, Packed->Memory(), static_cast<uLong>(Packed->GetSize())), Z_OK);
    EXPECT_EQ(std::string(Out.begin(), Out.begin() + OutLen), "png bytes");

    // The lookup normalizes its arguments just as AddFile does, the trailing tab included.
    EXPECT_EQ(Extract(R, "Png", "  LOGO\t"), "png bytes");
    EXPECT_EQ(Extract(R, "txt", "info_english"), "info");
    // The type is part of the key: INFO_ENGLISH exists, but only as TXT.
    EXPECT_EQ(Extract(R, "PNG", "INFO_ENGLISH"), "(none)");
}

TEST_F(CryptedResourceTest, ExtractAppendsAndRewinds)
{
    TCryptedResource R;
    TMemoryStream Empty;
    R.AddFile("BIN", "EMPTY", Empty);
    TMemoryStream A = Text("first"), B = Text("second");
    R.AddFile("TXT", "SAME", A);
    // A second file under the same key is accepted. The extraction below finds the one added
    // first.
    R.AddFile("TXT", "SAME", B);
    std::string Big(100000, 'q');
    TMemoryStream C = Text(Big);
    R.AddFile("TXT", "BIG", C);

    TMemoryStream D;
    // Five bytes are already in the target. ExtractFile writes behind them and then sets the
    // position to 0, so a caller reading on from there gets the old content first.
    D.WriteString("held:");
    ASSERT_TRUE(R.ExtractFile("TXT", "SAME", D));
    EXPECT_EQ(D.DataString(), "held:first");
    EXPECT_EQ(D.GetPosition(), 0);
    // An empty file counts as found, so the result is "" and not "(none)".
    EXPECT_EQ(Extract(R, "BIN", "EMPTY"), "");
    EXPECT_EQ(Extract(R, "TXT", "BIG"), Big);
}

TEST_F(CryptedResourceTest, SignedContainerRoundTrips)
{
    TCryptedResource R;
    TMemoryStream A = Text("alpha"), B = Text(std::string(3000, 'b'));
    R.AddFile("TXT", "A", A);
    R.AddFile("PNG", "B", B);
    TMemoryStream S = BytesToStream(Write(R, Signer.get()));
    std::unique_ptr<TCryptedResource> Read = TCryptedResource::CreateFromStream(S);
    // The signature is held as hex text, two digits for each of its 128 bytes.
    EXPECT_EQ(Read->SignatureText.size(), 256u);
    EXPECT_EQ(Extract(*Read, "txt", "a"), "alpha");
    EXPECT_EQ(Extract(*Read, "png", "b"), std::string(3000, 'b'));
}

TEST_F(CryptedResourceTest, SignatureIsRequiredAndMustMatchTheKey)
{
    TCryptedResource R;
    TMemoryStream A = Text("alpha");
    R.AddFile("TXT", "A", A);
    // Kept as plain bytes so that the same container can be opened again under other key settings.
    std::vector<uint8_t> Good = Write(R, Signer.get());
    EXPECT_EQ(OpenError(Good), "(opened)");

    EXPECT_EQ(OpenError(Write(R, nullptr)), "invalid signature");
    // This signature is valid in itself but made with another key, and gives the same message as
    // no signature at all.
    TRSASigner Other(TestKeyB());
    EXPECT_EQ(OpenError(Write(R, &Other)), "invalid signature");

    // With the program's own key, a container signed with a test key fails.
    SetKey(CryptedResourceDefaultModulus, CryptedResourceDefaultExponent);
    EXPECT_EQ(OpenError(Good), "invalid signature");
    // A modulus that can't be read as a number also ends in "invalid signature", not in an error
    // of its own kind.
    SetKey("not hex", "11");
    EXPECT_EQ(OpenError(Good), "invalid signature");
}

TEST_F(CryptedResourceTest, SignatureTextIsReadDigitsOnly)
{
    TCryptedResource R;
    TMemoryStream A = Text("alpha");
    R.AddFile("TXT", "A", A);
    TMemoryStream S = BytesToStream(Write(R, Signer.get()));
    std::string Sig;
    // Loading hands the signature text out through Sig without checking it. F keeps the content,
    // so it can be verified repeatedly against altered texts.
    std::unique_ptr<TDataFile> F = TDataFile::LoadFromStream(S, "", Sig);

    // Holder serves only to turn the text into bytes. The verifier asks for the signature through
    // OnGetSignature, and GetSignatureBlock fills the block it passes in.
    auto Verifies = [&](const std::string& Text) {
        TCryptedResource Holder;
        Holder.SignatureText = Text;
        TRSAVerifier V(Signer->PublicModulusText(), Signer->PublicExponentText());
        V.OnGetSignature = [&](std::vector<uint8_t>& Block) { Holder.GetSignatureBlock(Block); };
        return F->VerifySignature(V);
    };
    EXPECT_TRUE(Verifies(Sig));
    std::string Lower = Sig;
    for (char& C : Lower)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    EXPECT_TRUE(Verifies(Lower));
    std::string Spaced;
    // Puts a space before every second digit and a line break after every seventh index, so
    // separators also fall inside digit pairs.
    for (size_t i = 0; i < Sig.size(); ++i)
        Spaced += (i % 2 == 0 ? " " : "") + std::string(1, Sig[i]) + (i % 7 == 0 ? "\r\n" : "");
    EXPECT_TRUE(Verifies(Spaced));
    EXPECT_TRUE(Verifies(Sig + "FFFF")); // digits past the block are dropped
    std::string Changed = Sig;
    // Replaces one digit by another hex digit, so the text keeps its length and only byte 50 of
    // the block (digits 100 and 101) changes.
    Changed[100] = Changed[100] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(Verifies(Changed));
    // A short text leaves the block's last byte zero: it verifies only when
    // the signature's last byte is zero anyway (the signature differs from
    // run to run, so that happens once in 256 runs).
    EXPECT_EQ(Verifies(Sig.substr(0, 254)), Sig.compare(254, 2, "00") == 0);

    // Exactly one byte of the block per digit pair, the rest zero.
    TCryptedResource Holder;
    // The digits left after skipping "x", "-" and the space are 0AFF1. They give 0x0A and 0xFF,
    // and the last 1 has no partner and is dropped. The block starts out as 0xEE to show that the
    // unused bytes are set to zero.
    Holder.SignatureText = "x0A-ff 1";
    std::vector<uint8_t> Block(4, 0xEE);
    Holder.GetSignatureBlock(Block);
    EXPECT_EQ(Block, (std::vector<uint8_t>{0x0A, 0xFF, 0, 0}));
}

TEST_F(CryptedResourceTest, DamagedContainersRaise)
{
    TCryptedResource R;
    TMemoryStream A = Text("alpha");
    R.AddFile("TXT", "A", A);
    std::vector<uint8_t> Good = Write(R, Signer.get());

    std::vector<uint8_t> D = Good;
    D[140] ^= 0x10; // payload
    std::string M = OpenError(D);
    // Either message will do. What matters is that the ELoadPWError prefix is absent, as the
    // payload is read with its own password.
    EXPECT_TRUE(M == "encryption error" || M == "checksum error") << M;

    D = Good;
    // The header holds the file table's offset at byte 40 and the signature's at byte 68, both
    // little-endian.
    uint32_t TableOffset = ReadLE<uint32_t>(Good, 40);
    D[TableOffset + 3] ^= 0x10; // file table
    M = OpenError(D);
    EXPECT_TRUE(M == "ELoadPWError encryption error" || M == "ELoadPWError checksum error") << M;

    D = Good;
    uint32_t SigOffset = ReadLE<uint32_t>(Good, 68);
    // The signature is stored as text, so one digit is swapped for another and the file stays well
    // formed.
    D[SigOffset + 5] = D[SigOffset + 5] == '0' ? '1' : '0'; // signature
    EXPECT_EQ(OpenError(D), "invalid signature");

    EXPECT_EQ(OpenError(std::vector<uint8_t>(Good.begin(), Good.begin() + 100)), "Invalid file format");
    EXPECT_EQ(OpenError({}), "Invalid file format");
}

TEST_F(CryptedResourceTest, PasswordsComeFromTheSettings)
{
    TCryptedResource R;
    TMemoryStream A = Text("alpha");
    R.AddFile("TXT", "A", A);
    TMemoryStream S;
    // The third argument is the payload password, the fourth the file table password.
    R.DataFile->SaveToStream(S, R.Files.get(), "payload pw", "files pw", Signer.get(), {});
    std::vector<uint8_t> B = S.Data();
    // With both settings still empty the payload fails first. Once its password is set, the error
    // moves on to the file table and gains the prefix.
    std::string M = OpenError(B);
    EXPECT_TRUE(M == "encryption error" || M == "checksum error") << M;
    SetSetting(CryptedResourceSettingPassword, "payload pw");
    M = OpenError(B);
    EXPECT_TRUE(M == "ELoadPWError encryption error" || M == "ELoadPWError checksum error") << M;
    SetSetting(CryptedResourceSettingFilesPassword, "files pw");
    TMemoryStream In = BytesToStream(B);
    // The temporary container lives until the end of the full expression, long enough for Extract
    // to use it.
    EXPECT_EQ(Extract(*TCryptedResource::CreateFromStream(In), "TXT", "A"), "alpha");
}

TEST_F(CryptedResourceTest, BrokenFilesAndKeyTreesRaiseOnExtract)
{
    TCryptedResource R;
    TMemoryStream A = Text("alpha"), B = Text("beta");
    R.AddFile("TXT", "A", A);
    R.AddFile("TXT", "B", B);

    // A damaged zlib stream.
    auto* Packed = static_cast<TMemoryStream*>(R.Files->GetKey(1)->Stream);
    // Packed is the container's own stream, so this alters the stored file in place. Byte 4 lies
    // behind the two-byte zlib header, which stays readable.
    Packed->Memory()[4] ^= 0xFF;
    TMemoryStream D;
    EXPECT_THROW(R.ExtractFile("TXT", "B", D), ECompressionError);
    // A zlib stream cut short.
    Packed->SetSize(3);
    // Three bytes hold the header and one byte of data, so the end of the stream never comes.
    EXPECT_THROW(R.ExtractFile("TXT", "B", D), ECompressionError);

    // A key tree without the key of a file that exists.
    TCryptedResource Q;
    TMemoryStream C = Text("c");
    Q.AddFile("TXT", "C", C);
    auto* Extra = new TMemoryStream();
    // Adding to Files directly goes around AddFile, so the key tree gets no node. The new file has
    // index 1, hence the "file1" in the message.
    Q.Files->Add(std::make_unique<TBinaryFileKey>("D.TXT", Extra, 0, true));
    try {
        Q.ExtractFile("TXT", "D", D);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "key does not exist: file1");
    }
}
