#pragma once
// The framework of the parametric primitives: a primitive entity with typed
// settings (its parameters, which keep themselves inside their bounds), the
// display items that show them as rows of a parameter tree, stored defaults
// in the settings store, and the registry that owns one instance of every
// shape.
//
// Settings and rows belong to their primitive and are looked up by key
// (lower-case words, compared case-sensitively). A bound row reads and writes
// its setting on every access and never keeps a copy of the value.
//
// Nothing here links Qt: a font setting holds the small value class
// TQGPrimitive_Font, which only the parameter frame maps to a widget font,
// and the file dialog options are the flags below.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_StringPointerMapRBTree.h"

class TQGM_VirtualMesh;
class TModuleIconList;
class TQGPrimitive_Entity;
class TQGPrimitive_Handler;
class TQGPrimitive_EntityDisplayItem;

// Kind codes of settings and display items.
enum : uint8_t {
    QGPrimitiveKindNone = 0,
    QGPrimitiveKindGroup = 1,
    QGPrimitiveKindInteger = 2,
    QGPrimitiveKindText = 3,
    QGPrimitiveKindFloat = 4,
    QGPrimitiveKindStringList = 5,
    QGPrimitiveKindFont = 6,
    QGPrimitiveKindPath = 7,
    QGPrimitiveKindFile = 8,
};

// No primitive build makes more triangles than this.
inline constexpr int64_t MaxPrimitiveTriangles = 20000000;

// Raises Exception with the language text "QGPRIMITIVE_MESSAGE_TOOMANYTRIANGLES"
// filled with the primitive's caption, Count and the limit.
[[noreturn]] void RaiseTooManyPrimitiveTriangles(const std::string& Caption, int64_t Count);

// Progress and cancelling of one mesh build: the module sets these on the
// primitive before a large build; the builders report the faces they wrote
// against the expected count and stop with ECalculationTerminated once
// Cancel reads true. Both may be left unset.
struct TQGPrimitive_BuildControl {
    std::function<void(int64_t Done, int64_t Expected)> OnProgress;
    const std::atomic<bool>* Cancel = nullptr;
    // The caption named by the triangle-limit message of the builders.
    std::string Caption;
};

// ---- fonts ----------------------------------------------------------------

// Font style bits.
enum : uint32_t {
    QGPrimitiveFontBold = 1u << 0,
    QGPrimitiveFontItalic = 1u << 1,
    QGPrimitiveFontUnderline = 1u << 2,
    QGPrimitiveFontStrikeOut = 1u << 3,
};

// The description record of a font: face name of at most 31 characters,
// height in pixels (negative: character height), and the rest as integers so
// that the text form reads back exactly.
struct TQGPrimitive_FontDescription {
    std::string FaceName;
    int32_t CharSet = 1;
    int32_t Orientation = 0;
    int32_t Height = -16;
    int32_t Pitch = 0;
    int32_t Quality = 0;
    uint32_t Style = 0;

    bool operator==(const TQGPrimitive_FontDescription&) const = default;
};

// The description a font starts from ("Sans Serif", 12 points).
TQGPrimitive_FontDescription DefaultFontDescription();

// A font: its description and its size in points, kept consistent at 96
// pixels per inch (the size follows a new description's height, a new size
// sets the height).
class TQGPrimitive_Font {
public:
    TQGPrimitive_Font() : TQGPrimitive_Font(DefaultFontDescription()) {}
    explicit TQGPrimitive_Font(const TQGPrimitive_FontDescription& ADescription) { SetDescription(ADescription); }

    const TQGPrimitive_FontDescription& GetDescription() const { return FDescription; }
    void SetDescription(const TQGPrimitive_FontDescription& ADescription);
    int32_t GetSize() const { return FSize; }
    void SetSize(int32_t ASize);
    // Takes over description and size.
    void Assign(const TQGPrimitive_Font& Source)
    {
        FDescription = Source.FDescription;
        FSize = Source.FSize;
    }

    bool operator==(const TQGPrimitive_Font&) const = default;

private:
    TQGPrimitive_FontDescription FDescription;
    int32_t FSize = 12;
};

// The font text form "face|charset|orientation|height|pitch|quality|styles|size"
// (style letters "B", "I", then "S" for underline and "U" for strike-out; a
// size that is not positive is written as 12).
std::string QGPrimitiveFontToText(int32_t Size, const TQGPrimitive_FontDescription& Description);
// The reverse; missing or damaged fields keep the default description's
// values, a missing size gives 12.
void QGPrimitiveTextToFont(const std::string& Text, int32_t& Size, TQGPrimitive_FontDescription& Description);

// ---- open-dialog options ---------------------------------------------------

enum : uint32_t {
    QGPrimitiveDialogPathMustExist = 1u << 0,
    QGPrimitiveDialogFileMustExist = 1u << 1,
};
using TQGPrimitive_DialogOptions = uint32_t;

// ---- settings ---------------------------------------------------------------

class TQGPrimitive_EntitySetting : public TObject {
public:
    TQGPrimitive_EntitySetting(TQGPrimitive_Entity* AEntity, const std::string& AKey) : Entity(AEntity), Key(AKey) {}

