#include "calib/gap_fill.h"

#include <string>

namespace tovalux::calib {

namespace {

struct Held {
    const std::vector<RawRecord>& records;
    std::size_t size() const { return records.size(); }
    const RawRecord& at(std::size_t i) const {
        if (i >= records.size()) raise(ErrorKind::IndexError, "list index out of range");
        return records[i];
    }
    RawValue x(std::size_t i) const { return at(i).x; }
    RawValue y(std::size_t i) const { return at(i).y; }
    RawValue z(std::size_t i) const { return at(i).z; }
};

struct Collect {
    const std::vector<RawRecord>& in;
    std::vector<RawRecord> out;
    void keep(std::size_t i) { out.push_back(in[i]); }
    void add(const Float3& p) { out.push_back({raw_single(p.x), raw_single(p.y), raw_single(p.z)}); }
};

}  // namespace

std::vector<RawRecord> fill_gaps(const std::vector<RawRecord>& pc) {
    Held cloud{pc};
    Collect collect{pc, {}};
    collect.out.reserve(pc.size());
    fill_gaps(cloud, collect);
    return std::move(collect.out);
}

}  // namespace tovalux::calib
