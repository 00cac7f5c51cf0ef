// The registry emulation: keys and typed values, the XML file in the user's
// application data folder, damaged files and the safe replacement of the file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "SettingsTestHome.h"
#include "app/services/Unit_XMLRegistry.h"

namespace {

// Runs F and returns the text of the std::exception it throws, or a fixed text when it returns
// normally. One EXPECT_EQ thus checks both that an error was raised and how it is worded. An
// exception of another kind is not caught and fails the test.
std::string MessageOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "(no exception)";
}

// TEST_F takes the suite name from the fixture class, so this empty subclass only gives the shared
// settings-home fixture the name under which these tests run.
class XMLRegistry : public TSettingsHomeTest {};

} // namespace

TEST_F(XMLRegistry, TheUserFileLiesInTheApplicationDataFolderOfHome)
{
    EXPECT_EQ(GetApplicationDataFolder(), Home + "/.quarvix/");
    EXPECT_EQ(GetRegistryFileName(rkCurrentUser), UserFile());
    EXPECT_EQ(GetRegistryFileName(rkLocalMachine), MachineFile());
    // An empty name brings back the default path. Only the name is asked for after this, so the
    // test does not touch the folder in /etc.
    SetMachineRegistryFileName("");
    EXPECT_EQ(GetRegistryFileName(rkLocalMachine), "/etc/quarvix/reg.xml");
}

TEST_F(XMLRegistry, KeysAreOpenedAndCreatedByPath)
{
    TRegistry R;
    EXPECT_FALSE(R.OpenKey("\\Software\\QuarVix\\default", false));
    EXPECT_FALSE(R.HasOpenKey());
    EXPECT_FALSE(std::filesystem::exists(UserFile())); // reading creates nothing

    // With true every missing part of the path is created. The closing backslash adds no empty
    // key, as CurrentPath shows.
    ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix\\default\\", true));
    EXPECT_EQ(R.CurrentPath(), "\\Software\\QuarVix\\default");
    // Relative to the open key; empty parts are skipped.
    ASSERT_TRUE(R.OpenKey("sub\\\\deeper", true));
    EXPECT_EQ(R.CurrentPath(), "\\Software\\QuarVix\\default\\sub\\deeper");
    R.CloseKey();
    EXPECT_FALSE(R.HasOpenKey());

    // No key is open here, so the whole path is looked up from the root, without regard to case.
    EXPECT_TRUE(R.KeyExists("\\SOFTWARE\\quarvix\\DEFAULT\\Sub"));
    EXPECT_FALSE(R.KeyExists("\\Software\\QuarVix\\other"));
    // Names keep the spelling they were created with.
    ASSERT_TRUE(R.OpenKey("\\software\\QUARVIX\\Default", false));
    EXPECT_EQ(R.CurrentPath(), "\\Software\\QuarVix\\default");
    R.CloseKey();

    // A second object finds the keys made through the first one: they outlive the TRegistry that
    // created them, here after its CloseKey.
    TRegistry Again;
    EXPECT_TRUE(Again.OpenKey("\\Software\\QuarVix\\default\\sub\\deeper", false));
}

