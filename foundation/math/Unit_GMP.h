#pragma once
// Exact integer and rational arithmetic over the GMP shared library, which is
// loaded at run time and bound by name: nothing links GMP at build time, and
// every user calls GMP only through the function table of the TGMPLibrary
// instance it was given.
//
// The library gets this unit's memory functions, which serve the small limb
// blocks of GMP (one to three limbs) from process-wide pools. The pools are
// guarded by one lock, so exact computations may run on several threads at
// once (a boolean operation on a calculation thread while the main thread
// closes a planar cut).
//
// Beside the binding: TMPQBuffer, a block pool of rationals with a free
// stack that also splits coordinates into an integer floor and an optional
// exact part (TMPQNumber). The element-pool form of a rational pool is
// TMPQHeap (Unit_MPQHeap.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"

class TFastStack;

// GMP's own records, laid out as the library's header declares them for this
// platform (the tests compare them with <gmp.h>). The program's headers do not
// include <gmp.h>, so that its function macros and stream operators stay out
// of every user. A rational is held by value inside the program's pools and
// records; moving such a record by copying its bytes moves ownership of its
// digits.
using TMPLimb = unsigned long;     // mp_limb_t
using TMPBitCount = unsigned long; // TMPBitCount

struct TMPZ_Struct {
    int32_t mp_alloc; // limbs allocated
    int32_t mp_size;  // limbs used; negative for a negative number
    TMPLimb* mp_d;
};
using PMPZ_Struct = TMPZ_Struct*;

struct TMPQ_Struct {
    TMPZ_Struct mp_num;
    TMPZ_Struct mp_den;
};
using PMPQ_Struct = TMPQ_Struct*;

// An exact coordinate split for fast comparison: Floor is the value rounded
// towards minus infinity; Exact the pooled rational of the whole value, or
// null when the value is an integer (then Floor is the value). Only values
// whose floor fits 32 bits can be held.
struct TMPQNumber {
    int32_t Floor;
    PMPQ_Struct Exact;
};

// Three rationals of an exact 3D point.
struct TMPQVector3 {
    TMPQ_Struct x;
    TMPQ_Struct y;
    TMPQ_Struct z;
};

// The shared handle of the loaded library with one pointer per bound function.
class TGMPLibrary {
public:
    // Loads the library file (lazy binding) and binds every name of the
    // table; raises Exception "could not load so file: <name>" or "could not
    // find function <name>" (then no handle stays open). Hands GMP this
    // unit's memory functions, on every creation again.
    explicit TGMPLibrary(const std::string& LibraryFileName);
    ~TGMPLibrary();
    TGMPLibrary(const TGMPLibrary&) = delete;
    TGMPLibrary& operator=(const TGMPLibrary&) = delete;

    // The address of an exported function; raises "could not find function <name>".
    void* BindFunction(const std::string& Name);

    void InitMPQVector(TMPQVector3& V);
    void ClearMPQVector(TMPQVector3& V);
    // Initialises V with the integers over 1 (each canonicalised).
    void InitMPQVectorFromInts(TMPQVector3& V, int32_t X, int32_t Y, int32_t Z);
    void InitMPQVectorFromFractions(TMPQVector3& V, int32_t XNum, uint32_t XDen, int32_t YNum, uint32_t YDen,
                                    int32_t ZNum, uint32_t ZDen);
    // -1, 0 or +1; GMP is asked only when the floors are equal and both
    // values have an exact part.
    int32_t CompareNumbers(const TMPQNumber& A, const TMPQNumber& B);
    // Sets the initialised rational Q to A's value.
    void NumberToMPQ(const TMPQNumber& A, PMPQ_Struct Q);
    // Decimal text of an integer.
    std::string MPZToString(const TMPZ_Struct* Z);
    // mpz_set_str(Z, Text, 10); GMP's result is not checked.
    void StringToMPZ(const std::string& Text, PMPZ_Struct Z);

    void* Handle() const { return FHandle; }

