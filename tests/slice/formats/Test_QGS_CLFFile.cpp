/*
 * Checks the CLF reader from raw bytes to loaded geometry. The tests put a file image, written by
 * hand or by WriteCLF, into a stream and construct TQGS_CLFFile on it; the constructor reads the
 * header, models and layer table, and LoadLayer later turns one layer into contours and hatches.
 * Errors therefore appear at opening or at loading, and the failure table records which. The last
 * two tests reach the reader through the class registry and a disk file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "slice/formats/Unit_QGS_CLFFile.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "slice/model/Unit_QGS_Position.h"
#include "tests/slice/formats/LayerFileFixtures.h"

using namespace lffixture;

namespace {

// Writing leaves the stream position behind the last byte, so it goes back to 0 before the reader
// looks for the header. release() ends this function's ownership of the stream, and nothing here
// deletes it afterwards. A malformed header or table throws out of this call.
std::unique_ptr<TQGS_CLFFile> Open(const std::vector<uint8_t>& Bytes)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    s->SetPosition(0);
    return std::make_unique<TQGS_CLFFile>(s.release(), true, nullptr);
}

// Exceptions not derived from Exception pass through and fail the test in GoogleTest.
std::string Failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// GetContour's result is dereferenced without a check, so c has to name an existing contour.
std::vector<TQGS_SlicePoint> ContourPoints(const TQGS_Slice& s, int32_t c)
{
    std::vector<TQGS_SlicePoint> r;
    const TQGS_SliceContour* k = s.GetContour(c);
    for (int32_t i = 0; i < k->PointCount; ++i) {
        r.push_back(*s.GetContourPoint(k, i));
    }
    return r;
}

// The three corners are stored without repeating the first, so a fourth loaded point can only come
// from the reader closing the contour.
const TCLFLayer Triangle{0.05f, {{0, {{0, 0}, {4, 0}, {0, 3}}}}};

std::vector<TCLFLayer> ThreeLayers()
{
    // One polygon format per layer: 0, 1 and 2. The heights are 0.05 and 0.07 apart, so a
    // thickness check shows which pair of layers was used.
    return {Triangle, {0.10f, {{1, {{1, 1}, {2, 2}, {3, 1}}}}}, {0.17f, {{2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {5, 5}}}}}};
}

} // namespace

// A file written byte by byte from the entry tables: header (identifier,
// version 1.0, one layer), one layer of a closed triangle, the layer table
// and the end entry.
TEST(CLFFile, HandWrittenBytesRead)
{
    // Entries are an id, a length and the content. The header length 0x1A is 26 (19 bytes
    // identifier, 4 version, 3 layer count), so the layer starts at 2 + 26 = 28. It takes 3 + 42 =
    // 45 bytes, which puts the table at 73. A byte added or removed means correcting the enclosing
    // lengths and perhaps the seek value 0x1C.
    const std::vector<uint8_t> b = {
        0x00, 0x1A, 0x00, 0x11, 'A', 'r', 'c', 'a', 'm', ' ', 'L', 'a', 'y', 'e', 'r', ' ', 'F', 'i', 'l', 'e', 0x00,
        0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01,
        // layer at 28
        0x02, 0x20, 0x2A, 0x01, 0x01, 0x03, 0x03, 0x18, // length 42 takes two bytes
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,
        0x02, 0x0B, 0x02, 0x09, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x03, 0x01, 0x03,
        // layer table at 73: z 0.5, seek 28
        0x01, 0x0B, 0x00, 0x09, 0x00, 0x04, 0x00, 0x00, 0x00, 0x3F, 0x01, 0x01, 0x1C,
        0x03, 0x00};
    auto f = Open(b);
    EXPECT_EQ(f->GetLayerCount(), 1);
    EXPECT_EQ(f->MajorVersion, 1);
    EXPECT_EQ(f->GetLayerZ(0), 0.5f);
    // A single layer has no neighbour to measure against; 0.1 is reported although the layer lies
    // at 0.5.
    EXPECT_FLOAT_EQ(f->GetLayerThickness(), 0.1f);
    TQGS_Slice s;
    f->LoadLayer(0, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetContourCount(), 1);
    const auto p = ContourPoints(s, 0);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[1].x, 1.0f);
    EXPECT_EQ(p[2].y, 1.0f);
    EXPECT_EQ(p[3].x, p[0].x);
    EXPECT_FALSE(f->IsLayerEmpty(0));
}

TEST(CLFFile, PolygonFormatsBecomeContoursAndHatches)
{
    auto f = Open(WriteCLF(ThreeLayers()));
    ASSERT_EQ(f->GetLayerCount(), 3);
    EXPECT_EQ(f->GetLayerZ(2), 0.17f);
    // The gap between the last two layers counts, not the 0.05 between the first two.
    EXPECT_FLOAT_EQ(f->GetLayerThickness(), 0.17f - 0.10f);
    TQGS_Slice s0, s1, s2;
    f->LoadLayer(0, s0, false, nullptr, nullptr);
    ASSERT_EQ(s0.GetContourCount(), 1);
    auto p = ContourPoints(s0, 0);
    ASSERT_EQ(p.size(), 4u); // closed: the first point again
    EXPECT_EQ(p[3].x, 0.0f);
    EXPECT_EQ(p[3].y, 0.0f);
    f->LoadLayer(1, s1, false, nullptr, nullptr);
    ASSERT_EQ(s1.GetContourCount(), 1);
    EXPECT_EQ(ContourPoints(s1, 0).size(), 3u); // open
    f->LoadLayer(2, s2, false, nullptr, nullptr);
    EXPECT_EQ(s2.GetContourCount(), 0);
    ASSERT_EQ(s2.GetHatchCount(), 2); // five points: two hatches, the fifth used up
    // Points pair up in file order: (0,0)-(1,0) is hatch 0 and (0,1)-(1,1) is hatch 1, leaving
    // (5,5) without a partner.
    EXPECT_EQ(s2.GetHatch(1)->X1, 0.0f);
    EXPECT_EQ(s2.GetHatch(1)->Y1, 1.0f);
    EXPECT_EQ(s2.GetHatch(1)->X2, 1.0f);
    // Outside the layers nothing happens.
    TQGS_Slice none;
    f->LoadLayer(3, none, false, nullptr, nullptr);
    f->LoadLayer(-1, none, false, nullptr, nullptr);
    EXPECT_EQ(none.GetContourCount() + none.GetHatchCount(), 0);
}

TEST(CLFFile, PointsGoThroughThePosition)
{
    auto f = Open(WriteCLF({Triangle}));
    TQGS_Position pos;
    pos.SetOffset(10, 20);
    TQGS_Slice s;
    f->LoadLayer(0, s, false, &pos, nullptr);
    const auto p = ContourPoints(s, 0);
    // The corner (4, 0) moves by the offset (10, 20) to (14, 20).
    EXPECT_EQ(p[1].x, 14.0f);
    EXPECT_EQ(p[1].y, 20.0f);
}

TEST(CLFFile, UnknownFormatUsesItsPoints)
{
    auto f = Open(WriteCLF({{0.1f, {{7, {{9, 9}, {9, 8}}}, {1, {{1, 2}, {3, 4}}}}}}));
    TQGS_Slice s;
    f->LoadLayer(0, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetContourCount(), 1);
    // Format 7 gives no geometry, but its two points must still be passed over. Otherwise the
    // format 1 polygon would start at (9, 9) and x would be 9.
    EXPECT_EQ(ContourPoints(s, 0)[0].x, 1.0f);
    EXPECT_FALSE(f->IsLayerEmpty(0));
    auto g = Open(WriteCLF({{0.1f, {{7, {{9, 9}, {9, 8}}}}}}));
    EXPECT_TRUE(g->IsLayerEmpty(0));
}

TEST(CLFFile, HeaderModelsAndTable)
{
    TCLFOptions o;
    o.ModelBoxMinX = {{4, -7.0f}, {9, -8.0f}};
    auto f = Open(WriteCLF({Triangle, Triangle}, o));
    ASSERT_EQ(f->GetModelCount(), 2);
    EXPECT_EQ(f->GetModel(0)->Id, 4);
    EXPECT_EQ(f->GetModel(0)->Name, "Model 4");
    EXPECT_EQ(f->GetModel(0)->Box.Min.x, -7.0f);
    EXPECT_EQ(f->GetModel(1)->Box.Min.x, -8.0f);
    EXPECT_EQ(f->GetModel(1)->ExtraText, "extra");
    EXPECT_FLOAT_EQ(f->GetModel(1)->LayerThickness, 0.05f);
    EXPECT_THROW(f->GetModel(2), EListError);
    TOutbox b;
    f->GetOutbox(b);
    EXPECT_EQ(b.Min.x, -1.0f); // the header's box, not the models'
    EXPECT_EQ(b.Max.z, 3.0f);
    // Both layers lie at 0.05, yet the result is 0.1 and not their gap of 0.
    EXPECT_FLOAT_EQ(f->GetLayerThickness(), 0.1f); // two layers

    TCLFOptions none;
    // A missing layer count is accepted, unlike a malformed one, which the failure table expects
    // to be rejected.
    none.Defect = ECLFDefect::NoLayerCount;
    auto g = Open(WriteCLF({Triangle}, none));
    EXPECT_EQ(g->GetLayerCount(), 1);
    EXPECT_FLOAT_EQ(g->GetLayerThickness(), 0.1f);
}

// Descriptions beyond the declared count and layers without description.
TEST(CLFFile, DroppedDescriptions)
{
    TCLFOptions o;
    // The third description lies beyond the declared two, so index 2 answers height 0 instead of
    // 0.17.
    o.DeclaredLayers = 2;
    auto f = Open(WriteCLF(ThreeLayers(), o));
    EXPECT_EQ(f->GetLayerCount(), 2);
    EXPECT_EQ(f->GetLayerZ(1), 0.10f);
    EXPECT_EQ(f->GetLayerZ(2), 0.0f);

    // Five layers declared, three described: indexes 3 and 4 exist with height 0 and count as
    // empty, while 5 and -1 are out of range.
    o.DeclaredLayers = 5;
    auto g = Open(WriteCLF(ThreeLayers(), o));
    EXPECT_EQ(g->GetLayerCount(), 5);
    EXPECT_EQ(g->GetLayerZ(4), 0.0f);
    EXPECT_TRUE(g->IsLayerEmpty(4));
    EXPECT_TRUE(g->IsLayerEmpty(5));
    EXPECT_TRUE(g->IsLayerEmpty(-1));
    EXPECT_FALSE(g->IsLayerEmpty(0));
    TQGS_Slice s;
    // Index 3 is within the declared count, so loading it is not silently ignored as an index out
    // of range is; it throws because no valid layer section is found.
    EXPECT_EQ(Failure([&] { g->LoadLayer(3, s, false, nullptr, nullptr); }), "CLF Import - Invalid layer section!");
}

TEST(CLFFile, PointSectionBeforeItsCountLoadsNothing)
{
    TCLFOptions o;
    // The order of sections matters: points that come before their count are dropped without an
    // error, which leaves the layer empty.
    o.Defect = ECLFDefect::PointsBeforeCount;
    auto f = Open(WriteCLF({Triangle}, o));
    TQGS_Slice s;
    f->LoadLayer(0, s, false, nullptr, nullptr);
    EXPECT_EQ(s.GetContourCount(), 0);
    EXPECT_TRUE(f->IsLayerEmpty(0));
}

TEST(CLFFile, EveryFailureHasItsMessage)
{
    using D = ECLFDefect;
    struct Case {
        D defect;
        const char* message;
        // False for defects the constructor reports, true for those that let the file open and
        // surface when the layer itself is read.
        bool atLoad;
    };
    const Case cases[] = {
        {D::HeaderFirstId, "CLF Read error: Invalid file header", false},
        {D::Identifier, "CLF Read error: Invalid file identifier", false},
        {D::Version, "CLF Read error: unknown file version", false},
        {D::VersionEntry, "CLF Read error: invalid file version entry", false},
        {D::LayerNumberEntry, "CLF Read error: invalid layer number entry", false},
        {D::LayerNumberHuge, "CLF Read error: invalid layer number entry", false},
        {D::BoxEntry, "CLF Read error: invalid bounding box entry", false},
        {D::ModelIdEntry, "CLF Read error: invalid model id entry", false},
        {D::ModelNamePastModel, "CLF Read error: invalid model id entry", false},
        {D::ThicknessEntry, "CLF Read error: invalid layer thickness entry", false},
        {D::ModelWithoutId, "CLF Read error: missing model information", false},
        {D::ZLevelEntry, "CLF Read error: invalid layer z level", false},
        {D::SeekEntry, "CLF Read error: invalid layer seek position", false},
        {D::NoEndEntry, "Stream read error", false},
        {D::LayerSection, "CLF Import - Invalid layer section!", true},
        {D::PointCountEntry, "CLF Import - Invalid layer point count!", true},
        {D::DuplicatePoints, "CLF Import - Duplicate point section!", true},
        {D::PointSectionLength, "CLF Import - Invalid point section!", true},
        {D::PointSectionPastLayer, "CLF Import - Invalid point section!", true},
        {D::PolygonType, "CLF Import - Invalid layer polygon type!", true},
        {D::PolygonFormat, "CLF Import - Invalid layer polygon format!", true},
        {D::PolygonCount, "CLF Import - Invalid layer polygon pointcount!", true},
        {D::TooManyPoints, "CLF Import - too many points!", true},
    };
    for (const Case& c : cases) {
        TCLFOptions o;
        o.Defect = c.defect;
        const auto bytes = WriteCLF({Triangle}, o);
        if (!c.atLoad) {
            EXPECT_EQ(Failure([&] { Open(bytes); }), c.message);
            continue;
        }
        // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of its
        // own and f is needed afterwards.
        std::unique_ptr<TQGS_CLFFile> f;
        ASSERT_NO_THROW(f = Open(bytes)) << c.message;
        EXPECT_FALSE(f->IsLayerEmpty(0)) << c.message; // left to the load, which says why
        TQGS_Slice s;
        EXPECT_EQ(Failure([&] { f->LoadLayer(0, s, false, nullptr, nullptr); }), c.message);
    }
}

TEST(CLFFile, RegisteredUnderEighteen)
{
    RegisterSliceFormatClasses();
    const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(18);
    ASSERT_NE(c, nullptr);
    const auto bytes = WriteCLF(ThreeLayers());
    auto* s = new TMemoryStream();
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s->SetPosition(0);
    auto f = c->Create(s, true, nullptr);
    EXPECT_EQ(f->GetTypeNumber(), 18);
    EXPECT_EQ(f->GetLayerCount(), 3);
}

TEST(CLFFile, CreateFromFileReadsAndFailsCleanly)
{
    const std::string name = std::string(QV_BINARY_DIR) + "/clf_test_file.clf";
    const auto bytes = WriteCLF(ThreeLayers());
    {
        // The inner block closes the stream, so the file is complete before it is opened for
        // reading.
        TFileStream w(name, fmCreate);
        w.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    auto f = TQGS_CLFFile::CreateFromFile(name);
    EXPECT_EQ(f->GetLayerCount(), 3);
    EXPECT_THROW(TQGS_CLFFile::CreateFromFile(name + ".missing"), EFOpenError);
    std::remove(name.c_str());
}
