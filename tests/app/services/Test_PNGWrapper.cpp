// PNG pictures: decoding and encoding through libpng, real files of the
// installed system, tinting, drawing, and the named picture list.

#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "app/services/Unit_BuiltInResources.h"
#include "app/services/Unit_PNGWrapper.h"

namespace {

// Builds a repeatable test picture. Each channel is an 8-bit value times 257, which spreads 0 to
// 255 exactly over 0 to 65535, so saving at depth 8 loses nothing. Without alpha each pixel is
// fully opaque, the value a decoded picture must show as well.
std::unique_ptr<TPNGWrapper> Picture(int32_t W, int32_t H, int32_t Depth, bool Alpha)
{
    auto P = std::make_unique<TPNGWrapper>();
    P->GetImage().SetSize(W, H, Depth, Alpha);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint16_t R = static_cast<uint16_t>((x * 37 + y * 11) % 256 * 257);
            uint16_t G = static_cast<uint16_t>((x * 5 + y * 91) % 256 * 257);
            uint16_t B = static_cast<uint16_t>((x + y) % 256 * 257);
            uint16_t A = Alpha ? static_cast<uint16_t>((x * y) % 256 * 257) : 65535;
            // At depth 16 the low byte must differ from the high one, or a codec that kept only 8
            // bits would pass unnoticed. At x = 1, y = 0 red goes from 0x2525 to 0x2526.
            if (Depth == 16) {
                R = static_cast<uint16_t>(R ^ (x * 3));
                A = Alpha ? static_cast<uint16_t>(A ^ y) : 65535;
            }
            P->GetImage().SetPixel(x, y, {R, G, B, A});
        }
    return P;
}

std::vector<uint8_t> Encode(const TPNGWrapper& P)
{
    TMemoryStream S;
    P.SaveToStream(S);
    return S.Data();
}

std::unique_ptr<TPNGWrapper> Decode(const std::vector<uint8_t>& Bytes)
{
    TMemoryStream S;
    S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    // Writing leaves the position at the end, so without this step the decoder would find no
    // bytes.
    S.SetPosition(0);
    auto P = std::make_unique<TPNGWrapper>();
    P->LoadFromStream(S);
    return P;
}

// Compares size and pixels only; bit depth and the alpha setting have to be checked separately.
// The size test comes first because 2 x 3 and 3 x 2 have equally many pixels, and because the loop
// indexes B by the length of A.
bool SamePixels(const TPNGImage& A, const TPNGImage& B)
{
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight())
        return false;
    for (size_t i = 0; i < A.Pixels().size(); ++i) {
        const TPNGPixel &P = A.Pixels()[i], &Q = B.Pixels()[i];
        if (P.R != Q.R || P.G != Q.G || P.B != Q.B || P.A != Q.A)
            return false;
    }
    return true;
}

// Returns the error text, or "(decoded)" when nothing was raised, so comparing for inequality with
// that word means refused for whatever reason. Just EPNGError is caught: an exception of another
// type escapes and fails the test.
std::string DecodeError(const std::vector<uint8_t>& Bytes)
{
    try {
        Decode(Bytes);
    } catch (const EPNGError& E) {
        return E.what();
    }
    return "(decoded)";
}

// A chunk with its length and CRC.
void PutChunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data)
{
    // PNG stores its numbers with the highest byte first, so 4000 is written as 00 00 0F A0.
    auto Be32 = [&](uint32_t V) {
        for (int i = 3; i >= 0; --i)
            Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
    };
    Be32(static_cast<uint32_t>(Data.size()));
    // The CRC covers the type and the data but not the length, so its start is marked after the
    // length is written.
    size_t Start = Out.size();
    Out.insert(Out.end(), Type, Type + 4);
    Out.insert(Out.end(), Data.begin(), Data.end());
    Be32(static_cast<uint32_t>(crc32(0, Out.data() + Start, static_cast<uInt>(Out.size() - Start))));
}

} // namespace

