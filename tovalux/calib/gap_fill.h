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
inline constexpr int kGapWidth = 100;           // x apart, strictly more: a gap
inline constexpr int kNearLine = 200;           // z from the line, strictly less: fill the gap
inline constexpr long long kFillStep = 20;      // x between new records

struct Float3 {
    float x = 0, y = 0, z = 0;
};

// What the gap filling needs of its number type besides arithmetic, as the
// device's code gets it from numpy and the interpreter:
//   single(v)      v as a numpy float32 takes it (np.array([...], dtype=np.float32))
//   number(f)      a numpy float32 scalar as a value
//   number(i)      an int as a value (the fill positions of range())
//   round(v)       the interpreter's round(): halves to even, an int
struct RawArithmetic {
    float single(RawValue v) const { return static_cast<float>(v.v); }
    RawValue number(float f) const { return raw_single(f); }
    RawValue number(long long i) const { return raw(static_cast<double>(i)); }
    long long round(RawValue v) const;
};

// The fill line through the two end means.
template <class Num, class Arithmetic>
class FillLine {
public:
    FillLine(Float3 left, Float3 right, const Arithmetic& arithmetic)
        : left_(left), span_{right.x - left.x, right.y - left.y, right.z - left.z}, arithmetic_(arithmetic) {}

    // The line's point at `x`: left + t * (right - left) with t = (x - left.x) /
    // (right.x - left.x) in the precision of x and the vector arithmetic in float32.
    Float3 at(const Num& x) const {
        const Num from_left = x - arithmetic_.number(left_.x);
        const Num t = from_left / arithmetic_.number(span_.x);
        const float f = arithmetic_.single(t);
        return {left_.x + f * span_.x, left_.y + f * span_.y, left_.z + f * span_.z};
    }

private:
    Float3 left_, span_;
    const Arithmetic& arithmetic_;
};

// The gap filling. `Cloud` gives size() and x(i), y(i), z(i) -> Num (each may
// throw, as the host's reading of a record fails; an index at or beyond size() must
// throw the host's IndexError), read in the order the device's code reads them.
// `Sink` receives, in output order, keep(i) for a record passed on itself and
// add(point) for a new one.
template <class Num, class Cloud, class Sink, class Arithmetic>
void fill_gaps(Cloud& pc, Sink& out, const Arithmetic& arithmetic) {
    const std::size_t n = pc.size();
    Float3 left, right;
    for (std::size_t i = 0; i < kEndWindow; ++i) {
        const float lx = arithmetic.single(pc.x(i)), ly = arithmetic.single(pc.y(i)), lz = arithmetic.single(pc.z(i));
        left = {left.x + lx, left.y + ly, left.z + lz};
        const std::size_t r = n - 1 - i;
        const float rx = arithmetic.single(pc.x(r)), ry = arithmetic.single(pc.y(r)), rz = arithmetic.single(pc.z(r));
        right = {right.x + rx, right.y + ry, right.z + rz};
    }
    const float count = static_cast<float>(kEndWindow);
    const FillLine<Num, Arithmetic> line({left.x / count, left.y / count, left.z / count},
                                         {right.x / count, right.y / count, right.z / count}, arithmetic);

    for (std::size_t i = 1; i < n; ++i) {
        const Num px = pc.x(i - 1), qx = pc.x(i);
        const Float3 start = line.at(px), end = line.at(qx);
        // Wide, and one end (the first tested first) near the line in z.
        bool gap = false;
        if (abs(qx - px) > Num(kGapWidth)) {
            gap = abs(arithmetic.number(start.z) - pc.z(i - 1)) < Num(kNearLine);
            if (!gap) gap = abs(arithmetic.number(end.z) - pc.z(i)) < Num(kNearLine);
        }
        if (!gap) {
            out.keep(i - 1);
            continue;
        }
        const long long a = arithmetic.round(px), b = arithmetic.round(qx);
        if (qx > px) {
            for (long long j = a; j < b; j += kFillStep) out.add(line.at(arithmetic.number(j)));
        } else {
            for (long long j = a; j > b; j -= kFillStep) out.add(line.at(arithmetic.number(j)));
        }
    }
    out.keep(n - 1);
}

// The gap filling of a cloud held in memory: the kept records and the new ones.
std::vector<RawRecord> fill_gaps(const std::vector<RawRecord>& pc);

}  // namespace tovalux::calib
