// Host face of the point text readers: open_point_xyz, readPoints, readPointsPly
// and readXYZ. The file is read with the host's open; the kernels parse it.
#include "binding/binding.h"
#include "binding/point_data.h"
#include "core/text_readers.h"

#include <string_view>

namespace tovalux::entry {

using py::PyRef;

namespace {

// The host's float() of a field the kernel's reader leaves to it, raising the
// host's own ValueError.
FieldParser host_float() {
    return FieldParser([](std::string_view field) { return py::float_of_text(field); });
}

// The file's text as the host's open reads it (py::read_text), kept as the host's
// str: the kernels read its UTF-8 in place, without a copy of the whole text.
class HostText {
public:
    HostText(PyObject* path, int line = __builtin_LINE()) {
        str_ = py::with_open(
            path, line, [line](PyObject* file) { return py::check(PyObject_CallMethod(file, "read", nullptr), line); });
        if (!PyUnicode_Check(str_.get())) {
            PyErr_Format(PyExc_TypeError, "expected str, got %.200s", Py_TYPE(str_.get())->tp_name);
            throw py::HostError{line};
        }
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(str_.get(), &size);
        if (!utf8) throw py::HostError{line};
        text_ = std::string_view(utf8, static_cast<std::size_t>(size));
    }
    operator std::string_view() const { return text_; }

private:
    PyRef str_;
    std::string_view text_;
};

}  // namespace

PyRef open_point_xyz(EntryArgs args) {
    const HostText text(args[0]);
    return py::xyz_column_lists(read_xyz_columns(text, host_float()));
}

PyRef readPoints(EntryArgs args) {
    const HostText text(args[0]);
    return py::point_list(read_xyz_lines(text, 0, host_float()));
}

PyRef readPointsPly(EntryArgs args) {
    constexpr std::size_t kPlyHeaderLines = 7;
    const HostText text(args[0]);
    return py::point_list(read_xyz_lines(text, kPlyHeaderLines, host_float()));
}

PyRef readXYZ(EntryArgs args) {
    const HostText text(args[0]);
    PointList points = read_xyz_csv(text, host_float());
    return py::point_xyz_array(filter_nonzero_z(points), EmptyPointArray::Flat);
}

}  // namespace tovalux::entry
