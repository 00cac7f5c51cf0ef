#pragma once
// Naming rules of the parts that operations make from other parts (repair,
// mirror, duplicate, shells to parts, booleans, ...). A rule is a row of
// literal texts with parameters between them: the source part's name, a
// running number or a count. Its texts default to language texts, so new
// names follow the user's language; texts the user set stay as set.
//
// Rules live in the settings group "prefixsuffix": for rule N and text i the
// keys N_i (the text), N_isdefaulti (1 while the text is the language
// default) and, for parameter i, N_isenabledi.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_StringObjMapRBTree.h"

// Parameter kinds.
constexpr uint8_t pskNumber = 0;
constexpr uint8_t pskCount = 1;
constexpr uint8_t pskPartName = 2;

class TPrefixSuffixEntityParam : public TObject {
public:
    // The text shown in a preview of the rule.
    virtual std::string GetPreviewText() const = 0;
    virtual uint8_t GetKind() const = 0;
    // Keep and restore Enabled around an edit.
    virtual void SaveState() { SavedEnabled = Enabled; }
    virtual void RestoreState() { Enabled = SavedEnabled; }

    std::string Value; // the current substitution
    bool Enabled = true;
    bool SavedEnabled = true;
};

class TPrefixSuffixEntityParamNumber : public TPrefixSuffixEntityParam {
public:
    std::string GetPreviewText() const override { return "XX"; }
    uint8_t GetKind() const override { return pskNumber; }
};

class TPrefixSuffixEntityParamCount : public TPrefixSuffixEntityParam {
public:
    std::string GetPreviewText() const override { return "XX"; }
    uint8_t GetKind() const override { return pskCount; }
};

class TPrefixSuffixEntityParamPartName : public TPrefixSuffixEntityParam {
public:
    // The language text SETTING_PREFIXSUFFIX_PREVIEWPARTNAME.
    std::string GetPreviewText() const override;
    uint8_t GetKind() const override { return pskPartName; }
};

class TPrefixSuffixEntity : public TObject {
public:
    // No parameters, one empty text with an empty default key, flag 1.
    TPrefixSuffixEntity(const std::string& AName, const std::string& ACaptionKey);

    // Appends a parameter of Kind with an empty text, default key and flag 1
    // after it; nullptr (and nothing added) for an unknown kind.
    TPrefixSuffixEntityParam* AddParam(uint8_t Kind);
    // Stores the default key of text Index and sets the text from it (flag
    // 1); a key without a language text gives the "%%%%" form. Ignored
    // outside the texts.
    void SetDefaultKey(int32_t Index, const std::string& Key);
    // Stores Text without one enclosing double quote at either end (each end
    // on its own, so a quoted default keeps its blanks). Ignored outside the
    // texts.
    void SetText(int32_t Index, const std::string& Text, bool IsDefaultText);
    // Empty outside the texts.
    std::string GetText(int32_t Index) const;
    // Every text is its language default.
    bool AllDefault() const;

    // Texts with the values of the enabled parameters between them.
    std::string BuildName() const;
    // The same with each parameter's preview text.
    std::string BuildPreviewName() const;

    // Keep texts and parameter states for an edit; CancelEdit puts them back
    // (the default flags are neither kept nor restored).
    void BeginEdit();
    void CancelEdit();

    // Sets every text back to its default (flag 1) and saves.
    void RestoreDefaults();
    // Every text whose flag is not 0 set again from its default key.
    void RefreshLanguageDefaults();

    void RegisterDefaults();
    void LoadFromSettings();
    // Only when the settings group exists; raises when a key of the rule was
    // not registered.
    void SaveToSettings();

    int32_t GetTextCount() const { return static_cast<int32_t>(Texts.size()); }
    int32_t GetParamCount() const { return static_cast<int32_t>(Params.size()); }

    std::string Name;
    std::string CaptionKey;
    std::vector<std::unique_ptr<TPrefixSuffixEntityParam>> Params;
    std::vector<std::string> Texts;       // one more than the parameters
    TIntegerList IsDefault;               // per text: 1 language default, 0 set by the user
    std::vector<std::string> DefaultKeys; // per text: language key of its default
    std::unique_ptr<std::vector<std::string>> SavedTexts; // while edited

private:
    // The de-quoted language text of DefaultKeys[Index], empty without key.
    std::string DefaultText(int32_t Index) const;
};

class TPrefixSuffixHandler : public TObject {
public:
    TPrefixSuffixHandler() = default;
    TPrefixSuffixHandler(const TPrefixSuffixHandler&) = delete;
    TPrefixSuffixHandler& operator=(const TPrefixSuffixHandler&) = delete;

    // nullptr when absent; names are matched exactly.
    TPrefixSuffixEntity* FindEntity(const std::string& Name);
    // Raises Exception("duplicate prefix suffix entity: " + Name) for a name
    // that is there already.
    TPrefixSuffixEntity* AddEntity(const std::string& Name, const std::string& CaptionKey);
    // The program's 22 rules with their language defaults.
    void CreateRules();

    // Every rule's defaults registered, the group loaded, every rule read.
    void RegisterAndLoad();
    void RestoreAllDefaults();
    // After a change of language: the texts that are still defaults follow it.
    void RefreshLanguageDefaults();

    std::vector<std::unique_ptr<TPrefixSuffixEntity>> Entities; // creation order
    TStringObjMapRBTree EntityMap;                              // name -> rule, not owning
};

// The program's rules, made with CreateRules on first use.
TPrefixSuffixHandler* GetPrefixSuffixHandler();
// The same, but nullptr while nothing asked for them yet (or once ended).
TPrefixSuffixHandler* GetPrefixSuffixHandlerIfCreated();

// The name rule RuleName gives a part named PartName; PartName itself when
// there is no such rule.
std::string ApplyNamingRule(const std::string& RuleName, const std::string& PartName);
// As ApplyNamingRule, the number parameters taking Number.
std::string ApplyNamingRuleNumbered(const std::string& RuleName, const std::string& PartName, int32_t Number);
// As ApplyNamingRule, the count parameters taking Count.
std::string ApplyNamingRuleWithCount(const std::string& RuleName, const std::string& PartName, int32_t Count);
// Only the count parameters set; RuleName itself when there is no such rule.
std::string ApplyNamingRuleCounted(const std::string& RuleName, int32_t Count);
