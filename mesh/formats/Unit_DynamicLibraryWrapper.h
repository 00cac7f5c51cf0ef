#pragma once
// The base of every binding of a library that the program loads while it
// runs (lib3ds for 3DS files, the CAD import library for IGES and STEP). A
// binding loads one library file in its constructor, looks its entry points
// up by name into typed function fields and unloads the library in its
// destructor. Bindings are not made by the readers: each binding unit
// registers its class and library file name with the dynamic library manager
// at initialisation, and the readers ask the manager for the binding of a
// class id (GetDynamicLibrary), which creates it on first use and keeps it
// for the rest of the run.
//
// Libraries are opened with immediate binding: every symbol the library
// needs is resolved when it is opened, so a library that does not fit the
// system fails at once with the load error instead of stopping the program
// at its first call.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/Unit_DynamicLibraryManager.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"

class TDynamicLibraryWrapper : public TObject {
public:
    // Loads the file. A leading "@executable_path" stands for the folder of
    // the running executable. Raises "could not load so file: " followed by
    // the file name when the loader cannot open it.
    explicit TDynamicLibraryWrapper(const std::string& FileName);
    // Unloads the library when one is loaded.
    ~TDynamicLibraryWrapper() override;
    TDynamicLibraryWrapper(const TDynamicLibraryWrapper&) = delete;
    TDynamicLibraryWrapper& operator=(const TDynamicLibraryWrapper&) = delete;

    // The class functions every binding class offers (it hides these):
    // the id under which the manager knows it, and whether its library can
    // be used, without loading it (the base answers true without looking).
    // The base has no id of its own.
    static bool IsAvailable(const std::string& FileName);

    // The entry point of that name; a missing one raises "could not find
    // function " followed by the name when Required, else answers nullptr.
    void* GetFunction(const std::string& Name, bool Required);

    // The file name with a leading "@executable_path" replaced by the
    // executable's folder; other names are returned unchanged.
    static std::string ExpandFileName(const std::string& FileName);

    // The platform's handle of the loaded library; nullptr when none.
    void* Handle = nullptr;

protected:
    // Binds one required entry point into a typed function field.
    template <typename TFunction>
    void Bind(TFunction& Field, const char* Name)
    {
        Field = reinterpret_cast<TFunction>(GetFunction(Name, true));
    }
};

// The class reference the manager keeps for a binding class T: its id, its
// constructor and its availability test.
template <typename T>
TDynamicLibraryClass DynamicLibraryClassOf()
{
    TDynamicLibraryClass C;
    C.GetLibraryClassID = [] { return T::GetLibraryClassID(); };
    C.Create = [](const std::string& FileName) -> std::unique_ptr<TObject> { return std::make_unique<T>(FileName); };
    C.IsAvailable = [](const std::string& FileName) { return T::IsAvailable(FileName); };
    return C;
}

// Registers T under its library file name with the program's manager.
template <typename T>
void RegisterDynamicLibraryClass(const std::string& FileName)
{
    if (TDynamicLibraryManager* M = GlobalDynamicLibraryManager())
        M->RegisterLibraryClass(DynamicLibraryClassOf<T>(), FileName);
}

// The binding of class T from the program's manager, created on the first
// request; the manager's errors pass (an unregistered class, a library that
// cannot be loaded).
template <typename T>
T& GetDynamicLibrary()
{
    TDynamicLibraryManager* M = GlobalDynamicLibraryManager();
    if (M == nullptr)
        throw Exception("library manager not available");
    auto* Binding = dynamic_cast<T*>(M->GetLibrary(T::GetLibraryClassID()));
    if (Binding == nullptr)
        throw Exception("library class mismatch");
    return *Binding;
}
