#include "flow/flow_detection_new_version.h"

#include "core/numeric.h"

namespace tovalux::flow {

bool sixth_is_measured(std::size_t i) {
    return i >= kSixthFirstProfile && i <= kSixthLastProfile && (i - kSixthFirstProfile) % kSixthProfileStep == 0;
}

namespace {
// The firmware's formula, step by step: the division by 6 after the product
// decides the unrounded sums, which the rounding then turns into the keys.
std::string sixth_key(double first_value, std::size_t i) {
    const double steps = static_cast<double>(static_cast<long long>(i) - static_cast<long long>(kSixthFirstProfile));
    return pa_key(first_value + 0.002 * steps / 6);
}

}  // namespace

double sixth_node_width(const std::vector<double>& node) {
    auto width = node_width(node);
    // round() of a numpy float64 rounds as np.round does, not correctly.
    return width ? np_round(*width, 3) : 0.0;
}

std::string sixth_key1(std::size_t i) { return sixth_key(0.02, i); }
std::string sixth_key2(std::size_t i) { return sixth_key(0.052, i); }

SixthNodes sixth_gather(const std::vector<double>& xs, const std::vector<double>& zs, LineKb bed_line) {
    const double k = bed_line.k;
    const double b = bed_line.b;
    return sixth_gather_with(
        xs, zs, [&](double x) { return straight_line_equation_for_z(k, b, x); },
        [&](double x, double z) { return euclidean_distance_xy(k, b, x, z); });
}

SixthWidths sixth_profile_widths(const std::vector<double>& xs, const std::vector<double>& zs, LineKb bed_line) {
    SixthNodes nodes = sixth_gather(xs, zs, bed_line);
    return {sixth_node_width(nodes.node1), sixth_node_width(nodes.node2)};
}

std::string sixth_choice(const WidthTable& table) { return table.closest(kSixthTarget).key; }

}  // namespace tovalux::flow
