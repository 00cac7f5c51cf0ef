#pragma once
// The user's named folders for the file dialogs ("default_openpart",
// "slicecommander_openslice"): each name has a configured folder and the
// folder used last. The user settings own the table and hand it the open
// settings key to read from and write to; it never opens keys itself.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_RegistryKey.h"

class TPathHandlerItem : public TObject {
public:
    TPathHandlerItem(const std::string& AName, const std::string& APath) : Name(AName), Path(APath) {}

    // The language key of the caption: "path_" + name in upper case (ASCII:
    // a key is an identifier, not language).
    std::string GetCaption() const;

    std::string Name; // compared byte for byte
    std::string Path;
    std::string LastPath;
};

class TPathHandler : public TObject {
public:
    TPathHandler() = default;
    TPathHandler(const TPathHandler&) = delete;
    TPathHandler& operator=(const TPathHandler&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // Raises EListError "List index (%d) out of bounds" outside 0..Count-1.
    TPathHandlerItem* Items(int32_t Index) const;

    // Empty text for a name that has no item.
    std::string GetPath(const std::string& Name) const;
    std::string GetLastPath(const std::string& Name) const;
    // Create and append an item for a new name (the other folder empty).
    void SetPath(const std::string& Name, const std::string& Folder);
    void SetLastPath(const std::string& Name, const std::string& Folder);
    // The caption key of the item of that name; empty text when there is none.
    std::string GetCaption(const std::string& Name) const;

    // Every item as two text values, name = folder and name + "_last" = last
    // folder, empty ones included (so a cleared folder stays cleared).
    void SaveToSettings(IRegistryKey& Key) const;
    // Every value of the key becomes an item: a name ending in "_last" sets
    // the last folder of the name without it, any other name the folder. A
    // value that cannot be read is skipped.
    void LoadFromSettings(IRegistryKey& Key);

private:
    TPathHandlerItem* Find(const std::string& Name) const;
    TPathHandlerItem* FindOrAdd(const std::string& Name);

    std::vector<std::unique_ptr<TPathHandlerItem>> FItems; // order of first use
};

// Whether the user may also write the machine-wide copy of the settings.
// There is no such right on this system: always false.
bool CanWriteMachineSettings();