    virtual void SetValueAsText(const std::string& Text) = 0;
    virtual void SetDefaultAsText(const std::string& Text) = 0;
    virtual std::string GetValueAsText() = 0;
    virtual std::string GetDefaultAsText() = 0;
    virtual uint8_t GetKind() { return QGPrimitiveKindNone; }
    // Creates the row bound to this setting, registers it with the entity
    // and returns it.
    virtual TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& ParentKey,
                                                              const std::string& CaptionKey) = 0;

    TQGPrimitive_Entity* GetEntity() const { return Entity; }
    const std::string& GetKey() const { return Key; }

protected:
    TQGPrimitive_Entity* Entity; // the owning primitive, not owned
    std::string Key;
};

class TQGPrimitive_EntitySetting_Integer : public TQGPrimitive_EntitySetting {
public:
    TQGPrimitive_EntitySetting_Integer(TQGPrimitive_Entity* AEntity, const std::string& AKey, int32_t ADefault,
                                       int32_t AMinimum, int32_t AMaximum);

    void SetValueAsText(const std::string& Text) override;
    void SetDefaultAsText(const std::string& Text) override;
    std::string GetValueAsText() override;
    std::string GetDefaultAsText() override;
    uint8_t GetKind() override { return QGPrimitiveKindInteger; }
    TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& ParentKey,
                                                      const std::string& CaptionKey) override;

    virtual void SetValue(int32_t AValue) { Value = Clamp(AValue); }
    virtual void SetDefault(int32_t ADefault) { Default = Clamp(ADefault); }
    // The maximum is tested first.
    virtual int32_t Clamp(int32_t AValue);
    virtual int32_t GetMaximum() { return Maximum; }
    virtual int32_t GetMinimum() { return Minimum; }
    virtual void SetMaximum(int32_t AMaximum);
    virtual void SetMinimum(int32_t AMinimum);

    int32_t GetValue() const { return Value; }
    int32_t GetDefault() const { return Default; }

protected:
    int32_t Value, Default, Minimum, Maximum;
};

class TQGPrimitive_EntitySetting_Float : public TQGPrimitive_EntitySetting {
public:
    TQGPrimitive_EntitySetting_Float(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                     float AMinimum, float AMaximum, int32_t ADecimals);

    void SetValueAsText(const std::string& Text) override;
    void SetDefaultAsText(const std::string& Text) override;
    std::string GetValueAsText() override;
    std::string GetDefaultAsText() override;
    uint8_t GetKind() override { return QGPrimitiveKindFloat; }
    TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& ParentKey,
                                                      const std::string& CaptionKey) override;

    virtual void SetValue(float AValue) { Value = Clamp(AValue); }
    virtual void SetDefault(float ADefault) { Default = Clamp(ADefault); }
    // The maximum is tested first; a NaN becomes the minimum, so no
    // arithmetic on the shape's side can put a NaN into a setting.
    virtual float Clamp(float AValue);
    virtual float GetMaximum() { return Maximum; }
    virtual float GetMinimum() { return Minimum; }
    virtual void SetMaximum(float AMaximum);
    virtual void SetMinimum(float AMinimum);

    float GetValue() const { return Value; }
    float GetDefault() const { return Default; }
    int32_t GetDecimals() const { return Decimals; }
    const std::string& GetFormatText() const { return FormatText; }

    // The text as a finite single: "," read as ".", anything that is not
    // wholly a decimal number, an infinity, a NaN or beyond the single range
    // is "no number" (false).
    static bool TextToSingle(const std::string& Text, float& Result);

protected:
    float Value, Default, Minimum, Maximum;
    int32_t Decimals;
    std::string FormatText;
};

class TQGPrimitive_EntitySetting_Text : public TQGPrimitive_EntitySetting {
public:
    // Raises "primitive text setting (%s) no empty Value allowed" for an
    // empty default when empty is not allowed.
    TQGPrimitive_EntitySetting_Text(TQGPrimitive_Entity* AEntity, const std::string& AKey, const std::string& ADefault,
                                    bool AAllowEmpty);

    void SetValueAsText(const std::string& Text) override { SetValue(Text); }
    void SetDefaultAsText(const std::string& Text) override { SetDefault(Text); }
    std::string GetValueAsText() override { return Value; }
    std::string GetDefaultAsText() override { return Default; }
    uint8_t GetKind() override { return QGPrimitiveKindText; }
    TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& ParentKey,
                                                      const std::string& CaptionKey) override;

    virtual void SetValue(const std::string& AValue) { Value = Validate(AValue); }
    virtual void SetDefault(const std::string& ADefault) { Default = Validate(ADefault); }
    virtual std::string Validate(const std::string& S) { return S.empty() && !AllowEmpty ? Default : S; }

    const std::string& GetValue() const { return Value; }
    const std::string& GetDefault() const { return Default; }

protected:
    std::string Value, Default;
    bool AllowEmpty;
};

