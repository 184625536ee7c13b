#include "binding/offset/host_measurement.h"

#include "binding/arrays.h"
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
    PyRef argmin = np_function("argmin"), abs_function = np_function("abs");
    const HostNumber offsets = HostNumber(py::column(pts, 0)) - x;
    PyRef distances = py::call(abs_function.get(), {offsets.get()});
    return py::call(argmin.get(), {distances.get()});
}

// The trimming's steps (profile_ops.h) on a host profile, sliced as it goes.
class HostRun {
public:
    using Num = HostNumber;

    explicit HostRun(PyRef pts) : pts(std::move(pts)) {}
    HostNumber first_x() const { return host_item(py::item_at(pts.get(), 0).get(), 0); }
    HostNumber last_x() const { return host_item(py::item_at(pts.get(), -1).get(), 0); }
    PyRef nearest(const HostNumber& x) const { return nearest_row(pts.get(), x); }
    void keep_from(const PyRef& row) { pts = py::rows_of(pts.get(), row.get(), nullptr); }
    void keep_to(const PyRef& row) { pts = py::rows_of(pts.get(), nullptr, row.get()); }
    void drop_first() {
        PyRef one = py::new_int(1);
        keep_from(one);
    }
    void drop_last_two() {
        PyRef minus_two = py::new_int(-2);
        keep_to(minus_two);
    }

    PyRef pts;
};

struct Trimmed {
    PyRef pts_t_f1, pts_s_f1;
};

// cloudPtsSegmentation(pts_tab, pts_scan, 0.012).
Trimmed cloud_pts_segmentation(PyRef pts_tab, PyRef pts_scan, HostOps& host) {
    HostRun tab(std::move(pts_tab)), scan(std::move(pts_scan));
    trim_runs(tab, scan, kTrimEps);
    const std::size_t scan_rows = py::length(scan.pts.get()), tab_rows = py::length(tab.pts.get());
    const auto max_length = static_cast<long long>(std::max(scan_rows, tab_rows));
    Trimmed out;
    out.pts_s_f1 =
        in_frame(host, frame::kInterpolatePoints, [&] { return interpolate_points(scan.pts.get(), max_length); });
    out.pts_t_f1 =
        in_frame(host, frame::kInterpolatePoints, [&] { return interpolate_points(tab.pts.get(), max_length); });
    return out;
}

// ---- differing rows ------------------------------------------------------------------

// calculate_min_x_difference(source_pts, target_pts).
PyRef min_x_difference(PyObject* source_pts, PyObject* target_pts) {
    std::vector<PyRef> differences;
    py::Iteration rows(source_pts);
    while (PyRef source_pt = rows.next()) {
        PyRef abs_function = np_function("abs");
        const HostNumber x_offsets = HostNumber(py::column(target_pts, 0)) - host_item(source_pt.get(), 0);
        PyRef x_diff = py::call(abs_function.get(), {x_offsets.get()});
        PyRef closest_index = py::np_call("argmin", {x_diff.get()});
        const HostNumber source_x = host_item(source_pt.get(), 0);
        const HostNumber x_gap = source_x - host_item(py::item(target_pts, closest_index.get()).get(), 0);
        const HostNumber x_part(py::np_call("abs", {x_gap.get()}));
        const HostNumber source_z = host_item(source_pt.get(), 2);
        const HostNumber z_gap = source_z - host_item(py::item(target_pts, closest_index.get()).get(), 2);
        const HostNumber z_part(py::np_call("abs", {z_gap.get()}));
        differences.push_back((x_part + z_part).ref());
    }
    PyRef float64 = np_function("float64");
    return py::call_with_keyword(np_function("array").get(), {py::new_list(std::move(differences)).get()}, "dtype",
                                 float64.get());
}

// extractDifferentPoints(target_points, source_points, threshold)'s positions.
std::vector<std::size_t> different_positions(PyObject* target_points, PyObject* source_points, double threshold,
                                             HostOps& host) {
    PyRef distances =
        in_frame(host, frame::kCalculateMinXDifference, [&] { return min_x_difference(source_points, target_points); });
    PyRef limit = py::new_float(threshold);
    PyRef beyond = py::compared(distances.get(), limit.get(), Py_GT);
    PyRef indices = py::item_at(py::np_call("where", {beyond.get()}).get(), 0);
    py::item(source_points, indices.get());  // different_points, which no step reads
    std::optional<std::vector<std::size_t>> positions = py::plain_positions(indices.get());
    if (!positions) raise(ErrorKind::TypeError, "np.where gave no row positions");
    return std::move(*positions);
}

// ---- gap points --------------------------------------------------------------------

