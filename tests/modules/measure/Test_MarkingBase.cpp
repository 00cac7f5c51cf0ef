// The marking base: the XML of the common attributes with its defaults and
// clamps, the label text, the tolerance band from the settings, anchor and
// label hit tests and the label box beside a leader.

#include <gtest/gtest.h>

#include <functional>

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/math/Unit_ViewPort.h"
#include "foundation/math/Unit_XmlNode.h"
#include "render/Unit_PortableTextRenderer.h"
#include "tests/modules/measure/MarkingTestUtil.h"

using namespace markingtest;

namespace {

// Recalculated before it is returned, so that label texts, tolerances and hit tests find a
// computed distance.
std::unique_ptr<TMeshMarking_Distance_PointPoint> Distance(TVector3f A, TVector3f B)
{
    auto m = std::make_unique<TMeshMarking_Distance_PointPoint>(MeshAnchor(A), MeshAnchor(B));
    m->Recalculate();
    return m;
}

// An empty result means that F threw nothing.
std::string ErrorOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Keeps only the text and drops the label point, the direction and the leader flag. WithValue
// chooses the test display, which is put together from the Show... flags and the Display...
// values; without it the label shows the marking's own measure.
std::string LabelText(TMeshMarking& M, bool WithValue)
{
    TVector3f lp, ld;
    bool leader;
    std::string text;
    M.BuildLabelText(lp, ld, WithValue, leader, text);
    return text;
}

} // namespace

// Each kind is paired with its expected "usezbuffer", the one common default here that differs:
// "0" for the angle and "1" for the others.
TEST(MarkingBase, NewMarkingsSaveTheirDefaults)
{
    std::vector<std::pair<std::unique_ptr<TMeshMarking>, std::string>> kinds;
    kinds.emplace_back(std::make_unique<TMeshMarking_Distance_PointPoint>(MeshAnchor({0, 0, 0}), MeshAnchor({1, 0, 0})),
                       "1");
    kinds.emplace_back(std::make_unique<TMeshMarking_WallThickness>(MeshAnchor({0, 0, 0}), MeshAnchor({1, 0, 0})), "1");
    kinds.emplace_back(std::make_unique<TMeshMarking_Angle>(MeshAnchor({0, 0, 0}), MeshAnchor({1, 0, 0}),
                                                            MeshAnchor({0, 1, 0})),
                       "0");
    kinds.emplace_back(std::make_unique<TMeshMarking_Annotation>(MeshAnchor({0, 0, 0})), "1");
    kinds.emplace_back(std::make_unique<TMeshMarking_CircleRadius>(MeshAnchor({0, 0, 0}), MeshAnchor({1, 0, 0}),
                                                                   MeshAnchor({0, 1, 0})),
                       "1");
    // Same order as kinds, since k steps through both together.
    const char* keys[] = {"pointpoint", "wallthickness", "angle", "annotation", "circleradius"};
    int k = 0;
    for (auto& [m, z] : kinds) {
        TXMLNode node("marking");
        m->SaveToXML(node);
        EXPECT_EQ(node.GetValue("type"), keys[k]);
        EXPECT_EQ(node.GetValue("transparency"), "5");
        EXPECT_EQ(node.GetValue("linecolor"), "16748544");
        // Colours are saved as decimal numbers; this one is 0xFFFFFF.
        EXPECT_EQ(node.GetValue("backgroundcolor"), "16777215");
        EXPECT_EQ(node.GetValue("showmeasure"), "1");
        EXPECT_EQ(node.GetValue("questiontype"), "1");
        EXPECT_EQ(node.GetValue("usezbuffer"), z) << keys[k];
        // Anchors are saved under consecutive names from anchor0 to AnchorCount() - 1, and the
        // next name must be absent. With false, a missing child is reported as nullptr.
        EXPECT_EQ(node.FindChild("anchor" + std::to_string(m->AnchorCount() - 1), false) != nullptr, true);
        EXPECT_EQ(node.FindChild("anchor" + std::to_string(m->AnchorCount()), false), nullptr);
        ++k;
    }
}

