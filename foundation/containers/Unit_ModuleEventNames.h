#pragma once
// The names of the events that the main window and the modules share on the
// event bus, so that the module registering an event and the code firing it
// spell it the same way. The kind of each event is noted beside its name.

// Groups of the main window's services.
inline constexpr char EventGroupGlobal[] = "global";
inline constexpr char EventGroupGeneral[] = "general";

// ---- services the main window registers (group "global") ----

inline constexpr char EventDoRender[] = "dorender";                 // simple: repaint the 3D view
inline constexpr char EventForceRender[] = "forcerender";           // simple: repaint the 3D view now
inline constexpr char EventDoUpdateMarkRect[] = "doupdatemarkrect"; // simple, queued: redraw the rubber band
inline constexpr char EventSetCursor[] = "setcursor";               // cursor number
inline constexpr char EventSetActiveControl[] = "setactivecontrol"; // notify: the control, nil = the 3D view
inline constexpr char EventGetActiveControl[] = "getactivecontrol"; // control: the focused control
inline constexpr char EventUpdateStatusBar[] = "updatestatusbar";   // simple
inline constexpr char EventSetStatus[] = "setstatus";               // integer and text: percent and caption
inline constexpr char EventShowFrame[] = "showframe";               // text: the side frame's name
inline constexpr char EventActivateModule[] = "activatemodule";     // text: the module's name
inline constexpr char EventMapClientToScreen[] = "mapclienttoscreen"; // point: a 3D view point to the screen
inline constexpr char EventUpdateCaption[] = "updatecaption";               // simple
inline constexpr char EventGetQuarVixShellFolder[] = "getquarvixshellfolder"; // text: application data folder
inline constexpr char EventGetGMPLibraryName[] = "getgmplibraryname";       // text: the GMP library file
inline constexpr char EventGetGlobalGMPLibrary[] = "getglobalgmplibrary";   // object: the shared GMP library
inline constexpr char EventExit[] = "exit";                                 // simple
inline constexpr char EventAddFiles[] = "addfiles";                         // notify, queued: the import list
inline constexpr char EventBringQuarVixToFront[] = "bringquarvixtofront";   // simple, queued
inline constexpr char EventScreenshotSaveToClipboard[] = "screenshot_savetoclipboard"; // simple, queued
inline constexpr char EventScreenshotSaveToPNG[] = "screenshot_savetopng";             // simple, queued
inline constexpr char EventLanguageHasChanged[] = "languagehaschanged";     // simple
inline constexpr char EventSettingsHaveChanged[] = "settingshavechanged";   // simple
// Group "general".
inline constexpr char EventModuleExists[] = "moduleexists"; // object from text: the module of that name, nil when none

// ---- events the main window fires (registered by the project module) ----

inline constexpr char EventQuarVixNewProject[] = "quarvix_newproject";
inline constexpr char EventQuarVixCheckForUpdates[] = "quarvix_checkforupdates";
inline constexpr char EventQuarVixKeepAliveNetProjectSession[] = "quarvix_keepalivenetprojectsession";
inline constexpr char EventQuarVixSaveProject[] = "quarvix_saveproject"; // Boolean: false keeps the window open

// ---- events of other modules that several modules fire ----

inline constexpr char EventQuarVixUpdateUndoMenu[] = "quarvix_updateundomenu"; // simple
inline constexpr char EventQuarVixGetCurrentProjectName[] = "quarvix_getcurrentprojectname"; // text
inline constexpr char EventQuarVixHasUnsavedChanges[] = "quarvix_hasunsavedchanges"; // Boolean
inline constexpr char EventLoadKtwList[] = "loadktwlist";                      // text: the file name
inline constexpr char EventShowInformation[] = "showinformation";              // simple
inline constexpr char EventDefaultApplySettingsToDefaultTree[] = "default_applysettingstodefaulttree"; // simple
inline constexpr char EventDefaultResetCachedNetProjectTexture[] = "default_resetcachednetprojecttexture"; // integer

