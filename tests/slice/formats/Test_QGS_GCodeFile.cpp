#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "foundation/containers/Unit_Stream.h"
#include "slice/formats/Unit_QGS_GCodeFile.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_Slice.h"

namespace {

std::unique_ptr<TMemoryStream> TextStream(const std::string& Text)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteString(Text);
    s->SetPosition(0);
    return s;
}

std::unique_ptr<TQGS_GCodeFile> Open(const std::string& Text)
{
    return std::make_unique<TQGS_GCodeFile>(TextStream(Text).release(), true, nullptr);
}

// Every code ParseNext gives for the text, up to the end flag.
std::vector<int32_t> Codes(const std::string& Text, TGCodeParser** Keep = nullptr)
{
    static std::unique_ptr<TMemoryStream> s;
    static std::unique_ptr<TGCodeParser> p;
    s = TextStream(Text);
    p = std::make_unique<TGCodeParser>(s.get());
    std::vector<int32_t> out;
    while (!p->Eof) {
        out.push_back(p->ParseNext());
    }
    if (Keep != nullptr) {
        *Keep = p.get();
    }
    return out;
}

int32_t CountOf(const std::vector<int32_t>& Codes, int32_t Code)
{
    return static_cast<int32_t>(std::count(Codes.begin(), Codes.end(), Code));
}

} // namespace

TEST(GCodeParser, AcceptsOnlyTheExactParameterForm)
{
    struct TCase {
        const char* Text;
        int32_t Moves;
    };
    const TCase cases[] = {
        {"G1 X10 Y20 Z0.3 F1200\n", 1},
        {"G1 X10 Y20\n", 0},                  // Z expected next
        {"G1  X10 Y20 Z0.3 F1200\n", 0},      // two blanks after G1
        {"G1 Y20 X10 Z0.3 F1200\n", 0},       // reordered
        {"g1 X10 Y20 Z0.3 F1200\n", 0},       // lower case is no command
        {";G1 X10 Y20 Z0.3 F1200\n", 0},      // one token, then the parameters as tokens
        {"; G1 X1 Y1 Z1 F1\n", 1},            // the semicolon is a token of its own
        {"G1 F1200 X10 Y20 Z0.3\n", 0},       // F first, as common slicers write
        {"G1 X1 Y1 Z3000000 F1\n", 0},        // no 32-bit layer key
        {"G1 X1 Y1 Z1e39 F1\n", 0},           // not finite as a single
        {"G1 X1 Y1 Z1 F1\rG1 X2 Y2 Z1 F1\r\nG1 X3 Y3 Z1 F1", 3}, // line ends of any kind
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CountOf(Codes(c.Text), GCODE_G1), c.Moves) << c.Text;
    }
    // A NUL byte separates like a blank.
    const std::string withNul("G1 X1 Y1 Z1 F1\0G1 X3 Y3 Z1 F1", 29);
    EXPECT_EQ(CountOf(Codes(withNul), GCODE_G1), 2);
}

