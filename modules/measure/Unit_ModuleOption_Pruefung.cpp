/*
 * Reads, writes, recalculates and numbers the points, characteristic values and results of a test
 * definition. Loading rebuilds the three lists and raises the id counters to the highest id met.
 * Points refer to a measurement by uuid, so ResolveMessungIDs has to run after the measurements
 * are loaded to complete ids and units. SyncWithMarkings matches the points of one measurement
 * with its markings and ends in Renumber. Results hold values keyed by point or characteristic id,
 * which is why removing either also takes its values out of the unlocked results. Changed settings
 * or selections reach limits and numbers through RecalculateAll and Renumber.
 */
#include "modules/measure/Unit_ModuleOption_Pruefung.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <tuple>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_XmlNode.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"

namespace {

// Local wall clock time as days with a fraction, on a scale where the start of 1 January 1970 is
// 25569.0. Noon of that day gives 43200 / 86400 on top, so 25569.5.
double NowDays()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The part below one second, which t cannot hold.
    const double micros = static_cast<double>(
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000);
    // tm_gmtoff is the zone's offset from UTC in seconds, daylight saving included. Adding it
    // turns the UTC count into local time.
    const double seconds = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff) + micros / 1e6;
    return 25569.0 + seconds / 86400.0;
}

// The node's missing-value error first, then the conversion error.
float RequiredFloat(const TXMLNode& Node, const std::string& Name)
{
    Node.GetValue(Name);
    return static_cast<float>(Node.GetFloatValueDef(Name, 0.0));
}

// Goes through GetValue without a default, so a missing entry is not quietly read as 0.
int32_t RequiredInt(const TXMLNode& Node, const std::string& Name) { return StrToInt(Node.GetValue(Name)); }

// True only for the integer 1.
bool FlagOne(const TXMLNode& Node, const std::string& Name)
{
    int32_t v = 0;
    return TryStrToInt(Node.GetValueDef(Name, "0"), v) && v == 1;
}

// Present: true unless the integer text is 0; text that is no integer
// counts as 0.
bool LockedFlag(const TXMLNode& Node, bool Default)
{
    const TXMLNode* n = Node.FindChild("locked", false);
    if (n == nullptr)
        return Default;
    // With the entry there, Default plays no part: "2" gives true, "0" and "yes" give false.
    int32_t v = 0;
    return TryStrToInt(n->Value, v) && v != 0;
}

// One child per entry, named by the id: the pair 3 and 1.5 becomes a child "3" holding 1.5.
// ReadIdMap relies on these names.
void WriteIdMap(TXMLNode& Node, const std::map<int32_t, float>& Values)
{
    for (const auto& [id, value] : Values)
        Node.SetFloatValue(IntToStr(id), value);
}

// Children named by bare decimal ids.
void ReadIdMap(const TXMLNode* Node, std::map<int32_t, float>& Values)
{
    // A missing container counts as an empty one and leaves the map as it is.
    if (Node == nullptr)
        return;
    // Entries are added or overwritten and nothing is cleared here, so the caller empties the map
    // first.
    for (const std::unique_ptr<TXMLNode>& c : Node->Children)
        Values[StrToInt(c->Name)] = static_cast<float>(Node->GetFloatValueDef(c->Name, 0.0));
}

} // namespace

// ---------------------------------------------------------------- test point

TPruefpunkt::TPruefpunkt(int32_t AID, const TUUID* AMessungUUID, int32_t AMarkingID)
    : ID(AID), MessungUUID(AMessungUUID != nullptr ? *AMessungUUID : TUUID::CreateNew()), MarkingID(AMarkingID)
{
}

void TPruefpunkt::Recalculate(float AOffset, float AScale, float ADistance, float AAngle, float ARelative)
{
    // The sign of the basis value is dropped before scaling, so a negative nominal value can come
    // only from the offset or a negative scale.
    float v = std::fabs(Basiswert);
    if (Scale)
        v = AScale * v / 100.0f;
    const float soll = v + static_cast<float>(OffsetFactor) * AOffset;
    // The absolute share follows the marking's unit. With a unit other than mm or degree, only the
    // relative share is left, so MarkingUnit has to be set before the call.
    const float a = MarkingUnit == muMM ? ADistance : (MarkingUnit == muDegree ? AAngle : 0.0f);
    const float tol = ARelative * soll / 100.0f + a;
    // The limits are moved by the difference between old and new values, so the old ones are
    // needed until both limits are done.
    const float s0 = Sollwert, t0 = Toleranz;
    ObereGrenze = soll + ObereGrenze - s0 + tol - t0;
    UntereGrenze = soll + UntereGrenze - s0 - tol + t0;
    Toleranz = tol;
    Sollwert = soll;
}

