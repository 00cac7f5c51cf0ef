#pragma once
// The slice file classes of this folder, registered by an explicit call at
// start-up (the program's module registration makes it; tests make it
// themselves): a static registration object in a static library would be
// dropped by the linker, and a project load must find every class.

// Registers the classes of this folder in the global slice file class
// registry (which registers those of slice/model on its first use). Once;
// later calls do nothing.
void RegisterSliceFormatClasses();
