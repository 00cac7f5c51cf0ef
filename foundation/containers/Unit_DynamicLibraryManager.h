#pragma once
// The program-wide registry of the bindings of libraries loaded at run time.
// Each binding unit registers its class with the library file name from its
// initialisation; readers ask for the binding by class id, and the manager
// creates it on the first request and keeps it (and so the loaded library)
// until it is destroyed at program end.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"

// A binding class: its id, its constructor (loads the library named by the
// file name and binds it; raises when that fails) and its availability test
// (whether the library can be used, without loading it; empty answers true).
struct TDynamicLibraryClass {
    std::function<int32_t()> GetLibraryClassID;
    std::function<std::unique_ptr<TObject>(const std::string& FileName)> Create;
    std::function<bool(const std::string& FileName)> IsAvailable;
};

class TDynamicLibraryManager : public TObject {
public:
    TDynamicLibraryManager() = default;
    ~TDynamicLibraryManager() override;

    TDynamicLibraryManager(const TDynamicLibraryManager&) = delete;
    TDynamicLibraryManager& operator=(const TDynamicLibraryManager&) = delete;

    // Stores the class under its id, not loaded yet. A second class with the
    // same id raises "library class %d already registered".
    void RegisterLibraryClass(const TDynamicLibraryClass& AClass, const std::string& AFileName);

    // The binding of the class id, created on the first request. An unknown
    // id raises "library class %d not found"; a constructor that raises
    // leaves the entry untried, so the next request loads again; a class
    // that was tried but gave no binding raises "could not load library: "
    // followed by the file name.
    TObject* GetLibrary(int32_t AClassID);
    // The class's availability test with the registered file name; loads
    // nothing. An unknown id raises "library class %d not found".
    bool IsLibraryAvailable(int32_t AClassID);

    int32_t GetCount() const;
    bool IsLibraryLoaded(int32_t AClassID) const;

private:
    struct TEntry {
        TDynamicLibraryClass LibraryClass;
        int32_t ClassID = 0;
        std::string FileName;
        bool Loaded = false; // tried
        bool Loading = false;
        std::unique_ptr<TObject> Instance;
    };

    TEntry& FindEntry(int32_t AClassID) const;

    mutable std::recursive_mutex Lock; // a binding's constructor may ask for another binding
    std::vector<std::unique_ptr<TEntry>> Entries; // registration order
    std::map<int32_t, TEntry*> EntryByID;
};

// The program's one manager, made on first use (so binding units can
// register from their initialisation in any order); freed at exit, after
// which this answers nullptr.
TDynamicLibraryManager* GlobalDynamicLibraryManager();
