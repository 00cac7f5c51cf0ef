// Feeds arbitrary bytes to the two slice readers of project content: the
// text form of a slice position and the member list of grouped files as
// XML. Both must either read or fail with an exception, never crash; a
// position that reads writes and reads back to the same text, and a list
// that reads saves and loads again to the same members.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_SliceFileList.h"
#include "slice/model/Unit_QGS_SliceManager.h"

namespace {

// A member file of two layers that reads nothing from its stream.
class TFuzzSliceFile : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return 31999; }
    using TQGS_SliceFile::TQGS_SliceFile;
    int32_t GetLayerCount() override { return 2; }
    void GetOutbox(TOutbox& Box) override { Box = TOutbox{{0, 0, 0, 0}, {1, 1, 0.2f, 0}}; }
    void LoadLayer(int32_t, TQGS_Slice&, bool, const TQGS_Position*, TQGS_CalculationState*) override {}
    float GetLayerZ(int32_t AIndex) override { return 0.1f * static_cast<float>(AIndex + 1); }
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
};

// Members under the UUIDs 00..01 and 00..02, open for the whole run.
TQGS_SliceManager& Members()
{
    static TQGS_SliceManager* m = [] {
        GlobalSliceFileClassRegistrator().RegisterClass(QGS_SliceFileClassOf<TFuzzSliceFile>("TFuzzSliceFile"));
        auto* r = new TQGS_SliceManager();
        for (const char* u : {"00000000000000000000000000000001", "00000000000000000000000000000002"}) {
            r->OpenSliceFile(new TMemoryStream(), TFuzzSliceFile::ClassTypeNumber(), TUUID::CreateFromString(u), true)
                ->AddRef();
        }
        return r;
    }();
    return *m;
}

bool Finite(const TQGS_Position& P)
{
    for (float v : {P.Offset.x, P.Offset.y, P.Angle, P.Scale, P.ZOffset, P.ZScale}) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20)) {
        return 0;
    }
    TQGS_SliceManager& manager = Members();
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    try {
        TQGS_Position p;
        p.LoadFromString(text);
        if (Finite(p)) {
            TQGS_Position q;
            q.LoadFromString(p.SaveToString());
            if (q.SaveToString() != p.SaveToString()) {
                __builtin_trap();
            }
        }
    } catch (const Exception&) {
    }

    TMemoryStream s;
    s.WriteBuffer(Data, static_cast<int64_t>(Size));
    s.SetPosition(0);
    try {
        TXMLFile doc(s, static_cast<int32_t>(Size), false);
        TQGS_SliceFileList list;
        list.LoadFromXML(*doc.Root, manager);
        TXMLNode again("root");
        list.SaveToXML(again);
        TQGS_SliceFileList back;
        back.LoadFromXML(again, manager);
        if (back.GetCount() != list.GetCount()) {
            __builtin_trap();
        }
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            if (back.GetEntry(i)->GetManagerEntry() != list.GetEntry(i)->GetManagerEntry() ||
                back.GetEntry(i)->Name != list.GetEntry(i)->Name) {
                __builtin_trap();
            }
        }
    } catch (const Exception&) {
    }
    // The lists let go of their references; the members stay open.
    if (manager.GetCount() != 2) {
        __builtin_trap();
    }
    return 0;
}
