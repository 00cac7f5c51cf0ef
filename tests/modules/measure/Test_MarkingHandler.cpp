// The marking handler: ids that only grow, deletion of what is built on a
// marking, the hit tests and label dragging, and the marking list's XML
// with its damaged forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_ViewPort.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "render/Unit_PortableTextRenderer.h"
#include "tests/mesh/model/MeshTreeTestUtil.h"
#include "tests/modules/measure/MarkingTestUtil.h"

using namespace markingtest;

namespace {

// The tests fill a TMeshMarkingHandler through AddMarking or from XML text put together by the
// string helpers, then check which markings remain and with which ids. Markings can stand on each
// other: in memory an anchor holds a pointer to its source marking, in the XML it names the
// source's id, so a source has to come before whatever is built on it. The handler owns what
// AddMarking receives and returns a plain pointer to it. Positions, value texts and label boxes
// are read only after RecalculateAll or ResolveMeshAnchors has run.
std::unique_ptr<TMeshMarking> PointPoint(TVector3f A, TVector3f B)
{
    return std::make_unique<TMeshMarking_Distance_PointPoint>(MeshAnchor(A), MeshAnchor(B));
}

std::unique_ptr<TMeshMarking> Note(std::unique_ptr<TMeshMarking_Anchor> A)
{
    return std::make_unique<TMeshMarking_Annotation>(std::move(A));
}

std::string SaveText(TMeshMarkingHandler& H)
{
    TMemoryStream s;
    H.SaveToStream(s);
    return s.DataString();
}

bool LoadText(TMeshMarkingHandler& H, const std::string& Text)
{
    TMemoryStream s;
    s.Write(Text.data(), static_cast<int32_t>(Text.size()));
    // Writing leaves the position behind the last byte, so the stream has to be rewound before the
    // handler can read the text.
    s.SetPosition(0);
    return H.LoadFromStream(s);
}

// Gives a marking element with every child the loader asks for, so that a test can damage one
// thing at a time. Anchors is finished XML placed at the end. Type is inserted as it is, without
// escaping.
std::string Marking(int32_t ID, const std::string& Type, const std::string& Anchors)
{
    return "<marking><id>" + std::to_string(ID) + "</id><type>" + Type +
           "</type><linecolor>0</linecolor><textcolor>0</textcolor><bordercolor>0</bordercolor>"
           "<backgroundcolor>0</backgroundcolor><transparency>5</transparency><usezbuffer>1</usezbuffer>"
           "<textvector><X>0</X><Y>0</Y><Z>0</Z></textvector><annotations></annotations>" +
           Anchors + "</marking>";
}

std::string Mesh(int32_t I, float X)
{
    return "<anchor" + std::to_string(I) +
           "><type>mesh</type><uuid>{00000000-0000-0000-0000-000000000001}</uuid>"
           "<position><X>" +
           std::to_string(X) + "</X><Y>0</Y><Z>0</Z></position><normal><X>0</X><Y>0</Y><Z>1</Z></normal></anchor" +
           std::to_string(I) + ">";
}

// Source is the id of the marking stood on, not its list index; Index picks one of that marking's
// anchors, counted from 0.
std::string Foreign(int32_t I, int32_t Source, int32_t Index)
{
    return "<anchor" + std::to_string(I) + "><type>foreign</type><markingcount>1</markingcount><marking0>" +
           std::to_string(Source) + "</marking0><index>" + std::to_string(Index) + "</index></anchor" +
           std::to_string(I) + ">";
}

std::string Root(const std::string& Body) { return "<root>" + Body + "</root>"; }

// 2 pixels per millimetre, the origin at pixel (200, 200).
TViewPort View()
{
    TViewPort v;
    v.SetViewport(0, 0, 400, 400);
    return v;
}

} // namespace

