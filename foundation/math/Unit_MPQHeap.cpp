/*
 * Keeps GMP rationals initialised for as long as their block exists, on top of the element pool
 * that manages the blocks. Loops therefore cover whole blocks, not just the elements in use.
 */
#include "foundation/math/Unit_MPQHeap.h"

TMPQHeap::TMPQHeap(TGMPLibrary* Library) : TElementHeap(256, 32, 85), FLibrary(Library) {}

TMPQHeap::~TMPQHeap()
{
    for (int32_t b = 0; b < FBlockCount; ++b) {
        const TMemoryBlock& Block = FBlocks[static_cast<size_t>(b)];
        for (int32_t i = 0; i < Block.Count; ++i)
            FLibrary->MPQ_clear(&Block.Elements[i]);
    }
}

PMPQ_Struct TMPQHeap::NewElement()
{
    // The base class does not report a new block, so a changed block count is the sign. Missing
    // one would hand out rationals that GMP never initialised.
    const int32_t BlocksBefore = FBlockCount;
    PMPQ_Struct Element = TElementHeap::NewElement();
    if (FBlockCount != BlocksBefore) {
        // A block fresh from the heap: initialise all of it, the element
        // just handed out included.
        const TMemoryBlock& Block = FBlocks[static_cast<size_t>(FBlockCount - 1)];
        for (int32_t i = 0; i < Block.Count; ++i)
            FLibrary->MPQ_init(&Block.Elements[i]);
    }
    return Element;
}

void TMPQHeap::DisposeElement(PMPQ_Struct Element)
{
    FLibrary->MPQ_set_si(Element, 0, 1);
    TElementHeap::DisposeElement(Element);
}

void TMPQHeap::Clear()
{
    for (int32_t b = 0; b < FBlockCount; ++b) {
        const TMemoryBlock& Block = FBlocks[static_cast<size_t>(b)];
        for (int32_t i = 0; i < Block.Count; ++i)
            FLibrary->MPQ_set_si(&Block.Elements[i], 0, 1);
    }
    TElementHeap::Clear();
}
