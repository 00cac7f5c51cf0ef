/*
 * Keeps one shared set of slicing hooks, built on first call.
 */
#include "modules/default/Unit_DefaultSlicing.h"

TDefaultSlicingCommands& DefaultSlicingCommands()
{
    static TDefaultSlicingCommands Commands;
    return Commands;
}
