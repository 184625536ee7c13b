// The gap filling of a fused record cloud: wide x gaps whose ends lie near the
// straight line through the means of the cloud's first and last 100 records are
// filled with records every 20 along that line. The line and the new records are
// single precision (numpy float32 vectors). Raw unit throughout.
#pragma once

#include "calib/raw_values.h"
#include "core/errors.h"
#include "core/points.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace tovalux::calib {

inline constexpr long long kEndWindow = 100;  // records in each end mean
inline constexpr int kGapWidth = 100;         // x apart, strictly more: a gap
inline constexpr int kNearLine = 200;         // z from the line, strictly less: fill the gap
inline constexpr int kFillStep = 20;          // x between new records
// More new records than this for one gap would not fit in any memory: the filling
// fails with the host's MemoryError at once instead of running out of it.
inline constexpr long long kMaxFillRecords = 1LL << 31;

struct Float3 {
    float x = 0, y = 0, z = 0;
};

// The gap filling, every record read and every step taken in the order of the
// device's code, so that an error, a warning or a record that changes under the
// walk comes where it comes there. `Steps` is the cloud with the operations the
// filling takes from numpy and the host:
//   Num, Vec                a number and a numpy float32 3-vector
//   size()                  len(pc)
//   record(i)               pc[i], a handle the steps read (the host's IndexError past the end)
//   x(r), y(r), z(r)        r["x"], r["y"], r["z"]
//   zeros()                 np.zeros(3, dtype=np.float32)
//   add_point(v, x, y, z)   v += np.array([x, y, z], dtype=np.float32)
//   divide(v, n)            v /= n
//   at(v, k)                v[k]
//   minus, times, plus      a - b, t * v, a + b of vectors (t a number)
//   round(n)                round(n)
//   each_in_range(a, b, step, f)   f(j) for j in range(a, b, step) (check_fill_size first)
//   keep(r)                 pc_out.append(r)
//   add(v)                  pc_out.append({"x": v[0], "y": v[1], "z": v[2]})
template <class Steps>
void fill_cloud(Steps& s) {
    using Num = typename Steps::Num;
    using Vec = typename Steps::Vec;
    const long long n = s.size();
    Vec left = s.zeros();
    Vec right = s.zeros();
    const auto add_record = [&](Vec& centre, long long i) {
        const auto p = s.record(i);
        const Num x = s.x(p);
        const Num y = s.y(p);
        const Num z = s.z(p);
        s.add_point(centre, x, y, z);
    };
    for (long long i = 0; i < kEndWindow; ++i) {
        add_record(left, i);
        add_record(right, n - 1 - i);
    }
    s.divide(left, kEndWindow);
    s.divide(right, kEndWindow);

    // The line's point at x: left + t * (right - left), t = (x - left[0]) / (right[0] - left[0]).
    const auto line_point = [&](const Num& x) {
        const Num from_left = x - s.at(left, 0);
        const Num span = s.at(right, 0) - s.at(left, 0);
        const Num t = from_left / span;
        const Vec direction = s.minus(right, left);
        const Vec along = s.times(t, direction);
        return s.plus(left, along);
    };
    // |a - b| < 200 of an end and its line point, as (abs(line[2] - r["z"]) < 200).
    const auto near_line = [&](const Vec& on_line, const auto& r) {
        const Num line_z = s.at(on_line, 2);
        const Num z = s.z(r);
        return abs(line_z - z) < Num(kNearLine);
    };

    for (long long i = 1; i < n; ++i) {
        const auto p = s.record(i - 1);
        const auto q = s.record(i);
        const Vec start = line_point(s.x(p));
        const Vec end = line_point(s.x(q));
        bool gap = false;
        {
            const Num qx = s.x(q);
            const Num px = s.x(p);
            gap = abs(qx - px) > Num(kGapWidth) && (near_line(start, p) || near_line(end, q));
        }
        if (!gap) {
            s.keep(p);
            continue;
        }
        const Num a = s.round(s.x(p));
        const Num b = s.round(s.x(q));
        const Num qx = s.x(q);
        const Num px = s.x(p);
        const int step = qx > px ? kFillStep : -kFillStep;
        s.each_in_range(a, b, step, [&](const Num& j) { s.add(line_point(j)); });
    }
    s.keep(s.record(n - 1));
}

