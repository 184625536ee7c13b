// Host face of the factory installation test: the two point files in, the verdict
// out. Conversions and calls only; the windows and the verdict are in install.h,
// the bed line and the levelling in core.
#include "binding/binding.h"
#include "binding/host_data.h"
#include "binding/numpy_math.h"
#include "calib/install.h"

namespace tovalux::entry {

py::PyRef ai_laser_install_factory(EntryArgs args) {
    py::PyRef table_points = py::json_load(args[0]);
    py::PyRef line_points = py::json_load(args[1]);
    struct Scans {
        PointList line;
        LineKb bed;
    };
    const Scans kb = py::nested("tovalux.ai_laser_install_factory.kb", [&] {
        PointList table = py::point_array(table_points.get());
        PointList line = py::point_array(line_points.get());
        return Scans{std::move(line), py::bed_line_fit(table)};
    });
    const calib::WindowCounts counts = py::nested("tovalux.ai_laser_install_factory.transformed_show", [&] {
        const LevelledColumns levelled = py::nested("tovalux.ai_laser_install_factory.transformed", [&] {
            py::HostNumpyMath math;
            return transformed(x_column(kb.line), z_column(kb.line), kb.bed.k, kb.bed.b, math);
        });
        return calib::count_windows(levelled);
    });
    return py::new_int(calib::install_verdict(counts));
}

}  // namespace tovalux::entry
