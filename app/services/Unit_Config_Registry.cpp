/*
 * Stores each settings group as one registry key and each setting as an escaped text value in it.
 * OpenGroup makes a new TRegistry for the group, the reads and writes use it while KeyOpen is set,
 * and CloseGroup gives it up again.
 */
#include "app/services/Unit_Config_Registry.h"

#include "foundation/containers/Unit_Format.h"

const char* const ConfigRegistryBasePath = "\\Software\\QuarVix\\";

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string ConfigRegistryEscape(const std::string& S)
{
    std::string R;
    R.reserve(S.size());
    for (char Ch : S) {
        // Where char is signed, UTF-8 bytes are negative and would pass the test below without
        // being escaped.
        const unsigned char c = static_cast<unsigned char>(Ch);
        if (c < 123)
            R += Ch;
        else {
            // Appended piecewise: "x" + temporary trips GCC 12's -Wrestrict.
            R += '{';
            R += IntToHex(c, 2);
            R += '}';
        }
    }
    return R;
}

std::string ConfigRegistryUnescape(const std::string& S)
{
    std::string R;
    R.reserve(S.size());
    size_t i = 0;
    while (i < S.size()) {
        // Needs all four characters of an escape. "{7B}" gives 7 * 16 + 11 = 123, the "{" itself;
        // "{zz}" has the right shape but no hex digits and gives "?".
        if (S[i] == '{' && i + 3 < S.size() && S[i + 3] == '}') {
            const int Hi = HexValue(S[i + 1]);
            const int Lo = HexValue(S[i + 2]);
            R += Hi >= 0 && Lo >= 0 ? static_cast<char>(Hi * 16 + Lo) : '?';
            i += 4;
        } else {
            R += S[i];
            ++i;
        }
    }
    return R;
}

void TConfigLoader_Registry::WriteSetting(TConfigSetting* Setting)
{
    if (KeyOpen)
        Registry->WriteString(Setting->Name, ConfigRegistryEscape(Setting->Value));
}

void TConfigLoader_Registry::ReadSetting(TConfigSetting* Setting)
{
    // A value that was never stored leaves the registered default in place.
    if (KeyOpen && Registry->ValueExists(Setting->Name))
        Setting->Value = ConfigRegistryUnescape(Registry->ReadString(Setting->Name));
}

bool TConfigLoader_Registry::OpenGroup(TConfigSettingGroup* Group, bool ForWriting)
{
    // Cleared first, so that an OpenKey that raises leaves the loader marked as closed.
    KeyOpen = false;
    Registry.reset();
    Registry = std::make_unique<TRegistry>();
    Registry->SetRootKey(rkCurrentUser);
    KeyOpen = Registry->OpenKey(ConfigRegistryBasePath + Group->Name, ForWriting);
    return KeyOpen;
}

void TConfigLoader_Registry::CloseGroup(TConfigSettingGroup* /*Group*/)
{
    std::unique_ptr<TRegistry> R = std::move(Registry);
    const bool WasOpen = KeyOpen;
    KeyOpen = false;
    if (R && WasOpen)
        R->CloseKey(); // writes the file; R is freed also when that raises
}
