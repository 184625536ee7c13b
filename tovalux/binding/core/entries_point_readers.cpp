// Host face of the point text readers: open_point_xyz, readPoints, readPointsPly
// and readXYZ. The file is read with the host's open; the kernels parse it.
#include "binding/binding.h"
#include "binding/point_data.h"
#include "binding/text_files.h"
#include "core/text_readers.h"

#include <optional>
#include <string_view>

namespace tovalux::entry {

using py::PyRef;

namespace {

// The host's float() of a field the kernel's reader leaves to it, raising the
// host's own ValueError.
FieldParser host_float() {
    return FieldParser([](std::string_view field) { return py::float_of_text(field); });
}

}  // namespace

// with open(path, "r") as f: lines = f.read().split("\n") ...: parsed in the block.
PyRef open_point_xyz(EntryArgs args) {
    XyzColumns columns = py::with_open(args[0], __LINE__, [](PyObject* file) {
        return read_xyz_columns(py::HostText(file, py::TextRead::whole), host_float());
    });
    return py::xyz_column_lists(columns);
}

// open(path, "r").readlines(): the file is not closed here; it goes with its last
// reference as the call ends.
PyRef readPoints(EntryArgs args) {
    PyRef file = py::open_text(args[0]);
    return py::point_list(read_xyz_lines(py::HostText(file.get(), py::TextRead::lines), 0, host_float()));
}

PyRef readPointsPly(EntryArgs args) {
    constexpr std::size_t kPlyHeaderLines = 7;
    PyRef file = py::open_text(args[0]);
    return py::point_list(
        read_xyz_lines(py::HostText(file.get(), py::TextRead::lines), kPlyHeaderLines, host_float()));
}

// with open(path, "r") as f: for line in f: ...: the host's file is parsed a line at a
// time as its iteration decodes it, so an error in an early line comes before a
// decoding error further on.
PyRef readXYZ(EntryArgs args) {
    PointList points = py::with_open(args[0], __LINE__, [](PyObject* file) {
        if (std::optional<py::FileBytes> own = py::own_file_text(file)) return read_xyz_csv(own->view(), host_float());
        PointList read;
        py::Iteration lines(file);
        while (PyRef line = lines.next()) {
            PointList one = read_xyz_csv(py::str_view(line.get()), host_float());
            read.insert(read.end(), one.begin(), one.end());
        }
        return read;
    });
    return py::point_xyz_array(filter_nonzero_z(points), EmptyPointArray::Flat);
}

}  // namespace tovalux::entry