class TQGPrimitive_EntitySetting_StringList : public TQGPrimitive_EntitySetting {
public:
    TQGPrimitive_EntitySetting_StringList(TQGPrimitive_Entity* AEntity, const std::string& AKey, int32_t ADefaultIndex,
                                          const std::vector<std::string>& AItems);

    void SetValueAsText(const std::string& Text) override { SetValue(TextToIndex(Text)); }
    void SetDefaultAsText(const std::string& Text) override { SetDefault(TextToIndex(Text)); }
    std::string GetValueAsText() override;
    std::string GetDefaultAsText() override;
    uint8_t GetKind() override { return QGPrimitiveKindStringList; }
    TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& ParentKey,
                                                      const std::string& CaptionKey) override;

    virtual void SetValue(int32_t Index) { Value = ValidateIndex(Index); }
    virtual void SetDefault(int32_t Index) { DefaultIndex = ValidateIndex(Index); }
    virtual int32_t ValidateIndex(int32_t Index) { return Index >= 0 && Index < ItemCount ? Index : DefaultIndex; }
    // The highest index whose item equals Text exactly, -1 when none.
    virtual int32_t IndexOf(const std::string& Text);
    virtual int32_t GetValue() { return Value; }
    virtual int32_t GetDefault() { return DefaultIndex; }
    virtual std::string GetItemText(int32_t Index);

    int32_t GetItemCount() const { return ItemCount; }

protected:
    // A decimal index >= 0 as it stands, otherwise IndexOf.
    int32_t TextToIndex(const std::string& Text);

    std::vector<std::string> Items;
    int32_t ItemCount;
    int32_t Value;
    int32_t DefaultIndex;
};

class TQGPrimitive_EntitySetting_Font : public TQGPrimitive_EntitySetting {
public:
    TQGPrimitive_EntitySetting_Font(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                    const TQGPrimitive_FontDescription& ADefault);

    void SetValueAsText(const std::string& Text) override;
    void SetDefaultAsText(const std::string& Text) override;
    std::string GetValueAsText() override { return FontToText(ValueFont->GetSize(), ValueFont->GetDescription()); }
    std::string GetDefaultAsText() override
    {
        return FontToText(DefaultFont->GetSize(), DefaultFont->GetDescription());
    }
    uint8_t GetKind() override { return QGPrimitiveKindFont; }
    TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& ParentKey,
                                                      const std::string& CaptionKey) override;

    // Nil is ignored.
    virtual void SetValue(const TQGPrimitive_Font* Font)
    {
        if (Font != nullptr)
            ValueFont->Assign(*Font);
    }
    virtual void SetDefault(const TQGPrimitive_Font* Font)
    {
        if (Font != nullptr)
            DefaultFont->Assign(*Font);
    }
    virtual std::string FontToText(int32_t Size, const TQGPrimitive_FontDescription& Description)
    {
        return QGPrimitiveFontToText(Size, Description);
    }
    virtual void TextToFont(const std::string& Text, int32_t& Size, TQGPrimitive_FontDescription& Description)
    {
        QGPrimitiveTextToFont(Text, Size, Description);
    }

    TQGPrimitive_Font* GetValue() const { return ValueFont.get(); }
    TQGPrimitive_Font* GetDefault() const { return DefaultFont.get(); }

protected:
    std::unique_ptr<TQGPrimitive_Font> ValueFont;
    std::unique_ptr<TQGPrimitive_Font> DefaultFont;
};

class TQGPrimitive_EntitySetting_Path : public TQGPrimitive_EntitySetting {
public:
    // With must-exist: raises "primitive path setting (%s) no empty value
    // allowed" for an empty default and "primitive path setting (%s): path
    // dosen`t exsit (%s)" for a default that is no existing folder.
    TQGPrimitive_EntitySetting_Path(TQGPrimitive_Entity* AEntity, const std::string& AKey, const std::string& ADefault,
                                    bool AMustExist);

    void SetValueAsText(const std::string& Text) override { SetValue(Text); }
    void SetDefaultAsText(const std::string& Text) override { SetDefault(Text); }
    std::string GetValueAsText() override { return Value; }
    std::string GetDefaultAsText() override { return Default; }
    uint8_t GetKind() override { return QGPrimitiveKindPath; }
    TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& ParentKey,
                                                      const std::string& CaptionKey) override;

    virtual void SetValue(const std::string& S) { Value = ValidateValue(S); }
    virtual void SetDefault(const std::string& S) { Default = ValidateDefault(S); }
    virtual std::string ValidateValue(const std::string& S);
    virtual std::string ValidateDefault(const std::string& S);

    const std::string& GetValue() const { return Value; }
    const std::string& GetDefault() const { return Default; }

protected:
    std::string Value, Default;
    bool MustExist;
};

class TQGPrimitive_EntitySetting_File : public TQGPrimitive_EntitySetting {
public:
    // With must-exist: raises "primitive file setting (%s) no empty value
    // allowed" for an empty default and "primitive file setting (%s): file
    // dosen`t exsit (%s)" for a default that is no existing file.
    TQGPrimitive_EntitySetting_File(TQGPrimitive_Entity* AEntity, const std::string& AKey, const std::string& ADefault,
                                    bool AMustExist);

