// The GTS reader: files written by the GTS tools (stl2gts), line ends and
// blank lines, the strict field layout, every error text, faces beyond two
// on an edge, unused edges, buffer boundaries and cut-off files.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_QGM_GTSLoader.h"
#include "mesh/formats/Unit_QGM_Mesh_GTS.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

namespace {

using namespace formatstest;

// Holds the GTS loader to its text layout with small texts fed from memory and with files made by
// the stl2gts tool. Most tests take one tetrahedron text, change it by text replacement, load it,
// and compare counts, closedness or the exact error message. The memory stream is rewound after
// writing, because loading starts at the current position. One test drives the line reader
// directly to reach a break that straddles its buffer.
std::unique_ptr<TQGM_Mesh_GTSFile> LoadText(const std::string& Text, TProgressHandler* Progress = nullptr)
{
    TMemoryStream S;
    S.Write(Text.data(), static_cast<int32_t>(Text.size()));
    S.SetPosition(0);
    return TQGM_Mesh_GTSFile::CreateFromStream(S, Progress);
}

// The returned "(loaded)" equals no expected message, so a broken text that loads after all fails
// the comparison and shows why.
std::string ErrorOf(const std::string& Text)
{
    try {
        LoadText(Text);
    } catch (const std::exception& E) {
        return E.what();
    }
    return "(loaded)";
}

// A tetrahedron: 4 nodes, 6 edges, 4 outward faces.
const std::string Tetra = "4 6 4\n"
                          "0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
                          "1 2\n2 3\n3 1\n1 4\n2 4\n3 4\n"
                          "3 2 1\n1 5 4\n2 6 5\n3 4 6\n";

// The search goes on behind the inserted text, so a replacement that contains its own pattern,
// such as "\n" by "\r\n", ends. The pattern must not be empty: it would match at each position and
// the loop would not stop.
std::string Replace(std::string S, const std::string& From, const std::string& To)
{
    for (size_t P = S.find(From); P != std::string::npos; P = S.find(From, P + To.size()))
        S.replace(P, From.size(), To);
    return S;
}

TEST(GTSReader, ACubeWrittenByTheGTSToolsLoadsClosed)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    WriteFile(Dir.File("cube.stl"), CubeSTL(10));
    ASSERT_EQ(RunProgram({"stl2gts"}, Dir.File("cube.stl"), Dir.File("cube.gts")), 0) << "stl2gts (libgts-bin)";
    // The GTS tools name their classes after the counts.
    ASSERT_NE(ReadFile(Dir.File("cube.gts")).find("GtsSurface"), std::string::npos);
    TQGM_Mesh_GTSFile Mesh(Dir.File("cube.gts"), nullptr);
    EXPECT_EQ(Mesh.GetNodeCount(), 8);
    EXPECT_EQ(Mesh.GetFaceCount(), 12);
    // In a closed triangle mesh each edge serves two faces, so 12 faces give 12 * 3 / 2 = 18
    // edges. Live edges are counted because unused ones keep their slots.
    EXPECT_EQ(LiveEdgeCount(Mesh), 18);
    EXPECT_TRUE(Mesh.IsClosed());
    EXPECT_FALSE(Mesh.HasOrientationConflict());
    // The absolute value is taken because this test does not fix which way the tool's faces point;
    // a side of 10 gives 1000.
    EXPECT_NEAR(std::fabs(Volume(Mesh)), 1000.0f, 1e-3f);
}

TEST(GTSReader, TheTetrahedronKeepsTheFilesOrientation)
{
    auto Mesh = LoadText(Tetra);
    EXPECT_EQ(Mesh->GetNodeCount(), 4);
    EXPECT_EQ(Mesh->GetEdgeCount(), 6);
    EXPECT_EQ(Mesh->GetFaceCount(), 4);
    EXPECT_TRUE(Mesh->IsSolid());
    // The sign counts here: a reader that turned the faces round would give -1/6.
    EXPECT_NEAR(Volume(*Mesh), 1.0f / 6.0f, 1e-6f);
    // Face "3 2 1": edges (3,1), (2,3), (1,2): V2 is the node of the first
    // two edges.
    TMeshNode *A, *B, *C;
    GetFaceNodes(Mesh->GetFace(0), A, B, C);
    // Tags count from 0 while the file counts from 1, so the tags 0, 2, 1 are the file's nodes 1,
    // 3, 2. Node 3 comes second because edges (3,1) and (2,3) share it.
    EXPECT_EQ(A->Tag, 0);
    EXPECT_EQ(B->Tag, 2);
    EXPECT_EQ(C->Tag, 1);
}

TEST(GTSReader, LineEndsBlankLinesAndCommentLinesReadTheSame)
{
    const std::string Variants[] = {
        Replace(Tetra, "\n", "\r\n"),
        Replace(Tetra, "\n", "\r"),
        Replace(Tetra, "\n", "\n\n\r\n"),
        "# written by hand\n\n" + Replace(Tetra, "0 0 0\n", "0 0 0\n# a comment between nodes\n"),
        Replace(Tetra, "\n", "\r\n") + "# trailing comment\r\n",
    };
    for (const std::string& V : Variants) {
        auto Mesh = LoadText(V);
        EXPECT_EQ(Mesh->GetNodeCount(), 4);
        EXPECT_EQ(Mesh->GetFaceCount(), 4);
        EXPECT_TRUE(Mesh->IsSolid());
    }
}

