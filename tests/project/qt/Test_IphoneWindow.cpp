// The companion module in the program's window, with a fake phone on the
// loopback address: the user switches the link on, the phone and its files
// appear in the module tree, a click on a file fetches it (the view shows
// the turning waiting picture until it arrives, then the part), the icons
// of the entries refresh, delete and disconnect, scene parts dropped on the
// phone reach it as STL files, and a cached file dragged from the tree
// becomes a part.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_FastMemoryStream.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/system/Unit_QMS_DragDrop.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"
#include "project/Unit_IPhoneBroadcastSynapse.h"
#include "project/Unit_IPhoneHandler.h"
#include "project/Unit_IPhoneStates.h"
#include "project/Unit_Iphone_MeshCache.h"
#include "project/qt/Unit_Module_Iphone.h"
#include "project/qt/Unit_QuarVixTreeHandler_IPhone.h"
#include "project/qt/Unit_SnapIn_Waiting.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "tests/mesh/formats/FormatsTestSupport.h"
#include "tests/project/IphoneTestPhone.h"
#include "tests/project/qt/ProgramListModules.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

using namespace iphonetest;

namespace {

// A closed tetrahedron as binary STL, 10 mm along each axis.
std::string Tetrahedron()
{
    const float P[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    // The corners of each facet run counterclockwise seen from outside. For {0, 2, 1} the cross
    // product of the edges points to -z, away from the body.
    const int F[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    // Binary STL: 80 bytes of header, the facet count, then 50 bytes per facet, made of a 12 byte
    // normal, three corners of 12 bytes and 2 attribute bytes. Four facets give 84 + 200 = 284
    // bytes. The normals are left zero.
    std::string S(80, '\0');
    S += Int(4);
    for (const auto& T : F) {
        S += std::string(12, '\0');
        for (int k = 0; k < 3; ++k)
            S += std::string(reinterpret_cast<const char*>(P[T[k]]), 12);
        S += std::string(2, '\0');
    }
    return S;
}

std::unique_ptr<TQGM_BasicMesh> TetrahedronMesh()
{
    TFastMemoryStream In(4096);
    const std::string T = Tetrahedron();
    In.WriteBuffer(T.data(), static_cast<int64_t>(T.size()));
    // Writing leaves the position at the end, so without this the reader would find no data.
    In.SetPosition(0);
    return CreateBasicMeshFromSTLStream(In, TProgressCallback());
}

// A listening loopback socket standing in for the phone's answer port.
class TAnswerListener {
public:
    explicit TAnswerListener(int32_t Port)
    {
        FHandle = ::socket(AF_INET, SOCK_STREAM, 0);
        // Lets the port be bound again while connections of an earlier test still linger in the
        // system.
        int On = 1;
        ::setsockopt(FHandle, SOL_SOCKET, SO_REUSEADDR, &On, sizeof(On));
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        A.sin_port = htons(static_cast<uint16_t>(Port));
        // EXPECT and not ASSERT, because the fatal macros return from the function and can't be
        // used in a constructor.
        EXPECT_EQ(::bind(FHandle, reinterpret_cast<sockaddr*>(&A), sizeof(A)), 0);
        EXPECT_EQ(::listen(FHandle, 8), 0);
    }
    ~TAnswerListener() { ::close(FHandle); }
    // The next connection, the window running meanwhile; nullptr after the
    // time-out.
    std::unique_ptr<TFakePhone> Accept()
    {
        std::unique_ptr<TFakePhone> P;
        ProcessEventsUntil([&] {
            // Waits at most 2 ms per try, so the window's events keep running in between. Accept
            // is called only once a connection is waiting; called straight away it would block the
            // very thread that has to make the program connect.
            pollfd F{FHandle, POLLIN, 0};
            if (::poll(&F, 1, 2) > 0)
                P = std::make_unique<TFakePhone>(TFakePhone::THandle{::accept(FHandle, nullptr, nullptr)});
            return P != nullptr;
        });
        return P;
    }

private:
    int FHandle = -1;
};

// A phone's discovery datagram (version 1) from the loopback address.
void SendHello(int32_t Port)
{
    const std::string D = Int(0x5E3F3322) + Int(12345) + Int(1);
    // The socket only sends. The program's answer comes as a new TCP connection to a
    // TAnswerListener, so this one can be closed at once.
    const int S = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    A.sin_port = htons(static_cast<uint16_t>(Port));
    ::sendto(S, D.data(), D.size(), 0, reinterpret_cast<sockaddr*>(&A), sizeof(A));
    ::close(S);
}

// The bytes without the pings the link sends now and then.
std::string WithoutPings(std::string S)
{
    const std::string Ping = Packet(6);
    // Searches from the start again after each removal, since erasing moves the rest of the bytes
    // forward.
    for (size_t At = S.find(Ping); At != std::string::npos; At = S.find(Ping))
        S.erase(At, Ping.size());
    return S;
}

size_t Occurrences(const std::string& S, const std::string& Part)
{
    size_t N = 0;
    // Moves on by one byte, not by the length of Part, so overlapping finds count as well: "aa" is
    // found twice in "aaa".
    for (size_t At = S.find(Part); At != std::string::npos; At = S.find(Part, At + 1))
        ++N;
    return N;
}

bool IsPartGrey(QRgb P)
{
    const int R = qRed(P), G = qGreen(P), B = qBlue(P);
    // Neighbouring channels may differ by at most 11, which allows for shading, and red must be
    // above 90, which keeps the dark edges out: (128, 128, 128) counts, (40, 40, 40) doesn't.
    return std::abs(R - G) < 12 && std::abs(G - B) < 12 && R > 90;
}

int CountIn(const QImage& I, const QRect& R, bool (*Is)(QRgb))
{
    int N = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=. The rectangle must
    // lie within the image.
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x)
            N += Is(I.pixel(x, y));
    return N;
}

int DifferentPixels(const QImage& A, const QImage& B, const QRect& R)
{
    int N = 0;
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x)
            N += A.pixel(x, y) != B.pixel(x, y);
    return N;
}

class IphoneWindowTest : public TProgramWindowTestBase {
protected:
    IphoneWindowTest() : TProgramWindowTestBase(mrOK) {}

