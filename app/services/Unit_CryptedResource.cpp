/*
 * Builds, checks and reads a signed container made of two parts that run in parallel: entry i of
 * the file table is described by the tree key "file" plus i. Loading goes in a fixed order: tree
 * and signature text, then the RSA check, then the file table, each part with its own password.
 * Adding compresses a stream and extends both parts together, and extraction searches the tree and
 * inflates the table entry at the same position. Code that changes one part alone breaks that
 * pairing.
 */
#include "app/services/Unit_CryptedResource.h"

#include <zlib.h>

#include <algorithm>

#include "app/services/Unit_Config.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_PortableZLib.h"

const char* const CryptedResourceSettingGroup = "customization";
const char* const CryptedResourceSettingModulus = "publickeymodulus";
const char* const CryptedResourceSettingExponent = "publickeyexponent";
const char* const CryptedResourceSettingPassword = "containerpassword";
const char* const CryptedResourceSettingFilesPassword = "containerfilespassword";

const char* const CryptedResourceDefaultModulus =
    "C9E2938A4B0F4ADBE4CADEA437F75B1E0143D144607B8E601E2E1B77295DF1F7"
    "16F9B1B77ECCAFE0861767974658634560F9F05BC517228EF76F33C8D02992F9"
    "7933DCDF79B6910BC46B9DF9A000A07563795B84578D5A586DA8EE0C5DD60037"
    "D6230EEF35E55AC9DE54531475B000E46D27F6CFCF88DAE85B3ED4B3C76CECC0";
const char* const CryptedResourceDefaultExponent = "1100";

namespace {

// Runs during static initialisation. When there is no settings store, nothing is registered, and
// CurrentCryptedResourceKeys falls back to the same default key and empty passwords.
const bool SettingsRegistered = [] {
    if (TConfigHandler* Config = GlobalConfigHandler()) {
        Config->RegisterSettingDefault(CryptedResourceSettingGroup, CryptedResourceSettingModulus,
                                       CryptedResourceDefaultModulus);
        Config->RegisterSettingDefault(CryptedResourceSettingGroup, CryptedResourceSettingExponent,
                                       CryptedResourceDefaultExponent);
        Config->RegisterSettingDefault(CryptedResourceSettingGroup, CryptedResourceSettingPassword, "");
        Config->RegisterSettingDefault(CryptedResourceSettingGroup, CryptedResourceSettingFilesPassword, "");
    }
    return true;
}();

// Size of the output buffer that inflate fills per round, not a limit on the result.
constexpr int32_t ExtractReadSize = 32768;

std::string NormalizedResourceWord(const std::string& S)
{
    return DataKeyNormalizedName(S);
}

// Inflates a whole zlib stream (RFC 1950) from Source into Dest. Data after
// the end of the zlib stream is ignored; a stream that is damaged or ends
// early raises ECompressionError.
void DecompressInto(const std::vector<uint8_t>& Source, TStream& Dest)
{
    // The zeroed structure leaves the allocator hooks null, which makes zlib use its own.
    z_stream Z{};
    if (inflateInit(&Z) != Z_OK)
        throw ECompressionError("zlib: could not start decompression");
    std::vector<uint8_t> Out(ExtractReadSize);
    // The whole input is handed over at once, so the loop never refills it. The cast is there
    // because zlib declares the pointer non-const.
    Z.next_in = const_cast<Bytef*>(Source.data());
    Z.avail_in = static_cast<uInt>(Source.size());
    int Rc = Z_OK;
    try {
        while (Rc != Z_STREAM_END) {
            Z.next_out = Out.data();
            Z.avail_out = static_cast<uInt>(Out.size());
            Rc = inflate(&Z, Z_NO_FLUSH);
            // A stream that asks for a preset dictionary counts as damaged, since none is ever
            // supplied.
            if (Rc == Z_NEED_DICT || Rc == Z_DATA_ERROR || Rc == Z_MEM_ERROR || Rc == Z_STREAM_ERROR)
                throw ECompressionError(std::string("zlib: ") + (Z.msg ? Z.msg : "data error"));
            // A result of 40000 bytes arrives as one round of 32768 and one of 7232.
            size_t Produced = Out.size() - Z.avail_out;
            if (Produced)
                Dest.WriteBuffer(Out.data(), static_cast<int64_t>(Produced));
            // No output and no input left: the stream ended before its end.
            if (Rc == Z_BUF_ERROR || (Rc == Z_OK && Produced == 0 && Z.avail_in == 0))
                throw ECompressionError("zlib: unexpected end of compressed data");
        }
    } catch (...) {
        // Also reached when writing to Dest throws, so the zlib state is freed on every way out.
        // Output written before the error stays in Dest.
        inflateEnd(&Z);
        throw;
    }
    inflateEnd(&Z);
}

} // namespace

TCryptedResourceKeys CurrentCryptedResourceKeys()
{
    // Each setting falls back to its default on its own, so a store holding only a modulus still
    // yields a full set of keys.
    TCryptedResourceKeys Keys{CryptedResourceDefaultModulus, CryptedResourceDefaultExponent, "", ""};
    if (TConfigHandler* Config = GlobalConfigHandler()) {
        Keys.ModulusText =
            Config->GetStringSettingDef(CryptedResourceSettingGroup, CryptedResourceSettingModulus, Keys.ModulusText);
        Keys.ExponentText =
            Config->GetStringSettingDef(CryptedResourceSettingGroup, CryptedResourceSettingExponent, Keys.ExponentText);
        Keys.Password = Config->GetStringSettingDef(CryptedResourceSettingGroup, CryptedResourceSettingPassword, "");
        Keys.FilesPassword =
            Config->GetStringSettingDef(CryptedResourceSettingGroup, CryptedResourceSettingFilesPassword, "");
    }
    return Keys;
}