TEST(MarkingHandler, IdsOnlyGrow)
{
    TMeshMarkingHandler h;
    for (int i = 0; i < 3; ++i)
        h.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(h.GetMarking(0)->ID, 1);
    EXPECT_EQ(h.GetMarking(1)->ID, 2);
    EXPECT_EQ(h.GetMarking(2)->ID, 3);
    // DeleteMarking takes a list index: 1 removes the marking with id 2. That id is not handed out
    // again, so the next marking gets 4.
    h.DeleteMarking(1);
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}))->ID, 4);
    // Clear keeps the counter.
    h.Clear();
    EXPECT_EQ(h.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}))->ID, 5);
    EXPECT_EQ(h.FindByID(5), h.GetMarking(0));
    EXPECT_EQ(h.FindByID(4), nullptr);
    // Only one marking is left, so index 1 is out of range and throws, whereas an unknown id
    // merely gives nullptr.
    EXPECT_THROW(h.GetMarking(1), EListError);
}

TEST(MarkingHandler, LoadedIdsSetTheCounter)
{
    TMeshMarkingHandler h;
    // This marking must be gone after the load: loading replaces the list instead of adding to it.
    h.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}));
    ASSERT_TRUE(LoadText(h, Root(Marking(5, "pointpoint", Mesh(0, 0) + Mesh(1, 1)) +
                                 Marking(9, "pointpoint", Mesh(0, 0) + Mesh(1, 2)))));
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetMarking(0)->ID, 5);
    EXPECT_EQ(h.GetMarking(1)->ID, 9);
    // The counter takes the highest loaded id, so the next marking gets 10 and cannot collide with
    // a loaded one.
    EXPECT_EQ(h.LastID, 9);
    EXPECT_EQ(h.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}))->ID, 10);
}

TEST(MarkingHandler, DeletingAMarkingTakesWhatIsBuiltOnIt)
{
    TMeshMarkingHandler h;
    h.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}));                       // 1
    TMeshMarking* two = h.AddMarking(PointPoint({0, 0, 0}, {0, 4, 0}));   // 2
    // Anchor 1 of marking 2 is (0, 4, 0). Marking 3 stands on marking 2 and marking 4 on marking
    // 3, so a single deletion has to travel down two steps.
    TMeshMarking* d = h.AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
        std::make_unique<TMeshMarking_ForeignAnchor>(two, 1), MeshAnchor({5, 0, 0}))); // 3
    h.AddMarking(Note(std::make_unique<TMeshMarking_DistanceCenterAnchor>(d)));          // 4
    h.AddMarking(PointPoint({0, 0, 0}, {2, 0, 0}));                                      // 5
    h.RecalculateAll();
    // The note sits on the middle of (0, 4, 0) - (5, 0, 0).
    TVector3f p;
    h.GetMarking(3)->GetAnchor(0)->GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{2.5f, 2, 0}), 1e-6);

    // Index 1 is the marking with id 2; 3 and 4 go with it. The pointers two and d must not be
    // used from here on.
    h.DeleteMarking(1);
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetMarking(0)->ID, 1);
    EXPECT_EQ(h.GetMarking(1)->ID, 5);
    // Outside the list nothing goes.
    h.DeleteMarking(7);
    h.DeleteMarking(-1);
    EXPECT_EQ(h.Count(), 2);
}

TEST(MarkingHandler, DeletingThePartsMarkings)
{
    const TUUID part = TUUID::CreateNew();
    TMeshMarkingHandler h;
    TMeshMarking* on = h.AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
        std::make_unique<TMeshMarking_MeshObjectAnchor>(part, TVector3f{0, 0, 0}, TVector3f{0, 0, 1}),
        MeshAnchor({1, 0, 0})));
    h.AddMarking(PointPoint({0, 0, 0}, {3, 0, 0}));
    // This note has no anchor on the part itself. It goes only because the marking it stands on
    // goes.
    h.AddMarking(Note(std::make_unique<TMeshMarking_ForeignAnchor>(on, 0)));
    h.DeleteMarkingsOfPart(part);
    ASSERT_EQ(h.Count(), 1);
    EXPECT_EQ(h.GetMarking(0)->ID, 2);
}

