// X3D files other programs write, read by our X3D reader: assimp's exports
// of the STL parts OpenCASCADE ships, VTK's vtkX3DExporter (actors placed
// by position, orientation and scale; point and cell scalars as corner and
// face colours), and VTK's VRML 2.0 turned into X3D by tovrmlx3d
// (view3dscene). Each must load with the face count `assimp info` reports
// and its bounding box, metres made millimetres. The files are made while
// the tests run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/math/Unit_XmlScanner.h"
#include "mesh/formats/Unit_QGM_Mesh_X3D.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeColor.h"
#include "tests/foundation/containers/ExceptionTestUtil.h"
#include "tests/mesh/formats/MeshWriterTestSupport.h"
#include "x3dlib/X3DModel.h"

namespace {

using namespace formatstest;
using namespace writertest;
using exceptiontest::MessageOf;

const std::string Script = std::string(QV_SOURCE_DIR) + "/tests/mesh/formats/vtk/ExportScene.py";
const char* const Python = "/usr/bin/python3";

bool OnPath(const std::string& Program)
{
    const char* Path = std::getenv("PATH");
    std::string Rest = Path != nullptr ? Path : "";
    while (!Rest.empty()) {
        const size_t Colon = Rest.find(':');
        const std::string Folder = Rest.substr(0, Colon);
        if (!Folder.empty() && ::access((Folder + "/" + Program).c_str(), X_OK) == 0)
            return true;
        Rest = Colon == std::string::npos ? "" : Rest.substr(Colon + 1);
    }
    return false;
}

bool HaveVTK() { return RunProgram({Python, "-c", "import vtk"}, "", "", nullptr) == 0; }

bool HaveDisplay()
{
    const char* D = std::getenv("DISPLAY");
    return D != nullptr && *D != '\0';
}

// Writes the VTK scene as "x3d", "vrml" or "vrml-plain". VTK's render
// window needs an X display: the one the tests run under, or a virtual one
// of its own (several xvfb-run at once may race for a display number).
bool ExportVTK(const std::string& Kind, const std::string& Out)
{
    const std::vector<std::string> Args =
        HaveDisplay() ? std::vector<std::string>{Python, Script, Kind, Out}
                      : std::vector<std::string>{"xvfb-run", "-a", "-s", "-screen 0 640x480x24", Python, Script, Kind, Out};
    return RunProgram(Args, "", "") == 0 && !ReadFile(Out).empty();
}

// Our reader agrees with assimp on the faces and the box.
void ExpectAsAssimp(TQGM_VirtualMesh& M, const TReadBack& A)
{
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(LiveFaceCount(M), A.Faces);
    TOutbox B{};
    M.GetBoundingBox(nullptr, B);
    double Extent = 0;
    for (int k = 0; k < 3; ++k)
        Extent = std::max(Extent, 1000.0 * (A.Max[k] - A.Min[k]));
    const double Tol = 1e-5 * Extent + 1e-3;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(B.Min[k], 1000.0 * A.Min[k], Tol) << k;
        EXPECT_NEAR(B.Max[k], 1000.0 * A.Max[k], Tol) << k;
    }
}

class X3DPeerFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.Valid());
        if (!OnPath("assimp"))
            GTEST_SKIP() << "assimp (Debian assimp-utils) is not installed";
    }
    TTempFolder Dir;
};

TEST_F(X3DPeerFiles, AssimpExportsOfTheOpenCascadeSTLs)
{
    const std::string Folder = "/usr/share/opencascade/data/stl/";
    if (::access((Folder + "shape.stl").c_str(), R_OK) != 0)
        GTEST_SKIP() << "the STL parts of OpenCASCADE (Debian occt-misc) are not installed";
    for (const char* Name : {"shape", "sh1", "propeller"}) {
        SCOPED_TRACE(Name);
        const std::string X3D = Dir.File(std::string(Name) + ".x3d");
        ASSERT_EQ(RunProgram({"assimp", "export", Folder + Name + ".stl", X3D}, "", ""), 0);
        TQGM_Mesh_X3DFile M(X3D);
        ExpectAsAssimp(M, AssimpInfo(X3D));
        EXPECT_GT(LiveFaceCount(M), 400);
    }
}

