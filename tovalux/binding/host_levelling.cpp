/*
 * Levels host columns by a line with numpy's own calls: the angle of slope k gives a rotation
 * matrix, the points are shifted by b and multiplied by that matrix, and the product's two columns
 * are returned.
 */
#include "binding/host_levelling.h"

#include "binding/point_data.h"

namespace tovalux::py {

HostLevelled host_transformed(PyObject* xs, PyObject* zs, PyObject* k, PyObject* b, int line) {
    PyRef theta = np_call("arctan", {k}, line);
    PyRef cos_1 = np_call("cos", {theta.get()}, line);
    PyRef sin_1 = np_call("sin", {theta.get()}, line);
    PyRef minus_sin = check(PyNumber_Negative(sin_1.get()), line);
    // Sine and cosine are called again for the second row rather than reused, so numpy runs each
    // listed step in turn.
    PyRef sin_2 = np_call("sin", {theta.get()}, line);
    PyRef cos_2 = np_call("cos", {theta.get()}, line);
    PyRef rows = new_list({new_list({cos_1, minus_sin}), new_list({sin_2, cos_2})});
    PyRef rotation = np_call("array", {rows.get()}, line);
    PyRef zero = new_int(0);
    PyRef minus_b = check(PyNumber_Negative(b), line);
    PyRef shift = new_list({zero, minus_b});
    PyRef translation = np_call("array", {shift.get()}, line);
    PyRef columns = new_tuple({xs, zs});
    PyRef points = np_call("column_stack", {columns.get()}, line);
    // The row [0, -b] broadcasts over every point, lowering each z by b.
    PyRef translated = check(PyNumber_Add(points.get(), translation.get()), line);
    PyRef product = np_call("dot", {translated.get(), rotation.get()}, line);
    return {column(product.get(), 0, line), column(product.get(), 1, line)};
}

}  // namespace tovalux::py