TEST(MarkingHandler, QuestionsAreNumberedValuesFirst)
{
    TMeshMarkingHandler h;
    const TMarkingQuestionType kinds[] = {qtYesNo, qtValue, qtNothing, qtValue, qtYesNo};
    // The kinds are mixed on purpose, so numbering in plain list order would give a different
    // result.
    for (TMarkingQuestionType k : kinds)
        h.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}))->QuestionType = k;
    int32_t counter = 3;
    h.NumberQuestions(counter);
    // Starting at 3, the two values get 3 and 4, then the two yes/no questions 5 and 6. A marking
    // without a question gets 0, and the counter is left at the next free number, 7.
    EXPECT_EQ(counter, 7);
    const int32_t expected[] = {5, 3, 0, 4, 6};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(h.GetMarking(i)->QuestionNumber, expected[i]) << i;
    EXPECT_EQ(h.CountQuestions(), 4);
}

TEST(MarkingHandler, AMarkingOnOneSavedAfterItIsDropped)
{
    TMeshMarkingHandler h;
    // Marking 1 stands on marking 2, which follows it; marking 3 on 1.
    EXPECT_TRUE(LoadText(h, Root(Marking(1, "pointpoint", Foreign(0, 2, 0) + Mesh(1, 1)) +
                                 Marking(2, "pointpoint", Mesh(0, 0) + Mesh(1, 2)) +
                                 Marking(3, "annotation", Foreign(0, 1, 0)))));
    // When marking 1 is read, id 2 is not known yet, so marking 1 is dropped and marking 3 loses
    // its source in turn. The load still returns true: a source in the wrong order does not count
    // as damage.
    ASSERT_EQ(h.Count(), 1);
    EXPECT_EQ(h.GetMarking(0)->ID, 2);
}

TEST(MarkingHandler, UnknownKindsAreSkippedDamagedOnesFail)
{
    // Result and Count are separate on purpose: a damaged marking makes the load return false, yet
    // the good ones around it are kept. An unknown or empty kind is passed over and the load still
    // succeeds. 2147483647 is the largest int32_t, so the counter cannot go beyond it.
    struct {
        const char* Name;
        std::string Body;
        bool Result;
        int32_t Count;
    } cases[] = {
        {"unknown kind", Marking(1, "cylinder", "") + Marking(2, "pointpoint", Mesh(0, 0) + Mesh(1, 1)), true, 1},
        {"empty kind", Marking(1, "", ""), true, 0},
        // Ids only grow: after the top of the range none is left to give.
        {"no id left",
         Marking(2147483647, "annotation", Mesh(0, 0)) + Marking(1, "annotation", Mesh(0, 0)), false, 1},
        {"other children", "<slide></slide>" + Marking(2, "annotation", Mesh(0, 0)), true, 1},
        {"no type", "<marking><id>4</id></marking>" + Marking(2, "annotation", Mesh(0, 0)), false, 1},
        {"missing anchor", Marking(1, "angle", Mesh(0, 0) + Mesh(1, 1)) + Marking(2, "annotation", Mesh(0, 0)), false,
         1},
        {"unknown anchor type",
         Marking(1, "pointpoint", "<anchor0><type>bogus</type></anchor0>" + Mesh(1, 1)) +
             Marking(2, "annotation", Mesh(0, 0)),
         false, 1},
        // The unknown anchor in front must not shift anchor1 into its place.
        {"unknown anchor in front of a good one",
         Marking(1, "annotation", "<anchor0><type>bogus</type></anchor0>" + Mesh(1, 1)), false, 0},
        {"line on no mesh point",
         Marking(1, "circleradius", Mesh(0, 0) + Mesh(1, 1) + Mesh(2, 2)) +
             Marking(2, "edgeedge",
                     "<anchor0><type>circlecenter</type><markingcount>1</markingcount><marking0>1</marking0>"
                     "</anchor0>" +
                         Mesh(1, 1)),
         false, 1},
    };
    for (const auto& c : cases) {
        TMeshMarkingHandler h;
        EXPECT_EQ(LoadText(h, Root(c.Body)), c.Result) << c.Name;
        // The count is checked after a failed load too, since the handler then still holds the
        // markings that could be read.
        EXPECT_EQ(h.Count(), c.Count) << c.Name;
    }
}

