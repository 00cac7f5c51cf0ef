#include "geometry2d/Unit_SeidelTriaTypes.h"

#include <random>

int32_t SeidelTriaRandom(int32_t N)
{
    // One generator per thread: triangulations run on calculation threads
    // and the main thread at once.
    thread_local std::mt19937 Generator(5489u);
    std::uniform_int_distribution<int32_t> Draw(0, N - 1);
    return Draw(Generator);
}
