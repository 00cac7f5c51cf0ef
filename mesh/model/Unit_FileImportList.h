#pragma once
// The queue of files to be put into the scene. Whoever collects files (the
// command line, dropped files, list files, the file browser) fills a list;
// the module that imports them takes the entries whose extension it handles
// and marks them handled, so the entries nobody claimed can be found
// afterwards. Each entry says how to place its file: copies, scaling,
// level of detail, colour, a placement matrix and, for a single copy, the
// UUID the new part gets.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_UUIDGenerator.h"

class TFileImportEntry : public TObject {
public:
    explicit TFileImportEntry(const std::string& AFileName);
    // Same file, names, extension, count, scaling, level of detail, colour
    // and a copy of the matrix; not handled and without UUID (a UUID names
    // one part only).
    static std::unique_ptr<TFileImportEntry> CreateCopy(const TFileImportEntry& Entry);

    // AlternativeFileName when it is set, else FileName.
    std::string GetFileName() const;
    // Name := the file name without folder and without everything from its
    // last point on.
    void SetNameFromFileName(const std::string& AFileName);
    void SetUUIDFromString(const std::string& Text);
    // The UUID only for a single copy: several copies can't share one.
    const TUUID* GetUUID() const;

    std::string FileName;
    std::string AlternativeFileName;
    std::string Extension; // ".STL" for part.stl; empty without a point
    bool Handled = false;
    std::string Name;
    int32_t Count = 1;
    float Scaling = 1.0f;
    float LodFactor = 1.0f;
    int32_t Colour = -1; // -1: no colour given
    std::unique_ptr<TMMatrix> Matrix;
    std::unique_ptr<TUUID> UUID;
};

class TFileImportList : public TObject {
public:
    TFileImportList() = default;
    static std::unique_ptr<TFileImportList> CreateFromFileNames(const std::vector<std::string>& FileNames);

    int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
    // nullptr for an index outside 0 .. count - 1.
    TFileImportEntry* GetEntry(int32_t Index) const;
    bool HasUnhandledEntry() const;
    TFileImportEntry* AddFile(const std::string& FileName);
    TFileImportEntry* AddCopy(const TFileImportEntry& Entry);

    // Appends one entry per "part" child of the list file's root element:
    // "filename" (required), "name", "count" (1 when it is not an integer),
    // "scaling" and "lod" (1.0 when not a number). Raises the file-open
    // error for a file that can't be opened, "xml parse error" for a
    // damaged document, "invalid import list: empty file" for an
    // empty file and "Value filename not found" for a part without
    // file name; entries appended before a failure stay.
    void LoadFromXMLFile(const std::string& FileName);

private:
    std::vector<std::unique_ptr<TFileImportEntry>> Entries;
};