TEST(MarkingHandler, AHalfReadMarkingGoesWithItsDependants)
{
    // Marking 2 lacks its required "linecolor": it is dropped, and so is
    // marking 3 on it; 1 and 4 stay.
    std::string broken = Marking(2, "pointpoint", Mesh(0, 0) + Mesh(1, 5));
    // Cuts the whole element out, tags and value, so the child is absent rather than empty.
    broken.erase(broken.find("<linecolor>"), std::string("<linecolor>0</linecolor>").size());
    TMeshMarkingHandler h;
    EXPECT_FALSE(LoadText(h, Root(Marking(1, "pointpoint", Mesh(0, 0) + Mesh(1, 1)) + broken +
                                  Marking(3, "annotation", Foreign(0, 2, 1)) +
                                  Marking(4, "annotation", Foreign(0, 1, 1)))));
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetMarking(0)->ID, 1);
    EXPECT_EQ(h.GetMarking(1)->ID, 4);
    h.RecalculateAll();
    TVector3f p;
    h.GetMarking(1)->GetAnchor(0)->GetPosition(p);
    // Marking 4 stands on anchor 1 of marking 1, at x = 1. That link must still hold after the two
    // markings between them have been dropped.
    EXPECT_VEC_NEAR(p, (TVector3f{1, 0, 0}), 1e-6);
}

TEST(MarkingHandler, TheLaterOfTwoOverlappingLabelsIsSelected)
{
    // The label boxes measured below then do not depend on a text renderer set elsewhere.
    SetTextRenderManager(nullptr);
    const TViewPort view = View();
    TMeshMarkingHandler h;
    // Two notes on one point: their boxes lie on each other.
    h.AddMarking(Note(MeshAnchor({0, 0, 0})));
    h.AddMarking(Note(MeshAnchor({0, 0, 0})));
    h.RecalculateAll();
    TVector3f lp, ld;
    bool leader;
    std::string text;
    // The label text and position come first, because GetLabelRect needs them to work out the box.
    h.GetMarking(0)->BuildLabelText(lp, ld, false, leader, text);
    TWindowPoint size{}, topLeft{};
    h.GetMarking(0)->GetLabelRect(view, lp, 3, size, topLeft, text, leader, ld);
    // Aims at the middle of the measured box, so the test needs no fixed pixel size for a label.
    const TWindowPoint inside{topLeft.X + size.X / 2, topLeft.Y + size.Y / 2};
    // Selected beforehand to show that picking the second label also clears the first.
    h.GetMarking(0)->Selected = true;
    int32_t id = 0;
    EXPECT_TRUE(h.HitTestLabels(&view, inside, false));
    EXPECT_TRUE(h.SelectLabelAt(&view, inside, false, id));
    // The result is the marking's id, not its index: the second marking has id 2.
    EXPECT_EQ(id, 2);
    EXPECT_FALSE(h.GetMarking(0)->Selected);
    EXPECT_TRUE(h.GetMarking(1)->Selected);
    // Nothing there, or no view: nothing selected.
    EXPECT_FALSE(h.SelectLabelAt(&view, {100, 100}, false, id));
    EXPECT_FALSE(h.GetMarking(1)->Selected);
    EXPECT_FALSE(h.HitTestLabels(nullptr, inside, false));
    EXPECT_FALSE(h.SelectLabelAt(nullptr, inside, false, id));

    // The argument is an id: 1 means the marking at index 0. It sets Highlighted, a separate flag
    // from Selected.
    h.SelectOnly(1);
    EXPECT_TRUE(h.GetMarking(0)->Highlighted);
    EXPECT_FALSE(h.GetMarking(1)->Highlighted);
}

TEST(MarkingHandler, FindMarkingAtFindsInvisibleMarkings)
{
    const TViewPort view = View();
    TMeshMarkingHandler h;
    h.AddMarking(Note(MeshAnchor({10, 0, 0})));
    // Half a millimetre higher is one pixel up, so both anchors are within reach of the same
    // click. Visible = false does not keep a marking from being found.
    h.AddMarking(Note(MeshAnchor({10, 0.5f, 0})))->Visible = false;
    h.RecalculateAll();
    TVector3f w{};
    int32_t id = 0;
    // Anchor 0 at pixel (220, 200), the second at (220, 199): the later wins.
    EXPECT_EQ(h.FindMarkingAt(view, {220, 200}, w, id), atPoint1);
    EXPECT_EQ(id, 2);
    // The point handed back is the anchor's own position, not the clicked pixel turned back into
    // world coordinates.
    EXPECT_VEC_NEAR(w, (TVector3f{10, 0.5f, 0}), 0.0f);
    // Without this reset, the 2 from the hit above could still stand here after the miss.
    id = 0;
    EXPECT_EQ(h.FindMarkingAt(view, {300, 300}, w, id), atNone);
    EXPECT_EQ(id, 0);
}