// Sets values that differ from those of a new marking, such as transparency 7 instead of 5, so a
// child that is not read back shows up as the default.
TEST(MarkingBase, XmlRoundTripKeepsTheCommonAttributes)
{
    auto a = Distance({0, 0, 0}, {3, 4, 0});
    a->ID = 17;
    a->LineColor = 0x123456;
    a->TextColor = 0x010203;
    a->BorderColor = 0x0000FF;
    a->BackgroundColor = 0x00FF00;
    a->Transparency = 7;
    a->TextVector = {0, 0, 2.5f};
    // The empty line in the middle must survive, as annotations are stored as one text and split
    // at line breaks again.
    a->Annotations = {"first", "", "third"};
    a->SpecifiedValue = 5.0f;
    a->LowerBorder = 4.9f;
    a->UpperBorder = 5.25f;
    a->ShowMeasure = false;
    a->QuestionType = qtYesNo;
    a->QuestionTitle = "Fits?";
    TXMLNode node("marking");
    a->SaveToXML(node);

    // Built with other anchors and none of the values above, so what is compared below can only
    // come from the element.
    auto b = Distance({0, 0, 0}, {1, 0, 0});
    b->LoadFromXML(node);
    EXPECT_EQ(b->ID, 17);
    EXPECT_EQ(b->LineColor, 0x123456);
    EXPECT_EQ(b->TextColor, 0x010203);
    EXPECT_EQ(b->BorderColor, 0x0000FF);
    EXPECT_EQ(b->BackgroundColor, 0x00FF00);
    EXPECT_EQ(b->Transparency, 7);
    EXPECT_VEC_NEAR(b->TextVector, (TVector3f{0, 0, 2.5f}), 0.0f);
    EXPECT_EQ(b->Annotations, (std::vector<std::string>{"first", "", "third"}));
    EXPECT_FLOAT_EQ(b->SpecifiedValue, 5.0f);
    EXPECT_FLOAT_EQ(b->LowerBorder, 4.9f);
    EXPECT_FLOAT_EQ(b->UpperBorder, 5.25f);
    EXPECT_FALSE(b->ShowMeasure);
    EXPECT_EQ(b->QuestionType, qtYesNo);
    EXPECT_EQ(b->QuestionTitle, "Fits?");
}

TEST(MarkingBase, LoadClampsAndDefaults)
{
    // Each row replaces the text of one child in an otherwise good element and names the check for
    // it. Transparency is limited to 0..10, so 25 becomes 10 and -3 becomes 0; for the flags every
    // number in the table other than 0 means true.
    struct {
        const char* Child;
        const char* Value;
        std::function<void(TMeshMarking&)> Check;
    } cases[] = {
        {"transparency", "25", [](TMeshMarking& m) { EXPECT_EQ(m.Transparency, 10); }},
        {"transparency", "-3", [](TMeshMarking& m) { EXPECT_EQ(m.Transparency, 0); }},
        {"usezbuffer", "7", [](TMeshMarking& m) { EXPECT_TRUE(m.UseZBuffer); }},
        {"showmeasure", "-1", [](TMeshMarking& m) { EXPECT_TRUE(m.ShowMeasure); }},
        {"questiontype", "0", [](TMeshMarking& m) { EXPECT_EQ(m.QuestionType, qtNothing); }},
        {"questiontype", "2", [](TMeshMarking& m) { EXPECT_EQ(m.QuestionType, qtYesNo); }},
        // Outside 0..2 a question type reads as a value question.
        {"questiontype", "3", [](TMeshMarking& m) { EXPECT_EQ(m.QuestionType, qtValue); }},
        {"questiontype", "-200", [](TMeshMarking& m) { EXPECT_EQ(m.QuestionType, qtValue); }},
        {"annotations", "a\r\nb\rc\nd", [](TMeshMarking& m) {
             // "\r\n" counts as one line break, and a lone "\r" or "\n" as one each, so there are
             // four lines and no empty one between a and b.
             EXPECT_EQ(m.Annotations, (std::vector<std::string>{"a", "b", "c", "d"}));
         }},
    };
    for (const auto& c : cases) {
        auto src = Distance({0, 0, 0}, {1, 0, 0});
        TXMLNode node("marking");
        src->SaveToXML(node);
        node.FindChild(c.Child, true)->Value = c.Value;
        auto m = Distance({0, 0, 0}, {1, 0, 0});
        m->LoadFromXML(node);
        c.Check(*m);
    }
}

