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

}  // namespace

PyRef open_point_xyz(EntryArgs args) {
    const py::HostText text(args[0]);
    return py::xyz_column_lists(read_xyz_columns(text, host_float()));
}

PyRef readPoints(EntryArgs args) {
    const py::HostText text(args[0]);
    return py::point_list(read_xyz_lines(text, 0, host_float()));
}

PyRef readPointsPly(EntryArgs args) {
    constexpr std::size_t kPlyHeaderLines = 7;
    const py::HostText text(args[0]);
    return py::point_list(read_xyz_lines(text, kPlyHeaderLines, host_float()));
}

PyRef readXYZ(EntryArgs args) {
    const py::HostText text(args[0]);
    PointList points = read_xyz_csv(text, host_float());
    return py::point_xyz_array(filter_nonzero_z(points), EmptyPointArray::Flat);
}

}  // namespace tovalux::entry
