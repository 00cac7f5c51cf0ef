/*
 * Holds a calibration as named speeds, widths and filaments, and reads and writes it as XML. Each
 * filament has tables by width, and each table has entries by speed; both are made on first
 * request from names the calibration already knows. The lists own the objects, while the maps
 * beside them hold plain pointers for finding them by name. Loading must therefore take speeds and
 * widths before filaments. Recalculate runs from the calibration down through filaments and tables
 * to the entries and replaces their extruder speeds.
 */
#include "slice/formats/Unit_GCodeCalibration.h"

#include <atomic>
#include <cmath>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"

namespace {

// Shared by all calibrations in the process; the pre-increment gives the first entry Id 1. Atomic,
// so entries made on different threads get different numbers.
std::atomic<int32_t> EntryCounter{0};

template <typename T>
T* ByIndex(const std::vector<std::unique_ptr<T>>& List, int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= static_cast<int32_t>(List.size())) {
        throw EListError("invalid array index");
    }
    return List[static_cast<size_t>(AIndex)].get();
}

// The cast is unchecked, so each map must hold objects of one type only, the T its callers ask
// for. A missing name gives nullptr, and the caller decides whether to add or throw.
template <typename T>
T* Lookup(TStringObjMapRBTree& Map, const std::string& AName)
{
    TObject* o = nullptr;
    return Map.TryGetValue(AName, o) ? static_cast<T*>(o) : nullptr;
}

// A child's number; Default when the child is missing, Invalid when its text
// is no number.
float NumberOf(const TXMLNode& Node, const std::string& AName, float Default, float Invalid)
{
    const TXMLNode* c = Node.FindChild(AName, false);
    if (c == nullptr) {
        return Default;
    }
    double v = 0.0;
    return TryStrToFloat(c->Value, v) ? static_cast<float>(v) : Invalid;
}

float Required(const TXMLNode& Node, const std::string& AName)
{
    return static_cast<float>(Node.GetFloatValue(AName));
}

float Optional(const TXMLNode& Node, const std::string& AName, float Default)
{
    return static_cast<float>(Node.GetFloatValueDef(AName, Default));
}

bool Flag(const TXMLNode& Node, const std::string& AName, bool Default)
{
    return Node.GetIntValueDef(AName, Default ? 1 : 0) != 0;
}

// Cuts bytes below 0x21, that is blanks and control characters, from both ends; a text made only
// of them becomes empty. The unsigned cast matters: where char is signed, UTF-8 bytes from 0x80 up
// would be negative and would be cut too.
std::string TrimControl(const std::string& S)
{
    size_t b = 0;
    size_t e = S.size();
    while (b < e && static_cast<unsigned char>(S[b]) < 0x21) {
        ++b;
    }
    while (e > b && static_cast<unsigned char>(S[e - 1]) < 0x21) {
        --e;
    }
    return S.substr(b, e - b);
}

// Gives the same three words that ReadFilament accepts, so a saved layer type can be read back;
// change both together.
const char* LayerTypeText(TGCodeLayerType T)
{
    switch (T) {
    case TGCodeLayerType::Half:
        return "half";
    case TGCodeLayerType::Double:
        return "double";
    default:
        return "default";
    }
}

} // namespace

// Tells whether a layer belongs to a pattern that repeats every four layers. Pattern 1 takes every
// layer, 2 takes remainder 3 only, and any other value takes remainders 1 and 3, that is every
// second layer.
bool MatchesLayerPattern(uint8_t APattern, int32_t AIndex, int32_t AOffset)
{
    const int64_t s = int64_t(AIndex) + AOffset;
    // C++ remainders follow the sign of the dividend, so negative sums are moved into 0 to 3:
    // index 5 with offset -8 gives -3, then -3 + 4 = 1.
    const int64_t r = ((s % 4) + 4) % 4;
    if (APattern == 1) {
        return true;
    }
    if (APattern == 2) {
        return r == 3;
    }
    return r == 1 || r == 3;
}

