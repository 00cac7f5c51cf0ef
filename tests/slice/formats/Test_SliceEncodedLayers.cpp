#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "slice/formats/Unit_QGS_SLCFile.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

using namespace slicetest;

namespace {

using TMake = std::function<std::unique_ptr<TQGS_SliceExporter>(TStream*)>;

struct TWriterCase {
    const char* Name;
    TMake Make;
};

// Four layers at z 1 .. 4 that grow the box in every direction from layer
// to layer: a contour and a hatch; nothing; a contour of no points and two
// contours with +0 before -0 on both axes; hatches only, beyond the rest.
std::vector<std::unique_ptr<TQGS_Slice>> GrowingLayers()
{
    std::vector<std::unique_ptr<TQGS_Slice>> r;
    for (int i = 0; i < 4; ++i)
        r.push_back(std::make_unique<TQGS_Slice>());
    AddPolyline(*r[0], {{5, 5}, {6, 5}, {6, 6}, {5, 5}});
    r[0]->AddHatch(nullptr, 5.5f, 5.25f, 5.75f, 5.875f);
    r[2]->AddContour();
    AddPolyline(*r[2], {{0.0f, 7}, {-0.0f, 8}, {9, 0.0f}});
    AddPolyline(*r[2], {{10, 2}, {3, -0.0f}, {-0.0f, 4}});
    r[3]->AddHatch(nullptr, 20, 1, 0.5f, 30);
    r[3]->AddHatch(nullptr, 2, 2, 3, 3);
    return r;
}

float LayerZ(size_t I)
{
    return static_cast<float>(I) + 1.0f;
}

// The file of the writer handed the layers one by one.
std::string LayerByLayer(const TMake& AMake, const std::vector<std::unique_ptr<TQGS_Slice>>& ALayers)
{
    TMemoryStream s;
    std::unique_ptr<TQGS_SliceExporter> w = AMake(&s);
    for (size_t i = 0; i < ALayers.size(); ++i)
        w->ExportSlice(*ALayers[i], LayerZ(i));
    w->FinishExport(nullptr);
    return s.DataString();
}

// The file of the writer whose layers were encoded apart, the last first
// (as helper threads may finish them), then appended in order: from the
// bytes as they are, or (AInTheirBuffers, as the export thread hands them)
// from the buffers, which the writer may change.
std::string EncodedApart(const TMake& AMake, const std::vector<std::unique_ptr<TQGS_Slice>>& ALayers,
                         bool AInTheirBuffers = false)
{
    TMemoryStream s;
    std::unique_ptr<TQGS_SliceExporter> w = AMake(&s);
    EXPECT_TRUE(w->EncodesLayersApart());
    std::vector<std::vector<char>> bytes(ALayers.size());
    std::vector<size_t> lengths(ALayers.size());
    for (size_t i = ALayers.size(); i-- > 0;)
        lengths[i] = w->EncodeSlice(*ALayers[i], LayerZ(i), bytes[i]);
    for (size_t i = 0; i < ALayers.size(); ++i) {
        if (AInTheirBuffers) {
            w->ExportEncodedBlock(bytes[i], lengths[i], LayerZ(i));
        } else {
            w->ExportEncoded(bytes[i].data(), lengths[i], LayerZ(i));
        }
    }
    w->FinishExport(nullptr);
    return s.DataString();
}

const std::vector<TWriterCase>& Writers()
{
    static const std::vector<TWriterCase> w = {
        {"sli", [](TStream* S) { return std::make_unique<TQGS_SliceExporter_SLI>(S, false, 4, 0.01f); }},
        {"usf", [](TStream* S) { return std::make_unique<TQGS_SliceExporter_USF>(S, false, 4, 0.001f); }},
        {"slc mm", [](TStream* S) { return std::make_unique<TQGS_SliceExporter_SLC>(S, false, 4, 1.0f, true, 1); }},
        {"slc inch",
         [](TStream* S) { return std::make_unique<TQGS_SliceExporter_SLC>(S, false, 4, 1.0f, false, 2); }},
    };
    return w;
}

void ExpectGrowingLayersBox(const TOutbox& B, const char* AName)
{
    // The first of equal values stays: +0 on both lower sides.
    EXPECT_EQ(B.Min.x, 0.0f) << AName;
    EXPECT_FALSE(std::signbit(B.Min.x)) << AName;
    EXPECT_EQ(B.Min.y, 0.0f) << AName;
    EXPECT_FALSE(std::signbit(B.Min.y)) << AName;
    EXPECT_EQ(B.Max.x, 20.0f) << AName;
    EXPECT_EQ(B.Max.y, 30.0f) << AName;
    EXPECT_EQ(B.Min.z, 1.0f) << AName;
    EXPECT_EQ(B.Max.z, 4.0f) << AName;
}

} // namespace

