/*
 * Keeps slice files alive by reference count: the list owns the entries, and a map from UUID text
 * finds them without owning. Both ways of adding a file end in Insert with a count of 0, so a user
 * must call AddRef before RemoveUnusedEntries next runs. Dropping the last reference leads through
 * RemoveEntry to the file's destructor, which may release further entries and so re-enter the
 * manager; the removal code is arranged around that.
 */
#include "slice/model/Unit_QGS_SliceManager.h"

#include <algorithm>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"

// ---- entry ------------------------------------------------------------------------

TQGS_SliceManagerEntry::TQGS_SliceManagerEntry(TQGS_SliceManager* AManager, const TUUID& AUUID,
                                               std::unique_ptr<TQGS_SliceFile> ASliceFile)
    : FManager(AManager), FSliceFile(std::move(ASliceFile)), FUUID(TUUID::CreateCopy(AUUID))
{
}

TQGS_SliceManagerEntry::~TQGS_SliceManagerEntry() = default;

void TQGS_SliceManagerEntry::Release()
{
    --FRefCount;
    if (FRefCount <= 0) {
        // This destroys the object the method runs on, so no member may be used after it.
        FManager->RemoveEntry(this);
    }
}

// ---- manager ------------------------------------------------------------------------

TQGS_SliceManager::~TQGS_SliceManager()
{
    // Freeing a file may release other entries (the members of a grouped
    // file), which then leave the list themselves; an entry is always out
    // of the list before it is freed, so no release meets a freed entry.
    RemoveUnusedEntries();
    // Emptiness and last entry are read anew each round, because one removal can take several
    // entries with it.
    while (!FEntries.empty()) {
        RemoveEntry(FEntries.back().get());
        RemoveUnusedEntries();
    }
}

TQGS_SliceManagerEntry* TQGS_SliceManager::Insert(std::unique_ptr<TQGS_SliceManagerEntry> AEntry)
{
    // Taken before the move empties AEntry. The pointer stays valid when the list grows, since
    // only the owning pointers move, not the entries.
    TQGS_SliceManagerEntry* e = AEntry.get();
    FEntries.push_back(std::move(AEntry));
    FMap.SetValue(e->GetUUID().GetAsString(), e);
    return e;
}

TQGS_SliceManagerEntry* TQGS_SliceManager::AddSliceFile(std::unique_ptr<TQGS_SliceFile> ASliceFile)
{
    if (!ASliceFile) {
        throw Exception("invalid slice file");
    }
    const TUUID u = TUUID::CreateNew();
    return Insert(std::make_unique<TQGS_SliceManagerEntry>(this, u, std::move(ASliceFile)));
}

// A grouped file looks up its members while it is being constructed, and does so in the global
// manager, not in this one. Members must therefore be opened there before their group.
TQGS_SliceManagerEntry* TQGS_SliceManager::OpenSliceFile(TStream* AStream, int32_t ATypeNumber, const TUUID& AUUID,
                                                         bool AOwnsStream)
{
    const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(ATypeNumber);
    if (!c) {
        // An owned stream would otherwise be nobody's.
        if (AOwnsStream) {
            delete AStream;
        }
        throw Exception("slice file class not found: " + IntToStr(ATypeNumber));
    }
    // No file owns the stream yet, so a failing rewind has to free it here.
    try {
        AStream->SetPosition(0);
    } catch (...) {
        if (AOwnsStream) {
            delete AStream;
        }
        throw;
    }
    // A constructor that raises has already freed an owned stream (the
    // base's destructor runs).
    std::unique_ptr<TQGS_SliceFile> f = c->Create(AStream, AOwnsStream, nullptr);
    // Reached only once the file has been constructed, so a failed read leaves list and map
    // unchanged.
    return Insert(std::make_unique<TQGS_SliceManagerEntry>(this, AUUID, std::move(f)));
}

void TQGS_SliceManager::RemoveEntry(TQGS_SliceManagerEntry* AEntry)
{
    const auto it = std::find_if(FEntries.begin(), FEntries.end(), [AEntry](const auto& e) { return e.get() == AEntry; });
    if (it == FEntries.end()) {
        return;
    }
    // Two entries may carry one UUID (a project that stores one twice);
    // the key goes only with the entry it names.
    const std::string key = AEntry->GetUUID().GetAsString();
    TObject* mapped = nullptr;
    if (FMap.TryGetValue(key, mapped) && mapped == AEntry) {
        FMap.Remove(key, false);
    }
    // The entry leaves the list before it is freed because freeing a group can call RemoveEntry
    // for its members. That nested call erases from the same list, which would make the iterator
    // invalid if it were still needed.
    std::unique_ptr<TQGS_SliceManagerEntry> gone = std::move(*it);
    FEntries.erase(it);
    gone.reset();
}

TQGS_SliceManagerEntry* TQGS_SliceManager::GetEntry(int32_t Index) const
{
    if (Index < 0 || Index >= GetCount()) {
        throw EListError("invalid array index");
    }
    return FEntries[static_cast<size_t>(Index)].get();
}

void TQGS_SliceManager::RemoveUnusedEntries()
{
    for (;;) {
        // The search restarts from the front each time, as a removal may have erased other entries
        // too. It also catches entries whose count fell to 0 through an earlier removal.
        const auto it =
            std::find_if(FEntries.begin(), FEntries.end(), [](const auto& e) { return e->GetRefCount() <= 0; });
        if (it == FEntries.end()) {
            return;
        }
        RemoveEntry(it->get());
    }
}

TQGS_SliceManagerEntry* TQGS_SliceManager::FindEntryByUUIDString(const std::string& AText) const
{
    TObject* o = nullptr;
    if (!FMap.TryGetValue(AText, o)) {
        return nullptr;
    }
    // The cast holds because Insert puts nothing but entries into the map.
    return static_cast<TQGS_SliceManagerEntry*>(o);
}

TQGS_SliceManagerEntry* TQGS_SliceManager::FindEntry(const TUUID& AUUID) const
{
    return FindEntryByUUIDString(AUUID.GetAsString());
}

namespace {
std::unique_ptr<TQGS_SliceManager>& GlobalSliceManagerHolder()
{
    // Being local to the function, the holder is constructed on first call, whatever the start-up
    // order of other units.
    static std::unique_ptr<TQGS_SliceManager> Holder;
    return Holder;
}
} // namespace

TQGS_SliceManager& GlobalSliceManager()
{
    auto& h = GlobalSliceManagerHolder();
    if (!h) {
        h = std::make_unique<TQGS_SliceManager>();
    }
    return *h;
}

void FreeGlobalSliceManager()
{
    // The holder is already empty while the old manager is being destroyed. Entries still reach
    // the old one through their own pointer, but a GlobalSliceManager call during that time would
    // make a new one.
    GlobalSliceManagerHolder().reset();
}
