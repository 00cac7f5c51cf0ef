/*
 * Builds repair actions from registered classes, stores them with their options as XML, and runs
 * them on the current repair object. An action starts either with defaults through
 * TRepairActionClass::Create or with saved options through CreateFromXML, and both paths end in
 * BindOptions. RegisterRepairActionClasses has to run first, since a lookup by id finds nothing in
 * an empty registry. Execute asks for the repair object anew on each run and hands it to the
 * virtual Run.
 */
#include "mesh/repair/module/Unit_RepairAction.h"

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "mesh/repair/module/Unit_RepairAction_CloseAllHoles.h"
#include "mesh/repair/module/Unit_RepairAction_CloseTrivialHoles.h"
#include "mesh/repair/module/Unit_RepairAction_FixFlippedTriangles.h"
#include "mesh/repair/module/Unit_RepairAction_InvertShellsWithNegativeVolume.h"
#include "mesh/repair/module/Unit_RepairAction_RemoveDegeneratedFaces.h"
#include "mesh/repair/module/Unit_RepairAction_RemoveDoubleFaces.h"
#include "mesh/repair/module/Unit_RepairAction_RemoveGhostShells.h"
#include "mesh/repair/module/Unit_RepairAction_Stitching.h"

namespace {

// The text of the first child of that name; the element tree's "Value ...
// not found" when there is none.
const std::string& FirstChildText(const TXMLNode& Node, const std::string& Name)
{
    // The result refers to text inside the node, so it must not be used after the node is gone.
    for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
        const TXMLNode* c = Node.GetChild(i);
        if (c->Name == Name)
            return c->Value;
    }
    throw Exception("Value " + Name + " not found");
}

void WriteHead(TXMLNode& Node, const char* Type, int32_t ID)
{
    Node.AddChild("type")->Value = Type;
    Node.AddChild("id")->Value = IntToStr(ID);
}

} // namespace

// ---- options ----------------------------------------------------------------

std::string TRepairActionOption::GetCaption() const { return CaptionKey.empty() ? std::string() : GetText(CaptionKey); }

std::unique_ptr<TRepairActionOption> TRepairActionOption::CreateFromXML(const TXMLNode& Node)
{
    std::string type;
    for (int32_t i = 0; i < Node.GetChildCount(); ++i)
        if (Node.GetChild(i)->Name == "type") {
            type = Node.GetChild(i)->Value;
            break;
        }
    std::unique_ptr<TRepairActionOption> o;
    // The id 0 and the zero values are placeholders that LoadFromXML overwrites below. An unknown
    // type returns before that, so its "id" and "value" are not even looked at.
    if (type == "integer")
        o = std::make_unique<TRepairActionOption_Integer>(0, 0);
    else if (type == "boolean")
        o = std::make_unique<TRepairActionOption_Boolean>(0, false);
    else if (type == "float")
        o = std::make_unique<TRepairActionOption_Float>(0, 0.0f);
    else
        return nullptr;
    o->LoadFromXML(Node);
    return o;
}

void TRepairActionOption_Integer::LoadFromXML(const TXMLNode& Node)
{
    ID = StrToInt(FirstChildText(Node, "id"));
    Value = StrToInt(FirstChildText(Node, "value"));
}

void TRepairActionOption_Integer::SaveToXML(TXMLNode& Node) const
{
    WriteHead(Node, TypeText(), ID);
    Node.AddChild("value")->Value = IntToStr(Value);
}

void TRepairActionOption_Boolean::LoadFromXML(const TXMLNode& Node)
{
    ID = StrToInt(FirstChildText(Node, "id"));
    // Both "0" and "2" give false, and the next save writes either of them as "0".
    Value = StrToInt(FirstChildText(Node, "value")) == 1;
}

void TRepairActionOption_Boolean::SaveToXML(TXMLNode& Node) const
{
    WriteHead(Node, TypeText(), ID);
    Node.AddChild("value")->Value = Value ? "1" : "0";
}

void TRepairActionOption_Float::LoadFromXML(const TXMLNode& Node)
{
    ID = StrToInt(FirstChildText(Node, "id"));
    Value = static_cast<float>(StrToFloat(FirstChildText(Node, "value")));
}

void TRepairActionOption_Float::SaveToXML(TXMLNode& Node) const
{
    WriteHead(Node, TypeText(), ID);
    // The scratch node serves to get the number text that SetFloatValue produces. The text then
    // goes into a child element, because LoadFromXML looks for a child named "value".
    TXMLNode scratch;
    scratch.SetFloatValue("value", static_cast<double>(Value));
    Node.AddChild("value")->Value = scratch.GetValue("value");
}

// ---- actions ------------------------------------------------------------------

