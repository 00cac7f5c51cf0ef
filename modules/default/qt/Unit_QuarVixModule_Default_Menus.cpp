// The default module's menus, popups and toolbars, the hooks through which
// its child modules hang their entries on them, the platform overview and
// the collision test.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/default/cutting/Unit_CollisionRaster.h"
#include "modules/default/Unit_DefaultSlicing.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/default/qt/form_ModelInfo.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace {

using TCommand = void (TQuarVixModule_Default::*)(TObject*);

// The icons of the module's entries and buttons, each under its own name.
const char* const cModuleIcons[] = {
    "orientation_iso", "orientation_front", "orientation_back", "orientation_left", "orientation_right",
    "orientation_bottom", "orientation_top", "zoom_models", "zoom_model", "zoom_marked", "zoom_platform",
    "zoom_all", "mode_zoom", "mode_select", "select_all", "select_none", "select_invert",
    "tool_screenshot2clipboard", "tool_screenshot2file", "tool_print", "tool_printoptions", "tool_stereoview",
    "tool_centerscreen", "tool_movemanual", "tool_rotatemanual", "tool_scalemanual", "tool_trianglereduction",
    "tool_collisiondetection", "raster_2_5mm", "raster_1mm", "tool_volumecut", "modul_boolean", "tool_align",
    "tool_mirror", "tool_duplicate", "tool_inch2mm", "tool_mm2inch", "tool_addpart", "tool_removepart",
    "tool_invertpart", "tool_renamepart", "tool_changecolor", "tool_hideall", "tool_showall",
    "tool_invertvisibility", "tool_hideselected", "tool_hideunselected", "tool_showselected", "tool_newpartgroup",
    "tool_removeemptygroups", "tool_removepartgroup", "tool_renamegroup", "tool_changegroupcolor",
    "tool_hidegroup", "tool_showgroup", "tool_slicepart", "export", "info_platform", "modul_bauteilanalyse",
    "analysis_general", "modul_messung", "modul_pruefung", "modul_meshrepair", "volumecut_alignparallel",
    "volumecut_alignvertical", "volumecut_movebasepoint", "volumecut_moveparallel", "volumecut_removepoint",
    "pricing_general", "tool_mergeparts", "tool_shellstoparts",
};

// The level-of-detail entries: name, caption key, tag.
struct TReductionLevel {
    // Last segment of the entry's path, so "0.1%" becomes "view\reduction\0.1%" in the main menu
    // and "reduction\0.1%" in the part popup.
    const char* Name;
    // Language key of the caption; the main menu, the part popup and the toolbar's drop-down use
    // the same one.
    const char* Key;
    // Copied to the entry's Tag, the number that goes with the entry to ApplyTriangleReduction as
    // part of the sender. Whole percents carry their own number, 20 for "20%". The two levels
    // below one percent do not fit an integer that way and carry 1000 and 5000, which cannot be
    // mistaken for 1 to 100.
    int32_t Tag;
};
// RegisterMainMenu, RegisterPopupMenus and BuildReductionPopup walk this table and append, so its
// order is the order of the entries in all three places, and a level added here appears in each of
// them.
const TReductionLevel cReductionLevels[] = {
    {"0.1%", "MENU_DEFAULT_TRIANGLEREDUCTION_01", 1000}, {"0.5%", "MENU_DEFAULT_TRIANGLEREDUCTION_05", 5000},
    {"1%", "MENU_DEFAULT_TRIANGLEREDUCTION_1", 1},       {"2%", "MENU_DEFAULT_TRIANGLEREDUCTION_2", 2},
    {"5%", "MENU_DEFAULT_TRIANGLEREDUCTION_5", 5},       {"10%", "MENU_DEFAULT_TRIANGLEREDUCTION_10", 10},
    {"20%", "MENU_DEFAULT_TRIANGLEREDUCTION_20", 20},    {"50%", "MENU_DEFAULT_TRIANGLEREDUCTION_50", 50},
    {"75%", "MENU_DEFAULT_TRIANGLEREDUCTION_75", 75},    {"100%", "MENU_DEFAULT_TRIANGLEREDUCTION_100", 100},
};

// The orientation names and the view port's orientations.
struct TOrientationButton {
    // Both the button's name on the "orientation" bar and the name of its icon. UpdateToolbarState
    // finds the button again by it, and a click hands it to ToolbarButtonClick.
    const char* Name;
    // Compared with the view port's current orientation to decide whether the button is down.
    TViewPortOrientation Orientation;
};
// RegisterToolbars pairs this table with its Hints array by index, so a row added, removed or
// moved here needs the same change there, or buttons show the hint of another view.
const TOrientationButton cOrientationButtons[] = {
    {"orientation_iso", voIso},       {"orientation_top", voTop},     {"orientation_bottom", voBottom},
    {"orientation_left", voLeft},     {"orientation_right", voRight}, {"orientation_front", voFront},
    {"orientation_back", voBack},
};

// Check-button groups of the module's bars: one orientation, one mode.
constexpr int32_t cOrientationGroup = 1;
// Shared by "mode_zoom", "mode_select" and "tool_align" on the "tools" bar; the number must differ
// from the orientation group's, so that the two sets stay separate.
constexpr int32_t cModeGroup = 2;

// Child factories: those whose parent factory makes the default module.
std::vector<TModuleFactory*> ChildFactories()
{
    // The list is built anew from the registry on each call and keeps the registration order,
    // which thereby sets the order in which child modules add their popup entries and buttons.
    std::vector<TModuleFactory*> R;
    for (int32_t i = 0; i < TModuleFactoryRegistrator::GetCount(); ++i) {
        // An empty registry slot and a factory without a parent both end with P null and are
        // passed over.
        TModuleFactory* F = TModuleFactoryRegistrator::GetFactoryClass(i);
        TModuleFactory* P = F ? F->GetParentFactoryClass() : nullptr;
        // Only the direct parent is looked at: a factory whose parent is itself a child of the
        // default module is not in the list.
        if (P && P->GetModuleClass() == ModuleClassOf<TQuarVixModule_Default>())
            R.push_back(F);
    }
    return R;
}

// Asks the current engine for a feature and turns "no engine" and an exception from
// GetCurrentEngine into false, so that menu updates can run at a time when no engine can be had.
bool EngineSupports(TQuarVixModule_Default& M, int32_t Feature)
{
    try {
        TQuarvixEngine* E = M.GetCurrentEngine();
        return E && E->SupportsFeature(Feature);
    } catch (const std::exception&) {
        return false;
    }
}

