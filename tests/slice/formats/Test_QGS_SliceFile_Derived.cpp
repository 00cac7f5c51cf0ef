/*
 * Checks slice files that are computed from other slice files: boolean, intersection, point
 * reduction and offset. A typical test builds small members from heights and contours, combines
 * them through a helper, loads one layer and compares areas, contour counts or exact points with
 * numbers worked out by hand; the last test compares with Clipper instead. Loading runs with or
 * without calculations, and both paths are covered. Some tests also take the stored XML, alter it
 * if needed and reopen it through the global manager. That manager is shared by all tests and must
 * be empty after each one, so entries taken with AddRef have to be released.
 */
#include "slice/formats/Unit_QGS_SliceFile_Derived.h"

#include <gtest/gtest.h>

#include <memory>

#include <cmath>
#include <numbers>
#include <random>

#include <polyclipping/clipper.hpp>

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_XmlNode.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "tests/slice/formats/DerivedTestFiles.h"

using namespace derivedtest;
using namespace slicecalc;

namespace {

// The heights shared by nearly all members. Tests that depend on a certain height look its index
// up with LayerAt; the others simply load index 0.
const std::vector<float> cZ = {0.1f, 0.2f, 0.3f};

// Both vectors are taken by value and moved on, so a caller can pass brace lists without a further
// copy here.
TLayer Layer(std::vector<TPts> Contours, std::vector<TQGS_SliceHatch> Hatches = {})
{
    return TLayer{std::move(Contours), std::move(Hatches)};
}

// Add members and subtract members (invert set) in that order.
std::unique_ptr<TQGS_SliceFile_Boolean> BooleanOf(const std::vector<TMember*>& Add,
                                                  const std::vector<TMember*>& Subtract)
{
    // The list lives only until the function returns; the members belong to the caller and are
    // declared before the derived file in the tests, so they are destroyed after it.
    TQGS_SliceFileList list;
    for (TMember* m : Add)
        list.AddEntry(m->Entry, "add", nullptr);
    // The entry that AddEntry returns is flagged on the spot; Invert is the only thing that sets
    // the two groups apart, as the names "add" and "subtract" are plain labels.
    for (TMember* m : Subtract)
        list.AddEntry(m->Entry, "subtract", nullptr)->Invert = true;
    return TQGS_SliceFile_Boolean::CreateFromList(list);
}

std::unique_ptr<TQGS_SliceFile_Intersection> IntersectionOf(const std::vector<TMember*>& Members)
{
    TQGS_SliceFileList list;
    for (TMember* m : Members)
        list.AddEntry(m->Entry, "member", nullptr);
    return TQGS_SliceFile_Intersection::CreateFromList(list);
}

// Loads into a fresh slice owned by the caller, so results of two loads never mix. The last
// argument is the calculation state; null means no progress is reported, which the progress test
// avoids by calling LoadLayer itself.
std::unique_ptr<TQGS_Slice> Load(TQGS_SliceFile& F, int32_t Index, bool Calculate)
{
    auto s = std::make_unique<TQGS_Slice>();
    F.LoadLayer(Index, *s, Calculate, nullptr, nullptr);
    return s;
}

// The stored XML of a derived file, reopened through the registry.
TQGS_SliceManagerEntry* Reopen(TQGS_SliceFile& F, const std::string& Xml = "")
{
    // An empty Xml selects the file's own stored stream, so this helper cannot be used to try
    // opening an empty document. The new stream is handed to OpenSliceFile and not deleted here.
    auto* s = new TMemoryStream();
    if (Xml.empty()) {
        TStream* own = F.GetStream();
        // The stream belongs to the file and is shared with StoredXml, which leaves it at its end;
        // without the rewind the copy would not start at the beginning of the XML.
        own->SetPosition(0);
        s->CopyFrom(*own, own->GetSize());
    } else {
        s->WriteBuffer(Xml.data(), static_cast<int64_t>(Xml.size()));
    }
    return GlobalSliceManager().OpenSliceFile(s, F.GetTypeNumber(), TUUID::CreateNew(), true);
}

std::string StoredXml(TQGS_SliceFile& F)
{
    TStream* s = F.GetStream();
    // The string gets its full length first, because ReadBuffer writes straight into its
    // characters.
    std::string text(static_cast<size_t>(s->GetSize()), '\0');
    s->SetPosition(0);
    s->ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    return text;
}

class DerivedSliceFiles : public ::testing::Test {
protected:
    void SetUp() override { RegisterSliceFormatClasses(); }
    // Runs after the locals of the test body are gone, so members and derived files have let go of
    // their entries by then. A missing Release in a test, or an entry left behind by a failed
    // open, shows up here.
    void TearDown() override { EXPECT_EQ(GlobalSliceManager().GetCount(), 0); }
};

} // namespace

