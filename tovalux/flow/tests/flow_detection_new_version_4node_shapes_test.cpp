// The embedded reference shapes keep the layout the detection relies on: five
// scan lines of node groups in node order, each group's runs of points, the node
// windows, the bounds of each axis, and the reference key as the node-3 points of
// the reference row.
#include "flow/flow_detection_new_version_4node_shapes.h"
#include "flow/flow_detection_new_version_4node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace tovalux;
using namespace tovalux::flow;

// A run is a stretch of consecutive points whose x goes from first to last over count points.
struct XRun {
    double first, last;
    std::size_t count;
};

// A group is one line's points within one node window. It starts at first_position in the
// reference row, spans count points, and records the y and z bounds of those points and its first
// and last point.
struct Group {
    int line, node;  // 1-based, as the pattern names them
    std::size_t first_position, count;
    std::vector<XRun> runs;
    double y_low, y_high, z_low, z_high;
    Point first, last;
};

const std::vector<Group>& groups() {
    static const std::vector<Group> table = {
        {1, 1, 0, 1, {{6524, 6524, 1}}, 68820, 68820, 25346, 25346, {6524, 68820, 25346}, {6524, 68820, 25346}},
        {1,
         2,
         1,
         38,
         {{2273, 3616, 19}, {5111, 6447, 19}},
         68722,
         68843,
         25323,
         25447,
         {2273, 68722, 25447},
         {6447, 68828, 25338}},
        {1, 3, 39, 18, {{-579, 697, 18}}, 68674, 68722, 25450, 25498, {-579, 68674, 25498}, {697, 68702, 25469}},
        {1, 4, 57, 17, {{-3521, -2310, 17}}, 68602, 68676, 25500, 25572, {-3521, 68602, 25572}, {-2310, 68658, 25516}},
        {2, 1, 74, 15, {{6517, 7562, 15}}, 69941, 69971, 25302, 25331, {6517, 69953, 25320}, {7562, 69953, 25318}},
        {2,
         2,
         89,
         14,
         {{3321, 3538, 4}, {4433, 4736, 5}, {6160, 6442, 5}},
         69846,
         69953,
         25320,
         25429,
         {3321, 69846, 25429},
         {6442, 69953, 25320}},
        {2,
         3,
         103,
         27,
         {{-1934, -1257, 9}, {472, 1747, 18}},
         69756,
         69856,
         25422,
         25524,
         {-1934, 69761, 25519},
         {1747, 69833, 25444}},
        {2, 4, 130, 8, {{-2537, -2008, 8}}, 69746, 69797, 25484, 25534, {-2537, 69753, 25528}, {-2008, 69772, 25508}},
        {3, 1, 138, 12, {{6521, 7427, 12}}, 71596, 71639, 25326, 25368, {6521, 71630, 25336}, {7427, 71596, 25368}},
        {3,
         2,
         150,
         32,
         {{2720, 4445, 22}, {5778, 6448, 10}},
         71539,
         71638,
         25328,
         25428,
         {2720, 71548, 25421},
         {6448, 71622, 25344}},
        {3,
         3,
         182,
         25,
         {{-1932, -1857, 2}, {-278, 1374, 23}},
         71474,
         71544,
         25428,
         25500,
         {-1932, 71474, 25500},
         {1374, 71493, 25477}},
        {3, 4, 207, 19, {{-3362, -2006, 19}}, 71454, 71504, 25471, 25521, {-3362, 71465, 25511}, {-2006, 71500, 25475}},
        {4,
         2,
         226,
         40,
         {{2046, 3246, 17}, {4662, 6311, 23}},
         72603,
         72690,
         25345,
         25432,
         {2046, 72612, 25425},
         {6311, 72641, 25391}},
        {4,
         3,
         266,
         31,
         {{-1479, 247, 24}, {1523, 1971, 7}},
         72557,
         72624,
         25413,
         25483,
         {-1479, 72577, 25464},
         {1971, 72607, 25430}},
        {4, 4, 297, 25, {{-4569, -2764, 25}}, 72502, 72559, 25485, 25540, {-4569, 72517, 25526}, {-2764, 72502, 25540}},
        {5,
         2,
         322,
         25,
         {{2047, 2047, 1}, {3463, 5187, 24}},
         73665,
         73742,
         25359,
         25439,
         {2047, 73665, 25439},
         {5187, 73711, 25390}},
        {5,
         3,
         347,
         36,
         {{-1931, -955, 14}, {397, 1971, 22}},
         73603,
         73685,
         25420,
         25503,
         {-1931, 73622, 25486},
         {1971, 73673, 25431}},
        {5,
         4,
         383,
         34,
         {{-5699, -3969, 24}, {-2690, -2006, 10}},
         73551,
         73631,
         25478,
         25557,
         {-5699, 73580, 25532},
         {-2006, 73624, 25485}},
    };
    return table;
}