TEST_F(XMLRegistry, TypedValues)
{
    TRegistry R;
    ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
    R.WriteString("ProxyServer", "proxy.example");
    R.WriteInteger("ProxyPort", -3128);
    R.WriteBool("UseProxy", true);
    R.WriteBool("ProxyAuth", false);
    R.WriteString("Show Platform", "");
    // A value written again under another case is the same value.
    R.WriteString("PROXYSERVER", "other.example");

    std::vector<std::string> Names;
    R.GetValueNames(Names);
    // The names come in the order of their first write. "PROXYSERVER" found the existing entry and
    // changed its text in place, so there are five names, not six, and the first spelling stays.
    EXPECT_EQ(Names, (std::vector<std::string>{"ProxyServer", "ProxyPort", "UseProxy", "ProxyAuth", "Show Platform"}));
    EXPECT_TRUE(R.ValueExists("proxyport"));
    EXPECT_FALSE(R.ValueExists("ProxyPassword"));
    EXPECT_EQ(R.ReadString("proxyserver"), "other.example");
    EXPECT_EQ(R.ReadInteger("ProxyPort"), -3128);
    EXPECT_TRUE(R.ReadBool("UseProxy"));
    EXPECT_FALSE(R.ReadBool("ProxyAuth"));
    EXPECT_EQ(R.ReadString("Show Platform"), "");
    // A boolean has no type of its own. WriteBool stores an integer, and only ReadBool turns it
    // back into true or false.
    EXPECT_EQ(R.GetDataType("UseProxy"), rdInteger);
    EXPECT_EQ(R.GetDataType("ProxyServer"), rdString);

    // The stored type is checked before anything is converted: reading text as a number raises
    // instead of giving 0, and a number is not handed out as text. A missing value has a message
    // of its own.
    EXPECT_EQ(MessageOf([&] { R.ReadInteger("ProxyServer"); }), "Invalid registry data type: \"ProxyServer\"");
    EXPECT_EQ(MessageOf([&] { R.ReadString("ProxyPort"); }), "Invalid registry data type: \"ProxyPort\"");
    EXPECT_EQ(MessageOf([&] { R.ReadString("Missing"); }), "registry value \"Missing\" not found");
    // Writing another type replaces the type.
    R.WriteInteger("ProxyServer", 5);
    EXPECT_EQ(R.ReadInteger("ProxyServer"), 5);
    R.CloseKey();
    // The value is still stored, but reads and writes go through the open key. Without one they
    // raise, and do not fall back to the root.
    EXPECT_EQ(MessageOf([&] { R.ReadString("ProxyServer"); }), "no registry key is open");
    EXPECT_EQ(MessageOf([&] { R.WriteString("x", "y"); }), "no registry key is open");
}

TEST_F(XMLRegistry, NamesMatchWithoutRegardToASCIICaseOnly)
{
    // Names are identifiers: "I" and "i" match in every locale, letters
    // beyond ASCII only as the same bytes.
    TRegistry R;
    ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
    R.WriteString("LINES_Iris", "1");
    R.WriteString("Gr\xC3\xBCn", "2"); // "Grün"
    EXPECT_TRUE(R.ValueExists("lines_iris"));
    // Only "r" and "n" changed case here, and the two bytes of the umlaut are the same. The next
    // line has the capital umlaut, C3 9C instead of C3 BC, and so is another name.
    EXPECT_TRUE(R.ValueExists("GR\xC3\xBCN"));
    EXPECT_FALSE(R.ValueExists("GR\xC3\x9CN")); // "GRÜN"
    R.WriteString("gr\xC3\x9Cn", "3");
    std::vector<std::string> Names;
    R.GetValueNames(Names);
    // "LINES_Iris", "Grün" and "grÜn" make three entries, because the last write found no match
    // and added a value.
    EXPECT_EQ(Names.size(), 3u);
}

TEST_F(XMLRegistry, ReadOnlyKeysRefuseWrites)
{
    {
        TRegistry R;
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
        R.WriteInteger("Language", 2);
        R.CloseKey();
    }
    TRegistry R;
    // Opening read-only never creates the key, so a missing path gives false.
    EXPECT_FALSE(R.OpenKeyReadOnly("\\Software\\Missing"));
    ASSERT_TRUE(R.OpenKeyReadOnly("\\Software\\QuarVix"));
    EXPECT_EQ(R.ReadInteger("Language"), 2);
    // The refusal comes from the write call itself, not from a later CloseKey, and it names the
    // full path of the key.
    EXPECT_EQ(MessageOf([&] { R.WriteInteger("Language", 1); }),
              "registry key \"\\Software\\QuarVix\" is open read-only");
}

