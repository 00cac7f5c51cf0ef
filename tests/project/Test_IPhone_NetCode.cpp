// The companion link's packets: what the parser accepts and refuses, the
// bytes the desktop writes, the queue and the file list, and the packet
// extraction of a connection (splits, several packets in one read, lengths
// that must end the connection).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_FastMemoryStream.h"
#include "foundation/containers/Unit_Stream.h"
#include "project/Thread_IPhone_ServerConnectionSynapse.h"
#include "project/Unit_IPhone_NetCode.h"
#include "tests/project/IphoneTestPhone.h"

using namespace iphonetest;

namespace {

// The position is not moved back after the write. The tests later read GetPosition as the number
// of bytes parsed, so parsing has to begin at byte 0 of what was written here.
std::unique_ptr<TFastMemoryStream> StreamOf(const std::string& Bytes)
{
    auto S = std::make_unique<TFastMemoryStream>(65536);
    S->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    return S;
}

// The parser's error text, "" when it raised none; Packet receives the result.
std::string Parse(const std::string& Bytes, std::unique_ptr<TIphonePacket>* Packet = nullptr,
                  int64_t* PositionAfter = nullptr)
{
    // S is declared before F because F gets only a raw pointer to it, so the stream has to be
    // destroyed last.
    auto S = StreamOf(Bytes);
    TIphonePacketFactory F(S.get(), false);
    try {
        std::unique_ptr<TIphonePacket> P = F.ParsePacket();
        if (PositionAfter)
            *PositionAfter = S->GetPosition();
        // Reached only when nothing was thrown. After an error *Packet keeps its earlier content,
        // so a caller that reuses one pointer must check the returned text before it looks at the
        // packet.
        if (Packet)
            *Packet = std::move(P);
    } catch (const Exception& E) {
        return E.what();
    }
    return "";
}

std::string Written(TIphonePacket& P)
{
    TMemoryStream S;
    P.WriteToStream(S);
    return S.DataString();
}

} // namespace

// A header takes 16 bytes, the size of a whole pong. With fewer, the parser returns null without
// an error, which lets a reader tell "wait for more" from "refuse".
TEST(IphoneNetCode, FewerThanSixteenBytesYieldNothing)
{
    for (size_t N : {0, 1, 15}) {
        std::unique_ptr<TIphonePacket> P;
        EXPECT_EQ(Parse(Pong().substr(0, N), &P), "") << N;
        EXPECT_EQ(P, nullptr) << N;
    }
}

TEST(IphoneNetCode, RefusedHeaders)
{
    // The last two arguments of Packet fill the magic and the version, the first one the type.
    // Types 1, 3, 7 and 10 are missing from this table because they do parse, as BodyChecks shows.
    struct TCase {
        std::string Bytes;
        const char* Error;
    };
    const std::vector<TCase> Cases = {
        {Packet(7, "", -1, 0x762AB82E), "Invalid packet header"},
        {Packet(7, "", -1, 0x762AB82D, 2), "Invalid protocol version"},
        {Packet(7, "", -1, 0x762AB82D, 0), "Invalid protocol version"},
        // Types the phone may not send, and no types at all.
        {Packet(0), "Packet Parse Error"},
        {Packet(2), "Packet Parse Error"},
        {Packet(4), "Packet Parse Error"},
        {Packet(5), "Packet Parse Error"},
        {Packet(6), "Packet Parse Error"},
        {Packet(8), "Packet Parse Error"},
        {Packet(9), "Packet Parse Error"},
        {Packet(11), "Packet Parse Error"},
        {Packet(-1), "Packet Parse Error"},
    };
    for (const TCase& C : Cases) {
        std::unique_ptr<TIphonePacket> P;
        // The type is the integer at offset 12 of the header; it is printed to identify the
        // failing case.
        EXPECT_EQ(Parse(C.Bytes, &P), C.Error) << IntAt(C.Bytes, 12);
        EXPECT_EQ(P, nullptr);
    }
}

