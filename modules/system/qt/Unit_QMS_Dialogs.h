#pragma once
// The dialogs moved to app/services/qt so that the export forms of the mesh
// formats can ask, report errors and show progress; this header keeps the
// module system's callers as they were.

#include "app/services/qt/Unit_QMS_Dialogs.h"
