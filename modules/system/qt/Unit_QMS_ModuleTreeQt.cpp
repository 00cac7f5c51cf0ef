/*
 * Shows the entries of a module tree handler in a Qt tree view and turns Qt's input back into
 * calls on those entries. The model keeps no copy of the tree: a valid index carries the entry's
 * own pointer, and rows, parents and check states are asked of the handler and its entries on
 * demand. The delegate lets the style draw first, then has the entry paint itself through the cell
 * painter. The view hangs hooks on the handler, so tree changes reach the model, while focus,
 * clicks, popups, hints and drags go from the view to the entry.
 */
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>

#include "app/services/qt/Unit_KeyboardShortcutsQt.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"
#include "modules/system/qt/Unit_QMS_WindowCallGuard.h"
#include "render/qt/Unit_OGLscreenWidget.h"

namespace {
QString Q(const std::string& S)
{
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}
QColor FromBGR(uint32_t C)
{
    // Red sits in the lowest byte: 0x0080FF gives red 255, green 128, blue 0.
    return QColor(C & 0xFF, C >> 8 & 0xFF, C >> 16 & 0xFF);
}
} // namespace

// ---- TQuarVixTreePainterQt ----

TQuarVixTreePainterQt::TQuarVixTreePainterQt(QPainter* APainter, const QRect& ACell, TModuleIconList* AIcons)
    : Painter(APainter), Cell(ACell), Icons(AIcons), TextColor(APainter->pen().color())
{
}

int32_t TQuarVixTreePainterQt::DrawIcon(const std::string& IconName, int32_t XOffset, uint32_t Colour,
                                        bool RightAligned, int32_t VerticalOffset)
{
    // QRect::right() is left + width - 1, so the added 1 gives the true edge; a right-aligned
    // XOffset counts inwards from there.
    int32_t X = RightAligned ? Cell.right() + 1 - XOffset - IconWidth : Cell.left() + XOffset;
    // Centres the 16 pixel icon: a cell of height 20 at top 40 gives Y = 42.
    int32_t Y = Cell.top() + (Cell.height() - 16) / 2 + VerticalOffset;
    // White stands for no background; the top byte is ignored in the test.
    if ((Colour & 0xFFFFFF) != 0xFFFFFF)
        Painter->fillRect(QRect(X, Y, 16, 16), FromBGR(Colour));
    QIcon I = ModuleIcon(Icons, IconName);
    if (!I.isNull())
        Painter->drawPixmap(X, Y, I.pixmap(16, 16));
    // The offset advances even when the icon is unknown, so whatever follows keeps its place.
    return XOffset + IconWidth;
}

int32_t TQuarVixTreePainterQt::DrawText(const std::string& Text, int32_t XOffset, bool Bold, int32_t RightMargin)
{
    QFont F = Painter->font();
    F.setBold(Bold);
    Painter->save();
    Painter->setFont(F);
    Painter->setPen(TextColor);
    // The width is held at 0 or more: a cell 50 wide with offset 40 and margin 20 would otherwise
    // give -10.
    QRect R(Cell.left() + XOffset, Cell.top(), std::max(0, Cell.width() - XOffset - RightMargin), Cell.height());
    QString S = Q(Text);
    QFontMetrics M(F);
    Painter->drawText(R, Qt::AlignVCenter | Qt::AlignLeft, M.elidedText(S, Qt::ElideRight, R.width()));
    Painter->restore();
    // The full text is measured, not the elided one, so in a narrow cell the returned offset can
    // lie beyond the cell.
    return XOffset + M.horizontalAdvance(S);
}

void TQuarVixTreePainterQt::SetTextColor(uint32_t Colour)
{
    TextColor = FromBGR(Colour);
}

// ---- TQuarVixTreeModel ----

TQuarVixTreeModel::TQuarVixTreeModel(TQuarVixModuleTreeHandler* AHandler, QObject* Parent)
    : QAbstractItemModel(Parent), FHandler(AHandler)
{
}

TQuarVixModuleTreeEntry* TQuarVixTreeModel::EntryOf(const QModelIndex& Index)
{
    return Index.isValid() ? static_cast<TQuarVixModuleTreeEntry*>(Index.internalPointer()) : nullptr;
}

QModelIndex TQuarVixTreeModel::index(int Row, int Column, const QModelIndex& Parent) const
{
    if (Column != 0 || Row < 0)
        return QModelIndex();
    TQuarVixModuleTreeEntry* P = EntryOf(Parent);
    // An index without an entry stands for the invisible root, whose children are the handler's
    // root entries.
    if (!P)
        return Row < FHandler->GetRootCount() ? createIndex(Row, 0, FHandler->GetRoot(Row)) : QModelIndex();
    if (!P->AllowsChildren() || Row >= P->GetChildCount())
        return QModelIndex();
    return createIndex(Row, 0, P->GetChild(Row));
}