TEST_F(DerivedSliceFiles, TheFourClassesOpenThroughTheRegistry)
{
    // The program's start-up registration.
    const std::pair<int32_t, const char*> expected[] = {{SLICEFILE_TYPE_BOOLEAN, "TQGS_SliceFile_Boolean"},
                                                        {SLICEFILE_TYPE_INTERSECTION, "TQGS_SliceFile_Intersection"},
                                                        {SLICEFILE_TYPE_REDUCEDPOINTS, "TQGS_SliceFile_ReducedPoints"},
                                                        {SLICEFILE_TYPE_OFFSET, "TQGS_SliceFile_Offset"}};
    for (const auto& [type, name] : expected) {
        const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(type);
        // An ASSERT rather than an EXPECT, since the next lines dereference the pointer.
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->ClassName, name);
        EXPECT_EQ(c->GetTypeNumber(), type);
    }
}

// A and B cover 15 x 10 = 150 and C covers 3 x 6 = 18, which leaves 132. C lies wholly in the
// strip x = 5 to 10 that A and B both cover, where a single winding count would give 2 - 1 = 1 and
// still count as inside.
TEST_F(DerivedSliceFiles, BooleanOfOverlappingAddMembersUnderASubtractMember)
{
    TMember a(cZ, Layer({Rect(0, 0, 10, 10)}));
    TMember b(cZ, Layer({Rect(5, 0, 15, 10)}));
    TMember c(cZ, Layer({Rect(6, 2, 9, 8)}));
    THeld<TQGS_SliceFile_Boolean> f(BooleanOf({&a, &b}, {&c}));
    auto r = Load(*f.File, LayerAt(*f.File, 0.2f), true);
    // (A u B) - C; one graph would keep the doubly covered part of C.
    EXPECT_NEAR(TotalArea(*r), 132.0, 1e-3);
    EXPECT_EQ(OuterAndHoles(*r), (std::pair<int32_t, int32_t>{1, 1}));
}

TEST_F(DerivedSliceFiles, BooleanCases)
{
    // One row of the table; each contour in Add and Subtract becomes a member of its own, so
    // overlaps here are between members and not within one.
    struct TCase {
        const char* Name;
        std::vector<TPts> Add;
        std::vector<TPts> Subtract;
        double Area;
        std::pair<int32_t, int32_t> OuterAndHoles;
    };
    // Worked areas: the union is 100 + 100 - 25 = 175. The overlapping cutters join to a 6 x 6
    // square, as do the identical ones, so both leave 100 - 36 = 64 with one hole. The cut through
    // removes 2 x 10 and leaves two separate pieces of 40 each.
    const TCase cases[] = {
        {"union of add members", {Rect(0, 0, 10, 10), Rect(5, 5, 15, 15)}, {}, 175.0, {1, 0}},
        {"covered by the subtract side", {Rect(0, 0, 10, 10)}, {Rect(-1, -1, 11, 11)}, 0.0, {0, 0}},
        {"overlapping subtract members", {Rect(0, 0, 10, 10)}, {Rect(2, 2, 6, 8), Rect(4, 2, 8, 8)}, 64.0, {1, 1}},
        {"identical subtract members", {Rect(0, 0, 10, 10)}, {Rect(2, 2, 8, 8), Rect(2, 2, 8, 8)}, 64.0, {1, 1}},
        {"only subtract members", {}, {Rect(0, 0, 10, 10)}, 0.0, {0, 0}},
        {"a cut through", {Rect(0, 0, 10, 10)}, {Rect(4, -1, 6, 11)}, 80.0, {2, 0}},
    };
    for (const TCase& tc : cases) {
        // The owning vectors are declared before the derived file, so the members outlive it.
        // Holding them by pointer keeps their addresses valid while the vectors grow.
        std::vector<std::unique_ptr<TMember>> add, sub;
        std::vector<TMember*> addP, subP;
        for (const TPts& p : tc.Add) {
            add.push_back(std::make_unique<TMember>(cZ, Layer({p})));
            addP.push_back(add.back().get());
        }
        for (const TPts& p : tc.Subtract) {
            sub.push_back(std::make_unique<TMember>(cZ, Layer({p})));
            subP.push_back(sub.back().get());
        }
        THeld<TQGS_SliceFile_Boolean> f(BooleanOf(addP, subP));
        auto r = Load(*f.File, 0, true);
        EXPECT_NEAR(TotalArea(*r), tc.Area, 1e-3) << tc.Name;
        EXPECT_EQ(OuterAndHoles(*r), tc.OuterAndHoles) << tc.Name;
    }
}

