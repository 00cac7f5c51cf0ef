// The parts tree with real STL files: parts read from files into the mesh
// manager, and the scene written into one binary STL through the STL writer
// the file formats plug into the tree.
#include <gtest/gtest.h>

#include "FormatsTestSupport.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QGM_MeshTree.h"

namespace {

// Lends a TSTLWriter on a file to the interface the parts tree exports through. The writer is a
// member, so the file lives exactly as long as the adapter that the factory hands out.
class TFileSTLExportWriter : public ISTLExportWriter {
public:
    explicit TFileSTLExportWriter(const std::string& FileName) : Writer(FileName) {}
    ISTLFacetWriter& GetFacetWriter() override { return Writer; }
    void Finish() override { Writer.Finish(); }

private:
    TSTLWriter Writer;
};

// A box of 12 facets as a binary STL file.
void WriteBox(const std::string& FileName, TVector3f Min, float Size)
{
    // Corner numbers are bit sets: bit 0 picks the far x, bit 1 the far y, bit 2 the far z. The
    // corners of each triangle run counter-clockwise seen from outside: 4, 5, 7 has the normal +z
    // on the top side. Swapping two of them would turn that facet inward.
    static const int tris[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                    {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    // Corner 5 is binary 101, so it gives Min.x + Size, Min.y, Min.z + Size.
    auto corner = [&](int k) {
        return TVector3f{Min.x + ((k & 1) ? Size : 0), Min.y + ((k & 2) ? Size : 0), Min.z + ((k & 4) ? Size : 0)};
    };
    TSTLWriter w(FileName);
    for (const auto& t : tris) {
        // The empty braces zero whatever the three vertices below do not set.
        TSTLFacetRecord f{};
        f.Vertex1 = corner(t[0]);
        f.Vertex2 = corner(t[1]);
        f.Vertex3 = corner(t[2]);
        w.AddFacets(&f, 1);
    }
    w.Finish();
}

// Goes the same way as a part that a user loads: file, stream, mesh, mesh manager. The stream is
// local and closes on return, so the entry does not depend on the file afterwards.
TQGM_MeshManagerEntry* LoadPart(const std::string& FileName)
{
    TFileStream s(FileName, fmOpenRead);
    std::unique_ptr<TQGM_VirtualMesh> mesh = CreateBasicMeshFromSTLStream(s, {});
    // The mesh pointer is empty after the move, so callers work through the returned entry. They
    // get it as a plain pointer and do not delete it.
    return GlobalMeshManager->AddMesh(std::move(mesh), nullptr, true);
}

} // namespace

TEST(MeshTreeSTL, PartsFromFilesSurviveTheSceneXML)
{
    formatstest::TTempFolder dir;
    ASSERT_TRUE(dir.Valid());
    WriteBox(dir.File("a.stl"), {0, 0, 0}, 1);
    WriteBox(dir.File("b.stl"), {3, 0, 0}, 2);
    TQGM_MeshTree tree;
    TQGM_MeshTreeGroup* g = tree.GetRoot()->AddGroup("Pair");
    TQGM_MeshTreeMesh* a = g->AddMesh(LoadPart(dir.File("a.stl")), "a", 0x102030, true, nullptr, nullptr);
    TQGM_MeshTreeMesh* b = g->AddMesh(LoadPart(dir.File("b.stl")), "b", 0x405060, true, nullptr, nullptr);
    // The parts are made to differ in placement, visibility, colour and name, so a loader that
    // fell back to defaults or mixed up the two would be noticed.
    a->Translate(0, 0, 4);
    b->Visible = false;
    TXMLNode node("tree");
    tree.SaveToXML(node, nullptr);
    EXPECT_FALSE(a->IsChangedSinceSave()); // saved: the matrix is the saved one
    auto back = TQGM_MeshTree::CreateFromXML(node, nullptr);
    ASSERT_EQ(back->GetRoot()->GetGroupCount(), 1);
    TQGM_MeshTreeGroup* lg = back->GetRoot()->GetGroup(0);
    ASSERT_EQ(lg->GetMeshCount(), 2);
    const TQGM_MeshTreeMesh* la = lg->GetMesh(0);
    const TQGM_MeshTreeMesh* lb = lg->GetMesh(1);
    EXPECT_EQ(lg->Name, "Pair");
    EXPECT_EQ(la->Name, "a");
    EXPECT_EQ(lb->Name, "b");
    EXPECT_EQ(la->GetColor(), 0x102030u);
    EXPECT_EQ(lb->GetColor(), 0x405060u);
    // The distance must be exactly zero: the XML has to carry the matrix without rounding.
    EXPECT_EQ(la->Matrix->DistanceTo(*a->Matrix), 0.0f);
    EXPECT_EQ(la->GetPartNumber(), a->GetPartNumber());
    EXPECT_EQ(lb->GetPartNumber(), b->GetPartNumber());
    EXPECT_TRUE(la->Visible);
    EXPECT_FALSE(lb->Visible);
    // The box of a starts at z = 0 and was moved up by 4, so the loaded part must apply its matrix
    // to the mesh to get here.
    EXPECT_FLOAT_EQ(la->BoundingBox.Min.z, 4.0f);
}

TEST(MeshTreeSTL, FivePartsGoIntoOneFile)
{
    formatstest::TTempFolder dir;
    ASSERT_TRUE(dir.Valid());
    WriteBox(dir.File("box.stl"), {0, 0, 0}, 1);
    // The factory is global state shared by every tree in the process, which is why the test puts
    // an empty one back at its end.
    SetSTLExportWriterFactory(
        [](const std::string& FileName) { return std::make_unique<TFileSTLExportWriter>(FileName); });
    TQGM_MeshTree tree;
    int32_t faces = 0;
    for (int i = 0; i < 5; ++i) {
        TQGM_MeshTreeMesh* p =
            tree.GetRoot()->AddMesh(LoadPart(dir.File("box.stl")), "P" + std::to_string(i), 1, true, nullptr, nullptr);
        // The unit boxes start at x = 0, 2, 4, 6 and 8, so a gap of 1 keeps neighbours apart.
        p->Translate(static_cast<float>(2 * i), 0, 0);
        faces += p->GetMesh()->GetFaceCount();
    }
    // Two parts are selected, yet the export below is called with false and must still write the
    // faces of all five.
    tree.GetMesh(0)->SetSelected(true);
    tree.GetMesh(4)->SetSelected(true);
    std::vector<int32_t> progress;
    tree.ExportToSTL(dir.File("all.stl"), false, [&](int32_t P, const std::string&) { progress.push_back(P); });
    // A report comes as a part begins, at i * 100 / 5, so the last value is 80 and no 100 follows.
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 20, 40, 60, 80}));
    TFileStream s(dir.File("all.stl"), fmOpenRead);
    auto mesh = CreateBasicMeshFromSTLStream(s, {});
    EXPECT_EQ(mesh->GetFaceCount(), faces);
    TOutbox box{};
    mesh->GetBoundingBox(nullptr, box);
    // The last box starts at 8 and is 1 wide, which shows that the placements were written into
    // the facets.
    EXPECT_FLOAT_EQ(box.Max.x, 9.0f);
    // With an empty factory the tree has nothing to write through and must throw.
    SetSTLExportWriterFactory({});
    EXPECT_THROW(tree.ExportToSTL(dir.File("none.stl"), false, {}), Exception);
}
