#pragma once
// The texts the user reads, looked up by key in the current language:
// captions, menus, hints, messages, file filters and the unit labels.
//
// The texts of every language are built into the program (resource type
// "TXT", name "quarvix_common_" + language). LoadLanguage reads the one of
// the current Language, then lays the customer's replacement texts over it.
// A key is stored trimmed and upper-cased in ASCII (never by the user's
// locale, which would fold "i" differently in a Turkish one) and matched
// exactly, so a key without a text is visible on screen as "%%%%" + key.
//
// Main thread only: worker threads take their texts before they start.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_StringObjMapRBTree.h"
#include "foundation/math/Unit_InterfacedObject.h"

class TStringResourceString : public TObject {
public:
    explicit TStringResourceString(const std::string& AText) : Text(AText) {}
    std::string Text;
};

// {8FDCE1C8-66E4-4FD1-9A10-3C6576F3CF31}
class IquarvixStringResourceInterface : public IUnknown {
public:
    static constexpr TGUID IID{0x8FDCE1C8, 0x66E4, 0x4FD1, {0x9A, 0x10, 0x3C, 0x65, 0x76, 0xF3, 0xCF, 0x31}};
    virtual std::string GetText(const std::string& Key) = 0;
};

class TStringResourceHandler : public TInterfacedObjectNoRefCount, public IquarvixStringResourceInterface {
public:
    TStringResourceHandler() = default;
    ~TStringResourceHandler() override = default;
    TStringResourceHandler(const TStringResourceHandler&) = delete;
    TStringResourceHandler& operator=(const TStringResourceHandler&) = delete;

    int32_t QueryInterface(const TGUID& AIID, void*& Obj) override;
    int32_t _AddRef() override { return TInterfacedObjectNoRefCount::_AddRef(); }
    int32_t _Release() override { return TInterfacedObjectNoRefCount::_Release(); }

    // The text of Key, trimmed of blanks and looked up exactly; a key
    // without a text yields "%%%%" followed by the key as given.
    std::string GetText(const std::string& Key) override;

    // Frees every text, then reads the built-in text of Language and the
    // customer's texts "CUSTOM_ENGLISH" and "CUSTOM_" + upper-cased Language
    // over it. A Language without built-in text raises EResNotFound, the
    // texts then stay empty; a failure of the customer texts passes on.
    void LoadLanguage();

    // Replaces the text of Key, or adds Key with Text. Key is taken as given.
    void AddText(const std::string& Key, const std::string& Text);

    // The KEY = value lines of a language text, in order: a line without
    // "=" or starting with it is skipped; otherwise the key (before the
    // first "=") is trimmed and upper-cased, the text after it trimmed, and
    // a later line of the same key replaces the earlier text.
    void AddTextLines(const std::vector<std::string>& Lines);

    // Appends the lines of the built-in text Prefix + "_" + lower-cased
    // Language; raises EResNotFound when there is none.
    void LoadLanguageResourceText(const std::string& Prefix, std::vector<std::string>& Lines) const;

    // Number of texts held.
    int32_t GetTextCount() const { return static_cast<int32_t>(Texts.size()); }

    TStringObjMapRBTree TextMap;                              // key -> text, not owning
    std::vector<std::unique_ptr<TStringResourceString>> Texts; // owns the texts
    std::string Language; // german, english, russian, czech, chinese_s or french

private:
    void Clear();
};

// The program's texts, made on first use (empty Language, no texts); both
// answer nullptr once the program is ending.
TStringResourceHandler* GlobalStringResourceHandler();
IquarvixStringResourceInterface* GlobalStringResourceInterface();

// GetText of the global handler ("%%%%" + Key once it is gone).
std::string GetText(const std::string& Key);

// Formats a language text with the type-checked formatter. A text whose
// placeholders do not fit the arguments (a faulty translation) is answered
// as it stands, without substitution, instead of failing.
template <typename... A>
std::string FormatLanguageText(const std::string& Text, const A&... Args)
{
    std::string Result;
    if (TryFormat(Result, Text, Args...))
        return Result;
    return Text;
}

// A byte count as text: below 5120 "GENERAL_TRAFFIC_BYTES" with the count
// (negative counts too), below 5 MiB "GENERAL_TRAFFIC_KBYTES" with the KiB,
// below 5 GiB "GENERAL_TRAFFIC_MBYTES" with the MiB, beyond
// "GENERAL_TRAFFIC_GBYTES" with the GiB (fractions as floating point).
std::string FormatTrafficText(int64_t Bytes);

// The labels of the current length unit (inch keys for LengthUnit 2,
// metric keys otherwise); the large area and volume labels go with the large
// display factors, the small ones with the small factors.
std::string GetLengthUnitText();      // GENERAL_INCH / GENERAL_MM
std::string GetAreaUnitText();        // GENERAL_INCHSQUARE / GENERAL_CMSQUARE
std::string GetVolumeUnitText();      // GENERAL_INCHCUBE / GENERAL_CMCUBE
std::string GetSmallAreaUnitText();   // GENERAL_INCHSQUARE / GENERAL_MMSQUARE
std::string GetSmallVolumeUnitText(); // GENERAL_INCHCUBE / GENERAL_MMCUBE

// Where LoadLanguage gets the customer's replacement texts: called with the
// text name and the function that takes each (identifier, text) pair. The
// customisation installs itself here; without it there are none.
using TCustomTextsLoader = std::function<void(
    const std::string& TextName, const std::function<void(const std::string&, const std::string&)>& AddText)>;
// Installs Loader (empty: none) and answers the one installed before.
TCustomTextsLoader SetCustomTextsLoader(TCustomTextsLoader Loader);
