// The fusion of two scans of one laser line given as record clouds in ascending x:
// a record of the first scan and one of the second that lie less than 15 apart in
// x become one averaged record; every other record goes out on its own, in the
// order of a merge by x. Raw unit throughout.
#pragma once

#include "calib/raw_values.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tovalux::calib {

inline constexpr int kPairDistance = 15;  // x apart, strictly less: one averaged record
inline constexpr int kZAgreement = 100;   // z apart, strictly more: keep the first scan's z

// The values of an averaged record: x and y are the means (a + b) * 0.5; z is the
// mean too, unless the two z lie more than 100 apart: then it is the first
// record's z itself (`first_z`).
template <class Num>
struct Averaged {
    Num x, y, z;
    bool first_z = false;
};

template <class Num>
Averaged<Num> average(const Record<Num>& p, const Record<Num>& q) {
    const Num half(0.5);
    const Num x_sum = p.x + q.x;
    const Num x = x_sum * half;
    const Num y_sum = p.y + q.y;
    const Num y = y_sum * half;
    const Num z_apart = abs(p.z - q.z);
    if (z_apart > Num(kZAgreement)) return {x, y, p.z, true};
    const Num z_sum = p.z + q.z;
    return {x, y, z_sum * half, false};
}

// The fusion walk. `First` hands out its records in order with next() ->
// std::optional<Record<Num>> (empty at the end), as a for loop reads the first
// cloud; `Second` gives size() and record(j) -> Record<Num>, asked afresh at each
// step, as the device's code reads the second cloud by position. Reading a record
// may throw (the host's error of a missing key reaches the caller in the order the
// walk reads). `Sink` receives, in output order, first(i, p), second(j, q) and
// pair(i, j, p, averaged), i and j counting the records of each cloud from 0.
template <class Num, class First, class Second, class Sink>
void fuse(First& pc1, Second& pc2, Sink& out) {
    std::size_t idx2 = 0;
    std::size_t i = 0;
    for (std::optional<Record<Num>> p; (p = pc1.next()); ++i) {
        for (;;) {
            if (idx2 >= pc2.size()) {
                out.first(i, *p);
                break;
            }
            const Record<Num> q = pc2.record(idx2);
            if (abs(p->x - q.x) < Num(kPairDistance)) {
                out.pair(i, idx2, *p, average(*p, q));
                ++idx2;
                break;
            }
            if (p->x < q.x) {
                out.first(i, *p);
                break;
            }
            // q lies lower (or an x is NaN): it goes out first and p meets the next.
            out.second(idx2, q);
            ++idx2;
        }
    }
    for (; idx2 < pc2.size(); ++idx2) out.second(idx2, pc2.record(idx2));
}

// The fusion of two clouds held in memory.
std::vector<RawRecord> fuse(const std::vector<RawRecord>& pc1, const std::vector<RawRecord>& pc2);

}  // namespace tovalux::calib