TEST(IphoneNetCode, BodyChecks)
{
    // Two texts separate two kinds of failure. A field outside its range gives "Packet Parse
    // Error", while a field that is acceptable in itself but asks for more bytes than the stream
    // holds gives "Stream read error". Name lengths may run from 0 to 254. A file body is id, data
    // size, name length, name, data, so the case with size 0x7FFFFFFF passes the range check and
    // fails on the three bytes "xyz".
    struct TCase {
        const char* What;
        std::string Bytes;
        const char* Error;
    };
    const std::string N254(254, 'n');
    const std::string N255(255, 'n');
    const std::vector<TCase> Cases = {
        {"name of 254 bytes", NamePacket(N254), ""},
        {"name of 0 bytes", NamePacket(""), ""},
        {"name of 255 bytes", Packet(3, Int(255) + N255), "Packet Parse Error"},
        {"negative name length", Packet(3, Int(-1)), "Packet Parse Error"},
        {"name cut short", Packet(3, Int(10) + "abc"), "Stream read error"},
        {"file record of 254", ServerList({{N254, 5, 1}}), ""},
        {"file record of 0", ServerList({{"", 5, 1}}), ""},
        {"file record of 255", ServerList({{N255, 5, 1}}), "Packet Parse Error"},
        {"negative file id", ServerList({{"a", 5, -1}}), "Packet Parse Error"},
        {"negative file count", Packet(1, Int(-1)), "Packet Parse Error"},
        {"file count beyond the bytes", Packet(1, Int(0x7FFFFFFF) + Int(1)), "Stream read error"},
        {"file of 255-byte name", SendFile(1, N255, "x"), "Packet Parse Error"},
        {"file with negative id", SendFile(-3, "a", "x"), "Packet Parse Error"},
        {"file with negative size", Packet(10, Int(1) + Int(-1) + Int(0)), "Packet Parse Error"},
        {"file data cut short", Packet(10, Int(1) + Int(0x7FFFFFFF) + Int(1) + "a" + "xyz"), "Stream read error"},
        {"a pong with its type 7", Pong(), ""},
    };
    for (const TCase& C : Cases) {
        std::unique_ptr<TIphonePacket> P;
        EXPECT_EQ(Parse(C.Bytes, &P), C.Error) << C.What;
        // A packet must come back exactly when no error text did.
        EXPECT_EQ(P != nullptr, std::string(C.Error).empty()) << C.What;
    }
}

TEST(IphoneNetCode, DecodedBodies)
{
    std::unique_ptr<TIphonePacket> P;
    // Each record is name, size, id. Id 7 occurs twice on purpose, to pin down how the list treats
    // duplicates.
    ASSERT_EQ(Parse(ServerList({{"a.stl", 100, 7}, {"b.stl", 50, 9}, {"c", 1, 7}}), &P), "");
    auto* L = dynamic_cast<TIphonePacket_SendServerList*>(P.get());
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(L->FileList()->Count(), 3);
    EXPECT_EQ(L->FileList()->GetEntry(1)->Name, "b.stl");
    EXPECT_EQ(L->FileList()->GetEntry(1)->Size, 50);
    EXPECT_EQ(L->FileList()->FindById(7)->Name, "c"); // the last of an id
    // Taking the list moves ownership out of the packet, which then reports null. Taken therefore
    // stays usable when P is overwritten further down; L does not.
    std::unique_ptr<TIphone_FileList> Taken = L->TakeFileList();
    EXPECT_EQ(L->FileList(), nullptr);
    // Removal takes out all entries of an id, unlike FindById, which returns one: three entries
    // with ids 7, 9 and 7 shrink to the single 9.
    Taken->RemoveById(7);
    ASSERT_EQ(Taken->Count(), 1);
    EXPECT_EQ(Taken->GetEntry(0)->ID, 9);
    EXPECT_EQ(Taken->FindById(7), nullptr);

    ASSERT_EQ(Parse(ServerList({}), &P), "");
    EXPECT_EQ(dynamic_cast<TIphonePacket_SendServerList&>(*P).FileList()->Count(), 0);

    ASSERT_EQ(Parse(NamePacket("Anna's phone"), &P), "");
    EXPECT_EQ(dynamic_cast<TIphonePacket_SendIphoneName&>(*P).Name, "Anna's phone");

    int64_t After = 0;
    const std::string File = SendFile(42, "part.stl", "0123456789");
    // A pong follows the file, so the position shows whether the parser stops exactly at the end
    // of the first packet and leaves the next one unread.
    ASSERT_EQ(Parse(File + Pong(), &P, &After), "");
    auto& F = dynamic_cast<TIphonePacket_SendFile&>(*P);
    EXPECT_EQ(F.FileID, 42);
    EXPECT_EQ(F.Name, "part.stl");
    EXPECT_EQ(F.Data().Size(), 10);
    EXPECT_EQ(After, static_cast<int64_t>(File.size()));

    // Data size 0 consumes nothing after the name.
    const std::string Empty = SendFile(3, "e", "");
    ASSERT_EQ(Parse(Empty + Pong(), &P, &After), "");
    EXPECT_EQ(dynamic_cast<TIphonePacket_SendFile&>(*P).Data().Size(), 0);
    EXPECT_EQ(After, static_cast<int64_t>(Empty.size()));
}

