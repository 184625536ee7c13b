#include "calib/gap_fill.h"

namespace tovalux::calib {

long long RawArithmetic::round(RawValue v) const {
    if (std::isnan(v.v)) raise(ErrorKind::ValueError, "cannot convert float NaN to integer");
    if (std::isinf(v.v)) raise(ErrorKind::OverflowError, "cannot convert float infinity to integer");
    // Far beyond any scan; the fill between such ends would not fit in memory anyway.
    if (std::fabs(v.v) >= 0x1p62) raise(ErrorKind::OverflowError, "fill position out of range");
    return static_cast<long long>(std::nearbyint(v.v));
}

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
    fill_gaps<RawValue>(cloud, collect, RawArithmetic{});
    return std::move(collect.out);
}

}  // namespace tovalux::calib
