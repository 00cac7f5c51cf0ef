#pragma once
// The editor of one repair script: a two-column tree with one row per
// action and its options as child rows. Column 0 holds the caption, column
// 1 the option value or, for an action row, the execute and delete buttons
// at its right edge. Option values are edited in place with a drop-down
// box, an integer field or a floating-point field; action rows are
// reordered by dragging them onto another action row.
//
// The row objects describe themselves (texts, fonts, icons, hints, editor
// kind); the tree, its model and its delegate only ask them. The
// controller TGUIRepairActionHandler owns the rows; every node of the tree
// points at one row and carries its sort key.
//
// Editors never end an edit from inside their own key handler: Enter and
// Escape queue a message to the tree, which ends or cancels the edit once
// the key handler has returned.
#include <QAbstractItemModel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"

class QComboBox;
class QPainter;
class TBauteilTreeImageList;
class TModuleEventHandler;
class TModuleIconList;
class TRepairAction;
class TRepairActionList;
class TRepairActionOption;
class TRepairActionOption_Boolean;
class TRepairActionOption_Float;
class TRepairActionOption_Integer;
class TGUIRepairActionHandler;
class TGUIRepairActionHandlerRepairAction;
class TGUIRepairActionHandlerTreeObject;
class TRepairScriptTree;

// The messages the tree's owner handles (queued, never inside a handler).
inline constexpr int32_t LM_REPAIRSCRIPT_ENDEDIT = 1528;
inline constexpr int32_t LM_REPAIRSCRIPT_CANCELEDIT = 1529;
inline constexpr int32_t LM_REPAIRSCRIPT_STARTEDIT = 1804;

// The sort key of every option row; action rows sort by their action index.
inline constexpr int32_t cRepairOptionRowSortKey = 100;
// Width of one button of an action row.
inline constexpr int32_t cRepairRowButtonWidth = 18;

enum TRepairEditorKind : int32_t { rekNone = 0, rekDropDown = 1, rekInteger = 2, rekFloat = 3 };

struct TRepairNodeData {
    TGUIRepairActionHandlerTreeObject* Row = nullptr; // not owned
    int32_t SortKey = 0;
};

// A node of the script tree; the model owns it.
class TRepairTreeNode {
public:
    TRepairNodeData Data;
    TRepairTreeNode* Parent = nullptr;
    std::vector<std::unique_ptr<TRepairTreeNode>> Children;
};

using TIntChangeCallback = std::function<void(int32_t)>;
using TFloatChangeCallback = std::function<void(float)>;

class TGUIRepairActionHandlerTreeObject : public TObject {
public:
    TGUIRepairActionHandlerTreeObject();
    ~TGUIRepairActionHandlerTreeObject() override;
    TGUIRepairActionHandlerTreeObject(const TGUIRepairActionHandlerTreeObject&) = delete;
    TGUIRepairActionHandlerTreeObject& operator=(const TGUIRepairActionHandlerTreeObject&) = delete;

    virtual std::string GetCaption() const = 0;
    virtual std::string GetValueText() const { return ""; }
    virtual bool IsBold() const { return false; }
    virtual bool IsItalic() const { return false; }
    virtual bool IsStrikeOut() const { return false; }
    virtual std::string GetIconName() const { return ""; }
    virtual int32_t GetImageIndex() const { return ImageIndex; }
    // X, Y in tree-client coordinates.
    virtual std::string GetHint(int32_t /*X*/, int32_t /*Y*/) const { return ""; }
    // After the cell of column 1 was painted.
    virtual void PaintCell(QPainter& /*Painter*/, const QRect& /*CellRect*/) {}
    // A double click or Enter; true when handled. The row may be freed by
    // what it does: a caller touches it no more once this returned true.
    virtual bool Click(int32_t /*X*/, int32_t /*Y*/) { return false; }
    virtual int32_t GetEditorKind() const { return rekNone; }
    virtual void InitDropDownEdit(std::vector<std::string>& Items, int32_t& Index, TIntChangeCallback& OnChange);
    virtual void DropDownEditResult(int32_t Index);
    virtual void InitIntValueFieldEdit(TIntChangeCallback& OnChange, int32_t& Value);
    virtual void IntValueFieldEditResult(int32_t Value);
    virtual void InitFloatValueFieldEdit(TFloatChangeCallback& OnChange, float& Value);
    virtual void FloatValueFieldEditResult(float Value);
    // The tree freed the node.
    virtual void NodeFreed() { Node = nullptr; }
    // The tree the node lies in (nullptr without one).
    virtual TRepairScriptTree* GetTree() const = 0;

