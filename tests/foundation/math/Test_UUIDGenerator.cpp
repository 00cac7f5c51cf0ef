/*
 * Checks that a 16-byte identifier survives conversion between its raw bytes, hex text, record and
 * stream forms. Expected bytes and texts are written out by hand, so a wrong byte order shows up
 * even where a round trip would hide it. The tests share no state; BytesOf turns an identifier
 * into a vector that can be compared and printed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/math/Unit_UUIDGenerator.h"

namespace {

std::vector<uint8_t> BytesOf(const TUUID& U)
{
    // Bytes() points at the first of 16 bytes, so the end of the range is fixed and not taken from
    // a terminator.
    return std::vector<uint8_t>(U.Bytes(), U.Bytes() + 16);
}

} // namespace

TEST(UUID, NewObjectIsAllZero)
{
    EXPECT_EQ(TUUID().GetAsString(), std::string(32, '0'));
    EXPECT_EQ(TUUID::Create().GetAsString(), std::string(32, '0'));
}

TEST(UUID, RecordFieldsAreStoredLowByteFirst)
{
    TPlatformIndependentUUID r;
    // The other fields are left alone, so the 30 zeros also require a new record to start out
    // cleared.
    r.D1 = 1;
    EXPECT_EQ(TUUID::CreateFromUUID(r).GetAsString(), "01" + std::string(30, '0'));

    // Low byte first turns 0x04030201 into 01 02 03 04 and 0x0605 into 05 06, while the eight
    // single bytes keep their order.
    TPlatformIndependentUUID full{0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};
    TUUID u = TUUID::CreateFromUUID(full);
    EXPECT_EQ(u.GetAsString(), "0102030405060708090A0B0C0D0E0F10");
    TPlatformIndependentUUID back = u.GetUUID();
    EXPECT_EQ(back.D1, 0x04030201u);
    EXPECT_EQ(back.D2, 0x0605);
    EXPECT_EQ(back.D3, 0x0807);
    EXPECT_EQ(back.D4[7], 16);
    TUUID v;
    v.SetUUID(full);
    EXPECT_TRUE(v.IsEqual(u));
}

TEST(UUID, TextForms)
{
    // Digits pair up from the left, and an odd last digit fills the low half of its byte: "ABC"
    // gives AB 0C, not AB C0.
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes; // missing ones are zero
    } cases[] = {
        {"0123456789abcdef0123456789abcdef",
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {"01234567-89ab-cdef-0123-456789abcdef",
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {"{FEDCBA98-7654-3210-FEDC-BA9876543210}",
         {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}},
        {"ABC", {0xAB, 0x0C}},
        {"", {}},
        {"DEADBEEF", {0xDE, 0xAD, 0xBE, 0xEF}},
        {"zz1 g2-x3", {0x12, 0x03}}, // everything but digits is dropped
        {std::string(32, 'f') + "0123", std::vector<uint8_t>(16, 0xFF)}, // extra digits are ignored
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> want = c.bytes;
        want.resize(16, 0);
        TUUID u;
        // Starting from FF exposes a parser that leaves the tail of a short text unwritten.
        u.SetAsString("ffffffffffffffffffffffffffffffff"); // every byte is overwritten
        u.SetAsString(c.text);
        EXPECT_EQ(BytesOf(u), want) << c.text;
        EXPECT_EQ(BytesOf(TUUID::CreateFromString(c.text)), want) << c.text;
    }
}

TEST(UUID, TextRoundTrip)
{
    TUUID u = TUUID::CreateFromString("01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(u.GetAsString(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(TUUID::CreateFromString("0123456789abcdef0123456789abcdef").GetAsString(),
              "0123456789ABCDEF0123456789ABCDEF");
    for (int i = 0; i < 20; ++i) {
        TUUID n = TUUID::CreateNew();
        const std::string s = n.GetAsString();
        ASSERT_EQ(s.size(), 32u);
        EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF"), std::string::npos) << s;
        EXPECT_TRUE(TUUID::CreateFromString(s).IsEqual(n));
    }
}

TEST(UUID, CopiesCompareEqualAndNewOnesDiffer)
{
    TUUID a = TUUID::CreateNew();
    TUUID b = TUUID::CreateCopy(a);
    TUUID c = TUUID::CreateCopy(b);
    EXPECT_TRUE(b.IsEqual(a));
    EXPECT_TRUE(c.IsEqual(a));
    TUUID d;
    EXPECT_FALSE(d.IsEqual(a));
    d.Assign(a);
    EXPECT_TRUE(d.IsEqual(a));

    // A set drops duplicates, so its size equals the number of calls only if no two identifiers
    // were equal.
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        seen.insert(TUUID::CreateNew().GetAsString());
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(seen.count(std::string(32, '0')), 0u);
}

TEST(UUID, StreamRoundTripAndShortStream)
{
    TMemoryStream s;
    s.WriteString("head");
    TUUID a = TUUID::CreateFromString("0102030405060708090A0B0C0D0E0F10");
    a.SaveToStream(s);
    EXPECT_EQ(s.GetSize(), 20);
    EXPECT_EQ(s.DataString().substr(4), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10", 16));
    // Writing left the position at the end, so go back to just behind the four bytes of "head".
    s.SetPosition(4);
    EXPECT_TRUE(TUUID::CreateFromStream(s).IsEqual(a));
    EXPECT_EQ(s.GetPosition(), 20);

    // Ten bytes where sixteen belong: the read error, not a half-zero id.
    TMemoryStream shortStream;
    shortStream.WriteString("0123456789");
    shortStream.SetPosition(0);
    try {
        TUUID::CreateFromStream(shortStream);
        ADD_FAILURE() << "short stream accepted";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
}