TEST_F(XMLRegistry, ValuesSurviveTheFileByteForByte)
{
    std::string AllBytes;
    // The counter is an int because a char type could not reach 256 and the loop would not end.
    // The NUL byte is added afterwards, which makes 256 different bytes.
    for (int c = 1; c < 256; ++c)
        AllBytes += static_cast<char>(c);
    AllBytes += '\0';
    // Each row holds something an XML file could lose or change: blanks at the ends, runs of
    // blanks, control characters, markup, and "%", which is the escape sign itself. The last row
    // puts such characters into the name instead of the text.
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"plain", "/home/user/parts"},
        {"blanks", "  two leading, inner  runs   and trailing  "},
        {"one blank", " "},
        {"controls", "tab\there\r\nnew line"},
        {"markup", "<a href=\"x\">&amp;</a> 'q'"},
        {"percent", "100% %41 %zz %"},
        {"utf8", "gr\xC3\xBC\xC3\x9F dich \xE4\xB8\xAD"},
        {"empty", ""},
        {"all bytes", AllBytes},
        {"  name with blanks\t%", "value"},
    };
    {
        TRegistry R;
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix\\texts", true));
        for (const auto& [Name, Text] : Cases)
            R.WriteString(Name, Text);
        R.CloseKey();
    }
    TRegistry R;
    ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix\\texts", false));
    std::vector<std::string> Names;
    R.GetValueNames(Names);
    // The sizes must agree before the loop below uses one index for both lists. Values are
    // expected back in the order in which they were written.
    ASSERT_EQ(Names.size(), Cases.size());
    for (size_t i = 0; i < Cases.size(); ++i) {
        EXPECT_EQ(Names[i], Cases[i].first);
        EXPECT_EQ(R.ReadString(Cases[i].first), Cases[i].second) << Cases[i].first;
    }
    // A successful round trip alone is not enough: escaped content must not be taken for damage on
    // the way.
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(XMLRegistry, FileLayout)
{
    TRegistry R;
    ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix\\default", true));
    R.WriteString("Show Platform", " a  b");
    R.WriteInteger("Language", 2);
    R.CloseKey();
    // The whole text is compared, so indentation, element order and the escapes are all fixed. In
    // " a  b" the leading blank becomes %20, the first of the two inner blanks stays and the
    // second becomes %20, which gives "%20a %20b".
    EXPECT_EQ(ReadFile(UserFile()),
              "<quarvixregistry>\n"
              "\t<key>\n"
              "\t\t<name>Software</name>\n"
              "\t\t<key>\n"
              "\t\t\t<name>QuarVix</name>\n"
              "\t\t\t<key>\n"
              "\t\t\t\t<name>default</name>\n"
              "\t\t\t\t<value>\n"
              "\t\t\t\t\t<name>Show Platform</name>\n"
              "\t\t\t\t\t<type>string</type>\n"
              "\t\t\t\t\t<data>%20a %20b</data>\n"
              "\t\t\t\t</value>\n"
              "\t\t\t\t<value>\n"
              "\t\t\t\t\t<name>Language</name>\n"
              "\t\t\t\t\t<type>integer</type>\n"
              "\t\t\t\t\t<data>2</data>\n"
              "\t\t\t\t</value>\n"
              "\t\t\t</key>\n"
              "\t\t</key>\n"
              "\t</key>\n"
              "</quarvixregistry>\n");
    struct stat St;
    ASSERT_EQ(::stat((Home + "/.quarvix").c_str(), &St), 0);
    // The mask removes the file type bits and leaves the permissions. Folder and file are open to
    // their owner alone.
    EXPECT_EQ(St.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(UserFile().c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0600u);
}

TEST_F(XMLRegistry, HandWrittenFilesAreRead)
{
    // Another writer's layout: attributes, comments, an unknown type, an
    // integer that is no number, a duplicate key (merged) and value (dropped).
    WriteFile(UserFile(),
              "<?xml version=\"1.0\"?>\n<!-- kept by hand -->\n"
              "<quarvixregistry version=\"1\">\n"
              " <key><name>Software</name>\n"
              "  <key><name>QuarVix</name>\n"
              "   <value><name>A</name><data>no type means text</data></value>\n"
              "   <value><name>B</name><type>binary</type><data>00FF</data></value>\n"
              "   <value><name>C</name><type>integer</type><data>twelve</data></value>\n"
              "   <value><name>a</name><type>string</type><data>second A</data></value>\n"
              "   <value><type>string</type><data>nameless</data></value>\n"
              "   <other>ignored</other>\n"
              "  </key>\n"
              "  <key><name>quarvix</name>\n"
              "   <value><name>D</name><type>integer</type><data>7</data></value>\n"
              "  </key>\n"
              " </key>\n"
              "</quarvixregistry>\n");
    TRegistry R;
    ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", false));
    std::vector<std::string> Names;
    R.GetValueNames(Names);
    // "a" matches the earlier "A" and is dropped, the value without a name and the unknown element
    // are skipped, and the second key "quarvix" is merged into "QuarVix", so its D follows C.
    EXPECT_EQ(Names, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(R.ReadString("A"), "no type means text");
    // A value of an unknown type is still listed and has a type to ask for. Only reading it as
    // text or number raises.
    EXPECT_EQ(R.GetDataType("B"), rdUnknown);
    EXPECT_EQ(MessageOf([&] { R.ReadString("B"); }), "Invalid registry data type: \"B\"");
    EXPECT_EQ(MessageOf([&] { R.ReadInteger("C"); }), "Invalid registry data type: \"C\"");
    EXPECT_EQ(R.ReadInteger("D"), 7);
    // Values of unknown types are written back as they were.
    R.WriteInteger("E", 1);
    // Writing E changed the store, so closing saves the whole file again. The checks below show
    // that B passed through that save with its type word and data intact.
    R.CloseKey();
    const std::string Text = ReadFile(UserFile());
    EXPECT_NE(Text.find("<type>binary</type>"), std::string::npos);
    EXPECT_NE(Text.find("<data>00FF</data>"), std::string::npos);
    // None of these oddities counts as damage. A file is reported only when it cannot be used as a
    // whole.
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(XMLRegistry, DamagedFilesReadAsEmptyAndAreReported)
{
    // The good text is built through the document class, without TRegistry or a file. The
    // truncated case is thus half of a real save, and the last case a complete one with extra text
    // behind it.
    const std::string Good = [] {
        TXMLRegistryDocument D;
        TRegistryKeyNode* K = D.Root.AddSubKey("Software")->AddSubKey("QuarVix");
        K->Values.push_back(TRegistryValue{"Language", rdInteger, "integer", "1"});
        return D.SaveToText();
    }();
    // The garbage row states its length of 16 because it contains NUL bytes. Built from the bare
    // literal, the string would end after 8 bytes.
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"truncated", Good.substr(0, Good.size() / 2)},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"wrong root", "<registry><key><name>Software</name></key></registry>"},
        {"empty", ""},
        {"text after the root", Good + "trailing"},
    };
    for (const auto& [What, Bytes] : Cases) {
        SCOPED_TRACE(What);
        WriteFile(UserFile(), Bytes);
        // The round before left its warning in these lists. Each round damages the file anew, so a
        // new warning is due even though the file name is the same.
        Warnings.clear();
        Categories.clear();
        {
            TRegistry R;
            EXPECT_FALSE(R.OpenKey("\\Software\\QuarVix", false));
            // This second access meets the same damaged file. The count of one below covers both
            // calls.
            EXPECT_FALSE(R.KeyExists("\\Software"));
        }
        ASSERT_EQ(Warnings.size(), 1u);
        EXPECT_EQ(Categories[0], 4096);
        // A find result of 0 means that the message begins with this text. The reason in the
        // brackets differs from case to case and is left open.
        EXPECT_EQ(Warnings[0].find("settings file \"" + UserFile() + "\" is damaged ("), 0u) << Warnings[0];
        // The same damaged file is reported once, not at every access.
        {
            // This is a new object, so what has already been reported must be remembered outside
            // the single TRegistry.
            TRegistry R;
            EXPECT_FALSE(R.OpenKey("\\Software\\QuarVix", false));
        }
        EXPECT_EQ(Warnings.size(), 1u);
        // The next save replaces it with a good file.
        {
            TRegistry R;
            // Damaged content counts as an empty store, so the key has to be created again before
            // the write.
            ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
            R.WriteInteger("Language", 3);
            R.CloseKey();
        }
        TRegistry R;
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", false));
        EXPECT_EQ(R.ReadInteger("Language"), 3);
        EXPECT_EQ(Warnings.size(), 1u);
    }
}

