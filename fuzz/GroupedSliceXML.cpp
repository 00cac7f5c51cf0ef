// Arbitrary bytes as the stored XML of a grouped slice file, reopened
// through the slice manager by type number: open, then every layer. Two
// members stay open under fixed UUIDs for the whole run.
#include <cstddef>
#include <cstdint>

#include "foundation/containers/Unit_Exception.h"
#include "slice/model/Unit_QGS_SliceFile_Grouped.h"
#include "slice/model/Unit_QGS_SliceManager.h"

namespace {

// Three layers, one square each, read from no stream.
class TFuzzMember : public TQGS_SliceFile {
public:
    // One number serves the registration, both opens in Manager and GetTypeNumber, so the three
    // cannot drift apart.
    static int32_t ClassTypeNumber() { return 31998; }
    using TQGS_SliceFile::TQGS_SliceFile;
    int32_t GetLayerCount() override { return 3; }
    void GetOutbox(TOutbox& Box) override { Box = TOutbox{{0, 0, 0.1f, 0}, {1, 1, 0.3f, 0}}; }
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool, const TQGS_Position* APosition,
                   TQGS_CalculationState*) override
    {
        // An index outside 0 to 2 leaves the slice untouched and raises nothing.
        if (AIndex < 0 || AIndex >= 3) return;
        PQGS_SliceContour c = ASlice.AddContour();
        ASlice.AddContourPoint(c, APosition, 0, 0);
        ASlice.AddContourPoint(c, APosition, 1, 0);
        ASlice.AddContourPoint(c, APosition, 1, 1);
    }
    // Indexes 0 to 2 give 0.1, 0.2 and 0.3, the z range GetOutbox reports. There is no range
    // check: -1 gives 0.
    float GetLayerZ(int32_t AIndex) override { return 0.1f * static_cast<float>(AIndex + 1); }
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
};

TQGS_SliceManager& Manager()
{
    // The static initialiser runs once, at the first input that passes the size limit. The class
    // is registered before the loop because the opens ask for it by type number.
    static TQGS_SliceManager& m = [&]() -> TQGS_SliceManager& {
        GlobalSliceFileClassRegistrator().RegisterClass(QGS_SliceFileClassOf<TFuzzMember>("TFuzzMember"));
        TQGS_SliceManager& g = GlobalSliceManager();
        for (const char* u : {"00000000000000000000000000000001", "00000000000000000000000000000002"}) {
            // This reference is never given back, so both members outlast every input and the
            // count check can rely on them.
            g.OpenSliceFile(new TMemoryStream(), TFuzzMember::ClassTypeNumber(), TUUID::CreateFromString(u), true)
                ->AddRef();
        }
        return g;
    }();
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 16)) {
        return 0;
    }
    TQGS_SliceManager& m = Manager();
    auto* s = new TMemoryStream();
    s->WriteBuffer(Data, static_cast<int64_t>(Size));
    TQGS_SliceManagerEntry* e = nullptr;
    // A refused document leaves e null and still reaches the count check, so a failed open must
    // not leave an entry behind.
    try {
        e = m.OpenSliceFile(s, SLICEFILE_TYPE_GROUPED, TUUID::CreateNew(), true);
    } catch (const Exception&) {
    }
    if (e != nullptr) {
        TQGS_SliceFile* f = e->GetSliceFile();
        const int32_t n = f->GetLayerCount();
        // Runs one index past either end: with n = 3 it asks for -1, 0, 1, 2 and 3. No try
        // surrounds the loop, so an exception from a layer ends the run.
        for (int32_t i = -1; i <= n; ++i) {
            TQGS_Slice slice;
            f->LoadLayer(i, slice, true, nullptr, nullptr);
            f->IsLayerEmpty(i);
        }
        m.RemoveEntry(e);
    }
    // Only the two members may remain: 3 would mean the input's entry stayed, 1 that a member was
    // lost with it.
    if (m.GetCount() != 2) {
        __builtin_trap();
    }
    return 0;
}
