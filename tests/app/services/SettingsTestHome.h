#pragma once
// A fresh home folder for the tests of the settings files: HOME points at a
// new temporary folder while the fixture lives (and back afterwards), the
// machine-wide settings file lies in it too, and every settings warning is
// collected instead of printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_XMLRegistry.h"

class TSettingsHomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string Templ = (std::filesystem::temp_directory_path() / "qvhomeXXXXXX").string();
        ASSERT_NE(::mkdtemp(Templ.data()), nullptr);
        Home = Templ;
        const char* Old = std::getenv("HOME");
        HadHome = Old != nullptr;
        OldHome = HadHome ? Old : "";
        ::setenv("HOME", Home.c_str(), 1);
        SetMachineRegistryFileName(Home + "/machine/reg.xml");
        OldHandler = SetConfigWarningHandler([this](const std::string& Text, int32_t Category) {
            Warnings.push_back(Text);
            Categories.push_back(Category);
        });
    }

    void TearDown() override
    {
        SetConfigWarningHandler(OldHandler);
        SetMachineRegistryFileName("");
        if (HadHome)
            ::setenv("HOME", OldHome.c_str(), 1);
        else
            ::unsetenv("HOME");
        std::error_code E;
        std::filesystem::remove_all(Home, E);
    }

    std::string UserFile() const { return Home + "/.quarvix/reg.xml"; }
    std::string MachineFile() const { return Home + "/machine/reg.xml"; }

    static std::string ReadFile(const std::string& Name)
    {
        std::ifstream In(Name, std::ios::binary);
        std::stringstream S;
        S << In.rdbuf();
        return S.str();
    }
    static void WriteFile(const std::string& Name, const std::string& Text)
    {
        std::filesystem::create_directories(std::filesystem::path(Name).parent_path());
        std::ofstream(Name, std::ios::binary) << Text;
    }
    // The names in the folder of the user's settings file.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> Names;
        for (const auto& E : std::filesystem::directory_iterator(Home + "/.quarvix"))
            Names.push_back(E.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }
    bool AnyWarningContains(const std::string& Part) const
    {
        for (const auto& W : Warnings)
            if (W.find(Part) != std::string::npos)
                return true;
        return false;
    }

    std::string Home;
    std::vector<std::string> Warnings;
    std::vector<int32_t> Categories;

private:
    bool HadHome = false;
    std::string OldHome;
    TConfigWarningEvent OldHandler;
};