// Number, Present, MessungOptionID and MarkingUnit are not written. They are worked out again from
// the model.
void TPruefpunkt::SaveToXML(TXMLNode& Node)
{
    Units = GetUnitText(MarkingUnit);
    Node.SetIntValue("id", ID);
    Node.SetValue("messunguuid", MessungUUID.GetAsString(), true);
    Node.SetIntValue("markingid", MarkingID);
    Node.SetFloatValue("basiswert", Basiswert);
    Node.SetFloatValue("sollwert", Sollwert);
    Node.SetFloatValue("toleranz", Toleranz);
    Node.SetFloatValue("oberegrenze", ObereGrenze);
    Node.SetFloatValue("unteregrenze", UntereGrenze);
    Node.SetValue("units", Units, true);
    Node.SetIntValue("offsetfactor", OffsetFactor);
    // Written only when set, as FlagOne reads a missing entry as false. The same goes for
    // "selected" below.
    if (Scale)
        Node.SetIntValue("scale", 1);
    Node.SetValue("description", Description, true);
    Node.SetValue("hinweis", Hinweis, true);
    if (Selected)
        Node.SetIntValue("selected", 1);
}

// Does not set MarkingUnit or MessungOptionID, which need the owner's measurements. The loading
// definition looks them up.
void TPruefpunkt::LoadFromXML(const TXMLNode& Node)
{
    ID = RequiredInt(Node, "id");
    // Older numeric reference to the measurement. A value other than 0 waits here until
    // ResolveMessungIDs replaces it by the uuid.
    MessungID = Node.GetIntValueDef("messungid", 0);
    const std::string uuid = Node.GetValueDef("messunguuid", "");
    // Without a stored uuid the point keeps the one from its constructor.
    if (!uuid.empty())
        MessungUUID.SetAsString(uuid);
    MarkingID = RequiredInt(Node, "markingid");
    Basiswert = RequiredFloat(Node, "basiswert");
    Sollwert = RequiredFloat(Node, "sollwert");
    Toleranz = RequiredFloat(Node, "toleranz");
    ObereGrenze = RequiredFloat(Node, "oberegrenze");
    UntereGrenze = RequiredFloat(Node, "unteregrenze");
    Units = Node.GetValueDef("units", "");
    const int32_t factor = Node.GetIntValueDef("offsetfactor", 0);
    // Limited first, because the plain cast would wrap: 200 becomes 127 here instead of -56.
    OffsetFactor = static_cast<int8_t>(std::clamp(factor, -128, 127));
    Scale = FlagOne(Node, "scale");
    Description = Node.GetValueDef("description", "");
    Hinweis = Node.GetValueDef("hinweis", "");
    Selected = FlagOne(Node, "selected");
}

// ---------------------------------------------------------------- characteristic value

TKennwertOption* TKennwert::GetOption(int32_t Index) const
{
    return Index >= 0 && Index < GetOptionCount() ? Options[static_cast<size_t>(Index)].get() : nullptr;
}

// The counter goes up before use, so the first option gets id 1, and RemoveOption does not lower
// it. Results refer to an option by this id. The returned pointer survives further additions, as
// the list moves its owning pointers and not the options.
TKennwertOption* TKennwert::AddOption(const std::string& Name)
{
    Options.push_back(std::make_unique<TKennwertOption>(++LastOptionID, Name));
    return Options.back().get();
}

// An unknown id changes nothing. Recorded results are not looked at here; IsKennwertOptionUsed
// tells whether one of them holds the id.
void TKennwert::RemoveOption(int32_t OptionID)
{
    auto it = std::find_if(Options.begin(), Options.end(), [&](const auto& o) { return o->ID == OptionID; });
    if (it != Options.end())
        Options.erase(it);
}

TKennwertOption* TKennwert::FindOption(int32_t OptionID) const
{
    for (const auto& o : Options)
        if (o->ID == OptionID)
            return o.get();
    return nullptr;
}

