// Coordinates of record clouds as the host holds them: most are float64 (or ints
// that float64 holds exactly), but the gap filling makes single-precision ones,
// and arithmetic between two single-precision values stays single precision,
// while any other operand makes it float64.
#pragma once

#include <cmath>

namespace tovalux::calib {

struct RawValue {
    double v = 0;
    bool single = false;  // a single-precision number
};

inline RawValue raw(double v) { return {v, false}; }
inline RawValue raw_single(float v) { return {static_cast<double>(v), true}; }

inline RawValue operator-(RawValue a, RawValue b) {
    if (a.single && b.single) return raw_single(static_cast<float>(a.v) - static_cast<float>(b.v));
    return raw(a.v - b.v);
}
inline RawValue operator+(RawValue a, RawValue b) {
    if (a.single && b.single) return raw_single(static_cast<float>(a.v) + static_cast<float>(b.v));
    return raw(a.v + b.v);
}
// Comparisons are exact in either precision.
inline double magnitude(RawValue a) { return std::fabs(a.v); }

// One record of an x/y/z record cloud, in the raw unit.
struct RawRecord {
    RawValue x, y, z;
};

}  // namespace tovalux::calib
