#pragma once
// The common walk of the slice reader fuzz targets: open, then every layer
// load and emptiness query; the readers may raise, never crash.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "slice/model/Unit_QGS_SliceFile.h"

template <typename F>
void FuzzSliceFile(const uint8_t* Data, size_t Size, F&& Open)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(Data, static_cast<int64_t>(Size));
    s->SetPosition(0);
    std::unique_ptr<TQGS_SliceFile> f;
    try {
        f = Open(s.release());
    } catch (const Exception&) {
        return;
    }
    const int32_t n = f->GetLayerCount();
    for (int32_t i = -1; i <= n; ++i) {
        try {
            TQGS_Slice slice;
            f->LoadLayer(i, slice, true, nullptr, nullptr);
            f->IsLayerEmpty(i);
        } catch (const Exception&) {
        }
    }
    TOutbox b;
    f->GetOutbox(b);
}
