#pragma once
// The packets of the companion phone link. Every packet starts with a
// 16-byte header (magic 0x762AB82D, protocol version 1, length, type; all
// fields signed 32-bit little-endian, packed) followed by the body of its
// type. The phone application relies on these bytes as they are, quirks
// included: the delete and request packets carry the length 16 although a
// 4-byte file id follows, and the upload packet does not count the zero
// byte after its name.
//
// The parser reads from a stream holding the bytes received so far. Every
// length it reads is checked before it is used: a name never exceeds 254
// bytes, and file data is copied only when the stream already holds all of
// it, so no count from the wire allocates anything by itself.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FastMemoryStream.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"
#include "project/Unit_IPhone_FileList.h"

inline constexpr int32_t IphonePacketMagic = 0x762AB82D;
inline constexpr int32_t IphoneProtocolVersion = 1;
inline constexpr int32_t IphonePacketHeaderSize = 16;
// Names of files and phones on the wire.
inline constexpr int32_t IphoneMaxNameLength = 254;
// Names of uploads are cut to this many bytes.
inline constexpr int32_t IphoneUploadNameLength = 128;

enum : int32_t {
    IphonePacketType_SendServerList = 1,
    IphonePacketType_UploadFile = 2,
    IphonePacketType_SendIphoneName = 3,
    IphonePacketType_RequestFileList = 4,
    IphonePacketType_DeleteFile = 5,
    IphonePacketType_Ping = 6,
    IphonePacketType_Pong = 7,
    IphonePacketType_Disconnect = 8,
    IphonePacketType_RequestFile = 9,
    IphonePacketType_SendFile = 10,
};

#pragma pack(push, 1)
struct TIphonePacketHeader {
    int32_t Magic;
    int32_t Version;
    int32_t Length;
    int32_t PacketType;
};
#pragma pack(pop)
static_assert(sizeof(TIphonePacketHeader) == IphonePacketHeaderSize);

class TIphonePacket : public TObject {
public:
    virtual int32_t GetPacketType() const = 0;
    // Header and body at the stream's position. The phone-to-desktop
    // packets raise: the desktop never sends them.
    virtual void WriteToStream(TStream& Stream) = 0;

protected:
    // The zero-filled header with magic, version, Length and the type.
    void WriteHeader(TStream& Stream, int32_t Length) const;
    // Reads the header at the stream's position and checks magic, version
    // and that the type is this class's.
    void ReadHeader(TStream& Stream) const;
};

// ---- phone to desktop ----

class TIphonePacket_SendServerList final : public TIphonePacket {
public:
    TIphonePacket_SendServerList();
    static std::unique_ptr<TIphonePacket_SendServerList> CreateFromStream(TStream& Stream);
    int32_t GetPacketType() const override { return IphonePacketType_SendServerList; }
    void WriteToStream(TStream& Stream) override;

    TIphone_FileList* FileList() const { return FFileList.get(); }
    // Hands the list to the caller; the packet keeps none afterwards.
    std::unique_ptr<TIphone_FileList> TakeFileList() { return std::move(FFileList); }

private:
    std::unique_ptr<TIphone_FileList> FFileList;
};

class TIphonePacket_SendIphoneName final : public TIphonePacket {
public:
    static std::unique_ptr<TIphonePacket_SendIphoneName> CreateFromStream(TStream& Stream);
    int32_t GetPacketType() const override { return IphonePacketType_SendIphoneName; }
    void WriteToStream(TStream& Stream) override;
    std::string Name;
};

class TIphonePacket_Pong final : public TIphonePacket {
public:
    static std::unique_ptr<TIphonePacket_Pong> CreateFromStream(TStream& Stream);
    int32_t GetPacketType() const override { return IphonePacketType_Pong; }
    void WriteToStream(TStream& Stream) override;
};

class TIphonePacket_SendFile final : public TIphonePacket {
public:
    TIphonePacket_SendFile();
    static std::unique_ptr<TIphonePacket_SendFile> CreateFromStream(TStream& Stream);
    int32_t GetPacketType() const override { return IphonePacketType_SendFile; }
    void WriteToStream(TStream& Stream) override;

    TFastMemoryStream& Data() { return *FData; }
    std::string Name;
    int32_t FileID = 0;

private:
    std::unique_ptr<TFastMemoryStream> FData;
};

// ---- desktop to phone ----

class TIphonePacket_UploadFile final : public TIphonePacket {
public:
    // Keeps the first 128 bytes of the name; takes the stream.
    TIphonePacket_UploadFile(const std::string& AName, std::unique_ptr<TStream> AData);
    int32_t GetPacketType() const override { return IphonePacketType_UploadFile; }
    // Raises "Upload file too large" when the length field cannot hold the
    // data (2 GiB and more).
    void WriteToStream(TStream& Stream) override;

    const std::string& Name() const { return FName; }
    TStream& Data() { return *FData; }

private:
    std::string FName;
    std::unique_ptr<TStream> FData;
};

class TIphonePacket_RequestFileList final : public TIphonePacket {
public:
    int32_t GetPacketType() const override { return IphonePacketType_RequestFileList; }
    void WriteToStream(TStream& Stream) override;
};

class TIphonePacket_DeleteFile final : public TIphonePacket {
public:
    explicit TIphonePacket_DeleteFile(int32_t AFileID) : FileID(AFileID) {}
    int32_t GetPacketType() const override { return IphonePacketType_DeleteFile; }
    void WriteToStream(TStream& Stream) override;
    int32_t FileID;
};

class TIphonePacket_Ping final : public TIphonePacket {
public:
    int32_t GetPacketType() const override { return IphonePacketType_Ping; }
    void WriteToStream(TStream& Stream) override;
};

class TIphonePacket_Disconnect final : public TIphonePacket {
public:
    int32_t GetPacketType() const override { return IphonePacketType_Disconnect; }
    void WriteToStream(TStream& Stream) override;
};

class TIphonePacket_RequestFile final : public TIphonePacket {
public:
    explicit TIphonePacket_RequestFile(int32_t AFileID) : FileID(AFileID) {}
    int32_t GetPacketType() const override { return IphonePacketType_RequestFile; }
    void WriteToStream(TStream& Stream) override;
    int32_t FileID;
};

// The packets waiting to go to one phone, first in first out. Packets still
// queued when the list goes are discarded with it.
class TIphonePacketList {
public:
    void Add(std::unique_ptr<TIphonePacket> Packet);
    // The first packet, removed from the list; nullptr when empty.
    std::unique_ptr<TIphonePacket> Pop();
    int32_t Count() const { return static_cast<int32_t>(FPackets.size()); }
    // nullptr outside 0 .. Count - 1.
    TIphonePacket* GetPacket(int32_t Index) const;

private:
    std::deque<std::unique_ptr<TIphonePacket>> FPackets;
};

// Turns the bytes at the start of a stream into one packet.
class TIphonePacketFactory {
public:
    TIphonePacketFactory(TStream* AStream, bool AOwnsStream);
    ~TIphonePacketFactory();
    TIphonePacketFactory(const TIphonePacketFactory&) = delete;
    TIphonePacketFactory& operator=(const TIphonePacketFactory&) = delete;

    // From position 0: nullptr while fewer than 16 bytes are there;
    // otherwise the packet, with the stream right behind its last byte.
    // Raises Exception "Invalid packet header", "Invalid protocol version"
    // or "Packet Parse Error", and EReadError "Stream read error" for a body
    // that runs past the stream's end.
    std::unique_ptr<TIphonePacket> ParsePacket();

private:
    TStream* FStream;
    bool FOwnsStream;
};