TEST(MarkingHandler, DraggedLabelsFollowTheTurnedView)
{
    // The matrix is stored column by column, so m[9] is column 2, row 1, and sends world z to view
    // y. The entries not set stay 0 from the braces.
    TViewPort view = View();
    // The view looks along +y: world x to the right, world z up the screen.
    TOGLmatrix4f m{};
    m[0] = 1;  // x -> x
    m[9] = 1;  // z -> view y
    m[6] = -1; // y -> view -z
    m[15] = 1;
    view.SetModelMatrix(m);
    TMeshMarkingHandler h;
    h.AddMarking(Note(MeshAnchor({0, 0, 0})));
    h.AddMarking(Note(MeshAnchor({0, 0, 0})));
    h.GetMarking(1)->Selected = true;
    // 4 pixels right and 10 up at 0.5 mm per pixel.
    h.MoveSelectedTexts(view, 4, -10);
    EXPECT_VEC_NEAR(h.GetMarking(1)->TextVector, (TVector3f{2, 0, 5}), 1e-5);
    // The first label is not selected and must not move.
    EXPECT_VEC_NEAR(h.GetMarking(0)->TextVector, (TVector3f{0, 0, 0}), 0.0f);
}

namespace {

// All ten kinds, with chained foreign, circle-centre and distance-centre
// anchors.
void FillAllKinds(TMeshMarkingHandler& H)
{
    // The order of adding fixes the ids 1 to 10, and the tests below count on them. It also keeps
    // every source ahead of the markings built on it, which loading needs.
    TMeshMarking* d = H.AddMarking(PointPoint({0, 0, 0}, {10, 0, 0}));
    TMeshMarking* circle = H.AddMarking(std::make_unique<TMeshMarking_CircleRadius>(
        MeshAnchor({5, 0, 0}), MeshAnchor({0, 5, 0}), MeshAnchor({-5, 0, 0})));
    // These anchors are passed without std::move, so they are held in named variables of the base
    // pointer type.
    auto lineOnForeign = std::unique_ptr<TMeshMarking_Anchor>(std::make_unique<TMeshMarking_ForeignAnchor>(d, 1));
    auto onCentre = std::unique_ptr<TMeshMarking_Anchor>(std::make_unique<TMeshMarking_CircleCenterAnchor>(circle));
    TMeshMarking* pointLine =
        H.AddMarking(std::make_unique<TMeshMarking_Distance_PointLine>(lineOnForeign, onCentre));
    H.AddMarking(std::make_unique<TMeshMarking_PointFace>(std::make_unique<TMeshMarking_DistanceCenterAnchor>(d),
                                                          MeshAnchor({0, 0, -3}, {0, 0, 1})));
    auto l1 = MeshAnchor({0, 0, 2}, {1, 0, 0});
    // Anchor 0 of the point-line marking is itself a foreign anchor on the first distance, so this
    // one reaches its position over two links.
    auto l2 = std::unique_ptr<TMeshMarking_Anchor>(std::make_unique<TMeshMarking_ForeignAnchor>(pointLine, 0));
    TMeshMarking* lineLine = H.AddMarking(std::make_unique<TMeshMarking_Distance_LineLine>(l1, l2));
    TMeshMarking* note = H.AddMarking(Note(std::make_unique<TMeshMarking_DistanceCenterAnchor>(d)));
    // One line: the element tree packs the breaks of a text value.
    note->Annotations = {"a <note> & \"more\""};
    note->TextVector = {1.25f, -0.5f, 3.0f};
    note->LineColor = 0x123456;
    TMeshMarking* sphere = H.AddMarking(std::make_unique<TMeshMarking_Sphere>(
        MeshAnchor({1, 0, 0}), MeshAnchor({0, 1, 0}), MeshAnchor({-1, 0, 0}), MeshAnchor({0, 0, 1})));
    sphere->QuestionType = qtYesNo;
    sphere->QuestionTitle = "Round?";
    // Stands on both the circle and the sphere, but not on the first distance, so it survives when
    // that distance is lost.
    H.AddMarking(std::make_unique<TMeshMarking_Angle>(MeshAnchor({0, 0, 0}),
                                                      std::make_unique<TMeshMarking_CircleCenterAnchor>(circle),
                                                      std::make_unique<TMeshMarking_ForeignAnchor>(sphere, 3)));
    TMeshMarking* wall = H.AddMarking(std::make_unique<TMeshMarking_WallThickness>(MeshAnchor({0, 0, 0}),
                                                                                   MeshAnchor({0, 0, 2.5f})));
    // Values that binary floating point holds exactly, so writing and reading them back need not
    // round.
    wall->SpecifiedValue = 2.5f;
    wall->LowerBorder = 2.25f;
    wall->UpperBorder = 2.75f;
    wall->UseZBuffer = false;
    auto a1 = MeshAnchor({0, 0, 0}, {1, 0, 0});
    // Makes marking 10 depend on 5, which depends on 3, which depends on 1: the longest chain in
    // the list.
    auto a2 = std::unique_ptr<TMeshMarking_Anchor>(std::make_unique<TMeshMarking_ForeignAnchor>(lineLine, 0));
    H.AddMarking(std::make_unique<TMeshMarking_Angle_LineLine>(a1, a2));
    H.RecalculateAll();
}

} // namespace