    int32_t ImageIndex = -1;
    int32_t RowID;
    TRepairTreeNode* Node = nullptr;

    // The id the next row gets; ids are never reused in a run.
    static int32_t NextRowID();

protected:
    // Frees the node when there is one (the row is going).
    void DeleteNode();
};

class TGUIRepairActionHandlerOption : public TGUIRepairActionHandlerTreeObject {
public:
    TGUIRepairActionHandlerOption(TGUIRepairActionHandlerRepairAction* AParentRow, TRepairActionOption* AOption);
    // Frees the row's node.
    ~TGUIRepairActionHandlerOption() override;
    std::string GetCaption() const override;
    TRepairScriptTree* GetTree() const override;
    virtual void LoadIcon(TModuleIconList* /*Icons*/) {}

    TGUIRepairActionHandlerRepairAction* ParentRow; // not owned
    TRepairActionOption* Option;                    // not owned
};

class TGUIRepairActionHandlerOption_Integer : public TGUIRepairActionHandlerOption {
public:
    using TGUIRepairActionHandlerOption::TGUIRepairActionHandlerOption;
    int32_t GetEditorKind() const override { return rekInteger; }
    std::string GetValueText() const override;
    void InitIntValueFieldEdit(TIntChangeCallback& OnChange, int32_t& Value) override;
    void IntValueFieldEditResult(int32_t Value) override;
    TRepairActionOption_Integer* Typed() const;
};

class TGUIRepairActionHandlerOption_Float : public TGUIRepairActionHandlerOption {
public:
    using TGUIRepairActionHandlerOption::TGUIRepairActionHandlerOption;
    int32_t GetEditorKind() const override { return rekFloat; }
    std::string GetValueText() const override;
    void InitFloatValueFieldEdit(TFloatChangeCallback& OnChange, float& Value) override;
    void FloatValueFieldEditResult(float Value) override;
    TRepairActionOption_Float* Typed() const;
};

// A float shown and edited in the user's length unit, stored in mm.
class TGUIRepairActionHandlerOption_Length : public TGUIRepairActionHandlerOption_Float {
public:
    using TGUIRepairActionHandlerOption_Float::TGUIRepairActionHandlerOption_Float;
    std::string GetValueText() const override;
    void InitFloatValueFieldEdit(TFloatChangeCallback& OnChange, float& Value) override;
    void FloatValueFieldEditResult(float Value) override;
};

class TGUIRepairActionHandlerOption_Boolean : public TGUIRepairActionHandlerOption {
public:
    using TGUIRepairActionHandlerOption::TGUIRepairActionHandlerOption;
    int32_t GetEditorKind() const override { return rekDropDown; }
    std::string GetValueText() const override;
    void InitDropDownEdit(std::vector<std::string>& Items, int32_t& Index, TIntChangeCallback& OnChange) override;
    void DropDownEditResult(int32_t Index) override;
    TRepairActionOption_Boolean* Typed() const;
};

class TGUIRepairActionHandlerRepairAction : public TGUIRepairActionHandlerTreeObject {
public:
    explicit TGUIRepairActionHandlerRepairAction(TRepairAction* AAction);
    ~TGUIRepairActionHandlerRepairAction() override;

    std::string GetCaption() const override;
    bool IsBold() const override { return true; }
    std::string GetIconName() const override;
    std::string GetHint(int32_t X, int32_t Y) const override;
    void PaintCell(QPainter& Painter, const QRect& CellRect) override;
    bool Click(int32_t X, int32_t Y) override;
    TRepairScriptTree* GetTree() const override;

    int32_t GetSortKey() const;
    void LoadIcons(TModuleIconList* Icons);
    // A child node of Parent (nullptr: top level) and one per option row.
    void AddToTree(TRepairTreeNode* Parent);

    TRepairAction* Action; // not owned
    std::vector<std::unique_ptr<TGUIRepairActionHandlerOption>> OptionRows;
    TGUIRepairActionHandler* Handler = nullptr;
    bool ReadOnly = false;
};

class TRepairActionDragDropHandler : public TObject {
public:
    void BeginCollect();
    void Add(TGUIRepairActionHandlerRepairAction* Row) { DraggedRows.push_back(Row); }
    int32_t Count() const { return static_cast<int32_t>(DraggedRows.size()); }
    TGUIRepairActionHandlerRepairAction* GetRow(int32_t Index) const;
    void Delete(int32_t Index);
    void EndDrag();

