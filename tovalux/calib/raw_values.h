// Coordinates of record clouds as the kernels see them: most are float64 (or ints
// that float64 holds exactly), but the gap filling makes single-precision ones,
// and arithmetic between two single-precision values stays single precision while
// any other operand makes it float64, as numpy's scalars compute. The fusion and
// the gap filling are templates over their number type: this one for the kernels,
// py::HostNumber in the entry file for values that must take the host's arithmetic.
#pragma once

#include <cmath>

namespace tovalux::calib {

struct RawValue {
    double v = 0;
    bool single = false;  // a single-precision number

    RawValue() = default;
    RawValue(int i) : v(i) {}     // NOLINT: constants as the device's code writes them
    RawValue(double d) : v(d) {}  // NOLINT
    static RawValue of_single(float f) {
        RawValue r(static_cast<double>(f));
        r.single = true;
        return r;
    }
};

inline RawValue raw(double v) { return RawValue(v); }
inline RawValue raw_single(float v) { return RawValue::of_single(v); }

namespace detail {
template <class Op>
RawValue arithmetic(RawValue a, RawValue b, Op op) {
    if (a.single && b.single) return raw_single(op(static_cast<float>(a.v), static_cast<float>(b.v)));
    return raw(op(a.v, b.v));
}
}  // namespace detail

inline RawValue operator+(RawValue a, RawValue b) {
    return detail::arithmetic(a, b, [](auto x, auto y) { return x + y; });
}
inline RawValue operator-(RawValue a, RawValue b) {
    return detail::arithmetic(a, b, [](auto x, auto y) { return x - y; });
}
inline RawValue operator*(RawValue a, RawValue b) {
    return detail::arithmetic(a, b, [](auto x, auto y) { return x * y; });
}
inline RawValue operator/(RawValue a, RawValue b) {
    return detail::arithmetic(a, b, [](auto x, auto y) { return x / y; });
}
inline RawValue abs(RawValue a) {
    a.v = std::fabs(a.v);
    return a;
}
// Comparisons are exact in either precision.
inline bool operator<(RawValue a, RawValue b) { return a.v < b.v; }
inline bool operator>(RawValue a, RawValue b) { return a.v > b.v; }

// One record of an x/y/z record cloud, in the raw unit.
template <class Num>
struct Record {
    Num x, y, z;
};
using RawRecord = Record<RawValue>;

}  // namespace tovalux::calib
