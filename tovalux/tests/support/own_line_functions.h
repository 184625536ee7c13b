// The parser-based flow form's host steps done by the module's own line functions,
// for its kernel tests, benchmark and fuzz target, which run without a host.
#pragma once

#include "flow/flow_detection_new.h"
#include "support/plain_numerics.h"

namespace tovalux::flow {

class OwnLineFunctions : public ParserFormHost {
public:
    LineKb fit(const std::vector<double>& xs, const std::vector<double>& zs) override {
        return linear_fit(xs, zs, math_).line;
    }
    bool own_point_tests() override { return true; }
    double line_z(double k, double b, double x) override { return straight_line_equation_for_y(k, b, x); }
    double distance(double k, double b, double x, double z) override { return euclidean_distance(k, b, x, z); }
    void convert_irregular(const ScanDocument&, const ScanDocument::Value&, const ScanDocument&,
                           const ScanDocument::Value&) override {}

private:
    PlainNumerics math_;
};

}  // namespace tovalux::flow
