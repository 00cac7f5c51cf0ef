/*
 * Builds part names from naming rules in which fixed texts alternate with parameters such as the
 * part name, a number or a count. A rule with n parameters has n + 1 texts, and its texts, default
 * keys and default flags share one index. The handler is made on first use with its rules and
 * their default texts; RegisterAndLoad then brings in what the settings group holds. The
 * ApplyNamingRule functions look a rule up by name, put the values into its parameters and join
 * the pieces. Texts flagged as default come from the string resources, so they can follow a change
 * of language.
 */
#include "app/services/Unit_PrefixSuffixHandler.h"

#include "app/services/Unit_Config.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"

namespace {

const char* const SettingGroup = "prefixsuffix";

// One enclosing double quote off each end, each end on its own.
std::string Unquote(const std::string& Text)
{
    // Each end is tested afresh: "ab with only a leading quote gives ab, and a text that is a
    // single quote is empty after the first step, so the second test must check for empty again.
    std::string_view S(Text);
    if (!S.empty() && S.front() == '"')
        S.remove_prefix(1);
    if (!S.empty() && S.back() == '"')
        S.remove_suffix(1);
    return std::string(S);
}

// Throws rather than returning nullptr, so callers use the result unchecked.
TConfigHandler* Config()
{
    TConfigHandler* C = GlobalConfigHandler();
    if (C == nullptr)
        throw Exception("settings store not available");
    return C;
}

bool GroupExists()
{
    return Config()->FindSettingGroup(SettingGroup, false) != nullptr;
}

} // namespace

std::string TPrefixSuffixEntityParamPartName::GetPreviewText() const
{
    return ::GetText("SETTING_PREFIXSUFFIX_PREVIEWPARTNAME");
}

// ---- TPrefixSuffixEntity ----

TPrefixSuffixEntity::TPrefixSuffixEntity(const std::string& AName, const std::string& ACaptionKey)
    : Name(AName), CaptionKey(ACaptionKey), Texts{""}, DefaultKeys{""}
{
    // The flag of text 0, matching the one empty text and one empty key set above; a rule without
    // parameters still has this text.
    IsDefault.Add(1);
}

// Appends the parameter together with the text that follows it, which keeps the texts one ahead of
// the parameters. An unknown kind returns nullptr before anything has grown. The rule keeps
// ownership of the returned parameter.
TPrefixSuffixEntityParam* TPrefixSuffixEntity::AddParam(uint8_t Kind)
{
    std::unique_ptr<TPrefixSuffixEntityParam> P;
    switch (Kind) {
    case pskNumber:
        P = std::make_unique<TPrefixSuffixEntityParamNumber>();
        break;
    case pskCount:
        P = std::make_unique<TPrefixSuffixEntityParamCount>();
        break;
    case pskPartName:
        P = std::make_unique<TPrefixSuffixEntityParamPartName>();
        break;
    default:
        return nullptr;
    }
    Params.push_back(std::move(P));
    Texts.emplace_back();
    DefaultKeys.emplace_back();
    IsDefault.Add(1);
    return Params.back().get();
}

std::string TPrefixSuffixEntity::DefaultText(int32_t Index) const
{
    if (Index < 0 || Index >= static_cast<int32_t>(DefaultKeys.size()) || DefaultKeys[Index].empty())
        return "";
    // The leading :: picks the string resource function; without it the member GetText, which
    // takes an index, would hide it.
    return Unquote(::GetText(DefaultKeys[Index]));
}

// Also replaces the current text at once and flags it as default. An index out of range is
// ignored.
void TPrefixSuffixEntity::SetDefaultKey(int32_t Index, const std::string& Key)
{
    if (Index < 0 || Index >= static_cast<int32_t>(DefaultKeys.size()))
        return;
    DefaultKeys[Index] = Key;
    SetText(Index, ::GetText(Key), true);
}

// Strips one quote off each end before storing. The index must lie within both the texts and the
// flags, else nothing changes.
void TPrefixSuffixEntity::SetText(int32_t Index, const std::string& Text, bool IsDefaultText)
{
    if (Index < 0 || Index >= static_cast<int32_t>(Texts.size()) || Index >= IsDefault.Count())
        return;
    Texts[Index] = Unquote(Text);
    IsDefault.Put(Index, IsDefaultText ? 1 : 0);
}

std::string TPrefixSuffixEntity::GetText(int32_t Index) const
{
    if (Index < 0 || Index >= static_cast<int32_t>(Texts.size()))
        return "";
    return Texts[Index];
}

bool TPrefixSuffixEntity::AllDefault() const
{
    for (int32_t i = 0; i < IsDefault.Count(); ++i)
        if (IsDefault.Get(i) == 0)
            return false;
    return true;
}

