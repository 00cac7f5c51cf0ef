/*
 * Loads GMP at run time, fills a table of function pointers and supplies the allocator GMP then
 * uses for its digits. A TGMPLibrary opens the shared object, resolves the names through Bind and
 * last installs GMPAllocate, GMPReallocate and GMPFree, which share one process-wide set of pools.
 * TMPQBuffer builds on that table: it hands out initialised rationals at fixed addresses and
 * recycles released ones. Its SetNumber splits a rational into the TMPQNumber form that
 * CompareNumbers and NumberToMPQ read. A buffer calls the library even in its destructor, so the
 * library must outlive it.
 */
#include "foundation/math/Unit_GMP.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_GenericRecordBuffer.h"

namespace {

// ---------------------------------------------------------------------------
// Small-block pools behind GMP's memory functions.
//
// GMP's memory functions are process-wide, so every thread that computes
// exactly allocates through these pools; one lock keeps them consistent.
// The pools live for the whole process: a GMP value may be freed during
// static destruction (or have been allocated before the first library was
// bound), and a pool freed under it would leave a dangling free stack.
struct TSmallBlockPools {
    // Pool i serves blocks of i + 1 limbs; with 8-byte limbs that is 8, 16 and 24 bytes.
    static constexpr int32_t PoolCount = 3;
    static constexpr int32_t RecordsPerBlock = 256;
    static constexpr int32_t StackBlockSize = 256;

    std::mutex Lock;
    // Records supplies new blocks and Released keeps the freed ones. A block returns only to the
    // stack of its own size, so whatever is popped there always fits.
    TGenericRecordBuffer* Records[PoolCount];
    TFastStack* Released[PoolCount];

