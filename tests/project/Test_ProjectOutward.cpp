// The project module's outward services: add-to-scene downloads, the
// remote-control channel with its commands, and the update check, against
// a loopback web server and a socket of the test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_FileImportList.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "project/Unit_AddToSceneList.h"
#include "project/Unit_KestProjectNetProjectFile.h"
#include "project/Unit_Module_quarVix.h"
#include "project/Unit_RemoteCommand.h"
#include "project/Unit_UpdateCheck.h"
#include "project/Unit_quarvixNetProjectControl.h"
#include "NetProjectTestServer.h"

using netproject_test::TNetProjectTestServer;

namespace {

// Holds plain copies of one import entry's values, so assertions can run after the addfiles event
// has ended. Matrix and UUID are kept as text, where an empty string means the entry had no such
// object.
struct TImported {
    std::string FileName, Name;
    int32_t Count;
    int32_t Colour;
    float Lod;
    std::string Matrix;
    std::string UUID;
};

// Stands in for the module's dialogs. Questions and file dialogs are answered with false, as if
// the user had declined, and only information messages and save dialogs leave a trace in the log,
// in call order.
class TRecordingUI : public IProjectModuleUI {
public:
    explicit TRecordingUI(std::vector<std::string>* ALog) : Log(ALog) {}
    bool AskYesNo(const std::string&) override { return false; }
    void ShowInformation(const std::string& Text) override { Log->push_back("info:" + Text); }
    bool ExecOpenDialog(const std::string&, const std::string&, const std::string&, std::string&) override
    {
        return false;
    }
    bool ExecSaveDialog(const std::string&, const std::string&, const std::string&, std::string&) override
    {
        Log->push_back("savedialog");
        return false;
    }
    // Returning null means the module runs without a progress display in these tests.
    std::unique_ptr<IProjectProgress> BeginProgress(bool) override { return nullptr; }
    void ShowSettingsForm() override {}
    void ShowInfoForm() override {}
    void ShowWarningsForm() override {}
    void OpenURL(const std::string&) override {}
    // Borrowed from the fixture, not owned. TearDown takes this object out of the module before
    // the vector it points to is destroyed.
    std::vector<std::string>* Log;
};

// Returns bare names in whatever order readdir gives them, so callers must not rely on sorting. A
// folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> FilesIn(const std::string& Folder)
{
    std::vector<std::string> R;
    if (DIR* D = ::opendir(Folder.c_str())) {
        while (dirent* E = ::readdir(D))
            if (std::string(E->d_name) != "." && std::string(E->d_name) != "..")
                R.push_back(E->d_name);
        ::closedir(D);
    }
    return R;
}

// Deletes depth first, because rmdir only removes empty folders. The names are collected before
// anything is unlinked, so the directory is not being read while it changes.
void RemoveTree(const std::string& Folder)
{
    for (const std::string& F : FilesIn(Folder)) {
        const std::string P = Folder + "/" + F;
        struct stat S {};
        // lstat looks at a link itself rather than its target. One test leaves a link to Temp
        // inside Temp; following it would walk back into the same tree instead of just unlinking
        // the link.
        if (::lstat(P.c_str(), &S) == 0 && S_ISDIR(S.st_mode))
            RemoveTree(P);
        else
            ::unlink(P.c_str());
    }
    ::rmdir(Folder.c_str());
}

// Sends Text to the socket as one message (closing ends it).
bool Send(const std::string& Path, const std::string& Text)
{
    const int S = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un A{};
    A.sun_family = AF_UNIX;
    // snprintf limits the copy to the fixed-size field and ends it with a zero; a longer path
    // would be cut and the connect would then go to a different name.
    std::snprintf(A.sun_path, sizeof A.sun_path, "%s", Path.c_str());
    bool Ok = ::connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
    size_t Done = 0;
    // A stream socket may take fewer bytes than offered, so the loop continues from Done. A failed
    // connect skips it, and a write that returns zero or less ends it with Ok false.
    while (Ok && Done < Text.size()) {
        const ssize_t W = ::write(S, Text.data() + Done, Text.size() - Done);
        Ok = W > 0;
        Done += W > 0 ? static_cast<size_t>(W) : 0;
    }
    ::close(S);
    return Ok;
}

// Gives each test a private temporary folder, recorded events and a fresh module. Both TMPDIR and
// XDG_RUNTIME_DIR point to that folder, so downloads, link files and sockets land where a test can
// list them and TearDown can remove them.
class ProjectModuleOutward : public ::testing::Test {
protected:
    void SetUp() override
    {
        char T[] = "/tmp/quarvix_outward_XXXXXX";
        ASSERT_NE(::mkdtemp(T), nullptr);
        Temp = T;
        const char* Old = std::getenv("TMPDIR");
        OldTmp = Old ? Old : "";
        // Kept apart from the value, because a variable that was unset must be unset again rather
        // than restored as an empty string.
        HadTmp = Old != nullptr;
        const char* OldR = std::getenv("XDG_RUNTIME_DIR");
        OldRuntime = OldR ? OldR : "";
        HadRuntime = OldR != nullptr;
        ::setenv("TMPDIR", Temp.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", Temp.c_str(), 1);

        GlobalStringResourceHandler()->Language = "english";
        // The language has to be chosen before loading, since a later test compares a message with
        // its English text.
        GlobalStringResourceHandler()->LoadLanguage();
        SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
        SetProjectModuleUI(std::make_unique<TRecordingUI>(&UILog));
        // These events only note their own name in Fired. N is captured by value because the loop
        // variable is gone by the time an event fires.
        for (const char* N : {"bringquarvixtofront", "screenshot_savetoclipboard", "exit", "dorender",
                              "updatecaption"})
            Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(N, [this, N] { Fired.push_back(N); }),
                                 "global");
        Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>("addfiles",
                                                                  [this](TObject* S) { TakeImports(S); }),
                             "global");
        Factory = RegisterProjectModuleFactory();
        // The factory returns the general module type; the cast gives access to the concrete
        // members the tests use. A wrong type yields null and stops the test at the assertion
        // below.
        Module = dynamic_cast<TQuarVixModule_quarVix*>(Factory->CreateModule(Handler));
        ASSERT_NE(Module, nullptr);
    }
    void TearDown() override
    {
        // Drops the recording UI while UILog, which it writes to, still exists.
        SetProjectModuleUI(nullptr);
        SetGlobalCrashLogger(nullptr);
        if (HadRuntime)
            ::setenv("XDG_RUNTIME_DIR", OldRuntime.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        if (HadTmp)
            ::setenv("TMPDIR", OldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        RemoveTree(Temp);
    }

    // Handles addfiles by copying the sender's entries. The count goes up before the type check,
    // so it tells how often the event fired, while Imports holds only the latest list. The
    // assertion leaves just this handler, not the calling test.
    void TakeImports(TObject* Sender)
    {
        ++AddFilesCount;
        auto* L = dynamic_cast<TFileImportList*>(Sender);
        ASSERT_NE(L, nullptr);
        Imports.clear();
        for (int32_t i = 0; i < L->GetCount(); ++i) {
            TFileImportEntry* E = L->GetEntry(i);
            Imports.push_back({E->FileName, E->Name, E->Count, E->Colour, E->LodFactor,
                               E->Matrix ? E->Matrix->GetAsText() : "", E->UUID ? E->UUID->GetAsString() : ""});
        }
    }

    // Picks the texts of one category in the order they were logged, which lets tests check both
    // the number and the position of warnings.
    std::vector<std::string> Warnings(int32_t Category) const
    {
        std::vector<std::string> R;
        TCrashLogger* L = GlobalCrashLogger();
        for (int32_t i = 0; i < L->GetWarningCount(); ++i)
            if (L->GetWarning(i)->Category == Category)
                R.push_back(L->GetWarning(i)->Text);
        return R;
    }

    std::string Temp, OldTmp, OldRuntime;
    bool HadTmp = false, HadRuntime = false;
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler{&Events};
    TModuleFactory* Factory = nullptr;
    TQuarVixModule_quarVix* Module = nullptr;
    std::vector<std::string> Fired, UILog;
    std::vector<TImported> Imports;
    int AddFilesCount = 0;
};

// A solid without facets, served for each part URL. As the bodies are equal, file names and the
// request log have to show which download was used.
const char* const cSolid = "solid a\nendsolid a\n";

} // namespace

// ---- add-to-scene ----

TEST(ProjectAddToSceneList, NamesAndExtensions)
{
    // The part name is what follows the last slash or backslash, up to its first dot; the
    // extension starts at the last dot. So gear.v2.stl gives gear and .stl. An extension with a
    // blank or with too many letters is dropped, and x./etc/passwd has none because the folders
    // are cut off first.
    struct TCase {
        const char* Name;
        const char* Part;
        const char* Ext;
    } Cases[] = {
        {"gear.v2.stl", "gear", ".stl"},
        {"../../x.stl", "x", ".stl"},
        {"a\\b\\c.OBJ", "c", ".OBJ"},
        {"plain", "plain", ""},
        {"x.st l", "x", ""},
        {"x.toolongext", "x", ""},
        {"x./etc/passwd", "passwd", ""},
        {"x.", "x", ""},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(AddToScenePartName(C.Name), C.Part) << C.Name;
        EXPECT_EQ(AddToSceneFileExtension(C.Name), C.Ext) << C.Name;
    }
}

TEST(ProjectAddToSceneList, AttributesOrElementsAndDefaults)
{
    // The first download uses attributes and the second child elements, and both forms must be
    // read. The element called other has a url and a name too, yet must be passed over, which is
    // why two items are expected and not three.
    const std::string Xml = "<list><other url='u0' name='n0'/>"
                            "<download url='u1' name='a.stl' count='3' color='7' lod='2.5'/>"
                            "<download><url>u2</url><name>b.obj</name><matrix>m</matrix><uuid>id</uuid></download>"
                            "</list>";
    TMemoryStream S;
    S.WriteString(Xml);
    // Writing leaves the position behind the text, so the stream is rewound before the reader
    // takes its given number of bytes.
    S.SetPosition(0);
    const std::vector<TAddToSceneItem> I = ReadAddToSceneList(S, static_cast<int32_t>(Xml.size()));
    ASSERT_EQ(I.size(), 2u);
    EXPECT_EQ(I[0].URL, "u1");
    EXPECT_EQ(I[0].Count, 3);
    EXPECT_EQ(I[0].Colour, 7);
    // A lod of 2.5 must come back as 1, the same value the second item gets without any lod.
    EXPECT_EQ(I[0].Lod, 1.0f);
    EXPECT_EQ(I[1].Name, "b.obj");
    EXPECT_EQ(I[1].Count, 1);
    // Without attributes an item counts once and has colour -1.
    EXPECT_EQ(I[1].Colour, -1);
    EXPECT_EQ(I[1].Lod, 1.0f);
    EXPECT_EQ(I[1].Matrix, "m");
    EXPECT_EQ(I[1].UUID, "id");

    const std::string NoName = "<list><download url='u'/></list>";
    TMemoryStream B;
    B.WriteString(NoName);
    B.SetPosition(0);
    try {
        ReadAddToSceneList(B, static_cast<int32_t>(NoName.size()));
        // Reached only if the reader accepts a download without a name; FAIL then returns from the
        // test.
        FAIL() << "no error";
    } catch (const std::exception& E) {
        EXPECT_STREQ(E.what(), "Value name not found");
    }
}

TEST_F(ProjectModuleOutward, AddToSceneDownloadsOncePerURLAndAppliesTheList)
{
    TNetProjectTestServer Server;
    ASSERT_GT(Server.GetPort(), 0);
    TMMatrix M;
    // The matrix goes through the class and back to text, so the later comparison uses the class's
    // own formatting instead of this literal.
    M.SetAsText("1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1");
    const std::string UUID = TUUID::CreateNew().GetAsString();
    const std::string B = Server.Base();
    // Seven entries, each for one case: two share a URL, one has a count of zero, one a broken
    // matrix, one a missing file, one a file URL and one a name with parent folders. Four survive:
    // first, second, bad and x. The order matters, as later checks use positions.
    const std::string List =
        "<parts>"
        "<download url='" + B + "/p.stl' name='first.one.stl' count='2' color='-1' lod='2.5'/>"
        "<download url='" + B + "/p.stl' name='second.obj' color='5' lod='0' matrix='" + M.GetAsText() +
        "' uuid='" + UUID + "'/>"
        "<download url='" + B + "/skipped.stl' name='zero.stl' count='0'/>"
        "<download url='" + B + "/q.stl' name='bad.stl' matrix='1 2 x'/>"
        "<download url='" + B + "/missing.stl' name='gone.stl'/>"
        "<download url='file:///etc/passwd' name='pw.stl'/>"
        "<download url='" + B + "/r.stl' name='../../x.stl'/>"
        "</parts>";
    Server.SetRoutes(TNetProjectTestServer::Route("/list.xml", List) + ", " +
                     TNetProjectTestServer::Route("/p.stl", cSolid) + ", " +
                     TNetProjectTestServer::Route("/q.stl", cSolid) + ", " +
                     TNetProjectTestServer::Route("/r.stl", cSolid) + ", " +
                     TNetProjectTestServer::Route("/skipped.stl", cSolid));

    Events.FireStringValueEvent("quarvix_addtoscene", B + "/list.xml");
    // Firing the event does the downloading but only queues the import; addfiles is not delivered
    // until RunQueue.
    EXPECT_EQ(AddFilesCount, 0); // queued, not fired
    Events.RunQueue();
    ASSERT_EQ(AddFilesCount, 1);
    ASSERT_EQ(Imports.size(), 4u);

    EXPECT_EQ(Server.Matching({TNetProjectTestServer::Path("/p.stl")}).size(), 1u);
    // A count of zero keeps the part from being requested at all, although the server has a route
    // for it.
    EXPECT_TRUE(Server.Matching({TNetProjectTestServer::Path("/skipped.stl")}).empty());
    // Shared file, extension of the first name.
    EXPECT_EQ(Imports[0].FileName, Imports[1].FileName);
    // The shared file is named after the entry that caused the download, so second.obj also points
    // to a file ending in .stl.
    EXPECT_EQ(Imports[0].FileName.substr(Imports[0].FileName.size() - 4), ".stl");
    EXPECT_EQ(Imports[0].FileName.rfind(Temp + "/", 0), 0u);
    EXPECT_EQ(netproject_test::Slurp(Imports[0].FileName), cSolid);
    struct stat S {};
    ASSERT_EQ(::stat(Imports[0].FileName.c_str(), &S), 0);
    // The mask leaves only the permission bits: the owner may read and write, nobody else has
    // access.
    EXPECT_EQ(S.st_mode & 0777, 0600u);

    EXPECT_EQ(Imports[0].Name, "first");
    EXPECT_EQ(Imports[0].Count, 2);
    EXPECT_EQ(Imports[0].Colour, -1);
    EXPECT_EQ(Imports[0].Lod, 1.0f);
    // An untouched entry supplies the expected defaults, so the test keeps working if the import
    // class changes them.
    const TFileImportEntry Plain("x");
    const std::string DefaultMatrix = Plain.Matrix ? Plain.Matrix->GetAsText() : "";
    EXPECT_EQ(Imports[0].Matrix, DefaultMatrix);
    EXPECT_EQ(Imports[1].Name, "second");
    EXPECT_EQ(Imports[1].Colour, 5);
    // A lod of 0 must leave the entry at its default factor.
    EXPECT_EQ(Imports[1].Lod, TFileImportEntry("x").LodFactor);
    EXPECT_EQ(Imports[1].Matrix, M.GetAsText());
    EXPECT_EQ(Imports[1].UUID, UUID);
    // A bad matrix loses only the placement.
    EXPECT_EQ(Imports[2].Name, "bad");
    EXPECT_EQ(Imports[2].Matrix, DefaultMatrix);
    // Exactly one warning of this category is expected from the whole list; the failed downloads
    // must not add to it.
    EXPECT_EQ(Warnings(4096).size(), 1u);
    // A remote name cannot leave the temporary folder.
    EXPECT_EQ(Imports[3].Name, "x");
    EXPECT_EQ(Imports[3].FileName.rfind(Temp + "/", 0), 0u);
    EXPECT_EQ(Imports[3].FileName.find(".."), std::string::npos);
    EXPECT_EQ(Imports[3].FileName.substr(Imports[3].FileName.size() - 4), ".stl");

    // Three part files: p, q and r; the 404 left nothing behind.
    int PartFiles = 0;
    for (const std::string& F : FilesIn(Temp))
        PartFiles += F.rfind("quarvix", 0) == 0 ? 1 : 0;
    // Counted by name prefix, because the folder may hold other files. Two entries share p, so
    // four imports need only three files.
    EXPECT_EQ(PartFiles, 3);

    const std::vector<std::string> Loading = Warnings(21);
    // One line for each entry of the list, including the repeated URL and the one with count zero.
    // That puts the file URL, the sixth entry, at index 5.
    ASSERT_EQ(Loading.size(), 7u);
    EXPECT_EQ(Loading[0], "loading " + B + "/p.stl");
    EXPECT_EQ(Loading[5], "loading file:///etc/passwd");
}

TEST_F(ProjectModuleOutward, AddToSceneFailuresOfTheList)
{
    TNetProjectTestServer Server;
    ASSERT_GT(Server.GetPort(), 0);
    Server.SetRoutes(TNetProjectTestServer::Route("/empty.xml", "<parts><note/></parts>") + ", " +
                     TNetProjectTestServer::Route("/broken.xml", "<parts><download url='x'") + ", " +
                     TNetProjectTestServer::Route("/err.xml", "<parts/>", 500));

    Module->DownloadAndAddFiles(Server.Base() + "/empty.xml");
    Events.RunQueue();
    // A valid list without downloads still queues the event, with no entries in it.
    EXPECT_EQ(AddFilesCount, 1);
    EXPECT_TRUE(Imports.empty());

    try {
        Module->DownloadAndAddFiles(Server.Base() + "/broken.xml");
        FAIL() << "no error";
    } catch (const std::exception& E) {
        EXPECT_STREQ(E.what(), "xml parse error");
    }
    // Not 2xx, not found, not http: nothing is queued.
    Module->DownloadAndAddFiles(Server.Base() + "/err.xml");
    // The 500 reply above carries a well-formed body, so only its status can keep it from being
    // queued. Unlike broken XML, these failures do not throw.
    Module->DownloadAndAddFiles(Server.Base() + "/none.xml");
    Module->DownloadAndAddFiles("file:///etc/passwd");
    EXPECT_EQ(Events.GetQueueCount(), 0);
    Events.RunQueue();
    EXPECT_EQ(AddFilesCount, 1);
}

// ---- remote commands ----

TEST(ProjectRemoteCommandGrammar, KeywordsArePrefixesInOrder)
{
    using A = TRemoteAction;
    // A keyword matches when the text merely begins with it, so frontpage means front and newer
    // means new. The longer saveas must win over save. One slash separates the argument, hence
    // load//home/u gives /home/u. Upper case or a missing cmd/ gives no command.
    struct TCase {
        const char* Text;
        std::vector<TRemoteCommand> Want;
    } Cases[] = {
        {"cmd/front", {{A::Front, ""}}},
        {"cmd/frontpage", {{A::Front, ""}}},
        {"cmd/newer", {{A::New, ""}}},
        {"cmd/save", {{A::Save, ""}}},
        {"cmd/saveas", {{A::SaveAs, ""}}},
        {"cmd/screenshot", {{A::Screenshot, ""}}},
        {"cmd/load//home/u/a.kestproject", {{A::Load, "/home/u/a.kestproject"}}},
        {"cmd/netproject/http://h/p?key=1", {{A::NetProject, "http://h/p?key=1"}}},
        {"cmd/addtoscene/https://h/l.xml", {{A::AddToScene, "https://h/l.xml"}}},
        {"cmd/load/", {{A::Load, ""}}},
        {"cmd/", {}},
        {"cmd/Front", {}},
        {"front", {}},
        {"", {}},
    };
    for (const TCase& C : Cases) {
        const std::vector<TRemoteCommand> Got = ParseRemoteCommand(C.Text);
        // Must be fatal, because the loop below indexes both vectors with the same counter.
        ASSERT_EQ(Got.size(), C.Want.size()) << C.Text;
        for (size_t i = 0; i < Got.size(); ++i) {
            EXPECT_EQ(Got[i].Action, C.Want[i].Action) << C.Text;
            EXPECT_EQ(Got[i].Argument, C.Want[i].Argument) << C.Text;
        }
    }
}

TEST(ProjectRemoteCommandGrammar, NetProjectLinks)
{
    // Parameter names ignore case and surrounding blanks, and the value starts after the first
    // equals sign, so key=a=b gives a=b. A protocol that is no number becomes 0. A part without an
    // equals sign ends the reading: after bare nothing is taken, while a trailing tail leaves the
    // earlier values intact.
    struct TCase {
        const char* Link;
        const char* Address;
        int32_t Protocol;
        const char* Key;
    } Cases[] = {
        {"http://h/p?Protocol=2&KEY=k", "http://h/p", 2, "k"},
        {"http://h/p? protocol =x&key=a=b", "http://h/p", 0, "a=b"},
        {"http://h/p?bare&protocol=2&key=k", "http://h/p", 0, ""},
        {"http://h/p?protocol=201&other=1&key=k&tail", "http://h/p", 201, "k"},
        {"http://h/p", "http://h/p", 0, ""},
        {"", "", 0, ""},
    };
    for (const TCase& C : Cases) {
        const TNetProjectLink L = ParseNetProjectLink(C.Link);
        EXPECT_EQ(L.Address, C.Address) << C.Link;
        EXPECT_EQ(L.Protocol, C.Protocol) << C.Link;
        EXPECT_EQ(L.Key, C.Key) << C.Link;
    }
    EXPECT_EQ(NetProjectLinkFileText({"http://h/p", 2, "k"}),
              "<netproject url=\"http://h/p\" protocol=\"2\"><key>k</key></netproject>");
    // The log text is cut after the question mark and ends in a UTF-8 ellipsis, so the key does
    // not reach the log. A message without a query stays as it is.
    EXPECT_EQ(RemoteMessageLogText("quarvix://cmd/netproject/http://h/p?key=secret"),
              "quarvix://cmd/netproject/http://h/p?\xE2\x80\xA6");
    EXPECT_EQ(RemoteMessageLogText("quarvix://cmd/front"), "quarvix://cmd/front");
}

TEST(ProjectRemoteCommandGrammar, LinkFileWithXMLSpecialsReadsBackUnchanged)
{
    // Address and key contain the characters XML reserves, both quote marks among them, since the
    // address is written as an attribute and the key as element text.
    const TNetProjectLink Link{"http://h/p?x=\"1\"&y=<2>", 250, "k<&\"'>ey"};
    const std::string Text = NetProjectLinkFileText(Link);
    char T[] = "/tmp/quarvix_link_XXXXXX";
    const int H = ::mkstemp(T);
    ASSERT_GE(H, 0);
    ASSERT_EQ(::write(H, Text.data(), Text.size()), static_cast<ssize_t>(Text.size()));
    ::close(H);
    // A well-formed document by an independent checker.
    const std::string Cmd = std::string("xmllint --noout ") + T + " 2>/dev/null";
    // Needs xmllint on the search path; a missing program gives a nonzero status and fails the
    // test just as malformed text does.
    EXPECT_EQ(std::system(Cmd.c_str()), 0) << Text;
    // Read as the opener reads it.
    TMemoryStream S;
    S.WriteString(Text);
    S.SetPosition(0);
    TXMLFile D(S, static_cast<int32_t>(Text.size()), true);
    EXPECT_EQ(D.Root->GetValue("url"), Link.Address);
    EXPECT_EQ(D.Root->GetValue("key"), Link.Key);
    EXPECT_EQ(D.Root->GetIntValue("protocol"), 250);
    // The file keeps the number 250 as given, while the version derived from it is 2.
    EXPECT_EQ(NetProjectProtocolVersion(*D.Root), 2);
    ::unlink(T);
}

TEST(ProjectRemoteControlChannel, PeerCheckRefusesOtherUsers)
{
    EXPECT_TRUE(RemoteControlPeerAllowed(1000, 1000));
    EXPECT_FALSE(RemoteControlPeerAllowed(1001, 1000));
    // Only equal user ids pass; even id 0 is refused against 1000.
    EXPECT_FALSE(RemoteControlPeerAllowed(0, 1000));
}

TEST_F(ProjectModuleOutward, SocketFolderWithoutARuntimeFolder)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    // With no runtime folder set, the path falls back to a folder per effective user below TMPDIR,
    // which the fixture has pointed at Temp.
    const std::string Folder = Temp + "/quarvix-" + std::to_string(::geteuid());
    // Asking for the path also creates the folder, which the lstat below relies on.
    EXPECT_EQ(RemoteControlSocketPath(), Folder + "/zwfxqullwohpqbxrt9");
    struct stat S {};
    ASSERT_EQ(::lstat(Folder.c_str(), &S), 0);
    EXPECT_EQ(S.st_mode & 0777, 0700u);
    // A folder others may enter is not taken, nor a link in its place.
    ::chmod(Folder.c_str(), 0755);
    EXPECT_THROW(RemoteControlSocketPath(), std::exception);
    ::rmdir(Folder.c_str());
    // Temp was made by mkdtemp, so it belongs to this user and has mode 0700. The link's target
    // would therefore pass, and the refusal can only come from the entry being a link.
    ASSERT_EQ(::symlink(Temp.c_str(), Folder.c_str()), 0);
    EXPECT_THROW(RemoteControlSocketPath(), std::exception);
}

