#pragma once
// The mesh loader: a side frame with a folder path box and the folder's
// file list, for users who keep folders of part files and open parts
// without the file dialog. A double-clicked folder becomes the folder
// shown; a double-clicked file is queued for import as a dropped file is.
// The module ("meshloader") only shows the frame; other modules open it
// through "activatemodule".

#include <QPointer>
#include <QWidget>

#include <string>

#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QMS_ModuleFrames.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class QTreeWidgetItem;
class TExtensionHandler;
class TMeshLoaderShellListView;
class TModuleEventHandler;
class TShellComboBox;

class TMeshLoaderFrame : public QWidget, public IModuleFrameInterface {
public:
    // Events: where the import goes (the global bus when nullptr). The path
    // box starts at the user's home folder.
    explicit TMeshLoaderFrame(TModuleEventHandler* AEvents = nullptr, QWidget* Parent = nullptr);
    ~TMeshLoaderFrame() override;

    // The column captions are not translated; nothing to do.
    void UpdateLanguage() override {}
    // Refills the masks and reads the folder of the path box again.
    void FrameShown() override;
    void FrameHidden() override {}

    // Masks emptied, then "*" when every file is to be shown, else the mask
    // of every extension of the group "allknown"; KnownExtensions holds
    // "." + each such extension (so part files keep their picture also
    // when every file is shown).
    void FillMasks(const TExtensionHandler* Extensions, bool ShowAllFiles);
    // FillMasks from the program's extensions and the user setting, then
    // SetDirectory with the path box's folder and RefreshList.
    void RefreshList();
    // Shows the folder in the path box and the list.
    void ChangeFolder(const std::string& Folder);
    // The path of the selected row; empty when none is selected.
    std::string GetSelectedPath() const;

    TShellComboBox* GetPathBox() const { return FPathBox; }
    TMeshLoaderShellListView* GetList() const { return FList; }

private:
    void PathEntered();
    void ItemDoubleClicked(QTreeWidgetItem* Item);

    TModuleEventHandler* FEvents;
    TShellComboBox* FPathBox;
    TMeshLoaderShellListView* FList;
};

class TQuarVixModule_MeshLoader : public TQuarVixModule_Virtual {
public:
    TQuarVixModule_MeshLoader(TQuarVixModuleHandler* AModuleHandler, TQuarVixModule_Virtual* AOwner);
    ~TQuarVixModule_MeshLoader() override;

    static std::string ClassName() { return "TQuarVixModule_MeshLoader"; }
    // The text of "MENU_DEFAULT_MESHLOADER".
    static std::string GetModuleCaption();

    void RegisterIcons() override;
    // Shows the module's side frame ("showframe" "meshloader").
    void Activate() override;

    // The frame the factory made (nullptr before, or once the window that
    // hosted it has gone).
    TMeshLoaderFrame* GetFrame() const { return FFrame; }

private:
    friend class TModuleFactory_MeshLoader;
    QPointer<TMeshLoaderFrame> FFrame;
};

// The factory of the mesh loader module ("meshloader", a top module); its
// side frame is registered under the module's name.
class TModuleFactory_MeshLoader : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "meshloader"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    void CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module) override;
};

// Registers the mesh loader's factory (once; later calls do nothing).
void RegisterMeshLoaderModuleFactory();