TEST(IphoneNetCode, DesktopPacketBytes)
{
    TIphonePacket_DeleteFile Del(77);
    const std::string D = Written(Del);
    ASSERT_EQ(D.size(), 20u);
    // The length field is expected to be 16 although 20 bytes are written: it leaves out the
    // 4-byte id. The file request below follows the same rule.
    EXPECT_EQ(D, Packet(5, Int(77), 16));
    TIphonePacket_RequestFile Req(5);
    EXPECT_EQ(Written(Req), Packet(9, Int(5), 16));
    TIphonePacket_RequestFileList List;
    EXPECT_EQ(Written(List), Packet(4));
    TIphonePacket_Ping Ping;
    EXPECT_EQ(Written(Ping), Packet(6));
    TIphonePacket_Disconnect Disc;
    EXPECT_EQ(Written(Disc), Packet(8));

    const std::string Name200(200, 'q');
    const std::string Data = "solid-data-bytes";
    TIphonePacket_UploadFile Up(Name200, StreamOf(Data));
    // The constructor already cuts the name to 128 bytes, so the packet and its written form
    // agree.
    EXPECT_EQ(Up.Name().size(), 128u);
    const std::string U = Written(Up);
    // Header 16, name length 4, name with its closing zero byte 129, data size 4 and data 16 make
    // 169 bytes. The length field checked next says 24 + 128 + 16 = 168, because the zero byte is
    // not counted.
    ASSERT_EQ(U.size(), 16 + 4 + 129 + 4 + Data.size());
    EXPECT_EQ(IntAt(U, 8), static_cast<int32_t>(24 + 128 + Data.size()));
    EXPECT_EQ(IntAt(U, 12), 2);
    EXPECT_EQ(IntAt(U, 16), 128);
    EXPECT_EQ(U.substr(20, 128), Name200.substr(0, 128));
    EXPECT_EQ(U[148], '\0');
    EXPECT_EQ(IntAt(U, 149), static_cast<int32_t>(Data.size()));
    EXPECT_EQ(U.substr(153), Data);

    TIphonePacket_UploadFile NoName("", StreamOf(""));
    // Even an empty name is followed by its zero byte, so 25 bytes go out under a length field of
    // 24.
    EXPECT_EQ(Written(NoName), Packet(2, Int(0) + std::string(1, '\0') + Int(0), 24));
}

TEST(IphoneNetCode, PhonePacketsAreNotWritten)
{
    TIphonePacket_SendServerList L;
    TIphonePacket_SendIphoneName N;
    TIphonePacket_Pong P;
    TIphonePacket_SendFile F;
    const std::vector<std::pair<TIphonePacket*, std::string>> Cases = {
        {&L, "send server list is no quarvix functionality..."},
        {&N, "send iphone name is no quarvix functionality..."},
        {&P, "pong is no quarvix functionality..."},
        {&F, "send file is no quarvix functionality..."},
    };
    // The binding named Packet hides the builder function of the same name inside this loop.
    for (const auto& [Packet, Text] : Cases) {
        TMemoryStream S;
        try {
            Packet->WriteToStream(S);
            ADD_FAILURE() << Text;
        } catch (const Exception& E) {
            EXPECT_EQ(E.what(), Text);
        }
        // The refusal has to come before the first byte, or a header without a body would already
        // be in the stream.
        EXPECT_EQ(S.Size(), 0);
    }
}

