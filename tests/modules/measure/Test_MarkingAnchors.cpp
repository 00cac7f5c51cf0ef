// Marking anchors: mesh anchors with their matrix and XML (also the older
// "hash" form), foreign anchors on another marking's anchors, and the
// centres of circles and distances.

#include <gtest/gtest.h>

#include <functional>

#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "tests/modules/measure/MarkingTestUtil.h"

using namespace markingtest;

namespace {

// Gives the text of the exception F throws, or "" when it throws none, so comparing with a message
// also fails if nothing was thrown. Exceptions not derived from std::exception pass through.
std::string ErrorOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

// The matrix is not part of the saved anchor: the original answers with its matrix applied, the
// loaded one with the bare position. The tolerance of 0 requires the floats to survive the way
// through text exactly.
TEST(MarkingAnchors, MeshAnchorRoundTripKeepsUuidPositionAndNormal)
{
    const TUUID id = TUUID::CreateNew();
    TMeshMarking_MeshObjectAnchor a(id, {1.5f, -2.25f, 3}, {0, 0.6f, 0.8f});
    a.Matrix = TMMatrix::CreateTranslationXYZ(10, 0, 0);
    TXMLNode node("anchor0");
    a.SaveToXML(node);
    EXPECT_EQ(node.GetValue("type"), "mesh");
    EXPECT_EQ(node.GetValue("uuid"), id.GetAsString());
    EXPECT_EQ(node.GetValue("uuid").size(), 32u);

    auto b = TMeshMarking_MeshObjectAnchor::CreateFromXML(node);
    EXPECT_TRUE(b->PartUUID.IsEqual(id));
    EXPECT_VEC_NEAR(b->Position, (TVector3f{1.5f, -2.25f, 3}), 0.0f);
    EXPECT_VEC_NEAR(b->Normal, (TVector3f{0, 0.6f, 0.8f}), 0.0f);
    // Unbound after loading: the local position.
    TVector3f p;
    b->GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{1.5f, -2.25f, 3}), 0.0f);
    // The translation by 10 along x still applies to the original: 1.5 + 10 = 11.5.
    a.GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{11.5f, -2.25f, 3}), 0.0f);
}

// With only a "hash" and no mesh to match it, each load makes up its own UUID, so two loads of the
// same element differ from each other and from the empty one.
TEST(MarkingAnchors, HashFormWithoutALoadedMeshGetsAFreshUuid)
{
    TXMLNode node("anchor0");
    node.SetChildValue("type", "mesh");
    node.SetChildValue("hash", "00-11-22-33-44-55-66-77-88-99-aa-bb-cc-dd-ee-ff");
    node.SetVectorValue("position", 1, 2, 3);
    node.SetVectorValue("normal", 0, 0, 1);
    // The first load reads a copy, so the second gets the element exactly as it was built above.
    auto a = TMeshMarking_MeshObjectAnchor::CreateFromXML(*TXMLNode::CreateCopy(node));
    auto b = TMeshMarking_MeshObjectAnchor::CreateFromXML(node);
    EXPECT_FALSE(a->PartUUID.IsEqual(TUUID()));
    EXPECT_FALSE(a->PartUUID.IsEqual(b->PartUUID));
    TVector3f p;
    a->GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{1, 2, 3}), 0.0f);
}

// Takes one child at a time out of a good element. The first child that cannot be read decides the
// message, which makes the reading order visible.
TEST(MarkingAnchors, DamagedAnchorElementsFailWithTheElementTreesText)
{
    TMeshMarking_MeshObjectAnchor a(TUUID::CreateNew(), {1, 2, 3}, {0, 0, 1});
    // Without "uuid" the loader falls back to the older "hash" form, so the message names "hash"
    // and not the child that was removed.
    struct {
        const char* Remove;
        const char* Error;
    } cases[] = {{"position", "Value position not found"},
                 {"normal", "Value normal not found"},
                 {"uuid", "Value hash not found"}};
    for (const auto& c : cases) {
        // A new element for every case, so that exactly one child is missing each time.
        TXMLNode node("anchor0");
        a.SaveToXML(node);
        auto& ch = node.Children;
        ch.erase(std::remove_if(ch.begin(), ch.end(), [&](const auto& n) { return n->Name == c.Remove; }), ch.end());
        EXPECT_EQ(ErrorOf([&] { TMeshMarking_MeshObjectAnchor::CreateFromXML(node); }), c.Error);
    }
    TXMLNode foreign("anchor0");
    // The count promises two sources but only marking0 exists, so reading stops at marking1,
    // before the missing index is noticed.
    foreign.SetIntValue("markingcount", 2);
    foreign.SetIntValue("marking0", 4);
    EXPECT_EQ(ErrorOf([&] { TMeshMarking_ForeignAnchor::CreateFromXML(foreign); }), "Value marking1 not found");
    // Now the count matches the children, and the next thing missing is the index.
    foreign.SetIntValue("markingcount", 1);
    EXPECT_EQ(ErrorOf([&] { TMeshMarking_ForeignAnchor::CreateFromXML(foreign); }), "Value index not found");
    // A huge count allocates nothing before its children fail.
    foreign.SetIntValue("markingcount", 2000000000);
    EXPECT_EQ(ErrorOf([&] { TMeshMarking_CircleCenterAnchor::CreateFromXML(foreign); }), "Value marking1 not found");
}

