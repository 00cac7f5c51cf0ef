/*
 * Shows a tree of setting nodes in a two-column Qt tree view and runs the in-place editing of its
 * cells. The nodes are owned through FRoot; the model keeps no copy, but puts raw node pointers
 * into its indexes and asks the tree's callbacks for texts, fonts and icons. Changes to the node
 * structure therefore go through the model, so that Qt is told of them. An edit runs from EditNode
 * to EndEditNode or CancelEditNode, with FEditLink, FEditNode and FEditColumn set or cleared
 * together. Exceptions from painting and event callbacks are caught and reported later through the
 * event loop.
 */
#include "app/services/qt/Unit_VirtualTreeView.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

#include "foundation/containers/Unit_Exception.h"

// ---- the model over the nodes ----

class TSettingTreeModel : public QAbstractItemModel {
public:
    explicit TSettingTreeModel(TSettingTreeView* ATree) : QAbstractItemModel(ATree), Tree(ATree) {}

    // An invalid index stands for the invisible root, as Qt uses it for the parent of the
    // top-level rows. The pointer in a valid index is not checked, so a node must not be freed
    // without the model announcing it.
    TSettingTreeNode* Node(const QModelIndex& I) const
    {
        return I.isValid() ? static_cast<TSettingTreeNode*>(I.internalPointer()) : Tree->FRoot.get();
    }

    // Finds the row by searching the parent's children, so the cost grows with the number of
    // siblings. The root, a null node and a node without a parent give an invalid index.
    QModelIndex IndexOf(TSettingTreeNode* N, int Column) const
    {
        if (!N || N == Tree->FRoot.get() || !N->Parent)
            return QModelIndex();
        const auto& Siblings = N->Parent->Children;
        for (size_t R = 0; R < Siblings.size(); ++R)
            if (Siblings[R].get() == N)
                return createIndex(static_cast<int>(R), Column, N);
        return QModelIndex();
    }

    QModelIndex index(int Row, int Column, const QModelIndex& Parent) const override
    {
        TSettingTreeNode* P = Node(Parent);
        if (!P || Row < 0 || Column < 0 || Column > 1 || Row >= static_cast<int>(P->Children.size()))
            return QModelIndex();
        return createIndex(Row, Column, P->Children[static_cast<size_t>(Row)].get());
    }

    QModelIndex parent(const QModelIndex& Child) const override
    {
        if (!Child.isValid())
            return QModelIndex();
        // For a top-level node the parent is FRoot, which IndexOf turns into the invalid index
        // that Qt expects there. Parents are always given in column 0.
        return IndexOf(Node(Child)->Parent, 0);
    }

    int rowCount(const QModelIndex& Parent) const override
    {
        // Only column 0 carries children, the usual Qt convention; index and parent follow the
        // same rule.
        if (Parent.isValid() && Parent.column() != 0)
            return 0;
        TSettingTreeNode* P = Node(Parent);
        return P ? static_cast<int>(P->Children.size()) : 0;
    }

    int columnCount(const QModelIndex&) const override { return 2; }

