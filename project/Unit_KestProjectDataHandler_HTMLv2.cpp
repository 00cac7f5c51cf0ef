/*
 * Talks to a network project server over HTTP: it lists the project's entities, uploads new ones
 * and keeps the session open. One client serves all requests and is cleared around each of them;
 * apart from the closing request, a reply is parsed as XML and must report success before its
 * contents are used. Listed and uploaded entities become entries that get their bytes through the
 * cache, so the cache has to outlive them. An upload runs as BeginUpload, AddEntry for each item,
 * then FinishUpload, all under one upload key.
 */
#include "project/Unit_KestProjectDataHandler_HTMLv2.h"

#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "project/Unit_HTTPClient.h"
#include "project/Unit_KestProjectDataHandlerCache.h"
#include "project/Unit_KestProjectDataHandler_HTMLv1.h"

namespace {

constexpr int32_t cWarningCategoryGeneral = 4096;
constexpr int32_t cServerNotAvailable = 256;

void FireStatus(int32_t Percent, const std::string& Text)
{
    if (TModuleEventHandler* E = GlobalModuleEventHandler())
        E->FireIntStringValueEvent("setstatus", Percent, Text);
}

void LogWarning(const std::string& Text)
{
    if (TCrashLogger* L = GlobalCrashLogger())
        L->AddWarning(Text, cWarningCategoryGeneral, true, true);
}

// Clears the shared client when the scope ends, also when a refused reply throws, so that nothing
// of one request is left for the next.
struct TClientClearer {
    THTTPClient& C;
    ~TClientClearer() { C.Clear(); }
};

std::unique_ptr<TXMLFile> ParseReply(TStream& Body)
{
    // The whole body is parsed, wherever the stream was left after the transfer.
    Body.SetPosition(0);
    // The length parameter is 32 bits wide, so larger sizes are capped at INT32_MAX; a bare cast
    // could turn them negative.
    return std::make_unique<TXMLFile>(Body, static_cast<int32_t>(std::min<int64_t>(Body.GetSize(), INT32_MAX)),
                                      true);
}

} // namespace

ENetProjectError::ENetProjectError(const std::string& AMessage, int32_t AErrorNumber)
    : Exception(Format("%s (%d)", AMessage, AErrorNumber)), ErrorNumber(AErrorNumber), ServerMessage(AMessage)
{
}

void CheckNetProjectReply(const TXMLNode& Root)
{
    // A reply without "success" counts as 0 and is refused too. If it also lacks the other two
    // values, the error reads "unknown error (-1)".
    if (Root.GetIntValueDef("success", 0) != 1)
        throw ENetProjectError(Root.GetValueDef("errormessage", "unknown error"), Root.GetIntValueDef("error", -1));
}

// ---- entry ----

TKestProjectDataHandlerEntry_HTMLv2::TKestProjectDataHandlerEntry_HTMLv2(
    TKestProjectDataHandler* AHandler, const TUUID& AUUID, int32_t ADataTypeId,
    TKestProjectDataHandlerCacheEntry* ACacheEntry, const TXMLNode& AInfo)
    : TKestProjectDataHandlerEntry(AHandler, ADataTypeId, AUUID), InfoElement(TXMLNode::CreateCopy(AInfo)),
      CacheEntry(ACacheEntry)
{
}

// Defaulted here and not in the header, which only forward-declares TXMLNode: destroying the
// unique_ptr needs the complete type.
TKestProjectDataHandlerEntry_HTMLv2::~TKestProjectDataHandlerEntry_HTMLv2() = default;

TStream* TKestProjectDataHandlerEntry_HTMLv2::GetStream()
{
    return CacheEntry->GetStream();
}

void TKestProjectDataHandlerEntry_HTMLv2::ReadInfo(TKestProjectDataHandlerEntryInfo& Info)
{
    // Reads the entry's own copy of the info node, because the reply document or local node it was
    // made from is gone by now.
    Info.LoadFromXML(*InfoElement);
}

// ---- handler ----

