// Measuring the two printed test lines that cross one profile (millimetres): the
// bed line is fitted on the profile without its last 50 points, and each node
// gathers the points that lie below it and less than 0.25 mm from it. A node's
// width is its x extent, its height its z extent.
#pragma once

#include "core/lines.h"
#include "flow/vocabulary.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tovalux::flow {

inline constexpr Node kSingleNode1{0.3, 3.8};
inline constexpr Node kSingleNode2{-2.8, 0.0};
inline constexpr double kSingleMaxDistance = 0.25;
// The tail of the profile left out of the bed line fit (it is still measured).
inline constexpr std::size_t kSingleFitSkipLast = 50;

// What one node measured. `gathered` false: no point, and both measures are the
// int 0 on the host side.
struct NodeMeasures {
    bool gathered = false;
    double width = 0;   // max(x) - min(x)
    double height = 0;  // max(z) - min(z)
};

struct TestLineMeasures {
    NodeMeasures node1, node2;
};

// The x and z of the profile's points in millimetres, in profile order.
struct ProfileXz {
    std::vector<double> xs, zs;
};

// The points the bed line is fitted through: all but the last 50 (none for 50
// points or fewer).
ProfileXz single_fit_rows(const ProfileXz& profile);

// Width and height of the points picked by `indices`; nothing gathered when empty.
NodeMeasures measure_node(const ProfileXz& profile, const std::vector<std::size_t>& indices);

// Gathers and measures both nodes. `distances[i]` is point i's distance from the
// bed line; `line_at(x)` the bed line's height at x, asked only for points that
// passed the window and the distance test (node 1's test before node 2's), so a
// caller that evaluates it through the host sees the same calls in the same order.
template <class LineAt>
TestLineMeasures measure_test_lines(const ProfileXz& profile, const std::vector<double>& distances, LineAt&& line_at) {
    const auto& xs = profile.xs;
    const auto& zs = profile.zs;
    std::vector<std::size_t> node1, node2;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (kSingleNode1.contains(xs[i]) && distances[i] < kSingleMaxDistance && zs[i] < line_at(xs[i]))
            node1.push_back(i);
        if (kSingleNode2.contains(xs[i]) && distances[i] < kSingleMaxDistance && zs[i] < line_at(xs[i]))
            node2.push_back(i);
    }
    return {measure_node(profile, node1), measure_node(profile, node2)};
}

// Both nodes measured against `bed_line` with the module's own distance and line
// functions.
TestLineMeasures measure_against(const ProfileXz& profile, LineKb bed_line);

// How the measures are rounded for printing: round() of a host float is correctly
// rounded, round() of a numpy float64 (points given as arrays) rounds as np.round.
enum class MeasureRounding { HostFloat, NumpyFloat64 };

// The printed line: "node1_width: " and the rounded width, then ", node1_heigth: ",
// ", node2_width: ", ", node2_heigth: ", each value as the host shows round(v, 3)
// (shortest float text; "0" for a node that gathered nothing).
std::string single_profile_report(const TestLineMeasures& measures,
                                  MeasureRounding rounding = MeasureRounding::HostFloat);

// The whole measurement with the module's own line functions: the fit of
// single_fit_rows, the distance of every point, the bed line at x.
struct SingleProfileMeasures {
    LineFit fit;
    TestLineMeasures measures;
};
SingleProfileMeasures measure_single_profile(const ProfileXz& profile, HostNumerics& math);

}  // namespace tovalux::flow
