/*
 * Keeps the type number, UUID and use count of a stored slice file, in XML or in an 84-byte
 * record. The file class reads this info on construction; the use-count reader also serves the
 * compressed-mesh info.
 */
#include "project/Unit_KestProject_QGS_Slice.h"

#include <cstring>

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_XmlNode.h"

void ReadKestUseCount(const TXMLNode& Node, bool& Set, int32_t& Count)
{
    const TXMLNode* C = Node.FindChild("usecount", false);
    // Presence alone sets the flag, so an unreadable count becomes a set 0, and the entry counts
    // as unused.
    Set = C != nullptr;
    Count = C ? StrToIntDef(C->Value, 0) : 0;
}

void TKestProjectDataHandlerEntryInfo_QGS_Slice::SetUseCount(int32_t N)
{
    UseCountSet = N >= 0;
    UseCount = N >= 0 ? N : 0;
}

void TKestProjectDataHandlerEntryInfo_QGS_Slice::SaveToXML(TXMLNode& Node) const
{
    Node.SetIntValue("slicetype", SliceType);
    Node.SetChildValue("uuid", UUID.GetAsString());
    if (UseCountSet)
        Node.SetIntValue("usecount", UseCount);
}

void TKestProjectDataHandlerEntryInfo_QGS_Slice::SaveToStream(TStream& Stream) const
{
    // Layout: slice type at 0, UUID at 4, flag at 20, count at 24, zeros from 28 on. Changing an
    // offset here means changing LoadFromStream too.
    uint8_t B[84] = {};
    const int32_t Flag = UseCountSet ? 1 : 0;
    const int32_t Count = UseCountSet ? UseCount : 0;
    std::memcpy(B, &SliceType, 4);
    std::memcpy(B + 4, UUID.Bytes(), 16);
    std::memcpy(B + 20, &Flag, 4);
    std::memcpy(B + 24, &Count, 4);
    Stream.WriteBuffer(B, sizeof(B));
}

void TKestProjectDataHandlerEntryInfo_QGS_Slice::LoadFromXML(const TXMLNode& Node)
{
    const TXMLNode* T = Node.FindChild("slicetype", false);
    // The type may be missing and then reads as 0, whereas the UUID is required.
    SliceType = T ? StrToIntDef(T->Value, 0) : 0;
    UUID.SetAsString(Node.FindChild("uuid", true)->Value);
    ReadKestUseCount(Node, UseCountSet, UseCount);
}

void TKestProjectDataHandlerEntryInfo_QGS_Slice::LoadFromStream(TStream& Stream)
{
    uint8_t B[84];
    Stream.ReadBuffer(B, sizeof(B));
    int32_t Flag;
    std::memcpy(&SliceType, B, 4);
    UUID = KestUUIDFromBytes(B + 4);
    std::memcpy(&Flag, B + 20, 4);
    std::memcpy(&UseCount, B + 24, 4);
    UseCountSet = Flag != 0;
}

TKestProjectFile_QGS_Slice::TKestProjectFile_QGS_Slice(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry)
    : TKestProjectFile(AProject, AEntry)
{
    ReadInfoOf(std::make_unique<TKestProjectDataHandlerEntryInfo_QGS_Slice>());
}
