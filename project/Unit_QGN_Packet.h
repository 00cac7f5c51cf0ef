#pragma once
// The tagged packet format: an 8-byte header (sign 0x82AB, version 19, total
// size) followed by a map of typed fields. Every field starts with a one-byte
// tag; maps address their fields by 16-bit ids, so a reader parses a packet
// without knowing its message. Little-endian, packed; lengths and counts are
// signed 32-bit. Errors raise EQGNException with the kind of the format.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_IntObjectMap.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"

class TQGN_Packet;

constexpr uint16_t QGNPacketSign = 0x82AB;
constexpr uint16_t QGNPacketVersion = 19;
constexpr int32_t QGNPacketHeaderSize = 8;
constexpr int32_t QGNMaxPacketSize = 100000000;
constexpr int32_t QGNMaxStringLength = 1000000;
constexpr int32_t QGNMaxStreamLength = 10000000;
constexpr int32_t QGNMaxFieldCount = 1000000;
constexpr int32_t QGNMaxFieldID = 32000;
// Lists and maps of a received packet nest at most this deep (the root map
// is the first level); deeper ones are a parse error, not a stack overflow.
constexpr int32_t QGNMaxNestingDepth = 256;

enum TQGN_FieldTag : uint8_t {
    QGNTagInt = 1,
    QGNTagFloat = 2,
    QGNTagString = 3,
    QGNTagStream = 4,
    QGNTagList = 5,
    QGNTagMap = 6,
};

class TQGN_PacketField : public TObject {
public:
    explicit TQGN_PacketField(TQGN_Packet* APacket) : Packet(APacket) {}

    // Reads one tag byte from the packet's stream and the field it names;
    // raises "invalid field type" for an unknown tag.
    static std::unique_ptr<TQGN_PacketField> CreateByTag(TQGN_Packet* APacket);

    // The tag, then the payload.
    void WriteToStream(TStream& Stream);
    virtual uint8_t GetTag() const = 0;

    // Raise "invalid field cast" unless the kind of field has the value.
    virtual int32_t AsInteger();
    virtual std::string AsString();
    virtual double AsFloat();
    virtual TStream* AsStream();

    TQGN_Packet* GetPacket() const { return Packet; }
    int16_t GetFieldID() const { return FieldID; }
    void SetFieldID(int16_t ID) { FieldID = ID; }

protected:
    virtual void WritePayload(TStream& Stream) = 0;

    TQGN_Packet* Packet;
    int16_t FieldID = 0;
};

class TQGN_PacketIntField : public TQGN_PacketField {
public:
    TQGN_PacketIntField(TQGN_Packet* APacket, int32_t AValue) : TQGN_PacketField(APacket), Value(AValue) {}
    static std::unique_ptr<TQGN_PacketField> CreateFromStream(TQGN_Packet* APacket);
    uint8_t GetTag() const override { return QGNTagInt; }
    int32_t AsInteger() override { return Value; }
    std::string AsString() override;
    double AsFloat() override { return Value; }

protected:
    void WritePayload(TStream& Stream) override;

private:
    int32_t Value;
};

class TQGN_PacketFloatField : public TQGN_PacketField {
public:
    TQGN_PacketFloatField(TQGN_Packet* APacket, double AValue) : TQGN_PacketField(APacket), Value(AValue) {}
    static std::unique_ptr<TQGN_PacketField> CreateFromStream(TQGN_Packet* APacket);
    uint8_t GetTag() const override { return QGNTagFloat; }
    std::string AsString() override;
    double AsFloat() override { return Value; }

protected:
    void WritePayload(TStream& Stream) override;

private:
    double Value;
};

class TQGN_PacketStringField : public TQGN_PacketField {
public:
    TQGN_PacketStringField(TQGN_Packet* APacket, std::string AValue) : TQGN_PacketField(APacket), Value(std::move(AValue)) {}
    static std::unique_ptr<TQGN_PacketField> CreateFromStream(TQGN_Packet* APacket);
    uint8_t GetTag() const override { return QGNTagString; }
    // The text converted; conversion errors (EConvertError) pass through.
    int32_t AsInteger() override;
    std::string AsString() override { return Value; }
    double AsFloat() override;

protected:
    void WritePayload(TStream& Stream) override;

private:
    std::string Value;
};

class TQGN_PacketStreamField : public TQGN_PacketField {
public:
    // A field for sending: the caller's stream, owned when AOwnsStream.
    TQGN_PacketStreamField(TQGN_Packet* APacket, TStream* AStream, bool AOwnsStream);
    ~TQGN_PacketStreamField() override;
    // A received field holds a read-only window on the packet's stream.
    static std::unique_ptr<TQGN_PacketField> CreateFromStream(TQGN_Packet* APacket);
    uint8_t GetTag() const override { return QGNTagStream; }
    TStream* AsStream() override { return Stream; }

protected:
    void WritePayload(TStream& Stream) override;

private:
    TStream* Stream;
    bool OwnsStream;
};

class TQGN_PacketFieldList : public TQGN_PacketField {
public:
    explicit TQGN_PacketFieldList(TQGN_Packet* APacket) : TQGN_PacketField(APacket) {}
    static std::unique_ptr<TQGN_PacketField> CreateFromStream(TQGN_Packet* APacket);
    uint8_t GetTag() const override { return QGNTagList; }

