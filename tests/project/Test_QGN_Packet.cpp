// The tagged packet format: byte layout, limits of received and built
// fields, casts, the read-only window of stream fields and deep nesting.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "project/Unit_QGN_Exception.h"
#include "project/Unit_QGN_Packet.h"
#include "project/Unit_SubStream.h"

namespace {

// Builds raw packet bytes; the size field is filled in by Finish.
struct TBytes {
    std::vector<uint8_t> B;
    TBytes& U8(uint8_t v) { B.push_back(v); return *this; }
    TBytes& I16(int16_t v) { return Raw(&v, 2); }
    TBytes& I32(int32_t v) { return Raw(&v, 4); }
    TBytes& F64(double v) { return Raw(&v, 8); }
    // Copies the n bytes as they lie in memory, so numbers go in with the machine's own byte
    // order; the expected packets in this file are little-endian, such as 0x82AB stored as AB 82.
    TBytes& Raw(const void* p, size_t n)
    {
        auto* c = static_cast<const uint8_t*>(p);
        B.insert(B.end(), c, c + n);
        return *this;
    }
    TBytes& Text(const std::string& s) { return Raw(s.data(), s.size()); }
    // Header with sign and version, then the root map tag and field count.
    static TBytes Packet(int32_t Count, uint16_t Sign = 0x82AB, uint16_t Version = 19)
    {
        TBytes T;
        // Thirteen bytes: sign at 0, version at 2, size at 4, root tag 6 at 8 and field count at
        // 9. The size stays 0 here, and Parse still takes such packets, as the 256-level case
        // shows.
        T.Raw(&Sign, 2).Raw(&Version, 2).I32(0).U8(6).I32(Count);
        return T;
    }
    std::unique_ptr<TMemoryStream> Stream() const
    {
        auto M = std::make_unique<TMemoryStream>();
        M->WriteBuffer(B.data(), static_cast<int64_t>(B.size()));
        M->SetPosition(0);
        return M;
    }
};

std::unique_ptr<TQGN_Packet> Parse(const TBytes& T)
{
    return TQGN_Packet::CreateFromStream(T.Stream().release(), true);
}

std::vector<uint8_t> Written(TQGN_Packet& P)
{
    TMemoryStream M;
    P.WriteToStream(M);
    return M.Data();
}

// The message of the EQGNException the call raises, or "" when none.
std::string QGNError(const std::function<void()>& F)
{
    try {
        // Only EQGNException is turned into text. Another exception type passes through and fails
        // the test, so a short read or a failed conversion is tested with EXPECT_THROW instead.
        F();
    } catch (const EQGNException& E) {
        return E.what();
    }
    return "";
}

} // namespace

TEST(QGNPacket, EmptyPacketIsThirteenBytes)
{
    TQGN_Packet P;
    std::vector<uint8_t> B = Written(P);
    // Sign, version 19, size 13, tag 6 and count 0: the size covers the whole packet, its own four
    // bytes and the header included.
    EXPECT_EQ(B, (std::vector<uint8_t>{0xAB, 0x82, 19, 0, 13, 0, 0, 0, 6, 0, 0, 0, 0}));
}

TEST(QGNPacket, WritesAfterWhatTheStreamHolds)
{
    TMemoryStream M;
    M.WriteString("xyz");
    TQGN_Packet P;
    P.AddInteger(1, 7);
    P.WriteToStream(M);
    ASSERT_EQ(M.GetSize(), 3 + 13 + 2 + 1 + 4);
    int32_t Size;
    // Past the text and the four bytes of sign and version lies the size. It counts the packet
    // alone: of the 23 bytes in the stream 3 are text, which leaves 20. At offset 7 the number is
    // unaligned, hence memcpy.
    std::memcpy(&Size, M.Memory() + 3 + 4, 4);
    EXPECT_EQ(Size, 20);
    EXPECT_EQ(M.GetPosition(), M.GetSize());
    M.SetPosition(3);
    auto Q = TQGN_Packet::CreateFromStream(&M, false);
    EXPECT_EQ(Q->GetInteger(1), 7);
    // The packet reports where it began in the stream, not where reading ended.
    EXPECT_EQ(Q->GetStreamPosition(), 3);
}