TEST_F(DerivedSliceFiles, OpenContoursAndHatchesOfEveryMemberPassThrough)
{
    const TQGS_SliceHatch h1{0, 0, 1, 1};
    const TQGS_SliceHatch h2{2, 2, 3, 3};
    // Three points whose last differs from the first, so the contour is open; the pair below has
    // only two points and can enclose nothing.
    const TPts open = {{0, 20}, {5, 20}, {5, 25}};
    const TPts pair = {{7, 7}, {8, 8}};
    TMember a(cZ, Layer({Rect(0, 0, 10, 10), open}, {h1}));
    TMember c(cZ, Layer({Rect(0, 0, 10, 10), pair}, {h2}));
    THeld<TQGS_SliceFile_Boolean> b(BooleanOf({&a}, {&c}));
    THeld<TQGS_SliceFile_Intersection> i(IntersectionOf({&a, &c}));
    // The casts to the common base let both file types share one loop.
    for (TQGS_SliceFile* f : {static_cast<TQGS_SliceFile*>(b.File), static_cast<TQGS_SliceFile*>(i.File)}) {
        auto r = Load(*f, 0, true);
        EXPECT_EQ(r->GetHatchCount(), 2);
        std::vector<TPts> contours;
        for (int32_t k = 0; k < r->GetContourCount(); ++k)
            contours.push_back(Points(*r, k));
        EXPECT_NE(std::find(contours.begin(), contours.end(), open), contours.end());
        EXPECT_NE(std::find(contours.begin(), contours.end(), pair), contours.end());
    }
    // Boolean: the square is gone; intersection: it stays.
    EXPECT_EQ(Load(*b.File, 0, true)->GetContourCount(), 2);
    // The area sum also takes in the open contour as if its end were joined to its start, a
    // triangle of size 5 x 5 / 2 = 12.5. The two-point contour adds nothing.
    EXPECT_NEAR(TotalArea(*Load(*i.File, 0, true)), 100.0 + SignedArea(open), 1e-3);
}

TEST_F(DerivedSliceFiles, EachMemberReportsIntoItsShareOfTheProgress)
{
    TMember a(cZ, Layer({Rect(0, 0, 10, 10)}));
    TMember b(cZ, Layer({Rect(5, 0, 15, 10)}));
    TMember c(cZ, Layer({Rect(6, 2, 9, 8)}));
    THeld<TQGS_SliceFile_Boolean> bf(BooleanOf({&a, &b}, {&c}));
    THeld<TQGS_SliceFile_Intersection> inf(IntersectionOf({&a, &b, &c}));
    for (TQGS_SliceFile* f : {static_cast<TQGS_SliceFile*>(bf.File), static_cast<TQGS_SliceFile*>(inf.File)}) {
        std::vector<int32_t> percents;
        // The handler keeps a reference to percents, so the vector has to outlive it.
        TProgressHandler progress([&percents](int32_t P, const std::string&) { percents.push_back(P); });
        TQGS_CalculationState state(&progress, nullptr);
        // Remembered to check after the load that every interval opened for a member was closed
        // again.
        const size_t intervals = progress.IntervalCount();
        TQGS_Slice s;
        f->LoadLayer(0, s, true, nullptr, &state);
        // Each member's 100 % is the end of its third (and its interval's
        // close reports that end again).
        percents.erase(std::unique(percents.begin(), percents.end()), percents.end());
        // Only neighbouring repeats were removed, so a step backwards would still show. Three
        // members end at 33.3, 66.7 and 100; the expected 66 means the fraction is cut off, not
        // rounded.
        EXPECT_EQ(percents, (std::vector<int32_t>{0, 33, 66, 100}));
        EXPECT_EQ(progress.IntervalCount(), intervals);
    }
}