TEST_F(ProjectModuleOutward, RemoteControlOpensOnlyWhenTheSettingSaysSo)
{
    Module->Initialize();
    // Without the setting, initialising the module must not open a channel.
    EXPECT_EQ(Module->RemoteControl, nullptr);
    GlobalConfigHandler()->SetStringSetting("general", "listenforremotecontrol", "1", true);
    Module->Initialize();
    ASSERT_NE(Module->RemoteControl, nullptr);
    const std::string Path = Module->RemoteControl->GetSocketPath();
    EXPECT_EQ(Path, Temp + "/zwfxqullwohpqbxrt9");
    struct stat S {};
    ASSERT_EQ(::lstat(Path.c_str(), &S), 0);
    EXPECT_TRUE(S_ISSOCK(S.st_mode));
    EXPECT_EQ(S.st_mode & 0777, 0600u);
    // The configuration is global and would carry over into later tests. The open channel is not
    // affected, as the following steps use it.
    GlobalConfigHandler()->SetStringSetting("general", "listenforremotecontrol", "0", true);

    // A second channel on the same name while the first listens is refused.
    EXPECT_THROW(TquarvixNetProjectController([](TObject*) {}, Path), std::exception);

    // Blanks and line ends around the message must be trimmed; neither the command text nor the
    // log line below contains them.
    ASSERT_TRUE(Send(Path, "  quarvix://cmd/frontpage \r\n"));
    auto& D = MainThreadDispatcher();
    ASSERT_TRUE(TNetProjectTestServer::WaitUntil([&] {
        // The message is passed on through the main-thread dispatcher, so the test has to run that
        // queue itself while it waits. The resulting event then sits in the module queue until
        // RunQueue.
        D.ProcessQueued();
        return Events.GetQueueCount() > 0;
    }, 10));
    Events.RunQueue();
    EXPECT_EQ(Fired, std::vector<std::string>{"bringquarvixtofront"});
    EXPECT_EQ(Module->RemoteControl->CommandText, "cmd/frontpage");
    EXPECT_EQ(Warnings(4096), std::vector<std::string>{"IPC Command: quarvix://cmd/frontpage"});

    // Gone with the module; the socket file too.
    Module->RemoteControl.reset();
    EXPECT_NE(::lstat(Path.c_str(), &S), 0);
}

