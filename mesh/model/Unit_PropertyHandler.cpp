/*
 * Keeps a part's or group's property entries, at most one per kind, and copies them between
 * handlers. CreateEntryOfKind is where entries are added, and it pairs each kind number with its
 * class. AssignFrom goes through it to get a matching target, then copies the Mode itself and
 * leaves the value to the entry's virtual AssignValue.
 */
#include "mesh/model/Unit_PropertyHandler.h"

void TPropertyEntryColor::AssignValue(const TPropertyEntry& Other)
{
    // An entry of another class fails the cast and leaves the value untouched; the Mode is not
    // copied here.
    if (auto* o = dynamic_cast<const TPropertyEntryColor*>(&Other)) {
        Value = o->Value;
    }
}

void TPropertyEntryName::AssignValue(const TPropertyEntry& Other)
{
    if (auto* o = dynamic_cast<const TPropertyEntryName*>(&Other)) {
        Value = o->Value;
    }
}

void TPropertyEntryShowTriangleMesh::AssignValue(const TPropertyEntry& Other)
{
    if (auto* o = dynamic_cast<const TPropertyEntryShowTriangleMesh*>(&Other)) {
        Value = o->Value;
    }
}

void TPropertyEntryExportGroup::AssignValue(const TPropertyEntry& Other)
{
    if (auto* o = dynamic_cast<const TPropertyEntryExportGroup*>(&Other)) {
        Value = o->Value;
    }
}

void TPropertyEntryPartNumber::AssignValue(const TPropertyEntry& Other)
{
    if (auto* o = dynamic_cast<const TPropertyEntryPartNumber*>(&Other)) {
        Value = o->Value;
    }
}

TPropertyEntry* TPropertyHandler::GetEntry(int32_t Index) const
{
    // A bad index gives nullptr instead of an exception, so callers have to test the result.
    if (Index < 0 || Index >= GetCount()) {
        return nullptr;
    }
    return Entries[static_cast<size_t>(Index)].get();
}

TPropertyEntry* TPropertyHandler::FindEntryByKind(int32_t Kind) const
{
    for (const auto& e : Entries) {
        if (e->GetKind() == Kind) {
            return e.get();
        }
    }
    return nullptr;
}

TPropertyEntry* TPropertyHandler::CreateEntryOfKind(int32_t Kind)
{
    // This check keeps kinds unique, which FindEntryByKind relies on when it stops at the first
    // match.
    if (TPropertyEntry* e = FindEntryByKind(Kind)) {
        return e;
    }
    std::unique_ptr<TPropertyEntry> e;
    switch (Kind) {
    case PROPERTYKIND_COLOR: e = std::make_unique<TPropertyEntryColor>(); break;
    case PROPERTYKIND_NAME: e = std::make_unique<TPropertyEntryName>(); break;
    case PROPERTYKIND_SHOWTRIANGLEMESH: e = std::make_unique<TPropertyEntryShowTriangleMesh>(); break;
    case PROPERTYKIND_EXPORTGROUP: e = std::make_unique<TPropertyEntryExportGroup>(); break;
    case PROPERTYKIND_PARTNUMBER: e = std::make_unique<TPropertyEntryPartNumber>(); break;
    default: return nullptr;
    }
    Entries.push_back(std::move(e));
    return Entries.back().get();
}

void TPropertyHandler::AssignFrom(const TPropertyHandler& Other)
{
    if (&Other == this) {
        return;
    }
    // This merges rather than replaces: entries of kinds that Other lacks stay here with their
    // Mode and value.
    for (const auto& o : Other.Entries) {
        TPropertyEntry* e = CreateEntryOfKind(o->GetKind());
        if (e) {
            e->Mode = o->Mode;
            e->AssignValue(*o);
        }
    }
}

TPropertyEntryColor* TPropertyHandler::FindColor() const
{
    // The static cast holds because CreateEntryOfKind makes a TPropertyEntryColor for this kind.
    return static_cast<TPropertyEntryColor*>(FindEntryByKind(PROPERTYKIND_COLOR));
}

TPropertyEntryShowTriangleMesh* TPropertyHandler::FindShowTriangleMesh() const
{
    return static_cast<TPropertyEntryShowTriangleMesh*>(FindEntryByKind(PROPERTYKIND_SHOWTRIANGLEMESH));
}

TPropertyEntryPartNumber* TPropertyHandler::FindPartNumber() const
{
    return static_cast<TPropertyEntryPartNumber*>(FindEntryByKind(PROPERTYKIND_PARTNUMBER));
}
