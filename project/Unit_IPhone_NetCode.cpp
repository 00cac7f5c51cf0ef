/*
 * Turns received bytes into packet objects and outgoing packet objects into bytes. ParsePacket
 * peeks at the header, then hands the rewound stream to the matching CreateFromStream, which reads
 * the header again and then its body field by field. Outgoing classes write a header through
 * WriteHeader and append their body, if they have one; the phone-to-desktop classes refuse to be
 * written. Malformed fields raise Exception, while a body that ends too early raises EReadError.
 * The queue hands packets out in the order they were added.
 */
#include "project/Unit_IPhone_NetCode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

static_assert(std::endian::native == std::endian::little, "the packets are read and written as host integers");

namespace {

const char* const cInvalidHeader = "Invalid packet header";
const char* const cInvalidVersion = "Invalid protocol version";
const char* const cParseError = "Packet Parse Error";

int32_t ReadInt(TStream& Stream)
{
    return Stream.ReadValue<int32_t>();
}

// Takes all 16 bytes before judging them, and tests the magic first, so foreign data is reported
// as a bad header whatever its version field holds. Length and type are left to the caller.
TIphonePacketHeader ReadCheckedHeader(TStream& Stream)
{
    TIphonePacketHeader H;
    Stream.ReadBuffer(&H, sizeof(H));
    if (H.Magic != IphonePacketMagic)
        throw Exception(cInvalidHeader);
    if (H.Version != IphoneProtocolVersion)
        throw Exception(cInvalidVersion);
    return H;
}

// A name of 0 .. 254 bytes; the length is checked before anything is read.
std::string ReadName(TStream& Stream, int32_t Length)
{
    if (Length < 0 || Length > IphoneMaxNameLength)
        throw Exception(cParseError);
    std::string S(static_cast<size_t>(Length), '\0');
    // An empty name is valid and needs no read.
    if (Length > 0)
        Stream.ReadBuffer(S.data(), Length);
    return S;
}

} // namespace

// Length is written as given; each packet class works out its own value.
void TIphonePacket::WriteHeader(TStream& Stream, int32_t Length) const
{
    TIphonePacketHeader H;
    std::memset(&H, 0, sizeof(H));
    H.Magic = IphonePacketMagic;
    H.Version = IphoneProtocolVersion;
    H.Length = Length;
    H.PacketType = GetPacketType();
    Stream.WriteBuffer(&H, sizeof(H));
}

// Tests the type again, so a CreateFromStream called without the factory still rejects another
// class's packet.
void TIphonePacket::ReadHeader(TStream& Stream) const
{
    if (ReadCheckedHeader(Stream).PacketType != GetPacketType())
        throw Exception(cParseError);
}

// ---- phone to desktop ----

TIphonePacket_SendServerList::TIphonePacket_SendServerList() : FFileList(std::make_unique<TIphone_FileList>()) {}

std::unique_ptr<TIphonePacket_SendServerList> TIphonePacket_SendServerList::CreateFromStream(TStream& Stream)
{
    auto P = std::make_unique<TIphonePacket_SendServerList>();
    P->ReadHeader(Stream);
    const int32_t Count = ReadInt(Stream);
    if (Count < 0)
        throw Exception(cParseError);
    // Each record takes at least 12 bytes, so a count larger than the
    // stream holds ends at the stream's end with a read error.
    for (int32_t i = 0; i < Count; ++i) {
        // Both integers come before the name's bytes, and the id follows them. A three-byte name
        // makes a record of 4 + 4 + 3 + 4 = 15 bytes.
        const int32_t NameLength = ReadInt(Stream);
        const int32_t Size = ReadInt(Stream);
        std::string Name = ReadName(Stream, NameLength);
        const int32_t ID = ReadInt(Stream);
        // Id 0 is accepted. One negative id rejects the whole list, since P is dropped together
        // with the entries read so far.
        if (ID < 0)
            throw Exception(cParseError);
        P->FFileList->Add(Name, Size, ID);
    }
    return P;
}

