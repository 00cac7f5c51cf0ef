#pragma once
// The text of what a call raises, for tests that compare error messages.

#include <exception>
#include <functional>
#include <string>

namespace exceptiontest {

// The message of the exception F raises; "(nothing raised)" when it
// returns normally.
inline std::string MessageOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "(nothing raised)";
}

} // namespace exceptiontest