TEST_F(ProjectModuleOutward, RemoteCommandsThroughTheSocket)
{
    TNetProjectTestServer Server;
    ASSERT_GT(Server.GetPort(), 0);
    // The reply is deliberately not XML: the opener gets as far as asking the server, and then
    // loading stops.
    Server.SetRoutes(TNetProjectTestServer::Route("/np?proc=list", "not xml", 200));
    // Connects a channel straight to the module's command handler, on its own socket name, without
    // the setting or Initialize.
    TquarvixNetProjectController Channel([this](TObject* S) { Module->ExecuteRemoteCommand(S); },
                                         Temp + "/channel");
    THeadlessMainThreadDispatcher* D = dynamic_cast<THeadlessMainThreadDispatcher*>(&MainThreadDispatcher());
    ASSERT_NE(D, nullptr);
    // Sends one message and returns once it has been fully handled, so each check that follows
    // sees a finished command. Its assertions leave only the lambda.
    auto Deliver = [&](const std::string& Text) {
        // Remembered before sending, so that the log line of an earlier command cannot end the
        // wait too soon.
        const int32_t Before = GlobalCrashLogger()->GetWarningCount();
        ASSERT_TRUE(Send(Channel.GetSocketPath(), Text));
        ASSERT_TRUE(TNetProjectTestServer::WaitUntil([&] {
            D->WaitAndProcess(std::chrono::milliseconds(20));
            // The IPC warning is the handler's last step.
            for (int32_t i = Before; i < GlobalCrashLogger()->GetWarningCount(); ++i)
                if (GlobalCrashLogger()->GetWarning(i)->Text.rfind("IPC Command: ", 0) == 0)
                    return true;
            return false;
        }, 10)) << Text;
    };

    Deliver("no scheme cmd/front");
    // Text that does not start with the scheme sets no command, yet it is still logged; otherwise
    // Deliver would run into its time limit.
    EXPECT_EQ(Channel.CommandText, "");
    Deliver("quarvix://cmd/new");
    Deliver("quarvix://cmd/screenshot");
    EXPECT_EQ(Events.GetQueueCount(), 2);
    Events.RunQueue();
    // The new command shows up here as updatecaption, and the queue keeps the order in which the
    // commands arrived.
    EXPECT_EQ(Fired, (std::vector<std::string>{"updatecaption", "screenshot_savetoclipboard"}));

    // Without a project, Save goes through the save dialog once, as Save As does.
    Deliver("quarvix://cmd/save");
    Deliver("quarvix://cmd/saveas");
    // The dialogs appear without RunQueue, so saving happens during the command itself. The
    // recording UI declines, which ends each attempt after one dialog.
    EXPECT_EQ(UILog, (std::vector<std::string>{"savedialog", "savedialog"}));
    UILog.clear();

    // The file name is shown first, then loading fails and is logged.
    const std::string Missing = Temp + "/none.kestproject";
    const int32_t BeforeLoad = GlobalCrashLogger()->GetWarningCount();
    Deliver("quarvix://cmd/load/" + Missing);
    EXPECT_EQ(UILog, std::vector<std::string>{"info:" + Missing});
    // The loading error is logged, then the command itself.
    ASSERT_EQ(GlobalCrashLogger()->GetWarningCount(), BeforeLoad + 2);
    EXPECT_NE(GlobalCrashLogger()->GetWarning(BeforeLoad)->Text.find("none.kestproject"), std::string::npos)
        << GlobalCrashLogger()->GetWarning(BeforeLoad)->Text;

    // A network project link: the opener reaches the server with the key,
    // the link file is gone afterwards, the log shows no key.
    const int32_t Before = GlobalCrashLogger()->GetWarningCount();
    Deliver("quarvix://cmd/netproject/" + Server.Base() + "/np?protocol=200&key=abc123");
    // The arguments are pieces of text that a logged request must contain, so this finds the one
    // list request that carried the key.
    EXPECT_EQ(Server.Matching({TNetProjectTestServer::Path("/np"), "\"proc\": [\"list\"]", "\"key\": [\"abc123\"]"}).size(),
              1u);
    for (const std::string& F : FilesIn(Temp))
        EXPECT_EQ(F.find(".netproject"), std::string::npos) << F;
    bool SawCommand = false;
    for (int32_t i = Before; i < GlobalCrashLogger()->GetWarningCount(); ++i) {
        const std::string& W = GlobalCrashLogger()->GetWarning(i)->Text;
        // Checks each new line, including those from the failed opening, not just the command's
        // own line.
        EXPECT_EQ(W.find("abc123"), std::string::npos) << W;
        SawCommand = SawCommand || W == "IPC Command: quarvix://cmd/netproject/" + Server.Base() + "/np?\xE2\x80\xA6";
    }
    EXPECT_TRUE(SawCommand);
}