// ---- entries and tables -----------------------------------------------------------

TGCodeCalibrationFilamentEntry::TGCodeCalibrationFilamentEntry(TGCodeCalibrationFilamentWidthTable* ATable,
                                                               TGCodeCalibrationSpeed* ASpeed)
    : Id(++EntryCounter), Table(ATable), Speed(ASpeed)
{
}

// Derives the extruder speed from width times speed times height, divided by the cross-section and
// scaled by rate, tuning and 60. ALayerSize is the plain layer size: the layer type's factor is
// applied here, so passing GetLayerHeight would apply it twice.
void TGCodeCalibrationFilamentEntry::Recalculate(float AFineTuning, float ARate, float ACrossSection,
                                                 float ALayerSize)
{
    float h = ALayerSize;
    switch (Table->Filament->LayerType) {
    case TGCodeLayerType::Half:
        h = ALayerSize * 0.5f;
        break;
    case TGCodeLayerType::Double:
        h = ALayerSize * 2.0f;
        break;
    default:
        break;
    }
    // Keeps the divisor at 0.1 or more, so a zero or negative cross-section cannot divide by zero
    // or turn the speed negative.
    const float a = ACrossSection < 0.1f ? 0.1f : ACrossSection;
    if (ARate > 0.0f) {
        // Width 0.5, speed 20 and height 0.2 give 2; with tuning 1, rate 2 and cross-section 4 the
        // result is 60 * 2 * 2 / 4 = 60.
        ExtruderSpeed = AFineTuning * 60.0f * ARate * (Table->Width->Value * Speed->Value * h) / a;
    } else {
        ExtruderSpeed = 0.0f;
    }
}

TGCodeCalibrationFilamentWidthTable::TGCodeCalibrationFilamentWidthTable(TGCodeCalibrationFilament* AFilament,
                                                                         TGCodeCalibrationWidth* AWidth)
    : Filament(AFilament), WidthName(AWidth->Name), Width(AWidth)
{
}

TGCodeCalibrationFilamentWidthTable::~TGCodeCalibrationFilamentWidthTable() = default;

// Finds the entry for a speed or makes it on first use, so merely asking for one can change the
// table and what is saved. An unknown speed name throws from GetSpeed before anything is added.
TGCodeCalibrationFilamentEntry* TGCodeCalibrationFilamentWidthTable::GetEntry(const std::string& ASpeedName)
{
    if (auto* e = Lookup<TGCodeCalibrationFilamentEntry>(FEntries, ASpeedName)) {
        return e;
    }
    TGCodeCalibrationSpeed* speed = Filament->Calibration->GetSpeed(ASpeedName);
    auto e = std::make_unique<TGCodeCalibrationFilamentEntry>(this, speed);
    // A starting value until ReadFilament or Recalculate replaces it: speed 20, layer height 0.2
    // and width 0.5 give 10 * 20 * 0.2 * 0.5 = 20.
    e->ExtruderSpeed = 10.0f * speed->Value * Filament->GetLayerHeight() * Width->Value;
    FEntries.SetValue(ASpeedName, e.get());
    FEntryList.push_back(std::move(e));
    return FEntryList.back().get();
}

// Counts in the order of the map, not in the order the entries were made. It walks from the first
// node each time, so the cost grows with the index.
TGCodeCalibrationFilamentEntry* TGCodeCalibrationFilamentWidthTable::GetEntryByIndex(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= FEntries.Count()) {
        throw EListError("invalid array index");
    }
    auto n = FEntries.First();
    for (int32_t i = 0; i < AIndex; ++i) {
        n = FEntries.Next(n);
    }
    return static_cast<TGCodeCalibrationFilamentEntry*>(n->Element.Value);
}

void TGCodeCalibrationFilamentWidthTable::Recalculate(float AFineTuning, float ARate, float ACrossSection,
                                                      float ALayerSize)
{
    for (auto& e : FEntryList) {
        e->Recalculate(AFineTuning, ARate, ACrossSection, ALayerSize);
    }
}

