/*
 * Reads and writes the record beside a scene description in two forms, as named XML values and as
 * a fixed block of bytes, and computes the current time for its timestamp.
 */
#include "project/Unit_KestProject_XMLData.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "foundation/math/Unit_XmlNode.h"

void TKestProjectDataHandlerEntryInfo_XMLData::SaveToXML(TXMLNode& Node) const
{
    Node.SetIntValue("xmlversion", XMLVersion);
    Node.SetFloatValue("timestamp", TimeStamp);
}

void TKestProjectDataHandlerEntryInfo_XMLData::SaveToStream(TStream& Stream) const
{
    // The counter takes bytes 0 to 3 and the time bytes 4 to 11; bytes 12 to 75 stay zero. memcpy
    // is used because offset 4 need not suit a double's alignment.
    uint8_t B[76] = {};
    std::memcpy(B, &XMLVersion, 4);
    std::memcpy(B + 4, &TimeStamp, 8);
    Stream.WriteBuffer(B, sizeof(B));
}

void TKestProjectDataHandlerEntryInfo_XMLData::LoadFromXML(const TXMLNode& Node)
{
    // Nodes without these values load as 0.
    XMLVersion = Node.FindChild("xmlversion", false) ? Node.GetIntValueDef("xmlversion", 0) : 0;
    TimeStamp = Node.FindChild("timestamp", false) ? Node.GetFloatValue("timestamp") : 0.0;
}

void TKestProjectDataHandlerEntryInfo_XMLData::LoadFromStream(TStream& Stream)
{
    uint8_t B[76];
    Stream.ReadBuffer(B, sizeof(B));
    std::memcpy(&XMLVersion, B, 4);
    std::memcpy(&TimeStamp, B + 4, 8);
}

TKestProjectFile_XMLData::TKestProjectFile_XMLData(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry)
    : TKestProjectFile(AProject, AEntry)
{
    ReadInfoOf(std::make_unique<TKestProjectDataHandlerEntryInfo_XMLData>());
}

double KestProjectNow()
{
    using namespace std::chrono;
    const auto Now = system_clock::now();
    const std::time_t T = system_clock::to_time_t(Now);
    std::tm Local{};
    localtime_r(&T, &Local);
    // The time_t holds whole seconds only, so the milliseconds are added separately.
    const double Ms = static_cast<double>(duration_cast<milliseconds>(Now.time_since_epoch()).count() % 1000);
    // A local time 129600 seconds after the epoch is 1.5 days and gives 25570.5.
    const double LocalSeconds = static_cast<double>(T) + static_cast<double>(Local.tm_gmtoff) + Ms / 1000.0;
    // 1970-01-01 is day 25569 of the count from 1899-12-30.
    return LocalSeconds / 86400.0 + 25569.0;
}
