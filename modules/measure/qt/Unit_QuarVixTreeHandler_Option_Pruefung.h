#pragma once
// The module-tree subtree of one test definition under its part: the
// "Definition" folder with one view per measurement the test uses (a check
// box per marking: checked = the marking is a test point of the test) and
// the "Values" folder of characteristic values, then one entry per result
// whose rows are coloured by whether the values lie within their limits.
//
// The entries change the model only by selecting test points and
// characteristic values; everything else they ask for goes out as events of
// the "pruefung" group. Rebuilds keep entries that still match (by the id
// each entry represents) so expansion and focus survive them.

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "modules/system/Unit_QMS_ModuleTree.h"

class TModuleEventHandler;
class TModuleOption;
class TModuleOption_Messung;
class TModuleOption_Pruefung;
class TPruefpunkt;

// A measurement's uuid as the sender of "pruefung_setcurrentmessung".
class TPruefungMessungUUID : public TObject {
public:
    explicit TPruefungMessungUUID(const TUUID& AUUID) : UUID(AUUID) {}
    TUUID UUID;
};

// Each of the two zones at the right end of a row is this wide.
inline constexpr int32_t cPruefungTreeZoneWidth = 18;

class TQuarVixTreeOptionEntry_Pruefung : public TQuarVixTreeOptionEntry {
public:
    TQuarVixTreeOptionEntry_Pruefung(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                     TModuleOption* AOption);

    // nullptr when the option is no test definition.
    TModuleOption_Pruefung* GetPruefung() const;

    bool HasChildrenAtStart() const override { return true; }
    void Paint(TQuarVixTreePainter& Painter) override;
    void Refresh() override { Rebuild(); }
    // Close zone: "pruefung_deletecurrentoption"; second zone:
    // "pruefung_createpruefergebnis".
    void DoubleClick(int32_t X, int32_t Y) override;
    void Focused() override;
    void Select() override;
    void BuildPopupMenu(TModuleMenuTree& Menu) override;
    void GetHint(int32_t X, std::string& Text) override;
    void Rebuild() override;
};

// The "Definition" folder (matches the key 0).
class TQuarVixTreeEntry_Pruefdefinition : public TQuarVixModuleTreeEntry {
public:
    TQuarVixTreeEntry_Pruefdefinition(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent);
    int32_t GetSortOrder() const override { return 90; }
    bool Represents(intptr_t Key) const override { return Key == 0; }
    bool HasChildrenAtStart() const override { return true; }
    void Paint(TQuarVixTreePainter& Painter) override;
    void Refresh() override { Rebuild(); }
    void Focused() override;
    void Select() override;
    void Rebuild();
    TModuleOption_Pruefung* GetPruefung() const;
};

// The markings of one measurement the test uses; matches the internal id of
// that measurement option.
class TQuarVixTreeEntry_PruefAnsicht : public TQuarVixModuleTreeEntry {
public:
    TQuarVixTreeEntry_PruefAnsicht(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                   const TUUID& AMessungUUID);
    // A view whose measurement is gone sorts first and is dropped by the
    // next rebuild of the folder.
    int32_t GetSortOrder() const override;
    bool Represents(intptr_t Key) const override;
    bool HasChildrenAtStart() const override { return true; }
    void Paint(TQuarVixTreePainter& Painter) override;
    void Refresh() override { Rebuild(); }
    void Focused() override;
    void Select() override;
    void Rebuild();
    TModuleOption_Pruefung* GetPruefung() const;
    // Looked up by uuid among the test definition's sibling options.
    TModuleOption_Messung* GetMessung() const;

    // A TObject, so it can go out as the sender of a notify event.
    TPruefungMessungUUID MessungUUID;
};

// A marking of a measuring view; data = the marking id.
class TQuarVixTreePropertyEntry_Pruefpunkt : public TQuarVixTreePropertyEntry {
public:
    TQuarVixTreePropertyEntry_Pruefpunkt(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                         const std::string& AName, const std::string& AValue, int32_t AMarkingID);
    int32_t GetSortOrder() const override { return 100 + PropertyData; }
    void Paint(TQuarVixTreePainter& Painter) override;
    void Focused() override;
    void Checked() override;
    // The test point of (view uuid, marking id), nullptr when none.
    TPruefpunkt* GetPruefpunkt() const;
    // The check box follows the test point's Selected.
    void UpdateCheckBox();
};