    void SetValueAsText(const std::string& Text) override { SetValue(Text); }
    void SetDefaultAsText(const std::string& Text) override { SetDefault(Text); }
    std::string GetValueAsText() override { return Value; }
    std::string GetDefaultAsText() override { return Default; }
    uint8_t GetKind() override { return QGPrimitiveKindFile; }
    TQGPrimitive_EntityDisplayItem* CreateDisplayItem(const std::string& ParentKey,
                                                      const std::string& CaptionKey) override;

    virtual void SetValue(const std::string& S) { Value = ValidateValue(S); }
    virtual void SetDefault(const std::string& S) { Default = ValidateDefault(S); }
    // Accepted only with an odd number of "|": description|mask|...
    virtual void SetFilter(const std::string& AFilter);
    virtual std::string ValidateValue(const std::string& S);
    virtual std::string ValidateDefault(const std::string& S);
    virtual std::string GetFilter() { return Filter; }
    virtual int32_t GetFilterIndex() { return FilterIndex; }
    // Stores I when 1 <= I <= the filter count (dialogs count from 1).
    virtual void SetFilterIndex(int32_t I);
    virtual TQGPrimitive_DialogOptions GetDialogOptions() { return DialogOptions; }
    virtual void SetDialogOptions(TQGPrimitive_DialogOptions Options);

    const std::string& GetValue() const { return Value; }
    const std::string& GetDefault() const { return Default; }
    int32_t GetFilterCount() const { return FilterCount; }

protected:
    std::string Value, Default;
    std::string Filter;
    int32_t FilterCount = 0;
    int32_t FilterIndex = 0;
    TQGPrimitive_DialogOptions DialogOptions = 0;
    bool MustExist;
};

// Filter text helper shared by the file setting and the self-contained file
// row: false (nothing changed) for an even number of "|".
bool QGPrimitiveParseFilter(const std::string& Filter, int32_t& FilterCount);

// ---- display items ------------------------------------------------------------

// Presentation options of a row.
struct TQGPrimitive_EntityDisplayItem_Settings {
    bool Visible = true;
    bool Enabled = false;
    bool Expanded = true;
    bool UpdatesMesh = true;
    uint32_t CaptionStyle = 0; // bit 0 bold, 1 italic, 3 strike-out
    uint8_t UnitKind = 5;      // 0 length, 1 area, 2 volume, 3/4 own unit text, 5 none
    std::string UnitText;      // language key of the own unit
    int32_t Decimals = 5;
};

class TQGPrimitive_EntityDisplayItem : public TObject {
public:
    TQGPrimitive_EntityDisplayItem(TQGPrimitive_Entity* AEntity, const std::string& AKey, const std::string& AParentKey,
                                   const std::string& ACaptionKey, uint8_t AKind);

    virtual std::string GetValueText() = 0;
    // With an option key: the index of that PNG resource in the list, added
    // when missing; without one -1.
    virtual int32_t GetIconIndex(TModuleIconList& IconList);
    virtual TQGPrimitive_EntityDisplayItem_Settings GetOptions() { return Options; }
    // Copies the options, then applies SetUnitKind and SetUnitText.
    virtual void SetOptions(const TQGPrimitive_EntityDisplayItem_Settings& AOptions);

    // A parent key that names no row of the primitive makes a top-level row:
    // its parent key becomes the primitive's caption text.
    void SetParentKey(const std::string& AKey);
    // Stored only for integer and float rows; any other row keeps 5.
    void SetUnitKind(uint8_t AKind);
    // Stored only with unit kind 3 or 4; otherwise cleared.
    void SetUnitText(const std::string& AKey);
    std::string GetUnitText();

    void SetEnabled(bool Value) { Options.Enabled = Value; }
    void SetVisible(bool Value) { Options.Visible = Value; }
    void SetUpdatesMesh(bool Value) { Options.UpdatesMesh = Value; }
    void SetExpanded(bool Value) { Options.Expanded = Value; }
    void SetOptionKey(const std::string& AKey) { OptionKey = AKey; }

    TQGPrimitive_Entity* GetEntity() const { return Entity; }
    uint8_t GetKind() const { return Kind; }
    const std::string& GetKey() const { return Key; }
    const std::string& GetParentKey() const { return ParentKey; }
    const std::string& GetCaptionKey() const { return CaptionKey; }
    const std::string& GetOptionKey() const { return OptionKey; }

protected:
    TQGPrimitive_Entity* Entity; // the owning primitive, not owned
    TQGPrimitive_EntityDisplayItem_Settings Options;
    uint8_t Kind;
    std::string CaptionKey;
    std::string Key;
    std::string ParentKey;
    std::string OptionKey;
};

class TQGPrimitive_EntityDisplayItem_Group : public TQGPrimitive_EntityDisplayItem {
public:
    TQGPrimitive_EntityDisplayItem_Group(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                         const std::string& AParentKey, const std::string& ACaptionKey);
    std::string GetValueText() override { return ""; }
};

