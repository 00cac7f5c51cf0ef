#pragma once
// The settings store's loader over the registry-style settings file: every
// group is the key "\Software\QuarVix\" + group name of the current user, and
// every setting a text value named by its key.
//
// Values are stored with an escape that keeps the file 7-bit below "{": a
// byte of 123 ("{") or more is written as "{", two upper-case hexadecimal
// digits and "}" (a|b becomes a{7C}b, the UTF-8 letter ä {C3}{A4}). Reading
// undoes it; a "{" that opens no escape stays as it is.
//
// An empty value is written like any other, so a setting that was cleared
// stays cleared at the next start.

#include <memory>
#include <string>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_XMLRegistry.h"

class TConfigLoader_Registry : public TConfigLoader {
public:
    TConfigLoader_Registry() = default;
    ~TConfigLoader_Registry() override = default;

    void WriteSetting(TConfigSetting* Setting) override;
    // Leaves the setting unchanged when the key holds no value of its name.
    void ReadSetting(TConfigSetting* Setting) override;
    // Opens the group's key, creating it (and the keys above) only for writing.
    bool OpenGroup(TConfigSettingGroup* Group, bool ForWriting) override;
    // Closes the key, which writes the file when anything changed; a failure
    // to write raises after the access object is freed.
    void CloseGroup(TConfigSettingGroup* Group) override;

    std::unique_ptr<TRegistry> Registry; // of the current group; null between groups
    bool KeyOpen = false;
};

// The path of the settings keys below the user's root.
extern const char* const ConfigRegistryBasePath; // "\Software\QuarVix\"

std::string ConfigRegistryEscape(const std::string& S);
std::string ConfigRegistryUnescape(const std::string& S);
