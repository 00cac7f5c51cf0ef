/*
 * Holds a block of log bytes and moves it to and from a stream field of a packet. The bytes are
 * copied both ways, so the data does not depend on the caller's buffer or the packet afterwards.
 */
#include "project/Unit_QGN_Message_SendLogData.h"

#include "foundation/containers/Unit_Stream.h"
#include "project/Unit_QGN_Exception.h"

TQGN_Message_SendLogData::TQGN_Message_SendLogData(const void* AData, int32_t ACount)
{
    // A null pointer or a count of zero or less gives an empty message.
    if (ACount > 0 && AData) {
        const auto* P = static_cast<const uint8_t*>(AData);
        Data.assign(P, P + ACount);
    }
}

TQGN_Message_SendLogData::TQGN_Message_SendLogData(TQGN_Packet* APacket, bool AOwnsPacket)
    : TQGN_Message_Request(APacket, AOwnsPacket)
{
    TStream* S = APacket->GetStream(QGNSendLogDataField);
    int64_t Size = S ? S->GetSize() : 0;
    if (Size > QGNMaxStreamLength)
        throw EQGNException(5);
    if (Size > 0) {
        S->SetPosition(0);
        Data.resize(static_cast<size_t>(Size));
        S->ReadBuffer(Data.data(), Size);
    }
}

const TQGN_MessageClass& TQGN_Message_SendLogData::Class()
{
    // One static object, since ReceiveMessage recognises a class by its address.
    static const TQGN_MessageClass C{QGNMessageIDSendLogData, [](TQGN_Packet* P, bool Owns) -> std::unique_ptr<TQGN_Message> {
                                         return std::make_unique<TQGN_Message_SendLogData>(P, Owns);
                                     }};
    return C;
}

void TQGN_Message_SendLogData::WriteToPacket(TQGN_Packet& APacket)
{
    TQGN_Message_Request::WriteToPacket(APacket);
    // Empty data still adds a stream of length 0, because the reading constructor expects the
    // field to be there.
    auto M = std::make_unique<TMemoryStream>();
    if (!Data.empty())
        M->WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    APacket.AddStream(QGNSendLogDataField, std::move(M));
}