TEST_F(ProjectModuleOutward, RemoteControlDropsOverlongMessages)
{
    TquarvixNetProjectController Channel([](TObject*) {}, Temp + "/channel");
    // The command has 19 characters, so the message is 19 over the limit. Padding with blanks
    // matters: if the length were measured after trimming, this would count as a valid front
    // command.
    std::string Long = "quarvix://cmd/front" + std::string(RemoteControlMaxMessage, ' ');
    // The result is ignored because the channel may stop reading before everything is written.
    Send(Channel.GetSocketPath(), Long);
    // Serves as a marker. Once it has been handled, the log must hold this command alone, which
    // shows that the long one was dropped and the channel still works.
    ASSERT_TRUE(Send(Channel.GetSocketPath(), "quarvix://cmd/new"));
    auto* D = dynamic_cast<THeadlessMainThreadDispatcher*>(&MainThreadDispatcher());
    ASSERT_NE(D, nullptr);
    ASSERT_TRUE(TNetProjectTestServer::WaitUntil([&] {
        D->WaitAndProcess(std::chrono::milliseconds(20));
        return Channel.CommandText == "cmd/new";
    }, 10));
    EXPECT_EQ(Warnings(4096), std::vector<std::string>{"IPC Command: quarvix://cmd/new"});
}

