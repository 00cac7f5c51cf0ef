/*
 * Runs the ASC exporter on small slice files made in memory and compares the text it writes, one
 * line of x, y and z per point. Every test gets a fresh temporary folder, builds its members as
 * locals and calls Execute with a target path and, where wanted, a progress callback. Besides the
 * plain output, the tests cover a file without layers, a locale with a decimal comma, a very long
 * path and a load that fails midway. The teardown removes the folder and checks that no slice file
 * is left registered.
 */
#include "slice/formats/Unit_SliceToASCExporter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/slice/formats/DerivedTestFiles.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

using namespace derivedtest;
using namespace slicecalc;

namespace {

std::string ReadAll(const std::filesystem::path& P)
{
    std::ifstream in(P, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SliceToASCExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qv_asc_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(Dir);
        // The members are locals of the test body and already gone here, so an entry still counted
        // would be a reference somebody kept.
        EXPECT_EQ(GlobalSliceManager().GetCount(), 0);
    }
    std::filesystem::path Dir;
    slicetest::TEnglishTexts Texts;
};

} // namespace

TEST_F(SliceToASCExport, PointsOfEveryLayerWithoutTheClosingOnes)
{
    // The first layer holds a rectangle, a contour of one point and a hatch. Only the four corners
    // come out: the last point of a contour is dropped, which leaves nothing of the single point,
    // and hatches are not written.
    TMember a({0.1f, 0.25f},
              std::vector<TLayer>{TLayer{{Rect(0, 0, 10, 10), {{1, 1}}}, {{0, 0, 5, 5}}},
                                  TLayer{{{{1.5f, -2.25f}, {3, 4}, {5, 6}}}, {}}});
    const auto file = Dir / "points.asc";
    std::vector<std::pair<int32_t, std::string>> calls;
    TSliceToASCExporter x(a.File);
    x.Execute(file.string(), [&calls](int32_t P, const std::string& C) { calls.emplace_back(P, C); }, nullptr);
    // The second contour is not closed, yet its last point (5, 6) is left out as well. Numbers
    // carry two decimals, so z 0.1 reads 0.10.
    EXPECT_EQ(ReadAll(file), "0.00 0.00 0.10\n10.00 0.00 0.10\n10.00 10.00 0.10\n0.00 10.00 0.10\n"
                             "1.50 -2.25 0.25\n3.00 4.00 0.25\n");
    // The percentage counts the layers already done: 0 of 2 gives 0 and 1 of 2 gives 50. No call
    // with 100 follows.
    EXPECT_EQ(calls, (std::vector<std::pair<int32_t, std::string>>{{0, "Exporting slice 1 of 2"},
                                                                    {50, "Exporting slice 2 of 2"}}));
    EXPECT_TRUE(a.File->LastCollectInfo);
}

TEST_F(SliceToASCExport, NoLayersGiveAnEmptyFileAndNoProgress)
{
    TMember a(std::vector<float>{}, std::vector<TLayer>{});
    const auto file = Dir / "empty.asc";
    int32_t calls = 0;
    TSliceToASCExporter(a.File).Execute(file.string(), [&calls](int32_t, const std::string&) { ++calls; }, nullptr);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ReadAll(file), "");
    EXPECT_EQ(calls, 0);
}

TEST_F(SliceToASCExport, NumbersCarryAPointUnderAGermanLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string behind the returned pointer.
    const std::string saved = old ? old : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        // Build systems often carry no German locale: make one for the test.
        const std::string dir = (Dir / "locales").string();
        std::filesystem::create_directories(dir);
        const std::string target = dir + "/de_DE.UTF-8";
        const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
        pid_t pid = 0;
        int status = -1;
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0)
            waitpid(pid, &status, 0);
        // glibc looks for locales in this folder once the variable is set, so it has to come
        // before the second attempt.
        setenv("LOCPATH", dir.c_str(), 1);
        const bool made = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (!made) {
            // The folder goes with the teardown, so the variable must not keep pointing there for
            // later tests.
            unsetenv("LOCPATH");
            GTEST_SKIP() << "no de_DE locale";
        }
    }
    // Makes sure that the comma is really in force; without it the check of the output would show
    // nothing.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    TMember a({0.1f}, TLayer{{{{1.5f, 2.25f}, {3, 4}}}, {}});
    const auto file = Dir / "de.asc";
    TSliceToASCExporter(a.File).Execute(file.string(), {}, nullptr);
    // The locale belongs to the whole process, so it is put back before the output is compared.
    std::setlocale(LC_ALL, saved.c_str());
    unsetenv("LOCPATH");
    EXPECT_EQ(ReadAll(file), "1.50 2.25 0.10\n");
}

TEST_F(SliceToASCExport, ALongTargetPathIsWrittenInFull)
{
    std::filesystem::path p = Dir;
    // Each round adds 41 characters, a separator and 40 letters. From the 18 of the temporary
    // folder this reaches 264, and the file name fills up with 300 - 264 - 1 = 35 letters, the 1
    // being its separator.
    while (p.string().size() < 250)
        p /= std::string(40, 'd');
    std::filesystem::create_directories(p);
    p /= std::string(300 - p.string().size() - 1, 'f');
    ASSERT_EQ(p.string().size(), 300u);
    TMember a({0.1f}, TLayer{{{{1, 2}, {3, 4}}}, {}});
    TSliceToASCExporter(a.File).Execute(p.string(), {}, nullptr);
    EXPECT_EQ(ReadAll(p), "1.00 2.00 0.10\n");
    // Nothing was written under a name cut at 255 characters.
    EXPECT_FALSE(std::filesystem::exists(p.string().substr(0, 255)));
}

TEST_F(SliceToASCExport, AFailingExportLeavesTheOldFile)
{
    const auto file = Dir / "keep.asc";
    std::ofstream(file) << "old content\n";
    TMember a({0.1f, 0.2f}, TLayer{{{{1, 2}, {3, 4}}}, {}});
    // Layer 0 still loads and the error comes at the second layer, so the export breaks off after
    // it has begun.
    a.File->OnLoad = [](int32_t Index) {
        if (Index == 1)
            throw Exception("layer 1 is broken");
    };
    EXPECT_THROW(TSliceToASCExporter(a.File).Execute(file.string(), {}, nullptr), Exception);
    EXPECT_EQ(ReadAll(file), "old content\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), std::filesystem::directory_iterator()), 1);
    // A folder that does not exist: the file layer's error.
    EXPECT_THROW(TSliceToASCExporter(a.File).Execute((Dir / "missing" / "x.asc").string(), {}, nullptr), Exception);
}