// The two kinds of direction differ in sign and in how the matrix acts on them. The face normal
// comes out negated and with unit length; the line direction is the stored normal taken through
// the matrix as it is, with its length changed.
TEST(MarkingAnchors, DirectionVectorsOfAnUnboundAnchor)
{
    TMeshMarking_MeshObjectAnchor a(TUUID(), {0, 0, 0}, {0, 0, 1});
    TVector3f v;
    a.GetDirectionVector(dvtIsFaceNormal, v);
    EXPECT_VEC_NEAR(v, (TVector3f{0, 0, -1}), 1e-6);
    a.GetDirectionVector(dvtIsLineDirection, v);
    EXPECT_VEC_NEAR(v, (TVector3f{0, 0, 1}), 0.0f);
    // The face normal stays perpendicular to the face under a non-uniform
    // scale: a 45 degree face normal (1,0,1) stretched by 2 along x.
    TMeshMarking_MeshObjectAnchor s(TUUID(), {0, 0, 0}, {0.70710678f, 0, 0.70710678f});
    s.Matrix = TMMatrix::CreateScaling(2, 1, 1);
    // Normals go through the inverse transpose: (1,0,1) becomes (1/2,0,1), which is along (1,0,2).
    // The check 2 * x - z = 0 holds for either sign.
    s.GetDirectionVector(dvtIsFaceNormal, v);
    // The face direction (1,0,-1) becomes (2,0,-1); the normal is along (1,0,2).
    EXPECT_NEAR(std::fabs(v.x * 2.0f - v.z), 0.0f, 1e-5);
    EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0f, 1e-5);
    // The plain matrix doubles x: 0.7071 * 2 = 1.4142. The result is not brought back to unit
    // length.
    s.GetDirectionVector(dvtIsLineDirection, v);
    EXPECT_VEC_NEAR(v, (TVector3f{1.41421356f, 0, 0.70710678f}), 1e-5);
}

// A foreign anchor keeps a pointer to a marking and the index of one of its anchors, and passes
// questions on to that anchor. It does not own the marking, so src has to outlive f.
TEST(MarkingAnchors, ForeignAnchorFollowsItsSourceAnchor)
{
    auto src = std::make_unique<TMeshMarking_Distance_PointPoint>(MeshAnchor({1, 2, 3}, {1, 0, 0}),
                                                                  MeshAnchor({4, 5, 6}, {0, 1, 0}));
    src->ID = 12;
    // GetAnchor returns the base type, while Matrix is set on the mesh anchor. The shift turns the
    // source's z of 6 into the 7 expected below.
    static_cast<TMeshMarking_MeshObjectAnchor*>(src->GetAnchor(1))->Matrix = TMMatrix::CreateTranslationXYZ(0, 0, 1);
    TMeshMarking_ForeignAnchor f(src.get(), 1);
    TVector3f p;
    f.GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{4, 5, 7}), 0.0f);
    EXPECT_TRUE(f.IsMeshPoint());
    EXPECT_TRUE(f.IsValid());
    EXPECT_TRUE(f.References(src.get()));
    // The direction is that of the source's second anchor; a translation leaves it alone.
    f.GetDirectionVector(dvtIsLineDirection, p);
    EXPECT_VEC_NEAR(p, (TVector3f{0, 1, 0}), 0.0f);
    // The matrix is the source anchor's own: row 2, column 3 holds the shift along z.
    EXPECT_FLOAT_EQ(f.GetMatrix()->m[2][3], 1.0f);

    TXMLNode node("anchor0");
    f.SaveToXML(node);
    EXPECT_EQ(node.GetValue("type"), "foreign");
    EXPECT_EQ(node.GetValue("markingcount"), "1");
    EXPECT_EQ(node.GetValue("marking0"), "12");
    EXPECT_EQ(node.GetValue("index"), "1");
    // Loading yields only the saved id 12 and the index 1. There is no pointer to a marking yet,
    // so the anchor is not valid.
    auto g = TMeshMarking_ForeignAnchor::CreateFromXML(node);
    EXPECT_FALSE(g->IsValid());
    EXPECT_EQ(g->SourceIDs, (std::vector<int32_t>{12}));
    EXPECT_EQ(g->AnchorIndex, 1);
}