    // The names looked up, in lookup order.
    static const std::vector<std::string>& BindingNames();

    // ---- bound functions (GMP's signatures) ----
    using ulong_t = unsigned long;
    using slong_t = long;

    // Integers.
    void (*MPZ_init)(PMPZ_Struct) = nullptr;
    void (*MPZ_init2)(PMPZ_Struct, TMPBitCount) = nullptr;
    void (*MPZ_clear)(PMPZ_Struct) = nullptr;
    void (*MPZ_realloc2)(PMPZ_Struct, TMPBitCount) = nullptr;
    void (*MPZ_set)(PMPZ_Struct, const TMPZ_Struct*) = nullptr;
    void (*MPZ_set_ui)(PMPZ_Struct, ulong_t) = nullptr;
    void (*MPZ_set_si)(PMPZ_Struct, slong_t) = nullptr;
    void (*MPZ_set_d)(PMPZ_Struct, double) = nullptr;
    void (*MPZ_swap)(PMPZ_Struct, PMPZ_Struct) = nullptr;
    int (*MPZ_set_str)(PMPZ_Struct, const char*, int) = nullptr;
    void (*MPZ_init_set)(PMPZ_Struct, const TMPZ_Struct*) = nullptr;
    void (*MPZ_init_set_ui)(PMPZ_Struct, ulong_t) = nullptr;
    void (*MPZ_init_set_si)(PMPZ_Struct, slong_t) = nullptr;
    void (*MPZ_init_set_d)(PMPZ_Struct, double) = nullptr;
    int (*MPZ_init_set_str)(PMPZ_Struct, const char*, int) = nullptr;
    ulong_t (*MPZ_get_ui)(const TMPZ_Struct*) = nullptr;
    slong_t (*MPZ_get_si)(const TMPZ_Struct*) = nullptr;
    double (*MPZ_get_d)(const TMPZ_Struct*) = nullptr;
    void (*MPZ_add)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_add_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    void (*MPZ_sub)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_sub_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    void (*MPZ_mul)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_mul_si)(PMPZ_Struct, const TMPZ_Struct*, slong_t) = nullptr;
    void (*MPZ_mul_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    void (*MPZ_addmul)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_addmul_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    void (*MPZ_submul)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_submul_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    void (*MPZ_mul_2exp)(PMPZ_Struct, const TMPZ_Struct*, TMPBitCount) = nullptr;
    void (*MPZ_neg)(PMPZ_Struct, const TMPZ_Struct*) = nullptr;
    void (*MPZ_abs)(PMPZ_Struct, const TMPZ_Struct*) = nullptr;
    void (*MPZ_cdiv_q)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_cdiv_r)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_cdiv_qr)(PMPZ_Struct, PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    ulong_t (*MPZ_cdiv_q_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    ulong_t (*MPZ_cdiv_r_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    ulong_t (*MPZ_cdiv_qr_ui)(PMPZ_Struct, PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    ulong_t (*MPZ_cdiv_ui)(const TMPZ_Struct*, ulong_t) = nullptr;
    void (*MPZ_cdiv_q_2exp)(PMPZ_Struct, const TMPZ_Struct*, TMPBitCount) = nullptr;
    void (*MPZ_cdiv_r_2exp)(PMPZ_Struct, const TMPZ_Struct*, TMPBitCount) = nullptr;
    void (*MPZ_fdiv_q)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_fdiv_r)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_fdiv_qr)(PMPZ_Struct, PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    ulong_t (*MPZ_fdiv_q_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    ulong_t (*MPZ_fdiv_r_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    ulong_t (*MPZ_fdiv_qr_ui)(PMPZ_Struct, PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    ulong_t (*MPZ_fdiv_ui)(const TMPZ_Struct*, ulong_t) = nullptr;
    void (*MPZ_fdiv_q_2exp)(PMPZ_Struct, const TMPZ_Struct*, TMPBitCount) = nullptr;
    void (*MPZ_fdiv_r_2exp)(PMPZ_Struct, const TMPZ_Struct*, TMPBitCount) = nullptr;
    void (*MPZ_tdiv_q)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_tdiv_r)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_tdiv_qr)(PMPZ_Struct, PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    ulong_t (*MPZ_tdiv_q_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    ulong_t (*MPZ_tdiv_r_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    ulong_t (*MPZ_tdiv_qr_ui)(PMPZ_Struct, PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    ulong_t (*MPZ_tdiv_ui)(const TMPZ_Struct*, ulong_t) = nullptr;
    void (*MPZ_tdiv_q_2exp)(PMPZ_Struct, const TMPZ_Struct*, TMPBitCount) = nullptr;
    void (*MPZ_tdiv_r_2exp)(PMPZ_Struct, const TMPZ_Struct*, TMPBitCount) = nullptr;
    void (*MPZ_mod)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_divexact)(PMPZ_Struct, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    void (*MPZ_divexact_ui)(PMPZ_Struct, const TMPZ_Struct*, ulong_t) = nullptr;
    int (*MPZ_divisible_p)(const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    int (*MPZ_divisible_ui_p)(const TMPZ_Struct*, ulong_t) = nullptr;
    int (*MPZ_divisible_2exp_p)(const TMPZ_Struct*, TMPBitCount) = nullptr;
    int (*MPZ_congruent_p)(const TMPZ_Struct*, const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    int (*MPZ_congruent_ui_p)(const TMPZ_Struct*, ulong_t, ulong_t) = nullptr;
    int (*MPZ_congruent_2exp_p)(const TMPZ_Struct*, const TMPZ_Struct*, TMPBitCount) = nullptr;
    int (*MPZ_cmp)(const TMPZ_Struct*, const TMPZ_Struct*) = nullptr;
    char* (*MPZ_get_str)(char*, int, const TMPZ_Struct*) = nullptr;
    size_t (*MPZ_sizeinbase)(const TMPZ_Struct*, int) = nullptr;
    // Rationals.
    void (*MPQ_canonicalize)(PMPQ_Struct) = nullptr;
    void (*MPQ_init)(PMPQ_Struct) = nullptr;
    void (*MPQ_clear)(PMPQ_Struct) = nullptr;
    void (*MPQ_set)(PMPQ_Struct, const TMPQ_Struct*) = nullptr;
    void (*MPQ_set_z)(PMPQ_Struct, const TMPZ_Struct*) = nullptr;
    void (*MPQ_set_ui)(PMPQ_Struct, ulong_t, ulong_t) = nullptr;
    void (*MPQ_set_si)(PMPQ_Struct, slong_t, ulong_t) = nullptr;
    int (*MPQ_set_str)(PMPQ_Struct, const char*, int) = nullptr;
    void (*MPQ_swap)(PMPQ_Struct, PMPQ_Struct) = nullptr;
    double (*MPQ_get_d)(const TMPQ_Struct*) = nullptr;
    void (*MPQ_set_d)(PMPQ_Struct, double) = nullptr;
    void (*MPQ_add)(PMPQ_Struct, const TMPQ_Struct*, const TMPQ_Struct*) = nullptr;
    void (*MPQ_sub)(PMPQ_Struct, const TMPQ_Struct*, const TMPQ_Struct*) = nullptr;
    void (*MPQ_mul)(PMPQ_Struct, const TMPQ_Struct*, const TMPQ_Struct*) = nullptr;
    void (*MPQ_mul_2exp)(PMPQ_Struct, const TMPQ_Struct*, TMPBitCount) = nullptr;
    void (*MPQ_div)(PMPQ_Struct, const TMPQ_Struct*, const TMPQ_Struct*) = nullptr;
    void (*MPQ_div_2exp)(PMPQ_Struct, const TMPQ_Struct*, TMPBitCount) = nullptr;
    void (*MPQ_neg)(PMPQ_Struct, const TMPQ_Struct*) = nullptr;
    void (*MPQ_abs)(PMPQ_Struct, const TMPQ_Struct*) = nullptr;
    void (*MPQ_inv)(PMPQ_Struct, const TMPQ_Struct*) = nullptr;
    int (*MPQ_cmp)(const TMPQ_Struct*, const TMPQ_Struct*) = nullptr;
    int (*MPQ_equal)(const TMPQ_Struct*, const TMPQ_Struct*) = nullptr;
    // Memory.
    void (*GMP_set_memory_functions)(void* (*)(size_t), void* (*)(void*, size_t, size_t),
                                     void (*)(void*, size_t)) = nullptr;

private:
    void Bind();

    void* FHandle = nullptr;
};

// -1, 0 or +1: the sign of the integer's size field.
int32_t MPZSign(const TMPZ_Struct* Z);
// MPZSign of the numerator times MPZSign of the denominator.
int32_t MPQSign(const TMPQ_Struct* Q);
TMPQNumber MPQNumberFromInt(int32_t I);

// The memory functions handed to GMP. Blocks of one, two or three limbs
// come from the small-block pools, everything else from the general heap.
void* GMPAllocate(size_t Size);
void* GMPReallocate(void* Block, size_t OldSize, size_t NewSize);
void GMPFree(void* Block, size_t Size);

// Sizes of the three pooled block classes: one to three limbs.
constexpr size_t GMPSmallBlockSize(int32_t Limbs) { return static_cast<size_t>(Limbs) * sizeof(TMPLimb); }
// Records handed out so far by the pool of the given limb count (1 to 3),
// and blocks waiting on its free stack: what the tests look at.
int32_t GMPSmallBlockPoolCount(int32_t Limbs);
int32_t GMPSmallBlockFreeCount(int32_t Limbs);

// A block pool of rationals with a free stack. Rational i lies in block
// i div RationalsPerBlock, slot i mod RationalsPerBlock; blocks never move.
// Free rationals stay initialised; the destructor clears all of them.
class TMPQBuffer {
public:
    // Callers pass 16, 32, 64 or 128 rationals per block.
    TMPQBuffer(TGMPLibrary* Library, int32_t RationalsPerBlock);
    ~TMPQBuffer();
    TMPQBuffer(const TMPQBuffer&) = delete;
    TMPQBuffer& operator=(const TMPQBuffer&) = delete;

    // A pooled, initialised rational. With a source the pool takes the
    // source over: the caller must neither use nor clear it afterwards.
    // Without one, a reused rational keeps the value it was released with
    // (Release sets it to 0).
    PMPQ_Struct Allocate(PMPQ_Struct Source = nullptr);
    // Sets Q to 0 and gives it back; it stays initialised.
    void Release(PMPQ_Struct Q);
    // Makes every rational free again; the next allocations take them from
    // the last to the first. Values are not reset.
    void ResetFreeList();
    // The address of rational i, null outside 0 .. Count - 1.
    PMPQ_Struct GetRational(int32_t Index) const;
    // Splits Q into floor and exact part; with TakeOver the pool takes Q
    // over (or Q is cleared when it is an integer).
    void SetNumber(TMPQNumber& Number, PMPQ_Struct Q, bool TakeOver);
    // Releases Number.Exact when set and sets it to null.
    void ReleaseNumber(TMPQNumber& Number);

    int32_t Count() const { return FCount; }
    int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }
    int32_t RationalsPerBlock() const { return FRationalsPerBlock; }
    int32_t FreeCount() const;
    TGMPLibrary* Library() const { return FLibrary; }

private:
    TMPQ_Struct* FCurrentBlock = nullptr;
    int32_t FFill;
    int32_t FCount = 0;
    std::vector<std::unique_ptr<TMPQ_Struct[]>> FBlocks;
    std::unique_ptr<TFastStack> FFreeStack;
    int32_t FRationalsPerBlock;
    TGMPLibrary* FLibrary;
};
