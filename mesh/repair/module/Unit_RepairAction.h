#pragma once
// Repair actions: one step of a repair script, a named call on the current
// repair object with a few typed options. An action holds no mesh: when it
// runs it asks the repair module for the current repair object through the
// object event "meshrepair_getcurrentmeshrepairobject" and does nothing
// without one. Action classes are kept by id in RepairActionRegistrator,
// filled by RegisterRepairActionClasses at start-up.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"

class TXMLNode;
class TProgressHandler;
class TQGM_MeshRepairObject;
class TRepairActionList;

inline constexpr char EventGetCurrentMeshRepairObject[] = "meshrepair_getcurrentmeshrepairobject";

class TRepairActionOption : public TObject {
public:
    explicit TRepairActionOption(int32_t AID) : ID(AID) {}
    // The language text of CaptionKey; empty without a key.
    virtual std::string GetCaption() const;
    // Read and write the "option" element: "type", "id", "value".
    virtual void LoadFromXML(const TXMLNode& Node) = 0;
    virtual void SaveToXML(TXMLNode& Node) const = 0;
    // "integer", "boolean" or "float".
    virtual const char* TypeText() const = 0;

    // The option of the type the element's "type" child names, read from
    // it; nil for a missing or unknown type text (case matters).
    static std::unique_ptr<TRepairActionOption> CreateFromXML(const TXMLNode& Node);

    int32_t ID;
    std::string CaptionKey;
};

class TRepairActionOption_Integer : public TRepairActionOption {
public:
    TRepairActionOption_Integer(int32_t AID, int32_t AValue) : TRepairActionOption(AID), Value(AValue) {}
    void LoadFromXML(const TXMLNode& Node) override;
    void SaveToXML(TXMLNode& Node) const override;
    const char* TypeText() const override { return "integer"; }
    int32_t Value;
};

class TRepairActionOption_Boolean : public TRepairActionOption {
public:
    TRepairActionOption_Boolean(int32_t AID, bool AValue) : TRepairActionOption(AID), Value(AValue) {}
    // True exactly when the integer read is 1.
    void LoadFromXML(const TXMLNode& Node) override;
    void SaveToXML(TXMLNode& Node) const override;
    const char* TypeText() const override { return "boolean"; }
    bool Value;
};

class TRepairActionOption_Float : public TRepairActionOption {
public:
    TRepairActionOption_Float(int32_t AID, float AValue) : TRepairActionOption(AID), Value(AValue) {}
    void LoadFromXML(const TXMLNode& Node) override;
    void SaveToXML(TXMLNode& Node) const override;
    const char* TypeText() const override { return "float"; }
    float Value;
    // Only how the script tree shows the value; never stored.
    bool IsLength = false;
};

class TRepairAction;

// The class of an action: its id, its caption key and how to make one with
// default options.
struct TRepairActionClass {
    int32_t ActionID = 0;
    std::string CaptionKey;
    // An action without options.
    std::function<std::unique_ptr<TRepairAction>()> CreateEmpty;

    // An action with its default options.
    std::unique_ptr<TRepairAction> Create() const;
    int32_t GetActionID() const { return ActionID; }
    const std::string& GetCaptionKey() const { return CaptionKey; }
};

class TRepairAction : public TObject {
public:
    explicit TRepairAction(const TRepairActionClass& AClass) : Class(AClass) {}
    ~TRepairAction() override = default;
    TRepairAction(const TRepairAction&) = delete;
    TRepairAction& operator=(const TRepairAction&) = delete;

    // The options of the "repair" element in file order (children named
    // "option" of a known type text; others are skipped), then BindOptions:
    // an option the action needs but the file lacks is appended with its
    // default, so the action runs and is written back complete. Raises the
    // element tree's errors for a missing "id" or "value" and for text that
    // is no number.
    static std::unique_ptr<TRepairAction> CreateFromXML(const TRepairActionClass& AClass, const TXMLNode& Node);
    // "type" and one "option" child per option.
    void SaveToXML(TXMLNode& Node) const;

    // Takes the options this class knows by id into its typed references,
    // with their caption keys, appending the missing ones with their
    // defaults (read from the user settings now). Raises "Invalid type
    // cast" for an option of a known id but another type. The class's
    // Create runs it on an action without options.
    virtual void BindOptions() {}
    void Execute(TProgressHandler* Progress);
    int32_t GetActionID() const { return Class.ActionID; }
    const std::string& GetCaptionKey() const { return Class.CaptionKey; }
    const TRepairActionClass& GetClass() const { return Class; }
    std::string GetIconName() const { return "option_general"; }

    int32_t OptionCount() const { return static_cast<int32_t>(Options.size()); }
    // nil outside 0 .. count - 1.
    TRepairActionOption* GetOption(int32_t Index) const;
    TRepairActionOption* FindOption(int32_t ID) const;

    // The current repair object through the event bus, or nil.
    static TQGM_MeshRepairObject* GetRepairObject();

    TRepairActionList* Owner = nullptr;
    int32_t Index = 0;
    std::vector<std::unique_ptr<TRepairActionOption>> Options;

protected:
    virtual void Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress) = 0;
    // The option of that id as the given class, appended with the default
    // when missing; raises "Invalid type cast" for another class.
    template <typename TOption, typename TValue>
    TOption* Bind(int32_t ID, const char* CaptionKey, TValue Default);

private:
    const TRepairActionClass& Class;
};

template <typename TOption, typename TValue>
TOption* TRepairAction::Bind(int32_t ID, const char* CaptionKey, TValue Default)
{
    TOption* found = nullptr;
    for (const auto& o : Options) {
        if (o->ID != ID)
            continue;
        auto* typed = dynamic_cast<TOption*>(o.get());
        if (typed == nullptr)
            throw Exception("Invalid type cast");
        typed->CaptionKey = CaptionKey;
        found = typed;
    }
    if (found == nullptr) {
        Options.push_back(std::make_unique<TOption>(ID, Default));
        found = static_cast<TOption*>(Options.back().get());
        found->CaptionKey = CaptionKey;
    }
    return found;
}

class TRepairActionRegistrator : public TObject {
public:
    // Raises "Repair action class ID %d already registered!" for a second
    // class of an id; registers nothing then.
    void RegisterClass(const TRepairActionClass& AClass);
    int32_t Count() const { return static_cast<int32_t>(Entries.size()); }
    // nil outside 0 .. Count - 1.
    const TRepairActionClass* GetClass(int32_t Index) const;
    const TRepairActionClass* FindClass(int32_t ActionID) const;
    // With its default options; nil for an id no class has.
    std::unique_ptr<TRepairAction> CreateAction(int32_t ActionID) const;

private:
    std::vector<const TRepairActionClass*> Entries;
};

TRepairActionRegistrator& RepairActionRegistrator();

// The eight action classes in the order the repair frame lists them (1, 4,
// 3, 2, 5, 7, 8, 6); a second call does nothing.
void RegisterRepairActionClasses();
