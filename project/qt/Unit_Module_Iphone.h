#pragma once
// The companion module, a child of the default module: connected phones
// and their files in the module tree, the selected file in the 3D view
// (fetched from the phone when it is not cached, with a turning waiting
// picture meanwhile), files dragged from the tree into the scene and scene
// parts dropped on a phone sent to it as STL files. It also starts and
// stops the link as the settings say.

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/math/Unit_UUIDGenerator.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"
#include "project/Unit_IPhoneHandler.h"

class QTimer;
class TIphoneMeshCacheEntry;
class TIphoneModuleFrame;
class TIphoneState;
class TQGM_MeshTreeMesh;
class TQuarVixModuleTreeHandler;
class TSnapIn_Background_Gradient;
class TSnapIn_CoordSystem;
class TSnapIn_Waiting;

class TQuarVixModule_IPhone : public TQuarVixModule_Bauteil_Virtual {
public:
    TQuarVixModule_IPhone(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner);
    ~TQuarVixModule_IPhone() override;

    static std::string ClassName() { return "TQuarVixModule_IPhone"; }
    static std::string GetModuleCaption() { return "IPhone"; }

    void Activate() override;
    void Deactivate() override;
    void RenderScene() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
    bool KeyDown(int32_t& Key, TShiftState Shift) override;
    void RegisterIcons() override;
    void RegisterPopupMenus() override {}
    void RegisterToolbars() override;
    void UpdateToolbarState() override;
    void SettingsHaveChanged() override;

    // The events of the module.
    void SetCurrentFile(int32_t StateID, int32_t FileID);
    void DeletePhoneFile(int32_t StateID, int32_t FileID);
    void RefreshFileList(int32_t StateID);
    void DisconnectPhone(int32_t StateID);
    void DropMesh(int32_t StateID, int32_t TreeID, int32_t PartID);
    // "state-file" in decimal: a new part of the module's own parts tree
    // holding a copy of the cached mesh, or nullptr.
    TQGM_MeshTreeMesh* GetDragPart(const std::string& Text);

    // The link's change notification: the tree follows the states.
    void HandlerChanged();
    void RefreshTree();
    // RefreshTree once the current event has been handled.
    void RefreshTreeSoon();
    // The state of the current id (nullptr when gone or the link is
    // stopped) and the cache entry of the current file.
    void GetCurrent(TIphoneState*& State, TIphoneMeshCacheEntry*& Entry) const;
    TOutbox GetZoomBox() const;
    void ZoomButtonClick();
    void SetMode(uint8_t AMode);
    void TimerTick();
    void AxisClicked(int32_t Code);

    TQuarVixModuleTreeHandler* ModuleTreeHandler() const;
    TSnapIn_Waiting* GetWaitingSnapIn() const { return FWaiting.get(); }
    TSnapIn_CoordSystem* GetCoordSystemSnapIn() const { return FCoordSystem.get(); }
    QTimer* GetTimer() const { return FTimer.get(); }
    const TUUID& GetModuleUUID() const { return FUUID; }

    int32_t PressX = 0;
    int32_t PressY = 0;
    uint8_t Mode = 1;
    uint8_t PreviousMode = 1;
    int32_t CurrentStateID = 0;
    int32_t CurrentFileID = 0;
    bool WaitingShown = false;
    bool ZoomPending = false;
    // The frame host owns it once shown and may free it first.
    QPointer<TIphoneModuleFrame> Frame;

private:
    void StartLink();

    std::unique_ptr<TSnapIn_CoordSystem> FCoordSystem;
    std::unique_ptr<TSnapIn_Background_Gradient> FBackground;
    std::unique_ptr<TSnapIn_Waiting> FWaiting;
    std::unique_ptr<QTimer> FTimer;
    TUUID FUUID;
    bool FRectangle = false;
};

class TModuleFactory_Iphone : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "iphone"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    std::string GetParentModuleName() const override { return "default"; }
    TModuleFactory* GetParentFactoryClass() const override;
    void CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module) override;
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
};

// The ports and intervals the module starts the link with (the link's
// defaults unless set; tests run a fake phone on ports of their own).
void SetIphoneModuleLinkOptions(const TIphoneLinkOptions& Options);
void ResetIphoneModuleLinkOptions();

// The module's factory and its pictures (once; later calls do nothing).
void RegisterIphoneModuleFactory();
