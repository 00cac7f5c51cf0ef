#pragma once
// The one error of the packet format and the packet client: a numeric kind
// (1..36) with its fixed English message and, for socket failures, the C
// library's error number, which the messages with "%d" carry.

#include <cstdint>
#include <string>

#include "foundation/containers/Unit_Exception.h"

class EQGNException : public Exception {
public:
    explicit EQGNException(uint8_t AErrorKind, int32_t AErrorCode = 0);

    uint8_t GetErrorKind() const { return ErrorKind; }
    int32_t GetErrorCode() const { return ErrorCode; }

private:
    uint8_t ErrorKind;
    int32_t ErrorCode;
};

// The message of the kind with the code put in where the text has "%d";
// "unknown netcode exception" for a kind outside 1..36.
std::string GetQGNErrorMessage(uint8_t ErrorKind, int32_t ErrorCode);