TEST(PNGWrapper, EncodedPicturesDecodeToTheSamePixels)
{
    struct Case {
        int32_t W, H, Depth;
        bool Alpha;
    } Cases[] = {{1, 1, 8, false}, {7, 3, 8, true}, {40, 25, 8, false}, {13, 9, 16, true}, {5, 17, 16, false}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.W << "x" << C.H << " depth " << C.Depth << " alpha " << C.Alpha);
        std::unique_ptr<TPNGWrapper> PP = Picture(C.W, C.H, C.Depth, C.Alpha);
        TPNGWrapper& P = *PP;
        std::vector<uint8_t> Bytes = Encode(P);
        ASSERT_GT(Bytes.size(), 8u);
        // Byte 0 of the signature is not a letter; the name follows in bytes 1 to 3.
        EXPECT_EQ(std::string(Bytes.begin() + 1, Bytes.begin() + 4), "PNG");
        // The offset is 8 signature bytes, 4 of length, 4 of type, 4 of width and 4 of height,
        // which makes 24; the colour type comes right after it.
        EXPECT_EQ(Bytes[24], C.Depth);          // IHDR bit depth
        EXPECT_EQ(Bytes[25], C.Alpha ? 6 : 2);  // RGBA or RGB
        std::unique_ptr<TPNGWrapper> QP = Decode(Bytes);
        TPNGWrapper& Q = *QP;
        EXPECT_EQ(Q.GetWidth(), C.W);
        EXPECT_EQ(Q.GetHeight(), C.H);
        // SamePixels does not look at these two, and a picture saved at the wrong depth could
        // still have equal pixels.
        EXPECT_EQ(Q.GetImage().BitDepth(), C.Depth);
        EXPECT_EQ(Q.GetImage().HasAlpha(), C.Alpha);
        EXPECT_TRUE(SamePixels(P.GetImage(), Q.GetImage()));
    }
}

TEST(PNGWrapper, StreamIsLeftAfterThePicture)
{
    std::vector<uint8_t> Bytes = Encode(*Picture(3, 3, 8, true));
    TMemoryStream S;
    S.WriteString("ab");
    S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    S.WriteString("tail");
    // The picture starts at offset 2 and has four more bytes behind it. Loading must begin at the
    // current position and stop right after the picture, so that a caller can read on from there.
    S.SetPosition(2);
    TPNGWrapper P;
    P.LoadFromStream(S);
    EXPECT_EQ(S.GetPosition(), static_cast<int64_t>(2 + Bytes.size()));
}

TEST(PNGWrapper, BrokenDataRaisesAndKeepsThePicture)
{
    std::vector<uint8_t> Good = Encode(*Picture(20, 20, 8, true));
    EXPECT_EQ(DecodeError({'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', 0, 0, 0}), "Not a PNG file");
    // The signature and header of the half file are intact, so the failure comes later, when the
    // data runs out.
    EXPECT_NE(DecodeError(std::vector<uint8_t>(Good.begin(), Good.begin() + Good.size() / 2)), "(decoded)");
    EXPECT_NE(DecodeError({}), "(decoded)");

    // A header that claims a huge picture is refused before pixel memory is taken.
    std::vector<uint8_t> Huge(Good.begin(), Good.begin() + 8);
    // Both sides are 0xFFFF = 65535, over four thousand million pixels. PutChunk supplies a
    // correct CRC, so the refusal has to come from the size and not from a damaged chunk.
    PutChunk(Huge, "IHDR", {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 8, 6, 0, 0, 0});
    // The original signature and header take 33 bytes: 8, then 4 + 4 + 13 + 4 for IHDR. Copying
    // from there keeps the rest of the good file.
    Huge.insert(Huge.end(), Good.begin() + 33, Good.end());
    EXPECT_NE(DecodeError(Huge), "(decoded)");
    std::vector<uint8_t> Wide(Good.begin(), Good.begin() + 8);
    // 0x00100000 is 1048576 pixels wide and one high: the pixel count is modest, but the width is
    // past libpng's default limit of 1000000.
    PutChunk(Wide, "IHDR", {0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 8, 6, 0, 0, 0});
    Wide.insert(Wide.end(), Good.begin() + 33, Good.end());
    EXPECT_NE(DecodeError(Wide), "(decoded)");

    std::unique_ptr<TPNGWrapper> PP = Picture(4, 4, 8, false);
    TPNGWrapper& P = *PP;
    TMemoryStream Bad;
    Bad.WriteString("garbage data here");
    Bad.SetPosition(0);
    // P already holds a picture, and a failed load must leave it in place, which the width of 4
    // shows.
    EXPECT_THROW(P.LoadFromStream(Bad), EPNGError);
    EXPECT_EQ(P.GetWidth(), 4);

    TPNGWrapper Empty;
    TMemoryStream Out;
    EXPECT_TRUE(Empty.IsEmpty());
    try {
        Empty.SaveToStream(Out);
        // Reached only if saving did not raise. The try block is used instead of EXPECT_THROW
        // because the text is checked too.
        FAIL();
    } catch (const EPNGError& E) {
        EXPECT_STREQ(E.what(), "Cannot save an empty PNG image");
    }
}

