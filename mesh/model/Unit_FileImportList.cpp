/*
 * Holds the entries of an import queue and fills them from file names, from copies of other
 * entries or from an XML list file. A new entry derives its upper-case extension from the file
 * name and starts with a matrix of its own. The list owns its entries and hands out plain
 * pointers, through which callers set the remaining fields and the handled mark.
 */
#include "mesh/model/Unit_FileImportList.h"

#include <limits>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_XmlNode.h"

namespace {

// The part after the folder: everything behind the last separator.
std::string BaseName(const std::string& Path)
{
    // Only '/' separates folders; a path that ends in one gives an empty name.
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

} // namespace

TFileImportEntry::TFileImportEntry(const std::string& AFileName)
    : FileName(AFileName), Matrix(TMMatrix::Create())
{
    // The point is searched in the base name only, so "dir.v2/part" has no extension, while
    // "part.tar.gz" gets ".GZ".
    const std::string base = BaseName(AFileName);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) {
        Extension = UpperCaseASCII(base.substr(dot));
    }
}

std::unique_ptr<TFileImportEntry> TFileImportEntry::CreateCopy(const TFileImportEntry& Entry)
{
    auto copy = std::make_unique<TFileImportEntry>(Entry.FileName);
    copy->AlternativeFileName = Entry.AlternativeFileName;
    copy->Name = Entry.Name;
    // Replaces what the constructor derived, since the source's extension may have been changed
    // since.
    copy->Extension = Entry.Extension;
    copy->Count = Entry.Count;
    copy->Scaling = Entry.Scaling;
    copy->LodFactor = Entry.LodFactor;
    copy->Colour = Entry.Colour;
    // Copies the contents into the copy's own matrix, so later changes to one entry don't move the
    // other.
    copy->Matrix->Assign(*Entry.Matrix);
    return copy;
}

std::string TFileImportEntry::GetFileName() const
{
    // Extension is not affected by the alternative name; it still comes from FileName.
    return AlternativeFileName.empty() ? FileName : AlternativeFileName;
}

void TFileImportEntry::SetNameFromFileName(const std::string& AFileName)
{
    const std::string base = BaseName(AFileName);
    const size_t dot = base.find_last_of('.');
    // "part.v2.stl" gives "part.v2", and ".stl" gives an empty name.
    Name = dot == std::string::npos ? base : base.substr(0, dot);
}

void TFileImportEntry::SetUUIDFromString(const std::string& Text)
{
    // An existing object is reused, so a pointer obtained earlier from GetUUID stays valid and
    // shows the new value.
    if (!UUID) {
        UUID = std::make_unique<TUUID>();
    }
    UUID->SetAsString(Text);
}

const TUUID* TFileImportEntry::GetUUID() const
{
    // Tested at each call: raising Count hides the UUID without deleting it, and setting it back
    // to 1 shows it again.
    return Count == 1 ? UUID.get() : nullptr;
}

std::unique_ptr<TFileImportList> TFileImportList::CreateFromFileNames(const std::vector<std::string>& FileNames)
{
    auto list = std::make_unique<TFileImportList>();
    // Keeps the given order, and a name listed twice gives two entries.
    for (const std::string& name : FileNames) {
        list->AddFile(name);
    }
    return list;
}

TFileImportEntry* TFileImportList::GetEntry(int32_t Index) const
{
    if (Index < 0 || Index >= GetCount()) {
        return nullptr;
    }
    return Entries[static_cast<size_t>(Index)].get();
}

// False for an empty list too.
bool TFileImportList::HasUnhandledEntry() const
{
    for (const auto& e : Entries) {
        if (!e->Handled) {
            return true;
        }
    }
    return false;
}

TFileImportEntry* TFileImportList::AddFile(const std::string& FileName)
{
    Entries.push_back(std::make_unique<TFileImportEntry>(FileName));
    // Each entry is a separate heap object, so this pointer stays valid when the vector grows.
    return Entries.back().get();
}

TFileImportEntry* TFileImportList::AddCopy(const TFileImportEntry& Entry)
{
    Entries.push_back(TFileImportEntry::CreateCopy(Entry));
    return Entries.back().get();
}

void TFileImportList::LoadFromXMLFile(const std::string& FileName)
{
    // Other programs may read the file but not write to it while it is being loaded.
    TUniCodeFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = stream.GetSize();
    if (size == 0) {
        // The reader would give an empty document element for it.
        throw Exception("invalid import list: empty file");
    }
    // The parser takes a 32-bit size; without this test the cast would turn 4294967297 bytes into
    // 1.
    if (size > std::numeric_limits<int32_t>::max()) {
        throw Exception("xml parse error");
    }
    TXMLFile doc(stream, static_cast<int32_t>(size), false);
    const TXMLNode& root = *doc.Root;
    for (int32_t i = 0; i < root.GetChildCount(); ++i) {
        const TXMLNode* part = root.GetChild(i);
        // Other children are skipped, and the root's own name is not checked.
        if (part->Name != "part") {
            continue;
        }
        // The file name is fetched before AddFile runs, so a part without one raises before an
        // entry is added for it.
        TFileImportEntry* entry = AddFile(part->GetValue("filename"));
        // An optional child that is absent leaves the entry's default in place.
        if (const TXMLNode* n = part->FindChild("name", false)) {
            entry->Name = n->Value;
        }
        if (const TXMLNode* n = part->FindChild("count", false)) {
            entry->Count = StrToIntDef(n->Value, 1);
        }
        if (const TXMLNode* n = part->FindChild("scaling", false)) {
            entry->Scaling = static_cast<float>(StrToFloatDef(n->Value, 1.0));
        }
        if (const TXMLNode* n = part->FindChild("lod", false)) {
            entry->LodFactor = static_cast<float>(StrToFloatDef(n->Value, 1.0));
        }
    }
}
