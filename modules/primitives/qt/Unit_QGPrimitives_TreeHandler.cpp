/*
 * Rows turn a display item into cell text and editor input, and turn the edited result back into
 * the item's value. Each editor method casts the item to the concrete type it handles and passes
 * other types to the inherited method or gives up. A committed edit ends in ValueChanged, which
 * marks the primitive and queues the events, so no row builds a mesh itself. Float editors divide
 * by the unit factor when they open and multiply by it when they store. CreatePrimitiveTreeObject
 * chooses the row class, and the handler keeps the finished rows.
 */
#include "modules/primitives/qt/Unit_QGPrimitives_TreeHandler.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QPainter>
#include <QRect>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Has to stay in step with PrimitiveUnitFactor: GetValueText takes the number from one and the
// label from the other, so a kind known to only one of them would show a number under the wrong
// unit.
std::string UnitLabel(uint8_t UnitKind)
{
    switch (UnitKind) {
    case 0: return GetLengthUnitText();
    case 1: return GetAreaUnitText();
    case 2: return GetVolumeUnitText();
    default: return "";
    }
}

// The number of an integer or float item as a double; false for other items.
bool NumberOf(TQGPrimitive_EntityDisplayItem* Item, double& Value)
{
    // Value is written only on a match, so the caller's preset survives a false result.
    if (auto* F = dynamic_cast<TQGPrimitive_EntityDisplayItem_Float*>(Item)) {
        Value = F->GetValue();
        return true;
    }
    if (auto* I = dynamic_cast<TQGPrimitive_EntityDisplayItem_Integer*>(Item)) {
        Value = I->GetValue();
        return true;
    }
    return false;
}

} // namespace

// The stored value divided by this factor is the shown number, and the shown number times it is
// the stored one. With a factor of 10 a stored 25 shows as 2.5. The default of 1 lets callers
// convert without testing the kind first.
float PrimitiveUnitFactor(uint8_t UnitKind)
{
    switch (UnitKind) {
    case 0: return LengthUnitFactor;
    case 1: return AreaUnitFactor;
    case 2: return VolumeUnitFactor;
    default: return 1.0f;
    }
}

QFont PrimitiveFontToQFont(const TQGPrimitive_Font& Font)
{
    const TQGPrimitive_FontDescription& D = Font.GetDescription();
    QFont F(Q(D.FaceName));
    // Qt accepts only point sizes above zero, so a font without one keeps the default size of the
    // new QFont.
    if (Font.GetSize() > 0)
        F.setPointSize(Font.GetSize());
    F.setBold((D.Style & QGPrimitiveFontBold) != 0);
    F.setItalic((D.Style & QGPrimitiveFontItalic) != 0);
    F.setUnderline((D.Style & QGPrimitiveFontUnderline) != 0);
    F.setStrikeOut((D.Style & QGPrimitiveFontStrikeOut) != 0);
    return F;
}

void QFontToPrimitiveFont(const QFont& Source, TQGPrimitive_Font& Font)
{
    // Starts from the present description so that fields other than the face name and the style
    // keep their values.
    TQGPrimitive_FontDescription D = Font.GetDescription();
    // The description record holds at most 31 characters of the face name.
    D.FaceName = Source.family().left(31).toStdString();
    // The style is rebuilt from the four attributes instead of being merged, so one that was
    // switched off in the dialog is cleared here.
    D.Style = (Source.bold() ? QGPrimitiveFontBold : 0u) | (Source.italic() ? QGPrimitiveFontItalic : 0u) |
              (Source.underline() ? QGPrimitiveFontUnderline : 0u) |
              (Source.strikeOut() ? QGPrimitiveFontStrikeOut : 0u);
    Font.SetDescription(D);
    // pointSize() is -1 for a font whose size was given in pixels; the old size stays then.
    if (Source.pointSize() > 0)
        Font.SetSize(Source.pointSize());
}

// ---- base row ------------------------------------------------------------------------

TQGPrimitive_TreeObject_Base::TQGPrimitive_TreeObject_Base(TQGPrimitive_EntityDisplayItem* AItem,
                                                           TModuleEventHandler* AEvents)
    : Item(AItem), Events(AEvents)
{
}

std::string TQGPrimitive_TreeObject_Base::GetCaption() { return ::GetText(Item->GetCaptionKey()); }

