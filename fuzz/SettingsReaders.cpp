// Feeds arbitrary bytes as the user's settings file to the readers that
// work on it once it is parsed: the settings store's registry loader, the
// personal settings (with their folders and colours) and the naming rules.
// Besides not crashing and failing only with the program's own errors:
// every setting reads with its typed getter, the language is one the
// program has, every naming rule has one text more than parameters, and
// what the store saves loads again to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_Config_Registry.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "app/services/Unit_XMLRegistry.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"

namespace {

void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

struct TSetup {
    std::string UserFile;
    TSetup()
    {
        // A home of its own, in memory where there is such a folder.
        char Pattern[] = "/dev/shm/qv_fuzz_settings_XXXXXX";
        char Fallback[] = "/tmp/qv_fuzz_settings_XXXXXX";
        const char* Home = ::mkdtemp(Pattern);
        if (Home == nullptr)
            Home = ::mkdtemp(Fallback);
        Check(Home != nullptr);
        ::setenv("HOME", Home, 1);
        UserFile = GetRegistryFileName(rkCurrentUser);
        const std::string Folder = UserFile.substr(0, UserFile.rfind('/'));
        ::mkdir(Folder.c_str(), 0700);
        GlobalConfigHandler()->SetLoader(std::make_unique<TConfigLoader_Registry>());
        // The naming rules register their settings.
        GetPrefixSuffixHandler();
    }
};

TSetup& Setup()
{
    static TSetup S;
    return S;
}

std::vector<std::string> AllValues(TConfigHandler& C)
{
    std::vector<std::string> V;
    for (const auto& G : C.Groups)
        for (const auto& Setting : G->Settings)
            V.push_back(Setting->Value);
    return V;
}

void ReadTyped(TConfigHandler& C)
{
    for (const auto& G : C.Groups)
        for (const auto& Setting : G->Settings) {
            const std::string& Key = Setting->Name;
            // A default that is no number makes the number getters raise.
            try {
                (void)C.GetIntegerSetting(G->Name, Key);
                (void)C.GetFloatSetting(G->Name, Key);
                (void)C.GetBoolSetting(G->Name, Key);
            } catch (const Exception&) {
            }
            (void)C.GetStringSetting(G->Name, Key);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TSetup& S = Setup();
    {
        TFileStream F(S.UserFile, fmCreate);
        F.WriteBuffer(Data, static_cast<int64_t>(Size));
    }

    TSettings Settings;
    Settings.LoadLanguage();
    Settings.Load();
    const std::string Language = Settings.GetLanguageName();
    Check(Language == "german" || Language == "english" || Language == "russian" || Language == "czech" ||
          Language == "chinese_s" || Language == "french");
    (void)Settings.GetProxyServer();
    (void)Settings.GetProxyPort();
    (void)Settings.GetOnline();

    // Every run starts from the defaults, so that a run depends on its
    // input alone.
    TConfigHandler& C = *GlobalConfigHandler();
    for (const auto& G : C.Groups)
        for (const auto& Setting : G->Settings)
            Setting->Value = Setting->DefaultValue;
    C.LoadAll();
    ReadTyped(C);
    TPrefixSuffixHandler& Rules = *GetPrefixSuffixHandler();
    for (const auto& E : Rules.Entities) {
        E->LoadFromSettings();
        Check(E->GetTextCount() == E->GetParamCount() + 1);
    }

    // Saved and read again: the same values. A file the store refused to
    // read is not replaced, and then there is nothing to compare.
    const std::vector<std::string> Loaded = AllValues(C);
    C.SaveAll();
    TXMLRegistryDocument Written;
    Written.LoadFromFile(S.UserFile);
    if (!Written.Writable)
        return 0;
    C.LoadAll();
    Check(AllValues(C) == Loaded);
    return 0;
}
