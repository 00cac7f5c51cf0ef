#pragma once
// The settings model behind the settings dialog, and the row kinds its pages
// are made of.
//
// The handler holds the pages, a page its top-level rows, a row its child
// rows, each level owning the next. The model is built anew each time the
// dialog opens: a row copies the current value of its setting when it is
// constructed, keeps the edited value while the dialog is open and writes it
// back only in ApplySettings (the dialog's Save). Freeing the model without
// ApplySettings writes nothing. Rows are applied one after another with no
// transaction: a row whose write raises stops the rest.
//
// The model stays free of the widget set: icons come through ISettingIconList,
// the colour and folder choosers through the ISettingDialogs the dialog
// installs (without one, choosing leaves the row as it is).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_VirtualTreeObjects.h"
#include "foundation/math/Unit_ColorManager.h"

class TGUISettingHandler;
class TGUISettingHandlerModule;

// The icon list of the tree, as the rows see it.
class ISettingIconList {
public:
    virtual ~ISettingIconList() = default;
    // Adds the icon of that resource name; a name the list cannot provide
    // is left out (never raises).
    virtual void LoadIcon(const std::string& Name) = 0;
    // -1 when the list has no icon of that name.
    virtual int32_t GetIconIndex(const std::string& Name) = 0;
};

// The widget set's choosers that rows open.
class ISettingDialogs {
public:
    virtual ~ISettingDialogs() = default;
    // Colour (0x00BBGGRR) preset; true and the chosen colour on confirm.
    virtual bool SelectColor(uint32_t& Color) = 0;
    // A folder chooser with the title, starting at Folder; true and the
    // chosen folder on confirm.
    virtual bool SelectFolder(const std::string& Title, std::string& Folder) = 0;
};
// Installs the choosers (nullptr: none) and answers the ones before.
ISettingDialogs* SetSettingDialogs(ISettingDialogs* Dialogs);
ISettingDialogs* GetSettingDialogs();

class TGUISettingHandlerSetting : public TGUISettingHandlerTreeObject {
public:
    TGUISettingHandlerSetting() = default;
    ~TGUISettingHandlerSetting() override = default;

    // Resolves ImageIndex from GetIconName, then the children's.
    virtual void LoadIcons(ISettingIconList& IconList);
    // The children in order; row kinds that write a value override it.
    virtual void ApplySettings();

    // Appends the row; its Parent becomes this row and its Page this row's.
    void AddChild(std::unique_ptr<TGUISettingHandlerSetting> Row);
    int32_t ChildCount() const { return static_cast<int32_t>(Children.size()); }
    // Raises EListError "List index (%d) out of bounds" outside the list.
    TGUISettingHandlerSetting* GetChild(int32_t Index) const;

    // The first descendant (pre-order, the row itself never) for which
    // Match answers true; nullptr when none does.
    TGUISettingHandlerSetting* FindSetting(const std::function<bool(TGUISettingHandlerSetting*)>& Match) const;
    template <class T>
    T* FindSettingByClass() const
    {
        return static_cast<T*>(FindSetting([](TGUISettingHandlerSetting* S) { return dynamic_cast<T*>(S); }));
    }

    std::vector<std::unique_ptr<TGUISettingHandlerSetting>> Children;
    TGUISettingHandlerSetting* Parent = nullptr; // not owned
    TGUISettingHandlerModule* Page = nullptr;    // not owned; nil for rows a group made in its constructor

protected:
    // The handler of the row's page; nullptr when the row has no page yet
    // or the page is in no handler.
    TGUISettingHandler* GetHandler() const;
    // Calls the handler's OnSettingChanged with this row, when the row has
    // a page in a handler that has one.
    void NotifySettingChanged();
    template <class T>
    T* FindRowInModel() const;
};

// A page of the settings dialog (a bold top-level node without an icon).
class TGUISettingHandlerModule : public TGUISettingHandlerTreeObject {
public:
    TGUISettingHandlerModule() = default;
    ~TGUISettingHandlerModule() override = default;

    bool IsBold() override { return true; }
    virtual int32_t GetSortOrder() = 0;
    virtual void ApplySettings();

    // Appends the row; its Parent becomes nil and its Page this page.
    void AddSetting(std::unique_ptr<TGUISettingHandlerSetting> Row);
    int32_t SettingCount() const { return static_cast<int32_t>(Settings.size()); }
    TGUISettingHandlerSetting* GetSetting(int32_t Index) const;
    TGUISettingHandlerSetting* FindSetting(const std::function<bool(TGUISettingHandlerSetting*)>& Match) const;
    template <class T>
    T* FindSettingByClass() const
    {
        return static_cast<T*>(FindSetting([](TGUISettingHandlerSetting* S) { return dynamic_cast<T*>(S); }));
    }

