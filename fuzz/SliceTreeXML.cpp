// Arbitrary bytes as the "slices" element of a project: parsed as XML and
// loaded into a slice tree handler, with one slice file open in the manager
// under a fixed UUID; then every view is saved, shown at a height, measured
// and picked in. The handler may raise, never crash or hang, and the file
// stays open with exactly the project's own reference afterwards.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"
#include "slice/model/Unit_QGS_USFFile.h"

namespace {

// Two layers of a 10 mm square, 0.1 mm apart.
TQGS_SliceManagerEntry* ProjectFile(TQGS_SliceManager& M)
{
    auto stream = std::make_unique<TMemoryStream>();
    {
        TQGS_SliceExporter_USF w(stream.get(), false, 2, 0.001f);
        TQGS_Slice s;
        PQGS_SliceContour c = s.AddContour();
        for (auto [x, y] : {std::pair{0.0f, 0.0f}, {10.0f, 0.0f}, {10.0f, 10.0f}, {0.0f, 10.0f}, {0.0f, 0.0f}})
            s.AddContourPoint(c, nullptr, x, y);
        for (int i = 0; i < 2; ++i) {
            w.BeginLayer(0.1f + 0.1f * static_cast<float>(i));
            w.WriteSlice(s);
            w.NextLayer();
        }
        w.FinishExport(nullptr);
    }
    return M.OpenSliceFile(stream.release(), SLICEFILE_TYPE_USF,
                           TUUID::CreateFromString("000102030405060708090A0B0C0D0E0F"), true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 16)) {
        return 0;
    }
    static TQGS_SliceManager Manager;
    static TQGS_SliceManagerEntry* Entry = [] {
        TQGS_SliceManagerEntry* e = ProjectFile(Manager);
        e->AddRef();
        return e;
    }();
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<int64_t>(Size));
    in.SetPosition(0);
    std::unique_ptr<TXMLFile> xml;
    try {
        xml = std::make_unique<TXMLFile>(in, static_cast<int32_t>(Size), false);
    } catch (const std::exception&) {
        return 0;
    }
    {
        TQGS_SliceTreeHandler handler;
        try {
            handler.LoadFromXML(*xml->Root, Manager);
        } catch (const std::exception&) {
        }
        TXMLNode saved("slices");
        handler.SaveToXML(saved);
        for (int32_t i = 0; i < handler.GetCount(); ++i) {
            TQGS_SliceTreeHandlerEntry* v = handler.GetEntry(i);
            v->Tree->RebuildLayerMap();
            try {
                v->Tree->Root->SetCurrentZ(false, false, nullptr, nullptr, v->CurrentZ);
            } catch (const std::exception&) {
            }
            v->Tree->Root->GetOutbox();
            v->Tree->Root->PickSlice(5.0f, 0.0f, 0.5f);
            if (TQGS_SliceTreeSlice* s = v->Tree->Root->GetFirstSelectedSlice()) {
                s->ComputeVolume(nullptr, nullptr);
            }
        }
    }
    if (Manager.GetCount() != 1 || Entry->GetRefCount() != 1) {
        __builtin_trap();
    }
    return 0;
}