// The top row "entity" of every primitive, carrying its small icon.
class TQGPrimitive_EntityDisplayItem_Root : public TQGPrimitive_EntityDisplayItem_Group {
public:
    TQGPrimitive_EntityDisplayItem_Root(TQGPrimitive_Entity* AEntity, const std::string& ACaptionKey);
    // The primitive's small icon, added to the list under the option key; a
    // missing resource raises the resource loader's error.
    int32_t GetIconIndex(TModuleIconList& IconList) override;
};

class TQGPrimitive_EntityDisplayItem_Integer : public TQGPrimitive_EntityDisplayItem {
public:
    TQGPrimitive_EntityDisplayItem_Integer(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                           const std::string& AParentKey, const std::string& ACaptionKey);
    std::string GetValueText() override;
    virtual int32_t GetValue() = 0;
    virtual void SetValue(int32_t AValue) = 0;
};

class TQGPrimitive_EntityDisplayItem_Text : public TQGPrimitive_EntityDisplayItem {
public:
    TQGPrimitive_EntityDisplayItem_Text(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                        const std::string& AParentKey, const std::string& ACaptionKey);
    std::string GetValueText() override { return GetValue(); }
    virtual std::string GetValue() = 0;
    virtual void SetValue(const std::string& AValue) = 0;
};

class TQGPrimitive_EntityDisplayItem_Float : public TQGPrimitive_EntityDisplayItem {
public:
    TQGPrimitive_EntityDisplayItem_Float(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                         const std::string& AParentKey, const std::string& ACaptionKey,
                                         int32_t ADecimals);
    std::string GetValueText() override;
    virtual float GetValue() = 0;
    virtual void SetValue(float AValue) = 0;

    const std::string& GetFormatText() const { return FormatText; }

protected:
    std::string FormatText;
};

class TQGPrimitive_EntityDisplayItem_StringList : public TQGPrimitive_EntityDisplayItem {
public:
    TQGPrimitive_EntityDisplayItem_StringList(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                              const std::string& AParentKey, const std::string& ACaptionKey);
    std::string GetValueText() override;
    // I within the items, otherwise 0.
    virtual int32_t ValidateIndex(int32_t I) { return I >= 0 && I < ItemCount ? I : 0; }
    virtual int32_t GetValue() = 0;
    virtual void SetValue(int32_t Index) = 0;
    virtual std::string GetItemText(int32_t I);
    virtual int32_t GetItemCount() { return ItemCount; }
    // An empty array is ignored.
    virtual void SetItems(const std::vector<std::string>& AItems);

protected:
    std::vector<std::string> Items;
    int32_t ItemCount = 0;
};

class TQGPrimitive_EntityDisplayItem_Font : public TQGPrimitive_EntityDisplayItem {
public:
    TQGPrimitive_EntityDisplayItem_Font(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                        const std::string& AParentKey, const std::string& ACaptionKey);
    // The font text form of GetFont; empty without a font.
    std::string GetValueText() override;
    virtual TQGPrimitive_Font* GetFont() = 0;
    virtual void SetFont(const TQGPrimitive_Font* Font) = 0;
    virtual std::string GetPreviewText() = 0;
    virtual void SetPreviewText(const std::string& Text) = 0;
    virtual std::string FontToText(int32_t Size, const TQGPrimitive_FontDescription& Description)
    {
        return QGPrimitiveFontToText(Size, Description);
    }
};

class TQGPrimitive_EntityDisplayItem_Path : public TQGPrimitive_EntityDisplayItem {
public:
    TQGPrimitive_EntityDisplayItem_Path(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                        const std::string& AParentKey, const std::string& ACaptionKey);
    std::string GetValueText() override { return GetValue(); }
    virtual std::string GetValue() = 0;
    virtual void SetValue(const std::string& AValue) = 0;
};

class TQGPrimitive_EntityDisplayItem_File : public TQGPrimitive_EntityDisplayItem {
public:
    TQGPrimitive_EntityDisplayItem_File(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                        const std::string& AParentKey, const std::string& ACaptionKey);
    std::string GetValueText() override { return GetValue(); }
    virtual std::string GetValue() = 0;
    virtual void SetValue(const std::string& AValue) = 0;
    virtual std::string GetFilter() = 0;
    virtual void SetFilter(const std::string& AFilter) = 0;
    virtual int32_t GetFilterIndex() = 0;
    virtual void SetFilterIndex(int32_t I) = 0;
    virtual TQGPrimitive_DialogOptions GetDialogOptions() = 0;
    virtual void SetDialogOptions(TQGPrimitive_DialogOptions Options) = 0;
};

// ---- bound rows: read and write the setting of their key ----------------------

class TQGPrimitive_EntityDisplayItem_Integer_Direct : public TQGPrimitive_EntityDisplayItem_Integer {
public:
    TQGPrimitive_EntityDisplayItem_Integer_Direct(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                                  const std::string& AParentKey, const std::string& ACaptionKey);
    int32_t GetValue() override { return Setting != nullptr ? Setting->GetValue() : 0; }
    void SetValue(int32_t AValue) override
    {
        if (Setting != nullptr)
            Setting->SetValue(AValue);
    }
    TQGPrimitive_EntitySetting_Integer* GetSetting() const { return Setting; }

private:
    TQGPrimitive_EntitySetting_Integer* Setting;
};