    TSmallBlockPools()
    {
        for (int32_t i = 0; i < PoolCount; ++i) {
            Records[i] = new TGenericRecordBuffer(static_cast<int32_t>(GMPSmallBlockSize(i + 1)), RecordsPerBlock);
            Released[i] = new TFastStack(StackBlockSize);
        }
    }
};

TSmallBlockPools& Pools()
{
    // A static pointer instead of a static object: no destructor runs at exit. The language makes
    // the first call initialise it once, even when threads race.
    static TSmallBlockPools* P = new TSmallBlockPools();
    return *P;
}

// Pool index of a size, or -1 for the general heap.
int32_t PoolIndex(size_t Size)
{
    // The answer depends on the size alone, so allocation and release of the same size agree on
    // the owner. With 8-byte limbs, 24 gives index 2, while 12 (no whole limb count) and 32 (four
    // limbs) give -1.
    if (Size == 0 || Size % sizeof(TMPLimb) != 0)
        return -1;
    const size_t Limbs = Size / sizeof(TMPLimb);
    if (Limbs > static_cast<size_t>(TSmallBlockPools::PoolCount))
        return -1;
    return static_cast<int32_t>(Limbs) - 1;
}

// GMP expects its allocation functions never to fail; like GMP's own
// default, a failed allocation ends the process.
[[noreturn]] void OutOfMemory()
{
    std::fputs("GNU MP: Cannot allocate memory\n", stderr);
    std::abort();
}

// The order is a contract with Bind, which stores the n-th name into its n-th pointer. Add, remove
// or move a name in both places at once: a mismatch compiles but puts an address behind the wrong
// signature. The names are the exported symbols, which gmp.h hides behind its mpz_ and mpq_
// macros.
const std::vector<std::string>& BindingTable()
{
    static const std::vector<std::string> Names = {
    // Integers.
    "__gmpz_init", "__gmpz_init2", "__gmpz_clear", "__gmpz_realloc2", "__gmpz_set", "__gmpz_set_ui",
    "__gmpz_set_si", "__gmpz_set_d", "__gmpz_swap", "__gmpz_set_str", "__gmpz_init_set", "__gmpz_init_set_ui",
    "__gmpz_init_set_si", "__gmpz_init_set_d", "__gmpz_init_set_str", "__gmpz_get_ui", "__gmpz_get_si",
    "__gmpz_get_d", "__gmpz_add", "__gmpz_add_ui", "__gmpz_sub", "__gmpz_sub_ui", "__gmpz_mul", "__gmpz_mul_si",
    "__gmpz_mul_ui", "__gmpz_addmul", "__gmpz_addmul_ui", "__gmpz_submul", "__gmpz_submul_ui", "__gmpz_mul_2exp",
    "__gmpz_neg", "__gmpz_abs", "__gmpz_cdiv_q", "__gmpz_cdiv_r", "__gmpz_cdiv_qr", "__gmpz_cdiv_q_ui",
    "__gmpz_cdiv_r_ui", "__gmpz_cdiv_qr_ui", "__gmpz_cdiv_ui", "__gmpz_cdiv_q_2exp", "__gmpz_cdiv_r_2exp",
    "__gmpz_fdiv_q", "__gmpz_fdiv_r", "__gmpz_fdiv_qr", "__gmpz_fdiv_q_ui", "__gmpz_fdiv_r_ui", "__gmpz_fdiv_qr_ui",
    "__gmpz_fdiv_ui", "__gmpz_fdiv_q_2exp", "__gmpz_fdiv_r_2exp", "__gmpz_tdiv_q", "__gmpz_tdiv_r",
    "__gmpz_tdiv_qr", "__gmpz_tdiv_q_ui", "__gmpz_tdiv_r_ui", "__gmpz_tdiv_qr_ui", "__gmpz_tdiv_ui",
    "__gmpz_tdiv_q_2exp", "__gmpz_tdiv_r_2exp", "__gmpz_mod", "__gmpz_divexact", "__gmpz_divexact_ui",
    "__gmpz_divisible_p", "__gmpz_divisible_ui_p", "__gmpz_divisible_2exp_p", "__gmpz_congruent_p",
    "__gmpz_congruent_ui_p", "__gmpz_congruent_2exp_p", "__gmpz_get_str", "__gmpz_sizeinbase", "__gmpz_cmp",
    // Rationals.
    "__gmpq_canonicalize", "__gmpq_init", "__gmpq_clear", "__gmpq_set", "__gmpq_set_z", "__gmpq_set_ui",
    "__gmpq_set_si", "__gmpq_set_str", "__gmpq_swap", "__gmpq_get_d", "__gmpq_set_d", "__gmpq_add", "__gmpq_sub",
    "__gmpq_mul", "__gmpq_mul_2exp", "__gmpq_div", "__gmpq_div_2exp", "__gmpq_neg", "__gmpq_abs", "__gmpq_inv",
    "__gmpq_cmp", "__gmpq_equal",
    // Memory.
    "__gmp_set_memory_functions"};
    return Names;
}

// The pointer type is deduced from the target member, so the cast follows its declaration; nothing
// verifies that the symbol has that signature.
template <typename TFunction>
void Store(TFunction& Target, void* Address)
{
    Target = reinterpret_cast<TFunction>(Address);
}

} // namespace

// ---------------------------------------------------------------------------
// Memory functions

void* GMPAllocate(size_t Size)
{
    const int32_t Pool = PoolIndex(Size);
    if (Pool < 0) {
        // malloc(0) may return null without having failed; asking for one byte makes null mean
        // failure only.
        void* P = std::malloc(Size == 0 ? 1 : Size);
        if (P == nullptr)
            OutOfMemory();
        return P;
    }
    TSmallBlockPools& S = Pools();
    // The lock is held from the emptiness test through the pop, so two threads cannot take the
    // same block.
    std::lock_guard<std::mutex> Guard(S.Lock);
    if (!S.Released[Pool]->IsEmpty())
        return S.Released[Pool]->Pop();
    // No exception may leave this function, because its caller is GMP, C code that cannot handle
    // one.
    try {
        return S.Records[Pool]->Add();
    } catch (...) {
        OutOfMemory();
    }
}

void GMPFree(void* Block, size_t Size)
{
    if (Block == nullptr)
        return;
    // Size must be the size the block was allocated with, since it alone decides between pool and
    // heap. With 8-byte limbs, a 16-byte block goes back to pool 1; passing 40 would hand that
    // pooled block to free().
    const int32_t Pool = PoolIndex(Size);
    if (Pool < 0) {
        std::free(Block);
        return;
    }
    TSmallBlockPools& S = Pools();
    std::lock_guard<std::mutex> Guard(S.Lock);
    try {
        S.Released[Pool]->Push(Block);
    } catch (...) {
        OutOfMemory();
    }
}

