// Record clouds, the x/y/z dict records of the fusion and the gap filling, between
// the host and the kernels of fusion.h and gap_fill.h.
//
// A cloud that is an exact list (or tuple) of exact dicts with str keys only, whose
// "x", "y" and "z" hold host ints and floats or numpy float64 and float32 scalars,
// can be read without running host code: it is read once, every record and value
// held, and the kernel runs on RawValues under the FPU's flags. Any other cloud,
// and one on which a flag rose (numpy would have warned), is walked with the host's
// own steps: its records read by position and by key as the device's code reads
// them, the arithmetic the host's, the float32 vectors numpy's.
#pragma once

#include "binding/binding.h"
#include "binding/host_number.h"
#include "calib/raw_values.h"

#include <vector>

namespace tovalux::calib {

// pointcloud_fusion(pc1, pc2): the fused cloud, new records whose unpaired values
// are the very objects of their source record.
py::PyRef fused_records(PyObject* pc1, PyObject* pc2);

// fill_pointcloud(pc): the filled cloud, kept records themselves and new ones with
// numpy float32 values.
py::PyRef filled_records(PyObject* pc);

// The records {"x": p[0], "y": p[1], "z": p[2]} of a host point list, read as the
// host's for loop reads it: the value objects, and their RawValues when every one
// is such a value.
class PointRecords {
public:
    explicit PointRecords(PyObject* points);

    bool raw() const { return raw_; }
    const std::vector<RawRecord>& raw_records() const { return raw_records_; }
    // The host list of the records.
    py::PyRef host_list() const;

private:
    std::vector<py::PyRef> values_;  // three per point
    std::vector<RawRecord> raw_records_;
    bool raw_ = true;
};

// [[r["x"] / 1000, r["y"] / 1000, r["z"] / 1000] for r in pc] of a host cloud: the
// working list as host numbers.
std::vector<Record<py::HostNumber>> millimetre_records(PyObject* pc);

}  // namespace tovalux::calib
