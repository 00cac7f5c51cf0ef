/*
 * Shows a repair script as an editable two-level tree, with a row per repair action and child rows
 * for its options. TGUIRepairActionHandler owns the row objects and the model owns the nodes; they
 * point at one another, so whichever goes first has to cut the link. BuildRows creates the rows,
 * and LoadIcons and AddToTree then prepare and show them. An edit runs from EditNode through the
 * delegate to an editor link, which hands its result to the row and so to the option. A drop
 * reorders the script's actions first and then sorts the nodes to match.
 */
#include "mesh/repair/module/qt/Unit_GUIRepairActionHandler.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>

#include <algorithm>
#include <map>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/repair/module/Unit_RepairAction.h"
#include "mesh/repair/module/Unit_RepairActionList.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Marks a drag as one of repair actions. The payload under this type is just a row count; the rows
// themselves travel as pointers in the handler's DragDrop object.
constexpr char cMimeType[] = "application/x-quarvix-repairactions";

// Counts action and option rows together, so the IDs of action rows have gaps. An action with two
// options that is built while this is 5 takes 5 itself, because its base is constructed before the
// option rows are made; the options take 6 and 7, and the next action row starts at 8.
int32_t gNextRowID = 0;

// Default body of the editor callbacks. It is reached when GetEditorKind names an editor whose
// callbacks the row class does not override; createEditor and setModelData catch the exception and
// show it, so it does not travel through Qt.
[[noreturn]] void Abstract(const char* Name) { throw Exception(std::string("abstract function (") + Name + ")"); }

} // namespace

// ---- row objects -------------------------------------------------------------------

int32_t TGUIRepairActionHandlerTreeObject::NextRowID() { return gNextRowID; }

TGUIRepairActionHandlerTreeObject::TGUIRepairActionHandlerTreeObject() : RowID(gNextRowID++) {}

TGUIRepairActionHandlerTreeObject::~TGUIRepairActionHandlerTreeObject() = default;

// Node is cleared before the model is called. FreeRows then sees that the row no longer points
// back at the node and skips NodeFreed, which matters because this also runs from the destructors
// of the rows. Without a tree the pointer is merely dropped.
void TGUIRepairActionHandlerTreeObject::DeleteNode()
{
    if (Node == nullptr)
        return;
    TRepairTreeNode* n = Node;
    Node = nullptr;
    if (TRepairScriptTree* t = GetTree())
        t->Model()->DeleteNode(n);
}

// These callbacks come in pairs: the editor link calls the Init method when the edit opens and the
// matching Result method when it is committed. A row class overrides the pair that fits the kind
// it returns from GetEditorKind.
void TGUIRepairActionHandlerTreeObject::InitDropDownEdit(std::vector<std::string>&, int32_t&, TIntChangeCallback&)
{
    Abstract("InitDropDownEdit");
}
void TGUIRepairActionHandlerTreeObject::DropDownEditResult(int32_t) { Abstract("DropDownEditResult"); }
void TGUIRepairActionHandlerTreeObject::InitIntValueFieldEdit(TIntChangeCallback&, int32_t&)
{
    Abstract("InitIntValueFieldEdit");
}
void TGUIRepairActionHandlerTreeObject::IntValueFieldEditResult(int32_t) { Abstract("IntValueFieldEditResult"); }
void TGUIRepairActionHandlerTreeObject::InitFloatValueFieldEdit(TFloatChangeCallback&, float&)
{
    Abstract("InitFloatValueFieldEdit");
}
void TGUIRepairActionHandlerTreeObject::FloatValueFieldEditResult(float) { Abstract("FloatValueFieldEditResult"); }

TGUIRepairActionHandlerOption::TGUIRepairActionHandlerOption(TGUIRepairActionHandlerRepairAction* AParentRow,
                                                             TRepairActionOption* AOption)
    : ParentRow(AParentRow), Option(AOption)
{
}

// The node is deleted at this level because DeleteNode needs GetTree, and once this destructor is
// done the call would no longer reach the override below, which finds the tree through ParentRow.
TGUIRepairActionHandlerOption::~TGUIRepairActionHandlerOption() { DeleteNode(); }

std::string TGUIRepairActionHandlerOption::GetCaption() const { return Option ? Option->GetCaption() : ""; }

TRepairScriptTree* TGUIRepairActionHandlerOption::GetTree() const
{
    return ParentRow ? ParentRow->GetTree() : nullptr;
}

TRepairActionOption_Integer* TGUIRepairActionHandlerOption_Integer::Typed() const
{
    // Null when there is no option or it is of another kind. The methods below then show an empty
    // text, offer 0 for editing and drop the result.
    return dynamic_cast<TRepairActionOption_Integer*>(Option);
}
std::string TGUIRepairActionHandlerOption_Integer::GetValueText() const
{
    return Typed() ? Format("%d", Typed()->Value) : "";
}
void TGUIRepairActionHandlerOption_Integer::InitIntValueFieldEdit(TIntChangeCallback& OnChange, int32_t& Value)
{
    // Without a callback the typed number stays in the editor link until the edit is committed
    // through IntValueFieldEditResult, so a cancelled edit leaves the option as it was.
    OnChange = nullptr;
    Value = Typed() ? Typed()->Value : 0;
}
void TGUIRepairActionHandlerOption_Integer::IntValueFieldEditResult(int32_t Value)
{
    if (Typed())
        Typed()->Value = Value;
}

TRepairActionOption_Float* TGUIRepairActionHandlerOption_Float::Typed() const
{
    return dynamic_cast<TRepairActionOption_Float*>(Option);
}
std::string TGUIRepairActionHandlerOption_Float::GetValueText() const
{
    return Typed() ? Format("%.3f", Typed()->Value) : "";
}
void TGUIRepairActionHandlerOption_Float::InitFloatValueFieldEdit(TFloatChangeCallback& OnChange, float& Value)
{
    OnChange = nullptr;
    Value = Typed() ? Typed()->Value : 0.0f;
}
void TGUIRepairActionHandlerOption_Float::FloatValueFieldEditResult(float Value)
{
    if (Typed())
        Typed()->Value = Value;
}

