// The profile pairs of a table file and a scan file, as the path-taking analyses
// read them: json.load of each file (the module's own reading while json.load is
// the host's, the host's objects otherwise: binding/json_files.h), the number of
// keys of the table file, and each profile looked up by its index. A profile gives
// the plain points the kernels take whichever way its file was read, and the
// host's object where an analysis must compute with what the host holds. An
// analysis writes its loop over the pairs once, over this. Kernels never include
// this.
#pragma once

#include "binding/binding.h"
#include "binding/json_files.h"
#include "binding/point_data.h"
#include "core/json_scan.h"
#include "core/points.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace tovalux::py {

// One profile of a keyed scan file: json_data.get(prefix + str(index)).
class ScanProfile {
public:
    // A profile of a file the module read, by its position (-1: no such key).
    ScanProfile(const KeyedScan& scan, long position) : scan_(&scan), position_(position), from_module_(true) {}
    // A profile of a file the host read (None: no such key, or a null).
    explicit ScanProfile(PyRef object) : object_(std::move(object)) {}

    // get() gave None.
    bool none() const { return from_module_ ? position_ < 0 : object_.get() == Py_None; }
    // The profile == [] as the host compares it.
    bool empty_list() const;
    // The module's reading of it; null where the host read its file or no key holds it.
    const JsonPoints* read() const {
        return from_module_ && position_ >= 0 ? &scan_->profile(static_cast<std::size_t>(position_)) : nullptr;
    }
    // json.load's object of it, built from the module's reading where it read the file.
    PyRef object() const;

    // np.array(profile)'s rows for an analysis that selects `columns`, with numpy's
    // errors (point_array).
    PointList points(std::initializer_list<int> columns, int line = __builtin_LINE()) const;
    // Their x and z alone, made in `room` (its room reused), which the result is.
    const XzColumns& xz_columns(XzColumns& room, int line = __builtin_LINE()) const;
    // The same, nothing where numpy holds texts or objects (number_point_array).
    std::optional<PointList> number_points(std::initializer_list<int> columns, int line = __builtin_LINE()) const;
    // The rows where numpy holds numbers the kernels take exactly (exact_rows).
    std::optional<ExactRows> exact_rows() const;

private:
    const KeyedScan* scan_ = nullptr;
    long position_ = -1;
    PyRef object_;
    bool from_module_ = false;
};

class ProfilePairs {
public:
    enum class Side { table, scan };

    // json.load of the table file, then of the scan file.
    ProfilePairs(PyObject* table_path, PyObject* scan_path, ProfileReading reading = ProfileReading::whole,
                 int line = __builtin_LINE());

    // len(json_data.keys()) of a side (the table side's is the number of indices the
    // analyses walk): AttributeError for a file that holds no object.
    std::size_t key_count(Side side = Side::table, int line = __builtin_LINE());
    // json_data.get(prefix + str(index)): AttributeError for a file that holds no
    // object.
    ScanProfile get(Side side, std::size_t index, int line = __builtin_LINE());
    ScanProfile table(std::size_t index, int line = __builtin_LINE()) { return get(Side::table, index, line); }
    ScanProfile scan(std::size_t index, int line = __builtin_LINE()) { return get(Side::scan, index, line); }
    // prefix + str(index) in json_data.
    bool contains(Side side, std::size_t index, int line = __builtin_LINE());
    // json_data[prefix + str(index)], the host's KeyError where it is missing.
    ScanProfile at(Side side, std::size_t index, int line = __builtin_LINE());

    // The pair of an index that the analyses skipping gaps use: nothing where either
    // key is missing or null (the table side asked first) or either profile is an
    // empty list.
    struct Pair {
        ScanProfile table, scan;
    };
    std::optional<Pair> usable(std::size_t index, int line = __builtin_LINE());

    // The module's reading of a side; null where the host read it or its object was
    // asked for.
    const KeyedScan* read(Side side) const;
    // json.load's object of a side. From then on the side is read through that
    // object (built from the module's reading where it read the file), so that what
    // the analysis changes in it counts.
    PyObject* object(Side side);
    // del json_data[prefix + str(index)] of a side the module read.
    void remove(Side side, std::size_t index);

private:
    struct File {
        KeyedScanFile loaded;
        std::string_view prefix;
        PyRef object;  // where the host read it, or its object was asked for
        std::optional<std::size_t> removed;
    };
    File& file(Side side) { return files_[side == Side::table ? 0 : 1]; }
    const File& file(Side side) const { return files_[side == Side::table ? 0 : 1]; }
    // The position of prefix + str(index) in a side the module read, -1 where missing.
    long find(const File& f, std::size_t index) const;

    File files_[2];
};

}  // namespace tovalux::py