// Same shielding as EngineSupports, for callers that pass the engine itself on; they have to cope
// with null.
TQuarvixEngine* EngineOrNull(TQuarVixModule_Default& M)
{
    try {
        return M.GetCurrentEngine();
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Registration

void TQuarVixModule_Default::RegisterIcons()
{
    // Without an icon list nothing is registered; the menus and bars still name their icons by
    // string.
    if (!IconList)
        return;
    // These names are the ones the Add and AddButton calls below give as icon, so an icon used
    // there has to be in the table unless another module registers it.
    for (const char* Name : cModuleIcons)
        IconList->AddIconFromResource(Name);
    // The pricing handler's engines would add theirs here; the handler of
    // this build has none.
}

// Builds the entries from top to bottom in one pass. The top-level menus are chained, "edit" after
// "project", "part" after "edit", "extras" after "part" and "view" after "extras", so each must
// exist before the next one looks up its position. The modules' own additions and the first state
// update come last.
void TQuarVixModule_Default::RegisterMainMenu()
{
    if (!MainMenu)
        return;
    // Turns a member function into a click handler. The handler keeps the bare this pointer, so
    // the entries must not be clicked once the module is gone; the same holds for the lambdas
    // written out below.
    auto Cmd = [this](TCommand C) -> TMenuClickHandler { return [this, C](TObject* S) { (this->*C)(S); }; };
    // Right after an entry another module made; appended while that entry is
    // not there (a missing entry's position 0 would put it first).
    auto After = [this](const char* Path) {
        // The position is looked up at the moment of the call: an anchor entry that another module
        // adds later no longer moves what was placed here. A result of 3 is used as it is, a
        // result of 0 becomes an append.
        const int32_t P = FindMainMenuEntry(Path, false);
        return P > 0 ? P : cMenuPositionAppend;
    };
    const int32_t End = cMenuPositionAppend;
    // Makes an entry and sets its StateMode. Mode 1 marks commands that UpdateMenuState keeps off
    // while another module is current; 0, the default, leaves them available. The result can be
    // null, in which case the mode is skipped and the caller gets null too, so a caller that goes
    // on to use the entry has to test it.
    auto Add = [&](const char* Path, const char* Key, int32_t Position, uint8_t ShortCut, const char* Icon,
                   TMenuClickHandler H, uint8_t Mode = 0) {
        TModuleMenuTreeEntry* E = AddMainMenuEntry(Path, Key, Position, ShortCut, Icon, std::move(H));
        if (E)
            E->StateMode = Mode;
        return E;
    };
    // An entry with no caption and no handler, its last path segment "-". Several separators of
    // one menu share the same path, so a path cannot single one of them out.
    auto Separator = [&](const char* Path) { Add(Path, "", End, 0, "", nullptr); };

    // "project" and "project\open" are not made in this method; the entry relies on them having
    // been registered before, and otherwise lands at the end.
    Add("project\\addpart", "MENU_DEFAULT_ADDPART_LONG", After("project\\open"), 0, "tool_addpart",
        Cmd(&TQuarVixModule_Default::AddPart));
    Add("project\\exportstl", "MENU_DEFAULT_EXPORTPROJECTASSTL", After("project\\saveas"), 0, "export",
        Cmd(&TQuarVixModule_Default::ExportProjectAsSTL));
    // A null handler makes this a heading rather than a command. The two entries after it take
    // their places from "edit\savescreenshot" and "edit\newprimitive", which also come from
    // elsewhere.
    Add("edit", "MENU_EDIT", After("project"), 0, "", nullptr);
    Add("edit\\quer2", "-", After("edit\\savescreenshot"), 0, "", nullptr);
    Add("edit\\info", "MENU_DEFAULT_OVERVIEW", After("edit\\newprimitive"), 12, "info_platform",
        Cmd(&TQuarVixModule_Default::ShowPlatformOverview), 1);
    Separator("edit\\-");
    Add("edit\\markall", "MENU_DEFAULT_SELECT_ALL", End, 0, "select_all", Cmd(&TQuarVixModule_Default::MarkAll), 1);
    Add("edit\\marknone", "MENU_DEFAULT_SELECT_NONE", End, 0, "select_none", Cmd(&TQuarVixModule_Default::MarkNone),
        1);
    Add("edit\\markinvert", "MENU_DEFAULT_SELECT_INVERT", End, 0, "select_invert",
        Cmd(&TQuarVixModule_Default::InvertMarks), 1);
    Separator("edit\\-");
    Add("edit\\collision", "MENU_DEFAULT_COLLISIONDETECTION", End, 0, "tool_collisiondetection", nullptr, 1);
    Add("edit\\collision\\1mm", "MENU_DEFAULT_COLLISIONDETECTION_1MM", End, 0, "raster_1mm",
        Cmd(&TQuarVixModule_Default::CollisionToleranceClick));
    // CollisionToleranceClick recognises this entry by looking up exactly this path. Renamed here
    // alone, the entry would still run the test, but with the 1 mm tolerance.
    Add("edit\\collision\\2.5mm", "MENU_DEFAULT_COLLISIONDETECTION_2.5MM", End, 13, "raster_2_5mm",
        Cmd(&TQuarVixModule_Default::CollisionToleranceClick));

    Add("part", "MENU_DEFAULT_PART", After("edit"), 0, "", nullptr);
    Add("part\\add", "MENU_DEFAULT_ADDPART", End, 0, "tool_addpart", Cmd(&TQuarVixModule_Default::AddPart));
    Add("part\\remove", "MENU_DEFAULT_REMOVEPART", End, 0, "tool_removepart",
        Cmd(&TQuarVixModule_Default::RemoveMarked));
    Separator("part\\-");
    Add("part\\export", "MENU_DEFAULT_EXPORT", End, 0, "export", nullptr);
    // Type is copied into the handler because X refers to the loop's element; the joined path is a
    // temporary that lives until the Add call has returned.
    for (const TDefaultExportEntry& X : DefaultExportEntries())
        Add((std::string("part\\export\\") + X.MenuName).c_str(), X.MenuKey, End, 0, "",
            [this, Type = X.Type](TObject*) { ExportCurrentPart(Type); });
    // Not part of the export table: it is carried out by a slicing command that may be absent, and
    // UpdateMenuState greys the entry out in that case.
    Add("part\\export\\slice", "MENU_DEFAULT_EXPORT_SLICE", End, 0, "", Cmd(&TQuarVixModule_Default::SliceCurrentPart));
    // The shortcut numbers given here return on the matching popup entries, 22 on "duplicate" for
    // one; change both places together so that the two menus show the same key.
    Add("part\\duplicate", "MENU_DEFAULT_DUPEPART", End, 22, "tool_duplicate",
        Cmd(&TQuarVixModule_Default::DuplicateMarked), 1);
    Add("part\\merge", "MENU_DEFAULT_MERGE", End, 0, "tool_mergeparts", Cmd(&TQuarVixModule_Default::MergeMarked),
        1);
    Add("part\\shellstoparts", "MENU_DEFAULT_SHELLSTOPARTS", End, 0, "tool_shellstoparts",
        Cmd(&TQuarVixModule_Default::SplitShellsToParts), 1);
    Separator("part\\-");
    Add("part\\rename", "MENU_DEFAULT_RENAME", End, 0, "tool_renamepart", Cmd(&TQuarVixModule_Default::RenamePart),
        1);
    Add("part\\changecolor", "MENU_DEFAULT_CHANGECOLOR", End, 0, "tool_changecolor",
        Cmd(&TQuarVixModule_Default::ChangeColor), 1);
    Separator("part\\-");
    Add("part\\move", "MENU_DEFAULT_TRANSLATEPART", End, 14, "tool_movemanual",
        Cmd(&TQuarVixModule_Default::MoveByDialog), 1);
    Add("part\\rotate", "MENU_DEFAULT_ROTATEPART", End, 15, "tool_rotatemanual",
        Cmd(&TQuarVixModule_Default::RotateByDialog), 1);
    Add("part\\scale", "MENU_DEFAULT_SCALEPART", End, 16, "tool_scalemanual",
        Cmd(&TQuarVixModule_Default::ScaleByDialog), 1);
    Separator("part\\-");
    Add("part\\invertnormals", "MENU_DEFAULT_INVERTNORMALS", End, 0, "tool_invertpart",
        Cmd(&TQuarVixModule_Default::InvertNormals), 1);
    Add("part\\mirror", "MENU_DEFAULT_MIRROR", End, 0, "tool_mirror", Cmd(&TQuarVixModule_Default::MirrorPart), 1);
    Add("part\\convertunits", "MENU_DEFAULT_CONVERTUNITS", End, 0, "tool_inch2mm", nullptr, 1);
    Add("part\\convertunits\\inchestomm", "MENU_DEFAULT_INCHESTOMM", End, 0, "tool_inch2mm",
        Cmd(&TQuarVixModule_Default::ConvertInchesToMillimetres));
    Add("part\\convertunits\\mmtoinches", "MENU_DEFAULT_MMTOINCHES", End, 0, "tool_mm2inch",
        Cmd(&TQuarVixModule_Default::ConvertMillimetresToInches));

    Add("extras", "MENU_DEFAULT_EXTRAS", After("part"), 0, "", nullptr);
    Add("extras\\sliceselected", "MENU_DEFAULT_SLICESELECTED", End, 0, "tool_slicepart",
        Cmd(&TQuarVixModule_Default::SliceMarkedToSliceGroup), 1);
    // SwitchToVolumeCut is called without a sender and so does not go through Cmd, which expects
    // the TObject* signature.
    Add("extras\\volumecut", "MENU_DEFAULT_VOLUMECUT", End, 0, "tool_volumecut",
        [this](TObject*) { SwitchToVolumeCut(); }, 1);
    Add("extras\\booleanoperation", "MENU_DEFAULT_BOOLEANOPERATIONS", End, 0, "modul_boolean",
        Cmd(&TQuarVixModule_Default::OpenBooleanModule), 1);
    Separator("extras\\-");

    Add("view", "MENU_VIEW", After("extras"), 0, "", nullptr);
    Add("view\\orientation", "MENU_ORIENTATION", End, 0, "orientation_iso", nullptr);
    // All orientation entries share this handler. MenuItemClick works from the entry's own name
    // and its parent's name "orientation", so the path segments below are part of the logic and
    // not just labels. A sender of another type becomes null and is ignored there.
    auto Orientation = [this](TObject* S) { MenuItemClick(dynamic_cast<TModuleMenuTreeEntry*>(S)); };
    Add("view\\orientation\\front", "MENU_ORIENTATION_FRONT", End, 0, "orientation_front", Orientation);
    Add("view\\orientation\\back", "MENU_ORIENTATION_BACK", End, 0, "orientation_back", Orientation);
    Add("view\\orientation\\left", "MENU_ORIENTATION_LEFT", End, 0, "orientation_left", Orientation);
    Add("view\\orientation\\right", "MENU_ORIENTATION_RIGHT", End, 0, "orientation_right", Orientation);
    Add("view\\orientation\\top", "MENU_ORIENTATION_TOP", End, 0, "orientation_top", Orientation);
    Add("view\\orientation\\bottom", "MENU_ORIENTATION_BOTTOM", End, 0, "orientation_bottom", Orientation);
    Separator("view\\orientation\\-");
    Add("view\\orientation\\iso", "MENU_ORIENTATION_ISO", End, 0, "orientation_iso", Orientation);
    Add("view\\zoom", "MENU_ZOOM", End, 0, "mode_zoom", nullptr);
    // One handler for the five zoom entries, which can tell them apart only by the sender. Their
    // mode 2 is not held back by the test in UpdateMenuState's Enable, which concerns mode 1
    // alone.
    const TMenuClickHandler Zoom = Cmd(&TQuarVixModule_Default::ZoomMenuClick);
    Add("view\\zoom\\all", "MENU_ZOOM_ALL", End, 0, "zoom_all", Zoom, 2);
    Add("view\\zoom\\platform", "MENU_ZOOM_PLATFORM", End, 0, "zoom_platform", Zoom, 2);
    Add("view\\zoom\\models", "MENU_ZOOM_MODELS", End, 0, "zoom_models", Zoom, 2);
    Add("view\\zoom\\marked", "MENU_ZOOM_MARKED", End, 0, "zoom_marked", Zoom, 2);
    Add("view\\zoom\\view", "MENU_ZOOM_VIEW", End, 0, "mode_zoom", Zoom, 2);
    Add("view\\centerviewonpoint", "MENU_DEFAULT_CENTERVIEWPOINT", End, 0, "tool_centerscreen",
        Cmd(&TQuarVixModule_Default::StartCenterViewOnPoint), 1);
    Separator("view\\-");
    Add("view\\reduction", "MENU_DEFAULT_TRIANGLEREDUCTION", End, 0, "tool_trianglereduction", nullptr, 1);
    // The tag is set after the entry is made because Add takes no tag; "5%" gets path
    // "view\reduction\5%" and tag 5. Add may return null, hence the test.
    for (const TReductionLevel& L : cReductionLevels)
        if (TModuleMenuTreeEntry* E = Add((std::string("view\\reduction\\") + L.Name).c_str(), L.Key, End, 0, "",
                                          Cmd(&TQuarVixModule_Default::ApplyTriangleReduction)))
            E->Tag = L.Tag;
    // This and the next two entries are switches: their check marks are not kept here but set by
    // UpdateMenuState from the settings and, for the platform, from the mesh tree.
    Add("view\\showbackfaces", "MENU_VIEW_SHOWBACKFACES", End, 0, "", Cmd(&TQuarVixModule_Default::ToggleBackFaces),
        1);
    Add("view\\showsharpedges", "MENU_VIEW_SHOWSHARPEDGES", End, 0, "",
        Cmd(&TQuarVixModule_Default::ToggleSharpEdges), 1);
    Add("view\\showplatform", "MENU_VIEW_SHOWPLATFORM", End, 0, "", Cmd(&TQuarVixModule_Default::TogglePlatform), 1);
    Separator("view\\-");
    Add("view\\showall", "MENU_DEFAULT_VIEWALL", End, 0, "tool_showall", Cmd(&TQuarVixModule_Default::ShowAll), 1);
    Add("view\\shownone", "MENU_DEFAULT_VIEWNONE", End, 0, "tool_hideall", Cmd(&TQuarVixModule_Default::ShowNone), 1);
    Add("view\\invertvisible", "MENU_DEFAULT_VIEWINVERT", End, 0, "tool_invertvisibility",
        Cmd(&TQuarVixModule_Default::InvertVisibility), 1);
    Separator("view\\-");
    Add("view\\showselected", "MENU_DEFAULT_VIEWSELECTED", End, 0, "tool_showselected",
        Cmd(&TQuarVixModule_Default::ShowMarked), 1);
    Add("view\\hideselected", "MENU_DEFAULT_HIDESELECTED", End, 25, "tool_hideselected",
        Cmd(&TQuarVixModule_Default::HideMarked), 1);
    Add("view\\hideunselected", "MENU_DEFAULT_HIDEUNSELECTED", End, 0, "tool_hideunselected",
        Cmd(&TQuarVixModule_Default::HideUnmarked), 1);
    Separator("view\\-");
    Add("view\\stereoview", "MENU_DEFAULT_STEREOVIEW", End, 0, "tool_stereoview",
        Cmd(&TQuarVixModule_Default::ShowStereoView), 1);

    // Every registered factory is asked here, not just the children of the default module as for
    // the popups and toolbars. It happens after the module's own entries exist, so that the others
    // can use them as parents or anchors.
    for (int32_t i = 0; i < TModuleFactoryRegistrator::GetCount(); ++i)
        if (TModuleFactory* F = TModuleFactoryRegistrator::GetFactoryClass(i))
            F->RegisterParentMainMenu(this);
    // Has to come last: it looks entries up by path and skips the ones it does not find, so an
    // earlier call would leave later entries without their first enabled and checked state.
    UpdateMenuState();
}

// Fills two popups, "global" for the empty view and "bauteil" for a part, and then lets the child
// factories add theirs. The commands are largely those of the main menu with the same handlers, so
// a click behaves alike from either place.
void TQuarVixModule_Default::RegisterPopupMenus()
{
    auto Cmd = [this](TCommand C) -> TMenuClickHandler { return [this, C](TObject* S) { (this->*C)(S); }; };
    const int32_t End = cMenuPositionAppend;
    // Takes the caption key after the icon, unlike the helper of the main menu, where it follows
    // the path. The entry is returned so that the reduction levels can set their tag on it.
    auto Add = [&](const char* Popup, const char* Path, int32_t Position, uint8_t ShortCut, const char* Icon,
                   const char* Key, TMenuClickHandler H, uint8_t Mode = 0) {
        TModuleMenuTreeEntry* E = AddPopupMenuEntry(Popup, Path, Position, ShortCut, Icon, Key, std::move(H));
        E->StateMode = Mode;
        return E;
    };

    // The view popup, where no part was hit.
    const char* G = "global";
    // Position 0 puts it at the top, ahead of entries that other modules have already added to
    // this popup.
    Add(G, "addpart", 0, 0, "tool_addpart", "POPUP_DEFAULT_ADDPART", Cmd(&TQuarVixModule_Default::AddPart));
    {
        TModuleMenuTree* P = PopupMenus.GetPopupMenu(G, true);
        TModuleMenuTreeEntry* Prim = P->FindEntry("newprimitive");
        // Takes over the position of "newprimitive" when another module has added that entry
        // already, and goes to the end otherwise; the layout thus depends on the order in which
        // the modules register.
        Add(G, "platforminfo", Prim ? Prim->GetPosition() : End, 0, "info_platform", "MENU_DEFAULT_OVERVIEW",
            Cmd(&TQuarVixModule_Default::ShowPlatformOverview));
    }
    Add(G, "-", End, 0, "", "", nullptr);
    Add(G, "markall", End, 0, "select_all", "POPUP_DEFAULT_SELECT_ALL", Cmd(&TQuarVixModule_Default::MarkAll));
    Add(G, "marknone", End, 0, "select_none", "POPUP_DEFAULT_SELECT_NONE", Cmd(&TQuarVixModule_Default::MarkNone));
    Add(G, "markinvert", End, 0, "select_invert", "POPUP_DEFAULT_SELECT_INVERT",
        Cmd(&TQuarVixModule_Default::InvertMarks));
    Add(G, "-", End, 0, "", "", nullptr);
    Add(G, "viewall", End, 0, "tool_showall", "POPUP_DEFAULT_VIEWALL", Cmd(&TQuarVixModule_Default::ShowAll));
    Add(G, "viewnone", End, 0, "tool_hideall", "POPUP_DEFAULT_VIEWNONE", Cmd(&TQuarVixModule_Default::ShowNone));
    Add(G, "viewinvert", End, 0, "tool_invertvisibility", "POPUP_DEFAULT_VIEWINVERT",
        Cmd(&TQuarVixModule_Default::InvertVisibility));
    Add(G, "hideunselected", End, 0, "tool_hideunselected", "POPUP_DEFAULT_HIDEUNSELECTED",
        Cmd(&TQuarVixModule_Default::HideUnmarked));
    Add(G, "-", End, 0, "", "", nullptr);
    Add(G, "collision", End, 0, "tool_collisiondetection", "POPUP_DEFAULT_COLLISIONDETECTION", nullptr, 1);
    Add(G, "collision\\1mm", End, 0, "raster_1mm", "POPUP_DEFAULT_COLLISIONDETECTION_1MM",
        Cmd(&TQuarVixModule_Default::CollisionToleranceClick));
    // Looked up as "collision\2.5mm" in the "global" popup by CollisionToleranceClick, so popup
    // name and path must stay in step with it.
    Add(G, "collision\\2.5mm", End, 13, "raster_2_5mm", "POPUP_DEFAULT_COLLISIONDETECTION_2.5MM",
        Cmd(&TQuarVixModule_Default::CollisionToleranceClick));

    // The part popup.
    const char* B = "bauteil";
    Add(B, "remove", End, 0, "tool_removepart", "POPUP_DEFAULT_REMOVE", Cmd(&TQuarVixModule_Default::RemoveMarked));
    Add(B, "-", End, 0, "", "", nullptr);
    Add(B, "export", End, 0, "export", "POPUP_DEFAULT_EXPORT", nullptr);
    // Same table as the main menu's export entries, but captioned with PopupKey instead of
    // MenuKey; a format added to the table shows up in both.
    for (const TDefaultExportEntry& X : DefaultExportEntries())
        Add(B, (std::string("export\\") + X.MenuName).c_str(), End, 0, "", X.PopupKey,
            [this, Type = X.Type](TObject*) { ExportCurrentPart(Type); });
    Add(B, "export\\slice", End, 0, "", "POPUP_DEFAULT_EXPORT_SLICE", Cmd(&TQuarVixModule_Default::SliceCurrentPart));
    Add(B, "duplicate", End, 22, "tool_duplicate", "POPUP_DEFAULT_DUPE", Cmd(&TQuarVixModule_Default::DuplicateMarked));
    Add(B, "-", End, 0, "", "", nullptr);
    Add(B, "rename", End, 0, "tool_renamepart", "POPUP_DEFAULT_RENAME", Cmd(&TQuarVixModule_Default::RenamePart));
    Add(B, "changecolor", End, 0, "tool_changecolor", "POPUP_DEFAULT_CHANGECOLOR",
        Cmd(&TQuarVixModule_Default::ChangeColor));
    Add(B, "-", End, 0, "", "", nullptr);
    Add(B, "centerviewhere", End, 0, "tool_centerscreen", "POPUP_DEFAULT_CENTERVIEWHERE",
        Cmd(&TQuarVixModule_Default::CenterViewHere));
    Add(B, "reduction", End, 0, "tool_trianglereduction", "MENU_DEFAULT_TRIANGLEREDUCTION", nullptr);
    for (const TReductionLevel& L : cReductionLevels)
        Add(B, (std::string("reduction\\") + L.Name).c_str(), End, 0, "", L.Key,
            Cmd(&TQuarVixModule_Default::ApplyTriangleReduction))
            ->Tag = L.Tag;
    // UpdatePartPopup sets the check mark of this entry by name from the current part.
    Add(B, "showtrianglemesh", End, 0, "", "POPUP_DEFAULT_SHOWTRIANGLEMESH",
        Cmd(&TQuarVixModule_Default::ToggleTriangleMesh));
    Add(B, "-", End, 0, "", "", nullptr);
    Add(B, "move", End, 14, "tool_movemanual", "POPUP_DEFAULT_TRANSLATEPART",
        Cmd(&TQuarVixModule_Default::MoveByDialog));
    Add(B, "rotate", End, 15, "tool_rotatemanual", "POPUP_DEFAULT_ROTATEPART",
        Cmd(&TQuarVixModule_Default::RotateByDialog));
    Add(B, "scale", End, 16, "tool_scalemanual", "POPUP_DEFAULT_SCALEPART",
        Cmd(&TQuarVixModule_Default::ScaleByDialog));
    Add(B, "-", End, 0, "", "", nullptr);
    Add(B, "showselected", End, 0, "tool_showselected", "POPUP_DEFAULT_SHOWSELECTED",
        Cmd(&TQuarVixModule_Default::ShowMarked));
    Add(B, "hideselected", End, 25, "tool_hideselected", "POPUP_DEFAULT_HIDESELECTED",
        Cmd(&TQuarVixModule_Default::HideMarked));
    Add(B, "hideunselected", End, 0, "tool_hideunselected", "POPUP_DEFAULT_HIDEUNSELECTED",
        Cmd(&TQuarVixModule_Default::HideUnmarked));
    Add(B, "-", End, 0, "", "", nullptr);
    Add(B, "extended", End, 0, "", "POPUP_DEFAULT_EXTENDED", nullptr);
    Add(B, "extended\\invertnormals", End, 0, "tool_invertpart", "POPUP_DEFAULT_INVERTNORMALS",
        Cmd(&TQuarVixModule_Default::InvertNormals));
    Add(B, "extended\\mirror", End, 0, "tool_mirror", "POPUP_DEFAULT_MIRROR", Cmd(&TQuarVixModule_Default::MirrorPart));
    Add(B, "extended\\convertunits", End, 0, "tool_inch2mm", "POPUP_DEFAULT_CONVERTUNITS", nullptr);
    Add(B, "extended\\convertunits\\inchestomm", End, 0, "tool_inch2mm", "POPUP_DEFAULT_INCHESTOMM",
        Cmd(&TQuarVixModule_Default::ConvertInchesToMillimetres));
    Add(B, "extended\\convertunits\\mmtoinches", End, 0, "tool_mm2inch", "POPUP_DEFAULT_MMTOINCHES",
        Cmd(&TQuarVixModule_Default::ConvertMillimetresToInches));
    Add(B, "extras", End, 0, "", "POPUP_DEFAULT_EXTRAS", nullptr);
    Add(B, "extras\\sliceselected", End, 0, "tool_slicepart", "POPUP_DEFAULT_SLICESELECTED",
        Cmd(&TQuarVixModule_Default::SliceMarkedToSliceGroup));
    Add(B, "extras\\volumecut", End, 0, "tool_volumecut", "POPUP_DEFAULT_VOLUMECUT",
        [this](TObject*) { SwitchToVolumeCut(); });
    Add(B, "extras\\booleanoperation", End, 0, "modul_boolean", "POPUP_DEFAULT_BOOLEANOPERATIONS",
        Cmd(&TQuarVixModule_Default::OpenBooleanModule));
    Add(B, "extras\\stereoview", End, 0, "tool_stereoview", "MENU_DEFAULT_STEREOVIEW",
        Cmd(&TQuarVixModule_Default::ShowStereoView));
    // Everything a child factory appends to "extras" in the loop below comes after this separator,
    // apart from the module's own tools.
    Add(B, "extras\\-", End, 0, "", "", nullptr);

    // The snap-ins of this build add no popup entries of their own.
    FPopupEntries.clear();
    // FPopupEntries is cleared just before, so that a repeated registration does not list names
    // twice. UpdatePartPopup later shows or hides the entries named in it, depending on whether
    // the engine offers part commands.
    for (TModuleFactory* F : ChildFactories())
        F->RegisterParentPopupMenus(this, FPopupEntries);
}

// Creates the bars "main", "orientation", "tools" and "bauteil" and then asks the child factories
// for their buttons. The click handlers find out by name or by sender what was pressed, and
// UpdateToolbarState finds the check buttons by the same names, so a name is to be changed in all
// these places at once.
void TQuarVixModule_Default::RegisterToolbars()
{
    if (!ToolbarHandler)
        return;
    auto Cmd = [this](TCommand C) -> TToolbarClickHandler { return [this, C](TObject* S) { (this->*C)(S); }; };
    // The bars belong to no single module: the part modules' buttons sit on
    // "bauteil" and the view tools stay while a part module is current.
    TModuleToolbarHandlerBar* Main = ToolbarHandler->AddBar("main", "TOOLBARHINT_MAIN", 0);
    Main->AddButton("info_platform", "info_platform", "TOOLBARHINT_DEFAULT_OVERVIEW",
                    Cmd(&TQuarVixModule_Default::ShowPlatformOverview));

    TModuleToolbarHandlerBar* View = ToolbarHandler->AddBar("orientation", "TOOLBARHINT_VIEW", 1);
    // Hints[i] belongs to cOrientationButtons[i], for example index 1 to the top view in both. The
    // loop runs over the length of the button table, so this array must have at least as many
    // elements.
    static const char* const Hints[] = {"TOOLBARHINT_ORIENTATION_ISO",   "TOOLBARHINT_ORIENTATION_TOP",
                                        "TOOLBARHINT_ORIENTATION_BOTTOM", "TOOLBARHINT_ORIENTATION_LEFT",
                                        "TOOLBARHINT_ORIENTATION_RIGHT", "TOOLBARHINT_ORIENTATION_FRONT",
                                        "TOOLBARHINT_ORIENTATION_BACK"};
    for (size_t i = 0; i < std::size(cOrientationButtons); ++i) {
        // A std::string of its own, which the handler captures by value and so keeps after the
        // loop has moved on.
        const std::string Name = cOrientationButtons[i].Name;
        // A custom view has no button down.
        View->AddCheckButton(Name, Name, cOrientationGroup, Hints[i], true,
                             [this, Name](TObject*) { ToolbarButtonClick("orientation", Name); });
    }

    TModuleToolbarHandlerBar* Tools = ToolbarHandler->AddBar("tools", "TOOLBARHINT_TOOLS", 2);
    // The four zoom buttons share one handler, which compares the sender with the buttons it looks
    // up by name.
    const TToolbarClickHandler Zoom = Cmd(&TQuarVixModule_Default::ZoomToolbarButtonClick);
    Tools->AddButton("zoom_models", "zoom_models", "TOOLBARHINT_ZOOM_MODELS", Zoom);
    Tools->AddButton("zoom_marked", "zoom_marked", "TOOLBARHINT_ZOOM_MARKED", Zoom);
    Tools->AddButton("zoom_platform", "zoom_platform", "TOOLBARHINT_ZOOM_PLATFORM", Zoom);
    Tools->AddButton("zoom_all", "zoom_all", "TOOLBARHINT_ZOOM_ALL", Zoom);
    const TToolbarClickHandler Mode = Cmd(&TQuarVixModule_Default::ModeToolbarButtonClick);
    // The names of the three mode buttons are compared as text in ModeToolbarButtonClick and again
    // in UpdateToolbarState.
    Tools->AddCheckButton("mode_zoom", "mode_zoom", cModeGroup, "TOOLBARHINT_MODE_ZOOM", false, Mode);
    Tools->AddSpacer();
    Tools->AddCheckButton("mode_select", "mode_select", cModeGroup, "TOOLBARHINT_MODE_SELECT", false, Mode);
    Tools->AddCheckButton("tool_align", "tool_align", cModeGroup, "TOOLBARHINT_TOOL_ALIGN", false, Mode);
    Tools->AddSpacer();
    Tools->AddButton("tool_movemanual", "tool_movemanual", "TOOLBARHINT_DEFAULT_MOVEPART",
                     Cmd(&TQuarVixModule_Default::MoveByDialog));
    Tools->AddButton("tool_rotatemanual", "tool_rotatemanual", "TOOLBARHINT_DEFAULT_ROTATEPART",
                     Cmd(&TQuarVixModule_Default::RotateByDialog));
    Tools->AddButton("tool_scalemanual", "tool_scalemanual", "TOOLBARHINT_DEFAULT_SCALEPART",
                     Cmd(&TQuarVixModule_Default::ScaleByDialog));
    Tools->AddButton("tool_volumecut", "tool_volumecut", "TOOLBARHINT_DEFAULT_VOLUMECUT",
                     [this](TObject*) { SwitchToVolumeCut(); });
    // The button's name and its icon differ here: "tool_boolean" is what a lookup needs,
    // "modul_boolean" the picture from the icon table.
    Tools->AddButton("tool_boolean", "modul_boolean", "TOOLBARHINT_DEFAULT_PRECISIONPLUS",
                     Cmd(&TQuarVixModule_Default::OpenBooleanModule));
    // These two buttons start no command; DropDownButtonClick opens the popup that goes with the
    // button's name.
    const TToolbarClickHandler DropDown = Cmd(&TQuarVixModule_Default::DropDownButtonClick);
    Tools->AddButton("tool_trianglereduction", "tool_trianglereduction", "TOOLBARHINT_DEFAULT_TRIANGLEREDUCTION",
                     DropDown);
    Tools->AddButton("tool_collisiondetection", "tool_collisiondetection", "TOOLBARHINT_DEFAULT_COLLISIONDETECTION",
                     DropDown);

    // Left empty by this module, but made before the loop, because the child factories put their
    // buttons on it.
    ToolbarHandler->AddBar("bauteil", "TOOLBARHINT_PART", 5);
    for (TModuleFactory* F : ChildFactories())
        F->RegisterParentToolbar(this);
}

void TQuarVixModule_Default::BuildReductionPopup()
{
    // A second call replaces the former popup and destroys it, so no pointer to it or to its
    // entries may be kept across calls. Names, captions and tags come from the same table as the
    // menus, so ApplyTriangleReduction gets the same tags from each of them.
    FReductionPopup = std::make_unique<TModuleMenuTree>("reduction");
    FReductionPopup->EventHandler = GetEventHandler();
    for (const TReductionLevel& L : cReductionLevels)
        FReductionPopup
            ->AddEntry(L.Name, L.Key, cMenuPositionAppend, 0, "", [this](TObject* S) { ApplyTriangleReduction(S); })
            ->Tag = L.Tag;
}

// ---------------------------------------------------------------------------
// States

void TQuarVixModule_Default::UpdateMenuState()
{
    // The base class goes first, so that the states set below have the last word.
    TQuarVixModule_Virtual::UpdateMenuState();
    // With no mesh tree there is no selection to judge by, and the entries below keep the state
    // they had.
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!MainMenu || !T)
        return;
    const int32_t N = T->GetSelectedCount();
    const bool Boolean = EngineSupports(*this, cEngineFeatureBoolean);
    // An entry of mode 1 stays off while another module is current.
    const bool Current = IsCurrentModule();
    // Combines a command's own condition with its mode. With two parts selected and another module
    // current, "part\duplicate" (mode 1) gives true && (false || false) and goes off, while
    // "part\remove" (mode 0) stays on. A path that is not in the menu is skipped.
    auto Enable = [&](const char* Path, bool On) {
        if (TModuleMenuTreeEntry* E = GetMainMenuEntry(Path, false))
            E->SetEnabled(On && (E->StateMode != 1 || Current));
    };
    for (const char* P : {"part\\duplicate", "part\\invertnormals", "part\\mirror", "part\\rename",
                          "part\\changecolor", "part\\remove", "part\\convertunits", "part\\shellstoparts"})
        Enable(P, N > 0);
    // Merging needs at least two parts, the same limit MergeMarked checks for itself.
    Enable("part\\merge", N > 1);
    // The slicing commands are function pointers that stay null while nobody provides them; the
    // entry needs both a selection and such a command.
    Enable("extras\\sliceselected", N > 0 && DefaultSlicingCommands().SliceMarkedToSliceGroup != nullptr);
    Enable("part\\export\\slice", DefaultSlicingCommands().SliceCurrentPart != nullptr);
    Enable("extras\\booleanoperation", N > 0 && Boolean);
    // Depends on the engine and on this module being current, but not on a selection, unlike the
    // boolean operations above.
    Enable("extras\\volumecut", EngineSupports(*this, cEngineFeatureVolumeCut));
    // Check marks show a state rather than offer a command, so they are set whatever the mode and
    // whichever module is current.
    auto Check = [&](const char* Path, bool On) {
        if (TModuleMenuTreeEntry* E = GetMainMenuEntry(Path, false))
            E->SetChecked(On);
    };
    Check("view\\showplatform", T->ShowPlatform);
    // If there are no settings, both entries are shown unchecked.
    TSettings* S = GlobalSettings();
    Check("view\\showsharpedges", S && S->MeshRenderEdges);
    Check("view\\showbackfaces", S && S->HighlightBackFaces);
}

void TQuarVixModule_Default::UpdateToolbarState()
{
    if (!ToolbarHandler)
        return;
    // The view port decides, not the last click: if its orientation is voTop, "orientation_top"
    // goes down and the other six come up, and if it matches no row all seven are up. A button
    // missing from the bar is passed over.
    if (TModuleToolbarHandlerBar* B = ToolbarHandler->GetBar("orientation"))
        for (const TOrientationButton& O : cOrientationButtons)
            if (TModuleToolbarHandlerEntry* E = B->FindEntry(O.Name))
                E->SetDown(ViewPort->GetOrientation() == O.Orientation);
    if (TModuleToolbarHandlerBar* B = ToolbarHandler->GetBar("tools")) {
        // Sets each of the three buttons from FMouseMode, so at most one is down, and none in a
        // mouse mode that has no button here.
        auto Down = [&](const char* Name, bool On) {
            if (TModuleToolbarHandlerEntry* E = B->FindEntry(Name))
                E->SetDown(On);
        };
        Down("mode_zoom", FMouseMode == cMouseModeZoom);
        Down("mode_select", FMouseMode == cMouseModeSelect);
        Down("tool_align", FMouseMode == cMouseModeAlign);
    }
}

void TQuarVixModule_Default::UpdatePartPopup()
{
    // May be null. The child factories are given it as it is, and the boolean entry and the child
    // modules' entries are then hidden.
    TQuarvixEngine* Engine = EngineOrNull(*this);
    // The children update their entries first; the lines further down can override them for the
    // names in FPopupEntries.
    for (TModuleFactory* F : ChildFactories())
        F->UpdateParentPopupMenus(this, Engine);
    TModuleMenuTree* P = PopupMenus.GetPopupMenu("bauteil", true);
    // Without a current part the check mark keeps its former value, since there is nothing to read
    // it from.
    if (TQGM_MeshTreeMesh* Part = GetCurrentPart())
        P->SetEntryChecked("showtrianglemesh", Part->GetShowTriangleMesh());
    // Hidden when the engine cannot do it, while the slicing entries below stay visible and are
    // greyed out. In the main menu the boolean entry is greyed out as well.
    P->SetEntryVisible("extras\\booleanoperation", Engine && Engine->SupportsFeature(cEngineFeatureBoolean));
    P->SetEntryEnabled("export\\slice", DefaultSlicingCommands().SliceCurrentPart != nullptr);
    P->SetEntryEnabled("extras\\sliceselected", DefaultSlicingCommands().SliceMarkedToSliceGroup != nullptr);
    const bool PartCommands = Engine && Engine->SupportsFeature(cEngineFeaturePartCommands);
    for (const std::string& Name : FPopupEntries)
        P->SetEntryVisible(Name, PartCommands);
    // The pricing entries are made afresh from the pricing handler's active
    // engines; the handler of this build has none, so only the removal runs.
    while (TModuleMenuTreeEntry* E = P->FindEntry("pricecalculation"))
        P->RemoveEntry(E);
}

// ---------------------------------------------------------------------------
// Clicks

bool TQuarVixModule_Default::MenuItemClick(TModuleMenuTreeEntry* Entry)
{
    if (!Entry)
        return false;
    TModuleMenuTreeEntry* Parent = Entry->GetParent();
    // The parent's name selects the group and the entry's own name the view, so "front" below
    // "orientation" leads to SetViewOrientationByName("orientation_front"). Any entry with such a
    // parent counts as handled, even if its name is not in the list; other entries return false.
    if (Parent && Parent->GetName() == "orientation") {
        static const char* const Names[] = {"iso", "back", "front", "left", "right", "top", "bottom"};
        for (const char* N : Names)
            if (Entry->GetName() == N)
                SetViewOrientationByName(std::string("orientation_") + N);
        return true;
    }
    return false;
}

void TQuarVixModule_Default::ZoomToolbarButtonClick(TObject* Sender)
{
    // Works in two steps: first find out which button was pressed, then either leave the zoom to
    // the current module or carry it out here. Kind stays -1 and Name null for a sender that is
    // none of the known buttons; then only the menu state is updated.
    int32_t Kind = -1;
    const char* Name = nullptr;
    if (ToolbarHandler && Sender) {
        // Compares addresses, not names, after bringing both sides to TObject*. On a match it also
        // stores the name, which the call to the current module further down needs.
        auto Is = [&](const char* AName) {
            TModuleToolbarHandlerEntry* E = ToolbarHandler->FindButton(AName);
            if (!E || static_cast<TObject*>(E) != Sender)
                return false;
            Name = AName;
            return true;
        };
        // Both names mean the same zoom here, but Name keeps the one actually pressed, since the
        // second lookup does not run once the first has matched.
        if (Is("zoom_model") || Is("zoom_models"))
            Kind = cZoomModels;
        else if (Is("zoom_marked"))
            Kind = cZoomMarked;
        else if (Is("zoom_all"))
            Kind = cZoomAll;
        else if (Is("zoom_platform"))
            Kind = cZoomPlatform;
    }
    // The bar stays while a part module is current, whose view is the one
    // on screen: that module may zoom its own view instead of this hidden one.
    TQuarVixModule_Virtual* Current = ModuleHandler ? ModuleHandler->GetCurrentModule() : nullptr;
    // A true result means the other module has zoomed its own view, and nothing is done here. The
    // test against this keeps the default module from asking itself, so its own clicks go straight
    // to ZoomToKind.
    if (Name && Current && Current != this && Current->SceneZoomButtonClick(Name))
        return;
    UpdateMenuState();
    if (Kind >= 0)
        ZoomToKind(Kind);
}

void TQuarVixModule_Default::ModeToolbarButtonClick(TObject* Sender)
{
    // A null sender or one of another type gives null and leaves the mouse mode as it is; so does
    // a button whose name is not among the three.
    auto* E = dynamic_cast<TModuleToolbarHandlerEntry*>(Sender);
    if (!E)
        return;
    if (E->Name == "mode_zoom")
        SetMouseMode(cMouseModeZoom);
    else if (E->Name == "mode_select")
        SetMouseMode(cMouseModeSelect);
    else if (E->Name == "tool_align")
        SetMouseMode(cMouseModeAlign);
}

void TQuarVixModule_Default::DropDownButtonClick(TObject* Sender)
{
    auto* E = dynamic_cast<TModuleToolbarHandlerEntry*>(Sender);
    if (!E)
        return;
    // Stays null for other buttons and also while the popup in question has not been built; in
    // both cases nothing opens.
    TModuleMenuTree* Popup = nullptr;
    if (E->Name == "tool_trianglereduction")
        Popup = FReductionPopup.get();
    else if (E->Name == "tool_collisiondetection")
        Popup = FCollisionPopup.get();
    // The drop-down opens at the top left corner of the view, right below
    // the toolbars.
    if (Popup && ModuleHandler && ModuleHandler->OnShowPopup)
        ModuleHandler->OnShowPopup(Popup, 0, 0);
}

void TQuarVixModule_Default::AddModuleTreeMenu(TObject* Sender)
{
    // False also when there is no engine, so the child modules are asked for tree entries only
    // when an engine with part commands is there.
    if (!EngineSupports(*this, cEngineFeaturePartCommands))
        return;
    TQuarvixEngine* Engine = EngineOrNull(*this);
    // Null when the sender is not a menu entry; the factories are called all the same and receive
    // that null.
    auto* Item = dynamic_cast<TModuleMenuTreeEntry*>(Sender);
    for (TModuleFactory* F : ChildFactories())
        F->AddTreePopupEntries("default_tree_contextpopup", Item, Engine, &PopupMenus);
}

// ---------------------------------------------------------------------------
// Merging and splitting parts

void TQuarVixModule_Default::MergeMarked(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    // Repeats the limit of the menu entry, so that a call from elsewhere with fewer than two
    // selected parts does nothing.
    if (!T || T->GetSelectedCount() < 2)
        return;
    HandleShortCut(0);
    // A null result means there is no merged part; the method then leaves before the undo step and
    // before touching the selection.
    TQGM_MeshTreeMesh* Merged = T->MergeSelected();
    if (!Merged)
        return;
    // The undo step is that of an added part and is recorded for the merged part alone.
    PushPartAddedUndoState(Merged);
    // Clearing has to come before selecting the merged part, or its own mark would be cleared as
    // well. Afterwards it is the only selected part.
    T->SetAllSelected(false);
    Merged->SetSelected(true);
    T->NotifyTreeChanged();
    SetCurrentPart(Merged->GetId());
    // Called after the selection has changed, because it counts the selected parts: with one left,
    // the merge entry goes off while those for a single part stay on.
    UpdateMenuState();
    UpdatePartInformation(false);
    ViewChanged();
}

void TQuarVixModule_Default::SplitShellsToParts(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T || T->GetSelectedCount() == 0)
        return;
    HandleShortCut(0);
    // ShellsToParts is not asked which parts it made, so they are found by comparison: with ids 4
    // and 7 noted here and 4, 7, 8 and 9 in the tree afterwards, 8 and 9 are new. Ids are used
    // rather than indexes, so the result does not depend on where the new parts are inserted.
    std::vector<int32_t> Before;
    for (int32_t i = 0; i < T->GetMeshCount(); ++i)
        Before.push_back(T->GetMesh(i)->GetId());
    T->ShellsToParts();
    // Each new part is one undo step of its own, as an added part is.
    for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = T->GetMesh(i);
        if (std::find(Before.begin(), Before.end(), P->GetId()) == Before.end())
            PushPartAddedUndoState(P);
    }
    // Runs even if no part was added; the loop has then pushed no undo step, and the views are
    // just refreshed.
    T->NotifyTreeChanged();
    UpdateMenuState();
    UpdatePartInformation(false);
    ViewChanged();
}

