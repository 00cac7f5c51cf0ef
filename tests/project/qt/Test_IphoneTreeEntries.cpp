// The module-tree entries of the companion link on their own: what they
// paint, what their icons do where, their hints, focus, drag and drop, and
// how the file children follow a phone's list. The hit zones are also tried
// through the real tree view, where the entries' cells are indented.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/Unit_QMS_DragDrop.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"
#include "project/Unit_IPhoneStates.h"
#include "project/Unit_Iphone_MeshCache.h"
#include "project/qt/Unit_QuarVixTreeHandler_IPhone.h"
#include "tests/foundation/containers/qt/QtTestApp.h"

namespace {

// One recorded paint call. The two kinds share the fields: for an icon, RightOrBold means it is
// placed from the right edge and Margin is 0; for a text it means bold, and Margin is what the
// entry asked to keep free. Check What or the order of calls before reading them.
struct TPainted {
    std::string What; // "icon" or "text"
    std::string Value;
    int32_t Offset;
    bool RightOrBold;
    int32_t Margin;
};

class TRecordingPainter : public TQuarVixTreePainter {
public:
    int32_t DrawIcon(const std::string& Name, int32_t X, uint32_t, bool Right, int32_t) override
    {
        Calls.push_back({"icon", Name, X, Right, 0});
        // Answers the position behind the icon for icons on either side, so drawing that is
        // chained from the result moves on by one icon.
        return X + IconWidth;
    }
    int32_t DrawText(const std::string& Text, int32_t X, bool Bold, int32_t Margin) override
    {
        Calls.push_back({"text", Text, X, Bold, Margin});
        // No font is measured here, so a text takes up no width: anything chained after it starts
        // at the text's own X.
        return X;
    }
    void SetTextColor(uint32_t) override {}
    int32_t GetCellWidth() const override { return Width; }
    int32_t Width = 0; // unknown: positions are taken as they come
    std::vector<TPainted> Calls;
};

// Records the companion events as "name:args".
class TEventLog {
public:
    TEventLog()
    {
        // Each handler gets its own copy of this small function, but the copies hold the same
        // object pointer, so all lines land in Lines in the order the events fire. The log must
        // therefore stay at its address while its events can still be called.
        auto Log = [this](std::string S) { Lines.push_back(std::move(S)); };
        Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                                 "iphone_disconnect", [Log](int32_t S) { Log("disconnect:" + std::to_string(S)); }),
                             "t");
        Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                                 "iphone_refreshfilelist", [Log](int32_t S) { Log("refresh:" + std::to_string(S)); }),
                             "t");
        Events.RegisterEvent(std::make_unique<TModuleTwoIntValueEvent>(
                                 "iphone_deletestl",
                                 [Log](int32_t S, int32_t F) {
                                     Log("delete:" + std::to_string(S) + "," + std::to_string(F));
                                 }),
                             "t");
        Events.RegisterEvent(std::make_unique<TModuleTwoIntValueEvent>(
                                 "iphone_setcurrentstl",
                                 [Log](int32_t S, int32_t F) {
                                     Log("current:" + std::to_string(S) + "," + std::to_string(F));
                                 }),
                             "t");
        Events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                                 "activatemodule", [Log](const std::string& M) { Log("activate:" + M); }),
                             "t");
        Events.RegisterEvent(std::make_unique<TModuleThreeIntValueEvent>(
                                 "iphone_dropmesh",
                                 [Log](int32_t S, int32_t T, int32_t P) {
                                     Log("drop:" + std::to_string(S) + "," + std::to_string(T) + "," +
                                         std::to_string(P));
                                 }),
                             "t");
        // Unlike the events above, this one has to answer. It records the text it was asked with
        // and hands back DragAnswer, which a test sets beforehand; left at null it plays a module
        // that has no part to give.
        Events.RegisterEvent(std::make_unique<TModuleGetObjectFromStringValueEvent>(
                                 "iphone_getdragstl",
                                 [this](const std::string& T) -> TObject* {
                                     Lines.push_back("getdrag:" + T);
                                     return DragAnswer;
                                 }),
                             "t");
    }
    TModuleEventHandler Events;
    std::vector<std::string> Lines;
    TObject* DragAnswer = nullptr;
};