TEST_F(DerivedSliceFiles, WithoutCalculationsMembersAreSuperimposed)
{
    TMember a(cZ, Layer({Rect(0, 0, 10, 10)}));
    TMember c(cZ, Layer({Rect(2, 2, 4, 4)}));
    THeld<TQGS_SliceFile_Boolean> f(BooleanOf({&a}, {&c}));
    auto r = Load(*f.File, 0, false);
    ASSERT_EQ(r->GetContourCount(), 2);
    EXPECT_EQ(Points(*r, 0), Rect(0, 0, 10, 10));
    // The comparison includes point order: the subtract member's contour is expected with Rect's
    // extra flag set, unlike the contour the member was given, while the add member's comes back
    // unchanged.
    EXPECT_EQ(Points(*r, 1), Rect(2, 2, 4, 4, true));
    EXPECT_FALSE(a.File->LastCollectInfo);
}

TEST_F(DerivedSliceFiles, IntersectionCountsEachMemberOnce)
{
    // Two contours of one member that overlap from x = 5 to 10. They must act as a single 15 x 10
    // area, or the strip would pass for an overlap of two members.
    TMember merged(cZ, Layer({Rect(0, 0, 10, 10), Rect(5, 0, 15, 10)}));
    TMember far(cZ, Layer({Rect(20, 20, 30, 30)}));
    THeld<TQGS_SliceFile_Intersection> f(IntersectionOf({&merged, &far}));
    // Level 2 over the raw contours would find the member's own overlap.
    EXPECT_EQ(Load(*f.File, 0, true)->GetContourCount(), 0);

    // Shares x = 8 to 15 and y = 5 to 10 with the merged area, hence 7 x 5. The result crosses x =
    // 10, so it also shows that the two contours count as one area.
    TMember near(cZ, Layer({Rect(8, 5, 20, 20)}));
    THeld<TQGS_SliceFile_Intersection> g(IntersectionOf({&merged, &near}));
    EXPECT_NEAR(TotalArea(*Load(*g.File, 0, true)), 7.0 * 5.0, 0.01);
}

TEST_F(DerivedSliceFiles, AMemberWithoutALayerEmptiesTheIntersectionThere)
{
    TMember a(cZ, Layer({Rect(0, 0, 10, 10)}));
    TMember b(cZ, Layer({Rect(2, 2, 12, 12)}));
    // Has a layer at 0.1 only. There the three squares share 2 to 10 in both directions, 8 x 8 =
    // 64; at 0.2 the other two still overlap, yet the result must be empty.
    TMember c({0.1f}, Layer({Rect(1, 1, 11, 11)}));
    THeld<TQGS_SliceFile_Intersection> f(IntersectionOf({&a, &b, &c}));
    EXPECT_NEAR(TotalArea(*Load(*f.File, LayerAt(*f.File, 0.1f), true)), 64.0, 0.01);
    const int32_t at2 = LayerAt(*f.File, 0.2f);
    // The height must still exist in the derived file although one member lacks it; a missing
    // layer would not be the same as an empty one.
    ASSERT_GE(at2, 0);
    EXPECT_EQ(Load(*f.File, at2, true)->GetContourCount(), 0);
}