// The "Values" folder (matches the key 0).
class TQuarVixTreeEntry_Kennwerte : public TQuarVixModuleTreeEntry {
public:
    TQuarVixTreeEntry_Kennwerte(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent);
    int32_t GetSortOrder() const override { return 2000000000; }
    bool Represents(intptr_t Key) const override { return Key == 0; }
    bool HasChildrenAtStart() const override { return true; }
    void Paint(TQuarVixTreePainter& Painter) override;
    void Refresh() override { Rebuild(); }
    void DoubleClick(int32_t X, int32_t Y) override;
    void Focused() override;
    void Select() override;
    void BuildPopupMenu(TModuleMenuTree& Menu) override;
    void GetHint(int32_t X, std::string& Text) override;
    void Rebuild();
    TModuleOption_Pruefung* GetPruefung() const;
};

// A characteristic value; data = its ID.
class TQuarVixTreePropertyEntry_Kennwert : public TQuarVixTreePropertyEntry {
public:
    TQuarVixTreePropertyEntry_Kennwert(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                       int32_t AKennwertID);
    int32_t GetSortOrder() const override { return 1000 + PropertyData; }
    void Paint(TQuarVixTreePainter& Painter) override;
    void DoubleClick(int32_t X, int32_t Y) override;
    void Focused() override;
    void Checked() override;
    void BuildPopupMenu(TModuleMenuTree& Menu) override;
    void GetHint(int32_t X, std::string& Text) override;
};

// One result; matches its ErgebnisID.
class TQuarVixTreeEntry_Pruefergebnis : public TQuarVixModuleTreeEntry {
public:
    TQuarVixTreeEntry_Pruefergebnis(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                    int32_t AErgebnisID, TModuleOption_Pruefung* APruefung);
    int32_t GetSortOrder() const override { return 100 + ErgebnisID; }
    bool Represents(intptr_t Key) const override { return Key == ErgebnisID; }
    bool HasChildrenAtStart() const override { return true; }
    void Paint(TQuarVixTreePainter& Painter) override;
    void Refresh() override { Rebuild(); }
    // Close zone of an unlocked result: "pruefung_removecurrentpruefergebnis".
    void DoubleClick(int32_t X, int32_t Y) override;
    void Focused() override;
    void Select() override;
    void BuildPopupMenu(TModuleMenuTree& Menu) override;
    void GetHint(int32_t X, std::string& Text) override;
    void Rebuild();
    bool IsLocked() const;

    int32_t ErgebnisID;
    TModuleOption_Pruefung* Pruefung; // not owned
};

// A row of a result: the display number of its test point or
// characteristic value, and State -1 outside the limits, 0 without a
// value, +1 within.
class TQuarVixTreePropertyEntry_Pruefergebnis : public TQuarVixTreePropertyEntry {
public:
    TQuarVixTreePropertyEntry_Pruefergebnis(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                            const std::string& AName, int32_t AData);
    int32_t GetSortOrder() const override { return 100 + Number; }
    void Paint(TQuarVixTreePainter& Painter) override;
    void Focused() override;

    int32_t Number = 0;
    int32_t State = 0;

    // What Value was last made from, so a rebuild that changes nothing
    // formats nothing; a NaN value never matches.
    float ShownValue = std::numeric_limits<float>::quiet_NaN();
    float ShownFactor = 0.0f;
    std::string ShownUnit;

protected:
    // The select event of the row's kind.
    virtual const char* SelectEventName() const = 0;
};

class TQuarVixTreePropertyEntry_Pruefergebnis_Pruefpunkt : public TQuarVixTreePropertyEntry_Pruefergebnis {
public:
    using TQuarVixTreePropertyEntry_Pruefergebnis::TQuarVixTreePropertyEntry_Pruefergebnis;

protected:
    const char* SelectEventName() const override { return "pruefung_selectpruefpunkt"; }
};

class TQuarVixTreePropertyEntry_Pruefergebnis_Kennwert : public TQuarVixTreePropertyEntry_Pruefergebnis {
public:
    using TQuarVixTreePropertyEntry_Pruefergebnis::TQuarVixTreePropertyEntry_Pruefergebnis;

protected:
    const char* SelectEventName() const override { return "pruefung_selectkennwert"; }
};

// The value texts of the tree, also used by the frame and the labels.
// A measured value of a test point: lengths in the user's length unit.
std::string PruefpunktValueText(const TPruefpunkt& Point, float Value);
// The same with the length unit's text looked up once by the caller.
std::string PruefpunktValueText(const TPruefpunkt& Point, float Value, const std::string& LengthUnitText);
// -1 outside [clamped lower limit, upper limit], else +1.
int32_t PruefpunktValueState(const TPruefpunkt& Point, float Value);

// The option entries of type 7 in the parts section (once).
void RegisterPartTestingTreeEntries();