// ---- filaments --------------------------------------------------------------------

TGCodeCalibrationFilament::TGCodeCalibrationFilament(TGCodeCalibration* ACalibration, std::string AName,
                                                     TGCodeLayerType ALayerType)
    : Calibration(ACalibration), Name(std::move(AName)), LayerType(ALayerType)
{
}

TGCodeCalibrationFilament::~TGCodeCalibrationFilament() = default;

// Same find-or-make rule as GetEntry: a known width gets an empty table on first use, an unknown
// one throws from GetWidth and leaves the filament as it was.
TGCodeCalibrationFilamentWidthTable* TGCodeCalibrationFilament::GetWidthTable(const std::string& AWidthName)
{
    if (auto* t = Lookup<TGCodeCalibrationFilamentWidthTable>(FTableMap, AWidthName)) {
        return t;
    }
    TGCodeCalibrationWidth* width = Calibration->GetWidth(AWidthName);
    FTables.push_back(std::make_unique<TGCodeCalibrationFilamentWidthTable>(this, width));
    FTableMap.SetValue(AWidthName, FTables.back().get());
    return FTables.back().get();
}

// Scales the calibration's layer size by the layer type: 0.2 gives 0.1 for half and 0.4 for
// double. The factors must match those in the entry's Recalculate.
float TGCodeCalibrationFilament::GetLayerHeight() const
{
    switch (LayerType) {
    case TGCodeLayerType::Half:
        return Calibration->LayerSize * 0.5f;
    case TGCodeLayerType::Double:
        return Calibration->LayerSize * 2.0f;
    default:
        return Calibration->LayerSize;
    }
}

TGCodeCalibrationFilamentWidthTable* TGCodeCalibrationFilament::GetWidthTableByIndex(int32_t AIndex) const
{
    return ByIndex(FTables, AIndex);
}

void TGCodeCalibrationFilament::Recalculate(float AFineTuning, float ARate, float ACrossSection, float ALayerSize)
{
    for (auto& t : FTables) {
        t->Recalculate(AFineTuning, ARate, ACrossSection, ALayerSize);
    }
}

// ---- calibration ------------------------------------------------------------------

TGCodeCalibration::TGCodeCalibration() : FilamentCrossSection(static_cast<float>(2.25 * M_PI)) {}

TGCodeCalibration::~TGCodeCalibration() = default;

// A known name has its value changed in place instead of getting a second object, so entries that
// point at the speed see the new value; their extruder speeds follow only with Recalculate.
TGCodeCalibrationSpeed* TGCodeCalibration::AddSpeed(const std::string& AName, float AValue)
{
    if (auto* s = Lookup<TGCodeCalibrationSpeed>(FSpeedMap, AName)) {
        s->Value = AValue;
        return s;
    }
    FSpeeds.push_back(std::make_unique<TGCodeCalibrationSpeed>(AName, AValue));
    FSpeedMap.SetValue(AName, FSpeeds.back().get());
    return FSpeeds.back().get();
}

// Updates in place like AddSpeed, which keeps the Width pointers of existing tables valid.
TGCodeCalibrationWidth* TGCodeCalibration::AddWidth(const std::string& AName, float AValue)
{
    if (auto* w = Lookup<TGCodeCalibrationWidth>(FWidthMap, AName)) {
        w->Value = AValue;
        return w;
    }
    FWidths.push_back(std::make_unique<TGCodeCalibrationWidth>(AName, AValue));
    FWidthMap.SetValue(AName, FWidths.back().get());
    return FWidths.back().get();
}

// Adding a known filament again changes only its layer type; its tables and entries stay.
TGCodeCalibrationFilament* TGCodeCalibration::AddFilament(const std::string& AName, TGCodeLayerType ALayerType)
{
    if (auto* f = Lookup<TGCodeCalibrationFilament>(FFilamentMap, AName)) {
        f->LayerType = ALayerType;
        return f;
    }
    FFilaments.push_back(std::make_unique<TGCodeCalibrationFilament>(this, AName, ALayerType));
    FFilamentMap.SetValue(AName, FFilaments.back().get());
    return FFilaments.back().get();
}

