// The X3D model library of the build and the X3D reader on it: crafted
// scenes for the scene graph, the records and every message of the
// reader, and the small fixtures of tests/data/x3d (DEF/USE, CAD nodes,
// unit statements).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_QGM_Mesh_X3D.h"
#include "mesh/formats/Unit_Xiot.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"
#include "tests/foundation/containers/ExceptionTestUtil.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

#ifndef QV_X3D_LIBRARY_PATH
#error "the build passes the path of the X3D model library"
#endif

namespace {

using namespace formatstest;
using exceptiontest::MessageOf;

// The trailing slash lets the fixture tests append a bare file name.
const std::string DataDir = std::string(QV_TEST_DATA_DIR) + "/x3d/";

// The unit cube's points and its six outward quadrangles.
const char* const CubePoints = "0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 1 0 1 1";
// A -1 ends a quadrangle and the last one has none, so the reader must close a face at the end of
// the list too. That makes 6 * 4 corners + 5 separators = 29 entries. Outward means
// counter-clockwise seen from outside: 0 3 2 1 runs (0,0,0), (0,1,0), (1,1,0), and its normal is
// -z, away from the cube.
const char* const CubeQuads = "0 3 2 1 -1 4 5 6 7 -1 0 1 5 4 -1 2 3 7 6 -1 0 4 7 3 -1 1 2 6 5";

// Body and Head go in as they stand, without escaping, so callers must pass finished XML, or
// broken XML when the error is what they test.
std::string Scene(const std::string& Body, const std::string& Head = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X3D profile=\"Interchange\" version=\"3.3\"><head>" + Head +
           "</head><Scene>" + Body + "</Scene></X3D>\n";
}

// FaceSetFields lands inside the start tag and must be attributes; Inside lands after the
// Coordinate node and must be child elements.
std::string CubeShape(const std::string& FaceSetFields = "", const std::string& Inside = "")
{
    return std::string("<Shape><IndexedFaceSet coordIndex=\"") + CubeQuads + "\" " + FaceSetFields +
           "><Coordinate point=\"" + CubePoints + "\"/>" + Inside + "</IndexedFaceSet></Shape>";
}

// Tests that call the library unchanged share this binding. A test that replaces function pointers
// must build its own TXiotLibrary, or the replacements would reach the tests after it.
TXiotLibrary& Library() { return GetDynamicLibrary<TXiotLibrary>(); }

// The reader takes a path and not a text, so the fixture puts scene texts into files of a
// temporary folder and loads them from there.
class X3DReader : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test writes to a folder that
    // was not made.
    void SetUp() override { ASSERT_TRUE(Dir.Valid()); }

    // Without a Name the path is the same on each call, so a test looping over scenes must finish
    // with one file before it writes the next.
    std::string Write(const std::string& Text, const std::string& Name = "scene.x3d")
    {
        const std::string Path = Dir.File(Name);
        WriteFile(Path, Text);
        return Path;
    }
    // An exception of the reader passes through and fails the test; scenes that must be refused go
    // through LoadError instead.
    std::unique_ptr<TQGM_Mesh_X3DFile> Load(const std::string& Text)
    {
        return std::make_unique<TQGM_Mesh_X3DFile>(Write(Text));
    }
    // The mesh is built inside the lambda because the constructor does the loading: that is where
    // the exception is thrown, and MessageOf turns it into its text.
    std::string LoadError(const std::string& Text)
    {
        return MessageOf([&] { TQGM_Mesh_X3DFile Mesh(Write(Text)); });
    }

    // googletest makes a new fixture object for each test, so tests do not see one another's scene
    // files.
    TTempFolder Dir;
};

TOutbox BoxOf(TQGM_VirtualMesh& M)
{
    TOutbox B{};
    M.GetBoundingBox(nullptr, B);
    return B;
}

// Bounds are in millimetres, while the scenes are written in metres. The default tolerance is a
// thousandth of a millimetre; tests that rotate pass a wider one.
void ExpectBox(TQGM_VirtualMesh& M, float X0, float Y0, float Z0, float X1, float Y1, float Z1, float Tol = 1e-3f)
{
    const TOutbox B = BoxOf(M);
    EXPECT_NEAR(B.Min.x, X0, Tol);
    EXPECT_NEAR(B.Min.y, Y0, Tol);
    EXPECT_NEAR(B.Min.z, Z0, Tol);
    EXPECT_NEAR(B.Max.x, X1, Tol);
    EXPECT_NEAR(B.Max.y, Y1, Tol);
    EXPECT_NEAR(B.Max.z, Z1, Tol);
}

// ---- the library and its binding ---------------------------------------

