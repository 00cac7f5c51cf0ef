/*
 * Checks a manager that maps a class ID to a library file name and to the functions that build its
 * binding or tell whether it is available. Registering just stores these; the first GetLibrary
 * calls Create, and later calls return the same object until the manager ends. A real shared
 * library, its path set by the build, lets the tests ask the dynamic loader itself whether the
 * file is loaded. Other tests use counting or failing classes to pin down when Create is called
 * again.
 */
#include "foundation/containers/Unit_DynamicLibraryManager.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "foundation/containers/Unit_Exception.h"

#ifndef QV_TEST_DYNLIB_PATH
#error "the build passes the path of the test library"
#endif

namespace {

const std::string TestLibrary = QV_TEST_DYNLIB_PATH;

// A binding of the test library as the binding units make them: the
// constructor loads the file and binds its entry point, or raises.
class TTestLibrary : public TObject {
public:
    explicit TTestLibrary(const std::string& FileName)
    {
        Handle = dlopen(FileName.c_str(), RTLD_LAZY);
        if (!Handle)
            throw Exception("could not load so file: " + FileName);
        Answer = reinterpret_cast<int (*)()>(dlsym(Handle, "qv_test_dynlib_answer"));
        if (!Answer) {
            // No destructor runs for an object whose constructor throws, so the handle must be
            // released here or the library would stay loaded.
            dlclose(Handle);
            throw Exception("could not find function qv_test_dynlib_answer");
        }
    }
    ~TTestLibrary() override { dlclose(Handle); }

    void* Handle = nullptr;
    int (*Answer)() = nullptr;
};

struct TCounts {
    int Creates = 0;
    int AvailabilityChecks = 0;
    std::string AskedFor;
};

// Counts is captured by reference and must outlive every call through the returned class; the ID
// and the availability answer are copied.
TDynamicLibraryClass TestClass(int32_t ID, TCounts& Counts, bool Available = true)
{
    TDynamicLibraryClass C;
    C.GetLibraryClassID = [ID] { return ID; };
    C.Create = [&Counts](const std::string& FileName) -> std::unique_ptr<TObject> {
        ++Counts.Creates;
        return std::make_unique<TTestLibrary>(FileName);
    };
    C.IsAvailable = [&Counts, Available](const std::string& FileName) {
        ++Counts.AvailabilityChecks;
        Counts.AskedFor = FileName;
        return Available;
    };
    return C;
}

std::string MessageOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const Exception& E) {
        return E.what();
    }
    // A text that matches no expected message, so a call that wrongly succeeds fails the
    // comparison.
    return "(nothing raised)";
}

bool LibraryIsLoaded()
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process. That handle counts
    // as a further reference, so it must be closed again or the check itself would keep the
    // library loaded.
    void* H = dlopen(TestLibrary.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (H)
        dlclose(H);
    return H != nullptr;
}

TEST(DynamicLibraryManager, LoadsTheLibraryOnTheFirstRequestAndKeepsIt)
{
    // Were the library already loaded at this point, the checks below could not tell what the
    // manager did.
    ASSERT_FALSE(LibraryIsLoaded());
    {
        TDynamicLibraryManager M;
        TCounts Counts;
        M.RegisterLibraryClass(TestClass(8, Counts), TestLibrary);
        EXPECT_EQ(M.GetCount(), 1);
        EXPECT_FALSE(M.IsLibraryLoaded(8));
        EXPECT_EQ(Counts.Creates, 0); // registering loads nothing
        EXPECT_FALSE(LibraryIsLoaded());

        auto* Lib = dynamic_cast<TTestLibrary*>(M.GetLibrary(8));
        ASSERT_NE(Lib, nullptr);
        EXPECT_EQ(Lib->Answer(), 42);
        EXPECT_EQ(M.GetLibrary(8), Lib);
        EXPECT_EQ(Counts.Creates, 1);
        EXPECT_TRUE(M.IsLibraryLoaded(8));
        EXPECT_TRUE(LibraryIsLoaded());
    }
    // The manager's end frees the binding, which unloads the library.
    EXPECT_FALSE(LibraryIsLoaded());
}