void* GMPReallocate(void* Block, size_t OldSize, size_t NewSize)
{
    // The block is never resized in place, because the two sizes may have different owners:
    // growing from 2 to 5 limbs moves the digits from a pool to the heap. GMPAllocate and GMPFree
    // each take the lock for themselves, and the mutex is not recursive, so this must not run with
    // the lock held.
    void* Result = GMPAllocate(NewSize);
    if (Block != nullptr) {
        std::memcpy(Result, Block, OldSize < NewSize ? OldSize : NewSize);
        GMPFree(Block, OldSize);
    }
    return Result;
}

int32_t GMPSmallBlockPoolCount(int32_t Limbs)
{
    if (Limbs < 1 || Limbs > TSmallBlockPools::PoolCount)
        return 0;
    TSmallBlockPools& S = Pools();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // Releasing a block does not lower this count; the blocks in use are this count minus
    // GMPSmallBlockFreeCount.
    return S.Records[Limbs - 1]->Count();
}

int32_t GMPSmallBlockFreeCount(int32_t Limbs)
{
    if (Limbs < 1 || Limbs > TSmallBlockPools::PoolCount)
        return 0;
    TSmallBlockPools& S = Pools();
    std::lock_guard<std::mutex> Guard(S.Lock);
    return S.Released[Limbs - 1]->GetCount();
}

// ---------------------------------------------------------------------------
// Free functions

int32_t MPZSign(const TMPZ_Struct* Z)
{
    // GMP keeps the sign in the size field, and zero has size 0, so no library call is needed: -5
    // has mp_size -1.
    if (Z->mp_size > 0)
        return 1;
    if (Z->mp_size < 0)
        return -1;
    return 0;
}

// A canonical rational has a positive denominator, so the numerator decides. The product also
// covers a negative denominator: -3/-4 gives 1.
int32_t MPQSign(const TMPQ_Struct* Q) { return MPZSign(&Q->mp_num) * MPZSign(&Q->mp_den); }

TMPQNumber MPQNumberFromInt(int32_t I) { return TMPQNumber{I, nullptr}; }

// ---------------------------------------------------------------------------
// TGMPLibrary

const std::vector<std::string>& TGMPLibrary::BindingNames() { return BindingTable(); }

TGMPLibrary::TGMPLibrary(const std::string& LibraryFileName)
{
    FHandle = dlopen(LibraryFileName.c_str(), RTLD_LAZY);
    if (FHandle == nullptr)
        throw Exception("could not load so file: " + LibraryFileName);
    try {
        Bind();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle has to
        // be closed here.
        dlclose(FHandle);
        FHandle = nullptr;
        throw;
    }
    // This must follow Bind, which fills the very pointer called here.
    GMP_set_memory_functions(&GMPAllocate, &GMPReallocate, &GMPFree);
}

// After the last dlclose the bound pointers may lead to unmapped code, so values made through this
// instance must be cleared before it goes.
TGMPLibrary::~TGMPLibrary()
{
    if (FHandle != nullptr)
        dlclose(FHandle);
}

void* TGMPLibrary::BindFunction(const std::string& Name)
{
    void* Address = dlsym(FHandle, Name.c_str());
    if (Address == nullptr)
        throw Exception("could not find function " + Name);
    return Address;
}

