// The X3D writer and the library's node writer: the coloured, textured test
// part written as X3D and read by assimp, tovrmlx3d (view3dscene), xmllint
// and our own reader; the faults that make the library drop its file; and
// a writer failing midway, which leaves the old target as it was.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/containers/Unit_TempFileStream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_MeshExporter.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"
#include "mesh/formats/Unit_QGM_Mesh_X3D.h"
#include "mesh/formats/Unit_Xiot.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"
#include "tests/foundation/containers/ExceptionTestUtil.h"
#include "tests/mesh/formats/JavaFastInfoset.h"
#include "tests/mesh/formats/MeshWriterTestSupport.h"

namespace {

using namespace formatstest;
using namespace writertest;
using exceptiontest::MessageOf;

// The tests that open a library session directly get the library here; the exporter tests go
// through the writer classes instead.
TXiotLibrary& Library() { return GetDynamicLibrary<TXiotLibrary>(); }

bool FileExists(const std::string& Path)
{
    // The struct keyword is needed because the function of the same name hides the type. A failing
    // call of any kind counts as no file, so a path in a folder that does not exist also gives
    // false.
    struct stat S;
    return ::stat(Path.c_str(), &S) == 0;
}

// The text one writer session of the library leaves, or "(removed)".
std::string WriteWithLibrary(const std::string& Path, const std::function<void(TXiotModelWriter&)>& Body)
{
    {
        // The inner block ends the session: the writer's destructor has run before the file is
        // looked for, so the caller sees the finished file or its absence, not a half-written one.
        TXiotModelWriter W(Library(), Path, false);
        Body(W);
    }
    return FileExists(Path) ? ReadFile(Path) : "(removed)";
}

// Googletest builds a new fixture for each test, so folder, part, matrix and box are never shared
// between tests.
class X3DWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp and keeps the test body from running, so no test works
        // with an invalid folder.
        ASSERT_TRUE(Dir.Valid());
        Part = MakeTestPart();
        // The three shifts differ in size and sign, so a swapped axis or a lost sign shows up in
        // the box and corner comparisons.
        Matrix = TMMatrix::CreateTranslationXYZ(5.0f, -3.0f, 7.0f);
        // The matrix is passed in, so Box is that of the placed part. Tests that need the unplaced
        // box compute their own with a null matrix.
        Part->GetBoundingBox(Matrix.get(), Box);
    }
    // Writes the fixture's part to Path through the exporter, with Configure as the chance to
    // change the writer's options before any mesh is added. The default class gives XML; passing
    // the X3DB class gives the binary form.
    void Export(const std::string& Path, const std::function<void(TQGM_MeshWriter_X3D&)>& Configure = {},
                const TQGM_MeshWriterClass& Class = MeshWriterClassOf<TQGM_MeshWriter_X3D>())
    {
        std::unique_ptr<TQGM_MeshExporter> Job = CreateMeshExporter(Class, Path, true);
        // The cast also accepts the binary writer, which derives from this class. On a mismatch
        // the assertion leaves only this helper, not the calling test, which then goes on without
        // an exported file.
        auto* W = dynamic_cast<TQGM_MeshWriter_X3D*>(Job->Writer.get());
        ASSERT_NE(W, nullptr);
        // Calling an empty std::function would throw, and the default argument is an empty one.
        if (Configure)
            Configure(*W);
        // The job gets plain pointers to the fixture's part and matrix. Both outlive it, since the
        // job is destroyed when this helper returns.
        Job->Meshes().AddEntry(Part.get(), Matrix.get(), "part");
        Job->Export(nullptr, 0, 1);
    }

    TTempFolder Dir;
    std::unique_ptr<TQGM_BasicMesh> Part;
    std::unique_ptr<TMMatrix> Matrix;
    TOutbox Box{};
};