// Layers encoded apart, in any order, and appended in order give the file
// of the layers handed one by one: the record links, the box and the
// counts are the writer's, merged at the append.
TEST(SliceEncodedLayers, AppendedInOrderGiveTheSameFileAsLayerByLayer)
{
    const auto layers = GrowingLayers();
    for (const TWriterCase& c : Writers()) {
        const std::string direct = LayerByLayer(c.Make, layers);
        EXPECT_GT(direct.size(), 100u) << c.Name;
        for (const bool inBuffers : {false, true}) {
            const std::string apart = EncodedApart(c.Make, layers, inBuffers);
            EXPECT_TRUE(apart == direct) << c.Name << (inBuffers ? " from the buffers: " : ": ") << apart.size()
                                         << " bytes against " << direct.size();
        }
    }
}

// What the merged header says, read back: the box of all points (z of the
// layers with points) and every layer's records.
TEST(SliceEncodedLayers, MergedHeaderHoldsTheBoxAndCountsOfAllLayers)
{
    const auto layers = GrowingLayers();
    {
        TMemoryStream s;
        s.WriteString(EncodedApart(Writers()[1].Make, layers));
        s.SetPosition(0);
        TQGS_USFFile f(&s, false, nullptr);
        ASSERT_EQ(f.GetLayerCount(), 4);
        TOutbox b;
        f.GetOutbox(b);
        ExpectGrowingLayersBox(b, "usf");
        const int32_t contours[4] = {1, 0, 2, 0};
        const int32_t hatches[4] = {1, 0, 0, 2};
        for (int32_t i = 0; i < 4; ++i) {
            TQGS_Slice slice;
            f.LoadLayer(i, slice, true, nullptr, nullptr);
            EXPECT_EQ(slice.GetContourCount(), contours[i]) << "usf layer " << i;
            EXPECT_EQ(slice.GetHatchCount(), hatches[i]) << "usf layer " << i;
            EXPECT_EQ(f.GetLayerZ(i), LayerZ(static_cast<size_t>(i)));
        }
    }
    {
        TMemoryStream s;
        s.WriteString(EncodedApart(Writers()[0].Make, layers));
        s.SetPosition(0);
        TQGS_SLIFile f(&s, false, nullptr);
        ASSERT_EQ(f.GetLayerCount(), 4);
        TOutbox b;
        f.GetOutbox(b);
        ExpectGrowingLayersBox(b, "sli");
        // Polylines 3 (hatches are none), points 4 + 3 + 3 contour points
        // and 2 + 4 hatch ends.
        EXPECT_EQ(GetAt<int32_t>(s, 64 + 44), 3);
        EXPECT_EQ(GetAt<int32_t>(s, 64 + 48), 16);
    }
    {
        TMemoryStream s;
        TQGS_SliceExporter_SLC w(&s, false, 4, 1.0f, true, 1);
        std::vector<char> bytes;
        for (size_t i = 0; i < layers.size(); ++i) {
            const size_t n = w.EncodeSlice(*layers[i], LayerZ(i), bytes);
            w.ExportEncoded(bytes.data(), n, LayerZ(i));
        }
        // Hatches are no part of SLC: the contours' box.
        EXPECT_NE(w.ComposeHeaderText().find("-EXTENTS 0.000,10.000 0.000,8.000 1.000,3.000 "), std::string::npos)
            << w.ComposeHeaderText();
    }
}

// SLC writes whatever number a point holds. A NaN that is not the first
// point of the file is passed over by the box, also when it opens a layer
// encoded apart; as the very first point it stays, as point by point.
TEST(SliceEncodedLayers, SLCBoxPassesOverANaNAsPointByPoint)
{
    const float nan = std::nanf("");
    struct TCase {
        const char* Name;
        bool NaNFirst;
        const char* Extents;
    } cases[] = {
        {"NaN opens the second layer", false, "-EXTENTS 1.000,4.000 1.000,5.000 1.000,2.000 "},
        {"NaN opens the file", true, "-EXTENTS Nan,Nan Nan,Nan 1.000,2.000 "},
    };
    for (const TCase& c : cases) {
        std::vector<std::unique_ptr<TQGS_Slice>> layers;
        layers.push_back(std::make_unique<TQGS_Slice>());
        layers.push_back(std::make_unique<TQGS_Slice>());
        if (c.NaNFirst) {
            AddPolyline(*layers[0], {{nan, nan}, {2, 2}, {3, 1}});
        } else {
            AddPolyline(*layers[0], {{2, 2}, {1, 1}, {3, 2}});
        }
        AddPolyline(*layers[1], {{nan, nan}, {4, 5}, {1.5f, 1}});
        const TMake make = [](TStream* S) {
            return std::make_unique<TQGS_SliceExporter_SLC>(S, false, 2, 1.0f, true, 1);
        };
        EXPECT_TRUE(EncodedApart(make, layers) == LayerByLayer(make, layers)) << c.Name;
        TMemoryStream s;
        TQGS_SliceExporter_SLC w(&s, false, 2, 1.0f, true, 1);
        std::vector<char> bytes;
        for (size_t i = 0; i < layers.size(); ++i) {
            const size_t n = w.EncodeSlice(*layers[i], LayerZ(i), bytes);
            w.ExportEncoded(bytes.data(), n, LayerZ(i));
        }
        EXPECT_NE(w.ComposeHeaderText().find(c.Extents), std::string::npos) << c.Name << ": " << w.ComposeHeaderText();
    }
}