TEST_F(XMLRegistry, TheReasonOfADamagedFileIsNamed)
{
    WriteFile(UserFile(), "<registry></registry>");
    TRegistry R;
    // The call is made only for its side effect: the first access loads the file and reports it.
    R.OpenKey("\\Software", false);
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0], "settings file \"" + UserFile() +
                               "\" is damaged (the root element is \"registry\", not \"quarvixregistry\"); the "
                               "defaults are used and the file is replaced at the next save");
}

TEST_F(XMLRegistry, TheFileIsReplacedNotOverwritten)
{
    {
        TRegistry R;
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
        R.WriteString("Old", "value");
        R.CloseKey();
    }
    const std::string Before = ReadFile(UserFile());
    struct stat StBefore;
    ASSERT_EQ(::stat(UserFile().c_str(), &StBefore), 0);
    // A reader that still holds the old file sees it whole: the new text goes
    // to another file that takes the name, the old one is never truncated.
    int Fd = ::open(UserFile().c_str(), O_RDONLY);
    // The descriptor stays open during the second save, so the old file still exists then and its
    // inode number cannot be given to the new one. That makes the inode comparison below a valid
    // proof of replacement.
    ASSERT_GE(Fd, 0);
    {
        TRegistry R;
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
        R.WriteString("New", std::string(100000, 'x'));
        R.CloseKey();
    }
    // The buffer is ten bytes longer than the old text. With the exact size, text appended to the
    // old file would go unseen.
    std::string Old(Before.size() + 10, '\0');
    const ssize_t Got = ::pread(Fd, Old.data(), Old.size(), 0);
    ::close(Fd);
    // This must come before the cast: a failed read gives -1, which would become a huge size in
    // resize.
    ASSERT_GE(Got, 0);
    Old.resize(static_cast<size_t>(Got));
    EXPECT_EQ(Old, Before);
    struct stat StAfter;
    ASSERT_EQ(::stat(UserFile().c_str(), &StAfter), 0);
    EXPECT_NE(StAfter.st_ino, StBefore.st_ino);
    EXPECT_GT(ReadFile(UserFile()).size(), 100000u);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"reg.xml"})); // no new file left behind
}