std::string TGUIRepairActionHandlerOption_Length::GetValueText() const
{
    // The option keeps its length in the internal unit and is divided by LengthUnitFactor for
    // display. With a factor of 10, a stored 25 reads 2.500 here and in the editor, and an entered
    // 3 is stored as 30. Display, editor preset and result must use the same factor, or merely
    // opening and committing an edit would change the value.
    return Typed() ? Format("%.3f %s", Typed()->Value / LengthUnitFactor, GetLengthUnitText()) : "";
}
void TGUIRepairActionHandlerOption_Length::InitFloatValueFieldEdit(TFloatChangeCallback& OnChange, float& Value)
{
    OnChange = nullptr;
    Value = Typed() ? Typed()->Value / LengthUnitFactor : 0.0f;
}
void TGUIRepairActionHandlerOption_Length::FloatValueFieldEditResult(float Value)
{
    if (Typed())
        Typed()->Value = Value * LengthUnitFactor;
}

TRepairActionOption_Boolean* TGUIRepairActionHandlerOption_Boolean::Typed() const
{
    return dynamic_cast<TRepairActionOption_Boolean*>(Option);
}
std::string TGUIRepairActionHandlerOption_Boolean::GetValueText() const
{
    if (!Typed())
        return "";
    return GetText(Typed()->Value ? "GENERAL_YES" : "GENERAL_NO");
}
void TGUIRepairActionHandlerOption_Boolean::InitDropDownEdit(std::vector<std::string>& Items, int32_t& Index,
                                                             TIntChangeCallback& OnChange)
{
    // The order of the two items is a contract with DropDownEditResult, which takes index 0 as yes
    // and anything else as no. A missing option is preset to no.
    Items.push_back(GetText("GENERAL_YES"));
    Items.push_back(GetText("GENERAL_NO"));
    Index = Typed() && Typed()->Value ? 0 : 1;
    OnChange = nullptr;
}
void TGUIRepairActionHandlerOption_Boolean::DropDownEditResult(int32_t Index)
{
    if (Typed())
        Typed()->Value = Index == 0;
}

// Makes an option row for each option of a known kind; an option of another kind gets no row and
// so does not appear in the tree. The action is borrowed from the script, and a null action gives
// a row without options.
TGUIRepairActionHandlerRepairAction::TGUIRepairActionHandlerRepairAction(TRepairAction* AAction) : Action(AAction)
{
    if (!Action)
        return;
    for (const auto& o : Action->Options) {
        std::unique_ptr<TGUIRepairActionHandlerOption> row;
        if (dynamic_cast<TRepairActionOption_Integer*>(o.get()))
            row = std::make_unique<TGUIRepairActionHandlerOption_Integer>(this, o.get());
        else if (auto* f = dynamic_cast<TRepairActionOption_Float*>(o.get()); f && f->IsLength)
            row = std::make_unique<TGUIRepairActionHandlerOption_Length>(this, o.get());
        else if (f)
            row = std::make_unique<TGUIRepairActionHandlerOption_Float>(this, o.get());
        else if (dynamic_cast<TRepairActionOption_Boolean*>(o.get()))
            row = std::make_unique<TGUIRepairActionHandlerOption_Boolean>(this, o.get());
        if (row)
            OptionRows.push_back(std::move(row));
    }
}

TGUIRepairActionHandlerRepairAction::~TGUIRepairActionHandlerRepairAction()
{
    // The option rows go first, because their destructors reach the tree through this row and
    // remove their own nodes. The node of the action is then already childless when it is deleted.
    OptionRows.clear();
    DeleteNode();
}

TRepairScriptTree* TGUIRepairActionHandlerRepairAction::GetTree() const { return Handler ? Handler->Tree : nullptr; }

std::string TGUIRepairActionHandlerRepairAction::GetCaption() const
{
    return Action ? GetText(Action->GetCaptionKey()) : "";
}

std::string TGUIRepairActionHandlerRepairAction::GetIconName() const { return Action ? Action->GetIconName() : ""; }

// The position of the action in its script. Nodes hold a copy of this key, so after actions have
// moved the copies need RefreshSortKeys before the model can sort by them.
int32_t TGUIRepairActionHandlerRepairAction::GetSortKey() const { return Action ? Action->Index : 0; }

// Uses the same two zones as Click, measured from the right edge of the viewport. With a viewport
// 200 wide and buttons 20 wide, X from 181 on is the delete button and 161 to 180 the execute
// button; further left there is no hint. A change to one of the two methods needs the same change
// in the other.
std::string TGUIRepairActionHandlerRepairAction::GetHint(int32_t X, int32_t /*Y*/) const
{
    const TRepairScriptTree* t = GetTree();
    const int32_t W = t ? t->viewport()->width() : 0;
    if (X > W - cRepairRowButtonWidth)
        return ReadOnly ? "" : "Delete";
    if (X > W - 2 * cRepairRowButtonWidth)
        return "Execute";
    return "";
}

// Draws the buttons at the right edge of the cell, while Click and GetHint measure from the right
// edge of the viewport. Picture and click zone therefore agree as long as column 1 ends where the
// viewport does. A read-only row shows no delete button.
void TGUIRepairActionHandlerRepairAction::PaintCell(QPainter& Painter, const QRect& CellRect)
{
    if (!Handler || !Handler->Icons)
        return;
    auto draw = [&](const char* Name, int32_t X) {
        const TPNGImage* icon = Handler->Icons->GetIcon(Name);
        if (!icon)
            return;
        const QRect r(X, CellRect.top() + 2, icon->GetWidth(), icon->GetHeight());
        // The white ground keeps the icon readable where the delegate has already painted a
        // selection behind it.
        Painter.fillRect(r, Qt::white);
        Painter.drawImage(r.topLeft(), PNGImageToQImage(*icon));
    };
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 to get the edge from
    // which the button widths are counted.
    draw("bttree_apply", CellRect.right() + 1 - 2 * cRepairRowButtonWidth);
    if (!ReadOnly)
        draw("bttree_close", CellRect.right() + 1 - cRepairRowButtonWidth);
}

// Returns whether a button took the click; on false, ClickNode folds or unfolds the row instead.
// The delete zone of a read-only row counts as not taken. Unless an exception leaves the method,
// the statistics and the view are refreshed at the end even when no button was hit.
bool TGUIRepairActionHandlerRepairAction::Click(int32_t X, int32_t /*Y*/)
{
    TRepairScriptTree* t = GetTree();
    if (!t)
        return false;
    // Removing the row frees it: nothing of it is read after that event.
    TModuleEventHandler* events = Handler->GetEvents();
    const int32_t W = t->viewport()->width();
    bool handled = false;
    if (X > W - cRepairRowButtonWidth) {
        if (!ReadOnly) {
            // The row is named by its ID rather than by pointer, so the receiver looks it up
            // afresh. From here on just locals are used.
            if (events)
                events->FireIntValueEvent("meshrepair_removerepairaction", RowID);
            handled = true;
        }
    } else if (X > W - 2 * cRepairRowButtonWidth) {
        if (Action) {
            TProgressHandler progress([events](int32_t Percent, const std::string& Caption) {
                if (events)
                    events->FireIntStringValueEvent("setstatus", Percent, Caption);
            });
            try {
                Action->Execute(&progress);
            } catch (...) {
                // The progress display is reset on failure as well as on success. The exception
                // goes on to ClickNode, which shows it to the user.
                progress.Reset();
                throw;
            }
            progress.Reset();
        }
        handled = true;
    }
    if (events) {
        events->FireSimpleEvent("meshrepair_updatecurrentmeshrepairstats");
        events->FireSimpleEvent("dorender");
    }
    return handled;
}

