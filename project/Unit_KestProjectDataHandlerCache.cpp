/*
 * Keeps the data of entries by UUID and fetches it late. GetNetEntry only records where the data
 * comes from; the first GetStream runs OpenData, which downloads through the cache's single HTTP
 * client and then has the index written again. GetStreamEntry instead stores data at hand as a
 * file at once. The client and the progress counters are shared by the entries, so one download
 * has to end before the next begins. Without a cache folder downloads go to temporary files and no
 * index is written.
 */
#include "project/Unit_KestProjectDataHandlerCache.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "app/services/Unit_XMLRegistry.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_TempFileStream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_XmlNode.h"
#include "project/Unit_HTTPClient.h"

namespace {

constexpr int32_t cWarningCategoryGeneral = 4096;
const char* const cIndexName = "cache.dat";

void FireStatus(int32_t Percent, const std::string& Text)
{
    if (TModuleEventHandler* E = GlobalModuleEventHandler())
        E->FireIntStringValueEvent("setstatus", Percent, Text);
}

// Follows links, so a link to a regular file counts too; a missing name gives false.
bool IsRegularFile(const std::string& Name)
{
    struct stat St {};
    return ::stat(Utf8ToFileSystemName(Name).c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

// Forwards the download to its file and starts the disk write-back of every
// 16 MiB while the transfer goes on, so the flush before the file takes its
// place has little left to do.
class TWriteBackStream : public TStream {
public:
    explicit TWriteBackStream(THandleStream& ATarget) : FTarget(ATarget) {}
    int64_t GetSize() override { return FTarget.GetSize(); }
    int32_t Read(void* Buffer, int32_t Count) override { return FTarget.Read(Buffer, Count); }
    int32_t Write(const void* Buffer, int32_t Count) override
    {
        const int32_t N = FTarget.Write(Buffer, Count);
        FPending += N;
        // The range is counted from the bytes written, so it fits the file only while the writes
        // run on from offset 0. With writes of 1 MiB the 16th starts the range 0 to 16 MiB and the
        // next range begins there. The call starts the write-back but does not make the data
        // durable.
        if (FPending >= (int64_t(16) << 20)) {
            ::sync_file_range(FTarget.Handle(), FFlushed, FPending, SYNC_FILE_RANGE_WRITE);
            FFlushed += FPending;
            FPending = 0;
        }
        return N;
    }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FTarget.Seek(Offset, Origin); }

private:
    THandleStream& FTarget;
    int64_t FFlushed = 0;
    int64_t FPending = 0;
};

void LogWarning(const std::string& Text)
{
    if (TCrashLogger* L = GlobalCrashLogger())
        L->AddWarning(Text, cWarningCategoryGeneral, true, true);
}

} // namespace

// ---- entries ----

TKestProjectDataHandlerCacheEntry::TKestProjectDataHandlerCacheEntry(TKestProjectDataHandlerCache* ACache,
                                                                     const TUUID& UUID)
    : Cache(ACache), UUIDText(UUID.GetAsString())
{
}

TKestProjectDataHandlerCacheEntry::~TKestProjectDataHandlerCacheEntry() = default;

// When OpenData raises, FData stays empty and the next call tries again. Later calls get the same
// stream at the position it was left at, so a second reader has to set it.
TStream* TKestProjectDataHandlerCacheEntry::GetStream()
{
    if (!FData)
        FData = OpenData();
    return FData.get();
}

std::string TKestProjectDataHandlerCacheEntry::GetFileName() const
{
    return Cache->GetCacheFolder() + UUIDText + ".dat";
}

std::unique_ptr<TStream> TKestProjectDataHandlerCacheEntry_Disk::OpenData()
{
    return std::make_unique<TUniCodeFileStream>(GetFileName(), fmOpenRead | fmShareDenyWrite);
}

TKestProjectDataHandlerCacheEntry_Net::TKestProjectDataHandlerCacheEntry_Net(TKestProjectDataHandlerCache* ACache,
                                                                             const TUUID& UUID,
                                                                             const std::string& ADownloadURL,
                                                                             int32_t ASize)
    : TKestProjectDataHandlerCacheEntry(ACache, UUID), DownloadURL(ADownloadURL), Size(ASize)
{
}

std::unique_ptr<TStream> TKestProjectDataHandlerCacheEntry_Net::OpenData()
{
    THTTPClient& Client = Cache->GetClient();
    // The client serves the whole cache, so it is cleared before this request's header and target
    // are set.
    Client.Clear();
    Client.AddHeader("Cache-control: no-cache");
    const bool OnDisk = !Cache->GetCacheFolder().empty();
    // A private new file: it takes the place of "<UUID>.dat" only once the
    // whole entry has arrived.
    std::unique_ptr<TSafeFileStream> Safe;
    std::unique_ptr<TTempFileStream> Temp;
    std::unique_ptr<TWriteBackStream> WriteBack;
    TStream* Target;
    if (OnDisk) {
        Safe = std::make_unique<TSafeFileStream>(GetFileName(), 0600);
        WriteBack = std::make_unique<TWriteBackStream>(*Safe);
        Target = WriteBack.get();
    } else {
        Temp = std::make_unique<TTempFileStream>();
        Target = Temp.get();
    }
    // The status callback set up in Init divides by ExpectedSize; 0, as set again after the
    // transfer, turns the percent reports off.
    Cache->ExpectedSize = Size;
    Cache->ReceivedCount = 0;
    Client.ResponseTarget = Target;
    bool Ok = false;
    try {
        Ok = Client.HTTPMethod("GET", DownloadURL);
    } catch (...) {
        // The target dies with this call, so the client must not keep its address.
        Client.ResponseTarget = nullptr;
        Cache->ExpectedSize = 0;
        throw;
    }
    Client.ResponseTarget = nullptr;
    Cache->ExpectedSize = 0;
    const int32_t Status = Ok ? Client.ResultCode : 0;
    const int64_t Received = Target->GetSize();
    // A Size of 0 or less skips the length check, and extra bytes are accepted: with Size 1000 a
    // 200 reply of 999 bytes fails, one of 1200 passes.
    if (!Ok || Status < 200 || Status > 299 || (Size > 0 && Received < Size)) {
        if (Safe)
            Safe->Discard();
        throw Exception(Format("download failed (%d)", Status));
    }
    FireStatus(0, "Datei heruntergeladen.");
    std::unique_ptr<TStream> Result;
    if (Safe) {
        Safe->Commit();
        Safe.reset();
        Result = std::make_unique<TUniCodeFileStream>(GetFileName(), fmOpenRead | fmShareDenyWrite);
    } else {
        // Writing left the position at the end, and OpenData has to hand out its stream at 0.
        Temp->SetPosition(0);
        Result = std::move(Temp);
    }
    // The index names available entries only: this one is, once FData holds
    // the stream; GetStream sets it after this returns, so it is set here.
    FData = std::move(Result);
    Cache->SaveIndex();
    // This empties FData again and GetStream puts the stream back. A direct caller of OpenData
    // takes it away, and a later SaveIndex then leaves this UUID out.
    return std::move(FData);
}

// ---- the cache ----

TKestProjectDataHandlerCache::TKestProjectDataHandlerCache(bool UseStoredCache)
{
    Init(UseStoredCache, DefaultFolder());
}

TKestProjectDataHandlerCache::TKestProjectDataHandlerCache(bool UseStoredCache, const std::string& Folder)
{
    Init(UseStoredCache, Folder);
}

// Defined here because the header only declares THTTPClient, and FClient needs the complete type
// to free it.
TKestProjectDataHandlerCache::~TKestProjectDataHandlerCache() = default;

std::string TKestProjectDataHandlerCache::DefaultFolder()
{
    return GetApplicationDataFolder() + "NetCache/";
}

void TKestProjectDataHandlerCache::Init(bool UseStoredCache, const std::string& Folder)
{
    FClient = std::make_unique<THTTPClient>();
    FClient->OnStatus = [this](THTTPStatusReason Reason, int64_t Value) {
        if (Reason == HR_Connect) {
            ReceivedCount = 0;
            FLastPercent = -1;
        } else if (Reason == HR_ReadCount) {
            ReceivedCount += Value;
            if (ExpectedSize > 0) {
                // 512 of 2048 bytes give 25. Multiplying first keeps the fraction that integer
                // division would lose; a reply longer than listed passes 100 and is no longer
                // reported.
                const int64_t Percent = ReceivedCount * 100 / ExpectedSize;
                // One report per percent: the status bar processes pending
                // window messages each time.
                if (Percent >= 0 && Percent <= 100 && Percent != FLastPercent) {
                    FLastPercent = static_cast<int32_t>(Percent);
                    FireStatus(FLastPercent, "Datei herunterladen...");
                }
            }
        }
    };
    FClient->ApplyProxySettings();
    if (!Folder.empty()) {
        std::error_code Ec;
        std::filesystem::create_directories(Utf8ToFileSystemName(Folder), Ec);
        struct stat St {};
        // A folder that can't be made or is no directory leaves FCacheFolder empty, and the cache
        // goes on without disk copies instead of raising.
        if (!Ec && ::stat(Utf8ToFileSystemName(Folder).c_str(), &St) == 0 && S_ISDIR(St.st_mode)) {
            FCacheFolder = Folder;
            if (FCacheFolder.back() != '/')
                FCacheFolder += '/';
        }
    }
    if (!FCacheFolder.empty() && UseStoredCache)
        LoadIndex();
}

std::vector<std::string> ReadKestProjectCacheIndex(TStream& Stream)
{
    Stream.SetPosition(0);
    const int64_t Size = Stream.GetSize();
    TXMLFile Document(Stream, static_cast<int32_t>(std::min<int64_t>(Size, std::numeric_limits<int32_t>::max())),
                      false);
    std::vector<std::string> Result;
    // Each entry text is read as a UUID and written back, so the result has the form FByUUID uses
    // as its key.
    for (const auto& C : Document.Root->Children)
        if (C->Name == "entry")
            Result.push_back(TUUID::CreateFromString(C->Value).GetAsString());
    return Result;
}

void TKestProjectDataHandlerCache::LoadIndex()
{
    const std::string IndexName = FCacheFolder + cIndexName;
    if (!IsRegularFile(IndexName))
        return;
    std::vector<std::string> UUIDs;
    try {
        TUniCodeFileStream S(IndexName, fmOpenRead | fmShareDenyWrite);
        // The whole index is read before an entry is added, so one that breaks off in the middle
        // adds nothing.
        UUIDs = ReadKestProjectCacheIndex(S);
    } catch (const std::exception&) {
        return; // an unreadable index is a cache that starts empty
    }
    for (const std::string& Text : UUIDs) {
        const TUUID UUID = TUUID::CreateFromString(Text);
        if (FindEntry(UUID))
            continue;
        auto E = std::make_unique<TKestProjectDataHandlerCacheEntry_Disk>(this, UUID);
        if (!IsRegularFile(E->GetFileName()))
            continue; // the data file went away: the entry is dropped
        AddEntry(std::move(E));
    }
}

TKestProjectDataHandlerCacheEntry* TKestProjectDataHandlerCache::FindEntry(const TUUID& UUID) const
{
    auto It = FByUUID.find(UUID.GetAsString());
    return It == FByUUID.end() ? nullptr : It->second;
}

TKestProjectDataHandlerCacheEntry* TKestProjectDataHandlerCache::AddEntry(
    std::unique_ptr<TKestProjectDataHandlerCacheEntry> Entry)
{
    // Taken before the move empties Entry. FByUUID holds bare pointers, which stay good as
    // FEntries grows because the vector moves the owners and not the entries. Callers look the
    // UUID up first; a second entry of one UUID would replace the first in the map but leave both
    // in the list.
    TKestProjectDataHandlerCacheEntry* E = Entry.get();
    FEntries.push_back(std::move(Entry));
    FByUUID[E->UUIDText] = E;
    return E;
}

TKestProjectDataHandlerCacheEntry* TKestProjectDataHandlerCache::GetNetEntry(const TUUID& UUID,
                                                                              const std::string& DownloadURL,
                                                                              int32_t Size)
{
    // A known UUID keeps its entry, and the URL and size passed now are ignored.
    if (TKestProjectDataHandlerCacheEntry* E = FindEntry(UUID))
        return E;
    return AddEntry(std::make_unique<TKestProjectDataHandlerCacheEntry_Net>(this, UUID, DownloadURL, Size));
}

TKestProjectDataHandlerCacheEntry* TKestProjectDataHandlerCache::GetStreamEntry(const TUUID& UUID, TStream& Data)
{
    // An entry found here is returned without Data being read, even a net entry whose data is
    // still to be downloaded.
    TKestProjectDataHandlerCacheEntry* E = FindEntry(UUID);
    if (!E) {
        if (FCacheFolder.empty())
            throw Exception("no application path!");
        auto New = std::make_unique<TKestProjectDataHandlerCacheEntry_Stream>(this, UUID);
        {
            // The file is complete before the entry is added, so a failed copy leaves no entry
            // behind.
            TSafeFileStream F(New->GetFileName(), 0600);
            Data.SetPosition(0);
            F.CopyFrom(Data, Data.GetSize());
            F.Commit();
        }
        E = AddEntry(std::move(New));
    }
    SaveIndex();
    return E;
}

void TKestProjectDataHandlerCache::SaveIndex()
{
    if (FCacheFolder.empty())
        return;
    TXMLFile Document;
    // A net entry not downloaded yet has no data to find in a later run, so it is left out.
    for (const auto& E : FEntries)
        if (E->IsAvailable())
            Document.Root->AddChild("entry")->Value = E->UUIDText;
    try {
        Document.SaveToFile(FCacheFolder + cIndexName, true);
    } catch (const std::exception& E) {
        // The old index stays; the data files are in place either way.
        LogWarning(std::string("network cache index not written: ") + E.what());
    }
}
