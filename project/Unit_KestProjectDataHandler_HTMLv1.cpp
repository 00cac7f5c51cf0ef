/*
 * Opens a project that lives on a web server and sends new entries to it. The constructor takes
 * the project's numbers from the settings element; one GET then brings back a reply that fills in
 * the service URLs, the lock state and the entries, each tied to a cache entry that supplies its
 * data. Adding an entry uses the upload URLs from that reply, so the project has to be read first.
 * All requests of a handler go through one shared HTTP client, which is cleared before and after
 * each use.
 */
#include "project/Unit_KestProjectDataHandler_HTMLv1.h"

#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "project/Thread_KestProjectNetSynchronization.h"
#include "project/Unit_HTTPClient.h"
#include "project/Unit_KestProjectDataHandlerCache.h"

namespace {

constexpr int32_t cWarningCategoryGeneral = 4096;

// Does nothing when no global event handler is installed, so uploads also work without a user
// interface.
void FireStatus(int32_t Percent, const std::string& Text)
{
    if (TModuleEventHandler* E = GlobalModuleEventHandler())
        E->FireIntStringValueEvent("setstatus", Percent, Text);
}

// Clears the client however the request ends.
struct TClientClearer {
    THTTPClient& C;
    ~TClientClearer() { C.Clear(); }
};

} // namespace

// Info's own element name never appears in the text. For the lines a and b the result is "a\nb\n"
// with Trailing and "a\nb" without; an element without children gives an empty string either way.
std::string NetProjectInfoText(const TXMLNode& Info, bool Trailing)
{
    std::vector<std::string> Lines;
    for (const auto& C : Info.Children)
        C->WriteToStrings(Lines, 0, true);
    std::string Text;
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (i > 0 && !Trailing)
            Text += '\n';
        Text += Lines[i];
        if (Trailing)
            Text += '\n';
    }
    return Text;
}

// ---- entry ----

TKestProjectDataHandlerEntry_HTMLv1::TKestProjectDataHandlerEntry_HTMLv1(
    TKestProjectDataHandler* AHandler, int32_t AEntryId, const TUUID& AUUID, int32_t ADataTypeId,
    TKestProjectDataHandlerCacheEntry* ACacheEntry, const TXMLNode& AInfo)
    : TKestProjectDataHandlerEntry(AHandler, ADataTypeId, AUUID), EntryId(AEntryId),
      InfoElement(TXMLNode::CreateCopy(AInfo)), CacheEntry(ACacheEntry)
{
}

// Defined here because the header only forward-declares TXMLNode, and the unique_ptr needs the
// complete type to delete it.
TKestProjectDataHandlerEntry_HTMLv1::~TKestProjectDataHandlerEntry_HTMLv1() = default;

// The stream belongs to the cache entry, which this object only points to, so the cache entry must
// outlive every use of it.
TStream* TKestProjectDataHandlerEntry_HTMLv1::GetStream()
{
    return CacheEntry->GetStream();
}

// Answers from the copy made at construction, so no request goes out and the reply's tree may be
// long gone.
void TKestProjectDataHandlerEntry_HTMLv1::ReadInfo(TKestProjectDataHandlerEntryInfo& Info)
{
    Info.LoadFromXML(*InfoElement);
}

// ---- handler ----

TKestProjectDataHandler_HTMLv1::TKestProjectDataHandler_HTMLv1(TKestProjectDataHandlerCache* ACache,
                                                               const TXMLNode& Root,
                                                               TNetProjectNotify AOnConnectionLost)
    : OnConnectionLost(std::move(AOnConnectionLost)), FClient(std::make_unique<THTTPClient>()), FCache(ACache)
{
    FClient->OnStatus = [this](THTTPStatusReason Reason, int64_t Value) { UploadProgress(Reason, Value); };
    FClient->ApplyProxySettings();
    ProjectURL = Root.GetValueDef("url", "");
    Auth = Root.GetIntValueDef("auth", 0);
    Key = Root.GetIntValueDef("key", 0);
    Id = Root.GetIntValueDef("id", 0);
    for (const auto& C : Root.Children) {
        if (C->Name != "stl")
            continue;
        TKestProjectDataHandlerEntry_AdditionalSTL S;
        S.Compressed = C->GetIntValue("compressed") != 0;
        S.Key = C->GetIntValue("key");
        S.Ticket = C->GetIntValue("ticket");
        S.FileName = C->GetValue("filename");
        AdditionalSTL.push_back(std::move(S));
    }
}

