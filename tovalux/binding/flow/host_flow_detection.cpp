/*
 * Measures the two nodes of one profile using the host's own values, for profiles the kernel does
 * not take. It splits the points into x and z columns, fits a bed line through a prefix of them
 * with the module's linear_fit, and gets each point's distance to that line from
 * euclidean_distance. flow::node_rows then sorts the point indices into two nodes, using
 * straight_line_equation_for_y for line heights. Each node's width and height are max minus min in
 * host arithmetic; the four values are rounded, printed as one report line, and the two widths are
 * returned.
 */
#include "binding/flow/host_flow_detection.h"

#include "binding/host_number.h"
#include "flow/flow_detection.h"

#include <string>
#include <vector>

namespace tovalux::py {

namespace {

// max(values) - min(values) and the same of the heights, or the int 0 for both when
// either fails (an empty node, values that do not compare), as the analysis catches it.
struct NodeExtent {
    PyRef width, height;
};
NodeExtent node_extent(const std::vector<HostNumber>& xs, const std::vector<HostNumber>& zs) {
    NodeExtent extent;
    const PyRef x_list = host_list(xs), z_list = host_list(zs);
    auto span = [](PyObject* list) {
        HostNumber top(call(builtin(Builtin::max), {list}));
        HostNumber bottom(call(builtin(Builtin::min), {list}));
        return (top - bottom).ref();
    };
    catch_all(
        [&] {
            extent.width = span(x_list.get());
            extent.height = span(z_list.get());
            return PyRef();
        },
        [&] {
            // Both fields fall back together, so if the height fails after the width succeeded,
            // the width is overwritten too; a node never gets one measured extent and one zero.
            extent.width = extent.height = new_int(0);
            return PyRef();
        });
    return extent;
}

// str(round(v, 3)).
std::string rounded_text(const PyRef& v) {
    // For example, 12.34567 gives "12.346", and the int 0 fallback gives "0".
    PyRef digits = new_int(3);
    PyRef rounded = call(builtin(Builtin::round), {v.get(), digits.get()});
    return as_string(check(PyObject_Str(rounded.get())).get());
}

}  // namespace

PyRef host_flow_detection(const MillimetrePoints& points) {
    const std::size_t n = points.size();
    std::vector<HostNumber> xs, zs;
    xs.reserve(n);
    zs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Column 0 is x and column 2 is z; column 1 is not read.
        xs.push_back(HostNumber(points.object(i, 0)));
        zs.push_back(HostNumber(points.object(i, 2)));
    }
    // k, b = linear_fit(xs[:-50], zs[:-50])
    const std::size_t fitted = flow::single_fit_count(n);
    PyRef fit_xs = host_list({xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(fitted)});
    PyRef fit_zs = host_list({zs.begin(), zs.begin() + static_cast<std::ptrdiff_t>(fitted)});
    PyRef line = call(global(EntryId::linear_fit).get(), {fit_xs.get(), fit_zs.get()});
    // linear_fit's result must unpack into exactly two values, k and b.
    std::vector<PyRef> kb = unpack(line.get(), 2);
    PyObject *k = kb[0].get(), *b = kb[1].get();

    std::vector<HostNumber> distances;
    distances.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        PyRef point = new_tuple({xs[i].get(), zs[i].get()});
        // The global is looked up again for every point, so the function called is whatever the
        // module namespace holds at that moment.
        distances.push_back(HostNumber(call(global(EntryId::euclidean_distance).get(), {k, b, point.get()})));
    }
    auto line_at = [&](const HostNumber& x) {
        return HostNumber(call(global(EntryId::straight_line_equation_for_y).get(), {k, b, x.get()}));
    };
    // rows holds, for each of the two nodes, indices into xs and zs; the loop below copies out the
    // matching host values.
    const auto rows = flow::node_rows(xs, zs, distances, line_at);
    std::vector<HostNumber> node_xs[2], node_zs[2];
    for (std::size_t w = 0; w < 2; ++w) {
        for (std::size_t i : rows[w]) {
            node_xs[w].push_back(xs[i]);
            node_zs[w].push_back(zs[i]);
        }
    }
    const NodeExtent node1 = node_extent(node_xs[0], node_zs[0]);
    const NodeExtent node2 = node_extent(node_xs[1], node_zs[1]);
    // Each round() in a statement of its own, in the order the line shows them.
    const std::string width1 = rounded_text(node1.width);
    const std::string height1 = rounded_text(node1.height);
    const std::string width2 = rounded_text(node2.width);
    const std::string height2 = rounded_text(node2.height);
    print(new_str(flow::single_profile_report(width1, height1, width2, height2)).get());
    PyRef zero = new_int(0);
    // The third element is always the int 0.
    return new_tuple({node1.width.get(), node2.width.get(), zero.get()});
}

}  // namespace tovalux::py
