#include "binding/numpy_numerics.h"

#include "binding/fp_warnings.h"
#include "binding/numpy_api.h"
#include "binding/numpy_linalg.h"
#include "binding/numpy_own.h"

#include "core/fp_status.h"
#include "core/levelling.h"

#include "core/legacy_pair_choice.h"

#include <numpy/arrayscalars.h>
#include <numpy/random/bitgen.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>

namespace tovalux::py {

namespace {

const char* numpy_name(HostNumerics::Function function) {
    switch (function) {
        case HostNumerics::Function::arctan: return "arctan";
        case HostNumerics::Function::arccos: return "arccos";
        case HostNumerics::Function::sin: return "sin";
        case HostNumerics::Function::cos: return "cos";
        case HostNumerics::Function::tan: return "tan";
        case HostNumerics::Function::exp: return "exp";
        case HostNumerics::Function::log: return "log";
    }
    return "";
}

// ---- the C library's routines where numpy runs them ------------------------------------

// Each routine behind a call the optimiser cannot see through, so that it stays the C
// library's: it would fold pow(v, 2) into v * v and join sin and cos into sincos.
[[gnu::noipa]] double c_atan(double v) { return std::atan(v); }
[[gnu::noipa]] double c_sin(double v) { return std::sin(v); }
[[gnu::noipa]] double c_cos(double v) { return std::cos(v); }
[[gnu::noipa]] double c_exp(double v) { return std::exp(v); }
[[gnu::noipa]] double c_log(double v) { return std::log(v); }
[[gnu::noipa]] double c_pow(double v, double exponent) { return std::pow(v, exponent); }

using Routine = double (*)(double);

// The C library's routine for `function` where the host's numpy runs it on float64
// (numpy_libm) and the namespace's `np` still offers numpy's own function; null
// where numpy is to be called.
Routine c_library(HostNumerics::Function function) {
    LibmFunction libm;
    Routine routine;
    switch (function) {
        case HostNumerics::Function::arctan: libm = LibmFunction::atan, routine = c_atan; break;
        case HostNumerics::Function::sin: libm = LibmFunction::sin, routine = c_sin; break;
        case HostNumerics::Function::cos: libm = LibmFunction::cos, routine = c_cos; break;
        case HostNumerics::Function::exp: libm = LibmFunction::exp, routine = c_exp; break;
        case HostNumerics::Function::log: libm = LibmFunction::log, routine = c_log; break;
        default: return nullptr;
    }
    return numpy_libm().has(libm) && numpy_own({numpy_name(function)}) ? routine : nullptr;
}

// Runs `compute`; true where it raised none of the flags numpy may report
// (underflow included, which np.seterr can make an error). numpy computes with the
// same routine and so raises the same flags: where this is false, the caller lets
// numpy compute the value again, with its warnings or errors.
template <class Compute>
bool quietly(Compute&& compute) {
    return fp_flags_raised_by(compute, FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INVALID) == 0;
}

// Copies the elements of a numpy result of `count` elements into `out`, as `type`.
template <class T>
void read_back(PyObject* result, int type, T* out, std::size_t count) {
    PyRef array = check(PyArray_FROMANY(result, type, 0, 0, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST));
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    if (static_cast<std::size_t>(PyArray_SIZE(a)) != count)
        raise(ErrorKind::RuntimeError, "numpy changed the length of an array");
    if (count) std::memcpy(out, PyArray_DATA(a), count * sizeof(T));
}

// ---- numpy's legacy draws ----------------------------------------------------------

// np.random.choice(n, 2, replace=False), looked up at each draw. numpy's
// RandomState.choice shuffles 0 .. n-1 with the 32-bit words of its bit generator
// (a stream numpy keeps fixed for RandomState). While `np.random.choice` is that
// method bound to a RandomState, the draw runs the same shuffle on words taken
// through the bit generator's C interface (next_uint32 of the bitgen_t in its
// "BitGenerator" capsule), holding the generator's lock as numpy does, and only
// while drawing: the host's generator ends where the method leaves it. Any other
// `np.random.choice` is called.
class NumpyPairs : public PairDraws {
public:
    std::array<std::size_t, 2> draw(std::size_t n) override {
        PyRef choice = attr(attr(global("np").get(), "random").get(), "choice");
        if (n >= 2 && n - 1 <= 0xffffffffu && is_random_state_choice(choice)) {
            Locked held(acquire_, release_);
            uint32_t (*next_uint32)(void*) = generator_->next_uint32;
            void* state = generator_->state;
            return shuffle_.draw(n, [next_uint32, state] { return next_uint32(state); });
        }
        PyRef population = new_int(static_cast<long long>(n)), two = new_int(2);
        PyRef args = new_tuple({population.get(), two.get()});
        PyRef keywords = check(Py_BuildValue("{s:O}", "replace", Py_False));
        PyRef drawn = check(PyObject_Call(choice.get(), args.get(), keywords.get()));
        // sample_pts = pts[sample_idx]: the rows numpy's indexing picks by whatever
        // the draw gave (floats refused, a mask of the rows, negative positions),
        // picked from the positions 0 .. n-1 as it would pick them from the points.
        PyRef positions = check(PyArray_Arange(0.0, static_cast<double>(n), 1.0, NPY_INTP));
        PyRef rows = check(PyObject_GetItem(positions.get(), drawn.get()));
        return {row(rows.get(), 0), row(rows.get(), 1)};
    }

private:
    // The bit generator's lock, held for one draw.
    class Locked {
    public:
        Locked(const PyRef& acquire, const PyRef& release) : release_(release) {
            check(PyObject_CallObject(acquire.get(), nullptr));
        }
        ~Locked() {
            PyObject *type, *value, *traceback;
            PyErr_Fetch(&type, &value, &traceback);
            Py_XDECREF(PyObject_CallObject(release_.get(), nullptr));
            PyErr_Clear();
            PyErr_Restore(type, value, traceback);
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        const PyRef& release_;
    };

