// Host face of select_line: the caller's 32 widths in, the chosen key out.
#include "binding/binding.h"
#include "flow/select_line.h"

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
    if (auto value = py::plain_number(width, py::kAnyInt64)) return *value;
    py::check(PyNumber_Subtract(width, target));
    return py::as_double(width);
}

}  // namespace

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