TEST_F(DerivedSliceFiles, ReducedPointsFindTheMemberAtItsShiftedHeights)
{
    // Each height gets a different contour, so a load from the wrong layer cannot pass unnoticed.
    TMember a(cZ, std::vector<TLayer>{Layer({Rect(0, 0, 10, 10)}), Layer({Rect(0, 0, 20, 20)}),
                                      Layer({{{0, 0}, {5, 0.01f}, {10, 0}}})});
    TQGS_Position pos;
    // Moves the member up by 1, so its layer at 0.2 is found at 1.2 and the one at 0.3 at 1.3. The
    // middle point there is 0.01 off the straight line, within the tolerance of 0.1, and is
    // dropped.
    pos.ZOffset = 1.0f;
    THeld<TQGS_SliceFile_ReducedPoints> f(TQGS_SliceFile_ReducedPoints::CreateFromSliceFile(a.Entry, "r", &pos, 0.1f));
    const int32_t at12 = LayerAt(*f.File, 1.2f);
    ASSERT_GE(at12, 0);
    auto r = Load(*f.File, at12, true);
    ASSERT_EQ(r->GetContourCount(), 1);
    EXPECT_EQ(Points(*r, 0), Rect(0, 0, 20, 20));
    auto line = Load(*f.File, LayerAt(*f.File, 1.3f), true);
    EXPECT_EQ(Points(*line, 0), (TPts{{0, 0}, {10, 0}}));
    // Without calculations the member as it is.
    EXPECT_EQ(Points(*Load(*f.File, LayerAt(*f.File, 1.3f), false), 0), (TPts{{0, 0}, {5, 0.01f}, {10, 0}}));
    // The tolerance is stored and read back.
    TQGS_SliceManagerEntry* e = Reopen(*f.File);
    // The reference is held while the reopened file is in use and given back afterwards, which the
    // count check in TearDown relies on.
    e->AddRef();
    EXPECT_EQ(static_cast<TQGS_SliceFile_ReducedPoints*>(e->GetSliceFile())->Tolerance, 0.1f);
    e->Release();
}

TEST_F(DerivedSliceFiles, OffsetParametersAreStoredAndReopened)
{
    TMember a(cZ, Layer({Rect(0, 0, 10, 10)}));
    THeld<TQGS_SliceFile_Offset> f(TQGS_SliceFile_Offset::CreateFromSliceFile(a.Entry, "o", nullptr, -1.0f, 45.0f, false));
    // The offset was given as -1 but is kept as 1: the sign is dropped, and the direction comes
    // from the separate inner flag alone.
    EXPECT_EQ(f->Offset, 1.0f);
    // Given as 45 degrees, kept in radians as a float.
    EXPECT_EQ(f->Roundness, static_cast<float>(std::numbers::pi / 4));
    const std::string xml = StoredXml(*f.File);
    EXPECT_NE(xml.find("<roundness>"), std::string::npos);
    EXPECT_NE(xml.find("<isinneroffset>0</isinneroffset>"), std::string::npos);
    TQGS_SliceManagerEntry* e = Reopen(*f.File);
    e->AddRef();
    auto* g = dynamic_cast<TQGS_SliceFile_Offset*>(e->GetSliceFile());
    ASSERT_NE(g, nullptr);
    // Compared exactly, so the XML must hold enough digits to bring back the same float.
    EXPECT_EQ(g->Roundness, f->Roundness);
    EXPECT_EQ(g->Offset, 1.0f);
    EXPECT_FALSE(g->IsInnerOffset);
    // 1 mm outward of the 10 mm square, 45 degrees: 12 mm, two arc points
    // per corner.
    auto r = Load(*g, 0, true);
    ASSERT_EQ(r->GetContourCount(), 1);
    // Each corner has its two arc ends and two points between them: 4 x 4 = 16, plus the repeated
    // first point that closes the ring.
    EXPECT_EQ(r->GetContour(0)->PointCount, 17);
    TOutbox box;
    g->GetOutbox(box);
    EXPECT_FLOAT_EQ(box.Min.x, -1.0f);
    EXPECT_FLOAT_EQ(box.Max.y, 11.0f);
    e->Release();
}