// Runs one step past the last parameter to reach the closing text. With the texts "", "_" and ""
// and the values cube and 3, the result is cube_3. A disabled parameter drops only its value; with
// the number disabled the same rule gives cube_.
std::string TPrefixSuffixEntity::BuildName() const
{
    std::string Result;
    for (std::size_t i = 0; i <= Params.size(); ++i) {
        if (i < Texts.size())
            Result += Texts[i];
        if (i < Params.size() && Params[i]->Enabled)
            Result += Params[i]->Value;
    }
    return Result;
}

std::string TPrefixSuffixEntity::BuildPreviewName() const
{
    std::string Result;
    for (std::size_t i = 0; i <= Params.size(); ++i) {
        if (i < Texts.size())
            Result += Texts[i];
        if (i < Params.size() && Params[i]->Enabled)
            Result += Params[i]->GetPreviewText();
    }
    return Result;
}

// The copy of the texts also marks the edit as open: CancelEdit does nothing without it. A second
// call replaces the copy with the texts as they are then.
void TPrefixSuffixEntity::BeginEdit()
{
    SavedTexts = std::make_unique<std::vector<std::string>>(Texts);
    for (auto& P : Params)
        P->SaveState();
}

void TPrefixSuffixEntity::CancelEdit()
{
    if (!SavedTexts)
        return;
    Texts = *SavedTexts;
    SavedTexts.reset();
    for (auto& P : Params)
        P->RestoreState();
}

// Saves at once, so the stored texts are overwritten too when the settings group exists.
void TPrefixSuffixEntity::RestoreDefaults()
{
    for (int32_t i = 0; i < IsDefault.Count(); ++i)
        IsDefault.Put(i, 1);
    for (int32_t i = 0; i < GetTextCount(); ++i)
        SetText(i, DefaultText(i), true);
    SaveToSettings();
}

// Looks the default texts up again in the current language and leaves texts flagged as the user's
// own alone. Nothing is saved.
void TPrefixSuffixEntity::RefreshLanguageDefaults()
{
    for (int32_t i = 0; i < GetTextCount() && i < IsDefault.Count(); ++i)
        if (IsDefault.Get(i) != 0)
            SetText(i, DefaultText(i), true);
}

// For the rule duplicate the keys are duplicate_0, duplicate_isdefault0, duplicate_isenabled0 and
// so on. The current text is registered as the default, so this must run while the texts still are
// the defaults, before LoadFromSettings.
void TPrefixSuffixEntity::RegisterDefaults()
{
    TConfigHandler* C = Config();
    for (std::size_t i = 0; i < DefaultKeys.size(); ++i) {
        const std::string Index = IntToStr(static_cast<int64_t>(i));
        C->RegisterSettingDefault(SettingGroup, Name + "_" + Index, i < Texts.size() ? Texts[i] : "");
        C->RegisterSettingDefault(SettingGroup, Name + "_isdefault" + Index, "1");
    }
    for (std::size_t i = 0; i < Params.size(); ++i)
        C->RegisterSettingDefault(SettingGroup, Name + "_isenabled" + IntToStr(static_cast<int64_t>(i)), "1");
}

// A stored text is used only when its flag is 0; otherwise the text is looked up anew, so a
// default saved under another language does not come back.
void TPrefixSuffixEntity::LoadFromSettings()
{
    TConfigHandler* C = Config();
    const bool HasGroup = GroupExists();
    // Texts and flags are rebuilt to the length of DefaultKeys, which is left untouched and so
    // sets the count.
    Texts.clear();
    IsDefault.Clear();
    for (std::size_t i = 0; i < DefaultKeys.size(); ++i) {
        const std::string Index = IntToStr(static_cast<int64_t>(i));
        // The Def reads: a rule whose keys were never registered reads its
        // defaults rather than failing.
        const int32_t Flag = HasGroup ? C->GetIntegerSettingDef(SettingGroup, Name + "_isdefault" + Index, 1) : 1;
        IsDefault.Add(Flag);
        if (HasGroup && Flag == 0)
            Texts.push_back(C->GetStringSettingDef(SettingGroup, Name + "_" + Index, ""));
        else
            Texts.push_back(DefaultText(static_cast<int32_t>(i)));
    }
    // Without the group the parameters keep their present Enabled state.
    if (HasGroup)
        for (std::size_t i = 0; i < Params.size(); ++i)
            Params[i]->Enabled =
                C->GetBoolSettingDef(SettingGroup, Name + "_isenabled" + IntToStr(static_cast<int64_t>(i)), true);
}

