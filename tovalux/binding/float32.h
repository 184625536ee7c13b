// numpy's float32 as the host converts to it. Kernels never include this.
#pragma once

#include "binding/binding.h"

#include <initializer_list>

namespace tovalux::py {

// np.array([v, ...], dtype=np.float32) of host values, through the module's `np`:
// numpy's own conversion of each value (numbers by their value, numeric texts
// parsed, None as nan, 0-d arrays by their element), with its errors (a complex,
// a 1-element array, a text that is no number) and its warnings ("overflow
// encountered in cast").
PyRef float32_array(std::initializer_list<PyObject*> values, int line = __builtin_LINE());

}  // namespace tovalux::py