TCryptedResource::TCryptedResource()
    : DataFile(std::make_unique<TDataFile>()), Files(std::make_unique<TBinaryFileList>())
{
}

TCryptedResource::~TCryptedResource() = default;

std::unique_ptr<TCryptedResource> TCryptedResource::CreateFromStream(TStream& Stream)
{
    (void)SettingsRegistered;
    return CreateFromStream(Stream, CurrentCryptedResourceKeys());
}

std::unique_ptr<TCryptedResource> TCryptedResource::CreateFromStream(TStream& Stream,
                                                                     const TCryptedResourceKeys& Keys)
{
    auto Res = std::make_unique<TCryptedResource>();
    Stream.SetPosition(0);
    // Must precede the check below: GetSignatureBlock later decodes the SignatureText handed over
    // here.
    Res->DataFile = TDataFile::LoadFromStream(Stream, Keys.Password, Res->SignatureText);
    TDataFileKey FilesKey = DataFileKeyFromPassword(Keys.FilesPassword);
    {
        TRSAVerifier Verifier(Keys.ModulusText, Keys.ExponentText);
        const TCryptedResource* Self = Res.get();
        // The verifier fetches the signature through this callback. It holds a plain pointer,
        // which is sound because the verifier is gone before Res is returned.
        Verifier.OnGetSignature = [Self](std::vector<uint8_t>& Block) { Self->GetSignatureBlock(Block); };
        if (!Res->DataFile->VerifySignature(Verifier))
            throw Exception("invalid signature");
    }
    // The tree load has moved the stream, and the table is also read from the start. It is not
    // read at all when the signature fails.
    Stream.SetPosition(0);
    Res->Files = LoadBinaryFileList(Stream, FilesKey);
    return Res;
}

void TCryptedResource::GetSignatureBlock(std::vector<uint8_t>& Block) const
{
    // The block keeps the size the verifier gave it, so a short signature leaves zeros at the end.
    std::fill(Block.begin(), Block.end(), 0);
    size_t Count = 0;
    // First digit of an unfinished pair, or -1 when none waits. Dropped characters do not break a
    // pair: "4 f" gives 4 * 16 + 15 = 79. A lone last digit is lost.
    int High = -1;
    for (char C : SignatureText) {
        int V;
        if (C >= '0' && C <= '9')
            V = C - '0';
        else if (C >= 'A' && C <= 'F')
            V = C - 'A' + 10;
        else if (C >= 'a' && C <= 'f')
            V = C - 'a' + 10;
        else
            continue;
        if (High < 0) {
            High = V;
            continue;
        }
        if (Count >= Block.size())
            break;
        Block[Count++] = static_cast<uint8_t>(High * 16 + V);
        High = -1;
    }
}

void TCryptedResource::AddFile(const std::string& AType, const std::string& AName, TStream& Source)
{
    std::string Type = NormalizedResourceWord(AType);
    std::string Name = NormalizedResourceWord(AName);
    // Taken before the add, so that it equals the new entry's position: the third file gets 2 and
    // the key "file2".
    int32_t Index = Files->Count();

    auto Compressed = std::make_unique<TMemoryStream>();
    {
        // The inner scope ends the compressor before its target is rewound and handed to the
        // table.
        TPortableZCompressionStream Z(*Compressed, zcMax);
        int64_t Count = Source.GetSize() - Source.GetPosition();
        if (Count > 0)
            Z.CopyFrom(Source, Count);
        Z.Finish();
    }
    Compressed->SetPosition(0);
    Files->Add(std::make_unique<TBinaryFileKey>(Name + "." + Type, Compressed.get(), 0, true));
    // Gives the stream up without deleting it, because the table entry now holds the same pointer.
    Compressed.release();

    TDataKey* Key = DataFile->Root->AddKey("file" + IntToStr(Index));
    Key->AddString("type", Type);
    Key->AddString("name", Name);
}

bool TCryptedResource::ExtractFile(const std::string& AType, const std::string& AName, TStream& Dest)
{
    std::string Type = NormalizedResourceWord(AType);
    std::string Name = NormalizedResourceWord(AName);
    for (int32_t i = 0; i < Files->Count(); ++i) {
        // Relies on AddFile's numbering. The first match wins, so a later file with the same type
        // and name is never reached.
        TDataKey* Key = DataFile->Root->GetKey("file" + IntToStr(i));
        if (Key->ReadString("type") != Type || Key->ReadString("name") != Name)
            continue;
        TStream& Packed = *Files->GetKey(i)->Stream;
        int64_t Size = Packed.GetSize();
        // The lower bound of 0 keeps a negative size from turning into a huge unsigned one.
        std::vector<uint8_t> Bytes(static_cast<size_t>(std::max<int64_t>(Size, 0)));
        Packed.SetPosition(0);
        Packed.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        // Leaves the packed stream at its start again for the next reader.
        Packed.SetPosition(0);
        Dest.Seek(0, soEnd);
        DecompressInto(Bytes, Dest);
        Dest.SetPosition(0);
        return true;
    }
    return false;
}
