/*
 * Shows the result rows of the current part analysis option in a Qt list and leaves their look and
 * reactions to the row renderers. RefillList walks the option's handlers, numbers their results
 * and stores them in RowMap; the model holds empty items that merely give the list its row count.
 * The delegate asks RowMap for heights and has ListBox_PartAnalysisDrawItem paint through the
 * canvas adapter. A click goes to the renderer first and then to the module, which makes that
 * row's analysis current. RowMap borrows its pointers, so the list has to be refilled whenever
 * handlers are removed.
 */
#include "mesh/repair/analysis/qt/Unit_PartAnalysisFrame.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"
#include "mesh/repair/analysis/qt/Unit_QuarVixModule_PartAnalysis.h"

// ---- canvas ---------------------------------------------------------------------------

TQPainterAnalysisCanvas::TQPainterAnalysisCanvas(QPainter& APainter) : FPainter(APainter)
{
    // Both colours start from the painter's pen, so text or lines drawn before a colour is set
    // keep the painter's own colour. The pen's alpha is lost in the packed value.
    FFontColor = FromQColor(FPainter.pen().color());
    FPenColor = FFontColor;
}

// Red sits in the lowest byte: 0x336699 gives red 0x99, green 0x66 and blue 0x33. FromQColor packs
// the same way, so a colour survives the round trip apart from its alpha.
QColor TQPainterAnalysisCanvas::ToQColor(uint32_t Color)
{
    return QColor(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                  static_cast<int>((Color >> 16) & 0xFF));
}

uint32_t TQPainterAnalysisCanvas::FromQColor(const QColor& Color)
{
    return static_cast<uint32_t>(Color.red()) | (static_cast<uint32_t>(Color.green()) << 8) |
           (static_cast<uint32_t>(Color.blue()) << 16);
}

void TQPainterAnalysisCanvas::FillRect(const TAnalysisRect& Rect)
{
    // Right and Bottom lie just outside the rectangle, while a QRect built from two points
    // includes both. Left 0 and Right 10 thus fill columns 0 to 9.
    FPainter.fillRect(QRect(QPoint(Rect.Left, Rect.Top), QPoint(Rect.Right - 1, Rect.Bottom - 1)), FBrush);
}

void TQPainterAnalysisCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text)
{
    // QPainter has one pen for text and lines, so the colour is set right before drawing, here and
    // in Line; SetFontColor and SetPenColor merely store it.
    FPainter.setPen(ToQColor(FFontColor));
    const QFontMetrics m(FPainter.font());
    // Y is the top of the text but drawText takes the baseline: Y 20 with an ascent of 12 draws at
    // 32.
    FPainter.drawText(QPoint(X, Y + m.ascent()), QString::fromStdString(Text));
}

int32_t TQPainterAnalysisCanvas::TextWidth(const std::string& Text)
{
    return QFontMetrics(FPainter.font()).horizontalAdvance(QString::fromStdString(Text));
}

void TQPainterAnalysisCanvas::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2)
{
    FPainter.setPen(ToQColor(FPenColor));
    FPainter.drawLine(X1, Y1, X2, Y2);
}

void TQPainterAnalysisCanvas::SetFontColor(uint32_t Color)
{
    FFontColor = Color;
}

void TQPainterAnalysisCanvas::SetPenColor(uint32_t Color)
{
    FPenColor = Color;
}

int32_t TQPainterAnalysisCanvas::GetFontSize() const
{
    return FPainter.font().pointSize();
}

// A size of zero or less leaves the font as it is. That covers the -1 which GetFontSize returns
// for a font sized in pixels.
void TQPainterAnalysisCanvas::SetFontSize(int32_t Size)
{
    QFont f = FPainter.font();
    if (Size > 0) {
        f.setPointSize(Size);
    }
    FPainter.setFont(f);
}

