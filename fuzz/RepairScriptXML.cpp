// Feeds arbitrary bytes through the element tree into the repair script
// reader, the way a ".repair" file from elsewhere reaches it. The reader
// must load or fail with an exception, never crash; a script that loads
// must save and load again with the same actions and options.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/repair/module/Unit_RepairAction.h"
#include "mesh/repair/module/Unit_RepairActionList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterRepairActionClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20))
        return 0;
    TMemoryStream s;
    s.WriteBuffer(Data, static_cast<int64_t>(Size));
    s.SetPosition(0);
    try {
        TXMLFile doc(s, static_cast<int32_t>(Size), false);
        TRepairActionList read;
        read.FileName = "fuzz.repair";
        read.LoadFromXML(*doc.Root);
        TXMLNode again("repairlist");
        read.SaveToXML(again);
        TRepairActionList back;
        back.FileName = "fuzz.repair";
        back.LoadFromXML(again);
        if (back.Count() != read.Count() || back.Name != read.Name)
            __builtin_trap();
        for (int32_t i = 0; i < read.Count(); ++i) {
            const TRepairAction* a = read.GetAction(i);
            const TRepairAction* b = back.GetAction(i);
            if (a->GetActionID() != b->GetActionID() || a->OptionCount() != b->OptionCount() || a->Index != i ||
                a->Owner != &read)
                __builtin_trap();
            for (int32_t k = 0; k < a->OptionCount(); ++k)
                if (a->GetOption(k)->ID != b->GetOption(k)->ID)
                    __builtin_trap();
        }
    } catch (const Exception&) {
    }
    return 0;
}
