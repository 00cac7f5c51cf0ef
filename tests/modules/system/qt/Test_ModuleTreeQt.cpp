/*
 * Drives the module tree view with small test entries and checks what comes back from them. The
 * entries paint themselves, log their checks and focus changes, fill a popup and take part in
 * drags, while the handler owns the path between them and the view's model. The fixture builds a
 * group holding one part and a second part beside it, then shows the view so that rows have real
 * rectangles. Paint results are read as pixel counts from a grab of the viewport. Mouse, popup and
 * drop events are sent to the viewport, because the row rectangles are in its coordinates.
 */
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>

#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"
#include "tests/modules/system/qt/SystemQtTestApp.h"

namespace {

// A part row: an icon at the left, its name, a second icon at the right.
class TPartEntry : public TQuarVixModuleTreeEntry {
public:
    TPartEntry(TQuarVixModuleTreeHandler* H, TQuarVixModuleTreeEntry* P, int32_t AId, bool Group)
        : TQuarVixModuleTreeEntry(H, P, Group), Id(AId)
    {
    }
    // DrawIcon returns the X where the next cell begins, and the name is drawn from there. Paints
    // lets a test tell that the view called this at all.
    void Paint(TQuarVixTreePainter& Painter) override
    {
        int32_t X = Painter.DrawIcon(Icon, 0, 0xFFFFFF, false);
        Painter.DrawText("part " + std::to_string(Id), X, Id == 1, 20);
        Painter.DrawIcon("ok", 2, 0xFFFFFF, true);
        ++Paints;
    }
    bool Represents(intptr_t K) const override { return K == Id; }
    // A plain part puts one item with its Id into the drag and answers true. A group adds nothing
    // and answers false, which stops the drag before it begins.
    bool StartDrag(TDragDropHandler& D) override
    {
        if (!AllowsChildren())
            D.AddItem(std::make_unique<TDragDropItem_QGM_Mesh>(Id, 1));
        return !AllowsChildren();
    }
    // The count is tested before GetItem(0), so an empty drag is refused without reading an item.
    bool AcceptsDrop(TDragDropHandler& D) override
    {
        return AllowsChildren() && D.GetItemCount() > 0 && D.GetItem(0)->GetItemType() == cDragDropItemType_Mesh;
    }
    // The cast relies on AcceptsDrop having found a mesh item first, and on StartDrag adding a
    // single item of that type.
    void DropItems(TDragDropHandler& D) override
    {
        for (int32_t I = 0; I < D.GetItemCount(); ++I)
            Dropped.push_back(static_cast<TDragDropItem_QGM_Mesh*>(D.GetItem(I))->MeshID);
    }
    // Logs the state as it is at the call, so the tests also prove that IsChecked is set before
    // Checked runs.
    void Checked() override { CheckLog.push_back(IsChecked); }
    void Focused() override { ++Focus; }
    void BuildPopupMenu(TModuleMenuTree& Menu) override { Menu.AddEntry("delete", "MENU_DELETE", 0, 0, "", nullptr); }
    void GetHint(int32_t, std::string& T) override { T = "hint"; }
    int32_t Id;
    std::string Icon = "error";
    int32_t Paints = 0;
    int32_t Focus = 0;
    std::vector<int32_t> Dropped;
    std::vector<bool> CheckLog;
};

// The application comes before any widget.
struct TAppFirst {
    TAppFirst() { TestApplication(); }
};

struct TFixture : TAppFirst {
    TFixture() : View(&Handler, &Icons)
    {
        View.resize(300, 200);
        Group = static_cast<TPartEntry*>(Handler.AddRootEntry(std::make_unique<TPartEntry>(&Handler, nullptr, 10, true)));
        // Part goes in through AddRootEntry like the others, but Group as its parent puts it below
        // the group. Group must therefore be added first.
        Part = static_cast<TPartEntry*>(Handler.AddRootEntry(std::make_unique<TPartEntry>(&Handler, Group, 1, false)));
        Other = static_cast<TPartEntry*>(Handler.AddRootEntry(std::make_unique<TPartEntry>(&Handler, nullptr, 2, false)));
        View.show();
        QApplication::processEvents();
    }
    TModuleIconList Icons;
    TQuarVixModuleTreeHandler Handler;
    TQuarVixTreeView View;
    TPartEntry* Group;
    TPartEntry* Part;
    TPartEntry* Other;
};

// QRect's right and bottom are the last column and row inside it, hence the <=. A rectangle from 0
// with width 18 has right 17 and gives 18 columns.
int CountPixels(const QImage& I, const QRect& R, const std::function<bool(QColor)>& Is)
{
    int N = 0;
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
        for (int X = R.left(); X <= R.right(); ++X)
            if (Is(I.pixelColor(X, Y)))
                ++N;
    return N;
}

// Red needs a red channel above 150 and green one below 90, so no pixel counts as both. The
// margins leave room for smoothed icon edges.
bool IsRed(QColor C)
{
    return C.red() > 150 && C.green() < 90 && C.blue() < 90;
}
bool IsGreen(QColor C)
{
    return C.green() > 120 && C.red() < 90 && C.blue() < 120;
}

} // namespace

