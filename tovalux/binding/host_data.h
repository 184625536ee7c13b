// Host-side conversions of the shared point data and line results, for the entry
// files of every analysis: host point lists and arrays into PointLists, the
// profiles of keyed scan files, numpy's floating-point warnings, numpy's polyfit
// for the bed line, and the calls of the shared line helpers through the module
// namespace. Kernels never include this.
#pragma once

#include "binding/binding.h"
#include "core/levelling.h"
#include "core/lines.h"
#include "core/points.h"

#include <initializer_list>
#include <optional>
#include <string_view>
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

// point_array for an analysis that computes on the host's values where numpy's
// array of the cloud holds texts or objects: nothing for such a cloud (after
// numpy's shape errors, which are raised as in point_array).
std::optional<PointList> number_point_array(PyObject* cloud, std::initializer_list<int> columns,
                                            int line = __builtin_LINE());

// A point's entries taken one by one (p[0], p[1], p[2]), each a real number (int,
// float, numpy scalar; TypeError otherwise). Further entries are ignored, a short
// point raises the host's IndexError.
PointList point_entries(PyObject* cloud, int line = __builtin_LINE());
// The same with float(p[j]) of each entry, as the offset correction's temp-file
// readers take them: numeric strings (blanks around them allowed), booleans and
// anything with __float__ too; ValueError or TypeError for the rest.
PointList point_entries_float(PyObject* cloud, int line = __builtin_LINE());

// The values of a numpy array of native float64 (the ndarray type itself, any
// strides): a 1-D array whole (`column` < 0), or one column of a 2-D array that
// has it. Nothing for any other object, which then takes the host's arithmetic.
std::optional<std::vector<double>> float64_values(PyObject* array, int column = -1);

// Whether `values` is a list or tuple of floats and ints that numpy stores as
// float64 or int64 (plain_number with kAnyInt64); their doubles in `out` if so.
bool plain_numbers(PyObject* values, std::vector<double>& out);

// A 1-D sequence of numbers (list, tuple, array) as doubles, float() of each.
std::vector<double> number_list(PyObject* values, int line = __builtin_LINE());

// p[i] of a point, with the host's IndexError for a short list or tuple.
PyRef point_entry(PyObject* point, Py_ssize_t i, int line = __builtin_LINE());

// The element-wise working unit of a host point list, [p[0] / 1000, p[1] / 1000,
// p[2] / 1000] for every point in order, read as the host's for loop reads the
// list; further entries are dropped. Floats and ints up to 2**53 (plain_number)
// go to the kernel's conversion, whose division is the host's; any other
// coordinate is divided by the host, and its quotient (a numpy scalar keeps its
// type and precision) is kept beside its double.
class MillimetrePoints {
public:
    PointList raw;            // the plain coordinates, raw unit
    PointList mm;             // every coordinate in millimetres
    std::vector<PyRef> host;  // empty, or three per point: the host's quotient where it divided

    std::size_t size() const { return mm.size(); }
    bool plain() const { return host.empty(); }
    // Coordinate `axis` of point `point` as the host holds it.
    PyRef object(std::size_t point, int axis) const;
};
MillimetrePoints millimetre_points(PyObject* point_list, int line = __builtin_LINE());

// ---- point data out ----------------------------------------------------------

PyRef float_list(const std::vector<double>& values);     // [v, ...] of host floats
PyRef point_list(const PointList& points);               // [[x, y, z], ...] of host floats
PyRef xyz_column_lists(const XyzColumns& columns);       // [xs, ys, zs]
PyRef float64_array(const std::vector<double>& values);  // 1-D float64 array
// An N x 3 float64 array of the points, or the empty array `empty` describes.
PyRef point_xyz_array(const PointList& points, EmptyPointArray empty);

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

// The table and the scan profile of one index, for the analyses that skip an
// index whose key is missing or null on either side (table side first) or whose
// profile on either side is an empty list; nothing when skipped.
struct ProfilePair {
    PyRef table, scan;
};
std::optional<ProfilePair> usable_profile_pair(PyObject* table_file, PyObject* scan_file, std::size_t index,
                                               int line = __builtin_LINE());

// ---- line results ------------------------------------------------------------

// Issues numpy's RuntimeWarnings for floating-point events, honouring np.seterr
// ('ignore', 'warn', 'raise' -> FloatingPointError).
void issue_fp_warnings(const std::vector<FpWarning>& warnings, int line = __builtin_LINE());
// The same for one ufunc over arrays ("invalid value encountered in divide"), the
// events in the order numpy reports them.
void issue_array_fp_warnings(const std::vector<FpWarning::Kind>& kinds, const char* ufunc, int line = __builtin_LINE());

// np.polyfit(xs, zs, 1): (coefficients[0], coefficients[1]). polyfit's own steps
// run in C++ (core/levelling.h: polyfit_line_system), its least-squares solve is
// the host's np.linalg.lstsq; numpy's warnings (the array operations', RankWarning)
// and errors are polyfit's. Use as the fitter of bed_line_fit.
LineKb polyfit_line(const std::vector<double>& xs, const std::vector<double>& zs);

// bed_line_fit(profile) with numpy's polyfit.
LineKb bed_line_fit(const PointList& profile);

// A (k, b) pair as numpy float64 scalars in a tuple, as the fits return it.
PyRef line_kb_tuple(const LineKb& line);

// ---- the shared line helpers, called through the module namespace ------------
//
// While the module-level name is bound to the module's own function these run the
// kernel under the callee's traceback entry; otherwise they call what the host
// bound there with host values and read its result back.

// linear_fit(xs, zs) with xs and zs passed as lists of floats.
LineKb call_linear_fit(const std::vector<double>& xs, const std::vector<double>& ys, int line = __builtin_LINE());
// first_layer_detect_linear_fit(a) with a passed as an N x 3 float64 array.
LineKb call_first_layer_detect_linear_fit(const PointList& points, int line = __builtin_LINE());
// euclidean_distance(k, h, [x, y]).
double call_euclidean_distance(double k, double h, double x, double y, int line = __builtin_LINE());
// euclidean_distance_jiasu(k, h, a) with a passed as an N x 2 float64 array.
std::vector<double> call_euclidean_distance_jiasu(double k, double h, const std::vector<double>& xs,
                                                  const std::vector<double>& ys, int line = __builtin_LINE());
// straight_line_equation_for_y(k, b, x) for one x, and for a float64 array of x.
double call_straight_line_equation_for_y(double k, double b, double x, int line = __builtin_LINE());
std::vector<double> call_straight_line_equation_for_y(double k, double b, const std::vector<double>& xs,
                                                      int line = __builtin_LINE());

}  // namespace tovalux::py
