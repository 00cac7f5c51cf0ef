#pragma once
// The modules of the program, registered by explicit calls: a static
// registration object in a static library would be dropped by the linker.
// The main window creates the modules in this order (parents first).

// Registers every module factory and every slice file class of the program
// (once; later calls do nothing).
void RegisterProgramModules();

struct TQuarVixFormOptions;

// Fills the window's hooks into the program's later subsystems: the network
// crash-log stream, the start-up warning and the splash screen (the window
// may not use this folder itself).
void InstallProgramHooks(TQuarVixFormOptions& Options);