void TIphonePacket_SendServerList::WriteToStream(TStream&)
{
    throw Exception("send server list is no quarvix functionality...");
}

std::unique_ptr<TIphonePacket_SendIphoneName> TIphonePacket_SendIphoneName::CreateFromStream(TStream& Stream)
{
    auto P = std::make_unique<TIphonePacket_SendIphoneName>();
    P->ReadHeader(Stream);
    P->Name = ReadName(Stream, ReadInt(Stream));
    return P;
}

void TIphonePacket_SendIphoneName::WriteToStream(TStream&)
{
    throw Exception("send iphone name is no quarvix functionality...");
}

std::unique_ptr<TIphonePacket_Pong> TIphonePacket_Pong::CreateFromStream(TStream& Stream)
{
    auto P = std::make_unique<TIphonePacket_Pong>();
    P->ReadHeader(Stream);
    return P;
}

void TIphonePacket_Pong::WriteToStream(TStream&)
{
    throw Exception("pong is no quarvix functionality...");
}

TIphonePacket_SendFile::TIphonePacket_SendFile() : FData(std::make_unique<TFastMemoryStream>(65536)) {}

std::unique_ptr<TIphonePacket_SendFile> TIphonePacket_SendFile::CreateFromStream(TStream& Stream)
{
    auto P = std::make_unique<TIphonePacket_SendFile>();
    P->ReadHeader(Stream);
    P->FileID = ReadInt(Stream);
    if (P->FileID < 0)
        throw Exception(cParseError);
    const int32_t DataSize = ReadInt(Stream);
    if (DataSize < 0)
        throw Exception(cParseError);
    // The name lies between the data size and the data, so it has to be read before any data is
    // copied.
    P->Name = ReadName(Stream, ReadInt(Stream));
    // An empty file is a valid packet; its buffer simply stays empty.
    if (DataSize == 0)
        return P;
    // The data must be there already: nothing is reserved for bytes the
    // stream does not hold.
    if (Stream.GetSize() - Stream.GetPosition() < DataSize)
        throw EReadError("Stream read error");
    // A fast stream gives access to its own blocks, so the data is copied straight from them;
    // other streams go through CopyFrom.
    if (auto* Fast = dynamic_cast<TFastMemoryStream*>(&Stream)) {
        int64_t Left = DataSize;
        const void* Address = nullptr;
        int32_t Length = 0;
        while (Left > 0 && Fast->GetNextBlock(Address, Length)) {
            const int32_t Take = static_cast<int32_t>(std::min<int64_t>(Left, Length));
            P->FData->WriteBuffer(Address, Take);
            Left -= Take;
            // GetNextBlock moves past the whole block, so the part not taken is given back. With
            // 100 bytes wanted and a block of 4096, Take is 100 and the seek is -3996, which
            // leaves the position at the first byte after this packet.
            if (Take < Length)
                Fast->Seek(Take - Length, soCurrent);
        }
        if (Left > 0)
            throw EReadError("Stream read error");
    }
    else
        P->FData->CopyFrom(Stream, DataSize);
    return P;
}

void TIphonePacket_SendFile::WriteToStream(TStream&)
{
    throw Exception("send file is no quarvix functionality...");
}

// ---- desktop to phone ----

TIphonePacket_UploadFile::TIphonePacket_UploadFile(const std::string& AName, std::unique_ptr<TStream> AData)
    : FName(AName.substr(0, IphoneUploadNameLength)), FData(std::move(AData))
{
}