// Throws for an unknown name, so callers use the result without a null test. Lookup takes a
// non-const map, hence the cast.
TGCodeCalibrationSpeed* TGCodeCalibration::GetSpeed(const std::string& AName) const
{
    auto* s = Lookup<TGCodeCalibrationSpeed>(const_cast<TStringObjMapRBTree&>(FSpeedMap), AName);
    if (s == nullptr) {
        throw Exception("Calibration speed not found: " + AName);
    }
    return s;
}

TGCodeCalibrationFilament* TGCodeCalibration::GetFilament(const std::string& AName) const
{
    auto* f = Lookup<TGCodeCalibrationFilament>(const_cast<TStringObjMapRBTree&>(FFilamentMap), AName);
    if (f == nullptr) {
        throw Exception("Calibration filament not found: " + AName);
    }
    return f;
}

TGCodeCalibrationWidth* TGCodeCalibration::GetWidth(const std::string& AName) const
{
    auto* w = Lookup<TGCodeCalibrationWidth>(const_cast<TStringObjMapRBTree&>(FWidthMap), AName);
    if (w == nullptr) {
        throw Exception("width not found: " + AName);
    }
    return w;
}

TGCodeCalibrationSpeed* TGCodeCalibration::GetSpeedByIndex(int32_t AIndex) const
{
    return ByIndex(FSpeeds, AIndex);
}

TGCodeCalibrationWidth* TGCodeCalibration::GetWidthByIndex(int32_t AIndex) const
{
    return ByIndex(FWidths, AIndex);
}

TGCodeCalibrationFilament* TGCodeCalibration::GetFilamentByIndex(int32_t AIndex) const
{
    return ByIndex(FFilaments, AIndex);
}

// Overwrites the extruder speed of each existing entry, also those read from a file; delays and
// revert rounds stay. A rate of 0 or less sets these speeds to 0.
void TGCodeCalibration::Recalculate(float ARate)
{
    for (auto& f : FFilaments) {
        f->Recalculate(AutoCalibrationFineTuning, ARate, FilamentCrossSection, LayerSize);
    }
}

