// Host face of select_line: the caller's 32 widths in, the chosen key out.
#include "binding/binding.h"
#include "binding/host_number.h"
#include "flow/select_line.h"

#include <limits>

namespace tovalux::entry {

namespace {

// line[index] as the host indexes it (lists, tuples, arrays, mappings alike).
py::PyRef item_at(PyObject* line, std::size_t index) {
    if (PyList_CheckExact(line) && static_cast<Py_ssize_t>(index) < PyList_GET_SIZE(line))
        return py::PyRef::borrow(PyList_GET_ITEM(line, static_cast<Py_ssize_t>(index)));
    py::PyRef key = py::new_int(static_cast<long long>(index));
    return py::check(PyObject_GetItem(line, key.get()));
}

}  // namespace

py::PyRef select_line(EntryArgs args) {
    // Every width is fetched before any is compared, so a short list fails with
    // the host's IndexError first.
    py::PyRef items[flow::kSelectLineCount];
    double widths[flow::kSelectLineCount];
    bool plain = true;
    for (std::size_t n = 0; n < flow::kSelectLineCount; ++n) {
        PyObject* line = n < flow::kSelectLinePerList ? args[0] : args[1];
        items[n] = item_at(line, n % flow::kSelectLinePerList);
        if (plain) plain = py::plain_number(items[n].get(), widths[n], py::kAnyInt64);
    }
    std::optional<std::size_t> chosen;
    if (plain) {
        chosen = flow::closest_width(widths, flow::kSelectLineTarget, std::numeric_limits<double>::infinity(),
                                     [](double v) { return std::fabs(v); });
    } else {
        std::vector<py::HostNumber> host;
        host.reserve(flow::kSelectLineCount);
        for (const py::PyRef& item : items) host.push_back(py::HostNumber(item));
        chosen = flow::closest_width(host.data(), py::HostNumber(flow::kSelectLineTarget),
                                     py::HostNumber(std::numeric_limits<double>::infinity()),
                                     [](const py::HostNumber& v) { return abs(v); });
    }
    // No width at a finite distance leaves no key; reading None as a number fails
    // as the host fails it.
    if (!chosen) py::check(PyNumber_Float(Py_None));
    return py::new_str(flow::select_line_key(*chosen));
}

}  // namespace tovalux::entry
