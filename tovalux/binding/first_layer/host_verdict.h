// The first-layer verdict's host steps, on the host: its three files as the module
// or the host read them, the segments' profiles converted as the analysis converts
// them (numpy's own conversion where they are not plain numbers), and the three
// line functions called through the module namespace.
#pragma once

#include "binding/binding.h"
#include "binding/host_frames.h"
#include "binding/json_files.h"
#include "binding/profile_pairs.h"
#include "first_layer/gcode_area.h"
#include "first_layer/verdict.h"

#include <initializer_list>
#include <optional>
#include <vector>

namespace tovalux::first_layer {

// A profile converted as the analysis converts it, np.round(np.array(profile) /
// 1000, 3), before it selects columns. A plain profile is converted here, with
// numpy's warnings for the conversion in warnings(); any other goes through
// numpy's own conversion, which raises numpy's errors and warnings itself, and is
// read when its columns are selected.
class RoundedProfile {
public:
    explicit RoundedProfile(const py::ScanProfile& profile);
    explicit RoundedProfile(py::PyRef points);

    bool plain() const { return width_.has_value(); }
    const std::vector<FpWarning>& warnings() const { return warnings_; }
    // The points, for an analysis that selects `columns` (x, y and z are kept):
    // numpy's IndexError where the array has not these columns. Taken once.
    PointList select(std::initializer_list<int> columns) &&;

private:
    void convert();

    py::PyRef points_;
    std::optional<long> width_;
    PointList mm_;
    std::vector<FpWarning> warnings_;
};

// The G-code cloud of one call. The analysis converts it in every segment; the
// module converts it when the first segment needs it and shares it with every
// later one (the area test reuses its sorted index), but gives the conversion's
// warnings in every segment, and takes a cloud that is not plain numbers through
// numpy's conversion in every segment, as the analysis does.
class GcodeCloud {
public:
    explicit GcodeCloud(const py::PointListFile& file);
    bool empty() const;
    GcodeArea& area();

private:
    GcodeArea convert();

    const JsonPoints* plain_ = nullptr;
    py::PyRef points_;
    bool through_numpy_ = false;
    std::optional<GcodeArea> area_;
    std::vector<FpWarning> warnings_;
};

class HostVerdict final : public py::InHostFrames<VerdictHost> {
public:
    // Loads the G-code file, then the bed scan, then the print scan.
    HostVerdict(PyObject* scan1_path, PyObject* scan2_path, PyObject* gcode_path);

    void drop_highest_key() override;
    std::size_t bed_profile_count() override;
    void take_bed_profile(std::size_t it) override;
    bool take_print_profile(std::size_t it) override;
    bool bed_empty() override { return bed_->empty_list(); }
    bool print_empty() override { return print_->empty_list(); }
    bool gcode_empty() override { return gcode_.empty(); }
    SegmentInput converted() override;
    LineKb bed_line(const PointList& bed) override;
    std::vector<double> line_z(LineKb line, const std::vector<double>& xs) override;
    std::vector<double> distances(LineKb line, const std::vector<double>& xs, const std::vector<double>& zs) override;

private:
    py::PointListFile gcode_file_;
    py::ProfilePairs scans_;
    GcodeCloud gcode_;
    std::optional<py::ScanProfile> bed_, print_;  // of the segment taken last
};

}  // namespace tovalux::first_layer
