#include "segment.h"

#include "core/errors.h"
#include "core/numeric.h"

#include <cmath>
#include <limits>

namespace tovalux::first_layer {

PointList rounded_millimetres(const PointList& raw, std::vector<FpWarning>& warnings) {
    PointList mm;
    if (!fp_status_of([&] { mm = to_working_unit_rounded(raw); }).any()) return mm;
    // Each operation is numpy's own over the whole array: run again one by one.
    constexpr double kRawPerMillimetre = 1000, kScale = 1000;  // kScale: 10 ** 3 of np.round
    ArrayFpEvents dividing(FpWarning::Divide), scaling(FpWarning::Multiply), unscaling(FpWarning::Divide);
    for (const Point& p : raw) {
        for (const double v : {p.x, p.y, p.z}) {
            const double scaled = scaling.apply(dividing.apply(v, kRawPerMillimetre), kScale);
            unscaling.apply(std::nearbyint(scaled), kScale);
        }
    }
    dividing.report(warnings);
    scaling.report(warnings);
    unscaling.report(warnings);
    return mm;
}

namespace {

// numpy's min / max: a NaN anywhere makes the result NaN.
struct Extent {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool nan = false;

    void add(double v) {
        if (std::isnan(v)) nan = true;
        if (v < low) low = v;
        if (v > high) high = v;
    }
    double min() const { return nan ? std::numeric_limits<double>::quiet_NaN() : low; }
    double max() const { return nan ? std::numeric_limits<double>::quiet_NaN() : high; }
};

}  // namespace

AreaBox material_area(const PointList& print) {
    Extent xs, ys;
    for (const Point& p : print) {
        xs.add(p.x);
        ys.add(p.y);
    }
    return {xs.min() - kAreaMarginX, xs.max() + kAreaMarginX, ys.min() - kAreaMarginY, ys.max() + kAreaMarginY};
}

SegmentCode classify_segment(const PointList& print, const std::vector<double>& line_z,
                             const std::vector<double>& distances, GcodeArea& gcode) {
    const std::size_t n = print.size();
    if (line_z.size() != n || distances.size() != n)
        raise(ErrorKind::ValueError, "operands could not be broadcast together");
    std::vector<double> material_distances;
    std::vector<double> high_distances;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = distances[i];
        // Material raises the surface, which lowers the scanner's reading.
        if (d > kMaterialDistance && print[i].z < line_z[i]) material_distances.push_back(d);
        // High points count on both sides of the bed line, material or not.
        if (d >= kHighPointDistance) high_distances.push_back(d);
    }
    if (material_distances.empty())
        return {gcode.any_point_in(material_area(print)) ? kMaterialMissing : kNoMaterialAnywhere};
    if (high_distances.size() >= kManyHighPoints)
        return {kTooManyHighPoints, high_distances.size(), np_mean(high_distances.data(), high_distances.size())};
    // Every material distance exceeds 0.055, so this mean never falls below 0.05:
    // the test is kept as the layer check has always run it.
    if (np_mean(material_distances.data(), material_distances.size()) < kThinMaterial) return {kThinLayer};
    return {kGood};
}

}  // namespace tovalux::first_layer
