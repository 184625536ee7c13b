/*
 * Does the host-side work of the four-node detection. For each pair of table and scan profiles, kb
 * uses the kernels' exact-number path when numpy's functions are numpy's own and the rows are
 * exact. Otherwise it runs np.array, takes the columns and calls np.polyfit on the host, keeping
 * k_, b_ and the scan columns in current_. held_node_rows levels those held columns and splits
 * them into node rows, and collected files current_ into profiles_. The order for each profile is
 * kb, then held_node_rows when the profile is held, then collected. For selection, candidate
 * clouds are rebuilt from profiles_, normalised, resampled, and scored as 1/(1+distance) against a
 * cached reference; scores that are not plain numbers stay in scores_ for held_less.
 */
#include "binding/flow/host_four_node.h"

#include "binding/arrays.h"
#include "binding/host_levelling.h"
#include "binding/host_number.h"
#include "binding/choose.h"
#include "binding/numpy_own.h"
#include "binding/point_data.h"

#include <utility>

namespace tovalux::flow {

namespace {

using py::HostNumber;
using py::PyRef;

// np.<dotted> as the Python code looks it up, before it evaluates the arguments.
PyRef np_attr(const char* dotted) { return py::attr(py::global("np").get(), dotted); }

// np.<name>(points, axis=0).
PyRef along_axis0(const char* name, PyObject* points) {
    // The function is looked up before the keyword value is built.
    PyRef function = np_attr(name);
    PyRef zero = py::new_int(0);
    return py::call_with_keyword(function.get(), {points}, "axis", zero.get());
}

// A host list of the reference's points, as the file of reference shapes holds them.
PyRef reference_points(const PointList& reference) {
    std::vector<PyRef> points;
    points.reserve(reference.size());
    for (const Point& p : reference) {
        PyRef x = py::new_int(static_cast<long long>(p.x)), y = py::new_int(static_cast<long long>(p.y));
        PyRef z = py::new_int(static_cast<long long>(p.z));
        points.push_back(py::new_list({x, y, z}));
    }
    return py::new_list(std::move(points));
}

// Row uses references_[0]; every other stage shares references_[1].
int stage_index(ShapeStage stage) { return stage == ShapeStage::Row ? 0 : 1; }

}  // namespace

HostFourNode::HostFourNode(PyObject* table_path, PyObject* scan_path)
    : InHostFrames(numerics_), pairs_(table_path, scan_path, py::ProfileReading::on_demand) {}

std::size_t HostFourNode::profile_count() { return pairs_.key_count(); }

// ---- the walk ------------------------------------------------------------------------

void HostFourNode::take_scan_columns(const py::ScanProfile& scan) {
    // held marks the profile as one whose points candidate_points must read back from these host
    // columns, not from the kernel's plain list.
    PyRef array = np_attr("array");
    PyRef p2 = py::call(array.get(), {scan.object().get()});
    current_.held = true;
    current_.xs = py::column(p2.get(), 0);
    current_.ys = py::column(p2.get(), 1);
    current_.zs = py::column(p2.get(), 2);
}

FourNodeProfile HostFourNode::kb(std::size_t i) {
    // Clearing current_, k_ and b_ here means nothing from the previous profile's columns or bed
    // line is left over.
    current_ = Profile();
    k_ = b_ = PyRef();
    const bool own = py::numpy_own({"array", "polyfit", "linalg.lstsq", "arctan", "cos", "sin", "column_stack", "dot"});
    // p1 = np.array(table), p2 = np.array(scan), the columns of p2, then the fit, as
    // the Python code calls each: np.array is looked up before the profile.
    PyRef array = own ? PyRef() : np_attr("array");
    py::ScanProfile table = pairs_.table(i);
    // Numbers numpy holds as float64 or small integers take the kernels' own steps;
    // a scan profile of anything else is held as the host holds it.
    std::optional<py::ExactRows> table_rows;
    return py::choose(
        own && (table_rows = table.exact_rows()),
        [&] {
            py::ScanProfile scan = pairs_.scan(i);
            return py::choose(
                scan.exact_rows(),
                [&](py::ExactRows& scan_rows) {
                    // Exact table and exact scan: the kernel gets the scan points and the bed
                    // line, and dtype is kept so candidate_points can rebuild numpy scalars of the
                    // same type.
                    current_.dtype = scan_rows.dtype;
                    return FourNodeProfile{false, std::move(scan_rows.points),
                                           bed_line_fit(table_rows->points, numerics_)};
                },
                [&] {
                    // Exact table but irregular scan: the bed line still comes from the kernel's
                    // fit, but k_ and b_ are wrapped as float64 so the host levelling can use
                    // them.
                    take_scan_columns(scan);
                    const LineKb bed = bed_line_fit(table_rows->points, numerics_);
                    k_ = py::np_float64(bed.k);
                    b_ = py::np_float64(bed.b);
                    return FourNodeProfile{true, {}, {}};
                });
        },
        [&] {
            // array is empty when own was true but the table was not exact, so it is looked up
            // only at this point.
            if (!array) array = np_attr("array");
            PyRef p1 = py::call(array.get(), {table.object().get()});
            take_scan_columns(pairs_.scan(i));
            PyRef polyfit = np_attr("polyfit");
            PyRef xs = py::rows_column(p1.get(), 50, -50, 0), zs = py::rows_column(p1.get(), 50, -50, 2);
            PyRef degree = py::new_int(1);
            // A degree-1 polyfit returns the slope first and then the intercept, so entry 0 is k
            // and entry 1 is b.
            PyRef coefficients = py::call(polyfit.get(), {xs.get(), zs.get(), degree.get()});
            k_ = py::point_entry(coefficients.get(), 0);
            b_ = py::point_entry(coefficients.get(), 1);
            return FourNodeProfile{true, {}, {}};
        });
}

NodeRows HostFourNode::held_node_rows() {
    // Levelling runs in the kFourNodeTransformed frame, so any error raised inside it carries that
    // function's frame.
    const py::HostLevelled levelled = in_frame(*this, kFourNodeTransformed, [&] {
        return py::host_transformed(current_.xs.get(), current_.zs.get(), k_.get(), b_.get());
    });
    PyObject* xs = levelled.xs.get();
    PyObject* zs = levelled.zs.get();
    // Levelled float64 arrays compare as doubles do; anything else as the host compares it.
    std::optional<std::vector<double>> x_values, z_values;
    // The kernel path needs both levelled columns as float64 and of equal length; in every other
    // case each entry is compared as a host number, and the count comes from xs.
    return py::choose(
        (x_values = py::float64_values(xs)) && (z_values = py::float64_values(zs)) &&
            z_values->size() == x_values->size(),
        [&] { return node_rows(LevelledColumns{*x_values, *z_values}); },
        [&] {
            return node_rows_with<HostNumber>(
                py::length(xs), [&](std::size_t j) { return HostNumber(py::point_entry(xs, j)); },
                [&](std::size_t j) { return HostNumber(py::point_entry(zs, j)); });
        });
}

void HostFourNode::collected(int row, const NodeRows& nodes) {
    current_.row = row;
    current_.nodes = nodes;
    // current_ is moved from here, so it is reset right after.
    profiles_.push_back(std::move(current_));
    current_ = Profile();
}

// ---- the selection ---------------------------------------------------------------------

bool HostFourNode::scores_all() { return !py::numpy_own({"array", "min", "max", "linspace", "around", "linalg.norm"}); }

// Computes (points - min) / (max - min) along axis 0; for example, [[0,0,0],[2,4,1]] becomes
// [[0,0,0],[1,1,1]].
PyRef HostFourNode::normalize_point_cloud(PyObject* point_cloud) {
    return in_frame(*this, kFourNodeNormalize, [&] {
        PyRef array = np_attr("array");
        const HostNumber points(py::call(array.get(), {point_cloud}));
        PyRef min_vals;
        try {
            min_vals = along_axis0("min", points.get());
        } catch (const py::HostError&) {
            // Only a failure of np.min that is an Exception is swallowed. np.max still runs, so an
            // error there surfaces first; otherwise the missing min_vals raises UnboundLocalError.
            if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
            PyErr_Clear();
        }
        const HostNumber max_vals(along_axis0("max", points.get()));
        if (!min_vals) raise(ErrorKind::UnboundLocalError, "local variable 'min_vals' referenced before assignment");
        const HostNumber minima = HostNumber::of(min_vals.get());
        const HostNumber shifted = points - minima;
        const HostNumber range = max_vals - minima;
        return (shifted / range).ref();
    });
}

PyRef HostFourNode::process_point_cloud_length(PyObject* point_cloud, PyObject* target_length) {
    return in_frame(*this, kFourNodeProcessLength, [&] {
        const HostNumber num_points(py::new_int(static_cast<long long>(py::length(point_cloud))));
        const HostNumber target = HostNumber::of(target_length);
        // With fewer points than the target, points are repeated at evenly spread indices. For
        // example, with 3 points and a target of 5, linspace gives 0, 0.5, 1, 1.5, 2, and
        // np.around rounds halves to even, giving the indices 0, 0, 1, 2, 2.
        if (num_points < target) {
            PyRef linspace = np_attr("linspace");
            const HostNumber last = num_points - HostNumber(1);
            PyRef zero = py::new_int(0);
            PyRef indices = py::call(linspace.get(), {zero.get(), last.get(), target.get()});
            PyRef around = np_attr("around");
            PyRef rounded = py::call(around.get(), {indices.get()});
            PyRef astype = py::attr(rounded.get(), "astype");
            indices = py::call(astype.get(), {reinterpret_cast<PyObject*>(&PyLong_Type)});
            return py::item(point_cloud, indices.get());
        }
        if (target < num_points) {
            // With more points than the target, only the first target points are kept; with
            // exactly as many, the cloud is returned unchanged.
            PyRef first = py::check(PySlice_New(nullptr, target.get(), nullptr));
            return py::item(point_cloud, first.get());
        }
        return PyRef::borrow(point_cloud);
    });
}

// Walks profiles_ in filing order and keeps only those in the candidate's row; a node equal to
// kNodesPerRow selects every node.
PyRef HostFourNode::candidate_points(ShapeCandidate candidate, const PointList& plain) {
    std::vector<PyRef> points;
    std::size_t next_plain = 0;
    for (const Profile& profile : profiles_) {
        if (profile.row != candidate.row) continue;
        for (int node = 0; node < kNodesPerRow; ++node) {
            if (candidate.node != kNodesPerRow && node != candidate.node) continue;
            for (std::size_t j : profile.nodes[node]) {
                if (profile.held) {
                    points.push_back(
                        py::new_list({py::point_entry(profile.xs.get(), j), py::point_entry(profile.ys.get(), j),
                                      py::point_entry(profile.zs.get(), j)}));
                } else {
                    // next_plain runs across all the profiles, so plain must list the non-held
                    // profiles' points in this same walk order.
                    const Point& p = plain[next_plain++];
                    points.push_back(py::new_list({py::np_scalar(p.x, profile.dtype), py::np_scalar(p.y, profile.dtype),
                                                   py::np_scalar(p.z, profile.dtype)}));
                }
            }
        }
    }
    return py::new_list(std::move(points));
}

void HostFourNode::normalise_reference(ShapeStage stage, const PointList& reference) {
    PyRef points = reference_points(reference);
    references_[stage_index(stage)] = normalize_point_cloud(points.get());
}

ShapeScore HostFourNode::held_similarity(ShapeStage stage, ShapeCandidate candidate, const PointList& plain,
                                         const NormalisedCloud& reference) {
    // This is a reference to the cache slot, so a value set here is kept for later candidates of
    // the same stage.
    PyRef& normalized_tg = references_[stage_index(stage)];
    // numpy normalises the reference as the kernel does, bit for bit.
    if (!normalized_tg)
        normalized_tg = py::np_array(reference.values.data(), {static_cast<std::int64_t>(reference.rows()), 3});
    PyRef values = candidate_points(candidate, plain);
    PyRef normalized_values = normalize_point_cloud(values.get());
    // Every candidate is resampled to the reference's row count, so the subtraction compares
    // clouds of the same shape.
    PyRef target = py::new_int(static_cast<long long>(py::length(normalized_tg.get())));
    PyRef processed = process_point_cloud_length(normalized_values.get(), target.get());
    // np.linalg.norm is looked up before np.array, and np.array is looked up again for the second
    // call, matching the order of the Python lookups.
    PyRef norm = np_attr("linalg.norm");
    PyRef array = np_attr("array");
    const HostNumber candidate_array(py::call(array.get(), {processed.get()}));
    array = np_attr("array");
    const HostNumber reference_array(py::call(array.get(), {normalized_tg.get()}));
    const HostNumber difference = candidate_array - reference_array;
    const HostNumber distance(py::call(norm.get(), {difference.get()}));
    // For example, a distance of 0 gives 1 and a distance of 3 gives 0.25.
    const HostNumber similarity = HostNumber(1) / (HostNumber(1) + distance);
    if (std::optional<double> value = py::plain_number(similarity.get(), py::kExactInt)) return {*value};
    scores_.push_back(similarity.ref());
    // A score that is not a plain number is kept as a host object; its index goes in held, and the
    // value 0 is only a placeholder.
    return {0, static_cast<std::int64_t>(scores_.size() - 1)};
}

bool HostFourNode::held_less(const ShapeScore& a, const ShapeScore& b) {
    // A non-negative held index selects the stored host score; any other score is wrapped as
    // float64, so both sides are compared with the host's <.
    auto object = [&](const ShapeScore& s) { return s.held >= 0 ? scores_[s.held] : py::np_float64(s.value); };
    return HostNumber(object(a)) < HostNumber(object(b));
}

}  // namespace tovalux::flow
