/*
 * Pins the program's version texts and code, and how a given version compares with the program's
 * own.
 */
#include <gtest/gtest.h>

#include "foundation/math/Unit_VersionInformation.h"

TEST(VersionInformation, Texts)
{
    EXPECT_EQ(GetProgramVersionShortString(), "4.9");
    EXPECT_EQ(GetProgramVersionString(), "4.9.5");
    EXPECT_EQ(GetProgramVersionCode(), 1033);
}

TEST(VersionInformation, Comparison)
{
    // The state describes the program, not the argument: 4.10.0 gives vsIsOlder because 4.9.5 is
    // older. A release of -1 matches any release, while a major number of -1 is simply compared as
    // a smaller number.
    struct Case {
        TQuarvixVersionInformation v;
        TQuarvixVersionState state;
    } cases[] = {
        {{4, 9, 5}, vsIsCurrent},  {{4, 9, -1}, vsIsCurrent}, {{4, 10, 0}, vsIsOlder},
        {{3, 99, 99}, vsIsNewer},  {{4, 9, 6}, vsIsOlder},    {{4, 9, 4}, vsIsNewer},
        {{4, 8, 99}, vsIsNewer},   {{5, 0, 0}, vsIsOlder},    {{4, 9, 0}, vsIsNewer},
        {{-1, 9, 5}, vsIsNewer},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareProgramVersion(c.v), c.state) << c.v.Major << "." << c.v.Minor << "." << c.v.Release;
    }
    EXPECT_EQ(static_cast<int>(vsIsOlder), 0);
    EXPECT_EQ(static_cast<int>(vsIsCurrent), 1);
    EXPECT_EQ(static_cast<int>(vsIsNewer), 2);
}
