/*
 * Checks two conversions against byte sequences written out by hand: a code point appended to a
 * string as UTF-8, and a string of CP1252 bytes turned into UTF-8. Tables pin chosen inputs, and a
 * last test sends all 256 byte values through the conversion and decodes the result itself. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/containers/Unit_UniCode.h"

namespace {

struct TCodePointCase {
    uint32_t CodePoint;
    std::string UTF8;
};

TEST(AppendUTF8, EncodesEachLengthAtItsBounds)
{
    // The values sit on both sides of each change of length: 0x7F is the last one-byte code, 0x80
    // the first of two bytes. 0x20AC splits into the bit groups 0010, 000010 and 101100, which
    // give E2 82 AC.
    const TCodePointCase cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        // Starting from "x" shows that the bytes are appended and earlier text stays.
        std::string out = "x";
        AppendUTF8(out, c.CodePoint);
        EXPECT_EQ(out, "x" + c.UTF8) << std::hex << c.CodePoint;
    }
}

struct TCP1252Case {
    const char* Name;
    std::string Bytes;
    std::string UTF8;
};

TEST(CP1252ToUTF8, ConvertsEveryByteToOneCharacter)
{
    // Literals are split after \xDF because a hex escape takes all hex digits that follow, and the
    // next letter, e, is one.
    const TCP1252Case cases[] = {
        {"empty", "", ""},
        {"ASCII unchanged", "solid part_1 \t\r\n", "solid part_1 \t\r\n"},
        {"euro and the other ends of the 0x80 row", "\x80\x9F\x8A", "\xE2\x82\xAC\xC5\xB8\xC5\xA0"},
        {"quotes and dashes", "\x93q\x94 \x96\x97", "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93\xE2\x80\x94"},
        {"trade mark and ellipsis", "\x99\x85", "\xE2\x84\xA2\xE2\x80\xA6"},
        {"undefined bytes keep their C1 code point", "\x81\x8D\x8F\x90\x9D",
         "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"Latin-1 half", "Gr\xFC\xDF" "e \xA0\xFF", "Gr\xC3\xBC\xC3\x9F" "e \xC2\xA0\xC3\xBF"},
        {"UTF-8 bytes are taken as single characters", "\xC3\xA4", "\xC3\x83\xC2\xA4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CP1252ToUTF8(c.Bytes), c.UTF8) << c.Name;
    }
}

TEST(CP1252ToUTF8, AllBytesGiveOneCharacterEach)
{
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    const std::string out = CP1252ToUTF8(all);
    // Decode again: one code point per input byte, Latin-1 above 0x9F, and
    // nothing in the 0x80 row falls back into ASCII.
    size_t i = 0;
    for (int b = 0; b < 256; ++b) {
        ASSERT_LT(i, out.size()) << b;
        const auto lead = static_cast<unsigned char>(out[i]);
        // The lead byte alone tells the length, so a wrong one would shift the decoding of all
        // later characters.
        size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ASSERT_LE(i + len, out.size()) << b;
        uint32_t cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < len; ++k) {
            const auto cont = static_cast<unsigned char>(out[i + k]);
            ASSERT_EQ(cont & 0xC0, 0x80) << b;
            cp = (cp << 6) | (cont & 0x3F);
        }
        if (b < 0x80 || b >= 0xA0) {
            EXPECT_EQ(cp, static_cast<uint32_t>(b));
        } else {
            EXPECT_GE(cp, 0x80u) << b;
        }
        i += len;
    }
    EXPECT_EQ(i, out.size());
}

} // namespace