QModelIndex TQuarVixTreeModel::parent(const QModelIndex& Child) const
{
    TQuarVixModuleTreeEntry* E = EntryOf(Child);
    if (!E || !E->GetParent())
        return QModelIndex();
    return IndexOf(E->GetParent());
}

QModelIndex TQuarVixTreeModel::IndexOf(TQuarVixModuleTreeEntry* Entry) const
{
    if (!Entry)
        return QModelIndex();
    // The row is looked up afresh on each call, as entries may have moved; an entry its parent or
    // the handler does not find gets an invalid index.
    int Row = Entry->GetParent() ? Entry->GetParent()->IndexOf(Entry) : FHandler->IndexOfRoot(Entry);
    return Row < 0 ? QModelIndex() : createIndex(Row, 0, Entry);
}

int TQuarVixTreeModel::rowCount(const QModelIndex& Parent) const
{
    TQuarVixModuleTreeEntry* P = EntryOf(Parent);
    if (!P)
        return Parent.isValid() ? 0 : FHandler->GetRootCount();
    return P->AllowsChildren() ? P->GetChildCount() : 0;
}

int TQuarVixTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TQuarVixTreeModel::data(const QModelIndex& Index, int Role) const
{
    TQuarVixModuleTreeEntry* E = EntryOf(Index);
    if (!E)
        return QVariant();
    // Only the check state is answered here. The style therefore finds no text to draw, and the
    // entry's own Paint fills the cell.
    if (Role == Qt::CheckStateRole && E->ShowCheckBox)
        return E->IsChecked ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

bool TQuarVixTreeModel::setData(const QModelIndex& Index, const QVariant& Value, int Role)
{
    TQuarVixModuleTreeEntry* E = EntryOf(Index);
    if (!E || Role != Qt::CheckStateRole || !E->ShowCheckBox)
        return false;
    // The change goes through the handler rather than straight into IsChecked; a value other than
    // Qt::Checked unchecks.
    FHandler->SetEntryChecked(E, Value.toInt() == Qt::Checked);
    emit dataChanged(Index, Index);
    return true;
}

Qt::ItemFlags TQuarVixTreeModel::flags(const QModelIndex& Index) const
{
    TQuarVixModuleTreeEntry* E = EntryOf(Index);
    if (!E)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags F = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (E->ShowCheckBox)
        F |= Qt::ItemIsUserCheckable;
    return F;
}

// The model has no data of its own to reload, so the empty pair is enough: it makes the views drop
// their old indexes, whose entry pointers may be gone. Expansion is lost with them, which is why
// the structure hook calls ExpandAll afterwards.
void TQuarVixTreeModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// ---- TQuarVixTreeDelegate ----

void TQuarVixTreeDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                 const QModelIndex& Index) const
{
    // Background, selection and check box as the style draws them.
    QStyledItemDelegate::paint(Painter, Option, Index);
    TQuarVixModuleTreeEntry* E = TQuarVixTreeModel::EntryOf(Index);
    if (!E)
        return;
    QRect Cell = Option.rect;
    // Moves the entry's cell to the right of the check box the style has drawn.
    if (E->ShowCheckBox)
        Cell.setLeft(Cell.left() + TQuarVixTreePainter::IconWidth + 2);
    Painter->save();
    Painter->setClipRect(Option.rect);
    TQuarVixTreePainterQt P(Painter, Cell, Icons);
    // Set before Paint, so that an entry calling SetTextColor still overrides the highlight
    // colour.
    if (Option.state & QStyle::State_Selected)
        P.TextColor = Option.palette.color(QPalette::HighlightedText);
    E->Paint(P);
    Painter->restore();
}

QSize TQuarVixTreeDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    QSize S = QStyledItemDelegate::sizeHint(Option, Index);
    return QSize(std::max(S.width(), 100), std::max(S.height(), 20));
}

// ---- TQuarVixTreeView ----