// Builds a new calibration from its XML element. Children fetched with true are used without a
// null test; those fetched with false are tested and may be missing.
std::unique_ptr<TGCodeCalibration> TGCodeCalibration::CreateFromXML(const TXMLNode& E)
{
    auto c = std::make_unique<TGCodeCalibration>();
    c->AutoCalibrationFineTuning = Optional(E, "autocalibrationfinetuning", 1.0f);
    c->ForceUseAutoCalibration = Flag(E, "forceuseautocalibration", false);
    c->LayerSize = Required(E, "layersize");
    const TXMLNode* t = E.FindChild("temperature", true);
    c->TemperatureHigh = Required(*t, "high");
    c->TemperatureLow = Required(*t, "low");
    c->TemperatureHeatedBed = Optional(*t, "heatedbed", 0.0f);
    c->TemperatureFan = Flag(*t, "fan", true);
    c->HatchDelay = Optional(E, "hatchdelay", 0.1f);
    c->FastSpeed = Optional(E, "fastspeed", 50.0f);
    c->FastZSpeed = Optional(E, "fastzspeed", 30.0f);
    c->JumpZOffset = Optional(E, "jumpzoffset", 0.1f);
    c->FilamentCrossSection = Optional(E, "filamentcrosssection", static_cast<float>(2.25 * M_PI));
    c->DefaultOverride = Optional(E, "defaultoverride", 100.0f);
    c->StartPullback = Optional(E, "startpullback", 0.0f);
    if (const TXMLNode* m = E.FindChild("material", false)) {
        c->MaterialCosts = Required(*m, "costs");
        c->MaterialCurrency = m->GetIntValue("currency");
    }
    const TXMLNode* s = E.FindChild("calibration_support", true);
    c->SupportSpeed = Required(*s, "speed");
    c->SupportExtruder = Required(*s, "extruder");
    c->SupportZ = Required(*s, "z");
    c->SupportWritePillars = Flag(*s, "writepillars", true);
    // A missing section leaves its members as constructed; the defaults written here count only
    // when the section exists but lacks a child.
    if (const TXMLNode* r = E.FindChild("reverse", false)) {
        c->ReverseRpm = Optional(*r, "rpm", 400.0f);
        c->ReversePrimeRpm = Optional(*r, "primerpm", 300.0f);
        c->ReverseStepCount = Optional(*r, "stepcount", 1500.0f);
        c->ReverseRegionDelay = Optional(*r, "regiondelay", 0.15f);
        c->ReverseAfterReverseTurningRpm = Optional(*r, "afterreverseturningrpm", 0.0f);
    }
    if (const TXMLNode* p = E.FindChild("pillar_raft", false)) {
        c->PillarRaftExtruder = Optional(*p, "extruder", 90.0f);
        c->PillarRaftSpeed = Optional(*p, "speed", 45.0f);
        c->PillarRaftDownZ = Optional(*p, "downz", -0.2f);
        c->PillarRaftTop = Optional(*p, "top", 1.75f);
        c->PillarRaftSpacing1 = Optional(*p, "spacing1", 0.2f);
        c->PillarRaftSpacing2 = Optional(*p, "spacing2", 0.2f);
        c->PillarRaftZExtruder = Optional(*p, "zextruder", 50.0f);
        // Falls back to the speed just read, so that line must stay ahead of this one: speed 60
        // without zspeed gives 60.
        c->PillarRaftZSpeed = Optional(*p, "zspeed", c->PillarRaftSpeed);
        c->PillarRaftTemperature = Optional(*p, "temperature", 0.0f);
    }
    if (const TXMLNode* r = E.FindChild("traditional_raft", false)) {
        c->TraditionalRaftSpeed = Optional(*r, "speed", 8.0f);
        c->TraditionalRaftExtruder = Optional(*r, "extruder", 50.0f);
        c->TraditionalRaftZ = Optional(*r, "z", 0.5f);
        c->TraditionalRaftThickness = Optional(*r, "thickness", 0.25f);
        c->TraditionalRaftSpacing = Optional(*r, "spacing", 0.0f);
        c->TraditionalRaftNoRaftSpacing = Optional(*r, "noraftspacing", 0.0f);
        c->TraditionalRaftWritePillars = Flag(*r, "writepillars", true);
        c->TraditionalRaftTemperature = Optional(*r, "temperature", 0.0f);
    }
    c->EnableComb = Flag(E, "enablecomb", true);
    c->EnableCombRetraction = Flag(E, "enablecombretraction", false);
    // A text that is no number counts as 1 instead of failing the load; if a name occurs twice,
    // AddSpeed keeps the later value.
    for (const auto& sp : E.FindChild("speeds", true)->Children) {
        double v = 0.0;
        c->AddSpeed(sp->Name, TryStrToFloat(sp->Value, v) ? static_cast<float>(v) : 1.0f);
    }
    // Must come before the filaments, because ReadFilament skips children whose names are not in
    // the width map.
    for (const auto& w : E.FindChild("widths", true)->Children) {
        double v = 0.0;
        c->AddWidth(w->Name, TryStrToFloat(w->Value, v) ? static_cast<float>(v) : 1.0f);
    }
    // Filaments lie directly under E among its other children. Two with the same name end up in
    // one filament, where the later layer type wins.
    for (const auto& f : E.Children) {
        if (f->Name == "filament") {
            c->ReadFilament(*f);
        }
    }
    return c;
}