TEST(IphoneNetCode, QueueIsFirstInFirstOut)
{
    TIphonePacketList Q;
    // An empty queue answers null instead of throwing, and so does an index past the end in
    // GetPacket below.
    EXPECT_EQ(Q.Pop(), nullptr);
    Q.Add(std::make_unique<TIphonePacket_DeleteFile>(1));
    Q.Add(std::make_unique<TIphonePacket_Ping>());
    Q.Add(std::make_unique<TIphonePacket_DeleteFile>(2));
    ASSERT_EQ(Q.Count(), 3);
    EXPECT_EQ(Q.GetPacket(1)->GetPacketType(), 6);
    EXPECT_EQ(Q.GetPacket(3), nullptr);
    EXPECT_EQ(dynamic_cast<TIphonePacket_DeleteFile&>(*Q.Pop()).FileID, 1);
    EXPECT_EQ(Q.Pop()->GetPacketType(), 6);
    EXPECT_EQ(dynamic_cast<TIphonePacket_DeleteFile&>(*Q.Pop()).FileID, 2);
    EXPECT_EQ(Q.Count(), 0);
}

// ---- extraction of a connection (not started: no socket traffic) ----

namespace {

// Socket -1 and a thread that never runs let the test call ProcessPackets directly, on its own
// thread.
std::unique_ptr<TIphoneServerConnectionThread> Unstarted()
{
    return std::make_unique<TIphoneServerConnectionThread>(-1, "127.0.0.1", nullptr, nullptr, 5.0, 15.0);
}

// Plays the part of one socket read. Bytes that do not complete a packet stay in C, so successive
// calls continue the same input. An exception, returned here as its text, is what ends a real
// connection.
std::string Extract(TIphoneServerConnectionThread& C, const std::string& Bytes)
{
    try {
        C.ProcessPackets(reinterpret_cast<const uint8_t*>(Bytes.data()), static_cast<int32_t>(Bytes.size()));
    } catch (const Exception& E) {
        return E.what();
    }
    return "";
}

} // namespace

TEST(IphoneConnectionExtraction, SplitReadsWaitForTheWholePacket)
{
    // The empty server list (20 bytes) and a name, fed one byte at a time:
    // bytes stay buffered until a packet is complete, then go.
    const std::string Bytes = ServerList({}) + NamePacket("abc") + Pong();
    auto C = Unstarted();
    for (size_t i = 0; i < Bytes.size(); ++i) {
        ASSERT_EQ(Extract(*C, Bytes.substr(i, 1)), "") << i;
        const size_t Done = i + 1;
        // The packets are 20, 23 (16 + 4 + 3 letters) and 16 bytes long. After 42 bytes 42 - 20 =
        // 22 are still buffered; the 43rd completes the name packet and the buffer drops to 0.
        int64_t Expected = static_cast<int64_t>(Done);
        if (Done >= 20)
            Expected -= 20;
        if (Done >= 20 + 23)
            Expected -= 23;
        if (Done >= 20 + 23 + 16)
            Expected -= 16;
        EXPECT_EQ(C->BufferedBytes(), Expected) << i;
    }
    // Three packets and the start of a fourth in one read.
    auto D = Unstarted();
    EXPECT_EQ(Extract(*D, Bytes + Pong().substr(0, 5)), "");
    EXPECT_EQ(D->BufferedBytes(), 5);
}

TEST(IphoneConnectionExtraction, LengthsThatEndTheConnection)
{
    // The lower-case text belongs to the length check made before parsing; the others come from
    // the parser. In the last case the length field of 16 makes the packet count as complete, yet
    // the name claims 5 bytes and only 2 are there.
    struct TCase {
        const char* What;
        std::string Bytes;
        const char* Error;
    };
    const std::vector<TCase> Cases = {
        {"negative length", Packet(7, "", 0).replace(8, 4, Int(-16)), "packet parse error"},
        {"above 256 MiB", Packet(10, "", 256 * 1024 * 1024 + 1), "packet parse error"},
        {"wrong magic", Packet(7, "", -1, 1), "Invalid packet header"},
        {"desktop type", Packet(6), "Packet Parse Error"},
        {"body beyond the buffered bytes", Packet(3, Int(5) + "ab", 16), "Stream read error"},
    };
    for (const TCase& C : Cases) {
        // A fresh connection for each case keeps left-over bytes of a refused packet out of the
        // next one.
        auto X = Unstarted();
        EXPECT_EQ(Extract(*X, C.Bytes), C.Error) << C.What;
    }
    // Exactly 256 MiB is still waited for, not refused.
    auto Big = Unstarted();
    EXPECT_EQ(Extract(*Big, Packet(10, "", 256 * 1024 * 1024)), "");
    EXPECT_EQ(Big->BufferedBytes(), 16);
}
