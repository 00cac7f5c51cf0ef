#include "mesh/formats/Unit_OpenCascade.h"

#include "foundation/containers/Unit_UniCode.h"

std::string TOpenCascadeLibrary::LibraryPath(const std::string& FileName)
{
    const std::string Folder = GetApplicationPath();
    // Without a folder the bare name would be searched along the loader's
    // path.
    if (Folder.empty() || Folder.back() != '/')
        return "";
    const size_t Slash = FileName.rfind('/');
    const std::string Bare = Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
    if (Bare.empty())
        return "";
    return Folder + Bare;
}

namespace {

// The base loads by the name it is given: hand it the absolute path, and
// keep the registered name for the error text.
std::string PathToLoad(const std::string& FileName)
{
    const std::string Path = TOpenCascadeLibrary::LibraryPath(FileName);
    if (Path.empty())
        throw Exception("could not load so file: " + FileName);
    return Path;
}

} // namespace

TOpenCascadeLibrary::TOpenCascadeLibrary(const std::string& FileName)
    : TDynamicLibraryWrapper(PathToLoad(FileName))
{
    Bind(quarvix_occ_loadiges, "quarvix_occ_loadiges");
    Bind(quarvix_occ_loadstep, "quarvix_occ_loadstep");
    Bind(quarvix_occ_free, "quarvix_occ_free");
    Bind(quarvix_occ_gettrianglecount, "quarvix_occ_gettrianglecount");
    Bind(quarvix_occ_gettriangledata, "quarvix_occ_gettriangledata");
}

int32_t TOpenCascadeLibrary::GetLibraryClassID() { return 8; }

bool TOpenCascadeLibrary::IsAvailable(const std::string& FileName)
{
    const std::string Path = LibraryPath(FileName);
    return !Path.empty() && UniCodeFileExists(Path);
}

namespace {

struct TRegistration {
    TRegistration() { RegisterDynamicLibraryClass<TOpenCascadeLibrary>(TOpenCascadeLibrary::LibraryFileName); }
} Registration;

} // namespace
