/*
 * Formats the built-in version constants and ranks the running program against a given version,
 * the first differing part deciding.
 */
#include "foundation/math/Unit_VersionInformation.h"

#include "foundation/containers/Unit_Format.h"

std::string GetProgramVersionShortString()
{
    return Format("%d.%d", QuarvixVersionMajor, QuarvixVersionMinor);
}

std::string GetProgramVersionString()
{
    return Format("%d.%d.%d", QuarvixVersionMajor, QuarvixVersionMinor, QuarvixVersionRelease);
}

int32_t GetProgramVersionCode()
{
    // The minor must stay within 0..255, or it would spill into the major's bits.
    return (QuarvixVersionMajor << 8) | QuarvixVersionMinor;
}

TQuarvixVersionState CompareProgramVersion(const TQuarvixVersionInformation& Version)
{
    if (Version.Major != QuarvixVersionMajor) {
        return Version.Major < QuarvixVersionMajor ? vsIsNewer : vsIsOlder;
    }
    // Parts compare as integers, so a given 4.10 yields vsIsOlder for 4.9.
    if (Version.Minor != QuarvixVersionMinor) {
        return Version.Minor < QuarvixVersionMinor ? vsIsNewer : vsIsOlder;
    }
    // Tested before the ordering below, which would turn a release of -1 into vsIsNewer.
    if (Version.Release < 0 || Version.Release == QuarvixVersionRelease) {
        return vsIsCurrent;
    }
    return Version.Release > QuarvixVersionRelease ? vsIsOlder : vsIsNewer;
}