    // Whether `choice` is RandomState.choice bound to a RandomState (of that very
    // type: a subclass may draw otherwise) whose bit generator has the C interface;
    // remembers that generator. Decided once per bound method.
    bool is_random_state_choice(const PyRef& choice) {
        if (choice.get() == checked_.get()) return generator_ != nullptr;
        checked_ = choice;
        generator_ = nullptr;
        acquire_ = release_ = bit_generator_ = PyRef();
        PyRef self(PyObject_GetAttrString(choice.get(), "__self__"));
        if (!self || std::strcmp(Py_TYPE(self.get())->tp_name, "numpy.random.mtrand.RandomState") != 0) {
            PyErr_Clear();
            return false;
        }
        PyRef own(PyObject_GetAttrString(self.get(), "choice"));
        const int same = own ? PyObject_RichCompareBool(choice.get(), own.get(), Py_EQ) : -1;
        PyRef bit_generator(same == 1 ? PyObject_GetAttrString(self.get(), "_bit_generator") : nullptr);
        PyRef capsule(bit_generator ? PyObject_GetAttrString(bit_generator.get(), "capsule") : nullptr);
        PyRef lock(capsule ? PyObject_GetAttrString(bit_generator.get(), "lock") : nullptr);
        PyRef acquire(lock ? PyObject_GetAttrString(lock.get(), "acquire") : nullptr);
        PyRef release(acquire ? PyObject_GetAttrString(lock.get(), "release") : nullptr);
        void* pointer = release && PyCapsule_IsValid(capsule.get(), "BitGenerator")
                            ? PyCapsule_GetPointer(capsule.get(), "BitGenerator")
                            : nullptr;
        if (!pointer) {
            PyErr_Clear();
            return false;
        }
        bit_generator_ = std::move(bit_generator);
        acquire_ = std::move(acquire);
        release_ = std::move(release);
        generator_ = static_cast<bitgen_t*>(pointer);
        return true;
    }

    // sample_pts[k]: the position of row k of the picked rows.
    static std::size_t row(PyObject* rows, Py_ssize_t k) {
        PyRef item = check(PySequence_GetItem(rows, k));
        Py_ssize_t index = PyNumber_AsSsize_t(item.get(), PyExc_IndexError);
        if (index == -1 && PyErr_Occurred()) throw HostError{__LINE__};
        return static_cast<std::size_t>(index);
    }

