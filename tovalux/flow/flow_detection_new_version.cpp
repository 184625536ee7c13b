#include "flow/flow_detection_new_version.h"

#include "core/levelling.h"
#include "core/numeric.h"

#include <cmath>
#include <utility>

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

namespace {

using Float64 = NumpyScalar<double>;

// The helpers' operations on numpy scalars, for their warnings: k * x + b, and
// b + k * (x - 0) - y and k * k + 1 of the distance (math.fabs, math.sqrt and the
// division of their floats raise none that numpy reports).
std::vector<FpWarning> line_z_warnings(double k, double b, double x) {
    std::vector<FpWarning> raised;
    line_height(Float64(k, raised), Float64(b, raised), Float64(x, raised));
    return raised;
}

std::vector<FpWarning> distance_warnings(double k, double b, double x, double y) {
    std::vector<FpWarning> raised;
    const Float64 kk(k, raised), bb(b, raised), xx(x, raised), yy(y, raised);
    const Float64 shifted = xx - Float64(0, raised);
    const Float64 product = kk * shifted;
    const Float64 sum = bb + product;
    sum - yy;
    const Float64 square = kk * kk;
    square + Float64(1, raised);
    return raised;
}

}  // namespace

SixthNodes sixth_gather(const std::vector<double>& xs, const std::vector<double>& zs, LineKb bed_line) {
    const double k = bed_line.k;
    const double b = bed_line.b;
    // The FPU keeps its flags: the gathering runs with them cleared, and only when
    // it raised one numpy would report (which leaves a result that is not finite)
    // does it run again, the helpers' operations asked for their flags where a
    // result is so.
    SixthNodes nodes;
    const FpStatus raised = fp_status_of([&] {
        nodes = sixth_gather_with(
            xs, zs, [&](double x) { return straight_line_equation_for_z(k, b, x); },
            [&](double x, double z) { return euclidean_distance_xy(k, b, x, z); });
    });
    if (!raised.any()) return nodes;
    auto note = [&](SixthWarning::Helper helper, const std::vector<FpWarning>& warnings) {
        for (const FpWarning& warning : warnings) nodes.warnings.push_back({helper, warning});
    };
    sixth_gather_with(
        xs, zs,
        [&](double x) {
            const double z = straight_line_equation_for_z(k, b, x);
            if (!std::isfinite(z)) note(SixthWarning::LineZ, line_z_warnings(k, b, x));
            return z;
        },
        [&](double x, double z) {
            const double distance = euclidean_distance_xy(k, b, x, z);
            if (!std::isfinite(distance)) note(SixthWarning::Distance, distance_warnings(k, b, x, z));
            return distance;
        });
    return nodes;
}

SixthWidths sixth_profile_widths(const std::vector<double>& xs, const std::vector<double>& zs, LineKb bed_line) {
    SixthNodes nodes = sixth_gather(xs, zs, bed_line);
    return {sixth_node_width(nodes.node1), sixth_node_width(nodes.node2), std::move(nodes.warnings)};
}

std::string sixth_choice(const WidthTable& table) { return table.closest(kSixthTarget).key; }

namespace {

// Gives the gathering's warnings from inside the helper that raised each run of them.
void warn_in_helpers(SixthHost& host, const std::vector<SixthWarning>& warnings) {
    for (std::size_t i = 0; i < warnings.size();) {
        const SixthWarning::Helper helper = warnings[i].helper;
        std::vector<FpWarning> run;
        for (; i < warnings.size() && warnings[i].helper == helper; ++i) run.push_back(warnings[i].warning);
        in_frame(host, helper == SixthWarning::LineZ ? kSixthLineZ : kSixthDistance,
                 [&] { host.numerics().warn(run); });
    }
}

}  // namespace

std::string flow_detection_new_version(SixthHost& host) {
    WidthTable widths;
    const std::size_t n = host.profile_count();
    for (std::size_t i = 0; i < n; ++i) {
        if (!host.usable(i) || !sixth_is_measured(i)) continue;
        const PointList table = host.table_points();
        const std::optional<PointList> scan = host.scan_points();
        const LineKb bed_line = bed_line_fit(table, host.numerics());
        SixthWidths measured;
        if (scan) {
            unlocked(host, [&] { measured = sixth_profile_widths(x_column(*scan), z_column(*scan), bed_line); });
            warn_in_helpers(host, measured.warnings);
        } else {
            measured = host.held_widths(bed_line);
        }
        widths.store(sixth_key1(i), measured.node1);
        widths.store(sixth_key2(i), measured.node2);
    }
    return sixth_choice(widths);
}

}  // namespace tovalux::flow
