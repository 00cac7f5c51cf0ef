/*
 * Ties integer keys to named entries and, at the first lookup, adds the entry's group under the
 * tree's root; later lookups return the stored pointer.
 */
#include "mesh/model/Unit_PartImport_GroupingList.h"

#include "mesh/model/Unit_QGM_MeshTree.h"

void TPartImportGroupingEntry::RegisterKey(int32_t Key)
{
    List->KeyMap[Key] = this;
}

TQGM_MeshTreeGroup* TPartImportGroupingEntry::GetGroup()
{
    if (!Group) {
        Group = List->Tree->GetRoot()->AddGroup(Name);
    }
    return Group;
}

TPartImportGroupingEntry* TPartImportGroupingList::AddEntry(const std::string& Name)
{
    Entries.push_back(std::make_unique<TPartImportGroupingEntry>(this, Name));
    return Entries.back().get();
}

TQGM_MeshTreeGroup* TPartImportGroupingList::GetGroupForKey(int32_t Key)
{
    // Uses find because operator[] would insert a null entry for an unknown key.
    auto it = KeyMap.find(Key);
    return it == KeyMap.end() ? nullptr : it->second->GetGroup();
}