uint32_t ContrastColor(uint32_t Color, uint32_t Highlight, uint32_t HighlightText)
{
    if (Color == Highlight) {
        return HighlightText;
    }
    // Plain sum of the three channels: 0x808080 gives 384 and gets white, 0x818080 gives 385 and
    // gets black.
    const uint32_t sum = (Color & 0xFF) + ((Color >> 8) & 0xFF) + ((Color >> 16) & 0xFF);
    return sum <= 384 ? 0xFFFFFF : 0x000000;
}

// ---- list delegate ------------------------------------------------------------------------

namespace {

// Looks up height and painting by row number in the frame. The base class's paint is not called,
// so background and text come from the frame alone.
class TRowDelegate : public QStyledItemDelegate {
public:
    explicit TRowDelegate(TPartAnalysisFrame* AFrame) : QStyledItemDelegate(AFrame), Frame(AFrame) {}
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        TPartAnalysis_GUIHandlerResult* r = Frame->GetRow(Index.row());
        return QSize(Option.rect.width(), r ? r->GetHeight() : 0);
    }
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        Frame->ListBox_PartAnalysisDrawItem(*Painter, Option.rect, Index.row(),
                                            (Option.state & QStyle::State_Selected) != 0);
    }

private:
    TPartAnalysisFrame* Frame;
};

// Packs the modifiers into one bit each, with the ss constants as bit positions, so that Shift and
// Alt held together set two bits.
uint32_t ShiftOf(Qt::KeyboardModifiers M)
{
    uint32_t s = 0;
    if (M & Qt::ShiftModifier) {
        s |= 1u << ssShift;
    }
    if (M & Qt::ControlModifier) {
        s |= 1u << ssCtrl;
    }
    if (M & Qt::AltModifier) {
        s |= 1u << ssAlt;
    }
    return s;
}

// Buttons other than right and middle count as left, extra mouse buttons included.
int32_t ButtonOf(Qt::MouseButton B)
{
    return B == Qt::RightButton ? mbRight : (B == Qt::MiddleButton ? mbMiddle : mbLeft);
}

} // namespace

// ---- frame -------------------------------------------------------------------------------

TPartAnalysisFrame::TPartAnalysisFrame(QWidget* Owner, TQuarVixModule_PartAnalysis* AModule)
    : QWidget(Owner), Module(AModule), List(new QListView(this)), Model(new QStandardItemModel(this))
{
    setObjectName("partanalysis");
    resize(301, 395);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(List);
    List->setObjectName("ListBox_PartAnalysis");
    List->setModel(Model);
    // The list does not take ownership of its delegate; the frame, passed as parent, deletes it.
    List->setItemDelegate(new TRowDelegate(this));
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows differ in height, so the view must ask the delegate for each one instead of reusing the
    // first answer.
    List->setUniformItemSizes(false);
    List->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A list view gets its mouse events on the viewport, so the filter has to sit there and not on
    // the list.
    List->viewport()->installEventFilter(this);
    connect(List, &QListView::clicked, this, [this](const QModelIndex&) { ListBox_PartAnalysisClick(); });
    connect(List, &QListView::doubleClicked, this, [this](const QModelIndex&) { ListBox_PartAnalysisDblClick(); });
    List->viewport()->update();
}

TPartAnalysisFrame::~TPartAnalysisFrame()
{
    // Keeps the module from using or deleting a frame that is gone. The module's destructor also
    // comes through here when it deletes the frame, while its members still exist.
    if (Module && Module->Frame == this) {
        Module->Frame = nullptr;
    }
}

void TPartAnalysisFrame::UpdateLanguage()
{
    List->viewport()->update();
}

// Null for a row that is not in the map. Callers rely on this for the -1 that GetSelectedRow
// returns when nothing is selected.
TPartAnalysis_GUIHandlerResult* TPartAnalysisFrame::GetRow(int32_t Index) const
{
    auto it = RowMap.find(Index);
    return it != RowMap.end() ? it->second : nullptr;
}

