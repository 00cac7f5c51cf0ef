#pragma once
// The export frame and dialog tests' surroundings: a fresh home with the
// settings file loader, the "meshexport" values back at their defaults, the
// millimetre unit, empty export folders, and a mesh manager of the test's
// own that the dialog's repairs go to.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_Config_Registry.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_PathHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "tests/app/services/SettingsTestHome.h"
#include "tests/foundation/containers/qt/QtTestApp.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

class MeshExportTest : public TSettingsHomeTest {
protected:
    void SetUp() override
    {
        TSettingsHomeTest::SetUp();
        TestApplication();
        OldLanguage = GlobalStringResourceHandler()->Language;
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        GlobalConfigHandler()->SetLoader(std::make_unique<TConfigLoader_Registry>());
        if (TConfigSettingGroup* G = GlobalConfigHandler()->FindSettingGroup("meshexport", false))
            for (auto& Setting : G->Settings)
                Setting->Value = Setting->DefaultValue;
        SetLengthUnit(1);
        TPathHandler& P = Paths();
        SavedPath = P.GetPath("default_openpart");
        SavedLastPath = P.GetLastPath("default_openpart");
        P.SetPath("default_openpart", "");
        P.SetLastPath("default_openpart", "");
        SavedManager = GlobalMeshManager;
        Manager = std::make_unique<TQGM_MeshManager>();
        GlobalMeshManager = Manager.get();
        ASSERT_TRUE(Dir.Valid());
    }
    void TearDown() override
    {
        Containers.clear();
        GlobalMeshManager = SavedManager;
        Manager.reset();
        Paths().SetPath("default_openpart", SavedPath);
        Paths().SetLastPath("default_openpart", SavedLastPath);
        SetLengthUnit(1);
        GlobalConfigHandler()->SetLoader(nullptr);
        GlobalStringResourceHandler()->Language = OldLanguage;
        try {
            GlobalStringResourceHandler()->LoadLanguage();
        } catch (...) {
            // no built-in text for the old language: the texts stay empty
        }
        TSettingsHomeTest::TearDown();
    }

    static TPathHandler& Paths() { return *GlobalSettings()->Paths; }

    // The stored text of a "meshexport" value in the settings file ("" when
    // it holds none).
    std::string StoredValue(const std::string& Key) const
    {
        TRegistry R;
        if (!R.OpenKeyReadOnly("\\Software\\QuarVix\\meshexport") || !R.ValueExists(Key))
            return "";
        return R.ReadString(Key);
    }

    // A container of one part: the mesh in the test's manager at Matrix.
    TModuleOptionMeshContainer& OnePart(std::unique_ptr<TQGM_VirtualMesh> Mesh, const TMMatrix& Matrix = TMMatrix(),
                                        const TUUID& PartUUID = TUUID::CreateNew())
    {
        TQGM_MeshManagerEntry* E = Manager->AddMesh(std::move(Mesh), nullptr, false);
        Containers.push_back(std::make_unique<TModuleOptionMeshContainer>());
        Containers.back()->AddEntry(PartUUID, E, Matrix);
        return *Containers.back();
    }

    // The names in the test folder.
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> Names;
        for (const auto& E : std::filesystem::directory_iterator(Dir.File("")))
            Names.push_back(E.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    formatstest::TTempFolder Dir;
    std::unique_ptr<TQGM_MeshManager> Manager;
    std::vector<std::unique_ptr<TModuleOptionMeshContainer>> Containers;

private:
    std::string SavedPath, SavedLastPath, OldLanguage;
    TQGM_MeshManager* SavedManager = nullptr;
};