void TPrefixSuffixEntity::SaveToSettings()
{
    if (!GroupExists())
        return;
    TConfigHandler* C = Config();
    for (std::size_t i = 0; i < Texts.size(); ++i) {
        const std::string Index = IntToStr(static_cast<int64_t>(i));
        C->SetStringSetting(SettingGroup, Name + "_" + Index, Texts[i], true);
        // A text without a flag of its own is stored as default.
        const int32_t Flag = static_cast<int32_t>(i) < IsDefault.Count() ? IsDefault.Get(static_cast<int32_t>(i)) : 1;
        C->SetIntegerSetting(SettingGroup, Name + "_isdefault" + Index, Flag, true);
    }
    for (std::size_t i = 0; i < Params.size(); ++i)
        C->SetBoolSetting(SettingGroup, Name + "_isenabled" + IntToStr(static_cast<int64_t>(i)), Params[i]->Enabled,
                          true);
}

// ---- TPrefixSuffixHandler ----

TPrefixSuffixEntity* TPrefixSuffixHandler::FindEntity(const std::string& Name)
{
    TObject* Found = nullptr;
    // The cast is unchecked, so the map may hold nothing but TPrefixSuffixEntity objects.
    if (EntityMap.TryGetValue(Name, Found))
        return static_cast<TPrefixSuffixEntity*>(Found);
    return nullptr;
}

// The duplicate test comes before any change, so a throw leaves the handler as it was. Entities
// owns the rule; the map only points to it, and the pointer stays good as the vector grows because
// each rule is allocated separately.
TPrefixSuffixEntity* TPrefixSuffixHandler::AddEntity(const std::string& Name, const std::string& CaptionKey)
{
    if (FindEntity(Name) != nullptr)
        throw Exception("duplicate prefix suffix entity: " + Name);
    Entities.push_back(std::make_unique<TPrefixSuffixEntity>(Name, CaptionKey));
    EntityMap.SetValue(Name, Entities.back().get());
    return Entities.back().get();
}

namespace {

// Name is both the lookup name and the start of the settings keys, so changing it cuts a rule off
// from its stored values. Key ends the names of the string resources. Params lists the kinds in
// the order they appear in the name; only the first ParamCount entries, at most two, are read.
struct TRuleRow {
    const char* Name;
    const char* Key;
    int32_t ParamCount;
    uint8_t Params[2];
};

const TRuleRow RuleTable[] = {
    {"meshrepair", "MESHREPAIR", 1, {pskPartName}},
    {"extractpart", "EXTRACTPART", 1, {pskPartName}},
    {"mirrorpart", "MIRRORPART", 1, {pskPartName}},
    {"invertpart", "INVERTPART", 1, {pskPartName}},
    {"hollowpart", "HOLLOWPART", 1, {pskPartName}},
    {"inneroffset", "INNEROFFSET", 1, {pskPartName}},
    {"outeroffset", "OUTEROFFSET", 1, {pskPartName}},
    {"hollowingshell", "HOLLOWINGSHELL", 1, {pskPartName}},
    {"duplicate", "DUPLICATE", 2, {pskPartName, pskNumber}},
    {"duplicate_import", "DUPLICATEIMPORT", 2, {pskPartName, pskNumber}},
    {"shellstoparts", "SHELLSTOPARTS", 2, {pskNumber, pskPartName}},
    {"shellstopartsgroup", "SHELLSTOPARTSGROUP", 1, {pskPartName}},
    {"shellstopartsgroupmultiple", "SHELLSTOPARTSGROUPMULTIPLE", 1, {pskCount}},
    {"mergeparts", "MERGE", 1, {pskCount}},
    {"boolean_removeselfintersections", "BOOLEAN_REMOVESELFINTERSECTIONS", 1, {pskPartName}},
    {"boolean_unify", "BOOLEAN_UNIFY", 1, {pskCount}},
    {"boolean_subtract", "BOOLEAN_SUBTRACT", 1, {pskCount}},
    {"boolean_intersect", "BOOLEAN_INTERSECT", 1, {pskCount}},
    {"trianglereduction", "TRIANGLEREDUCTION", 1, {pskPartName}},
    {"smoothing", "SMOOTHING", 1, {pskPartName}},
    {"volumecut_shells", "VOLUMECUTSHELLS", 2, {pskPartName, pskNumber}},
    {"volumecut_group", "VOLUMECUTGROUP", 1, {pskPartName}},
};

} // namespace

void TPrefixSuffixHandler::CreateRules()
{
    for (const TRuleRow& Row : RuleTable) {
        const std::string Key = Row.Key;
        TPrefixSuffixEntity* E = AddEntity(Row.Name, "SETTING_PREFIXSUFFIX_" + Key);
        for (int32_t k = 0; k < Row.ParamCount; ++k)
            E->AddParam(Row.Params[k]);
        // Read after the parameters are added, since each one adds a text. One parameter gives
        // texts 0 and 1, a prefix and a suffix; two give a middle text as well. For duplicate,
        // text 1 gets the key SETTING_PREFIXSUFFIX_DEFAULTMIDDLE_DUPLICATE.
        const int32_t Last = E->GetTextCount() - 1;
        for (int32_t i = 0; i <= Last; ++i) {
            const char* Part = i == 0 ? "DEFAULTPREFIX_" : i == Last ? "DEFAULTSUFFIX_" : "DEFAULTMIDDLE_";
            E->SetDefaultKey(i, "SETTING_PREFIXSUFFIX_" + std::string(Part) + Key);
        }
    }
}

