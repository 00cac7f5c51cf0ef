#pragma once
// The repair module's own icons, drawn like the program's built-in ones so
// no picture file has to ship: the tools, the selection and repair commands
// and the popup entries of the repair view.
#include <string>
#include <vector>

// Every icon name the repair module's menus, popups and bars use, with the
// orientation, zoom, apply, remove and rectangle-selection icons, in the
// order the module registers them.
const std::vector<std::string>& MeshRepairIconNames();
// Draws and registers the icons (16 and 24 pixels, as "name" and
// "name_24") that no built-in drawing provides; runs once.
void RegisterMeshRepairIcons();