TEST(QGNPacket, EveryFieldKindRoundTrips)
{
    // Declared before the packet so that it is destroyed after it: a stream field holds this very
    // object, which CastsAndDefaults checks by pointer.
    TMemoryStream Data;
    Data.WriteString("stream bytes");
    TQGN_Packet P;
    P.AddInteger(0, -123456);
    P.AddFloat(2, 2.5);
    // The explicit length keeps the zero byte and the b; from a plain literal the string would end
    // at a.
    P.AddString(3, std::string("a\0b", 3));
    P.AddString(4, "");
    P.AddStream(5, &Data);
    auto List = std::make_unique<TQGN_PacketFieldList>(&P);
    List->Add(std::make_unique<TQGN_PacketIntField>(&P, 9));
    auto Inner = std::make_unique<TQGN_PacketFieldMap>(&P);
    Inner->AddString(32000, "deep");
    List->Add(std::move(Inner));
    P.GetRoot()->RegisterField(6, std::move(List));

    TMemoryStream M;
    P.WriteToStream(M);
    M.SetPosition(0);
    auto Q = TQGN_Packet::CreateFromStream(&M, false);
    EXPECT_EQ(Q->GetRoot()->GetCount(), 6);
    EXPECT_EQ(Q->GetInteger(0), -123456);
    EXPECT_EQ(Q->GetFloat(2), 2.5);
    EXPECT_EQ(Q->GetString(3), std::string("a\0b", 3));
    EXPECT_EQ(Q->GetString(4), "");
    TStream* S = Q->GetStream(5);
    ASSERT_EQ(S->GetSize(), 12);
    std::string Got(12, '\0');
    S->ReadBuffer(Got.data(), 12);
    EXPECT_EQ(Got, "stream bytes");
    auto* L = dynamic_cast<TQGN_PacketFieldList*>(Q->FindField(6, true));
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(L->GetCount(), 2);
    EXPECT_EQ(L->GetItem(0)->AsInteger(), 9);
    auto* IM = dynamic_cast<TQGN_PacketFieldMap*>(L->GetItem(1));
    ASSERT_NE(IM, nullptr);
    EXPECT_EQ(IM->GetString(32000), "deep");
    EXPECT_EQ(L->GetItem(2), nullptr);
    // Written again from the parsed packet, the bytes are the same.
    EXPECT_EQ(Written(*Q), M.Data());
}

