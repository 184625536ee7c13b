// The offset correction's entry functions, getOffsetXYbyICP and offsetDxDy, and
// the host side of their kernels: numpy's random draws and BLAS/LAPACK products
// through the module's `np`, its tangent through the layer's HostNumpyMath, the
// temp files through the host's open and json.
#include "binding/binding.h"
#include "binding/host_data.h"
#include "binding/json_files.h"
#include "binding/numpy_api.h"
#include "binding/numpy_math.h"
#include "offset/get_offset_xy_by_icp.h"
#include "offset/host_ops.h"
#include "offset/offset_dx_dy.h"
#include "offset/qualnames.h"
#include "offset/registration.h"

#include <numpy/random/bitgen.h>

#include <cstring>
#include <string>

namespace tovalux {

namespace {

using offset::Mat3;
using offset::Mat4;
using offset::Vec3;
using offset::Vec4;
using py::PyRef;

// ---- numpy's legacy draws ----------------------------------------------------------

// np.random.choice(n, 2, replace=False), looked up at each draw. numpy's
// RandomState.choice shuffles 0 .. n-1 with the 32-bit words of its bit generator
// (a stream numpy keeps fixed for RandomState). While `np.random.choice` is that
// method bound to a RandomState, the draw runs the same shuffle on words taken
// through the bit generator's C interface (next_uint32 of the bitgen_t in its
// "BitGenerator" capsule), holding the generator's lock as numpy does, and only
// while drawing: the host's generator ends where the method leaves it. Any other
// `np.random.choice` is called.
class NumpyPairs : public offset::PairDraws {
public:
    std::array<std::size_t, 2> draw(std::size_t n) override {
        PyRef choice = py::attr(py::attr(py::global("np").get(), "random").get(), "choice");
        if (n >= 2 && n - 1 <= 0xffffffffu && is_random_state_choice(choice)) {
            Locked held(acquire_, release_);
            uint32_t (*next_uint32)(void*) = generator_->next_uint32;
            void* state = generator_->state;
            return shuffle_.draw(n, [next_uint32, state] { return next_uint32(state); });
        }
        PyRef population = py::new_int(static_cast<long long>(n)), two = py::new_int(2);
        PyRef args = py::new_tuple({population.get(), two.get()});
        PyRef keywords = py::check(Py_BuildValue("{s:O}", "replace", Py_False));
        PyRef drawn = py::check(PyObject_Call(choice.get(), args.get(), keywords.get()));
        return {row(drawn.get(), 0, n), row(drawn.get(), 1, n)};
    }

private:
    // The bit generator's lock, held for one draw.
    class Locked {
    public:
        Locked(const PyRef& acquire, const PyRef& release) : release_(release) {
            py::check(PyObject_CallObject(acquire.get(), nullptr));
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

    // sample_pts = pts[sample_idx]: entry k of the drawn positions as a row.
    static std::size_t row(PyObject* drawn, Py_ssize_t k, std::size_t n) {
        PyRef item = py::check(PySequence_GetItem(drawn, k));
        Py_ssize_t index = PyNumber_AsSsize_t(item.get(), PyExc_IndexError);
        if (index == -1 && PyErr_Occurred()) throw py::HostError{__LINE__};
        const auto size = static_cast<Py_ssize_t>(n);
        if (index < -size || index >= size)
            raise(ErrorKind::IndexError,
                  "index " + std::to_string(index) + " is out of bounds for axis 0 with size " + std::to_string(n));
        return static_cast<std::size_t>(index < 0 ? index + size : index);
    }

    PyRef checked_, bit_generator_, acquire_, release_;
    bitgen_t* generator_ = nullptr;
    offset::LegacyPairChoice shuffle_;
};

// ---- numpy's products and tangent ----------------------------------------------------

PyRef matrix(const double* data, std::int64_t rows, std::int64_t columns) {
    return py::np_array(data, {rows, columns});
}

PyRef transposed(const PyRef& array) {
    return py::check(PyArray_Transpose(reinterpret_cast<PyArrayObject*>(array.get()), nullptr));
}

// The values of a numpy result of `count` elements, in C order.
std::vector<double> values_of(PyObject* result, std::size_t count) {
    PyRef doubles = py::check(PyArray_FROMANY(result, NPY_DOUBLE, 0, 0, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST));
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

class NumpyHostOps : public offset::HostOps {
public:
    std::unique_ptr<offset::PairDraws> pair_draws() override { return std::make_unique<NumpyPairs>(); }

    double dot(const Vec3& a, const Vec3& b) override {
        double result = 0;
        dot_function()(const_cast<double*>(a.data()), sizeof(double), const_cast<double*>(b.data()), sizeof(double),
                       &result, 3, nullptr);
        return result;
    }

    Mat3 dot_at_b(const PointList& a, const PointList& b) override {
        PyRef left = transposed(array_of(a)), right = array_of(b);
        return mat3_of(py::np_call("dot", {left.get(), right.get()}).get());
    }

    offset::Svd svd(const Mat3& h) override {
        PyRef factors = py::np_call("linalg.svd", {array_of(h).get()});
        std::vector<PyRef> usv = py::unpack(factors.get(), 3);
        return {mat3_of(usv[0].get()), mat3_of(usv[2].get())};
    }

    Mat3 dot_at_bt(const Mat3& a, const Mat3& b) override {
        PyRef left = transposed(array_of(a)), right = transposed(array_of(b));
        return mat3_of(py::np_call("dot", {left.get(), right.get()}).get());
    }

    Vec3 dot(const Mat3& a, const Vec3& v) override {
        PyRef left = array_of(a), right = py::np_array(v.data(), {3});
        const std::vector<double> r = values_of(py::np_call("dot", {left.get(), right.get()}).get(), 3);
        return {r[0], r[1], r[2]};
    }

    std::vector<Vec4> dot_rows(const Mat4& t, const std::vector<Vec4>& rows) override {
        const auto n = static_cast<std::int64_t>(rows.size());
        PyRef left = matrix(&t[0][0], 4, 4);
        PyRef right = transposed(matrix(rows.empty() ? nullptr : rows[0].data(), n, 4));
        const std::vector<double> r = values_of(py::np_call("dot", {left.get(), right.get()}).get(), rows.size() * 4);
        std::vector<Vec4> out(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k)
            for (std::size_t i = 0; i < 4; ++i) out[k][i] = r[i * rows.size() + k];
        return out;
    }

    void division_by_zero(bool divide_by_zero, bool invalid) override {
        std::vector<FpWarning::Kind> kinds;
        if (divide_by_zero) kinds.push_back(FpWarning::DivideByZero);
        if (invalid) kinds.push_back(FpWarning::Invalid);
        py::issue_array_fp_warnings(kinds, "divide");
    }

    void nested(const char* qualname, const std::function<void()>& body) override { py::nested(qualname, body); }

private:
    // numpy's float64 dot product, the routine behind ndarray.dot of two vectors.
    static PyArray_DotFunc* dot_function() {
        static PyArray_DotFunc* function = [] {
            PyArray_Descr* descr = PyArray_DescrFromType(NPY_DOUBLE);
            PyArray_DotFunc* f = descr->f->dotfunc;
            Py_DECREF(descr);
            return f;
        }();
        return function;
    }
};

// ---- the temp files --------------------------------------------------------------

// [float(x[0]) / 1000, float(x[1]) / 1000, float(x[2]) / 1000] for every point x:
// the float form of the working unit (its division is the element-wise form's).
PointList working_unit_points(PyObject* points) { return to_working_unit_elementwise(py::point_entries_float(points)); }

// readTempJson: the table points in the working unit without those whose z is 0.
PointList read_temp_json(PyObject* path) {
    const py::PointListFile file = py::load_point_list(path);
    PointList pts =
        file.fast() ? to_working_unit_elementwise(file.fast()->points()) : working_unit_points(file.host().get());
    if (pts.empty())
        raise(ErrorKind::IndexError, "too many indices for array: array is 1-dimensional, but 2 were indexed");
    return filter_nonzero_z(pts);
}

// readTempJsonList: the profiles under list_str + "0", list_str + "1", ..., as
// many as the object has keys.
std::vector<PointList> read_temp_json_list(PyObject* path, std::string_view list_str) {
    const py::KeyedScanFile file = py::load_keyed_scan(path, list_str);
    if (const KeyedScan* scan = file.fast()) {
        std::vector<PointList> profiles;
        for (std::size_t i = 0; i < scan->key_count() && scan->find(i); ++i)
            profiles.push_back(to_working_unit_elementwise(scan->find(i)->points()));
        // A missing profile fails in the host's iteration of None.
        if (profiles.size() == scan->key_count()) return profiles;
    }
    PyRef parsed = file.host();
    PyRef keys = py::check(PyObject_CallMethod(parsed.get(), "keys", nullptr));
    const Py_ssize_t n = PyObject_Size(keys.get());
    if (n < 0) throw py::HostError{__LINE__};
    std::vector<PointList> profiles;
    profiles.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyRef key = py::new_str(std::string(list_str) + std::to_string(i));
        PyRef profile = py::check(PyObject_CallMethod(parsed.get(), "get", "O", key.get()));
        profiles.push_back(working_unit_points(profile.get()));
    }
    return profiles;
}

// One profile's (dx, dy), as host objects for the printed lists and as numbers.
struct Measurement {
    bool counts;
    PyRef dx, dy;
    double dx_value = 0, dy_value = 0;
};

Measurement measure_profile(const PointList& reference, const PointList& profile) {
    return py::call_entry(
        EntryId::getOffsetXYbyICP,
        [&] {
            NumpyHostOps host;
            py::HostNumpyMath math;
            const offset::ProfileOffset r = offset::get_offset_xy_by_icp(reference, profile, host, math);
            if (!r.measured || !offset::counts_as_measurement(r.dx, r.dy)) return Measurement{false, {}, {}};
            return Measurement{true, py::np_float64(r.dx), py::np_float64(r.dy), r.dx, r.dy};
        },
        [&](PyObject* callee) {
            PyRef table = py::point_xyz_array(reference, EmptyPointArray::Rows);
            PyRef scan = py::point_xyz_array(profile, EmptyPointArray::Flat);
            std::vector<PyRef> dxdy = py::unpack(py::call(callee, {table.get(), scan.get()}).get(), 2);
            PyRef zero = py::new_int(0);
            int dx_zero = PyObject_RichCompareBool(dxdy[0].get(), zero.get(), Py_EQ);
            py::check_status(dx_zero);
            int both_zero = dx_zero ? PyObject_RichCompareBool(dxdy[1].get(), zero.get(), Py_EQ) : 0;
            py::check_status(both_zero);
            if (both_zero) return Measurement{false, {}, {}};
            return Measurement{true, dxdy[0], dxdy[1], py::as_double(dxdy[0].get()), py::as_double(dxdy[1].get())};
        });
}

}  // namespace

namespace entry {

py::PyRef getOffsetXYbyICP(EntryArgs args) {
    const PointList pts_t = py::point_array(args[0], {0, 1, 2}, /*empty_ok=*/true);
    const PointList pts_s = py::point_array(args[1], {0, 1, 2}, /*empty_ok=*/true);
    NumpyHostOps host;
    py::HostNumpyMath math;
    const offset::ProfileOffset r = offset::get_offset_xy_by_icp(pts_t, pts_s, host, math);
    if (!r.measured) {
        PyRef zero = py::new_int(0);
        return py::new_tuple({zero.get(), zero.get()});
    }
    PyRef dx = py::np_float64(r.dx), dy = py::np_float64(r.dy);
    return py::new_tuple({dx.get(), dy.get()});
}

py::PyRef offsetDxDy(EntryArgs args) {
    const PointList pts_t = py::nested(offset::frame::kReadTempJson, [&] { return read_temp_json(args[0]); });
    const std::vector<PointList> stored =
        py::nested(offset::frame::kReadTempJsonList, [&] { return read_temp_json_list(args[1], kScanPrefix); });
    std::vector<PointList> pts_s;
    pts_s.reserve(stored.size());
    for (const PointList& profile : stored)
        pts_s.push_back(py::nested(offset::frame::kFilterNonzeroZ, [&] { return filter_nonzero_z(profile); }));
    const PointList pts_t_f =
        py::nested(offset::frame::kStatisticalFilter, [&] { return offset::statistical_filter(pts_t); });
    const std::optional<offset::RowRange> segment = offset::reference_segment(pts_t_f);
    if (!segment && !pts_s.empty())
        raise(ErrorKind::UnboundLocalError, "local variable 'pts_t_f1' referenced before assignment");

    std::vector<PyRef> dx_objects, dy_objects;
    std::vector<double> dx_vec, dy_vec;
    if (segment) {
        const PointList reference(pts_t_f.begin() + static_cast<std::ptrdiff_t>(segment->first),
                                  pts_t_f.begin() + static_cast<std::ptrdiff_t>(segment->last));
        for (const PointList& profile : pts_s) {
            Measurement m = measure_profile(reference, profile);
            if (!m.counts) continue;
            dx_objects.push_back(std::move(m.dx));
            dy_objects.push_back(std::move(m.dy));
            dx_vec.push_back(m.dx_value);
            dy_vec.push_back(m.dy_value);
        }
    }
    PyRef dx_avr, dy_avr;
    if (dx_vec.size() >= offset::kFewestCombined) {
        dx_avr = py::np_float64(
            py::nested(offset::frame::kDataHandlemean, [&] { return offset::data_handle_mean(dx_vec); }));
        dy_avr = py::np_float64(
            py::nested(offset::frame::kDataHandlemean, [&] { return offset::data_handle_mean(dy_vec); }));
    } else {
        dx_avr = dy_avr = py::new_int(0);
    }
    PyRef label = py::new_str("dxy_vec:");
    PyRef dx_list = py::new_list(std::move(dx_objects)), dy_list = py::new_list(std::move(dy_objects));
    py::print(py::new_tuple({label.get(), dx_list.get(), dy_list.get()}).get());
    return py::new_tuple({dx_avr.get(), dy_avr.get()});
}

}  // namespace entry

}  // namespace tovalux