std::unique_ptr<TRepairAction> TRepairActionClass::Create() const
{
    std::unique_ptr<TRepairAction> a = CreateEmpty();
    a->BindOptions();
    return a;
}

std::unique_ptr<TRepairAction> TRepairAction::CreateFromXML(const TRepairActionClass& AClass, const TXMLNode& Node)
{
    std::unique_ptr<TRepairAction> a = AClass.CreateEmpty();
    for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
        const TXMLNode* c = Node.GetChild(i);
        if (c->Name != "option")
            continue;
        // An option with an unknown type is dropped here and so is absent from a later save. One
        // with a known type stays in the list and is written back, even if the action has no use
        // for its id.
        if (std::unique_ptr<TRepairActionOption> o = TRepairActionOption::CreateFromXML(*c))
            a->Options.push_back(std::move(o));
    }
    // Binding has to follow the loop. Done earlier, it would append defaults, and the options read
    // afterwards would become second entries with the same ids.
    a->BindOptions();
    return a;
}

void TRepairAction::SaveToXML(TXMLNode& Node) const
{
    // Here "type" holds the numeric action id, unlike in an option element, where it holds a type
    // word. The script loader uses this number to find the class.
    Node.AddChild("type")->Value = IntToStr(GetActionID());
    for (const auto& o : Options)
        o->SaveToXML(*Node.AddChild("option"));
}

TRepairActionOption* TRepairAction::GetOption(int32_t I) const
{
    // The range test comes before the cast, as a negative index would turn into a huge unsigned
    // one.
    return I >= 0 && I < OptionCount() ? Options[static_cast<size_t>(I)].get() : nullptr;
}

TRepairActionOption* TRepairAction::FindOption(int32_t ID) const
{
    for (const auto& o : Options)
        if (o->ID == ID)
            return o.get();
    return nullptr;
}

TQGM_MeshRepairObject* TRepairAction::GetRepairObject()
{
    TModuleEventHandler* bus = GlobalModuleEventHandler();
    if (bus == nullptr)
        return nullptr;
    // The cast gives null both when no object is returned and when it is of another class, so one
    // null test covers both cases.
    return dynamic_cast<TQGM_MeshRepairObject*>(bus->FireObjectEvent(EventGetCurrentMeshRepairObject));
}

void TRepairAction::Execute(TProgressHandler* Progress)
{
    TQGM_MeshRepairObject* object = GetRepairObject();
    if (object == nullptr)
        return;
    Run(*object, Progress);
}

// ---- registry -----------------------------------------------------------------

void TRepairActionRegistrator::RegisterClass(const TRepairActionClass& AClass)
{
    if (FindClass(AClass.ActionID) != nullptr)
        throw Exception(Format("Repair action class ID %d already registered!", AClass.ActionID));
    // The registry keeps the address and does not own the class record, which must therefore live
    // as long as the registry is used.
    Entries.push_back(&AClass);
}

const TRepairActionClass* TRepairActionRegistrator::GetClass(int32_t I) const
{
    return I >= 0 && I < Count() ? Entries[static_cast<size_t>(I)] : nullptr;
}

const TRepairActionClass* TRepairActionRegistrator::FindClass(int32_t ActionID) const
{
    for (const TRepairActionClass* c : Entries)
        if (c->ActionID == ActionID)
            return c;
    return nullptr;
}

std::unique_ptr<TRepairAction> TRepairActionRegistrator::CreateAction(int32_t ActionID) const
{
    const TRepairActionClass* c = FindClass(ActionID);
    return c != nullptr ? c->Create() : nullptr;
}

TRepairActionRegistrator& RepairActionRegistrator()
{
    // The registry is built on the first call, so code running at start-up can use it whatever the
    // order of static initialisation.
    static TRepairActionRegistrator registry;
    return registry;
}

// ---- the classes of this build ------------------------------------------------

void RegisterRepairActionClasses()
{
    // The order is the one the repair frame lists them in.
    const TRepairActionClass* classes[] = {
        &TRepairAction_Stitching::ActionClass(),
        &TRepairAction_CloseAllHoles::ActionClass(),
        &TRepairAction_CloseTrivialHoles::ActionClass(),
        &TRepairAction_FixFlippedTriangles::ActionClass(),
        &TRepairAction_RemoveDoubleFaces::ActionClass(),
        &TRepairAction_RemoveGhostShells::ActionClass(),
        &TRepairAction_InvertShellsWithNegativeVolume::ActionClass(),
        &TRepairAction_RemoveDegeneratedFaces::ActionClass(),
    };
    // The lookup is what allows repeated calls, since RegisterClass raises for an id that is
    // already present.
    for (const TRepairActionClass* c : classes)
        if (RepairActionRegistrator().FindClass(c->ActionID) == nullptr)
            RepairActionRegistrator().RegisterClass(*c);
}
