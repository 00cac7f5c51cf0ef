/*
 * Stores and loads the 16-byte hash that identifies an entry, as hexadecimal text in XML or as a
 * fixed 144-byte binary record. The mesh file class reads such an info when it is constructed.
 */
#include "project/Unit_KestProject_Mesh.h"

#include <cstring>

#include "foundation/math/Unit_XmlNode.h"

namespace {
std::string HexOf(const std::array<uint8_t, 16>& Bytes)
{
    static const char* Digits = "0123456789ABCDEF";
    std::string S;
    for (uint8_t B : Bytes) {
        // High half first: the byte 0xAF gives "AF".
        S += Digits[B >> 4];
        S += Digits[B & 15];
    }
    return S;
}
} // namespace

void TKestProjectDataHandlerEntryInfo_Hash::SaveToXML(TXMLNode& Node) const
{
    Node.SetChildValue("hash", HexOf(Hash));
}

void TKestProjectDataHandlerEntryInfo_Hash::SaveToStream(TStream& Stream) const
{
    uint8_t B[144] = {};
    std::memcpy(B, Hash.data(), 16);
    Stream.WriteBuffer(B, sizeof(B));
}

void TKestProjectDataHandlerEntryInfo_Hash::LoadFromXML(const TXMLNode& Node)
{
    // The same hexadecimal form as a UUID's text.
    TUUID U;
    // The UUID parser turns the text back into 16 raw bytes.
    U.SetAsString(Node.FindChild("hash", true)->Value);
    std::memcpy(Hash.data(), U.Bytes(), 16);
}

void TKestProjectDataHandlerEntryInfo_Hash::LoadFromStream(TStream& Stream)
{
    uint8_t B[144];
    // Reads the full record, although only 16 bytes are used, so the stream ends up behind it.
    Stream.ReadBuffer(B, sizeof(B));
    std::memcpy(Hash.data(), B, 16);
}

TKestProjectFile_Mesh::TKestProjectFile_Mesh(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry)
    : TKestProjectFile(AProject, AEntry)
{
    ReadInfoOf(std::make_unique<TKestProjectDataHandlerEntryInfo_Mesh>());
}
