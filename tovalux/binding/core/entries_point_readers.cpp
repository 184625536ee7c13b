// Host face of the point text readers: open_point_xyz, readPoints, readPointsPly
// and readXYZ. The file is read with the host's open; the kernels parse it.
#include "binding/binding.h"
#include "binding/point_text_out.h"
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

// with open(path, "r") as f: lines = f.read().split("\n") ...: the lists are built in
// the block.
PyRef open_point_xyz(EntryArgs args) {
    return py::with_open(args[0], __LINE__, [](PyObject* file) {
        py::HostText text(file, py::TextRead::whole);
        py::ColumnListsOut columns(text);
        read_xyz_columns(text, host_float(), columns);
        return columns.lists();
    });
}

// open(path, "r").readlines(): the file is not closed here; it goes with its last
// reference as the call ends.
PyRef readPoints(EntryArgs args) {
    PyRef file = py::open_text(args[0]);
    py::HostText text(file.get(), py::TextRead::lines);
    py::PointListsOut points(text);
    read_xyz_lines(text, 0, host_float(), points);
    return points.list();
}

PyRef readPointsPly(EntryArgs args) {
    constexpr std::size_t kPlyHeaderLines = 7;
    PyRef file = py::open_text(args[0]);
    py::HostText text(file.get(), py::TextRead::lines);
    py::PointListsOut points(text);
    read_xyz_lines(text, kPlyHeaderLines, host_float(), points);
    return points.list();
}

// with open(path, "r") as f: for line in f: ...: the host's file is parsed a line at a
// time as its iteration decodes it, so an error in an early line comes before a
// decoding error further on.
PyRef readXYZ(EntryArgs args) {
    py::ReadingsArrayOut points(EmptyPointArray::Flat);
    py::with_open(args[0], __LINE__, [&](PyObject* file) {
        if (std::optional<py::FileBytes> own = py::own_file_text(file)) {
            points.reserve(own->view());
            return read_xyz_csv(own->view(), host_float(), points);
        }
        py::Iteration lines(file);
        while (PyRef line = lines.next()) read_xyz_csv(py::str_view(line.get()), host_float(), points);
    });
    return points.array();
}

}  // namespace tovalux::entry
