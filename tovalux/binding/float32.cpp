/*
 * Builds a float32 numpy array from host values by calling np.array on a new list of them, with
 * np.float32 as the dtype and the caller's line passed to each lookup and call.
 */
#include "binding/float32.h"

#include <vector>

namespace tovalux::py {

PyRef float32_array(std::initializer_list<PyObject*> values, int line) {
    std::vector<PyRef> items;
    items.reserve(values.size());
    for (PyObject* v : values) items.push_back(PyRef::borrow(v));
    PyRef list = new_list(std::move(items));
    // The module's np is looked up anew on every call.
    PyRef np = global("np");
    PyRef float32 = attr(np.get(), "float32", line);
    return call(attr(np.get(), "array", line).get(), {list.get(), float32.get()}, line);
}

}  // namespace tovalux::py
