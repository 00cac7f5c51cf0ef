// Feeds arbitrary bytes past the signature check of the signed resource
// container and of the customisation file "custom.dat": random bytes never
// carry a valid signature, so this target signs them with a key of its own
// (made at start, and set as the verifying key) before they are read. The
// first byte chooses:
//   even: the rest is a list of files (a type byte, a name byte, a 16-bit
//         length, the bytes), packed into a container as the program's own
//         tool does, signed, written to a custom.dat and loaded by the
//         customisation: the customisation XML, its pictures, resources and
//         language texts;
//   odd:  the rest is the plain key tree of a container (a chunk count,
//         then the chunk table and data area), encrypted, digested and
//         signed here, so the container reader sees every damaged tree.
// Besides not crashing: a container either loads or fails with an
// exception, a customisation that fails holds the defaults, and every text
// line handed out has a key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_CryptFile.h"
#include "app/services/Unit_CryptedResource.h"
#include "app/services/Unit_Customization.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"

namespace {

void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

std::string NewKeyPEM()
{
    EVP_PKEY_CTX* Ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* Key = nullptr;
    BIGNUM* E = BN_new();
    BN_set_word(E, 65537);
    const bool Ok = Ctx && EVP_PKEY_keygen_init(Ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(Ctx, 1024) == 1 &&
                    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(Ctx, E) == 1 && EVP_PKEY_keygen(Ctx, &Key) == 1;
    BN_free(E);
    EVP_PKEY_CTX_free(Ctx);
    std::string Pem;
    if (Ok) {
        BIO* Bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(Bio, Key, nullptr, nullptr, 0, nullptr, nullptr);
        char* Data = nullptr;
        const long Len = BIO_get_mem_data(Bio, &Data);
        Pem.assign(Data, static_cast<size_t>(Len));
        BIO_free(Bio);
    }
    EVP_PKEY_free(Key);
    Check(!Pem.empty());
    return Pem;
}

struct TSetup {
    std::unique_ptr<TRSASigner> Signer;
    std::string Folder;
    std::string CustomFile;
    TSetup()
    {
        char Pattern[] = "/tmp/qv_fuzz_signed_XXXXXX";
        Check(::mkdtemp(Pattern) != nullptr);
        Folder = Pattern;
        CustomFile = Folder + "/custom.dat";
        // The settings store keeps its file in the home folder.
        ::setenv("HOME", Folder.c_str(), 1);
        Signer = std::make_unique<TRSASigner>(NewKeyPEM());
        TConfigHandler* C = GlobalConfigHandler();
        C->SetStringSetting(CryptedResourceSettingGroup, CryptedResourceSettingModulus, Signer->PublicModulusText(),
                            true);
        C->SetStringSetting(CryptedResourceSettingGroup, CryptedResourceSettingExponent,
                            Signer->PublicExponentText(), true);
    }
};

TSetup& Setup()
{
    static TSetup S;
    return S;
}

void Put32(std::vector<uint8_t>& B, size_t Off, uint32_t V) { std::memcpy(B.data() + Off, &V, 4); }

const char* const Types[] = {"XML", "TXT", "PNG", "DAT"};
const char* const Names[] = {"CUSTOM",         "LOGO",          "SPLASHSCREEN", "INFO_ENGLISH",
                             "CUSTOM_ENGLISH", "CUSTOM_GERMAN", "A",            ""};

// The customisation, loaded as the program loads custom.dat.
void LoadCustomization(const std::vector<uint8_t>& Bytes)
{
    {
        // Written in place: the safe replacement's flush to the disk would
        // slow every run.
        TFileStream F(Setup().CustomFile, fmCreate);
        if (!Bytes.empty())
            F.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    }
    TCustomization C;
    C.LoadFromFile(Setup().CustomFile);
    if (C.GetContainer() == nullptr) {
        Check(C.CustomizationType == ctNone && C.CustomerId == 0 && C.Images->Count() == 0);
        return;
    }
    for (const char* Name : {"CUSTOM_ENGLISH", "CUSTOM_GERMAN", "INFO_ENGLISH"}) {
        try {
            C.LoadTexts(
                Name, [](const std::string& Id, const std::string&) { Check(!Id.empty()); },
                [](const std::string& Id, std::string& Text) {
                    Text = Id.size() % 2 == 0 ? "%d of %s" : "plain";
                    return true;
                });
        } catch (const Exception&) {
        }
    }
}

void FilesMode(const uint8_t* Data, size_t Size)
{
    TCryptedResource R;
    size_t At = 0;
    while (At + 4 <= Size) {
        const char* Type = Types[Data[At] % 4];
        const char* Name = Names[Data[At + 1] % 8];
        const size_t Len = std::min<size_t>(Size - At - 4, Data[At + 2] | (Data[At + 3] << 8));
        TMemoryStream S;
        if (Len > 0)
            S.WriteBuffer(Data + At + 4, static_cast<int64_t>(Len));
        S.SetPosition(0);
        R.AddFile(Type, Name, S);
        At += 4 + Len;
    }
    TMemoryStream Out;
    R.DataFile->SaveToStream(Out, R.Files.get(), "", "", Setup().Signer.get(), {});
    LoadCustomization(Out.Data());
}

void TreeMode(const uint8_t* Data, size_t Size)
{
    if (Size < 4)
        return;
    uint32_t Chunks;
    std::memcpy(&Chunks, Data, 4);
    const uint8_t* Plain = Data + 4;
    const size_t Count = Size - 4;
    const TDataFileKey Key = DataFileKeyFromPassword("");
    std::vector<uint8_t> Enc = EncryptDataFileRegion(Key, Plain, Count);
    std::vector<uint8_t> F(DataFileHeaderSize, 0);
    std::memcpy(F.data(), "tGDF", 4);
    Put32(F, 4, 1);
    Put32(F, 12, static_cast<uint32_t>(DataFileHeaderSize + Enc.size()));
    Put32(F, 16, static_cast<uint32_t>(DataFileHeaderSize + Count));
    Put32(F, 20, Chunks);
    const TMD5Digest D = MD5Digest(Plain, Count);
    std::memcpy(F.data() + 24, D.data(), 16);
    F.insert(F.end(), Enc.begin(), Enc.end());
    const std::string Signature = Setup().Signer->SignToText(D.data(), D.size());
    Put32(F, 68, static_cast<uint32_t>(F.size()));
    Put32(F, 72, static_cast<uint32_t>(Signature.size()));
    F.insert(F.end(), Signature.begin(), Signature.end());

    TMemoryStream S;
    S.WriteBuffer(F.data(), static_cast<int64_t>(F.size()));
    S.SetPosition(0);
    std::unique_ptr<TCryptedResource> R;
    try {
        R = TCryptedResource::CreateFromStream(S);
    } catch (const Exception&) {
        return;
    }
    for (const char* Type : Types)
        for (const char* Name : Names) {
            TMemoryStream Dest;
            try {
                R->ExtractFile(Type, Name, Dest);
            } catch (const Exception&) {
            }
        }
    TCustomization C;
    try {
        C.LoadFromResource(R.get());
        C.LoadTextsFromResource(R.get(), "CUSTOM_ENGLISH", [](const std::string& Id, const std::string&) { Check(!Id.empty()); });
    } catch (const Exception&) {
    }
    LoadCustomization(F);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    Setup();
    if (Data[0] % 2 == 0)
        FilesMode(Data + 1, Size - 1);
    else
        TreeMode(Data + 1, Size - 1);
    return 0;
}