std::string TQGPrimitive_TreeObject_Base::GetValueText()
{
    const TQGPrimitive_EntityDisplayItem_Settings O = Item->GetOptions();
    double V = 0.0;
    // An item that is no number falls through to the cases below, even when its unit kind is 0 to
    // 2.
    if (O.UnitKind <= 2 && NumberOf(Item, V)) {
        // The format is built in two passes. With 2 decimals the inner call gives ".2f", which
        // makes "%.2f %s", and the second pass fills in number and label. The first percent sign
        // stays outside the inner call, which would otherwise read it as a conversion of its own.
        const std::string Fmt = "%" + Format(".%df", O.Decimals) + " %s";
        return Format(Fmt, V / PrimitiveUnitFactor(O.UnitKind), UnitLabel(O.UnitKind));
    }
    // For these two kinds the item supplies both the text and the unit, and no factor is applied.
    if (O.UnitKind == 3 || O.UnitKind == 4)
        return Item->GetValueText() + " " + Item->GetUnitText();
    // The item holds an index, and the text behind it is a key that still has to be looked up.
    // InitDropDownEdit does the same, so the cell and the opened list read alike.
    if (auto* L = dynamic_cast<TQGPrimitive_EntityDisplayItem_StringList*>(Item))
        return ::GetText(L->GetItemText(L->GetValue()));
    return Item->GetValueText();
}

// CaptionStyle is a bit mask, so styles combine: 3 gives a bold italic caption.
bool TQGPrimitive_TreeObject_Base::IsBold() { return (Item->GetOptions().CaptionStyle & 1u) != 0; }
bool TQGPrimitive_TreeObject_Base::IsItalic() { return (Item->GetOptions().CaptionStyle & 2u) != 0; }
bool TQGPrimitive_TreeObject_Base::IsStrikeOut() { return (Item->GetOptions().CaptionStyle & 8u) != 0; }
bool TQGPrimitive_TreeObject_Base::IsDisabled() { return !Item->GetOptions().Enabled; }
std::string TQGPrimitive_TreeObject_Base::GetOptionKey() { return Item->GetOptionKey(); }

namespace {
// Lets PaintValueCell draw through the canvas interface without knowing the painter. It holds only
// a reference, so it must not outlive the painter; PaintCell creates one on the stack for each
// cell.
class TPainterCanvas : public ISettingCanvas {
public:
    explicit TPainterCanvas(QPainter& APainter) : Painter(APainter) {}
    static QColor ColorOf(uint32_t C)
    {
        // Red sits in the lowest byte, then green, then blue: 0x0000FF is pure red and 0xFF0000
        // pure blue. The top byte is ignored.
        return QColor(static_cast<int>(C & 0xFF), static_cast<int>((C >> 8) & 0xFF), static_cast<int>((C >> 16) & 0xFF));
    }
    void SetPenColor(uint32_t Color) override { Painter.setPen(ColorOf(Color)); }
    void SetBrushColor(uint32_t Color) override { Painter.setBrush(ColorOf(Color)); }
    void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override
    {
        // The right and bottom edges are exclusive, whereas drawRect with a one pixel pen covers
        // one pixel more than the size it is given. For X1 = 2 and X2 = 10 the width passed is 7
        // and columns 2 to 9 are painted. An empty or inverted rectangle draws nothing.
        if (X2 <= X1 || Y2 <= Y1)
            return;
        Painter.drawRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
    }
    QPainter& Painter;
};
} // namespace

void TQGPrimitive_TreeObject_Base::PaintCell(QPainter& Painter, const QRect& Rect)
{
    TPainterCanvas Canvas(Painter);
    // QRect::right() and bottom() name the last pixel inside, but the cell rectangle wants
    // exclusive edges. Left 10 and width 50 must give 60, where right() would return 59.
    PaintValueCell(Canvas, TCellRect{Rect.left(), Rect.top(), Rect.left() + Rect.width(), Rect.top() + Rect.height()});
}

