// The flow walks' host steps without a host, for their kernel tests and benchmarks:
// profile pairs held in memory by index, frames as plain calls and the plain
// numerics (tests/support/plain_numerics.h). An index without a pair, or with an
// empty profile, is one the matrix and every-sixth-profile forms skip; the
// four-node detection's kb fails on it as numpy fails on a missing profile.
#pragma once

#include "flow/flow_detection_matrix.h"
#include "flow/flow_detection_new_version.h"
#include "flow/flow_detection_new_version_4node.h"
#include "support/plain_numerics.h"

#include "core/errors.h"
#include "core/levelling.h"

#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tovalux::flow {

struct PlainPair {
    PointList table, scan;
};
using PlainPairs = std::map<std::size_t, PlainPair>;

template <class Hook>
class PlainProfileWalk : public PlainNumerics, public Hook {
public:
    // `count`: the table file's number of keys.
    PlainProfileWalk(std::size_t count, PlainPairs pairs)
        : Hook(static_cast<PlainNumerics&>(*this)), count_(count), pairs_(std::move(pairs)) {}

    std::size_t profile_count() override { return count_; }
    bool usable(std::size_t i) override {
        const auto found = pairs_.find(i);
        pair_ = found == pairs_.end() ? nullptr : &found->second;
        index_ = i;
        return pair_ && !pair_->table.empty() && !pair_->scan.empty();
    }
    std::vector<std::size_t> read;  // the indices whose table profile the walk read, in order

protected:
    const PointList& table_read() {
        read.push_back(index_);
        return pair_->table;
    }

    std::size_t count_;
    PlainPairs pairs_;
    const PlainPair* pair_ = nullptr;
    std::size_t index_ = 0;
};

class PlainMatrixHost final : public PlainProfileWalk<MatrixHost> {
public:
    using PlainProfileWalk::PlainProfileWalk;
    const XzColumns& table_columns() override { return table_ = xz_columns(table_read()); }
    const XzColumns& scan_columns() override { return scan_ = xz_columns(pair_->scan); }

private:
    XzColumns table_, scan_;
};

class PlainSixthHost final : public PlainProfileWalk<SixthHost> {
public:
    using PlainProfileWalk::PlainProfileWalk;
    PointList table_points() override { return table_read(); }
    std::optional<PointList> scan_points() override { return pair_->scan; }
    SixthWidths held_widths(LineKb) override { raise(ErrorKind::RuntimeError, "a plain host holds no profile"); }
};

// The selection's host: the plain numerics, normalisation warnings recorded.
class PlainShapeHost final : public PlainNumerics, public ShapeHost {
public:
    PlainShapeHost() : ShapeHost(static_cast<PlainNumerics&>(*this)) {}
};

class PlainFourNodeHost final : public PlainNumerics, public FourNodeHost {
public:
    PlainFourNodeHost(std::size_t count, PlainPairs pairs)
        : FourNodeHost(static_cast<PlainNumerics&>(*this)), count_(count), pairs_(std::move(pairs)) {}

    std::size_t profile_count() override { return count_; }
    FourNodeProfile kb(std::size_t i) override {
        read.push_back(i);
        const auto found = pairs_.find(i);
        if (found == pairs_.end() || found->second.scan.empty())
            raise(ErrorKind::IndexError, "too many indices for array: array is 0-dimensional, but 2 were indexed");
        return {false, found->second.scan, bed_line_fit(found->second.table, numerics())};
    }
    NodeRows held_node_rows() override { raise(ErrorKind::RuntimeError, "a plain host holds no profile"); }

    std::vector<std::size_t> read;  // the indices kb read, in order

private:
    std::size_t count_;
    PlainPairs pairs_;
};

}  // namespace tovalux::flow