void TKennwert::SaveToXML(TXMLNode& Node) const
{
    Node.SetIntValue("id", ID);
    Node.SetIntValue("art", Art);
    Node.SetFloatValue("sollwert", Sollwert);
    Node.SetFloatValue("oberegrenze", ObereGrenze);
    Node.SetFloatValue("unteregrenze", UntereGrenze);
    Node.SetValue("units", Units, true);
    // The container is left out when there are no options. An option with id 2 and name "ok"
    // becomes a child "2" with the text "ok".
    if (!Options.empty()) {
        TXMLNode* options = Node.GetOrAddChild("options");
        for (const auto& o : Options)
            options->AddChild(IntToStr(o->ID))->Value = o->Name;
    }
    Node.SetValue("description", Description, true);
    Node.SetValue("hinweis", Hinweis, true);
    if (Selected)
        Node.SetIntValue("selected", 1);
}

void TKennwert::LoadFromXML(const TXMLNode& Node)
{
    ID = RequiredInt(Node, "id");
    const int32_t art = Node.GetIntValueDef("art", 0);
    // A number outside the enum, such as 7, is read as a plain value, so Art holds one of the
    // three known kinds.
    Art = art == ktYesNO ? ktYesNO : (art == ktOptions ? ktOptions : ktValue);
    Sollwert = RequiredFloat(Node, "sollwert");
    ObereGrenze = RequiredFloat(Node, "oberegrenze");
    UntereGrenze = RequiredFloat(Node, "unteregrenze");
    Units = Node.GetValueDef("units", "");
    Options.clear();
    // Starts from 0 and rises to the highest id read, so that AddOption continues behind the
    // loaded options.
    LastOptionID = 0;
    if (const TXMLNode* options = Node.FindChild("options", false)) {
        for (const std::unique_ptr<TXMLNode>& c : options->Children) {
            const int32_t id = StrToInt(c->Name);
            Options.push_back(std::make_unique<TKennwertOption>(id, c->Value));
            LastOptionID = std::max(LastOptionID, id);
        }
    }
    Description = Node.GetValueDef("description", "");
    Hinweis = Node.GetValueDef("hinweis", "");
    Selected = FlagOne(Node, "selected");
}

// ---------------------------------------------------------------- result

void TPruefErgebnis::SetPruefpunktValue(int32_t PointID, float Value)
{
    if (!Locked)
        PruefpunktValues[PointID] = Value;
}

void TPruefErgebnis::RemovePruefpunktValue(int32_t PointID)
{
    if (!Locked)
        PruefpunktValues.erase(PointID);
}

// Value is written only on success. On false the caller's variable keeps what it held.
bool TPruefErgebnis::GetPruefpunktValue(int32_t PointID, float& Value) const
{
    // A lookup with find, so asking for an id without a value does not create an entry. A recorded
    // 0 stays different from no value.
    auto it = PruefpunktValues.find(PointID);
    if (it == PruefpunktValues.end())
        return false;
    Value = it->second;
    return true;
}

void TPruefErgebnis::SetKennwertValue(int32_t KennwertID, float Value)
{
    if (!Locked)
        KennwertValues[KennwertID] = Value;
}

void TPruefErgebnis::RemoveKennwertValue(int32_t KennwertID)
{
    if (!Locked)
        KennwertValues.erase(KennwertID);
}

// Same contract as GetPruefpunktValue, on a separate map: a point and a characteristic value may
// share an id without a clash.
bool TPruefErgebnis::GetKennwertValue(int32_t KennwertID, float& Value) const
{
    auto it = KennwertValues.find(KennwertID);
    if (it == KennwertValues.end())
        return false;
    Value = it->second;
    return true;
}

void TPruefErgebnis::SetComment(const std::string& AComment)
{
    if (!Locked)
        Comment = AComment;
}

void TPruefErgebnis::SetEditor(const std::string& AEditor)
{
    if (!Locked)
        Editor = AEditor;
}

void TPruefErgebnis::SaveToXML(TXMLNode& Node) const
{
    Node.SetIntValue("id", ID);
    Node.SetIntValue("locked", Locked ? 1 : 0);
    Node.SetValue("editor", Editor, true);
    Node.SetValue("comment", Comment, true);
    // Both containers are written even when empty.
    WriteIdMap(*Node.GetOrAddChild("values"), PruefpunktValues);
    WriteIdMap(*Node.GetOrAddChild("kennwerte"), KennwertValues);
}

