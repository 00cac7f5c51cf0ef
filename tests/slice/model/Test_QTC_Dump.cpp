/*
 * Drives the layer dump from integer contours and polylines to what can be read back from it.
 * Input points go into records that belong to the selected layer, ReadLayer turns those into
 * chunks, and the chunks are then checked directly, as slice contents or through a USF stream. A
 * layer must be selected before anything is added or read, and selecting one already counts it as
 * a layer. The remaining tests cover slot allocation and the capacity limits of a layer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SliceFormatTestUtil.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "slice/model/Unit_QTC_Dump.h"

using slicetest::ErrorOf;

TEST(GenericRecordDump, HandsOutStableSlotsUntilCleared)
{
    TGenericRecordDump dump(8, 4);
    std::vector<int64_t*> slots;
    for (int i = 0; i < 10; ++i) {
        auto* p = static_cast<int64_t*>(dump.Alloc());
        *p = i * 7;
        slots.push_back(p);
    }
    EXPECT_EQ(dump.GetCount(), 10);
    // The values are read only after the last Alloc, so a block that moved or was handed out twice
    // would show a wrong number.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(*slots[static_cast<size_t>(i)], i * 7); // earlier blocks never move
    dump.Clear();
    EXPECT_EQ(dump.GetCount(), 0);
}

TEST(QTCDump, TwoPointContoursBecomeOneSegmentRecordAndTrianglesContours)
{
    TQTC_Dump dump(0.1f);
    dump.SelectLayerZ(0.3f);
    // a 2-point contour, a triangle, another 2-point contour (um)
    const int32_t sizes[] = {2, 3, 2};
    // The sizes 2, 3 and 2 consume 4, 6 and 4 of these numbers, as x, y pairs.
    const int32_t pts[] = {0, 0, 1000, 0, /**/ 0, 0, 2000, 0, 0, 2000, /**/ 5000, 5000, 6000, 6000};
    dump.AddIntContours(sizes, pts, 0.001f, 7, 3);
    ASSERT_EQ(dump.GetLayerCount(), 1);
    EXPECT_EQ(dump.GetCurrent()->Key, 3);
    // Both 2-point contours share one record and the triangle has its own, hence two records for
    // three contours.
    EXPECT_EQ(dump.GetCurrent()->RecordCount, 2);
    auto layer = dump.ReadLayer();
    ASSERT_EQ(layer->GetChunkCount(), 2);
    // read back newest first: the segments were written after the loop
    EXPECT_EQ(TQTC_Layer::KindOf(layer->GetChunkHead(0).Id), QTC_KIND_SEGMENTS);
    EXPECT_EQ(layer->GetChunkHead(0).PointCount, 4);
    // The kind sits above bit 27, so the mask leaves the rest of the Id.
    EXPECT_EQ(layer->GetChunkHead(0).Id & 0x0FFFFFFF, 2);
    EXPECT_FLOAT_EQ(layer->GetChunkPoints(0)[3].x, 6.0f);
    EXPECT_EQ(TQTC_Layer::KindOf(layer->GetChunkHead(1).Id), QTC_KIND_CONTOUR);
    EXPECT_EQ(layer->GetChunkHead(1).PointCount, 3);
    EXPECT_FLOAT_EQ(layer->GetChunkPoints(1)[1].x, 2.0f);

    TQGS_Slice slice;
    // This call takes over the segments alone; the triangle arrives with the closed contours
    // below.
    layer->AddToSlice(slice, {0.0f, 0.0f});
    EXPECT_EQ(slice.GetHatchCount(), 2);
    EXPECT_EQ(slice.GetContourCount(), 0);
    layer->AddClosedContoursToSlice(slice, {10.0f, 20.0f});
    ASSERT_EQ(slice.GetContourCount(), 1);
    const auto p = slicetest::PointsOf(slice, 0);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_FLOAT_EQ(p[0].first, 10.0f); // reversed: (0, 2) first
    EXPECT_FLOAT_EQ(p[0].second, 22.0f);
    EXPECT_FLOAT_EQ(p[1].first, 12.0f);

    const int32_t bad[] = {1};
    EXPECT_EQ(ErrorOf([&] { dump.AddIntContours(bad, pts, 0.001f, 1, 1); }), "invalid point count!");
    EXPECT_EQ(ErrorOf([&] { dump.AddIntPolylines(bad, pts, 0.001f, 1, 1); }), "invalid point count!");
}

