/*
 * Checks the GMP binding against the real shared library: loading and name lookup, the rational
 * buffer and heap built on it, numbers split into a floor and an exact part, and the memory
 * functions GMP calls back. The fixture binds one library instance per test, and buffers and heaps
 * keep working through a pointer to it, so they live inside the test body and go first. A rational
 * made with MPQ_init is cleared by its test unless a take-over hands it to a buffer, while
 * rationals from a buffer or heap stay with their owner. The last test runs the same pieces on two
 * threads.
 */
#include <dlfcn.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_MPQHeap.h"

// The program's records must match the library's layout exactly.
static_assert(std::is_same_v<TMPLimb, mp_limb_t>);
static_assert(std::is_same_v<TMPBitCount, mp_bitcnt_t>);
// The records are distinct types from GMP's, so size and field offsets are compared instead. The
// bound functions receive the program's records directly, and a shifted field would make GMP read
// a length as a pointer or the reverse.
static_assert(sizeof(TMPZ_Struct) == sizeof(__mpz_struct));
static_assert(offsetof(TMPZ_Struct, mp_alloc) == offsetof(__mpz_struct, _mp_alloc));
static_assert(offsetof(TMPZ_Struct, mp_size) == offsetof(__mpz_struct, _mp_size));
static_assert(offsetof(TMPZ_Struct, mp_d) == offsetof(__mpz_struct, _mp_d));
static_assert(sizeof(TMPQ_Struct) == sizeof(__mpq_struct));
// With equal total size and the denominator at the same place, the numerator only fits in front of
// it, so its offset needs no check of its own.
static_assert(offsetof(TMPQ_Struct, mp_den) == offsetof(__mpq_struct, _mp_den));

namespace {

const char* const GMPLibraryName = "libgmp.so.10";

class GMPTest : public ::testing::Test {
protected:
    // The instance is a fixture member, so it outlives every object a test body creates with
    // Lib.get().
    void SetUp() override { Lib = std::make_unique<TGMPLibrary>(GMPLibraryName); }

    // num/den as text, e.g. "-1/2" or "3".
    std::string Text(const TMPQ_Struct* Q)
    {
        // The denominator is dropped only when it reads exactly 1, so the text also reveals a
        // missing reduction: an unreduced 6/3 gives "6/3" and not "2".
        std::string S = Lib->MPZToString(&Q->mp_num);
        const std::string D = Lib->MPZToString(&Q->mp_den);
        return D == "1" ? S : S + "/" + D;
    }

    void Set(PMPQ_Struct Q, const char* Value)
    {
        // MPQ_set_str stores the digits as written. GMP's rational functions expect reduced
        // operands with a positive denominator, hence the MPQ_canonicalize right after it, which
        // turns 6/3 into 2/1.
        Lib->MPQ_set_str(Q, Value, 10);
        Lib->MPQ_canonicalize(Q);
    }

    std::unique_ptr<TGMPLibrary> Lib;
};

} // namespace

TEST(GMPLibraryLoading, MissingFileRaisesCouldNotLoad)
{
    const std::string Name = "/nonexistent/folder/libgmp-missing.so";
    try {
        TGMPLibrary L(Name);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(std::string(E.what()), "could not load so file: " + Name);
    }
}

