#pragma once
// The program's own version, as text for captions and file headers, and its
// standing against a version named elsewhere (the update check).

#include <cstdint>
#include <string>

struct TQuarvixVersionInformation {
    int32_t Major = 0;
    int32_t Minor = 0;
    int32_t Release = 0; // negative: not given
};

// The running program relative to the given version.
enum TQuarvixVersionState { vsIsOlder = 0, vsIsCurrent = 1, vsIsNewer = 2 };

constexpr int32_t QuarvixVersionMajor = 4;
constexpr int32_t QuarvixVersionMinor = 9;
constexpr int32_t QuarvixVersionRelease = 5;

// "4.9"
std::string GetProgramVersionShortString();
// "4.9.5"
std::string GetProgramVersionString();
// Major in the high byte, minor in the low byte: 0x0409.
int32_t GetProgramVersionCode();
// A release below 0 matches any release of the same major and minor.
TQuarvixVersionState CompareProgramVersion(const TQuarvixVersionInformation& Version);
