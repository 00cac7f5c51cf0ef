#pragma once
// A test definition: the test points bound to markings of the part's
// measurements with their nominal values and limits, the characteristic
// values an inspector types in, and one result set per inspection. Results
// are inspection records: once locked, nothing in the model changes them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Unit_UUIDGenerator.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_MeshMarking.h"

class TXMLNode;
class TMeshMarkingHandler;

class TPruefpunkt {
public:
    // Without a uuid a new random one is made.
    TPruefpunkt(int32_t AID, const TUUID* AMessungUUID, int32_t AMarkingID);

    // The lower limit, never below 0.
    float GetClampedUntereGrenze() const { return UntereGrenze > 0.0f ? UntereGrenze : 0.0f; }
    // Nominal value and tolerance from the basis value and the definition's
    // settings; both limits move along and keep their asymmetry.
    void Recalculate(float AOffset, float AScale, float ADistance, float AAngle, float ARelative);
    // Units is taken from MarkingUnit first.
    void SaveToXML(TXMLNode& Node);
    void LoadFromXML(const TXMLNode& Node);

    int32_t ID;
    TUUID MessungUUID;
    int32_t MessungID = 0;
    int32_t MessungOptionID = 0;
    int32_t MarkingID;
    int32_t Number = 0;
    bool Selected = false;
    float Basiswert = 0.0f;
    float Sollwert = 0.0f;
    float Toleranz = 0.0f;
    float ObereGrenze = 0.0f;
    float UntereGrenze = 0.0f;
    TMarkingUnit MarkingUnit = muNone;
    std::string Units;
    bool Scale = false;
    int8_t OffsetFactor = 0;
    std::string Hinweis;
    std::string Description;
    int32_t Present = 0;
};

class TKennwertOption {
public:
    TKennwertOption(int32_t AID, std::string AName) : ID(AID), Name(std::move(AName)) {}
    int32_t ID;
    std::string Name;
};

enum TKennwertArt : uint8_t { ktValue = 0, ktYesNO = 1, ktOptions = 2 };

class TKennwert {
public:
    TKennwert(int32_t AID, std::string ADescription) : ID(AID), Description(std::move(ADescription)) {}

    int32_t GetOptionCount() const { return static_cast<int32_t>(Options.size()); }
    // nullptr outside the list.
    TKennwertOption* GetOption(int32_t Index) const;
    TKennwertOption* AddOption(const std::string& Name);
    void RemoveOption(int32_t OptionID);
    TKennwertOption* FindOption(int32_t OptionID) const;

    void SaveToXML(TXMLNode& Node) const;
    void LoadFromXML(const TXMLNode& Node);

    int32_t ID;
    int32_t Number = 0;
    bool Selected = false;
    TKennwertArt Art = ktValue;
    float Sollwert = 0.0f;
    float ObereGrenze = 0.0f;
    float UntereGrenze = 0.0f;
    std::string Units;
    std::vector<std::unique_ptr<TKennwertOption>> Options;
    int32_t LastOptionID = 0;
    std::string Hinweis;
    std::string Description;
};

// One inspection. Once locked, the values, the editor and the comment stay
// as they were signed: the writes below change nothing.
class TPruefErgebnis {
public:
    explicit TPruefErgebnis(int32_t AID) : ID(AID) {}

    void SetPruefpunktValue(int32_t PointID, float Value);
    void RemovePruefpunktValue(int32_t PointID);
    bool GetPruefpunktValue(int32_t PointID, float& Value) const;
    void SetKennwertValue(int32_t KennwertID, float Value);
    void RemoveKennwertValue(int32_t KennwertID);
    bool GetKennwertValue(int32_t KennwertID, float& Value) const;

    bool IsLocked() const { return Locked; }
    // For good: a signed result is not opened again.
    void Lock() { Locked = true; }
    const std::string& GetComment() const { return Comment; }
    void SetComment(const std::string& AComment);
    const std::string& GetEditor() const { return Editor; }
    void SetEditor(const std::string& AEditor);

    const std::map<int32_t, float>& GetPruefpunktValues() const { return PruefpunktValues; }
    const std::map<int32_t, float>& GetKennwertValues() const { return KennwertValues; }

    void SaveToXML(TXMLNode& Node) const;
    void LoadFromXML(const TXMLNode& Node);