TEST(ModuleTreeView, EntriesPaintTheirCells)
{
    TFixture F;
    // The top level holds Group and Other; Part is a child and not counted.
    ASSERT_EQ(F.View.Model()->rowCount(), 2);
    QModelIndex PartIndex = F.View.Model()->IndexOf(F.Part);
    ASSERT_TRUE(PartIndex.isValid());
    EXPECT_TRUE(F.View.isExpanded(F.View.Model()->IndexOf(F.Group))); // added entries are expanded
    QImage Img = F.View.viewport()->grab().toImage();
    QRect Row = F.View.visualRect(PartIndex);
    ASSERT_FALSE(Row.isEmpty());
    EXPECT_GT(F.Part->Paints, 0);
    // The red "error" icon at the left of the row, the green "ok" icon at its right.
    QRect Left(Row.left(), Row.top(), 18, Row.height());
    // Row.right() is the last column inside the row, so this strip ends one pixel before it.
    QRect Right(Row.right() - 24, Row.top(), 24, Row.height());
    EXPECT_GT(CountPixels(Img, Left, IsRed), 20);
    EXPECT_EQ(CountPixels(Img, Left, IsGreen), 0);
    EXPECT_GT(CountPixels(Img, Right, IsGreen), 20);
    // Some text pixels (dark) between them.
    QRect Middle(Row.left() + 20, Row.top(), 60, Row.height());
    EXPECT_GT(CountPixels(Img, Middle, [](QColor C) { return C.lightness() < 100; }), 5);
    // A changed icon shows after the entry asks for a repaint.
    F.Part->Icon = "ok";
    // Icon is a plain field, and writing it tells the view nothing; this call is the entry's
    // request for a repaint.
    F.Handler.InvalidateEntry(F.Part);
    QApplication::processEvents();
    Img = F.View.viewport()->grab().toImage();
    EXPECT_EQ(CountPixels(Img, Left, IsRed), 0);
}