// ---- update check ----

TEST(ProjectUpdateReply, VersionFields)
{
    // The version number packs two fields: 1033 = 4 * 256 + 9 gives 4 and 9. Division truncates
    // toward zero, so -257 gives -1 and -1, not -2 and 255. A missing subversion becomes -1, which
    // differs from a real 0.
    struct TCase {
        const char* Xml;
        int32_t Major, Minor, Release;
    } Cases[] = {
        {"<r><version>1033</version><subversion>5</subversion></r>", 4, 9, 5},
        {"<r><version>1033</version></r>", 4, 9, -1},
        {"<r><version>-257</version><subversion>0</subversion></r>", -1, -1, 0},
    };
    for (const TCase& C : Cases) {
        TMemoryStream S;
        S.WriteString(C.Xml);
        S.SetPosition(0);
        const TQuarvixVersionInformation V = ReadUpdateReply(S, static_cast<int32_t>(S.GetSize()));
        EXPECT_EQ(V.Major, C.Major) << C.Xml;
        EXPECT_EQ(V.Minor, C.Minor) << C.Xml;
        EXPECT_EQ(V.Release, C.Release) << C.Xml;
    }
    // An empty reply, a version given as an attribute, a version that is no number and unfinished
    // XML must each throw. Unlike the download list, the version counts only as an element.
    for (const char* Bad : {"", "<r version='1033'/>", "<r><version>x</version></r>", "<r><version>"}) {
        TMemoryStream S;
        S.WriteString(Bad);
        S.SetPosition(0);
        EXPECT_THROW(ReadUpdateReply(S, static_cast<int32_t>(S.GetSize())), std::exception) << Bad;
    }
}