// Removes one child per pass. The optional ones leave the marking as its constructor made it,
// while a missing required one ends loading with a message that names it.
TEST(MarkingBase, OptionalChildrenKeepTheConstructorValuesRequiredOnesFail)
{
    auto src = Distance({0, 0, 0}, {1, 0, 0});
    // These two differ from the constructor's values, so the 0 and qtValue expected further down
    // cannot stem from the saved element.
    src->SpecifiedValue = 3.0f;
    src->QuestionType = qtYesNo;
    TXMLNode full("marking");
    src->SaveToXML(full);

    for (const char* optional : {"specifiedvalue", "lowerborder", "upperborder", "showmeasure", "questiontype",
                                 "questiontitle"}) {
        TXMLNode node("marking");
        src->SaveToXML(node);
        auto& ch = node.Children;
        ch.erase(std::remove_if(ch.begin(), ch.end(), [&](const auto& n) { return n->Name == optional; }), ch.end());
        // A fresh marking every time, so nothing loaded in an earlier pass can hide a missing
        // child.
        auto m = Distance({0, 0, 0}, {1, 0, 0});
        EXPECT_NO_THROW(m->LoadFromXML(node)) << optional;
        if (std::string(optional) == "specifiedvalue") {
            EXPECT_EQ(m->SpecifiedValue, 0.0f);
        }
        if (std::string(optional) == "questiontype") {
            EXPECT_EQ(m->QuestionType, qtValue);
        }
    }
    for (const char* required :
         {"id", "linecolor", "textcolor", "bordercolor", "backgroundcolor", "transparency", "usezbuffer",
          "textvector", "annotations"}) {
        TXMLNode node("marking");
        src->SaveToXML(node);
        auto& ch = node.Children;
        ch.erase(std::remove_if(ch.begin(), ch.end(), [&](const auto& n) { return n->Name == required; }), ch.end());
        auto m = Distance({0, 0, 0}, {1, 0, 0});
        // The message has to name the removed child itself, which also shows that the other
        // children were still readable.
        EXPECT_EQ(ErrorOf([&] { m->LoadFromXML(node); }), std::string("Value ") + required + " not found");
    }
}

