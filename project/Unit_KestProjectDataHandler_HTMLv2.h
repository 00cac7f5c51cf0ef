#pragma once
// Version 2 of the network project protocol: one server URL for every
// operation, named by the parameter "proc"; every reply is an XML document
// that says whether the operation succeeded. Uploads are grouped under an
// upload key and committed by "finishupload". The session is renewed from
// the project module's periodic keep-alive and closed when the handler goes.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "project/Unit_KestProjectDataHandler_HTML.h"

class TKestProjectDataHandlerCacheEntry;
class THTTPClient;
class TXMLNode;

// "<message> (<number>)"; a server that cannot be reached gives
// "server not available" with 256.
class ENetProjectError : public Exception {
public:
    ENetProjectError(const std::string& AMessage, int32_t AErrorNumber);
    int32_t ErrorNumber;
    std::string ServerMessage;
};

class TKestProjectDataHandlerEntry_HTMLv2 : public TKestProjectDataHandlerEntry {
public:
    TKestProjectDataHandlerEntry_HTMLv2(TKestProjectDataHandler* AHandler, const TUUID& AUUID, int32_t ADataTypeId,
                                        TKestProjectDataHandlerCacheEntry* ACacheEntry, const TXMLNode& AInfo);
    ~TKestProjectDataHandlerEntry_HTMLv2() override;
    TStream* GetStream() override;
    void ReadInfo(TKestProjectDataHandlerEntryInfo& Info) override;

    std::unique_ptr<TXMLNode> InfoElement;
    TKestProjectDataHandlerCacheEntry* CacheEntry; // the cache's
};

class TKestProjectDataHandler_HTMLv2 : public TKestProjectDataHandler_HTML {
public:
    // Reads "url" and "key" of the ".netproject" root; talks to nobody.
    TKestProjectDataHandler_HTMLv2(TKestProjectDataHandlerCache* ACache, const TXMLNode& Root,
                                   TNetProjectNotify AOnConnectionLost);
    // Sends the close request (errors are logged).
    ~TKestProjectDataHandler_HTMLv2() override;

    // Lists the project; raises ENetProjectError for a refused list and for
    // a server that cannot be reached.
    static std::unique_ptr<TKestProjectDataHandler_HTMLv2> CreateFromNetProject(TKestProjectDataHandlerCache* ACache,
                                                                                const TXMLNode& Root,
                                                                                TNetProjectNotify AOnConnectionLost);
    void ListEntries();
    // Reads a list reply body.
    void ApplyListReply(TStream& Body);

    // Nil for a data type the server does not want.
    TKestProjectDataHandlerEntry* AddEntry(TStream& Data, const TKestProjectDataHandlerEntryInfo& Info,
                                           int32_t DataTypeId) override;
    void BeginUpload() override;
    void FinishUpload() override;
    bool SkipsDataType(int32_t DataTypeId) override { return SkippedDataTypes.count(DataTypeId) != 0; }
    void KeepAlive() override;
    TKestProjectDataHandlerCache* GetCache() override { return FCache; }

    THTTPClient& GetClient() { return *FClient; }

    // Lower case, hexadecimal digits only.
    static std::string NormaliseKey(const std::string& Text);

    std::string ProjectURL;
    std::string Key;
    int64_t UploadTotal = 0, UploadSent = 0;
    std::string UploadKey;
    TNetProjectNotify OnConnectionLost;
    std::set<int32_t> SkippedDataTypes;

private:
    void UploadProgress(int32_t Reason, int64_t Value);
    // A GET of the "proc" whose reply must say success.
    void SimpleRequest(const std::string& URL);

    std::unique_ptr<THTTPClient> FClient;
    TKestProjectDataHandlerCache* FCache;
    int32_t FLastPercent = -1;
};

// Raises ENetProjectError unless the reply root's "success" is 1.
void CheckNetProjectReply(const TXMLNode& Root);