TEST_F(ProjectModuleOutward, CheckForUpdateAsksTheUpdatePage)
{
    TNetProjectTestServer Server;
    ASSERT_GT(Server.GetPort(), 0);
    // The page name is appended directly, so the address has to end with a slash.
    Module->UpdatePageURL = Server.Base() + "/update/";
    Server.SetRoutes(TNetProjectTestServer::Route(
        "/update/version.php", "<reply><version>1033</version><subversion>5</subversion></reply>"));

    // The start-up event stays without effect.
    Events.FireNotifyEvent("quarvix_checkforupdates", nullptr);
    Events.FireNotifyEvent("quarvix_checkforupdates", nullptr);
    // Firing the event, even twice, must not cause any request; only the direct call below
    // contacts the server.
    EXPECT_TRUE(Server.Requests().empty());

    const TQuarvixVersionInformation V = Module->CheckForUpdate();
    EXPECT_EQ(V.Major, 4);
    EXPECT_EQ(V.Minor, 9);
    EXPECT_EQ(V.Release, 5);
    const auto R = Server.Matching({TNetProjectTestServer::Path("/update/version.php"), "\"category\": [\"2\"]"});
    EXPECT_EQ(R.size(), 1u);

    Server.SetRoutes(TNetProjectTestServer::Route("/update/version.php", "no xml <"));
    EXPECT_THROW(Module->CheckForUpdate(), std::exception);
    // Nothing listens on this port, so the connection itself fails. This must throw just as the
    // unreadable reply above does.
    Module->UpdatePageURL = "http://127.0.0.1:" + std::to_string(netproject_test::ClosedPort()) + "/";
    EXPECT_THROW(Module->CheckForUpdate(), std::exception);
}

