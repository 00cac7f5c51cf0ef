/*
 * Attaches the hash info to a mesh surface entry as soon as it is constructed.
 */
#include "project/Unit_KestProject_MeshSurface.h"

TKestProjectFile_MeshSurface::TKestProjectFile_MeshSurface(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry)
    : TKestProjectFile(AProject, AEntry)
{
    ReadInfoOf(std::make_unique<TKestProjectDataHandlerEntryInfo_MeshSurface>());
}