TEST(X3DModelWriter, NodesFieldsAndTheHeadMetaAreWrittenAsXML)
{
    TTempFolder Dir;
    const std::string Path = Dir.File("nodes.x3d");
    const std::string Text = WriteWithLibrary(Path, [](TXiotModelWriter& W) {
        // Nodes and fields are given by number; the expected text below shows the names: 138
        // becomes X3D, 118 Scene and 5 Transform, while field 239 becomes profile and 20
        // translation.
        W.StartNode(138);
        W.SFString(239, "Interchange");
        W.StartNode(142);
        // The value holds each character that needs an entity in an attribute, then two bytes that
        // cannot stand in the XML as they are. The expected text has a single U+FFFD, in UTF-8 EF
        // BF BD, in place of the pair.
        W.WriteNameValueNode("title", "A & B <\"x\">\x01\xff");
        W.EndNode();
        W.StartNode(118);
        W.StartNode(5);
        W.SFVec3f(20, 0.1f, -3.0f, 1e-7f);
        // Neither ccw nor coordIndex belongs to a Transform. The writer is expected to write them
        // all the same: it takes fields by number and does not match them against the node.
        W.SFBool(44, false);
        // The -1 ends the polygon in an X3D index list and counts as an element, hence the length
        // 4 for a triangle.
        const int32_t I[] = {0, 1, 2, -1};
        W.MFInt(11, I, 4);
        W.EndNode();
        W.EndNode();
        W.EndNode();
    });
    EXPECT_NE(Text.find("<X3D profile=\"Interchange\">"), std::string::npos) << Text;
    EXPECT_NE(Text.find("<meta name=\"title\" content=\"A &amp; B &lt;&quot;x&quot;&gt;\xEF\xBF\xBD\"/>"),
              std::string::npos)
        << Text;
    EXPECT_NE(Text.find("<Transform translation=\"0.1 -3 1e-07\" ccw=\"false\" coordIndex=\"0 1 2 -1\"/>"),
              std::string::npos)
        << Text;
    EXPECT_NE(Text.find("</Scene>\n</X3D>\n"), std::string::npos) << Text;
    // Without a schema or validation option xmllint checks only that the XML is well-formed, so
    // the misplaced attributes do not matter here.
    EXPECT_EQ(RunProgram({"xmllint", "--noout", Path}, "", ""), 0) << Text;
}

// X3D 3.3's unit statements (node 251, fields 375 category, 7 name, 546
// conversionFactor) through the program's binding, in both encodings: the
// points of a scene written in millimetres read back in metres.
TEST(X3DModelWriter, UnitStatementsAreWrittenAsXMLAndAsBinary)
{
    TTempFolder Dir;
    // One body serves both sessions, so the XML and the binary file come from identical calls and
    // may differ only in encoding.
    const auto Body = [](TXiotModelWriter& W) {
        W.StartNode(138);
        W.SFString(314, "3.3");
        W.StartNode(142);
        W.StartNode(251);
        W.SFString(375, "length");
        W.SFString(7, "millimetre");
        // The factor goes in once as a string and once, for the angle, as a float, so both kinds
        // of call are used for field 546.
        W.SFString(546, "0.001");
        W.EndNode();
        W.StartNode(251);
        W.SFString(375, "angle");
        W.SFString(7, "degree");
        // This is pi / 180 in single precision, the radians in one degree. It must leave the
        // points alone, as they are lengths.
        W.SFFloat(546, 0.0174532924f);
        W.EndNode();
        W.EndNode();
        W.StartNode(118);
        W.StartNode(0);
        W.StartNode(3);
        W.SFBool(44, true);
        const int32_t I[] = {0, 1, 2, -1};
        W.MFInt(11, I, 4);
        W.StartNode(8);
        // With the length factor 0.001 the second point's 250 must come back as 0.25, and the
        // third point's 500 and 1000 as 0.5 and 1.
        const float P[] = {0, 0, 0, 250, 0, 0, 0, 500, 1000};
        W.MFFloat(24, P, 9);
        W.EndNode();
        W.EndNode();
        W.EndNode();
        W.EndNode();
        W.EndNode();
    };
    const std::string Text = WriteWithLibrary(Dir.File("units.x3d"), Body);
    EXPECT_NE(Text.find("<unit category=\"length\" name=\"millimetre\" conversionFactor=\"0.001\"/>"),
              std::string::npos)
        << Text;
    {
        // The last argument selects the binary encoding. The block closes the session before the
        // file is read.
        TXiotModelWriter W(Library(), Dir.File("units.x3db"), true);
        Body(W);
    }
    ASSERT_TRUE(FileExists(Dir.File("units.x3db")));
    const std::string Binary = ReadFile(Dir.File("units.x3db"));
    // The reader gets only the contents, not the file name, so it has to tell XML from binary by
    // the bytes themselves.
    for (const std::string* File : {&Text, &Binary}) {
        const auto Records = qvx3d::ReadScene(*File);
        ASSERT_EQ(Records.size(), 1u);
        EXPECT_EQ(Records[0]->Points, (std::vector<float>{0, 0, 0, 0.25f, 0, 0, 0, 0.5f, 1}));
        EXPECT_EQ(Records[0]->Index, (std::vector<int32_t>{0, 1, 2, -1}));
    }
}