TEST(QTCDump, PolylinesSplitIntoSegmentsAndReselectingAppendsToTheChain)
{
    TQTC_Dump dump(0.5f);
    dump.SelectLayer(4);
    const int32_t sizes[] = {3, 2};
    const int32_t pts[] = {0, 0, 10, 0, 10, 10, /**/ 20, 20, 30, 30};
    dump.AddIntPolylines(sizes, pts, 1.0f, 5, 2);
    dump.SelectLayer(9);
    dump.SelectLayer(4);
    const float tri[] = {0, 0, 1, 0, 0, 1};
    dump.AddContourRecord(3, tri);
    // Layer 9 counts although nothing was added to it, and returning to layer 4 creates no third
    // layer.
    EXPECT_EQ(dump.GetLayerCount(), 2);
    EXPECT_EQ(dump.GetCurrent()->RecordCount, 2);
    EXPECT_EQ(dump.GetCurrent()->PointCount, 6 + 3);
    auto layer = dump.ReadLayer();
    ASSERT_EQ(layer->GetChunkCount(), 2);
    EXPECT_EQ(TQTC_Layer::KindOf(layer->GetChunkHead(1).Id), QTC_KIND_SEGMENTS);
    // A polyline of n points gives n - 1 segments with two stored points each: (2 + 1) * 2 = 6.
    EXPECT_EQ(layer->GetChunkHead(1).PointCount, 6); // three segments
    dump.SelectLayer(9);
    EXPECT_EQ(dump.ReadLayer()->GetChunkCount(), 0); // selected, never written
}

TEST(QTCLayer, EmptyChunksAreSkippedAndCapacityIsEnforced)
{
    TMemoryStream s;
    const float xy[] = {1, 2, 3, 4, 5, 6};
    s.WriteBuffer(xy, sizeof(xy));
    s.SetPosition(0);
    TQTC_Layer layer(2, 1);
    // The empty chunk must not use up the single chunk slot, or the 2-point chunk below would be
    // refused.
    layer.AddChunk({QTC_KIND_CONTOUR << 28, 0}, s);
    EXPECT_EQ(layer.GetChunkCount(), 0);
    EXPECT_EQ(ErrorOf([&] { layer.AddChunk({QTC_KIND_CONTOUR << 28, 3}, s); }),
              "layer point buffer exceeds capacity!");
    layer.AddChunk({QTC_KIND_CONTOUR << 28, 2}, s);
    // One more point would break the point limit too, so this text also fixes that the chunk limit
    // is tested first.
    EXPECT_EQ(ErrorOf([&] { layer.AddChunk({QTC_KIND_CONTOUR << 28, 1}, s); }),
              "layer chunk buffer exceeds capacity!");
}

TEST(QTCDump, SaveToUSFStreamReadsBackThroughTheUSFReader)
{
    TQTC_Dump dump(0.1f);
    dump.SelectLayerZ(0.2f);
    const int32_t sizes[] = {5};
    const int32_t square[] = {0, 0, 2000, 0, 2000, 2000, 0, 2000, 0, 0};
    dump.AddIntContours(sizes, square, 0.001f, 5, 1);
    dump.SelectLayerZ(0.5f); // an empty layer
    TMemoryStream out;
    dump.SaveToUSFStream(out);
    out.SetPosition(0);
    TQGS_USFFile usf(&out, false, nullptr);
    ASSERT_EQ(usf.GetLayerCount(), 2);
    EXPECT_NEAR(usf.GetLayerZ(0), 0.2f, 1e-6);
    EXPECT_NEAR(usf.GetLayerZ(1), 0.5f, 1e-6);
    TQGS_Slice s0, s1;
    usf.LoadLayer(0, s0, true, nullptr, nullptr);
    usf.LoadLayer(1, s1, true, nullptr, nullptr);
    ASSERT_EQ(s0.GetContourCount(), 1);
    const auto p = slicetest::PointsOf(s0, 0);
    // The repeated first point survives the round trip, so the square keeps five points.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_NEAR(p[2].first, 2.0f, 1e-6);
    EXPECT_NEAR(p[2].second, 2.0f, 1e-6);
    EXPECT_EQ(s1.GetContourCount(), 0);
}
