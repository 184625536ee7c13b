// Host face of the factory installation test: the two point files in, the verdict
// out. Conversions and calls only: the files' adapter is host_install.h, the
// windows and the verdict are in install.h, the bed line and the levelling in core.
#include "binding/json_files.h"
#include "binding/calib/host_install.h"

namespace tovalux::entry {

py::PyRef ai_laser_install_factory(EntryArgs args) {
    const py::PointListFile table = py::load_point_list(args[0]);
    const py::PointListFile line = py::load_point_list(args[1]);
    return calib::installation_verdict(table, line);
}

}  // namespace tovalux::entry
