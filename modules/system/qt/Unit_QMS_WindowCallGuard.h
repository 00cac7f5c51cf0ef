#pragma once
// Where the window calls into a module from a Qt event handler (the view's
// mouse, wheel and keys, the module tree, the menus, toolbars and popups,
// the frames' controls), no exception may leave the handler: Qt cannot
// unwind through its event dispatch. Whatever the call raises is written to
// the warning log and shown as an error message, and the window goes on.

#include <exception>
#include <string>
#include <utility>

// Writes Message to the warning log and shows it as an error (OK).
void ReportWindowCallError(const std::string& Message);

// Runs Call; true when it returned, false when it raised (and was reported).
template <class F>
bool GuardWindowCall(F&& Call)
{
    try {
        std::forward<F>(Call)();
        return true;
    } catch (const std::exception& E) {
        ReportWindowCallError(E.what());
    } catch (...) {
        ReportWindowCallError("unknown exception");
    }
    return false;
}

// Runs Call and answers its result, or Fallback when it raised.
template <class F, class R>
R GuardWindowCall(F&& Call, R Fallback)
{
    try {
        return std::forward<F>(Call)();
    } catch (const std::exception& E) {
        ReportWindowCallError(E.what());
    } catch (...) {
        ReportWindowCallError("unknown exception");
    }
    return Fallback;
}
