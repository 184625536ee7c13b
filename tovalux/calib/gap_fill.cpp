#include "calib/gap_fill.h"

#include "calib/plain_run.h"

namespace tovalux::calib {

void check_fill_size(double count) {
    if (count > static_cast<double>(kMaxFillRecords)) raise(ErrorKind::MemoryError, "");
}

RawValue round_to_int(RawValue v) {
    if (v.integer) return v;
    if (std::isnan(v.v)) raise(ErrorKind::ValueError, "cannot convert float NaN to integer");
    if (std::isinf(v.v)) raise(ErrorKind::OverflowError, "cannot convert float infinity to integer");
    // Far beyond any scan, and beyond the C++ ints of the fill positions: the host's
    // ints take them.
    if (std::fabs(v.v) >= 0x1p62) throw HostStepsNeeded{};
    return RawValue::of_int(std::nearbyint(v.v));
}

namespace {

struct Held {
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

struct Collect {
    const std::vector<RawRecord>& in;
    std::vector<RawRecord> out;
    void keep(std::size_t i) { out.push_back(in[i]); }
    void add(const Float3& p) { out.push_back({raw_single(p.x), raw_single(p.y), raw_single(p.z)}); }
};

// The result in millimetres as it comes: each of the four kinds divides by the
// int 1000 with one double division.
struct Millimetres {
    const std::vector<RawRecord>& in;
    PointList out;
    void keep(std::size_t i) { out.push_back({in[i].x.v / 1000, in[i].y.v / 1000, in[i].z.v / 1000}); }
    void add(const Float3& p) {
        out.push_back(
            {static_cast<double>(p.x) / 1000, static_cast<double>(p.y) / 1000, static_cast<double>(p.z) / 1000});
    }
};

// The filling of a cloud in memory into `Sink`'s list.
template <class Sink>
auto fill_into(const std::vector<RawRecord>& pc) {
    Held cloud{pc};
    Sink sink{pc, {}};
    sink.out.reserve(pc.size() + pc.size() / 4);
    RawFillSteps<Held, Sink> steps(cloud, sink);
    fill_cloud(steps);
    return std::move(sink.out);
}

}  // namespace

PointList filled_millimetres(const std::vector<RawRecord>& pc) { return fill_into<Millimetres>(pc); }

std::vector<RawRecord> fill_gaps(const std::vector<RawRecord>& pc) { return fill_into<Collect>(pc); }

}  // namespace tovalux::calib
