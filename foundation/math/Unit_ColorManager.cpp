/*
 * Keeps named colors that can be registered, changed, listed by index and stored in settings.
 * FEntries owns the entries in the order they were registered, while FMap finds them by lower-case
 * name and only points to them. Each entry is allocated on its own, so these pointers survive
 * growth of FEntries.
 */
#include "foundation/math/Unit_ColorManager.h"

#include "foundation/containers/Unit_Format.h"

std::string TColorManagerEntry::GetCaption() const
{
    // An entry named "red" gives "COLOR_RED".
    return UpperCaseASCII("color_" + Name);
}

TColorManager::~TColorManager()
{
    FMap.Clear(); // refers to the entries freed next
    FEntries.clear();
}

// Looks the name up as given, so callers must pass it in lower case; null when it is not
// registered.
TColorManagerEntry* TColorManager::Find(const std::string& LowerName) const
{
    TObject* Found = nullptr;
    if (FMap.TryGetValue(LowerName, Found))
        return static_cast<TColorManagerEntry*>(Found);
    return nullptr;
}

void TColorManager::RegisterColor(const std::string& Name, uint32_t Color, TColorManagerCategory Category)
{
    const std::string Lower = LowerCaseASCII(Name);
    TColorManagerEntry* Entry = Find(Lower);
    if (Entry != nullptr) {
        // Registering a known name again replaces its color only; the first category stays.
        Entry->Color = Color;
        return;
    }
    FEntries.push_back(std::make_unique<TColorManagerEntry>(Lower, Color, Category));
    FMap.SetValue(Lower, FEntries.back().get());
}

uint32_t TColorManager::GetColor(const std::string& Name) const
{
    TColorManagerEntry* Entry = Find(LowerCaseASCII(Name));
    // An unknown name gives 0, the same answer as a color registered as 0.
    return Entry != nullptr ? Entry->Color : 0;
}

void TColorManager::SetColor(const std::string& Name, uint32_t Color)
{
    const std::string Lower = LowerCaseASCII(Name);
    TColorManagerEntry* Entry = Find(Lower);
    if (Entry == nullptr)
        throw Exception("color " + Lower + " not found");
    Entry->Color = Color;
}

TColorManagerEntry* TColorManager::Entries(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index (%d) out of bounds", Index));
    return FEntries[static_cast<size_t>(Index)].get();
}

std::string TColorManager::GetCaption(const std::string& Name) const
{
    TColorManagerEntry* Entry = Find(Name);
    if (Entry == nullptr)
        throw Exception("color " + Name + " not found");
    return Entry->GetCaption();
}

void TColorManager::SaveToSettings(IRegistryKey& Key) const
{
    for (auto* N = FMap.First(); N != nullptr; N = FMap.Next(N)) {
        const auto* Entry = static_cast<const TColorManagerEntry*>(N->Element.Value);
        // The bits survive the signed type: 0xFF000000 is written as -16777216 and the cast in
        // LoadFromSettings turns it back.
        Key.WriteInteger(Entry->Name, static_cast<int32_t>(Entry->Color));
    }
}

void TColorManager::LoadFromSettings(IRegistryKey& Key)
{
    std::vector<std::string> Names;
    Key.GetValueNames(Names);
    for (const std::string& N : Names) {
        TColorManagerEntry* Entry = Find(LowerCaseASCII(N));
        // Stored names that are not registered are skipped, so loading never adds a color.
        if (Entry == nullptr)
            continue;
        try {
            Entry->Color = static_cast<uint32_t>(Key.ReadInteger(N));
        } catch (const std::exception&) {
            // Stored as another type: the default stays.
        }
    }
}