TEST_F(DerivedSliceFiles, StoredOffsetParametersThatCannotBeUsedRefuseToOpen)
{
    TMember a(cZ, Layer({Rect(0, 0, 10, 10)}));
    THeld<TQGS_SliceFile_Offset> f(TQGS_SliceFile_Offset::CreateFromSliceFile(a.Entry, "o", nullptr, 1.0f, 45.0f, true));
    const std::string xml = StoredXml(*f.File);
    // Works on a fresh copy for each case, so a row changes one value only. From has to occur in
    // the XML, as replace throws when given the position of a failed find.
    auto replaced = [&xml](const std::string& From, const std::string& To) {
        std::string s = xml;
        s.replace(s.find(From), From.size(), To);
        return s;
    };
    const size_t r0 = xml.find("<roundness>");
    const size_t r1 = xml.find("</roundness>");
    // The 12 is the length of the closing tag, as is the 9 for offset below. Cutting out the whole
    // element keeps the cases independent of how the number was written.
    const std::string roundness = xml.substr(r0, r1 + 12 - r0);
    const size_t o0 = xml.find("<offset>");
    const size_t o1 = xml.find("</offset>");
    const std::string offset = xml.substr(o0, o1 + 9 - o0);
    // An empty Message means that the open must fail with an Exception, whatever its text.
    struct TCase {
        std::string Xml;
        std::string Message;
    };
    const TCase cases[] = {
        {replaced(roundness, "<roundness>0</roundness>"), "invalid offset parameters"},
        {replaced(roundness, "<roundness>-0.5</roundness>"), "invalid offset parameters"},
        {replaced(roundness, "<roundness>1E400</roundness>"), ""},
        {replaced(offset, "<offset>-1</offset>"), "invalid offset parameters"},
        {replaced(offset, "<offset>1000000</offset>"), "invalid offset parameters"},
        {replaced(offset, ""), "Value offset not found"},
        {replaced(roundness, "<roundness>abc</roundness>"), ""},
    };
    // The source file and its member are still registered, so the count is not zero here; a
    // refused open must bring it back to this value.
    const int32_t before = GlobalSliceManager().GetCount();
    for (const TCase& c : cases) {
        try {
            Reopen(*f.File, c.Xml);
            ADD_FAILURE() << c.Xml;
        } catch (const Exception& e) {
            if (!c.Message.empty())
                EXPECT_EQ(std::string(e.what()), c.Message);
        }
        EXPECT_EQ(GlobalSliceManager().GetCount(), before);
    }
    // The inner flag is read back.
    TQGS_SliceManagerEntry* e = Reopen(*f.File);
    e->AddRef();
    EXPECT_TRUE(static_cast<TQGS_SliceFile_Offset*>(e->GetSliceFile())->IsInnerOffset);
    e->Release();
}

TEST_F(DerivedSliceFiles, OffsetFileLayers)
{
    const TPts open = {{0, 20}, {5, 20}};
    // Closed within 0.01 mm but not within 0.001 mm: offset and copied.
    const TPts nearlyClosed = {{20, 0}, {30, 0}, {30, 10}, {20.005f, 0}};
    TMember a(cZ, Layer({Rect(0, 0, 10, 10), open, nearlyClosed}, {{0, 0, 1, 1}}));
    THeld<TQGS_SliceFile_Offset> outer(TQGS_SliceFile_Offset::CreateFromSliceFile(a.Entry, "o", nullptr, 1.0f, 45.0f, false));
    THeld<TQGS_SliceFile_Offset> inner(TQGS_SliceFile_Offset::CreateFromSliceFile(a.Entry, "i", nullptr, 1.0f, 45.0f, true));
    auto r = Load(*outer.File, 0, true);
    EXPECT_EQ(r->GetHatchCount(), 1);
    std::vector<TPts> contours;
    for (int32_t k = 0; k < r->GetContourCount(); ++k)
        contours.push_back(Points(*r, k));
    EXPECT_NE(std::find(contours.begin(), contours.end(), open), contours.end());
    EXPECT_NE(std::find(contours.begin(), contours.end(), nearlyClosed), contours.end());
    // Two offset rings, from the square and the triangle, plus the two copied contours. The
    // triangle therefore appears twice, once widened and once as it was.
    EXPECT_EQ(r->GetContourCount(), 4);
    // Without calculations: the raw outlines on the 0.001 mm grid (the
    // triangle is no ring there), then the open ones.
    auto raw = Load(*outer.File, 0, false);
    ASSERT_EQ(raw->GetContourCount(), 3);
    EXPECT_EQ(raw->GetContour(0)->PointCount, 17);
    // A sharp-cornered result would be 12 x 12 = 144. Each corner loses its 1 x 1 square and gains
    // three triangles of 30 degrees, 3 x 0.25 = 0.75, so four corners take off 1 and leave 143.
    EXPECT_NEAR(SignedArea(Points(*raw, 0)), 144.0 - 4 * (1 - 3 * 0.5 * std::sin(std::numbers::pi / 6)), 0.01);
    // The inner offset keeps the box, the outer one widens it.
    TOutbox bo, bi;
    outer->GetOutbox(bo);
    inner->GetOutbox(bi);
    EXPECT_FLOAT_EQ(bo.Min.x, -1.0f);
    // The triangle reaches x = 30, widened by 1. The inner box ends at y = 20 because the open
    // line counts towards it too.
    EXPECT_FLOAT_EQ(bo.Max.x, 31.0f);
    EXPECT_FLOAT_EQ(bi.Min.x, 0.0f);
    EXPECT_FLOAT_EQ(bi.Max.y, 20.0f);
}

