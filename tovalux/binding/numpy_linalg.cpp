#include "binding/numpy_linalg.h"

#include "binding/numpy_api.h"
#include "binding/numpy_own.h"

#define NO_IMPORT_UFUNC
#include <numpy/ufuncobject.h>

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <climits>
#include <cstring>
#include <string>

namespace tovalux::py {

namespace {

// The numpy whose np.linalg.lstsq, svd and solve (numpy/linalg/linalg.py) the
// steps below follow.
constexpr const char* kWrappersRead = "1.24.2";

constexpr int kFpFlags = FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INVALID;

// The float64 inner loop of one of numpy's generalized ufuncs.
struct Loop {
    PyUFuncGenericFunction function = nullptr;
    void* data = nullptr;
};

struct Taken {
    Loop lstsq_m, lstsq_n, svd_n_f, solve1;
    // The wrappers' error callbacks, which raise LinAlgError with numpy's texts.
    PyObject* lstsq_error = nullptr;
    PyObject* svd_error = nullptr;
    PyObject* singular_error = nullptr;
};

Taken linalg;
bool direct = false;

// The loop of numpy.linalg._umath_linalg.<name> for the type numbers `types`, where
// the object is a generalized ufunc of the signature `signature`; no loop otherwise.
Loop loop_of(PyObject* module, PyTypeObject* ufunc_type, const char* name, const char* signature,
             std::initializer_list<char> types) {
    PyRef object = attr(module, name);
    if (Py_TYPE(object.get()) != ufunc_type) return {};
    const auto* ufunc = reinterpret_cast<const PyUFuncObject*>(object.get());
    if (!ufunc->core_enabled || !ufunc->core_signature || std::strcmp(ufunc->core_signature, signature) != 0 ||
        ufunc->nargs != static_cast<int>(types.size()))
        return {};
    for (int k = 0; k < ufunc->ntypes; ++k)
        if (std::equal(types.begin(), types.end(), ufunc->types + k * ufunc->nargs))
            return {ufunc->functions[k], ufunc->data[k]};
    return {};
}

// Runs `loop` once (an outer dimension of 1), as numpy's ufunc machinery runs it under
// the wrappers' error object: the floating-point flags cleared first; an invalid flag
// after is the loop's report of a LAPACK failure, on which numpy calls the wrapper's
// callback with ("invalid value", flag); every other flag is ignored. A ValueError of
// LAPACK's argument check (numpy's xerbla) is pending then too, as in numpy's call.
void run(const Loop& loop, char** args, npy_intp* dimensions, npy_intp* steps, PyObject* callback) {
    std::feclearexcept(kFpFlags);
    loop.function(args, dimensions, steps, loop.data);
    const bool failed = std::fetestexcept(FE_INVALID) != 0;
    std::feclearexcept(kFpFlags);
    if (failed) Py_XDECREF(PyObject_CallFunction(callback, "si", "invalid value", NPY_FPE_INVALID));
    if (PyErr_Occurred()) throw HostError{__LINE__};
}

// LAPACK's integers are numpy's fortran_int (C int).
bool fits_lapack(std::size_t n) { return n >= 1 && n <= static_cast<std::size_t>(INT_MAX); }

char* arg(const void* data) { return static_cast<char*>(const_cast<void*>(data)); }

}  // namespace

void take_numpy_linalg(PyObject* np) {
    direct = false;
    try {
        if (as_string(attr(np, "__version__").get()) != kWrappersRead) return;
        PyRef loops = check(PyImport_ImportModule("numpy.linalg._umath_linalg"));
        PyRef wrappers = check(PyImport_ImportModule("numpy.linalg.linalg"));
        PyRef add = attr(np, "add");
        PyTypeObject* ufunc_type = Py_TYPE(add.get());
        // The error object every wrapper passes: the invalid flag calls the callback,
        // the others are ignored.
        PyRef error_object = attr(wrappers.get(), "_linalg_error_extobj");
        PyRef mask = check(PySequence_GetItem(error_object.get(), 1));
        if (PyLong_AsLong(mask.get()) != UFUNC_ERR_CALL << UFUNC_SHIFT_INVALID) {
            PyErr_Clear();
            return;
        }
        const char d = NPY_DOUBLE, i = NPY_INT;
        Taken found;
        found.lstsq_m =
            loop_of(loops.get(), ufunc_type, "lstsq_m", "(m,n),(m,nrhs),()->(n,nrhs),(nrhs),(),(m)", {d, d, d, d, d, i, d});
        found.lstsq_n =
            loop_of(loops.get(), ufunc_type, "lstsq_n", "(m,n),(m,nrhs),()->(n,nrhs),(nrhs),(),(n)", {d, d, d, d, d, i, d});
        found.svd_n_f = loop_of(loops.get(), ufunc_type, "svd_n_f", "(m,n)->(m,m),(n),(n,n)", {d, d, d, d});
        found.solve1 = loop_of(loops.get(), ufunc_type, "solve1", "(m,m),(m)->(m)", {d, d, d});
        if (!found.lstsq_m.function || !found.lstsq_n.function || !found.svd_n_f.function || !found.solve1.function)
            return;
        found.lstsq_error = attr(wrappers.get(), "_raise_linalgerror_lstsq").release();
        found.svd_error = attr(wrappers.get(), "_raise_linalgerror_svd_nonconvergence").release();
        found.singular_error = attr(wrappers.get(), "_raise_linalgerror_singular").release();
        linalg = found;
        direct = true;
    } catch (const HostError&) {
        // Not numpy's own modules: the wrappers are called.
        PyErr_Clear();
    }
}

bool numpy_linalg_direct() { return direct; }

std::optional<LstsqSolution> direct_lstsq(const double* a, std::size_t rows, std::size_t columns, const double* b,
                                          std::optional<double> rcond) {
    if (!direct || !fits_lapack(rows) || !fits_lapack(columns) || !numpy_own({"linalg.lstsq"})) return std::nullopt;
    // lstsq's steps for a 2-D float64 `a` and a 1-D float64 `b` of as many rows: b as
    // one column, rcond=None as eps times the larger dimension, the loop by the
    // shape, then the solution squeezed to a vector and the residuals dropped unless
    // the rank is full and there are more rows than columns.
    double cutoff = rcond ? *rcond : DBL_EPSILON * static_cast<double>(std::max(rows, columns));
    const Loop& loop = rows <= columns ? linalg.lstsq_m : linalg.lstsq_n;
    LstsqSolution out;
    out.x.resize(columns);
    out.singular.resize(std::min(rows, columns));
    double residual = 0;
    npy_int rank = 0;
    char* args[] = {arg(a), arg(b), arg(&cutoff), arg(out.x.data()), arg(&residual), arg(&rank),
                    arg(out.singular.data())};
    const auto m = static_cast<npy_intp>(rows), n = static_cast<npy_intp>(columns);
    const npy_intp step = sizeof(double);
    npy_intp dimensions[] = {1, m, n, 1};
    // The outer steps (one pass), then the core steps of each operand: a (m, n),
    // b (m, nrhs), x (n, nrhs), the residuals (nrhs), the singular values.
    npy_intp steps[] = {0, 0, 0, 0, 0, 0, 0, n * step, step, step, m * step, step, n * step, step, step};
    run(loop, args, dimensions, steps, linalg.lstsq_error);
    out.rank = rank;
    if (rank == n && rows > columns) out.residuals.push_back(residual);
    return out;
}

std::optional<SvdFactors> direct_svd(const double* a, std::size_t n) {
    if (!direct || !fits_lapack(n) || !numpy_own({"linalg.svd"})) return std::nullopt;
    // svd's steps for a square float64 matrix with the full factors: the loop for
    // rows >= columns.
    SvdFactors out;
    out.u.resize(n * n);
    out.s.resize(n);
    out.vh.resize(n * n);
    char* args[] = {arg(a), arg(out.u.data()), arg(out.s.data()), arg(out.vh.data())};
    const auto size = static_cast<npy_intp>(n);
    const npy_intp step = sizeof(double);
    npy_intp dimensions[] = {1, size, size};
    // The outer steps, then a (m, n), u (m, m), s (n), vh (n, n), all row-major.
    npy_intp steps[] = {0, 0, 0, 0, size * step, step, size * step, step, step, size * step, step};
    run(linalg.svd_n_f, args, dimensions, steps, linalg.svd_error);
    return out;
}

std::optional<std::vector<double>> direct_solve(const double* a, const double* b, std::size_t n) {
    if (!direct || !fits_lapack(n) || !numpy_own({"linalg.solve"})) return std::nullopt;
    // solve's steps for a square float64 matrix and a float64 vector: the loop for
    // one right-hand side.
    std::vector<double> x(n);
    char* args[] = {arg(a), arg(b), arg(x.data())};
    const auto size = static_cast<npy_intp>(n);
    const npy_intp step = sizeof(double);
    npy_intp dimensions[] = {1, size};
    // The outer steps, then a (m, m), b (m), x (m).
    npy_intp steps[] = {0, 0, 0, size * step, step, step, step};
    run(linalg.solve1, args, dimensions, steps, linalg.singular_error);
    return x;
}

}  // namespace tovalux::py
