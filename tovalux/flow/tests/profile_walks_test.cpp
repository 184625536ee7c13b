// The flow forms' walks over their profile pairs, on the plain hooks: which indices
// each form reads (the table file's key count, the gaps it skips, the profiles it
// measures), the choice it ends with, and where the host steps in for a profile it
// holds.
#include "flow/flow_detection_matrix.h"
#include "flow/flow_detection_new_version.h"
#include "flow/flow_detection_new_version_4node.h"
#include "flow/flow_detection_new_version_4node_shapes.h"
#include "support/plain_flow_hosts.h"

#include "core/errors.h"
#include "core/tests/raised.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tovalux;
using namespace tovalux::flow;

// A flat bed at z = 25000 from x = -5000 in steps of 50 (201 points).
PointList bed() {
    PointList points;
    for (int j = 0; j < 201; ++j) points.push_back({-5000.0 + 50 * j, 7000, 25000});
    return points;
}

// The bed with a printed line 100 below it over [from, to] in node 1 (x 2000 to 5000).
PointList printed(double from, double to) {
    PointList points = bed();
    for (double x = from; x <= to; x += 50) points.push_back({x, 7000, 24900});
    return points;
}

// ---- the matrix and every-sixth-profile walks ---------------------------------------

TEST(MatrixWalk, VisitsTheTableKeysAndSkipsGapsAndEmptyProfiles) {
    // Index 1 has no pair, index 3 an empty scan profile, index 5 lies beyond the count.
    PlainPairs pairs{{0, {bed(), printed(2000, 3000)}},
                     {2, {bed(), printed(2000, 4000)}},
                     {3, {bed(), {}}},
                     {5, {bed(), printed(2000, 3000)}}};
    PlainMatrixHost host(5, pairs);
    // Two kept lines have no peak: the form fails, as it does with few lines.
    EXPECT_EQ(raised([&] { flow_detection_matrix(host); }).kind, ErrorKind::IndexError);
    EXPECT_EQ(host.read, (std::vector<std::size_t>{0, 2}));
}

TEST(SixthWalk, MeasuresEverySixthProfileFromNine) {
    PlainPairs pairs{{3, {bed(), printed(2000, 3350)}},    // not measured
                     {9, {bed(), printed(2000, 2500)}},    // 0.02: width 500
                     {15, {bed(), printed(2000, 3350)}},   // 0.022: width 1350, the target
                     {21, {bed(), printed(2000, 3350)}}};  // beyond the key count
    PlainSixthHost host(20, pairs);
    EXPECT_EQ(flow_detection_new_version(host), "0.022");
    EXPECT_EQ(host.read, (std::vector<std::size_t>{9, 15}));
}

TEST(SixthWalk, NothingMeasuredIsMinOfAnEmptySequence) {
    PlainSixthHost host(9, {{3, {bed(), printed(2000, 3350)}}});
    EXPECT_EQ(raised([&] { flow_detection_new_version(host); }),
              (Raised{ErrorKind::ValueError, "min() arg is an empty sequence"}));
}

// ---- the four-node walk ---------------------------------------------------------------

// Row 1 (profiles 13 to 17) holding the reference row, one profile per line, over a
// flat bed 200 above its points.
PlainPairs reference_row_pairs() {
    const PointList& tg = reference_row_shape();
    PointList table;
    for (int j = 0; j < 201; ++j) table.push_back({-8000.0 + 100 * j, 70000, 25700});
    PlainPairs pairs;
    const std::size_t lengths[] = {74, 64, 88, 96, 95};
    std::size_t at = 0;
    for (std::size_t line = 0; line < 5; ++line) {
        PointList scan = table;
        scan.insert(scan.end(), tg.begin() + at, tg.begin() + at + lengths[line]);
        at += lengths[line];
        pairs[13 + line] = {table, scan};
    }
    return pairs;
}

TEST(FourNodeWalk, ReadsOnlyTheRowWindowsOfTheTableKeys) {
    PlainFourNodeHost host(20, reference_row_pairs());
    EXPECT_EQ(flow_detection_new_version_4node(host), "0.024");
    EXPECT_EQ(host.read, (std::vector<std::size_t>{13, 14, 15, 16, 17}));
}

TEST(FourNodeWalk, AMissingProfileInAWindowEndsTheWalkInKb) {
    PlainPairs pairs = reference_row_pairs();
    pairs.erase(15);
    PlainFourNodeHost host(170, pairs);
    EXPECT_EQ(raised([&] { flow_detection_new_version_4node(host); }).kind, ErrorKind::IndexError);
    EXPECT_EQ(host.read.back(), 15u);
}

TEST(FourNodeWalk, ThirteenKeysReachNoRow) {
    PlainFourNodeHost host(13, reference_row_pairs());
    EXPECT_EQ(raised([&] { flow_detection_new_version_4node(host); }),
              (Raised{ErrorKind::IndexError, "list index out of range"}));
    EXPECT_TRUE(host.read.empty());
}

// A host that holds profile 14: it gives that profile's node positions itself and
// scores every candidate its points reach, with a similarity of its own.
class HoldingHost final : public PlainNumerics, public FourNodeHost {
public:
    HoldingHost() : FourNodeHost(static_cast<PlainNumerics&>(*this)), pairs_(reference_row_pairs()) {}

    std::size_t profile_count() override { return 20; }
    FourNodeProfile kb(std::size_t i) override {
        const PlainPair& pair = pairs_.at(i);
        if (i == 14) return {true, {}, {}};
        return {false, pair.scan, bed_line_fit(pair.table, numerics())};
    }
    NodeRows held_node_rows() override {
        NodeRows rows;
        rows[1] = {0, 1, 2};  // three points in node 2
        return rows;
    }
    void collected(int row, const NodeRows& nodes) override { joined.push_back({row, nodes[1].size()}); }
    ShapeScore held_similarity(ShapeStage stage, ShapeCandidate candidate, const PointList& plain,
                               const NormalisedCloud&) override {
        scored.push_back({stage == ShapeStage::Row ? -1 : candidate.node, plain.size()});
        return {0, static_cast<std::int64_t>(scored.size() - 1)};
    }
    bool held_less(const ShapeScore& a, const ShapeScore& b) override {
        // Every held score is below every plain one.
        return (a.held >= 0 ? -1 : a.value) < (b.held >= 0 ? -1 : b.value);
    }

    std::vector<std::pair<int, std::size_t>> joined, scored;

private:
    PlainPairs pairs_;
};

TEST(FourNodeWalk, CandidatesWithHeldPointsAreScoredByTheHost) {
    HoldingHost host;
    // Row 1 holds profile 14's points: the host scores it (with the plain points of
    // the other four profiles) and its key of node 2; the other keys are the kernel's.
    const std::string key = flow_detection_new_version_4node(host);
    EXPECT_EQ(host.joined.size(), 5u);
    EXPECT_EQ(host.joined[1], (std::pair<int, std::size_t>{0, 3}));
    ASSERT_EQ(host.scored.size(), 2u);
    EXPECT_EQ(host.scored[0].first, -1);
    EXPECT_EQ(host.scored[1].first, 1);
    EXPECT_NE(key, "0.022");  // the held key scores lowest
}

}  // namespace
