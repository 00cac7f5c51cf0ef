#pragma once
// Slice files for the tests of the slice tree and its display: USF stacks
// of squares (holes optional) written through the USF writer, entered in a
// private slice manager.

#include <memory>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_USFFile.h"

namespace slicetreetest {

// A counter-clockwise square with its closing point repeated.
inline void AddSquare(TQGS_Slice& S, float X0, float Y0, float Side, bool Clockwise = false)
{
    PQGS_SliceContour c = S.AddContour();
    const float x1 = X0 + Side, y1 = Y0 + Side;
    if (Clockwise) {
        for (auto [x, y] : {std::pair{X0, Y0}, {X0, y1}, {x1, y1}, {x1, Y0}, {X0, Y0}})
            S.AddContourPoint(c, nullptr, x, y);
    } else {
        for (auto [x, y] : {std::pair{X0, Y0}, {x1, Y0}, {x1, y1}, {X0, y1}, {X0, Y0}})
            S.AddContourPoint(c, nullptr, x, y);
    }
}

// Layers of one square of Side at (X0, Y0), Step apart from FirstZ, in
// micrometre units.
inline std::unique_ptr<TQGS_USFFile> SquareStack(int32_t Layers, float Side, float FirstZ = 0.1f, float Step = 0.1f,
                                                 float X0 = 0.0f, float Y0 = 0.0f)
{
    auto stream = std::make_unique<TMemoryStream>();
    {
        TQGS_SliceExporter_USF w(stream.get(), false, Layers, 0.001f);
        TQGS_Slice s;
        AddSquare(s, X0, Y0, Side);
        for (int32_t i = 0; i < Layers; ++i) {
            w.BeginLayer(FirstZ + Step * static_cast<float>(i));
            w.WriteSlice(s);
            w.NextLayer();
        }
        w.FinishExport(nullptr);
    }
    stream->SetPosition(0);
    return std::make_unique<TQGS_USFFile>(stream.release(), true, nullptr);
}

} // namespace slicetreetest
