// The XML tree and the JPEG picture replace their files only once the whole
// new content is written: a full disk keeps the old file, leaves no
// temporary and raises the stream's error.

#include <gtest/gtest.h>

#include <string>

#include "foundation/math/Unit_JPEGWrapper.h"
#include "foundation/math/Unit_XmlNode.h"
#include "tests/foundation/containers/FailingWriteTestUtil.h"

namespace {

using namespace failingwrite;

// A document of about Bytes bytes of text.
void SaveDocument(size_t Bytes, const std::string& File)
{
    TXMLFile Doc;
    for (size_t i = 0; i * 40 < Bytes; ++i)
        Doc.Root->AddChild("item")->SetValue("name", "value number " + std::to_string(i), false);
    Doc.SaveToFile(File, true);
}

void SavePicture(const std::string& File)
{
    TRGBImage Img(12, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            uint8_t* P = Img.Pixel(x, y);
            P[0] = static_cast<uint8_t>(20 * x);
            P[1] = static_cast<uint8_t>(30 * y);
            P[2] = 99;
        }
    TJPEGWrapper J;
    J.Assign(Img);
    J.SaveToFile(File);
}

TEST(FailingWrites, AnXMLDocumentSavedToAFullDiskKeepsTheOldFile)
{
    TScratchFolder Folder;
    for (const std::string& M :
         ExpectFailedWritesKeepTheOldFile(Folder, "small.xml", [](const std::string& F) { SaveDocument(200, F); }))
        EXPECT_EQ(M, "Stream write error");
    // 200 KiB of new content on a file system with 64 KiB left.
    for (const std::string& M : ExpectFailedWritesKeepTheOldFile(
             Folder, "large.xml", [](const std::string& F) { SaveDocument(200 * 1024, F); }, {64 * 1024}))
        EXPECT_EQ(M, "Stream write error");
}

TEST(FailingWrites, AJPEGPictureSavedToAFullDiskKeepsTheOldFile)
{
    TScratchFolder Folder;
    for (const std::string& M :
         ExpectFailedWritesKeepTheOldFile(Folder, "picture.jpg", [](const std::string& F) { SavePicture(F); }))
        EXPECT_EQ(M, "Stream write error");
}

TEST(FailingWrites, XMLAndJPEGSavedIntoAReadOnlyFolderKeepTheOldFile)
{
    if (RunningAsRoot())
        GTEST_SKIP() << "a folder of mode 0555 stops no process running as root";
    TScratchFolder Folder;
    EXPECT_EQ(ExpectAReadOnlyFolderKeepsTheOldFile(Folder, "a.xml", [](const std::string& F) { SaveDocument(100, F); }),
              "Unable to create file \"" + Folder.File("a.xml") + "\"");
    EXPECT_EQ(ExpectAReadOnlyFolderKeepsTheOldFile(Folder, "a.jpg", [](const std::string& F) { SavePicture(F); }),
              "Unable to create file \"" + Folder.File("a.jpg") + "\"");
}

} // namespace
