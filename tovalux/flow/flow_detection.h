// Measuring the two printed test lines that cross one profile (millimetres): the
// bed line is fitted on the profile without its last 50 points, and each node
// gathers the points that lie below it and less than 0.25 mm from it. A node's
// width is its x extent, its height its z extent.
#pragma once

#include "core/lines.h"
#include "flow/vocabulary.h"

#include <array>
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

// How many points from the start the bed line is fitted through: all but the last
// 50 (none for 50 points or fewer).
inline std::size_t single_fit_count(std::size_t n) { return n > kSingleFitSkipLast ? n - kSingleFitSkipLast : 0; }
ProfileXz single_fit_rows(const ProfileXz& profile);

// Width and height of the points picked by `indices`; nothing gathered when empty.
NodeMeasures measure_node(const ProfileXz& profile, const std::vector<std::size_t>& indices);

// The points each node gathers, by position. `distances[i]` is point i's distance
// from the bed line; `line_at(x)` the bed line's height at x, asked only for points
// that passed the window and the distance test (node 1's test before node 2's).
// Written once over the number type (double, or the host's, whose comparisons the
// host makes in this order; node 2's upper end is the int 0).
template <class Num, class LineAt>
std::array<std::vector<std::size_t>, 2> node_rows(const std::vector<Num>& xs, const std::vector<Num>& zs,
                                                  const std::vector<Num>& distances, LineAt&& line_at) {
    const Num max_distance(kSingleMaxDistance);
    const Num lo[] = {Num(kSingleNode1.lo), Num(kSingleNode2.lo)};
    const Num hi[] = {Num(kSingleNode1.hi), Num(0)};
    std::array<std::vector<std::size_t>, 2> rows;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        for (std::size_t w = 0; w < 2; ++w) {
            if (lo[w] < xs[i] && xs[i] < hi[w] && distances[i] < max_distance && zs[i] < line_at(xs[i])) {
                rows[w].push_back(i);
            }
        }
    }
    return rows;
}

// Gathers and measures both nodes.
template <class LineAt>
TestLineMeasures measure_test_lines(const ProfileXz& profile, const std::vector<double>& distances, LineAt&& line_at) {
    const auto rows = node_rows(profile.xs, profile.zs, distances, line_at);
    return {measure_node(profile, rows[0]), measure_node(profile, rows[1])};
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
// The same line of the four values as the host shows them.
std::string single_profile_report(const std::string& width1, const std::string& height1, const std::string& width2,
                                  const std::string& height2);

// The whole measurement with the module's own line functions: the fit of
// single_fit_rows, the distance of every point, the bed line at x.
struct SingleProfileMeasures {
    LineFit fit;
    TestLineMeasures measures;
};
SingleProfileMeasures measure_single_profile(const ProfileXz& profile, HostNumerics& math);

}  // namespace tovalux::flow