// ---------------------------------------------------------------------------
// Platform overview

void TQuarVixModule_Default::ShowPlatformOverview(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    // The form works on the tree pointer it is given, so the tree has to stay alive until the
    // modal call returns.
    TModelInfoForm Form(nullptr, T);
    ExecModalForm(Form);
}

// ---------------------------------------------------------------------------
// Collision test

void TQuarVixModule_Default::CollisionToleranceClick(TObject* Sender)
{
    // Serves the main menu, the "global" popup and the toolbar's drop-down. The first two are
    // recognised by the entry itself, the drop-down by the tree its entry belongs to, where tag 2
    // stands for 2.5 and any other tag for 1.0. A sender that fits none of them is tested with
    // 1.0.
    float Tolerance = 1.0f;
    // The null test comes first, so that an entry that does not exist is not taken for a null
    // sender.
    auto Is = [&](TModuleMenuTreeEntry* E) { return E && static_cast<TObject*>(E) == Sender; };
    TModuleMenuTree* Global = PopupMenus.GetPopupMenu("global", false);
    if (Is(GetMainMenuEntry("edit\\collision\\2.5mm", false)) ||
        (Global && Is(Global->FindEntry("collision\\2.5mm"))))
        Tolerance = 2.5f;
    else if (auto* E = dynamic_cast<TModuleMenuTreeEntry*>(Sender); E && E->GetTree() == FCollisionPopup.get())
        Tolerance = E->Tag == 2 ? 2.5f : 1.0f;
    // A part in a wrong unit may ask for a raster beyond any memory: the
    // test ends and the user learns why.
    try {
        // By the time a handler below runs, the progress form of the test has been destroyed, so
        // the message does not have to compete with it.
        RunCollisionTest(Tolerance);
    } catch (const std::exception& E) {
        ShowMessageDialog(E.what(), pmtError, pmbOK);
    }
}