    PyRef checked_, bit_generator_, acquire_, release_;
    bitgen_t* generator_ = nullptr;
    LegacyPairChoice shuffle_;
};

// ---- numpy's linear algebra ------------------------------------------------------------

PyRef matrix(const double* data, std::int64_t rows, std::int64_t columns) { return np_array(data, {rows, columns}); }

PyRef transposed(const PyRef& array) {
    return check(PyArray_Transpose(reinterpret_cast<PyArrayObject*>(array.get()), nullptr));
}

// The values of a numpy result of `count` elements, in C order.
std::vector<double> values_of(PyObject* result, std::size_t count) {
    PyRef doubles = check(PyArray_FROMANY(result, NPY_DOUBLE, 0, 0, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST));
    auto* a = reinterpret_cast<PyArrayObject*>(doubles.get());
    if (static_cast<std::size_t>(PyArray_SIZE(a)) != count)
        raise(ErrorKind::ValueError,
              "numpy returned " + std::to_string(PyArray_SIZE(a)) + " values, expected " + std::to_string(count));
    const auto* data = static_cast<const double*>(PyArray_DATA(a));
    return std::vector<double>(data, data + count);
}

Mat3 mat3_of(PyObject* result) {
    const std::vector<double> v = values_of(result, 9);
    Mat3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = v[i * 3 + j];
    return m;
}

PyRef array_of(const Mat3& m) { return matrix(&m[0][0], 3, 3); }

PyRef array_of(const PointList& pts) {
    return matrix(pts.empty() ? nullptr : &pts[0].x, static_cast<std::int64_t>(pts.size()), 3);
}

// numpy's float64 dot product, the routine behind ndarray.dot of two vectors.
PyArray_DotFunc* dot_function() {
    static PyArray_DotFunc* function = [] {
        PyArray_Descr* descr = PyArray_DescrFromType(NPY_DOUBLE);
        PyArray_DotFunc* f = descr->f->dotfunc;
        Py_DECREF(descr);
        return f;
    }();
    return function;
}

}  // namespace

void NumpyNumerics::apply(Function function, std::vector<double>& values) {
    if (Routine routine = c_library(function)) {
        std::vector<double> out(values.size());
        bool finite = true;
        const bool quiet = quietly([&] {
            for (std::size_t i = 0; i < values.size(); ++i) out[i] = routine(values[i]);
        });
        for (std::size_t i = 0; i < values.size() && finite; ++i)
            finite = std::isfinite(values[i]) && std::isfinite(out[i]);
        if (quiet && finite) {
            values.swap(out);
            return;
        }
    }
    PyRef array = np_array(values.data(), {static_cast<std::int64_t>(values.size())});
    PyRef result = np_call(numpy_name(function), {array.get()});
    read_back(result.get(), NPY_DOUBLE, values.data(), values.size());
}

double NumpyNumerics::apply(Function function, double v) {
    if (Routine routine = c_library(function)) {
        double out = 0;
        if (quietly([&] { out = routine(v); }) && std::isfinite(v) && std::isfinite(out)) return out;
    }
    PyRef scalar = np_float64(v);
    return as_double(np_call(numpy_name(function), {scalar.get()}).get());
}

double NumpyNumerics::power(double v, int exponent) {
    // numpy's scalar arithmetic takes pow of the two as float64, whatever `np` is.
    if (numpy_libm().has(LibmFunction::pow)) {
        double out = 0;
        if (quietly([&] { out = c_pow(v, exponent); }) && std::isfinite(v) && std::isfinite(out)) return out;
    }
    PyRef base = np_float64(v), power = new_int(exponent);
    return as_double(check(PyNumber_Power(base.get(), power.get(), Py_None)).get());
}

double NumpyNumerics::power(float v, int exponent) {
    // numpy takes the two to np.power's float64 loop.
    if (numpy_libm().has(LibmFunction::float32_pow)) {
        double out = 0;
        if (quietly([&] { out = c_pow(v, exponent); }) && std::isfinite(v) && std::isfinite(out)) return out;
    }
    PyRef base = check(PyArrayScalar_New(Float));
    PyArrayScalar_ASSIGN(base.get(), Float, v);
    PyRef power = new_int(exponent);
    return as_double(check(PyNumber_Power(base.get(), power.get(), Py_None)).get());
}

void NumpyNumerics::power(std::vector<float>& values, int exponent) {
    npy_intp length = static_cast<npy_intp>(values.size());
    PyRef array = check(PyArray_SimpleNew(1, &length, NPY_FLOAT));
    if (length)
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), values.data(),
                    values.size() * sizeof(float));
    PyRef power = new_int(exponent);
    PyRef result = check(PyNumber_Power(array.get(), power.get(), Py_None));
    read_back(result.get(), NPY_FLOAT, values.data(), values.size());
}

// ---- linear algebra ----------------------------------------------------------

double NumpyNumerics::dot(const Vec3& a, const Vec3& b) {
    double result = 0;
    dot_function()(const_cast<double*>(a.data()), sizeof(double), const_cast<double*>(b.data()), sizeof(double),
                   &result, 3, nullptr);
    return result;
}

Mat3 NumpyNumerics::dot_at_b(const PointList& a, const PointList& b) {
    PyRef left = transposed(array_of(a)), right = array_of(b);
    return mat3_of(np_call("dot", {left.get(), right.get()}).get());
}