// A phone with state ID 7 and its one file, ID 12 with 5120 bytes, without a view. The handler
// owns both entries; Phone and File are only borrowed and end with the entry they point to.
struct TPhoneTree {
    TPhoneTree()
    {
        // With no view to report its width, the width is set by hand. The entries find their icons
        // by the distance from this right edge, so the positions tried below are counted from 200.
        Handler.ClientWidth = 200;
        Phone = static_cast<TQuarVixTreeEntry_Iphone*>(
            Handler.AddRootEntry(std::make_unique<TQuarVixTreeEntry_Iphone>(&Handler, "Pocket", 7, &Log.Events)));
        // This also goes through AddRootEntry, but the entry names Phone as its parent and is
        // counted as the phone's child, which the test of the file list relies on.
        File = static_cast<TQuarVixTreeEntry_IphoneSTL*>(Handler.AddRootEntry(
            std::make_unique<TQuarVixTreeEntry_IphoneSTL>(&Handler, Phone, "gear.stl", 12, 5120, 7)));
    }
    // Declared before Handler on purpose: members are destroyed in reverse order, so the events
    // outlive the entries that hold a pointer to them.
    TEventLog Log;
    TQuarVixModuleTreeHandler Handler;
    TQuarVixTreeEntry_Iphone* Phone;
    TQuarVixTreeEntry_IphoneSTL* File;
};

// The English texts, whatever the process had before.
class IphoneTreeEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        // Settings and string resources are shared by the whole process, so the language found
        // here is put back in TearDown; otherwise later tests would run with English texts.
        OldLanguage = GlobalSettings()->Language;
        SetLanguage(2);
    }
    void TearDown() override { SetLanguage(OldLanguage); }
    static void SetLanguage(uint8_t Number)
    {
        // The order matters: the language name is derived from the number in the settings, and
        // LoadLanguage comes last so that it works with the new name.
        GlobalSettings()->Language = Number;
        GlobalStringResourceHandler()->Language = GlobalSettings()->GetLanguageName();
        GlobalStringResourceHandler()->LoadLanguage();
    }
    uint8_t OldLanguage = 2;
};

} // namespace

TEST_F(IphoneTreeEntries, ByteCountsSwitchUnitsAtTheirLimits)
{
    // The values sit on both sides of each limit. Kilobytes and megabytes start at five units
    // (5120 and 5242880 bytes), gigabytes already at one. Just below a limit the rounding shows:
    // 5242879 / 1024 is 5119.999, printed as "5120.0 kB", and 1073741823 bytes give "1024.0 MB".
    const struct {
        int64_t Bytes;
        const char* Expected;
    } Cases[] = {{0, "0 bytes"},
                 {5119, "5119 bytes"},
                 {5120, "5.0 kB"},
                 {5 * 1048576LL - 1, "5120.0 kB"},
                 {5 * 1048576LL, "5.0 MB"},
                 {1073741824LL - 1, "1024.0 MB"},
                 {1073741824LL, "1.0 GB"},
                 {2147483647LL, "2.0 GB"}};
    for (const auto& C : Cases)
        EXPECT_EQ(FormatByteCount(C.Bytes), C.Expected) << C.Bytes;
    // The unit text has to come from the string resources, not from a fixed literal, so it follows
    // the language.
    EXPECT_EQ(FormatByteCount(5119), Format(GetText("GENERAL_TRAFFIC_BYTES"), 5119));
}

