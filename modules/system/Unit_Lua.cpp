/*
 * Binds the Lua C interface from a dynamic library at run time and runs script text in a state of
 * its own. The constructors obtain a binding from the shared manager, a named file or the caller
 * and hand it to Open, which creates the state. A failure caught on the way leaves its message in
 * Error and no state, after which DoString returns false.
 */
#include "modules/system/Unit_Lua.h"

#include <exception>

TLuaLibrary::TLuaLibrary(const std::string& FileName) : TDynamicLibraryWrapper(FileName)
{
    Bind(luaL_newstate, "luaL_newstate");
    Bind(luaL_openlibs, "luaL_openlibs");
    Bind(lua_close, "lua_close");
    Bind(luaL_loadstring, "luaL_loadstring");
    Bind(lua_pcall, "lua_pcall");
    Bind(lua_tolstring, "lua_tolstring");
    Bind(lua_settop, "lua_settop");
}

int32_t TLuaLibrary::GetLibraryClassID() { return 9; }

namespace {

// The constructor runs during static initialisation, which makes the class known before main
// starts.
struct TRegistration {
    TRegistration() { RegisterDynamicLibraryClass<TLuaLibrary>(TLuaLibrary::LibraryFileName); }
} Registration;

} // namespace

TLuaState::TLuaState() : TLuaState(GlobalDynamicLibraryManager(), TLuaLibrary::GetLibraryClassID()) {}

TLuaState::TLuaState(TDynamicLibraryManager* Manager, int32_t ClassID)
{
    OpenFromManager(Manager, ClassID);
}

TLuaState::TLuaState(const std::string& LibraryFileName)
{
    // The default name uses the manager's shared binding; another file gets a binding that this
    // object owns.
    if (LibraryFileName == TLuaLibrary::LibraryFileName) {
        OpenFromManager(GlobalDynamicLibraryManager(), TLuaLibrary::GetLibraryClassID());
        return;
    }
    try {
        OwnLibrary = std::make_unique<TLuaLibrary>(LibraryFileName);
    } catch (const std::exception& E) {
        Error = E.what();
        return;
    }
    Open(OwnLibrary.get());
}

void TLuaState::OpenFromManager(TDynamicLibraryManager* Manager, int32_t ClassID)
{
    if (Manager == nullptr) {
        Error = "library manager not available";
        return;
    }
    TObject* Binding = nullptr;
    try {
        Binding = Manager->GetLibrary(ClassID);
    } catch (const std::exception& E) {
        Error = E.what();
        return;
    }
    auto* L = dynamic_cast<TLuaLibrary*>(Binding);
    if (L == nullptr) {
        Error = "library class mismatch";
        return;
    }
    Open(L);
}

TLuaState::TLuaState(TLuaLibrary* ALibrary)
{
    Open(ALibrary);
}

void TLuaState::Open(TLuaLibrary* ALibrary)
{
    Library = ALibrary;
    if (Library == nullptr) {
        Error = "Lua library not available";
        return;
    }
    State = Library->luaL_newstate();
    if (State == nullptr) {
        Error = "could not create a Lua state";
        return;
    }
    Library->luaL_openlibs(State);
}

TLuaState::~TLuaState()
{
    // The owned library is a member and is destroyed after this body, so lua_close can still be
    // called here.
    if (State != nullptr)
        Library->lua_close(State);
    State = nullptr;
}

bool TLuaState::DoString(const std::string& Code)
{
    if (State == nullptr)
        return false;
    // Loading only compiles and leaves the chunk on the stack, where lua_pcall takes it.
    int R = Library->luaL_loadstring(State, Code.c_str());
    if (R == 0)
        R = Library->lua_pcall(State, 0, 0, 0);
    if (R != 0) {
        const char* Msg = Library->lua_tolstring(State, -1, nullptr);
        Error = Msg ? Msg : "Lua error";
        // Pops just the message, so a failed script leaves the stack as it was.
        Library->lua_settop(State, -2);
        return false;
    }
    return true;
}