TKestProjectDataHandler_HTMLv1::~TKestProjectDataHandler_HTMLv1()
{
    // Tests the pointer and not Locked, because ConnectionLost sets Locked while the thread object
    // still exists.
    if (FThread) {
        // The callback captures this handler, so it is cut off before the thread is stopped and
        // the members go away.
        FThread->DropCallback();
        FThread->Terminate();
        FThread->WaitFor();
        FThread.reset();
    }
}

std::unique_ptr<TKestProjectDataHandler_HTMLv1> TKestProjectDataHandler_HTMLv1::CreateFromNetProject(
    TKestProjectDataHandlerCache* ACache, const TXMLNode& Root, TNetProjectNotify AOnConnectionLost,
    int32_t KeepAliveIntervalMs)
{
    // If reading the project raises, the unique_ptr frees the handler and the caller gets no
    // half-loaded project.
    auto H = std::make_unique<TKestProjectDataHandler_HTMLv1>(ACache, Root, std::move(AOnConnectionLost));
    H->ReadProjectInfo(KeepAliveIntervalMs);
    return H;
}

void TKestProjectDataHandler_HTMLv1::ReadProjectInfo(int32_t KeepAliveIntervalMs)
{
    {
        // The inner block ends the guard's life before the keep-alive thread is created; the reply
        // has to be parsed inside it, while the client still holds the document.
        TClientClearer Clear{*FClient};
        FClient->Clear();
        FClient->AddHeader("Cache-control: no-cache");
        // An unreachable server is an error, never a project without entries.
        if (!FClient->HTTPMethod("GET", Format("%s?id=%d&auth=%d&key=%d", ProjectURL, Id, Auth, Key)))
            throw Exception("could not connect to server!");
        ApplyProjectReply(FClient->Document);
    }
    // Must follow ApplyProjectReply, which sets Locked, KeepAliveURL and LockId.
    if (!Locked)
        FThread = std::make_unique<TKestProjectNetSynchronizationThread>(
            Format("%s?id=%d&auth=%d&key=%d&lockid=%d", KeepAliveURL, Id, Auth, Key, LockId),
            [this] { ConnectionLost(); }, KeepAliveIntervalMs);
}

void TKestProjectDataHandler_HTMLv1::ApplyProjectReply(TStream& Body)
{
    // The length passed on below counts the whole body, so reading has to start at 0. A length
    // above INT32_MAX is capped to fit the parameter.
    Body.SetPosition(0);
    TXMLFile Reply(Body, static_cast<int32_t>(std::min<int64_t>(Body.GetSize(), INT32_MAX)), false);
    const TXMLNode& R = *Reply.Root;
    DownloadURL = R.GetValue("download");
    STLDownloadURL = R.GetValue("stldownload");
    UploadURL = R.GetValue("upload");
    KeepAliveURL = R.GetValue("keepalive");
    UploadInitURL = R.GetValue("uploadinit");
    Locked = R.GetIntValue("readonly") != 0;
    LockId = R.GetIntValue("lockid");
    for (const auto& C : R.Children) {
        if (C->Name != "entry")
            continue;
        const int32_t EntryId = C->GetIntValueDef("id", 0);
        const int32_t TicketId = C->GetIntValueDef("ticketid", 0);
        const int32_t TicketNumber = C->GetIntValueDef("ticketnumber", 0);
        const int32_t DataType = C->GetIntValueDef("datatype", 0);
        const std::string UUIDText = C->GetValueDef("uuid", "");
        // An entry sent without a uuid gets a new one at each load, so its identity does not carry
        // over to the next session.
        const TUUID UUID = UUIDText.empty() ? TUUID::CreateNew() : TUUID::CreateFromString(UUIDText);
        const TXMLNode* Info = C->FindChild("infoxml", false);
        const int32_t Size = C->GetIntValueDef("filesize", 0);
        if (!Info) {
            // Without its info record nothing could read the entry.
            if (TCrashLogger* L = GlobalCrashLogger())
                L->AddWarning(Format("network project entry %d without infoxml skipped", EntryId),
                              cWarningCategoryGeneral, true, true);
            continue;
        }
        // With ticketid 7 and ticketnumber 3 the address ends in "?ticketid=7&ticketnr=3". Skipped
        // entries never get here and so leave nothing in the cache.
        TKestProjectDataHandlerCacheEntry* CacheEntry = FCache->GetNetEntry(
            UUID, Format("%s?ticketid=%d&ticketnr=%d", DownloadURL, TicketId, TicketNumber), Size);
        RegisterEntry(std::make_unique<TKestProjectDataHandlerEntry_HTMLv1>(this, EntryId, UUID, DataType,
                                                                             CacheEntry, *Info));
    }
}