void TPartAnalysisFrame::RefillList()
{
    Model->clear();
    RowMap.clear();
    TModuleOption_PartAnalysis* o = Module ? Module->GetCurrentAnalysisOption() : nullptr;
    if (!o) {
        return;
    }
    for (const auto& [id, handler] : o->GetGUIHandlers()) {
        for (int32_t i = 0; i < handler->ResultCount(); ++i) {
            TPartAnalysis_GUIHandlerResult* r = handler->GetResult(i);
            // The map's size before the insertion is the next free row, which keeps map keys and
            // model rows equal: 0, 1, 2 and so on. The map entry goes in first, so a height asked
            // for once the model row appears finds its renderer.
            r->RowIndex = GetRowCount();
            RowMap[r->RowIndex] = r;
            Model->appendRow(new QStandardItem());
        }
    }
}

int32_t TPartAnalysisFrame::GetSelectedRow() const
{
    const QModelIndexList sel = List->selectionModel() ? List->selectionModel()->selectedIndexes() : QModelIndexList();
    return sel.isEmpty() ? -1 : sel.first().row();
}

// An index out of range keeps the present selection. Setting the current index emits no clicked
// signal, so a selection made from code does not run ListBox_PartAnalysisClick.
void TPartAnalysisFrame::SelectRow(int32_t Index)
{
    if (Index < 0 || Index >= Model->rowCount()) {
        return;
    }
    List->setCurrentIndex(Model->index(Index, 0));
}

// With nothing selected, row 0 stands in. The result is 0 when the list is empty, which equals the
// module's value for no current result.
int32_t TPartAnalysisFrame::SelectedAnalysisID() const
{
    TPartAnalysis_GUIHandlerResult* r = GetRow(GetSelectedRow() < 0 ? 0 : GetSelectedRow());
    return r && r->GetOwner() && r->GetOwner()->GetAnalysis() ? r->GetOwner()->GetAnalysis()->GetID() : 0;
}

// An analysis can own several rows. If the selected one already belongs to the current result it
// stays, otherwise the first matching row is chosen; without this test a click on a later row
// would jump back to the first.
void TPartAnalysisFrame::SelectCurrentResult()
{
    if (!Module || SelectedAnalysisID() == Module->CurrentResultID) {
        return;
    }
    for (const auto& [row, r] : RowMap) {
        if (r->GetOwner()->GetAnalysis()->GetID() == Module->CurrentResultID) {
            SelectRow(row);
            return;
        }
    }
}

void TPartAnalysisFrame::ListBox_PartAnalysisDrawItem(QPainter& Painter, const QRect& Rect, int32_t Row,
                                                      bool Selected)
{
    TPartAnalysis_GUIHandlerResult* r = GetRow(Row);
    if (!r) {
        return;
    }
    // The renderer changes pen and font through the canvas, and the view uses the same painter for
    // the next rows, so its state is put back afterwards.
    Painter.save();
    const QPalette& p = List->palette();
    TQPainterAnalysisCanvas canvas(Painter);
    if (Selected) {
        const uint32_t brush = TQPainterAnalysisCanvas::FromQColor(p.color(QPalette::Highlight));
        const uint32_t font = ContrastColor(brush, brush, TQPainterAnalysisCanvas::FromQColor(p.color(QPalette::HighlightedText)));
        canvas.SetBrushColor(p.color(QPalette::Highlight));
        canvas.SetFontColor(font);
        canvas.SetPenColor(font);
    } else {
        canvas.SetBrushColor(p.color(QPalette::Base));
        canvas.SetFontColor(TQPainterAnalysisCanvas::FromQColor(p.color(QPalette::Text)));
        canvas.SetPenColor(TQPainterAnalysisCanvas::FromQColor(p.color(QPalette::Text)));
    }
    // QRect's right and bottom are the last pixels inside, while the canvas expects the first ones
    // outside: a row at x 0 with width 100 has right() 99 and gets Right 100.
    TAnalysisRect rect{Rect.left(), Rect.top(), Rect.right() + 1, Rect.bottom() + 1};
    r->Draw(canvas, rect, List->viewport()->width() - 20);
    Painter.restore();
}

