// Feeds arbitrary bytes to the scene reader and to the import list reader:
// both must either load or fail with an exception, never crash, and a scene
// that loads must save and load again to the same parts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_FileImportList.h"
#include "mesh/model/Unit_QGM_MeshTree.h"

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
        std::unique_ptr<TQGM_MeshTree> tree = TQGM_MeshTree::CreateFromXML(*doc.Root, nullptr);
        TXMLNode again("tree");
        tree->SaveToXML(again, nullptr);
        std::unique_ptr<TQGM_MeshTree> back = TQGM_MeshTree::CreateFromXML(again, nullptr);
        if (back->GetMeshCount() != tree->GetMeshCount()) {
            __builtin_trap();
        }
    } catch (const Exception&) {
    }
    static const std::string name = "/tmp/qv_fuzz_importlist_" + std::to_string(::getpid()) + ".xml";
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(Data, 1, Size, f);
        std::fclose(f);
        try {
            TFileImportList list;
            list.LoadFromXMLFile(name);
        } catch (const Exception&) {
        }
        std::remove(name.c_str());
    }
    return 0;
}