TEST(PNGWrapper, AHeaderClaimingMorePixelsThanTheDataCanHoldIsRefusedAtTheHeader)
{
    // 4000 x 4000 pixels (64 MB as read) behind a header, with the few
    // hundred bytes of a 20 x 20 picture after it: even zlib's best ratio
    // cannot make that many pixels of them, so reading stops at the header,
    // before any pixel memory is taken.
    std::vector<uint8_t> Good = Encode(*Picture(20, 20, 8, true));
    std::vector<uint8_t> Claim(Good.begin(), Good.begin() + 8);
    // 0x0FA0 is 4000, for width and height alike.
    PutChunk(Claim, "IHDR", {0x00, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x0F, 0xA0, 8, 6, 0, 0, 0});
    const size_t HeaderEnd = Claim.size();
    Claim.insert(Claim.end(), Good.begin() + 33, Good.end());
    TMemoryStream S;
    S.WriteBuffer(Claim.data(), static_cast<int64_t>(Claim.size()));
    S.SetPosition(0);
    TPNGImage Img;
    try {
        Img.LoadFromStream(S);
        FAIL() << "decoded";
    } catch (const EPNGError& E) {
        EXPECT_STREQ(E.what(), "Read Error: the PNG data ends early");
    }
    // The extra 8 bytes allow for the length and type of the next chunk, which have to be read to
    // see that the header part is over.
    EXPECT_LE(S.GetPosition(), static_cast<int64_t>(HeaderEnd) + 8) << "the pixel data was read";
    EXPECT_TRUE(Img.IsEmpty());
    // The same header with the data a 4000 x 4000 picture of one colour
    // deflates to is read in full.
    TPNGWrapper Big;
    // This is the opposite limit: about 64 million raw bytes at zlib's best ratio, near 1032 to 1,
    // come to some 62000 bytes. A stricter size check at the header would refuse this valid
    // picture.
    Big.GetImage().SetSize(4000, 4000, 8, true);
    const std::vector<uint8_t> BigBytes = Encode(Big);
    EXPECT_LT(BigBytes.size(), 200000u);
    EXPECT_EQ(Decode(BigBytes)->GetWidth(), 4000);
}

