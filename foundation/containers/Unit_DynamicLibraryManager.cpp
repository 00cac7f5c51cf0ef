/*
 * Keeps one entry per library class id and creates its binding object when it is first asked for.
 * RegisterLibraryClass stores the entry; GetLibrary runs the class's Create and hands the kept
 * result to later callers. Entries owns the entries and EntryByID points to them for lookup, both
 * under one recursive lock. A process-wide manager is handed out until exit frees it.
 */
#include "foundation/containers/Unit_DynamicLibraryManager.h"

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"

TDynamicLibraryManager::~TDynamicLibraryManager()
{
    // Newest first, so a binding that uses an older one goes before it.
    while (!Entries.empty()) {
        // Reset before the pop, so the entry still exists while its binding is destroyed.
        Entries.back()->Instance.reset();
        Entries.pop_back();
    }
}

void TDynamicLibraryManager::RegisterLibraryClass(const TDynamicLibraryClass& AClass, const std::string& AFileName)
{
    // A class without an id function gets 0, so a second such class is refused as a duplicate.
    const int32_t ID = AClass.GetLibraryClassID ? AClass.GetLibraryClassID() : 0;
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    if (EntryByID.count(ID) != 0)
        throw Exception(Format("library class %d already registered", ID));
    auto Entry = std::make_unique<TEntry>();
    Entry->LibraryClass = AClass;
    Entry->ClassID = ID;
    Entry->FileName = AFileName;
    // The entry is a heap object, so this pointer stays valid when its owner moves into Entries
    // and when Entries grows.
    EntryByID[ID] = Entry.get();
    Entries.push_back(std::move(Entry));
}

// Takes no lock itself; the callers already hold it.
TDynamicLibraryManager::TEntry& TDynamicLibraryManager::FindEntry(int32_t AClassID) const
{
    auto It = EntryByID.find(AClassID);
    if (It == EntryByID.end())
        throw Exception(Format("library class %d not found", AClassID));
    return *It->second;
}

TObject* TDynamicLibraryManager::GetLibrary(int32_t AClassID)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    TEntry& Entry = FindEntry(AClassID);
    // A constructor that asks for its own class again gets no binding
    // instead of recursing.
    if (!Entry.Loaded && !Entry.Loading) {
        std::unique_ptr<TObject> Instance;
        if (Entry.LibraryClass.Create) {
            Entry.Loading = true;
            try {
                Instance = Entry.LibraryClass.Create(Entry.FileName);
            } catch (...) {
                Entry.Loading = false; // untried: the next request loads again
                throw;
            }
            Entry.Loading = false;
        }
        Entry.Instance = std::move(Instance);
        // Set even when Create is empty or returned null, so such a class is not tried again.
        Entry.Loaded = true;
    }
    // A nested request for a class still being created also ends here, since its Instance is not
    // set yet.
    if (!Entry.Instance)
        throw Exception("could not load library: " + Entry.FileName);
    return Entry.Instance.get();
}

bool TDynamicLibraryManager::IsLibraryAvailable(int32_t AClassID)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    TEntry& Entry = FindEntry(AClassID);
    if (!Entry.LibraryClass.IsAvailable)
        return true;
    return Entry.LibraryClass.IsAvailable(Entry.FileName);
}

int32_t TDynamicLibraryManager::GetCount() const
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    return static_cast<int32_t>(Entries.size());
}

bool TDynamicLibraryManager::IsLibraryLoaded(int32_t AClassID) const
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    auto It = EntryByID.find(AClassID);
    // An unknown id answers false here, where IsLibraryAvailable raises.
    return It != EntryByID.end() && It->second->Instance != nullptr;
}

// ---- the global manager ----

namespace {

bool GlobalManagerFreed = false;

struct TGlobalManagerHolder {
    std::unique_ptr<TDynamicLibraryManager> Manager = std::make_unique<TDynamicLibraryManager>();
    ~TGlobalManagerHolder()
    {
        // Set before the reset, so a binding's destructor that asks for the global manager gets
        // nullptr.
        GlobalManagerFreed = true;
        Manager.reset();
    }
};

} // namespace

TDynamicLibraryManager* GlobalDynamicLibraryManager()
{
    if (GlobalManagerFreed)
        return nullptr;
    static TGlobalManagerHolder Holder;
    return Holder.Manager.get();
}
