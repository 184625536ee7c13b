/*
 * Runs the ICP registration step by step on host objects, with numpy calls looked up in the
 * module's `np`, so dtype rules, errors and warnings are numpy's own. icp_registration first
 * cleans the target in pts_preprocessing: repeated RANSAC line fits, each with more iterations,
 * until judge_line_fit accepts or kLineFits runs are done. The last inliers are then resampled
 * back to the target's length through HostResampling, which interpolate_rows drives. Each ICP
 * iteration takes an SVD rigid transformation, applies it in homogeneous coordinates, and sums the
 * point distances; the moved source feeds the next iteration. Every nested step runs in in_frame
 * under its frame name.
 */
#include "binding/offset/host_registration.h"

#include "binding/arrays.h"
#include "binding/offset/host_steps.h"
#include "binding/point_data.h"
#include "offset/profile_ops.h"
#include "offset/qualnames.h"
#include "offset/registration.h"

#include <vector>

namespace tovalux::offset {

using py::HostNumber;
using py::PyRef;

namespace {

// ---- resampling ------------------------------------------------------------------

// The resampling's steps (profile_ops.h) on a host object: len taken at every row,
// rows copied by np.array, blended by the host's operators.
class HostResampling {
public:
    using Num = HostNumber;

    // Holds pts without a reference of its own, so the caller keeps the object alive while this
    // resampling is used.
    explicit HostResampling(PyObject* pts) : pts_(pts) {}
    // len is taken anew at every call, so the host object's length is read as it is at that
    // moment.
    long long size() const { return static_cast<long long>(py::length(pts_)); }
    HostNumber x(long long i) const { return host_item(py::item_at(pts_, i).get(), 0); }
    void copy(long long i) { rows_.push_back(np_array(py::item_at(pts_, i).get())); }
    // Appends keep * row i + fraction * row j through the host's operators; keep 0.75 and fraction
    // 0.25 on rows [0, 0, 0] and [4, 8, 0] give [1, 2, 0].
    void blend(long long i, double keep, double fraction, long long j) {
        const HostNumber first = HostNumber(keep) * HostNumber(py::item_at(pts_, i));
        const HostNumber second = HostNumber(fraction) * HostNumber(py::item_at(pts_, j));
        rows_.push_back((first + second).ref());
    }
    // rows_ is handed over by move, so call this once, after interpolate_rows has filled it.
    PyRef array() { return np_array(py::new_list(std::move(rows_)).get()); }

private:
    PyObject* pts_;
    std::vector<PyRef> rows_;
};


// ---- registration ------------------------------------------------------------------

// fitLinebyRANSAC(pts, num_iterations, inlier_threshold)'s rows: those of the best
// line's inliers, or [] when no line had one.
PyRef fit_line_rows(PyObject* pts, long long num_iterations, double inlier_threshold) {
    PyRef threshold = py::new_float(inlier_threshold), two = py::new_int(2), axis = py::new_int(1);
    // best_distances stays null when no iteration finds more inliers than zero, or when
    // num_iterations is 0; that selects the [] result below.
    PyRef best_num_inliers = py::new_int(0), best_distances;
    for (long long iteration = 0; iteration < num_iterations; ++iteration) {
        PyRef choice = np_function("random.choice");
        PyRef population = py::new_int(static_cast<long long>(py::length(pts)));
        // random.choice(len(pts), 2, replace=False) picks two distinct row indices; numpy raises
        // when pts has fewer than two rows.
        PyRef sample_idx = py::call_with_keyword(choice.get(), {population.get(), two.get()}, "replace", Py_False);
        PyRef sample_pts = py::item(pts, sample_idx.get());
        const HostNumber point_on_line = host_item(sample_pts.get(), 0);
        const HostNumber second = host_item(sample_pts.get(), 1);
        const HostNumber direction_vector = second - host_item(sample_pts.get(), 0);
        PyRef norm = np_function("linalg.norm");
        PyRef cross = np_function("cross");
        const HostNumber offsets = HostNumber::of(pts) - point_on_line;
        PyRef crossed = py::call(cross.get(), {offsets.get(), direction_vector.get()});
        // Point-to-line distance is |offset × direction| / |direction|: the line through (0, 0, 0)
        // with direction (2, 0, 0) and the point (1, 3, 0) give the cross product (0, 0, -6), norm
        // 6, distance 3.
        const HostNumber lengths(py::call_with_keyword(norm.get(), {crossed.get()}, "axis", axis.get()));
        const HostNumber direction_norm(py::call(np_function("linalg.norm").get(), {direction_vector.get()}));
        // Two identical sample rows make direction_norm zero, so distances become inf or nan;
        // neither is below the threshold, so no row counts as an inlier.
        const HostNumber distances = lengths / direction_norm;
        PyRef inliers = py::compared(distances.get(), threshold.get(), Py_LT);
        PyRef num_inliers = py::np_call("sum", {inliers.get()});
        // The comparison is strict, so on a tie the earlier line is kept.
        if (py::truth(py::compared(num_inliers.get(), best_num_inliers.get(), Py_GT).get())) {
            best_num_inliers = num_inliers;
            best_distances = distances.ref();
        }
    }
    if (!best_distances) return py::new_list({});
    // The inlier mask is rebuilt from the best distances, because only the distances are kept from
    // the loop.
    PyRef inliers = py::compared(best_distances.get(), threshold.get(), Py_LT);
    // np.where returns a tuple of index arrays; its first entry holds the row indices.
    PyRef inlier_indices = py::item_at(py::np_call("where", {inliers.get()}).get(), 0);
    return py::item(pts, inlier_indices.get());
}

// ptsPreprocessing(target_pts): the line cleaning, its last inliers resampled.
PyRef pts_preprocessing(PyObject* target_pts, HostOps& host) {
    // n is the target's original row count; the cleaned rows are resampled back to this length.
    const std::size_t n = py::length(target_pts);
    long long count = kFirstLineCount;
    PyRef new_target_pts;
    // After kLineFits runs without an Accept, the last run's rows are resampled anyway.
    for (int run = 0; run < kLineFits; ++run) {
        new_target_pts =
            in_frame(host, frame::kFitLineByRansac, [&] { return fit_line_rows(target_pts, count, kLineThreshold); });
        if (judge_line_fit(py::length(new_target_pts.get()), n) == Acceptance::Accept) break;
        count += kLineCountStep;
    }
    return in_frame(host, frame::kInterpolatePoints,
                    [&] { return interpolate_points(new_target_pts.get(), static_cast<long long>(n)); });
}

// Centers both point sets, forms H = centered_sourceᵀ · centered_target, and takes R = V Uᵀ from
// the SVD's U and Vt. t = target_center − R · source_center then completes a 4 × 4 matrix with R
// in [:3, :3] and t in [:3, 3].
PyRef calculate_transformation(PyObject* source_pts, PyObject* target_pts) {
    PyRef source_correspondences = np_array(source_pts), target_correspondences = np_array(target_pts);
    PyRef rows = py::new_int(0);
    PyRef source_center =
        py::call_with_keyword(np_function("mean").get(), {source_correspondences.get()}, "axis", rows.get());
    PyRef target_center =
        py::call_with_keyword(np_function("mean").get(), {target_correspondences.get()}, "axis", rows.get());
    const HostNumber centered_source = HostNumber::of(source_correspondences.get()) - HostNumber(source_center);
    const HostNumber centered_target = HostNumber::of(target_correspondences.get()) - HostNumber(target_center);
    PyRef h = py::np_call("dot", {py::attr(centered_source.get(), "T").get(), centered_target.get()});
    // The SVD result must unpack into exactly three parts: U, the singular values and Vt.
    const std::vector<PyRef> usv = py::unpack(py::np_call("linalg.svd", {h.get()}).get(), 3);
    PyRef r = py::np_call("dot", {py::attr(usv[2].get(), "T").get(), py::attr(usv[0].get(), "T").get()});
    const HostNumber moved_center(py::np_call("dot", {r.get(), source_center.get()}));
    const HostNumber t = HostNumber(target_center) - moved_center;
    PyRef four = py::new_int(4);
    PyRef transformation = py::np_call("identity", {four.get()});
    // block is the slice :3 and last is the index 3, so the keys below address [:3, :3] and [:3,
    // 3].
    PyRef block = up_to(3), last = py::new_int(3);
    py::check_status(PyObject_SetItem(transformation.get(), pair_key(block.get(), block.get()).get(), r.get()));
    py::check_status(PyObject_SetItem(transformation.get(), pair_key(block.get(), last.get()).get(), t.get()));
    return transformation;
}

// Appends a column of ones, multiplies by the matrix, and divides the first three columns by the
// fourth. With the last row [0, 0, 0, 1] that calculate_transformation leaves, w is 1 for finite
// points.
PyRef apply_transformation(PyObject* points, PyObject* transformation) {
    PyRef rows = py::item_at(py::attr(points, "shape").get(), 0);
    PyRef one = py::new_int(1);
    PyRef ones = py::np_call("ones", {py::new_tuple({rows.get(), one.get()}).get()});
    PyRef homogeneous_points = py::np_call("hstack", {py::new_tuple({points, ones.get()}).get()});
    PyRef product = py::np_call("dot", {transformation, py::attr(homogeneous_points.get(), "T").get()});
    PyRef transformed_points = py::attr(product.get(), "T");
    PyRef all = py::check(PySlice_New(nullptr, nullptr, nullptr)), first_three = up_to(3);
    const HostNumber cartesian(py::item(transformed_points.get(), pair_key(all.get(), first_three.get()).get()));
    PyRef w = py::column(transformed_points.get(), 3);
    PyRef newaxis = np_function("newaxis");
    // w[:, np.newaxis] turns w into a column, so each row is divided by its own w.
    const HostNumber divisor(py::item(w.get(), pair_key(all.get(), newaxis.get()).get()));
    return (cartesian / divisor).ref();
}

// The error is the sum of the per-row Euclidean distances between the two point sets, taken row by
// row.
PyRef calculate_error(PyObject* source_pts, PyObject* target_pts) {
    PyRef axis = py::new_int(1);
    PyRef norm = np_function("linalg.norm");
    const HostNumber difference = HostNumber::of(source_pts) - HostNumber::of(target_pts);
    PyRef lengths = py::call_with_keyword(norm.get(), {difference.get()}, "axis", axis.get());
    return py::np_call("sum", {lengths.get()});
}

}  // namespace

// interpolate_rows (profile_ops.h) decides the rows and calls size, x, copy and blend on the host
// object.
PyRef interpolate_points(PyObject* pts, long long target_length) {
    HostResampling rows(pts);
    interpolate_rows(rows, target_length);
    return rows.array();
}

// The target is cleaned once. The source starts as the given object and is then replaced by each
// iteration's transformed points.
PyRef icp_registration(PyObject* target_pts, PyObject* source_pts, HostOps& host) {
    PyRef new_target_pts =
        in_frame(host, frame::kPtsPreprocessing, [&] { return pts_preprocessing(target_pts, host); });
    PyRef source = PyRef::borrow(source_pts), transformed_source_pts;
    for (long long iteration = 0; iteration < kIcpIterations; ++iteration) {
        PyRef transformation = in_frame(host, frame::kCalculateTransformation,
                                        [&] { return calculate_transformation(source.get(), new_target_pts.get()); });
        transformed_source_pts = in_frame(host, frame::kApplyTransformation,
                                          [&] { return apply_transformation(source.get(), transformation.get()); });
        const HostNumber error(in_frame(host, frame::kCalculateError, [&] {
            return calculate_error(transformed_source_pts.get(), new_target_pts.get());
        }));
        source = transformed_source_pts;
        // The loop stops after the source has moved, so the last transformed points are returned
        // even when the tolerance ends it early.
        if (abs(error) < HostNumber(kIcpTolerance)) break;
    }
    // Only reached when no iteration ran; it raises the error the host function gives for reading
    // the unset local.
    if (!transformed_source_pts)
        raise(ErrorKind::UnboundLocalError, "local variable 'transformed_source_pts' referenced before assignment");
    return transformed_source_pts;
}

}  // namespace tovalux::offset
