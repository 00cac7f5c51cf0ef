#pragma once
// The file extensions the program knows, each with the language key of its
// description, and the groups they belong to ("allknown", "modelfiles",
// "slicefiles"). Open and save dialogs take their filter strings from here:
// one extension gives "<description>|*.<extension>", a group gives
// "<description>|*.<a>;*.<b>;..." with the masks of its extensions in
// registration order.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"

// Group names.
inline constexpr char ExtensionGroupAllKnown[] = "allknown";
inline constexpr char ExtensionGroupSliceFiles[] = "slicefiles";
inline constexpr char ExtensionGroupModelFiles[] = "modelfiles";

// Looks a language text up by key.
using TExtensionTextLookup = std::function<std::string(const std::string& Key)>;

class TExtensionGroup : public TObject {
public:
    std::string Name;           // lower case
    std::string DescriptionKey; // language key
};

class TExtensionEntry : public TObject {
public:
    std::string Extension;      // lower case, without the dot
    std::string DescriptionKey; // language key
    std::vector<std::string> Groups;

    // "*." followed by the extension.
    std::string GetMask() const { return "*." + Extension; }
    bool BelongsToGroup(const std::string& AGroup) const;
};

class TExtensionHandler : public TObject {
public:
    // Texts come from the lookup; without one, from the program's language
    // texts.
    explicit TExtensionHandler(TExtensionTextLookup AGetText = {});
    ~TExtensionHandler() override;

    TExtensionHandler(const TExtensionHandler&) = delete;
    TExtensionHandler& operator=(const TExtensionHandler&) = delete;

    // Adds the group, or gives a known one the new description key.
    TExtensionGroup* RegisterGroup(const std::string& AName, const std::string& ADescriptionKey);
    // Adds the extension (any case, without the dot) to the group. An
    // extension registered before keeps its description and place and joins
    // the group as well; an empty group adds it to none.
    TExtensionEntry* RegisterExtension(const std::string& AExtension, const std::string& ADescriptionKey,
                                       const std::string& AGroup);

    // nullptr when unknown.
    TExtensionGroup* FindGroup(const std::string& AName) const;
    TExtensionEntry* FindExtension(const std::string& AExtension) const;
    bool ExtensionExists(const std::string& AExtension) const;
    int32_t GetExtensionCount() const { return static_cast<int32_t>(Extensions.size()); }
    // In registration order; nullptr outside 0 .. count - 1.
    TExtensionEntry* GetExtension(int32_t Index) const;

    // "<description>|*.<extension>"; empty for an unknown extension.
    std::string GetExtensionFilter(const std::string& AExtension) const;
    // "<description>|" and the masks of the group's extensions joined by
    // ";"; empty for an unknown group and for a group without extensions
    // (a filter without masks would offer nothing).
    std::string GetGroupFilter(const std::string& AGroup) const;

private:
    std::string Text(const std::string& Key) const;

    TExtensionTextLookup TextLookup;
    std::vector<std::unique_ptr<TExtensionGroup>> Groups;
    std::vector<std::unique_ptr<TExtensionEntry>> Extensions;
    std::map<std::string, TExtensionGroup*> GroupByName;
    std::map<std::string, TExtensionEntry*> ExtensionByName;
};

// The groups "allknown", "modelfiles" and "slicefiles" with the extensions
// the program reads (and the ones it only writes, which belong to no group),
// as the main window registers them at start-up.
void RegisterStandardFileExtensions(TExtensionHandler& AHandler);

// The program's one handler, made on first use; freed at exit, after which
// this answers nullptr.
TExtensionHandler* GlobalExtensionHandler();
