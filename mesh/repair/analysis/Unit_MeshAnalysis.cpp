/*
 * Keeps a list of analyses over one mesh container, stores it as XML and offers it as a module
 * option. A registry maps a type number to a record of factory functions, which the analyzer uses
 * both to make a new analysis and to rebuild a stored one. The option owns the analyzer and a map
 * of GUI handlers keyed by analysis ID; since handlers point into analyses, they are destroyed
 * before the analyzer. Classes must be registered before analyses of their type can be loaded.
 */
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"

#include <algorithm>

#include "foundation/math/Unit_InternalIDGenerator.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis_Default.h"
#include "mesh/repair/analysis/Unit_PartAnalysis_GUIHandler.h"
#include "render/Unit_OGLstate.h"

// ---- analysis ------------------------------------------------------------------

TMeshAnalysis::TMeshAnalysis(const TMeshAnalysisClass& AClass, TMeshAnalyzer* AAnalyzer)
    : Class(AClass), Analyzer(AAnalyzer), ID(TInternalIDGenerator::NextID())
{
}

// Writes the number by which TMeshAnalyzer::CreateFromXML picks the class to rebuild the analysis
// with. The run-time ID is not written here, as the constructor draws a new one for each object.
void TMeshAnalysis::SaveToXML(TXMLNode& Node) const
{
    Node.SetIntValue("typeid", GetTypeID());
}

// ---- registrator -----------------------------------------------------------------

void TMeshAnalysisRegistrator::RegisterAnalysisClass(const TMeshAnalysisClass& AClass)
{
    if (!AClass.Create || !AClass.CreateFromXML) {
        throw Exception("invalid analysis class");
    }
    // The type number is the lookup key. FindByTypeID returns the first match, so a second class
    // with the same number could never be reached.
    if (FindByTypeID(AClass.TypeID)) {
        throw Exception("analyzer class already registered!");
    }
    // Each record sits in its own heap block, so pointers from FindByTypeID and references from
    // GetEntry stay valid when a later registration makes the vector grow.
    Classes.push_back(std::make_unique<TMeshAnalysisClass>(AClass));
}

const TMeshAnalysisClass* TMeshAnalysisRegistrator::FindByTypeID(int32_t TypeID) const
{
    for (const auto& c : Classes) {
        if (c->TypeID == TypeID) {
            return c.get();
        }
    }
    return nullptr;
}

const TMeshAnalysisClass& TMeshAnalysisRegistrator::GetEntry(int32_t Index) const
{
    if (Index < 0 || Index >= Count()) {
        throw EListError("List index (" + std::to_string(Index) + ") out of bounds");
    }
    return *Classes[static_cast<size_t>(Index)];
}

TMeshAnalysisRegistrator& MeshAnalysisRegistrator()
{
    // Built on the first call, so registration does not depend on the order in which static
    // objects of different source files are initialised.
    static TMeshAnalysisRegistrator registrator;
    return registrator;
}

// ---- analyzer ----------------------------------------------------------------------

TMeshAnalyzer::TMeshAnalyzer(const TModuleOptionMeshContainer& Container)
{
    MeshContainer.Assign(Container);
}

TMeshAnalyzer::~TMeshAnalyzer()
{
    // The analyses read the container while they go.
    Analyses.clear();
}

// Builds the analyzer first, because each analysis is created against it. An unknown type number
// throws, and the half-filled analyzer is then destroyed with everything read so far.
std::unique_ptr<TMeshAnalyzer> TMeshAnalyzer::CreateFromXML(const TXMLNode& Node)
{
    std::unique_ptr<TMeshAnalyzer> analyzer;
    {
        TModuleOptionMeshContainer container;
        container.LoadFromXML(*Node.FindChild("meshcontainer", true));
        analyzer = std::make_unique<TMeshAnalyzer>(container);
    }
    for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
        const TXMLNode* child = Node.GetChild(i);
        if (child->Name != "analysis") {
            continue;
        }
        const TMeshAnalysisClass* cls = MeshAnalysisRegistrator().FindByTypeID(child->GetIntValue("typeid"));
        if (!cls) {
            throw Exception("analysis class not found");
        }
        // The stored order stays: no re-sort.
        analyzer->Analyses.push_back(cls->CreateFromXML(analyzer.get(), *child));
    }
    return analyzer;
}

void TMeshAnalyzer::SaveToXML(TXMLNode& Node) const
{
    for (const auto& a : Analyses) {
        a->SaveToXML(*Node.AddChild("analysis"));
    }
}

TMeshAnalysis* TMeshAnalyzer::GetAnalysis(int32_t Index) const
{
    if (Index < 0 || Index >= Count()) {
        throw EListError("List index (" + std::to_string(Index) + ") out of bounds");
    }
    return Analyses[static_cast<size_t>(Index)].get();
}