TEST_F(X3DPeerFiles, VTKsX3DExporterWithPlacedActorsAndBothKindsOfColour)
{
    if ((!HaveDisplay() && !OnPath("xvfb-run")) || !HaveVTK())
        GTEST_SKIP() << "VTK for Python (Debian python3-vtk9) or xvfb-run is not installed";
    const std::string X3D = Dir.File("vtk.x3d");
    ASSERT_TRUE(ExportVTK("x3d", X3D));
    TQGM_Mesh_X3DFile M(X3D);
    ExpectAsAssimp(M, AssimpInfo(X3D));
    // The sphere's point scalars became corner colours, the cube's cell
    // scalars face colours: face 0 of the cube is (0, 255, 128).
    TQGM_MeshInformationHandler* H = M.GetInformationHandler();
    ASSERT_NE(H, nullptr);
    auto* Corners = H->FindInformation<TQGM_MeshInformation_ColoredNodes>();
    auto* Faces = H->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    ASSERT_NE(Corners, nullptr);
    ASSERT_NE(Faces, nullptr);
    const int32_t SphereFaces = LiveFaceCount(M) - 12;
    EXPECT_EQ(Faces->GetInfo(SphereFaces)->Color & 0xFFFFFFu, RGB(0, 255, 128));
    EXPECT_EQ(Faces->GetInfo(SphereFaces + 1)->Color & 0xFFFFFFu, RGB(40, 235, 128));
    bool Varied = false;
    for (int32_t f = 1; f < SphereFaces; ++f)
        Varied |= Corners->GetInfo(f)->Colors[0] != Corners->GetInfo(0)->Colors[0];
    EXPECT_TRUE(Varied);
}

// The coordIndex and Coordinate point arrays of a document, in order, as
// numbers: from XML text, or as the binary decoder delivers them.
struct TArrays : IXMLScannerEvents, qvx3d::IElementEvents {
    std::vector<std::vector<int32_t>> Indices;
    std::vector<std::vector<double>> Points;
    std::vector<std::string> Open;

    void Element(const std::string& Name, std::vector<qvx3d::TAttribute>& A)
    {
        for (qvx3d::TAttribute& X : A) {
            const bool Index = X.Name == "coordIndex", Point = X.Name == "point" && Name == "Coordinate";
            if (!Index && !Point)
                continue;
            std::vector<double> V;
            if (X.Value.Kind == qvx3d::TAttributeValue::TKind::Text) {
                std::istringstream In(X.Value.Text);
                std::string T;
                while (In >> T)
                    V.push_back(std::strtod(T.c_str(), nullptr));
            } else {
                V.assign(X.Value.Ints.begin(), X.Value.Ints.end());
                V.insert(V.end(), X.Value.Floats.begin(), X.Value.Floats.end());
                V.insert(V.end(), X.Value.Doubles.begin(), X.Value.Doubles.end());
            }
            if (Index)
                Indices.emplace_back(V.begin(), V.end());
            else
                Points.push_back(V);
        }
    }
    void OnStartTag(const std::string& N, const TXMLAttributeList& A) override { OnEmptyTag(N, A); }
    void OnEmptyTag(const std::string& N, const TXMLAttributeList& A) override
    {
        std::vector<qvx3d::TAttribute> V;
        for (const TXMLAttribute& X : A)
            V.push_back({X.Name, {qvx3d::TAttributeValue::TKind::Text, X.Value, {}, {}, {}}});
        Element(N, V);
    }
    void OnEndTag(const std::string&) override {}
    void OnText(const std::string&) override {}
    void StartElement(const std::string& N, std::vector<qvx3d::TAttribute>& A) override { Element(N, A); }
    void EndElement() override {}
};

TArrays ArraysOf(const std::string& Bytes)
{
    TArrays A;
    if (qvx3d::IsFastInfoset(Bytes))
        qvx3d::DecodeFastInfoset(Bytes, A, int64_t{1} << 27);
    else
        XMLScan(Bytes, A);
    return A;
}

