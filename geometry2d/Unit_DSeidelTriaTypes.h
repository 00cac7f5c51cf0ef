#pragma once
// Records of the floating-point trapezoidation.

#include "geometry2d/Unit_DGraphTypes.h"
#include "geometry2d/Unit_SeidelTriaTypes.h"

using TDSTriaNode = TSTriaNodeRecord<double>;
using PDSTriaNode = TDSTriaNode*;
using TDSTriaTrap = TSTriaTrapRecord<double>;
using PDSTriaTrap = TDSTriaTrap*;
