#pragma once
// One open key of the registry-style settings store, as the named folder and
// colour tables read and write it. The store itself (keys by backslash path,
// the settings file) lives with the application services; the tables only
// see the key their owner opened for them, through this interface.
//
// Value names are matched without regard to the case of ASCII letters.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"

// Failures of the store: a missing value, a value of another type, a key
// that is not open or is read-only, a settings file that cannot be written.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class IRegistryKey {
public:
    virtual ~IRegistryKey() = default;

    // The names of the key's values, in the order the key keeps them.
    virtual void GetValueNames(std::vector<std::string>& Names) = 0;
    virtual bool ValueExists(const std::string& Name) = 0;
    // Raise ERegistryException when the value is missing or of another type.
    virtual std::string ReadString(const std::string& Name) = 0;
    virtual int32_t ReadInteger(const std::string& Name) = 0;
    // Create the value or replace it (and its type).
    virtual void WriteString(const std::string& Name, const std::string& Value) = 0;
    virtual void WriteInteger(const std::string& Name, int32_t Value) = 0;
};
