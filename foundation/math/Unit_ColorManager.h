#pragma once
// The named colours of the scene, the renderers and the modules, each with a
// category that groups it on the settings dialog. The user settings own the
// table, register every colour with its default and hand it the open
// settings key to read from and write to.
//
// A colour is the 32-bit value red | green << 8 | blue << 16 (high byte 0 for
// plain colours). Names are kept in lower case; the look-ups by name lower
// the given name first (ASCII: names are identifiers), except GetCaption.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_StringObjMapRBTree.h"
#include "foundation/math/Unit_RegistryKey.h"

enum TColorManagerCategory : uint8_t {
    ccDefault = 0,        // the general colours of the settings dialog's general page
    ccLatticeCell = 1,    // the cell lattice tool
    ccLatticeRaster = 2,  // the raster lattice tool
    ccSliceCommander = 3,
    ccMeasure = 4,
    ccGUIPrimitiveList = 5,
    ccPartAnalysis = 6,
    ccMeshRepair = 7,
    ccLabeling = 8,
};

// The colour value of three channels 0..255.
constexpr uint32_t ColorRGB(uint32_t R, uint32_t G, uint32_t B)
{
    return (R & 0xFF) | ((G & 0xFF) << 8) | ((B & 0xFF) << 16);
}

class TColorManagerEntry : public TObject {
public:
    TColorManagerEntry(const std::string& AName, uint32_t AColor, TColorManagerCategory ACategory)
        : Name(AName), Color(AColor), Category(ACategory)
    {
    }

    // The language key of the caption: "color_" + name in upper case (ASCII).
    std::string GetCaption() const;

    std::string Name; // lower case
    uint32_t Color;
    TColorManagerCategory Category;
};

class TColorManager : public TObject {
public:
    TColorManager() = default;
    ~TColorManager() override;
    TColorManager(const TColorManager&) = delete;
    TColorManager& operator=(const TColorManager&) = delete;

    // A new name gets an entry (lower-case name) at the end; a known name
    // gets the new colour and keeps its category.
    void RegisterColor(const std::string& Name, uint32_t Color, TColorManagerCategory Category);
    // 0 (black) for an unknown name.
    uint32_t GetColor(const std::string& Name) const;
    // Raises Exception("color " + lower-cased name + " not found") for an
    // unknown name.
    void SetColor(const std::string& Name, uint32_t Color);

    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    // Registration order; raises EListError "List index (%d) out of bounds".
    TColorManagerEntry* Entries(int32_t Index) const;

    // The caption key of the entry of exactly that name (no case change);
    // raises Exception("color " + Name + " not found") when there is none.
    std::string GetCaption(const std::string& Name) const;

    // Every entry as an integer value named by its lower-case name, in the
    // order of the name map.
    void SaveToSettings(IRegistryKey& Key) const;
    // For every value of the key whose lower-cased name is registered, the
    // integer value becomes its colour; other names are ignored, and a value
    // that cannot be read as an integer leaves the colour as it was.
    void LoadFromSettings(IRegistryKey& Key);

private:
    TColorManagerEntry* Find(const std::string& LowerName) const;

    mutable TStringObjMapRBTree FMap;                         // lower-case name -> entry, not owning
    std::vector<std::unique_ptr<TColorManagerEntry>> FEntries; // registration order, owning
};
