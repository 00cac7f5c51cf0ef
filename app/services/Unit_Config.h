#pragma once
// The program's settings store: settings addressed by a group and a key,
// every value held as text and converted on each typed read or write.
//
// Units that own settings register their defaults (RegisterSettingDefault)
// from their initialisation, so the store knows every setting and its default
// before the main window loads the stored values. A pluggable loader reads and
// writes one group at a time; the store owns it.
//
// Group and key names are matched exactly (case-sensitive): "Default" and
// "default" are two groups.
//
// Failures of the loader never reach the callers of LoadAll / SaveAll: a group
// that cannot be written is skipped so that the others are still saved, a
// value that cannot be read keeps its current text. Each such failure is
// handed to the settings warning receiver (SetConfigWarningHandler), which the
// warning log plugs into.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_StringObjMapRBTree.h"

class TConfigSettingGroup;

class TConfigSetting : public TObject {
public:
    TConfigSetting(TConfigSettingGroup* AGroup, const std::string& AName, const std::string& ADefault)
        : Group(AGroup), Name(AName), Value(ADefault), DefaultValue(ADefault)
    {
    }

    TConfigSettingGroup* Group; // the owning group, not owned
    std::string Name;
    std::string Value;
    std::string DefaultValue;
};

class TConfigSettingGroup : public TObject {
public:
    explicit TConfigSettingGroup(const std::string& AName) : Name(AName) {}
    ~TConfigSettingGroup() override;

    // The setting of that key, or nullptr; with RaiseIfMissing a missing key
    // raises Exception("setting not found: " + Key).
    TConfigSetting* FindSetting(const std::string& Key, bool RaiseIfMissing);
    // Appends a new setting with Value = DefaultValue = Default.
    TConfigSetting* AddSetting(const std::string& Key, const std::string& Default);

    std::string Name;
    std::vector<std::unique_ptr<TConfigSetting>> Settings; // order of first registration
    TStringObjMapRBTree SettingMap;                        // key -> setting, not owning
};

// Reads and writes the settings of one group at a time. The store calls
// OpenGroup, then ReadSetting or WriteSetting for every setting of the group
// in registration order, then CloseGroup (also when a step raised).
class TConfigLoader : public TObject {
public:
    virtual void WriteSetting(TConfigSetting* Setting) = 0;
    virtual void ReadSetting(TConfigSetting* Setting) = 0;
    // False when the group's storage cannot be opened; the group is skipped.
    virtual bool OpenGroup(TConfigSettingGroup* Group, bool ForWriting) = 0;
    virtual void CloseGroup(TConfigSettingGroup* Group) = 0;
};

class TConfigHandler : public TObject {
public:
    TConfigHandler() = default;
    ~TConfigHandler() override;

    TConfigHandler(const TConfigHandler&) = delete;
    TConfigHandler& operator=(const TConfigHandler&) = delete;

    // Finds or creates the group and the key. A key registered before keeps
    // its place and its Value; only its DefaultValue is replaced. A new key
    // starts with Value = DefaultValue = Default.
    void RegisterSettingDefault(const std::string& Group, const std::string& Key, const std::string& Default);

    // nullptr when missing; with RaiseIfMissing a missing group raises
    // Exception("Setting group not found: " + Name).
    TConfigSettingGroup* FindSettingGroup(const std::string& Name, bool RaiseIfMissing);
    TConfigSetting* FindSetting(const std::string& Group, const std::string& Key, bool RaiseIfMissing);

    // Raise the look-up errors above when the group or key is missing; the
    // number reads raise EConvertError when the registered default is no
    // number (whatever the value holds).
    bool GetBoolSetting(const std::string& Group, const std::string& Key);
    int32_t GetIntegerSetting(const std::string& Group, const std::string& Key);
    float GetFloatSetting(const std::string& Group, const std::string& Key);
    std::string GetStringSetting(const std::string& Group, const std::string& Key);

    // The given Default when the group or key is missing.
    bool GetBoolSettingDef(const std::string& Group, const std::string& Key, bool Default);
    int32_t GetIntegerSettingDef(const std::string& Group, const std::string& Key, int32_t Default);
    std::string GetStringSettingDef(const std::string& Group, const std::string& Key, const std::string& Default);

    // Setters never create a setting: a key that was not registered raises
    // the look-up errors with RaiseIfMissing, and is ignored without it.
    // Booleans are stored "1" / "0"; floats in the general format with "."
    // and as few digits as read back to the same single.
    void SetBoolSetting(const std::string& Group, const std::string& Key, bool Value, bool RaiseIfMissing);
    void SetIntegerSetting(const std::string& Group, const std::string& Key, int32_t Value, bool RaiseIfMissing);
    void SetFloatSetting(const std::string& Group, const std::string& Key, float Value, bool RaiseIfMissing);
    void SetStringSetting(const std::string& Group, const std::string& Key, const std::string& Value,
                          bool RaiseIfMissing);

    // Frees the current loader and takes ownership of the new one (may be null).
    void SetLoader(std::unique_ptr<TConfigLoader> ALoader);
    TConfigLoader* GetLoader() const { return Loader.get(); }

    // Every group in registration order through the loader; nothing without one.
    void LoadAll();
    void SaveAll();
    // The named group alone; an unknown name or no loader does nothing.
    void LoadSettingGroup(const std::string& Group);
    void SaveSettingGroup(const std::string& Group);

    std::vector<std::unique_ptr<TConfigSettingGroup>> Groups; // order of first registration
    TStringObjMapRBTree GroupMap;                             // name -> group, not owning
    std::unique_ptr<TConfigLoader> Loader;

private:
    void ReadGroup(TConfigSettingGroup* Group);
    void WriteGroup(TConfigSettingGroup* Group);
};

// The Boolean, integer and float readings of a setting's text, as the typed
// getters use them.
bool ConfigValueToBool(const std::string& Value, const std::string& DefaultValue);
int32_t ConfigValueToInteger(const std::string& Value, const std::string& DefaultValue);
float ConfigValueToFloat(const std::string& Value, const std::string& DefaultValue);
// The text SetFloatSetting stores: general format, the fewest significant
// digits (at most 9) that convert back to the same single.
std::string ConfigFloatToText(float Value);

// The program's one store, made on first use so that units registering
// defaults from their initialisation always find it; freed at exit, after
// which this answers nullptr.
TConfigHandler* GlobalConfigHandler();

// ---- settings warnings ----

// The warning-log category of settings failures (general).
constexpr int32_t ConfigWarningCategory = 4096;

// Receives each settings failure that the store or the settings file drops:
// a group not saved, a value not read, a damaged settings file.
using TConfigWarningEvent = std::function<void(const std::string& Text, int32_t Category)>;

// Installs Handler (an empty one restores the default, which writes to the
// standard error stream) and answers the one installed before.
TConfigWarningEvent SetConfigWarningHandler(TConfigWarningEvent Handler);
// Hands Text with ConfigWarningCategory to the receiver; never raises.
void ReportConfigWarning(const std::string& Text);