void TGUIRepairActionHandlerRepairAction::LoadIcons(TModuleIconList* Icons)
{
    const std::string name = GetIconName();
    // -1 means no icon, which the model's data() checks for. Other values count in the list passed
    // here, so it has to be the same list that the tree holds as ImageList.
    ImageIndex = name.empty() || !Icons ? -1 : Icons->AddIconFromResource(name);
    for (const auto& o : OptionRows)
        o->LoadIcon(Icons);
}

// Needs Handler to be set, which AddRow does, since the tree is found through it. The nodes borrow
// the row pointers. Call it once per row: a second call would overwrite Node, and the first node
// would stay behind without a row that could delete it.
void TGUIRepairActionHandlerRepairAction::AddToTree(TRepairTreeNode* Parent)
{
    TRepairScriptTree* t = GetTree();
    if (!t)
        return;
    Node = t->Model()->AddChild(Parent, {this, GetSortKey()});
    // Option rows share one constant sort key, and the stable sort of the model therefore keeps
    // them in the order in which the action lists its options.
    for (const auto& o : OptionRows)
        o->Node = t->Model()->AddChild(Node, {o.get(), cRepairOptionRowSortKey});
}

// ---- drag collection ---------------------------------------------------------------

void TRepairActionDragDropHandler::BeginCollect()
{
    DraggedRows.clear();
    // Set apart from the row list, so that a collection that found no rows still counts as done
    // and mimeData does not gather again.
    Collected = true;
}

// The result is borrowed from the handler. That is why Clear and RemoveRow end the drag before
// they free rows.
TGUIRepairActionHandlerRepairAction* TRepairActionDragDropHandler::GetRow(int32_t Index) const
{
    return Index >= 0 && Index < Count() ? DraggedRows[static_cast<size_t>(Index)] : nullptr;
}

void TRepairActionDragDropHandler::Delete(int32_t Index)
{
    if (Index >= 0 && Index < Count())
        DraggedRows.erase(DraggedRows.begin() + Index);
}

void TRepairActionDragDropHandler::EndDrag()
{
    DraggedRows.clear();
    Collected = false;
}

// ---- controller --------------------------------------------------------------------

TGUIRepairActionHandler::TGUIRepairActionHandler()
    : IconStore(std::make_unique<TModuleIconList>()),
      Icons(std::make_unique<TBauteilTreeImageList>(IconStore.get())),
      DragDrop(std::make_unique<TRepairActionDragDropHandler>())
{
}

TGUIRepairActionHandler::~TGUIRepairActionHandler()
{
    // The rows are freed while the handler is still whole, because their destructors ask it for
    // the tree to remove their nodes. Icons is released explicitly before IconStore, whose list it
    // was constructed with.
    DragDrop.reset();
    Rows.clear();
    Icons.reset();
}

TModuleEventHandler* TGUIRepairActionHandler::GetEvents() const
{
    return Events ? Events : GlobalModuleEventHandler();
}

void TGUIRepairActionHandler::Clear()
{
    // The drag list holds plain pointers to the rows freed next, so it is emptied first. Freeing
    // the rows also takes their nodes out of the tree.
    if (DragDrop)
        DragDrop->EndDrag();
    Rows.clear();
}

TGUIRepairActionHandlerRepairAction* TGUIRepairActionHandler::GetRow(int32_t Index) const
{
    return Index >= 0 && Index < Count() ? Rows[static_cast<size_t>(Index)].get() : nullptr;
}

void TGUIRepairActionHandler::SetReadOnly(bool Value)
{
    ReadOnly = Value;
    // Rows carry their own copy of the flag, which they consult when painting, hinting and
    // clicking. AddRow hands the current value to later rows, so the order of SetReadOnly and
    // BuildRows does not matter.
    for (const auto& r : Rows)
        r->ReadOnly = Value;
}

void TGUIRepairActionHandler::AddRow(std::unique_ptr<TGUIRepairActionHandlerRepairAction> Row)
{
    if (!Row)
        return;
    Row->Handler = this;
    Row->ReadOnly = ReadOnly;
    Rows.push_back(std::move(Row));
}

TGUIRepairActionHandlerRepairAction* TGUIRepairActionHandler::FindRowByID(int32_t ID) const
{
    for (const auto& r : Rows)
        if (r->RowID == ID)
            return r.get();
    return nullptr;
}

// Removes both the row and its action from the script. A pointer that is not in Rows, null
// included, changes nothing.
void TGUIRepairActionHandler::RemoveRow(TGUIRepairActionHandlerRepairAction* Row)
{
    auto it = std::find_if(Rows.begin(), Rows.end(), [Row](const auto& r) { return r.get() == Row; });
    if (it == Rows.end())
        return;
    // Taken out now because the row is gone after the erase. The row goes before the action, so
    // that no row or node is left showing an action that has been deleted.
    TRepairAction* action = Row->Action;
    if (DragDrop)
        DragDrop->EndDrag();
    Rows.erase(it);
    if (action && action->Owner)
        action->Owner->Delete(action->Index);
}

void TGUIRepairActionHandler::LoadIcons(TModuleIconList* IconList)
{
    for (const auto& r : Rows)
        r->LoadIcons(IconList);
}

// Replaces the rows with those of Script; null leaves the handler empty. The tree is not filled
// here: the caller still has to run LoadIcons and AddToTree on the new rows.
void TGUIRepairActionHandler::BuildRows(TRepairActionList* Script)
{
    Clear();
    if (!Script)
        return;
    for (int32_t i = 0; i < Script->Count(); ++i)
        AddRow(std::make_unique<TGUIRepairActionHandlerRepairAction>(Script->GetAction(i)));
}

