// Output file names from part names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/formats/Unit_FileNameList.h"

namespace {

// Checks how a list turns part names into output file names. Each case sends its inputs in order
// through one fresh list, since a result depends on the names given before it. Names that differ
// only in letter case share a counter, yet the output keeps its own spelling. The other tests look
// at the cleaning step alone and at the table that stores the counters.
struct TCase {
    const char* What;
    std::vector<std::string> In;
    std::vector<std::string> Out;
};

TEST(FileNameList, NamesBecomeUniqueSafeAndNeverEmpty)
{
    const TCase Cases[] = {
        {"repeats", {"part", "part", "part"}, {"part", "part_2", "part_3"}},
        {"letter case", {"a.stl", "A.STL"}, {"a.stl", "A_2.STL"}},
        {"a number taken by an input name", {"x", "x_2", "x"}, {"x", "x_2", "x_3"}},
        {"separators", {"a/b\\c", "a_b_c"}, {"a_b_c", "a_b_c_2"}},
        {"blanks only", {"   ", "\t", "x"}, {"no name", "no name_2", "x"}},
        {"without extension", {"bracket", "bracket"}, {"bracket", "bracket_2"}},
        {"number before the last extension", {"a.b.stl", "a.b.stl"}, {"a.b.stl", "a.b_2.stl"}},
        {"trimmed", {"  gear.stl ", "gear.stl"}, {"gear.stl", "gear_2.stl"}},
        {"a generated name met again", {"p", "p", "p_2", "p_2"}, {"p", "p_2", "p_2_2", "p_2_3"}},
        {"a name with only an extension", {".stl", ".stl"}, {".stl", "_2.stl"}},
    };
    for (const TCase& C : Cases) {
        TFileNameList L("no name");
        std::vector<std::string> Got;
        for (const std::string& N : C.In)
            Got.push_back(L.GetUniqueName(N));
        EXPECT_EQ(Got, C.Out) << C.What;
    }
}

TEST(FileNameList, CleanNameReplacesSeparatorsAndTrims)
{
    // The literal is split after \x01 because a hex escape takes in the hex digits that follow, so
    // the a would join it.
    EXPECT_EQ(TFileNameList::CleanName(" \x01" "a/b\\c\n"), "a_b_c");
    EXPECT_EQ(TFileNameList::CleanName("/"), "_");
    EXPECT_EQ(TFileNameList::CleanName(""), "");
}

TEST(FileNameList, TheListRecordsBasesAndGeneratedNames)
{
    TFileNameList L("none");
    L.GetUniqueName("Part");
    L.GetUniqueName("part");
    std::string V;
    ASSERT_TRUE(L.Names->TryGetValue("part", V));
    EXPECT_EQ(V, "2");
    ASSERT_TRUE(L.Names->TryGetValue("part_2", V));
    // The generated name is recorded as a base with count 1, so a later input part_2 would become
    // part_2_2.
    EXPECT_EQ(V, "1");
    // A stored count that is no number counts as 1.
    L.Names->SetValue("q", "x");
    EXPECT_EQ(L.GetUniqueName("Q"), "Q_2");
}

} // namespace
