// The parser-based flow form's host steps without a host: its two arguments as
// scan texts (or as files whose texts they are), a fixed bound on nesting in place
// of the host's recursion limit, frames as plain calls, and the module's own line
// functions; for its kernel tests, benchmark and fuzz target.
#pragma once

#include "flow/flow_detection_new.h"
#include "support/plain_numerics.h"

#include <string>
#include <utility>

namespace tovalux::flow {

class OwnLineFunctions : public ParserFormHost {
public:
    OwnLineFunctions() = default;
    // `as_files`: the arguments name files holding these texts.
    OwnLineFunctions(std::string table_text, std::string scan_text, bool as_files = false)
        : texts_{std::move(table_text), std::move(scan_text)}, as_files_(as_files) {}

    void enter() override { nesting_.enter(); }
    void leave() noexcept override { nesting_.leave(); }
    std::size_t table_argument_length() override { return as_files_ ? 1 : kLongestPath + 1; }
    std::string_view file_text(ScanArgument argument) override { return text(argument); }
    std::string_view argument_text(ScanArgument argument) override { return text(argument); }

    LineKb fit(const std::vector<double>& xs, const std::vector<double>& zs) override {
        return linear_fit(xs, zs, math_).line;
    }
    bool own_point_tests() override { return true; }
    double line_z(double k, double b, double x) override { return straight_line_equation_for_y(k, b, x); }
    double distance(double k, double b, double x, double z) override { return euclidean_distance(k, b, x, z); }
    void convert_irregular(const ScanDocument&, const ScanDocument::Value&, const ScanDocument&,
                           const ScanDocument::Value&) override {}

private:
    const std::string& text(ScanArgument argument) const { return texts_[argument == ScanArgument::table ? 0 : 1]; }

    PlainNumerics math_;
    NestingLimit nesting_{1000};
    std::string texts_[2];
    bool as_files_ = false;
};

}  // namespace tovalux::flow