TEST_F(XMLRegistry, AnUnchangedStoreIsNotWrittenAgain)
{
    {
        TRegistry R;
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
        R.WriteInteger("Language", 2);
        R.CloseKey();
    }
    struct stat StBefore;
    ASSERT_EQ(::stat(UserFile().c_str(), &StBefore), 0);
    {
        TRegistry R;
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
        // Another spelling with the same number finds "Language" and changes nothing. A save would
        // put a new file under the name, so an equal inode shows that none took place.
        R.WriteInteger("language", 2);
        R.CloseKey();
    }
    struct stat StAfter;
    ASSERT_EQ(::stat(UserFile().c_str(), &StAfter), 0);
    EXPECT_EQ(StAfter.st_ino, StBefore.st_ino);
}

TEST_F(XMLRegistry, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    // The target name is taken by a folder: the new file is written, the
    // rename fails, the new file goes and the error names the file.
    const std::string Target = Home + "/.quarvix/taken";
    // A file cannot be renamed onto a folder. The subfolder inside serves as a witness that the
    // target was left alone.
    std::filesystem::create_directories(Target + "/inside");
    TXMLRegistryDocument D;
    D.Root.AddSubKey("Software");
    // The document is saved directly, so the failure reaches the caller as an exception and not as
    // a warning.
    const std::string Message = MessageOf([&] { D.SaveToFile(Target); });
    EXPECT_EQ(Message.find("settings file \"" + Target + "\" could not be written: "), 0u) << Message;
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"taken"}));
    EXPECT_TRUE(std::filesystem::is_directory(Target + "/inside"));
}

