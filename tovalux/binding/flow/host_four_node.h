// The four-node detection's host steps, on the host: its two files, numpy's
// numerics, the frames of its nested functions, and the Python code's own steps,
// with numpy doing the work, on a profile the kernels do not take as they stand
// (numbers of another type, texts, objects, or numpy functions a host replaced)
// and on every row and key its points reach.
#pragma once

#include "binding/binding.h"
#include "binding/host_frames.h"
#include "binding/numpy_numerics.h"
#include "binding/profile_pairs.h"
#include "flow/flow_detection_new_version_4node.h"

#include <cstddef>
#include <vector>

namespace tovalux::flow {

class HostFourNode final : public py::InHostFrames<FourNodeHost> {
public:
    // Loads the table file, then the scan file.
    HostFourNode(PyObject* table_path, PyObject* scan_path);

    std::size_t profile_count() override;
    FourNodeProfile kb(std::size_t i) override;
    NodeRows held_node_rows() override;
    void collected(int row, const NodeRows& nodes) override;

    bool scores_all() override;
    void normalise_reference(ShapeStage stage, const PointList& reference) override;
    ShapeScore held_similarity(ShapeStage stage, ShapeCandidate candidate, const PointList& plain,
                               const NormalisedCloud& reference) override;
    bool held_less(const ShapeScore& a, const ShapeScore& b) override;

private:
    // A measured profile as it joins its row: its node positions, and the columns
    // xs2, ys2, zs2 of a profile the host holds (else the numpy type its stored
    // values have).
    struct Profile {
        int row = 0;
        NodeRows nodes;
        bool held = false;
        int dtype = 0;
        py::PyRef xs, ys, zs;
    };

    // p2 = np.array(scan) and its three columns, for the profile kb holds.
    void take_scan_columns(const py::ScanProfile& scan);
    // The candidate's points as the Python code lists them.
    py::PyRef candidate_points(ShapeCandidate candidate, const PointList& plain);
    py::PyRef normalize_point_cloud(PyObject* point_cloud);
    py::PyRef process_point_cloud_length(PyObject* point_cloud, PyObject* target_length);

    py::NumpyNumerics numerics_;
    py::ProfilePairs pairs_;
    Profile current_;  // the profile kb gave last
    py::PyRef k_, b_;  // its bed line, where it is held
    std::vector<Profile> profiles_;
    py::PyRef references_[2];        // normalize_point_cloud(tg) and (retg), once a stage needs them
    std::vector<py::PyRef> scores_;  // similarities held as the host computed them
};

}  // namespace tovalux::flow