// Brings the keys held by the nodes up to date with the action positions. It does not move
// anything; the model's Sort has to follow. Option nodes are left out because their key is
// constant.
void TGUIRepairActionHandler::RefreshSortKeys()
{
    for (const auto& r : Rows)
        if (r->Node)
            r->Node->Data.SortKey = r->GetSortKey();
}

// ---- model -------------------------------------------------------------------------

TRepairScriptTreeModel::TRepairScriptTreeModel(TRepairScriptTree* ATree)
    : QAbstractItemModel(ATree), FTree(ATree), FRoot(std::make_unique<TRepairTreeNode>())
{
}

TRepairScriptTreeModel::~TRepairScriptTreeModel() { FreeRows(FRoot.get()); }

// Tells the rows below and at Node that their nodes are going away, children first; the nodes
// themselves are erased by the caller. A row that has already let go of its node, as in its own
// DeleteNode, is passed over. The root carries no row.
void TRepairScriptTreeModel::FreeRows(TRepairTreeNode* Node)
{
    for (const auto& c : Node->Children)
        FreeRows(c.get());
    if (Node != FRoot.get() && Node->Data.Row && Node->Data.Row->Node == Node)
        Node->Data.Row->NodeFreed();
}

// Empties the tree but leaves the row objects alive, since they belong to the handler.
void TRepairScriptTreeModel::Clear()
{
    beginResetModel();
    FreeRows(FRoot.get());
    FRoot->Children.clear();
    endResetModel();
}

// Appends without regard to the sort key, so callers add in the wanted order or sort afterwards. A
// null Parent means the hidden root, which Qt knows as the invalid index.
TRepairTreeNode* TRepairScriptTreeModel::AddChild(TRepairTreeNode* Parent, const TRepairNodeData& Data)
{
    TRepairTreeNode* p = Parent ? Parent : FRoot.get();
    const int row = static_cast<int>(p->Children.size());
    beginInsertRows(p == FRoot.get() ? QModelIndex() : IndexOf(p, 0), row, row);
    auto n = std::make_unique<TRepairTreeNode>();
    n->Data = Data;
    n->Parent = p;
    TRepairTreeNode* result = n.get();
    p->Children.push_back(std::move(n));
    endInsertRows();
    return result;
}

void TRepairScriptTreeModel::DeleteNode(TRepairTreeNode* Node)
{
    if (!Node || Node == FRoot.get() || !Node->Parent)
        return;
    TRepairTreeNode* p = Node->Parent;
    auto it = std::find_if(p->Children.begin(), p->Children.end(), [Node](const auto& c) { return c.get() == Node; });
    if (it == p->Children.end())
        return;
    // The position and the parent index are worked out while the node is still in place, and Qt
    // requires beginRemoveRows before the data changes. Node is dangling after the erase.
    const int row = static_cast<int>(it - p->Children.begin());
    beginRemoveRows(p == FRoot.get() ? QModelIndex() : IndexOf(p, 0), row, row);
    FreeRows(Node);
    p->Children.erase(p->Children.begin() + row);
    endRemoveRows();
}

// Reorders every level by sort key while selection, current row and expansion stay with their
// nodes. Persistent indexes store row numbers, so the node behind each is noted first and its new
// row looked up afterwards. With keys 2, 0, 1 the first node moves to row 2, and an index that
// pointed at row 0 is changed to row 2.
void TRepairScriptTreeModel::Sort()
{
    emit layoutAboutToBeChanged();
    const QModelIndexList old = persistentIndexList();
    std::vector<std::pair<TRepairTreeNode*, int>> held;
    held.reserve(static_cast<size_t>(old.size()));
    for (const QModelIndex& i : old)
        held.emplace_back(NodeOf(i), i.column());
    std::function<void(TRepairTreeNode*)> sortLevel = [&](TRepairTreeNode* N) {
        std::stable_sort(N->Children.begin(), N->Children.end(),
                         [](const auto& A, const auto& B) { return A->Data.SortKey < B->Data.SortKey; });
        for (const auto& c : N->Children)
            sortLevel(c.get());
    };
    sortLevel(FRoot.get());
    QModelIndexList now;
    // One entry per old index, empty ones included, because changePersistentIndexList pairs the
    // two lists by position.
    for (const auto& h : held)
        now.push_back(h.first ? IndexOf(h.first, h.second) : QModelIndex());
    changePersistentIndexList(old, now);
    emit layoutChanged();
}

// Finds the row number by searching the siblings, so it stays right after moves and deletions. The
// root and null give the invalid index, which Qt reads as the top level.
QModelIndex TRepairScriptTreeModel::IndexOf(TRepairTreeNode* Node, int32_t Column) const
{
    if (!Node || Node == FRoot.get() || !Node->Parent)
        return {};
    const auto& siblings = Node->Parent->Children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == Node)
            return createIndex(static_cast<int>(i), Column, Node);
    return {};
}

TRepairTreeNode* TRepairScriptTreeModel::NodeOf(const QModelIndex& Index) const
{
    // The internal pointer is a node just for indexes this model created, hence the check of the
    // model before the cast.
    return Index.isValid() && Index.model() == this ? static_cast<TRepairTreeNode*>(Index.internalPointer()) : nullptr;
}

TRepairTreeNode* TRepairScriptTreeModel::TopLevelNode(int32_t Index) const
{
    return Index >= 0 && Index < TopLevelCount() ? FRoot->Children[static_cast<size_t>(Index)].get() : nullptr;
}

std::vector<TRepairTreeNode*> TRepairScriptTreeModel::AllNodes() const
{
    std::vector<TRepairTreeNode*> out;
    std::function<void(TRepairTreeNode*)> walk = [&](TRepairTreeNode* N) {
        for (const auto& c : N->Children) {
            out.push_back(c.get());
            walk(c.get());
        }
    };
    walk(FRoot.get());
    return out;
}