// Only the reference row is checked for repeated points. Both shapes have fixed sizes, and every
// coordinate of the row must be a whole number.
TEST(ReferenceShapes, SizesIntegersAndNoRepeatedPoint) {
    const PointList& tg = reference_row_shape();
    const PointList& retg = reference_key_shape();
    EXPECT_EQ(tg.size(), 417u);
    EXPECT_EQ(retg.size(), 137u);
    std::set<std::tuple<double, double, double>> seen;
    for (const Point& p : tg) {
        // A value equals its std::trunc only when it has no fractional part.
        EXPECT_TRUE(p.x == std::trunc(p.x) && p.y == std::trunc(p.y) && p.z == std::trunc(p.z));
        EXPECT_TRUE(seen.insert({p.x, p.y, p.z}).second) << p.x;
    }
}

TEST(ReferenceShapes, GroupsRunsAndRangesAsTheLayoutGives) {
    const PointList& tg = reference_row_shape();
    std::size_t position = 0;
    std::size_t spacings = 0, usual_spacings = 0;
    for (const Group& g : groups()) {
        SCOPED_TRACE("line " + std::to_string(g.line) + " node " + std::to_string(g.node));
        // ASSERT rather than EXPECT, because every later index would be off once a group stops
        // starting where the previous one ended.
        ASSERT_EQ(g.first_position, position);
        ASSERT_LE(position + g.count, tg.size());
        EXPECT_EQ(tg[position], g.first);
        EXPECT_EQ(tg[position + g.count - 1], g.last);
        // Windows are indexed from 0, while g.node counts from 1.
        const Node window = kFourNodeWindows[g.node - 1];
        std::size_t at = position;
        for (std::size_t r = 0; r < g.runs.size(); ++r) {
            const XRun& run = g.runs[r];
            EXPECT_EQ(tg[at].x, run.first);
            EXPECT_EQ(tg[at + run.count - 1].x, run.last);
            if (r > 0) {
                // Runs within a group are at least 895 apart in x, far more than the 65 to 157
                // steps inside a run, which is what separates them.
                EXPECT_GE(tg[at].x - tg[at - 1].x, 895);
            }
            for (std::size_t i = at + 1; i < at + run.count; ++i) {
                const double step = tg[i].x - tg[i - 1].x;
                EXPECT_TRUE(step >= 65 && step <= 157) << i;
                ++spacings;
                // The bool adds 1 for a step from 72 to 78.
                usual_spacings += step >= 72 && step <= 78;
            }
            at += run.count;
        }
        EXPECT_EQ(at, position + g.count);
        for (std::size_t i = position; i < position + g.count; ++i) {
            EXPECT_TRUE(window.contains(tg[i].x)) << i;
            EXPECT_TRUE(g.y_low <= tg[i].y && tg[i].y <= g.y_high) << i;
            EXPECT_TRUE(g.z_low <= tg[i].z && tg[i].z <= g.z_high) << i;
        }
        position += g.count;
    }
    EXPECT_EQ(position, tg.size());
    // This means more than 90 percent of the steps inside runs are usual ones.
    EXPECT_GT(usual_spacings * 10, spacings * 9);  // nearly all 72 .. 78 apart
}

