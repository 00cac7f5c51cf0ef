/*
 * Checks the SSL text format in both directions. Reading tests open a reader on literal text; its
 * constructor parses the header and scans the layers into a lookup table, so faults in the text
 * surface there and not in LoadLayer. Writing tests export given layers, compare the text and
 * mostly read it back. Two dialects are covered: V20, whose entries have a group number and a
 * point count, and V0, whose contours are bare points ended by a marker. Coordinates are in inches
 * or millimetres in the text, and in millimetres once loaded.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FixedSliceFile.h"
#include "foundation/containers/Unit_FastVectorList.h"
#include "foundation/containers/Unit_Format.h"
#include "slice/formats/Unit_QGS_SSLFile.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

using namespace slicetest;

namespace {

std::unique_ptr<TMemoryStream> Text(const std::string& T)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteString(T);
    s->SetPosition(0);
    return s;
}

const std::string V20Inch = "Slice V20\nST 0.01\nU IN\n";

// After the height and thickness comes one entry: group 4 with 4 points, the points, "C" for
// closed, and "*" to end the entry. "END" closes the file.
const std::string InchSquare = V20Inch +
                               "Z 0.01 0.01\n4 4\n0.000 0.000\n1.000 0.000\n1.000 1.000\n0.000 1.000\nC\n*\nEND\n";

TEST(QGS_SSLFile, TheInchSquareOfV20)
{
    auto s = Text(InchSquare);
    TQGS_SSLFile f(s.get(), false, nullptr);
    EXPECT_EQ(f.GetHeader().Dialect, 20);
    EXPECT_EQ(f.GetHeader().Unit, 1);
    ASSERT_EQ(f.GetLayerCount(), 1);
    EXPECT_FLOAT_EQ(f.GetLayerZ(0), 0.254f);
    TQGS_Slice l;
    f.LoadLayer(0, l, false, nullptr, nullptr);
    EXPECT_FLOAT_EQ(l.Z, 0.254f);
    ASSERT_EQ(l.GetContourCount(), 1);
    // The four points come back as five, because "C" makes the reader repeat the first one, and
    // each is multiplied by 25.4.
    const std::vector<std::pair<float, float>> want{{0, 0}, {25.4f, 0}, {25.4f, 25.4f}, {0, 25.4f}, {0, 0}};
    EXPECT_EQ(PointsOf(l, 0), want);
    ASSERT_EQ(f.LayerInfos.GetCount(), 1);
    EXPECT_TRUE(f.LayerInfos.Get(0)->Valid);
    // The area stays in the unit of the text, here one square inch; the coordinates above are
    // already in millimetres.
    EXPECT_DOUBLE_EQ(f.LayerInfos.Get(0)->Area, 1.0);
    EXPECT_EQ(f.LayerInfos.Get(0)->ClosedContourCount, 1);
    EXPECT_FALSE(f.IsLayerEmpty(0));
    TOutbox b;
    f.GetOutbox(b);
    EXPECT_FLOAT_EQ(b.Min.x, 0);
    EXPECT_FLOAT_EQ(b.Max.x, 25.4f);
    EXPECT_FLOAT_EQ(b.Max.y, 25.4f);

    // The preview's line list: four segments, each as two points and
    // their normals, at the layer's height.
    auto again = Text(InchSquare);
    TBufferReader_SSL r(again.get());
    TSSLHeader h;
    // The reader works one token ahead: after the header the caller fetches the "Z", hands it to
    // ReadLayer, and gets back the token that ended the layer. Here this is "END"; with more
    // layers it would be the next "Z".
    r.ReadHeader(h);
    std::string token;
    r.ReadToken(token);
    ASSERT_EQ(token, "Z");
    TFastVectorList lines;
    float z = 0, t = 0;
    r.ReadLayer(z, t, nullptr, nullptr, &lines, token);
    EXPECT_EQ(token, "END");
    ASSERT_EQ(lines.Count(), 16);
    TVector3f v;
    // Each segment takes four entries in the order point, normal, point, normal, so 4 segments
    // give 16 and index 2 is the end of the first segment.
    lines.GetVector(2, v);
    EXPECT_FLOAT_EQ(v.x, 25.4f);
    EXPECT_FLOAT_EQ(v.z, 0.254f);
    lines.GetVector(1, v);
    EXPECT_FLOAT_EQ(v.y, 1.0f); // the normal of (0,0)-(25.4,0)
}

TEST(QGS_SSLFile, HatchAndOpenEntriesAndEmptyLayers)
{
    auto s = Text("Slice V20\nU MM\n"
                  "Z 1.0 0.5\n24 2\n0.000 0.000\n10.00 0.000\nO\n*\n"
                  "24 3\n0.000 1.000\n10.00 1.000\n10.00 2.000\nO\n*\n"
                  "25 3\n1.000 1.000\n2.000 1.000\n2.000 2.000\nO\n*\n"
                  "Z 1.5 0.5\nZ 2.0 0.5\n4 3\n1.000 1.000\n2.000 1.000\n2.000 2.000\nC\n*\nEND\n");
    TQGS_SSLFile f(s.get(), false, nullptr);
    EXPECT_EQ(f.GetHeader().Unit, 0);
    ASSERT_EQ(f.GetLayerCount(), 3);
    TQGS_Slice l;
    f.LoadLayer(0, l, false, nullptr, nullptr);
    ASSERT_EQ(l.GetHatchCount(), 3);
    EXPECT_EQ(l.GetHatch(0)->X2, 10.0f);
    EXPECT_EQ(l.GetHatch(1)->X1, 0.0f);
    EXPECT_EQ(l.GetHatch(1)->Y1, 1.0f);
    // A hatch entry of three points gives two hatches that both start at its first point. The last
    // one therefore begins at x = 0 and not at the second point's x = 10.
    EXPECT_EQ(l.GetHatch(2)->X1, 0.0f);
    EXPECT_EQ(l.GetHatch(2)->Y2, 2.0f);
    ASSERT_EQ(l.GetContourCount(), 1);
    EXPECT_EQ(l.GetContour(0)->PointCount, 3); // open: no closing point
    // The count covers the entries marked "O", so the two hatch entries are included along with
    // the single open contour.
    EXPECT_EQ(f.LayerInfos.Get(0)->OpenContourCount, 3);
    // A height line directly followed by the next one is a layer without entries. It keeps its
    // index, so the layer after it is number 2.
    EXPECT_TRUE(f.IsLayerEmpty(1));
    EXPECT_FALSE(f.IsLayerEmpty(2));
    EXPECT_TRUE(f.IsLayerEmpty(3));
    EXPECT_FLOAT_EQ(f.GetLayerZ(2), 2.0f);
    // Only IsLayerEmpty accepts an index past the end; GetLayerZ and LoadLayer raise for it.
    EXPECT_EQ(ErrorOf([&] { f.GetLayerZ(3); }), "invalid layer index");
    TQGS_Slice none;
    EXPECT_EQ(ErrorOf([&] { f.LoadLayer(-1, none, false, nullptr, nullptr); }), "invalid layer index");
}

TEST(QGS_SSLFile, HeaderRules)
{
    const std::string layer = "Z 1.0 0.5\n4 3\n1.000 1.000\n2.000 1.000\n2.000 2.000\nC\n*\nEND\n";
    struct TCase {
        const char* Name;
        std::string Header;
        int32_t Dialect;
        int32_t Unit;
    } cases[] = {
        {"U MM after the dialect sets mm", "Slice V20\nU MM\n", 20, 0},
        {"U IN after the dialect sets inch", "# comment\n#another\nSlice V20\nU IN\n", 20, 1},
        {"U MM before it is ignored", "U MM\nSlice V20\nU IN\n", 20, 1},
        {"V0 units line", "Slice V0\nFILE(0,KUNITS(INCH)\nSLICES()\n", 10, 1},
        {"V0 in mm", "slice v0\nunits (mm)\n", 10, 0},
    };
    for (const TCase& c : cases) {
        // V0 layers have no group and count line and no "*", so the V0 headers need a layer text
        // of their own. The reader reports this dialect as 10.
        auto s = Text(c.Header + (c.Dialect == 10 ? std::string("Z 1.0 0.5\n1.000 1.000\n2.000 1.000\nC\nEND\n")
                                                  : layer));
        TQGS_SSLFile f(s.get(), false, nullptr);
        EXPECT_EQ(f.GetHeader().Dialect, c.Dialect) << c.Name;
        EXPECT_EQ(f.GetHeader().Unit, c.Unit) << c.Name;
        EXPECT_EQ(f.GetLayerCount(), 1) << c.Name;
    }
    // Three ways to lack a usable header: a unit only before the dialect line, where it does not
    // count, no layer after the header, and a unit without any dialect line.
    for (const std::string& bad : {std::string("U MM\nSlice V20\n") + layer, std::string("Slice V20\nU MM\n"),
                                   std::string("units (mm)\n") + layer}) {
        auto s = Text(bad);
        EXPECT_EQ(ErrorOf([&] { TQGS_SSLFile f(s.get(), false, nullptr); }), "Invalid SSL Header") << bad;
    }
}

TEST(QGS_SSLFile, ScanFaultsReachTheCaller)
{
    const std::string h = "Slice V20\nU MM\n";
    const std::string square = "4 3\n1.000 1.000\n2.000 1.000\n2.000 2.000\n";
    const char* cases[] = {
        // A stray marker after a layer: the scan would look at it forever.
        "Z 1.0 0.5\n4 3\n1.000 1.000\n2.000 1.000\n2.000 2.000\nC\nX\nZ 2.0 0.5\nEND\n",
        // A coordinate of fewer than four characters ends the layer.
        "Z 1.0 0.5\n4 3\n1.000 1.000\n0.5 1.000\nC\n*\nEND\n",
        // "C" in a hatch group.
        "Z 1.0 0.5\n24 2\n1.000 1.000\n2.000 1.000\nC\n*\nEND\n",
        // A coordinate that is no number.
        "Z 1.0 0.5\n4 3\n1.000 abcd\n2.000 1.000\nC\n*\nEND\n",
        // A height that is no number.
        "Z high 0.5\nEND\n",
        // A token of 31 characters.
        "Z 1.0 0.5\n4 3\n1.0000000000000000000000000000000 1.000\nC\n*\nEND\n",
    };
    for (const char* c : cases) {
        auto s = Text(h + c);
        // Whatever the fault, the scan reports it under one message, so the text of the case is
        // printed to tell which one failed.
        EXPECT_EQ(ErrorOf([&] { TQGS_SSLFile f(s.get(), false, nullptr); }),
                  "Invalid SSL File! at run: HandleLookUpTable")
            << c;
    }
    // Thirty characters are a token.
    auto ok = Text(h + "Z 1.0 0.5\n4 3\n1.0000000000000000000000000000 1.000\n2.000 1.000\nC\n*\nEND\n");
    TQGS_SSLFile f(ok.get(), false, nullptr);
    EXPECT_EQ(f.GetLayerCount(), 1);
    // An empty table has no entry 0, so the first index is refused already.
    EXPECT_EQ(ErrorOf([] {
                  TFastSSLLookupTableList t;
                  TSSLLookupEntry e{};
                  t.Get(0, e);
              }),
              "invalid array index");
}

TEST(QGS_SSLFile, LookupTableGrowsInBlocks)
{
    TFastSSLLookupTableList t;
    // The offset is ten times the index, which lets a single lookup show whether an entry stayed
    // in its place while the table grew: entry 513 must hold 5130.
    for (int32_t i = 0; i < 600; ++i)
        t.Add(TSSLLookupEntry{static_cast<float>(i), 0.1f, i * 10, 0, 0});
    EXPECT_EQ(t.GetCount(), 600);
    TSSLLookupEntry e{};
    t.Get(513, e);
    EXPECT_EQ(e.Offset, 5130);
    // With 600 entries the last index is 599, so 600 is the first one refused.
    EXPECT_EQ(ErrorOf([&] { t.Get(600, e); }), "invalid array index");
    t.Clear();
    EXPECT_EQ(t.GetCount(), 0);
}

TEST(QGS_SSLFile, WrittenV20WithForcedOpenContoursReadsBack)
{
    TGivenLayersFile src;
    TQGS_Slice& a = src.Add(0.254f);
    // The first and last points coincide, which makes this polyline a closed contour for the
    // writer. The one in the second layer has ends that do not meet, so it is read back with three
    // points under both settings.
    AddPolyline(a, {{0, 0}, {12.7f, 0}, {12.7f, 3.3f}, {0, 0}});
    AddPolyline(a, {{1, 1}, {2, 2}});
    AddPolyline(a, {{5, 5}}); // fewer than two points: not written
    a.AddHatch(nullptr, 0, 1, 10, 1);
    TQGS_Slice& b = src.Add(0.508f);
    AddPolyline(b, {{0.123456f, 7.654321f}, {3, 0}, {3, 3}});

    for (bool force : {true, false}) {
        TMemoryStream out;
        TQGS_SliceExporter_SSL w(&out, false, 2, 0.254f, 20);
        EXPECT_EQ(w.GetFormatNumber(), 13);
        EXPECT_TRUE(w.ForceOpenContours);
        w.ForceOpenContours = force;
        w.ExportLayer(src, 0, 0.254f);
        w.ExportLayer(src, 1, 0.508f);
        w.FinishExport(nullptr);
        const std::string text = out.DataString();
        // rfind with position 0 can only match at the start of the text, so this tests the
        // beginning of the file without searching the rest.
        EXPECT_EQ(text.rfind("Slice V20\nST 0.01\nU IN\nG (0 DEFAULT)\n", 0), 0u);
        EXPECT_NE(text.find("G (25 OpenContours) 1 0.0 0.0 0.0 0.03 4\nZ 0.010000 0.010000\n"), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 4), "END\n");

        out.SetPosition(0);
        TQGS_SSLFile f(&out, false, nullptr);
        ASSERT_EQ(f.GetLayerCount(), 2);
        EXPECT_NEAR(f.GetLayerZ(1), 0.508f, 1e-5f);
        TQGS_Slice l0, l1;
        f.LoadLayer(0, l0, false, nullptr, nullptr);
        f.LoadLayer(1, l1, false, nullptr, nullptr);
        ASSERT_EQ(l0.GetContourCount(), 1) << force; // the two-point line is a hatch entry
        // One hatch comes from AddHatch and one from the two-point line.
        ASSERT_EQ(l0.GetHatchCount(), 2);
        EXPECT_EQ(f.LayerInfos.Get(0)->ClosedContourCount, force ? 0 : 1);
        // Open: the four written points; closed: "C" adds the first again.
        EXPECT_EQ(l0.GetContour(0)->PointCount, force ? 4 : 5);
        const auto pts = PointsOf(l1, 0);
        ASSERT_EQ(pts.size(), 3u);
        // Six decimals of an inch are off by at most half a millionth, 0.0000127 mm after
        // multiplying by 25.4. The second term allows for rounding in single precision.
        const float tol = 0.5e-6f * 25.4f + 1e-6f;
        EXPECT_NEAR(pts[0].first, 0.123456f, tol);
        EXPECT_NEAR(pts[0].second, 7.654321f, tol);
        EXPECT_NEAR(pts[2].second, 3.0f, tol);
    }
}

TEST(QGS_SSLFile, WrittenV0HasClosedContoursAndNoHatches)
{
    TGivenLayersFile src;
    TQGS_Slice& a = src.Add(1.0f);
    AddPolyline(a, {{0, 0}, {25.4f, 0}, {25.4f, 25.4f}});
    a.AddHatch(nullptr, 0, 1, 10, 1);
    TMemoryStream out;
    // The dialect argument 0 selects V0 for the writer, while the reader's own number for the same
    // dialect is 10.
    TQGS_SliceExporter_SSL w(&out, false, 1, 0.1f, 0);
    w.ExportLayer(src, 0, 1.0f);
    w.FinishExport(nullptr);
    // The layer's 1.0 mm becomes 1.0 / 25.4 = 0.039370 and the thickness of 0.1 mm becomes
    // 0.003937. A contour follows directly with its points, without a count.
    EXPECT_EQ(out.DataString().rfind("Slice V0\nFILE(0,KUNITS(INCH)\nSLICES()\nZ 0.039370 0.003937\n0.000000 "
                                     "0.000000\n1.000000 0.000000\n",
                                     0),
              0u);
    out.SetPosition(0);
    TQGS_SSLFile f(&out, false, nullptr);
    TQGS_Slice l;
    f.LoadLayer(0, l, false, nullptr, nullptr);
    EXPECT_EQ(l.GetHatchCount(), 0);
    ASSERT_EQ(l.GetContourCount(), 1);
    // Three points were given and "C" adds the closing one on reading. The area is half a square
    // inch, again in the unit of the text.
    EXPECT_EQ(l.GetContour(0)->PointCount, 4);
    EXPECT_DOUBLE_EQ(f.LayerInfos.Get(0)->Area, 0.5);
}

// The coordinates are "%.6f" of the inch values, exactly as the C library
// would print them, near-ties and negative zeros included.
TEST(QGS_SSLFile, WrittenNumbersAreSixDecimalsOfInches)
{
    // 0.0000127 mm is half a millionth of an inch, right between two printable values. -0.00001 mm
    // rounds to zero but keeps its sign, giving "-0.000000".
    const float values[] = {0.0f, 25.4f, -25.4f, 0.0000127f, -0.0000127f, -0.00001f, 1e-8f, 123.456789f,
                            -987.654321f, 0.0000254f * 0.5f, 3.0e7f, -1.0e9f, 0.1f, 1234.5678f};
    TGivenLayersFile src;
    TQGS_Slice& l = src.Add(0);
    // Each value is written with both signs and as both coordinates, in a contour of its own.
    for (float v : values)
        AddPolyline(l, {{v, -v}, {v, v}, {-v, v}});
    TMemoryStream out;
    TQGS_SliceExporter_SSL w(&out, false, 1, 0.1f, 0);
    w.ExportLayer(src, 0, 0);
    w.FinishExport(nullptr);
    std::string want = "Slice V0\nFILE(0,KUNITS(INCH)\nSLICES()\n" + Format("Z %.6f %.6f\n", 0.0, 0.1 / 25.4);
    auto fixed = [](float v) {
        char t[64];
        // The single is widened first and divided in double. A division in single would round once
        // more and could tip a near-tie to the other side.
        return std::string(t, std::to_chars(t, t + 64, static_cast<double>(v) / 25.4, std::chars_format::fixed, 6).ptr);
    };
    for (float v : values)
        want += fixed(v) + " " + fixed(-v) + "\n" + fixed(v) + " " + fixed(v) + "\n" + fixed(-v) + " " + fixed(v) +
                "\nC\n";
    EXPECT_EQ(out.DataString(), want + "END\n");
}

// The same for many points, which the writer converts two coordinates at a
// time: near-ties of the millionths, both sides of 2000 inches, every
// magnitude and sign, and a NaN, each against the library's text.
TEST(QGS_SSLFile, WrittenPointsMatchTheLibraryAcrossMagnitudes)
{
    // 50800 mm is exactly 2000 inches; nextafter adds the nearest singles below and above it.
    std::vector<float> values = {50800.0f, std::nextafter(50800.0f, 0.0f), std::nextafter(50800.0f, 1e9f),
                                 -50800.0f, 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity()};
    for (int k = 0; k < 2000; ++k) {
        // Singles nearest to odd half millionths of an inch.
        const double tie = (k * 7919 % 2000000 + 0.5) * 25.4e-6;
        values.push_back(static_cast<float>(tie));
        values.push_back(std::nextafter(static_cast<float>(tie), 1e9f));
    }
    // Every coordinate a 16-bit layer file gives at units of 0.01 and
    // 0.005 mm, as its reader scales them in single.
    for (int u = 0; u < 65536; ++u) {
        values.push_back(static_cast<float>(u) * 0.01f);
        values.push_back(static_cast<float>(u) * 0.005f);
    }
    // The fixed seed gives the same sequence in each run, so a failure can be repeated. Drawing
    // the exponent and not the value spreads the numbers evenly over the magnitudes from 1e-9 to
    // 1e7.
    std::mt19937 random(43);
    std::uniform_real_distribution<double> exponent(-9.0, 7.0);
    for (int k = 0; k < 20000; ++k) {
        const double v = std::pow(10.0, exponent(random));
        values.push_back(static_cast<float>(k % 3 == 0 ? -v : v));
    }
    TGivenLayersFile src;
    TQGS_Slice& l = src.Add(0);
    std::vector<std::pair<float, float>> line;
    PQGS_SliceContour c = l.AddContour();
    // Neighbouring values form overlapping pairs, so apart from the two ends each value is written
    // once as y and once as x, and goes through both halves of the paired conversion.
    for (size_t i = 0; i + 1 < values.size(); ++i) {
        line.emplace_back(values[i], values[i + 1]);
        l.AddContourPoint(c, nullptr, values[i], values[i + 1]);
    }
    TMemoryStream out;
    TQGS_SliceExporter_SSL w(&out, false, 1, 0.1f, 0);
    w.ExportLayer(src, 0, 0);
    w.FinishExport(nullptr);
    std::string want = "Slice V0\nFILE(0,KUNITS(INCH)\nSLICES()\n" + Format("Z %.6f %.6f\n", 0.0, 0.1 / 25.4);
    auto fixed = [](float v) {
        char t[64];
        return std::string(t, std::to_chars(t, t + 64, static_cast<double>(v) / 25.4, std::chars_format::fixed, 6).ptr);
    };
    for (const auto& [x, y] : line)
        want += fixed(x) + " " + fixed(y) + "\n";
    const std::string text = out.DataString();
    // The six extra characters are "C\nEND\n". Checking the length first keeps the substr calls
    // below inside the text.
    ASSERT_EQ(text.size(), want.size() + 6);
    // Line by line, so a failure shows the value.
    for (size_t from = 0; from < want.size();) {
        // Each line in want ends with a line feed, so find succeeds, and one past its position is
        // where the next line starts.
        const size_t end = want.find('\n', from) + 1;
        ASSERT_EQ(text.substr(from, end - from), want.substr(from, end - from)) << "at byte " << from;
        from = end;
    }
    EXPECT_EQ(text.substr(want.size()), "C\nEND\n");
}

} // namespace
