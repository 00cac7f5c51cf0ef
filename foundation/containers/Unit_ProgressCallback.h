#pragma once
// The one progress signature of the system: a percentage from 0 to 100 and a
// caption (empty keeps the previous caption). An empty function means that no
// callback is set.

#include <cstdint>
#include <functional>
#include <string>

using TProgressCallback = std::function<void(int32_t Percentage, const std::string& Caption)>;
