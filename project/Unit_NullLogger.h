#pragma once
// A logger that discards every text.

#include "project/Unit_Logger.h"

class TNullLogger : public TLogger {
public:
    void Log(const std::string&) override {}
};
