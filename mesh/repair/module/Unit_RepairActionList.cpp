/*
 * Keeps repair scripts as ordered lists of actions, runs them step by step, and reads and writes
 * them as XML files. TRepairActionHandler owns the scripts and tracks the current one, filling
 * itself from built-in scripts and from a folder. An empty FileName marks a built-in script, and
 * naming, saving and removal depend on that mark. The action classes must be registered before
 * scripts are created or loaded, because steps without a known class are left out.
 */
#include "mesh/repair/module/Unit_RepairActionList.h"

#include <filesystem>
#include <system_error>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_ModuleEventNames.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "mesh/repair/module/Unit_RepairAction_CloseAllHoles.h"
#include "mesh/repair/module/Unit_RepairAction_Stitching.h"

namespace {

const TXMLNode* FirstChild(const TXMLNode& Node, const std::string& Name)
{
    // Returning null leaves the choice to the caller: a script may lack its name, but a step
    // without a type raises.
    for (int32_t i = 0; i < Node.GetChildCount(); ++i)
        if (Node.GetChild(i)->Name == Name)
            return Node.GetChild(i);
    return nullptr;
}

} // namespace

// ---- one script ---------------------------------------------------------------

TRepairAction* TRepairActionList::GetAction(int32_t I) const
{
    return I >= 0 && I < Count() ? Actions[static_cast<size_t>(I)].get() : nullptr;
}

void TRepairActionList::Renumber()
{
    // Each step stores its list and position, so the methods that insert, delete or move steps end
    // with this call.
    for (size_t i = 0; i < Actions.size(); ++i) {
        Actions[i]->Owner = this;
        Actions[i]->Index = static_cast<int32_t>(i);
    }
}

void TRepairActionList::Insert(std::unique_ptr<TRepairAction> Action, int32_t Index)
{
    if (!Action)
        return;
    Action->Owner = this;
    // An index outside the list, such as -1, appends. With three steps, index 1 puts the new one
    // between the first and second, while index 3 puts it at the end.
    if (Index < 0 || Index >= Count())
        Actions.push_back(std::move(Action));
    else
        Actions.insert(Actions.begin() + Index, std::move(Action));
    Renumber();
}

void TRepairActionList::Delete(int32_t Index)
{
    if (Index >= 0 && Index < Count())
        Actions.erase(Actions.begin() + Index);
    Renumber();
}

void TRepairActionList::Move(int32_t Target, int32_t Source)
{
    if (Source >= 0 && Source < Count() && Target >= 0 && Target < Count() && Source != Target) {
        std::unique_ptr<TRepairAction> a = std::move(Actions[static_cast<size_t>(Source)]);
        Actions.erase(Actions.begin() + Source);
        // The step lands in front of the one that stood at Target. Erasing the source first shifts
        // later steps down by one, hence the correction. In A B C D, moving 0 to 2 erases A,
        // inserts at 1 and gives B A C D; moving 3 to 1 inserts at 1 and gives A D B C.
        const int32_t at = Source > Target ? Target : Target - 1;
        Actions.insert(Actions.begin() + at, std::move(a));
    }
    Renumber();
}

void TRepairActionList::Clear() { Actions.clear(); }

// A built-in script holds a language key in Name and is translated here; a script from a file
// holds its literal name.
std::string TRepairActionList::GetDisplayName() const { return FileName.empty() ? GetText(Name) : Name; }

void TRepairActionList::Execute(TProgressHandler* Progress)
{
    // The steps reuse one copy's memory for their failure copies; it goes
    // when the script ends, however it ends.
    struct TReleaseCopy {
        ~TReleaseCopy()
        {
            if (TQGM_MeshRepairObject* r = TRepairAction::GetRepairObject())
                r->ReleaseSpareCopy();
        }
    } release;
    const int32_t n = Count();
    for (int32_t i = 0; i < n; ++i) {
        // Each step gets an equal share of the progress range: with four steps the upper ends are
        // 25, 50, 75 and 100.
        if (Progress != nullptr)
            Progress->PushInterval(static_cast<float>(i + 1) * 100.0f / static_cast<float>(n));
        Actions[static_cast<size_t>(i)]->Execute(Progress);
        if (Progress != nullptr)
            Progress->PopInterval();
    }
}

void TRepairActionList::LoadFromXML(const TXMLNode& Root)
{
    const TXMLNode* name = FirstChild(Root, "name");
    Name = name != nullptr ? name->Value : std::string();
    for (int32_t i = 0; i < Root.GetChildCount(); ++i) {
        const TXMLNode* c = Root.GetChild(i);
        if (c->Name != "repair")
            continue;
        const TXMLNode* type = FirstChild(*c, "type");
        if (type == nullptr)
            throw Exception("Value type not found");
        const TRepairActionClass* cls = RepairActionRegistrator().FindClass(StrToInt(type->Value));
        // A step with an unknown id is skipped and the rest still loads, but saving the script
        // later writes it without that step.
        if (cls == nullptr)
            continue;
        Actions.push_back(TRepairAction::CreateFromXML(*cls, *c));
        // Numbering inside the loop keeps the steps already read consistent if a later element
        // raises.
        Renumber();
    }
    Renumber();
}

void TRepairActionList::SaveToXML(TXMLNode& Root) const
{
    // For a built-in script the translated text is written, not its key, since a name read from a
    // file is shown untranslated.
    Root.AddChild("name")->Value = FileName.empty() ? GetText(Name) : Name;
    for (const auto& a : Actions)
        a->SaveToXML(*Root.AddChild("repair"));
}

