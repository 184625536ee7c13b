// The gap filling of a fused record cloud: wide x gaps whose ends lie near the
// straight line through the means of the cloud's first and last 100 records are
// filled with records every 20 along that line. The line and the new records are
// single precision. Raw unit throughout.
#pragma once

#include "calib/raw_values.h"
#include "core/errors.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace tovalux::calib {

inline constexpr std::size_t kEndWindow = 100;  // records in each end mean
inline constexpr double kGapWidth = 100;        // x apart, strictly more: a gap
inline constexpr double kNearLine = 200;        // z from the line, strictly less: fill the gap
inline constexpr long long kFillStep = 20;      // x between new records

struct Float3 {
    float x = 0, y = 0, z = 0;
};

// The fill line through the two end means.
class FillLine {
public:
    FillLine(Float3 left, Float3 right)
        : left_(left), span_{right.x - left.x, right.y - left.y, right.z - left.z} {}

    // The line's point at `x`: left + t * (right - left), t = (x - left.x) / (right.x -
    // left.x), with t in single precision when x is, else float64 and then rounded to
    // single precision for the vector arithmetic.
    Float3 at(RawValue x) const {
        float t;
        if (x.single) {
            t = (static_cast<float>(x.v) - left_.x) / span_.x;
        } else {
            t = static_cast<float>((x.v - static_cast<double>(left_.x)) / static_cast<double>(span_.x));
        }
        return {left_.x + t * span_.x, left_.y + t * span_.y, left_.z + t * span_.z};
    }

private:
    Float3 left_, span_;
};

// round(v) as the host's round gives it for the start and end of a filled gap:
// halves to even.
inline long long round_half_even(double v) {
    if (std::isnan(v)) raise(ErrorKind::ValueError, "cannot convert float NaN to integer");
    if (std::isinf(v)) raise(ErrorKind::OverflowError, "cannot convert float infinity to integer");
    return static_cast<long long>(std::nearbyint(v));
}

// The gap filling. `Cloud` gives size(), x(i), y(i), z(i) (each may throw, as the
// host's reading of a record fails; an index at or beyond size() must throw the
// host's IndexError), read in the order the filling reads them. `Sink` receives, in
// output order, keep(i) for a record passed on itself and add(point) for a new one.
template <class Cloud, class Sink>
void fill_gaps(Cloud& pc, Sink& out) {
    const std::size_t n = pc.size();
    Float3 left, right;
    for (std::size_t i = 0; i < kEndWindow; ++i) {
        const RawValue lx = pc.x(i), ly = pc.y(i), lz = pc.z(i);
        left = {left.x + static_cast<float>(lx.v), left.y + static_cast<float>(ly.v), left.z + static_cast<float>(lz.v)};
        const std::size_t r = n - 1 - i;
        const RawValue rx = pc.x(r), ry = pc.y(r), rz = pc.z(r);
        right = {right.x + static_cast<float>(rx.v), right.y + static_cast<float>(ry.v),
                 right.z + static_cast<float>(rz.v)};
    }
    const float count = static_cast<float>(kEndWindow);
    const FillLine line({left.x / count, left.y / count, left.z / count},
                        {right.x / count, right.y / count, right.z / count});

    for (std::size_t i = 1; i < n; ++i) {
        const RawValue px = pc.x(i - 1), qx = pc.x(i);
        const Float3 start = line.at(px), end = line.at(qx);
        const bool gap = magnitude(qx - px) > kGapWidth &&
                         (magnitude(raw_single(start.z) - pc.z(i - 1)) < kNearLine ||
                          magnitude(raw_single(end.z) - pc.z(i)) < kNearLine);
        if (!gap) {
            out.keep(i - 1);
            continue;
        }
        const long long a = round_half_even(px.v), b = round_half_even(qx.v);
        if (qx.v > px.v) {
            for (long long j = a; j < b; j += kFillStep) out.add(line.at(raw(static_cast<double>(j))));
        } else {
            for (long long j = a; j > b; j -= kFillStep) out.add(line.at(raw(static_cast<double>(j))));
        }
    }
    out.keep(n - 1);
}

// The gap filling of a cloud held in memory: the kept records and the new ones.
std::vector<RawRecord> fill_gaps(const std::vector<RawRecord>& pc);

}  // namespace tovalux::calib