void TQGPrimitive_TreeObject_Base::ValueChanged()
{
    // The mark has to be set before the events go out, since the module's UpdateMesh rebuilds only
    // a primitive that changed. An item that does not affect the mesh still refreshes the tree and
    // the view.
    if (Item->GetOptions().UpdatesMesh && Item->GetEntity())
        Item->GetEntity()->Changed = true;
    if (!Events)
        return;
    Events->QueueSimpleEvent("qg_primitives_update_mesh");
    Events->QueueSimpleEvent("qg_primitives_update_virtualtree");
    Events->QueueSimpleEvent("dorender");
}

// ---- standard row ----------------------------------------------------------------------

TSettingEditKind TQGPrimitive_TreeObject_Std::GetEditKind()
{
    // A kind returned here needs an Init and Result pair below that accepts the same item type.
    // Path and file items share one editor and are told apart there.
    switch (Item->GetKind()) {
    case QGPrimitiveKindInteger: return ekIntValue;
    case QGPrimitiveKindText: return ekText;
    case QGPrimitiveKindFloat: return ekFloatValue;
    case QGPrimitiveKindStringList: return ekDropDown;
    case QGPrimitiveKindPath:
    case QGPrimitiveKindFile: return ekPath;
    default: return ekNone;
    }
}

void TQGPrimitive_TreeObject_Std::InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                                                   TDropDownLiveChange& OnLiveChange)
{
    auto* L = dynamic_cast<TQGPrimitive_EntityDisplayItem_StringList*>(Item);
    if (!L)
        return TGUISettingHandlerTreeObject::InitDropDownEdit(Items, ItemIndex, OnLiveChange);
    // The entries keep the item's own order, so a list position equals the stored index and
    // DropDownEditResult can save it without a lookup. Sorting the translated texts would break
    // that.
    Items.clear();
    for (int32_t i = 0; i < L->GetItemCount(); ++i)
        Items.push_back(::GetText(L->GetItemText(i)));
    ItemIndex = L->GetValue();
}

void TQGPrimitive_TreeObject_Std::DropDownEditResult(int32_t ItemIndex)
{
    auto* L = dynamic_cast<TQGPrimitive_EntityDisplayItem_StringList*>(Item);
    if (!L)
        return TGUISettingHandlerTreeObject::DropDownEditResult(ItemIndex);
    // A negative index means no selection and leaves the value alone.
    if (ItemIndex >= 0 && ItemIndex != L->GetValue())
        L->SetValue(ItemIndex);
    ValueChanged();
}

void TQGPrimitive_TreeObject_Std::InitTextEditField(std::string& Text, char32_t& PasswordChar)
{
    auto* T = dynamic_cast<TQGPrimitive_EntityDisplayItem_Text*>(Item);
    if (!T)
        return TGUISettingHandlerTreeObject::InitTextEditField(Text, PasswordChar);
    Text = T->GetValue();
    PasswordChar = 0;
}

void TQGPrimitive_TreeObject_Std::TextFieldEditResult(const std::string& Text)
{
    auto* T = dynamic_cast<TQGPrimitive_EntityDisplayItem_Text*>(Item);
    if (!T)
        return TGUISettingHandlerTreeObject::TextFieldEditResult(Text);
    if (Text != T->GetValue())
        T->SetValue(Text);
    // Runs even when the text stayed the same, so confirming an edit queues the updates in either
    // case.
    ValueChanged();
}

void TQGPrimitive_TreeObject_Std::InitPathEditFieldEdit(std::string& Path)
{
    if (auto* P = dynamic_cast<TQGPrimitive_EntityDisplayItem_Path*>(Item))
        Path = P->GetValue();
    else if (auto* F = dynamic_cast<TQGPrimitive_EntityDisplayItem_File*>(Item))
        Path = F->GetValue();
    else
        TGUISettingHandlerTreeObject::InitPathEditFieldEdit(Path);
}

