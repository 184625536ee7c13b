/*
 * Measures the offset between two profiles with host objects, numpy and the host's own arithmetic
 * at each step. measure_host_profiles resamples both profiles to the longer length. When both come
 * out as plain point rows the kernel can measure, it passes them to the kernels; otherwise
 * measure_resampled_on_host takes them. That path registers the table onto the scan and then trims
 * and resamples the pair. It then picks the differing rows and the gap figures through HostRun,
 * HostDifferenceRows, HostXs, HostRows and HostProfiles, the adapters the shared step templates
 * call. Each step runs inside its named host frame, in the order written.
 */
#include "binding/offset/host_measurement.h"

#include "binding/arrays.h"
#include "binding/choose.h"
#include "binding/host_number.h"
#include "binding/offset/host_registration.h"
#include "binding/offset/host_steps.h"
#include "binding/point_data.h"
#include "offset/gap_points.h"
#include "offset/get_offset_xy_by_icp.h"
#include "offset/profile_ops.h"
#include "offset/qualnames.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace tovalux::offset {

namespace {

using py::HostNumber;
using py::PyRef;

// ---- the common x range ------------------------------------------------------------

// np.argmin(np.abs(pts[:, 0] - x)).
PyRef nearest_row(PyObject* pts, const HostNumber& x) {
    // Both functions are looked up before the subtraction, so a missing one fails before any
    // arithmetic runs on the host.
    PyRef argmin = np_function("argmin"), abs_function = np_function("abs");
    // The subtraction is the host's own, so x may be any host number and the result broadcasts
    // over the column.
    const HostNumber offsets = HostNumber(py::column(pts, 0)) - x;
    PyRef distances = py::call(abs_function.get(), {offsets.get()});
    return py::call(argmin.get(), {distances.get()});
}

// The trimming's steps (profile_ops.h) on a host profile, sliced as it goes.
class HostRun {
public:
    using Num = HostNumber;

    // The profile is held as a host object and replaced by each slice, so later steps see the
    // trimmed rows.
    explicit HostRun(PyRef pts) : pts(std::move(pts)) {}
    HostNumber first_x() const { return host_item(py::item_at(pts.get(), 0).get(), 0); }
    HostNumber last_x() const { return host_item(py::item_at(pts.get(), -1).get(), 0); }
    PyRef nearest(const HostNumber& x) const { return nearest_row(pts.get(), x); }
    // keep_from(row) is pts[row:] and keep_to(row) is pts[:row]; a null bound leaves that end
    // open.
    void keep_from(const PyRef& row) { pts = py::rows_of(pts.get(), row.get(), nullptr); }
    void keep_to(const PyRef& row) { pts = py::rows_of(pts.get(), nullptr, row.get()); }
    // pts[1:]: on a one-row profile this leaves an empty array rather than failing.
    void drop_first() {
        PyRef one = py::new_int(1);
        keep_from(one);
    }
    // pts[:-2], which drops the last two rows; on a profile of two rows or fewer it leaves none.
    void drop_last_two() {
        PyRef minus_two = py::new_int(-2);
        keep_to(minus_two);
    }

    PyRef pts;
};

// The trimmed table and scan after the second resampling, both of the same row count.
struct Trimmed {
    PyRef pts_t_f1, pts_s_f1;
};

// cloudPtsSegmentation(pts_tab, pts_scan, 0.012).
Trimmed cloud_pts_segmentation(PyRef pts_tab, PyRef pts_scan, HostOps& host) {
    // trim_runs drives the two runs through HostRun's steps, with kTrimEps as the tolerance.
    HostRun tab(std::move(pts_tab)), scan(std::move(pts_scan));
    trim_runs(tab, scan, kTrimEps);
    const std::size_t scan_rows = py::length(scan.pts.get()), tab_rows = py::length(tab.pts.get());
    // Both profiles are resampled to the longer trimmed length, e.g. 40 scan rows and 37 table
    // rows both become 40.
    const auto max_length = static_cast<long long>(std::max(scan_rows, tab_rows));
    Trimmed out;
    // The scan is resampled before the table, so the host meets the two interpolate_points frames
    // in that order.
    out.pts_s_f1 =
        in_frame(host, frame::kInterpolatePoints, [&] { return interpolate_points(scan.pts.get(), max_length); });
    out.pts_t_f1 =
        in_frame(host, frame::kInterpolatePoints, [&] { return interpolate_points(tab.pts.get(), max_length); });
    return out;
}

// ---- differing rows ------------------------------------------------------------------

// calculate_min_x_difference's rows on the host: each source row as the host's for
// loop gives it, the nearest target row by numpy's argmin.
class HostDifferenceRows {
public:
    using Num = HostNumber;

