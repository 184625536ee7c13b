// The host steps of the flow forms that walk the profile pairs of two keyed scan
// files, the peak-based matrix form and the every-sixth-profile form: the pairs as
// the module or the host read the files, numpy's numerics, the frames of the
// nested helpers, and the every-sixth-profile form's measuring of a scan profile
// that numpy holds as texts or objects, on the host's values.
#pragma once

#include "binding/binding.h"
#include "binding/host_frames.h"
#include "binding/host_number.h"
#include "binding/numpy_numerics.h"
#include "binding/profile_pairs.h"
#include "flow/flow_detection_matrix.h"
#include "flow/flow_detection_new_version.h"

#include <optional>
#include <vector>

namespace tovalux::flow {

// The walk's steps both forms share, over the two files.
template <class Hook>
class HostProfileWalk : public py::InHostFrames<Hook> {
public:
    // Loads the table file, then the scan file.
    HostProfileWalk(PyObject* table_path, PyObject* scan_path, py::ProfileReading reading = py::ProfileReading::whole)
        : py::InHostFrames<Hook>(numerics_), pairs_(table_path, scan_path, reading) {}

    std::size_t profile_count() override { return pairs_.key_count(); }
    bool usable(std::size_t i) override {
        pair_ = pairs_.usable(i);
        return pair_.has_value();
    }

protected:
    py::NumpyNumerics numerics_;
    py::ProfilePairs pairs_;
    std::optional<py::ProfilePairs::Pair> pair_;  // of the index usable() passed last
};

class HostMatrix final : public HostProfileWalk<MatrixHost> {
public:
    // The form takes the x and z of every profile alone: the files' other numbers are
    // only checked, and their texts gone as soon as they are read. Where the module
    // reads a file otherwise, a pair's columns are made in the same room for every pair.
    HostMatrix(PyObject* table_path, PyObject* scan_path)
        : HostProfileWalk(table_path, scan_path, py::ProfileReading::xz_columns) {}
    const XzColumns& table_columns() override { return pair_->table.xz_columns(table_room_); }
    const XzColumns& scan_columns() override { return pair_->scan.xz_columns(scan_room_); }

private:
    XzColumns table_room_, scan_room_;
};

class HostSixth final : public HostProfileWalk<SixthHost> {
public:
    // The form measures every sixth profile: the others' numbers are never read.
    HostSixth(PyObject* table_path, PyObject* scan_path)
        : HostProfileWalk(table_path, scan_path, py::ProfileReading::on_demand) {}
    PointList table_points() override { return pair_->table.points({0, 2}); }
    std::optional<PointList> scan_points() override;
    SixthWidths held_widths(LineKb bed_line) override;

private:
    std::vector<py::HostNumber> held_xs_, held_zs_;  // columns 0 and 2 of a scan numpy holds as texts or objects
};

}  // namespace tovalux::flow
