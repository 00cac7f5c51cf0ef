#pragma once
// The property entries of parts and groups: colour, name, triangle-edge
// display, export group and part number. Each entry has a Mode that says how
// strongly it holds against the entries of the enclosing groups (the parts
// tree resolves them) and a value of its kind.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"

enum : int32_t {
    PROPERTYKIND_COLOR = 1,
    PROPERTYKIND_NAME = 2,
    PROPERTYKIND_SHOWTRIANGLEMESH = 3,
    PROPERTYKIND_EXPORTGROUP = 4,
    PROPERTYKIND_PARTNUMBER = 5
};

class TPropertyEntry : public TObject {
public:
    virtual int32_t GetKind() const = 0;
    // Copies the value of an entry of the same kind.
    virtual void AssignValue(const TPropertyEntry& Other) = 0;
    int32_t Mode = 0;
};

class TPropertyEntryColor : public TPropertyEntry {
public:
    int32_t GetKind() const override { return PROPERTYKIND_COLOR; }
    void AssignValue(const TPropertyEntry& Other) override;
    uint32_t Value = 0;
};

class TPropertyEntryName : public TPropertyEntry {
public:
    int32_t GetKind() const override { return PROPERTYKIND_NAME; }
    void AssignValue(const TPropertyEntry& Other) override;
    std::string Value;
};

class TPropertyEntryShowTriangleMesh : public TPropertyEntry {
public:
    int32_t GetKind() const override { return PROPERTYKIND_SHOWTRIANGLEMESH; }
    void AssignValue(const TPropertyEntry& Other) override;
    bool Value = false;
};

class TPropertyEntryExportGroup : public TPropertyEntry {
public:
    int32_t GetKind() const override { return PROPERTYKIND_EXPORTGROUP; }
    void AssignValue(const TPropertyEntry& Other) override;
    int32_t Value = 0;
};

class TPropertyEntryPartNumber : public TPropertyEntry {
public:
    int32_t GetKind() const override { return PROPERTYKIND_PARTNUMBER; }
    void AssignValue(const TPropertyEntry& Other) override;
    int32_t Value = 0;
};

class TPropertyHandler : public TObject {
public:
    TPropertyHandler() = default;
    TPropertyHandler(const TPropertyHandler&) = delete;
    TPropertyHandler& operator=(const TPropertyHandler&) = delete;

    int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
    TPropertyEntry* GetEntry(int32_t Index) const;
    // The entry of that kind, or nullptr.
    TPropertyEntry* FindEntryByKind(int32_t Kind) const;
    // The entry of that kind, appended new (Mode 0, default value) when
    // missing; nullptr for a kind without entry class.
    TPropertyEntry* CreateEntryOfKind(int32_t Kind);
    // For every entry of Other, the entry of the same kind here (created
    // when missing) takes Other's Mode and value.
    void AssignFrom(const TPropertyHandler& Other);

    // Typed access for the kinds: nullptr when the entry is missing.
    TPropertyEntryColor* FindColor() const;
    TPropertyEntryShowTriangleMesh* FindShowTriangleMesh() const;
    TPropertyEntryPartNumber* FindPartNumber() const;

private:
    std::vector<std::unique_ptr<TPropertyEntry>> Entries;
};
