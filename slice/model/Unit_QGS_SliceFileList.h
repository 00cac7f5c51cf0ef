#pragma once
// An ordered list of placed member files: each entry holds an open slice
// file through its slice manager entry (one reference while the entry
// lives) and carries a name, a position, an invert flag and a layer map
// built on first use. Grouped and derived slice files and the export
// preparation are built on such lists; a list keeps itself as "slicefile"
// elements of "name", "position", "uuid" and "invert".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "slice/model/Unit_QGS_LayerMap.h"
#include "slice/model/Unit_QGS_Position.h"

class TXMLNode;
class TQGS_SliceManager;
class TQGS_SliceManagerEntry;

class TQGS_SliceFileListEntry : public TObject {
public:
    // An identity position, or a copy of APosition; takes a reference on
    // AManagerEntry (a nil one is refused: "invalid slice manager entry").
    TQGS_SliceFileListEntry(TQGS_SliceManagerEntry* AManagerEntry, const std::string& AName,
                            const TQGS_Position* APosition);
    // Releases the manager entry, which may free the member file.
    ~TQGS_SliceFileListEntry() override;
    TQGS_SliceFileListEntry(const TQGS_SliceFileListEntry&) = delete;
    TQGS_SliceFileListEntry& operator=(const TQGS_SliceFileListEntry&) = delete;

    // Same member, name and position (its own reference), invert and
    // source id.
    static std::unique_ptr<TQGS_SliceFileListEntry> CreateCopy(const TQGS_SliceFileListEntry& AOther);
    // Reads "uuid" (required: "Value uuid not found"), finds the open file
    // of that UUID in AManager ("slice file not found: " and the text when
    // none is), reads "name" (required), "position" (identity when
    // missing; a value that is no number raises) and "invert" (0 when
    // missing). Everything is read before the reference is taken, so a
    // failed entry never frees the file it named.
    static std::unique_ptr<TQGS_SliceFileListEntry> CreateFromXML(const TXMLNode& ANode, TQGS_SliceManager& AManager);

    // "name", "position", "uuid" and "invert", each a unique child of ANode.
    void SaveToXML(TXMLNode& ANode) const;
    // Built from the member file at the position's z scale on the first
    // call, the same map afterwards (an owner that changes the position
    // makes a new entry).
    TQGS_LayerMap& GetLayerMap();
    bool HasLayerMap() const { return LayerMap != nullptr; }
    // Forgets the map, so the next GetLayerMap maps the member's current
    // layers at the current z scale.
    void DropLayerMap() { LayerMap.reset(); }

    TQGS_SliceManagerEntry* GetManagerEntry() const { return ManagerEntry; }

    TQGS_Position Position;
    std::string Name;
    bool Invert = false;  // the subtract side of booleans, reversed contours in groups
    int32_t SourceId = 0; // the slice-tree slice the entry was made from; not kept in XML

private:
    TQGS_SliceManagerEntry* ManagerEntry;
    std::unique_ptr<TQGS_LayerMap> LayerMap;
};

class TQGS_SliceFileList : public TObject {
public:
    TQGS_SliceFileList() = default;
    ~TQGS_SliceFileList() override;
    TQGS_SliceFileList(const TQGS_SliceFileList&) = delete;
    TQGS_SliceFileList& operator=(const TQGS_SliceFileList&) = delete;

    // A copy of every entry, in order.
    static std::unique_ptr<TQGS_SliceFileList> CreateCopy(const TQGS_SliceFileList& AOther);

    TQGS_SliceFileListEntry* AddEntry(TQGS_SliceManagerEntry* AManagerEntry, const std::string& AName,
                                      const TQGS_Position* APosition);
    int32_t GetCount() const { return static_cast<int32_t>(FEntries.size()); }
    // EListError "invalid array index" outside 0 .. count - 1.
    TQGS_SliceFileListEntry* GetEntry(int32_t Index) const;
    // Frees every entry (each releasing its member).
    void Clear();
    // Takes the entry out and frees it; an entry not in the list is left
    // alone.
    void RemoveEntry(TQGS_SliceFileListEntry* AEntry);
    // Appends a copy of each entry AOther held at the call, behind the
    // entries already here (a list appended to itself doubles).
    void AppendCopies(const TQGS_SliceFileList& AOther);
    // One new "slicefile" child of ANode per entry, in order.
    void SaveToXML(TXMLNode& ANode) const;
    // Replaces the entries by those of the children named "slicefile", in
    // order, skipping the others. An entry that fails raises; those read
    // before it stay. The old entries let go only after the new ones hold
    // their files.
    void LoadFromXML(const TXMLNode& ANode, TQGS_SliceManager& AManager);

private:
    std::vector<std::unique_ptr<TQGS_SliceFileListEntry>> FEntries;
};