    std::vector<std::unique_ptr<TGUISettingHandlerSetting>> Settings;
    TGUISettingHandler* Handler = nullptr; // not owned
};

class TGUISettingHandler : public TObject {
public:
    TGUISettingHandler() = default;
    ~TGUISettingHandler() override = default;
    TGUISettingHandler(const TGUISettingHandler&) = delete;
    TGUISettingHandler& operator=(const TGUISettingHandler&) = delete;

    TGUISettingHandlerModule* AddModule(std::unique_ptr<TGUISettingHandlerModule> Page);
    int32_t ModuleCount() const { return static_cast<int32_t>(Pages.size()); }
    TGUISettingHandlerModule* GetModule(int32_t Index) const;
    TGUISettingHandlerSetting* FindSetting(const std::function<bool(TGUISettingHandlerSetting*)>& Match) const;
    template <class T>
    T* FindSettingByClass() const
    {
        return static_cast<T*>(FindSetting([](TGUISettingHandlerSetting* S) { return dynamic_cast<T*>(S); }));
    }
    // Pages show no icon; then every page's rows resolve theirs.
    void LoadIcons(ISettingIconList& IconList);
    void ApplySettings();

    std::vector<std::unique_ptr<TGUISettingHandlerModule>> Pages;
    // Called by rows whose change acts at once (language, length unit).
    std::function<void(TGUISettingHandlerSetting* Sender)> OnSettingChanged;
};

template <class T>
T* TGUISettingHandlerSetting::FindRowInModel() const
{
    TGUISettingHandler* H = GetHandler();
    return H ? H->FindSettingByClass<T>() : nullptr;
}

// ---- value kinds: value text, editor and edit pair; the concrete row adds
// the caption, reads its setting in its constructor and writes it in
// ApplySettings ----

class TGUISettingHandlerSetting_Integer_Value : public TGUISettingHandlerSetting {
public:
    std::string GetValueText() override;
    TSettingEditKind GetEditKind() override { return ekIntValue; }
    void InitIntValueFieldEdit(TIntLiveChange& OnLiveChange, int32_t& AValue) override;
    void IntValueFieldEditResult(int32_t AValue) override { Value = AValue; }

    int32_t Value = 0;
};

class TGUISettingHandlerSetting_Integer_Percentage : public TGUISettingHandlerSetting_Integer_Value {
public:
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_general"; }
};

class TGUISettingHandlerSetting_String_Value : public TGUISettingHandlerSetting {
public:
    std::string GetValueText() override { return Value; }
    TSettingEditKind GetEditKind() override { return ekText; }
    void InitTextEditField(std::string& Text, char32_t& PasswordChar) override;
    void TextFieldEditResult(const std::string& Text) override { Value = Text; }

    std::string Value;
};

class TGUISettingHandlerSetting_Boolean_Value : public TGUISettingHandlerSetting {
public:
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_general"; }
    TSettingEditKind GetEditKind() override { return ekDropDown; }
    void InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                          TDropDownLiveChange& OnLiveChange) override;
    void DropDownEditResult(int32_t ItemIndex) override { Value = ItemIndex == 0; }

    bool Value = false;
};

class TGUISettingHandlerSetting_Float_Value : public TGUISettingHandlerSetting {
public:
    std::string GetValueText() override;
    TSettingEditKind GetEditKind() override { return ekFloatValue; }
    void InitFloatValueFieldEdit(TFloatLiveChange& OnLiveChange, float& AValue) override;
    void FloatValueFieldEditResult(float AValue) override { Value = AValue; }

    float Value = 0;
};

// Stores millimetres; shows and edits in the display unit of the moment.
class TGUISettingHandlerSetting_Length_Value : public TGUISettingHandlerSetting {
public:
    std::string GetValueText() override;
    TSettingEditKind GetEditKind() override { return ekFloatValue; }
    void InitFloatValueFieldEdit(TFloatLiveChange& OnLiveChange, float& AValue) override;
    void FloatValueFieldEditResult(float AValue) override;

    float Value = 0;
};

// ---- complete rows ----

// The colours of one category of the user settings' colour table.
class TGUISettingHandlerColorGroupSetting : public TGUISettingHandlerSetting {
public:
    explicit TGUISettingHandlerColorGroupSetting(TColorManagerCategory ACategory);
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_palette"; }

    TColorManagerCategory Category;
};

class TGUISettingHandlerColorSetting : public TGUISettingHandlerSetting {
public:
    explicit TGUISettingHandlerColorSetting(const std::string& AColorName);
    std::string GetCaption() override;
    // A swatch of the colour over the cell.
    void PaintValueCell(ISettingCanvas& Canvas, const TCellRect& CellRect) override;
    // The colour chooser; the chosen colour is pending until applied.
    void DoubleClick() override;
    void ApplySettings() override;