// Fills the members directly and not through the setters. Locked is set before the values are
// read, and the setters would then drop everything that follows in a locked result.
void TPruefErgebnis::LoadFromXML(const TXMLNode& Node)
{
    ID = RequiredInt(Node, "id");
    Locked = LockedFlag(Node, false);
    Editor = Node.GetValueDef("editor", "");
    Comment = Node.GetValueDef("comment", "");
    PruefpunktValues.clear();
    KennwertValues.clear();
    ReadIdMap(Node.FindChild("values", false), PruefpunktValues);
    ReadIdMap(Node.FindChild("kennwerte", false), KennwertValues);
}

// ---------------------------------------------------------------- test definition

TModuleOption_Pruefung::TModuleOption_Pruefung(const TModuleOptionMeshContainer& Container,
                                               TModuleOptionHandler* AOwner)
    : TModuleOption(OptionClass(), Container, AOwner), LastChange(NowDays())
{
    // Without settings the three tolerances stay at the 0 of their declaration. LoadFromXML has
    // other fallbacks for that case.
    if (TSettings* s = GlobalSettings()) {
        Relative = s->StandardMeasureToleranceRelative;
        Angle = s->StandardMeasureToleranceAngle;
        Distance = s->StandardMeasureToleranceDistance;
    }
}

TModuleOption_Pruefung::~TModuleOption_Pruefung()
{
    Ergebnisse.clear();
    Pruefpunkte.clear();
    Kennwerte.clear();
}

const TModuleOptionClass& TModuleOption_Pruefung::OptionClass()
{
    // Built on the first call and shared from then on, so the reference stays valid and repeated
    // calls give the same object.
    static const TModuleOptionClass cls = [] {
        TModuleOptionClass c;
        c.TypeID = MODULEOPTION_TYPE_PRUEFUNG;
        c.Name = "pruefung";
        c.AllowsMultipleInstances = true;
        c.Create = [](const TModuleOptionMeshContainer& Container, TModuleOptionHandler* Owner) {
            return std::unique_ptr<TModuleOption>(std::make_unique<TModuleOption_Pruefung>(Container, Owner));
        };
        return c;
    }();
    return cls;
}

void TModuleOption_Pruefung::SaveToXML(TXMLNode& Node, TObject* Context) const
{
    TModuleOption::SaveToXML(Node, Context);
    Node.SetIntValue("id", ID);
    Node.SetValue("description", Description, true);
    Node.SetFloatValue("lastchange", LastChange);
    Node.SetIntValue("locked", Locked ? 1 : 0);
    Node.SetFloatValue("scale", Scale);
    Node.SetFloatValue("offset", Offset);
    Node.SetFloatValue("relative", Relative);
    Node.SetFloatValue("angle", Angle);
    Node.SetFloatValue("distance", Distance);
    // Only selected points are stored. Results may still hold values for the others, which matters
    // for the id counter on loading.
    TXMLNode* points = Node.GetOrAddChild("pruefpunkte");
    for (const auto& p : Pruefpunkte)
        if (p->Selected)
            p->SaveToXML(*points->AddChild("pruefpunkt"));
    TXMLNode* values = Node.GetOrAddChild("kennwerte");
    // Unlike the points, characteristic values are stored whether selected or not.
    for (const auto& k : Kennwerte)
        k->SaveToXML(*values->AddChild("kennwert"));
    TXMLNode* results = Node.GetOrAddChild("ergebnisse");
    for (const auto& e : Ergebnisse)
        e->SaveToXML(*results->AddChild("ergebnis"));
}

