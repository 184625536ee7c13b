// The offset correction's entry functions, getOffsetXYbyICP and offsetDxDy: the
// measurement's steps in their frames with numpy's numerics, the temp files through
// the host's open and json.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/json_files.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/numpy_api.h"
#include "binding/numpy_numerics.h"
#include "binding/point_data.h"
#include "offset/get_offset_xy_by_icp.h"
#include "offset/host_ops.h"
#include "offset/offset_dx_dy.h"
#include "offset/qualnames.h"
#include "offset/registration.h"

#include <cstring>
#include <string>

namespace tovalux {

namespace {

using py::PyRef;

// The measurement's steps run in the entry's frames, its numerics are numpy's.
class HostFrames : public offset::HostOps {
public:
    // The base keeps a reference to numerics_, so the numpy numerics it reaches through numerics()
    // live exactly as long as this object.
    HostFrames() : offset::HostOps(numerics_) {}
    // Each step's frame is opened by py::nested under the given qualname, so the measurement's
    // steps show up as nested host frames.
    void nested(const char* qualname, const std::function<void()>& body) override { py::nested(qualname, body); }

private:
    py::NumpyNumerics numerics_;
};

// ---- the temp files --------------------------------------------------------------

// [float(x[0]) / 1000, float(x[1]) / 1000, float(x[2]) / 1000] for every point x:
// the float form of the working unit (its division is the element-wise form's).
PointList working_unit_points(PyObject* points) { return to_working_unit_elementwise(py::point_entries_float(points)); }

// readTempJson: the table points in the working unit without those whose z is 0.
PointList read_temp_json(PyObject* path) {
    // The loaded file holds either a fast parsed form, whose points are converted directly, or
    // only the host object, which goes through the host's float conversion.
    const py::PointListFile file = py::load_point_list(path);
    PointList pts =
        file.fast() ? to_working_unit_elementwise(file.fast()->points()) : working_unit_points(file.host().get());
    // An empty point list raises numpy's own IndexError, the message that two-index indexing of an
    // empty one-dimensional array gives.
    if (pts.empty())
        raise(ErrorKind::IndexError, "too many indices for array: array is 1-dimensional, but 2 were indexed");
    // The z filter runs last, on points already in the working unit.
    return filter_nonzero_z(pts);
}

// readTempJsonList: the profiles under list_str + "0", list_str + "1", ..., as
// many as the object has keys.
std::vector<PointList> read_temp_json_list(PyObject* path, std::string_view list_str) {
    // The fast form is tried first: profiles are collected for keys 0, 1, … and the loop stops at
    // the first index that find() does not resolve.
    const py::KeyedScanFile file = py::load_keyed_scan(path, list_str);
    if (const KeyedScan* scan = file.fast()) {
        std::vector<PointList> profiles;
        for (std::size_t i = 0; i < scan->key_count() && scan->find(i); ++i)
            profiles.push_back(to_working_unit_elementwise(scan->find(i)->points()));
        // A missing profile fails in the host's iteration of None.
        if (profiles.size() == scan->key_count()) return profiles;
    }
    // Fallback path, taken when there is no fast form or a profile was missing: the same keys are
    // looked up on the host object.
    PyRef parsed = file.host();
    PyRef keys = py::check(PyObject_CallMethod(parsed.get(), "keys", nullptr));
    const Py_ssize_t n = PyObject_Size(keys.get());
    // A negative size means the host raised, and the error is passed on as HostError.
    if (n < 0) throw py::HostError{__LINE__};
    std::vector<PointList> profiles;
    profiles.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        // The keys are built from the count alone; with list_str "p" and three keys they are "p0",
        // "p1", "p2", whatever the object's actual keys are.
        PyRef key = py::new_str(std::string(list_str) + std::to_string(i));
        // dict.get gives None for a missing key, and None is what the conversion below then fails
        // on.
        PyRef profile = py::check(PyObject_CallMethod(parsed.get(), "get", "O", key.get()));
        profiles.push_back(working_unit_points(profile.get()));
    }
    return profiles;
}

// One profile's (dx, dy), as host objects for the printed lists and as numbers.
struct Measurement {
    // counts is false for a dropped profile, and then dx and dy are left empty.
    bool counts;
    PyRef dx, dy;
    double dx_value = 0, dy_value = 0;
};

// py::call_entry is given two forms of one measurement: the kernel's, and a call of the host
// callable it passes in. Both report a dropped profile as counts == false.
Measurement measure_profile(const PointList& reference, const PointList& profile) {
    return py::call_entry(
        EntryId::getOffsetXYbyICP,
        [&] {
            HostFrames host;
            const offset::ProfileOffset r = offset::get_offset_xy_by_icp(reference, profile, host);
            if (!r.measured || !offset::counts_as_measurement(r.dx, r.dy)) return Measurement{false, {}, {}};
            // A counting pair is wrapped as numpy float64 objects for the printed lists, and its
            // raw doubles are kept for the means.
            return Measurement{true, py::np_float64(r.dx), py::np_float64(r.dy), r.dx, r.dy};
        },
        [&](PyObject* callee) {
            // The reference and the profile are given different empty shapes (Rows versus Flat),
            // so an empty input reaches the host callable in the shape the host expects for it.
            PyRef table = py::point_xyz_array(reference, EmptyPointArray::Rows);
            PyRef scan = py::point_xyz_array(profile, EmptyPointArray::Flat);
            // The host's return value must unpack into exactly two items.
            std::vector<PyRef> dxdy = py::unpack(py::call(callee, {table.get(), scan.get()}).get(), 2);
            PyRef zero = py::new_int(0);
            // `dx == 0 and dy == 0` with Python's short-circuit: dy is compared only when dx
            // equals 0, and each comparison's -1 error status is checked before its result is
            // used.
            int dx_zero = PyObject_RichCompareBool(dxdy[0].get(), zero.get(), Py_EQ);
            py::check_status(dx_zero);
            int both_zero = dx_zero ? PyObject_RichCompareBool(dxdy[1].get(), zero.get(), Py_EQ) : 0;
            py::check_status(both_zero);
            if (both_zero) return Measurement{false, {}, {}};
            // For a counting pair the host's own objects are kept for printing, alongside their
            // double values.
            return Measurement{true, dxdy[0], dxdy[1], py::as_double(dxdy[0].get()), py::as_double(dxdy[1].get())};
        });
}

}  // namespace