TEST(GMPLibraryLoading, MissingFunctionRaisesFirstMissingNameAndClosesTheHandle)
{
    // With RTLD_NOLOAD, dlopen loads nothing and returns a handle only for a library that is
    // already resident. The null before the attempt is what gives the null after it a meaning.
    const std::string Name = QV_FAKEGMP_LIBRARY;
    // The stand-in is not loaded before the attempt...
    ASSERT_EQ(dlopen(Name.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
    try {
        TGMPLibrary L(Name);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        // It lacks __gmpz_cdiv_qr_ui and __gmpq_inv; the earlier one in table order is reported.
        EXPECT_EQ(std::string(E.what()), "could not find function __gmpz_cdiv_qr_ui");
    }
    // ...and not after it: the constructor closed its handle again.
    void* Still = dlopen(Name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(Still, nullptr);
    // A successful RTLD_NOLOAD call takes a reference too, so it is given back even when the check
    // above has failed.
    if (Still != nullptr)
        dlclose(Still);
}

TEST(GMPLibraryLoading, BindsTheWholeTableAndInstallsTheMemoryFunctions)
{
    const std::vector<std::string>& Names = TGMPLibrary::BindingNames();
    // An assertion that ends the test, since the fixed indexes 70 and 71 below need a table of
    // this length. They pin the seam where the integer names stop and the rational names start.
    ASSERT_EQ(Names.size(), 94u);
    EXPECT_EQ(Names.front(), "__gmpz_init");
    EXPECT_EQ(Names[70], "__gmpz_cmp");
    EXPECT_EQ(Names[71], "__gmpq_canonicalize");
    EXPECT_EQ(Names.back(), "__gmp_set_memory_functions");

    TGMPLibrary L(GMPLibraryName);
    ASSERT_NE(L.Handle(), nullptr);
    // Comparing with dlsym catches a table whose names and function pointers have slipped against
    // each other: such a library would still load, but call the wrong functions.
    EXPECT_EQ(reinterpret_cast<void*>(L.MPQ_add), dlsym(L.Handle(), "__gmpq_add"));
    EXPECT_EQ(reinterpret_cast<void*>(L.MPZ_sizeinbase), dlsym(L.Handle(), "__gmpz_sizeinbase"));

    using TGetMemory = void (*)(void* (**)(size_t), void* (**)(void*, size_t, size_t), void (**)(void*, size_t));
    // GMP's own getter reports what is really installed in the library, so this checks the effect
    // of the constructor and not just that the setter was found.
    auto GetMemory = reinterpret_cast<TGetMemory>(dlsym(L.Handle(), "__gmp_get_memory_functions"));
    ASSERT_NE(GetMemory, nullptr);
    void* (*A)(size_t) = nullptr;
    void* (*R)(void*, size_t, size_t) = nullptr;
    void (*F)(void*, size_t) = nullptr;
    GetMemory(&A, &R, &F);
    EXPECT_EQ(A, &GMPAllocate);
    EXPECT_EQ(R, &GMPReallocate);
    EXPECT_EQ(F, &GMPFree);
}

TEST(GMPLibraryLoading, BindFunctionOfAnUnknownNameRaises)
{
    TGMPLibrary L(GMPLibraryName);
    EXPECT_NE(L.BindFunction("__gmpz_add"), nullptr);
    try {
        L.BindFunction("__gmpz_no_such_function");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(std::string(E.what()), "could not find function __gmpz_no_such_function");
    }
}

TEST_F(GMPTest, SetNumberSplitsIntoFloorAndExactPart)
{
    // Floor rounds towards minus infinity, unlike C++ integer division: -7/2 gives -4, not -3.
    // Exact stays null when the value is an integer, as 6/3 is after reduction.
    struct Case {
        const char* Value;
        int32_t Floor;
        const char* Exact; // nullptr: no exact part
    };
    const Case Cases[] = {
        {"-1/2", -1, "-1/2"}, {"6/3", 2, nullptr},   {"7/2", 3, "7/2"},
        {"-6/3", -2, nullptr}, {"-7/2", -4, "-7/2"}, {"0", 0, nullptr},
    };
    for (bool TakeOver : {false, true}) {
        TMPQBuffer Buffer(Lib.get(), 16);
        for (const Case& C : Cases) {
            SCOPED_TRACE(std::string(C.Value) + (TakeOver ? " take over" : " copy"));
            TMPQ_Struct Q;
            Lib->MPQ_init(&Q);
            Set(&Q, C.Value);
            const std::string Before = Text(&Q);
            // No case has the floor 12345, so a Floor that SetNumber failed to write would show.
            TMPQNumber N{12345, nullptr};
            Buffer.SetNumber(N, &Q, TakeOver);
            EXPECT_EQ(N.Floor, C.Floor);
            if (C.Exact == nullptr) {
                EXPECT_EQ(N.Exact, nullptr);
            } else {
                ASSERT_NE(N.Exact, nullptr);
                EXPECT_EQ(Text(N.Exact), C.Exact);
                // Even with take over the number refers to a slot of the buffer, never to the
                // caller's record, which may go out of scope.
                EXPECT_NE(N.Exact, &Q);
            }
            // Only a copied source is still the test's to clear. Clearing it after a take-over
            // would free digits that the buffer's rational may be using.
            if (!TakeOver) {
                EXPECT_EQ(Text(&Q), Before); // the source keeps its value
                Lib->MPQ_clear(&Q);
            }
            // With take over, Q belongs to the pool (or was cleared) now.
        }
    }
}

TEST_F(GMPTest, SetNumberWithTakeOverMovesTheSourceIntoANewSlot)
{
    TMPQBuffer Buffer(Lib.get(), 16);
    TMPQ_Struct Q;
    Lib->MPQ_init(&Q);
    Set(&Q, "123456789012345678901234567891/7");
    // The address of the digits is noted before the move. The buffer is new and has no released
    // slot, so the record goes into a fresh one; a reused slot gets a copy instead, as
    // AllocateWithSourceFromTheFreeStackCopiesAndClearsTheSource shows.
    const TMPLimb* Digits = Q.mp_num.mp_d;
    TMPQNumber N;
    Buffer.SetNumber(N, &Q, true);
    ASSERT_NE(N.Exact, nullptr);
    EXPECT_EQ(Buffer.Count(), 1);
    // The digits moved with the record, nothing was copied.
    EXPECT_EQ(N.Exact->mp_num.mp_d, Digits);
    EXPECT_EQ(Text(N.Exact), "123456789012345678901234567891/7");
    Buffer.ReleaseNumber(N);
    // Releasing also nulls the pointer, so the number cannot go on referring to a slot that may be
    // handed out again.
    EXPECT_EQ(N.Exact, nullptr);
    EXPECT_EQ(Buffer.FreeCount(), 1);
}

TEST_F(GMPTest, CompareNumbers)
{
    TMPQBuffer Buffer(Lib.get(), 16);
    // The local Q is taken over and so not cleared here. The returned number points into Buffer
    // and is valid only while that slot is held.
    auto Exact = [&](const char* V) {
        TMPQ_Struct Q;
        Lib->MPQ_init(&Q);
        Set(&Q, V);
        TMPQNumber N;
        Buffer.SetNumber(N, &Q, true);
        return N;
    };
    const TMPQNumber Three = MPQNumberFromInt(3);
    const TMPQNumber SevenHalves = Exact("7/2");
    const TMPQNumber TenThirds = Exact("10/3");
    struct Case {
        TMPQNumber A, B;
        int32_t Expected;
    };
    // 3, 7/2 and 10/3 all have the floor 3, so floors alone cannot order them: 7/2 is 21/6 and
    // 10/3 is 20/6. In the cases with -2 and 5, or 4 and 7/2, the floors already differ.
    const Case Cases[] = {
        {Three, SevenHalves, -1},
        {SevenHalves, Three, 1},
        {SevenHalves, TenThirds, 1},
        {TenThirds, SevenHalves, -1},
        {SevenHalves, SevenHalves, 0},
        {Three, Three, 0},
        {MPQNumberFromInt(-2), MPQNumberFromInt(5), -1},
        {MPQNumberFromInt(5), MPQNumberFromInt(-2), 1},
        {MPQNumberFromInt(4), SevenHalves, 1},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(Lib->CompareNumbers(C.A, C.B), C.Expected);
}

TEST_F(GMPTest, NumberToMPQ)
{
    TMPQBuffer Buffer(Lib.get(), 16);
    TMPQ_Struct Q;
    Lib->MPQ_init(&Q);
    Lib->NumberToMPQ(MPQNumberFromInt(-17), &Q);
    EXPECT_EQ(Text(&Q), "-17");
    TMPQ_Struct S;
    Lib->MPQ_init(&S);
    Set(&S, "-5/3");
    TMPQNumber N;
    Buffer.SetNumber(N, &S, false);
    // Q still holds -17 here, so the conversion has to replace both numerator and denominator of
    // an initialised target.
    Lib->NumberToMPQ(N, &Q);
    EXPECT_EQ(Text(&Q), "-5/3");
    EXPECT_EQ(N.Floor, -2);
    Lib->MPQ_clear(&S);
    Lib->MPQ_clear(&Q);
}

TEST_F(GMPTest, ReleasedRationalIsHandedOutNextWithValueZero)
{
    TMPQBuffer Buffer(Lib.get(), 16);
    PMPQ_Struct A = Buffer.Allocate();
    PMPQ_Struct B = Buffer.Allocate();
    Set(A, "22/7");
    Buffer.Release(A);
    PMPQ_Struct C = Buffer.Allocate();
    EXPECT_EQ(C, A);
    EXPECT_EQ(Text(C), "0");
    // Count covers every slot ever opened, including released ones; reusing A leaves it at 2.
    EXPECT_EQ(Buffer.Count(), 2);
    EXPECT_NE(B, C);
}

TEST_F(GMPTest, AllocateWithSourceFromTheFreeStackCopiesAndClearsTheSource)
{
    TMPQBuffer Buffer(Lib.get(), 16);
    PMPQ_Struct A = Buffer.Allocate();
    Buffer.Release(A);
    TMPQ_Struct Src;
    Lib->MPQ_init(&Src);
    Set(&Src, "-9/4");
    // Src is not cleared afterwards because Allocate has done so. A second clear would free its
    // digits twice.
    PMPQ_Struct R = Buffer.Allocate(&Src);
    EXPECT_EQ(R, A);
    EXPECT_EQ(Text(R), "-9/4");
    EXPECT_EQ(Buffer.Count(), 1);
}

TEST_F(GMPTest, ResetFreeListHandsOutAllRationalsFromTheLastToTheFirst)
{
    TMPQBuffer Buffer(Lib.get(), 16);
    // Twenty rationals fill one block of 16 and four slots of the next, so the rebuilt free list
    // has to cross a block border.
    const int32_t n = 20;
    std::vector<PMPQ_Struct> All;
    for (int32_t i = 0; i < n; ++i) {
        All.push_back(Buffer.Allocate());
        Lib->MPQ_set_si(All.back(), i, 1);
    }
    // This frees slots still held by callers too: every pointer in All is up for reuse from here
    // on.
    Buffer.ResetFreeList();
    EXPECT_EQ(Buffer.FreeCount(), n);
    for (int32_t i = n - 1; i >= 0; --i) {
        PMPQ_Struct R = Buffer.Allocate();
        EXPECT_EQ(R, All[static_cast<size_t>(i)]);
        EXPECT_EQ(Text(R), std::to_string(i)); // values are not reset
    }
    EXPECT_EQ(Buffer.Count(), n);
    EXPECT_EQ(Buffer.BlockCount(), 2);
    // The (n+1)-th fills the second block further.
    PMPQ_Struct Next = Buffer.Allocate();
    EXPECT_EQ(Buffer.Count(), n + 1);
    // Index 20 is the fifth slot of the second block. It was never used before, so unlike the
    // reused slots it reads zero.
    EXPECT_EQ(Next, Buffer.GetRational(n));
    EXPECT_EQ(Text(Next), "0");
}

TEST_F(GMPTest, BlocksOfSixteen)
{
    TMPQBuffer Buffer(Lib.get(), 16);
    std::vector<PMPQ_Struct> All;
    for (int32_t i = 0; i < 16; ++i)
        All.push_back(Buffer.Allocate());
    EXPECT_EQ(Buffer.BlockCount(), 1);
    All.push_back(Buffer.Allocate());
    EXPECT_EQ(Buffer.BlockCount(), 2);
    EXPECT_EQ(Buffer.Count(), 17);
    for (int32_t i = 0; i < 17; ++i)
        EXPECT_EQ(Buffer.GetRational(i), All[static_cast<size_t>(i)]);
    // Slots of one block are contiguous; the 17th opens the second block.
    EXPECT_EQ(Buffer.GetRational(15), Buffer.GetRational(0) + 15);
    EXPECT_EQ(Buffer.GetRational(-1), nullptr);
    // Index 17 lies within the room of the second block but has not been handed out, so the limit
    // is Count and not the capacity.
    EXPECT_EQ(Buffer.GetRational(17), nullptr);
}

TEST_F(GMPTest, MPZTextRoundTrip)
{
    // The values step over word borders: 4294967296 is 2^32, and 18446744073709551617 is 2^64 + 1,
    // which no longer fits one 64-bit limb.
    const char* Values[] = {"0", "1", "-1", "4294967296", "-18446744073709551617",
                            "123456789012345678901234567890123456789012345678901234567890"};
    for (const char* V : Values) {
        TMPZ_Struct Z;
        Lib->MPZ_init(&Z);
        Lib->StringToMPZ(V, &Z);
        EXPECT_EQ(Lib->MPZToString(&Z), V);
        Lib->MPZ_clear(&Z);
    }
}

TEST_F(GMPTest, Signs)
{
    TMPQ_Struct Q;
    Lib->MPQ_init(&Q);
    EXPECT_EQ(MPQSign(&Q), 0);
    EXPECT_EQ(MPZSign(&Q.mp_num), 0);
    Set(&Q, "-3/4");
    EXPECT_EQ(MPQSign(&Q), -1);
    // A canonical rational carries its sign in the numerator, so the denominator of -3/4 is
    // positive.
    EXPECT_EQ(MPZSign(&Q.mp_den), 1);
    Set(&Q, "3/4");
    EXPECT_EQ(MPQSign(&Q), 1);
    Lib->MPQ_clear(&Q);
}

TEST_F(GMPTest, VectorsFromIntsAndFractionsAreCanonical)
{
    TMPQVector3 V;
    Lib->InitMPQVectorFromFractions(V, 2, 4, -6, 3, 5, 1);
    EXPECT_EQ(Text(&V.x), "1/2");
    EXPECT_EQ(Text(&V.y), "-2");
    EXPECT_EQ(Text(&V.z), "5");
    // Both Init calls set up the components from scratch, so the vector must be cleared in between
    // or its digits would be lost.
    Lib->ClearMPQVector(V);
    Lib->InitMPQVectorFromInts(V, -7, 0, 2147483647);
    EXPECT_EQ(Text(&V.x), "-7");
    EXPECT_EQ(Text(&V.y), "0");
    EXPECT_EQ(Text(&V.z), "2147483647");
    Lib->ClearMPQVector(V);
}

TEST_F(GMPTest, MPQHeapHandsOutZeroRationalsAndReusesKeptBlocksAfterClear)
{
    TMPQHeap Heap(Lib.get());
    std::vector<PMPQ_Struct> Got;
    for (int32_t i = 0; i < 300; ++i) {
        PMPQ_Struct Q = Heap.NewElement();
        EXPECT_EQ(Text(Q), "0");
        Lib->MPQ_set_si(Q, i + 1, 3);
        Got.push_back(Q);
    }
    // A block holds 256 elements, so 300 need two, and the two together serve 512 before a third
    // is opened.
    EXPECT_EQ(Heap.BlockCount(), 2);
    // Disposing resets the value; the element is handed out again first.
    Heap.DisposeElement(Got[5]);
    PMPQ_Struct Again = Heap.NewElement();
    EXPECT_EQ(Again, Got[5]);
    EXPECT_EQ(Text(Again), "0");

    const int64_t Bytes = Heap.AllocatedBytes();
    // Clear takes back all elements but keeps the blocks. The pointers in Got must not be used
    // after it, and the old values must not show through when the elements are handed out again.
    Heap.Clear();
    for (int32_t i = 0; i < 512; ++i) {
        PMPQ_Struct Q = Heap.NewElement();
        ASSERT_EQ(Text(Q), "0") << i;
        Lib->MPQ_set_si(Q, -i, 7);
    }
    EXPECT_EQ(Heap.BlockCount(), 2);
    EXPECT_EQ(Heap.AllocatedBytes(), Bytes);
    // Only the 513th needs a new block, whose elements are initialised too.
    EXPECT_EQ(Text(Heap.NewElement()), "0");
    EXPECT_EQ(Heap.BlockCount(), 3);
}

TEST_F(GMPTest, SmallBlockSizesComeFromThePoolsOthersFromTheHeap)
{
    for (int32_t Limbs = 1; Limbs <= 3; ++Limbs) {
        const size_t Size = GMPSmallBlockSize(Limbs);
        // Allocating and freeing once ensures that the pool has a free block, so the counts taken
        // next cannot be changed by a new pool record.
        void* A = GMPAllocate(Size);
        GMPFree(A, Size);
        const int32_t Records = GMPSmallBlockPoolCount(Limbs);
        const int32_t Free = GMPSmallBlockFreeCount(Limbs);
        void* B = GMPAllocate(Size);
        EXPECT_EQ(B, A) << Limbs; // the released block comes back first
        EXPECT_EQ(GMPSmallBlockFreeCount(Limbs), Free - 1);
        EXPECT_EQ(GMPSmallBlockPoolCount(Limbs), Records);
        GMPFree(B, Size);
    }
    const int32_t Before[3] = {GMPSmallBlockPoolCount(1), GMPSmallBlockPoolCount(2), GMPSmallBlockPoolCount(3)};
    // None of these sizes equals one of the three pool sizes. One byte more than a single limb is
    // not rounded up to the two-limb pool, and even size 0 must give a usable pointer.
    for (size_t Size : {size_t(0), size_t(3), GMPSmallBlockSize(1) + 1, GMPSmallBlockSize(4), size_t(1000)}) {
        void* P = GMPAllocate(Size);
        ASSERT_NE(P, nullptr);
        std::memset(P, 0xAB, Size);
        GMPFree(P, Size);
    }
    for (int32_t Limbs = 1; Limbs <= 3; ++Limbs)
        EXPECT_EQ(GMPSmallBlockPoolCount(Limbs), Before[Limbs - 1]);
}

TEST_F(GMPTest, ReallocateFromOneLimbToTwoKeepsTheBytesAndReturnsTheOldBlock)
{
    const size_t One = GMPSmallBlockSize(1);
    const size_t Two = GMPSmallBlockSize(2);
    auto* Old = static_cast<unsigned char*>(GMPAllocate(One));
    for (size_t i = 0; i < One; ++i)
        Old[i] = static_cast<unsigned char>(i + 1);
    // Counted while Old is in use, so its return to the pool shows as exactly one more free block.
    const int32_t FreeOne = GMPSmallBlockFreeCount(1);
    auto* New = static_cast<unsigned char*>(GMPReallocate(Old, One, Two));
    ASSERT_NE(New, Old);
    for (size_t i = 0; i < One; ++i)
        EXPECT_EQ(New[i], i + 1);
    EXPECT_EQ(GMPSmallBlockFreeCount(1), FreeOne + 1);
    EXPECT_EQ(GMPAllocate(One), Old); // the old block is back in its pool
    // This frees the allocation made inside the check above, which returned the same address.
    // Without that allocation it would be a double free.
    GMPFree(Old, One);
    GMPFree(New, Two);
}

// Calculation threads (boolean operation, self-intersection search) compute
// exactly while the main thread may cut a plane: GMP's process-wide memory
// functions then run on several threads at once.
TEST(GMPThreads, TwoThreadsComputingExactlyAtOnceGetTheSingleThreadResults)
{
    auto Work = [](int32_t Seed, std::string& Out) {
        TGMPLibrary L(GMPLibraryName); // each calculation binds its own instance
        // Heap and Buffer are declared after L and so destroyed before it, while the functions
        // they call are still bound.
        TMPQHeap Heap(&L);
        TMPQBuffer Buffer(&L, 32);
        PMPQ_Struct Sum = Heap.NewElement();
        PMPQ_Struct Term = Heap.NewElement();
        for (int32_t Round = 0; Round < 40; ++Round) {
            for (int32_t i = 1; i <= 150; ++i) {
                // The numerator runs from -48 to 48. With seed 7, i = 20 and round 0, 140 % 97 -
                // 48 gives -5/20, which must be reduced to -1/4 before the addition.
                L.MPQ_set_si(Term, (i * Seed) % 97 - 48, static_cast<unsigned long>(i + Round));
                L.MPQ_canonicalize(Term);
                L.MPQ_add(Sum, Sum, Term);
                PMPQ_Struct Keep = Buffer.Allocate(nullptr);
                L.MPQ_mul(Keep, Sum, Term);
                // Every third product stays allocated, 50 a round and 2000 in all, so the buffer
                // keeps growing while released slots are reused in between.
                if (i % 3 != 0)
                    Buffer.Release(Keep);
            }
        }
        Out = L.MPZToString(&Sum->mp_num) + "/" + L.MPZToString(&Sum->mp_den);
    };
    std::string Expected1, Expected2;
    Work(7, Expected1);
    Work(11, Expected2);
    // If both seeds gave the same sum, results swapped between the threads would go unnoticed.
    ASSERT_NE(Expected1, Expected2);
    for (int32_t Repeat = 0; Repeat < 3; ++Repeat) {
        std::string R1, R2;
        // std::thread copies its arguments, so std::ref is needed for the result to reach R1. The
        // strings are read only after both joins.
        std::thread T1(Work, 7, std::ref(R1));
        std::thread T2(Work, 11, std::ref(R2));
        T1.join();
        T2.join();
        EXPECT_EQ(R1, Expected1);
        EXPECT_EQ(R2, Expected2);
    }
}