TEST(MarkingHandler, AllKindsSaveLoadAndSaveAgainToTheSameText)
{
    TMillimetres mm;
    TMeshMarkingHandler h;
    FillAllKinds(h);
    ASSERT_EQ(h.Count(), 10);
    const std::string first = SaveText(h);

    TMeshMarkingHandler loaded;
    ASSERT_TRUE(LoadText(loaded, first));
    ASSERT_EQ(loaded.Count(), 10);
    EXPECT_EQ(loaded.LastID, 10);
    const TMarkingType kinds[] = {mtPointPoint,  mtCircleRadius, mtPointEdge, mtPointFace,     mtEdgeEdge,
                                  mtAnnotation, mtSphereRadius, mtAngle,     mtWallThickness, mtAngleEdgeEdge};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(loaded.GetMarking(i)->GetMarkingType(), kinds[i]) << i;
        EXPECT_EQ(loaded.GetMarking(i)->ID, i + 1);
    }
    // The constructed anchors point at the loaded markings again.
    auto* f = dynamic_cast<TMeshMarking_ConstructedAnchor*>(loaded.GetMarking(9)->GetAnchor(1));
    ASSERT_NE(f, nullptr);
    // The source must be the object in the loaded list, not the one in h.
    EXPECT_EQ(f->GetSource(0), loaded.GetMarking(4));
    EXPECT_EQ(loaded.GetMarking(5)->Annotations, h.GetMarking(5)->Annotations);
    // The values are worked out from the anchors, so the loaded markings need this before their
    // texts can be compared.
    loaded.RecalculateAll();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(loaded.GetMarking(i)->GetValueText(), h.GetMarking(i)->GetValueText()) << i;

    // Comparing the whole text also covers what is not checked one by one, such as colours,
    // borders, question titles and the depth flag.
    EXPECT_EQ(SaveText(loaded), first);
}

