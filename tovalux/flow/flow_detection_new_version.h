// The every-sixth-profile flow detection, in the raw unit: profiles 9, 15, ..., 99
// each cross two printed test lines; the points of the scan profile that lie
// more than 55 below the table profile's bed line are gathered in two nodes, each
// node's width is filed under the key of the line printed there, and the key
// whose width is closest to 1350 (1.35 mm) wins.
#pragma once

#include "core/lines.h"
#include "core/points.h"
#include "flow/profile_walk.h"
#include "flow/vocabulary.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovalux::flow {

inline constexpr Node kSixthNode1{2000, 5000};
inline constexpr Node kSixthNode2{-2500, 1500};
inline constexpr double kSixthMinDistance = 55;
inline constexpr double kSixthTarget = 1350;
inline constexpr std::size_t kSixthFirstProfile = 9;
inline constexpr std::size_t kSixthProfileStep = 6;
inline constexpr std::size_t kSixthLastProfile = 99;

// Whether profile i is one of the measured ones (9, 15, ..., 99).
bool sixth_is_measured(std::size_t i);

// The keys of the lines crossed by measured profile i: node 1 carries
// str(round(0.02 + 0.002 * (i - 9) / 6, 3)), node 2 the same from 0.052.
std::string sixth_key1(std::size_t i);
std::string sixth_key2(std::size_t i);

// A floating-point warning numpy gives inside one of the analysis's nested
// helpers, straight_line_equation_for_z or euclidean_distance, whose operations
// are on numpy float64 scalars.
struct SixthWarning {
    enum Helper { LineZ, Distance } helper;
    FpWarning warning;
};

// The x values a measured profile gathers in each node, in profile order: points
// strictly below the bed line (tested first) and more than 55 from it; the
// helpers' warnings in the order raised (none where the host computes).
template <class Num>
struct SixthNodesOf {
    std::vector<Num> node1, node2;
    std::vector<SixthWarning> warnings;
};
using SixthNodes = SixthNodesOf<double>;

// The gathering written once for doubles and for values that take the host's
// arithmetic (`Num`, see binding/host_number.h): `line_z(x)` and `distance(x, z)`
// are the analysis's nested straight_line_equation_for_z(k, b, x) and
// euclidean_distance(k, b, x, z).
template <class Num, class LineZ, class Distance>
SixthNodesOf<Num> sixth_gather_with(const std::vector<Num>& xs, const std::vector<Num>& zs, LineZ&& line_z,
                                    Distance&& distance) {
    const Num min_distance(kSixthMinDistance);
    const Num node1_lo(kSixthNode1.lo), node1_hi(kSixthNode1.hi), node2_lo(kSixthNode2.lo), node2_hi(kSixthNode2.hi);
    SixthNodesOf<Num> nodes;
    for (std::size_t j = 0; j < xs.size() && j < zs.size(); ++j) {
        const Num& x = xs[j];
        const Num& z = zs[j];
        if (!(z < line_z(x))) continue;
        if (!(distance(x, z) > min_distance)) continue;
        if (node1_lo < x && x < node1_hi) nodes.node1.push_back(x);
        if (node2_lo < x && x < node2_hi) nodes.node2.push_back(x);
    }
    return nodes;
}

SixthNodes sixth_gather(const std::vector<double>& xs, const std::vector<double>& zs, LineKb bed_line);

// The width of one node as the analysis stores it: max - min of the gathered x
// rounded to three places as numpy rounds, or 0 when the node is empty.
double sixth_node_width(const std::vector<double>& node);

// The two widths of one measured profile: for each node, max - min of the
// gathered x rounded to three places as numpy rounds, or 0 when the node is empty;
// and the warnings of the gathering.
struct SixthWidths {
    double node1 = 0;
    double node2 = 0;
    std::vector<SixthWarning> warnings;
};
SixthWidths sixth_profile_widths(const std::vector<double>& xs, const std::vector<double>& zs, LineKb bed_line);

// The key whose width lies closest to 1350, the first of equal distances in the
// table's order. ValueError "min() arg is an empty sequence" for an empty table.
std::string sixth_choice(const WidthTable& table);

// ---- the form over its two files -----------------------------------------------

inline constexpr const char* kSixthLineZ = "tovalux.flow_detection_new_version.straight_line_equation_for_z";
inline constexpr const char* kSixthDistance = "tovalux.flow_detection_new_version.euclidean_distance";

// What the every-sixth-profile form asks of its host beyond the walk: the table
// and scan points, the frames of its nested helpers, and the measuring of a scan
// profile that numpy holds as texts or objects, which takes the host's arithmetic.
class SixthHost : public ProfileWalkHost {
public:
    using ProfileWalkHost::ProfileWalkHost;
    // np.array of the table profile of the index usable() passed last, for x and z;
    // numpy's errors where it is no such rows.
    virtual PointList table_points() = 0;
    // np.array of the scan profile of the index usable() passed last, for x and z;
    // nothing where numpy holds texts or objects: the host then keeps its x and z
    // columns for held_widths.
    virtual std::optional<PointList> scan_points() = 0;
    // The widths of the scan profile scan_points kept, gathered on the host's values
    // against `bed_line` (each helper in its frame).
    virtual SixthWidths held_widths(LineKb bed_line) = 0;
};

// The whole form: every usable measured index in turn, its bed line fitted, its two
// nodes measured and filed under their keys (the helpers' warnings each given in its
// helper's frame), then sixth_choice.
std::string flow_detection_new_version(SixthHost& host);

}  // namespace tovalux::flow
