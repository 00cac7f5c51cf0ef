/*
 * Opens a shared library with dlopen for the lifetime of one object: the constructor resolves the
 * path and stores the handle, GetFunction looks symbols up on it, and the destructor closes it, so
 * function pointers must not be used after that.
 */
#include "mesh/formats/Unit_DynamicLibraryWrapper.h"

#include <dlfcn.h>

#include "foundation/containers/Unit_UniCode.h"

namespace {
const std::string ExecutablePathPrefix = "@executable_path";
}

std::string TDynamicLibraryWrapper::ExpandFileName(const std::string& FileName)
{
    if (FileName.compare(0, ExecutablePathPrefix.size(), ExecutablePathPrefix) != 0)
        return FileName;
    std::string Rest = FileName.substr(ExecutablePathPrefix.size());
    // The rest is appended directly to the application path, so "@executable_path/x.so"
    // contributes just "x.so".
    if (!Rest.empty() && Rest[0] == '/')
        Rest.erase(0, 1);
    return GetApplicationPath() + Rest;
}

TDynamicLibraryWrapper::TDynamicLibraryWrapper(const std::string& FileName)
{
    const std::string Path = Utf8ToFileSystemName(ExpandFileName(FileName));
    // An empty name would hand back the program itself.
    if (!Path.empty())
        Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The message carries the name as passed in, not the expanded path.
    if (Handle == nullptr)
        throw Exception("could not load so file: " + FileName);
}

TDynamicLibraryWrapper::~TDynamicLibraryWrapper()
{
    if (Handle != nullptr)
        dlclose(Handle);
}

bool TDynamicLibraryWrapper::IsAvailable(const std::string& FileName)
{
    (void)FileName;
    return true;
}

void* TDynamicLibraryWrapper::GetFunction(const std::string& Name, bool Required)
{
    void* P = Handle != nullptr ? dlsym(Handle, Name.c_str()) : nullptr;
    if (P == nullptr && Required)
        throw Exception("could not find function " + Name);
    return P;
}