TEST(DynamicLibraryManager, FixedMessages)
{
    TDynamicLibraryManager M;
    TCounts Counts;
    M.RegisterLibraryClass(TestClass(1, Counts), TestLibrary);
    EXPECT_EQ(MessageOf([&] { M.RegisterLibraryClass(TestClass(1, Counts), "other.so"); }),
              "library class 1 already registered");
    // The refused registration leaves the list as it was.
    EXPECT_EQ(M.GetCount(), 1);
    EXPECT_EQ(MessageOf([&] { M.GetLibrary(7); }), "library class 7 not found");
    EXPECT_EQ(MessageOf([&] { M.IsLibraryAvailable(-3); }), "library class -3 not found");
}

TEST(DynamicLibraryManager, AFailedLoadIsTriedAgainOnTheNextRequest)
{
    TDynamicLibraryManager M;
    TCounts Counts;
    const std::string Missing = "/nonexistent/libqv_missing.so";
    M.RegisterLibraryClass(TestClass(7, Counts), Missing);
    EXPECT_EQ(MessageOf([&] { M.GetLibrary(7); }), "could not load so file: " + Missing);
    EXPECT_EQ(MessageOf([&] { M.GetLibrary(7); }), "could not load so file: " + Missing);
    // An exception from Create leaves the entry open for another try, so both requests reach it. A
    // Create that returns null is different: the next test expects a single call.
    EXPECT_EQ(Counts.Creates, 2);
    EXPECT_FALSE(M.IsLibraryLoaded(7));
}

TEST(DynamicLibraryManager, AClassThatGaveNoBindingIsNotTriedAgain)
{
    TDynamicLibraryManager M;
    int Creates = 0;
    TDynamicLibraryClass C;
    C.GetLibraryClassID = [] { return 3; };
    C.Create = [&](const std::string&) -> std::unique_ptr<TObject> {
        ++Creates;
        return nullptr;
    };
    M.RegisterLibraryClass(C, "libnothing.so");
    EXPECT_EQ(MessageOf([&] { M.GetLibrary(3); }), "could not load library: libnothing.so");
    EXPECT_EQ(MessageOf([&] { M.GetLibrary(3); }), "could not load library: libnothing.so");
    EXPECT_EQ(Creates, 1);
}

TEST(DynamicLibraryManager, ABindingAskingForItselfWhileLoadingGetsNone)
{
    TDynamicLibraryManager M;
    std::string Inner;
    TDynamicLibraryClass C;
    C.GetLibraryClassID = [] { return 5; };
    C.Create = [&](const std::string& FileName) -> std::unique_ptr<TObject> {
        // Asks for class 5 while its own Create is still running. The inner request raises instead
        // of calling Create again without end, and as MessageOf catches that, the outer load goes
        // on and succeeds.
        Inner = MessageOf([&] { M.GetLibrary(5); });
        return std::make_unique<TTestLibrary>(FileName);
    };
    M.RegisterLibraryClass(C, TestLibrary);
    EXPECT_NE(M.GetLibrary(5), nullptr);
    EXPECT_EQ(Inner, "could not load library: " + TestLibrary);
}

TEST(DynamicLibraryManager, AvailabilityAsksTheClassWithTheRegisteredNameAndLoadsNothing)
{
    TDynamicLibraryManager M;
    TCounts Yes, No;
    M.RegisterLibraryClass(TestClass(1, Yes, true), TestLibrary);
    M.RegisterLibraryClass(TestClass(8, No, false), "quarvix_occ.so");
    EXPECT_TRUE(M.IsLibraryAvailable(1));
    EXPECT_FALSE(M.IsLibraryAvailable(8));
    EXPECT_EQ(No.AskedFor, "quarvix_occ.so");
    // Create would have counted, so a sum of zero shows that asking for availability builds no
    // binding.
    EXPECT_EQ(Yes.Creates + No.Creates, 0);

    // A class without its own test answers true.
    TDynamicLibraryClass Plain;
    Plain.GetLibraryClassID = [] { return 9; };
    M.RegisterLibraryClass(Plain, "libplain.so");
    EXPECT_TRUE(M.IsLibraryAvailable(9));
}

TEST(DynamicLibraryManager, TheGlobalManagerIsOne)
{
    TDynamicLibraryManager* A = GlobalDynamicLibraryManager();
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A, GlobalDynamicLibraryManager());
}

} // namespace
