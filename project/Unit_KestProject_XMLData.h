#pragma once
// Entries of type 1: the scene description as an XML text, with its save
// counter and the time of saving.

#include "project/Unit_KestProject.h"

class TKestProjectDataHandlerEntryInfo_XMLData : public TKestProjectDataHandlerEntryInfo {
public:
    int32_t GetInfoSize() const override { return 76; }
    void SaveToXML(TXMLNode& Node) const override;
    void SaveToStream(TStream& Stream) const override;
    void LoadFromXML(const TXMLNode& Node) override;
    void LoadFromStream(TStream& Stream) override;

    int32_t XMLVersion = 0;
    // Local date and time as days since 1899-12-30, the time as fraction.
    double TimeStamp = 0.0;
};

class TKestProjectFile_XMLData : public TKestProjectFile {
public:
    TKestProjectFile_XMLData(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry);
    static std::string ClassName() { return "TKestProjectFile_XMLData"; }
    static int32_t GetDataTypeId() { return 1; }
    int32_t DataTypeId() const override { return GetDataTypeId(); }
    TKestProjectDataHandlerEntryInfo_XMLData& XMLInfo() const
    {
        return static_cast<TKestProjectDataHandlerEntryInfo_XMLData&>(*Info);
    }
};

// The local time now in the day form of the timestamps.
double KestProjectNow();
