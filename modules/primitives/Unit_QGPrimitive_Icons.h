#pragma once
// The primitives' own icons, drawn on first use and registered with the
// resource loader as PNG resources: "qgprimitive_<shape>" at 32 pixels and
// "qgprimitive_<shape>_s" at 16 for every shape of the registry, and the
// row icons "option_text" and "option_length" (the palette and general row
// icons are the program's built-in ones).

#include <string>
#include <vector>

// The icon names of the shapes, in registry order (without "_s").
const std::vector<std::string>& PrimitiveIconNames();
// Draws and registers them (and the built-in icons) once; later calls do
// nothing.
void RegisterPrimitiveIcons();
