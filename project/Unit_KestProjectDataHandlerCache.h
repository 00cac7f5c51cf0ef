#pragma once
// The local copies of network project entries, by UUID: an entry the server
// lists is downloaded at most once, when its data is first read, and data
// the system uploads is kept so it never has to come back. The copies live
// in "~/.quarvix/NetCache/" as "<UUID>.dat", with the index "cache.dat" of
// the UUIDs cached so far; with the stored cache in use, the index of an
// earlier run is taken over.
//
// A download counts only when the server answered with a 2xx status and at
// least the listed size: it is written to a new private file that replaces
// "<UUID>.dat" only then, so an error page or a broken transfer never
// becomes the data of a UUID, and a later read tries again.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_UUIDGenerator.h"

class TKestProjectDataHandlerCache;
class THTTPClient;

class TKestProjectDataHandlerCacheEntry : public TObject {
public:
    TKestProjectDataHandlerCacheEntry(TKestProjectDataHandlerCache* ACache, const TUUID& UUID);
    ~TKestProjectDataHandlerCacheEntry() override;

    // A new stream at position 0 holding the entry's data.
    virtual std::unique_ptr<TStream> OpenData() = 0;
    virtual bool IsAvailable() const = 0;

    // Opens the data on first use and keeps it (owned by the entry).
    TStream* GetStream();
    // Cache folder + UUID text + ".dat".
    std::string GetFileName() const;

    TKestProjectDataHandlerCache* Cache;
    std::string UUIDText; // 32 upper-case hexadecimal digits

protected:
    std::unique_ptr<TStream> FData;
};

// An entry of the index read at start-up.
class TKestProjectDataHandlerCacheEntry_Disk : public TKestProjectDataHandlerCacheEntry {
public:
    using TKestProjectDataHandlerCacheEntry::TKestProjectDataHandlerCacheEntry;
    std::unique_ptr<TStream> OpenData() override;
    bool IsAvailable() const override { return true; }
};

// Data the system uploaded.
class TKestProjectDataHandlerCacheEntry_Stream : public TKestProjectDataHandlerCacheEntry_Disk {
public:
    using TKestProjectDataHandlerCacheEntry_Disk::TKestProjectDataHandlerCacheEntry_Disk;
};

// An entry a server listed that is not cached yet.
class TKestProjectDataHandlerCacheEntry_Net : public TKestProjectDataHandlerCacheEntry {
public:
    TKestProjectDataHandlerCacheEntry_Net(TKestProjectDataHandlerCache* ACache, const TUUID& UUID,
                                          const std::string& ADownloadURL, int32_t ASize);
    // Downloads the data; raises "download failed (%d)" with the reply's
    // status (0 when the transfer failed) and keeps nothing then.
    std::unique_ptr<TStream> OpenData() override;
    bool IsAvailable() const override { return FData != nullptr; }

    std::string DownloadURL;
    int32_t Size;
};

class TKestProjectDataHandlerCache : public TObject {
public:
    // The cache in the application data folder's "NetCache/".
    explicit TKestProjectDataHandlerCache(bool UseStoredCache);
    // The cache in Folder (with a trailing "/"), created when missing; an
    // empty Folder is a cache that keeps nothing on disk.
    TKestProjectDataHandlerCache(bool UseStoredCache, const std::string& Folder);
    ~TKestProjectDataHandlerCache() override;

    // "~/.quarvix/NetCache/".
    static std::string DefaultFolder();

    TKestProjectDataHandlerCacheEntry* GetNetEntry(const TUUID& UUID, const std::string& DownloadURL, int32_t Size);
    // Raises "no application path!" when a new entry is needed and the cache
    // has no folder.
    TKestProjectDataHandlerCacheEntry* GetStreamEntry(const TUUID& UUID, TStream& Data);
    TKestProjectDataHandlerCacheEntry* FindEntry(const TUUID& UUID) const;
    TKestProjectDataHandlerCacheEntry* AddEntry(std::unique_ptr<TKestProjectDataHandlerCacheEntry> Entry);
    // Replaces "cache.dat" only once the new index is written in full.
    void SaveIndex();

    const std::string& GetCacheFolder() const { return FCacheFolder; }
    int32_t GetEntryCount() const { return static_cast<int32_t>(FEntries.size()); }
    TKestProjectDataHandlerCacheEntry* GetEntry(int32_t Index) const { return FEntries.at(static_cast<size_t>(Index)).get(); }
    THTTPClient& GetClient() { return *FClient; }

    // Progress of the download in progress.
    int64_t ExpectedSize = 0;
    int64_t ReceivedCount = 0;

private:
    void Init(bool UseStoredCache, const std::string& Folder);
    void LoadIndex();

    std::string FCacheFolder;
    std::vector<std::unique_ptr<TKestProjectDataHandlerCacheEntry>> FEntries;
    std::map<std::string, TKestProjectDataHandlerCacheEntry*> FByUUID;
    std::unique_ptr<THTTPClient> FClient;
    int32_t FLastPercent = -1;
};

// Reads an index text (the bytes of "cache.dat") and answers the UUID texts
// it names, in order; raises the parser's error for a text that is no XML.
std::vector<std::string> ReadKestProjectCacheIndex(TStream& Stream);