TEST_F(XMLRegistry, AFailedCloseRaisesAndAFailedFlushAtTheEndIsReported)
{
    // The application data folder is a file: nothing can be written.
    WriteFile(Home + "/.quarvix", "not a folder");
    {
        TRegistry R;
        // The key can be opened although nothing can be saved: changes are held in memory, and the
        // unusable folder shows only when CloseKey writes.
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
        R.WriteInteger("Language", 1);
        const std::string Message = MessageOf([&] { R.CloseKey(); });
        EXPECT_EQ(Message.find("settings file \"" + UserFile() + "\" could not be written: its folder could not be "
                                                                 "created"),
                  0u)
            << Message;
    }
    // The first object has been destroyed by now. Its end must not report again what CloseKey
    // already raised.
    EXPECT_TRUE(Warnings.empty()); // raised, not reported twice
    {
        TRegistry R;
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
        R.WriteInteger("Language", 1);
        // Freed without closing: the write happens now and its failure is reported.
    }
    // At the end of an object there is no caller to catch an error, so the failed write arrives as
    // a warning.
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Categories[0], 4096);
    EXPECT_NE(Warnings[0].find("could not be written"), std::string::npos);
}

TEST_F(XMLRegistry, AFileThatCannotBeReadIsNotReplaced)
{
    std::filesystem::create_directories(UserFile()); // a folder where the file belongs
    TRegistry R;
    // Opening still works, on an empty store, and the unreadable file is reported.
    ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_NE(Warnings[0].find("could not be read (it is not a file)"), std::string::npos) << Warnings[0];
    R.WriteInteger("Language", 1);
    // This differs from a damaged file, which the next save replaces. What could not be read at
    // all may still be of value, so closing raises and leaves it in place.
    EXPECT_NE(MessageOf([&] { R.CloseKey(); }).find("is not replaced"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(UserFile()));
}

TEST_F(XMLRegistry, APipeInPlaceOfTheFileDoesNotStall)
{
    std::filesystem::create_directories(Home + "/.quarvix");
    // Opening a pipe for reading normally waits until a writer appears. A plain open would hang
    // the test here instead of failing it.
    ASSERT_EQ(::mkfifo(UserFile().c_str(), 0600), 0);
    TRegistry R;
    EXPECT_FALSE(R.OpenKey("\\Software", false));
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_NE(Warnings[0].find("could not be read (it is not a file)"), std::string::npos) << Warnings[0];
}

TEST_F(XMLRegistry, TheMachineWideRootIsItsOwnFile)
{
    {
        TRegistry R;
        // The root decides which file is used, so it is set before the key is opened.
        R.SetRootKey(rkLocalMachine);
        ASSERT_TRUE(R.OpenKey("\\Software\\QuarVix", true));
        R.WriteBool("UseProxy", true);
        R.CloseKey();
    }
    EXPECT_TRUE(std::filesystem::exists(MachineFile()));
    EXPECT_FALSE(std::filesystem::exists(UserFile()));
    struct stat St;
    ASSERT_EQ(::stat(MachineFile().c_str(), &St), 0);
    // Unlike the user's file with 0600, this one can be read by everybody and written only by its
    // owner.
    EXPECT_EQ(St.st_mode & 0777, 0644u);
    TRegistry R;
    // A new object starts at the current user's root, where this key was never made. The same path
    // is found only after the change of root.
    EXPECT_FALSE(R.OpenKey("\\Software\\QuarVix", false));
    R.SetRootKey(rkLocalMachine);
    ASSERT_TRUE(R.OpenKeyReadOnly("\\Software\\QuarVix"));
    EXPECT_TRUE(R.ReadBool("UseProxy"));
}

TEST(RegistryText, EncodesOnlyWhatTheXMLTreeWouldLose)
{
    // A single inner blank stays, but one at either end or after another blank is escaped. "%"
    // becomes %25, or plain text such as "%41" would be decoded into another character. Markup and
    // bytes beyond ASCII are left as they are.
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"Show Platform", "Show Platform"},
        {" lead", "%20lead"},
        {"trail ", "trail%20"},
        {"a  b", "a %20b"},
        {"a\tb\nc\r", "a%09b%0Ac%0D"},
        {"50%", "50%25"},
        {"\x7F", "%7F"},
        {"\xC3\xA4<&>", "\xC3\xA4<&>"},
        {"", ""},
    };
    for (const auto& [Plain, Stored] : Cases) {
        EXPECT_EQ(RegistryEncodeText(Plain), Stored);
        EXPECT_EQ(RegistryDecodeText(Stored), Plain);
    }
    // A "%" that opens no escape reads as it is.
    EXPECT_EQ(RegistryDecodeText("100% %4 %zz %"), "100% %4 %zz %");
    // Hex digits count in either case: 4a and 4A are both 74, the letter J.
    EXPECT_EQ(RegistryDecodeText("%4a%4A"), "JJ");
}