TEST(GCodeParser, ReadsParametersAndMValues)
{
    TGCodeParser* p = nullptr;
    auto codes = Codes("G1 X10.5 Y-2 Z0.3 F1200", &p);
    ASSERT_EQ(CountOf(codes, GCODE_G1), 1);
    EXPECT_FLOAT_EQ(p->X, 10.5f);
    EXPECT_FLOAT_EQ(p->Y, -2.0f);
    EXPECT_FLOAT_EQ(p->Z, 0.3f);
    EXPECT_FLOAT_EQ(p->F, 1200.0f);
    EXPECT_TRUE(p->Eof);
    EXPECT_EQ(p->Progress, 100);

    struct TCase {
        const char* Text;
        int32_t Code;
        float TGCodeParser::*Field;
        float Value;
    };
    const TCase cases[] = {
        {"M104 S215", GCODE_M104, &TGCodeParser::Value104, 215.0f},
        {"M104 215", GCODE_M104, &TGCodeParser::Value104, 15.0f},
        {"M104 X215", GCODE_M104, &TGCodeParser::Value104, 215.0f},
        {"M204 Sabc", GCODE_M204, &TGCodeParser::Value204, 0.0f},
        {"M304 R7.5", GCODE_M304, &TGCodeParser::Value304, 7.5f},
        {"M108 S3", GCODE_M108, &TGCodeParser::Value108, 3.0f},
        {"M208 S4", GCODE_M208, &TGCodeParser::Value208, 4.0f},
        {"M308 S5", GCODE_M308, &TGCodeParser::Value308, 5.0f},
        {"G4 P250", GCODE_G4, &TGCodeParser::P, 250.0f},
        {"G81 X1 Y2 F30", GCODE_G81, &TGCodeParser::Y, 2.0f},
        {"G82 Z4 F30", GCODE_G82, &TGCodeParser::Z, 4.0f},
        {"G1 Xabc Y1 Z1 F1", GCODE_G1, &TGCodeParser::X, 0.0f},
    };
    for (const TCase& c : cases) {
        codes = Codes(c.Text, &p);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), c.Code) << c.Text;
        EXPECT_FLOAT_EQ(p->*c.Field, c.Value) << c.Text;
    }
    const std::pair<const char*, int32_t> plain[] = {{"M101", GCODE_M101}, {"M103", GCODE_M103},
                                                     {"M201", GCODE_M201}, {"M301", GCODE_M301},
                                                     {"M106", GCODE_M106}, {"M107", GCODE_M107},
                                                     {"M999", GCODE_UNKNOWN}, {"G28", GCODE_UNKNOWN}};
    for (const auto& [text, code] : plain) {
        EXPECT_EQ(Codes(text).front(), code) << text;
    }
}

// A token across the parser's buffer boundary reads as one.
TEST(GCodeParser, TokensSpanBufferRefills)
{
    std::string text(TGCodeParser::BufferSize - 5, ' ');
    text += "G1 X123.25 Y1 Z2 F3";
    TGCodeParser* p = nullptr;
    const auto codes = Codes(text, &p);
    EXPECT_EQ(CountOf(codes, GCODE_G1), 1);
    EXPECT_FLOAT_EQ(p->X, 123.25f);
    EXPECT_FLOAT_EQ(p->F, 3.0f);
}

TEST(GCodeFile, MovesBecomeLayersByHeightKey)
{
    auto f = Open("M101 G1 X1 Y1 Z0.2999 F1 G1 X2 Y1 Z0.3001 F1 "
                  "G1 X1 Y1 Z0.3004 F1 G1 X1 Y1 Z0.3006 F1 ");
    // 0.2999 and 0.3001 share key 300 with 0.3004; 0.3006 has key 301.
    ASSERT_EQ(f->GetLayerCount(), 2);
    EXPECT_FLOAT_EQ(f->GetLayerZ(0), 0.3004f); // the last point's height
    EXPECT_FLOAT_EQ(f->GetLayerZ(1), 0.3006f);
    EXPECT_THROW(f->GetLayerZ(2), Exception);
    EXPECT_THROW(f->GetLayerZ(-1), Exception);
    EXPECT_TRUE(f->IsLayerEmpty(2));
    EXPECT_FALSE(f->IsLayerEmpty(0));
    EXPECT_EQ(f->GetTypeNumber(), 22);
}

