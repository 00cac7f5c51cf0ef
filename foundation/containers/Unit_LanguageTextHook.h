#pragma once
// How the widget helpers reach the language texts, which live in a later
// layer (the application services): that layer installs its look-up here
// when it starts. Main thread only, like the texts themselves.

#include <functional>
#include <string>

using TLanguageTextFunction = std::function<std::string(const std::string& Key)>;

// Installs Function (empty: none) and answers the one installed before.
TLanguageTextFunction SetLanguageTextFunction(TLanguageTextFunction Function);

// The text of Key through the installed look-up; without one, the form a
// missing text takes: "%%%%" followed by Key.
std::string LookupLanguageText(const std::string& Key);