TEST(RegistryText, ATypeIsDecidedOnTheDecodedTextSoALoadSaveAndLoadKeepsIt)
{
    // Escaped type words and data: what the first load decides, the text it
    // saves must give again.
    const struct {
        // An escape takes exactly two digits: in "-%312" the %31 is "1" and the 2 follows, which
        // gives -12. "%34x" becomes "4x", which is no number, so the value ends up as rdUnknown
        // despite its integer type.
        const char* Type;
        const char* Data;
        TRegDataType Kind;
        const char* Value;
    } Cases[] = {
        {"integer", "%34", rdInteger, "4"},
        {"integer", "-%312", rdInteger, "-12"},
        {"%69nteger", "7", rdInteger, "7"},
        {"%73tring", "%34", rdString, "4"},
        {"integer", "%34x", rdUnknown, "4x"},
        {"bin%61ry", "00%46F", rdUnknown, "00FF"},
    };
    for (const auto& C : Cases) {
        // The value stands directly under the root element, without a key around it, and is
        // therefore found in Root.Values.
        const std::string Text = std::string("<?xml version=\"1.0\"?>\n<quarvixregistry version=\"1\">\n"
                                             "<value><name>v</name><type>") +
                                 C.Type + "</type><data>" + C.Data + "</data></value>\n</quarvixregistry>\n";
        TXMLRegistryDocument First;
        First.LoadFromText(Text);
        ASSERT_EQ(First.Root.Values.size(), 1u) << C.Type << " " << C.Data;
        const TRegistryValue& V = First.Root.Values[0];
        EXPECT_EQ(V.DataType, C.Kind) << C.Type << " " << C.Data;
        EXPECT_EQ(V.Data, C.Value) << C.Type << " " << C.Data;
        TXMLRegistryDocument Second;
        // The second document reads what the first one saves, so a decision made on the escaped
        // text would show here as a changed kind, type word or text.
        Second.LoadFromText(First.SaveToText());
        ASSERT_EQ(Second.Root.Values.size(), 1u);
        const TRegistryValue& W = Second.Root.Values[0];
        EXPECT_EQ(W.DataType, V.DataType) << C.Type << " " << C.Data;
        EXPECT_EQ(W.TypeName, V.TypeName) << C.Type << " " << C.Data;
        EXPECT_EQ(W.Data, V.Data) << C.Type << " " << C.Data;
    }
}
