// The installation test's two point files between the host and the kernels of
// install.h and core/levelling.h: the nested steps kb, transformed_show and
// transformed, each under its traceback entry.
#pragma once

#include "binding/binding.h"
#include "binding/json_files.h"

namespace tovalux::calib {

// The verdict of the test on the table file and the line file as json.load gave
// them: while the module read both files and they hold points, the bed line, the
// levelling and the windows run on doubles (numpy's polyfit and trigonometry).
// Otherwise numpy's arrays of the files and their columns are numpy's own; numeric
// columns that float64 holds exactly are levelled and counted on doubles, any
// other (texts, objects, complex or extended-precision numbers) take numpy's own
// fit and levelling and the host's comparisons.
py::PyRef installation_verdict(const py::PointListFile& table, const py::PointListFile& line);

}  // namespace tovalux::calib
