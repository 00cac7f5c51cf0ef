#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <jpeglib.h>

#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_JPEGWrapper.h"

namespace fs = std::filesystem;

namespace {

// Smooth ramps in all three channels: JPEG keeps them close, so a large
// difference means a decoding fault (channels, rows, strides), not loss.
TRGBImage Sample(int32_t w, int32_t h)
{
    TRGBImage img(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = img.Pixel(x, y);
            p[0] = static_cast<uint8_t>(255 * x / (w - 1));
            p[1] = static_cast<uint8_t>(255 * y / (h - 1));
            p[2] = static_cast<uint8_t>(255 * (x + y) / (w + h - 2));
        }
    }
    return img;
}

struct TDiff {
    double mean;
    int max;
};

TDiff Difference(const TRGBImage& a, const TRGBImage& b)
{
    double sum = 0;
    int mx = 0;
    for (size_t i = 0; i < a.Pixels().size(); ++i) {
        int d = std::abs(int(a.Pixels()[i]) - int(b.Pixels()[i]));
        sum += d;
        mx = std::max(mx, d);
    }
    return {sum / static_cast<double>(a.Pixels().size()), mx};
}

// Encodes raw samples with libjpeg directly, for the colour spaces the
// image itself never writes (grey, CMYK with the Adobe marker).
std::vector<uint8_t> EncodeRaw(int w, int h, int comps, J_COLOR_SPACE space, const std::vector<uint8_t>& samples)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = comps;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + c.next_scanline * static_cast<size_t>(w * comps));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    std::free(mem);
    return out;
}

TMemoryStream StreamOf(const std::vector<uint8_t>& bytes)
{
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    return s;
}

std::vector<uint8_t> Encoded(const TRGBImage& img, int32_t quality = 75)
{
    TJPEGImage j;
    j.Assign(img);
    j.CompressionQuality = quality;
    TMemoryStream s;
    j.SaveToStream(s);
    return s.Data();
}

} // namespace

TEST(JPEGWrapper, StreamRoundTripWithinTolerance)
{
    const TRGBImage img = Sample(40, 24);
    struct Case {
        int32_t quality;
        double meanLimit;
    } cases[] = {{75, 3.0}, {95, 1.5}, {100, 1.0}};
    size_t previousSize = 0;
    for (const auto& c : cases) {
        auto bytes = Encoded(img, c.quality);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
        EXPECT_GT(bytes.size(), previousSize) << "higher quality should cost bytes";
        previousSize = bytes.size();
        TMemoryStream s = StreamOf(bytes);
        TJPEGWrapper w;
        EXPECT_TRUE(w.IsEmpty());
        w.LoadFromStream(s);
        ASSERT_EQ(w.GetWidth(), 40);
        ASSERT_EQ(w.GetHeight(), 24);
        EXPECT_FALSE(w.IsEmpty());
        TDiff d = Difference(img, w.GetImage());
        EXPECT_LT(d.mean, c.meanLimit) << c.quality;
        EXPECT_LT(d.max, 40) << c.quality;
    }
    EXPECT_EQ(TJPEGImage().CompressionQuality, 75);
}

TEST(JPEGWrapper, FileRoundTripByUtf8Name)
{
    std::string templ = (fs::temp_directory_path() / "qvjpegXXXXXX").string();
    const std::string dir = ::mkdtemp(templ.data());
    const std::string name = dir + "/Logo \xC3\xA4\xE2\x9C\x93.jpg";
    TJPEGWrapper a;
    a.Assign(Sample(17, 9));
    a.SaveToFile(name);
    ASSERT_TRUE(UniCodeFileExists(name));
    TJPEGWrapper b;
    b.LoadFromFile(name);
    EXPECT_EQ(b.GetWidth(), 17);
    EXPECT_EQ(b.GetHeight(), 9);
    EXPECT_LT(Difference(a.GetImage(), b.GetImage()).mean, 4.0);

    // An empty picture is refused before the file is touched.
    TJPEGWrapper empty;
    try {
        empty.SaveToFile(name);
        ADD_FAILURE() << "empty image saved";
    } catch (const EJPEGError& e) {
        EXPECT_STREQ(e.what(), "Cannot save an empty JPEG image");
    }
    b.LoadFromFile(name);
    EXPECT_EQ(b.GetWidth(), 17);

    const std::string missing = dir + "/missing.jpg";
    try {
        b.LoadFromFile(missing);
        ADD_FAILURE() << "missing file loaded";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + missing + "\"");
    }
    fs::remove_all(dir);
}

