/*
 * Builds the point text readers' host results batch by batch as the readers hand points over.
 * ListItems collects new references in reused storage and hands them all to one host list at the
 * end. PointListsOut makes an [x, y, z] list per point, ColumnListsOut three column lists, and
 * ReadingsArrayOut an N x 3 array of only the points with a reading. One FloatRun per axis lets
 * repeated coordinates share a float, and capacities are guessed from the text length.
 */
#include "binding/point_text_out.h"

namespace tovalux::py {

// Releases items still held, such as when list() was never reached because an error was thrown.
ListItems::~ListItems() {
    for (PyObject* item : items_) Py_DECREF(item);
}

PyRef ListItems::list() {
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(items_.size())));
    for (std::size_t i = 0; i < items_.size(); ++i) PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), items_[i]);
    // PyList_SET_ITEM took over every reference, so the vector is cleared to keep the destructor
    // from releasing them a second time.
    items_.clear();
    return list;
}

namespace {

// Lines of a point text about as long as the scanner writes them: a guess of the
// points of `text`, which spares most of the growing without a pass over the text.
std::size_t line_guess(std::string_view text) { return text.size() / 16 + 1; }

}  // namespace

PointListsOut::PointListsOut(std::string_view text) { points_.reserve(line_guess(text)); }

void PointListsOut::add(const Point* points, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        PyRef point = check(PyList_New(3));
        // Each axis has its own run, so an x equal to the previous point's x reuses that float,
        // even if y differs.
        PyList_SET_ITEM(point.get(), 0, xs_.make(points[i].x));
        PyList_SET_ITEM(point.get(), 1, ys_.make(points[i].y));
        PyList_SET_ITEM(point.get(), 2, zs_.make(points[i].z));
        points_.push(std::move(point));
    }
}

ColumnListsOut::ColumnListsOut(std::string_view text) {
    xs_.reserve(line_guess(text));
    ys_.reserve(line_guess(text));
    zs_.reserve(line_guess(text));
}

void ColumnListsOut::add(const Point* points, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // PyRef takes ownership of the new reference make returns.
        xs_.push(PyRef(x_run_.make(points[i].x)));
        ys_.push(PyRef(y_run_.make(points[i].y)));
        zs_.push(PyRef(z_run_.make(points[i].z)));
    }
}

PyRef ColumnListsOut::lists() {
    PyRef xs = xs_.list(), ys = ys_.list(), zs = zs_.list();
    return new_list({xs, ys, zs});
}

// Three doubles per guessed line; this may be called once per text.
void ReadingsArrayOut::reserve(std::string_view text) { values_.reserve(3 * line_guess(text)); }

void ReadingsArrayOut::add(const Point* points, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (has_reading(points[i])) values_.insert(values_.end(), {points[i].x, points[i].y, points[i].z});
}

PyRef ReadingsArrayOut::array() const {
    const auto rows = static_cast<std::int64_t>(values_.size() / 3);
    // With no kept rows, Flat gives shape (0,); any other kind gives (0, 3).
    if (rows == 0 && empty_ == EmptyPointArray::Flat) return np_array(nullptr, {0});
    return np_array(values_.data(), {rows, 3});
}

}  // namespace tovalux::py
