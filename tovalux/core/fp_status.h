// numpy's floating-point warnings come from the FPU's own status flags: numpy
// clears them before an operation (a ufunc over arrays, a reduction, a cast, an
// operation on scalars) and reads them once it is done. The kernels ask the FPU
// the same way, so that they warn where numpy does on every architecture. The
// flags are not the same everywhere: the legacy MIPS encoding takes the host's
// float('nan') for a signalling nan, on which every arithmetic operation and
// every cast raises "invalid", while on x86 the same bits are a quiet nan.
#pragma once

#include <cfenv>

namespace tovalux {

// The flags numpy reports; underflow and inexact are ignored, as numpy's default
// error state does.
struct FpStatus {
    bool divide_by_zero = false;
    bool overflow = false;
    bool invalid = false;

    bool any() const { return divide_by_zero || overflow || invalid; }

    FpStatus& operator|=(const FpStatus& other) {
        divide_by_zero |= other.divide_by_zero;
        overflow |= other.overflow;
        invalid |= other.invalid;
        return *this;
    }
};

// A floating-point event that numpy reports as a RuntimeWarning while computing a
// result: "<kind> encountered in <operation>" for an operation on arrays,
// "... in scalar <operation>" for one on numpy scalars. The result is still
// returned (nan or +-inf).
struct FpWarning {
    enum Kind { DivideByZero, Invalid, Overflow } kind;
    // Reduce: a sum (add.reduce); Square: `x ** 2` of an array; Cast: astype.
    enum Operation { Multiply, Power, Subtract, Divide, Reduce, Square, Cast, Add } operation;
    bool on_scalars = false;
};

namespace detail {

// Out of the optimiser's sight, so that the computation stays between the reads of
// the flags: the compiler does not know that arithmetic writes them.
template <class Compute>
[[gnu::noipa]] void run_opaque(Compute& compute) {
    compute();
}

}  // namespace detail

// The flags of `watched` (FE_* bits) that `compute` raises, run with the flags
// cleared; the caller's flags are restored after. `compute` must store its results
// where the caller reads them.
template <class Compute>
int fp_flags_raised_by(Compute&& compute, int watched) {
    std::fexcept_t saved;
    std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    detail::run_opaque(compute);
    const int raised = std::fetestexcept(watched);
    std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
    return raised;
}

// The flags numpy reports that `compute` raises. Costs a few instructions more than
// `compute` itself, so callers either run a whole loop under it once, or run an
// operation again under it only when its result is not finite (every flag numpy
// reports makes a nan or an infinity); only where a flag was raised do they ask
// operation by operation which one numpy would report.
template <class Compute>
FpStatus fp_status_of(Compute&& compute) {
    const int raised = fp_flags_raised_by(compute, FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
    return {(raised & FE_DIVBYZERO) != 0, (raised & FE_OVERFLOW) != 0, (raised & FE_INVALID) != 0};
}

}  // namespace tovalux