class TQGPrimitive_EntityDisplayItem_Text_Direct : public TQGPrimitive_EntityDisplayItem_Text {
public:
    TQGPrimitive_EntityDisplayItem_Text_Direct(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                               const std::string& AParentKey, const std::string& ACaptionKey);
    std::string GetValue() override { return Setting != nullptr ? Setting->GetValue() : std::string(); }
    void SetValue(const std::string& AValue) override
    {
        if (Setting != nullptr)
            Setting->SetValue(AValue);
    }
    TQGPrimitive_EntitySetting_Text* GetSetting() const { return Setting; }

private:
    TQGPrimitive_EntitySetting_Text* Setting;
};

class TQGPrimitive_EntityDisplayItem_Float_Direct : public TQGPrimitive_EntityDisplayItem_Float {
public:
    TQGPrimitive_EntityDisplayItem_Float_Direct(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                                const std::string& AParentKey, const std::string& ACaptionKey,
                                                int32_t ADecimals);
    float GetValue() override { return Setting != nullptr ? Setting->GetValue() : 0.0f; }
    void SetValue(float AValue) override
    {
        if (Setting != nullptr)
            Setting->SetValue(AValue);
    }
    TQGPrimitive_EntitySetting_Float* GetSetting() const { return Setting; }

private:
    TQGPrimitive_EntitySetting_Float* Setting;
};

class TQGPrimitive_EntityDisplayItem_StringList_Direct : public TQGPrimitive_EntityDisplayItem_StringList {
public:
    TQGPrimitive_EntityDisplayItem_StringList_Direct(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                                     const std::string& AParentKey, const std::string& ACaptionKey);
    int32_t GetValue() override { return Setting != nullptr ? Setting->GetValue() : 0; }
    void SetValue(int32_t Index) override
    {
        if (Setting != nullptr)
            Setting->SetValue(Index);
    }
    std::string GetItemText(int32_t I) override { return Setting != nullptr ? Setting->GetItemText(I) : std::string(); }
    int32_t GetItemCount() override { return Setting != nullptr ? Setting->GetItemCount() : 0; }
    void SetItems(const std::vector<std::string>&) override {}
    TQGPrimitive_EntitySetting_StringList* GetSetting() const { return Setting; }

private:
    TQGPrimitive_EntitySetting_StringList* Setting;
};

class TQGPrimitive_EntityDisplayItem_Font_Direct : public TQGPrimitive_EntityDisplayItem_Font {
public:
    TQGPrimitive_EntityDisplayItem_Font_Direct(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                               const std::string& AParentKey, const std::string& ACaptionKey);
    TQGPrimitive_Font* GetFont() override { return Setting != nullptr ? Setting->GetValue() : nullptr; }
    void SetFont(const TQGPrimitive_Font* Font) override
    {
        if (Setting != nullptr)
            Setting->SetValue(Font);
    }
    std::string GetPreviewText() override { return PreviewText; }
    void SetPreviewText(const std::string& Text) override { PreviewText = Text; }
    TQGPrimitive_EntitySetting_Font* GetSetting() const { return Setting; }

private:
    TQGPrimitive_EntitySetting_Font* Setting;
    std::string PreviewText;
};

class TQGPrimitive_EntityDisplayItem_Path_Direct : public TQGPrimitive_EntityDisplayItem_Path {
public:
    TQGPrimitive_EntityDisplayItem_Path_Direct(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                               const std::string& AParentKey, const std::string& ACaptionKey);
    std::string GetValue() override { return Setting != nullptr ? Setting->GetValue() : std::string(); }
    void SetValue(const std::string& AValue) override
    {
        if (Setting != nullptr)
            Setting->SetValue(AValue);
    }
    TQGPrimitive_EntitySetting_Path* GetSetting() const { return Setting; }

private:
    TQGPrimitive_EntitySetting_Path* Setting;
};

class TQGPrimitive_EntityDisplayItem_File_Direct : public TQGPrimitive_EntityDisplayItem_File {
public:
    TQGPrimitive_EntityDisplayItem_File_Direct(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                               const std::string& AParentKey, const std::string& ACaptionKey);
    std::string GetValue() override { return Setting != nullptr ? Setting->GetValue() : std::string(); }
    void SetValue(const std::string& AValue) override
    {
        if (Setting != nullptr)
            Setting->SetValue(AValue);
    }
    std::string GetFilter() override { return Setting != nullptr ? Setting->GetFilter() : std::string(); }
    void SetFilter(const std::string& AFilter) override
    {
        if (Setting != nullptr)
            Setting->SetFilter(AFilter);
    }
    int32_t GetFilterIndex() override { return Setting != nullptr ? Setting->GetFilterIndex() : 0; }
    void SetFilterIndex(int32_t I) override
    {
        if (Setting != nullptr)
            Setting->SetFilterIndex(I);
    }
    TQGPrimitive_DialogOptions GetDialogOptions() override
    {
        return Setting != nullptr ? Setting->GetDialogOptions() : 0;
    }
    void SetDialogOptions(TQGPrimitive_DialogOptions AOptions) override
    {
        if (Setting != nullptr)
            Setting->SetDialogOptions(AOptions);
    }
    TQGPrimitive_EntitySetting_File* GetSetting() const { return Setting; }

private:
    TQGPrimitive_EntitySetting_File* Setting;
};

