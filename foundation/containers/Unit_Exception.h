#pragma once
// The one exception base of the system. Every error the core raises is an
// Exception (or a named subclass) whose message is a fixed English text;
// texts for the user come from the language texts instead.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Msg) : std::runtime_error(Msg) {}
    const std::string Message() const { return what(); }
};

// Raised by the checked stream operations (ReadBuffer, WriteBuffer, CopyFrom)
// when the stream delivers or accepts fewer bytes than asked for.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// Index and range errors of the containers ("invalid array index", ...).
class EListError : public Exception {
public:
    using Exception::Exception;
};

// A number text that does not convert, or a format whose placeholders do not
// match its arguments.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

// Integer arithmetic that checks for overflow raises this instead of giving a
// wrapped (and so wrong-signed) result.
class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
};