// The rows cover both displays: first the marking's own measure, with or without a question title,
// then the test display with value, nominal and band in their combinations. The markings measure
// 5, from (0,0,0) to (3,4,0).
TEST(MarkingBase, LabelTexts)
{
    // Has to live to the end of the test, as its destructor also ends the switch to inches made
    // below.
    TMillimetres mm;
    struct {
        const char* Name;
        std::function<void(TMeshMarking&)> Set;
        bool WithValue;
        std::string Text;
    } cases[] = {
        {"plain", [](TMeshMarking&) {}, false, "5.00 mm"},
        {"measure hidden", [](TMeshMarking& m) { m.ShowMeasure = false; }, false, ""},
        {"yes/no title alone",
         [](TMeshMarking& m) {
             m.ShowMeasure = false;
             m.QuestionType = qtYesNo;
             m.QuestionTitle = "Burr?";
         },
         false, "Burr?"},
        {"yes/no title after the value",
         [](TMeshMarking& m) {
             // A title after a measure goes into brackets; with the measure hidden, as in the row
             // before, it stands alone without them.
             m.QuestionType = qtYesNo;
             m.QuestionTitle = "Burr?";
         },
         false, "5.00 mm (Burr?)"},
        {"yes/no in the test display",
         [](TMeshMarking& m) {
             // In the test display the measure of 5 is left out although ShowMeasure is still on,
             // so no brackets are needed.
             m.QuestionType = qtYesNo;
             m.QuestionTitle = "Burr?";
         },
         true, "Burr?"},
        {"no value, nominal and band",
         [](TMeshMarking& m) {
             // ShowValue without HasMeasuredValue writes "<no value>". The bar separates the value
             // from the nominal, and the band names its unit once, after the upper border.
             m.ShowValue = m.ShowSpecifiedValue = m.ShowTolerance = true;
             m.DisplaySpecifiedValue = 10.0f;
             m.DisplayLowerBorder = 9.9f;
             m.DisplayUpperBorder = 10.1f;
         },
         true, "<no value> | 10.00 mm (9.90-10.10 mm)"},
        {"the test display shows the display values, not the saved ones",
         [](TMeshMarking& m) {
             m.ShowSpecifiedValue = m.ShowTolerance = true;
             m.SpecifiedValue = 7.0f;
             m.LowerBorder = 6.0f;
             m.UpperBorder = 8.0f;
             m.DisplaySpecifiedValue = 10.0f;
             m.DisplayLowerBorder = 9.0f;
             m.DisplayUpperBorder = 11.0f;
         },
         true, "10.00 mm (9.00-11.00 mm)"},
        {"measured value",
         [](TMeshMarking& m) {
             // Two decimals are shown, so 4.996 is rounded to 5.00. The value comes from
             // MeasuredValue, not from the distance between the anchors.
             m.ShowValue = true;
             m.HasMeasuredValue = true;
             m.MeasuredValue = 4.996f;
         },
         true, "5.00 mm"},
        {"nothing shown in the test display", [](TMeshMarking&) {}, true, ""},
        {"band alone",
         [](TMeshMarking& m) {
             // With nothing before it, the band keeps its brackets but has no leading space.
             m.ShowTolerance = true;
             m.DisplayLowerBorder = 1.0f;
             m.DisplayUpperBorder = 2.0f;
         },
         true, "(1.00-2.00 mm)"},
        {"numbered", [](TMeshMarking& m) { m.QuestionNumber = 3; }, false, "(3) 5.00 mm"},
    };
    for (const auto& c : cases) {
        auto m = Distance({0, 0, 0}, {3, 4, 0});
        c.Set(*m);
        EXPECT_EQ(LabelText(*m, c.WithValue), c.Text) << c.Name;
    }
    // Inches divide the nominal and the band.
    auto m = Distance({0, 0, 0}, {25.4f, 0, 0});
    m->ShowSpecifiedValue = m->ShowTolerance = true;
    m->DisplaySpecifiedValue = 25.4f;
    m->DisplayLowerBorder = 0.0f;
    m->DisplayUpperBorder = 50.8f;
    // The conversion happens when the text is built: 25.4 / 25.4 = 1.00 and 50.8 / 25.4 = 2.00.
    // The stored values stay in millimetres.
    SetLengthUnit(2);
    EXPECT_EQ(LabelText(*m, true), "1.00 in (0.00-2.00 in)");
    // Angles keep degrees.
    auto angle = std::make_unique<TMeshMarking_Angle>(MeshAnchor({0, 0, 0}), MeshAnchor({1, 0, 0}),
                                                      MeshAnchor({0, 1, 0}));
    angle->Recalculate();
    // Inches are still set here, and an angle must neither be divided by 25.4 nor get a length
    // unit.
    angle->ShowSpecifiedValue = true;
    angle->DisplaySpecifiedValue = 90.0f;
    EXPECT_EQ(LabelText(*angle, true), "90.00 °");
}

// The band is the nominal plus and minus an absolute and a relative part, the latter in percent of
// the nominal. The lower border does not go below 0.
TEST(MarkingBase, ToleranceFromTheSettings)
{
    TSettings* s = GlobalSettings();
    ASSERT_NE(s, nullptr);
    // The settings are shared by the whole process, so the old values are kept and written back at
    // the end of the test.
    const float d0 = s->StandardMeasureToleranceDistance, a0 = s->StandardMeasureToleranceAngle,
                r0 = s->StandardMeasureToleranceRelative;
    s->StandardMeasureToleranceDistance = 0.1f;
    s->StandardMeasureToleranceAngle = 0.5f;
    s->StandardMeasureToleranceRelative = 0.1f;

    // 0.1 percent of 0.05 is 0.00005, so the band is 0.10005 to each side. The upper border is
    // 0.15005, and the lower one would be -0.05005 and is held at 0.
    auto m = Distance({0, 0, 0}, {0.05f, 0, 0});
    m->InitToleranceFromSettings();
    EXPECT_FLOAT_EQ(m->SpecifiedValue, 0.05f);
    EXPECT_EQ(m->LowerBorder, 0.0f);
    EXPECT_NEAR(m->UpperBorder, 0.15005f, 1e-7);

    auto angle = std::make_unique<TMeshMarking_Angle>(MeshAnchor({0, 0, 0}), MeshAnchor({1, 0, 0}),
                                                      MeshAnchor({0, 1, 0}));
    angle->Recalculate();
    angle->InitToleranceFromSettings();
    // 0.1 percent of 90 is 0.09; with the angle's own absolute part of 0.5 the band runs from
    // 89.41 to 90.59.
    EXPECT_NEAR(angle->LowerBorder, 90.0f - 0.09f - 0.5f, 1e-4);
    EXPECT_NEAR(angle->UpperBorder, 90.0f + 0.09f + 0.5f, 1e-4);

    // An annotation has no value; its unit is a length.
    auto note = std::make_unique<TMeshMarking_Annotation>(MeshAnchor({0, 0, 0}));
    note->InitToleranceFromSettings();
    // With a value of 0 the relative part vanishes and only the 0.1 for distances is left, cut off
    // at 0 below.
    EXPECT_EQ(note->LowerBorder, 0.0f);
    EXPECT_FLOAT_EQ(note->UpperBorder, 0.1f);

    s->StandardMeasureToleranceDistance = d0;
    s->StandardMeasureToleranceAngle = a0;
    s->StandardMeasureToleranceRelative = r0;
}