    void SetUp() override
    {
        TProgramWindowTestBase::SetUp();
        // A skip or fatal failure in the base only ends the base's method, so it has to be asked
        // for here before anything is built on it.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The cache comes first because the link handler keeps working on it by reference.
        Cache = std::make_unique<TIphoneMeshCache>();
        SetIphoneMeshCache(Cache.get());
        Handler = std::make_unique<TIPhoneHandler>(*Cache);
        SetIPhoneHandler(Handler.get());
        // Free ports keep the test apart from a running program and from other tests. They are
        // handed over before any window exists, so they are in place when the settings switch the
        // link on.
        Options.DiscoveryPort = FreeDiscoveryPort();
        Options.AcceptPort = FreeTcpPort();
        ASSERT_NE(Options.DiscoveryPort, 0);
        SetIphoneModuleLinkOptions(Options);
    }
    void TearDown() override
    {
        // Takes down in reverse: first the phone, then each global pointer before its object, and
        // the handler before the cache it refers to. The base's window environment goes last.
        Phone.reset();
        ResetIphoneModuleLinkOptions();
        SetIPhoneHandler(nullptr);
        Handler.reset();
        SetIphoneMeshCache(nullptr);
        Cache.reset();
        // The settings may be missing when the base's SetUp ended early. Where they exist, the
        // link is switched off again, since StartWithPhone expects to find it off.
        if (GlobalSettings()) {
            GlobalSettings()->IphoneEnabled = false;
            GlobalSettings()->IphoneName.clear();
        }
        TProgramWindowTestBase::TearDown();
    }

