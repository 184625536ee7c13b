/*
 * Turns the segment codes of a first layer into one verdict. first_layer_verdict has the host drop
 * a key, then takes each bed index in order. An index without a print profile repeats the last
 * code; any other runs calculation, which returns the first empty-input code or fits the bed line
 * and classifies the print against it. LayerTally keeps every code, and the count and mean of each
 * measured code-1 segment, for the verdict's rules.
 */
#include "verdict.h"

#include "core/errors.h"

#include <algorithm>

namespace tovalux::first_layer {

// Only measured code-1 segments store their count and mean, so a code copied by repeat_last adds
// nothing to them.
void LayerTally::add(const SegmentCode& segment) {
    if (segment.code == kTooManyHighPoints) {
        high_counts_.push_back(segment.high_count);
        high_means_.push_back(segment.high_mean);
    }
    codes_.push_back(segment.code);
    has_last_ = true;
}

void LayerTally::repeat_last() {
    if (!has_last_) raise(ErrorKind::UnboundLocalError, "local variable 'rnum' referenced before assignment");
    codes_.push_back(codes_.back());
}

int LayerTally::verdict() const {
    // With no codes the shares would divide by zero, so this raises ZeroDivisionError first.
    if (codes_.empty()) raise(ErrorKind::ZeroDivisionError, "division by zero");
    const double total = static_cast<double>(codes_.size());
    // Percent of all codes, e.g. 2 code-1 segments in 20 give 10.0.
    auto share = [&](int code) {
        return static_cast<double>(std::count(codes_.begin(), codes_.end(), code)) / total * 100;
    };
    const double too_many_high = share(kTooManyHighPoints);
    const double material_missing = share(kMaterialMissing);
    const double thin_layer = share(kThinLayer);

    // One code-1 segment whose mean exceeds 1.8 is enough; after it come three segments of at
    // least 225 high points, then the shares, each inclusive at its limit.
    if (std::any_of(high_means_.begin(), high_means_.end(), [](double mean) { return mean > kHighMeanLimit; }))
        return 1;
    const auto super_high = static_cast<std::size_t>(std::count_if(
        high_counts_.begin(), high_counts_.end(), [](std::size_t count) { return count >= kSuperHighPoints; }));
    if (super_high >= kSuperHighSegments) return 1;
    if (too_many_high >= kTooManyHighShare) return 1;
    if (material_missing >= kMaterialMissingShare) return 1;
    if (thin_layer >= kThinLayerShare) return 1;
    return 0;
}

SegmentCode calculation(VerdictHost& host) {
    if (const std::optional<SegmentCode> empty = empty_input_code(
            [&] { return host.bed_empty(); }, [&] { return host.print_empty(); }, [&] { return host.gcode_empty(); }))
        return *empty;
    // Conversion runs only once all three inputs are non-empty.
    SegmentInput input = host.converted();
    const std::vector<double> xs = x_column(input.print), zs = z_column(input.print);
    // The line is fitted to the bed but evaluated at the print's x values, giving one height and
    // one distance per print point.
    const LineKb bed_line = host.bed_line(input.bed);
    const std::vector<double> line_z = host.line_z(bed_line, xs);
    const std::vector<double> distances = host.distances(bed_line, xs, zs);
    return classify_segment(input.print, line_z, distances, *input.gcode);
}

int first_layer_verdict(VerdictHost& host) {
    // The drop comes first, so the count and the indices walked leave out the dropped key.
    host.drop_highest_key();
    LayerTally tally;
    const std::size_t profiles = host.bed_profile_count();
    for (std::size_t it = 0; it < profiles; ++it) {
        host.take_bed_profile(it);
        if (!host.take_print_profile(it)) {
            // Before any index has had a code this raises UnboundLocalError.
            tally.repeat_last();
            continue;
        }
        tally.add(in_frame(host, kCalculation, [&] { return calculation(host); }));
    }
    // With no bed indices the tally is empty and this raises ZeroDivisionError.
    return tally.verdict();
}

}  // namespace tovalux::first_layer
