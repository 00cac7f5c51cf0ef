#pragma once
// The rows of the primitives' parameter tree: each adapts one display item
// of the current primitive to the property tree's row interface, so the
// tree's in-place editors read and write the primitive's settings. Lengths,
// areas and volumes are shown and edited in the user's unit; the stored
// values stay in millimetres.

#include <QFont>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_VirtualTreeObjects.h"

class QPainter;
class QRect;
class TModuleEventHandler;
class TModuleIconList;
class TQGPrimitive_EntityDisplayItem;
class TQGPrimitive_Font;

// The display factor of a unit kind (0 length, 1 area, 2 volume); 1 for
// every other kind.
float PrimitiveUnitFactor(uint8_t UnitKind);
// The widget font of a primitive font and back.
QFont PrimitiveFontToQFont(const TQGPrimitive_Font& Font);
void QFontToPrimitiveFont(const QFont& Source, TQGPrimitive_Font& Font);

class TQGPrimitive_TreeObject_Base : public TGUISettingHandlerTreeObject {
public:
    // Events may be nullptr (the global bus is not assumed).
    TQGPrimitive_TreeObject_Base(TQGPrimitive_EntityDisplayItem* AItem, TModuleEventHandler* AEvents);

    std::string GetCaption() override;
    std::string GetHint() { return GetCaption(); }
    std::string GetValueText() override;
    bool IsBold() override;
    bool IsItalic() override;
    bool IsStrikeOut() override;
    bool IsDisabled() override;
    std::string GetIconName() override { return GetOptionKey(); }
    std::string GetOptionKey();
    // Drawing of the value cell on the tree's painter after the tree drew it;
    // the base hands the cell to PaintValueCell.
    virtual void PaintCell(QPainter& Painter, const QRect& Rect);
    // Marks the primitive changed when the item updates the mesh, then
    // queues "qg_primitives_update_mesh", "qg_primitives_update_virtualtree"
    // and "dorender".
    void ValueChanged();

    TQGPrimitive_EntityDisplayItem* GetItem() const { return Item; }

protected:
    TQGPrimitive_EntityDisplayItem* Item; // the primitive's, not owned
    TModuleEventHandler* Events;
};

class TQGPrimitive_TreeObject_Std : public TQGPrimitive_TreeObject_Base {
public:
    using TQGPrimitive_TreeObject_Base::TQGPrimitive_TreeObject_Base;

    TSettingEditKind GetEditKind() override;
    void InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                          TDropDownLiveChange& OnLiveChange) override;
    void DropDownEditResult(int32_t ItemIndex) override;
    void InitTextEditField(std::string& Text, char32_t& PasswordChar) override;
    void TextFieldEditResult(const std::string& Text) override;
    void InitPathEditFieldEdit(std::string& Path) override;
    void PathEditFieldEditResult(const std::string& Path, bool Browse) override;
    void InitIntValueFieldEdit(TIntLiveChange& OnLiveChange, int32_t& Value) override;
    void IntValueFieldEditResult(int32_t Value) override;
    void InitFloatValueFieldEdit(TFloatLiveChange& OnLiveChange, float& Value) override;
    void FloatValueFieldEditResult(float Value) override;
};

class TQGPrimitive_TreeObject_Color : public TQGPrimitive_TreeObject_Base {
public:
    using TQGPrimitive_TreeObject_Base::TQGPrimitive_TreeObject_Base;

    void PaintValueCell(ISettingCanvas& Canvas, const TCellRect& CellRect) override;
    // The colour dialog preset with the item's colour.
    void DoubleClick() override;
};

class TQGPrimitive_TreeObject_Font : public TQGPrimitive_TreeObject_Base {
public:
    using TQGPrimitive_TreeObject_Base::TQGPrimitive_TreeObject_Base;

    std::string GetValueText() override;
    void PaintCell(QPainter& Painter, const QRect& Rect) override;
    // The font dialog preset with the item's font.
    void DoubleClick() override;
};

class TQGPrimitive_TreeObjectHandler {
public:
    void Add(std::unique_ptr<TQGPrimitive_TreeObject_Base> Row) { FRows.push_back(std::move(Row)); }
    int32_t Count() const { return static_cast<int32_t>(FRows.size()); }
    TQGPrimitive_TreeObject_Base* Get(int32_t Index) const { return FRows.at(static_cast<size_t>(Index)).get(); }
    void Clear() { FRows.clear(); }
    // Each row's image index: its item's icon in the list (-1 without).
    void AssignIcons(TModuleIconList& IconList);

private:
    std::vector<std::unique_ptr<TQGPrimitive_TreeObject_Base>> FRows;
};

// The row class for a display item: the font row for font items, the colour
// row for integer items whose key contains "color", else the standard row.
std::unique_ptr<TQGPrimitive_TreeObject_Base> CreatePrimitiveTreeObject(TQGPrimitive_EntityDisplayItem* Item,
                                                                        TModuleEventHandler* Events);
