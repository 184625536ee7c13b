// offsetDxDy's two temp files read as its nested readers read them, through the
// layer: json.load of each (the module's own reading while json.load is the
// host's), float() of each of the first three entries of every point, divided by
// 1000.
#pragma once

#include "binding/binding.h"
#include "core/points.h"

#include <string_view>
#include <vector>

namespace tovalux::offset {

// readTempJson: the table points in the working unit without those whose z is 0.
// IndexError for a file that holds no point, as numpy's selection of its z column.
PointList read_temp_json(PyObject* path);

// readTempJsonList: the profiles under list_str + "0", list_str + "1", ..., as many
// as the object has keys, each in the working unit.
std::vector<PointList> read_temp_json_list(PyObject* path, std::string_view list_str);

}  // namespace tovalux::offset
