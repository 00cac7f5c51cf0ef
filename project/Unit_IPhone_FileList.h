#pragma once
// The list of files a companion phone reports: name, size in bytes and the
// phone's id of each file, in the order of its packet. The ids are the keys
// by which the desktop later asks for, deletes and caches a file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TIphone_FileListEntry {
public:
    TIphone_FileListEntry(std::string AName, int32_t ASize, int32_t AID)
        : Name(std::move(AName)), Size(ASize), ID(AID)
    {
    }
    std::string Name;
    int32_t Size;
    int32_t ID;
};

class TIphone_FileList {
public:
    void Add(const std::string& Name, int32_t Size, int32_t ID);
    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    // nullptr outside 0 .. Count - 1.
    TIphone_FileListEntry* GetEntry(int32_t Index) const;
    // The last entry with the id (a phone may list an id twice), or nullptr.
    TIphone_FileListEntry* FindById(int32_t ID) const;
    // Removes every entry with the id.
    void RemoveById(int32_t ID);

private:
    std::vector<std::unique_ptr<TIphone_FileListEntry>> FEntries;
};
