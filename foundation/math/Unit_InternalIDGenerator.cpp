/*
 * Hands out ids from one atomic counter; relaxed order suffices for uniqueness.
 */
#include "foundation/math/Unit_InternalIDGenerator.h"

#include <atomic>

namespace {
std::atomic<int32_t> NextIDCounter{1};
}

int32_t TInternalIDGenerator::NextID()
{
    return NextIDCounter.fetch_add(1, std::memory_order_relaxed);
}