TEST(QGNPacket, ReceivedFormatErrors)
{
    struct TCase {
        const char* Name;
        TBytes Bytes;
        const char* Error;
    };
    // Limits are tried one step outside: ids -1 and 32001, counts and string lengths of 1,000,001,
    // a stream of 10,000,001. Byte 8 is the root tag, changed here from map to list. The last case
    // claims five stream bytes and brings four.
    std::vector<TCase> Cases = {
        {"sign", TBytes::Packet(0, 0x82AC), "invalid server sign"},
        {"version", TBytes::Packet(0, 0x82AB, 18), "invalid server version"},
        {"root not a map", [] { TBytes T = TBytes::Packet(0); T.B[8] = 5; return T; }(), "invalid packet"},
        {"map count -1", TBytes::Packet(-1), "invalid map fieldcount"},
        {"map count too big", TBytes::Packet(1000001), "invalid map fieldcount"},
        {"list count -1", TBytes::Packet(1).I16(1).U8(5).I32(-1), "invalid list fieldcount"},
        {"unknown tag", TBytes::Packet(1).I16(1).U8(7), "invalid field type"},
        {"tag 0", TBytes::Packet(1).I16(1).U8(0), "invalid field type"},
        {"id -1", TBytes::Packet(1).I16(-1).U8(1).I32(0), "invalid field id"},
        {"id 32001", TBytes::Packet(1).I16(32001).U8(1).I32(0), "invalid field id"},
        {"same id twice", TBytes::Packet(2).I16(3).U8(1).I32(0).I16(3).U8(1).I32(0), "field id already registered"},
        {"string 1,000,001", TBytes::Packet(1).I16(1).U8(3).I32(1000001), "invalid string length"},
        {"string -1", TBytes::Packet(1).I16(1).U8(3).I32(-1), "invalid string length"},
        {"stream -1", TBytes::Packet(1).I16(1).U8(4).I32(-1), "invalid stream length"},
        {"stream 10,000,001", TBytes::Packet(1).I16(1).U8(4).I32(10000001), "stream length exceeds maximum!"},
        {"stream past the end", TBytes::Packet(1).I16(1).U8(4).I32(5).Text("abcd"), "invalid packet stream size"},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(QGNError([&] { Parse(C.Bytes); }), C.Error) << C.Name;
}

TEST(QGNPacket, ShortDataRaisesTheStreamsReadError)
{
    // A string longer than what arrived fails as a short read, before any
    // room for it is taken.
    std::vector<TBytes> Cases = {
        TBytes::Packet(1).I16(1).U8(3).I32(1000000).Text("abc"),
        TBytes::Packet(2).I16(1).U8(1),
        [] { TBytes T = TBytes::Packet(0); T.B.resize(6); return T; }(),
    };
    // The second case ends after the tag of an integer field, before its value; the third is cut
    // to six bytes, in the middle of the size field.
    for (const TBytes& T : Cases)
        EXPECT_THROW(Parse(T), EReadError);
}

TEST(QGNPacket, BuildingChecksLimitsAndIds)
{
    TQGN_Packet P;
    EXPECT_NE(P.AddInteger(32000, 1), nullptr);
    EXPECT_EQ(QGNError([&] { P.AddInteger(32001, 1); }), "invalid field id");
    EXPECT_EQ(QGNError([&] { P.AddInteger(-1, 1); }), "invalid field id");
    EXPECT_EQ(QGNError([&] { P.AddInteger(32000, 2); }), "field id already registered");
    EXPECT_EQ(P.GetInteger(32000), 1);
    EXPECT_EQ(QGNError([&] { P.AddString(1, std::string(1000001, 'x')); }), "string length exceeds maximum!");
    EXPECT_NE(P.AddString(1, std::string(1000000, 'x')), nullptr);
    TMemoryStream Big;
    // One byte over the limit. The refused field must not stay registered, so looking for id 2
    // finds nothing: null with false, an exception with true.
    Big.SetSize(10000001);
    EXPECT_EQ(QGNError([&] { P.AddStream(2, &Big); }), "stream length exceeds maximum!");
    EXPECT_EQ(P.FindField(2, false), nullptr);
    EXPECT_EQ(QGNError([&] { P.FindField(2, true); }), "field id not found");
    EXPECT_EQ(QGNError([&] { P.GetInteger(2); }), "field id not found");
}

TEST(QGNPacket, CastsAndDefaults)
{
    TMemoryStream Data;
    TQGN_Packet P;
    P.AddInteger(1, 42);
    P.AddFloat(2, 1.5);
    P.AddString(3, "12");
    P.AddString(4, "twelve");
    P.AddStream(5, &Data);
    // Casts go one way: integer 42 reads as 42.0, but float 1.5 does not read as an integer.
    // Strings are parsed, and text that is no number raises EConvertError, not EQGNException.
    EXPECT_EQ(QGNError([&] { P.GetInteger(2); }), "invalid field cast");
    EXPECT_EQ(P.GetInteger(3), 12);
    EXPECT_EQ(P.GetFloat(3), 12.0);
    EXPECT_THROW(P.GetInteger(4), EConvertError);
    EXPECT_EQ(P.GetString(1), "42");
    EXPECT_EQ(P.GetFloat(1), 42.0);
    EXPECT_EQ(P.GetString(2), "1.5");
    EXPECT_EQ(QGNError([&] { P.GetStream(1); }), "invalid field cast");
    EXPECT_EQ(QGNError([&] { P.GetString(5); }), "invalid field cast");
    EXPECT_EQ(QGNError([&] { P.GetInteger(5); }), "invalid field cast");
    EXPECT_EQ(P.GetStream(5), &Data);
    EXPECT_EQ(P.GetIntegerDef(9, -4), -4);
    EXPECT_EQ(P.GetIntegerDef(1, -4), 42);
    EXPECT_EQ(P.GetFloatDef(9, 0.25), 0.25);
    EXPECT_EQ(P.GetStringDef(9, "none"), "none");
    EXPECT_EQ(P.GetStringDef(3, "none"), "12");
}

TEST(QGNPacket, NestingDeeperThan256LevelsIsAParseError)
{
    // Root map, then Levels - 1 lists each holding the next.
    auto Nested = [](int Levels) {
        TBytes T = TBytes::Packet(1).I16(1);
        // The root is level 1 and the list after the loop is the last, so the loop adds Levels -
        // 2: for 256 that is 254 + 1 lists under the root. List items have a tag but no id.
        for (int i = 1; i < Levels - 1; ++i)
            T.U8(5).I32(1);
        T.U8(5).I32(0);
        return T;
    };
    auto P = Parse(Nested(256));
    EXPECT_NE(P->FindField(1, false), nullptr);
    EXPECT_EQ(QGNError([&] { Parse(Nested(257)); }), "netcode parse error");
    EXPECT_EQ(QGNError([&] { Parse(Nested(100000)); }), "netcode parse error");
}

TEST(QGNSubStream, ReadsItsWindowAndClampsSeeks)
{
    TMemoryStream Parent;
    Parent.WriteString("0123456789");
    TSubStream S(&Parent, 3, 4);
    EXPECT_EQ(S.GetSize(), 4);
    char Buf[8] = {};
    // The parent's position is moved away to show that the window reads from its own position,
    // which starts at byte 3 of the parent.
    Parent.SetPosition(9);
    EXPECT_EQ(S.Read(Buf, 8), 4);
    EXPECT_EQ(std::string(Buf, 4), "3456");
    EXPECT_EQ(S.Read(Buf, 8), 0);
    struct TSeek {
        int64_t Offset;
        TSeekOrigin Origin;
        int64_t Expected;
    };
    // Run in this order, since a seek from the current position builds on the one before: 2, then
    // 1 further gives 3, then -10 stops at 0. Results stay within 0 and 4.
    for (TSeek C : std::vector<TSeek>{{-5, soBeginning, 0}, {4 + 10, soBeginning, 4}, {2, soBeginning, 2},
                                      {1, soCurrent, 3}, {-10, soCurrent, 0}, {-1, soEnd, 3}, {5, soEnd, 4}})
        EXPECT_EQ(S.Seek(C.Offset, C.Origin), C.Expected) << C.Offset << " " << C.Origin;
    S.SetPosition(2);
    EXPECT_EQ(S.Read(Buf, 1), 1);
    EXPECT_EQ(Buf[0], '5');
    EXPECT_EQ(S.GetPosition(), 3);
    try {
        S.Write("x", 1);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "substream is read only");
    }
    EXPECT_THROW(S.SetSize(1), Exception);
    try {
        // 8 + 3 = 11 passes the parent's ten bytes, so the constructor itself must throw.
        TSubStream Bad(&Parent, 8, 3);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "substream exceeds parent stream!");
    }
}

TEST(QGNException, MessagesByKind)
{
    struct TCase {
        int Kind;
        int Code;
        const char* Text;
    };
    // Kinds 19 and 23 put the code in brackets behind the text, while kind 26 leaves its 5 out.
    // Kinds 0 and 37 lie outside the known ones and get the general text.
    for (TCase C : std::vector<TCase>{{1, 0, "netcode parse error"}, {19, 111, "could not connect (111)"},
                                      {23, 32, "connection lost (32)"}, {26, 5, "not connected"},
                                      {36, 0, "entry not found"}, {0, 0, "unknown netcode exception"},
                                      {37, 0, "unknown netcode exception"}}) {
        EQGNException E(static_cast<uint8_t>(C.Kind), C.Code);
        EXPECT_STREQ(E.what(), C.Text);
        EXPECT_EQ(E.GetErrorKind(), C.Kind);
        EXPECT_EQ(E.GetErrorCode(), C.Code);
    }
}