Svd NumpyNumerics::svd(const Mat3& h) {
    if (std::optional<SvdFactors> direct = direct_svd(&h[0][0], 3)) {
        Svd out;
        std::memcpy(&out.u[0][0], direct->u.data(), sizeof out.u);
        std::memcpy(&out.vt[0][0], direct->vh.data(), sizeof out.vt);
        return out;
    }
    PyRef factors = np_call("linalg.svd", {array_of(h).get()});
    std::vector<PyRef> usv = unpack(factors.get(), 3);
    return {mat3_of(usv[0].get()), mat3_of(usv[2].get())};
}

Mat3 NumpyNumerics::dot_at_bt(const Mat3& a, const Mat3& b) {
    PyRef left = transposed(array_of(a)), right = transposed(array_of(b));
    return mat3_of(np_call("dot", {left.get(), right.get()}).get());
}

Vec3 NumpyNumerics::dot(const Mat3& a, const Vec3& v) {
    PyRef left = array_of(a), right = np_array(v.data(), {3});
    const std::vector<double> r = values_of(np_call("dot", {left.get(), right.get()}).get(), 3);
    return {r[0], r[1], r[2]};
}

std::vector<Vec4> NumpyNumerics::dot_rows(const Mat4& t, const std::vector<Vec4>& rows) {
    const auto n = static_cast<std::int64_t>(rows.size());
    PyRef left = matrix(&t[0][0], 4, 4);
    PyRef right = transposed(matrix(rows.empty() ? nullptr : rows[0].data(), n, 4));
    const std::vector<double> r = values_of(np_call("dot", {left.get(), right.get()}).get(), rows.size() * 4);
    std::vector<Vec4> out(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
        for (std::size_t i = 0; i < 4; ++i) out[k][i] = r[i * rows.size() + k];
    return out;
}

void NumpyNumerics::dot_2x2(std::vector<double>& xs, std::vector<double>& zs, const Mat2& m) {
    if (numpy_blas_reference() && numpy_own({"dot"})) {
        reference_dot_2x2(xs, zs, m);
        return;
    }
    const std::size_t n = xs.size();
    std::vector<double> rows(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        rows[2 * i] = xs[i];
        rows[2 * i + 1] = zs[i];
    }
    PyRef left = matrix(rows.data(), static_cast<std::int64_t>(n), 2), right = matrix(&m[0][0], 2, 2);
    const std::vector<double> product = values_of(np_call("dot", {left.get(), right.get()}).get(), 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = product[2 * i];
        zs[i] = product[2 * i + 1];
    }
}

LstsqLine NumpyNumerics::lstsq(const std::vector<double>& lhs, const std::vector<double>& rhs, double rcond) {
    if (std::optional<LstsqSolution> direct = direct_lstsq(lhs.data(), rhs.size(), 2, rhs.data(), rcond))
        return {direct->x[0], direct->x[1], direct->rank};
    PyRef a = matrix(lhs.data(), static_cast<std::int64_t>(rhs.size()), 2);
    PyRef b = np_array(rhs.data(), {static_cast<std::int64_t>(rhs.size())}), cutoff = np_float64(rcond);
    PyRef solved = np_call("linalg.lstsq", {a.get(), b.get(), cutoff.get()});
    std::vector<PyRef> parts = unpack(solved.get(), 4);
    PyRef c0 = check(PySequence_GetItem(parts[0].get(), 0));
    PyRef c1 = check(PySequence_GetItem(parts[0].get(), 1));
    LstsqLine out{as_double(c0.get()), as_double(c1.get()), PyLong_AsLong(parts[2].get())};
    if (out.rank == -1 && PyErr_Occurred()) throw HostError{__LINE__};
    return out;
}

double NumpyNumerics::norm(const std::vector<double>& values, std::size_t rows) {
    PyRef array = np_array(values.data(), {static_cast<std::int64_t>(rows), 3});
    return as_double(np_call("linalg.norm", {array.get()}).get());
}

std::unique_ptr<PairDraws> NumpyNumerics::pair_draws() { return std::make_unique<NumpyPairs>(); }

// ---- warnings ----------------------------------------------------------------

void NumpyNumerics::warn(const std::vector<FpWarning>& warnings) { issue_fp_warnings(warnings); }

void NumpyNumerics::warn(const std::vector<FpWarning::Kind>& kinds, const char* ufunc) {
    issue_array_fp_warnings(kinds, ufunc);
}

void NumpyNumerics::rank_warning() {
    PyRef rank_warning = attr(global("np").get(), "RankWarning");
    check_status(PyErr_WarnEx(rank_warning.get(), "Polyfit may be poorly conditioned", 1));
}

}  // namespace tovalux::py