void TGCodeCalibration::ReadFilament(const TXMLNode& F)
{
    const std::string name = F.GetValue("name");
    const std::string typeText = F.GetValueDef("layertype", "default");
    TGCodeLayerType type;
    if (typeText == "default") {
        type = TGCodeLayerType::Default;
    } else if (typeText == "half") {
        type = TGCodeLayerType::Half;
    } else if (typeText == "double") {
        type = TGCodeLayerType::Double;
    } else {
        throw Exception("invalid filament layertype: " + typeText);
    }
    TGCodeCalibrationFilament* filament = AddFilament(name, type);
    for (const auto& child : F.Children) {
        const std::string widthName = TrimControl(child->Name);
        // Children that name no known width are passed over, since GetWidthTable would throw for
        // them.
        if (Lookup<TGCodeCalibrationWidth>(FWidthMap, widthName) == nullptr) {
            continue;
        }
        TGCodeCalibrationFilamentWidthTable* table = filament->GetWidthTable(widthName);
        for (const auto& sp : child->Children) {
            // Called only for its check: an unknown speed name throws here, even when the element
            // has no extruderspeed and would be skipped below.
            GetSpeed(sp->Name);
            if (sp->FindChild("extruderspeed", false) == nullptr) {
                continue;
            }
            TGCodeCalibrationFilamentEntry* e = table->GetEntry(sp->Name);
            // The child exists at this point, so 1.0 is used only for unreadable text; the other
            // three values become 0 when missing or unreadable.
            e->ExtruderSpeed = NumberOf(*sp, "extruderspeed", 1.0f, 1.0f);
            e->StartDelay = NumberOf(*sp, "startdelay", 0.0f, 0.0f);
            e->JumpDelay = NumberOf(*sp, "jumpdelay", 0.0f, 0.0f);
            e->RevertRounds = NumberOf(*sp, "revertrounds", 0.0f, 0.0f);
        }
    }
}