namespace {
// 2 pixels per millimetre, the origin at pixel (200, 200), y up.
TViewPort View()
{
    TViewPort v;
    // A point (x, y) therefore lands on pixel (200 + 2x, 200 - 2y); for example (20, 20, 0) is at
    // (240, 160).
    v.SetViewport(0, 0, 400, 400);
    return v;
}
} // namespace

TEST(MarkingBase, AnchorHitTestTakesTheHigherIndex)
{
    const TViewPort view = View();
    // Pixels (200, 200) and (202, 200).
    auto m = std::make_unique<TMeshMarking_Angle>(MeshAnchor({0, 0, 0}), MeshAnchor({1, 0, 0}),
                                                  MeshAnchor({20, 20, 0}));
    m->Recalculate();
    TVector3f w{};
    // The pixel is equally far from the first two anchors and within reach of both, so the order
    // alone decides. The world point returned is that of the anchor, not of the mouse.
    EXPECT_EQ(m->HitTest(view, {201, 201}, w), atPoint2);
    EXPECT_VEC_NEAR(w, (TVector3f{1, 0, 0}), 0.0f);
    // 2 pixels from the first anchor is still a hit, while the second, 4 pixels away, no longer
    // takes it over.
    EXPECT_EQ(m->HitTest(view, {198, 200}, w), atPoint1);
    EXPECT_EQ(m->HitTest(view, {240, 160}, w), atPoint3);
    EXPECT_EQ(m->HitTest(view, {300, 300}, w), atNone);

    // The distance's middle replaces an anchor hit.
    auto d = Distance({0, 0, 0}, {2, 0, 0});
    // The anchors are at pixels 200 and 204 and the middle at 202. Pixel 201 is one away from both
    // the first anchor and the middle, and the middle wins.
    EXPECT_EQ(d->HitTest(view, {201, 200}, w), atCenter);
    EXPECT_VEC_NEAR(w, (TVector3f{1, 0, 0}), 0.0f);
}

// A hit on a point becomes a foreign anchor on this marking, and a hit on the middle a distance
// centre, which only a marking with such a middle offers. Other hits give nullptr.
TEST(MarkingBase, AnchorsForHits)
{
    auto d = Distance({0, 0, 0}, {2, 0, 0});
    EXPECT_NE(dynamic_cast<TMeshMarking_ForeignAnchor*>(d->CreateAnchorForHit(atPoint2).get()), nullptr);
    EXPECT_NE(dynamic_cast<TMeshMarking_DistanceCenterAnchor*>(d->CreateAnchorForHit(atCenter).get()), nullptr);
    EXPECT_EQ(d->CreateAnchorForHit(atFootPoint), nullptr);
    EXPECT_EQ(d->CreateAnchorForHit(atNone), nullptr);
    auto note = std::make_unique<TMeshMarking_Annotation>(MeshAnchor({0, 0, 0}));
    EXPECT_EQ(note->CreateAnchorForHit(atCenter), nullptr);
    auto a = note->CreateAnchorForHit(atPoint4);
    auto* f = dynamic_cast<TMeshMarking_ForeignAnchor*>(a.get());
    ASSERT_NE(f, nullptr);
    // Point hits are numbered from 1 and anchor indices from 0, so atPoint4 gives 3. The index is
    // not checked on creation; IsValid tells whether it exists.
    EXPECT_EQ(f->AnchorIndex, 3);
    // Index 3 on a one-anchor marking is no anchor of it.
    EXPECT_FALSE(f->IsValid());
}