// The saved id comes from the live source and not from SourceIDs: the 5 set here is dropped and -1
// is written when there is no source.
TEST(MarkingAnchors, ForeignAnchorWhoseSourceWasRemovedSavesMinusOne)
{
    TMeshMarking_ForeignAnchor f(nullptr, 0);
    f.SourceIDs[0] = 5;
    TXMLNode node("anchor0");
    f.SaveToXML(node);
    EXPECT_EQ(node.GetValue("marking0"), "-1");
    EXPECT_FALSE(TMeshMarking_ForeignAnchor::CreateFromXML(node)->IsValid());
    // Without a source it answers neutrally.
    TVector3f p{9, 9, 9};
    f.GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{0, 0, 0}), 0.0f);
    EXPECT_TRUE(f.IsMeshPoint());
    EXPECT_EQ(f.GetSource(0), nullptr);
    // One source slot exists, so -1 and 1 lie outside and give nullptr, the same answer as the
    // empty slot 0.
    EXPECT_EQ(f.GetSource(-1), nullptr);
    EXPECT_EQ(f.GetSource(1), nullptr);
}

// The source is there but the index is not: two anchors allow 0 and 1, so 2 is the first one past
// the end. Positions and directions then read as zero, and the matrix as the identity.
TEST(MarkingAnchors, ForeignAnchorIndexOutsideItsSourceIsInvalid)
{
    auto src = std::make_unique<TMeshMarking_Distance_PointPoint>(MeshAnchor({1, 2, 3}), MeshAnchor({4, 5, 6}));
    for (int32_t index : {7, 2, -1}) {
        TMeshMarking_ForeignAnchor f(src.get(), index);
        EXPECT_FALSE(f.IsValid()) << index;
        TVector3f p{9, 9, 9};
        f.GetPosition(p);
        EXPECT_VEC_NEAR(p, (TVector3f{0, 0, 0}), 0.0f);
        f.GetDirectionVector(dvtIsFaceNormal, p);
        EXPECT_VEC_NEAR(p, (TVector3f{0, 0, 0}), 0.0f);
        TVector3f w;
        // With the identity a direction passes through unchanged, here (1,2,3), instead of
        // becoming zero.
        f.TransformDirection({1, 2, 3}, w);
        EXPECT_VEC_NEAR(w, (TVector3f{1, 2, 3}), 0.0f);
        EXPECT_FLOAT_EQ(f.GetMatrix()->m[0][0], 1.0f);
    }
}

TEST(MarkingAnchors, ForeignAnchorsInACircleEndWithoutRecursingForever)
{
    // Two markings whose first anchors name each other, as a damaged project
    // could have them.
    auto a = std::make_unique<TMeshMarking_Annotation>(MeshAnchor({0, 0, 0}));
    auto b = std::make_unique<TMeshMarking_Annotation>(MeshAnchor({0, 0, 0}));
    // The circle can only be closed after both markings exist, so the anchors given to the
    // constructors are replaced here.
    a->Anchors[0] = std::make_unique<TMeshMarking_ForeignAnchor>(b.get(), 0);
    b->Anchors[0] = std::make_unique<TMeshMarking_ForeignAnchor>(a.get(), 0);
    TVector3f p;
    a->GetAnchor(0)->GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{0, 0, 0}), 0.0f);
    // Following the first anchor leads from a to b and back to a, so a depends on itself.
    EXPECT_TRUE(a->DependsOn(a.get()));
    // Recalculating has to come to an end as well, and still marks both as calculated.
    a->Recalculate();
    b->Recalculate();
    EXPECT_TRUE(a->Calculated && b->Calculated);
}

