// The verdict over all segments of a first layer: 1 (bad) or 0 (good).
#pragma once

#include "gcode_area.h"
#include "segment.h"

#include "core/host_frames.h"
#include "core/lines.h"
#include "core/points.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovalux::first_layer {

inline constexpr double kHighMeanLimit = 1.8;         // mm: a segment whose high points lie farther on average
inline constexpr std::size_t kSuperHighPoints = 225;  // high points that make a segment super high
inline constexpr std::size_t kSuperHighSegments = 3;  // super-high segments that make the layer bad
inline constexpr double kTooManyHighShare = 10;       // percent of code-1 segments that make the layer bad
inline constexpr double kMaterialMissingShare = 50;   // percent of code-2 segments
inline constexpr double kThinLayerShare = 50;         // percent of code-3 segments

// Which scan key the verdict deletes from the scan with more profiles: the
// position of the largest key number, the first of equal ones, as max() over the
// keys with a key function keeps it. `number(i)` gives the number of key i and is
// asked in key order, as max() asks its key function. Written once for any number
// type, the host's values included (binding/host_number.h). Nothing for no keys.
template <class Num, class NumberOf>
std::optional<std::size_t> highest_key_position(std::size_t count, NumberOf&& number) {
    std::optional<std::size_t> best;
    std::optional<Num> best_number;
    for (std::size_t i = 0; i < count; ++i) {
        Num candidate = number(i);
        if (!best_number || candidate > *best_number) {
            best = i;
            best_number = std::move(candidate);
        }
    }
    return best;
}

// Collects one code per bed index, in index order.
class LayerTally {
public:
    void add(const SegmentCode& segment);
    // A bed index without its print profile takes the code of the last index that
    // had one; its high points are not counted again. Throws UnboundLocalError
    // when no index had a print profile yet.
    void repeat_last();
    // 1 for a bad layer, else 0. Throws ZeroDivisionError when no segment was added.
    int verdict() const;

    const std::vector<int>& codes() const { return codes_; }

private:
    std::vector<int> codes_;
    std::vector<std::size_t> high_counts_;  // of the code-1 segments, in segment order
    std::vector<double> high_means_;
    bool has_last_ = false;
};

// ---- the verdict over its three files ---------------------------------------------

inline constexpr const char* kCalculation = "tovalux.First_Layer_Detect_New.Calculation";

// One segment's inputs once converted as Calculation converts them: the print and
// the bed profile in millimetres (x, y and z as the analysis selects them) and the
// G-code cloud's area test.
struct SegmentInput {
    PointList print, bed;
    GcodeArea* gcode = nullptr;
};

// What the verdict asks of its host: the three files as json.load gives them, the
// segments' profiles as the analysis converts them, and the three line functions
// as the module namespace binds them.
class VerdictHost : public HostFrames {
public:
    // The scan with more keys (the print scan when both hold as many) loses its
    // highest, by int() of the key without its prefix.
    virtual void drop_highest_key() = 0;
    // len(json_data1.keys()), after the drop.
    virtual std::size_t bed_profile_count() = 0;
    // json_data1["table" + str(it)] as the segment's bed profile: KeyError where missing.
    virtual void take_bed_profile(std::size_t it) = 0;
    // Whether "scan" + str(it) is in json_data2; if so its profile is the segment's print profile.
    virtual bool take_print_profile(std::size_t it) = 0;

    // The segment's bed profile, print profile and the G-code cloud == [].
    virtual bool bed_empty() = 0;
    virtual bool print_empty() = 0;
    virtual bool gcode_empty() = 0;
    // The three converted (print, bed, G-code, with numpy's warnings and errors),
    // then the print's and the bed's columns selected.
    virtual SegmentInput converted() = 0;

    // first_layer_detect_linear_fit(bed), straight_line_equation_for_y(k, b, xs) and
    // euclidean_distance_jiasu(k, b, [xs, zs].T).
    virtual LineKb bed_line(const PointList& bed) = 0;
    virtual std::vector<double> line_z(LineKb line, const std::vector<double>& xs) = 0;
    virtual std::vector<double> distances(LineKb line, const std::vector<double>& xs,
                                          const std::vector<double>& zs) = 0;
};

// Calculation on the segment the host took: the empty-input codes, tested in order,
// then the classification of the converted profiles against the bed line.
SegmentCode calculation(VerdictHost& host);

// The whole verdict: the drop, Calculation for every bed index in its frame (a
// missing print profile repeats the last code), then the tally. Throws where the
// analysis fails; the caller answers that with 0.
int first_layer_verdict(VerdictHost& host);

}  // namespace tovalux::first_layer
