#pragma once
// The named groups of one import run: parts that belong together are
// collected under a group of the parts tree, asked for by an integer key.
// A group is made only when a part first asks for it, so empty groups never
// appear in the tree.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"

class TQGM_MeshTree;
class TQGM_MeshTreeGroup;
class TPartImportGroupingList;

class TPartImportGroupingEntry : public TObject {
public:
    TPartImportGroupingEntry(TPartImportGroupingList* AList, const std::string& AName) : List(AList), Name(AName) {}
    // Maps the key to this entry; a later registration replaces an earlier.
    void RegisterKey(int32_t Key);
    // The entry's group in the tree's top group, made on the first call.
    TQGM_MeshTreeGroup* GetGroup();
    const std::string& GetName() const { return Name; }

private:
    TPartImportGroupingList* List;
    std::string Name;
    TQGM_MeshTreeGroup* Group = nullptr; // owned by the tree
};

class TPartImportGroupingList : public TObject {
public:
    explicit TPartImportGroupingList(TQGM_MeshTree* ATree) : Tree(ATree) {}
    TPartImportGroupingList(const TPartImportGroupingList&) = delete;
    TPartImportGroupingList& operator=(const TPartImportGroupingList&) = delete;

    TPartImportGroupingEntry* AddEntry(const std::string& Name);
    // The group of the entry registered under the key, or nullptr.
    TQGM_MeshTreeGroup* GetGroupForKey(int32_t Key);
    TQGM_MeshTree* GetTree() const { return Tree; }

private:
    friend class TPartImportGroupingEntry;
    TQGM_MeshTree* Tree; // not owned
    std::vector<std::unique_ptr<TPartImportGroupingEntry>> Entries;
    std::map<int32_t, TPartImportGroupingEntry*> KeyMap;
};
