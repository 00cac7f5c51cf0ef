#pragma once
// Messages: typed objects that travel as tagged packets. Field 1 of every
// packet holds the message id; the other fields belong to the message class
// registered for that id.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "project/Unit_QGN_Packet.h"

constexpr int32_t QGNMessageIDField = 1;

class TQGN_Message;

// A message class: its id and its constructor from a packet.
struct TQGN_MessageClass {
    int32_t MessageID;
    std::function<std::unique_ptr<TQGN_Message>(TQGN_Packet* Packet, bool OwnsPacket)> CreateFromPacket;
};

class TQGN_Message : public TObject {
public:
    TQGN_Message() = default;
    // The message read from the packet; freed with the message when owned.
    TQGN_Message(TQGN_Packet* APacket, bool AOwnsPacket) : Packet(APacket), OwnsPacket(AOwnsPacket) {}
    ~TQGN_Message() override;
    TQGN_Message(const TQGN_Message&) = delete;
    TQGN_Message& operator=(const TQGN_Message&) = delete;

    virtual int32_t GetMessageID() const = 0;
    // Adds field 1 with the id; subclasses add their fields after it.
    virtual void WriteToPacket(TQGN_Packet& APacket);

    TQGN_Packet* GetPacket() const { return Packet; }
    // Hands an owned packet over (the receiving client frees it otherwise).
    void TakePacket(std::unique_ptr<TQGN_Packet> APacket);

private:
    TQGN_Packet* Packet = nullptr;
    bool OwnsPacket = false;
};

// The two directions of a message.
class TQGN_Message_Request : public TQGN_Message {
public:
    using TQGN_Message::TQGN_Message;
};
class TQGN_Message_Reply : public TQGN_Message {
public:
    using TQGN_Message::TQGN_Message;
};

// A reply of rows of texts, written as a list under id 7 with one list of
// string fields per row.
class TQGN_Message_DatabaseQueryReply : public TQGN_Message_Reply {
public:
    explicit TQGN_Message_DatabaseQueryReply(int32_t AColumnCount) : ColumnCount(AColumnCount) {}
    int32_t GetMessageID() const override { return 0; }
    void WriteToPacket(TQGN_Packet& APacket) override;

    std::vector<std::string>* AddRow();
    int32_t GetRowCount() const { return static_cast<int32_t>(Rows.size()); }
    // nullptr outside the rows.
    std::vector<std::string>* GetRow(int32_t Index);

private:
    std::vector<std::unique_ptr<std::vector<std::string>>> Rows;
    int32_t ColumnCount;
};

class TQGN_MessageClassRegistrator : public TObject {
public:
    // Raises "message class already registered" for an id already present.
    // The class must outlive the registry.
    void RegisterClass(const TQGN_MessageClass* Class);
    // nullptr when the id is not registered.
    const TQGN_MessageClass* FindClass(int32_t ID) const;
    // The message of the class registered for the packet's field 1, reading
    // the packet without owning it; nullptr for an unregistered id. A packet
    // without field 1 raises "field id not found".
    std::unique_ptr<TQGN_Message> CreateMessage(TQGN_Packet* Packet) const;

private:
    std::vector<const TQGN_MessageClass*> Classes;
};

// The program's registry, holding every message class of the system.
TQGN_MessageClassRegistrator* GlobalMessageClassRegistrator();