namespace entry {

// Columns 0, 1 and 2 of each array are read, and empty arrays are accepted.
py::PyRef getOffsetXYbyICP(EntryArgs args) {
    const PointList pts_t = py::point_array(args[0], {0, 1, 2}, /*empty_ok=*/true);
    const PointList pts_s = py::point_array(args[1], {0, 1, 2}, /*empty_ok=*/true);
    HostFrames host;
    const offset::ProfileOffset r = offset::get_offset_xy_by_icp(pts_t, pts_s, host);
    // An unmeasured profile returns the int pair (0, 0), not floats.
    if (!r.measured) {
        PyRef zero = py::new_int(0);
        return py::new_tuple({zero.get(), zero.get()});
    }
    PyRef dx = py::np_float64(r.dx), dy = py::np_float64(r.dy);
    return py::new_tuple({dx.get(), dy.get()});
}

py::PyRef offsetDxDy(EntryArgs args) {
    // Each step runs inside the host frame named for it, in the same order offset_dx_dy uses.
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
    // A table without a long enough segment fails as the host does only when there are profiles to
    // measure; with no profiles, the result is zero measurements.
    if (!segment && !pts_s.empty())
        raise(ErrorKind::UnboundLocalError, "local variable 'pts_t_f1' referenced before assignment");

    std::vector<PyRef> dx_objects, dy_objects;
    std::vector<double> dx_vec, dy_vec;
    if (segment) {
        // The reference is the half-open row range [first, last) of the filtered table.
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
    // With fewer than kFewestCombined counting pairs, both averages are the int 0, and both names
    // share one object.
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
    // The tuple ("dxy_vec:", dx list, dy list) is printed once, after every profile, and the
    // averages are returned after that.
    py::print(py::new_tuple({label.get(), dx_list.get(), dy_list.get()}).get());
    return py::new_tuple({dx_avr.get(), dy_avr.get()});
}

}  // namespace entry

}  // namespace tovalux