TEST(GTSReader, BrokenFilesNameTheirFault)
{
    // Indices count from 1, so with 4 nodes and 6 edges the values just outside are 0 and 5 for
    // nodes, 0 and 7 for edges. The layout cases follow from splitting at single blanks: "4  6 4"
    // has an empty second field, and the last field takes the rest of its line, which is how "0 #
    // origin" ends up in the message.
    struct TCase {
        std::string Text;
        std::string Message;
    } Cases[] = {
        {"4 6\n", "invalid GTS header"},
        {"", "invalid GTS header"},
        {"4 6 4\n0 0 0\n1 0\n", "invalid GTS coordinate"},
        {"4 6 4\n0\t0\t0\n", "invalid GTS coordinate"},
        {Replace(Tetra, "1 2\n2 3", "1 2\n23"), "invalid GTS index pair"},
        {Replace(Tetra, "3 2 1\n", "3 2\n"), "invalid GTS index triple"},
        {Replace(Tetra, "1 2\n2 3", "0 2\n2 3"), "invalid GTS node index"},
        {Replace(Tetra, "1 2\n2 3", "1 5\n2 3"), "invalid GTS node index"},
        {Replace(Tetra, "3 2 1\n", "3 2 0\n"), "invalid GTS edge index"},
        {Replace(Tetra, "3 2 1\n", "3 7 1\n"), "invalid GTS edge index"},
        // The file ends early: the missing lines are empty.
        {Tetra.substr(0, Tetra.find("3 4 6")), "invalid GTS index triple"},
        // Fields stand exactly one blank apart; nothing follows the last.
        {"4  6 4\n", "\"\" is an invalid integer"},
        {"4 6 4\n0 0  0\n", "\" 0\" is not a valid floating point value"},
        {"4 6 4\n0 0 0 # origin\n", "\"0 # origin\" is not a valid floating point value"},
        {"4 6 4\n0 0 0,5\n", "\"0,5\" is not a valid floating point value"},
        {" 4 6 4\n", "\"\" is an invalid integer"},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(ErrorOf(C.Text), C.Message) << C.Text;
}

TEST(GTSReader, AThirdFaceOnAnEdgeGetsAnEdgeOfItsOwn)
{
    // Three triangles on the edge 1-2.
    const std::string Fan = "5 7 3\n0 0 0\n1 0 0\n0 1 0\n0 -1 0\n0 0 1\n"
                            "1 2\n2 3\n3 1\n2 4\n4 1\n2 5\n5 1\n"
                            "1 2 3\n1 4 5\n1 6 7\n";
    auto Mesh = LoadText(Fan);
    EXPECT_EQ(Mesh->GetFaceCount(), 3);
    // The header declares 7 edges. The third face finds edge 1-2 already holding two faces, so an
    // eighth is appended at index 7 with the same nodes in the same direction.
    ASSERT_EQ(Mesh->GetEdgeCount(), 8);
    int32_t Between12 = 0;
    for (int32_t i = 0; i < Mesh->GetEdgeCount(); ++i)
        Between12 += EdgeJoinsNodes(Mesh->GetEdge(i), Mesh->GetNode(0), Mesh->GetNode(1)) ? 1 : 0;
    EXPECT_EQ(Between12, 2);
    TMeshEdge* Fresh = Mesh->GetEdge(7);
    EXPECT_EQ(Fresh->Node1, Mesh->GetNode(0));
    EXPECT_EQ(Fresh->Node2, Mesh->GetNode(1));
    EXPECT_EQ(GetEdgeFaceCount(Fresh), 1);
    EXPECT_EQ(GetEdgeFaceCount(Mesh->GetEdge(0)), 2);
}

TEST(GTSReader, EdgesNoFaceUsesAreGone)
{
    // An extra edge from node 1 to node 4 twice over.
    const std::string Extra = Replace(Tetra, "4 6 4\n", "4 8 4\n");
    // The pattern spans the end of the edges and the start of the faces, so the two extra edges
    // come last and the edge numbers used by the faces stay valid.
    const std::string Text = Replace(Extra, "3 4\n3 2 1", "3 4\n1 4\n4 1\n3 2 1");
    auto Mesh = LoadText(Text);
    // Removed edges keep their slots: the count stays at 8 and indices 6 and 7 can still be asked
    // for, though only 6 edges are live.
    EXPECT_EQ(Mesh->GetEdgeCount(), 8);
    EXPECT_EQ(LiveEdgeCount(*Mesh), 6);
    EXPECT_FALSE(IsEdgeLive(Mesh->GetEdge(6)));
    EXPECT_FALSE(IsEdgeLive(Mesh->GetEdge(7)));
    EXPECT_TRUE(Mesh->IsClosed());
}

TEST(GTSReader, LinesLongerThanTheBufferAndAcrossItsBoundaryAreReadWhole)
{
    // A coordinate of 3,000 characters.
    const std::string Long = "0." + std::string(2997, '0');
    // The long coordinate still has the value 0, so the solid is the same while its line spans
    // more than two buffers.
    auto LongMesh = LoadText(Replace(Tetra, "\n0 0 0\n", "\n" + Long + " 0 0\n"));
    EXPECT_EQ(LongMesh->GetNodeCount(), 4);
    EXPECT_TRUE(LongMesh->IsSolid());
    // Every split of the data by the 1,024-byte buffer, for both line ends.
    for (const char* Eol : {"\n", "\r\n"}) {
        const std::string Body = Replace(Tetra, "\n", Eol);
        // With "\n" the comment line takes Pad + 2 bytes, so at Pad 960 the buffer ends 62 bytes
        // into the tetrahedron text. Each round moves that point one byte towards the start of the
        // text, and from Pad 1023 on it lies within the comment line itself.
        for (size_t Pad = 960; Pad < 1030; ++Pad) {
            const std::string Text = "#" + std::string(Pad, 'x') + Eol + Body;
            auto Mesh = LoadText(Text);
            ASSERT_EQ(Mesh->GetFaceCount(), 4) << Pad;
            ASSERT_TRUE(Mesh->IsSolid()) << Pad;
        }
    }
}

TEST(GTSReader, TheLineReaderSkipsBreaksAcrossTheBufferBoundary)
{
    // "\r" as the last byte of the first block, "\n" the first of the next.
    std::string Text = std::string(1023, 'a') + "\r\nb";
    TMemoryStream S;
    S.Write(Text.data(), static_cast<int32_t>(Text.size()));
    S.SetPosition(0);
    TTextLineReader Reader(&S, false);
    std::string Line;
    Reader.ReadLine(true, Line);
    EXPECT_EQ(Line, std::string(1023, 'a'));
    Reader.ReadLine(true, Line);
    EXPECT_EQ(Line, "b");
    // A read past the last line gives an empty string and raises nothing, which is why a file cut
    // between lines fails on a missing field or triple.
    Reader.ReadLine(true, Line);
    EXPECT_EQ(Line, "");
    EXPECT_TRUE(Reader.IsEndOfFile());
}

TEST(GTSReader, CutOffFilesFailWithAMessage)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    WriteFile(Dir.File("cube.stl"), CubeSTL(10));
    ASSERT_EQ(RunProgram({"stl2gts"}, Dir.File("cube.stl"), Dir.File("cube.gts")), 0);
    const std::string Whole = ReadFile(Dir.File("cube.gts"));
    // Tries each proper prefix, from no bytes to all but the last one, since a cut can fall inside
    // a number, between fields or between lines. A prefix must either load with all 12 faces or
    // raise one of the accepted messages.
    for (size_t Keep = 0; Keep < Whole.size(); ++Keep) {
        try {
            auto Mesh = LoadText(Whole.substr(0, Keep));
            // Only the last face line can lose digits and still read.
            EXPECT_EQ(Mesh->GetFaceCount(), 12);
        } catch (const Exception& E) {
            // The reader's own messages and the number parser's.
            const std::string M = E.what();
            EXPECT_TRUE(M.rfind("invalid GTS ", 0) == 0 || M.find("invalid integer") != std::string::npos ||
                        M.find("not a valid floating point value") != std::string::npos)
                << M;
        }
    }
}