TQuarVixTreeView::TQuarVixTreeView(TQuarVixModuleTreeHandler* AHandler, TModuleIconList* AIcons, QWidget* Parent)
    : QTreeView(Parent), FHandler(AHandler), FModel(new TQuarVixTreeModel(AHandler, this))
{
    setModel(FModel);
    setItemDelegate(new TQuarVixTreeDelegate(AIcons, this));
    setHeaderHidden(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setMouseTracking(true);
    FHandler->OnStructureChanged = [this] {
        FModel->Reset();
        ExpandAll(nullptr);
    };
    FHandler->OnEntryChanged = [this](TQuarVixModuleTreeEntry* E) {
        QModelIndex I = FModel->IndexOf(E);
        if (I.isValid())
            emit FModel->dataChanged(I, I);
    };
    FHandler->OnExpand = [this](TQuarVixModuleTreeEntry* E) { expand(FModel->IndexOf(E)); };
    // Making the index current runs currentChanged, which reports the entry back to the handler as
    // the focused one.
    FHandler->OnSelectNode = [this](TQuarVixModuleTreeEntry* E) {
        QModelIndex I = FModel->IndexOf(E);
        clearSelection();
        scrollTo(I);
        setCurrentIndex(I);
    };
    // The current index holds a raw entry pointer, so it must be cleared before that entry goes.
    // Clearing it runs currentChanged with no entry, and the silent pair brackets that call.
    FHandler->OnBeforeRemove = [this](TQuarVixModuleTreeEntry* E) {
        if (TQuarVixTreeModel::EntryOf(currentIndex()) == E) {
            FHandler->BeginSilent();
            setCurrentIndex(QModelIndex());
            FHandler->EndSilent();
        }
    };
    FModel->Reset();
}

TQuarVixTreeView::~TQuarVixTreeView()
{
    // The hooks capture this view and must not outlive it. The handler has to be alive here, so
    // the view is destroyed first.
    FHandler->OnStructureChanged = nullptr;
    FHandler->OnEntryChanged = nullptr;
    FHandler->OnExpand = nullptr;
    FHandler->OnSelectNode = nullptr;
    FHandler->OnBeforeRemove = nullptr;
}

// Opens the entries marked Expanded, starting from the roots when Parent is nullptr. It descends
// into closed entries too, so their open descendants appear as soon as they are opened.
void TQuarVixTreeView::ExpandAll(TQuarVixModuleTreeEntry* Parent)
{
    int N = Parent ? (Parent->AllowsChildren() ? Parent->GetChildCount() : 0) : FHandler->GetRootCount();
    for (int I = 0; I < N; ++I) {
        TQuarVixModuleTreeEntry* E = Parent ? Parent->GetChild(I) : FHandler->GetRoot(I);
        if (E->Expanded)
            expand(FModel->IndexOf(E));
        ExpandAll(E);
    }
}

TQuarVixModuleTreeEntry* TQuarVixTreeView::EntryAt(const QPoint& ViewportPoint) const
{
    return TQuarVixTreeModel::EntryOf(indexAt(ViewportPoint));
}

void TQuarVixTreeView::currentChanged(const QModelIndex& Current, const QModelIndex& Previous)
{
    QTreeView::currentChanged(Current, Previous);
    FHandler->SetFocusedEntry(TQuarVixTreeModel::EntryOf(Current));
}

void TQuarVixTreeView::mousePressEvent(QMouseEvent* Event)
{
    // Kept for mouseDoubleClickEvent, which passes this position to the entry.
    FLastPress = Event->position().toPoint();
    if (TQuarVixModuleTreeEntry* E = EntryAt(FLastPress)) {
        TMouseButton B = Event->button() == Qt::RightButton ? mbRight
                         : Event->button() == Qt::MiddleButton ? mbMiddle
                                                               : mbLeft;
        QRect R = visualRect(FModel->IndexOf(E));
        // The entry gets the position relative to its cell: a press at x = 70 in a cell starting
        // at 40 arrives as 30. When it answers true, or raises, the tree does not see the press
        // and the selection stays.
        if (GuardWindowCall([&] { return E->MouseDown(B, FLastPress.x() - R.left(), FLastPress.y() - R.top()); },
                            true)) {
            Event->accept();
            return;
        }
    }
    QTreeView::mousePressEvent(Event);
}

void TQuarVixTreeView::mouseDoubleClickEvent(QMouseEvent* Event)
{
    if (TQuarVixModuleTreeEntry* E = EntryAt(Event->position().toPoint())) {
        QRect R = visualRect(FModel->IndexOf(E));
        // The result is not used: the tree's own double click handling follows even when the entry
        // raised.
        GuardWindowCall([&] { E->DoubleClick(FLastPress.x() - R.left(), FLastPress.y() - R.top()); });
    }
    QTreeView::mouseDoubleClickEvent(Event);
}

void TQuarVixTreeView::contextMenuEvent(QContextMenuEvent* Event)
{
    TQuarVixModuleTreeEntry* E = EntryAt(Event->pos());
    if (!E)
        return;
    TModuleMenuTree Menu("treepopup");
    E->BuildPopupMenu(Menu);
    if (Menu.GetRoot()->GetChildCount() == 0)
        return;
    if (OnShowPopup) {
        OnShowPopup(Menu, Event->globalPos());
        return;
    }
    QMenu M;
    // exec returns only when the popup closes, so these locals last long enough. The view is
    // declared last and so is destroyed before the QMenu and the tree it refers to.
    TModuleMenuView View(&Menu, nullptr, false);
    View.AttachMenu(&M);
    M.exec(Event->globalPos());
}

bool TQuarVixTreeView::PassKey(QKeyEvent* Event, bool Down)
{
    return PassOGLscreenKey(*Event, Down, QtModifiersToShiftState(Event->modifiers()), Down ? OnKeyDown : OnKeyUp);
}

void TQuarVixTreeView::keyPressEvent(QKeyEvent* Event)
{
    if (PassKey(Event, true))
        Event->accept();
    else
        QTreeView::keyPressEvent(Event);
}

void TQuarVixTreeView::keyReleaseEvent(QKeyEvent* Event)
{
    if (PassKey(Event, false))
        Event->accept();
    else
        QTreeView::keyReleaseEvent(Event);
}

bool TQuarVixTreeView::viewportEvent(QEvent* Event)
{
    if (Event->type() == QEvent::ToolTip) {
        auto* H = static_cast<QHelpEvent*>(Event);
        if (TQuarVixModuleTreeEntry* E = EntryAt(H->pos())) {
            std::string Text;
            // The entry gets the x offset within its cell, so the hint can differ along the row.
            E->GetHint(H->pos().x() - visualRect(FModel->IndexOf(E)).left(), Text);
            if (!Text.empty())
                QToolTip::showText(H->globalPos(), Q(Text), this);
            else
                QToolTip::hideText();
        }
        return true;
    }
    return QTreeView::viewportEvent(Event);
}

void TQuarVixTreeView::resizeEvent(QResizeEvent* Event)
{
    QTreeView::resizeEvent(Event);
    // Read after the base class has laid out the viewport, whose width leaves out a visible scroll
    // bar.
    FHandler->ClientWidth = viewport()->width();
}

bool TQuarVixTreeView::BeginDragFrom(TQuarVixModuleTreeEntry* Entry)
{
    // A new drag replaces whatever an earlier one left; FDrag stays set only when the entry
    // supplied at least one item.
    FDrag = std::make_unique<TDragDropHandler>();
    if (!Entry || !Entry->StartDrag(*FDrag) || FDrag->GetItemCount() == 0) {
        FDrag.reset();
        return false;
    }
    return true;
}

void TQuarVixTreeView::startDrag(Qt::DropActions)
{
    if (!BeginDragFrom(TQuarVixTreeModel::EntryOf(currentIndex())))
        return;
    auto* D = new QDrag(this);
    auto* M = new QMimeData;
    // The payload is empty and only marks the drag as one of the tree; the items themselves stay
    // in FDrag.
    M->setData(cQuarVixTreeDragMime, QByteArray());
    D->setMimeData(M);
    // Blocks until the drag ends, with dropEvent running inside it. The reset below then frees the
    // items of a drag that was not dropped here.
    D->exec(Qt::MoveAction);
    FDrag.reset();
}

void TQuarVixTreeView::dragEnterEvent(QDragEnterEvent* Event)
{
    // FDrag is set only in the view that began the drag, so one from another view is refused even
    // if the mime type matches.
    if (FDrag && Event->mimeData()->hasFormat(cQuarVixTreeDragMime))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TQuarVixTreeView::dragMoveEvent(QDragMoveEvent* Event)
{
    TQuarVixModuleTreeEntry* E = EntryAt(Event->position().toPoint());
    if (FDrag && E && E->AcceptsDrop(*FDrag))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TQuarVixTreeView::dropEvent(QDropEvent* Event)
{
    TQuarVixModuleTreeEntry* E = EntryAt(Event->position().toPoint());
    if (FDrag && E && E->AcceptsDrop(*FDrag)) {
        Event->acceptProposedAction();
        // Taking the items out first means CurrentDrag() is already nullptr while DropItems runs,
        // and they are freed on return even if it raises.
        std::unique_ptr<TDragDropHandler> Drag = std::move(FDrag);
        E->DropItems(*Drag);
    } else
        Event->ignore();
}