void TGMPLibrary::Bind()
{
    // Looked up in the order of the table: the first missing name is the
    // one reported.
    const std::vector<std::string>& Names = BindingTable();
    size_t i = 0;
    // Each call consumes one name, so the Store calls below must stay in table order, one per
    // name.
    auto Next = [&]() { return BindFunction(Names[i++]); };
    Store(MPZ_init, Next());
    Store(MPZ_init2, Next());
    Store(MPZ_clear, Next());
    Store(MPZ_realloc2, Next());
    Store(MPZ_set, Next());
    Store(MPZ_set_ui, Next());
    Store(MPZ_set_si, Next());
    Store(MPZ_set_d, Next());
    Store(MPZ_swap, Next());
    Store(MPZ_set_str, Next());
    Store(MPZ_init_set, Next());
    Store(MPZ_init_set_ui, Next());
    Store(MPZ_init_set_si, Next());
    Store(MPZ_init_set_d, Next());
    Store(MPZ_init_set_str, Next());
    Store(MPZ_get_ui, Next());
    Store(MPZ_get_si, Next());
    Store(MPZ_get_d, Next());
    Store(MPZ_add, Next());
    Store(MPZ_add_ui, Next());
    Store(MPZ_sub, Next());
    Store(MPZ_sub_ui, Next());
    Store(MPZ_mul, Next());
    Store(MPZ_mul_si, Next());
    Store(MPZ_mul_ui, Next());
    Store(MPZ_addmul, Next());
    Store(MPZ_addmul_ui, Next());
    Store(MPZ_submul, Next());
    Store(MPZ_submul_ui, Next());
    Store(MPZ_mul_2exp, Next());
    Store(MPZ_neg, Next());
    Store(MPZ_abs, Next());
    Store(MPZ_cdiv_q, Next());
    Store(MPZ_cdiv_r, Next());
    Store(MPZ_cdiv_qr, Next());
    Store(MPZ_cdiv_q_ui, Next());
    Store(MPZ_cdiv_r_ui, Next());
    Store(MPZ_cdiv_qr_ui, Next());
    Store(MPZ_cdiv_ui, Next());
    Store(MPZ_cdiv_q_2exp, Next());
    Store(MPZ_cdiv_r_2exp, Next());
    Store(MPZ_fdiv_q, Next());
    Store(MPZ_fdiv_r, Next());
    Store(MPZ_fdiv_qr, Next());
    Store(MPZ_fdiv_q_ui, Next());
    Store(MPZ_fdiv_r_ui, Next());
    Store(MPZ_fdiv_qr_ui, Next());
    Store(MPZ_fdiv_ui, Next());
    Store(MPZ_fdiv_q_2exp, Next());
    Store(MPZ_fdiv_r_2exp, Next());
    Store(MPZ_tdiv_q, Next());
    Store(MPZ_tdiv_r, Next());
    Store(MPZ_tdiv_qr, Next());
    Store(MPZ_tdiv_q_ui, Next());
    Store(MPZ_tdiv_r_ui, Next());
    Store(MPZ_tdiv_qr_ui, Next());
    Store(MPZ_tdiv_ui, Next());
    Store(MPZ_tdiv_q_2exp, Next());
    Store(MPZ_tdiv_r_2exp, Next());
    Store(MPZ_mod, Next());
    Store(MPZ_divexact, Next());
    Store(MPZ_divexact_ui, Next());
    Store(MPZ_divisible_p, Next());
    Store(MPZ_divisible_ui_p, Next());
    Store(MPZ_divisible_2exp_p, Next());
    Store(MPZ_congruent_p, Next());
    Store(MPZ_congruent_ui_p, Next());
    Store(MPZ_congruent_2exp_p, Next());
    // This follows the table, not the class declaration, where MPZ_cmp comes before MPZ_get_str.
    Store(MPZ_get_str, Next());
    Store(MPZ_sizeinbase, Next());
    Store(MPZ_cmp, Next());
    Store(MPQ_canonicalize, Next());
    Store(MPQ_init, Next());
    Store(MPQ_clear, Next());
    Store(MPQ_set, Next());
    Store(MPQ_set_z, Next());
    Store(MPQ_set_ui, Next());
    Store(MPQ_set_si, Next());
    Store(MPQ_set_str, Next());
    Store(MPQ_swap, Next());
    Store(MPQ_get_d, Next());
    Store(MPQ_set_d, Next());
    Store(MPQ_add, Next());
    Store(MPQ_sub, Next());
    Store(MPQ_mul, Next());
    Store(MPQ_mul_2exp, Next());
    Store(MPQ_div, Next());
    Store(MPQ_div_2exp, Next());
    Store(MPQ_neg, Next());
    Store(MPQ_abs, Next());
    Store(MPQ_inv, Next());
    Store(MPQ_cmp, Next());
    Store(MPQ_equal, Next());
    Store(GMP_set_memory_functions, Next());
}

// Each component becomes 0/1 and owns digits afterwards, so every initialised vector needs one
// ClearMPQVector.
void TGMPLibrary::InitMPQVector(TMPQVector3& V)
{
    MPQ_init(&V.x);
    MPQ_init(&V.y);
    MPQ_init(&V.z);
}

