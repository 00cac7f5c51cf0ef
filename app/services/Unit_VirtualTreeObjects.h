#pragma once
// The rows of the program's property trees (the settings dialog, the
// primitives' parameter tree). A row describes itself (caption, value text,
// font style, icon, disabled state), names the in-place editor of its value
// cell, fills that editor and takes its result back. Nothing here knows
// about settings: a row kind overrides only the edit pair of its editor.
//
// Texts are UTF-8 on both sides of an editor. The edit operations a row
// does not override raise Exception "abstract function (<name>)", the
// message the user then sees.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"

// Which in-place editor opens on a row's value cell.
enum TSettingEditKind : uint8_t {
    ekNone = 0,
    ekDropDown = 1,
    ekText = 2,
    ekHostName = 3,
    ekPlatformSize = 4,
    ekIntValue = 5,
    ekFloatValue = 6,
    ekVectorValue = 7,
    ekCustomButtonEdit = 8,
    ekCustomButton = 9,
    ekPath = 10,
};

// A cell's rectangle in the tree's coordinates; Right and Bottom are the
// first pixels outside it.
struct TCellRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

// What a row may draw on its value cell after the tree drew it. Colours
// are 0x00BBGGRR.
class ISettingCanvas {
public:
    virtual ~ISettingCanvas() = default;
    virtual void SetPenColor(uint32_t Color) = 0;
    virtual void SetBrushColor(uint32_t Color) = 0;
    // A rectangle filled with the brush and outlined with the pen, from
    // (X1, Y1) to (X2, Y2), the second corner outside it.
    virtual void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
};

// Called by an editor while the user changes the value, before the edit is
// accepted; empty means the row wants no such calls.
using TDropDownLiveChange = std::function<void(int32_t ItemIndex)>;
using TIntLiveChange = std::function<void(int32_t Value)>;
using TFloatLiveChange = std::function<void(float Value)>;

class TGUISettingHandlerTreeObject : public TObject {
public:
    TGUISettingHandlerTreeObject() = default;
    ~TGUISettingHandlerTreeObject() override = default;
    TGUISettingHandlerTreeObject(const TGUISettingHandlerTreeObject&) = delete;
    TGUISettingHandlerTreeObject& operator=(const TGUISettingHandlerTreeObject&) = delete;

    virtual std::string GetCaption() = 0;
    virtual std::string GetValueText() { return ""; }
    virtual bool IsBold() { return false; }
    virtual bool IsItalic() { return false; }
    virtual bool IsStrikeOut() { return false; }
    virtual bool IsDisabled() { return false; }
    // True: after this row was edited, every row is asked again whether it
    // is disabled.
    virtual bool AffectsOtherRows() { return false; }
    virtual std::string GetIconName() { return ""; }
    virtual int32_t GetImageIndex() { return ImageIndex; }
    // Milliseconds between selecting the row and opening its editor.
    virtual int32_t GetEditDelay() { return 10; }
    virtual void PaintValueCell(ISettingCanvas& /*Canvas*/, const TCellRect& /*CellRect*/) {}
    // A double click or Enter on the row.
    virtual void DoubleClick() {}
    virtual TSettingEditKind GetEditKind() { return ekNone; }

    virtual void InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                                  TDropDownLiveChange& OnLiveChange);
    virtual void DropDownEditResult(int32_t ItemIndex);
    virtual void InitTextEditField(std::string& Text, char32_t& PasswordChar);
    virtual void TextFieldEditResult(const std::string& Text);
    virtual void InitHostFieldEdit(std::string& Host, int32_t& Port);
    virtual void HostFieldEditResult(const std::string& Host, int32_t Port);
    virtual void InitPlatformSizeFieldEdit(float& X, float& Y, float& Z, bool& Flag);
    virtual void PlatformSizeFieldEditResult(bool Flag, float X, float Y, float Z);
    virtual void InitPathEditFieldEdit(std::string& Path);
    virtual void PathEditFieldEditResult(const std::string& Path, bool Browse);
    virtual void InitIntValueFieldEdit(TIntLiveChange& OnLiveChange, int32_t& Value);
    virtual void IntValueFieldEditResult(int32_t Value);
    virtual void InitFloatValueFieldEdit(TFloatLiveChange& OnLiveChange, float& Value);
    virtual void FloatValueFieldEditResult(float Value);
    virtual void InitVectorValueFieldEdit(double& X, double& Y, double& Z, TFloatLiveChange& OnLiveChangeX,
                                          TFloatLiveChange& OnLiveChangeY, TFloatLiveChange& OnLiveChangeZ);
    virtual void VectorValueFieldEditResult(double X, double Y, double Z);
    virtual void InitCustomButtonEditField(std::string& Text, bool& Flag1, bool& Flag2);
    virtual void CustomButtonEditFieldResult(bool Clicked);
    virtual void InitCustomButtonField(std::string& Caption);
    virtual void CustomButtonFieldResult(bool Clicked);

    // Index of the row's icon in the tree's icon list; -1 for none.
    int32_t ImageIndex = -1;
};
