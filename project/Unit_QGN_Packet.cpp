/*
 * Reads and writes the binary packet format, a header followed by a tree of tagged fields whose
 * root is a map. Reading starts in TQGN_Packet::CreateFromStream and recurses through CreateByTag,
 * which takes one tag and passes control to the matching class; lists and maps call it again for
 * each child. Writing walks the same tree through WriteToStream and WritePayload. All fields read
 * from the packet's one stream, so each reader must leave the position exactly behind its own
 * data.
 */
#include "project/Unit_QGN_Packet.h"

#include <cstring>

#include "foundation/containers/Unit_Format.h"
#include "project/Unit_QGN_Exception.h"
#include "project/Unit_SubStream.h"

namespace {

TStream& StreamOf(TQGN_Packet* P)
{
    if (!P || !P->GetStream())
        throw EQGNException(30);
    return *P->GetStream();
}

int32_t ReadInt32(TStream& S)
{
    return S.ReadValue<int32_t>();
}

// A length that the rest of the stream cannot hold fails as the short read
// it would be, before anything is allocated for it.
void CheckAvailable(TStream& S, int64_t Count)
{
    // Ending exactly at the end is allowed: at position 10 of 20, a count of 10 passes and 11
    // fails.
    if (S.GetPosition() + Count > S.GetSize())
        throw EReadError("Stream read error");
}

// Counts one nesting level for as long as a list or map is being read, and gives it back on an
// exception as well.
class TNestingGuard {
public:
    // If EnterNesting throws, the destructor does not run; the depth stays right because it is
    // raised only after the check.
    explicit TNestingGuard(TQGN_Packet* P) : Packet(P) { Packet->EnterNesting(); }
    ~TNestingGuard() { Packet->LeaveNesting(); }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

private:
    TQGN_Packet* Packet;
};

} // namespace

// ---- TQGN_PacketField ----

std::unique_ptr<TQGN_PacketField> TQGN_PacketField::CreateByTag(TQGN_Packet* APacket)
{
    // The tag is consumed here, so each CreateFromStream starts at the payload behind it.
    uint8_t Tag = StreamOf(APacket).ReadByte();
    switch (Tag) {
    case QGNTagInt:
        return TQGN_PacketIntField::CreateFromStream(APacket);
    case QGNTagFloat:
        return TQGN_PacketFloatField::CreateFromStream(APacket);
    case QGNTagString:
        return TQGN_PacketStringField::CreateFromStream(APacket);
    case QGNTagStream:
        return TQGN_PacketStreamField::CreateFromStream(APacket);
    case QGNTagList:
        return TQGN_PacketFieldList::CreateFromStream(APacket);
    case QGNTagMap:
        return TQGN_PacketFieldMap::CreateFromStream(APacket);
    default:
        throw EQGNException(9);
    }
}

void TQGN_PacketField::WriteToStream(TStream& Stream)
{
    Stream.WriteByte(GetTag());
    WritePayload(Stream);
}

// The conversions here are the fallback for field types that do not override them: they raise kind
// 13, "invalid field cast".
int32_t TQGN_PacketField::AsInteger()
{
    throw EQGNException(13);
}

std::string TQGN_PacketField::AsString()
{
    throw EQGNException(13);
}

double TQGN_PacketField::AsFloat()
{
    throw EQGNException(13);
}

TStream* TQGN_PacketField::AsStream()
{
    throw EQGNException(13);
}

// ---- scalar fields ----

std::unique_ptr<TQGN_PacketField> TQGN_PacketIntField::CreateFromStream(TQGN_Packet* APacket)
{
    return std::make_unique<TQGN_PacketIntField>(APacket, ReadInt32(StreamOf(APacket)));
}

std::string TQGN_PacketIntField::AsString()
{
    return IntToStr(Value);
}

void TQGN_PacketIntField::WritePayload(TStream& Stream)
{
    Stream.WriteValue(Value);
}

std::unique_ptr<TQGN_PacketField> TQGN_PacketFloatField::CreateFromStream(TQGN_Packet* APacket)
{
    return std::make_unique<TQGN_PacketFloatField>(APacket, StreamOf(APacket).ReadValue<double>());
}

std::string TQGN_PacketFloatField::AsString()
{
    return FloatToStr(Value);
}

