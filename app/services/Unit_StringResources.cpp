/*
 * Keeps the user-visible texts of one language in a map and serves them by key through one global
 * handler. LoadLanguage empties the handler, then fills it from the built-in resource and the
 * installed customer loader; both end in AddText, where the last text for a key wins. The free
 * GetText, the traffic formatter and the unit labels read through that handler. Static start-up
 * creates it and hooks it into the foundation layer; once it is destroyed at exit, lookups fall
 * back to the marked key.
 */
#include "app/services/Unit_StringResources.h"

#include <utility>

#include "app/services/Unit_BuiltInResources.h"
#include "app/services/Unit_LengthUnit.h"
#include "foundation/containers/Unit_LanguageTextHook.h"

namespace {

const char* const ResourceType = "TXT";
const char* const ResourcePrefix = "quarvix_common_";

TCustomTextsLoader& CustomTextsLoader()
{
    // Never deleted, so the loader stays usable while other statics are being destroyed.
    static TCustomTextsLoader* Loader = new TCustomTextsLoader(); // lives to the end
    return *Loader;
}

} // namespace

int32_t TStringResourceHandler::QueryInterface(const TGUID& AIID, void*& Obj)
{
    if (AIID == IquarvixStringResourceInterface::IID) {
        // The cast selects the interface base, whose address can differ from that of the object
        // itself. No reference is counted here.
        Obj = static_cast<IquarvixStringResourceInterface*>(this);
        return S_OK;
    }
    return TInterfacedObjectNoRefCount::QueryInterface(AIID, Obj);
}

std::string TStringResourceHandler::GetText(const std::string& Key)
{
    TObject* Found = nullptr;
    // The key is trimmed but not upper-cased, so "menu_open" misses a text stored as "MENU_OPEN".
    if (TextMap.TryGetValue(TrimASCII(Key), Found) && Found != nullptr)
        return static_cast<TStringResourceString*>(Found)->Text;
    return "%%%%" + Key;
}

void TStringResourceHandler::AddText(const std::string& Key, const std::string& Text)
{
    TObject* Found = nullptr;
    if (TextMap.TryGetValue(Key, Found) && Found != nullptr) {
        // Overwriting in place keeps the map's pointer valid and leaves one entry in Texts per
        // key.
        static_cast<TStringResourceString*>(Found)->Text = Text;
        return;
    }
    // Growth of the vector moves only the owning pointers, not the objects, so the raw pointers in
    // the map stay valid.
    Texts.push_back(std::make_unique<TStringResourceString>(Text));
    TextMap.SetValue(Key, Texts.back().get());
}

void TStringResourceHandler::Clear()
{
    // The map goes first, so it never points at freed texts.
    TextMap.Clear();
    Texts.clear();
}

void TStringResourceHandler::AddTextLines(const std::vector<std::string>& Lines)
{
    for (const std::string& Line : Lines) {
        const std::size_t Eq = Line.find('=');
        // Only the first "=" splits: " menu_open = a=b" stores "a=b" under "MENU_OPEN".
        if (Eq == std::string::npos || Eq == 0)
            continue;
        AddText(UpperCaseASCII(TrimASCII(std::string_view(Line).substr(0, Eq))),
                TrimASCII(std::string_view(Line).substr(Eq + 1)));
    }
}

void TStringResourceHandler::LoadLanguage()
{
    Clear();
    const std::string Name = ResourcePrefix + LowerCaseASCII(Language);
    AddTextLines(SplitResourceLines(GetBuiltInResource(ResourceType, Name)));

    // A customer's English texts apply to every language; its texts of this
    // language come last and win.
    const TCustomTextsLoader& Loader = CustomTextsLoader();
    if (Loader) {
        // These keys bypass AddTextLines, so the loader must deliver them already trimmed and
        // upper-cased for GetText to find them.
        const std::function<void(const std::string&, const std::string&)> Add =
            [this](const std::string& Key, const std::string& Text) { AddText(Key, Text); };
        Loader("CUSTOM_ENGLISH", Add);
        Loader("CUSTOM_" + UpperCaseASCII(Language), Add);
    }
}