    TQGN_PacketField* Add(std::unique_ptr<TQGN_PacketField> Field);
    int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
    // nullptr outside 0 .. count - 1.
    TQGN_PacketField* GetItem(int32_t Index) const;

protected:
    void WritePayload(TStream& Stream) override;

private:
    std::vector<std::unique_ptr<TQGN_PacketField>> Items;
};

class TQGN_PacketFieldMap : public TQGN_PacketField {
public:
    explicit TQGN_PacketFieldMap(TQGN_Packet* APacket) : TQGN_PacketField(APacket) {}
    static std::unique_ptr<TQGN_PacketField> CreateFromStream(TQGN_Packet* APacket);
    uint8_t GetTag() const override { return QGNTagMap; }

    // Raises "invalid field id" outside 0..32000 and "field id already
    // registered" for a present id; the field is freed then.
    TQGN_PacketField* RegisterField(int32_t ID, std::unique_ptr<TQGN_PacketField> Field);

    TQGN_PacketField* AddInteger(int32_t ID, int32_t Value);
    TQGN_PacketField* AddFloat(int32_t ID, double Value);
    // Raises "string length exceeds maximum!" above 1,000,000 bytes.
    TQGN_PacketField* AddString(int32_t ID, const std::string& Value);
    // Raises "stream length exceeds maximum!" above 10,000,000 bytes. The
    // first form leaves the stream to the caller, the second takes it over.
    TQGN_PacketField* AddStream(int32_t ID, TStream* Value);
    TQGN_PacketField* AddStream(int32_t ID, std::unique_ptr<TStream> Value);

    // nullptr for a missing id, or "field id not found" when RaiseIfMissing.
    TQGN_PacketField* FindField(int32_t ID, bool RaiseIfMissing);
    int32_t GetInteger(int32_t ID) { return FindField(ID, true)->AsInteger(); }
    double GetFloat(int32_t ID) { return FindField(ID, true)->AsFloat(); }
    std::string GetString(int32_t ID) { return FindField(ID, true)->AsString(); }
    TStream* GetStream(int32_t ID) { return FindField(ID, true)->AsStream(); }

    int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
    TQGN_PacketField* GetItem(int32_t Index) const;

protected:
    void WritePayload(TStream& Stream) override;

private:
    std::vector<std::unique_ptr<TQGN_PacketField>> Items; // in order of addition
    TIntObjectMap Index;                                  // id -> field, not owning
};

class TQGN_Packet : public TObject {
public:
    // An empty packet: an empty root map and no stream.
    TQGN_Packet();
    ~TQGN_Packet() override;
    TQGN_Packet(const TQGN_Packet&) = delete;
    TQGN_Packet& operator=(const TQGN_Packet&) = delete;

    // Parses a packet at the stream's position. Raises "invalid server
    // sign", "invalid server version", "invalid packet" (root not a map) or
    // a field's error; an owned stream is freed with the failed packet.
    static std::unique_ptr<TQGN_Packet> CreateFromStream(TStream* AStream, bool AOwnsStream);

    // Appends the packet at the stream's position, header with its size
    // included; raises "packet exceeding max size" above 100,000,000 bytes.
    void WriteToStream(TStream& AStream);

    TQGN_PacketFieldMap* GetRoot() const { return Root.get(); }
    TStream* GetStream() const { return Stream; }
    int64_t GetStreamPosition() const { return StreamPosition; }

    TQGN_PacketField* AddInteger(int32_t ID, int32_t Value) { return Root->AddInteger(ID, Value); }
    TQGN_PacketField* AddFloat(int32_t ID, double Value) { return Root->AddFloat(ID, Value); }
    TQGN_PacketField* AddString(int32_t ID, const std::string& Value) { return Root->AddString(ID, Value); }
    TQGN_PacketField* AddStream(int32_t ID, TStream* Value) { return Root->AddStream(ID, Value); }
    TQGN_PacketField* AddStream(int32_t ID, std::unique_ptr<TStream> Value) { return Root->AddStream(ID, std::move(Value)); }
    TQGN_PacketField* FindField(int32_t ID, bool RaiseIfMissing) { return Root->FindField(ID, RaiseIfMissing); }
    int32_t GetInteger(int32_t ID) { return Root->GetInteger(ID); }
    double GetFloat(int32_t ID) { return Root->GetFloat(ID); }
    std::string GetString(int32_t ID) { return Root->GetString(ID); }
    TStream* GetStream(int32_t ID) { return Root->GetStream(ID); }
    int32_t GetIntegerDef(int32_t ID, int32_t Default);
    double GetFloatDef(int32_t ID, double Default);
    std::string GetStringDef(int32_t ID, const std::string& Default);

    // Nesting of lists and maps while reading (used by the field readers).
    void EnterNesting();
    void LeaveNesting() { --NestingDepth; }

private:
    TStream* Stream = nullptr;
    int64_t StreamPosition = 0;
    bool OwnsStream = false;
    std::unique_ptr<TQGN_PacketFieldMap> Root;
    int32_t NestingDepth = 0;
};