// round() of a coordinate: an int as it is, a float to the nearest int with halves
// to even; NaN and infinity fail as the host's round does. Beyond 2**62 the host's
// steps take over (HostStepsNeeded).
RawValue round_to_int(RawValue v);
// MemoryError for a gap that `count` new records would fill.
void check_fill_size(double count);

// The filling's steps on records held in C++: numpy's float32 vectors in single
// precision, the host's round and range. `Cloud` gives size(), the record at a
// position (index()), and x(i), y(i), z(i) of the record at position i, throwing
// the host's KeyError for a missing key; `Sink` takes keep(i) and add(Float3).
template <class Cloud, class Sink>
class RawFillSteps {
public:
    using Num = RawValue;
    using Vec = Float3;

    RawFillSteps(Cloud& cloud, Sink& sink) : cloud_(cloud), sink_(sink) {}

    long long size() const { return static_cast<long long>(cloud_.size()); }
    std::size_t record(long long i) const { return cloud_.index(i); }
    RawValue x(std::size_t i) const { return cloud_.x(i); }
    RawValue y(std::size_t i) const { return cloud_.y(i); }
    RawValue z(std::size_t i) const { return cloud_.z(i); }

    static Float3 zeros() { return {}; }
    static void add_point(Float3& v, RawValue x, RawValue y, RawValue z) {
        const float fx = single(x), fy = single(y), fz = single(z);
        v = {v.x + fx, v.y + fy, v.z + fz};
    }
    static void divide(Float3& v, long long n) {
        const float by = static_cast<float>(n);
        v = {v.x / by, v.y / by, v.z / by};
    }
    static RawValue at(const Float3& v, int k) { return raw_single(k == 0 ? v.x : k == 1 ? v.y : v.z); }
    static Float3 minus(const Float3& a, const Float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    // A scalar with a float32 vector: numpy casts the scalar to float32 first.
    static Float3 times(RawValue t, const Float3& v) {
        const float f = single(t);
        return {f * v.x, f * v.y, f * v.z};
    }
    static Float3 plus(const Float3& a, const Float3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    static RawValue round(RawValue v);
    template <class Each>
    static void each_in_range(RawValue a, RawValue b, int step, Each&& each) {
        const auto from = static_cast<long long>(a.v), to = static_cast<long long>(b.v);
        check_fill_size(std::fabs(b.v - a.v) / kFillStep);
        for (long long j = from; step > 0 ? j < to : j > to; j += step) each(RawValue::of_int(static_cast<double>(j)));
    }
    void keep(std::size_t i) { sink_.keep(i); }
    void add(const Float3& v) { sink_.add(v); }

private:
    static float single(RawValue v) { return static_cast<float>(v.v); }

    Cloud& cloud_;
    Sink& sink_;
};

template <class Cloud, class Sink>
RawValue RawFillSteps<Cloud, Sink>::round(RawValue v) {
    return round_to_int(v);
}

// A cloud held in memory as the filling reads it (a list of records).
struct HeldCloud {
    const std::vector<RawRecord>& records;
    std::size_t size() const { return records.size(); }
    std::size_t index(long long i) const {
        const long long n = static_cast<long long>(records.size());
        if (i < 0) i += n;
        if (i < 0 || i >= n) raise(ErrorKind::IndexError, "list index out of range");
        return static_cast<std::size_t>(i);
    }
    RawValue x(std::size_t i) const { return records[i].x; }
    RawValue y(std::size_t i) const { return records[i].y; }
    RawValue z(std::size_t i) const { return records[i].z; }
};

// The gap filling of a cloud held in memory into `sink` (keep(i), add(Float3)).
template <class Sink>
void fill_held(const std::vector<RawRecord>& pc, Sink& sink) {
    HeldCloud cloud{pc};
    RawFillSteps<HeldCloud, Sink> steps(cloud, sink);
    fill_cloud(steps);
}

// The gap filling of a cloud held in memory with every record of the result in
// millimetres, [r["x"] / 1000, r["y"] / 1000, r["z"] / 1000], as the two-point
// calibration reads it.
PointList filled_millimetres(const std::vector<RawRecord>& pc);

}  // namespace tovalux::calib
