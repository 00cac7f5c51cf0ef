/*
 * Keeps settings in memory as text in named groups, converts them on typed access, and moves them
 * to and from storage through a loader. The typed getters find the setting and pass its Value and
 * DefaultValue to the ConfigValueTo functions; the typed setters turn their value into text and
 * end in SetStringSetting. Loading and saving walk the groups in registration order and turn
 * loader exceptions into warnings instead of passing them on. The program-wide store and the
 * warning receiver are kept at the end, with care for calls that come late in the program's exit.
 */
#include "app/services/Unit_Config.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "foundation/containers/Unit_Format.h"

// ---- TConfigSettingGroup ----

TConfigSettingGroup::~TConfigSettingGroup()
{
    // The map first: it refers to the settings the list frees.
    SettingMap.Clear();
    Settings.clear();
}

TConfigSetting* TConfigSettingGroup::FindSetting(const std::string& Key, bool RaiseIfMissing)
{
    TObject* Found = nullptr;
    if (SettingMap.TryGetValue(Key, Found) && Found != nullptr)
        return static_cast<TConfigSetting*>(Found);
    if (RaiseIfMissing)
        throw Exception("setting not found: " + Key);
    return nullptr;
}

// Does not look for an existing key: a second call with the same key would append a second setting
// to the list. RegisterSettingDefault therefore calls FindSetting first.
TConfigSetting* TConfigSettingGroup::AddSetting(const std::string& Key, const std::string& Default)
{
    Settings.push_back(std::make_unique<TConfigSetting>(this, Key, Default));
    TConfigSetting* S = Settings.back().get();
    SettingMap.SetValue(Key, S);
    return S;
}

// ---- conversions ----

bool ConfigValueToBool(const std::string& Value, const std::string& DefaultValue)
{
    // The words are identifiers, not language: compared in ASCII case.
    const std::string V = LowerCaseASCII(Value);
    // The words are tried first, then a number, then the default in the same order. "2" reads as
    // true and "0" as false; "yes" is neither, so the default decides, and a default that cannot
    // be read either gives false.
    if (V == "true")
        return true;
    if (V == "false")
        return false;
    int32_t N = 0;
    if (TryStrToInt(Value, N))
        return N != 0;
    if (LowerCaseASCII(DefaultValue) == "true")
        return true;
    if (TryStrToInt(DefaultValue, N))
        return N != 0;
    return false;
}

// A Value of "12" with the default "5" gives 12, and "abc" gives 5.
int32_t ConfigValueToInteger(const std::string& Value, const std::string& DefaultValue)
{
    const int32_t Default = StrToInt(DefaultValue); // raises for a default that is no integer
    return StrToIntDef(Value, Default);
}

float ConfigValueToFloat(const std::string& Value, const std::string& DefaultValue)
{
    const double Default = StrToFloat(DefaultValue);
    return static_cast<float>(StrToFloatDef(Value, Default));
}

std::string ConfigFloatToText(float Value)
{
    // NaN is unequal even to itself, so the read-back test below could never accept it; values
    // that are not finite are written directly.
    if (!std::isfinite(Value))
        return FloatToStrF(Value, ffGeneral, 15, 0);
    // Tries one digit more each time until the text converts back to the same single. For 0.1f the
    // first try, "0.1", already does, so the digits that only come from widening to double are not
    // stored.
    for (int32_t Digits = 1; Digits < 9; ++Digits) {
        std::string S = FloatToStrF(Value, ffGeneral, Digits, 0);
        double Back = 0.0;
        if (TryStrToFloat(S, Back) && static_cast<float>(Back) == Value)
            return S;
    }
    return FloatToStrF(Value, ffGeneral, 9, 0); // nine digits always identify a single
}

// ---- TConfigHandler ----

TConfigHandler::~TConfigHandler()
{
    GroupMap.Clear();
    Groups.clear();
    Loader.reset();
}

void TConfigHandler::RegisterSettingDefault(const std::string& Group, const std::string& Key,
                                            const std::string& Default)
{
    TConfigSettingGroup* G = FindSettingGroup(Group, false);
    if (G == nullptr) {
        Groups.push_back(std::make_unique<TConfigSettingGroup>(Group));
        G = Groups.back().get();
        GroupMap.SetValue(Group, G);
    }
    TConfigSetting* S = G->FindSetting(Key, false);
    // Value stays as it is even when it still equals the old default: registering "5" and later
    // "7" leaves Value "5" and DefaultValue "7".
    if (S != nullptr)
        S->DefaultValue = Default;
    else
        G->AddSetting(Key, Default);
}

TConfigSettingGroup* TConfigHandler::FindSettingGroup(const std::string& Name, bool RaiseIfMissing)
{
    TObject* Found = nullptr;
    if (GroupMap.TryGetValue(Name, Found) && Found != nullptr)
        return static_cast<TConfigSettingGroup*>(Found);
    if (RaiseIfMissing)
        throw Exception("Setting group not found: " + Name);
    return nullptr;
}

