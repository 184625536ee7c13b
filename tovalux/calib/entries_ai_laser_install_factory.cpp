// Host face of the factory installation test: the two point files in, the verdict
// out. Conversions and calls only; the windows and the verdict are in install.h,
// the bed line and the levelling in core.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/json_files.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/numpy_numerics.h"
#include "binding/point_data.h"
#include "calib/install.h"

namespace tovalux::entry {

namespace {

// np.array of a point file's list: read in place where the module read the file;
// an empty list goes to numpy for its error.
PointList file_points(const py::PointListFile& file) {
    if (file.fast() && !file.fast()->empty()) return file.fast()->points();
    const py::PyRef points = file.host();
    return py::point_array(points.get());
}

}  // namespace

py::PyRef ai_laser_install_factory(EntryArgs args) {
    const py::PointListFile table_points = py::load_point_list(args[0]);
    const py::PointListFile line_points = py::load_point_list(args[1]);
    struct Scans {
        PointList line;
        LineKb bed;
    };
    const Scans kb = py::nested("tovalux.ai_laser_install_factory.kb", [&] {
        PointList table = file_points(table_points);
        PointList line = file_points(line_points);
        return Scans{std::move(line), py::bed_line_fit(table)};
    });
    const calib::WindowCounts counts = py::nested("tovalux.ai_laser_install_factory.transformed_show", [&] {
        const LevelledColumns levelled = py::nested("tovalux.ai_laser_install_factory.transformed", [&] {
            py::NumpyNumerics math;
            LevelledColumns columns = transformed(x_column(kb.line), z_column(kb.line), kb.bed.k, kb.bed.b, math);
            py::issue_fp_warnings(columns.warnings);
            return columns;
        });
        return calib::count_windows(levelled);
    });
    return py::new_int(calib::install_verdict(counts));
}

}  // namespace tovalux::entry