// A file row that keeps its own file name, filter and options.
class TQGPrimitive_EntityDisplayItem_File_Single : public TQGPrimitive_EntityDisplayItem_File {
public:
    TQGPrimitive_EntityDisplayItem_File_Single(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                               const std::string& AParentKey, const std::string& ACaptionKey);
    std::string GetValue() override { return FileName; }
    void SetValue(const std::string& AValue) override { FileName = AValue; }
    std::string GetFilter() override { return Filter; }
    void SetFilter(const std::string& AFilter) override;
    int32_t GetFilterIndex() override { return FilterIndex; }
    void SetFilterIndex(int32_t I) override;
    TQGPrimitive_DialogOptions GetDialogOptions() override { return DialogOptions; }
    void SetDialogOptions(TQGPrimitive_DialogOptions AOptions) override { DialogOptions = AOptions; }
    int32_t GetFilterCount() const { return FilterCount; }

private:
    std::string FileName;
    std::string Filter;
    int32_t FilterCount = 0;
    int32_t FilterIndex = 0;
    TQGPrimitive_DialogOptions DialogOptions = QGPrimitiveDialogPathMustExist | QGPrimitiveDialogFileMustExist;
};

// ---- the primitive ------------------------------------------------------------

class TQGPrimitive_Entity : public TObject {
public:
    // Creates the root row "entity", the "name" text setting (default: the
    // caption text) and the "color" integer setting (0 .. 16777215, red +
    // 256 green + 65536 blue) with their rows.
    TQGPrimitive_Entity(TQGPrimitive_Handler* AHandler, const std::string& AName, const std::string& ACaptionKey,
                        const std::string& ADescriptionKey, int32_t AColor);
    ~TQGPrimitive_Entity() override;
    TQGPrimitive_Entity(const TQGPrimitive_Entity&) = delete;
    TQGPrimitive_Entity& operator=(const TQGPrimitive_Entity&) = delete;

    virtual std::string GetText(const std::string& AKey);
    virtual void SetIconName(const std::string& AName) { IconName = AName; }
    // The PNG resource of that name; raises the resource loader's error when
    // it is missing.
    virtual std::unique_ptr<TStream> OpenIconResource(const std::string& ResourceName);
    virtual std::string GetCaption() { return GetText(CaptionKey); }
    virtual std::string GetDescription() { return GetText(DescriptionKey); }