void TRepairScriptTreeModel::SetHeader(const std::string& Column0)
{
    FHeader = Column0;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

void TRepairScriptTreeModel::RowChanged(TRepairTreeNode* Node)
{
    // Covers both columns, so a changed option value and its caption are repainted together.
    const QModelIndex a = IndexOf(Node, 0), b = IndexOf(Node, 1);
    if (a.isValid())
        emit dataChanged(a, b);
}

QModelIndex TRepairScriptTreeModel::index(int Row, int Column, const QModelIndex& Parent) const
{
    const TRepairTreeNode* p = Parent.isValid() ? NodeOf(Parent) : FRoot.get();
    if (!p || Row < 0 || Column < 0 || Column > 1 || Row >= static_cast<int>(p->Children.size()))
        return {};
    return createIndex(Row, Column, p->Children[static_cast<size_t>(Row)].get());
}

QModelIndex TRepairScriptTreeModel::parent(const QModelIndex& Child) const
{
    const TRepairTreeNode* n = NodeOf(Child);
    // Top-level nodes hang below the hidden root, which must not show up as an index of its own.
    // Other parents are reported in column 0, where rowCount admits children.
    if (!n || !n->Parent || n->Parent == FRoot.get())
        return {};
    return IndexOf(n->Parent, 0);
}

int TRepairScriptTreeModel::rowCount(const QModelIndex& Parent) const
{
    if (Parent.isValid() && Parent.column() != 0)
        return 0;
    const TRepairTreeNode* p = Parent.isValid() ? NodeOf(Parent) : FRoot.get();
    return p ? static_cast<int>(p->Children.size()) : 0;
}

int TRepairScriptTreeModel::columnCount(const QModelIndex&) const { return 2; }

// Reads straight from the row object, so nothing has to be copied into the model after an edit; a
// repaint is enough. An exception from a row leaves that item of data empty, because Qt calls this
// while painting and does not expect one.
QVariant TRepairScriptTreeModel::data(const QModelIndex& Index, int Role) const
{
    const TRepairTreeNode* n = NodeOf(Index);
    const TGUIRepairActionHandlerTreeObject* row = n ? n->Data.Row : nullptr;
    if (!row)
        return {};
    try {
        switch (Role) {
        case Qt::DisplayRole:
            return Q(Index.column() == 0 ? row->GetCaption() : row->GetValueText());
        case Qt::FontRole: {
            QFont f = FTree ? FTree->font() : QFont();
            f.setBold(row->IsBold());
            f.setItalic(row->IsItalic());
            f.setStrikeOut(row->IsStrikeOut());
            return f;
        }
        case Qt::DecorationRole: {
            const int32_t i = row->GetImageIndex();
            const TModuleIconList* icons = FTree && FTree->Handler ? FTree->ImageList : nullptr;
            // The index may be -1 for a row without an icon, and the bound guards against an
            // ImageList other than the one the icons were loaded into.
            if (Index.column() != 0 || !icons || i < 0 || i >= icons->GetCount())
                return {};
            return QIcon(QPixmap::fromImage(PNGImageToQImage(icons->GetImage(i))));
        }
        default:
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
}

QVariant TRepairScriptTreeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section == 0)
        return Q(FHeader);
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole)
        return QString();
    return {};
}

// Action rows can be dragged and dropped on unless the script is read-only; option rows can do
// neither. The editable flag has to agree with MayEdit, since the edit() call in EditNode refuses
// an index without it.
Qt::ItemFlags TRepairScriptTreeModel::flags(const QModelIndex& Index) const
{
    TRepairTreeNode* n = NodeOf(Index);
    if (!n)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const bool readOnly = !FTree || !FTree->Handler || FTree->Handler->ReadOnly;
    if (!readOnly && dynamic_cast<TGUIRepairActionHandlerRepairAction*>(n->Data.Row))
        f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (FTree && FTree->MayEdit(n, Index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

QStringList TRepairScriptTreeModel::mimeTypes() const { return {QString::fromLatin1(cMimeType)}; }

// Called by Qt as a drag starts. It records the dragged rows in DragDrop and returns a marker with
// their count; null when read-only, which stops the drag. Option rows in the selection are left
// out.
QMimeData* TRepairScriptTreeModel::mimeData(const QModelIndexList& Indexes) const
{
    TGUIRepairActionHandler* h = FTree ? FTree->Handler : nullptr;
    if (!h || h->ReadOnly)
        return nullptr;
    if (!h->DragDrop->Collected) {
        h->DragDrop->BeginCollect();
        std::vector<TRepairTreeNode*> chosen;
        // Whole rows are selected, so the same node usually comes up here twice, once per column.
        for (const QModelIndex& i : Indexes)
            if (TRepairTreeNode* n = NodeOf(i))
                chosen.push_back(n);
        // In the order the tree shows them, each once.
        for (TRepairTreeNode* n : AllNodes())
            if (std::find(chosen.begin(), chosen.end(), n) != chosen.end())
                if (auto* r = dynamic_cast<TGUIRepairActionHandlerRepairAction*>(n->Data.Row))
                    h->DragDrop->Add(r);
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(cMimeType), QByteArray::number(h->DragDrop->Count()));
    return data;
}

bool TRepairScriptTreeModel::canDropMimeData(const QMimeData* Data, Qt::DropAction, int Row, int,
                                             const QModelIndex& Parent) const
{
    TGUIRepairActionHandler* h = FTree ? FTree->Handler : nullptr;
    // Row is -1 when the drop lands on an item rather than between two, and that item is then
    // Parent. Drops between rows or on the empty area are refused.
    if (!h || h->ReadOnly || !Data || !Data->hasFormat(QString::fromLatin1(cMimeType)) || Row != -1)
        return false;
    const TRepairTreeNode* n = NodeOf(Parent);
    return n && dynamic_cast<TGUIRepairActionHandlerRepairAction*>(n->Data.Row) != nullptr;
}

// Moves the dragged actions within the script to the place of the action they are dropped on. Rows
// whose action belongs to another script than the target's are skipped. The mime data merely
// proves the kind of drag; what moves comes from DragDrop.
bool TRepairScriptTreeModel::dropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                                          const QModelIndex& Parent)
{
    if (!canDropMimeData(Data, Action, Row, Column, Parent))
        return false;
    TGUIRepairActionHandler* h = FTree->Handler;
    auto* target = dynamic_cast<TGUIRepairActionHandlerRepairAction*>(NodeOf(Parent)->Data.Row);
    TRepairActionDragDropHandler& d = *h->DragDrop;
    for (int32_t i = 0; i < d.Count(); ++i) {
        TGUIRepairActionHandlerRepairAction* r = d.GetRow(i);
        // Each move reads the indexes as they are at that moment.
        if (r && r->Action && target->Action && r->Action->Owner && r->Action->Owner == target->Action->Owner)
            r->Action->Owner->Move(target->Action->Index, r->Action->Index);
    }
    d.EndDrag();
    // The moves changed the action positions but not the nodes. The keys have to be refreshed
    // before the sort, or the tree would keep its old order.
    h->RefreshSortKeys();
    Sort();
    return true;
}

// ---- delegate ----------------------------------------------------------------------

TRepairScriptTreeDelegate::TRepairScriptTreeDelegate(TRepairScriptTree* ATree)
    : QStyledItemDelegate(ATree), FTree(ATree)
{
}

void TRepairScriptTreeDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                      const QModelIndex& Index) const
{
    QStyledItemDelegate::paint(Painter, Option, Index);
    if (Index.column() != 1)
        return;
    // The row paints on top of the finished cell, which is how the buttons get there. Save and
    // restore are paired on both ways out, so a failing row does not upset the painter for the
    // cells after it.
    if (TGUIRepairActionHandlerTreeObject* row = FTree->RowOf(FTree->NodeOf(Index))) {
        try {
            Painter->save();
            row->PaintCell(*Painter, Option.rect);
            Painter->restore();
        } catch (const std::exception&) {
            Painter->restore();
        }
    }
}

// Makes the editor that fits the row's kind. The link is the controller and the control it creates
// is the widget Qt manages. Null means no edit, either because the row may not be edited or
// because the preparation failed.
QWidget* TRepairScriptTreeDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem&,
                                                 const QModelIndex& Index) const
{
    TRepairTreeNode* node = FTree->NodeOf(Index);
    TGUIRepairActionHandlerTreeObject* row = FTree->RowOf(node);
    if (!row || !FTree->MayEdit(node, Index.column()))
        return nullptr;
    TRepairActionGUIEditorLink* link = nullptr;
    switch (row->GetEditorKind()) {
    case rekDropDown:
        link = new TRepairActionGUIEditorLink_Combobox(FTree, node, Index.column());
        break;
    case rekInteger:
        link = new TRepairActionGUIEditorLink_IntValueEditField(FTree, node, Index.column());
        break;
    case rekFloat:
        link = new TRepairActionGUIEditorLink_FloatValueEditField(FTree, node, Index.column());
        break;
    default:
        return nullptr;
    }
    try {
        if (!link->PrepareEdit(Parent)) {
            delete link;
            return nullptr;
        }
    } catch (const std::exception& E) {
        if (QWidget* c = link->GetControl())
            delete c; // the link is its child
        else
            delete link;
        TRepairScriptTree::ShowError(E);
        return nullptr;
    }
    QWidget* control = link->GetControl();
    // As a child the link is freed together with the control, and LinkOf finds it again among the
    // control's children.
    link->setParent(control);
    FTree->FEditor = control;
    return control;
}

