#pragma once
// The application's registry of primitives: one instance of every shape, in
// the fixed order in which the primitive list shows them. The primitives
// module and the primitive list module each make their own.

#include "modules/primitives/Unit_QGPrimitive_Handler.h"

class TQGPrimitive_Handler_quarvix : public TQGPrimitive_Handler {
public:
    TQGPrimitive_Handler_quarvix();
};
