/*
 * Turns a numeric error kind and an optional system error code into the text of the exception. The
 * kind picks a template from a fixed table, and the code goes in only where the template has a
 * place for it.
 */
#include "project/Unit_QGN_Exception.h"

#include <array>

#include "foundation/containers/Unit_Format.h"

namespace {

// Kind n sits at index n - 1, so 17 gives entry 16, "could not create socket (%d)". Callers throw
// bare numbers: inserting or reordering entries would change the text of existing errors.
constexpr std::array<const char*, 36> Messages = {
    "netcode parse error",
    "string length exceeds maximum!",
    "invalid string length",
    "invalid packet stream size",
    "stream length exceeds maximum!",
    "invalid stream length",
    "invalid list fieldcount",
    "invalid map fieldcount",
    "invalid field type",
    "message class already registered",
    "field id already registered",
    "field id not found",
    "invalid field cast",
    "invalid field id",
    "invalid message type",
    "received invalid message",
    "could not create socket (%d)",
    "server not found (%d)",
    "could not connect (%d)",
    "server closed connection (%d)",
    "server does not respond (%d)",
    "general server error",
    "connection lost (%d)",
    "invalid server sign",
    "invalid server version",
    "not connected",
    "packet exceeding max size",
    "Bind Failed (%d)",
    "Listen Failed (%d)",
    "invalid packet",
    "connection timed out",
    "message class handler already registered",
    "invalid message id (%d)",
    "result message differs from specification",
    "login failed",
    "entry not found",
};

} // namespace

std::string GetQGNErrorMessage(uint8_t ErrorKind, int32_t ErrorCode)
{
    // Kind 0 must be caught here too, since the subtraction below would leave the table.
    if (ErrorKind < 1 || ErrorKind > Messages.size())
        return "unknown netcode exception";
    std::string Text = Messages[ErrorKind - 1];
    if (Text.find("%d") != std::string::npos)
        return Format(Text, ErrorCode);
    return Text;
}

EQGNException::EQGNException(uint8_t AErrorKind, int32_t AErrorCode)
    : Exception(GetQGNErrorMessage(AErrorKind, AErrorCode)), ErrorKind(AErrorKind), ErrorCode(AErrorCode)
{
}