std::string TKestProjectDataHandler_HTMLv2::NormaliseKey(const std::string& Text)
{
    std::string R;
    // Separators, braces and letters beyond f are dropped: "{AB-12-xyz}" becomes "ab12".
    for (char C : LowerCaseASCII(Text))
        if ((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'))
            R += C;
    return R;
}

TKestProjectDataHandler_HTMLv2::TKestProjectDataHandler_HTMLv2(TKestProjectDataHandlerCache* ACache,
                                                               const TXMLNode& Root,
                                                               TNetProjectNotify AOnConnectionLost)
    : OnConnectionLost(std::move(AOnConnectionLost)), FClient(std::make_unique<THTTPClient>()), FCache(ACache)
{
    // The callback captures this, which holds because the handler owns the client and stays at one
    // address.
    FClient->OnStatus = [this](THTTPStatusReason Reason, int64_t Value) { UploadProgress(Reason, Value); };
    FClient->ApplyProxySettings();
    ProjectURL = Root.GetValueDef("url", "");
    Key = NormaliseKey(Root.GetValueDef("key", ""));
}

TKestProjectDataHandler_HTMLv2::~TKestProjectDataHandler_HTMLv2()
{
    // Without a key there is no session to name in the close request.
    if (!FClient || Key.empty())
        return;
    // An exception leaving a destructor would end the program, so it is caught and logged here.
    try {
        FClient->Clear();
        FClient->AddHeader("Cache-control: no-cache");
        FClient->HTTPMethod("GET", Format("%s?proc=close&key=%s", ProjectURL, Key));
        FClient->Clear();
    } catch (const std::exception& E) {
        LogWarning(std::string("network project close: ") + E.what());
    }
}

std::unique_ptr<TKestProjectDataHandler_HTMLv2> TKestProjectDataHandler_HTMLv2::CreateFromNetProject(
    TKestProjectDataHandlerCache* ACache, const TXMLNode& Root, TNetProjectNotify AOnConnectionLost)
{
    auto H = std::make_unique<TKestProjectDataHandler_HTMLv2>(ACache, Root, std::move(AOnConnectionLost));
    // If listing throws, H is destroyed on the way out, and its destructor still sends the close
    // request when there is a key.
    H->ListEntries();
    return H;
}

void TKestProjectDataHandler_HTMLv2::ListEntries()
{
    // Lives until the end of the method, so Document is cleared only after ApplyListReply has read
    // it.
    TClientClearer Clear{*FClient};
    FClient->Clear();
    FClient->AddHeader("Cache-control: no-cache");
    // An unreachable server is an error, never an empty unlocked project.
    if (!FClient->HTTPMethod("GET", Format("%s?proc=list&key=%s", ProjectURL, Key)))
        throw ENetProjectError("server not available", cServerNotAvailable);
    ApplyListReply(FClient->Document);
}

void TKestProjectDataHandler_HTMLv2::ApplyListReply(TStream& Body)
{
    std::unique_ptr<TXMLFile> Reply = ParseReply(Body);
    const TXMLNode& R = *Reply->Root;
    // Checked before any member changes: a refused list leaves Locked, the skipped types and the
    // entries as they were.
    CheckNetProjectReply(R);
    Locked = R.GetIntValue("readonly") != 0;
    for (const auto& C : R.Children) {
        if (C->Name == "ignoreupload") {
            const int32_t DataType = C->GetIntValueDef("datatype", 0);
            // A missing "datatype" reads as 0 and is ignored; only positive numbers are added to
            // the set that SkipsDataType consults.
            if (DataType > 0)
                SkippedDataTypes.insert(DataType);
        } else if (C->Name == "entity") {
            const int32_t DataType = C->GetIntValue("datatype");
            const int32_t Size = C->GetIntValue("size");
            const TUUID UUID = TUUID::CreateFromString(C->GetValue("uuid"));
            // The server may name a download address of its own; otherwise one is built from the
            // project URL, the key and the entity's UUID.
            const std::string URL = C->GetValueDef(
                "downloadurl", Format("%s?proc=download&key=%s&uuid=%s", ProjectURL, Key, UUID.GetAsString()));
            // With true, a missing "info" raises an error, so the pointer can be dereferenced
            // below.
            const TXMLNode* Info = C->FindChild("info", true);
            TKestProjectDataHandlerCacheEntry* CacheEntry = FCache->GetNetEntry(UUID, URL, Size);
            RegisterEntry(
                std::make_unique<TKestProjectDataHandlerEntry_HTMLv2>(this, UUID, DataType, CacheEntry, *Info));
        }
    }
}

void TKestProjectDataHandler_HTMLv2::UploadProgress(int32_t Reason, int64_t Value)
{
    if (Reason == HR_Connect) {
        // A new connection starts counting from zero, and -1 matches no percentage, so that 0
        // percent is reported as well.
        UploadSent = 0;
        FLastPercent = -1;
    } else if (Reason == HR_WriteCount) {
        UploadSent += Value;
        // A request size of 0 or less is not taken over; while the total is still 0, no percentage
        // is worked out and the division is skipped.
        if (FClient->RequestSize > 0)
            UploadTotal = FClient->RequestSize;
        if (UploadTotal > 0) {
            const int64_t Percent = UploadSent * 100 / UploadTotal;
            // Fires only when the whole number changes: 512 of 2048 bytes gives 25, and further
            // writes stay silent until 26. Values outside 0 to 100 are not shown.
            if (Percent >= 0 && Percent <= 100 && Percent != FLastPercent) {
                FLastPercent = static_cast<int32_t>(Percent);
                FireStatus(FLastPercent, "Datei hochladen...");
            }
        }
    }
}

TKestProjectDataHandlerEntry* TKestProjectDataHandler_HTMLv2::AddEntry(TStream& Data,
                                                                        const TKestProjectDataHandlerEntryInfo& Info,
                                                                        int32_t DataTypeId)
{
    // No request is sent for an unwanted type. Callers must expect the null result.
    if (SkipsDataType(DataTypeId))
        return nullptr;
    TXMLNode InfoNode("info");
    Info.SaveToXML(InfoNode);
    TClientClearer Clear{*FClient};
    FClient->Clear();
    FClient->AddFormField("proc", "upload");
    FClient->AddFormField("key", Key);
    FClient->AddFormField("uploadkey", UploadKey);
    FClient->AddFormField("datatype", Format("%d", DataTypeId));
    FClient->AddFormField("size", Format("%d", Data.GetSize()));
    FClient->AddFormFile("data", "entity.dat", "application/quarvix", Data);
    FClient->AddFormField("info", NetProjectInfoText(InfoNode, true));
    // Clears the previous upload's total, which would otherwise be used for percentages until the
    // new request size is known.
    UploadTotal = 0;
    UploadSent = 0;
    if (!FClient->HTTPMethod("POST", ProjectURL))
        throw ENetProjectError("server not available", cServerNotAvailable);
    std::unique_ptr<TXMLFile> Reply = ParseReply(FClient->Document);
    CheckNetProjectReply(*Reply->Root);
    // The server assigns the UUID; the cache entry and the project entry are both filed under it.
    const TUUID UUID = TUUID::CreateFromString(Reply->Root->GetValue("uuid"));
    TKestProjectDataHandlerCacheEntry* CacheEntry = FCache->GetStreamEntry(UUID, Data);
    return RegisterEntry(
        std::make_unique<TKestProjectDataHandlerEntry_HTMLv2>(this, UUID, DataTypeId, CacheEntry, InfoNode));
}

void TKestProjectDataHandler_HTMLv2::BeginUpload()
{
    // Must run before the first AddEntry: a new key between AddEntry and FinishUpload would
    // separate the uploaded items from the request that commits them.
    UploadKey = TUUID::CreateNew().GetAsString();
}

void TKestProjectDataHandler_HTMLv2::SimpleRequest(const std::string& URL)
{
    TClientClearer Clear{*FClient};
    FClient->Clear();
    FClient->AddHeader("Cache-control: no-cache");
    if (!FClient->HTTPMethod("GET", URL))
        throw ENetProjectError("server not available", cServerNotAvailable);
    std::unique_ptr<TXMLFile> Reply = ParseReply(FClient->Document);
    CheckNetProjectReply(*Reply->Root);
}

void TKestProjectDataHandler_HTMLv2::FinishUpload()
{
    SimpleRequest(Format("%s?proc=finishupload&key=%s&uploadkey=%s", ProjectURL, Key, UploadKey));
}

void TKestProjectDataHandler_HTMLv2::KeepAlive()
{
    // A failed renewal ends as a warning and does not interrupt the periodic caller.
    try {
        SimpleRequest(Format("%s?proc=keepalive&key=%s", ProjectURL, Key));
    } catch (const std::exception& E) {
        LogWarning(std::string("network project keep-alive: ") + E.what());
    }
}
