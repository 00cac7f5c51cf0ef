// Feeds arbitrary bytes to the add-to-scene list reader and to the name
// rules that turn a remote part name into a part name and a file extension.
// Nothing is downloaded.
#include <cstddef>
#include <cstdint>

#include "foundation/containers/Unit_Stream.h"
#include "project/Unit_AddToSceneList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20))
        return 0;
    TMemoryStream M;
    M.WriteBuffer(Data, static_cast<int64_t>(Size));
    M.SetPosition(0);
    try {
        for (const TAddToSceneItem& I : ReadAddToSceneList(M, static_cast<int32_t>(Size))) {
            (void)AddToScenePartName(I.Name);
            const std::string Ext = AddToSceneFileExtension(I.Name);
            if (Ext.find('/') != std::string::npos || Ext.size() > 9)
                __builtin_trap();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
