/*
 * Keeps the registered factories in one process-wide list and builds modules from them.
 * CreateModule looks the parent up through that same list, so a parent's factory must be
 * registered and its module created before the child's turn comes. Names are compared in lower
 * case by a linear search.
 */
#include "modules/system/Unit_QMS_ModuleFactory.h"

#include "foundation/containers/Unit_Format.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"

namespace {
// The list is built on the first call, so factories registered during static initialisation of
// other units find it ready whatever the order.
std::vector<std::unique_ptr<TModuleFactory>>& Factories()
{
    static std::vector<std::unique_ptr<TModuleFactory>> F;
    return F;
}
} // namespace

TQuarVixModule_Virtual* TModuleFactory::CreateModule(TQuarVixModuleHandler& Handler)
{
    TQuarVixModule_Virtual* Parent = nullptr;
    std::string ParentName = GetParentModuleName();
    if (!ParentName.empty()) {
        TModuleFactory* PF = TModuleFactoryRegistrator::FindFactory(ParentName);
        if (!PF)
            throw Exception("main class does not exist");
        // The parent is looked for by class first; its name is tried only when that finds nothing.
        Parent = Handler.FindModule(PF->GetModuleClass());
        if (!Parent)
            Parent = Handler.FindModuleByName(ParentName);
        if (!Parent)
            throw Exception("parent does not exist");
    }
    // RegisterModule comes first because both hooks below receive the module it returns.
    TQuarVixModule_Virtual* M = Handler.RegisterModule(GetModuleClass(), Parent, GetModuleName());
    CreateFrames(Handler, M);
    if (TModuleEventHandler* E = Handler.GetEventHandler())
        RegisterEvents(*E, M);
    return M;
}

void TModuleFactory::RegisterFrame(TQuarVixModuleHandler& Handler, IModuleFrameInterface* Frame,
                                   const std::string& Name)
{
    Handler.FrameHandler.RegisterFrame(Frame, Name);
}

TModuleFactory* TModuleFactoryRegistrator::RegisterFactory(std::unique_ptr<TModuleFactory> Factory)
{
    if (!Factory)
        return nullptr;
    std::string N = LowerCaseASCII(Factory->GetModuleName());
    if (FindFactory(N))
        throw Exception("module factory already registered: " + N);
    Factories().push_back(std::move(Factory));
    // Growth of the vector moves the owning pointers, not the factories, so this pointer stays
    // valid until the factory is unregistered.
    return Factories().back().get();
}

int32_t TModuleFactoryRegistrator::GetCount()
{
    return static_cast<int32_t>(Factories().size());
}

TModuleFactory* TModuleFactoryRegistrator::GetFactoryClass(int32_t Index)
{
    if (Index < 0 || Index >= GetCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return Factories()[static_cast<size_t>(Index)].get();
}

TModuleFactory* TModuleFactoryRegistrator::FindFactory(const std::string& Name)
{
    std::string N = LowerCaseASCII(Name);
    for (auto& F : Factories())
        if (LowerCaseASCII(F->GetModuleName()) == N)
            return F.get();
    return nullptr;
}

void TModuleFactoryRegistrator::UnregisterFactory(const std::string& Name)
{
    std::string N = LowerCaseASCII(Name);
    auto& L = Factories();
    for (auto It = L.begin(); It != L.end(); ++It)
        if (LowerCaseASCII((*It)->GetModuleName()) == N) {
            // Erasing frees the factory and shifts later indexes down by one.
            L.erase(It);
            return;
        }
}