TEST(JPEGWrapper, LeavesTheStreamAfterTheJPEG)
{
    auto bytes = Encoded(Sample(64, 64));
    TMemoryStream s;
    s.WriteString("lead");
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.WriteString("TAIL");
    s.SetPosition(4);
    TJPEGImage j;
    j.LoadFromStream(s);
    EXPECT_EQ(j.GetWidth(), 64);
    EXPECT_EQ(s.GetPosition(), 4 + static_cast<int64_t>(bytes.size()));
}

TEST(JPEGWrapper, BadDataRaises)
{
    auto good = Encoded(Sample(32, 32));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
    };
    for (const auto& c : cases) {
        TMemoryStream s = StreamOf(c.bytes);
        TJPEGImage j;
        j.Assign(Sample(3, 3));
        EXPECT_THROW(j.LoadFromStream(s), EJPEGError) << c.what;
        EXPECT_TRUE(j.IsEmpty()) << c.what;
    }

    // A header that claims 60000 x 60000 pixels: refused, nothing allocated.
    auto huge = good;
    bool patched = false;
    for (size_t i = 0; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && (huge[i + 1] == 0xC0 || huge[i + 1] == 0xC2)) {
            huge[i + 5] = 0xEA;
            huge[i + 6] = 0x60;
            huge[i + 7] = 0xEA;
            huge[i + 8] = 0x60;
            patched = true;
            break;
        }
    }
    ASSERT_TRUE(patched);
    TMemoryStream s = StreamOf(huge);
    TJPEGImage j;
    try {
        j.LoadFromStream(s);
        ADD_FAILURE() << "huge image accepted";
    } catch (const EJPEGError& e) {
        EXPECT_STREQ(e.what(), "JPEG image too large");
    }
}

TEST(JPEGWrapper, GreyAndCMYKBecomeRGB)
{
    const int w = 16, h = 8;
    std::vector<uint8_t> grey(static_cast<size_t>(w * h));
    for (int i = 0; i < w * h; ++i) {
        grey[static_cast<size_t>(i)] = static_cast<uint8_t>(i % w * 16);
    }
    TMemoryStream gs = StreamOf(EncodeRaw(w, h, 1, JCS_GRAYSCALE, grey));
    TJPEGImage g;
    g.LoadFromStream(gs);
    ASSERT_EQ(g.GetWidth(), w);
    const uint8_t* p = g.Pixel(10, 3);
    EXPECT_NEAR(p[0], 160, 4);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);

    // Left half red ink (magenta + yellow), right half no ink, written as
    // Adobe's inverted CMYK.
    std::vector<uint8_t> cmyk(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* q = cmyk.data() + (y * w + x) * 4;
            const bool red = x < w / 2;
            q[0] = 255;
            q[1] = red ? 0 : 255;
            q[2] = red ? 0 : 255;
            q[3] = 255;
        }
    }
    TMemoryStream cs = StreamOf(EncodeRaw(w, h, 4, JCS_CMYK, cmyk));
    TJPEGImage c;
    c.LoadFromStream(cs);
    const uint8_t* r = c.Pixel(2, 4);
    const uint8_t* white = c.Pixel(13, 4);
    EXPECT_GT(r[0], 230);
    EXPECT_LT(r[1], 25);
    EXPECT_LT(r[2], 25);
    EXPECT_GT(white[0], 230);
    EXPECT_GT(white[1], 230);
    EXPECT_GT(white[2], 230);
}

TEST(JPEGWrapper, DrawAssignAndTheOwnedImage)
{
    TRGBImage src(4, 3);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            src.Pixel(x, y)[0] = static_cast<uint8_t>(10 * y + x + 1);
        }
    }
    TJPEGWrapper w;
    TJPEGImage* owned = &w.GetImage();
    w.Assign(src);
    EXPECT_EQ(&w.GetImage(), owned);
    EXPECT_EQ(owned->Pixels(), src.Pixels());

    TRGBImage canvas(5, 5);
    w.Draw(canvas, 3, -1); // only columns 0..1 of rows 1..2 land
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            uint8_t want = 0;
            if (x >= 3 && y <= 1) {
                want = static_cast<uint8_t>(10 * (y + 1) + (x - 3) + 1);
            }
            EXPECT_EQ(canvas.Pixel(x, y)[0], want) << x << "," << y;
        }
    }
    w.Draw(canvas, 100, 100); // entirely outside: nothing happens

    TRGBImage copy;
    w.AssignTo(copy);
    EXPECT_EQ(copy.GetWidth(), 4);
    EXPECT_EQ(copy.Pixels(), src.Pixels());
}

TEST(JPEGWrapper, ShortWriteRaisesTheStreamError)
{
    TJPEGImage j;
    j.Assign(Sample(64, 64));
    TFileStream full("/dev/full", fmOpenWrite);
    EXPECT_THROW(j.SaveToStream(full), EWriteError);
}
