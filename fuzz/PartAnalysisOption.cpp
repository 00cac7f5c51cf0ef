// Feeds arbitrary bytes through the element tree into the part analysis
// option's reader. One mesh of a known UUID sits in the mesh manager, so an
// input may name it and reach the stored analyses. The reader must load or
// fail with an exception, never crash; an option that loads must save and
// load again with the same analyses and mesh entries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"

namespace {

// The UUID an input names to reach the mesh.
const char* const cMeshUUID = "{0F8E1B2C-3D4A-4B5C-8D6E-7F8091A2B3C4}";

void AddKnownMesh()
{
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    TMeshNode* a = mesh->AddNodeXYZ(0, 0, 0);
    TMeshNode* b = mesh->AddNodeXYZ(1, 0, 0);
    TMeshNode* c = mesh->AddNodeXYZ(0, 1, 0);
    mesh->AddFace(mesh->AddEdge(a, b), mesh->AddEdge(b, c), mesh->AddEdge(c, a));
    const TUUID uuid = TUUID::CreateFromString(cMeshUUID);
    std::unique_ptr<TQGM_VirtualMesh> m = std::move(mesh);
    // Held for the whole run.
    GlobalMeshManager->AddMesh(std::move(m), &uuid, false)->AddRef();
}

int32_t MeshEntries(const TXMLNode& Node)
{
    const TXMLNode* c = Node.FindChild("meshcontainer", false);
    return c ? c->GetChildCount() : -1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterMeshAnalysisClasses();
    AddKnownMesh();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20)) {
        return 0;
    }
    TMemoryStream s;
    s.WriteBuffer(Data, static_cast<int64_t>(Size));
    s.SetPosition(0);
    try {
        TXMLFile doc(s, static_cast<int32_t>(Size), false);
        const TModuleOptionClass& cls = TModuleOption_PartAnalysis::OptionClass();
        std::unique_ptr<TModuleOption> option = TModuleOption::CreateFromXML(cls, *doc.Root, nullptr, nullptr, nullptr);
        auto& read = dynamic_cast<TModuleOption_PartAnalysis&>(*option);
        TXMLNode again("option");
        read.SaveToXML(again, nullptr);
        std::unique_ptr<TModuleOption> back = TModuleOption::CreateFromXML(cls, again, nullptr, nullptr, nullptr);
        auto& second = dynamic_cast<TModuleOption_PartAnalysis&>(*back);
        TXMLNode third("option");
        second.SaveToXML(third, nullptr);
        if (second.GetAnalyzer().Count() != read.GetAnalyzer().Count() || MeshEntries(third) != MeshEntries(again)) {
            __builtin_trap();
        }
        for (int32_t i = 0; i < read.GetAnalyzer().Count(); ++i) {
            if (read.GetAnalyzer().GetAnalysis(i)->GetTypeID() != second.GetAnalyzer().GetAnalysis(i)->GetTypeID()) {
                __builtin_trap();
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