void TQGPrimitive_TreeObject_Std::PathEditFieldEditResult(const std::string& Path, bool Browse)
{
    // A path item takes the given text whatever Browse says; only a file item opens a dialog.
    if (auto* P = dynamic_cast<TQGPrimitive_EntityDisplayItem_Path*>(Item)) {
        if (Path != P->GetValue())
            P->SetValue(Path);
        ValueChanged();
        return;
    }
    auto* F = dynamic_cast<TQGPrimitive_EntityDisplayItem_File*>(Item);
    if (!F)
        return TGUISettingHandlerTreeObject::PathEditFieldEditResult(Path, Browse);
    std::string Chosen = Path;
    if (Browse) {
        const std::string Title = GetCaption();
        // A set hook stands in for the dialog and receives the filter in its raw form. A refusal
        // or an empty name list counts as a cancel and returns before ValueChanged; of several
        // names the first is used.
        if (DialogTestHooks().OpenFiles) {
            std::vector<std::string> Names;
            if (!DialogTestHooks().OpenFiles(Title, F->GetFilter(), Names) || Names.empty())
                return;
            Chosen = Names.front();
        } else {
            // The filter's pairs "description|mask" become Qt's "description (mask)".
            QStringList Parts = Q(F->GetFilter()).split('|');
            QStringList Filters;
            // Qt separates masks by blanks and filters by ";;", so "Images|*.png;*.bmp" becomes
            // "Images (*.png *.bmp)". The bound i + 1 drops a description that has no mask after
            // it.
            for (int i = 0; i + 1 < Parts.size(); i += 2)
                Filters << Parts[i] + " (" + QString(Parts[i + 1]).replace(';', ' ') + ")";
            const QString Name = QFileDialog::getOpenFileName(QApplication::activeWindow(), Q(Title),
                                                              Q(F->GetValue()), Filters.join(";;"));
            if (Name.isEmpty())
                return;
            Chosen = Name.toStdString();
        }
    }
    if (Chosen != F->GetValue())
        F->SetValue(Chosen);
    ValueChanged();
}

void TQGPrimitive_TreeObject_Std::InitIntValueFieldEdit(TIntLiveChange& OnLiveChange, int32_t& Value)
{
    auto* I = dynamic_cast<TQGPrimitive_EntityDisplayItem_Integer*>(Item);
    if (!I)
        return TGUISettingHandlerTreeObject::InitIntValueFieldEdit(OnLiveChange, Value);
    Value = I->GetValue();
}

void TQGPrimitive_TreeObject_Std::IntValueFieldEditResult(int32_t Value)
{
    auto* I = dynamic_cast<TQGPrimitive_EntityDisplayItem_Integer*>(Item);
    if (!I)
        return TGUISettingHandlerTreeObject::IntValueFieldEditResult(Value);
    if (Value != I->GetValue())
        I->SetValue(Value);
    ValueChanged();
}

void TQGPrimitive_TreeObject_Std::InitFloatValueFieldEdit(TFloatLiveChange& OnLiveChange, float& Value)
{
    auto* F = dynamic_cast<TQGPrimitive_EntityDisplayItem_Float*>(Item);
    if (!F)
        return TGUISettingHandlerTreeObject::InitFloatValueFieldEdit(OnLiveChange, Value);
    // Applies the same division as GetValueText, so the editor opens in the unit the cell shows,
    // but without rounding to the item's decimals.
    Value = F->GetValue() / PrimitiveUnitFactor(Item->GetOptions().UnitKind);
}

void TQGPrimitive_TreeObject_Std::FloatValueFieldEditResult(float Value)
{
    auto* F = dynamic_cast<TQGPrimitive_EntityDisplayItem_Float*>(Item);
    if (!F)
        return TGUISettingHandlerTreeObject::FloatValueFieldEditResult(Value);
    // Converts before comparing because the item holds the stored unit: 2.5 typed at a factor of
    // 10 is compared and saved as 25.
    const float Stored = Value * PrimitiveUnitFactor(Item->GetOptions().UnitKind);
    if (Stored != F->GetValue())
        F->SetValue(Stored);
    ValueChanged();
}

// ---- colour row --------------------------------------------------------------------------

void TQGPrimitive_TreeObject_Color::PaintValueCell(ISettingCanvas& Canvas, const TCellRect& CellRect)
{
    auto* I = dynamic_cast<TQGPrimitive_EntityDisplayItem_Integer*>(Item);
    if (!I)
        return;
    // The mask keeps the three colour bytes, so a stored -1 paints as white.
    const uint32_t C = static_cast<uint32_t>(I->GetValue()) & 0xFFFFFFu;
    Canvas.SetPenColor(0);
    Canvas.SetBrushColor(C);
    // The swatch leaves 2 pixels free on three sides and 16 on the right: a cell from 100 to 200
    // is filled from 102 to 184. A cell 18 pixels wide or less gives an empty rectangle, which
    // TPainterCanvas skips.
    Canvas.Rectangle(CellRect.Left + 2, CellRect.Top + 2, CellRect.Right - 16, CellRect.Bottom - 2);
}