// Centre anchors read a computed result of their source, the middle of a distance or the centre of
// a circle. A source of an unsuitable kind gives the zero point instead of an error.
TEST(MarkingAnchors, CentreAnchors)
{
    auto wall = std::make_unique<TMeshMarking_WallThickness>(MeshAnchor({0, 0, 0}), MeshAnchor({0, 0, 2}));
    // All three points lie 5 from the origin, so the centre is (0,0,0).
    auto circle = std::make_unique<TMeshMarking_CircleRadius>(MeshAnchor({5, 0, 0}), MeshAnchor({0, 5, 0}),
                                                              MeshAnchor({-5, 0, 0}));
    // The anchors of the angle all lie away from the origin, so the zero expected from it below is
    // not one of its points.
    auto angle = std::make_unique<TMeshMarking_Angle>(MeshAnchor({1, 1, 1}), MeshAnchor({2, 1, 1}),
                                                      MeshAnchor({1, 2, 1}));
    wall->ID = 3;
    circle->ID = 4;

    TMeshMarking_DistanceCenterAnchor onWall(wall.get());
    TMeshMarking_DistanceCenterAnchor onAngle(angle.get());
    TMeshMarking_CircleCenterAnchor onCircle(circle.get());
    // A wall thickness has a middle but no circle, which makes this the unsuitable pairing for a
    // circle centre.
    TMeshMarking_CircleCenterAnchor onWallCircle(wall.get());
    // Updating recalculates sources not yet computed.
    onWall.UpdateSources();
    onAngle.UpdateSources();
    onCircle.UpdateSources();
    EXPECT_TRUE(wall->Calculated && circle->Calculated && angle->Calculated);
    TVector3f p;
    // The middle of (0,0,0) and (0,0,2) is (0,0,1).
    onWall.GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{0, 0, 1}), 0.0f);
    onAngle.GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{0, 0, 0}), 0.0f);
    onCircle.GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{0, 0, 0}), 1e-5);
    onWallCircle.GetPosition(p);
    EXPECT_VEC_NEAR(p, (TVector3f{0, 0, 0}), 0.0f);
    EXPECT_FALSE(onWall.IsMeshPoint());
    // A centre is a computed point without a face below it, so it has no direction to offer.
    onWall.GetDirectionVector(dvtIsLineDirection, p);
    EXPECT_VEC_NEAR(p, (TVector3f{0, 0, 0}), 0.0f);

    // A distance from the circle's centre, built on the circle.
    auto d = std::make_unique<TMeshMarking_Distance_PointPoint>(std::make_unique<TMeshMarking_CircleCenterAnchor>(circle.get()),
                                                                MeshAnchor({0, 0, 7}));
    d->Recalculate();
    // From the centre at the origin to (0,0,7) is 7.
    EXPECT_NEAR(d->Distance, 7.0f, 1e-5);
    // The dependency is found through the centre anchor, although no anchor of d lies on the
    // circle itself.
    EXPECT_TRUE(d->DependsOn(circle.get()));
    EXPECT_FALSE(d->DependsOn(wall.get()));

    TXMLNode node("anchor0");
    onCircle.SaveToXML(node);
    EXPECT_EQ(node.GetValue("type"), "circlecenter");
    EXPECT_EQ(node.GetValue("marking0"), "4");
    auto back = TMeshMarking_CircleCenterAnchor::CreateFromXML(node);
    EXPECT_EQ(back->SourceIDs, (std::vector<int32_t>{4}));
    // As with the foreign anchor, loading restores the id alone and the anchor stays invalid.
    EXPECT_FALSE(back->IsValid());
    TXMLNode node2("anchor0");
    onWall.SaveToXML(node2);
    EXPECT_EQ(node2.GetValue("type"), "distancecenter");
    EXPECT_EQ(TMeshMarking_DistanceCenterAnchor::CreateFromXML(node2)->SourceIDs, (std::vector<int32_t>{3}));
}

// Takes a direction out through the matrix and back again. The quarter turn about z makes a
// missing or wrong inverse show up in x and y.
TEST(MarkingAnchors, DirectionToLocalUndoesTheAnchorsMatrix)
{
    TMeshMarking_MeshObjectAnchor a(TUUID(), {0, 0, 0}, {0, 0, 1});
    a.Matrix = TMMatrix::CreateRotationXYZ(0, 0, 1, static_cast<float>(M_PI / 2));
    // The translation must have no effect, as directions ignore it; if it leaked in, the way back
    // would miss (1,2,3).
    a.Matrix->Multiply(*TMMatrix::CreateTranslationXYZ(5, 5, 5));
    TVector3f w, back;
    a.TransformDirection({1, 2, 3}, w);
    AnchorDirectionToLocal(a, w, back);
    EXPECT_VEC_NEAR(back, (TVector3f{1, 2, 3}), 1e-5);
    // A singular matrix inverts to the identity.
    a.Matrix = TMMatrix::CreateScaling(0, 1, 1);
    // Scaling x by 0 cannot be undone. With the identity in place of the inverse, (1,2,3) comes
    // back as it was.
    AnchorDirectionToLocal(a, {1, 2, 3}, back);
    EXPECT_VEC_NEAR(back, (TVector3f{1, 2, 3}), 0.0f);
    // A part is matched by comparing UUIDs alone, so even the empty UUID counts as used when an
    // anchor carries it.
    EXPECT_TRUE(std::make_unique<TMeshMarking_Annotation>(
                    std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{}, TVector3f{}))
                    ->UsesPart(TUUID()));
}
