#pragma once
// The render model: what the scene's model tree holds and the engines draw.
// For now only the part every holder relies on: the bounding box and the
// virtual destructor through which an owning holder frees a model of any
// kind. Header only, so the containers that keep models link no drawing code.

#include "foundation/math/Unit_VectorTypes.h"

class TOGLmodel {
public:
    TOGLmodel() = default;
    virtual ~TOGLmodel() = default;
    TOGLmodel(const TOGLmodel&) = delete;
    TOGLmodel& operator=(const TOGLmodel&) = delete;

    // Bounding box of the model: minimum corner, then maximum corner.
    TOutbox Outbox{};
};