    Qt::ItemFlags flags(const QModelIndex& I) const override
    {
        if (!I.isValid())
            return Qt::NoItemFlags;
        // Without any flags Qt treats the row as neither enabled nor selectable and draws it in
        // the disabled style.
        if (Node(I)->Disabled)
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    QVariant data(const QModelIndex& I, int Role) const override
    {
        if (!I.isValid())
            return QVariant();
        TSettingTreeNode* N = Node(I);
        if (!N->Data.TreeObject)
            return QVariant();
        // Qt calls this while painting and measuring, and an exception must not pass through its
        // code. The cell stays empty for that role and the error is queued for reporting.
        try {
            switch (Role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole:
                if (Tree->OnGetText)
                    return QString::fromStdString(Tree->OnGetText(N, I.column()));
                return QVariant();
            case Qt::FontRole: {
                QFont F = Tree->font();
                if (Tree->OnPaintText)
                    Tree->OnPaintText(N, I.column(), F);
                return F;
            }
            case Qt::DecorationRole: {
                if (!Tree->OnGetImageIndex)
                    return QVariant();
                const int32_t Image = Tree->OnGetImageIndex(N, I.column());
                // A negative or too large image index means no icon. With 5 images, 0 to 4 are
                // drawn, while -1 and 5 are not.
                if (Image < 0 || Image >= static_cast<int32_t>(Tree->FImages.size()))
                    return QVariant();
                return Tree->FImages[static_cast<size_t>(Image)];
            }
            default:
                return QVariant();
            }
        } catch (const std::exception& E) {
            Tree->HandleException(E, true);
            return QVariant();
        }
    }

    QVariant headerData(int Section, Qt::Orientation O, int Role) const override
    {
        if (O != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 ||
            Section >= static_cast<int>(Tree->FTitles.size()))
            return QVariant();
        return QString::fromStdString(Tree->FTitles[static_cast<size_t>(Section)]);
    }

    // The change has to run between the two calls: Qt drops its indexes, which hold node pointers,
    // on a reset and reads the tree afresh afterwards.
    void Reset(const std::function<void()>& Change)
    {
        beginResetModel();
        Change();
        endResetModel();
    }

    void Insert(TSettingTreeNode* Parent, std::unique_ptr<TSettingTreeNode> Child)
    {
        const int Row = static_cast<int>(Parent->Children.size());
        // The new row is announced before it exists, so its number is the child count before the
        // append: a parent with 3 children gets row 3.
        beginInsertRows(IndexOf(Parent, 0), Row, Row);
        Parent->Children.push_back(std::move(Child));
        endInsertRows();
    }

    void Changed(TSettingTreeNode* N)
    {
        // The root has no index of its own, so for it, as for a null node, nothing is emitted.
        const QModelIndex A = IndexOf(N, 0), B = IndexOf(N, 1);
        if (A.isValid())
            emit dataChanged(A, B);
    }

    // Every node's texts, fonts and icons asked again.
    void AllChanged() { ChangedBelow(Tree->FRoot.get()); }

    // One signal may only cover rows with the same parent, so each group of siblings gets its own.
    // Four children are reported as rows 0 to 3, columns 0 to 1, and then each child's own
    // children follow.
    void ChangedBelow(TSettingTreeNode* P)
    {
        if (P->Children.empty())
            return;
        const int Last = static_cast<int>(P->Children.size()) - 1;
        emit dataChanged(createIndex(0, 0, P->Children.front().get()), createIndex(Last, 1, P->Children.back().get()));
        for (const auto& C : P->Children)
            ChangedBelow(C.get());
    }

    // After nodes moved: every persistent index to its node's new place.
    void FollowPersistentIndexes()
    {
        // Sorting moves the owning pointers but not the nodes in memory, so the pointer in an old
        // index still names its node and only the row is out of date. Both lists must keep the
        // same order, as Qt pairs them by position.
        const QModelIndexList Old = persistentIndexList();
        QModelIndexList New;
        for (const QModelIndex& I : Old)
            New.push_back(IndexOf(static_cast<TSettingTreeNode*>(I.internalPointer()), I.column()));
        changePersistentIndexList(Old, New);
    }

    TSettingTreeView* Tree;
};

namespace {

class TSettingTreeDelegate : public QStyledItemDelegate {
public:
    explicit TSettingTreeDelegate(TSettingTreeView* ATree) : QStyledItemDelegate(ATree), Tree(ATree) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        QStyledItemDelegate::paint(Painter, Option, Index);
        TSettingTreeNode* N = Tree->NodeOf(Index);
        if (!N || !N->Data.TreeObject || !Tree->OnAfterCellPaint)
            return;
        // The callback may change pen, font or clipping; save and restore keep that from reaching
        // the next cell. The catch inside makes sure that restore also runs after an exception.
        Painter->save();
        try {
            Tree->OnAfterCellPaint(*Painter, N, Index.column(), Option.rect);
        } catch (const std::exception& E) {
            Tree->HandleException(E, true);
        }
        Painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        QSize S = QStyledItemDelegate::sizeHint(Option, Index);
        S.setHeight(20); // the default node height
        return S;
    }

    TSettingTreeView* Tree;
};

// Translates the keys the callbacks know by virtual key codes. Other keys keep their Qt code,
// which equals the virtual key code for letters and digits but not for function keys.
int32_t VirtualKeyOf(int Key)
{
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    default:
        return Key;
    }
}

// Collects depth first with each parent ahead of its children: A with A1 and A2, followed by B,
// gives A, A1, A2, B. The starting node itself is left out.
void CollectNodes(TSettingTreeNode* N, std::vector<TSettingTreeNode*>& Out)
{
    for (const auto& C : N->Children) {
        Out.push_back(C.get());
        CollectNodes(C.get(), Out);
    }
}

} // namespace

// ---- the view ----

