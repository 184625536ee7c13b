/*
 * Fills a point cloud's gaps by running fill_cloud over one of two step sets. When the cloud reads
 * as plain values, RawFillSteps records into FilledSteps which input records to keep and which
 * points to add, and host_filled builds the host list from that afterwards. Otherwise
 * HostFillSteps runs the same walk on the host's own objects, numpy's float32 arrays and the kept
 * builtins, appending each record as it goes. Either way the result is a new list in the walk's
 * order.
 */
#include "binding/calib/host_record_clouds.h"

#include "binding/calib/record_values.h"
#include "binding/choose.h"
#include "binding/float32.h"
#include "binding/numpy_api.h"
#include "binding/point_data.h"
#include "calib/gap_fill.h"

#include <optional>

namespace tovalux::calib {

namespace {

using py::check;
using py::HostNumber;
using py::PyRef;

// Each step either keeps the input record at position i, with point unused, or adds a new point,
// with i unused; the order of steps is the output's order.
struct FilledSteps {
    struct Step {
        bool kept;
        std::size_t i;
        Float3 point;
    };
    std::vector<Step> steps;
    void keep(std::size_t i) { steps.push_back({true, i, {}}); }
    void add(const Float3& p) { steps.push_back({false, 0, p}); }
};

// Kept steps append the input's own record object, not a copy of its values; added points become
// new records whose x, y and z are np.float32 scalars.
PyRef host_filled(const FilledSteps& filled, const PlainCloud& pc) {
    PyRef out = check(PyList_New(0));
    for (const FilledSteps::Step& step : filled.steps) {
        if (step.kept) {
            append(out, pc.record_object(step.i));
            continue;
        }
        PyRef x = py::np_float32(step.point.x), y = py::np_float32(step.point.y), z = py::np_float32(step.point.z);
        append(out, new_record(x.get(), y.get(), z.get()).get());
    }
    return out;
}

// The filling's steps on a host cloud: its records read by position and key as the
// device's code reads them, the vectors numpy's float32 arrays, the arithmetic and
// round() and range() the host's.
class HostFillSteps {
public:
    using Num = HostNumber;
    using Vec = HostNumber;

    // pc_ is held without a reference of its own, so the cloud must outlive these steps.
    explicit HostFillSteps(PyObject* pc) : pc_(pc), out_(check(PyList_New(0))) {}

    // len() is asked afresh at every call.
    long long size() const { return static_cast<long long>(py::length(pc_)); }
    PyRef record(long long i) const { return py::point_entry(pc_, static_cast<Py_ssize_t>(i)); }
    static HostNumber x(const PyRef& r) { return HostNumber(py::record_field(r.get(), "x")); }
    static HostNumber y(const PyRef& r) { return HostNumber(py::record_field(r.get(), "y")); }
    static HostNumber z(const PyRef& r) { return HostNumber(py::record_field(r.get(), "z")); }

    // np.zeros(3, np.float32), found through the module-level np.
    static HostNumber zeros() {
        PyRef three = py::new_int(3);
        PyRef float32 = py::attr(py::global("np").get(), "float32");
        return HostNumber(py::np_call("zeros", {three.get(), float32.get()}));
    }
    static void add_point(HostNumber& v, const HostNumber& x, const HostNumber& y, const HostNumber& z) {
        PyRef point = py::float32_array({x.get(), y.get(), z.get()});
        // v is rebound to whatever the in-place add returns.
        v = HostNumber(check(PyNumber_InPlaceAdd(v.get(), point.get())));
    }
    static void divide(HostNumber& v, long long n) {
        PyRef by = py::new_int(n);
        v = HostNumber(check(PyNumber_InPlaceTrueDivide(v.get(), by.get())));
    }
    static HostNumber at(const HostNumber& v, int k) { return HostNumber(py::point_entry(v.get(), k)); }
    static HostNumber minus(const HostNumber& a, const HostNumber& b) { return a - b; }
    static HostNumber times(const HostNumber& t, const HostNumber& v) { return t * v; }
    static HostNumber plus(const HostNumber& a, const HostNumber& b) { return a + b; }
    static HostNumber round(const HostNumber& v) {
        return HostNumber(py::call(py::builtin(py::Builtin::round), {v.get()}));
    }
    template <class Each>
    static void each_in_range(const HostNumber& a, const HostNumber& b, int step, Each&& each) {
        PyRef by = py::new_int(step);
        PyRef positions = py::call(py::builtin(py::Builtin::range), {a.get(), b.get(), by.get()});
        // An OverflowError from len() means the range is too long for Py_ssize_t to count; it is
        // cleared and handed on as twice kMaxFillRecords, so check_fill_size gets a count beyond
        // that limit. Any other failure is thrown with this line.
        const Py_ssize_t count = PyObject_Size(positions.get());
        if (count < 0 && !PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::HostError{__LINE__};
        if (count < 0) PyErr_Clear();
        check_fill_size(count < 0 ? static_cast<double>(kMaxFillRecords) * 2 : static_cast<double>(count));
        py::Iteration range(positions.get());
        while (PyRef j = range.next()) each(HostNumber(j));
    }
    void keep(const PyRef& r) { append(out_, r.get()); }
    void add(const HostNumber& v) {
        // The fields are v[0], v[1] and v[2], each the element numpy's indexing returns.
        const HostNumber x = at(v, 0), y = at(v, 1), z = at(v, 2);
        append(out_, new_record(x.get(), y.get(), z.get()).get());
    }

    const PyRef& result() const { return out_; }

private:
    PyObject* pc_;
    PyRef out_;
};

}  // namespace

PyRef filled_records(PyObject* pc) {
    return py::choose(
        PlainCloud::read(pc, PlainCloud::Values::Read),
        py::unflagged(
            [](const PlainCloud& cloud) {
                FilledSteps filled;
                // The reservation only sizes the buffer; the vector still grows if the walk adds
                // more points.
                filled.steps.reserve(cloud.size() + 64);
                RawFillSteps<const PlainCloud, FilledSteps> steps(cloud, filled);
                fill_cloud(steps);
                return filled;
            },
            [](auto& run, const PlainCloud& cloud) { return host_filled(run.take(), cloud); }),
        [&] {
            // The fallback, taken whenever the cloud does not read as plain values.
            HostFillSteps steps(pc);
            fill_cloud(steps);
            return steps.result();
        });
}

}  // namespace tovalux::calib