void TGMPLibrary::ClearMPQVector(TMPQVector3& V)
{
    MPQ_clear(&V.x);
    MPQ_clear(&V.y);
    MPQ_clear(&V.z);
}

void TGMPLibrary::InitMPQVectorFromInts(TMPQVector3& V, int32_t X, int32_t Y, int32_t Z)
{
    InitMPQVectorFromFractions(V, X, 1, Y, 1, Z, 1);
}

void TGMPLibrary::InitMPQVectorFromFractions(TMPQVector3& V, int32_t XNum, uint32_t XDen, int32_t YNum,
                                             uint32_t YDen, int32_t ZNum, uint32_t ZDen)
{
    // V must not hold initialised rationals: their digit pointers would be overwritten and lost.
    InitMPQVector(V);
    MPQ_set_si(&V.x, XNum, XDen);
    // mpq_set_si stores the pair as given, while GMP's rational arithmetic expects lowest terms:
    // 6/4 becomes 3/2 here. A zero denominator makes this step a division by zero.
    MPQ_canonicalize(&V.x);
    MPQ_set_si(&V.y, YNum, YDen);
    MPQ_canonicalize(&V.y);
    MPQ_set_si(&V.z, ZNum, ZDen);
    MPQ_canonicalize(&V.z);
}

// Different floors settle the order: -1/2 (floor -1) lies below 0. With equal floors an integer
// comes before a non-integer, so 2 against 5/2 gives -1. Only a pair such as 5/2 and 7/3, both
// with floor 2, reaches MPQ_cmp, which gives 1.
int32_t TGMPLibrary::CompareNumbers(const TMPQNumber& A, const TMPQNumber& B)
{
    if (A.Floor != B.Floor)
        return A.Floor < B.Floor ? -1 : 1;
    // An exact part is kept only for a value that is not an integer, so it
    // lies above its floor.
    if (A.Exact == nullptr)
        return B.Exact == nullptr ? 0 : -1;
    if (B.Exact == nullptr)
        return 1;
    const int C = MPQ_cmp(A.Exact, B.Exact);
    // mpq_cmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return C < 0 ? -1 : (C > 0 ? 1 : 0);
}

void TGMPLibrary::NumberToMPQ(const TMPQNumber& A, PMPQ_Struct Q)
{
    // Exact holds the whole value, not just the fraction, so Floor is not added: 5/2 is kept as
    // Floor 2 and Exact 5/2.
    if (A.Exact != nullptr)
        MPQ_set(Q, A.Exact);
    else
        MPQ_set_si(Q, A.Floor, 1);
}

std::string TGMPLibrary::MPZToString(const TMPZ_Struct* Z)
{
    // mpz_sizeinbase counts neither the minus sign nor the terminating zero. For -123 it reports
    // at least 3, so the buffer has at least 7 bytes for the 5 needed.
    const size_t Size = MPZ_sizeinbase(Z, 10) + 4;
    std::vector<char> Buffer(Size, '\0');
    MPZ_get_str(Buffer.data(), 10, Z);
    return std::string(Buffer.data());
}

// Z must already be initialised, as mpz_set_str only assigns.
void TGMPLibrary::StringToMPZ(const std::string& Text, PMPZ_Struct Z) { MPZ_set_str(Z, Text.c_str(), 10); }

// ---------------------------------------------------------------------------
// TMPQBuffer

namespace {
constexpr int32_t MPQBufferStackBlockSize = 128;
}

// FFill starts at the full mark, so the first Allocate opens the first block. A block size below 1
// becomes 1, which keeps the divisor in GetRational from being zero.
TMPQBuffer::TMPQBuffer(TGMPLibrary* Library, int32_t RationalsPerBlock)
    : FFill(RationalsPerBlock < 1 ? 1 : RationalsPerBlock),
      FFreeStack(std::make_unique<TFastStack>(MPQBufferStackBlockSize)),
      FRationalsPerBlock(RationalsPerBlock < 1 ? 1 : RationalsPerBlock), FLibrary(Library)
{
}

TMPQBuffer::~TMPQBuffer()
{
    FFreeStack.reset();
    // Free rationals stay initialised, so every rational is cleared.
    for (int32_t i = 0; i < FCount; ++i)
        FLibrary->MPQ_clear(GetRational(i));
}

