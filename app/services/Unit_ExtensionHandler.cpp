/*
 * Extensions and groups are kept in registration order, and two maps keyed by lower-case name
 * point at the same objects for lookup. Membership is stored on the extension side as a list of
 * group names, so a group's filter comes from a scan over the extensions that picks out those
 * naming the group. Description keys become text only when a filter is requested, which lets a
 * filter follow whatever the text lookup answers at that moment. The standard table goes through
 * the same public registration calls as any other caller. The process-wide handler is built on
 * first use and starts out empty.
 */
#include "app/services/Unit_ExtensionHandler.h"

#include <algorithm>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"

// Only the argument is lower-cased, since RegisterExtension already stores group names that way:
// "AllKnown" finds "allknown". A name put into Groups directly with capitals would never match.
bool TExtensionEntry::BelongsToGroup(const std::string& AGroup) const
{
    const std::string Key = LowerCaseASCII(AGroup);
    return std::find(Groups.begin(), Groups.end(), Key) != Groups.end();
}

TExtensionHandler::TExtensionHandler(TExtensionTextLookup AGetText) : TextLookup(std::move(AGetText))
{
}

TExtensionHandler::~TExtensionHandler() = default;

std::string TExtensionHandler::Text(const std::string& Key) const
{
    if (TextLookup)
        return TextLookup(Key);
    return GetText(Key);
}

// A repeated name in any case keeps the existing object and its place, so pointers handed out
// earlier stay valid and see the new key.
TExtensionGroup* TExtensionHandler::RegisterGroup(const std::string& AName, const std::string& ADescriptionKey)
{
    const std::string Key = LowerCaseASCII(AName);
    auto It = GroupByName.find(Key);
    if (It != GroupByName.end()) {
        It->second->DescriptionKey = ADescriptionKey;
        return It->second;
    }
    auto Group = std::make_unique<TExtensionGroup>();
    Group->Name = Key;
    Group->DescriptionKey = ADescriptionKey;
    TExtensionGroup* Result = Group.get();
    // The map holds a plain pointer to the heap object. Moving the owner into the vector, or the
    // vector growing later, moves only the unique_ptr, so this pointer holds for the handler's
    // lifetime.
    GroupByName[Key] = Result;
    Groups.push_back(std::move(Group));
    return Result;
}

// The group name is not checked against the registered groups. An extension may name a group first
// and the group may follow, but GetGroupFilter answers empty until RegisterGroup has run for it.
TExtensionEntry* TExtensionHandler::RegisterExtension(const std::string& AExtension,
                                                      const std::string& ADescriptionKey,
                                                      const std::string& AGroup)
{
    const std::string Key = LowerCaseASCII(AExtension);
    TExtensionEntry* Entry = FindExtension(Key);
    if (!Entry) {
        auto NewEntry = std::make_unique<TExtensionEntry>();
        NewEntry->Extension = Key;
        NewEntry->DescriptionKey = ADescriptionKey;
        Entry = NewEntry.get();
        ExtensionByName[Key] = Entry;
        Extensions.push_back(std::move(NewEntry));
    }
    // The membership test keeps each group name once, so registering the same pair again changes
    // nothing.
    if (!AGroup.empty() && !Entry->BelongsToGroup(AGroup))
        Entry->Groups.push_back(LowerCaseASCII(AGroup));
    return Entry;
}

TExtensionGroup* TExtensionHandler::FindGroup(const std::string& AName) const
{
    auto It = GroupByName.find(LowerCaseASCII(AName));
    return It == GroupByName.end() ? nullptr : It->second;
}

TExtensionEntry* TExtensionHandler::FindExtension(const std::string& AExtension) const
{
    auto It = ExtensionByName.find(LowerCaseASCII(AExtension));
    return It == ExtensionByName.end() ? nullptr : It->second;
}

bool TExtensionHandler::ExtensionExists(const std::string& AExtension) const
{
    return FindExtension(AExtension) != nullptr;
}

TExtensionEntry* TExtensionHandler::GetExtension(int32_t Index) const
{
    if (Index < 0 || static_cast<size_t>(Index) >= Extensions.size())
        return nullptr;
    return Extensions[static_cast<size_t>(Index)].get();
}

std::string TExtensionHandler::GetExtensionFilter(const std::string& AExtension) const
{
    const TExtensionEntry* Entry = FindExtension(AExtension);
    if (!Entry)
        return std::string();
    return Text(Entry->DescriptionKey) + "|" + Entry->GetMask();
}

std::string TExtensionHandler::GetGroupFilter(const std::string& AGroup) const
{
    const TExtensionGroup* Group = FindGroup(AGroup);
    if (!Group)
        return std::string();
    std::string Masks;
    for (const auto& Entry : Extensions) {
        // Walking Extensions rather than the sorted map keeps registration order: "stl" then "obj"
        // gives "*.stl;*.obj", although "obj" sorts first.
        if (!Entry->BelongsToGroup(Group->Name))
            continue;
        if (!Masks.empty())
            Masks += ";";
        Masks += Entry->GetMask();
    }
    if (Masks.empty())
        return std::string();
    return Text(Group->DescriptionKey) + "|" + Masks;
}

// ---- the standard table ----

