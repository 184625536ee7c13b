// The verdict over all segments of a first layer: 1 (bad) or 0 (good).
#pragma once

#include "segment.h"

#include <cstddef>
#include <optional>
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

}  // namespace tovalux::first_layer
