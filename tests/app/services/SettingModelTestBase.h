#pragma once
// A fixture for the settings model and its pages: a fresh home folder, the
// English texts, and the program's settings store, user settings, colour
// and folder tables and length unit put back as they were after each test.
// Fakes answer the canvas, the icon list and the choosers.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SettingsTestHome.h"
#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_SettingGUIHandler.h"
#include "app/services/Unit_SettingGUIHandler_quarVix.h"
#include "app/services/Unit_StringResources.h"

// Every group/key value of the settings store.
inline std::map<std::pair<std::string, std::string>, std::string> ConfigSnapshot()
{
    std::map<std::pair<std::string, std::string>, std::string> M;
    for (const auto& G : GlobalConfigHandler()->Groups)
        for (const auto& S : G->Settings)
            M[{G->Name, S->Name}] = S->Value;
    return M;
}

class TSettingModelTest : public TSettingsHomeTest {
protected:
    void SetUp() override
    {
        TSettingsHomeTest::SetUp();
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        // The pages' own keys and those of their owners' units.
        TConfigHandler* C = GlobalConfigHandler();
        C->RegisterSettingDefault("default", "usecrashlogger", "0");
        C->RegisterSettingDefault("default", "useadvancedlodmethod", "1");
        // As at program start, before any page is built: a test run alone
        // then sees the same stores as one run after the others.
        RegisterSettingGUIHandlerDefaults();
        Config = ConfigSnapshot();
        GlobalSettings()->Save();
        OldAdmin = GlobalSettings()->AdminMayWrite;
        OldUnit = LengthUnit;
        OldDialogs = SetSettingDialogs(nullptr);
    }

    void TearDown() override
    {
        SetSettingDialogs(OldDialogs);
        for (const auto& [K, V] : Config)
            GlobalConfigHandler()->SetStringSetting(K.first, K.second, V, false);
        GlobalSettings()->Load();
        GlobalSettings()->AdminMayWrite = OldAdmin;
        SetLengthUnit(OldUnit);
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        TSettingsHomeTest::TearDown();
    }

    std::map<std::pair<std::string, std::string>, std::string> Config;

private:
    bool OldAdmin = false;
    int32_t OldUnit = 1;
    ISettingDialogs* OldDialogs = nullptr;
};

// Records what a row draws.
class TRecordingCanvas : public ISettingCanvas {
public:
    void SetPenColor(uint32_t Color) override { Pen = Color; }
    void SetBrushColor(uint32_t Color) override { Brush = Color; }
    void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override
    {
        Rects.push_back({X1, Y1, X2, Y2, Pen, Brush});
    }

    struct TDrawn {
        int32_t X1, Y1, X2, Y2;
        uint32_t Pen, Brush;
    };
    uint32_t Pen = 0xFFFFFFFF;
    uint32_t Brush = 0xFFFFFFFF;
    std::vector<TDrawn> Rects;
};

// Knows the names it is given; keeps the order of loading.
class TFakeIconList : public ISettingIconList {
public:
    explicit TFakeIconList(std::vector<std::string> AKnown) : Known(std::move(AKnown)) {}
    void LoadIcon(const std::string& Name) override
    {
        Requested.push_back(Name);
        for (const auto& K : Known)
            if (K == Name && GetIconIndex(Name) < 0)
                Loaded.push_back(Name);
    }
    int32_t GetIconIndex(const std::string& Name) override
    {
        for (size_t I = 0; I < Loaded.size(); ++I)
            if (Loaded[I] == Name)
                return static_cast<int32_t>(I);
        return -1;
    }

    std::vector<std::string> Known, Loaded, Requested;
};

// Answers the choosers as told.
class TFakeDialogs : public ISettingDialogs {
public:
    bool SelectColor(uint32_t& Color) override
    {
        ++ColorCalls;
        StartColor = Color;
        if (ConfirmColor)
            Color = ChosenColor;
        return ConfirmColor;
    }
    bool SelectFolder(const std::string& Title, std::string& Folder) override
    {
        ++FolderCalls;
        FolderTitle = Title;
        StartFolder = Folder;
        if (ConfirmFolder)
            Folder = ChosenFolder;
        return ConfirmFolder;
    }

    bool ConfirmColor = false, ConfirmFolder = false;
    uint32_t ChosenColor = 0, StartColor = 0;
    std::string ChosenFolder, StartFolder, FolderTitle;
    int ColorCalls = 0, FolderCalls = 0;
};