void TQGN_PacketFloatField::WritePayload(TStream& Stream)
{
    Stream.WriteValue(Value);
}

std::unique_ptr<TQGN_PacketField> TQGN_PacketStringField::CreateFromStream(TQGN_Packet* APacket)
{
    TStream& S = StreamOf(APacket);
    int32_t N = ReadInt32(S);
    if (N < 0 || N > QGNMaxStringLength)
        throw EQGNException(3);
    // Checked before the string is allocated, so a false length in a short stream costs no memory.
    CheckAvailable(S, N);
    std::string Value(static_cast<size_t>(N), '\0');
    if (N > 0)
        S.ReadBuffer(Value.data(), N);
    return std::make_unique<TQGN_PacketStringField>(APacket, std::move(Value));
}

// The text is parsed on each call, so whether it is a number shows only here and not when the
// packet is read.
int32_t TQGN_PacketStringField::AsInteger()
{
    return StrToInt(Value);
}

double TQGN_PacketStringField::AsFloat()
{
    return StrToFloat(Value);
}

void TQGN_PacketStringField::WritePayload(TStream& Stream)
{
    Stream.WriteValue(static_cast<int32_t>(Value.size()));
    if (!Value.empty())
        Stream.WriteBuffer(Value.data(), static_cast<int64_t>(Value.size()));
}

// ---- stream field ----

TQGN_PacketStreamField::TQGN_PacketStreamField(TQGN_Packet* APacket, TStream* AStream, bool AOwnsStream)
    : TQGN_PacketField(APacket), Stream(AStream), OwnsStream(AOwnsStream)
{
}

TQGN_PacketStreamField::~TQGN_PacketStreamField()
{
    if (OwnsStream)
        delete Stream;
}

std::unique_ptr<TQGN_PacketField> TQGN_PacketStreamField::CreateFromStream(TQGN_Packet* APacket)
{
    TStream& S = StreamOf(APacket);
    int32_t N = ReadInt32(S);
    if (N < 0)
        throw EQGNException(6);
    if (N > QGNMaxStreamLength)
        throw EQGNException(5);
    int64_t Pos = S.GetPosition();
    // The sum is 64-bit and cannot overflow. At position 20 of 100, a length of 80 just fits and
    // 81 raises kind 4.
    if (Pos + N > S.GetSize())
        throw EQGNException(4);
    auto Window = std::make_unique<TSubStream>(&S, Pos, N);
    // Steps over the bytes without reading them, so the next field is read from behind them.
    S.SetPosition(Pos + N);
    // The window is released only once the field exists; if creating the field throws, Window
    // still frees it.
    auto Field = std::make_unique<TQGN_PacketStreamField>(APacket, Window.get(), true);
    Window.release();
    return Field;
}

void TQGN_PacketStreamField::WritePayload(TStream& Out)
{
    // A missing stream is written as length 0, so a reader cannot tell it from an empty one.
    int64_t Size = Stream ? Stream->GetSize() : 0;
    if (Size > QGNMaxStreamLength)
        throw EQGNException(5);
    Out.WriteValue(static_cast<int32_t>(Size));
    if (Size > 0) {
        // Rewound so that the whole stream goes out wherever it was left. The length is already
        // written, so a short copy has to raise, or the fields behind it would be misread.
        Stream->SetPosition(0);
        if (Out.CopyFrom(*Stream, Size) != Size)
            throw EReadError("Stream read error");
    }
}

// ---- list ----

std::unique_ptr<TQGN_PacketField> TQGN_PacketFieldList::CreateFromStream(TQGN_Packet* APacket)
{
    // Held until the list is complete, so lists and maps inside it count as deeper levels.
    TNestingGuard Guard(APacket);
    int32_t C = ReadInt32(StreamOf(APacket));
    if (C < 0 || C > QGNMaxFieldCount)
        throw EQGNException(7);
    auto List = std::make_unique<TQGN_PacketFieldList>(APacket);
    // The count covers direct children only; a nested list reads its own count and items within
    // CreateByTag.
    for (int32_t i = 0; i < C; ++i)
        List->Add(CreateByTag(APacket));
    return List;
}

TQGN_PacketField* TQGN_PacketFieldList::Add(std::unique_ptr<TQGN_PacketField> Field)
{
    Items.push_back(std::move(Field));
    return Items.back().get();
}