// Locked is set before the notification, so a listener already finds the project read-only.
void TKestProjectDataHandler_HTMLv1::ConnectionLost()
{
    Locked = true;
    if (OnConnectionLost)
        OnConnectionLost(nullptr);
}

void TKestProjectDataHandler_HTMLv1::UploadProgress(int32_t Reason, int64_t Value)
{
    // A new connection starts the count again; -1 differs from every valid percentage, so 0
    // percent is reported too.
    if (Reason == HR_Connect) {
        UploadSent = 0;
        FLastPercent = -1;
    } else if (Reason == HR_WriteCount) {
        // Value is added up as the size of one chunk, not taken as a running total.
        UploadSent += Value;
        if (FClient->RequestSize > 0)
            UploadTotal = FClient->RequestSize;
        // The total stays 0 until the request size is known, and this test then prevents a
        // division by zero.
        if (UploadTotal > 0) {
            // Multiplies first, since the integer division truncates: 500 of 2000 bytes gives 25,
            // and 510 of 2000 gives 25 again and is not reported.
            const int64_t Percent = UploadSent * 100 / UploadTotal;
            // One report per percent: the status bar processes pending
            // window messages each time.
            if (Percent >= 0 && Percent <= 100 && Percent != FLastPercent) {
                FLastPercent = static_cast<int32_t>(Percent);
                FireStatus(FLastPercent, "Datei hochladen...");
            }
        }
    }
}

TKestProjectDataHandlerEntry* TKestProjectDataHandler_HTMLv1::AddEntry(TStream& Data,
                                                                        const TKestProjectDataHandlerEntryInfo& Info,
                                                                        int32_t DataTypeId)
{
    // This one id names the cache entry, the registration on the server, both posted files and the
    // new entry.
    const TUUID UUID = TUUID::CreateNew();
    // The data stays in the cache whatever the server says.
    TKestProjectDataHandlerCacheEntry* CacheEntry = FCache->GetStreamEntry(UUID, Data);
    const std::string UUIDText = UUID.GetAsString();
    TClientClearer Clear{*FClient};
    FClient->Clear();
    FClient->AddHeader("Cache-control: no-cache");
    if (!FClient->HTTPMethod("GET", Format("%s?id=%d&auth=%d&key=%d&filesize=%d&uuid=%s&datatype=%d", UploadInitURL,
                                           Id, Auth, Key, Data.GetSize(), UUIDText, DataTypeId)))
        throw Exception("could not connect to server!");
    int32_t UploadKey = 0, FileId = 0;
    {
        TXMLFile Reply(FClient->Document, static_cast<int32_t>(FClient->Document.GetSize()), false);
        UploadKey = Reply.Root->GetIntValueDef("uploadkey", 0);
        FileId = Reply.Root->GetIntValueDef("fileid", 0);
    }
    // Serves twice: its text is posted, and the registered entry keeps a copy, so ReadInfo returns
    // what was sent.
    TXMLNode InfoNode("info");
    Info.SaveToXML(InfoNode);
    TMemoryStream InfoText;
    InfoText.WriteString(NetProjectInfoText(InfoNode, false));

    // The upload key and file id have been copied out by now, so the first request's state can go
    // before the form is built.
    FClient->Clear();
    FClient->AddFormField("uploadkey", Format("%d", UploadKey));
    FClient->AddFormField("fileid", Format("%d", FileId));
    FClient->AddFormFile("data", UUIDText + ".dat", "application/quarvix", Data);
    FClient->AddFormFile("info", UUIDText + ".xml", "application/quarvix", InfoText);
    // Keeps the size of an earlier upload from being used as the total for this one.
    UploadTotal = 0;
    UploadSent = 0;
    // A POST that does not get through is a failed save: the project must
    // not believe the server holds the entry.
    if (!FClient->HTTPMethod("POST", UploadURL))
        throw Exception("could not connect to server!");
    FireStatus(0, "Datei hochgeladen.");
    // Accepts "done" anywhere in the answer. When this raises, no entry is registered, though the
    // cache keeps the data.
    if (FClient->Document.DataString().find("done") == std::string::npos)
        throw Exception("Upload failed");
    // The file id given by the server becomes the EntryId.
    return RegisterEntry(
        std::make_unique<TKestProjectDataHandlerEntry_HTMLv1>(this, FileId, UUID, DataTypeId, CacheEntry, InfoNode));
}
