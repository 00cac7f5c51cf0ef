// Feeds arbitrary bytes to the SLC slice file reader: opening, then every
// layer's load and emptiness. Each must either work or fail with an
// exception, never crash, hang or allocate beyond what the input holds; a
// layer count beyond the input's size is itself a fault.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "SliceFileReaders.h"
#include "slice/formats/Unit_QGS_SLCFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20)) {
        return 0;
    }
    FuzzSliceFile(Data, Size, [Size](TStream* S) {
        auto f = std::make_unique<TQGS_SLCFile>(S, true, nullptr);
        const int32_t n = f->GetLayerCount();
        if (n < 0 || static_cast<size_t>(n) > Size + 1) {
            __builtin_trap();
        }
        for (int32_t i = 0; i < n; ++i)
            f->GetLayerZ(i);
        f->GetLayerThickness();
        return std::unique_ptr<TQGS_SliceFile>(std::move(f));
    });
    return 0;
}
