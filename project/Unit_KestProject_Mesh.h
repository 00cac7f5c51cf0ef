#pragma once
// Entries of type 2: one mesh in the compressed mesh stream, known by its 16-byte mesh hash (older projects; read, no longer written).

#include <array>

#include "project/Unit_KestProject.h"

// The info of the entries known by a hash: 16 bytes, the rest of the 144
// zero.
class TKestProjectDataHandlerEntryInfo_Hash : public TKestProjectDataHandlerEntryInfo {
public:
    int32_t GetInfoSize() const override { return 144; }
    // "hash": 32 upper-case hexadecimal digits.
    void SaveToXML(TXMLNode& Node) const override;
    void SaveToStream(TStream& Stream) const override;
    // A missing "hash" raises the node's "not found" error.
    void LoadFromXML(const TXMLNode& Node) override;
    void LoadFromStream(TStream& Stream) override;

    std::array<uint8_t, 16> Hash{};
};

class TKestProjectDataHandlerEntryInfo_Mesh : public TKestProjectDataHandlerEntryInfo_Hash {};

class TKestProjectFile_Mesh : public TKestProjectFile {
public:
    TKestProjectFile_Mesh(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry);
    static std::string ClassName() { return "TKestProjectFile_Mesh"; }
    static int32_t GetDataTypeId() { return 2; }
    int32_t DataTypeId() const override { return GetDataTypeId(); }
    const std::array<uint8_t, 16>& GetHash() const
    {
        return static_cast<TKestProjectDataHandlerEntryInfo_Hash&>(*Info).Hash;
    }
};