TQGN_PacketField* TQGN_PacketFieldList::GetItem(int32_t I) const
{
    return I >= 0 && I < GetCount() ? Items[static_cast<size_t>(I)].get() : nullptr;
}

void TQGN_PacketFieldList::WritePayload(TStream& Stream)
{
    Stream.WriteValue(static_cast<int32_t>(Items.size()));
    for (auto& F : Items)
        F->WriteToStream(Stream);
}

// ---- map ----

std::unique_ptr<TQGN_PacketField> TQGN_PacketFieldMap::CreateFromStream(TQGN_Packet* APacket)
{
    // The packet's root map passes through here as well and takes up the first nesting level.
    TNestingGuard Guard(APacket);
    TStream& S = StreamOf(APacket);
    int32_t C = ReadInt32(S);
    if (C < 0 || C > QGNMaxFieldCount)
        throw EQGNException(8);
    auto Map = std::make_unique<TQGN_PacketFieldMap>(APacket);
    for (int32_t i = 0; i < C; ++i) {
        // Each entry is a 16-bit id followed by a tagged field. A negative or repeated id is
        // refused by RegisterField, which ends the whole read.
        int16_t ID = S.ReadValue<int16_t>();
        Map->RegisterField(ID, CreateByTag(APacket));
    }
    return Map;
}

// The one way into the map, both for parsing and for the Add methods, so the id rules hold for
// either. On a refusal the field is freed with the parameter.
TQGN_PacketField* TQGN_PacketFieldMap::RegisterField(int32_t ID, std::unique_ptr<TQGN_PacketField> Field)
{
    if (ID < 0 || ID > QGNMaxFieldID)
        throw EQGNException(14);
    if (Index.GetObject(ID) != nullptr)
        throw EQGNException(11);
    Field->SetFieldID(static_cast<int16_t>(ID));
    Items.push_back(std::move(Field));
    // Items owns the fields and keeps their order for writing; Index only points to them for the
    // search by id. The pointers survive growth of Items because the fields themselves do not
    // move.
    Index.SetObject(ID, Items.back().get());
    return Items.back().get();
}

TQGN_PacketField* TQGN_PacketFieldMap::AddInteger(int32_t ID, int32_t Value)
{
    return RegisterField(ID, std::make_unique<TQGN_PacketIntField>(Packet, Value));
}

TQGN_PacketField* TQGN_PacketFieldMap::AddFloat(int32_t ID, double Value)
{
    return RegisterField(ID, std::make_unique<TQGN_PacketFloatField>(Packet, Value));
}

TQGN_PacketField* TQGN_PacketFieldMap::AddString(int32_t ID, const std::string& Value)
{
    if (Value.size() > static_cast<size_t>(QGNMaxStringLength))
        throw EQGNException(2);
    return RegisterField(ID, std::make_unique<TQGN_PacketStringField>(Packet, Value));
}

TQGN_PacketField* TQGN_PacketFieldMap::AddStream(int32_t ID, TStream* Value)
{
    if (Value && Value->GetSize() > QGNMaxStreamLength)
        throw EQGNException(5);
    // The field does not own this stream, so the caller must keep it alive until the packet has
    // been written or is gone.
    return RegisterField(ID, std::make_unique<TQGN_PacketStreamField>(Packet, Value, false));
}

TQGN_PacketField* TQGN_PacketFieldMap::AddStream(int32_t ID, std::unique_ptr<TStream> Value)
{
    if (Value && Value->GetSize() > QGNMaxStreamLength)
        throw EQGNException(5);
    auto Field = std::make_unique<TQGN_PacketStreamField>(Packet, Value.get(), true);
    // From here the field is the only owner, so a refused id frees the stream along with the
    // field.
    Value.release();
    return RegisterField(ID, std::move(Field));
}

TQGN_PacketField* TQGN_PacketFieldMap::FindField(int32_t ID, bool RaiseIfMissing)
{
    auto* F = static_cast<TQGN_PacketField*>(Index.GetObject(ID));
    if (!F && RaiseIfMissing)
        throw EQGNException(12);
    return F;
}

TQGN_PacketField* TQGN_PacketFieldMap::GetItem(int32_t I) const
{
    return I >= 0 && I < GetCount() ? Items[static_cast<size_t>(I)].get() : nullptr;
}

