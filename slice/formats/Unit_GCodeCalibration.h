#pragma once
// The calibration data of an extrusion printer for G-code generation:
// global settings, the named print speeds and extrusion widths, and per
// filament a table giving, for every width and speed, the extruder speed
// and timing. Read from and written to the XML element tree.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_StringObjMapRBTree.h"
#include "foundation/math/Unit_XmlNode.h"

class TGCodeCalibration;
class TGCodeCalibrationFilament;
class TGCodeCalibrationFilamentWidthTable;

class TGCodeCalibrationSpeed : public TObject {
public:
    TGCodeCalibrationSpeed(std::string AName, float AValue) : Name(std::move(AName)), Value(AValue) {}
    std::string Name;
    float Value; // mm/s
};

class TGCodeCalibrationWidth : public TObject {
public:
    TGCodeCalibrationWidth(std::string AName, float AValue) : Name(std::move(AName)), Value(AValue) {}
    std::string Name;
    float Value; // mm
};

class TGCodeCalibrationFilamentEntry : public TObject {
public:
    // Takes the next id of the program-wide counter.
    TGCodeCalibrationFilamentEntry(TGCodeCalibrationFilamentWidthTable* ATable, TGCodeCalibrationSpeed* ASpeed);
    // ExtruderSpeed from fine tuning, rate, cross-section (at least 0.1) and
    // layer size; 0 for a rate not above 0.
    void Recalculate(float AFineTuning, float ARate, float ACrossSection, float ALayerSize);

    int32_t Id;
    TGCodeCalibrationFilamentWidthTable* Table;
    TGCodeCalibrationSpeed* Speed;
    float ExtruderSpeed = 0.0f;
    float StartDelay = 0.0f;
    float JumpDelay = 0.0f;
    float RevertRounds = 0.0f;
};

class TGCodeCalibrationFilamentWidthTable : public TObject {
public:
    // AWidth must be a width of the calibration.
    TGCodeCalibrationFilamentWidthTable(TGCodeCalibrationFilament* AFilament, TGCodeCalibrationWidth* AWidth);
    ~TGCodeCalibrationFilamentWidthTable() override;

    // The entry of that speed, created with the defaults (10 * S * H * W)
    // when missing; "Calibration speed not found: <name>" for an unknown
    // speed.
    TGCodeCalibrationFilamentEntry* GetEntry(const std::string& ASpeedName);
    int32_t GetEntryCount() const { return static_cast<int32_t>(FEntryList.size()); }
    // In speed-name order; EListError "invalid array index" outside.
    TGCodeCalibrationFilamentEntry* GetEntryByIndex(int32_t AIndex) const;
    void Recalculate(float AFineTuning, float ARate, float ACrossSection, float ALayerSize);

    TGCodeCalibrationFilament* Filament;
    std::string WidthName;
    TGCodeCalibrationWidth* Width;

private:
    friend class TGCodeCalibration;
    TStringObjMapRBTree FEntries; // speed name -> entry, not owning
    std::vector<std::unique_ptr<TGCodeCalibrationFilamentEntry>> FEntryList;
};

enum class TGCodeLayerType { Default, Half, Double };

class TGCodeCalibrationFilament : public TObject {
public:
    TGCodeCalibrationFilament(TGCodeCalibration* ACalibration, std::string AName, TGCodeLayerType ALayerType);
    ~TGCodeCalibrationFilament() override;

    // The table of that width, created when missing; "width not found:
    // <name>" for an unknown width.
    TGCodeCalibrationFilamentWidthTable* GetWidthTable(const std::string& AWidthName);
    // The calibration's layer size, halved or doubled by the layer type.
    float GetLayerHeight() const;
    int32_t GetWidthTableCount() const { return static_cast<int32_t>(FTables.size()); }
    TGCodeCalibrationFilamentWidthTable* GetWidthTableByIndex(int32_t AIndex) const;
    void Recalculate(float AFineTuning, float ARate, float ACrossSection, float ALayerSize);

    TGCodeCalibration* Calibration;
    std::string Name;
    TGCodeLayerType LayerType;

private:
    std::vector<std::unique_ptr<TGCodeCalibrationFilamentWidthTable>> FTables;
    TStringObjMapRBTree FTableMap; // width name -> table, not owning
};

class TGCodeCalibration : public TObject {
public:
    TGCodeCalibration();
    ~TGCodeCalibration() override;
    TGCodeCalibration(const TGCodeCalibration&) = delete;
    TGCodeCalibration& operator=(const TGCodeCalibration&) = delete;