// Beside Clipper: for random add and subtract sets the boolean's area is
// that of the union of the add side less the union of the subtract side.
TEST_F(DerivedSliceFiles, BooleanAreaAgreesWithClipper)
{
    // The fixed seed repeats the same shapes on each run with a given standard library; the
    // distributions may give other values with another one.
    std::mt19937 rnd(40);
    std::uniform_real_distribution<double> centre(0.0, 30.0);
    std::uniform_real_distribution<double> radius(2.0, 8.0);
    std::uniform_real_distribution<double> shape(0.4, 1.0);
    // Makes one contour twice, as points for the slice file and as a path for Clipper. The angle
    // grows steadily round the centre, so the outline does not cross itself and all stars turn the
    // same way. It has 5 to 16 corners at 0.4 to 1 times the radius.
    auto star = [&](ClipperLib::Paths& Paths) {
        const double cx = centre(rnd), cy = centre(rnd), r = radius(rnd);
        const int n = 5 + static_cast<int>(rnd() % 12);
        TPts p;
        ClipperLib::Path path;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            const double q = r * shape(rnd);
            const int64_t x = PascalRound((cx + q * std::cos(a)) * 1000);
            const int64_t y = PascalRound((cy + q * std::sin(a)) * 1000);
            p.emplace_back(static_cast<float>(x) / 1000.0f, static_cast<float>(y) / 1000.0f);
            // Taken from the floats just stored, not from x and y, so both sides work on the same
            // grid points.
            path.emplace_back(PascalRound(p.back().first * 1000.0), PascalRound(p.back().second * 1000.0));
        }
        // The slice contour needs its first point repeated to be closed; the Clipper path is
        // closed by the flag given to AddPaths.
        p.push_back(p.front());
        Paths.push_back(path);
        return p;
    };
    for (int run = 0; run < 15; ++run) {
        ClipperLib::Paths addPaths, subPaths;
        std::vector<TPts> addC, subC;
        for (int i = 0; i < 6; ++i)
            addC.push_back(star(addPaths));
        for (int i = 0; i < 4; ++i)
            subC.push_back(star(subPaths));
        // Two add members and two subtract members of several contours.
        TMember a1(cZ, Layer({addC[0], addC[1], addC[2]}));
        TMember a2(cZ, Layer({addC[3], addC[4], addC[5]}));
        TMember s1(cZ, Layer({subC[0], subC[1]}));
        TMember s2(cZ, Layer({subC[2], subC[3]}));
        THeld<TQGS_SliceFile_Boolean> f(BooleanOf({&a1, &a2}, {&s1, &s2}));
        const double ours = TotalArea(*Load(*f.File, 0, true));
        ClipperLib::Clipper c;
        c.AddPaths(addPaths, ClipperLib::ptSubject, true);
        c.AddPaths(subPaths, ClipperLib::ptClip, true);
        ClipperLib::Paths out;
        // Non-zero filling joins the overlapping stars of each side before the difference is
        // taken, as the boolean does with its members.
        c.Execute(ClipperLib::ctDifference, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        // Clipper's areas are signed, so holes subtract themselves. The division by 1e6 turns
        // squares of 0.001 mm into square millimetres.
        double theirs = 0;
        for (const auto& p : out)
            theirs += ClipperLib::Area(p) / 1e6;
        // Crossings are rounded to the 0.001 mm grid between the two steps
        // and by Clipper.
        EXPECT_NEAR(ours, theirs, 0.01) << "run " << run;
    }
}