TEST_F(X3DPeerFiles, VTKsBinaryX3DWithBothAlgorithmSetsReadsAsItsXml)
{
    if ((!HaveDisplay() && !OnPath("xvfb-run")) || !HaveVTK())
        GTEST_SKIP() << "VTK for Python (Debian python3-vtk9) or xvfb-run is not installed";
    const std::string Xml = Dir.File("vtk.x3d"), Fastest = Dir.File("fastest.x3db"), Zlib = Dir.File("zlib.x3db");
    ASSERT_TRUE(ExportVTK("x3d", Xml));
    ASSERT_TRUE(ExportVTK("x3db-fastest", Fastest));
    ASSERT_TRUE(ExportVTK("x3db-zlib", Zlib));
    const TArrays X = ArraysOf(ReadFile(Xml)), F = ArraysOf(ReadFile(Fastest)), Z = ArraysOf(ReadFile(Zlib));
    ASSERT_EQ(X.Indices.size(), 2u);
    ASSERT_EQ(X.Points.size(), 2u);
    EXPECT_EQ(F.Indices, X.Indices);
    EXPECT_EQ(Z.Indices, X.Indices);
    ASSERT_EQ(F.Points.size(), X.Points.size());
    ASSERT_EQ(Z.Points.size(), X.Points.size());
    // The built-in floats are the XML's numbers within their printed
    // precision (VTK prints six digits).
    for (size_t s = 0; s < X.Points.size(); ++s) {
        ASSERT_EQ(F.Points[s].size(), X.Points[s].size());
        for (size_t i = 0; i < X.Points[s].size(); ++i)
            EXPECT_NEAR(F.Points[s][i], X.Points[s][i], 1e-5 * std::max(1.0, std::fabs(X.Points[s][i]))) << s << " " << i;
    }
    // VTK 9.1 scales every value it quantises; the reader decodes what is
    // written, so the zlib floats are the built-in ones times that factor.
    double Factor = 0;
    for (size_t s = 0; s < F.Points.size(); ++s) {
        ASSERT_EQ(Z.Points[s].size(), F.Points[s].size());
        for (size_t i = 0; i < F.Points[s].size(); ++i) {
            if (F.Points[s][i] == 0.0) {
                EXPECT_EQ(Z.Points[s][i], 0.0);
                continue;
            }
            if (Factor == 0)
                Factor = Z.Points[s][i] / F.Points[s][i];
            EXPECT_NEAR(Z.Points[s][i], Factor * F.Points[s][i], 1e-6 * std::fabs(Z.Points[s][i])) << s << " " << i;
        }
    }
    std::printf("VTK's quantised floats are %g times its built-in floats\n", Factor);
    EXPECT_EQ(Factor, 2.0);
    // Face counts through the program's reader: as the XML.
    TQGM_Mesh_X3DFile MX(Xml), MF(Fastest), MZ(Zlib);
    EXPECT_EQ(LiveFaceCount(MF), LiveFaceCount(MX));
    EXPECT_EQ(LiveFaceCount(MZ), LiveFaceCount(MX));
    EXPECT_GT(LiveFaceCount(MX), 12);
}

TEST_F(X3DPeerFiles, VTKsVRMLTurnedIntoX3DByTovrmlx3d)
{
    if ((!HaveDisplay() && !OnPath("xvfb-run")) || !HaveVTK() || !OnPath("tovrmlx3d"))
        GTEST_SKIP() << "VTK for Python (Debian python3-vtk9), xvfb-run or tovrmlx3d (Debian view3dscene) is not "
                        "installed";
    // With the cube's cell scalars VTK writes twelve colours but leaves
    // them per vertex: the reader refuses the file, as assimp does.
    const std::string Coloured = Dir.File("coloured.wrl"), ColouredX3D = Dir.File("coloured.x3d");
    ASSERT_TRUE(ExportVTK("vrml", Coloured));
    ASSERT_EQ(RunProgram({"tovrmlx3d", Coloured, "--encoding=xml"}, "", ColouredX3D), 0);
    EXPECT_EQ(MessageOf([&] { TQGM_Mesh_X3DFile M(ColouredX3D); }), "invalid color index: 12");
    EXPECT_FALSE(AssimpInfo(ColouredX3D).Ok);

    const std::string VRML = Dir.File("vtk.wrl"), X3D = Dir.File("vtk.x3d");
    ASSERT_TRUE(ExportVTK("vrml-plain", VRML));
    ASSERT_EQ(RunProgram({"tovrmlx3d", VRML, "--encoding=xml"}, "", X3D), 0);
    TQGM_Mesh_X3DFile M(X3D);
    ExpectAsAssimp(M, AssimpInfo(X3D));
    ASSERT_NE(M.GetInformationHandler(), nullptr);
    EXPECT_NE(M.GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredNodes>(), nullptr);
}

} // namespace
