#pragma once
// The object the "getglobalgmplibrary" event answers: it owns the shared
// multiple-precision library. Headless, so the exact cutters of the
// default module can take the library from the event without the window.

#include <memory>
#include <utility>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_GMP.h"

class TGMPLibraryObject : public TObject {
public:
    explicit TGMPLibraryObject(std::unique_ptr<TGMPLibrary> ALibrary) : Library(std::move(ALibrary)) {}
    ~TGMPLibraryObject() override = default;
    TGMPLibrary* GetLibrary() const { return Library.get(); }

private:
    std::unique_ptr<TGMPLibrary> Library;
};