// Every fault makes the library remove its file instead of finishing it.
TEST(X3DModelWriter, AFaultRemovesTheFile)
{
    TTempFolder Dir;
    // Each case is a complete session with one mistake. In "field after a child", for example,
    // node 142 has already been opened inside 138, so the start tag of 138 is finished and can
    // take no more attributes.
    const struct {
        const char* Name;
        std::function<void(TXiotModelWriter&)> Body;
    } Cases[] = {
        {"unknown node", [](TXiotModelWriter& W) { W.StartNode(171); W.EndNode(); }},
        {"unknown field", [](TXiotModelWriter& W) { W.StartNode(138); W.SFInt(346, 1); W.EndNode(); }},
        {"unbalanced end", [](TXiotModelWriter& W) { W.StartNode(138); W.EndNode(); W.EndNode(); }},
        {"node left open", [](TXiotModelWriter& W) { W.StartNode(138); }},
        {"field after a child",
         [](TXiotModelWriter& W) { W.StartNode(138); W.StartNode(142); W.EndNode(); W.SFInt(239, 1); W.EndNode(); }},
        {"field twice", [](TXiotModelWriter& W) { W.StartNode(138); W.SFInt(239, 1); W.SFInt(239, 2); W.EndNode(); }},
        {"field outside a node", [](TXiotModelWriter& W) { W.SFInt(239, 1); }},
    };
    // The cases share one path. Each is expected to leave nothing there, so the next one starts
    // without an old file.
    for (const auto& C : Cases)
        EXPECT_EQ(WriteWithLibrary(Dir.File("fault.x3d"), C.Body), "(removed)") << C.Name;
    // Without a fault the file stays.
    EXPECT_NE(WriteWithLibrary(Dir.File("good.x3d"), [](TXiotModelWriter& W) { W.StartNode(138); W.EndNode(); }),
              "(removed)");
    // The parent folder does not exist, so the file cannot be created. This fault is reported at
    // once by an exception from the constructor, unlike those above, which show only in the
    // missing file.
    EXPECT_EQ(MessageOf([&] { TXiotModelWriter W(Library(), Dir.File("no/such/folder.x3d"), false); }),
              "Could not create x3d file: " + Dir.File("no/such/folder.x3d"));
}

TEST_F(X3DWriter, TheWriterClass)
{
    const TQGM_MeshWriterClass* C = TQGM_MeshWriterRegistry::FindMeshWriter(4);
    // The comparison is by address: the registry must hand out the very object that
    // MeshWriterClassOf returns. It is fatal because C is dereferenced next.
    ASSERT_EQ(C, &MeshWriterClassOf<TQGM_MeshWriter_X3D>());
    EXPECT_EQ(C->Extension(), "x3d");
    EXPECT_TRUE(C->NeedsExportCheck());
    // The stream is declared before the writer that holds its address, so it is destroyed after
    // it.
    TMemoryStream S;
    TQGM_MeshWriter_X3D W(&S, false, true, "x");
    // These are the defaults the other tests build on: Export without a Configure function writes
    // colours, textures and normals.
    EXPECT_TRUE(W.ExportNodeColors && W.ExportFaceColors && W.ExportTextures && W.ExportNodeNormals);
}