    // The source rows are walked once, in the order the host's iteration gives them; target is
    // borrowed and must outlive this object.
    HostDifferenceRows(PyObject* source_pts, PyObject* target_pts) : rows_(source_pts), target_(target_pts) {}
    PyRef next_source() { return rows_.next(); }
    // argmin of |target[:, 0] - source_pt[0]|; on ties numpy gives the first such target row.
    PyRef nearest(const PyRef& source_pt) const {
        PyRef abs_function = np_function("abs");
        const HostNumber x_offsets = HostNumber(py::column(target_, 0)) - host_item(source_pt.get(), 0);
        PyRef x_diff = py::call(abs_function.get(), {x_offsets.get()});
        return py::np_call("argmin", {x_diff.get()});
    }
    static HostNumber x(const PyRef& row) { return host_item(row.get(), 0); }
    static HostNumber z(const PyRef& row) { return host_item(row.get(), 2); }
    HostNumber target_x(const PyRef& index) const { return host_item(py::item(target_, index.get()).get(), 0); }
    HostNumber target_z(const PyRef& index) const { return host_item(py::item(target_, index.get()).get(), 2); }
    static HostNumber abs(const HostNumber& v) { return HostNumber(py::np_call("abs", {v.get()})); }
    // Each difference is kept as the host's own object, in the order the source rows came.
    void add(const HostNumber& d) { differences.push_back(d.ref()); }

    std::vector<PyRef> differences;

private:
    py::Iteration rows_;
    PyObject* target_;
};

// ---- gap points --------------------------------------------------------------------

// pts[:, 0] of a host profile, measured by the host's subtraction, its shortest run
// found by the host's min() and list.index().
struct HostXs {
    using Num = HostNumber;
    PyObject* x_coords;

    HostNumber x(std::size_t row) const { return host_item(x_coords, static_cast<long long>(row)); }
    HostNumber last_x() const { return host_item(x_coords, -1); }
    // min() and list.index() give the first run of the smallest length, so among equal runs the
    // earliest wins.
    static std::size_t shortest(const std::vector<HostNumber>& runs) {
        PyRef x_err = py::host_list(runs);
        PyRef min_value = py::call(py::builtin(py::Builtin::min), {x_err.get()});
        PyRef found = py::check(PyObject_CallMethod(x_err.get(), "index", "O", min_value.get()));
        return static_cast<std::size_t>(PyLong_AsSsize_t(found.get()));
    }
};

// The rows of a host profile, each a host array whose sum and halves numpy computes.
struct HostRows {
    using Num = HostNumber;
    PyObject* pts;

    HostNumber row(std::size_t i) const { return host_item(pts, static_cast<long long>(i)); }
    // (a + b) / 2 on host numbers, so for array rows numpy halves every coordinate.
    static HostNumber midpoint(const HostNumber& a, const HostNumber& b) { return (a + b) / HostNumber(2); }
    static HostNumber x(const HostNumber& r) { return host_item(r.get(), 0); }
    static HostNumber y(const HostNumber& r) { return host_item(r.get(), 1); }
};

// getSixPtsDis's steps on host profiles.
struct HostProfiles {
    using Profile = PyRef;
    using Figures = GapFiguresOf<HostNumber>;

