#pragma once
// Version 1 of the network project protocol: the project is named by three
// numbers (id, auth, key); one request answers the URLs of the server's
// other services, whether the project is read-only, a lock id and the
// entries with their info records. Entry data comes through the cache when
// first read. A writable project keeps its lock through a keep-alive thread.
// A new entry is registered with a GET (upload key, file id) and then
// posted as a multipart form.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "project/Unit_KestProjectDataHandler_HTML.h"

class TKestProjectDataHandlerCacheEntry;
class TKestProjectNetSynchronizationThread;
class THTTPClient;
class TXMLNode;

class TKestProjectDataHandlerEntry_HTMLv1 : public TKestProjectDataHandlerEntry {
public:
    TKestProjectDataHandlerEntry_HTMLv1(TKestProjectDataHandler* AHandler, int32_t AEntryId, const TUUID& AUUID,
                                        int32_t ADataTypeId, TKestProjectDataHandlerCacheEntry* ACacheEntry,
                                        const TXMLNode& AInfo);
    ~TKestProjectDataHandlerEntry_HTMLv1() override;
    // Downloads the data on first use.
    TStream* GetStream() override;
    void ReadInfo(TKestProjectDataHandlerEntryInfo& Info) override;

    int32_t EntryId;
    std::unique_ptr<TXMLNode> InfoElement;
    TKestProjectDataHandlerCacheEntry* CacheEntry; // the cache's
};

struct TKestProjectDataHandlerEntry_AdditionalSTL {
    std::string FileName;
    int32_t Ticket = 0;
    int32_t Key = 0;
    bool Compressed = false;
};

class TKestProjectDataHandler_HTMLv1 : public TKestProjectDataHandler_HTML {
public:
    // Reads the settings of the ".netproject" root; talks to nobody.
    TKestProjectDataHandler_HTMLv1(TKestProjectDataHandlerCache* ACache, const TXMLNode& Root,
                                   TNetProjectNotify AOnConnectionLost);
    // Stops the keep-alive thread (which releases the lock) and waits for it.
    ~TKestProjectDataHandler_HTMLv1() override;

    // Reads the project from the server; raises "could not connect to
    // server!" when it cannot be reached, and the reply's errors.
    // KeepAliveIntervalMs: the keep-alive thread's cycle.
    static std::unique_ptr<TKestProjectDataHandler_HTMLv1> CreateFromNetProject(
        TKestProjectDataHandlerCache* ACache, const TXMLNode& Root, TNetProjectNotify AOnConnectionLost,
        int32_t KeepAliveIntervalMs = 45000);

    void ReadProjectInfo(int32_t KeepAliveIntervalMs = 45000);
    // Reads a project reply body: URLs, read-only flag, lock id, entries.
    void ApplyProjectReply(TStream& Body);

    // Stores the data in the cache, registers the upload and posts it.
    // Raises "could not connect to server!" when either request cannot be
    // made and "Upload failed" when the server did not answer "done"; the
    // entry is registered only once the server has it.
    TKestProjectDataHandlerEntry* AddEntry(TStream& Data, const TKestProjectDataHandlerEntryInfo& Info,
                                           int32_t DataTypeId) override;
    TKestProjectDataHandlerCache* GetCache() override { return FCache; }

    // Run on the main thread after a refused keep-alive.
    void ConnectionLost();

    THTTPClient& GetClient() { return *FClient; }
    TKestProjectNetSynchronizationThread* GetKeepAliveThread() const { return FThread.get(); }

    std::string ProjectURL;
    std::string DownloadURL, STLDownloadURL, UploadURL, UploadInitURL, KeepAliveURL;
    int32_t Auth = 0, Key = 0, Id = 0;
    int64_t UploadTotal = 0, UploadSent = 0;
    std::vector<TKestProjectDataHandlerEntry_AdditionalSTL> AdditionalSTL;
    TNetProjectNotify OnConnectionLost;
    int32_t LockId = 0;

private:
    void UploadProgress(int32_t Reason, int64_t Value);

    std::unique_ptr<THTTPClient> FClient;
    TKestProjectDataHandlerCache* FCache;
    std::unique_ptr<TKestProjectNetSynchronizationThread> FThread;
    int32_t FLastPercent = -1;
};

// The info element's children as the text lines of the element tree, each
// followed by a line feed when Trailing, else joined by line feeds.
std::string NetProjectInfoText(const TXMLNode& Info, bool Trailing);