void TPartAnalysisFrame::ListBox_PartAnalysisClick()
{
    TPartAnalysis_GUIHandlerResult* r = GetRow(GetSelectedRow());
    if (r) {
        r->Click();
    }
    if (Module) {
        // The result is set before the redraw is fired, so the view already draws the new one. No
        // selected row sets 0. The renderer is read again after Click, so Click must not get its
        // own handler removed.
        Module->SetCurrentResult(r ? r->GetOwner()->GetAnalysis()->GetID() : 0);
        Module->GetEventHandler()->FireSimpleEvent("dorender");
    }
}

// Qt has already reported the first click of the pair, so ListBox_PartAnalysisClick has run before
// this.
void TPartAnalysisFrame::ListBox_PartAnalysisDblClick()
{
    TPartAnalysis_GUIHandlerResult* r = GetRow(GetSelectedRow());
    if (r) {
        r->DblClick();
    }
    if (Module) {
        Module->SetCurrentResult(r ? r->GetOwner()->GetAnalysis()->GetID() : 0);
        Module->GetEventHandler()->FireSimpleEvent("dorender");
    }
}

// Measured in viewport coordinates, so scrolling is included and the value is negative for a row
// partly above the view: top -10 and a pointer at 5 give 15 inside the row.
int32_t TPartAnalysisFrame::SelectedRowTop() const
{
    const int32_t row = GetSelectedRow();
    return row < 0 ? 0 : List->visualRect(Model->index(row, 0)).top();
}

// Mouse events go to the selected row, which need not be the one under the pointer. The Y passed
// on can therefore be negative or larger than the row's height; the same holds for release and
// move.
void TPartAnalysisFrame::ListBox_PartAnalysisMouseDown(int32_t Button, uint32_t Shift, int32_t X, int32_t Y)
{
    if (TPartAnalysis_GUIHandlerResult* r = GetRow(GetSelectedRow())) {
        r->MouseDown(Button, Shift, X, Y - SelectedRowTop());
    }
}

void TPartAnalysisFrame::ListBox_PartAnalysisMouseUp(int32_t Button, uint32_t Shift, int32_t X, int32_t Y)
{
    if (TPartAnalysis_GUIHandlerResult* r = GetRow(GetSelectedRow())) {
        r->MouseUp(Button, Shift, X, Y - SelectedRowTop());
    }
}

void TPartAnalysisFrame::ListBox_PartAnalysisMouseMove(uint32_t Shift, int32_t X, int32_t Y)
{
    if (TPartAnalysis_GUIHandlerResult* r = GetRow(GetSelectedRow())) {
        r->MouseMove(Shift, X, Y - SelectedRowTop());
    }
}

bool TPartAnalysisFrame::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == List->viewport()) {
        auto* m = dynamic_cast<QMouseEvent*>(Event);
        if (m) {
            const QPoint p = m->position().toPoint();
            const uint32_t shift = ShiftOf(m->modifiers());
            // A double click arrives as an event type of its own and matches none of these
            // branches; it reaches the renderer through the list's doubleClicked signal.
            if (Event->type() == QEvent::MouseButtonPress) {
                ListBox_PartAnalysisMouseDown(ButtonOf(m->button()), shift, p.x(), p.y());
            } else if (Event->type() == QEvent::MouseButtonRelease) {
                ListBox_PartAnalysisMouseUp(ButtonOf(m->button()), shift, p.x(), p.y());
            } else if (Event->type() == QEvent::MouseMove) {
                ListBox_PartAnalysisMouseMove(shift, p.x(), p.y());
            }
        }
    }
    // The event is passed on, not swallowed, so the list still selects rows and emits its click
    // signals.
    return QWidget::eventFilter(Watched, Event);
}