TEST_F(X3DWriter, TheTestPartReadsBackInAssimpViewSceneXmllintAndOurReader)
{
    const std::string File = Dir.File("part.x3d");
    Export(File);
    const std::string Text = ReadFile(File);
    EXPECT_NE(Text.find("<X3D profile=\"Interchange\" version=\"3.3\">"), std::string::npos);
    EXPECT_NE(Text.find("<meta name=\"title\" content=\"part.x3d\"/>"), std::string::npos);
    EXPECT_NE(Text.find("<ImageTexture url=\"part_texture.png\"/>"), std::string::npos);
    EXPECT_NE(Text.find("<Normal vector="), std::string::npos);

    EXPECT_EQ(RunProgram({"xmllint", "--noout", File}, "", ""), 0);
    const std::string Converted = Dir.File("converted.x3dv");
    // The classic encoding goes to Converted, which is then searched for the face set, so a zero
    // exit code with empty output would not pass.
    EXPECT_EQ(RunProgram({"tovrmlx3d", File, "--encoding=classic"}, "", Converted), 0);
    EXPECT_NE(ReadFile(Converted).find("IndexedFaceSet"), std::string::npos);

    const TReadBack A = AssimpInfo(File);
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, 12);
    for (int k = 0; k < 3; ++k) {
        // Box is in millimetres and the file in metres: the shift of 5 along X, for instance, adds
        // 0.005 in the file. The tolerance of 1e-6 m is a thousandth of a millimetre.
        EXPECT_NEAR(A.Min[k], Box.Min[k] / 1000.0, 1e-6) << k;
        EXPECT_NEAR(A.Max[k], Box.Max[k] / 1000.0, 1e-6) << k;
    }

    // Our reader: the placed part, corner by corner.
    TQGM_Mesh_X3DFile Back(File);
    // Fatal, because the loop below asks for faces 0 to 11 by index.
    ASSERT_EQ(Back.FaceCount(), 12);
    auto* Corners = Back.GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredNodes>();
    auto* Tex = Back.GetInformationHandler()->FindInformation<TQGM_MeshInformation_TexCoords>();
    ASSERT_NE(Corners, nullptr);
    ASSERT_NE(Tex, nullptr);
    EXPECT_EQ(Tex->GetTextureInfo(0)->TextureName, TestTextureName);
    TOutbox PartBox{};
    // The null matrix gives the unplaced box. The corner colours are derived from a node's place
    // in this box, and the source nodes N are unplaced too; Box would mix two frames.
    Part->GetBoundingBox(nullptr, PartBox);
    for (int32_t f = 0; f < 12; ++f) {
        TMeshNode* N[3];
        TMeshNode* B[3];
        GetFaceNodes(Part->Face(f), N[0], N[1], N[2]);
        GetFaceNodes(Back.Face(f), B[0], B[1], B[2]);
        // Corners are compared at the same index, so a face that comes back reversed or starting
        // at another corner fails too.
        for (int k = 0; k < 3; ++k) {
            // Millimetres to metres and back in singles.
            const float X = (N[k]->X + 5.0f) / 1000.0f * 1000.0f;
            // The matrix moves Y by -3, hence the minus. Dividing and multiplying by 1000 repeats
            // the rounding that the trip through metres causes.
            const float Y = (N[k]->Y - 3.0f) / 1000.0f * 1000.0f;
            const float Z = (N[k]->Z + 7.0f) / 1000.0f * 1000.0f;
            // EXPECT_FLOAT_EQ allows four units in the last place, which leaves room for small
            // differences in rounding.
            EXPECT_FLOAT_EQ(B[k]->X, X);
            EXPECT_FLOAT_EQ(B[k]->Y, Y);
            EXPECT_FLOAT_EQ(B[k]->Z, Z);
            // The reader returns opaque colours, while the test colour is compared by its lower
            // three bytes: 0x00112233 would be expected as 0xFF112233.
            EXPECT_EQ(Corners->GetInfo(f)->Colors[k], 0xFF000000u | TestCornerColor(N[k], PartBox))
                << f << " " << k;
            auto* TIn = Part->GetInformationHandler()->FindInformation<TQGM_MeshInformation_TexCoords>();
            // The records are packed: copy before comparing.
            const float U = Tex->GetInfo(f)->Corners[k].U, V = Tex->GetInfo(f)->Corners[k].V;
            // EXPECT_EQ takes its arguments by reference, and a reference cannot bind to a packed
            // member; the local copies are properly aligned.
            const float U0 = TIn->GetInfo(f)->Corners[k].U, V0 = TIn->GetInfo(f)->Corners[k].V;
            // Texture coordinates are not scaled on the way, so they must come back exactly,
            // unlike the positions.
            EXPECT_EQ(U, U0);
            EXPECT_EQ(V, V0);
        }
    }
}