    std::vector<TGUIRepairActionHandlerRepairAction*> DraggedRows; // not owned
    bool Collected = false;
};

class TGUIRepairActionHandler : public TObject {
public:
    TGUIRepairActionHandler();
    ~TGUIRepairActionHandler() override;
    TGUIRepairActionHandler(const TGUIRepairActionHandler&) = delete;
    TGUIRepairActionHandler& operator=(const TGUIRepairActionHandler&) = delete;

    void Clear();
    int32_t Count() const { return static_cast<int32_t>(Rows.size()); }
    TGUIRepairActionHandlerRepairAction* GetRow(int32_t Index) const;
    void SetReadOnly(bool Value);
    void AddRow(std::unique_ptr<TGUIRepairActionHandlerRepairAction> Row);
    TGUIRepairActionHandlerRepairAction* FindRowByID(int32_t ID) const;
    // Frees the row and its node, then deletes its action from its script.
    void RemoveRow(TGUIRepairActionHandlerRepairAction* Row);
    void LoadIcons(TModuleIconList* IconList);
    void BuildRows(TRepairActionList* Script);
    void RefreshSortKeys();
    // The bus the rows fire on (the global one when not set).
    TModuleEventHandler* GetEvents() const;

    std::vector<std::unique_ptr<TGUIRepairActionHandlerRepairAction>> Rows;
    std::unique_ptr<TModuleIconList> IconStore;
    std::unique_ptr<TBauteilTreeImageList> Icons;
    TRepairScriptTree* Tree = nullptr; // not owned
    TModuleEventHandler* Events = nullptr;
    bool ReadOnly = false;
    std::unique_ptr<TRepairActionDragDropHandler> DragDrop;
};

// ---- the tree ----------------------------------------------------------------------

class TRepairScriptTreeModel : public QAbstractItemModel {
public:
    explicit TRepairScriptTreeModel(TRepairScriptTree* ATree);
    ~TRepairScriptTreeModel() override;

    void Clear();
    TRepairTreeNode* AddChild(TRepairTreeNode* Parent, const TRepairNodeData& Data);
    // Frees the node and its children; their rows are told.
    void DeleteNode(TRepairTreeNode* Node);
    // Every level by sort key, stably.
    void Sort();
    QModelIndex IndexOf(TRepairTreeNode* Node, int32_t Column) const;
    TRepairTreeNode* NodeOf(const QModelIndex& Index) const;
    int32_t TopLevelCount() const { return static_cast<int32_t>(FRoot->Children.size()); }
    TRepairTreeNode* TopLevelNode(int32_t Index) const;
    // Every node in tree order.
    std::vector<TRepairTreeNode*> AllNodes() const;
    void SetHeader(const std::string& Column0);
    void RowChanged(TRepairTreeNode* Node);

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& Child) const override;
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    QStringList mimeTypes() const override;
    // Collects the dragged action rows (in tree order) into the drag handler.
    QMimeData* mimeData(const QModelIndexList& Indexes) const override;
    // Only onto an action row of an editable script.
    bool canDropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                         const QModelIndex& Parent) const override;
    // Moves every collected action before the target's action.
    bool dropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                      const QModelIndex& Parent) override;

private:
    void FreeRows(TRepairTreeNode* Node);
    TRepairScriptTree* FTree;
    std::unique_ptr<TRepairTreeNode> FRoot;
    std::string FHeader;
};

class TRepairActionGUIEditorLink;

class TRepairScriptTreeDelegate : public QStyledItemDelegate {
public:
    explicit TRepairScriptTreeDelegate(TRepairScriptTree* ATree);
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override;
    void setEditorData(QWidget* /*Editor*/, const QModelIndex& /*Index*/) const override {}
    void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override;
    void updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option,
                              const QModelIndex& Index) const override;
    // Ends (commit) or cancels the open editor.
    void Finish(QWidget* Editor, bool Commit);

protected:
    // The editors' keys go to the links' own filters.
    bool eventFilter(QObject* Object, QEvent* Event) override;

private:
    TRepairScriptTree* FTree;
};

class TRepairScriptTree : public QTreeView {
public:
    explicit TRepairScriptTree(QWidget* Parent = nullptr);
    ~TRepairScriptTree() override;

    TRepairScriptTreeModel* Model() const { return FModel; }
    TRepairScriptTreeDelegate* Delegate() const { return FDelegate; }
    TRepairTreeNode* NodeOf(const QModelIndex& Index) const { return FModel->NodeOf(Index); }
    TRepairTreeNode* GetFocusedNode() const;
    void SetFocusedNode(TRepairTreeNode* Node);
    QRect GetCellRect(TRepairTreeNode* Node, int32_t Column) const;
    void SetExpanded(TRepairTreeNode* Node, bool Expanded);
    bool IsExpanded(TRepairTreeNode* Node) const;
    void RepaintNode(TRepairTreeNode* Node);

