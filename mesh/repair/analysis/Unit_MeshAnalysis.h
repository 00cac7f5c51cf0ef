#pragma once
// Part analyses: figures of a part's meshes computed once and kept with the
// part. An analysis kind is described by a class descriptor (type number,
// caption key, icons, whether the menus offer it, how to make one) and
// registered by type number; an analyzer holds every analysis of one set of
// meshes with its own copy of the mesh references; the analysis option
// attaches an analyzer to a part and saves it with the project.
//
// Nothing here links widget code: the display handlers the option keeps are
// known only through their virtual destructor.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_ProgressCallback.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "mesh/model/Unit_ModuleOption.h"

class TXMLNode;
class TOGLstate;
class TOGLscreen;
class TMeshAnalyzer;
class TMeshAnalysis;
class TPartAnalysis_GUIHandler;

// The class of an analysis kind.
struct TMeshAnalysisClass {
    int32_t TypeID = 0;
    // Language key naming the kind (menu and tree captions).
    std::string Description;
    bool Offered = false;
    std::string IconName = "modul_bauteilanalyse";
    std::string TreeIconName = "bttree_analysisresult";
    std::function<std::unique_ptr<TMeshAnalysis>(TMeshAnalyzer* Analyzer)> Create;
    std::function<std::unique_ptr<TMeshAnalysis>(TMeshAnalyzer* Analyzer, const TXMLNode& Node)> CreateFromXML;

    int32_t GetTypeID() const { return TypeID; }
    const std::string& GetDescription() const { return Description; }
    bool IsOffered() const { return Offered; }
    const std::string& GetIconName() const { return IconName; }
    const std::string& GetTreeIconName() const { return TreeIconName; }
};

class TMeshAnalysis : public TObject {
public:
    // A new ID; the analyzer is not owned.
    TMeshAnalysis(const TMeshAnalysisClass& AClass, TMeshAnalyzer* AAnalyzer);
    ~TMeshAnalysis() override = default;
    TMeshAnalysis(const TMeshAnalysis&) = delete;
    TMeshAnalysis& operator=(const TMeshAnalysis&) = delete;

    const TMeshAnalysisClass& GetClass() const { return Class; }
    int32_t GetTypeID() const { return Class.TypeID; }
    TMeshAnalyzer* GetAnalyzer() const { return Analyzer; }
    int32_t GetID() const { return ID; }

    // The result of that key; Found false (and 0) for a key the kind does
    // not serve, which raises when RaiseIfMissing.
    virtual float GetResultValue(const std::string& Key, bool RaiseIfMissing, bool& Found) const = 0;
    // Computes every result from the analyzer's mesh container.
    virtual void Execute(const std::function<void(const std::string&)>& Progress) = 0;
    // Writes "typeid"; kinds add their results after it.
    virtual void SaveToXML(TXMLNode& Node) const;

    float GetResult(const std::string& Key) const
    {
        bool found = false;
        return GetResultValue(Key, true, found);
    }

private:
    const TMeshAnalysisClass& Class;
    TMeshAnalyzer* Analyzer;
    int32_t ID;
};

// An analysis that needs the GL screen before it runs.
class IMeshAnalysisOGLCalculation {
public:
    virtual ~IMeshAnalysisOGLCalculation() = default;
    virtual void SetOGLScreen(TOGLscreen* Screen) = 0;
};

class TMeshAnalysisRegistrator : public TObject {
public:
    // Raises "analyzer class already registered!" for a second class of a
    // type number, "invalid analysis class" for one without constructors.
    void RegisterAnalysisClass(const TMeshAnalysisClass& AClass);
    // nullptr when no class has that number.
    const TMeshAnalysisClass* FindByTypeID(int32_t TypeID) const;
    int32_t Count() const { return static_cast<int32_t>(Classes.size()); }
    // Registration order; raises EListError outside 0 .. Count - 1.
    const TMeshAnalysisClass& GetEntry(int32_t Index) const;

private:
    std::vector<std::unique_ptr<TMeshAnalysisClass>> Classes; // stable addresses
};

TMeshAnalysisRegistrator& MeshAnalysisRegistrator();

class TMeshAnalyzer : public TObject {
public:
    // No analyses; a copy of the container.
    explicit TMeshAnalyzer(const TModuleOptionMeshContainer& Container);
    ~TMeshAnalyzer() override;
    TMeshAnalyzer(const TMeshAnalyzer&) = delete;
    TMeshAnalyzer& operator=(const TMeshAnalyzer&) = delete;

    // The container from the child "meshcontainer" (missing: "Value
    // meshcontainer not found"), then every "analysis" child in document
    // order through the registered classes ("analysis class not found" for
    // an unknown type number).
    static std::unique_ptr<TMeshAnalyzer> CreateFromXML(const TXMLNode& Node);
    // One "analysis" child per analysis, in list order.
    void SaveToXML(TXMLNode& Node) const;

    int32_t Count() const { return static_cast<int32_t>(Analyses.size()); }
    // Raises EListError outside 0 .. Count - 1.
    TMeshAnalysis* GetAnalysis(int32_t Index) const;
    // A new, not yet executed analysis of the class, the list kept sorted by
    // type number.
    TMeshAnalysis* AddAnalysis(const TMeshAnalysisClass& AClass);
    TMeshAnalysis* FindAnalysisByID(int32_t ID) const;
    // Nothing when no analysis has that ID.
    void DeleteAnalysisByID(int32_t ID);

    TModuleOptionMeshContainer& GetMeshContainer() { return MeshContainer; }
    const TModuleOptionMeshContainer& GetMeshContainer() const { return MeshContainer; }

private:
    std::vector<std::unique_ptr<TMeshAnalysis>> Analyses;
    TModuleOptionMeshContainer MeshContainer;
};

// Option type 9: the analyses of a part, their display handlers (made by
// the module, keyed by analysis ID), the camera of the analysis view and the
// box of the meshes when the option was made.
class TModuleOption_PartAnalysis : public TModuleOption {
public:
    TModuleOption_PartAnalysis(const TModuleOptionMeshContainer& Container, TModuleOptionHandler* AOwner);
    ~TModuleOption_PartAnalysis() override;

    static const TModuleOptionClass& OptionClass();

    void SaveToXML(TXMLNode& Node, TObject* Context) const override;
    // Replaces the analyzer by the one stored in the element.
    void LoadFromXML(const TXMLNode& Node, TObject* Context) override;

    TMeshAnalyzer& GetAnalyzer() { return *Analyzer; }
    const TMeshAnalyzer& GetAnalyzer() const { return *Analyzer; }
    TOGLstate& GetViewState() { return *ViewState; }
    const TOutbox& GetOutbox() const { return Outbox; }

    // Display handlers in ascending analysis ID.
    std::map<int32_t, std::unique_ptr<TPartAnalysis_GUIHandler>>& GetGUIHandlers() { return GUIHandlers; }
    TPartAnalysis_GUIHandler* FindGUIHandler(int32_t AnalysisID) const;
    void SetGUIHandler(int32_t AnalysisID, std::unique_ptr<TPartAnalysis_GUIHandler> Handler);
    void RemoveGUIHandler(int32_t AnalysisID);

private:
    std::unique_ptr<TMeshAnalyzer> Analyzer;
    std::map<int32_t, std::unique_ptr<TPartAnalysis_GUIHandler>> GUIHandlers;
    std::unique_ptr<TOGLstate> ViewState;
    TOutbox Outbox{};
};

// Registers the analysis kinds of this build and option type 9; a second
// call does nothing.
void RegisterMeshAnalysisClasses();
