#pragma once
// A two-column property tree on QTreeView whose nodes carry a row object
// and a sort key, with in-place editors over the value cell.
//
// The owner answers the tree's questions through callbacks (texts, fonts,
// icons, order, whether a cell may be edited, which editor) the way the rows
// describe themselves. An editor implements IVTEditLink; the tree calls
// PrepareEdit, SetBounds and BeginEdit in this order, then EndEdit or
// CancelEdit, and SetBounds again whenever the cell moves (scrolling,
// resizing a column or the tree) while the edit is open.
//
// Editors never end an edit from inside their own key or click handlers:
// they post a message to the owner (PostOwnerMessage), which runs after the
// handler returned.

#include <QIcon>
#include <QTreeView>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class TGUISettingHandlerTreeObject;
class TSettingTreeModel;
class TSettingTreeView;

// The messages editors post to the tree's owner.
inline constexpr int32_t LM_SETTINGEDIT_CANCEL = 1524;
inline constexpr int32_t LM_SETTINGEDIT_ACCEPT = 1525;
inline constexpr int32_t LM_SETTINGEDIT_START = 1802;

// Windows key codes the key handlers see.
inline constexpr int32_t VK_RETURN = 13;
inline constexpr int32_t VK_ESCAPE = 27;
inline constexpr int32_t VK_LEFT = 37;
inline constexpr int32_t VK_UP = 38;
inline constexpr int32_t VK_RIGHT = 39;
inline constexpr int32_t VK_DOWN = 40;

struct TSettingNodeData {
    TGUISettingHandlerTreeObject* TreeObject = nullptr; // not owned
    int32_t SortOrder = 0;
};

// A node of the tree; the tree owns it.
class TSettingTreeNode {
public:
    TSettingNodeData Data;
    TSettingTreeNode* Parent = nullptr;
    std::vector<std::unique_ptr<TSettingTreeNode>> Children;
    bool Disabled = false;
};

// The edit-link of an in-place editor.
class IVTEditLink {
public:
    virtual ~IVTEditLink() = default;
    virtual bool PrepareEdit(TSettingTreeView* Tree, TSettingTreeNode* Node, int32_t Column) = 0;
    // The cell's rectangle in the tree's viewport.
    virtual void SetBounds(const QRect& Rect) = 0;
    virtual bool BeginEdit() = 0;
    virtual bool EndEdit() = 0;
    virtual bool CancelEdit() = 0;
    virtual QRect GetBounds() const = 0;
    virtual void ProcessMessage(QEvent* Event) = 0;
};

class TSettingTreeView : public QTreeView {
public:
    explicit TSettingTreeView(QWidget* Parent = nullptr);
    ~TSettingTreeView() override;

    // ---- nodes ----
    void Clear();
    // A child of Parent (nullptr: a top-level node) at the end.
    TSettingTreeNode* AddChild(TSettingTreeNode* Parent, const TSettingNodeData& Data);
    TSettingNodeData* GetNodeData(TSettingTreeNode* Node) const { return Node ? &Node->Data : nullptr; }
    int32_t TopLevelCount() const;
    TSettingTreeNode* TopLevelNode(int32_t Index) const;
    // Every node in tree order, collapsed ones included.
    std::vector<TSettingTreeNode*> AllNodes() const;
    void SetDisabled(TSettingTreeNode* Node, bool Disabled);
    bool IsDisabled(TSettingTreeNode* Node) const { return Node && Node->Disabled; }
    void SetExpanded(TSettingTreeNode* Node, bool Expanded);
    bool IsExpanded(TSettingTreeNode* Node) const;
    // Sorts every level by OnCompareNodes, stably.
    void SortTree();
    TSettingTreeNode* GetFocusedNode() const;
    void SetFocusedNode(TSettingTreeNode* Node);
    // The cell in viewport coordinates; empty for a hidden node.
    QRect GetCellRect(TSettingTreeNode* Node, int32_t Column) const;
    // Left and right edge of the column in viewport coordinates.
    QRect GetColumnBounds(int32_t Column) const;
    void RepaintNode(TSettingTreeNode* Node);
    // Every node's text, font and icon asked again.
    void Invalidate();
    QModelIndex IndexOf(TSettingTreeNode* Node, int32_t Column) const;
    TSettingTreeNode* NodeOf(const QModelIndex& Index) const;

    void SetColumnTitle(int32_t Column, const std::string& Title);
    std::string GetColumnTitle(int32_t Column) const;
    void SetImages(std::vector<QIcon> Images);

    // ---- editing ----
    // Asks OnEditing, makes the editor with OnCreateEditor and opens it;
    // false when the cell is not edited. An editor's Init failure passes on.
    bool EditNode(TSettingTreeNode* Node, int32_t Column);
    // The open editor hands its value to the row; then OnEdited.
    void EndEditNode();
    // The open editor's value is dropped.
    void CancelEditNode();
    bool IsEditing() const { return FEditLink != nullptr; }
    IVTEditLink* GetEditLink() const { return FEditLink.get(); }
    TSettingTreeNode* GetEditNode() const { return FEditNode; }

    // Runs OnOwnerMessage with the message after the current event.
    void PostOwnerMessage(int32_t Message);
    // Hands an exception of a row to OnException after the current event,
    // once per text while one is waiting. With WhilePainting a text is
    // shown once for the tree's life: a row that raises while painting
    // raises again on the repaint after its message closed.
    void HandleException(const std::exception& E, bool WhilePainting = false);
    void HandleCurrentException();

    // ---- the owner's answers ----
    std::function<std::string(TSettingTreeNode* Node, int32_t Column)> OnGetText;
    std::function<void(TSettingTreeNode* Node, int32_t Column, QFont& Font)> OnPaintText;
    std::function<void(QPainter& Painter, TSettingTreeNode* Node, int32_t Column, const QRect& CellRect)>
        OnAfterCellPaint;
    std::function<int32_t(TSettingTreeNode* Node1, TSettingTreeNode* Node2)> OnCompareNodes;
    std::function<int32_t(TSettingTreeNode* Node, int32_t Column)> OnGetImageIndex;
    std::function<void(TSettingTreeNode* Node, int32_t Column, bool& Allowed)> OnEditing;
    std::function<std::shared_ptr<IVTEditLink>(TSettingTreeNode* Node, int32_t Column)> OnCreateEditor;
    std::function<void(TSettingTreeNode* Node, int32_t Column)> OnEdited;
    std::function<void(TSettingTreeNode* Node)> OnChange;
    std::function<void()> OnDblClick;
    // Key is the Windows key code; setting it to 0 swallows the key.
    std::function<void(int32_t& Key, Qt::KeyboardModifiers Modifiers)> OnKeyDown;
    std::function<void(int32_t Message)> OnOwnerMessage;
    std::function<void(const std::string& Message)> OnException;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
    void scrollContentsBy(int DX, int DY) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    friend class TSettingTreeModel;
    void UpdateEditBounds();
    void ResetEdit();

    TSettingTreeModel* FModel;
    std::unique_ptr<TSettingTreeNode> FRoot;
    std::vector<std::string> FTitles;
    std::vector<QIcon> FImages;
    std::shared_ptr<IVTEditLink> FEditLink;
    TSettingTreeNode* FEditNode = nullptr;
    int32_t FEditColumn = -1;
    std::vector<std::string> FPendingErrors;
    std::vector<std::string> FPaintErrors;
};