TEST_F(IphoneTreeEntries, PhonesAndFilesPaintTheirTextsAndIcons)
{
    TPhoneTree T;
    TRecordingPainter Named;
    T.Phone->Paint(Named);
    // An assertion that ends the test, since the lines below index into Calls.
    ASSERT_EQ(Named.Calls.size(), 4u);
    EXPECT_EQ(Named.Calls[0].Value, "bttree_iphone");
    EXPECT_EQ(Named.Calls[0].Offset, 0);
    EXPECT_FALSE(Named.Calls[0].RightOrBold);
    EXPECT_EQ(Named.Calls[1].What, "text");
    EXPECT_EQ(Named.Calls[1].Value, "Pocket");
    EXPECT_TRUE(Named.Calls[1].RightOrBold) << "a phone's own name is bold";
    EXPECT_EQ(Named.Calls[1].Offset, 18);
    // The text starts behind the 18 wide icon and keeps 36 free at the right, room for the two
    // action icons, so a long name doesn't run under them.
    EXPECT_EQ(Named.Calls[1].Margin, 36);
    EXPECT_EQ(Named.Calls[2].Value, "bttree_refresh");
    // For icons on the right the offset counts from the right edge, so the larger one lies further
    // left: refresh at 36, close at 18. The hit zones in the next test follow the same steps of
    // 18.
    EXPECT_EQ(Named.Calls[2].Offset, 36);
    EXPECT_TRUE(Named.Calls[2].RightOrBold);
    EXPECT_EQ(Named.Calls[3].Value, "bttree_close");
    EXPECT_EQ(Named.Calls[3].Offset, 18);
    EXPECT_TRUE(Named.Calls[3].RightOrBold);

    T.Phone->Name.clear();
    TRecordingPainter Unnamed;
    T.Phone->Paint(Unnamed);
    ASSERT_EQ(Unnamed.Calls.size(), 4u);
    // Compared with the resource and then with the literal text: the first shows which key is
    // used, the second that the key really has an English text.
    EXPECT_EQ(Unnamed.Calls[1].Value, GetText("IPHONE_UNKNOWNIPHONENAME"));
    EXPECT_EQ(Unnamed.Calls[1].Value, "<unknown iPod/iPhone>");

    TRecordingPainter File;
    T.File->Paint(File);
    ASSERT_EQ(File.Calls.size(), 3u);
    EXPECT_EQ(File.Calls[0].Value, "bttree_bauteil");
    // The size is painted through the same unit rules as above; 5120 is the smallest count shown
    // in kB. Only one icon follows at the right, hence a margin of 18 instead of 36.
    EXPECT_EQ(File.Calls[1].Value, "gear.stl (5.0 kB)");
    EXPECT_FALSE(File.Calls[1].RightOrBold);
    EXPECT_EQ(File.Calls[1].Margin, 18);
    EXPECT_EQ(File.Calls[2].Value, "bttree_close");
    EXPECT_EQ(File.Calls[2].Offset, 18);
    EXPECT_TRUE(File.Calls[2].RightOrBold);
}

TEST_F(IphoneTreeEntries, IconsActAndHintByPositionFromTheRightEdge)
{
    const int32_t W = 200;
    // The zones by distance from the right edge: 1 to 17 is the close icon, 18 to 35 the refresh
    // icon of a phone, 36 and more nothing. With a width of 200, X = 183 disconnects and X = 182
    // refreshes. A file has no second icon, so its actions end at 17.
    const struct {
        int32_t X;
        const char* PhoneEvent;
        const char* PhoneHint;
        const char* FileEvent;
        const char* FileHint;
    } Cases[] = {{W - 1, "disconnect:7", "Disconnect", "delete:7,12", "Remove file"},
                 {W - 17, "disconnect:7", "Disconnect", "delete:7,12", "Remove file"},
                 {W - 18, "refresh:7", "Refresh", "", ""},
                 {W - 35, "refresh:7", "Refresh", "", ""},
                 {W - 36, "", "", "", ""},
                 {5, "", "", "", ""}};
    for (const auto& C : Cases) {
        // A fresh tree for each position, so the log holds only this case's events.
        TPhoneTree T;
        T.Phone->DoubleClick(C.X, 3);
        T.File->DoubleClick(C.X, 3);
        // The phone is clicked first, so its event comes first. An empty table entry adds nothing,
        // which makes the comparison also demand that no event was fired.
        std::vector<std::string> Expected;
        for (const char* E : {C.PhoneEvent, C.FileEvent})
            if (*E)
                Expected.push_back(E);
        EXPECT_EQ(T.Log.Lines, Expected) << C.X;
        // Preset with a text of its own, to show that GetHint empties the string where there is no
        // icon instead of leaving the old hint standing.
        std::string Hint = "x";
        T.Phone->GetHint(C.X, Hint);
        EXPECT_EQ(Hint, C.PhoneHint) << C.X;
        Hint = "x";
        T.File->GetHint(C.X, Hint);
        EXPECT_EQ(Hint, C.FileHint) << C.X;
    }
}