// The order matters: the defaults of every rule are registered first, then the group is loaded,
// and only then do the rules read their values.
void TPrefixSuffixHandler::RegisterAndLoad()
{
    for (auto& E : Entities)
        E->RegisterDefaults();
    Config()->LoadSettingGroup(SettingGroup);
    for (auto& E : Entities)
        E->LoadFromSettings();
}

void TPrefixSuffixHandler::RestoreAllDefaults()
{
    for (auto& E : Entities)
        E->RestoreDefaults();
}

void TPrefixSuffixHandler::RefreshLanguageDefaults()
{
    for (auto& E : Entities)
        E->RefreshLanguageDefaults();
}

// ---- the global rules ----

namespace {

// A plain constant-initialised bool has no destructor, so it can still be read at exit after the
// holder is gone.
constinit bool GlobalRulesFreed = false;

struct TGlobalRulesHolder {
    std::unique_ptr<TPrefixSuffixHandler> Handler;
    ~TGlobalRulesHolder()
    {
        // Set before the handler is freed, so a call arriving during its destruction gets nullptr
        // instead of a half-destroyed object.
        GlobalRulesFreed = true;
        Handler.reset();
    }
};

TGlobalRulesHolder& GlobalRules()
{
    static TGlobalRulesHolder Holder;
    return Holder;
}

// Returns Unchanged when the handler is gone or the rule is unknown. Set writes into the shared
// rule itself, and the values stay there after the call.
template <typename TSet>
std::string ApplyRule(const std::string& RuleName, const std::string& Unchanged, TSet Set)
{
    TPrefixSuffixHandler* H = GetPrefixSuffixHandler();
    TPrefixSuffixEntity* E = H != nullptr ? H->FindEntity(RuleName) : nullptr;
    if (E == nullptr)
        return Unchanged;
    for (auto& P : E->Params)
        Set(*P);
    return E->BuildName();
}

} // namespace

// The handler is stored only once CreateRules has finished; if that throws, the next call starts
// afresh. The rules carry default texts until RegisterAndLoad is called. Returns nullptr once the
// holder is being destroyed at exit.
TPrefixSuffixHandler* GetPrefixSuffixHandler()
{
    if (GlobalRulesFreed)
        return nullptr;
    TGlobalRulesHolder& G = GlobalRules();
    if (!G.Handler) {
        auto H = std::make_unique<TPrefixSuffixHandler>();
        H->CreateRules();
        G.Handler = std::move(H);
    }
    return G.Handler.get();
}

// For callers that must not bring the rules into being: nullptr before first use as well as at
// exit.
TPrefixSuffixHandler* GetPrefixSuffixHandlerIfCreated()
{
    if (GlobalRulesFreed)
        return nullptr;
    return GlobalRules().Handler.get();
}

std::string ApplyNamingRule(const std::string& RuleName, const std::string& PartName)
{
    return ApplyRule(RuleName, PartName, [&](TPrefixSuffixEntityParam& P) {
        if (P.GetKind() == pskPartName)
            P.Value = PartName;
    });
}

std::string ApplyNamingRuleNumbered(const std::string& RuleName, const std::string& PartName, int32_t Number)
{
    return ApplyRule(RuleName, PartName, [&](TPrefixSuffixEntityParam& P) {
        if (P.GetKind() == pskPartName)
            P.Value = PartName;
        else if (P.GetKind() == pskNumber)
            P.Value = IntToStr(Number);
    });
}

// The rules in the table that take a count have no part name parameter, so for them PartName only
// serves as the result when the rule cannot be found.
std::string ApplyNamingRuleWithCount(const std::string& RuleName, const std::string& PartName, int32_t Count)
{
    return ApplyRule(RuleName, PartName, [&](TPrefixSuffixEntityParam& P) {
        if (P.GetKind() == pskPartName)
            P.Value = PartName;
        else if (P.GetKind() == pskCount)
            P.Value = IntToStr(Count);
    });
}

// With no part name to fall back on, an unknown rule yields its own name.
std::string ApplyNamingRuleCounted(const std::string& RuleName, int32_t Count)
{
    return ApplyRule(RuleName, RuleName, [&](TPrefixSuffixEntityParam& P) {
        if (P.GetKind() == pskCount)
            P.Value = IntToStr(Count);
    });
}