TEST_F(X3DWriter, TheBinaryWriterClassFollowsTheX3DWriter)
{
    const TQGM_MeshWriterClass* C = TQGM_MeshWriterRegistry::FindMeshWriter(10);
    ASSERT_EQ(C, &MeshWriterClassOf<TQGM_MeshWriter_X3DB>());
    EXPECT_EQ(C->Extension(), "x3db");
    EXPECT_TRUE(C->NeedsExportCheck());
    TMemoryStream S;
    TQGM_MeshWriter_X3DB W(&S, false, true, "x");
    // Export relies on this relation when it casts the job's writer to the X3D class in order to
    // configure it.
    EXPECT_NE(dynamic_cast<TQGM_MeshWriter_X3D*>(&W), nullptr);
    EXPECT_TRUE(W.ExportNodeColors && W.ExportFaceColors && W.ExportTextures && W.ExportNodeNormals);
}

// An independent reader of our binary files: the Java Fast Infoset parser,
// given the X3D external vocabulary, turns the part's ".x3db" into XML that
// assimp reads with the faces and the box of our ".x3d" of the same part.
TEST_F(X3DWriter, JavasFastInfosetParserTurnsOurBinaryFileIntoTheXmlOfThePart)
{
    if (!javafi::Available())
        GTEST_SKIP() << "the Java Fast Infoset library (Debian libfastinfoset-java, default-jdk-headless) is missing";
    if (formatstest::RunProgram({"assimp", "version"}, "", "", nullptr) != 0)
        GTEST_SKIP() << "assimp (Debian assimp-utils) is not installed";
    const std::string Xml = Dir.File("part.x3d"), Binary = Dir.File("part.x3db"), Back = Dir.File("back.x3d");
    Export(Xml);
    Export(Binary, {}, MeshWriterClassOf<TQGM_MeshWriter_X3DB>());
    // The converter has to be prepared in this folder first, as the conversion is then run from
    // the same one.
    ASSERT_TRUE(javafi::PrepareFiToXml(Dir.File(".")));
    ASSERT_EQ(javafi::FastInfosetToXml(Dir.File("."), Binary, Back), 0);
    EXPECT_NE(ReadFile(Back).find("IndexedFaceSet"), std::string::npos);
    // Both files go through assimp, so our own reader has no part in the result and cannot hide an
    // error of the binary writer that it shares.
    const TReadBack Ours = AssimpInfo(Xml), Theirs = AssimpInfo(Back);
    ASSERT_TRUE(Ours.Ok) << Ours.Text;
    ASSERT_TRUE(Theirs.Ok) << Theirs.Text;
    EXPECT_EQ(Theirs.Faces, Ours.Faces);
    // Equal counts alone would also hold if both files had lost the same faces.
    EXPECT_EQ(Theirs.Faces, 12);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(Theirs.Min[k], Ours.Min[k], 1e-6) << k;
        EXPECT_NEAR(Theirs.Max[k], Ours.Max[k], 1e-6) << k;
    }
}