    // Opens the editor of the node's cell when the row allows it.
    bool EditNode(TRepairTreeNode* Node, int32_t Column);
    void EndEditNode();
    void CancelEditNode();
    bool IsEditing() const { return FEditor != nullptr; }
    TRepairActionGUIEditorLink* GetEditLink() const;
    // The link that lives as a child of the editor, or nullptr.
    static TRepairActionGUIEditorLink* LinkOf(QWidget* Editor);
    // Runs the message's action after the current event.
    void PostMessageToOwner(int32_t Message, const QPersistentModelIndex& Index = QPersistentModelIndex());

    // The row of the node, or nullptr.
    TGUIRepairActionHandlerTreeObject* RowOf(TRepairTreeNode* Node) const;
    bool MayEdit(TRepairTreeNode* Node, int32_t Column) const;
    // A row's exception shown to the user, as the window shows others.
    static void ShowError(const std::exception& E);

    TGUIRepairActionHandler* Handler = nullptr; // not owned
    // The images of column 0 (not owned).
    TModuleIconList* ImageList = nullptr;
    int32_t LastMouseX = 0;
    int32_t LastMouseY = 0;
    bool Destroying = false;

protected:
    void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    // Each drag collects its own rows, also after a drag that was dropped
    // nowhere.
    void startDrag(Qt::DropActions SupportedActions) override;
    // Every way an editor closes passes here.
    void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;

private:
    friend class TRepairScriptTreeDelegate;
    // The double click or Enter on the focused node.
    void ClickNode(TRepairTreeNode* Node);
    TRepairScriptTreeModel* FModel;
    TRepairScriptTreeDelegate* FDelegate;
    QPointer<QWidget> FEditor;
};

// ---- in-place editors --------------------------------------------------------------

// Lives as a child of its edit control, as long as the cell is edited.
class TRepairActionGUIEditorLink : public QObject {
public:
    TRepairActionGUIEditorLink(TRepairScriptTree* ATree, TRepairTreeNode* ANode, int32_t AColumn);
    // Fills the control from the row; false when the row has no such editor.
    virtual bool PrepareEdit(QWidget* Parent) = 0;
    virtual QWidget* GetControl() const = 0;
    // Hands the value to the row.
    virtual void EndEdit() = 0;
    TGUIRepairActionHandlerTreeObject* Row() const;

protected:
    bool eventFilter(QObject* Object, QEvent* Event) override;
    // The control's list is open (its keys are its own then).
    virtual bool ListOpen() const { return false; }
    // Whether a typed character is accepted.
    virtual bool AcceptsChar(QChar /*C*/) const { return true; }

    TRepairScriptTree* Tree;
    QPersistentModelIndex Index;
    int32_t Column;
};

class TRepairActionGUIEditorLink_Combobox : public TRepairActionGUIEditorLink {
public:
    using TRepairActionGUIEditorLink::TRepairActionGUIEditorLink;
    bool PrepareEdit(QWidget* Parent) override;
    QWidget* GetControl() const override;
    void EndEdit() override;
    QComboBox* Edit = nullptr;
    int32_t Value = -1;
    TIntChangeCallback OnChange;

protected:
    bool ListOpen() const override;
};

class TRepairActionGUIEditorLink_IntValueEditField : public TRepairActionGUIEditorLink {
public:
    using TRepairActionGUIEditorLink::TRepairActionGUIEditorLink;
    bool PrepareEdit(QWidget* Parent) override;
    QWidget* GetControl() const override { return Edit; }
    void EndEdit() override;
    QLineEdit* Edit = nullptr;
    int32_t Value = 0;
    TIntChangeCallback OnChange;

protected:
    bool AcceptsChar(QChar C) const override;
};

class TRepairActionGUIEditorLink_FloatValueEditField : public TRepairActionGUIEditorLink {
public:
    using TRepairActionGUIEditorLink::TRepairActionGUIEditorLink;
    bool PrepareEdit(QWidget* Parent) override;
    QWidget* GetControl() const override { return Edit; }
    void EndEdit() override;
    QLineEdit* Edit = nullptr;
    float Value = 0;
    TFloatChangeCallback OnChange;

protected:
    bool AcceptsChar(QChar C) const override;
};