    std::string ColorName;
    uint32_t Color = 0;
};

// Every folder of the user settings' folder table.
class TGUISettingHandlerPathGroupSetting : public TGUISettingHandlerSetting {
public:
    TGUISettingHandlerPathGroupSetting();
    std::string GetCaption() override;
};

class TGUISettingHandlerPathSetting : public TGUISettingHandlerSetting {
public:
    explicit TGUISettingHandlerPathSetting(const std::string& APathName);
    std::string GetCaption() override;
    std::string GetValueText() override;
    TSettingEditKind GetEditKind() override { return ekPath; }
    void InitPathEditFieldEdit(std::string& APath) override { APath = Path; }
    // Takes the text; with Browse the folder chooser starts at it.
    void PathEditFieldEditResult(const std::string& APath, bool Browse) override;
    void ApplySettings() override;

    std::string PathName;
    std::string Path;
};

// A read-only row of two language texts.
class TGUISettingHandlerSetting_General : public TGUISettingHandlerSetting {
public:
    TGUISettingHandlerSetting_General(const std::string& ACaptionKey, const std::string& AValueKey,
                                      const std::string& AIconName);
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return IconName; }

    std::string CaptionKey;
    std::string ValueKey;
    std::string IconName;
};

// A read-only text with a button beside it.
class TGUISettingHandlerSetting_PrefixSuffix_Value : public TGUISettingHandlerSetting {
public:
    std::string GetValueText() override { return "Testprefix"; }
    TSettingEditKind GetEditKind() override { return ekCustomButtonEdit; }
    void InitCustomButtonEditField(std::string& Text, bool& Flag1, bool& Flag2) override;
    void CustomButtonEditFieldResult(bool Clicked) override;

    virtual std::string GetFieldText() = 0;
    virtual void ButtonClick() = 0;
};

// A button in the value cell.
class TGUISettingHandlerSetting_Button : public TGUISettingHandlerSetting {
public:
    TSettingEditKind GetEditKind() override { return ekCustomButton; }
    void InitCustomButtonField(std::string& Caption) override { Caption = GetButtonCaption(); }
    void CustomButtonFieldResult(bool Clicked) override;
    void DoubleClick() override { ButtonClick(); }
    // Writes nothing, not even for children.
    void ApplySettings() override {}

    virtual std::string GetButtonCaption() = 0;
    virtual void ButtonClick() = 0;
};

// ---- rows of the display page ----

// Written clamped to 0..100.
class TGUISettingHandlerSetting_BackgroundGradientStrength : public TGUISettingHandlerSetting_Integer_Percentage {
public:
    TGUISettingHandlerSetting_BackgroundGradientStrength();
    std::string GetCaption() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_UseEnhancedEngine : public TGUISettingHandlerSetting_Boolean_Value {
public:
    TGUISettingHandlerSetting_UseEnhancedEngine();
    std::string GetCaption() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_UseAdvancedLODMethod : public TGUISettingHandlerSetting {
public:
    TGUISettingHandlerSetting_UseAdvancedLODMethod();
    std::string GetCaption() override;
    std::string GetValueText() override;
    std::string GetIconName() override { return "option_general"; }
    TSettingEditKind GetEditKind() override { return ekDropDown; }
    void InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                          TDropDownLiveChange& OnLiveChange) override;
    void DropDownEditResult(int32_t ItemIndex) override { Value = ItemIndex == 1; }
    void ApplySettings() override;

    bool Value = true;
};

class TGUISettingHandlerCoordGroupSetting : public TGUISettingHandlerSetting {
public:
    std::string GetCaption() override;
    std::string GetIconName() override { return "option_coordinates"; }
};

class TGUISettingHandlerSetting_CoordSize : public TGUISettingHandlerSetting_Integer_Percentage {
public:
    TGUISettingHandlerSetting_CoordSize();
    std::string GetCaption() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_CoordShowPlanes : public TGUISettingHandlerSetting_Boolean_Value {
public:
    TGUISettingHandlerSetting_CoordShowPlanes();
    std::string GetCaption() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_CoordMinPlaneSize : public TGUISettingHandlerSetting_Integer_Percentage {
public:
    TGUISettingHandlerSetting_CoordMinPlaneSize();
    std::string GetCaption() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_CoordMaxPlaneSize : public TGUISettingHandlerSetting_Integer_Percentage {
public:
    TGUISettingHandlerSetting_CoordMaxPlaneSize();
    std::string GetCaption() override;
    void ApplySettings() override;
};

class TGUISettingHandlerSetting_CoordPlaneThickness : public TGUISettingHandlerSetting_Integer_Percentage {
public:
    TGUISettingHandlerSetting_CoordPlaneThickness();
    std::string GetCaption() override;
    void ApplySettings() override;
};