void TIphonePacket_UploadFile::WriteToStream(TStream& Stream)
{
    const int64_t DataSize = FData ? FData->GetSize() : 0;
    const int32_t NameLength = static_cast<int32_t>(FName.size());
    // Subtracting from the maximum avoids an overflow in the test itself: with a 10-byte name, up
    // to 2147483613 data bytes pass. It runs before the header is written, so a refused upload
    // leaves nothing in the stream.
    if (DataSize > std::numeric_limits<int32_t>::max() - 24 - NameLength)
        throw Exception("Upload file too large");
    // 24 is the 16-byte header plus the two 4-byte length fields. A 5-byte name with 84 data bytes
    // gives 113, while 114 bytes are written.
    WriteHeader(Stream, 24 + NameLength + static_cast<int32_t>(DataSize));
    Stream.WriteValue<int32_t>(NameLength);
    Stream.WriteBuffer(FName.c_str(), NameLength + 1);
    Stream.WriteValue<int32_t>(static_cast<int32_t>(DataSize));
    if (DataSize > 0) {
        // Rewinding sends the data from its first byte, wherever the position was left.
        FData->SetPosition(0);
        Stream.CopyFrom(*FData, DataSize);
    }
}

void TIphonePacket_RequestFileList::WriteToStream(TStream& Stream)
{
    WriteHeader(Stream, IphonePacketHeaderSize);
}

void TIphonePacket_DeleteFile::WriteToStream(TStream& Stream)
{
    WriteHeader(Stream, IphonePacketHeaderSize);
    Stream.WriteValue<int32_t>(FileID);
}

void TIphonePacket_Ping::WriteToStream(TStream& Stream)
{
    WriteHeader(Stream, IphonePacketHeaderSize);
}

void TIphonePacket_Disconnect::WriteToStream(TStream& Stream)
{
    WriteHeader(Stream, IphonePacketHeaderSize);
}

void TIphonePacket_RequestFile::WriteToStream(TStream& Stream)
{
    WriteHeader(Stream, IphonePacketHeaderSize);
    Stream.WriteValue<int32_t>(FileID);
}

// ---- queue ----

void TIphonePacketList::Add(std::unique_ptr<TIphonePacket> Packet)
{
    // Null packets are dropped here, so a null from Pop can only mean an empty queue.
    if (Packet)
        FPackets.push_back(std::move(Packet));
}

std::unique_ptr<TIphonePacket> TIphonePacketList::Pop()
{
    if (FPackets.empty())
        return nullptr;
    // pop_front destroys the front element, so ownership is moved out first.
    std::unique_ptr<TIphonePacket> P = std::move(FPackets.front());
    FPackets.pop_front();
    return P;
}

TIphonePacket* TIphonePacketList::GetPacket(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FPackets[static_cast<size_t>(Index)].get();
}

// ---- factory ----

TIphonePacketFactory::TIphonePacketFactory(TStream* AStream, bool AOwnsStream) : FStream(AStream), FOwnsStream(AOwnsStream)
{
}

TIphonePacketFactory::~TIphonePacketFactory()
{
    // A borrowed stream is left to its owner.
    if (FOwnsStream)
        delete FStream;
}

std::unique_ptr<TIphonePacket> TIphonePacketFactory::ParsePacket()
{
    // Each call starts again at the first byte, so a parse that ran out of data can be repeated
    // once more bytes have been appended.
    FStream->SetPosition(0);
    if (FStream->GetSize() < IphonePacketHeaderSize)
        return nullptr;
    const TIphonePacketHeader H = ReadCheckedHeader(*FStream);
    // The chosen class reads the header itself, so the position goes back to it. Where the packet
    // ends follows from its body fields, not from Length.
    FStream->SetPosition(0);
    switch (H.PacketType) {
    case IphonePacketType_SendServerList:
        return TIphonePacket_SendServerList::CreateFromStream(*FStream);
    case IphonePacketType_SendIphoneName:
        return TIphonePacket_SendIphoneName::CreateFromStream(*FStream);
    case IphonePacketType_Pong:
        return TIphonePacket_Pong::CreateFromStream(*FStream);
    case IphonePacketType_SendFile:
        return TIphonePacket_SendFile::CreateFromStream(*FStream);
    default:
        // Types that only the desktop sends, such as Ping, end here too.
        throw Exception(cParseError);
    }
}
