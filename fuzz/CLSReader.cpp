// Feeds arbitrary bytes to the CLS slice file reader: opening, then every layer's
// emptiness and load. Each must either work or fail with an exception,
// never crash, hang or allocate beyond what the input holds; a layer count
// beyond the input's size is itself a fault.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "slice/formats/Unit_QGS_CLSFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20)) {
        return 0;
    }
    auto* s = new TMemoryStream();
    s->WriteBuffer(Data, static_cast<int64_t>(Size));
    s->SetPosition(0);
    std::unique_ptr<TQGS_CLSFile> f;
    try {
        f = std::make_unique<TQGS_CLSFile>(s, true, nullptr);
    } catch (const Exception&) {
        return 0;
    }
    const int32_t n = f->GetLayerCount();
    if (n < 0 || static_cast<size_t>(n) > Size + 1) {
        __builtin_trap();
    }
    TOutbox box;
    f->GetOutbox(box);
    for (int32_t i = 0; i < n; ++i) {
        try {
            f->IsLayerEmpty(i);
            f->GetLayerZ(i);
            TQGS_Slice slice;
            f->LoadLayer(i, slice, true, nullptr, nullptr);
        } catch (const Exception&) {
        }
    }
    f->GetLayerThickness();
    return 0;
}
