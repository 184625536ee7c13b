// The shared point data between host objects and the kernels' PointLists: host
// point lists and arrays in (with numpy's errors where numpy would convert them),
// and points, columns and arrays out. Kernels never include this.
#pragma once

#include "binding/binding.h"
#include "binding/item_readers.h"
#include "core/json_scan.h"
#include "core/levelling.h"
#include "core/lines.h"
#include "core/points.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

namespace tovalux::py {

// ---- point data in -----------------------------------------------------------

// The rows of np.array(cloud), for an analysis that then selects the columns in
// `columns`, in that order (a[:, 0], a[:, 2], ...). Fails as numpy fails:
// ValueError for points of different lengths, IndexError "too many indices for
// array: array is 1-dimensional, but 2 were indexed" for an empty list (shape
// (0,)) unless `empty_ok`, IndexError "index 2 is out of bounds for axis 1 with
// size 2" for points that are too short; non-numeric entries raise TypeError.
// Columns beyond 2 are ignored; a missing y column reads as 0 when 1 is not in
// `columns`. Plain lists of lists of floats and ints are read without numpy.
PointList point_array(PyObject* cloud, std::initializer_list<int> columns = {0, 1, 2}, bool empty_ok = false,
                      int line = __builtin_LINE());

// The points of a non-empty list or tuple of equally long lists or tuples of plain
// numbers (ints as numpy stores them), read without numpy, for an analysis that
// selects `columns` (IndexError as in point_array for too short points); nothing
// for any other cloud, which then takes numpy's reading. `ints`, when given, tells
// whether every entry was an int: numpy then makes an array of its default int.
std::optional<PointList> plain_point_list(PyObject* cloud, std::initializer_list<int> columns, bool* ints = nullptr,
                                          int line = __builtin_LINE());

// point_array for an analysis that computes on the host's values where numpy's
// array of the cloud holds texts or objects: nothing for such a cloud (after
// numpy's shape errors, which are raised as in point_array).
std::optional<PointList> number_point_array(PyObject* cloud, std::initializer_list<int> columns,
                                            int line = __builtin_LINE());

// The rows of a non-empty list or tuple of equally long lists or tuples, at least
// `min_width` long, of floats and ints that numpy stores as float64 or int64 (their
// doubles as numpy converts them), read without numpy; nothing for any other
// cloud, whose conversion is then numpy's own.
std::optional<PointList> plain_point_rows(PyObject* cloud, std::size_t min_width);

// A point's entries taken one by one (p[0], p[1], p[2]) with float(p[j]) of each
// entry, as the offset correction's temp-file readers take them: numeric strings
// (blanks around them allowed), booleans and anything with __float__ too;
// ValueError or TypeError for the rest. Further entries are ignored, a short point
// raises the host's IndexError.
PointList point_entries_float(PyObject* cloud, int line = __builtin_LINE());

// The values of a numpy array of native float64 (the ndarray type itself, any
// strides): a 1-D array whole (`column` < 0), or one column of a 2-D array that
// has it. Nothing for any other object, which then takes the host's arithmetic.
std::optional<std::vector<double>> float64_values(PyObject* array, int column = -1);
// The same values read in place, valid while `array` lives.
std::optional<DoubleColumn> float64_column(PyObject* array, int column = -1);

// np.array(values) as numpy's C interface makes it (an array is taken as it is,
// not copied): numpy's errors for values it makes no array of.
PyRef as_array(PyObject* values, int line = __builtin_LINE());

// How numpy computes on the values of an array whose values the kernels may take as
// doubles: float64 (either byte order) in the kernels' own arithmetic, ints and
// bools in numpy's integer arithmetic of `ints` (which the kernel checks, e.g.
// int_fit_exact, before it takes them). number_list and point_array read them.
struct ArrayArithmetic {
    bool doubles;
    IntWidths ints;
};
// Nothing for an array of another kind or dimension, or any other object.
std::optional<ArrayArithmetic> array_arithmetic(PyObject* array, int ndim);
// The widths numpy computes in on a list of host ints: its default int.
IntWidths default_int_widths();

// Whether `values` is a list or tuple of floats and ints that numpy stores as
// float64 or int64 (plain_number with kAnyInt64); their doubles in `out` if so.
// `ints`, when given, tells whether they were all ints (numpy's default int, not
// float64).
bool plain_numbers(PyObject* values, std::vector<double>& out, bool* ints = nullptr);

// A 1-D sequence of numbers (list, tuple, array) as doubles, float() of each.
std::vector<double> number_list(PyObject* values, int line = __builtin_LINE());

// p[i] as the host indexes it, held: a point's entry, a cloud's record, a line's
// width, of a list, tuple, array or anything with __getitem__ (a mapping takes `i`
// as an int key). Lists and tuples are read in place, with the host's IndexError
// past the end; a negative `i` counts from the end as the host's does.
PyRef point_entry(PyObject* point, Py_ssize_t i, int line = __builtin_LINE());

// record[key] of a record (a point written as a dict, {"x": ..., "y": ..., "z":
// ...}), held, as the host's indexing reads it: the key's hash and __eq__ run, a
// missing key raises the host's KeyError, any mapping or object with
// __getitem__ answers for itself.
PyRef record_field(PyObject* record, const char* key, int line = __builtin_LINE());

// a[:, index] of a host array (or anything that takes that key), as the host
// indexes it: numpy's own IndexError for a 1-D array or a column out of range.
PyRef column(PyObject* array, Py_ssize_t index, int line = __builtin_LINE());

// a[start:stop, index] of a host array (a[50:-50, 0]), as the host indexes it.
PyRef rows_column(PyObject* array, Py_ssize_t start, Py_ssize_t stop, Py_ssize_t index, int line = __builtin_LINE());

// The rows of np.array(cloud) where numpy holds them as numbers that the kernels
// compute with as numpy does on any machine: float64, or integers (every entry an
// int) of at most 2**29 in magnitude, whose differences numpy's integer arithmetic
// of 32 bits or more takes exactly. `dtype` is numpy's type number of the array
// (float64, numpy's default integer for a list of ints, an integer array's own).
// Rows hold three entries or more, further ones dropped. Nothing for any other
// cloud (an empty one, ragged or short rows, other shapes, texts, objects, bools,
// other number types), which the analysis then takes through numpy itself. Exact
// lists and tuples are read in place, arrays as plain_array (float64, or int64
// within the bound); no host code runs.
struct ExactRows {
    PointList points;
    int dtype = 0;
};
std::optional<ExactRows> exact_rows(PyObject* cloud);
// The rows of points the module read (core/json_scan.h), by the same rule.
std::optional<ExactRows> exact_rows(const JsonPoints& points);

// The element-wise working unit of a host point list, [p[0] / 1000, p[1] / 1000,
// p[2] / 1000] for every point in order, read as the host's for loop reads the
// list; further entries are dropped. Floats and ints up to 2**53 (plain_number)
// go to the kernel's conversion, whose division is the host's; any other
// coordinate is divided by the host, and its quotient (a numpy scalar keeps its
// type and precision) is kept beside its double (float() of it), or, for an
// analysis that computes with the quotients themselves once any point is not plain
// (HostQuotients::Kept), beside its value where it is a float (numpy's float64
// among them) and a NaN otherwise: a complex or other non-real quotient is then no
// error.
class MillimetrePoints {
public:
    PointList raw;            // the plain coordinates, raw unit
    PointList mm;             // every coordinate in millimetres
    std::vector<PyRef> host;  // empty, or three per point: the host's quotient where it divided
    // Rows of a numpy array of numbers, read without the host: every quotient a
    // numpy float64 of the value in `mm`.
    bool numpy_rows = false;

