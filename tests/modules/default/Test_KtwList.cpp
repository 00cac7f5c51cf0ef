/*
 * Checks the reader of sectioned part lists at two levels. The first test feeds a table of raw
 * byte strings straight to ParseKtwList, so encodings, line ends, key rules and number limits are
 * covered without touching the disk. The other two go through ReadKtwList with real files in a
 * fresh temporary folder, which adds the parts that depend on a path: resolving names against the
 * list's folder, the open error and the size limit. Each file test makes its own folder and
 * removes it at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_UniCode.h"
#include "modules/default/Unit_KtwList.h"

namespace {

// One expected section. CountText is the trimmed text after Anzahl and Count the number taken from
// it, so a bad entry shows in both: "3x" keeps the text "3x" but counts as 1. A missing Anzahl and
// an empty one both give "" and 1.
struct TExpected {
    std::string Name;
    std::string FileName;
    std::string CountText;
    int64_t Count;
};

// One row of the table: Bytes and Folder are the two arguments of ParseKtwList, and Sections is
// the full result in file order. An empty Sections means that no section at all may come back.
struct TCase {
    const char* What;
    std::string Bytes;
    std::string Folder;
    std::vector<TExpected> Sections;
};

// Counts outside the 64-bit range are expected to stop at these ends: 9223372036854775808 is one
// more than kMax and must give kMax. The row with 4294967297 (2^32 + 1) matters because a cut to
// 32 bits would turn it into 1, which is also the default count.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

const std::vector<TCase>& Cases()
{
    // Literals such as "\xDF" "e" are split on purpose. A hex escape takes in every hex digit that
    // follows, so "\xDFe" would be read as one oversized character instead of the byte DF and the
    // letter e. Keep the split when adding rows whose next letter is a to f or a digit.
    static const std::vector<TCase> C = {
        {"empty file", "", "/lists", {}},
        {"only blanks and comments", "\n  \r\n; [NotASection]\n", "/lists", {}},
        {"BOM skipped", "\xEF\xBB\xBF[Teil1]\nDateiname=a.stl\n", "/lists", {{"Teil1", "/lists/a.stl", "", 1}}},
        {"Windows-1252 bytes",
         "[Gr\xFC\xDF" "e]\nDateiname=Gr\xFC\xDF" "e \x80.stl\n",
         "/lists",
         {{"Gr\xC3\xBC\xC3\x9F" "e", "/lists/Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC.stl", "", 1}}},
        {"UTF-8 kept as it is", "[Gr\xC3\xB6\xC3\x9F" "e]\nDateiname=\xE2\x82\xAC.stl",
         "/lists", {{"Gr\xC3\xB6\xC3\x9F" "e", "/lists/\xE2\x82\xAC.stl", "", 1}}},
        {"BOM then Windows-1252", "\xEF\xBB\xBF[\xE4]\nDateiname=x", "/lists", {{"\xC3\xA4", "/lists/x", "", 1}}},
        {"an overlong UTF-8 form is no UTF-8", "[\xC0\xAF]", "/lists", {{"\xC3\x80\xC2\xAF", "", "", 1}}},
        {"key names ignore case", "[s]\nDATEINAME=a.stl\nanZAHL=3\n", "/lists", {{"s", "/lists/a.stl", "3", 3}}},
        {"keys, values and names trimmed", "  [ Teil 2 ]  \n  Dateiname\t =   a b.stl  \n Anzahl =  4 \t\n",
         "/lists", {{"Teil 2", "/lists/a b.stl", "4", 4}}},
        {"missing Anzahl", "[s]\nDateiname=a\n", "/lists", {{"s", "/lists/a", "", 1}}},
        {"bad Anzahl",
         "[a]\nAnzahl=abc\n[b]\nAnzahl=3x\n[c]\nAnzahl=\n[d]\nAnzahl=0x10\n[e]\nAnzahl=1 2\n[f]\nAnzahl=+\n"
         "[g]\nAnzahl=$10\n[h]\nAnzahl=2.5\n",
         "/lists",
         {{"a", "", "abc", 1},
          {"b", "", "3x", 1},
          {"c", "", "", 1},
          {"d", "", "0x10", 1},
          {"e", "", "1 2", 1},
          {"f", "", "+", 1},
          {"g", "", "$10", 1},
          {"h", "", "2.5", 1}}},
        {"signed and zero counts", "[a]\nAnzahl=-2\n[b]\nAnzahl=+7\n[c]\nAnzahl=0\n[d]\nAnzahl=007\n", "/lists",
         {{"a", "", "-2", -2}, {"b", "", "+7", 7}, {"c", "", "0", 0}, {"d", "", "007", 7}}},
        {"counts beyond 32 and 64 bits do not wrap",
         "[a]\nAnzahl=30001\n[b]\nAnzahl=2147483648\n[c]\nAnzahl=4294967297\n[d]\nAnzahl=9223372036854775807\n"
         "[e]\nAnzahl=9223372036854775808\n[f]\nAnzahl=99999999999999999999999\n[g]\nAnzahl=-99999999999999999999\n",
         "/lists",
         {{"a", "", "30001", 30001},
          {"b", "", "2147483648", 2147483648LL},
          {"c", "", "4294967297", 4294967297LL},
          {"d", "", "9223372036854775807", kMax},
          {"e", "", "9223372036854775808", kMax},
          {"f", "", "99999999999999999999999", kMax},
          {"g", "", "-99999999999999999999", kMin}}},
        {"absolute Dateiname stays", "[s]\nDateiname=/parts/x.stl\n", "/lists", {{"s", "/parts/x.stl", "", 1}}},
        {"relative Dateiname below a folder with trailing slash", "[s]\nDateiname=sub/x.stl\n", "/lists/",
         {{"s", "/lists/sub/x.stl", "", 1}}},
        {"no folder leaves relative names", "[s]\nDateiname=sub/x.stl\n", "", {{"s", "sub/x.stl", "", 1}}},
        {"sections in file order, repeated names too",
         "[b]\nDateiname=1\n[a]\nDateiname=2\n[c]\n[b]\nDateiname=3\n", "/l",
         {{"b", "/l/1", "", 1}, {"a", "/l/2", "", 1}, {"c", "", "", 1}, {"b", "/l/3", "", 1}}},
        {"keys before any section belong to none", "Dateiname=x.stl\nAnzahl=5\n[s]\n", "/l", {{"s", "", "", 1}}},
        {"first occurrence of a key counts", "[s]\nDateiname=first\nAnzahl=2\ndateiname=second\nANZAHL=9\n", "/l",
         {{"s", "/l/first", "2", 2}}},
        {"other keys, comments and lines without = ignored",
         "[s]\n; Dateiname=commented\nName=Teil\njust text\nDateiname=a=b.stl\n", "/l", {{"s", "/l/a=b.stl", "", 1}}},
        {"CRLF and lone CR", "[a]\r\nDateiname=x.stl\r\nAnzahl=2\r\n[b]\rAnzahl=3\r", "/l",
         {{"a", "/l/x.stl", "2", 2}, {"b", "", "3", 3}}},
        {"last line without line end", "[a]\nAnzahl=6", "/l", {{"a", "", "6", 6}}},
        {"a bracket line that does not close is no header", "[a]\n[b\nAnzahl=4\n", "/l", {{"a", "", "4", 4}}},
    };
    return C;
}

std::string MakeTempFolder()
{
    // mkdtemp overwrites the six X in place, so after the call Templ itself holds the name of the
    // new folder. The X must stay at the very end of the template.
    std::string Templ = ::testing::TempDir() + "qv_ktwlist_XXXXXX";
    char* P = ::mkdtemp(Templ.data());
    // An ASSERT would not compile here, because it returns without a value and this function
    // returns a string.
    EXPECT_NE(P, nullptr);
    return Templ;
}

void WriteFile(const std::string& Path, const std::string& Bytes)
{
    // The unnamed stream is closed at the end of the statement, so the bytes are on file before
    // the caller opens it for reading. Binary mode keeps "\r\n" exactly as given.
    std::ofstream(Path, std::ios::binary) << Bytes;
}

} // namespace

TEST(KtwList, ParsesTableOfCases)
{
    for (const TCase& C : Cases()) {
        SCOPED_TRACE(C.What);
        const std::vector<TKtwListSection> S = ParseKtwList(C.Bytes, C.Folder);
        // This has to be an ASSERT, since the loop below indexes both vectors with one counter. A
        // wrong size therefore ends the whole test, and the rows after it are not run.
        ASSERT_EQ(S.size(), C.Sections.size());
        for (size_t I = 0; I < S.size(); ++I) {
            SCOPED_TRACE(I);
            EXPECT_EQ(S[I].Name, C.Sections[I].Name);
            EXPECT_EQ(S[I].FileName, C.Sections[I].FileName);
            EXPECT_EQ(S[I].CountText, C.Sections[I].CountText);
            EXPECT_EQ(S[I].Count, C.Sections[I].Count);
        }
    }
}

TEST(KtwList, ReadResolvesAgainstTheListFilesFolder)
{
    const std::string Folder = MakeTempFolder();
    const std::string List = Folder + "/parts.ktwlist";
    // One relative and one absolute Dateiname in the same list, behind a BOM and with CRLF line
    // ends. The second section has no Anzahl, so its count must come out as 1.
    WriteFile(List, "\xEF\xBB\xBF[Deckel]\r\nDateiname=deckel.stl\r\nAnzahl=4\r\n[Boden]\r\nDateiname=/abs/boden.stl\r\n");
    const std::vector<TKtwListSection> S = ReadKtwList(List);
    ASSERT_EQ(S.size(), 2u);
    EXPECT_EQ(S[0].Name, "Deckel");
    EXPECT_EQ(S[0].FileName, Folder + "/deckel.stl");
    EXPECT_EQ(S[0].Count, 4);
    EXPECT_EQ(S[1].FileName, "/abs/boden.stl");
    EXPECT_EQ(S[1].Count, 1);

    // A list named relative to the current folder still gives absolute names.
    const std::string Cwd = GetCurrentFolderUTF8();
    // substr(1) below throws on an empty string, so the test has to stop here first.
    ASSERT_FALSE(Cwd.empty());
    std::string Up;
    // Climbs from the current folder to the root with one "../" for each path component. For
    // /home/u the loop finds one slash in "home/u" and the step after it adds one more, giving
    // "../../"; for "/" nothing is added.
    for (char Ch : Cwd.substr(1))
        if (Ch == '/')
            Up += "../";
    if (Cwd.size() > 1)
        Up += "../";
    // Dropping the leading slash of List lets it follow the climb, as in
    // "../../tmp/x/parts.ktwlist". This needs List to be an absolute path.
    const std::string Relative = Up + List.substr(1);
    const std::vector<TKtwListSection> R = ReadKtwList(Relative);
    ASSERT_EQ(R.size(), 2u);
    ASSERT_FALSE(R[0].FileName.empty());
    EXPECT_EQ(R[0].FileName.front(), '/');
    const std::string RelFolder = Relative.substr(0, Relative.rfind('/') + 1);
    // The "../" steps are expected to stay in the result: the current folder is put in front and
    // nothing is collapsed. At the root no second slash may appear.
    EXPECT_EQ(R[0].FileName, Cwd + (Cwd == "/" ? "" : "/") + RelFolder + "deckel.stl");

    // The file goes first because rmdir only removes an empty folder.
    std::remove(List.c_str());
    ::rmdir(Folder.c_str());
}

TEST(KtwList, ReadErrors)
{
    const std::string Folder = MakeTempFolder();
    const std::string Missing = Folder + "/missing.ktwlist";
    try {
        ReadKtwList(Missing);
        // Reached only if the read returned normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no error for a missing file";
    } catch (const EFOpenError& E) {
        EXPECT_EQ(std::string(E.what()), "Unable to open file \"" + Missing + "\"");
    }

    // An empty file is a list without parts.
    const std::string Empty = Folder + "/empty.ktwlist";
    WriteFile(Empty, "");
    EXPECT_TRUE(ReadKtwList(Empty).empty());

    // One byte beyond the limit is refused before anything is parsed.
    const std::string Big = Folder + "/big.ktwlist";
    // truncate needs an existing file, so an empty one is created first. Growing it then fills the
    // new length with zero bytes, without the test building that much data in memory.
    WriteFile(Big, "");
    ASSERT_EQ(::truncate(Big.c_str(), cKtwListMaxFileSize + 1), 0);
    try {
        ReadKtwList(Big);
        ADD_FAILURE() << "no error for a file beyond the limit";
    } catch (const Exception& E) {
        EXPECT_EQ(std::string(E.what()), "invalid part list: file too large");
    }
    // Exactly at the limit it is read (all zero bytes: no sections).
    ASSERT_EQ(::truncate(Big.c_str(), cKtwListMaxFileSize), 0);
    EXPECT_TRUE(ReadKtwList(Big).empty());

    std::remove(Empty.c_str());
    std::remove(Big.c_str());
    ::rmdir(Folder.c_str());
}
