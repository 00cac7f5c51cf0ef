/*
 * Builds CLI slice files in memory, as ASCII text or as binary commands, opens them through
 * TQGS_CLIFile and compares what the reader records and loads with values worked out by hand, by a
 * general number conversion or by a second way of reading. Opening a file scans its geometry into
 * a lookup table, layer infos and an outbox; LoadLayer later goes back to the stream for the
 * contours and hatches. The streams therefore have to stay alive as long as the files opened on
 * them. Further tests run the scan in chunks with workers, load layers from several threads at
 * once, and read real files when their folder is present.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SliceFormatTestUtil.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_Position.h"

using namespace slicetest;

namespace {

// Binary geometry, built command by command.
struct TCLIBody {
    std::vector<uint8_t> Bytes;
    // Writes the low byte first, so W(129) appends 0x81 and then 0x00. Returning the builder lets
    // a command be chained word by word.
    TCLIBody& W(uint16_t V)
    {
        Bytes.push_back(static_cast<uint8_t>(V & 0xFF));
        Bytes.push_back(static_cast<uint8_t>(V >> 8));
        return *this;
    }
    // Copies the four bytes of the float as they lie in memory, without any conversion.
    TCLIBody& F(float V)
    {
        uint8_t b[4];
        std::memcpy(b, &V, 4);
        Bytes.insert(Bytes.end(), b, b + 4);
        return *this;
    }
    // The short layer start: command 128 and a 16-bit height in file units. The long start, 127
    // followed by a float height, is written with W and F where a test needs it.
    TCLIBody& Layer(uint16_t Z) { return W(128).W(Z); }
    // The fourth word is the point count, half the number of coordinates: {0, 0, 10, 0, 10, 10}
    // gives 3. The values have to come in x, y pairs, or the count no longer matches the words
    // that follow.
    TCLIBody& Polyline(std::initializer_list<uint16_t> XY)
    {
        W(129).W(1).W(1).W(static_cast<uint16_t>(XY.size() / 2));
        for (uint16_t v : XY)
            W(v);
        return *this;
    }
};

// The caller owns the stream and has to keep it until the last file opened on it is gone.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& Header, const std::vector<uint8_t>& Body = {})
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteString(Header);
    if (!Body.empty()) {
        s->WriteBuffer(Body.data(), static_cast<int64_t>(Body.size()));
    }
    // Writing leaves the position at the end; going back to 0 hands out a stream that reads from
    // the header on.
    s->SetPosition(0);
    return s;
}

// No line break follows the end marker, because the binary geometry starts at the very next byte.
// A newline there would be read as half of the first command word.
std::string BinaryHeader(const char* Units = "0.01")
{
    return std::string("$$HEADERSTART\n$$BINARY\n$$UNITS/") + Units + "\n$$HEADEREND";
}

// The false leaves the stream with the caller, so one stream can serve several files in turn. The
// file returned still reads from S on each LoadLayer.
std::unique_ptr<TQGS_CLIFile> OpenCLI(TMemoryStream& S) { return std::make_unique<TQGS_CLIFile>(&S, false, nullptr); }

// The cases cover keys in lower case, two keys on one line and a format key that stands after the
// end marker, which is still accepted, while units after the marker are not. In the case with 2040
// spaces the marker starts at offset 9 + 10 + 2040 = 2059, too far in for the reader to find it.
TEST(QGS_CLIFile, HeaderKeysAndTheirFaults)
{
    struct TCase {
        std::string Header;
        std::string Message; // empty: reads
        float Units;
        int32_t Declared;
        uint8_t Binary;
    } cases[] = {
        {"$$headerstart\n$$binary\n$$units/0.005\n$$headerend", "", 0.005f, 0, 1},
        {"$$HEADERSTART\n$$BINARY\n$$UNITS/0.005 $$LAYERS/12\n$$HEADEREND", "", 0.005f, 12, 1},
        {"$$ASCII\n$$UNITS/1e-2\n$$HEADEREND", "", 0.01f, 0, 0},
        {"$$HEADERSTART\n$$UNITS/1\n$$HEADEREND\n$$ASCII", "", 1.0f, 0, 0},
        {"$$BINARY\n$$UNITS/1\n" + std::string(2040, ' ') + "$$HEADEREND", "Unknown CLI Format", 0, 0, 0},
        {"$$HEADERSTART\n$$UNITS/1\n$$HEADEREND", "Invalid CLI File: No such File format!", 0, 0, 0},
        {"$$BINARY\n$$HEADEREND\n$$UNITS/1", "Invalid CLI File: No File format!", 0, 0, 0},
        {"$$BINARY\n$$UNITS/mm\n$$HEADEREND", "Invalid Units!", 0, 0, 0},
        {"$$BINARY\n$$UNITS/1\n$$LAYERS/many\n$$HEADEREND", "Invalid LayerCount!", 0, 0, 0},
    };
    for (const TCase& c : cases) {
        auto s = StreamOf(c.Header);
        TCLIHeaderInfo h;
        const std::string e = ErrorOf([&] { ReadCLIHeader(*s, h); });
        // For a faulty header only the message counts; the fields of h are not looked at.
        if (!c.Message.empty()) {
            EXPECT_EQ(e, c.Message) << c.Header;
            continue;
        }
        EXPECT_EQ(e, "(nothing raised)") << c.Header;
        EXPECT_FLOAT_EQ(h.Units, c.Units) << c.Header;
        EXPECT_EQ(h.DeclaredLayers, c.Declared) << c.Header;
        EXPECT_EQ(h.Binary, c.Binary) << c.Header;
        // The geometry starts right behind the marker, which is 11 characters long. In
        // "$$ASCII\n$$UNITS/1e-2\n$$HEADEREND" the marker stands at 8 + 13 = 21, so DataStart is
        // 32. The header is put in upper case first so that the search also finds the lower-case
        // marker.
        EXPECT_EQ(h.DataStart, static_cast<int32_t>(UpperCaseASCII(c.Header).find("$$HEADEREND") + 11));
    }
    std::string t;
    // Positions count from 1: "$$UNITS/" takes 1 to 8, the value starts at 9, and the token ends
    // before the next slash.
    ReadCLIToken("$$UNITS/0.5/x", 9, t);
    EXPECT_EQ(t, "0.5");
    // Positions 0 and 4 lie just outside the three characters of "abc". As t still holds "0.5"
    // from the call before, this also checks that an out-of-range position clears the result
    // instead of leaving the old text.
    ReadCLIToken("abc", 0, t);
    EXPECT_EQ(t, "");
    ReadCLIToken("abc", 4, t);
    EXPECT_EQ(t, "");
}

// Each entry is derived from its index, so an entry lost or moved while the table grows shows up
// as a wrong value: index 257 has to give Z 257 and offset 2570.
TEST(QGS_CLIFile, TheLookupTableGrowsInBlocks)
{
    TFastCLILookupTableList t;
    for (int32_t i = 0; i < 300; ++i)
        t.Add({static_cast<float>(i), i * 10, 0});
    TCLILayerLookupEntry e;
    t.Get(257, e);
    EXPECT_FLOAT_EQ(e.Z, 257.0f);
    EXPECT_EQ(e.Offset, 2570);
    // With 300 entries the valid indices are 0 to 299, so 300 is the first one refused.
    EXPECT_EQ(ErrorOf([&] { t.Get(300, e); }), "invalid array index");
    EXPECT_EQ(ErrorOf([&] { t.Get(-1, e); }), "invalid array index");
    t.Clear();
    EXPECT_EQ(t.GetCount(), 0);
}

TEST(QGS_CLIFile, LayerStartsOfBothFormsAndTheirHeights)
{
    TCLIBody b;
    b.Layer(100).Polyline({0, 0, 10, 0, 10, 10});
    b.W(127).F(200.0f).Polyline({0, 0, 20, 0});
    b.Layer(250);
    auto s = StreamOf(BinaryHeader("0.005"), b.Bytes);
    auto f = OpenCLI(*s);
    ASSERT_EQ(f->GetLayerCount(), 3);
    EXPECT_FLOAT_EQ(f->GetLayerZ(0), 0.5f);
    EXPECT_FLOAT_EQ(f->GetLayerZ(1), 1.0f);
    EXPECT_FLOAT_EQ(f->GetLayerZ(2), 1.25f);
    // The gaps between the layers are 0.5 and 0.25, and the hint has to be 0.25.
    EXPECT_FLOAT_EQ(f->SpacingHint, 0.25f);
    EXPECT_TRUE(f->IsLayerEmpty(2));
    EXPECT_FALSE(f->IsLayerEmpty(1));
    TQGS_Slice l;
    TQGS_Position p;
    p.SetOffset(1, 2);
    f->LoadLayer(1, l, false, &p, nullptr);
    ASSERT_EQ(l.GetContourCount(), 1);
    // The second point of layer 1 is (20, 0) in file units, so (0.1, 0) after scaling. The offset
    // (1, 2) is added after that and is not scaled itself, which gives (1.1, 2.0).
    EXPECT_FLOAT_EQ(PointsOf(l, 0)[1].first, 1.1f);
    EXPECT_FLOAT_EQ(PointsOf(l, 0)[1].second, 2.0f);
    TOutbox box;
    f->GetOutbox(box);
    // The box comes from the scan and knows nothing of the offset passed to LoadLayer. Its height
    // range includes layer 2 at 1.25 although that layer has no geometry, while x and y reach only
    // 20 * 0.005 = 0.1 and 10 * 0.005 = 0.05.
    EXPECT_FLOAT_EQ(box.Min.z, 0.5f);
    EXPECT_FLOAT_EQ(box.Max.z, 1.25f);
    EXPECT_FLOAT_EQ(box.Max.x, 0.1f);
    EXPECT_FLOAT_EQ(box.Max.y, 0.05f);
    // The indices outside the layers.
    EXPECT_TRUE(f->IsLayerEmpty(-1));
    EXPECT_TRUE(f->IsLayerEmpty(3));
    // An index outside the layers is treated differently by each call: the height raises, the
    // empty check answers true, and LoadLayer leaves the slice as it was.
    EXPECT_EQ(ErrorOf([&] { f->GetLayerZ(3); }), "invalid layer index");
    TQGS_Slice none;
    f->LoadLayer(3, none, false, nullptr, nullptr);
    f->LoadLayer(-1, none, false, nullptr, nullptr);
    EXPECT_EQ(none.GetContourCount(), 0);
}

// The same unit square is written in both directions. The sign of the area carries the direction:
// +1 for counter-clockwise and -1 for clockwise.
TEST(QGS_CLIFile, SignedAreaHatchesAndEmptyPolylines)
{
    TCLIBody b;
    b.Layer(1).Polyline({0, 0, 1, 0, 1, 1, 0, 1});  // counter-clockwise
    b.Layer(2).Polyline({0, 0, 0, 1, 1, 1, 1, 0});  // clockwise
    b.Layer(3).Polyline({});                        // no points
    b.Layer(4).W(131).W(1).W(1).W(7).W(8).W(9).W(10); // hatches only
    auto s = StreamOf(BinaryHeader("1"), b.Bytes);
    auto f = OpenCLI(*s);
    ASSERT_EQ(f->GetLayerCount(), 4);
    EXPECT_DOUBLE_EQ(f->LayerInfos.Get(0)->Area, 1.0);
    EXPECT_DOUBLE_EQ(f->LayerInfos.Get(1)->Area, -1.0);
    EXPECT_TRUE(f->LayerInfos.Get(0)->Valid);
    EXPECT_FLOAT_EQ(f->LayerInfos.Get(0)->MaxX, 1.0f);
    EXPECT_TRUE(f->IsLayerEmpty(2));
    // Only contours count for the empty check: this layer has a hatch and is still called empty,
    // yet LoadLayer delivers the hatch below. A caller that skips empty layers therefore skips
    // hatches too.
    EXPECT_TRUE(f->IsLayerEmpty(3));
    TQGS_Slice l;
    f->LoadLayer(2, l, false, nullptr, nullptr);
    // The polyline without points must not leave a contour of zero points behind.
    EXPECT_EQ(l.GetContourCount(), 0);
    f->LoadLayer(3, l, false, nullptr, nullptr);
    ASSERT_EQ(l.GetHatchCount(), 1);
    // The four words of a hatch are X1, Y1, X2, Y2, here 7, 8, 9 and 10.
    EXPECT_FLOAT_EQ(l.GetHatch(0)->Y2, 10.0f);
    TOutbox box;
    f->GetOutbox(box);
    // The squares reach no further than 1, so a maximum of (9, 10) can only come from the hatch:
    // hatches widen the box even though their layer counts as empty.
    EXPECT_FLOAT_EQ(box.Max.x, 9.0f);
    EXPECT_FLOAT_EQ(box.Max.y, 10.0f);
}

// The x of each point is its own index, so a block that is dropped, repeated or joined in the
// wrong place gives a wrong coordinate.
TEST(QGS_CLIFile, ALongPolylineReadsInBlocksIntoOneContour)
{
    TCLIBody b;
    b.Layer(1).W(129).W(1).W(2).W(5000);
    for (uint16_t i = 0; i < 5000; ++i)
        b.W(i).W(static_cast<uint16_t>(i % 7));
    auto s = StreamOf(BinaryHeader("1"), b.Bytes);
    auto f = OpenCLI(*s);
    EXPECT_EQ(f->SpacingHint, 0.0f); // one layer
    // A single layer has no distance to a neighbour to take a thickness from, and the expected
    // value is then 0.01.
    EXPECT_FLOAT_EQ(f->GetLayerThickness(), 0.01f);
    TQGS_Slice l;
    f->LoadLayer(0, l, false, nullptr, nullptr);
    ASSERT_EQ(l.GetContourCount(), 1);
    ASSERT_EQ(l.GetContour(0)->PointCount, 5000);
    EXPECT_FLOAT_EQ(PointsOf(l, 0)[4999].first, 4999.0f);
    // With blocks of 2048 points, index 4098 is the third point of the third block. Its y is 4098
    // - 585 * 7 = 3.
    EXPECT_FLOAT_EQ(PointsOf(l, 0)[4098].second, static_cast<float>(4098 % 7));
}

// Each body breaks at a different place: a command the reader does not know, a height or command
// head that ends early, or a count larger than the data left. "points past the end" announces 3
// points, which need 12 bytes, and supplies 4; the 60000 hatches would need 480000 bytes and get
// 2.
TEST(QGS_CLIFile, GeometryFaultsReachTheCaller)
{
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Body;
        const char* Message; // empty: opens
        int32_t Layers;
    } cases[] = {
        {"nothing after the end marker", {}, "", 0},
        {"a stray trailing byte", TCLIBody().Layer(1).Polyline({1, 1}).Bytes, "", 1},
        {"long polyline", TCLIBody().Layer(1).W(130).W(1).W(1).W(0).Bytes, "Unknown Command: 130 at Loading Layer!", 0},
        {"long hatches", TCLIBody().Layer(1).W(132).Bytes, "Unknown Command: 132 at Loading Layer!", 0},
        {"no layer start", TCLIBody().Polyline({1, 1}).Bytes, "Unknown Command: 129 at Create ClI-File!", 0},
        {"height cut short", {128, 0, 5}, "Invalid CLI Data File!", 0},
        {"polyline head cut short", TCLIBody().Layer(1).W(129).W(1).Bytes, "Invalid CLI Data File!", 0},
        {"points past the end", TCLIBody().Layer(1).W(129).W(1).W(1).W(3).W(1).W(1).Bytes, "Invalid CLI Data File!", 0},
        {"hatches past the end", TCLIBody().Layer(1).W(131).W(1).W(60000).W(1).Bytes, "Invalid CLI Data File!", 0},
    };
    for (TCase& c : cases) {
        // The builder writes whole words only, so the odd byte is added here. One byte is too
        // short for a command, and the scan is expected to end there without an error.
        if (std::string(c.Name) == "a stray trailing byte") {
            c.Body.push_back(0x81);
        }
        auto s = StreamOf(BinaryHeader("1"), c.Body);
        // The file is created inside the lambda, so an error counts whether opening raises it or
        // the layer count does.
        const std::string e = ErrorOf([&] { OpenCLI(*s)->GetLayerCount(); });
        if (*c.Message != '\0') {
            EXPECT_EQ(e, c.Message) << c.Name;
        } else {
            EXPECT_EQ(e, "(nothing raised)") << c.Name;
            // Opens the same stream a second time, after the first file has moved its position:
            // opening has to find the header wherever the stream stands.
            EXPECT_EQ(OpenCLI(*s)->GetLayerCount(), c.Layers) << c.Name;
        }
    }
    // A file that shrank after it was opened: loading stops at the end.
    auto s = StreamOf(BinaryHeader("1"), TCLIBody().Layer(1).Polyline({1, 1, 2, 2, 3, 3}).Bytes);
    auto f = OpenCLI(*s);
    // Removes the two words of the last point. The scan has already accepted all three points, so
    // LoadLayer has to notice the missing data itself.
    s->SetSize(s->GetSize() - 4);
    TQGS_Slice l;
    EXPECT_EQ(ErrorOf([&] { f->LoadLayer(0, l, false, nullptr, nullptr); }), "Invalid CLI Data File!");
}

// The text mixes what the reader has to tolerate: CRLF line ends, an empty line, a $$POWER command
// it passes over, a lower-case $$layer, blanks after commas, and numbers such as 1e1 and +3. A
// polyline starts with two values and its point count, hatches with one value and their count.
TEST(QGS_CLIFile, ASCIIGeometryIsRead)
{
    const std::string text = "$$HEADERSTART\r\n$$ASCII\r\n$$UNITS/0.5\r\n$$HEADEREND\r\n$$GEOMETRYSTART\r\n"
                             "$$LAYER/2\r\n"
                             "$$POWER/1,100\r\n"
                             "$$POLYLINE/1,1,4, 0,0, 2,0, 2,2, 0,2\r\n"
                             "$$HATCHES/1,2,0,1,2,1,0,1.5,2,1.5\r\n"
                             "\r\n"
                             "$$layer/4.0\r\n"
                             "$$LAYER/6\r\n"
                             "$$POLYLINE/1,0,2,-4,-4,1e1,+3\r\n"
                             "$$GEOMETRYEND\r\n";
    auto s = StreamOf(text);
    auto f = OpenCLI(*s);
    ASSERT_EQ(f->GetLayerCount(), 3);
    EXPECT_FLOAT_EQ(f->GetLayerZ(0), 1.0f);
    EXPECT_FLOAT_EQ(f->GetLayerZ(1), 2.0f);
    EXPECT_FLOAT_EQ(f->GetLayerZ(2), 3.0f);
    EXPECT_FALSE(f->IsLayerEmpty(0));
    EXPECT_TRUE(f->IsLayerEmpty(1));
    // The square has sides of 2 file units, which is 1.0 after scaling with 0.5, so the area is
    // 1.0. Without scaling it would be 4.
    EXPECT_DOUBLE_EQ(f->LayerInfos.Get(0)->Area, 1.0);
    TQGS_Slice l;
    f->LoadLayer(0, l, false, nullptr, nullptr);
    ASSERT_EQ(l.GetContourCount(), 1);
    EXPECT_EQ(l.GetContour(0)->PointCount, 4);
    EXPECT_FLOAT_EQ(PointsOf(l, 0)[2].second, 1.0f);
    ASSERT_EQ(l.GetHatchCount(), 2);
    // The second hatch is 0, 1.5, 2, 1.5 in file units, and its Y1 becomes 1.5 * 0.5 = 0.75.
    EXPECT_FLOAT_EQ(l.GetHatch(1)->Y1, 0.75f);
    TQGS_Slice last;
    f->LoadLayer(2, last, false, nullptr, nullptr);
    ASSERT_EQ(last.GetContourCount(), 1);
    // The exponent form 1e1 is 10 file units, so 5.0. The same point sets the maximum x of the
    // box, and the -4 before it sets the minimum of -2.
    EXPECT_FLOAT_EQ(PointsOf(last, 0)[1].first, 5.0f);
    TOutbox box;
    f->GetOutbox(box);
    EXPECT_FLOAT_EQ(box.Min.x, -2.0f);
    EXPECT_FLOAT_EQ(box.Max.x, 5.0f);
    EXPECT_FLOAT_EQ(box.Max.z, 3.0f);

    const std::string head = "$$ASCII\n$$UNITS/1\n$$HEADEREND\n$$GEOMETRYSTART\n$$LAYER/1\n";
    // In order: fewer points than announced, a value that is no number, a hatch with three of its
    // four values, a negative count, a fractional count, a line without a command, and a layer
    // without a height. Opening alone has to refuse each of them; no layer is loaded.
    for (const char* bad : {"$$POLYLINE/1,1,3,0,0,1,1\n", "$$POLYLINE/1,1,2,0,x,1,1\n", "$$HATCHES/1,1,0,0,1\n",
                            "$$POLYLINE/1,1,-2\n", "$$POLYLINE/1,1,1.5,0,0\n", "0,0,1,1\n", "$$LAYER/\n"}) {
        auto b = StreamOf(head + bad);
        EXPECT_EQ(ErrorOf([&] { OpenCLI(*b); }), "Invalid CLI Data File!") << bad;
    }
    // A command before the first $$LAYER belongs to no layer and is refused even though it
    // announces zero hatches.
    auto before = StreamOf("$$ASCII\n$$UNITS/1\n$$HEADEREND\n$$GEOMETRYSTART\n$$HATCHES/1,0\n");
    EXPECT_EQ(ErrorOf([&] { OpenCLI(*before); }), "Invalid CLI Data File!");
}

TEST(QGS_CLIFile, OpeningReportsLayersToTheProgressHandler)
{
    TCLIBody b;
    for (uint16_t i = 0; i < 25; ++i)
        b.Layer(i);
    auto s = StreamOf(BinaryHeader("1"), b.Bytes);
    TProgressHandler p;
    // Taken before the push, so the comparison at the end holds only if opening the file removes
    // the interval pushed here.
    const size_t before = p.IntervalCount();
    p.PushInterval(100);
    TQGS_CLIFile f(s.get(), false, &p);
    EXPECT_EQ(f.GetLayerCount(), 25);
    EXPECT_EQ(p.Caption(), "Layer 25 ");
    EXPECT_EQ(p.IntervalCount(), before); // the caller's interval is closed
}

// Four numbers of a "$$DIMENSION/" line (x1, y1, z1, x2, y2, z2).
std::vector<double> DimensionOf(const std::filesystem::path& File)
{
    std::ifstream in(File, std::ios::binary);
    // Only the first 2048 bytes are searched. The string is then cut to the number of bytes really
    // read, so a shorter file leaves no zero bytes at its end.
    std::string head(2048, '\0');
    in.read(head.data(), 2048);
    head.resize(static_cast<size_t>(in.gcount()));
    const size_t at = head.find("$$DIMENSION/");
    std::vector<double> v;
    if (at == std::string::npos) return v;
    std::string t;
    // "$$DIMENSION/" is 12 characters long, so the values start at at + 12 and run to the end of
    // the line.
    for (size_t i = at + 12; i < head.size() && head[i] != '\r' && head[i] != '\n'; ++i) {
        if (head[i] == ',') {
            v.push_back(StrToFloat(t));
            t.clear();
        } else {
            t.push_back(head[i]);
        }
    }
    // No comma follows the last number, so it is still in t when the loop ends. Without this line
    // six values would come back as five.
    v.push_back(StrToFloat(t));
    return v;
}

TEST(QGS_CLIFile, RealFilesOpenWithTheirLayersAndBoxes)
{
    const std::filesystem::path dir = RealCLIFolder();
    if (dir.empty()) GTEST_SKIP() << "../shared/data/slices/cli not present";
    int32_t files = 0, binaryChecked = 0, boxChecked = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".cli") continue;
        ++files;
        const std::string name = e.path().filename().string();
        auto f = TQGS_CLIFile::CreateFromFile(e.path().string(), nullptr);
        const std::vector<double> dim = DimensionOf(e.path());
        ASSERT_EQ(dim.size(), 6u) << name;
        TOutbox b;
        f->GetOutbox(b);
        if (f->GetHeader().Binary != 0) {
            EXPECT_EQ(f->GetLayerCount(), f->GetHeader().DeclaredLayers) << name;
            ++binaryChecked;
            // A binary box is compared only when none of the declared dimensions is negative; the
            // other files still have their layer count and loading checked.
            if (*std::min_element(dim.begin(), dim.end()) >= 0) {
                ++boxChecked;
                const double got[] = {b.Min.x, b.Min.y, b.Min.z, b.Max.x, b.Max.y, b.Max.z};
                for (int k = 0; k < 6; ++k)
                    EXPECT_NEAR(got[k], dim[static_cast<size_t>(k)], 0.01) << name << " value " << k;
            }
        } else {
            // The layer counts of the ASCII files are written here as constants instead of being
            // taken from the header: 100 for the one named, 1012 for the other. Adding an ASCII
            // file to the folder means extending this line.
            EXPECT_EQ(f->GetLayerCount(), name == "frustrum_ASCII.cli" ? 100 : 1012) << name;
            // The ASCII boxes may differ from the declared dimensions by one file unit, and their
            // heights are not compared.
            const double u = f->GetHeader().Units;
            EXPECT_NEAR(b.Min.x, dim[0], u) << name;
            EXPECT_NEAR(b.Min.y, dim[1], u) << name;
            EXPECT_NEAR(b.Max.x, dim[3], u) << name;
            EXPECT_NEAR(b.Max.y, dim[4], u) << name;
        }
        // Every layer loads.
        int64_t points = 0;
        for (int32_t i = 0; i < f->GetLayerCount(); ++i) {
            TQGS_Slice l;
            f->LoadLayer(i, l, false, nullptr, nullptr);
            // A hatch counts as its two end points, so a file that holds hatches only still gives
            // a sum above zero.
            points += l.GetPointCount() + 2 * l.GetHatchCount();
        }
        EXPECT_GT(points, 0) << name;
    }
    // Fixed totals keep the test from passing because files were missing or took the wrong branch.
    // They have to change with the contents of the folder: 8 files, 6 of them binary, 5 of those
    // with a comparable box.
    EXPECT_EQ(files, 8);
    EXPECT_EQ(binaryChecked, 6);
    EXPECT_EQ(boxChecked, 5);
}

TEST(QGS_CLIFile, TheRegistryOpensCLIUnderTypeTwo)
{
    const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(SLICEFILE_TYPE_CLI);
    ASSERT_NE(c, nullptr);
    // release() together with true hands the stream over to the file, unlike in OpenCLI, where the
    // caller keeps it. Here nobody else holds it.
    auto f = c->Create(StreamOf(BinaryHeader("1"), TCLIBody().Layer(3).Bytes).release(), true, nullptr);
    // Create returns the general slice file type, so the cast checks that the registered class
    // really makes a CLI file.
    ASSERT_NE(dynamic_cast<TQGS_CLIFile*>(f.get()), nullptr);
    EXPECT_FLOAT_EQ(f->GetLayerZ(0), 3.0f);
    EXPECT_FLOAT_EQ(f->UnitFactor, 1.0f);
}

} // namespace

namespace {

// ASCII numbers read as the general text-to-number conversion reads them,
// whatever their length.
TEST(QGS_CLIFile, ASCIINumbersReadExactly)
{
    const char* numbers[] = {"0.1",   "1234567.891", "12345678901234567", "-0.000", "7",
                             "0.30000000000000004", "99999.99999", "1.", "000000000000012.5"};
    // The point count equals the number of texts, as each text is used for both x and y of one
    // point.
    std::string line = "$$POLYLINE/1,2," + std::to_string(std::size(numbers));
    for (const char* n : numbers)
        line += std::string(",") + n + "," + n;
    auto s = StreamOf("$$ASCII\n$$UNITS/1\n$$HEADEREND\n$$GEOMETRYSTART\n$$LAYER/1\n" + line + "\n");
    auto f = OpenCLI(*s);
    TQGS_Slice l;
    f->LoadLayer(0, l, false, nullptr, nullptr);
    ASSERT_EQ(l.GetContourCount(), 1);
    const auto p = PointsOf(l, 0);
    ASSERT_EQ(p.size(), std::size(numbers));
    for (size_t i = 0; i < p.size(); ++i) {
        double v = 0;
        ASSERT_TRUE(TryStrToFloat(numbers[i], v)) << numbers[i];
        // Compared for equality rather than nearness. Units of 1 leave the value unscaled, so the
        // narrowing to float is the only rounding allowed.
        EXPECT_EQ(p[i].first, static_cast<float>(v)) << numbers[i];
    }
}

} // namespace

namespace {

// Numbers of every integer and fraction length, inside a long line and at
// its end, read as the general conversion reads them; malformed numbers
// are refused wherever they stand.
TEST(QGS_CLIFile, ASCIINumbersOfEveryLengthReadLikeTheGeneralConversion)
{
    const std::string head = "$$ASCII\n$$UNITS/1\n$$HEADEREND\n$$GEOMETRYSTART\n$$LAYER/1\n";
    // Twelve values more than the two announced points need. They are ignored as points, but they
    // put the tested number in the middle of a long line; without them the line ends right after
    // it.
    const std::string tail = ",0,0,0,0,0,0,0,0,0,0,0,0";
    std::vector<std::string> numbers;
    // A fixed seed gives the same digits on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the digits are taken from the upper bits.
    uint32_t seed = 7;
    for (int intDigits = 0; intDigits <= 10; ++intDigits) {
        // -1 stands for no decimal point and 0 for a point with nothing after it, as in "12.". The
        // next line leaves out the two combinations without any digit, so 11 * 12 - 2 = 130 shapes
        // with 3 signs make 390 numbers.
        for (int decimals = -1; decimals <= 10; ++decimals) {
            if (intDigits == 0 && decimals <= 0) continue;
            for (const char* sign : {"", "-", "+"}) {
                std::string t = sign;
                for (int k = 0; k < intDigits; ++k) {
                    seed = seed * 1103515245u + 12345u;
                    t += static_cast<char>('0' + (seed >> 16) % 10);
                }
                if (decimals >= 0) t += '.';
                for (int k = 0; k < decimals; ++k) {
                    seed = seed * 1103515245u + 12345u;
                    t += static_cast<char>('0' + (seed >> 16) % 10);
                }
                numbers.push_back(t);
            }
        }
    }
    for (const char* n : {"9", "09.90", "99999999.9", "9999999.99999999", ".5", "-.5", "1e5", "1.e5", "7E-3"})
        numbers.emplace_back(n);
    for (const std::string& n : numbers) {
        double expected = 0;
        // from_chars does not accept a leading plus sign, while the reader has to, so the sign is
        // dropped for the expected value only.
        const std::string plain = n[0] == '+' ? n.substr(1) : n;
        std::from_chars(plain.data(), plain.data() + plain.size(), expected);
        for (const bool atEnd : {false, true}) {
            // The number stands as both coordinates of the first point and as the y of the second,
            // so it is read at three places in the line.
            const std::string line = "$$POLYLINE/1,1,2," + n + "," + n + ",0," + n + (atEnd ? "" : tail);
            auto s = StreamOf(head + line + "\n");
            auto f = OpenCLI(*s);
            TQGS_Slice l;
            f->LoadLayer(0, l, false, nullptr, nullptr);
            ASSERT_EQ(l.GetContourCount(), 1) << line;
            const auto p = PointsOf(l, 0);
            ASSERT_EQ(p.size(), 2u) << line;
            EXPECT_EQ(p[0].first, static_cast<float>(expected)) << line;
            EXPECT_EQ(p[0].second, static_cast<float>(expected)) << line;
            EXPECT_EQ(p[1].second, static_cast<float>(expected)) << line;
        }
    }
    for (const char* bad : {"1.5.", "1..2", "1.2e", "--1", "1-2", ".", "-", "+", "12345678.1.2", "1 2", "0x10"}) {
        for (const bool atEnd : {false, true}) {
            const std::string line = std::string("$$POLYLINE/1,1,2,0,") + bad + ",0,0" + (atEnd ? "" : tail);
            auto s = StreamOf(head + line + "\n");
            // Opening and loading share one lambda, since the test accepts the error from either
            // step.
            EXPECT_EQ(ErrorOf([&] {
                          auto f = OpenCLI(*s);
                          TQGS_Slice l;
                          f->LoadLayer(0, l, false, nullptr, nullptr);
                      }),
                      "Invalid CLI Data File!")
                << line;
        }
    }
}

} // namespace

namespace {

// Every value of a long ASCII command is the double from_chars reads from
// its text, bit for bit, wherever in the line it stands; a malformed value
// anywhere refuses the whole list.
TEST(QGS_CLIFile, ASCIIValuesAreTheDoublesFromCharsReadsWhereverTheyStand)
{
    std::vector<std::string> numbers;
    uint32_t seed = 11;
    // Captures the seed by reference, so each call continues the sequence and two numbers of the
    // same length get different digits.
    const auto digits = [&seed](int N) {
        std::string t;
        for (int k = 0; k < N; ++k) {
            seed = seed * 1103515245u + 12345u;
            t += static_cast<char>('0' + (seed >> 16) % 10);
        }
        return t;
    };
    for (const char* sign : {"", "-", "+"}) {
        for (int intDigits = 0; intDigits <= 9; ++intDigits) {
            for (int decimals = -1; decimals <= 9; ++decimals) {
                if (intDigits == 0 && decimals <= 0) continue;
                numbers.push_back(sign + digits(intDigits) + (decimals >= 0 ? "." + digits(decimals) : ""));
            }
        }
    }
    // Texts that need care: more digits than a double holds, leading zeros, exponents, a negative
    // zero and blanks on either side. 4503599627370497 is 2^52 + 1, which a double still holds
    // exactly, so losing the last bit would show.
    for (const char* n : {"0.30000000000000004", "000000000000012.5", "1e5", "7E-3", "-0.000", "2.500", " 5", "6 ",
                          "99999999.9", "4503599627370497"})
        numbers.emplace_back(n);
    std::string list;
    for (const std::string& n : numbers)
        list += "," + n;
    // Removes what the reader accepts but from_chars does not take, the blanks in front and the
    // plus sign. The text needs at least one character that is not a blank, or the loops would run
    // past an empty view.
    const auto expected = [](std::string_view N) {
        while (N.front() == ' ') N.remove_prefix(1);
        while (N.back() == ' ') N.remove_suffix(1);
        if (N.front() == '+') N.remove_prefix(1);
        double v = 0;
        EXPECT_EQ(std::from_chars(N.data(), N.data() + N.size(), v).ec, std::errc()) << N;
        return v;
    };
    // A first value of 1 to 64 characters moves all others through every
    // place of a 64-character block.
    std::vector<double> values;
    for (size_t lead = 1; lead <= 64; ++lead) {
        const std::string line = std::string(lead, '3') + list;
        ASSERT_TRUE(ReadCLIValues(line, values)) << lead;
        ASSERT_EQ(values.size(), numbers.size() + 1);
        // The lead number is values[0], so numbers[i] is found at i + 1. Comparing bits instead of
        // values also tells -0.0 from 0.0, which are equal under ==.
        for (size_t i = 0; i < numbers.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(values[i + 1]), std::bit_cast<uint64_t>(expected(numbers[i])))
                << numbers[i] << " after " << lead;
    }
    for (const char* bad :
         {"1.5.", "1..2", "1.2e", "--1", "1-2", ".", "-", "+", "1,,2", "1 2", "0x10", "12345678.1.2"}) {
        // One bad text replaces the first value, one near the start, the middle one or the last,
        // while all other values stay valid. The refusal can then only come from that one.
        for (size_t at : {size_t{0}, size_t{37}, numbers.size() / 2, numbers.size() - 1}) {
            std::string line;
            for (size_t i = 0; i < numbers.size(); ++i)
                line += (i == 0 ? "" : ",") + (i == at ? std::string(bad) : numbers[i]);
            EXPECT_FALSE(ReadCLIValues(line, values)) << bad << " at " << at;
        }
    }
    // An empty text is a valid list of no values, and values must not keep anything from the calls
    // before.
    EXPECT_TRUE(ReadCLIValues("", values));
    EXPECT_TRUE(values.empty());
}

} // namespace

namespace {

// Everything the scan of a binary file records, bit for bit.
std::vector<uint32_t> ScanRecordOf(TQGS_CLIFile& F)
{
    std::vector<uint32_t> r;
    // Copies a value into zeroed 4-byte words and appends as many as it needs: two for a double,
    // one for a float, and one, filled up with zeros, for a single byte. The zeroing matters,
    // because stray bytes in the padding would make equal records differ.
    const auto bits = [&r](auto V) {
        uint32_t w[sizeof(V) / 4 + 1] = {};
        std::memcpy(w, &V, sizeof(V));
        r.insert(r.end(), w, w + sizeof(V) / 4 + (sizeof(V) % 4 != 0 ? 1 : 0));
    };
    TOutbox b;
    F.GetOutbox(b);
    bits(b.Min.x), bits(b.Min.y), bits(b.Min.z), bits(b.Max.x), bits(b.Max.y), bits(b.Max.z);
    // The layer count goes in ahead of the layers, so records of files with different counts
    // cannot match by chance.
    bits(F.GetLayerCount()), bits(F.SpacingHint);
    for (int32_t i = 0; i < F.GetLayerCount(); ++i) {
        TCLILayerLookupEntry e;
        F.GetLookupTable().Get(i, e);
        bits(e.Z), bits(e.Offset), bits(e.Empty);
        const TLayerInfo& l = *F.LayerInfos.Get(i);
        bits(l.Area), bits(l.MinX), bits(l.MaxX), bits(l.MinY), bits(l.MaxY), bits(l.BoxEmpty), bits(l.Valid);
        bits(l.ClosedContourCount), bits(l.OpenContourCount);
    }
    return r;
}

// Random binary geometry: both layer starts, polylines from none to a few
// thousand points (across the reader's blocks of 2048), hatches, empty
// layers.
std::vector<uint8_t> RandomCLIBody(uint32_t ASeed, int32_t ALayers)
{
    // The output of mt19937 is fixed by the standard for a given seed. Taking the remainder
    // instead of using a library distribution keeps the bodies the same on each platform.
    std::mt19937 rng(ASeed);
    // Gives 0 to N - 1. N must not be 0, and above 65536 the cast would cut the result.
    const auto below = [&rng](uint32_t N) { return static_cast<uint16_t>(rng() % N); };
    TCLIBody b;
    for (int32_t i = 0; i < ALayers; ++i) {
        if (below(2) == 0) {
            // Heights rise by 10 per layer and stay within 16 bits up to layer 6553.
            b.Layer(static_cast<uint16_t>(10 * i));
        } else {
            b.W(127).F(0.37f * static_cast<float>(i));
        }
        // Zero to four commands, so some layers have no geometry at all.
        const int32_t commands = below(5);
        for (int32_t c = 0; c < commands; ++c) {
            if (below(4) == 0) {
                const uint16_t n = below(40);
                b.W(131).W(1).W(n);
                for (int32_t k = 0; k < 4 * n; ++k)
                    b.W(below(65535));
            } else {
                // About one polyline in eight gets 2000 to 5999 points and so can cross one or two
                // block borders; the others get 0 to 299.
                const uint16_t n = below(8) == 0 ? static_cast<uint16_t>(2000 + below(4000)) : below(300);
                b.W(129).W(1).W(below(2)).W(n);
                // x swings between 10000 and 50000 with up to 6 added, so it stays within 16 bits;
                // y is random.
                for (int32_t k = 0; k < n; ++k)
                    b.W(static_cast<uint16_t>(30000 + 20000 * std::cos(0.01 * k)) + below(7)).W(below(65535));
            }
        }
    }
    return b.Bytes;
}

} // namespace

TEST(QGS_CLIFile, TheChunkedScanRecordsWhatTheSingleThreadScanDoes)
{
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Body;
    };
    std::vector<TCase> cases = {
        {"random layers", RandomCLIBody(1, 120)},
        {"random layers, another seed", RandomCLIBody(7, 60)},
        {"with a stray trailing byte", RandomCLIBody(3, 40)},
    };
    cases[2].Body.push_back(0x81);
    for (const TCase& c : cases) {
        for (const char* units : {"0.005", "1"}) {
            auto s = StreamOf(BinaryHeader(units), c.Body);
            // The scan without workers is the reference the chunked scans are measured against.
            TQGS_CLIFile single(s.get(), false, nullptr, TCLIScanOptions{0, 1 << 20});
            // Without this check two scans that both found nothing would agree and the test would
            // prove nothing.
            ASSERT_GT(single.GetLayerCount(), 0) << c.Name;
            const std::vector<uint32_t> expected = ScanRecordOf(single);
            // Chunks far smaller than a layer as well as a few layers each.
            for (const int32_t chunk : {64, 4096, 65536}) {
                for (const int32_t workers : {1, 3}) {
                    // Opened on the stream that single still uses. Both files read from it below,
                    // one after the other, so neither may rely on the position it left behind.
                    TQGS_CLIFile chunked(s.get(), false, nullptr, TCLIScanOptions{workers, chunk});
                    EXPECT_EQ(ScanRecordOf(chunked), expected) << c.Name << ", units " << units << ", chunk "
                                                               << chunk << ", workers " << workers;
                    // The layers load from the recorded offsets.
                    for (int32_t i : {0, chunked.GetLayerCount() - 1}) {
                        TQGS_Slice a, b;
                        single.LoadLayer(i, a, false, nullptr, nullptr);
                        chunked.LoadLayer(i, b, false, nullptr, nullptr);
                        ASSERT_EQ(a.GetPointCount(), b.GetPointCount());
                        EXPECT_EQ(a.GetHatchCount(), b.GetHatchCount());
                    }
                }
            }
        }
    }
}

// The fault always follows 30 good layers, so the chunked scan meets it late and still has to
// raise the same message and report the same progress as the scan without workers.
TEST(QGS_CLIFile, TheChunkedScanRaisesTheSingleThreadScansFaults)
{
    const std::vector<uint8_t> before = RandomCLIBody(5, 30);
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Tail;
        const char* Message;
        // A layer is reported once it is complete. A tail that begins a new layer leaves "Layer 30
        // ", since the start of the next layer closes the thirtieth; command 7 falls into the
        // thirtieth layer itself, so the report stops at 29.
        const char* Reported; // the last layer reported before the fault
    } cases[] = {
        {"long polyline", TCLIBody().Layer(1).W(130).W(1).W(1).W(0).Bytes, "Unknown Command: 130 at Loading Layer!",
         "Layer 30 "},
        {"unknown command in the last layer", TCLIBody().W(7).Bytes, "Unknown Command: 7 at Loading Layer!",
         "Layer 29 "},
        {"height cut short", {128, 0, 5}, "Invalid CLI Data File!", "Layer 30 "},
        {"long height cut short", {127, 0, 5, 6, 7}, "Invalid CLI Data File!", "Layer 30 "},
        {"polyline head cut short", TCLIBody().Layer(1).W(129).W(1).Bytes, "Invalid CLI Data File!", "Layer 30 "},
        {"points past the end", TCLIBody().Layer(1).W(129).W(1).W(1).W(3).W(1).W(1).Bytes, "Invalid CLI Data File!",
         "Layer 30 "},
        {"hatches past the end", TCLIBody().Layer(1).W(131).W(1).W(60000).W(1).Bytes, "Invalid CLI Data File!",
         "Layer 30 "},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> body = before;
        body.insert(body.end(), c.Tail.begin(), c.Tail.end());
        auto s = StreamOf(BinaryHeader("0.01"), body);
        for (const int32_t workers : {0, 2}) {
            // A new handler for each run, so that the caption cannot be left over from the run
            // before.
            TProgressHandler p;
            p.PushInterval(100);
            EXPECT_EQ(ErrorOf([&] { TQGS_CLIFile f(s.get(), false, &p, TCLIScanOptions{workers, 4096}); }), c.Message)
                << c.Name << ", workers " << workers;
            // Every layer before the fault was reported.
            EXPECT_EQ(p.Caption(), c.Reported) << c.Name << ", workers " << workers;
        }
    }
    // Geometry before the first layer start.
    std::vector<uint8_t> body = TCLIBody().Polyline({1, 1}).Bytes;
    // Good layers follow the misplaced polyline, so the error has to come from the start of the
    // geometry and not from running out of data.
    body.insert(body.end(), before.begin(), before.end());
    auto s = StreamOf(BinaryHeader("0.01"), body);
    EXPECT_EQ(ErrorOf([&] { TQGS_CLIFile f(s.get(), false, nullptr, TCLIScanOptions{2, 4096}); }),
              "Unknown Command: 129 at Create ClI-File!");
}

TEST(QGS_CLIFile, RealBinaryFilesScanAlikeInChunks)
{
    const std::filesystem::path dir = RealCLIFolder();
    if (dir.empty()) GTEST_SKIP() << "../shared/data/slices/cli not present";
    int32_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        auto s = std::make_unique<TFileStream>(e.path().string(), fmOpenRead);
        TCLIHeaderInfo h;
        ReadCLIHeader(*s, h);
        // ASCII files are left out; the comparison covers the scan of binary geometry only. The
        // total at the end makes sure that six files were compared.
        if (h.Binary == 0) continue;
        ++files;
        TQGS_CLIFile single(s.get(), false, nullptr, TCLIScanOptions{0, 1 << 20});
        TQGS_CLIFile chunked(s.get(), false, nullptr, TCLIScanOptions{3, 8192});
        EXPECT_EQ(ScanRecordOf(chunked), ScanRecordOf(single)) << e.path().filename();
    }
    EXPECT_EQ(files, 6);
}

namespace {

// Every contour's points and every hatch of a slice, in order.
std::vector<float> GeometryOf(const TQGS_Slice& S)
{
    std::vector<float> r;
    for (int32_t c = 0; c < S.GetContourCount(); ++c) {
        const TQGS_SliceContour* k = S.GetContour(c);
        // The point count goes in front of each contour; without it two contours of two points
        // would look the same as one contour of four.
        r.push_back(static_cast<float>(k->PointCount));
        for (int32_t i = 0; i < k->PointCount; ++i) {
            r.push_back(S.GetContourPoint(k, i)->x);
            r.push_back(S.GetContourPoint(k, i)->y);
        }
    }
    for (int32_t h = 0; h < S.GetHatchCount(); ++h) {
        const TQGS_SliceHatch* l = S.GetHatch(h);
        r.insert(r.end(), {l->X1, l->Y1, l->X2, l->Y2});
    }
    return r;
}

} // namespace

// Two layer sources on threads of their own and the file's own LoadLayer
// on this one, all at once over layers that span many buffers of the
// stream: each gets the layers LoadLayer gave alone, placed the same way.
// ASCII files have no sources.
TEST(QGS_CLIFile, LayerSourcesLoadTheLayersOfLoadLayerAtTheSameTime)
{
    auto s = StreamOf(BinaryHeader("0.005"), RandomCLIBody(11, 240));
    TQGS_CLIFile f(s.get(), false, nullptr);
    const int32_t n = f.GetLayerCount();
    // These two checks guard the test itself: with few layers or a short stream the readers would
    // hardly get in each other's way.
    ASSERT_GT(n, 100);
    ASSERT_GT(s->GetSize(), 4 * 65536);
    TQGS_Position place;
    place.SetOffset(3.5f, -2.0f);
    // Filled before any thread starts, so the expected layers come from LoadLayer working alone.
    std::vector<std::vector<float>> expected(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        TQGS_Slice slice;
        f.LoadLayer(i, slice, false, &place, nullptr);
        expected[static_cast<size_t>(i)] = GeometryOf(slice);
    }
    std::vector<std::vector<float>> got[2];
    std::vector<std::thread> threads;
    for (auto& g : got) {
        // The source is opened on this thread and then moved into the lambda, so it lives as long
        // as the thread's work. Each thread writes to its own element of got and only shares the
        // position, which nobody changes, so no lock is needed.
        std::unique_ptr<TQGS_SliceLayerSource> source = f.OpenLayerSource();
        ASSERT_NE(source, nullptr);
        threads.emplace_back([&g, &place, n, src = std::move(source)] {
            // From the last layer down, so that the readers seek across the
            // stream all the time.
            for (int32_t i = n - 1; i >= 0; --i) {
                TQGS_Slice slice;
                src->LoadLayer(i, slice, &place);
                g.push_back(GeometryOf(slice));
            }
        });
    }
    // Runs upwards on this thread while the sources run downwards, so LoadLayer and the sources
    // work in different parts of the stream at the same time.
    std::vector<std::vector<float>> own;
    for (int32_t i = 0; i < n; ++i) {
        TQGS_Slice slice;
        f.LoadLayer(i, slice, false, &place, nullptr);
        own.push_back(GeometryOf(slice));
    }
    // The results in got may be read only after the threads have ended.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(own, expected);
    for (auto& g : got) {
        // The sources started at the last layer, so their lists are turned round before they are
        // compared with the ascending one.
        std::reverse(g.begin(), g.end());
        EXPECT_EQ(g, expected);
    }
    // Outside the layers a source adds nothing.
    TQGS_Slice outside;
    // n is the first index past the layers. The temporary source lives until the end of this
    // statement, long enough for the call.
    f.OpenLayerSource()->LoadLayer(n, outside, nullptr);
    EXPECT_EQ(outside.GetContourCount() + outside.GetHatchCount(), 0);

    auto ascii = StreamOf("$$ASCII\n$$UNITS/1\n$$HEADEREND\n$$GEOMETRYSTART\n$$LAYER/1\n$$POLYLINE/1,0,2,0,0,1,1\n");
    TQGS_CLIFile text(ascii.get(), false, nullptr);
    ASSERT_EQ(text.GetLayerCount(), 1);
    // The file itself opens and has its layer, so the null result means that there is no source
    // and not that reading failed. Callers have to check for it before use.
    EXPECT_EQ(text.OpenLayerSource(), nullptr);
}
