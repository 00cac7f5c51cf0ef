// The writer registry: the format table, the registration order, the class
// functions, and the stream ownership of the writer base.

#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/Unit_Stream.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"

namespace {

// One expected answer of the registry: the class a format number leads to and what that class says
// about itself.
struct TFormatRow {
    int32_t Number;
    const TQGM_MeshWriterClass* Class; // nil: not registered in this build
    const char* Extension;
    bool NeedsCheck;
};

TEST(MeshWriterRegistry, FindMeshWriterAnswersTheClassOfEveryFormatNumber)
{
    // The numbers run from 1 to 11 without a gap. Binary and ASCII STL, 1 and 11, share the
    // extension "stl", so an extension alone does not identify a class. GTS and QCM are the two
    // formats that ask for no export check.
    const TFormatRow Table[] = {
        {1, &MeshWriterClassOf<TQGM_MeshWriter_STL>(), "stl", true},
        {2, &MeshWriterClassOf<TQGM_MeshWriter_GTS>(), "gts", false},
        {3, &MeshWriterClassOf<TQGM_MeshWriter_OBJ>(), "obj", true},
        {4, &MeshWriterClassOf<TQGM_MeshWriter_X3D>(), "x3d", true},
        {5, &MeshWriterClassOf<TQGM_MeshWriter_AMF>(), "amf", true},
        {6, &MeshWriterClassOf<TQGM_MeshWriter_3DS>(), "3ds", true},
        {7, &MeshWriterClassOf<TQGM_MeshWriter_VRML>(), "vrml", true},
        {8, &MeshWriterClassOf<TQGM_MeshWriter_QCM>(), "qcm", false},
        {9, &MeshWriterClassOf<TQGM_MeshWriter_PLY>(), "ply", true},
        {10, &MeshWriterClassOf<TQGM_MeshWriter_X3DB>(), "x3db", true},
        {11, &MeshWriterClassOf<TQGM_MeshWriter_ASCIISTL>(), "stl", true},
    };
    for (const TFormatRow& Row : Table) {
        const TQGM_MeshWriterClass* Found = TQGM_MeshWriterRegistry::FindMeshWriter(Row.Number);
        EXPECT_EQ(Found, Row.Class) << Row.Number;
        // Stops the test here, because the checks below go through the pointer.
        ASSERT_NE(Found, nullptr) << Row.Number;
        EXPECT_EQ(Found->FormatID(), Row.Number);
        EXPECT_EQ(Found->Extension(), Row.Extension) << Row.Number;
        EXPECT_EQ(Found->NeedsExportCheck(), Row.NeedsCheck) << Row.Number;
    }
    // The numbers next to both ends of the range, a negative one and the largest int32_t must give
    // nil and not the nearest class.
    for (int32_t Other : {0, 12, -1, 100, 2147483647})
        EXPECT_EQ(TQGM_MeshWriterRegistry::FindMeshWriter(Other), nullptr) << Other;
}

TEST(MeshWriterRegistry, ClassesAreRegisteredInTheOrderOfTheirUnits)
{
    // Joins the format numbers in list order, each followed by a blank, hence the blank at the end
    // of the expected text.
    std::string Order;
    for (const TQGM_MeshWriterClass* C : GlobalMeshWriterRegistry().Classes)
        Order += std::to_string(C->FormatID()) + " ";
    // AMF, binary STL, ASCII STL, GTS, QCM, X3D, binary X3D, VRML, OBJ, 3DS, PLY.
    EXPECT_EQ(Order, "5 1 11 2 8 4 10 7 3 6 9 ");
}

TEST(MeshWriterRegistry, ARegisteredClassIsListedAgainAndTheFirstOneIsFound)
{
    TQGM_MeshWriterRegistry& R = GlobalMeshWriterRegistry();
    const size_t Before = R.Classes.size();
    // Registering does not look for duplicates: the list grows by one although PLY is already in
    // it.
    TQGM_MeshWriterRegistry::RegisterMeshWriter(MeshWriterClassOf<TQGM_MeshWriter_PLY>());
    EXPECT_EQ(R.Classes.size(), Before + 1);
    EXPECT_EQ(R.Classes.back(), &MeshWriterClassOf<TQGM_MeshWriter_PLY>());
    EXPECT_EQ(TQGM_MeshWriterRegistry::FindMeshWriter(9), &MeshWriterClassOf<TQGM_MeshWriter_PLY>());
    // Takes the duplicate out of the global list again. Otherwise the order test, if run later in
    // the same process, would see "9 9 " at the end.
    R.Classes.pop_back();
}

TEST(MeshWriterRegistry, InstancesAnswerTheClassFunctionsOfTheirOwnClass)
{
    // One stream on the stack serves all the writers, so they must be created as non-owners.
    TMemoryStream S;
    for (const TQGM_MeshWriterClass* C : GlobalMeshWriterRegistry().Classes) {
        std::unique_ptr<TQGM_MeshWriter> W = C->Create(&S, false, true, "name");
        // Compares addresses: an instance must return the very class object that created it, not
        // an equal one.
        EXPECT_EQ(&W->GetClass(), C) << C->ClassName;
        EXPECT_EQ(W->GetFormatID(), C->FormatID());
        EXPECT_EQ(W->GetExtension(), C->Extension());
        EXPECT_EQ(W->Stream, &S);
        EXPECT_FALSE(W->OwnsStream);
        EXPECT_TRUE(W->SingleMesh);
        EXPECT_EQ(W->Name, "name");
    }
    EXPECT_STREQ(MeshWriterClassOf<TQGM_MeshWriter_ASCIISTL>().ClassName, "TQGM_MeshWriter_ASCIISTL");
}

TEST(MeshWriterRegistry, AWriterThatDoesNotOwnItsStreamLeavesItUsable)
{
    TMemoryStream S;
    {
        // The writer is destroyed at the end of this block, before the stream is written to again.
        TQGM_MeshWriter_ASCIISTL W(&S, false, false, "kept");
        W.BeginExport();
        W.EndExport(nullptr);
    }
    S.WriteString("more");
    // The later text follows directly on the writer's last line, so the destructor neither freed
    // the stream nor added to it.
    EXPECT_EQ(S.DataString(), "solid kept\nendsolid kept\nmore");
}

TEST(MeshWriterRegistry, AWriterThatOwnsItsStreamFreesIt)
{
    // A stream that tells when it is freed.
    struct TWatched : TMemoryStream {
        // The flag lives outside the stream and is held by reference, since the stream itself is
        // gone when the flag is read.
        explicit TWatched(bool& AFreed) : Freed(AFreed) {}
        ~TWatched() override { Freed = true; }
        bool& Freed;
    };
    bool Freed = false;
    {
        // The first true passed to Create hands the stream to the writer, so the test must not
        // delete it.
        auto* S = new TWatched(Freed);
        std::unique_ptr<TQGM_MeshWriter> W =
            MeshWriterClassOf<TQGM_MeshWriter_GTS>().Create(S, true, true, "x");
        // Creating the writer must not free the stream; that has to wait for the writer's end.
        EXPECT_FALSE(Freed);
    }
    EXPECT_TRUE(Freed);
}

TEST(MeshWriterRegistry, AWriterNeedsAStream)
{
    try {
        // The constructor itself must throw, even with ownership requested; reaching the next line
        // is the failure.
        TQGM_MeshWriter_PLY W(nullptr, true, false, "x");
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "mesh writer without stream");
    }
}

} // namespace