TEST(MarkingHandler, AListWithAMissingAnnotationsLoadsTheRest)
{
    TMeshMarkingHandler h;
    FillAllKinds(h);
    std::string text = SaveText(h);
    // Take "annotations" out of the fourth marking (the point-face one, on
    // which nothing is built) and out of the first (the distance on which
    // the point-line, point-face and note stand, and the line-line and edge
    // angle on those).
    auto dropAnnotations = [&](int Nth) {
        // Each search starts one character past the last match, so Nth counts the markings from 0.
        // The outer text is changed in place, and a second call adds its damage to that of the
        // first.
        size_t at = 0;
        for (int i = 0; i <= Nth; ++i)
            at = text.find("<marking>", at + 1);
        const size_t a = text.find("<annotations>", at);
        // Moves past the closing tag, so the element goes as a whole.
        const size_t e = text.find("</annotations>", a) + std::string("</annotations>").size();
        text.erase(a, e - a);
    };
    dropAnnotations(3);
    TMeshMarkingHandler loaded;
    EXPECT_FALSE(LoadText(loaded, text));
    // Marking 4 alone is lost, since no other marking has an anchor on it.
    ASSERT_EQ(loaded.Count(), 9);
    EXPECT_EQ(loaded.FindByID(4), nullptr);

    // Marking 1 now fails as well and takes 3 and 6, which stand on it, then 5 and 10 further down
    // the chain. With 4 already damaged that is six of ten, and four remain.
    dropAnnotations(0);
    EXPECT_FALSE(LoadText(loaded, text));
    // Left: the circle, the sphere, the angle on both, the wall thickness.
    ASSERT_EQ(loaded.Count(), 4);
    const int32_t ids[] = {2, 7, 8, 9};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(loaded.GetMarking(i)->ID, ids[i]);
}

TEST(MarkingHandler, RenderPassesDrawTheirGroupOfVisibleMarkings)
{
    TOpenGLRecorder rec;
    TMeshMarkingHandler h;
    // The second anchor's x differs in each marking (1, 2, 3), so a recorded vertex tells which
    // marking drew it.
    h.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}))->UseZBuffer = true;
    h.AddMarking(PointPoint({0, 0, 0}, {2, 0, 0}))->UseZBuffer = false;
    TMeshMarking* hidden = h.AddMarking(PointPoint({0, 0, 0}, {3, 0, 0}));
    hidden->UseZBuffer = false;
    hidden->Visible = false;
    h.RecalculateAll();
    // Collects the GL_POINTS vertices from whatever has been recorded up to the moment of the
    // call.
    auto pointsDrawn = [&] {
        std::vector<TVector3f> v;
        for (const TPrim& p : PrimsOf(Prims(rec), GL_POINTS))
            v.insert(v.end(), p.Vertices.begin(), p.Vertices.end());
        return v;
    };
    // This pass takes no depth argument: the marking with UseZBuffer off is drawn, the hidden one
    // is not.
    h.RenderAnchorPoints();
    const auto points = pointsDrawn();
    EXPECT_EQ(std::count_if(points.begin(), points.end(), [](const TVector3f& p) { return p.x == 3.0f; }), 0);
    EXPECT_GT(std::count_if(points.begin(), points.end(), [](const TVector3f& p) { return p.x == 2.0f; }), 0);
    // The recorder keeps adding calls, so it is emptied before each pass to count that pass alone.
    rec.Calls.clear();
    // The first argument chooses the group: true draws markings with UseZBuffer set, false the
    // others.
    h.RenderMarkings(true, 1.0f);
    const size_t withDepth = rec.Calls.size();
    rec.Calls.clear();
    h.RenderMarkings(false, 1.0f);
    EXPECT_GT(withDepth, 0u);
    EXPECT_GT(rec.Calls.size(), 0u);
    // Hiding the second leaves nothing in the pass without depth test.
    h.GetMarking(1)->Visible = false;
    rec.Calls.clear();
    h.RenderMarkings(false, 1.0f);
    // With no visible marking in its group, the pass makes no GL call at all, not even to set
    // state.
    EXPECT_TRUE(rec.Calls.empty());
}

