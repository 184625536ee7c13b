// The first-layer verdict's host steps without a host, for its kernel tests: the
// bed and print profiles held by index, the G-code cloud, the conversion of the
// rounded array form (warnings recorded), frames as plain calls and the module's
// own line functions on the plain numerics.
#pragma once

#include "first_layer/gcode_area.h"
#include "first_layer/segment.h"
#include "first_layer/verdict.h"
#include "support/plain_numerics.h"

#include "core/errors.h"
#include "core/lines.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovalux::first_layer {

// Serves the verdict's host steps from maps held in memory. take_bed_profile and
// take_print_profile set the pointers that bed_empty, print_empty and converted read, so each take
// must succeed before those calls.
class PlainVerdictHost final : public VerdictHost {
public:
    using Profiles = std::map<std::size_t, PointList>;  // by index, raw unit

    PlainVerdictHost(Profiles bed, Profiles print, PointList gcode)
        : bed_(std::move(bed)), print_(std::move(print)), gcode_(std::move(gcode)) {}

    // Removes the highest index from whichever map has more entries, print on a tie. With both
    // maps empty it raises the ValueError that max() gives.
    void drop_highest_key() override {
        Profiles& longer = bed_.size() > print_.size() ? bed_ : print_;
        if (longer.empty()) raise(ErrorKind::ValueError, "max() arg is an empty sequence");
        longer.erase(std::prev(longer.end()));
    }
    std::size_t bed_profile_count() override { return bed_.size(); }
    // A missing bed index is an error, a KeyError naming 'table' with the index.
    void take_bed_profile(std::size_t it) override {
        const auto found = bed_.find(it);
        if (found == bed_.end()) raise(ErrorKind::KeyError, "'table" + std::to_string(it) + "'");
        bed_profile_ = &found->second;
    }
    // A missing print index is not an error: it returns false and clears the pointer.
    bool take_print_profile(std::size_t it) override {
        const auto found = print_.find(it);
        print_profile_ = found == print_.end() ? nullptr : &found->second;
        return print_profile_ != nullptr;
    }
    bool bed_empty() override { return bed_profile_->empty(); }
    bool print_empty() override { return print_profile_->empty(); }
    bool gcode_empty() override { return gcode_.empty(); }
    // Both profiles are converted again on each call, and their warnings are appended. The G-code
    // area is built once, on the first call, and input.gcode points into area_ for as long as the
    // host lives.
    SegmentInput converted() override {
        SegmentInput input{rounded_millimetres(*print_profile_, warnings), rounded_millimetres(*bed_profile_, warnings),
                           nullptr};
        if (!area_) {
            std::vector<GcodeArea::Xy> xy;
            for (const Point& p : rounded_millimetres(gcode_, warnings)) xy.push_back({p.x, p.y});
            area_.emplace(std::move(xy));
        }
        input.gcode = &*area_;
        return input;
    }
    LineKb bed_line(const PointList& bed) override { return first_layer_detect_linear_fit(bed, math_).line; }
    std::vector<double> line_z(LineKb line, const std::vector<double>& xs) override {
        return straight_line_equation_for_y(line.k, line.b, xs);
    }
    std::vector<double> distances(LineKb line, const std::vector<double>& xs, const std::vector<double>& zs) override {
        return euclidean_distance_jiasu(line.k, line.b, xs, zs);
    }

    std::vector<FpWarning> warnings;

private:
    // The line fit's numerics. Its warnings stay in math_, not in warnings.
    PlainNumerics math_;
    Profiles bed_, print_;
    PointList gcode_;
    const PointList* bed_profile_ = nullptr;
    const PointList* print_profile_ = nullptr;
    std::optional<GcodeArea> area_;
};

}  // namespace tovalux::first_layer