// Part analysis (group "partanalysis").
inline constexpr char EventGroupPartAnalysis[] = "partanalysis";
inline constexpr char EventPartAnalysisCreateNew[] = "partanalysis_createnew";
inline constexpr char EventPartAnalysisDeleteAnalyse[] = "partanalysis_deleteanalyse";
inline constexpr char EventPartAnalysisShowAnalysis[] = "partanalysis_showanalysis";
inline constexpr char EventPartAnalysisSetCurrentOption[] = "partanalysis_setcurrentoption";
inline constexpr char EventPartAnalysisCreationContextPopup[] = "partanalysis_creation_contextpopup";
inline constexpr char EventPartAnalysisSetCurrentAnalysisResult[] = "partanalysis_setcurrentanalysisresult";
inline constexpr char EventPartAnalysisDeleteAnalysResult[] = "partanalysis_deleteanalysresult";
inline constexpr char EventPartAnalysisSelectCurrentResult[] = "partanalysis_selectcurrentresult";
inline constexpr char EventPartAnalysisSelectListBoxItem[] = "partanalysis_selectlistboxitem";

// Companion link (module "iphone").
inline constexpr char EventIphoneDropMesh[] = "iphone_dropmesh";             // three integers
inline constexpr char EventIphoneDisconnect[] = "iphone_disconnect";         // integer
inline constexpr char EventIphoneRefreshFileList[] = "iphone_refreshfilelist"; // integer
inline constexpr char EventIphoneDeleteSTL[] = "iphone_deletestl";           // two integers
inline constexpr char EventIphoneSetCurrentSTL[] = "iphone_setcurrentstl";   // two integers
inline constexpr char EventIphoneGetDragSTL[] = "iphone_getdragstl";         // object from text

// Groups of the module factories.
inline constexpr char EventGroupSliceCommander[] = "slicecommander";
inline constexpr char EventGroupBoolean[] = "boolean";
inline constexpr char EventGroupMessung[] = "messung";
inline constexpr char EventGroupPruefung[] = "pruefung";
inline constexpr char EventGroupQuarVix[] = "quarvix";
inline constexpr char EventGroupQGPrimitives[] = "qg_primitives";
inline constexpr char EventGroupQGPrimitiveList[] = "qg_primitivelist";

// Every event name above, for checks over the whole table.
inline constexpr const char* ModuleEventNames[] = {
    EventDoRender, EventForceRender, EventDoUpdateMarkRect, EventSetCursor, EventSetActiveControl,
    EventGetActiveControl, EventUpdateStatusBar, EventSetStatus, EventShowFrame, EventActivateModule,
    EventMapClientToScreen, EventUpdateCaption, EventGetQuarVixShellFolder, EventGetGMPLibraryName,
    EventGetGlobalGMPLibrary, EventExit, EventAddFiles, EventBringQuarVixToFront, EventScreenshotSaveToClipboard,
    EventScreenshotSaveToPNG, EventLanguageHasChanged, EventSettingsHaveChanged, EventModuleExists,
    EventQuarVixNewProject, EventQuarVixCheckForUpdates, EventQuarVixKeepAliveNetProjectSession,
    EventQuarVixSaveProject, EventQuarVixUpdateUndoMenu, EventLoadKtwList, EventShowInformation,
    EventDefaultApplySettingsToDefaultTree, EventDefaultResetCachedNetProjectTexture, EventPartAnalysisCreateNew,
    EventPartAnalysisDeleteAnalyse, EventPartAnalysisShowAnalysis, EventPartAnalysisSetCurrentOption,
    EventPartAnalysisCreationContextPopup, EventPartAnalysisSetCurrentAnalysisResult,
    EventPartAnalysisDeleteAnalysResult, EventPartAnalysisSelectCurrentResult, EventPartAnalysisSelectListBoxItem,
    EventIphoneDropMesh, EventIphoneDisconnect, EventIphoneRefreshFileList, EventIphoneDeleteSTL,
    EventIphoneSetCurrentSTL, EventIphoneGetDragSTL,
};