TEST(GCodeFile, ExtrusionDrawsHatchesFromThePreviousPoint)
{
    // The first G1 at the start height -1 while extruding is drawn from (0, 0).
    auto f = Open("M101 G1 X5 Y6 Z-1 F100 ");
    ASSERT_EQ(f->GetLayerCount(), 1);
    EXPECT_FLOAT_EQ(f->GetLayerZ(0), -1.0f);
    TQGS_Slice s;
    f->LoadLayer(0, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetHatchCount(), 1);
    EXPECT_FLOAT_EQ(s.GetHatch(0)->X1, 0.0f);
    EXPECT_FLOAT_EQ(s.GetHatch(0)->Y1, 0.0f);
    EXPECT_FLOAT_EQ(s.GetHatch(0)->X2, 5.0f);
    EXPECT_FLOAT_EQ(s.GetHatch(0)->Y2, 6.0f);

    // A new height starts undrawn; M103 ends extrusion and forgets the
    // height, so the next G1 at the same height is undrawn too, and the one
    // after M101 again is drawn from it.
    f = Open("M101 G1 X10 Y0 Z0.5 F1 G1 X20 Y0 Z0.5 F1 M103 G1 X20 Y10 Z0.5 F1 "
             "M101 G1 X10 Y10 Z0.5 F1 ");
    ASSERT_EQ(f->GetLayerCount(), 1);
    TQGS_Slice t;
    TQGS_Position pos;
    pos.SetOffset(100, 0);
    f->LoadLayer(0, t, false, &pos, nullptr);
    ASSERT_EQ(t.GetHatchCount(), 2);
    EXPECT_FLOAT_EQ(t.GetHatch(0)->X1, 110.0f);
    EXPECT_FLOAT_EQ(t.GetHatch(0)->X2, 120.0f);
    EXPECT_FLOAT_EQ(t.GetHatch(1)->X1, 120.0f);
    EXPECT_FLOAT_EQ(t.GetHatch(1)->Y1, 10.0f);
    EXPECT_FLOAT_EQ(t.GetHatch(1)->X2, 110.0f);
    TQGS_Slice none;
    f->LoadLayer(1, none, false, nullptr, nullptr);
    EXPECT_EQ(none.GetHatchCount(), 0);

    // The box holds the points only.
    TOutbox box;
    f->GetOutbox(box);
    EXPECT_FLOAT_EQ(box.Min.x, 10.0f);
    EXPECT_FLOAT_EQ(box.Max.x, 20.0f);
    EXPECT_FLOAT_EQ(box.Max.y, 10.0f);
}

TEST(GCodeFile, TextWithoutMovesOpensWithoutLayers)
{
    auto f = Open("; nothing here\nM104 S200\n");
    EXPECT_EQ(f->GetLayerCount(), 0);
    EXPECT_FLOAT_EQ(f->GetLayerThickness(), 0.01f);
    f = Open("");
    EXPECT_EQ(f->GetLayerCount(), 0);
}

// G-code of another slicer: its "G1 X Y Z F" moves are the only ones of the
// dialect, and it has no M101, so nothing is drawn.
TEST(GCodeFile, ForeignSlicerFilesOpen)
{
    const std::string dir = std::string(QV_SHARED_DATA_DIR) + "/slices/gcode/";
    auto a = TQGS_GCodeFile::CreateFromFile(dir + "mini_cube_a.gcode");
    EXPECT_EQ(a->GetLayerCount(), 0);

    auto b = TQGS_GCodeFile::CreateFromFile(dir + "mini_cube_ps2.8.1.gcode");
    TMemoryStream m;
    m.LoadFromFile(dir + "mini_cube_ps2.8.1.gcode");
    TGCodeParser p(&m);
    int32_t moves = 0;
    std::set<int32_t> keys;
    while (!p.Eof) {
        if (p.ParseNext() == GCODE_G1) {
            ++moves;
            int32_t k = 0;
            ASSERT_TRUE(GCodeLayerKey(p.Z, k));
            keys.insert(k);
        }
    }
    EXPECT_EQ(moves, 65);
    EXPECT_EQ(keys.size(), 62u);
    EXPECT_EQ(b->GetLayerCount(), 62);
    for (int32_t i = 0; i < b->GetLayerCount(); ++i) {
        TQGS_Slice s;
        b->LoadLayer(i, s, false, nullptr, nullptr);
        EXPECT_EQ(s.GetHatchCount(), 0);
        if (i > 0) {
            EXPECT_LT(b->GetLayerZ(i - 1), b->GetLayerZ(i));
        }
    }
}

TEST(GCodeFile, ProgramRegistersTheClass)
{
    RegisterSliceFormatClasses();
    const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(SLICEFILE_TYPE_GCODE);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ClassName, "TQGS_GCodeFile");
    auto f = c->Create(TextStream("G1 X1 Y1 Z1 F1").release(), true, nullptr);
    EXPECT_EQ(f->GetTypeNumber(), 22);
    EXPECT_EQ(f->GetLayerCount(), 1);
}