TEST_F(IphoneTreeEntries, FocusActivatesTheModuleOnThePhoneOrTheFile)
{
    TPhoneTree T;
    T.Phone->Focused();
    T.File->Focused();
    // The module is activated before the current file is set. File ID 0 stands for the phone
    // itself, with no file chosen.
    EXPECT_EQ(T.Log.Lines, (std::vector<std::string>{"activate:iphone", "current:7,0", "activate:iphone",
                                                      "current:7,12"}));
}

TEST_F(IphoneTreeEntries, DroppedScenePartsGoToThePhoneInTheirOrder)
{
    TPhoneTree T;
    TDragDropHandler Drag;
    // Each item holds a part ID and its tree ID, while the event passes phone, tree, part: item
    // (31, 2) becomes "drop:7,2,31". The group among them fires no event, yet its presence doesn't
    // make the entries refuse the drop.
    Drag.AddItem(std::make_unique<TDragDropItem_QGM_Mesh>(31, 2));
    Drag.AddItem(std::make_unique<TDragDropItem_QGM_MeshGroup>(40, 2));
    Drag.AddItem(std::make_unique<TDragDropItem_QGM_Mesh>(30, 2));
    Drag.AddItem(std::make_unique<TDragDropItem_QGM_Mesh>(32, 3));
    EXPECT_TRUE(T.Phone->AcceptsDrop(Drag));
    EXPECT_TRUE(T.File->AcceptsDrop(Drag));
    T.Phone->DropItems(Drag);
    T.File->DropItems(Drag);
    const std::vector<std::string> Once = {"drop:7,2,31", "drop:7,2,30", "drop:7,3,32"};
    std::vector<std::string> Twice = Once;
    // A file entry passes the drop on to its phone, so the same three events are expected a second
    // time with the same state ID.
    Twice.insert(Twice.end(), Once.begin(), Once.end());
    EXPECT_EQ(T.Log.Lines, Twice);

    // A file entry without its phone takes nothing.
    TQuarVixTreeEntry_IphoneSTL Orphan(&T.Handler, nullptr, "x", 1, 1, 7);
    EXPECT_FALSE(Orphan.AcceptsDrop(Drag));
    // Only files can be dragged out; a phone entry refuses to start a drag.
    EXPECT_FALSE(T.Phone->StartDrag(Drag));
}

TEST_F(IphoneTreeEntries, ADragOfAFileCarriesThePartTheModuleMade)
{
    TPhoneTree T;
    TDragDropHandler Drag;
    // StartDrag answers true even when no part came back, so the item count, not the result, tells
    // whether something is carried. The part is asked for with "state-file", here "7-12".
    EXPECT_TRUE(T.File->StartDrag(Drag));
    EXPECT_EQ(Drag.GetItemCount(), 0) << "no part: nothing dragged";
    EXPECT_EQ(T.Log.Lines, std::vector<std::string>{"getdrag:7-12"});
    // A part of another kind is no scene part either.
    TObject NotAPart;
    T.Log.DragAnswer = &NotAPart;
    EXPECT_TRUE(T.File->StartDrag(Drag));
    EXPECT_EQ(Drag.GetItemCount(), 0);
}

