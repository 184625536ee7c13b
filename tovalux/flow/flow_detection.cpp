/*
 * Measures one scan profile against a bed line. A line is fitted to a leading run of the profile's
 * x/z points, then every point's distance to that line is passed with the line's own evaluation to
 * measure_test_lines, which yields per-node measures. A node's width and height are the spans of
 * its gathered x and z values, and the report prints them rounded to three places, with an
 * ungathered node shown as 0.
 */
#include "flow/flow_detection.h"

#include "core/numeric.h"

namespace tovalux::flow {

ProfileXz single_fit_rows(const ProfileXz& profile) {
    // The count comes from single_fit_count; only this prefix is fitted, while the measures cover
    // the whole profile.
    const auto n = static_cast<std::ptrdiff_t>(single_fit_count(profile.xs.size()));
    return {std::vector<double>(profile.xs.begin(), profile.xs.begin() + n),
            std::vector<double>(profile.zs.begin(), profile.zs.begin() + n)};
}

NodeMeasures measure_node(const ProfileXz& profile, const std::vector<std::size_t>& indices) {
    NodeMeasures m;
    // With no indices the node stays ungathered, which the report prints as 0.
    if (indices.empty()) return m;
    std::vector<double> xs, zs;
    xs.reserve(indices.size());
    zs.reserve(indices.size());
    for (std::size_t i : indices) {
        xs.push_back(profile.xs[i]);
        zs.push_back(profile.zs[i]);
    }
    // Gathered points are never NaN (they passed strict comparisons), so numpy's
    // extent and the host's max() - min() agree.
    m.gathered = true;
    // Both dereferences rely on the non-empty indices above, which give node_width values to span.
    m.width = *node_width(xs);
    m.height = *node_width(zs);
    return m;
}

TestLineMeasures measure_against(const ProfileXz& profile, LineKb bed_line) {
    const double k = bed_line.k;
    const double b = bed_line.b;
    std::vector<double> distances(profile.xs.size());
    for (std::size_t i = 0; i < distances.size(); ++i)
        distances[i] = euclidean_distance(k, b, profile.xs[i], profile.zs[i]);
    return measure_test_lines(profile, distances, [k, b](double x) { return straight_line_equation_for_y(k, b, x); });
}

namespace {
std::string rounded_text(const NodeMeasures& node, double value, MeasureRounding rounding) {
    if (!node.gathered) return "0";
    // HostFloat follows Python's round and the other rounding follows numpy's round, since the two
    // can differ on halfway values.
    return float_text(rounding == MeasureRounding::HostFloat ? python_round(value, 3) : np_round(value, 3));
}
}  // namespace

std::string single_profile_report(const std::string& width1, const std::string& height1, const std::string& width2,
                                  const std::string& height2) {
    return "node1_width: " + width1 + ", node1_heigth: " + height1 + ", node2_width: " + width2 +
           ", node2_heigth: " + height2;
}

std::string single_profile_report(const TestLineMeasures& m, MeasureRounding r) {
    return single_profile_report(rounded_text(m.node1, m.node1.width, r), rounded_text(m.node1, m.node1.height, r),
                                 rounded_text(m.node2, m.node2.width, r), rounded_text(m.node2, m.node2.height, r));
}

SingleProfileMeasures measure_single_profile(const ProfileXz& profile, HostNumerics& math) {
    ProfileXz rows = single_fit_rows(profile);
    SingleProfileMeasures result;
    // The line comes from the leading rows only, yet every point of the profile is measured
    // against it.
    result.fit = linear_fit(rows.xs, rows.zs, math);
    result.measures = measure_against(profile, result.fit.line);
    return result;
}

}  // namespace tovalux::flow
