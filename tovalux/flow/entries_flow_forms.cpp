// Host face of the flow forms that measure widths themselves or take them from the
// caller: select_line, flow_detection, flow_detection_new_version and
// flow_detection_matrix. Conversions and calls only; the analyses are in the
// flow kernels.
#include "core/binding.h"
#include "core/host_data.h"
#include "flow/flow_matrix.h"
#include "flow/flow_single.h"
#include "flow/flow_sixth.h"
#include "flow/select_line.h"
#include "flow/vocabulary.h"

#include "core/numpy_api.h"

#include <optional>
#include <string>
#include <vector>

namespace tovalux::entry {

namespace {

// obj[index] as the host indexes it (lists, tuples, arrays, mappings alike).
py::PyRef item_at(PyObject* obj, std::size_t index) {
    py::PyRef key = py::new_int(static_cast<long long>(index));
    return py::check(PyObject_GetItem(obj, key.get()));
}

// A caller's width as a double. Plain floats and ints convert directly; anything
// else must first survive the host's own subtraction from the target (a str or
// None raises its TypeError there), then converts with float().
double width_of(PyObject* width, PyObject* target) {
    if (PyFloat_CheckExact(width)) return PyFloat_AS_DOUBLE(width);
    if (PyLong_Check(width)) {
        double value = PyLong_AsDouble(width);
        if (value == -1.0 && PyErr_Occurred()) throw py::HostError{__LINE__};
        return value;
    }
    py::check(PyNumber_Subtract(width, target));
    return py::as_double(width);
}

// Whether the module-level name still refers to the module's own function. While
// it does, a loop that runs only kernels can call it for every point without
// looking it up again: nothing in between can rebind it.
bool bound_to_own(EntryId id) { return py::global(id).get() == py::own_function(id); }

// The profile under `key` as the flow forms look it up: obj.get(key), so a missing
// key and a JSON null both give None, and an object without get() fails with the
// host's AttributeError.
py::PyRef profile_get(PyObject* scan_file, const std::string& key) {
    py::PyRef text = py::new_str(key);
    if (PyDict_CheckExact(scan_file)) {
        PyObject* value = PyDict_GetItemWithError(scan_file, text.get());
        if (!value && PyErr_Occurred()) throw py::HostError{__LINE__};
        return py::PyRef::borrow(value ? value : Py_None);
    }
    return py::check(PyObject_CallMethod(scan_file, "get", "O", text.get()));
}

// The number of keys of the table file: len(obj.keys()), AttributeError for a file
// whose top level is no object.
std::size_t table_key_count(PyObject* table_file) {
    if (PyDict_Check(table_file)) return static_cast<std::size_t>(PyDict_Size(table_file));
    py::PyRef keys = py::check(PyObject_CallMethod(table_file, "keys", nullptr));
    Py_ssize_t n = PyObject_Size(keys.get());
    if (n < 0) throw py::HostError{__LINE__};
    return static_cast<std::size_t>(n);
}

// profile == [] as the host compares it.
bool is_empty_list(PyObject* profile) {
    if (PyList_CheckExact(profile)) return PyList_GET_SIZE(profile) == 0;
    py::PyRef empty = py::check(PyList_New(0));
    int equal = PyObject_RichCompareBool(profile, empty.get(), Py_EQ);
    if (equal < 0) throw py::HostError{__LINE__};
    return equal == 1;
}

// The table and scan profiles of index i when both hold points; null when the
// index is skipped (a key missing or null on either side, or an empty profile).
struct ProfilePair {
    py::PyRef table, scan;
};
std::optional<ProfilePair> usable_pair(PyObject* table_file, PyObject* scan_file, std::size_t i) {
    py::PyRef table = profile_get(table_file, profile_key(kTablePrefix, i));
    if (table.get() == Py_None) return std::nullopt;
    py::PyRef scan = profile_get(scan_file, profile_key(kScanPrefix, i));
    if (scan.get() == Py_None) return std::nullopt;
    if (is_empty_list(table.get()) || is_empty_list(scan.get())) return std::nullopt;
    return ProfilePair{table, scan};
}

// Points held in numpy arrays divide into numpy float64 scalars, so their widths
// come back as numpy float64 too; plain lists give host floats.
bool numpy_points(PyObject* points) {
    if (PyArray_Check(points)) return true;
    if ((PyList_CheckExact(points) || PyTuple_CheckExact(points)) && PySequence_Fast_GET_SIZE(points) > 0)
        return PyArray_Check(PySequence_Fast_GET_ITEM(points, 0));
    return false;
}

py::PyRef width_or_int_zero(const flow::NodeMeasures& node, bool numpy_scalar) {
    if (!node.gathered) return py::new_int(0);
    return numpy_scalar ? py::np_float64(node.width) : py::new_float(node.width);
}

}  // namespace

py::PyRef flow_detection(EntryArgs args) {
    PointList points = to_working_unit_elementwise(py::point_entries(args[0], py::EntryConversion::Number));
    flow::ProfileXz profile{x_column(points), z_column(points)};
    flow::ProfileXz rows = flow::single_fit_rows(profile);
    const LineKb bed = py::call_linear_fit(rows.xs, rows.zs);
    flow::TestLineMeasures measures;
    if (bound_to_own(EntryId::euclidean_distance) && bound_to_own(EntryId::straight_line_equation_for_y)) {
        measures = flow::measure_against(profile, bed);
    } else {
        // The host rebound a line function: every point goes through the namespace.
        std::vector<double> distances(profile.xs.size());
        for (std::size_t i = 0; i < distances.size(); ++i)
            distances[i] = py::call_euclidean_distance(bed.k, bed.b, profile.xs[i], profile.zs[i]);
        measures = flow::measure_test_lines(profile, distances, [&](double x) {
            return py::call_straight_line_equation_for_y(bed.k, bed.b, x);
        });
    }
    const bool numpy_scalar = numpy_points(args[0]);
    const auto rounding = numpy_scalar ? flow::MeasureRounding::NumpyFloat64 : flow::MeasureRounding::HostFloat;
    py::print(py::new_str(flow::single_profile_report(measures, rounding)).get());
    py::PyRef width1 = width_or_int_zero(measures.node1, numpy_scalar);
    py::PyRef width2 = width_or_int_zero(measures.node2, numpy_scalar);
    py::PyRef zero = py::new_int(0);
    return py::new_tuple({width1.get(), width2.get(), zero.get()});
}

py::PyRef flow_detection_new_version(EntryArgs args) {
    py::PyRef table_file = py::json_load(args[0]);
    py::PyRef scan_file = py::json_load(args[1]);
    flow::WidthTable widths;
    const std::size_t n = table_key_count(table_file.get());
    for (std::size_t i = 0; i < n; ++i) {
        auto pair = usable_pair(table_file.get(), scan_file.get(), i);
        if (!pair || !flow::sixth_is_measured(i)) continue;
        PointList table = py::point_array(pair->table.get(), {0, 2});
        PointList scan = py::point_array(pair->scan.get(), {0, 2});
        flow::SixthWidths measured = flow::sixth_profile_widths(x_column(scan), z_column(scan), py::bed_line_fit(table));
        widths.store(flow::sixth_key1(i), measured.node1);
        widths.store(flow::sixth_key2(i), measured.node2);
    }
    return py::new_str(flow::sixth_choice(widths));
}

py::PyRef flow_detection_matrix(EntryArgs args) {
    return py::catch_all(
        [&] {
            py::PyRef table_file = py::json_load(args[0]);
            py::PyRef scan_file = py::json_load(args[1]);
            std::vector<std::vector<double>> kept_x_of_lines;
            const std::size_t n = table_key_count(table_file.get());
            for (std::size_t i = 0; i < n; ++i) {
                auto pair = usable_pair(table_file.get(), scan_file.get(), i);
                if (!pair) continue;
                PointList table = py::point_array(pair->table.get(), {0, 2});
                const LineKb table_line = py::polyfit_line(x_column(table), z_column(table));
                PointList scan = py::point_array(pair->scan.get(), {0, 2});
                std::vector<double> kept = flow::matrix_kept_x(x_column(scan), z_column(scan), table_line);
                if (!kept.empty()) kept_x_of_lines.push_back(std::move(kept));
            }
            return py::new_str(flow::matrix_answer(kept_x_of_lines));
        },
        [] { return py::new_str(flow::kMatrixFallbackKey); });
}

py::PyRef select_line(EntryArgs args) {
    // Every width is fetched before any is compared, so a short list fails with
    // the host's IndexError first.
    py::PyRef items[flow::kSelectLineCount];
    for (std::size_t n = 0; n < flow::kSelectLineCount; ++n) {
        PyObject* line = n < flow::kSelectLinePerList ? args[0] : args[1];
        items[n] = item_at(line, n % flow::kSelectLinePerList);
    }
    py::PyRef target = py::new_float(flow::kSelectLineTarget);
    double widths[flow::kSelectLineCount];
    for (std::size_t n = 0; n < flow::kSelectLineCount; ++n) widths[n] = width_of(items[n].get(), target.get());
    auto answer = flow::select_line(widths);
    // No width at a finite distance leaves no key; reading None as a number fails
    // as the host fails it.
    if (!answer) py::check(PyNumber_Float(Py_None));
    return py::new_str(*answer);
}

}  // namespace tovalux::entry
