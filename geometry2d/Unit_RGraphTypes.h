#pragma once
// Records of the exact-rational graph container.

#include "foundation/math/Unit_GMP.h"
#include "geometry2d/Unit_GraphTypes.h"

using TRGraphCoord = PMPQ_Struct;
using TRGraphPoint = TGraphPointRecord<PMPQ_Struct>;
using PRGraphPoint = TRGraphPoint*;
using TRGraphLine = TGraphLineRecord<PMPQ_Struct>;
using PRGraphLine = TRGraphLine*;
using TRGraphLineData = TGraphLineDataRecord<PMPQ_Struct>;
using PRGraphLineData = TRGraphLineData*;
using TRGraphTriangle = TGraphTriangleRecord<PMPQ_Struct>;
using PRGraphTriangle = TRGraphTriangle*;
using TRGraphPointSlot = TGraphSlot<TRGraphPoint>;
using TRGraphLineSlot = TGraphSlot<TRGraphLine>;
