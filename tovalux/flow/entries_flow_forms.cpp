// Host face of the flow forms that measure widths themselves or take them from the
// caller: select_line, flow_detection, flow_detection_new_version and
// flow_detection_matrix. Conversions and calls only; the analyses are in the
// flow kernels.
#include "core/binding.h"
#include "flow/select_line.h"

namespace tovalux::entry {

namespace {

// obj[index] as the host indexes it (lists, tuples, arrays, mappings alike).
py::PyRef item_at(PyObject* obj, std::size_t index) {
    py::PyRef key = py::new_int(static_cast<long long>(index));
    return py::check(PyObject_GetItem(obj, key.get()));
}

// A caller's width as the double the scan compares: plain floats and ints are
// subtracted here, anything else (numpy scalars, fractions) by the host, which
// also raises its TypeError for a str or None.
double select_line_distance_of(PyObject* width, PyObject* target) {
    if (PyFloat_CheckExact(width)) return flow::select_line_distance(PyFloat_AS_DOUBLE(width));
    if (PyLong_Check(width)) {
        double value = PyLong_AsDouble(width);
        if (value == -1.0 && PyErr_Occurred()) throw py::HostError{__LINE__};
        return flow::select_line_distance(value);
    }
    py::PyRef difference = py::check(PyNumber_Subtract(width, target));
    py::PyRef distance = py::check(PyNumber_Absolute(difference.get()));
    return py::as_double(distance.get());
}

}  // namespace

py::PyRef select_line(EntryArgs args) {
    // Every width is fetched before any is compared, so a short list fails with
    // the host's IndexError first.
    py::PyRef widths[flow::kSelectLineCount];
    for (std::size_t n = 0; n < flow::kSelectLineCount; ++n) {
        PyObject* line = n < flow::kSelectLinePerList ? args[0] : args[1];
        widths[n] = item_at(line, n % flow::kSelectLinePerList);
    }
    py::PyRef target = py::new_float(flow::kSelectLineTarget);
    double distances[flow::kSelectLineCount];
    for (std::size_t n = 0; n < flow::kSelectLineCount; ++n)
        distances[n] = select_line_distance_of(widths[n].get(), target.get());
    auto chosen = flow::select_line_closest(distances, flow::kSelectLineCount);
    // No width at a finite distance leaves no key; reading None as a number fails
    // as the host fails it.
    if (!chosen) py::check(PyNumber_Float(Py_None));
    return py::new_str(flow::select_line_answer(*chosen));
}

}  // namespace tovalux::entry