// removeDisPts(pts, index): np.array of the rows whose position is not listed.
PyRef remove_rows(PyObject* pts, const std::vector<std::size_t>& index) {
    std::vector<PyRef> new_points;
    py::Iteration rows(pts);
    // np.where gives the positions in ascending order.
    for (std::size_t i = 0; PyRef point = rows.next(); ++i)
        if (!std::binary_search(index.begin(), index.end(), i)) new_points.push_back(std::move(point));
    return np_array(py::new_list(std::move(new_points)).get());
}

// getIndexs_x(x_coords).
std::vector<std::size_t> gap_positions(PyObject* x_coords) {
    return gap_indices<HostNumber>(py::length(x_coords),
                                   [&](std::size_t i) { return host_item(x_coords, static_cast<long long>(i)); });
}

HostNumber x_at(PyObject* x_coords, std::size_t position) {
    return host_item(x_coords, static_cast<long long>(position));
}

// list.pop(position) of a list of gap positions.
void pop(std::vector<std::size_t>& x_indexs, std::size_t position) {
    if (position >= x_indexs.size()) raise(ErrorKind::IndexError, "pop index out of range");
    x_indexs.erase(x_indexs.begin() + static_cast<std::ptrdiff_t>(position));
}

// indexs_xMoreSix(pts_t_remove, x_indexs): runs measured once by the host's
// subtraction, the shortest found by the host's min() and list.index().
void cut_to_six(PyObject* pts_t_remove, std::vector<std::size_t>& x_indexs) {
    PyRef x_coords = py::column(pts_t_remove, 0);
    const HostNumber first = x_at(x_coords.get(), x_indexs.at(0));
    std::vector<PyRef> runs{(first - host_item(x_coords.get(), 0)).ref()};
    for (std::size_t i = 1; i + 2 < x_indexs.size(); i += 2) {
        const HostNumber run_end = x_at(x_coords.get(), x_indexs[i + 1]);
        runs.push_back((run_end - x_at(x_coords.get(), x_indexs[i])).ref());
    }
    const HostNumber last = host_item(x_coords.get(), -1);
    runs.push_back((last - x_at(x_coords.get(), x_indexs.back())).ref());
    PyRef x_err = py::new_list(std::move(runs));
    for (;;) {
        PyRef min_value = py::call(py::builtin(py::Builtin::min), {x_err.get()});
        PyRef found = py::check(PyObject_CallMethod(x_err.get(), "index", "O", min_value.get()));
        const auto min_index = static_cast<std::size_t>(PyLong_AsSsize_t(found.get()));
        pop(x_indexs, min_index + 2);
        pop(x_indexs, min_index + 1);
        py::check(PyObject_CallMethod(x_err.get(), "pop", "n", static_cast<Py_ssize_t>(min_index)));
        if (x_indexs.size() == 6) return;
    }
}

// getD1D2Dx(pts_t, x_indexs)'s d1, d2 and dx (ddy computed too, as the host computes it).
struct Figures {
    PyRef d1, d2, dx;
};

Figures gap_figures(PyObject* pts_t, const std::vector<std::size_t>& x_indexs) {
    auto midpoint = [&](std::size_t k) {
        const HostNumber a = host_item(pts_t, static_cast<long long>(x_indexs.at(k)));
        const HostNumber sum = a + host_item(pts_t, static_cast<long long>(x_indexs.at(k + 1)));
        return sum / HostNumber(2);
    };
    const HostNumber pt01 = midpoint(0);
    const HostNumber pt23 = midpoint(2);
    const HostNumber pt45 = midpoint(4);
    // Operands in statements of their own, left first, as the host evaluates them.
    const HostNumber x23 = host_item(pt23.get(), 0);
    const HostNumber d1 = x23 - host_item(pt01.get(), 0);
    const HostNumber x45 = host_item(pt45.get(), 0);
    const HostNumber d2 = x45 - host_item(pt23.get(), 0);
    const HostNumber centre = host_item(pt23.get(), 0);
    const HostNumber x01 = host_item(pt01.get(), 0);
    const HostNumber outer = x01 + host_item(pt45.get(), 0);
    const HostNumber dx = (centre + outer / HostNumber(2)) / HostNumber(2);
    const HostNumber middle_y = host_item(pt23.get(), 1);
    const HostNumber y01 = host_item(pt01.get(), 1);
    const HostNumber outer_y = y01 + host_item(pt45.get(), 1);
    (void)(middle_y - outer_y / HostNumber(2));  // ddy, which no step reads
    return {d1.ref(), d2.ref(), dx.ref()};
}