    // Raises the node's "Value <name> not found" for a missing required
    // element, "invalid filament layertype: <type>", "Calibration speed not
    // found: <name>" and "width not found: <name>".
    static std::unique_ptr<TGCodeCalibration> CreateFromXML(const TXMLNode& AElement);
    // The root element of the XML document in the stream (from position 0).
    static std::unique_ptr<TGCodeCalibration> CreateFromStream(TStream& AStream);
    static std::unique_ptr<TGCodeCalibration> CreateFromFile(const std::string& AFileName);
    void SaveToXML(TXMLNode& AElement) const;

    // "Calibration speed not found: <name>" when missing.
    TGCodeCalibrationSpeed* GetSpeed(const std::string& AName) const;
    // "Calibration filament not found: <name>" when missing.
    TGCodeCalibrationFilament* GetFilament(const std::string& AName) const;
    // "width not found: <name>" when missing.
    TGCodeCalibrationWidth* GetWidth(const std::string& AName) const;
    int32_t GetSpeedCount() const { return static_cast<int32_t>(FSpeeds.size()); }
    int32_t GetWidthCount() const { return static_cast<int32_t>(FWidths.size()); }
    int32_t GetFilamentCount() const { return static_cast<int32_t>(FFilaments.size()); }
    // EListError "invalid array index" outside 0 .. count - 1.
    TGCodeCalibrationSpeed* GetSpeedByIndex(int32_t AIndex) const;
    TGCodeCalibrationWidth* GetWidthByIndex(int32_t AIndex) const;
    TGCodeCalibrationFilament* GetFilamentByIndex(int32_t AIndex) const;
    // Every entry's extruder speed for this rate.
    void Recalculate(float ARate);

    TGCodeCalibrationSpeed* AddSpeed(const std::string& AName, float AValue);
    TGCodeCalibrationWidth* AddWidth(const std::string& AName, float AValue);
    TGCodeCalibrationFilament* AddFilament(const std::string& AName, TGCodeLayerType ALayerType);

    float AutoCalibrationFineTuning = 1.0f;
    bool ForceUseAutoCalibration = false;
    float LayerSize = 0.0f;
    float TemperatureHigh = 0.0f;
    float TemperatureLow = 0.0f;
    float TemperatureHeatedBed = 0.0f;
    bool TemperatureFan = true;
    float HatchDelay = 0.1f;
    float FastSpeed = 50.0f;
    float FastZSpeed = 30.0f;
    float JumpZOffset = 0.1f;
    float FilamentCrossSection;
    float DefaultOverride = 100.0f;
    float StartPullback = 0.0f;
    float MaterialCosts = 40.0f;
    int32_t MaterialCurrency = 1;
    float SupportSpeed = 0.0f;
    float SupportExtruder = 0.0f;
    float SupportZ = 0.0f;
    bool SupportWritePillars = true;
    float ReverseRpm = 400.0f;
    float ReversePrimeRpm = 300.0f;
    float ReverseStepCount = 1500.0f;
    float ReverseRegionDelay = 0.15f;
    float ReverseAfterReverseTurningRpm = 0.0f;
    float PillarRaftExtruder = 90.0f;
    float PillarRaftSpeed = 45.0f;
    float PillarRaftDownZ = -0.2f;
    float PillarRaftTop = 1.75f;
    float PillarRaftSpacing1 = 0.2f;
    float PillarRaftSpacing2 = 0.2f;
    float PillarRaftZExtruder = 50.0f;
    float PillarRaftZSpeed = 50.0f;
    float PillarRaftTemperature = 0.0f;
    float TraditionalRaftSpeed = 8.0f;
    float TraditionalRaftExtruder = 50.0f;
    float TraditionalRaftZ = 0.5f;
    float TraditionalRaftThickness = 0.25f;
    float TraditionalRaftSpacing = 0.0f;
    float TraditionalRaftNoRaftSpacing = 0.0f;
    bool TraditionalRaftWritePillars = true;
    float TraditionalRaftTemperature = 0.0f;
    bool EnableComb = true;
    bool EnableCombRetraction = false;

private:
    void ReadFilament(const TXMLNode& AElement);

    std::vector<std::unique_ptr<TGCodeCalibrationSpeed>> FSpeeds;
    TStringObjMapRBTree FSpeedMap;
    std::vector<std::unique_ptr<TGCodeCalibrationWidth>> FWidths;
    TStringObjMapRBTree FWidthMap;
    std::vector<std::unique_ptr<TGCodeCalibrationFilament>> FFilaments;
    TStringObjMapRBTree FFilamentMap;
};

// r = (index + offset) mod 4 in 0 .. 3: pattern 1 always, pattern 2 for
// r = 3, any other pattern for r = 1 or 3.
bool MatchesLayerPattern(uint8_t APattern, int32_t AIndex, int32_t AOffset);