    int32_t ID;

private:
    std::map<int32_t, float> PruefpunktValues;
    std::map<int32_t, float> KennwertValues;
    bool Locked = false;
    std::string Comment;
    std::string Editor;
};

class TModuleOption_Pruefung : public TModuleOption {
public:
    TModuleOption_Pruefung(const TModuleOptionMeshContainer& Container, TModuleOptionHandler* AOwner);
    ~TModuleOption_Pruefung() override;

    // Type 7, several per part.
    static const TModuleOptionClass& OptionClass();

    void SaveToXML(TXMLNode& Node, TObject* Context) const override;
    void LoadFromXML(const TXMLNode& Node, TObject* Context) override;
    // Once the whole project is read: older numeric references become
    // uuids, and every point learns its measurement's internal id and its
    // marking's unit.
    void ResolveMessungIDs() override;

    // ---- test points
    int32_t GetPruefpunktCount() const { return static_cast<int32_t>(Pruefpunkte.size()); }
    TPruefpunkt* GetPruefpunkt(int32_t Index) const;
    TPruefpunkt* FindPruefpunkt(int32_t ID) const;
    TPruefpunkt* FindPruefpunktByMarking(const TUUID* MessungUUID, int32_t MarkingID) const;
    void RemovePruefpunkt(int32_t ID);
    void RemovePruefpunkteOfMessung(const TUUID& MessungUUID);
    void RemovePruefpunktValues(int32_t PointID);
    bool HasPruefpunktValue(int32_t PointID) const;
    bool HasValuesForMessung(const TUUID& MessungUUID) const;
    void ClearPruefpunkte();
    TMarkingUnit GetPruefpunktMarkingUnit(int32_t ID) const;
    void RecalculateAll();
    void SyncWithMarkings(const TUUID& MessungUUID, TMeshMarkingHandler& MarkingHandler);
    void Renumber();
    bool IsPruefpunktNumberSelected(int32_t ANumber) const { return FindPruefpunktByNumber(ANumber) != nullptr; }
    TPruefpunkt* FindPruefpunktByNumber(int32_t ANumber) const;

    // ---- characteristic values
    int32_t GetKennwertCount() const { return static_cast<int32_t>(Kennwerte.size()); }
    TKennwert* GetKennwert(int32_t Index) const;
    TKennwert* AddKennwert();
    void RemoveKennwert(int32_t ID);
    TKennwert* FindKennwert(int32_t ID) const;
    void RemoveKennwertValues(int32_t KennwertID);
    bool HasKennwertValue(int32_t ID) const;
    void ClearKennwerte();
    bool IsKennwertNumberSelected(int32_t ANumber) const { return FindKennwertByNumber(ANumber) != nullptr; }
    TKennwert* FindKennwertByNumber(int32_t ANumber) const;
    bool IsKennwertOptionUsed(int32_t KennwertID, int32_t OptionID) const;

    // ---- results
    int32_t GetErgebnisCount() const { return static_cast<int32_t>(Ergebnisse.size()); }
    TPruefErgebnis* GetErgebnis(int32_t Index) const;
    TPruefErgebnis* AddErgebnis();
    TPruefErgebnis* FindErgebnis(int32_t ID) const;
    // A locked result stays.
    void RemoveErgebnis(int32_t ID);
    void ClearErgebnisse();

    int32_t ID = 0;
    std::string Description;
    bool Locked = false;
    double LastChange = 0.0;
    std::vector<std::unique_ptr<TPruefpunkt>> Pruefpunkte;
    int32_t LastPruefpunktID = 0;
    std::vector<std::unique_ptr<TKennwert>> Kennwerte;
    int32_t LastKennwertID = 0;
    std::vector<std::unique_ptr<TPruefErgebnis>> Ergebnisse;
    int32_t LastErgebnisID = 0;
    float Scale = 100.0f;
    float Offset = 0.0f;
    float Relative = 0.0f;
    float Angle = 0.0f;
    float Distance = 0.0f;

private:
    // The measurement option of that uuid among the owner's options.
    TModuleOption* FindMessung(const TUUID& UUID) const;
};

// The option class with the option registrator; a second call changes
// nothing.
void RegisterPartTestingOptionClass();