// The value does not pass through the model's setData; the link writes it to its row directly. Qt
// calls this in answer to commitData.
void TRepairScriptTreeDelegate::setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex&) const
{
    if (auto* link = TRepairScriptTree::LinkOf(Editor)) {
        try {
            link->EndEdit();
        } catch (const std::exception& E) {
            TRepairScriptTree::ShowError(E);
        }
    }
}

void TRepairScriptTreeDelegate::updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option,
                                                     const QModelIndex&) const
{
    Editor->setGeometry(Option.rect);
}

// Commit comes before close, because setModelData needs the editor to be open. Without Commit the
// value in the editor is simply discarded.
void TRepairScriptTreeDelegate::Finish(QWidget* Editor, bool Commit)
{
    if (!Editor)
        return;
    if (Commit)
        emit commitData(Editor);
    emit closeEditor(Editor, Commit ? QAbstractItemDelegate::NoHint : QAbstractItemDelegate::RevertModelCache);
}

bool TRepairScriptTreeDelegate::eventFilter(QObject* Object, QEvent* Event)
{
    // The base class would act on Enter, Escape and Tab by itself. Returning false passes the keys
    // on to the filter that the editor link installed on the same control. Other events, such as
    // loss of focus, keep the standard treatment.
    if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride)
        return false;
    return QStyledItemDelegate::eventFilter(Object, Event);
}

// ---- tree --------------------------------------------------------------------------

TRepairScriptTree::TRepairScriptTree(QWidget* Parent)
    : QTreeView(Parent), FModel(new TRepairScriptTreeModel(this)), FDelegate(new TRepairScriptTreeDelegate(this))
{
    setModel(FModel);
    setItemDelegate(FDelegate);
    // Qt starts no edit by itself; edits begin through EditNode, mostly after a change of the
    // current row.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // In overwrite mode Qt reports a position over a row as a drop on that item and not above or
    // below it, which is the form canDropMimeData accepts.
    setDragDropOverwriteMode(true);
    // After a move Qt would clear or remove the dragged rows by itself, although dropMimeData has
    // already put them in their new places.
    setDefaultDropAction(Qt::CopyAction);
    // Without tracking, mouseMoveEvent would come just while a button is held, and the button
    // hints would not follow the pointer.
    setMouseTracking(true);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
}

TRepairScriptTree::~TRepairScriptTree()
{
    // Set first, so that closing the editor and clearing the model cannot start a new edit. The
    // model is cleared here to make the rows forget their nodes, as they may outlive the tree.
    Destroying = true;
    if (FEditor)
        FDelegate->Finish(FEditor.data(), false);
    FModel->Clear();
}

TGUIRepairActionHandlerTreeObject* TRepairScriptTree::RowOf(TRepairTreeNode* Node) const
{
    return Node ? Node->Data.Row : nullptr;
}

// The one rule for what can be edited, shared by flags, createEditor and EditNode: column 1 of a
// row with an editor kind, in a script that is not read-only.
bool TRepairScriptTree::MayEdit(TRepairTreeNode* Node, int32_t Column) const
{
    const TGUIRepairActionHandlerTreeObject* row = RowOf(Node);
    return row && Handler && !Handler->ReadOnly && Column == 1 && row->GetEditorKind() != rekNone;
}

void TRepairScriptTree::ShowError(const std::exception& E) { ShowMessageDialog(E.what(), pmtError, pmbOK); }

TRepairTreeNode* TRepairScriptTree::GetFocusedNode() const { return NodeOf(currentIndex()); }

void TRepairScriptTree::SetFocusedNode(TRepairTreeNode* Node) { setCurrentIndex(FModel->IndexOf(Node, 0)); }

QRect TRepairScriptTree::GetCellRect(TRepairTreeNode* Node, int32_t Column) const
{
    return visualRect(FModel->IndexOf(Node, Column));
}

void TRepairScriptTree::SetExpanded(TRepairTreeNode* Node, bool Expanded)
{
    setExpanded(FModel->IndexOf(Node, 0), Expanded);
}

bool TRepairScriptTree::IsExpanded(TRepairTreeNode* Node) const { return isExpanded(FModel->IndexOf(Node, 0)); }

void TRepairScriptTree::RepaintNode(TRepairTreeNode* Node) { FModel->RowChanged(Node); }

