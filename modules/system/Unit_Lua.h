#pragma once
// The Lua 5.1 scripting library, loaded while the program runs, and the
// scripting state the main window opens with it at start-up. The binding
// registers its class (id 9) and library file with the dynamic library
// manager, like the other run-time bindings, so the library is loaded once,
// on the first request, and stays loaded for the rest of the run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mesh/formats/Unit_DynamicLibraryWrapper.h"

struct lua_State;

class TLuaLibrary : public TDynamicLibraryWrapper {
public:
    static constexpr const char* LibraryFileName = "liblua5.1.so.0";

    // Loads the file and binds the entry points the state uses, all
    // required: a library without one of them is no Lua 5.1.
    explicit TLuaLibrary(const std::string& FileName);

    static int32_t GetLibraryClassID();

    lua_State* (*luaL_newstate)() = nullptr;
    void (*luaL_openlibs)(lua_State* L) = nullptr;
    void (*lua_close)(lua_State* L) = nullptr;
    int (*luaL_loadstring)(lua_State* L, const char* S) = nullptr;
    int (*lua_pcall)(lua_State* L, int NArgs, int NResults, int ErrFunc) = nullptr;
    const char* (*lua_tolstring)(lua_State* L, int Index, size_t* Len) = nullptr;
    void (*lua_settop)(lua_State* L, int Index) = nullptr;
};

// A Lua state with the standard libraries open.
class TLuaState {
public:
    // On the binding of the program's dynamic library manager.
    TLuaState();
    // On the binding the manager gives for ClassID (a class that makes a
    // TLuaLibrary). The manager's errors become GetError.
    TLuaState(TDynamicLibraryManager* Manager, int32_t ClassID);
    // On the library of that file: the manager's binding when it is the
    // registered Lua library, else a binding of its own for this state.
    explicit TLuaState(const std::string& LibraryFileName);
    // On a binding that outlives the state (not owned).
    explicit TLuaState(TLuaLibrary* Library);
    ~TLuaState();
    TLuaState(const TLuaState&) = delete;
    TLuaState& operator=(const TLuaState&) = delete;

    // Whether the library was there and the state opened; GetError says why
    // not.
    bool IsValid() const { return State != nullptr; }
    const std::string& GetError() const { return Error; }
    TLuaLibrary* GetLibrary() const { return Library; }
    // Runs a chunk; false (and the error text in GetError) when it fails.
    bool DoString(const std::string& Code);

private:
    void OpenFromManager(TDynamicLibraryManager* Manager, int32_t ClassID);
    void Open(TLuaLibrary* ALibrary);

    std::unique_ptr<TLuaLibrary> OwnLibrary;
    TLuaLibrary* Library = nullptr;
    lua_State* State = nullptr;
    std::string Error;
};
