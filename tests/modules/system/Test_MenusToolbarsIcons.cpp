/*
 * Checks menu trees, popup menus, toolbars, the resource loader, icon lists and the snap-in
 * handler on small structures built inside the tests. Entries are added and found by name, then
 * driven by clicks or setters, and the tests compare the resulting order, the states and logs
 * filled by callbacks. A menu click ends in the entry's own handler or in an event looked up by
 * name in a TModuleEventHandler, while a toolbar click passes the clicked entry to its handler.
 * Icons go from resources into an icon list, from which the tree image list paints them over a
 * background colour.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/Unit_BuiltInResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_ModuleSnapIn.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QMS_Resources.h"

namespace {
std::vector<std::string> Names(const TModuleMenuTreeEntry* E)
{
    // Collects one level in child order, so that a test can compare the whole order at once.
    std::vector<std::string> R;
    for (int32_t I = 0; I < E->GetChildCount(); ++I)
        R.push_back(E->GetChild(I)->GetName());
    return R;
}
} // namespace

TEST(MenuTree, PositionsClampSeparatorsAndIntermediateEntries)
{
    TModuleMenuTree T;
    // Positions count from 0 at the moment of the call. After exit, new and the separator the
    // level reads new, -, exit; open at 1 then pushes the separator on and gives new, open, -,
    // exit.
    T.AddEntry("project\\exit", "MENU_EXIT", cMenuPositionAppend, 0, "exit", nullptr);
    T.AddEntry("project\\new", "MENU_NEW", 0, 0, "", nullptr);
    T.AddEntry("project\\-", "", 1, 0, "", nullptr);
    T.AddEntry("project\\open", "MENU_OPEN", 1, 0, "", nullptr);
    T.AddEntry("project\\save", "MENU_SAVE", -5, 0, "", nullptr); // clamped to first
    // A position just under the append constant still lands at the end. The path equals that of
    // the first separator, yet a second entry is made: separators are not merged by name as other
    // entries are.
    T.AddEntry("project\\-", "", cMenuPositionAppend - 1, 0, "", nullptr);
    T.AddEntry("extras\\partanalysis_createnew\\x", "X", 0, 0, "", nullptr);
    EXPECT_EQ(Names(T.GetRoot()), (std::vector<std::string>{"project", "extras"}));
    TModuleMenuTreeEntry* P = T.FindEntry("Project");
    EXPECT_EQ(Names(P), (std::vector<std::string>{"save", "new", "open", "-", "exit", "-"}));
    EXPECT_TRUE(P->GetChild(3)->IsSeparator());
    // GetPosition counts from 1, unlike AddEntry and GetChild: exit is child 4 and reports 5, new
    // is child 1 and reports 2.
    EXPECT_EQ(T.FindEntry("PROJECT\\Exit")->GetPosition(), 5);
    EXPECT_EQ(T.FindEntry("extras\\partanalysis_createnew\\x")->GetPath(), "extras\\partanalysis_createnew\\x");
    // A bare name without a path also finds an entry deeper in the tree, here two levels below
    // extras.
    EXPECT_EQ(T.FindEntry("x"), T.FindEntry("extras\\partanalysis_createnew\\x"));
    EXPECT_EQ(T.FindEntry("project\\nothing"), nullptr);
    EXPECT_THROW(T.AddEntry("\\", "", 0, 0, "", nullptr), Exception);
    // Adding an existing path keeps its place.
    T.AddEntry("project\\new", "MENU_NEW2", cMenuPositionAppend, 3, "", nullptr);
    EXPECT_EQ(T.FindEntry("project\\new")->GetPosition(), 2);
    EXPECT_EQ(T.FindEntry("project\\new")->CaptionKey, "MENU_NEW2");
    EXPECT_EQ(T.FindEntry("project\\new")->ShortCut, 3);
}

TEST(MenuTree, ClickRunsHandlerOrFiresEvent)
{
    TModuleEventHandler Events;
    TModuleMenuTree T;
    T.EventHandler = &Events;
    std::vector<std::string> Log;
    // A non-null marker that is not dereferenced: the null check below can then only pass if the
    // event ran and was handed a null sender.
    TObject* SenderSeen = reinterpret_cast<TObject*>(1);
    Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>("default_addpart",
                                                              [&](TObject* S) {
                                                                  SenderSeen = S;
                                                                  Log.push_back("notify");
                                                              }),
                         "default");
    Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("exit", [&] { Log.push_back("simple"); }), "global");
    TModuleMenuTreeEntry* A = T.AddEntry("project\\add", "K", 0, 0, "", nullptr, "Default_AddPart");
    TModuleMenuTreeEntry* X = T.AddEntry("project\\exit", "K", cMenuPositionAppend, 0, "", nullptr, "exit");
    TObject* HandlerSender = nullptr;
    TModuleMenuTreeEntry* H = T.AddEntry("project\\h", "K", 0, 0, "", [&](TObject* S) { HandlerSender = S; });
    A->Click();
    X->Click();
    H->Click();
    EXPECT_EQ(Log, (std::vector<std::string>{"notify", "simple"}));
    EXPECT_EQ(SenderSeen, nullptr);
    EXPECT_EQ(HandlerSender, H);
    // Disabling an entry blocks Click itself, so the log stays at two lines.
    T.SetEntryEnabled("exit", false);
    X->Click();
    EXPECT_EQ(Log.size(), 2u);
    T.SetEntryEnabled("nosuch", false); // ignored
}

TEST(MenuTree, StatesCaptionsAndChangeHooks)
{
    TModuleMenuTree T;
    int32_t Structure = 0;
    std::vector<TModuleMenuTreeEntry*> Changed;
    T.OnStructureChanged = [&](TModuleMenuTree*) { ++Structure; };
    T.OnEntryChanged = [&](TModuleMenuTreeEntry* E) { Changed.push_back(E); };
    TModuleMenuTreeEntry* U = T.AddEntry("edit\\undo", "MENU_UNDO", 0, 19, "undo", nullptr);
    U->Tag = 7;
    // The call created both edit and undo but reported a single structure change.
    EXPECT_EQ(Structure, 1);
    T.SetEntryVisible("undo", false);
    T.SetEntryChecked("edit\\undo", true);
    EXPECT_FALSE(U->Visible);
    EXPECT_TRUE(U->Checked);
    T.FindEntry("edit")->SetItemCaptionByTag(7, "Undo move");
    EXPECT_EQ(U->GetDisplayCaption(), "Undo move");
    // One report each for visibility, check mark and caption. None of them counts as a structure
    // change, which is why the removal below brings that counter only to 2.
    EXPECT_EQ(Changed.size(), 3u);
    T.RemoveEntry(T.FindEntry("edit"));
    EXPECT_EQ(T.FindEntry("undo"), nullptr);
    EXPECT_EQ(Structure, 2);
}

TEST(PopupList, CreatedEmptyOnFirstUse)
{
    TModulePopupMenuTreeList L;
    // With false the menu is only looked up. The call without the flag creates a missing menu, and
    // later lookups find it in any case.
    EXPECT_EQ(L.GetPopupMenu("bauteil", false), nullptr);
    TModuleMenuTree* P = L.GetPopupMenu("Bauteil");
    EXPECT_EQ(L.GetPopupMenu("BAUTEIL"), P);
    EXPECT_EQ(L.GetCount(), 1);
    EXPECT_EQ(P->GetRoot()->GetChildCount(), 0);
}

TEST(Toolbar, BarsOrderedByPositionAndCheckGroups)
{
    TModuleToolbarHandler H;
    TModuleToolbarHandlerBar* Tools = H.AddBar("tools", "TOOLBARHINT_TOOLS", 2, "default");
    TModuleToolbarHandlerBar* View = H.AddBar("orientation", "TOOLBARHINT_VIEW", 1, "default");
    // The same name and module in another case give back the existing bar, and the new hint and
    // position do not make a second one.
    EXPECT_EQ(H.AddBar("Tools", "x", 9, "DEFAULT"), Tools);
    EXPECT_EQ(H.GetBarByIndex(0), View);
    EXPECT_EQ(H.GetBar("tools"), Tools);
    EXPECT_EQ(H.GetBar("tools", "other"), nullptr);
    std::vector<std::string> Clicks;
    // The sender is the clicked entry itself, which the cast relies on.
    auto Log = [&](TObject* S) { Clicks.push_back(static_cast<TModuleToolbarHandlerEntry*>(S)->Name); };
    Tools->AddButton("zoom_model", "zoom", "HINT", Log);
    TModuleToolbarHandlerEntry* Z = Tools->AddCheckButton("mode_zoom", "zoom", 1, "HINT", false, Log);
    Tools->AddSpacer();
    TModuleToolbarHandlerEntry* S = Tools->AddCheckButton("mode_select", "move", 1, "HINT", false, Log);
    // Group 0 ties the button to no other, so it toggles freely: the two clicks below take it down
    // and up again. The two mode buttons share group 1 and release each other.
    TModuleToolbarHandlerEntry* Lone = Tools->AddCheckButton("lone", "move", 0, "HINT", false, Log);
    EXPECT_EQ(Tools->GetEntryCount(), 5);
    EXPECT_EQ(Tools->FindEntry("MODE_SELECT"), S);
    Z->Click();
    EXPECT_TRUE(Z->Down);
    S->Click();
    EXPECT_TRUE(S->Down);
    EXPECT_FALSE(Z->Down);
    S->Click(); // all-up not allowed: stays down
    EXPECT_TRUE(S->Down);
    Lone->Click();
    Lone->Click();
    EXPECT_FALSE(Lone->Down);
    H.FindButton("zoom_model")->Click();
    // The click that left mode_select down still ran its handler, hence the two lines for it.
    EXPECT_EQ(Clicks, (std::vector<std::string>{"mode_zoom", "mode_select", "mode_select", "lone", "lone",
                                                "zoom_model"}));
    // For a check button this call also sets the down state and releases its partner in the group.
    // It runs no handler, as the click count of 6 further down shows.
    H.SetButtonEnabled("mode_zoom", true);
    EXPECT_TRUE(Z->Down);
    EXPECT_FALSE(S->Down);
    H.SetButtonEnabled("zoom_model", false);
    EXPECT_FALSE(H.FindButton("zoom_model")->Enabled);
    H.FindButton("zoom_model")->Click();
    EXPECT_EQ(Clicks.size(), 6u);
    H.SetButtonEnabled("missing", true);
    // Module bars follow the current module.
    TModuleToolbarHandlerBar* Other = H.AddBar("slices", "x", 3, "slicecommander");
    H.ShowModuleBars("slicecommander");
    EXPECT_TRUE(Other->Visible);
    EXPECT_FALSE(Tools->Visible);
}

TEST(Resources, LoaderTypesCaseAndMissing)
{
    TResourceLoader::RegisterResource("My_Data", "", "abc");
    TResourceLoader::RegisterResource("my_text", "txt", "hello");
    std::unique_ptr<TStream> S = TResourceLoader::GetResourceStream("MY_DATA", cDefaultResourceType);
    char Buf[8] = {};
    // Asking for 8 bytes of a 3 byte resource gives a short read and no error.
    EXPECT_EQ(S->Read(Buf, 8), 3);
    EXPECT_EQ(std::string(Buf, 3), "abc");
    EXPECT_THROW(S->Write("x", 1), EWriteError);
    EXPECT_TRUE(TResourceLoader::ResourceExists("my_text", "TXT"));
    EXPECT_FALSE(TResourceLoader::ResourceExists("my_text", ""));
    try {
        TResourceLoader::GetResourceStream("nothing_here", "png");
        // Reached only if the lookup did not throw; FAIL records the failure and leaves the test.
        FAIL();
    } catch (const EResNotFound& E) {
        EXPECT_STREQ(E.what(), "Resource nothing_here not found");
    }
    // The built-in language texts are reachable through the same loader.
    if (BuiltInResourceCount > 0) {
        const TBuiltInResource& R = BuiltInResources[0];
        std::string D;
        EXPECT_TRUE(TResourceLoader::GetResourceData(R.Name, R.Type, D));
        // The size recorded in the table must match the bytes the loader delivers.
        EXPECT_EQ(D.size(), R.Size);
    }
}

TEST(IconList, DrawnIconsByNameOnceAndSizes)
{
    TModuleIconList L;
    int32_t E = L.AddIconFromResource("Exit");
    EXPECT_EQ(E, 0);
    EXPECT_EQ(L.AddIconFromResource("exit"), 0);
    EXPECT_EQ(L.GetIconIndex("EXIT"), 0);
    EXPECT_EQ(L.GetIconIndex("nothing"), -1);
    EXPECT_EQ(L.GetImage(0).GetWidth(), 16);
    EXPECT_THROW(L.AddIconFromResource("no_such_icon"), EResNotFound);
    // The failed load left no slot behind, so the indices given out earlier and later stay dense.
    EXPECT_EQ(L.GetCount(), 1);
    TModuleIconList Big;
    // The size is set before the icon is added, so that the icon is made at 24 pixels.
    Big.SetSize(24, 24);
    Big.AddIconFromResource("exit");
    EXPECT_EQ(Big.GetImage(0).GetWidth(), 24);
    // Every drawn icon loads, has visible and transparent pixels.
    for (const std::string& N : BuiltInIconNames()) {
        int32_t I = L.AddIconFromResource(N);
        const TPNGImage& Img = L.GetImage(I);
        // Channels have 16 bits, so an alpha above 60000 of 65535 is nearly opaque.
        // Half-transparent edge pixels fall into neither count.
        int32_t Opaque = 0, Clear = 0;
        for (const TPNGPixel& P : Img.Pixels())
            if (P.A > 60000)
                ++Opaque;
            else if (P.A == 0)
                ++Clear;
        EXPECT_GT(Opaque, 5) << N;
        EXPECT_GT(Clear, 5) << N;
    }
    TPNGImage Pic;
    Pic.SetSize(3, 3);
    int32_t Before = L.GetCount();
    // A new icon gets the old count as its index; the same name in another case returns that index
    // and adds nothing.
    EXPECT_EQ(L.AddIconFromImage("Custom", Pic), Before);
    EXPECT_EQ(L.AddIconFromImage("custom", Pic), Before);
    EXPECT_EQ(L.GetCount(), Before + 1);
}

TEST(TreeImageList, DrawsOverBackgroundColour)
{
    TModuleIconList L;
    TBauteilTreeImageList T(&L);
    TPNGImage Cell;
    Cell.SetSize(40, 20);
    // An unknown icon is reported by false here, where AddIconFromResource throws.
    EXPECT_FALSE(T.DrawIcon(Cell, 0, 0, "no_such_icon", 0xFFFFFF));
    // The icon starts at column 30 and is 16 wide, so its columns 40 to 45 fall outside the 40
    // wide cell and must be skipped.
    EXPECT_TRUE(T.DrawIcon(Cell, 30, 2, "error", 0x00FF00)); // green background, clipped at the right
    // A corner of the error disc is transparent: the background shows.
    TPNGPixel Corner = Cell.GetPixel(30, 2);
    // The 8-bit 0xFF widens to the full 16-bit value: 255 * 257 = 65535.
    EXPECT_EQ(Corner.G, 65535);
    EXPECT_EQ(Corner.R, 0);
    // Inside the disc, away from the cross, is the disc's red.
    TPNGPixel Centre = Cell.GetPixel(33, 10);
    EXPECT_GT(Centre.R, 40000);
    EXPECT_LT(Centre.G, 20000);
    // The pixel lies outside the icon drawn at 30,2 but inside the place of the refused one at
    // 0,0, so it shows that neither call painted there.
    EXPECT_EQ(Cell.GetPixel(5, 5).A, 0); // untouched
}

namespace {
// Writes its switches on and off into a log owned by the test; CanAct decides whether it may
// become current.
class TSnap : public TQMS_ModuleSnapIn {
public:
    TSnap(std::string N, bool Can, std::vector<std::string>* L) : Name(std::move(N)), CanAct(Can), Log(L) {}
    std::string GetName() const override { return Name; }
    bool CanActivate() override { return CanAct; }
    void Activate() override { Log->push_back("on " + Name); }
    void Deactivate() override { Log->push_back("off " + Name); }
    std::string Name;
    bool CanAct;
    std::vector<std::string>* Log;
};
} // namespace

TEST(SnapInHandler, CurrentSnapInByName)
{
    // Declared before the handler, so it outlives the snap-ins that point to it.
    std::vector<std::string> Log;
    TQMS_ModuleSnapInHandler H;
    H.AddSnapIn(std::make_unique<TSnap>("volumecut", true, &Log));
    H.AddSnapIn(std::make_unique<TSnap>("locked", false, &Log));
    EXPECT_TRUE(H.SetCurrentSnapIn("VolumeCut"));
    // The refused change still switches volumecut off. That leaves no current snap-in and explains
    // the second "on volumecut" in the log.
    EXPECT_FALSE(H.SetCurrentSnapIn("locked"));
    EXPECT_EQ(H.GetCurrentSnapIn(), nullptr);
    EXPECT_TRUE(H.SetCurrentSnapIn("volumecut"));
    // Clearing deactivates the current snap-in, which gives the last line of the log.
    H.Clear();
    EXPECT_EQ(H.GetCount(), 0);
    EXPECT_EQ(Log, (std::vector<std::string>{"on volumecut", "off volumecut", "on volumecut", "off volumecut"}));
}
