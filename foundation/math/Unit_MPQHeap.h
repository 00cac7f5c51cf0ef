#pragma once
// Element pool of rationals: every element it hands out is an initialised
// GMP rational of value 0, so callers never init or clear its elements.
// A block newly taken from the heap has all its elements initialised at once;
// disposing or clearing resets values to 0 and keeps the digits' memory for
// reuse; only the destructor clears the rationals.

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/math/Unit_GMP.h"

class TMPQHeap : public TElementHeap<TMPQ_Struct> {
public:
    explicit TMPQHeap(TGMPLibrary* Library);
    ~TMPQHeap() override;

    PMPQ_Struct NewElement() override;
    void DisposeElement(PMPQ_Struct Element) override;
    void Clear() override;

    TGMPLibrary* Library() const { return FLibrary; }

private:
    TGMPLibrary* FLibrary;
};