int32_t TMPQBuffer::FreeCount() const { return FFreeStack->GetCount(); }

// Source must come from outside this buffer: its digits are moved or cleared, and the destructor
// would clear its slot a second time.
PMPQ_Struct TMPQBuffer::Allocate(PMPQ_Struct Source)
{
    if (!FFreeStack->IsEmpty()) {
        PMPQ_Struct R = static_cast<PMPQ_Struct>(FFreeStack->Pop());
        if (Source != nullptr) {
            // A reused slot already owns digits, so the value is copied and the source cleared;
            // overwriting the record would leak them.
            FLibrary->MPQ_set(R, Source);
            FLibrary->MPQ_clear(Source);
        }
        return R;
    }
    if (FFill >= FRationalsPerBlock) {
        FBlocks.reserve(FBlocks.size() + 1);
        // When FBlocks grows it moves only the owning pointers, not the arrays, so rationals
        // handed out earlier keep their addresses.
        FBlocks.push_back(std::make_unique<TMPQ_Struct[]>(static_cast<size_t>(FRationalsPerBlock)));
        FCurrentBlock = FBlocks.back().get();
        FFill = 0;
    }
    PMPQ_Struct R = &FCurrentBlock[FFill];
    ++FFill;
    ++FCount;
    if (Source != nullptr)
        std::memcpy(static_cast<void*>(R), Source, sizeof(TMPQ_Struct)); // ownership of the digits moves along
    else
        FLibrary->MPQ_init(R);
    return R;
}

// Q must come from this buffer and be released once; a second push would let two Allocate calls
// return the same rational.
void TMPQBuffer::Release(PMPQ_Struct Q)
{
    FLibrary->MPQ_set_si(Q, 0, 1);
    FFreeStack->Push(Q);
}

void TMPQBuffer::ResetFreeList()
{
    // A new stack replaces the old one, so rationals that were already free are not listed twice.
    // Exact pointers still held by a TMPQNumber must not be used or released afterwards.
    FFreeStack = std::make_unique<TFastStack>(MPQBufferStackBlockSize);
    for (int32_t i = 0; i < FCount; ++i)
        FFreeStack->Push(GetRational(i));
}

PMPQ_Struct TMPQBuffer::GetRational(int32_t Index) const
{
    if (Index < 0 || Index >= FCount)
        return nullptr;
    // Blocks are filled completely before the next one opens, so division finds the slot: with 16
    // per block, index 40 is block 2, slot 8.
    return &FBlocks[static_cast<size_t>(Index / FRationalsPerBlock)][Index % FRationalsPerBlock];
}

// Number.Exact is overwritten without being released, so a number that still holds one must go
// through ReleaseNumber first.
void TMPQBuffer::SetNumber(TMPQNumber& Number, PMPQ_Struct Q, bool TakeOver)
{
    TMPZ_Struct Quotient;
    TMPZ_Struct Remainder;
    FLibrary->MPZ_init(&Quotient);
    FLibrary->MPZ_init(&Remainder);
    // Division rounds down, as CompareNumbers needs: -7/2 gives quotient -4 and remainder 1, so
    // Floor is -4 and Exact -7/2. Truncation would give -3, above the value.
    FLibrary->MPZ_fdiv_qr(&Quotient, &Remainder, &Q->mp_num, &Q->mp_den);
    Number.Floor = static_cast<int32_t>(FLibrary->MPZ_get_si(&Quotient));
    if (MPZSign(&Remainder) == 0) {
        Number.Exact = nullptr;
        if (TakeOver)
            FLibrary->MPQ_clear(Q);
    } else if (TakeOver) {
        Number.Exact = Allocate(Q);
    } else {
        // Q stays with the caller here, so the pool stores a copy.
        Number.Exact = Allocate(nullptr);
        FLibrary->MPQ_set(Number.Exact, Q);
    }
    FLibrary->MPZ_clear(&Quotient);
    FLibrary->MPZ_clear(&Remainder);
}

void TMPQBuffer::ReleaseNumber(TMPQNumber& Number)
{
    if (Number.Exact != nullptr) {
        Release(Number.Exact);
        // The null makes a second call harmless. Floor is kept, so a released 5/2 now reads as the
        // integer 2.
        Number.Exact = nullptr;
    }
}