TEST(XiotLibrary, TheBuiltLibraryIsTheOneInTheExecutablesFolder)
{
    // A bare file name and a path with an @executable_path prefix must both come out as the
    // library the build made; the folders in the second name do not survive.
    EXPECT_EQ(TXiotLibrary::LibraryPath("libxiot.so"), QV_X3D_LIBRARY_PATH);
    EXPECT_EQ(TXiotLibrary::LibraryPath("@executable_path/../Resources/lib/libxiot.so"), QV_X3D_LIBRARY_PATH);
    EXPECT_EQ(TXiotLibrary::GetLibraryClassID(), 1);
    TXiotLibrary& L = Library();
    EXPECT_NE(L.Handle, nullptr);
    EXPECT_NE(L.qvx3d_modeldata_getpropertycolor, nullptr);
}

TEST(XiotLibrary, AMissingLibraryFailsWithTheLoadError)
{
    // The message carries the name as it was passed in, not a path resolved from it.
    EXPECT_EQ(MessageOf([] { TXiotLibrary L("libxiot_missing.so"); }), "could not load so file: libxiot_missing.so");
}

TEST(XiotLibrary, NullArgumentsAreResultOneAndUnknownRecordsAnswerNothing)
{
    TXiotLibrary& L = Library();
    // The raw C interface has no owner object, so the handler must be given back by the free call
    // at the end.
    void* H = L.qvx3d_create_modelhandler();
    ASSERT_NE(H, nullptr);
    EXPECT_EQ(L.qvx3d_load_model(nullptr, "x.x3d"), 1);
    EXPECT_EQ(L.qvx3d_load_model(H, nullptr), 1);
    // Nothing has been loaded into this handler, so even record 0 does not exist.
    EXPECT_EQ(L.qvx3d_getmodeldata(H, 0), nullptr);
    EXPECT_EQ(L.qvx3d_modeldata_getindexcount(nullptr), 0);
    // Starting from 0 makes the -1 below a proof that the call wrote its answer for a missing
    // record, and did not just leave the array alone.
    float C[3] = {0, 0, 0};
    L.qvx3d_modeldata_getpropertycolor(nullptr, 128, C);
    EXPECT_EQ(C[0], -1.0f);
    EXPECT_EQ(L.qvx3d_modeldata_getpropertyvalue(nullptr, 1), -1.0f);
    L.qvx3d_free_modelhandler(H);
}

// The handler's results: the library's results other than 0 and 2 with a
// text are the binding's own messages.
TEST(XiotLibrary, TheHandlerTurnsResultsIntoItsMessages)
{
    // A binding of its own, since two of its function pointers are replaced below.
    TXiotLibrary Patched(QV_X3D_LIBRARY_PATH);
    // Static, because a lambda converts to a plain function pointer only without captures, and it
    // can still read a static variable.
    static int32_t Result = 0;
    Patched.qvx3d_load_model = [](void*, const char*) { return Result; };
    // A text length of 0 means the library has nothing to say. With that, result 2 falls back to
    // the generic message; with a text, as from the real library at the end, the text is the
    // message.
    Patched.qvx3d_getlasterror = [](void*, char*) { return 0; };
    const struct {
        int32_t Result;
        const char* Message;
    } Cases[] = {
        {1, "null pointer exception in XiotModelHandler.LoadFromFile"},
        {2, "generic parse error in XiotModelHandler.LoadFromFile!"},
        {3, "unknown parse error in XiotModelHandler.LoadFromFile!"},
        {-1, "unknown parse error in XiotModelHandler.LoadFromFile!"},
    };
    for (const auto& C : Cases) {
        // Set before the load, as the replaced function reads it when it is called.
        Result = C.Result;
        TXiotModelHandler Handler(Patched);
        EXPECT_EQ(MessageOf([&] { Handler.LoadFromFile("any.x3d"); }), C.Message) << C.Result;
    }
    // The real library's text for result 2.
    TXiotModelHandler Real(Library());
    EXPECT_EQ(MessageOf([&] { Real.LoadFromFile("/nonexistent/part.x3d"); }),
              "X3D file /nonexistent/part.x3d: could not open the file (No such file or directory)");
}

