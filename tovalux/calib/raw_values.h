// Coordinates of record clouds as the kernels see them, with the kind of host
// number each stands for: a host int, a host float, a numpy float64 scalar or a
// numpy float32 scalar. Arithmetic follows the host's rules for these four: two
// float32 scalars give a float32 result (single precision), any other numpy
// scalar makes it float64, two ints stay an int (a true division gives a float),
// and anything else is a host float. The value itself is held as a double, which
// each of these kinds converts to exactly (ints up to 2**53).
//
// The fusion and the gap filling are written once over their number type: this one
// for clouds of such values, py::HostNumber in the module for any other (there the
// host's own operators run).
#pragma once

#include <cmath>

namespace tovalux::calib {

struct RawValue {
    double v = 0;
    bool single = false;   // a numpy float32 scalar
    bool scalar = false;   // a numpy scalar (float64, or float32 with `single`)
    bool integer = false;  // a host int

    RawValue() = default;
    RawValue(int i) : v(i), integer(true) {}  // NOLINT: constants as the device's code writes them
    RawValue(double d) : v(d) {}              // NOLINT
    static RawValue of_single(float f) {
        RawValue r(static_cast<double>(f));
        r.single = r.scalar = true;
        return r;
    }
    static RawValue of_float64(double d) {
        RawValue r(d);
        r.scalar = true;
        return r;
    }
    static RawValue of_int(double i) {
        RawValue r(i);
        r.integer = true;
        return r;
    }
};

inline RawValue raw(double v) { return RawValue(v); }
inline RawValue raw_single(float v) { return RawValue::of_single(v); }

namespace detail {
// `divides`: a true division, which makes a float of two ints.
template <class Op>
[[gnu::always_inline]] inline RawValue arithmetic(RawValue a, RawValue b, Op op, bool divides = false) {
    if (a.single && b.single) return raw_single(op(static_cast<float>(a.v), static_cast<float>(b.v)));
    const double v = op(a.v, b.v);
    if (a.scalar || b.scalar) return RawValue::of_float64(v);
    if (a.integer && b.integer && !divides) return RawValue::of_int(v);
    return raw(v);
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
    return detail::arithmetic(
        a, b, [](auto x, auto y) { return x / y; }, true);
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