// Replaces the whole content, locked results included. Measurements that follow in the project are
// not known yet, so the links made here may be incomplete until ResolveMessungIDs.
void TModuleOption_Pruefung::LoadFromXML(const TXMLNode& Node, TObject* /*Context*/)
{
    ID = Node.GetIntValueDef("id", 0);
    Locked = LockedFlag(Node, false);
    Description = Node.GetValue("description");
    // Called for its missing-value error alone. RequiredFloat would not do for the date: near
    // 45000 a float moves in steps of 1/256 day, more than five minutes.
    Node.GetValue("lastchange");
    LastChange = Node.GetFloatValueDef("lastchange", 0.0);
    Scale = static_cast<float>(Node.GetFloatValueDef("scale", 100.0));
    Offset = static_cast<float>(Node.GetFloatValueDef("offset", 0.0));
    // A missing tolerance comes from the settings and, without settings, from the fixed number in
    // the line.
    TSettings* s = GlobalSettings();
    Relative = static_cast<float>(Node.GetFloatValueDef("relative", s ? s->StandardMeasureToleranceRelative : 0.1));
    Angle = static_cast<float>(Node.GetFloatValueDef("angle", s ? s->StandardMeasureToleranceAngle : 0.5));
    Distance = static_cast<float>(Node.GetFloatValueDef("distance", s ? s->StandardMeasureToleranceDistance : 0.1));

    Pruefpunkte.clear();
    Kennwerte.clear();
    Ergebnisse.clear();
    // The counters restart with the emptied lists and are raised below by every id found.
    LastPruefpunktID = LastKennwertID = LastErgebnisID = 0;
    if (const TXMLNode* points = Node.FindChild("pruefpunkte", false)) {
        for (const std::unique_ptr<TXMLNode>& c : points->Children) {
            if (c->Name != "pruefpunkt")
                continue;
            // Id, uuid and marking are placeholders for the load. A point stored without a uuid
            // keeps the random one made here, which ResolveMessungIDs replaces if the numeric
            // reference can be found.
            auto p = std::make_unique<TPruefpunkt>(0, nullptr, 0);
            p->LoadFromXML(*c);
            if (const TModuleOption* m = FindMessung(p->MessungUUID))
                p->MessungOptionID = m->GetId();
            LastPruefpunktID = std::max(LastPruefpunktID, p->ID);
            Pruefpunkte.push_back(std::move(p));
            // Has to come after the push: the unit lookup searches Pruefpunkte by id and would
            // give muNone for a point not yet in the list. By now p is moved from, hence back().
            Pruefpunkte.back()->MarkingUnit = GetPruefpunktMarkingUnit(Pruefpunkte.back()->ID);
        }
    }
    if (const TXMLNode* values = Node.FindChild("kennwerte", false)) {
        for (const std::unique_ptr<TXMLNode>& c : values->Children) {
            if (c->Name != "kennwert")
                continue;
            auto k = std::make_unique<TKennwert>(0, "");
            k->LoadFromXML(*c);
            LastKennwertID = std::max(LastKennwertID, k->ID);
            Kennwerte.push_back(std::move(k));
        }
    }
    if (const TXMLNode* results = Node.FindChild("ergebnisse", false)) {
        for (const std::unique_ptr<TXMLNode>& c : results->Children) {
            if (c->Name != "ergebnis")
                continue;
            auto e = std::make_unique<TPruefErgebnis>(0);
            e->LoadFromXML(*c);
            LastErgebnisID = std::max(LastErgebnisID, e->ID);
            // Values of points that were not stored keep their ids: a new
            // point must not take one of them over.
            for (const auto& [id, v] : e->GetPruefpunktValues())
                LastPruefpunktID = std::max(LastPruefpunktID, id);
            // The same for characteristic values. If a locked result still holds a value for a
            // removed id 5 and the highest stored id is 3, the next new one gets 6.
            for (const auto& [id, v] : e->GetKennwertValues())
                LastKennwertID = std::max(LastKennwertID, id);
            Ergebnisse.push_back(std::move(e));
        }
    }
}

// Other kinds of option are passed over by the cast, even with an equal uuid. Gives nullptr
// without an owner or a match.
TModuleOption* TModuleOption_Pruefung::FindMessung(const TUUID& UUID) const
{
    TModuleOptionHandler* h = GetOwner();
    if (h == nullptr)
        return nullptr;
    for (int32_t i = 0; i < h->GetOptionCount(); ++i) {
        TModuleOption* o = h->GetOption(i);
        if (dynamic_cast<TModuleOption_Messung*>(o) != nullptr && o->GetUUID().IsEqual(UUID))
            return o;
    }
    return nullptr;
}

// Can be called again: a numeric reference that finds no measurement stays in place and is tried
// anew.
void TModuleOption_Pruefung::ResolveMessungIDs()
{
    TModuleOptionHandler* h = GetOwner();
    for (const auto& p : Pruefpunkte) {
        if (p->MessungID != 0 && h != nullptr) {
            for (int32_t i = 0; i < h->GetOptionCount(); ++i) {
                auto* m = dynamic_cast<TModuleOption_Messung*>(h->GetOption(i));
                if (m != nullptr && m->ID == p->MessungID) {
                    p->MessungUUID = m->GetUUID();
                    p->MessungOptionID = m->GetId();
                    // Marks the reference as converted, so later calls go by the uuid alone.
                    p->MessungID = 0;
                    break;
                }
            }
        }
        // Measurements stored after this definition are known only now.
        if (const TModuleOption* m = FindMessung(p->MessungUUID))
            p->MessungOptionID = m->GetId();
        // Needs the uuid in its final form, since the unit is reached through the measurement, so
        // it follows the conversion above.
        p->MarkingUnit = GetPruefpunktMarkingUnit(p->ID);
    }
}