namespace {

// The flags are independent and each one adds a membership. "kestproject" has only Known and so
// appears among all known files but in neither narrower group; "amf" has none and is reachable
// only through its own extension filter.
struct TStandardExtension {
    const char* Extension;
    const char* DescriptionKey;
    bool ModelFile;
    bool SliceFile;
    bool Known; // offered among all known files
};

// Readers first (parts, then slice files, then projects), then the formats
// that are only written. The order is the order of the dialogs' filters.
constexpr TStandardExtension StandardExtensions[] = {
    {"stl", "MENU_DEFAULT_EXPORTDESCRIPTION_STL", true, false, true},
    {"obj", "MENU_DEFAULT_EXPORTDESCRIPTION_OBJ", true, false, true},
    {"3ds", "MENU_DEFAULT_EXPORTDESCRIPTION_3DS", true, false, true},
    {"x3d", "MENU_DEFAULT_EXPORTDESCRIPTION_X3D", true, false, true},
    {"x3db", "FILEDESCRIPTION_X3DB", true, false, true},
    {"gts", "MENU_DEFAULT_EXPORTDESCRIPTION_GTS", true, false, true},
    {"qcm", "MENU_DEFAULT_EXPORTDESCRIPTION_QCM", true, false, true},
    {"stp", "FILEDESCRIPTION_STEP", true, false, true},
    {"step", "FILEDESCRIPTION_STEP", true, false, true},
    {"igs", "FILEDESCRIPTION_IGES", true, false, true},
    {"iges", "FILEDESCRIPTION_IGES", true, false, true},
    {"usf", "FORM_SLICECOMMANDER_NEWEXPORT_USF_DESCRIPTION", false, true, true},
    {"sli", "FORM_SLICECOMMANDER_NEWEXPORT_SLI_DESCRIPTION", false, true, true},
    {"cli", "FORM_SLICECOMMANDER_NEWEXPORT_CLI_DESCRIPTION", false, true, true},
    {"slc", "FORM_SLICECOMMANDER_NEWEXPORT_SLC_DESCRIPTION", false, true, true},
    {"ssl", "FORM_SLICECOMMANDER_NEWEXPORT_SSL_DESCRIPTION", false, true, true},
    {"cls", "FILEDESCRIPTION_CLS", false, true, true},
    {"slm", "FILEDESCRIPTION_SLM", false, true, true},
    {"clf", "FILEDESCRIPTION_CLF", false, true, true},
    {"gcode", "FILEDESCRIPTION_GCODE", false, true, true},
    {"gcd", "FILEDESCRIPTION_GCODE", false, true, true},
    {"bfb", "FILEDESCRIPTION_BFB", false, true, true},
    {"bgc", "FILEDESCRIPTION_BGC", false, true, true},
    {"kestproject", "FILEDESCRIPTION_KESTPROJECT", false, false, true},
    {"amf", "MENU_DEFAULT_EXPORTDESCRIPTION_AMF", false, false, false},
    {"ply", "MENU_DEFAULT_EXPORTDESCRIPTION_PLY", false, false, false},
    {"wrl", "MENU_DEFAULT_EXPORTDESCRIPTION_VRML", false, false, false},
    {"kestlist", "FILEDESCRIPTION_KESTLIST", false, false, false},
};

} // namespace

void RegisterStandardFileExtensions(TExtensionHandler& AHandler)
{
    AHandler.RegisterGroup(ExtensionGroupAllKnown, "FILEDESCRIPTION_ALLKNOWN");
    AHandler.RegisterGroup(ExtensionGroupSliceFiles, "FILEDESCRIPTION_SLICEFILES");
    AHandler.RegisterGroup(ExtensionGroupModelFiles, "FILEDESCRIPTION_MODELFILES");
    for (const TStandardExtension& E : StandardExtensions) {
        // This call without a group creates the entry even when no flag is set. The calls below
        // then find it and only append a group name: "stl" ends as one entry with the groups
        // "allknown" and "modelfiles".
        AHandler.RegisterExtension(E.Extension, E.DescriptionKey, "");
        if (E.Known)
            AHandler.RegisterExtension(E.Extension, E.DescriptionKey, ExtensionGroupAllKnown);
        if (E.ModelFile)
            AHandler.RegisterExtension(E.Extension, E.DescriptionKey, ExtensionGroupModelFiles);
        if (E.SliceFile)
            AHandler.RegisterExtension(E.Extension, E.DescriptionKey, ExtensionGroupSliceFiles);
    }
}

// ---- the global handler ----

namespace {

// A plain bool with a constant initial value needs no destructor, so it can still be read during
// program exit after the holder is gone.
bool GlobalExtensionHandlerFreed = false;

struct TGlobalExtensionHandlerHolder {
    std::unique_ptr<TExtensionHandler> Handler = std::make_unique<TExtensionHandler>();
    ~TGlobalExtensionHandlerHolder()
    {
        // The flag is set before the handler is destroyed, so anything that asks for the global
        // handler during that destruction gets nullptr instead of an object being torn down.
        GlobalExtensionHandlerFreed = true;
        Handler.reset();
    }
};

} // namespace

TExtensionHandler* GlobalExtensionHandler()
{
    // This test has to come before Holder is touched, because using a function-local static after
    // its destruction is undefined.
    if (GlobalExtensionHandlerFreed)
        return nullptr;
    static TGlobalExtensionHandlerHolder Holder;
    return Holder.Handler.get();
}
