// The host results of the point text readers (core/text_readers.h), built as the
// readers hand their points over: no list of the file's points in between, and
// the items held in the module's reused storage until the host's list is made.
#pragma once

#include "binding/binding.h"
#include "binding/point_data.h"
#include "core/points.h"
#include "core/reused_storage.h"
#include "core/text_readers.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace tovalux::py {

// The items of a host list made one by one, held until the list is made of them.
class ListItems {
public:
    ListItems() = default;
    ~ListItems();
    ListItems(const ListItems&) = delete;
    ListItems& operator=(const ListItems&) = delete;

    void reserve(std::size_t n) { items_.reserve(n); }
    void push(PyRef item) {
        items_.push_back(item.get());
        item.release();
    }
    // The list of the items, in order; none are held any more.
    PyRef list();

private:
    std::vector<PyObject*, ReusedAllocator<PyObject*>> items_;
};

// [[x, y, z], ...] of host floats: readPoints' and readPointsPly's result, built as
// the reader hands over the points of `text`.
class PointListsOut final : public PointBatches {
public:
    explicit PointListsOut(std::string_view text);
    void add(const Point* points, std::size_t count) override;
    PyRef list() { return points_.list(); }

private:
    ListItems points_;
    FloatRun xs_, ys_, zs_;
};

// [xs, ys, zs] of host floats: open_point_xyz's result, likewise.
class ColumnListsOut final : public PointBatches {
public:
    explicit ColumnListsOut(std::string_view text);
    void add(const Point* points, std::size_t count) override;
    PyRef lists();

private:
    ListItems xs_, ys_, zs_;
    FloatRun x_run_, y_run_, z_run_;
};

// The N x 3 float64 array of the points with a reading (has_reading), or the
// empty array `empty` describes: readXYZ's result, whose points may come from
// several texts (the file's lines one by one).
class ReadingsArrayOut final : public PointBatches {
public:
    explicit ReadingsArrayOut(EmptyPointArray empty) : empty_(empty) {}
    void reserve(std::string_view text);
    void add(const Point* points, std::size_t count) override;
    PyRef array() const;

private:
    EmptyPointArray empty_;
    std::vector<double, ReusedAllocator<double>> values_;  // x, y, z of each point kept
};

}  // namespace tovalux::py