void TQuarVixModule_Default::RunCollisionTest(float Tolerance)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    // Clears the markers of the previous run. The message at the end is chosen by the number of
    // points, so points left over would report a collision that this run did not find.
    FMarkerPoints->Clear();
    {
        // Both go when the loop ends, also on an exception, which then
        // reaches the caller without a message.
        auto Progress = std::make_unique<TProgressForm>();
        Progress->show();
        TAutoCollisionDetector Detector(Tolerance);
        // Holds a reference to the local Progress. That is sound because the callback is declared
        // after it in the same block and so ends before it.
        const TProgressCallback OnProgress = [&Progress](int32_t Percent, const std::string& Text) {
            Progress->SetProgress(Percent, Text);
        };
        // All parts of the tree take part, whether selected or visible or not. The inner loop
        // starts at i + 1, so a pair is tested once and no part against itself: 4 parts make 6
        // pairs, and with none or one the result is "no collision". The count is read once, so the
        // tree must not change during the test.
        const int32_t N = T->GetMeshCount();
        for (int32_t i = 0; i < N; ++i)
            for (int32_t j = i + 1; j < N; ++j) {
                TQGM_MeshTreeMesh* A = T->GetMesh(i);
                TQGM_MeshTreeMesh* B = T->GetMesh(j);
                // Starts again at 0 for each pair and comes before the box test, so the names of
                // pairs that are then skipped are shown too.
                Progress->SetProgress(0, Format(GetText("STATUS_DEFAULT_PROCESSING"), A->Name, B->Name));
                // A cheap test that spares the detector's work for parts whose boxes do not
                // overlap and which therefore cannot touch each other.
                if (!OutboxesOverlap(A->GetBoundingBox(), B->GetBoundingBox()))
                    continue;
                // Each mesh goes in with its part's matrix, so the parts are compared where they
                // stand in the scene. The ids are those of the mesh entries, not the part ids used
                // for splitting and merging. The points of all pairs gather in FMarkerPoints.
                Detector.Execute(A->GetEntry()->GetId(), *A->GetMesh(), A->GetMatrix(), B->GetEntry()->GetId(),
                                 *B->GetMesh(), B->GetMatrix(), OnProgress, FMarkerPoints.get());
            }
    }
    // Asked for before the message, which is modal and would otherwise hold back the request to
    // draw the new markers until it is closed.
    FireEvent("dorender");
    ShowMessageDialog(GetText(FMarkerPoints->PointCount() > 0 ? "DEFAULT_MESSAGE_COLLISION"
                                                              : "DEFAULT_MESSAGE_NOCOLLISION"),
                      pmtInformation, pmbOK);
}