// Commits a running edit before opening the next. edit() runs createEditor before it returns, and
// that sets FEditor, so the result tells whether an editor really opened.
bool TRepairScriptTree::EditNode(TRepairTreeNode* Node, int32_t Column)
{
    if (!MayEdit(Node, Column))
        return false;
    if (FEditor)
        EndEditNode();
    const QModelIndex i = FModel->IndexOf(Node, Column);
    edit(i);
    return FEditor != nullptr;
}

void TRepairScriptTree::EndEditNode()
{
    // Works on a copy, since the closeEditor override clears FEditor while Finish is still
    // running.
    if (QWidget* e = FEditor)
        FDelegate->Finish(e, true);
    FEditor = nullptr;
    viewport()->update();
}

void TRepairScriptTree::CancelEditNode()
{
    if (QWidget* e = FEditor)
        FDelegate->Finish(e, false);
    FEditor = nullptr;
    viewport()->update();
}

TRepairActionGUIEditorLink* TRepairScriptTree::GetEditLink() const
{
    return LinkOf(FEditor);
}

TRepairActionGUIEditorLink* TRepairScriptTree::LinkOf(QWidget* Editor)
{
    if (!Editor)
        return nullptr;
    for (QObject* c : Editor->children())
        if (auto* link = dynamic_cast<TRepairActionGUIEditorLink*>(c))
            return link;
    return nullptr;
}

// Carries the request out after the current event has been handled. An editor's key filter can
// thus ask for its own end without being closed underneath itself. The index is persistent: if its
// row is removed in the meantime it turns invalid and no edit starts. Should the tree go first, Qt
// drops the pending call.
void TRepairScriptTree::PostMessageToOwner(int32_t Message, const QPersistentModelIndex& Index)
{
    QMetaObject::invokeMethod(
        this,
        [this, Message, Index] {
            switch (Message) {
            case LM_REPAIRSCRIPT_ENDEDIT:
                EndEditNode();
                break;
            case LM_REPAIRSCRIPT_CANCELEDIT:
                CancelEditNode();
                break;
            case LM_REPAIRSCRIPT_STARTEDIT:
                if (!Destroying && Index.isValid())
                    EditNode(NodeOf(Index), 1);
                break;
            default:
                break;
            }
        },
        Qt::QueuedConnection);
}

// Makes the editor follow the current row: leaving a row commits its edit, and arriving in another
// requests an edit of its column 1. Moving between the columns of one row does neither. Rows
// without an editor are turned away later by EditNode.
void TRepairScriptTree::currentChanged(const QModelIndex& Current, const QModelIndex& Previous)
{
    QTreeView::currentChanged(Current, Previous);
    // Another row ends the running edit, as it does with the mouse; the
    // editor itself goes later, not inside its own key handler.
    if (FEditor && NodeOf(Current) != NodeOf(Previous))
        EndEditNode();
    if (!Destroying && Current.isValid() && NodeOf(Current) != NodeOf(Previous))
        PostMessageToOwner(LM_REPAIRSCRIPT_STARTEDIT, QPersistentModelIndex(Current.siblingAtColumn(1)));
}

void TRepairScriptTree::startDrag(Qt::DropActions SupportedActions)
{
    if (!Handler || Handler->ReadOnly)
        return;
    // Resets Collected, so that mimeData gathers the rows of this drag. The call below returns
    // after the drag is over; the second EndDrag then also covers a drag that was cancelled or
    // dropped elsewhere. Handler is tested again because events run during the drag.
    Handler->DragDrop->EndDrag();
    QTreeView::startDrag(SupportedActions);
    if (Handler)
        Handler->DragDrop->EndDrag();
}

void TRepairScriptTree::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint)
{
    // Forgotten before the base class disposes of the widget, whichever side asked for the close.
    // An older editor that closes late does not disturb a newer one.
    if (Editor == FEditor)
        FEditor = nullptr;
    QTreeView::closeEditor(Editor, Hint);
}

void TRepairScriptTree::mousePressEvent(QMouseEvent* Event)
{
    // Kept for ClickNode, since the row tells by X which of its buttons was meant.
    LastMouseX = Event->position().toPoint().x();
    LastMouseY = Event->position().toPoint().y();
    QTreeView::mousePressEvent(Event);
}

void TRepairScriptTree::mouseMoveEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    std::string hint;
    if (TGUIRepairActionHandlerTreeObject* row = RowOf(NodeOf(indexAt(p))))
        hint = row->GetHint(p.x(), p.y());
    const QString h = Q(hint);
    // The tooltip belongs to the whole widget and is swapped as the pointer passes from zone to
    // zone. Hiding the old text keeps a hint for one button from lingering over the next.
    if (h != toolTip()) {
        setToolTip(h);
        QToolTip::hideText();
    }
    QTreeView::mouseMoveEvent(Event);
}

void TRepairScriptTree::ClickNode(TRepairTreeNode* Node)
{
    TGUIRepairActionHandlerTreeObject* row = RowOf(Node);
    if (!row)
        return;
    // Survives the removal of the row by turning invalid, which a plain node pointer could not
    // show. After an error the method returns without folding the row.
    const QPersistentModelIndex index(FModel->IndexOf(Node, 0));
    bool handled = false;
    try {
        handled = row->Click(LastMouseX, LastMouseY);
    } catch (const std::exception& E) {
        ShowError(E);
        return;
    }
    // A handled click may have freed the row and its node.
    if (!handled && index.isValid())
        setExpanded(index, !isExpanded(index));
}

// The row buttons answer to a double click. The base class is not called, since its own unfolding
// would undo the toggle in ClickNode.
void TRepairScriptTree::mouseDoubleClickEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    LastMouseX = p.x();
    LastMouseY = p.y();
    ClickNode(NodeOf(indexAt(p)));
}

void TRepairScriptTree::keyPressEvent(QKeyEvent* Event)
{
    TRepairTreeNode* n = GetFocusedNode();
    switch (Event->key()) {
    // Left and Right fold and unfold the current row and stop here, so they do not move the
    // current index as in a standard tree view.
    case Qt::Key_Left:
        if (n)
            SetExpanded(n, false);
        return;
    case Qt::Key_Right:
        if (n)
            SetExpanded(n, true);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ClickNode(n);
        return;
    default:
        QTreeView::keyPressEvent(Event);
    }
}

// ---- edit links --------------------------------------------------------------------

TRepairActionGUIEditorLink::TRepairActionGUIEditorLink(TRepairScriptTree* ATree, TRepairTreeNode* ANode,
                                                       int32_t AColumn)
    : Tree(ATree), Index(ATree->Model()->IndexOf(ANode, AColumn)), Column(AColumn)
{
}