TConfigSetting* TConfigHandler::FindSetting(const std::string& Group, const std::string& Key, bool RaiseIfMissing)
{
    // The same flag serves both look-ups. With it set, a missing group raises before the key is
    // looked at; without it, the null group has to be caught before it is used.
    TConfigSettingGroup* G = FindSettingGroup(Group, RaiseIfMissing);
    if (G == nullptr)
        return nullptr;
    return G->FindSetting(Key, RaiseIfMissing);
}

bool TConfigHandler::GetBoolSetting(const std::string& Group, const std::string& Key)
{
    // With RaiseIfMissing set the result is never null, so the getters of this kind use it without
    // a test.
    TConfigSetting* S = FindSetting(Group, Key, true);
    return ConfigValueToBool(S->Value, S->DefaultValue);
}

int32_t TConfigHandler::GetIntegerSetting(const std::string& Group, const std::string& Key)
{
    TConfigSetting* S = FindSetting(Group, Key, true);
    return ConfigValueToInteger(S->Value, S->DefaultValue);
}

float TConfigHandler::GetFloatSetting(const std::string& Group, const std::string& Key)
{
    TConfigSetting* S = FindSetting(Group, Key, true);
    return ConfigValueToFloat(S->Value, S->DefaultValue);
}

std::string TConfigHandler::GetStringSetting(const std::string& Group, const std::string& Key)
{
    // Answers Value as it stands, even when it is empty; DefaultValue plays no part in text reads.
    return FindSetting(Group, Key, true)->Value;
}

bool TConfigHandler::GetBoolSettingDef(const std::string& Group, const std::string& Key, bool Default)
{
    TConfigSetting* S = FindSetting(Group, Key, false);
    // Default stands in only for a setting that was not registered. A registered one whose text
    // cannot be read falls back to its own DefaultValue.
    return S != nullptr ? ConfigValueToBool(S->Value, S->DefaultValue) : Default;
}

int32_t TConfigHandler::GetIntegerSettingDef(const std::string& Group, const std::string& Key, int32_t Default)
{
    TConfigSetting* S = FindSetting(Group, Key, false);
    return S != nullptr ? ConfigValueToInteger(S->Value, S->DefaultValue) : Default;
}

std::string TConfigHandler::GetStringSettingDef(const std::string& Group, const std::string& Key,
                                                const std::string& Default)
{
    TConfigSetting* S = FindSetting(Group, Key, false);
    return S != nullptr ? S->Value : Default;
}

void TConfigHandler::SetBoolSetting(const std::string& Group, const std::string& Key, bool Value,
                                    bool RaiseIfMissing)
{
    SetStringSetting(Group, Key, Value ? "1" : "0", RaiseIfMissing);
}

void TConfigHandler::SetIntegerSetting(const std::string& Group, const std::string& Key, int32_t Value,
                                       bool RaiseIfMissing)
{
    SetStringSetting(Group, Key, IntToStr(Value), RaiseIfMissing);
}

void TConfigHandler::SetFloatSetting(const std::string& Group, const std::string& Key, float Value,
                                     bool RaiseIfMissing)
{
    SetStringSetting(Group, Key, ConfigFloatToText(Value), RaiseIfMissing);
}

// Changes the value in memory only; it reaches the storage with the next SaveAll or
// SaveSettingGroup.
void TConfigHandler::SetStringSetting(const std::string& Group, const std::string& Key, const std::string& Value,
                                      bool RaiseIfMissing)
{
    TConfigSetting* S = FindSetting(Group, Key, RaiseIfMissing);
    if (S != nullptr)
        S->Value = Value;
}

void TConfigHandler::SetLoader(std::unique_ptr<TConfigLoader> ALoader)
{
    Loader = std::move(ALoader);
}