TEST_F(IphoneTreeEntries, FileChildrenFollowThePhonesList)
{
    TIphoneMeshCache Cache;
    TIphoneState State(nullptr, Cache);
    TPhoneTree T;
    // Builds a phone's list from name, size and ID, in that order; each call makes a new list
    // whose ownership goes to the state.
    auto List = [](std::vector<std::tuple<std::string, int32_t, int32_t>> Files) {
        auto L = std::make_unique<TIphone_FileList>();
        for (auto& [N, S, I] : Files)
            L->Add(N, S, I);
        return L;
    };
    State.SetFileList(List({{"a.stl", 10, 1}, {"b.stl", 20, 2}, {"gear.stl", 5120, 12}}));
    T.Phone->UpdateFiles(State);
    ASSERT_EQ(T.Phone->GetChildCount(), 3);
    // Files are matched by ID. Number 12 already has an entry, so that very object stays, and
    // pointers to it remain good; only 1 and 2 are created, and they take the state ID 7 from
    // their phone.
    EXPECT_EQ(T.Phone->FindFile(12), T.File) << "the existing child is kept";
    EXPECT_EQ(T.Phone->FindFile(2)->Size, 20);
    EXPECT_EQ(T.Phone->FindFile(2)->StateID, 7);

    // b goes; a is renamed on the phone but keeps its name here.
    State.SetFileList(List({{"renamed.stl", 99, 1}, {"gear.stl", 5120, 12}}));
    T.Phone->UpdateFiles(State);
    ASSERT_EQ(T.Phone->GetChildCount(), 2);
    EXPECT_EQ(T.Phone->FindFile(2), nullptr);
    // The ID is still 1, so the entry counts as known and neither the new name nor the new size of
    // 99 is taken over.
    EXPECT_EQ(T.Phone->FindFile(1)->Name, "a.stl");
    EXPECT_EQ(T.Phone->FindFile(1)->Size, 10);

    // No list at all: no files.
    State.SetFileList(nullptr);
    T.Phone->UpdateFiles(State);
    // File 12 has left the tree too, so T.File must not be used from here on.
    EXPECT_EQ(T.Phone->GetChildCount(), 0);
}

// The view hands the entries positions in their indented cells; the icons
// are still hit where they are drawn, at the right edge of the view.
TEST_F(IphoneTreeEntries, TheRealTreeViewHitsTheIconsWhereTheyAreDrawn)
{
    TPhoneTree T;
    TModuleIconList Icons;
    TQuarVixTreeView View(&T.Handler, &Icons);
    View.resize(260, 200);
    View.show();
    QApplication::processEvents();
    View.viewport()->repaint();
    QApplication::processEvents();
    const int W = View.viewport()->width();
    // The view has to replace the 200 set by hand with its viewport's width; otherwise the zones
    // would be measured from an edge that isn't there.
    ASSERT_EQ(T.Handler.ClientWidth, W);
    auto DoubleClickAt = [&](TQuarVixModuleTreeEntry* E, int X) {
        const QRect R = View.visualRect(View.Model()->IndexOf(E));
        // This macro returns from the function it stands in, so the lambda must return void, and a
        // failure here leaves the loop below running.
        ASSERT_GT(R.left(), 0) << "the cell is indented";
        const QPoint P(X, R.center().y());
        // Events sent by hand are not joined into a double click by Qt, so the whole sequence is
        // sent. On the release the button is no longer among those held down.
        for (QEvent::Type Ty : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
            QMouseEvent Ev(Ty, P, View.viewport()->mapToGlobal(P), Qt::LeftButton,
                           Ty == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(View.viewport(), &Ev);
        }
        QApplication::processEvents();
    };
    const struct {
        bool OnFile;
        int X;
        const char* Expected;
    } Cases[] = {{false, W - 17, "disconnect:7"}, {false, W - 18, "refresh:7"}, {false, W - 36, ""},
                 {true, W - 17, "delete:7,12"},   {true, W - 18, ""}};
    for (const auto& C : Cases) {
        // Here one tree serves all cases, so the log is emptied before each click.
        T.Log.Lines.clear();
        // The cast gives both branches of the choice a common type; two different entry pointers
        // would not compile.
        DoubleClickAt(C.OnFile ? static_cast<TQuarVixModuleTreeEntry*>(T.File) : T.Phone, C.X);
        std::vector<std::string> Acts;
        // The press can also move the focus to the entry, which logs activate and current lines.
        // They are left out, so that only what the icon did is compared.
        for (const std::string& L : T.Log.Lines)
            if (L.rfind("activate:", 0) != 0 && L.rfind("current:", 0) != 0)
                Acts.push_back(L);
        // An empty text has the terminating zero as its first character, which selects the empty
        // list: nothing may have happened.
        EXPECT_EQ(Acts, C.Expected[0] ? std::vector<std::string>{C.Expected} : std::vector<std::string>{})
            << C.OnFile << " at w - " << (W - C.X);
    }
}