TGUIRepairActionHandlerTreeObject* TRepairActionGUIEditorLink::Row() const
{
    // Null once the row has been removed from the tree during the edit; the EndEdit methods then
    // write nothing.
    return Index.isValid() ? Tree->RowOf(Tree->NodeOf(Index)) : nullptr;
}

// Sees the keys of the edit control before the control does; returning true swallows them. While a
// drop-down list is open, Enter, Escape and the arrows are left to the list.
bool TRepairActionGUIEditorLink::eventFilter(QObject* Object, QEvent* Event)
{
    if (Event->type() != QEvent::KeyPress)
        return QObject::eventFilter(Object, Event);
    auto* k = static_cast<QKeyEvent*>(Event);
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ListOpen())
            return false;
        // Posted rather than called, because the control is still in the middle of handling this
        // key.
        Tree->PostMessageToOwner(LM_REPAIRSCRIPT_ENDEDIT);
        return true;
    case Qt::Key_Escape:
        if (ListOpen())
            return false;
        Tree->PostMessageToOwner(LM_REPAIRSCRIPT_CANCELEDIT);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (k->modifiers() == Qt::NoModifier && !ListOpen()) {
            // Up and Down without modifiers go to the tree, which moves the current row;
            // currentChanged then commits this edit and requests one in the new row. That lets the
            // user step through the options from the keyboard.
            QKeyEvent copy(QEvent::KeyPress, k->key(), Qt::NoModifier);
            QApplication::sendEvent(Tree, &copy);
            return true;
        }
        return false;
    default:
        break;
    }
    // Screens typed characters. In a number field the letter x, code 120, is swallowed if
    // AcceptsChar refuses it, while Backspace, code 8, lies below 32 and passes. Text that is
    // pasted with the mouse does not come through here, so the fields must still cope with
    // unreadable input.
    const QString t = k->text();
    if (!t.isEmpty() && !t[0].isNull() && t[0].unicode() >= 32 && !AcceptsChar(t[0]))
        return true;
    return false;
}

bool TRepairActionGUIEditorLink_Combobox::PrepareEdit(QWidget* Parent)
{
    TGUIRepairActionHandlerTreeObject* row = Row();
    if (!row)
        return false;
    std::vector<std::string> items;
    int32_t index = -1;
    row->InitDropDownEdit(items, index, OnChange);
    Edit = new QComboBox(Parent);
    Edit->setEditable(false);
    for (const std::string& s : items)
        Edit->addItem(Q(s));
    Edit->setCurrentIndex(index);
    // Read back from the control before the signal is connected, so the preset is not reported as
    // a change and Value matches what the box really shows.
    Value = Edit->currentIndex();
    Edit->installEventFilter(this);
    QObject::connect(Edit, &QComboBox::currentIndexChanged, this, [this](int I) {
        if (I < 0)
            return;
        if (OnChange && I != Value)
            OnChange(I);
        Value = I;
    });
    return true;
}

QWidget* TRepairActionGUIEditorLink_Combobox::GetControl() const { return Edit; }

bool TRepairActionGUIEditorLink_Combobox::ListOpen() const { return Edit && Edit->view() && Edit->view()->isVisible(); }

void TRepairActionGUIEditorLink_Combobox::EndEdit()
{
    if (TGUIRepairActionHandlerTreeObject* row = Row()) {
        // Value follows the selection through the signal, so the control is not read again here.
        // The repaint makes the tree fetch the new text from the row.
        row->DropDownEditResult(Value);
        Tree->RepaintNode(Tree->NodeOf(Index));
    }
}

bool TRepairActionGUIEditorLink_IntValueEditField::PrepareEdit(QWidget* Parent)
{
    TGUIRepairActionHandlerTreeObject* row = Row();
    if (!row)
        return false;
    row->InitIntValueFieldEdit(OnChange, Value);
    Edit = new QLineEdit(Parent);
    Edit->setText(Q(Format("%d", Value)));
    Edit->selectAll();
    Edit->installEventFilter(this);
    QObject::connect(Edit, &QLineEdit::textChanged, this, [this](const QString& T) {
        // Text that is not a number keeps the last value. With 12 preset and selected, typing -5
        // first gives a lone minus, which leaves 12, and then -5, which is taken over.
        const int32_t v = StrToIntDef(T.toStdString(), Value);
        if (OnChange && v != Value)
            OnChange(v);
        Value = v;
    });
    return true;
}

bool TRepairActionGUIEditorLink_IntValueEditField::AcceptsChar(QChar C) const
{
    // Screens single characters, not their order; a misplaced minus is left to the conversion
    // above.
    return C == '-' || (C >= '0' && C <= '9');
}

void TRepairActionGUIEditorLink_IntValueEditField::EndEdit()
{
    if (TGUIRepairActionHandlerTreeObject* row = Row()) {
        row->IntValueFieldEditResult(Value);
        Tree->RepaintNode(Tree->NodeOf(Index));
    }
}

bool TRepairActionGUIEditorLink_FloatValueEditField::PrepareEdit(QWidget* Parent)
{
    TGUIRepairActionHandlerTreeObject* row = Row();
    if (!row)
        return false;
    row->InitFloatValueFieldEdit(OnChange, Value);
    Edit = new QLineEdit(Parent);
    // The text is rounded to three decimals but Value is not, and the signal is connected after
    // the text is set. An edit committed without typing thus hands back 1.23456 and not the
    // displayed 1.235.
    Edit->setText(Q(Format("%.3f", Value)));
    Edit->selectAll();
    Edit->installEventFilter(this);
    QObject::connect(Edit, &QLineEdit::textChanged, this, [this](const QString& T) {
        const float v = StrToFloatPointDef(T.toStdString(), Value);
        if (OnChange && v != Value)
            OnChange(v);
        Value = v;
    });
    return true;
}

bool TRepairActionGUIEditorLink_FloatValueEditField::AcceptsChar(QChar C) const
{
    // Both comma and point are let through, so either can be typed as the decimal sign; the
    // conversion decides what the text is worth.
    return C == ',' || C == '-' || C == '.' || (C >= '0' && C <= '9');
}

void TRepairActionGUIEditorLink_FloatValueEditField::EndEdit()
{
    if (TGUIRepairActionHandlerTreeObject* row = Row()) {
        // For a length row, Value is in the displayed unit, and the row converts it back before
        // storing it.
        row->FloatValueFieldEditResult(Value);
        Tree->RepaintNode(Tree->NodeOf(Index));
    }
}