    std::size_t size() const { return mm.size(); }
    // Whether every coordinate was a host float or int (the quotients host floats).
    bool plain() const { return host.empty() && !numpy_rows; }
    // Whether the host divided every coordinate and each quotient is a numpy float64
    // (points in float64 or int arrays): the doubles are then exact, and the
    // analysis's values are numpy float64 scalars.
    bool numpy_float64() const;
    // Coordinate `axis` of point `point` as the host holds it.
    PyRef object(std::size_t point, int axis) const;
};
enum class HostQuotients { Doubles, Kept };
MillimetrePoints millimetre_points(PyObject* point_list, HostQuotients quotients = HostQuotients::Doubles,
                                   int line = __builtin_LINE());

// How the host computes with a plain number (see plain_number): numpy's float64
// scalars with numpy's arithmetic, host floats and ints with the host's.
inline ScalarKind scalar_kind(PyObject* plain) {
    return PyFloat_CheckExact(plain) || PyLong_CheckExact(plain) ? ScalarKind::Host : ScalarKind::NumpyFloat64;
}

// Whether the first `count` entries of a list or tuple that has at least that
// many are plain numbers (plain_number with `int_limit` and `float64`); their
// doubles in out[0..count) if so. No host code runs.
bool plain_leading_numbers(PyObject* values, double* out, std::size_t count, long long int_limit,
                           Float64Scalars float64 = Float64Scalars::Host);

// Whether `point` is a list or tuple whose first three entries are plain numbers
// (plain_number up to 2**53, numpy's float64 scalars as the host computes with
// them); its doubles in `out` if so. No host code runs.
// Written out for the three entries, not through read_leading: it reads every point
// of the longest lists, where the composed loop measured slower.
inline bool plain_point(PyObject* point, Point& out) {
    if (!(PyList_CheckExact(point) || PyTuple_CheckExact(point)) || Py_SIZE(point) < 3) return false;
    PyObject** entries = PySequence_Fast_ITEMS(point);
    return plain_number(entries[0], out.x, kExactInt, Float64Scalars::Host) &&
           plain_number(entries[1], out.y, kExactInt, Float64Scalars::Host) &&
           plain_number(entries[2], out.z, kExactInt, Float64Scalars::Host);
}

// ---- point data out ----------------------------------------------------------

// [xs, ys, zs] of host floats of map(point) for every point of a list or tuple of
// plain points (plain_point), made in one pass. Nothing for anything else or for
// no points; no host code has run then.
template <class Map>
PyRef mapped_xyz_column_lists(PyObject* points, Map&& map) {
    if (!PyList_CheckExact(points) && !PyTuple_CheckExact(points)) return {};
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(points);
    if (n == 0) return {};
    PyObject** items = PySequence_Fast_ITEMS(points);
    PyRef xs = check(PyList_New(n)), ys = check(PyList_New(n)), zs = check(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Point point;
        if (!plain_point(items[i], point)) return {};
        const Point mapped = map(point);
        PyList_SET_ITEM(xs.get(), i, new_float(mapped.x).release());
        PyList_SET_ITEM(ys.get(), i, new_float(mapped.y).release());
        PyList_SET_ITEM(zs.get(), i, new_float(mapped.z).release());
    }
    return new_list({xs, ys, zs});
}

// Host floats of a run of values, where a value equal in every bit to the one
// before it is the same float again: a float is immutable, so the host may hand
// out any float of that value, and a column of a point file often repeats
// (a profile's y), which then costs no new float.
class FloatRun {
public:
    // A new reference to a float of `v`.
    PyObject* make(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        if (last_ && bits == bits_) return PyRef::borrow(last_).release();
        PyObject* f = check(PyFloat_FromDouble(v)).release();
        bits_ = bits;
        last_ = f;  // held by the list it goes into
        return f;
    }

private:
    PyObject* last_ = nullptr;
    std::uint64_t bits_ = 0;
};

PyRef float_list(const std::vector<double>& values);     // [v, ...] of host floats
PyRef xyz_column_lists(const XyzColumns& columns);       // [xs, ys, zs]
PyRef float64_array(const std::vector<double>& values);  // 1-D float64 array
// A new 1-D float64 array of `n` values, which the caller writes through `data`.
PyRef new_float64_array(std::size_t n, double*& data);
// An N x 3 float64 array of the points, or the empty array `empty` describes.
PyRef point_xyz_array(const PointList& points, EmptyPointArray empty);

// A numpy scalar of type number `dtype` (an ExactRows dtype) holding `v`, as
// indexing such an array gives it.
PyRef np_scalar(double v, int dtype);

// A (k, b) pair as numpy float64 scalars in a tuple, as the fits return it.
PyRef line_kb_tuple(const LineKb& line);
// A fitted line as the fits hand it back: numpy's warnings of its computation
// (a zero denominator, an overflow), then the (k, b) tuple.
PyRef line_fit_tuple(const LineFit& fit, int line = __builtin_LINE());

}  // namespace tovalux::py