TEST(ReferenceShapes, YPlusZNearlyConstantAlongALine) {
    const PointList& tg = reference_row_shape();
    // These are the per-line sums of the group counts in groups(), 1 + 38 + 18 + 17 = 74 and so
    // on.
    const std::size_t line_lengths[] = {74, 64, 88, 96, 95};
    std::size_t at = 0;
    for (std::size_t length : line_lengths) {
        // low and high start from the line's first point, so the spread covers only that line.
        double low = tg[at].y + tg[at].z, high = low;
        for (std::size_t i = at; i < at + length; ++i) {
            low = std::min(low, tg[i].y + tg[i].z);
            high = std::max(high, tg[i].y + tg[i].z);
        }
        EXPECT_LE(high - low, 12) << "line from " << at;
        at += length;
    }
    EXPECT_EQ(at, tg.size());
}

// The node 3 counts 18 + 27 + 25 + 31 + 36 give 137, the size of the key shape. The filter keeps
// the row's order.
TEST(ReferenceShapes, ReferenceKeyIsTheNodeThreePointsOfTheRow) {
    PointList node3;
    for (const Point& p : reference_row_shape())
        if (kFourNodeWindows[2].contains(p.x)) node3.push_back(p);
    EXPECT_EQ(node3, reference_key_shape());
    EXPECT_EQ(reference_key_shape().front(), (Point{-579, 68674, 25498}));
    EXPECT_EQ(reference_key_shape().back(), (Point{1971, 73673, 25431}));
}

struct Bounds {
    double x_low, x_high, y_low, y_high, z_low, z_high;
};

// points[0] is read unchecked, so the list must not be empty.
Bounds bounds_of(const PointList& points) {
    Bounds b{points[0].x, points[0].x, points[0].y, points[0].y, points[0].z, points[0].z};
    for (const Point& p : points) {
        b = {std::min(b.x_low, p.x),  std::max(b.x_high, p.x), std::min(b.y_low, p.y),
             std::max(b.y_high, p.y), std::min(b.z_low, p.z),  std::max(b.z_high, p.z)};
    }
    return b;
}

TEST(ReferenceShapes, BoundsAndTheirPointsNormaliseToZeroAndOne) {
    const PointList& tg = reference_row_shape();
    const PointList& retg = reference_key_shape();
    Bounds t = bounds_of(tg), r = bounds_of(retg);
    EXPECT_EQ(std::vector<double>({t.x_low, t.x_high, t.y_low, t.y_high, t.z_low, t.z_high}),
              std::vector<double>({-5699, 7562, 68602, 73742, 25302, 25572}));
    EXPECT_EQ(std::vector<double>({r.x_low, r.x_high, r.y_low, r.y_high, r.z_low, r.z_high}),
              std::vector<double>({-1934, 1971, 68674, 73685, 25413, 25524}));
    // These are the row's points that hit the maximum y, minimum z, minimum y, minimum z of the
    // key and maximum y of the key. The three checks after them tie the key's extreme points back
    // to the row.
    EXPECT_EQ(tg[341], (Point{4807, 73742, 25359}));
    EXPECT_EQ(tg[79], (Point{6885, 69971, 25302}));
    EXPECT_EQ(tg[111], (Point{-1257, 69756, 25524}));
    EXPECT_EQ(tg[294], (Point{1820, 72624, 25413}));
    EXPECT_EQ(tg[372], (Point{1221, 73685, 25420}));
    EXPECT_EQ(retg[26], tg[111]);
    EXPECT_EQ(retg[98], tg[294]);
    EXPECT_EQ(retg[126], tg[372]);
    for (std::size_t i = 226; i < tg.size(); ++i) EXPECT_LE(tg[i].x, 6500) << i;

    // No axis of either shape is constant, so normalising gives no warnings, and each axis must
    // reach exactly 0 and exactly 1.
    for (const PointList* shape : {&tg, &retg}) {
        NormalisedCloud n = normalize_point_cloud(*shape);
        EXPECT_TRUE(n.warnings.empty());
        for (int c = 0; c < 3; ++c) {
            // Starting from the inverted pair 1, 0 lets any value in [0, 1] update both ends.
            double low = 1, high = 0;
            // A stride of 3 from offset c walks column c of the flat x, y, z values.
            for (std::size_t i = c; i < n.values.size(); i += 3) {
                low = std::min(low, n.values[i]);
                high = std::max(high, n.values[i]);
            }
            EXPECT_EQ(low, 0.0);
            EXPECT_EQ(high, 1.0);
        }
    }
}

}  // namespace