TEST_F(X3DWriter, TheColouredTexturedPartWrittenBinaryReadsBackAsItsXmlForm)
{
    const std::string Xml = Dir.File("part.x3d");
    const std::string Binary = Dir.File("part.x3db");
    Export(Xml);
    Export(Binary, {}, MeshWriterClassOf<TQGM_MeshWriter_X3DB>());
    const std::string Bytes = ReadFile(Binary);
    ASSERT_GE(Bytes.size(), 4u);
    // The length is given because the literal contains zero bytes; without it the string would end
    // after the first byte.
    EXPECT_EQ(Bytes.substr(0, 4), std::string("\xE0\x00\x00\x01", 4));
    // Written by the vocabulary's indices: no name as text; the title and
    // the texture name are the only strings.
    EXPECT_EQ(Bytes.find("IndexedFaceSet"), std::string::npos);
    EXPECT_NE(Bytes.find("part_texture.png"), std::string::npos);
    EXPECT_LT(Bytes.size(), ReadFile(Xml).size());

    TQGM_Mesh_X3DFile A(Xml);
    TQGM_Mesh_X3DFile B(Binary);
    ASSERT_EQ(B.FaceCount(), 12);
    ASSERT_EQ(A.FaceCount(), B.FaceCount());
    TOutbox BoxA{}, BoxB{};
    A.GetBoundingBox(nullptr, BoxA);
    B.GetBoundingBox(nullptr, BoxB);
    for (int k = 0; k < 3; ++k) {
        // The two encodings must give bit-for-bit equal boxes. The comparison with the source
        // below allows 1e-3 mm, as those numbers have been through metres and back.
        EXPECT_EQ(BoxA.Min[k], BoxB.Min[k]) << k;
        EXPECT_EQ(BoxA.Max[k], BoxB.Max[k]) << k;
        EXPECT_NEAR(BoxB.Min[k], Box.Min[k], 1e-3) << k;
        EXPECT_NEAR(BoxB.Max[k], Box.Max[k], 1e-3) << k;
    }
    auto* CA = A.GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredNodes>();
    auto* CB = B.GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredNodes>();
    auto* TA = A.GetInformationHandler()->FindInformation<TQGM_MeshInformation_TexCoords>();
    auto* TB = B.GetInformationHandler()->FindInformation<TQGM_MeshInformation_TexCoords>();
    ASSERT_NE(CB, nullptr);
    ASSERT_NE(TB, nullptr);
    ASSERT_NE(CA, nullptr);
    ASSERT_NE(TA, nullptr);
    EXPECT_EQ(TB->GetTextureInfo(0)->TextureName, TestTextureName);
    TOutbox PartBox{};
    Part->GetBoundingBox(nullptr, PartBox);
    for (int32_t f = 0; f < 12; ++f) {
        TMeshNode* N[3];
        TMeshNode* P[3];
        GetFaceNodes(B.Face(f), N[0], N[1], N[2]);
        GetFaceNodes(Part->Face(f), P[0], P[1], P[2]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(CB->GetInfo(f)->Colors[k], CA->GetInfo(f)->Colors[k]) << f << " " << k;
            // The check against the source part is needed beside the one against the XML form,
            // which would pass if both forms had the same wrong colour.
            EXPECT_EQ(CB->GetInfo(f)->Colors[k], 0xFF000000u | TestCornerColor(P[k], PartBox)) << f << " " << k;
            const float U = TB->GetInfo(f)->Corners[k].U, V = TB->GetInfo(f)->Corners[k].V;
            const float U0 = TA->GetInfo(f)->Corners[k].U, V0 = TA->GetInfo(f)->Corners[k].V;
            EXPECT_EQ(U, U0);
            EXPECT_EQ(V, V0);
        }
    }
}

