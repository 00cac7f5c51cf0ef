/*
 * Checks how a file to be imported is described by an entry and how a list of entries is filled,
 * from file names or from an XML file. The entry tests work in memory; the loading tests write
 * their text to a temporary file, load it and compare the result field by field. Damaged input has
 * to raise an exception with an exact message, and the entries left in the list afterwards are
 * part of the expectation.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_FileImportList.h"

namespace {

// Owns a file on disk: written by the constructor and removed by the destructor, so it has to stay
// in scope until the list has been loaded.
struct TempFile {
    std::string Path;
    explicit TempFile(const std::string& Text)
    {
        // Named by process too: ctest runs the tests of this file side by
        // side, each in a process of its own whose counter starts at 1.
        static int n = 0;
        Path = ::testing::TempDir() + "qv_importlist_" + std::to_string(::getpid()) + "_" + std::to_string(++n) +
               ".xml";
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before a test opens the file. Binary mode keeps the bytes as given.
        std::ofstream(Path, std::ios::binary) << Text;
    }
    ~TempFile() { std::remove(Path.c_str()); }
};

} // namespace

// The extension runs from the last dot, upper-cased and with its dot; the name is what stands
// before it, so "Part.rev.stl" gives ".STL" and "Part.rev". A dot in a directory name doesn't
// count.
TEST(FileImportEntry, ExtensionAndNameFromFileName)
{
    TFileImportEntry e("/a/b/Part.rev.stl");
    EXPECT_EQ(e.Extension, ".STL");
    EXPECT_EQ(e.Count, 1);
    EXPECT_FLOAT_EQ(e.Scaling, 1.0f);
    EXPECT_FLOAT_EQ(e.LodFactor, 1.0f);
    EXPECT_EQ(e.Colour, -1);
    EXPECT_FALSE(e.Handled);
    EXPECT_EQ(e.GetUUID(), nullptr);
    e.SetNameFromFileName(e.FileName);
    EXPECT_EQ(e.Name, "Part.rev");
    e.SetNameFromFileName("/x.y/noext");
    EXPECT_EQ(e.Name, "noext");
    EXPECT_EQ(TFileImportEntry("/dir.d/plain").Extension, "");
}

TEST(FileImportEntry, AlternativeNameUUIDAndCopy)
{
    TFileImportEntry e("a.obj");
    EXPECT_EQ(e.GetFileName(), "a.obj");
    e.AlternativeFileName = "/tmp/b.obj";
    EXPECT_EQ(e.GetFileName(), "/tmp/b.obj");
    e.SetUUIDFromString("00112233445566778899AABBCCDDEEFF");
    ASSERT_NE(e.GetUUID(), nullptr);
    EXPECT_EQ(e.GetUUID()->GetAsString(), "00112233445566778899AABBCCDDEEFF");
    e.Count = 3;
    EXPECT_EQ(e.GetUUID(), nullptr); // several copies can't share one UUID
    e.Name = "n";
    e.Scaling = 2.0f;
    e.LodFactor = 0.5f;
    e.Colour = 0x123456;
    // Set so that the copy's false further down proves a reset and not just a default.
    e.Handled = true;
    e.Matrix->SetField(0, 3, 7.0f);
    auto c = TFileImportEntry::CreateCopy(e);
    EXPECT_EQ(c->FileName, "a.obj");
    EXPECT_EQ(c->GetFileName(), "/tmp/b.obj");
    EXPECT_EQ(c->Name, "n");
    EXPECT_EQ(c->Extension, ".OBJ");
    EXPECT_EQ(c->Count, 3);
    EXPECT_FLOAT_EQ(c->Scaling, 2.0f);
    EXPECT_FLOAT_EQ(c->LodFactor, 0.5f);
    EXPECT_EQ(c->Colour, 0x123456);
    EXPECT_FALSE(c->Handled);
    // Reads the field itself, because GetUUID returns null for a count of 3 whether or not the
    // UUID was copied.
    EXPECT_EQ(c->UUID, nullptr);
    EXPECT_FLOAT_EQ(c->Matrix->GetField(0, 3), 7.0f);
    // Equal content in a separate object: changing the copy's matrix must not move the source.
    EXPECT_NE(c->Matrix.get(), e.Matrix.get());
}

TEST(FileImportList, EntriesAndHandledState)
{
    TFileImportList empty;
    EXPECT_FALSE(empty.HasUnhandledEntry());
    auto l = TFileImportList::CreateFromFileNames({"a.stl", "b.gts"});
    ASSERT_EQ(l->GetCount(), 2);
    EXPECT_EQ(l->GetEntry(1)->FileName, "b.gts");
    // Indices out of range on either side give null and don't raise.
    EXPECT_EQ(l->GetEntry(-1), nullptr);
    EXPECT_EQ(l->GetEntry(2), nullptr);
    EXPECT_TRUE(l->HasUnhandledEntry());
    l->GetEntry(0)->Handled = true;
    EXPECT_TRUE(l->HasUnhandledEntry());
    l->GetEntry(1)->Handled = true;
    EXPECT_FALSE(l->HasUnhandledEntry());
    // The source is handled by now, yet its copy arrives unhandled, which makes the list as a
    // whole unhandled again.
    l->AddCopy(*l->GetEntry(0));
    EXPECT_EQ(l->GetCount(), 3);
    EXPECT_TRUE(l->HasUnhandledEntry());
}

TEST(FileImportList, LoadsListFile)
{
    // Values that are no numbers ("abc", "x", "1e") leave the defaults of 1 without an error. The
    // <matrix> element doesn't disturb the part, and an element other than <part> adds no entry.
    TempFile f("<list>"
               "<part><filename>/p/a.stl</filename><name>A</name><count>abc</count>"
               "<scaling>0.5</scaling><lod>x</lod><matrix>ignored</matrix></part>"
               "<other><filename>skipped.stl</filename></other>"
               "<part><filename>b.obj</filename><count>4</count><scaling>1e</scaling><lod>0.25</lod></part>"
               "</list>");
    TFileImportList l;
    l.LoadFromXMLFile(f.Path);
    ASSERT_EQ(l.GetCount(), 2);
    const TFileImportEntry* a = l.GetEntry(0);
    EXPECT_EQ(a->FileName, "/p/a.stl");
    EXPECT_EQ(a->Name, "A");
    EXPECT_EQ(a->Count, 1);
    EXPECT_FLOAT_EQ(a->Scaling, 0.5f);
    EXPECT_FLOAT_EQ(a->LodFactor, 1.0f);
    const TFileImportEntry* b = l.GetEntry(1);
    EXPECT_EQ(b->Extension, ".OBJ");
    EXPECT_EQ(b->Name, "");
    EXPECT_EQ(b->Count, 4);
    EXPECT_FLOAT_EQ(b->Scaling, 1.0f);
    EXPECT_FLOAT_EQ(b->LodFactor, 0.25f);
}

// Broken XML leaves the list empty even where a complete part comes first, whereas a part without
// a filename raises only when it is reached, so the one before it stays.
TEST(FileImportList, RefusesDamagedListFiles)
{
    struct Case {
        const char* Text;
        const char* Message;
        int32_t EntriesKept;
    };
    const Case cases[] = {
        {"<list><part><filename>a.stl</filename></part><part><filename>b", "xml parse error", 0},
        {"<list><part><filename>a.stl</filename></part><part><name>x</name></part></list>",
         "Value filename not found", 1},
        {"\x01\x02garbage\xff", "xml parse error", 0},
        {"", "invalid import list: empty file", 0},
        {"<list><part><filename>a.stl</filename></part></lis>", "xml parse error", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        TempFile f(c.Text);
        TFileImportList l;
        try {
            l.LoadFromXMLFile(f.Path);
            // Reached only if the load returned normally; without it a missing exception would go
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        EXPECT_EQ(l.GetCount(), c.EntriesKept);
    }
}

// A file that can't be opened raises its own exception type, so callers can tell it from damaged
// content.
TEST(FileImportList, MissingFileRaisesOpenError)
{
    TFileImportList l;
    EXPECT_THROW(l.LoadFromXMLFile(::testing::TempDir() + "h24_no_such_list.xml"), EFOpenError);
}