// Keeps the list ordered by type number: adding type 1 to a list of types 1, 2 gives 1, 1, 2 with
// the new one second. An index obtained earlier may therefore mean another analysis afterwards,
// while the ID still finds the same one.
TMeshAnalysis* TMeshAnalyzer::AddAnalysis(const TMeshAnalysisClass& AClass)
{
    std::unique_ptr<TMeshAnalysis> analysis = AClass.Create(this);
    if (!analysis) {
        throw Exception("invalid analysis class");
    }
    // Taken before the move empties the local pointer. Sorting moves the owning pointers and not
    // the objects, so this address stays good.
    TMeshAnalysis* result = analysis.get();
    Analyses.push_back(std::move(analysis));
    // Stable: analyses of one kind stay in the order they were made.
    std::stable_sort(Analyses.begin(), Analyses.end(),
                     [](const auto& a, const auto& b) { return a->GetTypeID() < b->GetTypeID(); });
    return result;
}

TMeshAnalysis* TMeshAnalyzer::FindAnalysisByID(int32_t ID) const
{
    for (const auto& a : Analyses) {
        if (a->GetID() == ID) {
            return a.get();
        }
    }
    return nullptr;
}

// Destroys the analysis, so pointers to it held elsewhere become invalid. An ID that is not found
// changes nothing.
void TMeshAnalyzer::DeleteAnalysisByID(int32_t ID)
{
    auto it = std::find_if(Analyses.begin(), Analyses.end(), [&](const auto& a) { return a->GetID() == ID; });
    if (it != Analyses.end()) {
        Analyses.erase(it);
    }
}

// ---- option ------------------------------------------------------------------------

TModuleOption_PartAnalysis::TModuleOption_PartAnalysis(const TModuleOptionMeshContainer& Container,
                                                       TModuleOptionHandler* AOwner)
    : TModuleOption(OptionClass(), Container, AOwner),
      Analyzer(std::make_unique<TMeshAnalyzer>(GetMeshContainer())),
      ViewState(std::make_unique<TOGLstate>())
{
    GetMeshContainer().GetOutbox(Outbox);
}

TModuleOption_PartAnalysis::~TModuleOption_PartAnalysis()
{
    // Handlers point at analyses: they go first.
    GUIHandlers.clear();
    ViewState.reset();
    Analyzer.reset();
}

const TModuleOptionClass& TModuleOption_PartAnalysis::OptionClass()
{
    static const TModuleOptionClass cls = [] {
        TModuleOptionClass c;
        c.TypeID = MODULEOPTION_TYPE_PARTANALYSIS;
        c.Name = "partanalysis";
        c.AllowsMultipleInstances = false;
        c.Create = [](const TModuleOptionMeshContainer& Container, TModuleOptionHandler* Owner) {
            return std::unique_ptr<TModuleOption>(std::make_unique<TModuleOption_PartAnalysis>(Container, Owner));
        };
        return c;
    }();
    return cls;
}

void TModuleOption_PartAnalysis::SaveToXML(TXMLNode& Node, TObject* Context) const
{
    // The analyzer adds just its analysis children. The meshcontainer child that CreateFromXML
    // looks for in this same node has to come from elsewhere.
    TModuleOption::SaveToXML(Node, Context);
    Analyzer->SaveToXML(Node);
}

void TModuleOption_PartAnalysis::LoadFromXML(const TXMLNode& Node, TObject* /*Context*/)
{
    // The base has read the container and made this option on it; the
    // analyses come with their own copy of the stored container.
    std::unique_ptr<TMeshAnalyzer> read = TMeshAnalyzer::CreateFromXML(Node);
    // Reading is finished by now, so a throw above leaves the old handlers and analyzer in place.
    // The handlers go first because the next assignment destroys the analyses they point at.
    GUIHandlers.clear();
    Analyzer = std::move(read);
}

TPartAnalysis_GUIHandler* TModuleOption_PartAnalysis::FindGUIHandler(int32_t AnalysisID) const
{
    auto it = GUIHandlers.find(AnalysisID);
    return it != GUIHandlers.end() ? it->second.get() : nullptr;
}

// A handler already stored under this ID is destroyed and replaced.
void TModuleOption_PartAnalysis::SetGUIHandler(int32_t AnalysisID, std::unique_ptr<TPartAnalysis_GUIHandler> Handler)
{
    GUIHandlers[AnalysisID] = std::move(Handler);
}

void TModuleOption_PartAnalysis::RemoveGUIHandler(int32_t AnalysisID)
{
    GUIHandlers.erase(AnalysisID);
}

// ---- registration --------------------------------------------------------------------

void RegisterMeshAnalysisClasses()
{
    // The lookup before each registration makes repeated calls harmless; without it a second call
    // would throw on the duplicate type number.
    if (!MeshAnalysisRegistrator().FindByTypeID(TMeshAnalysis_Default::TypeID)) {
        MeshAnalysisRegistrator().RegisterAnalysisClass(TMeshAnalysis_Default::AnalysisClass());
    }
    if (!GlobalModuleOptionRegistrator().FindOptionClass(MODULEOPTION_TYPE_PARTANALYSIS)) {
        GlobalModuleOptionRegistrator().RegisterOptionClass(TModuleOption_PartAnalysis::OptionClass());
    }
    if (!PartAnalysisGUIHandlerRegistrator().FindByTypeID(TMeshAnalysis_Default::TypeID)) {
        PartAnalysisGUIHandlerRegistrator().RegisterGUIHandlerClass(TPartAnalysis_GUIHandlerClass::Default());
    }
}