void TStringResourceHandler::LoadLanguageResourceText(const std::string& Prefix, std::vector<std::string>& Lines) const
{
    // Read into a local first, so Lines is unchanged if the resource is missing.
    const std::vector<std::string> Read =
        SplitResourceLines(GetBuiltInResource(ResourceType, Prefix + "_" + LowerCaseASCII(Language)));
    Lines.insert(Lines.end(), Read.begin(), Read.end());
}

TCustomTextsLoader SetCustomTextsLoader(TCustomTextsLoader Loader)
{
    TCustomTextsLoader Previous = std::move(CustomTextsLoader());
    CustomTextsLoader() = std::move(Loader);
    return Previous;
}

// ---- the global handler ----

namespace {

// A plain constant-initialised flag has no destructor, so it can still be read after the holder is
// gone.
constinit bool GlobalTextsFreed = false;

struct TGlobalTextsHolder {
    std::unique_ptr<TStringResourceHandler> Handler = std::make_unique<TStringResourceHandler>();
    ~TGlobalTextsHolder()
    {
        // Set before the handler is freed, so a lookup made during its destruction gets nullptr.
        GlobalTextsFreed = true;
        Handler.reset();
    }
};

TGlobalTextsHolder& GlobalTexts()
{
    static TGlobalTextsHolder Holder;
    return Holder;
}

// Made when the unit starts, like the rest of the program expects, and
// offered to the widget helpers of the foundation layer.
const bool GlobalTextsInstalled = [] {
    GlobalTexts();
    SetLanguageTextFunction([](const std::string& Key) { return GetText(Key); });
    return true;
}();

} // namespace

TStringResourceHandler* GlobalStringResourceHandler()
{
    // Must be tested before GlobalTexts(), which would otherwise return an already destroyed
    // holder.
    if (GlobalTextsFreed)
        return nullptr;
    return GlobalTexts().Handler.get();
}

IquarvixStringResourceInterface* GlobalStringResourceInterface()
{
    return GlobalStringResourceHandler();
}

std::string GetText(const std::string& Key)
{
    TStringResourceHandler* H = GlobalStringResourceHandler();
    if (H == nullptr)
        return "%%%%" + Key;
    return H->GetText(Key);
}

// ---- byte counts and unit labels ----

std::string FormatTrafficText(int64_t Bytes)
{
    constexpr int64_t KiB = 1024;
    constexpr int64_t MiB = KiB * 1024;
    constexpr int64_t GiB = MiB * 1024;
    if (Bytes < 5 * KiB)
        return FormatLanguageText(GetText("GENERAL_TRAFFIC_BYTES"), Bytes);
    // From here on the argument is a double, so these texts need floating-point placeholders,
    // while the byte text takes an integer. 6000 bytes give 6000 / 1024, about 5.86.
    if (Bytes < 5 * MiB)
        return FormatLanguageText(GetText("GENERAL_TRAFFIC_KBYTES"), static_cast<double>(Bytes) / KiB);
    if (Bytes < 5 * GiB)
        return FormatLanguageText(GetText("GENERAL_TRAFFIC_MBYTES"), static_cast<double>(Bytes) / MiB);
    return FormatLanguageText(GetText("GENERAL_TRAFFIC_GBYTES"), static_cast<double>(Bytes) / GiB);
}

namespace {

std::string UnitText(const char* InchKey, const char* MetricKey)
{
    // LengthUnit is read on each call, so a changed unit shows at the next lookup.
    return GetText(LengthUnit == 2 ? InchKey : MetricKey);
}

} // namespace

std::string GetLengthUnitText() { return UnitText("GENERAL_INCH", "GENERAL_MM"); }
std::string GetAreaUnitText() { return UnitText("GENERAL_INCHSQUARE", "GENERAL_CMSQUARE"); }
std::string GetVolumeUnitText() { return UnitText("GENERAL_INCHCUBE", "GENERAL_CMCUBE"); }
std::string GetSmallAreaUnitText() { return UnitText("GENERAL_INCHSQUARE", "GENERAL_MMSQUARE"); }
std::string GetSmallVolumeUnitText() { return UnitText("GENERAL_INCHCUBE", "GENERAL_MMCUBE"); }