void TQGN_PacketFieldMap::WritePayload(TStream& Stream)
{
    Stream.WriteValue(static_cast<int32_t>(Items.size()));
    for (auto& F : Items) {
        Stream.WriteValue(F->GetFieldID());
        F->WriteToStream(Stream);
    }
}

// ---- packet ----

TQGN_Packet::TQGN_Packet() : Root(std::make_unique<TQGN_PacketFieldMap>(this)) {}

TQGN_Packet::~TQGN_Packet()
{
    // The fields go before the stream, since stream fields hold windows built on it. Left to the
    // normal member order, Root would be destroyed only after the stream.
    Root.reset();
    if (OwnsStream)
        delete Stream;
}

// Bounds the recursion of the readers, so deeply nested input ends in an exception and not in an
// exhausted call stack.
void TQGN_Packet::EnterNesting()
{
    if (NestingDepth >= QGNMaxNestingDepth)
        throw EQGNException(1);
    ++NestingDepth;
}

std::unique_ptr<TQGN_Packet> TQGN_Packet::CreateFromStream(TStream* AStream, bool AOwnsStream)
{
    auto P = std::make_unique<TQGN_Packet>();
    // The stream is taken over before any check, so an owned one is freed with P whichever step
    // below throws.
    P->Stream = AStream;
    P->OwnsStream = AOwnsStream;
    if (!AStream)
        throw EQGNException(30);
    P->StreamPosition = AStream->GetPosition();
    uint8_t Header[QGNPacketHeaderSize];
    AStream->ReadBuffer(Header, sizeof(Header));
    uint16_t Sign, Version;
    std::memcpy(&Sign, Header, 2);
    std::memcpy(&Version, Header + 2, 2);
    if (Sign != QGNPacketSign)
        throw EQGNException(24);
    if (Version != QGNPacketVersion)
        throw EQGNException(25);
    // The root's tag is read here because the map reader starts at its field count.
    if (AStream->ReadByte() != QGNTagMap)
        throw EQGNException(30);
    std::unique_ptr<TQGN_PacketField> Root = TQGN_PacketFieldMap::CreateFromStream(P.get());
    P->Root.reset(static_cast<TQGN_PacketFieldMap*>(Root.release()));
    return P;
}

void TQGN_Packet::WriteToStream(TStream& AStream)
{
    // The size is known only after the fields are written, so the header goes out with size 0
    // first and is overwritten at the end. The start is remembered because the stream may already
    // hold data: from 100 to 140 the packet's size is 40, header included.
    int64_t Start = AStream.GetPosition();
    uint8_t Header[QGNPacketHeaderSize] = {};
    uint16_t Sign = QGNPacketSign, Version = QGNPacketVersion;
    std::memcpy(Header, &Sign, 2);
    std::memcpy(Header + 2, &Version, 2);
    AStream.WriteBuffer(Header, sizeof(Header));
    Root->WriteToStream(AStream);
    int64_t Size = AStream.GetPosition() - Start;
    // By now the packet is already in the stream with size 0 in its header, so after this
    // exception the caller must discard what was written.
    if (Size > QGNMaxPacketSize)
        throw EQGNException(27);
    int32_t Size32 = static_cast<int32_t>(Size);
    std::memcpy(Header + 4, &Size32, 4);
    AStream.SetPosition(Start);
    AStream.WriteBuffer(Header, sizeof(Header));
    // Leaves the position behind the packet, provided that it was written at the end of the
    // stream.
    AStream.Seek(0, soEnd);
}

// The default stands in only for a missing field. One that is present but cannot be converted,
// such as a list, still raises; the float and text versions follow the same rule.
int32_t TQGN_Packet::GetIntegerDef(int32_t ID, int32_t Default)
{
    TQGN_PacketField* F = FindField(ID, false);
    return F ? F->AsInteger() : Default;
}

double TQGN_Packet::GetFloatDef(int32_t ID, double Default)
{
    TQGN_PacketField* F = FindField(ID, false);
    return F ? F->AsFloat() : Default;
}

std::string TQGN_Packet::GetStringDef(int32_t ID, const std::string& Default)
{
    TQGN_PacketField* F = FindField(ID, false);
    return F ? F->AsString() : Default;
}