TEST_F(X3DReader, TheLibraryRefusesWhatItCannotReadWithATextNamingTheFile)
{
    // Thirty levels of ten USEs are about 300 short elements in the file, but 10^30 groups when
    // expanded. The groups hold no shapes, so a limit on shape records would never stop them; the
    // limit on node instances has to.
    std::string Nested = "<Group DEF=\"G0\"/>";
    for (int i = 1; i <= 30; ++i) {
        Nested += "<Group DEF=\"G" + std::to_string(i) + "\">";
        for (int k = 0; k < 10; ++k)
            Nested += "<Group USE=\"G" + std::to_string(i - 1) + "\"/>";
        Nested += "</Group>";
    }
    // The two binary documents are given with their length, 5, because they hold zero bytes at
    // which a plain C string would end. 1e999 is well formed but beyond the range of a double, so
    // it is refused like a word. A USE may only name a node defined earlier in the document, hence
    // the error for "Later".
    const struct {
        std::string Text;
        std::string Message;
    } Cases[] = {
        {"<X3D><Scene a=1/></X3D>", "xml parse error"},
        {"<X3D><Scene><Shape></Scene></X3D>", "end tag </Scene> does not match"},
        {"<html/>", "not an X3D document: the root element is <html>"},
        {std::string("\xE0\x00\x00\x01\x80", 5), "bad Fast Infoset header"},
        {std::string("\xE0\x00\x00\x01\x00", 5), "the Fast Infoset document is truncated"},
        {Scene("<Shape><IndexedFaceSet coordIndex=\"0 1 x\"><Coordinate point=\"0 0 0\"/></IndexedFaceSet></Shape>"),
         "bad number in field coordIndex: \"x\""},
        {Scene("<Shape><IndexedFaceSet coordIndex=\"0 1 2\"><Coordinate point=\"0 0 0 1e999 0 0\"/></IndexedFaceSet>"
               "</Shape>"),
         "bad number in field point: \"1e999\""},
        {Scene("<Transform translation=\"1 2\"/>"), "field translation needs 3 numbers"},
        {Scene("<Group DEF=\"A\"><Transform><Group USE=\"A\"/></Transform></Group>"),
         "USE cycle: \"A\" is used inside itself"},
        {Scene("<Group USE=\"Later\"/><Group DEF=\"Later\"/>"), "USE of the unknown node \"Later\""},
        {Scene(Nested), "the scene has too many node instances"},
    };
    for (const auto& C : Cases) {
        const std::string Path = Write(C.Text);
        // The full text is compared, including the path, so the prefix naming the file is tested
        // along with the reason.
        EXPECT_EQ(MessageOf([&] { TQGM_Mesh_X3DFile Mesh(Path); }), "X3D file " + Path + ": " + C.Message);
    }
}

// Ten levels of ten USEs of a cube: every level has few nodes, but the
// instances multiply; the bound on records ends the load.
TEST_F(X3DReader, ANestedUseBombIsRefusedAsTooLarge)
{
    // The loop makes seven levels. G7 alone holds 10^7 cubes, and since the lower groups stand in
    // the scene as well, the total is 1 + 10 + ... + 10^7 = 11,111,111 shapes from 70 USE
    // elements.
    std::string Body = "<Group DEF=\"G0\">" + CubeShape() + "</Group>";
    for (int i = 1; i <= 7; ++i) {
        Body += "<Group DEF=\"G" + std::to_string(i) + "\">";
        for (int k = 0; k < 10; ++k)
            Body += "<Transform translation=\"1 0 0\"><Group USE=\"G" + std::to_string(i - 1) + "\"/></Transform>";
        Body += "</Group>";
    }
    TXiotLibrary& L = Library();
    // The C functions are called directly here, because the state of the handler after a failed
    // load is tested too, and an exception from the mesh constructor would hide it.
    void* H = L.qvx3d_create_modelhandler();
    const std::string Path = Write(Scene(Body));
    EXPECT_EQ(L.qvx3d_load_model(H, Path.c_str()), 2);
    // Called with a null buffer, the function returns the length of the text without its
    // terminator; the extra character makes room for that.
    std::string Text(static_cast<size_t>(L.qvx3d_getlasterror(H, nullptr)) + 1, '\0');
    L.qvx3d_getlasterror(H, Text.data());
    // Compared through c_str(), since the string itself still holds the terminator as its last
    // character and would be unequal.
    EXPECT_EQ(Text.c_str(), "X3D file " + Path + ": the scene has too many shape instances");
    // A refused load leaves no partial result: records gathered before the limit was hit are not
    // handed out.
    EXPECT_EQ(L.qvx3d_getmodeldata_count(H), 0);
    L.qvx3d_free_modelhandler(H);
}

// ---- the edge cases of the reader -----------------------------------------

TEST_F(X3DReader, AUnitCubeBecomesAThousandMillimetresOnEachSide)
{
    auto M = Load(Scene(CubeShape()));
    EXPECT_EQ(LiveFaceCount(*M), 12);
    // The points are shared between faces: 8 nodes and not 36, which three per triangle would
    // give.
    EXPECT_EQ(M->NodeCount(), 8);
    ExpectBox(*M, 0, 0, 0, 1000, 1000, 1000);
    // 1000^3 = 1e9 cubic millimetres, with a tolerance of one part in a million for float
    // arithmetic. A positive volume also says that the faces point outward.
    EXPECT_NEAR(Volume(*M), 1e9f, 1e3f);
    // No colours, texture coordinates or material: no channels.
    EXPECT_EQ(M->GetInformationHandler(), nullptr);
}