// getSixPtsDis: the first route that yields six gap positions; nothing when none does.
std::optional<Figures> six_gap_points(PyObject* pts_t_f1, PyObject* pts_s_f1,
                                      const std::vector<std::size_t>& dis_indices, HostOps& host) {
    auto figures = [&](PyObject* pts, const std::vector<std::size_t>& x_indexs) {
        return in_frame(host, frame::kGetD1D2Dx, [&] { return gap_figures(pts, x_indexs); });
    };
    PyRef pts_t_remove = in_frame(host, frame::kRemoveDisPts, [&] { return remove_rows(pts_t_f1, dis_indices); });
    PyRef x_coords = py::column(pts_t_remove.get(), 0);
    std::vector<std::size_t> x_indexs =
        in_frame(host, frame::kGetIndexsX, [&] { return gap_positions(x_coords.get()); });
    if (x_indexs.size() == 6) return figures(pts_t_remove.get(), x_indexs);
    if (x_indexs.size() > 6) {
        in_frame(host, frame::kIndexsXMoreSix, [&] { cut_to_six(pts_t_remove.get(), x_indexs); });
        return figures(pts_t_remove.get(), x_indexs);
    }
    PyRef pts_s_remove;
    x_indexs = in_frame(host, frame::kIndexsXLessSix, [&] {
        const std::vector<std::size_t> scan_rows = in_frame(host, frame::kExtractDifferentPoints, [&] {
            return different_positions(pts_t_f1, pts_s_f1, kScanSideThreshold, host);
        });
        pts_s_remove = in_frame(host, frame::kRemoveDisPts, [&] { return remove_rows(pts_s_f1, scan_rows); });
        PyRef scan_x = py::column(pts_s_remove.get(), 0);
        return in_frame(host, frame::kGetIndexsX, [&] { return gap_positions(scan_x.get()); });
    });
    if (x_indexs.size() == 6) return figures(pts_s_remove.get(), x_indexs);
    x_indexs = in_frame(host, frame::kGetIndexsXByDisIndices, [&] { return run_bounds(dis_indices); });
    if (x_indexs.size() == 6) return figures(pts_t_f1, x_indexs);
    return std::nullopt;
}

}  // namespace

PyRef measure_host_profiles(PyObject* pts_t, PyObject* pts_s, HostOps& host) {
    const std::size_t scan_rows = py::length(pts_s), table_rows = py::length(pts_t);
    const auto max_length = static_cast<long long>(std::max(scan_rows, table_rows));
    PyRef pts_s_f = in_frame(host, frame::kInterpolatePoints, [&] { return interpolate_points(pts_s, max_length); });
    PyRef pts_t_f = in_frame(host, frame::kInterpolatePoints, [&] { return interpolate_points(pts_t, max_length); });
    const std::optional<PointList> plain_s = py::plain_point_rows(pts_s_f.get(), kExactIntCoordinate);
    const std::optional<PointList> plain_t = py::plain_point_rows(pts_t_f.get(), kExactIntCoordinate);
    if (plain_s && plain_t && measures_in_kernel(*plain_s) && measures_in_kernel(*plain_t))
        return measurement_tuple(measure_resampled(*plain_s, *plain_t, host));

    PyRef transformed_t_pts =
        in_frame(host, frame::kIcpRegistration, [&] { return icp_registration(pts_s_f.get(), pts_t_f.get(), host); });
    const Trimmed trimmed = in_frame(host, frame::kCloudPtsSegmentation,
                                     [&] { return cloud_pts_segmentation(transformed_t_pts, pts_s_f, host); });
    const std::vector<std::size_t> dis_indices = in_frame(host, frame::kExtractDifferentPoints, [&] {
        return different_positions(trimmed.pts_s_f1.get(), trimmed.pts_t_f1.get(), kTableSideThreshold, host);
    });
    const std::optional<Figures> gaps = in_frame(host, frame::kGetSixPtsDis, [&] {
        return six_gap_points(trimmed.pts_t_f1.get(), trimmed.pts_s_f1.get(), dis_indices, host);
    });
    if (!gaps || !py::truth(gaps->d1.get()) || !py::truth(gaps->d2.get())) return measurement_tuple({});
    const HostNumber d1(gaps->d1), d2(gaps->d2);
    const HostNumber numerator = (HostNumber(2) * d1) * d2;
    const HostNumber spacing = d1 + d2;
    PyRef angle_deg = py::new_int(kFlankDegrees);
    PyRef radians = py::np_call("radians", {angle_deg.get()});
    const HostNumber tangent(py::np_call("tan", {radians.get()}));
    const HostNumber dy = HostNumber(kTargetHeight) - numerator / (spacing * tangent);
    return py::new_tuple({gaps->dx.get(), dy.get()});
}

}  // namespace tovalux::offset
