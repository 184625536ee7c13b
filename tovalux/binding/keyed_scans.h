// The profiles of a keyed scan file as json.load gives it (a host object), for the
// analyses whose files the host read. Kernels never include this.
#pragma once

#include "binding/binding.h"
#include "core/points.h"

#include <string_view>

namespace tovalux::py {

// ---- keyed scan files --------------------------------------------------------
//
// A parsed keyed scan file is json.load's result: an object whose keys are a
// prefix and a profile index ("table12", "scan12"). Profiles are found by
// building their keys (profile_key in core/points.h); the order of the keys in
// the file means nothing.

// len(obj.keys()): the number of keys, of whatever form. AttributeError for a
// file whose top level is no object.
std::size_t key_count(PyObject* scan_file, int line = __builtin_LINE());
// obj.get(prefix + str(index)): None for a missing key and for a JSON null.
// AttributeError for a file whose top level is no object.
PyRef profile_get(PyObject* scan_file, std::string_view prefix, std::size_t index, int line = __builtin_LINE());

}  // namespace tovalux::py
