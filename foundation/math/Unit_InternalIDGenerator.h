#pragma once
// Process-wide integer ids by which modules, tree entries, parts and
// markings find each other within one run: 1, 2, 3, ... never twice.

#include <cstdint>

class TInternalIDGenerator {
public:
    // Answers the counter and increments it; safe from any thread.
    static int32_t NextID();
};