TEST(GTSReader, AFileThatCannotBeOpenedRaisesTheStreamError)
{
    EXPECT_THROW(TQGM_Mesh_GTSFile("/nonexistent/part.gts", nullptr), EFOpenError);
}

TEST(GTSReader, ProgressRunsThroughTheThreeSections)
{
    std::string Text = "3000 2999 0\n";
    for (int i = 0; i < 3000; ++i)
        Text += std::to_string(i) + " 0 0\n";
    for (int i = 1; i < 3000; ++i)
        Text += std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    std::vector<int32_t> Reports;
    TProgressHandler Progress([&](int32_t P, const std::string&) { Reports.push_back(P); });
    // Drops anything the callback received while the handler was constructed, so that only reports
    // made during loading are compared.
    Reports.clear();
    auto Mesh = LoadText(Text, &Progress);
    EXPECT_EQ(Mesh->GetNodeCount(), 3000);
    // Edges without faces are removed after loading.
    EXPECT_EQ(LiveEdgeCount(*Mesh), 0);
    // Nodes at 0, 1000, 2000 (0, 11, 22 of 33 %), each pop, edges likewise
    // up to 66 %, the empty face section's pop at 100 %.
    const std::vector<int32_t> Expected = {0, 11, 22, 33, 33, 44, 55, 66, 100};
    // 33 stands twice because the end of the nodes and the first edge both report it. Edge 1000 of
    // 2999 gives 33 + 11 = 44, and edge 2000 gives 55.
    EXPECT_EQ(Reports, Expected);
}

} // namespace
