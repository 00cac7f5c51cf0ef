#pragma once
// Records of the exact-rational trapezoidation.

#include "geometry2d/Unit_RGraphTypes.h"
#include "geometry2d/Unit_SeidelTriaTypes.h"

using TRSTriaNode = TSTriaNodeRecord<PMPQ_Struct>;
using PRSTriaNode = TRSTriaNode*;
using TRSTriaTrap = TSTriaTrapRecord<PMPQ_Struct>;
using PRSTriaTrap = TRSTriaTrap*;
