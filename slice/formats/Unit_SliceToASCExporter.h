#pragma once
// The contour points of every layer of a slice file as a plain text point
// list, one "x y z" line per point (fixed point, two decimals, "." as the
// decimal separator whatever the locale), for tools that read point
// clouds. Layers are loaded with calculations applied, so derived files
// give their computed contours. A contour's last point (which closes a
// closed contour) is not written; hatches are not written.

#include <string>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_ProgressCallback.h"

class TQGS_SliceFile;

class TSliceToASCExporter : public TObject {
public:
    explicit TSliceToASCExporter(TQGS_SliceFile* ASliceFile) : SliceFile(ASliceFile) {}

    // Writes AFileName (UTF-8, used in full) through a safe file stream
    // that replaces the target only at the end: a failed export, by the
    // file layer or by a layer load, raises and leaves an existing file as
    // it was. AProgress (may be empty) gets i * 100 div n and the caption
    // of STATUS_SLICECOMMANDER_EXPORTLAYER for layer i + 1 of n before
    // each layer. AContext goes to every layer load as the calculation
    // state's second value.
    void Execute(const std::string& AFileName, const TProgressCallback& AProgress, TObject* AContext);

    TQGS_SliceFile* SliceFile; // not owned
};