    // removeDisPts(pts, index): np.array of the rows whose position is not listed.
    static PyRef remove_rows(const PyRef& pts, const std::vector<std::size_t>& index) {
        // Rows are kept in their original order; index must be sorted for binary_search.
        std::vector<PyRef> new_points;
        py::Iteration rows(pts.get());
        // np.where gives the positions in ascending order.
        for (std::size_t i = 0; PyRef point = rows.next(); ++i)
            if (!std::binary_search(index.begin(), index.end(), i)) new_points.push_back(std::move(point));
        return np_array(py::new_list(std::move(new_points)).get());
    }
    static PyRef x_column(const PyRef& pts) { return py::column(pts.get(), 0); }
    // Each x is read as the host's item, so gap_indices compares host numbers rather than C++
    // doubles.
    static std::vector<std::size_t> gap_positions(const PyRef& x_coords) {
        return gap_indices<HostNumber>(py::length(x_coords.get()), [&](std::size_t i) {
            return host_item(x_coords.get(), static_cast<long long>(i));
        });
    }
    // The runs are measured on the column taken anew, as indexs_xMoreSix takes it.
    static void cut_to_six(const PyRef& pts, const PyRef&, std::vector<std::size_t>& x_indexs) {
        // The column is taken from pts again instead of reusing the passed one, which the call
        // ignores.
        PyRef x_coords = py::column(pts.get(), 0);
        HostXs xs{x_coords.get()};
        cut_to_six_gaps_with(xs, x_indexs);
    }
    static PyRef min_x_difference(const PyRef& source_pts, const PyRef& target_pts) {
        HostDifferenceRows rows(source_pts.get(), target_pts.get());
        min_x_difference_with(rows);
        // The differences become one float64 array, so host scalars of other types are cast.
        PyRef float64 = np_function("float64");
        return py::call_with_keyword(np_function("array").get(), {py::new_list(std::move(rows.differences)).get()},
                                     "dtype", float64.get());
    }
    static std::vector<std::size_t> rows_beyond(const PyRef& distances, const PyRef& source_points,
                                                double threshold) {
        PyRef limit = py::new_float(threshold);
        // distances > threshold, compared by the host, gives a boolean mask whose true positions
        // np.where returns.
        PyRef beyond = py::compared(distances.get(), limit.get(), Py_GT);
        PyRef indices = py::item_at(py::np_call("where", {beyond.get()}).get(), 0);
        py::item(source_points.get(), indices.get());  // different_points, which no step reads
        // The positions must read back as plain non-negative integers; anything else raises
        // TypeError.
        std::optional<std::vector<std::size_t>> positions = py::plain_positions(indices.get());
        if (!positions) raise(ErrorKind::TypeError, "np.where gave no row positions");
        return std::move(*positions);
    }
    static Figures figures(const PyRef& pts, const std::vector<std::size_t>& x_indexs) {
        HostRows rows{pts.get()};
        return gap_figures_with(rows, x_indexs);
    }
};

// The measurement of resampled profiles with the host's own steps.
PyRef measure_resampled_on_host(const PyRef& pts_s_f, const PyRef& pts_t_f, HostOps& host) {
    // The registration moves the table profile onto the scan; its result takes the table's place
    // in every later step.
    PyRef transformed_t_pts =
        in_frame(host, frame::kIcpRegistration, [&] { return icp_registration(pts_s_f.get(), pts_t_f.get(), host); });
    // The registered table goes in as pts_tab and the resampled scan as pts_scan.
    const Trimmed trimmed = in_frame(host, frame::kCloudPtsSegmentation,
                                     [&] { return cloud_pts_segmentation(transformed_t_pts, pts_s_f, host); });
    HostProfiles profiles;
    const std::vector<std::size_t> dis_indices = in_frame(host, frame::kExtractDifferentPoints, [&] {
        return different_rows_with(profiles, trimmed.pts_s_f1, trimmed.pts_t_f1, kTableSideThreshold, host);
    });
    const std::optional<HostProfiles::Figures> gaps = in_frame(host, frame::kGetSixPtsDis, [&] {
        return six_gaps_with(profiles, trimmed.pts_t_f1, trimmed.pts_s_f1, dis_indices, host);
    });
    // A missing gap result, or a d1 or d2 the host counts false (zero included), gives the empty
    // measurement instead of dividing.
    if (!gaps || !py::truth(gaps->d1.get()) || !py::truth(gaps->d2.get())) return measurement_tuple({});
    const HostNumber d1(gaps->d1), d2(gaps->d2);
    // dy = kTargetHeight - 2·d1·d2 / ((d1 + d2)·tan(kFlankDegrees°)); e.g. d1 = d2 = 1 gives
    // kTargetHeight - 1/tan(kFlankDegrees°).
    const HostNumber numerator = (HostNumber(2) * d1) * d2;
    const HostNumber spacing = d1 + d2;
    PyRef angle_deg = py::new_int(kFlankDegrees);
    // The angle goes through np.radians and np.tan, so the tangent is a numpy float64.
    PyRef radians = py::np_call("radians", {angle_deg.get()});
    const HostNumber tangent(py::np_call("tan", {radians.get()}));
    const HostNumber dy = HostNumber(kTargetHeight) - numerator / (spacing * tangent);
    return py::new_tuple({gaps->dx.get(), dy.get()});
}

}  // namespace

PyRef measure_host_profiles(PyObject* pts_t, PyObject* pts_s, HostOps& host) {
    // Lengths are the host's len() of each profile, whatever its type.
    const std::size_t scan_rows = py::length(pts_s), table_rows = py::length(pts_t);
    const auto max_length = static_cast<long long>(std::max(scan_rows, table_rows));
    // The scan is resampled before the table, matching the order of the host's frames.
    PyRef pts_s_f = in_frame(host, frame::kInterpolatePoints, [&] { return interpolate_points(pts_s, max_length); });
    PyRef pts_t_f = in_frame(host, frame::kInterpolatePoints, [&] { return interpolate_points(pts_t, max_length); });
    // Only resampled profiles that read back as plain point rows within kExactIntCoordinate can go
    // to the kernels.
    const std::optional<PointList> plain_s = py::plain_point_rows(pts_s_f.get(), kExactIntCoordinate);
    const std::optional<PointList> plain_t = py::plain_point_rows(pts_t_f.get(), kExactIntCoordinate);
    // The kernels run only when both profiles qualify; a single unfit profile sends both through
    // the host's steps.
    return py::choose(
        plain_s && plain_t && measures_in_kernel(*plain_s) && measures_in_kernel(*plain_t),
        [&] { return measurement_tuple(measure_resampled(*plain_s, *plain_t, host)); },
        [&] { return measure_resampled_on_host(pts_s_f, pts_t_f, host); });
}

}  // namespace tovalux::offset
