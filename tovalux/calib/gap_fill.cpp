#include "calib/gap_fill.h"

#include "core/plain_run.h"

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

}  // namespace

PointList filled_millimetres(const std::vector<RawRecord>& pc) {
    Millimetres sink{pc, {}};
    sink.out.reserve(pc.size() + pc.size() / 4);
    fill_held(pc, sink);
    return std::move(sink.out);
}

}  // namespace tovalux::calib