    // The window, the link switched on in the settings, and a phone named
    // "Pocket" offering two files, in the tree.
    std::unique_ptr<TQuarVixForm> StartWithPhone()
    {
        auto F = Start();
        // A fixed size, so the view is large enough for the pixel areas the tests examine.
        F->resize(1000, 800);
        Module = dynamic_cast<TQuarVixModule_IPhone*>(F->GetModuleHandler()->FindModuleByName("iphone"));
        // The function returns a value, so fatal assertions can't be used; on a failure it hands
        // back the window early. Callers must therefore check PhoneEntry() before they go on.
        EXPECT_NE(Module, nullptr);
        if (!Module)
            return F;
        Tree = Module->ModuleTreeHandler();
        EXPECT_NE(Tree, nullptr);
        EXPECT_FALSE(Handler->IsRunning()) << "off until the user switches it on";
        GlobalSettings()->IphoneEnabled = true;
        GlobalSettings()->IphoneName = "Desk";
        // The settings are written directly, so the module has to be told; this call is what
        // starts the link.
        Module->SettingsHaveChanged();
        EXPECT_TRUE(Handler->IsRunning());
        Phone = std::make_unique<TFakePhone>(Options.AcceptPort);
        EXPECT_TRUE(Phone->Connected());
        EXPECT_TRUE(ProcessEventsUntil([&] { return PhoneEntry() != nullptr; }));
        if (!PhoneEntry())
            return F;
        // The program hands out the ID when the phone connects, so it is read from the entry and
        // then used for lookups in the cache.
        StateID = PhoneEntry()->StateID;
        EXPECT_TRUE(PhoneEntry()->Name.empty()) << "no name sent yet";
        // Name and list go out in one send, so the link may get both packets in a single read and
        // must take them apart.
        Phone->Send(NamePacket("Pocket") + ServerList({{"gear.stl", 5120, 12}, {"notes.stl", 5119, 13}}));
        EXPECT_TRUE(ProcessEventsUntil([&] { return PhoneEntry()->GetChildCount() == 2; }));
        EXPECT_EQ(PhoneEntry()->Name, "Pocket");
        Idle(*F);
        return F;
    }
    TQuarVixTreeEntry_Iphone* PhoneEntry() const
    {
        // Searched anew on each call, because the entry disappears with the connection. A null
        // Tree ends the loop at once and gives nullptr.
        for (int32_t i = 0; Tree && i < Tree->GetRootCount(); ++i)
            if (auto* P = dynamic_cast<TQuarVixTreeEntry_Iphone*>(Tree->GetRoot(i)))
                return P;
        return nullptr;
    }
    void Idle(TQuarVixForm& F)
    {
        TModuleEventHandler* E = F.GetModuleHandler()->GetEventHandler();
        // Events are queued and run later, so a test has to wait for the queue to drain before it
        // looks at their effects. Running into the time limit isn't reported here; the checks that
        // follow would show it.
        ProcessEventsUntil([&] { return E->GetQueueCount() == 0; }, 2000);
        QApplication::processEvents();
    }
    // What the phone received, read while the window runs, once Enough.
    bool PhoneGets(const std::function<bool(const std::string&)>& Enough)
    {
        // The reads wait a millisecond at most, so that the window can run between tries; phone
        // and program share this thread. Received() holds everything since the connection was
        // made, so Enough can also be met by bytes from earlier in the test.
        return ProcessEventsUntil([&] {
            Phone->ReadUntil([](const std::string&) { return true; }, std::chrono::milliseconds(0));
            Phone->ReadUntil([&](const std::string& R) { return Enough(R); }, std::chrono::milliseconds(1));
            return Enough(Phone->Received());
        });
    }
    // Reads for a while and answers what came without pings.
    std::string Settle()
    {
        // The condition is never met, so the full time is spent. That is what makes an unchanged
        // result mean that nothing was sent. The answer covers the whole connection, not just the
        // new bytes.
        ProcessEventsUntil([&] {
            Phone->ReadUntil([](const std::string&) { return false; }, std::chrono::milliseconds(1));
            return false;
        }, 300);
        return WithoutPings(Phone->Received());
    }
    // At FromRight pixels left of the view's right edge (w - FromRight), or
    // on the entry's text when FromRight is 0.
    void Press(TQuarVixForm& F, TQuarVixModuleTreeEntry* E, int FromRight, bool Double)
    {
        TQuarVixTreeView* V = F.GetTreeView();
        const QRect R = V->visualRect(V->Model()->IndexOf(E));
        ASSERT_TRUE(R.isValid());
        // The icons are hit by their distance from this width, so a stale value would send the
        // click to another zone.
        ASSERT_EQ(Tree->ClientWidth, V->viewport()->width());
        // The cell's left edge is already indented. The icon takes the first 18 pixels and the
        // text follows, so 30 lies on the text and away from the action icons.
        const QPoint P(FromRight == 0 ? R.left() + 30 : V->viewport()->width() - FromRight, R.center().y());
        // A single click selects, the icons act on a double click. The extra event is sent
        // explicitly, since Qt makes none out of events sent by hand.
        std::vector<QEvent::Type> Types = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
        if (Double)
            Types.push_back(QEvent::MouseButtonDblClick);
        for (QEvent::Type T : Types) {
            QMouseEvent Ev(T, P, V->viewport()->mapToGlobal(P), Qt::LeftButton,
                           T == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(V->viewport(), &Ev);
        }
        Idle(F);
    }
    QImage Shot(TQuarVixForm& F)
    {
        F.GetScreen()->update();
        QApplication::processEvents();
        // Grabbing renders the view once more, in addition to the update above; this matters where
        // a single render changes something. RGB32 has no alpha, so comparisons look at colours
        // only.
        return F.GetScreen()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<TIphoneMeshCache> Cache;
    std::unique_ptr<TIPhoneHandler> Handler;
    TIphoneLinkOptions Options;
    std::unique_ptr<TFakePhone> Phone;
    TQuarVixModule_IPhone* Module = nullptr;
    TQuarVixModuleTreeHandler* Tree = nullptr;
    int32_t StateID = 0;
};

} // namespace

TEST(IphoneProgram, TheBuiltProgramListsTheCompanionModule)
{
    const std::string Exe = programtest::ProgramExecutable();
    // Without the built program there is nothing to ask, so the test is skipped instead of failed.
    if (::access(Exe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the program is not built: " << Exe;
    std::string Out;
    programtest::ListProgramModules(Out);
    // The helper may fail with a fatal assertion, which ends only the helper; its output would
    // mean nothing then.
    ASSERT_FALSE(HasFatalFailure());
    // The line break belongs to the search, so a longer name that merely starts the same way
    // doesn't match.
    EXPECT_NE(Out.find("iphone\n"), std::string::npos) << Out;
}

TEST_F(IphoneWindowTest, ClicksInTheTreeFetchRefreshAndDisconnect)
{
    auto F = StartWithPhone();
    ASSERT_NE(PhoneEntry(), nullptr);
    TQuarVixTreeEntry_Iphone* P = PhoneEntry();
    ASSERT_NE(P->FindFile(12), nullptr);
    EXPECT_EQ(P->FindFile(12)->Name, "gear.stl");
    EXPECT_EQ(P->FindFile(13)->Size, 5119);
    EXPECT_EQ(Module->GetModuleClass()->GetModuleCaption(), "IPhone");

    // The phone itself: the module opens on it and asks for nothing.
    const std::string Before = Settle();
    Press(*F, P, 0, false);
    EXPECT_EQ(F->GetModuleHandler()->GetCurrentModule(), Module);
    EXPECT_EQ(Module->CurrentStateID, StateID);
    // ID 0 means that the phone itself is shown and no file.
    EXPECT_EQ(Module->CurrentFileID, 0);
    EXPECT_EQ(Settle(), Before);

    // A file not cached: exactly one request for it.
    Press(*F, P->FindFile(12), 0, false);
    EXPECT_EQ(Module->CurrentFileID, 12);
    ASSERT_TRUE(PhoneGets([](const std::string& R) { return R.find(Packet(9, Int(12), 16)) != std::string::npos; }));
    // Settle goes on reading for a while, so a second request for the same file would be counted
    // as well.
    EXPECT_EQ(Occurrences(Settle(), Packet(9, Int(12), 16)), 1u);

    // The refresh icon asks for the list; a list without a file drops it.
    Press(*F, PhoneEntry(), 18, true);
    // 18 from the right is the first pixel of the refresh zone; one pixel further right would
    // disconnect. No list request may have been sent before, as this check looks at all bytes
    // since the start.
    ASSERT_TRUE(PhoneGets([](const std::string& R) { return R.find(Packet(4)) != std::string::npos; }));
    Phone->Send(ServerList({{"gear.stl", 5120, 12}}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return PhoneEntry()->GetChildCount() == 1; }));
    EXPECT_EQ(PhoneEntry()->FindFile(13), nullptr);

    // The hints, as the view shows them.
    for (const auto& [FromRight, Hint] : std::vector<std::pair<int, std::string>>{{17, "Disconnect"}, {18, "Refresh"}}) {
        TQuarVixTreeView* V = F->GetTreeView();
        const QRect R = V->visualRect(V->Model()->IndexOf(PhoneEntry()));
        const QPoint At(V->viewport()->width() - FromRight, R.center().y());
        // The tooltip event is sent directly, so the test needs neither a resting mouse pointer
        // nor Qt's delay.
        QHelpEvent Help(QEvent::ToolTip, At, V->viewport()->mapToGlobal(At));
        QApplication::sendEvent(V->viewport(), &Help);
        EXPECT_EQ(QToolTip::text().toStdString(), Hint) << FromRight;
        // Hidden again, so the second round can't read the text of the first.
        QToolTip::hideText();
    }

    // At w - 36 nothing happens; the close icon ends the connection.
    const std::string Quiet = Settle();
    Press(*F, PhoneEntry(), 36, true);
    EXPECT_EQ(Settle(), Quiet);
    ASSERT_NE(PhoneEntry(), nullptr);
    Press(*F, PhoneEntry(), 17, true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return PhoneEntry() == nullptr; }));
    // The end of a connection is noticed only by reading, so the wait goes through PhoneGets
    // although it ignores the bytes.
    ASSERT_TRUE(PhoneGets([&](const std::string&) { return Phone->Closed; }));
    const std::string All = WithoutPings(Phone->Received());
    EXPECT_EQ(Occurrences(All, Packet(8)), 1u);
    // The farewell is a bare 16 byte packet. It must be sent once and be the last thing on the
    // line, so nothing may follow it before the socket closes.
    EXPECT_EQ(All.substr(All.size() - 16), Packet(8));
    EXPECT_TRUE(Messages.empty());
}

TEST_F(IphoneWindowTest, TheWaitingPictureTurnsUntilThePartArrivesAndIsDrawn)
{
    auto F = StartWithPhone();
    ASSERT_NE(PhoneEntry(), nullptr);
    TSnapIn_Waiting* Waiting = Module->GetWaitingSnapIn();
    ASSERT_NE(Waiting, nullptr);
    double Clock = 0.0;
    // The time is driven by hand, so the angle of the picture doesn't depend on how fast the test
    // runs.
    Waiting->ElapsedSeconds = [&] { return Clock; };

    Press(*F, PhoneEntry(), 0, false);
    ASSERT_EQ(F->GetModuleHandler()->GetCurrentModule(), Module);
    EXPECT_TRUE(Module->GetTimer()->isActive());
    // With the phone selected and no file, the view shows only its background; the later pictures
    // are measured against it.
    const QImage Empty = Shot(*F);
    EXPECT_FALSE(Module->WaitingShown);
    const int W = Empty.width(), H = Empty.height();
    // An 80 by 80 square, 6400 pixels, around the middle of the view; the limits below are counts
    // within it.
    const QRect Centre(W / 2 - 40, H / 2 - 40, 80, 80);

    Press(*F, PhoneEntry()->FindFile(12), 0, false);
    const QImage A = Shot(*F);
    EXPECT_TRUE(Module->WaitingShown);
    EXPECT_GT(DifferentPixels(A, Empty, Centre), 300) << "the picture is at the centre";
    // The corner must match exactly, so the background may not change while the picture turns.
    EXPECT_EQ(DifferentPixels(A, Empty, QRect(0, 0, 60, 60)), 0) << "and nowhere else";
    EXPECT_GT(Waiting->GetPictureWidth(), 0);
    // 2 turns per second in 200 steps: after 125 ms a quarter turn.
    Clock = 0.125;
    const QImage B = Shot(*F);
    EXPECT_GT(DifferentPixels(A, B, Centre), 200);
    // 0.125 s at 2 turns per second is a quarter turn, 50 of the 200 steps, so pi / 2. A step
    // lasts 2.5 ms, so at 2.4 ms the angle is still 0, and after 0.5 s a full turn has come back
    // to 0.
    EXPECT_DOUBLE_EQ(Waiting->AngleAt(0.125), 3.14159265358979323846 / 2);
    EXPECT_DOUBLE_EQ(Waiting->AngleAt(0.0024), 0.0) << "it turns in steps";
    EXPECT_DOUBLE_EQ(Waiting->AngleAt(0.5), 0.0);

    // The file arrives: one render zooms onto it, the next draws it.
    const float Zoom = Module->GetViewPort()->GetZoom();
    // The zoom is remembered before this, because the render after the arrival changes it.
    Phone->Send(SendFile(12, "gear.stl", Tetrahedron()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Cache->Find(StateID, 12) != nullptr; }));
    // The flag is cleared by a render, not by the arrival of the data, so the window has to run
    // until one has taken place.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Module->ZoomPending; }));
    EXPECT_NE(Module->GetViewPort()->GetZoom(), Zoom);
    const QImage Part = Shot(*F);
    EXPECT_FALSE(Module->WaitingShown);
    EXPECT_GT(CountIn(Part, Centre, IsPartGrey), 400) << "the part in its colour";
    EXPECT_LT(CountIn(Part, Centre, [](QRgb P) { return qRed(P) < 40 && qGreen(P) < 40 && qBlue(P) < 40; }), 80 * 80)
        << "with its edges";
    int Edges = 0;
    // The outline can reach beyond the centre square, so the dark pixels are counted over the
    // whole view.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            Edges += qRed(Part.pixel(x, y)) < 40 && qGreen(Part.pixel(x, y)) < 40 && qBlue(Part.pixel(x, y)) < 40;
    EXPECT_GT(Edges, 50) << "feature edges outlined";
    // A render that zooms draws nothing of the part.
    Module->ZoomPending = true;
    // Grabbed directly and not through Shot: its update could paint first, use up the zooming
    // render, and the grab would then show the part.
    const QImage Zooming = F->GetScreen()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // Compared with the empty view and not with 0, so grey pixels of the background don't matter.
    EXPECT_EQ(CountIn(Zooming, Centre, IsPartGrey), CountIn(Empty, Centre, IsPartGrey));
    EXPECT_FALSE(Module->ZoomPending);

