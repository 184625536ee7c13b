/*
 * Implements the offset analyses' host hook on the module. measure sends each profile pair through
 * call_entry: to the kernel while both lists fit it and no reference array exists yet, otherwise
 * as numpy arrays to the module's entry or to whatever the host bound in its place. Each nonzero
 * (dx, dy) is kept as the host's objects in dx_vec_ and dy_vec_. combine_on_host must run before
 * result is asked for HostMeans; it turns those lists into trimmed means inside dataHandlemean
 * frames.
 */
#include "binding/offset/host_steps.h"

#include "binding/arrays.h"
#include "binding/host_number.h"
#include "binding/point_data.h"
#include "offset/qualnames.h"

#include <utility>

namespace tovalux::offset {

namespace {

using py::PyRef;

// dataHandlemean(data) on the values as the host holds them: np.array of them,
// sorted(), the trimmed slices of the sorted list, np.mean.
PyRef host_data_handle_mean(const std::vector<PyRef>& values) {
    // sorted() of the array yields a host list of numpy scalars, which the slices below cut.
    PyRef data = py::np_call("array", {py::new_list(values).get()});
    PyRef data_sorted = py::call(py::builtin(py::Builtin::sorted), {data.get()});
    // data_sorted[first:] followed by [:last − first] keeps positions first to last − 1; first 2
    // and last 8 keep positions 2 through 7.
    const RowRange kept = trimmed_positions(py::length(data_sorted.get()));
    PyRef removed = py::new_int(static_cast<long long>(kept.first));
    PyRef data_filtered = py::rows_of(data_sorted.get(), removed.get(), nullptr);
    PyRef count = py::new_int(static_cast<long long>(kept.last - kept.first));
    PyRef data_final = py::rows_of(data_filtered.get(), nullptr, count.get());
    return py::np_call("mean", {data_final.get()});
}

}  // namespace

// Without a measurement the result is the ints (0, 0), not float64 zeros.
PyRef measurement_tuple(const ProfileOffset& offset) {
    if (!offset.measured) {
        PyRef zero = py::new_int(0);
        return py::new_tuple({zero.get(), zero.get()});
    }
    PyRef dx = py::np_float64(offset.dx), dy = py::np_float64(offset.dy);
    return py::new_tuple({dx.get(), dy.get()});
}

Measurement ModuleHost::measure(const PointList& reference, const PointList& profile) {
    // scan is declared here so the profile array stays referenced while either callee runs and
    // until measure returns.
    PyRef scan;
    PyRef result = py::call_entry(
        EntryId::getOffsetXYbyICP,
        [&] {
            // The kernel is used only before any reference array has been made; after that, every
            // profile goes through the same array, which the host may have changed.
            if (!reference_array_ && measures_in_kernel(reference) && measures_in_kernel(profile))
                return measurement_tuple(get_offset_xy_by_icp(reference, profile, *this));
            // The arrays the entry would be handed: after a function the host bound
            // there, the reference array it may have changed, as it is now.
            if (!reference_array_) reference_array_ = py::point_xyz_array(reference, EmptyPointArray::Rows);
            scan = py::point_xyz_array(profile, EmptyPointArray::Flat);
            PyObject* const args[] = {reference_array_.get(), scan.get()};
            return entry::getOffsetXYbyICP(args);
        },
        [&](PyObject* callee) {
            if (!reference_array_) reference_array_ = py::point_xyz_array(reference, EmptyPointArray::Rows);
            scan = py::point_xyz_array(profile, EmptyPointArray::Flat);
            return py::call(callee, {reference_array_.get(), scan.get()});
        });
    // Any callee's result must unpack into exactly two values.
    std::vector<PyRef> dx_dy = py::unpack(result.get(), 2);
    PyRef zero = py::new_int(0);
    // A result equal to 0 in both parts, ints or floats alike, is not counted and gives an empty
    // Measurement.
    if (py::truth(py::compared(dx_dy[0].get(), zero.get(), Py_EQ).get()) &&
        py::truth(py::compared(dx_dy[1].get(), zero.get(), Py_EQ).get()))
        return {};
    Measurement kept;
    kept.counts = true;
    // The pair counts even when plain is false; such values are then combined only on the host.
    kept.plain = py::plain_number(dx_dy[0].get(), kept.dx) && py::plain_number(dx_dy[1].get(), kept.dy);
    dx_vec_.push_back(std::move(dx_dy[0]));
    dy_vec_.push_back(std::move(dx_dy[1]));
    return kept;
}

// Keeps the rows whose every coordinate lies strictly within kStdRatio standard deviations of its
// column mean. A column whose std is 0 has a bound of 0, so 0 < 0 fails and every row is dropped.
PointList ModuleHost::statistical_filter_on_host(const PointList& pts) {
    PyRef pts_array = py::np_call("array", {py::point_xyz_array(pts, EmptyPointArray::Rows).get()});
    PyRef rows = py::new_int(0), columns = py::new_int(1);
    PyRef mean =
        py::call_with_keyword(py::attr(py::global("np").get(), "mean").get(), {pts_array.get()}, "axis", rows.get());
    PyRef std =
        py::call_with_keyword(py::attr(py::global("np").get(), "std").get(), {pts_array.get()}, "axis", rows.get());
    const py::HostNumber offsets = py::HostNumber::of(pts_array.get()) - py::HostNumber(mean);
    PyRef distances = py::np_call("abs", {offsets.get()});
    const py::HostNumber std_multiple = py::HostNumber(kStdRatio) * py::HostNumber(std);
    PyRef inside = py::compared(distances.get(), std_multiple.get(), Py_LT);
    PyRef within_std =
        py::call_with_keyword(py::attr(py::global("np").get(), "all").get(), {inside.get()}, "axis", columns.get());
    PyRef filtered_pts = py::item(pts_array.get(), within_std.get());
    return *py::plain_point_rows(filtered_pts.get(), kExactIntCoordinate);
}

void ModuleHost::combine_on_host() {
    // dx is averaged before dy, each in its own dataHandlemean frame.
    dx_avr_ = py::nested(frame::kDataHandlemean, [&] { return host_data_handle_mean(dx_vec_); });
    dy_avr_ = py::nested(frame::kDataHandlemean, [&] { return host_data_handle_mean(dy_vec_); });
}

void ModuleHost::print_measurements() {
    PyRef label = py::new_str("dxy_vec:");
    PyRef dx_list = py::new_list(dx_vec_), dy_list = py::new_list(dy_vec_);
    py::print(py::new_tuple({label.get(), dx_list.get(), dy_list.get()}).get());
}

// Means wraps the kernel's averages as float64. HostMeans returns the objects from
// combine_on_host. Zeros falls through to the ints (0, 0).
PyRef ModuleHost::result(const DxDy& dx_dy) const {
    switch (dx_dy.kind) {
        case DxDy::Kind::Means: {
            PyRef dx = py::np_float64(dx_dy.dx_avr), dy = py::np_float64(dx_dy.dy_avr);
            return py::new_tuple({dx.get(), dy.get()});
        }
        case DxDy::Kind::HostMeans: return py::new_tuple({dx_avr_.get(), dy_avr_.get()});
        case DxDy::Kind::Zeros: break;
    }
    PyRef zero = py::new_int(0);
    return py::new_tuple({zero.get(), zero.get()});
}

}  // namespace tovalux::offset
