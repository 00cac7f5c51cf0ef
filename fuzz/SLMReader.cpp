// Feeds arbitrary bytes to the SLM layer file reader: opening, then every layer's
// emptiness and load. Each must either work or fail with an exception,
// never crash, hang or allocate beyond what the input holds; a layer count
// beyond the input's size is itself a fault.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "slice/formats/Unit_QGS_SLMFile.h"

#include <vector>

namespace {

// Mutations nearly always break the checksum, which would stop every input
// at the first check; so the stored value of the first checksum entry is
// made right before the reader sees the bytes (the check itself is covered
// by the inputs without such an entry and by the tests).
void FixChecksum(std::vector<uint8_t>& Bytes)
{
    TMemoryStream s;
    s.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    s.SetPosition(0);
    TLFFormatReader r(&s);
    try {
        for (;;) {
            TLFEntryHeader h;
            r.ReadEntryHeader(h);
            if (h.Id == 21) {
                if (h.Length == 4) {
                    const int64_t p = r.GetPosition();
                    const uint32_t crc = TQGS_SLMFile::ComputeChecksum(s, p);
                    for (int i = 0; i < 4; ++i) {
                        Bytes[static_cast<size_t>(p + i)] = static_cast<uint8_t>(crc >> (8 * i));
                    }
                }
                return;
            }
            r.SkipEntry(h);
        }
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20)) {
        return 0;
    }
    std::vector<uint8_t> bytes(Data, Data + Size);
    FixChecksum(bytes);
    auto* s = new TMemoryStream();
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(Size));
    s->SetPosition(0);
    std::unique_ptr<TQGS_SLMFile> f;
    try {
        f = std::make_unique<TQGS_SLMFile>(s, true, nullptr);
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
