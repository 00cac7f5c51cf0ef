// The base of the run-time library bindings: loading by path and by the
// executable's folder, entry points by name, unloading, and a binding whose
// entry point is missing.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_DynamicLibraryWrapper.h"
#include "tests/foundation/containers/ExceptionTestUtil.h"

#ifndef QV_WRAPPER_TEST_LIB_PATH
#error "the build passes the path of the wrapper test library"
#endif

namespace {

const std::string TestLib = QV_WRAPPER_TEST_LIB_PATH;

// RTLD_NOLOAD makes dlopen return a handle only for a library that is already in the process, so
// asking does not load it and change the answer.
bool IsLoaded(const std::string& Path)
{
    void* H = dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // Even with RTLD_NOLOAD a successful dlopen adds a reference. Without this dlclose the probe
    // itself would keep the library resident, and the later checks that it is gone would fail.
    if (H != nullptr)
        dlclose(H);
    return H != nullptr;
}

using exceptiontest::MessageOf;

// A binding as the binding units make them.
class TTestBinding : public TDynamicLibraryWrapper {
public:
    explicit TTestBinding(const std::string& FileName) : TDynamicLibraryWrapper(FileName)
    {
        // The nullptr initializer of the pointer runs before this body, so it cannot wipe out the
        // address that Bind stores.
        Bind(qv_wrapper_test_answer, "qv_wrapper_test_answer");
    }
    static int32_t GetLibraryClassID() { return 9001; }
    int (*qv_wrapper_test_answer)() = nullptr;
};

// One whose second entry point the library lacks.
class TIncompleteBinding : public TTestBinding {
public:
    explicit TIncompleteBinding(const std::string& FileName) : TTestBinding(FileName)
    {
        // TTestBinding is fully built when this runs, so an exception from Bind runs the base
        // destructors although the destructor of TIncompleteBinding itself does not run. The
        // unloading after a failed binding rests on that.
        Bind(qv_wrapper_test_missing, "qv_wrapper_test_missing");
    }
    int (*qv_wrapper_test_missing)() = nullptr;
};

TEST(DynamicLibraryWrapper, LoadsBindsAndUnloads)
{
    // If something else already held the library, the check after the inner scope would say
    // nothing about this binding, so the test stops here.
    ASSERT_FALSE(IsLoaded(TestLib));
    {
        TTestBinding B(TestLib);
        EXPECT_NE(B.Handle, nullptr);
        EXPECT_TRUE(IsLoaded(TestLib));
        ASSERT_NE(B.qv_wrapper_test_answer, nullptr);
        EXPECT_EQ(B.qv_wrapper_test_answer(), 42);
        EXPECT_EQ(B.GetFunction("qv_wrapper_test_answer", false), reinterpret_cast<void*>(B.qv_wrapper_test_answer));
        EXPECT_EQ(B.GetFunction("no_such_function", false), nullptr);
        // The second argument picks how a missing name is reported: false gives a null pointer, as
        // above, true throws.
        EXPECT_EQ(MessageOf([&] { B.GetFunction("no_such_function", true); }),
                  "could not find function no_such_function");
    }
    EXPECT_FALSE(IsLoaded(TestLib));
}

TEST(DynamicLibraryWrapper, AMissingEntryPointFailsTheBindingAndUnloadsTheLibrary)
{
    EXPECT_EQ(MessageOf([] { TIncompleteBinding B(TestLib); }), "could not find function qv_wrapper_test_missing");
    EXPECT_FALSE(IsLoaded(TestLib));
}

TEST(DynamicLibraryWrapper, FilesThatCannotBeLoadedNameTheFile)
{
    EXPECT_EQ(MessageOf([] { TDynamicLibraryWrapper W("/nonexistent/libnothing.so"); }),
              "could not load so file: /nonexistent/libnothing.so");
    // A text file is no library.
    EXPECT_EQ(MessageOf([] { TDynamicLibraryWrapper W(QV_SOURCE_DIR "/CMakeLists.txt"); }),
              "could not load so file: " QV_SOURCE_DIR "/CMakeLists.txt");
    // An empty name would be the program itself.
    EXPECT_EQ(MessageOf([] { TDynamicLibraryWrapper W(""); }), "could not load so file: ");
}

TEST(DynamicLibraryWrapper, ExecutablePathStandsForTheProgramsFolder)
{
    EXPECT_EQ(TDynamicLibraryWrapper::ExpandFileName("@executable_path/../Resources/lib/x.so"),
              GetApplicationPath() + "../Resources/lib/x.so");
    // The prefix is replaced even with no slash behind it. A slash that does follow is dropped,
    // since GetApplicationPath already ends in one.
    EXPECT_EQ(TDynamicLibraryWrapper::ExpandFileName("@executable_pathx.so"), GetApplicationPath() + "x.so");
    EXPECT_EQ(TDynamicLibraryWrapper::ExpandFileName("/usr/lib/x.so"), "/usr/lib/x.so");
    EXPECT_EQ(TDynamicLibraryWrapper::ExpandFileName("lib3ds-1.so.3"), "lib3ds-1.so.3");
    // The build puts the test library beside this program.
    const std::string Bare = TestLib.substr(TestLib.rfind('/') + 1);
    ASSERT_EQ(GetApplicationPath() + Bare, TestLib);
    TTestBinding B("@executable_path/" + Bare);
    EXPECT_EQ(B.qv_wrapper_test_answer(), 42);
    EXPECT_TRUE(TDynamicLibraryWrapper::IsAvailable("/nonexistent/libnothing.so"));
}

TEST(DynamicLibraryWrapper, TheManagerCreatesABindingOnceAndKeepsIt)
{
    TDynamicLibraryManager Manager;
    Manager.RegisterLibraryClass(DynamicLibraryClassOf<TTestBinding>(), TestLib);
    // The class ID may be registered once; a second attempt throws even with the same class and
    // path.
    EXPECT_EQ(MessageOf([&] { Manager.RegisterLibraryClass(DynamicLibraryClassOf<TTestBinding>(), TestLib); }),
              "library class 9001 already registered");
    EXPECT_TRUE(Manager.IsLibraryAvailable(9001));
    // Neither registering nor asking for availability loads the library; that waits for the first
    // GetLibrary.
    EXPECT_FALSE(IsLoaded(TestLib));
    TObject* First = Manager.GetLibrary(9001);
    ASSERT_NE(dynamic_cast<TTestBinding*>(First), nullptr);
    EXPECT_EQ(Manager.GetLibrary(9001), First);
    EXPECT_TRUE(IsLoaded(TestLib));
}

} // namespace