void TRepairActionList::LoadFromFile(const std::string& AFileName)
{
    // The old steps go before the file is opened, so after a failure the previous script is not
    // restored.
    Clear();
    FileName = AFileName;
    TUniCodeFileStream stream(AFileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = stream.Size();
    // The size is checked before it is narrowed to 32 bits for the parser.
    if (size > MaxFileSize)
        throw Exception("repair script file too large");
    TXMLFile file(stream, static_cast<int32_t>(size), false);
    LoadFromXML(*file.Root);
}

void TRepairActionList::SaveToFile(const std::string& AFileName, bool KeepFileName)
{
    TXMLFile file;
    file.Root->Name = "repairlist";
    SaveToXML(*file.Root);
    // Written beside the old file and renamed over it only when complete.
    file.SaveToFile(AFileName, true);
    // With KeepFileName the script is written as a copy and stays tied to its former file, or
    // stays built-in.
    if (!KeepFileName)
        FileName = AFileName;
}

// ---- the scripts of a run -------------------------------------------------------

TRepairActionList* TRepairActionHandler::GetList(int32_t I) const
{
    return I >= 0 && I < Count() ? Lists[static_cast<size_t>(I)].get() : nullptr;
}

TRepairActionList* TRepairActionHandler::AddList(bool MakeCurrent)
{
    Lists.push_back(std::make_unique<TRepairActionList>());
    TRepairActionList* l = Lists.back().get();
    // The first script added becomes current even when the caller does not ask for it. The pointer
    // stays valid as Lists grows, because the vector moves the unique_ptrs and not the scripts.
    if (MakeCurrent || Current == nullptr)
        Current = l;
    return l;
}

void TRepairActionHandler::SetCurrentIndex(int32_t Index)
{
    if (TRepairActionList* l = GetList(Index))
        Current = l;
}

void TRepairActionHandler::CurrentToFirstWhenNone()
{
    if (Current == nullptr && !Lists.empty())
        Current = Lists.front().get();
}

void TRepairActionHandler::DeleteList(int32_t Index)
{
    if (Index < 0 || Index >= Count())
        return;
    // Current does not own its script, so it is cleared before the erase would leave it dangling.
    if (Current == Lists[static_cast<size_t>(Index)].get())
        Current = nullptr;
    Lists.erase(Lists.begin() + Index);
    CurrentToFirstWhenNone();
}

void TRepairActionHandler::RemoveCurrentFileScript()
{
    // Built-in scripts are kept. A file script is taken out of the list, while its file on disk is
    // not touched here.
    if (Current == nullptr || Current->FileName.empty())
        return;
    for (size_t i = 0; i < Lists.size(); ++i)
        if (Lists[i].get() == Current) {
            Current = nullptr;
            Lists.erase(Lists.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    CurrentToFirstWhenNone();
}

void TRepairActionHandler::CreateDefaultScripts()
{
    TRepairActionRegistrator& r = RepairActionRegistrator();
    // The tolerance is set explicitly so that the built-in scripts do not depend on the option's
    // default. If the class is not registered, the result is null and Insert ignores it.
    auto stitching = [&](bool IgnoreOrientation) {
        std::unique_ptr<TRepairAction> a = r.CreateAction(TRepairAction_Stitching::ActionID);
        if (auto* s = dynamic_cast<TRepairAction_Stitching*>(a.get())) {
            s->Tolerance->Value = 0.01f;
            s->IgnoreOrientation->Value = IgnoreOrientation;
        }
        return a;
    };
    auto add = [](TRepairActionList* L, std::unique_ptr<TRepairAction> A) { L->Insert(std::move(A), -1); };

    TRepairActionList* first = AddList(false);
    first->Name = "MESHREPAIR_DEFAULTAUTOREPAIR1";
    // Stitching runs twice, first respecting orientation and later ignoring it. The small repairs
    // 3 and 2 are repeated around the second pass, and 4 and 7 come last.
    add(first, stitching(false));
    add(first, r.CreateAction(3));
    add(first, r.CreateAction(5));
    add(first, r.CreateAction(2));
    add(first, r.CreateAction(3));
    add(first, stitching(true));
    add(first, r.CreateAction(2));
    add(first, r.CreateAction(4));
    add(first, r.CreateAction(7));

    TRepairActionList* second = AddList(false);
    second->Name = "MESHREPAIR_DEFAULTAUTOREPAIR2";
    add(second, r.CreateAction(2));
    add(second, r.CreateAction(3));
    add(second, r.CreateAction(4));
}

void TRepairActionHandler::LoadScriptsFromFolder()
{
    TModuleEventHandler* bus = GlobalModuleEventHandler();
    if (bus == nullptr)
        return;
    const std::string shell = bus->FireGetTextEvent(EventGetQuarVixShellFolder);
    if (shell.empty())
        return;
    const std::string folder = shell + "repairscripts" + "/";
    // Errors are collected in ec instead of thrown, so a folder that cannot be created or read
    // just adds no scripts.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The suffix has seven characters, and the length test keeps the subtraction from wrapping
        // below zero on shorter names. The comparison is case-sensitive.
        if (name.size() < 7 || name.compare(name.size() - 7, 7, ".repair") != 0)
            continue;
        auto list = std::make_unique<TRepairActionList>();
        try {
            list->LoadFromFile(folder + name);
        } catch (const std::exception&) {
            // One unreadable script does not stop the others; its half-filled list is discarded
            // because it joins Lists only after loading.
            continue;
        }
        Lists.push_back(std::move(list));
    }
}