TEST_F(X3DWriter, FaceColoursWhenCornerColoursAreOff)
{
    const std::string File = Dir.File("faces.x3d");
    Export(File, [](TQGM_MeshWriter_X3D& W) {
        // ExportFaceColors keeps its default of true, so with the corner colours off the faces'
        // own colours are what is left to write.
        W.ExportNodeColors = false;
        W.ExportTextures = false;
        W.ExportNodeNormals = false;
    });
    const std::string Text = ReadFile(File);
    EXPECT_NE(Text.find("colorPerVertex=\"false\""), std::string::npos);
    EXPECT_EQ(Text.find("TextureCoordinate"), std::string::npos);
    EXPECT_EQ(Text.find("<Normal"), std::string::npos);
    TQGM_Mesh_X3DFile Back(File);
    // One colour for a whole face comes back as face information, not as the corner information
    // the other tests look for.
    auto* Faces = Back.GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    ASSERT_NE(Faces, nullptr);
    for (int32_t f = 0; f < 12; ++f)
        EXPECT_EQ(Faces->GetInfo(f)->Color, 0xFF000000u | TestFaceColor(f)) << f;
}

// The library's file disappears midway (a fault removes it, or someone
// else does): the export fails, the old target stays as it was and no
// temporary file is left.
TEST_F(X3DWriter, AWriterFailingMidwayLeavesTheOldTarget)
{
    const std::string Target = Dir.File("target.x3d");
    WriteFile(Target, "the old file");
    // The writer is driven step by step here, because Export would run from start to end with no
    // chance to interfere.
    std::unique_ptr<TQGM_MeshWriter> Writer =
        CreateMeshWriterForFile(MeshWriterClassOf<TQGM_MeshWriter_X3D>(), Target, true);
    auto* W = dynamic_cast<TQGM_MeshWriter_X3D*>(Writer.get());
    ASSERT_NE(W, nullptr);
    W->BeginExport();
    // A copy of the name is kept, since it is still needed after the writer has been destroyed.
    const std::string Temporary = W->TemporaryFileName();
    // Searching backwards from position 0 can match only at the start, so this tests that the name
    // begins with the temporary folder.
    EXPECT_EQ(Temporary.rfind(GetTempDirectory(), 0), 0u);
    W->AddMesh(Part.get(), Matrix.get(), nullptr);
    // On POSIX systems a file can be unlinked while it is open. The writer may go on writing
    // without an error, so the loss has to be noticed in EndExport.
    ASSERT_EQ(::unlink(Temporary.c_str()), 0);
    EXPECT_EQ(MessageOf([&] { W->EndExport(nullptr); }), "Could not write x3d file: " + Temporary);
    // The writer is destroyed before the checks, so whatever its destructor does to the target or
    // the temporary file is covered as well.
    Writer.reset();
    EXPECT_EQ(ReadFile(Target), "the old file");
    EXPECT_FALSE(FileExists(Temporary));
}

TEST_F(X3DWriter, TheTemporaryFileGoesAfterASuccessAndWhenTheExportIsAbandoned)
{
    // The first pass completes the export; the second leaves the block without EndExport, so only
    // the destructor can clean up.
    for (bool Finish : {true, false}) {
        TMemoryStream S;
        // Declared outside the block, so that the name outlives the writer and the file can be
        // looked for afterwards.
        std::string Temporary;
        {
            TQGM_MeshWriter_X3D W(&S, false, true, "part");
            W.BeginExport();
            Temporary = W.TemporaryFileName();
            EXPECT_TRUE(FileExists(Temporary));
            W.AddMesh(Part.get(), nullptr, nullptr);
            if (Finish)
                W.EndExport(nullptr);
        }
        EXPECT_FALSE(FileExists(Temporary)) << Finish;
        // The stream must have received data exactly when the export was finished; an abandoned
        // one leaves it empty.
        EXPECT_EQ(S.GetSize() > 0, Finish);
    }
}

} // namespace