TEST_F(X3DReader, FacesOfTheIndexedSetsAndTheTriangleSet)
{
    // In the list with a repeated point the middle face, 0 1 1, goes and its neighbours stay. The
    // triangle set has seven points: six fill two triangles, and 9 9 9 does not complete a third.
    // The cases expecting 0 faces also show that a scene without usable geometry loads as an empty
    // mesh and raises no error.
    const struct {
        const char* Name;
        std::string Body;
        int32_t Faces;
    } Cases[] = {
        {"a square becomes two triangles",
         "<Shape><IndexedFaceSet coordIndex=\"0 1 2 3\"><Coordinate point=\"0 0 0 1 0 0 1 1 0 0 1 0\"/>"
         "</IndexedFaceSet></Shape>",
         2},
        {"a face with a repeated point is dropped",
         "<Shape><IndexedFaceSet coordIndex=\"0 1 2 -1 0 1 1 -1 3 2 1\"><Coordinate point=\"0 0 0 1 0 0 1 1 0 0 1 "
         "0\"/></IndexedFaceSet></Shape>",
         2},
        {"a triangle list without separators is read in triples",
         "<Shape><IndexedTriangleSet index=\"0 1 2 0 2 3\"><Coordinate point=\"0 0 0 1 0 0 1 1 0 0 1 0\"/>"
         "</IndexedTriangleSet></Shape>",
         2},
        {"a triangle set takes its points in threes",
         "<Shape><TriangleSet><Coordinate point=\"0 0 0 1 0 0 1 1 0 0 0 1 1 0 1 1 1 1 9 9 9\"/></TriangleSet>"
         "</Shape>",
         2},
        {"a shape without geometry gives nothing", "<Shape><Appearance/></Shape><Shape><Box/></Shape>", 0},
        {"double coordinates",
         "<Shape><IndexedFaceSet coordIndex=\"0 1 2 3 -1\"><CoordinateDouble point=\"0 0 0 1 0 0 1 1 0 0 1 0\"/>"
         "</IndexedFaceSet></Shape>",
         2},
        {"grouping nodes pass their children on",
         "<StaticGroup><Billboard><Anchor url='\"elsewhere.x3d\"'>" + CubeShape() + "</Anchor></Billboard></StaticGroup>",
         12},
        {"a Switch without a choice shows nothing", "<Switch>" + CubeShape() + "</Switch>", 0},
        {"other nodes are skipped with what they hold",
         "<ProtoDeclare name=\"P\"><ProtoBody>" + CubeShape() + "</ProtoBody></ProtoDeclare>", 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto M = Load(Scene(C.Body));
        EXPECT_EQ(LiveFaceCount(*M), C.Faces);
    }
}

// A polygon of many corners: a repeated point drops it in one pass over
// its corners (comparing every pair of 300,000 corners would take
// minutes); without one it is triangulated whole.
TEST_F(X3DReader, APolygonOfManyCorners)
{
    // The corners lie on the unit circle. With Repeat, index 5 comes once more at the very end,
    // far from its first place in the list, so a check of neighbouring corners alone would miss
    // it.
    const auto Polygon = [](int32_t N, bool Repeat) {
        std::string Points, Index;
        for (int32_t i = 0; i < N; ++i) {
            const double A = 2.0 * M_PI * i / N;
            Points += std::to_string(std::cos(A)) + " " + std::to_string(std::sin(A)) + " 0 ";
            Index += std::to_string(i) + " ";
        }
        if (Repeat)
            Index += "5";
        return Scene("<Shape><IndexedFaceSet coordIndex=\"" + Index + "\"><Coordinate point=\"" + Points +
                     "\"/></IndexedFaceSet></Shape>");
    };
    EXPECT_EQ(LiveFaceCount(*Load(Polygon(300000, true))), 0);
    // A polygon of N corners gives N - 2 triangles.
    EXPECT_EQ(LiveFaceCount(*Load(Polygon(2000, false))), 1998);
}

TEST_F(X3DReader, ColourComponentsRoundAndStayWithinTheByte)
{
    // The value is scaled by 255 and rounded to nearest: 0.5 gives 127.5 and so 128, 0.002 gives
    // 0.51 and so 1, 0.001 gives 0.255 and so 0. Values outside 0 to 1 are clamped, because a
    // larger number would spill into the neighbouring byte of the packed colour.
    const struct {
        float Value;
        uint32_t Byte;
    } Cases[] = {{1.0f, 255}, {0.5f, 128}, {0.0f, 0}, {-0.1f, 0}, {1.2f, 255}, {0.002f, 1}, {0.001f, 0}};
    for (const auto& C : Cases)
        EXPECT_EQ(TQGM_Mesh_X3DFile::ColorComponent(C.Value), C.Byte) << C.Value;
    // NaN compares false with both limits, and converting it to an integer is undefined in C++, so
    // it needs a defined answer.
    EXPECT_EQ(TQGM_Mesh_X3DFile::ColorComponent(std::nanf("")), 0u);
}

// Per-face colours without indices take the face counter, which counts the
// dropped face too; a per-vertex colour reaches every corner.
TEST_F(X3DReader, FaceColoursFollowTheFaceCounter)
{
    // The middle face, 0 0 1, is dropped but uses up the green colour. The third face becomes mesh
    // face 1 and takes colour 2, blue 0.5. Counting only the faces kept would make it green.
    auto M = Load(Scene("<Shape><IndexedFaceSet colorPerVertex=\"false\" coordIndex=\"0 1 2 -1 0 0 1 -1 0 2 3\">"
                        "<Coordinate point=\"0 0 0 1 0 0 1 1 0 0 1 0\"/>"
                        "<Color color=\"1 0 0 0 1 0 0 0 0.5\"/></IndexedFaceSet></Shape>"));
    ASSERT_EQ(LiveFaceCount(*M), 2);
    auto* Faces = M->GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    ASSERT_NE(Faces, nullptr);
    // Packed with alpha in the top byte, then blue, green and red in the lowest. Color has no
    // alpha, so it is filled in as FF.
    EXPECT_EQ(Faces->GetInfo(0)->Color, 0xFF0000FFu);
    // Blue 0.5 rounds to 128, which is 80 in hexadecimal.
    EXPECT_EQ(Faces->GetInfo(1)->Color, 0xFF800000u);
}

TEST_F(X3DReader, CornerColoursWithIndicesAndAlpha)
{
    // Corner 1 names colour 0, opaque red; corners 0 and 2 name colour 1, blue with alpha 0.5,
    // which packs to 80 in the top byte.
    auto M = Load(Scene("<Shape><IndexedFaceSet coordIndex=\"0 1 2 -1\" colorIndex=\"1 0 1 -1\">"
                        "<Coordinate point=\"0 0 0 1 0 0 1 1 0\"/>"
                        "<ColorRGBA color=\"1 0 0 1 0 0 1 0.5\"/></IndexedFaceSet></Shape>"));
    ASSERT_EQ(LiveFaceCount(*M), 1);
    auto* Corners = M->GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredNodes>();
    ASSERT_NE(Corners, nullptr);
    TMeshNode *A, *B, *C;
    GetFaceNodes(M->Face(0), A, B, C);
    // The expected colour is found from the position of the node, so the check does not depend on
    // which corner the face starts with. Only point 1, at (1, 0, 0), has X above 0 and Y equal to
    // 0.
    for (int j = 0; j < 3; ++j) {
        TMeshNode* N = j == 0 ? A : (j == 1 ? B : C);
        const uint32_t Expected = N->X > 0 && N->Y == 0 ? 0xFF0000FFu : 0x80FF0000u;
        EXPECT_EQ(Corners->GetInfo(0)->Colors[j], Expected) << j;
    }
}

TEST_F(X3DReader, TwoRecordsNumberTheirPointsFromZero)
{
    // Both index lists count from 0 within their own shape. The reader must add the 3 nodes
    // already in the mesh to the second list, or its triangle would reuse the points of the first.
    auto M = Load(Scene("<Shape><IndexedTriangleSet index=\"0 1 2\"><Coordinate point=\"0 0 0 1 0 0 0 1 0\"/>"
                        "</IndexedTriangleSet></Shape>"
                        "<Shape><IndexedTriangleSet index=\"2 1 0\"><Coordinate point=\"5 5 5 6 5 5 5 6 5\"/>"
                        "</IndexedTriangleSet></Shape>"));
    ASSERT_EQ(M->NodeCount(), 6);
    ASSERT_EQ(LiveFaceCount(*M), 2);
    TMeshNode *A, *B, *C;
    GetFaceNodes(M->Face(1), A, B, C);
    for (TMeshNode* N : {A, B, C})
        EXPECT_GE(N->Tag, 3);
    // Node 3 is the first point of the second shape, 5 metres in x.
    EXPECT_FLOAT_EQ(M->Node(3)->X, 5000.0f);
}

TEST_F(X3DReader, TextureCoordinatesNameAndMaterialGoIntoTheTextureChannel)
{
    auto M = Load(Scene("<Shape><Appearance><Material diffuseColor=\"0 0.5 1\" shininess=\"0.75\" "
                        "transparency=\"0.25\"/><ImageTexture url='my\"tex.png \"other.png\"'/></Appearance>"
                        "<IndexedFaceSet coordIndex=\"0 1 2\" texCoordIndex=\"2 1 0\">"
                        "<Coordinate point=\"0 0 0 1 0 0 0 1 0\"/>"
                        "<TextureCoordinate point=\"0 0 1 0 0.5 1\"/></IndexedFaceSet></Shape>"));
    auto* T = M->GetInformationHandler()->FindInformation<TQGM_MeshInformation_TexCoords>();
    ASSERT_NE(T, nullptr);
    ASSERT_EQ(T->GetTextureInfoCount(), 1);
    const TQGM_MeshInformation_TexCoordTextureInfo* Info = T->GetTextureInfo(0);
    // Written without leading quote, so the library hands the whole value;
    // the binding drops every double quote.
    EXPECT_EQ(Info->TextureName, "mytex.png other.png");
    EXPECT_TRUE(Info->HasDiffuseColor);
    EXPECT_FLOAT_EQ(Info->DiffuseColor.y, 0.5f);
    EXPECT_TRUE(Info->HasSpecularColor); // the default 0 0 0
    EXPECT_FLOAT_EQ(Info->Shininess, 0.75f);
    EXPECT_TRUE(Info->HasMaterialValue2); // ambientIntensity 0.2
    // The value is the material's transparency, passed on as written and not turned into an
    // opacity.
    EXPECT_FLOAT_EQ(Info->MaterialValue3, 0.25f);
    TMeshNode *A, *B, *C;
    GetFaceNodes(M->Face(0), A, B, C);
    const TQGM_MeshInformation_TexCoordFaceInfo* R = T->GetInfo(0);
    // The face refers to its texture by the Index the entry carries, so that is what is compared,
    // and not the entry's position in the list.
    EXPECT_EQ(R->TextureIndex, Info->Index);
    for (int j = 0; j < 3; ++j) {
        TMeshNode* N = j == 0 ? A : (j == 1 ? B : C);
        // Point 0 takes texture coordinate 2, point 1 coordinate 1, point 2
        // coordinate 0.
        const float U = N->Tag == 0 ? 0.5f : (N->Tag == 1 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(R->Corners[j].U, U) << j;
    }
}

TEST_F(X3DReader, AQuotedUrlLosesItsQuotesAndOnlyTheFirstCounts)
{
    auto M = Load(Scene("<Shape><Appearance><ImageTexture url='\"a b.png\" \"c.png\"'/></Appearance>"
                        "<IndexedTriangleSet index=\"0 1 2\"><Coordinate point=\"0 0 0 1 0 0 0 1 0\"/>"
                        "<TextureCoordinate point=\"0 0 1 0 0 1\"/></IndexedTriangleSet></Shape>"));
    auto* T = M->GetInformationHandler()->FindInformation<TQGM_MeshInformation_TexCoords>();
    ASSERT_NE(T, nullptr);
    // The space inside the quotes belongs to the name, so splitting the value at spaces would cut
    // it to "a".
    EXPECT_EQ(T->GetTextureInfo(0)->TextureName, "a b.png");
    // A missing Material node leaves the flag off. That differs from a Material that omits a
    // field, whose default is stored with the flag on, as the specular colour in the test above
    // shows.
    EXPECT_FALSE(T->GetTextureInfo(0)->HasDiffuseColor); // no Material
}

TEST_F(X3DReader, EachMessageOfTheReader)
{
    // Four points, so index 3 is a valid point. The cases below pair it with only three texture
    // coordinates or two colours, so that those checks fail and not the one for points.
    const std::string P3 = "<Coordinate point=\"0 0 0 1 0 0 0 1 0 1 1 0\"/>";
    // Without a colour or texture index list of its own, a corner uses its coordinate index, so
    // coordIndex 3 fails as colour 3 when there are two colours. Per face without colorIndex, the
    // face counter is used: faces 0 and 1 find a colour and the third asks for colour 2. Among
    // negative indices -1 is the separator; -5 is an error.
    const struct {
        std::string Body;
        std::string Message;
    } Cases[] = {
        {"<IndexedFaceSet coordIndex=\"0 1 2 -1\" colorIndex=\"0 1\">" + P3 + "<Color color=\"1 0 0 0 1 0\"/>",
         "not enough color index entries for color by vertex"},
        {"<IndexedFaceSet coordIndex=\"0 1 7\">" + P3, "invalid point index!"},
        {"<IndexedFaceSet coordIndex=\"0 1 -5\">" + P3, "invalid point index!"},
        {"<IndexedFaceSet coordIndex=\"0 1 2 -1\" texCoordIndex=\"0 1\">" + P3 +
             "<TextureCoordinate point=\"0 0 1 0 1 1\"/>",
         "not enough texcoord indices!"},
        {"<IndexedFaceSet coordIndex=\"0 1 2\" texCoordIndex=\"0 1 7\">" + P3 +
             "<TextureCoordinate point=\"0 0 1 0 1 1\"/>",
         "invalid TexCoord Index: 7"},
        {"<IndexedFaceSet coordIndex=\"0 1 3\">" + P3 + "<TextureCoordinate point=\"0 0 1 0 1 1\"/>",
         "invalid TexCoord Index: 3"},
        {"<IndexedFaceSet colorPerVertex=\"false\" colorIndex=\"0\" coordIndex=\"0 1 2 -1 1 3 2\">" + P3 +
             "<Color color=\"1 0 0 0 1 0\"/>",
         "not enough color indices!"},
        {"<IndexedFaceSet colorPerVertex=\"false\" colorIndex=\"3\" coordIndex=\"0 1 2\">" + P3 +
             "<Color color=\"1 0 0 0 1 0\"/>",
         "invalid color index: 3"},
        {"<IndexedFaceSet coordIndex=\"0 1 3\">" + P3 + "<Color color=\"1 0 0 0 1 0\"/>", "invalid color index: 3"},
        {"<IndexedFaceSet colorPerVertex=\"false\" coordIndex=\"0 1 2 -1 1 3 2 -1 0 2 3\">" + P3 +
             "<Color color=\"1 0 0 0 1 0\"/>",
         "invalid color index: 2"},
    };
    for (const auto& C : Cases) {
        // The bodies leave their IndexedFaceSet open; it is closed here.
        const std::string Text = Scene("<Shape>" + C.Body + "</IndexedFaceSet></Shape>");
        // These errors come from building the mesh out of records the library has already read, so
        // they lack the "X3D file" prefix of the library's own texts.
        EXPECT_EQ(LoadError(Text), C.Message) << C.Body;
    }
}

// A triangle soup whose corners each name their colour loads: the colour
// indices are as many as the coordinate indices, not as the coordinates.
TEST_F(X3DReader, ATriangleSoupWithPerCornerColourIndicesLoads)
{
    // Eight colour indices stand against eight coordinate indices but only four points. Points 0
    // and 2 are red in one triangle and blue in the other, so colours must be kept per corner and
    // not per node.
    auto M = Load(Scene("<Shape><IndexedFaceSet coordIndex=\"0 1 2 -1 0 2 3 -1\" colorIndex=\"0 0 0 -1 1 1 1 -1\">"
                        "<Coordinate point=\"0 0 0 1 0 0 1 1 0 0 1 0\"/><Color color=\"1 0 0 0 0 1\"/>"
                        "</IndexedFaceSet></Shape>"));
    EXPECT_EQ(LiveFaceCount(*M), 2);
}

// ---- transforms and orientation --------------------------------------------

TEST_F(X3DReader, ATransformPutsTheCubeWhereX3DSays)
{
    // Boxes are in metres. In the first case corner (1, 1, 1) is scaled to (2, 1, 1), turned to
    // (-1, 2, 1) and moved to (0, 4, 4); another order gives another box. The second case has an
    // axis of length 2, which must be normalised before it is used, or the cube would not land on
    // itself.
    const struct {
        const char* Fields;
        float Box[6];
    } Cases[] = {
        // Scaled by 2 in x, turned a quarter about z, moved by (1, 2, 3).
        {"translation=\"1 2 3\" rotation=\"0 0 1 1.5707963267948966\" scale=\"2 1 1\"", {0, 2, 3, 1, 4, 4}},
        // Half a turn about z round the centre (0.5, 0.5, 0): in place.
        {"center=\"0.5 0.5 0\" rotation=\"0 0 2 3.141592653589793\"", {0, 0, 0, 1, 1, 1}},
        // Stretched by 2 along the diagonal of the xy plane, which the
        // scale orientation turns onto x: (1, 1) goes to (2, 2), (1, 0) to
        // (1.5, 0.5).
        {"scale=\"2 1 1\" scaleOrientation=\"0 0 1 0.7853981633974483\"", {0, 0, 0, 2, 2, 1}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Fields);
        auto M = Load(Scene(std::string("<Transform ") + C.Fields + ">" + CubeShape() + "</Transform>"));
        // Sines and cosines in floating point leave small errors, which the factor of 1000
        // enlarges, hence the wider tolerance.
        ExpectBox(*M, 1000 * C.Box[0], 1000 * C.Box[1], 1000 * C.Box[2], 1000 * C.Box[3], 1000 * C.Box[4],
                  1000 * C.Box[5], 0.05f);
        EXPECT_GT(Volume(*M), 0.0f);
    }
    // Nested transforms compose: the outer one acts last.
    auto M = Load(Scene("<Transform translation=\"10 0 0\"><Transform scale=\"3 3 3\">" + CubeShape() +
                        "</Transform></Transform>"));
    // The cube is tripled first and then moved by 10 metres. The other way round the scale would
    // act on the translation too, and the box would start at 30000.
    ExpectBox(*M, 10000, 0, 0, 13000, 3000, 3000);
}

TEST_F(X3DReader, MirroredAndClockwiseCubesStayOutward)
{
    // A scale with a negative product, such as -1 1 1 or -1 -1 -1, reverses the sense in which
    // corners run, so the reader has to swap them back. A clockwise face set needs the same swap.
    // Where both apply, two swaps cancel.
    const struct {
        std::string Body;
        float X0;
    } Cases[] = {
        {"<Transform scale=\"-1 1 1\">" + CubeShape() + "</Transform>", -1000},
        {"<Transform scale=\"-1 -1 -1\">" + CubeShape() + "</Transform>", -1000},
        // The quadrangles listed the other way round, declared clockwise.
        {"<Shape><IndexedFaceSet ccw=\"false\" coordIndex=\"1 2 3 0 -1 7 6 5 4 -1 4 5 1 0 -1 6 7 3 2 -1 3 7 4 0 -1 "
         "5 6 2 1\"><Coordinate point=\"" +
             std::string(CubePoints) + "\"/></IndexedFaceSet></Shape>",
         0},
        // Both: mirrored and clockwise, so the corners stay as written.
        {"<Transform scale=\"1 1 -1\"><Shape><IndexedFaceSet ccw=\"false\" coordIndex=\"1 2 3 0 -1 7 6 5 4 -1 4 5 1 "
         "0 -1 6 7 3 2 -1 3 7 4 0 -1 5 6 2 1\"><Coordinate point=\"" +
             std::string(CubePoints) + "\"/></IndexedFaceSet></Shape></Transform>",
         0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Body);
        auto M = Load(Scene(C.Body));
        EXPECT_EQ(LiveFaceCount(*M), 12);
        // The expected volume is positive, so this checks orientation as well as size.
        EXPECT_NEAR(Volume(*M), 1e9f, 1e3f);
        // Shows that the mirroring really took place: a cube mirrored in x spans -1000 to 0, while
        // one mirrored in z keeps its x range.
        EXPECT_NEAR(BoxOf(*M).Min.x, C.X0, 1e-3f);
    }
}

// Reversing a mirrored face keeps every corner's texture coordinate.
TEST_F(X3DReader, AMirroredFaceKeepsItsCornersTextureCoordinates)
{
    auto M = Load(Scene("<Transform scale=\"-1 1 1\"><Shape><IndexedFaceSet coordIndex=\"0 1 2\" "
                        "texCoordIndex=\"0 1 2\"><Coordinate point=\"0 0 0 1 0 0 0 1 0\"/>"
                        "<TextureCoordinate point=\"0.1 0 0.2 0 0.3 0\"/></IndexedFaceSet></Shape></Transform>"));
    auto* T = M->GetInformationHandler()->FindInformation<TQGM_MeshInformation_TexCoords>();
    ASSERT_NE(T, nullptr);
    TMeshNode* V[3];
    GetFaceNodes(M->Face(0), V[0], V[1], V[2]);
    // Point k was given U = 0.1 * (k + 1), so the expected value follows from the node at the
    // corner. The order of corners may change; the pairing of point and texture coordinate may
    // not.
    for (int j = 0; j < 3; ++j)
        EXPECT_FLOAT_EQ(T->GetInfo(0)->Corners[j].U, 0.1f * static_cast<float>(V[j]->Tag + 1)) << j;
}

// ---- the fixtures -------------------------------------------------------------

TEST_F(X3DReader, DefAndUseGiveOneRecordPerInstanceOfTheChosenChildren)
{
    // The records are looked at before any mesh is built, to test what the library delivers on its
    // own.
    TXiotModelHandler Handler(Library());
    Handler.LoadFromFile(DataDir + "def_use.x3d");
    ASSERT_EQ(Handler.GetModelCount(), 4);
    const float X0[] = {0, 2, 4, 6};
    for (int32_t i = 0; i < 4; ++i) {
        const TXiotModelData* D = Handler.GetModel(i);
        // PointCount counts numbers, not points: 8 points of 3 coordinates. The 29 indices are 24
        // corners and 5 separators.
        EXPECT_EQ(D->PointCount, 24);
        EXPECT_EQ(D->IndexCount, 29);
        EXPECT_TRUE(D->IndexDataIsFaceData);
        // The coordinates arrive with the transforms already applied and still in metres; the
        // change to millimetres happens when the mesh is made.
        EXPECT_FLOAT_EQ(D->PointData[0], X0[i]) << i;
        EXPECT_FLOAT_EQ(D->DiffuseColor[0], 1.0f);
        EXPECT_TRUE(D->HasMaterialColor());
    }
    TQGM_Mesh_X3DFile M(DataDir + "def_use.x3d");
    EXPECT_EQ(LiveFaceCount(M), 48);
    EXPECT_NEAR(Volume(M), 4e9f, 1e4f);
    // The last cube starts at 6 metres and is 1 metre wide, hence 7000.
    ExpectBox(M, 0, 0, 0, 7000, 1000, 1000);
}

TEST_F(X3DReader, CADPartsAreTransformsAndTheirFacesHoldShapes)
{
    TQGM_Mesh_X3DFile M(DataDir + "cad_assembly.x3d");
    EXPECT_EQ(LiveFaceCount(M), 24);
    // Nine cubic metres inside a box of 5 * 2 * 2 = 20: the box alone would not show a part lost
    // or wrongly scaled in its interior.
    EXPECT_NEAR(Volume(M), 9e9f, 1e4f);
    ExpectBox(M, 0, 0, 0, 5000, 2000, 2000);
}

TEST_F(X3DReader, ALengthUnitStatementConvertsToMetres)
{
    TQGM_Mesh_X3DFile M(DataDir + "units_mm.x3d");
    EXPECT_EQ(LiveFaceCount(M), 12);
    // With the unit statement a length of 10 becomes 0.01 metres and then 10 millimetres again. If
    // the statement were ignored, the box would be a thousand times larger.
    ExpectBox(M, 5, 0, 0, 15, 10, 10);
    EXPECT_NEAR(Volume(M), 1000.0f, 1e-2f);
}

} // namespace
