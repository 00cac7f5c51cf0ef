#pragma once
// Where the packet client reports what it does.

#include <string>

#include "foundation/containers/Unit_Object.h"

class TLogger : public TObject {
public:
    virtual void Log(const std::string& Text) = 0;
};
