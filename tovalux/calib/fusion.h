// The fusion of two scans of one laser line given as record clouds in ascending x:
// a record of the first scan and one of the second that lie less than 15 apart in
// x become one averaged record; every other record goes out on its own, in the
// order of a merge by x. Raw unit throughout.
#pragma once

#include "calib/raw_values.h"

#include <cstddef>
#include <vector>

namespace tovalux::calib {

inline constexpr double kPairDistance = 15;  // x apart, strictly less: one averaged record
inline constexpr double kZAgreement = 100;   // z apart, strictly more: keep the first scan's z

// The values of an averaged record: x and y are means (x1 + x2) * 0.5 in float64;
// z is the mean too, unless the two z lie more than 100 apart: then it is the
// first record's z itself (`first_z`).
struct Averaged {
    double x = 0, y = 0, z = 0;
    bool first_z = false;
};

inline Averaged average(const RawRecord& p, const RawRecord& q) {
    Averaged a;
    a.x = (p.x + q.x).v * 0.5;
    a.y = (p.y + q.y).v * 0.5;
    a.first_z = magnitude(p.z - q.z) > kZAgreement;
    a.z = a.first_z ? p.z.v : (p.z + q.z).v * 0.5;
    return a;
}

// The fusion walk. `First` and `Second` give size() and record(i) (which may throw:
// the host's own errors of a missing key reach the caller in the order the walk
// reads); Second's size() is asked afresh at each step. `Sink` receives, in output
// order, first(i, record), second(j, record) and pair(i, j, p, q, averaged).
template <class First, class Second, class Sink>
void fuse(First& pc1, Second& pc2, Sink& out) {
    std::size_t idx2 = 0;
    const std::size_t n1 = pc1.size();
    for (std::size_t i = 0; i < n1; ++i) {
        const RawRecord p = pc1.record(i);
        for (;;) {
            if (idx2 >= pc2.size()) {
                out.first(i, p);
                break;
            }
            const RawRecord q = pc2.record(idx2);
            if (magnitude(p.x - q.x) < kPairDistance) {
                out.pair(i, idx2, p, q, average(p, q));
                ++idx2;
                break;
            }
            if (p.x.v < q.x.v) {
                out.first(i, p);
                break;
            }
            // q lies lower (or an x is NaN): it goes out first and p meets the next.
            out.second(idx2, q);
            ++idx2;
        }
    }
    for (; idx2 < pc2.size(); ++idx2) out.second(idx2, pc2.record(idx2));
}

// The fusion of two clouds held in memory, as plain records.
std::vector<RawRecord> fuse(const std::vector<RawRecord>& pc1, const std::vector<RawRecord>& pc2);

}  // namespace tovalux::calib
