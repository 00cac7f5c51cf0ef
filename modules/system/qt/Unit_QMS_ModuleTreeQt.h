#pragma once
// The module tree on the widget set: a tree view over a model of the
// handler's entries, whose delegate lets each entry paint its cell through a
// painter, and which hands focus changes, clicks, double clicks, check
// boxes, popups, hints and drag and drop to the entries.

#include <QAbstractItemModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>

#include "modules/system/Unit_QMS_DragDrop.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_ModuleTree.h"

// The painter of one cell on a QPainter.
class TQuarVixTreePainterQt : public TQuarVixTreePainter {
public:
    TQuarVixTreePainterQt(QPainter* APainter, const QRect& ACell, TModuleIconList* AIcons);

    int32_t DrawIcon(const std::string& IconName, int32_t XOffset, uint32_t Colour, bool RightAligned,
                     int32_t VerticalOffset = 0) override;
    int32_t DrawText(const std::string& Text, int32_t XOffset, bool Bold, int32_t RightMargin = 0) override;
    void SetTextColor(uint32_t Colour) override;
    int32_t GetCellWidth() const override { return Cell.width(); }

    QPainter* Painter;
    QRect Cell;
    TModuleIconList* Icons;
    QColor TextColor;
};

class TQuarVixTreeModel : public QAbstractItemModel {
public:
    explicit TQuarVixTreeModel(TQuarVixModuleTreeHandler* AHandler, QObject* Parent = nullptr);

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& Child) const override;
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    QModelIndex IndexOf(TQuarVixModuleTreeEntry* Entry) const;
    static TQuarVixModuleTreeEntry* EntryOf(const QModelIndex& Index);
    void Reset();

private:
    TQuarVixModuleTreeHandler* FHandler;
};

class TQuarVixTreeDelegate : public QStyledItemDelegate {
public:
    TQuarVixTreeDelegate(TModuleIconList* AIcons, QObject* Parent) : QStyledItemDelegate(Parent), Icons(AIcons) {}
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

    TModuleIconList* Icons;
};

// The tree view of a handler; it sets the handler's view hooks.
class TQuarVixTreeView : public QTreeView {
public:
    TQuarVixTreeView(TQuarVixModuleTreeHandler* AHandler, TModuleIconList* AIcons, QWidget* Parent = nullptr);
    ~TQuarVixTreeView() override;

    TQuarVixTreeModel* Model() const { return FModel; }
    TQuarVixModuleTreeEntry* EntryAt(const QPoint& ViewportPoint) const;

    // The drag of the items the entry gives (StartDrag); false when it gives
    // none. The handler holds them until the drop or the end of the drag.
    bool BeginDragFrom(TQuarVixModuleTreeEntry* Entry);
    TDragDropHandler* CurrentDrag() const { return FDrag.get(); }
    // Shows the popup the entry fills; the hook shows it (tests take it).
    std::function<void(TModuleMenuTree& Menu, const QPoint& GlobalPos)> OnShowPopup;
    // Keys pressed and released in the tree go here first, as the key
    // codes the modules take from the 3D view (OGLscreenKeyCode) with the
    // shift state, so the window can hand them to the current module. A
    // hook that answers true, or sets Key to 0, takes the key and the tree
    // does nothing with it (arrows then do not move the focus); otherwise
    // the tree handles it as usual. Keys without a code and repeated key
    // releases are not passed on.
    std::function<bool(int32_t& Key, TShiftState Shift)> OnKeyDown;
    std::function<bool(int32_t& Key, TShiftState Shift)> OnKeyUp;

protected:
    void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void startDrag(Qt::DropActions Actions) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    void ExpandAll(TQuarVixModuleTreeEntry* Parent);
    // True when a key hook took the key.
    bool PassKey(QKeyEvent* Event, bool Down);

    TQuarVixModuleTreeHandler* FHandler;
    TQuarVixTreeModel* FModel;
    std::unique_ptr<TDragDropHandler> FDrag;
    QPoint FLastPress;
};

// The mime type of a drag inside the module tree.
inline constexpr const char* cQuarVixTreeDragMime = "application/x-quarvix-tree-drag";
