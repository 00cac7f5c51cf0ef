/*
 * Keeps a table of named folder pairs and copies it to and from a settings key. Lookups go through
 * Find and return empty text for an unknown name, while the setters go through FindOrAdd, so a
 * first write creates the item. Saving flattens an item into two text values, and loading tells
 * them apart by the suffix and joins them again under one name.
 */
#include "foundation/math/Unit_PathHandler.h"

#include "foundation/containers/Unit_Format.h"

namespace {

const std::string LastSuffix = "_last";

} // namespace

std::string TPathHandlerItem::GetCaption() const
{
    return UpperCaseASCII("path_" + Name);
}

TPathHandlerItem* TPathHandler::Items(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index (%d) out of bounds", Index));
    return FItems[static_cast<size_t>(Index)].get();
}

// Linear search; the returned pointer stays owned by the table.
TPathHandlerItem* TPathHandler::Find(const std::string& Name) const
{
    for (const auto& Item : FItems)
        if (Item->Name == Name)
            return Item.get();
    return nullptr;
}

TPathHandlerItem* TPathHandler::FindOrAdd(const std::string& Name)
{
    TPathHandlerItem* Item = Find(Name);
    if (Item == nullptr) {
        // Items are allocated one by one, so pointers handed out earlier stay valid when the
        // vector grows.
        FItems.push_back(std::make_unique<TPathHandlerItem>(Name, std::string()));
        Item = FItems.back().get();
    }
    return Item;
}

std::string TPathHandler::GetPath(const std::string& Name) const
{
    TPathHandlerItem* Item = Find(Name);
    return Item != nullptr ? Item->Path : std::string();
}

std::string TPathHandler::GetLastPath(const std::string& Name) const
{
    TPathHandlerItem* Item = Find(Name);
    return Item != nullptr ? Item->LastPath : std::string();
}

void TPathHandler::SetPath(const std::string& Name, const std::string& Folder)
{
    FindOrAdd(Name)->Path = Folder;
}

void TPathHandler::SetLastPath(const std::string& Name, const std::string& Folder)
{
    FindOrAdd(Name)->LastPath = Folder;
}

std::string TPathHandler::GetCaption(const std::string& Name) const
{
    TPathHandlerItem* Item = Find(Name);
    return Item != nullptr ? Item->GetCaption() : std::string();
}

void TPathHandler::SaveToSettings(IRegistryKey& Key) const
{
    for (const auto& Item : FItems) {
        Key.WriteString(Item->Name, Item->Path);
        Key.WriteString(Item->Name + LastSuffix, Item->LastPath);
    }
}

// Merges into the table: items already present but absent from the key keep their folders.
void TPathHandler::LoadFromSettings(IRegistryKey& Key)
{
    std::vector<std::string> Names;
    Key.GetValueNames(Names);
    for (const std::string& N : Names) {
        // The try sits inside the loop so that one failed read costs only that value. ReadString
        // runs before the setter is entered, so a failed read creates no item either.
        try {
            // The size test comes first because N.size() - LastSuffix.size() would wrap around for
            // a shorter name. "default_openpart_last" becomes the last folder of
            // "default_openpart".
            if (N.size() >= LastSuffix.size() && N.compare(N.size() - LastSuffix.size(), LastSuffix.size(), LastSuffix) == 0)
                SetLastPath(N.substr(0, N.size() - LastSuffix.size()), Key.ReadString(N));
            else
                SetPath(N, Key.ReadString(N));
        } catch (const std::exception&) {
            // A value of another type: the next one follows.
        }
    }
}

bool CanWriteMachineSettings()
{
    return false;
}