// Writes the names CreateFromXML reads, including the sections that are optional there. E should
// hold no filament elements beforehand, since those are added anew while the sections are reused
// by name.
void TGCodeCalibration::SaveToXML(TXMLNode& E) const
{
    E.SetFloatValue("autocalibrationfinetuning", AutoCalibrationFineTuning);
    E.SetIntValue("forceuseautocalibration", ForceUseAutoCalibration ? 1 : 0);
    E.SetFloatValue("layersize", LayerSize);
    TXMLNode* t = E.GetOrAddChild("temperature");
    t->SetFloatValue("high", TemperatureHigh);
    t->SetFloatValue("low", TemperatureLow);
    t->SetFloatValue("heatedbed", TemperatureHeatedBed);
    t->SetIntValue("fan", TemperatureFan ? 1 : 0);
    E.SetFloatValue("hatchdelay", HatchDelay);
    E.SetFloatValue("fastspeed", FastSpeed);
    E.SetFloatValue("fastzspeed", FastZSpeed);
    E.SetFloatValue("jumpzoffset", JumpZOffset);
    E.SetFloatValue("filamentcrosssection", FilamentCrossSection);
    E.SetFloatValue("defaultoverride", DefaultOverride);
    E.SetFloatValue("startpullback", StartPullback);
    TXMLNode* m = E.GetOrAddChild("material");
    m->SetFloatValue("costs", MaterialCosts);
    m->SetIntValue("currency", MaterialCurrency);
    TXMLNode* s = E.GetOrAddChild("calibration_support");
    s->SetFloatValue("speed", SupportSpeed);
    s->SetFloatValue("extruder", SupportExtruder);
    s->SetFloatValue("z", SupportZ);
    s->SetIntValue("writepillars", SupportWritePillars ? 1 : 0);
    TXMLNode* r = E.GetOrAddChild("reverse");
    r->SetFloatValue("rpm", ReverseRpm);
    r->SetFloatValue("primerpm", ReversePrimeRpm);
    r->SetFloatValue("stepcount", ReverseStepCount);
    r->SetFloatValue("regiondelay", ReverseRegionDelay);
    r->SetFloatValue("afterreverseturningrpm", ReverseAfterReverseTurningRpm);
    TXMLNode* p = E.GetOrAddChild("pillar_raft");
    p->SetFloatValue("extruder", PillarRaftExtruder);
    p->SetFloatValue("speed", PillarRaftSpeed);
    p->SetFloatValue("downz", PillarRaftDownZ);
    p->SetFloatValue("top", PillarRaftTop);
    p->SetFloatValue("spacing1", PillarRaftSpacing1);
    p->SetFloatValue("spacing2", PillarRaftSpacing2);
    p->SetFloatValue("zextruder", PillarRaftZExtruder);
    p->SetFloatValue("zspeed", PillarRaftZSpeed);
    p->SetFloatValue("temperature", PillarRaftTemperature);
    TXMLNode* tr = E.GetOrAddChild("traditional_raft");
    tr->SetFloatValue("speed", TraditionalRaftSpeed);
    tr->SetFloatValue("extruder", TraditionalRaftExtruder);
    tr->SetFloatValue("z", TraditionalRaftZ);
    tr->SetFloatValue("thickness", TraditionalRaftThickness);
    tr->SetFloatValue("spacing", TraditionalRaftSpacing);
    tr->SetFloatValue("noraftspacing", TraditionalRaftNoRaftSpacing);
    tr->SetIntValue("writepillars", TraditionalRaftWritePillars ? 1 : 0);
    tr->SetFloatValue("temperature", TraditionalRaftTemperature);
    E.SetIntValue("enablecomb", EnableComb ? 1 : 0);
    E.SetIntValue("enablecombretraction", EnableCombRetraction ? 1 : 0);
    TXMLNode* speeds = E.GetOrAddChild("speeds");
    for (const auto& sp : FSpeeds) {
        speeds->SetFloatValue(sp->Name, sp->Value);
    }
    TXMLNode* widths = E.GetOrAddChild("widths");
    for (const auto& w : FWidths) {
        widths->SetFloatValue(w->Name, w->Value);
    }
    for (const auto& f : FFilaments) {
        // Filament elements share one name, so GetOrAddChild would fold them into one.
        TXMLNode* fe = E.AddChild("filament");
        fe->SetValue("name", f->Name, true);
        fe->SetValue("layertype", LayerTypeText(f->LayerType), true);
        for (int32_t i = 0; i < f->GetWidthTableCount(); ++i) {
            const TGCodeCalibrationFilamentWidthTable* table = f->GetWidthTableByIndex(i);
            TXMLNode* te = fe->AddChild(table->WidthName);
            for (int32_t j = 0; j < table->GetEntryCount(); ++j) {
                const TGCodeCalibrationFilamentEntry* e = table->GetEntryByIndex(j);
                // The element is named after the speed, which is how ReadFilament finds it again;
                // only entries that were made are written.
                TXMLNode* ee = te->AddChild(e->Speed->Name);
                ee->SetFloatValue("extruderspeed", e->ExtruderSpeed);
                ee->SetFloatValue("startdelay", e->StartDelay);
                ee->SetFloatValue("jumpdelay", e->JumpDelay);
                ee->SetFloatValue("revertrounds", e->RevertRounds);
            }
        }
    }
}

std::unique_ptr<TGCodeCalibration> TGCodeCalibration::CreateFromStream(TStream& AStream)
{
    AStream.SetPosition(0);
    const int64_t size = AStream.GetSize();
    // The size passed on is 32-bit, so a larger stream is capped at INT32_MAX instead of wrapping
    // to a negative number.
    TXMLFile doc(AStream, static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)), false);
    return CreateFromXML(*doc.Root);
}

// Others may read the file meanwhile but not write it; the local stream object ends on return and
// also when parsing throws.
std::unique_ptr<TGCodeCalibration> TGCodeCalibration::CreateFromFile(const std::string& AFileName)
{
    TUniCodeFileStream s(AFileName, fmOpenRead | fmShareDenyWrite);
    return CreateFromStream(s);
}
