// The Lua binding through the dynamic library manager and the scripting
// state on it.

#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/Unit_DynamicLibraryManager.h"
#include "modules/system/Unit_Lua.h"

// One state is built with the default constructor and one from the library's file name, and both
// must end at the library object the global manager holds for class 9.
TEST(Lua, TheBindingIsRegisteredAndSharedByEveryState)
{
    TDynamicLibraryManager* M = GlobalDynamicLibraryManager();
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(TLuaLibrary::GetLibraryClassID(), 9);
    EXPECT_TRUE(M->IsLibraryAvailable(TLuaLibrary::GetLibraryClassID()));
    TLuaState A;
    TLuaState B(TLuaLibrary::LibraryFileName);
    ASSERT_TRUE(A.IsValid()) << A.GetError();
    ASSERT_TRUE(B.IsValid()) << B.GetError();
    EXPECT_TRUE(M->IsLibraryLoaded(TLuaLibrary::GetLibraryClassID()));
    EXPECT_EQ(A.GetLibrary(), M->GetLibrary(TLuaLibrary::GetLibraryClassID()));
    EXPECT_EQ(B.GetLibrary(), A.GetLibrary());
    // Two states of one library keep their own globals.
    EXPECT_TRUE(A.DoString("x = 1"));
    // A failing Lua assert raises an error and DoString then returns false, so a check inside the
    // chunk becomes the result seen here.
    EXPECT_TRUE(B.DoString("assert(x == nil)"));
    EXPECT_TRUE(A.DoString("assert(x == 1)"));
}

TEST(Lua, ChunksRunAndErrorsAreReported)
{
    TLuaState L;
    ASSERT_TRUE(L.IsValid()) << L.GetError();
    EXPECT_TRUE(L.DoString("local s = string.format('%d', 6 * 7) assert(s == '42')"));
    // A raised error, a syntax error and a call of an undefined function. The text is searched for
    // within GetError, because Lua puts the chunk name and line in front of such messages.
    const struct {
        const char* Code;
        const char* Message;
    } Errors[] = {{"error('boom')", "boom"}, {"x = = 1", "unexpected symbol"}, {"nosuch()", "attempt to call"}};
    for (const auto& E : Errors) {
        EXPECT_FALSE(L.DoString(E.Code)) << E.Code;
        EXPECT_NE(L.GetError().find(E.Message), std::string::npos) << L.GetError();
    }
    // The state goes on after an error.
    EXPECT_TRUE(L.DoString("y = 2"));
}

TEST(Lua, MissingOrForeignLibraryGivesNoState)
{
    const struct {
        const char* File;
        const char* Error;
    } Cases[] = {{"libnolua-qv.so", "could not load so file: libnolua-qv.so"},
                 // A library, but not Lua's.
                 {"libz.so.1", "could not find function luaL_newstate"}};
    for (const auto& C : Cases) {
        TLuaState L(C.File);
        EXPECT_FALSE(L.IsValid()) << C.File;
        EXPECT_EQ(L.GetError(), C.Error);
        // Without a valid state a chunk is refused by returning false.
        EXPECT_FALSE(L.DoString("x = 1"));
    }
    TLuaState None(static_cast<TLuaLibrary*>(nullptr));
    EXPECT_FALSE(None.IsValid());
    EXPECT_EQ(None.GetError(), "Lua library not available");
    // A fresh manager has no class registered, unlike the global one, so the lookup of class 9
    // fails before a library file matters.
    TDynamicLibraryManager Empty;
    TLuaState Unknown(&Empty, TLuaLibrary::GetLibraryClassID());
    EXPECT_EQ(Unknown.GetError(), "library class 9 not found");
}
