// Readers of exact lists and tuples that run no host code, composed as a list of T
// is read by T's reader: a number reader reads one item into a double, and the
// containers built from it read a point's leading entries or a cloud's rows. Any
// item a reader does not take makes the whole read fail, and the caller then takes
// the host's (or numpy's) own steps from the start, since nothing it did was seen.
#pragma once

#include "binding/binding.h"
#include "core/points.h"

#include <cstddef>
#include <optional>

namespace tovalux::py {

// The items of an exact list or tuple, read in place; nothing for any other object.
struct FastItems {
    PyObject** items = nullptr;
    std::size_t size = 0;
};
inline std::optional<FastItems> fast_items(PyObject* sequence) {
    if (!PyList_CheckExact(sequence) && !PyTuple_CheckExact(sequence)) return std::nullopt;
    return FastItems{PySequence_Fast_ITEMS(sequence), static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence))};
}

// The number reader: plain_number with these bounds.
struct PlainNumberOf {
    long long int_limit;
    Float64Scalars float64;
    bool operator()(PyObject* item, double& out) const { return plain_number(item, out, int_limit, float64); }
};

// The first `count` items of a list or tuple that has at least that many, each read
// by `number` into out[0..count).
template <class Number>
bool read_leading(PyObject* sequence, const Number& number, double* out, std::size_t count) {
    const std::optional<FastItems> items = fast_items(sequence);
    if (!items || items->size < count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!number(items->items[i], out[i])) return false;
    return true;
}

// The rows of a non-empty list or tuple of equally long lists or tuples (numpy's
// ragged arrays are not read), the first at least `min_width` long, every item read
// by `number`: the first three of each row, 0 for those a short row lacks.
struct PlainRows {
    PointList points;
    std::size_t width = 0;
    bool ints = true;  // every item an exact int (numpy's default int for the array)
};
template <class Number>
std::optional<PlainRows> read_rows(PyObject* cloud, const Number& number, std::size_t min_width) {
    const std::optional<FastItems> rows = fast_items(cloud);
    if (!rows || rows->size == 0) return std::nullopt;
    const std::optional<FastItems> first = fast_items(rows->items[0]);
    if (!first || first->size < min_width) return std::nullopt;
    PlainRows out;
    out.width = first->size;
    out.points.resize(rows->size);
    for (std::size_t i = 0; i < rows->size; ++i) {
        const std::optional<FastItems> row = fast_items(rows->items[i]);
        if (!row || row->size != out.width) return std::nullopt;
        double values[3] = {0, 0, 0};
        for (std::size_t j = 0; j < row->size; ++j) {
            double v;
            if (!number(row->items[j], v)) return std::nullopt;
            out.ints = out.ints && PyLong_CheckExact(row->items[j]);
            if (j < 3) values[j] = v;
        }
        out.points[i] = {values[0], values[1], values[2]};
    }
    return out;
}

}  // namespace tovalux::py