    // Look-ups by key; an object of another class counts as missing. With
    // Raise a missing object raises "primitive %s setting "%s" in primitive
    // "%s" not found" (or "display-item") with the kind word.
    virtual TQGPrimitive_EntitySetting* FindSetting(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntitySetting_Integer* FindIntegerSetting(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntitySetting_Float* FindFloatSetting(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntitySetting_Font* FindFontSetting(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntitySetting_Text* FindTextSetting(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntitySetting_Path* FindPathSetting(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntitySetting_StringList* FindStringListSetting(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntitySetting_File* FindFileSetting(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntityDisplayItem* FindDisplayItem(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntityDisplayItem_Integer* FindIntegerDisplayItem(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntityDisplayItem_Float* FindFloatDisplayItem(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntityDisplayItem_Font* FindFontDisplayItem(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntityDisplayItem_Text* FindTextDisplayItem(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntityDisplayItem_Path* FindPathDisplayItem(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntityDisplayItem_StringList* FindStringListDisplayItem(const std::string& AKey, bool Raise);
    virtual TQGPrimitive_EntityDisplayItem_File* FindFileDisplayItem(const std::string& AKey, bool Raise);

    virtual std::unique_ptr<TStream> GetSmallIcon() { return OpenIconResource(IconName + "_s"); }
    virtual std::unique_ptr<TStream> GetIcon() { return OpenIconResource(IconName); }
    // Fills the given empty mesh from the settings; the base does nothing.
    virtual void BuildMesh(TQGM_VirtualMesh& Mesh);

    // Takes ownership. A key already registered raises "primitive setting
    // already registered: %s/%s" (or "display item registered twice: " +
    // key); the object handed in is freed.
    TQGPrimitive_EntitySetting* RegisterSetting(std::unique_ptr<TQGPrimitive_EntitySetting> Setting);
    TQGPrimitive_EntityDisplayItem* RegisterDisplayItem(std::unique_ptr<TQGPrimitive_EntityDisplayItem> Item);
    template <typename T>
    T* RegisterSettingOf(std::unique_ptr<T> Setting)
    {
        return static_cast<T*>(RegisterSetting(std::move(Setting)));
    }
    template <typename T>
    T* RegisterDisplayItemOf(std::unique_ptr<T> Item)
    {
        return static_cast<T*>(RegisterDisplayItem(std::move(Item)));
    }
    bool UnregisterDisplayItem(const std::string& AKey);
    // False without such a setting; otherwise whether a row of the same key
    // went as well.
    bool UnregisterSetting(const std::string& AKey);

    TQGPrimitive_EntitySetting* GetSetting(int32_t Index) const { return Settings[static_cast<size_t>(Index)].get(); }
    int32_t GetSettingCount() const { return static_cast<int32_t>(Settings.size()); }
    TQGPrimitive_EntityDisplayItem* GetDisplayItem(int32_t Index) const
    {
        return DisplayItems[static_cast<size_t>(Index)].get();
    }
    int32_t GetDisplayItemCount() const { return static_cast<int32_t>(DisplayItems.size()); }

    // Values by key; a missing setting without Raise gives the neutral value
    // (0, 0.0, empty, nil) or changes nothing.
    int32_t GetIntegerSetting(const std::string& AKey, bool Raise);
    float GetFloatSetting(const std::string& AKey, bool Raise);
    std::string GetTextSetting(const std::string& AKey, bool Raise);
    std::string GetPathSetting(const std::string& AKey, bool Raise);
    std::string GetFileSetting(const std::string& AKey, bool Raise);
    TQGPrimitive_Font* GetFontSetting(const std::string& AKey, bool Raise);
    int32_t GetStringListSetting(const std::string& AKey, bool Raise);
    void SetIntegerSetting(const std::string& AKey, int32_t Value, bool Raise);
    void SetFloatSetting(const std::string& AKey, float Value, bool Raise);
    void SetTextSetting(const std::string& AKey, const std::string& Value, bool Raise);
    void SetPathSetting(const std::string& AKey, const std::string& Value, bool Raise);
    void SetFileSetting(const std::string& AKey, const std::string& Value, bool Raise);
    void SetFontSetting(const std::string& AKey, const TQGPrimitive_Font* Font, bool Raise);
    void SetStringListSetting(const std::string& AKey, int32_t Index, bool Raise);

    // The settings group "qgprimitives\" + name in the settings store;
    // nothing without a store.
    std::string GetSettingsGroup() const { return "qgprimitives\\" + Name; }
    void LoadDefaults();
    void SaveDefaults();

    // Raises the triangle-limit message when Count exceeds
    // MaxPrimitiveTriangles; shapes call it before they create a node.
    void CheckTriangleCount(int64_t Count);

    const std::string& GetName() const { return Name; }
    const std::string& GetCaptionKey() const { return CaptionKey; }
    const std::string& GetDescriptionKey() const { return DescriptionKey; }
    const std::string& GetIconName() const { return IconName; }
    TQGPrimitive_Handler* GetHandler() const { return Handler; }

    // The mesh no longer matches the settings (set by the tree and the
    // frame, cleared by the module; never read here).
    bool Changed = false;
    // Faces of the mesh built last.
    int32_t TriangleCount = 0;
    // Progress and cancelling of the next builds.
    TQGPrimitive_BuildControl BuildControl;

private:
    std::string Name;
    std::string CaptionKey;
    std::string DescriptionKey;
    std::string IconName;
    std::vector<std::unique_ptr<TQGPrimitive_EntitySetting>> Settings;
    std::vector<std::unique_ptr<TQGPrimitive_EntityDisplayItem>> DisplayItems;
    TStringPointerMapRBTree SettingMap{true};
    TStringPointerMapRBTree DisplayItemMap{true};
    TQGPrimitive_Handler* Handler; // not owned

    [[noreturn]] void RaiseSettingNotFound(const char* KindWord, const std::string& AKey);
    [[noreturn]] void RaiseDisplayItemNotFound(const char* KindWord, const std::string& AKey);
    template <typename T>
    T* FindTypedSetting(const std::string& AKey, bool Raise, const char* KindWord);
    template <typename T>
    T* FindTypedDisplayItem(const std::string& AKey, bool Raise, const char* KindWord);
};

// ---- the registry -------------------------------------------------------------

class TQGPrimitive_Handler : public TObject {
public:
    // Registers the primitives' icons with the resource loader (once).
    TQGPrimitive_Handler();
    ~TQGPrimitive_Handler() override;
    TQGPrimitive_Handler(const TQGPrimitive_Handler&) = delete;
    TQGPrimitive_Handler& operator=(const TQGPrimitive_Handler&) = delete;

    // Takes ownership; a name already registered raises "primitive already
    // registered: " + name and frees the new primitive.
    TQGPrimitive_Entity* RegisterPrimitive(std::unique_ptr<TQGPrimitive_Entity> Primitive);
    TQGPrimitive_Entity* FindPrimitive(const std::string& Name);
    TQGPrimitive_Entity* GetPrimitive(int32_t Index) const { return Primitives[static_cast<size_t>(Index)].get(); }
    int32_t GetPrimitiveCount() const { return static_cast<int32_t>(Primitives.size()); }

private:
    std::vector<std::unique_ptr<TQGPrimitive_Entity>> Primitives;
    TStringPointerMapRBTree NameMap{true};
};