// ---- test points

TPruefpunkt* TModuleOption_Pruefung::GetPruefpunkt(int32_t Index) const
{
    return Index >= 0 && Index < GetPruefpunktCount() ? Pruefpunkte[static_cast<size_t>(Index)].get() : nullptr;
}

TPruefpunkt* TModuleOption_Pruefung::FindPruefpunkt(int32_t AID) const
{
    for (const auto& p : Pruefpunkte)
        if (p->ID == AID)
            return p.get();
    return nullptr;
}

// Both parts must match. Marking ids are looked up within one measurement's handler, so the id
// alone does not identify a marking.
TPruefpunkt* TModuleOption_Pruefung::FindPruefpunktByMarking(const TUUID* MessungUUID, int32_t MarkingID) const
{
    if (MessungUUID == nullptr)
        return nullptr;
    for (const auto& p : Pruefpunkte)
        if (p->MarkingID == MarkingID && p->MessungUUID.IsEqual(*MessungUUID))
            return p.get();
    return nullptr;
}

// Takes the values out of the unlocked results too. The remaining points keep their numbers until
// Renumber is called.
void TModuleOption_Pruefung::RemovePruefpunkt(int32_t AID)
{
    for (size_t i = Pruefpunkte.size(); i-- > 0;) {
        if (Pruefpunkte[i]->ID == AID) {
            RemovePruefpunktValues(AID);
            Pruefpunkte.erase(Pruefpunkte.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void TModuleOption_Pruefung::RemovePruefpunkteOfMessung(const TUUID& MessungUUID)
{
    // Runs from the back, so a removal does not shift the entries still to be visited.
    for (size_t i = Pruefpunkte.size(); i-- > 0;)
        if (i < Pruefpunkte.size() && Pruefpunkte[i]->MessungUUID.IsEqual(MessungUUID))
            RemovePruefpunkt(Pruefpunkte[i]->ID);
}

void TModuleOption_Pruefung::RemovePruefpunktValues(int32_t PointID)
{
    for (const auto& e : Ergebnisse)
        e->RemovePruefpunktValue(PointID); // a locked result keeps it
}

bool TModuleOption_Pruefung::HasPruefpunktValue(int32_t PointID) const
{
    float v;
    for (const auto& e : Ergebnisse)
        if (e->GetPruefpunktValue(PointID, v))
            return true;
    return false;
}

// Counts values in locked and unlocked results alike.
bool TModuleOption_Pruefung::HasValuesForMessung(const TUUID& MessungUUID) const
{
    for (const auto& p : Pruefpunkte)
        if (p->MessungUUID.IsEqual(MessungUUID) && HasPruefpunktValue(p->ID))
            return true;
    return false;
}

void TModuleOption_Pruefung::ClearPruefpunkte()
{
    Pruefpunkte.clear();
    LastPruefpunktID = 0;
}

// Follows the chain from point to measurement to marking. A missing link gives muNone, and
// Recalculate then adds no absolute tolerance.
TMarkingUnit TModuleOption_Pruefung::GetPruefpunktMarkingUnit(int32_t AID) const
{
    const TPruefpunkt* p = FindPruefpunkt(AID);
    if (p == nullptr)
        return muNone;
    auto* m = dynamic_cast<TModuleOption_Messung*>(FindMessung(p->MessungUUID));
    if (m == nullptr)
        return muNone;
    TMeshMarking* marking = m->GetMarkingHandler().FindByID(p->MarkingID);
    if (marking == nullptr)
        return muNone;
    TMarkingUnit unit = muNone;
    // Called for the unit it fills in; the returned value is not used.
    marking->GetValue(unit);
    return unit;
}

// The settings are plain fields, so changing Offset, Scale or a tolerance has no effect on the
// points until this is called.
void TModuleOption_Pruefung::RecalculateAll()
{
    for (const auto& p : Pruefpunkte)
        p->Recalculate(Offset, Scale, Distance, Angle, Relative);
}

// Marks, matches and sweeps. With points for markings 1 and 2 and a handler that now has 2 and 3,
// point 1 goes, point 2 stays as it is and 3 gets a new point. Points of other measurements are
// left alone.
void TModuleOption_Pruefung::SyncWithMarkings(const TUUID& MessungUUID, TMeshMarkingHandler& MarkingHandler)
{
    for (const auto& p : Pruefpunkte)
        if (p->MessungUUID.IsEqual(MessungUUID))
            p->Present = 0;
    const TModuleOption* messung = FindMessung(MessungUUID);
    for (int32_t i = 0; i < MarkingHandler.Count(); ++i) {
        TMeshMarking* m = MarkingHandler.GetMarking(i);
        TPruefpunkt* p = FindPruefpunktByMarking(&MessungUUID, m->ID);
        // An existing point keeps its basis value, limits and selection, even if the marking's own
        // values have changed.
        if (p == nullptr) {
            auto made = std::make_unique<TPruefpunkt>(++LastPruefpunktID, &MessungUUID, m->ID);
            if (messung != nullptr)
                made->MessungOptionID = messung->GetId();
            made->Basiswert = made->Sollwert = m->SpecifiedValue;
            made->ObereGrenze = m->UpperBorder;
            made->UntereGrenze = m->LowerBorder;
            // The upper deviation serves as the old tolerance, so after Recalculate the upper
            // limit is exactly nominal plus tolerance. With 10, 10.2 and 9.9 the tolerance is 0.2,
            // and the lower limit ends 0.1 above nominal minus tolerance.
            made->Toleranz = m->UpperBorder - m->SpecifiedValue;
            made->Scale = m->DefaultScale;
            made->OffsetFactor = m->DefaultOffsetFactor;
            made->Description = m->GetTypeCaption();
            TMarkingUnit unit = muNone;
            m->GetValue(unit);
            // Set before Recalculate, which chooses between distance and angle by it.
            made->MarkingUnit = unit;
            made->Recalculate(Offset, Scale, Distance, Angle, Relative);
            // A new point gets no number and is not stored until it is selected.
            made->Selected = false;
            // Taken before the move. The object itself stays where it is, so p remains valid
            // afterwards.
            p = made.get();
            Pruefpunkte.push_back(std::move(made));
        }
        p->Present = 1;
    }
    // What is still 0 has lost its marking. RemovePruefpunkt also drops its values from unlocked
    // results.
    for (size_t i = Pruefpunkte.size(); i-- > 0;)
        if (i < Pruefpunkte.size() && Pruefpunkte[i]->MessungUUID.IsEqual(MessungUUID) &&
            Pruefpunkte[i]->Present == 0)
            RemovePruefpunkt(Pruefpunkte[i]->ID);
    Renumber();
}

// Points and characteristic values share one run of numbers: three selected points get 1 to 3, two
// selected characteristic values then 4 and 5. Unselected ones get 0. Call it after a change of
// Selected, and with MessungOptionID resolved, as the order depends on it.
void TModuleOption_Pruefung::Renumber()
{
    std::vector<TPruefpunkt*> selected;
    for (const auto& p : Pruefpunkte) {
        p->Number = 0;
        if (p->Selected)
            selected.push_back(p.get());
    }
    // Equal measurement and marking (points whose measurement is not known)
    // are told apart by their own ids, so every selected point has a number.
    std::sort(selected.begin(), selected.end(), [](const TPruefpunkt* a, const TPruefpunkt* b) {
        return std::tie(a->MessungOptionID, a->MarkingID, a->ID) < std::tie(b->MessungOptionID, b->MarkingID, b->ID);
    });
    int32_t n = 0;
    for (TPruefpunkt* p : selected)
        p->Number = ++n;
    // Continues the count in list order, without sorting.
    for (const auto& k : Kennwerte)
        k->Number = k->Selected ? ++n : 0;
}

// The number 0 stands for "not numbered" and finds nothing. Selected is checked as well, because a
// point deselected since the last Renumber still carries its old number.
TPruefpunkt* TModuleOption_Pruefung::FindPruefpunktByNumber(int32_t ANumber) const
{
    if (ANumber == 0)
        return nullptr;
    for (const auto& p : Pruefpunkte)
        if (p->Selected && p->Number == ANumber)
            return p.get();
    return nullptr;
}

// ---- characteristic values

TKennwert* TModuleOption_Pruefung::GetKennwert(int32_t Index) const
{
    return Index >= 0 && Index < GetKennwertCount() ? Kennwerte[static_cast<size_t>(Index)].get() : nullptr;
}

// Selected from the start, unlike a new point, but its Number stays 0 until Renumber.
TKennwert* TModuleOption_Pruefung::AddKennwert()
{
    Kennwerte.push_back(std::make_unique<TKennwert>(++LastKennwertID, GetText("TESTING_NEWVALUE")));
    Kennwerte.back()->Selected = true;
    return Kennwerte.back().get();
}

// Works like RemovePruefpunkt: values in unlocked results go first, and the numbers are left to
// Renumber.
void TModuleOption_Pruefung::RemoveKennwert(int32_t AID)
{
    for (size_t i = Kennwerte.size(); i-- > 0;) {
        if (Kennwerte[i]->ID == AID) {
            RemoveKennwertValues(AID);
            Kennwerte.erase(Kennwerte.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

TKennwert* TModuleOption_Pruefung::FindKennwert(int32_t AID) const
{
    for (const auto& k : Kennwerte)
        if (k->ID == AID)
            return k.get();
    return nullptr;
}

void TModuleOption_Pruefung::RemoveKennwertValues(int32_t KennwertID)
{
    for (const auto& e : Ergebnisse)
        e->RemoveKennwertValue(KennwertID); // a locked result keeps it
}

bool TModuleOption_Pruefung::HasKennwertValue(int32_t AID) const
{
    float v;
    for (const auto& e : Ergebnisse)
        if (e->GetKennwertValue(AID, v))
            return true;
    return false;
}

void TModuleOption_Pruefung::ClearKennwerte()
{
    Kennwerte.clear();
    LastKennwertID = 0;
}

// Same rule as FindPruefpunktByNumber. With numbers fresh from Renumber, a number belongs to a
// point or to a characteristic value, not to both.
TKennwert* TModuleOption_Pruefung::FindKennwertByNumber(int32_t ANumber) const
{
    if (ANumber == 0)
        return nullptr;
    for (const auto& k : Kennwerte)
        if (k->Selected && k->Number == ANumber)
            return k.get();
    return nullptr;
}

// For a choice, the result holds the option's id as a float, so it is rounded back before
// comparing: 2.0 means option 2. Locked results count too.
bool TModuleOption_Pruefung::IsKennwertOptionUsed(int32_t KennwertID, int32_t OptionID) const
{
    for (size_t i = Ergebnisse.size(); i-- > 0;) {
        float v;
        if (Ergebnisse[i]->GetKennwertValue(KennwertID, v) && std::lround(v) == OptionID)
            return true;
    }
    return false;
}

// ---- results

TPruefErgebnis* TModuleOption_Pruefung::GetErgebnis(int32_t Index) const
{
    return Index >= 0 && Index < GetErgebnisCount() ? Ergebnisse[static_cast<size_t>(Index)].get() : nullptr;
}

// The new result is empty and unlocked. The pointer stays valid while the result is in the list,
// even when more are added.
TPruefErgebnis* TModuleOption_Pruefung::AddErgebnis()
{
    Ergebnisse.push_back(std::make_unique<TPruefErgebnis>(++LastErgebnisID));
    return Ergebnisse.back().get();
}

TPruefErgebnis* TModuleOption_Pruefung::FindErgebnis(int32_t AID) const
{
    for (size_t i = Ergebnisse.size(); i-- > 0;)
        if (Ergebnisse[i]->ID == AID)
            return Ergebnisse[i].get();
    return nullptr;
}

void TModuleOption_Pruefung::RemoveErgebnis(int32_t AID)
{
    for (size_t i = Ergebnisse.size(); i-- > 0;) {
        if (Ergebnisse[i]->ID == AID) {
            // The search ends here either way; the caller is not told that a locked result was
            // kept.
            if (!Ergebnisse[i]->IsLocked())
                Ergebnisse.erase(Ergebnisse.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void TModuleOption_Pruefung::ClearErgebnisse()
{
    Ergebnisse.clear();
    LastErgebnisID = 0;
}

void RegisterPartTestingOptionClass()
{
    // Looked up by the same type id that OptionClass puts into the class, so the two have to stay
    // equal for the check to work.
    if (!GlobalModuleOptionRegistrator().FindOptionClass(MODULEOPTION_TYPE_PRUEFUNG))
        GlobalModuleOptionRegistrator().RegisterOptionClass(TModuleOption_Pruefung::OptionClass());
}