TEST(PNGWrapper, TextAndProfileChunksAreSkippedWhateverLengthTheyClaim)
{
    // Real text and profile chunks change nothing.
    std::unique_ptr<TPNGWrapper> P = Picture(20, 20, 8, true);
    const std::vector<uint8_t> Good = Encode(*P);
    // The added chunks go straight after the 33 bytes of signature and header, as a colour profile
    // has to come before the pixel data.
    std::vector<uint8_t> WithText(Good.begin(), Good.begin() + 33);
    const std::string Text = "Comment\0made by hand";
    PutChunk(WithText, "tEXt", std::vector<uint8_t>(Text.begin(), Text.end()));
    // The profile is named p, and its last three bytes are no zlib stream, so the picture decodes
    // only if a bad profile does not stop the reading.
    PutChunk(WithText, "iCCP", {'p', 0, 0, 1, 2, 3});
    WithText.insert(WithText.end(), Good.begin() + 33, Good.end());
    EXPECT_TRUE(SamePixels(Decode(WithText)->GetImage(), P->GetImage()));
    // A text chunk that claims 1.8 GB in a file of 629 bytes: the picture
    // ends early, and no memory is taken for the claim (the test suite
    // also runs this input with allocations above 1 GB refused).
    std::ifstream In(QV_TEST_DATA_DIR "/fuzz/PNGImage/chunk-length-of-gigabytes.png", std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function.
    const std::vector<uint8_t> Claim((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    // A file that could not be opened would give 0 bytes and a misleading error below, so the test
    // stops here instead.
    ASSERT_EQ(Claim.size(), 629u);
    EXPECT_EQ(DecodeError(Claim), "Read Error: the PNG data ends early");
}

TEST(PNGWrapper, TintMapsBrightnessToTheColour)
{
    // The brightness is the mean of the three channels, and each result is that mean times the
    // colour byte over 255. Pure red gives 65535 / 3 = 21845. For 0x804020 the low byte 0x20 is
    // red, so white becomes 32 * 257 = 8224 there.
    struct Case {
        TPNGPixel In;
        uint32_t Color; // red lowest byte
        TPNGPixel Out;
    } Cases[] = {
        {{65535, 65535, 65535, 65535}, 0x0000FF, {65535, 0, 0, 65535}},    // white becomes the colour
        {{65535, 65535, 65535, 1234}, 0x0000FF, {65535, 0, 0, 1234}},      // alpha kept
        {{32896, 32896, 32896, 65535}, 0x0000FF, {32896, 0, 0, 65535}},    // mid-grey
        {{0, 0, 0, 65535}, 0x0000FF, {0, 0, 0, 65535}},                    // black stays
        {{65535, 65535, 65535, 65535}, 0x804020, {8224, 16448, 32896, 65535}},
        {{65535, 0, 0, 40000}, 0x00FF00, {0, 21845, 0, 40000}},            // a third of the brightness
        {{65535, 65535, 65535, 65535}, 0x000000, {0, 0, 0, 65535}},
    };
    for (const Case& C : Cases) {
        TPNGWrapper P;
        P.GetImage().SetSize(1, 1);
        P.GetImage().SetPixel(0, 0, C.In);
        P.Tint(C.Color);
        TPNGPixel Got = P.GetImage().GetPixel(0, 0);
        EXPECT_EQ(std::make_tuple(Got.R, Got.G, Got.B, Got.A), std::make_tuple(C.Out.R, C.Out.G, C.Out.B, C.Out.A))
            << std::hex << C.Color << " on " << std::dec << C.In.R << "," << C.In.G << "," << C.In.B;
    }
    // White leaves every pixel as it was, semi-transparent ones included.
    std::unique_ptr<TPNGWrapper> PP = Picture(9, 9, 16, true);
    TPNGWrapper& P = *PP;
    TPNGWrapper Copy;
    Copy.Assign(P);
    // White is a case of its own: by the usual mapping a pure red pixel would turn into grey
    // 21845, while here the colours must stay.
    P.Tint(0xFFFFFF);
    EXPECT_TRUE(SamePixels(P.GetImage(), Copy.GetImage()));
    P.Tint(0x01FFFFFF); // only the three colour bytes count
    EXPECT_TRUE(SamePixels(P.GetImage(), Copy.GetImage()));
}

TEST(PNGWrapper, TintedWhiteIconIsTheColourAfterSaving)
{
    TPNGWrapper P;
    P.GetImage().SetSize(2, 2, 8, true);
    // The left column is fully transparent and the right one opaque, so both ends of the alpha
    // range go through tinting and saving.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            P.GetImage().SetPixel(x, y, {65535, 65535, 65535, static_cast<uint16_t>(x ? 65535 : 0)});
    P.Tint(0x3366CC);
    std::unique_ptr<TPNGWrapper> QP = Decode(Encode(P));
    TPNGWrapper& Q = *QP;
    TPNGPixel Px = Q.GetImage().GetPixel(1, 0);
    // The colour's low byte 0xCC is red. Times 257 it fits depth 8 exactly, so no tolerance is
    // needed after the round trip.
    EXPECT_EQ(Px.R, 0xCC * 257);
    EXPECT_EQ(Px.G, 0x66 * 257);
    EXPECT_EQ(Px.B, 0x33 * 257);
    EXPECT_EQ(Q.GetImage().GetPixel(0, 1).A, 0);
}

TEST(PNGWrapper, DrawingBlendsByTransparencyAndClips)
{
    TRGBImage Canvas(4, 3);
    for (auto& B : Canvas.Pixels())
        B = 100;
    TPNGWrapper P;
    P.GetImage().SetSize(2, 2);
    P.GetImage().SetPixel(0, 0, {65535, 0, 0, 65535});  // opaque red
    P.GetImage().SetPixel(1, 0, {65535, 65535, 65535, 0}); // transparent
    P.GetImage().SetPixel(0, 1, {0, 0, 65535, 32768});  // half blue
    P.GetImage().SetPixel(1, 1, {0, 65535, 0, 65535});  // opaque green
    // Column 3 is the last of the canvas, so source column 0 lands on it in rows 1 and 2 and
    // source column 1 is cut off.
    P.DrawOn(Canvas, 3, 1); // only the left column fits
    auto At = [&](int x, int y) {
        const uint8_t* p = Canvas.Pixel(x, y);
        return std::make_tuple(int(p[0]), int(p[1]), int(p[2]));
    };
    EXPECT_EQ(At(3, 1), std::make_tuple(255, 0, 0));
    // Alpha 32768 is just over half: red and green fall from 100 to 50, and blue becomes 100 + 155
    // * 0.50001 = 177.501, rounded to 178.
    EXPECT_EQ(At(3, 2), std::make_tuple(50, 50, 178));
    EXPECT_EQ(At(2, 1), std::make_tuple(100, 100, 100));
    P.DrawOn(Canvas, -1, -1); // only the bottom right pixel lands, at (0, 0)
    EXPECT_EQ(At(0, 0), std::make_tuple(0, 255, 0));
    EXPECT_EQ(At(1, 0), std::make_tuple(100, 100, 100));
    // Both of these lie wholly outside the canvas, one past the right and bottom edges and one
    // past the left, and must return without touching a pixel.
    P.DrawOn(Canvas, 10, 10);
    P.DrawOn(Canvas, -5, 0);

    // Twice the size: every source pixel covers two by two.
    TRGBImage Big(4, 4);
    P.StretchDrawOn(Big, {0, 0, 4, 4});
    // Target (1, 1) still belongs to source (0, 0), the red pixel, while (3, 3) belongs to the
    // green source (1, 1).
    EXPECT_EQ(std::make_tuple(int(Big.Pixel(1, 1)[0]), int(Big.Pixel(1, 1)[1])), std::make_tuple(255, 0));
    EXPECT_EQ(int(Big.Pixel(3, 3)[1]), 255);
    EXPECT_EQ(int(Big.Pixel(3, 0)[0]), 0); // transparent over black
    // Left and right are both 2, so the width is zero and the scaling must not divide by it.
    P.StretchDrawOn(Big, {2, 2, 2, 9});      // empty rectangle
    // The target is 200 x 200 around a 4 x 4 canvas, so clipping has to limit the drawing on all
    // four sides.
    P.StretchDrawOn(Big, {-100, -100, 100, 100});
}

TEST(PNGWrapper, AssignFromAndToRGBPictures)
{
    TRGBImage Src(3, 2);
    for (size_t i = 0; i < Src.Pixels().size(); ++i)
        Src.Pixels()[i] = static_cast<uint8_t>(i * 13);
    TPNGWrapper P;
    P.AssignFrom(Src);
    EXPECT_EQ(P.GetWidth(), 3);
    EXPECT_FALSE(P.GetImage().HasAlpha());
    // Pixel (1, 0) starts at byte 3, so its green is byte 4 with the value 52, widened to 16 bits
    // by 257.
    EXPECT_EQ(P.GetImage().GetPixel(1, 0).G, 4 * 13 * 257);
    std::unique_ptr<TPNGWrapper> QP = Decode(Encode(P));
    TPNGWrapper& Q = *QP;
    TRGBImage Back;
    Q.AssignTo(Back);
    // Widening by 257, saving at depth 8 and narrowing again must give back the very same bytes.
    EXPECT_EQ(Back.Pixels(), Src.Pixels());
    Q.Clear();
    EXPECT_TRUE(Q.IsEmpty());
}

TEST(PNGWrapper, FilesAndBuiltInPictures)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("qvpng" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    std::string Name = (Dir / "picture.png").string();
    std::unique_ptr<TPNGWrapper> PP = Picture(11, 7, 8, true);
    TPNGWrapper& P = *PP;
    P.SaveToFile(Name);
    TPNGWrapper Q;
    Q.LoadFromFile(Name);
    EXPECT_TRUE(SamePixels(P.GetImage(), Q.GetImage()));
    EXPECT_THROW(Q.LoadFromFile((Dir / "missing.png").string()), EFOpenError);
    TPNGWrapper Empty;
    EXPECT_THROW(Empty.SaveToFile((Dir / "empty.png").string()), EPNGError);
    // The empty picture must be refused before the target is created, so that no useless file is
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(Dir / "empty.png"));
    std::filesystem::remove_all(Dir);

    try {
        TPNGWrapper::CreateFromResource("NO_SUCH_PICTURE");
        FAIL();
    } catch (const EResNotFound& E) {
        EXPECT_STREQ(E.what(), "Resource NO_SUCH_PICTURE not found");
    }
    TPNGWrapperList L;
    // The lookup fails before anything is added, so the list stays at 0 entries.
    EXPECT_THROW(L.AddFromResource("NO_SUCH_PICTURE"), EResNotFound);
    EXPECT_EQ(L.Count(), 0);
}

TEST(PNGWrapperList, NamesIgnoreCaseAndReplace)
{
    TPNGWrapperList L;
    // The widths 2 and 5 differ so that the test can tell which picture the list holds.
    std::vector<uint8_t> A = Encode(*Picture(2, 2, 8, false)), B = Encode(*Picture(5, 1, 8, true));
    TMemoryStream SA, SB;
    SA.WriteBuffer(A.data(), static_cast<int64_t>(A.size()));
    SA.SetPosition(0);
    SB.WriteBuffer(B.data(), static_cast<int64_t>(B.size()));
    SB.SetPosition(0);
    TPNGWrapper* First = L.AddFromStream("Logo", SA);
    EXPECT_EQ(L.GetImage("LOGO"), First);
    EXPECT_EQ(L.GetImage("logo"), First);
    EXPECT_EQ(L.GetImage("other"), nullptr);
    // The name differs only in case, so this replaces the entry instead of adding one. First is
    // not used again from here on.
    TPNGWrapper* Second = L.AddFromStream("LOGO", SB);
    EXPECT_EQ(L.Count(), 1);
    EXPECT_EQ(L.GetImage("Logo"), Second);
    EXPECT_EQ(Second->GetWidth(), 5);

    TMemoryStream Bad;
    Bad.WriteString("not a png at all");
    Bad.SetPosition(0);
    // Decoding has to succeed before the old entry is given up: after this failure the name still
    // leads to Second.
    EXPECT_THROW(L.AddFromStream("logo", Bad), EPNGError);
    EXPECT_EQ(L.GetImage("logo"), Second);
    // Bad is not rewound, so this reads on from where the last failure left it; it must raise
    // again and leave no entry for the new name.
    EXPECT_THROW(L.AddFromStream("new", Bad), EPNGError);
    EXPECT_EQ(L.GetImage("new"), nullptr);
    EXPECT_EQ(L.Count(), 1);
}

// Pictures shipped by installed packages: one of every kind found (bit
// depth, colour type, interlacing), decoded here and by libpng's simplified
// reader, which must agree, then written and read back unchanged.
TEST(PNGWrapperSystemFiles, DecodeLikeLibpngAndRoundTrip)
{
    // The key is bit depth, colour type and interlacing. emplace keeps the first file found for a
    // key, so the slow comparison below runs once per kind however many files there are.
    std::map<std::tuple<int, int, int>, std::string> Kinds;
    size_t Seen = 0;
    for (const char* Root : {"/usr/share/icons", "/usr/share/pixmaps", "/usr/share/doc", "/usr/share/cmake-3.25"}) {
        std::error_code Ec;
        // With an error code a folder that does not exist only ends the loop for that root; the
        // form without it would throw.
        std::filesystem::recursive_directory_iterator It(Root, std::filesystem::directory_options::skip_permission_denied,
                                                         Ec),
            End;
        // Seen counts folders and other files too and runs on over all roots, which bounds the
        // whole search.
        for (; !Ec && It != End && Seen < 30000; It.increment(Ec), ++Seen) {
            if (It->path().extension() != ".png" || !It->is_regular_file(Ec))
                continue;
            std::ifstream F(It->path(), std::ios::binary);
            // 29 bytes reach to the end of the header data: 8 + 4 + 4 + 13. The last one, at 28,
            // is the interlace method.
            unsigned char H[29] = {};
            if (!F.read(reinterpret_cast<char*>(H), sizeof(H)) || std::memcmp(H + 1, "PNG", 3) != 0 ||
                std::memcmp(H + 12, "IHDR", 4) != 0)
                continue;
            Kinds.emplace(std::make_tuple(int(H[24]), int(H[25]), int(H[28])), It->path().string());
        }
    }
    if (Kinds.empty())
        GTEST_SKIP() << "no PNG files installed";
    RecordProperty("kinds", static_cast<int>(Kinds.size()));
    for (const auto& [Kind, File] : Kinds) {
        SCOPED_TRACE(File);
        TPNGWrapper P;
        ASSERT_NO_THROW(P.LoadFromFile(File));

        png_image Img;
        std::memset(&Img, 0, sizeof(Img));
        // libpng needs the structure zeroed and its version set before the first call.
        Img.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&Img, File.c_str()));
        // The format must be chosen between starting and finishing the read, and before
        // PNG_IMAGE_SIZE, which depends on it: 8 bytes a pixel for linear 16-bit channels, 4 for
        // RGBA.
        Img.format = PNG_FORMAT_LINEAR_RGB_ALPHA; // 16-bit channels, linear
        const bool Linear = std::get<0>(Kind) == 16;
        if (!Linear)
            Img.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> Buf(PNG_IMAGE_SIZE(Img));
        ASSERT_TRUE(png_image_finish_read(&Img, nullptr, Buf.data(), 0, nullptr));
        ASSERT_EQ(P.GetWidth(), static_cast<int32_t>(Img.width));
        ASSERT_EQ(P.GetHeight(), static_cast<int32_t>(Img.height));
        // The linear values of 16-bit files are on another scale than the stored ones, so for
        // those only the size is compared with libpng.
        if (!Linear) {
            // Differences are counted and checked once, so a wrong picture gives one failure and
            // not one per pixel.
            size_t Diff = 0;
            for (size_t i = 0; i < P.GetImage().Pixels().size(); ++i) {
                const TPNGPixel& Px = P.GetImage().Pixels()[i];
                const uint8_t* Q = Buf.data() + i * 4;
                // The simplified reader premultiplies nothing for RGBA but
                // leaves colour of fully transparent pixels undefined.
                if (Q[3] == 0 && Px.A == 0)
                    continue;
                if (Px.R != Q[0] * 257 || Px.G != Q[1] * 257 || Px.B != Q[2] * 257 || Px.A != Q[3] * 257)
                    ++Diff;
            }
            EXPECT_EQ(Diff, 0u);
        }

        // This runs for 16-bit files as well, so each kind has to survive a save at the depth it
        // was loaded with.
        std::unique_ptr<TPNGWrapper> QP = Decode(Encode(P));
        EXPECT_TRUE(SamePixels(P.GetImage(), QP->GetImage()));
    }
}
