/*
 * Checks the CLI slice writer down to its bytes: the layout of a layer, the direction code of a
 * contour, the limits of 16-bit values, a target that runs full, and a round trip through USF.
 * Most tests fill an in-memory slice file, export one layer of it to a memory stream and compare
 * the result with bytes or offsets worked out by hand. An export is a run of ExportLayer calls
 * closed by FinishExport, and the stream is looked at after that last call. The direction code is
 * also held against a slow reference that works purely with angles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "slice/formats/Unit_QGS_SliceExporter_CLI.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

using namespace slicetest;

namespace {

// A slice file whose layers are the slices given, at 0.1, 0.2, ...
class TFixedSliceFile : public TQGS_SliceFile {
public:
    // The base class wants a stream, so it gets an empty one that no override here reads. The flag
    // is true for this heap object, while the streams the tests keep on the stack are passed with
    // false.
    TFixedSliceFile() : TQGS_SliceFile(new TMemoryStream(), true, nullptr) {}
    int32_t GetLayerCount() override { return static_cast<int32_t>(Layers.size()); }
    void GetOutbox(TOutbox& Box) override { Box = TOutbox{}; }
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool, const TQGS_Position*, TQGS_CalculationState*) override
    {
        // An index outside the list leaves ASlice as it came. The tests use this with index -1 to
        // export a layer that has a height and no content.
        if (AIndex >= 0 && AIndex < GetLayerCount()) Layers[static_cast<size_t>(AIndex)]->CopyTo(ASlice, false);
    }
    float GetLayerZ(int32_t AIndex) override { return 0.1f * static_cast<float>(AIndex + 1); }
    int32_t GetTypeNumber() const override { return 31991; }
    TQGS_Slice& Add()
    {
        // Each slice sits in its own heap object, so a reference handed out earlier stays valid
        // when a later Add makes the vector grow.
        Layers.push_back(std::make_unique<TQGS_Slice>());
        return *Layers.back();
    }
    std::vector<std::unique_ptr<TQGS_Slice>> Layers;
};

// No line break follows the end mark: the binary commands start at the very next byte.
const std::string Header01 = "$$HEADERSTART\n$$BINARY\n$$UNITS/0.010000\n$$HEADEREND";

// The bytes of one exported layer (the header cut off).
std::vector<uint8_t> LayerBytes(TQGS_SliceFile& F, int32_t Index, float Z, float Units = 0.01f)
{
    TMemoryStream s;
    TQGS_SliceExporter_CLI w(&s, false, 1, Units);
    w.ExportLayer(F, Index, Z);
    // The bytes are taken after FinishExport, since the export is not complete before it; a writer
    // that was given no layer at all still puts out its header there.
    w.FinishExport(nullptr);
    const std::string all = s.DataString();
    // 11 is the length of the end mark itself, so the cut falls on the first byte of the layer
    // command.
    const size_t at = all.find("$$HEADEREND") + 11;
    return std::vector<uint8_t>(all.begin() + static_cast<ptrdiff_t>(at), all.end());
}

TEST(QGS_SliceExporter_CLI, TheSquareLayerByteForByte)
{
    TFixedSliceFile f;
    AddPolyline(f.Add(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
    TMemoryStream s;
    {
        TQGS_SliceExporter_CLI w(&s, false, 1, 0.01f);
        EXPECT_EQ(w.GetFormatNumber(), 11);
        EXPECT_EQ(w.GetLayerCount(), 1);
        w.ExportLayer(f, 0, 0.1f);
        w.FinishExport(nullptr);
    }
    // In little-endian words: command 128 with height 10 (0.1 mm / 0.01), then command 129 with id
    // 1, direction 1 and 5 points, then the x and y of each point, where 0x64 = 100 units = 1 mm.
    const std::vector<uint8_t> expected = {0x80, 0, 0x0A, 0, 0x81, 0, 1, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0x64, 0, 0, 0,
                                           0x64, 0, 0x64, 0, 0, 0, 0x64, 0, 0, 0, 0, 0};
    EXPECT_EQ(s.DataString(), Header01 + std::string(expected.begin(), expected.end()));
    // And the reader takes it back.
    s.SetPosition(0);
    TQGS_CLIFile back(&s, false, nullptr);
    ASSERT_EQ(back.GetLayerCount(), 1);
    // An area of 1.0 comes out if the reader scales the 100 units of each side back to 1 mm with
    // the units from the header.
    EXPECT_DOUBLE_EQ(back.LayerInfos.Get(0)->Area, 1.0);
}

TEST(QGS_SliceExporter_CLI, ContourDirections)
{
    struct TCase {
        const char* Name;
        std::vector<std::pair<float, float>> Points;
        // 1 is counter-clockwise, 0 clockwise and 2 open. Closed contours without a turn to the
        // left, such as a single point or a line there and back, get 0 as well.
        int32_t Direction;
    } cases[] = {
        {"counter-clockwise", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 1},
        {"clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, 0},
        {"open by 0.1 mm", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.1f}}, 2},
        {"one point", {{3, 3}}, 0},
        {"a diamond, extremes at four points", {{1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 0}}, 1},
        {"collinear, two extremes", {{0, 0}, {2, 0}, {0, 0}}, 0},
    };
    for (const TCase& c : cases) {
        TQGS_Slice s;
        PQGS_SliceContour k = s.AddContour();
        for (auto [x, y] : c.Points)
            s.AddContourPoint(k, nullptr, x, y);
        EXPECT_EQ(TQGS_SliceExporter_CLI::GetContourDirection(s, k), c.Direction) << c.Name;
    }
}

// The angle of a step is acos of its cosine, negated unless it rises; the
// steps along an axis take it without the root and the division and must
// give the very same doubles (the direction sums are compared with 0).
TEST(QGS_SliceExporter_CLI, StepAnglesAlongTheAxesAreTheLibrarysOwn)
{
    auto library = [](double DX, double DY) {
        const double len = std::sqrt(DX * DX + DY * DY);
        // Rounding can push the quotient slightly past 1, where acos would give NaN, hence the
        // clamp. A step of length zero still gives NaN, from 0 / 0.
        const double a = std::acos(std::clamp(DX / len, -1.0, 1.0));
        // A level step does not count as rising, so its angle is negated too: (1, 0) gives -0.0
        // and (-1, 0) gives -pi.
        return DY > 0 ? a : -a;
    };
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The extreme lengths are where the square misbehaves. 1e160 squared overflows to infinity, so
    // a step along x has cosine 0 and the angle pi / 2; 1e-160 squared is subnormal and loses
    // digits. The shortcut has to reproduce these results too, and the NaN of 0 and infinity.
    const double lengths[] = {1.0,   0.01,  123.456, 3.0e38, static_cast<double>(tiny), 2.0 * tiny, 1e-150,
                              1e150, 1e-160, 1e160,  0.0,    std::numeric_limits<double>::infinity()};
    for (double l : lengths) {
        for (double sign : {1.0, -1.0}) {
            // Both signs of zero are tried, because the sign of a zero can pass through the
            // division and show in the result.
            for (double zero : {0.0, -0.0}) {
                const std::pair<double, double> steps[] = {{sign * l, zero}, {zero, sign * l}};
                for (auto [dx, dy] : steps) {
                    const double want = library(dx, dy), got = TQGS_SliceExporter_CLI::GetDirectionAngle(dx, dy);
                    // Comparing the bytes tells -0.0 from 0.0, which == would not. Two NaNs count
                    // as equal whatever their bits.
                    EXPECT_TRUE(std::memcmp(&want, &got, sizeof want) == 0 || (std::isnan(want) && std::isnan(got)))
                        << dx << " " << dy << ": " << want << " " << got;
                }
            }
        }
    }
    // Singles' differences of every size along the axes.
    std::mt19937 random(7);
    // The patterns from 0 to 0x7F7FFFFF are the non-negative finite singles, subnormals included,
    // so drawing bits spreads the test over all magnitudes; a uniform draw of values would hardly
    // reach the small ones.
    std::uniform_int_distribution<uint32_t> bits(0, 0x7F7FFFFF);
    for (int k = 0; k < 20000; ++k) {
        const double d = static_cast<double>(std::bit_cast<float>(bits(random))) * (k % 2 ? -1.0 : 1.0);
        // A zero step has the angle NaN, whose bits the strict comparison below must not depend
        // on.
        if (d == 0.0) continue;
        for (auto [dx, dy] : {std::pair{d, 0.0}, std::pair{0.0, d}, std::pair{-0.0, d}}) {
            const double want = library(dx, dy), got = TQGS_SliceExporter_CLI::GetDirectionAngle(dx, dy);
            ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << dx << " " << dy;
        }
    }
    // Off the axes the library's way itself.
    EXPECT_EQ(TQGS_SliceExporter_CLI::GetDirectionAngle(1.0, 1.0), library(1.0, 1.0));
    EXPECT_EQ(TQGS_SliceExporter_CLI::GetDirectionAngle(-2.0, -0.5), library(-2.0, -0.5));
}

// The direction rule as the angles give it, step by step with acos: the
// writer's shortcuts must answer the same for every contour.
int32_t DirectionByAngles(const std::vector<std::pair<float, float>>& P)
{
    auto angle = [](double DX, double DY) {
        const double a = std::acos(std::clamp(DX / std::sqrt(DX * DX + DY * DY), -1.0, 1.0));
        return DY > 0 ? a : -a;
    };
    // Brings a difference of two angles into -pi up to, but not including, pi. A half turn
    // therefore comes out as -pi from either side and counts as a turn to the right.
    auto wrapped = [](double D) {
        const double pi = 3.14159265358979323846;
        if (D < -pi) D += 2 * pi;
        if (!(D < pi)) D -= 2 * pi;
        return D;
    };
    const int32_t n = static_cast<int32_t>(P.size());
    // Indices of the smallest x, largest x, smallest y and largest y. The strict comparisons keep
    // the earliest point on a tie.
    int32_t ext[4] = {0, 0, 0, 0};
    for (int32_t i = 1; i < n; ++i) {
        if (P[i].first < P[ext[0]].first) ext[0] = i;
        if (P[i].first > P[ext[1]].first) ext[1] = i;
        if (P[i].second < P[ext[2]].second) ext[2] = i;
        if (P[i].second > P[ext[3]].second) ext[3] = i;
    }
    // Sorting the indices puts the extremes back into the order in which the contour passes them;
    // the sense of the turn depends on that order.
    std::sort(ext, ext + 4);
    // With three different extremes, the turn at the second one decides. Different indices also
    // mean different points, since a repeated point loses the tie to its first occurrence, so
    // neither step has length zero. For (0,0), (0,1), (1,1), (1,0) the steps point to 90 and 0
    // degrees: a turn of -90, so 0.
    if (std::unique(ext, ext + 4) - ext >= 3) {
        const auto a = P[ext[0]], b = P[ext[1]], c = P[ext[2]];
        const double first = angle(static_cast<double>(b.first) - a.first, static_cast<double>(b.second) - a.second);
        const double second = angle(static_cast<double>(c.first) - b.first, static_cast<double>(c.second) - b.second);
        return wrapped(second - first) > 0 ? 1 : 0;
    }
    // Fewer extremes leave the sum of the turns to decide. The triangle (0,0), (1,1), (0,1), (0,0)
    // has two: its steps have the angles 45, -180 and -90 degrees, the turns are -225, wrapped to
    // 135, and 90, and the sum of 225 gives 1. The turn at the closing point is not added.
    double sum = 0;
    bool have = false;
    double previous = 0;
    for (int32_t j = 1; j < n; ++j) {
        const double dx = static_cast<double>(P[j].first) - P[j - 1].first;
        const double dy = static_cast<double>(P[j].second) - P[j - 1].second;
        // A repeated point has no direction; its NaN would spoil the whole sum. The previous angle
        // is kept, so the turn is measured across the repetition.
        if (dx == 0 && dy == 0) continue;
        const double a = angle(dx, dy);
        if (have) sum += wrapped(a - previous);
        previous = a;
        have = true;
    }
    return sum > 0 ? 1 : 0;
}

TEST(QGS_SliceExporter_CLI, DirectionsAgreeWithTheAnglesOnManyContours)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(0.0f, 300.0f);
    std::uniform_real_distribution<float> nudge(-1e-4f, 1e-4f);
    std::uniform_int_distribution<int> count(2, 9);
    // A rise of 1e-7 over 100 mm has a cosine of about 1 - 5e-19, which a double rounds to 1, so
    // acos returns 0 and the slope is lost.
    std::uniform_real_distribution<float> flat(-1e-7f, 1e-7f);
    for (int k = 0; k < 40000; ++k) {
        std::vector<std::pair<float, float>> p;
        const int n = count(random);
        if (k % 4 == 3) {
            // Nearly flat steps, where acos cannot resolve the slopes and
            // a turn to the left may come out as none.
            for (int i = 0; i < n; ++i)
                p.emplace_back(coordinate(random), flat(random));
        } else if (k % 3 == 0) {
            // Nearly on one line, or turning back on it: the turns the
            // cross product cannot tell and the angles decide.
            const float x0 = coordinate(random), y0 = coordinate(random);
            // Shifting by 150 lets the line run in any direction instead of the first quadrant
            // alone.
            const float dx = coordinate(random) - 150.0f, dy = coordinate(random) - 150.0f;
            for (int i = 0; i < n; ++i) {
                // For odd k the points advance along the line. For even k the odd points are
                // mirrored to the other side of the start: with n = 4, t runs 0, -0.25, 0.5,
                // -0.75, so each step turns back.
                const float t = static_cast<float>(i % 2 == 0 || k % 2 ? i : -i) / static_cast<float>(n);
                // The factors k % 5 and k % 7 are 0 for some contours, which keeps these on the
                // line up to the rounding of singles.
                p.emplace_back(x0 + t * dx + nudge(random) * (k % 5), y0 + t * dy + nudge(random) * (k % 7));
            }
        } else if (k % 3 == 1) {
            // Axis-parallel boxes and stairs, on a grid.
            for (int i = 0; i < n; ++i)
                p.emplace_back(std::floor(coordinate(random) / 50) * 5, std::floor(coordinate(random) / 50) * 5);
        } else {
            for (int i = 0; i < n; ++i)
                p.emplace_back(coordinate(random), coordinate(random));
        }
        // Closing the contour rules out the answer 2, which the reference does not know.
        p.push_back(p.front());
        TQGS_Slice s;
        PQGS_SliceContour c = s.AddContour();
        for (auto [x, y] : p)
            s.AddContourPoint(c, nullptr, x, y);
        ASSERT_EQ(TQGS_SliceExporter_CLI::GetContourDirection(s, c), DirectionByAngles(p)) << k;
    }
}

// A contour whose points run over the end of one of the slice's point
// blocks is written, with its direction, like one inside a block.
TEST(QGS_SliceExporter_CLI, AContourAcrossPointBlocks)
{
    for (bool clockwise : {false, true}) {
        TFixedSliceFile f;
        TQGS_Slice& l = f.Add();
        // Leaves room for 40 points in the block, fewer than the 101 of the square that follows.
        const int32_t lead = TQGS_Slice::PointsPerBlock - 40;
        // The last point has x = (lead - 1) % 7. Were that 0, the line would end where it began
        // and no longer count as open.
        PQGS_SliceContour open = l.AddContour();
        for (int32_t i = 0; i < lead; ++i)
            l.AddContourPoint(open, nullptr, static_cast<float>(i % 7), 5.0f);
        // A square of 4 x 25 steps from (0, 0), so its points straddle the
        // block's end.
        const float corners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
        PQGS_SliceContour square = l.AddContour();
        std::vector<std::pair<float, float>> pts;
        for (int side = 0; side < 4; ++side)
            for (int k = 0; k < 25; ++k) {
                // Each side contributes its start corner but not its end, which gives 100 points,
                // and the closing one makes 101.
                const float t = static_cast<float>(k) / 25.0f;
                pts.emplace_back(corners[side][0] + t * (corners[side + 1][0] - corners[side][0]),
                                 corners[side][1] + t * (corners[side + 1][1] - corners[side][1]));
            }
        pts.emplace_back(0.0f, 0.0f);
        // The first and last points are both (0, 0), so the reversed list is still closed.
        if (clockwise) std::reverse(pts.begin(), pts.end());
        for (auto [x, y] : pts)
            l.AddContourPoint(square, nullptr, x, y);
        const std::vector<uint8_t> b = LayerBytes(f, 0, 0.1f);
        auto word = [&b](size_t At) { return static_cast<uint16_t>(b[At] | b[At + 1] << 8); };
        // 4 bytes of layer command, 8 bytes of polyline head (command, id, direction, count) and 4
        // bytes for each point of the open line.
        const size_t head = 4 + 8 + static_cast<size_t>(lead) * 4;
        ASSERT_EQ(b.size(), head + 8 + pts.size() * 4);
        EXPECT_EQ(word(4 + 4), 2); // the open line
        EXPECT_EQ(word(head), CLI_CMD_POLYLINE_SHORT);
        EXPECT_EQ(word(head + 4), clockwise ? 0 : 1);
        EXPECT_EQ(word(head + 6), pts.size());
        for (size_t i = 0; i < pts.size(); ++i) {
            // The points lie 0.04 mm apart, a whole 4 units, so rounding here cannot differ from
            // the writer's by a stray unit.
            ASSERT_EQ(word(head + 8 + 4 * i), static_cast<uint16_t>(std::lround(pts[i].first * 100))) << i;
            ASSERT_EQ(word(head + 10 + 4 * i), static_cast<uint16_t>(std::lround(pts[i].second * 100))) << i;
        }
    }
}

TEST(QGS_SliceExporter_CLI, EmptyLayersAndTheHeader)
{
    TFixedSliceFile f;
    f.Add();
    EXPECT_EQ(LayerBytes(f, 0, 0.1f), (std::vector<uint8_t>{0x80, 0, 0x0A, 0}));
    // Index -1 loads nothing, yet the layer command is still written: 0.2 mm are 20 units, 0x14.
    EXPECT_EQ(LayerBytes(f, -1, 0.2f), (std::vector<uint8_t>{0x80, 0, 0x14, 0}));
    TMemoryStream s;
    TQGS_SliceExporter_CLI w(&s, false, 1, 0.005f);
    w.FinishExport(nullptr);
    EXPECT_EQ(s.DataString(), "$$HEADERSTART\n$$BINARY\n$$UNITS/0.005000\n$$HEADEREND");
}

TEST(QGS_SliceExporter_CLI, LimitsOfTheShortCommands)
{
    // Stays alive for the whole test, whose checks compare the error messages word for word.
    TEnglishTexts english;
    TFixedSliceFile f;
    // At 0.001 mm the last coordinate accepted is 65530 units, a little below what 16 bits hold;
    // the next layer is one unit over. The third lies at -0.4 units, which rounds to 0 and is
    // therefore inside.
    AddPolyline(f.Add(), {{65.530f, 0}});
    AddPolyline(f.Add(), {{65.531f, 0}});
    AddPolyline(f.Add(), {{-0.0004f, 0}});
    TQGS_Slice& big = f.Add();
    PQGS_SliceContour c = big.AddContour();
    for (int i = 0; i < 65000; ++i)
        big.AddContourPoint(c, nullptr, 0.001f * static_cast<float>(i % 100), 1);
    TQGS_Slice& tooBig = f.Add();
    c = tooBig.AddContour();
    for (int i = 0; i < 65001; ++i)
        tooBig.AddContourPoint(c, nullptr, 1, 1);
    // Hatches obey the same limit as polylines: 70 mm are 70000 units.
    f.Add().AddHatch(nullptr, 0, 0, 70, 0);
    const std::vector<uint8_t> ok = LayerBytes(f, 0, 0.1f, 0.001f);
    // Layer command, polyline head and a single point, so the x of that point is the word at byte
    // 12.
    ASSERT_EQ(ok.size(), 4u + 8u + 4u);
    EXPECT_EQ(ok[12] | (ok[13] << 8), 65530);
    EXPECT_EQ(ErrorOf([&] { LayerBytes(f, 1, 0.1f, 0.001f); }), "Parts outside valid space!");
    const std::vector<uint8_t> zero = LayerBytes(f, 2, 0.1f, 0.001f);
    EXPECT_EQ(zero[12] | (zero[13] << 8), 0);
    EXPECT_EQ(LayerBytes(f, 3, 0.1f, 0.001f).size(), 4u + 8u + 65000u * 4u);
    EXPECT_EQ(ErrorOf([&] { LayerBytes(f, 4, 0.1f, 0.001f); }),
              "CLI only supports polylines of a complexity up to 65000 points!");
    EXPECT_EQ(ErrorOf([&] { LayerBytes(f, 5, 0.1f, 0.001f); }), "Parts outside valid space!");
    // Heights: 65535 units fit the start command, beyond does not wrap.
    EXPECT_EQ(LayerBytes(f, -1, 65.535f, 0.001f), (std::vector<uint8_t>{0x80, 0, 0xFF, 0xFF}));
    // 65536 units would wrap to 0 in a 16-bit word, and the -100 units of the next check to 65436;
    // both must be refused.
    EXPECT_EQ(ErrorOf([&] { LayerBytes(f, -1, 65.536f, 0.001f); }), "Parts outside valid space!");
    EXPECT_EQ(ErrorOf([&] { LayerBytes(f, -1, -0.1f, 0.001f); }), "Parts outside valid space!");
}

TEST(QGS_SliceExporter_CLI, ManyHatchesGoInBlocksBeforeThePolylines)
{
    TFixedSliceFile f;
    TQGS_Slice& s = f.Add();
    AddPolyline(s, {{0, 0}, {1, 0}});
    // 40000 hatches split into a full block of 32768 and a rest of 7232.
    for (int i = 0; i < 40000; ++i)
        s.AddHatch(nullptr, 0.01f, 0.02f, 0.03f, 0.04f);
    const std::vector<uint8_t> b = LayerBytes(f, 0, 0.1f);
    auto word = [&](size_t At) { return b[At] | (b[At + 1] << 8); };
    EXPECT_EQ(word(4), 131);
    EXPECT_EQ(word(8), 32768);
    EXPECT_EQ(word(10), 1); // the first hatch's start point
    EXPECT_EQ(word(16), 4); // and its end point
    // A hatch block has a head of 6 bytes (command, id, count) and takes 8 bytes per hatch, four
    // words for the two end points.
    const size_t second = 4 + 6 + 32768 * 8;
    EXPECT_EQ(word(second), 131);
    EXPECT_EQ(word(second + 4), 7232);
    const size_t polyline = second + 6 + 7232 * 8;
    // The polyline was added to the slice first but is written after both hatch blocks.
    EXPECT_EQ(word(polyline), 129);
    EXPECT_EQ(b.size(), polyline + 8 + 2 * 4);
}

// A target that takes a limited number of bytes, as a full disk does.
class TFullDisk : public TMemoryStream {
public:
    explicit TFullDisk(int64_t ALimit) : Limit(ALimit) {}
    int32_t Write(const void* Buffer, int32_t Count) override
    {
        // Past the limit the room is 0, not negative. The caller learns of the short write through
        // the returned count, as no exception is raised here.
        const int64_t room = std::max<int64_t>(0, Limit - GetPosition());
        return TMemoryStream::Write(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, room)));
    }
    int64_t Limit;
};

TEST(QGS_SliceExporter_CLI, AFullDiskFailsTheExport)
{
    TFixedSliceFile f;
    AddPolyline(f.Add(), {{0, 0}, {1, 0}, {1, 1}});
    // The header takes 51 bytes and the layer 4 + 8 + 3 * 4 = 24, 75 in all, so the target fills
    // up inside the head of the polyline.
    TFullDisk disk(60);
    TQGS_SliceExporter_CLI w(&disk, false, 1, 0.01f);
    // Must pass without an error: the failure is expected from FinishExport, so a caller that
    // leaves out that call would miss it.
    w.ExportLayer(f, 0, 0.1f);
    EXPECT_EQ(ErrorOf([&] { w.FinishExport(nullptr); }), "Stream write error");
}

// CLI -> USF -> CLI at the file's own units: every point within one unit.
TEST(QGS_SliceExporter_CLI, RealFilesSurviveTheWayThroughUSF)
{
    TEnglishTexts english;
    const std::filesystem::path dir = RealCLIFolder();
    if (dir.empty()) GTEST_SKIP() << "../shared/data/slices/cli not present";
    int32_t survived = 0, refused = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".cli") continue;
        const std::string name = e.path().filename().string();
        auto cli = TQGS_CLIFile::CreateFromFile(e.path().string(), nullptr);
        // Both writers use the units of the source file, so the way there and back stays on one
        // grid and one unit is enough as tolerance.
        const float units = cli->GetHeader().Units;
        const int32_t n = cli->GetLayerCount();
        TMemoryStream usfBytes;
        {
            TQGS_SliceExporter_USF w(&usfBytes, false, n, units);
            for (int32_t i = 0; i < n; ++i)
                w.ExportLayer(*cli, i, cli->GetLayerZ(i));
            w.FinishExport(nullptr);
        }
        usfBytes.SetPosition(0);
        TQGS_USFFile usf(&usfBytes, false, nullptr);
        ASSERT_EQ(usf.GetLayerCount(), n) << name;
        TMemoryStream again;
        // The whole export is wrapped because the refusal may come from any layer.
        const std::string error = ErrorOf([&] {
            TQGS_SliceExporter_CLI w(&again, false, n, units);
            for (int32_t i = 0; i < n; ++i)
                w.ExportLayer(usf, i, usf.GetLayerZ(i));
            w.FinishExport(nullptr);
        });
        if (error != "(nothing raised)") {
            // A coordinate or height outside the 16-bit range is the one accepted reason for a
            // file not to survive; any other message fails the test.
            EXPECT_EQ(error, "Parts outside valid space!") << name;
            ++refused;
            continue;
        }
        ++survived;
        again.SetPosition(0);
        TQGS_CLIFile back(&again, false, nullptr);
        ASSERT_EQ(back.GetLayerCount(), n) << name;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(back.GetLayerZ(i), cli->GetLayerZ(i), units) << name;
            TQGS_Slice a, b;
            cli->LoadLayer(i, a, false, nullptr, nullptr);
            back.LoadLayer(i, b, false, nullptr, nullptr);
            ASSERT_EQ(a.GetHatchCount(), b.GetHatchCount()) << name << " layer " << i;
            ASSERT_EQ(a.GetContourCount(), b.GetContourCount()) << name << " layer " << i;
            // USF reads a layer's records back to front: contours reversed.
            const int32_t k = a.GetContourCount();
            for (int32_t c = 0; c < k; ++c) {
                const auto pa = PointsOf(a, c);
                // With k = 3, contour 0 is compared with contour 2. The hatches below are compared
                // in unchanged order.
                const auto pb = PointsOf(b, k - 1 - c);
                ASSERT_EQ(pa.size(), pb.size()) << name;
                for (size_t j = 0; j < pa.size(); ++j) {
                    ASSERT_NEAR(pa[j].first, pb[j].first, units) << name;
                    ASSERT_NEAR(pa[j].second, pb[j].second, units) << name;
                }
            }
            for (int32_t h = 0; h < a.GetHatchCount(); ++h) {
                ASSERT_NEAR(a.GetHatch(h)->X1, b.GetHatch(h)->X1, units) << name;
                ASSERT_NEAR(a.GetHatch(h)->Y2, b.GetHatch(h)->Y2, units) << name;
            }
        }
    }
    // The counts are tied to the content of the folder, 8 files ending in .cli; adding or removing
    // one means changing them.
    EXPECT_EQ(survived, 6);
    EXPECT_EQ(refused, 2);
}

} // namespace