void TQGPrimitive_TreeObject_Color::DoubleClick()
{
    auto* I = dynamic_cast<TQGPrimitive_EntityDisplayItem_Integer*>(Item);
    if (!I)
        return;
    uint32_t C = static_cast<uint32_t>(I->GetValue()) & 0xFFFFFFu;
    // C carries the preset in and the choice out. A cancel returns before SetValue, so the
    // primitive is not marked and no event is queued.
    if (!ExecColorDialog(C))
        return;
    I->SetValue(static_cast<int32_t>(C & 0xFFFFFFu));
    ValueChanged();
}

// ---- font row ----------------------------------------------------------------------------

std::string TQGPrimitive_TreeObject_Font::GetValueText()
{
    // Shows the face name in place of the item's own value text; without a font the cell text is
    // empty.
    auto* F = dynamic_cast<TQGPrimitive_EntityDisplayItem_Font*>(Item);
    TQGPrimitive_Font* Font = F ? F->GetFont() : nullptr;
    return Font ? Font->GetDescription().FaceName : std::string();
}

void TQGPrimitive_TreeObject_Font::PaintCell(QPainter& Painter, const QRect& Rect)
{
    auto* F = dynamic_cast<TQGPrimitive_EntityDisplayItem_Font*>(Item);
    TQGPrimitive_Font* Font = F ? F->GetFont() : nullptr;
    if (!Font)
        return;
    const QRect Inner = Rect.adjusted(5, 2, -5, -2);
    // The tree has already drawn the cell, so its text is wiped first; otherwise the name in its
    // own font would lie over the earlier one.
    Painter.fillRect(Rect, Painter.background());
    Painter.setFont(PrimitiveFontToQFont(*Font));
    Painter.drawText(Inner, Qt::AlignLeft | Qt::AlignVCenter, Q(Font->GetDescription().FaceName));
}

void TQGPrimitive_TreeObject_Font::DoubleClick()
{
    auto* F = dynamic_cast<TQGPrimitive_EntityDisplayItem_Font*>(Item);
    TQGPrimitive_Font* Font = F ? F->GetFont() : nullptr;
    if (!Font)
        return;
    bool Ok = false;
    const QFont Chosen = QFontDialog::getFont(&Ok, PrimitiveFontToQFont(*Font), QApplication::activeWindow());
    // On a cancel getFont returns the preset font, so this flag is the only way to tell it from a
    // confirmed choice.
    if (!Ok)
        return;
    // The change is made on a copy, and the item receives it through SetFont. The copy must begin
    // as the old font because QFontToPrimitiveFont leaves some fields, and a size it cannot read,
    // as they were.
    TQGPrimitive_Font New;
    New.Assign(*Font);
    QFontToPrimitiveFont(Chosen, New);
    F->SetFont(&New);
    ValueChanged();
}

// ---- handler -------------------------------------------------------------------------------

void TQGPrimitive_TreeObjectHandler::AssignIcons(TModuleIconList& IconList)
{
    // Covers just the rows present now, so it has to run after Add has filled the list, and again
    // after a refill.
    for (auto& R : FRows)
        R->ImageIndex = R->GetItem()->GetIconIndex(IconList);
}

std::unique_ptr<TQGPrimitive_TreeObject_Base> CreatePrimitiveTreeObject(TQGPrimitive_EntityDisplayItem* Item,
                                                                        TModuleEventHandler* Events)
{
    if (Item->GetKind() == QGPrimitiveKindFont)
        return std::make_unique<TQGPrimitive_TreeObject_Font>(Item, Events);
    // The search matches anywhere in the key and minds upper and lower case: an integer item keyed
    // "facecolor" gets the colour row, while "FaceColor" gets the plain number editor.
    if (Item->GetKind() == QGPrimitiveKindInteger && Item->GetKey().find("color") != std::string::npos)
        return std::make_unique<TQGPrimitive_TreeObject_Color>(Item, Events);
    return std::make_unique<TQGPrimitive_TreeObject_Std>(Item, Events);
}
