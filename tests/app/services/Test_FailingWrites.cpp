// The encrypted data file, the PNG picture and the settings file replace
// their files only once the whole new content is written: a full disk keeps
// the old file byte for byte, leaves no temporary and raises the stream's
// error.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/services/Unit_CryptFile.h"
#include "app/services/Unit_Customization.h"
#include "app/services/Unit_PNGWrapper.h"
#include "app/services/Unit_XMLRegistry.h"
#include "tests/foundation/containers/FailingWriteTestUtil.h"

namespace {

using namespace failingwrite;

// A data file with a few keys and one packed file of Bytes bytes.
void SaveDataFile(size_t Bytes, const std::string& File)
{
    TDataFile F;
    F.Root->AddInteger("count", 3);
    auto Files = std::make_unique<TBinaryFileList>();
    auto* S = new TMemoryStream();
    std::string Content(Bytes, '\0');
    // The value climbs by 131 / 8 a step (0, 16, 32, 49 and so on) and the pattern repeats only
    // after 2048 bytes, so the content is varied yet the same on each call.
    for (size_t i = 0; i < Bytes; ++i)
        Content[i] = static_cast<char>((i * 131) >> 3);
    S->WriteString(Content);
    Files->Add(std::make_unique<TBinaryFileKey>("part.bin", S, 100, true));
    // SaveToFile gets a plain pointer, so Files has to stay alive until the call returns.
    F.SaveToFile(File, Files.get(), "password", "", nullptr, {});
}

void SavePicture(const std::string& File)
{
    TPNGWrapper P;
    P.GetImage().SetSize(6, 5, 8, true);
    // The largest values are 5 * 9000 = 45000 and 4 * 7000 = 28000, so neither cast to 16 bits
    // cuts anything off.
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x)
            P.GetImage().SetPixel(x, y, {static_cast<uint16_t>(x * 9000), static_cast<uint16_t>(y * 7000), 300, 65535});
    P.SaveToFile(File);
}

void SaveSettings(const std::string& File)
{
    TXMLRegistryDocument D;
    D.CreateFolderPrivate = false;
    TRegistryKeyNode* K = D.Root.AddSubKey("Software")->AddSubKey("QuarVix");
    TRegistryValue V;
    V.Name = "Language";
    V.DataType = rdInteger;
    V.TypeName = "integer";
    V.Data = "7";
    K->Values.push_back(V);
    D.SaveToFile(File);
}

TEST(FailingWrites, ADataFileSavedToAFullDiskKeepsTheOldFile)
{
    TScratchFolder Folder;
    // The helper runs the saver on a path in Folder and returns the error texts; each must be the
    // bare stream error, with no file name added.
    for (const std::string& M :
         ExpectFailedWritesKeepTheOldFile(Folder, "small.dat", [](const std::string& F) { SaveDataFile(40, F); }))
        EXPECT_EQ(M, "Stream write error");
    // 200 KiB of new content on a file system with 64 KiB left.
    for (const std::string& M : ExpectFailedWritesKeepTheOldFile(
             Folder, "large.dat", [](const std::string& F) { SaveDataFile(200 * 1024, F); }, {64 * 1024}))
        EXPECT_EQ(M, "Stream write error");
}

TEST(FailingWrites, APNGPictureSavedToAFullDiskKeepsTheOldFile)
{
    TScratchFolder Folder;
    for (const std::string& M :
         ExpectFailedWritesKeepTheOldFile(Folder, "picture.png", [](const std::string& F) { SavePicture(F); }))
        EXPECT_EQ(M, "Stream write error");
}

TEST(FailingWrites, TheSettingsFileSavedToAFullDiskKeepsTheOldFile)
{
    TScratchFolder Folder;
    // The settings writer puts the file's path in front of the stream's error, and it must be the
    // path the caller asked for, not that of a temporary.
    const std::string Target = Folder.File("reg.xml");
    for (const std::string& M :
         ExpectFailedWritesKeepTheOldFile(Folder, "reg.xml", [](const std::string& F) { SaveSettings(F); }))
        EXPECT_EQ(M, "settings file \"" + Target + "\" could not be written: Stream write error");
}

TEST(FailingWrites, TheCustomisationExportToAFullDiskKeepsTheOldFileAndRaisesNothing)
{
    // The export swallows its failures; the old file stays all the same.
    std::string Container(300, '\0');
    // 37 is odd, so the first 256 bytes all differ and the rest repeat them; i = 7 gives 259,
    // which the cast keeps as 3.
    for (size_t i = 0; i < Container.size(); ++i)
        Container[i] = static_cast<char>(i * 37);
    TScratchFolder Folder;
    // The export takes a folder and chooses the file name itself, so the lambda cuts the path at
    // its last slash: "/tmp/x/custom.dat" becomes "/tmp/x". The name given to the helper must
    // therefore be the one the export writes.
    ExpectFailedWritesKeepTheOldFile(
        Folder, "custom.dat",
        [&](const std::string& F) { TCustomization::ExportBytesToFile(F.substr(0, F.rfind('/')), Container); }, {},
        false);
    // As the export reports nothing, its success has to be read from the disk: the whole container
    // must be in the file once the helper is done.
    EXPECT_EQ(ReadBytes(Folder.File("custom.dat")), Container);
}

TEST(FailingWrites, DataFilePictureAndSettingsSavedIntoAReadOnlyFolderKeepTheOldFile)
{
    if (RunningAsRoot())
        GTEST_SKIP() << "a folder of mode 0555 stops no process running as root";
    TScratchFolder Folder;
    const auto CreateError = [&](const std::string& N) { return "Unable to create file \"" + Folder.File(N) + "\""; };
    EXPECT_EQ(ExpectAReadOnlyFolderKeepsTheOldFile(Folder, "a.dat", [](const std::string& F) { SaveDataFile(10, F); }),
              CreateError("a.dat"));
    EXPECT_EQ(ExpectAReadOnlyFolderKeepsTheOldFile(Folder, "a.png", [](const std::string& F) { SavePicture(F); }),
              CreateError("a.png"));
    // The settings writer wraps the creation error as well, so the path appears twice in this
    // message.
    EXPECT_EQ(ExpectAReadOnlyFolderKeepsTheOldFile(Folder, "reg.xml", [](const std::string& F) { SaveSettings(F); }),
              "settings file \"" + Folder.File("reg.xml") + "\" could not be written: " + CreateError("reg.xml"));
}

} // namespace
