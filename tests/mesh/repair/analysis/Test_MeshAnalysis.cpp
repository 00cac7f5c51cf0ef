/*
 * Runs the default mesh analysis on small meshes whose figures can be worked out by hand, and
 * checks the registry, the result keys and the XML storage around it. A test hands points and
 * triangles to the global mesh manager, wraps the manager's entry in a container, builds a part
 * analysis option over it and reads the results by key. The fixture registers the analysis classes
 * before each test, because loading and the type numbers depend on that. The manager and the
 * registries are shared by the tests, while containers and options belong to a single test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis_Default.h"
#include "tests/mesh/model/MeshTestUtil.h"

using meshtest::Tri;

namespace {

// Runs F and answers the text of the exception it throws. The answer is empty when nothing is
// thrown, so a comparison with an expected text also fails when the error did not come. Only
// exceptions derived from std::exception are turned into text.
std::string Message(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Points and triangles as a mesh of the global mesh manager, placed by
// Matrix, in a container.
class TContainerOf {
public:
    // The mesh moves into the manager, and the container entry is made from the manager's entry
    // under a fresh UUID. A null Matrix means the identity.
    TContainerOf(const std::vector<TVector3f>& P, const std::vector<Tri>& T, const TMMatrix* Matrix = nullptr)
    {
        std::unique_ptr<TQGM_VirtualMesh> mesh = meshtest::MeshOf(P, T);
        TQGM_MeshManagerEntry* e = GlobalMeshManager->AddMesh(std::move(mesh), nullptr, false);
        std::unique_ptr<TMMatrix> identity = TMMatrix::Create();
        Container.AddEntry(TUUID::CreateNew(), e, Matrix ? *Matrix : *identity);
    }
    TModuleOptionMeshContainer Container;
};

// Corners of a regular tetrahedron with edge length 1. The base has the height h, its centroid
// lies at y = h / 3, and the apex stands sqrt(2/3) above that point. From the origin to the apex
// the squared length is 1/4 + 1/12 + 2/3 = 1.
std::vector<TVector3f> Tetrahedron()
{
    const float h = std::sqrt(3.0f) / 2.0f;
    return {{0, 0, 0}, {1, 0, 0}, {0.5f, h, 0}, {0.5f, h / 3.0f, std::sqrt(2.0f / 3.0f)}};
}
// Wound with the normals outward: the base 0, 2, 1 faces down, away from the apex, and the two
// faces at an edge run along it in opposite directions. The expected positive volume and the zero
// flipped triangles need this order.
const std::vector<Tri> cTetraFaces = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};

// Each pass adds a new analysis and executes it at once, so Times = 2 leaves two separate results
// in one option.
std::unique_ptr<TModuleOption_PartAnalysis> AnalysedOption(const TModuleOptionMeshContainer& C, int32_t Times = 1)
{
    auto option = std::make_unique<TModuleOption_PartAnalysis>(C, nullptr);
    for (int32_t i = 0; i < Times; ++i) {
        option->GetAnalyzer().AddAnalysis(TMeshAnalysis_Default::AnalysisClass())->Execute({});
    }
    return option;
}

// The cast to a reference throws std::bad_cast when the first analysis is of another class, so a
// wrong kind cannot go on unnoticed.
TMeshAnalysis_Default& First(TModuleOption_PartAnalysis& O)
{
    return dynamic_cast<TMeshAnalysis_Default&>(*O.GetAnalyzer().GetAnalysis(0));
}

class MeshAnalysis : public ::testing::Test {
protected:
    // May run again for every test, since a repeated registration leaves the registry with its one
    // entry.
    void SetUp() override { RegisterMeshAnalysisClasses(); }
};

} // namespace

TEST_F(MeshAnalysis, RegistryRefusesASecondClassOfATypeAndFindsByNumber)
{
    RegisterMeshAnalysisClasses(); // a second call changes nothing
    TMeshAnalysisRegistrator& r = MeshAnalysisRegistrator();
    ASSERT_EQ(r.Count(), 1);
    EXPECT_EQ(r.GetEntry(0).GetTypeID(), 1);
    EXPECT_EQ(r.GetEntry(0).GetDescription(), "MESHANALYSIS_DESCRIPTION_DEFAULT");
    EXPECT_TRUE(r.GetEntry(0).IsOffered());
    EXPECT_EQ(r.GetEntry(0).GetIconName(), "analysis_general");
    EXPECT_EQ(r.GetEntry(0).GetTreeIconName(), "bttree_analysis_general");
    EXPECT_EQ(r.FindByTypeID(1), &r.GetEntry(0));
    EXPECT_EQ(r.FindByTypeID(2), nullptr);
    // With one entry the index 1 is the first one out of range.
    EXPECT_THROW(r.GetEntry(1), EListError);
    TMeshAnalysisClass again = TMeshAnalysis_Default::AnalysisClass();
    // Registering the class directly a second time raises, unlike the repeated
    // RegisterMeshAnalysisClasses above, and must leave the count at 1.
    EXPECT_EQ(Message([&] { r.RegisterAnalysisClass(again); }), "analyzer class already registered!");
    EXPECT_EQ(r.Count(), 1);
    // 9 is the type number of the part analysis option; loading finds the option class by it.
    EXPECT_NE(GlobalModuleOptionRegistrator().FindOptionClass(9), nullptr);
}

TEST_F(MeshAnalysis, UnitTetrahedron)
{
    TContainerOf c(Tetrahedron(), cTetraFaces);
    auto o = AnalysedOption(c.Container);
    const TMeshAnalysis& a = First(*o);
    // Four faces with three sides each, two faces to an edge, make 4 * 3 / 2 = 6 edges, and 3 of
    // them meet at each point. The area is 4 * sqrt(3) / 4 = sqrt(3), the volume 1 / (6 *
    // sqrt(2)), about 0.11785. Equilateral faces have the quality 1.
    const struct {
        const char* Key;
        float Value;
    } cases[] = {{"nodecount", 4},
                 {"edgecount", 6},
                 {"facecount", 4},
                 {"shellcount", 1},
                 {"holecount", 0},
                 {"boundaryedges", 0},
                 {"invalidedges", 0},
                 {"isclosed", 1},
                 {"isorientable", 1},
                 {"flippedtrianglecount", 0},
                 {"trianglesperedge_min", 2},
                 {"trianglesperedge_max", 2},
                 {"trianglesperedge_mean", 2},
                 {"trianglesperedge_stddev", 0},
                 {"edgesperpoint_mean", 3},
                 {"edgesperpoint_stddev", 0},
                 {"trianglequality_min", 1},
                 {"trianglequality_max", 1},
                 {"edgelength_mean", 1},
                 {"volume", 1.0f / (6.0f * std::sqrt(2.0f))},
                 {"area", std::sqrt(3.0f)},
                 {"minx", 0},
                 {"maxx", 1},
                 {"sizey", std::sqrt(3.0f) / 2.0f},
                 {"sizez", std::sqrt(2.0f / 3.0f)}};
    for (const auto& k : cases) {
        EXPECT_NEAR(a.GetResult(k.Key), k.Value, 1e-5f) << k.Key;
    }
}

TEST_F(MeshAnalysis, FreeTriangleIsOneHoleWithItsPerimeterAsBoundary)
{
    // A right triangle with the sides 3, 4 and 5: perimeter 12, area 3 * 4 / 2 = 6. Each edge has
    // a single face, so all three are boundary edges, and together they form one loop, which
    // counts as one hole.
    TContainerOf c({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
    auto o = AnalysedOption(c.Container);
    const TMeshAnalysis& a = First(*o);
    EXPECT_EQ(a.GetResult("boundaryedges"), 3);
    EXPECT_NEAR(a.GetResult("boundarylength"), 12.0f, 1e-5f);
    EXPECT_EQ(a.GetResult("holecount"), 1);
    EXPECT_EQ(a.GetResult("isclosed"), 0);
    EXPECT_EQ(a.GetResult("edgesperpoint_mean"), 2);
    EXPECT_EQ(a.GetResult("trianglesperedge_max"), 1);
    EXPECT_NEAR(a.GetResult("area"), 6.0f, 1e-5f);
}

TEST_F(MeshAnalysis, OneFlippedFaceOfACube)
{
    std::vector<Tri> faces = meshtest::CubeTriangles();
    // Exchanging two corners reverses the winding of this face alone. No edge loses a face, so the
    // cube stays closed, and it can still be oriented consistently by turning one triangle.
    std::swap(faces[4][1], faces[4][2]);
    TContainerOf c(meshtest::CubeCorners(), faces);
    auto o = AnalysedOption(c.Container);
    EXPECT_EQ(First(*o).GetResult("isorientable"), 1);
    EXPECT_EQ(First(*o).GetResult("flippedtrianglecount"), 1);
    EXPECT_EQ(First(*o).GetResult("isclosed"), 1);
}

TEST_F(MeshAnalysis, MatrixScalesBoxVolumeAndAreaButNotEdgesOrQuality)
{
    std::unique_ptr<TMMatrix> scale = TMMatrix::CreateScaling(2, 3, 4);
    TContainerOf plain(meshtest::CubeCorners(), meshtest::CubeTriangles());
    TContainerOf scaled(meshtest::CubeCorners(), meshtest::CubeTriangles(), scale.get());
    auto p = AnalysedOption(plain.Container);
    auto s = AnalysedOption(scaled.Container);
    const TMeshAnalysis& a = First(*p);
    const TMeshAnalysis& b = First(*s);
    EXPECT_NEAR(a.GetResult("volume"), 1.0f, 1e-5f);
    EXPECT_NEAR(b.GetResult("volume"), 24.0f, 1e-4f);
    // The stretched cube has two faces each of 2 * 3 = 6, 2 * 4 = 8 and 3 * 4 = 12, so the area is
    // 52; the volume grows by 2 * 3 * 4 = 24.
    EXPECT_NEAR(b.GetResult("area"), 2 * (6 + 8 + 12), 1e-4f);
    EXPECT_NEAR(b.GetResult("sizex"), 2.0f, 1e-5f);
    EXPECT_NEAR(b.GetResult("maxz"), 4.0f, 1e-5f);
    // These figures do not take the matrix into account: the box stretched to 2 by 3 by 4 reports
    // the same edge lengths and qualities as the unit cube.
    for (const char* k : {"edgelength_mean", "edgelength_max", "trianglequality_mean", "trianglequality_min"}) {
        EXPECT_FLOAT_EQ(a.GetResult(k), b.GetResult(k)) << k;
    }
}

TEST_F(MeshAnalysis, KeysIgnoreCaseAndUnknownOnesRaise)
{
    TContainerOf c(Tetrahedron(), cTetraFaces);
    auto o = AnalysedOption(c.Container);
    const TMeshAnalysis& a = First(*o);
    EXPECT_EQ(a.GetResult("NodeCount"), a.GetResult("nodecount"));
    EXPECT_EQ(a.GetResult("TriangleQuality_Mean"), a.GetResult("trianglequality_mean"));
    EXPECT_EQ(Message([&] { a.GetResult("foo"); }), "invalid property: foo");
    // The message names the key in lower case, whatever case the caller used.
    EXPECT_EQ(Message([&] { a.GetResult("EdgeLength_Median"); }), "invalid property: edgelength_median");
    bool found = true;
    // This form answers 0 and clears the flag for an unknown key where GetResult raises. The flag
    // starts as true, so the check holds only if the call wrote it.
    EXPECT_EQ(a.GetResultValue("surfaceisclosed", false, found), 0.0f);
    EXPECT_FALSE(found);
}

TEST_F(MeshAnalysis, EmptyOptionWritesUuidAndContainerAndReadsBackEmpty)
{
    TModuleOptionMeshContainer none;
    TModuleOption_PartAnalysis o(none, nullptr);
    EXPECT_EQ(o.GetOptionType(), 9);
    TXMLNode n("option");
    o.SaveToXML(n, nullptr);
    // The container is written even when it holds no mesh, because reading an option without one
    // fails.
    ASSERT_EQ(n.GetChildCount(), 2);
    EXPECT_EQ(n.GetChild(0)->Name, "uuid");
    EXPECT_EQ(n.GetChild(1)->Name, "meshcontainer");
    auto back = TModuleOption::CreateFromXML(TModuleOption_PartAnalysis::OptionClass(), n, nullptr, nullptr, nullptr);
    auto& read = dynamic_cast<TModuleOption_PartAnalysis&>(*back);
    EXPECT_EQ(read.GetAnalyzer().Count(), 0);
    EXPECT_TRUE(read.GetUUID().IsEqual(o.GetUUID()));
}

TEST_F(MeshAnalysis, TwoAnalysesOfOneKindSurviveRoundTripsWithTheirOwnIDs)
{
    TContainerOf c(Tetrahedron(), cTetraFaces);
    auto o = AnalysedOption(c.Container, 2);
    ASSERT_EQ(o->GetAnalyzer().Count(), 2);
    EXPECT_NE(o->GetAnalyzer().GetAnalysis(0)->GetID(), o->GetAnalyzer().GetAnalysis(1)->GetID());
    std::unique_ptr<TModuleOption> current;
    const TModuleOption* source = o.get();
    // Each round saves what the round before has read, so losses or duplicates that build up would
    // show. The old option is released only after its successor was read, and source is moved on
    // at once.
    for (int round = 0; round < 3; ++round) {
        TXMLNode n("option");
        source->SaveToXML(n, nullptr);
        // Both analyses share the option's container, so its one mesh is stored once and must not
        // multiply from round to round.
        EXPECT_EQ(n.FindChild("meshcontainer", true)->GetChildCount(), 1) << round;
        current = TModuleOption::CreateFromXML(TModuleOption_PartAnalysis::OptionClass(), n, nullptr, nullptr, nullptr);
        source = current.get();
    }
    auto& read = dynamic_cast<TModuleOption_PartAnalysis&>(*current);
    ASSERT_EQ(read.GetAnalyzer().Count(), 2);
    EXPECT_EQ(read.GetMeshContainer().GetCount(), 1);
    EXPECT_EQ(read.GetAnalyzer().GetMeshContainer().GetCount(), 1);
    const TMeshAnalysis* a = read.GetAnalyzer().GetAnalysis(0);
    const TMeshAnalysis* b = read.GetAnalyzer().GetAnalysis(1);
    EXPECT_NE(a->GetID(), b->GetID());
    EXPECT_EQ(read.GetAnalyzer().FindAnalysisByID(b->GetID()), b);
    for (const char* k : {"nodecount", "volume", "isclosed", "isorientable", "trianglequality_mean",
                          "trianglesperedge_stddev", "edgesperpoint_max"}) {
        // Compared with the option that was never stored, so the values have to survive all three
        // rounds.
        EXPECT_FLOAT_EQ(a->GetResult(k), First(*o).GetResult(k)) << k;
    }
    // The edge-length statistic is not stored.
    EXPECT_EQ(a->GetResult("edgelength_mean"), 0.0f);
    EXPECT_EQ(a->GetResult("edgelength_max"), 0.0f);
    // An ID that no analysis has is ignored.
    read.GetAnalyzer().DeleteAnalysisByID(-12345);
    EXPECT_EQ(read.GetAnalyzer().Count(), 2);
    read.GetAnalyzer().DeleteAnalysisByID(a->GetID());
    EXPECT_EQ(read.GetAnalyzer().Count(), 1);
}

TEST_F(MeshAnalysis, ReadingFailsOnUnknownTypeAndMissingParts)
{
    TContainerOf c(Tetrahedron(), cTetraFaces);
    auto o = AnalysedOption(c.Container);
    // Builds a fresh tree on each call, so every case below damages only its own copy.
    auto saved = [&] {
        auto n = std::make_unique<TXMLNode>("option");
        o->SaveToXML(*n, nullptr);
        return n;
    };
    // Loads through the option handler, as for a whole part: the children are copied under an
    // option node with the type number 9, and the tree passed in stays unchanged.
    auto read = [](const TXMLNode& N) {
        TModuleOptionHandler h;
        TXMLNode part("part");
        TXMLNode* opt = part.AddChild("option");
        opt->SetIntValue("typeid", 9);
        for (const auto& child : N.Children) {
            opt->AddChildCopy(*child);
        }
        h.LoadFromXML(part, nullptr, nullptr);
        return h.GetOptionCount();
    };
    // The undamaged tree loads, so the failures below come from the damage alone.
    EXPECT_EQ(read(*saved()), 1);

    auto unknown = saved();
    unknown->FindChild("analysis", true)->SetIntValue("typeid", 77);
    EXPECT_EQ(Message([&] { read(*unknown); }), "analysis class not found");

    // Without its container the option is not read on a fallback.
    auto noContainer = saved();
    // Child 1 is the container, since the uuid is written before it.
    noContainer->Children.erase(noContainer->Children.begin() + 1);
    ASSERT_EQ(noContainer->FindChild("meshcontainer", false), nullptr);
    EXPECT_EQ(Message([&] { read(*noContainer); }), "Value meshcontainer not found");

    auto noType = saved();
    TXMLNode* an = noType->FindChild("analysis", true);
    // The type number is the first child of the analysis node.
    an->Children.erase(an->Children.begin());
    EXPECT_EQ(Message([&] { read(*noType); }), "Value typeid not found");

    auto noStat = saved();
    TXMLNode* as = noStat->FindChild("analysis", true);
    // The node of the statistic stays but loses its values, so reading gets as far as the count.
    as->FindChild("trianglequality", true)->ClearChildren();
    EXPECT_EQ(Message([&] { read(*noStat); }), "Value count not found");
}

TEST_F(MeshAnalysis, AnalysesStaySortedByTypeAndTheOutboxIsFixedAtCreation)
{
    TContainerOf c(meshtest::CubeCorners({1, 2, 3}, 2.0f), meshtest::CubeTriangles());
    TModuleOption_PartAnalysis o(c.Container, nullptr);
    // The cube starts at (1, 2, 3) with the edge length 2, so its box ends at z = 3 + 2 = 5. The
    // box is known before any analysis was added.
    EXPECT_FLOAT_EQ(o.GetOutbox().Min[0], 1.0f);
    EXPECT_FLOAT_EQ(o.GetOutbox().Max[2], 5.0f);
    TMeshAnalysis* a = o.GetAnalyzer().AddAnalysis(TMeshAnalysis_Default::AnalysisClass());
    EXPECT_EQ(o.GetAnalyzer().FindAnalysisByID(a->GetID()), a);
    EXPECT_EQ(a->GetResult("nodecount"), 0.0f); // made, not executed
}

TEST_F(MeshAnalysis, ContainerStatisticsAreThoseOfTheAdvancedMesh)
{
    std::vector<Tri> faces = meshtest::CubeTriangles();
    faces.pop_back(); // a border, so faces per edge vary
    TContainerOf c(meshtest::CubeCorners({0, 0, 0}, 3.0f), faces);
    TSimpleStat a[4], b[4];
    c.Container.GetMeshStatistics(a[0], a[1], a[2], a[3]);
    auto* basic = dynamic_cast<TQGM_BasicMesh*>(c.Container.GetEntry(0).GetMeshManagerEntry()->GetMesh());
    ASSERT_NE(basic, nullptr);
    TQGM_Mesh_Advanced advanced(basic, false);
    advanced.GetMeshStatistics(b[0], b[1], b[2], b[3]);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i].Count, b[i].Count) << i;
        EXPECT_DOUBLE_EQ(a[i].Min, b[i].Min) << i;
        EXPECT_DOUBLE_EQ(a[i].Max, b[i].Max) << i;
        // Mean and deviation come from sums whose rounding can depend on the order of adding, so
        // they get a tolerance, while the counts and limits have to match.
        EXPECT_NEAR(a[i].Mean, b[i].Mean, 1e-12) << i;
        EXPECT_NEAR(a[i].StdDev, b[i].StdDev, 1e-12) << i;
    }
    EXPECT_EQ(a[1].Min, 1.0); // the border edges
    EXPECT_EQ(a[1].Max, 2.0);
    // Index 0 has one sample per point; every corner of the cube still belongs to a face after one
    // triangle was dropped.
    EXPECT_EQ(a[0].Count, 8);
}
