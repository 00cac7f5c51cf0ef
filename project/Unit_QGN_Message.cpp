/*
 * Links typed messages to packets. When writing, a message puts its id into field 1 and then adds
 * its own fields; when reading, the registry looks up that id and lets the class found build the
 * message. A message either borrows its packet or owns and frees it.
 */
#include "project/Unit_QGN_Message.h"

#include <algorithm>

#include "project/Unit_QGN_Exception.h"
#include "project/Unit_QGN_Message_SendLogData.h"

TQGN_Message::~TQGN_Message()
{
    if (OwnsPacket)
        delete Packet;
}

void TQGN_Message::WriteToPacket(TQGN_Packet& APacket)
{
    APacket.AddInteger(QGNMessageIDField, GetMessageID());
}

void TQGN_Message::TakePacket(std::unique_ptr<TQGN_Packet> APacket)
{
    // Taking the packet it already owns must not delete it, as it is stored again right below.
    if (OwnsPacket && Packet != APacket.get())
        delete Packet;
    Packet = APacket.release();
    OwnsPacket = Packet != nullptr;
}

std::vector<std::string>* TQGN_Message_DatabaseQueryReply::AddRow()
{
    // Each row has its own heap object, so pointers handed out earlier stay valid when Rows grows.
    Rows.push_back(std::make_unique<std::vector<std::string>>());
    return Rows.back().get();
}

std::vector<std::string>* TQGN_Message_DatabaseQueryReply::GetRow(int32_t Index)
{
    return Index >= 0 && Index < GetRowCount() ? Rows[static_cast<size_t>(Index)].get() : nullptr;
}

void TQGN_Message_DatabaseQueryReply::WriteToPacket(TQGN_Packet& APacket)
{
    TQGN_Message_Reply::WriteToPacket(APacket);
    auto List = std::make_unique<TQGN_PacketFieldList>(&APacket);
    for (auto& Row : Rows) {
        auto RowList = std::make_unique<TQGN_PacketFieldList>(&APacket);
        // A row shorter than the column count fills with empty texts.
        for (int32_t c = 0; c < ColumnCount; ++c) {
            // With three columns, a row of one text gives that text and two empty ones; a row of
            // five loses its last two. The length is checked here because a field made directly
            // bypasses the check in AddString.
            std::string Cell = c < static_cast<int32_t>(Row->size()) ? (*Row)[static_cast<size_t>(c)] : std::string();
            if (Cell.size() > static_cast<size_t>(QGNMaxStringLength))
                throw EQGNException(2);
            RowList->Add(std::make_unique<TQGN_PacketStringField>(&APacket, std::move(Cell)));
        }
        List->Add(std::move(RowList));
    }
    APacket.GetRoot()->RegisterField(7, std::move(List));
}

void TQGN_MessageClassRegistrator::RegisterClass(const TQGN_MessageClass* Class)
{
    if (FindClass(Class->MessageID))
        throw EQGNException(10);
    Classes.push_back(Class);
}

const TQGN_MessageClass* TQGN_MessageClassRegistrator::FindClass(int32_t ID) const
{
    auto It = std::find_if(Classes.begin(), Classes.end(), [ID](const TQGN_MessageClass* C) { return C->MessageID == ID; });
    return It != Classes.end() ? *It : nullptr;
}

std::unique_ptr<TQGN_Message> TQGN_MessageClassRegistrator::CreateMessage(TQGN_Packet* Packet) const
{
    int32_t ID = Packet->GetInteger(QGNMessageIDField);
    const TQGN_MessageClass* C = FindClass(ID);
    if (!C)
        return nullptr;
    // The message only borrows the packet, so the caller must keep it alive as long as the message
    // uses it.
    return C->CreateFromPacket(Packet, false);
}

TQGN_MessageClassRegistrator* GlobalMessageClassRegistrator()
{
    // Built on the first call and never deleted, so it stays usable while other static objects are
    // destroyed.
    static TQGN_MessageClassRegistrator* Registry = [] {
        auto* R = new TQGN_MessageClassRegistrator();
        R->RegisterClass(&TQGN_Message_SendLogData::Class());
        return R;
    }();
    return Registry;
}
