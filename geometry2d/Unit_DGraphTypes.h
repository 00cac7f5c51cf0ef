#pragma once
// Records of the floating-point graph container.

#include "geometry2d/Unit_GraphTypes.h"

using TDGraphCoord = double;
using TDGraphPoint = TGraphPointRecord<double>;
using PDGraphPoint = TDGraphPoint*;
using TDGraphLine = TGraphLineRecord<double>;
using PDGraphLine = TDGraphLine*;
using TDGraphLineData = TGraphLineDataRecord<double>;
using PDGraphLineData = TDGraphLineData*;
using TDGraphTriangle = TGraphTriangleRecord<double>;
using PDGraphTriangle = TDGraphTriangle*;
using TDGraphPointSlot = TGraphSlot<TDGraphPoint>;
using TDGraphLineSlot = TGraphSlot<TDGraphLine>;
