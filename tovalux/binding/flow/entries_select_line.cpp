// Host face of select_line: the caller's 32 widths in, the chosen key out.
#include "binding/binding.h"
#include "binding/choose.h"
#include "binding/host_number.h"
#include "binding/point_data.h"
#include "flow/select_line.h"

#include <limits>
#include <vector>

namespace tovalux::entry {

py::PyRef select_line(EntryArgs args) {
    // Every width is fetched before any is compared, so a short list fails with
    // the host's IndexError first.
    py::PyRef items[flow::kSelectLineCount];
    double widths[flow::kSelectLineCount];
    bool plain = true;
    for (std::size_t n = 0; n < flow::kSelectLineCount; ++n) {
        PyObject* line = n < flow::kSelectLinePerList ? args[0] : args[1];
        items[n] = py::point_entry(line, static_cast<Py_ssize_t>(n % flow::kSelectLinePerList));
        if (plain) plain = py::plain_number(items[n].get(), widths[n], py::kAnyInt64);
    }
    // No width at a finite distance leaves no key: float(None) fails as the host
    // fails it.
    return py::choose(
        plain,
        [&] {
            const std::optional<std::string> key = flow::select_line(widths);
            if (!key) py::float_of(Py_None);
            return py::new_str(*key);
        },
        [&] {
            std::vector<py::HostNumber> host(std::begin(items), std::end(items));
            const std::optional<std::size_t> chosen = flow::closest_width(
                host.data(), py::HostNumber(flow::kSelectLineTarget),
                py::HostNumber(std::numeric_limits<double>::infinity()), [](const py::HostNumber& v) { return abs(v); });
            if (!chosen) py::float_of(Py_None);
            return py::new_str(flow::select_line_key(*chosen));
        });
}

}  // namespace tovalux::entry