TEST(ModuleTreeView, CheckBoxesFocusPopupAndHints)
{
    TFixture F;
    F.Other->ShowCheckBox = true;
    F.Handler.InvalidateEntry(F.Other);
    QModelIndex I = F.View.Model()->IndexOf(F.Other);
    EXPECT_TRUE(F.View.Model()->flags(I) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(F.View.Model()->flags(F.View.Model()->IndexOf(F.Part)) & Qt::ItemIsUserCheckable);
    // The write goes through the model to the entry, which stores the state and then runs Checked.
    // Setting true and then false leaves exactly those two values in CheckLog.
    EXPECT_TRUE(F.View.Model()->setData(I, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(F.Other->IsChecked);
    EXPECT_EQ(F.View.Model()->data(I, Qt::CheckStateRole).toInt(), Qt::Checked);
    F.View.Model()->setData(I, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(F.Other->CheckLog, (std::vector<bool>{true, false}));
    // Clicking a row focuses its entry.
    QRect R = F.View.visualRect(I);
    // Clicks 30 pixels right of the row's centre, well away from the check box at its left.
    QTest::mouseClick(F.View.viewport(), Qt::LeftButton, Qt::NoModifier, R.center() + QPoint(30, 0));
    EXPECT_EQ(F.Handler.GetFocusedEntry(), F.Other);
    EXPECT_EQ(F.Other->Focus, 1);
    // SelectNode from the entry makes it current.
    F.Part->SelectNode();
    EXPECT_EQ(F.Handler.GetFocusedEntry(), F.Part);
    // The popup the entry fills.
    int Entries = -1;
    // The hook receives the filled menu. Starting from -1 tells a hook that never ran from a menu
    // with no entries.
    F.View.OnShowPopup = [&](TModuleMenuTree& M, const QPoint&) { Entries = M.GetRoot()->GetChildCount(); };
    QContextMenuEvent E(QContextMenuEvent::Mouse, R.center(), F.View.viewport()->mapToGlobal(R.center()));
    QApplication::sendEvent(F.View.viewport(), &E);
    EXPECT_EQ(Entries, 1);
    // Removing the focused entry leaves no focus behind.
    F.Handler.RemoveEntry(F.Part);
    EXPECT_EQ(F.Handler.GetFocusedEntry(), nullptr);
    EXPECT_EQ(F.View.Model()->rowCount(F.View.Model()->IndexOf(F.Group)), 0);
}

TEST(ModuleTreeView, DragAPartOntoAGroup)
{
    TFixture F;
    // A group gives no items, so no drag starts from it.
    EXPECT_FALSE(F.View.BeginDragFrom(F.Group));
    EXPECT_EQ(F.View.CurrentDrag(), nullptr);
    // Starts the drag without the mouse, so the enter, move and drop events can be sent by hand
    // below.
    ASSERT_TRUE(F.View.BeginDragFrom(F.Other));
    ASSERT_EQ(F.View.CurrentDrag()->GetItemCount(), 1);
    QMimeData Mime;
    // The mime entry holds no bytes. The mesh number that arrives in Dropped has to come from the
    // view's CurrentDrag.
    Mime.setData(cQuarVixTreeDragMime, QByteArray());
    QPoint Start = F.View.visualRect(F.View.Model()->IndexOf(F.Other)).center();
    QDragEnterEvent Enter(Start, Qt::MoveAction, &Mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(F.View.viewport(), &Enter);
    EXPECT_TRUE(Enter.isAccepted());
    // Over the other part the drop is refused.
    QPoint OverPart = F.View.visualRect(F.View.Model()->IndexOf(F.Part)).center();
    // The row under the pointer decides: Part allows no children, so its AcceptsDrop answers false
    // and the event stays unaccepted.
    QDragMoveEvent Refused(OverPart, Qt::MoveAction, &Mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(F.View.viewport(), &Refused);
    EXPECT_FALSE(Refused.isAccepted());
    QPoint OverGroup = F.View.visualRect(F.View.Model()->IndexOf(F.Group)).center();
    QDragMoveEvent Move(OverGroup, Qt::MoveAction, &Mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(F.View.viewport(), &Move);
    EXPECT_TRUE(Move.isAccepted());
    QDropEvent Drop(OverGroup, Qt::MoveAction, &Mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(F.View.viewport(), &Drop);
    // The 2 is the Id of Other, carried by the item that its StartDrag added.
    EXPECT_EQ(F.Group->Dropped, (std::vector<int32_t>{2}));
    EXPECT_EQ(F.View.CurrentDrag(), nullptr); // the drag ended with the drop
    // A drop without a running drag does nothing.
    QDropEvent Again(OverGroup, Qt::MoveAction, &Mime, Qt::LeftButton, Qt::NoModifier);
    // The same position and mime data as before, but CurrentDrag is now null, so the group's list
    // must stay at one item.
    QApplication::sendEvent(F.View.viewport(), &Again);
    EXPECT_EQ(F.Group->Dropped.size(), 1u);
}