TSettingTreeView::TSettingTreeView(QWidget* Parent)
    : QTreeView(Parent), FRoot(std::make_unique<TSettingTreeNode>()), FTitles(2)
{
    // FRoot and FTitles must be set up by now, because setModel already asks the model for rows
    // and headers. The two titles match the model's column count.
    FModel = new TSettingTreeModel(this);
    setModel(FModel);
    setItemDelegate(new TSettingTreeDelegate(this));
    // Qt's own editing stays off; edits start only through EditNode, with editors that are not Qt
    // delegates' editors.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIndentation(19);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setExpandsOnDoubleClick(true);
    header()->setFixedHeight(18);
    header()->setStretchLastSection(true);
    // An open editor has to follow its cell when the user drags a column border.
    connect(header(), &QHeaderView::sectionResized, this, [this] { UpdateEditBounds(); });
}

TSettingTreeView::~TSettingTreeView()
{
    // An editor's controls live in the viewport; drop the editor first.
    FEditLink.reset();
}

void TSettingTreeView::Clear()
{
    // The edit goes first, since FEditNode would otherwise point to a freed node. Its result is
    // not handed over. FRoot itself survives, only its children are freed.
    ResetEdit();
    FModel->Reset([this] { FRoot->Children.clear(); });
}

// A null parent adds a top-level node. The returned pointer is owned by the tree and is valid
// until the node is removed, for example by Clear.
TSettingTreeNode* TSettingTreeView::AddChild(TSettingTreeNode* Parent, const TSettingNodeData& Data)
{
    TSettingTreeNode* P = Parent ? Parent : FRoot.get();
    auto N = std::make_unique<TSettingTreeNode>();
    N->Data = Data;
    N->Parent = P;
    TSettingTreeNode* Result = N.get();
    FModel->Insert(P, std::move(N));
    return Result;
}

int32_t TSettingTreeView::TopLevelCount() const
{
    return static_cast<int32_t>(FRoot->Children.size());
}

TSettingTreeNode* TSettingTreeView::TopLevelNode(int32_t Index) const
{
    if (Index < 0 || Index >= TopLevelCount())
        return nullptr;
    return FRoot->Children[static_cast<size_t>(Index)].get();
}

std::vector<TSettingTreeNode*> TSettingTreeView::AllNodes() const
{
    std::vector<TSettingTreeNode*> Out;
    CollectNodes(FRoot.get(), Out);
    return Out;
}

void TSettingTreeView::SetDisabled(TSettingTreeNode* Node, bool Disabled)
{
    if (!Node || Node->Disabled == Disabled)
        return;
    Node->Disabled = Disabled;
    FModel->Changed(Node);
}

void TSettingTreeView::SetExpanded(TSettingTreeNode* Node, bool Expanded)
{
    const QModelIndex I = IndexOf(Node, 0);
    if (I.isValid())
        setExpanded(I, Expanded);
}

bool TSettingTreeView::IsExpanded(TSettingTreeNode* Node) const
{
    const QModelIndex I = IndexOf(Node, 0);
    return I.isValid() && isExpanded(I);
}

void TSettingTreeView::SortTree()
{
    if (!OnCompareNodes)
        return;
    // Sorting moves rows: keep which nodes are open and which is current.
    std::vector<TSettingTreeNode*> Open;
    // The raw pointers collected here stay valid through the sort, because only the unique_ptrs
    // change places.
    for (TSettingTreeNode* N : AllNodes())
        if (IsExpanded(N))
            Open.push_back(N);
    TSettingTreeNode* Current = GetFocusedNode();
    // Must come before any node moves and be matched by layoutChanged after the persistent indexes
    // are updated; otherwise selection and expansion would refer to the wrong rows.
    emit FModel->layoutAboutToBeChanged();
    std::function<void(TSettingTreeNode*)> SortLevel = [&](TSettingTreeNode* P) {
        // Nodes that compare as equal keep their previous order. Each level is sorted by itself,
        // so a node never changes its parent.
        std::stable_sort(
            P->Children.begin(), P->Children.end(),
            [this](const std::unique_ptr<TSettingTreeNode>& A, const std::unique_ptr<TSettingTreeNode>& B) {
                return OnCompareNodes(A.get(), B.get()) < 0;
            });
        for (const auto& C : P->Children)
            SortLevel(C.get());
    };
    SortLevel(FRoot.get());
    // Every persistent index follows its node.
    FModel->FollowPersistentIndexes();
    emit FModel->layoutChanged();
    for (TSettingTreeNode* N : Open)
        SetExpanded(N, true);
    if (Current)
        SetFocusedNode(Current);
}