namespace {

// Rethrows the stored exception to get at its message. E must hold an exception, which is so
// inside a catch block and for a Failure that was tested.
std::string ExceptionText(const std::exception_ptr& E)
{
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& X) {
        return X.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

// Needs a loader; the callers test for one. When OpenGroup raises, the group is left without a
// call to CloseGroup.
void TConfigHandler::ReadGroup(TConfigSettingGroup* Group)
{
    bool Opened = false;
    try {
        Opened = Loader->OpenGroup(Group, false);
    } catch (...) {
        ReportConfigWarning(
            Format("settings group \"%s\" could not be read: %s", Group->Name, ExceptionText(std::current_exception())));
        return;
    }
    if (!Opened)
        return; // never saved: the group keeps its current values
    // A value that cannot be read keeps its current text; the values after
    // it are still read, so that a later save does not put defaults over them.
    for (const auto& S : Group->Settings) {
        try {
            Loader->ReadSetting(S.get());
        } catch (...) {
            ReportConfigWarning(Format("setting \"%s\" of group \"%s\" could not be read: %s", S->Name, Group->Name,
                                       ExceptionText(std::current_exception())));
        }
    }
    // Runs also after values that failed. A failure here is only reported, and the values already
    // read are kept.
    try {
        Loader->CloseGroup(Group);
    } catch (...) {
        ReportConfigWarning(
            Format("settings group \"%s\" could not be read: %s", Group->Name, ExceptionText(std::current_exception())));
    }
}

void TConfigHandler::WriteGroup(TConfigSettingGroup* Group)
{
    // A group that cannot be written is skipped (the next one is still
    // saved), but never silently.
    bool Opened = false;
    try {
        Opened = Loader->OpenGroup(Group, true);
    } catch (...) {
        ReportConfigWarning(
            Format("settings group \"%s\" could not be saved: %s", Group->Name, ExceptionText(std::current_exception())));
        return;
    }
    if (!Opened) {
        ReportConfigWarning(Format("settings group \"%s\" could not be saved: its key could not be opened", Group->Name));
        return;
    }
    // Holds the first failure, so that an error from CloseGroup cannot hide the one that caused it
    // and the group gives a single warning.
    std::exception_ptr Failure;
    try {
        // Unlike reading, the first value that fails ends the writing of this group.
        for (const auto& S : Group->Settings)
            Loader->WriteSetting(S.get());
    } catch (...) {
        Failure = std::current_exception();
    }
    try {
        Loader->CloseGroup(Group);
    } catch (...) {
        if (!Failure)
            Failure = std::current_exception();
    }
    if (Failure)
        ReportConfigWarning(
            Format("settings group \"%s\" could not be saved: %s", Group->Name, ExceptionText(Failure)));
}

void TConfigHandler::LoadAll()
{
    if (!Loader)
        return;
    for (const auto& G : Groups)
        ReadGroup(G.get());
}

void TConfigHandler::SaveAll()
{
    if (!Loader)
        return;
    for (const auto& G : Groups)
        WriteGroup(G.get());
}

void TConfigHandler::LoadSettingGroup(const std::string& Group)
{
    if (!Loader)
        return;
    TConfigSettingGroup* G = FindSettingGroup(Group, false);
    if (G != nullptr)
        ReadGroup(G);
}

void TConfigHandler::SaveSettingGroup(const std::string& Group)
{
    if (!Loader)
        return;
    TConfigSettingGroup* G = FindSettingGroup(Group, false);
    if (G != nullptr)
        WriteGroup(G);
}

// ---- the global store ----

namespace {

// Set when the store is freed. It is initialised at compile time and has no destructor, so it can
// still be read after Holder is gone.
constinit bool GlobalConfigFreed = false;

struct TGlobalConfigHolder {
    std::unique_ptr<TConfigHandler> Handler = std::make_unique<TConfigHandler>();
    ~TGlobalConfigHolder()
    {
        Handler.reset();
        GlobalConfigFreed = true;
    }
};

} // namespace

TConfigHandler* GlobalConfigHandler()
{
    if (GlobalConfigFreed)
        return nullptr;
    // Made by the first call, whichever unit's initialisation that comes from, so the order in
    // which units are initialised does not matter.
    static TGlobalConfigHolder Holder;
    return Holder.Handler.get();
}

// ---- settings warnings ----

namespace {

std::mutex WarningLock;

TConfigWarningEvent& WarningHandler()
{
    static TConfigWarningEvent* Handler = new TConfigWarningEvent(); // lives to the end, also for late reports
    return *Handler;
}

} // namespace

TConfigWarningEvent SetConfigWarningHandler(TConfigWarningEvent Handler)
{
    std::lock_guard<std::mutex> Guard(WarningLock);
    // Taking the old receiver and setting the new one happen under one lock, so a report on
    // another thread sees either the old or the new one, never the emptied one in between.
    TConfigWarningEvent Previous = std::move(WarningHandler());
    WarningHandler() = std::move(Handler);
    return Previous;
}

void ReportConfigWarning(const std::string& Text)
{
    // The receiver is copied under the lock and called after it is released. It may therefore
    // report a warning or install another receiver itself without blocking on WarningLock. In
    // return, a receiver that was just replaced can still get a report that was already under way.
    TConfigWarningEvent Handler;
    {
        std::lock_guard<std::mutex> Guard(WarningLock);
        Handler = WarningHandler();
    }
    try {
        if (Handler)
            Handler(Text, ConfigWarningCategory);
        else
            std::fprintf(stderr, "settings: %s\n", Text.c_str());
    } catch (...) {
        // A failing receiver must not turn a dropped settings error into a crash.
    }
}
