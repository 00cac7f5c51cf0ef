#pragma once
// Entries of type 9: the bytes of one slice file in any format the slice
// file class registry knows, with its type number, UUID and use count.

#include "project/Unit_KestProject.h"

class TKestProjectDataHandlerEntryInfo_QGS_Slice : public TKestProjectDataHandlerEntryInfo {
public:
    int32_t GetInfoSize() const override { return 84; }
    // "slicetype", "uuid" and, when set, "usecount".
    void SaveToXML(TXMLNode& Node) const override;
    void SaveToStream(TStream& Stream) const override;
    // A missing "uuid" raises the node's "not found" error.
    void LoadFromXML(const TXMLNode& Node) override;
    void LoadFromStream(TStream& Stream) override;
    // N >= 0 sets the count; a negative N leaves it unset (count 0).
    void SetUseCount(int32_t N);

    int32_t SliceType = 0;
    TUUID UUID;
    bool UseCountSet = false;
    int32_t UseCount = 0;
};

class TKestProjectFile_QGS_Slice : public TKestProjectFile {
public:
    TKestProjectFile_QGS_Slice(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry);
    static std::string ClassName() { return "TKestProjectFile_QGS_Slice"; }
    static int32_t GetDataTypeId() { return 9; }
    int32_t DataTypeId() const override { return GetDataTypeId(); }
    TKestProjectDataHandlerEntryInfo_QGS_Slice& SliceInfo() const
    {
        return static_cast<TKestProjectDataHandlerEntryInfo_QGS_Slice&>(*Info);
    }
    // A set count above 0, or no count.
    bool IsInUse() const { return !SliceInfo().UseCountSet || SliceInfo().UseCount > 0; }
};

// The use count child of the slice and compressed-mesh infos: present means
// set, its text as integer (0 when it is no number).
void ReadKestUseCount(const TXMLNode& Node, bool& Set, int32_t& Count);