TSettingTreeNode* TSettingTreeView::GetFocusedNode() const
{
    const QModelIndex I = currentIndex();
    return I.isValid() ? NodeOf(I) : nullptr;
}

void TSettingTreeView::SetFocusedNode(TSettingTreeNode* Node)
{
    // A null node gives an invalid index, which leaves the tree without a current row.
    setCurrentIndex(IndexOf(Node, 0));
}

QModelIndex TSettingTreeView::IndexOf(TSettingTreeNode* Node, int32_t Column) const
{
    return FModel->IndexOf(Node, Column);
}

TSettingTreeNode* TSettingTreeView::NodeOf(const QModelIndex& Index) const
{
    if (!Index.isValid() || Index.model() != FModel)
        return nullptr;
    return static_cast<TSettingTreeNode*>(Index.internalPointer());
}

QRect TSettingTreeView::GetCellRect(TSettingTreeNode* Node, int32_t Column) const
{
    // The rectangle is in viewport coordinates and changes with scrolling; it is empty when the
    // cell is not laid out, for example below a collapsed parent.
    return visualRect(IndexOf(Node, Column));
}

QRect TSettingTreeView::GetColumnBounds(int32_t Column) const
{
    const int Left = header()->sectionViewportPosition(Column);
    return QRect(Left, 0, header()->sectionSize(Column), viewport()->height());
}

void TSettingTreeView::RepaintNode(TSettingTreeNode* Node)
{
    FModel->Changed(Node);
}

// The model signal covers the cells only; header and empty viewport area need their own updates.
void TSettingTreeView::Invalidate()
{
    FModel->AllChanged();
    header()->viewport()->update();
    viewport()->update();
}

void TSettingTreeView::SetColumnTitle(int32_t Column, const std::string& Title)
{
    if (Column < 0 || Column >= static_cast<int32_t>(FTitles.size()))
        return;
    FTitles[static_cast<size_t>(Column)] = Title;
    emit FModel->headerDataChanged(Qt::Horizontal, Column, Column);
}

std::string TSettingTreeView::GetColumnTitle(int32_t Column) const
{
    if (Column < 0 || Column >= static_cast<int32_t>(FTitles.size()))
        return "";
    return FTitles[static_cast<size_t>(Column)];
}

void TSettingTreeView::SetImages(std::vector<QIcon> Images)
{
    FImages = std::move(Images);
    Invalidate();
}

// Returns true only when the editor has begun. An edit already open is ended with its result
// handed over first. Without OnEditing the edit is refused, since Allowed starts as false.
bool TSettingTreeView::EditNode(TSettingTreeNode* Node, int32_t Column)
{
    if (!Node)
        return false;
    if (IsEditing())
        EndEditNode();
    bool Allowed = false;
    if (OnEditing)
        OnEditing(Node, Column, Allowed);
    if (!Allowed || !OnCreateEditor)
        return false;
    std::shared_ptr<IVTEditLink> Link = OnCreateEditor(Node, Column);
    if (!Link)
        return false;
    FEditLink = Link;
    FEditNode = Node;
    FEditColumn = Column;
    try {
        if (!Link->PrepareEdit(this, Node, Column)) {
            ResetEdit();
            return false;
        }
        // Scrolling comes before SetBounds, as the cell's rectangle is only final once the cell is
        // in view.
        scrollTo(IndexOf(Node, Column));
        Link->SetBounds(GetCellRect(Node, Column));
        if (!Link->BeginEdit()) {
            ResetEdit();
            return false;
        }
    } catch (...) {
        ResetEdit();
        throw;
    }
    return true;
}

void TSettingTreeView::EndEditNode()
{
    if (!FEditLink)
        return;
    // The local pointer keeps the editor alive after the fields are cleared. Clearing them before
    // EndEdit also makes a nested call return at once instead of ending the same edit twice.
    std::shared_ptr<IVTEditLink> Link = FEditLink;
    TSettingTreeNode* Node = FEditNode;
    const int32_t Column = FEditColumn;
    // The edit is over whatever the editor's row does with the value.
    FEditLink.reset();
    FEditNode = nullptr;
    FEditColumn = -1;
    try {
        Link->EndEdit();
    } catch (...) {
        // If the row rejects the value by throwing, the editor is cancelled and the caller gets
        // the exception; OnEdited is not called then.
        Link->CancelEdit();
        throw;
    }
    if (OnEdited)
        OnEdited(Node, Column);
}

