// A point text reader's batches gathered into one PointList, for the kernel tests
// and benchmarks.
#pragma once

#include "core/text_readers.h"

#include <utility>

namespace tovalux {

class CollectedPoints final : public PointBatches {
public:
    void add(const Point* points, std::size_t count) override { points_.insert(points_.end(), points, points + count); }
    PointList take() { return std::move(points_); }

private:
    PointList points_;
};

// The points `read(out)` hands to `out`, e.g. collected([&](auto& out) { read_xyz_csv(text, parse, out); }).
template <class Read>
PointList collected(Read&& read) {
    CollectedPoints out;
    read(out);
    return out.take();
}

}  // namespace tovalux