TEST(MarkingHandler, ASavedListLoadsBackToTheSameMarkings)
{
    TMillimetres mm;
    TMemoryStream file;
    // The macro has to be a string literal, because it is joined to the path at compile time.
    file.LoadFromFile(QV_TEST_DATA_DIR "/markings/all_kinds.xml");
    TMeshMarkingHandler h;
    ASSERT_TRUE(h.LoadFromStream(file));
    ASSERT_EQ(h.Count(), 10);
    h.RecalculateAll();
    EXPECT_EQ(h.GetMarking(0)->GetValueText(), "10.00 mm");
    // The circle's text shows the diameter, with a translated prefix, so the expected text fetches
    // that prefix through GetText as well.
    EXPECT_EQ(h.GetMarking(1)->GetValueText(), GetText("GENERAL_DIAMETER") + "10.00 mm");
    // The point-line distance from the distance's end (10, 0, 0) to the
    // circle's centre, and the note on the distance's middle.
    EXPECT_EQ(h.GetMarking(2)->GetValueText(), "10.00 mm");
    TVector3f p;
    h.GetMarking(5)->GetAnchor(0)->GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{5, 0, 0}), 1e-6);
    EXPECT_TRUE(h.GetMarking(0)->UsesPart(TUUID::CreateFromString("6F1C2E0A9B8D4C3E8A7F5B6C4D3E2F10")));
    // Saving must give back the file byte for byte. A change to the order of elements, the spacing
    // or the number format of the writer shows up here and means the file has to be saved anew.
    EXPECT_EQ(SaveText(h), file.DataString());
}

TEST(MarkingHandler, ALabelFarOffTheWindowIsNeverHit)
{
    const TViewPort view = View();
    TMeshMarkingHandler h;
    // A damaged project's text vector puts the label beyond the pixel range.
    for (float far : {3e38f, -3e38f}) {
        h.AddMarking(Note(MeshAnchor({0, 0, 0})))->TextVector = {far, far, 0};
        h.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}))->TextVector = {far, -far, 0};
    }
    h.RecalculateAll();
    int32_t id = 0;
    EXPECT_FALSE(h.SelectLabelAt(&view, {200, 200}, true, id));
    // Probes the far corner of the pixel range, where a position cut off at the int32_t limit
    // could otherwise seem to be hit.
    EXPECT_FALSE(h.HitTestLabels(&view, {INT32_MAX, INT32_MAX}, true));
}

TEST(MarkingHandler, MeshAnchorsTakeThePlacementOfTheirPart)
{
    // The box entry below belongs to the global mesh manager, so the test stops here if there is
    // none.
    ASSERT_NE(GlobalMeshManager, nullptr);
    TQGM_MeshManagerEntry* e = treetest::AddBoxEntry({0, 0, 0}, 1);
    TModuleOptionMeshContainer c;
    // The container holds the part's placement, a shift of 10 along x. The anchors themselves keep
    // positions in the part's own coordinates.
    c.AddEntry(TUUID::CreateNew(), e, *TMMatrix::CreateTranslationXYZ(10, 0, 0));
    TMeshMarkingHandler h;
    // AddMarking returns the base type; the cast is valid because the object was created as this
    // very class one line below, and Point1 and Distance need it.
    auto* onPart = static_cast<TMeshMarking_Distance_PointPoint*>(h.AddMarking(
        std::make_unique<TMeshMarking_Distance_PointPoint>(
            std::make_unique<TMeshMarking_MeshObjectAnchor>(e->GetUUID(), TVector3f{0, 0, 0}, TVector3f{0, 0, 1}),
            std::make_unique<TMeshMarking_MeshObjectAnchor>(e->GetUUID(), TVector3f{0, 3, 0}, TVector3f{0, 0, 1}))));
    // A part that is not in the container: its stale placement goes.
    auto gone = std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID::CreateNew(), TVector3f{1, 0, 0},
                                                                TVector3f{0, 0, 1});
    // Stands for a placement left from an earlier resolve. If it were kept, the note would end up
    // at z = 7.
    gone->Matrix = TMMatrix::CreateTranslationXYZ(0, 0, 7);
    TMeshMarking* note = h.AddMarking(Note(std::move(gone)));
    // Sets the matrix of each mesh anchor from the container and also brings the markings up to
    // date, as no RecalculateAll follows before Point1 and Distance are read.
    h.ResolveMeshAnchors(c);
    EXPECT_VEC_NEAR(onPart->Point1, (TVector3f{10, 0, 0}), 1e-6);
    // Both anchors move by the same 10, so the distance stays 3 while the points shift.
    EXPECT_FLOAT_EQ(onPart->Distance, 3.0f);
    TVector3f p;
    note->GetAnchor(0)->GetPosition(p);
    // With its old matrix gone, the anchor answers with its plain stored position.
    EXPECT_VEC_NEAR(p, (TVector3f{1, 0, 0}), 0.0f);
}