TEST_F(ProjectModuleOutward, StartUpdaterStartsTheProgramThenExits)
{
    const std::string Script = Temp + "/updater.sh";
    const std::string Out = Temp + "/args.txt";
    {
        // The inner block closes the file before it is run; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream F(Script);
        // The script writes to a side file and renames it, so the waiting test never reads half a
        // result. The bar after each argument makes their number visible: /auto| means exactly
        // one.
        F << "#!/bin/sh\nprintf '%s|' \"$@\" > " << Out << ".part && mv " << Out << ".part " << Out << "\n";
    }
    ::chmod(Script.c_str(), 0700);
    Module->UpdaterProgram = Script;
    Events.FireSimpleEvent("quarvix_start_update");
    // Exit fires directly, without RunQueue.
    EXPECT_EQ(Fired, std::vector<std::string>{"exit"});
    ASSERT_TRUE(TNetProjectTestServer::WaitUntil([&] { return !netproject_test::Slurp(Out).empty(); }, 10));
    EXPECT_EQ(netproject_test::Slurp(Out), "/auto|");

    Fired.clear();
    // No such file was created, so the start fails. The program must then keep running: no exit
    // event, but one message and one warning.
    Module->UpdaterProgram = Temp + "/QuarVixUpdater.exe";
    Module->StartUpdater();
    EXPECT_TRUE(Fired.empty());
    EXPECT_EQ(UILog, std::vector<std::string>{"info:" + GetText("MESSAGE_UPDATERFAILED")});
    // Pins the actual wording, since the line above compares two results of the same lookup and
    // would also hold if the text were missing.
    EXPECT_EQ(GetText("MESSAGE_UPDATERFAILED"), "The updater could not be started.");
    EXPECT_EQ(Warnings(4096).size(), 1u);
}
