// Feeds arbitrary bytes as XML to the project-file readers of the scenes:
// the set of scenes (one "tree" child each), the older project form (a part
// list and a saved view) and the module options of a part, with an option
// type registered. Two boxes are in the mesh manager, so a part that names
// one of their digests or UUIDs is built. The first byte chooses the
// reader. Besides not crashing and failing only with exceptions: the
// default scene is current after every scene load, and what loads saves
// and loads again to the same scenes, parts and options.
//
// Run with QV_FUZZ_SEED_DIR set, it first writes seeds of these forms,
// saved from a scene of both boxes, into that folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_Slide.h"

namespace {

void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

TQGM_MeshManagerEntry* AddBox(float X0, float Size)
{
    const float C[8][3] = {{X0, 0, 0},        {X0 + Size, 0, 0},        {X0, Size, 0},        {X0 + Size, Size, 0},
                           {X0, 0, Size},     {X0 + Size, 0, Size},     {X0, Size, Size},     {X0 + Size, Size, Size}};
    const int T[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                          {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    TSTLFacetRecord F[12];
    for (int i = 0; i < 12; ++i) {
        F[i].Vertex1 = {C[T[i][0]][0], C[T[i][0]][1], C[T[i][0]][2]};
        F[i].Vertex2 = {C[T[i][1]][0], C[T[i][1]][1], C[T[i][1]][2]};
        F[i].Vertex3 = {C[T[i][2]][0], C[T[i][2]][1], C[T[i][2]][2]};
    }
    TQGM_MeshManagerEntry* E =
        GlobalMeshManager->AddMesh(TQGM_BasicMesh::CreateFromSTLFacets(F, 12, 1, {}), nullptr, true);
    E->AddRef(); // kept for the whole run
    return E;
}

// An option type as a part module registers one.
const TModuleOptionClass& OptionClass()
{
    static const TModuleOptionClass* Class = [] {
        auto* C = new TModuleOptionClass;
        C->TypeID = MODULEOPTION_TYPE_PARTANALYSIS;
        C->Name = "analysis";
        C->AllowsMultipleInstances = true;
        C->Create = [C](const TModuleOptionMeshContainer& Container, TModuleOptionHandler* Owner) {
            return std::make_unique<TModuleOption>(*C, Container, Owner);
        };
        GlobalModuleOptionRegistrator().RegisterOptionClass(*C);
        return C;
    }();
    return *Class;
}

std::unique_ptr<TXMLFile> Parse(const uint8_t* Data, size_t Size)
{
    TMemoryStream S;
    S.WriteBuffer(Data, static_cast<int64_t>(Size));
    S.SetPosition(0);
    return std::make_unique<TXMLFile>(S, static_cast<int32_t>(Size), false);
}

int32_t PartCount(const TQGM_MeshTreeHandler& H)
{
    int32_t N = 0;
    for (int32_t i = 0; i < H.GetTreeCount(); ++i)
        N += H.GetTreeByIndex(i)->GetMeshCount();
    return N;
}

void Scenes(const TXMLNode& Root)
{
    TQGM_MeshTreeHandler H;
    try {
        H.LoadFromXML(Root, nullptr);
    } catch (const Exception&) {
    }
    Check(H.GetCurrentTree() != nullptr);
    TXMLNode Saved("scenes");
    H.SaveToXML(Saved, nullptr);
    TQGM_MeshTreeHandler Again;
    Again.LoadFromXML(Saved, nullptr);
    Check(Again.GetTreeCount() == H.GetTreeCount());
    Check(PartCount(Again) == PartCount(H));
}

void OlderProject(const TXMLNode& Root)
{
    static const TXMLNode Empty("none");
    const TXMLNode* Parts = Root.FindChild("parts", false);
    const TXMLNode* View = Root.FindChild("savedview", false);
    TQGM_MeshTreeHandler H;
    try {
        H.LoadFromProjectXML(Parts != nullptr ? *Parts : Empty, View != nullptr ? *View : Empty, nullptr);
    } catch (const Exception&) {
    }
    Check(H.GetCurrentTree() != nullptr);
}

void Options(const TXMLNode& Root)
{
    TModuleOptionHandler H;
    try {
        H.LoadFromXML(Root, nullptr, nullptr);
    } catch (const Exception&) {
        return;
    }
    TXMLNode Saved("moduleoptions");
    H.SaveToXML(Saved, nullptr);
    TModuleOptionHandler Again;
    Again.LoadFromXML(Saved, nullptr, nullptr);
    Check(Again.GetOptionCount() == H.GetOptionCount());
    Check(Again.GetUUID().IsEqual(H.GetUUID()));
    for (int32_t i = 0; i < H.GetOptionCount(); ++i)
        Check(Again.GetOption(i)->GetMeshContainer().GetCount() == H.GetOption(i)->GetMeshContainer().GetCount());
}

void WriteSeed(const std::string& Folder, const std::string& Name, char Mode, const TXMLNode& Node)
{
    TMemoryStream S;
    Node.SaveToStream(S);
    if (FILE* F = std::fopen((Folder + "/" + Name).c_str(), "wb")) {
        std::fputc(Mode, F);
        std::fwrite(S.Memory(), 1, static_cast<size_t>(S.GetSize()), F);
        std::fclose(F);
    }
}

void WriteSeeds(const std::string& Folder, TQGM_MeshManagerEntry* A, TQGM_MeshManagerEntry* B)
{
    TQGM_MeshTreeHandler H;
    TQGM_MeshTree* T = H.GetCurrentTree();
    TQGM_MeshTreeMesh* P = T->GetRoot()->AddMesh(A, "Housing", 0x00FF00, false, nullptr, nullptr);
    TQGM_MeshTreeGroup* G = T->GetRoot()->AddGroup("Group");
    G->AddMesh(B, "Cover", 0x0000FF, false, nullptr, nullptr);
    T->AddModuleOptionForAllParts(OptionClass());
    P->GetModuleOptions().AddOption(OptionClass(), TModuleOptionMeshContainer());
    TXMLNode Scenes("scenes");
    H.SaveToXML(Scenes, nullptr);
    WriteSeed(Folder, "scenes.xml", '0', Scenes);
    TXMLNode Options("moduleoptions");
    P->GetModuleOptions().SaveToXML(Options, nullptr);
    WriteSeed(Folder, "options.xml", '2', Options);

    TXMLNode Project("project");
    TXMLNode* Parts = Project.AddChild("parts");
    int32_t Id = 7;
    for (TQGM_MeshManagerEntry* E : {A, B}) {
        TXMLNode* Part = Parts->AddChild("part");
        std::string Hex;
        for (uint8_t V : E->GetHash()) {
            static const char* Digits = "0123456789ABCDEF";
            Hex += Digits[V >> 4];
            Hex += Digits[V & 15];
        }
        Part->SetValue("hash", Hex, true);
        Part->SetValue("name", "Part", true);
        Part->SetIntValue("id", Id++);
    }
    TSlide View;
    View.AddPart(B->GetHash(), 8, *TMMatrix::CreateTranslationXYZ(0, 0, 2), 0x00FF0000, true, true);
    View.SaveToXML(*Project.AddChild("savedview"));
    WriteSeed(Folder, "project.xml", '1', Project);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    TQGM_MeshManagerEntry* A = AddBox(0, 1);
    TQGM_MeshManagerEntry* B = AddBox(3, 1.5f);
    OptionClass();
    if (const char* Folder = std::getenv("QV_FUZZ_SEED_DIR"))
        WriteSeeds(Folder, A, B);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    std::unique_ptr<TXMLFile> Doc;
    try {
        Doc = Parse(Data + 1, Size - 1);
    } catch (const Exception&) {
        return 0;
    }
    switch (Data[0] % 3) {
    case 0:
        Scenes(*Doc->Root);
        break;
    case 1:
        OlderProject(*Doc->Root);
        break;
    default:
        Options(*Doc->Root);
        break;
    }
    return 0;
}
