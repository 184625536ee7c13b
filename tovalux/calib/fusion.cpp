/*
 * Runs the fusion walk on two in-memory clouds: Held serves both the first cloud's sequential
 * reading and the second's positional one, and Collect gathers records in merge order.
 */
#include "calib/fusion.h"

namespace tovalux::calib {

namespace {

struct Held {
    const std::vector<RawRecord>& records;
    std::size_t read = 0;
    std::size_t size() const { return records.size(); }
    const RawRecord& record(std::size_t i) const { return records[i]; }
    std::optional<RawRecord> next() {
        if (read == records.size()) return std::nullopt;
        return records[read++];
    }
};

struct Collect {
    std::vector<RawRecord> out;
    void first(std::size_t, const RawRecord& p) { out.push_back(p); }
    void second(std::size_t, const RawRecord& q) { out.push_back(q); }
    // a.z already equals the first record's z when first_z is set, so no check is needed.
    void pair(std::size_t, std::size_t, const RawRecord&, const Averaged<RawValue>& a) {
        out.push_back({a.x, a.y, a.z});
    }
};

}  // namespace

std::vector<RawRecord> fuse(const std::vector<RawRecord>& pc1, const std::vector<RawRecord>& pc2) {
    Held first{pc1}, second{pc2};
    Collect collect;
    // Each record goes out once, alone or paired, so this bounds the result.
    collect.out.reserve(pc1.size() + pc2.size());
    fuse<RawValue>(first, second, collect);
    return std::move(collect.out);
}

}  // namespace tovalux::calib
