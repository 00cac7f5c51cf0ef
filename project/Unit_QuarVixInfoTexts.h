#pragma once
// The information texts of the program, built in per edition and language
// as resources of type "TXT" named "quarvixinfo_<edition>_<language>".

// Registers them with the resource loader (once; later calls do nothing).
void RegisterQuarVixInfoTexts();
