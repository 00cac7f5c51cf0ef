/*
 * Checks the CLS reader on files built record by record with TCLSBytes. Opening scans the records
 * behind a header of one or two 256-byte blocks for layers, heights and the bounding box;
 * LoadLayer goes back to the stream and reads one layer's borders as contours, so either step can
 * fail. Integers in the file are divided by 10000 to give coordinates and heights. Several
 * expected values are byte positions that rest on a 256-byte header and a 21-byte layer record.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/formats/Unit_QGS_CLSFile.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "tests/slice/formats/CLSFixtures.h"

using namespace clsfixture;

namespace {

// The stream is rewound because writing leaves it at its end, and release() passes it out of this
// function's ownership.
std::unique_ptr<TQGS_CLSFile> Open(const std::vector<uint8_t>& Bytes)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    s->SetPosition(0);
    return std::make_unique<TQGS_CLSFile>(s.release(), true, nullptr);
}

std::string Failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// Pairs compare by value, so a whole contour can be checked against a literal list. The index c
// must name an existing contour.
std::vector<std::pair<float, float>> Points(const TQGS_Slice& s, int32_t c)
{
    std::vector<std::pair<float, float>> r;
    const TQGS_SliceContour* k = s.GetContour(c);
    for (int32_t i = 0; i < k->PointCount; ++i) {
        r.push_back({s.GetContourPoint(k, i)->x, s.GetContourPoint(k, i)->y});
    }
    return r;
}

} // namespace

TEST(CLSFile, HeaderBlocksAndVersions)
{
    auto a = Open(TCLSBytes(Header3).Layer(1000).Bytes);
    EXPECT_EQ(a->GetBodyStart(), 256);
    EXPECT_EQ(a->GetVersionFlag(), 0);
    ASSERT_EQ(a->GetLayerCount(), 1);
    EXPECT_FLOAT_EQ(a->GetLayerZ(0), 0.1f);

    auto b = Open(TCLSBytes(Header4, 2, true).Layer(2000).Bytes);
    EXPECT_EQ(b->GetBodyStart(), 512);
    EXPECT_EQ(b->GetVersionFlag(), 1);
    EXPECT_FLOAT_EQ(b->GetLayerZ(0), 0.2f);

    EXPECT_EQ(Failure([] { Open(TCLSBytes("Concept Laser Slice File Version 0005;").Bytes); }),
              "invalid cls version: 0005");
    EXPECT_EQ(Failure([] { Open(TCLSBytes("Concept Laser Slice Fil Version 0003;").Bytes); }), "invalid cls header");
    std::vector<uint8_t> shortHeader = TCLSBytes(Header3).Bytes;
    // One byte short of a full header block.
    shortHeader.resize(255);
    EXPECT_EQ(Failure([&] { Open(shortHeader); }), "could not read header");
    // A first block that asks for a second one the file does not have.
    std::vector<uint8_t> noSecond = TCLSBytes(Header3, 1, true).Bytes;
    EXPECT_EQ(Failure([&] { Open(noSecond); }), "could not read header");
}

TEST(CLSFile, BordersAreClosedAndBoxed)
{
    // The extremes are spread over both borders of layer 0: x runs from -5000 in the second to
    // 10000 in the first, y up to 30000 in the second. The box is right only if it takes in both,
    // and its z range spans both layers.
    const auto bytes = TCLSBytes(Header3)
                           .Layer(1000)
                           .Border({{0, 0}, {10000, 0}, {10000, 10000}})
                           .Key("NEW_SKIN").Int(5)
                           .Border({{-5000, 2000}, {0, 30000}, {-5000, 2000}})
                           .Layer(1500)
                           .Key("NEW_QUADRANT").Int(1).Int(2).Int(3).Int(4)
                           .Border({{1, 1}})
                           .Bytes;
    auto f = Open(bytes);
    ASSERT_EQ(f->GetLayerCount(), 2);
    TOutbox b;
    f->GetOutbox(b);
    EXPECT_FLOAT_EQ(b.Min.x, -0.5f);
    EXPECT_FLOAT_EQ(b.Max.x, 1.0f);
    EXPECT_FLOAT_EQ(b.Min.y, 0.0f);
    EXPECT_FLOAT_EQ(b.Max.y, 3.0f);
    EXPECT_FLOAT_EQ(b.Min.z, 0.1f);
    EXPECT_FLOAT_EQ(b.Max.z, 0.15f);

    TQGS_Slice s;
    f->LoadLayer(0, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetContourCount(), 2);
    using P = std::vector<std::pair<float, float>>;
    // Three stored points become four, since the last, (1, 1), differs from the first.
    EXPECT_EQ(Points(s, 0), (P{{0, 0}, {1, 0}, {1, 1}, {0, 0}}));
    EXPECT_EQ(Points(s, 1).size(), 3u); // already closed: unchanged
    TQGS_Slice t;
    f->LoadLayer(1, t, false, nullptr, nullptr);
    ASSERT_EQ(t.GetContourCount(), 1);
    // A single point is its own start and end, so no closing point is added.
    EXPECT_EQ(Points(t, 0).size(), 1u);
    EXPECT_THROW(f->LoadLayer(2, t, false, nullptr, nullptr), EListError);
    EXPECT_THROW(f->GetLayerZ(-1), EListError);
    // No information records: the base decides about emptiness.
    EXPECT_FALSE(f->IsLayerEmpty(1));
    EXPECT_TRUE(f->IsLayerEmpty(2));
}

TEST(CLSFile, VersionFourSkipsTheBorderByte)
{
    // The true adds the extra byte to the border record. If the reader did not step over it, the
    // integers behind it would be read one byte off.
    auto f = Open(TCLSBytes(Header4).Layer(0).Border({{20000, 0}, {0, 20000}}, true).Bytes);
    TQGS_Slice s;
    f->LoadLayer(0, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetContourCount(), 1);
    EXPECT_EQ(Points(s, 0), (std::vector<std::pair<float, float>>{{2, 0}, {0, 2}, {2, 0}}));
}

TEST(CLSFile, RecordsAndPadding)
{
    // Zeros between records; a NEW_CORE whose value starts with a capital
    // letter; every skipped keyword.
    auto bytes = TCLSBytes(Header3)
                     .Byte(0).Byte(0)
                     .Layer(1000)
                     .Byte(0)
                     .Key("NEW_CORE").Int(0x41414141)
                     .Key("INC_OFFSETS").Int(1)
                     .Key("SUPPORTNEW_BORDER").Int(2)
                     .Key("NEW_ISLAND").Int(1).Int(2).Int(3).Int(4)
                     .Byte(0)
                     .Border({{0, 0}, {10000, 0}})
                     .Byte(0).Byte(0)
                     .Bytes;
    // Opening succeeds only if each skipped record is passed by its exact length. The NEW_CORE
    // value is four 'A' bytes, which must be consumed as an integer and not taken for a keyword.
    auto f = Open(bytes);
    ASSERT_EQ(f->GetLayerCount(), 1);
    TQGS_Slice s;
    f->LoadLayer(0, s, false, nullptr, nullptr);
    // SUPPORTNEW_BORDER ends in the text NEW_BORDER, so matching a keyword by its tail would find
    // a second border.
    EXPECT_EQ(s.GetContourCount(), 1);
}

TEST(CLSFile, Failures)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> cut = TCLSBytes(Header3).Layer(1000).Border({{0, 0}, {5, 5}}).Bytes;
    // Cuts the last 4-byte coordinate in half, so the data ends inside a point.
    cut.resize(cut.size() - 2);
    // The header's 256 bytes and the layer record's 21 put the next record at 277. An unknown
    // keyword is reported behind its text, 277 + 7 = 284 for NEW_FOO, while the lower-case x is no
    // keyword text and is reported at 277 itself.
    const Case cases[] = {
        {cut, "ran into EOF"},
        {TCLSBytes(Header3).Layer(1000).Key("NEW_BORDER").Int(1).Int(-1).Bytes, "PointCount < 0"},
        {TCLSBytes(Header3).Layer(1000).Key("NEW_FOO").Int(1).Bytes, "parse error at file position: 284"},
        {TCLSBytes(Header3).Layer(1000).Byte('x').Bytes, "parse error at file position: 277"},
        {TCLSBytes(Header3).Layer(1000).Key("NEW_LAY").Bytes, "parse error at file position: 284"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure([&] { Open(c.bytes); }), c.message);
    }
    // A file ending right after a complete record opens.
    EXPECT_NO_THROW(Open(TCLSBytes(Header3).Layer(1000).Key("NEW_SKIN").Int(1).Bytes));
}

TEST(CLSFile, LoadLayerFailures)
{
    // The layer's bytes change after opening (the file rewritten under the
    // reader): the load reports what it finds.
    auto bytes = TCLSBytes(Header3).Layer(1000).Border({{0, 0}, {1, 1}}).Bytes;
    // The raw pointer is still used after the reader gets the stream, so f has to be alive at the
    // writes below.
    auto* s = new TMemoryStream();
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s->SetPosition(0);
    TQGS_CLSFile f(s, true, nullptr);
    // NEW_BORDER's ten characters and one 4-byte integer precede the count, which puts it at 291.
    // The write leaves the shared position at 295, so LoadLayer must seek to its layer itself.
    s->SetPosition(277 + 10 + 4);     // the point count
    const int32_t negative = -3;
    s->WriteBuffer(&negative, 4);
    TQGS_Slice slice;
    EXPECT_EQ(Failure([&] { f.LoadLayer(0, slice, false, nullptr, nullptr); }), "PointCount < 0");
    // The negative count is still in place, but the keyword is read first, so the error is now the
    // one at 277 + 10 = 287.
    s->SetPosition(277);
    s->WriteString("NEW_BORDEX");
    EXPECT_EQ(Failure([&] { f.LoadLayer(0, slice, false, nullptr, nullptr); }), "parse error at file position: 287");
}

// The opening runs in the first half of the caller's interval and gives it
// back, also when it fails.
TEST(CLSFile, ProgressIntervalIsClosedEitherWay)
{
    for (bool good : {true, false}) {
        TProgressHandler progress;
        // The check is by pointer identity: the same interval object must be current again
        // afterwards.
        const TProgressInterval* outer = progress.CurrentInterval();
        auto bytes = TCLSBytes(Header3).Layer(1000).Bytes;
        if (!good) {
            // The bad byte follows a good header and layer, so the failure comes in the middle of
            // the scan.
            bytes.push_back('x');
        }
        auto* s = new TMemoryStream();
        s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        s->SetPosition(0);
        try {
            TQGS_CLSFile f(s, true, &progress);
            EXPECT_TRUE(good);
        } catch (const Exception&) {
            EXPECT_FALSE(good);
        }
        EXPECT_EQ(progress.CurrentInterval(), outer) << good;
    }
}

TEST(CLSFile, RegisteredUnderThirteen)
{
    RegisterSliceFormatClasses();
    const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(13);
    ASSERT_NE(c, nullptr);
    const auto bytes = TCLSBytes(Header3).Layer(1000).Layer(2000).Bytes;
    auto* s = new TMemoryStream();
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s->SetPosition(0);
    auto f = c->Create(s, true, nullptr);
    // The number used to find the class and the one the created file reports must agree.
    EXPECT_EQ(f->GetTypeNumber(), 13);
    EXPECT_EQ(f->GetLayerCount(), 2);

    const std::string name = std::string(QV_BINARY_DIR) + "/cls_test_file.cls";
    {
        TFileStream w(name, fmCreate);
        w.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    EXPECT_EQ(TQGS_CLSFile::CreateFromFile(name)->GetLayerCount(), 2);
    std::remove(name.c_str());
}