// The append step takes only what its own encoder made: bytes too short
// for the trailer, or USF records that run past the bytes, are refused
// before anything reaches the file.
TEST(SliceEncodedLayers, AppendRefusesBytesItsEncoderCannotHaveMade)
{
    const auto layers = GrowingLayers();
    for (const TWriterCase& c : Writers()) {
        TMemoryStream s;
        std::unique_ptr<TQGS_SliceExporter> w = c.Make(&s);
        const int64_t before = s.GetSize();
        const char few[3] = {1, 2, 3};
        EXPECT_EQ(ErrorOf([&] { w->ExportEncoded(few, sizeof(few), 1.0f); }), "invalid encoded layer") << c.Name;
        EXPECT_EQ(s.GetSize(), before) << c.Name;
    }
    TMemoryStream s;
    TQGS_SliceExporter_USF w(&s, false, 4, 0.001f);
    std::vector<char> bytes;
    const size_t n = w.EncodeSlice(*layers[0], 1.0f, bytes);
    // The first record's point count raised beyond the layer's bytes.
    const int32_t many = 1000;
    std::memcpy(bytes.data(), &many, 4);
    const int64_t before = s.GetSize();
    EXPECT_EQ(ErrorOf([&] { w.ExportEncoded(bytes.data(), n, 1.0f); }), "invalid encoded layer");
    EXPECT_EQ(ErrorOf([&] { w.ExportEncodedBlock(bytes, n, 1.0f); }), "invalid encoded layer");
    // A length beyond the buffer is cut to it, and so refused too.
    std::vector<char> shorter(bytes.begin(), bytes.begin() + 3);
    EXPECT_EQ(ErrorOf([&] { w.ExportEncodedBlock(shorter, n, 1.0f); }), "invalid encoded layer");
    EXPECT_EQ(s.GetSize(), before);
}

// USF rounds a contour in 32-bit lanes only where its box lies within 2^30
// units; a contour reaching beyond (here 1.5e9 and -2.1e9 units) is rounded
// point by point, encoded apart or not, to the nearest integer, halves to
// the even one.
TEST(SliceEncodedLayers, USFContourBeyondTheLaneRangeRoundsPointByPoint)
{
    const float units = 0.001f;
    const std::vector<std::pair<float, float>> points = {
        {0.25f, 1.0f}, {1.5e6f, 2.5e-3f}, {-2.1e6f, 3.5e-3f}, {7.0f, -1.0e6f}};
    auto layers = std::vector<std::unique_ptr<TQGS_Slice>>();
    layers.push_back(std::make_unique<TQGS_Slice>());
    PQGS_SliceContour c = layers[0]->AddContour();
    for (auto [x, y] : points)
        layers[0]->AddContourPoint(c, nullptr, x, y);
    const TMake make = [&](TStream* S) { return std::make_unique<TQGS_SliceExporter_USF>(S, false, 1, units); };
    const std::string apart = EncodedApart(make, layers);
    ASSERT_TRUE(apart == LayerByLayer(make, layers));
    // Header, one index entry, one record head, then the points.
    const size_t at = USF_HEADER_SIZE + USF_INDEX_ENTRY_SIZE + USF_RECORD_HEAD_SIZE;
    ASSERT_EQ(apart.size(), at + points.size() * 8);
    for (size_t i = 0; i < points.size(); ++i) {
        int32_t q[2];
        std::memcpy(q, apart.data() + at + i * 8, 8);
        EXPECT_EQ(q[0], static_cast<int32_t>(std::nearbyint(static_cast<double>(points[i].first) / units))) << i;
        EXPECT_EQ(q[1], static_cast<int32_t>(std::nearbyint(static_cast<double>(points[i].second) / units))) << i;
    }
}
