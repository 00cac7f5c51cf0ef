/*
 * Reads a list of downloads from XML and prepares the local files for them. The list reader fills
 * in defaults for absent attributes, the name helpers derive a part name and a checked extension
 * from a name that may contain a path, and the last function creates a new temporary file under
 * such an extension. The functions share no state.
 */
#include "project/Unit_AddToSceneList.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_TempFileStream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_XmlNode.h"

std::vector<TAddToSceneItem> ReadAddToSceneList(TStream& Stream, int32_t Count)
{
    TXMLFile Document(Stream, Count, true);
    std::vector<TAddToSceneItem> Items;
    for (const auto& Child : Document.Root->Children) {
        if (Child->Name != "download")
            continue;
        TAddToSceneItem I;
        I.URL = Child->GetValue("url");
        I.Name = Child->GetValue("name");
        I.Count = Child->GetIntValueDef("count", 1);
        I.Colour = Child->GetIntValueDef("color", -1);
        const double Lod = Child->GetFloatValueDef("lod", 1.0);
        // Only the upper end is limited: 2.5 becomes 1, while 0.25 stays as it is.
        I.Lod = static_cast<float>(Lod > 1.0 ? 1.0 : Lod);
        I.Matrix = Child->GetValueDef("matrix", "");
        I.UUID = Child->GetValueDef("uuid", "");
        Items.push_back(std::move(I));
    }
    return Items;
}

namespace {

// Both slash kinds separate, whatever the platform, and a name ending in one gives an empty
// component.
std::string LastComponent(const std::string& Name)
{
    const size_t Sep = Name.find_last_of("/\\");
    return Sep == std::string::npos ? Name : Name.substr(Sep + 1);
}

} // namespace

// Cuts at the first dot, whereas the extension starts at the last: "dir/gear.v2.obj" gives the
// part name "gear" and the extension ".obj". Without a dot the whole component remains.
std::string AddToScenePartName(const std::string& Name)
{
    const std::string File = LastComponent(Name);
    return File.substr(0, File.find('.'));
}

std::string AddToSceneFileExtension(const std::string& Name)
{
    const std::string File = LastComponent(Name);
    const size_t Dot = File.rfind('.');
    if (Dot == std::string::npos)
        return "";
    const std::string Ext = File.substr(Dot + 1);
    // An ending dot or more than eight characters count as no extension.
    if (Ext.empty() || Ext.size() > 8)
        return "";
    // Plain ASCII letters and digits only, independent of the locale, so no separator or space
    // gets into a file name built from the result.
    for (unsigned char C : Ext)
        if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9')))
            return "";
    return "." + Ext;
}

// On success the caller owns the open, write-only descriptor in Handle and has to close it. The
// extension is appended as given and must bring its own dot.
std::string CreateExclusiveTempFile(const std::string& Extension, int& Handle)
{
    // A free name may be taken between the look-up and the creation; a few
    // tries get past another process doing the same.
    std::string Name;
    for (int Try = 0; Try < 100; ++Try) {
        Name = GetTempFileName() + Extension;
        // O_CREAT with O_EXCL makes the existence check and the creation one step, so an existing
        // file is never opened or overwritten.
        Handle = ::open(Utf8ToFileSystemName(Name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0600);
        if (Handle >= 0)
            return Name;
        // Other errors, such as a missing directory or no permission, would most likely recur with
        // another name, so the tries end.
        if (errno != EEXIST)
            break;
    }
    throw EFCreateError("Unable to create file \"" + Name + "\"");
}