    // Away from the module the timer rests.
    ASSERT_TRUE(F->GetModuleHandler()->ActivateModule("default"));
    Idle(*F);
    // The timer only drives the picture while the module is open; the first check in this test saw
    // it active.
    EXPECT_FALSE(Module->GetTimer()->isActive());
    EXPECT_TRUE(Messages.empty());
}

TEST_F(IphoneWindowTest, DeletingEmptiesTheViewAndSwitchingOffEndsEveryPhone)
{
    auto F = StartWithPhone();
    ASSERT_NE(PhoneEntry(), nullptr);
    // Sent unasked before the click, so the file is already cached and the click can show it
    // without fetching.
    Phone->Send(SendFile(12, "gear.stl", Tetrahedron()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Cache->Find(StateID, 12) != nullptr; }));
    Press(*F, PhoneEntry()->FindFile(12), 0, false);
    ASSERT_EQ(Module->CurrentFileID, 12);
    // The first picture may still come from the render that only zooms, so it is thrown away and
    // the second one is used.
    Shot(*F);
    const QImage Shown = Shot(*F);
    const QRect Centre(Shown.width() / 2 - 40, Shown.height() / 2 - 40, 80, 80);
    ASSERT_GT(CountIn(Shown, Centre, IsPartGrey), 400);

    const std::string Before = Settle();
    Press(*F, PhoneEntry()->FindFile(12), 17, true);
    EXPECT_EQ(Module->CurrentFileID, 0);
    EXPECT_EQ(Cache->Find(StateID, 12), nullptr);
    EXPECT_TRUE(ProcessEventsUntil([&] { return PhoneEntry()->FindFile(12) == nullptr; }));
    // Removing the selected row could make the view move on to the next one, whose focus would
    // make file 13 the current one. Checked again after the row is gone for that reason.
    EXPECT_EQ(Module->CurrentFileID, 0) << "the neighbour is not selected";
    EXPECT_EQ(CountIn(Shot(*F), Centre, IsPartGrey), 0) << "the view is empty at once";
    ASSERT_TRUE(PhoneGets([](const std::string& R) { return R.find(Packet(5, Int(12), 16)) != std::string::npos; }));
    // Both strings are free of pings and start with the same bytes, so cutting off the old length
    // leaves just what the deletion sent: 16 bytes of header and the 4 byte file ID, 20 in all.
    const std::string Sent = Settle().substr(Before.size());
    EXPECT_EQ(Sent, Packet(5, Int(12), 16));
    EXPECT_EQ(Sent.size(), 20u);

    // A new name reaches the next discovery answer.
    TAnswerListener Answers(Options.DiscoveryPort + 1);
    GlobalSettings()->IphoneName = "Studio";
    Module->SettingsHaveChanged();
    ASSERT_NE(Handler->Connector(), nullptr);
    // The listener above is open by now; without it the program's connection would be refused and
    // the answer lost.
    SendHello(Options.DiscoveryPort);
    std::unique_ptr<TFakePhone> Answer = Answers.Accept();
    ASSERT_NE(Answer, nullptr);
    // Stops at the expected length or when the program closes; the exact size is checked
    // afterwards, so a short answer fails there.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        Answer->ReadUntil([](const std::string&) { return false; }, std::chrono::milliseconds(1));
        return Answer->Closed || Answer->Received().size() >= 24;
    }));
    ASSERT_EQ(Answer->Received().size(), 24u);
    // After 8 bytes comes a name field of fixed size: 6 letters of "Studio" filled up with 10
    // zeros make 16, and 8 + 16 gives the 24.
    EXPECT_EQ(Answer->Received().substr(8), std::string("Studio") + std::string(10, '\0'));

    // Off: the link stops, the tree empties, the phone is told.
    GlobalSettings()->IphoneEnabled = false;
    Module->SettingsHaveChanged();
    EXPECT_FALSE(Handler->IsRunning());
    // Checked without waiting: link and tree have to be cleared within the call. Only the phone's
    // side needs time to read the end.
    EXPECT_EQ(PhoneEntry(), nullptr);
    ASSERT_TRUE(PhoneGets([&](const std::string&) { return Phone->Closed; }));
    EXPECT_EQ(Occurrences(WithoutPings(Phone->Received()), Packet(8)), 1u);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(IphoneWindowTest, DroppedPartsReachThePhoneAndCachedFilesDragIntoTheScene)
{
    auto F = StartWithPhone();
    ASSERT_NE(PhoneEntry(), nullptr);
    TQGM_MeshTree* Scene = GlobalMeshTreeHandler->GetCurrentTree();
    ASSERT_NE(Scene, nullptr);
    // Moves the parts in the scene only; their mesh data still starts at x = 0. That way the
    // uploaded coordinates show whether the placement was applied.
    std::unique_ptr<TMMatrix> Shift = TMMatrix::CreateTranslationXYZ(100, 0, 0);
    TDragDropHandler Drag;
    // One name without an ending, one with the ending in capitals, one with a foreign ending. They
    // arrive as "gear.stl", "Part.STL" unchanged and "bracket.obj.stl".
    for (const char* Name : {"gear", "Part.STL", "bracket.obj"}) {
        // The pointer changes to the base type here, and the mesh manager takes over the mesh in
        // the next line. The drag items carry only the part and tree IDs.
        std::unique_ptr<TQGM_VirtualMesh> M(TetrahedronMesh().release());
        TQGM_MeshManagerEntry* E = GlobalMeshManager->AddMesh(std::move(M), nullptr, false);
        TQGM_MeshTreeMesh* Part = Scene->GetRoot()->AddMesh(E, Name, 0x808080, true, nullptr, Shift.get());
        Drag.AddItem(std::make_unique<TDragDropItem_QGM_Mesh>(Part->GetId(), Scene->GetId()));
    }
    // Dropped on a file of the phone: its phone takes them.
    const size_t Before = Settle().size();
    PhoneEntry()->FindFile(13)->DropItems(Drag);
    const size_t Stl = 84 + 4 * 50;
    auto Uploads = [&](const std::string& R) {
        std::vector<std::pair<std::string, std::string>> U;
        // A packet has a 16 byte header with its type at 12. Type 2 continues with the name length
        // N at 16, the name at 20, one byte, the data length at 21 + N and the data at 25 + N. For
        // "gear.stl", N is 8: the data starts at 33 and the next packet at 33 + 284 = 317. Other
        // types are stepped over as bare headers.
        for (size_t At = Before; At + 16 <= R.size();) {
            const int32_t Type = IntAt(R, At + 12);
            if (Type != 2) {
                At += 16;
                continue;
            }
            if (At + 20 > R.size())
                break;
            const size_t N = static_cast<size_t>(IntAt(R, At + 16));
            // The rest of the packet hasn't arrived yet, so only the complete uploads are answered
            // and the caller tries again with more bytes.
            if (At + 20 + N + 1 + 4 > R.size())
                break;
            const size_t S = static_cast<size_t>(IntAt(R, At + 20 + N + 1));
            if (At + 25 + N + S > R.size())
                break;
            U.emplace_back(R.substr(At + 20, N), R.substr(At + 25 + N, S));
            At += 25 + N + S;
        }
        return U;
    };
    ASSERT_TRUE(PhoneGets([&](const std::string& R) { return Uploads(WithoutPings(R)).size() >= 3; }));
    const auto U = Uploads(WithoutPings(Phone->Received()));
    ASSERT_EQ(U.size(), 3u);
    EXPECT_EQ(U[0].first, "gear.stl");
    EXPECT_EQ(U[1].first, "Part.STL");
    EXPECT_EQ(U[2].first, "bracket.obj.stl");
    const std::filesystem::path Dir = std::filesystem::temp_directory_path();
    for (const auto& [Name, Data] : U) {
        ASSERT_EQ(Data.size(), Stl) << Name;
        const std::string Path = (Dir / ("qviphone_" + std::to_string(::getpid()) + "_" + Name)).string();
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before admesh opens it. The process ID in the name keeps parallel runs apart.
        std::ofstream(Path, std::ios::binary) << Data;
        std::string Out;
        const int Rc = formatstest::RunProgram({"admesh", Path}, "", "", &Out);
        // Removed before the checks, which would otherwise leave the file behind when they fail.
        std::filesystem::remove(Path);
        const size_t At = Out.find("Number of facets");
        ASSERT_TRUE(Rc == 0 && At != std::string::npos) << Out;
        EXPECT_EQ(std::stoi(Out.substr(Out.find(':', At) + 1)), 4) << Name;
        // Where the scene has the part.
        float MinX = 1e9f;
        for (int f = 0; f < 4; ++f)
            for (int k = 0; k < 3; ++k) {
                float X;
                // Reads the x of corner k in facet f: 84 bytes of header and count, 50 per facet,
                // 12 for the normal, 12 per corner. Facet 1, corner 2 is at 84 + 50 + 12 + 24 =
                // 170. These offsets needn't be aligned for a float, hence the copy.
                std::memcpy(&X, Data.data() + 84 + f * 50 + 12 + k * 12, 4);
                MinX = std::min(MinX, X);
            }
        // The smallest x of the mesh is 0, moved by 100. Both are exact as floats, so no tolerance
        // is needed.
        EXPECT_EQ(MinX, 100.0f) << Name;
    }

    // A cached file dragged out of the tree becomes a part of the module's
    // own scene, in the companion part colour; one not cached gives none.
    Phone->Send(SendFile(12, "gear.stl", Tetrahedron()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Cache->Find(StateID, 12) != nullptr; }));
    const int32_t Meshes = GlobalMeshManager->GetCount();
    TDragDropHandler Out;
    // As long as the file isn't cached the drag starts but stays empty, and no mesh may be created
    // on the way.
    EXPECT_TRUE(PhoneEntry()->FindFile(13)->StartDrag(Out));
    EXPECT_EQ(Out.GetItemCount(), 0);
    EXPECT_EQ(GlobalMeshManager->GetCount(), Meshes);
    EXPECT_TRUE(PhoneEntry()->FindFile(12)->StartDrag(Out));
    ASSERT_EQ(Out.GetItemCount(), 1);
    auto* Item = dynamic_cast<TDragDropItem_QGM_Mesh*>(Out.GetItem(0));
    ASSERT_NE(Item, nullptr);
    EXPECT_EQ(GlobalMeshManager->GetCount(), Meshes + 1);
    // The module's scene is found by the module's UUID; the part must go there and not into the
    // current scene used above.
    TQGM_MeshTree* Own = GlobalMeshTreeHandler->FindTreeByUUID(Module->GetModuleUUID());
    ASSERT_NE(Own, nullptr);
    EXPECT_EQ(Item->TreeID, Own->GetId());
    TQGM_MeshTreeMesh* Made = Own->FindMeshById(Item->MeshID);
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(Made->Name, "gear.stl");
    EXPECT_EQ(Made->GetColor(), GlobalSettings()->Colors->GetColor("iphone_partcolor"));
    // The scene gets a mesh object of its own, so the part doesn't hang on the cache entry, which
    // goes when the file is deleted.
    EXPECT_NE(Made->GetEntry()->GetMesh(), Cache->Find(StateID, 12)->Mesh()) << "a copy";
    // Malformed texts give nothing.
    for (const char* T : {"", "12", "-12", "x-12", "1-2-3"})
        EXPECT_EQ(Module->GetDragPart(T), nullptr) << T;
    EXPECT_TRUE(Messages.empty());
}