void TSettingTreeView::CancelEditNode()
{
    if (!FEditLink)
        return;
    std::shared_ptr<IVTEditLink> Link = FEditLink;
    // The state is cleared before the editor is told, so anything it triggers already sees no open
    // edit. OnEdited is not called on this path.
    ResetEdit();
    Link->CancelEdit();
}

void TSettingTreeView::ResetEdit()
{
    FEditLink.reset();
    FEditNode = nullptr;
    FEditColumn = -1;
}

void TSettingTreeView::UpdateEditBounds()
{
    if (FEditLink && FEditNode)
        FEditLink->SetBounds(GetCellRect(FEditNode, FEditColumn));
}

void TSettingTreeView::PostOwnerMessage(int32_t Message)
{
    // Queued so that the event handler of the posting control has returned before the owner
    // reacts, which may end the edit. As the view is the context object, Qt discards the call if
    // the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, Message] {
            if (!OnOwnerMessage)
                return;
            try {
                OnOwnerMessage(Message);
            } catch (...) {
                HandleCurrentException();
            }
        },
        Qt::QueuedConnection);
}

void TSettingTreeView::HandleException(const std::exception& E, bool WhilePainting)
{
    const std::string Text = E.what();
    if (WhilePainting) {
        // A failing cell throws again on each repaint, and showing the error may itself cause one.
        // A text already reported from painting is therefore dropped.
        if (std::find(FPaintErrors.begin(), FPaintErrors.end(), Text) != FPaintErrors.end())
            return;
        FPaintErrors.push_back(Text);
    }
    // Equal texts are merged while one is waiting. The entry is erased only after OnException
    // returns, so repeats raised during a message loop inside the handler are dropped too.
    if (std::find(FPendingErrors.begin(), FPendingErrors.end(), Text) != FPendingErrors.end())
        return;
    FPendingErrors.push_back(Text);
    QMetaObject::invokeMethod(
        this,
        [this, Text] {
            if (OnException)
                OnException(Text);
            else
                qWarning("%s", Text.c_str());
            FPendingErrors.erase(std::find(FPendingErrors.begin(), FPendingErrors.end(), Text));
        },
        Qt::QueuedConnection);
}

// Call it only from within a catch block: the bare throw rethrows the current exception to find
// its type, and with none active it would terminate the program.
void TSettingTreeView::HandleCurrentException()
{
    try {
        throw;
    } catch (const std::exception& E) {
        HandleException(E);
    } catch (...) {
        HandleException(Exception("unknown error"));
    }
}

void TSettingTreeView::keyPressEvent(QKeyEvent* Event)
{
    int32_t Key = VirtualKeyOf(Event->key());
    try {
        if (OnKeyDown)
            OnKeyDown(Key, Event->modifiers());
    } catch (...) {
        HandleCurrentException();
    }
    // A key of 0 after the callback means it is used up, so the base class does not navigate or
    // search with it. Otherwise the base class gets the original event.
    if (Key == 0) {
        Event->accept();
        return;
    }
    QTreeView::keyPressEvent(Event);
}

void TSettingTreeView::mouseDoubleClickEvent(QMouseEvent* Event)
{
    // The base class runs first, so a node opened or closed by the double click already has its
    // new state when OnDblClick is called.
    QTreeView::mouseDoubleClickEvent(Event);
    try {
        if (OnDblClick)
            OnDblClick();
    } catch (...) {
        HandleCurrentException();
    }
}

void TSettingTreeView::currentChanged(const QModelIndex& Current, const QModelIndex& Previous)
{
    QTreeView::currentChanged(Current, Previous);
    try {
        // Moving to another row accepts the open edit.
        if (IsEditing() && NodeOf(Current) != FEditNode)
            EndEditNode();
        // Runs after the open edit has been accepted. If accepting throws, the error is reported
        // and OnChange is skipped for this move. The node is null when there is no current row.
        if (OnChange)
            OnChange(NodeOf(Current));
    } catch (...) {
        HandleCurrentException();
    }
}

void TSettingTreeView::scrollContentsBy(int DX, int DY)
{
    QTreeView::scrollContentsBy(DX, DY);
    // The cell has its new place only after the base class has scrolled, so the editor is moved
    // afterwards.
    UpdateEditBounds();
}

void TSettingTreeView::resizeEvent(QResizeEvent* Event)
{
    QTreeView::resizeEvent(Event);
    // The last column stretches with the view, so a resize can change the width of the edited
    // cell.
    UpdateEditBounds();
}