TEST(MarkingBase, LabelBoxLiesAwayFromTheLeaderPoint)
{
    // Without a text renderer the size does not depend on fonts, and the pixel positions below can
    // be exact.
    SetTextRenderManager(nullptr);
    const TViewPort view = View();
    auto m = std::make_unique<TMeshMarking_Annotation>(MeshAnchor({0, 0, 0}));
    m->Recalculate();
    // Without texts the box is the least, 6 x 6; the label point is pixel
    // (200, 200) and the leader point lies 20 pixels off in each case.
    struct {
        TVector3f Leader;
        bool HasLeader;
        // With the label point at 200 and a box of 6, centring gives 200 - 3 = 197 and a box
        // ending at the point starts at 200 - 6 = 194. A leader on the left starts the box at 200
        // + 3 = 203.
        TWindowPoint TopLeft;
    } cases[] = {
        {{-10, 0, 0}, true, {203, 200}}, // leader left: box right of P, moved by the margin
        {{10, 0, 0}, true, {194, 197}},  // leader right: box left of P
        {{0, 10, 0}, true, {197, 200}},  // leader above (dy > 0): box below P
        {{0, -10, 0}, true, {197, 194}}, // leader below: box above P
        {{0, -10, 0}, false, {197, 197}}, // no leader: centred
    };
    for (const auto& c : cases) {
        TWindowPoint size, topLeft;
        // The border of 3 on both sides makes the 6 x 6 of the empty box.
        m->GetLabelRect(view, {0, 0, 0}, 3, size, topLeft, "", c.HasLeader, c.Leader);
        EXPECT_EQ(size.X, 6);
        EXPECT_EQ(size.Y, 6);
        EXPECT_EQ(topLeft.X, c.TopLeft.X) << c.Leader.x << "," << c.Leader.y;
        EXPECT_EQ(topLeft.Y, c.TopLeft.Y) << c.Leader.x << "," << c.Leader.y;
    }
    // The label of a fresh annotation sits beside its point; the hit test
    // covers the box with its borders.
    m->TextVector = {-5, 0, 0};
    // The label point follows a changed TextVector only after recalculating.
    m->Recalculate();
    // Label point at pixel (190, 200), anchor at (200, 200): box left of it.
    EXPECT_TRUE(m->LabelHitTest(view, {184, 197}, false));
    // The box covers x from 184 to 190 and y from 197 to 203, with its edges included. This is the
    // lower right corner.
    EXPECT_TRUE(m->LabelHitTest(view, {190, 203}, false));
    // One pixel beyond the right edge, and in the next line one pixel before the left edge.
    EXPECT_FALSE(m->LabelHitTest(view, {191, 200}, false));
    EXPECT_FALSE(m->LabelHitTest(view, {183, 200}, false));
}

// The text vector is stored in the frame of the first anchor, so a label keeps its place relative
// to the part when the matrix changes. A world delta has to go through the inverse matrix first.
TEST(MarkingBase, MoveTextAddsTheDeltaInAnchorZerosFrame)
{
    auto a = std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{0, 0, 0}, TVector3f{0, 0, 1});
    a->Matrix = TMMatrix::CreateScaling(2, 2, 2);
    auto note = std::make_unique<TMeshMarking_Annotation>(std::move(a));
    // Halved by the scale of 2: (4,0,2) is stored as (2,0,1).
    note->MoveText({4, 0, 2});
    EXPECT_VEC_NEAR(note->TextVector, (TVector3f{2, 0, 1}), 1e-6);
    note->Recalculate();
    // On the way back the matrix doubles it again, and the label has moved by exactly the delta
    // that was asked for.
    EXPECT_VEC_NEAR(note->LabelPoint, (TVector3f{4, 0, 2}), 1e-6);
}

TEST(MarkingBase, RenderPointsIssuesOnePointPerAnchor)
{
    // The recorder must exist before anything is drawn, as Prims reads only the calls it has
    // collected.
    TOpenGLRecorder rec;
    auto note = std::make_unique<TMeshMarking_Annotation>(MeshAnchor({1, 2, 3}));
    note->Recalculate();
    note->RenderPoints();
    const auto p = Prims(rec);
    // ASSERT rather than EXPECT, because the lines below index into the list and must not run when
    // it is empty.
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].Mode, static_cast<GLenum>(GL_POINTS));
    ASSERT_EQ(p[0].Vertices.size(), 1u);
    EXPECT_VEC_NEAR(p[0].Vertices[0], (TVector3f{1, 2, 3}), 0.0f);
}
